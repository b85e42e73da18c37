#include "live/live_scales.h"

#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace velomark::live {

namespace {

const QString kDiagramUnit = QStringLiteral("VidgetDiagram");
const QString kScaleFieldsCalc = QStringLiteral("ScaleFieldsCalc");
const QString kLayoutUnit = QStringLiteral("VidgetsDiagram");
const QString kScaleCalc = QStringLiteral("ScaleCalc");

// Rounds to the nearest integer, halves to even. Scale arithmetic meets any float a
// recorder sends, so this one saturates far outside the int range and gives 0 for NaN.
int roundEven(double x)
{
    if (std::isnan(x))
        return 0;
    const double r = std::nearbyint(x); // the default rounding mode: to nearest, ties to even
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

// Steps shrink by tens while an end would move by more than a tenth of the range; a
// float step is gone long before this many tenths, and the end then stays where it is.
constexpr int kMaxRefinements = 20;

// The step series from 500 up to 10000 goes on by tens: 5000 up to 100000, and so on.
float stepAbove1000(double x)
{
    double limit = 10000.0;
    double step = 500.0;
    while (x > limit && std::isfinite(limit) && step < 1e37) {
        limit *= 10.0;
        step *= 10.0;
    }
    return static_cast<float>(step);
}

// An end moved onto the step k (by `move`), then onto tenths of k while it moves by
// more than a tenth of `range`. Without a usable range the end stays the value itself.
template <typename Move> float refinedEnd(double value, float k, double range, Move move)
{
    const float v = static_cast<float>(value);
    if (!(range > 0.0) || !std::isfinite(range))
        return v;
    float end = move(v, k);
    for (int i = 0; i < kMaxRefinements; ++i) {
        const double shift = std::trunc(std::fabs(double(end) - value) * 100.0 / range);
        if (!(shift > 10.0))
            return end;
        k /= 10.0f;
        end = move(v, k);
    }
    return v;
}

// The label count for `range` with the step `k`, doubling the step while a label would
// get less than `minSpace` of `length` pixels. The count never falls below 1: when a
// doubling would leave no whole step, the last step is kept even if its labels crowd.
void countLabels(LiveScale& s, int length, int minSpace)
{
    TFunctionClass fc;
    if (!(s.range > 0.0f)) {
        s.countOfLabel = 0; // no range, nothing to label
        return;
    }
    std::int32_t count = std::max<std::int32_t>(1, fc.RealDiv(s.range, s.kRound));
    while (count > 1 && roundEven(double(length) / count) < minSpace) {
        const float doubled = s.kRound * 2.0f;
        const std::int32_t next = fc.RealDiv(s.range, doubled);
        if (next < 1 || !std::isfinite(doubled))
            break;
        s.kRound = doubled;
        count = next;
    }
    s.countOfLabel = static_cast<std::int16_t>(std::min<std::int32_t>(count, std::numeric_limits<std::int16_t>::max()));
}

// Both ends, from the base step, for a range `refRange` used to judge how far an end moved.
void placeEnds(LiveScale& s, double minOfScale, double maxOfScale, double refRange)
{
    TFunctionClass fc;
    const bool inv = s.inverse;
    if (!std::isfinite(minOfScale) || !std::isfinite(maxOfScale)) {
        s.newMin = static_cast<float>(minOfScale);
        s.newMax = static_cast<float>(maxOfScale);
        s.range = 0.0f;
        return;
    }
    s.newMin = refinedEnd(minOfScale, s.kRound, refRange, [&](float v, float k) { return fc.GetMinPoint(v, k, inv); });
    s.newMax = refinedEnd(maxOfScale, s.kRound, refRange, [&](float v, float k) { return fc.GetMaxPoint(v, k, inv); });
    s.range = std::fabs(s.newMax - s.newMin);
    if (!std::isfinite(s.range))
        s.range = 0.0f;
}

} // namespace

QString floatText(float v)
{
    if (!std::isfinite(v))
        return general_value_text(double(v));
    // The float's own shortest digits, so 0.1f reads "0.1" and not its binary neighbour.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    const double d = std::strtod(std::string(buf, res.ptr).c_str(), nullptr);
    return general_value_text(d);
}

float barBaseStep(double maxRoundBits)
{
    if (maxRoundBits < 11)
        return 0.5f;
    if (maxRoundBits <= 100)
        return 5.0f;
    if (maxRoundBits <= 1000)
        return 50.0f;
    return stepAbove1000(maxRoundBits);
}

float stripBaseStep(double span)
{
    if (span < 11)
        return 0.5f;
    if (span <= 100)
        return 5.0f;
    if (span <= 200)
        return 10.0f;
    if (span <= 1000)
        return 50.0f;
    return stepAbove1000(span);
}

LiveScale barScaleFieldsCalc(float minOfScale, float maxOfScale, int scaleHeight, int minLabelHeight)
{
    LiveScale s;
    LogInfo(kDiagramUnit, kScaleFieldsCalc, QStringLiteral("ScaleFieldsCalc START"));
    s.inverse = minOfScale >= maxOfScale;
    LogInfo(kDiagramUnit, kScaleFieldsCalc,
        s.inverse ? QStringLiteral("FInverseTF := true") : QStringLiteral("FInverseTF := false"));
    // The larger absolute end, rounded; kept in a double so that no scale overflows it.
    const double maxAbs = std::max(std::fabs(double(minOfScale)), std::fabs(double(maxOfScale)));
    const double lMaxRoundBits = std::isfinite(maxAbs) ? std::nearbyint(maxAbs) : maxAbs;
    LogInfo(
        kDiagramUnit, kScaleFieldsCalc, QStringLiteral("lMaxRoundBits = ") + QString::number(lMaxRoundBits, 'f', 0));
    s.kRound = barBaseStep(lMaxRoundBits);
    const float lRange = std::fabs(maxOfScale - minOfScale);
    LogInfo(kDiagramUnit, kScaleFieldsCalc, QStringLiteral("lRange = ") + floatText(lRange));
    placeEnds(s, minOfScale, maxOfScale, lRange);
    countLabels(s, scaleHeight, minLabelHeight);
    return s;
}

LiveScale stripScaleCalc(double minOfScale, double maxOfScale, int orientation, int scaleWidth, int scaleHeight,
    int minLabelWidth, int minLabelHeight)
{
    LiveScale s;
    s.inverse = minOfScale >= maxOfScale;
    const double absRange = std::fabs(maxOfScale - minOfScale);
    const double span = std::isfinite(absRange) ? std::nearbyint(absRange) : absRange;
    s.kRound = stripBaseStep(span);
    // The ends are judged against the span; a range under half a unit has a span of 0,
    // and is judged against itself instead.
    placeEnds(s, minOfScale, maxOfScale, span > 0.0 ? span : absRange);
    if (orientation == 0)
        countLabels(s, scaleWidth, minLabelWidth);
    else
        countLabels(s, scaleHeight, minLabelHeight);
    return s;
}

std::vector<ScaleLabel> scaleLabels(double minOfScale, const LiveScale& scale, bool wholePercent)
{
    std::vector<ScaleLabel> out;
    if (!(scale.range > 0.0f) || scale.countOfLabel < 1)
        return out;
    TFunctionClass fc;
    const float k = scale.kRound;
    const float s = fc.GetMinPoint(static_cast<float>(minOfScale), k, scale.inverse);
    const float t = fc.GetMinPoint(scale.newMin, k, scale.inverse);
    const double range = scale.range;
    out.reserve(static_cast<std::size_t>(scale.countOfLabel));
    for (int j = 1; j <= scale.countOfLabel; ++j) {
        ScaleLabel l;
        l.index = j;
        const double jk = double(j) * double(k);
        double p = scale.inverse ? (double(scale.newMin) - (double(s) - jk)) / range * 100.0
                                 : (double(s) + jk - double(scale.newMin)) / range * 100.0;
        if (wholePercent)
            p = roundEven(p);
        // Past the far end (only when the range is shorter than one step): not on the scale.
        if (p > 100.0 + 1e-6 || p < -1e-6)
            continue;
        l.percent = p;
        l.value = scale.inverse ? t - static_cast<float>(j) * k : t + static_cast<float>(j) * k;
        l.text = floatText(l.value);
        out.push_back(std::move(l));
    }
    return out;
}

float limitToScale(float value, const LiveScale& scale)
{
    if (std::isnan(value))
        return value;
    const float lo = std::min(scale.newMin, scale.newMax);
    const float hi = std::max(scale.newMin, scale.newMax);
    return std::clamp(value, lo, hi);
}

double valuePercent(float value, const LiveScale& scale, float* limited)
{
    const float v = limitToScale(value, scale);
    if (limited)
        *limited = v;
    const double r = std::fabs(double(scale.newMax) - double(scale.newMin));
    if (std::isnan(v) || !(r > 0.0))
        return std::numeric_limits<double>::quiet_NaN();
    const double d = scale.inverse ? double(scale.newMin) - double(v) : double(v) - double(scale.newMin);
    return roundEven(d / r * 100.0);
}

BarLayout barLayout(int width, int height, int dcPart, int marginTop, int marginBottom, const QString& channelName,
    int minIndicatorHeight)
{
    BarLayout l;
    int dcHeight = roundEven(double(dcPart) * height / 100.0) + 1;
    if (dcHeight < minIndicatorHeight && minIndicatorHeight + marginTop + marginBottom + 1 <= height)
        dcHeight = minIndicatorHeight;
    l.indicator = QRect(1, 1, std::max(0, width - 2), dcHeight);
    LogInfo(kLayoutUnit, kScaleCalc, QStringLiteral("Start for ") + channelName);
    l.scaleLeft = roundEven(double(width) * 70.0 / 100.0 / 2.0);
    LogInfo(kLayoutUnit, kScaleCalc, QStringLiteral("FScaleLeft = ") + QString::number(l.scaleLeft));
    l.scaleTop = dcHeight + marginTop + 1;
    LogInfo(kLayoutUnit, kScaleCalc, QStringLiteral("FScaleTop = ") + QString::number(l.scaleTop));
    l.scaleWidth = roundEven(double(width) * 30.0 / 100.0);
    LogInfo(kLayoutUnit, kScaleCalc, QStringLiteral("FScaleWidth = ") + QString::number(l.scaleWidth));
    l.scaleHeight = std::max(0, height - dcHeight - marginTop - marginBottom - 1);
    LogInfo(kLayoutUnit, kScaleCalc, QStringLiteral("FScaleHeight = ") + QString::number(l.scaleHeight));
    l.diagramRect = QRect(1, dcHeight + 1, std::max(0, width - 2), std::max(0, height - dcHeight - 2));
    LogInfo(kLayoutUnit, kScaleCalc, QStringLiteral("FDiagramRect.Top = ") + QString::number(l.diagramRect.top()));
    LogInfo(
        kLayoutUnit, kScaleCalc, QStringLiteral("FDiagramRect.Height = ") + QString::number(l.diagramRect.height()));
    return l;
}

QRect barValueRect(const BarLayout& layout, double percent)
{
    if (std::isnan(percent))
        return QRect();
    const int b = roundEven(percent * layout.scaleHeight / 100.0);
    const int left = layout.scaleLeft + 3;
    const int right = layout.scaleLeft + layout.scaleWidth - 2; // exclusive, as the scale's right line
    const int bottom = layout.scaleTop + layout.scaleHeight; // exclusive
    const int top = bottom - b;
    if (right <= left || b <= 0)
        return QRect();
    return QRect(left, top, right - left, bottom - top);
}

QRect stripScaleArea(int orientation, int width, int height)
{
    if (orientation == 0)
        return QRect(1, 1, width - 3, height - 2);
    return QRect(1, 1, width - 2, height - 3);
}

} // namespace velomark::live
