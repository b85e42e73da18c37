#pragma once
// The progress line of the long commands (download, export) on standard error: drawn
// only when standard error is a terminal, redrawn in place with a carriage return, and
// ended with a line feed. Nothing at all is written when it is not a terminal, so a
// script's log holds only the results.

#include <QString>
#include <QTextStream>

#include <chrono>
#include <functional>

namespace velomark::cli {

// The line for `percent` (0..100) done after `elapsedSeconds`:
// "[####      ]  42% 1.5 MB/s 0:12 left caption". With `totalBytes` > 0 the rate is in
// bytes per second of that total, otherwise in percent per second. The rate and the
// time left show "--/s --:--" until a percent and a second have passed (or all is done).
QString progressText(int percent, double elapsedSeconds, qint64 totalBytes, const QString& caption = {});

// "812 B", "12.3 kB", "4.5 MB", "1.2 GB" (powers of 1000).
QString byteSizeText(double bytes);
// "0:07", "12:34", "1:02:03".
QString durationText(double seconds);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // `terminal`: whether `err` is a terminal; nothing is drawn when it is not.
    // `totalBytes`: the size the percent is of (0: unknown).
    ProgressLine(QTextStream& err, bool terminal, qint64 totalBytes = 0);

    // Redraws the line when its text changed.
    void show(int percent, const QString& caption = {});
    // Ends the line (a line feed) when one was drawn.
    void finish();
    bool drawn() const { return drawn_; }

private:
    QTextStream& err_;
    bool terminal_;
    qint64 totalBytes_;
    Clock::time_point started_;
    QString last_;
    bool drawn_ = false;
};

} // namespace velomark::cli
