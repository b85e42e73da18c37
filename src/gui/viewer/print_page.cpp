/*
 * Lays out and draws printed chart pages as images: each page has a header band, a value scale
 * column at the right, the curves of the cache's channels, a time label area and an optional
 * legend. A TPrintPage walks the union cache line by line; DrawPage takes as many lines as fit
 * across the page and refills the cache through onQueryNext when it runs out, so consecutive
 * DrawPage calls give consecutive pages. Settings and the page size feed computePageLayout and the
 * value scale, which every draw step reads. PrintCurrentPage and PrintAllPages paint these images
 * onto a paged device, followed by a legend page when the legend is set to lg_Page.
 */
#include "viewer/print_page.h"

#include "foundation/helpers.h"
#include "foundation/measurement.h"
#include "foundation/records.h"
#include "foundation/text_format.h"
#include "toolkit/app_fonts.h"
#include "toolkit/theme_colors.h"
#include "viewer/value_scale.h"

#include <QFontMetrics>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

using velomark::ui::themeColor;
using velomark::ui::toQColor;

namespace {

// The page texts' face; sizes are given as the recorder's page sizes them (points at
// 96 pixels per inch), so a size of 50 is 67 page pixels high.
QFont pageFont(int size)
{
    QFont f = velomark::ui::programFont(QString::fromLatin1(velomark::ui::LetteringFace));
    // The integer product rounds down, and a size of 0 still gives a 1-pixel font.
    f.setPixelSize(std::max(1, size * 4 / 3));
    return f;
}

// Writes text into box with the largest page font up to `size` whose extent fits it.
void fitText(QPainter& p, const QRect& box, int flags, const QString& text, int size)
{
    // Each try is a tenth smaller: 70, 63, 56, 50, 45 … down to 8; at 8 or below the text is
    // written even if it overflows.
    for (int s = size;; s = s * 9 / 10) {
        const QFont f = pageFont(s);
        const QFontMetrics fm(f);
        const QRect need = fm.boundingRect(box, flags, text);
        if ((need.width() <= box.width() && need.height() <= box.height()) || s <= 8) {
            p.setFont(f);
            p.drawText(box, flags, text);
            return;
        }
    }
}

// The same, written upwards (rotated a quarter turn to the left), centred on box.
void fitTextUp(QPainter& p, const QRect& box, int flags, const QString& text, int size)
{
    p.save();
    // Moves the origin to the box's bottom-left corner (QRect's bottom is one inside), so after
    // the turn text runs from bottom to top.
    p.translate(box.left(), box.bottom() + 1);
    p.rotate(-90);
    // After the turn the box's height is the room along the text and its width the room across it.
    fitText(p, QRect(0, 0, box.height(), box.width()), flags, text, size);
    p.restore();
}

} // namespace

int pageScaleIndex(std::int32_t code)
{
    const auto it = std::find(kPageScaleCodes.begin(), kPageScaleCodes.end(), code);
    // -1 marks a code not in kPageScaleCodes.
    return it == kPageScaleCodes.end() ? -1 : static_cast<int>(it - kPageScaleCodes.begin());
}

TPageLayout computePageLayout(int W, int H, TLegendType legend, TTimeLabelFormat format)
{
    TPageLayout l;
    const int m = kPageMargin;
    // Only lg_Bottom and lg_Left reserve a legend band on the page; any other type leaves the
    // legend rectangle as default.
    if (legend == lg_Bottom)
        l.legend = { m, H - m - kPageBottomLegendHeight, W - m, H - m };
    else if (legend == lg_Left)
        l.legend = { m, m, m + kPageLeftLegendWidth, H - m };
    // A left legend pushes the chart right by its width; the chart otherwise fills the page inside
    // the margins.
    l.chart = { legend == lg_Left ? m + kPageLeftLegendWidth : m, m, W - m, H - m };
    // Time area height by label format: 350 for time, 400 with milliseconds, 500 for any other
    // format.
    const int a = format == tl_TIME ? 350 : format == tl_TIME_MS ? 400 : 500;
    const int legendH = legend == lg_Bottom ? kPageBottomLegendHeight : 0;
    // The time area sits just above the bottom legend band, when there is one.
    l.time = { l.chart.left, H - legendH - a - m, W - m, H - legendH - m };
    // The trends fill the space between the header band and the time area, and the value scale
    // uses that same height.
    l.trends = { l.chart.left, m + kPageHeaderBand, W - m, l.time.top };
    l.scaleH = l.trends.height();
    return l;
}

