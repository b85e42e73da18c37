/*
 * Changes an SQLite data file by XOR-ing its first and last kEnvelopeBlockSize bytes with seeded
 * key streams, and guards each change with a checksummed journal file kept beside it.
 * scramble_file first calls recover, then stores the original blocks in the journal and syncs it
 * before writing either block. recover replays a complete journal or deletes a partial one.
 * DataFileEnvelope locks the file in decrypt, runs scramble_file when it finds the file scrambled
 * and reads the serial number; encrypt, restoreAsFound or its destructor later finishes that state
 * and releases the lock.
 */
#include "db/envelope.h"

#include "foundation/text_format.h"
#include "foundation/log.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// decodeJournal rejects any journal that does not start with these 8 bytes.
constexpr char kJournalMagic[8] = {'V', 'M', 'E', 'N', 'V', 'J', '0', '1'};

// An owned file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes the held descriptor, if there is one, and marks it empty, so calling it again or
    // letting the destructor run afterwards does nothing more.
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Opens with close-on-exec and retries when a signal interrupts the call. It returns -1 with errno
// set on failure, which recover inspects.
int openFile(const QString& path, int flags, mode_t mode = 0)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Loops over partial reads at an absolute offset without moving the file position. It stops at end
// of file or on an error and returns the count read, so callers compare that with n.
std::int64_t readAt(int fd, std::uint8_t* buf, std::int64_t n, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, static_cast<size_t>(n - done), offset + done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += r;
    }
    return done;
}

// Works like readAt but for writing; callers treat a short count as failure.
std::int64_t writeAt(int fd, const std::uint8_t* buf, std::int64_t n, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, buf + done, static_cast<size_t>(n - done), offset + done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += w;
    }
    return done;
}

