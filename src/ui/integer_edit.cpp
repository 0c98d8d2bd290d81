/*
 * Filters keystrokes so that the field's text stays an integer or the start of one, and turns that
 * text into a value and back. A key press is tried out on a copy of the text by IsValidText before
 * the base class may apply it. When the focus leaves, reading and rewriting the value turns a
 * half-typed text into a number.
 */
#include "ui/integer_edit.h"

#include <QKeyEvent>

namespace sporalyx
{

TIntegerEdit::TIntegerEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setText("0");
}

int TIntegerEdit::Value() const
{
    const QString t = text().trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    return ok ? v : FMinValue;
}

void TIntegerEdit::SetValue(int value)
{
    // The limits apply while FValidate is on: with 10 to 50, a value of 7 becomes 10 and 90
    // becomes 50.
    if (FValidate)
        value = value < FMinValue ? FMinValue : (value > FMaxValue ? FMaxValue : value);
    const QString t = QString::number(value);
    // An equal text is left alone, which spares the caret position and a change signal; "007"
    // differs from "7" and is rewritten.
    if (t != text())
        setText(t);
}

void TIntegerEdit::SetValidate(bool on)
{
    FValidate = on;
    SetValue(Value());
}

bool TIntegerEdit::IsValidText(const QString &text)
{
    if (text.isEmpty() || text == "-" || text == "+")
        return true;
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

bool TIntegerEdit::IsValidChar(QChar key) const
{
    const QString s = text();
    // With a selection the key replaces l characters from p; otherwise it is inserted at the
    // caret. In "12" with the caret at 1, "-" would give "1-2" and is refused.
    const int p = hasSelectedText() ? selectionStart() : cursorPosition();
    const int l = hasSelectedText() ? selectedText().size() : 0;
    if (key == QChar('\b')) {
        QString v = s;
        if (l > 0)
            v.remove(p, l);
        else if (p > 0)
            v.remove(p - 1, 1);
        return IsValidText(v);
    }
    if (!(key.isDigit() || key == '+' || key == '-'))
        return false;
    return IsValidText(s.left(p) + key + s.mid(p + l));
}

void TIntegerEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace) {
        if (!IsValidChar('\b'))
            return;
    } else if (event->key() == Qt::Key_Delete) {
        QString v = text();
        if (hasSelectedText())
            v.remove(selectionStart(), selectedText().size());
        else
            v.remove(cursorPosition(), 1);
        if (!IsValidText(v))
            return;
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint()
        && !(event->modifiers() & Qt::ControlModifier)) {
        for (QChar c : event->text())
            if (!IsValidChar(c))
                return;
    }
    QLineEdit::keyPressEvent(event);
}

void TIntegerEdit::focusOutEvent(QFocusEvent *event)
{
    // Empty text counts as 0 and a lone "-" as FMinValue, so both become a number here.
    if (!isReadOnly())
        SetValue(Value());
    QLineEdit::focusOutEvent(event);
}

} // namespace sporalyx
