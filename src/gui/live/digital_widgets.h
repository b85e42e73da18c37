#pragma once
// The painted label panel every live widget is built from (TMyPanel), the digital
// channel indicator (TVidgetDC: name plate, value in the seven-segment face, unit
// plate) and the small relay and digital-input indicators (TVidgetDigital).
//
// The child panels create and arrange them; the live area writes new values into
// them. A new value only marks the widget for painting, so a burst of values costs one
// paint per frame, and a hidden widget costs nothing.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class QPainter;

namespace velomark::live {

// Rounding of the live widgets: to the nearest integer, halves to even.
int roundHalfEven(double x);

// The font of a live widget: the program's faces ("Digital-7 MonoItalic", "GOST type
// B") map onto the embedded ones; other names are taken as they are.
QFont liveFont(const QString& name, int pointSize, bool italic = false);

// Extent of a text in a font (width by advance, height by line height).
QSize textExtent(const QString& text, const QFont& font);

// Fills the part of `widget` that none of its shown opaque children covers (they paint
// every pixel of their own area over it).
void fillUncovered(QPainter& painter, const QWidget& widget, const QColor& color);

} // namespace velomark::live

// One rounded corner: two radii, base^exponent x panel height each (x radius first).
struct TCornerCut {
    std::uint8_t enabled = 1;
    float base1 = 2.0f;
    float base2 = 2.0f;
    std::int16_t exponent1 = -1;
    std::int16_t exponent2 = -1;
    friend bool operator==(const TCornerCut&, const TCornerCut&) = default;
};

// Panel types.
enum TMyPanelType : std::uint8_t { ptName = 0, ptValue = 1, ptUnit = 2, ptContainer = 3 };

class TMyPanel : public QWidget {
    Q_OBJECT

public:
    explicit TMyPanel(QWidget* AOwner = nullptr);

    // Switches all four corner cuts off.
    void SetCornerCutSettings();

    struct TAutoText {
        int fontSize = 0;
        QPoint position;
    };
    // The font size at which fuText fits fuRect (the automatic search, margins not
    // counted in the fit test) and where it is drawn with fuAlligment (0 left plus
    // margin, 1 centre, 2 right minus margin).
    static TAutoText AutoText(
        const QString& fuText, const QRect& fuRect, const QFont& fuFont, int fuAlligment, int fuMargin);

    // The automatic size of a text in a w x h area with this panel's font and margin:
    // from `startSize` up while it fits with room, back one step unless it fits
    // exactly, down to `minSize` when nothing fitted. `margin` 0 for AutoText.
    static int FitFontSize(
        const QString& text, const QFont& font, int width, int height, int margin, int startSize, int minSize);

    QString gText() const { return FText; }
    void setgText(const QString& text);
    QColor gColor() const { return FColor; }
    void setgColor(const QColor& c);
    QColor gFontColor() const { return FFontColor; }
    void setgFontColor(const QColor& c);
    int gFontSize() const { return FFontSize; }
    void setgFontSize(int size);
    bool gFontItalic() const { return FFontStyle; }
    void setgFontItalic(bool italic);
    QString gFontName() const { return FFontName; }
    void setgFontName(const QString& name);
    QColor gFontBrush() const { return FFontBrush; }
    void setgFontBrush(const QColor& c);
    std::uint8_t gTextAlligment() const { return FTextAlligment; }
    void setgTextAlligment(std::uint8_t a);
    std::uint8_t gPanelType() const { return FPanelType; }
    void setgPanelType(std::uint8_t t);
    int gMargin() const { return FMargin; }
    void setgMargin(int m);
    bool gAutoFontSize() const { return FAutoFontSize; }
    void setgAutoFontSize(bool on);
    int gMinFontSize() const { return FMinFontSize; }
    void setgMinFontSize(int size) { FMinFontSize = std::int16_t(size); }
    QColor gColorOfParent() const { return FColorOfParent; }
    void setgColorOfParent(const QColor& c);
    bool gBorderOn() const { return FBorderOn; }
    void setgBorderOn(bool on);
    int gBorderWidth() const { return FBorderWidth; }
    void setgBorderWidth(int w);
    QColor gBorderColor() const { return FBorderColor; }
    void setgBorderColor(const QColor& c);
    std::uint8_t gBorderType() const { return FBorderType; }
    void setgBorderType(std::uint8_t t);

