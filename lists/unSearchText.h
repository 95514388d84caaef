// The rules by which a typed search text is cut into words and read as if it
// had been typed in the other keyboard layout (Russian ЙЦУКЕН against Latin
// QWERTY), and a small query object holding one query in three forms.
//
// The class functions are pure and thread-safe; a query object is used by
// one thread at a time.
#pragma once

#include "common/cuTypes.h"

#include <QString>
#include <QStringList>

enum TSearchTextOption {
    stoKillPrepositions, // stop words are dropped from the query
    stoWordStarts, // words match only at the start of a word of the text
    stoEE, // "ё" is read as "е"
    stoAllKeyboardLayouts, // the query also matches in its other-layout forms
};
using TSearchTextOptions = TSet<TSearchTextOption, 4>;

class TSearchText
{
public:
    // The words of S: runs of letters, decimal digits and "_"; every other
    // character splits. Order and duplicates kept; with AToLower each word is
    // lower-cased by the user's locale.
    static QStringList GetWords(const QString& S, bool AToLower);
    // S as it would read had its keys been pressed with the Latin layout
    // active; characters off the keyboard tables are copied.
    static QString TextToLatinKeyboardLayout(const QString& S);
    // The same with the Cyrillic layout active.
    static QString TextToCyrKeyboardLayout(const QString& S);

    const TSearchTextOptions& Options() const { return FOptions; }
    // A different value is stored and the words are built again.
    void SetOptions(const TSearchTextOptions& AValue);
    const QString& Query() const { return FQuery; }
    void SetQuery(const QString& AValue);

    // The query's words (lower case), their Latin-layout and Cyrillic-layout
    // forms. After stop words go the three lists no longer line up.
    const QStringList& Words() const { return FWords; }
    const QStringList& WordsLatin() const { return FWordsLatin; }
    const QStringList& WordsCyr() const { return FWordsCyr; }

    // Whether AText matches the query: lower-cased by the locale ("ё" read as
    // "е" with stoEE), it holds every word of Words — or, with
    // stoAllKeyboardLayouts, every word of WordsLatin or every word of
    // WordsCyr; with stoWordStarts a word counts only at a word start. An
    // empty query matches every text.
    bool SearchIn(const QString& AText) const;

private:
    void BuildWords();

    TSearchTextOptions FOptions;
    QString FQuery;
    QStringList FWords;
    QStringList FWordsLatin;
    QStringList FWordsCyr;
};
