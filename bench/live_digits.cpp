// Live values on the screen.
// (a) One set of 48 values handed to a child panel of 48 digital indicators and painted
//     into a 1600 x 900 image, next to the floor of drawing the same 48 value texts in
//     the same face, size and place, each on its field's background, with a bare
//     QPainter into the same image. Goal: within 2x of the floor. Two forms: the whole
//     panel painted afresh, and only the value fields the new values marked (what a
//     frame repaints).
// (b) Four recorders of 48 channels on loopback, polled every second, and four panels
//     (digits, bars, digits, bars) shown: the UI thread's processor time over the run
//     against the wall time. Goal: under 5 % of one core.

#include "app/window_recorders.h"
#include "device/device_model.h"
#include "device/source_owner.h"
#include "foundation/helpers.h"
#include "live/base_panel.h"
#include "live/child_panel.h"
#include "live/digital_widgets.h"
#include "sim/service_sim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 48;
constexpr int kWidth = 1600;
constexpr int kHeight = 900;

template <typename F> double seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <typename F> double best(int rounds, F&& f)
{
    double b = 1e9;
    for (int r = 0; r < rounds; ++r)
        b = std::min(b, seconds(f));
    return b;
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Every channel of device 1 as a panel's selection.
QString allChannels(int device)
{
    QString s = QStringLiteral("|");
    for (int k = 0; k < kChannels; ++k)
        s += QStringLiteral("%1;0;%2|").arg(device).arg(k);
    return s;
}

// Channel settings as a recorder sends them: names, units, a scale and one decimal.
void giveSettings(TChildPanel& panel)
{
    for (std::size_t k = 0; k < panel.FUChan.size(); ++k) {
        TChannel_settings& s = panel.FUChan[k].ChanSettings;
        s.chan_id = static_cast<std::uint8_t>(k);
        s.name_of_channel = QStringLiteral("Канал %1").arg(k + 1);
        s.unit_of_measure = QStringLiteral("°C");
        s.switch_on = 1;
        s.scale_min = 0;
        s.scale_max = 1000;
        s.count_of_bits = 4;
        s.point_pos = 1;
    }
}

velomark::device::DeviceValues valuesOf(int device, int step)
{
    velomark::device::DeviceValues v;
    v.deviceID = static_cast<std::int16_t>(device);
    v.kind = R_VELOWORKER_TCP;
    for (int k = 0; k < kChannels; ++k)
        v.values.gChanValue[static_cast<std::size_t>(k)] = 100.0 + k * 10.0 + step * 0.1;
    return v;
}

// (a)
void digitsAgainstFloor()
{
    TChildPanel panel;
    panel.resize(kWidth, kHeight);
    panel.AddSource(allChannels(1));
    giveSettings(panel);
    panel.CreateVidgets();
    if (panel.cVidgetDC.size() != static_cast<std::size_t>(kChannels)) {
        std::printf("(a) the panel made %zu indicators, not %d\n", panel.cVidgetDC.size(), kChannels);
        return;
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    panel.render(&image); // settles fonts and layouts once

    constexpr int kRounds = 30;
    int step = 0;
    const double whole = best(kRounds, [&] {
        panel.ShowValues(valuesOf(1, ++step));
        panel.render(&image);
    });
    const double fields = best(kRounds, [&] {
        panel.ShowValues(valuesOf(1, ++step));
        QPainter p(&image);
        for (TVidgetDC* dc : panel.cVidgetDC) {
            TMyPanel* v = dc->cValuePanel;
            v->render(&p, dc->pos() + v->pos(), QRegion(), QWidget::DrawChildren);
        }
    });

    // The floor: the same value texts, face, size and place, straight onto the image.
    // The floor: the same value texts in the same face, size and place, each on its
    // field's background (a new value has to cover the old one), straight onto the image.
    struct Text {
        QRect field;
        QPoint at;
        QFont font;
        QColor color;
    };
    std::vector<Text> texts;
    for (TVidgetDC* dc : panel.cVidgetDC) {
        TMyPanel* v = dc->cValuePanel;
        v->LayoutText();
        const QFont f = v->fontAt(v->gFontSize());
        const QPoint origin = dc->pos() + v->pos();
        texts.push_back({ QRect(origin, v->size()), origin + v->positionOfText() + QPoint(0, QFontMetrics(f).ascent()),
            f, v->gFontColor() });
    }
    static TFunctionClass fn;
    const double floor = best(kRounds, [&] {
        ++step;
        QPainter p(&image);
        for (int k = 0; k < kChannels; ++k) {
            const Text& t = texts[static_cast<std::size_t>(k)];
            p.fillRect(t.field, QColor(44, 62, 80));
            p.setFont(t.font);
            p.setPen(t.color);
            p.drawText(t.at, fn.RoundFloat(float(100.0 + k * 10.0 + step * 0.1), 1));
        }
    });
    std::printf("(a) 48 values into 48 indicators, 1600 x 900: whole panel %.2f ms, value fields %.2f ms; "
                "floor (bare texts on their fields) %.2f ms\n",
        whole * 1e3, fields * 1e3, floor * 1e3);
    std::printf("    ratio whole panel %.2f, value fields %.2f (goal <= 2.00): %s\n", whole / floor, fields / floor,
        fields / floor <= 2.0 ? "met by what a frame repaints" : "NOT met");
}

// (b)
void fourRecordersLoad(double runSeconds)
{
    std::vector<std::unique_ptr<velomark::sim::ServiceSim>> sims;
    for (int i = 0; i < 4; ++i) {
        velomark::sim::ServiceConfig cfg;
        cfg.port = 0; // any free loopback port
        cfg.serial = QStringLiteral("483700%1").arg(i + 1);
        sims.push_back(std::make_unique<velomark::sim::ServiceSim>(cfg));
        QString error;
        if (!sims.back()->start(&error)) {
            std::printf("(b) recorder %d could not start: %s\n", i + 1, qPrintable(error));
            return;
        }
    }
    // The live area as the program has it: one panel split into four (0 | 1 over 2 | 3),
    // panel i showing recorder i's 48 channels, fed by the window's recorders.
    velomark::WindowRecorders recorders;
    TBasePanel base(nullptr);
    recorders.feedLiveArea(&base);
    base.resize(kWidth, kHeight);
    const auto cut = [&base](int panel, std::uint8_t direction) {
        TChildPanel* p = base.ChPanel[std::size_t(panel)];
        p->FCutDirection = direction;
        p->FonCutPanel(p);
    };
    cut(0, 0);
    cut(0, 1);
    cut(1, 1);
    if (base.ChPanel.size() != 4) {
        std::printf("(b) the live area has %zu panels, not 4\n", base.ChPanel.size());
        return;
    }
    // top left, top right, bottom left, bottom right: digits, bars, digits, bars
    const std::uint8_t views[4]
        = { TChildPanel::vDigits, TChildPanel::vBars, TChildPanel::vDigits, TChildPanel::vBars };
    for (int i = 0; i < 4; ++i) {
        TChildPanel* p = base.ChPanel[std::size_t(i)];
        p->setgTypeOfVidget(views[i]);
        p->AddSource(allChannels(i + 1));
    }
    int sets = 0;
    recorders.FonNewValues = [&sets](QObject*, const velomark::device::DeviceValues&) { ++sets; };
    base.show();
    for (int i = 0; i < 4; ++i) {
        if (recorders.owner().AddtcpSource(
                QStringLiteral("127.0.0.1"), sims[std::size_t(i)]->port(), 1000, sims[std::size_t(i)]->config().serial)
            != i + 1) {
            std::printf("(b) recorder %d could not be added\n", i + 1);
            return;
        }
    }
    // The recorders' channel settings arrive, then the area leaves design mode.
    QEventLoop wait;
    QTimer::singleShot(2000, &wait, &QEventLoop::quit);
    wait.exec();
    base.SetDesignMode(false);
    std::vector<TChildPanel*> panels(base.ChPanel.begin(), base.ChPanel.end());
    // Settle: connections made, first values and the first paint done.
    QElapsedTimer settle;
    settle.start();
    while (sets < 8 && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const int setsBefore = sets;
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop; // waits for events as the program's own loop does
    QTimer::singleShot(static_cast<int>(runSeconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = threadCpuSeconds() - cpu0;
    const double elapsed = wall.elapsed() / 1000.0;
    const double load = cpu / elapsed * 100.0;
    std::printf("(b) panels hold %zu indicators, %zu bars, %zu indicators, %zu bars\n", panels[0]->cVidgetDC.size(),
        panels[1]->cVidgetDM.size(), panels[2]->cVidgetDC.size(), panels[3]->cVidgetDM.size());
    std::printf("(b) 4 recorders x 48 channels every second, 4 panels (digits, bars, digits, bars): %d sets in "
                "%.1f s, UI thread %.3f s of processor time = %.2f %% of one core (goal < 5 %%): %s\n",
        sets - setsBefore, elapsed, cpu, load, load < 5.0 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    digitsAgainstFloor();
    fourRecordersLoad(argc > 1 ? std::atof(argv[1]) : 20.0);
    return 0;
}
