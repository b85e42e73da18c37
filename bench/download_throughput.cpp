// Archive download speed over the service protocol on loopback: `velomark-cli
// download`'s steps (the source owner, its TCP source and worker, the download driver)
// against the recorder simulator serving a data-file writer archive of about 20 MB
// compressed, next to a floor measured in the same run: a plain loopback TCP stream of
// the same compressed bytes written to a file.
//
// The figure is the package phase, from the first package written to the last: the
// protocol's own 1000 ms waits (after a preparation, after each "not ready") come
// before it and are left out. Five rounds of a floor copy and a download; the best of
// each counts. Goal: at least half the floor's rate. The first stored archive is
// compared with the served one byte for byte. Each round also times the protocol's
// request/reply turns alone on bare sockets, to tell the protocol's share from the
// program's, and the same turns with both ends spinning on their sockets instead of
// sleeping until the bytes come: the most one request in flight can reach here.
//
//   bench_download_throughput [--hours H]          the generated archive's length (40)
//   bench_download_throughput --archive-file F     serve F instead

#include "device/program_sources.h"
#include "device/source_owner.h"
#include "foundation/home.h"
#include "sim/data_file_writer.h"
#include "sim/service_sim.h"
#include "transfer/remote_download.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kStart = 1710460800; // 15.03.2024 00:00:00
constexpr int kChannels = 48;
constexpr int kHours = 40; // with the noise below: about 20 MB compressed
constexpr int kPackageBytes = 512;
constexpr int kRounds = 5;

double mb(qint64 bytes)
{
    return static_cast<double>(bytes) / 1e6;
}

// 48 channels at 1 s, hourly segments; each sample a slow ramp plus 16 bits of noise,
// which deflate leaves at a little over half its size.
bool writeNoisyArchive(const QString& path, int hours)
{
    velomark::sim::ArchiveWriter w;
    if (!w.open(path))
        return false;
    for (int ch = 1; ch <= kChannels; ++ch) {
        velomark::sim::ChannelRevision r;
        r.chan_id = ch;
        r.name = QStringLiteral("Канал %1").arg(ch);
        r.unit = QStringLiteral("°C");
        if (!w.addRevision(r))
            return false;
    }
    std::uint32_t x = 2463534242u; // xorshift32
    for (int h = 0; h < hours; ++h) {
        for (int ch = 1; ch <= kChannels; ++ch) {
            velomark::sim::Segment s;
            s.chan_id = ch;
            s.start_sec = kStart + h * 3600;
            s.samples.resize(3600);
            for (int k = 0; k < 3600; ++k) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                s.samples[static_cast<std::size_t>(k)]
                    = ch * 100000 + (h * 3600 + k) / 10 + static_cast<std::int32_t>(x & 0xffff);
            }
            if (!w.addSegment(s))
                return false;
        }
    }
    velomark::sim::Envelope env;
    env.serial = QStringLiteral("4837001");
    if (!w.finish(env)) {
        std::fprintf(stderr, "%s\n", qPrintable(w.error()));
        return false;
    }
    return true;
}

// A listening socket on a free loopback port (its address in addr); -1 on failure.
int listenOnLoopback(sockaddr_in& addr)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    return listener;
}

// The floor: the bytes sent over a loopback TCP connection as one stream and written to
// a file as they arrive. Seconds from the connect to the last byte written; -1 on failure.
double rawCopy(const QByteArray& bytes, const QString& outPath)
{
    sockaddr_in addr {};
    const int listener = listenOnLoopback(addr);
    if (listener < 0)
        return -1;
    std::thread sender([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + done,
                static_cast<std::size_t>(std::min<qsizetype>(bytes.size() - done, 65536)), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    });
    double seconds = -1;
    QFile out(outPath);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const auto t0 = Clock::now();
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            std::vector<char> buf(65536);
            qint64 got = 0;
            for (;;) {
                const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
                if (n <= 0)
                    break;
                got += out.write(buf.data(), n);
            }
            out.close();
            if (got == bytes.size())
                seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    ::close(fd);
    ::shutdown(listener, SHUT_RDWR); // a sender still waiting for the connection gives up
    sender.join();
    ::close(listener);
    return seconds;
}

// Receives exactly n bytes; `spin`: by polling the socket without sleeping.
bool recvAll(int fd, char* out, std::size_t n, bool spin)
{
    if (!spin)
        return ::recv(fd, out, n, MSG_WAITALL) == static_cast<ssize_t>(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, out + got, n - got, MSG_DONTWAIT);
        if (r > 0)
            got += static_cast<std::size_t>(r);
        else if (r == 0 || errno != EAGAIN)
            return false;
    }
    return true;
}

