#include "viewer/viewer_types.h"

#include <cmath>

int roundEven(double x)
{
    return static_cast<int>(std::nearbyint(x)); // the default rounding mode: ties to even
}
