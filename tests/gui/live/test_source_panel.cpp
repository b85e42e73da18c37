// The source selection panel: its frame, a child panel's selection shown in the grids,
// the grids' selections joined into one selection string, and its three buttons.

#include "live/source_panel.h"
#include "toolkit/buttons.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using velomark::live::RecorderEntry;

namespace {

// Device number and serial both come from `number`, e.g. 3 gives device 3 and serial "1000003".
// Recorders added 1..n in order therefore sit at entries 0..n-1, which the tests use to pair an
// entry index with a device number.
RecorderEntry recorder(int number)
{
    RecorderEntry r;
    r.deviceNumber = std::int16_t(number);
    r.serial = QStringLiteral("100000") + QString::number(number);
    r.connection = R_VELOWORKER_TCP;
    return r;
}

// Creates the panel with `owner` as its parent and fills it with `recorders` entries through the
// panel's own AddRecorder. Tests that need grids marked as selectable go through this path.
struct Panel {
    QWidget owner;
    TSourcePanel* panel = nullptr;

    explicit Panel(int recorders)
    {
        owner.resize(951, 582);
        panel = new TSourcePanel(&owner);
        for (int n = 1; n <= recorders; ++n)
            panel->AddRecorder(recorder(n));
        // Showing the owner and then processing pending events lets geometry and painting settle
        // before any test reads a rectangle or renders.
        owner.show();
        QApplication::processEvents();
    }
    // Entries follow the order in which devices were added to the list, not their device numbers.
    TexpandField* entry(int i) const { return panel->cDataPanel->FdevList.at(i); }
    // Opens every section of entry i and clicks item `index` of its `unit` grid.
    void click(int i, int unit, int index)
    {
        TexpandField* e = entry(i);
        // ToggleSections and ToggleSection flip the current state. Checking first keeps a second
        // click on an entry that is already open from closing it again.
        if (!e->sectionsOpen())
            e->ToggleSections();
        if (!e->sectionOpen(unit))
            e->ToggleSection(unit);
        TDevSG* grid = e->grid(unit);
        const int cols = grid->columnCount();
        // Item indices run row by row across the grid's columns. With 8 columns, for example,
        // index 11 is row 1, column 3.
        const QRect cell = grid->visualRect(grid->model()->index(index / cols, index % cols));
        // The click goes to the viewport because item views take their mouse input there. It lands
        // at the cell's center so it stays off the cell edges.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
};

// Pre-filling with magenta makes any pixel the widget leaves unpainted differ from every color the
// tests compare against.
QImage render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    w.render(&image);
    return image;
}

} // namespace

// With no recorders, nothing in the list can affect the frame, the button placement or the
// painting checked here.
TEST(SourcePanel, FrameButtonsAndListWhereThePanelPutsThem)
{
    Panel p(0);
    TSourcePanel* panel = p.panel;
    EXPECT_EQ(panel->geometry(), QRect(100, 100, 600, 400));
    EXPECT_EQ(panel->cDataPanel->geometry(), QRect(10, 50, 580, 300));
    EXPECT_EQ(panel->cBtnOk->geometry(), QRect(370, 367, 120, 27));
    EXPECT_EQ(panel->cBtnCancel->geometry(), QRect(490, 367, 100, 27));
    EXPECT_EQ(panel->cBtnOk->text(), QStringLiteral("Принять"));
    EXPECT_EQ(panel->cBtnCancel->text(), QStringLiteral("Закрыть"));
    // Both buttons are checked for font through QPushButton pointers, so their own types must
    // derive from QPushButton.
    for (QPushButton* b : { static_cast<QPushButton*>(panel->cBtnOk), static_cast<QPushButton*>(panel->cBtnCancel) }) {
        EXPECT_EQ(b->font().pointSize(), 12);
        EXPECT_TRUE(b->font().bold());
    }

    // Painted: the dark background, four white lines across, the white title.
    const QImage img = render(*panel);
    const QColor bg(42, 62, 80);
    // Both sample points lie outside the data panel's rectangle: x 5 is left of its x 10, and y 46
    // is above its y 50. They therefore see the panel's own background.
    EXPECT_EQ(QColor(img.pixel(5, 300)), bg);
    EXPECT_EQ(QColor(img.pixel(595, 46)), bg);
    // Rows 45 and 48 lie just above the data panel's top edge at 50, and rows 352 and 355 lie just
    // below its bottom edge at 350. Sampling at x 0 and x 599 shows each line spans the panel's
    // full width.
    for (int y : { 45, 48, 352, 355 }) {
        SCOPED_TRACE(y);
        EXPECT_EQ(QColor(img.pixel(0, y)), QColor(Qt::white));
        EXPECT_EQ(QColor(img.pixel(599, y)), QColor(Qt::white));
    }
    // Counts light pixels in rows 5 to 43, above the lines. The title must light more than 200 of
    // them, and none may fall in the first 55 columns, so the title is drawn from x 55 rightwards.
    int titleInk = 0, leftOfTitle = 0;
    for (int y = 5; y < 44; ++y)
        for (int x = 0; x < 600; ++x)
            if (QColor(img.pixel(x, y)).lightness() > 200)
                (x < 55 ? leftOfTitle : titleInk) += 1;
    EXPECT_GT(titleInk, 200);
    EXPECT_EQ(leftOfTitle, 0);
}

