#pragma once
// The pen dialog of the archive viewer: colour, width and visibility of one pen,
// opened over a channel's header in the table. Closes itself when the mouse leaves.

#include "toolkit/color_map.h"
#include "toolkit/widget_panel.h"
#include "viewer/viewer_types.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <functional>

class TTextOut;

enum TPStyle : std::uint8_t { psNone = 0, psRaised = 1, psLowered = 2 };
enum TViewRegim : std::uint8_t { tsBASE = 0, tsCOLOR = 1 };

// A drawn button object (not a control): its owner paints it and passes it the mouse.
struct TPaintButton {
    QRect FRect;
    QColor FColor = Qt::lightGray;
    TPStyle FStyle = psRaised;
    int FLineWidth = 1;
    bool FChekStyle = false;
    bool FCheked = false;
    QRect FChekRect;
    QColor FCheckColor = Qt::white;
    QString FCaption;
    int Ffont_size = 10;
    QString Ffont_name = QStringLiteral("Tahoma");
    QColor Ffont_color = Qt::black;

    void ChangeChekedStatus() { FCheked = !FCheked; }
    // The rectangle in FColor, raised or lowered edges, the check mark, the caption
    // centred by `text` (bound to p for the time of the call).
    void paint(QPainter& p, TTextOut& text) const;
};

class TTrendSettDlg : public TFocus_panel {
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 200;

    TTrendSettDlg(QWidget* owner, TColorLineSett* pen, const QSize& size = QSize(kWidth, kHeight));

    TViewRegim viewRegim() const { return FViewRegim; }
    const TPaintButton& button(int which) const; // 0 colour, 1 show/hide, 2 "+", 3 "-"

    // Press and release at a point of the dialog (what the mouse does).
    void press(const QPoint& pos);
    void release(const QPoint& pos);

    std::function<void(QObject* sender)> onNeedRepaint;

protected:
    void PaintContent(QPainter& Canvas) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutButtons();
    void paintSettings(QPainter& Canvas);
    void paintColours(QPainter& Canvas);
    void fire();

    TColorLineSett* FSett_ptr;
    TViewRegim FViewRegim = tsBASE;
    TPaintButton btnCurColor;
    TPaintButton btnShowHide;
    TPaintButton btnIncWidth;
    TPaintButton btnDecWidth;
    TColorMap FColorMap;
};

// The 24 colours the pen dialog offers (the first 24 of the palette).
TColor trendPaletteColor(int index);
