#pragma once
// The common frame of every export dialog: a panel laid over the main window with a
// caption bar, the time-interval selector, the rows of export kinds, the CSV date/time
// format selector, a progress bar and a bottom bar with "Отмена" and "Применить". It
// runs the sequence all export dialogs share — choose a data file, open it through an
// export object, let the operator choose, export in the background with progress, and
// close — and leaves the steps that differ to the hooks of the concrete dialogs.
//
// The export object's progress and completion are raised on its worker thread; they
// cross to the UI thread as queued signals, in the order they were raised, before they
// touch a widget.

#include "dialogs/export_choices.h"
#include "dialogs/export_link.h"
#include "toolkit/calendar.h"
#include "toolkit/widget_panel.h"

#include <QPointer>
#include <QString>

#include <functional>

class QPushButton;
class TBaseButton;
class TMultiButtonPanel;
class TProgressPanel;
class TSelectTextPanel;
class TTime_interval_panel;

// The bottom bar with "Отмена" (onClose) and "Применить" (onRun).
class TControl_panel : public TWidget_panel {
    Q_OBJECT

public:
    explicit TControl_panel(QWidget* owner, int height);

    // "Отмена" 5 pixels from the right and bottom edges, "Применить" 5 pixels left of it.
    void SetControlPosition();
    // Enables or disables "Применить" only.
    virtual void DisableControl(bool enabled);
    void setDisableC(bool enabled) { DisableControl(enabled); }

    TBaseButton* btnClose = nullptr;
    TBaseButton* btnRun = nullptr;

    TNotifyEvent onClose;
    TNotifyEvent onRun;

protected:
    void UpdatePanelRect() override;
};

// The journal dialog's bar (50 high) and the archive dialog's (70 high).
class Tcmd_jour_exp_panel : public TControl_panel {
    Q_OBJECT
public:
    explicit Tcmd_jour_exp_panel(QWidget* owner)
        : TControl_panel(owner, 50)
    { }
};
class Tcmd_arch_exp_panel : public TControl_panel {
    Q_OBJECT
public:
    explicit Tcmd_arch_exp_panel(QWidget* owner)
        : TControl_panel(owner, 70)
    { }
};

// Which end of the interval the calendar edits.
enum Tdate_btn { btn_from = 0, btn_to = 1 };

class TBase_export_panel : public TWidget_panel {
    Q_OBJECT

public:
    ~TBase_export_panel() override;

    // Set when the dialog cannot be used (file choice cancelled, file not opened).
    bool onError_flag() const { return FError_Flag; }
    TCsvDateFormat gTimeFormatCsv() const { return FTimeFormatCsv; }
    TExpType exportType() const { return FExportType; }
    const QString& caption() const { return FCaption; }
    const QString& pathToData() const { return FPathToData; }
    // An export was started and has not completed (nor been stopped by "Отмена").
    bool exporting() const { return FExport_state; }
    // The export object's worker is still running (also after "Отмена" asked it to stop).
    virtual bool workerRunning() const = 0;

    void setgProgressVal(int value);
    void setgProgressCap(const QString& caption);
    void setgTimePanelTop(int top);

    // Raised when the dialog wants to be closed; the owner then releases it (see
    // releaseExportDialog).
    TNotifyEvent onCloseExp;

    // The controls, for the owner and for tests.
    TTime_interval_panel* timePanel() const { return FTime_panel; }
    TProgressPanel* progressPanel() const { return FProgressP; }
    TMultiButtonPanel* typeExPanel() const { return FTypeEx_panel; }
    TMultiButtonPanel* subExPanel() const { return FsubEx_panel; }
    TSelectTextPanel* timeFormatSelector() const { return FSelTimeFormat; }
    TCalendar_panel* calendar() const { return FCalendarP; }
    virtual TControl_panel* controlPanel() const = 0;

    // "Применить" and "Отмена" of the control bar.
    void RunClick();
    void CloseClick();

signals:
    // Once the export object's worker has ended (after completion or a stop).
    void exportEnded();

protected:
    TBase_export_panel(QWidget* owner, velomark::dialogs::TFileChooser chooser);

    // The base construction: panel, hooks, and (file opened) the time selector, the
    // progress panel, the choice rows and the format selector. The concrete dialogs
    // call it first thing in their own construction.
    void Construct();

    // Hooks, in their order of use.
    virtual void SetTypeSource() = 0;
    virtual void CreateControlPanel() = 0;
    virtual void ChooseFile() = 0;
    virtual void OpenDBAndGetInfo() = 0;
    virtual void CreateTimePanel();
    virtual TTime_Interval GetTimeInterval() = 0;
    virtual void ChangeExportKind(int index) = 0;
    virtual void RunExport() = 0;
    virtual void StopExport() = 0;
    virtual void EnableControls(bool enabled) = 0;
    virtual void AfterExport() { }

    // The chooser with FOdlg_caption and FOdlg_filter, starting in the home folder.
    void OpenFileOfData();
    void SetExportType(TExpType type);
    void SetTimeInterval(const TTime_Interval& interval);
    void SetSelectorInterval(const TTime_Interval& interval);
    // The operator's choices as they stand (interval of the time selector, type, format).
    velomark::dialogs::TExportChoices Choices() const;
    // The export object's progress and completion, already on the UI thread, drive
    // the progress bar and the completion.
    void WireExportLink(velomark::dialogs::ExportLink& link);

    void PaintContent(QPainter& Canvas) override;

    // The export object's progress and completion, on the UI thread.
    void ShowProgress(int percent);
    void ExportDone();

    bool FExport_state = false;
    QString FCaption;
    QString FOdlg_caption;
    QString FOdlg_filter;
    QString FPathToData;
    bool FError_Flag = false;
    TTime_interval_panel* FTime_panel = nullptr;
    TTime_Interval FTimeInfo {};
    Tdate_btn cur_date_btn = btn_from;
    QPointer<TCalendar_panel> FCalendarP;
    TProgressPanel* FProgressP = nullptr;
    TExpType FExportType = ET_OFF;
    TMultiButtonPanel* FTypeEx_panel = nullptr;
    TMultiButtonPanel* FsubEx_panel = nullptr;
    TCsvDateFormat FTimeFormatCsv = DATE_TIME;
    TSelectTextPanel* FSelTimeFormat = nullptr;
    QString FTypeSource;

private:
    void ShowCalendar(int which);
    void CalendarDatePicked(double date);
    void CloseCalendar();
    void ShowChoiceRows(bool visible);

    velomark::dialogs::TFileChooser FChooser;
};

// Closes a dialog for its owner: at once when no export worker runs, otherwise hidden
// now and destroyed once the worker (asked to stop by "Отмена") has ended.
void releaseExportDialog(TBase_export_panel* dialog);
