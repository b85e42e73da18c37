#include "device/transfer_files.h"

#include "foundation/log.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <zlib.h>

#include <algorithm>

#include <sys/file.h>

namespace velomark::transfer {

TmpFile::TmpFile(QString unit, bool logOpen)
    : unit_(std::move(unit))
    , logOpen_(logOpen)
{ }

TmpFile::~TmpFile()
{
    if (open_)
        file_.close();
}

bool TmpFile::open(const QString& name)
{
    if (open_)
        file_.close();
    open_ = false;
    name_ = name;
    file_.setFileName(name);
    if (name.isEmpty() || !file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (logOpen_)
            LogError(unit_, QStringLiteral("TmpFileOpen"), QStringLiteral("Failed to open temp file: ") + name);
        return false;
    }
    // held while in use: a program that starts leaves a locked temporary file alone (a
    // program clearing the folder holds its lock only for a moment; the download's own
    // claim on the name holds it too)
    (void)::flock(file_.handle(), LOCK_SH | LOCK_NB);
    open_ = true;
    if (logOpen_)
        LogInfo(unit_, QStringLiteral("TmpFileOpen"), QStringLiteral("Temp file open: ") + name);
    return true;
}

bool TmpFile::write(const char* data, qint64 size)
{
    return open_ && file_.write(data, size) == size;
}

bool TmpFile::close()
{
    if (open_)
        file_.close();
    open_ = false;
    LogInfo(unit_, QStringLiteral("TmpFileClose"), QStringLiteral("Close temp file: ") + name_);
    return true;
}

namespace {

const QString kUnit = QStringLiteral("work_with_files");
const QString kRoutine = QStringLiteral("UnCompressFile");
constexpr qint64 kPiece = 4096; // read and inflated in pieces of this size

} // namespace

qint64 effectiveInflateBound(const QString& dest, qint64 bound)
{
    qint64 limit = bound > 0 ? bound : kDefaultInflateBound;
    const QStorageInfo disk(QFileInfo(dest).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() >= 0)
        limit = std::min(limit, std::max<qint64>(0, disk.bytesAvailable() - kFreeSpaceMargin));
    return limit;
}

bool UnCompressFile(
    const QString& source, const QString& dest, QString* error, qint64 bound, const std::atomic<bool>* stop)
{
    auto fail = [&](const QString& why, QFile* out) {
        if (out) {
            out->close();
            out->remove();
        }
        LogError(kUnit, kRoutine, why);
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo::exists(source))
        return fail(QStringLiteral("error, file [") + source + QStringLiteral("] does not exist"), nullptr);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("error, file [") + source + QStringLiteral("] cannot be read"), nullptr);
    QFile out(dest);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("error, file [") + dest + QStringLiteral("] cannot be written"), nullptr);
    const qint64 limit = effectiveInflateBound(dest, bound);

    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        return fail(QStringLiteral("error, inflate cannot start"), &out);
    // The compressed file is read a piece at a time and each piece inflated in pieces,
    // so neither file is ever held whole and sizes past 4 GiB are counted right.
    char packed[kPiece];
    char piece[kPiece];
    qint64 written = 0;
    int rc = Z_OK;
    bool inputEnded = false;
    while (rc != Z_STREAM_END) {
        if (stop && stop->load()) {
            inflateEnd(&zs);
            return fail(QStringLiteral("error, file [") + source + QStringLiteral("]: inflating stopped"), &out);
        }
        if (zs.avail_in == 0 && !inputEnded) {
            const qint64 got = in.read(packed, kPiece);
            if (got < 0) {
                inflateEnd(&zs);
                return fail(QStringLiteral("error, file [") + source + QStringLiteral("] cannot be read"), &out);
            }
            inputEnded = got == 0;
            zs.next_in = reinterpret_cast<Bytef*>(packed);
            zs.avail_in = static_cast<uInt>(got);
        }
        zs.next_out = reinterpret_cast<Bytef*>(piece);
        zs.avail_out = sizeof piece;
        rc = inflate(&zs, Z_NO_FLUSH);
        const bool stalled = rc == Z_BUF_ERROR && !inputEnded; // more input is needed: read on
        if (rc != Z_OK && rc != Z_STREAM_END && !stalled) {
            inflateEnd(&zs);
            const QString why = rc == Z_BUF_ERROR ? QStringLiteral("the compressed file ends early")
                                                  : QStringLiteral("the compressed file is damaged");
            return fail(QStringLiteral("error, file [") + source + QStringLiteral("]: ") + why, &out);
        }
        const qint64 got = static_cast<qint64>(sizeof piece - zs.avail_out);
        if (written + got > limit) {
            inflateEnd(&zs);
            return fail(QStringLiteral("error, file [") + source + QStringLiteral("] inflates beyond ")
                    + QString::number(limit) + QStringLiteral(" bytes"),
                &out);
        }
        if (got > 0 && out.write(piece, got) != got) {
            inflateEnd(&zs);
            return fail(QStringLiteral("error, file [") + dest + QStringLiteral("] cannot be written"), &out);
        }
        written += got;
        if (rc == Z_OK && inputEnded && zs.avail_in == 0 && got == 0) {
            // no input left and nothing more came out: the stream is cut short
            inflateEnd(&zs);
            return fail(
                QStringLiteral("error, file [") + source + QStringLiteral("]: the compressed file ends early"), &out);
        }
    }
    inflateEnd(&zs);
    in.close();
    if (!out.flush())
        return fail(QStringLiteral("error, file [") + dest + QStringLiteral("] cannot be written"), &out);
    out.close();
    return true;
}

} // namespace velomark::transfer
