#pragma once
// The value scales of the live area: the bar widget's vertical scale and the trend
// chart's scale strip. Both round the channel's scale ends out onto a label step, then
// double the step until the labels stand far enough apart. They differ in where the
// step comes from (see the two base-step routines) and in the space a label needs.
//
// Everything here is arithmetic on numbers; the widgets keep the results in their
// fields and draw from them.

#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

namespace velomark::live {

// Result of a scale calculation.
struct LiveScale {
    bool inverse = false; // the scale's minimum is not below its maximum: drawn from the other end
    float kRound = 0.0f; // the label step
    float newMin = 0.0f; // the lower end moved out onto a step (by tenths of it while that moves
    float newMax = 0.0f; // the end by more than a tenth of the range), likewise the upper end
    float range = 0.0f; // |newMax - newMin|
    std::int16_t countOfLabel = 0; // label steps between the ends; at least 1 while there is a range
};

// The bar widget's base step, chosen from the larger absolute end value rounded to an
// integer: 0.5 up to 10, 5 up to 100, 50 up to 1000, 500 up to 10000, and on by tens
// (5000 up to 100000, 50000 up to 1000000, ...). There is no step 10.
float barBaseStep(double maxRoundBits);

// The scale strip's base step, chosen from the span (|max - min| rounded to an
// integer): 0.5 up to 10, 5 up to 100, 10 up to 200, 50 up to 1000, 500 up to 10000,
// and on by tens (5000 up to 100000, ...).
float stripBaseStep(double span);

// The bar widget's scale for `minOfScale` .. `maxOfScale` on a scale `scaleHeight`
// pixels high whose labels need `minLabelHeight` pixels each. Logs its steps as info
// (unit "VidgetDiagram", routine "ScaleFieldsCalc").
LiveScale barScaleFieldsCalc(float minOfScale, float maxOfScale, int scaleHeight, int minLabelHeight = 30);

// The scale strip's scale. Orientation 0 (values left to right) spaces its labels along
// `scaleWidth` by at least `minLabelWidth`; orientation 1 (values bottom to top) along
// `scaleHeight` by at least `minLabelHeight`.
LiveScale stripScaleCalc(double minOfScale, double maxOfScale, int orientation, int scaleWidth, int scaleHeight,
    int minLabelWidth = 50, int minLabelHeight = 25);

// One label of a scale: where it sits in percent of the range from the scale's start
// (the lower end, or for an inverted scale the larger value), and what it shows.
struct ScaleLabel {
    int index = 0; // 1 .. countOfLabel
    double percent = 0.0;
    float value = 0.0f;
    QString text; // the value in the general floating-point form of the locale
};

// The labels 1 .. countOfLabel of a scale whose channel minimum is `minOfScale`. The bar
// widget places them on whole percents (`wholePercent`), the strip exactly. A label
// that would stand beyond the scale's end (a range shorter than one step) is left out.
std::vector<ScaleLabel> scaleLabels(double minOfScale, const LiveScale& scale, bool wholePercent);

// Where a value stands on a scale, in percent of the range from its start, the value
// first limited to the scale's ends: rounded to a whole percent as the bar and the
// trend pointers use it. `limited` receives the limited value. NaN for a value that is
// not a number or a scale without range.
double valuePercent(float value, const LiveScale& scale, float* limited = nullptr);

// The value limited to the scale's ends (ends swapped for an inverted scale); NaN stays NaN.
float limitToScale(float value, const LiveScale& scale);

// A float in the general floating-point form of the locale, from its own shortest digits
// ("0.5", "-100", "12.3"), for labels and log lines.
QString floatText(float v);

// ---- bar widget layout ----

// The pieces of a bar widget of `width` x `height` pixels.
struct BarLayout {
    QRect indicator; // the digital indicator on top
    int scaleLeft = 0, scaleTop = 0, scaleWidth = 0, scaleHeight = 0; // scale and bar area
    QRect diagramRect; // the area below the indicator
};

// Lays a bar widget out: the indicator `dcPart` percent of the height (plus one pixel),
// the scale `marginTop` below it and `marginBottom` above the widget's bottom, its left
// edge at 35 % of the width and the bar 30 % of the width wide. A scale height that
// would be negative is 0. Logs its results as info (unit "VidgetsDiagram", routine
// "ScaleCalc") for the channel `channelName`. An indicator that would be lower than
// `minIndicatorHeight` (the height its texts need) gets that height, as long as the
// widget has room for it above the two margins.
BarLayout barLayout(int width, int height, int dcPart, int marginTop, int marginBottom, const QString& channelName,
    int minIndicatorHeight = 0);

// The bar's rectangle for a value at `percent` of the scale (a whole percentage):
// from the scale's bottom up, inside the scale's two lines.
QRect barValueRect(const BarLayout& layout, double percent);

// ---- scale strip geometry ----

// The strip's scale area for a strip of `width` x `height` pixels: orientation 0
// (1, 1, width - 3, height - 2), orientation 1 (1, 1, width - 2, height - 3).
QRect stripScaleArea(int orientation, int width, int height);

} // namespace velomark::live
