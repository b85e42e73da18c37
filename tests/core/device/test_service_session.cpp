// The reply handlers and the transfer state of one recorder, fed with reply streams
// as a transport would deliver them.
#include "device/service_session.h"

#include "foundation/le_bytes.h"
#include "sim/service_sim.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

using namespace velomark::svc;
using velomark::test::readFile;
using velomark::test::TempHome;

namespace {

QByteArray pl(std::initializer_list<int> head, int size = 0)
{
    QByteArray p;
    for (int b : head)
        p.append(static_cast<char>(b));
    if (p.size() < size)
        p.append(size - p.size(), '\0');
    return p;
}

QByteArray numbered(int code, std::int32_t number, const QByteArray& data)
{
    QByteArray p = pl({ code }, 8);
    velomark::le::put_i32(reinterpret_cast<std::uint8_t*>(p.data()) + 4, number);
    return p + data;
}

QByteArray fr(const QByteArray& payload)
{
    return build_frame(payload);
}

// A session with its hooks recorded.
struct Rig {
    TServiceSession s { QStringLiteral("TCPThread") };
    std::vector<int> queued; // by the session itself, from the replies
    std::vector<int> fired; // by its request timer
    std::vector<std::pair<int, int>> timers; // delay, cmd
    bool timerPending = false;
    bool firing = false;
    std::vector<int> progress;
    std::vector<QString> captions;
    std::vector<int> errors;
    int files = 0, ranges = 0, range = 0, info = 0;
    TTime_Interval lastRange {};
    Tparams_for_arch_data_export params;

    Rig()
    {
        s.queueRequest = [this](std::uint8_t c) { (firing ? fired : queued).push_back(c); };
        s.startRequestTimer = [this](int ms, TRequest_cmd c) {
            timers.push_back({ ms, c });
            timerPending = true;
        };
        s.events.onReciveProgress = [this](std::int16_t, int p) { progress.push_back(p); };
        s.events.onRecivePrCaption = [this](std::int16_t, const QString& c) { captions.push_back(c); };
        s.events.onReciveError = [this](std::int16_t, TReciveErrorCod c) { errors.push_back(c); };
        s.events.onReciveFile = [this](std::int16_t) { ++files; };
        s.events.onReciveRanges = [this](std::int16_t, const TArch_time_ranges&) { ++ranges; };
        s.events.onReciveRange = [this](std::int16_t, const TTime_Interval& r) {
            ++range;
            lastRange = r;
        };
        s.onReadDeviceInfo = [this] { ++info; };
        s.SetWorkExpParams(&params);
    }
    // The next reply comes after the request timer's request, as on the wire.
    void feed(const QByteArray& stream)
    {
        if (timerPending) {
            timerPending = false;
            firing = true;
            s.requestTimerFired();
            firing = false;
        }
        s.parse_work_buf(stream);
    }
    // Opens the temporary file and has the recorder accept the build.
    void startTransfer(const QString& path, bool journal = false)
    {
        params.path = path;
        ASSERT_TRUE(s.TmpFileOpen());
        feed(fr(pl({ journal ? 151 : 221, 1 })));
    }
};

} // namespace

TEST(ServiceSession, ValuesSerialAndUnknownCodes)
{
    Rig r;
    ValuesReply v;
    v.values[1] = 12.5;
    v.relays[31] = 1;
    v.inputs[0] = 1;
    const QByteArray serial = pl({ 111, '7', '6', '5', '4', '3', '2', '1', '0' });
    r.feed(fr(pl({ 99, 1, 2 })) + fr(encode_values(v)) + fr(serial));
    EXPECT_EQ(r.s.values().gChanValue[1], 12.5);
    EXPECT_EQ(r.s.values().gRelay[31], 1);
    EXPECT_EQ(r.s.values().gDigitalIn[0], 1);
    EXPECT_EQ(r.s.gSerial(), QStringLiteral("7654321"));
    EXPECT_EQ(r.s.gDeviceInf().Serial.text(), QStringLiteral("7654321"));
    EXPECT_EQ(r.info, 1);
    EXPECT_EQ(r.s.valuesReplies(), 1);
    EXPECT_TRUE(r.queued.empty());
}

