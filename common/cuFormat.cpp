/*
 * Formats a pattern with a list of typed arguments. TFormatter walks the pattern once, copying
 * literal text and replacing each specifier with the text of an argument. Its only state is
 * FIndex, the index of the next argument: each use advances it and an explicit index resets it.
 * Floating-point and currency values become a TDecimal, a digit string with a decimal exponent,
 * built by ToDecimal or CurrencyDecimal. RoundDecimal rounds that text, and FixedText,
 * ScientificText or GeneralText lay it out, so rounding is done on decimal digits rather than in
 * binary. Malformed specifiers, wrong argument kinds and missing arguments throw EConvertError.
 */
#include "cuFormat.h"

#include "cuSysUtils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const QChar kDecimalSeparator = QLatin1Char('.');
const QChar kThousandSeparator = QLatin1Char(',');
const QChar kCurrencySign = QChar(0x00A4);

[[noreturn]] void RaiseInvalid(const QString& pattern)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern));
}

[[noreturn]] void RaiseMissing(const QString& pattern)
{
    throw EConvertError(QStringLiteral("No argument for format '%1'").arg(pattern));
}

// A finite non-negative number as decimal digits: 0.d1d2d3... x 10^Exponent.
// No digits means zero.
struct TDecimal
{
    // Significant digits only: the first is never '0' and trailing zeros are chopped, so an empty
    // array is the only form of zero, and Exponent is then 0.
    QByteArray Digits;
    int Exponent = 0;
};

// The sign is dropped here and callers pass it separately. Example: 1234.5 prints as
// 1.2345000000000000e+03, which gives Digits "12345" and Exponent 4.
TDecimal ToDecimal(double value)
{
    TDecimal d;
    if (value == 0)
        return d;
    char buf[64];
    // 17 significant digits identify every double; rounding to fewer digits
    // is then done on the decimal text, halves away from zero.
    std::snprintf(buf, sizeof buf, "%.16e", std::fabs(value));
    const char* p = buf;
    while (*p && *p != 'e') {
        if (*p >= '0' && *p <= '9')
            d.Digits.append(*p);
        ++p;
    }
    // Adding one converts from the d.ddd form of %e to the 0.ddd form of TDecimal.
    d.Exponent = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
    while (!d.Digits.isEmpty() && d.Digits.endsWith('0'))
        d.Digits.chop(1);
    return d;
}

// Keeps at most `keep` significant digits, rounding the rest half up.
void RoundDecimal(TDecimal& d, int keep)
{
    // Example: Digits "12345" with keep 4 rounds on '5' up to "1235". A carry through all nines,
    // as "9996" with keep 3, leaves "000"; a "1" is then prepended and Exponent grows by one. With
    // keep 0 the first digit still decides, so 0.5 becomes 1. A negative keep means the value lies
    // below the last kept place, so it becomes zero.
    if (d.Digits.size() <= keep)
        return;
    if (keep < 0) {
        d.Digits.clear();
        return;
    }
    const bool up = d.Digits.at(keep) >= '5';
    d.Digits.truncate(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits.at(i) == '9') {
            d.Digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            d.Digits[i] = static_cast<char>(d.Digits.at(i) + 1);
        } else {
            d.Digits.prepend('1');
            ++d.Exponent;
        }
    }
    // Rounding can leave trailing zeros, as in "1000". Chopping them keeps the Digits form, and an
    // empty result resets Exponent so that zero has a single form.
    while (!d.Digits.isEmpty() && d.Digits.endsWith('0'))
        d.Digits.chop(1);
    if (d.Digits.isEmpty())
        d.Exponent = 0;
}

// Positions before the first stored digit or past the last one read as '0', which lets the layout
// functions pad without bounds checks.
char DigitAt(const TDecimal& d, int i)
{
    return i >= 0 && i < d.Digits.size() ? d.Digits.at(i) : '0';
}

