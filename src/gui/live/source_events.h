#pragma once
// Hands the events that sources raise on their own threads (polling, reader and timer
// threads) over to the UI thread, in the order they arrived. Receivers bound through a
// relay run on the thread the relay lives on and may touch widgets.

#include <QObject>

#include <functional>
#include <type_traits>

namespace velomark::live {

class SourceEventRelay : public QObject {
public:
    explicit SourceEventRelay(QObject* parent = nullptr);

    // Callable from any thread: runs `fn` on the relay's thread after everything posted
    // before it. Events still pending when the relay is destroyed are dropped.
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
};

} // namespace velomark::live
