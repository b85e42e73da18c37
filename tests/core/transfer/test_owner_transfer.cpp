// A remote download through the source owner over a serial line, against a recorder
// stand-in on a pseudo-terminal: archive and journal, a refused transfer, polling
// stopped for the transfer; and transfers that end while a source keeps raising events.

#include "device/program_sources.h"
#include "device/source_owner.h"
#include "transfer/owner_transfer.h"

#include "support/print_qstring.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace velomark::device;
using velomark::test::handFrame;
using velomark::test::PtyPeer;
using velomark::test::waitFor;

QByteArray i32(std::int32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A recorder holding one archive range and a journal, sending packages 8 at a time.
struct Recorder {
    QByteArray archive;
    QByteArray journal;
    bool refuse = false;
    bool neverReady = false; // answers every package request with "not ready"
    bool endless = false; // numbers packages for ever and never says "complete"
    std::mutex m;
    QByteArray stream; // the file being sent, compressed
    std::vector<int> codes;

    QByteArray answer(const QByteArray& req)
    {
        const std::uint8_t code = std::uint8_t(req.at(0));
        std::lock_guard lock(m);
        codes.push_back(code);
        auto accepted
            = [&](int c) { return handFrame(QByteArray(1, char(c)) + char(refuse && (c == 221 || c == 151) ? 0 : 1)); };
        switch (code) {
        case 110:
            return handFrame(QByteArray("\x6f") + "4837777");
        case 20:
            return handFrame(QByteArray(1, 21) + QByteArray(3, '\0') + i32(1) + QByteArray(80, '\0'));
        case 10:
            return handFrame(QByteArray(1, 11) + QByteArray(425, '\0'));
        case 206:
            return accepted(207);
        case 208:
            return handFrame(QByteArray(1, char(209)) + QByteArray(3, '\0') + i32(1) + i32(5) + i32(1000) + i32(4600)
                + QByteArray(31 * 12, '\0'));
        case 140:
            return accepted(141);
        case 142:
            return handFrame(QByteArray(1, char(143)) + QByteArray(3, '\0') + i32(2000) + i32(3000));
        case 220:
        case 150:
            stream = qCompress(code == 220 ? archive : journal, 9).mid(4);
            return accepted(code + 1);
        case 204:
        case 134: {
            if (neverReady)
                return handFrame(QByteArray(1, char(code == 204 ? 203 : 133)));
            const std::int32_t last = qFromLittleEndian<std::int32_t>(req.constData() + 4);
            const int total = int((stream.size() + 511) / 512);
            QByteArray out;
            if (endless) {
                for (int n = last + 1; n <= last + 8; ++n)
                    out += handFrame(QByteArray(1, char(code == 204 ? 201 : 131)) + QByteArray(3, '\0') + i32(n)
                        + QByteArray(512, char(n)));
                return out;
            }
            for (int n = last + 1; n <= std::min(last + 8, total); ++n)
                out += handFrame(QByteArray(1, char(code == 204 ? 201 : 131)) + QByteArray(3, '\0') + i32(n)
                    + stream.mid(qsizetype(n - 1) * 512, 512));
            if (last + 8 >= total)
                out += handFrame(QByteArray(1, char(code == 204 ? 202 : 132)));
            return out;
        }
        case 240:
        case 170:
            return handFrame(QByteArray(1, char(code + 1)));
        default:
            return {};
        }
    }
};

TEST(OwnerTransfer, DownloadsThroughTheOwnerWithPollingStopped)
{
    struct Case {
        const char* name;
        bool journal;
        bool refuse;
        bool neverReady;
        bool endless;
        qint64 inflateBound;
        const char* failure; // the start of the error, or nullptr when the download succeeds
        int cancels; // cancel requests sent: only for a transfer still in progress
    };
    const Case cases[] = {
        { "archive", false, false, false, false, 0, nullptr, 0 },
        { "journal", true, false, false, false, 0, nullptr, 0 },
        { "refused", false, true, false, false, 0, "the recorder refused", 0 },
        // "not ready" without end only moves the caption's dots: that is silence
        { "never ready", false, false, true, false, 0, "the transfer stopped: nothing came from the recorder for 2 s",
            1 },
        // the compressed file fits the bound, the inflated one does not
        { "inflates beyond its bound", true, false, false, false, 8000,
            "the recorder refused or broke off the transfer, or its file cannot be inflated", 0 },
        // packages keep coming (the file would grow for ever and --wait never run out)
        { "numbers packages for ever", false, false, false, true, 20000,
            "the recorder kept sending packages: the received file passed the bound of 20000 bytes", 0 },
        { "numbers journal packages for ever", true, false, false, true, 20000,
            "the recorder kept sending packages: the received file passed the bound of 20000 bytes", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velomark::test::TempHome home;
        Recorder rec;
        for (int i = 0; i < 3000; ++i) {
            rec.archive += QByteArray::number(i * 31 % 977) + ',';
            rec.journal += QByteArray::number(i * 17 % 331) + ';';
        }
        rec.refuse = c.refuse;
        rec.neverReady = c.neverReady;
        rec.endless = c.endless;
        if (c.inflateBound > 0 && !c.endless) {
            const QByteArray plain = c.journal ? rec.journal : rec.archive;
            ASSERT_LT(qCompress(plain, 9).size(), c.inflateBound);
            ASSERT_GT(plain.size(), c.inflateBound);
        }
        PtyPeer peer;
        peer.setAnswer([&](const QByteArray& req) { return rec.answer(req); });

        auto factory = std::make_shared<ProgramSourceFactory>();
        factory->setPortPath(4, peer.path());
        std::atomic<int> tested { 0 };
        TSourceOwner owner(factory);
        owner.FReciveDeviceInf = [&] { ++tested; };
        ASSERT_EQ(owner.Add_rsSource(4, 7), 0);
        owner.requestRSDeviceInf(0, 2, 7, 1);
        ASSERT_TRUE(waitFor([&] { return tested.load() > 0 && owner.rsSourceAt(0)->settingsApplied(0) > 0; }));
        ASSERT_EQ(owner.SaversSource(4, 200, QStringLiteral("4837777")), 1);
        owner.StartReadingData();

        OwnerTransferRequest r;
        r.deviceID = 1;
        r.journal = c.journal;
        r.tempPath = home.file(QStringLiteral("temp_db"));
        r.waitSeconds = c.neverReady ? 2 : 60; // the endless recorder must end at the bound, not here
        r.inflateBound = c.inflateBound;
        int lastProgress = -1;
        const OwnerTransferResult result = runOwnerTransfer(
            owner, r, [&](int p, const QString&) { lastProgress = p; }, [] { return false; });

        EXPECT_TRUE(owner.gReadingState()); // started again
        {
            std::lock_guard lock(rec.m);
            EXPECT_EQ(std::count(rec.codes.begin(), rec.codes.end(), c.journal ? 170 : 240), c.cancels);
        }
        if (c.failure) {
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(result.error.startsWith(QLatin1String(c.failure))) << result.error.toStdString();
            EXPECT_FALSE(QFileInfo::exists(r.tempPath));
            EXPECT_FALSE(QFileInfo::exists(r.tempPath + QStringLiteral(".tdb")));
            continue;
        }
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(velomark::test::readFile(r.tempPath + QStringLiteral(".tdb")), c.journal ? rec.journal : rec.archive);
        EXPECT_EQ(result.params.time_from, c.journal ? 2000 : 1000);
        EXPECT_EQ(result.params.arch_store_id, c.journal ? 0 : 5);
        EXPECT_EQ(lastProgress, c.journal ? 50 : 80);
        // no value request between asking for the range and the end of the packages
        std::lock_guard lock(rec.m);
        const auto first = std::find(rec.codes.begin(), rec.codes.end(), c.journal ? 140 : 206);
        const auto done = std::find(first, rec.codes.end(), c.journal ? 170 : 240);
        EXPECT_EQ(std::count(first, done, 10), 0);
    }
}

// A recorder source that never stops talking: from its own thread it raises values,
// progress and captions without a pause, and answers the range and data requests
// from there too (the data request with the received file at once).
class ChattySource : public RecorderSource {
public:
    ~ChattySource() override
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    TConnection_regim kind() const override { return R_VELOWORKER_TCP; }
    void setDeviceID(std::int16_t id) override { id_ = id; }
    bool transfers() const override { return true; }
    void SendRequestOfRange(TRequest_cmd) override { rangeAsked_ = true; }
    void SendRequestOfData(TRequest_cmd, const Tparams_for_arch_data_export* p, qint64) override
    {
        params_ = p;
        dataAsked_ = true;
    }
    void bindEvents(RecorderEvents events) override
    {
        thread_ = std::thread([this, e = std::move(events)] {
            const TransferEvents& t = e.transfer;
            const std::int16_t id = id_;
            TArch_time_ranges ranges;
            ranges.range_count = 1;
            ranges.range_list[0] = { 3, 1000, 2000 };
            DeviceValues v;
            v.deviceID = id;
            v.kind = R_VELOWORKER_TCP;
            while (!stop_) {
                e.onValues(v, 0);
                t.onReciveProgress(id, 7);
                t.onRecivePrCaption(id, QStringLiteral("Передача данных"));
                if (rangeAsked_.exchange(false))
                    t.onReciveRanges(id, ranges);
                if (dataAsked_.exchange(false)) {
                    QFile f(params_.load()->path); // whole and compressed, as a source reports it
                    if (f.open(QIODevice::WriteOnly))
                        f.write(qCompress(QByteArray("inflated"), 9).mid(4));
                    f.close();
                    t.onReciveFile(id);
                }
            }
        });
    }

private:
    std::int16_t id_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<bool> rangeAsked_ { false };
    std::atomic<bool> dataAsked_ { false };
    std::atomic<const Tparams_for_arch_data_export*> params_ { nullptr };
    std::thread thread_;
};

class ChattyFactory : public SourceFactory {
public:
    std::unique_ptr<RecorderSource> makeTcpSource(const QString&, std::uint16_t) override
    {
        return std::make_unique<ChattySource>();
    }
    std::unique_ptr<SerialLine> makeRsLine(std::uint8_t, std::uint8_t) override { return {}; }
    std::unique_ptr<RecorderSource> makeModbusSource(const QString&, std::uint16_t) override { return {}; }
    std::unique_ptr<SerialLine> makeModbusRtuLine(std::uint8_t, std::uint8_t) override { return {}; }
};

// A transfer hands the owner's listeners back when it ends, while the source is still
// raising events on its own thread: every event meets either the transfer's listener
// or the one it replaced, never one being destroyed (the sanitizer build shows a
// listener freed under a running call).
TEST(OwnerTransfer, EndsWhileTheSourceKeepsRaisingEvents)
{
    velomark::test::TempHome home;
    // (counted by the source's thread until the owner is gone: they outlive it)
    std::atomic<long> values { 0 };
    std::atomic<long> progressOutside { 0 };
    TSourceOwner owner(std::make_shared<ChattyFactory>());
    owner.FonNewValues = [&](const DeviceValues&) { ++values; };
    owner.FUniProgress = [&](int) { ++progressOutside; };
    ASSERT_EQ(owner.AddtcpSource(QStringLiteral("recorder"), 502, 1000, QStringLiteral("4837001")), 1);

    OwnerTransferRequest r;
    r.deviceID = 1;
    r.tempPath = home.file(QStringLiteral("temp_db"));
    r.waitSeconds = 60;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const OwnerTransferResult result = runOwnerTransfer(owner, r, {}, [] { return false; });
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.params.arch_store_id, 3);
    }
    // the listener in place before the transfers is back, and hears the source again
    const long before = progressOutside.load();
    EXPECT_TRUE(waitFor([&] { return progressOutside.load() > before; }));
    EXPECT_GT(values.load(), 0);
}

} // namespace

