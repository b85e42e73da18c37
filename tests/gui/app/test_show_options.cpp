#include "app/program_options.h"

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
