/*
 * Converts values between text and typed form: it recognizes and formats phone numbers, and parses
 * booleans, dates, integers and floats using the user's format settings. It also builds
 * fixed-width sort keys for numbers and orders strings so that their leading and trailing digit
 * runs compare by numeric value. CompareTextWithNumbers is the single ordering behind
 * TStringListWithNumSort, which keeps its strings and objects in two parallel containers that
 * Sort, AddObject, Delete and Clear change together. Delimited lists are written and split with
 * double-quote escaping, and durations and byte sizes are rendered as short localized text.
 * Separators and locale are read from FormatSettings() at each call.
 */
#include "engine/unQelValueFormats.h"

#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "engine/unQelEnvironment.h"

#include <QCollator>
#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Removed together with plain spaces by RemoveGrouping, so numbers grouped with no-break spaces
// still parse.
const QChar NoBreakSpace(0x00A0);

// Passes both texts to GetLocalizedString, which picks one of them.
QString Loc(const char16_t* AEnglish, const char16_t* ARussian)
{
    return GetLocalizedString(TLocalizedText { AEnglish, ARussian });
}

// Puts AText into the chosen message as its %1 argument and throws it as Exception; the To
// functions call this after their Try variant fails, so the message quotes the rejected text.
[[noreturn]] void RaiseConvert(const char16_t* AEnglish, const char16_t* ARussian, const QString& AText)
{
    throw Exception(FormatLocalizedString(TLocalizedText { AEnglish, ARussian }, { AText }));
}

