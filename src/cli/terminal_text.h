#pragma once
// Text a recorder sends (serial numbers, channel names and units) as it may be printed
// to a terminal: the recorder's bytes are not trusted to be plain text.

#include <QString>

namespace velomark::cli {

// `text` with every control character (C0, DEL, C1) and every invisible formatting
// character (direction overrides and the like) written as an escape: "\x1b" for one
// below U+0100, "\u202e" above; a backslash is written "\\", so that what is printed
// tells the recorder's text exactly. Anything else stays as it is, Cyrillic included.
QString terminalText(const QString& text);

} // namespace velomark::cli
