// The Modbus TCP source: the failure counting of its polling thread with a scripted
// client, and whole runs against an independent Modbus TCP server.

#include "device/modbus_tcp_source.h"
#include "device_inf_counts.h"
#include "support/modbus_tcp_peer.h"
#include "support/print_qstring.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velomark::device;
using velomark::test::ModbusTcpPeer;
using velomark::test::waitUntil;

namespace {

// Fails the first `failures` reads, then answers every read with zeros (channel 1 = 10.0).
class ScriptedClient : public ModbusRegisterClient {
public:
    explicit ScriptedClient(int failures, std::atomic<int>& reads)
        : failures_(failures)
        , reads_(reads)
    { }
    bool connect(QString&) override { return true; }
    void disconnect() override { }
    void setTimeouts(int, int) override { }
    Read readHoldingRegisters(int first, int count, std::uint16_t* out, QString&) override
    {
        if (++reads_ <= failures_)
            return Read::Failed;
        std::fill(out, out + count, std::uint16_t { 0 });
        if (first == kValuesRegister)
            out[1] = 0x4120;
        return Read::Ok;
    }

private:
    int failures_;
    std::atomic<int>& reads_;
};

// The Modbus TCP client with its waits cut short, so that a reply can be made late
// without a test lasting the 30 s of a values read.
class ShortWaits : public ModbusRegisterClient {
public:
    ShortWaits(const QString& host, std::uint16_t port, int replyWaitMs)
        : inner_(make_modbus_tcp_client(host, port))
        , replyWaitMs_(replyWaitMs)
    { }
    bool connect(QString& error) override { return inner_->connect(error); }
    void disconnect() override { inner_->disconnect(); }
    void setTimeouts(int replyWaitMs, int readSliceMs) override
    {
        inner_->setTimeouts(std::min(replyWaitMs, replyWaitMs_), std::min(readSliceMs, replyWaitMs_));
    }
    Read readHoldingRegisters(int first, int count, std::uint16_t* out, QString& error) override
    {
        return inner_->readHoldingRegisters(first, count, out, error);
    }
    void interrupt() override { inner_->interrupt(); }

private:
    std::unique_ptr<ModbusRegisterClient> inner_;
    int replyWaitMs_;
};

// The reply to a read of holding registers: registers 0 and 1 (channel 1) hold the
// float `value`, the others 0.
std::vector<std::uint8_t> registersReply(const std::uint8_t* q, float value)
{
    const int count = (q[10] << 8) | q[11];
    std::vector<std::uint16_t> regs(static_cast<std::size_t>(count), 0);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    if (count >= 2) {
        regs[0] = static_cast<std::uint16_t>(bits); // low word first
        regs[1] = static_cast<std::uint16_t>(bits >> 16);
    }
    const int length = 3 + 2 * count; // unit, function, byte count, registers
    std::vector<std::uint8_t> a { q[0], q[1], 0, 0, static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length), q[6], 3, static_cast<std::uint8_t>(2 * count) };
    for (std::uint16_t r : regs) {
        a.push_back(static_cast<std::uint8_t>(r >> 8));
        a.push_back(static_cast<std::uint8_t>(r));
    }
    return a;
}

// A Modbus TCP server of its own on the loopback: every 12-byte request (its number
// counted from 1 over all connections) is handed to `respond`, which writes what it
// likes to the connection; false ends the connection.
class LoopbackServer {
public:
    using Respond
        = std::function<bool(int fd, const std::uint8_t* request, int number, const std::atomic<bool>& stopping)>;

    explicit LoopbackServer(Respond respond)
        : respond_(std::move(respond))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::listen(listen_, 8) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        accepter_ = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackServer()
    {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        {
            std::lock_guard lock(m_);
            for (int fd : conns_)
                ::shutdown(fd, SHUT_RDWR);
        }
        if (accepter_.joinable())
            accepter_.join();
        for (std::thread& t : servers_)
            t.join();
        for (int fd : conns_)
            ::close(fd);
        ::close(listen_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    int requests() const { return requests_; }
    int connections() const
    {
        std::lock_guard lock(m_);
        return static_cast<int>(conns_.size());
    }

private:
    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || stopping_) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            std::lock_guard lock(m_);
            conns_.push_back(fd);
            servers_.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd)
    {
        std::uint8_t q[12];
        while (::recv(fd, q, sizeof q, MSG_WAITALL) == static_cast<ssize_t>(sizeof q)) {
            if (!respond_(fd, q, ++requests_, stopping_))
                return;
        }
    }

