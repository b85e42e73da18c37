/*
 * Draws the chosen channels of a shared archive cache as curves around a cursor placed at a
 * percentage of the plot width. Each record takes FStep_x pixels, walking outward from the cursor
 * record to the left and to the right. A time gap between neighbours (longer than the main
 * channel's period) takes a 25 px labelled band instead of a step. Time labels fall on vertical
 * grid lines every FTLInterval pixels, and a value scale is drawn on the right. A side that runs
 * out of records asks the owner, through onAskNewTime, for data around the cursor time, and the
 * painting restarts on the new cache. Mouse release and RunShiftData move cursor_id inside that
 * cache.
 */
#include "viewer/chart_panel.h"

#include "foundation/helpers.h"
#include "foundation/measurement.h"
#include "toolkit/app_fonts.h"
#include "toolkit/text_out.h"
#include "toolkit/theme_colors.h"
#include "viewer/value_scale.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <vector>

using velomark::ui::themeColor;
using velomark::ui::toQColor;

namespace {

// Width in pixels of the band that stands for one time gap.
constexpr int kGapWidth = 25;
constexpr int kCurveGapJump = 26; // curves walking left jump one pixel further than the axis

} // namespace

TChartPanel::TChartPanel(QWidget* owner)
    : TArchView_Widget_panel(owner)
{
    set_gColor(themeColor(0));
    FTLAttr.set_gFontSize(8);
    FTLAttr.set_gAutoSizeOn(false);
    FTLAttr.set_gFontColor(toQColor(kChartGridColor));
    FTLAttr.set_gFontBrush(themeColor(0));
    FTLAttr.set_gLabelHeight(30);
    FTLAttr.set_gLabelWidth(10);
    updateGeometryFields();
}

void TChartPanel::SetCashPtr(
    Tarch_union_cash* cache, const TRevision_data* revisions, TLineMap* pens, const Texec_task* task)
{
    // None of the pointers are owned; the cache and revisions must outlive their use here.
    // paintPass checks the cache and revisions for null, and drawCurves checks the pen map.
    FData_ptr = cache;
    FRevision_ptr = revisions;
    FColorMap_ptr = pens;
    FExecTask_ptr = task;
}

void TChartPanel::set_gCursorPos(int percent)
{
    // Curves and time axes are only drawn once a cursor position has been set.
    FCursorPercentPos = percent;
    FTrendDrawOn = true;
    update();
}

void TChartPanel::set_gStep_x(int step)
{
    // Step is pixels per record, 1 to 5. It also picks the grid spacing: for example, step 3 gives
    // 140 px.
    FStep_x = std::clamp(step, 1, 5);
    static constexpr int kIntervals[] = { 95, 100, 140, 180, 220 };
    FTLInterval = kIntervals[FStep_x - 1];
    update();
}

void TChartPanel::set_scale(double minimum, double maximum)
{
    FminOfScale = minimum;
    FmaxOfScale = maximum;
    // updateGeometryFields recalculates only when the frame rectangle changed, so the scale is
    // recalculated again here for the new limits.
    updateGeometryFields();
    RecalcScale();
    update();
}

void TChartPanel::updateGeometryFields() const
{
    // (5, 5, width - 5, height - 30) as left, top, right, bottom.
    const QRect r(5, 5, width() - 10, height() - 35);
    // The const method writes mutable fields; an unchanged size skips the scale recalculation.
    if (r == FChartRect)
        return;
    FChartRect = r;
    FScaleH = height() - 35;
    RecalcScale();
}

void TChartPanel::resizeEvent(QResizeEvent* event)
{
    TArchView_Widget_panel::resizeEvent(event);
    updateGeometryFields();
}

