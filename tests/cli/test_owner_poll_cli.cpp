// velomark-cli probe and poll through the source owner, against recorder stand-ins on
// pseudo-terminals: the test slot, device numbers, several recorders on one line, and
// the value-sequence tester's report.

#include "cli/owner_session.h"
#include "foundation/home.h"

#include "cli_run.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using velomark::test::handFrame;
using velomark::test::PtyPeer;

// Runs velomark-cli in-process with the command word in front.
velomark::test::CliRun run(const char* command, const QStringList& args)
{
    // the home folder stays the test's temporary one
    return velomark::test::runCli(
        QStringList { QStringLiteral("--home"), velomark::homeDir(), QString::fromLatin1(command) } + args);
}

// A recorder that answers its serial number, one settings chunk and values whose
// channel 2 follows `sequence` (then repeats its last value).
void serveRecorder(PtyPeer& peer, const QByteArray& serial, std::vector<double> sequence)
{
    auto step = std::make_shared<std::atomic<int>>(0);
    peer.setAnswer([serial, sequence, step](const QByteArray& req) -> QByteArray {
        switch (std::uint8_t(req.at(0))) {
        case 110:
            return handFrame("\x6f" + serial);
        case 20: {
            QByteArray chunk(8 + 80, '\0');
            chunk[0] = 21;
            chunk[4] = 1;
            chunk[8] = 1;
            std::memcpy(chunk.data() + 9, "Temp", 4);
            return handFrame(chunk);
        }
        case 10: {
            const int n = (*step)++;
            QByteArray p(426, '\0');
            p[0] = 11;
            const double v = sequence.at(std::size_t(std::min<int>(n, int(sequence.size()) - 1)));
            std::memcpy(p.data() + 16, &v, 8);
            return handFrame(p);
        }
        default:
            return {};
        }
    });
}

TEST(OwnerCli, ProbeOverASerialLine)
{
    velomark::test::TempHome home;
    PtyPeer peer;
    serveRecorder(peer, "4837101", { 0.0 });
    const velomark::test::CliRun r
        = run("probe", { QStringLiteral("--serial"), peer.path(), QStringLiteral("--address"), QStringLiteral("3") });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 49);
    EXPECT_EQ(lines[0], QStringLiteral("serial: 4837101"));
    EXPECT_EQ(lines[1], QStringLiteral("channel 1: Temp;;0;0;0;0;0"));

    PtyPeer silent;
    const velomark::test::CliRun none
        = run("probe", { QStringLiteral("--serial"), silent.path(), QStringLiteral("--address"), QStringLiteral("3") });
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора")))
        << none.err.toStdString();
}

// A recorder whose serial number and channel name carry terminal escape sequences:
// probe and poll print them escaped, never as the bytes that would drive the terminal.
TEST(OwnerCli, RecorderTextIsPrintedWithControlCharactersEscaped)
{
    velomark::test::TempHome home;
    PtyPeer peer;
    peer.setAnswer([](const QByteArray& req) -> QByteArray {
        switch (std::uint8_t(req.at(0))) {
        case 110:
            return handFrame(QByteArray("\x6f"
                                        "4\x1b[2J\\7")); // within the 8 bytes of a serial number
        case 20: {
            QByteArray chunk(8 + 80, '\0');
            chunk[0] = 21;
            chunk[4] = 1;
            chunk[8] = 1;
            const QByteArray name("\x1b]0;T\x07\xc2\x9bK\r\n");
            std::memcpy(chunk.data() + 9, name.constData(), std::size_t(name.size()));
            std::memcpy(chunk.data() + 34,
                "\x7f"
                "C",
                2);
            return handFrame(chunk);
        }
        case 10: {
            QByteArray p(426, '\0');
            p[0] = 11;
            return handFrame(p);
        }
        default:
            return {};
        }
    });
    const velomark::test::CliRun probe
        = run("probe", { QStringLiteral("--serial"), peer.path(), QStringLiteral("--address"), QStringLiteral("3") });
    ASSERT_EQ(probe.status, 0) << probe.err.toStdString();
    const QStringList lines = probe.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 49) << probe.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("serial: 4\\x1b[2J\\\\7"));
    EXPECT_EQ(lines[1], QStringLiteral("channel 1: \\x1b]0;T\\x07\\x9bK\\x0d\\x0a;\\x7fC;0;0;0;0;0"));

    const velomark::test::CliRun poll = run("poll",
        { QStringLiteral("--serial"), peer.path(), QStringLiteral("--address"), QStringLiteral("3"),
            QStringLiteral("--count"), QStringLiteral("1") });
    ASSERT_EQ(poll.status, 0) << poll.err.toStdString();
    EXPECT_TRUE(poll.out.startsWith(QStringLiteral("serial: 4\\x1b[2J\\\\7\n"))) << poll.out.toStdString();
    EXPECT_FALSE(poll.out.contains(QChar(0x1b)));
}

