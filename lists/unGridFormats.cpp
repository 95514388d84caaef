/*
 * Formats a double by a float-format string of up to three sections. SplitSections cuts the format
 * at semicolons outside quotes, ParseSection turns a section into literal prefix and suffix around
 * one digit pattern, and FormatNumber writes an absolute value by that pattern with the separators
 * of the format settings. FormatFloatEx picks the section: the zero section for a value that
 * rounds to zero under the positive section's decimals, the negative one (or the positive one
 * after a "-") for a negative value, else the positive one. GridCurrencyDisplayFormat builds such
 * a format for the grid's currency cells.
 */
#include "lists/unGridFormats.h"

#include "common/cuFormatSettings.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"

#include <QStringList>
#include <cmath>

namespace {

// One section parsed: the literal text before and after the number and the
// number's pattern.
struct TFloatSection
{
    // Literal text before the digit pattern; a section without any pattern puts all its text here.
    QString Prefix;
    // Literal text after the pattern, including any later "0" or "#", since a section has at most
    // one pattern.
    QString Suffix;
    bool HasNumber = false;
    // Counts of "0" before the point; "#" there only marks the pattern and sets no minimum.
    int MinIntDigits = 0;
    // "0" after the point give the least decimals, "0" and "#" together the most: "0.0#" gives 1
    // and 2.
    int MinDecimals = 0;
    int MaxDecimals = 0;
    bool Grouping = false;
};

// Splits at ";" outside quotes.
QStringList SplitSections(const QString& AFormat)
{
    QStringList result;
    QString current;
    // The open quote character, null outside quotes; quotes stay in the section text so that
    // ParseSection can find them again.
    QChar quote;
    for (QChar c : AFormat) {
        if (!quote.isNull()) {
            current += c;
            // Only the same character closes the quote, so a double quote may stand inside single
            // quotes. An unclosed quote takes the rest of the format, semicolons included.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            current += c;
        } else if (c == u';') {
            result << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last section is always appended: "0;" gives two sections, the second empty, which
    // FormatFloatEx treats as absent.
    result << current;
    return result;
}

bool IsDigitPlaceholder(QChar c)
{
    return c == u'0' || c == u'#';
}

// Whether a number pattern starts at APos: a digit placeholder, or a run of
// "," and "." that reaches one.
bool NumberStartsAt(const QString& ASection, int APos)
{
    // A run of "," and "." counts only when it reaches a placeholder: in ",0" the pattern starts
    // at the comma, while a "." followed by a letter stays literal.
    for (int i = APos; i < ASection.size(); ++i) {
        const QChar c = ASection.at(i);
        if (IsDigitPlaceholder(c))
            return true;
        if (c != u',' && c != u'.')
            return false;
    }
    return false;
}

// Trace of "#,##0.00 kg": "#" opens the pattern, "," turns grouping on, "0" gives MinIntDigits 1,
// "." switches to decimals, "00" give MinDecimals and MaxDecimals 2, and the blank ends the
// pattern, so the suffix is " kg".
TFloatSection ParseSection(const QString& ASection)
{
    TFloatSection result;
    bool inNumber = false;
    bool afterPoint = false;
    bool numberDone = false;
    for (int i = 0; i < ASection.size(); ++i) {
        const QChar c = ASection.at(i);
        if (c == u'\'' || c == u'"') {
            // The text between the quotes is taken without them; with no closing quote it runs to
            // the section's end.
            const int end = ASection.indexOf(c, i + 1);
            const QString text = ASection.mid(i + 1, end < 0 ? -1 : end - i - 1);
            // A quote ends an open pattern, so "0'x'0" keeps the second "0" as literal suffix
            // text.
            if (inNumber) {
                inNumber = false;
                numberDone = true;
            }
            (result.HasNumber ? result.Suffix : result.Prefix) += text;
            // The loop's increment then steps past the closing quote.
            i = end < 0 ? int(ASection.size()) : end;
            continue;
        }
        // numberDone keeps a second pattern from opening: its placeholders fall through to the
        // suffix.
        if (!inNumber && !numberDone && NumberStartsAt(ASection, i)) {
            inNumber = true;
            result.HasNumber = true;
        }
        if (inNumber) {
            if (c == u'0') {
                if (afterPoint) {
                    ++result.MinDecimals;
                    ++result.MaxDecimals;
                } else {
                    ++result.MinIntDigits;
                }
                continue;
            }
            if (c == u'#') {
                if (afterPoint)
                    ++result.MaxDecimals;
                continue;
            }
            if (c == u',') {
                if (!afterPoint)
                    result.Grouping = true;
                continue;
            }
            // A second "." is not a point: it ends the pattern and becomes literal.
            if (c == u'.' && !afterPoint) {
                afterPoint = true;
                continue;
            }
            // Any other character ends the pattern and is then written as suffix text below.
            inNumber = false;
            numberDone = true;
        }
        (result.HasNumber ? result.Suffix : result.Prefix) += c;
    }
    return result;
}

QString FormatNumber(const TFloatSection& ASection, double AAbsValue)
{
    const TFormatSettings& settings = FormatSettings();
    // Rounded half away from zero at the last shown decimal.
    const QString fixed = QString::number(AAbsValue, 'f', ASection.MaxDecimals);
    QString intPart = fixed.section(u'.', 0, 0);
    QString fracPart = ASection.MaxDecimals > 0 ? fixed.section(u'.', 1, 1) : QString();
    // A lone "0" integer part is dropped only when the pattern asks for no integer digit: 0.5 by
    // "#.0" gives a separator and "5".
    if (intPart == u"0" && ASection.MinIntDigits == 0)
        intPart.clear();
    // Padding to the "0" count: 5 by "000" gives "005".
    while (intPart.size() < ASection.MinIntDigits)
        intPart.prepend(u'0');
    // Trailing zeros beyond the "0" decimals are cut: by "0.0#", 1.5 gives "1.5" and 1 gives
    // "1.0".
    while (fracPart.size() > ASection.MinDecimals && fracPart.endsWith(u'0'))
        fracPart.chop(1);
    // Grouping comes after the padding, so padded zeros are grouped too.
    if (ASection.Grouping && !intPart.isEmpty())
        intPart = GroupDigits(intPart, settings.ThousandSeparator);
    QString result = intPart;
    // No decimal separator when every decimal was cut.
    if (!fracPart.isEmpty())
        result += settings.DecimalSeparator + fracPart;
    return result;
}

} // namespace

QString FormatFloatEx(const QString& AFormat, double AValue)
{
    // 15 significant digits in the shortest of fixed and exponent notation.
    if (AFormat.isEmpty())
        return QString::number(AValue, 'g', 15);
    const QStringList sections = SplitSections(AFormat);
    // SplitSections always returns at least one section, so the positive one exists.
    TFloatSection positive = ParseSection(sections.at(0));
    const double absValue = std::fabs(AValue);
    // Which section: zero when the value rounds to zero in the positive one.
    const double rounded = QString::number(absValue, 'f', positive.MaxDecimals).toDouble();
    // Without a usable zero section, a negative value that rounds to zero falls to the positive
    // section and gets no sign: -0.04 by "0.0" gives "0.0".
    if (rounded == 0 && sections.size() >= 3 && !sections.at(2).isEmpty()) {
        const TFloatSection zero = ParseSection(sections.at(2));
        // The zero section writes 0 by its own pattern, or only its text when it has no pattern.
        return zero.Prefix + (zero.HasNumber ? FormatNumber(zero, 0) : QString()) + zero.Suffix;
    }
    if (AValue < 0 && rounded != 0) {
        if (sections.size() >= 2 && !sections.at(1).isEmpty()) {
            const TFloatSection negative = ParseSection(sections.at(1));
            // The negative section gets the absolute value and writes any sign as its own literal
            // text.
            return negative.Prefix + (negative.HasNumber ? FormatNumber(negative, absValue) : QString())
                + negative.Suffix;
        }
        // The "-" stands before the positive section's prefix, not between the prefix and the
        // number.
        return u'-' + positive.Prefix + (positive.HasNumber ? FormatNumber(positive, absValue) : QString())
            + positive.Suffix;
    }
    return positive.Prefix + (positive.HasNumber ? FormatNumber(positive, absValue) : QString())
        + positive.Suffix;
}

QString GridCurrencyDisplayFormat(bool AShowCents, const QString& ACurrencyText)
{
    QString text = ACurrencyText;
    if (text.isEmpty()) {
        // Without a session there is no currency text and the format ends at the last digit.
        text = ApplicationSession() ? ApplicationSession()->CurrencyString() : QString();
        // Each "." of the session's text is quoted so that it is taken as literal text and not as
        // part of a number pattern; a text passed in is used as it is.
        text.replace(u'.', QStringLiteral("'.'"));
    }
    // Without a currency text the amount ends at its last digit.
    const QString unit = text.isEmpty() ? QString() : QLatin1Char(' ') + text;
    // Both sections carry the unit, and the negative section writes its own "-", as FormatFloatEx
    // writes no sign for it.
    const QString pattern = AShowCents ? QStringLiteral(",0.00%1;-,0.00%1") : QStringLiteral(",0%1;-,0%1");
    return pattern.arg(unit);
}
