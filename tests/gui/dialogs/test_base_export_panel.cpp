// The frame every export dialog shares: the order of its hooks, the chooser, the
// states around an export, and where its pieces sit.
#include "dialogs/base_export_panel.h"
#include "dialogs/export_link.h"
#include "toolkit/buttons.h"
#include "toolkit/progress.h"
#include "toolkit/select_text_panel.h"
#include "toolkit/time_interval_panel.h"

#include "dialog_fixtures.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A dialog that records its hooks; the file choice and opening succeed or fail on demand.
class RecordingDialog : public TBase_export_panel {
public:
    // choose decides whether the fixed chooser hands back a path. Construct is called here, not by
    // the base constructor, because virtual calls made while the base part is being built would
    // not reach these overrides.
    RecordingDialog(bool choose, bool open, QStringList& calls)
        : TBase_export_panel(
            nullptr, velomark::dialogs::fixedFileChooser(choose ? QStringLiteral("/nowhere/x.rad") : QString()))
        , FOpen(open)
        , FCalls(calls)
    {
        Construct();
    }

    // There is no worker thread here, so only exporting() tells whether an export is in progress.
    bool workerRunning() const override { return false; }
    TControl_panel* controlPanel() const override { return FBar; }
    // Makes the protected ExportDone callable, so a test can finish an export by hand.
    void done() { ExportDone(); }

protected:
    void SetTypeSource() override
    {
        FCalls << QStringLiteral("SetTypeSource");
        FTypeSource = QStringLiteral("*.CSV;*.RAD;");
    }
    void CreateControlPanel() override
    {
        FCalls << QStringLiteral("CreateControlPanel");
        // Parented to the dialog, so Qt deletes the bar with it; FBar is kept for controlPanel and
        // EnableControls.
        FBar = new Tcmd_jour_exp_panel(this);
    }
    void ChooseFile() override
    {
        FCalls << QStringLiteral("ChooseFile");
        // The base's OpenFileOfData goes on to OpenDBAndGetInfo only when the chooser gave a path;
        // the third case in the first test relies on this.
        OpenFileOfData();
    }
    void OpenDBAndGetInfo() override
    {
        FCalls << QStringLiteral("OpenDBAndGetInfo");
        // A failed open sets the error flag, and the base then skips CreateTimePanel and
        // everything after it.
        FError_Flag = !FOpen;
    }
    void CreateTimePanel() override
    {
        FCalls << QStringLiteral("CreateTimePanel");
        TBase_export_panel::CreateTimePanel();
    }
    TTime_Interval GetTimeInterval() override
    {
        FCalls << QStringLiteral("GetTimeInterval");
        // Days 1 to 3, that is 86400 to 259200, the values the first test finds in the
        // SetTimeInterval log line.
        return { 86400, 3 * 86400 };
    }
    void ChangeExportKind(int index) override { FCalls << QStringLiteral("ChangeExportKind %1").arg(index); }
    void RunExport() override { FCalls << QStringLiteral("RunExport"); }
    void StopExport() override { FCalls << QStringLiteral("StopExport"); }
    void EnableControls(bool enabled) override
    {
        FCalls << QStringLiteral("EnableControls %1").arg(enabled);
        FBar->DisableControl(enabled);
    }
    void AfterExport() override { FCalls << QStringLiteral("AfterExport"); }

private:
    bool FOpen;
    QStringList& FCalls;
    TControl_panel* FBar = nullptr;
};

} // namespace

TEST(BaseExportPanel, HooksRunInOrderAndStopAtTheFirstFailure)
{
    velomark::test::DialogHome home;
    struct Case {
        bool choose, open;
        QStringList calls;
    };
    const QStringList head { "SetTypeSource", "CreateControlPanel", "ChooseFile" };
    // The three outcomes: a file that opens runs the whole chain; a file that fails to open stops
    // after OpenDBAndGetInfo; no file chosen stops after ChooseFile.
    const Case cases[] = {
        { true, true, head + QStringList { "OpenDBAndGetInfo", "CreateTimePanel", "GetTimeInterval" } },
        { true, false, head + QStringList { "OpenDBAndGetInfo" } },
        { false, true, head },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls.join(QLatin1Char(',')).toStdString());
        QStringList calls;
        int closeRequests = 0;
        RecordingDialog d(c.choose, c.open, calls);
        d.onCloseExp = [&](QObject*) { ++closeRequests; };
        EXPECT_EQ(calls, c.calls);
        const bool usable = c.choose && c.open;
        EXPECT_EQ(d.onError_flag(), !usable);
        EXPECT_EQ(d.timePanel() != nullptr, usable);
        EXPECT_EQ(d.progressPanel() != nullptr, usable);
        EXPECT_EQ(d.timeFormatSelector() != nullptr, usable);
        // The frame's geometry is the same whether or not the dialog could be used.
        EXPECT_EQ(d.geometry(), QRect(200, 10, 500, 500));
        calls.clear();
        // A dialog that can't be used runs nothing; "Отмена" still asks to be closed.
        d.RunClick();
        d.CloseClick();
        EXPECT_EQ(closeRequests, 1);
        // For a usable dialog, RunClick disables the controls and runs, and CloseClick during that
        // export stops it and enables the controls again before asking to close.
        const QStringList expected = usable
            ? QStringList { "EnableControls 0", "RunExport", "StopExport", "EnableControls 1" }
            : QStringList {};
        EXPECT_EQ(calls, expected);
    }
    // The log collects all three dialogs: the path line comes from the cases that chose a file,
    // the failure from the second case, and the interval from the first.
    const QStringList log = home.logLines(QStringLiteral("Base_export_panel"));
    EXPECT_TRUE(log.contains(QStringLiteral("I|Base_export_panel|OpenFileOfData|FPathToData = /nowhere/x.rad")));
    EXPECT_TRUE(log.contains(QStringLiteral("I|Base_export_panel|OpenFileOfData|Failed to open file")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("I|Base_export_panel|SetTimeInterval|Set time interval: from 86400 to 259200")));
}

