// The data-file envelope: the key stream, scrambling in place (its own inverse, also
// where the blocks overlap), the trailer and serial number, reading a held file
// without changing it, holders side by side, and undoing a scramble that was
// interrupted part-way.
#include "datafile/envelope.h"
#include "datafile/envelope_journal.h"

#include "datafile/envelope_vfs.h"
#include "datafile/file_io.h"
#include "datafile/sqlite_access.h"
#include "sim/data_file_writer.h"
#include "support/test_support.h"

#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using velomark::DataFileEnvelope;
using velomark::test::readFile;
using velomark::test::writeFile;

QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, '\0');
    for (char& c : b)
        c = static_cast<char>(gen.bounded(256));
    return b;
}

QByteArray hex(const QByteArray& b)
{
    return b.toHex(' ').toUpper();
}

// Key bytes computed by hand from the steps: s := s * 93788, (s / 65536) rem 6572, low byte.
TEST(Envelope, KeyStreamOfA16000ByteFile)
{
    QByteArray block1(8000, '\0');
    QByteArray block2(8000, '\0');
    velomark::envelope::xorKeyStream(
        velomark::envelope::block1Seed(16000), reinterpret_cast<std::uint8_t*>(block1.data()), 8000);
    velomark::envelope::xorKeyStream(
        velomark::envelope::block2Seed(16000), reinterpret_cast<std::uint8_t*>(block2.data()), 8000);
    EXPECT_EQ(hex(block1.left(8)), QByteArray("24 E2 0B 0F 98 70 10 04"));
    EXPECT_EQ(hex(block2.left(8)), QByteArray("D7 2D 9D BE B6 B3 14 08"));
    // The multiplier is even: the state reaches zero and the rest of the block stays as it was.
    EXPECT_EQ(block1.mid(40), QByteArray(8000 - 40, '\0'));
    EXPECT_EQ(block2.mid(40), QByteArray(8000 - 40, '\0'));

    // The same bytes land in a zero-filled file of that size.
    velomark::test::TempHome home;
    const QString path = home.file("zero.rad");
    ASSERT_TRUE(writeFile(path, QByteArray(16000, '\0')));
    ASSERT_TRUE(scramble_file(path));
    const QByteArray after = readFile(path);
    EXPECT_EQ(after.left(8000), block1);
    EXPECT_EQ(after.mid(8000), block2);
}

// Where the blocks overlap, block 2's key is XOR-ed over what block 1 left (bytes worked
// out by hand from the steps, for zero-filled files).
TEST(Envelope, KeyBytesWhereTheBlocksOverlap)
{
    struct Case {
        int size;
        const char* head1; // the file's first eight bytes
        const char* head2; // the first eight bytes of block 2 (at size - 8000)
        int changed; // bytes that are no longer zero
    } cases[] = {
        { 8000, "B5 7A 1A 05 27 A7 04 0C", "B5 7A 1A 05 27 A7 04 0C", 29 },
        { 12000, "74 D4 5F BC E6 AE 80 0C", "27 72 F1 BF AC 55 D8 58", 57 },
    };
    velomark::test::TempHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QString path = home.file(QStringLiteral("zero_%1").arg(c.size));
        ASSERT_TRUE(writeFile(path, QByteArray(c.size, '\0')));
        ASSERT_TRUE(scramble_file(path));
        const QByteArray after = readFile(path);
        ASSERT_EQ(after.size(), c.size);
        EXPECT_EQ(hex(after.left(8)), QByteArray(c.head1));
        EXPECT_EQ(hex(after.mid(c.size - 8000, 8)), QByteArray(c.head2));
        EXPECT_EQ(c.size - after.count('\0'), c.changed);
    }
}

TEST(Envelope, KeyStreamNextTruncatesTowardZero)
{
    std::int64_t s = -1;
    // -93788 / 65536 = -1 (toward zero), -1 rem 6572 = -1: the key byte is FF.
    EXPECT_EQ(key_stream_next(s), -1);
    EXPECT_EQ(s, -93788);
}

