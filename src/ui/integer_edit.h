// A one-line field that holds an integer: accepts only keystrokes that leave a valid number and
// optionally keeps its value within a range. Not a plain text field for the window's key rules.
#pragma once

#include <QLineEdit>

namespace sporalyx
{

class TIntegerEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TIntegerEdit(QWidget *parent = nullptr);

    // The text as a decimal integer; empty text gives 0, text that does not convert gives MinValue.
    int Value() const;
    // Limits the value to [MinValue, MaxValue] first when Validate is on.
    void SetValue(int value);

    int MinValue() const { return FMinValue; }
    int MaxValue() const { return FMaxValue; }
    void SetMinValue(int v) { FMinValue = v; }
    void SetMaxValue(int v) { FMaxValue = v; }
    bool Validate() const { return FValidate; }
    void SetValidate(bool on);

    // A text is valid when it is empty, "-" or "+", or converts completely to a 32-bit integer.
    static bool IsValidText(const QString &text);
    // Whether typing `key` at the caret (replacing the selection) leaves a valid text.
    bool IsValidChar(QChar key) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int FMinValue = 0;
    int FMaxValue = 0;
    bool FValidate = false;
};

} // namespace sporalyx
