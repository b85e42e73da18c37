// velomark-cli info: what it prints for usable files, the one-line reason and code
// for unusable ones, and that every file is left exactly as it was found.
#include "cli/cli.h"
#include "datafile/envelope.h"
#include "datafile/envelope_journal.h"
#include "sim/data_file_writer.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <functional>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "cli/cli_run.h"

#include <gtest/gtest.h>

namespace {

using namespace velomark::sim;
using velomark::test::CliRun;

// Prepends the "info" command to the arguments and runs the command line in-process through
// runCli. The returned CliRun carries the exit status, standard output and standard error that
// every check below reads.
CliRun runInfo(const QStringList& args)
{
    return velomark::test::runCli(QStringList { QStringLiteral("info") } + args);
}
using velomark::test::readFile;

// The expected names line "1: Канал 1;2: Печь;3: Новое;" shows two things. The revision with an
// empty name is listed under a default name. Of the two revisions that share the first field 5,
// the one named "Новое" is the one reported. Names are numbered by position 1..3, not by channel.
ArchiveContent smallArchive()
{
    ArchiveContent content;
    content.revisions = { { 5, 1, true, QStringLiteral("Старое"), QStringLiteral("°C"), 0, 100, 4, 1 },
        { 2, 1, true, QStringLiteral("Печь"), QStringLiteral("°C"), 0, 100, 4, 1 },
        { 5, 2, true, QStringLiteral("Новое"), QStringLiteral("°C"), 0, 100, 4, 1 },
        { 1, 1, true, QString(), QStringLiteral("°C"), 0, 100, 4, 1 } };
    // Six one-minute segments cycle through channels 1, 2 and 5 (i % 3 gives 0, 1, 2). Segment i
    // starts at 5000 + 60·i, so the starts run from 5000 to 5300.
    for (int i = 0; i < 6; ++i) {
        Segment s;
        // Chooses the channel for segment i: i = 0 and i = 3 go to channel 1, i = 1 and i = 4 to
        // channel 2, and i = 2 and i = 5 to channel 5.
        s.chan_id = i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 5;
        s.start_sec = 5000 + 60 * i;
        s.samples.assign(60, 1);
        // Only the last segment (i = 5, starting at 5300) is left open. The expected "to: 5299" is
        // the end of segment 4 (5240 + 60 − 1), so the interval info reports stops at the last
        // closed segment. With every segment open, the UnusableFiles case "open.rad" expects "time
        // interval could not be read" instead.
        s.closed = i < 5;
        content.segments.push_back(s);
    }
    return content;
}

// Each test of this fixture gets its own TempHome, so the files it creates with home.file() never
// collide with another test's files.
class CliInfo : public ::testing::Test {
protected:
    // Owns the temporary home folder for the length of one test.
    velomark::test::TempHome home;
};

TEST_F(CliInfo, DescribesUsableFilesAndLeavesThemAsFound)
{
    // One usable file per case. The name sets the extension that info checks against. env is the
    // envelope to write. journal picks writeJournal over writeArchive. extra holds further
    // arguments. expected is the whole standard output.
    struct Case {
        const char* name;
        Envelope env;
        bool journal;
        QStringList extra;
        const char* expected;
    } cases[] = {
        { "dev.rad", { true, QStringLiteral("4837042"), true }, false, {},
            "kind: archive\nserial: 4837042\nfrom: 5000\nto: 5299\nchannels: 1,2,5\n"
            "names: 1: Канал 1;2: Печь;3: Новое;\n" },
        { "copy_a_1234_03_15-10_20.rad", { false, QString(), true }, false, {},
            "kind: archive\nserial: 1234\nfrom: 5000\nto: 5299\nchannels: 1,2,5\n"
            "names: 1: Канал 1;2: Печь;3: Новое;\n" },
        { "plain.rad", { true, QStringLiteral("77"), false }, false, {},
            "kind: archive\nserial: 77\nfrom: 5000\nto: 5299\nchannels: 1,2,5\n"
            "names: 1: Канал 1;2: Печь;3: Новое;\n" },
        { "j.rjd", { true, QStringLiteral("4837042"), true }, true, {},
            "kind: journal\nserial: 4837042\nfrom: 1000\nto: 2269\nrecords: 28\n" },
        { "journal_as.rad", { false, QString(), true }, true, { QStringLiteral("--expect"), QStringLiteral("any") },
            "kind: journal\nserial: -1\nfrom: 1000\nto: 2269\nrecords: 28\n" },
    };
    // For every case the file must be described and left byte for byte as found. No journal file
    // may remain beside it afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.file(QString::fromLatin1(c.name));
        // The journal in the "journal_as.rad" case is accepted only because it passes "--expect
        // any". Without that option the same kind of file with a .rad name fails with error 3 (see
        // "journal.rad" in the next test). Its serial is then printed as -1.
        ASSERT_TRUE(
            c.journal ? writeJournal(path, demoJournal(1000), c.env) : writeArchive(path, smallArchive(), c.env));
        // Snapshot taken before the run, so the comparison below catches any rewrite, even a
        // same-size one.
        const QByteArray before = readFile(path);
        const CliRun r = runInfo(QStringList { path } + c.extra);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QString::fromUtf8(c.expected));
        EXPECT_EQ(readFile(path), before);
        // info must not leave a journal file behind, even though reading may involve one beside
        // the data file.
        EXPECT_FALSE(QFile::exists(velomark::envelope::journalPathFor(path)));
    }
}

