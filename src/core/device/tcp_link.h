#pragma once
// A TCP client socket for the thread of one recorder source. Every call is bounded:
// the name look-up, the connect, each write and each read end by their time-outs, and
// a wake-up descriptor given with setWakeFd() ends any wait early (the source's thread
// is then told by Read::Woken or by a failed call, and looks at what was posted to it).
// The socket is non-blocking; one thread uses a link at a time.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <vector>

namespace velomark::device {

class TcpLink {
public:
    TcpLink() = default;
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // A descriptor that is made readable (an eventfd; -1: none) when `stop` may have
    // been set: it is drained, and a wait ends early when `stop` is set.
    void setWake(int fd, const std::atomic<bool>* stop)
    {
        wakeFd_ = fd;
        stop_ = stop;
    }

    // Looks the host up (a numeric IPv4 address or "localhost" without asking anybody)
    // and connects, both within `timeoutMs`; false (and not connected) on any failure or
    // when stopped. `error` gets the reason.
    bool connectTo(const QString& host, quint16 port, int timeoutMs, QString* error = nullptr);
    bool isConnected() const { return fd_ >= 0; }
    void disconnect();

    // Writes everything within `timeoutMs`; false when the connection is broken, the
    // peer takes no bytes for that long, or the stop flag is set.
    bool writeAll(const QByteArray& bytes, int timeoutMs);
    enum class Read { Data, Timeout, Closed, Woken };
    // Appends what arrives within `timeoutMs` (0: only what is already there), at most
    // `maxBytes` bytes. The socket is read a piece at a time: bytes beyond `maxBytes`
    // wait in the link for the next read, so a reply read frame by frame costs a system
    // call per piece, not two per frame.
    Read readSome(QByteArray& into, int timeoutMs, std::size_t maxBytes = kPiece);
    // Drops whatever has arrived and not been read, at most `maxBytes` bytes.
    void discardPending(std::size_t maxBytes);

    static constexpr std::size_t kPiece = 16384; // most bytes one read takes

private:
    // Waits for `events` on the socket; 1 ready, 0 time-out, -1 error, -2 stopped.
    int waitFor(short events, int timeoutMs);

    int fd_ = -1;
    int wakeFd_ = -1;
    const std::atomic<bool>* stop_ = nullptr;
    // Bytes received and not yet handed out: [head_, tail_) of piece_ (cleared when the
    // link closes).
    std::vector<char> piece_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
};

} // namespace velomark::device
