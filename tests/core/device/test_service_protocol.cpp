// The service protocol's frames, request payloads, reply decoding and transfer rules.
#include "device/service_protocol.h"

#include "foundation/le_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace velomark::svc;

namespace {

// Builds a payload from the listed byte values and pads it with zero bytes up to size; a longer
// list is kept whole, and size 0 means no padding.
QByteArray payload(std::initializer_list<int> bytes, int size = 0)
{
    QByteArray p;
    for (int b : bytes)
        p.append(static_cast<char>(b));
    if (p.size() < size)
        p.append(size - p.size(), '\0');
    return p;
}

// Wraps a padded payload in a frame, so frame({ 201 }, 520) gives a 533-byte frame.
QByteArray frame(std::initializer_list<int> bytes, int size = 0)
{
    return build_frame(payload(bytes, size));
}

// One frame as the scanner reports it: where its header starts in the stream, its payload length
// and its first payload byte.
struct Found {
    std::size_t offset;
    int length;
    int code;
    // Defaulted equality lets whole vectors of found frames be compared in one EXPECT_EQ.
    bool operator==(const Found&) const = default;
};

// Collects every frame that scan_frames hands to the callback, which returns true each time. The
// scanner's completeness flag is copied out only when the caller asks for it.
std::vector<Found> scan(const QByteArray& stream, bool* complete = nullptr)
{
    std::vector<Found> out;
    const bool c = scan_frames(stream, [&](const FrameRef& f) {
        out.push_back({ f.offset, f.length, f.code });
        return true;
    });
    if (complete)
        *complete = c;
    return out;
}

} // namespace

// A frame is "****", the payload length as three decimal digits, the payload, "++++" and two zero
// bytes. A 1-byte payload therefore gives 14 bytes, an overhead of 13.
TEST(ServiceFrame, BuildsPrefixLengthPayloadSuffixAndTwoZeroBytes)
{
    const QByteArray f = frame({ 10 });
    EXPECT_EQ(f, QByteArray("****001\x0a++++\0\0", 14));
    EXPECT_EQ(frame({ 1 }, 999).size(), 999 + kFrameOverhead);
    // The length field is zero-padded decimal, so 152 is written as "152".
    EXPECT_EQ(frame({ 220 }, 152).mid(4, 3), QByteArray("152"));
    // Payloads of 0 and of 1000 bytes, outside the 1..999 that three digits allow, produce no
    // frame at all.
    EXPECT_TRUE(build_frame(QByteArray()).isEmpty());
    EXPECT_TRUE(build_frame(QByteArray(1000, 'x')).isEmpty());
}

TEST(ServiceFrame, SearchTable)
{
    // Each 520-byte package frame is 533 bytes long, so the second starts at la and the 1-byte
    // frame c at 2 * la.
    const QByteArray a = frame({ 201, 0, 0, 0, 1 }, 520);
    const QByteArray b = frame({ 201, 0, 0, 0, 2 }, 520);
    const QByteArray c = frame({ 203 });
    const std::size_t la = static_cast<std::size_t>(a.size());
    QByteArray letter = frame({ 11 }, 12);
    // Offset 5 is the middle length digit, so this header no longer parses.
    letter[5] = 'x';
    QByteArray noSuffix = frame({ 111, '1', '2' });
    // Offset 10 is the first byte of "++++" after the 7-byte header and the 3-byte payload, so the
    // frame is rejected and only the following c is found.
    noSuffix[7 + 3] = '-';
    // Expected offsets count from the start of the stream. In the stray-star case, offset 0 reads
    // "****" followed by "*00", which is not a length, so the search resumes 7 bytes on, past the
    // real header at 1. Only the second c, at 15, is found.
    struct Case {
        const char* name;
        QByteArray stream;
        std::vector<Found> frames;
        bool complete;
    } cases[] = {
        { "three frames in one read", a + b + c, { { 0, 520, 201 }, { la, 520, 201 }, { 2 * la, 1, 203 } }, true },
        { "garbage before and between", "xx+" + c + "**+" + c, { { 3, 1, 203 }, { 3 + 14 + 3, 1, 203 } }, true },
        { "letter in the length", letter + c, { { static_cast<std::size_t>(letter.size()), 1, 203 } }, true },
        { "++++ missing", noSuffix + c, { { static_cast<std::size_t>(noSuffix.size()), 1, 203 } }, true },
        { "frame cut at the end of a read", c + a.left(300), { { 0, 1, 203 } }, false },
        { "cut inside the header", c + QByteArray("****0"), { { 0, 1, 203 } }, true },
        { "a stray star right before a frame hides it", "*" + c + c, { { 15, 1, 203 } }, true },
        { "only garbage", QByteArray("hello ++++ world"), {}, false },
        { "zero length", QByteArray("****000++++\0\0", 13) + c, { { 13, 1, 203 } }, true },
        { "trailing bytes missing at the end", c.left(12), { { 0, 1, 203 } }, true },
        { "empty", QByteArray(), {}, true },
    };
    for (const Case& k : cases) {
        bool complete = false;
        EXPECT_EQ(scan(k.stream, &complete), k.frames) << k.name;
        EXPECT_EQ(complete, k.complete) << k.name;
    }
}

