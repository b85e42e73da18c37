#pragma once
// Rendering helpers for toolkit tests: a widget painted into an image, ink searches.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

namespace velomark::test {

// The widget as it paints itself, one image pixel per widget pixel.
QImage renderWidget(QWidget& w);
// The bounding box of pixels that differ from `background` (empty when none).
QRect inkBox(const QImage& image, const QColor& background);
inline QColor pixel(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

} // namespace velomark::test