std::int64_t fileSize(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Syncs the containing directory so that creating or unlinking the journal is itself on disk.
void syncFolderOf(const QString& path)
{
    Fd dir(openFile(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY));
    if (dir.valid())
        ::fsync(dir.get());
}

// A single hook shared by the whole process, empty until setStageHookForTests sets it.
velomark::envelope::StageHook& stageHook()
{
    static velomark::envelope::StageHook hook;
    return hook;
}

// With no hook, every stage counts as reached. A hook returning false makes scramble_file stop
// right after that stage and leaves the journal in place for recover.
bool stageReached(const char* stage)
{
    const auto& hook = stageHook();
    return !hook || hook(stage);
}

// Writes little-endian, lowest byte first: putLe(out, 0x0102, 2) appends 0x02, then 0x01.
void putLe(Bytes& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t getLe(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

std::uint32_t crcOf(const std::uint8_t* p, std::size_t n)
{
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

// Journal: magic, file size (8), block 2 offset (8), block length (4), the original
// first block, the original second block, CRC-32 of all that (4).
Bytes encodeJournal(std::int64_t size, std::int64_t offset2, const Bytes& first, const Bytes& second)
{
    Bytes out(kJournalMagic, kJournalMagic + 8);
    putLe(out, static_cast<std::uint64_t>(size), 8);
    putLe(out, static_cast<std::uint64_t>(offset2), 8);
    // Only one length is stored, and decodeJournal reads both blocks with it, so the second block
    // must be as long as the first.
    putLe(out, first.size(), 4);
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    putLe(out, crcOf(out.data(), out.size()), 4);
    return out;
}

struct JournalContent {
    std::int64_t size = 0;
    std::int64_t offset2 = 0;
    Bytes first;
    Bytes second;
};

constexpr std::size_t kJournalHeader = 8 + 8 + 8 + 4;
static_assert(kJournalHeader == 28);

bool decodeJournal(const Bytes& bytes, JournalContent& out)
{
    // A journal is accepted only if the magic matches, the length is at most kEnvelopeBlockSize,
    // the total is exactly 28 + 2 × len + 4 bytes, and the CRC over the first 28 + 2 × len bytes
    // matches.
    if (bytes.size() < kJournalHeader + 4 || std::memcmp(bytes.data(), kJournalMagic, 8) != 0)
        return false;
    const auto len = static_cast<std::size_t>(getLe(bytes.data() + 24, 4));
    if (len > static_cast<std::size_t>(kEnvelopeBlockSize) || bytes.size() != kJournalHeader + 2 * len + 4)
        return false;
    const std::size_t body = kJournalHeader + 2 * len;
    if (crcOf(bytes.data(), body) != static_cast<std::uint32_t>(getLe(bytes.data() + body, 4)))
        return false;
    out.size = static_cast<std::int64_t>(getLe(bytes.data() + 8, 8));
    out.offset2 = static_cast<std::int64_t>(getLe(bytes.data() + 16, 8));
    out.first.assign(bytes.begin() + kJournalHeader, bytes.begin() + static_cast<std::ptrdiff_t>(kJournalHeader + len));
    out.second.assign(bytes.begin() + static_cast<std::ptrdiff_t>(kJournalHeader + len),
                      bytes.begin() + static_cast<std::ptrdiff_t>(body));
    return true;
}

// Truncates any older journal, then syncs both the file and its folder, so the originals are on
// disk before the data file changes.
bool writeJournalFile(const QString& journal, const Bytes& content)
{
    Fd fd(openFile(journal, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!fd.valid())
        return false;
    const auto n = static_cast<std::int64_t>(content.size());
    if (writeAt(fd.get(), content.data(), n, 0) != n || ::fsync(fd.get()) != 0)
        return false;
    fd.reset();
    syncFolderOf(journal);
    return true;
}

void removeJournal(const QString& journal)
{
    ::unlink(QFile::encodeName(journal).constData());
    syncFolderOf(journal);
}

}  // namespace

// Advances the 64-bit state by a wrapping multiplication and derives the next value from it. The
// result can be negative; xorKeyStream keeps only its low 8 bits.
std::int32_t key_stream_next(std::int64_t& s)
{
    s = static_cast<std::int64_t>(static_cast<std::uint64_t>(s) * 93788u);  // low 64 bits, two's complement
    const std::int64_t q = s / 65536;
    return static_cast<std::int32_t>(q % 6572);
}

// A file that cannot be opened, or that has fewer than 60 bytes, counts as not scrambled. Any
// other file counts as scrambled when its first 15 bytes differ from the SQLite header text.
bool is_scrambled(const QString& path)
{
    Fd fd(openFile(path, O_RDONLY));
    if (!fd.valid())
        return false;
    std::uint8_t head[60];
    if (readAt(fd.get(), head, 60, 0) < 60)
        return false;
    return bytes_to_text(reinterpret_cast<const char*>(head), 15)
        != QLatin1String("SQLite format 3");
}

bool scramble_file(const QString& path)
{
    using namespace velomark::envelope;
    // An interrupted earlier change is undone first, so the blocks read below are the file's
    // current content.
    if (!recover(path))
        return false;
    Fd fd(openFile(path, O_RDWR));
    if (!fd.valid())
        return false;
    const std::int64_t size = fileSize(fd.get());
    // A file shorter than one block is left untouched and reported as a failure.
    if (size < kEnvelopeBlockSize)
        return false;
    // Block 2 is the last kEnvelopeBlockSize bytes. In a file shorter than two blocks the two
    // blocks overlap: a size of block size + 100 gives offset2 = 100, with an overlap from byte
    // 100 to the end of block 1.
    const std::int64_t offset2 = size - kEnvelopeBlockSize;
    Bytes first(kEnvelopeBlockSize);
    Bytes second(kEnvelopeBlockSize);
    if (readAt(fd.get(), first.data(), kEnvelopeBlockSize, 0) != kEnvelopeBlockSize
        || readAt(fd.get(), second.data(), kEnvelopeBlockSize, offset2) != kEnvelopeBlockSize)
        return false;

    // The originals go to the journal before the file is touched.
    const QString journal = journalPathFor(path);
    if (!writeJournalFile(journal, encodeJournal(size, offset2, first, second)))
        return false;
    // If the hook stops here, the file is still unchanged and the journal remains for recover.
    if (!stageReached("journal"))
        return false;

    // Block 2 is XOR-ed over what block 1 left, so where they overlap it sees the new bytes.
    Bytes newFirst = first;
    xorKeyStream(block1Seed(size), newFirst.data(), newFirst.size());
    Bytes newSecond = second;
    // Copies block 1's new bytes into the overlapping head of block 2; block 2 is written last, so
    // it decides what those bytes finally hold.
    for (std::int64_t i = offset2; i < kEnvelopeBlockSize; ++i)
        newSecond[static_cast<std::size_t>(i - offset2)] = newFirst[static_cast<std::size_t>(i)];
    xorKeyStream(block2Seed(size), newSecond.data(), newSecond.size());

    if (writeAt(fd.get(), newFirst.data(), kEnvelopeBlockSize, 0) != kEnvelopeBlockSize)
        return false;
    if (!stageReached("block1"))
        return false;
    if (writeAt(fd.get(), newSecond.data(), kEnvelopeBlockSize, offset2) != kEnvelopeBlockSize)
        return false;
    // The journal is removed only after the data is synced, so a stop at any earlier point leaves
    // a journal that recover can replay.
    if (::fsync(fd.get()) != 0 || !stageReached("block2"))
        return false;
    fd.reset();
    removeJournal(journal);
    return true;
}

// Reads the last kTrailerSize bytes into trailer. It returns false and leaves trailer unchanged if
// the file can't be opened, is too short, or reads short.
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
        return true;  // the caller then fails in read_trailer
    return velomark::envelope::trailerSignature(trailer) == QLatin1String("Velomark");
}

namespace velomark::envelope {

// XORs each byte with the low 8 bits of successive key_stream_next values, so the same seed and
// length always give the same stream.
void xorKeyStream(std::int32_t seed, std::uint8_t* bytes, std::size_t n)
{
    std::int64_t s = seed;
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] ^= static_cast<std::uint8_t>(key_stream_next(s) & 0xFF);
}

QString trailerSignature(const QByteArray& trailer)
{
    // Reads the signature from the first kTrailerSignatureBytes bytes, or fewer if the trailer is
    // shorter.
    return utf8_cyr_to_text(trailer.constData(),
                                     static_cast<int>(std::min<qsizetype>(trailer.size(), kTrailerSignatureBytes)));
}

QString trailerSerial(const QByteArray& trailer)
{
    // A trailer shorter than the serial offset yields an empty serial; a serial that is only
    // partly present is read as far as it goes.
    if (trailer.size() < kTrailerSerialOffset)
        return {};
    const auto n = std::min<qsizetype>(trailer.size() - kTrailerSerialOffset, kTrailerSerialBytes);
    return utf8_cyr_to_text(trailer.constData() + kTrailerSerialOffset, static_cast<int>(n));
}

QString journalPathFor(const QString& path)
{
    return path + QStringLiteral(".envelope");
}

bool recover(const QString& path)
{
    const QString journal = journalPathFor(path);
    Fd jfd(openFile(journal, O_RDONLY));
    // A missing journal means there is nothing to undo and counts as success; any other open error
    // is a failure.
    if (!jfd.valid())
        return errno == ENOENT;
    const std::int64_t jsize = fileSize(jfd.get());
    // At most four blocks are read; a longer journal then fails the got != jsize check below and
    // is removed as partial.
    Bytes bytes(static_cast<std::size_t>(std::clamp<std::int64_t>(jsize, 0, 4 * kEnvelopeBlockSize)));
    const auto got = readAt(jfd.get(), bytes.data(), static_cast<std::int64_t>(bytes.size()), 0);
    jfd.reset();
    JournalContent content;
    if (got != jsize || !decodeJournal(bytes, content)) {
        // Written only partly: the file itself was not touched yet.
        removeJournal(journal);
        return true;
    }
    Fd fd(openFile(path, O_RDWR));
    if (!fd.valid())
        return false;
    // When the file size differs from the size recorded in the journal, the journal is deleted
    // without writing anything.
    if (fileSize(fd.get()) != content.size) {
        LogWarning(QStringLiteral("db_export_base"), QStringLiteral("DB_Decrypt"),
                   QStringLiteral("Envelope journal does not match the file, dropped: ") + path);
        removeJournal(journal);
        return true;
    }
    const auto len = static_cast<std::int64_t>(content.first.size());
    // Block 2 is written first and block 1 last, so where the blocks overlap the bytes end up as
    // block 1's originals.
    if (writeAt(fd.get(), content.second.data(), len, content.offset2) != len
        || writeAt(fd.get(), content.first.data(), len, 0) != len || ::fsync(fd.get()) != 0)
        return false;
    fd.reset();
    removeJournal(journal);
    LogWarning(QStringLiteral("db_export_base"), QStringLiteral("DB_Decrypt"),
               QStringLiteral("Interrupted envelope change undone: ") + path);
    return true;
}

void setStageHookForTests(StageHook hook)
{
    stageHook() = std::move(hook);
}

}  // namespace velomark::envelope

namespace velomark {

namespace {
const QString kUnit = QStringLiteral("db_export_base");
const QString kDecrypt = QStringLiteral("DB_Decrypt");

QString serialFromName(const QString& path)
{
    // Gives the decimal text of serial_from_file_name's result, which is "-1" when the name holds
    // none.
    return QString::number(serial_from_file_name(QFileInfo(path).fileName()));
}
}  // namespace

DataFileEnvelope::~DataFileEnvelope()
{
    // A file still held is put back with encrypt before the lock is released.
    if (active_)
        encrypt();
    releaseLock();
}

bool DataFileEnvelope::decrypt(const QString& path)
{
    // A file still held from an earlier call is finished first, so one object can be reused for
    // another path.
    if (active_)
        encrypt();
    releaseLock();
    path_ = path;
    serial_.clear();
    inUse_ = false;

    lockFd_ = openFile(path, O_RDONLY);
    // Takes an exclusive lock without waiting; if another descriptor holds it, the call fails at
    // once with inUse_ set. If the file cannot be opened, no lock is taken and the steps below
    // still run.
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        releaseLock();
        inUse_ = true;
        LogError(kUnit, kDecrypt, QStringLiteral("Data file is in use by another window or program: ") + path);
        return false;
    }
    // The result is ignored; is_scrambled below judges whatever state the file is in afterwards.
    envelope::recover(path);

    const bool st = is_scrambled(path);
    encryptedDb_ = st;
    encryptedStatus_ = st;
    if (st) {
        // The same scramble_file routine also brings a scrambled file to plain form; setting
        // encryptedStatus_ to false records that this object changed it.
        if (!scramble_file(path)) {
            LogError(kUnit, kDecrypt, QStringLiteral("Failed to encrypt db: ") + path);
            return false;
        }
        encryptedStatus_ = false;
    }
    active_ = true;

    QByteArray trailer;
    // has_signature also returns true when the trailer is unreadable; read_trailer then fails, and
    // the file name supplies the serial instead.
    if (has_signature(path) && read_trailer(path, trailer)) {
        serial_ = envelope::trailerSerial(trailer);
        LogInfo(kUnit, kDecrypt, QStringLiteral("Serial number = ") + serial_);
    } else {
        serial_ = serialFromName(path);
        LogInfo(kUnit, kDecrypt, QStringLiteral("Serial num = ") + serial_);
    }
    return true;
}

void DataFileEnvelope::encrypt()
{
    finish(true);
}

void DataFileEnvelope::restoreAsFound()
{
    finish(false);
}

// encrypt also scrambles a file that was plain, unless it already reads as scrambled.
// restoreAsFound only re-scrambles a file this object unscrambled. A second call only releases the
// lock again.
void DataFileEnvelope::finish(bool scramblePlain)
{
    if (active_) {
        const bool weUnscrambled = encryptedDb_ && !encryptedStatus_;
        if (weUnscrambled)
            encryptedStatus_ = scramble_file(path_);
        else if (scramblePlain)
            encryptedStatus_ = is_scrambled(path_) || scramble_file(path_);
        active_ = false;
    }
    releaseLock();
}

void DataFileEnvelope::releaseLock()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);  // closing the descriptor releases the lock
    lockFd_ = -1;
}

}  // namespace velomark
