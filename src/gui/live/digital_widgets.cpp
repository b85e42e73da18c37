/*
 * Helpers and three painted indicator widgets for live values. TMyPanel is a plate whose
 * background, optional rounded corners in the parent's colour, frame and fitted text are drawn
 * either directly or from a cached pixmap; the pixmap is rebuilt only when a key of everything it
 * shows changes. TVidgetDC is a container of three TMyPanel plates (name, value, unit) that shares
 * its height out among them and fixes the value plate's font at the size where the channel's
 * widest value fits. TVidgetDigital draws a caption strip over a bar that is solid when its value
 * is non-zero and only an outline when it is zero, green by default for type 0 and orange
 * otherwise.
 */
#include "live/digital_widgets.h"

#include "toolkit/app_fonts.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace velomark::live {

int roundHalfEven(double x)
{
    return static_cast<int>(std::nearbyint(x)); // the default rounding mode: ties to even
}

QFont liveFont(const QString& name, int pointSize, bool italic)
{
    // Sizes of 0 or below are raised to 1 before the font is made.
    QFont f = ui::programFont(name, pointSize > 0 ? pointSize : 1);
    if (italic)
        f.setItalic(true);
    return f;
}

QSize textExtent(const QString& text, const QFont& font)
{
    const QFontMetrics m(font);
    // The width is the text's advance and the height the font's line height, which is the same for
    // every text in that font.
    return QSize(m.horizontalAdvance(text), m.height());
}

void fillUncovered(QPainter& painter, const QWidget& widget, const QColor& color)
{
    // Starts from the whole widget and cuts out each visible, non-window child that paints all its
    // own pixels, so only the gaps between them are filled.
    QRegion area(widget.rect());
    for (QObject* o : widget.children()) {
        const auto* child = qobject_cast<const QWidget*>(o);
        if (child && !child->isHidden() && !child->isWindow() && child->testAttribute(Qt::WA_OpaquePaintEvent))
            area -= child->geometry();
    }
    // A QRegion iterates as its list of disjoint rectangles.
    for (const QRect& r : area)
        painter.fillRect(r, color);
}

} // namespace velomark::live

using velomark::live::roundHalfEven;
using velomark::live::textExtent;

namespace {

// A text size beyond any panel: the upward search stops here whatever the text.
constexpr int kLargestFontSize = 1000;

} // namespace

// ---------------------------------------------------------------- TMyPanel

TMyPanel::TMyPanel(QWidget* AOwner)
    : QWidget(AOwner)
{
    // Every paint path covers the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // Top corners: half the height both ways; bottom corners: 2.5 x and 1 x the height.
    FCornersCutArr[0] = TCornerCut { 1, 2.0f, 2.0f, -1, -1 };
    // Each corner's radius is base to the power of exponent times the height; see DrawCornerCut.
    FCornersCutArr[1] = TCornerCut { 1, 2.0f, 2.0f, -1, -1 };
    FCornersCutArr[2] = TCornerCut { 1, 2.5f, 1.0f, 1, 1 };
    FCornersCutArr[3] = TCornerCut { 1, 2.5f, 1.0f, 1, 1 };
    FpanelRect = QRect(0, 0, width(), height());
}

void TMyPanel::SetCornerCutSettings()
{
    // Despite the name, it switches all four corners off, so DrawBackground then leaves square
    // corners.
    for (auto& c : FCornersCutArr)
        c.enabled = 0;
    update();
}