TEST(OwnerCli, PollNumbersRecordersInTheOrderGiven)
{
    velomark::test::TempHome home;
    PtyPeer lineA;
    PtyPeer lineB;
    serveRecorder(lineA, "111", { 1.0 });
    serveRecorder(lineB, "222", { 2.0 });
    // two recorders on line A (addresses 1 and 2) and one on line B
    const velomark::test::CliRun r = run("poll",
        { QStringLiteral("--serial"), lineA.path(), QStringLiteral("--address"), QStringLiteral("1"),
            QStringLiteral("--serial"), lineB.path(), QStringLiteral("--address"), QStringLiteral("1"),
            QStringLiteral("--serial"), lineA.path(), QStringLiteral("--address"), QStringLiteral("2"),
            QStringLiteral("--period"), QStringLiteral("100"), QStringLiteral("--count"), QStringLiteral("30") });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("device 1: serial 111\ndevice 2: serial 222\ndevice 3: serial 111\n")))
        << r.out.toStdString();
    // each device's line carries its own recorder's values
    for (auto [device, value] : { std::pair { 1, 1 }, std::pair { 2, 2 }, std::pair { 3, 1 } }) {
        SCOPED_TRACE(device);
        const QRegularExpression line(
            QStringLiteral("^device %1: values: 0;%2;0;").arg(device).arg(value), QRegularExpression::MultilineOption);
        EXPECT_TRUE(line.match(r.out).hasMatch()) << r.out.toStdString();
    }
    EXPECT_EQ(r.out.count(QStringLiteral(": values: ")), 30);

    const velomark::test::CliRun bad = run("poll", { QStringLiteral("--serial"), lineA.path() });
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("needs --address"))) << bad.err.toStdString();
}

TEST(OwnerCli, PollCheckReportsTheSequence)
{
    struct Case {
        const char* name;
        std::vector<double> sequence;
        QString expected;
    };
    // One value more than are printed: the recorder may answer its first value request
    // while it is still being registered, and that value is neither printed nor checked
    // (the period is long enough that a loaded machine registers it before the second).
    const Case cases[] = {
        { "clean", { 0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.0, 0.1, 0.2 },
            QStringLiteral(
                "Count of numbers: 8\nERRORS:\nCount of double value: 0\nCount of max deley: 0\nError_count: 0\n") },
        { "faulty", { 0.0, 0.1, 0.3, 0.3, 0.4, 0.9, 0.5, 0.6, 0.7 },
            QStringLiteral("Count of numbers: 8\nERRORS:\nCount of double value: 1\nCount of delay_2: 1\n"
                           "Count of delay_5: 1\nCount of max deley: 1\nError_count: 4\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velomark::test::TempHome home;
        PtyPeer peer;
        serveRecorder(peer, "333", c.sequence);
        const velomark::test::CliRun r = run("poll",
            { QStringLiteral("--serial"), peer.path(), QStringLiteral("--address"), QStringLiteral("9"),
                QStringLiteral("--period"), QStringLiteral("300"), QStringLiteral("--count"), QStringLiteral("8"),
                QStringLiteral("--check") });
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("serial: 333\nvalues: "))) << "one recorder: no device numbers";
        EXPECT_TRUE(r.out.contains(QStringLiteral("  << TEST RESULTS: >>  \n") + c.expected)) << r.out.toStdString();
        EXPECT_TRUE(velomark::test::readFile(home.file(QStringLiteral("value_test.txt"))).contains("Error_count: "));
    }
}

// A recorder on TCP (127.0.0.1, a free port) that answers its serial number and its
// values but never its settings block; every connection is served on one thread.
class NoSettingsRecorder {
public:
    NoSettingsRecorder()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0
            || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~NoSettingsRecorder()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const Peer& p : peers_)
            ::close(p.fd);
        ::close(listen_);
    }
    int port() const { return port_; }

