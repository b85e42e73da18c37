#pragma once
// Millisecond one-shot and periodic timers whose callbacks run on the timer's own
// thread (the recorder sources' polling, request and restart timers).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velomark::device {

class MsTimer {
public:
    MsTimer() = default;
    ~MsTimer();
    MsTimer(const MsTimer&) = delete;
    MsTimer& operator=(const MsTimer&) = delete;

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
