/*
 * Splits task positions 1..chanCount, in order, into groups of at most maxPerGroup channels. Group
 * numbers out of range give an empty list or zero.
 */
#include "viewer/query_data_group.h"

TQueryDataGroup::TQueryDataGroup(int chanCount, int maxPerGroup)
    : FChanCount(chanCount)
    , FmaxChaninGroup(maxPerGroup < 1 ? 1 : maxPerGroup)
{
    for (int p = 1; p <= FChanCount; ++p) {
        // A new group opens when there is none yet or the last is full: 7 channels at 3 per group
        // give {1,2,3}, {4,5,6}, {7}.
        if (FDataGroup.isEmpty() || FDataGroup.last().size() >= FmaxChaninGroup)
            FDataGroup.append(QList<int>());
        FDataGroup.last().append(p);
    }
}

int TQueryDataGroup::GetAbsChanIndex(int i) const
{
    int base = 0;
    for (int g = 0; g < FcurGroup && g < gGroupCount(); ++g)
        base += FDataGroup[g].size();
    // With groups of 3 and current group 1, column 0 gives 3, which is the 0-based position of
    // channel 4.
    return base + i;
}

QList<int> TQueryDataGroup::GetArrOfGroup(int g) const
{
    return g >= 0 && g < gGroupCount() ? FDataGroup[g] : QList<int>();
}

int TQueryDataGroup::GetChanCountOfGroup(int g) const
{
    return g >= 0 && g < gGroupCount() ? static_cast<int>(FDataGroup[g].size()) : 0;
}

bool TQueryDataGroup::IsChanalInCurGroup(int position) const
{
    return GetArrOfGroup(FcurGroup).contains(position);
}

void TQueryDataGroup::set_gCurGroup(int g)
{
    if (g >= 0 && g < gGroupCount())
        FcurGroup = g;
}
