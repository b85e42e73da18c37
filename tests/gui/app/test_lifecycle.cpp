// Start-up and shut-down of the main controller: the settings folder, the close
// sequence, and the window's close reaching the controller exactly once.
#include "app/form1.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "device/serial_ports.h"
#include "live/base_panel.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>

#include <gtest/gtest.h>

namespace {

// The two banners differ in their trailing spaces and are kept exactly as given.
const QString kStartBanner = QStringLiteral(" ======== Start application ======== ======== ");
const QString kCloseBanner = QStringLiteral(" ======== Close application ======== ========  ");
// These are the log sources the messages below must be attributed to.
const QString kCreate = QStringLiteral("TForm1.FormCreate");
const QString kCloseQuery = QStringLiteral("TForm1.FormCloseQuery");
const QString kInit = QStringLiteral("Init_app_settings");

// This is the exact order in which the close sequence reports each member it destroys through
// FonDestroyStep, base panel first.
const QStringList kCloseOrder = { "myBP", "COMPortList", "mySourcePanel", "mySplitter", "myDP", "myBAP", "myCP",
    "arch_panel", "jour_panel", "FArchExpDlg", "FJourExpDlg", "Fabout_prg" };

} // namespace

// Constructing the controller alone must create the settings folder and leave no source panel
// owner. It must also fill COMPortList with the names from serial_ports(), in the same order.
TEST(Lifecycle, StartUpCreatesTheMissingSettingsFolder)
{
    velomark::test::TempHome home;
    ASSERT_FALSE(QFileInfo::exists(home.file("settings")));
    TForm1 form;
    EXPECT_TRUE(QFileInfo(home.file("settings")).isDir());
    EXPECT_EQ(form.sourcePanelOwner(), nullptr);
    // the serial ports present, by their names
    QStringList ports;
    for (const velomark::device::SerialPortEntry& p : velomark::device::serial_ports())
        ports << p.name();
    EXPECT_EQ(form.COMPortList, ports);
}

// A plain file named settings blocks the folder. Init_app_settings then returns false, but the
// controller still builds its window and is not marked closed.
TEST(Lifecycle, StartUpGoesOnWhenTheSettingsFolderCannotBeMade)
{
    velomark::test::TempHome home;
    ASSERT_TRUE(velomark::test::writeFile(home.file("settings"), "in the way"));
    TForm1 form;
    EXPECT_FALSE(form.Init_app_settings());
    EXPECT_NE(form.window(), nullptr);
    EXPECT_FALSE(form.closed());
}

TEST(Lifecycle, CloseDestroysTheBasePanelFirstThenTheRestOnce)
{
    velomark::test::TempHome home;
    TForm1 form;
    QPointer<QSplitter> watch(form.splitter());
    ASSERT_FALSE(watch.isNull());
    // QPointer turns null when its widget is deleted, so it shows when the widget goes without
    // keeping it alive.
    QPointer<QWidget> basePanel(form.liveArea());
    ASSERT_FALSE(basePanel.isNull());
    QStringList steps;
    bool basePanelGoneFirst = false;
    // On the second call, when only "myBP" has been recorded, the base panel must already be
    // deleted while the splitter still exists.
    form.FonDestroyStep = [&](QObject* sender, const QString& member) {
        EXPECT_EQ(sender, &form);
        if (steps.size() == 1)
            basePanelGoneFirst = basePanel.isNull() && !watch.isNull();
        steps << member;
    };
    // A non-empty port list shows that the close sequence clears it.
    form.COMPortList = QStringList({ "ttyS0", "ttyUSB0" });

    bool canClose = false;
    // canClose is an out parameter and starts false, so only the call can set it true.
    form.FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(steps, kCloseOrder);
    EXPECT_TRUE(basePanelGoneFirst);
    EXPECT_EQ(form.liveArea(), nullptr);
    EXPECT_TRUE(watch.isNull()) << "the splitter is deleted by the close sequence, not later with the window";
    EXPECT_EQ(form.splitter(), nullptr);
    EXPECT_TRUE(form.COMPortList.isEmpty());

    // Asking again (a second close, then the controller's own end) runs nothing more.
    canClose = false;
    // Repeating the query must report no further steps, though it still allows the close.
    form.FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(steps.size(), kCloseOrder.size());
}

