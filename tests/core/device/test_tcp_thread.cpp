// The TCP source against the simulated recorder: serial number, settings, values, the
// hand-over of requests from many threads, the worker restart, and whole downloads
// with and without each fault.
#include "device/program_sources.h"
#include "device/source_owner.h"
#include "device/tcp_thread.h"
#include "sim/data_file_writer.h"
#include "sim/service_sim.h"
#include "support/test_support.h"
#include "transfer/remote_download.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using velomark::sim::ServiceConfig;
using velomark::sim::ServiceSim;
using velomark::test::readFile;
using velomark::test::TempHome;

namespace {

constexpr std::int32_t kStart = 1773532800;

// Waits up to `seconds` for `ready` (generous: the machine may be loaded).
bool eventually(const std::function<bool()>& ready, int seconds = 30)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Bytes that hardly compress: a transfer of them takes hundreds of packages.
QByteArray noise(int size)
{
    QByteArray b(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return b;
}

// A small archive and journal as the data-file writer makes them, made once.
const ServiceConfig& servedFiles()
{
    static ServiceConfig c = [] {
        ServiceConfig cfg;
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.rad"));
        const QString j = dir.filePath(QStringLiteral("j.rjd"));
        velomark::sim::writeDemoArchive(a, { true, QStringLiteral("7654321"), true }, 3, 1.0, 1000, kStart);
        velomark::sim::writeJournal(j, velomark::sim::demoJournal(kStart), { true, QStringLiteral("7654321"), true });
        cfg.archive = readFile(a);
        cfg.journal = readFile(j);
        cfg.archiveFrom = kStart;
        cfg.archiveTo = kStart + 3599;
        cfg.journalFrom = kStart;
        cfg.journalTo = kStart + 7200;
        cfg.serial = QStringLiteral("7654321");
        cfg.port = 0;
        return cfg;
    }();
    return c;
}

// A recorder as the program downloads from it: tested like the connection dialog does,
// then registered with a source owner.
struct OwnedRecorder {
    explicit OwnedRecorder(quint16 port, int readMs = 10000)
    {
        factory->setTcpTimeouts(1000, readMs);
        const QString serial = velomark::device::testTcpRecorder(QStringLiteral("127.0.0.1"), port, 10000, nullptr);
        if (!serial.isEmpty())
            id = owner.AddtcpSource(QStringLiteral("127.0.0.1"), port, 1000, serial);
    }
    TTCPThread& source() const { return dynamic_cast<TTCPThread&>(*owner.tcpSourceAt(0)); }
    velomark::remote::DownloadResult download(
        const velomark::remote::DownloadRequest& r, const std::function<void(int, const QString&)>& progress = {},
        const std::function<bool()>& cancel = [] { return false; })
    {
        return velomark::remote::runOwnerDownload(owner, id, r, progress, cancel);
    }

    std::shared_ptr<velomark::device::ProgramSourceFactory> factory
        = std::make_shared<velomark::device::ProgramSourceFactory>();
    velomark::device::TSourceOwner owner { factory };
    std::int16_t id = 0;
};

QStringList filesBelow(const QString& dir)
{
    QStringList out;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        out << f.fileName();
    return out;
}

} // namespace

// The recorder's values event carries the values of each values reply, named by the
// device's number; the settings ride along once a block has been applied and then only
// when another one is; a settings reply raises no values.
TEST(TcpSource, ValuesEventCarriesTheValuesAndTheSettingsWhenTheyChange)
{
    TempHome home;
    ServiceSim sim(servedFiles());
    ASSERT_TRUE(sim.start());
    TTCPThread src(QStringLiteral("127.0.0.1"), sim.port());
    ASSERT_TRUE(src.gConnectionTF());
    struct Seen {
        std::int16_t id;
        TConnection_regim kind;
        bool settings;
        std::uint8_t firstChannel; // chan_id of channel 1 in the settings carried
        double loop;
        double channel2;
    };
    std::mutex m;
    std::vector<Seen> seen;
    velomark::device::RecorderEvents events;
    events.onValues = [&](const velomark::device::DeviceValues& v, double loop) {
        std::lock_guard lock(m);
        seen.push_back({ v.deviceID, v.kind, bool(v.settings), v.settings ? (*v.settings)[0].chan_id : std::uint8_t(0),
            loop, v.values.gChanValue[1] });
    };
    src.setDeviceID(7);
    src.bindEvents(events);
    src.SendState(20); // the settings: no values event
    ASSERT_TRUE(eventually([&] { return src.settingsApplied() == 1; }));
    src.StartReading(20);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return seen.size() >= 4;
    }));
    src.StopReading();
    src.SendState(20); // a second block
    ASSERT_TRUE(eventually([&] { return src.settingsApplied() == 2; }));
    src.SendState(10);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return std::count_if(seen.begin(), seen.end(), [](const Seen& x) { return x.settings; }) == 2;
    }));
    std::lock_guard lock(m);
    EXPECT_TRUE(seen.front().settings) << "the first values after the block carry it";
    EXPECT_EQ(seen.front().firstChannel, 1);
    // the first values after the second block carry it, and none between the two
    const auto second = std::find_if(seen.begin() + 1, seen.end(), [](const Seen& x) { return x.settings; });
    ASSERT_NE(second, seen.end());
    EXPECT_GE(second - seen.begin(), 4);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].id, 7);
        EXPECT_EQ(seen[i].kind, R_VELOWORKER_TCP);
        EXPECT_EQ(seen[i].loop, seen[i].channel2) << "the tester follows channel 2";
    }
}