QString FixedText(const TDecimal& d, int decimals, bool grouped)
{
    QString intPart;
    // Example: Digits "123" with Exponent -2 (0.00123) gives "0" here. With 5 decimals the
    // fraction reads from index -2, giving "00123".
    if (d.Exponent <= 0)
        intPart = QStringLiteral("0");
    else
        for (int i = 0; i < d.Exponent; ++i)
            intPart.append(QLatin1Char(DigitAt(d, i)));
    if (grouped) {
        // Separators are inserted from the right so that earlier positions stay valid: "1234567"
        // becomes "1234,567", then "1,234,567".
        for (qsizetype pos = intPart.size() - 3; pos > 0; pos -= 3)
            intPart.insert(pos, kThousandSeparator);
    }
    if (decimals <= 0)
        return intPart;
    QString frac;
    for (int i = 0; i < decimals; ++i)
        frac.append(QLatin1Char(DigitAt(d, d.Exponent + i)));
    return intPart + kDecimalSeparator + frac;
}

QString ExponentText(int exponent, bool plusSign, int minDigits)
{
    // Exponent -5 gives E-005, and 12 with plusSign gives E+012.
    QString s = QString::number(std::abs(exponent));
    while (s.size() < minDigits)
        s.prepend(QLatin1Char('0'));
    if (exponent < 0)
        s.prepend(QLatin1Char('-'));
    else if (plusSign)
        s.prepend(QLatin1Char('+'));
    return QLatin1Char('E') + s;
}

// Scientific text with exactly `digits` significant digits (trailing zeros
// kept) or, when trim, without trailing zeros.
QString ScientificText(const TDecimal& d, int digits, bool trim, bool plusSign)
{
    QString mantissa(QLatin1Char(DigitAt(d, 0)));
    QString rest;
    for (int i = 1; i < digits; ++i)
        rest.append(QLatin1Char(DigitAt(d, i)));
    if (trim)
        while (rest.endsWith(QLatin1Char('0')))
            rest.chop(1);
    if (!rest.isEmpty())
        mantissa += kDecimalSeparator + rest;
    // Subtracting one returns to the d.ddd form; zero gets exponent 0.
    const int exponent = d.Digits.isEmpty() ? 0 : d.Exponent - 1;
    return mantissa + ExponentText(exponent, plusSign, 3);
}

QString GeneralText(TDecimal d, int precision)
{
    RoundDecimal(d, precision);
    if (d.Digits.isEmpty())
        return QStringLiteral("0");
    // Fixed layout is used for decimal exponents from -4 up to precision: 1234.5 gives "1234.5"
    // and 0.00001 gives "0.00001". Values such as 0.000001 or 1e20 go scientific, as 1E-006 and
    // 1E020, with trailing zeros trimmed and no plus sign.
    if (d.Exponent <= precision && d.Exponent >= -4) {
        // Only the stored digits after the point are shown: the digit count minus Exponent, and
        // never fewer than zero.
        const int decimals = std::max(0, int(d.Digits.size()) - d.Exponent);
        return FixedText(d, decimals, false);
    }
    return ScientificText(d, precision, true, false);
}

// A currency amount's digits, exactly.
TDecimal CurrencyDecimal(int64_t raw)
{
    TDecimal d;
    // Negating in unsigned arithmetic gives the most negative amount a magnitude too.
    const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    if (magnitude == 0)
        return d;
    d.Digits = QByteArray::number(static_cast<qulonglong>(magnitude));
    // The raw amount counts ten-thousandths, so four of its digits lie after the point. Example:
    // 12345 gives Digits "12345" with Exponent 1, that is 1.2345.
    d.Exponent = static_cast<int>(d.Digits.size()) - 4;
    while (d.Digits.endsWith('0'))
        d.Digits.chop(1);
    return d;
}

