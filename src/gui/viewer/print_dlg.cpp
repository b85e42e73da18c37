/*
 * Three panels for printing the archive: a preview that shows a scaled copy of the page image, a
 * layout dialog for scale, legend, time format, grid lines and caption, and the print panel that
 * owns both. The print panel hands the cache, revisions and pens to FPage, which draws pages; each
 * draw replaces FBitMap and the preview's copy. Its right-hand control column holds the time range
 * buttons, the pen list and the print buttons, and every click goes through press(), which ignores
 * all input while printing or while the layout dialog is shown. The time and pen dialogs are
 * recreated on each open and delete themselves when closed.
 */
#include "viewer/print_dlg.h"

#include "foundation/records.h"
#include "foundation/text_format.h"
#include "toolkit/buttons.h"
#include "toolkit/theme_colors.h"
#include "viewer/drawn_button.h"
#include "viewer/select_time_dlg.h"
#include "viewer/trend_sett_dlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>

#include <algorithm>

using velomark::ui::themeColor;
using velomark::ui::toQColor;

namespace {

// Takes exclusive right and bottom edges, while QRect's corner form is inclusive: edges(5, 5, 495,
// 25) is 490 wide and 20 high.
QRect edges(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Writes the text in the largest size up to pointSize whose extent fits the box.
void drawLabel(QPainter& p, const QRect& r, const QString& text, int pointSize, int flags = Qt::AlignCenter)
{
    QFont f(QStringLiteral("Tahoma"));
    // Shrinks one point at a time; at 7 points it stops even if the text still overflows. A
    // 16-point label that first fits at 13 points is drawn at 13.
    for (int size = pointSize;; --size) {
        f.setPointSize(size);
        const QRect need = QFontMetrics(f).boundingRect(r, flags, text);
        if ((need.width() <= r.width() && need.height() <= r.height()) || size <= 7)
            break;
    }
    p.setFont(f);
    p.drawText(r, flags, text);
}

bool platformPrintDialog(QWidget* parent, QPrinter& printer)
{
    // Accepted only when the user confirms; it is the default chooser that the print panel stores
    // in FChoosePrinter.
    QPrintDialog dlg(&printer, parent);
    dlg.setWindowTitle(QStringLiteral("Печать"));
    return dlg.exec() == QDialog::Accepted;
}

} // namespace

// ---- TPreviewPanel ----

TPreviewPanel::TPreviewPanel(QWidget* owner)
    : TArchView_Widget_panel(owner)
{
    set_gColor(themeColor(9));
}

void TPreviewPanel::set_gBitmap(const QImage& img)
{
    // The preview keeps a copy at about its own size: a page at printer resolution is large.
    FBitMap = img.isNull() ? img
                           : img.scaled(std::max(1, width()) * 2, std::max(1, height()) * 2, Qt::KeepAspectRatio,
                               Qt::SmoothTransformation);
    update();
}

void TPreviewPanel::PaintContent(QPainter& p)
{
    p.fillRect(rect(), gColor());
    if (!FBitMap.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The image is stretched to the whole panel; placePreview gives the panel the page's
        // aspect ratio so the page is not distorted.
        p.drawImage(rect(), FBitMap);
    }
}

// ---- TPrintModelDlg ----

TPrintModelDlg::TPrintModelDlg(QWidget* owner)
    : TArchView_Widget_panel(owner)
    , FCancelBtn(makeViewerButton(QRect(kWidth - 230, kHeight - 35, 100, 30), QStringLiteral("Отмена")))
    , FApplyBtn(makeViewerButton(QRect(kWidth - 120, kHeight - 35, 110, 30), QStringLiteral("Применить")))
{
    set_gColor(themeColor(0));
    setgFontColor(themeColor(9));
    set_gBorder(QStringLiteral("1111"));
    setgBorderColor(themeColor(9));
    setMouseTracking(true);
    resize(kWidth, kHeight);
    // Each selector is a 490 by 35 row of buttons built from a semicolon-separated item list.
    const auto selector = [this](const QString& items, int y) {
        auto* s = new TMultiButtonPanel(this, items);
        s->setgButtonStyle(gr_btn_style2);
        s->setAutoSize(false);
        s->SetSize(QRect(5, y, 490, 35));
        return s;
    };
    FScaleSelect = selector(QString::fromLatin1(kPageScaleItems), 30);
    FLegendSelect = selector(QStringLiteral("нет;снизу;слева;отдельно"), 125);
    FTimeSelect = selector(QStringLiteral("hh:mm:ss;hh:mm:ss.msec;dd.mm hh:mm:ss"), 200);
    FGrigSelect = selector(QStringLiteral("тонкие;нормальные;толстые;"), 275);
    // Indexes are clamped into the code table's range; scale and legend change how many records
    // fit on a page, so only these two recount.
    FScaleSelect->FChangeIndex = [this](QObject*, int i) {
        FModel_sett.scale = kPageScaleCodes[static_cast<std::size_t>(std::clamp(i, 0, 6))];
        UpdateRecCount();
    };
    FLegendSelect->FChangeIndex = [this](QObject*, int i) {
        FModel_sett.legent = static_cast<TLegendType>(std::clamp(i, 0, 3));
        UpdateRecCount();
    };
    FTimeSelect->FChangeIndex
        = [this](QObject*, int i) { FModel_sett.time_format = static_cast<TTimeLabelFormat>(std::clamp(i, 0, 2)); };
    FGrigSelect->FChangeIndex
        = [this](QObject*, int i) { FModel_sett.grid_line = static_cast<TGridLineType>(std::clamp(i, 0, 2)); };
    FCaptionEdit = new QLineEdit(this);
    // The caption is capped at kCaptionMaxChars both here and when it is applied.
    FCaptionEdit->setMaxLength(kCaptionMaxChars);
    FCaptionEdit->setGeometry(110, 325, 385, 28);
    FCaptionEdit->setPlaceholderText(QStringLiteral("подпись над заголовком страницы"));
    UpdateRecCount();
}

void TPrintModelDlg::SetSettingsToDlg(const TModelSett& settings)
{
    FModel_sett = settings;
    // A scale code that pageScaleIndex reports as negative falls back to the first item.
    FScaleSelect->setgItemIndex(std::max(0, pageScaleIndex(settings.scale)));
    FLegendSelect->setgItemIndex(settings.legent);
    FTimeSelect->setgItemIndex(settings.time_format);
    FGrigSelect->setgItemIndex(settings.grid_line);
    FCaptionEdit->setText(settings.caption);
    UpdateRecCount();
}

void TPrintModelDlg::set_gBmpWidth(int width)
{
    FBmpWidth = width;
    UpdateRecCount();
}

void TPrintModelDlg::UpdateRecCount()
{
    // Records per page depend on the page width, the scale and the legend position; the count is
    // shown by PaintContent.
    FRecCount = layoutRecordsPerPage(FBmpWidth, FModel_sett.scale, FModel_sett.legent);
    update();
}

QString TPrintModelDlg::recCountText() const
{
    return QStringLiteral("Кол-во записей: ") + QString::number(FRecCount) + QStringLiteral(" на странице");
}

void TPrintModelDlg::PaintContent(QPainter& p)
{
    p.fillRect(rect(), gColor());
    p.setPen(themeColor(9));
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    drawLabel(p, edges(5, 5, kWidth - 5, 25), QStringLiteral("Масштаб графика:"), 12, left);
    drawLabel(p, edges(5, 70, kWidth - 5, 95), recCountText(), 11, left);
    drawLabel(p, edges(5, 100, kWidth - 5, 120), QStringLiteral("Позиция легенды:"), 12, left);
    drawLabel(p, edges(5, 175, kWidth - 5, 195), QStringLiteral("Формат времени:"), 12, left);
    drawLabel(p, edges(5, 250, kWidth - 5, 270), QStringLiteral("Линии сетки графика:"), 12, left);
    drawLabel(p, edges(5, 325, 105, 353), QStringLiteral("Подпись:"), 12, left);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const TDT_btn* b : { &FCancelBtn, &FApplyBtn })
        paintViewerButton(p, *PanelText(), *b, 5, 12);
}

