// Pictures to look at, not checks: writes the viewer's picture fixture (a gap, a
// revision change and a failed measurement) and grabs of the parts `velomark --grab`
// does not reach. Run with --gtest_also_run_disabled_tests --gtest_filter='*Grab*'
// and VELOMARK_GRAB_DIR=FOLDER.
#include "viewer/base_arch_panel.h"
#include "viewer/grid_panel.h"
#include "viewer/mid_panel.h"
#include "viewer/select_time_dlg.h"
#include "viewer/trend_sett_dlg.h"
#include "viewer_fixture.h"

#include <QApplication>

#include <QDir>
#include <QPushButton>

TEST(ViewerGrab, DISABLED_WriteFixtureAndGrabs)
{
    const QString dir = qEnvironmentVariable("VELOMARK_GRAB_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set VELOMARK_GRAB_DIR";
    QDir().mkpath(dir);
    const QString path = velomark::test::viewer::writeDemoArchive(dir + QStringLiteral("/demo.rad"), 4);

    QWidget owner;
    owner.resize(951, 582);
    auto* bap = new TBaseArchPanel(&owner);
    owner.show();
    bap->SendTestDataFromCash();
    EXPECT_TRUE(owner.grab().save(dir + QStringLiteral("/demo_data.png")));

    ASSERT_TRUE(bap->ShowArchiveFile(path));
    bap->OpenTimeDialog();
    QApplication::processEvents();
    EXPECT_TRUE(owner.grab().save(dir + QStringLiteral("/time_dialog.png")));
    bap->timeSelector()->press(bap->timeSelector()->FTimeBtn.Frect.center());
    QApplication::processEvents();
    EXPECT_TRUE(owner.grab().save(dir + QStringLiteral("/time_selector.png")));
    bap->CloseTimeDialog();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // no event loop runs here

    bap->GridP->ArchGrid->clickCell(2, 0);
    QApplication::processEvents();
    EXPECT_TRUE(owner.grab().save(dir + QStringLiteral("/pen_dialog.png")));
    TTrendSettDlg* pen = bap->GridP->ArchGrid->trendDialog();
    pen->release(pen->button(0).FRect.center());
    QApplication::processEvents();
    EXPECT_TRUE(owner.grab().save(dir + QStringLiteral("/pen_colours.png")));
    delete pen;
    // A table lower than 200 pixels gets the compact pen dialog.
    owner.resize(951, 420);
    QApplication::processEvents();
    bap->GridP->ArchGrid->clickCell(2, 0);
    QApplication::processEvents();
    EXPECT_TRUE(owner.grab().save(dir + QStringLiteral("/pen_dialog_compact.png")));
    delete bap->GridP->ArchGrid->trendDialog();
    owner.resize(951, 582);

    // Side panel folded, five pixels a line, the cursor on the failed measurement just
    // after the gap, and the second channel group in a narrow window.
    bap->MidP->btnSide->click();
    for (int i = 0; i < 4; ++i)
        bap->MidP->btnStepUp->click();
    const Tarch_time failed { velomark::test::viewer::kT0 + 720 + 300, 0 };
    ASSERT_TRUE(bap->ShowArchiveFile(path, &failed));
    QApplication::processEvents();
    EXPECT_TRUE(owner.grab().save(dir + QStringLiteral("/folded_step5.png")));
    owner.resize(640, 480);
    QApplication::processEvents();
    bap->GridP->selectGroup(1);
    QApplication::processEvents();
    EXPECT_TRUE(owner.grab().save(dir + QStringLiteral("/narrow_group2.png")));
}
