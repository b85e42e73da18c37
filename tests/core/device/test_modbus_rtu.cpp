// The Modbus RTU line: its frames and reply checks, and whole exchanges over a
// pseudo-terminal with a small responder standing in for recorders.

#include "device/modbus_rtu_line.h"
#include "device_inf_counts.h"
#include "pty_pair.h"
#include "rtu_responder.h"
#include "support/print_qstring.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace velomark::device;
using velomark::test::PtyPair;
using velomark::test::RtuResponder;
using velomark::test::waitUntil;

namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> v)
{
    std::vector<std::uint8_t> out;
    for (int b : v)
        out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

const std::vector<float> kValues { 10.0f, -2.5f, std::nanf(""), -1000000000.0f, 0.125f };

RSsettings device(std::uint8_t address, int period)
{
    return RSsettings { 1, address, 3, period, 1 };
}

} // namespace

TEST(ModbusRtuFrames, RequestsOnTheWire)
{
    const auto info = rtu_request_frame(ModBusSend { 1, 3, 256, 42 });
    EXPECT_EQ(
        std::vector<std::uint8_t>(info.begin(), info.end()), bytes({ 0x01, 0x03, 0x01, 0x00, 0x00, 0x2A, 0xC5, 0xE9 }));
    const auto& values = rtu_values_request();
    EXPECT_EQ(std::vector<std::uint8_t>(values.begin(), values.end()),
        bytes({ 0x2A, 0x2A, 0x2A, 0x2A, 0x30, 0x30, 0x31, 0x0A, 0x2B, 0x2B, 0x2B, 0x2B, 0x00, 0x00 }));
    EXPECT_EQ(rtu_reply_length(7), 19u);
    EXPECT_EQ(rtu_reply_length(42), 89u);
}

TEST(ModbusRtuFrames, ReplyChecksAndTheirTexts)
{
    const auto good = RtuResponder::valuesReply(1, kValues, 42);
    auto wrongAddress = RtuResponder::valuesReply(2, kValues, 42);
    auto wrongFunction = good;
    wrongFunction[1] = 4;
    wrongFunction.resize(wrongFunction.size() - 2);
    RtuResponder::putCrc(wrongFunction); // its CRC right, the function wrong
    auto badCrc = good;
    badCrc.back() ^= 0x01;
    auto sizeTooLarge = good;
    sizeTooLarge[2] = 250; // says more than arrived

    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;
        QString messages;
    } const cases[] = {
        { "good", good, QString() },
        { "address", wrongAddress, QStringLiteral(" - Ошибка адреса устройства") },
        { "function", wrongFunction, QStringLiteral(" - Ошибка кода функции ModBus") },
        { "crc", badCrc, QStringLiteral(" - Ошибка CRC") },
        { "size", sizeTooLarge, QStringLiteral(" - Ошибка CRC") },
        { "empty", {}, QStringLiteral(" - Ошибка адреса устройства - Ошибка кода функции ModBus - Ошибка CRC") },
    };
    for (const auto& c : cases) {
        const RtuReplyCheck r = check_rtu_reply(c.reply.data(), c.reply.size());
        EXPECT_EQ(r.messages, c.messages) << c.name;
        EXPECT_EQ(r.allOk(), c.messages.isEmpty()) << c.name;
    }

    float v[48] = {};
    EXPECT_EQ(rtu_reply_values(good.data(), good.size(), v), 21); // 84 data bytes: 21 values
    EXPECT_EQ(v[0], 10.0f);
    EXPECT_EQ(v[1], -2.5f);
    EXPECT_TRUE(std::isnan(v[2]));
    EXPECT_EQ(v[3], -1000000000.0f);
    // A size byte beyond the received bytes never reads past them.
    EXPECT_EQ(rtu_reply_values(sizeTooLarge.data(), sizeTooLarge.size(), v), 21);
}