void TPrintModelDlg::press(const QPoint& pos)
{
    if (FApplyBtn.Frect.contains(pos)) {
        // The dialog does not hide itself; the owner receives the settings through onApplySett and
        // hides it there.
        FModel_sett.caption = FCaptionEdit->text().left(kCaptionMaxChars);
        if (onApplySett)
            onApplySett(this, FModel_sett);
    } else if (FCancelBtn.Frect.contains(pos)) {
        if (onCloseDlg)
            onCloseDlg(this);
    }
}

void TPrintModelDlg::mouseMoveEvent(QMouseEvent* event)
{
    bool repaint = false;
    const QPoint pos = event->position().toPoint();
    // Each button may set repaint when its hover state changes; one update then covers both.
    FCancelBtn.CatchCursor(pos.x(), pos.y(), repaint);
    FApplyBtn.CatchCursor(pos.x(), pos.y(), repaint);
    if (repaint)
        update();
}

void TPrintModelDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position().toPoint());
}

// ---- TPrintDlgPanel ----

TPrintDlgPanel::TPrintDlgPanel(QWidget* owner)
    : TArchView_Widget_panel(owner)
    , btnModelEdit(makeViewerButton(QRect(), QStringLiteral("Настройка макета ...")))
    , btnPrintOne(makeViewerButton(QRect(), QStringLiteral("Печать страницы")))
    , btnPrintAll(makeViewerButton(QRect(), QStringLiteral("Печать все")))
    , btnClosePrint(makeViewerButton(QRect(), QStringLiteral("Закрыть")))
    , FTimeFromBtn(makeViewerButton(QRect(), QString()))
    , FTimeToBtn(makeViewerButton(QRect(), QString()))
    , FChoosePrinter(platformPrintDialog)
{
    set_gColor(themeColor(0));
    setMouseTracking(true);
    // Pages print at 600 dpi on the default page layout, and FPage is given the size the printer
    // reports.
    FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    FPrinter->setResolution(600);
    FPrinter->setPageLayout(defaultPrintPageLayout());
    FPrinter->setDocName(QStringLiteral("Velomark"));
    FPage.setPageSize(printerPageSize());
    // FPage's requests for new or next data are passed on with this panel as the sender.
    FPage.onQueryNew = [this] {
        if (onQueryNew)
            onQueryNew(this);
    };
    FPage.onQueryNext = [this] {
        if (onQueryNext)
            onQueryNext(this);
    };
    FPreviewPanel = new TPreviewPanel(this);
    dlgModel = new TPrintModelDlg(this);
    dlgModel->move(100, 100);
    dlgModel->hide();
    dlgModel->onApplySett = [this](QObject*, const TModelSett& s) { ApplySettings(s); };
    dlgModel->onCloseDlg = [this](QObject*) {
        dlgModel->hide();
        update();
    };
    layoutControls();
}

