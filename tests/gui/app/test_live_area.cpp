// The live area fed by the window's recorders with stand-in sources: one child panel at the start,
// splits and layout, design mode (nothing shown, the tester not fed), values reaching
// the widgets in arrival order with one paint per burst, each recorder's own channel
// settings on one or two serial lines, relays and inputs from service sources only.

#include "app/window_recorders.h"
#include "device/source_owner.h"
#include "foundation/helpers.h"
#include "foundation/measurement.h"
#include "live/base_panel.h"
#include "live/child_panel.h"
#include "live/digital_widgets.h"
#include "live/live_layout_panels.h"
#include "sim/service_sim.h"
#include "support/test_support.h"
#include "toolkit/app_fonts.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace velomark::device;

using velomark::test::processUntil;

// Runs everything queued for the UI thread, paints included.
void settle()
{
    // Several passes are made so that events posted while earlier ones run, such as a paint
    // scheduled by a widget update, are also handled before the test looks at the screen. The
    // count is fixed at five rather than waiting until the queue is idle.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Builds settings for every channel. Channel k (counted from 0) gets id k+1, the name prefix plus
// k+1, the unit prefix plus "u", the given decimals, 4 bits and a scale maximum of 100. For
// example, prefix "A" names channel index 4 "A5" with unit "Au", which is what the settings test
// expects.
TChannelSettingsArray namedSettings(const QString& prefix, int decimals)
{
    // Value-initialised, so fields not set below keep their defaults.
    TChannelSettingsArray a {};
    for (int k = 0; k < kChannelCount; ++k) {
        a[std::size_t(k)].chan_id = std::uint8_t(k + 1);
        a[std::size_t(k)].name_of_channel = prefix + QString::number(k + 1);
        a[std::size_t(k)].unit_of_measure = prefix + QStringLiteral("u");
        a[std::size_t(k)].point_pos = std::uint8_t(decimals);
        a[std::size_t(k)].count_of_bits = 4;
        a[std::size_t(k)].scale_max = 100;
    }
    return a;
}

// A service-protocol TCP source that delivers what the test sets, on the test's thread.
class StandInTcp : public RecorderSource {
public:
    TConnection_regim kind() const override { return R_VELOWORKER_TCP; }
    // The id stored here is stamped on every delivered set, so the window can tell two TCP sources
    // apart.
    void setDeviceID(std::int16_t i) override { id = i; }
    void bindEvents(RecorderEvents e) override { events = std::move(e); }
    TChannelSettingsArray settings() const override { return sett; }
    bool transfers() const override { return true; }

    // Delivers a set as the source's thread would: the reply to its value request.
    void deliver(const TServiceValues& v)
    {
        DeviceValues d;
        d.deviceID = id;
        d.kind = R_VELOWORKER_TCP;
        d.values = v;
        // The second argument is channel index 1 of the set; the design-mode test expects the
        // tester to count from that channel.
        events.onValues(d, v.gChanValue[1]);
    }

    std::int16_t id = 0;
    TChannelSettingsArray sett {};
    RecorderEvents events;
};

// A service-protocol serial line: slot 0 tests, slotList from 1 hold registered recorders,
// each with its own settings.
class StandInLine : public SerialLine {
public:
    // Slot 0 is created up front, so the first registered recorder gets slot 1. CountOfDevice
    // counts slot 0 too.
    explicit StandInLine(std::uint8_t port)
        : port(port)
    {
        slotList.resize(1);
    }
    QString gExceptionMsg() const override { return {}; }
    std::uint8_t gPortNum() const override { return port; }
    int CountOfDevice() const override { return int(slotList.size()); }
    // Only the address is kept; testSlotSettings hands it back as the test slot's settings.
    void requestTestDeviceInf(std::uint8_t a, std::uint8_t, std::int16_t) override { test.Address = a; }
    RSsettings testSlotSettings() const override { return test; }
    int AddDevice(const RSsettings& s) override
    {
        // The slot copies nextSettings at the moment it is added, so later changes affect only
        // later recorders; addSerial sets it before registering.
        slotList.push_back(Slot { s, 0, {}, nextSettings });
        return int(slotList.size()) - 1;
    }
    // at() throws for a slot index that was never added.
    void setDeviceID(int slot, std::int16_t id) override { slotList.at(std::size_t(slot)).id = id; }
    TChannelSettingsArray settings(int slot) const override { return slotList.at(std::size_t(slot)).sett; }
    int settingsApplied(int) const override { return 1; }
    std::unique_ptr<RecorderSource> recorder(int slot) override;
    void bindEvents(RecorderEvents r, TestSlotEvents) override { events = std::move(r); }
    // Stores the set in the slot and sends it stamped with that slot's id as a serial service set.
    // Two recorders on one line are thus told apart only by their ids.
    void deliver(int slot, const TServiceValues& v)
    {
        slotList.at(std::size_t(slot)).vals = v;
        DeviceValues d; // the reply to the slot's value request
        d.deviceID = slotList.at(std::size_t(slot)).id;
        d.kind = R_VELOWORKER_485;
        d.values = v;
        events.onValues(d, slotList.at(1).vals.gChanValue[1]);
    }

    struct Slot {
        RSsettings settings;
        std::int16_t id;
        TServiceValues vals;
        TChannelSettingsArray sett;
    };
    std::uint8_t port;
    RSsettings test;
    std::vector<Slot> slotList;
    TChannelSettingsArray nextSettings {}; // the settings the next registered recorder has
    RecorderEvents events;
};

// A recorder view of one slot of a line. It forwards the id and settings to the line, so its
// settings are the ones the slot copied when it was added. It holds a reference, so the line must
// outlive it. Its values reach the window only through the line's deliver.
class StandInSlot : public RecorderSource {
public:
    StandInSlot(StandInLine& line, int slot)
        : line(line)
        , slot(slot)
    { }
    TConnection_regim kind() const override { return R_VELOWORKER_485; }
    void setDeviceID(std::int16_t id) override { line.setDeviceID(slot, id); }
    TChannelSettingsArray settings() const override { return line.settings(slot); }
    bool transfers() const override { return true; }
    StandInLine& line;
    const int slot;
};

std::unique_ptr<RecorderSource> StandInLine::recorder(int slot)
{
    // Makes a new view for any index. Bounds are checked only later, by the line's at() calls.
    return std::make_unique<StandInSlot>(*this, slot);
}

// A Modbus TCP source: its channels only, widened.
class StandInModbus : public RecorderSource {
public:
    TConnection_regim kind() const override { return R_MODBUS_TCP; }
    void setDeviceID(std::int16_t i) override { id = i; }
    void bindEvents(RecorderEvents e) override { events = std::move(e); }
    void deliver()
    {
        DeviceValues d;
        d.deviceID = id;
        d.kind = R_MODBUS_TCP;
        std::copy(vals.gChanValue.begin(), vals.gChanValue.end(), d.values.gChanValue.begin());
        events.onValues(d, d.values.gChanValue[1]);
    }
    std::int16_t id = 0;
    TModbusValues vals;
    RecorderEvents events;
};

// Keeps a raw pointer to every source and line it makes, in creation order, so tests reach them as
// tcp[0], lines[0] and so on. The unique_ptrs go to the window, so the pointers stay valid only
// while the recorders exist. Each new TCP source copies nextTcpSettings when it is made.
class StandInFactory : public SourceFactory {
public:
    std::unique_ptr<RecorderSource> makeTcpSource(const QString&, std::uint16_t) override
    {
        auto s = std::make_unique<StandInTcp>();
        s->sett = nextTcpSettings;
        tcp.push_back(s.get());
        return s;
    }
    std::unique_ptr<SerialLine> makeRsLine(std::uint8_t port, std::uint8_t) override
    {
        auto l = std::make_unique<StandInLine>(port);
        lines.push_back(l.get());
        return l;
    }
    std::unique_ptr<RecorderSource> makeModbusSource(const QString&, std::uint16_t) override
    {
        auto s = std::make_unique<StandInModbus>();
        modbus.push_back(s.get());
        return s;
    }
    // No Modbus RTU lines are made here.
    std::unique_ptr<SerialLine> makeModbusRtuLine(std::uint8_t, std::uint8_t) override { return nullptr; }

    TChannelSettingsArray nextTcpSettings {};
    std::vector<StandInTcp*> tcp;
    std::vector<StandInLine*> lines;
    std::vector<StandInModbus*> modbus;
};

// Only the first two channels are set; every other value stays as a default service set has it.
TServiceValues valuesWith(double first, double second = 0)
{
    TServiceValues v;
    v.gChanValue[0] = first;
    v.gChanValue[1] = second;
    return v;
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false lets every paint through, so counting does not change what is drawn.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class LiveArea : public ::testing::Test {
protected:
    void SetUp() override
    {
        velomark::ui::registerProgramFonts();
        recorders = std::make_unique<velomark::WindowRecorders>(factory);
        panel = std::make_unique<TBasePanel>(nullptr);
        recorders->feedLiveArea(panel.get());
        panel->resize(800, 600);
        panel->show();
        settle();
    }
    void TearDown() override
    {
        // The area is destroyed before the recorders that feed it.
        panel.reset();
        recorders.reset();
    }

    // A serial recorder registered on the line of `port` with settings `s`.
    std::int16_t addSerial(std::uint8_t port, std::uint8_t address, const TChannelSettingsArray& s)
    {
        // Opens, or reuses, the line for the port; two recorders on port 3 end up on one line, as
        // the settings test checks. The line made for that port is found by its port number, and
        // the last match wins.
        const int line = recorders->owner().Add_rsSource(port, 7);
        StandInLine* l = nullptr;
        for (StandInLine* x : factory->lines)
            if (x->port == port)
                l = x;
        // Must be set before the recorder is registered, because the new slot copies it.
        l->nextSettings = s;
        recorders->owner().requestRSDeviceInf(line, address, 7, 1);
        // The serial is "48" followed by the address, for example "481" for address 1. The
        // returned id is the one values are stamped with.
        return recorders->owner().SaversSource(port, 1000, QStringLiteral("48%1").arg(address));
    }
    TVidgetDC* indicator(int panelIndex, int k) const
    {
        // Both lookups use at(), so a missing panel or indicator throws instead of reading past
        // the end.
        return panel->ChPanel.at(std::size_t(panelIndex))->cVidgetDC.at(std::size_t(k));
    }
    QString shown(int panelIndex, int k) const { return indicator(panelIndex, k)->cValuePanel->gText(); }

    velomark::test::TempHome home;
    // Shared with the recorders. Members are destroyed in reverse order, so home goes last.
    std::shared_ptr<StandInFactory> factory = std::make_shared<StandInFactory>();
    std::unique_ptr<velomark::WindowRecorders> recorders;
    std::unique_ptr<TBasePanel> panel;
};

// Matches the popup item by its exact text and returns nullptr when none matches. Callers trigger
// the result directly.
QAction* menuItem(TChildPanel* p, const char* text)
{
    for (QAction* a : p->PopupMenu()->actions())
        if (a->text() == QString::fromUtf8(text))
            return a;
    return nullptr;
}

} // namespace

TEST_F(LiveArea, OneChildPanelCoversTheAreaAtTheStart)
{
    ASSERT_EQ(panel->FCountChPanel(), 1);
    TChildPanel* p = panel->ChPanel[0];
    // Panel 0 fills the whole 800 by 600 area, and below it follows the area's resize.
    EXPECT_EQ(p->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(p->FposPanel, TPosPanel {});
    EXPECT_EQ(p->FpanelID, 0);
    EXPECT_FALSE(panel->FDesignModeTF);
    EXPECT_FALSE(p->FDesignModeTF);
    panel->resize(640, 300);
    EXPECT_EQ(p->geometry(), QRect(0, 0, 640, 300));
}

TEST_F(LiveArea, SplitsFromTheMenuKeepTheirSharesThroughResizeAndDrags)
{
    panel->SetDesignMode(true);
    // Each vertical split halves panel 0 and appends the new panel. After the first split, panel 0
    // and panel 1 each hold 50 percent; after the second, panel 0 and the new panel 2 each hold 25
    // percent, with panel 2 placed right of panel 0, hence panel 1's left neighbour index of 2.
    menuItem(panel->ChPanel[0], "Разделить по вертикали")->trigger();
    menuItem(panel->ChPanel[0], "Разделить по вертикали")->trigger();
    ASSERT_EQ(panel->FCountChPanel(), 3);
    EXPECT_EQ(panel->ChPanel[1]->FposPanel.leftIndex, 2);
    EXPECT_TRUE(panel->ChPanel[2]->FDesignModeTF); // a new panel takes the area's mode
    panel->resize(1000, 500);
    // On a 1000-pixel width, 25, 25 and 50 percent give 250, 250 and 500 pixels.
    EXPECT_EQ(panel->ChPanel[0]->geometry(), QRect(0, 0, 250, 500));
    EXPECT_EQ(panel->ChPanel[2]->geometry(), QRect(250, 0, 250, 500));
    EXPECT_EQ(panel->ChPanel[1]->geometry(), QRect(500, 0, 500, 500));

    // The user dragged panel 0's right edge to 333: its share becomes 33 %.
    panel->ChPanel[0]->resize(333, 500);
    // Called by hand, standing for the notice the panel gets at the end of a user's drag.
    panel->ChPanel[0]->FonSizePanel(panel->ChPanel[0]);
    EXPECT_EQ(panel->ChPanel[0]->FposPanel.widthPart, 33);
    // 333 of 1000 pixels is 33.3 percent, kept as a whole 33 percent, so the panel is laid back to
    // 330 pixels. Panel 2 keeps 25 percent (250 pixels), and panel 1 takes the remaining 420.
    EXPECT_EQ(panel->ChPanel[0]->geometry(), QRect(0, 0, 330, 500));
    EXPECT_EQ(panel->ChPanel[2]->geometry(), QRect(330, 0, 250, 500));
    EXPECT_EQ(panel->ChPanel[1]->geometry(), QRect(580, 0, 420, 500));

    // While the window is dragged the area keeps its tiles; at the end it lays out once.
    panel->FRePaintTF = false;
    panel->resize(600, 400);
    // With repainting off, a resize leaves every tile where it was.
    EXPECT_EQ(panel->ChPanel[1]->geometry(), QRect(580, 0, 420, 500));
    panel->FRePaintTF = true;
    panel->UpDateSize();
    EXPECT_EQ(panel->ChPanel[0]->geometry(), QRect(0, 0, 198, 400)); // 33 % of 600
    // On 600 pixels: 33 percent is 198, panel 2's 25 percent is 150, so panel 1 starts at 348 and
    // takes the remaining 252.
    EXPECT_EQ(panel->ChPanel[1]->geometry(), QRect(348, 0, 252, 400));
}

// An edge dragged far past the area (or back over its neighbours) stops where the
// panels still tile: the screen saved then comes back with every panel.
TEST_F(LiveArea, AnEdgeDraggedPastTheAreaStopsWhereThePanelsStillTile)
{
    panel->SetDesignMode(true);
    menuItem(panel->ChPanel[0], "Разделить по вертикали")->trigger();
    menuItem(panel->ChPanel[0], "Разделить по вертикали")->trigger();
    // Two vertical splits of panel 0 and one horizontal split of panel 1 give four panels, so
    // drags are tried both across and down.
    menuItem(panel->ChPanel[1], "Разделить по горизонтали")->trigger();
    ASSERT_EQ(panel->FCountChPanel(), 4);
    panel->resize(1000, 500);
    const struct {
        const char* what;
        int panel;
        QSize dragged;
    } drags[] = {
        { "panel 0 five times as wide as the area", 0, { 5000, 500 } },
        { "panel 2 past the right edge", 2, { 1500, 500 } },
        { "panel 1 far below the area", 1, { 500, 4000 } },
        { "panel 0 back to 40 pixels", 0, { 40, 500 } },
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.what);
        TChildPanel* p = panel->ChPanel[std::size_t(d.panel)];
        p->resize(d.dragged);
        // Each drag is finished with the end-of-drag notice, and every panel is then checked to be
        // non-empty and inside the 1000 by 500 area. The saved form must tile both on its own and
        // against that size.
        p->FonSizePanel(p);
        std::vector<velomark::live::SavedPanel> saved;
        for (const TChildPanel* c : panel->ChPanel) {
            EXPECT_FALSE(c->geometry().isEmpty()) << c->FpanelID;
            EXPECT_TRUE(QRect(0, 0, 1000, 500).contains(c->geometry())) << c->FpanelID;
            saved.push_back(velomark::live::savedPanelOf(*c, {}, {}));
        }
        EXPECT_TRUE(velomark::live::savedPanelsTile(saved));
        EXPECT_TRUE(velomark::live::savedPanelsTile(saved, 1000, 500));
    }
    // 40 of 1000 pixels is exactly 4 percent, so the last drag keeps its width with no rounding.
    EXPECT_EQ(panel->ChPanel[0]->geometry().width(), 40);
}

// The 65th panel is refused with a message: 64 panels is what the saved screen keeps.
TEST_F(LiveArea, TheSixtyFifthSplitIsRefusedWithAMessage)
{
    panel->SetDesignMode(true);
    panel->resize(1600, 1200);
    // Starting from one panel, each pass adds one, ending at the limit. Splitting the largest
    // panel, with the direction alternating on the parity of i, keeps every panel large enough for
    // whole-percent halving.
    for (int i = 1; i < velomark::live::kLayoutMaxPanels; ++i) {
        // split the largest panel, alternately side by side and one above the other
        TChildPanel* largest = panel->ChPanel[0];
        for (TChildPanel* c : panel->ChPanel) {
            const QSize a = c->size(), b = largest->size();
            // The strict comparison keeps the earliest panel on ties.
            if (a.width() * a.height() > b.width() * b.height())
                largest = c;
        }
        menuItem(largest, i % 2 ? "Разделить по вертикали" : "Разделить по горизонтали")->trigger();
    }
    ASSERT_EQ(panel->FCountChPanel(), velomark::live::kLayoutMaxPanels);
    const auto messages = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->objectName() == QLatin1String("layoutLimitMessage"))
                boxes << b;
        }
        return boxes;
    };
    EXPECT_TRUE(messages().isEmpty());
    // One split past the limit must leave the count unchanged and show exactly one visible limit
    // message.
    menuItem(panel->ChPanel[3], "Разделить по вертикали")->trigger();
    EXPECT_EQ(panel->FCountChPanel(), velomark::live::kLayoutMaxPanels);
    const QList<QMessageBox*> shown = messages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->text(), QStringLiteral("Панелей не может быть больше 64: панель не разделена."));
    EXPECT_TRUE(shown[0]->isVisible());
    // Deleting the box keeps it from being found by later tests.
    delete shown[0];

    std::vector<velomark::live::SavedPanel> saved;
    for (const TChildPanel* c : panel->ChPanel)
        saved.push_back(velomark::live::savedPanelOf(*c, {}, {}));
    velomark::live::LiveLayout l = velomark::live::defaultLiveLayout();
    l.panels = saved;
    // The full layout must survive formatting and parsing unchanged, and still tile.
    const velomark::live::LayoutParse back = velomark::live::parseLiveLayout(velomark::live::formatLiveLayout(l));
    ASSERT_TRUE(back.layout) << back.error.toStdString();
    EXPECT_EQ(back.layout->panels, saved);
    EXPECT_TRUE(velomark::live::savedPanelsTile(saved));
}

