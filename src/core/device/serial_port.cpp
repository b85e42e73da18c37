/*
 * Implements SerialPort on POSIX descriptors. open() refuses an already open object, then takes an
 * exclusive non-blocking flock and TIOCEXCL on the device, checks that it answers as a terminal,
 * sets raw 8N1 at the requested speed through setBaud() and flushes both queues. A non-blocking
 * eventfd made in the constructor lets wake() end a waitReadable() running on another thread.
 * writeAll() bounds both the writing and the draining by one deadline, and read() never blocks.
 * close() drops the exclusivity and the lock before the descriptor, and the destructor closes both
 * the port and the eventfd.
 */
#include "device/serial_port.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace velomark::device {

namespace {

// Maps a numeric rate to its termios constant. It gives 0 for any rate not listed here (230400 or
// 300, say), and setBaud() rejects that before touching the port.
speed_t speed_of(std::uint32_t baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return 0;
    }
}

// Must run before any other system call that could overwrite errno; every caller here calls it
// right after the failing call.
QString errno_text()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// The eventfd is made once per object and outlives every open and close. If it can't be made,
// wakeFd_ stays negative and open() refuses.
SerialPort::SerialPort()
    : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{ }

SerialPort::~SerialPort()
{
    close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

bool SerialPort::open(const QString& path, std::uint32_t baud)
{
    // Reset first so that settingsFailed() speaks of this call only.
    settingsFailed_ = false;
    if (fd_ >= 0) {
        error_ = QStringLiteral("%1 is already open").arg(path_);
        return false;
    }
    if (wakeFd_ < 0) { // a waiting reader could never be woken
        error_ = QStringLiteral("cannot open %1: no wake-up event").arg(path);
        return false;
    }
    // O_NONBLOCK keeps the open from waiting on modem lines and makes later reads and writes
    // return EAGAIN instead of blocking. O_NOCTTY keeps the port from becoming the controlling
    // terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = QStringLiteral("cannot open %1: %2").arg(path, errno_text());
        return false;
    }
    // A second SerialPort on the same device, in this process or another, gets EWOULDBLOCK here
    // and the in-use message.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK ? QStringLiteral("%1 is in use by another program").arg(path)
                                      : QStringLiteral("cannot lock %1: %2").arg(path, errno_text());
        ::close(fd);
        return false;
    }
    termios t {};
    // A node that opens but has no terminal attributes, such as a regular file, is rejected here;
    // closing the descriptor also drops its flock.
    if (::tcgetattr(fd, &t) != 0) {
        error_ = QStringLiteral("%1 is not a serial port: %2").arg(path, errno_text());
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL); // keep other programs out as well, where the system allows
    // fd_ and path_ are set before setBaud(), which needs the descriptor and names path_ in its
    // messages. On failure, close() undoes the exclusivity and the lock.
    fd_ = fd;
    path_ = path;
    if (!setBaud(baud)) {
        // The device was there and free but refused the settings; error_ keeps setBaud()'s reason,
        // since close() leaves it alone.
        settingsFailed_ = true;
        close();
        return false;
    }
    // Drops bytes that were queued before the new settings took effect.
    purge();
    error_.clear();
    return true;
}

void SerialPort::close()
{
    // The early return lets close() run any number of times, as the destructor and a failed open()
    // both do.
    if (fd_ < 0)
        return;
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

bool SerialPort::setBaud(std::uint32_t baud)
{
    // A closed port or an unlisted rate fails without changing anything, so baud_ keeps the
    // previous rate.
    const speed_t s = speed_of(baud);
    if (fd_ < 0 || s == 0) {
        error_ = QStringLiteral("cannot set %1 baud on %2").arg(baud).arg(path_);
        return false;
    }
    termios t {};
    if (::tcgetattr(fd_, &t) != 0) {
        error_ = QStringLiteral("cannot read the settings of %1: %2").arg(path_, errno_text());
        return false;
    }
    ::cfmakeraw(&t);
    // cfmakeraw turns off echo, line editing and character translation. These lines then force 8
    // data bits, no parity, one stop bit and no RTS/CTS, and set CLOCAL so modem control lines are
    // ignored.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN and VTIME at 0, a read returns at once with whatever is queued, possibly nothing;
    // waiting is waitReadable()'s job.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, s);
    ::cfsetospeed(&t, s);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
        error_ = QStringLiteral("cannot set %1 baud on %2: %3").arg(baud).arg(path_, errno_text());
        return false;
    }
    baud_ = baud;
    return true;
}

