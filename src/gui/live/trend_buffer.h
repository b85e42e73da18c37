#pragma once
// The history of the live trend chart: for each trend the latest values it received,
// newest first, up to a length that follows the chart's extent along its time axis.

#include <cstdint>
#include <vector>

// One stored value of a trend: the value, when it arrived (a calendar date-time, days
// since 1899-12-30 in local time) and whether it is marked erroneous.
struct TTrendValue {
    float Value = 0;
    double DateTime = 0;
    std::uint8_t ErrorMark = 0;
};

class TTrendCyclicBuff {
public:
    // `fuTrendCount` trends of `maxLength` values each, all empty.
    TTrendCyclicBuff(int fuTrendCount, int maxLength);

    // Stores `Value` as trend `fuTrendIndex`'s newest value (index 0), dropping its
    // oldest when the trend is full. False (nothing stored) for a trend that does not exist.
    bool Add(int fuTrendIndex, const TTrendValue& Value);
    // Value `fuIndex` of a trend, 0 the newest. Outside the stored values: a value that
    // is not a number, marked erroneous.
    TTrendValue GetValueByIndex(int fuTrendIndex, int fuIndex) const;
    // New length for every trend; each keeps its newest values (as many as fit).
    void ChangeLength(int newLength);
    // Forgets every stored value.
    void ClearBuff();

    int gTrendCount() const { return int(FTrends.size()); }
    int gMaxLength() const { return FLength; }
    // Stored values of a trend (0 for a trend that does not exist).
    int gCount(int fuTrendIndex) const;
    // Values added to a trend since it was created or cleared, dropped ones included:
    // tells a reader whether a value arrived since it last looked.
    std::uint64_t gAddedCount(int fuTrendIndex) const;

private:
    // One trend's values in a ring: the newest at `head`, older ones after it.
    struct Trend {
        std::vector<TTrendValue> CyclicBuff;
        int head = 0;
        int count = 0;
        std::uint64_t added = 0;
    };
    bool valid(int trend) const { return trend >= 0 && trend < int(FTrends.size()); }

    std::vector<Trend> FTrends;
    int FLength = 0;
};