// Shares are whole percents: a panel too narrow for two is not split, and the operator
// is told so; the panels keep tiling the area.
TEST_F(LiveArea, APanelTooSmallForTwoIsNotSplit)
{
    panel->SetDesignMode(true);
    int splits = 0;
    // Splits panel 0 while each split still added a panel, with at most 20 attempts. The loop ends
    // at the first refused split, because the count then stays one behind.
    while (splits < 20 && panel->FCountChPanel() == splits + 1) {
        menuItem(panel->ChPanel[0], "Разделить по вертикали")->trigger();
        ++splits;
    }
    // 50, 25, 12, 6, 3 and 1 percent; 1 percent is not halved
    EXPECT_EQ(panel->FCountChPanel(), 7);
    // Halving keeps the lower whole percent for panel 0 (25 gives 12, 3 gives 1). Six splits
    // succeed and the seventh is refused, so there are seven panels.
    EXPECT_EQ(panel->ChPanel[0]->FposPanel.widthPart, 1);
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->objectName() == QLatin1String("layoutLimitMessage")) {
            EXPECT_EQ(b->text(), QStringLiteral("Панель слишком мала, чтобы ее разделить."));
            ++shown;
            delete b;
        }
    }
    EXPECT_EQ(shown, 1);
    std::vector<velomark::live::SavedPanel> saved;
    for (const TChildPanel* c : panel->ChPanel)
        saved.push_back(velomark::live::savedPanelOf(*c, {}, {}));
    EXPECT_TRUE(velomark::live::savedPanelsTile(saved));
    EXPECT_TRUE(velomark::live::savedPanelsTile(saved, 800, 600));
}

