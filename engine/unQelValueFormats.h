// How phone numbers, numbers, dates, durations and sizes are written for the
// user and read back; sort keys of values; the text comparison that orders
// embedded numbers by value; and delimited lists of strings. Texts shown to
// the user follow the program's format settings (common/cuFormatSettings.h);
// messages and unit names follow the UI language.
//
// Not thread-safe: used on the user interface thread.
#pragma once

#include "common/cuDateUtils.h"
#include "engine/unQelIDs.h"

#include <QString>
#include <QStringList>
#include <vector>

// ---------------------------------------------------------------------------
// Phone numbers

enum TPhoneFormat {
    pfRussiaShort, // '(999)999-99-99', 14 characters
    pfExt, // '+9(999)999-99-99', 16
    pf23, // '+99(999)999-99-99', 17
    pf32, // '+999(99)999-99-99', 17
    pfFree // anything else
};

// pfRussiaShort when AUseFormats is false; otherwise the first format whose
// length and separator positions match the text, else pfFree.
TPhoneFormat DetectPhoneFormat(const QString& AText, bool AUseFormats);
// A ten-digit Russian number as '(916)123-45-67' ("+7" or a first digit of
// 11 characters dropped first); the empty mask text gives ""; other texts
// are returned as they are after those steps.
QString FormatPhoneRussiaShort(const QString& AText);
// As FormatPhoneRussiaShort, written '916 123-45-67'.
QString FormatPhoneRussiaPlain(const QString& AText);
// The plain form preceded by "+7 " when not empty.
QString FormatPhoneRussiaIntl(const QString& AText);
// Only "+" and the digits 0-9, in order.
QString ExtractPhoneChars(const QString& AText);
// Only the decimal digits and "+"; 11 characters beginning with "8" become
// "+7" and the other ten.
QString NormalizePhoneNumber(const QString& AText);
// The decimal digits; "" as soon as a letter occurs; 11 digits beginning
// with "8" become "7" and the other ten.
QString PhoneToDigits(const QString& AText);

// ---------------------------------------------------------------------------
// Parsing and writing values. The Try forms answer false and raise nothing;
// the others raise Exception with the localized message.

// True for "1", "+", and "on", "true", "t", "yes", "y" in any case.
bool TextToBool(const QString& AText);
// "dd.mm.yyyy".
QString DateToText(TDateTime ADate);
// First as d.m.yyyy with "." (one or two digits for day and month), else by
// the short date format of the settings; the date must lie from 01.01.1800 to
// 31.12.2999 and loses its time of day.
bool TryTextToDate(const QString& AText, TDateTime& ADate);
TDateTime TextToDate(const QString& AText);
// ADefault for anything TryTextToDate refuses, also for "".
TDateTime TextToDateDef(const QString& AText, TDateTime ADefault);
// Spaces, no-break spaces and the thousands separator removed, then a 32-bit
// integer; with AAllowEmpty an empty result gives 0 and success.
bool TryTextToInt(const QString& AText, int& AValue, bool AAllowEmpty = false);
int TextToInt(const QString& AText);
// Spaces, no-break spaces and the thousands separator removed; either "." or
// "," read as the decimal separator; a finite number.
bool TryTextToFloat(const QString& AText, double& AValue, bool AAllowEmpty = false);
double TextToFloat(const QString& AText);

// ---------------------------------------------------------------------------
// Sort keys: texts whose order as texts is the order of the values.

// AValue >= 0: 12 digits; negative: "!" and AValue + 2147483647 in 11 digits
// (the most negative integer gives "!-0000000001", before every other key).
QString IntToSortText(int AValue);
// A fixed-width key with seven decimals: 15 integer digits, ".", 7 digits;
// negative values "!" and the complement to 10^15; magnitudes of 10^15 and
// more (and infinities) get keys of their own before and after those.
// Values that differ only after the seventh decimal get the same key.
QString FloatToSortText(double AValue);

