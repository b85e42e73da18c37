#pragma once
// Progress: the bar (filled part in the accent colour, the percentage over it) and
// the panel that puts a caption above the bar.

#include "toolkit/widget_panel.h"

namespace velomark::ui {
// Width of the filled part of a bar whose inner rectangle is `innerWidth` wide.
int progressFillWidth(int innerWidth, int progress);
} // namespace velomark::ui

class TProgressWidget : public TWidget_panel {
    Q_OBJECT

public:
    explicit TProgressWidget(QWidget* owner = nullptr);

    int gProgress() const { return FProgress; }
    // Clamped to 0..100; repaints.
    void setgProgress(int value);
    void setShowValue(bool on);
    QRect ProgressRect() const { return FProgressRect; }

    int FProgress = 0;
    bool FShowValue = true;
    QColor FProgressColor;

protected:
    void PaintContent(QPainter& Canvas) override;
    void UpdatePanelRect() override;

private:
    QRect FProgressRect;
};

class TProgressPanel : public TWidget_panel {
    Q_OBJECT

public:
    static constexpr int PanelHeight = 55;
    static constexpr int BarTop = 24;
    static constexpr int BarHeight = 30;

    explicit TProgressPanel(QWidget* owner = nullptr);

    QString gCaption() const { return FCaption; }
    void setgCaption(const QString& caption);
    int gProgress() const { return wProgress->gProgress(); }
    // Clamped to 0..100.
    void setgProgress(int value);
    int gProgressWidth() const { return wProgress->width(); }
    void setgProgressWidth(int width);
    // 0 left, 1 right, 2 centre.
    void setPrAlignment(int alignment);

    TProgressWidget* bar() const { return wProgress; }

    QString FCaption;
    int FPrAlignment = 2;

protected:
    void PaintContent(QPainter& Canvas) override;
    void UpdatePanelRect() override;

private:
    void placeBar();
    TProgressWidget* wProgress = nullptr;
    int FBarWidth = -1; // -1: the panel's width less 5 on each side
};
