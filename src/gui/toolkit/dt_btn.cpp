/*
 * Keeps and draws an owner-drawn button. It holds six theme colours, the common and active sets.
 * It also holds the three colours currently in use, which SetgActive copies from whichever set
 * matches the state. CatchCursor turns the active state on and off from the pointer position, and
 * Paint draws with the current colours. SetgColorStyle only rewrites the stored sets, so it must
 * be called before SetgActive for the new style to show.
 */
#include "toolkit/dt_btn.h"

#include <QPainter>

namespace {
// Reads ThemeColors with no range check; callers pass fixed indices only.
TColor theme(int i)
{
    return ThemeColors[std::size_t(i)];
}
} // namespace

TDT_btn::TDT_btn(const QRect& rect)
    : Frect(rect)
{
    // These are the same colours SetgColorStyle(cmRed) stores, because red keeps the default
    // accent theme(6).
    FColorMap.common_color = theme(5);
    FColorMap.active_color = theme(7);
    FColorMap.common_lines = theme(9);
    FColorMap.active_lines = theme(6);
    FColorMap.font_color = theme(3);
    FColorMap.active_font = theme(6);
    // The button starts inactive, so the current colours start as the common set.
    FBrush_color = FColorMap.common_color;
    FPen_color = FColorMap.common_lines;
    FFont_color = FColorMap.font_color;
}

void TDT_btn::SetgActive(bool value)
{
    // An unchanged state returns at once. A style set after the last state change therefore does
    // not reach the current colours until the state flips.
    if (value == FActive)
        return;
    FActive = value;
    FBrush_color = value ? FColorMap.active_color : FColorMap.common_color;
    FPen_color = value ? FColorMap.active_lines : FColorMap.common_lines;
    FFont_color = value ? FColorMap.active_font : FColorMap.font_color;
}

void TDT_btn::SetgColorStyle(TBtnColorStyle style)
{
    FColorMap.common_color = theme(5);
    FColorMap.active_color = theme(7);
    FColorMap.common_lines = theme(9);
    FColorMap.font_color = theme(3);
    // Only the active frame and font colours depend on the style. Red keeps theme(6), blue takes
    // theme(10), and green takes PureGreen.
    TColor accent = theme(6);
    if (style == cmBlue)
        accent = theme(10);
    else if (style == cmGreen)
        accent = PureGreen;
    FColorMap.active_lines = accent;
    FColorMap.active_font = accent;
}

void TDT_btn::CatchCursor(int x, int y, bool& need_repaint)
{
    if (!FEnabled)
        return;
    // The comparisons are strict, so a point on the border counts as outside. Frect.x() + width()
    // is one past right().
    const bool inside
        = Frect.x() < x && x < Frect.x() + Frect.width() && Frect.y() < y && y < Frect.y() + Frect.height();
    if (inside != FActive) {
        SetgActive(inside);
        need_repaint = true;
    }
}

void TDT_btn::Paint(QPainter& canvas, TTextOut& text) const
{
    if (!FVisible)
        return;
    // save/restore keeps the pen and fill changes from reaching the owner's later drawing.
    canvas.save();
    canvas.fillRect(Frect, velomark::ui::toQColor(FBrush_color));
    canvas.setPen(QPen(velomark::ui::toQColor(FPen_color), 0));
    // The frame is shrunk by one pixel because QRect's right() and bottom() are inclusive. This
    // keeps the frame inside the filled area.
    canvas.drawRect(Frect.adjusted(0, 0, -1, -1));
    canvas.setPen(velomark::ui::toQColor(FFont_color));
    // The text drawer is pointed at this painter only for the caption. Its previous canvas is put
    // back afterwards so its owner keeps drawing where it did.
    QPainter* previous = text.Canvas();
    text.setCanvas(&canvas);
    text.TextToCanvas(FCaption, Frect, haCenter, vaCenter);
    text.setCanvas(previous);
    canvas.restore();
}
