// How the TCP source reads a reply when the recorder's bytes are not what they should
// be: a scripted peer answers each request with given bytes (and, if asked, a flood of
// bytes after them), and the exchanges are looked at one by one. Also how the link
// under it hands out the bytes it has read ahead, and how long it waits.
#include "device/service_protocol.h"
#include "device/tcp_link.h"
#include "device/tcp_thread.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace velomark::svc;
using velomark::device::ExchangeOutcome;
using velomark::device::serviceExchange;
using velomark::device::TcpLink;
using velomark::test::waitUntil;

namespace {

// One connection; bytes sent before any request, then one answer per request frame.
class ScriptedPeer {
public:
    struct Answer {
        QByteArray bytes;
        QByteArray flood; // sent again and again after the answer, up to kFloodBytes
    };
    static constexpr qsizetype kFloodBytes = 1 << 20;

    ScriptedPeer(QByteArray early, std::vector<Answer> answers)
        : early_(std::move(early))
        , answers_(std::move(answers))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::listen(listen_, 2) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer()
    {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        const int c = conn_.load();
        if (c >= 0)
            ::shutdown(c, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (c >= 0)
            ::close(c);
        ::close(listen_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    quint16 port() const { return port_; }
    // The early bytes have been sent (on loopback they are then at the other end).
    bool greeted() const { return greeted_.load(); }

private:
    void serve()
    {
        const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        conn_ = c;
        timeval slice { 0, 100000 }; // sends look at stopping_ between slices
        ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
        if (!sendAll(c, early_))
            return;
        greeted_ = true;
        for (const Answer& a : answers_) {
            if (!readRequest(c) || !sendAll(c, a.bytes))
                return;
            for (qsizetype sent = 0; !a.flood.isEmpty() && sent < kFloodBytes; sent += a.flood.size())
                if (!sendAll(c, a.flood))
                    return;
        }
        char b;
        while (!stopping_ && ::recv(c, &b, 1, 0) > 0) { } // silence until the end
    }
    bool readRequest(int c)
    {
        std::uint8_t header[7];
        if (::recv(c, header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header))
            return false;
        const int n = frame_length_from_header(header);
        std::vector<std::uint8_t> rest(static_cast<std::size_t>(std::max(n, 0)) + 6);
        return n > 0 && ::recv(c, rest.data(), rest.size(), MSG_WAITALL) == static_cast<ssize_t>(rest.size());
    }
    bool sendAll(int c, const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size() && !stopping_) {
            const ssize_t n
                = ::send(c, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n > 0)
                done += n;
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return false;
        }
        return done == bytes.size();
    }

    QByteArray early_;
    std::vector<Answer> answers_;
    int listen_ = -1;
    quint16 port_ = 0;
    std::atomic<int> conn_ { -1 };
    std::atomic<bool> stopping_ { false };
    std::atomic<bool> greeted_ { false };
    std::thread thread_;
};

QByteArray frame(QByteArray payload)
{
    return build_frame(payload);
}

QByteArray package(std::int32_t number)
{
    QByteArray p(kPackagePayload, static_cast<char>(number));
    p[0] = static_cast<char>(REP_ARCH_PACKAGE);
    p[1] = p[2] = p[3] = 0;
    for (int i = 0; i < 4; ++i)
        p[4 + i] = static_cast<char>((number >> (8 * i)) & 0xff);
    return frame(p);
}

// Packages 1..15 with package `bad` spoiled by `spoil` (none when 0).
QByteArray batch(int bad, const std::function<void(QByteArray&)>& spoil, const QByteArray& before = {})
{
    QByteArray out;
    for (int k = 1; k <= kPackagesPerRequest; ++k) {
        QByteArray f = package(k);
        if (k == bad)
            spoil(f);
        out += before + f;
    }
    return out;
}

std::vector<int> codesIn(const QByteArray& stream)
{
    std::vector<int> codes;
    scan_frames(stream, [&](const FrameRef& f) {
        codes.push_back(f.code);
        return true;
    });
    return codes;
}

struct ReadCase {
    const char* name;
    std::uint8_t request;
    ScriptedPeer::Answer answer;
    QByteArray early; // bytes already waiting before the request is written
    bool ended; // the connection is given up: a time-out inside a fixed-size read
    qsizetype minBytes, maxBytes; // the exchange's stream
    std::vector<int> codes; // frames in it
};

} // namespace

TEST(TcpReads, EveryExchangeEndsWithinItsByteLimitWhateverArrives)
{
    const QByteArray garbage(1000, 'g');
    const QByteArray noSuffix = "****999" + QByteArray(1005, 'x'); // a header whose frame never closes
    const QByteArray values = frame(QByteArray(kValuesPayload, '\0').replace(0, 1, "\x0b"));
    const std::vector<int> fourteen(14, REP_ARCH_PACKAGE), fifteen(15, REP_ARCH_PACKAGE);
    const std::size_t pkgLimit = kPackagesExchangeLimit, cfgLimit = kSettingsExchangeLimit;
    const auto whole = [](std::size_t limit) { return static_cast<qsizetype>(limit); };
    const ReadCase cases[] = {
        // 15 frames of 533 bytes are 7995 bytes: a spoiled one ends the batch all the same.
        { "a letter in one length among 15", REQ_ARCH_PACKAGES, { batch(7, [](QByteArray& f) { f[5] = 'k'; }), {} }, {},
            false, 7995, 7995, fourteen },
        { "one frame without its ++++ among 15", REQ_ARCH_PACKAGES,
            { batch(15, [](QByteArray& f) { f[f.size() - 6] = '-'; }), {} }, {}, false, 7995, 7995, fourteen },
        { "garbage before every frame", REQ_ARCH_PACKAGES, { batch(0, {}, "gg*gg**g"), {} }, {}, false, 15 * (533 + 8),
            15 * (533 + 8), fifteen },
        { "endless bytes that are no frame", REQ_ARCH_PACKAGES, { {}, garbage }, {}, false, whole(pkgLimit),
            whole(pkgLimit), {} },
        { "endless frames that never close", REQ_ARCH_PACKAGES, { {}, noSuffix }, {}, false, whole(pkgLimit),
            whole(pkgLimit) + kMaxPayload + kFrameOverhead, {} },
        { "endless bytes after a settings request", REQ_SETTINGS, { {}, garbage }, {}, false, whole(cfgLimit),
            whole(cfgLimit), {} },
        { "endless bytes after a values request", REQ_VALUES, { values, garbage }, {}, false, values.size(),
            whole(kReplyExchangeLimit), { REP_VALUES } },
        { "a few bytes, then silence", REQ_ARCH_PACKAGES, { garbage.left(100), {} }, {}, true, 0, 0, {} },
        { "a reply already waiting before the request", REQ_VALUES, { values, {} },
            frame(QByteArray("\x6f"
                             "1234567",
                8)),
            false, values.size(), values.size(), { REP_VALUES } },
    };
    // One case; an assertion that fails ends this case only.
    const auto run = [](const ReadCase& k) {
        ScriptedPeer peer(k.early, { k.answer });
        ASSERT_NE(peer.port(), 0);
        TcpLink link;
        ASSERT_TRUE(link.connectTo(QStringLiteral("127.0.0.1"), peer.port(), 1000));
        ASSERT_TRUE(waitUntil([&] { return peer.greeted(); }, 30000));
        QByteArray stream;
        const ExchangeOutcome got
            = serviceExchange(link, k.request, request_frame(k.request, nullptr, 0), 2000, 60000, stream);
        EXPECT_EQ(got, k.ended ? ExchangeOutcome::Broken : ExchangeOutcome::Reply);
        if (k.ended)
            return;
        EXPECT_GE(stream.size(), k.minBytes);
        EXPECT_LE(stream.size(), k.maxBytes);
        EXPECT_EQ(codesIn(stream), k.codes);
    };
    for (const ReadCase& k : cases) {
        SCOPED_TRACE(k.name);
        run(k);
    }
}

namespace {

// One connection that is sent `bytes` at once and then kept open until the far end closes.
class SendingPeer {
public:
    explicit SendingPeer(QByteArray bytes)
        : bytes_(std::move(bytes))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::listen(listen_, 1) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            qsizetype done = 0;
            while (done < bytes_.size()) {
                const ssize_t n
                    = ::send(c, bytes_.constData() + done, static_cast<size_t>(bytes_.size() - done), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += n;
            }
            sent_ = true;
            char b;
            while (::recv(c, &b, 1, 0) > 0) { }
            ::close(c);
        });
    }
    ~SendingPeer()
    {
        ::shutdown(listen_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
    }
    SendingPeer(const SendingPeer&) = delete;
    SendingPeer& operator=(const SendingPeer&) = delete;

    quint16 port() const { return port_; }
    bool sent() const { return sent_.load(); }

private:
    QByteArray bytes_;
    int listen_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> sent_ { false };
    std::thread thread_;
};

// Bytes that do not repeat within a piece: a misplaced slice shows.
QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return b;
}

} // namespace

