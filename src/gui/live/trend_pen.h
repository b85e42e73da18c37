#pragma once
// One trend of the live trend chart: its colour and line width, the number shown in
// its pointer on the scale strip, the current value and the pointer's geometry for
// the strip's orientation. The scale strip draws the pointers from these pens; the
// chart draws the lines with them.

#include <QColor>
#include <QPoint>
#include <QString>

namespace velomark::live {

// A value that draws no point and sends the pointer to the far edge: not a number, or
// the recorder's failed-measurement marker (which the indicators show as "nan").
bool isErroneousTrendValue(double value);

} // namespace velomark::live

class TTrendPen {
public:
    // Pen of trend `trendIndex` (0-based): palette colour of that index, number index + 1.
    explicit TTrendPen(int trendIndex = 0, int orientation = 0);

    // Takes the strip's orientation and the pointer geometry that goes with it:
    // 0 (horizontal strip) pointer 4, 26 deep, 21 wide; 1 (vertical strip) 5, 19, 30.
    void UpDateOrientation(int fuOrientation);
    // Stores the current value; a value that is not a number puts the pen into error
    // mode for good (its pointer stays at the far edge of the scale).
    void GetValue(float fuValue);

    int gOrientation() const { return FOrientation; }
    float gValue() const { return FValue; }
    QPoint gPosition() const { return FPosition; }
    void setgPosition(const QPoint& p) { FPosition = p; }
    QColor gColor() const { return FColor; }
    void setgColor(const QColor& c) { FColor = c; }
    int gTrendWidth() const { return FTrendWidth; }
    void setgTrendWidth(int w) { FTrendWidth = w; }
    QString gText() const { return FText; }
    void setgText(const QString& t) { FText = t; }
    QColor gFontColor() const { return FFontColor; }
    QString gFontName() const { return FFontName; }
    int gFontSize() const { return FFontSize; }
    int gWidth() const { return FWidth; }
    int gHeigth() const { return FHeigth; }
    int gPointerSize() const { return FPointerSize; }
    bool gErrMode() const { return FErrMode != 0; }

private:
    int FOrientation = 0;
    QColor FColor;
    int FTrendWidth = 2;
    QString FText;
    float FValue = 0;
    QPoint FPosition;
    int FErrMode = 0;
    int FPointerSize = 4;
    int FHeigth = 26;
    int FWidth = 21;
    QColor FFontColor = Qt::white;
    int FFontSize = 10;
    QString FFontName;
};
