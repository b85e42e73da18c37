#pragma once
// The common base of every object that holds one recorder data file (*.rad, *.rjd)
// open for a while: the export objects and the archive viewer's data object. It
// keeps the path, the SQLite connection, the open flag, the error code of the last
// failure, the file's scramble state and the file's envelope; the subclasses take
// the file (DB_Decrypt) and let go of it (DB_Encrypt).

#include "datafile/envelope.h"

#include <QString>

struct sqlite3;

class TDB_base {
public:
    // Create: stores the path; no connection yet, closed, no error, encrypted flag
    // true. A subclass removes the envelope in its own constructor (DB_Decrypt).
    explicit TDB_base(const QString& path);
    // Closes the connection when it is still open. A subclass restores the
    // envelope (DB_Encrypt) in its own destructor after closing the connection.
    virtual ~TDB_base();
    TDB_base(const TDB_base&) = delete;
    TDB_base& operator=(const TDB_base&) = delete;

    bool isDB_open() const { return FDB_open; }
    int errCode() const { return FErrCode; }
    const QString& fileName() const { return FFile_name; }
    // The file's holder: whether it holds the file, or another holder is rewriting it.
    const velomark::DataFileEnvelope& envelope() const { return FEnvelope; }

    virtual void SetErrCode(int code);
    virtual void DB_Decrypt() = 0;
    virtual void DB_Encrypt() = 0;
    // Sets both encrypted flags (FEncrypted_db, FEncrypted_status).
    virtual void SetEncrypted(bool flag);
    // The file's current scramble state (FEncrypted_status).
    virtual bool GetEncrypted() const;
    // Opens the connection on the path; FDB_open := the result. A file taken by the
    // envelope is opened read-only through it (SQLite sees it without its envelope
    // and never writes to it).
    virtual bool Open_db();
    // Closes the connection when one is set; on success FDB_open := false.
    virtual bool Close_db();

protected:
    QString FFile_name;
    bool FDB_open = false;
    int FErrCode = 0;
    bool FEncrypted_db = true;
    sqlite3* db = nullptr;
    bool FEncrypted_status = false;
    velomark::DataFileEnvelope FEnvelope;
};
