#pragma once
// A button the viewer's panels draw themselves and pass the mouse to (blue style:
// the active lines and text in theme colour 10).

#include <QRect>
#include <QString>

class QPainter;

struct TSideBtn {
    QRect Frect;
    QString FCaption;
    bool FActive = false;
    bool FEnabled = true;
    int FFontSize = 12;
    // Sets active to whether (x, y) lies strictly inside; need_repaint when that changed.
    // A disabled button ignores the mouse.
    void CatchCursor(int x, int y, bool& need_repaint);
    bool contains(const QPoint& p) const { return Frect.contains(p); }
    // A rounded rectangle in the current colours with the caption centred.
    void paint(QPainter& p, int corner) const;
};