TEST(SourcePanel, EveryGridBecomesSelectable)
{
    Panel p(2);
    // The standalone TDataPanel is the control: its grids keep type 0 while the source panel's
    // grids become type 1.
    TDataPanel extra; // the main window's list stays a display list
    extra.AddRecorder(recorder(1));
    for (int i = 0; i < 2; ++i)
        for (int unit = 0; unit < 3; ++unit) {
            // The trace key packs entry and unit into one number, e.g. 12 means entry 1, unit 2.
            SCOPED_TRACE(i * 10 + unit);
            EXPECT_EQ(p.entry(i)->grid(unit)->FTypeOfPanel, 1);
            EXPECT_EQ(extra.FdevList[0]->grid(unit)->FTypeOfPanel, 0);
        }
    // Entries added through the list alone become selectable through SetTypeOfSG.
    p.panel->cDataPanel->AddDeviceToList(QStringLiteral("3"), 3);
    // AddDeviceToList bypasses the panel's AddRecorder, so the new entry's grids start as display
    // grids. They become selectable only when SetTypeOfSG marks every entry again.
    EXPECT_EQ(p.entry(2)->cRelayList->FTypeOfPanel, 0);
    p.panel->SetTypeOfSG();
    EXPECT_EQ(p.entry(2)->cRelayList->FTypeOfPanel, 1);
}

