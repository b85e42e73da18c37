#pragma once
// What `velomark-cli COMMAND --help` explains beyond the command's usage line: its
// options, one per line, and the forms its values take. The manual page is made from
// these same texts.

#include <QString>

namespace velomark::cli {

// The options part of a command's help; empty for a command without one.
QString commandHelp(const QString& command);

// The paragraph on times shared by the commands that take them.
QString timeFormsHelp();

} // namespace velomark::cli
