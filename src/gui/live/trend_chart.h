#pragma once
// The live trend chart: a strip chart in the manner of a paper recorder. A value scale
// runs along one edge and the plot field moves by one pixel on every tick of the
// chart's timer, the newest values being drawn at the field's leading edge; each shown
// channel is a trend with its own colour and a numbered pointer on the scale.
//
// The field keeps its picture in a ring image: moving the field by a pixel moves the
// ring's start instead of copying the picture, and the screen's copy is scrolled by the
// toolkit, so a tick paints only the rows (columns) it drew; a full paint draws the ring
// in two pieces. Everything that appears on the field (trend segments, time lines and
// their labels, the value grid of the newest row) is drawn into the ring at the leading edge.

#include "foundation/measurement.h"
#include "live/signal_test.h"
#include "live/trend_buffer.h"
#include "toolkit/widget_panel.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QLine>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TScalePanel;

namespace velomark::live {

// Where a scale strip puts its values: the scale area in the strip's pixels and the
// rounded scale ends (for an inverted scale `newMin` is the larger end).
struct TrendScaleGeometry {
    int left = 1;
    int top = 1;
    int width = 0;
    int height = 0;
    double newMin = 0;
    double newMax = 100;
    bool inverse = false;
};

// The share of the scale a value takes, in whole percent (0 at `newMin`, 100 at
// `newMax`): the value is limited to the scale ends first, halves round to even. No
// share for an erroneous value (not a number, the failed-measurement marker).
std::optional<int> trendShare(double value, const TrendScaleGeometry& scale);

// The newest point of a value on the field: orientation 0 (scale on top, time running
// downwards) on the field's first row under the scale's position of the value;
// orientation 1 (scale on the right, time running to the left) in the field's column
// `fieldWidth` - 3 at the scale's height of the value. Positions step by 1 % of the scale.
std::optional<QPoint> trendPoint(double value, const TrendScaleGeometry& scale, int orientation, int fieldWidth);

// One trend segment on the field, in the field's pixels.
struct TrendSegment {
    QLine line;
    QColor color;
    int width = 2;
};

} // namespace velomark::live

class TFieldPanel : public TWidget_panel {
public:
    explicit TFieldPanel(QWidget* owner = nullptr);

    int gOrientation() const { return FOrientation; }
    // 0: time runs downwards from the top row; 1: time runs to the left from the right
    // column. A change redraws the whole field.
    void setgOrientation(int orientation);
    int gPeriod() const { return FPeriod; }
    // Milliseconds per pixel the time labels count with (the chart's tick period). The
    // labels already on the field keep their texts; the next full repaint uses it.
    void setgPeriod(int ms) { FPeriod = ms > 0 ? ms : 1; }
    int gStepLength() const { return FStepLength; }
    int gStepCount() const { return FStepCount; }
    QString gStrXY() const { return FStrXY; }
    // Value grid positions in the scale strip's format ("x!y|x!y|..."); a change
    // redraws the whole field.
    void setgStrXY(const QString& strXY);

    // Draws the whole value grid onto the field.
    void PaintValueLines();
    // Draws the 8 time lines of a full repaint with their labels, newest at the leading edge.
    void PaintTimeLines();
    // Draws a time line and the current time at the leading edge.
    void PaintNewTimeLine();
    // Moves the picture `fuStep` pixels away from the leading edge and clears the rows
    // (columns) that come in; a time line follows every `gStepLength()` pixels.
    void ShiftField(int fuStep);
    // The move alone, without time lines.
    void MoveField(int fuStep);
    void PaintTrendLine(QPoint newPoint, QPoint oldPoint, const QColor& fuTrendColor, int fuTrendWidth);
    // Several segments with one painter (a tick's lines, a repaint's history).
    void PaintTrendLines(const std::vector<velomark::live::TrendSegment>& segments);
    // The full repaint: background, value grid, FonPaintField so the owner draws its
    // history again, then the time lines.
    void RepaintField();

    // The picture as the widget shows it (frame included).
    QImage FieldImage();

    // Clicked with the left button.
    std::function<void(QObject* sender)> FonFieldClick;
    // Raised by a full repaint: draw the history again (PaintTrendLines, MoveField).
    std::function<void(TFieldPanel* sender)> FonPaintField;
    // The clock of the time labels (the current local time unless set).
    std::function<QDateTime()> FClock;

