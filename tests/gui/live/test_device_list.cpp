// The device list: how a section grid lays its items out, how entries open and close
// and stack, the selection strings of selectable grids, the popup menu and the add
// button.

#include "live/device_list.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using velomark::live::GridShape;
using velomark::live::gridShape;
using velomark::live::RecorderEntry;

namespace {

// Builds a minimal recorder entry: only the device number, serial and connection are set, and the
// number is narrowed to int16. The connection defaults to TCP, so a test asks for RS-485
// explicitly when the tip or the icon matters.
RecorderEntry recorder(int number, const QString& serial, TConnection_regim kind = R_VELOWORKER_TCP)
{
    RecorderEntry r;
    r.deviceNumber = std::int16_t(number);
    r.serial = serial;
    r.connection = kind;
    return r;
}

// Produces prefix+1 up to prefix+count. For example, ("Реле ", 3) gives "Реле 1", "Реле 2", "Реле
// 3". A count of zero or less gives an empty list.
QStringList numbered(const QString& prefix, int count)
{
    QStringList out;
    for (int n = 1; n <= count; ++n)
        out << prefix + QString::number(n);
    return out;
}

// Measures the widest text in the size-8 control font, the same font the grids are expected to lay
// out with. The tests add 8 to this to get a column width. An empty list gives 0.
int widestIn(const QStringList& items)
{
    const QFontMetrics metrics(velomark::ui::controlFont(8));
    int widest = 0;
    for (const QString& s : items)
        widest = std::max(widest, metrics.horizontalAdvance(s));
    return widest;
}

// Clicks the cell of item `index` of a grid with the left button.
void clickItem(TDevSG* grid, int index)
{
    // Item indices run row by row. Item 7 in a 3-column grid is row 7/3 = 2, column 7%3 = 1. The
    // click goes to the viewport, because visualRect is in viewport coordinates.
    const int cols = grid->columnCount();
    const QRect cell = grid->visualRect(grid->model()->index(index / cols, index % cols));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

QImage render(QWidget& w)
{
    // The image is filled with magenta before rendering so that any pixel the widget leaves
    // unpainted stands out from the white cell backgrounds the tests expect.
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    w.render(&image);
    return image;
}

// A list 250 pixels wide with two recorders, as the main window shows it.
struct TwoRecorders {
    TDataPanel list;
    TexpandField* first = nullptr;
    TexpandField* second = nullptr;
    // Counts every FOnExpand call on either entry, whether it came from a click or a toggle.
    int expands = 0;

    TwoRecorders()
    {
        list.resize(250, 700);
        list.show();
        first = list.AddRecorder(recorder(1, QStringLiteral("1234567")));
        second = list.AddRecorder(recorder(2, QStringLiteral("7654321"), R_VELOWORKER_485));
        // Each entry's handler is wrapped so the count grows before the list's own handler runs,
        // keeping the list's relayout intact. The wrapper captures this, so the fixture must be
        // used where it was constructed.
        for (TexpandField* e : { first, second }) {
            auto inner = e->FOnExpand;
            e->FOnExpand = [this, inner](QObject* s) {
                ++expands;
                inner(s);
            };
        }
    }
    // The entries span the viewport, not the 250 pixels given to the list, because the scroll
    // area's frame takes part of that width.
    int width() const { return list.viewport()->width(); }
};

} // namespace

TEST(DeviceGrid, ShapeOfItemsInAWidth)
{
    struct Case {
        const char* what;
        int items, widest, width;
        GridShape shape;
    };
    // Each expected shape is {column width, columns, rows}, with column width = widest + 8,
    // columns = max(1, width / column width) and rows rounded up. For example, 16 items 30 wide in
    // 200 give 38, 200/38 = 5 columns and ceil(16/5) = 4 rows. With widths 30 or -4, the division
    // gives 0 or less, which is raised to one column.
    const Case cases[] = {
        // 48 items 40 pixels wide in a grid 204 wide (the filling width is 4 less).
        { "48 channels in 204 px", 48, 40, 204 - 4, { 48, 4, 12 } },
        { "exactly two columns", 10, 42, 100, { 50, 2, 5 } },
        { "one pixel short of two", 10, 42, 99, { 50, 1, 10 } },
        { "remainder adds a row", 16, 30, 200, { 38, 5, 4 } },
        { "narrower than one column", 12, 60, 30, { 68, 1, 12 } },
        { "no width at all", 5, 40, -4, { 48, 1, 5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gridShape(c.items, c.widest, c.width), c.shape);
    }
}

TEST(DeviceGrid, FillingWritesRowByRowAndEmptiesTheRestOfTheLastRow)
{
    struct Case {
        const char* what;
        int unit;
        QStringList items;
        int width; // of the grid; the filling gets 4 less
        int extra; // height beyond the rows: relays and digital inputs get 5
    };
    const Case cases[] = {
        { "channels, wide", 0, numbered(QStringLiteral("Канал "), 48), 500, 0 },
        { "channels, narrower than one column", 0, numbered(QStringLiteral("Канал "), 48), 30, 0 },
        { "relays", 1, numbered(QStringLiteral("Реле "), 16), 230, 5 },
        { "digital inputs, 5 in 3 columns", 2, numbered(QStringLiteral("Диск.вход "), 5), 0, 5 },
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // The same rule gridShape is checked against above: widest text plus 8, with 4 pixels of
        // the grid's width left out of the filling.
        const int colWidth = widestIn(c.items) + 8;
        if (c.width == 0)
            c.width = 3 * colWidth + 4; // exactly three columns
        const int cols = std::max(1, (c.width - 4) / colWidth);
        const int rows = (int(c.items.size()) + cols - 1) / cols;

        TDevSG grid(nullptr, c.unit);
        grid.resize(c.width, 1);
        grid.FillFromList(c.items, c.width - 4);
        EXPECT_EQ(grid.columnCount(), cols);
        EXPECT_EQ(grid.rowCount(), rows);
        // Each row takes RowHeight + 2 pixels. Relays and digital inputs add 5 beyond the rows,
        // and channels add nothing.
        EXPECT_EQ(grid.height(), rows * (TDevSG::RowHeight + 2) + c.extra);
        // The loop covers the whole rows × columns rectangle, so the trailing cells of the last
        // row must exist as items holding empty text, not as missing items.
        for (int i = 0; i < rows * cols; ++i) {
            const QTableWidgetItem* cell = grid.item(i / cols, i % cols);
            ASSERT_NE(cell, nullptr) << i;
            EXPECT_EQ(cell->text(), i < c.items.size() ? c.items[i] : QString()) << i;
        }
    }
}

TEST(DeviceGrid, EmptyListLeavesTheGridAsItWasAndRefillingClearsOldTexts)
{
    TDevSG grid(nullptr, 0);
    grid.resize(300, 1);
    const QStringList eight = numbered(QStringLiteral("Канал "), 8);
    grid.FillFromList(eight, 296);
    const int rows = grid.rowCount(), cols = grid.columnCount(), height = grid.height();
    // An empty list changes nothing: shape, height and the old texts all stay.
    grid.FillFromList({}, 296);
    EXPECT_EQ(grid.rowCount(), rows);
    EXPECT_EQ(grid.columnCount(), cols);
    EXPECT_EQ(grid.height(), height);
    EXPECT_EQ(grid.item(0, 0)->text(), QStringLiteral("Канал 1"));

    // Fewer items in the same shape: the cells past them are empty again.
    const int fewer = cols + 1; // two rows, the second with one item
    grid.FillFromList(eight.mid(0, fewer), 296);
    ASSERT_EQ(grid.rowCount(), 2);
    for (int c = 1; c < cols; ++c)
        EXPECT_EQ(grid.item(1, c)->text(), QString()) << c;
    // In the second row's last cell: with several columns it is empty, and ItemAt gives -1. With
    // one column, that cell holds item 1, which is fewer - 1.
    EXPECT_EQ(grid.ItemAt(grid.visualRect(grid.model()->index(1, cols - 1)).center()), cols > 1 ? -1 : fewer - 1);
}

TEST(DeviceList, EntriesShowTheirSerialAndNumberTheirGrids)
{
    TDataPanel list;
    list.resize(250, 400);
    list.show();
    // Adds an entry without a serial under device number 3.
    TexpandField* entry = list.AddDeviceToList(QString(), 3);
    // The button text is cleared first, so the next check shows that setTestNumber itself writes
    // the caption.
    entry->cBtnDevice->setText(QString());
    entry->setTestNumber(QStringLiteral("0042117"));
    EXPECT_EQ(entry->cBtnDevice->text(), QStringLiteral("Прибор № 0042117"));
    EXPECT_EQ(entry->cBtnDevice->FTag, 3);
    // Every section grid carries the entry's device number, and its unit: 0 channels, 1 relays, 2
    // digital inputs.
    for (int unit = 0; unit < 3; ++unit) {
        EXPECT_EQ(entry->grid(unit)->FDeviceID, 3) << unit;
        EXPECT_EQ(entry->grid(unit)->FUnitType, unit) << unit;
    }

    // A bare entry before its serial number is known shows the number 0.
    TexpandField bare(nullptr);
    EXPECT_EQ(bare.cBtnDevice->text(), QStringLiteral("Прибор № 0"));
    // A grid built outside a list has device number -1.
    EXPECT_EQ(bare.cChanList->FDeviceID, -1);
}

TEST(DeviceList, RecorderEntryGivesTheProgramsItemLists)
{
    TDeviceID id;
    id.Serial = QStringLiteral("9876543");
    id.deviceID = 2;
    id.conn_type = R_VELOWORKER_485;
    TChannelSettingsArray settings {};
    settings[0].name_of_channel = QStringLiteral("Температура");
    settings[0].unit_of_measure = QStringLiteral("°C");
    settings[1].name_of_channel = QStringLiteral("Давление");

    RecorderEntry r = velomark::live::recorderEntry(id, settings);
    EXPECT_EQ(r.deviceNumber, 2);
    EXPECT_EQ(r.serial, QStringLiteral("9876543"));
    EXPECT_EQ(r.connection, R_VELOWORKER_485);
    // The relay count is set above 16 to check that the entry caps the relay list at 16.
    r.relayCount = 32; // a recorder's full relay count: the list shows the first 16

    TDataPanel list;
    list.resize(250, 400);
    list.show();
    TexpandField* entry = list.AddRecorder(r);
    // The item lists are fixed names, not the channel settings: 48 channels appear although only
    // two settings are given.
    ASSERT_EQ(entry->CList.size(), 48);
    EXPECT_EQ(entry->CList.front(), QStringLiteral("Канал 1"));
    EXPECT_EQ(entry->CList.back(), QStringLiteral("Канал 48"));
    ASSERT_EQ(entry->RList.size(), 16);
    EXPECT_EQ(entry->RList.front(), QStringLiteral("Реле 1"));
    EXPECT_EQ(entry->RList.back(), QStringLiteral("Реле 16"));
    ASSERT_EQ(entry->DList.size(), 12);
    EXPECT_EQ(entry->DList.front(), QStringLiteral("Диск.вход 1"));
    EXPECT_EQ(entry->DList.back(), QStringLiteral("Диск.вход 12"));
    EXPECT_EQ(entry->cBtnDevice->text(), QStringLiteral("Прибор № 9876543"));
    // An RS-485 connection shows as the device button's tip.
    EXPECT_EQ(entry->cBtnDevice->toolTip(), QStringLiteral("RS-485"));

    // The channels' names and units are the tips of their items.
    entry->ToggleSections();
    entry->ToggleSection(0);
    const int cols = entry->cChanList->columnCount();
    EXPECT_EQ(entry->cChanList->item(0, 0)->toolTip(), QStringLiteral("Температура, °C"));
    // The second setting has no unit, so its tip is the bare name without a comma.
    EXPECT_EQ(entry->cChanList->item(0, 1 % cols)->toolTip(), cols > 1 ? QStringLiteral("Давление") : QString());
}

TEST(DeviceList, SectionsOpenAndCloseAndTheEntriesStack)
{
    TwoRecorders f;
    const int w = f.width();
    constexpr int B = TexpandField::ButtonHeight; // 25
    // Entries start at 30: the 25-pixel add button plus a gap of 5.
    const int top1 = B + 5; // below the add button and a gap of 5
    EXPECT_EQ(f.list.cBtnAdd->geometry(), QRect(0, 0, w, B));
    EXPECT_EQ(f.list.cBtnAdd->text(), QStringLiteral("Добавить"));

    // Closed entries: the device button and one pixel below it.
    EXPECT_EQ(f.first->geometry(), QRect(0, top1, w, B + 1));
    // Closed entries are 26 high and follow one another with no gap, so the second starts at 30 +
    // 26 = 56.
    EXPECT_EQ(f.second->geometry(), QRect(0, top1 + B + 1, w, B + 1));
    for (int unit = 0; unit < 3; ++unit) {
        EXPECT_TRUE(f.first->sectionButton(unit)->isHidden()) << unit;
        EXPECT_TRUE(f.first->grid(unit)->isHidden()) << unit;
    }

    // A left click on the device button shows the three section buttons, stacked one
    // pixel apart below it.
    QTest::mouseClick(f.first->cBtnDevice, Qt::LeftButton);
    EXPECT_EQ(f.expands, 1);
    EXPECT_FALSE(f.list.FupMenu->isVisible());
    // Section buttons are indented 20 pixels, so they are 20 narrower than the entry.
    const int sw = w - 20;
    // Each button sits at 26 steps: 26, 52, 78. The entry height is 78 + 25 + 1 = 104.
    EXPECT_EQ(f.first->cBtnChan->geometry(), QRect(20, 26, sw, B));
    EXPECT_EQ(f.first->cBtnRelay->geometry(), QRect(20, 52, sw, B));
    EXPECT_EQ(f.first->cBtnDigitalIn->geometry(), QRect(20, 78, sw, B));
    EXPECT_EQ(f.first->cBtnChan->text(), QStringLiteral("Каналы"));
    EXPECT_EQ(f.first->cBtnRelay->text(), QStringLiteral("Реле"));
    EXPECT_EQ(f.first->cBtnDigitalIn->text(), QStringLiteral("Дискретные входы"));
    EXPECT_EQ(f.first->height(), 104);
    EXPECT_EQ(f.second->y(), top1 + 104);

    // The channel section opens below its button and pushes the rest down.
    const int chanCols = std::max(1, (sw - 4) / (widestIn(f.first->CList) + 8));
    const int chanRows = (48 + chanCols - 1) / chanCols;
    const int chanHeight = chanRows * (TDevSG::RowHeight + 2);
    QTest::mouseClick(f.first->cBtnChan, Qt::LeftButton);
    EXPECT_EQ(f.expands, 2);
    EXPECT_FALSE(f.first->cChanList->isHidden());
    // The open grid takes the place just below its button, and the relay button moves down by the
    // grid height plus one pixel.
    EXPECT_EQ(f.first->cChanList->geometry(), QRect(20, 52, sw, chanHeight));
    EXPECT_EQ(f.first->cBtnRelay->y(), 52 + chanHeight + 1);
    EXPECT_EQ(f.first->cBtnDigitalIn->y(), 52 + chanHeight + 1 + B + 1);
    EXPECT_EQ(f.first->height(), 104 + chanHeight + 1);
    EXPECT_EQ(f.second->y(), top1 + f.first->height());

    // The digital inputs of the second entry: the last section, 5 pixels taller.
    QTest::mouseClick(f.second->cBtnDevice, Qt::LeftButton);
    QTest::mouseClick(f.second->cBtnDigitalIn, Qt::LeftButton);
    const int dCols = std::max(1, (sw - 4) / (widestIn(f.second->DList) + 8));
    // The division rounds the row count up before multiplying, then the 5 extra pixels of a
    // digital-input grid are added.
    const int dHeight = (12 + dCols - 1) / dCols * (TDevSG::RowHeight + 2) + 5;
    // The last section's grid starts at 104, directly below the last section button (78 + 25 + 1).
    EXPECT_EQ(f.second->cDigitalInList->geometry(), QRect(20, 104, sw, dHeight));
    EXPECT_EQ(f.second->height(), 104 + dHeight + 1);
    // The box scrolls everything: it ends with the last entry (or fills the view).
    EXPECT_EQ(f.list.widget()->height(), std::max(f.second->y() + f.second->height(), f.list.viewport()->height()));

    // Closing the channel section gives its grid height 1, hides it and closes the gap.
    QTest::mouseClick(f.first->cBtnChan, Qt::LeftButton);
    EXPECT_TRUE(f.first->cChanList->isHidden());
    EXPECT_EQ(f.first->cChanList->height(), 1);
    EXPECT_EQ(f.first->height(), 104);
    EXPECT_EQ(f.second->y(), top1 + 104);

    // A second click on the device button folds the entry back to its button.
    QTest::mouseClick(f.first->cBtnDevice, Qt::LeftButton);
    EXPECT_TRUE(f.first->cBtnChan->isHidden());
    EXPECT_EQ(f.first->height(), B + 1);
    EXPECT_EQ(f.second->y(), top1 + B + 1);
}

TEST(DeviceList, AGridNarrowerThanOneColumnGetsOneColumn)
{
    TDataPanel list;
    // Of the 60 pixels, the frame and the 20-pixel indent leave sections about 40 wide, less than
    // one channel column, so gridShape's minimum of one column applies.
    list.resize(60, 400); // sections 40 wide: "Канал 48" does not fit twice
    list.show();
    TexpandField* entry = list.AddRecorder(recorder(1, QStringLiteral("1")));
    entry->ToggleSections();
    entry->ToggleSection(0);
    EXPECT_EQ(entry->cChanList->columnCount(), 1);
    EXPECT_EQ(entry->cChanList->rowCount(), 48);
    EXPECT_EQ(entry->cChanList->height(), 48 * (TDevSG::RowHeight + 2));
    EXPECT_EQ(entry->cChanList->item(47, 0)->text(), QStringLiteral("Канал 48"));
}

TEST(DeviceList, ResizingTheListLaysTheGridsOutAgain)
{
    TwoRecorders f;
    f.first->ToggleSections();
    f.first->ToggleSection(0);
    const int wideCols = f.first->cChanList->columnCount();
    // processEvents lets the resize reach the entries before their geometry is checked.
    f.list.resize(120, 700);
    QApplication::processEvents();
    EXPECT_EQ(f.first->width(), f.list.viewport()->width());
    EXPECT_EQ(f.first->cChanList->width(), f.list.viewport()->width() - 20);
    EXPECT_LT(f.first->cChanList->columnCount(), wideCols);
    // The second entry still starts 30 below the top plus the first entry's new height.
    EXPECT_EQ(f.second->y(), 30 + f.first->height());
}

TEST(DeviceList, SelectionStringsOfASelectableGrid)
{
    struct Case {
        const char* what;
        int unit;
        QString start;
        std::vector<int> clicks;
        QString expected;
    };
    // A selection string is a run of |device;unit;item| records in click order, here for device 2,
    // the second recorder. A second click on an item removes its record and leaves the others in
    // their order. For example, clicks 5, 3, 5 leave only |2;0;3|.
    const Case cases[] = {
        { "one click", 0, {}, { 3 }, QStringLiteral("|2;0;3|") },
        { "in click order", 0, {}, { 3, 0, 47 }, QStringLiteral("|2;0;3|2;0;0|2;0;47|") },
        { "clicked twice: as it was", 0, {}, { 3, 3 }, QString() },
        { "clicked twice after others", 0, QStringLiteral("|2;0;5|"), { 3, 3 }, QStringLiteral("|2;0;5|") },
        { "second click removes", 0, {}, { 5, 3, 5 }, QStringLiteral("|2;0;3|") },
        { "a relay", 1, {}, { 5 }, QStringLiteral("|2;1;5|") },
        { "a digital input", 2, {}, { 11 }, QStringLiteral("|2;2;11|") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoRecorders f;
        // Type 1 makes the grids selectable. Type 0 grids, as in the main window, only display.
        f.list.setTypeOfGrids(1);
        f.second->ToggleSections();
        f.second->ToggleSection(c.unit);
        TDevSG* grid = f.second->grid(c.unit);
        grid->setSourceString(c.start);
        for (int i : c.clicks)
            clickItem(grid, i);
        EXPECT_EQ(grid->FSourceString, c.expected);
        // Selections belong to one grid: the first recorder's grid of the same unit stays empty.
        EXPECT_EQ(f.first->grid(c.unit)->FSourceString, QString()); // the other device's grid
    }
}

TEST(DeviceList, EmptyCellsAndDisplayGridsSelectNothing)
{
    TwoRecorders f;
    // Wide enough for 5 columns of digital inputs: 3 rows, the last with 2 items.
    const int colWidth = widestIn(f.first->DList) + 8;
    const int frame = f.list.width() - f.list.viewport()->width();
    f.list.resize(5 * colWidth + 4 + 20 + 2 + frame, 700);
    QApplication::processEvents();
    f.first->ToggleSections();
    f.first->ToggleSection(2);
    TDevSG* grid = f.first->cDigitalInList;
    const int cols = grid->columnCount();
    ASSERT_EQ(cols, 5);
    ASSERT_EQ(grid->rowCount(), 3);
    grid->setTypeOfPanel(1);
    // Cell 14 lies past the last input (index 11), so clicking it adds nothing.
    clickItem(grid, grid->rowCount() * cols - 1); // the last cell: empty
    EXPECT_EQ(grid->FSourceString, QString());
    // Indices 12 and -1 are outside the 12 items, and toggling them leaves the string empty.
    grid->ToggleItem(12);
    grid->ToggleItem(-1);
    EXPECT_EQ(grid->FSourceString, QString());

    grid->setTypeOfPanel(0); // the main window's list only shows
    clickItem(grid, 0);
    EXPECT_EQ(grid->FSourceString, QString());
}

TEST(DeviceList, CellsDrawnInTheirColours)
{
    TwoRecorders f;
    f.first->ToggleSections();
    f.first->ToggleSection(0);
    TDevSG* grid = f.first->cChanList;
    const auto cellRect = [&](int i) {
        return grid->visualRect(grid->model()->index(i / grid->columnCount(), i % grid->columnCount()));
    };
    // Counts the pixels in r that satisfy pred, with both the right and bottom edges included.
    const auto count = [](const QImage& img, const QRect& r, auto pred) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += pred(QColor(img.pixel(x, y))) ? 1 : 0;
        return n;
    };
    // Loose thresholds for red and dark accept anti-aliased text pixels. Green must be exact,
    // because it is a fill colour.
    const auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; };
    const auto dark = [](const QColor& c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; };
    const auto green = [](const QColor& c) { return c == QColor(0, 255, 0); };

    struct Case {
        const char* what;
        int type;
        QString selection;
        bool cell1Green, redText, blackText;
    };
    // The selections name device 1, unit 0, which is this grid's own item 1, or another item or
    // device. A display grid with a matching selection still shows white and black text.
    // Selectable grids draw red text, and only the matching record turns cell 1's background
    // green.
    const Case cases[] = {
        { "display grid", 0, QStringLiteral("|1;0;1|"), false, false, true },
        { "selectable, not selected", 1, QStringLiteral("|1;0;2|"), false, true, false },
        { "selectable, selected", 1, QStringLiteral("|1;0;1|"), true, true, false },
        { "another device's item", 1, QStringLiteral("|2;0;1|"), false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grid->setTypeOfPanel(c.type);
        grid->setSourceString(c.selection);
        const QImage img = render(*grid);
        const QRect r = cellRect(1);
        // The pixel one in from the cell's corner is taken as the cell's background colour.
        const QColor corner(img.pixel(r.left() + 1, r.top() + 1));
        EXPECT_EQ(corner, c.cell1Green ? QColor(0, 255, 0) : QColor(Qt::white));
        EXPECT_EQ(count(img, r, red) > 0, c.redText);
        EXPECT_EQ(count(img, r, dark) > 0, c.blackText);
        // The text starts 4 pixels in: the first 3 columns and rows of a cell are plain.
        const QRect inset(r.left(), r.top(), 3, r.height());
        // The first three pixel columns of the cell hold only background, because the text starts
        // 4 pixels in.
        EXPECT_EQ(count(img, inset, [&](const QColor& p) { return p != corner; }), 0);
        EXPECT_EQ(count(img, cellRect(0), green), 0); // item 0 is never selected here
    }
}

TEST(DeviceList, PopupMenuRequestsDataForTheDeviceItOpenedOn)
{
    TwoRecorders f;
    std::vector<std::pair<int, int>> requests;
    QObject* sender = nullptr;
    // Records the sender and each (device, type) request. Archive requests use type 1 and journal
    // requests use type 2.
    f.list.FRequestData = [&](QObject* s, int device, int type) {
        sender = s;
        requests.emplace_back(device, type);
    };
    EXPECT_EQ(f.list.archiveAction()->text(), QStringLiteral("Архив"));
    EXPECT_EQ(f.list.journalAction()->text(), QStringLiteral("Журнал"));

    struct Case {
        const char* what;
        TexpandField* entry;
        QAction* item;
        std::pair<int, int> request;
    };
    const Case cases[] = {
        { "archive of device 2", f.second, f.list.archiveAction(), { 2, 1 } },
        { "journal of device 1", f.first, f.list.journalAction(), { 1, 2 } },
        { "archive of device 1", f.first, f.list.archiveAction(), { 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        requests.clear();
        // A right click on a device button opens the list's popup menu and tags it with that
        // entry's device number. The menu items then request data for that device.
        QTest::mouseClick(c.entry->cBtnDevice, Qt::RightButton);
        EXPECT_TRUE(f.list.FupMenu->isVisible());
        EXPECT_EQ(f.list.FupMenu->property("tag").toInt(), c.request.first);
        EXPECT_EQ(f.list.menuTag(), c.request.first);
        // The right click neither opens the sections nor counts as an expand.
        EXPECT_FALSE(c.entry->sectionsOpen()); // a right click opens nothing else
        // Triggering the action stands in for choosing it from the menu. The menu is then hidden,
        // so the next case opens it anew.
        c.item->trigger();
        f.list.FupMenu->hide();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0], c.request);
        // The request comes from the list, not from the entry that was clicked.
        EXPECT_EQ(sender, &f.list);
    }
}

TEST(DeviceList, AddButtonRaisesItsEvent)
{
    TDataPanel list;
    list.resize(250, 300);
    list.show();
    int added = 0;
    QObject* sender = nullptr;
    // The add button itself adds no entry. It only calls FOnAddNew, with the list as sender.
    list.FOnAddNew = [&](QObject* s) {
        sender = s;
        ++added;
    };
    QTest::mouseClick(list.cBtnAdd, Qt::LeftButton);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(sender, &list);
}
