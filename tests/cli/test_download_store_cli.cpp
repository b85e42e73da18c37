// velomark-cli download stores only what it should, where it should: a file that is not
// the recorder's archive never takes the place of a good copy, and a link left in
// temp_files_folder never takes the recorder's bytes out of it.

#include "foundation/home.h"
#include "sim/data_file_writer.h"
#include "sim/service_sim.h"

#include "cli_run.h"
#include "support/print_qstring.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

using velomark::sim::ServiceConfig;
using velomark::sim::ServiceSim;
using velomark::test::readFile;
using velomark::test::runCli;
using velomark::test::TempHome;

constexpr std::int32_t kFrom = 1773532800; // 15.03.2026 00:00:00
const QString kSerial = QStringLiteral("1234567");

// A recorder serving its own half-hour archive and its journal.
ServiceConfig recorder(const TempHome& home)
{
    // The demo files are written under the home only to be read back into the config and are
    // deleted again at the end, so from then on the served bytes live only in memory.
    const QString a = home.file(QStringLiteral("served.rad"));
    const QString j = home.file(QStringLiteral("served.rjd"));
    // Both files carry kSerial, the serial the service is given, so a download of them is accepted
    // and stored under Export_to_db/1234567.
    EXPECT_TRUE(velomark::sim::writeDemoArchive(a, { true, kSerial, true }, 2, 0.5, 1000, kFrom));
    EXPECT_TRUE(velomark::sim::writeJournal(j, velomark::sim::demoJournal(kFrom), { true, kSerial, true }));
    ServiceConfig c;
    c.serial = kSerial;
    // The address dialled is read from sim.port() in download(), not from this field.
    c.port = 0;
    c.archive = readFile(a);
    c.journal = readFile(j);
    c.archiveFrom = kFrom;
    // The archive interval is 1800 seconds counted at both ends: kFrom + 1799 is 29 min 59 s
    // later, which is why kStoredName's span ends at minute 29.
    c.archiveTo = kFrom + 1799;
    c.journalFrom = kFrom;
    // The journal spans 3600 s, one hour, which gives the 00_00_00-01_00_00 span in the journal
    // CSV names of the last test.
    c.journalTo = kFrom + 3600;
    QFile::remove(a);
    QFile::remove(j);
    return c;
}

QStringList entries(const QString& folder)
{
    // Files only, sorted by name; System and Hidden widen the listing so dot-files and dangling
    // links, such as the link the temp-folder test expects to find again, count as entries too.
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// Runs the download command against the simulator on the loopback address and the port it reports;
// what adds the kind of file (--archive, --journal) and any further options.
velomark::test::CliRun download(const TempHome& home, const ServiceSim& sim, const QStringList& what)
{
    return runCli(QStringList { QStringLiteral("--home"), home.path(), QStringLiteral("download"),
                      QStringLiteral("127.0.0.1:%1").arg(sim.port()) }
        + what);
}

// Path, relative to the home, where a good archive download of kSerial lands; the first download
// of each case must print exactly this path.
const char* const kStoredName = "Export_to_db/1234567/copy_a_1234567_03_15-00_00_03_15-00_29.rad";

// A recorder whose file inflates to something that is not its archive: the download
// fails with the reason, the copy stored before stays as it was and still opens, and
// nothing is left in temp_files_folder.
TEST(DownloadStoreCli, AFileThatIsNotTheRecordersArchiveNeverReplacesTheStoredCopy)
{
    // change turns a copy of the good config into the one served second; error is the whole
    // expected stderr text, newline included.
    struct Case {
        const char* name;
        std::function<void(ServiceConfig&, const TempHome&)> change;
        const char* error;
    };
    const Case cases[] = {
        { "the archive followed by zeros", [](ServiceConfig& c, const TempHome&) { c.faults.trailingZeros = 2000000; },
            "error: the downloaded file cannot be stored: not a recorder archive or journal\n" },
        { "another recorder's archive",
            [](ServiceConfig& c, const TempHome& home) {
                const QString other = home.file(QStringLiteral("other.rad"));
                // An ASSERT inside the lambda only returns from the lambda, so a failed write
                // leaves the good archive served and the case then fails at the expectations
                // below.
                ASSERT_TRUE(velomark::sim::writeDemoArchive(
                    other, { true, QStringLiteral("7654321"), true }, 2, 0.5, 1000, kFrom));
                // other.rad stays in the home root; the checks below list only
                // Export_to_db/1234567 and temp_files_folder, so it does not disturb them.
                c.archive = readFile(other);
            },
            "error: the downloaded file cannot be stored: it carries serial number 7654321, not 1234567\n" },
        { "its journal", [](ServiceConfig& c, const TempHome&) { c.archive = c.journal; },
            "error: the downloaded file cannot be stored: expected an archive file, this is a journal file\n" },
        { "bytes that are no data file", [](ServiceConfig& c, const TempHome&) { c.archive = QByteArray(40000, 'x'); },
            "error: the downloaded file cannot be stored: not a recorder archive or journal\n" },
    };
    // Each case gets a fresh home, so the stored copy and the temp folder seen below come only
    // from this case's two downloads.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const ServiceConfig good = recorder(home);
        {
            // This first simulator lives only in the enclosing block, so it is destroyed before
            // the one with the bad config is started.
            ServiceSim sim(good);
            ASSERT_TRUE(sim.start());
            const auto first = download(home, sim, { QStringLiteral("--archive") });
            ASSERT_EQ(first.status, 0) << first.err.toStdString();
            // On success stdout is the stored path and a newline; this pins where the good copy is
            // before anything tries to replace it.
            ASSERT_EQ(first.out, home.file(QLatin1String(kStoredName)) + QLatin1Char('\n'));
        }
        // A copy, so good.archive still holds the bytes the stored copy must keep.
        ServiceConfig bad = good;
        c.change(bad, home);
        ServiceSim sim(bad);
        ASSERT_TRUE(sim.start());
        const auto again = download(home, sim, { QStringLiteral("--archive") });
        // Exit status 1, the reason as the only stderr line and nothing on stdout, for each of the
        // four kinds of bad file.
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.err, QString::fromUtf8(c.error));
        EXPECT_TRUE(again.out.isEmpty()) << again.out.toStdString();
        // Compared byte for byte with what the recorder first served, so both a partial overwrite
        // and a swap with the bad file fail here.
        EXPECT_TRUE(readFile(home.file(QLatin1String(kStoredName))) == good.archive) << "the good copy was replaced";
        // Exactly one file in the serial folder: the bad download must not be stored beside the
        // good copy under another name either.
        EXPECT_EQ(entries(home.file(QStringLiteral("Export_to_db/1234567"))),
            QStringList({ QFileInfo(QLatin1String(kStoredName)).fileName() }));
        // Whatever the failed download unpacked in temp_files_folder must be gone; the streamed
        // text lists any leftovers.
        EXPECT_TRUE(entries(home.file(QStringLiteral("temp_files_folder"))).isEmpty())
            << entries(home.file(QStringLiteral("temp_files_folder"))).join(' ').toStdString();
        // The info command must still open the stored copy, so it is checked as readable, not only
        // equal in bytes.
        const auto info = runCli(
            { QStringLiteral("--home"), home.path(), QStringLiteral("info"), home.file(QLatin1String(kStoredName)) });
        EXPECT_EQ(info.status, 0) << info.err.toStdString();
    }
}

