// One-line fields that hold a number: TRealEdit (a floating-point value shown through a pattern such as
// "##0.0") and TIntegerEdit. Only keystrokes, pastes and cuts that leave a valid number get through; the
// text is rewritten from the value when the field loses the focus. The rules live in TNumberEditRules;
// these widgets keep the text and the caret and ask the rules before each change.
#pragma once

#include "measure/number_edit_rules.h"

#include <QLineEdit>

namespace sporalyx
{

class TNumberEdit : public QLineEdit
{
    Q_OBJECT
public:
    const TNumberEditRules &Rules() const { return FRules; }

    QString FormatString() const { return FRules.FormatString(); }
    // Setting the pattern or Validate writes the value back in the new form.
    void SetFormatString(const QString &pattern);
    bool Validate() const { return FRules.Validate(); }
    void SetValidate(bool on);

    // Whether typing `key` at the caret (replacing the selection) leaves a valid text; '\b' is Backspace.
    bool IsValidChar(QChar key) const;

protected:
    TNumberEdit(TNumberKind kind, QWidget *parent);

    long double NumberValue() const { return FRules.Value(text()); }
    void SetNumberValue(long double value);
    void SetRange(long double min, long double max);

    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    TEditState State() const;
    void Apply(const TEditState &state);

    TNumberEditRules FRules;
};

class TRealEdit : public TNumberEdit
{
    Q_OBJECT
public:
    explicit TRealEdit(QWidget *parent = nullptr);

    // The text with the locale's decimal separator; empty gives 0, a text that does not convert MinValue.
    double Value() const { return double(NumberValue()); }
    // Limited to [MinValue, MaxValue] first when Validate is on, then shown with FormatString.
    void SetValue(double value) { SetNumberValue(value); }
    double MinValue() const { return double(Rules().MinValue()); }
    double MaxValue() const { return double(Rules().MaxValue()); }
    void SetMinValue(double v) { SetRange(v, MaxValue()); }
    void SetMaxValue(double v) { SetRange(MinValue(), v); }
};

class TIntegerEdit : public TNumberEdit
{
    Q_OBJECT
public:
    explicit TIntegerEdit(QWidget *parent = nullptr);

    // The text as a decimal integer; empty gives 0, a text that does not convert MinValue.
    int Value() const { return int(NumberValue()); }
    void SetValue(int value) { SetNumberValue(value); }
    int MinValue() const { return int(Rules().MinValue()); }
    int MaxValue() const { return int(Rules().MaxValue()); }
    void SetMinValue(int v) { SetRange(v, MaxValue()); }
    void SetMaxValue(int v) { SetRange(MinValue(), v); }
};

} // namespace sporalyx
