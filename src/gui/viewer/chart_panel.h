#pragma once
// The archive chart: the lines of the view cache as trend curves, one per task
// channel, a fixed number of pixels per line, the cursor line at a chosen percentage
// of the width, time labels along the bottom, a value scale in percent on the right,
// bands over time gaps, and hatching where the cache has no more lines. It moves the
// cursor through the cache and asks for a rebuilt cache when the drawing reaches an
// end of the cache that is not the end of the archive.

#include "datafile/schema.h"
#include "foundation/arch_time.h"
#include "view/view_engine.h"
#include "viewer/arch_view_panel.h"
#include "viewer/custom_label_base.h"
#include "viewer/viewer_types.h"

#include <QRect>

#include <functional>

class TChartPanel : public TArchView_Widget_panel {
public:
    explicit TChartPanel(QWidget* owner);

    void SetCashPtr(Tarch_union_cash* cache, const TRevision_data* revisions, TLineMap* pens, const Texec_task* task);
    Tarch_union_cash* cache() const { return FData_ptr; }

    int gCursorPos() const { return FCursorPercentPos; }
    // Stores the position, turns the curves on and repaints.
    void set_gCursorPos(int percent);
    int gStep_x() const { return FStep_x; }
    // 1..5 pixels per line; the time labels spread with the step.
    void set_gStep_x(int step);
    int timeLabelInterval() const { return FTLInterval; }
    // Geometry and text attributes of the time labels.
    const TCustomLabelBase& timeLabelAttr() const { return FTLAttr; }

    void RunShiftData(TData_direction direction, TShiftType shift);

    // Value scale.
    void set_scale(double minimum, double maximum);
    double newMin() const { return (updateGeometryFields(), FNewMin); }
    double newMax() const { return (updateGeometryFields(), FNewMax); }
    double scaleStep() const { return (updateGeometryFields(), FkRound); }
    int scaleStepCount() const { return (updateGeometryFields(), FCountOfL); }
    int ScaleWidth() const { return FScaleWidth; }

    QRect chartRect() const { return (updateGeometryFields(), FChartRect); }
    // The cursor's x: its percentage of the chart width left of the scale.
    int cursorX() const;
    int leftRecCount() const { return FLeftRecCount; }
    int rightRecCount() const { return FRightRecCount; }
    bool trendDrawOn() const { return FTrendDrawOn; }

    // The cursor was moved by the mouse.
    std::function<void(QObject* sender)> onNewPos;
    // The cache must be rebuilt around this time.
    std::function<void(QObject* sender, const Tarch_time& time)> onAskNewTime;

    // The picture of the chart at its size (what a repaint shows).
    void paintChart(QPainter& p);

protected:
    void PaintContent(QPainter& p) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void RecalcScale() const;
    // Follows the panel's size (a hidden panel learns of a resize only when shown).
    void updateGeometryFields() const;
    // One painting pass; false when a rebuild was asked for and the picture must start again.
    bool paintPass(QPainter& p);
    void drawScale(QPainter& p);
    // Walks the lines of one side for the time axis: gap bands, time labels, hatching.
    // False when that side ran out of lines and a rebuild became due.
    bool drawTimeAxisLeft(QPainter& p);
    bool drawTimeAxisRight(QPainter& p);
    bool sideRanOut(QPainter& p, bool ranOut, bool& request, int hatchFrom, int hatchTo);
    void drawCurves(QPainter& p);
    void drawCursor(QPainter& p);
    void drawGapBand(QPainter& p, int x, bool leftSide, const Tarch_time& earlier, const Tarch_time& later);
    void drawHatch(QPainter& p, int from, int to);
    void drawTimeLabel(QPainter& p, int x, const Tarch_time& t);
    void drawDateLabel(QPainter& p, int x, bool leftSide, const Tarch_time& t);
    bool isGap(int earlier, int later) const;
    int plotWidth() const { return (updateGeometryFields(), FChartRect.width() - FScaleWidth); }
    int lineY(int position, double value) const;

    mutable QRect FChartRect;
    int FScaleWidth = 50;
    mutable int FScaleH = 0;
    TScaleFormat FScaleType = sf_PERCENT;
    double FminOfScale = 0.0;
    double FmaxOfScale = 100.0;
    mutable bool FInverseTF = false;
    mutable double FNewMin = 0.0;
    mutable double FNewMax = 100.0;
    mutable double FRange = 100.0;
    mutable double FkRound = 5.0;
    mutable int FCountOfL = 0;
    int FCountTimeL = 5;
    int FTLInterval = 95;
    int FminLHeight = 35;
    TCustomLabelBase FTLAttr;
    int FLabelHeight = 16;
    int FScaleShortPointLength = 8;
    int FScalePointLength = 10;
    int FScaleMainPointLength = 12;
    int FCursorPercentPos = 50;
    int FStep_x = 1;
    Tarch_union_cash* FData_ptr = nullptr;
    const TRevision_data* FRevision_ptr = nullptr;
    const Texec_task* FExecTask_ptr = nullptr;
    TLineMap* FColorMap_ptr = nullptr;
    int FLeftRecCount = 0;
    int FRightRecCount = 0;
    bool FLeftRequest = true;
    bool FRightRequest = false;
    bool FNeedRequest = false;
    bool FTrendDrawOn = false;
};

// Colours the chart draws with (stored as the program keeps colours).
inline constexpr TColor kChartGridColor = 12632256;
inline constexpr TColor kChartScaleColor = 15528177;
inline constexpr TColor kChartCursorColor = 16777215;
inline constexpr TColor kGapBandColor = 13104558;