// For comparison, the protocol's turns alone: a 21-byte request answered by the next
// batch of up to 15 frames of 533 bytes (the same compressed bytes in 512-byte pieces),
// received whole and written to a file, the next request sent at once. What a download
// can reach at best with one request in flight; `spin`: both ends spin on their sockets
// instead of sleeping until the bytes come. Seconds; -1 on failure.
double bareTurns(const QByteArray& bytes, const QString& outPath, bool spin)
{
    constexpr int kRequest = 21, kFrame = 533, kBatch = 15;
    sockaddr_in addr {};
    const int listener = listenOnLoopback(addr);
    if (listener < 0)
        return -1;
    const qsizetype packages = (bytes.size() + kPackageBytes - 1) / kPackageBytes;
    const qsizetype turns = (packages + kBatch - 1) / kBatch;
    auto batchSize = [&](qsizetype turn) { return std::min<qsizetype>(kBatch, packages - turn * kBatch) * kFrame; };
    std::thread answerer([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char request[kRequest];
        QByteArray batch;
        for (qsizetype turn = 0; turn < turns; ++turn) {
            if (!recvAll(fd, request, sizeof request, spin))
                break;
            batch.resize(0);
            for (qsizetype p = turn * kBatch; p < std::min<qsizetype>(packages, (turn + 1) * kBatch); ++p)
                batch.append(21, '*').append(bytes.constData() + p * kPackageBytes,
                    std::min<qsizetype>(kPackageBytes, bytes.size() - p * kPackageBytes));
            batch.resize(batchSize(turn)); // a short last piece goes padded
            if (::send(fd, batch.constData(), static_cast<std::size_t>(batch.size()), MSG_NOSIGNAL) != batch.size())
                break;
        }
        ::close(fd);
    });
    double seconds = -1;
    QFile out(outPath);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const QByteArray request(kRequest, '*');
        std::vector<char> buf(kBatch * kFrame);
        const auto t0 = Clock::now();
        qsizetype turn = 0;
        for (; turn < turns; ++turn) {
            if (::send(fd, request.constData(), kRequest, MSG_NOSIGNAL) != kRequest)
                break;
            const qsizetype want = batchSize(turn);
            if (!recvAll(fd, buf.data(), static_cast<std::size_t>(want), spin))
                break;
            for (qsizetype at = 0; at < want; at += kFrame)
                out.write(buf.data() + at + 21, kPackageBytes);
        }
        out.close();
        if (turn == turns)
            seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    ::close(fd);
    ::shutdown(listener, SHUT_RDWR);
    answerer.join();
    ::close(listener);
    return seconds;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Round {
    velomark::remote::DownloadResult result;
    double phase = 0; // first package written .. last package written
    double whole = 0; // the download with its waits, the storing included
};

// One `velomark-cli download --archive` of `compressedBytes` through the source owner,
// as the program does: the recorder is registered, then downloaded from.
Round download(quint16 port, qint64 compressedBytes)
{
    Round r;
    auto factory = std::make_shared<velomark::device::ProgramSourceFactory>();
    velomark::device::TSourceOwner owner(factory);
    const std::int16_t id = owner.AddtcpSource(QStringLiteral("127.0.0.1"), port, 1000, QStringLiteral("4837001"));
    if (id == 0) {
        r.result.error = QStringLiteral("the recorder cannot be added");
        return r;
    }
    // Watched from the side: when the temporary file gets its first package and when it
    // holds them all.
    std::atomic<bool> done { false };
    Clock::time_point first {}, last {};
    std::thread watch([&] {
        const QDir temp(velomark::homePath(QStringLiteral("temp_files_folder")));
        QString file;
        bool started = false;
        while (!done) {
            if (file.isEmpty()) {
                const QStringList names = temp.entryList(QDir::Files);
                if (!names.isEmpty())
                    file = temp.filePath(names.front());
            }
            const qint64 size = file.isEmpty() ? 0 : QFileInfo(file).size();
            if (!started && size > 0) {
                first = Clock::now();
                started = true;
            }
            if (size >= compressedBytes) {
                last = Clock::now();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    const auto t0 = Clock::now();
    r.result = velomark::remote::runOwnerDownload(owner, id, velomark::remote::DownloadRequest {}, {}, {});
    r.whole = std::chrono::duration<double>(Clock::now() - t0).count();
    done = true;
    watch.join();
    if (last > first)
        r.phase = std::chrono::duration<double>(last - first).count();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    velomark::setHomeDir(dir.path());

    QString archivePath;
    int hours = kHours;
    const QStringList args = app.arguments().mid(1);
    const bool pair = args.size() == 2;
    if (pair && args.at(0) == QLatin1String("--archive-file"))
        archivePath = args.at(1);
    else if (pair && args.at(0) == QLatin1String("--hours"))
        hours = args.at(1).toInt();
    else if (!args.isEmpty())
        hours = 0;
    if (hours < 1) {
        std::fprintf(stderr, "usage: bench_download_throughput [--hours H | --archive-file F]\n");
        return 2;
    }
    if (archivePath.isEmpty()) {
        archivePath = dir.filePath(QStringLiteral("served.rad"));
        if (!writeNoisyArchive(archivePath, hours)) {
            std::fprintf(stderr, "the archive cannot be written\n");
            return 1;
        }
    }

    velomark::sim::ServiceConfig config;
    config.port = 0;
    config.serial = QStringLiteral("4837001");
    config.archive = readFile(archivePath);
    config.archiveFrom = kStart;
    config.archiveTo = kStart + hours * 3600 - 1;
    if (config.archive.isEmpty()) {
        std::fprintf(stderr, "%s: cannot be read\n", qPrintable(archivePath));
        return 1;
    }
    const QByteArray compressed = velomark::sim::ServiceSim::compress(config.archive);
    const qint64 bytes = compressed.size();
    const std::int32_t packages = static_cast<std::int32_t>((bytes + kPackageBytes - 1) / kPackageBytes);

    std::printf("archive: %.1f MB, served compressed: %lld bytes (%.1f MB) in %d packages of 512 bytes\n",
        mb(config.archive.size()), static_cast<long long>(bytes), mb(bytes), packages);

    velomark::sim::ServiceSim sim(config);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    // Rounds of a floor copy and a download side by side. Each figure is the best of its
    // rounds: a load that comes and goes (other programs on a shared machine) only ever
    // adds time, and it hurts the download's thousands of request/reply turns more than
    // the one stream.
    const QString copyPath = dir.filePath(QStringLiteral("raw_copy.bin"));
    bool ok = true;
    double bestRaw = 0, bestTurns = 0, bestSpin = 0, bestPhase = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const double raw = rawCopy(compressed, copyPath);
        if (raw <= 0 || readFile(copyPath) != compressed) {
            std::fprintf(stderr, "the floor copy failed\n");
            return 1;
        }
        const double turns = bareTurns(compressed, copyPath, false);
        const double spinTurns = bareTurns(compressed, copyPath, true);
        if (turns <= 0 || spinTurns <= 0) {
            std::fprintf(stderr, "the bare turns failed\n");
            return 1;
        }
        const int requestsBefore = sim.requests(204);
        const Round r = download(sim.port(), bytes);
        if (!r.result.ok || r.phase <= 0) {
            std::fprintf(stderr, "the download failed: %s\n", qPrintable(r.result.error));
            return 1;
        }
        if (round == 1) {
            const bool identical = r.result.written.size() == 1 && readFile(r.result.written.front()) == config.archive;
            std::printf("stored archive identical to the served one: %s\n", identical ? "yes" : "NO");
            ok = ok && identical;
        }
        std::printf("round %d: floor %6.3f s %7.1f MB/s | bare turns %6.3f s %7.1f MB/s, spinning %7.1f MB/s | package "
                    "phase %6.3f s %7.1f MB/s (%d package requests) | whole download %.2f s\n",
            round, raw, mb(bytes) / raw, turns, mb(bytes) / turns, mb(bytes) / spinTurns, r.phase, mb(bytes) / r.phase,
            sim.requests(204) - requestsBefore, r.whole);
        bestRaw = round == 1 ? raw : std::min(bestRaw, raw);
        bestTurns = round == 1 ? turns : std::min(bestTurns, turns);
        bestSpin = round == 1 ? spinTurns : std::min(bestSpin, spinTurns);
        bestPhase = round == 1 ? r.phase : std::min(bestPhase, r.phase);
    }
    sim.stop();
    const double rawRate = mb(bytes) / bestRaw;
    const double phaseRate = mb(bytes) / bestPhase;
    const double ratio = phaseRate / rawRate;
    std::printf("floor (loopback stream to a file), best: %7.3f s %7.1f MB/s\n", bestRaw, rawRate);
    std::printf("bare request/reply turns, best:         %7.3f s %7.1f MB/s   ratio %.2f\n", bestTurns,
        mb(bytes) / bestTurns, bestRaw / bestTurns);
    std::printf("the same turns, both ends spinning:     %7.3f s %7.1f MB/s   ratio %.2f\n", bestSpin,
        mb(bytes) / bestSpin, bestRaw / bestSpin);
    std::printf("download, package phase, best:          %7.3f s %7.1f MB/s   ratio %.2f (%.2f of the bare turns)\n",
        bestPhase, phaseRate, ratio, bestTurns / bestPhase);
    std::printf("goal (package phase at least half the floor's rate): %s\n", ratio >= 0.5 ? "met" : "NOT met");
    return ok ? 0 : 1;
}
