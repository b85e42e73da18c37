#pragma once
// A printed page of an archive interval: the layout settings the operator chooses
// (scale, legend, time labels, grid, caption), the page areas they give, and the
// drawing of one page after another from the print cache into a page image of the
// printer's size, the curves of the chosen channels with their value scale, time
// labels, gap bands, header and legend. Needs no window: the print dialog, its
// preview and the command line's PDF output all draw their pages here.

#include "datafile/schema.h"
#include "foundation/arch_time.h"
#include "view/view_engine.h"
#include "viewer/viewer_types.h"

#include <QColor>
#include <QImage>
#include <QPageLayout>
#include <QRect>
#include <QSize>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

class QPagedPaintDevice;

enum TLegendType : std::uint8_t { lg_None = 0, lg_Bottom = 1, lg_Left = 2, lg_Page = 3 };
enum TTimeLabelFormat : std::uint8_t { tl_TIME = 0, tl_TIME_MS = 1, tl_DATE_TIME = 2 };
enum TGridLineType : std::uint8_t { ln_light = 0, ln_mid = 1, ln_dark = 2 };

// The layout settings exchanged with the layout dialog.
struct TModelSett {
    std::int32_t scale = 1; // the page scale code (kPageScaleCodes)
    TTimeLabelFormat time_format = tl_TIME;
    TGridLineType grid_line = ln_mid;
    TLegendType legent = lg_None;
    QString caption; // up to kCaptionMaxChars characters
};

inline constexpr int kCaptionMaxChars = 255;

// Page scale codes in the order the layout dialog offers them ("10%" … "1000%"): a
// positive code k draws one line every k page pixels, a negative code -k draws k lines
// per page pixel.
inline constexpr std::array<std::int32_t, 7> kPageScaleCodes { -10, -5, -2, 1, 2, 5, 10 };
inline constexpr const char* kPageScaleItems = "10%;20%;50%;100%;200%;500%;1000%;";
// The position of a code in kPageScaleCodes, -1 for any other value.
int pageScaleIndex(std::int32_t code);

// A rectangle by its edges, right and bottom outside it (as the page geometry is given).
struct TPageRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }
    bool operator==(const TPageRect&) const = default;
};

// The page areas for a page of W x H pixels.
struct TPageLayout {
    TPageRect chart; // outlined; its top 150 pixels are the header band
    TPageRect trends; // the curves (and, at its right, the value scale)
    TPageRect time; // the time labels under the curves
    TPageRect legend; // empty without a legend on the data pages
    int scaleH = 0; // height of the curve area
};

inline constexpr int kPageMargin = 100;
inline constexpr int kPageHeaderBand = 150;
inline constexpr int kPageScaleWidth = 400;
inline constexpr int kPageLeftLegendWidth = 400;
inline constexpr int kPageBottomLegendHeight = 400;
inline constexpr int kPageGapWidth = 100;
inline constexpr int kPageTimeLabelStep = 150;

TPageLayout computePageLayout(int W, int H, TLegendType legend, TTimeLabelFormat format);
// Records per page as the layout dialog shows them: (W - 600, or - 1000 with the left
// legend) div code for a positive code, times |code| for a negative one (never below 0;
// a code of 0 counts as 1).
std::int32_t layoutRecordsPerPage(int pageWidth, std::int32_t code, TLegendType legend);
// The x past which a page ends (lines are drawn while x stays at or left of it).
int pageCurveLimit(const TPageLayout& layout);
// The colours of the horizontal and vertical grid lines for a darkness.
void gridLineColors(TGridLineType type, QColor& horizontal, QColor& vertical);

// Draws the pages of the print cache one after another. The cache is paged through by
// the two events: onQueryNew restarts it at the interval's start, onQueryNext replaces
// it by the next lines of the interval (no lines at the end).
class TPrintPage {
public:
    TPrintPage();

    void SetCashPtr(
        Tarch_union_cash* cache, const TRevision_data* revisions, const TLineMap* pens, const Texec_task* task);
    void setSerialNum(const QString& serial) { FSerialNum = serial; }
    // Page pens are this many times as wide as the screen's pens (printer pixels are small).
    void setPenScale(int scale) { FPenScale = std::max(1, scale); }
    int penScale() const { return FPenScale; }
    const QString& serialNum() const { return FSerialNum; }

