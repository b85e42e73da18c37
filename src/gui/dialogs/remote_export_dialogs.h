#pragma once
// The two dialogs through which the operator downloads a recorder's archive or journal.
// Instead of choosing a file, a dialog waits for the recorder's list of archive ranges
// (archive) or its journal's time range, lets the operator choose, hands the export
// parameters on (the main controller gives them to the source owner, which gives them
// to the recorder's source), shows the transfer's progress, and, once the source reports
// the received file, has it inflated, then the archive stored under
// Export_to_db/<serial>/ or the data converted to CSV with an export object. The
// download itself (its rules, the silence, the inflating, the files) is the core's
// download job (transfer/download_job.h), the one velomark-cli download runs; the
// dialog shows it. Reports of a recorder other than the dialog's are dropped.
//
// A transfer that fails (refused, broken off, silent, a file that cannot be inflated,
// stored or opened) is shown in red in the caption bar with the words the command line
// prints; the progress stops, the choice controls come back and no temporary file is
// left, so the operator can try again or close.

#include "dialogs/base_export_panel.h"
#include "export/export_params.h"
#include "transfer/download_job.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TSelectChannelsPanel;
class TSelectTextPanel;

namespace velomark::ui {
class SourceEventRelay;
}

// (sender, the export parameters chosen); the parameters stay valid until the next run.
using TSendExpParams = std::function<void(QObject* Sender, const Tparams_for_arch_data_export* params)>;

class TRemoteExpPanel : public TBase_export_panel {
    Q_OBJECT

public:
    // Where the dialog stands.
    enum class Stage { Waiting, Downloading, Inflating, Converting, Done, Failed };

    ~TRemoteExpPanel() override;

    // Raised at "Применить" with the parameters of the download.
    TSendExpParams onSendExpParams;
    // Raised when the dialog gives up on a transfer the recorder may still be running
    // (nothing came for too long): the owner cancels it at the recorder.
    TNotifyEvent onCancelTransfer;

    QString gSerialNumber() const { return FSerialNumber; }
    void setgSerialNumber(const QString& serial) { FSerialNumber = serial; }
    void setgTimeInterval(const TTime_Interval& interval) { SetTimeInterval(interval); }
    // The recorder the dialog downloads from; reports of any other are dropped (set
    // before anything is reported).
    void setDevice(std::int16_t device);
    std::int16_t device() const { return FDevice; }
    // The recorder is on a serial line (the received file is logged as the line logs it).
    void setSerialLine(bool on);
    // Longest silence of the recorder (waiting for its ranges or time range, or during a
    // transfer) before the dialog gives up.
    void setSilenceSeconds(int seconds);
    int silenceSeconds() const { return FSilenceSeconds; }
    // The most the received file may inflate to (0: the default bound).
    // The owner hands it to the source with the export parameters.
    void setInflateBound(qint64 bytes);
    qint64 inflateBound() const { return FInflateBound; }

    // ---- the recorder's reports, each naming its recorder ----
    // A report of `device` while the dialog is another recorder's is dropped.
    void IntervalArrived(std::int16_t device, const TTime_Interval& range);
    void RangesArrived(std::int16_t device, const TArch_time_ranges& ranges);
    void TransferProgress(std::int16_t device, int value);
    void TransferCaption(std::int16_t device, const QString& text);
    void FileArrived(std::int16_t device);
    void TransferFailedOf(std::int16_t device);

    // Shows or hides the time selector (hidden until the recorder's interval is known).
    void SetVisibleForTimePanel(bool aVisibleOn);
    // The dialog's interval := aRange, shown by the time selector.
    void ShowTimeIntervalpanel(const TTime_Interval& aRange);
    // The source reports the requested file received whole: inflate, then store or convert.
    void SendCmdToConvert() { FileArrived(FDevice); }
    // The source reports the request of the ranges, or the transfer, refused or broken off.
    void TransferFailed() { TransferFailedOf(FDevice); }

