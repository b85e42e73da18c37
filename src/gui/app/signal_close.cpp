/*
 * Turns SIGTERM and SIGINT into a call on the UI thread. The handler writes the signal number as
 * one byte into a socket pair, a QSocketNotifier on the read end calls onReadable, and that runs
 * the close function. closeWindowWhenIdle closes popups and modal dialogs one turn at a time,
 * retrying every kRetryMs, and closes the window only once the event loop is back at its first
 * level.
 */
#include "app/signal_close.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velomark {
namespace {

// Shared by the handler and the single SignalCloser; -1 means no pair is open.
int g_pipe[2] = { -1, -1 };
struct sigaction g_oldTerm;
struct sigaction g_oldInt;

extern "C" void onCloseSignal(int signo)
{
    // The handler calls only write(2). errno is saved because the signal can interrupt code that
    // is about to read it.
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    // The write end is non-blocking, so when the buffer is full the byte is dropped instead of the
    // handler hanging.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

bool install(int signo, struct sigaction* old)
{
    struct sigaction sa = {};
    sa.sa_handler = onCloseSignal;
    sigemptyset(&sa.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    return ::sigaction(signo, &sa, old) == 0;
}

constexpr int kRetryMs = 50;

} // namespace

void closeWindowWhenIdle(QWidget* window)
{
    // QPointer becomes null when the window is destroyed, so a later retry does nothing.
    QPointer<QWidget> target(window);
    if (!target)
        return;
    // Level 1 is the main message loop; deeper levels belong to a modal dialog or a menu.
    if (QThread::currentThread()->loopLevel() <= 1) {
        target->close();
        return;
    }
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    else if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
    // The timer takes `target` as its context, so it is dropped if the window goes first. Each
    // turn closes one more popup or dialog.
    QTimer::singleShot(kRetryMs, target, [target] { closeWindowWhenIdle(target); });
}

SignalCloser::SignalCloser(std::function<void()> close, QObject* parent)
    : QObject(parent)
    , FClose(std::move(close))
{
    // A second SignalCloser gets no notifier and installs nothing. Its destructor then returns at
    // once and leaves the first closer's pair open.
    if (g_pipe[0] >= 0)
        return; // one closer per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    FNotifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &SignalCloser::onReadable);
    // If SIGTERM installs but SIGINT does not, installed() is false, yet SIGTERM stays handled
    // until destruction.
    FInstalled = install(SIGTERM, &g_oldTerm) && install(SIGINT, &g_oldInt);
}

SignalCloser::~SignalCloser()
{
    if (!FNotifier)
        return;
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    FNotifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalCloser::onReadable()
{
    char byte = 0;
    // Reads one byte per call. Any further bytes keep the socket readable, so the notifier fires
    // again for each one. The signal number itself is not used.
    if (::read(g_pipe[0], &byte, 1) != 1)
        return;
    if (FClose)
        FClose();
}

} // namespace velomark
