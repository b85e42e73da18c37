// The owner of all sources, with stand-in sources that record what they are asked:
// device numbers, the source index rule, connection tests, line reuse, polling and
// the remote export.

#include "device/source_owner.h"

#include "support/print_qstring.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using namespace velomark::device;

// Shared by the factory and every source and line it makes, so one list holds all requests in the
// order the owner issued them, across TCP sources and serial slots.
struct Calls {
    QStringList log;
    void add(const QString& s) { log.append(s); }
};

// Each request is logged as the source's "host:port" name followed by what was asked, which lets
// the tests compare exact sequences such as number, state request, then polling start.
class FakeTcp : public RecorderSource {
public:
    FakeTcp(Calls& c, QString name)
        : calls(c)
        , name(std::move(name))
    { }
    TConnection_regim kind() const override { return R_VELOWORKER_TCP; }
    void setDeviceID(std::int16_t i) override
    {
        id = i;
        calls.add(name + QStringLiteral(" id %1").arg(i));
    }
    void bindEvents(RecorderEvents e) override { events = std::move(e); }
    // The period is stored before startPolling logs it, and it stays stored, so a later
    // StartReadingData restarts polling with the same value (2000 in the polling test) without
    // another state request.
    void start(std::int32_t p) override
    {
        calls.add(name + QStringLiteral(" state 20"));
        period_ = p;
        startPolling();
    }
    void startPolling() override { calls.add(name + QStringLiteral(" start %1").arg(period_)); }
    void stopPolling() override { calls.add(name + QStringLiteral(" stop")); }
    bool transfers() const override { return true; }
    void SendRequestOfRange(TRequest_cmd cmd) override { calls.add(name + QStringLiteral(" range %1").arg(cmd)); }
    void SendRequestOfData(TRequest_cmd cmd, const Tparams_for_arch_data_export* p, qint64) override
    {
        calls.add(name + QStringLiteral(" params ") + p->path);
        calls.add(name + QStringLiteral(" data %1").arg(cmd));
    }
    void SendCancelState(TRequest_cmd cmd) override { calls.add(name + QStringLiteral(" cancel %1").arg(cmd)); }
    void SendTestRequestForArchPkg(std::int32_t n) override { calls.add(name + QStringLiteral(" pkg %1").arg(n)); }
    // A reply to request `code`, as the TCP source raises it: values only for a values reply.
    void reply(int code)
    {
        // Only code 10 raises values; any other code, such as the settings reply 20, does nothing,
        // and so does any reply before the owner has bound onValues.
        if (code != 10 || !events.onValues)
            return;
        DeviceValues v;
        v.deviceID = id;
        v.kind = R_VELOWORKER_TCP;
        v.values = vals;
        // Channel 1 of this source goes as the second argument; with gChanValue {5.0, 0.2} the
        // owner gets 0.2, which the values test counts toward the tester.
        events.onValues(v, vals.gChanValue[1]);
    }

    Calls& calls;
    QString name;
    // Zero until the owner numbers the source, and a values reply carries whatever is stored here.
    std::int16_t id = 0;
    std::int32_t period_ = 0;
    TServiceValues vals;
    RecorderEvents events;
};

