// Texts of measured values: fixed decimals for CSV files and the table, the shortest
// general text, and the narrow table-cell form.

#include "foundation/app_locale.h"
#include "foundation/decimal_digits.h"
#include "foundation/measurement.h"
#include "foundation/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace velomark;

namespace {

// The upper bound on requested decimals. A negative request is clamped to 0.
constexpr int kMaxDecimals = 30;

// NaN, the failed-measurement marker and infinities; false for ordinary values.
bool special_text(double x, std::string& out)
{
    if (std::isnan(x)) {
        out = "----";
        return true;
    }
    if (x == kFailedMeasurement) {
        out = "nan";
        return true;
    }
    if (std::isinf(x)) {
        out = x > 0 ? "INF" : "-INF";
        return true;
    }
    return false;
}

std::string fixed_text(int n, double x, char sep)
{
    std::string out;
    if (special_text(x, out))
        return out;
    n = std::clamp(n, 0, kMaxDecimals);
    decimal::Digits d;
    if (n == 0) {
        // With no decimals the value is rounded to an integer first: 2.5 gives 2 and 3.5 gives 4.
        d = decimal::shortest(std::nearbyint(x)); // ties to even in the default rounding mode
    } else {
        // Rounding works on the shortest decimal digits rather than the binary value, so 2.675
        // (digits 2675) rounds at the last digit as written and is not skewed by its binary
        // expansion.
        d = decimal::shortest(x);
        decimal::round_fixed(d, n);
    }
    decimal::append_fixed(out, d, n, sep);
    return out;
}

// Up to 15 significant digits; exponent form from 1e15 on and below 1e-5.
std::string general_text(double x, char sep, bool* exponent_form)
{
    std::string out;
    if (exponent_form)
        *exponent_form = false;
    // In this form NaN gives "NAN" and the failed-measurement marker is not recognised, unlike in
    // fixed_text.
    if (std::isnan(x))
        return "NAN";
    if (std::isinf(x))
        return x > 0 ? "INF" : "-INF";
    decimal::Digits d = decimal::shortest(x);
    decimal::round_significant(d, 15);
    // Zero rounds to no digits, so it is written as a bare "0".
    if (d.digits.empty())
        return "0";
    // point counts the digits before the decimal point. 1e15 has digits "1" and point 16, so it
    // becomes "1E15" (exponent point - 1). 1e-5 has point -4 and stays fixed, as "0.00001".
    if (d.point > 15 || d.point < -4) {
        if (d.negative)
            out += '-';
        if (exponent_form)
            *exponent_form = true;
        out += d.digits[0];
        if (d.digits.size() > 1) {
            out += sep;
            out.append(d.digits, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(d.point - 1);
        return out;
    }
    // For example, digits "125" with point 1 give 2 decimals, "1.25", so no trailing zero is
    // added.
    const int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.point);
    decimal::append_fixed(out, d, decimals, sep);
    return out;
}

char ascii_separator()
{
    const QChar c = decimalSeparator();
    // A non-ASCII locale separator cannot go into the char text, so '.' stands in for it until
    // with_locale_separator swaps it back.
    return c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '.';
}

// The texts are built with an ASCII stand-in; the locale's separator replaces it.
QString with_locale_separator(const std::string& text, char stand_in)
{
    QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const QChar sep = decimalSeparator();
    // An ASCII separator is already the locale's own, so nothing is replaced.
    if (sep.unicode() >= 0x80)
        s.replace(QLatin1Char(stand_in), sep);
    return s;
}

std::size_t copy_out(char* out, const std::string& s)
{
    // Longer texts are cut to kValueChars, the buffer size the callers must provide.
    const std::size_t n = std::min(s.size(), kValueChars);
    std::memcpy(out, s.data(), n);
    return n;
}

} // namespace

QString format_value(int n, double x)
{
    const char sep = ascii_separator();
    return with_locale_separator(fixed_text(n, x, sep), sep);
}

QString general_value_text(double x)
{
    const char sep = ascii_separator();
    return with_locale_separator(general_text(x, sep, nullptr), sep);
}

QString format_value_width(int n, int w, double x)
{
    const char sep = ascii_separator();
    std::string special;
    // Without decimals, or for a special value, the width plays no part.
    if (n <= 0 || special_text(x, special))
        return with_locale_separator(fixed_text(n, x, sep), sep);
    // An exponent form without a separator ("1E20") is treated like an integral value.
    const std::string s = general_text(x, sep, nullptr);
    if (s.find(sep) == std::string::npos) {
        // An integral value gets ".00" only if there is room: "1500" becomes "1500.00" when w ≥ 7.
        // Two zeros are added whatever n is.
        if (static_cast<long>(s.size()) + 3 <= w)
            return with_locale_separator(s + sep + "00", sep);
        return with_locale_separator(s, sep);
    }
    std::string t = fixed_text(n, x, sep);
    if (t.size() < 7)
        return with_locale_separator(t, sep);
    // A text longer than w + 1 is cut to w + 1 characters. With w = 5, "12.345678" becomes
    // "12.345", but "123456.78" becomes "123456", which lost its separator and so gives "err".
    if (static_cast<long>(t.size()) > static_cast<long>(w) + 1) {
        t.resize(static_cast<std::size_t>(std::max(0, w + 1)));
        if (t.find(sep) == std::string::npos || t.back() == sep)
            return QStringLiteral("err");
    }
    return with_locale_separator(t, sep);
}

namespace velomark {

std::size_t format_value_chars(char* out, int n, double x, char decimal_separator)
{
    // The caller's separator is used as given, with no locale replacement.
    return copy_out(out, fixed_text(n, x, decimal_separator));
}

std::size_t general_value_chars(char* out, double x, char decimal_separator)
{
    return copy_out(out, general_text(x, decimal_separator, nullptr));
}

} // namespace velomark
