#pragma once
// One tile of the live area: shows the channels, relays and digital inputs chosen for
// it as digital indicators, bars or a trend chart, in one of two colour schemes. In
// design mode it shows lighter bands along the edges the user may drag, and a right
// click opens its menu (colour, split, view, colour scheme, data sources).
//
// The live area (the base panel) splits and lays out the child panels; a child panel
// only tells it what the user asked for through its three events.

#include "device/device_model.h"
#include "device/source_owner.h"
#include "live/child_layout.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QMenu;
class TVidgetDC;
class TVidgetDiagram;
class TVidgetDigital;

namespace velomark::live {
class TChartPanel;
}

// A channel shown by a child panel and its settings as last copied from its recorder.
struct TChanInf {
    std::int16_t DeviceID = 0;
    std::int16_t ChanID = 0; // 0..47
    TChannel_settings ChanSettings;
};

// A relay (0..15) or digital input (0..11) shown by a child panel.
struct TDigitalInf {
    std::int16_t DeviceID = 0;
    std::int16_t ChanID = 0;
    friend bool operator==(const TDigitalInf&, const TDigitalInf&) = default;
};

class TChildPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShownRelays = 16;
    static constexpr int kEdgeBand = 10;

    // Views and colour schemes.
    enum : std::uint8_t { vDigits = 0, vBars = 1, vTrend = 2 };
    enum : std::uint8_t { csSignalling = 0, csIndication = 1 };
    // Where a point lies in design mode: on the bottom or the right sizing edge.
    enum THitEdge { heNone, heBottom, heRight };

    explicit TChildPanel(QWidget* AOwner = nullptr);
    ~TChildPanel() override;

    // The selection of the source panel ("|1;0;3|1;1;0|": device;unit;index with unit 0
    // channel, 1 relay, 2 digital input). A selection without items empties the lists
    // and keeps the widgets; otherwise the widgets are made again.
    void AddSource(const QString& fuSourceString);
    // This panel's selection in the same form: its channels, then its relays, then its
    // inputs, each item followed by "|", and one "|" in front ("|" when nothing is chosen).
    QString SourceString() const;
    void CreateVidgets();
    void DestroyVidgets();
    void ShowVidgets();
    // Background back to the working colour.
    void SetWorkColor();

    QColor gColor() const { return FColor; }
    void setgColor(const QColor& c);
    std::uint8_t gTypeOfVidget() const { return FTypeOfVidget; }
    // Another view: the widgets are made again.
    void setgTypeOfVidget(std::uint8_t view);
    std::uint8_t gColorRegim() const { return FColorRegim; }
    // Another colour scheme, applied to the widgets that exist.
    void setgColorRegim(std::uint8_t scheme);
    bool gDesignMode() const { return FDesignModeTF; }
    void setDesignMode(bool on);

    // Hands a delivered set of values to the widgets of this panel: the channels of that
    // device, and its relays and inputs when a service-protocol source delivered them
    // (digits and bars views). Only marks widgets for painting. While the panel is not
    // shown, indicators and bars only keep each device's latest set for when it is; a
    // chart takes every value into its history.
    void ShowValues(const velomark::device::DeviceValues& v);

    THitEdge HitTest(const QPoint& p) const;
    // The colour of the edge bands: the background lighter by 10 on each component
    // below 250.
    QColor BandColor() const;
    // The panel's menu (for tests and grabs; a right click in design mode opens it).
    QMenu* PopupMenu() const { return FMenu; }

    // The panel's data.
    QColor FColor;
    std::uint8_t FCutDirection = velomark::live::CutVertical;
    TMoveSide FMoveSide;
    TPosPanel FposPanel;
    std::int16_t FpanelID = 0;
    bool FDesignModeTF = false;
    std::uint8_t FTypeOfVidget = vDigits;
    std::int16_t FVerticalPartDC = 65;
    std::int32_t FminWidthOfDM = 100;
    std::int16_t FMarginDC = 5;
    std::int16_t FMarginPanel = 5;
    std::uint8_t FColorRegim = csIndication;
    bool FVidgetCreateTF = false;
    bool FSettingsReadTF = false;
    std::int32_t FDigitalPart = 0;
    std::vector<TChanInf> FUChan; // its size is the channel count
    std::vector<TDigitalInf> FURelay;
    std::vector<TDigitalInf> FUDigitalIn;

    std::vector<TVidgetDC*> cVidgetDC;
    std::vector<TVidgetDiagram*> cVidgetDM; // bar widgets
    velomark::live::TChartPanel* cVidgetCh = nullptr; // trend chart
    // The trend chart's timer period in milliseconds (one pixel a tick).
    static constexpr int kChartPeriod = 200;
    std::vector<TVidgetDigital*> cVidgetDR;
    std::vector<TVidgetDigital*> cVidgetDD;

    // Events, with this panel as sender: split me, my size changed, choose my sources.
    std::function<void(TChildPanel*)> FonCutPanel;
    std::function<void(TChildPanel*)> FonSizePanel;
    std::function<void(TChildPanel*)> FonSourcePanel;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BuildMenu();
    void Cut(std::uint8_t direction);
    void ChangeView(std::uint8_t view);
    void ShowVidgetsDC();
    void ShowVidgetsDM();
    void ArrangeDigital();
    void CopySettings();
    void ApplyColors();
    void UpdateBands();
    void UpdateMouseMode();
    QColor ChannelColor(int k) const;

    void ApplyValues(const velomark::device::DeviceValues& v);

    // The latest set of each device that arrived while the panel was not shown.
    std::vector<velomark::device::DeviceValues> FPending;
    QMenu* FMenu = nullptr;
    QWidget* FBandBottom = nullptr;
    QWidget* FBandRight = nullptr;
    THitEdge FDragEdge = heNone;
    QPoint FDragStart;
    QSize FDragStartSize;
};

namespace velomark::live {

// The working background of a child panel.
inline QColor childWorkColor()
{
    return QColor(44, 62, 80);
}

} // namespace velomark::live
