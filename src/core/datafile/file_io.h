#pragma once
// Small POSIX file helpers for the envelope: positioned reads and writes that retry
// short transfers, and syncing a file's folder so a new or removed name is durable.

#include <QString>

#include <cstdint>

#include <sys/types.h>

namespace velomark::db::fileio {

// An owned file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd)
    { }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset();

private:
    int fd_;
};

int openFile(const QString& path, int flags, mode_t mode = 0); // -1 on failure (errno set)
std::int64_t readAt(int fd, std::uint8_t* buf, std::int64_t n, std::int64_t offset);
std::int64_t writeAt(int fd, const std::uint8_t* buf, std::int64_t n, std::int64_t offset);
std::int64_t fileSize(int fd); // -1 on failure
void syncFolderOf(const QString& path);

} // namespace velomark::db::fileio
