// The main window as the operator sees it: tool bar, pictures, menu, size and colours.
#include "app/form1.h"
#include "app/main_window.h"
#include "app/toolbar_images.h"
#include "support/test_support.h"
#include "toolkit/about_panel.h"
#include "toolkit/theme_colors.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using velomark::MainWindow;

namespace {

// Members are built in declaration order. TempHome comes first, so TForm1 is created under the
// temporary home, and then w is taken from the finished form.
class MainWindowTest : public ::testing::Test {
protected:
    velomark::test::TempHome home;
    TForm1 form;
    MainWindow* w = form.window();
};

// Collects each action's text in list order, so a whole menu is compared at once.
QStringList captions(const QList<QAction*>& actions)
{
    QStringList out;
    for (const QAction* a : actions)
        out << a->text();
    return out;
}

// Share of the opaque pixels whose dominant channel is `channel` (0 red, 1 green, 2 blue).
double dominantShare(const QPixmap& pm, int channel)
{
    // Converted to ARGB32 so each pixel's alpha can be read whatever format the pixmap had.
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    int dominant = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Pixels with alpha below 200 count neither as opaque nor as dominant.
            if (c.alpha() < 200)
                continue;
            ++opaque;
            const int v[3] = { c.red(), c.green(), c.blue() };
            // The channel must beat both others by more than 40. For example, for channel 0 the
            // colour (231, 76, 60) passes, since 231 exceeds both 76 + 40 and 60 + 40.
            if (v[channel] > v[(channel + 1) % 3] + 40 && v[channel] > v[(channel + 2) % 3] + 40)
                ++dominant;
        }
    // An image with no opaque pixel gives 0 rather than dividing by zero.
    return opaque ? double(dominant) / opaque : 0.0;
}

} // namespace

TEST_F(MainWindowTest, ToolBarButtonsHaveTheirStylesStatesAndPictures)
{
    struct Button {
        QAction* action;
        const char* name;
        bool checkable;
        bool enabled;
        bool visible;
        int image;
        // Only ctb2's row sets checked; every other row takes the default false.
        bool checked = false;
    };
    const Button table[] = {
        { w->ctb1, "ctb1", false, true, true, 0 },
        // Enabled and down: the program starts in design mode, and ctb2 leaves it.
        { w->ctb2, "ctb2", true, true, true, 2, true },
        { w->ctb3, "ctb3", false, false, false, 3 },
        { w->ctbStop, "ctbStop", false, true, false, 6 },
        { w->ctbStart, "ctbStart", false, true, false, 7 },
        { w->ToolButton3, "ToolButton3", true, true, true, 8 },
        { w->ctb_send_test_data, "ctb_send_test_data", false, false, false, 5 },
    };
    for (const Button& b : table) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(b.action, nullptr);
        EXPECT_EQ(b.action->objectName(), QLatin1String(b.name));
        EXPECT_EQ(b.action->isCheckable(), b.checkable);
        EXPECT_EQ(b.action->isChecked(), b.checked);
        EXPECT_EQ(b.action->isVisible(), b.visible);
        // The index in toolbarImages() of the picture the button was given.
        EXPECT_EQ(w->buttonImage(b.action), b.image);
        EXPECT_FALSE(b.action->icon().isNull());
        // A hidden action cannot be triggered at all; whether it is enabled shows once it is made visible.
        b.action->setVisible(true);
        EXPECT_EQ(b.action->isEnabled(), b.enabled);
    }
    EXPECT_EQ(w->ctbStop->text(), QStringLiteral("Stop"));
    // The tool button the bar made for ctbStop is checked for its text beside the icon.
    auto* stop = qobject_cast<QToolButton*>(w->toolBar()->widgetForAction(w->ctbStop));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