int TMyPanel::FitFontSize(
    const QString& text, const QFont& font, int width, int height, int margin, int startSize, int minSize)
{
    // Both margins come off each side; a margin at least half the width or height leaves no room,
    // and then nothing fits.
    const int w = width - 2 * margin;
    const int h = height - 2 * margin;
    auto extentAt = [&](int size) {
        QFont f = font;
        f.setPointSize(size > 0 ? size : 1);
        return textExtent(text, f);
    };
    auto fitsWithRoom = [&](int size) {
        const QSize e = extentAt(size);
        return e.width() < w && e.height() < h;
    };
    auto fits = [&](int size) {
        const QSize e = extentAt(size);
        return e.width() <= w && e.height() <= h;
    };
    int size = startSize < 1 ? 1 : startSize;
    int remembered = 0;
    // Walks up from the start while the text fits with a pixel to spare, remembering the last such
    // size; kLargestFontSize bounds the walk.
    while (size < kLargestFontSize && fitsWithRoom(size)) {
        remembered = size;
        ++size;
    }
    // For a 100 x 30 room with widths 80, 90 and 100 at sizes 10, 11 and 12, the walk stops at 12,
    // which fits exactly and is returned; at a width of 104 it would return the remembered 11.
    if (fits(size))
        return size;
    if (remembered > 0)
        return remembered;
    // Only when not even the start fits does it walk down; it stops at minSize even if the text
    // still overflows, and a start already below minSize is returned unchanged.
    while (size > minSize && !fits(size))
        --size;
    return size;
}

TMyPanel::TAutoText TMyPanel::AutoText(
    const QString& fuText, const QRect& fuRect, const QFont& fuFont, int fuAlligment, int fuMargin)
{
    TAutoText r;
    // Fonts sized in pixels report no point size, so the search starts at 12; the fit uses no
    // margin and a floor of 8.
    const int start = fuFont.pointSize() > 0 ? fuFont.pointSize() : 12;
    r.fontSize = FitFontSize(fuText, fuFont, fuRect.width(), fuRect.height(), 0, start, 8);
    QFont f = fuFont;
    f.setPointSize(r.fontSize);
    const QSize e = textExtent(fuText, f);
    // Vertically centred: a rect 40 high and a text 17 high give an offset of 20 - round(8.5) = 20
    // - 8 = 12.
    const int y = fuRect.top() + roundHalfEven(fuRect.height() / 2.0) - roundHalfEven(e.height() / 2.0);
    int x = fuRect.left() + fuMargin;
    // 0 places the text a margin from the left, 1 centres it, 2 places it a margin from the right.
    if (fuAlligment == 1)
        x = fuRect.left() + roundHalfEven(fuRect.width() / 2.0) - roundHalfEven(e.width() / 2.0);
    else if (fuAlligment == 2)
        x = fuRect.left() + fuRect.width() - e.width() - fuMargin;
    r.position = QPoint(x, y);
    return r;
}

QFont TMyPanel::fontAt(int size) const
{
    return velomark::live::liveFont(FFontName, size, FFontStyle);
}

void TMyPanel::setgText(const QString& text)
{
    // Values are usually set far more often than they change, so an unchanged text costs no
    // repaint.
    if (text == FText)
        return;
    FText = text;
    update();
}

void TMyPanel::setgColor(const QColor& c)
{
    // This and the other setters store and repaint unconditionally; the keys in Paint and
    // LayoutText decide what is really drawn again.
    FColor = c;
    update();
}

void TMyPanel::setgFontColor(const QColor& c)
{
    FFontColor = c;
    update();
}

void TMyPanel::setgFontSize(int size)
{
    FFontSize = size;
    update();
}

void TMyPanel::setgFontItalic(bool italic)
{
    FFontStyle = italic;
    update();
}

void TMyPanel::setgFontName(const QString& name)
{
    FFontName = name;
    update();
}

void TMyPanel::setgFontBrush(const QColor& c)
{
    FFontBrush = c;
    update();
}

void TMyPanel::setgTextAlligment(std::uint8_t a)
{
    FTextAlligment = a;
    update();
}

void TMyPanel::setgPanelType(std::uint8_t t)
{
    FPanelType = t;
    update();
}

void TMyPanel::setgMargin(int m)
{
    // Kept as a 16-bit value.
    FMargin = std::int16_t(m);
    update();
}

void TMyPanel::setgAutoFontSize(bool on)
{
    FAutoFontSize = on;
    update();
}

void TMyPanel::setgColorOfParent(const QColor& c)
{
    FColorOfParent = c;
    update();
}

void TMyPanel::setgBorderOn(bool on)
{
    FBorderOn = on;
    update();
}

void TMyPanel::setgBorderWidth(int w)
{
    FBorderWidth = w;
    update();
}