    Stage stage() const { return FStage; }
    // The reason shown after a failure (empty otherwise).
    const QString& failure() const { return FFailure; }
    const Tparams_for_arch_data_export& exportParams() const { return Fexp_params; }
    bool workerRunning() const override;
    TControl_panel* controlPanel() const override { return FControl_panel; }

signals:
    // After every change of stage().
    void stageChanged();
    // The time selector was shown (the recorder's interval is known).
    void timePanelShown();

protected:
    explicit TRemoteExpPanel(QWidget* owner);

    virtual bool isJournal() const = 0;

    void ChooseFile() override { }
    void OpenDBAndGetInfo() override;
    TTime_Interval GetTimeInterval() override { return FTimeInfo; }
    void RunExport() override;
    void StopExport() override;
    void AfterExport() override;
    void PaintContent(QPainter& Canvas) override;

    // The control bar at `top`, its buttons running and closing the dialog.
    void PlaceControlPanel(TControl_panel* bar, int top);
    // Shows the rows that belong to the export kind chosen (after the base showed them all).
    virtual void ShowKindRows() { }
    QString panelUnit() const;

    QString FSerialNumber;
    Tparams_for_arch_data_export Fexp_params;
    TControl_panel* FControl_panel = nullptr;
    velomark::dialogs::ExportLink* FDB = nullptr; // from the start of a conversion

private:
    // The download job, made on first use with the dialog's recorder and settings.
    velomark::remote::DownloadJob& Job();
    void BindJob();
    void SetStage(Stage stage);
    void Convert(const Tparams_for_arch_data_export& params);
    void ConvertProgress(int percent);
    void ConversionDone();
    // The failure shown, the progress stopped, the choice controls back (the job has
    // let go of the temporary files); `retry`: "Применить" is enabled again.
    void Fail(const QString& why, bool retry = true);

    Stage FStage = Stage::Waiting;
    bool FTimeKnown = false; // the recorder's interval has been shown
    QString FFailure;
    std::int16_t FDevice = 0;
    bool FSerialLine = false;
    int FSilenceSeconds = 60;
    qint64 FInflateBound = 0;
    std::unique_ptr<velomark::remote::DownloadJob> FJob;
    QTimer* FWatch = nullptr;
    velomark::ui::SourceEventRelay* FRelay = nullptr;
};

class TRemoteArchExpPanel : public TRemoteExpPanel {
    Q_OBJECT

public:
    explicit TRemoteArchExpPanel(QWidget* owner);
    ~TRemoteArchExpPanel() override;

    // The recorder's archive ranges: the range selector lists them, entry 0 is shown.
    void SetArchRangeList(const TArch_time_ranges& pRange);

    TSelectTextPanel* rangePanel() const { return FRangePanel; }
    TSelectChannelsPanel* channelSelector() const { return FSelectChan; }
    const QString& rangeSource() const { return FRangeSpSource; }

    Tcmd_arch_exp_panel* FCmdPanel = nullptr;
    TSelectChannelsPanel* FSelectChan = nullptr;
    Texp_channels FChannels {};
    TArch_time_ranges FRangesList {};
    QString FRangeSpSource;
    TSelectTextPanel* FRangePanel = nullptr;

protected:
    bool isJournal() const override { return false; }
    void SetTypeSource() override;
    void CreateControlPanel() override;
    void CreateTimePanel() override;
    void ChangeExportKind(int index) override;
    void EnableControls(bool enabled) override;
    void ShowKindRows() override;

private:
    void ChooseRange(int index);
};

class TRemoteJourExpPanel : public TRemoteExpPanel {
    Q_OBJECT

public:
    explicit TRemoteJourExpPanel(QWidget* owner);
    ~TRemoteJourExpPanel() override;

    Tcmd_jour_exp_panel* FCmdPanel = nullptr;

protected:
    bool isJournal() const override { return true; }
    void SetTypeSource() override;
    void CreateControlPanel() override;
    void ChangeExportKind(int index) override;
    void EnableControls(bool enabled) override;
};