// The link reads the socket a piece at a time and hands out no more than each read
// asks: every byte comes out once and in order, whatever the sizes asked.
TEST(TcpLink, ReadsHandOutEveryByteOnceInOrder)
{
    using velomark::device::TcpLink;
    const std::size_t piece = TcpLink::kPiece;
    const struct {
        const char* name;
        std::vector<std::size_t> sizes; // asked in turn, round and round
    } cases[] = {
        { "a frame header, then the rest of a package frame", { 8, 525 } },
        { "one byte at a time across a piece's end", { 1 } },
        { "whole pieces", { piece } },
        { "more than a piece, then odd sizes", { piece + 3000, 7, piece - 1 } },
    };
    const QByteArray sent = pattern(40000);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SendingPeer peer(sent);
        ASSERT_NE(peer.port(), 0);
        TcpLink link;
        ASSERT_TRUE(link.connectTo(QStringLiteral("127.0.0.1"), peer.port(), 5000));
        QByteArray got;
        for (std::size_t i = 0; got.size() < sent.size(); ++i) {
            const std::size_t want = k.sizes[i % k.sizes.size()];
            const qsizetype before = got.size();
            ASSERT_EQ(link.readSome(got, 10000, want), TcpLink::Read::Data);
            ASSERT_GE(got.size() - before, 1);
            ASSERT_LE(static_cast<std::size_t>(got.size() - before), want);
        }
        EXPECT_EQ(got, sent);
        EXPECT_EQ(link.readSome(got, 0), TcpLink::Read::Timeout); // nothing handed out twice
    }
}

