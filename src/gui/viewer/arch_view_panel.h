#pragma once
// The plain panel every area of the archive viewer is built on: its background in
// its colour, the area's own content, then the edges its mask selects.

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

class TArchView_Widget_panel : public QWidget {
public:
    explicit TArchView_Widget_panel(QWidget* owner);

    QColor gColor() const { return FColor; }
    void set_gColor(const QColor& colour);
    // Four characters, left, top, right, bottom; "1" draws that edge.
    QString gBorder() const { return FBorder; }
    void set_gBorder(const QString& mask);
    QColor gBorderColor() const { return FBorderColor; }
    void set_gBorderColor(const QColor& colour) { FBorderColor = colour; }

    // Paints the whole panel (background, content, edges) onto p.
    void paintPanel(QPainter& p);

protected:
    virtual void PaintContent(QPainter& p);
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FColor;
    QString FBorder = QStringLiteral("0000");
    QColor FBorderColor = Qt::white;
};
