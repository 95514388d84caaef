// The program's format settings: how numbers, money and dates are written
// for the user and read back from the user's input. Numbers follow the
// program's language (Russian "3 500,00", English "3,500.00"), whatever the
// machine's locale; dates, times and the currency text come from the system
// locale. Tests may set them explicitly, so one text gives one value on every
// computer. Files never use them: files use "." and the fixed date forms.
//
// Not thread-safe: read and set on the user interface thread (tests set them
// before they start).
#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

#include <cstdint>

struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char('.');
    // The digit grouping character of numbers ("," in English, a no-break
    // space in Russian).
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DateSeparator = QLatin1Char('.');
    QChar TimeSeparator = QLatin1Char(':');
    // Separator of list items in texts (CSV's fourth candidate).
    QChar ListSeparator = QLatin1Char(',');
    // Date and time patterns in Qt's syntax ("dd.MM.yyyy", "HH:mm").
    QString ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    QString ShortTimeFormat = QStringLiteral("HH:mm");
    // The long time format, with seconds, without the time zone.
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");
    // The system's currency text ("₽", "$").
    QString CurrencyString;
    // The locale the settings were made from; used for case-insensitive
    // comparisons in the user's language.
    QLocale Locale = QLocale::c();

    // Settings made from a locale: its separators, short date and time
    // formats and currency symbol; the list separator is ";" when the decimal
    // separator is ",", else ",".
    static TFormatSettings FromLocale(const QLocale& locale);
    // Settings for a language of the user interface (a Windows language
    // identifier): those of ASystem with the numbers written as the language
    // writes them: for Russian (1049) a decimal comma and a no-break space
    // between groups, for every other language a decimal point and a comma
    // between groups (the texts are English then). The list separator
    // follows the decimal separator as in FromLocale.
    static TFormatSettings ForLanguage(uint16_t language, const QLocale& system);
};

// The program's settings: ForLanguage of the active language of the user
// interface (chosen from the command line first when none is chosen yet)
// and QLocale::system(), made again when the active language changes, until
// SetFormatSettings replaces them.
const TFormatSettings& FormatSettings();
// Replaces the program's settings; they then stay whatever the language.
void SetFormatSettings(const TFormatSettings& settings);
// Forgets the settings, so the next FormatSettings() follows the language again.
void ResetFormatSettings();
