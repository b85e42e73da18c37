// The main window's live area: it starts in design mode with ctb2 down, ctb2 toggles it
// with its log lines, window drags hold the layout until they end, and a child panel's
// sources are chosen on the source selection panel.

#include "app/form1.h"
#include "app/main_window.h"
#include "app/startup/program_options.h"
#include "app_test_support.h"
#include "dialogs/connect_panel.h"
#include "live/base_panel.h"
#include "live/child_panel.h"
#include "live/digital_widgets.h"
#include "live/source_panel.h"
#include "sim/service_sim.h"
#include "support/print_qstring.h"
#include "toolkit/buttons.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QAction* menuItem(TChildPanel* p, const char* text)
{
    for (QAction* a : p->PopupMenu()->actions())
        if (a->text() == QString::fromUtf8(text))
            return a;
    return nullptr;
}

} // namespace

TEST(LiveControls, StartsInDesignModeAndCtb2TogglesItWithItsLogLines)
{
    velomark::test::LoggedHome logged;
    TForm1 form;
    velomark::MainWindow* w = form.window();
    ASSERT_NE(form.liveArea(), nullptr);
    EXPECT_TRUE(form.liveArea()->FDesignModeTF);
    EXPECT_TRUE(form.liveArea()->ChPanel[0]->FDesignModeTF);
    EXPECT_TRUE(w->ctb2->isEnabled());
    EXPECT_TRUE(w->ctb2->isChecked());
    auto count = [&](const char* message) {
        return velomark::test::countMessages(
            logged.logLines(), QStringLiteral("TForm1.DesignModeOn"), QString::fromLatin1(message));
    };
    EXPECT_EQ(count("Design Mode = TRUE") + count("Design Mode = FALSE"), 0);

    const struct {
        bool design;
        int trues, falses;
    } steps[] = { { false, 0, 1 }, { true, 1, 1 }, { false, 1, 2 } };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.design);
        w->ctb2->trigger();
        EXPECT_EQ(w->ctb2->isChecked(), s.design);
        EXPECT_EQ(form.liveArea()->FDesignModeTF, s.design);
        EXPECT_EQ(form.liveArea()->ChPanel[0]->FDesignModeTF, s.design);
        EXPECT_EQ(count("Design Mode = TRUE"), s.trues);
        EXPECT_EQ(count("Design Mode = FALSE"), s.falses);
    }
}

TEST(LiveControls, AWindowDragHoldsTheLayoutUntilItEnds)
{
    velomark::test::TempHome home;
    TForm1 form;
    form.window()->show();
    TBasePanel* bp = form.liveArea();
    bp->SetDesignMode(true);
    menuItem(bp->ChPanel[0], "Разделить по вертикали")->trigger();
    ASSERT_EQ(bp->FCountChPanel(), 2);
    form.FormStartMoveSize();
    EXPECT_FALSE(bp->FRePaintTF);
    const QRect held = bp->ChPanel[1]->geometry();
    bp->resize(bp->width() + 100, bp->height());
    EXPECT_EQ(bp->ChPanel[1]->geometry(), held);
    form.FormEndMoveSize();
    EXPECT_TRUE(bp->FRePaintTF);
    EXPECT_EQ(bp->ChPanel[1]->geometry().right(), bp->width() - 1);
    EXPECT_EQ(bp->ChPanel[0]->width(), int(std::nearbyint(50 * bp->width() / 100.0)));
}

