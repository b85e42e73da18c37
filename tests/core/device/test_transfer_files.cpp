// The temporary file of a transfer and inflating with its bound.
#include "device/transfer_files.h"

#include "sim/service_sim.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velomark::transfer;
using velomark::test::readFile;
using velomark::test::TempHome;
using velomark::test::writeFile;

namespace {

// Byte i is the low eight bits of (i * 7919) >> 3, so i = 1 gives 989, stored as 221; the output
// is deterministic, so an inflated file can be compared byte for byte.
QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7919) >> 3);
    return b;
}

} // namespace

TEST(TransferFiles, TmpFileTruncatesWritesAndCloses)
{
    TempHome home;
    const QString name = home.file("temp_db_1");
    // Old contents are written first, so the later read shows that open() truncates rather than
    // appends.
    ASSERT_TRUE(writeFile(name, "old contents"));
    TmpFile f(QStringLiteral("TCPThread"));
    // A write before open() must report failure instead of going nowhere silently.
    EXPECT_FALSE(f.write("x", 1)) << "nothing is written before it is open";
    ASSERT_TRUE(f.open(name));
    EXPECT_TRUE(f.write("abc", 3));
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isOpen());
    // After close() writes are refused again, and the read below holds only the "abc" written
    // while open.
    EXPECT_FALSE(f.write("d", 1));
    EXPECT_EQ(readFile(name), QByteArray("abc"));
    // Opening inside a folder that does not exist fails and leaves the object closed.
    EXPECT_FALSE(f.open(home.file("no/such/folder/x")));
    EXPECT_FALSE(f.isOpen());
}

TEST(TransferFiles, InflatesOneStreamAndFailsCleanly)
{
    TempHome home;
    // That is 3 * 4096 + 17 = 12305 bytes, so the plain data ends with a partial 4096-byte block.
    const QByteArray plain = pattern(3 * 4096 + 17);
    const QByteArray packed = velomark::sim::ServiceSim::compress(plain);
    QByteArray damaged = packed;
    // Flips bits in one byte in the middle of the compressed stream.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    // A bound of 0 passes with the whole stream, so 0 means unbounded; a bound equal to the plain
    // size passes, and one byte less fails.
    struct Case {
        const char* name;
        QByteArray source; // empty: no source file
        qint64 bound;
        bool ok;
    } cases[] = {
        { "whole stream", packed, 0, true },
        { "exactly at the bound", packed, plain.size(), true },
        { "one byte over the bound", packed, plain.size() - 1, false },
        { "cut short", packed.left(packed.size() - 10), 0, false },
        { "damaged", damaged, 0, false },
        { "not zlib at all", QByteArray("plain text, not a stream"), 0, false },
        { "missing source", QByteArray(), 0, false },
    };
    for (const Case& k : cases) {
        const QString src = home.file("in.z");
        const QString dst = home.file("in.z.tdb");
        // Removing the source each round lets the "missing source" case really find no file.
        QFile::remove(src);
        // Stale output before each case shows that a failure removes the destination instead of
        // leaving old or partial bytes.
        ASSERT_TRUE(writeFile(dst, "stale output"));
        if (!k.source.isEmpty()) {
            ASSERT_TRUE(writeFile(src, k.source));
        }
        QString why;
        EXPECT_EQ(UnCompressFile(src, dst, &why, k.bound), k.ok) << k.name;
        if (k.ok) {
            EXPECT_EQ(readFile(dst), plain) << k.name;
            EXPECT_TRUE(QFileInfo::exists(src)) << "the compressed file is left in place";
            continue;
        }
        // Only cases that had a source file check the output; in the missing-source case the stale
        // file is not asserted either way.
        if (!k.source.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(dst)) << k.name << ": no partial output is left";
        }
        EXPECT_FALSE(why.isEmpty()) << k.name;
    }
}

TEST(TransferFiles, AStreamThatInflatesFarBeyondItsSizeStopsAtTheBound)
{
    TempHome home;
    const QByteArray zeros(64 << 20, '\0'); // 64 MiB of zeros packs into about 64 KiB
    const QByteArray packed = velomark::sim::ServiceSim::compress(zeros);
    // The packed file stays under the 1 MiB bound, so only the inflated size can trip it: 67108864
    // bytes against a bound of 1048576.
    ASSERT_LT(packed.size(), 1 << 20);
    ASSERT_TRUE(writeFile(home.file("bomb"), packed));
    QString why;
    EXPECT_FALSE(UnCompressFile(home.file("bomb"), home.file("bomb.tdb"), &why, 1 << 20));
    EXPECT_FALSE(QFileInfo::exists(home.file("bomb.tdb")));
    EXPECT_TRUE(why.contains("beyond")) << why.toStdString();
}

// The compressed file is read a piece at a time: files that need one piece, exactly
// one, one byte more and many pieces all inflate whole, and a stream cut short at a
// piece's edge fails as one cut anywhere else.
TEST(TransferFiles, InflatesCompressedFilesOfManyPieces)
{
    TempHome home;
    auto noise = [](int n) { // hardly compressible, so the compressed file is about as long
        QByteArray b(n, '\0');
        std::uint32_t x = 2463534242u;
        for (char& c : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return b;
    };
    // The sizes sit below, at and one byte past 4096, then across several pieces and many; noise
    // packs to about its own size.
    for (const int plainSize : { 1, 4000, 4096, 4097, 8192 + 3, 300000 }) {
        SCOPED_TRACE(plainSize);
        const QByteArray plain = noise(plainSize);
        const QByteArray packed = velomark::sim::ServiceSim::compress(plain);
        ASSERT_TRUE(writeFile(home.file("n.z"), packed));
        QString why;
        ASSERT_TRUE(UnCompressFile(home.file("n.z"), home.file("n.tdb"), &why)) << why.toStdString();
        EXPECT_EQ(readFile(home.file("n.tdb")), plain);
        // Cutting the packed file at exactly 4096 bytes ends the stream on a piece's edge; this
        // runs only when it is longer than that.
        if (packed.size() > 4096) {
            ASSERT_TRUE(writeFile(home.file("n.z"), packed.left(4096)));
            EXPECT_FALSE(UnCompressFile(home.file("n.z"), home.file("n.tdb"), &why));
            EXPECT_FALSE(QFileInfo::exists(home.file("n.tdb")));
            EXPECT_TRUE(why.contains("ends early")) << why.toStdString();
        }
    }
}