std::int32_t layoutRecordsPerPage(int pageWidth, std::int32_t code, TLegendType legend)
{
    // Room for lines: page width less 1000 with a left legend, else less 600, never below 0.
    const std::int64_t room = std::max(0, pageWidth - (legend == lg_Left ? 1000 : 600));
    if (code == 0)
        code = 1;
    // Positive codes are pixels per line, negative codes lines per pixel, and 0 counts as 1. E.g.
    // width 7016 with a bottom legend gives room 6416: code 2 gives 3208 lines, code -4 gives
    // 25664.
    const std::int64_t n = code > 0 ? room / code : room * -static_cast<std::int64_t>(code);
    return static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
}

int pageCurveLimit(const TPageLayout& layout)
{
    // Curves stop 10 pixels short of the value scale column.
    return layout.trends.right - kPageScaleWidth - 10;
}

void gridLineColors(TGridLineType type, QColor& horizontal, QColor& vertical)
{
    // ln_light makes both directions grey, ln_dark both black; any other type gives black
    // horizontal and grey vertical lines.
    horizontal = type == ln_light ? themeColor(7) : QColor(Qt::black);
    vertical = type == ln_dark ? QColor(Qt::black) : themeColor(7);
}

TPrintPage::TPrintPage()
{
    // Runs the settings path once, so layout and scale exist before any page size is set.
    setSettings(TModelSett {});
}

void TPrintPage::SetCashPtr(
    Tarch_union_cash* cache, const TRevision_data* revisions, const TLineMap* pens, const Texec_task* task)
{
    // Only points at the data and rewinds; fetching the first cache is left to Restart.
    FData_ptr = cache;
    FRevision_ptr = revisions;
    FColorMap_ptr = pens;
    FExecTask_ptr = task;
    FData_Id = 0;
    FPageStartId = 0;
    FPageFetched = false;
}

void TPrintPage::setPageSize(const QSize& size)
{
    FPageSize = size;
    // The layout depends on the page size, so the settings are applied again.
    setSettings(FSett);
}

void TPrintPage::setSettings(const TModelSett& settings)
{
    FSett = settings;
    // An unknown scale code falls back to 1, one pixel per line.
    if (pageScaleIndex(FSett.scale) < 0)
        FSett.scale = 1;
    FSett.caption.truncate(kCaptionMaxChars);
    gridLineColors(FSett.grid_line, FGridLineH, FGridLineV);
    FLayout = computePageLayout(FPageSize.width(), FPageSize.height(), FSett.legent, FSett.time_format);
    // The scale is derived from the new layout's scale height, so it must follow
    // computePageLayout.
    RecalcScale();
}

void TPrintPage::RecalcScale()
{
    // As the chart's scale; a page too small for any scale line keeps no steps (and
    // never divides by them).
    TValueScale s { false, FNewMin, FNewMax, FRange, FkRound, FCountOfL };
    // The previous scale state is fed in through `s` and read back from it.
    RecalcValueScale(s, FminOfScale, FmaxOfScale, FLayout.scaleH, FminLHeight);
    FNewMin = s.newMin;
    FNewMax = s.newMax;
    FRange = s.range;
    FkRound = s.kRound;
    FCountOfL = FLayout.scaleH <= 0 ? 0 : s.countOfL;
}

void TPrintPage::Restart()
{
    // Rewinds both the page's position and the cache's cursor, then asks for the first cache.
    FData_Id = 0;
    FPageStartId = 0;
    FPageFetched = false;
    if (FData_ptr)
        FData_ptr->cursor_id = 0;
    if (onQueryNew)
        onQueryNew();
}

bool TPrintPage::fetchNext()
{
    if (!FData_ptr)
        return false;
    // The count is cleared before the callback, so a callback that supplies nothing ends the
    // print; FPageFetched records that this page crossed a refill.
    FData_ptr->rec_count = 0;
    FData_Id = 0;
    FPageFetched = true;
    if (onQueryNext)
        onQueryNext();
    return FData_ptr->rec_count > 0;
}