// Another recorder's file is not converted under this recorder's name either: its CSV
// files would take the place of this recorder's.
TEST(DownloadStoreCli, AnotherRecordersFileIsNotConverted)
{
    struct Case {
        const char* name;
        QStringList what;
        const char* error;
    };
    const Case cases[] = {
        { "journal", { QStringLiteral("--journal") },
            "error: the downloaded file cannot be converted: it carries serial number 7654321, not 1234567\n" },
        { "archive to CSV", { QStringLiteral("--archive"), QStringLiteral("--csv") },
            "error: the downloaded file cannot be converted: it carries serial number 7654321, not 1234567\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // served keeps serial 1234567 while its archive and journal below both carry 7654321, the
        // mismatch each expected error names.
        ServiceConfig served = recorder(home);
        const QString a = home.file(QStringLiteral("other.rad"));
        const QString j = home.file(QStringLiteral("other.rjd"));
        const QString other = QStringLiteral("7654321");
        ASSERT_TRUE(velomark::sim::writeDemoArchive(a, { true, other, true }, 2, 0.5, 1000, kFrom));
        ASSERT_TRUE(velomark::sim::writeJournal(j, velomark::sim::demoJournal(kFrom), { true, other, true }));
        served.archive = readFile(a);
        served.journal = readFile(j);
        ServiceSim sim(served);
        ASSERT_TRUE(sim.start());
        // A journal download is converted to CSV without further options; the archive case asks
        // for --csv to reach the same conversion step.
        const auto r = download(home, sim, c.what);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, QString::fromUtf8(c.error));
        // Neither serial may get a folder in Export_to_csv, so this recorder's CSV files cannot be
        // overwritten by another recorder's data.
        EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("Export_to_csv/7654321"))));
        EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("Export_to_csv/1234567"))));
        // entries() lists files only, so this catches CSV files written straight into
        // Export_to_csv, which the two folder checks above do not.
        EXPECT_TRUE(entries(home.file(QStringLiteral("Export_to_csv"))).isEmpty());
        EXPECT_TRUE(entries(home.file(QStringLiteral("temp_files_folder"))).isEmpty());
    }
}

