/*
 * A child panel of the live area: it holds a selection of recorder channels, relays and digital
 * inputs read from a "|"-separated source string, builds the widgets for its view (digit
 * indicators, bar diagrams or one trend chart) and places them with the child_layout arithmetic.
 * Each delivered set of values is then shown on those widgets. In design mode the panel takes
 * every click itself: the right button opens its menu, and a left drag on the bottom or right band
 * resizes it. Splitting, a finished drag and the source dialog are handed to the owner through
 * FonCutPanel, FonSizePanel and FonSourcePanel. The order is AddSource (lists), CreateVidgets
 * (widgets), ShowVidgets (places, and channel settings copied once per build). Values that come
 * while the panel is hidden wait in FPending, one set per device, unless the view is a trend
 * chart.
 */
#include "live/child_panel.h"

#include "device/source_owner.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/measurement.h"
#include "live/bar_diagram.h"
#include "live/digital_widgets.h"
#include "live/trend_chart.h"
#include "toolkit/color_map.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>

using velomark::live::arrangeDigital;
using velomark::live::arrangeDigits;
using velomark::live::DigitalRows;
using velomark::live::digitRect;
using velomark::live::DigitsParams;
using velomark::live::GridPlan;

namespace {

// The smallest size an edge drag leaves a panel.
constexpr int kMinDragSize = 20;

// Parses one item "device;unit;index"; false for anything else.
bool parseItem(const QString& item, int& device, int& unit, int& index)
{
    // Exactly three fields, each trimmed before toInt: " 3 ; 0 ; 7" gives device 3, unit 0, index
    // 7, while "3;0" or "3;0;x" returns false.
    const QStringList parts = item.split(QLatin1Char(';'));
    if (parts.size() != 3)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    device = parts[0].trimmed().toInt(&ok1);
    unit = parts[1].trimmed().toInt(&ok2);
    index = parts[2].trimmed().toInt(&ok3);
    return ok1 && ok2 && ok3;
}

} // namespace

// The bands are made hidden and let mouse events pass, so every press reaches HitTest on the panel
// itself. Mouse tracking gives mouseMoveEvent the moves without a pressed button, which it needs
// to change the cursor over an edge.
TChildPanel::TChildPanel(QWidget* AOwner)
    : QWidget(AOwner)
    , FColor(velomark::live::childWorkColor())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMouseTracking(true);
    auto band = [this] {
        auto* b = new QWidget(this);
        b->setAttribute(Qt::WA_TransparentForMouseEvents);
        b->setAutoFillBackground(true);
        b->hide();
        return b;
    };
    FBandBottom = band();
    FBandRight = band();
    BuildMenu();
}

TChildPanel::~TChildPanel() = default;

void TChildPanel::BuildMenu()
{
    FMenu = new QMenu(this);
    FMenu->addAction(QStringLiteral("Изменить цвет"), this, [this] {
        // bounded(255) yields 0..254, so each random component stays below 255.
        auto* rnd = QRandomGenerator::global();
        setgColor(QColor(rnd->bounded(255), rnd->bounded(255), rnd->bounded(255)));
    });
    FMenu->addAction(QStringLiteral("Разделить по вертикали"), this, [this] { Cut(velomark::live::CutVertical); });
    FMenu->addAction(QStringLiteral("Разделить по горизонтали"), this, [this] { Cut(velomark::live::CutHorizontal); });
    QMenu* view = FMenu->addMenu(QStringLiteral("Вид отображения"));
    view->addAction(QStringLiteral("Цифры"), this, [this] { ChangeView(vDigits); })->setObjectName("subDC");
    view->addAction(QStringLiteral("Гистограммы"), this, [this] { ChangeView(vBars); })->setObjectName("subDM");
    view->addAction(QStringLiteral("График"), this, [this] { ChangeView(vTrend); })->setObjectName("subCh");
    QMenu* scheme = FMenu->addMenu(QStringLiteral("Цветовая схема"));
    scheme->addAction(QStringLiteral("Цветовая сигнализация"), this, [this] { setgColorRegim(csSignalling); })
        ->setObjectName("subColor0");
    scheme->addAction(QStringLiteral("Цветовая индикация"), this, [this] { setgColorRegim(csIndication); })
        ->setObjectName("subColor1");
    FMenu->addAction(QStringLiteral("Источники данных"), this, [this] {
        if (FonSourcePanel)
            FonSourcePanel(this);
    });
}

