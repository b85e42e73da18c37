/*
 * Converts a child panel's layout, look and sources to and from its saved form, and gives the
 * limit messages and checks used when the saved screen is written or read. savedPanelOf and
 * applySavedPanel mirror each other field by field, except for sources, which are only written
 * here. The texts and showLayoutLimit tell the operator when a screen bound stops an action.
 */
#include "live/live_layout_panels.h"

#include "live/child_layout.h"
#include "live/child_panel.h"

#include "foundation/log.h"

#include <QColor>
#include <QMessageBox>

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
    // Keeps only red, green and blue and drops the alpha byte: an opaque red 0xffff0000 is saved
    // as 0xff0000.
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
    // Only a changed view is set, so that an unchanged panel keeps its widgets.
    if (panel.FTypeOfVidget != saved.view)
        panel.setgTypeOfVidget(saved.view); // makes the widgets again when there are some
    panel.setgColorRegim(saved.colorScheme);
    // QColor::fromRgb on a QRgb ignores its alpha byte and gives an opaque colour, so the alpha
    // dropped on saving makes no difference here.
    panel.setgColor(QColor::fromRgb(saved.color));
}

QString panelLimitText()
{
    return QStringLiteral("Панелей не может быть больше %1: панель не разделена.").arg(kLayoutMaxPanels);
}

QString splitTooSmallText()
{
    return QStringLiteral("Панель слишком мала, чтобы ее разделить.");
}

QString recorderLimitText()
{
    return QStringLiteral("Приборов не может быть больше %1: прибор не подключен.").arg(kLayoutMaxRecorders);
}

QString sourceLimitText()
{
    return QStringLiteral("На панели не может быть больше %1 источников, на всех панелях вместе — больше %2: "
                          "выбор не сохранен.")
        .arg(kLayoutMaxSourcesPerPanel)
        .arg(kLayoutMaxSources);
}

void showLayoutLimit(QWidget* parent, const QString& text)
{
    LogWarning(QStringLiteral("LiveLayout"), QStringLiteral("showLayoutLimit"), text);
    // The box is owned by nobody after this call. open() returns at once, and WA_DeleteOnClose
    // frees the box when it is dismissed.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Velomark_PC_program"), text, QMessageBox::Ok,
        parent ? parent->window() : nullptr);
    box->setObjectName(QStringLiteral("layoutLimitMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

int selectionCount(const QString& selection)
{
    // Empty parts from the leading and trailing bars are skipped: "|1;0;3|1;1;0|" counts 2, and an
    // empty string counts 0.
    return int(selection.split(QLatin1Char('|'), Qt::SkipEmptyParts).size());
}

bool savedPanelsTile(const std::vector<SavedPanel>& panels, int width, int height)
{
    std::vector<ChildPlace> places;
    places.reserve(panels.size());
    // Only the neighbour indices and shares go into each place. childrenTile does the layout and
    // the coverage check.
    for (const SavedPanel& s : panels) {
        ChildPlace p;
        p.pos = { s.leftIndex, s.topIndex, s.bottomIndex, s.rightIndex, s.widthPart, s.heightPart };
        places.push_back(p);
    }
    return childrenTile(places, width, height);
}

} // namespace velomark::live
