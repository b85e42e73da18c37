/*
 * Fits a TValueScale to a channel's range, using TFunctionClass for snapping the ends and for step
 * division.
 */
#include "viewer/value_scale.h"

#include "foundation/helpers.h"
#include "viewer/viewer_types.h"

#include <cmath>

void RecalcValueScale(TValueScale& s, double minOfScale, double maxOfScale, int height, int minLineHeight)
{
    s.inverse = minOfScale >= maxOfScale;
    const double a = std::fabs(maxOfScale - minOfScale);
    if (a == 0.0)
        return;
    // The step is chosen by band of the rounded span: 0..37 gives b 37 and step 5; 0..150 gives
    // step 10. A span above 10000 leaves kRound as it was.
    const int b = roundEven(a);
    if (b <= 10)
        s.kRound = 0.5;
    else if (b <= 100)
        s.kRound = 5;
    else if (b <= 200)
        s.kRound = 10;
    else if (b <= 1000)
        s.kRound = 50;
    else if (b <= 10000)
        s.kRound = 500;
    TFunctionClass fc;
    float kMin = static_cast<float>(s.kRound);
    s.newMin = fc.GetMinPoint(static_cast<float>(minOfScale), kMin, s.inverse);
    // While the snapped end is off by more than 10 whole percent of the span, the snap is retried
    // with a step ten times finer, at most 12 times. s.kRound itself is not changed.
    for (int guard = 0; guard < 12 && static_cast<int>(std::fabs(s.newMin - minOfScale) * 100 / a) > 10; ++guard) {
        kMin /= 10;
        s.newMin = fc.GetMinPoint(static_cast<float>(minOfScale), kMin, s.inverse);
    }
    float kMax = static_cast<float>(s.kRound);
    s.newMax = fc.GetMaxPoint(static_cast<float>(maxOfScale), kMax, s.inverse);
    for (int guard = 0; guard < 12 && static_cast<int>(std::fabs(s.newMax - maxOfScale) * 100 / a) > 10; ++guard) {
        kMax /= 10;
        s.newMax = fc.GetMaxPoint(static_cast<float>(maxOfScale), kMax, s.inverse);
    }
    s.range = std::fabs(s.newMax - s.newMin);
    s.countOfL = fc.RealDiv(static_cast<float>(s.range), static_cast<float>(s.kRound));
    // Doubling ends: once the step passes the range there are no steps left.
    for (int guard = 0; guard < 32 && s.countOfL != 0 && roundEven(double(height) / s.countOfL) < minLineHeight;
         ++guard) {
        // Example: height 300 with 20 steps gives 15-pixel lines. With minLineHeight 20 the step
        // doubles and countOfL is recomputed, at most 32 times.
        s.kRound *= 2;
        s.countOfL = fc.RealDiv(static_cast<float>(s.range), static_cast<float>(s.kRound));
    }
}