TEST(ServiceFrame, BadPrefixSkipsSevenBytesSoAFrameInsideItsHeaderIsStillFound)
{
    // "****" then "****001" inside: the first prefix has no digits; the search goes on
    // 7 bytes further, which is past the second prefix, so only the frame after is found.
    const QByteArray c = frame({ 203 });
    const QByteArray stream = QByteArray("****") + c + c;
    // The stray "****" is 4 bytes, so the second copy of c starts at 4 + 14 = 18.
    EXPECT_EQ(scan(stream), (std::vector<Found> { { 18, 1, 203 } }));
    EXPECT_EQ(frame_length_from_header(reinterpret_cast<const std::uint8_t*>(c.constData())), 1);
    // A header whose fourth byte is not '*' has no length, which is reported as -1.
    EXPECT_EQ(frame_length_from_header(reinterpret_cast<const std::uint8_t*>("***+001")), -1);
}

// The archive request payload holds code 220 at byte 0, little-endian i32 store id, from and to at
// 4, 8 and 12, the two change flags at 80 and 81, the channel count at 100 and one id byte per
// channel from 104.
TEST(ServiceRequest, PayloadsCarryTheExportParameters)
{
    Tparams_for_arch_data_export p;
    p.arch_store_id = 3;
    p.time_from = 1700000000;
    p.time_to = -5;
    p.fromChanged = true;
    p.exp_ch.channels_count = 2;
    p.exp_ch.ch_id[0] = 7;
    p.exp_ch.ch_id[1] = 48;
    const auto a = arch_build_payload(p);
    using namespace velomark::le;
    EXPECT_EQ(a[0], 220);
    EXPECT_EQ(get_i32(a.data() + 4), 3);
    EXPECT_EQ(get_i32(a.data() + 8), 1700000000);
    EXPECT_EQ(get_i32(a.data() + 12), -5);
    EXPECT_EQ(a[80], 1);
    // toChanged is still false here; it is set only before the journal payload is built.
    EXPECT_EQ(a[81], 0);
    EXPECT_EQ(get_i32(a.data() + 100), 2);
    EXPECT_EQ(a[104], 7);
    EXPECT_EQ(a[105], 48);
    // Bytes 1 to 3, 16 to 79 and 82 to 99 are summed; any nonzero reserved byte makes the sum
    // nonzero.
    int nonzero = 0;
    for (std::size_t i : { 1, 2, 3 })
        nonzero += a[i];
    for (std::size_t i = 16; i < 80; ++i)
        nonzero += a[i];
    for (std::size_t i = 82; i < 100; ++i)
        nonzero += a[i];
    EXPECT_EQ(nonzero, 0) << "reserved bytes are zero";

    p.toChanged = true;
    // The journal payload has no store id: from and to move up to offsets 4 and 8, and the flags
    // to 76 and 77.
    const auto j = jour_build_payload(p);
    EXPECT_EQ(j[0], 150);
    EXPECT_EQ(get_i32(j.data() + 4), 1700000000);
    EXPECT_EQ(get_i32(j.data() + 8), -5);
    EXPECT_EQ(j[76], 1);
    EXPECT_EQ(j[77], 1);

    // Each request code with its expected payload size. Most requests carry only their code byte;
    // 220 and 150 carry the export parameters, and 204 and 134 carry an extra i32.
    struct Case {
        std::uint8_t code;
        int n;
    } cases[] = { { 10, 1 }, { 20, 1 }, { 110, 1 }, { 206, 1 }, { 208, 1 }, { 212, 1 }, { 220, 152 }, { 204, 8 },
        { 240, 1 }, { 140, 1 }, { 142, 1 }, { 150, 96 }, { 134, 8 }, { 170, 1 } };
    for (const Case& k : cases) {
        const QByteArray f = request_frame(k.code, &p, 0x01020304);
        ASSERT_EQ(f.size(), k.n + kFrameOverhead) << int(k.code);
        EXPECT_EQ(static_cast<std::uint8_t>(f[7]), k.code);
        // In the 8-byte requests the number passed to request_frame sits at payload offset 4,
        // which is frame offset 7 + 4 = 11.
        if (k.n == 8) {
            EXPECT_EQ(get_i32(reinterpret_cast<const std::uint8_t*>(f.constData()) + 11), 0x01020304);
        }
    }
    // With no parameters the number is still written, so -1 becomes four 0xff bytes.
    EXPECT_EQ(request_frame(204, nullptr, -1).mid(11, 4), QByteArray(4, '\xff'));
}

