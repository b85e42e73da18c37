#pragma once
// The envelope of a data file (*.rad, *.rjd): the first and last 8000 bytes are
// XOR-ed with a key stream derived from the file size, and a recorder's file ends
// with a 66-byte trailer carrying "Velomark" and the serial number. A scrambled file
// is never changed on disk: SQLite reads it through a VFS that removes the envelope
// from the bytes as they are read. Only a plain database is rewritten in place, when
// it is given its envelope at release, and that rewrite is journalled.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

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
// The trailer as it is on disk: its signature, and its 66 bytes.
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

// The key bytes of both blocks of a file of a given size (at least 8000 bytes), ready
// to remove the envelope from any range of bytes read from the file. Where the blocks
// overlap both keys apply, as scramble_file applies them one after the other.
class BlockKeys {
public:
    explicit BlockKeys(std::int64_t fileSize);
    // XORs `n` bytes read at `offset` with the key bytes that fall on them.
    void apply(std::int64_t offset, std::uint8_t* bytes, std::size_t n) const;

private:
    std::int64_t offset2_; // where block 2 starts
    std::size_t used1_ = 0; // the key bytes from here on are zero (the state reaches zero)
    std::size_t used2_ = 0;
    std::array<std::uint8_t, kEnvelopeBlockSize> key1_ {};
    std::array<std::uint8_t, kEnvelopeBlockSize> key2_ {};
};

} // namespace velomark::envelope

struct sqlite3;

namespace velomark {

// One data file held by one object (export object, view cache, `info`). The holder
// reads the file through SQLite without its envelope and never changes it while it
// holds it, so a crash at any moment leaves the file as it was; any number of holders
// may read the same file at once. Every holder keeps a shared advisory lock on the
// file; the lock is taken exclusively only to rewrite the file in place: to replay a
// journal left by an interrupted rewrite, and to give a plain database its envelope
// at release (done by the last holder only). A file that stays locked exclusively
// (being rewritten, or held unscrambled by an earlier version of the program) is
// refused as in use.
class DataFileEnvelope {
public:
    DataFileEnvelope() = default;
    ~DataFileEnvelope();
    DataFileEnvelope(const DataFileEnvelope&) = delete;
    DataFileEnvelope& operator=(const DataFileEnvelope&) = delete;

    // Takes the file (after undoing an interrupted earlier rewrite), sees whether it is
    // scrambled and finds the serial number, logging as the database objects do. False
    // when the file is being rewritten elsewhere or its envelope can't be removed (a
    // scrambled file shorter than a block); the caller's open must then fail.
    bool decrypt(const QString& path);
    // Opens the held file read-only with SQLite, which sees it without its envelope.
    // False when the file is not held or SQLite can't open it (db stays null).
    bool openDatabase(sqlite3*& db) const;
    // Lets go of the file; call after its database is closed. A scrambled file is as
    // it was; a plain one is given its envelope (when no other holder still reads it).
    // Does nothing when decrypt() was refused.
    void encrypt();
    // As encrypt(), but a file that was found plain is left plain (for inspection
    // that must leave files exactly as found).
    void restoreAsFound();

    bool held() const { return active_; }
    bool inUseElsewhere() const { return inUse_; }
    bool encryptedDb() const { return encryptedDb_; } // the file was scrambled when found
    // The envelope is in place as the holder sees the file: false while held (the
    // holder reads it unscrambled), true once released scrambled.
    bool encryptedStatus() const { return encryptedStatus_; }
    QString serial() const { return serial_; }
    QString path() const { return path_; }

private:
    void releaseLock();
    void finish(bool scramblePlain);
    bool refuseInUse(const QString& path);

    QString path_;
    QString serial_;
    int lockFd_ = -1;
    bool inUse_ = false;
    bool active_ = false;
    bool encryptedDb_ = true;
    bool encryptedStatus_ = true;
};

} // namespace velomark