TEST(TcpSource, SerialSettingsAndValues)
{
    TempHome home;
    ServiceSim sim(servedFiles());
    ASSERT_TRUE(sim.start());
    TTCPThread src(QStringLiteral("127.0.0.1"), sim.port());
    ASSERT_TRUE(src.gConnectionTF());
    src.SendState(110);
    src.SendState(20);
    ASSERT_TRUE(eventually([&] { return src.settingsApplied() == 1 && !src.gSerial().isEmpty(); }));
    EXPECT_EQ(src.gSerial(), QStringLiteral("7654321"));
    const TChannelSettingsArray s = src.gChanSett();
    EXPECT_EQ(s[0].chan_id, 1);
    EXPECT_EQ(s[0].name_of_channel.text(), QStringLiteral("Температура 1"));
    EXPECT_EQ(s[0].unit_of_measure.text(), QStringLiteral("°C"));
    EXPECT_EQ(s[47].chan_id, 48);
    EXPECT_EQ(s[47].scale_max, 100.0 + 50.0 * 47);

    src.StartReading(20);
    ASSERT_TRUE(eventually([&] { return src.valuesReplies() >= 5; }));
    src.StopReading();
    // A reply may still be on its way when reading stops: compare once the source has
    // taken the simulator's last reply.
    velomark::device::TServiceValues v;
    int step = -1;
    EXPECT_TRUE(eventually([&] {
        v = src.gValues();
        step = sim.valuesReplies() - 1;
        return src.valuesReplies() == step + 1 && v.gChanValue[1] == ServiceSim::valueAt(1, step);
    })) << "channel index 1 follows the test sequence: "
        << v.gChanValue[1] << " at step " << step;
    EXPECT_TRUE(std::isnan(v.gChanValue[47]));
}

TEST(TcpSource, NoConnectionDropsEveryRequest)
{
    ServiceSim sim(servedFiles());
    ASSERT_TRUE(sim.start());
    const quint16 port = sim.port();
    sim.stop();
    bool reported = false;
    TTCPThread src(QStringLiteral("127.0.0.1"), port, 300, 300);
    src.onErrorConnection = [&](TTCPThread*) { reported = true; };
    EXPECT_FALSE(src.gConnectionTF());
    src.SendState(110);
    EXPECT_EQ(src.pendingRequests(), 0);
}

TEST(TcpSource, HandOverFromManyThreadsLosesNothing)
{
    ServiceSim sim(servedFiles());
    ASSERT_TRUE(sim.start());
    std::atomic<int> infos { 0 };
    TTCPThread src(QStringLiteral("127.0.0.1"), sim.port());
    src.onReadDeviceInfo = [&](TTCPThread*) { ++infos; };
    src.SendState(204); // outside a transfer: dropped
    EXPECT_EQ(src.pendingRequests(), 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                src.SendState(110);
        });
    for (std::thread& t : callers)
        t.join();
    ASSERT_TRUE(eventually([&] { return infos.load() == 40; })) << infos.load();
    EXPECT_EQ(sim.requests(110), 40);
    EXPECT_EQ(sim.requests(204), 0);
}