// Builds a bare SQLite database whose a1 table has a Master_time column, then wraps it with
// applyEnvelope. info is expected to refuse this layout with error 8. The path is returned so the
// case lambda can turn it into a bool with isEmpty().
QString masterTimeArchive(const QString& path)
{
    sqlite3* h = nullptr;
    sqlite3_open(path.toUtf8().constData(), &h);
    // The pad table is filled with a 9000-byte zero blob and then dropped. Under SQLite's default
    // settings a drop does not shrink the file, so the database keeps that size.
    sqlite3_exec(h,
        "CREATE TABLE a1 (Id INTEGER PRIMARY KEY, Chan_id, Rev_id, Master_time INTEGER);"
        "CREATE TABLE chan_rev (Id INTEGER PRIMARY KEY, Chan_id, Rev_id);"
        "CREATE TABLE pad (x); INSERT INTO pad VALUES (zeroblob(9000)); DROP TABLE pad;",
        nullptr, nullptr, nullptr);
    sqlite3_close(h);
    applyEnvelope(path, { true, QStringLiteral("1"), true });
    return path;
}

// Seeded with a fixed 42, so the "short" and "noise" files hold the same bytes on every run and
// their expected reasons stay stable. Each byte is drawn from 0..255.
QByteArray noise(int n)
{
    QRandomGenerator gen(42);
    QByteArray b(n, '\0');
    for (char& c : b)
        c = static_cast<char>(gen.bounded(256));
    return b;
}

// The exit status is always 2 for an unusable file. Only the "(error N)" code at the end of the
// one stderr line tells the causes apart.
TEST_F(CliInfo, UnusableFilesGiveOneLineWithTheirCode)
{
    // Every generated case uses a real envelope with serial "9", so failures come from the content
    // or the extension, not from a missing envelope.
    const Envelope wrapped { true, QStringLiteral("9"), true };
    JournalContent indexed = demoJournal(1000);
    // A journal with one extra index is no longer recognised as a journal at all. It gets the
    // generic "not a recorder archive or journal" reason, code 2.
    indexed.extraIndex = true;
    ArchiveContent allOpen = smallArchive();
    for (Segment& s : allOpen.segments)
        s.closed = false;

    // make creates the file and returns whether it succeeded. code is the number inside "(error
    // N)". reason only has to appear somewhere in the line, not make up all of it.
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        int code;
        const char* reason;
    } cases[] = {
        { "journal.rad", [&](const QString& p) { return writeJournal(p, demoJournal(1), wrapped); }, 3,
            "expected an archive file, this is a journal file" },
        { "archive.rjd", [&](const QString& p) { return writeArchive(p, smallArchive(), wrapped); }, 3,
            "expected a journal file, this is an archive file" },
        { "indexed.rjd", [&](const QString& p) { return writeJournal(p, indexed, wrapped); }, 2,
            "not a recorder archive or journal" },
        { "master.rad", [&](const QString& p) { return !masterTimeArchive(p).isEmpty(); }, 8, "Master_time" },
        { "empty.rjd", [&](const QString& p) { return writeJournal(p, JournalContent(), wrapped); }, 4,
            "time interval could not be read" },
        { "open.rad", [&](const QString& p) { return writeArchive(p, allOpen, wrapped); }, 4,
            "time interval could not be read" },
        { "short.rad", [&](const QString& p) { return velomark::test::writeFile(p, noise(7999)); }, 2,
            "envelope could not be removed" },
        { "noise.rad", [&](const QString& p) { return velomark::test::writeFile(p, noise(20000)); }, 2,
            "not a recorder archive or journal" },
        { "empty_file.rad", [&](const QString& p) { return velomark::test::writeFile(p, QByteArray()); }, 2,
            "not a recorder archive or journal" },
    };
    // Same checks for each case: status 2, nothing on stdout, exactly one newline on stderr, the
    // reason inside it, the code at its end, and the file unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.file(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.make(path));
        const QByteArray before = readFile(path);
        const CliRun r = runInfo({ path });
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.reason))) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(QStringLiteral("(error %1)\n").arg(c.code))) << r.err.toStdString();
        EXPECT_EQ(readFile(path), before);
    }
    // A path that does not exist also gives status 2. info must not create the file while trying
    // to open it.
    const CliRun missing = runInfo({ home.file("missing.rad") });
    EXPECT_EQ(missing.status, 2);
    EXPECT_FALSE(QFile::exists(home.file("missing.rad")));
}