void TMyPanel::setgBorderColor(const QColor& c)
{
    FBorderColor = c;
    update();
}

void TMyPanel::setgBorderType(std::uint8_t t)
{
    FBorderType = t;
    update();
}

void TMyPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Kept at the widget's size on every resize.
    FpanelRect = QRect(0, 0, width(), height());
}

void TMyPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Paint(p);
}

void TMyPanel::Paint(QPainter& Canvas)
{
    // Guards against re-entering while a paint is in progress; the flag is cleared on each return
    // path.
    if (FisPainting)
        return;
    FisPainting = true;
    if (Canvas.device() != this) {
        // Painted into someone else's picture (a widget built on the panel keeps its own).
        DrawBackground(Canvas);
        DrawText(Canvas);
        FisPainting = false;
        return;
    }
    // A fill and a frame are cheaper drawn than copied: only a text or rounded corners
    // make a picture worth keeping. The value plate's text is drawn with every paint.
    const bool textInPicture = TextInPicture() && !FText.isEmpty();
    // Plates with neither a cached text nor corner cuts are drawn straight onto the canvas.
    if (!textInPicture && FPanelType != ptName && FPanelType != ptUnit) {
        // A container fills only what its opaque child plates leave uncovered.
        if (FPanelType == ptContainer)
            velomark::live::fillUncovered(Canvas, *this, FColor);
        else
            Canvas.fillRect(QRect(0, 0, width(), height()), FColor);
        if (FBorderOn)
            DrawBorder(Canvas);
        DrawText(Canvas);
        FisPainting = false;
        return;
    }
    // The fixed picture is drawn again only when something it shows has changed.
    if (!FText.isEmpty())
        LayoutText();
    const TPictureKey key = PictureKey(Canvas);
    if (FPicture.isNull() || !(key == FPictureKey)) {
        FPictureKey = key;
        // Sized in device pixels: a 100 x 40 plate at ratio 2 gets a 200 x 80 pixmap, which
        // drawPixmap then maps back onto 100 x 40.
        FPicture = QPixmap(key.size * key.pixelRatio);
        FPicture.setDevicePixelRatio(key.pixelRatio);
        QPainter picture(&FPicture);
        DrawBackground(picture);
        if (textInPicture)
            DrawText(picture);
    }
    Canvas.drawPixmap(0, 0, FPicture);
    // A text outside the picture, such as a changing value, is drawn over it on every paint.
    if (!textInPicture)
        DrawText(Canvas);
    FisPainting = false;
}

TMyPanel::TPictureKey TMyPanel::PictureKey(const QPainter& Canvas) const
{
    TPictureKey k;
    k.size = size();
    // The picture is made at the scale it is drawn at (the screen's, or an image's).
    const QTransform& t = Canvas.deviceTransform();
    // A translation or a uniform positive scale gives its own factor (1 for a translation alone);
    // any other transform falls back to the widget's device pixel ratio.
    k.pixelRatio = t.type() <= QTransform::TxScale && t.m11() > 0 && t.m11() == t.m22() ? t.m11() : devicePixelRatioF();
    k.color = FColor;
    k.colorOfParent = FColorOfParent;
    k.borderColor = FBorderColor;
    k.corners = FCornersCutArr;
    k.panelType = FPanelType;
    k.borderType = FBorderType;
    k.borderOn = FBorderOn;
    k.borderWidth = FBorderWidth;
    // The text fields enter the key only when the text goes into the picture, so a text drawn on
    // top never forces the picture to be rebuilt.
    if (TextInPicture() && !FText.isEmpty()) {
        k.text = FText;
        k.font = FDrawnFont;
        k.fontColor = FFontColor;
        k.fontBrush = FFontBrush;
        k.textPosition = FPositionOfText;
        k.textSize = FSizeOfText;
    }
    return k;
}

