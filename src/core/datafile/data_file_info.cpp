#include "datafile/data_file_info.h"

#include "datafile/envelope.h"
#include "datafile/schema.h"

#include <QFileInfo>

namespace velomark::db {

namespace {

bool fail(DataFileInfo& info, std::int32_t code)
{
    info.errCode = code;
    return false;
}

bool readInterval(sqlite3* db, DataFileInfo& info)
{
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
    return kind == T_JOURNAL_DB ? QStringLiteral("a journal file") : QStringLiteral("an archive file");
}

bool inspectOpen(sqlite3*& db, const DataFileEnvelope& envelope, TDBType expected, DataFileInfo& info)
{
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

QString openFailureReason(std::int32_t code, const DataFileEnvelope& envelope, TDBType expected, TDBType found)
{
    switch (code) {
    case DB_ERR_NOT_RECOGNISED:
        if (envelope.inUseElsewhere())
            return QStringLiteral("the file is in use by another window or program");
        if (!envelope.held())
            return QStringLiteral("its envelope could not be removed");
        return QStringLiteral("not a recorder archive or journal");
    case DB_ERR_WRONG_KIND:
        return QStringLiteral("not of the kind asked for: expected ") + withArticle(expected)
            + QStringLiteral(", this is ") + withArticle(found);
    case DB_ERR_INTERVAL:
        return QStringLiteral("its time interval could not be read");
    case DB_ERR_MASTER_TIME:
        return QStringLiteral("its data table uses the \"Master_time\" layout, which is not read");
    case DB_ERR_NONE:
        return QStringLiteral("the file could not be opened or its channels read");
    default:
        return QStringLiteral("the file could not be used");
    }
}

QString noSuchFileReason()
{
    return QStringLiteral("no such file");
}

TDBType kindForFileName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("rad"))
        return T_ARCHIVE_DB;
    if (suffix == QLatin1String("rjd"))
        return T_JOURNAL_DB;
    return T_NONE_DB;
}

bool inspectDataFile(const QString& path, TDBType expected, DataFileInfo& info)
{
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
        info.reason = openFailureReason(info.errCode, envelope, expected, info.kind);
        info.kind = info.errCode == DB_ERR_WRONG_KIND ? info.kind : T_NONE_DB;
    }
    envelope.restoreAsFound();
    return ok;
}

} // namespace velomark::db
