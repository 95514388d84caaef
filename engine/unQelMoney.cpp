/*
 * Converts Currency amounts to grouped display text, to words and to sort keys that order as the
 * amounts do, and parses user text into Currency. The code treats the raw value as
 * ten-thousandths: dividing by 100 gives cents, and the sort key splits off four fractional
 * digits. Parsing strips blanks, finds a cents separator at the second or third place from the
 * end, drops grouping characters from the whole part and hands the result to
 * Currency::TryFromText.
 */
#include "engine/unQelMoney.h"

#include "common/cuCurrToText.h"
#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "engine/unQelEnvironment.h"

namespace {

const QChar NoBreakSpace(0x00A0);

inline constexpr TLocalizedText SNotACurrency { u"\"%1\" is not a currency",
    u"Не удается преобразовать текст \"%1\" в денежное значение" };

bool IsCentsSeparator(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('.') || c == FormatSettings().DecimalSeparator;
}

} // namespace

QString CurrencyToText(Currency AValue, bool AAddCurrency, bool AShowCents, const QString& ACurrencyName)
{
    // Cents, rounded half away from zero; a raw amount divided by 100 fits.
    const int64_t raw = AValue.Raw();
    // C++ division truncates toward zero, so below has the sign of raw. Example: raw 12345 gives
    // 123 cents (below 45), raw -12350 gives -124 cents (below -50).
    int64_t cents = raw / 100;
    const int64_t below = raw % 100;
    if (below >= 50)
        ++cents;
    else if (below <= -50)
        --cents;
    const bool negative = cents < 0;
    // Unsigned negation, so the most negative cent count still has a magnitude.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(cents) : uint64_t(cents);
    const uint64_t whole = magnitude / 100;
    const int fraction = int(magnitude % 100);

    // Grouped as every number shown to the user, by the user's locale, so that
    // cards, lists and footers write one amount one way.
    const QChar group
        = FormatSettings().ThousandSeparator.isNull() ? NoBreakSpace : FormatSettings().ThousandSeparator;
    QString text = (negative ? QStringLiteral("-") : QString()) + GroupDigits(QString::number(whole), group);
    // Cents show when the caller or the session asks for them, and always when they are not zero.
    if (AShowCents || SessionShowCurrencyCents() || fraction != 0)
        text += FormatSettings().DecimalSeparator
            + QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
    if (AAddCurrency) {
        // No currency text (a locale without one): no blank after the amount.
        const QString name = ACurrencyName.isEmpty() ? SessionCurrencyString() : ACurrencyName;
        if (!name.isEmpty())
            text += NoBreakSpace + name;
    }
    return text;
}

QString CurrencyToWords(Currency AValue)
{
    const QString name = SessionCurrencyString();
    const TCurrTextSettings settings = CurrTextSettings();
    // Only these two rouble signs get declined rouble and kopeck words; any other name is used for
    // all three forms, with no words for the fractional part.
    const bool roubles = name == QStringLiteral("₽") || name == QStringLiteral("р.");
    const QString u1 = roubles ? QStringLiteral("рубль") : name;
    const QString u2 = roubles ? QStringLiteral("рубля") : name;
    const QString u5 = roubles ? QStringLiteral("рублей") : name;
    const QString c1 = roubles ? QStringLiteral("копейка") : QString();
    const QString c2 = roubles ? QStringLiteral("копейки") : QString();
    const QString c5 = roubles ? QStringLiteral("копеек") : QString();
    return CurrToText(u1, u2, u5, AValue.Raw(), c1, c2, c5, !settings.NoCurrName, settings.ForceEmptyCents);
}

bool TryTextToCurrency(const QString& AText, Currency& AValue, bool AAllowEmpty)
{
    QString text;
    for (const QChar c : AText) {
        if (c != QLatin1Char(' ') && c != NoBreakSpace)
            text.append(c);
    }
    if (text.isEmpty()) {
        if (!AAllowEmpty)
            return false;
        AValue = Currency();
        return true;
    }
    QString whole = text;
    QString cents;
    const qsizetype n = text.size();
    // Example: "1 234,5" becomes "1234,5", and the ',' second from the end makes "1234" whole and
    // "5" cents. "1.234" has no separator in either place, so its '.' is dropped as grouping and
    // it reads as 1234.
    if (n >= 3 && IsCentsSeparator(text.at(n - 3))) {
        whole = text.left(n - 3);
        cents = text.right(2);
    } else if (n >= 2 && IsCentsSeparator(text.at(n - 2))) {
        whole = text.left(n - 2);
        cents = text.right(1);
    }
    const TFormatSettings& fs = FormatSettings();
    QString integer;
    for (const QChar c : whole) {
        if (c != fs.ThousandSeparator && c != QLatin1Char(',') && c != QLatin1Char('.')
            && c != QLatin1Char('\''))
            integer.append(c);
    }
    // Cents are digits only, so the separator is never a second sign.
    for (const QChar c : cents) {
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    }
    QString joined = integer;
    if (!cents.isEmpty())
        joined += fs.DecimalSeparator + cents;
    // A bare sign or an empty whole part is allowed only before cents: "-,50" becomes "-0" plus
    // the separator plus "50".
    if (integer.isEmpty() || integer == QLatin1String("-") || integer == QLatin1String("+")) {
        if (cents.isEmpty())
            return false;
        joined = integer + QLatin1Char('0') + fs.DecimalSeparator + cents;
    }
    return Currency::TryFromText(joined, AValue, fs.DecimalSeparator);
}

Currency TextToCurrency(const QString& AText)
{
    Currency result;
    if (!TryTextToCurrency(AText, result, false))
        throw Exception(FormatLocalizedString(SNotACurrency, { AText }));
    return result;
}

QString CurrencyToSortText(Currency AValue)
{
    // Negative amounts by their distance from the smallest amount, so the
    // keys of all negative amounts run in order, each below "0".
    const int64_t raw = AValue.Raw();
    const bool negative = raw < 0;
    // For a negative raw, the key is raw + 2^63, counted in unsigned arithmetic so nothing
    // overflows. Example: raw -1 gives 9223372036854775807, written as 922337203685477.5807.
    // Fifteen integer digits hold every key. The "!" prefix sorts before any digit, so every
    // negative key comes before "000000000000000.0000".
    const uint64_t key = negative ? uint64_t(raw) - uint64_t(INT64_MIN) : uint64_t(raw);
    return (negative ? QStringLiteral("!") : QString())
        + QStringLiteral("%1").arg(qulonglong(key / 10000), 15, 10, QLatin1Char('0')) + QLatin1Char('.')
        + QStringLiteral("%1").arg(qulonglong(key % 10000), 4, 10, QLatin1Char('0'));
}
