/*
 * Installs a flag-setting handler for SIGINT and SIGTERM for each guard's lifetime, and restores
 * the previous handlers in reverse order when the guard is destroyed; interruptRequested reads the
 * flag.
 */
#include "cli/interrupt_guard.h"

namespace velomark::cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
int g_guards = 0; // guards alive, made and released on the command's thread

extern "C" void onInterrupt(int)
{
    g_interrupted = 1;
}

} // namespace

InterruptGuard::InterruptGuard()
{
    // Only the outermost guard clears the flag, so an inner guard keeps an interrupt that was
    // already seen.
    if (g_guards++ == 0)
        g_interrupted = 0;
    struct sigaction sa { };
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &previous_);
    ::sigaction(SIGTERM, &sa, &previousTerm_);
}

InterruptGuard::~InterruptGuard()
{
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGINT, &previous_, nullptr);
    --g_guards;
}

bool interruptRequested()
{
    return g_interrupted != 0;
}

} // namespace velomark::cli
