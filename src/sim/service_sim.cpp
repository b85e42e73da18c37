/*
 * Simulates the recorder side of the service protocol: a listening TCP socket or a pseudo-terminal
 * feeds each connection's bytes to serveConnection, which cuts out framed requests and hands each
 * payload to answer. answer picks the reply by the request code and builds values, settings,
 * serial, range and acceptance replies. It passes package requests to answerPackages, which sends
 * slices of the compressed archive or journal held in a Transfer. Replies go out through sendFrame
 * and sendRaw, where the configured faults add garbage, bad lengths, split writes, wrong numbers
 * and cut-short batches. answer holds mutex_ while it runs, and prepareTransfers must run before
 * any request is served.
 */
#include "sim/service_sim.h"

#include "foundation/measurement.h"

#include <QByteArray>
#include <QHash>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>

namespace velomark::sim {

namespace {

// Payload bytes in one archive or journal package and in one settings chunk; a settings reply is 8
// header bytes followed by one such slice.
constexpr int kPackageData = 512;
// Settings chunks sent per settings request: 8 × 512 = 4096 bytes, so the 3840-byte block is
// padded with zeros to fill them.
constexpr int kSettingsChunks = 8;
// Channels in every values reply and settings block; each channel's record in a settings block is
// 80 bytes, giving 48 × 80 = 3840.
constexpr int kChannels = 48;

// Writes `v` little-endian into four bytes at `at`, which must already exist in `b`; 0x01020304
// becomes 04 03 02 01.
void putI32(QByteArray& b, int at, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
}

// Reads four little-endian bytes back as a signed value, the inverse of putI32; going through
// uint32 keeps negative numbers intact.
std::int32_t getI32(const QByteArray& b, int at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(b.at(at + i));
    return static_cast<std::int32_t>(v);
}

// Writes the double's bit pattern as eight little-endian bytes at `at`, whatever the host's byte
// order; the bytes must already exist in `b`.
void putF64(QByteArray& b, int at, double d)
{
    std::uint64_t v = 0;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Appends the frame of an `n`-byte payload (1..999) to `out`; a bad length carries a
// letter among its digits.
void appendFrame(QByteArray& out, const char* payload, qsizetype n, bool badLength)
{
    // Three decimal digits, hundreds first, so 37 gives "037"; a bad length puts 'k' in the tens
    // place, which a reader's number parse rejects.
    const char len[3] = { static_cast<char>('0' + n / 100 % 10), static_cast<char>(badLength ? 'k' : '0' + n / 10 % 10),
        static_cast<char>('0' + n % 10) };
    // A frame is "****", the length, the payload, "++++" and two zero bytes: 13 bytes around the
    // payload, the figure serveConnection checks for.
    out.append("****", 4).append(len, 3).append(payload, n).append("++++", 4).append(2, '\0');
}

QByteArray frameOf(const QByteArray& payload, bool badLength)
{
    QByteArray f;
    // The 13 bytes of markers, length and trailing zeros, so the append does not reallocate.
    f.reserve(payload.size() + 13);
    appendFrame(f, payload.constData(), payload.size(), badLength);
    return f;
}

// Cuts UTF-8 text to at most `max` bytes without splitting a character.
QByteArray utf8Cut(const QString& text, int max)
{
    QByteArray out;
    // Stops at the first character that does not fit, even when a later, shorter one would, so the
    // result is a prefix of whole characters.
    for (QChar c : text) {
        const QByteArray one = QString(c).toUtf8();
        if (out.size() + one.size() > max)
            break;
        out += one;
    }
    return out;
}

// Names and units of the test channels, taken by k % 6; each is cut to 25 bytes when written into
// the block.
const char* const kNames[] = { "Температура", "Давление", "Расход", "Уровень", "Влажность", "Ток" };
const char* const kUnits[] = { "°C", "кПа", "м³/ч", "мм", "%", "мА" };

// The plant: eight kinds of measurement repeated over the 48 channels, each with its
// name, unit, scale and decimals, a slow swing of its own and, for some, noise.
struct ProcessKind {
    const char* name;
    const char* unit;
    double min, max;
    int decimals;
    // base is the mean, swing the amplitude of the slow sine, periodSec its period in seconds,
    // noise the amplitude taken from noiseOf each reply; min and max clamp the result.
    double base, swing, periodSec, noise;
};
// Channel k takes entry k % 8, so with 48 channels each entry serves six channels.
const ProcessKind kProcess[] = {
    { "Темп. печи", "°C", 0.0, 1200.0, 1, 820.0, 60.0, 900.0, 0.0 },
    { "Давление", "кПа", 0.0, 1000.0, 1, 600.0, 20.0, 400.0, 8.0 },
    { "Темп. воды", "°C", 0.0, 100.0, 1, 62.0, 6.0, 600.0, 0.0 },
    { "Расход", "м³/ч", 0.0, 50.0, 2, 24.0, 4.0, 240.0, 0.6 },
    { "Уровень", "мм", 0.0, 2000.0, 0, 1000.0, 600.0, 1200.0, 0.0 }, // fills and drains
    { "Темп. масла", "°C", 0.0, 150.0, 1, 85.0, 3.0, 1300.0, 0.0 },
    { "Влажность", "%", 0.0, 100.0, 1, 55.0, 10.0, 2000.0, 0.5 },
    { "Ток", "мА", 4.0, 20.0, 2, 12.0, 3.0, 300.0, 0.1 },
};
constexpr int kProcessKinds = int(std::size(kProcess));

// A number in [-1, 1) from a channel and a reply, the same every time.
double noiseOf(int k, int step)
{
    // Packs channel and step into one 64-bit word, so each pair gives its own number and the same
    // pair always gives the same one.
    std::uint64_t z = (std::uint64_t(std::uint32_t(k)) << 32 | std::uint32_t(step)) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    // The top 53 bits divided by 2^52 lie in [0, 2), so subtracting 1 gives [-1, 1).
    return double(z >> 11) / double(1ULL << 52) - 1.0;
}

// Whether a switch with this period and share of time on is on at `seconds`.
bool onAt(double seconds, double periodSec, double share, double offsetSec)
{
    // Phase is the elapsed fraction of the period; the switch is on for the first `share` of each
    // period. For period 20, share 0.3, offset 0 and 25 s: fmod gives 5, phase 0.25, so on.
    const double phase = std::fmod(seconds + offsetSec, periodSec) / periodSec;
    return phase < share;
}

} // namespace

// One downloadable file, its compressed bytes and the state of the current transfer; answer and
// answerPackages change it under mutex_.
struct ServiceSim::Transfer {
    QByteArray bytes; // compressed
    // "Not ready" replies still owed before packages are sent; reset from notReadyReplies at each
    // preparation.
    int notReadyLeft = 0;
    // Set by a preparation that is not refused; cleared by a cancel, by a request past the last
    // package, or by a refusal.
    bool active = false;
    int highestSent = 0; // the highest package number sent in this transfer
};

ServiceSim::ServiceSim(ServiceConfig config)
    : config_(std::move(config))
{ }

ServiceSim::~ServiceSim()
{
    // Stopping joins the serving threads before the members they use are destroyed.
    stop();
}

QByteArray ServiceSim::compress(const QByteArray& file)
{
    // compressBound gives the largest size compress2 can produce; on success `size` holds the real
    // length, used to shrink the buffer.
    uLongf size = compressBound(static_cast<uLong>(file.size()));
    QByteArray out(static_cast<qsizetype>(size), '\0');
    // Level 6. On a zlib failure an empty array is returned, which answerPackages treats as a file
    // of zero packages and answers "complete".
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(file.constData()),
            static_cast<uLong>(file.size()), 6)
        != Z_OK)
        return {};
    out.resize(static_cast<qsizetype>(size));
    return out;
}

