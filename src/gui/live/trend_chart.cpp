#include "live/trend_chart.h"

#include "live/trend_pen.h"
#include "toolkit/app_fonts.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using velomark::live::TrendScaleGeometry;
using velomark::live::TrendSegment;

namespace {

// Rounding to the nearest integer, halves to even (the default rounding mode).
int roundEven(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

const QColor kFieldColor(44, 62, 80);

} // namespace

std::optional<int> velomark::live::trendShare(double value, const TrendScaleGeometry& scale)
{
    if (isErroneousTrendValue(value))
        return std::nullopt;
    const double lo = std::min(scale.newMin, scale.newMax);
    const double hi = std::max(scale.newMin, scale.newMax);
    const double x = std::clamp(value, lo, hi);
    const double range = hi - lo;
    if (range <= 0)
        return 0;
    const double offset = scale.inverse ? scale.newMin - x : x - scale.newMin;
    return roundEven(offset / range * 100.0);
}

std::optional<QPoint> velomark::live::trendPoint(
    double value, const TrendScaleGeometry& scale, int orientation, int fieldWidth)
{
    const std::optional<int> p = trendShare(value, scale);
    if (!p)
        return std::nullopt;
    if (orientation == 0)
        return QPoint(roundEven(double(*p) * scale.width / 100.0) + scale.left, 1);
    return QPoint(fieldWidth - 3, scale.height + scale.top - roundEven(double(*p) * scale.height / 100.0));
}

// ---- the field ----

TFieldPanel::TFieldPanel(QWidget* owner)
    : TWidget_panel(owner)
{
    FColor = kFieldColor;
    FFontColor = Qt::white;
    FFontName = QString::fromLatin1(velomark::ui::LetteringFace);
    FBorderColor = Qt::white;
    FClock = [] { return QDateTime::currentDateTime(); };
    hide();
}

void TFieldPanel::setgOrientation(int orientation)
{
    orientation = orientation == 1 ? 1 : 0;
    if (orientation == FOrientation)
        return;
    FOrientation = orientation;
    RepaintField();
}

void TFieldPanel::setgStrXY(const QString& strXY)
{
    if (strXY == FStrXY)
        return;
    FStrXY = strXY;
    RepaintField();
}

std::vector<int> TFieldPanel::gridPositions() const
{
    std::vector<int> out;
    const QStringList items = FStrXY.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const QStringList xy = item.split(QLatin1Char('!'));
        if (xy.size() != 2)
            continue;
        bool ok = false;
        const int v = xy.at(FOrientation == 0 ? 0 : 1).trimmed().toInt(&ok);
        if (ok)
            out.push_back(v);
    }
    return out;
}

void TFieldPanel::UpdatePanelRect()
{
    TWidget_panel::UpdatePanelRect();
    ensureRing();
}

void TFieldPanel::ensureRing()
{
    if (FRepainting)
        return;
    if (FRing.isNull() || FRing.size() != contentRect().size() || FRingOrientation != FOrientation)
        RepaintField();
}

void TFieldPanel::RepaintField()
{
    if (FRepainting)
        return;
    FRepainting = true;
    FRing = QImage(contentRect().size(), QImage::Format_RGB32);
    FRing.fill(FColor);
    FHead = 0;
    FRingOrientation = FOrientation;
    FGrid = gridPositions();
    PaintValueLines();
    PaintTimeLines();
    FoldOr = FOrientation;
    if (FonPaintField)
        FonPaintField(this);
    FRepainting = false;
    update();
}

void TFieldPanel::paintOnRing(int axisFrom, int axisTo, const std::function<void(QPainter&)>& draw)
{
    const int extent = FOrientation == 0 ? FRing.height() : FRing.width();
    // Field row (column) a sits in ring row (column) a - 1 + head, up to the seam.
    const int seam = extent - FHead + 1;
    QPainter p(&FRing);
    const auto pass = [&](int offset) {
        p.resetTransform();
        if (FOrientation == 0)
            p.translate(-1, offset);
        else
            p.translate(offset, -1);
        p.setClipRect(contentRect());
        draw(p);
    };
    if (axisFrom < seam)
        pass(FHead - 1);
    if (axisTo >= seam && FHead > 0)
        pass(FHead - 1 - extent);
}

