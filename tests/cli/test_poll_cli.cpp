// velomark-cli poll and ports against independent Modbus peers: the Python Modbus TCP
// server and a Python Modbus RTU recorder on a pseudo-terminal of its own.

#include "cli_run.h"
#include "support/modbus_tcp_peer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

using velomark::test::CliRun;
using velomark::test::ModbusTcpPeer;
using velomark::test::runCli;

namespace {

// Runs velomark-cli poll and ports as child processes against Python Modbus peers and checks their
// stdout line by line and their exit status. RtuPeer and RefusingPeer each start a Python script,
// read its first stdout line "PORT …" to learn where it listens, and kill it when destroyed. An
// empty path or a zero port means the script never announced itself, and each test asserts that
// first. ScopedPortList sets VELOMARK_SERIAL_PORTS for its lifetime so a CLI started meanwhile can
// map COM names to the pseudo-terminal. kCounts is the counts line that both the TCP and the RTU
// peer make poll print.
const QString kCounts = QStringLiteral("counts: VersionOfStruct=1 CountUserChannels=2 CountAnalogIn=3 "
                                       "CountTemperatures=4 CountDiscreteIn=5 CountAnalogOut=6 "
                                       "CountDiscreteOut=7 CountEvent=8 CountMathChannel=9");

// Skipping empty parts keeps the trailing newline of CLI output from adding an empty last entry,
// so sizes count printed lines only.
QStringList lines(const QString& s)
{
    return s.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString cliPath()
{
    // The binary is looked up next to the test executable; the interrupt test skips itself when it
    // is not there.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velomark-cli");
}

// The RTU recorder of tests/support on its own pseudo-terminal.
class RtuPeer {
public:
    explicit RtuPeer(int address = 1)
    {
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(VELOMARK_TEST_DATA "/../support/modbus_rtu_peer.py"), QString::number(address) });
        QByteArray line;
        // Accumulates output until one whole line has arrived or a wait times out. If the script
        // fails to start or never prints, the loop ends with a partial or empty line and path_
        // stays empty.
        while (proc_.waitForStarted(10000) && !line.endsWith('\n') && proc_.waitForReadyRead(20000))
            line += proc_.readLine();
        // Only a "PORT <path>" line is accepted; anything else leaves path() empty for the test to
        // assert on.
        if (line.startsWith("PORT "))
            path_ = QString::fromLocal8Bit(line.mid(5).trimmed());
    }
    ~RtuPeer()
    {
        // Killing rather than asking the script to stop ensures it cannot outlive the test; the
        // wait reaps it before proc_ is destroyed.
        proc_.kill();
        proc_.waitForFinished(10000);
    }
    const QString& path() const { return path_; }

private:
    QProcess proc_;
    QString path_;
};

// The Python gateway of tests/support whose recorder is off: it refuses every read
// ("all") or the value reads only ("values"), and counts the requests it got.
class RefusingPeer {
public:
    explicit RefusingPeer(const QString& mode)
    {
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(VELOMARK_TEST_DATA "/../support/modbus_exception_peer.py"), mode });
        QByteArray line;
        while (proc_.waitForStarted(10000) && !line.endsWith('\n') && proc_.waitForReadyRead(20000))
            line += proc_.readLine();
        // Same handshake as RtuPeer, but the announced value is a TCP port number; a missing or
        // malformed line leaves port_ at 0.
        if (line.startsWith("PORT "))
            port_ = line.mid(5).trimmed().toInt();
    }
    ~RefusingPeer()
    {
        proc_.kill();
        proc_.waitForFinished(10000);
    }
    int port() const { return port_; }
    // The requests it has got so far.
    int requests()
    {
        // Drains stdout until the script has been quiet for 200 ms, then takes whatever is left,
        // so a count printed just before the call is not missed.
        while (proc_.waitForReadyRead(200))
            seen_ += proc_.readAllStandardOutput();
        seen_ += proc_.readAllStandardOutput();
        // The script can report several times; only the last "REQUESTS " line counts. For example,
        // "REQUESTS 3\nREQUESTS 7\n" gives 7. With no report at all the result is 0, which the
        // test's lower bound then rejects.
        const int at = seen_.lastIndexOf("REQUESTS ");
        return at < 0 ? 0 : seen_.mid(at + 9).split('\n').value(0).trimmed().toInt();
    }

private:
    QProcess proc_;
    QByteArray seen_;
    int port_ = 0;
};

