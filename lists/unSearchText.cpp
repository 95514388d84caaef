/*
 * Matches a user's search query against texts. The query is split into lower-cased words, and each
 * word is also retyped as if entered in the Latin or the Cyrillic keyboard layout. SetQuery and
 * SetOptions rebuild the word lists through BuildWords, and only when the value changes. SearchIn
 * then requires a text to contain every word of one list: first the typed words, then, with
 * stoAllKeyboardLayouts, the Latin or the Cyrillic forms. The options also control dropping
 * Russian stop words, treating "ё" as "е", and matching only at word starts.
 */
#include "lists/unSearchText.h"

#include "common/cuLog.h"

#include <QLocale>

namespace {

// Position i of one table is the same physical key as position i of the other.
const QString& LatinKeys()
{
    static const QString keys = QStringLiteral("~QWERTYUIOP[]ASDFGHJKL;'ZXCVBNM,./");
    return keys;
}

const QString& CyrKeys()
{
    static const QString keys = QStringLiteral("ЁЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ.");
    return keys;
}

const QStringList& StopWords()
{
    static const QStringList words = {
        QStringLiteral("в"),
        QStringLiteral("на"),
        QStringLiteral("у"),
        QStringLiteral("к"),
        QStringLiteral("перед"),
        QStringLiteral("около"),
        QStringLiteral("под"),
        QStringLiteral("за"),
        QStringLiteral("с"),
        QStringLiteral("над"),
        QStringLiteral("по"),
        QStringLiteral("о"),
        QStringLiteral("об"),
        QStringLiteral("через"),
        QStringLiteral("из"),
        QStringLiteral("без"),
        QStringLiteral("до"),
        QStringLiteral("от"),
        QStringLiteral("при"),
        QStringLiteral("про"),
        QStringLiteral("для"),
        QStringLiteral("между"),
        QStringLiteral("ради"),
        QStringLiteral("и"),
        QStringLiteral("тоже"),
        QStringLiteral("также"),
        QStringLiteral("притом"),
        QStringLiteral("зато"),
        QStringLiteral("чтобы"),
        QStringLiteral("чтоб"),
        QStringLiteral("что"),
        QStringLiteral("потому"),
        QStringLiteral("да"),
        QStringLiteral("но"),
        QStringLiteral("же"),
        QStringLiteral("а"),
        QStringLiteral("то"),
        QStringLiteral("зато"),
        QStringLiteral("как"),
        QStringLiteral("где"),
        QStringLiteral("куда"),
        QStringLiteral("откуда"),
        QStringLiteral("дабы"),
        QStringLiteral("хотя"),
        QStringLiteral("хоть"),
        QStringLiteral("так"),
        QStringLiteral("бы"),
        QStringLiteral("б"),
        QStringLiteral("если"),
        QStringLiteral("ли"),
        QStringLiteral("вот"),
        QStringLiteral("вон"),
        QStringLiteral("таки"),
        QStringLiteral("все"),
        QStringLiteral("всё"),
        QStringLiteral("те"),
        QStringLiteral("тот"),
        QStringLiteral("та"),
    };
    return words;
}

// Letters of any script, decimal digits and underscore make words; every other character,
// punctuation and spaces included, separates them.
bool IsWordChar(QChar c)
{
    switch (c.category()) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
        return true;
    default:
        return c == QLatin1Char('_');
    }
}

// Maps each character found in AFrom to the key at the same position of ATo;
// the comparison without case change comes first, so characters that are
// their own lower case map to the upper-case key.
QString MapKeys(const QString& S, const QString& AFrom, const QString& ATo)
{
    // Characters found in neither table are copied unchanged, so the result is always as long as
    // S.
    QString result = S;
    for (QChar& c : result) {
        for (int i = 0; i < AFrom.size(); ++i) {
            if (c == AFrom[i]) {
                c = ATo[i];
                break;
            }
            if (c == AFrom[i].toLower()) {
                c = ATo[i].toLower();
                break;
            }
        }
    }
    return result;
}

void ReplaceYo(QStringList& AWords)
{
    // Words from BuildWords are already lower-cased, so only the lower-case "ё" is replaced.
    for (QString& word : AWords)
        word.replace(QChar(0x0451), QChar(0x0435));
}