void TFieldPanel::clearAxisRange(int from, int to)
{
    const int n = to - from + 1;
    if (n <= 0)
        return;
    paintOnRing(from, to, [&](QPainter& p) {
        const QRect c = contentRect();
        if (FOrientation == 0) {
            p.fillRect(QRect(c.left(), from, c.width(), n), FColor);
            for (int x : FGrid)
                p.fillRect(QRect(x, from, 1, n), FValueLineColor);
        } else {
            p.fillRect(QRect(from, c.top(), n, c.height()), FColor);
            for (int y : FGrid)
                p.fillRect(QRect(from, y, n, 1), FValueLineColor);
        }
    });
}

void TFieldPanel::PaintValueLines()
{
    ensureRing();
    const QRect c = contentRect();
    const int axisTo = FOrientation == 0 ? c.bottom() : c.right();
    paintOnRing(1, axisTo, [&](QPainter& p) {
        p.setPen(QPen(FValueLineColor, 1));
        for (int v : FGrid) {
            if (FOrientation == 0)
                p.drawLine(v, 1, v, height() - 2);
            else
                p.drawLine(width() - 2, v, 1, v);
        }
    });
}

QFont TFieldPanel::timeFont() const
{
    QFont f = velomark::ui::programFont(FFontName, 10);
    f.setPixelSize(13); // a character cell about 15 pixels high
    f.setWeight(QFont::Normal);
    return f;
}

// The time line across the field at row (column) `at` and its label on the older side
// of it: 6 pixels below the line, or 6 pixels left of it written downwards.
void TFieldPanel::paintTimeLine(QPainter& p, int at, const QDateTime& time)
{
    p.setPen(QPen(FTimeLineColor, 1));
    if (FOrientation == 0)
        p.drawLine(1, at, width() - 2, at);
    else
        p.drawLine(at, 1, at, height() - 2);
    const QString text = time.toString(QStringLiteral("hh:mm:ss"));
    p.setFont(timeFont());
    const QFontMetrics fm(p.font());
    const int tw = fm.horizontalAdvance(text);
    const int th = fm.height();
    p.setPen(FFontColor);
    if (FOrientation == 0) {
        p.drawText(QRect(3, at + 6, tw + 2, th), Qt::AlignLeft | Qt::AlignTop, text);
    } else {
        p.save();
        p.translate(at - 6, height() - tw - 5);
        p.rotate(90);
        p.drawText(QRect(0, 0, tw + 2, th), Qt::AlignLeft | Qt::AlignTop, text);
        p.restore();
    }
}

void TFieldPanel::PaintTimeLines()
{
    if (FoldOr != FOrientation)
        FStepCount = 0;
    FStepLength = std::max((FOrientation == 0 ? height() - 2 : width() - 2) / std::max(FCountTimeLines, 1), 1);
    const QDateTime now = FClock();
    const QRect c = contentRect();
    paintOnRing(1, FOrientation == 0 ? c.bottom() : c.right(), [&](QPainter& p) {
        for (int k = 0; k < FCountTimeLines; ++k) {
            const int at = FOrientation == 0 ? FStepLength * k + 1 : width() - FStepLength * k - 2;
            // The labels count the chart's own milliseconds per pixel, so they tell the
            // time at which the field's leading edge was at that line.
            paintTimeLine(p, at, now.addMSecs(-qint64(FPeriod) * FStepLength * k));
        }
    });
    FStepCount = 0;
}

void TFieldPanel::PaintNewTimeLine()
{
    ensureRing();
    const int th = QFontMetrics(timeFont()).height();
    const QDateTime now = FClock();
    if (FOrientation == 0)
        paintOnRing(1, 1 + 6 + th, [&](QPainter& p) { paintTimeLine(p, 1, now); });
    else
        paintOnRing(width() - 2 - 6 - th, width() - 2, [&](QPainter& p) { paintTimeLine(p, width() - 2, now); });
    FStepCount = 0;
}