// One serial port whose devs vector keeps the connection-test slot at index 0 and registered
// devices from index 1 on; slots are addressed by that index everywhere.
class FakeLine : public SerialLine {
public:
    FakeLine(Calls& c, std::uint8_t port, QString error)
        : calls(c)
        , port(port)
        , error(std::move(error))
    {
        // Slot 0 exists from the start, so the first AddDevice returns 1 and CountOfDevice reports
        // 1 for a line holding only its test slot.
        devs.resize(1);
    }
    QString gExceptionMsg() const override { return error; }
    std::uint8_t gPortNum() const override { return port; }
    int CountOfDevice() const override { return int(devs.size()); }
    // The stored settings come back from testSlotSettings; addSerial relies on this, since the
    // "add" log shows the address given here with the period passed to SaversSource.
    void requestTestDeviceInf(std::uint8_t a, std::uint8_t b, std::int16_t t) override
    {
        test.Address = a;
        test.BaundRate = b;
        test.DeviceType = t;
        test.PortNum = port;
        calls.add(QStringLiteral("COM%1 test %2").arg(port).arg(a));
    }
    RSsettings testSlotSettings() const override { return test; }
    int AddDevice(const RSsettings& s) override
    {
        // The scan starts at 1 so the test slot's own address never counts as a duplicate.
        for (std::size_t i = 1; i < devs.size(); ++i)
            if (devs[i].settings.Address == s.Address) {
                // On a duplicate the error text is set and -1 returned without adding, and the
                // owner then reports 0 and this text through FExceptionMsg.
                error = QStringLiteral("Дублирование адреса");
                return -1;
            }
        // A new slot starts with number 0 and default values until the owner calls setDeviceID.
        devs.push_back({ s, 0, {} });
        calls.add(QStringLiteral("COM%1 add %2 period %3").arg(port).arg(s.Address).arg(s.Period));
        // The reply is raised before the index is returned, so it carries number 0; the last test
        // uses this to check values of an unnumbered device.
        if (answerWhileAdded) // the line thread answers before the number is given
            onValue(int(devs.size() - 1), 10);
        return int(devs.size() - 1);
    }
    void setDeviceID(int slot, std::int16_t id) override { devs.at(std::size_t(slot)).id = id; }
    std::int16_t deviceID(int slot) const { return devs.at(std::size_t(slot)).id; }
    TChannelSettingsArray settings(int) const override { return {}; }
    int settingsApplied(int) const override { return 0; }
    std::unique_ptr<RecorderSource> recorder(int slot) override;
    void bindEvents(RecorderEvents r, TestSlotEvents t) override
    {
        recorders = std::move(r);
        testSlot = std::move(t);
    }
    // A reply to request `code` of a slot, as the line raises it.
    void onValue(int slot, int code)
    {
        // Any code on slot 0 reports the device information, so the test's code 110 is not checked
        // here.
        if (slot == 0) {
            if (testSlot.onDeviceInf)
                testSlot.onDeviceInf(inf);
            return;
        }
        // For other slots only code 10 produces values; 209 in the values test produces nothing.
        if (code != 10 || !recorders.onValues)
            return;
        DeviceValues v;
        v.deviceID = devs.at(std::size_t(slot)).id;
        v.kind = R_VELOWORKER_485;
        v.values = devs.at(std::size_t(slot)).vals;
        // The second argument is always slot 1's channel 1, whichever slot replied, which is why
        // the values test sets devs[1] before the replies whose tester value it counts.
        recorders.onValues(v, devs.at(1).vals.gChanValue[1]);
    }
    // A request of a slot went unanswered: only the test slot's is reported.
    void onError(int slot)
    {
        // Errors on device slots are dropped here, so the owner's error event can only come from
        // slot 0.
        if (slot == 0 && testSlot.onError)
            testSlot.onError(error);
    }

    struct Slot {
        RSsettings settings;
        std::int16_t id;
        TServiceValues vals;
    };
    Calls& calls;
    std::uint8_t port;
    QString error;
    RSsettings test;
    TDeviceInf inf;
    std::vector<Slot> devs;
    bool answerWhileAdded = false;
    RecorderEvents recorders;
    TestSlotEvents testSlot;
};

// A view of one slot on a FakeLine, held by reference, so the line must outlive it; its numbering
// writes into the line's devs, which lets tests read the owner's numbers back through
// FakeLine::deviceID.
class FakeSlot : public RecorderSource {
public:
    FakeSlot(FakeLine& line, int slot)
        : line(line)
        , slot(slot)
    { }
    TConnection_regim kind() const override { return R_VELOWORKER_485; }
    void setDeviceID(std::int16_t id) override { line.setDeviceID(slot, id); }
    // Logs the port and slot index, giving entries like "COM3 start 1" that the polling test
    // compares.
    void startPolling() override { line.calls.add(QStringLiteral("COM%1 start %2").arg(line.port).arg(slot)); }
    void stopPolling() override { line.calls.add(QStringLiteral("COM%1 stop %2").arg(line.port).arg(slot)); }
    bool transfers() const override { return true; }
    void SendRequestOfRange(TRequest_cmd cmd) override
    {
        line.calls.add(QStringLiteral("COM%1 range %2 slot %3").arg(line.port).arg(cmd).arg(slot));
    }
    void SendRequestOfData(TRequest_cmd cmd, const Tparams_for_arch_data_export* p, qint64) override
    {
        line.calls.add(QStringLiteral("COM%1 params ").arg(line.port) + p->path);
        line.calls.add(QStringLiteral("COM%1 data %2").arg(line.port).arg(cmd));
    }
    void SendCancelState(TRequest_cmd cmd) override
    {
        line.calls.add(QStringLiteral("COM%1 cancel %2").arg(line.port).arg(cmd));
    }