class ScopedPortList {
public:
    // The variable is process-wide, so a CLI started while the object lives inherits it. The
    // destructor removes it so later tests see no port list.
    explicit ScopedPortList(const QString& value) { qputenv("VELOMARK_SERIAL_PORTS", value.toLocal8Bit()); }
    ~ScopedPortList() { qunsetenv("VELOMARK_SERIAL_PORTS"); }
};

} // namespace

TEST(PollCli, ModbusTcpPrintsInformationThenValueSets)
{
    ModbusTcpPeer peer;
    ASSERT_NE(peer.port(), 0);
    const CliRun r = runCli(
        { QStringLiteral("poll"), QStringLiteral("--modbus-tcp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()),
            QStringLiteral("--period"), QStringLiteral("50"), QStringLiteral("--count"), QStringLiteral("3") });
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList l = lines(r.out);
    // Three information lines (serial, date, counts) followed by one values line per poll; --count
    // 3 makes six.
    ASSERT_EQ(l.size(), 6) << r.out.toStdString();
    EXPECT_EQ(l[0], QStringLiteral("serial: 123456"));
    EXPECT_EQ(l[1], QStringLiteral("date: 13.12.26 05:06:07"));
    EXPECT_EQ(l[2], kCounts);
    for (int i = 3; i < 6; ++i) {
        const QStringList v = l[i].mid(QStringLiteral("values: ").size()).split(QLatin1Char(';'));
        ASSERT_TRUE(l[i].startsWith(QStringLiteral("values: ")));
        // Each values line carries 48 semicolon-separated channel values, and every one of the
        // three must match the peer's fixed data.
        ASSERT_EQ(v.size(), 48);
        EXPECT_EQ(v[0], QStringLiteral("10"));
        EXPECT_EQ(v[1], QStringLiteral("20.25"));
        EXPECT_EQ(v[47], QStringLiteral("491.75"));
    }
}

TEST(PollCli, FailuresEndWithAnErrorLine)
{
    ModbusTcpPeer gone;
    ASSERT_NE(gone.port(), 0);
    const int port = gone.port();
    // Stopping the peer after reading its port leaves an address with nothing listening, so the
    // connect must fail.
    gone.stop();

    struct Case {
        QStringList args;
        QString lastLineStart;
    } const cases[] = {
        { { QStringLiteral("--modbus-tcp"), QStringLiteral("127.0.0.1:%1").arg(port) },
            QStringLiteral("error: cannot connect to 127.0.0.1:%1").arg(port) },
        { { QStringLiteral("--modbus-rtu"), QStringLiteral("/nonexistent/tty"), QStringLiteral("--address"),
              QStringLiteral("1") },
            QStringLiteral("error: Ошибка открытия порта: COM") },
        { { QStringLiteral("--modbus-rtu"), QStringLiteral("COM200"), QStringLiteral("--address"),
              QStringLiteral("1") },
            QStringLiteral("error: no serial port COM200") },
    };
    for (const auto& c : cases) {
        // Every failure case must exit non-zero and still end its stdout with an error line rather
        // than print nothing.
        const CliRun r = runCli(QStringList { QStringLiteral("poll") } + c.args);
        EXPECT_NE(r.status, 0);
        ASSERT_FALSE(lines(r.out).isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_TRUE(lines(r.out).last().startsWith(c.lastLineStart)) << r.out.toStdString();
    }
    // Usage mistakes.
    EXPECT_EQ(runCli({ QStringLiteral("poll"), QStringLiteral("--modbus-rtu"), QStringLiteral("COM1") }).status, 2);
    // Exit status 2 marks a usage mistake: just above, --modbus-rtu without --address; here,
    // --baud given with a TCP target.
    EXPECT_EQ(runCli({ QStringLiteral("poll"), QStringLiteral("--modbus-tcp"), QStringLiteral("h"),
                         QStringLiteral("--baud"), QStringLiteral("9") })
                  .status,
        2);
}

TEST(PollCli, ModbusRtuOverAPseudoTerminalByNumberAndPath)
{
    RtuPeer peer;
    ASSERT_FALSE(peer.path().isEmpty()) << "the Python RTU recorder did not start";
    ScopedPortList ports(peer.path());

    const CliRun listed = runCli({ QStringLiteral("ports") });
    // With the port list set to the peer's path, ports must list it first as COM1, tab-separated
    // from the path.
    EXPECT_TRUE(lines(listed.out).value(0) == QStringLiteral("COM1\t") + peer.path()) << listed.out.toStdString();

    // The same poll runs once by COM name, resolved through the port list, and once by the raw
    // path; both must give the same output.
    for (const QString& port : { QStringLiteral("COM1"), peer.path() }) {
        const CliRun r = runCli({ QStringLiteral("poll"), QStringLiteral("--modbus-rtu"), port,
            QStringLiteral("--address"), QStringLiteral("1"), QStringLiteral("--baud"), QStringLiteral("3"),
            QStringLiteral("--period"), QStringLiteral("50"), QStringLiteral("--count"), QStringLiteral("2") });
        EXPECT_EQ(r.status, 0) << r.out.toStdString();
        QStringList l = lines(r.out);
        l.removeIf([](const QString& s) { return s.startsWith(QStringLiteral("error: ")); }); // a slow answer
        // After error lines are dropped, three information lines plus two values lines for --count
        // 2.
        ASSERT_EQ(l.size(), 5) << r.out.toStdString();
        EXPECT_EQ(l[0], QStringLiteral("serial: 654321"));
        EXPECT_EQ(l[1], QStringLiteral("date: 01.02.24 03:04:05"));
        EXPECT_EQ(l[2], kCounts);
        const QStringList v = l[3].mid(8).split(QLatin1Char(';'));
        ASSERT_EQ(v.size(), 48);
        EXPECT_EQ(v[0], QStringLiteral("10"));
        EXPECT_EQ(v[20], QStringLiteral("215")); // a 42-register reply carries 21 values
        // Channels past the 21 the reply fills print as 0.
        EXPECT_EQ(v[21], QStringLiteral("0"));
    }
}

TEST(PollCli, InterruptEndsCleanlyWith130)
{
    if (!QFileInfo::exists(cliPath()))
        GTEST_SKIP() << "velomark-cli not built";
    ModbusTcpPeer peer;
    ASSERT_NE(peer.port(), 0);
    QProcess cli;
    // Started directly rather than through runCli because the test needs the process id to send a
    // signal mid-poll.
    cli.start(cliPath(),
        { QStringLiteral("poll"), QStringLiteral("--modbus-tcp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()),
            QStringLiteral("--period"), QStringLiteral("50") });
    ASSERT_TRUE(cli.waitForStarted(10000));
    QByteArray out;
    // Waits for the first values line so the interrupt arrives while polling is under way, not
    // during connection setup.
    while (!out.contains("values: ") && cli.waitForReadyRead(20000))
        out += cli.readAllStandardOutput();
    ASSERT_TRUE(out.contains("values: ")) << out.toStdString();
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    // A normal exit with code 130 shows the CLI catches SIGINT and ends on its own; being killed
    // by the signal would report a crash exit instead.
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 130);
}

TEST(PollCli, ARecorderThatRefusesEveryReadIsAskedOnceAPeriodAndPollEnds)
{
    // A gateway whose recorder is off answers each read with a Modbus exception: poll
    // asks once a period, prints the error once and gives up after --wait seconds of
    // silence with a non-zero status, short of its --count.
    const QString info = QStringLiteral("error: Ошибка соединения при запросе информации о конфигурации прибора");
    const QString values = QStringLiteral("error: Ошибка соединения при запросе информации о текущих данных");
    struct Case {
        QString mode;
        QStringList lines;
    } const cases[] = {
        { QStringLiteral("all"), { info } },
        { QStringLiteral("values"),
            { QStringLiteral("serial: 123456"), QStringLiteral("date: 13.12.26 05:06:07"), kCounts, values,
                QStringLiteral("error: no values from the recorder for 2 s") } },
    };
    // Used both as --period and as the divisor of the upper bound on requests.
    constexpr int kPeriodMs = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        RefusingPeer peer(c.mode);
        ASSERT_NE(peer.port(), 0) << "the Python gateway did not start";
        // Timing starts before the CLI is launched, so the elapsed time covers its whole run,
        // including the --wait 2 silence.
        const auto started = std::chrono::steady_clock::now();
        const CliRun r = runCli({ QStringLiteral("poll"), QStringLiteral("--modbus-tcp"),
            QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("--period"), QString::number(kPeriodMs),
            QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--wait"), QStringLiteral("2") });
        const auto elapsed
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(r.status, 1) << r.out.toStdString();
        // In mode "all" poll stops at the first information error. In mode "values" the
        // information lines print, the value error prints once, and the give-up line closes the
        // output.
        EXPECT_EQ(lines(r.out), c.lines) << r.out.toStdString();
        const int requests = peer.requests();
        EXPECT_GE(requests, 1);
        // At most one request per period plus slack of four. For example, a run of 2400 ms at 200
        // ms allows 2400 / 200 + 4 = 16 requests, which catches a poll that retries without
        // waiting.
        EXPECT_LE(requests, elapsed / kPeriodMs + 4) << "requests in " << elapsed << " ms";
    }
}
