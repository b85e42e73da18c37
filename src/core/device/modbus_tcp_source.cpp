/*
 * Reads holding registers of a recorder over Modbus TCP and runs the TCP source's own thread
 * around those reads. SocketClient frames a function-3 request, sends it over a TcpLink and takes
 * replies from its receive buffer through take_mbap_reply, matching them by transaction number.
 * TMbusThreadClass owns a Loop whose single thread holds the client, the connection state and two
 * deadlines: one for the next read and one for the next reconnect. Callers post tasks to that
 * thread, and what the getters read is copied under myCrSection. In regime 0 the thread reads the
 * information registers once and then goes idle; any other regime reads the value registers every
 * period and reconnects with a growing back-off after the connection is lost.
 */
#include "device/modbus_tcp_source.h"

#include "device/tcp_link.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

using namespace velomark::device;

namespace velomark::device {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kReadRegisters = 3; // function 3, read holding registers

// Milliseconds left until t, for a wait. A deadline already past gives 0, and the result is
// clamped to at most one hour so it fits an int.
int msUntil(Clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 3600 * 1000));
}

QString errnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// Builds the error text for an exception reply. Codes outside 1..11, and code 9, get an empty
// name; for example, code 2 gives "Modbus exception 2 Illegal data address".
QString exceptionText(int code)
{
    static const char* const names[] = { "", "Illegal function", "Illegal data address", "Illegal data value",
        "Slave device or server failure", "Acknowledge", "Slave device or server is busy", "Negative acknowledge",
        "Memory parity error", "", "Gateway path unavailable", "Target device failed to respond" };
    const char* name = code > 0 && code < static_cast<int>(std::size(names)) ? names[code] : "";
    return QStringLiteral("the recorder refused the read: Modbus exception %1 %2").arg(code).arg(QLatin1String(name));
}

// The client: Modbus TCP (MBAP header, function 3, unit 255) over the sources' TCP link
// (device/tcp_link.h), the service source's client: one name look-up, connect, write
// and read, each bounded. An interrupt sets the link's stop flag and wakes its wait.
// Replies are matched to their request by transaction number: a late reply to an
// earlier request is dropped whole, so the connection stays in step.
class SocketClient final : public ModbusRegisterClient {
public:
    static constexpr int kConnectMs = 1000; // the name look-up included