TEST_F(LiveArea, DesignModeShowsNothingAndFeedsNoTester)
{
    // The first source registered gets id 1. Entries read as device;kind;index with kind 0 a
    // channel, so "|1;0;0|" shows channel index 0 of device 1.
    recorders->owner().AddtcpSource(QStringLiteral("127.0.0.1"), 502, 1000, QStringLiteral("4837001"));
    panel->ChPanel[0]->AddSource(QStringLiteral("|1;0;0|"));
    panel->SetDesignMode(true);
    const QString before = shown(0, 0);
    for (int i = 0; i < 5; ++i)
        factory->tcp[0]->deliver(valuesWith(10 + i, 0.1 * i));
    settle();
    // In design mode, delivered sets neither change the indicator nor reach the tester.
    EXPECT_EQ(shown(0, 0), before);
    EXPECT_EQ(recorders->owner().testerCounts().num_count, 0);

    // Leaving design mode makes the widgets again and values show; the tester gets
    // channel index 1 times ten (0, 1, 2: no anomaly), not channel 0 (20, 22, 24 would be
    // counted as jumps of two steps, or of twenty).
    std::vector<QString> seen;
    // The hook runs after the widgets took the set, so reading the indicator here shows each set's
    // own value in arrival order.
    recorders->FonNewValues = [&](QObject*, const DeviceValues&) { seen.push_back(shown(0, 0)); };
    panel->SetDesignMode(false);
    for (int i = 0; i < 3; ++i)
        factory->tcp[0]->deliver(valuesWith(20 + 2 * i, 0.1 * i));
    ASSERT_TRUE(processUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<QString> { "20", "22", "24" }));
    const err_type counts = recorders->owner().testerCounts();
    EXPECT_EQ(counts.num_count, 3);
    EXPECT_EQ(counts.double_value, 0);
    EXPECT_EQ(counts.delay_arr, (std::array<std::int32_t, 10> {}));
    EXPECT_EQ(counts.max_delay, 0);
    EXPECT_EQ(panel->ChPanel[0]->FColor, QColor(44, 62, 80));
}

