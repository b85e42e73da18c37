#pragma once
// The envelope of a data file (*.rad, *.rjd): the first and last 8000 bytes are
// XOR-ed with a key stream derived from the file size, and a recorder's file ends
// with a 66-byte trailer carrying "Velomark" and the serial number. The envelope is
// removed in place while the program holds a file open and put back when it lets go.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr std::int64_t kEnvelopeBlockSize = 8000;
inline constexpr std::int64_t kTrailerSize = 66;
inline constexpr int kTrailerSignatureBytes = 12;
inline constexpr int kTrailerSerialOffset = 12;
inline constexpr int kTrailerSerialBytes = 16;

// One step of the key stream: s := s * 93788 (low 64 bits), result (s / 65536) rem 6572,
// both divisions truncating toward zero. The key byte is the low 8 bits of the result.
std::int32_t key_stream_next(std::int64_t& s);

bool is_scrambled(const QString& path);
// XORs both blocks in place; the same call removes and restores the envelope. The
// change is journalled beside the file so an interrupted call can be undone.
bool scramble_file(const QString& path);
bool has_signature(const QString& path);
bool read_trailer(const QString& path, QByteArray& trailer);

namespace velomark::envelope {

// XORs `n` bytes with the key stream started from `seed` (sign-extended to 64 bits).
void xorKeyStream(std::int32_t seed, std::uint8_t* bytes, std::size_t n);
inline std::int32_t block1Seed(std::int64_t fileSize)
{
    return static_cast<std::int32_t>(fileSize + 128);
}
inline std::int32_t block2Seed(std::int64_t fileSize)
{
    return static_cast<std::int32_t>(fileSize + 432);
}

// The trailer's text fields (signature bytes 0..11, serial bytes 12..27).
QString trailerSignature(const QByteArray& trailer);
QString trailerSerial(const QByteArray& trailer);

// The rollback journal kept beside `path` while its blocks are being rewritten.
QString journalPathFor(const QString& path);
// Undoes an interrupted scramble/unscramble: when a complete journal lies beside the
// file, its original blocks and size are written back; an incomplete journal (the file
// was not touched yet) is dropped. True when the file is consistent afterwards.
bool recover(const QString& path);

// Test hook: called at each stage of scramble_file ("journal", "block1", "block2");
// returning false abandons the call there, as a crash would.
using StageHook = std::function<bool(const char* stage)>;
void setStageHookForTests(StageHook hook);

} // namespace velomark::envelope

namespace velomark {

// One data file held by one object (export object, view cache, `info`): an advisory
// lock on the file for as long as it is held, the envelope removed while held, the
// serial number found. A second holder of the same file — in this or another
// process — is refused instead of unscrambling the file a second time.
class DataFileEnvelope {
public:
    DataFileEnvelope() = default;
    ~DataFileEnvelope();
    DataFileEnvelope(const DataFileEnvelope&) = delete;
    DataFileEnvelope& operator=(const DataFileEnvelope&) = delete;

    // Removes the envelope (after undoing an interrupted earlier run) and finds the
    // serial number, logging as the database objects do. False when the file is held
    // elsewhere or could not be unscrambled; the caller's open must then fail.
    bool decrypt(const QString& path);
    // Puts the envelope back when the file is plain, then releases the lock. Call
    // after the database is closed. Does nothing when decrypt() was refused. A file
    // this object unscrambled is always scrambled again, even when its plain bytes
    // do not look like a database, so it goes back exactly as it was.
    void encrypt();
    // As encrypt(), but a file that was found plain is left plain (for inspection
    // that must leave files exactly as found).
    void restoreAsFound();

    bool inUseElsewhere() const { return inUse_; }
    bool encryptedDb() const { return encryptedDb_; } // the file was scrambled when found
    bool encryptedStatus() const { return encryptedStatus_; } // the file is scrambled now
    QString serial() const { return serial_; }
    QString path() const { return path_; }

private:
    void releaseLock();
    void finish(bool scramblePlain);

    QString path_;
    QString serial_;
    int lockFd_ = -1;
    bool inUse_ = false;
    bool active_ = false;
    bool encryptedDb_ = true;
    bool encryptedStatus_ = true;
};

} // namespace velomark