    FakeLine& line;
    const int slot;
};

std::unique_ptr<RecorderSource> FakeLine::recorder(int slot)
{
    // Each call makes a new view bound to this line and the given slot; nothing is cached.
    return std::make_unique<FakeSlot>(*this, slot);
}

// Keeps a raw pointer to every source and line it makes, in creation order, so tests can raise
// replies after handing the objects over; a pointer is valid only while the holder of the returned
// unique_ptr keeps the object.
class FakeFactory : public SourceFactory {
public:
    std::unique_ptr<RecorderSource> makeTcpSource(const QString& host, std::uint16_t port) override
    {
        auto s = std::make_unique<FakeTcp>(calls, host + QStringLiteral(":%1").arg(port));
        tcp.push_back(s.get());
        return s;
    }
    std::unique_ptr<SerialLine> makeRsLine(std::uint8_t port, std::uint8_t baud) override
    {
        // Logged on each call, so counting this entry shows whether the owner opened a port again
        // or reused its line.
        calls.add(QStringLiteral("open COM%1 baud %2").arg(port).arg(baud));
        auto l = std::make_unique<FakeLine>(
            calls, port, badPorts.contains(port) ? QStringLiteral("  Ошибка открытия порта") : QString());
        lines.push_back(l.get());
        return l;
    }
    std::unique_ptr<RecorderSource> makeModbusSource(const QString&, std::uint16_t) override { return nullptr; }
    std::unique_ptr<SerialLine> makeModbusRtuLine(std::uint8_t, std::uint8_t) override { return nullptr; }

    Calls calls;
    QList<int> badPorts;
    std::vector<FakeTcp*> tcp;
    std::vector<FakeLine*> lines;
};

// Members are built in declaration order, so factory exists before owner takes it, and calls
// refers into the factory's log for the whole test.
struct OwnerFixture : ::testing::Test {
    velomark::test::TempHome home;
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
    TSourceOwner owner { factory };
    QStringList& calls = factory->calls.log;

    // A serial device found by a test on slot 0 and registered.
    std::int16_t addSerial(std::uint8_t port, std::uint8_t address, const QString& serial)
    {
        // The line is opened or reused at baud 7, the address is tested on its slot 0, and
        // SaversSource then registers the tested device, returning its number or 0 when refused.
        const int line = owner.Add_rsSource(port, 7);
        owner.requestRSDeviceInf(line, address, 7, 1);
        return owner.SaversSource(port, 1000, serial);
    }
};

// source_index counts earlier devices of the same kind: TCP sources from 0, serial devices from 1
// because slot 0 is the test slot. Id 6 is the third RS-485 device, so 3; id 5 is the second TCP
// source, so 1; Modbus and unknown numbers give -1.
TEST(SourceIndex, CountsDevicesOfTheSameKindBefore)
{
    std::vector<TDeviceID> devices;
    const TConnection_regim kinds[]
        = { R_VELOWORKER_TCP, R_VELOWORKER_485, R_MODBUS_TCP, R_VELOWORKER_485, R_VELOWORKER_TCP, R_VELOWORKER_485 };
    for (TConnection_regim k : kinds) {
        TDeviceID d;
        d.deviceID = std::int16_t(devices.size() + 1);
        d.conn_type = k;
        devices.push_back(d);
    }
    const std::pair<std::int16_t, int> cases[] = {
        { 1, 0 }, // first TCP source
        { 2, 1 }, // first RS-485 device: slot 1
        { 3, -1 }, // Modbus
        { 4, 2 }, // slot 2
        { 5, 1 }, // second TCP source
        { 6, 3 },
        { 7, -1 }, // unknown number
        { 0, -1 },
    };
    for (auto [id, index] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(source_index(devices, id), index);
    }
}

