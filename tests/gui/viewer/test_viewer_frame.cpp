// The viewer frame: layout, the navigation bar, opening and showing files, the
// chart and table following each other, the time dialog, the main window's button.
#include "app/form1.h"
#include "app/main_window.h"
#include "app/startup/program_options.h"
#include "datafile/data_file_info.h"
#include "datafile/sqlite_access.h"
#include "foundation/helpers.h"
#include "view/view_cache.h"
#include "viewer/base_arch_panel.h"
#include "viewer/build_group_panel.h"
#include "viewer/chart_panel.h"
#include "viewer/grid_panel.h"
#include "viewer/mid_panel.h"
#include "viewer/select_time_dlg.h"
#include "viewer/side_panel.h"
#include "viewer/trend_sett_dlg.h"
#include "viewer_fixture.h"

#include <QAction>
#include <QPainter>
#include <QPushButton>
#include <QTest>

using namespace velomark::test::viewer;
using velomark::test::TempHome;

namespace {

// The panel is created as a child of owner, so owner's destructor deletes it.
struct Frame {
    QWidget owner;
    TBaseArchPanel* bap = nullptr;
    explicit Frame(QSize size = QSize(900, 600))
    {
        owner.resize(size);
        bap = new TBaseArchPanel(&owner);
    }
    // Renders the chart into an off-screen image, with no window shown. Several tests paint before
    // clicking or shifting the chart.
    void paintChart()
    {
        QImage img(bap->ChartP->size(), QImage::Format_RGB32);
        QPainter p(&img);
        bap->ChartP->paintChart(p);
    }
    const Tarch_union_cash& cache() const { return *bap->ChartP->cache(); }
    // The time of the line the cursor of the chart's current cache is on.
    Tarch_time cursorTime() const { return cache().ch_time[cache().cursor_id]; }
};

} // namespace

// At 800 x 300 the side panel takes 250 pixels and the 40-pixel bar sits at y = 130. That leaves
// 130 pixels of chart above it and 300 - 130 - 40 = 130 of table below it. Folding sets the side
// panel's width to 0, and the chart and table span all 800 pixels.
TEST(ViewerFrame, LayoutPlacesTheBarInTheMiddleAndFoldsTheSidePanel)
{
    Frame f(QSize(800, 300));
    TBaseArchPanel& b = *f.bap;
    EXPECT_EQ(b.positionOfMid(), 130);
    EXPECT_EQ(b.SideP->geometry(), QRect(0, 0, 250, 300));
    EXPECT_EQ(b.MidP->geometry(), QRect(250, 130, 550, 40));
    EXPECT_EQ(b.ChartP->geometry(), QRect(250, 0, 550, 130));
    EXPECT_EQ(b.GridP->geometry(), QRect(250, 170, 550, 130));
    b.MidP->btnSide->click();
    EXPECT_EQ(b.MidP->btnSide->text(), QStringLiteral(">>>"));
    EXPECT_EQ(b.SideP->width(), 0);
    EXPECT_EQ(b.ChartP->geometry(), QRect(0, 0, 800, 130));
    EXPECT_EQ(b.GridP->geometry(), QRect(0, 170, 800, 130));
    b.MidP->btnSide->click();
    EXPECT_EQ(b.MidP->btnSide->text(), QStringLiteral("<<<"));
    EXPECT_EQ(b.ChartP->geometry(), QRect(250, 0, 550, 130));
}

// The bar starts at 130. -30 moves it to 100, and +10 to 140, which leaves exactly 300 - 140 - 40
// = 120 pixels of table. +100 stops at 140. -200, which would put the bar above the top, leaves it
// at 130. After each move NewTop is back to 0.
TEST(ViewerFrame, DraggedBarLeavesAtLeast120PixelsOfTable)
{
    const struct {
        int drag, top;
    } cases[] = { { -30, 100 }, { 100, 140 }, { -200, 130 }, { 10, 140 }, { 0, 130 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drag);
        Frame f(QSize(800, 300));
        f.bap->MoveMid(c.drag);
        EXPECT_EQ(f.bap->positionOfMid(), c.top);
        EXPECT_EQ(f.bap->MidP->y(), c.top);
        EXPECT_EQ(f.bap->GridP->height(), 300 - c.top - 40);
        EXPECT_EQ(f.bap->MidP->NewTop(), 0);
    }
}

