#include "device/tcp_thread.h"

#include "foundation/log.h"

#include <chrono>

using namespace velomark::svc;
using velomark::device::TcpLink;

namespace {

const QString kUnit = QStringLiteral("TCPThread");
constexpr std::size_t kStaleBytesLimit = 65536; // dropped at most before one request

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

} // namespace

// ---- TWorkThread ----

TWorkThread::TWorkThread(const QString& host, quint16 port, int connTimeoutMs, int readTimeoutMs)
    : FHost(host)
    , FPort(port)
    , FConnTimeout(connTimeoutMs)
    , FReadTimeout(readTimeoutMs)
{ }

TWorkThread::~TWorkThread()
{
    Terminate();
    WaitFor();
    IdConnect.disconnect();
}

void TWorkThread::RunConnection()
{
    if (!IdConnect.isConnected())
        IdConnect.connectTo(FHost, FPort, FConnTimeout);
    FConnection = IdConnect.isConnected();
}

void TWorkThread::Start()
{
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

void TWorkThread::Terminate()
{
    FTerminated = true;
    IdConnect.abort();
}

void TWorkThread::WaitFor()
{
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

QString TWorkThread::gthExceptionMsg() const
{
    std::lock_guard<std::mutex> lock(FMsgMutex);
    return FthExceptionMsg;
}

bool TWorkThread::readReply(std::uint8_t code, QByteArray& stream)
{
    if (framed_exchange(code)) {
        FramedReplyReader reader(code);
        for (std::size_t want = reader.wanted(stream); want > 0; want = reader.wanted(stream))
            if (IdConnect.readSome(stream, FReadTimeout, want) != TcpLink::Read::Data)
                return false; // a time-out inside a fixed-size read, or a broken connection
        return true;
    }
    const auto limit = static_cast<qsizetype>(exchange_read_limit(code));
    const TcpLink::Read first = IdConnect.readSome(stream, FReadTimeout, static_cast<std::size_t>(limit));
    if (first == TcpLink::Read::Closed)
        return false;
    if (first == TcpLink::Read::Timeout)
        return true; // no reply: an empty stream
    while (stream.size() < limit) {
        // Whatever is there already; a reply still arriving in pieces is waited for.
        const int wait = holdsFrame(stream) ? 0 : FReadTimeout;
        const TcpLink::Read more = IdConnect.readSome(stream, wait, static_cast<std::size_t>(limit - stream.size()));
        if (more == TcpLink::Read::Closed)
            return holdsFrame(stream);
        if (more == TcpLink::Read::Timeout)
            return true;
    }
    return true;
}

void TWorkThread::Execute()
{
    while (!FTerminated) {
        const std::uint8_t code = takeRequest ? takeRequest() : kIdle;
        if (code == kIdle || FTerminated)
            continue;
        FQuery = code;
        QByteArray stream;
        const QByteArray frame = buildRequest ? buildRequest(code) : QByteArray();
        // Bytes that came after an earlier exchange ended (a reply later than the read
        // time-out, or more than a reply may hold) are no answer to this request.
        IdConnect.discardPending(kStaleBytesLimit);
        const bool ok = IdConnect.writeAll(frame) && readReply(code, stream);
        FQuery = kIdle;
        if (!ok) {
            {
                std::lock_guard<std::mutex> lock(FMsgMutex);
                FthExceptionMsg = QStringLiteral("Закрытие потока");
            }
            IdConnect.disconnect();
            FConnection = false;
            FFinished = true;
            if (onErrorReading && !FTerminated)
                onErrorReading();
            return;
        }
        if (!stream.isEmpty()) {
            if (onReciveValue)
                onReciveValue(stream);
        } else if (onErrorReading) {
            onErrorReading();
        }
    }
    FFinished = true;
}

// ---- TTCPThread ----

TTCPThread::TTCPThread(const QString& host, quint16 port, int connTimeoutMs, int readTimeoutMs)
    : FHost(host)
    , FPort(port)
    , FConn_timeout(connTimeoutMs)
    , FRead_timeout(readTimeoutMs)
    , FSession(kUnit)
    , FStateQueue(Fbuf_state_queue, Q_STATE_QUERY, static_cast<std::int16_t>(sizeof Fbuf_state_queue))
{
    FSession.queueRequest = [this](std::uint8_t code) { queueState(code); };
    FSession.armRequestTimer = [this](int ms, TRequest_cmd cmd) { armRequestTimer(ms, cmd); };
    FSession.onReadDeviceInfo = [this] {
        if (onReadDeviceInfo)
            onReadDeviceInfo(this);
    };
    FSession.onReciveRange = [this](const TTime_Interval& r) {
        if (onReciveRange)
            onReciveRange(this, r);
    };
    FSession.onReciveRanges = [this](const TArch_time_ranges* r) {
        if (onReciveRanges)
            onReciveRanges(this, r);
    };
    FSession.onReciveError = [this](TReciveErrorCod c) {
        if (onReciveError)
            onReciveError(this, c);
    };
    FSession.onReciveFile = [this] {
        if (onReciveFile)
            onReciveFile(this);
    };
    FSession.onReciveProgress = [this](int p) {
        if (onReciveProgress)
            onReciveProgress(this, p);
    };
    FSession.onRecivePrCaption = [this](const QString& c) {
        if (onRecivePrCaption)
            onRecivePrCaption(this, c);
    };
    createWorker();
    workThread->RunConnection();
    if (!workThread->gConnection() && onErrorConnection)
        onErrorConnection(this);
    FConnectionTF = workThread->gConnection();
    workThread->Start();
}

TTCPThread::~TTCPThread()
{
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        FStopping = true;
    }
    FQueueCv.notify_all();
    FPeriodTimer.stop();
    FRequestTimer.stop();
    FTerminateTimer.stop();
    std::unique_ptr<TWorkThread> old;
    {
        std::lock_guard<std::mutex> lock(FWorkerMutex);
        old.swap(workThread);
    }
    if (old) {
        old->Terminate();
        old->WaitFor(); // outside the lock: an error being reported may still ask for it
    }
    FTerminateTimer.stop();
    FSession.TmpFileClose();
}

void TTCPThread::createWorker()
{
    workThread = std::make_unique<TWorkThread>(FHost, FPort, FConn_timeout, FRead_timeout);
    workThread->takeRequest = [this] { return takeRequest(); };
    workThread->buildRequest = [this](std::uint8_t code) { return buildRequest(code); };
    workThread->onReciveValue = [this](const QByteArray& stream) { workerReply(stream); };
    workThread->onErrorReading = [this] { ThreadError(); };
    ++FGeneration;
}

void TTCPThread::queueState(std::uint8_t code)
{
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        if (FStopping || !FConnectionTF)
            return;
        const bool package = code == REQ_ARCH_PACKAGES || code == REQ_JOUR_PACKAGES;
        if (package && !FSession.loading())
            return;
        // A repeated poll or package request already waiting says nothing new.
        if (code == REQ_VALUES || package) {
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
        if (!FStateQueue.push_data(&code)) {
            LogWarning(kUnit, QStringLiteral("SendState"),
                QStringLiteral("State queue is full, state = ") + QString::number(code));
            return;
        }
    }
    FQueueCv.notify_all();
}

std::uint8_t TTCPThread::takeRequest()
{
    std::unique_lock<std::mutex> lock(FQueueMutex);
    FQueueCv.wait_for(lock, std::chrono::milliseconds(100), [&] { return FStopping || FStateQueue.gUnit_count() > 0; });
    std::uint8_t code = kIdle;
    while (!FStopping && FStateQueue.pop_data_state(&code)) {
        const bool package = code == REQ_ARCH_PACKAGES || code == REQ_JOUR_PACKAGES;
        if (!package || FSession.loading())
            return code; // handed over: the worker performs it now
        code = kIdle; // the transfer ended while it waited
    }
    return kIdle;
}

QByteArray TTCPThread::buildRequest(std::uint8_t code)
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    return request_frame(code, FSession.workExpParams(), FSession.pkNum());
}

