#include "live/bar_diagram.h"

#include "foundation/helpers.h"
#include "foundation/measurement.h"
#include "toolkit/app_fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

using velomark::live::roundHalfEven;

namespace {

const QColor kTextColor = Qt::white;

// A rectangle given by its edges, right and bottom being the first pixels outside.
QRect edges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

TVidgetDiagram::TVidgetDiagram(QWidget* AOwner)
    : TMyPanel(AOwner)
{
    FPanelType = ptDiagram;
    FColor = QColor(44, 62, 80);
    FColorOfParent = FColor;
    FBorderOn = true;
    FBorderWidth = 1;
    FBorderColor = QColor(236, 240, 241);
    FBorderType = 0;
    FFontName = QString::fromLatin1(velomark::ui::LetteringFace);
    FFontColor = kTextColor;

    // The indicator on top: a grey name plate with a full frame, value and unit on the
    // widget's background without frames, the unit directly under the name.
    cVidgetDC = new TVidgetDC(this);
    cVidgetDC->setgMargin(0);
    cVidgetDC->setgNamePanelPart(25);
    cVidgetDC->setgValuePanelPart(50);
    cVidgetDC->setgUnitPanelPart(25);
    cVidgetDC->setgUnitPosition(0);
    // The indicator is a fifth of the widget: on a small widget a quarter of it is
    // lower than the name's and the unit's text.
    cVidgetDC->setgPlatesHoldText(true);
    cVidgetDC->SetCornerCutSettings();
    cVidgetDC->setgColor(FColor);
    cVidgetDC->cNamePanel->setgColor(QColor(189, 195, 199));
    cVidgetDC->cNamePanel->setgBorderOn(true);
    cVidgetDC->cNamePanel->setgBorderType(0);
    for (TMyPanel* plate : { cVidgetDC->cValuePanel, cVidgetDC->cUnitPanel }) {
        plate->setgBorderOn(false);
        plate->setgColor(cVidgetDC->gColor());
        plate->setgColorOfParent(cVidgetDC->gColor());
        plate->setgFontColor(QColor(153, 255, 119));
    }
    cVidgetDC->cValuePanel->setgTextAlligment(2);
    cVidgetDC->cValuePanel->setgFontName(QString::fromLatin1(velomark::ui::SevenSegmentFace));
    cVidgetDC->cUnitPanel->setgTextAlligment(0);

    resize(120, 550);
}

void TVidgetDiagram::setgDCPart(int v)
{
    FDCPart = std::int16_t(v);
    ResizeDiagram();
}

void TVidgetDiagram::setgMarginTop(int v)
{
    FMarginTop = std::int16_t(v);
    ResizeDiagram();
}

void TVidgetDiagram::setgMarginBottom(int v)
{
    FMarginBottom = std::int16_t(v);
    ResizeDiagram();
}

void TVidgetDiagram::setgScaleColor(const QColor& c)
{
    FScaleColor = c;
    update();
}

void TVidgetDiagram::setgValueDColor(const QColor& c)
{
    FValueDColor = c;
    update();
}

void TVidgetDiagram::setgValueD(float v)
{
    FValueD = v;
    FValueSet = true;
    ApplyValue();
}

void TVidgetDiagram::resizeEvent(QResizeEvent* event)
{
    TMyPanel::resizeEvent(event);
    ResizeDiagram();
}

void TVidgetDiagram::ResizeDiagram(QObject*)
{
    FLaidOutSize = size();
    // A small widget's indicator still holds its name, value and unit texts.
    FLayout = velomark::live::barLayout(
        width(), height(), FDCPart, FMarginTop, FMarginBottom, cVidgetDC->gName(), cVidgetDC->MinimumTextHeight());
    cVidgetDC->setGeometry(FLayout.indicator);
    // The indicator takes its settings now, shown or not (a hidden widget gets its
    // resize only when shown).
    cVidgetDC->ResizeDC();
    testScale();
}

void TVidgetDiagram::testScale()
{
    FScale = velomark::live::barScaleFieldsCalc(FminOfScale, FmaxOfScale, FLayout.scaleHeight, FminLabelHeight);
    ApplyValue();
    update();
}

void TVidgetDiagram::ApplyValue()
{
    FValueRect = QRect();
    if (!FValueSet)
        return; // the indicator keeps its own text until the first value
    QString text;
    if (std::isnan(FValueD)) {
        text = QStringLiteral("----");
    } else if (double(FValueD) == velomark::kFailedMeasurement) {
        // The recorder could not measure: no bar at the scale's end as if it had.
        text = QStringLiteral("nan");
    } else {
        float limited = FValueD;
        const double p = velomark::live::valuePercent(FValueD, FScale, &limited);
        FValueD = limited;
        FValueRect = velomark::live::barValueRect(FLayout, p);
        text = TFunctionClass().RoundFloat(FValueD, FPointPos);
    }
    // Kept as the indicator's value too, so that resizing it shows the value and not
    // its placeholder.
    cVidgetDC->setgValue(text);
    cVidgetDC->ShowValue(text);
    update();
}

std::vector<TVidgetDiagram::TLabelMark> TVidgetDiagram::LabelMarks() const
{
    std::vector<TLabelMark> out;
    const QRect maxBox = MaxTextBox();
    const QRect minBox = MinTextBox();
    for (const auto& l : velomark::live::scaleLabels(FminOfScale, FScale, true)) {
        const int y = FLayout.scaleTop + FLayout.scaleHeight - roundHalfEven(FLayout.scaleHeight * l.percent / 100.0);
        const QRect box = edges(1, y - FLabelHeight, FLayout.scaleLeft, y);
        // A label's text stays inside its rectangle, as the ends' texts stay in theirs:
        // rectangles apart keep the texts apart. The end values always win; a label
        // reaching into one (the upper end's text stands FMarginTop high above the
        // scale, a label FLabelHeight high above its tick) keeps only its tick.
        const bool shown = !box.intersects(maxBox) && !box.intersects(minBox);
        out.push_back({ y, l.text, box, shown });
    }
    return out;
}

QRect TVidgetDiagram::MaxTextBox() const
{
    return edges(1, FLayout.scaleTop - FMarginTop, FLayout.scaleLeft, FLayout.scaleTop);
}

QRect TVidgetDiagram::MinTextBox() const
{
    const int bottom = FLayout.scaleTop + FLayout.scaleHeight;
    return edges(1, bottom + 1, FLayout.scaleLeft, bottom + FMarginBottom - 1);
}

void TVidgetDiagram::DrawFittedText(QPainter& Canvas, const QString& text, const QRect& rect) const
{
    if (text.isEmpty() || rect.width() <= FTextMargin || rect.height() <= 0)
        return;
    const QFont face = velomark::live::liveFont(FFontName, 12);
    const int size = FitFontSize(text, face, rect.width() - FTextMargin, rect.height(), 0, 12, FminFontSize);
    const QFont f = velomark::live::liveFont(FFontName, size);
    const QFontMetrics m(f);
    const int x = rect.left() + rect.width() - m.horizontalAdvance(text) - FTextMargin;
    const int y = rect.top() + roundHalfEven(rect.height() / 2.0) - roundHalfEven(m.height() / 2.0);
    Canvas.setFont(f);
    Canvas.setPen(kTextColor);
    Canvas.drawText(x, y + m.ascent(), text);
}

TVidgetDiagram::TFixedKey TVidgetDiagram::FixedKey() const
{
    TFixedKey k;
    k.size = size();
    k.pixelRatio = devicePixelRatioF();
    k.diagramRect = FLayout.diagramRect;
    k.scaleLeft = FLayout.scaleLeft;
    k.scaleTop = FLayout.scaleTop;
    k.scaleWidth = FLayout.scaleWidth;
    k.scaleHeight = FLayout.scaleHeight;
    k.minOfScale = FminOfScale;
    k.kRound = FScale.kRound;
    k.newMin = FScale.newMin;
    k.newMax = FScale.newMax;
    k.range = FScale.range;
    k.inverse = FScale.inverse;
    k.countOfLabel = FScale.countOfLabel;
    k.marginTop = FMarginTop;
    k.marginBottom = FMarginBottom;
    k.color = FColor;
    k.borderColor = FBorderColor;
    k.scaleColor = FScaleColor;
    k.fontColor = FFontColor;
    k.borderOn = FBorderOn;
    k.borderWidth = FBorderWidth;
    k.borderType = FBorderType;
    k.fontSize = FFontSize;
    k.fontName = FFontName;
    k.text = FText;
    return k;
}

void TVidgetDiagram::DrawFixedPicture(const TFixedKey& key)
{
    FFixedKey = key;
    FFixedPicture = QPixmap(key.size * key.pixelRatio);
    FFixedPicture.setDevicePixelRatio(key.pixelRatio);
    QPainter Canvas(&FFixedPicture);
    TMyPanel::Paint(Canvas);
    Canvas.fillRect(FLayout.diagramRect, FColor);
    const int L = FLayout.scaleLeft;
    const int T = FLayout.scaleTop;
    const int W = FLayout.scaleWidth;
    const int H = FLayout.scaleHeight;

    Canvas.setPen(QPen(FScaleColor, 1));
    Canvas.drawLine(L, T, L, T + H);
    Canvas.drawLine(L, T + H, L - 15, T + H);
    Canvas.drawLine(L + W, T, L + W, T + H);
    Canvas.drawLine(L, T, L - 15, T);

    // The two ends above and below the scale.
    DrawFittedText(Canvas, velomark::live::floatText(FScale.newMax), MaxTextBox());
    DrawFittedText(Canvas, velomark::live::floatText(FScale.newMin), MinTextBox());

    for (const TLabelMark& m : LabelMarks()) {
        Canvas.setPen(QPen(FScaleColor, 1));
        Canvas.drawLine(L, m.y, L - 10, m.y);
        if (m.shown)
            DrawFittedText(Canvas, m.text, m.box);
    }
}

void TVidgetDiagram::Paint(QPainter& Canvas)
{
    // A hidden widget gets its resize only when shown: lay out for the size it has.
    if (FLaidOutSize != size())
        ResizeDiagram();
    const TFixedKey key = FixedKey();
    if (FFixedPicture.isNull() || !(key == FFixedKey))
        DrawFixedPicture(key);
    Canvas.drawPixmap(0, 0, FFixedPicture);
    // The bar lies between the scale's two lines, clear of everything the picture holds.
    if (!FValueRect.isEmpty())
        Canvas.fillRect(FValueRect, FValueDColor);
}
