// Navigation in the archive viewer on the big archive (48 channels x 24 h at 1 s).
// (a) Painting the chart of a full 10000-line, 8-channel cache into a 1600 x 600
//     image, next to the floor of drawing the same polylines with a bare QPainter
//     into the same image. Goal: within 2x of the floor.
// (b) One shift that rebuilds the cache, then repaints the chart and the table.
//     Goal: under one frame at 60 Hz (16.7 ms).

#include "sim/data_file_writer.h"
#include "view/view_cache.h"
#include "viewer/chart_panel.h"
#include "viewer/grid_panel.h"
#include "viewer/trend_sett_dlg.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr std::int32_t kStart = 1710460800;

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

// The polylines the chart draws for a cache without gaps: one point per line, s
// pixels apart, from the cursor to both edges.
void drawFloor(QPainter& p, const Tarch_union_cash& d, const TRevision_data& rev, const TLineMap& pens,
    const QRect& chartRect, int x0, int right)
{
    std::vector<QPoint> pts;
    pts.reserve(4096);
    const int h = chartRect.height();
    for (int k = 0; k < d.data.channels_count; ++k) {
        QPen pen(velomark::ui::toQColor(pens.map[k].color), pens.map[k].width);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        const Trev_ch_sett& s = rev.rev_ch_sett[k];
        const auto y = [&](double v) {
            const double f = std::clamp((v - s.scale_min) / (s.scale_max - s.scale_min), 0.0, 1.0);
            return h - static_cast<int>(std::nearbyint(h * f));
        };
        pts.clear();
        for (int i = d.cursor_id, x = x0; i >= 1 && x > 5; --i, --x)
            pts.emplace_back(x, y(d.data.chan[k][i]));
        p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
        pts.clear();
        for (int i = d.cursor_id, x = x0; i < d.rec_count && x < right; ++i, ++x)
            pts.emplace_back(x, y(d.data.chan[k][i]));
        p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.rad"));
    std::printf("writing 48 channels x 24 h at 1 s ...\n");
    QString error;
    if (!velomark::sim::writeDemoArchive(path, velomark::sim::Envelope {}, 48, 24, 1000, kStart, &error)) {
        std::fprintf(stderr, "could not write the archive: %s\n", qPrintable(error));
        return 1;
    }
    auto view = std::make_unique<TDB_View>(path);
    if (!view->Open_db()) {
        std::fprintf(stderr, "could not open the archive (error %d)\n", view->errCode());
        return 1;
    }
    Texec_task& task = view->executeTask();
    for (int c = 1; c <= kViewMaxChannels; ++c)
        task.ch_index[task.channels_count++] = c;
    task.rec_limit = kUnionCashLines;
    view->set_gBorder_State(F_CURRENT);
    view->set_gStart_time(Tarch_time { kStart + 12 * 3600, 0 });
    if (!view->UpdateViewCash()) {
        std::fprintf(stderr, "the view build failed\n");
        return 1;
    }
    Tarch_union_cash& cache = view->unionData();
    std::printf(
        "cache: %d lines, %d channels, cursor %d\n", cache.rec_count, cache.data.channels_count, cache.cursor_id);

    TLineMap pens;
    for (int i = 0; i < 8; ++i)
        pens.map[i] = { trendPaletteColor(i), 2, true };
    TChartPanel chart(nullptr);
    chart.resize(1600, 600);
    chart.SetCashPtr(&cache, &view->revisionArr(), &pens, &task);
    chart.set_gCursorPos(50);
    QImage image(1600, 600, QImage::Format_RGB32);
    constexpr int kRounds = 30;

    const double chartPaint = best(kRounds, [&] {
        QPainter p(&image);
        chart.paintChart(p);
    });
    const QRect r = chart.chartRect();
    const double floor = best(kRounds, [&] {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::black);
        drawFloor(p, cache, view->revisionArr(), pens, r, chart.cursorX(), r.width() - chart.ScaleWidth() + 5);
    });
    const double ratio = chartPaint / floor;
    std::printf("(a) chart paint %.2f ms, floor (bare polylines) %.2f ms, ratio %.2f (goal <= 2.00): %s\n",
        chartPaint * 1e3, floor * 1e3, ratio, ratio <= 2.0 ? "met" : "NOT met");

    TmyGridPanel table(nullptr);
    table.resize(1600, 300);
    table.SetCashPtr(&cache, &view->revisionArr(), &pens, &task);
    table.SetGridSize();
    table.SetPanelSettings(view->gTimeFormat(), QStringLiteral("НАЗВАНИЕ КАН"), cache.data.channels_count);
    table.set_gShowDataOn(true);
    QImage tableImage(1600, 300, QImage::Format_RGB32);
    int round = 0;
    const double shift = best(kRounds, [&] {
        // Each round moves to another hour, so every build reads fresh lines.
        view->set_gStart_time(Tarch_time { kStart + 3600 + (round++ % 20) * 3600, 0 });
        cache.rec_count = 0;
        cache.cursor_id = 0;
        view->UpdateViewCash();
        QPainter pc(&image);
        chart.paintChart(pc);
        table.UpdateGridDataFromCash();
        QPainter pt(&tableImage);
        table.paintPanel(pt);
        table.ArchGrid->paintCells(pt);
    });
    std::printf("(b) one shift (rebuild + chart + table) %.2f ms (goal < 16.7 ms): %s\n", shift * 1e3,
        shift * 1e3 < 16.7 ? "met" : "NOT met");
    return 0;
}
