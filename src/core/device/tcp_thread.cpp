/*
 * Runs one TCP recorder source on its own event loop. Callers on any thread queue request codes
 * into a bounded state queue under FPostMutex and wake the loop. The loop's step takes one code at
 * a time, runs a request/reply exchange through serviceExchange and hands the reply to the service
 * session. The session's events come back through raise and raiseRecorder, which copy the handler
 * under FEventMutex and count the calls in flight, so rebindEvents can wait for them before
 * swapping handlers. Values, settings and device info that other threads read are copies refreshed
 * by takeCopies under FCopyMutex. Failed exchanges count errors in a row and reconnect after a
 * growing back-off; a transfer is abandoned when the recorder cannot be reached again.
 */
#include "device/tcp_thread.h"

#include "foundation/log.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

using namespace velomark::svc;
using velomark::device::ExchangeOutcome;
using velomark::device::TcpLink;

namespace {

const QString kUnit = QStringLiteral("TCPThread");
constexpr std::size_t kStaleBytesLimit = 65536; // dropped at most before one request
constexpr int kRestartDelayMs = 100; // the first reconnect after a failure
constexpr int kLongestBackoffMs = 5000; // reconnects while connects fail, at the slowest

// the source's deadlines
constexpr int kPeriodTimer = 1;
// Timer ids on the loop. The session arms the request timer through its startRequestTimer hook.
constexpr int kRequestTimer = 2;
// The reconnect timer is armed at most once at a time (see scheduleReconnect).
constexpr int kReconnectTimer = 3;

using Clock = std::chrono::steady_clock;

// Milliseconds to `until`, 0 once passed, capped to fit an int.
int msLeft(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// True once scan_frames reports a frame whose offset, length and a further 11 bytes all lie within
// the stream. For example, a frame at offset 0 with length 20 needs 31 bytes. The callback returns
// false to stop the scan at the first such frame.
bool holdsFrame(const QByteArray& stream)
{
    bool any = false;
    const auto size = static_cast<std::size_t>(stream.size());
    scan_frames(stream, [&](const FrameRef& f) {
        any = f.offset + static_cast<std::size_t>(f.length) + 11 <= size;
        return !any;
    });
    return any;
}

// Package requests only count while a transfer is loading: queueState and takeRequest drop them
// otherwise.
bool isPackageRequest(std::uint8_t code)
{
    return code == REQ_ARCH_PACKAGES || code == REQ_JOUR_PACKAGES;
}

} // namespace

namespace velomark::device {

ExchangeOutcome serviceExchange(
    TcpLink& link, std::uint8_t code, const QByteArray& frame, int readTimeoutMs, int limitMs, QByteArray& stream)
{
    // One deadline for the whole exchange. Every read's time-out is cut to what is left of
    // limitMs, so a peer that trickles bytes cannot stretch it.
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    // One read, never past the end of the exchange; `overdue` tells that its time-out
    // was the exchange's end.
    bool overdue = false;
    const auto read = [&](int timeoutMs, std::size_t most) {
        const int left = msLeft(end);
        // For example, with 200 ms left and a 500 ms read time-out, overdue is set: a Timeout from
        // that read is the exchange's end, not the read's.
        overdue = left < timeoutMs || left == 0;
        return link.readSome(stream, std::min(timeoutMs, left), most);
    };

    // Bytes that came after an earlier exchange ended (a reply later than the read
    // time-out, or more than a reply may hold) are no answer to this request.
    link.discardPending(kStaleBytesLimit);
    // Cleared after the stale bytes are dropped, so the stream holds only this reply.
    stream.clear();
    // The write gets the shorter of the two limits. A failed write is then told apart by a
    // zero-wait read: Woken means the stop flag ended it (Stopped); anything else is Broken.
    if (!link.writeAll(frame, std::min(readTimeoutMs, limitMs)))
        return link.readSome(stream, 0, 0) == TcpLink::Read::Woken ? ExchangeOutcome::Stopped : ExchangeOutcome::Broken;

    // For framed codes the reader says how many more bytes it needs from what has arrived. Each
    // read asks for exactly that, until it wants none.
    if (framed_exchange(code)) {
        FramedReplyReader reader(code);
        for (std::size_t want = reader.wanted(stream); want > 0; want = reader.wanted(stream)) {
            switch (read(readTimeoutMs, want)) {
            case TcpLink::Read::Data:
                break;
            case TcpLink::Read::Woken:
                return ExchangeOutcome::Stopped;
            default:
                return ExchangeOutcome::Broken; // a time-out inside a fixed-size read, or a broken connection
            }
        }
        return ExchangeOutcome::Reply;
    }
    // Other codes read up to the code's limit; the first read waits the full read time-out.
    const auto limit = static_cast<qsizetype>(exchange_read_limit(code));
    switch (read(readTimeoutMs, static_cast<std::size_t>(limit))) {
    case TcpLink::Read::Closed:
        return ExchangeOutcome::Broken;
    case TcpLink::Read::Woken:
        return ExchangeOutcome::Stopped;
    case TcpLink::Read::Timeout:
        return ExchangeOutcome::NoReply; // nothing came at all
    case TcpLink::Read::Data:
        break;
    }
    // The loop ends on reaching the limit. Once a whole frame is present, reads only take what is
    // already there, so the first empty read ends it as a Reply. Without one, a Timeout still
    // counts as a Reply unless the exchange's end was reached.
    while (stream.size() < limit) {
        // Whatever is there already; a reply still arriving in pieces is waited for.
        const bool whole = holdsFrame(stream);
        switch (read(whole ? 0 : readTimeoutMs, static_cast<std::size_t>(limit - stream.size()))) {
        case TcpLink::Read::Data:
            break;
        case TcpLink::Read::Woken:
            return ExchangeOutcome::Stopped;
        case TcpLink::Read::Closed:
            // A peer closing after a whole frame has sent its reply.
            return whole ? ExchangeOutcome::Reply : ExchangeOutcome::Broken;
        case TcpLink::Read::Timeout:
            // a peer that trickles bytes that never make a frame holds no exchange for ever
            return whole || !overdue ? ExchangeOutcome::Reply : ExchangeOutcome::Broken;
        }
    }
    return ExchangeOutcome::Reply;
}

ErrorSteps stepsAfterError(int errorsInARow, bool broken)
{
    ErrorSteps steps;
    // Up to kErrorsBeforeReconnect errors in a row re-ask the packages. The next error resets the
    // count and forces a reconnect; a broken connection forces a reconnect at any count.
    steps.askPackagesAgain = errorsInARow <= kErrorsBeforeReconnect;
    steps.resetCount = errorsInARow > kErrorsBeforeReconnect;
    steps.reconnect = broken || steps.resetCount;
    return steps;
}

} // namespace velomark::device

// ---- construction and the calls of any thread ----

TTCPThread::TTCPThread(const QString& host, quint16 port, int connTimeoutMs, int readTimeoutMs)
    : FHost(host)
    , FPort(port)
    , FConn_timeout(std::max(connTimeoutMs, 1))
    , FRead_timeout(std::max(readTimeoutMs, 1))
    , FExchangeLimit(std::max(3 * std::max(readTimeoutMs, 1), 1000))
    , FStateQueue(Fbuf_state_queue, Q_STATE_QUERY, static_cast<std::int16_t>(sizeof Fbuf_state_queue))
    , FSession(kUnit)
{
    // The link's waits end when the loop is woken, and report a stop once the loop's stop flag is
    // set.
    FLink.setWake(FLoop.wakeFd(), FLoop.stopFlag());
    // The session runs on the source's thread: its hooks touch that thread's state. Its
    // events are raised as they come (no lock is held while a reply is handled), after
    // the copies callers read have caught up with it.
    FSession.queueRequest = [this](std::uint8_t code) { queueState(code); };
    // a tick of the request timer is a deadline of the source's thread
    FSession.startRequestTimer = [this](int ms, TRequest_cmd) {
        FLoop.arm(kRequestTimer, std::chrono::milliseconds(ms), [this] { FSession.requestTimerFired(); });
    };
    FSession.onReadDeviceInfo = [this] {
        // Copies are refreshed before the event, so a handler calling gDeviceInf or gValues sees
        // the new state. The range, ranges, error and file events below do the same.
        takeCopies();
        raise(&TTCPThread::onReadDeviceInfo);
    };
    using velomark::device::RecorderEvents;
    FSession.events.onReciveRange = [this](std::int16_t id, const TTime_Interval& r) {
        takeCopies();
        raiseRecorder([](const RecorderEvents& e) { return e.transfer.onReciveRange; }, id, r);
    };
    FSession.events.onReciveRanges = [this](std::int16_t id, const TArch_time_ranges& r) {
        takeCopies();
        raiseRecorder([](const RecorderEvents& e) { return e.transfer.onReciveRanges; }, id, r);
    };
    FSession.events.onReciveError = [this](std::int16_t id, TReciveErrorCod c) {
        takeCopies();
        raiseRecorder([](const RecorderEvents& e) { return e.transfer.onReciveError; }, id, c);
    };
    FSession.events.onReciveFile = [this](std::int16_t id) {
        takeCopies();
        raiseRecorder([](const RecorderEvents& e) { return e.transfer.onReciveFile; }, id);
    };
    // Progress and caption events are raised without refreshing the copies.
    FSession.events.onReciveProgress = [this](std::int16_t id, int p) {
        raiseRecorder([](const RecorderEvents& e) { return e.transfer.onReciveProgress; }, id, p);
    };
    FSession.events.onRecivePrCaption = [this](std::int16_t id, const QString& c) {
        raiseRecorder([](const RecorderEvents& e) { return e.transfer.onRecivePrCaption; }, id, c);
    };

    // step returns false when the link is down or nothing is queued, true after one exchange.
    FLoop.setStep([this] { return step(); });
    // The first connect runs on the loop's thread; the constructor blocks below until it sets
    // FStarted.
    FLoop.post([this] { firstConnect(); });
    FLoop.start();
    bool started = false;
    {
        // The wait allows the connect time-out plus 10 s; its predicate also covers a thread that
        // reported before the wait began.
        std::unique_lock lock(FStartMutex);
        // The thread's connect is bounded by the connect time-out; the rest is slack for
        // a loaded machine.
        started = FStartCv.wait_for(lock, std::chrono::milliseconds(FConn_timeout + 10000), [&] { return FStarted; });
    }
    // A thread that never reported is asked to stop; FConnectionTF is still false, so
    // onErrorConnection fires below.
    if (!started)
        FLoop.requestStop(); // never connected as far as anybody knows
    // Raised on the constructor's thread, when the connect failed, timed out or was stopped.
    if (!FConnectionTF && onErrorConnection)
        onErrorConnection(this);
}

TTCPThread::~TTCPThread()
{
    // Stops the loop first, then closes the socket and the session's temp file.
    FLoop.stop();
    FLink.disconnect();
    FSession.TmpFileClose();
}

void TTCPThread::TerminateThread()
{
    // Only requests the stop; the loop ends on its own.
    FLoop.requestStop();
}

void TTCPThread::post(std::function<void()> task)
{
    FLoop.post(std::move(task));
}

void TTCPThread::queueState(std::uint8_t code)
{
    {
        std::lock_guard lock(FPostMutex);
        // Drops every request while stopping or not connected, and package requests outside a
        // transfer.
        if (FLoop.stopping() || !FConnectionTF)
            return;
        const bool package = isPackageRequest(code);
        if (package && !FSession.loading())
            return;
        // A repeated poll or package request already waiting says nothing new.
        if (code == REQ_VALUES || package) {
            // The queue has no peek, so every unit is popped into scan and pushed back in the same
            // order. For example, a queue of [values, serial] with another values request is left
            // unchanged and nothing is added.
            std::uint8_t scan[sizeof Fbuf_state_queue];
            int n = 0;
            bool waiting = false;
            std::uint8_t unit = 0;
            while (FStateQueue.pop_data_state(&unit)) {
                waiting = waiting || unit == code;
                scan[n++] = unit;
            }
            for (int i = 0; i < n; ++i)
                FStateQueue.push_data(&scan[i]);
            if (waiting)
                return;
        }
        // A full queue logs and drops the code.
        if (!FStateQueue.push_data(&code)) {
            LogWarning(kUnit, QStringLiteral("SendState"),
                QStringLiteral("State queue is full, state = ") + QString::number(code));
            return;
        }
    }
    // The loop is woken outside the lock.
    FLoop.wake();
}

template <class Handler, class... Args> void TTCPThread::raise(Handler TTCPThread::*handler, Args... args)
{
    // The handler is copied under FEventMutex and called without it, so it may call back into this
    // object. FEventsRaised counts calls in flight for rebindEvents.
    Handler call;
    {
        std::lock_guard lock(FEventMutex);
        call = this->*handler;
        if (!call)
            return;
        ++FEventsRaised;
    }
    call(this, args...);
    {
        std::lock_guard lock(FEventMutex);
        --FEventsRaised;
    }
    // Lets a rebindEvents that is waiting for FEventsRaised to reach 0 go on.
    FEventCv.notify_all();
}

void TTCPThread::rebindEvents(const std::function<void()>& assign)
{
    // From another thread this waits until no handler runs, at most 60 s, then logs and assigns
    // anyway. On the loop thread it assigns at once, since the caller is itself a handler being
    // raised.
    std::unique_lock lock(FEventMutex);
    // A handler calling this on the source's thread is itself being raised.
    if (!FLoop.onLoopThread() && !FEventCv.wait_for(lock, std::chrono::seconds(60), [&] { return FEventsRaised == 0; }))
        LogError(kUnit, QStringLiteral("rebindEvents"), QStringLiteral("An event handler has run for a minute"));
    assign();
}

template <class Pick, class... Args> void TTCPThread::raiseRecorder(Pick pick, const Args&... args)
{
    // The handler's type follows from what `pick` returns for recorderEvents.
    decltype(pick(recorderEvents)) call;
    {
        std::lock_guard lock(FEventMutex);
        call = pick(recorderEvents);
        if (!call)
            return;
        ++FEventsRaised;
    }
    call(args...);
    {
        std::lock_guard lock(FEventMutex);
        --FEventsRaised;
    }
    FEventCv.notify_all();
}

void TTCPThread::bindEvents(velomark::device::RecorderEvents events)
{
    rebindEvents([&] { recorderEvents = std::move(events); });
}

void TTCPThread::setDeviceID(std::int16_t id)
{
    // FDeviceID is read with load() on the loop thread by raiseValues and abandonTransfer.
    FDeviceID = id;
    FSession.setDeviceID(id);
}

void TTCPThread::start(std::int32_t periodMs)
{
    // The settings request is queued before polling starts.
    SendState(REQ_SETTINGS);
    StartReading(periodMs);
}

void TTCPThread::SendState(std::uint8_t code)
{
    queueState(code);
}

void TTCPThread::StartReading(std::int32_t periodMs)
{
    // FPeriod is kept on the caller's thread; the timer itself is armed on the loop thread through
    // post.
    FPeriod = periodMs;
    // a tick missed while an exchange went on is dropped, not caught up
    post([this, periodMs] {
        // A period under 1 ms counts as 1. Each tick queues REQ_VALUES, which queueState drops
        // while one already waits.
        FLoop.armPeriodic(
            kPeriodTimer, std::chrono::milliseconds(std::max(periodMs, 1)), [this] { queueState(REQ_VALUES); });
    });
}

void TTCPThread::StopReading()
{
    post([this] { FLoop.disarm(kPeriodTimer); });
}

void TTCPThread::SendRequestOfRange(TRequest_cmd cmd)
{
    {
        std::lock_guard lock(FPostMutex);
        // Every waiting request is dropped, polls included, so the range request is the next one
        // sent.
        FStateQueue.clear_queue();
    }
    // rangeRequest gives 0 for a command without a range code; nothing is queued then.
    if (const std::uint8_t code = TServiceSession::rangeRequest(cmd))
        queueState(code);
}

void TTCPThread::SetWorkExpParams(const Tparams_for_arch_data_export* params)
{
    // Only the pointer is posted, so the parameters must stay alive while the session uses them.
    post([this, params] { FSession.SetWorkExpParams(params); });
}

void TTCPThread::setInflateBound(qint64 bytes)
{
    post([this, bytes] { FSession.setInflateBound(bytes); });
}

void TTCPThread::SendRequestOfData(TRequest_cmd cmd)
{
    post([this, cmd] {
        // Runs on the loop: when the temp file cannot be opened, no data request is queued.
        if (!FSession.TmpFileOpen()) {
            LogWarning(kUnit, QStringLiteral("SendRequestOfData"), QStringLiteral("Temp file not open"));
            return;
        }
        FSession.setJournalTransfer(cmd == cmd_JOURNAL_DATA_START);
        if (const std::uint8_t code = TServiceSession::dataRequest(cmd))
            queueState(code);
    });
}

void TTCPThread::SendRequestOfData(TRequest_cmd cmd, const Tparams_for_arch_data_export* params, qint64 inflateBound)
{
    // The parameters and the bound are posted before the data request.
    SetWorkExpParams(params);
    setInflateBound(inflateBound);
    SendRequestOfData(cmd);
}

void TTCPThread::SendCancelState(TRequest_cmd cmd)
{
    // A command without a cancel code does nothing.
    const std::uint8_t code = TServiceSession::cancelRequest(cmd);
    if (code == 0)
        return;
    // Loading stops before the cancel code is queued, so waiting package requests are dropped by
    // takeRequest.
    FSession.CancelLoading();
    LogInfo(kUnit, QStringLiteral("SendCancelState"), QStringLiteral("state = ") + QString::number(code));
    queueState(code);
}

void TTCPThread::SendTestRequestForArchPkg(std::int32_t pkg)
{
    // queueState drops the request unless a transfer is loading.
    FSession.setPkNum(pkg);
    LogInfo(kUnit, QStringLiteral("SendTestRequestForArchPkg"),
        QStringLiteral("Send request for pkg = ") + QString::number(pkg));
    queueState(REQ_ARCH_PACKAGES);
}

QString TTCPThread::gthExceptionMsg() const
{
    // Each getter returns the copy taken by takeCopies, under FCopyMutex.
    std::lock_guard lock(FCopyMutex);
    return FthExceptionMsg;
}

QString TTCPThread::gSerial() const
{
    std::lock_guard lock(FCopyMutex);
    return FSerialCopy;
}

TDeviceInf TTCPThread::gDeviceInf() const
{
    std::lock_guard lock(FCopyMutex);
    return FDeviceInfCopy;
}

velomark::device::TServiceValues TTCPThread::gValues() const
{
    std::lock_guard lock(FCopyMutex);
    return FValuesCopy;
}

TChannelSettingsArray TTCPThread::gChanSett() const
{
    std::lock_guard lock(FCopyMutex);
    return FChanSettCopy;
}

int TTCPThread::pendingRequests() const
{
    std::lock_guard lock(FPostMutex);
    return FStateQueue.gUnit_count();
}

// ---- the source's thread ----

void TTCPThread::firstConnect()
{
    QString why;
    const bool connected = FLink.connectTo(FHost, FPort, FConn_timeout, &why);
    {
        std::lock_guard lock(FStartMutex);
        // A stop requested during the connect leaves FConnectionTF false even when the connect
        // succeeded.
        FConnectionTF = connected && !FLoop.stopping();
        FGeneration = 1;
        FStarted = true;
    }
    FStartCv.notify_all();
}

bool TTCPThread::step()
{
    // While the link is down nothing is taken; the reconnect timer brings it back.
    if (!FLink.isConnected())
        return false;
    const std::uint8_t code = takeRequest();
    if (code == kIdle)
        return false;
    exchange(code);
    return true;
}

std::uint8_t TTCPThread::takeRequest()
{
    std::lock_guard lock(FPostMutex);
    std::uint8_t code = kIdle;
    while (FStateQueue.pop_data_state(&code)) {
        // Package codes whose transfer ended while they waited are skipped, and the next code is
        // tried.
        if (!isPackageRequest(code) || FSession.loading())
            return code;
        code = kIdle; // the transfer ended while it waited
    }
    return kIdle;
}

void TTCPThread::exchange(std::uint8_t code)
{
    // The frame carries the session's current export parameters and package number.
    const QByteArray frame = request_frame(code, FSession.workExpParams(), FSession.pkNum());
    QByteArray stream;
    switch (velomark::device::serviceExchange(FLink, code, frame, FRead_timeout, FExchangeLimit, stream)) {
    case ExchangeOutcome::Reply:
        FLastReplyCode = code;
        reply(stream, code);
        break;
    // NoReply counts an error on a link still open; Broken closes the link first.
    case ExchangeOutcome::NoReply:
        ThreadError(false);
        break;
    case ExchangeOutcome::Broken:
        FLink.disconnect();
        ThreadError(true);
        break;
    // The loop is ending; no error is counted.
    case ExchangeOutcome::Stopped:
        break;
    }
}

void TTCPThread::reply(const QByteArray& stream, std::uint8_t code)
{
    FAttemptCount = 0;
    // FAttemptCount is cleared too: errors count only in a row.
    FBackoff = kRestartDelayMs; // the recorder answers: the next loss reconnects at once again
    FSession.parse_work_buf(stream);
    takeCopies();
    // onGetNewValue follows every reply; onValues only a poll reply.
    raise(&TTCPThread::onGetNewValue);
    // the settings, range and package replies bring no values: the owner would see a set
    // of zeros or a repeat of the last set
    if (code == REQ_VALUES)
        raiseValues();
}

void TTCPThread::raiseValues()
{
    velomark::device::DeviceValues v;
    v.deviceID = FDeviceID.load();
    v.kind = R_VELOWORKER_TCP;
    v.values = FSession.values();
    // Settings ride along only when the applied count changed since they were last raised. For
    // example, counts 3 then 3 attach nothing the second time.
    if (FSession.settingsApplied() != FSettingsRaised) {
        FSettingsRaised = FSession.settingsApplied();
        v.settings = std::make_shared<const TChannelSettingsArray>(FSession.gChanSett());
    }
    // Channel 1's value goes to the owner as the tester's value.
    raiseRecorder([](const velomark::device::RecorderEvents& e) { return e.onValues; }, v, v.values.gChanValue[1]);
}

void TTCPThread::takeCopies()
{
    std::lock_guard lock(FCopyMutex);
    FValuesCopy = FSession.values();
    // 48 channel settings (96 strings) are copied only when a block was applied
    if (FSession.settingsApplied() != FSettingsCopied) {
        FSettingsCopied = FSession.settingsApplied();
        FChanSettCopy = FSession.gChanSett();
    }
    FSerialCopy = FSession.gSerial();
    FDeviceInfCopy = FSession.gDeviceInf();
}

void TTCPThread::setExceptionMsg(const QString& msg)
{
    std::lock_guard lock(FCopyMutex);
    FthExceptionMsg = msg; // the current error only
}

void TTCPThread::ThreadError(bool broken)
{
    // The message is set before the log line, so the log shows it.
    if (broken)
        setExceptionMsg(QStringLiteral("Закрытие потока"));
    LogError(kUnit, QStringLiteral("ThreadError"), QStringLiteral("Error in work thread: ") + gthExceptionMsg());
    // The pre-increment counts this error. A package number of 0 means no package was asked for,
    // so nothing is re-asked.
    const auto steps = velomark::device::stepsAfterError(++FAttemptCount, broken);
    if (steps.askPackagesAgain && FSession.pkNum() != 0)
        queueState(FSession.packageRequest()); // dropped unless a transfer is loading
    if (steps.resetCount)
        FAttemptCount = 0;
    if (steps.reconnect) {
        FLink.disconnect();
        // After a reset the reconnect comes after kRestartDelayMs, otherwise after the current
        // back-off. An armed reconnect timer is kept as is.
        scheduleReconnect(steps.resetCount ? kRestartDelayMs : FBackoff);
    }
}

void TTCPThread::scheduleReconnect(int delayMs)
{
    if (!FLoop.armed(kReconnectTimer))
        FLoop.arm(kReconnectTimer, std::chrono::milliseconds(delayMs), [this] { reconnect(); });
}

void TTCPThread::reconnect()
{
    ++FGeneration;
    QString why;
    const bool connected = FLink.connectTo(FHost, FPort, FConn_timeout, &why);
    // A stop during the connect ends the attempt without touching the state.
    if (FLoop.stopping())
        return;
    FConnectionTF = connected;
    LogInfo(kUnit, QStringLiteral("ThreadError"),
        QStringLiteral("Work thread restarted, connection = ")
            + (connected ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
    if (connected) {
        // A peer that takes the connection may still drop it before answering: the
        // delay keeps growing until the recorder has answered.
        FBackoff = std::min(FBackoff * 2, kLongestBackoffMs);
        setExceptionMsg(QString());
        // The serial is asked again on every new connection.
        queueState(REQ_SERIAL);
        if (FSession.loading())
            queueState(FSession.packageRequest()); // the transfer goes on from the last package written
        return;
    }
    // A failed reconnect ends a loading transfer.
    if (FSession.loading())
        abandonTransfer();
    LogError(kUnit, QStringLiteral("ThreadError"), QStringLiteral("Error in work thread: ") + gthExceptionMsg());
    // Counts this failure; the count restarts once it passes kErrorsBeforeReconnect.
    if (velomark::device::stepsAfterError(++FAttemptCount, true).resetCount)
        FAttemptCount = 0;
    FBackoff = std::min(FBackoff * 2, kLongestBackoffMs);
    // Failed attempts wait 200, 400, 800, 1600, 3200 ms, then 5000 ms each after a 100 ms start.
    scheduleReconnect(FBackoff);
}

void TTCPThread::abandonTransfer()
{
    // The kind and the file name are taken before the session's transfer is cancelled and its file
    // closed.
    const bool journal = FSession.packageRequest() == REQ_JOUR_PACKAGES;
    const QString name = FSession.tmpName();
    LogError(
        kUnit, QStringLiteral("ThreadError"), QStringLiteral("Transfer broken off: the recorder cannot be reached"));
    FSession.CancelLoading();
    FSession.TmpFileClose();
    // The temp file is removed only when it exists; a failed removal is only logged.
    if (!name.isEmpty() && QFile::exists(name)) {
        if (QFile::remove(name))
            LogInfo(kUnit, QStringLiteral("ThreadError"), QStringLiteral("Delete temp file: ") + name);
        else
            LogWarning(kUnit, QStringLiteral("ThreadError"), QStringLiteral("Failed to delete temp file: ") + name);
    }
    // The listener learns which kind of transfer was lost.
    raiseRecorder([](const velomark::device::RecorderEvents& e) { return e.transfer.onReciveError; }, FDeviceID.load(),
        journal ? err_JOURNALER_CONNECTION : err_ARCHIVER_CONNECTION);
}