// While a move is under way, repainting is off and the bar keeps its pixel position. 130 of 300 is
// kept as 43 percent, so ExitMove on a 600-pixel frame places the bar at 600 * 43 / 100 = 258.
// EnterMove also clears the minimize flag, and repainting stays on in that case.
TEST(ViewerFrame, BarKeepsItsRelativeHeightWhileTheWindowIsResized)
{
    Frame f(QSize(800, 300));
    f.bap->EnterMove();
    EXPECT_FALSE(f.bap->RePaintTF());
    EXPECT_EQ(f.bap->partOfMid(), 43); // 130 of 300
    f.owner.resize(800, 600);
    f.bap->resize(800, 600);
    EXPECT_EQ(f.bap->MidP->y(), 130); // no layout while moving
    f.bap->ExitMove();
    EXPECT_EQ(f.bap->positionOfMid(), 258);
    EXPECT_EQ(f.bap->MidP->y(), 258);
    f.bap->set_MinimizeFlag(true);
    f.bap->EnterMove();
    EXPECT_FALSE(f.bap->MinimizeFlag());
    EXPECT_TRUE(f.bap->RePaintTF());
}

// The step starts at 1 with the down button disabled. Each button becomes disabled at its end of
// the 1..5 range.
TEST(ViewerFrame, StepButtonsRunFromOneToFive)
{
    Frame f;
    TMidPanel& m = *f.bap->MidP;
    EXPECT_FALSE(m.btnStepDown->isEnabled());
    for (int i = 2; i <= 5; ++i) {
        m.btnStepUp->click();
        EXPECT_EQ(f.bap->ChartP->gStep_x(), i);
    }
    EXPECT_FALSE(m.btnStepUp->isEnabled());
    EXPECT_TRUE(m.btnStepDown->isEnabled());
    for (int i = 4; i >= 1; --i) {
        m.btnStepDown->click();
        EXPECT_EQ(f.bap->ChartP->gStep_x(), i);
    }
    EXPECT_FALSE(m.btnStepDown->isEnabled());
    EXPECT_TRUE(m.btnStepUp->isEnabled());
}

TEST(ViewerFrame, DemonstrationDataIsShownBeforeAFileIsChosen)
{
    Frame f;
    const Tarch_union_cash& d = f.bap->demoCache();
    EXPECT_EQ(d.rec_count, 4000);
    EXPECT_EQ(d.cursor_id, 2000);
    EXPECT_EQ(d.ch_time[600].sec_t, 1576298577 + 600 * 5);
    EXPECT_EQ(d.ch_time[601].sec_t, 1576298577 + 601 * 5 + 100);
    EXPECT_EQ(d.ch_time[1101].sec_t, 1576298577 + 1101 * 5 + 200);
    EXPECT_NEAR(d.data.chan[1][10], 100 * std::sin((60 + 10) * 3.1415 / 180), 1e-9);
    EXPECT_EQ(f.bap->demoRevisions().rev_ch_sett[5].nameText(), QStringLiteral("chan_6"));
    EXPECT_EQ(f.bap->lineColors().map[3].color, trendPaletteColor(3));
    EXPECT_EQ(f.bap->ChartP->cache(), &d);
    f.bap->SendTestDataFromCash();
    EXPECT_TRUE(f.bap->GridP->gShowDataOn());
    const int r = f.bap->GridP->ArchGrid->gCursorRowId();
    EXPECT_EQ(f.bap->GridP->ArchGrid->cell(1, r), arch_time_text(d.ch_time[2000], true));
    EXPECT_FALSE(f.bap->SideP->btnRunQuery.FEnabled);
    EXPECT_FALSE(f.bap->SideP->btnRunPrintDlg.FEnabled);
}