// Scrambling twice restores every size from 8000 bytes; one scramble gives what an
// independent writer of the format gives, overlap included.
TEST(Envelope, ScrambleIsItsOwnInverseAndMatchesTheWriter)
{
    velomark::test::TempHome home;
    for (int size : { 8000, 8001, 8066, 12345, 15999, 16000, 16001, 40000 }) {
        SCOPED_TRACE(size);
        const QByteArray original = randomBytes(size, static_cast<quint32>(size));
        const QString ours = home.file(QStringLiteral("ours_%1").arg(size));
        const QString theirs = home.file(QStringLiteral("theirs_%1").arg(size));
        ASSERT_TRUE(writeFile(ours, original));
        ASSERT_TRUE(writeFile(theirs, original));
        ASSERT_TRUE(scramble_file(ours));
        ASSERT_TRUE(velomark::sim::xorEnvelopeBlocks(theirs));
        const QByteArray once = readFile(ours);
        EXPECT_EQ(once, readFile(theirs));
        EXPECT_NE(once, original);
        ASSERT_TRUE(scramble_file(ours));
        EXPECT_EQ(readFile(ours), original);
        EXPECT_FALSE(QFile::exists(velomark::envelope::journalPathFor(ours)));
    }
}

TEST(Envelope, ShortOrMissingFilesAreNotScrambled)
{
    velomark::test::TempHome home;
    const QString path = home.file("short.rad");
    const QByteArray original = randomBytes(7999, 7);
    ASSERT_TRUE(writeFile(path, original));
    EXPECT_FALSE(scramble_file(path));
    EXPECT_EQ(readFile(path), original);
    EXPECT_FALSE(scramble_file(home.file("missing.rad")));
    EXPECT_FALSE(QFile::exists(home.file("missing.rad")));
}

