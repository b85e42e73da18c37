/*
 * Converts the shared archive and channel records to and from their fixed-size little-endian byte
 * forms and limits their counts to indexable ranges. Every encoder writes all slots of its fixed
 * array whatever the count, so the output is always kBytes long. Composite records call the
 * encoders of their parts at fixed offsets. Decoders mirror this, keep what they read, and only
 * report a count outside its range.
 */
#include "foundation/records.h"

#include "foundation/le_bytes.h"

#include <algorithm>

using namespace velomark;

// Ties each kBytes to the layout written below; changing a field without its kBytes stops the
// build.
static_assert(TArch_range::kBytes == 3 * 4);
// 8 + 32 × 12 = 392; likewise 4 + 48 = 52, 4 + 52 = 56 and 4 + 12 × 56 = 676.
static_assert(TArch_time_ranges::kBytes == 4 + 4 + TArch_time_ranges::kMaxRanges * TArch_range::kBytes);
static_assert(Texp_channels::kBytes == 4 + Texp_channels::kMaxChannels);
static_assert(TPeriodGroup::kBytes == 4 + Texp_channels::kBytes);
static_assert(TPeriodGroups::kBytes == 4 + TPeriodGroups::kMaxGroups * TPeriodGroup::kBytes);

void encode_record(const TArch_range& v, std::uint8_t* out)
{
    le::put_i32(out, v.arch_store_id);
    le::put_i32(out + 4, v.time_from);
    le::put_i32(out + 8, v.time_to);
}

void decode_record(const std::uint8_t* in, TArch_range& v)
{
    v.arch_store_id = le::get_i32(in);
    v.time_from = le::get_i32(in + 4);
    v.time_to = le::get_i32(in + 8);
}

void encode_record(const TArch_time_ranges& v, std::uint8_t* out)
{
    le::put_i32(out, v.state);
    le::put_i32(out + 4, v.range_count);
    // All 32 slots are written, including those past range_count.
    for (std::size_t i = 0; i < v.range_list.size(); ++i)
        encode_record(v.range_list[i], out + 8 + i * TArch_range::kBytes);
}

bool decode_record(const std::uint8_t* in, TArch_time_ranges& v)
{
    v.state = le::get_i32(in);
    v.range_count = le::get_i32(in + 4);
    for (std::size_t i = 0; i < v.range_list.size(); ++i)
        decode_record(in + 8 + i * TArch_range::kBytes, v.range_list[i]);
    // A count of 40 returns false, yet the raw count and all 32 slots stay as read.
    return v.range_count >= 0 && v.range_count <= TArch_time_ranges::kMaxRanges;
}

void encode_record(const Texp_channels& v, std::uint8_t* out)
{
    le::put_i32(out, v.channels_count);
    // Every one of the 48 channel numbers is stored as one byte.
    std::copy(v.ch_id.begin(), v.ch_id.end(), out + 4);
}

bool decode_record(const std::uint8_t* in, Texp_channels& v)
{
    v.channels_count = le::get_i32(in);
    std::copy(in + 4, in + 4 + v.ch_id.size(), v.ch_id.begin());
    return v.channels_count >= 0 && v.channels_count <= Texp_channels::kMaxChannels;
}

void encode_record(const TPeriodGroup& v, std::uint8_t* out)
{
    le::put_i32(out, v.period);
    encode_record(v.channels, out + 4);
}

bool decode_record(const std::uint8_t* in, TPeriodGroup& v)
{
    v.period = le::get_i32(in);
    // Only the channel count is checked; the period is taken as stored.
    return decode_record(in + 4, v.channels);
}

void encode_record(const TPeriodGroups& v, std::uint8_t* out)
{
    le::put_i32(out, v.group_count);
    for (std::size_t i = 0; i < v.prGroup.size(); ++i)
        encode_record(v.prGroup[i], out + 4 + i * TPeriodGroup::kBytes);
}

bool decode_record(const std::uint8_t* in, TPeriodGroups& v)
{
    v.group_count = le::get_i32(in);
    bool ok = v.group_count >= 0 && v.group_count <= TPeriodGroups::kMaxGroups;
    for (std::size_t i = 0; i < v.prGroup.size(); ++i) {
        const bool groupOk = decode_record(in + 4 + i * TPeriodGroup::kBytes, v.prGroup[i]);
        // Only groups below group_count can fail the result: with group_count 2, a bad channel
        // count in group 5 still returns true.
        if (static_cast<int>(i) < v.group_count)
            ok = ok && groupOk;
    }
    return ok;
}

int ranges_in_range(const TArch_time_ranges& v)
{
    // -3 gives 0 and 40 gives 32.
    return std::clamp(v.range_count, 0, TArch_time_ranges::kMaxRanges);
}

int channels_in_range(const Texp_channels& v)
{
    return std::clamp(v.channels_count, 0, Texp_channels::kMaxChannels);
}

int groups_in_range(const TPeriodGroups& v)
{
    return std::clamp(v.group_count, 0, TPeriodGroups::kMaxGroups);
}
