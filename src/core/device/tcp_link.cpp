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
#include <cstring>

namespace velomark::device {

TcpLink::~TcpLink()
{
    disconnect();
}

bool TcpLink::connectTo(const QString& host, quint16 port, int timeoutMs)
{
    disconnect();
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toLatin1().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p { fd, POLLOUT, 0 };
            rc = ::poll(&p, 1, timeoutMs) == 1 ? 0 : -1;
            int err = 0;
            socklen_t len = sizeof err;
            if (rc == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0))
                rc = -1;
        }
        if (rc != 0) {
            ::close(fd);
            fd = -1;
            continue;
        }
        ::fcntl(fd, F_SETFL, flags);
    }
    ::freeaddrinfo(found);
    fd_ = fd;
    return fd >= 0;
}

void TcpLink::disconnect()
{
    head_ = tail_ = 0;
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

void TcpLink::abort()
{
    const int fd = fd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

bool TcpLink::writeAll(const QByteArray& bytes)
{
    const int fd = fd_.load();
    qsizetype done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return fd >= 0;
}

TcpLink::Read TcpLink::readSome(QByteArray& into, int timeoutMs, std::size_t maxBytes)
{
    const int fd = fd_.load();
    if (fd < 0)
        return Read::Closed;
    if (head_ == tail_) {
        pollfd p { fd, POLLIN, 0 };
        int rc = 0;
        do
            rc = ::poll(&p, 1, timeoutMs);
        while (rc < 0 && errno == EINTR);
        if (rc == 0)
            return Read::Timeout;
        if (rc < 0)
            return Read::Closed;
        piece_.resize(kPiece);
        const ssize_t n = ::recv(fd, piece_.data(), piece_.size(), 0);
        if (n <= 0)
            return Read::Closed;
        head_ = 0;
        tail_ = static_cast<std::size_t>(n);
    }
    const std::size_t take = std::min(tail_ - head_, std::max<std::size_t>(maxBytes, 1));
    into.append(piece_.data() + head_, static_cast<qsizetype>(take));
    head_ += take;
    return Read::Data;
}

void TcpLink::discardPending(std::size_t maxBytes)
{
    QByteArray dropped;
    while (dropped.size() < static_cast<qsizetype>(maxBytes)
        && readSome(dropped, 0, maxBytes - static_cast<std::size_t>(dropped.size())) == Read::Data) { }
}

} // namespace velomark::device