    // The eventfd is what interrupt() writes to. Its descriptor and the stop flag are handed to
    // the link so that a pending wait can be broken; a failed eventfd leaves wakeFd_ at -1, which
    // the destructor checks.
    SocketClient(const QString& host, std::uint16_t port)
        : host_(host)
        , port_(port)
        , wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        link_.setWake(wakeFd_, &stop_);
    }
    ~SocketClient() override
    {
        disconnect();
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
    }

    // Every attempt starts from a fresh link, so bytes buffered for the old connection and the
    // out-of-step mark are dropped. Once interrupt() has been called, no connection is tried and
    // the error names the interruption.
    bool connect(QString& error) override
    {
        disconnect();
        QString why = QStringLiteral("interrupted");
        if (!interrupted() && link_.connectTo(host_, port_, kConnectMs, &why))
            return true; // Nagle's algorithm stays on, as the recorders have always been polled.
        error = QStringLiteral("cannot connect to %1:%2: %3")
                    .arg(host_)
                    .arg(port_)
                    .arg(interrupted() ? QStringLiteral("interrupted") : why);
        // The link and buffer are cleared again, whatever the failed connectTo left behind.
        disconnect();
        return false;
    }

    void disconnect() override
    {
        link_.disconnect();
        in_.clear();
        outOfStep_ = false;
    }

    void setTimeouts(int replyWaitMs, int readSliceMs) override
    {
        replyWaitMs_ = replyWaitMs;
        readSliceMs_ = readSliceMs;
    }

    // The stop flag is set before the link is woken, so the woken wait sees it. The flag is never
    // cleared, so every later connect and read of this client fails as interrupted.
    void interrupt() override
    {
        stop_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }

    // Sends one read request and waits for its reply, at most replyWaitMs_ from the send.
    // Read::Failed keeps the connection (a refusal, an unexpected reply, a time-out).
    // Read::ConnectionLost means the link is closed or was never there, and the caller must
    // connect again.
    Read readHoldingRegisters(int first, int count, std::uint16_t* out, QString& error) override
    {
        if (interrupted()) {
            error = QStringLiteral("interrupted");
            return Read::ConnectionLost;
        }
        // Bytes of a reply given up on half-way: a new connection leaves them behind.
        if (!link_.isConnected() || (outOfStep_ && !connect(error))) {
            if (error.isEmpty())
                error = QStringLiteral("not connected");
            return Read::ConnectionLost;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(replyWaitMs_);
        // The uint16_t counter wraps from 65535 to 0; each request takes the next number.
        const std::uint16_t tid = ++tid_;
        // MBAP header: transaction number, protocol 0 and length 6 (unit, function and four bytes
        // of address and count), then unit 255, function 3, first register and count, all
        // big-endian. For example, first 100 and count 9 give the last four bytes 0, 100, 0, 9.
        const char q[12] = { char(tid >> 8), char(tid & 0xff), 0, 0, 0, 6, char(255), 3, char(first >> 8),
            char(first & 0xff), char(count >> 8), char(count & 0xff) };
        if (!link_.writeAll(QByteArray(q, sizeof q), msUntil(deadline))) {
            // a request half sent leaves the connection out of step
            error = interrupted() ? QStringLiteral("interrupted") : errnoText(ETIMEDOUT);
            disconnect();
            return Read::ConnectionLost;
        }
        // No slice applies until the first bytes come, so the first wait runs to the deadline.
        // Each later wait ends readSliceMs_ after the last piece or at the deadline, whichever
        // comes first.
        auto sliceEnd = Clock::time_point::max();
        QByteArray piece;
        for (;;) {
            // Whole frames first.
            for (MbapTake t = MbapTake::Other; t != MbapTake::NeedMore;) {
                int code = 0;
                switch (t = take_mbap_reply(in_, tid, count, out, code)) {
                case MbapTake::Registers:
                    return Read::Ok;
                case MbapTake::Refused:
                    error = exceptionText(code);
                    return Read::Failed;
                case MbapTake::Unexpected:
                    error = QStringLiteral("a reply that does not answer the request");
                    return Read::Failed;
                case MbapTake::Broken:
                    error = QStringLiteral("a reply that is no Modbus frame");
                    disconnect();
                    return Read::ConnectionLost;
                case MbapTake::Other: // the late reply to an earlier request
                case MbapTake::NeedMore:
                    break;
                }
            }
            piece.clear();
            switch (link_.readSome(piece, msUntil(std::min(deadline, sliceEnd)))) {
            case TcpLink::Read::Woken:
                error = QStringLiteral("interrupted");
                return Read::ConnectionLost;
            case TcpLink::Read::Timeout:
                error = errnoText(ETIMEDOUT);
                // Every whole frame was taken above, so any bytes left are part of a frame. They
                // mark the connection so the next read reconnects instead of misreading them; an
                // empty buffer keeps the connection in step.
                outOfStep_ = !in_.empty();
                return Read::Failed;
            case TcpLink::Read::Closed:
                error = QStringLiteral("the recorder closed the connection");
                disconnect();
                return Read::ConnectionLost;
            case TcpLink::Read::Data:
                in_.insert(in_.end(), piece.begin(), piece.end());
                // Each piece restarts the slice. A reply arriving in pieces may take longer than
                // one slice overall, but no gap between its pieces may exceed it.
                sliceEnd = Clock::now() + std::chrono::milliseconds(readSliceMs_);
                break;
            }
        }
    }

private:
    bool interrupted() const { return stop_.load(); }

    QString host_;
    std::uint16_t port_;
    int wakeFd_ = -1;
    std::atomic<bool> stop_ { false };
    TcpLink link_;
    // These defaults hold until setTimeouts is called. The source sets 5000/300 for information
    // reads and 30000/5000 for value reads.
    int replyWaitMs_ = 15000;
    int readSliceMs_ = 300;
    // Transaction number of the last request sent; replies carrying any other number are dropped.
    std::uint16_t tid_ = 0;
    std::vector<std::uint8_t> in_; // received, not yet taken
    bool outOfStep_ = false;
};

} // namespace