// Bytes already read ahead are pending like bytes still in the socket: dropping what is
// pending takes them first, and no more than asked.
TEST(TcpLink, DroppingPendingBytesTakesTheReadAheadOnes)
{
    using velomark::device::TcpLink;
    const QByteArray sent = pattern(3000);
    SendingPeer peer(sent);
    ASSERT_NE(peer.port(), 0);
    TcpLink link;
    ASSERT_TRUE(link.connectTo(QStringLiteral("127.0.0.1"), peer.port(), 5000));
    ASSERT_TRUE(waitUntil([&] { return peer.sent(); })); // on loopback: all of it is at this end now
    QByteArray got;
    ASSERT_EQ(link.readSome(got, 10000, 8), TcpLink::Read::Data);
    EXPECT_EQ(got, sent.left(8));
    link.discardPending(100);
    got.clear();
    ASSERT_EQ(link.readSome(got, 10000, 4), TcpLink::Read::Data);
    EXPECT_EQ(got, sent.mid(108, 4));
    link.discardPending(TcpLink::kPiece);
    EXPECT_EQ(link.readSome(got, 0), TcpLink::Read::Timeout);
}

namespace {

// Accepts every connection and answers each one with a byte now and then, for ever:
// `bytes` over and over, one every `everyMs`.
class TricklingPeer {
public:
    TricklingPeer(QByteArray bytes, int everyMs)
        : bytes_(std::move(bytes))
        , everyMs_(everyMs)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        accepter_ = std::thread([this] {
            for (;;) {
                const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                ++connections_;
                std::lock_guard lock(m_);
                fds_.push_back(c);
                tricklers_.emplace_back([this, c] { trickle(c); });
            }
        });
    }
    ~TricklingPeer()
    {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        if (accepter_.joinable())
            accepter_.join();
        std::vector<std::thread> tricklers;
        {
            std::lock_guard lock(m_);
            for (int fd : fds_)
                ::shutdown(fd, SHUT_RDWR);
            tricklers.swap(tricklers_);
        }
        for (std::thread& t : tricklers)
            t.join();
        for (int fd : fds_)
            ::close(fd);
        ::close(listen_);
    }
    TricklingPeer(const TricklingPeer&) = delete;
    TricklingPeer& operator=(const TricklingPeer&) = delete;