    // The font the text is drawn with at `size` points.
    QFont fontAt(int size) const;
    // The size and place of the text as last painted (or laid out).
    QSize sizeOfText() const { return FSizeOfText; }
    QPoint positionOfText() const { return FPositionOfText; }
    // Works out the font size and text position for the current size and text
    // without painting; painting does the same.
    void LayoutText();

    QRect FpanelRect;
    std::array<TCornerCut, 4> FCornersCutArr {}; // top-left, top-right, bottom-right, bottom-left

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The panel's painting (fill, corners, border, text); widgets built on the panel
    // add their own drawing after calling it.
    virtual void Paint(QPainter& Canvas);
    void DrawCornerCut(QPainter& Canvas, int corner);
    void DrawBorder(QPainter& Canvas);
    void DrawText(QPainter& Canvas);
    // Fill, corners, the name plate's line and the border: what does not depend on the
    // text.
    void DrawBackground(QPainter& Canvas);

    QString FText;
    QColor FFontColor = Qt::black;
    int FFontSize = 12;
    bool FFontStyle = false; // italic
    QString FFontName = QStringLiteral("Tahoma");
    QColor FFontBrush = Qt::transparent;
    QColor FColor = QColor(44, 62, 80);
    std::uint8_t FPanelType = ptName;
    std::uint8_t FTextAlligment = 0; // 0 left, 1 centre, 2 right
    QSize FSizeOfText;
    QPoint FPositionOfText;
    std::int16_t FMargin = 5;
    bool FAutoFontSize = true;
    std::int16_t FMinFontSize = 8;
    QColor FColorOfParent = QColor(44, 62, 80);
    bool FisPainting = false;
    bool FBorderOn = false;
    int FBorderWidth = 1;
    QColor FBorderColor = Qt::white;
    std::uint8_t FBorderType = 0; // 0 rectangle, 1 left and right, 2 left, right and bottom
    int FDrawnFontSize = 12; // the size the text is drawn at after fitting

private:
    // What the drawn size and the text's extent were last worked out for.
    struct TTextFit {
        QString text;
        QSize area;
        QString face;
        int fontSize = -1;
        int margin = 0;
        int minSize = 0;
        bool italic = false;
        bool autoSize = false;
        friend bool operator==(const TTextFit&, const TTextFit&) = default;
    };
    TTextFit FTextFit;
    QFont FDrawnFont; // the font at FDrawnFontSize, kept with the fit
    int FDrawnAscent = 0;

    // Everything the panel's fixed picture shows. The value plate's text changes with
    // every value and is drawn over the picture; any other panel's text is part of it.
    struct TPictureKey {
        QSize size;
        qreal pixelRatio = 1.0;
        QColor color;
        QColor colorOfParent;
        QColor borderColor;
        std::array<TCornerCut, 4> corners {};
        std::uint8_t panelType = 0;
        std::uint8_t borderType = 0;
        bool borderOn = false;
        int borderWidth = 1;
        // the text, when the picture holds it
        QString text;
        QFont font;
        QColor fontColor;
        QColor fontBrush;
        QPoint textPosition;
        QSize textSize;
        friend bool operator==(const TPictureKey&, const TPictureKey&) = default;
    };
    bool TextInPicture() const { return FPanelType != ptValue; }
    TPictureKey PictureKey(const QPainter& Canvas) const;
    QPixmap FPicture;
    TPictureKey FPictureKey;
};

// The digital channel indicator: name plate, value field and unit plate.
class TVidgetDC : public TMyPanel {
    Q_OBJECT

public:
    explicit TVidgetDC(QWidget* AOwner = nullptr);

    // Puts name and unit on their plates and sizes the value font for the widest value
    // the channel can show (its digit positions, a point, a minus for a negative scale).
    void SetSettingsOfDC();
    // The template SetSettingsOfDC sizes the value font for.
    QString ValueTemplate() const;

