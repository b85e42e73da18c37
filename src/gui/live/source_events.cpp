#include "live/source_events.h"

#include <QCoreApplication>
#include <QEvent>

namespace velomark::live {

namespace {

// The event that wakes the relay's thread for one queued entry.
QEvent::Type wakeEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

SourceEventRelay::SourceEventRelay(QObject* parent)
    : QObject(parent)
{ }

SourceEventRelay::~SourceEventRelay()
{
    // Taken before the toolkit deletes the wake events still pending for this object:
    // they were made before their entry was queued under this mutex.
    std::lock_guard lock(FQueueMutex);
    FQueue.clear();
}

void SourceEventRelay::post(std::function<void()> fn)
{
    // Made before the lock: the relay's thread deletes it after taking the lock.
    auto* wake = new QEvent(wakeEventType());
    {
        std::lock_guard lock(FQueueMutex);
        FQueue.push_back(std::move(fn));
    }
    // Events posted to one receiver are delivered in the order they were posted; each
    // runs the oldest entry, so entries run in the order they were queued.
    QCoreApplication::postEvent(this, wake);
}

bool SourceEventRelay::event(QEvent* e)
{
    // The lock comes before the event is read: a wake event was made by the posting
    // thread, and this lock is what hands it over.
    std::unique_lock lock(FQueueMutex);
    if (e->type() != wakeEventType()) {
        lock.unlock();
        return QObject::event(e);
    }
    if (FQueue.empty())
        return true;
    std::function<void()> fn = std::move(FQueue.front());
    FQueue.pop_front();
    lock.unlock();
    fn(); // no lock held: the work may post again
    return true;
}

} // namespace velomark::live
