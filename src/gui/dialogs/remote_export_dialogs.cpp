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
#include "transfer/owner_transfer.h"
#include "transfer/remote_download.h"

#include <QFileInfo>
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
constexpr int kWatchMs = 250;

const QString kRemoteArchiveKinds = QStringLiteral("*.RAD;*.CSV;");
const QString kRemoteJournalKinds = QStringLiteral("*.CSV;");
const QString kFirstRange = QStringLiteral("1: Оперативный архив;");

void moveTop(QWidget* w, int top)
{
    if (auto* panel = qobject_cast<TWidget_panel*>(w))
        panel->SetSize(QRect(w->x(), top, w->width(), w->height()));
}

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
    FRelay = new velomark::ui::SourceEventRelay(this);
    FWatch = new QTimer(this);
    FWatch->setInterval(kWatchMs);
    connect(FWatch, &QTimer::timeout, this, &TRemoteExpPanel::CheckSilence);
    // the recorder's ranges (or time range) are waited for as long as a package is
    FQuietFor.start();
    FWatch->start();
}

TRemoteExpPanel::~TRemoteExpPanel()
{
    JoinInflater();
    delete FDB; // stops and waits for a running conversion
    FDB = nullptr;
    // whatever stage the dialog is in, nothing of its download stays in temp_files_folder
    RemoveTempFiles();
}

void TRemoteExpPanel::JoinInflater()
{
    if (FInflater.joinable())
        FInflater.join();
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
    if (!FTimeKnown && FStage == Stage::Waiting && FControl_panel)
        FControl_panel->DisableControl(true);
    FTimeKnown = true;
    SetTimeInterval(aRange);
    SetSelectorInterval(aRange);
    update();
}

void TRemoteExpPanel::RunExport()
{
    FFailure.clear();
    setgProgressCap(QString());
    // a claim that a failed run left is let go of first
    RemoveTempFiles();
    FClaim = velomark::remote::claimTempFile(FSerialNumber);
    if (FClaim.path().isEmpty()) {
        // the request never goes out with a name that is not this download's
        Fail(velomark::remote::noTempFileText());
        return;
    }
    Fexp_params.path = FClaim.path();
    FCompressedPath = Fexp_params.path;
    const TUser_Time_Interval user
        = FTime_panel ? FTime_panel->GetUser_Time_Range() : TUser_Time_Interval { FTimeInfo, false, false };
    Fexp_params.time_from = user.time_interval.time_from;
    Fexp_params.time_to = user.time_interval.time_to;
    Fexp_params.fromChanged = user.change_from;
    Fexp_params.toChanged = user.change_to;
    Fexp_params.serial = FSerialNumber.left(8);
    Fexp_params.date_format = FTimeFormatCsv;
    FSeenSize = -1;
    FSeenProgress = -1;
    FQuietFor.start();
    FWatch->start();
    SetStage(Stage::Downloading);
    if (onSendExpParams)
        onSendExpParams(this, &Fexp_params);
}

void TRemoteExpPanel::CheckSilence()
{
    if (FStage == Stage::Waiting && !FTimeKnown) {
        // a recorder that never lists its ranges leaves nothing to choose: only "Отмена"
        if (FQuietFor.elapsed() > qint64(FSilenceSeconds) * 1000)
            Fail(velomark::device::rangesMissingText(isJournal()), false);
        return;
    }
    if (FStage != Stage::Downloading) {
        FWatch->stop();
        return;
    }
    // packages arriving make the file grow; the progress moves only every few hundred
    // of them. Captions alone are no sign of life: a recorder that stays "not ready"
    // only moves its dots.
    const qint64 size = QFileInfo(FCompressedPath).size();
    const int progress = FProgressP ? FProgressP->gProgress() : 0;
    if (size != FSeenSize || progress != FSeenProgress) {
        FSeenSize = size;
        FSeenProgress = progress;
        FQuietFor.restart();
        return;
    }
    if (FQuietFor.elapsed() > qint64(FSilenceSeconds) * 1000) {
        if (onCancelTransfer)
            onCancelTransfer(this);
        Fail(velomark::device::transferSilentText(FSilenceSeconds));
    }
}

