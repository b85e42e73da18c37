// The platform layer: ports by number, the serial port on pseudo-terminals.

#include "device/serial_port.h"
#include "device/serial_ports.h"
#include "pty_pair.h"
#include "support/print_qstring.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace velomark::device;
using velomark::test::PtyPair;
using velomark::test::waitUntil;

namespace {

class ScopedPortList {
public:
    explicit ScopedPortList(const QByteArray& value)
        : old_(qgetenv("VELOMARK_SERIAL_PORTS"))
        , had_(qEnvironmentVariableIsSet("VELOMARK_SERIAL_PORTS"))
    {
        qputenv("VELOMARK_SERIAL_PORTS", value);
    }
    ~ScopedPortList()
    {
        if (had_)
            qputenv("VELOMARK_SERIAL_PORTS", old_);
        else
            qunsetenv("VELOMARK_SERIAL_PORTS");
    }

private:
    QByteArray old_;
    bool had_;
};

} // namespace

TEST(SerialPorts, ListedPathsComeFirstAndAreNumberedFromOne)
{
    PtyPair a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    ScopedPortList env(
        (a.slavePath() + QLatin1Char(':') + b.slavePath() + QLatin1String("::") + a.slavePath()).toLocal8Bit());

    const auto ports = serial_ports();
    ASSERT_GE(ports.size(), 2);
    EXPECT_EQ(ports[0], (SerialPortEntry { 1, a.slavePath() }));
    EXPECT_EQ(ports[1], (SerialPortEntry { 2, b.slavePath() }));
    for (int i = 2; i < ports.size(); ++i) // what /dev offers follows, never a listed path again
        EXPECT_NE(ports[i].path, a.slavePath());
    EXPECT_EQ(ports[1].name(), QStringLiteral("COM2"));
    EXPECT_EQ(serial_port_path(2), b.slavePath());
    EXPECT_EQ(serial_port_caption(2, b.slavePath()), QStringLiteral("COM2 (") + b.slavePath() + QLatin1Char(')'));

    struct Case {
        QString text;
        bool ok;
        int number;
        QString path;
    } const cases[] = {
        { QStringLiteral("COM1"), true, 1, a.slavePath() },
        { QStringLiteral("com2"), true, 2, b.slavePath() },
        { b.slavePath(), true, 2, b.slavePath() },
        { QStringLiteral("/dev/some-unlisted-line"), true, static_cast<int>(ports.size()) + 1,
            QStringLiteral("/dev/some-unlisted-line") },
        { QStringLiteral("COM250"), false, 0, QString() },
        { QStringLiteral("ttyUSB0"), false, 0, QString() },
    };
    for (const auto& c : cases) {
        int number = 0;
        QString path, error;
        EXPECT_EQ(resolve_serial_port(c.text, number, path, error), c.ok) << c.text.toStdString();
        if (c.ok) {
            EXPECT_EQ(number, c.number) << c.text.toStdString();
            EXPECT_EQ(path, c.path);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(SerialPort, ExclusiveOpenWriteWaitRead)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath(), 9600)) << port.errorText().toStdString();

    SerialPort second;
    EXPECT_FALSE(second.open(pty.slavePath(), 9600));
    EXPECT_TRUE(second.errorText().contains(QStringLiteral("in use")));
    SerialPort notAPort;
    EXPECT_FALSE(notAPort.open(QStringLiteral("/dev/null"), 9600));
    EXPECT_FALSE(notAPort.open(QStringLiteral("/nonexistent"), 9600));
    EXPECT_FALSE(notAPort.settingsFailed()); // no port there: not a failure of its settings
    EXPECT_FALSE(port.setBaud(12345)); // not a rate of the table
    PtyPair other;
    SerialPort badSpeed;
    EXPECT_FALSE(badSpeed.open(other.slavePath(), 12345));
    EXPECT_TRUE(badSpeed.settingsFailed()); // the lines report "Ошибка SetCommConfig"
    EXPECT_TRUE(badSpeed.open(other.slavePath(), 9600)); // closed again after the failure
    EXPECT_FALSE(badSpeed.settingsFailed());

    const std::uint8_t out[] = { 1, 2, 3, 0x0A, 0x0D, 0x11, 0x13, 0xFF }; // raw: no byte is special
    ASSERT_TRUE(port.writeAll(out, sizeof out));
    EXPECT_EQ(pty.readExactly(sizeof out, 5000), std::vector<std::uint8_t>(out, out + sizeof out));

    EXPECT_EQ(port.waitReadable(0), 0);
    pty.write({ 9, 8, 7, 0x0D });
    ASSERT_EQ(port.waitReadable(5000), 1);
    ASSERT_TRUE(waitUntil([&] { return port.bytesAvailable() == 4; }));
    std::uint8_t in[16];
    EXPECT_EQ(port.read(in, sizeof in), 4);
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + 4), (std::vector<std::uint8_t> { 9, 8, 7, 0x0D }));

    // wake() ends a wait running on another thread.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port.wake();
    });
    EXPECT_EQ(port.waitReadable(-1), 0);
    waker.join();

    pty.write({ 5, 5 });
    ASSERT_TRUE(waitUntil([&] { return port.bytesAvailable() == 2; }));
    port.purge();
    EXPECT_EQ(port.bytesAvailable(), 0);

    port.close();
    EXPECT_TRUE(second.open(pty.slavePath(), 115200)); // free again once closed
}

TEST(SerialPort, AWriteThatCannotLeaveFailsAtItsDeadline)
{
    // Nobody reads the far end: the line's buffers fill up and the rest of the write can
    // never leave. The write gives up at its deadline instead of holding its caller.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath(), 115200)) << port.errorText().toStdString();
    const std::vector<std::uint8_t> block(1 << 20, 0x55);
    auto written = std::async(std::launch::async, [&] { return port.writeAll(block.data(), block.size(), 200); });
    ASSERT_EQ(written.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_FALSE(written.get());
    EXPECT_TRUE(port.errorText().contains(QStringLiteral("timed out"))) << port.errorText().toStdString();

    // Once the far end reads again, a short write leaves well inside its deadline.
    pty.read(100);
    port.purge();
    while (!pty.read(50).empty()) { }
    const std::uint8_t frame[] = { 0x01, 0x03, 0x01, 0x00, 0x00, 0x2A, 0xC5, 0xE9 };
    EXPECT_TRUE(port.writeAll(frame, sizeof frame, 5000)) << port.errorText().toStdString();
}
