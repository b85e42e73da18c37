#pragma once
// The tool bar's image list: nine 24 x 24 pictures on a transparent background,
// painted by the program itself.

#include <QList>
#include <QPixmap>

namespace velomark {

enum ToolbarImage {
    imgListShown = 0, // green arrow pointing left: the device list is shown
    imgListHidden = 1, // green arrow pointing right: the device list is hidden
    imgDesignMode = 2, // wrench and screwdriver
    imgBarChart = 3, // framed bar chart
    imgResize = 4, // rectangle with resize arrows
    imgTestData = 5, // envelope with a red cross
    imgStopReading = 6, // orange chart tile
    imgStartReading = 7, // red chart tile
    imgArchive = 8, // green chart tile
    ToolbarImageCount = 9
};

inline constexpr int ToolbarImageSize = 24;

// All nine pictures in image-list order.
QList<QPixmap> toolbarImages();

} // namespace velomark
