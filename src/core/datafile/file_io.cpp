/*
 * POSIX helpers that open files with close-on-exec and retry calls interrupted by EINTR.
 * Positioned reads and writes loop until the full count is done or the call stops making progress,
 * and callers compare the returned count with the one they asked for.
 */
#include "datafile/file_io.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velomark::db::fileio {

void Fd::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Setting -1 means a second reset, or the destructor after one, does nothing.
    fd_ = -1;
}

int openFile(const QString& path, int flags, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::int64_t readAt(int fd, std::uint8_t* buf, std::int64_t n, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, static_cast<size_t>(n - done), offset + done);
        if (r < 0 && errno == EINTR)
            continue;
        // pread returns zero at end of file, and the loop then returns the bytes read so far.
        if (r <= 0)
            break;
        done += r;
    }
    return done;
}

std::int64_t writeAt(int fd, const std::uint8_t* buf, std::int64_t n, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, buf + done, static_cast<size_t>(n - done), offset + done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += w;
    }
    return done;
}

std::int64_t fileSize(int fd)
{
    struct stat st { };
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

void syncFolderOf(const QString& path)
{
    // A failure to open or sync the folder is ignored.
    Fd dir(openFile(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY));
    if (dir.valid())
        ::fsync(dir.get());
}

} // namespace velomark::db::fileio
