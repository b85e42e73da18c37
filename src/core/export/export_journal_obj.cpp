// The journal's export object.
#include "export/export_objects.h"

#include "foundation/log.h"

#include <cmath>

namespace {
const QString kRoutine = QStringLiteral("Get_Time_Interval");
}

// The record cursor starts at 1, overriding the value reset_exp_csv_params gave it in the base
// constructor.
TDB_Journal_exp::TDB_Journal_exp(const QString& path)
    : TDB_export(path)
{
    SetClassDBType(T_JOURNAL_DB);
    FWork_csv.cur_rec_id = 1;
}

TDB_Journal_exp::~TDB_Journal_exp()
{
    // The worker calls this object's steps: it must be gone before this part is.
    StopExport();
    WaitExport();
}

// The file's interval runs from the journal's earliest to its latest time, and the record count
// kept here is what UpdateProgress divides by; a false return makes Open_db record DB_ERR_INTERVAL
// and close the file.
bool TDB_Journal_exp::Get_Time_Interval()
{
    if (!FDB_open) {
        LogError(QStringLiteral("db_journaler_exp"), kRoutine, QStringLiteral("DB is closed - exit function"));
        return false;
    }
    std::int32_t first = 0, last = 0;
    if (!db_min_max_time(db, kJournalTable, 0, first, 1000) || !db_min_max_time(db, kJournalTable, 1, last, 1000)) {
        LogError(
            QStringLiteral("db_journaler_exp"), kRoutine, QStringLiteral("Failed to get journal MIN date for export"));
        return false;
    }
    FTime_Interval = TTime_Interval { first, last };
    FUser_Interval = TUser_Time_Interval {};
    FUser_Interval.time_interval = FTime_Interval;
    LogInfo(QStringLiteral("db_journal_exp"), kRoutine, QStringLiteral("Set time interval to export journal data"));
    if (!db_record_count(db, kJournalTable, FRec_count)) {
        LogInfo(QStringLiteral("db_journal_exp"), kRoutine, QStringLiteral("Failed to get journal record count"));
        return false;
    }
    return true;
}

void TDB_Journal_exp::Exec_Export()
{
    Export_Journal_Data_To_CSV();
}

void TDB_Journal_exp::Export_Journal_Data_To_CSV()
{
    // A closed database ends the export at once, without marking it failed.
    if (!FDB_open) {
        RequestStop();
        return;
    }
    const bool ok = export_journal_to_csv(db, FFile_name, FUser_Interval, FCsvTimeFormat, FWork_csv);
    if (db == nullptr)
        FDB_open = false; // the export closed the database at its end
    // Forcing the state to E_OFF makes FinishStoppedExport skip finalizing the work struct after a
    // failed export.
    if (!ok) {
        SetErrCode(DB_ERR_JOURNAL_EXPORT);
        FExportFailed.store(true);
        FWork_csv.state = E_OFF;
        RequestStop();
    } else if (FWork_csv.state == E_OFF) {
        RequestStop();
    }
}

// For example value 101 with 400 records gives 25.25, rounded to 25; with no records the percent
// stays 0.
void TDB_Journal_exp::UpdateProgress(void* sender, std::int32_t value)
{
    // value is the next line number, one more than the lines written.
    const std::int32_t percent = FRec_count > 0
        ? static_cast<std::int32_t>(std::nearbyint(static_cast<double>(value) / FRec_count * 100.0))
        : 0;
    TDB_export::UpdateProgress(sender, percent);
}
