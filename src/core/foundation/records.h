#pragma once
// Plain records and enumerations shared by the archive, export and transfer code:
// the archive ranges a recorder reports, channel selections, channel groups by
// recording period, and the kinds of export. Each stored/transferred record has a
// little-endian byte form of a fixed size.

#include "foundation/measurement.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Date/time column layout of CSV lines (order fixed: offered in this order).
enum TCsvDateFormat : std::uint8_t {
    DATE_TIME_MSEC = 0,
    DATE_TIME = 1,
    DATETIME = 2,
    DATETIME_MSEC = 3,
    DATETIMEMSEC = 4,
};

enum TExpType : std::uint8_t {
    ET_OFF = 0,
    ET_CSV_JOURNAL = 1,
    ET_CSV_CHANNEL = 2,
    ET_CSV_GROUP = 3,
    ET_CSV_UNION = 4,
    ET_DB_JOURNAL = 5,
    ET_DB_ARCHIVE = 6,
};

// Which kind of data an export dialog handles.
enum TDataType : std::uint8_t {
    T_EMPTYDLG = 0,
    T_ARCHIVE = 1,
    T_JOURNALE = 2,
};

// One archive range of a recorder: its store id and first/last second.
struct TArch_range {
    std::int32_t arch_store_id = 0;
    std::int32_t time_from = 0;
    std::int32_t time_to = 0;
    static constexpr std::size_t kBytes = 12;
    friend bool operator==(const TArch_range&, const TArch_range&) = default;
};

struct TArch_time_ranges {
    static constexpr int kMaxRanges = 32;
    std::int32_t state = 0;
    std::int32_t range_count = 0; // 0..32
    std::array<TArch_range, kMaxRanges> range_list {};
    static constexpr std::size_t kBytes = 392;
    friend bool operator==(const TArch_time_ranges&, const TArch_time_ranges&) = default;
};

// Selected channel numbers, in the order chosen.
struct Texp_channels {
    static constexpr int kMaxChannels = velomark::kMaxChannels;
    std::int32_t channels_count = 0; // 0..48
    std::array<std::uint8_t, kMaxChannels> ch_id {};
    static constexpr std::size_t kBytes = 52;
    friend bool operator==(const Texp_channels&, const Texp_channels&) = default;
};

// Channels recorded with one period (milliseconds).
struct TPeriodGroup {
    std::int32_t period = 0;
    Texp_channels channels;
    static constexpr std::size_t kBytes = 56;
    friend bool operator==(const TPeriodGroup&, const TPeriodGroup&) = default;
};

struct TPeriodGroups {
    static constexpr int kMaxGroups = velomark::kMaxPeriodGroups;
    std::int32_t group_count = 0; // 0..12
    std::array<TPeriodGroup, kMaxGroups> prGroup {};
    static constexpr std::size_t kBytes = 676;
    friend bool operator==(const TPeriodGroups&, const TPeriodGroups&) = default;
};

// Byte forms: exactly kBytes at `out` / `in`. Decoding keeps every field as stored
// and returns false when a count lies outside its range (callers clamp with the
// *_in_range helpers before indexing).
void encode_record(const TArch_range& v, std::uint8_t* out);
void decode_record(const std::uint8_t* in, TArch_range& v);
void encode_record(const TArch_time_ranges& v, std::uint8_t* out);
bool decode_record(const std::uint8_t* in, TArch_time_ranges& v);
void encode_record(const Texp_channels& v, std::uint8_t* out);
bool decode_record(const std::uint8_t* in, Texp_channels& v);
void encode_record(const TPeriodGroup& v, std::uint8_t* out);
bool decode_record(const std::uint8_t* in, TPeriodGroup& v);
void encode_record(const TPeriodGroups& v, std::uint8_t* out);
bool decode_record(const std::uint8_t* in, TPeriodGroups& v);

// The number of entries that may be indexed: the count limited to 0..max.
int ranges_in_range(const TArch_time_ranges& v);
int channels_in_range(const Texp_channels& v);
int groups_in_range(const TPeriodGroups& v);