void TRemoteExpPanel::TransferFailed()
{
    if (FStage == Stage::Waiting && !FTimeKnown) {
        // the request of the ranges (or time range) was refused: nothing to choose from,
        // only "Отмена" is left
        Fail(velomark::device::rangesMissingText(isJournal()), false);
        return;
    }
    if (FStage != Stage::Downloading)
        return;
    Fail(velomark::device::transferRefusedText(FCompressedPath, FInflateBound));
}

void TRemoteExpPanel::SendCmdToConvert()
{
    if (FStage != Stage::Downloading)
        return;
    FWatch->stop();
    SetStage(Stage::Inflating);
    // inflating a large file takes a while: off the UI thread, the result handed back
    JoinInflater();
    const QString path = Fexp_params.path;
    const bool serialLine = FSerialLine;
    const bool journal = isJournal();
    const qint64 bound = FInflateBound;
    auto* relay = FRelay;
    FInflater = std::thread([this, relay, path, serialLine, journal, bound] {
        const bool ok = velomark::device::inflateReceivedFile(path, serialLine, journal, bound, {});
        relay->post([this, ok] { Inflated(ok); });
    });
}

void TRemoteExpPanel::Inflated(bool ok)
{
    JoinInflater();
    if (FStage != Stage::Inflating)
        return;
    if (!ok) {
        Fail(velomark::device::transferBrokenText());
        return;
    }
    setgProgressVal(isJournal() ? 50 : 80);
    setgProgressCap(velomark::svc::converting_caption());
    const QString routine = QStringLiteral("StartConvertTmpFile");
    // the inflated file stays held once the compressed file (and its name) is gone
    FClaim.holdInflated();
    velomark::remote::updateTmpFile(Fexp_params);
    Fexp_params.serial = FSerialNumber.left(8);
    LogInfo(panelUnit(), routine, QStringLiteral("SERIAL = ") + Fexp_params.serial);
    if (!isJournal() && FExportType == ET_DB_ARCHIVE) {
        QString why;
        if (velomark::remote::storeArchive(Fexp_params, FSerialNumber, &why).isEmpty()) {
            Fail(why);
            return;
        }
        setgProgressVal(100);
        SetStage(Stage::Done);
        ExportDone();
        return;
    }
    delete FDB;
    FDB = new ExportLink(isJournal() ? ExportLink::Kind::Journal : ExportLink::Kind::Archive, Fexp_params.path, this);
    connect(FDB, &ExportLink::progressChanged, this, &TRemoteExpPanel::ConvertProgress);
    connect(FDB, &ExportLink::done, this, &TRemoteExpPanel::ConversionDone);
    SetStage(Stage::Converting);
    QString why;
    if (!velomark::remote::prepareConversion(FDB->object(), Fexp_params, velomark::safe_serial(FSerialNumber),
            isJournal(), FExportType, FTimeFormatCsv, Fexp_params.encoding, why)) {
        Fail(why);
        return;
    }
    FDB->startPrepared();
}

void TRemoteExpPanel::ConvertProgress(int percent)
{
    if (FStage != Stage::Converting)
        return;
    if (!isJournal())
        LogInfo(kArchUnit, QStringLiteral("ShowProgressVal"),
            QStringLiteral("Set progress to: ") + QString::number(percent));
    setgProgressVal(velomark::remote::conversionProgress(isJournal(), percent));
    if (FProgressP)
        FProgressP->update();
}

void TRemoteExpPanel::ConversionDone()
{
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
        if (!why.isEmpty()) {
            Fail(why);
            emit exportEnded();
            return;
        }
        setgProgressVal(100);
        SetStage(Stage::Done);
        ExportDone();
    });
}

