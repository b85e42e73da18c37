#pragma once
// One window that shows every control of the widget toolkit in a few states, each
// labelled with its type name: `velomark --gallery`.

#include "foundation/records.h"

#include <QWidget>

namespace velomark::ui {

class GalleryWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int GalleryWidth = 1500;
    static constexpr int GalleryHeight = 940;

    explicit GalleryWindow(QWidget* parent = nullptr);

    // The shown control labelled `typeName` (the first one with that label), for tests.
    QWidget* control(const QString& typeName) const;

private:
    Texp_channels FChannelsIn; // what the channel selector chooses from
    Texp_channels FChannelsOut;
};

} // namespace velomark::ui
