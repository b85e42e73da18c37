#pragma once
// Millisecond timers whose callbacks run on a timer thread, and a millisecond tick.
// One-shot and periodic timers share one timer thread per process; callbacks run one
// after another on it, so a callback should be short: one that may block (joins a
// thread, waits for a socket) would hold up every other timer.

#include <cstdint>
#include <functional>

namespace velomark::device {

using TimerId = std::uint64_t; // 0 is never a timer

// Milliseconds of a steady clock (not wall time).
std::uint64_t tick_ms();

// Calls `callback` once after `delayMs`. Returns the timer's id.
TimerId start_one_shot(int delayMs, std::function<void()> callback);
// Calls `callback` every `periodMs` (the first call one period from now).
TimerId start_periodic(int periodMs, std::function<void()> callback);
// Stops the timer. When its callback is running on the timer thread, waits until it
// has returned (unless called from that callback or another timer callback). A
// stopped or unknown id is ignored.
void kill_timer(TimerId id);
// Stops the timer without waiting for a running callback: for callers holding a lock
// the callback may take. The callback must then check that it is still wanted.
void cancel_timer(TimerId id);
// Whether the current thread is the timer thread.
bool on_timer_thread();

} // namespace velomark::device