// Five files that cannot be opened. For each, the viewer's reason matches what inspectDataFile
// reports, the side panel message contains it, the channel list is empty, and the chart keeps the
// demonstration cache. A direct RunQuery still leaves the file cache empty, and reading never
// alters the file itself.
TEST(ViewerFrame, FileThatFailsShowsItsReasonAsInfoGivesItAndLeavesTheCaches)
{
    TempHome home;
    const QString garbage = home.file(QStringLiteral("garbage.rad"));
    ASSERT_TRUE(velomark::test::writeFile(garbage, QByteArray(20000, 'x')));
    const QString shortFile = home.file(QStringLiteral("short.rad"));
    ASSERT_TRUE(velomark::test::writeFile(shortFile, QByteArray(7999, 'y')));
    const QString journal = home.file(QStringLiteral("journal.rad"));
    QString error;
    ASSERT_TRUE(velomark::sim::writeJournal(journal, velomark::sim::demoJournal(kT0), {}, &error));
    // Every segment still being recorded: no closed segment gives the archive an end.
    const QString open = home.file(QStringLiteral("open.rad"));
    // An archive with one revision and a single segment that is not closed: three samples one
    // second apart.
    velomark::sim::ArchiveContent allOpen;
    allOpen.revisions.push_back({});
    allOpen.revisions.back().chan_id = 1;
    allOpen.revisions.back().rev_id = 1;
    velomark::sim::Segment s;
    s.chan_id = 1;
    s.rev_id = 1;
    s.start_sec = kT0;
    s.period_ms = 1000;
    s.samples = { 1, 2, 3 };
    s.closed = false;
    allOpen.segments.push_back(s);
    ASSERT_TRUE(velomark::sim::writeArchive(open, allOpen, {}, &error)) << error.toStdString();
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        { garbage, QStringLiteral("not a recorder archive or journal (error 2)") },
        { shortFile, QStringLiteral("its envelope could not be removed (error 2)") },
        { journal, QStringLiteral("expected an archive file, this is a journal file (error 3)") },
        { open, QStringLiteral("its time interval could not be read (error 4)") },
        { home.file(QStringLiteral("missing.rad")), QStringLiteral("no such file (error 2)") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // What `velomark-cli info` prints for the file.
        velomark::db::DataFileInfo info;
        ASSERT_FALSE(velomark::db::inspectDataFile(c.path, T_ARCHIVE_DB, info));
        // Formatted as "reason (error N)".
        const QString infoLine = info.reason + QStringLiteral(" (error %1)").arg(info.errCode);
        EXPECT_EQ(infoLine.toStdString(), c.reason.toStdString());
        Frame f;
        f.bap->OpenDataFile(c.path);
        EXPECT_EQ(f.bap->openFailure().toStdString(), c.reason.toStdString());
        EXPECT_TRUE(f.bap->SideP->message().contains(c.reason));
        EXPECT_TRUE(f.bap->dbConnectionOn());
        ASSERT_NE(f.bap->SideP->channelsSelector(), nullptr);
        EXPECT_EQ(f.bap->SideP->channelsSelector()->gItemCount(), 0);
        f.bap->SideP->press(f.bap->SideP->btnRunQuery.Frect.center()); // nothing selected: nothing happens
        EXPECT_EQ(f.bap->ChartP->cache(), &f.bap->demoCache());
        EXPECT_EQ(f.bap->demoCache().rec_count, 4000);
        EXPECT_EQ(f.bap->db()->unionData().rec_count, 0);
        f.bap->RunQuery(); // shown anyway: the build refuses and the cache stays empty
        EXPECT_EQ(f.bap->db()->unionData().rec_count, 0);
    }
    EXPECT_EQ(velomark::test::readFile(garbage), QByteArray(20000, 'x'));
}