void TMyPanel::DrawBackground(QPainter& Canvas)
{
    const int w = width();
    const int h = height();
    Canvas.fillRect(QRect(0, 0, w, h), FColor);
    // A name plate gets its top corners cut and a 3-pixel black line centred on its bottom edge,
    // so only the line's upper part falls inside the plate.
    if (FPanelType == ptName) {
        DrawCornerCut(Canvas, 0);
        DrawCornerCut(Canvas, 1);
        Canvas.setPen(QPen(Qt::black, 3));
        Canvas.drawLine(0, h, w, h);
    } else if (FPanelType == ptUnit) {
        DrawCornerCut(Canvas, 2);
        DrawCornerCut(Canvas, 3);
    }
    if (FBorderOn)
        DrawBorder(Canvas);
}

void TMyPanel::DrawCornerCut(QPainter& Canvas, int corner)
{
    const TCornerCut& c = FCornersCutArr[std::size_t(corner)];
    if (!c.enabled)
        return;
    const int h = height();
    // For a 40-pixel-high plate, 2 to the power -1 gives a radius of 20, while 2.5 and 1 to the
    // power 1 give 100 wide and 40 high.
    const int rx = roundHalfEven(std::pow(double(c.base1), double(c.exponent1)) * h);
    const int ry = roundHalfEven(std::pow(double(c.base2), double(c.exponent2)) * h);
    // A zero height or a zero factor makes a zero radius, and then the corner stays square.
    if (rx <= 0 || ry <= 0)
        return;
    // The corner's box minus the quarter ellipse that rounds it, in the parent's colour.
    QRectF box;
    QPointF centre;
    // The ellipse is centred at the box's inner corner, so its quarter arc spans the box; what
    // lies outside the arc is painted in the parent's colour.
    switch (corner) {
    case 0:
        box = QRectF(0, 0, rx, ry);
        centre = QPointF(rx, ry);
        break;
    case 1:
        box = QRectF(width() - rx, 0, rx, ry);
        centre = QPointF(width() - rx, ry);
        break;
    case 2:
        box = QRectF(width() - rx, h - ry, rx, ry);
        centre = QPointF(width() - rx, h - ry);
        break;
    default:
        box = QRectF(0, h - ry, rx, ry);
        centre = QPointF(rx, h - ry);
        break;
    }
    QPainterPath outside;
    outside.addRect(box);
    QPainterPath ellipse;
    ellipse.addEllipse(centre, rx, ry);
    // The save and restore keep antialiasing off for whatever is drawn after the cut.
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.fillPath(outside.subtracted(ellipse), FColorOfParent);
    Canvas.restore();
}

void TMyPanel::DrawBorder(QPainter& Canvas)
{
    const int w = width();
    const int h = height();
    // Without scale or rotation a one-pixel line is exactly one row or column of pixels, so filled
    // rectangles give the same result as drawn lines.
    if (FBorderWidth == 1 && Canvas.deviceTransform().type() <= QTransform::TxTranslate) {
        // One-pixel lines on whole pixels are the pixel rows and columns themselves:
        // filled, they cost a fraction of drawn lines.
        Canvas.fillRect(QRect(0, 0, 1, h), FBorderColor);
        Canvas.fillRect(QRect(w - 1, 0, 1, h), FBorderColor);
        // Border type 0 is the full frame, 1 the two sides only, and any other value the sides and
        // the bottom; the drawn-line path below keeps the same meaning.
        if (FBorderType == 0)
            Canvas.fillRect(QRect(0, 0, w, 1), FBorderColor);
        if (FBorderType != 1)
            Canvas.fillRect(QRect(0, h - 1, w, 1), FBorderColor);
        return;
    }
    Canvas.setPen(QPen(FBorderColor, FBorderWidth));
    Canvas.setBrush(Qt::NoBrush);
    switch (FBorderType) {
    case 0:
        // The rect is one pixel smaller, so the right and bottom lines still fall inside the
        // widget.
        Canvas.drawRect(QRect(0, 0, w - 1, h - 1));
        break;
    case 1:
        Canvas.drawLine(0, 0, 0, h);
        Canvas.drawLine(w - 1, 0, w - 1, h);
        break;
    default:
        Canvas.drawLine(0, 0, 0, h);
        Canvas.drawLine(w - 1, 0, w - 1, h);
        Canvas.drawLine(0, h - 1, w, h - 1);
        break;
    }
}

