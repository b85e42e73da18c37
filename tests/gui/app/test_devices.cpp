// The main controller's recorders: polling started and stopped from the tool bar with
// its log lines, and the main window destroyed while its recorders deliver values.

#include "app/form1.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "live/base_panel.h"
#include "live/device_list.h"
#include "live/source_panel.h"
#include "sim/service_sim.h"
#include "support/print_qstring.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using velomark::sim::ServiceConfig;
using velomark::sim::ServiceSim;

bool processUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

ServiceConfig recorder(const char* serial)
{
    ServiceConfig cfg;
    cfg.port = 0;
    cfg.serial = QString::fromLatin1(serial);
    return cfg;
}

const QString kStart = QStringLiteral("Start reading data");
const QString kStop = QStringLiteral("Stop reading data");

} // namespace

TEST(ClientArea, DeviceListOnTheLeftTheBasePanelFillsTheRestAndCtb1TogglesTheList)
{
    velomark::test::TempHome home;
    TForm1 form;
    velomark::MainWindow* w = form.window();
    w->show();
    ASSERT_TRUE(processUntil([&] { return w->isVisible(); }));
    QCoreApplication::processEvents();
    QWidget* area = w->clientArea();
    ASSERT_NE(form.myDP, nullptr);
    ASSERT_NE(form.myBP, nullptr);
    ASSERT_NE(form.mySourcePanel, nullptr);
    const QRect list(form.myDP->mapTo(area, QPoint(0, 0)), form.myDP->size());
    const QRect live(form.myBP->mapTo(area, QPoint(0, 0)), form.myBP->size());
    EXPECT_EQ(list, QRect(0, 0, 250, area->height()));
    EXPECT_GT(live.left(), list.right() + 1); // the splitter lies between them
    EXPECT_EQ(live.right(), area->width() - 1);
    EXPECT_EQ(live.top(), 0);
    EXPECT_EQ(live.height(), area->height());
    EXPECT_TRUE(form.mySourcePanel->isHidden());
    EXPECT_TRUE(form.myDP->isEnabled());
    EXPECT_TRUE(form.myBP->isEnabled());

    const struct {
        bool listShown;
        int image;
    } clicks[] = { { false, 1 }, { true, 0 }, { false, 1 }, { true, 0 } };
    for (const auto& c : clicks) {
        w->ctb1->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.myDP->isVisible(), c.listShown);
        EXPECT_EQ(w->buttonImage(w->ctb1), c.image);
        // the live area takes the room the list leaves
        const int left = form.myBP->mapTo(area, QPoint(0, 0)).x();
        EXPECT_EQ(left == 0, !c.listShown);
        EXPECT_EQ(form.myBP->width() + left, area->width());
    }
}

TEST(Polling, StartAndStopFromTheToolBarWithTheirLogLines)
{
    velomark::test::LoggedHome logged;
    ServiceSim sim(recorder("4837011"));
    ASSERT_TRUE(sim.start());
    TForm1 form;
    velomark::MainWindow* w = form.window();
    auto count = [&](const char* routine, const QString& message) {
        return velomark::test::countMessages(logged.logLines(), QString::fromLatin1(routine), message);
    };

    // no recorder: the buttons change nothing and log nothing
    w->ctbStart->trigger();
    w->ctbStop->trigger();
    EXPECT_FALSE(form.myBP->gReadingState());
    EXPECT_EQ(count("StartReadingData", kStart), 0);
    EXPECT_EQ(count("StopReadingData", kStop), 0);

    ASSERT_EQ(form.myBP->AddtcpSource(QStringLiteral("127.0.0.1"), sim.port(), 20, sim.config().serial), 1);
    const struct {
        QAction* button;
        bool reading;
        int starts, stops;
    } steps[] = {
        { w->ctbStop, false, 0, 1 },
        { w->ctbStart, true, 1, 1 },
        { w->ctbStart, true, 2, 1 },
        { w->ctbStop, false, 2, 2 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(
            s.button->objectName().toStdString() + " → " + std::to_string(s.starts) + "/" + std::to_string(s.stops));
        s.button->trigger();
        EXPECT_EQ(form.myBP->gReadingState(), s.reading);
        EXPECT_EQ(count("StartReadingData", kStart), s.starts);
        EXPECT_EQ(count("StopReadingData", kStop), s.stops);
    }
    // started again, the recorder is asked for its values again
    w->ctbStart->trigger();
    const int asked = sim.valuesReplies();
    EXPECT_TRUE(processUntil([&] { return sim.valuesReplies() >= asked + 3; }));
}

TEST(MainWindowRecorders, DestroyedWhileItsRecordersDeliverValues)
{
    velomark::test::TempHome home;
    ServiceSim first(recorder("4837012"));
    ServiceSim second(recorder("4837013"));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    int delivered = 0;
    bool gone = false;
    int afterClose = 0;
    {
        auto form = std::make_unique<TForm1>();
        form->window()->show();
        form->myBP->FonNewValues = [&](QObject*, const velomark::device::DeviceValues&) {
            ++delivered;
            if (gone)
                ++afterClose;
        };
        for (ServiceSim* sim : { &first, &second })
            ASSERT_GT(form->myBP->AddtcpSource(QStringLiteral("127.0.0.1"), sim->port(), 20, sim->config().serial), 0);
        ASSERT_TRUE(processUntil([&] { return delivered >= 4; }));
        // more replies answered while the UI thread is busy: their values wait in its queue
        const int before = first.valuesReplies();
        ASSERT_TRUE(velomark::test::waitFor([&] { return first.valuesReplies() >= before + 5; }, 20));
        form->window()->close();
        gone = true;
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(afterClose, 0);
}