TEST(Envelope, IsScrambledLooksAtTheDatabaseHeader)
{
    velomark::test::TempHome home;
    const QByteArray header = QByteArray("SQLite format 3") + QByteArray(1, '\0');
    struct Case {
        const char* name;
        QByteArray bytes;
        bool scrambled;
    } cases[] = {
        { "plain header", header + QByteArray(100, 'x'), false },
        { "scrambled bytes", randomBytes(100, 1), true },
        { "59 bytes", randomBytes(59, 2), false },
        { "60 bytes", randomBytes(60, 2), true },
        { "empty", QByteArray(), false },
        { "header without terminator", QByteArray("SQLite format 3X") + QByteArray(60, 'x'), false },
        { "zero byte first", QByteArray(100, '\0'), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.file(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(path, c.bytes));
        EXPECT_EQ(is_scrambled(path), c.scrambled);
    }
    EXPECT_FALSE(is_scrambled(home.file("nothing")));
}

TEST(Envelope, TrailerAndSignature)
{
    velomark::test::TempHome home;
    const QString signed_ = home.file("signed");
    ASSERT_TRUE(writeFile(signed_, randomBytes(200, 3) + velomark::sim::makeTrailer(QStringLiteral("4837001"))));
    QByteArray trailer;
    ASSERT_TRUE(read_trailer(signed_, trailer));
    EXPECT_EQ(trailer.size(), 66);
    EXPECT_TRUE(has_signature(signed_));
    EXPECT_EQ(velomark::envelope::trailerSerial(trailer), QStringLiteral("4837001"));

    const QString unsigned_ = home.file("unsigned");
    ASSERT_TRUE(writeFile(unsigned_, QByteArray(200, 'a')));
    EXPECT_FALSE(has_signature(unsigned_));
    const QString tiny = home.file("tiny");
    ASSERT_TRUE(writeFile(tiny, QByteArray(65, 'a')));
    EXPECT_TRUE(has_signature(tiny)); // short read: the caller fails in read_trailer
    EXPECT_FALSE(read_trailer(tiny, trailer));
    EXPECT_TRUE(has_signature(home.file("missing")));
}

class EnvelopeSession : public ::testing::Test {
protected:
    QString archive(const QString& name, const velomark::sim::Envelope& env)
    {
        const QString path = home.file(name);
        EXPECT_TRUE(velomark::sim::writeDemoArchive(path, env, 2, 0.5, 1000, 1000, nullptr));
        return path;
    }
    // The holder reads the file as an archive.
    static bool readable(const DataFileEnvelope& env)
    {
        sqlite3* db = nullptr;
        const bool opened = env.openDatabase(db);
        TDBType kind = T_NONE_DB;
        const bool ok = opened && velomark::db::recogniseDataFile(db, kind) == DB_ERR_NONE && kind == T_ARCHIVE_DB;
        db_close(db);
        return ok;
    }
    velomark::test::TempHome home;
};

TEST_F(EnvelopeSession, SerialFromTrailerOrFileName)
{
    struct Case {
        const char* name;
        velomark::sim::Envelope env;
        const char* serial;
    } cases[] = {
        { "dev.rad", { true, QStringLiteral("4837015"), true }, "4837015" },
        { "copy_a_1234_03_15-10_20.rad", { false, QString(), true }, "1234" },
        { "copy_a_77x_03_15-10_20.rad", { true, QStringLiteral("901"), false }, "901" }, // plain with a trailer
        { "plain_no_serial.rad", { false, QString(), false }, "-1" },
        { "demo.rad", { false, QString(), true }, "-1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = archive(QString::fromLatin1(c.name), c.env);
        const QByteArray before = readFile(path);
        {
            DataFileEnvelope env;
            ASSERT_TRUE(env.decrypt(path));
            EXPECT_EQ(env.serial(), QString::fromLatin1(c.serial));
            EXPECT_EQ(env.encryptedDb(), c.env.scrambled);
            EXPECT_FALSE(env.encryptedStatus());
            EXPECT_TRUE(readable(env));
            EXPECT_EQ(readFile(path), before) << "changed while held";
            env.encrypt();
            EXPECT_TRUE(env.encryptedStatus());
        }
        // Scrambled files come back byte for byte; plain ones are left scrambled.
        if (c.env.scrambled)
            EXPECT_EQ(readFile(path), before);
        else
            EXPECT_TRUE(is_scrambled(path));
    }
}

// Holders only read: two of them share a file, scrambled or plain, and neither
// disturbs the other. A plain database is given its envelope by the last one out.
TEST_F(EnvelopeSession, TwoHoldersReadTheFileAtOnce)
{
    for (bool scrambled : { true, false }) {
        SCOPED_TRACE(scrambled ? "scrambled" : "plain");
        const QString path
            = archive(QStringLiteral("shared_%1.rad").arg(scrambled), { true, QStringLiteral("4837"), scrambled });
        const QByteArray before = readFile(path);
        auto first = std::make_unique<DataFileEnvelope>();
        ASSERT_TRUE(first->decrypt(path));
        {
            DataFileEnvelope second;
            ASSERT_TRUE(second.decrypt(path));
            EXPECT_FALSE(second.inUseElsewhere());
            EXPECT_EQ(second.serial(), QStringLiteral("4837"));
            EXPECT_TRUE(readable(second));
            first.reset(); // the first lets go while the second still reads
            EXPECT_EQ(readFile(path), before);
            EXPECT_TRUE(readable(second));
        }
        // Released by the last holder: scrambled as it was, or given its envelope.
        if (scrambled)
            EXPECT_EQ(readFile(path), before);
        else
            EXPECT_TRUE(is_scrambled(path));
    }
}

// A file locked for a rewrite (a release giving a plain database its envelope, a
// journal replay, or an earlier version of the program holding the file unscrambled)
// is refused after a short wait, and left alone.
TEST_F(EnvelopeSession, AFileBeingRewrittenIsRefused)
{
    const QString path = archive("rewritten.rad", {});
    const QByteArray before = readFile(path);
    velomark::db::fileio::Fd rewriter(velomark::db::fileio::openFile(path, O_RDONLY));
    ASSERT_TRUE(rewriter.valid());
    ASSERT_EQ(::flock(rewriter.get(), LOCK_EX | LOCK_NB), 0);
    {
        DataFileEnvelope env;
        EXPECT_FALSE(env.decrypt(path));
        EXPECT_TRUE(env.inUseElsewhere());
        EXPECT_FALSE(env.held());
        sqlite3* db = nullptr;
        EXPECT_FALSE(env.openDatabase(db));
        env.encrypt();
    }
    EXPECT_EQ(readFile(path), before);
    rewriter.reset();
    DataFileEnvelope env;
    EXPECT_TRUE(env.decrypt(path));
}

TEST_F(EnvelopeSession, ShortScrambledFileFailsAndIsLeftAlone)
{
    const QString path = home.file("short.rad");
    const QByteArray bytes = randomBytes(7999, 11);
    ASSERT_TRUE(writeFile(path, bytes));
    {
        DataFileEnvelope env;
        EXPECT_FALSE(env.decrypt(path));
        EXPECT_TRUE(env.serial().isEmpty());
    }
    EXPECT_EQ(readFile(path), bytes);
}

// Every point at which a rewrite of the blocks can stop leaves a file that the next
// holder restores and reads: the envelope given to a plain database at release, and
// the unscrambling in place that earlier versions of the program did at opening.
TEST_F(EnvelopeSession, InterruptedChangesAreUndoneAtTheNextOpen)
{
    for (const char* stage : { "journal", "block1", "block2" }) {
        for (bool whileClosing : { false, true }) {
            SCOPED_TRACE(testing::Message() << stage << (whileClosing ? " closing" : " opening"));
            const QString path = archive(QStringLiteral("cut_%1_%2.rad").arg(QLatin1String(stage)).arg(whileClosing),
                { true, QStringLiteral("555"), true });
            const QByteArray before = readFile(path);
            {
                DataFileEnvelope env;
                if (whileClosing) {
                    ASSERT_TRUE(scramble_file(path)); // a plain database, as downloaded
                    ASSERT_TRUE(env.decrypt(path));
                }
                const velomark::test::StageHookGuard hook([stage](const char* s) { return std::string(s) != stage; });
                if (whileClosing) {
                    env.encrypt();
                } else {
                    EXPECT_FALSE(scramble_file(path)); // unscrambling in place at opening
                }
            }
            EXPECT_TRUE(QFile::exists(velomark::envelope::journalPathFor(path)));
            DataFileEnvelope next;
            ASSERT_TRUE(next.decrypt(path));
            EXPECT_EQ(next.serial(), QStringLiteral("555"));
            EXPECT_TRUE(readable(next));
            EXPECT_FALSE(QFile::exists(velomark::envelope::journalPathFor(path)));
            next.encrypt();
            EXPECT_EQ(readFile(path), before);
        }
    }
}

// A journal cut short at any length was never complete, so the file was not touched yet.
TEST_F(EnvelopeSession, PartlyWrittenJournalIsDropped)
{
    const QString path = archive("torn.rad", {});
    const QByteArray before = readFile(path);
    // A complete journal, as the interrupted unscramble leaves it, with the file put back.
    {
        const velomark::test::StageHookGuard hook([](const char* s) { return std::string(s) != "journal"; });
        EXPECT_FALSE(scramble_file(path));
    }
    const QString journal = velomark::envelope::journalPathFor(path);
    const QByteArray complete = readFile(journal);
    ASSERT_EQ(complete.size(), 28 + 2 * 8000 + 4);
    for (int length : { 0, 7, 8, 27, 28, 5000, 16027, 16031 }) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(writeFile(journal, complete.left(length)));
        {
            DataFileEnvelope env;
            ASSERT_TRUE(env.decrypt(path));
            EXPECT_TRUE(readable(env));
        }
        EXPECT_FALSE(QFile::exists(journal));
        EXPECT_EQ(readFile(path), before);
    }
    QByteArray flipped = complete;
    flipped[100] = static_cast<char>(flipped[100] ^ 1); // a damaged journal fails its check sum
    ASSERT_TRUE(writeFile(journal, flipped));
    DataFileEnvelope env;
    ASSERT_TRUE(env.decrypt(path));
    EXPECT_TRUE(readable(env));
}

// Putting the blocks back can itself be interrupted: the journal stays and the next
// opening finishes the job.
TEST_F(EnvelopeSession, InterruptedRecoveryIsRepeated)
{
    const QString path = archive("twice.rad", { true, QStringLiteral("42"), true });
    const QByteArray before = readFile(path);
    {
        const velomark::test::StageHookGuard hook([](const char* s) { return std::string(s) != "block1"; });
        EXPECT_FALSE(scramble_file(path));
    }
    {
        const velomark::test::StageHookGuard hook([](const char* s) { return std::string(s) != "restore"; });
        DataFileEnvelope env;
        EXPECT_FALSE(env.decrypt(path)); // recovery stopped half-way: not opened
        EXPECT_TRUE(QFile::exists(velomark::envelope::journalPathFor(path)));
    }
    {
        DataFileEnvelope env;
        ASSERT_TRUE(env.decrypt(path));
        EXPECT_EQ(env.serial(), QStringLiteral("42"));
        EXPECT_TRUE(readable(env));
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(QFile::exists(velomark::envelope::journalPathFor(path)));
}

// A process killed between the two block writes.
TEST_F(EnvelopeSession, KilledProcessLeavesARecoverableFile)
{
    const QString path = archive("killed.rad", { true, QStringLiteral("777"), true });
    const QByteArray before = readFile(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        velomark::envelope::setStageHookForTests([](const char* s) {
            if (std::string(s) == "block1")
                _exit(9);
            return true;
        });
        scramble_file(path);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);
    EXPECT_NE(readFile(path), before); // first block plain, second still scrambled
    {
        DataFileEnvelope env;
        ASSERT_TRUE(env.decrypt(path));
        EXPECT_EQ(env.serial(), QStringLiteral("777"));
        EXPECT_TRUE(readable(env));
    }
    EXPECT_EQ(readFile(path), before);
}

} // namespace

namespace {

// A scrambled file whose plain bytes are no database is held and released without a
// change.
TEST(EnvelopeRelease, NonDatabaseFileGoesBackAsFound)
{
    velomark::test::TempHome home;
    const QString path = home.file("noise.rad");
    const QByteArray bytes = randomBytes(20000, 99);
    ASSERT_TRUE(writeFile(path, bytes));
    {
        DataFileEnvelope env;
        ASSERT_TRUE(env.decrypt(path));
        EXPECT_EQ(readFile(path), bytes);
        env.encrypt();
        EXPECT_TRUE(env.encryptedStatus());
    }
    EXPECT_EQ(readFile(path), bytes);

    // A plain database found plain: release scrambles it, inspection leaves it plain.
    const QString plain = home.file("plain.rad");
    ASSERT_TRUE(velomark::sim::writeDemoArchive(plain, { false, QString(), false }, 1, 0.5, 1000, 0, nullptr));
    const QByteArray plainBytes = readFile(plain);
    {
        DataFileEnvelope env;
        ASSERT_TRUE(env.decrypt(plain));
        env.restoreAsFound();
    }
    EXPECT_EQ(readFile(plain), plainBytes);
    {
        DataFileEnvelope env;
        ASSERT_TRUE(env.decrypt(plain));
    }
    EXPECT_TRUE(is_scrambled(plain));
}

} // namespace

#include "foundation/log.h"

#include <QDir>

namespace {

bool hasLine(const QString& log, char level, const QString& message)
{
    const QString tag = QStringLiteral("[%1]").arg(QLatin1Char(level));
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.contains(tag) && l.contains(QStringLiteral("db_export_base")) && l.contains(QStringLiteral("DB_Decrypt"))
            && l.endsWith(message))
            return true;
    }
    return false;
}

