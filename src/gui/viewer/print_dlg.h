#pragma once
// The print dialog of the archive viewer: it covers the chart, the navigation bar and
// the table, shows the page being printed in a preview, and has a control column with
// the layout dialog's button, the interval to print, the pens, and printing the
// current page or all pages to a printer (or a PDF file). The layout dialog edits the
// scale, the legend position, the time labels, the grid lines and the caption.

#include "foundation/arch_time.h"
#include "toolkit/dt_btn.h"
#include "view/view_engine.h"
#include "viewer/arch_view_panel.h"
#include "viewer/print_page.h"
#include "viewer/viewer_types.h"

#include <QImage>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QLineEdit;
class QPrinter;
class TMultiButtonPanel;
class TSelectTimeDlg;
class TTrendSettDlg;

// Shows the page image stretched over the panel.
class TPreviewPanel : public TArchView_Widget_panel {
public:
    explicit TPreviewPanel(QWidget* owner);
    const QImage& gBitmap() const { return FBitMap; }
    void set_gBitmap(const QImage& img);

protected:
    void PaintContent(QPainter& p) override;

private:
    QImage FBitMap;
};

// The layout dialog (500 x 400).
class TPrintModelDlg : public TArchView_Widget_panel {
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 400;

    explicit TPrintModelDlg(QWidget* owner);

    // Copies the settings and sets the selectors from them.
    void SetSettingsToDlg(const TModelSett& settings);
    const TModelSett& settings() const { return FModel_sett; }
    int gBmpWidth() const { return FBmpWidth; }
    void set_gBmpWidth(int width);
    int recCount() const { return FRecCount; }
    QString recCountText() const;
    bool gVisible() const { return isVisible(); }
    void set_gVisible(bool on) { setVisible(on); }

    TMultiButtonPanel* FScaleSelect = nullptr;
    TMultiButtonPanel* FLegendSelect = nullptr;
    TMultiButtonPanel* FTimeSelect = nullptr;
    TMultiButtonPanel* FGrigSelect = nullptr;
    QLineEdit* FCaptionEdit = nullptr;
    TDT_btn FCancelBtn;
    TDT_btn FApplyBtn;

    // A left press at a dialog point (what the mouse does).
    void press(const QPoint& pos);

    std::function<void(QObject* sender, const TModelSett& settings)> onApplySett;
    std::function<void(QObject* sender)> onCloseDlg;

protected:
    void PaintContent(QPainter& p) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void UpdateRecCount();
    TModelSett FModel_sett;
    int FRecCount = 0;
    int FBmpWidth = 7016;
};

enum Tdate_btn : std::uint8_t { btn_from = 0, btn_to = 1 };

class TPrintDlgPanel : public TArchView_Widget_panel {
public:
    static constexpr int kControlWidth = 300;

    explicit TPrintDlgPanel(QWidget* owner);
    ~TPrintDlgPanel() override;

    // The print cache and what belongs to it; the print starts at its first line.
    void SetCashPtr(Tarch_union_cash* cache, const TRevision_data* revisions, TTime_Interval* interval, TLineMap* pens,
        const Texec_task* task);
    // Draws the current page and shows it in the preview.
    void ShowDataFromCash();
    void DropActiveBtn();
    bool gPreviewShow() const;
    void set_gPreviewShow(bool on);
    const TTime_Interval& gArch_Interval() const { return FArch_Interval; }
    void set_gArch_Interval(const TTime_Interval& interval) { FArch_Interval = interval; }
    void set_gSerialNum(const QString& serial) { FPage.setSerialNum(serial); }

    TPrintPage& page() { return FPage; }
    const QImage& bitmap() const { return FBitMap; }
    TPreviewPanel* previewPanel() const { return FPreviewPanel; }
    TPrintModelDlg* modelDlg() const { return dlgModel; }
    TSelectTimeDlg* timeDlg() const;
    TTrendSettDlg* trendDlg() const;
    bool locked() const;
    QRect controlRect() const;
    QRect channelsRect() const;
    int penRowHeight() const;

    TDT_btn btnModelEdit;
    TDT_btn btnPrintOne;
    TDT_btn btnPrintAll;
    TDT_btn btnClosePrint;
    TDT_btn FTimeFromBtn;
    TDT_btn FTimeToBtn;

    // What the buttons do.
    void OpenModelDlg();
    void ApplySettings(const TModelSett& settings);
    void OpenTimeDlg(Tdate_btn which);
    void ApplyTime(const Tarch_time& time);
    void OpenPenDlg(int position);
    // Print the current page / all pages: the printer is chosen by `FChoosePrinter`
    // (the platform's print dialog, which offers printing into a PDF file as well).
    // False when nothing was printed.
    // Asks for the printer; false when printing cannot start or the operator declined.
    bool ChoosePrinter();
    bool PrintOne();
    bool PrintAll();
    // Starts the print again at the interval's start and redraws the page.
    void RestartPrint();

    // A left press at a panel point (what the mouse does).
    void press(const QPoint& pos);

    // Shows the platform's print dialog for the printer; false when the operator cancels.
    std::function<bool(QWidget* parent, QPrinter& printer)> FChoosePrinter;

    std::function<void(QObject* sender)> onQueryNew;
    std::function<void(QObject* sender)> onQueryNext;
    std::function<void(QObject* sender)> onCloseDlg;

protected:
    void PaintContent(QPainter& p) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layoutControls();
    void placePreview();
    QSize printerPageSize();
    std::vector<TDT_btn*> buttons();

    TPrintPage FPage;
    QImage FBitMap;
    TPreviewPanel* FPreviewPanel = nullptr;
    TPrintModelDlg* dlgModel = nullptr;
    std::unique_ptr<QPrinter> FPrinter;
    QPointer<TSelectTimeDlg> FTimeDlg;
    Tdate_btn FTimeDlgOwner = btn_from;
    QPointer<TTrendSettDlg> FTrend_dlg;
    Tarch_union_cash* FData_ptr = nullptr;
    TTime_Interval* FUser_Interval = nullptr;
    TLineMap* FColorMap_ptr = nullptr;
    const Texec_task* FExecTask_ptr = nullptr;
    const TRevision_data* FRevision_ptr = nullptr;
    TTime_Interval FArch_Interval;
    bool FPreviewOn = true;
    bool FPrinting = false; // pages are being sent: clicks wait for the end
};
