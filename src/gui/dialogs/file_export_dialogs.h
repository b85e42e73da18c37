#pragma once
// The two dialogs that export a data file chosen on disk to CSV: the journal file
// dialog (*.rjd) and the archive file dialog (*.rad). Each opens one file through its
// export object, performs at most one export and is then closed; the file stays off
// its envelope exactly as long as the dialog lives.

#include "dialogs/base_export_panel.h"

class TSelectChannelsPanel;

class TJournal_exp_panel : public TBase_export_panel {
    Q_OBJECT

public:
    // Asks `chooser` (the platform's file dialog when empty) for the journal file.
    explicit TJournal_exp_panel(QWidget* owner, velomark::dialogs::TFileChooser chooser = {});
    ~TJournal_exp_panel() override;

    bool workerRunning() const override;
    TControl_panel* controlPanel() const override { return FControl_panel; }

    velomark::dialogs::ExportLink* FDB_Jour = nullptr;
    Tcmd_jour_exp_panel* FControl_panel = nullptr;

protected:
    void SetTypeSource() override;
    void CreateControlPanel() override;
    void ChooseFile() override;
    void OpenDBAndGetInfo() override;
    TTime_Interval GetTimeInterval() override;
    void ChangeExportKind(int index) override;
    void RunExport() override;
    void StopExport() override;
    void EnableControls(bool enabled) override;
};

class TArch_exp_panel : public TBase_export_panel {
    Q_OBJECT

public:
    explicit TArch_exp_panel(QWidget* owner, velomark::dialogs::TFileChooser chooser = {});
    ~TArch_exp_panel() override;

    bool workerRunning() const override;
    TControl_panel* controlPanel() const override { return FControl_panel; }
    TSelectChannelsPanel* channelSelector() const { return FSelectChan; }

    velomark::dialogs::ExportLink* FDB_Arch = nullptr;
    Tcmd_arch_exp_panel* FControl_panel = nullptr;
    TSelectChannelsPanel* FSelectChan = nullptr;

protected:
    void SetTypeSource() override;
    void CreateControlPanel() override;
    void ChooseFile() override;
    void OpenDBAndGetInfo() override;
    TTime_Interval GetTimeInterval() override;
    void ChangeExportKind(int index) override;
    void RunExport() override;
    void StopExport() override;
    void EnableControls(bool enabled) override;
};
