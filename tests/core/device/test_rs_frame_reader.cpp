// Frame extraction on a serial line: frames in pieces of any size, garbage, bad
// lengths and a full buffer.

#include "device/rs_frame_reader.h"

#include "device/service_protocol.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <string>

namespace {

using velomark::device::RsFrameReader;

QByteArray frame(const QByteArray& payload)
{
    return "****" + QByteArray::number(payload.size()).rightJustified(3, '0') + payload + "++++" + QByteArray(2, '\0');
}

// Feeds the pieces in turn and collects every payload taken out after each piece.
QList<QByteArray> feed(RsFrameReader& r, const QList<QByteArray>& pieces)
{
    QList<QByteArray> out;
    for (const QByteArray& p : pieces) {
        EXPECT_EQ(r.append(reinterpret_cast<const std::uint8_t*>(p.constData()), std::size_t(p.size())),
            std::size_t(p.size()));
        while (r.next())
            out.append(QByteArray(reinterpret_cast<const char*>(r.payload()), r.data_size()));
    }
    return out;
}

TEST(RsFrameReader, TakesOutFramesWhateverTheReadsLookLike)
{
    const QByteArray a = frame(QByteArray("\x6f") + "1234567");
    const QByteArray b = frame("\x0b" + QByteArray(425, '\x01'));
    const QByteArray s = frame("\xd1"); // the shortest frame: 14 bytes
    struct Case {
        const char* name;
        QList<QByteArray> pieces;
        QList<QByteArray> payloads;
        std::size_t heldAfter;
    };
    const Case cases[] = {
        { "two frames in one read", { a + b }, { a.mid(7, 8), b.mid(7, 426) }, 0 },
        { "a short frame right behind another", { a + s }, { a.mid(7, 8), s.mid(7, 1) }, 0 },
        { "split over reads", { b.left(3), b.mid(3, 5), b.mid(8, 300), b.mid(308) }, { b.mid(7, 426) }, 0 },
        { "prefix split over reads", { "xx**", "**" + s.mid(4) }, { s.mid(7, 1) }, 0 },
        { "garbage before the prefix", { "garbage*+" + a }, { a.mid(7, 8) }, 0 },
        { "no prefix at all", { "no frame here, just bytes" }, {}, 0 },
        { "letters in the length field", { "****0a1" + a }, { a.mid(7, 8) }, 0 },
        { "length zero", { "****000++++\0\0" + s }, { s.mid(7, 1) }, 0 },
        { "missing ++++ after the payload",
            { "****001\x0b"
              "----"
                + a },
            { a.mid(7, 8) }, 0 },
        { "a length longer than what came", { a.left(20) }, {}, 20 },
        { "every byte alone", {}, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RsFrameReader r;
        QList<QByteArray> pieces = c.pieces;
        QList<QByteArray> payloads = c.payloads;
        if (std::string(c.name) == "every byte alone") {
            for (char ch : QByteArray(a + s))
                pieces.append(QByteArray(1, ch));
            payloads = { a.mid(7, 8), s.mid(7, 1) };
        }
        EXPECT_EQ(feed(r, pieces), payloads);
        EXPECT_EQ(r.held(), c.heldAfter);
    }
}

TEST(RsFrameReader, NeverHoldsMoreThanItsBuffer)
{
    RsFrameReader r;
    const QByteArray junk(6000, '*'); // a prefix everywhere, never a length
    EXPECT_EQ(r.append(reinterpret_cast<const std::uint8_t*>(junk.constData()), std::size_t(junk.size())),
        RsFrameReader::kBufferSize);
    EXPECT_EQ(r.freeSpace(), 0u);
    EXPECT_FALSE(r.next()); // each bad header is skipped by 7 bytes until too few are left
    EXPECT_LT(r.held(), 7u);

    // a full buffer of bytes that never make a frame is emptied, and the next frame gets through
    const QByteArray zeros(int(RsFrameReader::kBufferSize), 'z');
    RsFrameReader r2;
    EXPECT_EQ(feed(r2, { zeros, frame("\x0b") }), QList<QByteArray> { QByteArray("\x0b") });

    // the largest frame fits with room to spare
    const QByteArray big = frame("\xc9" + QByteArray(998, 'd'));
    RsFrameReader r3;
    EXPECT_EQ(feed(r3, { big + big }).size(), 2);
}

// The serial line's reader and the TCP source's walk over a whole reply stream find
// frames the one same way: the same payloads from the same bytes, however the reads
// cut them. (Frames are written by hand here, not with the program's frame code.)
TEST(RsFrameReader, FindsTheFramesAReplyStreamWalkFinds)
{
    const QByteArray a = frame(QByteArray("\x6f") + "1234567");
    const QByteArray p = frame("\xc9" + QByteArray(519, 'p'));
    const QByteArray s = frame("\xcb");
    QByteArray letter = frame("\x0b" + QByteArray(11, 'l'));
    letter[5] = 'x';
    const QByteArray noSuffix = QByteArray("****003\x6f") + "12----";
    const QByteArray streams[] = {
        a + p + s,
        "xx+" + s + "**+" + p + "*" + a,
        letter + a + noSuffix + s,
        "****" + a, // a prefix without digits hides the frame right behind it
        "*******" + s + "****000++++" + QByteArray(2, '\0') + p,
        noSuffix + letter,
    };
    for (const QByteArray& stream : streams) {
        QList<QByteArray> walked;
        velomark::svc::scan_frames(stream, [&](const velomark::svc::FrameRef& f) {
            walked.append(QByteArray(reinterpret_cast<const char*>(f.payload), f.length));
            return true;
        });
        for (const int pieceSize : { 1, 5, 13, 64, 4096 }) {
            SCOPED_TRACE(stream.left(24).toStdString() + " in pieces of " + std::to_string(pieceSize));
            QList<QByteArray> pieces;
            for (int at = 0; at < stream.size(); at += pieceSize)
                pieces.append(stream.mid(at, pieceSize));
            RsFrameReader r;
            EXPECT_EQ(feed(r, pieces), walked);
        }
    }
}

} // namespace