TPrintDlgPanel::~TPrintDlgPanel() = default;

QSize TPrintDlgPanel::printerPageSize()
{
    const QSize s = devicePageSize(*FPrinter);
    // A printer that reports an empty page size gets this fixed fallback size instead.
    return s.isEmpty() ? QSize(7016, 4961) : s;
}

void TPrintDlgPanel::SetCashPtr(Tarch_union_cash* cache, const TRevision_data* revisions, TTime_Interval* interval,
    TLineMap* pens, const Texec_task* task)
{
    FData_ptr = cache;
    FRevision_ptr = revisions;
    FUser_Interval = interval;
    FColorMap_ptr = pens;
    FExecTask_ptr = task;
    FPage.SetCashPtr(cache, revisions, pens, task);
    // Without a cache the preview is cleared rather than left showing the old page.
    if (!cache) {
        FBitMap = QImage();
        FPreviewPanel->set_gBitmap(FBitMap);
    }
    update();
}

void TPrintDlgPanel::ShowDataFromCash()
{
    // DrawPage renders FPage's current page; RestartPrint first rewinds FPage and then draws.
    FBitMap = FPage.DrawPage();
    FPreviewPanel->set_gBitmap(FBitMap);
    update();
}

void TPrintDlgPanel::RestartPrint()
{
    FPage.Restart();
    ShowDataFromCash();
}