// Another holder only reads the file: info reads it too. A file locked for a rewrite
// (or held unscrambled by an earlier version of the program) is refused.
TEST_F(CliInfo, AFileHeldElsewhereIsReadUnlessItIsBeingRewritten)
{
    // Written with an empty envelope, so the serial printed below is the writer's default, 1234.
    const QString path = home.file("held.rad");
    ASSERT_TRUE(writeArchive(path, smallArchive(), {}));
    const QByteArray before = readFile(path);
    {
        // While a DataFileEnvelope holds the file after decrypt, info must still succeed. Once the
        // holder goes out of scope at the closing brace, the file must still match its snapshot.
        velomark::DataFileEnvelope holder;
        ASSERT_TRUE(holder.decrypt(path));
        const CliRun r = runInfo({ path });
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("kind: archive\nserial: 1234\n"))) << r.out.toStdString();
        EXPECT_EQ(readFile(path), before);
    }
    // A second open() of the same file. flock locks belong to each open file description, so the
    // exclusive lock taken on it conflicts with info's own open in this same process, as it would
    // with another program.
    const int rewriter = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(rewriter, 0);
    // LOCK_NB makes the test fail at once rather than hang if the lock cannot be taken.
    ASSERT_EQ(::flock(rewriter, LOCK_EX | LOCK_NB), 0);
    const CliRun r = runInfo({ path });
    ::close(rewriter);
    // A file locked for a rewrite is refused with status 2 and an "in use" reason, and it is still
    // not modified.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("in use"))) << r.err.toStdString();
    EXPECT_EQ(readFile(path), before);
}

