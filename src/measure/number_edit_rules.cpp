/*
 * Judges an edit of a numeric field by building the whole text it would leave and testing that
 * text against the syntax of the field's kind. KeyPress, Delete, Cut and Paste first pull the
 * caret and selection into the text, then hand the new text and caret to Outcome, which accepts or
 * refuses them. The object holds no text or caret of its own; the caller passes them in and takes
 * them back. Value and TextOf convert between text and number, and the range is applied in TextOf.
 */
#include "measure/number_edit_rules.h"

#include "settings/float_text.h"
#include "settings/number_format.h"

namespace sporalyx
{

TNumberEditRules::TNumberEditRules(TNumberKind kind)
    : FKind(kind)
{
}

long double TNumberEditRules::Value(const QString &text) const
{
    if (text.isEmpty())
        return 0;
    if (FKind == TNumberKind::Integer) {
        int value = 0;
        return TextToInt(text, value) ? value : FMinValue;
    }
    long double value = 0;
    return TextToFloat(text, value) ? value : FMinValue;
}

QString TNumberEditRules::TextOf(long double value) const
{
    // Both limits start at 0, so with Validate on and no limits set a value of 7 becomes 0.
    if (FValidate) {
        if (value < FMinValue)
            value = FMinValue;
        else if (value > FMaxValue)
            value = FMaxValue;
    }
    const QString text = FormatFloat(FFormatString, value);
    // Real fields show their text in upper case, so an exponent reads "E".
    return FKind == TNumberKind::Real ? text.toUpper() : text;
}

bool TNumberEditRules::IsValidText(const QString &text) const
{
    return FKind == TNumberKind::Integer ? IsValidIntegerText(text) : IsValidFloatText(text);
}

bool TNumberEditRules::IsCandidate(QChar key) const
{
    if (key.unicode() >= '0' && key.unicode() <= '9')
        return true;
    if (key == QLatin1Char('+') || key == QLatin1Char('-'))
        return true;
    if (FKind == TNumberKind::Integer)
        return false;
    // The locale's separator rather than a fixed ".", so that a decimal comma can be typed at all.
    return key == DecimalSeparator() || key == QLatin1Char('E') || key == QLatin1Char('e');
}

TEditOutcome TNumberEditRules::Outcome(const QString &text, int caret) const
{
    // A refused edit leaves State at its defaults, with an empty text, so Accepted has to be
    // checked before State is used.
    TEditOutcome outcome;
    outcome.Accepted = IsValidText(text);
    if (outcome.Accepted)
        outcome.State = TEditState { text, caret, 0 };
    return outcome;
}

namespace
{

// The state with its caret and selection kept inside the text.
TEditState Clamped(const TEditState &state)
{
    TEditState s = state;
    // The start is bounded first because the room for the length depends on it: for the text "12",
    // start 5 and length 3 become 2 and 0.
    s.SelStart = qBound(0, s.SelStart, int(s.Text.size()));
    s.SelLength = qBound(0, s.SelLength, int(s.Text.size()) - s.SelStart);
    return s;
}

} // namespace

TEditOutcome TNumberEditRules::KeyPress(const TEditState &state, QChar key) const
{
    const TEditState s = Clamped(state);
    const int p = s.SelStart;
    const int l = s.SelLength;
    if (key == QLatin1Char('\b')) {
        if (l > 0)
            return Outcome(s.Text.left(p) + s.Text.mid(p + l), p);
        if (p > 0)
            return Outcome(s.Text.left(p - 1) + s.Text.mid(p), p - 1);
        return Outcome(s.Text, p);
    }
    if (!IsCandidate(key))
        return {};
    const QChar typed = FKind == TNumberKind::Real ? key.toUpper() : key;
    // With "125", start 1 and length 1, the key 7 gives "175" and caret 2.
    return Outcome(s.Text.left(p) + typed + s.Text.mid(p + l), p + 1);
}

TEditOutcome TNumberEditRules::Delete(const TEditState &state) const
{
    const TEditState s = Clamped(state);
    const int p = s.SelStart;
    const int l = s.SelLength;
    // At the end of the text mid() yields nothing, so Del without a selection leaves the text as
    // it is.
    return Outcome(s.Text.left(p) + s.Text.mid(p + (l > 0 ? l : 1)), p);
}

TEditOutcome TNumberEditRules::Cut(const TEditState &state) const
{
    const TEditState s = Clamped(state);
    if (s.SelLength == 0)
        return {};
    return Delete(s);
}

TEditOutcome TNumberEditRules::Paste(const TEditState &state, const QString &clip) const
{
    const TEditState s = Clamped(state);
    const QString pasted = FKind == TNumberKind::Real ? clip.toUpper() : clip;
    return Outcome(s.Text.left(s.SelStart) + pasted + s.Text.mid(s.SelStart + s.SelLength),
        s.SelStart + int(pasted.size()));
}

} // namespace sporalyx