void TPrintDlgPanel::DropActiveBtn()
{
    for (TDT_btn* b : buttons())
        b->SetgActive(false);
    update();
}

std::vector<TDT_btn*> TPrintDlgPanel::buttons()
{
    return { &btnModelEdit, &btnPrintOne, &btnPrintAll, &btnClosePrint, &FTimeFromBtn, &FTimeToBtn };
}

bool TPrintDlgPanel::gPreviewShow() const
{
    return FPreviewOn;
}

void TPrintDlgPanel::set_gPreviewShow(bool on)
{
    FPreviewOn = on;
    FPreviewPanel->setVisible(on);
}

TSelectTimeDlg* TPrintDlgPanel::timeDlg() const
{
    return FTimeDlg.data();
}

TTrendSettDlg* TPrintDlgPanel::trendDlg() const
{
    return FTrend_dlg.data();
}

bool TPrintDlgPanel::locked() const
{
    // While this holds, press() ignores every click on the panel.
    return FPrinting || !dlgModel->isHidden();
}

QRect TPrintDlgPanel::controlRect() const
{
    return edges(std::max(0, width() - kControlWidth), 0, width(), height());
}

QRect TPrintDlgPanel::channelsRect() const
{
    // Where the panel is too low for the whole column, the pen list gives up rows so
    // that the three buttons under it stay in view.
    const QRect c = controlRect();
    // The list runs from y 225 to a bottom between 265 and 545, 150 pixels above the panel's
    // bottom: a height of 600 gives 450, a height of 350 gives 265.
    const int bottom = std::max(225 + 40, std::min(545, height() - 150));
    return edges(c.left() + 5, 225, c.right() + 1 - 5, bottom);
}

int TPrintDlgPanel::penRowHeight() const
{
    // 40 pixels a row; a pen list too low for all the channels shares its height.
    const int n = FData_ptr ? std::clamp(FData_ptr->data.channels_count, 1, kViewMaxChannels) : 1;
    // The channel count is at least 1 so the division never divides by zero; a list 225 high with
    // 8 channels gets rows of 28 pixels.
    return std::max(1, std::min(40, channelsRect().height() / n));
}

void TPrintDlgPanel::resizeEvent(QResizeEvent* event)
{
    TArchView_Widget_panel::resizeEvent(event);
    layoutControls();
}

void TPrintDlgPanel::layoutControls()
{
    const int W = width();
    const int cl = controlRect().left();
    btnModelEdit.Frect = edges(W - 295, 5, W - 5, 40);
    FTimeFromBtn.Frect = edges(cl + 55, 95, W - 5, 135);
    FTimeToBtn.Frect = edges(cl + 55, 140, W - 5, 180);
    // The three print buttons follow the pen list 10 pixels below it, so they move with
    // channelsRect as the panel resizes.
    const int top = channelsRect().bottom() + 1 + 10;
    btnPrintOne.Frect = edges(cl + 5, top, W - 5, top + 40);
    btnPrintAll.Frect = edges(cl + 5, top + 45, W - 5, top + 85);
    btnClosePrint.Frect = edges(cl + 5, top + 100, W - 5, top + 140);
    placePreview();
}

