// The window's one wait-cursor guard: the hourglass shows while a guard lives, and each guard takes
// back exactly the cursor it set, so that no path through a handler can leave the pointer stuck.
// TArrowCursor shows the normal pointer over a wait cursor while a question is asked.
#pragma once

#include <QApplication>
#include <QCursor>

namespace sporalyx
{

class TCursorGuard
{
public:
    explicit TCursorGuard(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
    ~TCursorGuard() { QApplication::restoreOverrideCursor(); }
    TCursorGuard(const TCursorGuard &) = delete;
    TCursorGuard &operator=(const TCursorGuard &) = delete;
};

class TWaitCursor : public TCursorGuard
{
public:
    TWaitCursor()
        : TCursorGuard(Qt::WaitCursor)
    {
    }
};

class TArrowCursor : public TCursorGuard
{
public:
    TArrowCursor()
        : TCursorGuard(Qt::ArrowCursor)
    {
    }
};

} // namespace sporalyx
