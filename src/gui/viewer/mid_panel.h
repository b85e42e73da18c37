#pragma once
// The navigation bar between the archive chart and the table: folding of the side
// panel, the step factor, the four shift buttons, centring the cursor, the time
// dialog and printing. Its right third is a handle that drags the bar up or down.

#include "view/view_engine.h"
#include "viewer/arch_view_panel.h"
#include "viewer/viewer_types.h"

#include <functional>

class QPushButton;
class QRubberBand;

class TMidPanel : public TArchView_Widget_panel {
public:
    static constexpr int kHeight = 40;

    explicit TMidPanel(QWidget* owner);

    QPushButton* btnSide = nullptr;
    QPushButton* btnStepDown = nullptr;
    QPushButton* btnStepUp = nullptr;
    QPushButton* btnShiftLMain = nullptr;
    QPushButton* btnShiftLSub = nullptr;
    QPushButton* btnShiftRSub = nullptr;
    QPushButton* btnShiftRMain = nullptr;
    QPushButton* btnCenterPos = nullptr;
    QPushButton* btnSelectTime = nullptr;
    QPushButton* btnToPrint = nullptr;

    bool gSideTF() const { return FSideTF; }
    int NewTop() const { return FNewTop; }
    void set_NewTop(int v) { FNewTop = v; }
    int stepForX() const { return FStep_for_x; }
    int gTimeLeft() const;
    // The mouse shows the vertical-resize cursor over the right third.
    bool inDragHandle(int x) const { return x > (width() / 3) * 2; }

    std::function<void(QObject* sender)> onChangeSide;
    std::function<void(QObject* sender)> onSendNewTop;
    std::function<void(QObject* sender, int step_x)> onSendStepSize;
    std::function<void(QObject* sender, TData_direction direction, TShiftType shift)> onSendShift;
    std::function<void(QObject* sender)> onCenterPos;
    std::function<void(QObject* sender)> onAskNewTime;
    std::function<void(QObject* sender)> onSendToPrint;

    // What the buttons do.
    void toggleSide();
    void stepUp();
    void stepDown();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPushButton* addButton(const QString& caption, int left, int width);

    bool FSideTF = true;
    int FNewTop = 0;
    int FStep_for_x = 1;
    bool FDragging = false;
    int FDragStartY = 0;
    QRubberBand* FOutline = nullptr;
};