    Respond respond_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::atomic<int> requests_ { 0 };
    mutable std::mutex m_;
    std::vector<int> conns_;
    std::vector<std::thread> servers_;
    std::thread accepter_;
};

bool sendAll(int fd, const std::vector<std::uint8_t>& a)
{
    return ::send(fd, a.data(), a.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(a.size());
}

// Sleeps until ms have passed by the clock, less when the server is being stopped.
void pause(int ms, const std::atomic<bool>& stopping)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A recorder that is slow once: it answers every read at once, with channel 1 holding
// the number of the request, except request `lateRequest`, whose reply it sends only
// after `lateMs` on the same connection.
LoopbackServer::Respond lateOnce(int lateRequest, int lateMs)
{
    return [=](int fd, const std::uint8_t* q, int number, const std::atomic<bool>& stopping) {
        if (number == lateRequest)
            pause(lateMs, stopping);
        return sendAll(fd, registersReply(q, static_cast<float>(number)));
    };
}

// A gateway whose recorder is off: every read is refused with exception 11 (target
// device failed to respond).
bool refuseEveryRead(int fd, const std::uint8_t* q, int, const std::atomic<bool>&)
{
    return sendAll(fd, { q[0], q[1], 0, 0, 0, 3, q[6], 0x83, 0x0B });
}

// Counts what the source's thread gets from the client it wraps.
class CountingClient : public ModbusRegisterClient {
public:
    CountingClient(std::unique_ptr<ModbusRegisterClient> inner, std::atomic<int>& failed)
        : inner_(std::move(inner))
        , failed_(failed)
    { }
    bool connect(QString& error) override { return inner_->connect(error); }
    void disconnect() override { inner_->disconnect(); }
    void setTimeouts(int replyWaitMs, int readSliceMs) override { inner_->setTimeouts(replyWaitMs, readSliceMs); }
    Read readHoldingRegisters(int first, int count, std::uint16_t* out, QString& error) override
    {
        const Read r = inner_->readHoldingRegisters(first, count, out, error);
        if (r == Read::Failed)
            ++failed_;
        return r;
    }
    void interrupt() override { inner_->interrupt(); }

private:
    std::unique_ptr<ModbusRegisterClient> inner_;
    std::atomic<int>& failed_;
};

using Clock = std::chrono::steady_clock;

int elapsedMs(Clock::time_point since)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

} // namespace

TEST(ModbusTcpSource, FailedReadsRaiseConnectionErrorsAfterTheSixth)
{
    // An error is reported once while it lasts, not on every failed read.
    struct Case {
        int regim;
        int failures;
        int errors; // onErrorConnection before the first good read
    } const cases[] = {
        { 1, 5, 0 },
        { 1, 6, 1 }, // from the sixth failure on
        { 1, 7, 1 }, // the seventh is the same error
        { 0, 1, 1 },
        { 0, 2, 1 }, // information: from the first failure on
        { 0, 6, 1 },
    };
    for (const auto& c : cases) {
        std::atomic<int> reads { 0 };
        std::atomic<int> errors { 0 }, good { 0 };
        std::mutex m;
        QStringList texts;
        TMbusThreadClass source(QStringLiteral("scripted"), 502,
            [&](const QString&, std::uint16_t) { return std::make_unique<ScriptedClient>(c.failures, reads); });
        source.onErrorConnection = [&](TMbusThreadClass* s) {
            std::lock_guard lock(m);
            texts << s->gExceptionMsg();
            ++errors;
        };
        source.onGetNewValue = [&](TMbusThreadClass*) { ++good; };
        source.onReadDeviceInfo = [&](TMbusThreadClass*) { ++good; };
        source.StartThread(c.regim, 20); // failed reads are tried again a period later
        ASSERT_TRUE(waitUntil([&] { return good > 0; }));
        EXPECT_EQ(errors.load(), c.errors) << c.regim << "/" << c.failures;
        std::lock_guard lock(m);
        const QString expected = c.regim == 0
            ? QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора")
            : QStringLiteral("Ошибка соединения при запросе информации о текущих данных");
        for (const QString& t : texts) {
            EXPECT_EQ(t, expected);
        }
        if (c.regim == 1) {
            EXPECT_EQ(source.values().gChanValue[0], 10.0f);
        }
    }
}

TEST(ModbusTcpSource, NoServerMeansTheConstructorThrows)
{
    ModbusTcpPeer peer; // a free port, then nobody listening on it
    ASSERT_NE(peer.port(), 0);
    const int port = peer.port();
    peer.stop();
    EXPECT_THROW(TMbusThreadClass(QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(port)), TMbusConnectError);
}

