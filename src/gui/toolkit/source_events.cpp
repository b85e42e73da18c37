#include "toolkit/source_events.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>

namespace velomark::ui {

namespace {

// The event on which the relay's thread runs the queued entries.
QEvent::Type wakeEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

SourceEventRelay::SourceEventRelay(QObject* parent)
    : QObject(parent)
    , FWakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // A counter is only watched by a thread with an event loop; without one the posted
    // events wait until a loop runs.
    if (FWakeFd >= 0 && !thread()->eventDispatcher()) {
        ::close(FWakeFd);
        FWakeFd = -1;
    }
    if (FWakeFd >= 0) {
        FWakeNotifier = new QSocketNotifier(FWakeFd, QSocketNotifier::Read, this);
        connect(FWakeNotifier, &QSocketNotifier::activated, this, [this] { woken(); });
    }
}

SourceEventRelay::~SourceEventRelay()
{
    delete FWakeNotifier; // stops watching before the counter is closed
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(FQueueMutex);
        dropped.swap(FQueue);
    }
    dropped.clear(); // no lock held: what an entry holds may post again while it goes
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

void SourceEventRelay::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(FQueueMutex);
        FQueue.push_back(std::move(fn));
    }
    if (FWakeFd < 0) {
        QCoreApplication::postEvent(this, new QEvent(wakeEventType()));
        return;
    }
    // The counter only wakes the relay's thread; what it runs is in the queue. Adding
    // fails only when the counter is full, and then the thread is already woken.
    const std::uint64_t one = 1;
    while (::write(FWakeFd, &one, sizeof one) < 0 && errno == EINTR) { }
}

void SourceEventRelay::woken()
{
    // Emptied before the queue is read: a post after this wakes the thread again.
    std::uint64_t count = 0;
    while (::read(FWakeFd, &count, sizeof count) < 0 && errno == EINTR) { }
    // The entries run from an event of the relay's own thread, not from here: an entry
    // may open a dialog, and the event loop of a dialog opened while a watched counter
    // is being handled would not hear any counter until it closed.
    if (!FRunPosted) {
        FRunPosted = true;
        QCoreApplication::postEvent(this, new QEvent(wakeEventType()));
    }
}

bool SourceEventRelay::event(QEvent* e)
{
    if (e->type() != wakeEventType())
        return QObject::event(e);
    FRunPosted = false;
    // What is queued when the event comes runs in this one event, so a burst of values
    // is shown once; what comes meanwhile waits for the next event, so sources that post
    // faster than the window can follow never keep it from painting. An entry may open a
    // dialog: the next entry's event is posted before each entry runs, so the dialog's
    // event loop runs the entries after it, still in order. An entry may also close the
    // window the relay belongs to: nothing here is touched after that.
    const QPointer<SourceEventRelay> alive(this);
    std::size_t batch = 0;
    {
        std::lock_guard lock(FQueueMutex);
        batch = FQueue.size();
    }
    for (; batch > 0; --batch) {
        std::function<void()> fn;
        bool more = false;
        {
            std::lock_guard lock(FQueueMutex);
            if (FQueue.empty())
                return true;
            fn = std::move(FQueue.front());
            FQueue.pop_front();
            more = !FQueue.empty();
        }
        if (more && !FRunPosted) {
            FRunPosted = true;
            QCoreApplication::postEvent(this, new QEvent(wakeEventType()));
        }
        fn(); // no lock held: the work may post again
        if (!alive)
            return true;
    }
    return true;
}

} // namespace velomark::ui