void TChartPanel::RecalcScale() const
{
    // The current scale fields are passed in as the starting state, and the results are copied
    // back into the mutable fields.
    TValueScale s { FInverseTF, FNewMin, FNewMax, FRange, FkRound, FCountOfL };
    RecalcValueScale(s, FminOfScale, FmaxOfScale, FScaleH, FminLHeight);
    FInverseTF = s.inverse;
    FNewMin = s.newMin;
    FNewMax = s.newMax;
    FRange = s.range;
    FkRound = s.kRound;
    FCountOfL = s.countOfL;
}

int TChartPanel::cursorX() const
{
    // For example, a plot width of 800 with the cursor at 50% gives x = 400.
    return roundEven(double(plotWidth()) * FCursorPercentPos / 100.0);
}

bool TChartPanel::isGap(int earlier, int later) const
{
    // A pair is a gap when msBetween of their times exceeds the main channel's period.
    return msBetween(FData_ptr->ch_time[earlier], FData_ptr->ch_time[later]) > FData_ptr->main_chan_inf.period;
}

int TChartPanel::lineY(int position, double value) const
{
    const Trev_ch_sett& s = FRevision_ptr->rev_ch_sett[position];
    const int h = FChartRect.height();
    double f = 1.0;
    if (s.scale_max != s.scale_min) {
        // The value is placed inside that position's revision scale and clamped. With scale
        // 0..100, value 25 and h = 400, f = 0.25 and y = 300. A flat scale (min equal to max) puts
        // the line at y = 0.
        f = (value - s.scale_min) / (s.scale_max - s.scale_min);
        f = std::clamp(f, 0.0, 1.0);
    }
    return h - roundEven(h * f);
}

void TChartPanel::PaintContent(QPainter& p)
{
    paintChart(p);
}

void TChartPanel::paintChart(QPainter& p)
{
    // A rebuild asked for during a pass replaces the cache: the picture starts again.
    for (int pass = 0; pass < 3; ++pass) {
        if (paintPass(p))
            return;
    }
}

bool TChartPanel::paintPass(QPainter& p)
{
    updateGeometryFields();
    p.fillRect(rect(), gColor());
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(FChartRect.adjusted(0, 0, -1, -1));
    const int axisX = FChartRect.right() + 1 - FScaleWidth;
    p.setPen(QPen(toQColor(kChartScaleColor), 1));
    p.drawLine(axisX, FChartRect.bottom(), axisX, FChartRect.top());

    FCountTimeL = plotWidth() / FTLInterval;
    p.setPen(QPen(toQColor(kChartGridColor), 1));
    for (int i = 1; i <= FCountTimeL; ++i) {
        const int x = FChartRect.left() + i * FTLInterval;
        p.drawLine(x, FChartRect.top(), x, FChartRect.bottom());
    }
    drawScale(p);

    const bool haveData
        = FTrendDrawOn && FData_ptr && FData_ptr->rec_count > 0 && FData_ptr->data.channels_count > 0 && FRevision_ptr;
    if (haveData) {
        drawTimeAxisLeft(p);
        drawTimeAxisRight(p);
        // Both axes have run and recorded their request before the owner is called, with the
        // cursor record's whole seconds. Returning false makes paintChart repeat the pass on
        // whatever cache the owner left.
        if (FNeedRequest) {
            FNeedRequest = false;
            const Tarch_time at { FData_ptr->ch_time[FData_ptr->cursor_id].sec_t, 0 };
            onAskNewTime(this, at);
            return false;
        }
        drawCurves(p);
    }
    drawCursor(p);
    return true;
}

