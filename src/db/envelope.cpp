#include "db/envelope.h"

std::int32_t key_stream_next(std::int64_t& s)
{
    s = static_cast<std::int64_t>(static_cast<std::uint64_t>(s) * 93788u);
    const std::int64_t q = s / 65536;
    return static_cast<std::int32_t>(q % 6572);
}

bool is_scrambled(const QString&) { return false; }
bool scramble_file(const QString&) { return false; }
bool has_signature(const QString&) { return true; }
bool read_trailer(const QString&, QByteArray&) { return false; }

namespace velomark::envelope {
void xorKeyStream(std::int32_t seed, std::uint8_t* bytes, std::size_t n)
{
    std::int64_t s = seed;
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] ^= static_cast<std::uint8_t>(key_stream_next(s) & 0xFF);
}
QString trailerSignature(const QByteArray&) { return {}; }
QString trailerSerial(const QByteArray&) { return {}; }
QString journalPathFor(const QString& path) { return path + QStringLiteral(".envelope"); }
bool recover(const QString&) { return true; }
void setStageHookForTests(StageHook) {}
}  // namespace velomark::envelope

namespace velomark {
DataFileEnvelope::~DataFileEnvelope() = default;
bool DataFileEnvelope::decrypt(const QString& path) { path_ = path; return false; }
void DataFileEnvelope::encrypt() {}
void DataFileEnvelope::releaseLock() {}
}  // namespace velomark
