#pragma once
// The export objects: one data file held for one export dialog (or `velomark-cli
// export`). They unscramble and open the file, check its kind, read its time interval
// and (archive) channels, take the user's interval, channels and CSV options, run the
// export on a worker thread in steps, report progress and completion, and scramble
// the file again when released.
//
// Notifications (onShowProgress, onThreadDone) are raised on the worker thread; a GUI
// re-posts them to its own thread before touching widgets.

#include "datafile/db_base.h"
#include "datafile/envelope.h"
#include "datafile/sqlite_access.h"
#include "export/csv_export.h"
#include "export/export_params.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class TDB_export;
class TExportThread;

using TNotifyEvent = std::function<void(TDB_export* sender)>;

class TDB_export : public TDB_base {
public:
    ~TDB_export() override;

    // Properties.
    TDBType DB_type() const { return FBD_Type; }
    const TTime_Interval& Time_Interval() const { return FTime_Interval; }
    std::int32_t Exp_progress() const { return FExp_progress.load(); }
    void SetExp_progress(std::int32_t value) { FExp_progress.store(value); }
    bool NeedStopExport() const { return FNeedStopExport.load(); }
    const QString& serial_num() const { return FSerial_num; }
    // The recorder's serial number as the folder and file names of the CSV files use it
    // (reduced to safe characters: no recorder names a path outside Export_to_csv/).
    void setSerialNum(const QString& serial);
    // A data file's serial number (trailer or file name) as the export objects keep it.
    static QString fileSerial(const QString& serial);
    const Texp_channels& defChannels() const { return FChannels; }
    const Texp_csv_params& gWork_csv() const { return FWork_csv; }
    const TUser_Time_Interval& User_Interval() const { return FUser_Interval; }
    bool isExporting() const { return FTh_work.load(); }
    // The last export ended in a failure (the journal also records error code 5).
    bool exportFailed() const { return FExportFailed.load(); }
    // The files the last export opened, in the order it opened them (read once it has ended).
    const QStringList& writtenFiles() const { return FWrittenFiles; }
    void setOnShowProgress(TNotifyEvent handler) { FShowProgress = std::move(handler); }
    void setOnThreadDone(TNotifyEvent handler) { FThreadDone = std::move(handler); }
    void setgExportType(TExpType type) { SetExportType(type); }
    TExpType gExportType() const { return GetExportType(); }
    void setgCsvTimeFormat(TCsvDateFormat format) { SetCsvTimeFormat(format); }
    // The encoding of the CSV files (Windows-1251 unless chosen otherwise).
    void setCsvEncoding(velomark::CsvEncoding encoding) { FEncoding = encoding; }
    velomark::CsvEncoding csvEncoding() const { return FEncoding; }
    // The journal's CSV file name as a download gives it: a file there already is kept
    // and a new name taken (name_2.csv, name_3.csv …); empty (the default): the name
    // comes from the data file's.
    void setCsvFileName(const QString& name) { FWork_csv.csv_name = name; }
    // Release leaves a file that was found plain as it was (for inspecting a file
    // without changing it); by default every released file is scrambled again.
    void setRestoreAsFound(bool flag) { FRestoreAsFound = flag; }
    // The file was taken at creation (false also when it is being rewritten elsewhere).
    bool envelopeRemoved() const { return FDecrypted; }
    // Another object or program is rewriting the file (or holds it unscrambled).
    bool heldElsewhere() const { return FEnvelope.inUseElsewhere(); }

    void DB_Decrypt() override;
    void DB_Encrypt() override;
    bool Open_db() override;

