/*
 * Checks a stream of counter values against an expected step and tallies each kind of deviation.
 * Each call to Check_step compares one value with the one before it. errorCount sums the error
 * tallies, reportText formats them as CRLF lines, and the destructor writes the report to a file
 * through writeReport. loopValueFromChannel turns a channel reading into such a counter value.
 */
#include "device/check_loop_values.h"

#include "foundation/home.h"
#include "foundation/log.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

#include <cmath>
#include <limits>

TCheck_loop_values::TCheck_loop_values(std::int32_t min, std::int32_t max, std::int32_t step, const QString& log_name)
    : FMin_loop(min)
    , FMax_loop(max)
    , FStep_loop(step)
    , FLog_name(log_name)
{ }

TCheck_loop_values::~TCheck_loop_values()
{
    writeReport();
}

void TCheck_loop_values::Check_step(std::int32_t cur_value)
{
    FCur_value = cur_value;
    ++FErr_count.num_count;
    // Nothing is compared while the previous value is -1 or when the value returns to FMin_loop,
    // so wrapping from the maximum back to the minimum is not an error.
    if (FPrev_value != -1 && cur_value != FMin_loop) {
        // 64-bit so that a jump across the whole 32-bit range is still a jump
        const std::int64_t d = std::int64_t(cur_value) - FPrev_value;
        // With step 2, going from 10 to 15 gives d = 5 and counts in delay_arr[3]. A negative d or
        // one above 11 counts as max_delay.
        if (d != FStep_loop) {
            if (d == 0)
                ++FErr_count.double_value;
            else if (d == 1) {
                // a step of 1 with another configured step is not counted
            } else if (d >= 2 && d <= 11)
                ++FErr_count.delay_arr[std::size_t(d - 2)];
            else
                ++FErr_count.max_delay;
        }
    }
    FPrev_value = cur_value;
}

std::int32_t TCheck_loop_values::errorCount() const
{
    // num_count is not part of the sum. The sum is taken in 64 bits and narrowed at the end.
    std::int64_t sum = std::int64_t(FErr_count.double_value) + FErr_count.max_delay;
    for (std::int32_t c : FErr_count.delay_arr)
        sum += c;
    return std::int32_t(sum);
}

QByteArray TCheck_loop_values::reportText(const QString& clock) const
{
    QByteArray out;
    auto line = [&out](const QString& s) { out += s.toUtf8() + "\r\n"; };
    line(clock + QStringLiteral("  << TEST RESULTS: >>  "));
    line(QStringLiteral("Count of numbers: %1").arg(FErr_count.num_count));
    line(QStringLiteral("ERRORS:"));
    line(QStringLiteral("Count of double value: %1").arg(FErr_count.double_value));
    // Only delay sizes that occurred get a line.
    for (int k = 2; k <= 11; ++k) {
        const std::int32_t c = FErr_count.delay_arr[std::size_t(k - 2)];
        if (c != 0)
            line(QStringLiteral("Count of delay_%1: %2").arg(k).arg(c));
    }
    line(QStringLiteral("Count of max deley: %1").arg(FErr_count.max_delay));
    line(QStringLiteral("Error_count: %1").arg(errorCount()));
    return out;
}

QString TCheck_loop_values::reportPath() const
{
    // A relative name is placed under the program's home path.
    return QFileInfo(FLog_name).isAbsolute() ? FLog_name : velomark::homePath(FLog_name);
}

bool TCheck_loop_values::writeReport() const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier report intact.
    QSaveFile file(reportPath());
    if (!file.open(QIODevice::WriteOnly)) {
        LogError(QStringLiteral("Check_loop_values"), QStringLiteral("Destroy"),
            QStringLiteral("failed to write ") + reportPath());
        return false;
    }
    file.write(reportText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))));
    return file.commit();
}

bool loopValueFromChannel(double value, std::int32_t* out)
{
    // For example, 12.34 gives 123, and 0.25 gives 2.5, which rounds to 2. A NaN or a value
    // outside the 32-bit range returns false and leaves *out unchanged.
    const double scaled = std::nearbyint(value * 10.0); // the default rounding mode is to nearest, ties to even
    if (!std::isfinite(scaled) || scaled < double(std::numeric_limits<std::int32_t>::min())
        || scaled > double(std::numeric_limits<std::int32_t>::max()))
        return false;
    *out = std::int32_t(scaled);
    return true;
}