TEST_F(LiveArea, EachRecorderShowsItsOwnChannelSettings)
{
    // Two recorders on one line, one on a second line, one over TCP, one Modbus: every
    // channel shows the names and decimals of its own recorder.
    const std::int16_t a = addSerial(3, 1, namedSettings(QStringLiteral("A"), 1));
    const std::int16_t b = addSerial(3, 2, namedSettings(QStringLiteral("B"), 2));
    const std::int16_t c = addSerial(4, 1, namedSettings(QStringLiteral("C"), 0));
    factory->nextTcpSettings = namedSettings(QStringLiteral("T"), 3);
    const std::int16_t t
        = recorders->owner().AddtcpSource(QStringLiteral("127.0.0.1"), 502, 1000, QStringLiteral("4837009"));
    const std::int16_t m
        = recorders->owner().AddmbSource(QStringLiteral("127.0.0.1"), 502, 1000, QStringLiteral("4837010"));
    ASSERT_EQ((std::vector<int> { a, b, c, t, m }), (std::vector<int> { 1, 2, 3, 4, 5 }));
    ASSERT_EQ(factory->lines.size(), 2u);

    // Channel indexes 4, 4, 0, 7 and 1 of devices 1 to 5, so the expected names are the prefix
    // plus index plus one, for example "T8" for TCP index 7.
    panel->ChPanel[0]->AddSource(QStringLiteral("|1;0;4|2;0;4|3;0;0|4;0;7|5;0;1|"));
    panel->SetDesignMode(false);
    struct Case {
        int k;
        const char* name;
        const char* unit;
        const char* tmpl;
    };
    const Case cases[] = {
        { 0, "A5", "Au", "0000." }, { 1, "B5", "Bu", "0000." }, { 2, "C1", "Cu", "0000" }, { 3, "T8", "Tu", "0000." },
        { 4, "", "", "" }, // a Modbus source brings no settings, and borrows none
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.k);
        EXPECT_EQ(indicator(0, cs.k)->cNamePanel->gText(), QString::fromUtf8(cs.name));
        EXPECT_EQ(indicator(0, cs.k)->cUnitPanel->gText(), QString::fromUtf8(cs.unit));
        EXPECT_EQ(indicator(0, cs.k)->ValueTemplate(), QString::fromLatin1(cs.tmpl));
    }

    // Values are shown with their own recorder's decimals.
    int delivered = 0;
    recorders->FonNewValues = [&](QObject*, const DeviceValues&) { ++delivered; };
    TServiceValues v;
    v.gChanValue[4] = 1.3125;
    // Slot 1 is recorder A with 1 decimal and slot 2 is recorder B with 2, so 1.3125 shows as
    // "1.3" and "1.31".
    factory->lines[0]->deliver(1, v);
    factory->lines[0]->deliver(2, v);
    ASSERT_TRUE(processUntil([&] { return delivered == 2; }));
    EXPECT_EQ(shown(0, 0), QStringLiteral("1.3"));
    EXPECT_EQ(shown(0, 1), QStringLiteral("1.31"));
}

