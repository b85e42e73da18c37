/*
 * Test-side helpers for talking to the program over a pseudo-terminal. PtyPeer opens the master
 * side, sets the slave side raw, and starts a reader thread. The thread cuts the bytes the program
 * writes into request frames, records each payload and, if an answer was set, writes that answer
 * back through write(), in pieces when setPieceBytes() asks for them. handFrame() builds frames in
 * the same layout, and waitFor() lets a test spin the event loop until the peer has seen what it
 * expects.
 */
#include "support/pty_peer.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velomark::test {

// A payload "AB" becomes "****002AB++++" plus two zero bytes, 15 bytes in all, which is 13 bytes
// of framing plus the payload.
QByteArray handFrame(const QByteArray& payload)
{
    return "****" + QByteArray::number(payload.size()).rightJustified(3, '0') + payload + "++++" + QByteArray(2, '\0');
}

PtyPeer::PtyPeer()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // On failure the thread is never started, so path() stays empty and the destructor has nothing
    // to join.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        return;
    path_ = QString::fromLocal8Bit(::ptsname(master_));
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    termios t {};
    // Raw mode makes the line pass bytes unchanged, with no echo or newline translation, so the
    // frames reach the master exactly as written.
    if (slave_ >= 0 && ::tcgetattr(slave_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    thread_ = std::thread([this]() { run(); });
}

PtyPeer::~PtyPeer()
{
    // run() polls with a 20 ms timeout, so it sees this flag and returns within about that long;
    // the descriptors are closed only after the join, so the thread never reads a closed one.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

void PtyPeer::setAnswer(std::function<QByteArray(const QByteArray&)> answer)
{
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<QByteArray> PtyPeer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<int> PtyPeer::requestCodes() const
{
    std::vector<int> codes;
    for (const QByteArray& r : requests())
        codes.push_back(r.isEmpty() ? -1 : std::uint8_t(r.at(0)));
    return codes;
}

void PtyPeer::write(const QByteArray& bytes)
{
    // With pieceBytes_ 4, ten bytes go out as 4, 4 and 2, with a 200 µs pause after each piece.
    const qsizetype piece = pieceBytes_ > 0 ? pieceBytes_.load() : bytes.size();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, std::size_t(std::min(piece, bytes.size() - done)));
        if (n <= 0)
            return;
        done += n;
        if (pieceBytes_ > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void PtyPeer::run()
{
    QByteArray held;
    while (!stop_) {
        pollfd p { master_, POLLIN, 0 };
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        held.append(buf, n);
        // take out whole request frames
        for (;;) {
            const qsizetype at = held.indexOf("****");
            // Seven bytes are needed to read the marker and the three length digits.
            if (at < 0 || held.size() < at + 7)
                break;
            const int len = held.mid(at + 4, 3).toInt();
            // A whole frame is 4 start bytes, 3 digits, the payload, 4 end bytes and 2 zero bytes,
            // so a length of 2 needs at + 15 bytes; otherwise the loop waits for more input.
            if (held.size() < at + 13 + len)
                break;
            const QByteArray payload = held.mid(at + 7, len);
            // Any bytes before the marker are dropped along with the frame, and the trailer bytes
            // are skipped without being checked.
            held.remove(0, at + 13 + len);
            std::function<QByteArray(const QByteArray&)> answer;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(payload);
                // The answer is copied under the lock and called outside it, so setAnswer() and
                // requests() are not blocked while the answer is built and written.
                answer = answer_;
            }
            if (answer)
                write(answer(payload));
        }
    }
}

bool waitFor(const std::function<bool()>& done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // done is checked before the deadline, so a condition that already holds returns true even
    // when seconds is 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace velomark::test