    virtual void SetClassDBType(TDBType kind);
    virtual bool CheckDBType();
    virtual bool Get_Time_Interval() = 0;
    virtual void GetChannels(Texp_channels& channels);
    virtual void SetChannels(const Texp_channels& channels);
    virtual void Set_exp_settings() = 0;
    virtual void SetExportType(TExpType type);
    virtual TExpType GetExportType() const;
    virtual void SetCsvTimeFormat(TCsvDateFormat format) = 0;
    // One step of the export (run by the worker).
    virtual void Exec_Export() = 0;
    virtual void Start_exp_thread();
    virtual void UpdateProgress(void* sender, std::int32_t value);
    virtual void StopExport();

    // The user's interval clamped into the file's own interval; the change flags say
    // which ends differ from the file's.
    void Set_User_Interval(const TTime_Interval& interval);
    // Taken as given (a remote download's interval).
    void Set_User_Interval(const TUser_Time_Interval& interval);

    // Waits until a running worker has finished (the completion is notified first).
    void WaitExport();

protected:
    explicit TDB_export(const QString& path);

    void RequestStop() { FNeedStopExport.store(true); }
    // The worker's completion: records a failure a step threw, then notifies.
    void WorkDone(std::exception_ptr failure);
    // The worker's end of an export after a stop request: closes what is open.
    virtual void FinishStoppedExport();

    TDBType FBD_Type = T_NONE_DB;
    TDBType FclassDB_Type = T_NONE_DB;
    QString FSerial_num;
    TTime_Interval FTime_Interval { 0, 0 };
    Texp_channels FChannels {};
    std::atomic<std::int32_t> FExp_progress { 0 };
    TExpType FExportType = ET_OFF;
    std::unique_ptr<TExportThread> Fthread_ex;
    std::atomic<bool> FTh_work { false };
    std::atomic<bool> FNeedStopExport { false };
    TNotifyEvent FShowProgress;
    TNotifyEvent FThreadDone;
    TUser_Time_Interval FUser_Interval {};
    Texp_channels FUser_Channels {};
    Texp_csv_params FWork_csv;
    TPeriodGroups FTaskGroup {};
    Tpair_search_time_index FSearchIndex {};
    Texp_csv_group FWorkExpGroup;
    Texp_csv_params FWork_csv_one;
    velomark::CsvEncoding FEncoding = velomark::CsvEncoding::Cp1251;
    std::atomic<bool> FExportFailed { false };
    QStringList FWrittenFiles;
    bool FDecrypted = false;
    bool FRestoreAsFound = false;
};

class TDB_Journal_exp : public TDB_export {
public:
    explicit TDB_Journal_exp(const QString& path);
    ~TDB_Journal_exp() override;

    std::int32_t Rec_count() const { return FRec_count; }

    bool Get_Time_Interval() override;
    void Set_exp_settings() override { } // a journal export needs no preparation
    void SetCsvTimeFormat(TCsvDateFormat format) override { FCsvTimeFormat = format; }
    void Exec_Export() override;
    void UpdateProgress(void* sender, std::int32_t value) override;

    void Export_Journal_Data_To_CSV();

private:
    std::int32_t FRec_count = 0;
    TCsvDateFormat FCsvTimeFormat = DATE_TIME;
};

class TDB_Archive_exp : public TDB_export {
public:
    explicit TDB_Archive_exp(const QString& path);
    ~TDB_Archive_exp() override;

    const QString& Chan_names() const { return FChNames; }
    // The channel selection, edited in place by a channel selector.
    Texp_channels& User_Channels() { return FUser_Channels; }
    const Tparams_for_arch_data_export& exp_params() const { return Fexp_params; }
    const Tparams_for_arch_data_export& exp_params_one() const { return FExpParamsOne; }
    const TPeriodGroups& task_groups() const { return FTaskGroup; }

    bool Get_Time_Interval() override;
    void Set_exp_settings() override;
    void SetCsvTimeFormat(TCsvDateFormat format) override { Fexp_params.date_format = format; }
    void Exec_Export() override;

private:
    Tparams_for_arch_data_export Fexp_params;
    Tparams_for_arch_data_export FExpParamsOne;
    QString FChNames;
};