// Every command that opens a data file says why it can't, each in the words it has
// always used (scripts match them), with the reasons taken from one table.
TEST_F(CliInfo, EachCommandKeepsItsOwnLineForAnUnusableFile)
{
    // Same inputs as the previous tests. Here every command's exact wording is pinned, not just a
    // substring.
    const Envelope wrapped { true, QStringLiteral("9"), true };
    ArchiveContent allOpen = smallArchive();
    for (Segment& s : allOpen.segments)
        s.closed = false;
    // The files are built once and shared by all commands. "locked.rad" is a normal archive that
    // becomes unusable only through the lock taken below. "missing.rad" is never created.
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
    } files[] = {
        { "journal.rad", [&](const QString& p) { return writeJournal(p, demoJournal(1), wrapped); } },
        { "archive.rjd", [&](const QString& p) { return writeArchive(p, smallArchive(), wrapped); } },
        { "master.rad", [&](const QString& p) { return !masterTimeArchive(p).isEmpty(); } },
        { "open.rad", [&](const QString& p) { return writeArchive(p, allOpen, wrapped); } },
        { "short.rad", [&](const QString& p) { return velomark::test::writeFile(p, noise(7999)); } },
        { "noise.rad", [&](const QString& p) { return velomark::test::writeFile(p, noise(20000)); } },
        { "locked.rad", [&](const QString& p) { return writeArchive(p, smallArchive(), wrapped); } },
    };
    // If any file cannot be written, the loop stops so no case runs against it.
    for (const auto& f : files)
        ASSERT_TRUE(f.make(home.file(QString::fromLatin1(f.name)))) << f.name;
    // Held by a program rewriting it: nobody else may open it.
    const int rewriter = ::open(QFile::encodeName(home.file("locked.rad")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(rewriter, 0);
    // The lock stays held until the end of the test, so every command in the table meets the same
    // locked file.
    ASSERT_EQ(::flock(rewriter, LOCK_EX | LOCK_NB), 0);

    // view needs a channel to show, so it gets "--channels 1".
    const QStringList view { QStringLiteral("--channels"), QStringLiteral("1") };
    // print also needs an interval. 5000..5100 lies inside the archive's usable span of
    // 5000..5299.
    const QStringList print { QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--from"),
        QStringLiteral("5000"), QStringLiteral("--to"), QStringLiteral("5100") };
    // Each command keeps its own wording. export lines carry no code, view and print say "error
    // code N", and info says "error N". Several different causes can share one export or view
    // line.
    const struct {
        const char* command;
        const char* file;
        QStringList extra;
        const char* line; // after "velomark-cli COMMAND: PATH: "
    } cases[] = {
        { "info", "journal.rad", {}, "expected an archive file, this is a journal file (error 3)" },
        { "info", "archive.rjd", {}, "expected a journal file, this is an archive file (error 3)" },
        { "info", "master.rad", {}, "its data table uses the \"Master_time\" layout, which is not read (error 8)" },
        { "info", "open.rad", {}, "its time interval could not be read (error 4)" },
        { "info", "short.rad", {}, "its envelope could not be removed (error 2)" },
        { "info", "noise.rad", {}, "not a recorder archive or journal (error 2)" },
        { "info", "locked.rad", {}, "the file is in use by another window or program (error 2)" },
        { "info", "missing.rad", {}, "no such file (error 2)" },
        { "export", "journal.rad", { QStringLiteral("--channels") }, "the file is not of the kind asked for" },
        { "export", "archive.rjd", { QStringLiteral("--journal") }, "the file is not of the kind asked for" },
        { "export", "master.rad", {}, "its data table has a layout this program does not read" },
        { "export", "open.rad", {}, "its time interval or channels cannot be read" },
        { "export", "short.rad", {}, "not a recorder archive or journal (or held by another program)" },
        { "export", "noise.rad", {}, "not a recorder archive or journal (or held by another program)" },
        { "export", "locked.rad", {}, "not a recorder archive or journal (or held by another program)" },
        { "export", "missing.rad", {}, "no such file" },
        { "view", "journal.rad", view, "the archive's time interval could not be read (error code 4)" },
        { "view", "master.rad", view, "the data table uses the Master_time layout (error code 8)" },
        { "view", "open.rad", view, "the archive's time interval could not be read (error code 4)" },
        { "view", "noise.rad", view, "not an archive or journal database, or in use elsewhere (error code 2)" },
        { "view", "locked.rad", view, "not an archive or journal database, or in use elsewhere (error code 2)" },
        { "view", "missing.rad", view, "no such file" },
        { "print", "master.rad", print, "the data table uses the Master_time layout (error code 8)" },
        { "print", "short.rad", print, "not an archive or journal database, or in use elsewhere (error code 2)" },
        { "print", "missing.rad", print, "no such file" },
    };
    // Only a nonzero status is required here, not status 2. The whole stderr line, prefix
    // "velomark-cli COMMAND: PATH: " included, must match exactly.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.file);
        const QString path = home.file(QString::fromLatin1(c.file));
        const CliRun r = velomark::test::runCli(QStringList { QString::fromLatin1(c.command), path } + c.extra);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err.toStdString(),
            "velomark-cli " + std::string(c.command) + ": " + path.toStdString() + ": " + c.line + "\n");
    }
    ::close(rewriter);
}

// Status 2 in each of three cases: no path, two paths, and an "--expect" value that is neither a
// known kind nor "any".
TEST_F(CliInfo, Usage)
{
    EXPECT_EQ(runInfo({}).status, 2);
    EXPECT_EQ(runInfo({ QStringLiteral("a"), QStringLiteral("b") }).status, 2);
    EXPECT_EQ(runInfo({ QStringLiteral("a.rad"), QStringLiteral("--expect"), QStringLiteral("x") }).status, 2);
}

} // namespace