// Orders texts with embedded numbers by value ('Room 9' before 'Room 10',
// '2 bed' before '10 bed'): -1, 0 or 1. A text is its leading number, its
// middle and its trailing number (an absent number counts as 2147483647;
// numbers of any length are compared exactly). Texts with a leading number
// compare by it, then by the middle (without case, in the locale of the
// format settings), then by the trailing number; texts without one by the
// middle, then the trailing number. Between the two kinds, texts whose first
// character sorts before "0" come first, then the texts with a leading
// number, then the rest. This is a strict weak order, so sorting with it is
// safe.
int CompareTextWithNumbers(const QString& A, const QString& B);

// A list of strings kept in CompareTextWithNumbers order when Sorted; each
// string may carry an identifier object, owned by the list (the record
// display-name lists of tables carry their records' identifiers).
// CaseSensitive (off by default): IndexOf and Find answer only a string
// equal code unit by code unit; sorting is the same either way.
class TStringListWithNumSort
{
public:
    TStringListWithNumSort() = default;
    TStringListWithNumSort(const TStringListWithNumSort&) = delete;
    TStringListWithNumSort& operator=(const TStringListWithNumSort&) = delete;
    ~TStringListWithNumSort();

    int Count() const { return int(FStrings.size()); }
    const QString& operator[](int AIndex) const { return FStrings.at(AIndex); }
    const QStringList& Strings() const { return FStrings; }
    // The object of the string at AIndex; nullptr when it has none.
    TIDObject* Objects(int AIndex) const { return FObjects.at(size_t(AIndex)).get(); }
    bool Sorted() const { return FSorted; }
    // Sorting on sorts the strings at once.
    void SetSorted(bool AValue);
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool AValue) { FCaseSensitive = AValue; }
    // Appends, or inserts at its place when Sorted; returns the index.
    int Add(const QString& AText);
    // The same with an object the list then owns.
    int AddObject(const QString& AText, TOwnedPtr<TIDObject> AObject);
    void Delete(int AIndex);
    void Clear();
    void Sort();
    // Sorted: binary search; true and the index of an equal string, or false
    // and the index where it would go.
    bool Find(const QString& AText, int& AIndex) const;
    // The index of a string equal under the comparison (exactly equal when
    // CaseSensitive), -1 when none.
    int IndexOf(const QString& AText) const;

private:
    bool Same(const QString& A, const QString& B) const;

    QStringList FStrings;
    std::vector<TOwnedPtr<TIDObject>> FObjects;
    bool FSorted = false;
    bool FCaseSensitive = false;
};

// ---------------------------------------------------------------------------
// Delimited lists

// "" for none, the string itself for one, else joined by the delimiter, a
// string holding the delimiter or a double quote enclosed in double quotes
// with inner quotes doubled.
QString StringsToDelimitedText(const QStringList& AValues, QChar ADelimiter);
// The reverse: none for "", the whole text when the delimiter does not
// occur, else split at the delimiter with quoted strings unquoted.
QStringList DelimitedTextToStrings(const QString& AText, QChar ADelimiter);
// Splits at the delimiter with quoted strings unquoted, also when there is
// one string only (a string list's delimited text); none for "".
QStringList SplitDelimitedText(const QString& AText, QChar ADelimiter);

// ---------------------------------------------------------------------------
// Durations and sizes

// '1 сут. 1 ч. 5 мин.'; a day and a half as '1,5 сут.', hours and a half as
// '2,5 ч.'; ADefault when nothing is written.
QString MinutesToText(const QString& ADefault, int AMinutes);
// MinutesToText("", AHours x 60 rounded half to even); "" for values that
// are not finite or too large.
QString HoursToText(double AHours);
// '1 byte', '1 023 bytes' (Russian '1 023 байт'), '1,5 KB', '2 MB', '1,25 GB'.
QString SizeToText(int64_t ASize);
