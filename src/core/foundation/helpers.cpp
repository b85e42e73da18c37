#include "foundation/helpers.h"

#include "foundation/app_locale.h"
#include "foundation/decimal_digits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

using namespace velomark;

TFunctionClass::TFunctionClass()
    : FDecimalSeparator(decimalSeparator())
{ }

// ---- numbers ----

float TFunctionClass::RealMod(float n, float d) const
{
    return n - d * std::trunc(n / d);
}

std::int32_t TFunctionClass::RealDiv(float n, float d) const
{
    // Tenths in float arithmetic: 0.7f * 10 is 7 in float, but 6.99999988 once widened
    // to double, which would lose a whole step.
    const auto tenths = [](float v) -> std::int64_t {
        const double t = std::trunc(static_cast<double>(10.0f * v));
        if (std::isnan(t))
            return 0;
        return static_cast<std::int64_t>(std::clamp(t, -1e15, 1e15));
    };
    const std::int64_t a = tenths(n);
    const std::int64_t b = tenths(d);
    if (b == 0)
        return 0; // a step below the 0.1 resolution fits no whole number of times
    const std::int64_t q = a / b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        q, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

TEqualArr TFunctionClass::GetEqualSteps(std::int16_t fuNumber) const
{
    // The remainder's marks go to these positions first, so the longer parts spread
    // over the span instead of gathering at one end.
    static constexpr int order[10] = { 0, 9, 2, 7, 4, 5, 6, 3, 8, 1 };
    const int base = fuNumber / 10;
    const int r = fuNumber % 10;
    TEqualArr out;
    out.EqualArr.fill(static_cast<std::int16_t>(base));
    if (r == 0)
        return out;
    // Marks are counted up until they reach r; a negative remainder is never reached,
    // so every position gets its mark and every part is base + 1.
    int marks = 0;
    for (int k = 0; k < 10 && marks != r; ++k, ++marks)
        out.EqualArr[static_cast<std::size_t>(order[k])] = static_cast<std::int16_t>(base + 1);
    return out;
}

float TFunctionClass::GetMaxPoint(float fuMax, float fuKRound, bool fuInv) const
{
    const float m = RealMod(fuMax, fuKRound);
    if (m == 0 || std::isnan(m))
        return fuMax; // on a step already, or no usable step
    if (fuMax > 0)
        return fuInv ? fuMax - m : fuMax + fuKRound - m;
    // At or below zero the upper end goes one step further down (-7 with step 5 gives -10).
    return fuMax - fuKRound - m;
}

float TFunctionClass::GetMinPoint(float fuMin, float fuKRound, bool fuInv) const
{
    const float m = RealMod(fuMin, fuKRound);
    if (m == 0 || std::isnan(m))
        return fuMin;
    if (fuMin > 0)
        return fuInv ? fuMin + fuKRound - m : fuMin - m;
    return fuInv ? fuMin - m : fuMin - fuKRound - m;
}

float TFunctionClass::TWordToSingle(std::uint16_t HWord, std::uint16_t LWord) const
{
    return std::bit_cast<float>((static_cast<std::uint32_t>(HWord) << 16) | LWord);
}

std::uint16_t TFunctionClass::calcCRC(const std::uint8_t* Buff, std::size_t Len) const
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; Buff && i < Len; ++i) {
        crc ^= Buff[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

namespace {

// Integer digits grouped in threes with blanks: "-1234567,89" → "-1 234 567,89".
QString grouped(const std::string& t, char sep)
{
    const std::size_t begin = (!t.empty() && t[0] == '-') ? 1 : 0;
    std::size_t end = t.find(sep);
    if (end == std::string::npos)
        end = t.size();
    std::string out = t.substr(0, begin);
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin && (end - i) % 3 == 0)
            out += ' ';
        out += t[i];
    }
    out += t.substr(end);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace

QString TFunctionClass::RoundFloat(float x, int n)
{
    FDecimalSeparator = decimalSeparator();
    if (std::isnan(x))
        return QStringLiteral("----");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    constexpr char standIn = '.';
    std::string t;
    if (n <= 0) {
        decimal::append_fixed(t, decimal::shortest(static_cast<double>(std::nearbyint(x))), 0, standIn);
        return QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
    }
    n = std::min(n, 30);
    // The float's own binary value, digit for digit: 2.675f is 2.67499995… and gives
    // 2.67, 1234567.891f is 1234567.875 and gives 1234567.88.
    decimal::Digits d = decimal::exact(x);
    decimal::round_fixed(d, n);
    decimal::append_fixed(t, d, n, standIn);
    QString s = t.size() <= 6 ? QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())) : grouped(t, standIn);
    s.replace(QLatin1Char(standIn), FDecimalSeparator);
    return s;
}

std::uint32_t TFunctionClass::GetBaundRate(int Index) const
{
    switch (Index) {
    case 1:
        return 2400;
    case 2:
        return 4800;
    case 3:
        return 9600;
    case 4:
        return 19200;
    case 5:
        return 38400;
    case 6:
        return 57600;
    default:
        return 115200;
    }
}

std::uint8_t TFunctionClass::GetNumFromName(const QString& PortName) const
{
    qsizetype start = PortName.size();
    while (start > 0 && PortName.at(start - 1).unicode() >= '0' && PortName.at(start - 1).unicode() <= '9')
        --start;
    unsigned v = 0;
    for (qsizetype i = start; i < PortName.size(); ++i)
        v = (v * 10 + (PortName.at(i).unicode() - '0')) & 0xFF;
    return static_cast<std::uint8_t>(v);
}
