/*
 * Checks how the viewer's command line is split. parseShowOptions takes out the screenshot,
 * gallery, export-dialog and viewer-dialog options and leaves the rest for parseViewRequest.
 * checkViewerDialogs then refuses a dialog without an archive, or two dialogs at once. The last
 * test shows grabWhenPainted writing a shown widget to an image and reporting success or failure
 * through a callback that ends an event loop.
 */
#include "app/startup/program_options.h"
#include "app/startup/window_grab.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

TEST(ShowOptions, GrabAndGalleryAreTakenOutOfTheArguments)
{
    struct Case {
        QStringList args;
        QString grab;
        bool gallery;
        QStringList rest;
    };
    const Case cases[] = {
        { {}, {}, false, {} },
        { { "--grab", "out.png", "--gallery" }, "out.png", true, {} },
        { { "--gallery", "--grab=g.png" }, "g.png", true, {} },
        { { "--grab" }, {}, false, { "--grab" } }, // a file name is needed
        { { "x.rad", "--grab", "a.png" }, "a.png", false, { "x.rad" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const velomark::ShowOptions o = velomark::parseShowOptions(c.args);
        EXPECT_EQ(o.grabFile, c.grab);
        EXPECT_EQ(o.gallery, c.gallery);
        EXPECT_EQ(o.rest, c.rest);
    }
}

TEST(ShowOptions, ExportDialogTakesItsKindAndFile)
{
    struct Case {
        QStringList args;
        QString kind, file;
        QStringList rest;
    };
    const Case cases[] = {
        { { "--export-dialog", "archive", "a.rad", "--grab", "o.png" }, "archive", "a.rad", {} },
        { { "--grab", "o.png", "--export-dialog", "journal", "j.rjd" }, "journal", "j.rjd", {} },
        { { "--export-dialog", "viewer", "a.rad" }, {}, {}, { "--export-dialog", "viewer", "a.rad" } },
        { { "--export-dialog", "archive" }, {}, {}, { "--export-dialog", "archive" } }, // no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const velomark::ShowOptions o = velomark::parseShowOptions(c.args);
        EXPECT_EQ(o.exportDialog, c.kind);
        EXPECT_EQ(o.exportDialogFile, c.file);
        EXPECT_EQ(o.rest, c.rest);
    }
}

TEST(ShowOptions, ViewerDialogsOpenOverAnArchiveOnly)
{
    struct Case {
        QStringList args;
        bool time;
        int pen;
        QStringList rest;
        QString error; // empty: accepted
    };
    const Case cases[] = {
        { { "a.rad", "--time-dialog", "--grab", "o.png" }, true, 0, { "a.rad" }, {} },
        { { "--pen-dialog", "3", "a.rad" }, false, 3, { "a.rad" }, {} },
        { { "--time-dialog" }, true, 0, {}, "--time-dialog needs an archive file" },
        { { "--pen-dialog", "2" }, false, 2, {}, "--pen-dialog needs an archive file" },
        { { "a.rad", "--time-dialog", "--pen-dialog", "1" }, true, 1, { "a.rad" },
            "--time-dialog and --pen-dialog open one dialog each: choose one" },
        // N counts the channels from 1; anything else is left for the file arguments,
        // which refuse it.
        { { "a.rad", "--pen-dialog", "0" }, false, 0, { "a.rad", "--pen-dialog", "0" }, {} },
        { { "a.rad", "--pen-dialog", "x" }, false, 0, { "a.rad", "--pen-dialog", "x" }, {} },
        { { "a.rad", "--pen-dialog" }, false, 0, { "a.rad", "--pen-dialog" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const velomark::ShowOptions o = velomark::parseShowOptions(c.args);
        EXPECT_EQ(o.timeDialog, c.time);
        EXPECT_EQ(o.penDialog, c.pen);
        EXPECT_EQ(o.rest, c.rest);
        velomark::ViewRequest request;
        QString error;
        const bool parsed = velomark::parseViewRequest(o.rest, request, error);
        // More than one argument left means an unparsed --pen-dialog reached the view request,
        // which must refuse it. The dialog check is then skipped.
        if (c.rest.size() > 1) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed) << error.toStdString();
        EXPECT_EQ(velomark::checkViewerDialogs(o, request, error), c.error.isEmpty());
        EXPECT_EQ(error, c.error);
    }
}

TEST(WindowGrab, WritesThePaintedWindowAndEndsTheLoop)
{
    QTemporaryDir dir;
    struct Case {
        QString file;
        int code;
    };
    const Case cases[] = { { dir.filePath(QStringLiteral("shot.png")), 0 },
        { dir.filePath(QStringLiteral("missing/folder/shot.png")), 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QWidget window;
        window.resize(120, 80);
        QPalette p = window.palette();
        p.setColor(QPalette::Window, QColor(44, 62, 80));
        window.setPalette(p);
        window.setAutoFillBackground(true);
        window.show();
        QEventLoop loop;
        // The callback's ok picks the loop's exit code: 0 when the file was written and 1 when it
        // was not. exec therefore returns the result being checked.
        velomark::grabWhenPainted(&window, c.file, [&loop](bool ok) { loop.exit(ok ? 0 : 1); });
        EXPECT_EQ(loop.exec(), c.code);
        if (c.code != 0) {
            EXPECT_FALSE(QFileInfo::exists(c.file));
            continue;
        }
        const QImage shot(c.file);
        ASSERT_FALSE(shot.isNull());
        // The image is in device pixels, so its size is the widget's 120 x 80 times the device
        // pixel ratio.
        EXPECT_EQ(shot.size(), QSize(120, 80) * window.devicePixelRatio());
        // The centre pixel must have the palette's window colour, which shows the painted
        // background was captured.
        EXPECT_EQ(QColor(shot.pixel(60, 40)), QColor(44, 62, 80));
    }
}
