#pragma once
// The channel selector of the viewer's side panel: the file's channels as cells,
// pressed to select up to a limit, divided into pages of 16; the task is rewritten
// with the selected channels in the file's order after every change.

#include "foundation/records.h"
#include "toolkit/widget_panel.h"
#include "view/view_engine.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <array>
#include <functional>

class TBuildGroupPanel : public TWidget_panel {
public:
    TBuildGroupPanel(QWidget* owner, int limit, const QString& items, Texec_task* task, const Texp_channels* channels);

    int gLimit() const { return FLimit; }
    void set_gLimit(int limit);
    bool gShowCaption() const { return FShowCaption; }
    void set_gShowCaption(bool on);
    QString gCaption() const { return FCaption; }
    void set_gCaption(const QString& caption);
    bool gDevideByPage() const { return FDevideByPage; }
    void set_gDevideByPage(bool on);
    bool gShowCounter() const { return FShowCounter; }
    void set_gShowCounter(bool on);
    int gColCount() const { return FColCount; }
    void set_gColCount(int cols);
    void set_gCellFontSize(int size) { FCellFontSize = size; }
    void set_gColor(const QColor& colour) { setgColor(colour); }
    int gItemCount() const { return FItem_count; }
    int gSelCount() const { return FSelCount; }
    int gPageCount() const { return FPage_count; }
    int currentPage() const { return FCurrentPage; }
    int itemState(int item) const { return FState_buff[item]; }
    QString counterText() const;
    QRect itemRect(int item) const; // on the current page
    QRect pageButtonRect(int page) const;
    QString pageCaption(int page) const;

    // Press and release of the left button at a point (what the mouse does).
    void press(const QPoint& pos);
    void release();

    std::function<void(QObject* sender)> onChangeSelected;

protected:
    void PaintContent(QPainter& Canvas) override;
    void UpdatePanelRect() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    void paintCaption(QPainter& Canvas);
    void paintPageButtons(QPainter& Canvas);
    void rewriteTask();
    int itemsPerPage() const { return FDevideByPage ? 16 : FItem_count; }

    Texp_channels FData_in;
    Texec_task* FData_out;
    QString FSourceLine;
    int FItem_count = 0;
    int FLimit = 0;
    QString FCaption;
    bool FShowCaption = false;
    bool FShowCounter = false;
    bool FDevideByPage = false;
    int FPage_count = 1;
    int FCurrentPage = 0;
    int FColCount = 7;
    int FRowCount = 1;
    QRect FGridRect;
    std::array<std::uint8_t, 256> FState_buff {};
    QColor InactiveColor;
    QColor ActiveColor;
    QColor DownColor;
    int FCellFontSize = 10;
    int FCur_Down = -1;
    int FSelCount = 0;
};
