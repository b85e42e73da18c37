/*
 * Packs archive export parameters into a fixed block of kExportParamsSize bytes and reads them
 * back. Three 32-bit integers sit at 0, 4 and 8, a 256-byte path string at 12, the two change
 * flags at 268 and 269, a 9-byte serial string at 270, the date format byte at 279, the channel
 * count at 280 and one byte per channel id after it; the static asserts keep these fields back to
 * back. Strings are one length byte followed by Windows-1251 bytes.
 */
#include "export/export_params.h"

#include "foundation/cp1251.h"
#include "foundation/le_bytes.h"

#include <cstring>

namespace {

void putI32(QByteArray& b, int at, std::int32_t v)
{
    velomark::le::put_i32(reinterpret_cast<std::uint8_t*>(b.data()) + at, v);
}

std::int32_t getI32(const QByteArray& b, int at)
{
    return velomark::le::get_i32(reinterpret_cast<const std::uint8_t*>(b.constData()) + at);
}

// A length byte followed by up to `capacity` - 1 characters in 1251.
void putShortString(QByteArray& b, int at, int capacity, const QString& text)
{
    QByteArray bytes = velomark::toCp1251(text);
    // A 300-character path, for example, keeps its first 255 bytes and stores 255 as its length.
    if (bytes.size() > capacity - 1)
        bytes.truncate(capacity - 1);
    b[at] = static_cast<char>(bytes.size());
    std::memcpy(b.data() + at + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString getShortString(const QByteArray& b, int at, int capacity)
{
    // Clamping to the field keeps a damaged length byte from reading into the next field.
    const int len = std::min(static_cast<int>(static_cast<unsigned char>(b[at])), capacity - 1);
    QString text;
    text.reserve(len);
    for (int i = 0; i < len; ++i)
        text += QChar(velomark::fromCp1251(static_cast<unsigned char>(b[at + 1 + i])));
    return text;
}

constexpr int kPathAt = 12, kPathSize = 256;
constexpr int kFromChangedAt = 268, kToChangedAt = 269;
constexpr int kSerialAt = 270, kSerialSize = 9;
constexpr int kDateFormatAt = 279;
constexpr int kChannelsAt = 280, kChannelIds = Texp_channels::kMaxChannels;
static_assert(kChannelsAt + 4 + kChannelIds == kExportParamsSize);
static_assert(kSerialAt + kSerialSize == kDateFormatAt);
static_assert(kPathAt + kPathSize == kFromChangedAt);

} // namespace

QByteArray encode_export_params(const Tparams_for_arch_data_export& p)
{
    // Zero-filled, so the bytes past a short string's length are 0.
    QByteArray b(kExportParamsSize, '\0');
    putI32(b, 0, p.arch_store_id);
    putI32(b, 4, p.time_from);
    putI32(b, 8, p.time_to);
    putShortString(b, kPathAt, kPathSize, p.path);
    b[kFromChangedAt] = p.fromChanged ? 1 : 0;
    b[kToChangedAt] = p.toChanged ? 1 : 0;
    putShortString(b, kSerialAt, kSerialSize, p.serial);
    b[kDateFormatAt] = static_cast<char>(p.date_format);
    putI32(b, kChannelsAt, p.exp_ch.channels_count);
    // Each channel id takes one byte, and all kMaxChannels slots are written whatever
    // channels_count says.
    for (int i = 0; i < kChannelIds; ++i)
        b[kChannelsAt + 4 + i] = static_cast<char>(p.exp_ch.ch_id[static_cast<std::size_t>(i)]);
    return b;
}

bool decode_export_params(const QByteArray& b, Tparams_for_arch_data_export& p)
{
    // Any other size is rejected before reading, so no read below runs past the block.
    if (b.size() != kExportParamsSize)
        return false;
    p.arch_store_id = getI32(b, 0);
    p.time_from = getI32(b, 4);
    p.time_to = getI32(b, 8);
    p.path = getShortString(b, kPathAt, kPathSize);
    p.fromChanged = b[kFromChangedAt] != 0;
    p.toChanged = b[kToChangedAt] != 0;
    p.serial = getShortString(b, kSerialAt, kSerialSize);
    // Read as an unsigned byte, 0 to 255, then cast to the enum.
    p.date_format = static_cast<TCsvDateFormat>(static_cast<unsigned char>(b[kDateFormatAt]));
    p.exp_ch.channels_count = getI32(b, kChannelsAt);
    for (int i = 0; i < kChannelIds; ++i)
        p.exp_ch.ch_id[static_cast<std::size_t>(i)] = static_cast<unsigned char>(b[kChannelsAt + 4 + i]);
    return true;
}
