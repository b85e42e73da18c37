#pragma once
// Writes a picture of a shown window to a PNG file once it has painted, then ends
// the program; used by `velomark --grab FILE.png` for reviews and documentation.

#include <QString>

#include <functional>

class QWidget;

namespace velomark {

// Waits until `window` has painted (and queued work has settled), grabs it into
// `file` and calls done(true), or done(false) when the file cannot be written.
void grabWhenPainted(QWidget* window, const QString& file, std::function<void(bool ok)> done);

// The program's way to end after the grab: exit status 0, or 1 with a message.
void exitAfterGrab(const QString& file, bool ok);

} // namespace velomark
