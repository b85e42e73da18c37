#pragma once
// The files of a download from a recorder: the temporary file the packages are
// written into, and inflating it into the data file.

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>

namespace velomark::transfer {

// The temporary file the packages of one transfer are appended to. Logs with the
// unit of its owner ("TCPThread", "RSThread"); the serial line does not log opening it.
class TmpFile {
public:
    explicit TmpFile(QString unit, bool logOpen = true);
    ~TmpFile();
    TmpFile(const TmpFile&) = delete;
    TmpFile& operator=(const TmpFile&) = delete;

    // Creates or truncates `name` for writing, never through a link (a link or anything
    // but a plain file at the name is refused), and holds a shared lock on it while it is
    // open ("Temp file open: " / "Failed to open temp file: " when its owner logs opening).
    bool open(const QString& name);
    // Appends bytes; false when the file is not open or the write fails.
    bool write(const char* data, qint64 size);
    // Closes the file when open ("Close temp file: "); always true.
    bool close();
    bool isOpen() const { return open_; }
    const QString& name() const { return name_; }

private:
    QString unit_;
    bool logOpen_ = true;
    QString name_;
    QFile file_;
    bool open_ = false;
};

// Largest inflated file allowed when no bound is given.
inline constexpr qint64 kDefaultInflateBound = qint64(4) << 30;
// Space left free on the destination's disk whatever the bound.
inline constexpr qint64 kFreeSpaceMargin = qint64(64) << 20;

// The most a download may hold at `dest`: `bound` (<= 0: the default), and never more
// than the free space of dest's disk minus the margin. The compressed file of a
// download is held to it as much as the inflated one.
qint64 effectiveInflateBound(const QString& dest, qint64 bound);

// Inflates `source` (one zlib stream) into `dest`, reading and inflating in pieces of
// 4096 bytes (neither file is held in memory; sizes are 64-bit). Neither file is
// opened through a link: `dest` is created afresh and exclusively (whatever was at its
// name, a stale file or a link, is removed first, never followed). Fails, and
// removes `dest`, when the source is missing or damaged, the stream ends early, or
// the output would grow beyond `bound` (<= 0: the default) or beyond the free space
// of dest's disk minus the margin. `error` gets the reason. Logs with the unit
// "work_with_files", routine "UnCompressFile". A `stop` that turns true ends it
// between two pieces, as a failure.
bool UnCompressFile(const QString& source, const QString& dest, QString* error = nullptr, qint64 bound = 0,
    const std::atomic<bool>* stop = nullptr);

} // namespace velomark::transfer
