#pragma once
// Exact decimal digits of binary floating values, for value texts that must not
// drift with the C library: the shortest round-trip digits (std::to_chars) and
// rounding done on those decimal digits with integer arithmetic.

#include <cstddef>
#include <string>

namespace velomark::decimal {

// |x| = 0.d1d2d3... * 10^point, digits without leading or trailing zeros
// ("" for zero). `negative` is the sign of x.
struct Digits {
    std::string digits;
    int point = 0;
    bool negative = false;
};

Digits shortest(double x); // x finite
Digits shortest(float x); // the float's own shortest digits
Digits exact(float x); // every digit of the float's binary value

// Rounds to `decimals` digits after the point, half away from zero.
void round_fixed(Digits& d, int decimals);
// Rounds to `significant` digits, half away from zero.
void round_significant(Digits& d, int significant);

// Fixed text: full integer part, `decimals` digits after `sep`, "-" only when a
// non-zero digit remains. Appends to `out`.
void append_fixed(std::string& out, const Digits& d, int decimals, char sep);

} // namespace velomark::decimal
