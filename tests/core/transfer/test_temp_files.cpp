// Temporary files of downloads: each download claims a file of its own at the moment
// it chooses the name, holds it while it runs, and a program that starts removes the
// files no running program holds. The stored archive is replaced in one step.

#include "device/program_sources.h"
#include "device/source_owner.h"
#include "device/transfer_files.h"
#include "sim/data_file_writer.h"
#include "sim/service_sim.h"
#include "transfer/remote_download.h"
#include "transfer/temp_files.h"

#include "support/print_qstring.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using velomark::test::readFile;
using velomark::test::TempHome;
using velomark::test::writeFile;
using velomark::transfer::removeUnheldTempFiles;
using velomark::transfer::TempClaim;

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Downloads started one after the other while the earlier ones still run each get a
// file of their own, created at once: the same recorder, recorders whose serial numbers
// are not fit for a file name (both "unknown"), and a number whose inflated file is
// still there.
TEST(TempFiles, EveryDownloadClaimsAFileOfItsOwn)
{
    struct Case {
        const char* name;
        QStringList serials;
        QStringList before; // files already in the folder
        QStringList expected;
    };
    const Case cases[] = {
        { "one recorder twice", { "4837001", "4837001" }, {}, { "temp_db_4837001_1", "temp_db_4837001_2" } },
        { "two unknown serials", { "48/37", "" }, {}, { "temp_db_unknown_1", "temp_db_unknown_2" } },
        { "numbers in use", { "4837001", "4837001" }, { "temp_db_4837001_1", "temp_db_4837001_2.tdb" },
            { "temp_db_4837001_3", "temp_db_4837001_4" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString folder = home.file(QStringLiteral("temp_files_folder"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& f : c.before)
            ASSERT_TRUE(writeFile(folder + QLatin1Char('/') + f, "in use"));
        std::vector<TempClaim> claims;
        for (const QString& serial : c.serials) {
            claims.push_back(velomark::remote::claimTempFile(serial));
            // the file is there as soon as its name is known
            EXPECT_TRUE(QFileInfo::exists(claims.back().path())) << claims.back().path().toStdString();
        }
        ASSERT_EQ(claims.size(), std::size_t(c.expected.size()));
        for (std::size_t i = 0; i < claims.size(); ++i)
            EXPECT_EQ(claims[i].path(), folder + QLatin1Char('/') + c.expected[qsizetype(i)]);
        for (const QString& f : c.before)
            EXPECT_EQ(readFile(folder + QLatin1Char('/') + f), QByteArray("in use"));
    }
}

// A link in the folder (one that points nowhere, or to a file elsewhere) never takes a
// download's bytes out of it: the claim passes over a number whose file or inflated
// file is a link, the transfer's file and the inflater refuse to write through one.
TEST(TempFiles, ALinkInTheFolderNeverTakesADownloadElsewhere)
{
    TempHome home;
    const QString folder = home.file(QStringLiteral("temp_files_folder")) + QLatin1Char('/');
    const QString elsewhere = home.file(QStringLiteral("elsewhere")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(writeFile(elsewhere + QStringLiteral("kept"), "kept"));
    struct Link {
        const char* name;
        const char* target; // under elsewhere/
    };
    const Link links[] = {
        { "temp_db_4837001_1.tdb", "nowhere_1" }, // points nowhere
        { "temp_db_4837001_2", "nowhere_2" }, { "temp_db_4837001_3.tdb", "kept" }, // to a file that is there
    };
    for (const Link& l : links)
        ASSERT_TRUE(QFile::link(elsewhere + QLatin1String(l.target), folder + QLatin1String(l.name))) << l.name;

    TempClaim claim;
    ASSERT_TRUE(claim.claim(folder, QStringLiteral("4837001")));
    EXPECT_EQ(claim.path(), folder + QStringLiteral("temp_db_4837001_4"));

    // the transfer's file and the inflated file, each asked to go through a link
    velomark::transfer::TmpFile written(QStringLiteral("TCPThread"));
    EXPECT_FALSE(written.open(folder + QStringLiteral("temp_db_4837001_2")));
    const QByteArray plain("the recorder's bytes");
    ASSERT_TRUE(writeFile(claim.path(), velomark::sim::ServiceSim::compress(plain)));
    for (const char* dest : { "temp_db_4837001_1.tdb", "temp_db_4837001_3.tdb" }) {
        SCOPED_TRACE(dest);
        const QString path = folder + QLatin1String(dest);
        QString why;
        // the link is replaced by a file of its own, or the inflating fails: never followed
        if (velomark::transfer::UnCompressFile(claim.path(), path, &why)) {
            EXPECT_FALSE(QFileInfo(path).isSymLink());
            EXPECT_EQ(readFile(path), plain);
        }
        QFile::remove(path);
    }
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::System), QStringList({ "kept" }));
    EXPECT_EQ(readFile(elsewhere + QStringLiteral("kept")), QByteArray("kept"));
}

// Starting up removes what no running program holds and leaves what one holds: a
// claimed file, a file a transfer writes, the inflated file of a claim (beside its
// compressed file, and alone once that is deleted).
TEST(TempFiles, StartingUpRemovesOnlyFilesNobodyHolds)
{
    TempHome home;
    const QString folder = home.file(QStringLiteral("temp_files_folder")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* left : { "temp_db_1_1", "temp_db_1_1.tdb", "temp_db_2_7.tdb", "other" })
        ASSERT_TRUE(writeFile(folder + QLatin1String(left), "left over"));

    TempClaim claimed;
    ASSERT_TRUE(claimed.claim(folder, QStringLiteral("5")));
    TempClaim inflated;
    ASSERT_TRUE(inflated.claim(folder, QStringLiteral("6")));
    ASSERT_TRUE(writeFile(inflated.path() + QStringLiteral(".tdb"), "inflated"));
    TempClaim gone;
    ASSERT_TRUE(gone.claim(folder, QStringLiteral("7")));
    ASSERT_TRUE(writeFile(gone.path() + QStringLiteral(".tdb"), "inflated"));
    ASSERT_TRUE(gone.holdInflated());
    ASSERT_TRUE(QFile::remove(gone.path())); // the compressed file, deleted after inflating
    velomark::transfer::TmpFile written(QStringLiteral("TCPThread"));
    ASSERT_TRUE(written.open(folder + QStringLiteral("temp_db_8_1")));

    EXPECT_EQ(removeUnheldTempFiles(), 4);
    EXPECT_EQ(entries(folder),
        QStringList({ "temp_db_5_1", "temp_db_6_1", "temp_db_6_1.tdb", "temp_db_7_1.tdb", "temp_db_8_1" }));

    // once let go of, they go too
    claimed.release();
    inflated.release();
    gone.release();
    written.close();
    EXPECT_EQ(removeUnheldTempFiles(), 5);
    EXPECT_TRUE(entries(folder).isEmpty()) << entries(folder).join(' ').toStdString();
}

// A lock dies with the process that held it, however it ended: the file of a running
// program is kept, the file of a killed one is removed at the next start.
TEST(TempFiles, TheFileOfAKilledProgramIsRemovedAtTheNextStart)
{
    TempHome home;
    const QString folder = home.file(QStringLiteral("temp_files_folder")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        TempClaim claim;
        const char ok = claim.claim(folder, QStringLiteral("4837001")) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, '1');
    EXPECT_EQ(removeUnheldTempFiles(), 0);
    EXPECT_EQ(entries(folder), QStringList({ "temp_db_4837001_1" }));
    // a download of the same recorder meanwhile takes the next number
    TempClaim next;
    ASSERT_TRUE(next.claim(folder, QStringLiteral("4837001")));
    EXPECT_EQ(next.path(), folder + QStringLiteral("temp_db_4837001_2"));
    next.release();
    QFile::remove(folder + QStringLiteral("temp_db_4837001_2"));

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(removeUnheldTempFiles(), 1);
    EXPECT_TRUE(entries(folder).isEmpty());
}

// An archive as a recorder with serial number `serial` sends it (`channels` tell two
// archives of one recorder apart).
QByteArray archiveOf(const TempHome& home, const QString& serial, int channels)
{
    const QString path = home.file(QStringLiteral("made.rad"));
    EXPECT_TRUE(velomark::sim::writeDemoArchive(path, { true, serial, true }, channels, 0.5, 1000, 1773532800));
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

// Storing an archive again replaces the copy stored before in one step; when the new
// file cannot be moved, or is not an archive of the recorder, the previous copy is
// still there.
TEST(TempFiles, StoringReplacesThePreviousCopyOnlyOnceTheNewOneIsInPlace)
{
    TempHome home;
    Tparams_for_arch_data_export params {};
    params.time_from = 1773532800;
    params.time_to = 1773532800 + 3600;
    params.path = home.file(QStringLiteral("temp_db_4837001_1.tdb"));
    const QByteArray first = archiveOf(home, QStringLiteral("4837001"), 2);
    const QByteArray second = archiveOf(home, QStringLiteral("4837001"), 3);
    ASSERT_TRUE(writeFile(params.path, first));
    const QString stored = velomark::remote::storeArchive(params, QStringLiteral("4837001"));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(readFile(stored) == first);

    struct Case {
        const char* name;
        QByteArray content; // empty: the new file is missing, so it cannot be moved
        QByteArray expected;
        const char* error; // nullptr: stored
    };
    const Case cases[] = {
        { "move fails", {}, first, "the downloaded file cannot be stored: no such file" },
        { "not an archive", QByteArray(20000, 'x'), first,
            "the downloaded file cannot be stored: not a recorder archive or journal" },
        { "the archive followed by zeros", second + QByteArray(100000, '\0'), first,
            "the downloaded file cannot be stored: not a recorder archive or journal" },
        { "another recorder's archive", archiveOf(home, QStringLiteral("4837002"), 3), first,
            "the downloaded file cannot be stored: it carries serial number 4837002, not 4837001" },
        { "second download", second, second, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(writeFile(params.path, c.content));
        }
        QString error;
        const QString again = velomark::remote::storeArchive(params, QStringLiteral("4837001"), &error);
        EXPECT_EQ(again.isEmpty(), c.error != nullptr) << error.toStdString();
        if (c.error) {
            EXPECT_EQ(error, QString::fromUtf8(c.error));
        }
        EXPECT_TRUE(readFile(stored) == c.expected);
        EXPECT_EQ(entries(QFileInfo(stored).absolutePath()).size(), 1);
        if (!c.error) {
            EXPECT_FALSE(QFileInfo::exists(params.path));
        }
        QFile::remove(params.path);
    }
}

// Recorders whose serial numbers are not fit for a file name all store under
// "unknown": an archive of the same interval from another such recorder is kept beside
// the earlier one, never in its place.
TEST(TempFiles, ArchivesStoredUnderUnknownNeverReplaceEachOther)
{
    TempHome home;
    Tparams_for_arch_data_export params {};
    params.time_from = 1773532800;
    params.time_to = 1773532800 + 3600;
    params.path = home.file(QStringLiteral("temp_db_unknown_1.tdb"));
    // what they send names them as they can (their numbers can't tell them apart here)
    const QByteArray contents[] = { archiveOf(home, QStringLiteral("4801"), 2),
        archiveOf(home, QStringLiteral("4802"), 3), archiveOf(home, QStringLiteral("4803"), 4) };
    const QString serials[] = { QStringLiteral("48-37"), QString(), QStringLiteral("Ж4837") };
    QStringList stored;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(writeFile(params.path, contents[i]));
        QString error;
        const QString path = velomark::remote::storeArchive(params, serials[i], &error);
        ASSERT_FALSE(path.isEmpty()) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(params.path));
        EXPECT_FALSE(stored.contains(path));
        stored << path;
    }
    const QString folder = home.file(QStringLiteral("Export_to_db/unknown"));
    EXPECT_EQ(entries(folder).size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(readFile(stored[i]) == contents[i]) << stored[i].toStdString();
    EXPECT_TRUE(QFileInfo(stored[0]).fileName().startsWith(QStringLiteral("copy_a_unknown_")));
    EXPECT_TRUE(stored[1].endsWith(QStringLiteral("_2.rad"))) << stored[1].toStdString();
    EXPECT_TRUE(stored[2].endsWith(QStringLiteral("_3.rad"))) << stored[2].toStdString();
}

// Two downloads at once, each through its own source owner, of two recorders that name
// their files alike (one serial number twice, or two numbers that both read "unknown"):
// each download writes, inflates and stores its own archive.
TEST(TempFiles, TwoDownloadsAtOnceKeepToTheirOwnFiles)
{
    struct Case {
        const char* name;
        QString serials[2];
        QString stored; // the folder name under Export_to_db/
    };
    const Case cases[] = {
        { "one recorder twice", { QStringLiteral("4837001"), QStringLiteral("4837001") }, QStringLiteral("4837001") },
        { "two unknown serials", { QStringLiteral("48-37"), QStringLiteral("48.37") }, QStringLiteral("unknown") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        std::vector<std::unique_ptr<velomark::sim::ServiceSim>> sims;
        for (int i = 0; i < 2; ++i) {
            const QString file = home.file(QStringLiteral("served_%1.rad").arg(i));
            const std::int32_t start = 1773532800 + i * 7200;
            ASSERT_TRUE(
                velomark::sim::writeDemoArchive(file, { true, QStringLiteral("4837001"), true }, 3, 1.0, 1000, start));
            velomark::sim::ServiceConfig cfg;
            cfg.serial = c.serials[i];
            cfg.archive = readFile(file);
            cfg.archiveFrom = start;
            cfg.archiveTo = start + 3599;
            cfg.port = 0;
            // both wait a moment before their first packages: the transfers overlap
            cfg.faults.stallMs = 1500;
            cfg.faults.stallAtPackage = 0;
            sims.push_back(std::make_unique<velomark::sim::ServiceSim>(cfg));
            ASSERT_TRUE(sims.back()->start());
        }
        velomark::remote::DownloadResult results[2];
        std::thread downloads[2];
        for (int i = 0; i < 2; ++i) {
            downloads[i] = std::thread([&, i] {
                auto factory = std::make_shared<velomark::device::ProgramSourceFactory>();
                velomark::device::TSourceOwner owner(factory);
                const quint16 port = sims[std::size_t(i)]->port();
                const QString serial
                    = velomark::device::testTcpRecorder(QStringLiteral("127.0.0.1"), port, 10000, nullptr);
                const std::int16_t id = owner.AddtcpSource(QStringLiteral("127.0.0.1"), port, 1000, serial);
                velomark::remote::DownloadRequest r;
                r.waitSeconds = 20;
                results[i] = velomark::remote::runOwnerDownload(owner, id, r, {}, [] { return false; });
            });
        }
        for (std::thread& t : downloads)
            t.join();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(results[i].ok) << results[i].error.toStdString();
            ASSERT_EQ(results[i].written.size(), 1);
            EXPECT_TRUE(
                results[i].written.first().contains(QStringLiteral("/Export_to_db/") + c.stored + QLatin1Char('/')))
                << results[i].written.first().toStdString();
            EXPECT_TRUE(readFile(results[i].written.first()) == sims[std::size_t(i)]->config().archive)
                << "not this recorder's archive";
        }
        EXPECT_TRUE(entries(home.file(QStringLiteral("temp_files_folder"))).isEmpty());
    }
}

} // namespace
