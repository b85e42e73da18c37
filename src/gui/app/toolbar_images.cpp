/*
 * Paints nine small toolbar pictures in code, each on its own transparent, antialiased square
 * pixmap of ToolbarImageSize, and returns them as one list. Each drawing function paints at fixed
 * coordinates, not scaled to ToolbarImageSize, and paint() wraps it in a fresh pixmap and painter.
 * The right arrow is the left arrow mirrored, and the three chart tiles share one drawing in
 * different colours.
 */
#include "app/toolbar_images.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace velomark {
namespace {

const QColor kArrowFill(52, 168, 83);
const QColor kArrowEdge(20, 100, 40);
const QColor kInk(40, 40, 40);

// Every picture starts from a transparent fill, so only what the drawing function paints shows
// over the toolbar.
QPixmap paint(const std::function<void(QPainter&)>& draw)
{
    QPixmap pm(ToolbarImageSize, ToolbarImageSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return pm;
}

// A thick arrow pointing left; mirrored for the right-pointing picture.
void arrowLeft(QPainter& p)
{
    // The tip is at (2,12); the head spans y 3.5 to 20.5 at x=11, and the shaft runs from there to
    // x=21.5 between y 8.5 and 15.5.
    QPainterPath path;
    path.moveTo(2, 12);
    path.lineTo(11, 3.5);
    path.lineTo(11, 8.5);
    path.lineTo(21.5, 8.5);
    path.lineTo(21.5, 15.5);
    path.lineTo(11, 15.5);
    path.lineTo(11, 20.5);
    path.closeSubpath();
    p.setPen(QPen(kArrowEdge, 1.2));
    p.setBrush(kArrowFill);
    p.drawPath(path);
}

void wrenchAndScrewdriver(QPainter& p)
{
    // Screwdriver from the lower right to the upper left: grey blade, orange grip.
    p.save();
    // Rotating about the centre (12,12) puts the blade (y -11 to 0 on the turned axis) toward the
    // upper left and the grip (0 to 10.5) toward the lower right.
    p.translate(12, 12);
    p.rotate(45);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 160));
    p.drawRect(QRectF(-1.2, -11, 2.4, 11));
    p.setBrush(QColor(235, 130, 30));
    p.setPen(QPen(QColor(150, 70, 10), 0.8));
    p.drawRoundedRect(QRectF(-2.6, 0, 5.2, 10.5), 1.5, 1.5);
    p.restore();

    // Wrench from the lower left to the upper right, with an open jaw at the top.
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    const QColor steel(95, 105, 120);
    p.setPen(QPen(QColor(50, 55, 65), 0.8));
    p.setBrush(steel);
    // The head circle (centre y=-7.5, radius 4.6) reaches y=-12.1; subtracting the jaw rectangle
    // (y -13 to -7) cuts its top open down to the circle's centre.
    QPainterPath wrench;
    wrench.addRoundedRect(QRectF(-1.8, -6, 3.6, 17), 1.5, 1.5);
    QPainterPath head;
    head.addEllipse(QPointF(0, -7.5), 4.6, 4.6);
    QPainterPath jaw;
    jaw.addRect(QRectF(-1.7, -13, 3.4, 6));
    p.drawPath(wrench.united(head).subtracted(jaw));
    p.restore();
}

void framedBarChart(QPainter& p)
{
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(2.5, 2.5, 19, 19));
    p.setPen(Qt::NoPen);
    const QColor bars[] = { QColor(41, 128, 185), QColor(231, 76, 60), QColor(39, 174, 96), QColor(241, 196, 15) };
    // All bars stand on y=19.5; for example bar 1, 13 high, is drawn from y=6.5 at x=9.
    const int heights[] = { 8, 13, 6, 11 };
    for (int i = 0; i < 4; ++i) {
        p.setBrush(bars[i]);
        p.drawRect(QRectF(5 + i * 4, 19.5 - heights[i], 3, heights[i]));
    }
}

void diagonalArrow(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    // The head's base lies two thirds along the line, widened by a perpendicular of the same
    // length: from (7,7) to (2.5,2.5), d=(-1.5,-1.5) and side=(1.5,-1.5), giving corners (4.9,3.1)
    // and (3.1,4.9).
    const QPointF d = (to - from) / 3.0;
    const QPointF side(-d.y(), d.x());
    QPolygonF head;
    head << to << to - d + side * 0.6 << to - d - side * 0.6;
    p.drawPolygon(head);
}

void rectangleWithResizeArrows(QPainter& p)
{
    p.setPen(QPen(kInk, 1.2, Qt::DashLine));
    p.setBrush(QColor(189, 195, 199));
    p.drawRect(QRectF(7.5, 7.5, 9, 9));
    p.setPen(QPen(QColor(41, 128, 185), 1.6));
    p.setBrush(QColor(41, 128, 185));
    diagonalArrow(p, { 7, 7 }, { 2.5, 2.5 });
    diagonalArrow(p, { 17, 7 }, { 21.5, 2.5 });
    diagonalArrow(p, { 7, 17 }, { 2.5, 21.5 });
    diagonalArrow(p, { 17, 17 }, { 21.5, 21.5 });
}

void envelopeWithCross(QPainter& p)
{
    p.setPen(QPen(QColor(90, 90, 90), 1.2));
    p.setBrush(QColor(250, 245, 225));
    p.drawRect(QRectF(1.5, 4.5, 19, 13));
    // The flap is a V from the two top corners down to (11,12).
    p.drawPolyline(QPolygonF({ QPointF(1.5, 4.5), QPointF(11, 12), QPointF(20.5, 4.5) }));
    p.setPen(QPen(QColor(215, 30, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14.5, 14.5), QPointF(21.5, 21.5));
    p.drawLine(QPointF(21.5, 14.5), QPointF(14.5, 21.5));
}

// A rounded coloured tile with a small white trend line on it.
void chartTile(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 4, 4);
    // Translucent white axes behind the opaque trend line.
    p.setPen(QPen(QColor(255, 255, 255, 140), 1));
    p.drawLine(QPointF(5, 18.5), QPointF(19, 18.5));
    p.drawLine(QPointF(5.5, 5), QPointF(5.5, 19));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({ QPointF(6, 15), QPointF(10, 10), QPointF(13, 13), QPointF(18.5, 6) }));
}

} // namespace

QList<QPixmap> toolbarImages()
{
    QList<QPixmap> list;
    // List order: left arrow, right arrow, tools, bar chart, resize, crossed envelope, then
    // orange, red and green tiles; the horizontal flip turns the left arrow into the right one.
    list << paint(arrowLeft) << paint(arrowLeft).transformed(QTransform::fromScale(-1, 1))
         << paint(wrenchAndScrewdriver) << paint(framedBarChart) << paint(rectangleWithResizeArrows)
         << paint(envelopeWithCross) << paint([](QPainter& p) { chartTile(p, QColor(243, 156, 18)); })
         << paint([](QPainter& p) { chartTile(p, QColor(220, 50, 40)); })
         << paint([](QPainter& p) { chartTile(p, QColor(39, 174, 96)); });
    return list;
}

} // namespace velomark
