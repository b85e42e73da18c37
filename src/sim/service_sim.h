#pragma once
// The recorder side of the service protocol on a TCP port, for tests, demos and the
// benchmark: serial number, changing values, relays and inputs, 48 channel settings,
// archive ranges and time ranges, and the archive and journal files sent compressed in
// numbered 512-byte packages. Fault modes make it misbehave the ways a real line or a
// damaged recorder can.
//
// It shares only the frame layout with the program's sources (the frames it builds
// and reads are its own code), so the two check each other.

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velomark::sim {

struct ServiceFaults {
    int dropAfterPackages = 0; // close the connection once after this many packages (0: never)
    int wrongNumberEvery = 0; // every K-th package sent carries a wrong number, never a resent one (0: never)
    int garbageBytes = 0; // this many garbage bytes before every frame
    int badLengthEvery = 0; // every K-th package is preceded by a frame with a letter in its length
    int pieceBytes = 0; // write replies in pieces of this many bytes (0: whole)
    int stallMs = 0; // once, wait this long before answering a package request
    int stallAtPackage = 1; // ... the first one asking past this package
    bool refuse = false; // refuse every preparation (207/211/141/221/151 with 0)
    bool neverReady = false; // the transfer file never becomes ready
    qint64 bombBytes = 0; // send a stream of this many inflated zero bytes instead of the file
    qint64 trailingZeros = 0; // send the file followed by this many zero bytes (it no longer opens)
};

struct ServiceConfig {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 5020;
    QString serial = QStringLiteral("1234567");
    QByteArray archive; // the archive file as the recorder holds it
    QByteArray journal; // the journal file
    std::int32_t archiveFrom = 0, archiveTo = 0; // its interval (ranges and time replies)
    std::int32_t journalFrom = 0, journalTo = 0;
    int notReadyReplies = 1; // "not ready" replies before the first package
    int packagesPerReply = 15; // packages answering one package request (8 on a serial line)
    // Values of a running plant instead of the test values: slow temperatures, pressures
    // and flows with noise, a level filling and draining, relays and inputs switching
    // now and then; the channel settings name them with their units and scales.
    bool process = false;
    ServiceFaults faults;
};

class ServiceSim {
public:
    explicit ServiceSim(ServiceConfig config);
    ~ServiceSim();
    ServiceSim(const ServiceSim&) = delete;
    ServiceSim& operator=(const ServiceSim&) = delete;

    // Binds and starts serving; false with `error` when the port cannot be bound.
    bool start(QString* error = nullptr);
    // Serves as the one recorder on a serial line instead: the far end of a new
    // pseudo-terminal, whose path ptyPath() gives. A dropped connection becomes a batch
    // cut short. false with `error` when no pseudo-terminal can be made.
    bool startSerial(QString* error = nullptr);
    QString ptyPath() const { return ptyPath_; }
    void stop();
    quint16 port() const { return port_; }
    const ServiceConfig& config() const { return config_; }

    // What the recorder counted (for tests).
    int valuesReplies() const { return valuesReplies_.load(); }
    int connections() const { return connections_.load(); }
    int cancels() const { return cancels_.load(); }
    int requests(int code) const { return requests_[static_cast<std::size_t>(code & 0xff)].load(); }

    // The compressed form of a file as it goes over the line.
    static QByteArray compress(const QByteArray& file);
    // The 3840-byte settings block of the 48 channels served.
    static QByteArray settingsBlock();
    // The value of channel index `k` in values reply number `step` (from 0).
    static double valueAt(int k, int step);

    // The plant (ServiceConfig::process): its 3840-byte settings block, the value of
    // channel index `k` `seconds` after the start (`step` picks the noise of that reply),
    // and whether relay `r` (0..31) or input `i` (0..11) is on at that moment.
    static QByteArray processSettingsBlock();
    static double processValueAt(int k, double seconds, int step);
    static bool processRelayOn(int r, double seconds);
    static bool processInputOn(int i, double seconds);

private:
    struct Transfer;
    void acceptLoop();
    void serveConnection(int fd);
    void prepareTransfers();
    // Answers one request frame; false when the connection is to be closed.
    bool answer(int fd, const QByteArray& payload);
    bool sendFrame(int fd, const QByteArray& payload, bool badLength = false);
    bool sendRaw(int fd, const QByteArray& bytes);
    bool answerPackages(int fd, Transfer& t, std::int32_t last, bool journal);

    ServiceConfig config_;
    quint16 port_ = 0;
    int listenFd_ = -1;
    std::atomic<bool> stopping_ { false };
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::thread acceptThread_;
    std::mutex mutex_; // the recorder's state below and the connection list
    std::vector<std::thread> connThreads_;
    std::vector<int> connFds_;
    bool serial_ = false;
    int ptySlave_ = -1; // kept open so that the far end never reads an end of file
    QString ptyPath_;
    std::thread serialThread_;
    std::unique_ptr<Transfer> archive_, journal_;
    int valueStep_ = 0;
    int packagesSent_ = 0;
    bool dropped_ = false;
    bool stalled_ = false;
    std::atomic<int> valuesReplies_ { 0 };
    std::atomic<int> connections_ { 0 };
    std::atomic<int> cancels_ { 0 };
    std::array<std::atomic<int>, 256> requests_ {};
};

} // namespace velomark::sim
