/*
 * Implements the bounded TCP client. A numeric IPv4 host or "localhost" is taken as is; any other
 * name is looked up on a detached helper thread, which is waited on only for the time-out. The
 * non-blocking socket's connect, writes and reads all wait through waitFor, which polls the socket
 * together with the optional wake-up descriptor and checks the stop flag. Reads fill one piece
 * buffer with a single recv and hand it out in slices, so readSome and discardPending share the
 * [head_, tail_) window that disconnect empties. Each call fixes its own deadline first, so a wait
 * resumed after EINTR or a drained wake-up never extends it.
 */
#include "device/tcp_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace velomark::device {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now to `until`: 0 once it has passed, capped at 2^30 so it fits the int that
// poll takes. For example, a deadline 250 ms away gives 250, and one 3 ms past gives 0, so poll
// only checks.
int msLeft(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// A name look-up that may outlast its caller: the helper thread keeps the state alive
// and ends on its own when the resolver answers late.
struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    // Set under `m` by the helper thread once getaddrinfo has returned, whatever its outcome; it
    // is the waiter's predicate.
    bool done = false;
    // True only when an address was copied into addr.
    bool found = false;
    in_addr addr {};
};

// The IPv4 address of `host` within `timeoutMs`.
bool resolve(const QString& host, int timeoutMs, in_addr& addr, QString* error)
{
    // Trimmed before parsing, so a host typed with surrounding spaces still parses as a numeric
    // address.
    const QByteArray name = host.trimmed().toLatin1();
    if (::inet_pton(AF_INET, name.constData(), &addr) == 1)
        return true;
    if (name.compare("localhost", Qt::CaseInsensitive) == 0) {
        addr.s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    // Shared by the waiter and the helper. When the wait times out the caller returns, and the
    // helper, holding its own reference, still writes into live state and then ends.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, name] {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // Success needs both a zero return and a non-null list; only the first address of the list
        // is used.
        const bool ok = ::getaddrinfo(name.constData(), nullptr, &hints, &found) == 0 && found;
        std::lock_guard lock(lookup->m);
        if (ok) {
            lookup->addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
            lookup->found = true;
        }
        if (found)
            ::freeaddrinfo(found);
        lookup->done = true;
        lookup->cv.notify_all();
    }).detach();
    std::unique_lock lock(lookup->m);
    // The predicate covers spurious wake-ups and a helper that finished before the wait began; a
    // false return means the time-out passed with done still false.
    if (!lookup->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lookup->done; })) {
        if (error)
            *error = QStringLiteral("name look-up timed out");
        return false;
    }
    if (!lookup->found) {
        if (error)
            *error = QStringLiteral("host not found");
        return false;
    }
    addr = lookup->addr;
    return true;
}

} // namespace

TcpLink::~TcpLink()
{
    disconnect();
}

int TcpLink::waitFor(short events, int timeoutMs)
{
    // A negative time-out counts as 0, which only checks readiness.
    const auto until = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (stop_ && stop_->load())
            return -2;
        // With no wake descriptor (wakeFd_ -1), only the socket entry is polled.
        pollfd p[2] = { { fd_, events, 0 }, { wakeFd_, POLLIN, 0 } };
        const nfds_t n = wakeFd_ >= 0 ? 2 : 1;
        // Each pass polls only for the time still left, so retries keep the one deadline.
        const int rc = ::poll(p, n, msLeft(until));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return -1;
        if (rc == 0)
            return 0;
        if (n == 2 && (p[1].revents & POLLIN)) {
            std::uint64_t count = 0;
            // Reads the wake-up count until nothing more comes, so the next poll is not woken
            // again by the same post.
            while (::read(wakeFd_, &count, sizeof count) > 0) { }
            if (stop_ && stop_->load())
                return -2;
            if (p[0].revents == 0)
                continue; // something else was posted: the caller looks at it later
        }
        return 1; // ready, or an error the next call on the socket reports
    }
}

