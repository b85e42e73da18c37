/*
 * Draws one or two lines of text into a rectangle through a borrowed QPainter, either level or
 * turned by a TRotationAngle, aligned inside the rectangle less TCanvasMargins. Each draw records
 * the text and rectangle, then either fits the font size to them with fitFontSize or applies the
 * fixed FFontSize. It measures the text with the painter's font and places its top-left corner
 * with alignedPosition. TTextAttr carries font settings between callers, and rectPart splits a
 * rectangle into halves for two-line output. Without a painter nothing is drawn.
 */
#include "toolkit/text_out.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

// ---- TCanvasMargins ----

std::int16_t TCanvasMargins::checked(int v)
{
    const auto v16 = static_cast<std::int16_t>(v);
    // The value is first narrowed to 16 bits; anything negative or above MaxMargin is then stored
    // as 0 rather than clamped.
    return (v16 < 0 || v16 > MaxMargin) ? std::int16_t(0) : v16;
}

void TCanvasMargins::SetEqualeMargin(int Value)
{
    BoundMargins(Value, Value, Value, Value);
}

void TCanvasMargins::BoundMargins(int MLeft, int MTop, int MRight, int MBottom)
{
    setLeftMargin(MLeft);
    setTopMargin(MTop);
    setRightMargin(MRight);
    setBottomMargin(MBottom);
}

bool TCanvasMargins::GetRectWithMargins(QRect& MRect) const
{
    // When the margins exceed the rectangle, MRect is left unchanged and false is returned. For
    // example, 100 by 20 with margins of 5 becomes (x + 5, y + 5, 90, 10).
    if (MRect.width() < FLeftMargin + FRightMargin || MRect.height() < FTopMargin + FBottomMargin)
        return false;
    MRect = QRect(MRect.x() + FLeftMargin, MRect.y() + FTopMargin, MRect.width() - FLeftMargin - FRightMargin,
        MRect.height() - FTopMargin - FBottomMargin);
    return true;
}

// ---- TTextAttr ----

TTextAttr::TTextAttr()
    : FFont_color(velomark::ui::themeColor(3))
{ }

TTextAttr::TTextAttr(int fontSize)
    : TTextAttr()
{
    FFont_size = fontSize;
}

// Delegates to the default constructor and then copies the fields through operator=, so copying
// and assigning go through the same list of fields.
TTextAttr::TTextAttr(const TTextAttr& other)
    : TTextAttr()
{
    *this = other;
}

TTextAttr& TTextAttr::operator=(const TTextAttr& other)
{
    FFont_size = other.FFont_size;
    FFont_bold = other.FFont_bold;
    FFont_auto_size = other.FFont_auto_size;
    FFont_color = other.FFont_color;
    FOrientation = other.FOrientation;
    FRotate = other.FRotate;
    FH_alignment = other.FH_alignment;
    FV_alignment = other.FV_alignment;
    return *this;
}

// ---- arithmetic ----

namespace velomark::ui {

QRect rectPart(const QRect& r, TRectPart part)
{
    const int w = r.width();
    const int h = r.height();
    switch (part) {
    case tpTopPart:
        // Halves use integer division: a height of 21 gives a top part 10 high and a bottom part
        // starting 10 rows down, also 10 high, so the last row belongs to neither.
        return QRect(r.x(), r.y(), w, h / 2);
    case tpBottomPart:
        return QRect(r.x(), r.y() + h / 2, w, h / 2);
    case tpLeftPart:
        return QRect(r.x(), r.y(), w / 2, h);
    case tpRightPart:
        return QRect(r.x() + w / 2, r.y(), w / 2, h);
    }
    return r;
}

QPoint alignedPosition(const QRect& r, int w, int h, int hAlign, int vAlign, const TCanvasMargins& m)
{
    const int right = r.x() + r.width();
    const int bottom = r.y() + r.height();
    // Centring ignores the margins; a margin applies only on the side a text is aligned to. For
    // example, r (0, 0, 100, 20) with a 40 by 10 text centred gives (30, 5).
    int x = r.x() + r.width() / 2 - w / 2;
    if (hAlign == haLeft)
        x = r.x() + m.LeftMargin();
    else if (hAlign == haRight)
        x = right - m.RightMargin() - w;
    int y = r.y() + r.height() / 2 - h / 2;
    if (vAlign == vaTop)
        y = r.y() + m.TopMargin();
    else if (vAlign == vaBottom)
        y = bottom - m.BottomMargin() - h;
    return QPoint(x, y);
}

int fitFontSize(int start, const std::function<bool(int size)>& fits)
{
    constexpr int kLargest = 1000; // a text that fits at any size stops somewhere
    int size = start;
    for (;;) {
        bool last = false;
        // Climbs one size at a time while the text fits and steps back one at the first miss:
        // starting from 10, with a fit at 10 and 11 but not at 12, it returns 11. A text that
        // misses at the start size returns start - 1 after one step. The loop also stops on
        // reaching MinFontSize or kLargest.
        if (fits(size)) {
            ++size;
        } else {
            --size;
            last = true;
        }
        if (size == TTextOut::MinFontSize || last || size >= kLargest)
            return size;
    }
}

int rotationEscapement(TRotationAngle angle)
{
    // Escapement is in tenths of a degree and positive anticlockwise, so 90 degrees clockwise is
    // -900.
    switch (angle) {
    case tr45ClockWise:
        return -450;
    case tr90ClockWise:
        return -900;
    case tr45AntiClockWise:
        return 450;
    case tr90AntiClockWise:
        return 900;
    case trNone:
        break;
    }
    return 0;
}

} // namespace velomark::ui

