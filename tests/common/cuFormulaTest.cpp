/*
 * Checks the formula engine's value conversions and the life cycle of TCustomFormula and TFormula,
 * using the FormulaTest fixture. The free functions FormulaFloatToText, FormulaValueToText,
 * FormulaValueToFloat, FormulaValueToInt and FormulaValueToBool are checked against tables of
 * inputs and against the exact EFormula messages they raise. The formula objects are driven as a
 * caller would drive them. SetFormula parses the text and resolves its links at once, and Error,
 * ParseError and LinkError report what failed. CalcValue reads the values behind the links again
 * on every call, and a counting subclass shows when links are looked up and when they are read.
 */
#include "common/cuFormula.h"

#include "FormulaTestSupport.h"

#include <QStringList>
#include <cmath>
#include <limits>

using cuFormula = FormulaTest;

// Numbers get at most 15 significant digits with trailing zeros dropped, and the exponent form
// uses E with no plus sign. The table shows where the switch happens: 0.0001 stays fixed but 1E-5
// and 9E-5 do not, and 123456789012345 (15 digits) stays fixed while 1E15 does not.
// 999999999999999.9 rounds at 15 digits to 1000000000000000, which needs 16 digits, so it comes
// out as 1E15.
TEST_F(cuFormula, FloatTextIsGeneralWithFifteenDigits)
{
    struct Case
    {
        double v;
        const char* text;
    };
    const Case cases[] = {
        { 1.0 / 3, "0.333333333333333" },
        { 1e20, "1E20" },
        { 0.00001, "1E-5" },
        { 0.0001, "0.0001" },
        { 9e-5, "9E-5" },
        { 1.5, "1.5" },
        { -2.25, "-2.25" },
        { 0, "0" },
        { 123456789012345.0, "123456789012345" },
        { 1e15, "1E15" },
        { 1.5e20, "1.5E20" },
        { 999999999999999.9, "1E15" },
        { 100.12000000000001, "100.12" },
        { 0.7000000000000001, "0.7" },
        { -1e-7, "-1E-7" },
        { 3.0285714285714285, "3.02857142857143" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormulaFloatToText(c.v), QString::fromLatin1(c.text)) << c.v;
    // The second argument takes the place of the decimal point, so 5.5 is written as 5,5.
    EXPECT_EQ(FormulaFloatToText(5.5, QLatin1Char(',')), QStringLiteral("5,5"));
}

TEST_F(cuFormula, TextCoercion)
{
    // A default-constructed value has no content and reads as the empty string.
    EXPECT_EQ(FormulaValueToText(TFormulaValue()), QString());
    // Booleans are written as the words ИСТИНА and ЛОЖЬ, which the float and int conversions read
    // back as 1 and 0.
    EXPECT_EQ(FormulaValueToText(TFormulaValue::FromBool(true)), QStringLiteral("ИСТИНА"));
    EXPECT_EQ(FormulaValueToText(TFormulaValue::FromBool(false)), QStringLiteral("ЛОЖЬ"));
    EXPECT_EQ(FormulaValueToText(TFormulaValue::FromInt(-42)), QStringLiteral("-42"));
    EXPECT_EQ(FormulaValueToText(TFormulaValue::FromReal(1.0 / 3)), QStringLiteral("0.333333333333333"));
    // Currency is held raw at four decimal places: 15000 is 1.5000, written without the trailing
    // zeros (12345 in the float test is 1.2345).
    EXPECT_EQ(FormulaValueToText(TFormulaValue::FromCurrencyRaw(15000)), QStringLiteral("1.5"));
    EXPECT_EQ(FormulaValueToText(TFormulaValue::FromText(QStringLiteral("abc"))), QStringLiteral("abc"));
    // a date uses the program's date text, with the time when not midnight
    EXPECT_EQ(FormulaValueToText(TFormulaValue::FromDate(45356)), QStringLiteral("05.03.2024"));
    // The fraction .75 of a day is 18 hours, so the time 18:00:00 follows the date.
    EXPECT_EQ(FormulaValueToText(TFormulaValue::FromDate(45356.75)), QStringLiteral("05.03.2024 18:00:00"));
}

// Text is read strictly: an optional sign, digits, a point and an exponent are accepted, and a
// text that is empty reads as 0 like an empty value.
TEST_F(cuFormula, FloatCoercion)
{
    EXPECT_EQ(FormulaValueToFloat(TFormulaValue()), 0);
    EXPECT_EQ(FormulaValueToFloat(TFormulaValue::FromText(QString())), 0);
    EXPECT_EQ(FormulaValueToFloat(TFormulaValue::FromBool(true)), 1);
    EXPECT_EQ(FormulaValueToFloat(TFormulaValue::FromCurrencyRaw(12345)), 1.2345);
    EXPECT_EQ(FormulaValueToFloat(TFormulaValue::FromText(QStringLiteral("ИСТИНА"))), 1);
    EXPECT_EQ(FormulaValueToFloat(TFormulaValue::FromText(QStringLiteral("ЛОЖЬ"))), 0);
    EXPECT_EQ(FormulaValueToFloat(TFormulaValue::FromText(QStringLiteral("-1.5e2"))), -150);
    EXPECT_EQ(FormulaValueToFloat(TFormulaValue::FromText(QStringLiteral("+.5"))), 0.5);

    struct Bad
    {
        const char* text;
    };
    // Each of these texts must throw EFormula, and the message quotes the text as given. They are
    // a comma separator, the boolean words in lower case, an exponent without digits, one that
    // overflows, nan, inf, hexadecimal and a blank between digits.
    for (const char* text : { "1,5", "истина", "abc", "1e", "1e999", "nan", "inf", "0x10", "1 2" }) {
        const QString t = QString::fromUtf8(text);
        try {
            FormulaValueToFloat(TFormulaValue::FromText(t));
            ADD_FAILURE() << text;
        } catch (const EFormula& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Не удается преобразовать \"%1\" в число").arg(t));
        }
    }
    // a date is not numeric: it goes through its text
    try {
        // The message quotes the date as FormulaValueToText writes it, not its day number.
        FormulaValueToFloat(TFormulaValue::FromDate(45356));
        ADD_FAILURE();
    } catch (const EFormula& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не удается преобразовать \"05.03.2024\" в число"));
    }
}

