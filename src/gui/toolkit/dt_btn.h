#pragma once
// A button drawn by its owner (the archive viewer's side panel, the time and print
// dialogs): not a widget; the owner passes it the pointer and paints it.

#include "toolkit/text_out.h"
#include "toolkit/theme_colors.h"

#include <QRect>
#include <QString>

class QPainter;

struct TBtnColorMap {
    TColor common_color = 0;
    TColor active_color = 0;
    TColor common_lines = 0;
    TColor active_lines = 0;
    TColor font_color = 0;
    TColor active_font = 0;
};

enum TBtnColorStyle { cmRed = 0, cmBlue = 1, cmGreen = 2 };

class TDT_btn {
public:
    static constexpr TColor PureGreen = 32768;

    explicit TDT_btn(const QRect& rect);

    bool gActive() const { return FActive; }
    // When the state changes, the current colours become the active or common ones.
    void SetgActive(bool value);
    void SetgColorStyle(TBtnColorStyle style);
    // Hover test: active while (x, y) lies strictly inside Frect; need_repaint is set
    // when that changed. Does nothing while disabled.
    void CatchCursor(int x, int y, bool& need_repaint);
    // Fills the rectangle, frames it and centres the caption.
    void Paint(QPainter& canvas, TTextOut& text) const;

    QRect Frect;
    bool FActive = false;
    bool FEnabled = true;
    bool FVisible = true;
    QString FCaption;
    TBtnColorMap FColorMap;
    TColor FBrush_color = 0;
    TColor FPen_color = 0;
    TColor FFont_color = 0;
};