TEST(TcpSource, WorkerIsReplacedAfterMoreThanThirtyErrors)
{
    ServiceSim sim(servedFiles());
    ASSERT_TRUE(sim.start());
    TTCPThread src(QStringLiteral("127.0.0.1"), sim.port(), 1000, 30);
    for (int i = 0; i < 31; ++i)
        src.SendState(99); // a code the recorder does not answer: one error each
    ASSERT_TRUE(eventually([&] { return src.workerGeneration() == 2; })) << src.gAttemptCount();
    ASSERT_TRUE(eventually([&] { return sim.requests(110) >= 1; })) << "the new worker asks for the serial number";
    // Its reply may miss the 30-ms wait on a loaded machine: ask again after each miss
    // (one request at a time) until one is in time.
    int asked = 1;
    ASSERT_TRUE(eventually([&] {
        if (src.gSerial().isEmpty() && src.gAttemptCount() >= asked) {
            src.SendState(110);
            ++asked;
        }
        return src.gSerial() == QStringLiteral("7654321");
    }));
    EXPECT_EQ(src.gAttemptCount(), 0);
    EXPECT_EQ(sim.connections(), 2);
}

struct DownloadCase {
    const char* name;
    std::function<void(velomark::sim::ServiceConfig&)> fault;
    bool journal = false;
    bool ok = true;
    int readMs = 10000;
    qint64 inflateBound = 0;
};

class TcpDownload : public ::testing::TestWithParam<DownloadCase> { };

