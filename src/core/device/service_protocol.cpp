/*
 * Implements the service protocol's wire format. A frame is "****", a three-digit decimal payload
 * length, the payload (its first byte is the code), "++++" and two zero bytes. find_frame()
 * locates frames in a buffer that is still growing or in one that is finished, and scan_frames()
 * walks a finished one. FramedReplyReader::wanted() tells a reader how many more bytes a
 * multi-frame exchange needs and when it is over. The other functions build request payloads at
 * fixed little-endian offsets, decode replies, decide when a package exchange ends, and give
 * progress steps and captions.
 */
#include "device/service_protocol.h"

#include "device/device_model.h"
#include "foundation/le_bytes.h"
#include "foundation/text_format.h"

#include <algorithm>
#include <cstring>

namespace velomark::svc {

namespace {

constexpr char kPrefix[] = "****";
constexpr char kSuffix[] = "++++";
constexpr std::size_t kSkipAfterBadPrefix = 7;
constexpr std::size_t kHeaderBytes = 8; // prefix, length and the code

// These pin the payload sizes that the fixed offsets below rely on. A values payload is 8 header
// bytes, 48 doubles from offset 8, relay bits at 392 and input bits at 424: 426 bytes.
static_assert(kArchBuildPayload == 152 && kJourBuildPayload == 96 && kPackagesRequestPayload == 8);
static_assert(kValuesPayload == 8 + 48 * 8 + 32 + 2); // values, relays and reserved bytes, inputs
static_assert(TArch_time_ranges::kBytes == 392);

bool is_digit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Copies a payload into a buffer of at least `want` bytes, zero beyond the payload.
template <std::size_t W> std::array<std::uint8_t, W> padded(const std::uint8_t* payload, int n)
{
    std::array<std::uint8_t, W> out {};
    if (payload && n > 0)
        std::memcpy(out.data(), payload, std::min<std::size_t>(W, static_cast<std::size_t>(n)));
    return out;
}

} // namespace

QByteArray build_frame(const QByteArray& payload)
{
    const int n = static_cast<int>(payload.size());
    // An empty payload, or one over kMaxPayload, gives an empty frame that callers must check; the
    // length field holds only three digits.
    if (n < 1 || n > kMaxPayload)
        return {};
    QByteArray frame;
    frame.reserve(n + kFrameOverhead);
    frame.append(kPrefix, 4);
    // The length as three ASCII digits: 5 becomes "005", so a 5-byte payload gives "****005", the
    // payload, "++++" and two zero bytes.
    frame.append(QByteArray::number(n).rightJustified(3, '0'));
    frame.append(payload);
    frame.append(kSuffix, 4);
    frame.append(2, '\0');
    return frame;
}

int frame_length_from_header(const std::uint8_t* header)
{
    // A header that isn't the prefix plus three digits gives -1. "****096" gives 96, and "****000"
    // gives 0, which find_frame() treats as no frame.
    if (std::memcmp(header, kPrefix, 4) != 0)
        return -1;
    if (!is_digit(header[4]) || !is_digit(header[5]) || !is_digit(header[6]))
        return -1;
    return (header[4] - '0') * 100 + (header[5] - '0') * 10 + (header[6] - '0');
}

FrameSearch find_frame(const std::uint8_t* data, std::size_t size, std::size_t from, bool streamEnds)
{
    FrameSearch r;
    std::size_t pos = from;
    for (;;) {
        std::size_t at = pos;
        r.searchedFrom = pos;
        // Records where the latest attempt began, so that scan_frames() can tell skipped garbage
        // from a search that failed.
        while (at + 4 <= size && std::memcmp(data + at, kPrefix, 4) != 0)
            ++at;
        if (at + 4 > size) {
            // no prefix: keep only a run of '*' at the end, the start of one still on its way
            std::size_t keep = 0;
            // While the buffer is still growing and ends in "**", keep is 2 and offset points at
            // the first '*' for the next search. A finished stream keeps nothing, and keep never
            // reaches back before pos.
            while (!streamEnds && keep < 3 && size - keep > pos && data[size - 1 - keep] == '*')
                ++keep;
            r.outcome = FrameSearch::NoPrefix;
            r.offset = std::max(pos, size - keep);
            r.length = -1;
            return r;
        }
        r.offset = at;
        r.length = -1;
        // There is a prefix, but its length digits or code byte are not all there. A growing
        // buffer reports Incomplete with length -1; a finished one skips on.
        if (at + kPayloadOffset > size) {
            if (streamEnds) {
                // Moves the search 7 bytes on, past this prefix and its length field.
                pos = at + kSkipAfterBadPrefix;
                continue;
            }
            r.outcome = FrameSearch::Incomplete;
            return r;
        }
        const int n = frame_length_from_header(data + at);
        if (n < 1) { // letters in the length field, or an empty payload without a code
            pos = at + kSkipAfterBadPrefix;
            continue;
        }
        const std::size_t suffix = at + kPayloadOffset + static_cast<std::size_t>(n);
        // A finished stream needs only the suffix. A growing one also waits for the two trailing
        // bytes, so a frame is reported Found only when whole.
        const std::size_t needed = streamEnds ? suffix + 4 : suffix + 4 + 2;
        if (needed > size) {
            if (streamEnds) {
                pos = at + kSkipAfterBadPrefix;
                continue;
            }
            r.outcome = FrameSearch::Incomplete;
            // A known length lets the caller work out where the frame will end.
            r.length = n;
            return r;
        }
        // A wrong suffix means a false prefix or a corrupt length, so the search goes on after
        // this header instead of trusting the length.
        if (std::memcmp(data + suffix, kSuffix, 4) != 0) {
            pos = at + kSkipAfterBadPrefix;
            continue;
        }
        r.outcome = FrameSearch::Found;
        r.length = n;
        return r;
    }
}

bool scan_frames(const std::uint8_t* data, std::size_t size, const std::function<bool(const FrameRef&)>& onFrame)
{
    std::size_t pos = 0;
    while (pos < size) {
        const FrameSearch s = find_frame(data, size, pos, true);
        if (s.outcome != FrameSearch::Found)
            return s.searchedFrom >= size; // passing over a bad frame reached the end: no search failed
        FrameRef f;
        f.offset = s.offset;
        f.length = s.length;
        f.payload = data + s.offset + kPayloadOffset;
        // The payload has at least one byte here, since find_frame() passes over lengths of 0.
        f.code = f.payload[0];
        // A callback that returns false ends the scan as a success.
        if (!onFrame(f))
            return true;
        // The two trailing bytes may be missing at the very end of a read.
        pos = std::min(size, s.offset + static_cast<std::size_t>(s.length) + kFrameOverhead);
    }
    return true;
}

std::array<std::uint8_t, kArchBuildPayload> arch_build_payload(const Tparams_for_arch_data_export& p)
{
    // Starts from 152 zero bytes: the ids and times go at 4, 8 and 12, the two changed flags at 80
    // and 81, the channel count at 100 and the channel ids from 104. Unwritten bytes stay zero.
    std::array<std::uint8_t, kArchBuildPayload> out {};
    out[0] = REQ_ARCH_BUILD;
    le::put_i32(out.data() + 4, p.arch_store_id);
    le::put_i32(out.data() + 8, p.time_from);
    le::put_i32(out.data() + 12, p.time_to);
    out[80] = p.fromChanged ? 1 : 0;
    out[81] = p.toChanged ? 1 : 0;
    le::put_i32(out.data() + 100, p.exp_ch.channels_count);
    std::memcpy(out.data() + 104, p.exp_ch.ch_id.data(), Texp_channels::kMaxChannels);
    return out;
}

std::array<std::uint8_t, kJourBuildPayload> jour_build_payload(const Tparams_for_arch_data_export& p)
{
    std::array<std::uint8_t, kJourBuildPayload> out {};
    out[0] = REQ_JOUR_BUILD;
    le::put_i32(out.data() + 4, p.time_from);
    le::put_i32(out.data() + 8, p.time_to);
    out[76] = p.fromChanged ? 1 : 0;
    out[77] = p.toChanged ? 1 : 0;
    return out;
}

std::array<std::uint8_t, kPackagesRequestPayload> packages_payload(std::uint8_t code, std::int32_t last_package)
{
    std::array<std::uint8_t, kPackagesRequestPayload> out {};
    out[0] = code;
    le::put_i32(out.data() + 4, last_package);
    return out;
}

QByteArray request_frame(std::uint8_t code, const Tparams_for_arch_data_export* params, std::int32_t last_package)
{
    auto bytes = [](const auto& arr) {
        return QByteArray(reinterpret_cast<const char*>(arr.data()), static_cast<qsizetype>(arr.size()));
    };
    // A null params pointer builds the request from a default-constructed parameter set.
    static const Tparams_for_arch_data_export kNone {};
    switch (code) {
    case REQ_ARCH_BUILD:
        return build_frame(bytes(arch_build_payload(params ? *params : kNone)));
    case REQ_JOUR_BUILD:
        return build_frame(bytes(jour_build_payload(params ? *params : kNone)));
    case REQ_ARCH_PACKAGES:
    case REQ_JOUR_PACKAGES:
        return build_frame(bytes(packages_payload(code, last_package)));
    default:
        // Every other code gets a one-byte payload holding just the code.
        return build_frame(QByteArray(1, static_cast<char>(code)));
    }
}

void pack_bit_states(const std::uint8_t* states, int count, std::uint8_t* bitmap)
{
    // Clears exactly the bytes the bits take, 2 bytes for 10 states. State k goes to bit k%8 of
    // byte k/8, so state 9 sets bit 1 of byte 1.
    for (int k = 0; k < (count + 7) / 8; ++k)
        bitmap[k] = 0;
    for (int k = 0; k < count; ++k)
        if (states[k])
            bitmap[k / 8] = static_cast<std::uint8_t>(bitmap[k / 8] | (1 << (k % 8)));
}

bool decode_values(const std::uint8_t* payload, int n, ValuesReply& out)
{
    // A payload that is too short gives false and leaves `out` unchanged.
    if (!payload || n < kValuesPayload)
        return false;
    for (int k = 0; k < kValuesCount; ++k)
        out.values[static_cast<std::size_t>(k)] = le::get_f64(payload + 8 + 8 * k);
    // Relay and input bits are read from 392 and 424, the offsets encode_values packs them to.
    device::unpack_bits(payload + 392, kRelayCount, out.relays.data());
    device::unpack_bits(payload + 424, kInputCount, out.inputs.data());
    return true;
}

QByteArray encode_values(const ValuesReply& v)
{
    std::array<std::uint8_t, kValuesPayload> out {};
    out[0] = REP_VALUES;
    for (int k = 0; k < kValuesCount; ++k)
        le::put_f64(out.data() + 8 + 8 * k, v.values[static_cast<std::size_t>(k)]);
    pack_bit_states(v.relays.data(), kRelayCount, out.data() + 392);
    pack_bit_states(v.inputs.data(), kInputCount, out.data() + 424);
    return QByteArray(reinterpret_cast<const char*>(out.data()), kValuesPayload);
}

std::int32_t payload_number(const std::uint8_t* payload, int n)
{
    // The 32-bit number at offset 4. A payload shorter than 8 bytes gives 0, which looks the same
    // as a 0 that was sent.
    return (payload && n >= 8) ? le::get_i32(payload + 4) : 0;
}

bool payload_accepted(const std::uint8_t* payload, int n)
{
    // Accepted only when the byte after the code is exactly 1.
    return payload && n >= 2 && payload[1] == 1;
}

QString decode_serial(const std::uint8_t* payload, int n)
{
    if (!payload || n < 2)
        return {};
    // Up to 7 bytes after the code, so a 4-byte payload gives 3 bytes of text.
    return bytes_to_text(payload + 1, std::min(7, n - 1));
}

TArch_time_ranges decode_ranges(const std::uint8_t* payload, int n)
{
    const auto bytes = padded<TArch_time_ranges::kBytes>(payload, n);
    TArch_time_ranges r;
    decode_record(bytes.data(), r); // the count is kept as sent; readers clamp it
    return r;
}

TTime_Interval decode_interval(const std::uint8_t* payload, int n)
{
    const auto bytes = padded<12>(payload, n);
    // Two 32-bit values at offsets 4 and 8; any missing bytes read as zero.
    return TTime_Interval { le::get_i32(bytes.data() + 4), le::get_i32(bytes.data() + 8) };
}

bool packages_exchange_over(std::uint8_t code, int index, int n, std::size_t total)
{
    // Any completion or not-ready reply ends the exchange at once.
    if (code == REP_ARCH_COMPLETE || code == REP_ARCH_NOT_READY || code == REP_JOUR_COMPLETE
        || code == REP_JOUR_NOT_READY)
        return true;
    // Once at least kPackagesPerRequest frames have come, a frame shorter than a full package also
    // ends it.
    if (index >= kPackagesPerRequest && n < kPackagePayload)
        return true;
    return total >= kPackagesExchangeLimit;
}

bool framed_exchange(std::uint8_t code)
{
    // True only for the two package requests and the settings request.
    return code == REQ_ARCH_PACKAGES || code == REQ_JOUR_PACKAGES || code == REQ_SETTINGS;
}

std::size_t exchange_read_limit(std::uint8_t code)
{
    if (code == REQ_ARCH_PACKAGES || code == REQ_JOUR_PACKAGES)
        return kPackagesExchangeLimit;
    return code == REQ_SETTINGS ? kSettingsExchangeLimit : kReplyExchangeLimit;
}

FramedReplyReader::FramedReplyReader(std::uint8_t request)
    : request_(request)
{ }

bool FramedReplyReader::overAfter(const FrameRef& f, std::size_t size) const
{
    // The number at offset 4 is the chunk number; the settings exchange also ends at its byte
    // limit.
    if (request_ == REQ_SETTINGS) // the block ends with chunk 1
        return size >= kSettingsExchangeLimit || (f.code == REP_SETTINGS && payload_number(f.payload, f.length) == 1);
    // frames_ has already been counted up, so `index` includes this frame.
    return packages_exchange_over(f.code, frames_, f.length, size);
}

std::size_t FramedReplyReader::wanted(const std::uint8_t* data, std::size_t size)
{
    // Bytes that belong to no frame still count towards this limit.
    const std::size_t limit = exchange_read_limit(request_);
    while (!over_) {
        const FrameSearch s = find_frame(data, size, pos_, false);
        if (s.outcome == FrameSearch::NoPrefix || (s.outcome == FrameSearch::Incomplete && s.length < 0)) {
            // No whole header yet (`offset` is a prefix, or where one may begin): bytes
            // that are no frame count towards the limit like any others.
            pos_ = s.offset;
            if (size >= limit)
                break;
            // Asks for enough bytes to finish a header at `offset`, capped by the limit: a prefix
            // at 10 with 15 bytes held asks for 10 + 8 - 15 = 3 more.
            return std::min(s.offset + kHeaderBytes - size, limit - size);
        }
        // Where the frame ends, its two trailing bytes included.
        const std::size_t end = s.offset + static_cast<std::size_t>(s.length) + kFrameOverhead;
        if (s.outcome == FrameSearch::Incomplete) {
            pos_ = s.offset;
            if (s.offset >= limit) // a frame begun before the limit is read to its end, none after it
                break;
            // Otherwise it asks for exactly the rest of this frame.
            return end - size;
        }
        FrameRef f;
        f.offset = s.offset;
        f.length = s.length;
        f.payload = data + s.offset + kPayloadOffset;
        f.code = f.payload[0];
        // Counts each whole frame, right or wrong; overAfter() uses the count as the frame's
        // index.
        ++frames_;
        pos_ = end;
        over_ = overAfter(f, size);
    }
    // Also reached through a break: once the limit stops the read, the exchange is over and later
    // calls give 0.
    over_ = true;
    return 0;
}

std::int32_t archive_progress_step(const Tparams_for_arch_data_export& p)
{
    // Worked in 64 bits, because span times 728 times the channel count can overflow 32 bits.
    const std::int64_t span = static_cast<std::int64_t>(p.time_to) - p.time_from;
    // A span of a day or more always gives 1700.
    if (span >= kSecondsPerDay)
        return 1700;
    // A span of 3600 s with every channel gives 3600 × 728 / 512 = 5118, then / 70 = 73; with half
    // the channels it gives 36. A span that is negative or too short gives 1.
    const std::int64_t step = ((span * 728 * p.exp_ch.channels_count / kMaxChannels) / 512) / 70;
    return step <= 0 ? 1 : static_cast<std::int32_t>(step);
}

QString building_caption()
{
    return QStringLiteral("Формирование файла");
}

QString transfer_caption()
{
    return QStringLiteral("Передача данных");
}

QString converting_caption()
{
    return QStringLiteral("Конвертация данных");
}

QString next_caption_dots(const QString& caption)
{
    // Cycles the building caption through one, two and three dots, then back to none.
    const QString base = building_caption();
    if (caption == base)
        return base + QLatin1Char('.');
    if (caption == base + QLatin1String("."))
        return base + QLatin1String("..");
    if (caption == base + QLatin1String(".."))
        return base + QLatin1String("...");
    if (caption == base + QLatin1String("..."))
        return base;
    // Any other caption is returned unchanged.
    return caption;
}

} // namespace velomark::svc
