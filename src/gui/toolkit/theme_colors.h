#pragma once
// The theme: twelve colours every owner-drawn widget takes its background, text
// and accent colours from. Colours are kept as the program stores them, blue in
// the high byte and red in the low byte.

#include <QColor>

#include <array>
#include <cstdint>

using TColor = std::uint32_t;

inline constexpr int ThemeColorCount = 12;

// The current theme; holds the program's values from the start and is set to them
// again when the main window is first shown.
extern std::array<TColor, ThemeColorCount> ThemeColors;

namespace velomark::ui {

// The program's theme values (index 0 = dark dialog background, 6 = red accent, ...).
const std::array<TColor, ThemeColorCount>& defaultThemeColors();

// Sets every theme colour to the program's value.
void setThemeColors();

constexpr TColor rgbToColor(int red, int green, int blue)
{
    return static_cast<TColor>(blue) << 16 | static_cast<TColor>(green) << 8 | static_cast<TColor>(red);
}

inline QColor toQColor(TColor c)
{
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

// Theme colour `index` (0..11) as a QColor; black for an index outside the table.
QColor themeColor(int index);

} // namespace velomark::ui