bool TPrintPage::MoreLines()
{
    // An empty cache means the print is over; otherwise unread lines remain, or a refill is tried.
    if (!FData_ptr || FData_ptr->rec_count <= 0)
        return false;
    if (FData_Id < FData_ptr->rec_count)
        return true;
    return fetchNext();
}

int TPrintPage::channelCount() const
{
    if (!FData_ptr || !FRevision_ptr)
        return 0;
    // Zero without revisions, so legend and curve loops take no positions.
    return std::clamp(FData_ptr->data.channels_count, 0, kViewMaxChannels);
}

QString TPrintPage::channelName(int position) const
{
    if (!FRevision_ptr)
        return QString();
    const Trev_ch_sett& s = FRevision_ptr->rev_ch_sett[static_cast<std::size_t>(position)];
    // The name is limited to its first 24 bytes.
    return utf8_cyr_to_text(s.name.constData(), static_cast<int>(std::min<qsizetype>(s.name.size(), 24)));
}

TColorLineSett TPrintPage::pen(int position) const
{
    // Without a pen map every position gets a default pen.
    return FColorMap_ptr ? FColorMap_ptr->map[static_cast<std::size_t>(position)] : TColorLineSett {};
}

int TPrintPage::curveY(int position, double value) const
{
    const Trev_ch_sett& s = FRevision_ptr->rev_ch_sett[static_cast<std::size_t>(position)];
    const int h = FLayout.trends.height();
    double f = 1.0;
    // Equal scale ends or a NaN put the point at the top; e.g. scale 0..200 and value 50 give f
    // 0.25, so a 4000-pixel trends area puts it 1000 above the bottom. Values outside the scale
    // are held at its edges.
    if (s.scale_max != s.scale_min && !std::isnan(value)) {
        f = (value - s.scale_min) / (s.scale_max - s.scale_min);
        f = std::clamp(f, 0.0, 1.0);
    }
    return FLayout.trends.bottom - roundEven(h * f);
}

QString TPrintPage::headerText() const
{
    return QStringLiteral("Прибор Ж4837 номер: ") + FSerialNum + QStringLiteral(" с ") + FFirstTime
        + QStringLiteral(" по ") + FLastTime;
}