// Unscrambling logs the serial number's origin, or the failure, under "db_export_base"
// and "DB_Decrypt".
TEST(EnvelopeLog, SerialNumberAndFailureLines)
{
    velomark::test::TempHome home;
    ASSERT_TRUE(writeFile(home.file(QStringLiteral("s_log.ini")), "level = 3\r\nrotate = 3\r\nmax_size = 4mb\r\n"));
    velomark::resetLogForTests();
    const QString signedFile = home.file("dev.rad");
    const QString copy = home.file("copy_a_1234_03_15-10_20.rad");
    const QString shortFile = home.file("short.rad");
    ASSERT_TRUE(velomark::sim::writeDemoArchive(
        signedFile, { true, QStringLiteral("4837015"), true }, 1, 0.5, 1000, 1000, nullptr));
    ASSERT_TRUE(velomark::sim::writeDemoArchive(copy, { false, QString(), true }, 1, 0.5, 1000, 1000, nullptr));
    ASSERT_TRUE(writeFile(shortFile, randomBytes(7999, 5)));
    // Too short to hold a trailer: the signature test passes, reading the trailer fails,
    // and the serial number comes from the name.
    const QString tiny = home.file("copy_a_55_01_01-00_00.rad");
    ASSERT_TRUE(writeFile(tiny, QByteArray(30, 'x')));
    for (const QString& path : { signedFile, copy, shortFile, tiny }) {
        DataFileEnvelope env;
        env.decrypt(path);
        if (path == tiny) {
            EXPECT_EQ(env.serial(), QStringLiteral("55"));
        }
    }
    velomark::resetLogForTests();
    const QString log = velomark::test::logText(home.path());
    EXPECT_TRUE(hasLine(log, 'I', QStringLiteral("Serial number = 4837015"))) << log.toStdString();
    EXPECT_TRUE(hasLine(log, 'I', QStringLiteral("Serial num = 1234"))) << log.toStdString();
    EXPECT_TRUE(hasLine(log, 'I', QStringLiteral("Serial num = 55"))) << log.toStdString();
    EXPECT_TRUE(hasLine(log, 'E', QStringLiteral("Failed to encrypt db: ") + shortFile)) << log.toStdString();
}

