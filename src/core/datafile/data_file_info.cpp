/*
 * Inspects a data file the way the export objects open it, and words why an opening failed.
 * inspectDataFile takes the file with a DataFileEnvelope, opens it through SQLite, recognises its
 * kind and reads its interval, then restores it as found. openFailureReason turns an error code,
 * the envelope's holder state and the two kinds into text taken from one table, in the calling
 * command's wording.
 */
#include "datafile/data_file_info.h"

#include "datafile/envelope.h"
#include "datafile/schema.h"

#include <QFileInfo>

#include <iterator>

namespace velomark::db {

namespace {

// Records the code and returns false, so each check ends in a single return statement.
bool fail(DataFileInfo& info, std::int32_t code)
{
    info.errCode = code;
    return false;
}

bool readInterval(sqlite3* db, DataFileInfo& info)
{
    // The && chains stop at the first read that fails, leaving the later fields at their defaults.
    if (info.kind == T_JOURNAL_DB) {
        return db_min_max_time(db, kJournalTable, 0, info.from, 1000)
            && db_min_max_time(db, kJournalTable, 1, info.to, 1000) && db_record_count(db, kJournalTable, info.records);
    }
    return archive_time_bound(db, kArchiveTable, 0, info.from) && archive_time_bound(db, kArchiveTable, 1, info.to)
        && archive_channel_list(db, kChanRevTable, info.channels)
        && archive_channel_names(db, kChanRevTable, info.channels, info.names);
}

QString withArticle(TDBType kind)
{
    // Any kind other than a journal, T_NONE_DB included, is worded as an archive file.
    return kind == T_JOURNAL_DB ? QStringLiteral("a journal file") : QStringLiteral("an archive file");
}

bool inspectOpen(sqlite3*& db, const DataFileEnvelope& envelope, TDBType expected, DataFileInfo& info)
{
    // The checks run in this order, so DB_ERR_WRONG_KIND comes only after the file is recognised,
    // and the interval is read only once the kind is accepted. An expected kind of T_NONE_DB
    // accepts either kind.
    if (!envelope.openDatabase(db))
        return fail(info, DB_ERR_NOT_RECOGNISED);
    const std::int32_t code = recogniseDataFile(db, info.kind);
    if (code != DB_ERR_NONE)
        return fail(info, code);
    if (expected != T_NONE_DB && info.kind != expected)
        return fail(info, DB_ERR_WRONG_KIND);
    if (!readInterval(db, info))
        return fail(info, DB_ERR_INTERVAL);
    return true;
}

} // namespace

QString openFailureReason(
    std::int32_t code, const DataFileEnvelope& envelope, TDBType expected, TDBType found, OpenFailureWording wording)
{
    // One row per error code, one column per wording; the last row serves every other
    // code. In a text, {holder} is why the file's holder could not give a database,
    // {expected} and {found} are the two kinds, {code} is the code itself.
    struct Row {
        std::int32_t code;
        const char* info;
        const char* exportLine;
        const char* view;
    };
    static constexpr Row kRows[] = {
        { DB_ERR_NOT_RECOGNISED, "{holder}", "not a recorder archive or journal (or held by another program)",
            "not an archive or journal database, or in use elsewhere" },
        { DB_ERR_WRONG_KIND, "expected {expected}, this is {found}", "the file is not of the kind asked for",
            "the file could not be used" },
        { DB_ERR_INTERVAL, "its time interval could not be read", "its time interval or channels cannot be read",
            "the archive's time interval could not be read" },
        { DB_ERR_MASTER_TIME, "its data table uses the \"Master_time\" layout, which is not read",
            "its data table has a layout this program does not read", "the data table uses the Master_time layout" },
        { DB_ERR_NONE, "{holder}", "it cannot be opened (error {code})",
            "the file could not be opened or its channels read" },
        { -1, "{holder}", "it cannot be opened (error {code})", "the file could not be used" },
    };
    const Row* row = std::begin(kRows);
    // The row with code -1 ends the search, so any code not in the table takes that row's texts.
    while (row->code != code && row->code != -1)
        ++row;
    const char* text = wording == OpenFailureWording::Export ? row->exportLine
        : wording == OpenFailureWording::View                ? row->view
                                                             : row->info;
    QString reason = QString::fromUtf8(text);
    // Only texts that hold {holder} name the holder's state. Being in use elsewhere takes
    // precedence over not being held.
    if (reason.contains(QLatin1String("{holder}"))) {
        const QString holder = envelope.inUseElsewhere()
            ? QStringLiteral("the file is in use by another window or program")
            : !envelope.held() ? QStringLiteral("its envelope could not be removed")
                               : QStringLiteral("not a recorder archive or journal");
        reason.replace(QLatin1String("{holder}"), holder);
    }
    // For DB_ERR_WRONG_KIND in the Info wording, with an archive expected and a journal found,
    // this gives "expected an archive file, this is a journal file".
    return reason.replace(QLatin1String("{expected}"), withArticle(expected))
        .replace(QLatin1String("{found}"), withArticle(found))
        .replace(QLatin1String("{code}"), QString::number(code));
}

QString noSuchFileReason()
{
    return QStringLiteral("no such file");
}

TDBType kindForFileName(const QString& path)
{
    // Lowercased, so "DATA.RAD" is treated as an archive.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("rad"))
        return T_ARCHIVE_DB;
    if (suffix == QLatin1String("rjd"))
        return T_JOURNAL_DB;
    return T_NONE_DB;
}

bool inspectDataFile(const QString& path, TDBType expected, DataFileInfo& info)
{
    // Reset so that no field from an earlier call survives a failure.
    info = DataFileInfo();
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile()) {
        info.errCode = DB_ERR_NOT_RECOGNISED;
        info.reason = noSuchFileReason();
        return false;
    }
    DataFileEnvelope envelope;
    bool ok = envelope.decrypt(path);
    if (ok) {
        info.serial = envelope.serial();
        sqlite3* db = nullptr;
        ok = inspectOpen(db, envelope, expected, info);
        db_close(db);
    } else {
        info.errCode = DB_ERR_NOT_RECOGNISED;
    }
    if (!ok) {
        // Worded before restoreAsFound, because restoreAsFound clears the held flag that
        // openFailureReason reads to choose its holder text.
        info.reason = openFailureReason(info.errCode, envelope, expected, info.kind);
        // The kind found is kept only for a file of the wrong kind. Every other failure reports
        // T_NONE_DB.
        info.kind = info.errCode == DB_ERR_WRONG_KIND ? info.kind : T_NONE_DB;
    }
    // Runs on every path, so a plain file stays plain and the lock is released even when decrypt
    // was refused.
    envelope.restoreAsFound();
    return ok;
}

} // namespace velomark::db
