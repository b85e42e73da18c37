#include "datafile/envelope.h"
#include "datafile/envelope_journal.h"
#include "datafile/envelope_vfs.h"
#include "datafile/file_io.h"
#include "foundation/log.h"
#include "foundation/text_format.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using velomark::db::fileio::fileSize;
using velomark::db::fileio::openFile;
using velomark::db::fileio::readAt;

namespace velomark {

namespace {
const QString kUnit = QStringLiteral("db_export_base");
const QString kDecrypt = QStringLiteral("DB_Decrypt");

// How long an opening waits for another holder's rewrite of the file (a journal
// replay, or a plain database given its envelope at release: milliseconds).
constexpr qint64 kRewriteWaitMs = 2000;

QString serialFromName(const QString& path)
{
    return QString::number(serial_from_file_name(QFileInfo(path).fileName()));
}

// Takes the lock `op` (LOCK_SH or LOCK_EX), waiting a little while another process
// holds it the other way.
bool lockWithin(int fd, int op)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(fd, op | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || waited.elapsed() >= kRewriteWaitMs)
            return false;
        ::usleep(10000);
    }
}

// The trailer as the holder sees the file (without its envelope); false when the
// file is too short to hold one.
bool readTrailerSeen(int fd, bool scrambled, QByteArray& trailer)
{
    if (fd < 0)
        return false;
    const std::int64_t size = fileSize(fd);
    if (size < kTrailerSize)
        return false;
    QByteArray bytes(static_cast<int>(kTrailerSize), '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
    if (readAt(fd, p, kTrailerSize, size - kTrailerSize) != kTrailerSize)
        return false;
    if (scrambled)
        envelope::BlockKeys(size).apply(size - kTrailerSize, p, static_cast<std::size_t>(kTrailerSize));
    trailer = bytes;
    return true;
}
} // namespace

DataFileEnvelope::~DataFileEnvelope()
{
    if (active_)
        encrypt();
    releaseLock();
}

bool DataFileEnvelope::refuseInUse(const QString& path)
{
    releaseLock();
    inUse_ = true;
    LogError(kUnit, kDecrypt, QStringLiteral("Data file is in use by another window or program: ") + path);
    return false;
}

bool DataFileEnvelope::decrypt(const QString& path)
{
    if (active_)
        encrypt();
    releaseLock();
    path_ = path;
    serial_.clear();
    inUse_ = false;
    encryptedDb_ = true;
    encryptedStatus_ = true;

    // Every holder shares the lock; only a rewrite of the file takes it exclusively.
    lockFd_ = openFile(path, O_RDONLY);
    if (lockFd_ >= 0 && !lockWithin(lockFd_, LOCK_SH))
        return refuseInUse(path);
    if (envelope::journalPresent(path)) {
        // A rewrite was interrupted (maybe by an earlier version of the program): put
        // the file's own bytes back, alone with it, before anyone reads it; or let
        // another opening that got there first do so.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
                if (!envelope::recover(path)) {
                    // A half-changed file whose journal can't be replayed now: leave both alone.
                    LogError(kUnit, kDecrypt, QStringLiteral("Failed to encrypt db: ") + path);
                    releaseLock();
                    return false;
                }
                break;
            }
            const int err = errno;
            if (!envelope::journalPresent(path))
                break; // replayed by the other opening
            if ((err != EWOULDBLOCK && err != EINTR) || waited.elapsed() >= kRewriteWaitMs)
                return refuseInUse(path);
            ::usleep(10000);
        }
        if (lockFd_ >= 0 && !lockWithin(lockFd_, LOCK_SH))
            return refuseInUse(path);
    }

    const bool st = is_scrambled(path);
    encryptedDb_ = st;
    encryptedStatus_ = st;
    if (st) {
        // The envelope is removed as SQLite reads the file; that needs both blocks.
        if (lockFd_ < 0 || fileSize(lockFd_) < kEnvelopeBlockSize) {
            LogError(kUnit, kDecrypt, QStringLiteral("Failed to encrypt db: ") + path);
            releaseLock();
            return false;
        }
        encryptedStatus_ = false;
    }
    active_ = true;

    QByteArray trailer;
    if (readTrailerSeen(lockFd_, st, trailer) && envelope::trailerSignature(trailer) == QLatin1String("Velomark")) {
        serial_ = envelope::trailerSerial(trailer);
        LogInfo(kUnit, kDecrypt, QStringLiteral("Serial number = ") + serial_);
    } else {
        serial_ = serialFromName(path);
        LogInfo(kUnit, kDecrypt, QStringLiteral("Serial num = ") + serial_);
    }
    return true;
}

bool DataFileEnvelope::openDatabase(sqlite3*& db) const
{
    if (!active_ || lockFd_ < 0)
        return false;
    return envelope::openDatabase(path_, encryptedDb_, db);
}

void DataFileEnvelope::encrypt()
{
    finish(true);
}

void DataFileEnvelope::restoreAsFound()
{
    finish(false);
}

void DataFileEnvelope::finish(bool scramblePlain)
{
    if (active_) {
        if (encryptedDb_) {
            encryptedStatus_ = true; // read through the envelope, never changed
        } else if (scramblePlain && lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            // The last holder of a plain database gives it its envelope (journalled).
            encryptedStatus_ = is_scrambled(path_) || scramble_file(path_);
        } else {
            // Left as found: asked to, or another holder still reads the plain file
            // (whoever lets go of it last gives it its envelope).
            encryptedStatus_ = is_scrambled(path_);
        }
        active_ = false;
    }
    releaseLock();
}

void DataFileEnvelope::releaseLock()
{
    if (lockFd_ >= 0)
        ::close(lockFd_); // closing the descriptor releases the lock
    lockFd_ = -1;
}

} // namespace velomark