TEST(SourcePanel, AChildPanelsSelectionGoesToTheGridsOfItsDevicesAndUnits)
{
    struct Case {
        const char* what;
        int recorders;
        QString list;
        // Expected selection strings: entry, unit, string.
        std::vector<std::tuple<int, int, QString>> grids;
    };
    // Each item reads device;unit;index between bars. In the first case, "|1;0;3|" goes to entry
    // 0's unit 0 grid and "|2;2;11|" to entry 1's unit 2 grid. Grids that receive no item end up
    // empty.
    const Case cases[] = {
        { "two devices, all units", 2, QStringLiteral("|1;0;3|2;0;1|1;1;0|2;2;11|"),
            { { 0, 0, QStringLiteral("|1;0;3|") }, { 0, 1, QStringLiteral("|1;1;0|") }, { 0, 2, QString() },
                { 1, 0, QStringLiteral("|2;0;1|") }, { 1, 1, QString() }, { 1, 2, QStringLiteral("|2;2;11|") } } },
        { "device 11 is not device 1", 11, QStringLiteral("|11;0;3|1;0;4|11;1;0|"),
            { { 0, 0, QStringLiteral("|1;0;4|") }, { 0, 1, QString() }, { 10, 0, QStringLiteral("|11;0;3|") },
                { 10, 1, QStringLiteral("|11;1;0|") } } },
        { "no items", 2, QStringLiteral("|"), { { 0, 0, QString() }, { 1, 2, QString() } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel p(c.recorders);
        // This earlier selection shows that assigning replaces a grid's string rather than adding
        // to it. In the first case, entry 0's unit 0 grid ends with only "|1;0;3|".
        p.entry(0)->cChanList->setSourceString(QStringLiteral("|1;0;40|")); // from an earlier choice
        // Assigning a child's list also resets the panel's own joined selection to empty.
        p.panel->FSourceList = QStringLiteral("|9;0;0|");
        p.panel->AssignListOfSource(c.list);
        EXPECT_EQ(p.panel->FSourceList, QString());
        for (const auto& [i, unit, expected] : c.grids) {
            SCOPED_TRACE(i * 10 + unit);
            EXPECT_EQ(p.entry(i)->grid(unit)->FSourceString, expected);
        }
    }

    // Each entry answers to its own device number, wherever it stands in the list.
    {
        Panel q(0);
        q.panel->AddRecorder(recorder(2));
        q.panel->AddRecorder(recorder(5));
        // Devices 2 and 5 stand at entries 0 and 1. The item for device 1 matches no entry and is
        // dropped.
        q.panel->AssignListOfSource(QStringLiteral("|5;0;1|2;1;0|1;0;0|"));
        EXPECT_EQ(q.entry(0)->cChanList->FSourceString, QString());
        EXPECT_EQ(q.entry(0)->cRelayList->FSourceString, QStringLiteral("|2;1;0|"));
        EXPECT_EQ(q.entry(1)->cChanList->FSourceString, QStringLiteral("|5;0;1|"));
    }

    // An empty list changes nothing.
    Panel p(1);
    p.panel->AssignListOfSource(QStringLiteral("|1;0;2|"));
    // The empty string is passed after a real assignment to show it leaves the earlier selection
    // in place.
    p.panel->AssignListOfSource(QString());
    EXPECT_EQ(p.entry(0)->cChanList->FSourceString, QStringLiteral("|1;0;2|"));
}

TEST(SourcePanel, ShownSelectionIsGreenInTheRightGrid)
{
    // A child panel showing channel 3 of device 2.
    Panel p(2);
    // Sections are opened below so the grid has visible cells to render.
    p.panel->AssignListOfSource(QStringLiteral("|2;0;3|"));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TexpandField* e = p.entry(i);
        e->ToggleSections();
        e->ToggleSection(0);
        TDevSG* grid = e->cChanList;
        const int cols = grid->columnCount();
        const QRect cell = grid->visualRect(grid->model()->index(3 / cols, 3 % cols));
        const QImage img = render(*grid);
        // Only device 2's grid paints item 3 in pure green. The same cell in device 1's grid stays
        // white.
        EXPECT_EQ(QColor(img.pixel(cell.left() + 1, cell.top() + 1)), i == 1 ? QColor(0, 255, 0) : QColor(Qt::white));
    }
}

TEST(SourcePanel, AcceptingJoinsTheSelectionsDeviceByDeviceAndUnitByUnit)
{
    struct Click {
        int entry, unit, index;
    };
    struct Case {
        const char* what;
        int recorders;
        std::vector<Click> clicks;
        QString expected;
    };
    // The joined string lists entries in order, then units in ascending order. Within one unit,
    // items keep their click order, so device 1 unit 0 gives 3 before 0. Nothing selected yields a
    // lone bar, and no recorders yields an empty string.
    const Case cases[] = {
        { "nothing selected", 2, {}, QStringLiteral("|") },
        { "grouped by unit whatever the click order", 2,
            { { 0, 1, 0 }, { 1, 2, 1 }, { 0, 0, 3 }, { 0, 2, 11 }, { 0, 0, 0 }, { 1, 0, 47 } },
            QStringLiteral("|1;0;3|1;0;0|1;1;0|1;2;11|2;0;47|2;2;1|") },
        { "an item clicked twice is gone", 2, { { 1, 1, 4 }, { 0, 0, 7 }, { 1, 1, 4 } }, QStringLiteral("|1;0;7|") },
        { "all clicked off again", 1, { { 0, 0, 1 }, { 0, 1, 1 }, { 0, 0, 1 }, { 0, 1, 1 } }, QStringLiteral("|") },
        { "no recorders", 0, {}, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel p(c.recorders);
        for (const Click& k : c.clicks)
            p.click(k.entry, k.unit, k.index);
        int saved = 0;
        QString seen;
        // The handler reads gSourceList while the event runs, so the joined string must already be
        // built when the event is raised.
        p.panel->FonSaveSource = [&](QObject* s) {
            EXPECT_EQ(s, p.panel);
            seen = p.panel->gSourceList();
            ++saved;
        };
        QTest::mouseClick(p.panel->cBtnOk, Qt::LeftButton);
        EXPECT_EQ(saved, 1);
        EXPECT_EQ(seen, c.expected); // built before the event
        // A second "Принять" gives the same string, not the items twice.
        QTest::mouseClick(p.panel->cBtnOk, Qt::LeftButton);
        // After the second click the string equals the expected one, so each accept rebuilds it
        // from the grids.
        EXPECT_EQ(p.panel->FSourceList, c.expected);
    }
}

TEST(SourcePanel, CloseAndAddButtonsRaiseTheirEvents)
{
    Panel p(1);
    std::vector<std::pair<const char*, QObject*>> events;
    p.panel->FonClosePanel = [&](QObject* s) { events.emplace_back("close", s); };
    p.panel->FonOpenConnPanel = [&](QObject* s) { events.emplace_back("add", s); };
    p.panel->FonSaveSource = [&](QObject* s) { events.emplace_back("save", s); };

    QTest::mouseClick(p.panel->cBtnCancel, Qt::LeftButton);
    QTest::mouseClick(p.panel->cDataPanel->cBtnAdd, Qt::LeftButton);
    // The handler for saving is set but neither click raises it, so only two events arrive. Close
    // is raised with the panel as sender, and add with the data panel as sender.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_STREQ(events[0].first, "close");
    EXPECT_EQ(events[0].second, p.panel);
    EXPECT_STREQ(events[1].first, "add");
    EXPECT_EQ(events[1].second, p.panel->cDataPanel);
}