void TPrintDlgPanel::placePreview()
{
    // The page's aspect ratio, as large as fits left of the control column.
    const QSize page = FPage.pageSize();
    // A page of zero height falls back to a ratio of 1.415. The preview first fills the height
    // below y 30, then shrinks to the room left of the column: a height of 635 gives 600 by 849,
    // and with 700 pixels of room it becomes 700 by 494.
    const double ratio = page.height() > 0 ? double(page.width()) / page.height() : 1.415;
    const int room = std::max(1, width() - kControlWidth - 10);
    int h = std::max(1, height() - 35);
    int w = static_cast<int>(h * ratio);
    if (w > room) {
        w = room;
        h = std::max(1, static_cast<int>(w / ratio));
    }
    FPreviewPanel->setGeometry(5, 30, w, h);
    // The bitmap is set again so the preview's scaled copy matches its new size.
    if (!FBitMap.isNull())
        FPreviewPanel->set_gBitmap(FBitMap);
}

void TPrintDlgPanel::PaintContent(QPainter& p)
{
    p.fillRect(rect(), gColor());
    const QRect c = controlRect();
    p.setPen(themeColor(9));
    p.setBrush(Qt::NoBrush);
    p.drawRect(c.adjusted(0, 0, -1, -1));
    const int cl = c.left();
    const int W = width();
    // The captions are rebuilt on every paint, so they show whatever ApplyTime last wrote into the
    // interval.
    FTimeFromBtn.FCaption = FUser_Interval ? csv_date_time_text(FUser_Interval->time_from, 0, DATETIME) : QString();
    FTimeToBtn.FCaption = FUser_Interval ? csv_date_time_text(FUser_Interval->time_to, 0, DATETIME) : QString();
    p.setPen(themeColor(9));
    drawLabel(p, edges(cl + 5, 50, W - 5, 90), QStringLiteral("Диапазон времени архива:"), 16);
    drawLabel(p, edges(cl + 5, 95, cl + 55, 135), QStringLiteral("С:"), 16);
    drawLabel(p, edges(cl + 5, 140, cl + 55, 185), QStringLiteral("По:"), 16);
    drawLabel(p, edges(cl + 5, 180, W - 5, 220), QStringLiteral("Настройка линий графика:"), 16);
    // The pens: one 40-pixel row per channel, its name and a sample of its pen.
    const QRect list = channelsRect();
    p.setPen(themeColor(9));
    p.drawRect(list.adjusted(0, 0, -1, -1));
    // No channels are listed without both the cache and the revisions; the clamp keeps k inside
    // the revision and pen tables.
    const int n = FData_ptr && FRevision_ptr ? std::clamp(FData_ptr->data.channels_count, 0, kViewMaxChannels) : 0;
    const int rowH = penRowHeight();
    for (int k = 0; k < n; ++k) {
        const QRect row(list.left(), list.top() + rowH * k, list.width(), rowH);
        const Trev_ch_sett& s = FRevision_ptr->rev_ch_sett[static_cast<std::size_t>(k)];
        const TColorLineSett pen = FColorMap_ptr ? FColorMap_ptr->map[static_cast<std::size_t>(k)] : TColorLineSett {};
        p.setPen(themeColor(9));
        drawLabel(p, QRect(row.left() + 5, row.top(), row.width() / 2 - 5, row.height()), s.nameText(), 11,
            Qt::AlignLeft | Qt::AlignVCenter);
        // Hidden pens are drawn as a dotted line in theme colour 7; a width of 0 is drawn 1 pixel
        // wide.
        p.setPen(QPen(pen.visible ? toQColor(pen.color) : themeColor(7), std::max(1, pen.width),
            pen.visible ? Qt::SolidLine : Qt::DotLine));
        p.drawLine(row.center().x() + 10, row.center().y(), row.right() - 10, row.center().y());
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    paintViewerButton(p, *PanelText(), btnModelEdit, 5, 12);
    paintViewerButton(p, *PanelText(), FTimeFromBtn, 5, 12);
    paintViewerButton(p, *PanelText(), FTimeToBtn, 5, 12);
    paintViewerButton(p, *PanelText(), btnPrintOne, 5, 12);
    paintViewerButton(p, *PanelText(), btnPrintAll, 5, 12);
    paintViewerButton(p, *PanelText(), btnClosePrint, 5, 12);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void TPrintDlgPanel::mouseMoveEvent(QMouseEvent* event)
{
    bool repaint = false;
    const QPoint pos = event->position().toPoint();
    for (TDT_btn* b : buttons())
        b->CatchCursor(pos.x(), pos.y(), repaint);
    if (repaint)
        update();
}

void TPrintDlgPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position().toPoint());
}

