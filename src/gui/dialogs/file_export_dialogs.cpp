/*
 * Builds the journal and archive export dialogs for a file on disk: each opens the chosen file
 * through an ExportLink, lays out its rows at fixed heights, and starts or stops that link's
 * worker from its control bar. A failure to create or open the export object sets FError_Flag,
 * which the constructors read after Construct to turn the bar off and skip the rest of the layout.
 * The archive dialog adds a channel selector that edits the link's channel selection in place,
 * which fixes the order of deletion in its destructor.
 */
#include "dialogs/file_export_dialogs.h"

#include "foundation/log.h"
#include "foundation/text_format.h"
#include "toolkit/buttons.h"
#include "toolkit/multi_select_panel.h"
#include "toolkit/progress.h"
#include "toolkit/select_text_panel.h"
#include "toolkit/time_interval_panel.h"

using velomark::dialogs::ExportLink;

namespace {

// Pixel heights and tops of the rows; in the archive dialog the selector spans 150 to 150 + 185 =
// 335, so the progress row at 320 lies over its lower edge.
constexpr int kJournalHeight = 300;
constexpr int kJournalBarTop = 250;
constexpr int kJournalRowsTop = 150;
constexpr int kArchiveHeight = 500;
constexpr int kArchiveBarTop = 430;
constexpr int kChannelsTop = 150;
constexpr int kChannelsHeight = 185;
constexpr int kArchiveProgressTop = 320;

// Moves only a TWidget_panel, keeping its x, width and height; any other widget, or null, is left
// as it is.
void moveTop(QWidget* w, int top)
{
    if (auto* panel = qobject_cast<TWidget_panel*>(w))
        panel->SetSize(QRect(w->x(), top, w->width(), w->height()));
}

// The control bar across the dialog at `top`, its buttons running and closing the dialog.
void placeControlPanel(TBase_export_panel* dialog, TControl_panel* bar, int top)
{
    bar->SetSize(QRect(0, top, dialog->width(), bar->height()));
    bar->setgColor(velomark::ui::themeColor(4));
    bar->onRun = [dialog](QObject*) { dialog->RunClick(); };
    bar->onClose = [dialog](QObject*) { dialog->CloseClick(); };
    bar->SetControlPosition();
}

// Opens the data file through a new export object; false (logged) when it can't be used.
bool openData(ExportLink*& link, ExportLink::Kind kind, const QString& path, QObject* owner, const QString& unit,
    const QString& createFailure)
{
    const QString routine = QStringLiteral("OpenDBAndGetInfo");
    // The link is stored and parented to owner before any check, so on failure it still exists and
    // the caller's pointer is not null.
    link = new ExportLink(kind, path, owner);
    if (link->errCode() != 0) {
        LogError(unit, routine, createFailure + QString::number(link->errCode()));
        return false;
    }
    if (!link->Open_db()) {
        LogError(unit, routine, QStringLiteral("Failed to open db: ") + path);
        return false;
    }
    LogInfo(unit, routine, QStringLiteral("Open db: ") + path);
    return true;
}

} // namespace

// ---- TJournal_exp_panel ----

TJournal_exp_panel::TJournal_exp_panel(QWidget* owner, velomark::dialogs::TFileChooser chooser)
    : TBase_export_panel(owner, std::move(chooser))
{
    Construct();
    SetSize(QRect(x(), y(), width(), kJournalHeight));
    FCaption = QStringLiteral("Экспорт данных журнала");
    // With false the bar's controls are turned off, and none of the rows below are moved.
    if (FError_Flag) {
        FControl_panel->DisableControl(false);
        return;
    }
    moveTop(FProgressP, kJournalRowsTop);
    moveTop(FTypeEx_panel, kJournalRowsTop);
    moveTop(FSelTimeFormat, kJournalRowsTop);
    // Item 0 of the journal kind row maps to ET_CSV_JOURNAL, so the initial type matches the item
    // shown.
    SetExportType(ET_CSV_JOURNAL);
}

TJournal_exp_panel::~TJournal_exp_panel()
{
    // The bar goes first, and the link is deleted here rather than by Qt's child cleanup in the
    // QObject destructor, so its worker is stopped while the dialog's own members still exist.
    delete FControl_panel;
    FControl_panel = nullptr;
    delete FDB_Jour; // stops and waits for a running worker; the file gets its envelope back
    FDB_Jour = nullptr;
}

bool TJournal_exp_panel::workerRunning() const
{
    return FDB_Jour && FDB_Jour->workerRunning();
}

void TJournal_exp_panel::SetTypeSource()
{
    FTypeSource = velomark::dialogs::kCsvExportKinds;
}

void TJournal_exp_panel::CreateControlPanel()
{
    FControl_panel = new Tcmd_jour_exp_panel(this);
    placeControlPanel(this, FControl_panel, kJournalBarTop);
}

void TJournal_exp_panel::ChooseFile()
{
    // Caption and filter are set before OpenFileOfData; the filter is in the description|pattern
    // form that qtFileFilter converts.
    FOdlg_caption = QStringLiteral("Выбор файла журнала регистратора Ж4837:");
    FOdlg_filter = QStringLiteral("Файл журнала событий Ж4837|*.rjd");
    OpenFileOfData();
}

