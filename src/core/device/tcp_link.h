#pragma once
// A TCP client socket with connect and read time-outs, for the worker threads of the
// recorder sources (blocking calls on the worker's own thread).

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

    // Connects within `timeoutMs`; false (and not connected) on any failure.
    bool connectTo(const QString& host, quint16 port, int timeoutMs);
    bool isConnected() const { return fd_.load() >= 0; }
    void disconnect();
    // Unblocks a read in progress from another thread (the link is then closed).
    void abort();

    // Writes everything; false when the connection is broken.
    bool writeAll(const QByteArray& bytes);
    enum class Read { Data, Timeout, Closed };
    // Appends what arrives within `timeoutMs` (0: only what is already there), at most
    // `maxBytes` bytes. The socket is read a piece at a time: bytes beyond `maxBytes`
    // wait in the link for the next read, so a reply read frame by frame costs a system
    // call per piece, not two per frame.
    Read readSome(QByteArray& into, int timeoutMs, std::size_t maxBytes = kPiece);
    // Drops whatever has arrived and not been read, at most `maxBytes` bytes.
    void discardPending(std::size_t maxBytes);

    static constexpr std::size_t kPiece = 16384; // most bytes one read takes

private:
    std::atomic<int> fd_ { -1 };
    // Bytes received and not yet handed out: [head_, tail_) of piece_ (the reading
    // thread's own; cleared when the link closes).
    std::vector<char> piece_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
};

} // namespace velomark::device