void TPrintDlgPanel::press(const QPoint& pos)
{
    if (locked())
        return;
    if (btnModelEdit.Frect.contains(pos)) {
        OpenModelDlg();
    } else if (FTimeFromBtn.Frect.contains(pos)) {
        OpenTimeDlg(btn_from);
    } else if (FTimeToBtn.Frect.contains(pos)) {
        OpenTimeDlg(btn_to);
    } else if (channelsRect().contains(pos)) {
        // The row comes from the same penRowHeight as the painting, so a click maps to the row
        // drawn; a row past the last channel is rejected by OpenPenDlg.
        OpenPenDlg((pos.y() - channelsRect().top()) / penRowHeight());
    } else if (btnPrintOne.Frect.contains(pos)) {
        PrintOne();
    } else if (btnPrintAll.Frect.contains(pos)) {
        PrintAll();
    } else if (btnClosePrint.Frect.contains(pos)) {
        if (onCloseDlg)
            onCloseDlg(this);
    }
}

void TPrintDlgPanel::OpenModelDlg()
{
    dlgModel->SetSettingsToDlg(FPage.settings());
    dlgModel->set_gBmpWidth(FPage.pageSize().width());
    dlgModel->show();
    dlgModel->raise();
    update();
}

void TPrintDlgPanel::ApplySettings(const TModelSett& settings)
{
    FPage.setSettings(settings);
    dlgModel->hide();
    RestartPrint();
}

void TPrintDlgPanel::OpenTimeDlg(Tdate_btn which)
{
    if (!FUser_Interval)
        return;
    // Any earlier dialog is deleted first; the guarded pointer is null once a dialog has gone, and
    // deleting null does nothing. FTimeDlgOwner tells ApplyTime which end the dialog edits.
    delete FTimeDlg;
    FTimeDlgOwner = which;
    const Tarch_time current { which == btn_from ? FUser_Interval->time_from : FUser_Interval->time_to, 0 };
    auto* dlg = new TSelectTimeDlg(this, current, FArch_Interval);
    const TDT_btn& b = which == btn_from ? FTimeFromBtn : FTimeToBtn;
    // The dialog is right-aligned under its button, 2 pixels below it, and never placed left of x
    // 0.
    dlg->move(std::max(0, b.Frect.right() - TSelectTimeDlg::kWidth), b.Frect.bottom() + 2);
    dlg->onCloseDlg = [this](QObject*) {
        // deleteLater is used because this runs inside the dialog's own callback; the guarded
        // pointer then clears itself.
        if (FTimeDlg)
            FTimeDlg->deleteLater();
    };
    dlg->onApplyTime = [this](QObject*, const Tarch_time& t) { ApplyTime(t); };
    FTimeDlg = dlg;
    dlg->show();
    dlg->raise();
}