namespace {

// Registers the recorder at `address` on the line of `port` (opened when new) through
// the connection test, as the connection dialog does; its device number.
std::int16_t addSerialRecorder(
    TSourceOwner& owner, std::atomic<int>& tested, std::uint8_t port, std::uint8_t address, const QString& serial)
{
    const int line = owner.Add_rsSource(port, 7);
    if (line < 0)
        return 0;
    const int before = tested.load();
    const int settingsBefore = owner.rsSourceAt(line)->settingsApplied(0);
    owner.requestRSDeviceInf(line, address, 7, 1);
    if (!waitFor([&] { return tested.load() > before && owner.rsSourceAt(line)->settingsApplied(0) > settingsBefore; }))
        return 0;
    return owner.SaversSource(port, 200, serial);
}

} // namespace

// Recorders A1 and A2 on one line and B on a second one, registered in the order A1, B,
// A2: a download of B goes to B's line and B's slot there, and stores B's archive.
TEST(OwnerTransfer, DownloadsTheRecorderOnItsOwnLine)
{
    velomark::test::TempHome home;
    Recorder a; // both recorders of line 1 answer alike: the line does not address frames
    Recorder b;
    for (int i = 0; i < 2000; ++i) {
        a.archive += QByteArray::number(i * 7 % 113) + ',';
        b.archive += QByteArray::number(i * 13 % 251) + ';';
    }
    PtyPeer lineA;
    lineA.setAnswer([&](const QByteArray& req) { return a.answer(req); });
    PtyPeer lineB;
    lineB.setAnswer([&](const QByteArray& req) { return b.answer(req); });

    auto factory = std::make_shared<ProgramSourceFactory>();
    factory->setPortPath(4, lineA.path());
    factory->setPortPath(5, lineB.path());
    std::atomic<int> tested { 0 };
    TSourceOwner owner(factory);
    owner.FReciveDeviceInf = [&] { ++tested; };
    ASSERT_EQ(addSerialRecorder(owner, tested, 4, 1, QStringLiteral("4837001")), 1);
    ASSERT_EQ(addSerialRecorder(owner, tested, 5, 1, QStringLiteral("4837002")), 2);
    ASSERT_EQ(addSerialRecorder(owner, tested, 4, 2, QStringLiteral("4837003")), 3);
    ASSERT_EQ(owner.countOfrsSource(), 2);

    struct Case {
        std::int16_t device;
        Recorder* recorder;
        PtyPeer* line;
        PtyPeer* other;
    };
    const Case cases[] = { { 2, &b, &lineB, &lineA }, { 3, &a, &lineA, &lineB }, { 1, &a, &lineA, &lineB } };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const auto codes = [](PtyPeer* p) {
            const std::vector<int> all = p->requestCodes();
            return std::count(all.begin(), all.end(), 206);
        };
        const auto otherAsked = codes(c.other);
        OwnerTransferRequest r;
        r.deviceID = c.device;
        r.tempPath = home.file(QStringLiteral("temp_db_%1").arg(++k));
        r.waitSeconds = 20;
        const OwnerTransferResult result = runOwnerTransfer(owner, r, {}, [] { return false; });
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_TRUE(velomark::test::readFile(r.tempPath + QStringLiteral(".tdb")) == c.recorder->archive)
            << "another recorder's archive";
        EXPECT_EQ(codes(c.other), otherAsked); // the other line was not asked
        EXPECT_GT(codes(c.line), 0);
    }
    // a transfer that ended with its file is not cancelled afterwards: the cancel's
    // confirmation would delete a temporary file the next download may have taken
    for (PtyPeer* line : { &lineA, &lineB }) {
        const std::vector<int> all = line->requestCodes();
        EXPECT_EQ(std::count(all.begin(), all.end(), 240), 0);
    }
}