    QColor FValueLineColor { 127, 140, 141 };
    QColor FTimeLineColor { 127, 140, 141 };
    bool FBorderOn = true;
    int FCountTimeLines = 8;

protected:
    void paintEvent(QPaintEvent* event) override;
    void UpdatePanelRect() override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Rebuilds the ring when the field's size or orientation no longer matches it, or
    // when something asked for a full repaint since.
    void ensureRing();
    // The next drawing or paint starts with a full repaint.
    void invalidate();
    // Runs `draw` with a painter in the field's coordinates onto the ring, for drawings
    // that reach from `axisFrom` to `axisTo` along the time axis (rows for orientation
    // 0, columns for 1); a drawing across the ring's seam is drawn on both sides of it.
    void paintOnRing(int axisFrom, int axisTo, const std::function<void(QPainter&)>& draw);
    // Background and the value grid's points over the rows (columns) from..to of the field.
    void clearAxisRange(int from, int to);
    void paintTimeLine(QPainter& p, int at, const QDateTime& time);
    QFont timeFont() const;
    std::vector<int> gridPositions() const;
    QRect contentRect() const { return QRect(1, 1, std::max(width() - 2, 1), std::max(height() - 2, 1)); }
    void drawPicture(QPainter& p);
    // Rows (columns) axisFrom..axisTo of the field changed: shown with the next frame.
    void markDirty(int axisFrom, int axisTo);

    int FOrientation = 0;
    int FoldOr = 0;
    int FPeriod = 100;
    int FStepLength = 0;
    int FStepCount = 0;
    QString FStrXY;
    std::vector<int> FGrid; // grid positions across the time axis, from FStrXY

    QImage FRing; // the field inside its frame; field pixel (1, 1) at the ring's start
    int FHead = 0; // ring row (orientation 0) or column (1) of the field's row/column 1
    int FRingOrientation = -1;
    bool FRepainting = false;
    QPainter* FRepaintPainter = nullptr; // the ring's painter during a full repaint
};

namespace velomark::live {

// The trend view of a child panel: the scale strip and the plot field, the history of
// each trend and the timer that moves the field. (The archive viewer has a chart of
// the same name; this one lives in the live area's namespace.)
//
// Values reach it on the UI thread: `AddTrendValue` appends a value to trend k's
// history (drawn from the next tick on) and `SetCurrentValue` moves trend k's pointer
// on the scale; `NewValue` does both, as the live area hands a value over.
class TChartPanel : public TWidget_panel {
public:
    explicit TChartPanel(QWidget* AOwner = nullptr);
    ~TChartPanel() override;

    // The channel scale the strip shows (the child panel gives its first channel's).
    void SetScale(double minOfScale, double maxOfScale, int pointPos);
    int gCountOfTrends() const { return FCountOfTrends; }
    // Number of trends; takes effect with the next CreateTrends.
    void setgCountOfTrends(int n) { FCountOfTrends = std::clamp(n, 0, velomark::kMaxChannels); }
    int gOrientation() const { return FOrientation; }
    // 0: scale on top, time running downwards; 1: scale on the right, time running to the left.
    void setgOrientation(int orientation);
    int gPeriod() const { return FPeriod; }

    // The pens and current values on the scale, the history (as long as the field's
    // time axis + 10) and the test signal.
    void CreateTrends();
    // Lays scale and field out for the orientation and the chart's size.
    void ShowChart();
    // The field moves by one pixel every `fuPeriod` milliseconds; its time labels count so.
    void StartTimer(int fuPeriod);
    void StopTimer();
    bool TimerActive() const { return chTimer.isActive(); }

    // ---- values (UI thread) ----
    bool AddTrendValue(int fuTrendIndex, float fuValue);
    bool SetCurrentValue(int fuTrendIndex, float fuValue);
    void NewValue(int fuTrendIndex, float fuValue);

    // One tick of the timer: the newest segment of every trend holding three values or
    // more (from the previous value to the newest when one arrived since the last tick,
    // otherwise the newest held), the scale's pointers, the field moved by one pixel.
    void TimerTick();

    TScalePanel* ScalePanel = nullptr;
    TFieldPanel* FieldPanel = nullptr;
    std::unique_ptr<TTrendCyclicBuff> buffT;
    TSignalTest TestS;

protected:
    void UpdatePanelRect() override;

private:
    // What one tick drew for one trend: the newest and the previous value, and whether
    // a segment joined them.
    struct TickTrace {
        float newer = 0;
        float older = 0;
        bool drawn = false;
    };
    TrendScaleGeometry scaleGeometry() const;
    int timeExtent() const;
    void fitHistory();
    void paintHistory(TFieldPanel* field);
    std::optional<QPoint> pointAt(float value, const TrendScaleGeometry& g, int pixelsIn) const;
    TrendSegment segment(int trend, const QPoint& from, const QPoint& to) const;

    int FOrientation = 0;
    int FCountOfTrends = 2;
    bool FTrendsFlag = false;
    int FPeriod = 1000;
    QTimer chTimer;

    // The ticks drawn, newest first: a full repaint draws them again one pixel apart.
    std::vector<TickTrace> FTicks; // FTickLength rows of FTrendCount traces
    int FTickHead = 0;
    int FTickCount = 0;
    int FTickLength = 0;
    int FTraceTrends = 0;
    std::vector<TickTrace> FTrace; // the tick being drawn
    std::vector<std::uint64_t> FSeen; // per trend: values added up to the last tick
    std::vector<TrendSegment> FSegments;
};

} // namespace velomark::live