TEST(ServiceReply, ValuesRelaysAndInputs)
{
    ValuesReply v;
    v.values[0] = 1.5;
    v.values[1] = std::nan("");
    v.values[47] = -1000000000.0;
    v.relays[0] = v.relays[2] = v.relays[31] = 1;
    v.inputs[11] = 1;
    QByteArray p = encode_values(v);
    ASSERT_EQ(p.size(), kValuesPayload);
    const auto* b = reinterpret_cast<const std::uint8_t*>(p.constData());
    // Relays are packed into a little-endian bit mask at byte 392. Relays 0, 2 and 31 give
    // 0x80000005, stored as 05 00 00 80.
    EXPECT_EQ(QByteArray(p.constData() + 392, 4), QByteArray("\x05\x00\x00\x80", 4));
    ValuesReply back;
    ASSERT_TRUE(decode_values(b, static_cast<int>(p.size()), back));
    EXPECT_EQ(back.values[0], 1.5);
    // NaN cannot be compared with EXPECT_EQ, so its survival through encoding is checked with
    // isnan.
    EXPECT_TRUE(std::isnan(back.values[1]));
    EXPECT_EQ(back.values[47], -1000000000.0);
    EXPECT_EQ(back.relays, v.relays);
    EXPECT_EQ(back.inputs, v.inputs);
    // One byte short of kValuesPayload is enough to make the decode fail.
    EXPECT_FALSE(decode_values(b, kValuesPayload - 1, back)) << "a short reply is not taken";
}

