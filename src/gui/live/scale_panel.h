#pragma once
// The value scale strip of the trend chart: a horizontal strip on top of the field
// (values left to right) or a vertical one at its right (values bottom to top), with
// its end values, labelled, middle and minor ticks, and one numbered pointer per trend
// at the trend's current value.
//
// After drawing its scale the strip hands the label positions (`FStrXY`) to whoever
// listens on `FonChangeFkRound`, so the chart draws its value grid on the same places.

#include "live/digital_widgets.h"
#include "live/live_scales.h"
#include "live/trend_pen.h"
#include "toolkit/widget_panel.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

// Panel type of the scale strip.
inline constexpr std::uint8_t ptScale = 6;

class TScalePanel : public TMyPanel {
    Q_OBJECT

public:
    // Hidden until the chart lays it out and shows it.
    explicit TScalePanel(QWidget* AOwner = nullptr);

    // Works the scale area and the scale out again for the current size, orientation
    // and channel scale, and repaints (also the resize handler).
    void ResizeScale(QObject* Sender = nullptr);
    // One pen per trend (palette colour of its index, number index + 1, this strip's
    // orientation) and a current value for each, none received yet.
    void CreateTrends(int fuCountOfTrends);
    void DestroyTrends();

    // 0 horizontal strip (values left to right), 1 vertical strip (values bottom to top).
    int gOrientation() const { return FOrientation; }
    void setgOrientation(int v);
    double gminOfScale() const { return FminOfScale; }
    void setgminOfScale(double v);
    double gmaxOfScale() const { return FmaxOfScale; }
    void setgmaxOfScale(double v);
    int gPointPos() const { return FPointPos; }
    void setgPointPos(int v) { FPointPos = std::int16_t(v); }
    int gCountOfBits() const { return FCountOfBits; }
    void setgCountOfBits(int v) { FCountOfBits = std::int16_t(v); }

    // ---- current values (the live area sets them as values arrive) ----
    int gCountOfTrends() const { return int(TrendsArr.size()); }
    // The current value of trend `fuTrendIndex`; painted with the next frame. A value
    // that is not a number (or the failed-measurement marker) sends the trend's pointer
    // to the strip's far edge for good. False for a trend that does not exist.
    bool SetCurrentValue(int fuTrendIndex, float fuValue);
    float CurrentValue(int fuTrendIndex) const;
    bool HasCurrentValue(int fuTrendIndex) const;
    TTrendPen* Trend(int fuTrendIndex);
    const TTrendPen* Trend(int fuTrendIndex) const;

    // ---- the scale as last worked out (the chart places its points with it) ----
    int gScaleLeft() const { return FScaleArea.left(); }
    int gScaleTop() const { return FScaleArea.top(); }
    int gScaleWidth() const { return FScaleArea.width(); }
    int gScaleHeight() const { return FScaleArea.height(); }
    const velomark::live::LiveScale& gScale() const { return FScale; }
    float gkRound() const { return FScale.kRound; }
    float gNewMin() const { return FScale.newMin; }
    float gNewMax() const { return FScale.newMax; }
    float gRange() const { return FScale.range; }
    bool gInverseTF() const { return FScale.inverse; }
    int gCountOfLabel() const { return FScale.countOfLabel; }
    // Label positions of the last drawing: items "x!y" separated by "|"; orientation 0
    // the label's x and the strip height, orientation 1 the scale's left and the label's y.
    QString gStrXY() const { return FStrXY; }

    // ---- what a drawing puts on the strip (worked out without painting) ----
    struct TTick {
        int pos = 0; // x (orientation 0) or y (orientation 1)
        int length = 0; // FScaleShortPointLength, FScalePointLength or FScaleMainPointLength
    };
    struct TLabelText {
        QRect rect; // the rectangle the text is fitted into
        QString text;
        int alignment = 0; // 0 left, 1 centre, 2 right
    };
    struct TScaleMarks {
        std::vector<TTick> ticks;
        std::vector<TLabelText> texts; // the two end values first, then the labels
        QString strXY;
    };
    TScaleMarks ScaleMarks();

