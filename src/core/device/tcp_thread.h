#pragma once
// The service-protocol source of one recorder on a TCP connection (`TTCPThread`) and
// its worker (`TWorkThread`), which performs one request/reply exchange at a time.
//
// Requests wait in the source's state queue and are handed to the worker one at a
// time when it is idle, so none is lost whatever thread asks. Events are raised on the
// worker's thread (replies) or the timer threads (none at present); receivers that
// touch a user interface hand them over to it first.

#include "device/command_queue.h"
#include "device/service_session.h"
#include "device/source_owner.h"
#include "device/tcp_link.h"
#include "device/thread_timer.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TTCPThread;

class TWorkThread {
public:
    TWorkThread(const QString& host, quint16 port, int connTimeoutMs, int readTimeoutMs);
    ~TWorkThread();
    TWorkThread(const TWorkThread&) = delete;
    TWorkThread& operator=(const TWorkThread&) = delete;

    // Connects when not connected (failures are swallowed).
    void RunConnection();
    bool gConnection() const { return FConnection.load(); }
    // Starts the thread's loop (created suspended).
    void Start();
    // Asks the loop to end and unblocks a read in progress.
    void Terminate();
    void WaitFor();
    bool finished() const { return FFinished.load(); }

    // The request performed now, 254 when idle.
    std::uint8_t FQueryState() const { return FQuery.load(); }
    QString gthExceptionMsg() const;

    // Bound by the owner: the next request code (254: none, after waiting a little),
    // the frame of a request, a reply stream, a failed exchange.
    std::function<std::uint8_t()> takeRequest;
    std::function<QByteArray(std::uint8_t code)> buildRequest;
    std::function<void(const QByteArray& stream)> onReciveValue;
    std::function<void()> onErrorReading;

private:
    void Execute();
    // Reads one reply by the rules of request `code`; false on a broken connection or
    // a time-out inside a fixed-size read.
    bool readReply(std::uint8_t code, QByteArray& stream);

    QString FHost;
    quint16 FPort;
    int FConnTimeout;
    int FReadTimeout;
    velomark::device::TcpLink IdConnect;
    std::atomic<bool> FConnection { false };
    std::atomic<std::uint8_t> FQuery { velomark::svc::kIdle };
    std::atomic<bool> FTerminated { false };
    std::atomic<bool> FFinished { false };
    mutable std::mutex FMsgMutex;
    QString FthExceptionMsg;
    std::thread FThread;
};

class TTCPThread : public velomark::device::ServiceTcpSource {
public:
    TTCPThread(const QString& host, quint16 port, int connTimeoutMs = 1000, int readTimeoutMs = 10000);
    ~TTCPThread() override;
    TTCPThread(const TTCPThread&) = delete;
    TTCPThread& operator=(const TTCPThread&) = delete;

    // ---- requests ----
    // Hands request `code` over to the worker (in turn, when it is idle). Dropped when
    // not connected, and the package requests 204/134 unless a transfer is loading.
    void SendState(std::uint8_t code) override;
    void StartReading(std::int32_t periodMs) override;
    void StopReading() override;
    std::int32_t period() const override { return FPeriod; }
    // cmd_ARCHIVE_TIME → 206 (range list), cmd_JOURNAL_TIME → 140; empties the queue first.
    void SendRequestOfRange(TRequest_cmd cmd) override;
    void SetWorkExpParams(const Tparams_for_arch_data_export* params) override;
    // Opens the temporary file, then 220 (cmd_ARCHIVE_DATA_START) or 150; nothing is sent
    // when the file cannot be opened.
    void SendRequestOfData(TRequest_cmd cmd) override;
    // 240 (cmd_ARCHIVE_CANCEL) or 170; later packages are ignored at once.
    void SendCancelState(TRequest_cmd cmd) override;
    void SendTestRequestForArchPkg(std::int32_t pkg) override;
    void TerminateThread();

    // ---- state ----
    bool gConnectionTF() const override { return FConnectionTF.load(); }
    const QString& gHost() const { return FHost; }
    quint16 gPort() const { return FPort; }
    std::int16_t gDeviceID() const { return FDeviceID; }
    void setgDeviceID(std::int16_t id) { FDeviceID = id; }
    int gAttemptCount() const;
    // Copies taken under the source's lock.
    QString gSerial() const;
    TDeviceInf gDeviceInf() const;
    velomark::device::TServiceValues gValues() const;
    TChannelSettingsArray gChanSett() const;
    bool loading() const;
    // What the source owner asks (the same copies).
    void setDeviceID(std::int16_t id) override { FDeviceID = id; }
    velomark::device::TServiceValues values() const override { return gValues(); }
    TChannelSettingsArray settings() const override { return gChanSett(); }
    QString serial() const override { return gSerial(); }
    void bindEvents(std::function<void()> onGetNewValue, velomark::device::TransferEvents transfer) override;
    // Runs `assign`, which replaces event handlers of this source, under the lock its
    // events are raised under: a handler is never replaced while it is being called.
    void rebindEvents(const std::function<void()>& assign);
    // Workers created so far (1 + restarts).
    int workerGeneration() const { return FGeneration.load(); }
    // Largest inflated file of a download (0: the default bound).
    void setInflateBound(qint64 bytes) override;
    int valuesReplies() const { return FSession.valuesReplies(); }
    int settingsApplied() const { return FSession.settingsApplied(); }
    // Requests waiting for the worker.
    int pendingRequests() const;

    // ---- events (bind before requesting; raised on the worker's thread) ----
    std::function<void(TTCPThread*)> onGetNewValue;
    std::function<void(TTCPThread*)> onReadDeviceInfo;
    std::function<void(TTCPThread*)> onErrorConnection;
    std::function<void(TTCPThread*, const TTime_Interval&)> onReciveRange;
    std::function<void(TTCPThread*, const TArch_time_ranges*)> onReciveRanges;
    std::function<void(TTCPThread*, TReciveErrorCod)> onReciveError;
    std::function<void(TTCPThread*)> onReciveFile;
    std::function<void(TTCPThread*, int)> onReciveProgress;
    std::function<void(TTCPThread*, const QString&)> onRecivePrCaption;

private:
    void createWorker();
    void queueState(std::uint8_t code);
    std::uint8_t takeRequest();
    QByteArray buildRequest(std::uint8_t code);
    void workerReply(const QByteArray& stream);
    void ThreadError();
    void restartWorker();
    void armRequestTimer(int delayMs, TRequest_cmd cmd);
    void requestTimerFired();

    QString FHost;
    quint16 FPort;
    int FConn_timeout;
    int FRead_timeout;
    std::int16_t FDeviceID = 0;
    std::atomic<bool> FConnectionTF { false };
    std::atomic<int> FGeneration { 0 };

    mutable std::recursive_mutex myCrSection; // the session's data while a reply is handled
    TServiceSession FSession;
    int FAttemptCount = 0;

    // The state queue and the hand-over to the worker.
    mutable std::mutex FQueueMutex;
    std::condition_variable FQueueCv;
    std::uint8_t Fbuf_state_queue[101] {};
    TUniQueue FStateQueue;
    bool FStopping = false;

    std::unique_ptr<TWorkThread> workThread;
    std::mutex FWorkerMutex; // replacing the worker
    velomark::device::ThreadTimer FPeriodTimer;
    velomark::device::ThreadTimer FRequestTimer;
    velomark::device::ThreadTimer FTerminateTimer;
    std::atomic<std::uint8_t> FRequestTimerCmd { cmd_ARCHIVE_TIME };
    int FPeriod = 1000;
};
