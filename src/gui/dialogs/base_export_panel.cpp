/*
 * Implements the export dialogs' shared frame and bottom bar. Construct calls the hooks in order
 * (source type, control bar, file choice, open), and only when none of them set FError_Flag does
 * it build the time selector, progress panel, kind rows and format selector; any failure ends in
 * CloseClick. RunClick swaps the choice rows for the progress bar and hands over to RunExport,
 * while ExportDone, reached through WireExportLink, restores the rows and emits exportEnded.
 * releaseExportDialog waits for that signal before deleting a dialog whose worker still runs. The
 * calendar popup is made per request and destroyed on a pick, on mouse leave or on close.
 */
#include "dialogs/base_export_panel.h"

#include "foundation/home.h"
#include "foundation/log.h"
#include "foundation/text_format.h"
#include "toolkit/buttons.h"
#include "toolkit/calendar.h"
#include "toolkit/progress.h"
#include "toolkit/select_text_panel.h"
#include "toolkit/time_interval_panel.h"

#include <QPainter>

#include <algorithm>

namespace {

const QString kUnit = QStringLiteral("Base_export_panel");

constexpr int kLeft = 200;
constexpr int kTop = 10;
constexpr int kWidth = 500;
constexpr int kDefaultHeight = 500;
constexpr int kCaptionHeight = 30;
constexpr int kTimePanelTop = 30;
constexpr int kRowsTop = 350;
constexpr int kSubRowTop = 395;
constexpr int kRowLeft = 5;
constexpr int kRowHeight = 35;
constexpr int kProgressHeight = 55;
constexpr int kProgressBarWidth = 380;
constexpr int kFormatWidth = 250;
constexpr int kFormatHeight = 40;
constexpr int kFormatRightGap = 255; // left edge of the format selector from the right
constexpr int kButtonGap = 5;

// A bar button of `width`, widened when the face that stands in for Tahoma on this
// machine would cut its caption.
void fitButton(QPushButton* button, int width)
{
    // Caption advance plus 5 pixels on either side plus 4 spare: a caption 80 pixels wide needs
    // 94, so a requested width of 70 grows to 94, while one of 50 keeps 70.
    const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 2 * kButtonGap + 4;
    button->resize(std::max(width, needed), button->sizeHint().height());
}

} // namespace

// ---- TControl_panel ----

TControl_panel::TControl_panel(QWidget* owner, int height)
    : TWidget_panel(owner)
{
    setgColor(velomark::ui::themeColor(4));
    btnClose = new TBaseButton(this);
    btnClose->setText(QStringLiteral("Отмена"));
    fitButton(btnClose, 70);
    btnRun = new TBaseButton(this);
    btnRun->setText(QStringLiteral("Применить"));
    fitButton(btnRun, 69);
    QObject::connect(btnClose, &QPushButton::clicked, this, [this] {
        if (onClose)
            onClose(this);
    });
    QObject::connect(btnRun, &QPushButton::clicked, this, [this] {
        if (onRun)
            onRun(this);
    });
    // The bar spans the owner's width; with no owner it starts zero wide until its rect is
    // updated.
    const int width = owner ? owner->width() : 0;
    SetSize(QRect(0, 0, width, height));
}

void TControl_panel::SetControlPosition()
{
    // Both buttons share one row 5 pixels above the bottom edge; for a 50-high bar and 25-high
    // buttons, top is 20.
    const int top = height() - kButtonGap - btnClose->height();
    btnClose->move(width() - kButtonGap - btnClose->width(), top);
    // Placed from btnClose's current x, so it must come after btnClose is moved.
    btnRun->move(btnClose->x() - kButtonGap - btnRun->width(), top);
}

void TControl_panel::DisableControl(bool enabled)
{
    btnRun->setEnabled(enabled);
}

void TControl_panel::UpdatePanelRect()
{
    // The base update runs first so width() and height() already hold the new size when the
    // buttons are placed.
    TWidget_panel::UpdatePanelRect();
    SetControlPosition();
}

// ---- TBase_export_panel ----

TBase_export_panel::TBase_export_panel(QWidget* owner, velomark::dialogs::TFileChooser chooser)
    : TWidget_panel(owner)
    , FChooser(chooser ? std::move(chooser) : velomark::dialogs::platformFileChooser())
{ }

TBase_export_panel::~TBase_export_panel()
{
    // FCalendarP is a QPointer, so a calendar already destroyed reads as null here and the delete
    // does nothing.
    delete FCalendarP;
}