void TChartPanel::drawScale(QPainter& p)
{
    const int right = FChartRect.right() + 1;
    const int top = FChartRect.top();
    const int bottom = FChartRect.bottom() + 1;
    const int axisX = right - FScaleWidth;
    QFont f = velomark::ui::programFont(QString::fromLatin1(velomark::ui::LetteringFace), 10);
    p.setFont(f);
    p.setPen(Qt::white);
    const int textLeft = right + FScaleMainPointLength - FScaleWidth + 1;
    p.drawText(
        QRect(QPoint(textLeft, top - 2), QPoint(right, top + FScaleWidth / 3)), Qt::AlignCenter, scaleText(FNewMax));
    p.drawText(QRect(QPoint(textLeft, bottom - FScaleWidth / 3), QPoint(right, bottom + 2)), Qt::AlignCenter,
        scaleText(FNewMin));
    // Only the min and max labels are drawn when the scale has no divisions or no range.
    if (FCountOfL <= 0 || FRange == 0.0)
        return;
    TFunctionClass fc;
    int prevY = bottom;
    for (int i = 1; i <= FCountOfL; ++i) {
        const double value = FInverseTF ? FNewMin - i * FkRound : FNewMin + i * FkRound;
        const double percent = i * FkRound * 100.0 / FRange;
        // For example, FkRound 10, FRange 50 and FScaleH 400 put division 1 at 20%, which is 80 px
        // above the bottom.
        const int y = bottom - roundEven(FScaleH * percent / 100.0);
        const TEqualArr parts = fc.GetEqualSteps(static_cast<std::int16_t>(prevY - y));
        p.setPen(QPen(toQColor(kChartScaleColor), 1));
        int ty = prevY;
        // Nine minor ticks split each division into the equal parts from GetEqualSteps; the fifth
        // one, in the middle, is longer.
        for (int k = 0; k < 9; ++k) {
            ty -= parts.EqualArr[k];
            const int len = k == 4 ? FScalePointLength : FScaleShortPointLength;
            p.drawLine(axisX, ty, axisX + len, ty);
        }
        // The top division's line is not drawn, because the max label already stands there.
        if (i < FCountOfL) {
            p.drawLine(axisX, y, axisX + FScaleMainPointLength, y);
            p.setPen(QPen(toQColor(kChartGridColor), 1));
            p.drawLine(FChartRect.left(), y, axisX, y);
            p.setPen(Qt::white);
            p.drawText(QRect(textLeft, y - FLabelHeight / 2, right - textLeft, FLabelHeight), Qt::AlignCenter,
                scaleText(value));
        }
        prevY = y;
    }
}

bool TChartPanel::drawTimeAxisLeft(QPainter& p)
{
    const Tarch_union_cash& d = *FData_ptr;
    const int s = FStep_x;
    const int c = d.cursor_id;
    const int P = d.main_chan_inf.period;
    // Starts one step left of the cursor at record c-1. The walk stops at record 1, so record 0 is
    // never placed on this side.
    int x = cursorX() - s;
    int i = c - 1;
    int leftmostX = cursorX();
    int leftmostLine = c;
    bool ranOut = false;
    while (x > 5) {
        if (i < 1) {
            ranOut = true;
            break;
        }
        if (isGap(i, i + 1)) {
            drawGapBand(p, x - 1, true, d.ch_time[i], d.ch_time[i + 1]);
            x -= kGapWidth;
        } else {
            if (s == 1) {
                if (x % FTLInterval == 0)
                    drawTimeLabel(p, x, d.ch_time[i]);
            } else {
                const int nx = x - s;
                // With a step above 1, a label is drawn when the step crosses a grid line. For
                // example, interval 140, x = 282 and s = 3 give nx = 279, and 279/140 = 1 <
                // 282/140 = 2, so the label goes at 280 with record i-1's time.
                if (nx > 0 && nx / FTLInterval < x / FTLInterval) {
                    Tarch_time t = d.ch_time[i - 1];
                    // For long periods with wide steps, that time is shifted by arch_time_shift by
                    // the fraction of a period between nx and the grid line, (140 − 139)/3 periods
                    // in the example.
                    if (P > 2000 && s > 2)
                        arch_time_shift(false, roundEven(double(FTLInterval - nx % FTLInterval) / s * P), t);
                    drawTimeLabel(p, (x / FTLInterval) * FTLInterval, t);
                }
            }
            x -= s;
        }
        leftmostX = x;
        leftmostLine = i;
        --i;
    }
    // For example, cursor 10 with records 9..5 walked leaves i = 4 and a count of 6. RunShiftData
    // uses this count.
    FLeftRecCount = c - i;
    if (sideRanOut(p, ranOut, FLeftRequest, 5, x))
        return false;
    drawDateLabel(p, std::max(leftmostX, 5), true, d.ch_time[leftmostLine]);
    return true;
}

