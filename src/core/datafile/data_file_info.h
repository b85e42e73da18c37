#pragma once
// A data file looked at the way the export objects open it: envelope removed,
// kind recognised, time interval (and an archive's channels) read, then the file
// restored exactly as it was found. Used by `velomark-cli info` and the fuzz target.
// Also the one table of reasons for a failed opening, in each command's own wording.

#include "datafile/envelope.h"
#include "datafile/sqlite_access.h"
#include "foundation/records.h"

#include <QString>

#include <cstdint>

namespace velomark::db {

struct DataFileInfo {
    TDBType kind = T_NONE_DB;
    QString serial;
    std::int32_t from = 0;
    std::int32_t to = 0;
    Texp_channels channels; // archive: channel numbers, ascending
    QString names; // archive: "1: name;2: name;…"
    std::int32_t records = 0; // journal: record count
    std::int32_t errCode = DB_ERR_NONE;
    QString reason; // why the file can't be used (errCode != 0)
};

// `expected` is the kind of object that opens the file (T_NONE_DB accepts both).
// False with errCode 2, 3, 4 or 8 and a reason when the file can't be used.
bool inspectDataFile(const QString& path, TDBType expected, DataFileInfo& info);

// How a command words an opening failure. `info` and the viewer explain it in full;
// `export`, `view` and `print` keep the shorter lines they have always printed, which
// operators' scripts match.
enum class OpenFailureWording { Info, Export, View };

// Why an opening failed with `code`, in the command's wording. The full wording is made
// precise by the file's holder (held elsewhere, or its envelope not removed) and, for a
// file of the other kind, by the kind expected and the kind found.
QString openFailureReason(std::int32_t code, const DataFileEnvelope& envelope, TDBType expected, TDBType found,
    OpenFailureWording wording = OpenFailureWording::Info);

// The reason given for a path that names no file.
QString noSuchFileReason();

// The kind an export object is chosen for by the file's extension: ".rad" archive,
// ".rjd" journal, anything else T_NONE_DB.
TDBType kindForFileName(const QString& path);

} // namespace velomark::db
