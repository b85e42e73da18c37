#pragma once
// The About panel: program name, version, checksum and shell version on the dark
// background; the main window removes it when the pointer leaves it.

#include "toolkit/widget_panel.h"

#include <QPoint>
#include <QStringList>

class TAboutPanel : public TFocus_panel {
    Q_OBJECT

public:
    static constexpr int PanelWidth = 320;
    static constexpr int PanelHeight = 100;

    TAboutPanel(QWidget* AOwner, const QPoint& APosition);

    static QStringList Lines();

protected:
    void PaintContent(QPainter& Canvas) override;
};
