/*
 * A square check panel whose size is its side length. A left release inside it flips the value and
 * notifies FChangeValue. A checked box paints two centred squares computed from the side: black
 * first, then the box colour.
 */
#include "toolkit/check_panel.h"

#include <QMouseEvent>
#include <QPainter>

namespace velomark::ui {

namespace {
QRect centredSquare(int box, int side)
{
    // Example: box 20, side 15 gives offset 2 and the rect (2, 2, 15, 15).
    const int offset = (box - side) / 2;
    return QRect(offset, offset, side, side);
}
} // namespace

QRect checkOuterSquare(int size)
{
    // For size 20 the outer square has side 15 at offset 2, and the inner square has side 10 at
    // offset 5.
    return centredSquare(size, size - size / 4);
}

QRect checkInnerSquare(int size)
{
    return centredSquare(size, size - size / 2);
}

} // namespace velomark::ui

TCheck_panel::TCheck_panel(QWidget* owner)
    : TWidget_panel(owner)
{
    FColor = velomark::ui::themeColor(0);
    FBorder = QStringLiteral("1111");
    // The panel is resized to the default side of 20.
    setgSize(FSize);
}

void TCheck_panel::setgValue(bool value)
{
    FValue = value ? 1 : 0;
    update();
}

void TCheck_panel::setgSize(int size)
{
    FSize = size;
    resize(size, size);
}

void TCheck_panel::Click()
{
    FValue = FValue ? 0 : 1;
    update();
    // FChangeValue is raised after the repaint is queued, so gValue already holds the new value.
    if (FChangeValue)
        FChangeValue(this);
}

void TCheck_panel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}

void TCheck_panel::PaintContent(QPainter& Canvas)
{
    // An unchecked box paints nothing of its own.
    if (!FValue)
        return;
    Canvas.fillRect(velomark::ui::checkOuterSquare(FSize), Qt::black);
    Canvas.fillRect(velomark::ui::checkInnerSquare(FSize), FColor);
}