bool TChartPanel::drawTimeAxisRight(QPainter& p)
{
    const Tarch_union_cash& d = *FData_ptr;
    const int s = FStep_x;
    const int c = d.cursor_id;
    const int P = d.main_chan_inf.period;
    const int limit = plotWidth() + 5;
    // The right walk stops before it passes rec_count - 1.
    int x = cursorX() + s;
    int i = c + 1;
    int rightmostX = cursorX();
    int rightmostLine = c;
    bool ranOut = false;
    while (x < limit) {
        if (i > d.rec_count - 1) {
            ranOut = true;
            break;
        }
        if (isGap(i - 1, i)) {
            drawGapBand(p, x, false, d.ch_time[i - 1], d.ch_time[i]);
            x += kGapWidth;
        } else {
            if (s == 1) {
                if (x % FTLInterval == 0)
                    drawTimeLabel(p, x, d.ch_time[i]);
            } else {
                const int nx = x + s;
                // The label goes on the next grid line m past x, with record i's time shifted by
                // (m − x)/s periods. No label is drawn for the last record.
                if (nx / FTLInterval > x / FTLInterval && i + 1 < d.rec_count) {
                    Tarch_time t = d.ch_time[i];
                    const int m = (nx / FTLInterval) * FTLInterval;
                    if (P > 2000 && s > 2)
                        arch_time_shift(false, roundEven(double(m - x) / s * P), t);
                    drawTimeLabel(p, m, t);
                }
            }
            x += s;
        }
        rightmostX = x;
        rightmostLine = i;
        ++i;
    }
    FRightRecCount = i - c;
    // The hatch covers the part from where the records ended up to the value axis.
    if (sideRanOut(p, ranOut, FRightRequest, x, FChartRect.right() + 1 - FScaleWidth))
        return false;
    drawDateLabel(p, std::min(rightmostX, plotWidth() + 5), false, d.ch_time[rightmostLine]);
    return true;
}

// The end of one side's walk. A side that ran out of lines asks for a rebuild the
// first time (true: the painting stops and starts again on the new cache) and is
// hatched from then on; a side that still had lines may ask again.
bool TChartPanel::sideRanOut(QPainter& p, bool ranOut, bool& request, int hatchFrom, int hatchTo)
{
    if (!ranOut) {
        request = true;
        return false;
    }
    // Without an onAskNewTime handler, a side that ran out is only ever hatched.
    if (request && onAskNewTime) {
        request = false;
        FNeedRequest = true;
        return true;
    }
    drawHatch(p, hatchFrom, hatchTo);
    return false;
}