// Takes the first frame off the front of in and classifies it. The MBAP length counts the unit
// byte and the PDU, so a frame is 6 + length bytes. For example, the reply to a read of 9
// registers has length 21 and total 27: 6 header bytes, unit, function 3, byte count 18 and 18
// data bytes.
MbapTake take_mbap_reply(std::vector<std::uint8_t>& in, std::uint16_t tid, int count, std::uint16_t* out, int& code)
{
    if (in.size() < 7)
        return MbapTake::NeedMore;
    const int length = (in[4] << 8) | in[5]; // unit and the function's bytes
    // A nonzero protocol or a length outside 2..254 means the stream cannot be framed. in is left
    // as it is, and the caller drops the connection.
    if (in[2] != 0 || in[3] != 0 || length < 2 || length > 254)
        return MbapTake::Broken;
    const std::size_t total = 6 + static_cast<std::size_t>(length);
    if (in.size() < total)
        return MbapTake::NeedMore;
    const std::vector<std::uint8_t> f(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(total));
    // The frame leaves the buffer before it is classified, so Other, Refused and Unexpected frames
    // never block the next one.
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(total));
    if (((f[0] << 8) | f[1]) != tid)
        return MbapTake::Other;
    // An exception reply is function 3 with the high bit set and a single code byte: length 3,
    // total 9.
    if (f[7] == (kReadRegisters | 0x80) && total == 9) {
        code = f[8];
        return MbapTake::Refused;
    }
    if (count < 0 || f[7] != kReadRegisters || total != 9 + 2 * static_cast<std::size_t>(count) || f[8] != 2 * count)
        return MbapTake::Unexpected;
    // Registers are big-endian pairs starting right after the byte count.
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<std::uint16_t>((f[9 + 2 * i] << 8) | f[10 + 2 * i]);
    return MbapTake::Registers;
}

std::unique_ptr<ModbusRegisterClient> make_modbus_tcp_client(const QString& host, std::uint16_t port)
{
    return std::make_unique<SocketClient>(host, port);
}

// Copies the first nine registers, in order, into the count fields; regs must hold at least nine.
void modbus_counts_to_device_inf(const std::uint16_t* regs, TDeviceInf& inf)
{
    inf.VersionOfStruct = regs[0];
    inf.CountUserChannels = regs[1];
    inf.CountAnalogIn = regs[2];
    inf.CountTemperatures = regs[3];
    inf.CountDiscreteIn = regs[4];
    inf.CountAnalogOut = regs[5];
    inf.CountDiscreteOut = regs[6];
    inf.CountEvent = regs[7];
    inf.CountMathChannel = regs[8];
}

// Each register gives two characters, high byte first; for example, register 0x1234 gives the
// bytes 0x12 and then 0x34.
void modbus_text_to_device_inf(const std::uint16_t* regs, TDeviceInf& inf)
{
    std::uint8_t text[2 * kInfoTextCount];
    for (int i = 0; i < kInfoTextCount; ++i) {
        text[2 * i] = static_cast<std::uint8_t>(regs[i] >> 8);
        text[2 * i + 1] = static_cast<std::uint8_t>(regs[i]);
    }
    // Characters are counted from 1: Serial is 1..6, Date is 33..49.
    std::uint8_t serial[TShortString<8>::kBytes] = { 6 };
    std::copy(text, text + 6, serial + 1);
    inf.Serial.decode(serial);
    std::uint8_t date[TShortString<18>::kBytes] = { 17 };
    std::copy(text + 32, text + 49, date + 1);
    inf.Date.decode(date);
}

} // namespace velomark::device

// These texts are passed to report(): a failed information read, failed value reads and a
// connection lost in the information mode.
const QString TmyThread::kInfoConnectionError
    = QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора");
const QString TmyThread::kValuesConnectionError
    = QStringLiteral("Ошибка соединения при запросе информации о текущих данных");
const QString TmyThread::kThreadClosed = QStringLiteral("Закрытие потока");

// ---- the source's thread and what it owns ----

namespace {
// the source's deadlines
constexpr int kReadTimer = 1; // the next read
// Armed by connectionLost, reconnect() and the posted start tasks; when due, it runs reconnect().
constexpr int kReconnectTimer = 2; // the next connect after a lost connection
} // namespace

