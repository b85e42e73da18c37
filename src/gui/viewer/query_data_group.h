#pragma once
// The channel groups of the archive table: task positions 1..count split in order
// into groups of at most as many channels as fit the table's width.

#include <QList>

class TQueryDataGroup {
public:
    TQueryDataGroup() = default;
    TQueryDataGroup(int chanCount, int maxPerGroup);

    // 0-based task position of channel column i (0-based) of the current group.
    int GetAbsChanIndex(int i) const;
    QList<int> GetArrOfGroup(int g) const;
    int GetChanCountOfGroup(int g) const;
    // Position is 1-based, as the groups hold them.
    bool IsChanalInCurGroup(int position) const;
    int gCurGroup() const { return FcurGroup; }
    // Accepts 0 .. group count - 1.
    void set_gCurGroup(int g);
    int gGroupCount() const { return static_cast<int>(FDataGroup.size()); }
    int gCurGroupChanCount() const { return GetChanCountOfGroup(FcurGroup); }

private:
    QList<QList<int>> FDataGroup;
    int FChanCount = 0;
    int FmaxChaninGroup = 0;
    int FcurGroup = 0;
};