void TMyPanel::LayoutText()
{
    if (FText.isEmpty())
        return;
    // Fitting measures the text at many sizes: a panel painted again with the same text,
    // size and font (a name plate, a unit plate) takes the last result.
    const TTextFit key { FText, size(), FFontName, FFontSize, FMargin, FMinFontSize, FFontStyle, FAutoFontSize };
    // Only a change of text, size, font or fitting settings refits; the position below is worked
    // out on every call, so a change of alignment still takes effect.
    if (!(key == FTextFit)) {
        int fontSize = FFontSize;
        if (FAutoFontSize) {
            fontSize = FitFontSize(FText, fontAt(FFontSize), width(), height(), FMargin, FFontSize, FMinFontSize);
        } else {
            // A fixed size (a value field sized for its channel's widest value) still never
            // cuts a text off: a wider one (the placeholder, a value beyond the channel's
            // digit positions) is drawn smaller, so no digit is lost at the edge.
            const int room = width() - 2 * FMargin;
            int wide = textExtent(FText, fontAt(fontSize)).width();
            if (room > 0 && wide > room) {
                // Proportional first guess, then a step down while the text is still too wide:
                // room 90 and width 120 at size 16 give 16 × 90 / 120 = 12.
                fontSize = qMax<int>(FMinFontSize, fontSize * room / wide);
                while (fontSize > FMinFontSize && textExtent(FText, fontAt(fontSize)).width() > room)
                    --fontSize;
            }
        }
        FDrawnFontSize = fontSize;
        FDrawnFont = fontAt(fontSize);
        // Kept for drawing, since drawText places the text by its baseline, not its top.
        FDrawnAscent = QFontMetrics(FDrawnFont).ascent();
        FSizeOfText = textExtent(FText, FDrawnFont);
        FTextFit = key;
    }
    const int y = roundHalfEven(height() / 2.0) - roundHalfEven(FSizeOfText.height() / 2.0);
    int x = FMargin;
    if (FTextAlligment == 1)
        x = roundHalfEven(width() / 2.0) - roundHalfEven(FSizeOfText.width() / 2.0);
    else if (FTextAlligment == 2)
        x = width() - FSizeOfText.width() - FMargin;
    FPositionOfText = QPoint(x, y);
}

void TMyPanel::DrawText(QPainter& Canvas)
{
    if (FText.isEmpty())
        return;
    LayoutText();
    Canvas.setFont(FDrawnFont);
    const QRect box(FPositionOfText, FSizeOfText);
    // The brush fills only the text's own box; a fully transparent brush is skipped.
    if (FFontBrush.alpha() != 0)
        Canvas.fillRect(box, FFontBrush);
    Canvas.setPen(FFontColor);
    Canvas.drawText(FPositionOfText.x(), FPositionOfText.y() + FDrawnAscent, FText);
}

// ---------------------------------------------------------------- TVidgetDC

TVidgetDC::TVidgetDC(QWidget* AOwner)
    : TMyPanel(AOwner)
{
    // A container: the plates cover it, and fillUncovered paints only the gaps between them.
    FPanelType = ptContainer;
    FColor = QColor(44, 62, 80);
    FColorOfParent = FColor;
    SetCornerCutSettings();
    setGeometry(0, 0, 100, 100);

    // Each plate fits its text automatically down to size 8, has a white frame and a 5-pixel
    // margin, and takes the container's colour for its corners, which are then switched off.
    auto plate = [this](std::uint8_t type, const QColor& back, const QString& face, int size, const QColor& text,
                     std::uint8_t align, std::uint8_t border) {
        auto* p = new TMyPanel(this);
        p->setgPanelType(type);
        p->setgColor(back);
        p->setgFontName(face);
        p->setgFontSize(size);
        p->setgFontColor(text);
        p->setgAutoFontSize(true);
        p->setgMinFontSize(8);
        p->setgTextAlligment(align);
        p->setgBorderOn(true);
        p->setgBorderType(border);
        p->setgBorderColor(Qt::white);
        p->setgMargin(5);
        p->setgColorOfParent(FColor);
        p->SetCornerCutSettings();
        return p;
    };
    // Name: centred, full frame. Value: right-aligned, sides and bottom, italic. Unit:
    // left-aligned, sides only.
    cNamePanel = plate(ptName, QColor(189, 195, 199), QStringLiteral("Tahoma"), 12, Qt::black, 1, 0);
    cValuePanel = plate(ptValue, QColor(44, 62, 80), QString::fromLatin1(velomark::ui::SevenSegmentFace), 14,
        QColor(153, 255, 119), 2, 2);
    cValuePanel->setgFontItalic(true);
    cUnitPanel = plate(
        ptUnit, QColor(44, 62, 80), QString::fromLatin1(velomark::ui::LetteringFace), 12, QColor(153, 255, 119), 0, 1);
    cNamePanel->setgText(QStringLiteral("Channel №1"));
}

