/*
 * Turns the values of the time options and of --time into their parsed forms. The error texts
 * repeat the option and the value and list the accepted forms from timeInputForms.
 */
#include "cli/time_options.h"

#include "foundation/time_input.h"

namespace velomark::cli {

bool takeTime(const QString& option, const QString& value, Tarch_time& out, QString& error)
{
    const TimeInput r = parseTimeInput(value);
    // On failure `out` is left unchanged, and the parser's problem text comes before the list of
    // forms.
    if (r.ok) {
        out = r.time;
        return true;
    }
    error = option + QStringLiteral(" '") + value + QStringLiteral("': ") + r.problem + QStringLiteral("; give ")
        + timeInputForms();
    return false;
}

QString missingTimeError(const QString& option)
{
    return option + QStringLiteral(" needs a time: ") + timeInputForms();
}

bool takeTimeStyle(const QString& value, TimeStyle& out, QString& error)
{
    if (value == QLatin1String("epoch"))
        out = TimeStyle::Epoch;
    else if (value == QLatin1String("text"))
        out = TimeStyle::Text;
    else {
        error = QStringLiteral("--time takes epoch or text");
        return false;
    }
    return true;
}

QString timeText(std::int64_t sec, TimeStyle style)
{
    // Any style other than Text prints the raw second count.
    return style == TimeStyle::Text ? readableTimeText(sec) : QString::number(sec);
}

} // namespace velomark::cli
