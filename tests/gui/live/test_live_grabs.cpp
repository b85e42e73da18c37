// Pictures to look at, not checks: the live area in design mode with split panels and
// their edge bands, in working mode with digits, bars and a trend chart in both colour
// schemes, and a child panel's menu. Run with --gtest_also_run_disabled_tests
// --gtest_filter='*LiveGrab*' and VELOMARK_GRAB_DIR=FOLDER.

#include "device/source_owner.h"
#include "live/base_panel.h"
#include "live/child_panel.h"
#include "live/trend_chart.h"
#include "support/test_support.h"
#include "toolkit/app_fonts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using velomark::device::DeviceValues;

// Searches the actions depth first, descending into each submenu, and returns the first action
// whose text matches exactly, or nullptr. Callers use the result at once, so item labels must
// match the menu's visible text.
QAction* menuItem(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction* sub = menuItem(a->menu(), text))
                return sub;
    }
    return nullptr;
}

// Pumps events for at least ms milliseconds, each call processing for up to 10 ms, so pending
// timers and repaints have run before a grab.
void settle(int ms = 50)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Makes 48 channels that cycle through six names and units, with 1-based numbers. Every third
// channel (k = 0, 3, 6...) has a scale from -50, odd channels have point 1, and even channels have
// point 2. For example, k = 4 gives "Влажность 5" in "%", scale 0..100, point 2.
TChannelSettingsArray demoSettings()
{
    const char* names[] = { "Температура", "Давление", "Расход", "Уровень", "Влажность", "Ток" };
    const char* units[] = { "°C", "МПа", "м3/ч", "м", "%", "А" };
    TChannelSettingsArray a {};
    for (int k = 0; k < 48; ++k) {
        TChannel_settings& s = a[std::size_t(k)];
        s.name_of_channel = QString::fromUtf8(names[k % 6]) + QStringLiteral(" %1").arg(k + 1);
        s.unit_of_measure = QString::fromUtf8(units[k % 6]);
        s.scale_min = k % 3 == 0 ? -50 : 0;
        s.scale_max = 100;
        s.point_pos = k % 2 ? 1 : 2;
        s.count_of_bits = 4;
    }
    return a;
}

// Each channel follows a sine between 5 and 75 around 40, shifted by 9 per channel so that
// neighbours differ. At step 0, channel 0 shows 40. Relays 0 and 2 and digital input 1 are
// switched on.
DeviceValues demoValues(int step)
{
    DeviceValues v;
    v.deviceID = 1;
    v.kind = R_VELOWORKER_TCP;
    for (int k = 0; k < 48; ++k)
        v.values.gChanValue[std::size_t(k)] = 40 + 35 * std::sin((step + 9 * k) / 9.0);
    v.values.gRelay[0] = 1;
    v.values.gRelay[2] = 1;
    v.values.gDigitalIn[1] = 1;
    return v;
}

// The view type is set before the sources are added. Each added channel then takes its settings
// from the demo array by its ChanID.
void fill(TChildPanel* p, const QString& sources, std::uint8_t view)
{
    p->FTypeOfVidget = view;
    p->AddSource(sources);
    const TChannelSettingsArray s = demoSettings();
    for (TChanInf& c : p->FUChan)
        c.ChanSettings = s[std::size_t(c.ChanID)];
}

} // namespace

TEST(LiveGrab, DISABLED_DesignWorkingMenuAndSchemes)
{
    const QString dir = qEnvironmentVariable("VELOMARK_GRAB_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set VELOMARK_GRAB_DIR";
    QDir().mkpath(dir);
    velomark::ui::registerProgramFonts();
    velomark::test::TempHome home;

    TBasePanel bp(nullptr);
    bp.resize(1000, 620);
    bp.show();
    bp.SetDesignMode(true);
    // 0 | 1 over 2 | 3: four panels
    menuItem(bp.ChPanel[0]->PopupMenu(), QStringLiteral("Разделить по горизонтали"))->trigger();
    menuItem(bp.ChPanel[0]->PopupMenu(), QStringLiteral("Разделить по вертикали"))->trigger();
    menuItem(bp.ChPanel[1]->PopupMenu(), QStringLiteral("Разделить по вертикали"))->trigger();
    ASSERT_EQ(bp.FCountChPanel(), 4);
    fill(
        bp.ChPanel[0], QStringLiteral("|1;0;0|1;0;1|1;0;2|1;0;3|1;1;0|1;1;1|1;1;2|1;2;0|1;2;1|"), TChildPanel::vDigits);
    fill(bp.ChPanel[2], QStringLiteral("|1;0;4|1;0;5|1;0;6|"), TChildPanel::vBars);
    fill(bp.ChPanel[1], QStringLiteral("|1;0;7|1;0;8|1;0;9|1;0;10|1;0;11|1;0;12|"), TChildPanel::vDigits);
    fill(bp.ChPanel[3], QStringLiteral("|1;0;13|1;0;14|1;0;15|"), TChildPanel::vTrend);
    // Widgets are created only after all four panels hold their sources and settings.
    for (TChildPanel* p : bp.ChPanel)
        p->CreateVidgets();
    settle();
    EXPECT_TRUE(bp.grab().save(dir + QStringLiteral("/live_design.png")));

    // Working mode: the widgets made again with their settings, values arriving.
    bp.SetDesignMode(false);
    for (TChildPanel* p : bp.ChPanel) {
        const TChannelSettingsArray s = demoSettings();
        for (TChanInf& c : p->FUChan)
            c.ChanSettings = s[std::size_t(c.ChanID)];
        p->CreateVidgets();
    }
    // 120 rounds of values. The trend chart ticks once per round, so its history fills before the
    // picture.
    for (int step = 0; step < 120; ++step) {
        DeviceValues v = demoValues(step);
        if (step == 119) {
            // The last round puts channel 5 off the scale and makes channel 9 NaN, so the picture
            // shows how both cases are displayed.
            v.values.gChanValue[5] = 250; // above the scale
            v.values.gChanValue[9] = std::nan("");
        }
        for (TChildPanel* p : bp.ChPanel)
            p->ShowValues(v);
        // The tick runs only once panel 3 has made its chart widget.
        if (bp.ChPanel[3]->cVidgetCh)
            bp.ChPanel[3]->cVidgetCh->TimerTick();
    }
    settle();
    EXPECT_TRUE(bp.grab().save(dir + QStringLiteral("/live_working_indication.png")));
    for (TChildPanel* p : bp.ChPanel)
        p->setgColorRegim(TChildPanel::csSignalling);
    settle();
    EXPECT_TRUE(bp.grab().save(dir + QStringLiteral("/live_working_signalling.png")));

    // The menu of a child panel, drawn over the area.
    bp.SetDesignMode(true);
    QMenu* menu = bp.ChPanel[0]->PopupMenu();
    // The popup is a separate window, so grabbing bp does not include it. The menu and its submenu
    // are drawn onto the picture by hand at the same offset.
    menu->popup(bp.mapToGlobal(QPoint(120, 80)));
    settle();
    QImage img = bp.grab().toImage();
    {
        QPainter p(&img);
        p.drawImage(QPoint(120, 80), menu->grab().toImage());
        QMenu* sub = menuItem(menu, QStringLiteral("Вид отображения"))->menu();
        p.drawImage(
            QPoint(120 + menu->width(), 80 + menu->actionGeometry(menu->actions()[3]).top()), sub->grab().toImage());
    }
    EXPECT_TRUE(img.save(dir + QStringLiteral("/live_menu.png")));
    // The popup is closed before the panels are destroyed at the end of the test.
    menu->hide();
}