TEST(ViewerFrame, OpenedFileOffersItsChannelsUpToEight)
{
    TempHome home;
    const QString path = writeDemoArchive(home.file(QStringLiteral("ten.rad")), 10);
    Frame f;
    // Replacing chooseFile lets the open button run without a file dialog.
    f.bap->SideP->chooseFile = [&] { return path; };
    f.bap->SideP->press(f.bap->SideP->btnOpenFile.Frect.center());
    EXPECT_TRUE(f.bap->openFailure().isEmpty());
    TBuildGroupPanel* sel = f.bap->SideP->channelsSelector();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->gItemCount(), 10);
    EXPECT_FALSE(f.bap->SideP->btnRunQuery.FEnabled);
    for (int item = 0; item < 10; ++item) {
        sel->press(sel->itemRect(item).center());
        sel->release();
    }
    // All ten items are clicked, but the task keeps only 8.
    EXPECT_EQ(f.bap->db()->executeTask().channels_count, 8);
    EXPECT_TRUE(f.bap->SideP->btnRunQuery.FEnabled);
    EXPECT_TRUE(f.bap->SideP->btnRunPrintDlg.FEnabled);
    EXPECT_EQ(f.bap->ChartP->cache(), &f.bap->demoCache()); // nothing shown yet
    f.bap->SideP->press(f.bap->SideP->btnRunQuery.Frect.center());
    EXPECT_EQ(f.bap->ChartP->cache(), &f.bap->db()->unionData());
    EXPECT_GT(f.cache().rec_count, 0);
    // A file that has just been run opens with its cursor on the last second of the archive's
    // interval, and the file's directory is saved as the last one used.
    EXPECT_EQ(f.cursorTime().sec_t, f.bap->db()->gTime_Interval().time_to); // the end of the archive
    EXPECT_EQ(LoadLastDbDir(), home.path());
}

// Opening a second file drops the first one's cache: the chart falls back to the demonstration
// data. Painting, resizing, refilling and grabbing the table all run on that data until the second
// file is shown.
TEST(ViewerFrame, OpeningAnotherFileLeavesNothingPointingIntoTheOldOne)
{
    TempHome home;
    const QString first = writeDemoArchive(home.file(QStringLiteral("first.rad")), 4);
    const QString second = writeDemoArchive(home.file(QStringLiteral("second.rad")), 3);
    Frame f;
    ASSERT_TRUE(f.bap->ShowArchiveFile(first));
    // Chosen, not yet shown: chart and table draw, resize and follow clicks on the
    // demonstration data, never on the freed cache of the first file.
    f.bap->OpenDataFile(second);
    EXPECT_EQ(f.bap->ChartP->cache(), &f.bap->demoCache());
    f.paintChart();
    f.owner.resize(700, 500);
    f.bap->resize(700, 500);
    f.bap->GridP->UpdateGridDataFromCash();
    f.bap->GridP->grab();
    ASSERT_TRUE(f.bap->ShowArchiveFile(second));
    EXPECT_EQ(f.bap->ChartP->cache(), &f.bap->db()->unionData());
    EXPECT_GT(f.cache().rec_count, 0);
}