// Unlike QChar::isDigit, which NormalizePhoneNumber and PhoneToDigits use, this accepts no digits
// of other scripts.
bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Removes spaces, no-break spaces and the thousands separator.
QString RemoveGrouping(const QString& AText)
{
    const QChar thousands = FormatSettings().ThousandSeparator;
    QString result;
    result.reserve(AText.size());
    for (const QChar c : AText) {
        if (c != QLatin1Char(' ') && c != NoBreakSpace && c != thousands)
            result.append(c);
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// Phone numbers

TPhoneFormat DetectPhoneFormat(const QString& AText, bool AUseFormats)
{
    // With formats off, every text counts as the short Russian form.
    if (!AUseFormats)
        return pfRussiaShort;
    // at counts positions from 1, so at(5, ')') tests AText[4]. Each length is tested before at is
    // called, so no index passes the end. Only punctuation is checked, never digits:
    // "(123)456-78-90" has 14 characters with '(' at 1, ')' at 5 and '-' at 9 and 12.
    auto at = [&](int pos, char c) { return AText.at(pos - 1) == QLatin1Char(c); };
    const qsizetype n = AText.size();
    if (n == 14 && at(1, '(') && at(5, ')') && at(9, '-') && at(12, '-'))
        return pfRussiaShort;
    if (n == 16 && at(1, '+') && at(3, '(') && at(7, ')') && at(11, '-') && at(14, '-'))
        return pfExt;
    // The two 17-character shapes differ only in where '(' stands: position 4 gives pf23, position
    // 5 gives pf32. Any text matching no listed shape is pfFree.
    if (n == 17 && at(1, '+') && at(4, '(') && at(8, ')') && at(12, '-') && at(15, '-'))
        return pf23;
    if (n == 17 && at(1, '+') && at(5, '(') && at(8, ')') && at(12, '-') && at(15, '-'))
        return pf32;
    return pfFree;
}

namespace {

// The ten digits of a Russian number, or the text unchanged; "" for the
// empty mask text. ATen is true when the result has ten characters.
QString RussianTen(const QString& AText)
{
    // The blank mask text yields the empty string.
    if (AText == QStringLiteral("(   )   -  -  "))
        return QString();
    QString s = AText;
    // A 12-character text starting "+7" loses that prefix. Any 11-character text loses its first
    // character, whatever it is. Other lengths pass unchanged, and callers format only when
    // exactly ten characters remain.
    if (s.size() == 12 && s.startsWith(QStringLiteral("+7")))
        s = s.mid(2);
    else if (s.size() == 11)
        s = s.mid(1);
    return s;
}

} // namespace

QString FormatPhoneRussiaShort(const QString& AText)
{
    const QString s = RussianTen(AText);
    // A text that is not ten characters after RussianTen comes back in that reduced form,
    // unformatted. "1234567890" becomes "(123)456-78-90".
    if (s.size() != 10)
        return s;
    return QLatin1Char('(') + s.mid(0, 3) + QLatin1Char(')') + s.mid(3, 3) + QLatin1Char('-') + s.mid(6, 2)
        + QLatin1Char('-') + s.mid(8, 2);
}

QString FormatPhoneRussiaPlain(const QString& AText)
{
    const QString s = RussianTen(AText);
    // Same ten-character rule: "1234567890" becomes "123 456-78-90".
    if (s.size() != 10)
        return s;
    return s.mid(0, 3) + QLatin1Char(' ') + s.mid(3, 3) + QLatin1Char('-') + s.mid(6, 2) + QLatin1Char('-')
        + s.mid(8, 2);
}

QString FormatPhoneRussiaIntl(const QString& AText)
{
    const QString plain = FormatPhoneRussiaPlain(AText);
    // An empty result stays empty. Any other result, formatted or not, gets "+7 " in front.
    return plain.isEmpty() ? plain : QStringLiteral("+7 ") + plain;
}

QString ExtractPhoneChars(const QString& AText)
{
    QString result;
    // Keeps '+' and ASCII digits in their order and drops brackets, dashes, spaces and all else.
    for (const QChar c : AText) {
        if (c == QLatin1Char('+') || IsAsciiDigit(c))
            result.append(c);
    }
    return result;
}

QString NormalizePhoneNumber(const QString& AText)
{
    QString result;
    for (const QChar c : AText) {
        // Accepts any Unicode digit. An 11-character result that starts with '8' is rewritten with
        // "+7", so "8 (123) 456-78-90" becomes "+71234567890".
        if (c == QLatin1Char('+') || c.isDigit())
            result.append(c);
    }
    if (result.size() == 11 && result.at(0) == QLatin1Char('8'))
        result = QStringLiteral("+7") + result.mid(1);
    return result;
}

QString PhoneToDigits(const QString& AText)
{
    QString result;
    for (const QChar c : AText) {
        // A single letter means the text is not a phone number, and the result is empty. '+' and
        // punctuation are dropped.
        if (c.isLetter())
            return QString();
        if (c.isDigit())
            result.append(c);
    }
    // An 11-digit result starting with '8' gets '7' in its place, so the result carries no '+'.
    if (result.size() == 11 && result.at(0) == QLatin1Char('8'))
        result = QLatin1Char('7') + result.mid(1);
    return result;
}

// ---------------------------------------------------------------------------
// Parsing and writing values

bool TextToBool(const QString& AText)
{
    // "1" and "+" are true, and the listed words match in any case. Every other text, including
    // "0" and the empty text, is false.
    if (AText == QLatin1String("1") || AText == QLatin1String("+"))
        return true;
    static const char* const words[] = { "on", "true", "t", "yes", "y" };
    return std::any_of(std::begin(words), std::end(words),
        [&](const char* w) { return AText.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; });
}

QString DateToText(TDateTime ADate)
{
    // Always two-digit day and month and a four-digit year, whatever the locale's short date
    // format.
    return DateTimeToQDate(ADate).toString(QStringLiteral("dd.MM.yyyy"));
}

namespace {

// "d.m.yyyy" with one or two digits for day and month and four for the year.
QDate ParseDottedDate(const QString& AText)
{
    // Any count of dots other than two rejects the text.
    const QStringList parts = AText.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return QDate();
    int values[3];
    for (int i = 0; i < 3; ++i) {
        const QString& p = parts[i];
        const int maxLen = i == 2 ? 4 : 2;
        // Day and month take one or two characters and the year exactly four. Signs, spaces and
        // empty parts reject the text.
        if (p.isEmpty() || p.size() > maxLen || (i == 2 && p.size() != 4))
            return QDate();
        if (!std::all_of(p.begin(), p.end(), IsAsciiDigit))
            return QDate();
        values[i] = p.toInt();
    }
    // QDate checks the combination, so a day past the end of its month gives an invalid date
    // rather than rolling over.
    return QDate(values[2], values[1], values[0]);
}

bool DateInRange(const QDate& ADate)
{
    // Bounds are inclusive.
    return ADate.isValid() && ADate >= QDate(1800, 1, 1) && ADate <= QDate(2999, 12, 31);
}

} // namespace

bool TryTextToDate(const QString& AText, TDateTime& ADate)
{
    // Surrounding whitespace is ignored. Empty text fails and leaves ADate unchanged.
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return false;
    // The dotted form is tried first, then the locale's short date format, then short date plus
    // short time, whose time part is discarded.
    QDate date = ParseDottedDate(text);
    if (!date.isValid()) {
        const TFormatSettings& fs = FormatSettings();
        date = fs.Locale.toDate(text, fs.ShortDateFormat);
        if (!date.isValid()) {
            const QDateTime dt
                = fs.Locale.toDateTime(text, fs.ShortDateFormat + QLatin1Char(' ') + fs.ShortTimeFormat);
            if (dt.isValid())
                date = dt.date();
        }
    }
    // The range check covers every path, and ADate is written only on success.
    if (!DateInRange(date))
        return false;
    ADate = QDateToDateTime(date);
    return true;
}

TDateTime TextToDate(const QString& AText)
{
    TDateTime result = 0;
    // Throws a localized message for any failure, including dates outside the accepted range.
    if (!TryTextToDate(AText, result))
        RaiseConvert(u"\"%1\" is not a date", u"Не удается преобразовать текст \"%1\" в дату", AText);
    return result;
}

TDateTime TextToDateDef(const QString& AText, TDateTime ADefault)
{
    TDateTime result = 0;
    // Any failure returns ADefault.
    return TryTextToDate(AText, result) ? result : ADefault;
}

bool TryTextToInt(const QString& AText, int& AValue, bool AAllowEmpty)
{
    // With grouping removed, "1 000" reads as 1000. Empty text counts as 0 only when AAllowEmpty
    // is set.
    const QString text = RemoveGrouping(AText);
    if (text.isEmpty()) {
        if (!AAllowEmpty)
            return false;
        AValue = 0;
        return true;
    }
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == QLatin1Char('-') || text.at(0) == QLatin1Char('+')) {
        negative = text.at(0) == QLatin1Char('-');
        ++i;
    }
    // A lone sign has no digits and fails.
    if (i >= text.size())
        return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!IsAsciiDigit(c))
            return false;
        value = value * 10 + (c.unicode() - '0');
        // The loop stops once the magnitude exceeds INT_MAX + 1, so the int64 never overflows,
        // even on very long digit runs. 2147483648 survives here so that "-2147483648" can reach
        // INT_MIN.
        if (value > int64_t(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        value = -value;
    // A positive 2147483648 is rejected here.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;
    AValue = int(value);
    return true;
}

int TextToInt(const QString& AText)
{
    int result = 0;
    if (!TryTextToInt(AText, result, false))
        RaiseConvert(
            u"\"%1\" is not an integer", u"Не удается преобразовать текст \"%1\" в целое число", AText);
    return result;
}

bool TryTextToFloat(const QString& AText, double& AValue, bool AAllowEmpty)
{
    QString text = RemoveGrouping(AText);
    if (text.isEmpty()) {
        if (!AAllowEmpty)
            return false;
        AValue = 0;
        return true;
    }
    // Either separator is read as the decimal one; the text is then read in
    // the fixed form: sign, digits, one separator, digits, an exponent.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    // A locale separator other than '.' and ',' is also mapped to '.'.
    const QChar decimal = FormatSettings().DecimalSeparator;
    if (decimal != QLatin1Char('.') && decimal != QLatin1Char(','))
        text.replace(decimal, QLatin1Char('.'));
    // Only ASCII digits, '.', signs and 'e'/'E' are allowed, so words such as "inf" or "nan" fail
    // before conversion.
    for (const QChar c : text) {
        if (!(IsAsciiDigit(c) || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+')
                || c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    }
    bool ok = false;
    // With the C locale, '.' is the only decimal separator. A result that is not finite is
    // refused, so AValue never receives infinity or NaN.
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return false;
    AValue = value;
    return true;
}

double TextToFloat(const QString& AText)
{
    double result = 0;
    if (!TryTextToFloat(AText, result, false))
        RaiseConvert(u"\"%1\" is not a number", u"Не удается преобразовать текст \"%1\" в число", AText);
    return result;
}

// ---------------------------------------------------------------------------
// Sort keys

QString IntToSortText(int AValue)
{
    // Non-negative values are zero-padded to 12 digits: 42 becomes "000000000042".
    if (AValue >= 0)
        return QStringLiteral("%1").arg(AValue, 12, 10, QLatin1Char('0'));
    // Negatives get '!', which sorts before '0'. The shift gives more negative values smaller
    // keys: -1 becomes "!02147483646" and -2 becomes "!02147483645", so every key has 12
    // characters.
    const int64_t shifted = int64_t(AValue) + 2147483647;
    // Only INT_MIN shifts below zero. Its key sorts before every other negative because '-'
    // precedes '0'.
    if (shifted < 0)
        return QStringLiteral("!-0000000001");
    return QLatin1Char('!') + QStringLiteral("%1").arg(shifted, 11, 10, QLatin1Char('0'));
}

namespace {

// An order-preserving 64-bit image of a double (for magnitudes outside the
// fixed-width range), as 16 upper-case hexadecimal digits.
QString MonotoneHex(double AValue)
{
    uint64_t bits;
    std::memcpy(&bits, &AValue, sizeof bits);
    // Setting the sign bit of a non-negative double, or inverting every bit of a negative one,
    // makes unsigned comparison of the bits follow numeric order. Sixteen fixed hex digits keep
    // that order in text comparison.
    bits = (bits & 0x8000000000000000ULL) ? ~bits : (bits | 0x8000000000000000ULL);
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString FloatToSortText(double AValue)
{
    // Keys have 15 whole digits and seven decimals: 3.14 becomes "000000000000003.1400000".
    constexpr double Limit = 1e15;
    constexpr int64_t FracScale = 10000000; // seven decimals
    // "~~" sorts after the "~" keys of huge positives, because '~' follows every hex digit.
    if (std::isnan(AValue))
        return QStringLiteral("~~");
    if (AValue == 0)
        AValue = 0; // -0 sorts as 0
    const double magnitude = std::fabs(AValue);
    // Magnitudes from 1e15 - 0.5 upward, infinities included, take the hex form. The margin keeps
    // the whole part within 15 digits even after the carry below.
    if (!(magnitude < Limit - 0.5))
        // Before every negative key ("!") or after every positive one.
        return (AValue < 0 ? QStringLiteral(" ") : QStringLiteral("~")) + MonotoneHex(AValue);

    int64_t whole = int64_t(std::floor(magnitude));
    int64_t frac = int64_t(std::nearbyint((magnitude - double(whole)) * double(FracScale)));
    // Rounding can reach a full unit: 2.99999999 gives frac 10000000, which becomes whole 3 and
    // frac 0.
    if (frac >= FracScale) {
        ++whole;
        frac -= FracScale;
    }
    const int64_t base = 1000000000000000LL; // 10^15
    QString prefix;
    // A negative value whose digits round to zero gets no prefix and shares the key of 0.
    if (AValue < 0 && (whole != 0 || frac != 0)) {
        // Complement to 10^15, so larger magnitudes sort first.
        prefix = QStringLiteral("!");
        // -3 becomes "!999999999999997.0000000". -3.14 becomes whole 999999999999996 with frac
        // 8600000, which sorts before -3.
        if (frac == 0) {
            whole = base - whole;
        } else {
            whole = base - whole - 1;
            frac = FracScale - frac;
        }
    }
    return prefix + QStringLiteral("%1").arg(whole, 15, 10, QLatin1Char('0')) + QLatin1Char('.')
        + QStringLiteral("%1").arg(frac, 7, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------
// Text with numbers

namespace {

// Holds views into the string given to SplitNumbers, so that string must outlive the result.
struct TNumberedText
{
    QStringView Leading; // digits, empty when absent
    QStringView Middle;
    QStringView Trailing;
};

TNumberedText SplitNumbers(const QString& AText)
{
    TNumberedText r;
    const qsizetype n = AText.size();
    qsizetype lead = 0;
    while (lead < n && IsAsciiDigit(AText.at(lead)))
        ++lead;
    // A text of digits only, or an empty text, is all Leading, and Middle and Trailing stay empty.
    if (lead == n) {
        r.Leading = QStringView(AText);
        return r;
    }
    qsizetype trail = n;
    // The trailing run stops at the leading one, so the two never overlap. "12abc7" splits into
    // "12", "abc" and "7".
    while (trail > lead && IsAsciiDigit(AText.at(trail - 1)))
        --trail;
    r.Leading = QStringView(AText).left(lead);
    r.Middle = QStringView(AText).mid(lead, trail - lead);
    r.Trailing = QStringView(AText).mid(trail);
    return r;
}

// Exact comparison of two digit runs of any length; an absent number counts
// as the largest 32-bit integer.
int CompareNumbers(QStringView A, QStringView B)
{
    // With this value, "abc" sorts after "abc5" and after "abc99999".
    static const QString absent = QStringLiteral("2147483647");
    if (A.isEmpty())
        A = absent;
    if (B.isEmpty())
        B = absent;
    // Leading zeros are stripped but one digit is kept, so "007" equals "7". The shorter run is
    // then the smaller one, and runs of equal length compare by character, so no conversion can
    // overflow.
    while (A.size() > 1 && A.front() == QLatin1Char('0'))
        A = A.mid(1);
    while (B.size() > 1 && B.front() == QLatin1Char('0'))
        B = B.mid(1);
    if (A.size() != B.size())
        return A.size() < B.size() ? -1 : 1;
    const int c = A.compare(B);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The case-insensitive collator of the user's locale, made again when the
// format settings change their locale.
const QCollator& UserCollator()
{
    static std::unique_ptr<QCollator> collator;
    static QLocale locale;
    const QLocale& current = FormatSettings().Locale;
    // Built on the first call and rebuilt whenever the locale differs from the one it was built
    // for. A reference from an earlier call becomes invalid once a rebuild happens.
    if (!collator || locale != current) {
        locale = current;
        collator = std::make_unique<QCollator>(current);
        collator->setCaseSensitivity(Qt::CaseInsensitive);
    }
    return *collator;
}

int Sign(int AValue)
{
    return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0);
}

// Texts without a leading number fall into two groups: those whose first
// character sorts before the digits (punctuation, spaces) come before every
// text with a leading number, the others after them.
int TextClass(const QString& AText, const TNumberedText& AParts, const QCollator& ACollator)
{
    // Class 1 holds texts with a leading number, and the empty text is class 0.
    if (!AParts.Leading.isEmpty())
        return 1;
    if (AText.isEmpty())
        return 0;
    static const QString zero = QStringLiteral("0");
    // Only the first character is compared, with the case-insensitive collator.
    return ACollator.compare(QStringView(AText).left(1), zero) < 0 ? 0 : 2;
}

} // namespace

int CompareTextWithNumbers(const QString& A, const QString& B)
{
    const QCollator& collator = UserCollator();
    const TNumberedText a = SplitNumbers(A);
    const TNumberedText b = SplitNumbers(B);
    const int classA = TextClass(A, a, collator);
    const int classB = TextClass(B, b, collator);
    // Class decides first.
    if (classA != classB)
        return classA < classB ? -1 : 1;
    // Only class 1 has leading numbers on both sides, compared by value: "2 apples" comes before
    // "10 apples".
    if (classA == 1) {
        const int c = CompareNumbers(a.Leading, b.Leading);
        if (c != 0)
            return c;
    }
    // Middles are collated ignoring case, then trailing numbers decide. "item2" comes before
    // "item10", and "ITEM2" against "item2" gives 0.
    const int c = Sign(collator.compare(a.Middle, b.Middle));
    if (c != 0)
        return c;
    return CompareNumbers(a.Trailing, b.Trailing);
}

TStringListWithNumSort::~TStringListWithNumSort() = default;

void TStringListWithNumSort::SetSorted(bool AValue)
{
    // Turning sorting on sorts once, and turning it off keeps the current order. AddObject keeps a
    // sorted list ordered.
    if (AValue && !FSorted)
        Sort();
    FSorted = AValue;
}

void TStringListWithNumSort::Sort()
{
    // Sorts indices rather than strings so that FObjects can be reordered in step. stable_sort
    // keeps strings that compare equal in their former order.
    std::vector<int> order(size_t(FStrings.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
        [this](int a, int b) { return CompareTextWithNumbers(FStrings.at(a), FStrings.at(b)) < 0; });
    QStringList strings;
    strings.reserve(FStrings.size());
    std::vector<TOwnedPtr<TIDObject>> objects;
    objects.reserve(FObjects.size());
    for (int index : order) {
        strings.append(FStrings.at(index));
        // Each object is moved out, and both containers are then replaced whole.
        objects.push_back(std::move(FObjects[size_t(index)]));
    }
    FStrings = std::move(strings);
    FObjects = std::move(objects);
}

int TStringListWithNumSort::Add(const QString& AText)
{
    // Adds the string with no object.
    return AddObject(AText, nullptr);
}

int TStringListWithNumSort::AddObject(const QString& AText, TOwnedPtr<TIDObject> AObject)
{
    int index = int(FStrings.size());
    // An unsorted list appends at the end. A sorted list always accepts duplicates.
    if (FSorted) {
        const auto it = std::upper_bound(FStrings.begin(), FStrings.end(), AText,
            [](const QString& a, const QString& b) { return CompareTextWithNumbers(a, b) < 0; });
        // After the equal strings already present.
        index = int(it - FStrings.begin());
    }
    // The string and its object go in at the same index, which keeps the containers parallel. The
    // returned value is that index.
    FStrings.insert(index, AText);
    FObjects.insert(FObjects.begin() + index, std::move(AObject));
    return index;
}

void TStringListWithNumSort::Delete(int AIndex)
{
    // Out-of-range indices are ignored.
    if (AIndex >= 0 && AIndex < FStrings.size()) {
        FStrings.removeAt(AIndex);
        FObjects.erase(FObjects.begin() + AIndex);
    }
}

void TStringListWithNumSort::Clear()
{
    // Both containers are cleared together.
    FStrings.clear();
    FObjects.clear();
}

bool TStringListWithNumSort::Same(const QString& A, const QString& B) const
{
    // A case-sensitive list needs exact equality. Otherwise strings count as equal under
    // CompareTextWithNumbers, which also ignores case and the leading zeros of numbers.
    return FCaseSensitive ? A == B : CompareTextWithNumbers(A, B) == 0;
}

bool TStringListWithNumSort::Find(const QString& AText, int& AIndex) const
{
    // An unsorted list searches linearly. IndexOf calls Find only when the list is sorted, so the
    // two never recurse.
    if (!FSorted) {
        AIndex = IndexOf(AText);
        return AIndex >= 0;
    }
    const auto less = [](const QString& a, const QString& b) { return CompareTextWithNumbers(a, b) < 0; };
    const auto first = std::lower_bound(FStrings.begin(), FStrings.end(), AText, less);
    // On failure, AIndex stays at the first position not ordered before AText.
    AIndex = int(first - FStrings.begin());
    // The strings equal under the comparison stand together; case-sensitive
    // lists look among them for the exact one.
    for (auto it = first; it != FStrings.end() && CompareTextWithNumbers(*it, AText) == 0; ++it)
        if (Same(*it, AText)) {
            AIndex = int(it - FStrings.begin());
            return true;
        }
    return false;
}

int TStringListWithNumSort::IndexOf(const QString& AText) const
{
    if (FSorted) {
        int index = 0;
        // Binary search through Find, or -1 when nothing is found.
        return Find(AText, index) ? index : -1;
    }
    // Returns the first match.
    for (int i = 0; i < FStrings.size(); ++i) {
        if (Same(FStrings.at(i), AText))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Delimited lists

QString StringsToDelimitedText(const QStringList& AValues, QChar ADelimiter)
{
    // An empty list gives empty text.
    if (AValues.isEmpty())
        return QString();
    // A single value comes back as is, unquoted, even when it holds the delimiter or a quote.
    if (AValues.size() == 1)
        return AValues.first();
    QStringList parts;
    for (const QString& s : AValues) {
        // With ',', the values a, b,c and x"y become a,"b,c","x""y".
        if (s.contains(ADelimiter) || s.contains(QLatin1Char('"'))) {
            QString quoted = s;
            quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
            parts.append(QLatin1Char('"') + quoted + QLatin1Char('"'));
        } else {
            parts.append(s);
        }
    }
    return parts.join(ADelimiter);
}

QStringList SplitDelimitedText(const QString& AText, QChar ADelimiter)
{
    // Empty text gives an empty list, not one empty item.
    if (AText.isEmpty())
        return {};
    QStringList result;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (true) {
        QString item;
        // A quote opens quoting only at the very start of an item.
        if (i < n && AText.at(i) == QLatin1Char('"')) {
            // A quoted string: up to the closing quote, "" standing for one.
            ++i;
            // Without a closing quote, the item runs to the end of the text.
            while (i < n) {
                if (AText.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && AText.at(i + 1) == QLatin1Char('"')) {
                        item.append(QLatin1Char('"'));
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.append(AText.at(i++));
            }
            // Text between the closing quote and the delimiter is kept.
            while (i < n && AText.at(i) != ADelimiter)
                item.append(AText.at(i++));
        } else {
            while (i < n && AText.at(i) != ADelimiter)
                item.append(AText.at(i++));
        }
        // Empty items are kept, so "a,,b" gives three items.
        result.append(item);
        if (i >= n)
            break;
        ++i; // the delimiter
        // A delimiter at the very end adds a final empty item: "a,b," gives "a", "b" and "".
        if (i == n) {
            result.append(QString());
            break;
        }
    }
    return result;
}

QStringList DelimitedTextToStrings(const QString& AText, QChar ADelimiter)
{
    // Text without the delimiter comes back as one item and is not unquoted. Empty text goes on to
    // the split and yields an empty list.
    if (!AText.isEmpty() && !AText.contains(ADelimiter))
        return { AText };
    return SplitDelimitedText(AText, ADelimiter);
}

// ---------------------------------------------------------------------------
// Durations and sizes

namespace {

// The shortest text of a number with the user's decimal separator.
QString ShortNumber(double AValue)
{
    // 'g' with 15 significant digits drops trailing zeros: 1.5 gives "1.5" and 2.0 gives "2".
    QString text = QString::number(AValue, 'g', 15);
    text.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
    return text;
}

} // namespace

QString MinutesToText(const QString& ADefault, int AMinutes)
{
    // 2160 minutes are 1 day and 12 hours, giving "1.5 days" with the user's separator. 90 gives
    // "1.5 h." and 1445 gives "1 day 5 min.".
    const int days = AMinutes / 1440;
    const int rest = AMinutes % 1440;
    const int hours = rest / 60;
    const int minutes = rest % 60;
    QString result;
    bool hoursWritten = false;
    if (days > 0) {
        // Exactly half a day is written as a fraction of days, and the hours are then not written
        // again.
        if (hours == 12 && minutes == 0) {
            result = ShortNumber(days + 0.5);
            hoursWritten = true;
        } else {
            result = QString::number(days);
        }
        // The singular applies only to the exact text "1", so "1.5" takes the plural.
        result += QLatin1Char(' ')
            + (result == QStringLiteral("1") ? Loc(u"day", u"сут.") : Loc(u"days", u"сут."));
    }
    bool minutesWritten = false;
    if (hours > 0 && !hoursWritten) {
        if (!result.isEmpty())
            result += QLatin1Char(' ');
        // Exactly half an hour is folded into the hours the same way.
        if (minutes == 30) {
            result += ShortNumber(hours + 0.5);
            minutesWritten = true;
        } else {
            result += QString::number(hours);
        }
        result += QLatin1Char(' ') + Loc(u"h.", u"ч.");
    }
    if (minutes > 0 && !minutesWritten) {
        if (!result.isEmpty())
            result += QLatin1Char(' ');
        result += QString::number(minutes) + QLatin1Char(' ') + Loc(u"min.", u"мин.");
    }
    // For zero or negative counts, every part is zero or negative, nothing is written and ADefault
    // is returned.
    return result.isEmpty() ? ADefault : result;
}

QString HoursToText(double AHours)
{
    const double minutes = AHours * 60.0;
    // Non-finite values, or minute counts beyond int, give empty text. Otherwise the minutes from
    // Round go on with an empty default, so 0 hours gives empty text and 1.5 hours gives "1.5 h.".
    if (!std::isfinite(minutes) || std::fabs(minutes) > double(std::numeric_limits<int>::max()))
        return QString();
    return MinutesToText(QString(), int(Round(minutes)));
}

QString SizeToText(int64_t ASize)
{
    // Values below 1024, negatives included, are written as whole bytes.
    if (ASize < 1024) {
        // English counts one byte and any other number of bytes; Russian
        // writes "байт" after every number, as it writes "КБ".
        const bool one = ASize == 1 || ASize == -1;
        return IntToStrGrouped(ASize) + QLatin1Char(' ')
            + (one ? Loc(u"byte", u"байт") : Loc(u"bytes", u"байт"));
    }
    double value;
    QString unit;
    // Thresholds are 1024 squared and 1024 cubed, and everything larger is written in GB.
    if (ASize < 1048576) {
        value = double(ASize) / 1024.0;
        unit = Loc(u"KB", u"КБ");
    } else if (ASize < 1073741824) {
        value = double(ASize) / 1048576.0;
        unit = Loc(u"MB", u"МБ");
    } else {
        value = double(ASize) / 1073741824.0;
        unit = Loc(u"GB", u"ГБ");
    }
    const TFormatSettings& fs = FormatSettings();
    // Two decimals are kept, "00" is dropped, and a final zero is cut: 1536 gives "1.5 KB", 1024
    // gives "1 KB" and 1100 gives "1.07 KB".
    const QString fixed = QString::number(value, 'f', 2); // "1536.50"
    const qsizetype dot = fixed.indexOf(QLatin1Char('.'));
    // The whole part is passed to GroupDigits with the user's thousands separator, and the
    // decimals follow the user's decimal separator.
    QString whole = GroupDigits(fixed.left(dot), fs.ThousandSeparator);
    QString decimals = fixed.mid(dot + 1);
    QString text;
    if (decimals == QLatin1String("00"))
        text = whole;
    else {
        if (decimals.endsWith(QLatin1Char('0')))
            decimals.chop(1);
        text = whole + fs.DecimalSeparator + decimals;
    }
    return text + QLatin1Char(' ') + unit;
}