// A real converts only when it is whole, and any value only within the 32-bit int range:
// -2147483648 passes, 2147483648 and 2^40 do not.
TEST_F(cuFormula, IntCoercion)
{
    EXPECT_EQ(FormulaValueToInt(TFormulaValue()), 0);
    EXPECT_EQ(FormulaValueToInt(TFormulaValue::FromBool(true)), 1);
    EXPECT_EQ(FormulaValueToInt(TFormulaValue::FromReal(7)), 7);
    EXPECT_EQ(FormulaValueToInt(TFormulaValue::FromText(QStringLiteral("ЛОЖЬ"))), 0);
    EXPECT_EQ(FormulaValueToInt(TFormulaValue::FromText(QStringLiteral("-2147483648"))), INT_MIN);
    EXPECT_EQ(FormulaValueToInt(TFormulaValue::FromInt(INT_MAX)), INT_MAX);

    // Returns the EFormula message, or an empty string when nothing was thrown, so a missing throw
    // shows up as a mismatch in the comparison.
    auto message = [](const TFormulaValue& v) {
        try {
            FormulaValueToInt(v);
        } catch (const EFormula& e) {
            return e.Message();
        }
        return QString();
    };
    // the message shows the number as the program writes it (Russian: 7,5)
    EXPECT_EQ(message(TFormulaValue::FromReal(7.5)),
        QStringLiteral("Не удается преобразовать \"7,5\" в целое число"));
    // 1e20 is whole but far beyond int, and its message uses the 15-digit float text 1E20.
    EXPECT_EQ(message(TFormulaValue::FromReal(1e20)),
        QStringLiteral("Не удается преобразовать \"1E20\" в целое число"));
    EXPECT_EQ(message(TFormulaValue::FromText(QStringLiteral("2147483648"))),
        QStringLiteral("Не удается преобразовать \"2147483648\" в целое число"));
    // FromInt holds 64-bit values; 1 << 40 = 1099511627776 is outside int and is quoted in full.
    EXPECT_EQ(message(TFormulaValue::FromInt(int64_t(1) << 40)),
        QStringLiteral("Не удается преобразовать \"1099511627776\" в целое число"));
    // A $ hexadecimal prefix is not accepted in formula text.
    EXPECT_EQ(message(TFormulaValue::FromText(QStringLiteral("$10"))),
        QStringLiteral("Не удается преобразовать \"$10\" в целое число"));
}

