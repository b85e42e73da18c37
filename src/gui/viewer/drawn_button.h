#pragma once
// How the viewer's panels draw their toolkit buttons (TDT_btn): a rounded rectangle
// in the button's current colours with its caption centred.

#include "toolkit/dt_btn.h"

class QPainter;

// A blue-style button (the active lines and text in theme colour 10) at `rect`.
TDT_btn makeViewerButton(const QRect& rect, const QString& caption);
void paintViewerButton(QPainter& p, const TDT_btn& b, int corner, int fontSize);
