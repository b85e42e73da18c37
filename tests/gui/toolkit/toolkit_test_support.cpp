/*
 * Helpers for GUI tests: paint a widget into an RGB32 image and find the bounding box of pixels
 * unlike a background colour.
 */
#include "toolkit_test_support.h"

#include <algorithm>

namespace velomark::test {

QImage renderWidget(QWidget& w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    // Magenta shows any pixel the widget leaves unpainted.
    image.fill(Qt::magenta);
    w.render(&image);
    return image;
}

QRect inkBox(const QImage& image, const QColor& background)
{
    const QRgb bg = background.rgb();
    // The bounds start inverted, so an image with no differing pixel keeps right at -1 and returns
    // an empty rectangle.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != bg) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace velomark::test
