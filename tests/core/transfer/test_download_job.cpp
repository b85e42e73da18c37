// The download job: the reports of another recorder are dropped, an inflater running
// stops when the job is stopped or goes, and a closed export asks for its ranges no more.

#include "device/program_sources.h"
#include "transfer/download_job.h"

#include "support/posted_calls.h"
#include "support/print_qstring.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <atomic>

namespace {

using velomark::remote::DownloadJob;
using Posted = velomark::test::PostedCalls;
using velomark::test::handFrame;
using velomark::test::PtyPeer;
using velomark::test::TempHome;
using velomark::test::waitFor;

TArch_time_ranges twoRanges()
{
    TArch_time_ranges r {};
    r.range_count = 2;
    r.range_list[0] = { 5, 1000, 2000 };
    r.range_list[1] = { 6, 3000, 4000 };
    return r;
}

// Every report names its recorder: those of another recorder than the job's change
// nothing, the job's own are taken.
TEST(DownloadJob, ReportsOfAnotherRecorderAreDropped)
{
    TempHome home;
    QFile::remove(home.file(QStringLiteral("temp")));
    struct Case {
        const char* name;
        std::int16_t from;
        bool taken;
    };
    const Case cases[] = { { "another recorder", 1, false }, { "no recorder", 0, false }, { "its own", 2, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Posted posted;
        DownloadJob job(2, false, posted.post());
        int ranges = 0, intervals = 0, progress = 0, captions = 0, failures = 0, sent = 0;
        job.onRanges = [&](const TArch_time_ranges&) { ++ranges; };
        job.onInterval = [&](const TTime_Interval&) { ++intervals; };
        job.onProgress = [&](int) { ++progress; };
        job.onCaption = [&](const QString&) { ++captions; };
        job.onFailed = [&](const QString&, bool) { ++failures; };
        job.onSendParams = [&](const Tparams_for_arch_data_export&) { ++sent; };
        job.setTempPath(home.file(QStringLiteral("temp_db")));

        job.ranges(c.from, twoRanges());
        job.interval(c.from, TTime_Interval { 1, 2 });
        EXPECT_EQ(ranges, c.taken ? 1 : 0);
        EXPECT_EQ(intervals, c.taken ? 1 : 0);
        EXPECT_EQ(job.intervalKnown(), c.taken);

        job.intervalShown();
        ASSERT_TRUE(job.start(Tparams_for_arch_data_export {}, QStringLiteral("4837001")));
        EXPECT_EQ(sent, 1);
        ASSERT_EQ(job.phase(), DownloadJob::Phase::Downloading);
        job.progress(c.from, 7);
        job.caption(c.from, QStringLiteral("Передача данных"));
        EXPECT_EQ(progress, c.taken ? 1 : 0);
        EXPECT_EQ(captions, c.taken ? 1 : 0);
        job.transferError(c.from);
        EXPECT_EQ(failures, c.taken ? 1 : 0);
        EXPECT_EQ(job.phase(), c.taken ? DownloadJob::Phase::Failed : DownloadJob::Phase::Downloading);
        if (!c.taken) {
            // a file of another recorder is not inflated
            job.fileReceived(c.from);
            EXPECT_EQ(job.phase(), DownloadJob::Phase::Downloading);
        }
    }
}

// A compressed stream of `megabytes` MiB of zeros, made quickly: every MiB after a
// full flush compresses to the same bytes, written again and again (the stream is
// never read to its end: its trailer is left out).
bool writeZeros(const QString& path, int megabytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    z_stream zs {};
    if (deflateInit(&zs, 1) != Z_OK)
        return false;
    static const QByteArray zeros(1 << 20, '\0');
    QByteArray out(1 << 20, '\0');
    auto block = [&] {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = uInt(zeros.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, Z_FULL_FLUSH);
        return out.left(out.size() - qsizetype(zs.avail_out));
    };
    f.write(block()); // the header and the first MiB
    const QByteArray again = block();
    deflateEnd(&zs);
    for (int i = 1; i < megabytes; ++i)
        f.write(again);
    return true;
}

// A large file being inflated when its download is stopped, or its dialog closed (the
// job goes), ends between two pieces: no inflated file is left, and the inflater says
// it was stopped rather than finishing the file.
TEST(DownloadJob, InflatingStopsWhenTheJobIsStoppedOrGoes)
{
    struct Case {
        const char* name;
        bool destroy; // the job goes (the dialog closed) rather than being stopped
    };
    TempHome home;
    for (const Case& c : { Case { "stopped", false }, Case { "destroyed", true } }) {
        SCOPED_TRACE(c.name);
        const QString temp = home.file(QStringLiteral("temp_db_") + QLatin1String(c.name));
        ASSERT_TRUE(writeZeros(temp, 8192));
        Posted posted;
        auto job = std::make_unique<DownloadJob>(1, false, posted.post());
        job->setTempPath(temp);
        job->setInflateBound(qint64(8) << 30);
        job->intervalShown();
        ASSERT_TRUE(job->start(Tparams_for_arch_data_export {}, QStringLiteral("4837001")));
        job->fileReceived(1);
        ASSERT_EQ(job->phase(), DownloadJob::Phase::Inflating);
        if (c.destroy) {
            job.reset();
        } else {
            job->stop();
            EXPECT_EQ(job->phase(), DownloadJob::Phase::Waiting);
        }
        const QString log = velomark::test::logText(home.path());
        EXPECT_TRUE(log.contains(temp + QStringLiteral("]: inflating stopped"))) << log.toStdString();
        EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral(".tdb")));
        // the result posted by the stopped inflater changes nothing
        posted.runAll();
        if (job) {
            EXPECT_EQ(job->phase(), DownloadJob::Phase::Waiting);
        }
    }
}

