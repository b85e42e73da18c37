/*
 * Keeps a fixed-length ring of values per trend, newest first. Add writes one slot before the
 * head, so index 0 is always the latest value. The count stops growing at the length, while added
 * counts every value ever stored. ChangeLength keeps the newest values in order and drops the
 * rest.
 */
#include "live/trend_buffer.h"

#include <algorithm>
#include <limits>

TTrendCyclicBuff::TTrendCyclicBuff(int fuTrendCount, int maxLength)
    : FTrends(std::size_t(std::max(fuTrendCount, 0)))
    , FLength(std::max(maxLength, 1))
{
    for (Trend& t : FTrends)
        t.CyclicBuff.resize(std::size_t(FLength));
}

bool TTrendCyclicBuff::Add(int fuTrendIndex, const TTrendValue& Value)
{
    if (!valid(fuTrendIndex))
        return false;
    Trend& t = FTrends[std::size_t(fuTrendIndex)];
    // The head steps back one slot, wrapping at the length: with FLength 4, head 0 becomes 3. The
    // new value lands there.
    t.head = (t.head + FLength - 1) % FLength;
    t.CyclicBuff[std::size_t(t.head)] = Value;
    // count saturates at FLength once the ring is full; added keeps counting for gAddedCount.
    t.count = std::min(t.count + 1, FLength);
    ++t.added;
    return true;
}

TTrendValue TTrendCyclicBuff::GetValueByIndex(int fuTrendIndex, int fuIndex) const
{
    // A bad trend or an index at or past count gives a NaN value instead of stale slot contents.
    if (!valid(fuTrendIndex) || fuIndex < 0 || fuIndex >= FTrends[std::size_t(fuTrendIndex)].count)
        return TTrendValue { std::numeric_limits<float>::quiet_NaN(), 0, 1 };
    const Trend& t = FTrends[std::size_t(fuTrendIndex)];
    // fuIndex 0 is the newest value and count - 1 the oldest still held.
    return t.CyclicBuff[std::size_t((t.head + fuIndex) % FLength)];
}

void TTrendCyclicBuff::ChangeLength(int newLength)
{
    newLength = std::max(newLength, 1);
    if (newLength == FLength)
        return;
    for (Trend& t : FTrends) {
        std::vector<TTrendValue> kept(static_cast<std::size_t>(newLength));
        // Shrinking keeps only the newest newLength values; growing keeps all of them and leaves
        // the new slots unused until Add fills them.
        const int n = std::min(t.count, newLength);
        for (int i = 0; i < n; ++i)
            kept[std::size_t(i)] = t.CyclicBuff[std::size_t((t.head + i) % FLength)];
        t.CyclicBuff = std::move(kept);
        t.head = 0;
        t.count = n;
    }
    FLength = newLength;
}

void TTrendCyclicBuff::ClearBuff()
{
    for (Trend& t : FTrends) {
        t.head = 0;
        t.count = 0;
        // Storage and length stay as they are; old values become unreachable because count is 0.
        t.added = 0;
    }
}

int TTrendCyclicBuff::gCount(int fuTrendIndex) const
{
    return valid(fuTrendIndex) ? FTrends[std::size_t(fuTrendIndex)].count : 0;
}

std::uint64_t TTrendCyclicBuff::gAddedCount(int fuTrendIndex) const
{
    return valid(fuTrendIndex) ? FTrends[std::size_t(fuTrendIndex)].added : 0;
}