void TTCPThread::workerReply(const QByteArray& stream)
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    FAttemptCount = 0;
    FSession.parse_work_buf(stream);
    if (onGetNewValue)
        onGetNewValue(this);
}

void TTCPThread::ThreadError()
{
    QString msg;
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(FWorkerMutex);
        if (workThread) {
            msg = workThread->gthExceptionMsg();
            ended = workThread->finished() || !workThread->gConnection();
        }
    }
    LogError(kUnit, QStringLiteral("ThreadError"), QStringLiteral("Error in work thread: ") + msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int attempts = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(myCrSection);
        attempts = ++FAttemptCount;
    }
    if (attempts < 30 && FSession.pkNum() != 0)
        queueState(FSession.packageRequest()); // dropped unless a transfer is loading
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        if (FStopping)
            return;
    }
    if (attempts > 30) {
        {
            std::lock_guard<std::recursive_mutex> lock(myCrSection);
            FAttemptCount = 0;
        }
        {
            std::lock_guard<std::mutex> lock(FWorkerMutex);
            if (workThread)
                workThread->Terminate();
        }
        FTerminateTimer.start(100, false, [this] { restartWorker(); });
    } else if (ended) {
        // A worker that ended on a broken connection produces no further errors:
        // replace it now rather than never.
        FTerminateTimer.start(100, false, [this] { restartWorker(); });
    }
}

