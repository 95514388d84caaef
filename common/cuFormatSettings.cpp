#include "common/cuFormatSettings.h"

#include <QRegularExpression>

#include <optional>

namespace {

std::optional<TFormatSettings>& Current()
{
    static std::optional<TFormatSettings> settings;
    return settings;
}

QChar FirstCharOf(const QString& text, QChar fallback)
{
    return text.isEmpty() ? fallback : text.at(0);
}

} // namespace

TFormatSettings TFormatSettings::FromLocale(const QLocale& locale)
{
    TFormatSettings s;
    s.Locale = locale;
    s.DecimalSeparator = FirstCharOf(locale.decimalPoint(), QLatin1Char('.'));
    s.ThousandSeparator = FirstCharOf(locale.groupSeparator(), QChar(0x00A0));
    s.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    // Two-digit years are ambiguous in stored and typed dates: widen them.
    if (!s.ShortDateFormat.contains(QStringLiteral("yyyy")))
        s.ShortDateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    s.ShortTimeFormat = locale.timeFormat(QLocale::ShortFormat);
    // The long format without the time zone ("t" and its blank).
    s.LongTimeFormat = locale.timeFormat(QLocale::LongFormat);
    s.LongTimeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$|^\\s*t+\\s*")));
    s.DateSeparator = QLatin1Char('.');
    for (const QChar c : s.ShortDateFormat) {
        if (!c.isLetter()) {
            s.DateSeparator = c;
            break;
        }
    }
    s.TimeSeparator = QLatin1Char(':');
    for (const QChar c : s.ShortTimeFormat) {
        if (!c.isLetter()) {
            s.TimeSeparator = c;
            break;
        }
    }
    s.ListSeparator = s.DecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
    s.CurrencyString = locale.currencySymbol(QLocale::CurrencySymbol);
    return s;
}

const TFormatSettings& FormatSettings()
{
    auto& current = Current();
    if (!current)
        current = TFormatSettings::FromLocale(QLocale::system());
    return *current;
}

void SetFormatSettings(const TFormatSettings& settings)
{
    Current() = settings;
}

void ResetFormatSettings()
{
    Current().reset();
}
