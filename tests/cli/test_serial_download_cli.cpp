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

TEST(SerialDownloadCli, ArchiveArrivesWholeOverAFaultyLine)
{
    struct Case {
        const char* name;
        velomark::sim::ServiceFaults faults;
    };
    velomark::sim::ServiceFaults garbage;
    garbage.garbageBytes = 5;
    garbage.pieceBytes = 17;
    velomark::sim::ServiceFaults badLength;
    badLength.badLengthEvery = 4;
    // every 2nd or 3rd package wrongly numbered: a repeat after nearly every batch
    velomark::sim::ServiceFaults wrong2;
    wrong2.wrongNumberEvery = 2;
    velomark::sim::ServiceFaults wrong3;
    wrong3.wrongNumberEvery = 3;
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
        config.archiveTo = 1773532800 + 3599;
        config.packagesPerReply = 8;
        config.faults = c.faults;
        velomark::sim::ServiceSim sim(config);
        ASSERT_TRUE(sim.startSerial(&error)) << error.toStdString();

        const velomark::test::CliRun r = velomark::test::runCli(
            { QStringLiteral("--home"), home.path(), QStringLiteral("download"), QStringLiteral("--serial"),
                sim.ptyPath(), QStringLiteral("--address"), QStringLiteral("1"), QStringLiteral("--archive") });
        sim.stop();
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QString stored = r.out.trimmed();
        EXPECT_TRUE(stored.contains(QStringLiteral("Export_to_db/4837005/copy_a_4837005_"))) << stored.toStdString();
        EXPECT_EQ(velomark::test::readFile(stored), config.archive);
        EXPECT_TRUE(QDir(home.file(QStringLiteral("temp_files_folder")))
                        .entryList(QDir::Files | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

} // namespace