void TTCPThread::restartWorker()
{
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        if (FStopping)
            return;
    }
    std::unique_ptr<TWorkThread> old;
    {
        std::lock_guard<std::mutex> lock(FWorkerMutex);
        old.swap(workThread);
    }
    if (old) {
        old->Terminate();
        old->WaitFor();
        old.reset();
    }
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(FWorkerMutex);
        createWorker();
        workThread->RunConnection();
        connected = workThread->gConnection();
        FConnectionTF = connected;
        workThread->Start();
    }
    LogInfo(kUnit, QStringLiteral("ThreadError"),
        QStringLiteral("Work thread restarted, connection = ")
            + (connected ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
    if (!connected) {
        ThreadError(); // a further error: tried again after 100 ms
        return;
    }
    SendState(REQ_SERIAL);
    if (FSession.loading())
        SendState(FSession.packageRequest()); // the transfer goes on from the last package written
}

void TTCPThread::armRequestTimer(int delayMs, TRequest_cmd cmd)
{
    if (FRequestTimer.armed())
        return;
    FRequestTimerCmd = cmd;
    FRequestTimer.start(delayMs, false, [this] { requestTimerFired(); });
}

void TTCPThread::requestTimerFired()
{
    switch (FRequestTimerCmd.load()) {
    case cmd_ARCHIVE_TIME:
        queueState(REQ_ARCH_TIME);
        break;
    case cmd_ARCHIVE_RANGE:
        queueState(REQ_ARCH_RANGES);
        break;
    case cmd_JOURNAL_TIME:
        queueState(REQ_JOUR_TIME);
        break;
    case cmd_ARCHIVE_DATA:
        queueState(REQ_ARCH_PACKAGES);
        break;
    case cmd_JOURNAL_DATA:
        queueState(REQ_JOUR_PACKAGES);
        break;
    default:
        break;
    }
}

void TTCPThread::SendState(std::uint8_t code)
{
    queueState(code);
}

void TTCPThread::StartReading(std::int32_t periodMs)
{
    FPeriod = periodMs;
    FPeriodTimer.start(periodMs, true, [this] { queueState(REQ_VALUES); });
}

void TTCPThread::StopReading()
{
    FPeriodTimer.stop();
}

void TTCPThread::SendRequestOfRange(TRequest_cmd cmd)
{
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        FStateQueue.clear_queue();
    }
    if (cmd == cmd_ARCHIVE_TIME)
        queueState(REQ_ARCH_RANGES_PREPARE);
    else if (cmd == cmd_JOURNAL_TIME)
        queueState(REQ_JOUR_TIME_PREPARE);
}