QByteArray ServiceSim::settingsBlock()
{
    // Each 80-byte record holds the channel number at 0, name at 1 and unit at 26 (25 bytes each,
    // zero-padded), a flag at 51, two doubles at 56 and 64, and bytes at 72 and 73.
    QByteArray block(kChannels * 80, '\0');
    for (int k = 0; k < kChannels; ++k) {
        const int at = k * 80;
        block[at] = static_cast<char>(k + 1);
        const QString name = QString::fromUtf8(kNames[k % 6]) + QLatin1Char(' ') + QString::number(k + 1);
        const QByteArray n = utf8Cut(name, 25);
        const QByteArray u = utf8Cut(QString::fromUtf8(kUnits[k % 6]), 25);
        std::memcpy(block.data() + at + 1, n.constData(), static_cast<size_t>(n.size()));
        std::memcpy(block.data() + at + 26, u.constData(), static_cast<size_t>(u.size()));
        // Every fifth channel (k = 4, 9, 14, …) gets 0 here, the others 1.
        block[at + 51] = static_cast<char>(k % 5 == 4 ? 0 : 1);
        // k % 3 picks 0, -10 or -20, and the next line gives 100 + 50k; these are the places
        // processSettingsBlock fills with min and max, so channel 1 spans -10 to 150.
        putF64(block, at + 56, k % 3 == 0 ? 0.0 : -10.0 * (k % 3));
        putF64(block, at + 64, 100.0 + 50.0 * k);
        // 5, 6 or 7 by k % 3; the next byte cycles 0 to 3 by k % 4.
        block[at + 72] = static_cast<char>(5 + k % 3);
        block[at + 73] = static_cast<char>(k % 4);
    }
    return block;
}

