// velomark-cli download from a recorder that numbers packages for ever (a stand-in on a
// pseudo-terminal): the download ends at its bound with a line that says why, and
// leaves no temporary file behind.

#include "cli_run.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QtEndian>

namespace {

using velomark::test::handFrame;

QByteArray i32(std::int32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Answers like a recorder with one archive range, but its file never ends: every
// package request brings 8 more packages, numbered on from the last one received.
QByteArray endlessRecorder(const QByteArray& req)
{
    const std::uint8_t code = std::uint8_t(req.at(0));
    switch (code) {
    case 110:
        return handFrame(QByteArray("\x6f") + "4837008");
    case 20:
        return handFrame(QByteArray(1, 21) + QByteArray(3, '\0') + i32(1) + QByteArray(80, '\0'));
    case 10:
        return handFrame(QByteArray(1, 11) + QByteArray(425, '\0'));
    case 206:
        return handFrame(QByteArray("\xcf\x01", 2));
    case 208:
        return handFrame(QByteArray(1, char(209)) + QByteArray(3, '\0') + i32(1) + i32(5) + i32(1773532800)
            + i32(1773536400) + QByteArray(31 * 12, '\0'));
    case 220:
        return handFrame(QByteArray("\xdd\x01", 2));
    case 204: {
        const std::int32_t last = qFromLittleEndian<std::int32_t>(req.constData() + 4);
        QByteArray out;
        for (int n = last + 1; n <= last + 8; ++n)
            out += handFrame(QByteArray(1, char(201)) + QByteArray(3, '\0') + i32(n) + QByteArray(512, char(n)));
        return out;
    }
    case 240:
        return handFrame(QByteArray(1, char(241)));
    default:
        return {};
    }
}

TEST(DownloadBoundCli, ARecorderThatNumbersPackagesForEverEndsAtTheBound)
{
    velomark::test::TempHome home;
    velomark::test::PtyPeer peer;
    peer.setAnswer(endlessRecorder);
    const velomark::test::CliRun r = velomark::test::runCli({ QStringLiteral("--home"), home.path(),
        QStringLiteral("download"), QStringLiteral("--serial"), peer.path(), QStringLiteral("--address"),
        QStringLiteral("1"), QStringLiteral("--archive"), QStringLiteral("--max-inflate"), QStringLiteral("30000") });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
        QStringLiteral("error: the recorder kept sending packages: the received file passed the bound of 30000 "
                       "bytes\n"));
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    for (const char* folder : { "temp_files_folder", "Export_to_db" }) {
        QDirIterator files(home.file(QLatin1String(folder)), QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(files.hasNext()) << folder;
    }
}

} // namespace
