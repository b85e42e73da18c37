#include "foundation/decimal_digits.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace velomark::decimal {
namespace {

// Parses the scientific text "d.ddde±x" of std::to_chars: the shortest digits, or
// `precision` digits after the first one when precision >= 0.
template <typename F> Digits parse_scientific(F x, int precision = -1)
{
    char buf[256];
    const auto r = precision < 0 ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific)
                                 : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, precision);
    Digits d;
    const char* p = buf;
    if (p < r.ptr && *p == '-') {
        d.negative = true;
        ++p;
    }
    int exponent = 0;
    for (; p < r.ptr; ++p) {
        if (*p >= '0' && *p <= '9') {
            d.digits += *p;
        } else if (*p == 'e') {
            std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponent);
            break;
        }
    }
    const std::size_t last = d.digits.find_last_not_of('0');
    if (last == std::string::npos) {
        d.digits.clear();
        d.point = 0;
        return d;
    }
    d.digits.resize(last + 1);
    d.point = exponent + 1;
    return d;
}

// Keeps the first `keep` digits (keep may be <= 0) and rounds half away from zero.
void round_at(Digits& d, long keep)
{
    if (keep >= static_cast<long>(d.digits.size()))
        return;
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        long i = keep - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9')
            d.digits[static_cast<std::size_t>(i--)] = '0';
        if (i >= 0) {
            ++d.digits[static_cast<std::size_t>(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        }
    }
    const std::size_t last = d.digits.find_last_not_of('0');
    if (last == std::string::npos) {
        d.digits.clear();
        d.point = 0;
    } else {
        d.digits.resize(last + 1);
    }
}

} // namespace

Digits shortest(double x)
{
    return parse_scientific(x);
}

Digits shortest(float x)
{
    return parse_scientific(x);
}

Digits exact(float x)
{
    // A float's binary value ends within 112 significant decimal digits (the smallest
    // subnormal has 105), so 150 digits hold it exactly; trailing zeros are dropped.
    return parse_scientific(static_cast<double>(x), 150);
}

void round_fixed(Digits& d, int decimals)
{
    if (d.digits.empty())
        return;
    round_at(d, static_cast<long>(d.point) + decimals);
}

void round_significant(Digits& d, int significant)
{
    round_at(d, significant);
}

void append_fixed(std::string& out, const Digits& d, int decimals, char sep)
{
    // Index i of `digits` has the weight 10^(point - 1 - i); missing digits are zeros.
    const auto digit = [&d](long i) -> char {
        return i >= 0 && i < static_cast<long>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] : '0';
    };
    const bool zero = d.digits.empty() || static_cast<long>(d.point) + decimals <= 0;
    if (d.negative && !zero)
        out += '-';
    if (d.point <= 0) {
        out += '0';
    } else {
        for (long i = 0; i < d.point; ++i)
            out += digit(i);
    }
    if (decimals <= 0)
        return;
    out += sep;
    for (long i = 0; i < decimals; ++i)
        out += digit(static_cast<long>(d.point) + i);
}

} // namespace velomark::decimal
