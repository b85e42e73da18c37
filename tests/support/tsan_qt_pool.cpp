// Linked into the window's test programs of the ThreadSanitizer build only.
//
// The toolkit's raster painting and image conversion split a large fill into pieces,
// run them on the toolkit's global thread pool and wait for them on a semaphore. That
// handover happens inside the toolkit's libraries, on futexes ThreadSanitizer cannot
// see, so each large fill shows up as a race between two of the toolkit's own threads
// (the painting thread and a "Thread (pooled)"), never one of ours.
//
// Before splitting, the toolkit asks whether the painting thread already belongs to
// the pool and, when it does, fills on that thread itself. Answering yes here makes
// every fill run on the painting thread; nothing else of ours uses the pool, and all
// of our own threads and handovers are checked as before.
#include <QThreadPool>

bool QThreadPool::contains(const QThread*) const
{
    return true;
}