TEST(ServiceReply, SmallFields)
{
    const QByteArray serial = payload({ 111, '1', '2', '3', 0, '9' }, 8);
    const auto* s = reinterpret_cast<const std::uint8_t*>(serial.constData());
    // The serial is read from byte 1 up to the first zero byte, so the '9' after it is dropped.
    EXPECT_EQ(decode_serial(s, 8), QStringLiteral("123"));
    const QByteArray longSerial = payload({ 111, '1', '2', '3', '4', '5', '6', '7', '8', '9' });
    EXPECT_EQ(
        decode_serial(reinterpret_cast<const std::uint8_t*>(longSerial.constData()), 10), QStringLiteral("1234567"));
    // A payload of only the code byte yields an empty string.
    EXPECT_EQ(decode_serial(s, 1), QString());

    const QByteArray yes = payload({ 207, 1 });
    const QByteArray no = payload({ 207, 2 });
    // Byte 1 equal to 1 means accepted; 2 means refused, and a payload too short to hold byte 1 is
    // not accepted either.
    EXPECT_TRUE(payload_accepted(reinterpret_cast<const std::uint8_t*>(yes.constData()), 2));
    EXPECT_FALSE(payload_accepted(reinterpret_cast<const std::uint8_t*>(no.constData()), 2));
    EXPECT_FALSE(payload_accepted(reinterpret_cast<const std::uint8_t*>(yes.constData()), 1));

    const QByteArray pkg = payload({ 201, 0, 0, 0, 0x10, 0x27, 0, 0 }, 520);
    // The package number is the little-endian i32 at offset 4: 0x2710 is 10000. A 7-byte payload
    // cannot hold it and yields 0.
    EXPECT_EQ(payload_number(reinterpret_cast<const std::uint8_t*>(pkg.constData()), 520), 10000);
    EXPECT_EQ(payload_number(reinterpret_cast<const std::uint8_t*>(pkg.constData()), 7), 0);

    const QByteArray iv = payload({ 213, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 10, 0, 0, 0 });
    // The interval is two i32 values at offsets 4 and 8, so four 0xff bytes read as -1.
    EXPECT_EQ(decode_interval(reinterpret_cast<const std::uint8_t*>(iv.constData()), 12), (TTime_Interval { -1, 10 }));

    // Range count at 4, then one range of three i32 values from offset 8: 5, 100 and 200.
    QByteArray ranges = payload({ 209, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 100, 0, 0, 0, 200 }, 392);
    const TArch_time_ranges r = decode_ranges(reinterpret_cast<const std::uint8_t*>(ranges.constData()), 392);
    EXPECT_EQ(r.range_count, 2);
    EXPECT_EQ(r.range_list[0], (TArch_range { 5, 100, 200 }));
    // With 14 bytes, 100 still fits in byte 12, while the third field at 16 lies beyond the data.
    const TArch_time_ranges cut = decode_ranges(reinterpret_cast<const std::uint8_t*>(ranges.constData()), 14);
    EXPECT_EQ(cut.range_list[0], (TArch_range { 5, 100, 0 })) << "missing bytes read as zero";
}

// 15 full package frames make 7995 bytes (15 × 533). The fifteenth package ends the exchange even
// when full, a total of 8000 ends it as early as package 4, and not-ready or complete codes (203,
// 202, 133, 132) end it at once.
TEST(ServiceTransfer, PackageExchangeEnds)
{
    struct Case {
        int code, index, n;
        std::size_t total;
        bool over;
    } cases[] = {
        { 201, 1, 520, 533, false },
        { 203, 1, 1, 14, true },
        { 202, 3, 1, 1080, true },
        { 133, 1, 1, 14, true },
        { 132, 1, 1, 14, true },
        { 131, 14, 520, 14 * 533, false },
        { 201, 15, 300, 14 * 533 + 313, true },
        { 201, 15, 520, 7995, true },
        { 201, 4, 999, 8000, true },
    };
    for (const Case& k : cases)
        EXPECT_EQ(packages_exchange_over(static_cast<std::uint8_t>(k.code), k.index, k.n, k.total), k.over)
            << k.code << " #" << k.index;
}

