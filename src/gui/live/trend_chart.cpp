#include "live/trend_chart.h"

#include "live/live_scales.h"
#include "live/scale_panel.h"
#include "live/trend_pen.h"
#include "toolkit/app_fonts.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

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
    LiveScale s;
    s.inverse = scale.inverse;
    s.newMin = float(scale.newMin);
    s.newMax = float(scale.newMax);
    s.range = std::fabs(s.newMax - s.newMin);
    const double p = valuePercent(float(value), s);
    // A scale without range puts every value at its start.
    return std::isnan(p) ? 0 : int(p);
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
    invalidate();
}

void TFieldPanel::setgStrXY(const QString& strXY)
{
    if (strXY == FStrXY)
        return;
    FStrXY = strXY;
    invalidate();
}

void TFieldPanel::invalidate()
{
    FRingOrientation = -1;
    update();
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
    invalidate();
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
    QPainter painter(&FRing);
    FRepaintPainter = &painter;
    PaintValueLines();
    // The history goes down before the time lines: the owner draws it as its ticks drew
    // it, moving the field as they did, and the time lines and their labels lie over it
    // as those of live drawing lie over the older part of the field.
    if (FonPaintField)
        FonPaintField(this);
    PaintTimeLines();
    FRepaintPainter = nullptr;
    painter.end();
    FoldOr = FOrientation;
    FRepainting = false;
    update();
}

void TFieldPanel::paintOnRing(int axisFrom, int axisTo, const std::function<void(QPainter&)>& draw)
{
    const int extent = FOrientation == 0 ? FRing.height() : FRing.width();
    // Field row (column) a sits in ring row (column) a - 1 + head, up to the seam.
    const int seam = extent - FHead + 1;
    // A full repaint draws everything with one painter.
    std::optional<QPainter> own;
    if (!FRepaintPainter)
        own.emplace(&FRing);
    QPainter& p = FRepaintPainter ? *FRepaintPainter : *own;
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
    markDirty(axisFrom, axisTo);
}

void TFieldPanel::markDirty(int axisFrom, int axisTo)
{
    if (FRepainting)
        return; // the whole field is shown when the full repaint ends
    const QRect c = contentRect();
    const QRect r = (FOrientation == 0 ? QRect(c.left(), axisFrom, c.width(), axisTo - axisFrom + 1)
                                       : QRect(axisFrom, c.top(), axisTo - axisFrom + 1, c.height()))
        & c;
    if (!r.isEmpty())
        update(r);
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

void TFieldPanel::MoveField(int fuStep)
{
    ensureRing();
    if (fuStep <= 0)
        return;
    const int extent = FOrientation == 0 ? FRing.height() : FRing.width();
    fuStep = std::min(fuStep, extent);
    // Down: the ring's start moves back, the oldest rows become the newest. To the left:
    // the ring's start moves on, the oldest columns become the newest.
    FHead = FOrientation == 0 ? (FHead - fuStep + extent) % extent : (FHead + fuStep) % extent;
    // What the screen shows moves along in the window's backing store (the toolkit
    // scrolls it, and moves the areas still to be painted with it), so a tick paints
    // only what it drew.
    if (!FRepainting && isVisible())
        scroll(FOrientation == 0 ? 0 : -fuStep, FOrientation == 0 ? fuStep : 0, contentRect());
    if (FOrientation == 0)
        clearAxisRange(1, fuStep);
    else
        clearAxisRange(width() - 1 - fuStep, width() - 2);
}

void TFieldPanel::ShiftField(int fuStep)
{
    ensureRing();
    if (fuStep <= 0)
        return;
    MoveField(fuStep);
    // FStepCount counts the pixels moved since the last time line, so the lines stay
    // FStepLength apart, as a full repaint draws them.
    FStepCount += fuStep;
    if (FStepCount >= FStepLength)
        PaintNewTimeLine();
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
}

void TFieldPanel::drawPicture(QPainter& p)
{
    const QRect c = contentRect();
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
    p.setClipRegion(event->region());
    drawPicture(p);
}

QImage TFieldPanel::FieldImage()
{
    ensureRing();
    QImage out(size(), QImage::Format_RGB32);
    QPainter p(&out);
    drawPicture(p);
    return out;
}

void TFieldPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && FonFieldClick)
        FonFieldClick(this);
}

// ---- the chart ----

