#include "device/transfer_files.h"

#include "foundation/log.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <zlib.h>

#include <algorithm>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velomark::transfer {

namespace {

// Opens (creating or truncating) the regular file `name` for writing, never through a
// link: a link or anything but a plain file in its place is refused.
bool openNoFollow(QFile& file, const QString& name)
{
    const int fd = ::open(
        QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0
        || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Creates `name` afresh for writing, never through a link: whatever is at the name (a
// stale output, a link) is removed first, never followed, and the file is created
// exclusively, so a link put there meanwhile makes the opening fail.
bool createExclusive(QFile& file, const QString& name)
{
    const QByteArray native = QFile::encodeName(name);
    struct stat st { };
    if (::lstat(native.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(native.constData());
        return false;
    }
    return true;
}

// Opens `name` for reading, never through a link; false when it is missing, a link or
// not a plain file (`missing` tells the first).
bool openForReading(QFile& file, const QString& name, bool& missing)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    missing = fd < 0 && errno == ENOENT;
    if (fd < 0)
        return false;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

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
    if (name.isEmpty() || !openNoFollow(file_, name)) {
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
            ::unlink(QFile::encodeName(dest).constData()); // created here: no partial output is left
        }
        LogError(kUnit, kRoutine, why);
        if (error)
            *error = why;
        return false;
    };
    QFile in;
    bool missing = false;
    if (!openForReading(in, source, missing))
        return fail(QStringLiteral("error, file [") + source
                + (missing ? QStringLiteral("] does not exist") : QStringLiteral("] cannot be read")),
            nullptr);
    QFile out;
    if (!createExclusive(out, dest))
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