void TChartPanel::drawCurves(QPainter& p)
{
    const Tarch_union_cash& d = *FData_ptr;
    const int s = FStep_x;
    const int c = d.cursor_id;
    const int x0 = cursorX();
    const int limit = plotWidth() + 5;
    // At most kViewMaxChannels positions are drawn, and positions index the pen map and the
    // revision settings alike.
    const int positions = std::min(d.data.channels_count, kViewMaxChannels);
    std::vector<QPoint> run;
    run.reserve(4096);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Each run of connected points is one polyline; a gap or a failed measurement starts a new one.
    const auto flush = [&] {
        if (run.size() > 1)
            p.drawPolyline(run.data(), static_cast<int>(run.size()));
        run.clear();
    };
    for (int k = 0; k < positions; ++k) {
        const TColorLineSett pen = FColorMap_ptr ? FColorMap_ptr->map[k] : TColorLineSett {};
        if (!pen.visible)
            continue;
        QPen qp(toQColor(pen.color), pen.width);
        qp.setCapStyle(Qt::FlatCap);
        qp.setJoinStyle(Qt::MiterJoin);
        p.setPen(qp);
        const auto& values = d.data.chan[k];
        // From the cursor outwards, one side at a time (dir -1: left, +1: right); a gap
        // between a line and its neighbour towards the cursor widens the step.
        const auto side = [&](int dir, int gapJump, auto more) {
            // Each side's polyline starts at the cursor point, so the two halves meet there. A
            // failed value at the cursor leaves that joint out.
            if (values[c] != velomark::kFailedMeasurement)
                run.emplace_back(x0, lineY(k, values[c]));
            int x = x0 + dir * s;
            for (int i = c + dir; more(i, x); i += dir) {
                // The pair tested is the current line and its neighbour towards the cursor. The
                // polyline is broken there so that no segment crosses the gap band.
                if (isGap(std::min(i, i - dir), std::max(i, i - dir))) {
                    flush();
                    x += dir * gapJump;
                }
                if (values[i] == velomark::kFailedMeasurement) {
                    // The pen lifts over a failed measurement and sets down at the next value.
                    flush();
                } else {
                    run.emplace_back(x, lineY(k, values[i]));
                }
                x += dir * s;
            }
            flush();
        };
        side(-1, kCurveGapJump, [](int i, int x) { return i >= 1 && x > 5; });
        // The right side stops at the last record or at the axis limit, plotWidth() + 5.
        side(+1, kGapWidth, [&](int i, int x) { return i <= d.rec_count - 1 && x < limit; });
    }
    p.restore();
}

void TChartPanel::drawCursor(QPainter& p)
{
    const int x = cursorX();
    p.setPen(QPen(toQColor(kChartCursorColor), 2));
    p.drawLine(x - 2, FChartRect.top(), x - 2, FChartRect.bottom());
    p.drawLine(x + 2, FChartRect.top(), x + 2, FChartRect.bottom());
}

void TChartPanel::drawGapBand(QPainter& p, int x, bool leftSide, const Tarch_time& earlier, const Tarch_time& later)
{
    const int top = FChartRect.top();
    const int h = FChartRect.height();
    // A left band ends at x and reaches 25 px left (not past 0); a right band starts at x and is
    // clipped to the frame's right edge.
    int l = leftSide ? std::max(x - kGapWidth, 0) : x;
    int r = leftSide ? x : std::min(x + kGapWidth, FChartRect.right() + 1);
    const QRect band(l, top, r - l, h);
    p.fillRect(band, toQColor(kGapBandColor));
    p.save();
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(10);
    p.setFont(f);
    p.setPen(QColor(0, 0, 255));
    // The third argument asks for the shorter text form when the chart is under 300 px high.
    const QString text = arch_range_text(earlier.sec_t, later.sec_t, h < 300);
    // Written upwards, centred in the band.
    p.translate(band.center().x() + 1, band.center().y() + 1);
    p.rotate(-90);
    p.drawText(QRect(-h / 2, -band.width() / 2, h, band.width()), Qt::AlignCenter, text);
    p.restore();
}

void TChartPanel::drawHatch(QPainter& p, int from, int to)
{
    if (to <= from)
        return;
    p.fillRect(
        QRect(from, FChartRect.top(), to - from, FChartRect.height()), QBrush(themeColor(7), Qt::DiagCrossPattern));
}

