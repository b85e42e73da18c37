#pragma once
// The output file of a CSV export: created (or overwritten) at open, written through a
// large buffer, each line ended by CR LF. Text is encoded in Windows-1251 by default;
// UTF-8 with a byte-order mark is offered for tools that want it.

#include <QString>

#include <cstdio>
#include <string>
#include <string_view>

namespace velomark {

enum class CsvEncoding { Cp1251, Utf8Bom };

// Encodes text in the given encoding, appending to `out`.
void appendEncoded(std::string& out, QStringView text, CsvEncoding encoding);

class CsvOutFile {
public:
    CsvOutFile() = default;
    ~CsvOutFile();
    CsvOutFile(const CsvOutFile&) = delete;
    CsvOutFile& operator=(const CsvOutFile&) = delete;

    // Creates or truncates the file; a UTF-8 file starts with its byte-order mark.
    bool open(const QString& path, CsvEncoding encoding);
    // Creates the file only when nothing is at `path` (a link there counts), never
    // through a link; false with errno EEXIST when the name is taken.
    bool openNew(const QString& path, CsvEncoding encoding);
    bool isOpen() const { return file_ != nullptr; }
    CsvEncoding encoding() const { return encoding_; }
    const QString& path() const { return path_; }

    // One line of text (encoded here) followed by CR LF.
    bool writeLine(QStringView text);
    // Bytes already in the file's encoding, written as they are (the caller adds CR LF).
    bool writeBytes(std::string_view bytes);
    // Flushes and closes; false when any write since open failed.
    bool close();

private:
    bool flush();

    std::FILE* file_ = nullptr;
    QString path_;
    CsvEncoding encoding_ = CsvEncoding::Cp1251;
    std::string buffer_;
    bool failed_ = false;
};

} // namespace velomark