TEST_F(LiveArea, RelaysAndInputsFollowServiceSourcesOnly)
{
    // TCP gets id 1 and Modbus gets id 2.
    recorders->owner().AddtcpSource(QStringLiteral("127.0.0.1"), 502, 1000, QStringLiteral("4837001"));
    recorders->owner().AddmbSource(QStringLiteral("127.0.0.1"), 502, 1000, QStringLiteral("4837002"));
    // Per device: channel 0 (kind 0), relay 3 (kind 1) and input 0 (kind 2), giving two relay and
    // two input widgets.
    panel->ChPanel[0]->AddSource(QStringLiteral("|1;0;0|2;0;0|1;1;3|2;1;3|1;2;0|2;2;0|"));
    panel->SetDesignMode(false);
    TChildPanel* p = panel->ChPanel[0];
    ASSERT_EQ(p->cVidgetDR.size(), 2u);
    int delivered = 0;
    recorders->FonNewValues = [&](QObject*, const DeviceValues&) { ++delivered; };

    TServiceValues tv = valuesWith(1.0);
    tv.gRelay[3] = 1;
    tv.gDigitalIn[0] = 1;
    factory->tcp[0]->deliver(tv);
    factory->modbus[0]->vals.gChanValue[0] = 2.0f;
    factory->modbus[0]->vals.gRelay[3] = 1;
    factory->modbus[0]->vals.gDigitalIn[0] = 1;
    factory->modbus[0]->deliver();
    ASSERT_TRUE(processUntil([&] { return delivered == 2; }));
    EXPECT_EQ(shown(0, 0), QStringLiteral("1"));
    EXPECT_EQ(shown(0, 1), QStringLiteral("2")); // the Modbus channel shows
    EXPECT_EQ(p->cVidgetDR[0]->gValue(), 1);
    EXPECT_EQ(p->cVidgetDR[1]->gValue(), 0); // its relay does not
    EXPECT_EQ(p->cVidgetDD[0]->gValue(), 1);
    EXPECT_EQ(p->cVidgetDD[1]->gValue(), 0);

    // A device no panel shows changes nothing.
    recorders->owner().AddtcpSource(QStringLiteral("127.0.0.1"), 502, 1000, QStringLiteral("4837003"));
    TServiceValues other = valuesWith(99.0);
    other.gRelay.fill(0);
    factory->tcp[1]->deliver(other);
    ASSERT_TRUE(processUntil([&] { return delivered == 3; }));
    EXPECT_EQ(shown(0, 0), QStringLiteral("1"));
    EXPECT_EQ(p->cVidgetDR[0]->gValue(), 1);
}