    // One trend's pointer: an outlined box with the number and a strip in the trend's
    // colour beyond it, or, for a trend on the same point as earlier ones, only the strip
    // moved 5 pixels further out for each of them.
    struct TPointer {
        int trend = 0;
        QPoint point; // where the value meets the scale edge (far edge in error mode)
        bool fullFlag = true;
        QRect box; // the numbered box (empty for a strip alone)
        QRect strip; // the coloured strip
        bool errorMode = false;
    };
    std::vector<TPointer> Pointers();
    // The texts the last drawing wrote, in drawing order (the end values first).
    const std::vector<QString>& WrittenTexts() const { return FWrittenTexts; }

    // Raised after the scale was drawn (the label positions are in gStrXY).
    TNotifyEvent FonChangeFkRound;

    std::vector<float> buffV; // current value of each trend
    std::vector<TTrendPen> TrendsArr;

protected:
    void Paint(QPainter& Canvas) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where and in which font a text goes: fitted into its rectangle (largest size from
    // 12 points that fits, at least FminFontSize), placed by its alignment.
    struct TFittedText {
        QFont font;
        QRect box;
        int ascent = 0;
    };
    TFittedText FitText(const TLabelText& t) const;
    void DrawPointer(QPainter& Canvas, const TPointer& p, const TTrendPen& pen);

    // What the strip's fixed picture (fill, frame, ticks, end values and labels) is
    // drawn from. The picture is kept and drawn again only when one of these changes,
    // so a repaint for the pointers costs a copy of it and the pointers.
    struct TFixedKey {
        QSize size;
        qreal pixelRatio = 1;
        std::uint8_t orientation = 0;
        double minOfScale = 0, maxOfScale = 0;
        float kRound = 0, newMin = 0, newMax = 0;
        std::int16_t countOfLabel = 0;
        QColor color, borderColor, scaleColor, fontColor;
        bool borderOn = false;
        int borderWidth = 0, borderType = 0, fontSize = 0;
        QString fontName, text;
        bool operator==(const TFixedKey&) const = default;
    };
    TFixedKey FixedKey() const;
    // Draws the fixed picture for `key` and notes what it wrote and where its labels are.
    void DrawFixedPicture(const TFixedKey& key);

    std::uint8_t FOrientation = 0;
    double FminOfScale = -99.0;
    double FmaxOfScale = 99.0;
    std::int16_t FPointPos = 2;
    std::int16_t FCountOfBits = 4;
    QColor FScaleColor = QColor(236, 240, 241);
    QRect FScaleArea;
    QSize FLaidOutSize; // the size the scale was last worked out for
    std::int16_t FScaleShortPointLength = 8;
    std::int16_t FScalePointLength = 10;
    std::int16_t FScaleMainPointLength = 12;
    std::int16_t FminLabelHeight = 25;
    std::int16_t FminLabelWidth = 50;
    std::int16_t FLabelHeight = 16;
    std::int16_t FminFontSize = 6;
    std::int16_t FTextMargin = 2;
    velomark::live::LiveScale FScale;
    QString FStrXY;
    std::vector<QString> FWrittenTexts;
    std::vector<std::uint8_t> FHasValue; // per trend: a value has arrived
    std::vector<double> FLastPercent; // per trend: its pointer's last place on the scale (NaN: none)
    // A full pointer of each trend as drawn last (its number, colour and shape rarely
    // change): a repaint copies it instead of laying its number out again.
    struct TFlagPicture {
        QRect box, strip; // relative to the flag's top left
        QColor color, fontColor, background, outline;
        QString text, fontName;
        int fontSize = 0;
        qreal pixelRatio = 1;
        QPixmap picture;
        bool same(const TFlagPicture& o) const
        {
            return box == o.box && strip == o.strip && color == o.color && fontColor == o.fontColor
                && background == o.background && outline == o.outline && text == o.text && fontName == o.fontName
                && fontSize == o.fontSize && pixelRatio == o.pixelRatio;
        }
    };
    std::vector<TFlagPicture> FFlagPictures;
    QPixmap FFixedPicture;
    TFixedKey FFixedKey;
    QString FFixedStrXY;
    std::vector<QString> FFixedTexts;
};