TEST_P(TcpDownload, StoredFileIsTheServedOneOrTheFailureIsClean)
{
    const DownloadCase& k = GetParam();
    TempHome home;
    ServiceConfig cfg = servedFiles();
    if (k.fault)
        k.fault(cfg);
    ServiceSim sim(cfg);
    ASSERT_TRUE(sim.start());
    OwnedRecorder rec(sim.port(), k.readMs);
    ASSERT_NE(rec.id, 0);
    velomark::remote::DownloadRequest r;
    r.journal = k.journal;
    r.csv = k.journal;
    r.waitSeconds = 4;
    r.inflateBound = k.inflateBound;
    std::vector<int> progress;
    const auto result = rec.download(r, [&](int p, const QString&) { progress.push_back(p); });
    EXPECT_EQ(result.ok, k.ok) << result.error.toStdString();
    EXPECT_TRUE(filesBelow(home.file("temp_files_folder")).isEmpty())
        << filesBelow(home.file("temp_files_folder")).join(' ').toStdString();
    if (k.ok && !k.journal) {
        ASSERT_EQ(result.written.size(), 1);
        EXPECT_TRUE(result.written[0].startsWith(home.file("Export_to_db/7654321/copy_a_7654321_")));
        EXPECT_EQ(readFile(result.written[0]), cfg.archive) << "byte-identical to the served file";
        EXPECT_FALSE(progress.empty());
    } else if (k.ok) {
        ASSERT_EQ(result.written.size(), 1);
        EXPECT_TRUE(result.written[0].startsWith(home.file("Export_to_csv/")));
    } else {
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_TRUE(result.written.isEmpty());
    }
    // The source still answers afterwards.
    const int asked = sim.requests(110);
    rec.source().SendState(110);
    EXPECT_TRUE(eventually([&] { return sim.requests(110) > asked && !rec.source().serial().isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(Faults, TcpDownload,
    ::testing::Values(DownloadCase { "plain", {} }, DownloadCase { "journal", {}, true },
        DownloadCase { "dropped", [](ServiceConfig& c) { c.faults.dropAfterPackages = 20; } },
        DownloadCase { "wrong_numbers", [](ServiceConfig& c) { c.faults.wrongNumberEvery = 7; } },
        DownloadCase { "garbage", [](ServiceConfig& c) { c.faults.garbageBytes = 9; } },
        DownloadCase { "bad_length", [](ServiceConfig& c) { c.faults.badLengthEvery = 5; } },
        DownloadCase { "small_pieces", [](ServiceConfig& c) { c.faults.pieceBytes = 97; } },
        DownloadCase { "stall",
            [](ServiceConfig& c) {
                c.faults.stallMs = 1500;
                c.faults.stallAtPackage = 15;
            },
            false, true, 500 },
        DownloadCase { "refused", [](ServiceConfig& c) { c.faults.refuse = true; }, false, false },
        DownloadCase { "never_ready", [](ServiceConfig& c) { c.faults.neverReady = true; }, false, false },
        DownloadCase {
            "inflates_too_far", [](ServiceConfig& c) { c.faults.bombBytes = 8 << 20; }, false, false, 10000, 1 << 20 }),
    [](const ::testing::TestParamInfo<DownloadCase>& i) { return std::string(i.param.name); });

TEST(TcpDownload, SafeFolderForAHostileSerial)
{
    TempHome home;
    ServiceConfig cfg = servedFiles();
    cfg.serial = QStringLiteral("../..");
    ServiceSim sim(cfg);
    ASSERT_TRUE(sim.start());
    OwnedRecorder rec(sim.port());
    ASSERT_NE(rec.id, 0);
    velomark::remote::DownloadRequest r;
    r.waitSeconds = 4;
    const auto result = rec.download(r);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(result.written.size(), 1);
    EXPECT_TRUE(result.written[0].startsWith(home.file("Export_to_db/unknown/copy_a_unknown_")));
}

TEST(TcpDownload, CancelLeavesNoTemporaryFile)
{
    TempHome home;
    ServiceConfig cfg = servedFiles();
    // A file of many packages that hardly compresses, sent in small pieces, and the
    // second package request answered late: the cancel always comes while the transfer
    // is still going (a file already whole is not cancelled at the recorder).
    QByteArray noise(64 * 1024, '\0');
    std::uint32_t x = 1;
    for (char& ch : noise) {
        x = x * 1103515245u + 12345u;
        ch = static_cast<char>(x >> 24);
    }
    cfg.archive = noise;
    cfg.faults.pieceBytes = 64;
    cfg.faults.stallMs = 2000;
    ServiceSim sim(cfg);
    ASSERT_TRUE(sim.start());
    OwnedRecorder rec(sim.port());
    ASSERT_NE(rec.id, 0);
    velomark::remote::DownloadRequest r;
    std::atomic<bool> cancel { false };
    const auto result = rec.download(
        r, [&](int, const QString& caption) { cancel = cancel || caption == QStringLiteral("Передача данных"); },
        [&] { return cancel.load(); });
    EXPECT_TRUE(result.cancelled) << result.error.toStdString();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(eventually([&] { return sim.cancels() == 1; }));
    EXPECT_TRUE(filesBelow(home.file("temp_files_folder")).isEmpty());
}

TEST(TcpDownload, HandlersAreSwappedSafelyWhileValuesKeepArriving)
{
    // Values arrive on the source's threads all the time (polling is started again after
    // each download); each download binds its own handlers and takes them away again.
    // Under the sanitizers an unguarded swap shows as a call through a half-replaced
    // handler.
    TempHome home;
    ServiceConfig cfg = servedFiles();
    cfg.faults.refuse = true; // each download ends at once
    ServiceSim sim(cfg);
    ASSERT_TRUE(sim.start());
    OwnedRecorder rec(sim.port());
    ASSERT_NE(rec.id, 0);
    rec.source().StartReading(1);
    rec.owner.StartReadingData();
    velomark::remote::DownloadRequest r;
    r.waitSeconds = 4;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const auto result = rec.download(r);
        EXPECT_FALSE(result.ok);
    }
    rec.owner.StopReadingData();
    EXPECT_TRUE(filesBelow(home.file("temp_files_folder")).isEmpty());
}

// Keeps a loopback port taken and not listening: connecting to it is refused, and no
// other test's peer started meanwhile gets that port.
class RefusingPort {
public:
    explicit RefusingPort(quint16 port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// A peer on a loopback port that takes every connection and closes it at once, never
// answering: counts the connections it took.
class DroppingPeer {
public:
    DroppingPeer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p { fd_, POLLIN, 0 };
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    ++accepted_;
                    ::close(c);
                }
            }
        });
    }
    ~DroppingPeer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    DroppingPeer(const DroppingPeer&) = delete;
    DroppingPeer& operator=(const DroppingPeer&) = delete;
    quint16 port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<int> accepted_ { 0 };
    std::thread thread_;
};