double ServiceSim::valueAt(int k, int step)
{
    // Channel 1 steps by 0.1 per reply: step 3600 gives 360.0 and step 3601 wraps back to 0.
    if (k == 1)
        return (step % 3601) / 10.0; // the test sequence 0, 0.1, … 360.0, 0
    // Channel 46 always reports the failed-measurement marker and channel 47 always NaN.
    if (k == 46)
        return velomark::kFailedMeasurement;
    if (k == 47)
        return std::numeric_limits<double>::quiet_NaN();
    // Every other channel is a sine around 20 + k with amplitude 5, rounded to three decimals;
    // channel 0 at step 0 gives 20 + 5·sin 0 = 20.0.
    return std::round(1000.0 * (20.0 + k + 5.0 * std::sin(step / 10.0 + k))) / 1000.0;
}

QByteArray ServiceSim::processSettingsBlock()
{
    QByteArray block(kChannels * 80, '\0');
    for (int k = 0; k < kChannels; ++k) {
        const ProcessKind& p = kProcess[k % kProcessKinds];
        const int at = k * 80;
        block[at] = static_cast<char>(k + 1);
        const QByteArray n = utf8Cut(QString::fromUtf8(p.name) + QLatin1Char(' ') + QString::number(k + 1), 25);
        const QByteArray u = utf8Cut(QString::fromUtf8(p.unit), 25);
        std::memcpy(block.data() + at + 1, n.constData(), static_cast<size_t>(n.size()));
        std::memcpy(block.data() + at + 26, u.constData(), static_cast<size_t>(u.size()));
        // Every plant channel gets 1 here and 6 at offset 72, and its scale is the kind's min and
        // max.
        block[at + 51] = 1;
        putF64(block, at + 56, p.min);
        putF64(block, at + 64, p.max);
        block[at + 72] = 6;
        block[at + 73] = static_cast<char>(p.decimals);
    }
    return block;
}

double ServiceSim::processValueAt(int k, double seconds, int step)
{
    const ProcessKind& p = kProcess[k % kProcessKinds];
    // copy runs 0 to 5 over the 48 channels; each copy lowers the base by 4%, so copies of one
    // kind differ.
    const int copy = k / kProcessKinds; // the same kind again: another unit of the plant
    // Shifting each channel by 97 s puts channels of one kind out of step.
    const double t = seconds + 97.0 * k;
    const double cycle = 2.0 * std::numbers::pi * t / p.periodSec;
    double v = 0.0;
    if (k % kProcessKinds == 4) {
        // a tank filling and draining at a steady rate
        const double phase = std::fmod(t, p.periodSec) / p.periodSec;
        // A triangle wave from base − swing to base + swing: for the level, phase 0 gives 400,
        // phase 0.5 gives 1600, and it returns to 400 at phase 1; copy does not lower it.
        v = p.base - p.swing + 2.0 * p.swing * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
    } else {
        // The slow sine plus a quarter-size one at 5.3 times its frequency.
        v = p.base * (1.0 - 0.04 * copy) + p.swing * std::sin(cycle) + 0.25 * p.swing * std::sin(5.3 * cycle + k);
    }
    // Noise depends on the reply step, not on time, so two replies at the same moment still
    // differ.
    v += p.noise * noiseOf(k, step);
    // Clamped to the kind's range, then rounded to its decimals: with 2 decimals, 24.567 becomes
    // 24.57.
    v = std::clamp(v, p.min, p.max);
    const double scale = std::pow(10.0, p.decimals);
    return std::round(v * scale) / scale;
}