TEST_F(cuFormula, BoolCoercion)
{
    // A boolean follows the number: any nonzero value is true, including -0.5 and the text 2. An
    // empty value and the text 0.0 are false, and a text that is neither a number nor a boolean
    // word throws.
    EXPECT_TRUE(FormulaValueToBool(TFormulaValue::FromText(QStringLiteral("ИСТИНА"))));
    EXPECT_TRUE(FormulaValueToBool(TFormulaValue::FromReal(-0.5)));
    EXPECT_TRUE(FormulaValueToBool(TFormulaValue::FromText(QStringLiteral("2"))));
    EXPECT_FALSE(FormulaValueToBool(TFormulaValue()));
    EXPECT_FALSE(FormulaValueToBool(TFormulaValue::FromText(QStringLiteral("0.0"))));
    EXPECT_THROW(FormulaValueToBool(TFormulaValue::FromText(QStringLiteral("да"))), EFormula);
}

TEST_F(cuFormula, NewAndBlankFormulaHaveNoExpression)
{
    // A fresh formula reports that no formula is set. A text of only blanks and tabs counts the
    // same, with no parse error, and CalcValue raises that same message.
    TOwnedPtr<TCustomFormula> f = New<TCustomFormula>();
    EXPECT_EQ(f->Error(), QStringLiteral("Не задана формула"));
    f->SetFormula(QStringLiteral("  \t "));
    EXPECT_EQ(f->Error(), QStringLiteral("Не задана формула"));
    EXPECT_TRUE(f->ParseError().isEmpty());
    try {
        f->CalcValue();
        ADD_FAILURE();
    } catch (const EFormula& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не задана формула"));
    }
    f->SetFormula(QStringLiteral("1+1"));
    EXPECT_TRUE(f->Error().isEmpty());
    EXPECT_EQ(FormulaValueToText(f->CalcValue()), QStringLiteral("2"));
    // Clear drops both the text and the parsed tree.
    f->Clear();
    EXPECT_TRUE(f->Formula().isEmpty());
    EXPECT_EQ(f->Expression(), nullptr);
}

TEST_F(cuFormula, ErrorPrecedenceParseThenLinkThenEmpty)
{
    // Error returns the parse error when there is one and the link error otherwise. The cases
    // below each produce one of them.
    TOwnedPtr<TCustomFormula> f = New<TCustomFormula>();
    // a plain TCustomFormula resolves no link
    f->SetFormula(QStringLiteral("{Цена за сутки}*2"));
    EXPECT_TRUE(f->ParseError().isEmpty());
    EXPECT_EQ(f->LinkError(), QStringLiteral("Не найдено значение по ссылке {Цена за сутки}"));
    EXPECT_EQ(f->Error(), f->LinkError());
    // CalcValue refuses a formula that has any error, here the unresolved link.
    EXPECT_THROW(f->CalcValue(), EFormula);

    // a tree that failed the check stays attached; links are still resolved
    f->SetFormula(QStringLiteral("ЕСЛИ({x})"));
    EXPECT_EQ(f->ParseError(), QStringLiteral("Недостаточно аргументов функции ЕСЛИ"));
    EXPECT_NE(f->Expression(), nullptr);
    EXPECT_EQ(f->LinkError(), QStringLiteral("Не найдено значение по ссылке {x}"));
    EXPECT_EQ(f->Error(), f->ParseError());

    // a failed parse discards its nodes
    f->SetFormula(QStringLiteral("1+(2"));
    // Unlike the failed argument check above, an unbalanced parenthesis leaves no tree at all.
    EXPECT_EQ(f->Expression(), nullptr);
    EXPECT_EQ(f->Error(), QStringLiteral("Открывающих скобок больше, чем закрывающих"));

    // empty braces fail the check job
    f->SetFormula(QStringLiteral("{}"));
    EXPECT_EQ(f->ParseError(), QStringLiteral("Не задана ссылка"));
}