TEST(ServiceSession, SettingsChunksInOrderAndOutOfOrder)
{
    // Chunks carry 960 bytes of the 3840-byte block; a chunk out of order restarts at offset 0.
    QByteArray block(3840, '\0');
    for (int k = 0; k < 48; ++k) {
        block[k * 80] = static_cast<char>(k + 1);
        block.replace(k * 80 + 1, 4, "name");
        block[k * 80 + 73] = static_cast<char>(k % 4);
    }
    auto chunk = [&](int c, int part) { return fr(numbered(21, c, block.mid(part * 960, 960))); };
    {
        Rig r;
        r.feed(chunk(4, 0) + chunk(3, 1) + chunk(2, 2));
        EXPECT_EQ(r.s.settingsApplied(), 0);
        EXPECT_EQ(r.s.configBuffer().FCfgAddr, 3 * 960);
        r.feed(chunk(1, 3));
        EXPECT_EQ(r.s.settingsApplied(), 1);
        EXPECT_EQ(r.s.gChanSett()[47].chan_id, 48);
        EXPECT_EQ(r.s.gChanSett()[47].point_pos, 3);
        EXPECT_EQ(r.s.gChanSett()[0].name_of_channel.text(), QStringLiteral("name"));
        EXPECT_EQ(r.s.settingsChunk(), 0);
        EXPECT_EQ(r.s.configBuffer().FCfgAddr, 0);
    }
    {
        Rig r;
        r.feed(chunk(3, 0));
        r.feed(chunk(1, 1)); // chunk 2 lost: chunk 1's data lands at offset 0
        EXPECT_EQ(r.s.settingsApplied(), 1);
        EXPECT_EQ(r.s.gChanSett()[0].chan_id, static_cast<std::uint8_t>(block[960]))
            << "the record at 960 is now first";
    }
    {
        // Far more data than the buffer holds, in chunks counting down from 30 of 999 bytes.
        Rig r;
        QByteArray stream;
        for (int c = 30; c >= 1; --c)
            stream += fr(numbered(21, c, QByteArray(991, static_cast<char>(c))));
        r.feed(stream);
        EXPECT_EQ(r.s.settingsApplied(), 1) << "applied once, nothing written past the buffer";
    }
}

TEST(ServiceSession, PreparationsRangesAndIntervals)
{
    Rig r;
    r.feed(fr(pl({ 207, 1 })));
    ASSERT_EQ(r.timers.size(), 1u);
    EXPECT_EQ(r.timers[0], (std::pair<int, int> { 1000, cmd_ARCHIVE_RANGE }));
    EXPECT_TRUE(r.s.timeRequestOn());

    QByteArray empty = pl({ 209 }, 392);
    r.feed(fr(empty));
    EXPECT_EQ(r.ranges, 0) << "a list with no range is asked for again";
    EXPECT_EQ(r.timers.back(), (std::pair<int, int> { 1000, cmd_ARCHIVE_RANGE }));

    QByteArray two = pl({ 209, 0, 0, 0, 2 }, 392);
    r.feed(fr(two));
    r.feed(fr(two));
    EXPECT_EQ(r.ranges, 1) << "reported once";

    r.feed(fr(pl({ 141, 1 })));
    r.feed(fr(pl({ 143, 0, 0, 0, 0xff, 0xff, 0xff, 0xff })));
    EXPECT_EQ(r.range, 0);
    EXPECT_EQ(r.timers.back(), (std::pair<int, int> { 1000, cmd_JOURNAL_TIME }));
    const QByteArray real = pl({ 143, 0, 0, 0, 10, 0, 0, 0, 20 }, 12);
    r.feed(fr(real) + fr(real));
    EXPECT_EQ(r.range, 1) << "an interval arriving twice is reported once";
    EXPECT_EQ(r.lastRange, (TTime_Interval { 10, 20 }));

    struct Refusal {
        int code;
        int err;
    } refusals[] = { { 207, err_ARCHIVER_CONNECTION }, { 211, err_ARCHIVER_CONNECTION },
        { 141, err_JOURNALER_CONNECTION }, { 221, err_ARCHIVER_CONNECTION }, { 151, err_JOURNALER_CONNECTION } };
    for (const Refusal& k : refusals) {
        Rig q;
        q.feed(fr(pl({ k.code, 0 })));
        ASSERT_EQ(q.errors.size(), 1u) << k.code;
        EXPECT_EQ(q.errors[0], k.err) << k.code;
        EXPECT_TRUE(q.timers.empty()) << k.code;
        EXPECT_FALSE(q.s.loading()) << k.code;
    }
}