bool ServiceSim::processRelayOn(int r, double seconds)
{
    // Relay r's period is 20, 27, … 48 s by r % 5, its on share 0.3 to 0.6 by r % 4, and its
    // offset 13 s per relay.
    return onAt(seconds, 20.0 + 7.0 * (r % 5), 0.3 + 0.1 * (r % 4), 13.0 * r);
}

bool ServiceSim::processInputOn(int i, double seconds)
{
    // Inputs are on for half of a 30, 41, 52 or 63 s period by i % 4, each offset 17 s.
    return onAt(seconds, 30.0 + 11.0 * (i % 4), 0.5, 17.0 * i);
}

bool ServiceSim::start(QString* error)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(config_.port);
    if (::inet_pton(AF_INET, config_.host.toLatin1().constData(), &addr.sin_addr) != 1
        || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0) {
        if (error)
            *error = QStringLiteral("cannot listen on ") + config_.host + QLatin1Char(':')
                + QString::number(config_.port) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // Reading the bound address back gives the real port when the configured port is 0 and the
    // system chose one.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The transfers must exist before the accept thread serves any request that reaches archive_
    // or journal_.
    prepareTransfers();
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void ServiceSim::prepareTransfers()
{
    // The bomb replaces the file with zeros, which compress very small; trailing zeros are
    // appended to the real file before compressing; the bomb wins when both are set.
    auto makeTransfer = [&](const QByteArray& file) {
        auto t = std::make_unique<Transfer>();
        if (config_.faults.bombBytes > 0)
            t->bytes = compress(QByteArray(static_cast<qsizetype>(config_.faults.bombBytes), '\0'));
        else if (config_.faults.trailingZeros > 0)
            t->bytes = compress(file + QByteArray(static_cast<qsizetype>(config_.faults.trailingZeros), '\0'));
        else
            t->bytes = compress(file);
        return t;
    };
    archive_ = makeTransfer(config_.archive);
    journal_ = makeTransfer(config_.journal);
}

bool ServiceSim::startSerial(QString* error)
{
    // This end is served; the slave end, named by ptyPath, is the serial device the program opens.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (error)
            *error = QStringLiteral("no pseudo-terminal: ") + QString::fromLocal8Bit(std::strerror(errno));
        if (master >= 0)
            ::close(master);
        return false;
    }
    ptyPath_ = QString::fromLocal8Bit(::ptsname(master));
    // Raw mode keeps the terminal from echoing or translating frame bytes.
    ptySlave_ = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios t {};
    if (ptySlave_ >= 0 && ::tcgetattr(ptySlave_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(ptySlave_, TCSANOW, &t);
    }
    // serial_ makes serveConnection and sendRaw use read and write, and tells stop which mode to
    // end.
    serial_ = true;
    prepareTransfers();
    // The master descriptor belongs to this thread; serveConnection closes it when it ends.
    serialThread_ = std::thread([this, master] { serveConnection(master); });
    return true;
}

void ServiceSim::stop()
{
    // In serial mode there is no listening socket and only one serving thread to join.
    if (serial_) {
        stopping_ = true;
        if (serialThread_.joinable())
            serialThread_.join();
        if (ptySlave_ >= 0)
            ::close(ptySlave_);
        ptySlave_ = -1;
        serial_ = false;
        return;
    }
    if (listenFd_ < 0)
        return;
    // Set before the shutdown, so the accept loop sees it within one 200 ms poll and exits.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable())
        acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    // The threads are taken out under the lock but joined outside it, as each ending
    // serveConnection takes mutex_ to remove its descriptor; joining under the lock would wait
    // forever.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Shutting a connection down makes its read return 0, which ends its loop.
        for (int fd : connFds_)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(connThreads_);
    }
    for (std::thread& t : threads)
        t.join();
}

void ServiceSim::acceptLoop()
{
    while (!stopping_) {
        pollfd p { listenFd_, POLLIN, 0 };
        // The 200 ms timeout bounds how long stopping_ goes unseen.
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++connections_;
        // Both lists change together under mutex_, which stop also takes before shutting the
        // connections down.
        std::lock_guard<std::mutex> lock(mutex_);
        connFds_.push_back(fd);
        connThreads_.emplace_back([this, fd] { serveConnection(fd); });
    }
}

