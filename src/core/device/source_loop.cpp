/*
 * A single thread that runs posted work, keyed deadlines, an optional step and a poll() on its
 * eventfd and one watched descriptor, in that order on every pass. Posted work is swapped out of
 * tasks_ under mutex_ and run as a batch, so the lock is never held while work runs. Deadlines
 * carry the turn of their key, and runDue skips any whose turn changed since it was collected.
 * call() posts a wrapper and waits on callDone_ until the wrapper has run or stop() has joined the
 * thread. waitFd gives a blocking step the same wake-up and stop as the main wait.
 */
#include "device/source_loop.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velomark::device {

namespace {

// How long a descriptor that was ready but gave nothing is left out of the wait.
constexpr SourceLoop::Ms kQuietAfterNothing { 20 };

// Rounds up, so poll() never wakes just before the deadline and spins: 2.3 ms left gives 3. A
// deadline already passed gives 0. The result is capped at one hour to fit poll()'s int.
int msUntil(SourceLoop::Clock::time_point now, SourceLoop::Clock::time_point t)
{
    if (t <= now)
        return 0;
    const auto ms = std::chrono::ceil<SourceLoop::Ms>(t - now).count();
    return int(std::min<long long>(ms, 60 * 60 * 1000));
}

} // namespace

SourceLoop::SourceLoop()
    : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    Q_ASSERT(wakeFd_ >= 0);
}

SourceLoop::~SourceLoop()
{
    // The thread is joined before the descriptor is closed, so run() never polls a closed eventfd.
    stop();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void SourceLoop::setWatch(std::function<int()> fd, std::function<bool()> onReady)
{
    Q_ASSERT(!thread_.joinable()); // before start
    watchFd_ = std::move(fd);
    onReady_ = std::move(onReady);
}

void SourceLoop::setStep(std::function<bool()> step)
{
    Q_ASSERT(!thread_.joinable()); // before start
    step_ = std::move(step);
}

void SourceLoop::start()
{
    if (!thread_.joinable())
        thread_ = std::thread([this]() { run(); });
}

// Queued work is left in tasks_ here; run() returns at its next check and stop() later drops what
// remains.
void SourceLoop::requestStop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stopFlag_ = true;
    }
    wake();
}

void SourceLoop::wake()
{
    // Each write adds 1 to the eventfd counter, so any number of wakes make one readable state. A
    // failed write is ignored: the descriptor is then already readable.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void SourceLoop::stop()
{
    // Joining from the loop's own thread would wait for itself forever.
    Q_ASSERT(!onLoopThread());
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stopFlag_ = true;
        // The dropped tasks are destroyed when `dropped` goes out of scope, after the join and the
        // notify, so their destructors run with no lock held.
        dropped.swap(tasks_);
    }
    wake();
    if (thread_.joinable())
        thread_.join();
    {
        std::lock_guard lock(mutex_);
        // ended_ is set only after the join, so any call() wrapper still able to run has already
        // set its flag; a waiting call() then returns false for one that was dropped.
        ended_ = true;
    }
    callDone_.notify_all();
    // the dropped work is destroyed here, outside the lock (a call() waiting on it returns)
}

bool SourceLoop::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        tasks_.push_back(std::move(fn));
    }
    wake();
    return true;
}

// `fn` is captured by reference because the caller waits until it has run. `ran` is shared because
// the wrapper may outlive this call when stop() drops it.
bool SourceLoop::call(const std::function<void()>& fn)
{
    // Run inline on the loop's own thread: posting and waiting there would never end.
    if (onLoopThread()) {
        fn();
        return true;
    }
    // Ends when the work has run, or when the loop's thread has ended without running it.
    auto ran = std::make_shared<bool>(false); // under mutex_
    if (!post([this, &fn, ran]() {
            fn();
            {
                std::lock_guard lock(mutex_);
                *ran = true;
            }
            callDone_.notify_all();
        }))
        return false;
    std::unique_lock lock(mutex_);
    callDone_.wait(lock, [&]() { return *ran || ended_; });
    return *ran;
}

bool SourceLoop::onLoopThread() const
{
    // threadId_ is written by run() under mutex_. Before the thread starts it is the default id,
    // so this is false.
    std::lock_guard lock(mutex_);
    return threadId_ == std::this_thread::get_id();
}

bool SourceLoop::stopping() const
{
    return stopFlag_.load();
}

// ---- deadlines ----

void SourceLoop::arm(int key, Ms in, std::function<void()> onDue)
{
    Deadline d;
    // The first arm of a key gives turn 1. Any earlier tick of this key collected by runDue no
    // longer matches and is skipped.
    d.turn = ++turns_[key];
    // A negative delay is treated as 0, so the deadline is due on the next pass.
    d.due = Clock::now() + std::max(in, Ms(0));
    d.onDue = std::move(onDue);
    // The default Deadline has period 0, so re-arming a periodic key with arm() makes it one-shot.
    deadlines_[key] = std::move(d);
}

void SourceLoop::armPeriodic(int key, Ms period, std::function<void()> onDue)
{
    period = std::max(period, Ms(1));
    arm(key, period, std::move(onDue));
    deadlines_[key].period = period;
}

void SourceLoop::disarm(int key)
{
    // The turn is bumped even when nothing was armed, which also voids a tick already collected in
    // the same runDue.
    ++turns_[key];
    deadlines_.erase(key);
}

bool SourceLoop::armed(int key) const
{
    return deadlines_.count(key) != 0;
}

std::uint64_t SourceLoop::turn(int key) const
{
    const auto it = turns_.find(key);
    return it == turns_.end() ? 0 : it->second;
}

