#include "cuSysUtils.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;

int64_t CheckedToInt64(double value)
{
    if (!std::isfinite(value) || value >= kTwoPow63 || value < -kTwoPow63)
        throw ERangeError(QStringLiteral("Invalid floating point operation"));
    return static_cast<int64_t>(value);
}

} // namespace

void Abort()
{
    throw EAbort(QStringLiteral("Operation aborted"));
}

int64_t Round(double value)
{
    if (!std::isfinite(value))
        throw ERangeError(QStringLiteral("Invalid floating point operation"));
    // nearbyint honours the current rounding mode, which is to-nearest-even.
    return CheckedToInt64(std::nearbyint(value));
}

int64_t Trunc(double value)
{
    if (!std::isfinite(value))
        throw ERangeError(QStringLiteral("Invalid floating point operation"));
    return CheckedToInt64(std::trunc(value));
}

double Frac(double value)
{
    return value - std::trunc(value);
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const int64_t num = static_cast<int64_t>(a) * b;
    int64_t q = num / c;
    const int64_t r = num % c;
    // round half away from zero: |2r| >= |c|
    if (r != 0 && 2 * std::llabs(r) >= std::llabs(static_cast<int64_t>(c)))
        q += ((num < 0) != (c < 0)) ? -1 : 1;
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return static_cast<int>(q);
}

bool IsWholeInt64(double value)
{
    return std::isfinite(value) && value < kTwoPow63 && value >= -kTwoPow63 && std::trunc(value) == value;
}
