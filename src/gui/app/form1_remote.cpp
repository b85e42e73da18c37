// The main controller's remote exports: the device list's "Архив" and "Журнал" open
// the remote archive or journal dialog, the recorders' events of the export reach the
// dialog open for it (and are ignored when none is), and closing the dialog ends the
// transfer at the recorder. Polling is stopped for as long as a remote dialog is open.

#include "app/form1.h"

#include "app/main_window.h"
#include "dialogs/remote_export_dialogs.h"
#include "foundation/log.h"
#include "live/base_panel.h"
#include "live/device_list.h"
#include "transfer/download_job.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

const QString kUnit = QStringLiteral("Unit1");
// The longest a command-line grab waits for the recorder's ranges or time range.
constexpr int kShownWaitMs = 30000;

} // namespace

void TForm1::AttachRemoteExport()
{
    if (myDP)
        myDP->FRequestData
            = [this](QObject*, int device, int type) { RequestOfData(static_cast<std::int16_t>(device), type); };
    if (!FRecorders)
        return;
    // every event names its recorder: the dialog drops those of another recorder
    FRecorders->FUniRange = [this](QObject*, const TTime_Interval& range, int type) {
        TRemoteExpPanel* dialog = nullptr;
        if (type == 1 && FArchExpDlg) {
            dialog = FArchExpDlg;
        } else if (type == 2 && FJourExpDlg) {
            FJourExpDlg->setgSerialNumber(FRecorders->owner().exportState().serial.text());
            dialog = FJourExpDlg;
        }
        if (dialog)
            dialog->IntervalArrived(FRecorders->transferEventDevice(), range);
    };
    FRecorders->FUniRanges = [this](QObject*, const TArch_time_ranges& ranges) {
        if (FArchExpDlg)
            FArchExpDlg->RangesArrived(FRecorders->transferEventDevice(), ranges);
    };
    FRecorders->FUniProgress = [this](QObject*, int value) {
        if (TRemoteExpPanel* dialog = OpenRemoteDialog(FRecorders->owner().exportState().exp_data_type))
            dialog->TransferProgress(FRecorders->transferEventDevice(), value);
    };
    FRecorders->FUniPrCaption = [this](QObject*, const QString& text) {
        if (TRemoteExpPanel* dialog = OpenRemoteDialog(FRecorders->owner().exportState().exp_data_type))
            dialog->TransferCaption(FRecorders->transferEventDevice(), text);
    };
    FRecorders->FonReciveFile = [this](QObject*) { GetTmpFile(); };
    FRecorders->FUniError = [this](QObject*, TReciveErrorCod) {
        if (TRemoteExpPanel* dialog = OpenRemoteDialog(FRecorders->owner().exportState().exp_data_type))
            dialog->TransferFailedOf(FRecorders->transferEventDevice());
    };
}

TRemoteExpPanel* TForm1::OpenRemoteDialog(int exportDataType) const
{
    if (exportDataType == 1)
        return FArchExpDlg;
    if (exportDataType == 2)
        return FJourExpDlg;
    return nullptr;
}

