/*
 * Builds the navigation bar's buttons and turns their clicks into the panel's callbacks, each
 * called only when set. The shift buttons report a fixed direction and shift size, the step
 * buttons keep a factor between 1 and 5, and the side button flips a flag and its arrow caption. A
 * left press in the right third starts a drag: a rubber-band outline over the parent follows the
 * mouse vertically, and on release the vertical offset is stored for NewTop() and onSendNewTop is
 * called.
 */
#include "viewer/mid_panel.h"

#include "toolkit/theme_colors.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>

TMidPanel::TMidPanel(QWidget* owner)
    : TArchView_Widget_panel(owner)
{
    set_gColor(velomark::ui::themeColor(4));
    set_gBorder(QStringLiteral("1010"));
    setMouseTracking(true);
    // Fixed pixel layout inside the 40-pixel bar: each button is 38 high at y 1, grouped with
    // 20-pixel gaps between groups.
    btnSide = addButton(QStringLiteral("<<<"), 1, 40);
    btnStepDown = addButton(QStringLiteral("-"), 61, 40);
    btnStepUp = addButton(QStringLiteral("+"), 101, 40);
    btnShiftLMain = addButton(QStringLiteral("|<<"), 161, 40);
    btnShiftLSub = addButton(QStringLiteral("<"), 201, 40);
    btnShiftRSub = addButton(QStringLiteral(">"), 241, 40);
    btnShiftRMain = addButton(QStringLiteral(">>|"), 281, 40);
    btnCenterPos = addButton(QStringLiteral(">|<"), 341, 40);
    btnSelectTime = addButton(QStringLiteral("Время"), 401, 80);
    btnToPrint = addButton(QStringLiteral("Печать"), 80 + 421, 80);
    // The step factor starts at its minimum of 1, so the minus button starts disabled.
    btnStepDown->setEnabled(false);

    QObject::connect(btnSide, &QPushButton::clicked, this, [this] { toggleSide(); });
    QObject::connect(btnStepUp, &QPushButton::clicked, this, [this] { stepUp(); });
    QObject::connect(btnStepDown, &QPushButton::clicked, this, [this] { stepDown(); });
    // Connects one shift button to onSendShift with the direction and shift size captured at
    // connect time.
    const auto shift = [this](QPushButton* b, TData_direction d, TShiftType t) {
        QObject::connect(b, &QPushButton::clicked, this, [this, d, t] {
            if (onSendShift)
                onSendShift(this, d, t);
        });
    };
    shift(btnShiftLMain, BACKWARD, SHIFT_MAIN);
    shift(btnShiftLSub, BACKWARD, SHIFT_SUB);
    shift(btnShiftRSub, DFORWARD, SHIFT_SUB);
    shift(btnShiftRMain, DFORWARD, SHIFT_MAIN);
    QObject::connect(btnCenterPos, &QPushButton::clicked, this, [this] {
        if (onCenterPos)
            onCenterPos(this);
    });
    QObject::connect(btnSelectTime, &QPushButton::clicked, this, [this] {
        if (onAskNewTime)
            onAskNewTime(this);
    });
    QObject::connect(btnToPrint, &QPushButton::clicked, this, [this] {
        if (onSendToPrint)
            onSendToPrint(this);
    });
}

QPushButton* TMidPanel::addButton(const QString& caption, int left, int width)
{
    auto* b = new QPushButton(caption, this);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(12);
    b->setFont(f);
    b->setGeometry(left, 1, width, 38);
    // The bar's buttons never take keyboard focus from other widgets when clicked.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

int TMidPanel::gTimeLeft() const
{
    return btnSelectTime->x();
}

void TMidPanel::toggleSide()
{
    FSideTF = !FSideTF;
    btnSide->setText(FSideTF ? QStringLiteral("<<<") : QStringLiteral(">>>"));
    if (onChangeSide)
        onChangeSide(this);
}

void TMidPanel::stepUp()
{
    // The factor stays within 1..5; the disabled button already blocks the limit, and the early
    // return also covers direct calls.
    if (FStep_for_x >= 5)
        return;
    ++FStep_for_x;
    btnStepUp->setEnabled(FStep_for_x < 5);
    btnStepDown->setEnabled(true);
    if (onSendStepSize)
        onSendStepSize(this, FStep_for_x);
}

void TMidPanel::stepDown()
{
    if (FStep_for_x <= 1)
        return;
    --FStep_for_x;
    btnStepDown->setEnabled(FStep_for_x > 1);
    btnStepUp->setEnabled(true);
    if (onSendStepSize)
        onSendStepSize(this, FStep_for_x);
}

void TMidPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (FDragging) {
        // Only the y changes: mapToParent turns the drag distance into parent coordinates, so with
        // the bar at y 300, a press at 10 and the mouse at 25, the outline sits at 315.
        FOutline->move(FOutline->x(), mapToParent(QPoint(0, pos.y() - FDragStartY)).y());
        return;
    }
    setCursor(inDragHandle(pos.x()) ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void TMidPanel::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The outline lives in the parent's coordinates, so without a parent no drag starts.
    if (event->button() != Qt::LeftButton || !inDragHandle(pos.x()) || !parentWidget())
        return;
    FDragging = true;
    FDragStartY = pos.y();
    // Created once on the first drag and reused; as the parent's child it can be drawn outside the
    // bar.
    if (!FOutline)
        FOutline = new QRubberBand(QRubberBand::Rectangle, parentWidget());
    FOutline->setGeometry(geometry());
    FOutline->show();
    FOutline->raise();
}

void TMidPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!FDragging || event->button() != Qt::LeftButton)
        return;
    FDragging = false;
    // FNewTop is relative to the bar's current top, not absolute: an outline at 315 over a bar at
    // 300 gives 15.
    FNewTop = FOutline->y() - y();
    FOutline->hide();
    if (onSendNewTop)
        onSendNewTop(this);
}
