#include "device/modbus_tcp_source.h"

#include "device/ms_timer.h"

#include <modbus.h>

#include <cerrno>
#include <mutex>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace velomark::device;

namespace velomark::device {

namespace {

class LibmodbusClient final : public ModbusRegisterClient {
public:
    LibmodbusClient(const QString& host, std::uint16_t port)
        : host_(host)
        , port_(port)
    {
        ctx_ = modbus_new_tcp_pi(host.toUtf8().constData(), QByteArray::number(port).constData());
        if (ctx_)
            modbus_set_slave(ctx_, 255);
    }
    ~LibmodbusClient() override
    {
        if (ctx_) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
    }

    bool connect(QString& error) override
    {
        std::lock_guard lock(socketLock_);
        if (!open(error))
            return false;
        setTimeouts(15000, 300);
        return true;
    }

    void interrupt() override
    {
        std::lock_guard lock(socketLock_);
        interrupted_ = true;
        const int s = ctx_ ? modbus_get_socket(ctx_) : -1;
        if (s >= 0)
            ::shutdown(s, SHUT_RDWR);
    }

    void disconnect() override
    {
        std::lock_guard lock(socketLock_);
        if (ctx_)
            modbus_close(ctx_);
    }

    void setTimeouts(int replyWaitMs, int readSliceMs) override
    {
        replyWaitMs_ = replyWaitMs;
        readSliceMs_ = readSliceMs;
        applyTimeouts(replyWaitMs, readSliceMs);
    }

    Read readHoldingRegisters(int first, int count, std::uint16_t* out, QString& error) override
    {
        // After a read that gave up or got something other than its reply, that reply may
        // still be on its way and would answer this request in its place (libmodbus then
        // refuses every reply as one transaction behind). A new connection leaves it behind.
        if (outOfStep_ && !reopen(error))
            return Read::ConnectionLost;
        const int rc = modbus_read_registers(ctx_, first, count, out);
        if (rc == count)
            return Read::Ok;
        const int e = rc < 0 ? errno : EMBBADDATA;
        error = QString::fromLocal8Bit(modbus_strerror(e));
        if (e == ETIMEDOUT || e == EAGAIN || e == EMBBADDATA || e == EMBMDATA || e == EMBBADEXC) {
            outOfStep_ = true;
            return Read::Failed;
        }
        // The recorder refused the read: a whole exchange, the connection stays in step.
        if (e >= MODBUS_ENOBASE)
            return Read::Failed;
        return Read::ConnectionLost; // anything the socket says otherwise
    }

private:
    // Under socketLock_.
    bool open(QString& error)
    {
        if (!ctx_) {
            error = QStringLiteral("cannot connect to %1:%2: bad address").arg(host_).arg(port_);
            return false;
        }
        applyTimeouts(1000, 300); // the connect time-out
        if (modbus_connect(ctx_) != 0) {
            error = QStringLiteral("cannot connect to %1:%2: %3")
                        .arg(host_)
                        .arg(port_)
                        .arg(QString::fromLocal8Bit(modbus_strerror(errno)));
            return false;
        }
        // Nagle's algorithm stays on, as the recorders have always been polled.
        const int s = modbus_get_socket(ctx_);
        const int off = 0;
        if (s >= 0)
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
        return true;
    }

    // A new connection with the waits set before; false when it cannot be made or the
    // client is being stopped.
    bool reopen(QString& error)
    {
        std::lock_guard lock(socketLock_);
        if (interrupted_) {
            error = QStringLiteral("interrupted");
            return false;
        }
        modbus_close(ctx_);
        outOfStep_ = false;
        if (!open(error))
            return false;
        applyTimeouts(replyWaitMs_, readSliceMs_);
        return true;
    }

    void applyTimeouts(int replyWaitMs, int readSliceMs)
    {
        if (!ctx_)
            return;
        modbus_set_response_timeout(ctx_, static_cast<std::uint32_t>(replyWaitMs / 1000),
            static_cast<std::uint32_t>((replyWaitMs % 1000) * 1000));
        modbus_set_byte_timeout(ctx_, static_cast<std::uint32_t>(readSliceMs / 1000),
            static_cast<std::uint32_t>((readSliceMs % 1000) * 1000));
    }