// Where the rollback journal cannot be written beside the file, the file is not
// unscrambled at all: a crash in between could not be undone. It is left as it was.
TEST(EnvelopeRelease, NoJournalNoChange)
{
    velomark::test::TempHome home;
    const QString path = home.file("blocked.rad");
    ASSERT_TRUE(
        velomark::sim::writeDemoArchive(path, { true, QStringLiteral("31"), true }, 1, 0.5, 1000, 1000, nullptr));
    const QByteArray before = readFile(path);
    ASSERT_TRUE(QDir().mkdir(velomark::envelope::journalPathFor(path))); // the journal's name is taken
    {
        DataFileEnvelope env;
        EXPECT_FALSE(env.decrypt(path));
        EXPECT_TRUE(env.serial().isEmpty());
        EXPECT_EQ(readFile(path), before);
    }
    EXPECT_EQ(readFile(path), before);
}

} // namespace

#include <QDirIterator>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// What SQLite reads through the envelope's VFS: the file's bytes without the envelope,
// wherever a read starts and ends (across both blocks and where they overlap).
TEST(EnvelopeVfs, ReadsGiveTheBytesWithoutTheEnvelope)
{
    velomark::test::TempHome home;
    for (int size : { 8000, 8001, 12345, 15999, 16000, 16001, 40000 }) {
        const QByteArray original = randomBytes(size, static_cast<quint32>(size) * 3);
        const QString path = home.file(QStringLiteral("r_%1").arg(size));
        ASSERT_TRUE(writeFile(path, original));
        ASSERT_TRUE(scramble_file(path));
        const QByteArray scrambled = readFile(path);
        const velomark::envelope::BlockKeys keys(size);
        for (int piece : { 1, 7, 100, 512, 4096, size }) {
            SCOPED_TRACE(testing::Message() << size << " bytes read " << piece << " at a time");
            QByteArray seen = scrambled;
            for (int at = 0; at < size; at += piece) {
                const int n = std::min(piece, size - at);
                keys.apply(at, reinterpret_cast<std::uint8_t*>(seen.data()) + at, static_cast<std::size_t>(n));
            }
            EXPECT_EQ(seen, original);
        }
    }
}

