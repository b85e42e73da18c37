/*
 * Implements the envelope's key stream and its uses. scramble_file rewrites both blocks of a plain
 * file in place, journalling the originals first. BlockKeys precomputes both blocks' key bytes so
 * that reads can drop the envelope without changing the file. is_scrambled tests the file's
 * header, while read_trailer and has_signature read the raw trailer from disk.
 */
#include "datafile/envelope.h"

#include "datafile/envelope_journal.h"
#include "datafile/file_io.h"
#include "foundation/text_format.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace velomark::db::fileio;
using velomark::envelope::Bytes;
using velomark::envelope::stageReached;

// A whole block must fit in one journal entry, because scramble_file journals both blocks
// unchanged.
static_assert(kEnvelopeBlockSize <= velomark::envelope::kMaxJournalledBlock);

std::int32_t key_stream_next(std::int64_t& s)
{
    // Multiplied as unsigned so the product wraps modulo 2^64 instead of overflowing a signed
    // value. Starting from s = 1, s becomes 93788, q is 1 and the result is 1.
    s = static_cast<std::int64_t>(static_cast<std::uint64_t>(s) * 93788u); // low 64 bits, two's complement
    const std::int64_t q = s / 65536;
    // A negative s gives a negative quotient and remainder; callers keep only the low 8 bits.
    return static_cast<std::int32_t>(q % 6572);
}

bool is_scrambled(const QString& path)
{
    Fd fd(openFile(path, O_RDONLY));
    if (!fd.valid())
        return false;
    std::uint8_t head[60];
    // A file shorter than 60 bytes, or one that can't be opened, counts as not scrambled.
    if (readAt(fd.get(), head, 60, 0) < 60)
        return false;
    return bytes_to_text(reinterpret_cast<const char*>(head), 15) != QLatin1String("SQLite format 3");
}

bool scramble_file(const QString& path)
{
    using namespace velomark::envelope;
    // A journal left by an interrupted call is replayed first, so the originals read next are the
    // file's own bytes.
    if (!recover(path))
        return false;
    Fd fd(openFile(path, O_RDWR));
    if (!fd.valid())
        return false;
    const std::int64_t size = fileSize(fd.get());
    if (size < kEnvelopeBlockSize)
        return false;
    const std::int64_t offset2 = size - kEnvelopeBlockSize;
    Bytes first(kEnvelopeBlockSize);
    Bytes second(kEnvelopeBlockSize);
    if (readAt(fd.get(), first.data(), kEnvelopeBlockSize, 0) != kEnvelopeBlockSize
        || readAt(fd.get(), second.data(), kEnvelopeBlockSize, offset2) != kEnvelopeBlockSize)
        return false;

    // The originals go to the journal before the file is touched.
    if (!writeJournal(path, size, offset2, first, second))
        return false;
    if (!stageReached("journal"))
        return false;

    // Block 2 is XOR-ed over what block 1 left, so where they overlap it sees the new bytes.
    Bytes newFirst = first;
    xorKeyStream(block1Seed(size), newFirst.data(), newFirst.size());
    Bytes newSecond = second;
    // The blocks overlap when the file is shorter than 16000 bytes. At size 12000, offset2 is 4000
    // and newSecond[0..3999] takes newFirst[4000..7999], so block 2's key lands on top of block
    // 1's result.
    for (std::int64_t i = offset2; i < kEnvelopeBlockSize; ++i)
        newSecond[static_cast<std::size_t>(i - offset2)] = newFirst[static_cast<std::size_t>(i)];
    xorKeyStream(block2Seed(size), newSecond.data(), newSecond.size());

    if (writeAt(fd.get(), newFirst.data(), kEnvelopeBlockSize, 0) != kEnvelopeBlockSize)
        return false;
    if (!stageReached("block1"))
        return false;
    if (writeAt(fd.get(), newSecond.data(), kEnvelopeBlockSize, offset2) != kEnvelopeBlockSize)
        return false;
    // The journal is discarded only after both blocks are synced to disk, so a crash before that
    // point can still be undone.
    if (::fsync(fd.get()) != 0 || !stageReached("block2"))
        return false;
    fd.reset();
    discardJournal(path);
    return true;
}

bool read_trailer(const QString& path, QByteArray& trailer)
{
    Fd fd(openFile(path, O_RDONLY));
    if (!fd.valid())
        return false;
    const std::int64_t size = fileSize(fd.get());
    if (size < kTrailerSize)
        return false;
    QByteArray bytes(static_cast<int>(kTrailerSize), '\0');
    if (readAt(fd.get(), reinterpret_cast<std::uint8_t*>(bytes.data()), kTrailerSize, size - kTrailerSize)
        != kTrailerSize)
        return false;
    trailer = bytes;
    return true;
}

bool has_signature(const QString& path)
{
    QByteArray trailer;
    if (!read_trailer(path, trailer))
        return true; // the caller then fails in read_trailer
    return velomark::envelope::trailerSignature(trailer) == QLatin1String("Velomark");
}

namespace velomark::envelope {

void xorKeyStream(std::int32_t seed, std::uint8_t* bytes, std::size_t n)
{
    std::int64_t s = seed;
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] ^= static_cast<std::uint8_t>(key_stream_next(s) & 0xFF);
}

BlockKeys::BlockKeys(std::int64_t fileSize)
    : offset2_(fileSize - kEnvelopeBlockSize)
{
    // XOR onto the zeroed arrays leaves the raw key bytes in them.
    xorKeyStream(block1Seed(fileSize), key1_.data(), key1_.size());
    xorKeyStream(block2Seed(fileSize), key2_.data(), key2_.size());
    auto used = [](const std::array<std::uint8_t, kEnvelopeBlockSize>& key) {
        std::size_t n = key.size();
        // Trailing zero key bytes change nothing under XOR, so apply stops before them.
        while (n > 0 && key[n - 1] == 0)
            --n;
        return n;
    };
    used1_ = used(key1_);
    used2_ = used(key2_);
}

void BlockKeys::apply(std::int64_t offset, std::uint8_t* bytes, std::size_t n) const
{
    const std::int64_t end = offset + static_cast<std::int64_t>(n);
    auto xorRange = [&](std::int64_t keyStart, const std::uint8_t* key, std::size_t used) {
        // Each key covers [keyStart, keyStart + used) of the file, and only the part inside
        // [offset, end) is XOR-ed. Reading 20 bytes at 7990 of a 20000-byte file touches key1 at
        // 7990..7999 (when used1_ is 8000) and no key2 byte, since key2 starts at 12000.
        const std::int64_t from = std::max(offset, keyStart);
        const std::int64_t to = std::min(end, keyStart + static_cast<std::int64_t>(used));
        for (std::int64_t p = from; p < to; ++p)
            bytes[p - offset] ^= key[p - keyStart];
    };
    xorRange(0, key1_.data(), used1_);
    xorRange(offset2_, key2_.data(), used2_);
}

QString trailerSignature(const QByteArray& trailer)
{
    return utf8_cyr_to_text(
        trailer.constData(), static_cast<int>(std::min<qsizetype>(trailer.size(), kTrailerSignatureBytes)));
}

QString trailerSerial(const QByteArray& trailer)
{
    if (trailer.size() < kTrailerSerialOffset)
        return {};
    // Takes up to 16 bytes starting at byte 12; a trailer of exactly 12 bytes gives an empty
    // serial.
    const auto n = std::min<qsizetype>(trailer.size() - kTrailerSerialOffset, kTrailerSerialBytes);
    return utf8_cyr_to_text(trailer.constData() + kTrailerSerialOffset, static_cast<int>(n));
}

} // namespace velomark::envelope
