/*
 * Buffers a CSV export's bytes in memory and writes them to a stdio file in large chunks, encoding
 * text to Windows-1251 or UTF-8 on the way. open or openNew must come first; writeLine and
 * writeBytes then append to buffer_ and flush once it reaches kBufferSize, and close writes the
 * rest. failed_ stays set after a short write, so every later flush and close returns false until
 * the next open.
 */
#include "export/csv_out_file.h"

#include "foundation/cp1251.h"

#include <QFile>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace velomark {
namespace {

// 256 KiB; the buffer may pass it by one line or one byte run before it is flushed.
constexpr std::size_t kBufferSize = 1 << 18;

} // namespace

void appendEncoded(std::string& out, QStringView text, CsvEncoding encoding)
{
    if (encoding == CsvEncoding::Utf8Bom) {
        const QByteArray utf8 = text.toUtf8();
        out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        return;
    }
    // Windows-1251 has nothing beyond the basic plane, so a complete surrogate pair becomes a
    // single '?' and both halves are consumed.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.push_back('?');
            ++i;
        } else {
            out.push_back(toCp1251(c));
        }
    }
}

CsvOutFile::~CsvOutFile()
{
    close();
}

bool CsvOutFile::open(const QString& path, CsvEncoding encoding)
{
    close();
    failed_ = false;
    path_ = path;
    encoding_ = encoding;
    file_ = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (file_ == nullptr)
        return false;
    buffer_.clear();
    buffer_.reserve(kBufferSize);
    // The mark only enters the buffer; it reaches the disk with the first flush.
    if (encoding == CsvEncoding::Utf8Bom)
        buffer_.append("\xEF\xBB\xBF");
    return true;
}

bool CsvOutFile::openNew(const QString& path, CsvEncoding encoding)
{
    close();
    failed_ = false;
    path_ = path;
    encoding_ = encoding;
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    file_ = ::fdopen(fd, "wb");
    // The file was created by this very call (O_EXCL), so unlinking it leaves nothing behind.
    if (file_ == nullptr) {
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        return false;
    }
    buffer_.clear();
    buffer_.reserve(kBufferSize);
    if (encoding == CsvEncoding::Utf8Bom)
        buffer_.append("\xEF\xBB\xBF");
    return true;
}

bool CsvOutFile::writeLine(QStringView text)
{
    if (file_ == nullptr)
        return false;
    appendEncoded(buffer_, text, encoding_);
    buffer_.append("\r\n");
    return buffer_.size() < kBufferSize || flush();
}

bool CsvOutFile::writeBytes(std::string_view bytes)
{
    if (file_ == nullptr)
        return false;
    buffer_.append(bytes);
    return buffer_.size() < kBufferSize || flush();
}

bool CsvOutFile::flush()
{
    if (!buffer_.empty()) {
        // The buffer is emptied even after a short write, so those bytes are dropped, but failed_
        // records it.
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            failed_ = true;
        buffer_.clear();
    }
    return !failed_;
}

bool CsvOutFile::close()
{
    // Closing twice, or never opening, still reports the outcome of the last session.
    if (file_ == nullptr)
        return !failed_;
    flush();
    if (std::fclose(file_) != 0)
        failed_ = true;
    file_ = nullptr;
    return !failed_;
}

} // namespace velomark