// A peer that takes the connection and drops it before answering is no recorder that
// answered: the reconnects back off (100, 200, 400, 800 ms …) as they do while connects
// fail, instead of coming ten times a second for ever. However slow the machine, no
// more than 6 connections fit into 3 s of back-off; without it there would be dozens.
TEST(TcpSource, PeerThatAcceptsAndDropsIsReconnectedLessAndLessOften)
{
    DroppingPeer peer;
    ASSERT_NE(peer.port(), 0);
    TTCPThread src(QStringLiteral("127.0.0.1"), peer.port(), 1000, 1000);
    ASSERT_TRUE(src.gConnectionTF());
    src.SendState(110); // the serial number: the exchange finds the connection closed
    ASSERT_TRUE(eventually([&] { return peer.accepted() >= 3; })) << "it reconnects";
    const int before = peer.accepted();
    const auto from = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - from < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(peer.accepted() - before, 6) << "connections within 3 s";
    EXPECT_TRUE(src.gSerial().isEmpty());
}

// A recorder that vanishes in the middle of a download and refuses every reconnect:
// the source gives the transfer up, reports it once and deletes the partial file, or is
// destroyed while it reconnects. Four recorders at a time, 100 downloads in all.
TEST(TcpSource, RecorderVanishingMidDownloadEndsTheTransferCleanly)
{
    ServiceConfig cfg = servedFiles();
    cfg.archive = noise(256 << 10); // the transfer is never finished here
    cfg.notReadyReplies = 0;
    QTemporaryDir dir;
    const auto runs = [&](int first, int count) {
        for (int run = first; run < first + count; ++run) {
            SCOPED_TRACE(run);
            ServiceSim sim(cfg);
            ASSERT_TRUE(sim.start());
            Tparams_for_arch_data_export params;
            params.arch_store_id = 1;
            params.time_from = kStart;
            params.time_to = kStart + 3599;
            params.path = dir.filePath(QStringLiteral("temp_%1").arg(run));
            const bool waitForTheEnd = run % 4 != 0; // else destroyed while it reconnects
            const bool checkReconnects = run % 10 == 1;
            std::atomic<int> errors { 0 };
            std::atomic<bool> gone { false }; // set once `refusing` holds the port
            std::atomic<bool> vanishing { false };
            std::optional<RefusingPort> refusing;
            {
                TTCPThread src(QStringLiteral("127.0.0.1"), sim.port(), 300, 300);
                ASSERT_TRUE(src.gConnectionTF());
                src.rebindEvents([&] {
                    src.recorderEvents.transfer.onReciveError = [&](std::int16_t, TReciveErrorCod) { ++errors; };
                    // the recorder vanishes when the first packages have come
                    src.recorderEvents.transfer.onRecivePrCaption = [&](std::int16_t, const QString& c) {
                        if (c == QStringLiteral("Передача данных") && !vanishing.exchange(true)) {
                            const quint16 port = sim.port();
                            sim.stop();
                            refusing.emplace(port);
                            gone = true;
                        }
                    };
                });
                src.SetWorkExpParams(&params);
                src.SendRequestOfData(cmd_ARCHIVE_DATA_START);
                ASSERT_TRUE(eventually([&] { return src.loading(); }));
                src.SendTestRequestForArchPkg(0); // the packages at once, not after the request timer's second
                ASSERT_TRUE(eventually([&] { return gone.load(); }));
                if (waitForTheEnd && refusing->held()) {
                    ASSERT_TRUE(eventually([&] { return errors.load() == 1; }));
                    EXPECT_FALSE(src.loading());
                    EXPECT_FALSE(QFileInfo::exists(params.path));
                    EXPECT_EQ(src.gthExceptionMsg(), QStringLiteral("Закрытие потока"));
                    if (checkReconnects) {
                        // reconnects go on failing; the error text stays the current one
                        const int tried = src.workerGeneration();
                        ASSERT_TRUE(eventually([&] { return src.workerGeneration() > tried + 1; }));
                        EXPECT_EQ(src.gthExceptionMsg(), QStringLiteral("Закрытие потока"));
                    }
                }
            }
            EXPECT_LE(errors.load(), 1);
            QFile::remove(params.path);
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back(runs, w * 25, 25);
    for (std::thread& t : workers)
        t.join();
    EXPECT_TRUE(filesBelow(dir.path()).isEmpty());
}

// The same through the source owner, as the download command runs it: the download
// fails at once with the transfer's error (not after the wait for a silent recorder)
// and leaves no temporary file.
TEST(TcpDownload, RecorderVanishingMidDownloadFailsTheDownload)
{
    TempHome home;
    ServiceConfig cfg = servedFiles();
    cfg.archive = noise(256 << 10); // far from over when the recorder vanishes
    cfg.faults.pieceBytes = 64; // and slow
    ServiceSim sim(cfg);
    ASSERT_TRUE(sim.start());
    OwnedRecorder rec(sim.port(), 300);
    ASSERT_NE(rec.id, 0);
    velomark::remote::DownloadRequest r;
    r.waitSeconds = 600; // never what ends this download
    bool stopped = false;
    const auto result = rec.download(r, [&](int, const QString& caption) {
        if (!stopped && caption == QStringLiteral("Передача данных")) {
            stopped = true;
            sim.stop();
        }
    });
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.error.contains(QStringLiteral("broke off"))) << result.error.toStdString();
    EXPECT_TRUE(filesBelow(home.file("temp_files_folder")).isEmpty())
        << filesBelow(home.file("temp_files_folder")).join(' ').toStdString();
}

// After a failed exchange: the 30th in a row still asks for the packages again like the
// 29th, and only the 31st reconnects; a broken connection always reconnects.
TEST(TcpSource, WhatFollowsAFailedExchange)
{
    using velomark::device::stepsAfterError;
    struct Case {
        int inARow;
        bool broken;
        bool askAgain, reconnect, reset;
    };
    const Case cases[] = {
        { 1, false, true, false, false },
        { 29, false, true, false, false },
        { 30, false, true, false, false },
        { 31, false, false, true, true },
        { 1, true, true, true, false },
        { 30, true, true, true, false },
        { 31, true, false, true, true },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.inARow << (k.broken ? " broken" : " no reply"));
        const auto steps = stepsAfterError(k.inARow, k.broken);
        EXPECT_EQ(steps.askPackagesAgain, k.askAgain);
        EXPECT_EQ(steps.reconnect, k.reconnect);
        EXPECT_EQ(steps.resetCount, k.reset);
    }
}

