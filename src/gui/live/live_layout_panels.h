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

// Whether the panels, laid out as the live area lays them out, cover an area of
// width x height exactly: none outside it, no two overlapping, no gap. A tree written by
// hand may name neighbours that exist and still not tile the area.
bool savedPanelsTile(const std::vector<SavedPanel>& panels, int width = 1200, int height = 900);

} // namespace velomark::live
