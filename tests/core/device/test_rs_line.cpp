// The service protocol on a serial line, against a recorder stand-in at the far end
// of a pseudo-terminal: adding devices, missed replies by priority, settings held on
// the test slot, and packages in batches of 8 with an immediate repeat after a wrong one.

#include "device/rs_line.h"

#include "pty_pair.h"
#include "support/print_qstring.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

using velomark::test::handFrame;
using velomark::test::PtyPeer;
using velomark::test::waitFor;

int count(const std::vector<int>& codes, int code)
{
    return int(std::count(codes.begin(), codes.end(), code));
}

QByteArray le32(std::int32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

TEST(RsLine, AddDeviceChecksPortAndAddress)
{
    PtyPeer peer;
    ASSERT_FALSE(peer.path().isEmpty());
    TRS_Thread line(3, 7, peer.path());
    ASSERT_TRUE(line.gExceptionMsg().isEmpty()) << line.gExceptionMsg().toStdString();
    EXPECT_TRUE(line.Connected());
    EXPECT_EQ(line.gBaudRate(), 115200u);
    EXPECT_EQ(line.CountOfDevice(), 1); // the test slot

    line.requestTestDeviceInf(5, 7, 1); // the test slot's address never counts as used
    RSsettings s { 3, 5, 7, 60000, 1 };
    EXPECT_EQ(line.AddDevice(s), 1);
    EXPECT_EQ(line.AddDevice(s), -1);
    EXPECT_EQ(line.gExceptionMsg(), QStringLiteral("Дублирование адреса"));
    s.Address = 6;
    s.PortNum = 4;
    EXPECT_EQ(line.AddDevice(s), -1);
    EXPECT_EQ(line.gExceptionMsg(), QStringLiteral("Ошибка номера порта"));
    s.PortNum = 3;
    EXPECT_EQ(line.AddDevice(s), 2);
    EXPECT_EQ(line.CountOfDevice(), 3);

    TRS_Thread missing(9, 7, QStringLiteral("/nonexistent/tty"));
    EXPECT_EQ(missing.gExceptionMsg(), QStringLiteral("  Ошибка открытия порта"));
    EXPECT_FALSE(missing.Connected());
}

TEST(RsLine, HoldsItsPortAloneAndOutlivesItsFarEnd)
{
    velomark::test::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    std::atomic<int> errors { 0 };
    TRS_Thread line(3, 7, pair.slavePath());
    ASSERT_TRUE(line.Connected()) << line.gExceptionMsg().toStdString();
    TRS_Thread second(3, 7, pair.slavePath()); // the port is taken
    EXPECT_FALSE(second.Connected());
    EXPECT_EQ(second.gExceptionMsg(), QStringLiteral("  Ошибка открытия порта"));

    // With nobody at the far end the line still takes requests, misses their replies
    // in time and is destroyed without waiting for the port.
    pair.hangUp();
    line.setTimeouts(100, 100);
    velomark::device::TestSlotEvents test;
    test.onError = [&](const QString&) { ++errors; };
    line.bindEvents({}, test);
    line.requestTestDeviceInf(1, 7, 1);
    EXPECT_TRUE(waitFor([&] { return errors.load() == 2; }));
    EXPECT_EQ(line.AddDevice(RSsettings { 3, 2, 7, 50, 1 }), 1);
}

TEST(RsLine, MissesRepliesInTimeOnALineThatNeverFallsSilent)
{
    // Noise on the line without pause: bytes keep coming, none makes a frame. Each
    // request is still missed once its frame has not completed in time, and the line
    // is destroyed while the noise goes on.
    velomark::test::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    std::atomic<bool> noisy { true };
    std::thread noise([&] {
        const std::vector<std::uint8_t> junk(4096, '*');
        while (noisy) {
            if (::write(pair.masterFd(), junk.data(), junk.size()) < 0) { // the line is full
                pollfd p { pair.masterFd(), POLLOUT, 0 };
                ::poll(&p, 1, 10);
            }
        }
    });
    {
        std::atomic<int> errors { 0 };
        TRS_Thread line(3, 7, pair.slavePath());
        line.setTimeouts(100, 100);
        velomark::device::TestSlotEvents test;
        test.onError = [&](const QString&) { ++errors; };
        line.bindEvents({}, test);
        line.requestTestDeviceInf(1, 7, 1);
        EXPECT_TRUE(waitFor([&] { return errors.load() == 2; }));
    }
    noisy = false;
    noise.join();
}

TEST(RsLine, MissedRepliesAreRepeatedByPriority)
{
    PtyPeer peer; // answers nothing
    std::atomic<int> errors { 0 };
    std::mutex m;
    QString why; // under m
    TRS_Thread line(3, 7, peer.path());
    line.setTimeouts(200, 200);
    velomark::device::TestSlotEvents test; // the test slot's only: slot 1's misses are not reported
    test.onError = [&](const QString& text) {
        std::lock_guard lock(m);
        why = text;
        ++errors;
    };
    line.bindEvents({}, test);

    line.requestTestDeviceInf(1, 7, 1);
    ASSERT_TRUE(waitFor([&] { return errors.load() >= 2; })); // 110 and 20 of the test slot, each once
    {
        std::lock_guard lock(m);
        EXPECT_EQ(why, QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора"));
    }
    EXPECT_EQ(line.gExceptionMsg(), QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора"));

    line.AddDevice(RSsettings { 3, 2, 7, 600000, 1 });
    ASSERT_TRUE(waitFor([&] { return count(peer.requestCodes(), 10) >= 3; })); // a value request is repeated
    const std::vector<int> codes = peer.requestCodes();
    EXPECT_EQ(count(codes, 110), 1);
    EXPECT_EQ(count(codes, 20), 1);
    EXPECT_EQ(errors.load(), 2);
}

// The device record of channel `k` (from 0) as a recorder sends it.
QByteArray channelRecord(int k)
{
    QByteArray r(80, '\0');
    r[0] = char(k + 1);
    const QByteArray name = "T" + QByteArray::number(k + 1);
    std::memcpy(r.data() + 1, name.constData(), std::size_t(name.size()));
    r[26] = 'C';
    r[51] = 1;
    const double lo = -k;
    const double hi = 100.0 + k;
    std::memcpy(r.data() + 56, &lo, 8);
    std::memcpy(r.data() + 64, &hi, 8);
    r[72] = 6;
    r[73] = char(k % 4);
    return r;
}

TEST(RsLine, SettingsOfTheTestSlotGoToDevicesAddedAfterwards)
{
    PtyPeer peer;
    QByteArray first;
    QByteArray second;
    for (int k = 0; k < 12; ++k)
        first += channelRecord(k);
    for (int k = 12; k < 24; ++k)
        second += channelRecord(k);
    peer.setAnswer([&](const QByteArray& req) -> QByteArray {
        switch (std::uint8_t(req.at(0))) {
        case 110:
            return handFrame(QByteArray("\x6f") + "4837012" + QByteArray(1, '\0'));
        case 20: // chunks counting down to 1, with garbage between them
            return handFrame("\x15" + QByteArray(3, '\0') + le32(2) + first) + "junk"
                + handFrame("\x15" + QByteArray(3, '\0') + le32(1) + second);
        case 10:
            return handFrame("\x0b" + QByteArray(425, '\0'));
        default:
            return {};
        }
    });
    std::atomic<int> news { 0 };
    TRS_Thread line(3, 7, peer.path());
    velomark::device::TestSlotEvents test; // after the serial number's reply and the settings'
    test.onDeviceInf = [&](const TDeviceInf& inf) { news += inf.Serial.text() == QStringLiteral("4837012"); };
    line.bindEvents({}, test);
    line.requestTestDeviceInf(4, 7, 1);
    ASSERT_TRUE(waitFor([&] { return news.load() == 2 && line.settings(0)[23].chan_id == 24; }));
    EXPECT_EQ(line.gDevInf().Serial.text(), QStringLiteral("4837012"));

    const TChannelSettingsArray s0 = line.settings(0);
    EXPECT_EQ(s0[0].name_of_channel.text(), QStringLiteral("T1"));
    EXPECT_EQ(s0[13].name_of_channel.text(), QStringLiteral("T14"));
    EXPECT_EQ(s0[13].scale_min, -13.0);
    EXPECT_EQ(s0[13].scale_max, 113.0);
    EXPECT_EQ(s0[13].point_pos, 1);
    EXPECT_EQ(s0[24].chan_id, 0); // beyond the two chunks nothing came

    const int slot = line.AddDevice(RSsettings { 3, 4, 7, 600000, 1 });
    ASSERT_EQ(slot, 1);
    EXPECT_EQ(line.settings(1), s0);
    ASSERT_TRUE(waitFor([&] { return count(peer.requestCodes(), 10) >= 1; }));
}

// A compressed file and its packages of 512 bytes.
struct Download {
    QByteArray file;
    QByteArray stream;
    std::vector<QByteArray> packages;
    Download()
    {
        for (int i = 0; i < 4000; ++i)
            file += QByteArray::number(i * 7919 % 10007) + ';';
        stream = qCompress(file, 9).mid(4); // a plain zlib stream
        for (qsizetype at = 0; at < stream.size(); at += 512)
            packages.push_back(stream.mid(at, 512));
    }
    QByteArray package(int number, int shown) const
    {
        return handFrame("\xc9" + QByteArray(3, '\0') + le32(shown) + packages.at(std::size_t(number - 1)));
    }
    // The packages after `last`, 8 at most, each after `junk`; "complete" after the last one.
    QByteArray batch(std::int32_t last, const QByteArray& junk = {}) const
    {
        const int total = int(packages.size());
        QByteArray out;
        for (int n = last + 1; n <= std::min(last + 8, total); ++n)
            out += junk + package(n, n);
        if (last + 8 >= total)
            out += junk + handFrame("\xca");
        return out;
    }
    // What the recorder answers but package requests: it refuses the archive's ranges,
    // builds the transfer file and sends values.
    static QByteArray otherReply(std::uint8_t code)
    {
        if (code == 206)
            return handFrame(QByteArray("\xcf\x00", 2));
        if (code == 220)
            return handFrame(QByteArray("\xdd\x01", 2));
        if (code == 10)
            return handFrame("\x0b" + QByteArray(425, '\0'));
        return {};
    }
};

// A line on a peer that downloads an archive from its device 1.
struct ArchiveOverLine {
    std::atomic<int> files { 0 };
    std::atomic<int> refused { 0 };
    Tparams_for_arch_data_export params;
    TRS_Thread line; // goes first, while what its events touch is still there

    explicit ArchiveOverLine(const PtyPeer& peer)
        : line(3, 7, peer.path())
    {
        velomark::device::RecorderEvents events;
        events.transfer.onReciveFile = [this](std::int16_t) { ++files; };
        events.transfer.onReciveError = [this](std::int16_t, TReciveErrorCod) { ++refused; };
        line.bindEvents(events, {});
    }
    // Adds device 1 polled every `period` ms (or not polling), names it for the transfer
    // with a range request the recorder refuses, and asks for the archive into `path`.
    ::testing::AssertionResult start(std::int32_t period, bool polling, const QString& path)
    {
        if (line.AddDevice(RSsettings { 3, 1, 7, period, 1 }) != 1)
            return ::testing::AssertionFailure() << "device 1 was not added";
        if (!polling)
            line.StopReading(1);
        line.SendRequestOfRange(cmd_ARCHIVE_TIME, 1);
        if (!waitFor([&] { return refused.load() == 1; }))
            return ::testing::AssertionFailure() << "the range request was not refused";
        params.path = path;
        params.time_to = 3600;
        params.exp_ch.channels_count = 1;
        line.SetWorkExpParams(&params);
        line.SendRequestOfData(cmd_ARCHIVE_DATA_START);
        return ::testing::AssertionSuccess();
    }
};

enum class Fault { None, Garbage, Pieces, StopMidBatch, WrongNumber, WrongInFullBatch, WrongBeforeComplete, Polling };

// Packages over the line: the recorder sends 8 for each request and the line asks for
// the next 8 at once; a package with a wrong number makes it ask again once the batch
// is over; a batch cut short is asked for again after the response time-out. While a
// batch comes in, nothing else goes out on the line: value requests wait for its end.
TEST(RsLine, PackagesComeInBatchesOfEight)
{
    const Download dl;
    const int total = int(dl.packages.size());
    ASSERT_GT(total, 17);
    ASSERT_LE(total, 24);
    struct Case {
        const char* name;
        Fault fault;
        std::vector<std::int32_t> asked; // the last package numbers the package requests carried
    };
    const Case cases[] = {
        { "clean", Fault::None, { 0, 8, 16 } },
        { "garbage before every frame", Fault::Garbage, { 0, 8, 16 } },
        { "frames in pieces", Fault::Pieces, { 0, 8, 16 } },
        { "a wrong number", Fault::WrongNumber, { 0, 8, 9, 17 } },
        { "a batch cut short", Fault::StopMidBatch,
            total > 19 ? std::vector<std::int32_t> { 0, 8, 11, 19 } : std::vector<std::int32_t> { 0, 8, 11 } },
        // the recorder sends its whole batch; after the wrong one every package is out of
        // order, and the rest of the batch is still on its way when the wrong one is read
        { "a wrong number in a full batch", Fault::WrongInFullBatch, { 0, 8, 10, 18 } },
        { "value requests due during every batch", Fault::Polling, { 0, 8, 16 } },
        // "complete" ends the last batch, but its packages were out of order: the file is
        // not whole, and the repeated request brings them again
        { "a wrong number in the last batch", Fault::WrongBeforeComplete, { 0, 8, 16, 16 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velomark::test::TempHome home;
        std::atomic<bool> faultDone { false };
        std::atomic<bool> lastBatchDone { false };
        PtyPeer peer;
        if (c.fault == Fault::Pieces)
            peer.setPieceBytes(7);
        if (c.fault == Fault::WrongInFullBatch || c.fault == Fault::Polling)
            peer.setPieceBytes(64);
        peer.setAnswer([&](const QByteArray& req) -> QByteArray {
            const std::uint8_t code = std::uint8_t(req.at(0));
            if (code != 204)
                return Download::otherReply(code);
            const std::int32_t last = qFromLittleEndian<std::int32_t>(req.constData() + 4);
            if (last == 16 && c.fault == Fault::WrongBeforeComplete && !lastBatchDone.exchange(true)) {
                QByteArray out = dl.package(17, 18);
                for (int n = 18; n <= total; ++n)
                    out += dl.package(n, n);
                return out + handFrame("\xca");
            }
            if (last == 8 && !faultDone.exchange(true)) {
                if (c.fault == Fault::WrongNumber)
                    return dl.package(9, 9) + dl.package(10, 11); // 11 is one too far
                if (c.fault == Fault::StopMidBatch)
                    return dl.package(9, 9) + dl.package(10, 10) + dl.package(11, 11); // then silence
                if (c.fault == Fault::WrongInFullBatch) {
                    QByteArray out = dl.package(9, 9) + dl.package(10, 10) + dl.package(11, 18);
                    for (int n = 12; n <= 16; ++n)
                        out += dl.package(n, n);
                    return out;
                }
            }
            return dl.batch(last, c.fault == Fault::Garbage ? QByteArray("**+*0x1**g") : QByteArray());
        });

        ArchiveOverLine t(peer);
        t.line.setTimeouts(3000, 10000); // the batch cut short waits out the first
        const bool polling = c.fault == Fault::Polling;
        ASSERT_TRUE(t.start(polling ? 2 : 600000, polling, home.file(QStringLiteral("download"))));
        ASSERT_TRUE(waitFor([&] { return t.files.load() == 1; }));
        const Tparams_for_arch_data_export& params = t.params;

        std::vector<std::int32_t> asked;
        for (const QByteArray& r : peer.requests()) {
            if (std::uint8_t(r.at(0)) == 204)
                asked.push_back(qFromLittleEndian<std::int32_t>(r.constData() + 4));
        }
        EXPECT_EQ(asked, c.asked);
        if (c.fault == Fault::Polling) {
            EXPECT_GE(count(peer.requestCodes(), 10), 3);
        }
        EXPECT_EQ(velomark::test::readFile(params.path), dl.stream);
    }
}

// A batch that held a wrongly numbered package ends with "not ready", which sets the
// request timer for the next package request; the repeat asked at once brings the rest
// and the file completes first. The timer then finds no transfer: no package request
// goes out once the file is complete, though value requests go on.
TEST(RsLine, NoPackageRequestAfterTheFileIsComplete)
{
    velomark::test::TempHome home;
    const Download dl;
    std::atomic<bool> complete { false };
    PtyPeer peer;
    peer.setAnswer([&](const QByteArray& req) -> QByteArray {
        const std::uint8_t code = std::uint8_t(req.at(0));
        if (code != 204)
            return Download::otherReply(code);
        if (complete)
            return handFrame("\xcb"); // a recorder with no transfer: not ready
        const std::int32_t last = qFromLittleEndian<std::int32_t>(req.constData() + 4);
        if (last == 0) // the second package wrongly numbered, the rest out of order
            return dl.package(1, 1) + dl.package(2, 9) + dl.package(3, 3) + handFrame("\xcb");
        complete = last + 8 >= int(dl.packages.size());
        return dl.batch(last);
    });

    ArchiveOverLine t(peer);
    ASSERT_TRUE(t.start(100, true, home.file(QStringLiteral("download"))));
    ASSERT_TRUE(waitFor([&] { return t.files.load() == 1; }));
    EXPECT_EQ(velomark::test::readFile(t.params.path), dl.stream); // whole, still compressed

    // the request timer set by "not ready" runs out long before 20 more value requests
    const int valuesAtFile = count(peer.requestCodes(), 10);
    const int packagesAtFile = count(peer.requestCodes(), 204);
    EXPECT_GE(packagesAtFile, 4); // from 0, the repeat from 1, then from 9 and 17
    ASSERT_TRUE(waitFor([&] {
        const std::vector<int> codes = peer.requestCodes();
        return count(codes, 204) > packagesAtFile || count(codes, 10) >= valuesAtFile + 20;
    }));
    EXPECT_EQ(count(peer.requestCodes(), 204), packagesAtFile);
}

// A recorder that numbers packages for ever: the line stops writing once the file
// passes the download's bound, reports a transfer error and asks for no more packages.
TEST(RsLine, ARecorderThatNumbersPackagesForEverEndsAtTheBound)
{
    velomark::test::TempHome home;
    PtyPeer peer;
    peer.setAnswer([&](const QByteArray& req) -> QByteArray {
        const std::uint8_t code = std::uint8_t(req.at(0));
        if (code != 204)
            return Download::otherReply(code);
        const std::int32_t last = qFromLittleEndian<std::int32_t>(req.constData() + 4);
        QByteArray out;
        for (int n = last + 1; n <= last + 8; ++n)
            out += handFrame("\xc9" + QByteArray(3, '\0') + le32(n) + QByteArray(512, char(n)));
        return out;
    });
    ArchiveOverLine t(peer);
    t.line.setInflateBound(5000);
    t.line.setTimeouts(1000, 10000); // the information requests below go unanswered
    const QString path = home.file(QStringLiteral("download"));
    ASSERT_TRUE(t.start(600000, false, path));
    ASSERT_TRUE(waitFor([&] { return t.refused.load() == 2; })); // the range request, then the bound
    EXPECT_EQ(t.files.load(), 0);
    EXPECT_EQ(QFileInfo(path).size(), 10 * 512) << "the tenth package passes 5000 bytes";

    // Information requests wait behind package requests: once they are answered, no
    // package request is left.
    t.line.GetDeviceInf(1);
    ASSERT_TRUE(waitFor([&] { return count(peer.requestCodes(), 20) == 1; }));
    std::vector<std::int32_t> asked;
    for (const QByteArray& r : peer.requests()) {
        if (std::uint8_t(r.at(0)) == 204)
            asked.push_back(qFromLittleEndian<std::int32_t>(r.constData() + 4));
    }
    EXPECT_EQ(asked, (std::vector<std::int32_t> { 0, 8 }));
}

} // namespace
