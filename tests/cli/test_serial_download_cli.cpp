// velomark-cli download over a serial line, through the source owner, against the
// recorder simulator on a pseudo-terminal: byte-identical files whatever the line does.

#include "foundation/home.h"
#include "sim/data_file_writer.h"
#include "sim/service_sim.h"

#include "cli_run.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

namespace {

// Runs velomark-cli download --serial against a ServiceSim on a pseudo-terminal, with the
// simulator injecting line faults through ServiceFaults. Each case gets a fresh TempHome and
// simulator serving 8 packages per reply, started with startSerial() and stopped once the CLI has
// returned. Success cases demand that the stored file equal the served bytes, or for the journal
// that it match the CSV a local export of the same file writes. Failure cases demand exit 1,
// stderr starting with "error: ", empty stdout, and no file under temp_files_folder or
// Export_to_db.
TEST(SerialDownloadCli, ArchiveArrivesWholeOverAFaultyLine)
{
    struct Case {
        const char* name;
        velomark::sim::ServiceFaults faults;
    };
    velomark::sim::ServiceFaults garbage;
    // Garbage bytes injected on the line, with replies written in 17-byte pieces so the CLI must
    // reassemble partial reads.
    garbage.garbageBytes = 5;
    garbage.pieceBytes = 17;
    velomark::sim::ServiceFaults badLength;
    // A bad length field on every fourth package.
    badLength.badLengthEvery = 4;
    // every 2nd or 3rd package wrongly numbered: a repeat after nearly every batch
    velomark::sim::ServiceFaults wrong2;
    wrong2.wrongNumberEvery = 2;
    velomark::sim::ServiceFaults wrong3;
    wrong3.wrongNumberEvery = 3;
    // Pieces of 97 bytes split packages at a different offset than the 17-byte case.
    wrong3.pieceBytes = 97;
    const Case cases[] = { { "clean", {} }, { "garbage in pieces", garbage }, { "bad lengths", badLength },
        { "every 2nd package wrong", wrong2 }, { "every 3rd package wrong, in pieces", wrong3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velomark::test::TempHome home;
        const QString archive = home.file(QStringLiteral("served.rad"));
        QString error;
        ASSERT_TRUE(velomark::sim::writeDemoArchive(
            archive, { true, QStringLiteral("4837005"), true }, 4, 1.0, 1000, 1773532800, &error))
            << error.toStdString();
        velomark::sim::ServiceConfig config;
        config.serial = QStringLiteral("4837005");
        config.archive = velomark::test::readFile(archive);
        config.archiveFrom = 1773532800;
        // The served archive window is 3599 seconds past archiveFrom.
        config.archiveTo = 1773532800 + 3599;
        config.packagesPerReply = 8;
        config.faults = c.faults;
        velomark::sim::ServiceSim sim(config);
        ASSERT_TRUE(sim.startSerial(&error)) << error.toStdString();

        const velomark::test::CliRun r = velomark::test::runCli(
            { QStringLiteral("--home"), home.path(), QStringLiteral("download"), QStringLiteral("--serial"),
                sim.ptyPath(), QStringLiteral("--address"), QStringLiteral("1"), QStringLiteral("--archive") });
        // The simulator is stopped only after runCli has returned, so it serves the whole
        // download.
        sim.stop();
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QString stored = r.out.trimmed();
        EXPECT_TRUE(stored.contains(QStringLiteral("Export_to_db/4837005/copy_a_4837005_"))) << stored.toStdString();
        EXPECT_EQ(velomark::test::readFile(stored), config.archive);
        // Only files are listed, so a leftover temporary directory would not fail this check, but
        // any leftover file would.
        EXPECT_TRUE(QDir(home.file(QStringLiteral("temp_files_folder")))
                        .entryList(QDir::Files | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

// A recorder that never gets its file ready, or sends one that inflates beyond
// --max-inflate: one error line, exit 1, and nothing left behind.
TEST(SerialDownloadCli, FailsCleanlyOnAFileNeverReadyOrInflatingTooFar)
{
    struct Case {
        const char* name;
        velomark::sim::ServiceFaults faults;
        QStringList options;
    };
    velomark::sim::ServiceFaults neverReady;
    neverReady.neverReady = true;
    velomark::sim::ServiceFaults bomb;
    // The injected payload inflates to 3000000 bytes, three times the 1000000 allowed by
    // --max-inflate, so the download must abort.
    bomb.bombBytes = 3000000;
    const Case cases[] = {
        { "never ready", neverReady, { QStringLiteral("--wait"), QStringLiteral("2") } },
        { "inflates too far", bomb, { QStringLiteral("--max-inflate"), QStringLiteral("1000000") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velomark::test::TempHome home;
        velomark::sim::ServiceConfig config;
        config.serial = QStringLiteral("4837006");
        // The archive content is never delivered in either case; it only gives the simulator
        // something to serve.
        config.archive = QByteArray(20000, 'a');
        config.archiveFrom = 1773532800;
        config.archiveTo = 1773532800 + 3599;
        config.packagesPerReply = 8;
        config.faults = c.faults;
        velomark::sim::ServiceSim sim(config);
        QString error;
        ASSERT_TRUE(sim.startSerial(&error)) << error.toStdString();

        const velomark::test::CliRun r = velomark::test::runCli(
            QStringList { QStringLiteral("--home"), home.path(), QStringLiteral("download"), QStringLiteral("--serial"),
                sim.ptyPath(), QStringLiteral("--address"), QStringLiteral("1"), QStringLiteral("--archive") }
            + c.options);
        sim.stop();
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith(QLatin1String("error: "))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        for (const char* folder : { "temp_files_folder", "Export_to_db" }) {
            // Walking subdirectories catches a partial copy left under Export_to_db/<serial>/, not
            // just in the top folder.
            QDirIterator files(home.file(QLatin1String(folder)), QDir::Files, QDirIterator::Subdirectories);
            EXPECT_FALSE(files.hasNext()) << folder;
        }
    }
}

// The journal over the serial line comes out as the CSV file a local export of the
// served journal writes, byte for byte.
TEST(SerialDownloadCli, JournalConvertsLikeALocalExport)
{
    struct Case {
        const char* name;
        velomark::sim::ServiceFaults faults;
    };
    velomark::sim::ServiceFaults wrong2;
    wrong2.wrongNumberEvery = 2;
    wrong2.garbageBytes = 3;
    const Case cases[] = { { "clean", {} }, { "every 2nd package wrong, garbage", wrong2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velomark::test::TempHome home;
        const QString journal = home.file(QStringLiteral("served.rjd"));
        QString error;
        // long enough for several batches of 8 packages
        velomark::sim::JournalContent content = velomark::sim::demoJournal(1773532800);
        const std::size_t shown = content.records.size();
        // Appends 39 copies of the demo records, each shifted by whole hours and given id 0, so
        // the journal holds 40 times the original record count.
        for (int copy = 1; copy < 40; ++copy) {
            for (std::size_t i = 0; i < shown; ++i) {
                velomark::sim::JournalRecord r = content.records[i];
                r.sec += copy * 3600;
                r.id = 0;
                content.records.push_back(r);
            }
        }
        ASSERT_TRUE(velomark::sim::writeJournal(journal, content, { true, QStringLiteral("4837005"), true }, &error))
            << error.toStdString();
        velomark::sim::ServiceConfig config;
        config.serial = QStringLiteral("4837005");
        config.journal = velomark::test::readFile(journal);
        // The served span runs from the first original record's time to the last appended copy's
        // time.
        config.journalFrom = content.records.front().sec;
        config.journalTo = content.records.back().sec;
        config.packagesPerReply = 8;
        config.faults = c.faults;
        // Guards the precondition that the compressed journal exceeds 2 * 8 * 512 = 8192 bytes, so
        // a shrinking demo journal fails here instead of silently testing a short transfer.
        ASSERT_GT(velomark::sim::ServiceSim::compress(config.journal).size(), 2 * 8 * 512);
        velomark::sim::ServiceSim sim(config);
        ASSERT_TRUE(sim.startSerial(&error)) << error.toStdString();

        const velomark::test::CliRun r = velomark::test::runCli(
            { QStringLiteral("--home"), home.path(), QStringLiteral("download"), QStringLiteral("--serial"),
                sim.ptyPath(), QStringLiteral("--address"), QStringLiteral("1"), QStringLiteral("--journal") });
        sim.stop();
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QString downloaded = r.out.trimmed();
        // A journal download is converted and stored as CSV, and stdout carries that file's path.
        ASSERT_TRUE(downloaded.endsWith(QStringLiteral(".csv"))) << downloaded.toStdString();
        const QByteArray got = velomark::test::readFile(downloaded);

        const velomark::test::CliRun local = velomark::test::runCli(
            { QStringLiteral("--home"), home.path(), QStringLiteral("export"), journal, QStringLiteral("--journal") });
        ASSERT_EQ(local.status, 0) << local.err.toStdString();
        // The local export names its output after the source file, so served.rjd becomes
        // Export_to_csv/served.csv in the same home.
        const QByteArray expected = velomark::test::readFile(home.file(QStringLiteral("Export_to_csv/served.csv")));
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(got, expected);
        // Joining the leftover names and comparing with an empty string makes a failure print
        // exactly which files were left.
        EXPECT_EQ(QDir(home.file(QStringLiteral("temp_files_folder")))
                      .entryList(QDir::Files | QDir::NoDotAndDotDot)
                      .join(QLatin1Char(' '))
                      .toStdString(),
            "");
    }
}

} // namespace
