#pragma once
// A millisecond one-shot or periodic timer with a thread of its own, for callbacks that
// may block (the TCP source reconnects and replaces its worker from one), which the
// shared timer thread of device/ms_timer.h must not run.
// It is not built on that timer thread: its own thread exists only while it is armed,
// it may be stopped or restarted from its own callback (the thread then ends after the
// callback instead of being waited for), and a periodic callback that ran late is
// followed by the calls it missed, where the shared thread skips them.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velomark::device {

class ThreadTimer {
public:
    ThreadTimer() = default;
    ~ThreadTimer();
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;

    // Starts (or restarts) the timer; `periodic` fires every `ms` until stopped.
    void start(int ms, bool periodic, std::function<void()> callback);
    // Stops it; a callback in progress on another thread is waited for.
    void stop();
    bool armed() const;

private:
    void run(std::uint64_t generation);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
    std::function<void()> callback_;
    std::chrono::milliseconds interval_ { 0 };
    bool periodic_ = false;
    bool armed_ = false;
    std::uint64_t generation_ = 0;
};

} // namespace velomark::device
