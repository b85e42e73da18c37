/*
 * Keeps a rollback journal for rewriting two blocks of a file in place. writeJournal encodes the
 * file size, the second block's offset and both original blocks with a trailing CRC-32, writes and
 * fsyncs it beside the file, then syncs the folder; discardJournal unlinks it. recover drops a
 * truncated, corrupt or wrongly sized journal, and otherwise writes both blocks back before
 * removing it. Rewrites and replays consult one process-wide stage hook, so tests can stop them
 * between steps.
 */
#include "datafile/envelope_journal.h"

#include "datafile/file_io.h"
#include "foundation/le_bytes.h"
#include "foundation/log.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velomark::db::fileio;
namespace le = velomark::le;

namespace {

using velomark::envelope::Bytes;
using velomark::envelope::kMaxJournalledBlock;

constexpr char kJournalMagic[8] = { 'V', 'M', 'E', 'N', 'V', 'J', '0', '1' };

// A function-local static, so the hook exists at its first use; while it is empty, every stage
// proceeds.
velomark::envelope::StageHook& stageHook()
{
    static velomark::envelope::StageHook hook;
    return hook;
}

bool hookAllows(const char* stage)
{
    const auto& hook = stageHook();
    return !hook || hook(stage);
}

void appendU32(Bytes& out, std::uint32_t v)
{
    std::uint8_t bytes[4];
    le::put_u32(bytes, v);
    out.insert(out.end(), bytes, bytes + 4);
}

void appendI64(Bytes& out, std::int64_t v)
{
    std::uint8_t bytes[8];
    le::put_i64(bytes, v);
    out.insert(out.end(), bytes, bytes + 8);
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
    appendI64(out, size);
    appendI64(out, offset2);
    // Only the first block's length is stored, and decodeJournal reads the second block with that
    // same length, so callers must pass equal-sized blocks no longer than kMaxJournalledBlock.
    appendU32(out, static_cast<std::uint32_t>(first.size()));
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    appendU32(out, crcOf(out.data(), out.size()));
    return out;
}

struct JournalContent {
    std::int64_t size = 0;
    std::int64_t offset2 = 0;
    Bytes first;
    Bytes second;
};

// Header offsets: magic at 0, file size at 8, second-block offset at 16, block length at 24; the
// first block starts at 28.
constexpr std::size_t kJournalHeader = 8 + 8 + 8 + 4;
static_assert(kJournalHeader == 28);

bool decodeJournal(const Bytes& bytes, JournalContent& out)
{
    if (bytes.size() < kJournalHeader + 4 || std::memcmp(bytes.data(), kJournalMagic, 8) != 0)
        return false;
    const auto len = static_cast<std::size_t>(le::get_u32(bytes.data() + 24));
    // The byte count must match exactly: a block length of 512 needs 28 + 2·512 + 4 = 1056 bytes,
    // so a journal cut short or padded fails here.
    if (len > static_cast<std::size_t>(kMaxJournalledBlock) || bytes.size() != kJournalHeader + 2 * len + 4)
        return false;
    const std::size_t body = kJournalHeader + 2 * len;
    if (crcOf(bytes.data(), body) != le::get_u32(bytes.data() + body))
        return false;
    out.size = le::get_i64(bytes.data() + 8);
    out.offset2 = le::get_i64(bytes.data() + 16);
    out.first.assign(bytes.begin() + kJournalHeader, bytes.begin() + static_cast<std::ptrdiff_t>(kJournalHeader + len));
    out.second.assign(bytes.begin() + static_cast<std::ptrdiff_t>(kJournalHeader + len),
        bytes.begin() + static_cast<std::ptrdiff_t>(body));
    return true;
}

bool writeJournalFile(const QString& journal, const Bytes& content)
{
    // O_TRUNC replaces any earlier journal; a failed write leaves a partial file, which
    // decodeJournal then refuses.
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

void removeJournalFile(const QString& journal)
{
    ::unlink(QFile::encodeName(journal).constData());
    syncFolderOf(journal);
}

} // namespace

namespace velomark::envelope {

bool writeJournal(const QString& path, std::int64_t size, std::int64_t offset2, const Bytes& first, const Bytes& second)
{
    return writeJournalFile(journalPathFor(path), encodeJournal(size, offset2, first, second));
}

void discardJournal(const QString& path)
{
    removeJournalFile(journalPathFor(path));
}

bool stageReached(const char* stage)
{
    return hookAllows(stage);
}

QString journalPathFor(const QString& path)
{
    return path + QStringLiteral(".envelope");
}

bool journalPresent(const QString& path)
{
    struct stat st { };
    // lstat does not follow a symlink, so a dangling link at the name also counts as present.
    return ::lstat(QFile::encodeName(journalPathFor(path)).constData(), &st) == 0;
}

bool recover(const QString& path)
{
    const QString journal = journalPathFor(path);
    Fd jfd(openFile(journal, O_RDONLY));
    // A missing journal means there is nothing to undo; any other open failure leaves the state
    // unknown.
    if (!jfd.valid())
        return errno == ENOENT;
    struct stat st { };
    if (::fstat(jfd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false; // not a journal: the file's state can't be judged, nor a rewrite journalled
    const std::int64_t jsize = st.st_size;
    // The buffer is capped at 4·kMaxJournalledBlock bytes; a larger file reads short, got differs
    // from jsize, and it is handled like a partial journal.
    Bytes bytes(static_cast<std::size_t>(std::clamp<std::int64_t>(jsize, 0, 4 * kMaxJournalledBlock)));
    const auto got = readAt(jfd.get(), bytes.data(), static_cast<std::int64_t>(bytes.size()), 0);
    jfd.reset();
    JournalContent content;
    if (got != jsize || !decodeJournal(bytes, content)) {
        // Written only partly: the file itself was not touched yet.
        removeJournalFile(journal);
        return true;
    }
    Fd fd(openFile(path, O_RDWR));
    if (!fd.valid())
        return false;
    if (fileSize(fd.get()) != content.size) {
        LogWarning(QStringLiteral("db_export_base"), QStringLiteral("DB_Decrypt"),
            QStringLiteral("Envelope journal does not match the file, dropped: ") + path);
        removeJournalFile(journal);
        return true;
    }
    const auto len = static_cast<std::int64_t>(content.first.size());
    // Replaying is idempotent: an interruption here leaves the journal for the next try.
    if (writeAt(fd.get(), content.second.data(), len, content.offset2) != len || !hookAllows("restore")
        || writeAt(fd.get(), content.first.data(), len, 0) != len || ::fsync(fd.get()) != 0)
        return false;
    fd.reset();
    // The journal is removed only after the fsync, so a crash before this point replays it again
    // on the next try.
    removeJournalFile(journal);
    LogWarning(QStringLiteral("db_export_base"), QStringLiteral("DB_Decrypt"),
        QStringLiteral("Interrupted envelope change undone: ") + path);
    return true;
}

void setStageHookForTests(StageHook hook)
{
    stageHook() = std::move(hook);
}

} // namespace velomark::envelope
