#pragma once
// Text layout on a canvas: one text, two lines or rotated text placed in a rectangle
// by a horizontal and a vertical alignment, inside margins, optionally with the font
// size chosen to fill the rectangle. The canvas is a QPainter owned by the caller.
//
// Rectangles follow the canvas convention: right = left + width, bottom = top + height
// (QRect::x() + QRect::width(), not QRect::right()).

#include "toolkit/theme_colors.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

class QPainter;

enum TRotationAngle { trNone = 0, tr45ClockWise = 1, tr90ClockWise = 2, tr45AntiClockWise = 3, tr90AntiClockWise = 4 };
enum TRectPart { tpTopPart = 0, tpBottomPart = 1, tpLeftPart = 2, tpRightPart = 3 };

// Horizontal alignment: 0 left, 1 right, 2 centre. Vertical: 0 top, 1 bottom, 2 centre.
enum THorzAlign { haLeft = 0, haRight = 1, haCenter = 2 };
enum TVertAlign { vaTop = 0, vaBottom = 1, vaCenter = 2 };
// Text orientation of a TTextAttr.
enum TTextOrientation { toHorizontal = 0, toVertical = 1 };

class TCanvasMargins {
public:
    static constexpr int DefaultMargin = 3;
    static constexpr int MaxMargin = 1000;

    std::int16_t LeftMargin() const { return FLeftMargin; }
    std::int16_t TopMargin() const { return FTopMargin; }
    std::int16_t RightMargin() const { return FRightMargin; }
    std::int16_t BottomMargin() const { return FBottomMargin; }
    // A value negative as a 16-bit number or above 1000 is stored as 0.
    void setLeftMargin(int v) { FLeftMargin = checked(v); }
    void setTopMargin(int v) { FTopMargin = checked(v); }
    void setRightMargin(int v) { FRightMargin = checked(v); }
    void setBottomMargin(int v) { FBottomMargin = checked(v); }

    void SetEqualeMargin(int Value);
    void BoundMargins(int MLeft, int MTop, int MRight, int MBottom);
    // Shrinks MRect by the margins and returns true; false (MRect unchanged) when
    // it is narrower than left + right or lower than top + bottom margin.
    bool GetRectWithMargins(QRect& MRect) const;

private:
    static std::int16_t checked(int v);

    std::int16_t FLeftMargin = DefaultMargin;
    std::int16_t FTopMargin = DefaultMargin;
    std::int16_t FRightMargin = DefaultMargin;
    std::int16_t FBottomMargin = DefaultMargin;
};

// Attributes of one text of a control (caption, value ...).
class TTextAttr {
public:
    TTextAttr();
    explicit TTextAttr(int fontSize);
    // Copies size, bold, auto size, colour, orientation, rotation and both alignments.
    TTextAttr(const TTextAttr& other);
    TTextAttr& operator=(const TTextAttr& other);

    int FFont_size = 12;
    bool FFont_bold = false;
    bool FFont_auto_size = false;
    QColor FFont_color; // theme colour 3 when created
    QColor FFont_brush = Qt::transparent; // background behind the text; not copied
    int FOrientation = toHorizontal;
    TRotationAngle FRotate = trNone;
    int FH_alignment = haCenter;
    int FV_alignment = vaCenter;
};

namespace velomark::ui {

// One half of a rectangle (halves by integer division).
QRect rectPart(const QRect& r, TRectPart part);

// Where a block w wide and h high starts in r: left/top and right/bottom keep the
// margins, a centred coordinate ignores them (and may lie left of/above r).
QPoint alignedPosition(const QRect& r, int w, int h, int hAlign, int vAlign, const TCanvasMargins& m);

// The automatic font size loop: from `start`, while the text fits raise the size by
// one; when it does not, lower it by one and stop. Also stops when the size reaches 8.
// `fits(size)` tells whether the text fits at that size.
int fitFontSize(int start, const std::function<bool(int size)>& fits);

// Escapement of a rotation in tenths of a degree, positive anticlockwise.
int rotationEscapement(TRotationAngle angle);

} // namespace velomark::ui

class TTextOut {
public:
    static constexpr int MinFontSize = 8;

    explicit TTextOut(QPainter* WorkCanvas = nullptr);

    // The canvas drawn on (not owned); owners bind it for the time of a paint.
    QPainter* Canvas() const { return FCanvas; }
    void setCanvas(QPainter* canvas) { FCanvas = canvas; }

    TCanvasMargins& Margins() { return FMargins; }
    const TCanvasMargins& Margins() const { return FMargins; }
    bool AutoFontSizeOn() const { return FAutoFontSizeOn; }
    void setAutoFontSizeOn(bool on) { FAutoFontSizeOn = on; }
    int gFontSize() const { return FFontSize; }
    // Stores a size of 8 or more and switches automatic sizing off; smaller sizes are ignored.
    void setgFontSize(int size);

    int FAlignmentH = haCenter;
    int FAlignmentV = vaCenter;

    void TextToCanvas(const QString& Text, const QRect& fuRect);
    void TextToCanvas(const QString& Text, const QRect& fuRect, int HAlignment);
    void TextToCanvas(const QString& Text, const QRect& fuRect, int HAlignment, int VAlignment);
    void TextToCanvas(const QString& Text, const QRect& fuRect, TRectPart Part, int HAlignment, int VAlignment);

    void VerticalTextToCanvas(const QString& Text, const QRect& fuRect, TRotationAngle fuRotationAngle);
    void VerticalTextToCanvas(
        const QString& Text, const QRect& fuRect, TRotationAngle fuRotationAngle, int HAlignment, int VAlignment);

    void TwoLinesTextToCanvas(const QString& firstLineText, const QString& secondLineText, const QRect& fuRect);
    void TwoLinesTextToCanvas(const QString& firstLineText, const QString& secondLineText, const QRect& fuRect,
        int HAlignment, int VAlignment);

    void VerticalTwoLineTextToCanvas(const QString& firstLineText, const QString& secondLineText, const QRect& fuRect,
        TRotationAngle fuRotationAngle);
    void VerticalTwoLineTextToCanvas(const QString& firstLineText, const QString& secondLineText, const QRect& fuRect,
        TRotationAngle fuRotationAngle, int HAlignment, int VAlignment);

    // Extent of a text in the canvas's current font (0 without a canvas).
    int GetWidthOfText(const QString& Text) const;
    int GetHeightOfText(const QString& Text) const;

    // Where the last text was drawn: the top-left corner of its block.
    QPoint FLastPosition;
    QString FText;
    QRect FRect;

private:
    enum class FitMode { Horizontal, Rotated };
    void fitFont(FitMode mode);
    void setCanvasFontSize(int size);
    int canvasFontSize() const;

    QPainter* FCanvas = nullptr;
    TCanvasMargins FMargins;
    bool FAutoFontSizeOn = false;
    int FFontSize = 12;
    int FOldFontSize = 0;
};
