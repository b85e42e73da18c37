#pragma once
// Writes a picture of a shown window to a PNG file once it has painted, then ends
// the program; used by `velomark --grab FILE.png` for reviews and documentation.

#include <QString>

class QWidget;

namespace velomark {

// Waits until `window` has painted (and queued work has settled), grabs it into
// `file`, then exits the event loop with 0, or 1 when the file cannot be written.
void grabWhenPainted(QWidget* window, const QString& file);

} // namespace velomark
