/*
 * Holds the program's format settings in one function-local static, together with a fixed flag and
 * the language they were made for. FormatSettings builds them lazily from ForLanguage and the
 * system locale, and rebuilds them when the active language changes, unless SetFormatSettings has
 * fixed them. ResetFormatSettings restores the empty state, so the next read rebuilds them.
 * FromLocale derives every field from a QLocale, and ForLanguage then overrides the number
 * separators.
 */
#include "common/cuFormatSettings.h"

#include "common/cuLocalization.h"

#include <QRegularExpression>

#include <optional>

namespace {

struct TCurrentSettings
{
    std::optional<TFormatSettings> Settings;
    // Set by SetFormatSettings: the settings no longer follow the language.
    bool Fixed = false;
    // The language the settings were made for.
    uint16_t Language = LangNone;
};

TCurrentSettings& Current()
{
    static TCurrentSettings current;
    return current;
}

// Only the first character of a locale text is kept, and the fallback covers an empty one.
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
    // Removes a run of t at either end together with its surrounding blanks: "HH:mm:ss t" becomes
    // "HH:mm:ss".
    s.LongTimeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$|^\\s*t+\\s*")));
    s.DateSeparator = QLatin1Char('.');
    // The first non-letter of the short pattern becomes the separator, so "dd.MM.yyyy" gives '.'.
    // A pattern made only of letters keeps the default.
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

TFormatSettings TFormatSettings::ForLanguage(uint16_t language, const QLocale& system)
{
    TFormatSettings s = FromLocale(system);
    if (language == LangRussian) {
        s.DecimalSeparator = QLatin1Char(',');
        s.ThousandSeparator = QChar(0x00A0);
    } else {
        s.DecimalSeparator = QLatin1Char('.');
        s.ThousandSeparator = QLatin1Char(',');
    }
    // Recomputed here because the decimal separator was just replaced.
    s.ListSeparator = s.DecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
    return s;
}

const TFormatSettings& FormatSettings()
{
    TCurrentSettings& current = Current();
    // Fixed settings are returned without looking at the language.
    if (current.Fixed)
        return *current.Settings;
    if (Localization().ActiveLanguage() == LangNone)
        InitUILanguage();
    const uint16_t language = Localization().ActiveLanguage();
    // Rebuilt on first use and whenever the active language differs from the stored one;
    // QLocale::system() is read again on each rebuild.
    if (!current.Settings || current.Language != language) {
        current.Settings = TFormatSettings::ForLanguage(language, QLocale::system());
        current.Language = language;
    }
    return *current.Settings;
}

void SetFormatSettings(const TFormatSettings& settings)
{
    TCurrentSettings& current = Current();
    current.Settings = settings;
    current.Fixed = true;
}

void ResetFormatSettings()
{
    Current() = TCurrentSettings();
}
