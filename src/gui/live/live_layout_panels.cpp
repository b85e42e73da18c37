#include "live/live_layout_panels.h"

#include "live/child_layout.h"
#include "live/child_panel.h"

#include <QColor>

namespace velomark::live {

SavedPanel savedPanelOf(
    const TChildPanel& panel, const std::vector<PresentRecorder>& present, const std::vector<SavedSource>& pending)
{
    SavedPanel s;
    s.leftIndex = panel.FposPanel.leftIndex;
    s.topIndex = panel.FposPanel.topIndex;
    s.rightIndex = panel.FposPanel.rightIndex;
    s.bottomIndex = panel.FposPanel.bottomIndex;
    s.widthPart = panel.FposPanel.widthPart;
    s.heightPart = panel.FposPanel.heightPart;
    s.cutDirection = panel.FCutDirection;
    s.moveLeft = panel.FMoveSide.sLeft != 0;
    s.moveTop = panel.FMoveSide.sTop != 0;
    s.moveRight = panel.FMoveSide.sRight != 0;
    s.moveBottom = panel.FMoveSide.sBottom != 0;
    s.view = panel.FTypeOfVidget;
    s.colorScheme = panel.FColorRegim;
    s.color = panel.FColor.rgb() & 0xffffffu;
    s.sources = sourcesToSave(panel.SourceString(), present, pending);
    return s;
}

void applySavedPanel(TChildPanel& panel, const SavedPanel& saved)
{
    panel.FposPanel.leftIndex = saved.leftIndex;
    panel.FposPanel.topIndex = saved.topIndex;
    panel.FposPanel.rightIndex = saved.rightIndex;
    panel.FposPanel.bottomIndex = saved.bottomIndex;
    panel.FposPanel.widthPart = saved.widthPart;
    panel.FposPanel.heightPart = saved.heightPart;
    panel.FCutDirection = saved.cutDirection;
    panel.FMoveSide.sLeft = saved.moveLeft ? 1 : 0;
    panel.FMoveSide.sTop = saved.moveTop ? 1 : 0;
    panel.FMoveSide.sRight = saved.moveRight ? 1 : 0;
    panel.FMoveSide.sBottom = saved.moveBottom ? 1 : 0;
    if (panel.FTypeOfVidget != saved.view)
        panel.setgTypeOfVidget(saved.view); // makes the widgets again when there are some
    panel.setgColorRegim(saved.colorScheme);
    panel.setgColor(QColor::fromRgb(saved.color));
}

bool savedPanelsTile(const std::vector<SavedPanel>& panels, int width, int height)
{
    std::vector<ChildPlace> places;
    places.reserve(panels.size());
    for (const SavedPanel& s : panels) {
        ChildPlace p;
        p.pos = { s.leftIndex, s.topIndex, s.bottomIndex, s.rightIndex, s.widthPart, s.heightPart };
        places.push_back(p);
    }
    if (places.empty())
        return false;
    layoutChildren(places, width, height);
    const QRect area(0, 0, width, height);
    qint64 covered = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const QRect& r = places[i].rect;
        if (r.width() < 0 || r.height() < 0)
            return false;
        if (r.isEmpty())
            continue;
        if (!area.contains(r))
            return false;
        covered += qint64(r.width()) * r.height();
        for (std::size_t j = 0; j < i; ++j) {
            if (places[j].rect.intersects(r))
                return false;
        }
    }
    return covered == qint64(width) * height;
}

} // namespace velomark::live
