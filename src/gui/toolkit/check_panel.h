#pragma once
// The owner-drawn check box: a square panel that a click flips between unchecked
// and checked; checked shows a black ring in the box colour.

#include "toolkit/widget_panel.h"

class TCheck_panel : public TWidget_panel {
    Q_OBJECT

public:
    explicit TCheck_panel(QWidget* owner = nullptr);

    bool gValue() const { return FValue != 0; }
    // Stores and repaints; raises nothing.
    void setgValue(bool value);
    int gSize() const { return FSize; }
    // Sets width and height.
    void setgSize(int size);
    // What a click does: flips the value, repaints and raises FChangeValue.
    void Click();

    int FValue = 0;
    int FSize = 20;
    TNotifyEvent FChangeValue;

protected:
    void PaintContent(QPainter& Canvas) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

namespace velomark::ui {

// The two squares of a checked box of side `size`, centred in it: the black one
// (side size - size/4) and the inner one in the box colour (side size - size/2).
QRect checkOuterSquare(int size);
QRect checkInnerSquare(int size);

} // namespace velomark::ui
