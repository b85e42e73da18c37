#pragma once
// The geometry of a label its owner draws (the chart's time labels): the box the
// label stands in and the attributes of its text.

#include "toolkit/text_out.h"

#include <QColor>
#include <QRect>

class TCustomLabelBase {
public:
    TCustomLabelBase() = default;

    const TTextAttr& gTextAttr() const { return FTextAttr; }

    // The text's look, kept in the label's text attribute.
    int gFontSize() const { return FTextAttr.FFont_size; }
    void set_gFontSize(int size) { FTextAttr.FFont_size = size; }
    QColor gFontColor() const { return FTextAttr.FFont_color; }
    void set_gFontColor(const QColor& colour) { FTextAttr.FFont_color = colour; }
    bool gAutoSizeOn() const { return FTextAttr.FFont_auto_size; }
    void set_gAutoSizeOn(bool on) { FTextAttr.FFont_auto_size = on; }
    QColor gFontBrush() const { return FTextAttr.FFont_brush; }
    void set_gFontBrush(const QColor& colour) { FTextAttr.FFont_brush = colour; }

    // The box as last given whole; setting it sets left, top, width and height.
    QRect gLabelRect() const { return FLabelRect; }
    void set_gLabelRect(const QRect& rect);
    int gLabelLeft() const { return FLabelLeft; }
    void set_gLabelLeft(int left) { FLabelLeft = left; }
    int gLabelTop() const { return FLabelTop; }
    void set_gLabelTop(int top) { FLabelTop = top; }
    int gLabelHeight() const { return FLabelHeight; }
    void set_gLabelHeight(int height) { FLabelHeight = height; }
    int gLabelWidth() const { return FLabelWidth; }
    void set_gLabelWidth(int width) { FLabelWidth = width; }

    // (left, top, left + width, top + height) of the four fields as they are now.
    QRect GetLabelRect() const { return QRect(FLabelLeft, FLabelTop, FLabelWidth, FLabelHeight); }

private:
    TTextAttr FTextAttr;
    QRect FLabelRect;
    int FLabelLeft = 0;
    int FLabelTop = 0;
    int FLabelHeight = 0;
    int FLabelWidth = 0;
};
