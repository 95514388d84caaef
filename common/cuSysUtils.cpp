/*
 * Implements the exception helpers and numeric conversions declared in the header. Round and Trunc
 * pass through one range check that raises ERangeError. MulDiv widens to 64 bits before rounding.
 * FloatToStr formats with snprintf, then rebuilds the digits and the exponent in plain or E
 * notation.
 */
#include "cuSysUtils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;

int64_t CheckedToInt64(double value)
{
    // int64_t covers [-2^63, 2^63), and 2^63 is exact as a double, so -2^63 converts while 2^63
    // itself raises.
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
    // With round-to-nearest-even, 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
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
    // C++ division truncates toward zero, so the remainder takes the sign of the numerator. For
    // 5*3/2: num is 15, q is 7 and r is 1; since 2*1 >= 2, the result is 8. For -15/2: q is -7 and
    // r is -1; the signs differ, so the result is -8.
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

QString ExceptionClassName(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->ClassName();
    int status = 0;
    const char* mangled = typeid(e).name();
    // __cxa_demangle returns a malloc'd buffer, which std::free releases here. When demangling
    // fails (status is not 0), the mangled name is returned instead.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

QString ExceptionMessage(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

QString FloatToStr(double value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");
    // 15 significant digits, correctly rounded: "d.dddddddddddddde+XX".
    char buffer[48];
    // %.14e prints one digit, the point and fourteen more digits (15 significant digits) followed
    // by an exponent such as e+02.
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    if (std::isinf(std::strtod(buffer, nullptr))) {
        // Rounded up past the largest double (which would read back as
        // nothing): the 15 digits rounded toward zero instead.
        std::snprintf(buffer, sizeof buffer, "%.20e", std::fabs(value));
        char* e = std::strchr(buffer, 'e');
        // Keeps "d." and the first 14 decimals (16 characters), moves the exponent up behind them
        // and drops the rest, so the digits are truncated instead of rounded.
        std::memmove(buffer + 16, e, std::strlen(e) + 1);
    }
    QByteArray digits;
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    const int exponent = std::atoi(p + 1);
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);

    QString result;
    if (value < 0)
        result += QLatin1Char('-');
    // 123.5 gives digits 1235 and exponent 2, so "123" then ".5". 1200 gives digits 12, padded
    // with zeros to "1200". 0.00012 gives digits 12 and exponent -4, so "0." plus three zeros plus
    // "12".
    if (exponent >= -4 && exponent < 15) {
        if (exponent >= 0) {
            const int intLen = exponent + 1;
            for (int i = 0; i < intLen; ++i)
                result += QLatin1Char(i < digits.size() ? digits[i] : '0');
            if (digits.size() > intLen) {
                result += decimalSeparator;
                result += QString::fromLatin1(digits.mid(intLen));
            }
        } else {
            result += QLatin1Char('0');
            result += decimalSeparator;
            result += QString(-exponent - 1, QLatin1Char('0'));
            result += QString::fromLatin1(digits);
        }
    } else {
        // 1.5E20 gives digits 15 and exponent 20, so "1.5E20". QString::number writes a negative
        // exponent with its sign, as in "9E-5".
        result += QLatin1Char(digits[0]);
        if (digits.size() > 1) {
            result += decimalSeparator;
            result += QString::fromLatin1(digits.mid(1));
        }
        result += QLatin1Char('E');
        result += QString::number(exponent);
    }
    return result;
}