TEST(ServiceSession, PackagesAreWrittenInOrderAndAWrongNumberIsAskedForAgain)
{
    TempHome home;
    Rig r;
    r.params.time_from = 0;
    r.params.time_to = 3600;
    r.params.exp_ch.channels_count = 48;
    r.startTransfer(home.file("temp_db_1"));
    EXPECT_TRUE(r.s.loading());
    EXPECT_EQ(r.s.progressStep(), 73);
    EXPECT_EQ(r.s.pkNum(), 0);
    EXPECT_EQ(r.timers.back(), (std::pair<int, int> { 1000, cmd_ARCHIVE_DATA }));
    EXPECT_EQ(r.captions.back(), building_caption());

    // Not ready: the caption's dots advance while nothing has arrived.
    r.feed(fr(pl({ 203 })));
    EXPECT_EQ(r.captions.back(), building_caption() + ".");

    const QByteArray a(512, 'a'), b(512, 'b'), c(100, 'c');
    // Three frames in one read, the last "not ready": two packages written, no 204 at once.
    r.feed(fr(numbered(201, 1, a)) + fr(numbered(201, 2, b)) + fr(pl({ 203 })));
    EXPECT_EQ(r.s.pkNum(), 2);
    EXPECT_TRUE(r.queued.empty());
    EXPECT_EQ(r.timers.back(), (std::pair<int, int> { 1000, cmd_ARCHIVE_DATA }));
    EXPECT_EQ(r.captions.back(), transfer_caption());

    // A package two ahead is not written and the number stays, so it is asked for again.
    r.feed(fr(numbered(201, 4, b)));
    EXPECT_EQ(r.s.pkNum(), 2);
    ASSERT_EQ(r.queued, std::vector<int> { 204 });
    EXPECT_EQ(request_frame(204, nullptr, r.s.pkNum()).mid(11, 4), QByteArray("\x02\0\0\0", 4));

    // The short last package, then complete.
    r.feed(fr(numbered(201, 3, c)) + fr(pl({ 202 })));
    EXPECT_EQ(r.s.pkNum(), 3);
    EXPECT_FALSE(r.s.loading());
    EXPECT_FALSE(r.s.tmpOpen());
    EXPECT_EQ(readFile(home.file("temp_db_1")), a + b + c);
    // The file is reported as it came, compressed: inflating it is not the session's.
    EXPECT_EQ(r.files, 1);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_FALSE(QFileInfo::exists(home.file("temp_db_1.tdb")));
    EXPECT_EQ(r.progress.back(), 70);

    // Packages after the transfer are ignored.
    r.feed(fr(numbered(201, 4, a)));
    EXPECT_EQ(r.s.pkNum(), 3);
}

// "Complete" closes the file and reports it whole and still compressed: inflating is
// left to whoever waits for the file, off the thread that talks to the recorder.
TEST(ServiceSession, CompleteReportsTheWholeCompressedFile)
{
    TempHome home;
    const QByteArray plain(5000, 'z');
    const QByteArray packed = velomark::sim::ServiceSim::compress(plain);
    ASSERT_LT(packed.size(), 512);
    struct Case {
        bool journal;
        int pkg, complete, done;
        std::vector<int> progress;
    } cases[] = { { false, 201, 202, 0, { 70 } }, { true, 131, 132, 0, { 40 } } };
    for (const Case& k : cases) {
        Rig r;
        r.startTransfer(home.file(k.journal ? "j" : "a"), k.journal);
        EXPECT_EQ(r.s.progressStep(), k.journal ? 800 : 1);
        r.s.events.onReciveFile = [&](std::int16_t) {
            ++r.files;
            EXPECT_FALSE(r.s.tmpOpen()) << "closed before it is reported";
            EXPECT_EQ(readFile(home.file(k.journal ? "j" : "a")), packed);
        };
        r.feed(fr(numbered(k.pkg, 1, packed)) + fr(pl({ k.complete })));
        EXPECT_EQ(r.files, 1);
        EXPECT_FALSE(QFileInfo::exists(home.file(k.journal ? "j.tdb" : "a.tdb")));
        EXPECT_EQ(std::vector<int>(r.progress.end() - 1, r.progress.end()), k.progress);
        EXPECT_EQ(r.captions.back(), QStringLiteral("Передача данных"));
        EXPECT_TRUE(r.queued.empty()) << "the last frame was not a package";
    }
}

