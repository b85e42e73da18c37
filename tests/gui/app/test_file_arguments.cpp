// A data file named alone on the command line, as a file manager passes it: an
// archive opens in the viewer, a journal in its export dialog.
#include "app/startup/program_options.h"
#include "app_test_support.h"
#include "sim/data_file_writer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

// Each argument list goes through parseShowOptions, then whatever it leaves in rest goes through
// parseViewRequest. A journal path given alone becomes the journal export dialog, and anything
// else stays in rest for the viewer.
TEST(FileArguments, AJournalAloneIsTakenForItsExportDialog)
{
    // kind and file are empty when no export dialog is expected, and rest is the exact leftover
    // list in order.
    struct Case {
        QStringList args;
        QString kind, file;
        QStringList rest;
    };
    // The second case expects the upper-case ".RJD" path to be taken even after a --grab option.
    // The "j.rjd.csv" case expects a name that only contains ".rjd" before another extension to
    // stay in rest.
    const Case cases[] = {
        { { "j.rjd" }, "journal", "j.rjd", {} },
        { { "--grab", "o.png", "/data/Dev77/J.RJD" }, "journal", "/data/Dev77/J.RJD", {} },
        { { "a.rad" }, {}, {}, { "a.rad" } }, // an archive is for the viewer
        { { "j.rjd.csv" }, {}, {}, { "j.rjd.csv" } },
        // an explicit dialog keeps its own file; the second one is left over and refused
        { { "--export-dialog", "archive", "a.rad", "j.rjd" }, "archive", "a.rad", { "j.rjd" } },
        { { "j.rjd", "--at", "5" }, "journal", "j.rjd", { "--at", "5" } }, // --at needs an archive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        // SCOPED_TRACE above labels any failure with the arguments joined by spaces.
        const velomark::ShowOptions o = velomark::parseShowOptions(c.args);
        EXPECT_EQ(o.exportDialog, c.kind);
        EXPECT_EQ(o.exportDialogFile, c.file);
        EXPECT_EQ(o.rest, c.rest);
        velomark::ViewRequest request;
        QString error;
        // A view request is expected to parse when at most one argument is left and none is --at.
        // An empty rest and a single path both pass, while {"--at", "5"} with no archive must
        // fail, and error then explains why.
        EXPECT_EQ(velomark::parseViewRequest(o.rest, request, error), c.rest.size() <= 1 && !c.rest.contains("--at"))
            << error.toStdString();
    }
}

// Runs the built program as a child process over a temporary home. It checks that a journal named
// alone opens the journal dialog and not the archive one, and that the journal file's bytes are
// left unchanged.
TEST(FileArguments, TheProgramOpensAJournalGivenAloneInItsExportDialog)
{
    // The program is expected next to the test binary.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/velomark");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    velomark::test::TempHome home;
    // The log configuration lets the program's log lines be counted once it has run.
    ASSERT_TRUE(velomark::test::writeFile(home.file(QStringLiteral("s_log.ini")), velomark::test::infoLogConfig()));
    const QString journal = home.file(QStringLiteral("Dev1234_journal.rjd"));
    QString error;
    ASSERT_TRUE(velomark::sim::writeJournal(journal, velomark::sim::demoJournal(1700000000), {}, &error))
        << error.toStdString();
    const QByteArray before = velomark::test::readFile(journal);
    const QString picture = home.file(QStringLiteral("journal.png"));

    QProcess run;
    // Standard output goes straight to the test's console, while standard error stays captured for
    // the message on a non-zero exit code.
    run.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(env);
    run.start(program, { QStringLiteral("--home"), home.path(), QStringLiteral("--grab"), picture, journal });
    // The two-minute limit is asserted so that a hung child ends the test instead of carrying on
    // with no picture.
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // The --grab picture must exist and load as an image.
    EXPECT_FALSE(QImage(picture).isNull());
    const QStringList log = velomark::test::logLinesIn(home.path());
    EXPECT_EQ(velomark::test::countMessages(
                  log, QStringLiteral("OpenJournalFileDialog"), QStringLiteral("Journal file dialog open")),
        1);
    EXPECT_EQ(velomark::test::countMessages(
                  log, QStringLiteral("OpenArchiveFileDialog"), QStringLiteral("Archive file dialog open")),
        0);
    // Comparing against the bytes saved before the run shows that opening the dialog did not
    // rewrite the journal.
    EXPECT_EQ(velomark::test::readFile(journal), before);
}
