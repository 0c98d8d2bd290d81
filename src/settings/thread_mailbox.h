// Hands work from other threads to the thread of one QObject. The work waits in a queue under this
// class's own mutex, and the receiving thread is woken by a queued call that carries no data. So all
// that a worker hands over is published through a lock the thread sanitizer can see; a functor posted
// through Qt's event queue would be published only through Qt's own, uninstrumented locks.
#pragma once

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace sporalyx
{

class TThreadMailbox : public QObject
{
    Q_OBJECT

public:
    // The mailbox runs its work on the thread of Parent (and follows it when it is moved).
    explicit TThreadMailbox(QObject *Parent = nullptr);
    // Drops the work still queued. No other thread may post or call once destruction begins: owners
    // stop their workers first.
    ~TThreadMailbox() override;

    // Queues Work to run on the mailbox's thread, after the work posted before it. An exception
    // thrown by Work is dropped, so that it cannot leave the event loop.
    void Post(std::function<void()> Work);

    // Runs Work on the mailbox's thread and returns after it has run, rethrowing what it threw. Called
    // on that thread, it runs Work at once. Returns false, without running Work, when the mailbox is
    // closed first.
    bool Call(const std::function<void()> &Work);

    // Drops the queued work, lets each waiting Call return false and drops what is posted later.
    // Work already running finishes, and its Call waits for it.
    void Close();

private:
    struct TCallState {
        bool Started = false;
        bool Done = false;
        std::exception_ptr Error;
    };
    struct TItem {
        std::function<void()> Work;
        TCallState *Call = nullptr; // set for a waiting Call, which owns it
    };

    Q_INVOKABLE void Drain();
    // Queues Item and posts its wake-up; false when the mailbox is closed. The caller holds FLock.
    bool Enqueue(TItem Item);

    std::mutex FLock;
    std::condition_variable FCallDone;
    std::deque<TItem> FQueue;
    bool FClosed = false;
};

} // namespace sporalyx
