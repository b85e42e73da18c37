#pragma once
// The service-protocol source of one recorder on a TCP connection (`TTCPThread`).
//
// How it works (the model of every source, device/source_loop.h):
// - One thread of its own, its SourceLoop, owns everything that changes: the socket, the state queue,
//   the session (what the recorder said, the transfer and its temporary file) and
//   every deadline. It runs a poll() loop: do the work posted to it, act on the
//   deadlines that are due, perform the next queued request as one exchange, then
//   sleep until the next deadline or a wake-up.
// - Callers on any thread post: a request code goes into the state queue (short lock),
//   any other operation is a task the thread runs in order. Nothing a caller does waits
//   for the recorder, except the constructor, which waits (bounded) for the first
//   connect that the source's thread makes.
// - The timers are deadlines inside that thread, not threads: the polling period, the
//   one-shot request timer of the transfer steps and the reconnect. Stopping one clears
//   its deadline, so no tick of an old timer can arrive late; a polling tick that was
//   missed (an exchange took longer than the period) is dropped, not caught up.
// - One exchange at a time, bounded as a whole: writing within the read time-out, each
//   read within the read time-out, and the whole exchange within three read time-outs,
//   so a peer that trickles a byte now and then cannot hold it.
// - A broken connection (or more than 30 failed exchanges in a row) closes the socket;
//   the thread reconnects after 100 ms, backing off up to 5 s while connects fail or
//   the peer drops the connection before the recorder has answered (a reply resets it). A
//   transfer that was loading when a reconnect failed is given up: its temporary file is
//   deleted and onReciveError reports it.
// - A reply to a values request raises the recorder's values event with the values (and
//   the settings when a settings block was applied since the last one); the transfer's
//   reports are the session's, passed on as they are. Copies of the values, settings and
//   serial number for the getters are taken after each reply (the settings only when a
//   block was applied) and read under a short lock. Events are raised on the source's
//   thread with no lock held; rebindEvents() replaces handlers only while none is being
//   called.
// - Destruction: post stop (which also ends a wait in progress), join.
// Not to be destroyed from one of its own events.

#include "device/command_queue.h"
#include "device/recorder_source.h"
#include "device/service_session.h"
#include "device/source_loop.h"
#include "device/tcp_link.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velomark::device {

// How one request/reply exchange on the link ended.
enum class ExchangeOutcome {
    Reply, // bytes came (the stream holds them)
    NoReply, // nothing within the read time-out; the connection is still usable
    Broken, // a fixed-size read timed out, the connection broke, or the exchange ran out of time
    Stopped, // the source is stopping
};

// Writes `frame` (request `code`) and reads its reply by the request's rules: the
// package and settings requests frame by frame until the reply is over, any other
// request whatever arrives while more is immediately there. Bytes left over from an
// earlier exchange are dropped first. Each read waits at most `readTimeoutMs`; the
// whole exchange ends within `limitMs`.
ExchangeOutcome serviceExchange(
    TcpLink& link, std::uint8_t code, const QByteArray& frame, int readTimeoutMs, int limitMs, QByteArray& stream);

// What the source does after a failed exchange, the `errorsInARow`-th in a row: up to
// and including the 30th it asks for the transfer's packages again (dropped unless a
// transfer is loading); the 31st closes the connection and reconnects (the count starts
// again); a broken connection is always reconnected.
struct ErrorSteps {
    bool askPackagesAgain = false;
    bool reconnect = false;
    bool resetCount = false;
};
ErrorSteps stepsAfterError(int errorsInARow, bool broken);
inline constexpr int kErrorsBeforeReconnect = 30;

} // namespace velomark::device

class TTCPThread : public velomark::device::RecorderSource {
public:
    // Connects on the source's own thread and waits for the outcome (within the connect
    // time-out, which bounds the name look-up too). A source that did not connect stays
    // silent and never reconnects.
    TTCPThread(const QString& host, quint16 port, int connTimeoutMs = 1000, int readTimeoutMs = 10000);
    ~TTCPThread() override;
    TTCPThread(const TTCPThread&) = delete;
    TTCPThread& operator=(const TTCPThread&) = delete;

    // ---- requests (any thread) ----
    // Queues request `code`, performed in turn. Dropped when not connected, and the
    // package requests 204/134 unless a transfer is loading.
    void SendState(std::uint8_t code);
    void StartReading(std::int32_t periodMs);
    void StopReading();
    std::int32_t period() const { return FPeriod.load(); }
    // The session's range request (the archive's ranges, the journal's interval);
    // empties the queue first.
    void SendRequestOfRange(TRequest_cmd cmd) override;
    void SetWorkExpParams(const Tparams_for_arch_data_export* params);
    // Opens the temporary file, then the session's build request (220 archive, 150
    // journal); nothing is sent when the file cannot be opened.
    void SendRequestOfData(TRequest_cmd cmd);
    // The session's cancel request; later packages are ignored at once.
    void SendCancelState(TRequest_cmd cmd) override;
    void SendTestRequestForArchPkg(std::int32_t pkg) override;
    // Ends the source's thread (nothing is performed any more).
    void TerminateThread();

