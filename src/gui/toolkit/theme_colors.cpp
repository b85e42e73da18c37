#include "toolkit/theme_colors.h"

namespace velomark::ui {
namespace {

constexpr std::array<TColor, ThemeColorCount> kProgramTheme = {
    rgbToColor(44, 62, 80), // dark background of dialogs and viewer panels
    rgbToColor(255, 255, 255), // lines on the dark background
    rgbToColor(255, 255, 255), // text on the dark background
    rgbToColor(0, 0, 0), // text on light backgrounds
    rgbToColor(189, 195, 199), // light background of controls
    rgbToColor(149, 165, 166), // dark bevel edge, progress bar background
    rgbToColor(231, 76, 60), // active lines and text (red accent)
    rgbToColor(225, 225, 225), // light bevel edge
    rgbToColor(41, 128, 185), // markers and progress fill (blue accent)
    rgbToColor(255, 255, 255), // text of progress bars, light lines
    rgbToColor(41, 128, 185), // selected cell in selection grids
    rgbToColor(255, 255, 255), // frame lines of dialogs and charts
};

} // namespace

const std::array<TColor, ThemeColorCount>& defaultThemeColors()
{
    return kProgramTheme;
}

void setThemeColors()
{
    ThemeColors = defaultThemeColors();
}

QColor themeColor(int index)
{
    if (index < 0 || index >= ThemeColorCount)
        return QColor(Qt::black);
    return toQColor(ThemeColors[static_cast<std::size_t>(index)]);
}

} // namespace velomark::ui

// Constant-initialised, so widgets built before the main window already see the theme.
std::array<TColor, ThemeColorCount> ThemeColors = velomark::ui::kProgramTheme;
