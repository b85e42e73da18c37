/*
 * Builds the fixed palette: a 24-colour base table is repeated to fill the 48 channel colours, and
 * eight greys are computed from their index. Both lookups check the index. An index outside 0..47
 * gives black. A grey index wraps modulo 7.
 */
#include "toolkit/color_map.h"

using velomark::ui::rgbToColor;

namespace {

// Base colours in palette order. The constructor uses entry i % 24, so palette index 24 gets the
// same colour as index 0, 25 the same as 1, and so on.
constexpr std::array<TColor, 24> kBaseColors = {
    rgbToColor(231, 76, 60),
    rgbToColor(153, 255, 119),
    rgbToColor(41, 128, 185),
    rgbToColor(210, 0, 255),
    rgbToColor(255, 153, 0),
    rgbToColor(0, 191, 255),
    rgbToColor(147, 112, 219),
    rgbToColor(204, 255, 51),
    rgbToColor(144, 238, 144),
    rgbToColor(0, 240, 240),
    rgbToColor(238, 122, 233),
    rgbToColor(238, 201, 0),
    rgbToColor(69, 139, 0),
    rgbToColor(188, 210, 238),
    rgbToColor(244, 164, 96),
    rgbToColor(230, 230, 250),
    rgbToColor(107, 142, 35),
    rgbToColor(100, 149, 237),
    rgbToColor(205, 92, 92),
    rgbToColor(181, 181, 181),
    rgbToColor(204, 51, 51),
    rgbToColor(102, 204, 0),
    rgbToColor(255, 102, 0),
    rgbToColor(255, 255, 255),
};

} // namespace

TColorMap::TColorMap()
{
    for (int i = 0; i < ColorCount; ++i)
        FColorMapArr[std::size_t(i)] = kBaseColors[std::size_t(i % 24)];
    for (int i = 0; i < GreyCount; ++i)
        FBlackWhiteMapArr[std::size_t(i)] = TColor(i) * 1973790u; // grey level 30 * i
}

TColor TColorMap::GetColorByIndex(int Index) const
{
    // Any index outside 0..ColorCount-1 gives 0 (black) instead of reading past the array.
    if (Index < 0 || Index >= ColorCount)
        return 0;
    return FColorMapArr[std::size_t(Index)];
}

TColor TColorMap::GetBWbyIndex(int Index) const
{
    if (Index < 0)
        return 0;
    // The index wraps modulo 7, so 7 gives entry 0 and 9 gives entry 2. Entry 7 is reached only by
    // reading FBlackWhiteMapArr directly.
    return FBlackWhiteMapArr[std::size_t(Index % 7)];
}
