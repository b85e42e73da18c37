#pragma once
// The rollback journal of the envelope: the original bytes of both blocks and the
// file size, written and synced beside the data file before the blocks change.

#include <QString>

#include <cstdint>
#include <vector>

namespace velomark::envelope::detail {

using Bytes = std::vector<std::uint8_t>;

// Writes and syncs the journal for a file of `size` bytes whose second block starts
// at `offset2`. False when it could not be made durable (the file must not change then).
bool writeJournal(
    const QString& path, std::int64_t size, std::int64_t offset2, const Bytes& first, const Bytes& second);
// Removes the journal once the change is complete and synced.
void removeJournal(const QString& path);
// Test hook: false when a test asks to abandon the operation at `stage`.
bool stageReached(const char* stage);

} // namespace velomark::envelope::detail
