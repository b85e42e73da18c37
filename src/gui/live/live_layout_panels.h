#pragma once
// A child panel and its saved form: what is written on close (neighbours, shares,
// split direction, movable edges, view, colour scheme, colour and sources by serial
// number) and what is put back at start.

#include "live/live_layout_file.h"

#include <vector>

class TChildPanel;

namespace velomark::live {

// The panel as it is now; its sources by the serial numbers of the recorders present,
// then the pending sources of recorders still absent.
SavedPanel savedPanelOf(
    const TChildPanel& panel, const std::vector<PresentRecorder>& present, const std::vector<SavedSource>& pending);

// Puts the saved neighbours, shares, split direction, movable edges, view, colour
// scheme and colour on the panel (its sources are given separately, by device number,
// once the recorders have answered).
void applySavedPanel(TChildPanel& panel, const SavedPanel& saved);

} // namespace velomark::live