QString DecimalText(TDecimal d, bool negative, QChar type, int precision)
{
    QString body;
    switch (type.unicode()) {
    case 'e': {
        // For e the precision counts significant digits, default 15, kept within 1 to 18. Rounding
        // is done first, so ScientificText only copies digits.
        const int digits = precision < 0 ? 15 : std::clamp(precision, 1, 18);
        RoundDecimal(d, digits);
        body = ScientificText(d, digits, false, true);
        break;
    }
    case 'g':
        body = GeneralText(d, precision < 0 ? 15 : std::clamp(precision, 1, 18));
        break;
    default: { // f, n, m
        // For f, n and m the precision counts decimals, default 2, at most 18. Values of 1e18 and
        // above switch to general text, so fixed layout never prints more than 18 integer digits.
        const int decimals = precision < 0 ? 2 : std::min(precision, 18);
        if (d.Exponent > 18) {
            body = GeneralText(d, 15);
            break;
        }
        // Keeping Exponent plus decimals digits rounds at the last shown place: 2.345 with 2
        // decimals keeps 3 digits and becomes 2.35.
        RoundDecimal(d, d.Exponent + decimals);
        body = FixedText(d, decimals, type != QLatin1Char('f'));
        break;
    }
    }
    // For e, f, n and m, d was rounded in place above. A value that rounds to zero, such as -0.001
    // with %.2f, therefore prints as 0.00 without a sign.
    const bool shownNegative = negative && !d.Digits.isEmpty();

    // For money, negative amounts are wrapped in parentheses instead of taking a minus sign, as in
    // (¤1,234.50).
    if (type == QLatin1Char('m'))
        return shownNegative ? QLatin1Char('(') + kCurrencySign + body + QLatin1Char(')')
                             : kCurrencySign + body;
    return shownNegative ? QLatin1Char('-') + body : body;
}

QString FloatText(double value, QChar type, int precision)
{
    // NaN and the infinities have no digits, so they get fixed texts. signbit reports -0.0 as
    // negative, but its empty Digits show no sign.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    return DecimalText(ToDecimal(value), std::signbit(value), type, precision);
}

QString PadDigits(QString digits, int precision)
{
    // Precision -1, the default, never pads.
    while (digits.size() < precision)
        digits.prepend(QLatin1Char('0'));
    return digits;
}

class TFormatter
{
public:
    // The formatter keeps a reference to the pattern, so it must not outlive the Format call that
    // creates it.
    TFormatter(const QString& pattern, const TFormatArg* args, qsizetype count)
        : FPattern(pattern)
        , FArgs(args)
        , FCount(count)
    {
    }

    QString Run()
    {
        QString out;
        out.reserve(FPattern.size() + 16);
        const qsizetype n = FPattern.size();
        qsizetype i = 0;
        // Each pass copies one literal character, emits % for %%, or hands the text after % to
        // Specifier, which advances i past the specifier. A % as the last character raises.
        while (i < n) {
            const QChar c = FPattern.at(i++);
            if (c != QLatin1Char('%')) {
                out.append(c);
                continue;
            }
            if (i >= n)
                RaiseInvalid(FPattern);
            if (FPattern.at(i) == QLatin1Char('%')) {
                out.append(QLatin1Char('%'));
                ++i;
                continue;
            }
            out.append(Specifier(i));
        }
        return out;
    }

private:
    const TFormatArg& NextArg()
    {
        // Reading past the last argument raises the missing-argument error, including after an
        // explicit index that points beyond the list.
        if (FIndex < 0 || FIndex >= FCount)
            RaiseMissing(FPattern);
        return FArgs[FIndex++];
    }

    // A decimal number or "*" at i; -1 when neither is there.
    int Number(qsizetype& i)
    {
        const qsizetype n = FPattern.size();
        // A * consumes an argument, which must be of the int or signed 64-bit kind. Its value is
        // clamped to 0 through 1<<20, so a negative width becomes 0.
        if (i < n && FPattern.at(i) == QLatin1Char('*')) {
            ++i;
            const TFormatArg& a = NextArg();
            if (a.Kind() != TFormatArg::fkInteger && a.Kind() != TFormatArg::fkInt64)
                RaiseInvalid(FPattern);
            return static_cast<int>(std::clamp<int64_t>(a.AsInt64(), 0, 1 << 20));
        }
        if (i >= n || FPattern.at(i).unicode() < '0' || FPattern.at(i).unicode() > '9')
            return -1;
        int64_t v = 0;
        while (i < n && FPattern.at(i).unicode() >= '0' && FPattern.at(i).unicode() <= '9') {
            // The cap is applied at every step, so long digit runs cannot overflow; any larger
            // number becomes exactly 1<<20.
            v = std::min<int64_t>(v * 10 + (FPattern.at(i).unicode() - '0'), 1 << 20);
            ++i;
        }
        return static_cast<int>(v);
    }

