/*
 * Normalises person names word by word and checks the control number of an insurance number
 * (SNILS). The local helpers classify each word for casing, or read fixed-width digit groups out
 * of the masked text for the checksum.
 */
#include "bookings/unPersonIdentity.h"

#include <QLocale>
#include <QStringList>

namespace {

// "и." or "и.и.": initials.
bool IsInitials(const QString& AWord)
{
    // Only the two-character and four-character shapes count as initials, so "И.И" (three
    // characters) or a lone "." is an ordinary word.
    if (AWord.size() == 2)
        return AWord.at(0).isLetter() && AWord.at(1) == u'.';
    if (AWord.size() == 4)
        return AWord.at(0).isLetter() && AWord.at(1) == u'.' && AWord.at(2).isLetter() && AWord.at(3) == u'.';
    return false;
}

bool IsLettersOnly(const QString& AWord)
{
    for (QChar c : AWord)
        if (!c.isLetter())
            return false;
    // The loop accepts an empty word, so emptiness is rejected here.
    return !AWord.isEmpty();
}

bool IsLegalForm(const QString& AWord)
{
    // The comparison is exact and case-sensitive, so "ооо" is not recognised and becomes "Ооо".
    return AWord == QStringLiteral("ИП") || AWord == QStringLiteral("ООО") || AWord == QStringLiteral("ОАО")
        || AWord == QStringLiteral("ЗАО");
}

// The group of ALength characters at the 1-based position, as a number.
bool GroupNumber(const QString& AText, int APosition, int ALength, int& AValue)
{
    const QString group = AText.mid(APosition - 1, ALength);
    // Only ASCII digits pass, so a sign or separator inside a group fails here rather than being
    // left to toInt.
    for (QChar c : group)
        if (c < u'0' || c > u'9')
            return false;
    bool ok = false;
    AValue = group.toInt(&ok);
    return ok;
}

} // namespace

QString NormalizePersonName(const QString& AName)
{
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    QStringList words;
    for (const QString& word : AName.trimmed().split(u' ', Qt::SkipEmptyParts)) {
        if (IsInitials(word))
            words.append(russian.toUpper(word));
        else if (IsLettersOnly(word) && !IsLegalForm(word))
            words.append(russian.toUpper(word.left(1)) + russian.toLower(word.mid(1)));
        else
            words.append(word);
    }
    return words.join(u' ');
}

bool CheckSnils(const QString& AText)
{
    if (AText.size() != 14)
        return false;
    int g1 = 0, g2 = 0, g3 = 0, control = 0;
    if (!GroupNumber(AText, 1, 3, g1) || !GroupNumber(AText, 5, 3, g2) || !GroupNumber(AText, 9, 3, g3)
        || !GroupNumber(AText, 13, 2, control))
        return false;
    // "123-456-789 64" gives 123456789, which is not below 1001998, so its control number is
    // checked.
    if (g1 * 1000000 + g2 * 1000 + g3 < 1001998)
        return true;
    const QString digits = AText.mid(0, 3) + AText.mid(4, 3) + AText.mid(8, 3);
    int sum = 0;
    // The digits are taken from the last one backwards with weights 1 to 9. For 123456789 the sum
    // is 9·1+8·2+7·3+6·4+5·5+4·6+3·7+2·8+1·9 = 165, and 165 % 101 = 64.
    for (int i = 0; i < 9; ++i)
        sum += (digits.at(8 - i).unicode() - u'0') * (i + 1);
    int check = sum % 101;
    // With nine digits the sum is at most 405, so the remainder can reach 100, which the rule
    // reads as 0.
    if (check == 100)
        check = 0;
    return check == control;
}
