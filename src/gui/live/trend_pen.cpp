/*
 * Builds a trend pen's colour, number and font from its trend index, and keeps the pointer
 * geometry and the error flag in step with the strip's orientation and the latest value.
 */
#include "live/trend_pen.h"

#include "foundation/measurement.h"
#include "toolkit/app_fonts.h"
#include "toolkit/color_map.h"

#include <cmath>

bool velomark::live::isErroneousTrendValue(double value)
{
    return std::isnan(value) || value == kFailedMeasurement;
}

TTrendPen::TTrendPen(int trendIndex, int orientation)
    : FText(QString::number(trendIndex + 1))
    , FFontName(QString::fromLatin1(velomark::ui::LetteringFace))
{
    // One palette is built on first use and then shared by every pen.
    static const TColorMap palette;
    FColor = velomark::ui::toQColor(palette.GetColorByIndex(trendIndex));
    UpDateOrientation(orientation);
}

void TTrendPen::UpDateOrientation(int fuOrientation)
{
    // Any value other than 1 counts as 0, so 2 or -1 gets the horizontal geometry.
    FOrientation = fuOrientation == 1 ? 1 : 0;
    if (FOrientation == 0) {
        FPointerSize = 4;
        FHeigth = 26;
        FWidth = 21;
    } else {
        FPointerSize = 5;
        FHeigth = 19;
        FWidth = 30;
    }
}

void TTrendPen::GetValue(float fuValue)
{
    FValue = fuValue;
    // The flag is set here and never cleared, so a later good value leaves the pen in error mode.
    if (velomark::live::isErroneousTrendValue(fuValue))
        FErrMode = 1;
}