TEST_F(OwnerFixture, DevicesAreNumberedInTheOrderAdded)
{
    // Numbers run across kinds in the order added: TCP 1, serial 2, TCP 3, serial 4.
    EXPECT_EQ(owner.AddtcpSource(QStringLiteral("10.0.0.5"), 502, 1500, QStringLiteral("12345678")), 1);
    EXPECT_EQ(addSerial(3, 4, QStringLiteral("555")), 2);
    EXPECT_EQ(owner.AddtcpSource(QStringLiteral("10.0.0.6"), 502, 1000, QStringLiteral("777")), 3);
    EXPECT_EQ(addSerial(3, 5, QStringLiteral("556")), 4);

    ASSERT_EQ(owner.FcountOfAllDevice(), 4);
    EXPECT_EQ(owner.AllDevice()[0].Serial.text(), QStringLiteral("1234567")); // cut to 7
    EXPECT_EQ(owner.AllDevice()[1].conn_type, R_VELOWORKER_485);
    EXPECT_EQ(owner.AllDevice()[2].conn_type, R_VELOWORKER_TCP);
    // The line's slots 1 and 2 received numbers 2 and 4 through FakeSlot::setDeviceID.
    EXPECT_EQ(factory->lines.at(0)->deviceID(1), 2);
    EXPECT_EQ(factory->lines.at(0)->deviceID(2), 4);
    // a TCP source asks for the settings once, then polls with its period
    EXPECT_EQ(calls.mid(0, 3),
        (QStringList { QStringLiteral("10.0.0.5:502 id 1"), QStringLiteral("10.0.0.5:502 state 20"),
            QStringLiteral("10.0.0.5:502 start 1500") }));
    EXPECT_TRUE(calls.contains(QStringLiteral("COM3 add 5 period 1000")));
    // The second serial device on port 3 joins the already open line.
    EXPECT_EQ(calls.count(QStringLiteral("open COM3 baud 7")), 1); // the line is reused

    // a duplicate address is refused and registers nothing
    EXPECT_EQ(addSerial(3, 5, QStringLiteral("999")), 0);
    EXPECT_EQ(owner.FExceptionMsg(), QStringLiteral("Дублирование адреса"));
    EXPECT_EQ(owner.FcountOfAllDevice(), 4);
}

TEST_F(OwnerFixture, ConnectionTestOnSlotZeroRaisesItsEvents)
{
    int ok = 0;
    int failed = 0;
    owner.FReciveDeviceInf = [&] { ++ok; };
    owner.FReciveError = [&] { ++failed; };

    // The first line gets index 0, which requestRSDeviceInf then takes as its line argument.
    EXPECT_EQ(owner.Add_rsSource(4, 7), 0);
    owner.requestRSDeviceInf(0, 9, 7, 1);
    FakeLine* line = factory->lines.at(0);
    EXPECT_EQ(line->test.Address, 9);
    line->inf.Serial = QStringLiteral("4837001");
    // Slot 0's reply goes through the owner to FReciveDeviceInf, and the owner keeps the reported
    // information.
    line->onValue(0, 110);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(owner.FDeviceInf().Serial.text(), QStringLiteral("4837001"));

    line->error = QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора");
    // FakeLine drops slot 2's error itself, so only slot 0's reaches the owner.
    line->onError(2); // another slot: ignored
    EXPECT_EQ(failed, 0);
    line->onError(0);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(owner.FExceptionMsg(), line->error);

    // a port that can't be opened: -1, its text, and no line kept
    factory->badPorts = { 5 };
    EXPECT_EQ(owner.Add_rsSource(5, 7), -1);
    EXPECT_EQ(owner.FExceptionMsg(), QStringLiteral("  Ошибка открытия порта"));
    EXPECT_EQ(owner.countOfrsSource(), 1);
}

