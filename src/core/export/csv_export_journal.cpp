// The journal export: one line per journal record, numbered from 1.
#include "export/csv_export.h"

#include "datafile/journal_texts.h"
#include "datafile/sqlite_access.h"
#include "export/csv_export_internal.h"
#include "foundation/log.h"
#include "foundation/text_format.h"

#include <QElapsedTimer>

#include <cerrno>

#include <sqlite3.h>

namespace {

const QString kUnit = QStringLiteral("db_export");
const QString kRoutine = QStringLiteral("export_journal_to_csv");

// Four forms for the four combinations of changed ends; both bounds are inclusive whole seconds,
// e.g. only the start changed gives Sec_time >= time_from.
QString journalQuery(const TUser_Time_Interval& interval)
{
    const bool from = interval.change_from;
    const bool to = interval.change_to;
    const QString f = QString::number(interval.time_interval.time_from);
    const QString t = QString::number(interval.time_interval.time_to);
    if (!from && !to)
        return QStringLiteral("SELECT * FROM j1;");
    if (!from)
        return QStringLiteral("SELECT * FROM j1 WHERE Sec_time <= ") + t + QStringLiteral(";");
    if (!to)
        return QStringLiteral("SELECT * FROM j1 WHERE Sec_time >= ") + f + QStringLiteral(";");
    return QStringLiteral("SELECT * FROM j1 WHERE Sec_time >= ") + f + QStringLiteral(" AND Sec_time <= ") + t
        + QStringLiteral(";");
}

// Reads the columns by position (0 to 8), so it relies on j1's column order under SELECT *.
journal_record readRecord(sqlite3_stmt* st)
{
    journal_record r;
    r.id = sqlite3_column_int(st, 0);
    r.sec = sqlite3_column_int(st, 1);
    r.msec = sqlite3_column_int(st, 2);
    r.code = sqlite3_column_int(st, 3);
    r.p1 = sqlite3_column_int(st, 4);
    r.p2 = sqlite3_column_int(st, 5);
    r.p3 = sqlite3_column_int(st, 6);
    r.p4 = sqlite3_column_int(st, 7);
    r.rev = sqlite3_column_int(st, 8);
    return r;
}

// Opens the output file, then prepares the line format and the record query, and moves to E_DATA.
// Without a given csv_name the name comes from the journal path and any file of that name is
// opened through plain open; a given name is never written over (see below). A failed prepare
// returns false with the file already opened and listed.
bool startJournal(
    sqlite3* db, const QString& path, const TUser_Time_Interval& interval, TCsvDateFormat format, Texp_csv_params& work)
{
    const QString folder = velomark::exportFolder();
    if (!velomark::makeFolder(folder))
        return false;
    QString file = folder + QLatin1Char('/') + (work.csv_name.isEmpty() ? journal_csv_name(path) : work.csv_name);
    work.file_csv = std::make_unique<velomark::CsvOutFile>();
    bool opened = false;
    if (work.csv_name.isEmpty()) {
        opened = work.file_csv->open(file, work.encoding);
    } else {
        // a download's file never replaces one written before: the next free name
        const QString stem = file.chopped(4); // without ".csv"
        for (int k = 1; k < 100000 && !opened; ++k) {
            file = k == 1 ? stem + QStringLiteral(".csv") : stem + QStringLiteral("_%1.csv").arg(k);
            opened = work.file_csv->openNew(file, work.encoding);
            // Only an existing name moves the search on; any other open failure ends it.
            if (!opened && errno != EEXIST)
                break;
        }
    }
    if (!opened) {
        LogError(kUnit, kRoutine, QStringLiteral("failed to create output file: ") + file);
        work.file_csv.reset();
        return false;
    }
    work.file_open = true;
    if (work.written)
        work.written->append(file);
    work.format = std::make_unique<velomark::CsvLineFormat>(static_cast<int>(format), work.encoding);
    work.pSt_csv = velomark::db::prepare(db, journalQuery(interval));
    if (work.pSt_csv == nullptr)
        return false;
    work.state = E_DATA;
    return true;
}

// Can be called at any stage: a missing statement or file is allowed, and the file is closed
// before it is released.
void closeJournalWork(Texp_csv_params& work)
{
    velomark::db::finalize(work.pSt_csv);
    if (work.file_csv)
        work.file_csv->close();
    work.file_csv.reset();
    work.file_open = false;
}

// Writes lines until the rows run out (E_FIN) or the step's time is used up.
void journalLines(sqlite3* db, Texp_csv_params& work)
{
    QElapsedTimer clock;
    clock.start();
    std::string line;
    while (velomark::db::stepRow(work.pSt_csv)) {
        const journal_record r = readRecord(work.pSt_csv);
        QString message;
        if (!journal_event_text(db, r, message)) {
            work.error_flag = true;
            return;
        }
        line.clear();
        line.append(std::to_string(work.cur_rec_id));
        line.push_back(';');
        work.format->appendDateTime(line, r.sec, r.msec);
        line.push_back(';');
        work.format->appendText(line, message);
        line.append("\r\n");
        if (!work.file_csv->writeBytes(line)) {
            work.error_flag = true;
            return;
        }
        work.cur_rec_id += 1;
        if (clock.elapsed() >= velomark::exportStepMs()) {
            work.stop_flag = true;
            work.progress = work.cur_rec_id;
            return;
        }
    }
    work.state = E_FIN;
}

} // namespace

// Called repeatedly, one time-limited step per call. It returns true with stop_flag set while more
// records remain, and once finished it closes the file and the database, which is why db is passed
// by reference. After E_OFF, further calls only repeat whether the export had failed.
bool export_journal_to_csv(sqlite3*& db, const QString& path, const TUser_Time_Interval& interval,
    TCsvDateFormat format, Texp_csv_params& work)
{
    if (work.state == E_OFF)
        return !work.error_flag;
    work.stop_flag = false;
    if (work.state == E_START && !work.error_flag) {
        if (!startJournal(db, path, interval, format, work)) {
            // No folder, no file or no query: the step fails.
            closeJournalWork(work);
            work.state = E_OFF;
            return false;
        }
    }
    if (work.state == E_DATA && !work.error_flag) {
        journalLines(db, work);
        if (work.stop_flag && !work.error_flag)
            return true;
    }
    if (work.error_flag) {
        LogError(kUnit, kRoutine, QStringLiteral("error_flag"));
        closeJournalWork(work);
        work.state = E_OFF;
        return false;
    }
    if (work.state == E_FIN) {
        LogInfo(kUnit, kRoutine, QStringLiteral("work_csv.state = E_FIN"));
        work.state = E_OFF;
        // Read before closeJournalWork releases the file, so a close that could not write
        // everything still fails the export, even after the database closes successfully.
        const bool written = work.file_csv ? work.file_csv->close() : true;
        closeJournalWork(work);
        if (!db_close(db)) {
            LogError(kUnit, kRoutine, QStringLiteral("Failed to close temp db"));
            return false;
        }
        if (!written) {
            LogError(kUnit, kRoutine, QStringLiteral("error_flag"));
            return false;
        }
    }
    return true;
}