// Whole databases of every page size, scrambled, read through the VFS: the same rows
// as the plain database, also those on the pages under the second block.
TEST(EnvelopeVfs, DatabasesOfAnyPageSizeReadTheSame)
{
    velomark::test::TempHome home;
    auto digest = [](sqlite3* db) {
        QByteArray all;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id, hex(v) FROM t ORDER BY id;", -1, &st, nullptr) != SQLITE_OK)
            return QByteArray("(no table)");
        while (sqlite3_step(st) == SQLITE_ROW)
            all += QByteArray::number(sqlite3_column_int(st, 0)) + ':'
                + reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) + ';';
        sqlite3_finalize(st);
        return all;
    };
    for (int pageSize : { 512, 4096, 65536 }) {
        SCOPED_TRACE(pageSize);
        const QString path = home.file(QStringLiteral("p%1.rad").arg(pageSize));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        const QByteArray sql = "PRAGMA page_size = " + QByteArray::number(pageSize)
            + "; CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB);"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
              " INSERT INTO t SELECT i, randomblob(i * 7 % 500) FROM n;";
        ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        const QByteArray plainRows = digest(db);
        sqlite3_close(db);
        ASSERT_TRUE(scramble_file(path));
        const QByteArray before = readFile(path);

        db = nullptr;
        ASSERT_TRUE(velomark::envelope::openDatabase(path, true, db));
        EXPECT_EQ(digest(db), plainRows);
        sqlite3_close(db);
        // Without removing the envelope SQLite does not even see a database.
        db = nullptr;
        if (velomark::envelope::openDatabase(path, false, db)) {
            EXPECT_NE(digest(db), plainRows);
        }
        sqlite3_close(db);
        EXPECT_EQ(readFile(path), before);
    }
}