// The state the source's thread works with. Callers change it by posting tasks; other threads
// touch it directly only in the constructor and the destructor.
struct TMbusThreadClass::Loop {
    // Owned by the thread.
    std::unique_ptr<ModbusRegisterClient> client;
    bool connected = false;
    bool active = false; // polling (not suspended)
    bool terminated = false;
    // 0 reads the information registers; any other value reads the value registers.
    int regim = 0;
    int period = 1000;
    std::uint16_t attempts = 0; // consecutive failed reads
    // When the armed reconnect is due; the start tasks use it to keep an earlier reconnect.
    Clock::time_point reconnectAt;
    // Delay before the next reconnect attempt: reset to kRestartMs after a loss or a success, and
    // doubled after each failed attempt up to kRestartMaxMs.
    int backoffMs = TMbusThreadClass::kRestartMs;
    QString reported; // the error last reported, until a read succeeds
    std::atomic<bool> stopping { false }; // being destroyed: what its interrupt breaks is not reported
    std::array<std::uint16_t, 201> buf {};

    SourceLoop loop; // the thread; stopped first by the destructor
};

// Builds the client with the factory (the TCP client when none is given), starts the thread and
// makes the first connection on that thread, waiting here for the result. On failure, the client
// is interrupted, the thread is stopped and TMbusConnectError is thrown with the reason.
TMbusThreadClass::TMbusThreadClass(const QString& fuHost, std::uint16_t fuPort, ModbusClientFactory factory)
    : FHost(fuHost)
    , FPort(fuPort)
    , factory_(factory ? std::move(factory) : ModbusClientFactory(make_modbus_tcp_client))
    , loop_(std::make_unique<Loop>())
{
    loop_->client = factory_(FHost, FPort);
    loop_->loop.start();
    // The first connection is made by the source's thread, within its own time-outs.
    auto result = std::make_shared<std::promise<QString>>();
    std::future<QString> connected = result->get_future();
    post([this, result] {
        QString error;
        loop_->connected = loop_->client->connect(error);
        result->set_value(loop_->connected ? QString() : (error.isEmpty() ? QStringLiteral("no connection") : error));
    });
    // A connect still running after 20 s is interrupted, then given another 20 s to end.
    if (connected.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        loop_->client->interrupt(); // ends the connect at once
        connected.wait_for(std::chrono::seconds(20));
    }
    // If the result is still not ready after the second wait, the thread never answered, so the
    // error is made here.
    QString error = connected.wait_for(std::chrono::seconds(0)) == std::future_status::ready
        ? connected.get()
        : QStringLiteral("cannot connect to %1:%2: no answer").arg(FHost).arg(FPort);
    if (!error.isEmpty()) {
        loop_->client->interrupt();
        loop_->loop.stop();
        throw TMbusConnectError(error.toStdString());
    }
}

// stopping is set first, so the failures the interrupt causes are not reported. The interrupt
// comes before the stop, so a read waiting for its reply does not hold the thread.
TMbusThreadClass::~TMbusThreadClass()
{
    loop_->stopping = true;
    loop_->client->interrupt(); // a read waiting up to 30 s for its reply ends now
    loop_->loop.stop();
    loop_->client->disconnect();
    loop_->connected = false;
}

void TMbusThreadClass::post(std::function<void()> task)
{
    loop_->loop.post(std::move(task));
}

// A read turn: paced from the start of this read, whatever it gives; a missed turn is
// not made up for.
void TMbusThreadClass::readTurn()
{
    Loop& l = *loop_;
    if (!l.active || l.terminated || !l.connected)
        return;
    // The next turn is armed before the read, so turns are paced from the start of each read. With
    // period 1000 and a 300 ms read, the next turn starts 700 ms after this one ends.
    // connectionLost disarms the timer again.
    l.loop.arm(kReadTimer, std::chrono::milliseconds(l.period), [this] { readTurn(); });
    if (l.regim == 0)
        readInformation();
    else
        readValues();
}

void TMbusThreadClass::readNow()
{
    // The read runs from the thread's timer, not inside the posted task that asks for it.
    loop_->loop.arm(kReadTimer, std::chrono::milliseconds(0), [this] { readTurn(); });
}

void TMbusThreadClass::scheduleReconnect(Clock::time_point at)
{
    Loop& l = *loop_;
    l.reconnectAt = at;
    l.loop.arm(kReconnectTimer, std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()),
        [this] { reconnect(); });
}