TEST_F(MainWindowTest, ToolBarRunsLeftToRightWithItsGaps)
{
    QStringList order;
    QList<int> gaps;
    for (QAction* a : w->toolBar()->actions()) {
        order << a->objectName();
        // Each ToolGap action is a spacer widget, and its width is collected in bar order.
        if (a->objectName() == QLatin1String("ToolGap"))
            gaps << w->toolBar()->widgetForAction(a)->width();
    }
    EXPECT_EQ(order,
        QStringList({ "ctb1", "ctb2", "ToolGap", "ctb3", "ToolGap", "ctbStop", "ctbStart", "ToolGap", "ToolButton3",
            "ToolGap", "ctb_send_test_data" }));
    EXPECT_EQ(gaps, QList<int>({ 35, 8, 8, 8 }));

    // Sizes and visibility below are only settled once the window is shown.
    w->show();
    EXPECT_EQ(w->toolBar()->height(), 30);
    EXPECT_EQ(w->toolBar()->iconSize(), QSize(24, 24));
    for (QAction* a : { w->ctb1, w->ctb2, w->ToolButton3 }) {
        SCOPED_TRACE(a->objectName().toStdString());
        EXPECT_EQ(w->toolBar()->widgetForAction(a)->size(), QSize(31, 30));
        EXPECT_TRUE(w->toolBar()->widgetForAction(a)->isVisible());
    }
    for (QAction* a : { w->ctb3, w->ctbStop, w->ctbStart, w->ctb_send_test_data })
        EXPECT_FALSE(w->toolBar()->widgetForAction(a)->isVisible()) << a->objectName().toStdString();
    // The visible buttons sit in order along one row.
    const int x1 = w->toolBar()->widgetForAction(w->ctb1)->x();
    const int x2 = w->toolBar()->widgetForAction(w->ctb2)->x();
    const int x3 = w->toolBar()->widgetForAction(w->ToolButton3)->x();
    // Neighbouring visible buttons are one button width, 31, apart.
    EXPECT_EQ(x2 - x1, 31);
    // From ctb2 to ToolButton3 come ctb2's 31, the 35 gap, hidden ctb3, an 8 gap, hidden ctbStop
    // and ctbStart, and the next 8 gap, 82 in all. Hidden buttons take no room, while gaps keep
    // theirs.
    EXPECT_EQ(x3 - x2, 31 + 35 + 8 + 8);
}

TEST(ToolbarImages, NinePicturesMatchTheirDescriptions)
{
    const QList<QPixmap> images = velomark::toolbarImages();
    ASSERT_EQ(images.size(), 9);
    for (int i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(images[i].isNull());
        EXPECT_EQ(images[i].size(), QSize(24, 24));
        const QImage img = images[i].toImage();
        EXPECT_TRUE(img.hasAlphaChannel());
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "transparent background";
        // Every picture differs from each one before it, so no two of the nine are the same.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(img, images[j].toImage()) << "same as picture " << j;
    }
    // 1 is 0 turned round.
    EXPECT_EQ(images[1].toImage(), images[0].toImage().mirrored(true, false));
    EXPECT_GT(dominantShare(images[0], 1), 0.5) << "green arrow";
    EXPECT_GT(dominantShare(images[8], 1), 0.5) << "green tile";
    EXPECT_GT(dominantShare(images[7], 0), 0.5) << "red tile";
    // A lower bar of 5 percent, as the red cross covers only part of the picture.
    EXPECT_GT(dominantShare(images[5], 0), 0.05) << "red cross on the envelope";
    // Orange: red well above blue, green in between.
    const QColor orange = images[6].toImage().pixelColor(12, 20);
    EXPECT_GT(orange.red(), 200);
    EXPECT_GT(orange.green(), 100);
    EXPECT_LT(orange.blue(), 80);
}

TEST_F(MainWindowTest, MenuHasItsCaptionsAndItems)
{
    EXPECT_EQ(captions(w->menuBar()->actions()), QStringList({ "Файл", "Данные", "Помощь" }));
    EXPECT_TRUE(w->File1->actions().isEmpty());
    EXPECT_EQ(
        captions(w->Data1->actions()), QStringList({ "Открыть файл архива *.rad", "Открыть файл журнала *.rjd" }));
    // The items are the window's own arch1 and jour1 actions, not merely actions with the same
    // captions.
    EXPECT_EQ(w->Data1->actions().value(0), w->arch1);
    EXPECT_EQ(w->Data1->actions().value(1), w->jour1);
    EXPECT_EQ(captions(w->Help1->actions()), QStringList({ "О программе" }));
    EXPECT_EQ(w->Help1->actions().value(0), w->About1);
}