void TChildPanel::Cut(std::uint8_t direction)
{
    // The direction is stored before FonCutPanel is raised, so it is already set while the handler
    // runs.
    FCutDirection = direction;
    if (FonCutPanel)
        FonCutPanel(this);
}

void TChildPanel::ChangeView(std::uint8_t view)
{
    // Rebuilds the widgets for the new kind. With an empty selection CreateVidgets returns at
    // once, so only the stored kind changes.
    FTypeOfVidget = view;
    CreateVidgets();
    update();
}

void TChildPanel::setgTypeOfVidget(std::uint8_t view)
{
    ChangeView(view);
}

void TChildPanel::setgColor(const QColor& c)
{
    // Besides the repaint, the bands are refreshed because their shade is derived from this
    // colour.
    FColor = c;
    UpdateBands();
    update();
}

void TChildPanel::SetWorkColor()
{
    setgColor(velomark::live::childWorkColor());
}

void TChildPanel::setgColorRegim(std::uint8_t scheme)
{
    // Only the value fonts and bar colours are redone; the widgets themselves stay.
    FColorRegim = scheme;
    ApplyColors();
}

void TChildPanel::setDesignMode(bool on)
{
    // Any drag in progress is dropped; leaving design mode also clears a resize cursor left over
    // from an edge.
    FDesignModeTF = on;
    FDragEdge = heNone;
    if (!on)
        unsetCursor();
    UpdateBands();
    UpdateMouseMode();
    update();
}

QColor TChildPanel::BandColor() const
{
    // 245..249 would pass 255: they stop at white's component.
    auto lighter = [](int c) { return c >= 250 ? c : std::min(255, c + 10); };
    return QColor(lighter(FColor.red()), lighter(FColor.green()), lighter(FColor.blue()));
}

void TChildPanel::UpdateBands()
{
    // Each band is kEdgeBand thick along the bottom or right edge and shows only in design mode on
    // an edge whose move flag is 1.
    const QColor c = BandColor();
    for (QWidget* b : { FBandBottom, FBandRight }) {
        QPalette pal = b->palette();
        pal.setColor(QPalette::Window, c);
        b->setPalette(pal);
    }
    FBandBottom->setGeometry(0, height() - kEdgeBand, width(), kEdgeBand);
    FBandRight->setGeometry(width() - kEdgeBand, 0, kEdgeBand, height());
    FBandBottom->setVisible(FDesignModeTF && FMoveSide.sBottom == 1);
    FBandRight->setVisible(FDesignModeTF && FMoveSide.sRight == 1);
    // The bands lie over the widgets; the bottom one wins in the corner.
    FBandRight->raise();
    FBandBottom->raise();
}

void TChildPanel::UpdateMouseMode()
{
    // In design mode the panel takes every click (edges, menu); the widgets take none.
    for (QObject* o : children()) {
        // The bands already let clicks through and the menu is a popup, so they are skipped. This
        // covers only the children that exist now, which is why CreateVidgets calls it after
        // making new widgets.
        if (auto* w = qobject_cast<QWidget*>(o); w && w != FBandBottom && w != FBandRight && w != FMenu)
            w->setAttribute(Qt::WA_TransparentForMouseEvents, FDesignModeTF);
    }
}

TChildPanel::THitEdge TChildPanel::HitTest(const QPoint& p) const
{
    // Bottom is tested before right, so a press in the corner where both bands meet drags the
    // bottom edge, the same band that lies on top there.
    if (!FDesignModeTF || !rect().contains(p))
        return heNone;
    if (FMoveSide.sBottom == 1 && p.y() >= height() - kEdgeBand)
        return heBottom;
    if (FMoveSide.sRight == 1 && p.x() >= width() - kEdgeBand)
        return heRight;
    return heNone;
}

void TChildPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The indicators paint all of their own areas: only what lies between them is filled.
    velomark::live::fillUncovered(p, *this, FColor);
    if (FDesignModeTF) {
        // The band colour is also painted under the band widgets.
        if (FMoveSide.sBottom == 1)
            p.fillRect(QRect(0, height() - kEdgeBand, width(), kEdgeBand), BandColor());
        if (FMoveSide.sRight == 1)
            p.fillRect(QRect(width() - kEdgeBand, 0, kEdgeBand, height()), BandColor());
    }
}

void TChildPanel::resizeEvent(QResizeEvent* event)
{
    // The bands follow the new size at once; the widgets are laid out again only once they exist.
    QWidget::resizeEvent(event);
    UpdateBands();
    if (FVidgetCreateTF)
        ShowVidgets();
}

