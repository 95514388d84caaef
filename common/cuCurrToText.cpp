/*
 * Turns an amount, given in ten-thousandths of a unit, into Russian words. The amount is rounded
 * to cents, and the units are split into groups of three digits, written from billions down to
 * units. Each group takes its words from digit tables, and FormOf picks the grammatical form of
 * the group or unit name from the last two digits. TWordsWriter lowercases every piece after the
 * first, so only the opening word keeps its capital. Cents are added as two digits after the
 * words, and CurrToText adds a sign in front of CurrToTextAbs.
 */
#include "common/cuCurrToText.h"

namespace {

const int64_t MaxAmount = 9999999999990000LL; // 999 999 999 999 units

// Indexed by digit. Each word ends in a space so the pieces join directly, and the empty entries
// for zero add nothing because Append skips empty text.
const char16_t* const Hundreds[10] = { u"", u"Сто ", u"Двести ", u"Триста ", u"Четыреста ", u"Пятьсот ",
    u"Шестьсот ", u"Семьсот ", u"Восемьсот ", u"Девятьсот " };
const char16_t* const Teens[10] = { u"Десять ", u"Одиннадцать ", u"Двенадцать ", u"Тринадцать ",
    u"Четырнадцать ", u"Пятнадцать ", u"Шестнадцать ", u"Семнадцать ", u"Восемнадцать ", u"Девятнадцать " };
// Entries 0 and 1 are empty: the numbers 10 to 19 come from Teens instead.
const char16_t* const Tens[10] = { u"", u"", u"Двадцать ", u"Тридцать ", u"Сорок ", u"Пятьдесят ",
    u"Шестьдесят ", u"Семьдесят ", u"Восемьдесят ", u"Девяносто " };
const char16_t* const Ones[10]
    = { u"", u"Один ", u"Два ", u"Три ", u"Четыре ", u"Пять ", u"Шесть ", u"Семь ", u"Восемь ", u"Девять " };

// Group words by group index (1 thousands, 2 millions, 3 billions) and form
// (0 after 1, 1 after 2-4, 2 otherwise).
const char16_t* const GroupWords[4][3] = { { u"", u"", u"" }, { u"тысяча ", u"тысячи ", u"тысяч " },
    { u"миллион ", u"миллиона ", u"миллионов " }, { u"миллиард ", u"миллиарда ", u"миллиардов " } };

// The form of a number for its last digit (teens are form 2).
int FormOf(int64_t value)
{
    // Examples: 21 gives form 0, 23 gives form 1, 12 and 25 give form 2.
    const int lastTwo = int(value % 100);
    const int last = lastTwo % 10;
    if (lastTwo >= 10 && lastTwo <= 19)
        return 2;
    if (last == 1)
        return 0;
    if (last >= 2 && last <= 4)
        return 1;
    return 2;
}

class TWordsWriter
{
public:
    void Append(const QString& piece)
    {
        if (piece.isEmpty())
            return;
        // Every piece after the first is lowercased, unit names included.
        FText += FText.isEmpty() ? piece : piece.toLower();
    }
    QString& Text() { return FText; }

private:
    QString FText;
};

void WriteGroup(TWordsWriter& writer, int group, int value, const QString (&units)[3], bool writeNames)
{
    const int lastTwo = value % 100;
    writer.Append(QString::fromUtf16(Hundreds[value / 100]));
    int form;
    // Numbers ending in 10 to 19 are one word and always take form 2.
    if (lastTwo >= 10 && lastTwo <= 19) {
        writer.Append(QString::fromUtf16(Teens[lastTwo - 10]));
        form = 2;
    } else {
        writer.Append(QString::fromUtf16(Tens[lastTwo / 10]));
        const int last = lastTwo % 10;
        // Thousands use the feminine forms: 1000 reads "Одна тысяча", not "Один".
        if (group == 1 && last == 1)
            writer.Append(QStringLiteral("Одна "));
        else if (group == 1 && last == 2)
            writer.Append(QStringLiteral("Две "));
        else
            writer.Append(QString::fromUtf16(Ones[last]));
        form = FormOf(value);
    }
    // A zero group above the units writes nothing, so 1 000 005 reads "Один миллион пять". The
    // units group still writes its name when it is zero: 1000 reads "Одна тысяча рублей".
    if (group > 0) {
        if (value != 0)
            writer.Append(QString::fromUtf16(GroupWords[group][form]));
    } else if (writeNames) {
        writer.Append(units[form] + QLatin1Char(' '));
    }
}

QString CentsName(int cents, const QString& c1, const QString& c2, const QString& c5)
{
    switch (FormOf(cents)) {
    case 0:
        return c1;
    case 1:
        return c2;
    default:
        return c5;
    }
}

} // namespace