// In this state a click 40 pixels left of the chart cursor moves it back 40 lines. A click two
// data rows above the cursor row moves it 2 more. Each move refills the table with the cursor line
// in the same row.
TEST(ViewerFrame, ChartAndTableFollowEachOther)
{
    TempHome home;
    const QString path = writeDemoArchive(home.file(QStringLiteral("demo.rad")));
    Frame f;
    ASSERT_TRUE(f.bap->ShowArchiveFile(path));
    f.paintChart();
    TArchDataGrid& grid = *f.bap->GridP->ArchGrid;
    const int row = grid.gCursorRowId();
    // A click in the chart: the table refills around the new cursor line.
    const int before = f.cache().cursor_id;
    QTest::mouseClick(f.bap->ChartP, Qt::LeftButton, {}, QPoint(f.bap->ChartP->cursorX() - 40, 50));
    EXPECT_EQ(f.cache().cursor_id, before - 40);
    EXPECT_EQ(grid.cell(1, row), arch_time_text(f.cursorTime(), false));
    // A click in the table moves the cache's cursor, which the chart draws from.
    grid.clickCell(1, row - 2);
    EXPECT_EQ(f.cache().cursor_id, before - 42);
    EXPECT_EQ(grid.cell(1, row), arch_time_text(f.cursorTime(), false));
    // The bar's shift buttons move the chart and the table refills.
    f.paintChart();
    f.bap->MidP->btnShiftLSub->click();
    EXPECT_LT(f.cache().cursor_id, before - 42);
    EXPECT_EQ(grid.cell(1, row), arch_time_text(f.cursorTime(), false));
    f.bap->MidP->btnCenterPos->click();
    // Centring puts the chart's cursor position at 50.
    EXPECT_EQ(f.bap->ChartP->gCursorPos(), 50);
}

// At 1200 pixels wide, 60 main shifts each way are enough to bring the cursor within 2 s of the
// archive's first and last second.
TEST(ViewerFrame, ShiftingReachesBothEndsOfTheArchive)
{
    TempHome home;
    const QString path = writeDemoArchive(home.file(QStringLiteral("demo.rad")));
    Frame f(QSize(1200, 600));
    ASSERT_TRUE(f.bap->ShowArchiveFile(path));
    const TTime_Interval range = f.bap->db()->gTime_Interval();
    for (int i = 0; i < 60; ++i) {
        f.paintChart();
        f.bap->MidP->btnShiftLMain->click();
    }
    f.paintChart();
    EXPECT_LE(f.cursorTime().sec_t, range.time_from + 2);
    EXPECT_GE(f.cursorTime().sec_t, range.time_from);
    for (int i = 0; i < 60; ++i) {
        f.paintChart();
        f.bap->MidP->btnShiftRMain->click();
    }
    f.paintChart();
    EXPECT_GE(f.cursorTime().sec_t, range.time_to - 2);
    EXPECT_LE(f.cursorTime().sec_t, range.time_to);
}

// While the dialog is open, all four panels are disabled. The dialog sits 250 pixels, the side
// panel's width, right of the bar's time field. An applied time outside the archive is clamped to
// its interval, kT0 .. kT0 + 1319.
TEST(ViewerFrame, TimeDialogMovesTheViewInsideTheArchive)
{
    TempHome home;
    const QString path = writeDemoArchive(home.file(QStringLiteral("demo.rad")));
    const struct {
        std::int32_t asked;
        std::int32_t shown;
    } cases[] = {
        { kT0 + 100, kT0 + 100 }, // inside
        { kT0 - 5000, kT0 }, // before the archive: its first second
        { kT0 + 100000, kT0 + 720 + 599 }, // after it: its last second
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        Frame f;
        ASSERT_TRUE(f.bap->ShowArchiveFile(path));
        f.bap->MidP->btnSelectTime->click();
        TSelectTimeDlg* dlg = f.bap->timeSelector();
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(f.bap->SideP->isEnabled());
        EXPECT_FALSE(f.bap->ChartP->isEnabled());
        EXPECT_FALSE(f.bap->GridP->isEnabled());
        EXPECT_FALSE(f.bap->MidP->isEnabled());
        EXPECT_EQ(dlg->curTime().sec_t, f.cursorTime().sec_t);
        EXPECT_EQ(dlg->x(), f.bap->MidP->gTimeLeft() + 250);
        dlg->onApplyTime(dlg, Tarch_time { c.asked, 0 });
        EXPECT_EQ(f.bap->timeSelector(), nullptr);
        EXPECT_TRUE(f.bap->ChartP->isEnabled());
        EXPECT_EQ(f.cursorTime().sec_t, c.shown);
    }
}