QString TVidgetDC::ValueTemplate() const
{
    // Only its width matters: 4 digits, a decimal point position other than 0 and a scale minimum
    // of -10 give "0000.-". It is empty when there are no digits, no point and no negative end.
    QString t(qMax<int>(0, FCountOfBits), QLatin1Char('0'));
    if (FPointPos != 0)
        t += QLatin1Char('.');
    if (FminOfScale < 0 || FmaxOfScale < 0)
        t += QLatin1Char('-');
    return t;
}

void TVidgetDC::SetSettingsOfDC()
{
    cNamePanel->setgText(FName);
    cUnitPanel->setgText(FUnit);
    const QString t = ValueTemplate();
    // With no template, the value plate keeps its current font settings.
    if (t.isEmpty())
        return;
    // The value field keeps the size at which the widest value of the channel fits, so
    // the digits do not change size as the value changes. It fits between the side
    // margins: the value is drawn a margin from the right edge, and a template as wide
    // as the whole plate would lose its first digit at the left.
    const int fitWidth = qMax(1, cValuePanel->width() - 2 * cValuePanel->gMargin());
    // The search starts from the value plate's current size, so a wider plate lets the size grow
    // again.
    const TAutoText a = AutoText(t, QRect(0, 0, fitWidth, cValuePanel->height()),
        cValuePanel->fontAt(cValuePanel->gFontSize()), cValuePanel->gTextAlligment(), cValuePanel->gMargin());
    // With auto-fit off, LayoutText keeps this size and shrinks only a text wider than the plate.
    cValuePanel->setgAutoFontSize(false);
    cValuePanel->setgFontSize(a.fontSize);
}

void TVidgetDC::ShowValue(const QString& text)
{
    cValuePanel->setgText(text);
}

void TVidgetDC::ResizeDC()
{
    const int w = width();
    const int h = height();
    // The shares are percentages of the height: 100 pixels with parts 25 and 25 give name 25, unit
    // 25 and value 50.
    int nameH = roundHalfEven(FNamePanelPart * h / 100.0);
    int unitH = roundHalfEven(FUnitPanelPart * h / 100.0);
    // Only when the height holds all three minimum text heights; then the surplus of name and unit
    // above their minimums always covers what the value plate lacks.
    if (FPlatesHoldText && h >= MinimumTextHeight()) {
        // A small indicator's share would cut the name and the unit: their plates get
        // the height of their text (the value field keeps enough for its own).
        nameH = qMax(nameH, PlateTextHeight(*cNamePanel));
        unitH = qMax(unitH, PlateTextHeight(*cUnitPanel));
        const int valueNeed = PlateTextHeight(*cValuePanel);
        if (h - nameH - unitH < valueNeed) {
            // Shares above the need give back what the value field lacks.
            const int lack = valueNeed - (h - nameH - unitH);
            const int fromName = qMin(lack, nameH - PlateTextHeight(*cNamePanel));
            nameH -= fromName;
            unitH -= qMin(lack - fromName, unitH - PlateTextHeight(*cUnitPanel));
        }
    }
    const int valueH = qMax(0, h - nameH - unitH);
    cNamePanel->setGeometry(0, 0, w, nameH);
    cNamePanel->setgText(FName);
    // 1 puts the unit below the value; any other value puts it between the name and the value.
    if (FUnitPosition == 1) {
        cValuePanel->setGeometry(0, nameH, w, valueH);
        cUnitPanel->setGeometry(0, nameH + valueH, w, unitH);
    } else {
        cUnitPanel->setGeometry(0, nameH, w, unitH);
        cValuePanel->setGeometry(0, nameH + unitH, w, valueH);
    }
    cUnitPanel->setgText(FUnit);
    // Must come after the geometry, since the value font is fitted to the value plate's new width
    // and height.
    SetSettingsOfDC();
    cValuePanel->setgText(FValue);
}