// Whether AWord occurs in AText, with AWordStarts only at a word start.
bool ContainsWord(const QString& AText, const QString& AWord, bool AWordStarts)
{
    for (qsizetype from = 0;;) {
        const qsizetype at = AText.indexOf(AWord, from);
        if (at < 0)
            return false;
        // Example with word starts on: searching "дача" in "передача" finds it at 4 after the word
        // character "е", so the search goes on from 5, finds nothing more and answers false.
        if (!AWordStarts || at == 0 || !IsWordChar(AText[at - 1]))
            return true;
        from = at + 1;
    }
}

bool ContainsAll(const QString& AText, const QStringList& AWords, bool AWordStarts)
{
    // An empty word list is contained in any text, so a query without words matches everything.
    for (const QString& word : AWords)
        if (!ContainsWord(AText, word, AWordStarts))
            return false;
    return true;
}

} // namespace

QStringList TSearchText::GetWords(const QString& S, bool AToLower)
{
    QStringList words;
    // Lower-casing follows the default locale. Example: "Иванов, 12-3" gives "иванов", "12" and
    // "3".
    const QLocale locale;
    qsizetype start = -1;
    auto close = [&](qsizetype end) {
        if (start >= 0 && end > start) {
            const QString word = S.mid(start, end - start);
            words.append(AToLower ? locale.toLower(word) : word);
        }
        start = -1;
    };
    for (qsizetype i = 0; i < S.size(); ++i) {
        if (IsWordChar(S[i])) {
            if (start < 0)
                start = i;
        } else {
            close(i);
        }
    }
    close(S.size());
    return words;
}

QString TSearchText::TextToLatinKeyboardLayout(const QString& S)
{
    return MapKeys(S, CyrKeys(), LatinKeys());
}

QString TSearchText::TextToCyrKeyboardLayout(const QString& S)
{
    return MapKeys(S, LatinKeys(), CyrKeys());
}

void TSearchText::SetOptions(const TSearchTextOptions& AValue)
{
    if (AValue == FOptions)
        return;
    FOptions = AValue;
    BuildWords();
}

void TSearchText::SetQuery(const QString& AValue)
{
    if (AValue == FQuery)
        return;
    FQuery = AValue;
    BuildWords();
}

void TSearchText::BuildWords()
{
    // The Latin and Cyrillic forms are built from the same words in the same order, so before
    // stop-word removal index i of each list refers to the same query word.
    FWords = GetWords(FQuery, true);
    FWordsLatin.clear();
    FWordsCyr.clear();
    for (const QString& word : FWords) {
        FWordsLatin.append(TextToLatinKeyboardLayout(word));
        FWordsCyr.append(TextToCyrKeyboardLayout(word));
    }
    if (FOptions.Contains(stoKillPrepositions)) {
        // A Russian stop word typed in the wrong layout is an ordinary Latin
        // word, so the Latin forms keep every word.
        for (qsizetype i = FWords.size() - 1; i >= 0; --i) {
            // Words are removed from the end so that the remaining indices stay valid. The match
            // is case-sensitive because the words are already lower-case.
            if (StopWords().contains(FWords[i], Qt::CaseSensitive)) {
                FWords.removeAt(i);
                FWordsCyr.removeAt(i);
            }
        }
    }
    if (FOptions.Contains(stoEE)) {
        // The Latin forms hold no "ё", so only these two lists are changed.
        ReplaceYo(FWords);
        ReplaceYo(FWordsCyr);
    }
    // The words are what the user typed (a passport number, a phone): the
    // log gets their number only.
    WriteLog(QStringLiteral("SearchText.BuildWords %1").arg(FWords.size()));
}

bool TSearchText::SearchIn(const QString& AText) const
{
    // The text is lower-cased and its "ё" replaced the same way as the words, so the comparison
    // itself can be case-sensitive.
    QString text = QLocale().toLower(AText);
    if (FOptions.Contains(stoEE))
        text.replace(QChar(0x0451), QChar(0x0435));
    const bool wordStarts = FOptions.Contains(stoWordStarts);
    if (ContainsAll(text, FWords, wordStarts))
        return true;
    if (!FOptions.Contains(stoAllKeyboardLayouts))
        return false;
    // Each layout is tried as a whole: every word must come from the same list, so a text matching
    // some words in one form and the rest in another does not match.
    return ContainsAll(text, FWordsLatin, wordStarts) || ContainsAll(text, FWordsCyr, wordStarts);
}