// A batch that ends with "complete" after a package that was not written leaves the
// file unfinished: the packages are asked for again from the last one written, and only
// a "complete" after a clean batch reports the file.
TEST(ServiceSession, CompleteAfterARefusedPackageAsksForThePackagesAgain)
{
    TempHome home;
    QByteArray plain;
    for (int i = 0; i < 500; ++i)
        plain += QByteArray::number(i * 7919 % 10007) + ';';
    const QByteArray packed = velomark::sim::ServiceSim::compress(plain);
    const int third = int(packed.size() / 3);
    ASSERT_GT(third, 100);
    ASSERT_LE(packed.size() - 2 * third, 512); // each part fits a package
    const QByteArray part[] = { packed.left(third), packed.mid(third, third), packed.mid(2 * third) };
    struct Case {
        const char* name;
        bool journal;
        std::vector<int> first; // package numbers shown in the first batch (then "complete")
        std::vector<int> again; // packages of the batch after the repeated request
    } cases[] = {
        { "a number one too far", false, { 1, 3, 4 }, { 2, 3 } },
        { "a package sent twice", false, { 1, 2, 3, 2 }, {} },
        { "a number one too far in the journal", true, { 1, 3, 4 }, { 2, 3 } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int pkg = k.journal ? 131 : 201, complete = k.journal ? 132 : 202;
        const int request = k.journal ? 134 : 204;
        Rig r;
        const QString path = home.file(QString::fromLatin1(k.name).replace(' ', '_'));
        r.startTransfer(path, k.journal);
        QByteArray batch;
        for (int n : k.first) // the data of the package shown as 4 stands in for a later one
            batch += fr(numbered(pkg, n, part[std::min(n, 3) - 1]));
        r.feed(batch + fr(pl({ complete })));
        EXPECT_TRUE(r.s.loading());
        EXPECT_EQ(r.files, 0);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.queued, std::vector<int> { request });
        const int written = r.s.pkNum();

        batch.clear();
        for (int n : k.again)
            batch += fr(numbered(pkg, n, part[n - 1]));
        r.feed(batch + fr(pl({ complete })));
        EXPECT_FALSE(r.s.loading());
        EXPECT_EQ(r.s.pkNum(), written + int(k.again.size()));
        EXPECT_EQ(r.files, 1);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(readFile(path), packed);
        EXPECT_EQ(r.queued.size(), 1u) << "a complete after a clean batch asks for nothing";
    }
}

TEST(ServiceSession, CancelConfirmationDeletesThePartialFile)
{
    TempHome home;
    Rig r;
    r.startTransfer(home.file("temp_db_1"));
    r.feed(fr(numbered(201, 1, QByteArray(512, 'x'))));
    ASSERT_TRUE(QFileInfo::exists(home.file("temp_db_1")));
    r.s.CancelLoading();
    r.feed(fr(numbered(201, 2, QByteArray(512, 'x'))));
    EXPECT_EQ(r.s.pkNum(), 1) << "packages after a cancel are ignored";
    r.feed(fr(pl({ 241 })));
    EXPECT_FALSE(r.s.tmpOpen());
    EXPECT_FALSE(QFileInfo::exists(home.file("temp_db_1")));
}

// A confirmation that comes after its transfer ended (complete, file handed over) leaves
// the file alone: by then the name may belong to the next download.
TEST(ServiceSession, LateCancelConfirmationLeavesAFinishedTransfersFile)
{
    TempHome home;
    Rig r;
    r.startTransfer(home.file("temp_db_1"));
    r.feed(fr(numbered(201, 1, QByteArray(512, 'x'))) + fr(pl({ 202 })));
    ASSERT_EQ(r.files, 1);
    ASSERT_FALSE(r.s.tmpOpen());
    r.feed(fr(pl({ 241 })));
    EXPECT_TRUE(QFileInfo::exists(home.file("temp_db_1")));
}