TEST(LiveControls, SourcesChosenOnTheSourcePanelGoToTheChildPanel)
{
    velomark::test::TempHome home;
    velomark::sim::ServiceConfig cfg;
    cfg.port = 0;
    cfg.serial = QStringLiteral("4837021");
    velomark::sim::ServiceSim sim(cfg);
    ASSERT_TRUE(sim.start());
    TForm1 form;
    form.window()->show();
    ASSERT_EQ(form.recorders()->owner().AddtcpSource(QStringLiteral("127.0.0.1"), sim.port(), 1000, cfg.serial), 1);
    form.ListRecorder(1);
    TChildPanel* child = form.liveArea()->ChPanel[0];
    child->AddSource(QStringLiteral("|1;0;3|1;1;0|"));

    menuItem(child, "Источники данных")->trigger();
    EXPECT_EQ(form.sourcePanelOwner(), child);
    EXPECT_TRUE(form.sourcePanel()->isVisible());
    EXPECT_FALSE(form.liveArea()->isEnabled());
    EXPECT_FALSE(form.deviceList()->isEnabled());

    // Accepted unchanged, the child panel keeps its selection.
    form.sourcePanel()->cBtnOk->click();
    EXPECT_EQ(child->SourceString(), QStringLiteral("|1;0;3|1;1;0|"));
    EXPECT_EQ(form.sourcePanelOwner(), nullptr);
    EXPECT_FALSE(form.sourcePanel()->isVisible());
    EXPECT_TRUE(form.liveArea()->isEnabled());
    EXPECT_TRUE(form.deviceList()->isEnabled());

    // In working mode a new selection goes to the child panel, and its channel shows at
    // once the name, unit and decimals its recorder serves.
    QElapsedTimer waited;
    waited.start();
    while (form.recorders()->owner().channelSettings(1)[0].chan_id != 1 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    form.SetLiveDesignMode(false);
    menuItem(child, "Источники данных")->trigger();
    form.sourcePanel()->FSourceList.clear();
    form.sourcePanel()->AssignListOfSource(QStringLiteral("|1;0;5|1;2;1|"));
    form.sourcePanel()->cBtnOk->click();
    EXPECT_EQ(child->SourceString(), QStringLiteral("|1;0;5|1;2;1|"));
    ASSERT_EQ(child->cVidgetDC.size(), 1u);
    EXPECT_EQ(child->cVidgetDD.size(), 1u);
    const QByteArray block = velomark::sim::ServiceSim::settingsBlock();
    const TChannel_settings served = velomark::device::decode_device_channel_record(
        reinterpret_cast<const std::uint8_t*>(block.constData()) + 80 * 5);
    EXPECT_EQ(child->cVidgetDC[0]->cNamePanel->gText(), served.name_of_channel.text());
    EXPECT_EQ(child->cVidgetDC[0]->cUnitPanel->gText(), served.unit_of_measure.text());
    EXPECT_EQ(child->cVidgetDC[0]->gPointPos(), served.point_pos);
    form.SetLiveDesignMode(true);

    // Nothing chosen: "|" keeps the panel's widgets, its lists emptied.
    menuItem(child, "Источники данных")->trigger();
    form.sourcePanel()->FSourceList.clear();
    form.sourcePanel()->AssignListOfSource(QStringLiteral("|9;0;0|")); // no such recorder: every grid empty
    form.sourcePanel()->cBtnOk->click();
    EXPECT_EQ(child->SourceString(), QStringLiteral("|"));
    EXPECT_EQ(child->cVidgetDC.size(), 1u);
}

TEST(LiveControls, LiveOptionStartsInWorkingMode)
{
    struct Case {
        QStringList args;
        bool live;
        QStringList rest;
    };
    const Case cases[] = {
        { {}, false, {} },
        { { "--live" }, true, {} },
        { { "--grab", "o.png", "--live", "x.rad" }, true, { "x.rad" } },
        { { "--lively" }, false, { "--lively" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const velomark::ShowOptions o = velomark::parseShowOptions(c.args);
        EXPECT_EQ(o.live, c.live);
        EXPECT_EQ(o.rest, c.rest);
    }
    velomark::test::TempHome home;
    TForm1 form;
    form.SetLiveDesignMode(false); // what --live does before the window is shown
    EXPECT_FALSE(form.window()->ctb2->isChecked());
    EXPECT_FALSE(form.liveArea()->FDesignModeTF);
    EXPECT_FALSE(form.liveArea()->ChPanel[0]->FDesignModeTF);
    // ctb2 pressed now goes into design mode.
    form.window()->ctb2->trigger();
    EXPECT_TRUE(form.liveArea()->FDesignModeTF);
}

// A recorder added from the source selection panel's own "Добавить" while a child panel
// chooses its sources: the panel comes back for that child panel with the child's
// current selection (not the clicks made before the dialog opened), the new recorder on
// its list.
TEST(LiveControls, ARecorderAddedWhileAChildPanelChoosesReopensItsSelection)
{
    velomark::test::TempHome home;
    velomark::sim::ServiceConfig cfg;
    cfg.port = 0;
    cfg.serial = QStringLiteral("4837031");
    velomark::sim::ServiceSim first(cfg);
    ASSERT_TRUE(first.start());
    cfg.serial = QStringLiteral("4837032");
    velomark::sim::ServiceSim second(cfg);
    ASSERT_TRUE(second.start());
    TForm1 form;
    form.window()->show();
    ASSERT_EQ(form.recorders()->owner().AddtcpSource(
                  QStringLiteral("127.0.0.1"), first.port(), 1000, QStringLiteral("4837031")),
        1);
    form.ListRecorder(1);
    TChildPanel* child = form.liveArea()->ChPanel[0];
    child->AddSource(QStringLiteral("|1;0;3|"));

    menuItem(child, "Источники данных")->trigger();
    ASSERT_EQ(form.sourcePanelOwner(), child);
    form.sourcePanel()->AssignListOfSource(QStringLiteral("|1;0;5|")); // clicks not yet accepted
    QTest::mouseClick(form.sourcePanel()->cDataPanel->cBtnAdd, Qt::LeftButton);
    ASSERT_NE(form.connectDialog(), nullptr);
    bool added = false;
    form.connectDialog()->ConnectEthernet(
        QStringLiteral("127.0.0.1"), second.port(), 1000, [&](bool ok) { added = ok; });
    QElapsedTimer waited;
    waited.start();
    while (form.connectDialog() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(added);
    ASSERT_EQ(form.connectDialog(), nullptr);

    EXPECT_EQ(form.sourcePanelOwner(), child);
    EXPECT_TRUE(form.sourcePanel()->isVisible());
    EXPECT_FALSE(form.deviceList()->isEnabled());
    EXPECT_FALSE(form.liveArea()->isEnabled());
    form.sourcePanel()->cBtnOk->click();
    EXPECT_EQ(child->SourceString(), QStringLiteral("|1;0;3|"));
    EXPECT_EQ(form.sourcePanelOwner(), nullptr);
}

// A choice of more sources than a panel keeps is not taken: the operator is told so
// and the panel keeps what it showed (the saved screen could not hold the choice).
TEST(LiveControls, AChoiceBeyondTheSourceBoundIsRefusedWithAMessage)
{
    velomark::test::TempHome home;
    TForm1 form;
    form.window()->show();
    TChildPanel* child = form.liveArea()->ChPanel[0];
    child->AddSource(QStringLiteral("|1;0;3|"));
    const auto selection = [](int n) {
        QString s = QStringLiteral("|");
        for (int k = 0; k < n; ++k)
            s += QStringLiteral("%1;0;%2|").arg(1 + k / 48).arg(k % 48);
        return s;
    };
    const auto messages = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->objectName() == QLatin1String("layoutLimitMessage") && w->isVisible();
        return n;
    };
    menuItem(child, "Источники данных")->trigger();
    form.sourcePanel()->FSourceList = selection(513);
    form.SaveSource();
    EXPECT_EQ(child->SourceString(), QStringLiteral("|1;0;3|"));
    EXPECT_EQ(messages(), 1);
    EXPECT_TRUE(form.sourcePanel()->isVisible()); // to choose fewer
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("layoutLimitMessage"))
            delete w;
    }
    form.sourcePanel()->FSourceList = selection(512);
    form.SaveSource();
    EXPECT_EQ(child->SourceString(), selection(512));
    EXPECT_EQ(messages(), 0);
}