void TJournal_exp_panel::OpenDBAndGetInfo()
{
    if (!openData(FDB_Jour, ExportLink::Kind::Journal, FPathToData, this, QStringLiteral("Journal_export_panel"),
            QStringLiteral("Failed to create FDB_JOUR: "))) {
        // The flag tells the constructor to stop after Construct; a link that was made stays with
        // this dialog as its parent.
        FError_Flag = true;
        return;
    }
    // Progress and completion are wired only once the file has opened.
    WireExportLink(*FDB_Jour);
}

TTime_Interval TJournal_exp_panel::GetTimeInterval()
{
    return FDB_Jour->Time_Interval();
}

void TJournal_exp_panel::ChangeExportKind(int index)
{
    SetExportType(velomark::dialogs::journalKindExportType(index));
}

void TJournal_exp_panel::RunExport()
{
    // Choices() gives the dialog's interval, export type and date format as one TExportChoices.
    FDB_Jour->start(Choices());
}

void TJournal_exp_panel::StopExport()
{
    FDB_Jour->stop();
}

void TJournal_exp_panel::EnableControls(bool enabled)
{
    if (FTime_panel)
        FTime_panel->setEnabled(enabled);
    FControl_panel->DisableControl(enabled);
}

// ---- TArch_exp_panel ----

TArch_exp_panel::TArch_exp_panel(QWidget* owner, velomark::dialogs::TFileChooser chooser)
    : TBase_export_panel(owner, std::move(chooser))
{
    Construct();
    SetSize(QRect(x(), y(), width(), kArchiveHeight));
    FCaption = QStringLiteral("Экспорт данных архива");
    if (FError_Flag) {
        FControl_panel->DisableControl(false);
        return;
    }
    // Created only after a successful open, with names for the file's channel count; it edits
    // userChannels in place and is given defChannels alongside.
    FSelectChan = new TSelectChannelsPanel(this, channel_names_list(FDB_Arch->defChannels().channels_count),
        &FDB_Arch->userChannels(), &FDB_Arch->defChannels());
    FSelectChan->SetSize(QRect(0, kChannelsTop, width(), kChannelsHeight));
    FSelectChan->setgColor(velomark::ui::themeColor(4));
    moveTop(FProgressP, kArchiveProgressTop);
    FProgressP->raise(); // over the channel selector's lower edge while it shows
    // Item 0 is the CSV kind, so the initial type is per-channel CSV.
    SetExportType(ET_CSV_CHANNEL);
}

TArch_exp_panel::~TArch_exp_panel()
{
    // Order matters: the bar, then the selector that points into the link's channel sets, then the
    // link with its worker.
    delete FControl_panel;
    FControl_panel = nullptr;
    delete FSelectChan; // it edits the object's channel selection: gone before the object
    FSelectChan = nullptr;
    delete FDB_Arch;
    FDB_Arch = nullptr;
}

bool TArch_exp_panel::workerRunning() const
{
    return FDB_Arch && FDB_Arch->workerRunning();
}

void TArch_exp_panel::SetTypeSource()
{
    FTypeSource = velomark::dialogs::kCsvExportKinds;
}

void TArch_exp_panel::CreateControlPanel()
{
    FControl_panel = new Tcmd_arch_exp_panel(this);
    placeControlPanel(this, FControl_panel, kArchiveBarTop);
}

void TArch_exp_panel::ChooseFile()
{
    FOdlg_caption = QStringLiteral("Выбор файла архива регистратора Ж4837:");
    FOdlg_filter = QStringLiteral("Файл архива Ж4837|*.rad");
    OpenFileOfData();
}

void TArch_exp_panel::OpenDBAndGetInfo()
{
    if (!openData(FDB_Arch, ExportLink::Kind::Archive, FPathToData, this, QStringLiteral("Archive_export_panel"),
            QStringLiteral("Failed to create FDB_Arch: "))) {
        FError_Flag = true;
        return;
    }
    // The selection starts as every channel of the file.
    FDB_Arch->userChannels() = FDB_Arch->defChannels();
    WireExportLink(*FDB_Arch);
}

TTime_Interval TArch_exp_panel::GetTimeInterval()
{
    return FDB_Arch->Time_Interval();
}

void TArch_exp_panel::ChangeExportKind(int index)
{
    // Only item 0, CSV, shows the sub-kind and date-format rows; item 1 maps to ET_DB_ARCHIVE and
    // anything else to ET_OFF.
    const bool csv = index == 0;
    if (FsubEx_panel)
        FsubEx_panel->setVisible(csv);
    if (FSelTimeFormat)
        FSelTimeFormat->setVisible(csv);
    SetExportType(velomark::dialogs::archiveKindExportType(index));
}

void TArch_exp_panel::RunExport()
{
    FDB_Arch->start(Choices());
}

void TArch_exp_panel::StopExport()
{
    FDB_Arch->stop();
}

void TArch_exp_panel::EnableControls(bool enabled)
{
    if (FTime_panel)
        FTime_panel->setEnabled(enabled);
    // The channel selection is locked and unlocked together with the other controls.
    if (FSelectChan)
        FSelectChan->setEnabled(enabled);
    FControl_panel->DisableControl(enabled);
}