    // A new size recomputes the layout.
    void setPageSize(const QSize& size);
    QSize pageSize() const { return FPageSize; }
    void setSettings(const TModelSett& settings);
    const TModelSett& settings() const { return FSett; }
    const TPageLayout& layout() const { return FLayout; }

    std::function<void()> onQueryNew;
    std::function<void()> onQueryNext;

    // Starts again at the interval's start: line 0, the cache's cursor 0, onQueryNew.
    void Restart();
    // Draws the page that starts at the current line; the current line then is the first
    // line of the next page. An empty cache gives a page with its frame and no curves.
    QImage DrawPage();
    // The page last drawn again (after a pen change): from its first line when the cache
    // still holds it, else the print starts again.
    QImage RedrawPage();
    // Whether lines remain after the page last drawn (fetches the next lines when the
    // cache is used up). False on an empty cache: every page loop ends.
    bool MoreLines();
    // The page that lists the channels (for the legend "отдельно").
    QImage DrawLegendPage() const;

    // About the page last drawn.
    int linesOnPage() const { return FLinesOnPage; }
    const QString& firstTime() const { return FFirstTime; }
    const QString& lastTime() const { return FLastTime; }
    QString headerText() const;
    int dataId() const { return FData_Id; }

    // The value scale of the page (percent).
    double newMin() const { return FNewMin; }
    double newMax() const { return FNewMax; }
    double scaleStep() const { return FkRound; }
    int scaleStepCount() const { return FCountOfL; }

private:
    void RecalcScale();
    bool fetchNext();
    void drawFrame(QPainter& p) const;
    void drawScale(QPainter& p) const;
    void drawLegend(QPainter& p) const;
    void drawCurves(QPainter& p);
    void drawGapBand(QPainter& p, int x, const Tarch_time& earlier, const Tarch_time& later) const;
    void drawTimeLabel(QPainter& p, int x, const Tarch_time& t) const;
    void drawHeader(QPainter& p) const;
    int curveY(int position, double value) const;
    int channelCount() const;
    QString channelName(int position) const;
    TColorLineSett pen(int position) const;

    Tarch_union_cash* FData_ptr = nullptr;
    const TRevision_data* FRevision_ptr = nullptr;
    const TLineMap* FColorMap_ptr = nullptr;
    const Texec_task* FExecTask_ptr = nullptr;
    int FData_Id = 0;
    int FPageStartId = 0;
    bool FPageFetched = false; // the cache was replaced while the last page was drawn
    QString FSerialNum;
    QSize FPageSize { 7016, 4961 };
    TModelSett FSett;
    TPageLayout FLayout;
    QColor FGridLineH;
    QColor FGridLineV;
    double FminOfScale = 0.0;
    double FmaxOfScale = 100.0;
    double FNewMin = 0.0;
    double FNewMax = 100.0;
    double FRange = 100.0;
    double FkRound = 5.0;
    int FCountOfL = 0;
    int FminLHeight = 100;
    int FPenScale = 3;
    int FLinesOnPage = 0;
    QString FFirstTime;
    QString FLastTime;
};

// Sends the pages to a printer or a PDF writer: each page image stretched over the
// device's page. Printing all starts with the page drawn last and goes on while lines
// remain; `progress` (page number from 1) may stop it between pages by returning false.
// The legend page follows with the legend "отдельно". Returns the number of pages sent
// (the legend page included), -1 when the device could not be opened.
int PrintCurrentPage(TPrintPage& page, const QImage& current, QPagedPaintDevice& device);
int PrintAllPages(TPrintPage& page, const QImage& current, QPagedPaintDevice& device,
    const std::function<bool(int page)>& progress = {});
// The page size in device pixels of a paged device (its paint rectangle).
QSize devicePageSize(const QPagedPaintDevice& device);
// The paper every printout starts with: A4 landscape with margins of 10 points, as a
// printer's print-to-file offers it. The print dialog and the PDF file written without a
// window both draw into this rectangle, so both break the pages alike.
QPageLayout defaultPrintPageLayout();
