// The rules of the one-line numeric fields (real and integer) without a widget: reading the value from the
// text, formatting a value with the field's pattern and range, and deciding which keystroke leaves a valid
// text. A field widget keeps the text and the caret; it asks these rules before it lets a key through.
// The decimal separator is the user's at the time of each call.
#pragma once

#include <QString>

namespace sporalyx
{

enum class TNumberKind { Real, Integer };

// The text of a field with its caret (0-based) and selection; SelStart is the caret when SelLength is 0.
struct TEditState {
    QString Text;
    int SelStart = 0;
    int SelLength = 0;
};

// Whether a keystroke is let through, and the text and caret it leaves when it is.
struct TEditOutcome {
    bool Accepted = false;
    TEditState State;
};

class TNumberEditRules
{
public:
    explicit TNumberEditRules(TNumberKind kind);

    TNumberKind Kind() const { return FKind; }
    QString FormatString() const { return FFormatString; }
    void SetFormatString(const QString &pattern) { FFormatString = pattern; }
    long double MinValue() const { return FMinValue; }
    void SetMinValue(long double value) { FMinValue = value; }
    long double MaxValue() const { return FMaxValue; }
    void SetMaxValue(long double value) { FMaxValue = value; }
    bool Validate() const { return FValidate; }
    void SetValidate(bool on) { FValidate = on; }

    // The text a new field shows (the value 0).
    QString InitialText() const { return TextOf(0); }
    // The value of a text: empty gives 0, a text that does not convert (a lone sign included) MinValue.
    // Integer fields read a 32-bit decimal integer.
    long double Value(const QString &text) const;
    // The text for a value: limited to [MinValue, MaxValue] when Validate is on, then formatted with
    // FormatString (empty: the shortest general form). Real fields show an exponent as "E".
    QString TextOf(long double value) const;
    // Text after losing the focus or changing Validate or FormatString: the value written back.
    QString Rewritten(const QString &text) const { return TextOf(Value(text)); }

    // Empty, "-", "+", or a complete number of the field's kind.
    bool IsValidText(const QString &text) const;
    // Whether a typed character is accepted at the caret, replacing the selection; '\b' is Backspace.
    bool IsValidChar(const TEditState &state, QChar key) const { return KeyPress(state, key).Accepted; }

    // A printable character or Backspace ('\b'). Real fields take "+", "-", the locale's decimal separator,
    // the digits and "E"/"e" (shown as "E"); integer fields "+", "-" and the digits.
    TEditOutcome KeyPress(const TEditState &state, QChar key) const;
    // Del: the selection, or the character after the caret, goes when what is left is valid.
    TEditOutcome Delete(const TEditState &state) const;
    // Ctrl+X: accepted (the widget puts the selection on the clipboard) only with a selection whose removal
    // leaves a valid text.
    TEditOutcome Cut(const TEditState &state) const;
    // Ctrl+V: the clipboard text replaces the selection when the result is valid; otherwise nothing.
    TEditOutcome Paste(const TEditState &state, const QString &clip) const;

private:
    bool IsCandidate(QChar key) const;
    TEditOutcome Outcome(const QString &text, int caret) const;

    TNumberKind FKind;
    QString FFormatString;
    long double FMinValue = 0;
    long double FMaxValue = 0;
    bool FValidate = false;
};

} // namespace sporalyx
