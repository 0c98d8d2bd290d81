/*
 * A line edit that takes in a key only if its rules accept the resulting text. keyPressEvent
 * captures text and selection with State, asks FRules for the outcome and writes an accepted one
 * back with Apply. Changes arriving by other ways meet the validator, which asks the same rules.
 * Leaving the field rewrites the number in the current format.
 */
#include "ui/number_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QValidator>

namespace sporalyx
{

namespace
{

// Keeps out what the key handler does not see: a paste from the context menu, a drop, a text set by
// an input method. Every text the rules call valid is acceptable as it stands.
class TRulesValidator : public QValidator
{
public:
    TRulesValidator(const TNumberEditRules &rules, QObject *parent)
        : QValidator(parent)
        , FRules(rules)
    {
    }
    State validate(QString &input, int &) const override
    {
        return FRules.IsValidText(input) ? Acceptable : Invalid;
    }

private:
    // A reference, so later changes to the field's format, range or validation count here at once.
    const TNumberEditRules &FRules;
};

} // namespace

TNumberEdit::TNumberEdit(TNumberKind kind, QWidget *parent)
    : QLineEdit(parent)
    , FRules(kind)
{
    setText(FRules.InitialText());
    setValidator(new TRulesValidator(FRules, this));
}

void TNumberEdit::SetFormatString(const QString &pattern)
{
    // The value is read before the pattern changes, because the present text was written under the
    // old one.
    const long double value = NumberValue();
    FRules.SetFormatString(pattern);
    SetNumberValue(value);
}

void TNumberEdit::SetValidate(bool on)
{
    const long double value = NumberValue();
    FRules.SetValidate(on);
    SetNumberValue(value);
}

void TNumberEdit::SetRange(long double min, long double max)
{
    // Unlike the other setters, this leaves the shown text as it is.
    FRules.SetMinValue(min);
    FRules.SetMaxValue(max);
}

void TNumberEdit::SetNumberValue(long double value)
{
    const QString t = FRules.TextOf(value);
    // setText clears the undo history and moves the cursor, so it is skipped when the text would
    // not change.
    if (t != text())
        setText(t);
}

bool TNumberEdit::IsValidChar(QChar key) const
{
    return FRules.IsValidChar(State(), key);
}

TEditState TNumberEdit::State() const
{
    TEditState s;
    s.Text = text();
    if (hasSelectedText()) {
        s.SelStart = selectionStart();
        s.SelLength = int(selectedText().size());
    } else {
        s.SelStart = cursorPosition();
    }
    return s;
}

void TNumberEdit::Apply(const TEditState &state)
{
    // As one edit, so that the field's own undo (Ctrl+Z) takes it back.
    selectAll();
    // Replaces the selected whole text and passes through the validator. No selection is restored,
    // just the cursor.
    insert(state.Text);
    setCursorPosition(state.SelStart);
}

void TNumberEdit::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event == QKeySequence::Cut) {
        const TEditOutcome outcome = FRules.Cut(State());
        if (outcome.Accepted) {
            // Must come before Apply, which changes the selection that is being copied.
            QApplication::clipboard()->setText(selectedText());
            Apply(outcome.State);
        }
        event->accept();
        return;
    }
    if (event == QKeySequence::Paste) {
        // A clipboard text that would not leave a number is not pasted at all.
        const TEditOutcome outcome = FRules.Paste(State(), QApplication::clipboard()->text());
        if (outcome.Accepted)
            Apply(outcome.State);
        // Accepted even when refused, so that QLineEdit does not paste the text itself.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete && !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
        const TEditOutcome outcome = FRules.Delete(State());
        if (outcome.Accepted)
            Apply(outcome.State);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & Qt::ControlModifier)) {
        const TEditOutcome outcome = FRules.KeyPress(State(), QChar('\b'));
        if (outcome.Accepted)
            Apply(outcome.State);
        event->accept();
        return;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // One event may carry several characters. They are tried on a copy of the state, so if the
        // second is refused the first is dropped as well, and an accepted group is undone as one
        // edit.
        TEditState state = State();
        for (QChar c : typed) {
            const TEditOutcome outcome = FRules.KeyPress(state, c);
            if (!outcome.Accepted) {
                event->accept();
                return;
            }
            state = outcome.State;
        }
        Apply(state);
        event->accept();
        return;
    }
    // Arrow keys, copy, undo and other shortcuts keep their usual QLineEdit behaviour.
    QLineEdit::keyPressEvent(event);
}

void TNumberEdit::focusOutEvent(QFocusEvent *event)
{
    // Done before the base call, which can emit editingFinished, so listeners read the formatted
    // text.
    if (!isReadOnly())
        SetNumberValue(NumberValue());
    QLineEdit::focusOutEvent(event);
}

TRealEdit::TRealEdit(QWidget *parent)
    : TNumberEdit(TNumberKind::Real, parent)
{
}

TIntegerEdit::TIntegerEdit(QWidget *parent)
    : TNumberEdit(TNumberKind::Integer, parent)
{
}

} // namespace sporalyx
