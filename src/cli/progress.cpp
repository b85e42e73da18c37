/*
 * Builds the text of a progress line from a percent and the elapsed time, and draws it on standard
 * error through ProgressLine, which writes only when the text changes. byteSizeText and
 * durationText format the rate and the time left that progressText appends. ProgressLine measures
 * elapsed time from its construction, so the rate is the average over the whole run.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cmath>

namespace velomark::cli {

QString byteSizeText(double bytes)
{
    static const char* const kUnits[] = { "B", "kB", "MB", "GB", "TB" };
    int unit = 0;
    // Units stop at TB, so 5e15 bytes reads "5000.0 TB". Example: 1234567 is divided twice to
    // 1.234567 with unit 2, giving "1.2 MB".
    while (bytes >= 1000.0 && unit < 4) {
        bytes /= 1000.0;
        ++unit;
    }
    // Below 1000 the count is rounded to whole bytes with no decimal, e.g. 812.4 gives "812 B".
    if (unit == 0)
        return QString::number(std::llround(bytes)) + QStringLiteral(" B");
    return QString::number(bytes, 'f', 1) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString durationText(double seconds)
{
    // Negative input shows as "0:00". Minutes are not padded below an hour: 75 gives "1:15", and
    // 3723 gives "1:02:03".
    const long long s = std::max(0LL, std::llround(seconds));
    const auto two = [](long long v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    if (s >= 3600)
        return QString::number(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + QLatin1Char(':') + two(s % 60);
    return QString::number(s / 60) + QLatin1Char(':') + two(s % 60);
}

QString progressText(int percent, double elapsedSeconds, qint64 totalBytes, const QString& caption)
{
    constexpr int kWidth = 30;
    const int p = std::clamp(percent, 0, 100);
    // Integer division rounds down: 42 % of 30 gives 12 hashes, so the bar is full only at 100.
    const int filled = p * kWidth / 100;
    QString text = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(kWidth - filled, QLatin1Char(' '))
        + QStringLiteral("] ") + QString::number(p).rightJustified(3) + QLatin1Char('%');
    // a rate from less than a second is a guess, unless the work is done
    const bool measurable = p > 0 && (elapsedSeconds >= 1.0 || (p == 100 && elapsedSeconds > 0.0));
    if (!measurable) {
        text += QStringLiteral(" --/s --:-- left");
    } else {
        // The time left assumes the average rate holds. Example: 40 % after 10 s is 4 %/s, so (100
        // - 40) / 4 = 15 s, shown as "0:15".
        const double perSecond = p / elapsedSeconds; // percent per second
        // The percent rate becomes bytes of the total. Example: 4 %/s of 10,000,000 bytes is
        // 400000, shown as "400.0 kB/s".
        if (totalBytes > 0)
            text += QLatin1Char(' ') + byteSizeText(perSecond / 100.0 * static_cast<double>(totalBytes))
                + QStringLiteral("/s");
        else
            text += QLatin1Char(' ') + QString::number(perSecond, 'f', 1) + QStringLiteral(" %/s");
        text += QLatin1Char(' ') + durationText((100 - p) / perSecond) + QStringLiteral(" left");
    }
    if (!caption.isEmpty())
        text += QLatin1Char(' ') + caption;
    return text;
}

ProgressLine::ProgressLine(QTextStream& err, bool terminal, qint64 totalBytes)
    : err_(err)
    , terminal_(terminal)
    , totalBytes_(totalBytes)
    , started_(Clock::now())
{ }

void ProgressLine::show(int percent, const QString& caption)
{
    if (!terminal_)
        return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    const QString text = progressText(percent, elapsed, totalBytes_, caption);
    // Skipping an unchanged text avoids rewriting the terminal on every call when the percent has
    // not moved.
    if (text == last_)
        return;
    // blanks over what a longer line before left
    const qsizetype pad = std::max<qsizetype>(0, last_.size() - text.size());
    // The carriage return puts the cursor back at the start of the line, so the new text
    // overwrites the old one.
    err_ << '\r' << text << QString(pad, QLatin1Char(' '));
    err_.flush();
    last_ = text;
    drawn_ = true;
}

void ProgressLine::finish()
{
    // No line feed is written when nothing was drawn, so output that is not a terminal stays
    // empty. Clearing last_ makes the next show draw in full.
    if (!drawn_)
        return;
    err_ << '\n';
    err_.flush();
    drawn_ = false;
    last_.clear();
}

} // namespace velomark::cli
