/*
 * Table-driven checks of TSearchText: splitting text into words, mapping text between the Russian
 * and Latin keyboard layouts, building a query's word lists under its options, and matching a text
 * against a query. SetQuery and SetOptions together decide the words. The log shows they are built
 * once for each distinct query and option set, whatever order the options come in.
 */
#include "lists/unSearchText.h"

#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

// Letters, digits, underscore and modifier letters join a word; the hyphen, dot, comma and blank
// split words. A run of separators gives no empty word, and ToLower applies to Cyrillic as well.
TEST(SearchTextTest, GetWordsSplitsOnEverythingButLettersDigitsAndUnderscore)
{
    struct Case
    {
        QString Text;
        bool ToLower;
        QStringList Words;
    };
    const Case cases[] = {
        { QStringLiteral("a_b c"), false, { QStringLiteral("a_b"), QStringLiteral("c") } },
        { QStringLiteral("  "), false, {} }, { QString(), true, {} },
        { QStringLiteral("ИВАНОВА-ПЕТРОВА"), true, { QStringLiteral("иванова"), QStringLiteral("петрова") } },
        { QStringLiteral("ИВАНОВА"), false, { QStringLiteral("ИВАНОВА") } },
        { QStringLiteral("д.5, кв.12 д.5"), false,
            { QStringLiteral("д"), QStringLiteral("5"), QStringLiteral("кв"), QStringLiteral("12"),
                QStringLiteral("д"), QStringLiteral("5") } },
        { QStringLiteral("ʼx"), false, { QStringLiteral("ʼx") } }, // a modifier letter belongs to the word
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSearchText::GetWords(c.Text, c.ToLower), c.Words) << c.Text.toStdString();
}

// Each mapping converts only characters of the other layout: ghbdtn becomes привет, while Cyrillic
// text passes through the Cyrillic mapping unchanged. Digits and the backquote are the same in
// both layouts, and Ё sits on the ~ key.
TEST(SearchTextTest, KeyboardLayouts)
{
    struct Case
    {
        QString Text;
        QString ToCyr;
        QString ToLatin;
    };
    const Case cases[] = {
        { QStringLiteral("ghbdtn"), QStringLiteral("привет"), QStringLiteral("ghbdtn") },
        { QStringLiteral("руддщ"), QStringLiteral("руддщ"), QStringLiteral("hello") },
        { QStringLiteral("`1234"), QStringLiteral("`1234"), QStringLiteral("`1234") },
        // Punctuation that is its own lower case maps to the upper-case key.
        { QStringLiteral(".,;[]'"), QStringLiteral("ЮБЖХЪЭ"), QStringLiteral("/,;[]'") },
        { QStringLiteral("qQ~"), QStringLiteral("йЙЁ"), QStringLiteral("qQ~") },
        { QStringLiteral("юЮ.хъжэбё"), QStringLiteral("юЮЮхъжэбё"), QStringLiteral("../[];',~") },
        { QStringLiteral("ЁЛКА"), QStringLiteral("ЁЛКА"), QStringLiteral("~KRF") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TSearchText::TextToCyrKeyboardLayout(c.Text), c.ToCyr) << c.Text.toStdString();
        EXPECT_EQ(TSearchText::TextToLatinKeyboardLayout(c.Text), c.ToLatin) << c.Text.toStdString();
    }
}

// With stoKillPrepositions the Cyrillic lists lose в. WordsLatin converts each typed word, so d,
// from в, stays. stoEE turns ё into е in Words and WordsCyr only, while the Latin form of Ёлкино
// keeps ~krbyj.
TEST(SearchTextTest, BuildWordsDropsStopWordsAndReadsYoAsYe)
{
    TTestLog log;
    TSearchText query;
    query.SetOptions({ stoKillPrepositions });
    query.SetQuery(QStringLiteral("Отель в Ёлкино"));
    EXPECT_EQ(query.Words(), (QStringList { QStringLiteral("отель"), QStringLiteral("ёлкино") }));
    EXPECT_EQ(query.WordsCyr(), (QStringList { QStringLiteral("отель"), QStringLiteral("ёлкино") }));
    // The stop word typed in the wrong layout is an ordinary Latin word.
    EXPECT_EQ(query.WordsLatin(),
        (QStringList { QStringLiteral("jntkm"), QStringLiteral("d"), QStringLiteral("~krbyj") }));

    log.Clear();
    query.SetOptions({ stoKillPrepositions, stoEE });
    EXPECT_EQ(query.Words(), (QStringList { QStringLiteral("отель"), QStringLiteral("елкино") }));
    EXPECT_EQ(query.WordsCyr(), (QStringList { QStringLiteral("отель"), QStringLiteral("елкино") }));
    EXPECT_EQ(query.WordsLatin().last(), QStringLiteral("~krbyj"));
    // The log counts the words and never names one.
    EXPECT_EQ(log.Lines(), (QStringList { QStringLiteral("I;SearchText.BuildWords 2") }));

    // An equal value builds nothing again.
    log.Clear();
    query.SetQuery(QStringLiteral("Отель в Ёлкино"));
    query.SetOptions({ stoEE, stoKillPrepositions });
    EXPECT_TRUE(log.Lines().isEmpty());

    // "зато" is listed twice and whole words only are stop words.
    query.SetQuery(QStringLiteral("зато затон"));
    EXPECT_EQ(query.Words(), (QStringList { QStringLiteral("затон") }));
}

// Every query word must occur somewhere in the text, in any order and case, so "иван петр" matches
// "Петров Иван". Without stoWordStarts a word may match inside another, like ван in Иван; with it,
// only at a word start, like Ванов after the hyphen. ё and е differ unless stoEE is set, and an
// empty query matches any text.
TEST(SearchTextTest, SearchInPerOption)
{
    struct Case
    {
        TSearchTextOptions Options;
        QString Query;
        QString Text;
        bool Found;
    };
    const Case cases[] = {
        { {}, QString(), QStringLiteral("anything"), true },
        { {}, QStringLiteral("иван петр"), QStringLiteral("Петров Иван"), true },
        { {}, QStringLiteral("иван петр"), QStringLiteral("Иван Сидоров"), false },
        { {}, QStringLiteral("ван"), QStringLiteral("Иван"), true },
        { { stoWordStarts }, QStringLiteral("ван"), QStringLiteral("Иван"), false },
        { { stoWordStarts }, QStringLiteral("ван"), QStringLiteral("Иван-Ванов"), true },
        { {}, QStringLiteral("ёлкино"), QStringLiteral("Елкино"), false },
        { { stoEE }, QStringLiteral("ёлкино"), QStringLiteral("ЁЛКИНО"), true },
        { { stoEE }, QStringLiteral("елкино"), QStringLiteral("Ёлкино"), true },
        { {}, QStringLiteral("ghbdtn"), QStringLiteral("Привет"), false },
        { { stoAllKeyboardLayouts }, QStringLiteral("ghbdtn"), QStringLiteral("Привет"), true },
        { { stoAllKeyboardLayouts }, QStringLiteral("руддщ"), QStringLiteral("Hello"), true },
        { {}, QStringLiteral("отель в городе"), QStringLiteral("Отель городе"), false },
        { { stoKillPrepositions }, QStringLiteral("отель в городе"), QStringLiteral("Отель городе"), true },
    };
    // A fresh query for each case, so that no case's options or words carry over into the next.
    for (const Case& c : cases) {
        TSearchText query;
        query.SetOptions(c.Options);
        query.SetQuery(c.Query);
        EXPECT_EQ(query.SearchIn(c.Text), c.Found) << c.Query.toStdString() << " in " << c.Text.toStdString();
    }
}