QImage TPrintPage::DrawPage()
{
    // The page's first line is remembered, so RedrawPage can rewind to it.
    FPageStartId = FData_Id;
    FPageFetched = false;
    FLinesOnPage = 0;
    FFirstTime.clear();
    FLastTime.clear();
    if (FPageSize.isEmpty())
        return QImage(); // no page: no lines taken either, so every page loop ends
    QImage img(FPageSize, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The curves advance the data position and set the first and last times, so the header that
    // shows those times is drawn after them.
    drawFrame(p);
    drawScale(p);
    drawLegend(p);
    drawCurves(p);
    drawHeader(p);
    p.end();
    return img;
}

QImage TPrintPage::RedrawPage()
{
    if (FPageFetched)
        Restart();
    else
        FData_Id = FPageStartId;
    return DrawPage();
}

void TPrintPage::drawFrame(QPainter& p) const
{
    const TPageLayout& l = FLayout;
    // The scale column stands at the chart's right edge.
    const int scaleLeft = l.chart.right - kPageScaleWidth;
    // The value scale column under the header band.
    const QRect column(scaleLeft, l.chart.top + kPageHeaderBand, kPageScaleWidth, l.scaleH);
    p.fillRect(column, themeColor(7));
    p.setPen(QPen(Qt::black, 4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(column);
    p.setPen(QPen(Qt::black, 10));
    p.drawRect(l.chart.toQRect());
    // Rules under the header band, above the time area and at the scale column's left; a bottom
    // legend gets one more at its top.
    p.drawLine(l.chart.left, l.chart.top + kPageHeaderBand, l.chart.right, l.chart.top + kPageHeaderBand);
    p.drawLine(l.chart.left, l.time.top, l.chart.right, l.time.top);
    p.drawLine(scaleLeft, l.chart.top, scaleLeft, l.time.top);
    if (FSett.legent == lg_Bottom)
        p.drawLine(l.chart.left, l.legend.top, l.chart.right, l.legend.top);
    p.setPen(Qt::black);
    fitText(
        p, QRect(scaleLeft, l.chart.top, kPageScaleWidth, kPageHeaderBand), Qt::AlignCenter, QStringLiteral("%"), 70);
}

void TPrintPage::drawScale(QPainter& p) const
{
    const TPageLayout& l = FLayout;
    const int scaleLeft = l.chart.right - kPageScaleWidth;
    const int top = l.trends.top;
    const int bottom = l.trends.bottom;
    // Labels start right of the 120-pixel major ticks.
    const int textLeft = scaleLeft + 120 + 10;
    const int labelH = 100;
    p.setPen(Qt::black);
    // The top and bottom labels show the scale's ends.
    fitText(
        p, QRect(textLeft, top + 5, l.chart.right - textLeft - 10, labelH), Qt::AlignCenter, scaleText(FNewMax), 70);
    fitText(p, QRect(textLeft, bottom - labelH - 5, l.chart.right - textLeft - 10, labelH), Qt::AlignCenter,
        scaleText(FNewMin), 70);
    // Without steps only the two end labels are written.
    if (FCountOfL <= 0 || FRange == 0.0)
        return;
    // With min at or above max the scale runs downwards, so step values fall.
    const bool inverse = FminOfScale >= FmaxOfScale;
    TFunctionClass fc;
    int prevY = bottom;
    for (int i = 1; i <= FCountOfL; ++i) {
        const double value = inverse ? FNewMin - i * FkRound : FNewMin + i * FkRound;
        // Step i sits at its share of the range; e.g. step 10, range 100 and scale height 4000 put
        // step 1 at 400 pixels above the bottom.
        const double percent = i * FkRound * 100.0 / FRange;
        const int y = bottom - roundEven(l.scaleH * percent / 100.0);
        // The distance to the previous step is split into equal parts for nine minor ticks; the
        // fifth, the middle one, is longer.
        const TEqualArr parts = fc.GetEqualSteps(static_cast<std::int16_t>(std::clamp(prevY - y, 0, 32767)));
        p.setPen(QPen(Qt::black, 3));
        int ty = prevY;
        for (int k = 0; k < 9; ++k) {
            ty -= parts.EqualArr[k];
            p.drawLine(scaleLeft, ty, scaleLeft + (k == 4 ? 100 : 80), ty);
        }
        // The top step gets no major tick, grid line or label: the top label already shows the
        // scale's maximum there.
        if (i < FCountOfL) {
            p.setPen(QPen(Qt::black, 4));
            p.drawLine(scaleLeft, y, scaleLeft + 120, y);
            p.setPen(QPen(FGridLineH, 3));
            p.drawLine(l.chart.left + 5, y, scaleLeft, y);
            p.setPen(Qt::black);
            fitText(p, QRect(textLeft, y - labelH / 2, l.chart.right - textLeft - 10, labelH), Qt::AlignCenter,
                scaleText(value), 60);
        }
        prevY = y;
    }
}

void TPrintPage::drawLegend(QPainter& p) const
{
    const int n = channelCount();
    const TPageRect& r = FLayout.legend;
    if (FSett.legent == lg_Bottom) {
        // Four columns by two rows: position k goes to column k % 4, row k / 4.
        const int colW = r.width() / 4;
        const int rowH = r.height() / 2;
        // The name's width follows a sample string at size 80, capped at the column width less
        // 200.
        const int nameW = QFontMetrics(pageFont(80)).horizontalAdvance(QStringLiteral("LONGEST_CHAN"));
        for (int k = 0; k < n; ++k) {
            const int left = r.left + (k % 4) * colW;
            const int top = r.top + (k / 4) * rowH;
            p.setPen(Qt::black);
            const QRect nameBox(left + 100, top, std::min(nameW, colW - 200), rowH);
            fitText(p, nameBox, Qt::AlignVCenter | Qt::AlignLeft, channelName(k), 80);
            const TColorLineSett pn = pen(k);
            p.setPen(QPen(toQColor(pn.color), std::max(1, pn.width) * 4));
            const int from = nameBox.right() + 50;
            // The pen's sample line is at least 100 pixels long.
            const int to = std::max(from + 100, left + colW - 100);
            p.drawLine(from, top + rowH / 2, to, top + rowH / 2);
        }
    } else if (FSett.legent == lg_Left) {
        p.setPen(QPen(Qt::black, 10));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.toQRect());
        // Two columns by four rows, filled from the right: column k / 4 from the right edge, row k
        // % 4.
        const int colW = r.width() / 2;
        const int rowH = r.height() / 4;
        for (int k = 0; k < n; ++k) {
            const int right = r.right - (k / 4) * colW;
            const int top = r.top + (k % 4) * rowH;
            // The name written upwards in the left half of the entry, the pen in its right half.
            p.setPen(Qt::black);
            fitTextUp(p, QRect(right - colW + 20, top + 40, colW / 2, rowH - 80), Qt::AlignCenter, channelName(k), 80);
            const TColorLineSett pn = pen(k);
            p.setPen(QPen(toQColor(pn.color), std::max(1, pn.width) * 4));
            const int x = right - colW / 4 - 10;
            p.drawLine(x, top + 100, x, top + rowH - 100);
        }
    }
}

void TPrintPage::drawGapBand(QPainter& p, int x, const Tarch_time& earlier, const Tarch_time& later) const
{
    const TPageLayout& l = FLayout;
    // Limited at the value scale column, which stands at the chart's right.
    const int right = std::min(x + kPageGapWidth, l.chart.right - kPageScaleWidth);
    // A band with no room before the scale column is not drawn.
    if (right <= x)
        return;
    // The band runs from under the header band to just above the foot of the time area, covering
    // the time labels there too.
    const QRect band(x, l.chart.top + kPageHeaderBand, right - x, l.time.bottom - 5 - (l.chart.top + kPageHeaderBand));
    p.fillRect(band, themeColor(7));
    p.setPen(Qt::black);
    fitTextUp(p, band, Qt::AlignCenter, arch_range_text(earlier.sec_t, later.sec_t, false), 70);
}

void TPrintPage::drawTimeLabel(QPainter& p, int x, const Tarch_time& t) const
{
    const TPageLayout& l = FLayout;
    p.setPen(QPen(FGridLineV, 3));
    p.drawLine(x, l.trends.top + 5, x, l.trends.bottom);
    p.setPen(QPen(Qt::black, 4));
    p.drawLine(x, l.time.top, x, l.time.top + 40);
    QString text;
    // Milliseconds for tl_TIME_MS, tenths for tl_DATE_TIME, whole seconds otherwise.
    if (FSett.time_format == tl_TIME_MS)
        text = arch_time_text(t, true);
    else if (FSett.time_format == tl_DATE_TIME)
        text = arch_time_text_tenths(t, 2);
    else
        text = arch_time_text(t, false);
    // Written upwards, just left of its tick, from the foot of the time area.
    const int h = 80;
    p.setPen(Qt::black);
    fitTextUp(
        p, QRect(x - h - 5, l.time.top + 50, h, l.time.height() - 70), Qt::AlignRight | Qt::AlignVCenter, text, 50);
}

void TPrintPage::drawCurves(QPainter& p)
{
    if (!FData_ptr || FData_ptr->rec_count <= 0)
        return;
    if (FData_Id >= FData_ptr->rec_count && !fetchNext())
        return;
    const int n = channelCount();
    const int code = FSett.scale == 0 ? 1 : FSett.scale;
    // A negative code is that many lines per pixel; `sub` counts lines on the current pixel.
    const int perPixel = code < 0 ? -code : 1;
    const int left = FLayout.trends.left;
    const int limit = pageCurveLimit(FLayout);
    // Each channel's points collected as runs of connected points; a gap or a failed
    // measurement ends a run (the pen lifts and sets down at the next valid point).
    std::array<std::vector<QPoint>, kViewMaxChannels> runs;
    std::array<std::vector<std::vector<QPoint>>, kViewMaxChannels> done;
    const auto endRun = [&](int k) {
        auto& r = runs[static_cast<std::size_t>(k)];
        if (r.size() == 1)
            r.push_back(r.front()); // a lone point still shows
        if (!r.empty())
            done[static_cast<std::size_t>(k)].push_back(std::move(r));
        r = {};
    };
    struct Gap {
        int x;
        Tarch_time earlier;
        Tarch_time later;
    };
    std::vector<Gap> gaps;
    std::vector<std::pair<int, Tarch_time>> labels;
    int x = left;
    int sub = 0;
    int lastLabelX = left;
    bool havePrev = false;
    Tarch_time prevT;
    Tarch_time firstT;
    Tarch_time lastT;
    // Each line taken moves x on; the page ends at the curve limit or when no data is left.
    while (x <= limit) {
        // A used-up cache is refilled first; when nothing comes the page ends here.
        if (FData_Id >= FData_ptr->rec_count && !fetchNext())
            break;
        const Tarch_union_cash& d = *FData_ptr;
        const int i = FData_Id;
        const Tarch_time t = d.ch_time[static_cast<std::size_t>(i)];
        const int period = d.main_chan_inf.period;
        if (havePrev && period > 0 && msBetween(prevT, t) > period) {
            gaps.push_back({ x, prevT, t });
            for (int k = 0; k < n; ++k)
                endRun(k);
            x += kPageGapWidth;
            sub = 0;
            // The line is not consumed here, so the next page starts with it.
            if (x > limit)
                break; // the line after the gap opens the next page
        }
        for (int k = 0; k < n; ++k) {
            const double v = d.data.chan[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
            // A failed or NaN value lifts only this channel's pen; other channels keep their runs.
            if (v == velomark::kFailedMeasurement || std::isnan(v)) {
                endRun(k);
                continue;
            }
            runs[static_cast<std::size_t>(k)].emplace_back(x, curveY(k, v));
        }
        if (FLinesOnPage == 0)
            firstT = t;
        lastT = t;
        ++FLinesOnPage;
        ++FData_Id;
        prevT = t;
        havePrev = true;
        // A label is due once kPageTimeLabelStep pixels have passed since the last one, so none
        // stands at the left edge.
        if (x - lastLabelX >= kPageTimeLabelStep) {
            labels.emplace_back(x, t);
            lastLabelX = x;
        }
        if (code > 0) {
            x += code;
        } else if (++sub == perPixel) {
            sub = 0;
            ++x;
        }
    }
    // The bands first, so that a label due just after a gap stays on top of them.
    for (const Gap& g : gaps)
        drawGapBand(p, g.x, g.earlier, g.later);
    for (const auto& [lx, lt] : labels)
        drawTimeLabel(p, lx, lt);
    // Closes the runs still open; positions with hidden pens are collected but not drawn.
    for (int k = 0; k < n; ++k) {
        endRun(k);
        const TColorLineSett pn = pen(k);
        if (!pn.visible)
            continue;
        QPen qp(toQColor(pn.color), std::max(1, pn.width) * FPenScale);
        qp.setCapStyle(Qt::SquareCap); // a run's last point is drawn too
        qp.setJoinStyle(Qt::MiterJoin);
        p.setPen(qp);
        for (const auto& r : done[static_cast<std::size_t>(k)])
            p.drawPolyline(r.data(), static_cast<int>(r.size()));
    }
    // A page that took no lines keeps empty times, so its header shows none.
    if (FLinesOnPage > 0) {
        FFirstTime = csv_date_time_text(firstT.sec_t, 0, DATETIME);
        FLastTime = csv_date_time_text(lastT.sec_t, 0, DATETIME);
    }
}

void TPrintPage::drawHeader(QPainter& p) const
{
    const TPageLayout& l = FLayout;
    // The header spans the chart left of the scale column.
    const QRect band(l.chart.left + 20, l.chart.top + 5, l.chart.width() - kPageScaleWidth - 40, kPageHeaderBand - 10);
    p.setPen(Qt::black);
    // Without a caption the header text takes the band alone at size 70; with one, caption and
    // header share it in halves at size 50.
    if (FSett.caption.isEmpty()) {
        fitText(p, band, Qt::AlignCenter, headerText(), 70);
        return;
    }
    const int half = band.height() / 2;
    fitText(p, QRect(band.left(), band.top(), band.width(), half), Qt::AlignCenter, FSett.caption, 50);
    fitText(p, QRect(band.left(), band.top() + half, band.width(), band.height() - half), Qt::AlignCenter, headerText(),
        50);
}

QImage TPrintPage::DrawLegendPage() const
{
    if (FPageSize.isEmpty())
        return QImage();
    QImage img(FPageSize, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const int n = channelCount();
    // Each channel gets a block 1000 wide and six 200-pixel rows high; at least one block per row
    // even on a narrow page.
    const int blockW = 1000;
    const int blockH = 6 * 200;
    const int perRow = std::max(1, (FPageSize.width() - 2 * kPageMargin) / blockW);
    for (int k = 0; k < n; ++k) {
        const Trev_ch_sett& s = FRevision_ptr->rev_ch_sett[static_cast<std::size_t>(k)];
        const int left = kPageMargin + (k % perRow) * blockW;
        const int top = kPageMargin + (k / perRow) * blockH;
        const QString scale = format_value_width(s.point_pos, s.digits, s.scale_min) + QStringLiteral(" .. ")
            + format_value_width(s.point_pos, s.digits, s.scale_max);
        const QString items[]
            = { QStringLiteral("№ ") + QString::number(s.channel), QStringLiteral("Имя канала: ") + channelName(k),
                  QStringLiteral("Ед.изм: ") + s.unitText(), QStringLiteral("Шкала: ") + scale };
        p.setPen(Qt::black);
        // Four text rows, then the pen's sample line in the fifth row.
        for (int j = 0; j < 4; ++j)
            fitText(p, QRect(left, top + j * 200, blockW - 50, 180), Qt::AlignLeft | Qt::AlignVCenter, items[j], 60);
        const TColorLineSett pn = pen(k);
        p.setPen(QPen(toQColor(pn.color), std::max(1, pn.width) * 4));
        p.drawLine(left, top + 4 * 200 + 90, left + blockW - 100, top + 4 * 200 + 90);
    }
    return img;
}

QSize devicePageSize(const QPagedPaintDevice& device)
{
    // The device's size in its own pixels, as the page images are drawn at that size.
    return QSize(device.width(), device.height());
}

QPageLayout defaultPrintPageLayout()
{
    // A4 landscape with 10-point margins.
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10), QPageLayout::Point);
}

namespace {

void putPage(QPainter& p, const QImage& img)
{
    // The image is stretched over the painter's viewport; a null image leaves its page blank.
    if (!img.isNull())
        p.drawImage(p.viewport(), img);
}

} // namespace

int PrintCurrentPage(TPrintPage& page, const QImage& current, QPagedPaintDevice& device)
{
    QPainter p;
    // -1 when painting cannot start on the device; nothing is sent then.
    if (!p.begin(&device))
        return -1;
    // Pages are line art: compressed without loss, every pixel as drawn.
    p.setRenderHint(QPainter::LosslessImageRendering);
    putPage(p, current);
    int sent = 1;
    // The legend page follows on its own sheet when the legend is lg_Page.
    if (page.settings().legent == lg_Page) {
        device.newPage();
        putPage(p, page.DrawLegendPage());
        ++sent;
    }
    p.end();
    return sent;
}

int PrintAllPages(
    TPrintPage& page, const QImage& current, QPagedPaintDevice& device, const std::function<bool(int page)>& progress)
{
    QPainter p;
    if (!p.begin(&device))
        return -1;
    // Pages are line art: compressed without loss, every pixel as drawn.
    p.setRenderHint(QPainter::LosslessImageRendering);
    // The given page is written first; further pages are drawn only while the last page took lines
    // and more lines remain.
    QImage img = current;
    int sent = 0;
    for (;;) {
        // Asked with the 1-based number before each page; false stops before that page is written.
        if (progress && !progress(sent + 1))
            break;
        // New pages only between pages, as the device starts with one.
        if (sent > 0)
            device.newPage();
        putPage(p, img);
        ++sent;
        // A page that took no lines ends the loop as well: nothing is left to show.
        if (page.linesOnPage() == 0 || !page.MoreLines())
            break;
        img = page.DrawPage();
        // A newly drawn page without lines is not sent.
        if (page.linesOnPage() == 0)
            break;
    }
    // The legend page is added even after progress stopped the loop, and counts in the result.
    if (page.settings().legent == lg_Page) {
        device.newPage();
        putPage(p, page.DrawLegendPage());
        ++sent;
    }
    p.end();
    return sent;
}