// clickCell moves the cursor off the line it was built at. Applying that line's own second keeps
// both the cursor and the line count. Cancel closes the dialog and enables the panels again.
TEST(ViewerFrame, SameSecondInTheTimeDialogRebuildsNothing)
{
    TempHome home;
    const QString path = writeDemoArchive(home.file(QStringLiteral("demo.rad")));
    Frame f;
    ASSERT_TRUE(f.bap->ShowArchiveFile(path, nullptr));
    f.bap->GridP->ArchGrid->clickCell(1, 1); // the cursor moves off the built position
    const int cursor = f.cache().cursor_id;
    const int lines = f.cache().rec_count;
    f.bap->OpenTimeDialog();
    ASSERT_NE(f.bap->timeSelector(), nullptr);
    f.bap->ApplyTime(Tarch_time { f.cursorTime().sec_t, 0 });
    EXPECT_EQ(f.cache().cursor_id, cursor);
    EXPECT_EQ(f.cache().rec_count, lines);
    f.bap->OpenTimeDialog();
    f.bap->timeSelector()->press(f.bap->timeSelector()->FCancelBtn.Frect.center());
    EXPECT_EQ(f.bap->timeSelector(), nullptr);
    EXPECT_TRUE(f.bap->SideP->isEnabled());
}

// With only the demonstration data loaded, the time button opens nothing and the panels stay
// enabled.
TEST(ViewerFrame, TimeDialogNeedsAFile)
{
    Frame f;
    f.bap->MidP->btnSelectTime->click();
    EXPECT_EQ(f.bap->timeSelector(), nullptr);
    EXPECT_TRUE(f.bap->ChartP->isEnabled());
}

// Checking ToolButton3 places the viewer over the client area with image 6. That disables ctb1 and
// enables the test-data button, and the viewer's chart is disabled and its table empty until test
// data is sent. Unchecking removes the viewer and restores image 8 and both buttons.
TEST(ViewerButton, OpensAndClosesTheViewerOverTheClientArea)
{
    TForm1 form;
    velomark::MainWindow* w = form.window();
    w->ctb_send_test_data->setVisible(true); // a hidden action reads as disabled
    w->ToolButton3->setChecked(true);
    form.ToolButton3Click();
    ASSERT_NE(form.archiveViewer(), nullptr);
    EXPECT_EQ(form.archiveViewer()->parentWidget(), w->clientArea());
    EXPECT_EQ(w->buttonImage(w->ToolButton3), 6);
    EXPECT_FALSE(w->ctb1->isEnabled());
    EXPECT_TRUE(w->ctb_send_test_data->isEnabled());
    EXPECT_FALSE(form.archiveViewer()->ChartP->isEnabled());
    EXPECT_FALSE(form.archiveViewer()->GridP->gShowDataOn());
    form.ctb_send_test_dataClick();
    EXPECT_TRUE(form.archiveViewer()->GridP->gShowDataOn());
    // Moving or sizing the main form turns the viewer's repainting off until the move ends.
    form.FormStartMoveSize();
    EXPECT_FALSE(form.archiveViewer()->RePaintTF());
    form.FormEndMoveSize();
    EXPECT_TRUE(form.archiveViewer()->RePaintTF());
    w->ToolButton3->setChecked(false);
    form.ToolButton3Click();
    EXPECT_EQ(form.archiveViewer(), nullptr);
    EXPECT_EQ(w->buttonImage(w->ToolButton3), 8);
    EXPECT_TRUE(w->ctb1->isEnabled());
    EXPECT_FALSE(w->ctb_send_test_data->isEnabled());
    form.ctb_send_test_dataClick(); // nothing open: nothing happens
}

