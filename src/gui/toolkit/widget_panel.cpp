/*
 * Base for owner-drawn widgets. paintEvent fills the panel colour, binds the text helper to the
 * painter only while PaintContent runs, then draws the edges selected by the border mask. Every
 * style setter stores its value and schedules a repaint. FpanelRect follows the widget's geometry
 * through construction, SetSize, resize and move.
 */
#include "toolkit/widget_panel.h"

#include <QPaintEvent>
#include <QPainter>

TWidget_panel::TWidget_panel(QWidget* owner)
    : QWidget(owner)
    , FColor(palette().color(QPalette::Window))
    , FFontColor(velomark::ui::themeColor(3))
    , FPanelText(std::make_unique<TTextOut>())
{
    // Every pixel is painted here: Qt's backing store double-buffers, nothing shows through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    FpanelRect = geometry();
}

TWidget_panel::~TWidget_panel() = default;

void TWidget_panel::SetSize(const QRect& sizeRect)
{
    FpanelRect = sizeRect;
    setGeometry(sizeRect);
    // A hidden panel gets its resize event only when shown; lay it out now.
    if (testAttribute(Qt::WA_PendingResizeEvent))
        UpdatePanelRect();
}

void TWidget_panel::setgColor(const QColor& c)
{
    FColor = c;
    update();
}

void TWidget_panel::setgFontColor(const QColor& c)
{
    FFontColor = c;
    update();
}

void TWidget_panel::setgFontBrush(const QColor& c)
{
    FFontBrush = c;
    update();
}

void TWidget_panel::setgFontSize(int size)
{
    FFontSize = size;
    update();
}

void TWidget_panel::setgFontStyle(QFont::Weight style)
{
    FFontStyle = style;
    update();
}

void TWidget_panel::setgFontName(const QString& name)
{
    FFontName = name;
    update();
}

void TWidget_panel::setgBorderColor(const QColor& c)
{
    FBorderColor = c;
    update();
}

void TWidget_panel::setgBorder(const QString& mask)
{
    FBorder = mask;
    update();
}

void TWidget_panel::PaintContent(QPainter& Canvas)
{
    Q_UNUSED(Canvas);
}

void TWidget_panel::UpdatePanelRect()
{
    FpanelRect = geometry();
}

void TWidget_panel::DrawBorder(QPainter& Canvas)
{
    const int w = width();
    const int h = height();
    // A character counts only when it is '1'; if the mask is shorter than four characters, the
    // missing edges are not drawn.
    auto on = [this](int i) { return FBorder.size() > i && FBorder.at(i) == QLatin1Char('1'); };
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, false);
    // A width-0 pen gives a one-pixel line, and with antialiasing off it stays on whole pixels;
    // save/restore keeps these settings from affecting later painting.
    Canvas.setPen(QPen(FBorderColor, 0));
    // The canvas draws a line without its end point: (0,0)-(0,h) covers rows 0..h-1.
    if (on(0))
        Canvas.drawLine(0, 0, 0, h - 1);
    if (on(1))
        Canvas.drawLine(0, 0, w - 1, 0);
    if (on(2))
        Canvas.drawLine(w - 1, 0, w - 1, h - 1);
    if (on(3))
        Canvas.drawLine(0, h - 1, w - 1, h - 1);
    Canvas.restore();
}

void TWidget_panel::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter canvas(this);
    // The background is filled first and the pen is set to the font colour, which is the state
    // PaintContent expects.
    canvas.fillRect(rect(), FColor);
    canvas.setPen(FFontColor);
    FPanelText->setCanvas(&canvas);
    PaintContent(canvas);
    // The helper is unbound before the painter goes out of scope. The border is drawn over the
    // content only when the mask is not exactly "0000".
    FPanelText->setCanvas(nullptr);
    if (FBorder != QLatin1String("0000"))
        DrawBorder(canvas);
}

void TWidget_panel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdatePanelRect();
}

void TWidget_panel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Sets FpanelRect directly, not through UpdatePanelRect, so overrides that lay out children
    // run on resizes only.
    FpanelRect = geometry();
}

TFocus_panel::TFocus_panel(QWidget* owner)
    : TWidget_panel(owner)
{ }

void TFocus_panel::enterEvent(QEnterEvent* event)
{
    TWidget_panel::enterEvent(event);
    // Each callback runs after the base handler, and only when it is set.
    if (FOnMouseEnter)
        FOnMouseEnter(this);
}

void TFocus_panel::leaveEvent(QEvent* event)
{
    TWidget_panel::leaveEvent(event);
    if (FOnMouseLeave)
        FOnMouseLeave(this);
}

namespace velomark::ui {

QFont controlFont(int pointSize, bool bold)
{
    // Only the point size and weight are set; Qt's font matching resolves the family.
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

} // namespace velomark::ui
