/*
 * Builds the dialogs that export a recorder's journal or archive over the connection: a
 * DownloadJob, made on first use for the current device, fetches the data into a temporary file,
 * and an ExportLink then converts it. The owner feeds the recorder's reports to the Arrived and
 * Transfer methods, which pass them to the job; the job answers through callbacks that a relay
 * runs on this dialog's thread. FStage walks Waiting, Downloading, Inflating, Converting and then
 * Done or Failed. Fexp_params is the state shared by the job, the channel and range selectors and
 * the conversion.
 */
#include "dialogs/remote_export_dialogs.h"

#include "device/service_protocol.h"
#include "foundation/log.h"
#include "foundation/safe_serial.h"
#include "foundation/text_format.h"
#include "toolkit/buttons.h"
#include "toolkit/multi_select_panel.h"
#include "toolkit/progress.h"
#include "toolkit/select_text_panel.h"
#include "toolkit/source_events.h"
#include "toolkit/time_interval_panel.h"
#include "transfer/remote_download.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

using velomark::dialogs::ExportLink;

namespace {

const QString kRemoteUnit = QStringLiteral("Remote_exp_panel");
const QString kArchUnit = QStringLiteral("Remote_arch_exp_panel");
const QString kJourUnit = QStringLiteral("Remote_jour_exp_panel");

constexpr int kCaptionHeight = 30;
constexpr int kArchiveHeight = 500;
constexpr int kArchiveBarTop = 430;
constexpr int kArchiveTimeTop = 70;
constexpr int kRangeLeft = 5;
constexpr int kRangeTop = 37;
constexpr int kRangeHeight = 30;
constexpr int kRangeFontSize = 12;
constexpr int kChannelsTop = 150;
constexpr int kChannelsHeight = 185;
constexpr int kJournalHeight = 300;
constexpr int kJournalBarTop = 250;
constexpr int kJournalRowsTop = 150;
// The watch timer's period: four ticks a second.
constexpr int kWatchMs = 250;

// Archive item 0 is the stored archive (ET_DB_ARCHIVE) and item 1 is CSV; ChangeExportKind and
// ShowKindRows rely on this order.
const QString kRemoteArchiveKinds = QStringLiteral("*.RAD;*.CSV;");
const QString kRemoteJournalKinds = QStringLiteral("*.CSV;");
// The one range item shown until the recorder's ranges arrive.
const QString kFirstRange = QStringLiteral("1: Оперативный архив;");

// Moves a TWidget_panel to a new top, keeping the rest of its geometry; other widgets and null are
// ignored.
void moveTop(QWidget* w, int top)
{
    if (auto* panel = qobject_cast<TWidget_panel*>(w))
        panel->SetSize(QRect(w->x(), top, w->width(), w->height()));
}

// All 48 channels, ids 1 to 48 in order: both the default set and the starting selection of the
// archive dialog.
Texp_channels allChannels()
{
    Texp_channels c {};
    c.channels_count = 48;
    for (int i = 0; i < 48; ++i)
        c.ch_id[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    return c;
}

} // namespace

// ---- TRemoteExpPanel ----

TRemoteExpPanel::TRemoteExpPanel(QWidget* owner)
    : TBase_export_panel(owner, velomark::dialogs::fixedFileChooser(QString()))
{
    // Made before the timer, whose first tick creates the job that posts its callbacks through
    // this relay; the empty fixed chooser given to the base cancels at once, so no file dialog
    // opens.
    FRelay = new velomark::ui::SourceEventRelay(this);
    // the download's silence rule, a few times a second
    FWatch = new QTimer(this);
    FWatch->setInterval(kWatchMs);
    // Each tick goes through Job(), so the job exists from the first tick even before any report.
    connect(FWatch, &QTimer::timeout, this, [this] { Job().tick(); });
    FWatch->start();
}

TRemoteExpPanel::~TRemoteExpPanel()
{
    // an inflater running stops between two pieces: the window does not wait for the file
    if (FJob)
        FJob->stop();
    delete FDB; // stops and waits for a running conversion
    FDB = nullptr;
    // whatever stage the dialog is in, nothing of its download stays in temp_files_folder
    FJob.reset();
}

velomark::remote::DownloadJob& TRemoteExpPanel::Job()
{
    // Built on first use with the stored device, line, silence and inflate settings, so a job
    // remade after setDevice keeps them; its callbacks are posted through the relay and so run on
    // this dialog's thread.
    if (!FJob) {
        auto* relay = FRelay;
        FJob = std::make_unique<velomark::remote::DownloadJob>(
            FDevice, isJournal(), [relay](std::function<void()> f) { relay->post(std::move(f)); });
        FJob->setSerialLine(FSerialLine);
        FJob->setSilenceSeconds(FSilenceSeconds);
        FJob->setInflateBound(FInflateBound);
        BindJob();
    }
    return *FJob;
}

void TRemoteExpPanel::BindJob()
{
    velomark::remote::DownloadJob& job = *FJob;
    job.onInterval = [this](const TTime_Interval& range) {
        ShowTimeIntervalpanel(range);
        SetVisibleForTimePanel(true);
        update();
    };
    job.onRanges = [this](const TArch_time_ranges& ranges) {
        // Only the archive dialog takes the range list; for a journal the callback does nothing.
        if (auto* arch = dynamic_cast<TRemoteArchExpPanel*>(this))
            arch->SetArchRangeList(ranges);
    };
    job.onProgress = [this](int value) { setgProgressVal(value); };
    job.onCaption = [this](const QString& text) { setgProgressCap(text); };
    // The parameters are copied in and the stage becomes Downloading before the owner is told, so
    // the owner sees the dialog already downloading.
    job.onSendParams = [this](const Tparams_for_arch_data_export& params) {
        Fexp_params = params;
        SetStage(Stage::Downloading);
        if (onSendExpParams)
            onSendExpParams(this, &Fexp_params);
    };
    job.onCancelTransfer = [this] {
        if (onCancelTransfer)
            onCancelTransfer(this);
    };
    job.onConvert = [this](const Tparams_for_arch_data_export& params) { Convert(params); };
    job.onDone = [this](const QString&) {
        // The path is taken from the job, so Fexp_params names the file the job finished with.
        Fexp_params.path = FJob->params().path;
        setgProgressVal(100);
        SetStage(Stage::Done);
        ExportDone();
    };
    job.onFailed = [this](const QString& why, bool retry) { Fail(why, retry); };
}

void TRemoteExpPanel::setDevice(std::int16_t device)
{
    FDevice = device;
    // Dropped so the next Job() call builds one for the new recorder.
    FJob.reset(); // made again for this recorder
}

void TRemoteExpPanel::setSerialLine(bool on)
{
    // Stored as well as applied, so a job rebuilt later gets the same setting; calling this also
    // creates the job if none exists.
    FSerialLine = on;
    Job().setSerialLine(on);
}

void TRemoteExpPanel::setSilenceSeconds(int seconds)
{
    FSilenceSeconds = seconds;
    Job().setSilenceSeconds(seconds);
}

void TRemoteExpPanel::setInflateBound(qint64 bytes)
{
    FInflateBound = bytes;
    Job().setInflateBound(bytes);
}

QString TRemoteExpPanel::panelUnit() const
{
    return isJournal() ? kJourUnit : kArchUnit;
}

bool TRemoteExpPanel::workerRunning() const
{
    return FDB && FDB->workerRunning();
}

void TRemoteExpPanel::OpenDBAndGetInfo()
{
    // There is no file to open: the interval stays empty until the recorder reports one through
    // the job.
    FTimeInfo = TTime_Interval { 0, 0 };
}

void TRemoteExpPanel::PlaceControlPanel(TControl_panel* bar, int top)
{
    FControl_panel = bar;
    bar->SetSize(QRect(0, top, width(), bar->height()));
    bar->setgColor(velomark::ui::themeColor(4));
    bar->onRun = [this](QObject*) { RunClick(); };
    bar->onClose = [this](QObject*) {
        FError_Flag = false;
        CloseClick();
    };
    bar->SetControlPosition();
    // nothing to download until the recorder's interval is known: "Применить" waits for it
    bar->DisableControl(false);
}

void TRemoteExpPanel::SetStage(Stage stage)
{
    FStage = stage;
    emit stageChanged();
}

void TRemoteExpPanel::SetVisibleForTimePanel(bool aVisibleOn)
{
    if (FTime_panel)
        FTime_panel->setVisible(aVisibleOn);
    if (aVisibleOn)
        emit timePanelShown();
}

void TRemoteExpPanel::ShowTimeIntervalpanel(const TTime_Interval& aRange)
{
    // Run is enabled only by the first interval, and only while waiting: a later interval or range
    // choice does not enable it during a download.
    if (!FTimeKnown && FStage == Stage::Waiting && FControl_panel)
        FControl_panel->DisableControl(true);
    FTimeKnown = true;
    Job().intervalShown();
    SetTimeInterval(aRange);
    SetSelectorInterval(aRange);
    update();
}

// ---- the recorder's reports ----

void TRemoteExpPanel::IntervalArrived(std::int16_t device, const TTime_Interval& range)
{
    Job().interval(device, range);
}

void TRemoteExpPanel::RangesArrived(std::int16_t device, const TArch_time_ranges& ranges)
{
    Job().ranges(device, ranges);
}

void TRemoteExpPanel::TransferProgress(std::int16_t device, int value)
{
    Job().progress(device, value);
}

void TRemoteExpPanel::TransferCaption(std::int16_t device, const QString& text)
{
    Job().caption(device, text);
}

void TRemoteExpPanel::FileArrived(std::int16_t device)
{
    Job().fileReceived(device);
    // Inflating follows Downloading only when the job itself has moved to that phase on the file's
    // arrival.
    if (FJob->phase() == velomark::remote::DownloadJob::Phase::Inflating && FStage == Stage::Downloading)
        SetStage(Stage::Inflating);
}

void TRemoteExpPanel::TransferFailedOf(std::int16_t device)
{
    // the job knows whether the ranges were refused (only "Отмена" is left) or the transfer
    Job().transferError(device);
}

void TRemoteExpPanel::RunExport()
{
    FFailure.clear();
    setgProgressCap(QString());
    // Without a time panel the whole known interval is sent, with neither end marked as changed.
    const TUser_Time_Interval user
        = FTime_panel ? FTime_panel->GetUser_Time_Range() : TUser_Time_Interval { FTimeInfo, false, false };
    Fexp_params.time_from = user.time_interval.time_from;
    Fexp_params.time_to = user.time_interval.time_to;
    Fexp_params.fromChanged = user.change_from;
    Fexp_params.toChanged = user.change_to;
    Fexp_params.date_format = FTimeFormatCsv;
    // Storing is chosen only for the archive's ET_DB_ARCHIVE kind; CSV kinds and journals are not
    // stored.
    Job().setStore(!isJournal() && FExportType == ET_DB_ARCHIVE);
    // the temporary file is claimed and the parameters go out (onSendParams above)
    Job().start(Fexp_params, FSerialNumber);
}

void TRemoteExpPanel::Convert(const Tparams_for_arch_data_export& params)
{
    // A link left from an earlier conversion is deleted first; the new one reads the downloaded
    // file at params.path.
    Fexp_params = params;
    delete FDB;
    FDB = new ExportLink(isJournal() ? ExportLink::Kind::Journal : ExportLink::Kind::Archive, Fexp_params.path, this);
    connect(FDB, &ExportLink::progressChanged, this, &TRemoteExpPanel::ConvertProgress);
    connect(FDB, &ExportLink::done, this, &TRemoteExpPanel::ConversionDone);
    // Converting is set before preparation, so the progress and done handlers, which check the
    // stage, accept this conversion.
    SetStage(Stage::Converting);
    QString why;
    if (!velomark::remote::prepareConversion(FDB->object(), Fexp_params, velomark::safe_serial(FSerialNumber),
            isJournal(), FExportType, FTimeFormatCsv, Fexp_params.encoding, why)) {
        // the export object lets go of the file before the job deletes it
        delete FDB;
        FDB = nullptr;
        Job().converted(why);
        return;
    }
    FDB->startPrepared();
}

void TRemoteExpPanel::ConvertProgress(int percent)
{
    // Progress that arrives after a stop has moved the stage away is ignored.
    if (FStage != Stage::Converting)
        return;
    if (!isJournal())
        LogInfo(kArchUnit, QStringLiteral("ShowProgressVal"),
            QStringLiteral("Set progress to: ") + QString::number(percent));
    // conversionProgress maps the worker's percent onto the dialog's bar, differently for a
    // journal and an archive.
    setgProgressVal(velomark::remote::conversionProgress(isJournal(), percent));
    if (FProgressP)
        FProgressP->update();
}

void TRemoteExpPanel::ConversionDone()
{
    // The failure reason is read only while still converting, before the link is deleted; a
    // stopped conversion reports none.
    const QString why = FStage == Stage::Converting ? velomark::remote::conversionFailure(FDB->object()) : QString();
    // The export object goes first (it gives the file its envelope back), then the
    // files: on the next turn of the loop, not inside the object's own notification.
    QTimer::singleShot(0, this, [this, why] {
        delete FDB;
        FDB = nullptr;
        if (FStage != Stage::Converting) {
            emit exportEnded(); // a conversion stopped by "Отмена": the owner may release the dialog now
            return;
        }
        // An empty reason reports success to the job; a non-empty one also tells the owner the
        // export has ended.
        Job().converted(why);
        if (!why.isEmpty())
            emit exportEnded();
    });
}

void TRemoteExpPanel::StopExport()
{
    // The download itself is cancelled by the owner when the dialog closes; an inflater
    // running stops between two pieces, and a conversion running is asked to stop
    // after its current step.
    if (FJob)
        FJob->stop();
    if (FDB && FDB->workerRunning())
        FDB->stop();
    // Done and Failed are kept, so a stop after the end leaves the stage as it is.
    if (FStage == Stage::Downloading || FStage == Stage::Inflating || FStage == Stage::Converting)
        SetStage(Stage::Waiting);
}

void TRemoteExpPanel::AfterExport()
{
    // The downloaded file is removed once the export is over, and the kind rows are set back to
    // the current kind.
    velomark::remote::deleteTempFile(Fexp_params.path);
    ShowKindRows();
}

void TRemoteExpPanel::Fail(const QString& why, bool retry)
{
    FFailure = why;
    LogWarning(panelUnit(), QStringLiteral("ShowFailure"), why);
    // an export object that could not open the file lets go of it
    if (FDB && !FDB->workerRunning()) {
        delete FDB;
        FDB = nullptr;
    }
    FExport_state = false;
    if (FProgressP)
        FProgressP->hide();
    for (QWidget* w : { static_cast<QWidget*>(FTypeEx_panel), static_cast<QWidget*>(FsubEx_panel),
             static_cast<QWidget*>(FSelTimeFormat) })
        if (w)
            w->show();
    ShowKindRows();
    // With retry false the controls stay off, leaving only closing the dialog.
    EnableControls(retry);
    SetStage(Stage::Failed);
    update();
}

void TRemoteExpPanel::PaintContent(QPainter& Canvas)
{
    TBase_export_panel::PaintContent(Canvas);
    if (FFailure.isEmpty())
        return;
    // the reason over the caption bar, in red: on one line in the largest size that
    // fits, else on two lines
    const QRect bar(0, 0, width(), kCaptionHeight);
    const QRect text = bar.adjusted(4, 1, -4, -1);
    Canvas.fillRect(bar, velomark::ui::themeColor(0));
    Canvas.setPen(velomark::ui::themeColor(6)); // the theme's red accent
    // Sizes run from 11 down to 8 and the first whose one-line width fits is used: in a 400-pixel
    // dialog the text area is 392 wide, so a reason measuring 380 at size 11 is drawn at 11.
    for (int size = 11; size >= 8; --size) {
        const QFont font = velomark::ui::controlFont(size, true);
        if (QFontMetrics(font).horizontalAdvance(FFailure) <= text.width()) {
            Canvas.setFont(font);
            Canvas.drawText(text, Qt::AlignCenter, FFailure);
            return;
        }
    }
    // Nothing fits on one line even at size 8, so the reason is word-wrapped at that size.
    Canvas.setFont(velomark::ui::controlFont(8, true));
    Canvas.drawText(text, Qt::AlignCenter | Qt::TextWordWrap, FFailure);
}

// ---- TRemoteArchExpPanel ----

TRemoteArchExpPanel::TRemoteArchExpPanel(QWidget* owner)
    : TRemoteExpPanel(owner)
{
    Construct();
    SetSize(QRect(x(), y(), width(), kArchiveHeight));
    FCaption = QStringLiteral("Экспорт данных архива");
    // FChannels is the full default set and Fexp_params.exp_ch the selection the channel selector
    // edits, both starting equal.
    FChannels = allChannels();
    Fexp_params.exp_ch = FChannels;
    FSelectChan = new TSelectChannelsPanel(this, channel_names_list(48), &Fexp_params.exp_ch, &FChannels);
    FSelectChan->SetSize(QRect(0, kChannelsTop, width(), kChannelsHeight));
    FSelectChan->setgColor(velomark::ui::themeColor(4));
    // Item 0 of the kind row is the stored archive, so the initial type is ET_DB_ARCHIVE.
    SetExportType(ET_DB_ARCHIVE);
    FRangeSpSource = kFirstRange;
    // Starts with the placeholder item until SetArchRangeList replaces the source.
    FRangePanel = new TSelectTextPanel(this, FRangeSpSource, QString(), 1);
    FRangePanel->SetSize(QRect(kRangeLeft, kRangeTop, width() - 2 * kRangeLeft, kRangeHeight));
    FRangePanel->setgColor(velomark::ui::themeColor(4));
    TTextAttr text = FRangePanel->gAttrOfText();
    // Font auto-sizing is turned off so the range items keep a fixed size.
    text.FFont_auto_size = false;
    text.FFont_size = kRangeFontSize;
    FRangePanel->setgAttrOfText(text);
    FRangePanel->setgIndex(0);
    FRangePanel->FSelectIndex = [this](QObject*, int index) { ChooseRange(index); };
    // Shows or hides the CSV rows to match the kind row's current item.
    ShowKindRows();
    // Kept above the channel selector, which was created after it.
    FProgressP->raise();
}

TRemoteArchExpPanel::~TRemoteArchExpPanel()
{
    delete FSelectChan; // it edits Fexp_params.exp_ch
    FSelectChan = nullptr;
}

void TRemoteArchExpPanel::SetTypeSource()
{
    FTypeSource = kRemoteArchiveKinds;
}

void TRemoteArchExpPanel::CreateControlPanel()
{
    FCmdPanel = new Tcmd_arch_exp_panel(this);
    PlaceControlPanel(FCmdPanel, kArchiveBarTop);
}

void TRemoteArchExpPanel::CreateTimePanel()
{
    TRemoteExpPanel::CreateTimePanel();
    // The range row ends at 37 + 30 = 67, so the time panel starts just below it at 70.
    setgTimePanelTop(kArchiveTimeTop);
}

void TRemoteArchExpPanel::ShowKindRows()
{
    // Item 1 of the kind row is CSV; with no kind row the CSV rows are hidden.
    const bool csv = FTypeEx_panel && FTypeEx_panel->gItemIndex() == 1;
    if (FsubEx_panel)
        FsubEx_panel->setVisible(csv);
    if (FSelTimeFormat)
        FSelTimeFormat->setVisible(csv);
}

void TRemoteArchExpPanel::ChangeExportKind(int index)
{
    const bool csv = index == 1;
    // Switching to CSV resets the sub-kind row to item 0, per-channel, so the row matches
    // ET_CSV_CHANNEL.
    if (csv && FsubEx_panel)
        FsubEx_panel->setgItemIndex(0);
    ShowKindRows();
    SetExportType(csv ? ET_CSV_CHANNEL : ET_DB_ARCHIVE);
}

void TRemoteArchExpPanel::EnableControls(bool enabled)
{
    if (FTime_panel)
        FTime_panel->setEnabled(enabled);
    if (FSelectChan)
        FSelectChan->setEnabled(enabled);
    if (FRangePanel)
        FRangePanel->setEnabled(enabled);
    FControl_panel->DisableControl(enabled);
}

void TRemoteArchExpPanel::SetArchRangeList(const TArch_time_ranges& pRange)
{
    const QString routine = QStringLiteral("SetArchRangeList");
    FRangesList = pRange;
    LogInfo(
        kArchUnit, routine, QStringLiteral("Recive arch ranges: count = ") + QString::number(FRangesList.range_count));
    // With ranges reported, their text replaces the placeholder items; if the text can't be built,
    // the old items and store id stay.
    if (FRangesList.range_count > 0) {
        QString text;
        if (ranges_text(FRangesList, text)) {
            FRangeSpSource = text;
            FRangePanel->setgSourceString(FRangeSpSource);
            FRangePanel->setgIndex(0);
            // item 0 is the choice shown, so the download is of its range
            Fexp_params.arch_store_id = FRangesList.range_list[0].arch_store_id;
        } else {
            LogError(kArchUnit, routine, QStringLiteral("failed to build string source from ranges list"));
        }
    }
    const TArch_range& first = FRangesList.range_list[0];
    ShowTimeIntervalpanel(TTime_Interval { first.time_from, first.time_to });
    SetVisibleForTimePanel(true);
}

void TRemoteArchExpPanel::ChooseRange(int index)
{
    // An index outside range_list is ignored.
    if (index < 0 || index >= int(FRangesList.range_list.size()))
        return;
    const TArch_range& r = FRangesList.range_list[static_cast<std::size_t>(index)];
    // Choosing a range switches both the store to download and the interval shown.
    Fexp_params.arch_store_id = r.arch_store_id;
    ShowTimeIntervalpanel(TTime_Interval { r.time_from, r.time_to });
}

// ---- TRemoteJourExpPanel ----

TRemoteJourExpPanel::TRemoteJourExpPanel(QWidget* owner)
    : TRemoteExpPanel(owner)
{
    Construct();
    SetSize(QRect(x(), y(), width(), kJournalHeight));
    FCaption = QStringLiteral("Экспорт данных журнала");
    // Journal rows are lowered to one line at 150 in a 300-high dialog, with the bar at 250.
    moveTop(FProgressP, kJournalRowsTop);
    moveTop(FTypeEx_panel, kJournalRowsTop);
    moveTop(FSelTimeFormat, kJournalRowsTop);
    // The only kind item is CSV, which journalKindExportType maps to ET_CSV_JOURNAL.
    SetExportType(ET_CSV_JOURNAL);
}

TRemoteJourExpPanel::~TRemoteJourExpPanel() = default;

void TRemoteJourExpPanel::SetTypeSource()
{
    FTypeSource = kRemoteJournalKinds;
}

void TRemoteJourExpPanel::CreateControlPanel()
{
    FCmdPanel = new Tcmd_jour_exp_panel(this);
    PlaceControlPanel(FCmdPanel, kJournalBarTop);
}

void TRemoteJourExpPanel::ChangeExportKind(int index)
{
    SetExportType(velomark::dialogs::journalKindExportType(index));
}

void TRemoteJourExpPanel::EnableControls(bool enabled)
{
    if (FTime_panel)
        FTime_panel->setEnabled(enabled);
    FControl_panel->DisableControl(enabled);
}
