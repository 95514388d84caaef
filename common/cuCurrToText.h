// An amount of money in Russian words, as printed documents write it
// ("Сто двадцать три рубля 45 копеек"). The caller passes the unit and the
// cents names in their three grammatical forms (after 1; after 2, 3, 4;
// after 5 and more), so the same function writes any currency.
//
// Thread-safe: stateless.
#pragma once

#include <QString>
#include <cstdint>

// The words of a non-negative amount. AAmount is in ten-thousandths of the
// unit. The amount is first rounded to cents (halves to even) and then split
// into units and cents, so 1.9960 reads "Два рубля" and 1.0050 "Один рубль".
// AWriteNames writes the unit and cents names; AForceCents writes "00" when
// there are no cents. Amounts above 999 999 999 999 units, and negative
// amounts, give the empty text.
QString CurrToTextAbs(const QString& AUnit1, const QString& AUnit2, const QString& AUnit5, int64_t AAmount,
    const QString& ACents1, const QString& ACents2, const QString& ACents5, bool AWriteNames,
    bool AForceCents);

// As CurrToTextAbs for any sign: a negative amount gets "Минус " in front.
// An amount whose magnitude cannot be written (too large, including the most
// negative 64-bit value) gives the empty text.
QString CurrToText(const QString& AUnit1, const QString& AUnit2, const QString& AUnit5, int64_t AAmount,
    const QString& ACents1, const QString& ACents2, const QString& ACents5, bool AWriteNames,
    bool AForceCents);