    // ---- state ----
    bool gConnectionTF() const { return FConnectionTF.load(); }
    const QString& gHost() const { return FHost; }
    quint16 gPort() const { return FPort; }
    std::int16_t gDeviceID() const { return FDeviceID.load(); }
    void setgDeviceID(std::int16_t id) { FDeviceID = id; }
    // Failed exchanges in a row.
    int gAttemptCount() const { return FAttemptCount.load(); }
    // The current error ("Закрытие потока" after a broken connection), empty after a
    // reconnect.
    QString gthExceptionMsg() const;
    // Copies of what the last replies said.
    QString gSerial() const;
    TDeviceInf gDeviceInf() const;
    velomark::device::TServiceValues gValues() const;
    TChannelSettingsArray gChanSett() const;
    bool loading() const { return FSession.loading(); }
    QString serial() const { return gSerial(); }

    // ---- the recorder as its owner drives it ----
    TConnection_regim kind() const override { return R_VELOWORKER_TCP; }
    void setDeviceID(std::int16_t id) override;
    void bindEvents(velomark::device::RecorderEvents events) override;
    // The settings request (20), then polling every periodMs.
    void start(std::int32_t periodMs) override;
    void startPolling() override { StartReading(period()); }
    void stopPolling() override { StopReading(); }
    TChannelSettingsArray settings() const override { return gChanSett(); }
    bool transfers() const override { return true; }
    void SendRequestOfData(TRequest_cmd cmd, const Tparams_for_arch_data_export* params, qint64 inflateBound) override;
    // Runs `assign`, which replaces event handlers of this source, when no event is being
    // raised: once it returns, the handlers it replaced are not called any more.
    void rebindEvents(const std::function<void()>& assign);
    // Connections made or tried so far (1 + reconnects).
    int workerGeneration() const { return FGeneration.load(); }
    // Largest inflated file of a download (0: the default bound).
    void setInflateBound(qint64 bytes);
    int valuesReplies() const { return FSession.valuesReplies(); }
    // The request code of the reply whose onGetNewValue is being raised.
    int lastReplyCode() const { return FLastReplyCode.load(); }
    int settingsApplied() const { return FSession.settingsApplied(); }
    // Requests waiting in the state queue.
    int pendingRequests() const;
    // The longest one exchange may take.
    int exchangeLimitMs() const { return FExchangeLimit; }

    // ---- events (bind before requesting; raised on the source's thread, no lock held) ----
    std::function<void(TTCPThread*)> onGetNewValue;
    std::function<void(TTCPThread*)> onReadDeviceInfo;
    std::function<void(TTCPThread*)> onErrorConnection; // raised by the constructor
    // The recorder's values and transfer reports (bindEvents).
    velomark::device::RecorderEvents recorderEvents;

private:
    using Clock = std::chrono::steady_clock;

    // ---- any thread ----
    void post(std::function<void()> task);
    void queueState(std::uint8_t code);
    template <class Handler, class... Args> void raise(Handler TTCPThread::*handler, Args... args);
    // Calls the handler `pick` chooses among the recorder's events, as raise() does.
    template <class Pick, class... Args> void raiseRecorder(Pick pick, const Args&... args);

    // ---- the source's thread ----
    void firstConnect();
    bool step(); // one queued request performed; false when there was none
    std::uint8_t takeRequest();
    void exchange(std::uint8_t code);
    void reply(const QByteArray& stream, std::uint8_t code);
    void raiseValues();
    void ThreadError(bool broken);
    void reconnect();
    void scheduleReconnect(int delayMs);
    void abandonTransfer();
    void takeCopies();
    void setExceptionMsg(const QString& msg);

    const QString FHost;
    const quint16 FPort;
    const int FConn_timeout;
    const int FRead_timeout;
    const int FExchangeLimit;
    std::atomic<std::int16_t> FDeviceID { 0 };
    std::atomic<bool> FConnectionTF { false };
    std::atomic<int> FGeneration { 0 };
    std::atomic<int> FAttemptCount { 0 };
    std::atomic<int> FLastReplyCode { -1 };
    std::atomic<std::int32_t> FPeriod { 1000 };

    // The state queue (short lock).
    mutable std::mutex FPostMutex;
    std::uint8_t Fbuf_state_queue[101] {};
    TUniQueue FStateQueue;

    // The first connect's outcome, which the constructor waits for.
    std::mutex FStartMutex;
    std::condition_variable FStartCv;
    bool FStarted = false;

    // Copies for callers (short lock).
    mutable std::mutex FCopyMutex;
    velomark::device::TServiceValues FValuesCopy;
    TChannelSettingsArray FChanSettCopy {};
    QString FSerialCopy;
    TDeviceInf FDeviceInfCopy;
    QString FthExceptionMsg;

    // Handlers being called (rebindEvents waits for none).
    mutable std::mutex FEventMutex;
    std::condition_variable FEventCv;
    int FEventsRaised = 0;

    // ---- owned by the source's thread ----
    velomark::device::TcpLink FLink;
    TServiceSession FSession; // its atomic counters and flags are read by callers too
    int FSettingsCopied = 0; // settings blocks applied when the copy was last taken
    int FSettingsRaised = 0; // … and when the values event last carried them
    int FBackoff = 100;
    velomark::device::SourceLoop FLoop; // deadlines: the polling period, the request timer, the reconnect
};
