// A process that holds a data file is killed with SIGKILL: whatever it was doing, the
// next opening finds the recorder's file byte for byte. The holder is a child process
// that reports each moment it reaches and stays there when told to, so every moment
// is hit exactly; then real `velomark-cli export` and `view` runs are killed at a few
// moments on a bigger archive.
#include "cli/cli_run.h"
#include "datafile/envelope.h"
#include "datafile/envelope_journal.h"
#include "export/export_objects.h"
#include "sim/data_file_writer.h"
#include "support/test_support.h"
#include "view/view_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <functional>
#include <memory>
#include <string>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using velomark::test::readFile;
using velomark::test::TempHome;

// The child reports the moment `stage` with one byte; at the moment it was told to
// stop at, it waits there to be killed.
struct Reporter {
    int fd;
    char stopAt;
    void operator()(char stage) const
    {
        (void)!::write(fd, &stage, 1);
        if (stage == stopAt)
            for (;;)
                ::pause();
    }
};

// Runs `body` in a child process and kills it with SIGKILL once it reports `stopAt`.
// False when the child ended or went quiet before reaching that moment.
bool killAt(char stopAt, const std::function<void(const Reporter&)>& body, std::string& seen)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(fds[0]);
        body(Reporter { fds[1], stopAt });
        _exit(0);
    }
    ::close(fds[1]);
    bool reached = false;
    for (;;) {
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll(&p, 1, 120000) <= 0)
            break;
        char c = 0;
        if (::read(fds[0], &c, 1) != 1)
            break;
        seen += c;
        if (c == stopAt) {
            reached = true;
            break;
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    return reached;
}

class KillWhileHeld : public ::testing::Test {
protected:
    QString archive(const QString& name, bool scrambled)
    {
        const QString path = home.file(name);
        EXPECT_TRUE(velomark::sim::writeDemoArchive(
            path, { true, QStringLiteral("4837"), scrambled }, 6, 2.0, 1000, 1773532800, nullptr));
        return path;
    }
    // The next opening after the kill: `velomark-cli info` reads the file and leaves it
    // as the recorder wrote it.
    void expectRecordersFile(const QString& path, const QByteArray& made)
    {
        const velomark::test::CliRun r = velomark::test::runCli({ QStringLiteral("info"), path });
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("serial: 4837"))) << r.out.toStdString();
        EXPECT_EQ(readFile(path), made);
        EXPECT_FALSE(QFile::exists(velomark::envelope::journalPathFor(path)));
    }
    TempHome home;
};

// Moments of an export: object made, file opened, each of the first export steps,
// export finished, released.
TEST_F(KillWhileHeld, ExportUnderWay)
{
    const QString path = archive(QStringLiteral("export.rad"), true);
    const QByteArray made = readFile(path);
    for (char stage : std::string("cop12wr")) {
        SCOPED_TRACE(std::string("killed at ") + stage);
        std::string seen;
        ASSERT_TRUE(killAt(
            stage,
            [&](const Reporter& report) {
                velomark::setExportStepMsForTests(0); // one segment per step
                auto obj = std::make_unique<TDB_Archive_exp>(path);
                report('c');
                if (!obj->Open_db())
                    _exit(3);
                report('o');
                obj->setgExportType(ET_CSV_CHANNEL);
                char step = '1';
                obj->setOnShowProgress([&](TDB_export*) {
                    report('p');
                    if (step <= '2')
                        report(step++);
                });
                obj->Start_exp_thread();
                obj->WaitExport();
                report('w');
                obj.reset();
                report('r');
            },
            seen))
            << "child reported: " << seen;
        expectRecordersFile(path, made);
    }
}

// Moments of a view: object made, file opened, the view built, a print page built,
// released.
TEST_F(KillWhileHeld, ViewObjectOpen)
{
    const QString path = archive(QStringLiteral("view.rad"), true);
    const QByteArray made = readFile(path);
    for (char stage : std::string("cobpr")) {
        SCOPED_TRACE(std::string("killed at ") + stage);
        std::string seen;
        ASSERT_TRUE(killAt(
            stage,
            [&](const Reporter& report) {
                auto view = std::make_unique<TDB_View>(path);
                report('c');
                if (!view->Open_db())
                    _exit(3);
                report('o');
                Texec_task& task = view->executeTask();
                task.channels_count = 2;
                task.ch_index[0] = 1;
                task.ch_index[1] = 2;
                task.rec_limit = 10000;
                view->set_gBorder_State(F_CURRENT);
                if (!view->UpdateViewCash())
                    _exit(4);
                report('b');
                view->userInterval() = view->gTime_Interval();
                if (!view->RequestNewCash())
                    _exit(5);
                report('p');
                view.reset();
                report('r');
            },
            seen))
            << "child reported: " << seen;
        expectRecordersFile(path, made);
    }
}

// A plain database is rewritten once, when its last holder gives it its envelope.
// Killed in the middle of that, the next opening puts its bytes back first.
TEST_F(KillWhileHeld, PlainDatabaseKilledWhileItsEnvelopeIsPut)
{
    for (const char* stage : { "journal", "block1", "block2" }) {
        SCOPED_TRACE(stage);
        const QString path = archive(QStringLiteral("plain_%1.rad").arg(QLatin1String(stage)), false);
        const QByteArray made = readFile(path);
        std::string seen;
        ASSERT_TRUE(killAt(
            'k',
            [&](const Reporter& report) {
                auto view = std::make_unique<TDB_View>(path);
                if (!view->Open_db())
                    _exit(3);
                velomark::envelope::setStageHookForTests([&](const char* s) {
                    if (std::string(s) == stage)
                        report('k');
                    return true;
                });
                view.reset();
                _exit(6); // the rewrite was not reached
            },
            seen))
            << "child reported: " << seen;
        EXPECT_TRUE(QFile::exists(velomark::envelope::journalPathFor(path)));
        expectRecordersFile(path, made); // info leaves a plain database plain
    }
}

// The program itself, killed at a few moments of a longer export and view.
TEST_F(KillWhileHeld, CommandLineRunsKilled)
{
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/velomark-cli");
    if (!QFile::exists(cli))
        GTEST_SKIP() << "velomark-cli not built";
    const QString path = home.file(QStringLiteral("big.rad"));
    ASSERT_TRUE(velomark::sim::writeDemoArchive(
        path, { true, QStringLiteral("4837"), true }, 16, 12.0, 1000, 1773532800, nullptr));
    const QByteArray made = readFile(path);
    const QStringList homeArg { QStringLiteral("--home"), home.path() };
    const QList<QStringList> commands {
        { QStringLiteral("export"), path, QStringLiteral("--channels") },
        { QStringLiteral("view"), path, QStringLiteral("--channels"), QStringLiteral("1,2,3,4,5,6,7,8"),
            QStringLiteral("--at"), QStringLiteral("end"), QStringLiteral("--at"), QStringLiteral("1773532800") },
    };
    for (const QStringList& command : commands) {
        for (int delayMs : { 0, 20, 80, 300 }) {
            SCOPED_TRACE(command.first().toStdString() + " killed after " + std::to_string(delayMs) + " ms");
            QProcess p;
            p.start(cli, homeArg + command);
            ASSERT_TRUE(p.waitForStarted(60000));
            ::usleep(static_cast<useconds_t>(delayMs) * 1000);
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            p.waitForFinished(60000);
            expectRecordersFile(path, made);
        }
    }
}

} // namespace