bool TcpLink::connectTo(const QString& host, quint16 port, int timeoutMs, QString* error)
{
    // Any earlier connection and its unread bytes are dropped first.
    disconnect();
    // The deadline is fixed before the look-up, so the look-up and the connect share timeoutMs. If
    // the look-up takes 300 ms of 1000, the connect wait gets about 700.
    const auto until = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // At least 1 ms for the look-up, so a zero time-out still lets the wait run once.
    if (!resolve(host, std::max(timeoutMs, 1), to.sin_addr, error))
        return false;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A non-blocking connect returns EINPROGRESS. Completion shows as writability, and SO_ERROR
    // then holds the connect's result (0 on success).
    if (rc != 0 && errno == EINPROGRESS) {
        const int ready = waitFor(POLLOUT, msLeft(until));
        // A time-out (0) or a poll error (-1) is reported as ETIMEDOUT, and a stop (-2) as EINTR.
        int err = ready == 1 ? 0 : ETIMEDOUT;
        socklen_t len = sizeof err;
        if (ready == 1 && ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (ready == -2)
            err = EINTR;
        rc = err == 0 ? 0 : -1;
        // errno carries the outcome into the shared failure path below, which reports it through
        // strerror.
        errno = err;
    }
    if (rc != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        // Closes the half-made socket so isConnected turns false.
        disconnect();
        return false;
    }
    return true;
}

void TcpLink::disconnect()
{
    // Resets the unread window; piece_ keeps its storage for the next connection.
    head_ = tail_ = 0;
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
    }
    fd_ = -1;
}

bool TcpLink::writeAll(const QByteArray& bytes, int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    qsizetype done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Send buffer full: waits for writability within the time left.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(POLLOUT, msLeft(until)) != 1)
                return false; // the peer takes nothing for too long, or a wake-up
            continue;
        }
        // Any other error, or a zero-byte send, ends the write as failed; the socket stays open
        // until disconnect.
        return false;
    }
    // The loop never changes fd_, so this is false only when the link was not connected to begin
    // with.
    return fd_ >= 0;
}

TcpLink::Read TcpLink::readSome(QByteArray& into, int timeoutMs, std::size_t maxBytes)
{
    if (fd_ < 0)
        return Read::Closed;
    const auto until = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // recv is called only when the window is empty; otherwise the slice comes from what is left of
    // the last piece.
    while (head_ == tail_) {
        piece_.resize(kPiece);
        const ssize_t n = ::recv(fd_, piece_.data(), piece_.size(), 0);
        if (n > 0) {
            head_ = 0;
            tail_ = static_cast<std::size_t>(n);
            break;
        }
        // recv returning 0 means the peer closed the connection in order.
        if (n == 0)
            return Read::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Read::Closed;
        // Nothing has arrived yet: waits for input for the time left. With timeoutMs 0 this only
        // checks, and an empty socket gives Timeout.
        const int ready = waitFor(POLLIN, msLeft(until));
        if (ready == 0)
            return Read::Timeout;
        if (ready == -2)
            return Read::Woken;
        if (ready < 0)
            return Read::Closed;
    }
    // maxBytes 0 counts as 1, so a call with data waiting always takes a byte. For example, with
    // 10000 bytes buffered and maxBytes 4096, 4096 are handed out and 5904 wait for the next call.
    const std::size_t take = std::min(tail_ - head_, std::max<std::size_t>(maxBytes, 1));
    into.append(piece_.data() + head_, static_cast<qsizetype>(take));
    head_ += take;
    return Read::Data;
}

void TcpLink::discardPending(std::size_t maxBytes)
{
    // Reads with a zero time-out until nothing more is waiting (or the link closes or is woken) or
    // maxBytes are dropped. Each pass asks only for the bytes still allowed, so the total stays
    // within maxBytes.
    QByteArray dropped;
    while (dropped.size() < static_cast<qsizetype>(maxBytes)
        && readSome(dropped, 0, maxBytes - static_cast<std::size_t>(dropped.size())) == Read::Data) { }
}

} // namespace velomark::device