void TPrintDlgPanel::ApplyTime(const Tarch_time& time)
{
    if (!FUser_Interval)
        return;
    // The chosen second becomes that end; an end that would pass the other one takes
    // the other one along (an interval never runs backwards).
    if (FTimeDlgOwner == btn_from) {
        // With from 100 and to 200, choosing 250 for the start gives from 250 and to 250.
        FUser_Interval->time_from = time.sec_t;
        FUser_Interval->time_to = std::max(FUser_Interval->time_to, time.sec_t);
    } else {
        FUser_Interval->time_to = time.sec_t;
        FUser_Interval->time_from = std::min(FUser_Interval->time_from, time.sec_t);
    }
    set_gPreviewShow(false);
    if (FTimeDlg)
        FTimeDlg->deleteLater();
    update();
    // The page is restarted so the preview starts over from the first page of the new interval.
    FPage.Restart();
    set_gPreviewShow(true);
    ShowDataFromCash();
}

void TPrintDlgPanel::OpenPenDlg(int position)
{
    const int n = FData_ptr ? std::clamp(FData_ptr->data.channels_count, 0, kViewMaxChannels) : 0;
    if (!FColorMap_ptr || position < 0 || position >= n)
        return;
    // Only one pen dialog exists at a time; it edits the pen entry in place through the pointer it
    // is given.
    delete FTrend_dlg;
    const QRect list = channelsRect();
    auto* dlg = new TTrendSettDlg(
        this, &FColorMap_ptr->map[static_cast<std::size_t>(position)], QSize(list.width(), TTrendSettDlg::kHeight));
    // The dialog opens at the clicked row's top and is moved up as needed to keep it within the
    // panel's height.
    dlg->move(
        list.left(), std::min(list.top() + penRowHeight() * position, std::max(0, height() - TTrendSettDlg::kHeight)));
    dlg->onNeedRepaint = [this](QObject*) {
        // Each pen change redraws the page and refreshes the preview while the dialog is open.
        FBitMap = FPage.RedrawPage();
        FPreviewPanel->set_gBitmap(FBitMap);
        update();
    };
    // The dialog closes once the mouse leaves it.
    dlg->FOnMouseLeave = [this](QObject*) {
        if (FTrend_dlg)
            FTrend_dlg->deleteLater();
    };
    FTrend_dlg = dlg;
    dlg->show();
    dlg->raise();
}

bool TPrintDlgPanel::ChoosePrinter()
{
    DropActiveBtn();
    // Fails while a print is running, without a cache or a chooser, or when the print dialog is
    // cancelled.
    if (FPrinting || !FData_ptr || !FChoosePrinter || !FChoosePrinter(this, *FPrinter))
        return false;
    // Another paper chosen in the print dialog: the page is drawn again at its size.
    if (printerPageSize() != FPage.pageSize()) {
        FPage.setPageSize(printerPageSize());
        FBitMap = FPage.RedrawPage();
        FPreviewPanel->set_gBitmap(FBitMap);
        placePreview();
    }
    return true;
}

bool TPrintDlgPanel::PrintOne()
{
    // Succeeds only when a printer was chosen and PrintCurrentPage reports a positive count.
    return ChoosePrinter() && PrintCurrentPage(FPage, FBitMap, *FPrinter) > 0;
}

bool TPrintDlgPanel::PrintAll()
{
    if (!ChoosePrinter())
        return false;
    // A long interval takes a while: the progress shows the page being printed and the
    // operator may stop between pages. It holds the window from the start, and the
    // dialog takes no clicks meanwhile: a close would let go of the cache being printed,
    // a second print would start inside this one.
    FPrinting = true;
    QProgressDialog progress(QStringLiteral("Печать страницы 1"), QStringLiteral("Отмена"), 0, 0, this);
    progress.setWindowTitle(QStringLiteral("Печать"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.show();
    // Called per page: it shows the page number, lets events through so the cancel button can be
    // pressed, and returns false to stop after the current page.
    const int sent = PrintAllPages(FPage, FBitMap, *FPrinter, [&progress](int page) {
        progress.setLabelText(QStringLiteral("Печать страницы %1").arg(page));
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
    progress.close();
    FPrinting = false;
    // The print cache has been paged through: the preview starts again at the first page.
    RestartPrint();
    // The preview is fitted again in case ChoosePrinter changed the page size.
    placePreview();
    return sent > 0;
}
