// Linked into the window's test programs (and the program) of the ThreadSanitizer
// build only.
//
// The toolkit's image conversion and smooth scaling (as when a cached picture is drawn
// onto the window) split a large image into pieces, run them on the toolkit's global
// thread pool and wait for them on a semaphore. That handover happens inside the
// toolkit's libraries, on futexes ThreadSanitizer cannot see, so each such picture
// shows up as a race between two of the toolkit's own threads (the painting thread and
// a "Thread (pooled)"), never one of ours.
//
// Before splitting, the toolkit asks whether the calling thread already belongs to the
// pool and, when it does, does the work on that thread itself. Answering yes here makes
// it all run on the painting thread. The answer holds for the whole process: nothing of
// ours uses the pool (if something ever does, it must not rely on this question), and
// all of our own threads and handovers are checked as before.
#include <QThreadPool>

bool QThreadPool::contains(const QThread*) const
{
    return true;
}