// Events are raised with no lock of the source held: a handler may call the source
// back. Once rebindEvents() returns, the handlers it replaced are not called any more.
TEST(TcpSource, HandlersMayCallBackAndAreReplacedForGood)
{
    ServiceSim sim(servedFiles());
    ASSERT_TRUE(sim.start());
    // What the handlers touch outlives the source: until it is destroyed, a reply in
    // flight may still raise an event (so in every test here).
    std::atomic<int> before { 0 }, after { 0 };
    std::atomic<bool> askedSerial { false };
    TTCPThread src(QStringLiteral("127.0.0.1"), sim.port());
    ASSERT_TRUE(src.gConnectionTF());
    src.rebindEvents([&] {
        src.onGetNewValue = [&](TTCPThread* s) {
            (void)s->gValues();
            (void)s->gChanSett();
            (void)s->pendingRequests();
            if (!askedSerial.exchange(true))
                s->SendState(110);
            ++before;
        };
    });
    src.StartReading(5);
    ASSERT_TRUE(eventually([&] { return before.load() >= 5 && !src.gSerial().isEmpty(); }));
    src.rebindEvents([&] { src.onGetNewValue = [&](TTCPThread*) { ++after; }; });
    const int replaced = before.load();
    ASSERT_TRUE(eventually([&] { return after.load() >= 5; }));
    src.StopReading();
    EXPECT_EQ(before.load(), replaced);
}
