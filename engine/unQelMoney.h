// Amounts of money as texts: written for the user (grouped with no-break
// spaces, cents by the session's setting, the currency name), in words for
// printed documents, read back from the user's input, and as sort keys.
//
// Not thread-safe: used on the user interface thread.
#pragma once

#include "common/cuCurrency.h"

#include <QString>

// The amount rounded to cents (halves away from zero) with the user's
// decimal separator, the integer part grouped by threes with no-break
// spaces. Cents are written as two decimals when AShowCents or the session
// shows cents, else only for an amount that is not whole. With
// AAddCurrency a no-break space and ACurrencyName follow (the session's
// currency name when ACurrencyName is empty).
QString CurrencyToText(
    Currency AValue, bool AAddCurrency, bool AShowCents, const QString& ACurrencyName = QString());

// The amount in Russian words: roubles and kopecks when the session's
// currency name is "₽" or "р.", else the currency name as the unit and no
// cents names; the cents and the names follow the general settings
// "PrintCurrTextForceEmptyCents" and "PrintCurrTextNoCurrName".
QString CurrencyToWords(Currency AValue);

// Reads an amount typed by the user: spaces removed; a separator ("," "."
// or the decimal separator) before the last two characters (or the last
// one) marks the cents; the integer part loses the thousands separator, ","
// "." and "'". So '1 234,56', '1.234.56', '1'234.5' and "1234" read, and
// '12.345' reads as 12345. With AAllowEmpty an empty text gives 0.
bool TryTextToCurrency(const QString& AText, Currency& AValue, bool AAllowEmpty = false);
// Raises Exception with the localized message when the text is no amount.
Currency TextToCurrency(const QString& AText);

// A key that sorts like the amount: 15 integer digits, ".", 4 decimals;
// negative amounts "!" and the complement, before every other key.
QString CurrencyToSortText(Currency AValue);
