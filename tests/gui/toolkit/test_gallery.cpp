/*
 * Checks that the gallery window creates each named toolkit control, shows it and keeps it wholly
 * inside the window, and then checks that no two of its tagged controls overlap.
 */
#include "toolkit/gallery.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(Gallery, ShowsEveryControlInsideTheWindow)
{
    velomark::ui::GalleryWindow gallery;
    gallery.show();
    const QStringList types = { "TWidget_panel", "TTextOut", "TColorMap", "TGroupButton", "TMultiButtonPanel",
        "TBaseButton", "TEditButton", "TBaseEdit", "TTimeEdit", "TCheck_panel", "TSelectTextPanel",
        "TSingle_select_grid", "TFocus_select_panel", "TDT_btn", "TAboutPanel", "TSelectChannelsPanel",
        "TProgressWidget", "TProgressPanel", "TCalendar_panel", "TTime_interval_panel" };
    for (const QString& t : types) {
        SCOPED_TRACE(t.toStdString());
        // control() looks a control up by its type name, and ASSERT_NE ends the case at once on
        // null so the geometry checks never touch a missing widget.
        QWidget* w = gallery.control(t);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(gallery.rect().contains(w->geometry()));
        EXPECT_TRUE(w->isVisible());
    }
    // Nothing overlaps: the shown controls are placed side by side.
    QList<QWidget*> shown;
    // Only direct children that carry a galleryType property are collected, so untagged helper
    // widgets are left out; each pair is compared once, and a failure names both types.
    for (QObject* o : gallery.children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->property("galleryType").isNull())
            shown << w;
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->property("galleryType").toString().toStdString() << " / "
                << shown[j]->property("galleryType").toString().toStdString();
}