// ---- TTextOut ----

TTextOut::TTextOut(QPainter* WorkCanvas)
    : FCanvas(WorkCanvas)
{ }

void TTextOut::setgFontSize(int size)
{
    // Sizes below MinFontSize are ignored and leave auto-fitting as it was; any accepted size
    // turns auto-fitting off.
    if (size < MinFontSize)
        return;
    FFontSize = size;
    FAutoFontSizeOn = false;
}

int TTextOut::canvasFontSize() const
{
    if (!FCanvas)
        return FFontSize;
    const QFont f = FCanvas->font();
    if (f.pointSize() > 0)
        return f.pointSize();
    // A font set in pixels is converted at 96 pixels per inch, so 16 pixels give 12 points. A font
    // with neither size set falls back to FFontSize.
    return f.pixelSize() > 0 ? f.pixelSize() * 72 / 96 : FFontSize;
}

void TTextOut::setCanvasFontSize(int size)
{
    if (!FCanvas)
        return;
    QFont f = FCanvas->font();
    f.setPointSize(size > 0 ? size : 1);
    FCanvas->setFont(f);
}

int TTextOut::GetWidthOfText(const QString& Text) const
{
    return FCanvas ? QFontMetrics(FCanvas->font()).horizontalAdvance(Text) : 0;
}

int TTextOut::GetHeightOfText(const QString& Text) const
{
    Q_UNUSED(Text);
    return FCanvas ? QFontMetrics(FCanvas->font()).height() : 0;
}

void TTextOut::fitFont(FitMode mode)
{
    QRect inner = FRect;
    const bool exists = FMargins.GetRectWithMargins(inner);
    // The search starts from the painter's current size. Each test sets the painter to the trial
    // size, so the closing setCanvasFontSize leaves the result in place rather than the last size
    // tried.
    const int size = velomark::ui::fitFontSize(canvasFontSize(), [&](int s) {
        // With margins larger than the rectangle no size fits, so fitFontSize steps down once from
        // the start.
        if (!exists)
            return false;
        setCanvasFontSize(s);
        const int w = GetWidthOfText(FText);
        const int h = GetHeightOfText(FText);
        if (mode == FitMode::Horizontal)
            return inner.width() >= w && inner.height() >= h;
        // Rotated text is tested with width and height swapped, because it runs along the
        // rectangle's height.
        return inner.height() >= w && inner.width() >= h;
    });
    setCanvasFontSize(size);
}

void TTextOut::TextToCanvas(const QString& Text, const QRect& fuRect)
{
    TextToCanvas(Text, fuRect, FAlignmentH, FAlignmentV);
}

void TTextOut::TextToCanvas(const QString& Text, const QRect& fuRect, int HAlignment)
{
    TextToCanvas(Text, fuRect, HAlignment, FAlignmentV);
}

void TTextOut::TextToCanvas(const QString& Text, const QRect& fuRect, TRectPart Part, int HAlignment, int VAlignment)
{
    TextToCanvas(Text, velomark::ui::rectPart(fuRect, Part), HAlignment, VAlignment);
}

void TTextOut::TextToCanvas(const QString& Text, const QRect& fuRect, int HAlignment, int VAlignment)
{
    // Empty text or a missing painter draws nothing and leaves FText, FRect and the font
    // untouched.
    if (Text.isEmpty() || !FCanvas)
        return;
    FText = Text;
    FRect = fuRect;
    if (FAutoFontSizeOn)
        fitFont(FitMode::Horizontal);
    else
        setCanvasFontSize(FFontSize);
    const int w = GetWidthOfText(Text);
    const int h = GetHeightOfText(Text);
    FLastPosition = velomark::ui::alignedPosition(fuRect, w, h, HAlignment, VAlignment, FMargins);
    // drawText takes a baseline point, so the ascent is added to put the top of the text at
    // FLastPosition.
    FCanvas->drawText(FLastPosition + QPoint(0, QFontMetrics(FCanvas->font()).ascent()), Text);
}

