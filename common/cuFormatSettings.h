// The program's format settings: how numbers, money and dates are written
// for the user and read back from the user's input. They are made from the
// system locale when first used; tests set them explicitly, so one text gives
// one value on every computer. Files never use them: files use "." and the
// fixed date forms.
//
// Not thread-safe: read and set on the user interface thread (tests set them
// before they start).
#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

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
};

// The program's settings (made from QLocale::system() on first use).
const TFormatSettings& FormatSettings();
// Replaces the program's settings.
void SetFormatSettings(const TFormatSettings& settings);
// Forgets the settings, so the next FormatSettings() reads the system locale again.
void ResetFormatSettings();