TEST_F(OwnerFixture, TestLinesWithoutDevicesAreDiscarded)
{
    owner.Add_rsSource(1, 7); // tested, never registered
    owner.Add_rsSource(2, 7);
    EXPECT_EQ(owner.countOfrsSource(), 2);
    // The argument is a port number: port 2's line goes, and port 9 matches nothing.
    owner.CloseTestDevice(2);
    EXPECT_EQ(owner.countOfrsSource(), 1);
    owner.CloseTestDevice(9); // no such line: nothing
    EXPECT_EQ(owner.countOfrsSource(), 1);

    // registering on a second line clears lines left with only their test slot
    EXPECT_EQ(addSerial(3, 1, QStringLiteral("100")), 1);
    ASSERT_EQ(owner.countOfrsSource(), 1);
    EXPECT_EQ(owner.rsSourceAt(0)->gPortNum(), 3);
    owner.Add_rsSource(6, 7);
    owner.CloseTestDevice(3); // has a device: stays
    // Removes port 6's line, which has only its test slot, and keeps port 3's with its device.
    owner.ClearTestRSsource();
    ASSERT_EQ(owner.countOfrsSource(), 1);
    EXPECT_EQ(owner.rsSourceAt(0)->gPortNum(), 3);
}

TEST_F(OwnerFixture, PollingStartsAndStopsEverySourceButTheTestSlot)
{
    // With no sources registered nothing is logged, not even for test slots.
    owner.StartReadingData(); // no devices: nothing at all
    EXPECT_TRUE(calls.isEmpty());
    owner.AddtcpSource(QStringLiteral("h"), 1, 2000, QStringLiteral("1"));
    addSerial(3, 1, QStringLiteral("2"));
    addSerial(3, 2, QStringLiteral("3"));
    calls.clear();
    owner.StopReadingData();
    EXPECT_FALSE(owner.gReadingState());
    // Each TCP source and each registered slot is stopped; no entry names slot 0.
    EXPECT_EQ(calls,
        (QStringList { QStringLiteral("h:1 stop"), QStringLiteral("COM3 stop 1"), QStringLiteral("COM3 stop 2") }));
    calls.clear();
    owner.StartReadingData();
    EXPECT_TRUE(owner.gReadingState());
    EXPECT_EQ(calls,
        (QStringList {
            QStringLiteral("h:1 start 2000"), QStringLiteral("COM3 start 1"), QStringLiteral("COM3 start 2") }));
}

TEST_F(OwnerFixture, RemoteExportGoesToTheDevicesSource)
{
    owner.AddtcpSource(QStringLiteral("h"), 1, 1000, QStringLiteral("11"));
    addSerial(3, 1, QStringLiteral("22"));
    addSerial(3, 2, QStringLiteral("33"));
    Tparams_for_arch_data_export p;
    p.path = QStringLiteral("tmp/a");

    struct Case {
        std::int16_t device;
        int type;
        QStringList expected;
    };
    const Case cases[] = {
        { 1, 1,
            { QStringLiteral("h:1 range 0"), QStringLiteral("h:1 params tmp/a"), QStringLiteral("h:1 data 3"),
                QStringLiteral("h:1 cancel 7") } },
        { 3, 2,
            { QStringLiteral("COM3 range 2 slot 2"), QStringLiteral("COM3 params tmp/a"), QStringLiteral("COM3 data 4"),
                QStringLiteral("COM3 cancel 8") } },
        { 9, 1, {} }, // unknown device: state only
    };
    // Per case the export runs range request, params and data request, a refused second request,
    // then cancel; device 1 with type 1 uses commands 0, 3, 7 and device 3, slot 2, with type 2
    // uses 2, 4, 8. Device 9 logs nothing yet still reaches EX_DATA.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        calls.clear();
        owner.TimeRange_Remote_Export(c.device, c.type);
        owner.SetExportParams(p);
        EXPECT_EQ(owner.exportState().exp_state, EX_DATA);
        // Sends nothing: no second range request appears in any expected list.
        owner.TimeRange_Remote_Export(1, 1); // ignored while a transfer runs
        owner.CloseRemoteExport();
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(owner.exportState().exp_state, EX_OFF);
        EXPECT_EQ(owner.exportState().exp_dev_id, 0);
    }

    // the relayed events carry the kind of export asked for
    int kind = -1;
    owner.FUniRange = [&](const TTime_Interval&, int k) { kind = k; };
    owner.TimeRange_Remote_Export(2, 1);
    // The line's bound event is raised directly, and FUniRange must carry the type 1 given to
    // TimeRange_Remote_Export.
    factory->lines.at(0)->recorders.transfer.onReciveRange(2, TTime_Interval { 1, 2 });
    EXPECT_EQ(kind, 1);
    owner.CloseRemoteExport();

    // the test aid only reaches a TCP source during an archive export
    calls.clear();
    owner.TimeRange_Remote_Export(1, 1);
    owner.Send_test_pkg_num(5);
    owner.CloseRemoteExport();
    // Device 2 is a serial slot, so the package request sent while its export is open must not
    // appear in the log.
    owner.TimeRange_Remote_Export(2, 1);
    owner.Send_test_pkg_num(6);
    EXPECT_TRUE(calls.contains(QStringLiteral("h:1 pkg 5")));
    EXPECT_FALSE(calls.join(QLatin1Char(' ')).contains(QStringLiteral("pkg 6")));
}