TEST(BaseExportPanel, ChoiceRowsAndFormatStartAsShownAndDriveTypeAndFormat)
{
    velomark::test::DialogHome home;
    QStringList calls;
    RecordingDialog d(true, true, calls);
    d.show();
    // A fresh dialog starts on date-and-time, which is item 1 in the format list.
    EXPECT_EQ(d.gTimeFormatCsv(), DATE_TIME);
    EXPECT_EQ(d.timeFormatSelector()->gIndex(), 1);
    EXPECT_EQ(d.timeFormatSelector()->geometry(), QRect(245, 350, 250, 40));
    EXPECT_EQ(d.typeExPanel()->pos(), QPoint(5, 350));
    EXPECT_EQ(d.subExPanel()->pos(), QPoint(5, 395));
    EXPECT_EQ(d.progressPanel()->geometry(), QRect(0, 350, 500, 55));
    // The bar is narrower than the 500-wide panel that holds it.
    EXPECT_EQ(d.progressPanel()->gProgressWidth(), 380);
    EXPECT_FALSE(d.progressPanel()->isVisible());
    EXPECT_EQ(d.timePanel()->geometry(), QRect(0, 30, 500, 100));

    calls.clear();
    velomark::test::clickButton(d.typeExPanel(), 1);
    // Only a change of the checked button reaches ChangeExportKind.
    velomark::test::clickButton(d.typeExPanel(), 1); // the checked button again: nothing
    EXPECT_EQ(calls, QStringList { "ChangeExportKind 1" });
    // The sub-kind buttons set the export type directly, and the last click leaves it back on
    // per-channel export.
    const std::pair<int, TExpType> subKinds[] = { { 1, ET_CSV_GROUP }, { 0, ET_CSV_CHANNEL } };
    for (const auto& [item, type] : subKinds) {
        velomark::test::clickButton(d.subExPanel(), item);
        EXPECT_EQ(d.exportType(), type);
    }
    // Item 4 of the format list is date and time with milliseconds.
    velomark::test::chooseTimeFormat(&d, 4);
    EXPECT_EQ(d.gTimeFormatCsv(), DATETIMEMSEC);
    const QStringList log = home.logLines(QStringLiteral("Base_export_panel"));
    EXPECT_TRUE(log.contains(QStringLiteral("I|Base_export_panel|SetExportType|Set export type = ET_CSV_GROUP")));

    // Run hides the choices behind the progress bar; completion shows them again and
    // leaves the controls disabled.
    d.RunClick();
    EXPECT_TRUE(d.exporting());
    EXPECT_TRUE(d.progressPanel()->isVisible());
    EXPECT_FALSE(d.typeExPanel()->isVisible());
    EXPECT_FALSE(d.timeFormatSelector()->isVisible());
    d.setgProgressVal(150);
    // A progress value above 100 shows as 100.
    EXPECT_EQ(d.progressPanel()->gProgress(), 100);
    calls.clear();
    d.done();
    EXPECT_FALSE(d.exporting());
    EXPECT_FALSE(d.progressPanel()->isVisible());
    EXPECT_TRUE(d.typeExPanel()->isVisible() && d.subExPanel()->isVisible() && d.timeFormatSelector()->isVisible());
    // Completion runs only the AfterExport hook; it does not call EnableControls, so Run stays
    // disabled.
    EXPECT_EQ(calls, QStringList { "AfterExport" });
    EXPECT_FALSE(d.controlPanel()->btnRun->isEnabled());
}

TEST(BaseExportPanel, CalendarSetsTheEndItWasOpenedForAndClosesWhenLeft)
{
    velomark::test::DialogHome home;
    QStringList calls;
    RecordingDialog d(true, true, calls);
    d.show();
    TTime_interval_panel* t = d.timePanel();
    // The interval panel opens in days mode, which the date arithmetic below relies on.
    ASSERT_EQ(t->DateMode(), rDays);
    QTest::mouseClick(t->btnDateTO, Qt::LeftButton);
    ASSERT_TRUE(d.calendar());
    const TCalendar_sett sett = t->GetCalendarSettings(1);
    // The calendar opened from the "to" button is placed where the panel's settings for end 1 say.
    EXPECT_EQ(d.calendar()->pos(), QPoint(sett.Left, sett.Top));
    // Month and day names in the program's language, whatever the process locale.
    {
        auto* month = d.calendar()->calendar()->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_TRUE(month);
        EXPECT_EQ(month->text(), QStringLiteral("январь"));
        EXPECT_EQ(d.calendar()->calendar()->locale().dayName(1, QLocale::ShortFormat), QStringLiteral("пн"));
    }
    // The end moves to the second day.
    d.calendar()->FSelectDate(d.calendar(), t->btnDateFrom->Date_value() + 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(d.calendar(), nullptr);
    // The start is day 1 (86400), so the end lands on day 2.
    EXPECT_EQ(t->GetUser_Time_Range().time_interval.time_to / 86400, 2);
    QTest::mouseClick(t->btnDateFrom, Qt::LeftButton);
    ASSERT_TRUE(d.calendar());
    // Leaving the calendar closes it without a pick, and the start stays at 86400.
    d.calendar()->FOnMouseLeave(d.calendar());
    EXPECT_EQ(d.calendar(), nullptr);
    EXPECT_EQ(t->GetUser_Time_Range().time_interval.time_from, 86400);
}
