#pragma once
// The rollback journal of an in-place rewrite of a data file's two envelope blocks:
// the original bytes of both blocks and the file size, written and synced to
// FILE.envelope beside the file before the blocks change, and removed once the
// change is synced. An interrupted rewrite is undone from it at the next opening.
// The journal knows nothing of the key stream; the envelope builds on it.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace velomark::envelope {

// The journal kept beside `path` while its blocks are being rewritten.
QString journalPathFor(const QString& path);
// Something lies at the journal's name: a rewrite of the file was interrupted (maybe
// by an earlier version of the program), or the name is taken.
bool journalPresent(const QString& path);
// Undoes an interrupted rewrite: when a complete journal lies beside the file, its
// original blocks are written back; an incomplete journal (the file was not touched
// yet) is dropped. True when the file is consistent afterwards; false, with both left
// alone, when the journal can't be replayed now or something other than a journal
// occupies its name.
bool recover(const QString& path);

// Test hook: called at each stage of a rewrite ("journal", "block1", "block2") and of
// a replay ("restore"); returning false abandons the operation there, as a crash would.
using StageHook = std::function<bool(const char* stage)>;
void setStageHookForTests(StageHook hook);

// A rewrite of the blocks of `path`: writeJournal, then the blocks (calling
// stageReached after each), then discardJournal once the change is synced.
using Bytes = std::vector<std::uint8_t>;

// The longest block a journal holds.
inline constexpr std::int64_t kMaxJournalledBlock = 8000;

// Writes and syncs the journal for a file of `size` bytes whose second block starts
// at `offset2`. False when it could not be made durable (the file must not change then).
bool writeJournal(
    const QString& path, std::int64_t size, std::int64_t offset2, const Bytes& first, const Bytes& second);
// Removes the journal of `path` once its change is complete and synced.
void discardJournal(const QString& path);
// False when a test asks to abandon the operation at `stage`.
bool stageReached(const char* stage);

} // namespace velomark::envelope
