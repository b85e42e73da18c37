#pragma once
// The owner-drawn panel every dialog, selector and button of the program is built
// on: double-buffered, painted in a fixed order (background in the panel colour, the
// widget's own content, then the single-pixel edges chosen by a four-character mask),
// remembering its rectangle in its parent, with a text helper bound to its canvas.
//
// Events of all toolkit controls are callbacks with the sender first; a control never
// knows the type of whoever listens.

#include "toolkit/text_out.h"
#include "toolkit/theme_colors.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;

using TNotifyEvent = std::function<void(QObject* Sender)>;

class TWidget_panel : public QWidget {
    Q_OBJECT

public:
    explicit TWidget_panel(QWidget* owner = nullptr);
    ~TWidget_panel() override;

    // Stores the rectangle (in the parent's coordinates) and moves and sizes the panel to it.
    void SetSize(const QRect& sizeRect);
    // The panel's bounds in its parent, kept up to date on every resize.
    QRect PanelRect() const { return FpanelRect; }
    // (0, 0, width, height) of the stored size: the drawing area of content painters.
    QRect LocalRect() const { return QRect(0, 0, FpanelRect.width(), FpanelRect.height()); }

    QColor gColor() const { return FColor; }
    void setgColor(const QColor& c);
    QColor gFontColor() const { return FFontColor; }
    void setgFontColor(const QColor& c);
    QColor gFontBrush() const { return FFontBrush; }
    void setgFontBrush(const QColor& c);
    int gFontSize() const { return FFontSize; }
    void setgFontSize(int size);
    QFont::Weight gFontStyle() const { return FFontStyle; }
    void setgFontStyle(QFont::Weight style);
    QString gFontName() const { return FFontName; }
    void setgFontName(const QString& name);
    int gMinFontSize() const { return FMinFontSize; }
    void setgMinFontSize(int size) { FMinFontSize = size; }
    QColor gBorderColor() const { return FBorderColor; }
    void setgBorderColor(const QColor& c);
    // Edge mask: characters 1..4 = left, top, right, bottom; "1" draws that edge.
    QString gBorder() const { return FBorder; }
    void setgBorder(const QString& mask);

    // Text helper bound to this panel's canvas while it paints.
    TTextOut* PanelText() const { return FPanelText.get(); }

protected:
    // The widget's own content; the background is already filled and the canvas pen
    // is the font colour. Empty in the base.
    virtual void PaintContent(QPainter& Canvas);
    // Resize handler: keeps FpanelRect; widgets that lay out children extend it.
    virtual void UpdatePanelRect();
    virtual void DrawBorder(QPainter& Canvas);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

    QRect FpanelRect;
    QColor FColor;
    QColor FFontColor;
    QColor FFontBrush = Qt::transparent;
    int FFontSize = 12;
    QFont::Weight FFontStyle = QFont::Normal;
    QString FFontName;
    int FMinFontSize = TTextOut::MinFontSize;
    QColor FBorderColor = Qt::black;
    QString FBorder = QStringLiteral("0000");

private:
    std::unique_ptr<TTextOut> FPanelText;
};

// A panel that tells when the pointer enters or leaves it.
class TFocus_panel : public TWidget_panel {
    Q_OBJECT

public:
    explicit TFocus_panel(QWidget* owner = nullptr);

    TNotifyEvent FOnMouseEnter;
    TNotifyEvent FOnMouseLeave;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

namespace velomark::ui {

// The program's control font: Tahoma (or what the platform substitutes) at `pointSize`.
QFont controlFont(int pointSize, bool bold = false);

} // namespace velomark::ui