    QString host_;
    std::uint16_t port_;
    modbus_t* ctx_ = nullptr;
    int replyWaitMs_ = 15000;
    int readSliceMs_ = 300;
    bool outOfStep_ = false; // a reply may be owed on this connection
    std::mutex socketLock_; // the socket between the polling thread and interrupt()
    bool interrupted_ = false;
};

} // namespace

std::unique_ptr<ModbusRegisterClient> make_modbus_tcp_client(const QString& host, std::uint16_t port)
{
    return std::make_unique<LibmodbusClient>(host, port);
}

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

// ---- the polling thread ----

const QString TmyThread::kInfoConnectionError
    = QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора");
const QString TmyThread::kValuesConnectionError
    = QStringLiteral("Ошибка соединения при запросе информации о текущих данных");
const QString TmyThread::kThreadClosed = QStringLiteral("Закрытие потока");

TmyThread::TmyThread(std::unique_ptr<ModbusRegisterClient> client)
    : IdC(std::move(client))
{
    QString error;
    if (!IdC->connect(error))
        throw TMbusConnectError(error.toStdString());
    thread_ = std::thread([this] { Execute(); });
}

TmyThread::~TmyThread()
{
    Terminate();
    IdC->interrupt(); // a read waiting up to 30 s for its reply ends now
    if (thread_.joinable())
        thread_.join();
    IdC->disconnect();
}

void TmyThread::Resume()
{
    std::lock_guard lock(mutex_);
    resumePending_ = true;
    suspended_ = false;
    cv_.notify_all();
}

void TmyThread::Suspend()
{
    std::lock_guard lock(mutex_);
    suspended_ = true;
    resumePending_ = false;
    cv_.notify_all();
}

void TmyThread::Terminate()
{
    std::lock_guard lock(mutex_);
    terminated_ = true;
    cv_.notify_all();
}

void TmyThread::setRegimOfExecute(int regim)
{
    std::lock_guard lock(mutex_);
    FRegimOfExecute = regim;
}

void TmyThread::setPeriod(int periodMs)
{
    std::lock_guard lock(mutex_);
    FPeriod = periodMs;
}

bool TmyThread::waitWhileSuspended()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return terminated_ || !suspended_; });
    resumePending_ = false;
    return !terminated_;
}

void TmyThread::pause(int ms)
{
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return terminated_ || suspended_; });
}

void TmyThread::fire(const Event& e)
{
    if (e)
        e(this);
}

void TmyThread::Execute()
{
    using velomark::device::ModbusRegisterClient;
    bool failed = false;
    int regim = 0;
    try {
        while (waitWhileSuspended()) {
            int period = 1000;
            {
                std::lock_guard lock(mutex_);
                regim = FRegimOfExecute;
                period = FPeriod;
            }
            if (failed) {
                if (regim == 0 && FthAttemptCount > 0) {
                    FthExceptionMsg = kInfoConnectionError;
                    fire(onErrorConnection);
                }
                if (FthAttemptCount > 5) {
                    FthExceptionMsg = regim == 0 ? kInfoConnectionError : kValuesConnectionError;
                    fire(onErrorConnection);
                }
            }
            QString error;
            if (regim == 0) {
                IdC->setTimeouts(5000, 300);
                auto r = IdC->readHoldingRegisters(
                    velomark::device::kInfoCountsRegister, velomark::device::kInfoCountsCount, FthBuffW.data(), error);
                if (r == ModbusRegisterClient::Read::Ok)
                    velomark::device::modbus_counts_to_device_inf(FthBuffW.data(), FDevInf);
                if (r == ModbusRegisterClient::Read::Ok)
                    r = IdC->readHoldingRegisters(
                        velomark::device::kInfoTextRegister, velomark::device::kInfoTextCount, FthBuffW.data(), error);
                if (r == ModbusRegisterClient::Read::ConnectionLost)
                    throw std::runtime_error(error.toStdString());
                if (r == ModbusRegisterClient::Read::Failed) {
                    ++FthAttemptCount;
                    failed = true;
                    continue;
                }
                velomark::device::modbus_text_to_device_inf(FthBuffW.data(), FDevInf);
                FthAttemptCount = 0;
                failed = false;
                fire(onReadDeviceInfo);
                // Wait for StartThread or GetDeviceInf, unless one came already.
                std::lock_guard lock(mutex_);
                if (!resumePending_)
                    suspended_ = true;
                continue;
            }
            IdC->setTimeouts(30000, 5000);
            const std::uint64_t started = velomark::device::tick_ms();
            const auto r = IdC->readHoldingRegisters(
                velomark::device::kValuesRegister, velomark::device::kValuesCount, FthBuffW.data(), error);
            if (r == ModbusRegisterClient::Read::ConnectionLost)
                throw std::runtime_error(error.toStdString());
            if (r == ModbusRegisterClient::Read::Failed) {
                ++FthAttemptCount;
                failed = true;
                continue;
            }
            velomark::device::registers_to_values(FthBuffW.data(), velomark::device::kValuesCount, gthChanValue.data());
            FthAttemptCount = 0;
            failed = false;
            fire(onGetNewValue);
            const auto took = static_cast<std::int64_t>(velomark::device::tick_ms() - started);
            if (period - took > 0)
                pause(static_cast<int>(period - took));
        }
    } catch (const std::exception&) {
        FthExceptionMsg = kThreadClosed;
        bool ending = false;
        {
            std::lock_guard lock(mutex_);
            ending = terminated_;
        }
        if (!ending) // a source being destroyed reports nothing more
            fire(regim == 0 ? onErrorConnection : onErrorReading);
    }
}

