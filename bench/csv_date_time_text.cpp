// The date/time columns and value texts of CSV lines, written millions of times per
// export. Each figure is reported as a ratio to a floor measured in the same run:
// snprintf of a fixed "dd.mm.yyyy;hh:mm:ss;zzz" layout and of "%.2f".

#include "foundation/app_locale.h"
#include "foundation/text_format.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <chrono>
#include <cstdio>

using namespace velomark;

namespace {

// Each timed loop formats this many lines, except the QDateTime and QLocale loop, which runs a
// tenth of them and scales its time by 10.
constexpr int kLines = 1000000;
constexpr std::int64_t kStart = 1710460800;

template <typename F> double seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Every loop adds its result to this volatile variable, so each formatted line has an effect that
// has to be carried out.
volatile std::size_t g_sink;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setAppLocale(QStringLiteral("ru_RU"));
    // One buffer of the formatter's maximum size serves the date/time floor, the formatter and the
    // value floor; snprintf is bounded by sizeof buf.
    char buf[CsvDateTimeFormatter::kMaxChars];

    // Only the time fields follow s. The date is fixed, and the milliseconds step by 100 (i = 7
    // gives 700). The floor therefore prints the same field layout without working out a calendar
    // date.
    const double floor = seconds([&] {
        for (int i = 0; i < kLines; ++i) {
            const std::int64_t s = kStart + i;
            const int n = std::snprintf(buf, sizeof buf, "%02d.%02d.%04d;%02d:%02d:%02d;%03d", 15, 3, 2024,
                static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), i % 10 * 100);
            g_sink = g_sink + static_cast<std::size_t>(n);
        }
    });
    const CsvDateTimeFormatter formatter;
    // The formatter is built once, before the timer starts, and the loop times only write() with
    // milliseconds i % 1000.
    const double compiled = seconds([&] {
        for (int i = 0; i < kLines; ++i)
            g_sink = g_sink + formatter.write(buf, kStart + i, i % 1000, DATE_TIME_MSEC);
    });
    const double text = seconds([&] {
        for (int i = 0; i < kLines; ++i)
            g_sink = g_sink + static_cast<std::size_t>(csv_date_time_text(kStart + i, i % 1000, DATE_TIME_MSEC).size());
    });
    const QLocale locale = appLocale();
    // The factor 10 turns the time for kLines / 10 lines into an estimate for kLines, assuming
    // each line costs the same.
    const double naive = seconds([&] {
        for (int i = 0; i < kLines / 10; ++i) {
            // In UTC, the date and time do not depend on the machine's time zone.
            const QDateTime dt = QDateTime::fromSecsSinceEpoch(kStart + i, Qt::UTC);
            g_sink = g_sink
                + static_cast<std::size_t>((locale.toString(dt.date(), shortDateFormat()) + QLatin1Char(';')
                    + locale.toString(dt.time(), longTimeFormat()))
                                               .size());
        }
    }) * 10;

    // The values i * 0.37 - 1234.5 run from -1234.5, cross zero at i = 3337 and reach about
    // 368765.13, so sign and digit count vary.
    const double valueFloor = seconds([&] {
        for (int i = 0; i < kLines; ++i)
            g_sink = g_sink + static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.2f", i * 0.37 - 1234.5));
    });
    char vbuf[kValueChars];
    // This passes 2 decimals and ',' as the separator, while the floor prints "%.2f" in the C
    // locale.
    const double value = seconds([&] {
        for (int i = 0; i < kLines; ++i)
            g_sink = g_sink + format_value_chars(vbuf, 2, i * 0.37 - 1234.5, ',');
    });

    std::printf("lines: %d\n", kLines);
    std::printf("date/time floor (snprintf):          %.3f s\n", floor);
    // Each ratio divides by the floor from the same run, so machine speed mostly cancels out.
    std::printf("CsvDateTimeFormatter::write:         %.2fx floor\n", compiled / floor);
    std::printf("csv_date_time_text (QString):        %.2fx floor\n", text / floor);
    std::printf("QDateTime + QLocale per line:        %.2fx floor\n", naive / floor);
    std::printf("value floor (snprintf %%.2f):         %.3f s\n", valueFloor);
    std::printf("format_value_chars:                  %.2fx floor\n", value / valueFloor);
    return 0;
}