private:
    struct Peer {
        int fd;
        QByteArray held;
    };
    void run()
    {
        while (!stop_) {
            std::vector<pollfd> fds { { listen_, POLLIN, 0 } };
            for (const Peer& p : peers_)
                fds.push_back({ p.fd, POLLIN, 0 });
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                peers_.push_back({ ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC), {} });
            for (std::size_t i = 1; i < fds.size(); ++i) {
                Peer& p = peers_[i - 1];
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buf[4096];
                const ssize_t n = ::read(p.fd, buf, sizeof buf);
                if (n <= 0)
                    continue;
                p.held.append(buf, n);
                // whole frames: "****", three digits, payload, "++++", two bytes
                for (qsizetype at; (at = p.held.indexOf("****")) >= 0 && p.held.size() >= at + 7;) {
                    const int len = p.held.mid(at + 4, 3).toInt();
                    if (p.held.size() < at + 13 + len)
                        break;
                    const std::uint8_t code = std::uint8_t(p.held.at(at + 7));
                    p.held.remove(0, at + 13 + len);
                    QByteArray reply;
                    if (code == 110)
                        reply = handFrame("\x6f"
                                          "4837555");
                    else if (code == 10)
                        reply = handFrame(QByteArray(1, 11) + QByteArray(425, '\0'));
                    (void)!::write(p.fd, reply.constData(), size_t(reply.size()));
                }
            }
        }
    }
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::vector<Peer> peers_;
    std::thread thread_;
};

// A recorder whose settings block never comes: the probe fails and prints no channels
// (48 empty channels would read as a recorder with nothing set up).
TEST(OwnerCli, TcpProbeWithoutSettingsFails)
{
    velomark::test::TempHome home;
    NoSettingsRecorder recorder;
    ASSERT_GT(recorder.port(), 0);
    const velomark::test::CliRun r = run("probe",
        { QStringLiteral("127.0.0.1:%1").arg(recorder.port()), QStringLiteral("--wait"), QStringLiteral("2") });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err,
        QStringLiteral("error: 127.0.0.1:%1: no channel settings from the recorder within 2 s\n").arg(recorder.port()));
}

// A recorder that falls silent ends the poll with a failure that names it, whether it
// is the only one or one among several, whether it answered a while or never.
TEST(OwnerCli, PollFailsWhenARecorderFallsSilent)
{
    struct Case {
        const char* name;
        int valuesBeforeSilence; // of the second recorder (or the only one); -1: never silent
        bool two;
        const char* count;
        const char* error; // stderr
    };
    const Case cases[] = {
        { "one recorder, silent after 5 values", 5, false, "100",
            "error: the recorder (serial 111) sent no values for 2 s; " },
        { "a dead recorder among two", 0, true, "1000", "error: device 2 (serial 222) sent no values for 2 s" },
        // the live one alone reaches the count: the dead one still fails the poll
        { "a dead recorder, the count reached", 0, true, "3",
            "error: device 2 (serial 222) sent no values for 2 s; 3 of 3 values printed\n" },
        { "two live recorders", -1, true, "6", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velomark::test::TempHome home;
        PtyPeer lineA;
        PtyPeer lineB;
        serveRecorder(lineA, "111", { 1.0 });
        PtyPeer& fading = c.two ? lineB : lineA;
        const QByteArray serial = c.two ? "222" : "111";
        auto answered = std::make_shared<std::atomic<int>>(0);
        const int limit = c.valuesBeforeSilence;
        // the first value request may come while the recorder is being registered
        fading.setAnswer([serial, answered, limit](const QByteArray& req) -> QByteArray {
            switch (std::uint8_t(req.at(0))) {
            case 110:
                return handFrame("\x6f" + serial);
            case 20:
                return handFrame(QByteArray(1, 21) + QByteArray(3, '\0') + QByteArray(1, 1) + QByteArray(83, '\0'));
            case 10:
                if (limit >= 0 && answered->load() >= limit)
                    return {};
                ++*answered;
                return handFrame(QByteArray(1, 11) + QByteArray(425, '\0'));
            default:
                return {};
            }
        });
        QStringList args { QStringLiteral("--serial"), lineA.path(), QStringLiteral("--address"), QStringLiteral("1") };
        if (c.two)
            args << QStringLiteral("--serial") << lineB.path() << QStringLiteral("--address") << QStringLiteral("1");
        args << QStringLiteral("--period") << QStringLiteral("100") << QStringLiteral("--count")
             << QString::fromLatin1(c.count) << QStringLiteral("--wait") << QStringLiteral("2");
        const velomark::test::CliRun r = run("poll", args);
        if (!*c.error) {
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_EQ(r.out.count(QStringLiteral("values: ")), 6);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.error))) << r.err.toStdString();
        if (!c.two) {
            // what came before the silence was printed (less the value that may have
            // answered while the recorder was being registered)
            const auto printed = r.out.count(QStringLiteral("values: "));
            EXPECT_GE(printed, c.valuesBeforeSilence - 1);
            EXPECT_TRUE(r.err.endsWith(QStringLiteral("; %1 of 100 values printed\n").arg(printed)))
                << r.err.toStdString();
        }
    }
}

} // namespace