// ---- the source ----

TMbusThreadClass::TMbusThreadClass(const QString& fuHost, std::uint16_t fuPort, ModbusClientFactory factory)
    : FHost(fuHost)
    , FPort(fuPort)
    , factory_(factory ? std::move(factory) : ModbusClientFactory(make_modbus_tcp_client))
{
    TmyT = makeThread(); // throws when the connection fails
    restarter_ = std::thread([this] { restartLoop(); });
}

TMbusThreadClass::~TMbusThreadClass()
{
    {
        std::lock_guard lock(restartLock_);
        destroying_ = true;
        restartCv_.notify_all();
    }
    restarter_.join();
    std::unique_ptr<TmyThread> t;
    {
        std::lock_guard lock(threadLock_);
        t = std::move(TmyT);
    }
    t.reset(); // terminates, resumes and waits for the thread
}

std::unique_ptr<TmyThread> TMbusThreadClass::makeThread()
{
    auto t = std::make_unique<TmyThread>(factory_(FHost, FPort));
    bind(t.get());
    return t;
}

void TMbusThreadClass::bind(TmyThread* t)
{
    t->onGetNewValue = [this](TmyThread* th) {
        {
            std::lock_guard lock(myCrSection);
            FValues.gChanValue = th->gthChanValue;
            FValues.gDigitalIn = th->gthDigitalIn;
            FValues.gRelay = th->gRelay;
        }
        if (onGetNewValue)
            onGetNewValue(this);
    };
    t->onReadDeviceInfo = [this](TmyThread* th) {
        {
            std::lock_guard lock(myCrSection);
            FDeviceInf = th->FDevInf;
        }
        if (onReadDeviceInfo)
            onReadDeviceInfo(this);
    };
    t->onErrorConnection = [this](TmyThread* th) {
        {
            std::lock_guard lock(myCrSection);
            FExceptionMsg = th->FthExceptionMsg;
        }
        if (onErrorConnection)
            onErrorConnection(this);
    };
    t->onErrorReading = [this](TmyThread*) {
        std::lock_guard lock(restartLock_);
        restartWanted_ = true;
        restartCv_.notify_all();
    };
}

void TMbusThreadClass::restartLoop()
{
    std::unique_lock lock(restartLock_);
    for (;;) {
        restartCv_.wait(lock, [&] { return destroying_ || restartWanted_; });
        if (destroying_)
            return;
        // Every 500 ms until a new polling thread has connected.
        if (restartCv_.wait_for(lock, std::chrono::milliseconds(kRestartMs), [&] { return destroying_; }))
            return;
        lock.unlock();
        std::unique_ptr<TmyThread> old;
        {
            std::lock_guard tl(threadLock_);
            old = std::move(TmyT);
        }
        old.reset();
        std::unique_ptr<TmyThread> fresh;
        try {
            fresh = makeThread();
        } catch (const std::exception&) { }
        lock.lock();
        if (!fresh)
            continue; // restartWanted_ stays set: try again
        restartWanted_ = false;
        ++restarts_;
        lock.unlock();
        int period = 1000;
        {
            std::lock_guard l(myCrSection);
            period = FPeriod;
        }
        {
            std::lock_guard tl(threadLock_);
            TmyT = std::move(fresh);
        }
        StartThread(1, period);
        lock.lock();
    }
}

void TMbusThreadClass::StartThread(int Regim, int Period)
{
    {
        std::lock_guard lock(myCrSection);
        FPeriod = Period;
    }
    std::lock_guard tl(threadLock_);
    if (!TmyT)
        return;
    TmyT->setRegimOfExecute(Regim);
    TmyT->setPeriod(Period);
    TmyT->Resume();
}

void TMbusThreadClass::StopThread()
{
    std::lock_guard tl(threadLock_);
    if (TmyT)
        TmyT->Suspend();
}

void TMbusThreadClass::TerminateThread()
{
    std::lock_guard tl(threadLock_);
    if (TmyT)
        TmyT->Terminate();
}

void TMbusThreadClass::GetDeviceInf()
{
    std::lock_guard tl(threadLock_);
    if (!TmyT)
        return;
    TmyT->setRegimOfExecute(0);
    TmyT->Resume();
}

TDeviceInf TMbusThreadClass::gDeviceInf() const
{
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
    std::lock_guard lock(restartLock_);
    return restarts_;
}
