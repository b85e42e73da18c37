#pragma once
// Ctrl+C and SIGTERM for the commands that run until they are done or stopped: while a
// guard lives, either signal only sets a flag the command looks at (a download then
// cancels its transfer at the recorder); the handlers that were there before come back
// when the guard goes.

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
    struct sigaction previousTerm_ { };
};

// True once SIGINT or SIGTERM arrived while a guard was alive.
bool interruptRequested();

} // namespace velomark::cli