TEST_F(LiveArea, ValuesFromTwoThreadsReachTheScreenInArrivalOrder)
{
    recorders->owner().AddtcpSource(QStringLiteral("127.0.0.1"), 502, 1000, QStringLiteral("4837001"));
    recorders->owner().AddtcpSource(QStringLiteral("127.0.0.1"), 502, 1000, QStringLiteral("4837002"));
    panel->ChPanel[0]->AddSource(QStringLiteral("|1;0;0|2;0;0|"));
    panel->SetDesignMode(false);

    // Each set carries its arrival number; the screen must show every set as it comes.
    struct Shown {
        int number;
        QString text;
    };
    std::vector<Shown> onScreen;
    // The device id picks the indicator: device 1 is widget 0 and device 2 is widget 1.
    recorders->FonNewValues = [&](QObject*, const DeviceValues& v) {
        const int k = v.deviceID - 1;
        onScreen.push_back(Shown { int(v.values.gChanValue[0]), shown(0, k) });
    };
    std::mutex arrival;
    int next = 0;
    constexpr int kEach = 300;
    auto run = [&](StandInTcp* s) {
        for (int i = 0; i < kEach; ++i) {
            // Taking the number and delivering under one lock makes arrival order equal to
            // numbering, so position i on screen must hold number i, whichever thread sent it.
            std::lock_guard lock(arrival); // numbered and delivered under one lock
            s->deliver(valuesWith(next++));
        }
    };
    std::thread t1(run, factory->tcp[0]);
    std::thread t2(run, factory->tcp[1]);
    t1.join();
    t2.join();
    ASSERT_TRUE(processUntil([&] { return onScreen.size() == 2 * kEach; }));
    for (int i = 0; i < 2 * kEach; ++i) {
        ASSERT_EQ(onScreen[std::size_t(i)].number, i);
        ASSERT_EQ(onScreen[std::size_t(i)].text, QString::number(i));
    }
}