TEST(ModbusTcpSource, ReadsAnIndependentServerAndResumesAfterItRestarts)
{
    auto peer = std::make_unique<ModbusTcpPeer>();
    ASSERT_NE(peer->port(), 0) << "the Python Modbus server did not start";
    const int port = peer->port();

    std::atomic<int> infos { 0 }, values { 0 };
    TMbusThreadClass source(QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(port));
    source.onReadDeviceInfo = [&](TMbusThreadClass* s) {
        ++infos;
        s->StartThread(1, 50); // from the polling thread, as a receiver may
    };
    source.onGetNewValue = [&](TMbusThreadClass*) { ++values; };
    source.GetDeviceInf();

    ASSERT_TRUE(waitUntil([&] { return values >= 2; }));
    EXPECT_EQ(infos.load(), 1);
    EXPECT_EQ(source.gSerial(), QStringLiteral("123456"));
    EXPECT_EQ(source.gDate(), QStringLiteral("13.12.26 05:06:07"));
    const TDeviceInf inf = source.gDeviceInf();
    velomark::test::expectCountsOneToNine(inf);
    const TModbusValues v = source.values();
    for (int k = 0; k < kChannelCount; ++k)
        EXPECT_EQ(v.gChanValue[k], 10.0f * (k + 1) + k / 4.0f) << k;
    EXPECT_EQ(v.gDigitalIn, (std::array<std::uint8_t, 12> {}));

    // The server goes away: the polling thread ends and a new one is tried every 500 ms.
    peer.reset();
    ASSERT_TRUE(waitUntil([&] {
        const int before = values;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return values == before;
    }));
    EXPECT_EQ(source.restartCount(), 0);
    peer = std::make_unique<ModbusTcpPeer>(port);
    ASSERT_EQ(peer->port(), port);
    const int before = values;
    ASSERT_TRUE(waitUntil([&] { return values >= before + 2; }, 20000));
    EXPECT_EQ(source.restartCount(), 1);
    EXPECT_EQ(source.values().gChanValue[0], 10.0f);
}

