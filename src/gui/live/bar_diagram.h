#pragma once
// The bar widget of a child panel's bar view: a small digital indicator on top (name,
// value, unit) and below it a vertical scale with labelled ticks and the bar of the
// channel's current value, limited to the scale's ends.
//
// A new value is worked out at once (limited, its bar and its text) and painted with
// the next frame, so a burst of values paints the widget once.

#include "live/digital_widgets.h"
#include "live/live_scales.h"

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

// Panel type of the bar widget.
inline constexpr std::uint8_t ptDiagram = 5;

class TVidgetDiagram : public TMyPanel {
    Q_OBJECT

public:
    explicit TVidgetDiagram(QWidget* AOwner = nullptr);

    // Lays the indicator and the scale out for the current size and works the scale out
    // again (also the resize handler). Logs the layout and the scale's steps.
    void ResizeDiagram(QObject* Sender = nullptr);
    // Runs the scale layout again (after the scale fields were changed).
    void testScale();

    // The indicator on top: the child panel puts the channel's name, unit, scale,
    // decimals and digit positions into it.
    TVidgetDC* cVidgetDC = nullptr;

    int gDCPart() const { return FDCPart; }
    void setgDCPart(int v);
    int gMarginTop() const { return FMarginTop; }
    void setgMarginTop(int v);
    int gMarginBottom() const { return FMarginBottom; }
    void setgMarginBottom(int v);
    QColor gScaleColor() const { return FScaleColor; }
    void setgScaleColor(const QColor& c);
    // The current value as last limited to the scale's ends (NaN when it was not a number).
    float gValueD() const { return FValueD; }
    // A new current value: limited to the scale's ends, its bar and its text on the
    // indicator ("----" when it is not a number, "nan" for the recorder's
    // failed-measurement marker, both with an empty bar); painted with the next frame.
    void setgValueD(float v);
    QColor gValueDColor() const { return FValueDColor; }
    void setgValueDColor(const QColor& c);
    // The channel's scale; changing it takes effect with the next layout (testScale).
    float gminOfScale() const { return FminOfScale; }
    void setgminOfScale(float v) { FminOfScale = v; }
    float gmaxOfScale() const { return FmaxOfScale; }
    void setgmaxOfScale(float v) { FmaxOfScale = v; }
    int gPointPos() const { return FPointPos; }
    void setgPointPos(int v) { FPointPos = std::int16_t(v); }
    int gCountOfBits() const { return FCountOfBits; }
    void setgCountOfBits(int v) { FCountOfBits = std::int16_t(v); }
    int gminLabelHeight() const { return FminLabelHeight; }
    int gLabelHeight() const { return FLabelHeight; }
    int gminFontSize() const { return FminFontSize; }
    int gTextMargin() const { return FTextMargin; }

    // Layout and scale as last worked out.
    int gScaleLeft() const { return FLayout.scaleLeft; }
    int gScaleTop() const { return FLayout.scaleTop; }
    int gScaleWidth() const { return FLayout.scaleWidth; }
    int gScaleHeight() const { return FLayout.scaleHeight; }
    QRect gDiagramRect() const { return FLayout.diagramRect; }
    const velomark::live::LiveScale& gScale() const { return FScale; }
    // The bar of the current value (empty when there is none).
    QRect gValueRect() const { return FValueRect; }
    // The labels and the y of each label's tick. Every label gets its tick; its text,
    // written into `box`, is left out (`shown` false) where it would run into the
    // text of an end value.
    struct TLabelMark {
        int y = 0;
        QString text;
        QRect box;
        bool shown = true;
    };
    std::vector<TLabelMark> LabelMarks() const;
    // The rectangles the upper and the lower end value are written into.
    QRect MaxTextBox() const;
    QRect MinTextBox() const;

protected:
    void Paint(QPainter& Canvas) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Limits the value, places its bar and puts its text on the indicator.
    void ApplyValue();
    // Draws `text` right-aligned into `rect` (left, top, right, bottom as in the layout
    // rules: right and bottom are the first pixels outside), at the largest size from
    // 12 points that fits, at least FminFontSize.
    void DrawFittedText(QPainter& Canvas, const QString& text, const QRect& rect) const;

    // What the widget's fixed picture (fill, frame, scale lines, ticks, end values and
    // labels) is drawn from. The picture is kept and drawn again only when one of these
    // changes, so a new value costs a copy of it and the bar.
    struct TFixedKey {
        QSize size;
        qreal pixelRatio = 1;
        QRect diagramRect;
        int scaleLeft = 0, scaleTop = 0, scaleWidth = 0, scaleHeight = 0;
        float minOfScale = 0, kRound = 0, newMin = 0, newMax = 0, range = 0;
        bool inverse = false;
        std::int16_t countOfLabel = 0, marginTop = 0, marginBottom = 0;
        QColor color, borderColor, scaleColor, fontColor;
        bool borderOn = false;
        int borderWidth = 0, borderType = 0, fontSize = 0;
        QString fontName, text;
        bool operator==(const TFixedKey&) const = default;
    };
    TFixedKey FixedKey() const;
    void DrawFixedPicture(const TFixedKey& key);

    std::int16_t FDCPart = 20;
    std::int16_t FMarginTop = 15;
    std::int16_t FMarginBottom = 18;
    QColor FScaleColor = QColor(236, 240, 241);
    float FValueD = 0.0f;
    bool FValueSet = false; // no value yet: empty bar, the indicator keeps its own text
    QColor FValueDColor = QColor(153, 255, 119);
    float FminOfScale = 0.0f;
    float FmaxOfScale = 100.0f;
    std::int16_t FPointPos = 0;
    std::int16_t FCountOfBits = 4;
    QRect FValueRect;
    QSize FLaidOutSize; // the size the layout was last worked out for
    velomark::live::BarLayout FLayout;
    velomark::live::LiveScale FScale;
    std::int16_t FminLabelHeight = 30;
    std::int16_t FLabelHeight = 16;
    std::int16_t FminFontSize = 6;
    std::int16_t FTextMargin = 2;
    QPixmap FFixedPicture;
    TFixedKey FFixedKey;
};