    quint16 port() const { return port_; }
    int connections() const { return connections_.load(); }

private:
    void trickle(int c)
    {
        for (qsizetype i = 0; !stopping_; ++i) {
            if (::send(c, bytes_.constData() + i % bytes_.size(), 1, MSG_NOSIGNAL) != 1)
                return;
            for (int waited = 0; waited < everyMs_ && !stopping_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    QByteArray bytes_;
    int everyMs_;
    int listen_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::atomic<int> connections_ { 0 };
    std::mutex m_;
    std::vector<int> fds_;
    std::vector<std::thread> tricklers_;
    std::thread accepter_;
};

} // namespace

// A peer that sends a byte every 100 ms never lets a read time out, but the exchange as a
// whole ends within its limit and is given up, whatever the request's reading rules:
// settings and packages (frames of a fixed size), other requests (whatever comes).
TEST(TcpReads, ATricklingPeerCannotHoldAnExchange)
{
    const QByteArray garbage = "ab*cd+ef9";
    const QByteArray slowValues = frame(QByteArray(kValuesPayload, '\0').replace(0, 1, "\x0b"));
    struct Case {
        const char* name;
        std::uint8_t request;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "settings", REQ_SETTINGS, slowValues },
        { "packages", REQ_ARCH_PACKAGES, garbage },
        { "serial number, bytes that make no frame", REQ_SERIAL, garbage },
        { "values, a frame that comes too slowly", REQ_VALUES, slowValues },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TricklingPeer peer(k.bytes, 100);
        ASSERT_NE(peer.port(), 0);
        TcpLink link;
        ASSERT_TRUE(link.connectTo(QStringLiteral("127.0.0.1"), peer.port(), 1000));
        QByteArray stream;
        // reads wait up to 2 s (the peer is never that slow); the exchange gets 1 s
        EXPECT_EQ(serviceExchange(link, k.request, request_frame(k.request, nullptr, 0), 2000, 1000, stream),
            ExchangeOutcome::Broken);
        EXPECT_LT(stream.size(), 100);
    }
}

// The same through the source: the exchange is given up, the connection closed and
// made again, and the error text is the current one only.
TEST(TcpSource, ATricklingRecorderIsReconnected)
{
    TricklingPeer peer("0123456789", 50);
    ASSERT_NE(peer.port(), 0);
    TTCPThread src(QStringLiteral("127.0.0.1"), peer.port(), 1000, 500);
    ASSERT_TRUE(src.gConnectionTF());
    EXPECT_EQ(src.exchangeLimitMs(), 1500);
    src.SendState(REQ_SETTINGS);
    // Every reconnect asks for the serial number, which trickles in turn. The error text
    // is set when the connection is given up and cleared when it is made again.
    const QString broken = QStringLiteral("Закрытие потока");
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString now = src.gthExceptionMsg();
            EXPECT_TRUE(now.isEmpty() || now == broken) << now.toStdString();
            return peer.connections() >= 3 && now == broken;
        },
        20000))
        << peer.connections();
}

namespace {

// A loopback listener that accepts nobody: connections wait in its queue (and take no
// bytes once their buffers are full) until it is full, and then connects get no answer.
class DeafListener {
public:
    explicit DeafListener(int backlog)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, backlog) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~DeafListener() { ::close(fd_); }
    DeafListener(const DeafListener&) = delete;
    DeafListener& operator=(const DeafListener&) = delete;
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

} // namespace

// A peer that takes no bytes: a write gives up after its time-out instead of blocking.
TEST(TcpLink, AWriteToAPeerThatReadsNothingEnds)
{
    DeafListener peer(4);
    ASSERT_NE(peer.port(), 0);
    TcpLink link;
    ASSERT_TRUE(link.connectTo(QStringLiteral("127.0.0.1"), peer.port(), 1000));
    const QByteArray lots(64 << 20, 'x'); // more than any socket buffer
    EXPECT_FALSE(link.writeAll(lots, 300));
}

// A listener whose queue is full answers no connect: the connect (on the link, and the
// source's first one) gives up after its time-out. "localhost" is the loopback address
// without any look-up.
TEST(TcpLink, ConnectsAreBounded)
{
    DeafListener peer(0);
    ASSERT_NE(peer.port(), 0);
    TcpLink first;
    ASSERT_TRUE(first.connectTo(QStringLiteral("localhost"), peer.port(), 1000)); // the queue is full now
    std::vector<std::unique_ptr<TcpLink>> more; // a few more, until one is not answered
    bool hung = false;
    for (int i = 0; i < 8 && !hung; ++i) {
        more.push_back(std::make_unique<TcpLink>());
        hung = !more.back()->connectTo(QStringLiteral("127.0.0.1"), peer.port(), 300);
    }
    EXPECT_TRUE(hung);
    TTCPThread src(QStringLiteral("127.0.0.1"), peer.port(), 300, 300);
    EXPECT_FALSE(src.gConnectionTF());
}
