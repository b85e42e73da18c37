/*
 * Runs every timer on one lazily made thread that keeps a map of timers keyed by increasing ids.
 * start adds an entry and wakes the thread. run picks the entry due first, sleeps until then or
 * until woken, and calls its callback with the mutex released. A periodic entry stays in the map
 * with its due time moved on, while a one-shot entry is removed before its call. stop erases an
 * entry and, when asked, waits on done_ until running_ no longer holds that id.
 */
#include "device/ms_timer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace velomark::device {

namespace {

using Clock = std::chrono::steady_clock;

class TimerThread {
public:
    // thread_ is the last member, so the mutex, condition variables and map already exist when
    // run() starts.
    TimerThread()
        : thread_([this] { run(); })
    { }
    ~TimerThread()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        // The join also waits for a callback that is still in its call.
        thread_.join();
    }

    TimerId start(int delayMs, int periodMs, std::function<void()> cb)
    {
        std::lock_guard lock(mutex_);
        // Ids start at 1 because of the pre-increment, so 0 is never issued.
        const TimerId id = ++lastId_;
        // A negative delay counts as 0, so such a timer fires on the thread's next pass.
        timers_[id] = Timer { Clock::now() + std::chrono::milliseconds(std::max(0, delayMs)), periodMs, std::move(cb) };
        wake_.notify_all();
        return id;
    }

    void stop(TimerId id, bool wait)
    {
        std::unique_lock lock(mutex_);
        timers_.erase(id);
        // On the timer thread, the running callback is this very call, so waiting for running_ to
        // change would never end.
        if (!wait || std::this_thread::get_id() == thread_.get_id())
            return;
        done_.wait(lock, [&] { return running_ != id; });
    }

    bool isTimerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct Timer {
        Clock::time_point due;
        int periodMs = 0;
        std::function<void()> cb;
    };

    void run()
    {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (next == timers_.end() || it->second.due < next->second.due)
                    next = it;
            if (next == timers_.end()) {
                wake_.wait(lock);
                continue;
            }
            if (Clock::now() < next->second.due) {
                // The iterator may be invalidated while the lock is released, so the loop picks
                // the next timer again after every wake.
                const Clock::time_point due = next->second.due; // the timer may be stopped while we wait
                wake_.wait_until(lock, due);
                continue;
            }
            const TimerId id = next->first;
            std::function<void()> cb;
            if (next->second.periodMs > 0) {
                cb = next->second.cb;
                // For example, period 100 and due 1000 give 1100; if it is already 1350, due
                // becomes 1450 instead of three quick calls.
                next->second.due += std::chrono::milliseconds(next->second.periodMs);
                if (next->second.due < Clock::now()) // fell behind: no burst of calls
                    next->second.due = Clock::now() + std::chrono::milliseconds(next->second.periodMs);
            } else {
                cb = std::move(next->second.cb);
                timers_.erase(next);
            }
            // This lets stop() tell which timer is inside its call, including a one-shot timer
            // already erased.
            running_ = id;
            lock.unlock();
            cb();
            // The callback and what it captured are destroyed before the lock is taken again.
            cb = nullptr;
            lock.lock();
            running_ = 0;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::map<TimerId, Timer> timers_;
    TimerId lastId_ = 0;
    TimerId running_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

TimerThread& timer_thread()
{
    static TimerThread t;
    return t;
}

} // namespace

std::uint64_t tick_ms()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

TimerId start_one_shot(int delayMs, std::function<void()> callback)
{
    return timer_thread().start(delayMs, 0, std::move(callback));
}

TimerId start_periodic(int periodMs, std::function<void()> callback)
{
    // The first call comes one period from now; a period of 0 or less still gives a periodic timer
    // of 1 ms, never a one-shot.
    return timer_thread().start(periodMs, std::max(1, periodMs), std::move(callback));
}

void kill_timer(TimerId id)
{
    if (id != 0)
        timer_thread().stop(id, true);
}

void cancel_timer(TimerId id)
{
    if (id != 0)
        timer_thread().stop(id, false);
}

bool on_timer_thread()
{
    return timer_thread().isTimerThread();
}

} // namespace velomark::device
