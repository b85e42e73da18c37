#include "live/source_events.h"

#include <QMetaObject>

namespace velomark::live {

SourceEventRelay::SourceEventRelay(QObject* parent)
    : QObject(parent)
{ }

void SourceEventRelay::post(std::function<void()> fn)
{
    // Queued calls to one receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

} // namespace velomark::live
