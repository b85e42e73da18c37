#pragma once
// Types the archive viewer's panels share: the pens of the eight task positions,
// the viewer's modes and the kinds of shift the navigation bar asks for.

#include "foundation/arch_time.h"
#include "toolkit/theme_colors.h"

#include <QString>

#include <array>
#include <cstdint>

enum TArchViewRegim : std::uint8_t { F_FILE = 0, F_DATABASE = 1, F_DEVICE = 2 };
enum TShiftType : std::uint8_t { SHIFT_MAIN = 0, SHIFT_SUB = 1 };
enum TScaleFormat : std::uint8_t { sf_PERCENT = 0, sf_VALUE = 1 };
enum TGroupSelector : std::uint8_t { gsButtons = 0, gsOneButton = 1 };

// One pen: channel i of a task is drawn by the chart, the table and the printout with pen i.
struct TColorLineSett {
    TColor color = 0;
    std::int32_t width = 2;
    bool visible = true;
};

struct TLineMap {
    std::array<TColorLineSett, 9> map {};
};

// Rounds to the nearest integer, ties to even.
int roundEven(double x);

// Milliseconds from `earlier` to `later`, without wrapping.
std::int64_t msBetween(const Tarch_time& earlier, const Tarch_time& later);

// The shortest text of a scale value ("20", "2.5", "-110").
QString scaleText(double v);