namespace velomark::live {

namespace {

constexpr int kScaleThickness = 50;

// Local date and time as a calendar date-time value (days since 1899-12-30). Every
// value of every trend is stamped, and looking the zone's offset up reads the zone data
// each time: the offset is looked up again only once a minute has passed (values are
// stamped on the UI thread).
double nowDateTime()
{
    thread_local bool known = false;
    thread_local qint64 offsetMs = 0;
    thread_local qint64 offsetAt = 0;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    if (!known || utcMs < offsetAt || utcMs - offsetAt >= 60000) {
        known = true;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
        offsetAt = utcMs;
    }
    return 25569.0 + double(utcMs + offsetMs) / 86400000.0;
}

} // namespace

TChartPanel::TChartPanel(QWidget* AOwner)
    : TWidget_panel(AOwner)
{
    FColor = kFieldColor;
    ScalePanel = new TScalePanel(this);
    FieldPanel = new TFieldPanel(this);
    FieldPanel->FonFieldClick = [this](QObject*) { setgOrientation(FOrientation == 0 ? 1 : 0); };
    FieldPanel->FonPaintField = [this](TFieldPanel* field) { paintHistory(field); };
    ScalePanel->FonChangeFkRound = [this](QObject*) { FieldPanel->setgStrXY(ScalePanel->gStrXY()); };
    chTimer.setInterval(FPeriod);
    QObject::connect(&chTimer, &QTimer::timeout, this, [this] { TimerTick(); });
    TestS.setgInterval(100);
    // The test signal is a test aid: nothing is drawn from it.
    TestS.FAfterNewValue = [](TSignalTest*) {};
}

TChartPanel::~TChartPanel()
{
    TestS.Stop();
    chTimer.stop();
}

void TChartPanel::SetScale(double minOfScale, double maxOfScale, int pointPos)
{
    ScalePanel->setgminOfScale(minOfScale);
    ScalePanel->setgmaxOfScale(maxOfScale);
    ScalePanel->setgPointPos(pointPos);
    ScalePanel->ResizeScale();
    // Points of the history move with the scale.
    FieldPanel->RepaintField();
}

void TChartPanel::setgOrientation(int orientation)
{
    orientation = orientation == 1 ? 1 : 0;
    if (orientation == FOrientation)
        return;
    FOrientation = orientation;
    ShowChart();
}

void TChartPanel::UpdatePanelRect()
{
    TWidget_panel::UpdatePanelRect();
    ShowChart();
}

int TChartPanel::timeExtent() const
{
    return FOrientation == 0 ? FieldPanel->height() : FieldPanel->width();
}

void TChartPanel::CreateTrends()
{
    ScalePanel->setgOrientation(FOrientation);
    ScalePanel->CreateTrends(FCountOfTrends);
    const int length = std::max(timeExtent(), 0) + 10;
    buffT = std::make_unique<TTrendCyclicBuff>(FCountOfTrends, length);
    FTraceTrends = FCountOfTrends;
    FTickLength = length;
    FTicks.assign(std::size_t(FTickLength) * std::size_t(FTraceTrends), TickTrace {});
    FTickHead = 0;
    FTickCount = 0;
    FSeen.assign(std::size_t(FTraceTrends), 0);
    FTrendsFlag = true;
    TestS.Start();
    FieldPanel->RepaintField();
}

void TChartPanel::ShowChart()
{
    const int w = width();
    const int h = height();
    ScalePanel->setgOrientation(FOrientation);
    FieldPanel->setgOrientation(FOrientation);
    if (FOrientation == 0) {
        ScalePanel->setGeometry(0, 0, w, kScaleThickness);
        FieldPanel->SetSize(QRect(0, kScaleThickness, w, std::max(h - kScaleThickness, 0)));
    } else {
        ScalePanel->setGeometry(std::max(w - kScaleThickness, 0), 0, kScaleThickness, h);
        FieldPanel->SetSize(QRect(0, 0, std::max(w - kScaleThickness, 0), h));
    }
    // The scale first: the field's points are placed with it.
    ScalePanel->ResizeScale();
    fitHistory();
    ScalePanel->show();
    FieldPanel->show();
}

void TChartPanel::fitHistory()
{
    if (!FTrendsFlag)
        return;
    const int length = std::max(timeExtent(), 0) + 10;
    buffT->ChangeLength(length);
    if (length == FTickLength)
        return;
    std::vector<TickTrace> kept(std::size_t(length) * std::size_t(FTraceTrends));
    const int n = std::min(FTickCount, length);
    for (int t = 0; t < n; ++t) {
        const int from = (FTickHead + t) % FTickLength;
        std::copy_n(FTicks.begin() + std::ptrdiff_t(from) * FTraceTrends, FTraceTrends,
            kept.begin() + std::ptrdiff_t(t) * FTraceTrends);
    }
    FTicks = std::move(kept);
    FTickLength = length;
    FTickHead = 0;
    FTickCount = n;
}

void TChartPanel::StartTimer(int fuPeriod)
{
    FPeriod = std::max(fuPeriod, 1);
    FieldPanel->setgPeriod(FPeriod);
    chTimer.start(FPeriod);
}

void TChartPanel::StopTimer()
{
    chTimer.stop();
}

bool TChartPanel::AddTrendValue(int fuTrendIndex, float fuValue)
{
    if (!FTrendsFlag)
        return false;
    const std::uint8_t mark = isErroneousTrendValue(fuValue) ? 1 : 0;
    return buffT->Add(fuTrendIndex, TTrendValue { fuValue, nowDateTime(), mark });
}

bool TChartPanel::SetCurrentValue(int fuTrendIndex, float fuValue)
{
    return ScalePanel->SetCurrentValue(fuTrendIndex, fuValue);
}

void TChartPanel::NewValue(int fuTrendIndex, float fuValue)
{
    AddTrendValue(fuTrendIndex, fuValue);
    SetCurrentValue(fuTrendIndex, fuValue);
}

TrendScaleGeometry TChartPanel::scaleGeometry() const
{
    return TrendScaleGeometry { ScalePanel->gScaleLeft(), ScalePanel->gScaleTop(), ScalePanel->gScaleWidth(),
        ScalePanel->gScaleHeight(), ScalePanel->gNewMin(), ScalePanel->gNewMax(), ScalePanel->gInverseTF() };
}

// The point of a value moved `pixelsIn` pixels from the leading edge into the field.
std::optional<QPoint> TChartPanel::pointAt(float value, const TrendScaleGeometry& g, int pixelsIn) const
{
    std::optional<QPoint> p = trendPoint(value, g, FOrientation, FieldPanel->width());
    if (p)
        *p += FOrientation == 0 ? QPoint(0, pixelsIn) : QPoint(-pixelsIn, 0);
    return p;
}

void TChartPanel::TimerTick()
{
    if (!FTrendsFlag)
        return;
    const TrendScaleGeometry g = scaleGeometry();
    FTrace.assign(std::size_t(FTraceTrends), TickTrace {});
    FSegments.clear();
    FSeen.resize(std::size_t(FTraceTrends), 0);
    for (int k = 0; k < FTraceTrends; ++k) {
        const std::uint64_t added = buffT->gAddedCount(k);
        const bool fresh = added != FSeen[std::size_t(k)];
        FSeen[std::size_t(k)] = added;
        if (buffT->gCount(k) <= 2)
            continue;
        const TTrendValue v0 = buffT->GetValueByIndex(k, 0);
        // A tick without a new value holds the newest one: joining the same two values
        // again would draw a change that happened once as many times as it was ticked.
        const TTrendValue v1 = fresh ? buffT->GetValueByIndex(k, 1) : v0;
        TickTrace& trace = FTrace[std::size_t(k)];
        trace.newer = v0.Value;
        trace.older = v1.Value;
        const std::optional<QPoint> p0 = pointAt(v0.Value, g, 0);
        const std::optional<QPoint> p1 = pointAt(v1.Value, g, 1);
        if (p0 && p1 && v1.ErrorMark == 0) {
            trace.drawn = true;
            FSegments.push_back(segment(k, *p0, *p1));
        }
    }
    // A field that must be repainted in full does so here, from the ticks before this one.
    FieldPanel->PaintTrendLines(FSegments);
    ScalePanel->update();
    FieldPanel->ShiftField(1);
    // This tick's trace takes the oldest row of the ring.
    FTickHead = (FTickHead + FTickLength - 1) % FTickLength;
    FTickCount = std::min(FTickCount + 1, FTickLength);
    std::copy(FTrace.begin(), FTrace.end(), FTicks.begin() + std::ptrdiff_t(FTickHead) * FTraceTrends);
}

TrendSegment TChartPanel::segment(int trend, const QPoint& from, const QPoint& to) const
{
    const TTrendPen* pen = ScalePanel->Trend(trend);
    return TrendSegment { QLine(from, to), pen ? pen->gColor() : QColor(Qt::white), pen ? pen->gTrendWidth() : 2 };
}

// A full repaint draws the ticks again as they were drawn: each tick's segment at the
// leading edge, then the field moved by a pixel. Drawing the history one pixel per stored
// value instead would give another picture than live drawing whenever values arrive at
// another rate than the ticks (the same pair of values drawn over several ticks, or
// several values in one), so a resize or an orientation change would change the picture.
void TChartPanel::paintHistory(TFieldPanel* field)
{
    if (!FTrendsFlag || FTickCount == 0)
        return;
    const TrendScaleGeometry g = scaleGeometry();
    // Older ticks than these have left the field.
    const int ticks = std::min(FTickCount, timeExtent() + 2);
    for (int t = ticks - 1; t >= 0; --t) {
        const TickTrace* row = FTicks.data() + std::ptrdiff_t((FTickHead + t) % FTickLength) * FTraceTrends;
        FSegments.clear();
        for (int k = 0; k < FTraceTrends; ++k) {
            if (!row[k].drawn)
                continue;
            const std::optional<QPoint> p0 = pointAt(row[k].newer, g, 0);
            const std::optional<QPoint> p1 = pointAt(row[k].older, g, 1);
            if (p0 && p1)
                FSegments.push_back(segment(k, *p0, *p1));
        }
        field->PaintTrendLines(FSegments);
        field->MoveField(1);
    }
}

} // namespace velomark::live