void TTCPThread::SetWorkExpParams(const Tparams_for_arch_data_export* params)
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    FSession.SetWorkExpParams(params);
}

void TTCPThread::SendRequestOfData(TRequest_cmd cmd)
{
    {
        std::lock_guard<std::recursive_mutex> lock(myCrSection);
        if (!FSession.TmpFileOpen()) {
            LogWarning(kUnit, QStringLiteral("SendRequestOfData"), QStringLiteral("Temp file not open"));
            return;
        }
        FSession.setJournalTransfer(cmd == cmd_JOURNAL_DATA_START);
    }
    if (cmd == cmd_ARCHIVE_DATA_START)
        queueState(REQ_ARCH_BUILD);
    else if (cmd == cmd_JOURNAL_DATA_START)
        queueState(REQ_JOUR_BUILD);
}

void TTCPThread::SendCancelState(TRequest_cmd cmd)
{
    FSession.CancelLoading();
    const std::uint8_t code = cmd == cmd_JOURNAL_CANCEL ? REQ_JOUR_CANCEL : REQ_ARCH_CANCEL;
    LogInfo(kUnit, QStringLiteral("SendCancelState"), QStringLiteral("state = ") + QString::number(code));
    queueState(code);
}

void TTCPThread::SendTestRequestForArchPkg(std::int32_t pkg)
{
    FSession.setPkNum(pkg);
    LogInfo(kUnit, QStringLiteral("SendTestRequestForArchPkg"),
        QStringLiteral("Send request for pkg = ") + QString::number(pkg));
    queueState(REQ_ARCH_PACKAGES);
}

void TTCPThread::TerminateThread()
{
    std::lock_guard<std::mutex> lock(FWorkerMutex);
    if (workThread)
        workThread->Terminate();
}

int TTCPThread::gAttemptCount() const
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    return FAttemptCount;
}

QString TTCPThread::gSerial() const
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    return FSession.gSerial();
}

TDeviceInf TTCPThread::gDeviceInf() const
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    return FSession.gDeviceInf();
}

velomark::device::TServiceValues TTCPThread::gValues() const
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    return FSession.values();
}

TChannelSettingsArray TTCPThread::gChanSett() const
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    return FSession.gChanSett();
}

bool TTCPThread::loading() const
{
    return FSession.loading();
}

void TTCPThread::setInflateBound(qint64 bytes)
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    FSession.setInflateBound(bytes);
}

int TTCPThread::pendingRequests() const
{
    std::lock_guard<std::mutex> lock(FQueueMutex);
    return FStateQueue.gUnit_count();
}

void TTCPThread::rebindEvents(const std::function<void()>& assign)
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    assign();
}

void TTCPThread::bindEvents(std::function<void()> newValue, velomark::device::TransferEvents transfer)
{
    std::lock_guard<std::recursive_mutex> lock(myCrSection);
    onGetNewValue = [f = std::move(newValue)](TTCPThread*) {
        if (f)
            f();
    };
    onReciveRange = [f = transfer.onReciveRange](TTCPThread*, const TTime_Interval& r) {
        if (f)
            f(r);
    };
    onReciveRanges = [f = transfer.onReciveRanges](TTCPThread*, const TArch_time_ranges* r) {
        if (f && r)
            f(*r);
    };
    onReciveFile = [f = transfer.onReciveFile](TTCPThread*) {
        if (f)
            f();
    };
    onReciveProgress = [f = transfer.onReciveProgress](TTCPThread*, int p) {
        if (f)
            f(p);
    };
    onRecivePrCaption = [f = transfer.onRecivePrCaption](TTCPThread*, const QString& c) {
        if (f)
            f(c);
    };
    onReciveError = [f = transfer.onReciveError](TTCPThread*, TReciveErrorCod c) {
        if (f)
            f(c);
    };
}