namespace {

// The demo files of velomark-sim, read back by info.
TEST_F(CliInfo, DemoFilesFromTheSimulator)
{
    // The simulator is looked for beside the test executable. The test is skipped rather than
    // failed when it has not been built.
    const QString sim = QCoreApplication::applicationDirPath() + QStringLiteral("/velomark-sim");
    if (!QFile::exists(sim))
        GTEST_SKIP() << "velomark-sim not built";
    // Runs the simulator and waits up to 60 s. Success means a normal exit with code 0, so a crash
    // or a timeout counts as failure.
    auto make = [&](const QStringList& args) {
        QProcess p;
        p.start(sim, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const QString archive = home.file("demo.rad");
    const QString journal = home.file("demo.rjd");
    // Three channels over two hours from start 1000000 give the expected "to: 1007199", which is
    // 1000000 + 2·3600 − 1.
    ASSERT_TRUE(make({ QStringLiteral("make-archive"), archive, QStringLiteral("--serial"), QStringLiteral("4837900"),
        QStringLiteral("--channels"), QStringLiteral("3"), QStringLiteral("--hours"), QStringLiteral("2"),
        QStringLiteral("--period"), QStringLiteral("500"), QStringLiteral("--start"), QStringLiteral("1000000") }));
    ASSERT_TRUE(make({ QStringLiteral("make-journal"), journal, QStringLiteral("--serial"), QStringLiteral("77"),
        QStringLiteral("--start"), QStringLiteral("2000") }));
    // Both calls must be refused by the simulator: 49 channels, and make-archive with no path at
    // all.
    EXPECT_FALSE(make({ QStringLiteral("make-archive"), archive, QStringLiteral("--channels"), QStringLiteral("49") }));
    EXPECT_FALSE(make({ QStringLiteral("make-archive") }));

    // Snapshot of the simulator's archive, so info is shown to leave it untouched too.
    const QByteArray before = readFile(archive);
    CliRun r = runInfo({ archive });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
        QStringLiteral("kind: archive\nserial: 4837900\nfrom: 1000000\nto: 1007199\nchannels: 1,2,3\n"
                       "names: 1: Темп. зоны 1;2: Темп. зоны 2;3: Темп. зоны 3;\n"));
    EXPECT_EQ(readFile(archive), before);
    r = runInfo({ journal });
    EXPECT_EQ(r.status, 0);
    // The span 2000..3269 and the 28 records match demoJournal(1000) read earlier (1000..2269),
    // shifted by the start.
    EXPECT_EQ(r.out, QStringLiteral("kind: journal\nserial: 77\nfrom: 2000\nto: 3269\nrecords: 28\n"));
}

} // namespace

namespace {

// Files written by an independent writer (Python's sqlite3 and its own key stream,
// tests/data/datafiles/make_fixtures.py): recognised, read and restored byte for byte.
TEST_F(CliInfo, FilesOfAnIndependentWriter)
{
    // Shared tail of the three archive fixtures, which differ only in serial. Channel ids 3, 7 and
    // 12 show the "names" line is numbered by position, not by channel id.
    const QString archiveOut = QStringLiteral("from: 1700000000\nto: 1700000649\nchannels: 3,7,12\n"
                                              "names: 1: Температура;2: Давление Р1;3: Канал 3;\n");
    struct Case {
        const char* file;
        QString expected;
    } cases[] = {
        { "independent_4837321.rad", QStringLiteral("kind: archive\nserial: 4837321\n") + archiveOut },
        { "copy_a_5150_11_14-22_13.rad", QStringLiteral("kind: archive\nserial: 5150\n") + archiveOut },
        { "independent_plain.rad", QStringLiteral("kind: archive\nserial: 99\n") + archiveOut },
        // The first time among the first 1000 records only: record 1101 is earlier but not seen.
        { "independent_4837322.rjd",
            QStringLiteral("kind: journal\nserial: 4837322\nfrom: 1600000000\nto: 1600011990\nrecords: 1200\n") },
    };
    // Each fixture is copied into the temporary home first, so the file in the test data folder is
    // never the one opened.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString source = QStringLiteral(VELOMARK_TEST_DATA "/datafiles/") + QString::fromLatin1(c.file);
        const QString path = home.file(QString::fromLatin1(c.file));
        const QByteArray original = readFile(source);
        // An empty read means the fixture is missing. The test stops here rather than writing an
        // empty file and reporting a misleading reason.
        ASSERT_FALSE(original.isEmpty());
        ASSERT_TRUE(velomark::test::writeFile(path, original));
        const CliRun r = runInfo({ path });
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.expected);
        // The copy must still equal the fixture's bytes after info has read it.
        EXPECT_EQ(readFile(path), original);
    }
}

} // namespace
