#include "db/db_base.h"

#include <sqlite3.h>

#include <QByteArray>

namespace {

// The path as UTF-8, cut at a character boundary to at most 1024 bytes (the
// connection takes a 1025-byte buffer with its terminating zero).
QByteArray pathForOpen(const QString& path)
{
    QByteArray utf8 = path.toUtf8();
    if (utf8.size() <= 1024)
        return utf8;
    qsizetype cut = 1024;
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    utf8.truncate(cut);
    return utf8;
}

}  // namespace

TDB_base::TDB_base(const QString& path)
    : FFile_name(path)
{
}

TDB_base::~TDB_base()
{
    if (db != nullptr) {
        sqlite3_close(db);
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
    const QByteArray utf8 = pathForOpen(FFile_name);
    // Data files are read, never created: a missing file must not become an empty database.
    const int rc = sqlite3_open_v2(utf8.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    FDB_open = rc == SQLITE_OK;
    if (!FDB_open && db != nullptr) {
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
