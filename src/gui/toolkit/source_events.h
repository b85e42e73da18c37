#pragma once
// Hands the events that sources raise on their own threads (polling, reader and timer
// threads) over to the UI thread, in the order they arrived. Receivers bound through a
// relay run on the thread the relay lives on and may touch widgets.

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>

class QEvent;
class QSocketNotifier;

namespace velomark::ui {

class SourceEventRelay : public QObject {
public:
    explicit SourceEventRelay(QObject* parent = nullptr);
    // Drops what is still queued (on the relay's thread, after every sender is gone).
    ~SourceEventRelay() override;
    SourceEventRelay(const SourceEventRelay&) = delete;
    SourceEventRelay& operator=(const SourceEventRelay&) = delete;

    // Callable from any thread: runs `fn` on the relay's thread after everything posted
    // to this relay before it (the order holds among the relay's own entries, not with
    // the thread's other events). Entries still pending when the relay is destroyed are
    // dropped.
    void post(std::function<void()> fn);

    // A source event handler that runs `handler` on the relay's thread. The sender
    // must outlive the delivery (the owner destroys its sources before the relay).
    template <typename Sender> std::function<void(Sender*)> onUi(std::function<void(Sender*)> handler)
    {
        return [this, handler = std::move(handler)](Sender* sender) { post([handler, sender] { handler(sender); }); };
    }

    // An event handler with values (the source owner's events: a device's values, the
    // ranges, a caption) that runs `handler` on the relay's thread with copies of them.
    template <typename... Args>
    std::function<void(Args...)> onUiEvent(std::type_identity_t<std::function<void(Args...)>> handler)
    {
        return [this, handler = std::move(handler)](
                   Args... args) { post([handler, ... copies = std::decay_t<Args>(args)] { handler(copies...); }); };
    }

protected:
    bool event(QEvent* e) override;

private:
    // The counter was added to: runs the queue from an event of the relay's thread.
    void woken();

    // The posted work itself goes through this queue: the posting thread appends under
    // FQueueMutex, and the relay's thread takes the oldest entry under the same mutex
    // before running it, so everything a source thread wrote before posting (the copies
    // of the values, the work's own storage) is handed over by this lock. The queue
    // belongs to no thread; only the relay's thread runs or destroys what it holds.
    std::mutex FQueueMutex;
    std::deque<std::function<void()>> FQueue;
    // A source thread wakes the relay's thread by a counter it adds to (an eventfd
    // watched by the relay's event loop), not by posting a toolkit event: a source
    // thread calls nothing of the toolkit. -1 when the system gave no counter; the
    // relay then wakes its thread with a posted event.
    int FWakeFd = -1;
    QSocketNotifier* FWakeNotifier = nullptr;
    // An event that runs the queue is on its way (relay's thread only).
    bool FRunPosted = false;
};

} // namespace velomark::ui
