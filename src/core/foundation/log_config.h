#pragma once
// The log's configuration file "s_log.ini": three "key = value" lines giving the
// verbosity, the number of files kept and the size limit of one file.

#include <QByteArray>
#include <QString>

#include <optional>

namespace velomark {

struct LogConfig {
    int level = 1; // highest message level written; below 1 nothing is written
    int rotate = 3; // number of log files kept
    int maxSize = 1024; // bytes above which the current file is closed and a new one begun
};

constexpr int kLogMaxSizeLimit = 5 * 1024 * 1024;

// The file as the program writes it when it is missing.
QByteArray defaultLogConfigText();

// Parses the file's text. Keys may come in any order; lines naming no key are
// ignored. Anything but exactly three lines gives no configuration.
std::optional<LogConfig> parseLogConfig(const QByteArray& text);

// Reads the file at `path`, creating it with the default text first when missing.
// No configuration when it cannot be created or read, or is malformed.
std::optional<LogConfig> readLogConfig(const QString& path);

} // namespace velomark
