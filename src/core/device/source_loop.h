#pragma once
// The one way a recorder source runs: a SourceLoop.
//
// - One thread owns the source's socket or port, its queue, its state and its deadlines.
//   Whatever changes them runs on that thread; nothing else touches them.
// - Callers on any thread post() work to it (or call() it and wait for it). Work runs in
//   the order it was posted. Once the loop is stopping, posting is refused.
// - Timer ticks are deadlines inside the thread, not threads of their own. A deadline
//   has a key the source chooses (its response time-out, its polling period, …):
//   arming a key replaces what it was armed with, disarming clears it, and each does so
//   by starting a new turn of that key, so a tick of an earlier turn never runs. A
//   periodic deadline that was missed (the thread was busy) is not caught up.
// - Between work, the thread sleeps in poll() on its wake-up eventfd and the source's
//   own descriptor (socket, port) until the next deadline. When the descriptor is ready
//   the source reads what is there; one that reports ready but gives nothing (a peer
//   gone) is left out of the wait for a short while, so the thread never spins.
// - A source may run one bounded blocking step from the loop (one exchange, one
//   connect): it waits with waitFd(), or on wakeFd() and stopFlag() itself, and either
//   wait ends when the loop is told to stop. A source with a queue of its own gives the
//   loop a step (setStep) that is taken whenever no work waits and no deadline is due.
// - Events are raised by the source on the loop's thread with no lock held; the loop
//   itself holds none while it runs work or deadlines.
// - Stopping: stop() refuses further work, drops what is queued, ends a wait in progress
//   and joins the thread. A source calls it first in its destructor (the loop's work
//   uses the source's members), after posting whatever must still run on its thread.
// Not to be stopped or destroyed from its own thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace velomark::device {

class SourceLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;

    SourceLoop();
    ~SourceLoop(); // stop()
    SourceLoop(const SourceLoop&) = delete;
    SourceLoop& operator=(const SourceLoop&) = delete;

    // The source's descriptor to wait on (−1: none; asked before every wait) and what to
    // do when it is readable or failed: true when something was read or done.
    void setWatch(std::function<int()> fd, std::function<bool()> onReady);
    // Taken when no work waits and no deadline is due: true when it did something (the
    // loop then goes round again without sleeping). Before start().
    void setStep(std::function<bool()> step);
    // Starts the thread (once).
    void start();
    // Stops as described above; idempotent.
    void stop();
    // Tells the loop to stop without waiting for it: no work, deadline or step runs any
    // more once the one in progress has returned; stop() still joins.
    void requestStop();
    // Ends the loop's sleep, so that its step is taken again (a source's own queue grew).
    void wake();
    // For a blocking step that waits on its own: the descriptor made readable by work,
    // wake() and stop, and the flag that is set once the loop is told to stop.
    int wakeFd() const { return wakeFd_; }
    const std::atomic<bool>* stopFlag() const { return &stopFlag_; }

    // Any thread. false when the loop is stopping (the work is dropped).
    bool post(std::function<void()> fn);
    // Runs `fn` on the loop's thread and waits for it (at once when called there).
    // false when it could not run because the loop stopped.
    bool call(const std::function<void()>& fn);
    bool onLoopThread() const;
    bool stopping() const;

    // ---- deadlines: on the loop's thread only ----
    void arm(int key, Ms in, std::function<void()> onDue);
    void armPeriodic(int key, Ms period, std::function<void()> onDue); // first tick one period from now
    void disarm(int key);
    bool armed(int key) const;
    // Bumped by every arm and disarm of `key`: compare around a step to see whether it
    // re-armed or cleared the deadline.
    std::uint64_t turn(int key) const;

    // ---- a bounded blocking step: on the loop's thread only ----
    enum class Wait { Ready, TimedOut, Stopped, Failed };
    // Waits until `fd` has `events` (POLLIN, POLLOUT), `until` passes or the loop is told to
    // stop. Work posted meanwhile waits for the next turn of the loop.
    Wait waitFd(int fd, short events, Clock::time_point until);

private:
    struct Deadline {
        std::uint64_t turn = 0;
        Clock::time_point due;
        Ms period { 0 }; // 0: one-shot
        std::function<void()> onDue;
    };

    void run();
    void runDue();
    int pollTimeoutMs(Clock::time_point now) const;
    void drainWake();

    int wakeFd_ = -1;
    std::thread thread_;
    std::thread::id threadId_;

    mutable std::mutex mutex_;
    // under mutex_
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    bool ended_ = false; // the thread has been joined
    std::atomic<bool> stopFlag_ { false }; // stopping_, readable without the lock
    std::condition_variable callDone_;

    // on the loop's thread
    std::map<int, Deadline> deadlines_;
    std::map<int, std::uint64_t> turns_;
    std::function<int()> watchFd_;
    std::function<bool()> onReady_;
    std::function<bool()> step_;
    Clock::time_point quietUntil_ {}; // the descriptor is not waited on before this
};

} // namespace velomark::device