// A link in temp_files_folder named as the download's inflated file would be (one that
// points nowhere, or to a file elsewhere): the download stores the recorder's archive
// as a file of its own and writes nothing where the link points.
TEST(DownloadStoreCli, ALinkInTheTemporaryFolderIsNeverWrittenThrough)
{
    struct Case {
        const char* name;
        const char* link;
        bool targetThere;
    };
    // The first two cases use the name the unpacked archive takes in the temp folder, the third
    // the name of the compressed download; every target lies outside the temp folder.
    const Case cases[] = {
        { "inflated name, pointing nowhere", "temp_db_1234567_1.tdb", false },
        { "inflated name, pointing to a file", "temp_db_1234567_1.tdb", true },
        { "compressed name, pointing nowhere", "temp_db_1234567_1", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const ServiceConfig good = recorder(home);
        ServiceSim sim(good);
        ASSERT_TRUE(sim.start());
        const QString temp = home.file(QStringLiteral("temp_files_folder"));
        const QString elsewhere = home.file(QStringLiteral("elsewhere"));
        ASSERT_TRUE(QDir().mkpath(temp));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        const QString target = elsewhere + QStringLiteral("/target");
        if (c.targetThere) {
            ASSERT_TRUE(velomark::test::writeFile(target, "not the recorder's"));
        }
        // QFile::link(target, name) makes name a link to target; with targetThere false the link
        // dangles.
        ASSERT_TRUE(QFile::link(target, temp + QLatin1Char('/') + QLatin1String(c.link)));

        const auto r = download(home, sim, { QStringLiteral("--archive") });
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QString stored = home.file(QLatin1String(kStoredName));
        EXPECT_EQ(r.out, stored + QLatin1Char('\n'));
        // The stored copy must be a regular file, neither the link carried over nor a new link.
        EXPECT_FALSE(QFileInfo(stored).isSymLink());
        EXPECT_TRUE(readFile(stored) == good.archive);
        // A target that existed keeps its own bytes; one that did not must still not exist, since
        // creating it would mean writing through the link.
        if (c.targetThere) {
            EXPECT_EQ(readFile(target), QByteArray("not the recorder's"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(target)) << "the recorder's bytes went through the link";
        }
        // elsewhere holds only the target made above, if any, and nothing the download wrote.
        EXPECT_EQ(entries(elsewhere).size(), c.targetThere ? 1 : 0);
        // The download's own temporary files are gone, while the link it did not make is left
        // where it was.
        EXPECT_EQ(entries(temp), QStringList({ QLatin1String(c.link) })) << "only the link is left";
    }
}

// A journal's CSV file is named after the recorder and the interval, as the archive's
// CSV files are, and a second download of the same interval is kept beside the first.
TEST(DownloadStoreCli, JournalDownloadsAreNamedAfterTheRecorderAndNeverReplaceEachOther)
{
    TempHome home;
    const ServiceConfig served = recorder(home);
    ServiceSim sim(served);
    ASSERT_TRUE(sim.start());
    // what the journal export of the same file writes
    const QString local = home.file(QStringLiteral("j.rjd"));
    // The served journal is written locally and run through the export command, giving the CSV
    // bytes every download of the same journal must reproduce.
    ASSERT_TRUE(velomark::test::writeFile(local, served.journal));
    const auto reference = runCli(
        { QStringLiteral("--home"), home.path(), QStringLiteral("export"), local, QStringLiteral("--journal") });
    ASSERT_EQ(reference.status, 0) << reference.err.toStdString();
    const QByteArray expected = readFile(home.file(QStringLiteral("Export_to_csv/j.csv")));
    ASSERT_FALSE(expected.isEmpty());
    // Removed so that Export_to_csv holds only the downloads' files when its listing is compared
    // with names.
    QFile::remove(home.file(QStringLiteral("Export_to_csv/j.csv")));

    // The same interval downloaded three times: the first takes the plain name, the later ones get
    // _2 and _3 instead of replacing it.
    const char* const names[] = {
        "Dev1234567_J_03_15-00_00_00-03_15-01_00_00.csv",
        "Dev1234567_J_03_15-00_00_00-03_15-01_00_00_2.csv",
        "Dev1234567_J_03_15-00_00_00-03_15-01_00_00_3.csv",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto r = download(home, sim, { QStringLiteral("--journal") });
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, home.file(QStringLiteral("Export_to_csv/")) + QLatin1String(name) + QLatin1Char('\n'));
    }
    QStringList all;
    for (const char* name : names)
        all << QLatin1String(name);
    // The listing, sorted by name, must be these three names and nothing else.
    EXPECT_EQ(entries(home.file(QStringLiteral("Export_to_csv"))), all);
    for (const char* name : names)
        EXPECT_TRUE(readFile(home.file(QStringLiteral("Export_to_csv/")) + QLatin1String(name)) == expected) << name;
    EXPECT_TRUE(entries(home.file(QStringLiteral("temp_files_folder"))).isEmpty());

    // a link in the way of the name is passed over, never written through
    const QString elsewhere = home.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // A link now occupies _4, the next free name; the download must pass over it to _5 rather than
    // write through it.
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/target"),
        home.file(QStringLiteral("Export_to_csv/Dev1234567_J_03_15-00_00_00-03_15-01_00_00_4.csv"))));
    const auto linked = download(home, sim, { QStringLiteral("--journal") });
    ASSERT_EQ(linked.status, 0) << linked.err.toStdString();
    EXPECT_EQ(
        linked.out, home.file(QStringLiteral("Export_to_csv/Dev1234567_J_03_15-00_00_00-03_15-01_00_00_5.csv\n")));
    // elsewhere stays empty: the link's target was never created.
    EXPECT_TRUE(entries(elsewhere).isEmpty());
}

} // namespace