// A formula whose links answer from a table and count the calls.
class TCountingFormula : public TCustomFormula
{
public:
    int ParseCount = 0;
    // Counts GetLinkByName calls, which SetFormula makes once for each link in the text.
    int LookupCount = 0;
    // Names of the links read, one entry per GetLinkValue call whose pointer is found in Values.
    QStringList ValueReads;
    QMap<QString, TFormulaValue> Values;

    // Hands out the address of the map entry as the link, or nullptr when the name is absent,
    // which the base class reports as a link error.
    void* GetLinkByName(const QString& name) override
    {
        ++LookupCount;
        auto it = Values.find(name);
        return it == Values.end() ? nullptr : &it.value();
    }
    // Finds the key whose value lives at the link's address by a linear scan, records it, then
    // returns that value. The link must be a pointer that GetLinkByName handed out.
    TFormulaValue GetLinkValue(void* link) override
    {
        for (auto it = Values.begin(); it != Values.end(); ++it)
            if (&it.value() == link)
                ValueReads << it.key();
        return *static_cast<TFormulaValue*>(link);
    }
};

TEST_F(cuFormula, SameTextIsNotParsedTwiceAndLinksAreReadAtEveryEvaluation)
{
    // The link a appears twice and each occurrence is looked up, so LookupCount is 2 after the
    // first SetFormula.
    TOwnedPtr<TCountingFormula> f = New<TCountingFormula>();
    f->Values[QStringLiteral("a")] = TFormulaValue::FromInt(2);
    f->SetFormula(QStringLiteral("{a}*{a}"));
    EXPECT_EQ(f->LookupCount, 2);
    f->SetFormula(QStringLiteral("{a}*{a}"));
    EXPECT_EQ(f->LookupCount, 2); // same text: nothing happens

    EXPECT_EQ(FormulaValueToText(f->CalcValue()), QStringLiteral("4"));
    // The new value is seen by the next evaluation because links are read each time; the text 3 is
    // converted to a number, and 3*3 = 9.
    f->Values[QStringLiteral("a")] = TFormulaValue::FromText(QStringLiteral("3"));
    EXPECT_EQ(FormulaValueToText(f->CalcValue()), QStringLiteral("9"));
    // Two evaluations each read both links: 2 × 2 = 4 reads.
    EXPECT_EQ(f->ValueReads.size(), 4);

    // a syntax error set twice keeps the first error, parsed once
    TOwnedPtr<TCountingFormula> g = New<TCountingFormula>();
    // Two numbers with no operator between them break the structure before the link is reached.
    g->SetFormula(QStringLiteral("1 2 {a}"));
    EXPECT_EQ(g->ParseError(), QStringLiteral("Нарушена структура формулы"));
    g->SetFormula(QStringLiteral("1 2 {a}"));
    EXPECT_EQ(g->ParseError(), QStringLiteral("Нарушена структура формулы"));
}

TEST_F(cuFormula, FormulaEventsGiveLinksAndValues)
{
    // TFormula passes the two link hooks to callbacks. The name callback sets link to any pointer
    // it chooses, and the value callback fills value for that pointer.
    TOwnedPtr<TFormula> f = New<TFormula>();
    int token = 0;
    f->SetOnGetLinkByName([&](TFormula* sender, const QString& name, void*& link) {
        EXPECT_EQ(sender, f.get());
        if (name == QStringLiteral("Дата заезда"))
            link = &token;
    });
    f->SetOnGetLinkValue([&](TFormula*, void* link, TFormulaValue& value) {
        EXPECT_EQ(link, &token);
        value = TFormulaValue::FromDate(45356);
    });
    f->SetFormula(QStringLiteral("{Дата заезда}"));
    EXPECT_TRUE(f->Error().isEmpty());
    // A formula that is only the link keeps the value's date kind.
    EXPECT_EQ(f->CalcValue().Kind(), fvkDate);
    // a date used as a number fails with the date's text
    f->SetFormula(QStringLiteral("{Дата заезда}+1"));
    try {
        f->CalcValue();
        ADD_FAILURE();
    } catch (const EFormula& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не удается преобразовать \"05.03.2024\" в число"));
    }
    // unassigned events leave the defaults: nil link, empty value
    TOwnedPtr<TFormula> g = New<TFormula>();
    g->SetFormula(QStringLiteral("{x}"));
    EXPECT_EQ(g->LinkError(), QStringLiteral("Не найдено значение по ссылке {x}"));
    QStringList links;
    // With no callback assigned, no link names are offered.
    g->GetAvailableLinks(links);
    EXPECT_TRUE(links.isEmpty());
}