TEST_F(OwnerFixture, ValuesCarryTheDeviceNumberAndFeedTheTester)
{
    owner.AddtcpSource(QStringLiteral("h"), 1, 1000, QStringLiteral("11"));
    addSerial(3, 1, QStringLiteral("22"));
    addSerial(3, 2, QStringLiteral("33"));
    std::vector<std::pair<int, double>> seen;
    owner.FonNewValues = [&](const DeviceValues& v) { seen.emplace_back(v.deviceID, v.values.gChanValue[0]); };
    FakeLine* line = factory->lines.at(0);
    line->devs[1].vals.gChanValue[1] = 0.1; // the tester follows slot 1 of the line
    line->devs[2].vals.gChanValue[0] = 7.0;
    line->devs[2].vals.gChanValue[1] = 99.0;
    // Carries slot 2's number 3 and channel 0 value 7.0, while slot 1's 0.1 goes to the tester.
    line->onValue(2, 10);
    line->onValue(2, 209); // not a value reply: nothing
    factory->tcp.at(0)->vals.gChanValue = { 5.0, 0.2 };
    factory->tcp.at(0)->reply(20); // the settings reply: nothing
    factory->tcp.at(0)->reply(10);
    line->devs[1].vals.gChanValue[1] = 0.2; // a repeat
    // Slot 1 has no channel 0 set, so it gives number 2 with 0.0, and its tester value 0.2 repeats
    // the TCP source's 0.2.
    line->onValue(1, 10);

    EXPECT_EQ(seen, (std::vector<std::pair<int, double>> { { 3, 7.0 }, { 1, 5.0 }, { 2, 0.0 } }));
    EXPECT_EQ(owner.testerCounts().num_count, 3);
    // The tester saw 0.1, 0.2 and 0.2: three values, one repeated.
    EXPECT_EQ(owner.testerCounts().double_value, 1);

    // In design mode a reply neither reaches FonNewValues nor moves the tester count.
    owner.setDesignMode(true); // neither handed on nor counted
    line->onValue(1, 10);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(owner.testerCounts().num_count, 3);
}

TEST_F(OwnerFixture, ValuesOfADeviceNotYetNumberedAreCountedButReachNoPanel)
{
    const int index = owner.Add_rsSource(3, 7);
    owner.requestRSDeviceInf(index, 1, 7, 1);
    FakeLine* line = factory->lines.at(0);
    // Set after the line's test, so only the reply raised inside AddDevice, with number 0, is
    // affected.
    line->answerWhileAdded = true;
    std::vector<int> seen;
    owner.FonNewValues = [&](const DeviceValues& v) { seen.push_back(v.deviceID); };
    ASSERT_EQ(owner.SaversSource(3, 1000, QStringLiteral("22")), 1);
    line->onValue(1, 10);

    EXPECT_EQ(seen, std::vector<int> { 1 }) << "only the value set that came after the number";
    // Both replies count toward the tester, but only the one after numbering reached FonNewValues.
    EXPECT_EQ(owner.testerCounts().num_count, 2);
}

} // namespace