void TBase_export_panel::Construct()
{
    SetSize(QRect(kLeft, kTop, kWidth, kDefaultHeight)); // the concrete dialog sets its own height
    setgColor(velomark::ui::themeColor(4));
    setgFontColor(velomark::ui::themeColor(2));
    // Reset before the hooks so that the checks below see only a failure raised by this
    // construction.
    FError_Flag = false;

    // ChooseFile normally sets FError_Flag on a cancelled choice (see OpenFileOfData), so
    // OpenDBAndGetInfo only runs with a file in hand.
    SetTypeSource();
    CreateControlPanel();
    ChooseFile();
    if (!FError_Flag)
        OpenDBAndGetInfo();
    if (!FError_Flag) {
        CreateTimePanel();

        // The progress panel takes the same row as the kind rows at kRowsTop; it stays hidden
        // until RunClick, which hides those rows.
        FProgressP = new TProgressPanel(this);
        FProgressP->SetSize(QRect(0, kRowsTop, width(), kProgressHeight));
        FProgressP->setgProgressWidth(kProgressBarWidth);
        FProgressP->hide();

        // FTypeSource was filled by SetTypeSource above, before this panel is built from it.
        FTypeEx_panel = new TMultiButtonPanel(this, FTypeSource);
        FTypeEx_panel->setgButtonStyle(gr_btn_style2);
        FTypeEx_panel->SetSize(QRect(kRowLeft, kRowsTop, FTypeEx_panel->width(), kRowHeight));
        FTypeEx_panel->FChangeIndex = [this](QObject*, int index) { ChangeExportKind(index); };

        FsubEx_panel = new TMultiButtonPanel(this, velomark::dialogs::kSubKinds);
        FsubEx_panel->setgButtonStyle(gr_btn_style2);
        FsubEx_panel->SetSize(QRect(kRowLeft, kSubRowTop, FsubEx_panel->width(), kRowHeight));
        FsubEx_panel->FChangeIndex
            = [this](QObject*, int index) { SetExportType(velomark::dialogs::subKindExportType(index)); };

        FSelTimeFormat
            = new TSelectTextPanel(this, velomark::dialogs::kTimeFormatItems, velomark::dialogs::kTimeFormatCaption, 1);
        // Right-aligned: 255 in from the right edge with a width of 250 leaves 5 pixels; at the
        // default width of 500 its left edge is 245.
        FSelTimeFormat->SetSize(QRect(width() - kFormatRightGap, kRowsTop, kFormatWidth, kFormatHeight));
        FSelTimeFormat->setgColor(velomark::ui::themeColor(4));
        FSelTimeFormat->setgIndex(velomark::dialogs::kDefaultTimeFormatItem);
        // Stored directly so the format matches the item shown at first, before the operator
        // selects anything.
        FTimeFormatCsv = velomark::dialogs::timeFormatForItem(velomark::dialogs::kDefaultTimeFormatItem);
        FSelTimeFormat->FSelectIndex
            = [this](QObject*, int index) { FTimeFormatCsv = velomark::dialogs::timeFormatForItem(index); };
    }
    // Nothing is exporting yet, so CloseClick only closes the calendar and raises onCloseExp.
    if (FError_Flag)
        CloseClick();
}

void TBase_export_panel::CreateTimePanel()
{
    // The concrete dialog's interval is stored and logged first, because the selector is built
    // from FTimeInfo.
    SetTimeInterval(GetTimeInterval());
    FTime_panel = new TTime_interval_panel(this, FTimeInfo);
    FTime_panel->SetSize(QRect(0, kTimePanelTop, width(), FTime_panel->height()));
    FTime_panel->FCalendarQuery = [this](QObject*, int which) { ShowCalendar(which); };
}

void TBase_export_panel::OpenFileOfData()
{
    QString chosen;
    const QString routine = QStringLiteral("OpenFileOfData");
    // The chooser returns false on cancel; that marks the dialog unusable, so Construct skips the
    // rest and closes.
    if (FChooser(this, FOdlg_caption, FOdlg_filter, velomark::homeDir(), chosen)) {
        FPathToData = chosen;
        LogInfo(kUnit, routine, QStringLiteral("FPathToData = ") + FPathToData);
    } else {
        FError_Flag = true;
        LogInfo(kUnit, routine, QStringLiteral("Failed to open file"));
    }
}

void TBase_export_panel::SetExportType(TExpType type)
{
    FExportType = type;
    LogInfo(kUnit, QStringLiteral("SetExportType"), QStringLiteral("Set export type = ") + exp_type_name(type));
}

void TBase_export_panel::SetTimeInterval(const TTime_Interval& interval)
{
    FTimeInfo = interval;
    LogInfo(kUnit, QStringLiteral("SetTimeInterval"),
        QStringLiteral("Set time interval: from ") + QString::number(interval.time_from) + QStringLiteral(" to ")
            + QString::number(interval.time_to));
}

void TBase_export_panel::SetSelectorInterval(const TTime_Interval& interval)
{
    if (FTime_panel)
        FTime_panel->setgUnixInterval(interval);
}

velomark::dialogs::TExportChoices TBase_export_panel::Choices() const
{
    velomark::dialogs::TExportChoices c;
    // Before the time selector exists, the interval stored by SetTimeInterval is used instead.
    c.interval = FTime_panel ? FTime_panel->GetUser_Time_Range().time_interval : FTimeInfo;
    c.type = FExportType;
    c.format = FTimeFormatCsv;
    return c;
}