TEST_F(MainWindowTest, WindowHasItsTitleFontAndClientArea)
{
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Velomark_PC_program"));
    EXPECT_EQ(w->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(w->font().pointSize(), 8);
    w->show();
    EXPECT_EQ(w->clientArea()->size(), QSize(951, 582));
    // The client area starts on the row right below the tool bar.
    EXPECT_EQ(w->clientArea()->geometry().top(), w->toolBar()->geometry().bottom() + 1);
    EXPECT_EQ(w->clientArea()->palette().color(QPalette::Window), QColor(44, 62, 80));
    EXPECT_TRUE(w->clientArea()->autoFillBackground());
}

TEST_F(MainWindowTest, AboutPanelCoversTheCornerUntilThePointerLeavesIt)
{
    w->show();
    w->About1->trigger();
    TAboutPanel* about = form.aboutPanel();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->parentWidget(), w->clientArea());
    EXPECT_EQ(about->geometry(), QRect(0, 0, 320, 100));
    EXPECT_TRUE(about->isVisible());
    w->About1->trigger(); // a second click keeps the one panel
    EXPECT_EQ(form.aboutPanel(), about);
    EXPECT_EQ(w->clientArea()->findChildren<TAboutPanel*>().size(), 1);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(about, &leave);
    // Leaving the panel clears the form's pointer at once.
    EXPECT_EQ(form.aboutPanel(), nullptr);
    // The panel itself is gone only after deferred deletes are delivered, so they are flushed
    // before its absence is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w->clientArea()->findChildren<TAboutPanel*>().isEmpty());
}

TEST(ThemeColorsTable, StoredValuesAndShowingTheWindowRestoresThem)
{
    // Stored as blue * 65536 + green * 256 + red.
    const TColor stored[12] = { 5258796, 16777215, 16777215, 0, 13091773, 10921365, 3951847, 14803425, 12156969,
        16777215, 12156969, 16777215 };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(velomark::ui::defaultThemeColors()[size_t(i)], stored[i]) << i;
    // 3951847 = 60 * 65536 + 76 * 256 + 231, so it reads as red 231, green 76, blue 60. Likewise
    // 5258796 gives (44, 62, 80), the client area colour checked below.
    EXPECT_EQ(velomark::ui::toQColor(3951847), QColor(231, 76, 60));

    velomark::test::TempHome home;
    // The global table is zeroed first, so the values seen after show() must have been put back by
    // the form.
    ThemeColors.fill(0);
    TForm1 form;
    form.window()->show();
    EXPECT_EQ(ThemeColors[0], 5258796u);
    EXPECT_EQ(ThemeColors[6], 3951847u);
    EXPECT_EQ(form.window()->clientArea()->palette().color(QPalette::Window), QColor(44, 62, 80));
}

TEST_F(MainWindowTest, MovingOrSizingTheWindowIsReportedOnceAtItsStartAndOnceAtItsEnd)
{
    QStringList events;
    w->FonStartMoveSize = [&](QObject* sender) {
        EXPECT_EQ(sender, w);
        events << QStringLiteral("start");
    };
    w->FonEndMoveSize = [&](QObject*) { events << QStringLiteral("end"); };
    w->show();
    QCoreApplication::processEvents();
    // Events from showing the window are let through and then discarded.
    events.clear();
    // A drag arrives from the window system as a run of moves and resizes.
    for (int i = 1; i <= 5; ++i) {
        w->windowHandle()->setGeometry(QRect(10 * i, 10 * i, 951 + i, 650 + i));
        QCoreApplication::processEvents();
    }
    // The whole run of geometry changes reports start once and no end yet.
    EXPECT_EQ(events, QStringList({ "start" }));
    QDeadlineTimer settle(3000);
    // end arrives only some time after the changes stop, so the loop waits up to 3 seconds, 50 ms
    // per round, for it.
    while (events.size() < 2 && !settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(events, QStringList({ "start", "end" }));

    // The program's own resizes are not the user's.
    events.clear();
    // A resize made from code, not from the window system, reports neither start nor end.
    w->resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());
}
