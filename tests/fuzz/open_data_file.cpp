// Arbitrary bytes as a data file, opened by the routine `velomark-cli info` runs, which
// opens it as the export objects do: take the file, read it through the envelope's VFS,
// recognise it, read interval and channels, let go. Whatever the bytes, nothing may crash and the
// file must be left byte for byte as it was.
#include "datafile/data_file_info.h"
#include "datafile/envelope_journal.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    if (size == 0)
        return 0;
    // The first byte picks the object kind, as the file's extension would.
    const QString path = dir.path() + ((data[0] & 1) ? QStringLiteral("/f.rad") : QStringLiteral("/f.rjd"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    velomark::db::DataFileInfo info;
    velomark::db::inspectDataFile(path, velomark::db::kindForFileName(path), info);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
        std::abort(); // the file was not restored as found
    if (QFile::exists(velomark::envelope::journalPathFor(path)))
        std::abort();
    QFile::remove(path);
    return 0;
}