// Everything in a folder: names, sizes and modification times.
QStringList folderState(const QString& dir)
{
    QStringList state;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        state << fi.fileName() + QLatin1Char(' ') + QString::number(fi.size()) + QLatin1Char(' ')
                + QString::number(fi.lastModified().toMSecsSinceEpoch());
    }
    state.sort();
    return state;
}

// SQLite writes nothing through the VFS, and makes no file beside the data file (no
// journal, no lock file), even when a statement tries to change the database.
TEST(EnvelopeVfs, NothingIsWrittenIntoOrBesideTheFile)
{
    velomark::test::TempHome home;
    const QString dir = home.file(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(dir));
    for (bool scrambled : { true, false }) {
        SCOPED_TRACE(scrambled ? "scrambled" : "plain");
        const QString path = dir + QStringLiteral("/a%1.rad").arg(scrambled);
        ASSERT_TRUE(velomark::sim::writeDemoArchive(
            path, { true, QStringLiteral("5"), scrambled }, 2, 0.5, 1000, 1000, nullptr));
        const QByteArray before = readFile(path);
        const QStringList folder = folderState(dir);
        DataFileEnvelope env;
        ASSERT_TRUE(env.decrypt(path));
        sqlite3* db = nullptr;
        ASSERT_TRUE(env.openDatabase(db));
        TDBType kind = T_NONE_DB;
        EXPECT_EQ(velomark::db::recogniseDataFile(db, kind), DB_ERR_NONE);
        EXPECT_EQ(kind, T_ARCHIVE_DB);
        EXPECT_EQ(sqlite3_db_readonly(db, "main"), 1);
        EXPECT_NE(sqlite3_exec(db, "CREATE TABLE x (y); DELETE FROM a1;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_blob* blob = nullptr;
        EXPECT_NE(sqlite3_blob_open(db, "main", "a1", "Segment_data", 1, 1, &blob), SQLITE_OK);
        sqlite3_blob_close(blob);
        EXPECT_EQ(folderState(dir), folder);
        db_close(db);
        env.restoreAsFound();
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(folderState(dir), folder);
    }
}

// Runs `body` in a child process that sees `dir` read-only: a read-only bind mount of
// its own where the system allows one, else (not as root) a folder without write
// permission. The child's exit status is returned; -1 when neither is possible.
int runWithReadOnlyFolder(const QString& dir, const std::function<int()>& body)
{
    const QByteArray native = QFile::encodeName(dir);
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot)
        ::chmod(native.constData(), 0555);
    const pid_t child = fork();
    if (child == 0) {
        if (asRoot
            && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0
                || ::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            _exit(77);
        // Check that the folder really is read-only here.
        const QByteArray probe = native + "/probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0)
            _exit(78);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!asRoot)
        ::chmod(native.constData(), 0755);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
        return -1;
    return WEXITSTATUS(status);
}

// A file on read-only media (or in a folder the user may not write) opens and reads;
// a plain database there simply stays plain.
TEST(EnvelopeVfs, AFileInAReadOnlyFolderOpens)
{
    velomark::test::TempHome home;
    const QString dir = home.file(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString scrambled = dir + QStringLiteral("/dev.rad");
    const QString plain = dir + QStringLiteral("/copy_a_77_03_15-10_20.rad");
    ASSERT_TRUE(velomark::sim::writeDemoArchive(
        scrambled, { true, QStringLiteral("4837015"), true }, 2, 0.5, 1000, 1000, nullptr));
    ASSERT_TRUE(velomark::sim::writeDemoArchive(plain, { false, QString(), false }, 2, 0.5, 1000, 1000, nullptr));
    const QByteArray scrambledBytes = readFile(scrambled);
    const QByteArray plainBytes = readFile(plain);
    const int status = runWithReadOnlyFolder(dir, [&] {
        struct Case {
            QString path;
            const char* serial;
            bool scrambledAfter;
        };
        int failed = 0;
        for (const Case& c : { Case { scrambled, "4837015", true }, Case { plain, "77", false } }) {
            ++failed;
            DataFileEnvelope env;
            if (!env.decrypt(c.path) || env.serial() != QLatin1String(c.serial))
                return failed;
            sqlite3* db = nullptr;
            TDBType kind = T_NONE_DB;
            const bool read = env.openDatabase(db) && velomark::db::recogniseDataFile(db, kind) == DB_ERR_NONE
                && kind == T_ARCHIVE_DB;
            db_close(db);
            env.encrypt();
            if (!read || env.encryptedStatus() != c.scrambledAfter)
                return 10 + failed;
        }
        return 0;
    });
    if (status < 0)
        GTEST_SKIP() << "no way to make a read-only folder here";
    // 1 or 2: the scrambled or the plain file was not taken; 11 or 12: not read, or
    // released in the wrong state.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(scrambled), scrambledBytes);
    EXPECT_EQ(readFile(plain), plainBytes);
    EXPECT_FALSE(QFile::exists(velomark::envelope::journalPathFor(plain)));
}

} // namespace