void TTextOut::VerticalTextToCanvas(const QString& Text, const QRect& fuRect, TRotationAngle fuRotationAngle)
{
    VerticalTextToCanvas(Text, fuRect, fuRotationAngle, FAlignmentH, FAlignmentV);
}

void TTextOut::VerticalTextToCanvas(
    const QString& Text, const QRect& fuRect, TRotationAngle fuRotationAngle, int HAlignment, int VAlignment)
{
    if (Text.isEmpty() || !FCanvas)
        return;
    FText = Text;
    FRect = fuRect;
    // The painter's font and size are saved here and both are restored at the end, so the turned
    // face never carries over into later drawing.
    const QFont previous = FCanvas->font();
    FOldFontSize = canvasFontSize();
    if (FAutoFontSizeOn)
        fitFont(FitMode::Rotated);

    // The rotated face is the platform's default typeface at the current size, normal weight.
    QFont rotated(QApplication::font().family());
    rotated.setPointSize(canvasFontSize());
    rotated.setWeight(QFont::Normal);
    FCanvas->setFont(rotated);

    const QFontMetrics fm(rotated);
    const int w = fm.horizontalAdvance(Text);
    const int h = fm.height();
    // The turned block is h wide and w tall, so the two are passed swapped to align it.
    FLastPosition = velomark::ui::alignedPosition(fuRect, h, w, HAlignment, VAlignment, FMargins);
    const int escapement = velomark::ui::rotationEscapement(fuRotationAngle);
    // Text running downwards starts at the block's top-right corner, upwards at its bottom-left.
    const QPoint origin = escapement <= 0 ? FLastPosition + QPoint(h, 0) : FLastPosition + QPoint(0, w);
    FCanvas->save();
    FCanvas->translate(origin);
    // Escapement is positive anticlockwise while QPainter turns clockwise for positive angles,
    // hence the sign change: -900 becomes a 90-degree clockwise turn.
    FCanvas->rotate(-escapement / 10.0);
    FCanvas->drawText(QPoint(0, fm.ascent()), Text);
    FCanvas->restore();

    FCanvas->setFont(previous);
    setCanvasFontSize(FOldFontSize);
}

void TTextOut::TwoLinesTextToCanvas(const QString& firstLineText, const QString& secondLineText, const QRect& fuRect)
{
    TwoLinesTextToCanvas(firstLineText, secondLineText, fuRect, FAlignmentH, FAlignmentV);
}

void TTextOut::TwoLinesTextToCanvas(
    const QString& firstLineText, const QString& secondLineText, const QRect& fuRect, int HAlignment, int VAlignment)
{
    TextToCanvas(firstLineText, fuRect, tpTopPart, HAlignment, VAlignment);
    // The second line is drawn at the fixed size even when the first was fitted.
    FAutoFontSizeOn = false;
    // Auto-fitting is still off after this call returns.
    TextToCanvas(secondLineText, fuRect, tpBottomPart, HAlignment, VAlignment);
}

void TTextOut::VerticalTwoLineTextToCanvas(
    const QString& firstLineText, const QString& secondLineText, const QRect& fuRect, TRotationAngle fuRotationAngle)
{
    VerticalTwoLineTextToCanvas(firstLineText, secondLineText, fuRect, fuRotationAngle, FAlignmentH, FAlignmentV);
}

void TTextOut::VerticalTwoLineTextToCanvas(const QString& firstLineText, const QString& secondLineText,
    const QRect& fuRect, TRotationAngle fuRotationAngle, int HAlignment, int VAlignment)
{
    // Upward text reads left to right across its lines; downward text right to left.
    const bool upwards = fuRotationAngle == tr90AntiClockWise;
    // Only tr90AntiClockWise counts as upward; the 45-degree angles and trNone are laid out as
    // downward text, with the first line in the right half.
    const QRect first = velomark::ui::rectPart(fuRect, upwards ? tpLeftPart : tpRightPart);
    const QRect second = velomark::ui::rectPart(fuRect, upwards ? tpRightPart : tpLeftPart);
    VerticalTextToCanvas(firstLineText, first, fuRotationAngle, HAlignment, VAlignment);
    VerticalTextToCanvas(secondLineText, second, fuRotationAngle, HAlignment, VAlignment);
}