void TMbusThreadClass::readInformation()
{
    Loop& l = *loop_;
    QString error;
    // Information reads wait at most 5 s for a reply and 300 ms between its pieces.
    l.client->setTimeouts(5000, 300);
    auto r = l.client->readHoldingRegisters(kInfoCountsRegister, kInfoCountsCount, l.buf.data(), error);
    TDeviceInf inf;
    if (r == ModbusRegisterClient::Read::Ok) {
        modbus_counts_to_device_inf(l.buf.data(), inf);
        // The text is read only after the counts succeed. When the first read fails, the text read
        // is skipped and r keeps the first read's result.
        r = l.client->readHoldingRegisters(kInfoTextRegister, kInfoTextCount, l.buf.data(), error);
    }
    if (r == ModbusRegisterClient::Read::ConnectionLost)
        return connectionLost(0, error);
    if (r == ModbusRegisterClient::Read::Failed)
        return failed(0);
    modbus_text_to_device_inf(l.buf.data(), inf);
    l.attempts = 0;
    l.reported.clear();
    l.active = false; // waits for StartThread or GetDeviceInf (posted ones come next)
    {
        std::lock_guard lock(myCrSection);
        // Published under the lock before the event fires, so a handler that calls gDeviceInf sees
        // the new information.
        FDeviceInf = inf;
    }
    if (onReadDeviceInfo)
        onReadDeviceInfo(this);
}

void TMbusThreadClass::readValues()
{
    Loop& l = *loop_;
    QString error;
    // Value reads may wait 30 s for a reply and 5 s between its pieces.
    l.client->setTimeouts(30000, 5000);
    const auto r = l.client->readHoldingRegisters(kValuesRegister, kValuesCount, l.buf.data(), error);
    if (r == ModbusRegisterClient::Read::ConnectionLost)
        return connectionLost(1, error);
    if (r == ModbusRegisterClient::Read::Failed)
        return failed(1);
    std::array<float, kChannelCount> v {};
    registers_to_values(l.buf.data(), kValuesCount, v.data());
    l.attempts = 0;
    l.reported.clear();
    {
        std::lock_guard lock(myCrSection);
        // Stored before onGetNewValue fires, so a handler that calls values() gets this read.
        FValues.gChanValue = v;
    }
    if (onGetNewValue)
        onGetNewValue(this);
    if (FRecorder.onValues) {
        velomark::device::DeviceValues d;
        d.deviceID = FDeviceID.load();
        d.kind = R_MODBUS_TCP;
        std::copy(v.begin(), v.end(), d.values.gChanValue.begin()); // widened without change
        FRecorder.onValues(d, d.values.gChanValue[1]);
    }
}

// Information reads report every failure, value reads from the sixth in a row on; an
// error already reported is not reported again until a read has succeeded.
void TMbusThreadClass::failed(int regim)
{
    Loop& l = *loop_;
    // attempts stops at 0xFFFF instead of wrapping to 0, which would restart the count of failures
    // in a row.
    if (l.attempts < 0xFFFF)
        ++l.attempts;
    if (regim == 0)
        report(TmyThread::kInfoConnectionError);
    else if (l.attempts > 5)
        report(TmyThread::kValuesConnectionError);
}

// The connection is gone: in the values mode it is made again (first after 500 ms);
// the information mode reports it and waits to be started again.
void TMbusThreadClass::connectionLost(int regim, const QString& /*why*/)
{
    // The read timer is disarmed and a reconnect is armed kRestartMs ahead in both modes. In the
    // information mode, active is cleared, so that reconnect returns at once until StartThread or
    // GetDeviceInf sets active again.
    Loop& l = *loop_;
    l.client->disconnect();
    l.connected = false;
    l.backoffMs = kRestartMs;
    l.loop.disarm(kReadTimer);
    scheduleReconnect(Clock::now() + std::chrono::milliseconds(kRestartMs));
    if (regim == 0) {
        l.active = false;
        report(TmyThread::kThreadClosed);
    }
}