// An archive opened from the command line checks the viewer button, selects the first 8 of its 10
// channels and puts the cursor on the last second, kT0 + 1319. With a given time, the cursor lands
// on that second instead.
TEST(ViewerButton, ArchiveFromTheCommandLineOpensWithItsEndInView)
{
    TempHome home;
    const QString path = writeDemoArchive(home.file(QStringLiteral("demo.rad")), 10);
    TForm1 form;
    ASSERT_TRUE(form.OpenArchive(path));
    ASSERT_NE(form.archiveViewer(), nullptr);
    EXPECT_TRUE(form.window()->ToolButton3->isChecked());
    EXPECT_EQ(form.archiveViewer()->db()->executeTask().channels_count, 8);
    EXPECT_EQ(form.archiveViewer()->SideP->channelsSelector()->gSelCount(), 8);
    EXPECT_TRUE(form.archiveViewer()->ChartP->isEnabled());
    const Tarch_union_cash& d = form.archiveViewer()->db()->unionData();
    EXPECT_EQ(d.ch_time[d.cursor_id].sec_t, kT0 + 720 + 599);
    const Tarch_time at { kT0 + 300, 0 };
    TForm1 second;
    ASSERT_TRUE(second.OpenArchive(path, &at));
    const Tarch_union_cash& d2 = second.archiveViewer()->db()->unionData();
    EXPECT_EQ(d2.ch_time[d2.cursor_id].sec_t, kT0 + 300);
}

// The file and --at may come in either order. A fraction is read as decimal seconds, so ".05" is
// 50 ms, while four decimals, negatives, impossible dates, pre-1970 times, --at without a file or
// a value, two files and unknown options are all refused with an error. A date without seconds
// counts from second 0, giving 1700000300 - 20.
TEST(ViewerButton, CommandLineTakesAFileAndATime)
{
    const struct {
        QStringList args;
        bool ok;
        QString file;
        bool hasAt;
        int sec, msec;
    } cases[] = {
        { {}, true, {}, false, 0, 0 },
        { { "a.rad" }, true, "a.rad", false, 0, 0 },
        { { "a.rad", "--at", "1700000300" }, true, "a.rad", true, 1700000300, 0 },
        { { "--at", "12.5", "a.rad" }, true, "a.rad", true, 12, 500 },
        { { "a.rad", "--at", "12.05" }, true, "a.rad", true, 12, 50 },
        // the readable forms on the recorder's clock (2023-11-14 22:18:20 is 1700000300)
        { { "a.rad", "--at", "2023-11-14 22:18:20.5" }, true, "a.rad", true, 1700000300, 500 },
        { { "a.rad", "--at", "2023-11-14T22:18:20" }, true, "a.rad", true, 1700000300, 0 },
        { { "a.rad", "--at", "2023-11-14 22:18" }, true, "a.rad", true, 1700000280, 0 },
        { { "a.rad", "--at", "2023-11-31 22:18" }, false, {}, false, 0, 0 },
        { { "a.rad", "--at", "1969-12-31 23:59:59" }, false, {}, false, 0, 0 },
        { { "a.rad", "--at", "x" }, false, {}, false, 0, 0 },
        { { "a.rad", "--at", "-4" }, false, {}, false, 0, 0 },
        { { "a.rad", "--at", "1.2345" }, false, {}, false, 0, 0 },
        { { "--at", "5" }, false, {}, false, 0, 0 },
        { { "a.rad", "b.rad" }, false, {}, false, 0, 0 },
        { { "a.rad", "--at" }, false, {}, false, 0, 0 },
        { { "--frob" }, false, {}, false, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        velomark::ViewRequest r;
        QString error;
        ASSERT_EQ(velomark::parseViewRequest(c.args, r, error), c.ok) << error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(r.file, c.file);
        EXPECT_EQ(r.hasAt, c.hasAt);
        EXPECT_EQ(r.atSec, c.sec);
        EXPECT_EQ(r.atMsec, c.msec);
    }
}
