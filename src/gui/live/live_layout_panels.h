#pragma once
// A child panel and its saved form: what is written on close (neighbours, shares,
// split direction, movable edges, view, colour scheme, colour and sources by serial
// number) and what is put back at start.

#include "live/child_layout.h"
#include "live/live_layout_file.h"

#include <QString>

#include <vector>

class QWidget;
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

// What the operator is told when a bound of the saved screen stops a split, a recorder
// added or a choice of sources (so that the screen can always be saved and read back).
QString panelLimitText();
QString splitTooSmallText();
QString recorderLimitText();
QString sourceLimitText();
// Shows `text` in a message box over `parent`'s window (not waited for) and logs it.
void showLayoutLimit(QWidget* parent, const QString& text);

// Items of a selection string ("|1;0;3|1;1;0|").
int selectionCount(const QString& selection);

// Whether the panels, laid out as the live area lays them out, cover an area of
// width x height exactly: none outside it, no two overlapping, no gap. A tree written by
// hand may name neighbours that exist and still not tile the area.
bool savedPanelsTile(const std::vector<SavedPanel>& panels, int width = kTileCheckWidth, int height = kTileCheckHeight);

} // namespace velomark::live