    QString gName() const { return FName; }
    void setgName(const QString& s) { FName = s; }
    QString gValue() const { return FValue; }
    void setgValue(const QString& s) { FValue = s; }
    QString gUnit() const { return FUnit; }
    void setgUnit(const QString& s) { FUnit = s; }
    double gminOfScale() const { return FminOfScale; }
    void setgminOfScale(double v) { FminOfScale = v; }
    double gmaxOfScale() const { return FmaxOfScale; }
    void setgmaxOfScale(double v) { FmaxOfScale = v; }
    int gPointPos() const { return FPointPos; }
    void setgPointPos(int v) { FPointPos = std::int16_t(v); }
    int gCountOfBits() const { return FCountOfBits; }
    void setgCountOfBits(int v) { FCountOfBits = std::int16_t(v); }
    int gNamePanelPart() const { return FNamePanelPart; }
    void setgNamePanelPart(int v) { FNamePanelPart = std::int16_t(v); }
    int gValuePanelPart() const { return FValuePanelPart; }
    void setgValuePanelPart(int v) { FValuePanelPart = std::int16_t(v); }
    int gUnitPanelPart() const { return FUnitPanelPart; }
    void setgUnitPanelPart(int v) { FUnitPanelPart = std::int16_t(v); }
    int gUnitPosition() const { return FUnitPosition; }
    void setgUnitPosition(int v) { FUnitPosition = std::uint8_t(v); }

    // Shows a new value: the value field's text, painted with the next frame.
    void ShowValue(const QString& text);
    // Lays the three plates out for the current size (also the resize handler).
    // With gPlatesHoldText on, a name or unit plate whose share of a small indicator
    // is lower than its text at the smallest automatic size gets that text's height,
    // when the indicator has room for all three texts (see MinimumTextHeight); the
    // value field takes the rest.
    void ResizeDC();
    bool gPlatesHoldText() const { return FPlatesHoldText; }
    void setgPlatesHoldText(bool on) { FPlatesHoldText = on; }
    // The height a plate needs to hold one line of its text at its smallest automatic
    // size, its frame included.
    static int PlateTextHeight(const TMyPanel& plate);
    // The least height at which every plate holds its text: the three plates' needs.
    int MinimumTextHeight() const;

    TMyPanel* cNamePanel = nullptr;
    TMyPanel* cValuePanel = nullptr;
    TMyPanel* cUnitPanel = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString FName = QStringLiteral("Channal");
    QString FValue = QStringLiteral("- - - -");
    QString FUnit = QStringLiteral("ед.");
    bool FPlatesHoldText = false; // plates no lower than their texts (the bar widget's indicator)
    std::int16_t FNamePanelPart = 20;
    std::int16_t FValuePanelPart = 60;
    std::int16_t FUnitPanelPart = 20;
    std::uint8_t FUnitPosition = 0;
    std::int16_t FPointPos = 0;
    std::int16_t FCountOfBits = 4;
    double FminOfScale = 0.0;
    double FmaxOfScale = 100.0;
};

// A relay (type 0) or digital-input (type 1) indicator, 50 x 53.
class TVidgetDigital : public QWidget {
    Q_OBJECT

public:
    TVidgetDigital(QWidget* AOwner, std::uint8_t TypeOfVidget);

    std::uint8_t gTypeOfVidget() const { return FTypeOfVidget; }
    QString gText() const { return FText; }
    void setgText(const QString& s);
    std::uint8_t gValue() const { return FValue; }
    // A new state, painted with the next frame when it differs.
    void setgValue(std::uint8_t v);
    QColor gColor() const { return FColor; }
    void setgColor(const QColor& c);
    QColor gValueColor() const { return FValueColor; }
    void setgValueColor(const QColor& c);
    QString gFontName() const { return FFontName; }
    void setgFontName(const QString& s);
    QColor gFontColor() const { return FFontColor; }
    void setgFontColor(const QColor& c);
    int gFontSize() const { return FFontSize; }
    void setgFontSize(int s);
    std::uint8_t gTextAlligment() const { return FTextAlligment; }
    void setgTextAlligment(std::uint8_t a);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint8_t FTypeOfVidget = 0;
    QString FText = QStringLiteral("1");
    std::uint8_t FValue = 0;
    QColor FValueColor;
    QColor FColor = QColor(44, 62, 80);
    QString FFontName = QStringLiteral("Tahoma");
    QColor FFontColor = Qt::white;
    int FFontSize = 12;
    std::uint8_t FTextAlligment = 2; // 0 left, 1 right, 2 centre
    QColor FBorderColor = Qt::white;
};