TEST(ModbusTcpSource, DestroyingEndsAReadThatWaitsForItsReply)
{
    // A listener that never accepts: the connection is made by the system, no reply ever comes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    std::atomic<int> events { 0 };
    auto source = std::make_unique<TMbusThreadClass>(QStringLiteral("127.0.0.1"), ntohs(addr.sin_port));
    source->onErrorConnection = [&](TMbusThreadClass*) { ++events; };
    source->StartThread(1, 1000); // the values read waits up to 30 s for its reply
    const int conn = ::accept(fd, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    std::uint8_t request[12];
    ASSERT_EQ(::recv(conn, request, sizeof request, MSG_WAITALL), 12); // the read is on the wire
    EXPECT_EQ(request[6], 255); // unit
    EXPECT_EQ(request[7], 3); // function 3
    EXPECT_EQ((request[8] << 8) | request[9], 512);
    auto destroyed = std::async(std::launch::async, [&] { source.reset(); });
    // Well inside the 30 s the read would otherwise wait.
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    destroyed.wait();
    EXPECT_EQ(events.load(), 0);
    ::close(conn);
    ::close(fd);
}

TEST(ModbusTcpSource, PollingResumesOnTheNextReadAfterALateReply)
{
    // The second values read gets its reply well after the read has given up; that reply
    // must not be taken for the answer to a later request. The reply waits are 3 s: the
    // late reply comes 1.5 s after the second read gave up and 1.5 s before the third
    // read's own wait ends.
    LoopbackServer server(lateOnce(2, 4500));
    ASSERT_NE(server.port(), 0);
    std::mutex m;
    std::vector<float> seen; // channel 1 of each value set: the number of the request answered
    std::atomic<int> errors { 0 };
    TMbusThreadClass source(QStringLiteral("127.0.0.1"), server.port(),
        [](const QString& host, std::uint16_t port) { return std::make_unique<ShortWaits>(host, port, 3000); });
    source.onGetNewValue = [&](TMbusThreadClass* s) {
        std::lock_guard lock(m);
        seen.push_back(s->values().gChanValue[0]);
    };
    source.onErrorConnection = [&](TMbusThreadClass*) { ++errors; };
    source.StartThread(1, 20);
    const bool resumed = waitUntil(
        [&] {
            std::lock_guard lock(m);
            return seen.size() >= 4;
        },
        30000);
    source.StopThread();
    std::lock_guard lock(m);
    ASSERT_TRUE(resumed) << "value sets after the late reply: " << seen.size();
    EXPECT_EQ(std::vector<float>(seen.begin(), seen.begin() + 4), (std::vector<float> { 1, 3, 4, 5 }))
        << "the read right after the one that timed out is answered";
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(source.restartCount(), 0);
}

TEST(ModbusTcpSource, RefusedReadsArePacedAtThePeriodAndReportedOnce)
{
    // A gateway whose recorder is off refuses every read: the source asks once a period
    // and reports the error once, in the words of its mode.
    constexpr int kPeriodMs = 100;
    struct Case {
        int regim;
        QString text;
    } const cases[] = {
        { 0, QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора") },
        { 1, QStringLiteral("Ошибка соединения при запросе информации о текущих данных") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regim);
        LoopbackServer server(refuseEveryRead);
        ASSERT_NE(server.port(), 0);
        std::atomic<int> errors { 0 }, good { 0 };
        TMbusThreadClass source(QStringLiteral("127.0.0.1"), server.port());
        source.onErrorConnection = [&](TMbusThreadClass*) { ++errors; };
        source.onGetNewValue = [&](TMbusThreadClass*) { ++good; };
        source.onReadDeviceInfo = [&](TMbusThreadClass*) { ++good; };
        const auto started = Clock::now();
        source.StartThread(c.regim, kPeriodMs);
        ASSERT_TRUE(waitUntil([&] { return errors >= 1 && server.requests() >= 8; }));
        const int requests = server.requests();
        const int elapsed = elapsedMs(started);
        EXPECT_LE(requests, elapsed / kPeriodMs + 2) << "requests in " << elapsed << " ms";
        EXPECT_EQ(errors.load(), 1);
        EXPECT_EQ(good.load(), 0);
        EXPECT_EQ(source.gExceptionMsg(), c.text);
    }
}

TEST(ModbusTcpSource, ATricklingReplyEndsAtTheExchangeDeadline)
{
    // A peer that sends its reply a byte every 200 ms keeps every gap short: only the
    // exchange's overall deadline (here 1 s) ends the read.
    LoopbackServer server([](int fd, const std::uint8_t* q, int, const std::atomic<bool>& stopping) {
        for (std::uint8_t b : registersReply(q, 1.0f)) {
            if (stopping || !sendAll(fd, { b }))
                return false;
            pause(200, stopping);
        }
        return true;
    });
    ASSERT_NE(server.port(), 0);
    std::atomic<int> failed { 0 };
    std::atomic<int> values { 0 };
    TMbusThreadClass source(QStringLiteral("127.0.0.1"), server.port(), [&](const QString& host, std::uint16_t port) {
        return std::make_unique<CountingClient>(std::make_unique<ShortWaits>(host, port, 1000), failed);
    });
    source.onGetNewValue = [&](TMbusThreadClass*) { ++values; };
    source.StartThread(1, 50);
    EXPECT_TRUE(waitUntil([&] { return failed >= 1; }, 15000)) << "a whole reply takes 40 s";
    EXPECT_EQ(values.load(), 0);
}

TEST(ModbusTcpSource, DestroyedWhileItConnectsAgainOverAndOver)
{
    // Every read finds the connection gone and every new connection fails: the source
    // backs off between attempts on its own thread, and destroying it at any moment
    // ends that thread at once.
    class Vanishing : public ModbusRegisterClient {
    public:
        explicit Vanishing(std::atomic<int>& connects)
            : connects_(connects)
        { }
        bool connect(QString& error) override
        {
            error = QStringLiteral("refused");
            return ++connects_ == 1; // only the first connection is made
        }
        void disconnect() override { }
        void setTimeouts(int, int) override { }
        Read readHoldingRegisters(int, int, std::uint16_t*, QString& error) override
        {
            error = QStringLiteral("gone");
            return Read::ConnectionLost;
        }

    private:
        std::atomic<int>& connects_;
    };
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        std::atomic<int> connects { 0 };
        auto source = std::make_unique<TMbusThreadClass>(QStringLiteral("scripted"), 502,
            [&](const QString&, std::uint16_t) { return std::make_unique<Vanishing>(connects); });
        source->StartThread(1, 1);
        if (run % 2) {
            ASSERT_TRUE(waitUntil([&] { return connects >= 2; })); // the first new connection was tried
        }
        auto destroyed = std::async(std::launch::async, [&] { source.reset(); });
        ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_LE(connects.load(), 3) << "new connections back off: 500 ms, then 1 s";
    }
}
