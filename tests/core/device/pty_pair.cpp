/*
 * Gives tests a pseudo-terminal pair. The constructor opens and unlocks a master, records the
 * slave path for the code under test, holds one slave descriptor open in raw mode and makes the
 * master non-blocking. read, readExactly and write work only on the master end, with poll bounding
 * each wait; because the master is non-blocking, the read loops can drain whatever is buffered and
 * stop when nothing is left. hangUp closes both descriptors and sets them to -1, so the destructor
 * afterwards closes nothing twice.
 */
#include "pty_pair.h"

#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace velomark::test {

PtyPair::PtyPair()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return;
    // The slave cannot be opened until grantpt and unlockpt succeed; on failure master_ goes back
    // to -1, so ok() reports the failure.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    slave_ = QString::fromLocal8Bit(::ptsname(master_));
    // Raw from the start so nothing is echoed back before the port under test sets it.
    keepSlave_ = ::open(slave_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // If the slave cannot be opened, the pair still works on the master side, just without raw
    // mode set ahead of time.
    if (keepSlave_ >= 0) {
        termios t {};
        ::tcgetattr(keepSlave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(keepSlave_, TCSANOW, &t);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    if (keepSlave_ >= 0)
        ::close(keepSlave_);
    if (master_ >= 0)
        ::close(master_);
}

void PtyPair::hangUp()
{
    if (keepSlave_ >= 0)
        ::close(keepSlave_);
    if (master_ >= 0)
        ::close(master_);
    keepSlave_ = master_ = -1;
}

std::vector<std::uint8_t> PtyPair::read(int timeoutMs)
{
    std::vector<std::uint8_t> out;
    pollfd p { master_, POLLIN, 0 };
    if (::poll(&p, 1, timeoutMs) <= 0)
        return out;
    std::uint8_t buf[512];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        // On the non-blocking master, read returns -1 once the buffer is empty, which ends the
        // drain instead of blocking.
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

std::vector<std::uint8_t> PtyPair::readExactly(std::size_t n, int timeoutMs)
{
    std::vector<std::uint8_t> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p { master_, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        std::uint8_t b;
        while (out.size() < n && ::read(master_, &b, 1) == 1)
            out.push_back(b);
    }
    return out;
}

bool PtyPair::write(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        // A full buffer makes the non-blocking write fail; the loop waits up to 100 ms for room
        // and retries, so it returns only after every byte has gone.
        if (n < 0) {
            pollfd p { master_, POLLOUT, 0 };
            ::poll(&p, 1, 100);
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace velomark::test
