#pragma once
// How the viewer's panels draw their toolkit buttons (TDT_btn): a rounded rectangle
// in the button's current colours with its caption centred by the panel's text helper.

#include "toolkit/dt_btn.h"

class QPainter;
class TTextOut;

// A blue-style button (the active lines and text in theme colour 10) at `rect`.
TDT_btn makeViewerButton(const QRect& rect, const QString& caption);
// `corner` is the size of the ellipse that rounds each corner (corner 10 x 10 = radius 5).
void paintViewerButton(QPainter& p, TTextOut& text, const TDT_btn& b, int corner, int fontSize);
