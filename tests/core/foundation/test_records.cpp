/*
 * Checks the fixed enumeration values and the byte layout of the recorder records. Each record is
 * encoded into a buffer of its kBytes size, single bytes are checked at known offsets, and
 * decoding the same bytes must give back an equal record. Decoding is then fed damaged counts: it
 * reports failure but still fills the record, and the *_in_range helpers limit what was read to
 * the entries that exist.
 */
#include "foundation/records.h"

#include <gtest/gtest.h>

#include <array>

TEST(Records, EnumerationValuesAreFixed)
{
    EXPECT_EQ(DATE_TIME_MSEC, 0);
    EXPECT_EQ(DATETIMEMSEC, 4);
    EXPECT_EQ(ET_CSV_JOURNAL, 1);
    EXPECT_EQ(ET_DB_ARCHIVE, 6);
    EXPECT_EQ(T_JOURNALE, 2);
    // Each of the three enumeration types takes exactly one byte.
    static_assert(sizeof(TCsvDateFormat) == 1 && sizeof(TExpType) == 1 && sizeof(TDataType) == 1);
}

TEST(Records, ArchTimeRangesLayout)
{
    TArch_time_ranges r;
    r.state = 1;
    r.range_count = 2;
    // Multi-byte fields are written low byte first, so 0x11223344 puts 0x44 at offset 12 and 0x11
    // at offset 15, and -1 becomes 0xFF.
    r.range_list[0] = { 5, 0x11223344, -1 };
    r.range_list[31] = { -2, 7, 8 };
    std::array<std::uint8_t, TArch_time_ranges::kBytes> b {};
    encode_record(r, b.data());
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[4], 2);
    EXPECT_EQ(b[8], 5); // entry 0: store id
    EXPECT_EQ(b[12], 0x44); // entry 0: first second, low byte first
    EXPECT_EQ(b[15], 0x11);
    EXPECT_EQ(b[16], 0xFF); // entry 0: last second
    // Range entries are 12 bytes each after an 8-byte header, so entry 31 starts at 8 + 31 * 12 =
    // 380 and ends at byte 391, the last one.
    EXPECT_EQ(b[8 + 31 * 12], 0xFE); // entry 31 starts at 380
    EXPECT_EQ(b[391], 0);
    TArch_time_ranges back;
    EXPECT_TRUE(decode_record(b.data(), back));
    EXPECT_EQ(back, r);

    // A count of 33 is more than the 32 entries, so decoding fails but keeps the raw count, and
    // ranges_in_range caps it at 32.
    b[4] = 33;
    EXPECT_FALSE(decode_record(b.data(), back));
    EXPECT_EQ(back.range_count, 33);
    EXPECT_EQ(ranges_in_range(back), 32);
    // Setting the top byte of the count makes it negative, and ranges_in_range then gives 0.
    b[7] = 0x80; // negative count
    EXPECT_FALSE(decode_record(b.data(), back));
    EXPECT_EQ(ranges_in_range(back), 0);
}

TEST(Records, ChannelsAndPeriodGroupsLayout)
{
    TPeriodGroups g;
    g.group_count = 2;
    g.prGroup[0].period = 1000;
    g.prGroup[0].channels.channels_count = 3;
    g.prGroup[0].channels.ch_id = { 1, 2, 48 };
    g.prGroup[1].period = 100;
    g.prGroup[11].channels.ch_id[47] = 9;
    std::array<std::uint8_t, TPeriodGroups::kBytes> b {};
    encode_record(g, b.data());
    EXPECT_EQ(b[0], 2);
    // A group is 56 bytes: a 4-byte period, then a 4-byte channel count and 48 one-byte ids. Group
    // 1 therefore starts at 4 + 56, and group 11's last id is byte 4 + 11 * 56 + 55 = 675.
    EXPECT_EQ(b[4], 0xE8); // 1000 = 0x03E8
    EXPECT_EQ(b[5], 0x03);
    EXPECT_EQ(b[8], 3); // channels_count of group 0
    EXPECT_EQ(b[12], 1); // ch_id[0]
    EXPECT_EQ(b[14], 48);
    EXPECT_EQ(b[4 + 56], 100);
    EXPECT_EQ(b[675], 9); // the last byte: group 11, ch_id[47]
    TPeriodGroups back;
    EXPECT_TRUE(decode_record(b.data(), back));
    EXPECT_EQ(back, g);

    // Only counted groups are validated: 49 channels in group 0 fails and clamps to 48, while
    // group 11 lies beyond group_count and is not checked.
    b[8] = 49; // a counted group with too many channels
    EXPECT_FALSE(decode_record(b.data(), back));
    EXPECT_EQ(channels_in_range(back.prGroup[0].channels), 48);
    b[8] = 3;
    b[4 + 11 * 56 + 4] = 200; // an uncounted group may hold anything
    EXPECT_TRUE(decode_record(b.data(), back));
    // Thirteen groups is one more than the 12 slots, so decoding fails and groups_in_range caps
    // the count at 12.
    b[0] = 13;
    EXPECT_FALSE(decode_record(b.data(), back));
    EXPECT_EQ(groups_in_range(back), 12);

    Texp_channels c;
    c.channels_count = 1;
    c.ch_id[0] = 200;
    std::array<std::uint8_t, Texp_channels::kBytes> cb {};
    encode_record(c, cb.data());
    // A standalone channel list keeps its count in the first 4 bytes, so its first id sits at
    // offset 4.
    EXPECT_EQ(cb[4], 200);
    Texp_channels cback;
    EXPECT_TRUE(decode_record(cb.data(), cback));
    EXPECT_EQ(cback, c);
}