TEST(ModbusRtuLine, InformationThenValuesOverPseudoTerminal)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    RtuResponder responder(pty, [](const RtuResponder::Request& r, int) {
        return r.values ? RtuResponder::valuesReply(1, kValues, 42) : RtuResponder::infoReply(r.address);
    });

    std::atomic<int> replies { 0 };
    TModBusRTUThread line(1, 3, pty.slavePath());
    ASSERT_EQ(line.gExceptionMsg(), QString());
    line.onGetNewValue = [&](TModBusRTUThread*) { ++replies; };

    line.SetProbeDevice(1, 3, 1);
    ASSERT_TRUE(waitUntil([&] {
        if (line.gDevInf().VersionOfStruct == 0)
            line.GetDeviceInf(0); // a reply later than 20 ms on a busy machine is skipped: ask again
        return line.gDevInf().VersionOfStruct != 0;
    }));
    const auto first = responder.rawRequests().front();
    EXPECT_EQ(first, bytes({ 0x01, 0x03, 0x01, 0x00, 0x00, 0x2A, 0xC5, 0xE9 }));
    const TDeviceInf inf = line.gDevInf();
    velomark::test::expectCountsOneToNine(inf);
    EXPECT_EQ(inf.Serial.text(), QString::fromLatin1("654321\0\0", 8)); // exactly the 8 bytes
    EXPECT_EQ(inf.Date.text(), QStringLiteral("01.02.2024 03:04:0"));

    const int slot = line.AddDevice(device(1, 50));
    ASSERT_EQ(slot, 1);
    ASSERT_TRUE(waitUntil([&] { return line.deviceValues(slot).gChanValue[0] == 10.0f; }));
    const TModbusValues v = line.deviceValues(slot);
    EXPECT_EQ(v.gChanValue[1], -2.5f);
    EXPECT_TRUE(std::isnan(v.gChanValue[2]));
    EXPECT_EQ(v.gChanValue[3], -1000000000.0f);
    EXPECT_EQ(v.gChanValue[21], 0.0f); // a 42-register reply carries 21 values
    EXPECT_EQ(v.gRelay, (std::array<std::uint8_t, 32> {}));
    // No reply failed a check (a reply later than 20 ms on a busy machine may have left
    // the probe's connection error, which is not what this looks at).
    for (const QString& check : { rtu_address_error_text(), rtu_function_error_text(), rtu_crc_error_text() })
        EXPECT_FALSE(line.gExceptionMsg().contains(check)) << line.gExceptionMsg().toStdString();
    EXPECT_GE(replies.load(), 2);
}

TEST(ModbusRtuLine, FaultyRepliesAreReportedAndValuesNotTaken)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    std::atomic<bool> badValues { true };
    RtuResponder responder(pty, [&](const RtuResponder::Request& r, int) {
        if (!r.values) {
            auto f = RtuResponder::infoReply(r.address);
            f.back() ^= 0xFF; // wrong CRC: the information is still taken
            return f;
        }
        return RtuResponder::valuesReply(badValues ? 2 : 1, kValues, 42); // answered by device 2
    });
    std::atomic<int> valueReplies { 0 };
    std::atomic<int> missed { 0 };
    TModBusRTUThread line(1, 3, pty.slavePath());
    line.onGetNewValue = [&](TModBusRTUThread* l) {
        if (l->curCommand().Command == TModBusRTUThread::CMD_VALUES)
            ++valueReplies;
    };
    line.onErrorReading = [&](TModBusRTUThread*) { ++missed; };
    line.SetProbeDevice(1, 3, 1);
    // A reply later than the 20 ms response time-out on a busy machine is missed: the
    // probe is asked again then, one request at a time.
    line.GetDeviceInf(0);
    int asked = 1;
    ASSERT_TRUE(waitUntil([&] {
        if (line.gDevInf().VersionOfStruct == 0 && missed.load() >= asked) {
            line.GetDeviceInf(0);
            ++asked;
        }
        return line.gDevInf().VersionOfStruct != 0;
    }));
    // The text holds the last reply's error only (a missed reply left the probe's
    // connection error before it).
    EXPECT_EQ(line.gExceptionMsg(), QStringLiteral(" - Ошибка CRC"));
    EXPECT_EQ(line.gDevInf().CountMathChannel, 9);
    line.ClearExceptionMsg();

    const int slot = line.AddDevice(device(1, 50));
    ASSERT_TRUE(waitUntil([&] { return valueReplies >= 3; }));
    // However many faulty replies came, the text is the current error, not a growing
    // list (a missed probe's late reply may be the first one the values request meets).
    EXPECT_TRUE(waitUntil([&] { return line.gExceptionMsg() == QStringLiteral(" - Ошибка адреса устройства"); }))
        << line.gExceptionMsg().toStdString();
    EXPECT_EQ(line.deviceValues(slot).gChanValue[0], 0.0f);
    badValues = false;
    ASSERT_TRUE(waitUntil([&] { return line.deviceValues(slot).gChanValue[0] == 10.0f; }));
    ASSERT_TRUE(waitUntil([&] { return line.gExceptionMsg().isEmpty(); })) << "a good reply leaves no error";
}