void TChartPanel::drawTimeLabel(QPainter& p, int x, const Tarch_time& t)
{
    // The label's box stands left of its grid line at the foot of the curves; the text
    // starts at the box's left edge, centred on its height, and runs down to the right
    // at 45 degrees, ending inside the frame, above the date boxes under it.
    FTLAttr.set_gLabelLeft(x - FTLAttr.gLabelWidth() - 5);
    // The label's bottom edge is placed on the frame-height line.
    FTLAttr.set_gLabelTop(FChartRect.height() - FTLAttr.gLabelHeight());
    const QRect box = FTLAttr.GetLabelRect();
    const QString text = arch_time_text(t, false);
    // A label whose text would run into the value scale is left out. The rotated text
    // is set in the default face; its top corner stands one line height right of the
    // box's left margin.
    QFont face(QApplication::font().family());
    face.setPointSize(FTLAttr.gFontSize());
    const QFontMetrics fm(face);
    const int reach = box.left() + TCanvasMargins::DefaultMargin + fm.height()
        + static_cast<int>(std::ceil(fm.horizontalAdvance(text) * M_SQRT1_2));
    if (reach >= FChartRect.right() + 1 - FScaleWidth)
        return;
    p.save();
    QFont f = p.font();
    f.setPointSize(FTLAttr.gFontSize());
    p.setFont(f);
    p.setPen(FTLAttr.gFontColor());
    TTextOut out(&p);
    out.setAutoFontSizeOn(FTLAttr.gAutoSizeOn());
    out.VerticalTextToCanvas(text, box, tr45ClockWise, haLeft, vaCenter);
    p.restore();
}

void TChartPanel::drawDateLabel(QPainter& p, int x, bool leftSide, const Tarch_time& t)
{
    // A 100×25 box in the strip under the chart: a left-side box starts at x, a right-side box
    // ends at x.
    const QRect r(leftSide ? x : x - 100, height() - 30, 100, 25);
    p.fillRect(r, themeColor(11));
    p.save();
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(10);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter, arch_date_text(t));
    p.restore();
}

void TChartPanel::RunShiftData(TData_direction direction, TShiftType shift)
{
    if (!FData_ptr || !FTrendDrawOn)
        return;
    // Moves by a share of the records the last paint showed on that side: 50% for SHIFT_MAIN,
    // otherwise 25%. For example, 120 records give a step of 60. The cursor keeps its screen
    // place, so the data scrolls under it. Nothing moves before the first paint has counted
    // records.
    const int n = direction == BACKWARD ? FLeftRecCount : FRightRecCount;
    if (n == 0)
        return;
    const int step = roundEven(n * (shift == SHIFT_MAIN ? 50 : 25) / 100.0);
    Tarch_union_cash& d = *FData_ptr;
    if (direction == BACKWARD)
        d.cursor_id = std::max(0, d.cursor_id - std::min(d.cursor_id, step));
    else
        d.cursor_id = std::min(d.cursor_id + step, d.rec_count - 1);
    update();
}

void TChartPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int x = event->position().toPoint().x();
    // Clicks left of the frame or on the value scale are ignored.
    if (x < 5 || x > width() - FScaleWidth)
        return;
    if (!FData_ptr || FData_ptr->rec_count <= 0)
        return;
    Tarch_union_cash& d = *FData_ptr;
    const int s = FStep_x;
    int pos = cursorX();
    int i = d.cursor_id;
    // The walk goes from the cursor record towards the click, using gap-band widths where gaps
    // are, and stops before it would pass the click. For example, cursor x 400, s 2 and a click at
    // 405 step to 402 and 404 and then stop, giving cursor_id + 2.
    if (x < pos) {
        while (i - 1 >= 1) {
            const int step = isGap(i - 1, i) ? kGapWidth : s;
            if (pos - step < x)
                break;
            pos -= step;
            --i;
        }
    } else {
        // The click-chosen record stays within 1..rec_count-2.
        while (i + 1 <= d.rec_count - 2) {
            const int step = isGap(i, i + 1) ? kGapWidth : s;
            if (pos + step > x)
                break;
            pos += step;
            ++i;
        }
    }
    d.cursor_id = i;
    // The cursor moves to the click's own x, so the chosen record is redrawn under the pointer.
    FCursorPercentPos = roundEven(double(x) / plotWidth() * 100.0);
    update();
    if (onNewPos)
        onNewPos(this);
}
