/*
 * Holds the shared life of an export object: the constructor removes the file's envelope and the
 * destructor stops the worker, finalizes both CSV work structs, closes the file and scrambles it
 * again. Open_db checks the envelope, opens, recognises the file's kind, compares it with the
 * class kind and reads the interval through the derived Get_Time_Interval. Start_exp_thread
 * prepares the derived settings and runs the derived Exec_Export on a TExportThread; progress,
 * stop requests and completion travel through atomics and the two notification handlers.
 */
#include "export/export_objects.h"

#include "export/export_thread.h"
#include "foundation/log.h"
#include "foundation/safe_serial.h"

namespace {

const QString kBaseUnit = QStringLiteral("db_export_base");

QString boolText(bool b)
{
    return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

} // namespace

TDB_export::TDB_export(const QString& path)
    : TDB_base(path)
{
    reset_exp_csv_params(FWork_csv);
    DB_Decrypt();
    FTime_Interval = TTime_Interval { 0, 0 };
}

TDB_export::~TDB_export()
{
    // No worker may run once the work structs are finalized and the database closed; scrambling
    // comes last, after the file is closed.
    StopExport();
    WaitExport();
    Fthread_ex.reset();
    finalize_exp_csv_struct(FWork_csv);
    finalize_exp_csv_struct(FWork_csv_one);
    Close_db();
    DB_Encrypt();
}

void TDB_export::DB_Decrypt()
{
    // FDecrypted false later makes Open_db refuse the file.
    FDecrypted = FEnvelope.decrypt(FFile_name);
    FEncrypted_db = FEnvelope.encryptedDb();
    FEncrypted_status = FEnvelope.encryptedStatus();
    FSerial_num = fileSerial(FEnvelope.serial());
}

QString TDB_export::fileSerial(const QString& serial)
{
    // The trailer's serial number names folders and files: only safe characters pass.
    // (a file without a trailer takes the number in its name, -1 when there is none)
    const bool number = serial.size() > 1 && serial.startsWith(QLatin1Char('-'))
        && velomark::safe_serial(serial.mid(1)) == serial.mid(1);
    // An empty serial stays empty and a leading '-' followed by text that safe_serial leaves
    // unchanged is kept whole; any other text goes through safe_serial.
    return serial.isEmpty() || number ? serial : velomark::safe_serial(serial);
}

void TDB_export::setSerialNum(const QString& serial)
{
    FSerial_num = velomark::safe_serial(serial);
}

void TDB_export::DB_Encrypt()
{
    // With FRestoreAsFound set, a file found plain is left plain instead of being scrambled.
    if (FRestoreAsFound)
        FEnvelope.restoreAsFound();
    else
        FEnvelope.encrypt();
    FEncrypted_status = FEnvelope.encryptedStatus();
}

bool TDB_export::Open_db()
{
    if (!FDecrypted) {
        // The file's envelope could not be removed, or another holder is rewriting it:
        // never open it, so its bytes are not read half-changed.
        SetErrCode(DB_ERR_NOT_RECOGNISED);
        FDB_open = false;
        return false;
    }
    TDB_base::Open_db();
    if (!FDB_open) {
        SetErrCode(DB_ERR_NOT_RECOGNISED);
        return false;
    }
    // recogniseDataFile fills FBD_Type, which CheckDBType then compares with the kind the derived
    // class set.
    const std::int32_t code = velomark::db::recogniseDataFile(db, FBD_Type);
    if (code != DB_ERR_NONE) {
        SetErrCode(code);
        Close_db();
        return false;
    }
    // On a mismatch CheckDBType has already set its error code and closed the file.
    if (!CheckDBType())
        return false;
    if (!Get_Time_Interval()) {
        LogError(kBaseUnit, QStringLiteral("Open_db"), QStringLiteral("failed to get time interval"));
        SetErrCode(DB_ERR_INTERVAL);
        Close_db();
        return false;
    }
    return FDB_open;
}

void TDB_export::SetClassDBType(TDBType kind)
{
    FclassDB_Type = kind;
}

bool TDB_export::CheckDBType()
{
    // A closed database passes this check.
    if (FDB_open && FBD_Type != FclassDB_Type) {
        SetErrCode(DB_ERR_WRONG_KIND);
        Close_db();
        return false;
    }
    return true;
}

void TDB_export::GetChannels(Texp_channels& channels)
{
    channels = FChannels;
}

void TDB_export::SetChannels(const Texp_channels& channels)
{
    FChannels = channels;
    FUser_Channels = channels;
}

void TDB_export::SetExportType(TExpType type)
{
    FExportType = type;
}

TExpType TDB_export::GetExportType() const
{
    return FExportType;
}

void TDB_export::Set_User_Interval(const TTime_Interval& interval)
{
    // For example, a file from 100 to 500 and a request for 50 to 300 give 100 to 300: change_from
    // false, change_to true.
    const std::int32_t first = FTime_Interval.time_from;
    const std::int32_t last = FTime_Interval.time_to;
    const bool fromInside = first <= interval.time_from && interval.time_from <= last;
    const bool toInside = first <= interval.time_to && interval.time_to <= last;
    FUser_Interval.time_interval.time_from = fromInside ? interval.time_from : first;
    FUser_Interval.time_interval.time_to = toInside ? interval.time_to : last;
    FUser_Interval.change_from = FUser_Interval.time_interval.time_from != first;
    FUser_Interval.change_to = FUser_Interval.time_interval.time_to != last;
}

void TDB_export::Set_User_Interval(const TUser_Time_Interval& interval)
{
    FUser_Interval = interval;
}

void TDB_export::Start_exp_thread()
{
    // A second call while a worker runs does nothing; an earlier finished worker is joined and
    // replaced below.
    if (FTh_work.load())
        return; // one worker per object
    if (Fthread_ex) {
        Fthread_ex->Join();
        Fthread_ex.reset();
    }
    FNeedStopExport.store(false);
    FExportFailed.store(false);
    FWork_csv.encoding = FEncoding;
    // Cleared and shared by pointer with all three work structs, so every file this export opens
    // lands in the same list.
    FWrittenFiles.clear();
    FWork_csv.written = &FWrittenFiles;
    FWork_csv_one.written = &FWrittenFiles;
    FWorkExpGroup.written = &FWrittenFiles;
    // For a group export this may turn FExportType off, and the worker's step then only requests a
    // stop.
    Set_exp_settings();
    const QString routine = QStringLiteral("TDB_export.Start_exp_thread");
    LogInfo(
        kBaseUnit, routine, QStringLiteral("u_time_from: ") + QString::number(FUser_Interval.time_interval.time_from));
    LogInfo(kBaseUnit, routine, QStringLiteral("u_time_to: ") + QString::number(FUser_Interval.time_interval.time_to));
    LogInfo(kBaseUnit, routine, QStringLiteral("u_change_from: ") + boolText(FUser_Interval.change_from));
    LogInfo(kBaseUnit, routine, QStringLiteral("u_change_to: ") + boolText(FUser_Interval.change_to));
    // The worker gets four callbacks: a step that runs Exec_Export and returns FWork_csv.progress,
    // the stop test, FinishStoppedExport and WorkDone.
    Fthread_ex = std::make_unique<TExportThread>(
        [this] {
            Exec_Export();
            return FWork_csv.progress;
        },
        [this] { return NeedStopExport(); }, [this] { FinishStoppedExport(); },
        [this](std::exception_ptr failure) { WorkDone(std::move(failure)); });
    Fthread_ex->FonUpdateProgress = [this](void* sender, std::int32_t value) { UpdateProgress(sender, value); };
    // Marked as running before the thread starts, so a quick export can't finish first.
    FTh_work.store(true);
    Fthread_ex->Start();
}

void TDB_export::UpdateProgress(void*, std::int32_t value)
{
    SetExp_progress(value);
    if (FShowProgress)
        FShowProgress(this);
}

void TDB_export::StopExport()
{
    // Only sets the flag; WaitExport does the joining.
    if (FTh_work.load() && Fthread_ex)
        RequestStop();
}

void TDB_export::WaitExport()
{
    if (Fthread_ex)
        Fthread_ex->Join();
}

void TDB_export::WorkDone(std::exception_ptr failure)
{
    // An exception thrown by a step is logged and marks the export failed instead of leaving the
    // thread.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            LogError(
                kBaseUnit, QStringLiteral("Execute"), QStringLiteral("exception: ") + QString::fromLocal8Bit(e.what()));
        } catch (...) {
            LogError(kBaseUnit, QStringLiteral("Execute"), QStringLiteral("exception"));
        }
        FExportFailed.store(true);
    }
    // FTh_work drops before the handler runs, so the handler already sees isExporting false.
    FTh_work.store(false);
    if (FThreadDone)
        FThreadDone(this);
}

void TDB_export::FinishStoppedExport()
{
    // A work struct already at E_OFF needs no finalizing, and the database is then left open.
    if (FWork_csv.state == E_OFF)
        return;
    finalize_exp_csv_struct(FWork_csv);
    // Success is judged by the state finalize_exp_csv_struct leaves behind.
    if (FWork_csv.state == E_OFF)
        LogInfo(kBaseUnit, QStringLiteral("Execute"), QStringLiteral("finalize exp csv struct"));
    else
        LogError(kBaseUnit, QStringLiteral("Execute"), QStringLiteral("failed to finalize exp csv struct"));
    Close_db();
}