void SerialPort::purge()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCIOFLUSH);
}

bool SerialPort::writeAll(const std::uint8_t* data, std::size_t size, int timeoutMs)
{
    if (fd_ < 0)
        return false;
    using Clock = std::chrono::steady_clock;
    // One deadline covers both the write loop and the drain. A negative timeout counts as 0, so
    // only bytes the driver takes at once get through.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto msLeft = [&deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::max<long long>(left, 0));
    };
    const auto timedOut = [this] {
        error_ = QStringLiteral("write to %1 timed out").arg(path_);
        return false;
    };
    std::size_t done = 0;
    while (done < size) {
        // A partial write moves `done` on and tries again at once, and EINTR retries. On EAGAIN it
        // waits for POLLOUT with whatever time is left.
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            const int left = msLeft();
            pollfd p { fd_, POLLOUT, 0 };
            // A poll() time-out and a poll() error both end the write as a time-out.
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return timedOut();
            continue;
        }
        error_ = QStringLiteral("write to %1 failed: %2").arg(path_, errno_text());
        return false;
    }
    // tcdrain() has no bound of its own: wait for the driver's output queue to empty
    // first, and drain only what is left in the transmitter then.
    for (;;) {
        int queued = 0;
        // When the driver can't report its output queue, the write counts as done without
        // draining.
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0)
            return true; // the driver cannot tell: the bytes are handed over
        if (queued <= 0)
            break;
        if (msLeft() <= 0)
            return timedOut();
        // Checks the queue every millisecond until it empties or the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The queue is empty here, so tcdrain() only waits for the transmitter. EINTR retries; any
    // other error is ignored and the write still succeeds.
    while (::tcdrain(fd_) != 0) {
        if (errno != EINTR)
            break;
    }
    return true;
}

int SerialPort::bytesAvailable() const
{
    int n = 0;
    // Gives 0 both for a closed port and for a failed query, so callers can't tell these from an
    // empty queue.
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0)
        return 0;
    return n;
}

int SerialPort::read(std::uint8_t* out, std::size_t max)
{
    if (fd_ < 0)
        return -1;
    for (;;) {
        // Gives 0 when nothing is queued, also through EAGAIN; -1 for a closed port or any other
        // error.
        const ssize_t n = ::read(fd_, out, max);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 0;
        return -1;
    }
}

int SerialPort::waitReadable(int timeoutMs)
{
    if (fd_ < 0)
        return -1;
    // Watches the port and the eventfd together, so that wake() can end the wait.
    pollfd p[2] = { { fd_, POLLIN, 0 }, { wakeFd_, POLLIN, 0 } };
    const int r = ::poll(p, 2, timeoutMs);
    // A signal that interrupts poll() is reported as a plain time-out.
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    // The wake-up is checked first and wins even when bytes arrived as well. Reading the eventfd
    // resets its counter, so the next wait blocks again.
    if (p[1].revents & POLLIN) {
        std::uint64_t v;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &v, sizeof v);
        return 0;
    }
    if (p[0].revents & POLLIN)
        return 1;
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        return -1; // e.g. the other end of a pseudo-terminal is closed
    return 0;
}

void SerialPort::wake()
{
    // Adds 1 to the eventfd counter, so several wakes before a wait collapse into a single 0
    // return.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

} // namespace velomark::device