TEST_F(LiveArea, ABurstPaintsEachIndicatorOnceAndAHiddenAreaNotAtAll)
{
    recorders->owner().AddtcpSource(QStringLiteral("127.0.0.1"), 502, 1000, QStringLiteral("4837001"));
    // Channels 0 and 1 of device 1 in two indicators. Each set gives both the same value.
    panel->ChPanel[0]->AddSource(QStringLiteral("|1;0;0|1;0;1|"));
    panel->SetDesignMode(false);
    settle();
    PaintCounter first, second;
    indicator(0, 0)->cValuePanel->installEventFilter(&first);
    indicator(0, 1)->cValuePanel->installEventFilter(&second);
    int delivered = 0;
    recorders->FonNewValues = [&](QObject*, const DeviceValues&) { ++delivered; };

    struct Case {
        const char* what;
        bool visible;
        int maxPaints;
    };
    const Case cases[] = {
        { "shown", true, 1 },
        { "hidden", false, 0 },
    };
    // Carried across cases, so the second case waits for 400 deliveries in all and expects texts
    // from 200 to 399.
    int base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel->setVisible(c.visible);
        settle();
        // The counters are reset after the visibility change has settled, so only paints caused by
        // the burst are counted.
        first.paints = second.paints = 0;
        for (int i = 0; i < 200; ++i) {
            TServiceValues v = valuesWith(base + i, base + i);
            factory->tcp[0]->deliver(v);
        }
        ASSERT_TRUE(processUntil([&] { return delivered == base + 200; }));
        settle();
        EXPECT_LE(first.paints, c.maxPaints);
        EXPECT_LE(second.paints, c.maxPaints);
        if (c.visible) {
            EXPECT_EQ(first.paints, 1);
            EXPECT_EQ(second.paints, 1);
            EXPECT_EQ(shown(0, 0), QString::number(base + 199));
        } else {
            // Hidden, the indicators are not even written; shown again, they show the
            // latest set at once.
            EXPECT_EQ(shown(0, 0), QString::number(base - 1));
            panel->setVisible(true);
            EXPECT_EQ(shown(0, 0), QString::number(base + 199));
            EXPECT_EQ(shown(0, 1), QString::number(base + 199));
        }
        base += 200;
    }
}