QString CurrToTextAbs(const QString& AUnit1, const QString& AUnit2, const QString& AUnit5, int64_t AAmount,
    const QString& ACents1, const QString& ACents2, const QString& ACents5, bool AWriteNames,
    bool AForceCents)
{
    if (AAmount < 0 || AAmount > MaxAmount)
        return QString();

    // Round to cents first (halves to even), then split: a carry from the
    // cents reaches the units instead of reading as "100 копеек".
    int64_t units = AAmount / 10000;
    const int rest = int(AAmount % 10000);
    int cents = rest / 100;
    const int below = rest % 100;
    // Half to even on the fourth decimal place: 1.0150 (rest 150: cents 1, below 50, odd) rounds
    // to 2 cents, while 1.0050 stays at 0.
    if (below > 50 || (below == 50 && (cents % 2) == 1))
        ++cents;
    // Example: 1.9960 gives cents 99 plus 1, so 100, which becomes 2 units and 0 cents.
    if (cents == 100) {
        ++units;
        cents = 0;
    }

    // Zero has its own word; names in form 5 and "00" are added as the flags ask.
    if (units == 0 && cents == 0) {
        QString result = QStringLiteral("Ноль");
        if (AWriteNames)
            result += QLatin1Char(' ') + AUnit5;
        if (AForceCents) {
            result += QStringLiteral(" 00");
            if (AWriteNames)
                result += QLatin1Char(' ') + ACents5;
        }
        return result;
    }

    TWordsWriter writer;
    if (units > 0) {
        const QString unitNames[3] = { AUnit1, AUnit2, AUnit5 };
        int groups[4];
        int64_t rem = units;
        // Four groups of three digits, lowest first. MaxAmount keeps the units below 10^12, so
        // four groups cover every allowed amount.
        for (int& g : groups) {
            g = int(rem % 1000);
            rem /= 1000;
        }
        int top = 3;
        // Leading zero groups are skipped. Group 0 is always written, so the unit name appears.
        while (top > 0 && groups[top] == 0)
            --top;
        for (int group = top; group >= 0; --group)
            WriteGroup(writer, group, groups[group], unitNames, AWriteNames);
    }

    QString& text = writer.Text();
    if (cents != 0) {
        // Digits and cents names go straight to the text, not through Append, so they are not
        // lowercased. They follow the trailing space of the last word: "Сто двадцать три рубля 45
        // копеек".
        text += QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
        if (AWriteNames)
            text += QLatin1Char(' ') + CentsName(cents, ACents1, ACents2, ACents5);
    } else if (AForceCents) {
        text += QStringLiteral("00");
        if (AWriteNames)
            text += QLatin1Char(' ') + ACents5;
    } else {
        // With no cents part, the trailing space of the last word is removed.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
    }
    return text;
}

QString CurrToText(const QString& AUnit1, const QString& AUnit2, const QString& AUnit5, int64_t AAmount,
    const QString& ACents1, const QString& ACents2, const QString& ACents5, bool AWriteNames,
    bool AForceCents)
{
    if (AAmount >= 0)
        return CurrToTextAbs(
            AUnit1, AUnit2, AUnit5, AAmount, ACents1, ACents2, ACents5, AWriteNames, AForceCents);
    // This bound keeps -AAmount representable; it also rejects INT64_MIN before the negation.
    if (AAmount < -MaxAmount)
        return QString();
    // An amount that rounds to no cents at all reads as zero, without a sign.
    if (AAmount >= -50)
        return CurrToTextAbs(AUnit1, AUnit2, AUnit5, 0, ACents1, ACents2, ACents5, AWriteNames, AForceCents);
    const QString text = CurrToTextAbs(
        AUnit1, AUnit2, AUnit5, -AAmount, ACents1, ACents2, ACents5, AWriteNames, AForceCents);
    if (text.isEmpty())
        return text;
    // Amounts that round to zero were handled above, so this branch never gives "Минус Ноль".
    return QStringLiteral("Минус ") + text;
}