QByteArray i32(std::int32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A recorder on a serial line whose archive has no ranges yet: it answers every request
// of the ranges with "count 0", so the source asks again every second.
QByteArray noRangesRecorder(const QByteArray& req)
{
    const std::uint8_t code = std::uint8_t(req.at(0));
    switch (code) {
    case 110:
        return handFrame(QByteArray("\x6f") + "4837777");
    case 20:
        return handFrame(QByteArray(1, 21) + QByteArray(3, '\0') + i32(1) + QByteArray(80, '\0'));
    case 10:
        return handFrame(QByteArray(1, 11) + QByteArray(425, '\0'));
    case 206:
        return handFrame(QByteArray(1, char(207)) + char(1));
    case 208:
        return handFrame(QByteArray(1, char(209)) + QByteArray(3, '\0') + i32(0) + QByteArray(32 * 12, '\0'));
    case 240:
        return handFrame(QByteArray(1, char(241)));
    default:
        return {};
    }
}

// Closing the export while the recorder still reports no ranges ends the requests of
// the ranges: the cancel goes to the recorder and, once polling runs again, no further
// request of the ranges follows (at most one already timed when the cancel went out).
TEST(DownloadJob, ClosingTheExportEndsTheRequestsOfTheRanges)
{
    using namespace velomark::device;
    TempHome home;
    PtyPeer peer;
    peer.setAnswer(noRangesRecorder);
    auto factory = std::make_shared<ProgramSourceFactory>();
    factory->setPortPath(4, peer.path());
    std::atomic<int> tested { 0 };
    TSourceOwner owner(factory);
    owner.FReciveDeviceInf = [&] { ++tested; };
    ASSERT_EQ(owner.Add_rsSource(4, 7), 0);
    owner.requestRSDeviceInf(0, 2, 7, 1);
    ASSERT_TRUE(waitFor([&] { return tested.load() > 0 && owner.rsSourceAt(0)->settingsApplied(0) > 0; }));
    ASSERT_EQ(owner.SaversSource(4, 100, QStringLiteral("4837777")), 1);

    auto count = [&](int code, std::size_t from = 0) {
        const std::vector<int> all = peer.requestCodes();
        return std::count(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end(), code);
    };
    velomark::remote::beginRemoteExport(owner, 1, false);
    // asked again and again while the export is open
    ASSERT_TRUE(waitFor([&] { return count(208) >= 2; }));
    velomark::remote::endRemoteExport(owner, true);
    ASSERT_TRUE(waitFor([&] { return count(240) >= 1; })) << "no cancel reached the recorder";
    const std::size_t atCancel = peer.requestCodes().size();
    // polling runs again: a dozen value requests span several of the source's seconds
    ASSERT_TRUE(waitFor([&] { return count(10, atCancel) >= 25; }));
    EXPECT_LE(count(208, atCancel), 1) << "the ranges are still asked for";
}

} // namespace
