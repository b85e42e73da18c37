#include "datafile/db_base.h"

#include "datafile/sqlite_access.h"

#include <QFileInfo>

#include <sqlite3.h>

TDB_base::TDB_base(const QString& path)
    : FFile_name(path)
{ }

TDB_base::~TDB_base()
{
    if (db != nullptr) {
        sqlite3_close_v2(db); // closes once any statement left behind is finalized
        db = nullptr;
        FDB_open = false;
    }
}

void TDB_base::SetErrCode(int code)
{
    FErrCode = code;
}

void TDB_base::SetEncrypted(bool flag)
{
    FEncrypted_db = flag;
    FEncrypted_status = flag;
}

bool TDB_base::GetEncrypted() const
{
    return FEncrypted_status;
}

bool TDB_base::Open_db()
{
    if (db != nullptr || FFile_name.isEmpty()) {
        FDB_open = false;
        return false;
    }
    // Data files are read, never created: a missing file must not become an empty database.
    if (!QFileInfo(FFile_name).isFile()) {
        FDB_open = false;
        return false;
    }
    FDB_open = FEnvelope.held() ? FEnvelope.openDatabase(db) : db_open(FFile_name, db);
    if (!FDB_open && db != nullptr) { // SQLite hands out a handle even when opening fails
        sqlite3_close(db);
        db = nullptr;
    }
    return FDB_open;
}

bool TDB_base::Close_db()
{
    if (db == nullptr) {
        FDB_open = false;
        return true;
    }
    if (sqlite3_close(db) != SQLITE_OK)
        return false;
    db = nullptr;
    FDB_open = false;
    return true;
}