void TChildPanel::mousePressEvent(QMouseEvent* event)
{
    // Outside design mode the press goes on to the default handling.
    if (!FDesignModeTF) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::RightButton) {
        FMenu->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The start is kept in global coordinates, so the offset stays right while the panel's own
    // size changes under the cursor.
    FDragEdge = HitTest(event->position().toPoint());
    if (FDragEdge == heNone)
        return;
    // Raised so that a panel growing over its neighbours paints above them during the drag.
    raise();
    FDragStart = event->globalPosition().toPoint();
    FDragStartSize = size();
}

void TChildPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!FDesignModeTF)
        return;
    if (FDragEdge == heNone) {
        switch (HitTest(event->position().toPoint())) {
        case heBottom:
            setCursor(Qt::SizeVerCursor);
            break;
        case heRight:
            setCursor(Qt::SizeHorCursor);
            break;
        default:
            unsetCursor();
        }
        return;
    }
    // Example: a start height of 200, an area 600 high and the panel at y 150 give mostHeight 450.
    // A drag of +300 stops at 450 and a drag of -250 stops at 20. If less than 20 remains, the
    // limit is 20, which keeps clamp's bounds in order.
    const QPoint d = event->globalPosition().toPoint() - FDragStart;
    // an edge stops at the live area's edge (the shares are bounded when it is let go)
    const QWidget* area = parentWidget();
    const int mostHeight = area ? std::max(kMinDragSize, area->height() - y()) : INT_MAX;
    const int mostWidth = area ? std::max(kMinDragSize, area->width() - x()) : INT_MAX;
    if (FDragEdge == heBottom)
        resize(width(), std::clamp(FDragStartSize.height() + d.y(), kMinDragSize, mostHeight));
    else
        resize(std::clamp(FDragStartSize.width() + d.x(), kMinDragSize, mostWidth), height());
}

void TChildPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left release that ends an edge drag counts; the owner is told once per drag, after
    // the rectangle is final.
    if (FDragEdge == heNone || event->button() != Qt::LeftButton)
        return;
    FDragEdge = heNone;
    if (FonSizePanel)
        FonSizePanel(this);
}

// ---------------------------------------------------------------- sources

void TChildPanel::AddSource(const QString& fuSourceString)
{
    // The old lists are cleared first, so an empty or fully invalid string leaves empty lists
    // while the existing widgets stay. One leading and one trailing "|" are stripped:
    // "|3;0;7|3;1;2|" yields the items "3;0;7" and "3;1;2".
    FUChan.clear();
    FURelay.clear();
    FUDigitalIn.clear();
    QString s = fuSourceString;
    if (s.startsWith(QLatin1Char('|')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char('|')))
        s.chop(1);
    if (s.isEmpty())
        return;
    for (const QString& item : s.split(QLatin1Char('|'))) {
        int device = 0, unit = 0, index = 0;
        // The device must be 1..32767 so that it fits the int16 fields, and the index must not be
        // negative.
        if (!parseItem(item, device, unit, index) || device <= 0 || device > 32767 || index < 0)
            continue; // not an item of a selection
        // Unit 0 is a channel, 1 a relay and 2 a digital input, each checked against its own
        // count. Any other unit or an index past the count is dropped silently, while duplicates
        // are kept.
        if (unit == 0 && index < velomark::device::kChannelCount) {
            TChanInf c;
            c.DeviceID = std::int16_t(device);
            c.ChanID = std::int16_t(index);
            FUChan.push_back(c);
        } else if (unit == 1 && index < kShownRelays) {
            FURelay.push_back(TDigitalInf { std::int16_t(device), std::int16_t(index) });
        } else if (unit == 2 && index < velomark::device::kDigitalInCount) {
            FUDigitalIn.push_back(TDigitalInf { std::int16_t(device), std::int16_t(index) });
        }
    }
    CreateVidgets();
    update();
}

QString TChildPanel::SourceString() const
{
    // Channels come first, then relays, then inputs, each item ending in "|" and the whole string
    // starting with one, e.g. "|3;0;7|3;1;2|". An empty selection gives "|". Read back by
    // AddSource, it gives the same lists, grouped by kind.
    QString s;
    for (const TChanInf& c : FUChan)
        s += QStringLiteral("%1;0;%2|").arg(c.DeviceID).arg(c.ChanID);
    for (const TDigitalInf& r : FURelay)
        s += QStringLiteral("%1;1;%2|").arg(r.DeviceID).arg(r.ChanID);
    for (const TDigitalInf& d : FUDigitalIn)
        s += QStringLiteral("%1;2;%2|").arg(d.DeviceID).arg(d.ChanID);
    return QLatin1Char('|') + s;
}

