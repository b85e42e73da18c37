// The viewer's dialogs as `velomark --grab` writes them over an archive: the program
// runs, the picture is there and shows more than one colour. What the pictures look
// like is for a person to judge.
#include "gui/viewer/viewer_fixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velomark");
}

// How many different colours the picture holds (up to `enough`).
int coloursIn(const QImage& img, int enough)
{
    QSet<QRgb> seen;
    for (int y = 0; y < img.height() && seen.size() < enough; y += 3)
        for (int x = 0; x < img.width() && seen.size() < enough; x += 3)
            seen.insert(img.pixel(x, y));
    return int(seen.size());
}

} // namespace

TEST(GrabDialogs, TimeAndPenDialogsOverAnArchive)
{
    ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << programPath().toStdString();
    QTemporaryDir dir;
    const QString archive = velomark::test::viewer::writeDemoArchive(dir.filePath(QStringLiteral("demo.rad")), 4);
    const struct {
        QStringList dialog;
        int exitCode;
    } cases[] = {
        { { "--time-dialog" }, 0 }, { { "--pen-dialog", "2" }, 0 }, { { "--print-dialog" }, 0 },
        { { "--pen-dialog", "5" }, 2 }, // the archive has four channels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog.join(u' ').toStdString());
        const QString picture = dir.filePath(c.dialog.join(u'_') + QStringLiteral(".png"));
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(programPath(),
            QStringList { QStringLiteral("--home"), dir.path(), QStringLiteral("--grab"), picture, archive }
                + c.dialog);
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode) << program.readAllStandardError().toStdString();
        const QImage shot(picture);
        ASSERT_FALSE(shot.isNull());
        EXPECT_GT(coloursIn(shot, 8), 4);
    }
}