// A recorder that keeps numbering packages for ever: the file grows no further than the
// download's bound, the transfer ends in a transfer error, and later packages are not
// written nor asked for.
TEST(ServiceSession, AFileThatPassesTheBoundEndsTheTransfer)
{
    TempHome home;
    struct Case {
        const char* name;
        bool journal;
        qint64 bound;
    } cases[] = { { "archive", false, 5000 }, { "journal", true, 5000 }, { "bound on a package's edge", false, 4096 } };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int pkg = k.journal ? 131 : 201;
        Rig r;
        r.s.setInflateBound(k.bound);
        const QString path = home.file(QString::fromLatin1(k.name).replace(' ', '_'));
        r.startTransfer(path, k.journal);
        int n = 0;
        while (r.errors.empty() && n < 1000) {
            ++n;
            r.feed(fr(numbered(pkg, n, QByteArray(512, char(n)))));
        }
        // the package that passes the bound is the last one written
        const qint64 expected = (k.bound / 512 + 1) * 512;
        EXPECT_EQ(n, int(expected / 512));
        EXPECT_EQ(r.errors, std::vector<int> { k.journal ? err_JOURNALER_CONNECTION : err_ARCHIVER_CONNECTION });
        EXPECT_FALSE(r.s.loading());
        EXPECT_FALSE(r.s.tmpOpen());
        EXPECT_EQ(QFileInfo(path).size(), expected);
        EXPECT_EQ(r.files, 0);
        const std::size_t asked = r.queued.size();
        r.feed(fr(numbered(pkg, n + 1, QByteArray(512, 'x'))) + fr(pl({ k.journal ? 132 : 202 })));
        EXPECT_EQ(QFileInfo(path).size(), expected) << "nothing written after the bound";
        EXPECT_EQ(r.queued.size(), asked) << "no more packages asked for";
        EXPECT_EQ(r.files, 0);
    }
}

// The serial line's flavour of the same session: the journal's step is 300, settings
// chunks are taken in the order they come, the serial number is read from up to 25
// bytes, and a refused package is the line's to ask for again (the session tells it
// through onPackage and asks for nothing itself).
TEST(ServiceSession, TheSerialLineFlavour)
{
    TempHome home;
    for (const bool serialLine : { false, true }) {
        SCOPED_TRACE(serialLine ? "serial line" : "TCP");
        TServiceSession s(QStringLiteral("RSThread"), serialLine ? ServiceLine::Serial : ServiceLine::Tcp);
        std::vector<int> queued, errors;
        std::vector<bool> packages;
        int files = 0;
        s.queueRequest = [&](std::uint8_t c) { queued.push_back(c); };
        s.events.onReciveError = [&](std::int16_t, TReciveErrorCod c) { errors.push_back(c); };
        s.events.onReciveFile = [&](std::int16_t) { ++files; };
        s.onPackage = [&](bool written) { packages.push_back(written); };
        Tparams_for_arch_data_export params;
        params.path = home.file(serialLine ? "serial_j" : "tcp_j");
        s.SetWorkExpParams(&params);
        EXPECT_EQ(s.pkNum(), serialLine ? 0 : -1);

        // settings chunks 3 then 1: the TCP source starts again at offset 0, the line goes on
        QByteArray first(960, '\0'), last(960, '\0');
        first[0] = 7;
        last[0] = 9;
        s.dispatch(reinterpret_cast<const std::uint8_t*>(numbered(21, 3, first).constData()), 968);
        s.dispatch(reinterpret_cast<const std::uint8_t*>(numbered(21, 1, last).constData()), 968);
        EXPECT_EQ(s.settingsApplied(), 1);
        EXPECT_EQ(s.gChanSett()[0].chan_id, serialLine ? 7 : 9);

        const QByteArray serial = pl({ 111, '4', '8', '3', '7', '0', '1', '2', '3', '4', '5' });
        s.dispatch(reinterpret_cast<const std::uint8_t*>(serial.constData()), int(serial.size()));
        EXPECT_EQ(s.gSerial(), QStringLiteral("4837012"));
        EXPECT_EQ(s.gDeviceInf().Serial.text(), serialLine ? QStringLiteral("48370123") : QStringLiteral("4837012"));

        ASSERT_TRUE(s.TmpFileOpen());
        s.parse_work_buf(fr(pl({ 151, 1 })));
        EXPECT_EQ(s.progressStep(), serialLine ? 300 : 800);
        // package 1, then 3 (one too far), then "complete": the file is not whole
        s.parse_work_buf(
            fr(numbered(131, 1, QByteArray(512, 'a'))) + fr(numbered(131, 3, QByteArray(512, 'c'))) + fr(pl({ 132 })));
        EXPECT_EQ(packages, (std::vector<bool> { true, false }));
        EXPECT_EQ(s.resendQuery(), serialLine);
        EXPECT_TRUE(s.loading());
        EXPECT_EQ(files, 0);
        // the TCP session asks for the packages again itself; on the line the repeat is the line's
        EXPECT_EQ(queued, serialLine ? std::vector<int> {} : std::vector<int> { 134 });
        s.parse_work_buf(fr(numbered(131, 2, QByteArray(512, 'b'))) + fr(pl({ 132 })));
        EXPECT_FALSE(s.resendQuery());
        EXPECT_EQ(files, 1);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(readFile(params.path), QByteArray(512, 'a') + QByteArray(512, 'b'));
    }
}

