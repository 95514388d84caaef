// Currency: an amount of money as a 64-bit integer of ten-thousandths of
// the unit (12.5 units are held as 125000), with exact arithmetic.
//
// Every operation either gives the exact (or exactly rounded) result or
// raises ERangeError; a value never wraps around. Products and quotients of
// two amounts are rounded to the nearest ten-thousandth, halves to even,
// as the x87 unit computes Delphi's Currency arithmetic.
//
// Thread-safe: a plain value type.
#pragma once

#include <QString>
#include <compare>
#include <cstdint>

class Currency
{
public:
    constexpr Currency() = default;

    // The amount whose ten-thousandths integer is raw (FromRaw(1) = 0.0001).
    static constexpr Currency FromRaw(int64_t raw)
    {
        Currency c;
        c.FRaw = raw;
        return c;
    }
    // A whole number of units. Raises ERangeError when it does not fit.
    static Currency FromInt(int64_t units);
    // A number of units rounded to four decimals, halves to even (the
    // product value x 10000 taken in extended precision, as Delphi does).
    // Raises ERangeError for non-finite values and values out of range.
    static Currency FromDouble(double value);
    // Parses a plain decimal text: optional "-" or "+", digits, optionally
    // the decimal separator and up to four more digits (more digits are
    // rounded half to even). No grouping, no exponent, no spaces.
    // False (value left unchanged) when the text is not such a number or
    // does not fit.
    static bool TryFromText(QStringView text, Currency& value, QChar decimalSeparator = QLatin1Char('.'));

    // Largest and smallest amounts: 922337203685477.5807 and -922337203685477.5808.
    static constexpr Currency MaxValue() { return FromRaw(INT64_MAX); }
    static constexpr Currency MinValue() { return FromRaw(INT64_MIN); }

    constexpr int64_t Raw() const { return FRaw; }
    // The amount as a double (the nearest double to Raw() / 10000).
    double ToDouble() const;
    // The amount as Delphi's CurrToStr writes it with the given decimal
    // separator: no grouping, no trailing zeros, no separator for a whole
    // amount ("12.5", "-0.0001", "3").
    QString ToString(QChar decimalSeparator = QLatin1Char('.')) const;

    // Whole units toward zero, and rounded half to even.
    int64_t Trunc() const { return FRaw / 10000; }
    int64_t Round() const;

    Currency operator-() const;
    Currency& operator+=(Currency other);
    Currency& operator-=(Currency other);
    Currency& operator*=(Currency other);
    Currency& operator/=(Currency other);

    friend Currency operator+(Currency a, Currency b) { return a += b; }
    friend Currency operator-(Currency a, Currency b) { return a -= b; }
    // raw(a) x raw(b) / 10000, rounded half to even.
    friend Currency operator*(Currency a, Currency b) { return a *= b; }
    // raw(a) x 10000 / raw(b), rounded half to even. Raises EZeroDivide
    // when b is 0.
    friend Currency operator/(Currency a, Currency b) { return a /= b; }
    // An amount times or divided by a whole number (the number taken as
    // an amount of that many units).
    friend Currency operator*(Currency a, int64_t n);
    friend Currency operator*(int64_t n, Currency a) { return a * n; }
    friend Currency operator/(Currency a, int64_t n);

    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr std::strong_ordering operator<=>(Currency a, Currency b) = default;

private:
    int64_t FRaw = 0;
};
