// The program itself, as a child process: SIGTERM and SIGINT close it exactly as
// closing its window does.
#include "app/form1.h"
#include "app/main_window.h"
#include "app/signal_close.h"
#include "app_test_support.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velomark");
}

// Polls done every 50 ms without running an event loop, which is enough for watching another
// process's files. Returns false once ms milliseconds have passed.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Counts the lines that contain text anywhere, not only at their start.
int count(const QStringList& lines, const char* text)
{
    return int(lines.filter(QLatin1String(text)).size());
}

} // namespace

TEST(SignalClose, TermAndIntCloseTheProgramWithBothBanners)
{
    ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << programPath().toStdString();
    for (int signo : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signo);
        QTemporaryDir dir;
        // A log configuration is written into the home directory first. The header lines checked
        // below come from it, and it lets the banners be logged.
        ASSERT_TRUE(
            velomark::test::writeFile(dir.path() + QStringLiteral("/s_log.ini"), velomark::test::infoLogConfig()));
        // The date is taken before the start and compared with today after the exit, so a run that
        // crosses midnight accepts either day's log name.
        const QDate before = QDate::currentDate();

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        // The child's stderr goes to the test's own, so its errors stay visible without being read
        // here.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(programPath(), { QStringLiteral("--home"), dir.path() });
        ASSERT_TRUE(program.waitForStarted(10000));

        // Let it come up: the start banner, then a little longer so the signal meets a running window.
        ASSERT_TRUE(
            waitFor([&] { return count(velomark::test::logLinesIn(dir.path()), "Start application") > 0; }, 30000));
        QThread::msleep(2000);
        ASSERT_EQ(program.state(), QProcess::Running);
        ::kill(pid_t(program.processId()), signo);
        ASSERT_TRUE(program.waitForFinished(30000));
        // A normal exit with code 0 shows the signal closed the program the way closing the window
        // does, instead of ending it by the signal's default action.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/settings")).isDir());
        // One log file, named for the day it was chosen, sequence number 1.
        const QDir logs(dir.path() + QStringLiteral("/logs"));
        const QStringList files = logs.entryList({ QStringLiteral("*.log") }, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        const QString name = files.first();
        EXPECT_TRUE(name == QStringLiteral("common-%1-1.log").arg(before.toString(QStringLiteral("dd_MM_yy")))
            || name == QStringLiteral("common-%1-1.log").arg(QDate::currentDate().toString(QStringLiteral("dd_MM_yy"))))
            << name.toStdString();

        const QStringList lines = velomark::test::logLinesIn(dir.path());
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), QStringLiteral("==* common *======================================================["));
        EXPECT_EQ(lines.value(1), QStringLiteral("common level=3, rotate=3, max_size=1048576"));
        EXPECT_EQ(count(lines, "Settings folder exists: "), 1);
        EXPECT_EQ(count(lines, " ======== Start application ======== ======== "), 1);
        // The close banner ends with two spaces after its last "========", unlike the start
        // banner. The check below uses this to show it is the last application line.
        EXPECT_EQ(count(lines, " ======== Close application ======== ========  "), 1);
        EXPECT_LT(lines.indexOf(QRegularExpression(QStringLiteral(".*Start application.*"))),
            lines.indexOf(QRegularExpression(QStringLiteral(".*Close application.*"))));
        EXPECT_TRUE(lines.filter(QStringLiteral("application")).last().endsWith(QStringLiteral(" ========  ")));
    }
}

// VELOMARK_HOME points the home at a fresh directory here instead of --home. Unknown arguments
// exit with code 2, and --help and --version exit with 0.
TEST(ProgramOptions, HelpAndVersionNeedNoDisplayAndUnknownArgumentsAreRefused)
{
    struct Case {
        QStringList args;
        int exitCode;
        const char* outputHas;
    };
    const Case cases[] = {
        { { QStringLiteral("--help") }, 0, "--home DIR" },
        { { QStringLiteral("--version") }, 0, "velomark " },
        { { QStringLiteral("--frobnicate") }, 2, "unknown argument: --frobnicate" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QTemporaryDir dir;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELOMARK_HOME"), dir.path());
        program.setProcessEnvironment(env);
        // Both streams are merged, so the expected text is found whichever one the program writes
        // to.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(programPath(), c.args);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), c.exitCode);
        EXPECT_TRUE(QString::fromLocal8Bit(program.readAll()).contains(QLatin1String(c.outputHas)));
    }
}

TEST(SignalClose, AnOpenModalDialogIsDismissedBeforeTheWindowCloses)
{
    velomark::test::TempHome home;
    // (what the window's handlers touch outlives the window)
    QEventLoop mainLoop; // stands in for the program's message loop
    bool dialogReturned = false;
    bool closedUnderTheDialog = false;
    TForm1 form;
    form.window()->show();
    form.FonDestroyStep = [&](QObject*, const QString& member) {
        if (member == QLatin1String("myBP"))
            QTimer::singleShot(0, &mainLoop, &QEventLoop::quit);
    };
    // A modal dialog is opened from inside the loop and, once running, asks the window to close.
    // The test expects the dialog to be dismissed and to return before the window closes.
    QTimer::singleShot(0, form.window(), [&] {
        QDialog dialog(form.window());
        QTimer::singleShot(0, form.window(), [&] { velomark::closeWindowWhenIdle(form.window()); });
        QTimer::singleShot(5000, &dialog, &QDialog::reject); // only if nothing else dismisses it
        dialog.exec();
        // form.closed() is read right after exec returns, so it shows whether the window had
        // closed while the dialog was still open.
        closedUnderTheDialog = form.closed();
        dialogReturned = true;
    });
    // A ten-second stop ends the loop if the destroy step never comes, so the test fails instead
    // of hanging.
    QTimer::singleShot(10000, &mainLoop, &QEventLoop::quit);
    mainLoop.exec();
    EXPECT_TRUE(dialogReturned);
    EXPECT_FALSE(closedUnderTheDialog);
    EXPECT_TRUE(form.closed());
}