void TRemoteExpPanel::StopExport()
{
    // The download itself is cancelled by the owner when the dialog closes; a
    // conversion running is asked to stop after its current step.
    FWatch->stop();
    if (FDB && FDB->workerRunning())
        FDB->stop();
    if (FStage == Stage::Downloading || FStage == Stage::Inflating || FStage == Stage::Converting)
        SetStage(Stage::Waiting);
}

void TRemoteExpPanel::AfterExport()
{
    velomark::remote::deleteTempFile(Fexp_params.path);
    RemoveTempFiles();
    ShowKindRows();
}

void TRemoteExpPanel::RemoveTempFiles()
{
    FClaim.removeFiles();
}

void TRemoteExpPanel::Fail(const QString& why, bool retry)
{
    FWatch->stop();
    FFailure = why;
    LogWarning(panelUnit(), QStringLiteral("ShowFailure"), why);
    // an export object that could not open the file lets go of it before it is deleted
    if (FDB && !FDB->workerRunning()) {
        delete FDB;
        FDB = nullptr;
    }
    // the files of this download (compressed, inflated) go; a stored archive has moved away
    if (!Fexp_params.path.isEmpty() && Fexp_params.path != FCompressedPath)
        velomark::remote::deleteTempFile(Fexp_params.path);
    RemoveTempFiles();
    FExport_state = false;
    if (FProgressP)
        FProgressP->hide();
    for (QWidget* w : { static_cast<QWidget*>(FTypeEx_panel), static_cast<QWidget*>(FsubEx_panel),
             static_cast<QWidget*>(FSelTimeFormat) })
        if (w)
            w->show();
    ShowKindRows();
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
    for (int size = 11; size >= 8; --size) {
        const QFont font = velomark::ui::controlFont(size, true);
        if (QFontMetrics(font).horizontalAdvance(FFailure) <= text.width()) {
            Canvas.setFont(font);
            Canvas.drawText(text, Qt::AlignCenter, FFailure);
            return;
        }
    }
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
    FChannels = allChannels();
    Fexp_params.exp_ch = FChannels;
    FSelectChan = new TSelectChannelsPanel(this, channel_names_list(48), &Fexp_params.exp_ch, &FChannels);
    FSelectChan->SetSize(QRect(0, kChannelsTop, width(), kChannelsHeight));
    FSelectChan->setgColor(velomark::ui::themeColor(4));
    SetExportType(ET_DB_ARCHIVE);
    FRangeSpSource = kFirstRange;
    FRangePanel = new TSelectTextPanel(this, FRangeSpSource, QString(), 1);
    FRangePanel->SetSize(QRect(kRangeLeft, kRangeTop, width() - 2 * kRangeLeft, kRangeHeight));
    FRangePanel->setgColor(velomark::ui::themeColor(4));
    TTextAttr text = FRangePanel->gAttrOfText();
    text.FFont_auto_size = false;
    text.FFont_size = kRangeFontSize;
    FRangePanel->setgAttrOfText(text);
    FRangePanel->setgIndex(0);
    FRangePanel->FSelectIndex = [this](QObject*, int index) { ChooseRange(index); };
    ShowKindRows();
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
    setgTimePanelTop(kArchiveTimeTop);
}

void TRemoteArchExpPanel::ShowKindRows()
{
    const bool csv = FTypeEx_panel && FTypeEx_panel->gItemIndex() == 1;
    if (FsubEx_panel)
        FsubEx_panel->setVisible(csv);
    if (FSelTimeFormat)
        FSelTimeFormat->setVisible(csv);
}

void TRemoteArchExpPanel::ChangeExportKind(int index)
{
    const bool csv = index == 1;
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
    if (index < 0 || index >= int(FRangesList.range_list.size()))
        return;
    const TArch_range& r = FRangesList.range_list[static_cast<std::size_t>(index)];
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
    moveTop(FProgressP, kJournalRowsTop);
    moveTop(FTypeEx_panel, kJournalRowsTop);
    moveTop(FSelTimeFormat, kJournalRowsTop);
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
