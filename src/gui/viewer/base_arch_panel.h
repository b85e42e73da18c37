#pragma once
// The archive viewer: the panel the main window shows over its client area while
// the viewer button is down. It owns the data object of the opened archive, lays
// out the side panel, the chart, the navigation bar and the table, and wires their
// events together. Before a file is shown it displays a demonstration data set.

#include "datafile/schema.h"
#include "foundation/arch_time.h"
#include "view/view_engine.h"
#include "viewer/arch_view_panel.h"
#include "viewer/viewer_types.h"

#include <QPointer>

#include <memory>

class TDB_View;
class TSidePanel;
class TmyGridPanel;
class TChartPanel;
class TMidPanel;
class TPrintDlgPanel;
class TSelectTimeDlg;

class TBaseArchPanel : public TArchView_Widget_panel {
public:
    explicit TBaseArchPanel(QWidget* owner);
    ~TBaseArchPanel() override;

    TSidePanel* SideP = nullptr;
    TmyGridPanel* GridP = nullptr;
    TChartPanel* ChartP = nullptr;
    TMidPanel* MidP = nullptr;
    TPrintDlgPanel* PrintDlgP = nullptr;

    void UpDateSize();
    void SetPartOfMid();
    void EnterMove();
    void ExitMove();
    void SendTestDataFromCash();
    void set_gViewEnabled(bool on);

    bool RePaintTF() const { return FRePaintTF; }
    bool MinimizeFlag() const { return FMinimizeFlag; }
    void set_MinimizeFlag(bool v) { FMinimizeFlag = v; }
    int positionOfMid() const { return PositionOfMid; }
    int partOfMid() const { return PartOfMid; }
    TArchViewRegim regim() const { return FRegim; }
    const QString& dbName() const { return FDBName; }
    bool dbConnectionOn() const { return FDBConnectionOn; }
    TDB_View* db() const { return FDB.get(); }
    TSelectTimeDlg* timeSelector() const;
    TLineMap& lineColors() { return FLineColors; }
    Tarch_union_cash& demoCache() { return *FUnion_data; }
    const TRevision_data& demoRevisions() const { return FRevisionArr; }
    // The reason the last chosen file could not be opened ("" when it opened).
    const QString& openFailure() const { return FOpenFailure; }

    // What the wired events do.
    void OpenDataFile(const QString& path);
    void RunQuery();
    void MoveMid(int newTop);
    void OpenTimeDialog();
    void ApplyTime(const Tarch_time& time);
    void CloseTimeDialog();
    void AskNewTime(const Tarch_time& time);
    void NewPos(QObject* sender);
    // Opens the print dialog on the chosen channels: for the whole archive (the side
    // panel's "Диалог печати") or from the chart's cursor line to the archive's end
    // (the navigation bar's "Печать"). False without an open file.
    bool OpenPrintDialog(bool fromCursor);
    void ClosePrintDialog();
    // Opens a file, selects its first channels (up to 8) and shows the archive: its end,
    // or the cursor at `at`. False (with the reason shown) when the file can't be opened.
    bool ShowArchiveFile(const QString& path, const Tarch_time* at = nullptr);
    // Selects the first `count` channels of the opened file (the channel selector's task).
    void selectFirstChannels(int count);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void FillDemoData();
    void WireChartNewPos();
    void setAreasEnabled(bool on);

    TArchViewRegim FRegim = F_FILE;
    TLineMap FLineColors;
    QString FDBName;
    bool FDBConnectionOn = false;
    std::unique_ptr<TDB_View> FDB;
    bool FRePaintTF = true;
    int PositionOfMid = -100;
    int PartOfMid = 0;
    bool FMinimizeFlag = false;
    TRevision_data FRevisionArr;
    std::unique_ptr<Tarch_union_cash> FUnion_data;
    Texec_task FRequest_params;
    QPointer<TSelectTimeDlg> FTimeSelector;
    QString FOpenFailure;
};