// The transfer's policy is the session's: the request of each step the owner asks for,
// and the one request timer, which asks again with its step's request and is armed
// once at a time.
TEST(ServiceSession, StepsAndTheRequestTimerChooseTheRequests)
{
    struct StepCase {
        int cmd, range, data, cancel;
    } steps[] = {
        { 0, 206, 0, 0 }, // cmd_ARCHIVE_TIME: the archive's ranges
        { 2, 140, 0, 0 }, // cmd_JOURNAL_TIME
        { 3, 0, 220, 0 }, // cmd_ARCHIVE_DATA_START
        { 4, 0, 150, 0 }, // cmd_JOURNAL_DATA_START
        { 7, 0, 0, 240 }, // cmd_ARCHIVE_CANCEL
        { 8, 0, 0, 170 }, // cmd_JOURNAL_CANCEL
        { 5, 0, 0, 0 }, // cmd_ARCHIVE_DATA: the timer's, no step of the owner's
    };
    for (const StepCase& c : steps) {
        SCOPED_TRACE(c.cmd);
        const auto cmd = static_cast<TRequest_cmd>(c.cmd);
        EXPECT_EQ(TServiceSession::rangeRequest(cmd), c.range);
        EXPECT_EQ(TServiceSession::dataRequest(cmd), c.data);
        EXPECT_EQ(TServiceSession::cancelRequest(cmd), c.cancel);
    }

    struct TimerCase {
        QByteArray reply; // arms the timer
        int cmd, request;
        QByteArray asked; // the preparation that turned the request on first (none: empty)
    } timers[] = {
        { fr(pl({ 207, 1 })), 1, 208, {} }, // ranges prepared: the range list
        { fr(pl({ 209 }, 392)), 1, 208, fr(pl({ 207, 1 })) }, // an empty range list: asked for again
        { fr(pl({ 141, 1 })), 2, 142, {} }, // journal time prepared: the journal's interval
        { fr(pl({ 143, 0, 0, 0, 0xff, 0xff, 0xff, 0xff })), 2, 142, fr(pl({ 141, 1 })) }, // no interval yet
        { fr(pl({ 203 })), 5, 204, {} }, // archive not ready: its packages
        { fr(pl({ 133 })), 6, 134, {} }, // journal not ready
    };
    for (const TimerCase& c : timers) {
        SCOPED_TRACE(c.request);
        Rig r;
        if (!c.asked.isEmpty()) {
            r.s.parse_work_buf(c.asked);
            r.s.requestTimerFired();
            r.timers.clear();
            r.queued.clear();
        }
        r.s.parse_work_buf(c.reply);
        r.s.parse_work_buf(c.reply); // while one is pending, no second timer
        ASSERT_EQ(r.timers.size(), 1u);
        EXPECT_EQ(r.timers[0], (std::pair<int, int> { 1000, c.cmd }));
        EXPECT_TRUE(r.s.requestTimerPending());
        r.s.requestTimerFired();
        EXPECT_FALSE(r.s.requestTimerPending());
        EXPECT_EQ(r.queued, std::vector<int> { c.request });
        r.s.parse_work_buf(c.reply); // armed again once it ran out
        EXPECT_EQ(r.timers.size(), 2u);
    }

    // An empty range list or a missing interval is asked for again only while the
    // request is on: once cancelled (the export closed), nothing is asked any more.
    const QByteArray notYet[] = { fr(pl({ 209 }, 392)), fr(pl({ 143, 0, 0, 0, 0xff, 0xff, 0xff, 0xff })) };
    const QByteArray prepared[] = { fr(pl({ 207, 1 })), fr(pl({ 141, 1 })) };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Rig r;
        r.s.parse_work_buf(prepared[i]);
        r.s.requestTimerFired();
        r.timers.clear();
        r.s.cancelTimeRequest();
        r.s.parse_work_buf(notYet[i]);
        EXPECT_TRUE(r.timers.empty());
        EXPECT_FALSE(r.s.requestTimerPending());
    }
}