// Closing the shown window must reach the controller and run the same sequence, with close()
// accepting.
TEST(Lifecycle, ClosingTheWindowRunsTheCloseSequence)
{
    velomark::test::TempHome home;
    TForm1 form;
    QStringList steps;
    form.FonDestroyStep = [&](QObject*, const QString& member) { steps << member; };
    form.window()->show();
    EXPECT_TRUE(form.window()->close());
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(steps, kCloseOrder);
    EXPECT_FALSE(form.window()->isVisible());
}

// Destroying the controller without any close must still run the whole sequence once.
TEST(Lifecycle, EndingWithoutAWindowCloseStillRunsTheSequenceOnce)
{
    velomark::test::TempHome home;
    QStringList steps;
    {
        TForm1 form;
        form.FonDestroyStep = [&](QObject*, const QString& member) { steps << member; };
    }
    EXPECT_EQ(steps, kCloseOrder);
}

TEST(LifecycleLog, StartAndCloseEachWriteOneBannerWithTheSettingsFolderFirst)
{
    velomark::test::LoggedHome logged;
    const QString settings = logged.home().path() + QStringLiteral("/settings/");
    {
        QStringList atFirstStep;
        TForm1 form;
        // The log is captured at the first destroy step to prove the close banner was already
        // written by then.
        form.FonDestroyStep = [&](QObject*, const QString& member) {
            if (member == QLatin1String("myBP"))
                atFirstStep = logged.logLines();
        };
        const QStringList started = logged.logLines();
        EXPECT_EQ(
            velomark::test::countMessages(started, kInit, QStringLiteral("Settings folder exists: ") + settings), 1);
        EXPECT_EQ(velomark::test::countMessages(started, kCreate, kStartBanner), 1);
        EXPECT_EQ(velomark::test::countMessages(started, kCloseQuery, kCloseBanner), 0);
        // The settings folder line must come before the start banner.
        EXPECT_LT(started.indexOf(QRegularExpression(QStringLiteral(".*Settings folder exists.*"))),
            started.indexOf(QRegularExpression(QStringLiteral(".*Start application.*"))));

        form.window()->show();
        // Two closes in a row must still give a single close banner.
        form.window()->close();
        form.window()->close();
        // The banner is written before anything is destroyed.
        EXPECT_EQ(velomark::test::countMessages(atFirstStep, kCloseQuery, kCloseBanner), 1);
    }
    const QStringList lines = logged.logLines();
    EXPECT_EQ(velomark::test::countMessages(lines, kCreate, kStartBanner), 1);
    EXPECT_EQ(velomark::test::countMessages(lines, kCloseQuery, kCloseBanner), 1);
    // Across the whole run, only the two banners contain "application ========".
    EXPECT_EQ(lines.filter(QStringLiteral("application ========")).size(), 2) << lines.join(u'\n').toStdString();
}

// Whether the folder was missing, present or blocked by a file, start-up must write exactly one
// settings-folder line. That line is at level I, or at E when the folder could not be made.
TEST(LifecycleLog, SettingsFolderIsReportedWhetherFoundMadeOrFailed)
{
    struct Case {
        const char* what;
        bool folderBefore;
        bool fileInTheWay;
        const char* message;
        char level;
    };
    const Case cases[] = {
        { "missing", false, false, "Settings folder exists: ", 'I' },
        { "present", true, false, "Settings folder exists: ", 'I' },
        { "blocked by a file", false, true, "failed to create settings folder: ", 'E' },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velomark::test::LoggedHome logged;
        const QString settings = logged.home().path() + QStringLiteral("/settings/");
        if (c.folderBefore)
            QDir().mkpath(settings);
        if (c.fileInTheWay)
            velomark::test::writeFile(logged.home().file(QStringLiteral("settings")), "x");
        TForm1 form;
        const QStringList lines = logged.logLines();
        EXPECT_EQ(velomark::test::countMessages(
                      lines, kInit, QString::fromLatin1(c.message) + settings, QLatin1Char(c.level)),
            1)
            << lines.join(u'\n').toStdString();
        // Matching case-insensitively catches both "Settings folder exists" and "failed to create
        // settings folder", so exactly one of them may appear.
        EXPECT_EQ(lines.filter(QStringLiteral("settings folder"), Qt::CaseInsensitive).size(), 1);
        EXPECT_EQ(velomark::test::countMessages(lines, kCreate, kStartBanner), 1);
    }
}
