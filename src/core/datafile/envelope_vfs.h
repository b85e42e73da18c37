#pragma once
// Reading a data file with SQLite without changing it: a read-only VFS over the
// default one that removes the envelope from the bytes as SQLite reads them. The file
// is opened read-only and declared immutable, so SQLite takes no locks and makes no
// journal or other file beside it; files on read-only media and files other
// programs are reading at the same time open as well.

#include <QString>

struct sqlite3;

namespace velomark::envelope {

// Opens `path` read-only; with `scrambled`, SQLite sees the file without its envelope
// (the file must then be at least one block long). False, with db null, when SQLite
// can't open it.
bool openDatabase(const QString& path, bool scrambled, sqlite3*& db);

} // namespace velomark::envelope
