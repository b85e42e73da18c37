#pragma once
// The panel every area of the archive viewer is built on: a toolkit panel whose
// content is its colour unless the area draws more, with white edges.

#include "toolkit/widget_panel.h"

#include <QColor>
#include <QString>

class QPainter;

class TArchView_Widget_panel : public TWidget_panel {
public:
    explicit TArchView_Widget_panel(QWidget* owner);

    void set_gColor(const QColor& colour) { setgColor(colour); }
    void set_gBorder(const QString& mask) { setgBorder(mask); }

    // Paints the whole panel (background, content, edges) onto p, as a repaint does.
    void paintPanel(QPainter& p);

protected:
    void PaintContent(QPainter& p) override;
};