void TFieldPanel::ShiftField(int fuStep)
{
    ensureRing();
    if (fuStep <= 0)
        return;
    const int extent = FOrientation == 0 ? FRing.height() : FRing.width();
    fuStep = std::min(fuStep, extent);
    if (FOrientation == 0) {
        // Down: the ring's start moves back, the oldest rows become the newest.
        FHead = (FHead - fuStep % extent + extent) % extent;
        clearAxisRange(1, fuStep);
    } else {
        // To the left: the ring's start moves on, the oldest columns become the newest.
        FHead = (FHead + fuStep) % extent;
        clearAxisRange(width() - 1 - fuStep, width() - 2);
    }
    // FStepCount counts the pixels moved since the last time line, so the lines stay
    // FStepLength apart, as a full repaint draws them.
    FStepCount += fuStep;
    if (FStepCount >= FStepLength)
        PaintNewTimeLine();
    update();
}

void TFieldPanel::PaintTrendLine(QPoint newPoint, QPoint oldPoint, const QColor& fuTrendColor, int fuTrendWidth)
{
    PaintTrendLines({ TrendSegment { QLine(newPoint, oldPoint), fuTrendColor, fuTrendWidth } });
}

void TFieldPanel::PaintTrendLines(const std::vector<TrendSegment>& segments)
{
    ensureRing();
    if (segments.empty())
        return;
    int from = std::numeric_limits<int>::max();
    int to = std::numeric_limits<int>::min();
    int widest = 1;
    for (const TrendSegment& s : segments) {
        const int a = FOrientation == 0 ? s.line.y1() : s.line.x1();
        const int b = FOrientation == 0 ? s.line.y2() : s.line.x2();
        from = std::min({ from, a, b });
        to = std::max({ to, a, b });
        widest = std::max(widest, s.width);
    }
    std::vector<QLine> run;
    paintOnRing(from - widest, to + widest, [&](QPainter& p) {
        // Segments of one pen go out in one call.
        std::size_t i = 0;
        while (i < segments.size()) {
            const QColor color = segments[i].color;
            const int w = segments[i].width;
            run.clear();
            for (; i < segments.size() && segments[i].color == color && segments[i].width == w; ++i)
                run.push_back(segments[i].line);
            p.setPen(QPen(color, w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            p.drawLines(run.data(), int(run.size()));
        }
    });
    update();
}

void TFieldPanel::drawPicture(QPainter& p, const QRect& clip)
{
    const QRect c = contentRect();
    p.setClipRect(clip);
    if (FOrientation == 0) {
        const int h = FRing.height();
        p.drawImage(QPoint(c.left(), c.top()), FRing, QRect(0, FHead, FRing.width(), h - FHead));
        if (FHead > 0)
            p.drawImage(QPoint(c.left(), c.top() + h - FHead), FRing, QRect(0, 0, FRing.width(), FHead));
    } else {
        const int w = FRing.width();
        p.drawImage(QPoint(c.left(), c.top()), FRing, QRect(FHead, 0, w - FHead, FRing.height()));
        if (FHead > 0)
            p.drawImage(QPoint(c.left() + w - FHead, c.top()), FRing, QRect(0, 0, FHead, FRing.height()));
    }
    // The frame around the ring.
    const QColor edge = FBorderOn ? FBorderColor : FColor;
    p.fillRect(QRect(0, 0, width(), 1), edge);
    p.fillRect(QRect(0, height() - 1, width(), 1), edge);
    p.fillRect(QRect(0, 0, 1, height()), edge);
    p.fillRect(QRect(width() - 1, 0, 1, height()), edge);
}

void TFieldPanel::paintEvent(QPaintEvent* event)
{
    ensureRing();
    QPainter p(this);
    drawPicture(p, event->rect());
}

QImage TFieldPanel::FieldImage()
{
    ensureRing();
    QImage out(size(), QImage::Format_RGB32);
    QPainter p(&out);
    drawPicture(p, out.rect());
    return out;
}

void TFieldPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && FonFieldClick)
        FonFieldClick(this);
}