int TVidgetDC::PlateTextHeight(const TMyPanel& plate)
{
    // The line height at the plate's smallest allowed size, plus 2 when the plate has a frame.
    const int frame = plate.gBorderOn() ? 2 : 0;
    return QFontMetrics(plate.fontAt(plate.gMinFontSize())).height() + frame;
}

int TVidgetDC::MinimumTextHeight() const
{
    return PlateTextHeight(*cNamePanel) + PlateTextHeight(*cUnitPanel) + PlateTextHeight(*cValuePanel);
}

void TVidgetDC::resizeEvent(QResizeEvent* event)
{
    TMyPanel::resizeEvent(event);
    // The base class updates the panel rect first, then the plates are laid out again.
    ResizeDC();
}

// ---------------------------------------------------------------- TVidgetDigital

TVidgetDigital::TVidgetDigital(QWidget* AOwner, std::uint8_t TypeOfVidget)
    : QWidget(AOwner)
    , FTypeOfVidget(TypeOfVidget)
    , FValueColor(TypeOfVidget == 0 ? QColor(153, 255, 119) : QColor(255, 153, 0))
{
    // paintEvent fills every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // The fixed paint coordinates (the divider at 25, the bar from 26 to 51) assume about this
    // height.
    setGeometry(0, 0, 50, 53);
}

void TVidgetDigital::setgText(const QString& s)
{
    FText = s;
    update();
}

void TVidgetDigital::setgValue(std::uint8_t v)
{
    // An unchanged state costs no repaint.
    if (v == FValue)
        return;
    FValue = v;
    update();
}

void TVidgetDigital::setgColor(const QColor& c)
{
    FColor = c;
    update();
}

void TVidgetDigital::setgValueColor(const QColor& c)
{
    FValueColor = c;
    update();
}

void TVidgetDigital::setgFontName(const QString& s)
{
    FFontName = s;
    update();
}

void TVidgetDigital::setgFontColor(const QColor& c)
{
    FFontColor = c;
    update();
}

void TVidgetDigital::setgFontSize(int s)
{
    FFontSize = s;
    update();
}

void TVidgetDigital::setgTextAlligment(std::uint8_t a)
{
    FTextAlligment = a;
    update();
}

void TVidgetDigital::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    p.fillRect(QRect(0, 0, w, h), FColor);
    p.setPen(FBorderColor);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, w - 1, h - 1));
    // A divider at y = 25 separates the caption strip from the value bar below it.
    p.drawLine(0, 25, w, 25);
    p.fillRect(QRect(1, 26, w - 2, 26), FValueColor);
    // Zero covers the bar's inside with the background, leaving a 4-pixel ring in the value
    // colour; any non-zero value shows the solid bar.
    if (FValue == 0)
        p.fillRect(QRect(5, 30, w - 10, 18), FColor);
    const QFont f = velomark::live::liveFont(FFontName, FFontSize);
    p.setFont(f);
    p.setPen(FFontColor);
    const QRect caption(1, 1, w - 2, 23);
    const QSize e = textExtent(FText, f);
    // Centred by default; here 0 means 10 pixels from the left and 1 means 10 from the right,
    // unlike the numbering in TMyPanel.
    int x = caption.left() + (caption.width() - e.width()) / 2;
    if (FTextAlligment == 0)
        x = caption.left() + 10;
    else if (FTextAlligment == 1)
        x = caption.left() + caption.width() - e.width() - 10;
    const int y = caption.top() + (caption.height() - e.height()) / 2;
    // drawText places the text by its baseline, so the ascent is added to the vertically centred
    // top.
    p.drawText(x, y + QFontMetrics(f).ascent(), FText);
}
