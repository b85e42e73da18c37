/*
 * Runs a callback once or periodically, each start() on a thread of its own. A generation counter
 * ties each thread to the start that made it: stop() raises it under the mutex and wakes the
 * waiter, so an old thread returns instead of firing, and start() always stops the previous run
 * first.
 */
#include "device/thread_timer.h"

namespace velomark::device {

ThreadTimer::~ThreadTimer()
{
    stop();
}

void ThreadTimer::start(int ms, bool periodic, std::function<void()> callback)
{
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
    // Intervals below 1 ms become 1 ms, so zero or negative values still wait one tick.
    interval_ = std::chrono::milliseconds(ms < 1 ? 1 : ms);
    periodic_ = periodic;
    armed_ = true;
    thread_ = std::thread([this, g = generation_] { run(g); });
}

void ThreadTimer::stop()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
        armed_ = false;
        t.swap(thread_);
    }
    cv_.notify_all();
    if (t.joinable()) {
        // A thread cannot join itself, so a stop from inside the callback detaches instead.
        if (t.get_id() == std::this_thread::get_id())
            t.detach(); // stopped from its own callback: it ends after the callback
        else
            t.join();
    }
}

bool ThreadTimer::armed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return armed_;
}

void ThreadTimer::run(std::uint64_t generation)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto due = std::chrono::steady_clock::now() + interval_;
    for (;;) {
        if (cv_.wait_until(lock, due, [&] { return generation_ != generation; }))
            return;
        // The callback is copied and called without the lock, so it may call start() or stop()
        // itself.
        std::function<void()> cb = callback_;
        if (!periodic_)
            armed_ = false;
        lock.unlock();
        if (cb)
            cb();
        lock.lock();
        if (!periodic_ || generation_ != generation)
            return;
        // Due times advance from the first one, not from now: with a 100 ms interval and a 250 ms
        // callback, the two ticks that were missed fire back to back.
        due += interval_;
    }
}

} // namespace velomark::device