    QString Specifier(qsizetype& i)
    {
        const qsizetype n = FPattern.size();
        int first = Number(i);
        // A leading number followed by : is an argument index, not a width. "%1:s" sets FIndex to
        // 1 and clears first, so a width may still follow.
        if (i < n && FPattern.at(i) == QLatin1Char(':')) {
            if (first < 0)
                RaiseInvalid(FPattern);
            FIndex = first;
            ++i;
            first = -1;
        }
        bool left = false;
        // A minus sign is recognised only when no number came first. "%-8d" is left-aligned, but
        // in "%8-d" the minus is read as the type and raises.
        int width = first;
        if (width < 0) {
            if (i < n && FPattern.at(i) == QLatin1Char('-')) {
                left = true;
                ++i;
            }
            width = Number(i);
        }
        int precision = -1;
        if (i < n && FPattern.at(i) == QLatin1Char('.')) {
            ++i;
            precision = Number(i);
            // A point must be followed by a number or *, so "%.f" raises.
            if (precision < 0)
                RaiseInvalid(FPattern);
        }
        if (i >= n)
            RaiseInvalid(FPattern);
        const QChar type = FPattern.at(i++).toLower();
        QString text = Convert(type, precision);
        // Padding only widens; a longer text is never cut to the width.
        if (width > text.size()) {
            const QString pad(width - text.size(), QLatin1Char(' '));
            text = left ? text + pad : pad + text;
        }
        return text;
    }

    QString Convert(QChar type, int precision)
    {
        switch (type.unicode()) {
        case 'd':
        case 'u':
        case 'x': {
            const TFormatArg& a = NextArg();
            if (a.Kind() != TFormatArg::fkInteger && a.Kind() != TFormatArg::fkInt64
                && a.Kind() != TFormatArg::fkUInt64)
                RaiseInvalid(FPattern);
            const int64_t v = a.AsInt64();
            // For int arguments the 32-bit pattern is used, so -1 prints as 4294967295 with u and
            // as FFFFFFFF with x. The 64-bit kinds use the 64-bit pattern.
            uint64_t bits = static_cast<uint64_t>(v);
            if (a.Kind() == TFormatArg::fkInteger)
                bits = static_cast<uint32_t>(v);
            if (type == QLatin1Char('x'))
                return PadDigits(QString::number(bits, 16).toUpper(), precision);
            // Unsigned 64-bit arguments print unsigned even with d.
            if (type == QLatin1Char('u') || a.Kind() == TFormatArg::fkUInt64)
                return PadDigits(QString::number(bits), precision);
            // The magnitude is padded before the sign is added, so -42 with %.5d gives -00042.
            const QString digits = PadDigits(
                QString::number(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v)), precision);
            return v < 0 ? QLatin1Char('-') + digits : digits;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            const TFormatArg& a = NextArg();
            // Currency amounts take the exact digit path; any kind other than currency or float,
            // integers included, raises for these types.
            if (a.Kind() == TFormatArg::fkCurrency)
                return DecimalText(CurrencyDecimal(a.AsInt64()), a.AsInt64() < 0, type, precision);
            if (a.Kind() != TFormatArg::fkFloat)
                RaiseInvalid(FPattern);
            return FloatText(a.AsFloat(), type, precision);
        }
        case 'p': {
            const TFormatArg& a = NextArg();
            if (a.Kind() != TFormatArg::fkPointer)
                RaiseInvalid(FPattern);
            // Pointers are always padded to 16 hexadecimal digits, whatever the precision.
            return PadDigits(QString::number(reinterpret_cast<quintptr>(a.AsPointer()), 16).toUpper(), 16);
        }
        case 's': {
            const TFormatArg& a = NextArg();
            if (a.Kind() != TFormatArg::fkString)
                RaiseInvalid(FPattern);
            // For s the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            return precision >= 0 ? a.AsString().left(precision) : a.AsString();
        }
        default:
            RaiseInvalid(FPattern);
        }
    }

    const QString& FPattern;
    const TFormatArg* FArgs;
    qsizetype FCount;
    qsizetype FIndex = 0;
};

} // namespace

QString Format(const QString& pattern, const TFormatArg* args, qsizetype count)
{
    return TFormatter(pattern, args, count).Run();
}

QString Format(const QString& pattern, std::initializer_list<TFormatArg> args)
{
    return Format(pattern, args.begin(), static_cast<qsizetype>(args.size()));
}

QString Format(const QString& pattern, const QList<TFormatArg>& args)
{
    return Format(pattern, args.constData(), args.size());
}