// The expected texts show a failure as its message after an exclamation mark.
TEST_F(cuFormula, CalcValueTranslatesHostFailures)
{
    // the host's date encoding failure and remainder by a divisor rounding to 0
    EXPECT_EQ(EvalText(QStringLiteral("ДАТА(2000;2;30)")),
        QStringLiteral("!Ошибка преобразования типов: Invalid argument to date encode"));
    EXPECT_EQ(EvalText(QStringLiteral("ОСТАТ(10;0.4)")), QStringLiteral("!Деление на ноль"));
}

// Going 10 levels past FormulaMaxDepth must be refused, whether the depth comes from nested calls
// or from a chain of operators.
TEST_F(cuFormula, NestingDepthIsLimited)
{
    // deep nesting is refused with EFormula rather than exhausting the stack
    const int n = FormulaMaxDepth + 10;
    // n calls of НЕ around the number 1, closed by n parentheses.
    QString deep = QStringLiteral("НЕ(").repeated(n) + QStringLiteral("1") + QStringLiteral(")").repeated(n);
    TOwnedPtr<TFormula> f = New<TFormula>();
    f->SetFormula(deep);
    EXPECT_EQ(f->ParseError(), QStringLiteral("Слишком глубокая вложенность формулы"));

    // A flat sum of n + 1 ones is refused as well, so a chain of binary operators counts toward
    // the depth.
    QString longSum = QStringLiteral("1") + QStringLiteral("+1").repeated(n);
    f->SetFormula(longSum);
    EXPECT_EQ(f->ParseError(), QStringLiteral("Слишком глубокая вложенность формулы"));

    // a depth that is allowed parses and evaluates
    const int ok = FormulaMaxDepth / 2 - 5;
    f->SetFormula(QStringLiteral("1") + QStringLiteral("+1").repeated(ok));
    EXPECT_TRUE(f->Error().isEmpty());
    EXPECT_EQ(FormulaValueToText(f->CalcValue()), QString::number(ok + 1));
}

// The seven messages of values and formulas, each with a formula that shows it.
TEST_F(cuFormula, SevenValueMessages)
{
    // Builds a fresh TCustomFormula for each text and returns the message CalcValue raised, or an
    // empty string when it raised none.
    auto error = [](const QString& text) {
        TOwnedPtr<TCustomFormula> f = New<TCustomFormula>();
        f->SetFormula(text);
        try {
            f->CalcValue();
        } catch (const EFormula& e) {
            return e.Message();
        }
        return QString();
    };
    struct Case
    {
        const char16_t* text;
        const char16_t* message;
    };
    const Case cases[] = {
        { u"", u"Не задана формула" },
        { u"{}", u"Не задана ссылка" },
        { u"{Гость}", u"Не найдено значение по ссылке {Гость}" },
        { u"\"1,5\"+1", u"Не удается преобразовать \"1,5\" в число" },
        { u"ПОВТОР(\"a\";2.5)", u"Не удается преобразовать \"2,5\" в целое число" },
        { u"1/(1-1)", u"Деление на ноль" },
        { u"ДАТА(2024;0;1)", u"Ошибка преобразования типов: Invalid argument to date encode" },
    };
    // Each formula must raise exactly its message; the failing text is printed with the failure.
    for (const Case& c : cases)
        EXPECT_EQ(error(QString::fromUtf16(c.text)), QString::fromUtf16(c.message))
            << QString::fromUtf16(c.text).toStdString();
    // integers print like every number: at most 15 significant digits
    EXPECT_EQ(
        FormulaValueToText(TFormulaValue::FromInt(int64_t(1) << 60)), QStringLiteral("1.15292150460685E18"));
}
