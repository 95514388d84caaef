/*
 * Tests the text writers: the tag helpers and indentation of TXmlCodeWriter, the indent and
 * line-end switches and printf-style Write of TCodeWriter, and the static XML escape and unescape
 * functions. The escape and unescape tests are tables of input, options and expected output, and
 * each row names its input when it fails.
 */
#include "common/cuCodeWriters.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

TEST(CodeWriters, IndentsOnlyAtLineStartAndEndsEveryLineWithCrLf)
{
    TXmlCodeWriter w;
    // By default a level indents by one tab.
    EXPECT_EQ(w.IndentCharCount(), 1);
    EXPECT_EQ(w.IndentChar(), QLatin1Char('\t'));
    w.OpenTag(u"A");
    w.Writeln();
    w.LevelInc();
    // Two levels before B give it two tabs; the indent is written only at the start of a line, so
    // the attributes that follow on the same line get none.
    w.LevelInc();
    w.BeginTag(u"B");
    w.WriteFlag(u"f");
    w.WriteParam(u"x", u"1");
    w.WriteParamQuote(u"y", u"a b");
    w.EndTagAndClose();
    w.Writeln();
    w.LevelDec();
    w.OpenTagAndClose(u"C");
    w.Writeln();
    w.LevelDec();
    w.CloseTag(u"A");
    EXPECT_EQ(w.Level(), 0);
    // Every line ends with CR LF, the last one included, and the level is back at 0 after the two
    // decrements.
    EXPECT_EQ(w.Text(), QStringLiteral("<A>\r\n\t\t<B f x=1 y=\"a b\"/>\r\n\t<C/>\r\n</A>\r\n"));
}

TEST(CodeWriters, SwitchesAndFormatting)
{
    TCodeWriter w;
    EXPECT_TRUE(w.UseIndents());
    EXPECT_TRUE(w.UseReturns());
    w.SetIndentChar(QLatin1Char('.'));
    w.SetIndentCharCount(2);
    w.LevelInc();
    // Level 1 with two dots per level would indent, yet an empty write starts no line at all.
    w.Write(u""); // nothing, not even an indented line
    EXPECT_TRUE(w.Strings().isEmpty());
    // %s and %d take the listed strings in order and %% gives one percent sign, so at level 1 the
    // line starts "..a=5%".
    w.Write(u"%s=%d%%", { QStringLiteral("a"), QStringLiteral("5") });
    w.SetUseReturns(false);
    // With returns off the Writeln does nothing, so "!" continues the same line.
    w.Writeln(); // ignored
    w.WriteText(u"!");
    w.SetUseReturns(true);
    w.Writeln();
    w.SetUseIndents(false);
    // With indents off the new line starts with "x" and no dots.
    w.WriteText(u"x");
    EXPECT_EQ(w.Strings(), QStringList({ QStringLiteral("..a=5%!"), QStringLiteral("x") }));
}

TEST(CodeWriters, StringToXmlString)
{
    struct Case
    {
        QString in;
        bool simple;
        QString out;
        // The expected value of the function's second output flag; "a b", "a/b" and a doubled
        // quote set it, while plain text and the escaped forms do not.
        bool cover;
    } cases[] = {
        { QStringLiteral("plain"), false, QStringLiteral("plain"), false },
        { QStringLiteral("a b"), false, QStringLiteral("a b"), true },
        { QStringLiteral("\"<&>'"), false, QStringLiteral("&quot;&lt;&amp;&gt;'"), false },
        { QStringLiteral("\t\n\r\x1f"), false, QStringLiteral("&#9;&#10;&#13;&#31;"), false },
        { QString(QChar(0)) + QStringLiteral("ж"), false, QString(QChar(0)) + QStringLiteral("ж"), false },
        { QStringLiteral("a/b"), false, QStringLiteral("a/b"), true },
        { QStringLiteral("a\"b"), true, QStringLiteral("a\"\"b"), true },
        { QStringLiteral("<&'"), true, QStringLiteral("<&'"), false },
        { QStringLiteral("a>b"), true, QStringLiteral("a>b"), true },
        { QStringLiteral("a\tb"), true, QStringLiteral("a\tb"), true },
        { QStringLiteral("a\nb"), true, QStringLiteral("a\nb"), true },
        { QStringLiteral("a/b"), true, QStringLiteral("a/b"), true },
    };
    for (const Case& c : cases) {
        // Starts the flag at the opposite of the expected value, so the check proves that the
        // function sets it in both directions.
        bool cover = !c.cover;
        EXPECT_EQ(TXmlCodeWriter::StringToXmlString(c.in, c.simple, cover), c.out) << c.in.toStdString();
        EXPECT_EQ(cover, c.cover) << c.in.toStdString();
    }
}

