#include "settings/thread_mailbox.h"

#include <QMetaObject>
#include <QThread>

#include <utility>

namespace sporalyx
{

TThreadMailbox::TThreadMailbox(QObject *Parent)
    : QObject(Parent)
{
}

TThreadMailbox::~TThreadMailbox()
{
    Close();
}

bool TThreadMailbox::Enqueue(TItem Item)
{
    if (FClosed)
        return false;
    FQueue.push_back(std::move(Item));
    // One wake-up per item, carrying nothing; each takes the oldest item from the queue under FLock.
    // So the items run exactly where queued calls of their own would: in order, one per event, and
    // also from a nested event loop or a call that sends the events posted so far. It is posted under
    // FLock, so that Close (and so the destructor) comes after every posting that it does not refuse.
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
    return true;
}

void TThreadMailbox::Post(std::function<void()> Work)
{
    std::lock_guard lock(FLock);
    Enqueue(TItem { std::move(Work), nullptr });
}

bool TThreadMailbox::Call(const std::function<void()> &Work)
{
    if (QThread::currentThread() == thread()) {
        Work();
        return true;
    }
    TCallState state;
    std::unique_lock lock(FLock);
    if (!Enqueue(TItem { Work, &state }))
        return false;
    FCallDone.wait(lock, [&] {
        return state.Done || (FClosed && !state.Started);
    });
    if (!state.Done)
        return false;
    if (state.Error)
        std::rethrow_exception(state.Error);
    return true;
}

void TThreadMailbox::Close()
{
    std::lock_guard lock(FLock);
    FClosed = true;
    FQueue.clear();
    FCallDone.notify_all();
}

void TThreadMailbox::Drain()
{
    TItem item;
    {
        std::lock_guard lock(FLock);
        if (FQueue.empty())
            return; // dropped by Close
        item = std::move(FQueue.front());
        FQueue.pop_front();
        if (item.Call)
            item.Call->Started = true;
    }
    std::exception_ptr error;
    try {
        item.Work();
    } catch (...) {
        error = std::current_exception();
    }
    if (item.Call) {
        std::lock_guard lock(FLock);
        item.Call->Error = error;
        item.Call->Done = true;
        FCallDone.notify_all();
    }
}

} // namespace sporalyx
