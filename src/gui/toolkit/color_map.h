#pragma once
// The palette of channel, trend and pen colours shared by the live widgets and the
// archive viewer: 48 colours (the second 24 repeat the first) and 8 greys.

#include "toolkit/theme_colors.h"

#include <array>

class TColorMap {
public:
    static constexpr int ColorCount = 48;
    static constexpr int GreyCount = 8;

    TColorMap();

    // Colour of channel/pen `Index` (0..47); black for an index outside the palette.
    TColor GetColorByIndex(int Index) const;
    // Grey FBlackWhiteMapArr[Index mod 7]; 0 (black) for a negative index.
    TColor GetBWbyIndex(int Index) const;

    std::array<TColor, ColorCount> FColorMapArr {};
    std::array<TColor, GreyCount> FBlackWhiteMapArr {};
};