TEST(CodeWriters, XmlStringToString)
{
    struct Case
    {
        QString in;
        // How many quote characters to collapse, counted from the end; -1 collapses every doubled
        // pair, so 2 collapses one pair and 1 collapses none.
        int quotes;
        // How many "&" to examine; 0 leaves the text untouched and -1 examines them all. Decimal
        // and lowercase-hex references up to 65535 decode, while larger values, "&apos;" and "&#X"
        // stay as written.
        int amps;
        QString out;
    } cases[] = {
        { QStringLiteral("&#65;"), 0, 1, QStringLiteral("A") },
        { QStringLiteral("&#x41;&#x4a;"), 0, 2, QStringLiteral("AJ") },
        { QStringLiteral("&#70000;"), 0, 1, QStringLiteral("&#70000;") },
        { QStringLiteral("&#65535;"), 0, 1, QString(QChar(0xFFFF)) },
        { QStringLiteral("&apos;"), 0, 1, QStringLiteral("&apos;") },
        { QStringLiteral("a & b"), 0, 1, QStringLiteral("a & b") },
        { QStringLiteral("a & b;"), 0, 1, QStringLiteral("a & b;") },
        { QStringLiteral("&&lt;"), 0, 2, QStringLiteral("&<") },
        { QStringLiteral("&#;&#x;&#X41;"), 0, 3, QStringLiteral("&#;&#x;&#X41;") },
        { QStringLiteral("&quot;&lt;&gt;&amp;amp;"), 0, 4, QStringLiteral("\"<>&amp;") },
        { QStringLiteral("&#65;"), 0, 0, QStringLiteral("&#65;") }, // no "&" counted: untouched
        { QStringLiteral("a\"\"b"), 2, 0, QStringLiteral("a\"b") },
        { QStringLiteral("\"\"\""), -1, 0, QStringLiteral("\"\"") },
        { QStringLiteral("a\"\"b\"\"c"), 2, 0, QStringLiteral("a\"\"b\"c") }, // from the end, one pair
        { QStringLiteral("a\"\"b\"\"c"), 1, 0, QStringLiteral("a\"\"b\"\"c") },
        { QStringLiteral("a\"\"b\"\"c"), -1, 0, QStringLiteral("a\"b\"c") },
        { QStringLiteral("&quot;&quot;"), -1, -1, QStringLiteral("\"\"") }, // quotes collapse before entities
    };
    for (const Case& c : cases)
        EXPECT_EQ(TXmlCodeWriter::XmlStringToString(c.in, c.quotes, c.amps), c.out) << c.in.toStdString();
}

TEST(CodeWriters, DecodingManyAmpersandsStaysLinear)
{
    // "&" after "&" without a ";" must not rescan the rest of the text each time
    const QString text = QString(200000, QLatin1Char('&')) + QStringLiteral("&#65;");
    // -1 examines every "&"; the 200000 bare ampersands stay and only the reference at the end
    // becomes "A", giving 200001 characters.
    const QString out = TXmlCodeWriter::XmlStringToString(text, 0, -1);
    EXPECT_EQ(out.size(), 200001);
    EXPECT_EQ(out.back(), QLatin1Char('A'));
}
