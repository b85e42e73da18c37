/*
 * Small helpers shared by the viewer's panels.
 */
#include "viewer/viewer_types.h"

#include <cmath>

int roundEven(double x)
{
    return static_cast<int>(std::nearbyint(x)); // the default rounding mode: ties to even
}

std::int64_t msBetween(const Tarch_time& earlier, const Tarch_time& later)
{
    // Seconds are widened to 64 bits before multiplying. From 10 s 900 ms to 12 s 100 ms gives
    // 2000 - 800 = 1200.
    return (static_cast<std::int64_t>(later.sec_t) - earlier.sec_t) * 1000 + (later.msec_t - earlier.msec_t);
}

QString scaleText(double v)
{
    if (v == 0.0)
        v = 0.0; // no "-0"
    return QString::number(v, 'g', 15);
}