void TForm1::RequestOfData(std::int16_t deviceID, int requestType)
{
    if (!FRecorders || (requestType != 1 && requestType != 2))
        return;
    // the source owner runs one remote export at a time: a second dialog would take
    // over the first one's transfer
    if (TRemoteExpPanel* open = FArchExpDlg ? static_cast<TRemoteExpPanel*>(FArchExpDlg) : FJourExpDlg) {
        open->raise();
        return;
    }
    // polling stops and the recorder is asked for its ranges or time range
    velomark::remote::beginRemoteExport(FRecorders->owner(), deviceID, requestType == 2);
    const QString routine = QStringLiteral("RequestOfData");
    TRemoteExpPanel* dialog = nullptr;
    if (requestType == 1) {
        LogInfo(kUnit, routine, QStringLiteral("Remote archive dialog open"));
        dialog = FArchExpDlg = new TRemoteArchExpPanel(FWindow->clientArea());
        dialog->onCloseExp = [this](QObject*) { CloseRemoteArchiveDlg(); };
    } else {
        LogInfo(kUnit, routine, QStringLiteral("Remote journal dialog open"));
        dialog = FJourExpDlg = new TRemoteJourExpPanel(FWindow->clientArea());
        dialog->onCloseExp = [this](QObject*) { CloseRemoteJournalDlg(); };
    }
    dialog->onSendExpParams = [this, dialog](QObject*, const Tparams_for_arch_data_export* params) {
        if (!FRecorders || !params)
            return;
        FRecorders->owner().setExportInflateBound(dialog->inflateBound());
        FRecorders->owner().SetExportParams(*params);
    };
    // the dialog gave up on a silent transfer: the recorder is told to stop it
    dialog->onCancelTransfer = [this](QObject*) {
        if (FRecorders)
            FRecorders->owner().Close_recive_data();
    };
    dialog->setDevice(deviceID);
    dialog->SetVisibleForTimePanel(false);
    dialog->setgSerialNumber(FRecorders->owner().exportState().serial.text());
    dialog->setSerialLine(FRecorders->owner().exportState().exp_conn_type == R_VELOWORKER_485);
    dialog->setSilenceSeconds(FRemoteSilenceSeconds);
    dialog->show();
    dialog->raise();
}

void TForm1::GetTmpFile()
{
    if (!FRecorders)
        return;
    const QString routine = QStringLiteral("GetTmpFile");
    const int type = FRecorders->owner().exportState().exp_data_type;
    // the file of another recorder than the dialog's is none of its business
    const std::int16_t device = FRecorders->transferEventDevice();
    if (TRemoteExpPanel* dialog = OpenRemoteDialog(type); !dialog || dialog->device() != device)
        return;
    if (type == 1 && FArchExpDlg) {
        LogInfo(kUnit, routine, QStringLiteral("Return control to remote export archive DLG"));
        FArchExpDlg->FileArrived(device);
    } else if (type == 2 && FJourExpDlg) {
        LogInfo(kUnit, routine, QStringLiteral("Return control to remote export journal DLG"));
        FJourExpDlg->FileArrived(device);
    }
}

void TForm1::CloseRemoteArchiveDlg()
{
    if (FArchExpDlg)
        CloseRemoteDialog(std::exchange(FArchExpDlg, nullptr), QStringLiteral("CloseRemoteArchiveDlg"),
            QStringLiteral("Close remote archive dialog"));
}

void TForm1::CloseRemoteJournalDlg()
{
    if (FJourExpDlg)
        CloseRemoteDialog(std::exchange(FJourExpDlg, nullptr), QStringLiteral("CloseRemoteJournalDlg"),
            QStringLiteral("Close remote journal dialog"));
}

void TForm1::CloseRemoteDialog(TRemoteExpPanel* dialog, const QString& routine, const QString& logText)
{
    // the transfer is cancelled at the recorder before the dialog lets go of its files
    if (FRecorders)
        velomark::remote::endRemoteExport(FRecorders->owner(), false);
    releaseExportDialog(dialog);
    LogInfo(kUnit, routine, logText);
    StartReadingData();
}

bool TForm1::OpenRemoteExportOfFirst(int requestType, std::function<void()> shown)
{
    if (!FRecorders || FRecorders->owner().FcountOfAllDevice() < 1)
        return false;
    RequestOfData(FRecorders->owner().AllDevice().front().deviceID, requestType);
    TRemoteExpPanel* dialog = OpenRemoteDialog(requestType);
    if (!dialog)
        return false;
    // once: the interval shown, a failure shown, or the wait over
    auto once = std::make_shared<std::function<void()>>(std::move(shown));
    auto fire = [once] {
        if (*once) {
            auto f = std::move(*once);
            *once = nullptr;
            f();
        }
    };
    QObject::connect(dialog, &TRemoteExpPanel::timePanelShown, dialog, fire);
    QPointer<TRemoteExpPanel> watched = dialog;
    QObject::connect(dialog, &TRemoteExpPanel::stageChanged, dialog, [watched, fire] {
        if (watched && watched->stage() == TRemoteExpPanel::Stage::Failed)
            fire();
    });
    QTimer::singleShot(kShownWaitMs, this, fire);
    return true;
}