void ServiceSim::serveConnection(int fd)
{
    QByteArray in;
    char buf[4096];
    bool open = true;
    // Bytes accumulate in `in` across reads, since a request may come in pieces or several may
    // come in one read.
    while (open && !stopping_) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 200) <= 0)
            continue;
        // Zero means the far end closed and a negative value a failure; either ends the
        // connection.
        const ssize_t got = serial_ ? ::read(fd, buf, sizeof buf) : ::recv(fd, buf, sizeof buf, 0);
        if (got <= 0)
            break;
        in.append(buf, static_cast<qsizetype>(got));
        // Take every complete request; drop bytes that cannot start one.
        for (;;) {
            const qsizetype at = in.indexOf("****");
            if (at < 0) {
                in = in.right(3);
                break;
            }
            in.remove(0, at);
            // Seven bytes are the marker plus three length digits.
            if (in.size() < 7)
                break;
            bool ok = false;
            // toInt rejects a length holding a letter; a bad or zero length drops only the marker,
            // so a later "****" in the same bytes can still be found.
            const int n = in.mid(4, 3).toInt(&ok);
            if (!ok || n < 1) {
                in.remove(0, 4);
                continue;
            }
            // The whole frame is n + 13 bytes; for n = 1 the request waits until 14 bytes are in.
            if (in.size() < n + 13)
                break;
            const QByteArray payload = in.mid(7, n);
            const bool framed = in.mid(7 + n, 4) == "++++";
            // Without the end marker only the start marker is dropped and the search resumes after
            // it.
            in.remove(0, framed ? n + 13 : 4);
            if (framed && !answer(fd, payload)) {
                open = false;
                break;
            }
        }
    }
    // Under the lock, closing the descriptor and removing it from connFds_ happen together
    // relative to stop, which shuts down every listed descriptor.
    std::lock_guard<std::mutex> lock(mutex_);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    std::erase(connFds_, fd);
}