// ---------------------------------------------------------------- widgets

void TChildPanel::CreateVidgets()
{
    // With nothing selected no widget is rebuilt and the old ones remain.
    if (FUChan.empty() && FURelay.empty() && FUDigitalIn.empty())
        return;
    // Clearing the flag makes the next ShowVidgets copy the channel settings into the new widgets.
    FSettingsReadTF = false;
    DestroyVidgets();
    // Relays are made before inputs, the same order ArrangeDigital lays them out in as one
    // sequence.
    auto addDigital = [this] {
        for (std::size_t i = 0; i < FURelay.size(); ++i)
            cVidgetDR.push_back(new TVidgetDigital(this, 0));
        for (std::size_t i = 0; i < FUDigitalIn.size(); ++i)
            cVidgetDD.push_back(new TVidgetDigital(this, 1));
    };
    if (FTypeOfVidget == vDigits) {
        for (std::size_t k = 0; k < FUChan.size(); ++k)
            cVidgetDC.push_back(new TVidgetDC(this));
        addDigital();
    } else if (FTypeOfVidget == vBars) {
        for (std::size_t k = 0; k < FUChan.size(); ++k)
            cVidgetDM.push_back(new TVidgetDiagram(this));
        addDigital();
    } else if (!FUChan.empty()) {
        // One chart filling the panel, its scale from the first channel, one trend per
        // channel; no relay or input indicators.
        cVidgetCh = new velomark::live::TChartPanel(this);
        cVidgetCh->setGeometry(rect());
        cVidgetCh->setgOrientation(0);
        // The chart's single scale comes from the first channel's settings, whatever the scales of
        // the others.
        const TChannel_settings& first = FUChan.front().ChanSettings;
        cVidgetCh->SetScale(first.scale_min, first.scale_max, first.point_pos);
        cVidgetCh->setgCountOfTrends(int(FUChan.size()));
        cVidgetCh->CreateTrends();
        cVidgetCh->ShowChart();
        cVidgetCh->StartTimer(kChartPeriod);
        cVidgetCh->show();
    }
    for (QWidget* w : cVidgetDC)
        w->show();
    for (QWidget* w : cVidgetDM)
        w->show();
    for (QWidget* w : cVidgetDR)
        w->show();
    for (QWidget* w : cVidgetDD)
        w->show();
    // The flag is set first, then the new widgets get the design-mode mouse setting and the bands
    // are raised over them before the layout.
    FVidgetCreateTF = true;
    UpdateMouseMode();
    UpdateBands();
    ShowVidgets();
}

void TChildPanel::DestroyVidgets()
{
    if (!FVidgetCreateTF)
        return;
    // In trend view the other lists are empty, because CreateVidgets fills them only for the digit
    // and bar views.
    if (cVidgetCh) {
        cVidgetCh->StopTimer();
        delete cVidgetCh;
        cVidgetCh = nullptr;
    } else {
        for (auto* w : cVidgetDC)
            delete w;
        for (auto* w : cVidgetDM)
            delete w;
        for (auto* w : cVidgetDR)
            delete w;
        for (auto* w : cVidgetDD)
            delete w;
    }
    cVidgetDC.clear();
    cVidgetDM.clear();
    cVidgetDR.clear();
    cVidgetDD.clear();
    FVidgetCreateTF = false;
}

void TChildPanel::ShowVidgets()
{
    // The chart is given a new geometry only when it differs from the panel's rectangle.
    if (FTypeOfVidget == vDigits)
        ShowVidgetsDC();
    else if (FTypeOfVidget == vBars)
        ShowVidgetsDM();
    else if (cVidgetCh && cVidgetCh->geometry() != rect())
        cVidgetCh->setGeometry(rect()); // the chart lays itself out and redraws
}

