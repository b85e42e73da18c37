#include "transfer/temp_files.h"

#include "foundation/home.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velomark::transfer {

namespace {

const QString kInflated = QStringLiteral(".tdb");

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// True when `fd` is still the file at `path` (a program clearing the folder may have
// removed it between opening and locking).
bool stillAt(int fd, const QString& path)
{
    struct stat open { };
    struct stat named { };
    return ::fstat(fd, &open) == 0 && ::stat(native(path).constData(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

// True when anything is at `path`: a file, a folder, or a link, even one that points
// nowhere (a link left in the folder must not take a download's file elsewhere).
bool nameTaken(const QString& path)
{
    struct stat st { };
    return ::lstat(native(path).constData(), &st) == 0 || errno != ENOENT;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Opens `path` and takes its lock without waiting; -1 when it is gone or held.
int lockExclusive(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillAt(fd, path)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TempClaim::~TempClaim()
{
    release();
}

TempClaim::TempClaim(TempClaim&& other) noexcept
    : path_(std::move(other.path_))
    , fd_(other.fd_)
    , inflatedFd_(other.inflatedFd_)
{
    other.fd_ = -1;
    other.inflatedFd_ = -1;
    other.path_.clear();
}

TempClaim& TempClaim::operator=(TempClaim&& other) noexcept
{
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        inflatedFd_ = other.inflatedFd_;
        other.fd_ = -1;
        other.inflatedFd_ = -1;
        other.path_.clear();
    }
    return *this;
}

bool TempClaim::claim(const QString& folder, const QString& tag)
{
    release();
    const QString stem = folder + QStringLiteral("temp_db_") + tag + QLatin1Char('_');
    // a name taken by another download, or left by one that ended, moves on to the next
    // number; a folder that refuses new files ends the search
    for (int k = 1; k < 100000; ++k) {
        const QString name = stem + QString::number(k);
        if (nameTaken(name + kInflated))
            continue;
        const int fd = ::open(native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0 || !stillAt(fd, name)) {
            ::close(fd); // a program clearing the folder has it: it will be gone
            continue;
        }
        fd_ = fd;
        path_ = name;
        return true;
    }
    return false;
}

bool TempClaim::holdInflated()
{
    if (fd_ < 0 || inflatedFd_ >= 0)
        return inflatedFd_ >= 0;
    const QString name = path_ + kInflated;
    const int fd = ::open(native(name).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // a program clearing the folder locks a file for a moment before it lets go of it
    // (the compressed file is still held, so it leaves this one be)
    for (int i = 0; i < 200; ++i) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            inflatedFd_ = fd;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fd);
    return false;
}

void TempClaim::release()
{
    closeFd(inflatedFd_);
    closeFd(fd_);
    path_.clear();
}

void TempClaim::removeFiles()
{
    if (fd_ >= 0) {
        const QString inflated = path_ + kInflated;
        // while the compressed file is still this claim's, no other download can have
        // taken the number, so an inflated file beside it is this claim's too
        const bool compressedOurs = stillAt(fd_, path_);
        if (inflatedFd_ >= 0 ? stillAt(inflatedFd_, inflated) : compressedOurs)
            ::unlink(native(inflated).constData());
        if (compressedOurs)
            ::unlink(native(path_).constData());
    }
    release();
}

int removeUnheldTempFiles(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    int removed = 0;
    for (const QString& name : names) {
        // an inflated file goes with its compressed file when that is still there
        if (name.endsWith(kInflated) && names.contains(name.chopped(kInflated.size())))
            continue;
        QStringList group { dir.filePath(name) };
        if (!name.endsWith(kInflated) && names.contains(name + kInflated))
            group << dir.filePath(name + kInflated);
        // only what this program holds locked is removed: a name that went meanwhile may
        // already be another download's new file
        std::vector<std::pair<QString, int>> held;
        bool free = true;
        for (const QString& path : group) {
            const int fd = lockExclusive(path);
            if (fd >= 0)
                held.emplace_back(path, fd);
            else if (QFile::exists(path))
                free = false; // held by a running program
        }
        for (const auto& [path, fd] : held) {
            if (free && ::unlink(native(path).constData()) == 0)
                ++removed;
            ::close(fd);
        }
    }
    return removed;
}

int removeUnheldTempFiles()
{
    return removeUnheldTempFiles(velomark::homePath(QStringLiteral("temp_files_folder")));
}

} // namespace velomark::transfer