bool ServiceSim::sendRaw(int fd, const QByteArray& bytes)
{
    // With no piece size the whole reply is a single piece.
    const int piece = config_.faults.pieceBytes > 0 ? config_.faults.pieceBytes : static_cast<int>(bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const QByteArray part = bytes.mid(at, piece);
        qsizetype done = 0;
        // A write may take less than asked, so each piece is written until done; zero or a failure
        // ends the send with false.
        while (done < part.size()) {
            const ssize_t n = serial_
                ? ::write(fd, part.constData() + done, static_cast<size_t>(part.size() - done))
                : ::send(fd, part.constData() + done, static_cast<size_t>(part.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        if (config_.faults.pieceBytes > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
}

bool ServiceSim::sendFrame(int fd, const QByteArray& payload, bool badLength)
{
    QByteArray out;
    // The garbage goes before the frame in the same write, so the reader must skip it to find the
    // start marker.
    if (config_.faults.garbageBytes > 0)
        out = QByteArray(config_.faults.garbageBytes, 'g');
    out += frameOf(payload, badLength);
    return sendRaw(fd, out);
}

bool ServiceSim::answer(int fd, const QByteArray& payload)
{
    // serveConnection passes only payloads of at least one byte, so the request code always
    // exists.
    const int code = static_cast<std::uint8_t>(payload.at(0));
    ++requests_[static_cast<std::size_t>(code)];
    const ServiceFaults& f = config_.faults;
    // A reply is a zeroed payload of `size` bytes led by its code, usually the request code plus
    // one.
    auto reply = [&](int c, int size) {
        QByteArray p(size, '\0');
        p[0] = static_cast<char>(c);
        return p;
    };
    auto accepted = [&](int c) {
        QByteArray p = reply(c, 2);
        // Second byte 1 accepts, 0 refuses when the refuse fault is set.
        p[1] = static_cast<char>(f.refuse ? 0 : 1);
        return sendFrame(fd, p);
    };
    // Held for the whole answer, including sends and any stall, so all connections are answered
    // one request at a time.
    std::unique_lock<std::mutex> lock(mutex_);
    switch (code) {
    case 10: {
        // 426 bytes: the code, 48 doubles at offsets 8 to 391, 32 relay bits in bytes 392 to 395,
        // and 12 input bits from byte 424.
        QByteArray p = reply(11, 426);
        const int step = valueStep_++;
        // (two plants told apart by their serial numbers: each runs its own part of the day)
        const int unitOffset = int(qHash(config_.serial) % 3600u);
        const double seconds
            = unitOffset + std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        for (int k = 0; k < kChannels; ++k)
            putF64(p, 8 + 8 * k, config_.process ? processValueAt(k, seconds, step + unitOffset) : valueAt(k, step));
        for (int k = 0; k < 32; ++k)
            if (config_.process ? processRelayOn(k, seconds) : (step + k) % 3 == 0)
                p[392 + k / 8] = static_cast<char>(p[392 + k / 8] | (1 << (k % 8)));
        for (int k = 0; k < 12; ++k)
            if (config_.process ? processInputOn(k, seconds) : ((step >> (k % 4)) & 1) != 0)
                p[424 + k / 8] = static_cast<char>(p[424 + k / 8] | (1 << (k % 8)));
        ++valuesReplies_;
        return sendFrame(fd, p);
    }
    case 20: {
        // Padded to 4096 bytes and sent as chunks numbered 8 down to 1, chunk 8 holding the
        // block's first 512 bytes; all eight go in one write.
        const QByteArray block = (config_.process ? processSettingsBlock() : settingsBlock())
                                     .leftJustified(kSettingsChunks * kPackageData, '\0');
        QByteArray all;
        for (int c = kSettingsChunks; c >= 1; --c) {
            QByteArray p = reply(21, 8 + kPackageData);
            putI32(p, 4, c);
            p.replace(8, kPackageData, block.mid((kSettingsChunks - c) * kPackageData, kPackageData));
            if (f.garbageBytes > 0)
                all += QByteArray(f.garbageBytes, 'g');
            all += frameOf(p, false);
        }
        return sendRaw(fd, all);
    }
    case 110: {
        QByteArray p = reply(111, 8);
        // Up to seven Latin-1 characters of the serial number follow the code; the rest stays
        // zero.
        const QByteArray s = config_.serial.toLatin1().left(7);
        p.replace(1, s.size(), s);
        return sendFrame(fd, p);
    }
    case 206:
        return accepted(207);
    case 210:
        return accepted(211);
    case 140:
        return accepted(141);
    case 208: {
        QByteArray p = reply(209, 392);
        putI32(p, 4, 2);
        // Two archive ranges follow the count 2: the full interval as entry 1 and its first half
        // as entry 2; for 100 to 200, mid is 150.
        const std::int32_t mid = config_.archiveFrom + (config_.archiveTo - config_.archiveFrom) / 2;
        const std::int32_t entries[2][3]
            = { { 1, config_.archiveFrom, config_.archiveTo }, { 2, config_.archiveFrom, mid } };
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                putI32(p, 8 + 12 * i + 4 * j, entries[i][j]);
        return sendFrame(fd, p);
    }
    case 212:
    case 142: {
        // 212 answers the archive's interval and 142 the journal's, as two numbers at offsets 4
        // and 8.
        QByteArray p = reply(code + 1, 12);
        putI32(p, 4, code == 212 ? config_.archiveFrom : config_.journalFrom);
        putI32(p, 8, code == 212 ? config_.archiveTo : config_.journalTo);
        return sendFrame(fd, p);
    }
    case 220:
    case 150: {
        // Preparing resets the transfer: active unless refused, the configured count of "not
        // ready" replies, and no package sent yet.
        Transfer& t = code == 220 ? *archive_ : *journal_;
        t.active = !f.refuse;
        t.notReadyLeft = config_.notReadyReplies;
        t.highestSent = 0;
        return accepted(code + 1);
    }
    case 204:
    case 134:
        // A package request shorter than 8 bytes gets no reply and the connection stays open.
        if (payload.size() < 8)
            return true;
        // The number at offset 4 is the last package the program holds; the batch starts after it.
        return answerPackages(fd, code == 204 ? *archive_ : *journal_, getI32(payload, 4), code == 134);
    case 240:
    case 170:
        (code == 240 ? *archive_ : *journal_).active = false;
        ++cancels_;
        return sendFrame(fd, reply(code + 1, 1));
    default:
        return true; // not a request this recorder knows
    }
}

bool ServiceSim::answerPackages(int fd, Transfer& t, std::int32_t last, bool journal)
{
    const ServiceFaults& f = config_.faults;
    const int pkgCode = journal ? 131 : 201;
    const int notReady = journal ? 133 : 203;
    const int complete = journal ? 132 : 202;
    auto one = [&](int c) {
        QByteArray p(1, static_cast<char>(c));
        return sendFrame(fd, p);
    };
    // The stall happens once per simulator, on the first request at or past stallAtPackage, and
    // with mutex_ held every connection waits.
    if (f.stallMs > 0 && !stalled_ && last >= f.stallAtPackage) {
        stalled_ = true;
        // a stall ends early when the simulator is stopped
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(f.stallMs);
        while (!stopping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Returning false closes the connection.
        if (stopping_)
            return false;
    }
    // A transfer never prepared, cancelled, refused or finished answers "not ready".
    if (!t.active || f.neverReady)
        return one(notReady);
    if (t.notReadyLeft > 0) {
        --t.notReadyLeft;
        return one(notReady);
    }
    // Packages are 512-byte slices, the last one shorter: a 1300-byte file gives total 3, the last
    // holding 276 bytes.
    const int total = static_cast<int>((t.bytes.size() + kPackageData - 1) / kPackageData);
    if (last < 0)
        last = 0;
    // A request at or past the end means the program holds everything: the transfer closes and
    // "complete" is sent.
    if (last >= total) {
        t.active = false;
        return one(complete);
    }
    // The batch is built in one buffer: a recorder sends it at once, and the time the
    // simulator takes over it would count as the program's.
    QByteArray out;
    // Room for the batch plus one frame, each frame allowing for a bad-length copy and garbage
    // before both.
    out.reserve((config_.packagesPerReply + 1) * (2 * f.garbageBytes + 2 * (8 + kPackageData + 13)));
    QByteArray pl;
    pl.reserve(8 + kPackageData);
    int frames = 0;
    bool drop = false;
    bool anyWrong = false;
    // Sends packages from last + 1, at most packagesPerReply of them: with last 0, total 3 and 15
    // per reply, packages 1 to 3.
    for (int p = last + 1; p <= total && frames < config_.packagesPerReply; ++p, ++frames) {
        pl.fill('\0', 8);
        pl[0] = static_cast<char>(pkgCode);
        ++packagesSent_;
        // (a batch holding a wrongly numbered package does not end with "complete": that
        // would close the transfer with a hole no request can fill; and a package sent
        // again is sent right, as a line fault would not hit the same package every time)
        const bool wrong
            = f.wrongNumberEvery > 0 && packagesSent_ % f.wrongNumberEvery == 0 && p != total && p > t.highestSent;
        t.highestSent = std::max(t.highestSent, p);
        anyWrong = anyWrong || wrong;
        putI32(pl, 4, wrong ? p + 7 : p);
        const qsizetype at = static_cast<qsizetype>(p - 1) * kPackageData;
        // The last package carries only what remains of the file.
        pl.append(t.bytes.constData() + at, std::min<qsizetype>(kPackageData, t.bytes.size() - at));
        if (f.badLengthEvery > 0 && packagesSent_ % f.badLengthEvery == 0)
            appendFrame(out, pl.constData(), pl.size(), true);
        if (f.garbageBytes > 0)
            out.append(f.garbageBytes, 'g');
        appendFrame(out, pl.constData(), pl.size(), false);
        // The drop happens once per simulator, after the package that reaches the count; only the
        // first half of the batch's bytes is then sent.
        if (f.dropAfterPackages > 0 && !dropped_ && packagesSent_ >= f.dropAfterPackages) {
            dropped_ = true;
            drop = true;
            break;
        }
        // Only when the last package does not also fill the batch: a batch filled exactly ends
        // without a marker, and the next request gets "complete" from the check above.
        if (p == total && frames + 1 < config_.packagesPerReply) {
            // The batch ends early: "complete", or "not ready" when a package of it was
            // wrongly numbered (the program asks again for what it is missing).
            if (f.garbageBytes > 0)
                out += QByteArray(f.garbageBytes, 'g');
            out += frameOf(QByteArray(1, static_cast<char>(anyWrong ? notReady : complete)), false);
            break;
        }
    }
    const bool sent = sendRaw(fd, drop ? out.left(out.size() / 2) : out);
    // Over TCP a drop returns false, so serveConnection closes the connection.
    return sent && (serial_ || !drop); // a serial line is not closed: the batch just stops
}

} // namespace velomark::sim