TEST(ModbusRtuLine, ShortReplyRetriedByPriority)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Every information reply and the first values reply are one byte short.
    std::atomic<int> infos { 0 }, values { 0 }, missed { 0 };
    RtuResponder responder(pty, [&](const RtuResponder::Request& r, int) {
        auto f = r.values ? RtuResponder::valuesReply(1, kValues, 42) : RtuResponder::infoReply(r.address);
        const int n = r.values ? ++values : ++infos;
        if (!r.values || n == 1)
            f.pop_back();
        return f;
    });
    TModBusRTUThread line(1, 3, pty.slavePath());
    line.onErrorReading = [&](TModBusRTUThread*) { ++missed; };
    line.SetProbeDevice(1, 3, 1);
    // The line's time-out flushes the pseudo-terminal: on a busy machine the responder
    // may not have read a request by then. Ask again after each miss until one is read.
    line.GetDeviceInf(0);
    int asked = 1;
    ASSERT_TRUE(waitUntil([&] {
        if (infos.load() == 0 && missed.load() >= asked) {
            line.GetDeviceInf(0);
            ++asked;
        }
        return infos.load() >= 1;
    }));
    const int slot = line.AddDevice(device(1, 100));
    ASSERT_TRUE(waitUntil([&] { return line.deviceValues(slot).gChanValue[0] == 10.0f; }));

    // The short values reply ran into the completion time-out and was asked again;
    // the information request (priority 3) was not repeated by the line.
    EXPECT_GE(values.load(), 2);
    EXPECT_LE(infos.load(), asked);
    EXPECT_EQ(line.gDevInf().VersionOfStruct, 0);
    const auto reqs = responder.requests();
    std::size_t first = 0;
    while (first < reqs.size() && !reqs[first].values)
        ++first;
    ASSERT_GE(reqs.size(), first + 2);
    EXPECT_EQ(int(first), infos.load());
    for (std::size_t i = first; i < reqs.size(); ++i)
        EXPECT_TRUE(reqs[i].values) << i;
}

TEST(ModbusRtuLine, UnansweredProbeRaisesTheErrorEventOnce)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    RtuResponder silent(pty, [](const RtuResponder::Request&, int) { return std::vector<std::uint8_t> {}; });
    std::atomic<int> errors { 0 };
    TModBusRTUThread line(1, 3, pty.slavePath());
    line.onErrorReading = [&](TModBusRTUThread*) { ++errors; };
    line.SetProbeDevice(7, 3, 1);
    line.GetDeviceInf(0);
    ASSERT_TRUE(waitUntil([&] { return errors == 1; }));
    EXPECT_EQ(line.gExceptionMsg(), QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора"));

    // Unanswered value requests are asked again and again; the probe's is not. The
    // line's time-out flushes the pseudo-terminal 20 ms after the probe's request: on a
    // busy machine the responder may not have read it by then, so it shows at most once,
    // first.
    line.AddDevice(device(1, 1000));
    ASSERT_TRUE(waitUntil([&] { return silent.requests().size() >= 4; }));
    const auto reqs = silent.requests();
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 0 && !reqs[i].values)
            EXPECT_EQ(reqs[i].address, 7);
        else
            EXPECT_TRUE(reqs[i].values);
    }
    EXPECT_EQ(errors.load(), 1);
}

TEST(ModbusRtuLine, AddDeviceChecksAndPortFailures)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TModBusRTUThread line(1, 3, pty.slavePath());
    line.SetProbeDevice(5, 3, 1); // the probe's address never counts as used

    struct Case {
        RSsettings settings;
        int slot;
        QString message;
    } const cases[] = {
        { device(5, 0), 1, QString() },
        { device(6, 0), 2, QString() },
        { device(5, 0), -1, QStringLiteral("Дублирование адреса") },
        { RSsettings { 2, 9, 3, 0, 1 }, -1, QStringLiteral("Ошибка номера порта") },
    };
    for (const auto& c : cases) {
        line.ClearExceptionMsg();
        EXPECT_EQ(line.AddDevice(c.settings), c.slot);
        EXPECT_EQ(line.gExceptionMsg(), c.message);
    }
    EXPECT_EQ(line.CountOfDevice(), 3);

    // A second line on the same port is refused; so is a path that is no port.
    TModBusRTUThread second(1, 3, pty.slavePath());
    EXPECT_EQ(second.gExceptionMsg(), QStringLiteral("  Ошибка открытия порта"));
    EXPECT_TRUE(second.portErrorText().contains(QStringLiteral("in use"))) << second.portErrorText().toStdString();
    TModBusRTUThread missing(1, 3, QStringLiteral("/nonexistent/tty"));
    EXPECT_EQ(missing.gExceptionMsg(), QStringLiteral("  Ошибка открытия порта"));
    EXPECT_FALSE(missing.Connected());
}

TEST(ModbusRtuLine, DestroyedInTheMidstOfItsWorkOverAndOver)
{
    // Destruction posts the stop and joins the line's thread, whatever it is doing: a
    // reply half read, a request on the wire, a turn due, an event being raised.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    RtuResponder responder(pty, [](const RtuResponder::Request& r, int) {
        return r.values ? RtuResponder::valuesReply(1, kValues, 42) : RtuResponder::infoReply(r.address);
    });
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        std::atomic<int> replies { 0 };
        auto line = std::make_unique<TModBusRTUThread>(1, 3, pty.slavePath());
        ASSERT_EQ(line->gExceptionMsg(), QString());
        line->onGetNewValue = [&](TModBusRTUThread* l) {
            ++replies;
            l->GetDeviceInf(0); // posted from the line's own thread
        };
        line->SetProbeDevice(1, 3, 1);
        line->GetDeviceInf(0);
        line->AddDevice(device(1, 1));
        ASSERT_TRUE(waitUntil([&] { return replies >= 1 + run % 3; }));
        line.reset();
    }
}