void TBase_export_panel::WireExportLink(velomark::dialogs::ExportLink& link)
{
    connect(&link, &velomark::dialogs::ExportLink::progressChanged, this, &TBase_export_panel::ShowProgress);
    connect(&link, &velomark::dialogs::ExportLink::done, this, &TBase_export_panel::ExportDone);
}

void TBase_export_panel::setgProgressVal(int value)
{
    if (FProgressP)
        FProgressP->setgProgress(value);
}

void TBase_export_panel::setgProgressCap(const QString& caption)
{
    if (FProgressP)
        FProgressP->setgCaption(caption);
}

void TBase_export_panel::setgTimePanelTop(int top)
{
    // Only the top changes; x, width and height are kept.
    if (FTime_panel)
        FTime_panel->SetSize(QRect(FTime_panel->x(), top, FTime_panel->width(), FTime_panel->height()));
}

void TBase_export_panel::ShowChoiceRows(bool visible)
{
    for (QWidget* w : { static_cast<QWidget*>(FTypeEx_panel), static_cast<QWidget*>(FsubEx_panel),
             static_cast<QWidget*>(FSelTimeFormat) })
        if (w)
            w->setVisible(visible);
}

void TBase_export_panel::RunClick()
{
    // Ignored when the dialog is unusable, an export is already running (a second click), or
    // construction never reached the progress panel.
    if (FError_Flag || FExport_state || !FProgressP)
        return;
    // Closed first so a date cannot be picked into the selector while the export runs.
    CloseCalendar();
    FProgressP->setgProgress(0);
    FProgressP->show();
    ShowChoiceRows(false);
    EnableControls(false);
    // Set before RunExport so the export already counts as running when its completion arrives and
    // clears the flag.
    FExport_state = true;
    RunExport();
}

void TBase_export_panel::ShowProgress(int percent)
{
    setgProgressVal(percent);
    // Forces a repaint so the new value shows while the export continues.
    if (FProgressP)
        FProgressP->update();
}

void TBase_export_panel::ExportDone()
{
    FExport_state = false;
    if (FProgressP)
        FProgressP->hide();
    ShowChoiceRows(true);
    AfterExport();
    emit exportEnded();
}

void TBase_export_panel::CloseClick()
{
    CloseCalendar();
    // Only a running export is stopped and the controls re-enabled; FExport_state is cleared here
    // because ExportDone may come only after the worker ends.
    if (FExport_state) {
        StopExport();
        FExport_state = false;
        EnableControls(true);
    }
    if (onCloseExp)
        onCloseExp(this);
}

void TBase_export_panel::ShowCalendar(int which)
{
    CloseCalendar();
    // Any value other than btn_to edits the start of the interval.
    cur_date_btn = which == btn_to ? btn_to : btn_from;
    const TCalendar_sett sett = FTime_panel->GetCalendarSettings(cur_date_btn);
    FCalendarP = new TCalendar_panel(this, sett.Date);
    FCalendarP->move(sett.Left, sett.Top);
    FCalendarP->FSelectDate = [this](QObject*, double date) { CalendarDatePicked(date); };
    // The popup closes as soon as the mouse leaves it, without a pick.
    FCalendarP->FOnMouseLeave = [this](QObject*) { CloseCalendar(); };
    FCalendarP->show();
    FCalendarP->raise();
}

void TBase_export_panel::CalendarDatePicked(double date)
{
    if (cur_date_btn == btn_from)
        FTime_panel->setgDateFrom(date);
    else
        FTime_panel->setgDateTo(date);
    CloseCalendar();
}

void TBase_export_panel::CloseCalendar()
{
    // Hidden at once but deleted later, since this is also reached from the calendar's own
    // callbacks; clearing the pointer lets the next ShowCalendar make a fresh one.
    if (FCalendarP) {
        FCalendarP->hide();
        FCalendarP->deleteLater();
        FCalendarP = nullptr;
    }
}

void TBase_export_panel::PaintContent(QPainter& Canvas)
{
    // A 30-pixel caption bar across the full width, with the text sized to fit it.
    const QRect bar(0, 0, width(), kCaptionHeight);
    Canvas.fillRect(bar, velomark::ui::themeColor(0));
    Canvas.setPen(velomark::ui::themeColor(2));
    PanelText()->setAutoFontSizeOn(true);
    PanelText()->TextToCanvas(FCaption, bar);
}

void releaseExportDialog(TBase_export_panel* dialog)
{
    if (!dialog)
        return;
    // Cleared first so nothing the dialog does while closing calls back into its owner.
    dialog->onCloseExp = nullptr;
    // Later, not now: the close usually comes from a click on one of its own buttons.
    if (!dialog->workerRunning()) {
        dialog->hide();
        dialog->deleteLater();
        return;
    }
    // "Отмена" asked the worker to stop after its current step; the object and its
    // file are released once it has ended.
    dialog->hide();
    // Using the dialog as context ties the connection to its lifetime.
    QObject::connect(dialog, &TBase_export_panel::exportEnded, dialog, &QObject::deleteLater);
}