// Against simulated recorders over TCP: the screen shows what each recorder served, with
// the names, units and decimals it reported.
TEST(LiveAreaWithRecorders, TwoRecordersValuesOnScreenAreTheServedOnes)
{
    velomark::ui::registerProgramFonts();
    velomark::test::TempHome home;
    velomark::sim::ServiceConfig cfg;
    // Each sim's real listening port is read back with port() after start.
    cfg.port = 0;
    cfg.serial = QStringLiteral("4837031");
    velomark::sim::ServiceSim first(cfg);
    cfg.serial = QStringLiteral("4837032");
    velomark::sim::ServiceSim second(cfg);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    std::vector<DeviceValues> seen;
    velomark::WindowRecorders recorders;
    TBasePanel panel(nullptr);
    recorders.feedLiveArea(&panel);
    panel.resize(900, 400);
    panel.show();
    ASSERT_EQ(
        recorders.owner().AddtcpSource(QStringLiteral("127.0.0.1"), first.port(), 100, QStringLiteral("4837031")), 1);
    ASSERT_EQ(
        recorders.owner().AddtcpSource(QStringLiteral("127.0.0.1"), second.port(), 100, QStringLiteral("4837032")), 2);
    // Both recorders' settings have arrived.
    ASSERT_TRUE(processUntil([&] {
        return recorders.owner().channelSettings(1)[0].chan_id == 1
            && recorders.owner().channelSettings(2)[0].chan_id == 1;
    }));
    panel.SetDesignMode(true);
    // Device 1 channel 3, device 2 channels 5 and 46, then device 1 relay 0 and device 2 input 0.
    panel.ChPanel[0]->AddSource(QStringLiteral("|1;0;3|2;0;5|2;0;46|1;1;0|2;2;0|"));
    panel.SetDesignMode(false);

    // The served settings, read from the recorder's own block.
    const QByteArray block = velomark::sim::ServiceSim::settingsBlock();
    auto served = [&](int k) {
        // Channel records sit 80 bytes apart in the served block, and record k is decoded in
        // place.
        return decode_device_channel_record(reinterpret_cast<const std::uint8_t*>(block.constData()) + 80 * k);
    };
    struct Shown {
        std::int16_t device;
        int step;
        QString text[3];
        std::uint8_t relay, input;
    };
    std::vector<Shown> shownSets;
    TChildPanel* p = panel.ChPanel[0];
    recorders.FonNewValues = [&](QObject*, const DeviceValues& v) {
        if (v.values.gChanValue[46] != velomark::kFailedMeasurement)
            return; // the settings reply's empty set
        // The step is channel index 1 times ten, rounded to the nearest whole number.
        Shown s { v.deviceID, int(std::lround(v.values.gChanValue[1] * 10)), {}, 0, 0 };
        for (int k = 0; k < 3; ++k)
            s.text[k] = p->cVidgetDC[std::size_t(k)]->cValuePanel->gText();
        s.relay = p->cVidgetDR[0]->gValue();
        s.input = p->cVidgetDD[0]->gValue();
        shownSets.push_back(s);
    };
    auto count = [&](std::int16_t d) {
        return std::count_if(shownSets.begin(), shownSets.end(), [d](const Shown& s) { return s.device == d; });
    };
    // At least three value sets from each recorder are needed before checking.
    ASSERT_TRUE(processUntil([&] { return count(1) >= 3 && count(2) >= 3; }));

    const struct {
        int k;
        int chan;
        std::int16_t device;
    } used[] = { { 0, 3, 1 }, { 1, 5, 2 }, { 2, 46, 2 } };
    for (const auto& u : used) {
        SCOPED_TRACE(u.k);
        const TChannel_settings s = served(u.chan);
        TVidgetDC* dc = p->cVidgetDC[std::size_t(u.k)];
        EXPECT_EQ(dc->cNamePanel->gText(), s.name_of_channel.text());
        EXPECT_EQ(dc->cUnitPanel->gText(), s.unit_of_measure.text());
        EXPECT_EQ(dc->gPointPos(), s.point_pos);
    }
    TFunctionClass fn;
    for (const Shown& s : shownSets) {
        SCOPED_TRACE(testing::Message() << "device " << s.device << " step " << s.step);
        for (const auto& u : used) {
            if (u.device != s.device)
                continue;
            const double value = velomark::sim::ServiceSim::valueAt(u.chan, s.step);
            // A failed measurement is expected as "nan"; any other value is rounded to the
            // decimals the recorder served for that channel.
            const QString expected = value == velomark::kFailedMeasurement
                ? QStringLiteral("nan")
                : fn.RoundFloat(float(value), served(u.chan).point_pos);
            EXPECT_EQ(s.text[u.k], expected);
        }
        if (s.device == 1)
            EXPECT_EQ(s.relay, s.step % 3 == 0 ? 1 : 0); // relay 0 of the served bitmap
        else
            EXPECT_EQ(s.input, s.step & 1); // input 0 of the served bitmap
    }
}
