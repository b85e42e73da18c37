// Start-up and shut-down of the main controller: the settings folder, the close
// sequence, and the window's close reaching the controller exactly once.
#include "app/form1.h"
#include "app/main_window.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSplitter>

#include <gtest/gtest.h>

namespace {

// The members the close sequence reports through FonDestroyStep, in the order it must report them.
const QStringList kCloseOrder = {"myBP",        "COMPortList", "mySourcePanel", "mySplitter",
                                 "myDP",        "myBAP",       "myCP",          "arch_panel",
                                 "jour_panel",  "FArchExpDlg", "FJourExpDlg",   "Fabout_prg"};

}  // namespace

// TempHome gives a fresh home folder, so "settings" starts absent and the constructor must create
// it as a directory.
TEST(Lifecycle, StartUpCreatesTheMissingSettingsFolder)
{
    velomark::test::TempHome home;
    ASSERT_FALSE(QFileInfo::exists(home.file("settings")));
    TForm1 form;
    EXPECT_TRUE(QFileInfo(home.file("settings")).isDir());
    EXPECT_EQ(form.tempSender, nullptr);
    EXPECT_TRUE(form.COMPortList.isEmpty());
}

// A plain file named "settings" blocks the folder; the controller must still build its window and
// stay open, with Init_app_settings reporting false.
TEST(Lifecycle, StartUpGoesOnWhenTheSettingsFolderCannotBeMade)
{
    velomark::test::TempHome home;
    ASSERT_TRUE(velomark::test::writeFile(home.file("settings"), "in the way"));
    TForm1 form;
    EXPECT_FALSE(form.Init_app_settings());
    EXPECT_NE(form.window(), nullptr);
    EXPECT_FALSE(form.closed());
}

// One close query runs the whole sequence, deletes the splitter at that point and empties
// COMPortList; a second query only allows closing.
TEST(Lifecycle, CloseDestroysTheBasePanelFirstThenTheRestOnce)
{
    velomark::test::TempHome home;
    TForm1 form;
    QStringList steps;
    form.FonDestroyStep = [&](QObject* sender, const QString& member) {
        EXPECT_EQ(sender, &form);
        steps << member;
    };
    // Parented to the client area, the splitter would otherwise die with the window; the QPointer
    // shows it was deleted earlier.
    auto* splitter = new QSplitter(form.window()->clientArea());
    QPointer<QSplitter> watch(splitter);
    form.mySplitter = splitter;
    form.COMPortList = QStringList({"ttyS0", "ttyUSB0"});

    bool canClose = false;
    form.FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(steps, kCloseOrder);
    EXPECT_TRUE(watch.isNull()) << "the splitter is deleted by the close sequence, not later with the window";
    EXPECT_EQ(form.mySplitter, nullptr);
    EXPECT_TRUE(form.COMPortList.isEmpty());

    // Asking again (a second close, then the controller's own end) runs nothing more.
    canClose = false;
    form.FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(steps.size(), kCloseOrder.size());
}

// Closing the shown window must reach the controller, run the sequence, and leave the window
// hidden.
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

// Destroying the controller with no close having happened must still run the sequence, exactly
// once.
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
