#include "datafile/envelope.h"
#include "datafile/file_io.h"
#include "foundation/log.h"
#include "foundation/text_format.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using velomark::db::fileio::openFile;

namespace velomark {

namespace {
const QString kUnit = QStringLiteral("db_export_base");
const QString kDecrypt = QStringLiteral("DB_Decrypt");

QString serialFromName(const QString& path)
{
    return QString::number(serial_from_file_name(QFileInfo(path).fileName()));
}
} // namespace

DataFileEnvelope::~DataFileEnvelope()
{
    if (active_)
        encrypt();
    releaseLock();
}

bool DataFileEnvelope::decrypt(const QString& path)
{
    if (active_)
        encrypt();
    releaseLock();
    path_ = path;
    serial_.clear();
    inUse_ = false;

    lockFd_ = openFile(path, O_RDONLY);
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        releaseLock();
        inUse_ = true;
        LogError(kUnit, kDecrypt, QStringLiteral("Data file is in use by another window or program: ") + path);
        return false;
    }
    if (!envelope::recover(path)) {
        // A half-changed file whose journal can't be replayed now: leave both alone.
        LogError(kUnit, kDecrypt, QStringLiteral("Failed to encrypt db: ") + path);
        return false;
    }

    const bool st = is_scrambled(path);
    encryptedDb_ = st;
    encryptedStatus_ = st;
    if (st) {
        if (!scramble_file(path)) {
            LogError(kUnit, kDecrypt, QStringLiteral("Failed to encrypt db: ") + path);
            return false;
        }
        encryptedStatus_ = false;
    }
    active_ = true;

    QByteArray trailer;
    if (has_signature(path) && read_trailer(path, trailer)) {
        serial_ = envelope::trailerSerial(trailer);
        LogInfo(kUnit, kDecrypt, QStringLiteral("Serial number = ") + serial_);
    } else {
        serial_ = serialFromName(path);
        LogInfo(kUnit, kDecrypt, QStringLiteral("Serial num = ") + serial_);
    }
    return true;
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
        const bool weUnscrambled = encryptedDb_ && !encryptedStatus_;
        if (weUnscrambled)
            encryptedStatus_ = scramble_file(path_);
        else if (scramblePlain)
            encryptedStatus_ = is_scrambled(path_) || scramble_file(path_);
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