void TChildPanel::ArrangeDigital()
{
    // Relays, then inputs, as one 1-based sequence. Example: 3 items in a panel 400x300 fit one
    // row of 3 (3*50+10 < 400), widened to 120 (3*120+10 = 370 < 400). The row's top is 300-2-55 =
    // 243, so the items sit at x 5, 125 and 245 with digitalPart 57.
    std::vector<TVidgetDigital*> items(cVidgetDR);
    items.insert(items.end(), cVidgetDD.begin(), cVidgetDD.end());
    const DigitalRows d = arrangeDigital(int(items.size()), width(), height());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int k = int(i) + 1;
        TVidgetDigital* w = items[i];
        // The lists may have been emptied by a selection without items while the widgets
        // stay: those keep their captions.
        const bool relay = i < cVidgetDR.size();
        const std::size_t j = relay ? i : i - cVidgetDR.size();
        const std::vector<TDigitalInf>& list = relay ? FURelay : FUDigitalIn;
        // The caption is the index plus one, so index 0 reads "1".
        if (j < list.size())
            w->setgText(QString::number(list[j].ChanID + 1));
        if (k <= d.placed) {
            w->setGeometry(d.itemRect(k));
            w->show();
        } else {
            w->hide();
        }
    }
    // Kept for the digit and bar layouts, which leave this strip at the bottom free.
    FDigitalPart = d.digitalPart;
}

void TChildPanel::ShowVidgetsDC()
{
    ArrangeDigital();
    if (cVidgetDC.empty())
        return;
    // The channel settings are copied only once per build, not on every resize.
    if (!FSettingsReadTF)
        CopySettings();
    const DigitsParams p { FMarginPanel, FMarginDC, FVerticalPartDC };
    const GridPlan plan = arrangeDigits(int(cVidgetDC.size()), width(), height(), FDigitalPart, p);
    // A panel too small for one indicator shows none, rather than the indicators where
    // its last size put them, over the relay rows or beyond its edges.
    for (std::size_t i = 0; i < cVidgetDC.size(); ++i) {
        if (plan.empty()) {
            cVidgetDC[i]->hide();
            continue;
        }
        cVidgetDC[i]->setGeometry(digitRect(plan, int(i) + 1, p));
        cVidgetDC[i]->show();
    }
}

void TChildPanel::ShowVidgetsDM()
{
    ArrangeDigital();
    if (cVidgetDM.empty())
        return;
    if (!FSettingsReadTF)
        CopySettings();
    const GridPlan plan = velomark::live::arrangeBars(
        int(cVidgetDM.size()), width(), height(), FDigitalPart, FminWidthOfDM, FMarginPanel);
    for (std::size_t i = 0; i < cVidgetDM.size(); ++i) {
        // One log line for each bar widget on every layout.
        LogInfo(QStringLiteral("ChildPanel"), QStringLiteral("ShowVidgetsDM"),
            QStringLiteral("Start for vidget ") + QString::number(i));
        TVidgetDiagram* dm = cVidgetDM[i];
        const QRect r = velomark::live::barRect(plan, int(i) + 1, FMarginPanel);
        dm->setgColor(velomark::live::childWorkColor());
        // An unchanged geometry would bring no resize, so the diagram is laid out explicitly.
        if (dm->geometry() == r)
            dm->ResizeDiagram();
        else
            dm->setGeometry(r); // its resize lays the diagram out
    }
}

void TChildPanel::CopySettings()
{
    // Widgets and channels are paired by index, up to the shorter list.
    for (std::size_t k = 0; k < cVidgetDC.size() && k < FUChan.size(); ++k) {
        const TChannel_settings& s = FUChan[k].ChanSettings;
        TVidgetDC* dc = cVidgetDC[k];
        dc->setgName(s.name_of_channel.text());
        dc->setgUnit(s.unit_of_measure.text());
        dc->setgminOfScale(s.scale_min);
        dc->setgmaxOfScale(s.scale_max);
        dc->setgPointPos(s.point_pos);
        dc->setgCountOfBits(s.count_of_bits);
        dc->SetSettingsOfDC();
    }
    for (std::size_t k = 0; k < cVidgetDM.size() && k < FUChan.size(); ++k) {
        const TChannel_settings& s = FUChan[k].ChanSettings;
        TVidgetDiagram* dm = cVidgetDM[k];
        // A bar widget embeds a digit indicator, which gets the same settings as a standalone one,
        // and the bar's own scale is then set.
        TVidgetDC* dc = dm->cVidgetDC;
        dc->setgName(s.name_of_channel.text());
        dc->setgUnit(s.unit_of_measure.text());
        dc->setgminOfScale(s.scale_min);
        dc->setgmaxOfScale(s.scale_max);
        dc->setgPointPos(s.point_pos);
        dc->setgCountOfBits(s.count_of_bits);
        dc->SetSettingsOfDC();
        dm->setgminOfScale(float(s.scale_min));
        dm->setgmaxOfScale(float(s.scale_max));
        dm->setgPointPos(s.point_pos);
        dm->setgCountOfBits(s.count_of_bits);
        dm->testScale();
    }
    FSettingsReadTF = true;
    ApplyColors();
}

