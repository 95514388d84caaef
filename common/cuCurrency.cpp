/*
 * Keeps money as a signed 64-bit count of ten-thousandths of a unit. Each operation computes in
 * 128 bits and then checks that the result fits back into 64 bits, raising ERangeError when it
 * does not. Division by zero raises EZeroDivide. Every rounding step, in multiplication, division,
 * parsing and Round, goes half to even.
 */
#include "cuCurrency.h"

#include "cuSysUtils.h"

#include <cmath>

namespace {

[[noreturn]] void RaiseCurrencyOverflow()
{
    throw ERangeError(QStringLiteral("Currency value out of range"));
}

int64_t CheckedRaw(__int128 value)
{
    // Narrows back to 64 bits only after checking the range, so overflow raises instead of
    // wrapping.
    if (value > INT64_MAX || value < INT64_MIN)
        RaiseCurrencyOverflow();
    return static_cast<int64_t>(value);
}

__int128 Abs128(__int128 v)
{
    return v < 0 ? -v : v;
}

// num / den rounded to the nearest integer, halves to even. den != 0.
int64_t DivRoundHalfEven(__int128 num, __int128 den)
{
    // Division truncates toward zero, and the rounding below then moves away from zero. Examples:
    // 25/10 stays 2 (even), 35/10 becomes 4, -35/10 becomes -4.
    __int128 q = num / den;
    const __int128 r = num % den;
    if (r != 0) {
        const __int128 twiceRest = 2 * Abs128(r);
        const __int128 absDen = Abs128(den);
        if (twiceRest > absDen || (twiceRest == absDen && q % 2 != 0))
            q += ((num < 0) != (den < 0)) ? -1 : 1;
    }
    return CheckedRaw(q);
}

constexpr long double kTwoPow63 = 9223372036854775808.0L;

} // namespace

Currency Currency::FromInt(int64_t units)
{
    // Multiplying in 128 bits lets the range check catch unit counts whose raw value would
    // overflow.
    return FromRaw(CheckedRaw(static_cast<__int128>(units) * 10000));
}

Currency Currency::FromDouble(double value)
{
    if (!std::isfinite(value))
        throw ERangeError(QStringLiteral("Invalid floating point operation"));
    // Extended precision, as the x87 unit scales the value before rounding.
    const long double scaled = std::nearbyintl(static_cast<long double>(value) * 10000.0L);
    // Converting a floating value outside the int64 range is undefined, so the bounds are checked
    // first; -2^63 itself is allowed.
    if (scaled >= kTwoPow63 || scaled < -kTwoPow63)
        RaiseCurrencyOverflow();
    return FromRaw(static_cast<int64_t>(scaled));
}

bool Currency::TryFromText(QStringView text, Currency& value, QChar decimalSeparator)
{
    int i = 0;
    const int n = static_cast<int>(text.size());
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    __int128 units = 0;
    int intDigits = 0;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        units = units * 10 + (text[i].unicode() - '0');
        // Rejects an oversized integer part early, so units * 10000 stays far within 128 bits.
        if (units > static_cast<__int128>(INT64_MAX))
            return false;
        ++intDigits;
    }
    __int128 fraction = 0; // ten-thousandths
    int fracDigits = 0;
    int roundDigit = -1; // the fifth decimal
    // Records any non-zero digit after the fifth decimal, which tips a fifth digit of 5 upward.
    bool stickyBeyond = false;
    if (i < n && text[i] == decimalSeparator) {
        ++i;
        for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
            const int d = text[i].unicode() - '0';
            if (fracDigits < 4)
                fraction = fraction * 10 + d;
            else if (fracDigits == 4)
                roundDigit = d;
            else if (d != 0)
                stickyBeyond = true;
            ++fracDigits;
        }
    }
    // The whole text must be a number: "", "-", "." and trailing characters are rejected, while
    // "5." and ".5" pass.
    if (i != n || intDigits + fracDigits == 0)
        return false;
    for (int k = fracDigits; k < 4; ++k)
        fraction *= 10;
    __int128 raw = units * 10000 + fraction;
    // Examples: "0.00015" gives raw 1, which is odd, so 2; "0.00025" stays at 2; "0.000251"
    // becomes 3.
    if (roundDigit > 5 || (roundDigit == 5 && (stickyBeyond || raw % 2 != 0)))
        ++raw;
    // The sign is applied after rounding, so rounding is symmetric in magnitude.
    if (negative)
        raw = -raw;
    if (raw > INT64_MAX || raw < INT64_MIN)
        return false;
    value = FromRaw(static_cast<int64_t>(raw));
    return true;
}

double Currency::ToDouble() const
{
    return static_cast<double>(FRaw) / 10000.0;
}

QString Currency::ToString(QChar decimalSeparator) const
{
    const bool negative = FRaw < 0;
    // Negating in unsigned arithmetic handles INT64_MIN, whose magnitude has no signed form.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(FRaw) : static_cast<uint64_t>(FRaw);
    QString result = QString::number(magnitude / 10000);
    uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        int digits = 4;
        // Trailing zeros are dropped: raw 12500 gives "1.25", while raw 10005 keeps "1.0005".
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        result += decimalSeparator;
        result += QStringLiteral("%1").arg(fraction, digits, 10, QLatin1Char('0'));
    }
    if (negative)
        result.prepend(QLatin1Char('-'));
    return result;
}

int64_t Currency::Round() const
{
    return DivRoundHalfEven(FRaw, 10000);
}

Currency Currency::operator-() const
{
    // The negation of INT64_MIN does not fit, so it raises.
    if (FRaw == INT64_MIN)
        RaiseCurrencyOverflow();
    return FromRaw(-FRaw);
}

Currency& Currency::operator+=(Currency other)
{
    int64_t result = 0;
    if (__builtin_add_overflow(FRaw, other.FRaw, &result))
        RaiseCurrencyOverflow();
    FRaw = result;
    return *this;
}

Currency& Currency::operator-=(Currency other)
{
    int64_t result = 0;
    if (__builtin_sub_overflow(FRaw, other.FRaw, &result))
        RaiseCurrencyOverflow();
    FRaw = result;
    return *this;
}

Currency& Currency::operator*=(Currency other)
{
    // The raw product is scaled by 10^8, so dividing by 10000 returns it to raw scale, rounded.
    FRaw = DivRoundHalfEven(static_cast<__int128>(FRaw) * other.FRaw, 10000);
    return *this;
}

Currency& Currency::operator/=(Currency other)
{
    if (other.FRaw == 0)
        throw EZeroDivide(QStringLiteral("Floating point division by zero"));
    // The numerator is scaled by 10000 before dividing, so the quotient stays in raw scale.
    FRaw = DivRoundHalfEven(static_cast<__int128>(FRaw) * 10000, other.FRaw);
    return *this;
}

Currency operator*(Currency a, int64_t n)
{
    // Multiplying by a plain integer needs no rescaling, only a range check.
    return Currency::FromRaw(CheckedRaw(static_cast<__int128>(a.Raw()) * n));
}

Currency operator/(Currency a, int64_t n)
{
    if (n == 0)
        throw EZeroDivide(QStringLiteral("Floating point division by zero"));
    // Rounds half to even: a raw value of 5 divided by 2 gives 2.
    return Currency::FromRaw(DivRoundHalfEven(a.Raw(), n));
}