// The reader's wanted() count must stop the read at the same byte whether the peer's bytes arrive
// one at a time, in fives, in hundreds or all at once.
TEST(ServiceTransfer, FramedReadsEndAtTheSameByteWhateverThePiecesOfARead)
{
    QByteArray packages, chunks;
    for (int k = 1; k <= 16; ++k)
        packages += frame({ 201, 0, 0, 0, k }, 520);
    for (int c = 3; c >= 1; --c)
        chunks += frame({ 21, 0, 0, 0, c }, 520);
    const QByteArray garbage(10000, 'g');
    // A frame whose closing "++++" is damaged and that holds, past the settings block's
    // limit, what looks like the start of another frame.
    QByteArray damaged = frame({ 21, 0, 0, 0, 3 }, 520);
    // Offset 527 = 7 + 520 is the first byte of the closing "++++".
    damaged[527] = 'x';
    // The fake header lands 307 bytes into the frame. In the last case that is offset 4307, past
    // the settings limit of 4264 bytes (8 × 533).
    damaged.replace(307, 7, "****520");
    // A settings read stops at chunk 1 or at 4264 bytes. A frame already begun before that limit
    // is read to its end, as in the 4000 + 533 case.
    struct Case {
        const char* name;
        std::uint8_t request;
        QByteArray peer; // every byte the peer sends
        std::size_t read; // bytes read when the exchange ends (or the peer has no more)
        int frames;
        bool over; // false: the reader still waits when the peer has sent everything
    } const cases[] = {
        { "15 packages of 16", 204, packages, 7995, 15, true },
        { "3 packages, not ready, more bytes", 134, packages.left(3 * 533) + frame({ 133 }) + garbage.left(50),
            3 * 533 + 14, 4, true },
        { "15th package short", 204, packages.left(14 * 533) + frame({ 201, 0, 0, 0, 15 }, 300) + packages,
            14 * 533 + 313, 15, true },
        { "no frame at all", 204, garbage, 7995, 0, true },
        { "a frame cut short", 204, packages.left(2 * 533 + 100), 2 * 533 + 100, 2, false },
        { "settings down to chunk 1", 20, chunks + packages, 3 * 533, 3, true },
        { "settings that never end", 20, garbage, 4264, 0, true },
        { "the block's limit inside a frame", 20, garbage.left(4000) + chunks, 4000 + 533, 1, true },
        { "no frame begun past the limit is waited for", 20, garbage.left(4000) + damaged + chunks, 4000 + 533, 0,
            true },
    };
    for (const Case& k : cases) {
        // The largest size_t stands for taking everything wanted in one piece.
        for (const std::size_t piece :
            { std::size_t { 1 }, std::size_t { 5 }, std::size_t { 100 }, ~std::size_t { 0 } }) {
            SCOPED_TRACE(std::string(k.name) + ", pieces of " + std::to_string(piece));
            FramedReplyReader reader(k.request);
            QByteArray read;
            std::size_t want = 0;
            // Reading stops when the reader wants nothing more or the peer has sent everything;
            // want is left at 0 only in the first case.
            while ((want = reader.wanted(read)) > 0 && read.size() < k.peer.size())
                read += k.peer.mid(read.size(), static_cast<qsizetype>(std::min(want, piece)));
            EXPECT_EQ(static_cast<std::size_t>(read.size()), k.read);
            EXPECT_EQ(reader.frames(), k.frames);
            EXPECT_EQ(want == 0, k.over);
        }
    }
}

TEST(ServiceTransfer, ProgressStepAndCaptionDots)
{
    struct Case {
        std::int32_t from, to;
        int channels;
        std::int32_t step;
    } cases[] = {
        { 0, 86400, 1, 1700 }, { 0, 86399, 48, 1754 }, // 86399*728*48/48/512 = 122848, /70 = 1754
        { 0, 3600, 48, 73 }, // 3600*728 = 2620800, /512 = 5118, /70 = 73
        { 0, 3600, 1, 1 }, // 2620800/48 = 54600, /512 = 106, /70 = 1
        { 0, 60, 48, 1 }, // step 0 becomes 1
        { 100, 50, 48, 1 }, // a reversed interval too
    };
    for (const Case& k : cases) {
        Tparams_for_arch_data_export p;
        p.time_from = k.from;
        p.time_to = k.to;
        p.exp_ch.channels_count = k.channels;
        EXPECT_EQ(archive_progress_step(p), k.step) << k.from << ".." << k.to << " x" << k.channels;
    }
    const QString base = building_caption();
    EXPECT_EQ(base, QStringLiteral("Формирование файла"));
    QString c = base;
    // The dots cycle one, two, three, then back to none.
    const QString expected[] = { base + ".", base + "..", base + "...", base, base + "." };
    for (const QString& e : expected) {
        c = next_caption_dots(c);
        EXPECT_EQ(c, e);
    }
    // Only the building caption gets dots; the transfer caption and an empty string come back
    // unchanged.
    EXPECT_EQ(next_caption_dots(transfer_caption()), transfer_caption());
    EXPECT_EQ(next_caption_dots(QString()), QString());
}