void TMbusThreadClass::reconnect()
{
    Loop& l = *loop_;
    if (!l.active || l.terminated || l.connected)
        return; // StartThread arms it again
    QString error;
    // On success, attempts and the back-off start over and a read is due at once. restarts_ counts
    // successful reconnects for restartCount().
    if (l.client->connect(error)) {
        l.connected = true;
        l.backoffMs = kRestartMs;
        l.attempts = 0;
        readNow();
        std::lock_guard lock(myCrSection);
        ++restarts_;
        return;
    }
    l.client->disconnect();
    // For example, with kRestartMs at 500, attempts follow the loss after 500, then 1000, then
    // 2000 ms, and so on, capped at kRestartMaxMs.
    l.backoffMs = std::min(l.backoffMs * 2, kRestartMaxMs);
    scheduleReconnect(Clock::now() + std::chrono::milliseconds(l.backoffMs));
}

void TMbusThreadClass::report(const QString& text)
{
    Loop& l = *loop_;
    // The same text is not raised twice in a row; a successful read clears reported, so the next
    // failure is raised again. Nothing is raised while the source is being destroyed.
    if (text == l.reported || l.stopping)
        return;
    l.reported = text;
    {
        std::lock_guard lock(myCrSection);
        // Stored under the lock before onErrorConnection fires, so a handler that calls
        // gExceptionMsg sees this text.
        FExceptionMsg = text;
    }
    if (onErrorConnection)
        onErrorConnection(this);
}

// ---- what callers post ----

void TMbusThreadClass::StartThread(int Regim, int Period)
{
    {
        // FPeriod is set at once, so gPeriod returns the new value before the thread runs the
        // task.
        std::lock_guard lock(myCrSection);
        FPeriod = Period;
    }
    post([this, Regim, Period] {
        Loop& l = *loop_;
        if (l.terminated)
            return;
        // A read is made at once when polling resumes or switches regime, or when no read is
        // armed. A running regime with a read already armed takes the new period from its next
        // turn.
        const bool resumed = !l.active || l.regim != Regim;
        l.regim = Regim;
        // A period below 1 ms is raised to 1.
        l.period = std::max(Period, 1);
        l.active = true;
        if (l.connected && (resumed || !l.loop.armed(kReadTimer)))
            readNow();
        if (!l.connected)
            scheduleReconnect(std::min(l.reconnectAt, Clock::now() + std::chrono::milliseconds(l.backoffMs)));
    });
}

void TMbusThreadClass::StopThread()
{
    post([this] {
        loop_->active = false;
        // Only the read timer is disarmed. A pending reconnect still fires but returns at once,
        // since active is false.
        loop_->loop.disarm(kReadTimer);
    });
}

void TMbusThreadClass::TerminateThread()
{
    post([this] {
        // terminated is never cleared, so later StartThread and GetDeviceInf tasks do nothing.
        loop_->terminated = true;
        loop_->active = false;
        loop_->loop.disarm(kReadTimer);
        loop_->loop.disarm(kReconnectTimer);
    });
}

void TMbusThreadClass::GetDeviceInf()
{
    // Works like StartThread with regime 0 and keeps the period. When disconnected, the reconnect
    // is armed at reconnectAt as it stands.
    post([this] {
        Loop& l = *loop_;
        if (l.terminated)
            return;
        const bool resumed = !l.active || l.regim != 0;
        l.regim = 0;
        l.active = true;
        if (l.connected && (resumed || !l.loop.armed(kReadTimer)))
            readNow();
        if (!l.connected)
            scheduleReconnect(l.reconnectAt);
    });
}

TDeviceInf TMbusThreadClass::gDeviceInf() const
{
    // The getters return copies taken under myCrSection; gSerial and gDate each take their own
    // copy through gDeviceInf.
    std::lock_guard lock(myCrSection);
    return FDeviceInf;
}

QString TMbusThreadClass::gSerial() const
{
    return gDeviceInf().Serial.text();
}

QString TMbusThreadClass::gDate() const
{
    return gDeviceInf().Date.text();
}

TModbusValues TMbusThreadClass::values() const
{
    std::lock_guard lock(myCrSection);
    return FValues;
}

QString TMbusThreadClass::gExceptionMsg() const
{
    std::lock_guard lock(myCrSection);
    return FExceptionMsg;
}

int TMbusThreadClass::gPeriod() const
{
    std::lock_guard lock(myCrSection);
    return FPeriod;
}

int TMbusThreadClass::restartCount() const
{
    std::lock_guard lock(myCrSection);
    return restarts_;
}