QColor TChildPanel::ChannelColor(int k) const
{
    static const TColorMap palette;
    // Channel k (from 0) takes the palette entry of its index, as the trends of a chart
    // do; the signalling scheme gives every channel entry 1.
    const int entry = FColorRegim == csSignalling ? 1 : k % TColorMap::ColorCount;
    return velomark::ui::toQColor(palette.GetColorByIndex(entry));
}

void TChildPanel::ApplyColors()
{
    for (std::size_t k = 0; k < cVidgetDC.size(); ++k)
        cVidgetDC[k]->cValuePanel->setgFontColor(ChannelColor(int(k)));
    for (std::size_t k = 0; k < cVidgetDM.size(); ++k) {
        cVidgetDM[k]->setgValueDColor(ChannelColor(int(k)));
        cVidgetDM[k]->cVidgetDC->cValuePanel->setgFontColor(ChannelColor(int(k)));
    }
}

void TChildPanel::ShowValues(const velomark::device::DeviceValues& v)
{
    // Before the widgets exist, values are dropped, not kept.
    if (!FVidgetCreateTF)
        return;
    if (!isVisible() && FTypeOfVidget != vTrend) {
        // Nothing to paint: keep the device's latest set for when the panel is shown.
        for (auto& p : FPending) {
            // A newer set replaces the device's waiting one, so at most one set per device waits;
            // a trend view takes values even while hidden.
            if (p.deviceID == v.deviceID) {
                p = v;
                return;
            }
        }
        FPending.push_back(v);
        return;
    }
    ApplyValues(v);
}

void TChildPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    std::vector<velomark::device::DeviceValues> pending;
    // Swapped out first, so FPending is empty once the waiting sets have been applied.
    pending.swap(FPending);
    for (const auto& v : pending)
        ApplyValues(v);
}

void TChildPanel::ApplyValues(const velomark::device::DeviceValues& v)
{
    // One shared formatting object serves every panel.
    static TFunctionClass fn;
    for (std::size_t k = 0; k < FUChan.size(); ++k) {
        const TChanInf& c = FUChan[k];
        // Values of other devices and channel numbers outside the device's range are skipped.
        if (c.DeviceID != v.deviceID || c.ChanID < 0 || c.ChanID >= velomark::device::kChannelCount)
            continue;
        const double value = v.values.gChanValue[std::size_t(c.ChanID)];
        if (FTypeOfVidget == vDigits && k < cVidgetDC.size())
            // A failed measurement reads "nan", as everywhere else, not as its marker number.
            cVidgetDC[k]->ShowValue(value == velomark::kFailedMeasurement
                    ? QStringLiteral("nan")
                    : fn.RoundFloat(float(value), c.ChanSettings.point_pos));
        else if (FTypeOfVidget == vBars && k < cVidgetDM.size())
            cVidgetDM[k]->setgValueD(float(value));
        else if (FTypeOfVidget == vTrend && cVidgetCh)
            cVidgetCh->NewValue(int(k), float(value));
    }
    // Relays and inputs are set only for values of the R_VELOWORKER_TCP and R_VELOWORKER_485
    // kinds, and never in trend view, which has no such widgets.
    const bool service = v.kind == R_VELOWORKER_TCP || v.kind == R_VELOWORKER_485;
    if (!service || FTypeOfVidget == vTrend)
        return;
    // Each indicator is paired with its list entry by position, and its ChanID indexes the relay
    // array.
    for (std::size_t j = 0; j < FURelay.size() && j < cVidgetDR.size(); ++j) {
        if (FURelay[j].DeviceID == v.deviceID)
            cVidgetDR[j]->setgValue(v.values.gRelay[std::size_t(FURelay[j].ChanID)]);
    }
    for (std::size_t j = 0; j < FUDigitalIn.size() && j < cVidgetDD.size(); ++j) {
        if (FUDigitalIn[j].DeviceID == v.deviceID)
            cVidgetDD[j]->setgValue(v.values.gDigitalIn[std::size_t(FUDigitalIn[j].ChanID)]);
    }
}