void SourceLoop::runDue()
{
    const Clock::time_point now = Clock::now();
    // A snapshot, because callbacks may arm or disarm keys and so change deadlines_ while it is
    // walked. Sorting by due time runs the earliest first; ties go by key.
    std::vector<std::pair<Clock::time_point, std::pair<int, std::uint64_t>>> due;
    for (const auto& [key, d] : deadlines_) {
        if (d.due <= now)
            due.push_back({ d.due, { key, d.turn } });
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, keyTurn] : due) {
        const auto [key, turn] = keyTurn;
        const auto it = deadlines_.find(key);
        if (it == deadlines_.end() || it->second.turn != turn)
            continue; // cleared or re-armed by an earlier tick: stale
        std::function<void()> onDue;
        if (it->second.period.count() > 0) {
            Deadline& d = it->second;
            // Example: a period of 100 ms due at 1000, with the thread busy until 1350. The due
            // time becomes 1100, which is still past, so it is reset to 1450 and the one tick at
            // 1350 stands for all the missed ones.
            d.due += d.period;
            if (d.due <= now)
                d.due = now + d.period; // missed ticks are dropped, not caught up
            // Copied rather than moved, so a callback that re-arms its own key cannot destroy the
            // function while it is running.
            onDue = d.onDue;
        } else {
            // Moved out and erased before the call, so the callback may arm the same key again.
            onDue = std::move(it->second.onDue);
            deadlines_.erase(it);
        }
        onDue();
        if (stopping())
            return;
    }
}

int SourceLoop::pollTimeoutMs(Clock::time_point now) const
{
    // -1 makes poll() wait with no time-out when no deadline is armed.
    int ms = -1;
    for (const auto& [key, d] : deadlines_) {
        const int m = msUntil(now, d.due);
        ms = ms < 0 ? m : std::min(ms, m);
    }
    return ms;
}

void SourceLoop::drainWake()
{
    std::uint64_t v;
    // Reading an eventfd returns its counter and resets it to 0, so all wakes so far are taken at
    // once.
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &v, sizeof v);
}

// ---- the thread ----

void SourceLoop::run()
{
    {
        std::lock_guard lock(mutex_);
        // Set before any work runs, so onLoopThread() is true inside posted tasks and call() runs
        // inline there.
        threadId_ = std::this_thread::get_id();
    }
    for (;;) {
        // the work queued now, in order, then the deadlines due: a caller that keeps
        // posting can't hold the deadlines back
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            batch.swap(tasks_);
        }
        for (auto& task : batch) {
            if (stopping())
                return; // the rest is dropped with `batch`
            task();
        }
        runDue();
        {
            // a blocking step may have taken the wake-up of work or of stop
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            // Work posted while a callback or the step ran goes round again before any sleep.
            if (!tasks_.empty())
                continue;
        }
        // The step runs only when no work is queued; it has no time-out of its own.
        if (step_ && step_())
            continue; // work and deadlines come first again

        Clock::time_point now = Clock::now();
        int timeout = pollTimeoutMs(now);
        const int fd = watchFd_ ? watchFd_() : -1;
        const bool quiet = now < quietUntil_;
        // While quiet, the descriptor is left out of the wait, but the timeout is cut to the end
        // of the quiet period so it is watched again then.
        if (fd >= 0 && quiet) {
            const int q = msUntil(now, quietUntil_);
            timeout = timeout < 0 ? q : std::min(timeout, q);
        }
        pollfd p[2] = { { wakeFd_, POLLIN, 0 }, { fd, POLLIN, 0 } };
        const nfds_t count = fd >= 0 && !quiet ? 2 : 1;
        const int r = ::poll(p, count, timeout);
        // Any poll() error other than EINTR is treated as a wake-up, so the next pass checks the
        // queue and stop.
        if (r < 0 && errno != EINTR)
            p[0].revents = POLLIN; // should not happen: look at the queue again
        if (p[0].revents & POLLIN)
            drainWake();
        // onReady_ is called for any revents, including POLLHUP and POLLERR. A false result rests
        // the descriptor for kQuietAfterNothing.
        if (count == 2 && p[1].revents != 0 && onReady_ && !onReady_())
            quietUntil_ = Clock::now() + kQuietAfterNothing;
    }
}

SourceLoop::Wait SourceLoop::waitFd(int fd, short events, Clock::time_point until)
{
    for (;;) {
        if (stopping())
            return Wait::Stopped;
        const Clock::time_point now = Clock::now();
        if (now >= until && fd >= 0) {
            // Once `until` has passed, one non-blocking poll() still reports a descriptor that
            // became ready at the last moment.
            pollfd last { fd, events, 0 }; // ready at the last moment counts
            if (::poll(&last, 1, 0) > 0 && (last.revents & events))
                return Wait::Ready;
            return Wait::TimedOut;
        }
        pollfd p[2] = { { wakeFd_, POLLIN, 0 }, { fd, events, 0 } };
        const int r = ::poll(p, fd >= 0 ? 2 : 1, msUntil(now, until));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return Wait::Failed;
        }
        if (p[0].revents & POLLIN)
            drainWake(); // posted work stays queued; stop is seen above
        if (fd >= 0 && (p[1].revents & events))
            return Wait::Ready;
        if (fd >= 0 && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
            return Wait::Failed;
        // With no descriptor the wait only ends by stop or time-out, after a poll() that waited
        // the rest of the time.
        if (fd < 0 && Clock::now() >= until)
            return Wait::TimedOut;
    }
}

} // namespace velomark::device
