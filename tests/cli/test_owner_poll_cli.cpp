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
    // while it is still being registered, and that value is neither printed nor checked.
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
                QStringLiteral("--period"), QStringLiteral("100"), QStringLiteral("--count"), QStringLiteral("8"),
                QStringLiteral("--check") });
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("serial: 333\nvalues: "))) << "one recorder: no device numbers";
        EXPECT_TRUE(r.out.contains(QStringLiteral("  << TEST RESULTS: >>  \n") + c.expected)) << r.out.toStdString();
        EXPECT_TRUE(velomark::test::readFile(home.file(QStringLiteral("value_test.txt"))).contains("Error_count: "));
    }
}

} // namespace
