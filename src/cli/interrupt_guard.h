#pragma once
// Ctrl+C for the commands that run until they are done or stopped: while a guard lives,
// SIGINT only sets a flag the command looks at; the handler that was there before comes
// back when the guard goes.

#include <csignal>

namespace velomark::cli {

class InterruptGuard {
public:
    // The outermost guard starts with the flag cleared.
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction previous_ { };
};

// True once SIGINT arrived while a guard was alive.
bool interruptRequested();

} // namespace velomark::cli
