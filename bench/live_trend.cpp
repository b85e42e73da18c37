// The live trend chart on a 1600 x 900 field.
// (a) One tick (the newest segment of every trend, the field moved by a pixel, the
//     scale strip with its pointers repainted, the field shown again) with 8 and with
//     48 trends, next to the floor of drawing the same segments into a 1600 x 900
//     pixmap and scrolling it by a pixel with a bare QPainter. Goal: within 2x of the floor.
// (b) The UI thread's load with four charts of 12 trends each ticking every 200 ms,
//     every trend getting a value each tick: CPU time of the UI thread over some
//     seconds of the event loop. Goal: under 5 % of one core.
// (c) For reference: a full repaint of the 48-trend field with its whole history
//     (what a resize or an orientation change costs).

#include "live/scale_panel.h"
#include "live/trend_chart.h"
#include "live/trend_pen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using velomark::live::TChartPanel;

namespace {

template <typename F> double seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median of `rounds` timings: ticks are short and the machine is shared.
template <typename F> double median(int rounds, F&& f)
{
    std::vector<double> t;
    for (int r = 0; r < rounds; ++r)
        t.push_back(seconds(f));
    std::nth_element(t.begin(), t.begin() + rounds / 2, t.end());
    return t[std::size_t(rounds / 2)];
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A wandering value per trend, within the scale -99 .. 99.
float wave(int trend, int step)
{
    return float(80.0 * std::sin((step + trend * 37) * 0.05) + 10.0 * std::sin(step * 0.9 + trend));
}

// Paints what is due now, as the event loop does before the next frame.
void showNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void feed(TChartPanel& chart, int trends, int step)
{
    for (int k = 0; k < trends; ++k)
        chart.NewValue(k, wave(k, step));
}

std::unique_ptr<TChartPanel> makeChart(int trends, int width, int height, QWidget* parent = nullptr)
{
    auto chart = std::make_unique<TChartPanel>(parent);
    chart->resize(width, height);
    chart->setgCountOfTrends(trends);
    chart->SetScale(-99, 99, 0);
    chart->ShowChart();
    chart->CreateTrends();
    return chart;
}

// The floor of one tick: the same segments drawn with a bare QPainter, then the picture
// scrolled down by one pixel.
void floorTick(QPixmap& pix, const std::vector<velomark::live::TrendSegment>& segments)
{
    {
        QPainter p(&pix);
        for (const auto& s : segments) {
            p.setPen(QPen(s.color, s.width));
            p.drawLine(s.line);
        }
    }
    pix.scroll(0, 1, QRect(0, 0, pix.width(), pix.height() - 1));
}

void tickBench(int trends)
{
    constexpr int kW = 1600, kH = 900, kRounds = 200;
    auto chart = makeChart(trends, kW, kH + 50);
    chart->show();
    QApplication::processEvents();
    // A full field of history first.
    int step = 0;
    for (; step < kH + 20; ++step) {
        feed(*chart, trends, step);
        chart->TimerTick();
    }
    QApplication::processEvents();
    const double tick = median(kRounds, [&] {
        feed(*chart, trends, step++);
        chart->TimerTick();
        showNow();
    });

    // The same segments a tick draws: one per trend between its two newest values.
    QPixmap pix(kW, kH);
    pix.fill(QColor(44, 62, 80));
    velomark::live::TrendScaleGeometry g { 1, 1, kW - 3, 48, -100, 100, false };
    int fstep = 0;
    std::vector<velomark::live::TrendSegment> segments;
    const double floor = median(kRounds, [&] {
        segments.clear();
        for (int k = 0; k < trends; ++k) {
            const auto a = velomark::live::trendPoint(wave(k, fstep + 1), g, 0, kW);
            const auto b = velomark::live::trendPoint(wave(k, fstep), g, 0, kW);
            segments.push_back({ QLine(*a, *b + QPoint(0, 1)), chart->ScalePanel->Trend(k)->gColor(), 2 });
        }
        ++fstep;
        floorTick(pix, segments);
    });
    // The scale strip's own paint (its ticks, labels and pointers) within the tick.
    showNow();
    const double strip = median(kRounds, [&] {
        chart->ScalePanel->update();
        showNow();
    });
    const double ratio = tick / floor;
    std::printf("(a) %2d trends: tick %.3f ms, floor (bare segments + scroll) %.3f ms, ratio %.2f (goal <= 2.00): %s\n",
        trends, tick * 1e3, floor * 1e3, ratio, ratio <= 2.0 ? "met" : "NOT met");
    std::printf("    of the tick, the scale strip's paint %.3f ms; the rest %.3f ms, ratio %.2f to the floor\n",
        strip * 1e3, (tick - strip) * 1e3, (tick - strip) / floor);
}

void loadBench()
{
    constexpr int kCharts = 4, kTrends = 12, kSeconds = 10;
    QWidget window;
    window.resize(1600, 900);
    std::vector<std::unique_ptr<TChartPanel>> charts;
    for (int c = 0; c < kCharts; ++c) {
        charts.push_back(makeChart(kTrends, 800, 450, &window));
        charts.back()->move((c % 2) * 800, (c / 2) * 450);
    }
    window.show();
    int step = 0;
    // The values of every trend arrive as often as the charts tick.
    QTimer values;
    QObject::connect(&values, &QTimer::timeout, [&] {
        for (auto& c : charts)
            feed(*c, kTrends, step);
        ++step;
    });
    values.start(200);
    for (auto& c : charts)
        c->StartTimer(200);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuSeconds();
    QTimer::singleShot(kSeconds * 1000, [] { QApplication::quit(); });
    QApplication::exec();
    const double cpu = threadCpuSeconds() - cpu0;
    const double load = cpu / (double(wall.elapsed()) * 1e-3) * 100.0;
    std::printf("(b) 4 charts x 12 trends at 200 ms: UI thread %.3f s CPU in %.1f s, load %.2f %% of one core "
                "(goal < 5 %%): %s\n",
        cpu, double(wall.elapsed()) * 1e-3, load, load < 5.0 ? "met" : "NOT met");
}

void repaintBench()
{
    auto chart = makeChart(48, 1600, 950);
    for (int step = 0; step < 920; ++step) {
        feed(*chart, 48, step);
        chart->TimerTick();
    }
    const double full = median(5, [&] { chart->FieldPanel->RepaintField(); });
    std::printf("(c) full repaint of the 48-trend field with 900 ticks of history: %.2f ms\n", full * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tickBench(8);
    tickBench(48);
    repaintBench();
    loadBench();
    return 0;
}
