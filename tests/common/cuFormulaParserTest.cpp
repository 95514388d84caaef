/*
 * Checks the tokenizer TFormulaBriks and the parser behind TCustomFormula. Tokens prints the
 * tokens of a text as kind number and text, and TokenError returns the message of an EFormula
 * thrown by Execute. ParseError and Tree go through SetFormula, which reports failures through
 * ParseError instead of throwing, and TreeText prints the parsed tree in prefix form. The tests
 * cover token kinds, lexical and bracket errors, the bracket helpers Find and GoInsideBrackets,
 * operator priorities, and every parse message.
 */
#include "common/cuFormulaParser.h"

#include "common/cuFormulaFunctions.h"

#include "FormulaTestSupport.h"

using cuFormulaParser = FormulaTest;

namespace {

// The tokens as "kind:text" separated by blanks.
QString Tokens(const QString& text)
{
    // Any EFormula from Execute is not caught here; TokenError is for texts that fail.
    TFormulaBriks b;
    b.Execute(text);
    QStringList parts;
    for (int i = 0; i < b.Count(); ++i)
        parts << QStringLiteral("%1:%2").arg(int(b.Kinds(i))).arg(b.Values(i));
    return parts.join(QLatin1Char(' '));
}

QString TokenError(const QString& text)
{
    // Only EFormula is caught; a text that tokenizes gives the empty string.
    try {
        TFormulaBriks b;
        b.Execute(text);
    } catch (const EFormula& e) {
        return e.Message();
    }
    return {};
}

QString ParseError(const QString& text)
{
    TOwnedPtr<TCustomFormula> f = New<TCustomFormula>();
    f->SetFormula(text);
    return f->ParseError();
}

// The tree in prefix form: F(a,b) with the class names shortened.
QString TreeText(TFaExpression* e)
{
    // A static value prints as its display text, so a string shows without its outer quotes. A
    // link prints its stored name between braces, keeping any blanks in the name. A function
    // prints its registry name, with "sign" in front of a sign and its arguments in parentheses
    // only when it has any, so ПИ() prints as ПИ.
    QString s;
    if (auto* st = dynamic_cast<TFaStatic*>(e))
        return FormulaValueToText(st->Value());
    if (auto* l = dynamic_cast<TFaLink*>(e))
        return QStringLiteral("{") + l->LinkName() + QStringLiteral("}");
    auto* fn = dynamic_cast<TFaFunction*>(e);
    s = fn->FunctionClass()->Data().Name;
    if (fn->FunctionClass()->Kind() == fmkSign)
        s = QStringLiteral("sign") + s;
    QStringList args;
    for (TFaExpression* sub = e->FirstSub(); sub; sub = sub->NextSibling())
        args << TreeText(sub);
    if (!args.isEmpty())
        s += QStringLiteral("(") + args.join(QLatin1Char(',')) + QStringLiteral(")");
    return s;
}

QString Tree(const QString& text)
{
    TOwnedPtr<TCustomFormula> f = New<TCustomFormula>();
    f->SetFormula(text);
    if (!f->ParseError().isEmpty())
        return QStringLiteral("!") + f->ParseError();
    // An empty formula has no expression and prints as the empty string.
    return f->Expression() ? TreeText(f->Expression()) : QString();
}

} // namespace

TEST_F(cuFormulaParser, TokenKinds)
{
    // Kinds: 0 text with doubled quotes kept raw, 1 name (letters, digits, "_"), 2 number, 3
    // compare, 4 &, 5 infix + or -, 6 * or /, 7 sign, 8 "(", 9 ")", 10 ";", 11 link with braces
    // and inner blanks.
    EXPECT_EQ(Tokens(QStringLiteral("\"a\"\"b\" ABS_1 12.5 <>& 1+ -2*/ ( ) ; {x y}")),
        QStringLiteral("0:\"a\"\"b\" 1:ABS_1 2:12.5 3:<> 4:& 2:1 5:+ 7:- 2:2 6:* 6:/ 8:( 9:) 10:; 11:{x y}"));
    // sign or infix: after an operand it is infix; first, after an operator, "(" or ";" a sign
    EXPECT_EQ(Tokens(QStringLiteral("-1")), QStringLiteral("7:- 2:1"));
    EXPECT_EQ(Tokens(QStringLiteral("(1)-ПИ-{a}-\"s\"-(-1;+2)")),
        QStringLiteral("8:( 2:1 9:) 5:- 1:ПИ 5:- 11:{a} 5:- 0:\"s\" 5:- 8:( 7:- 2:1 10:; 7:+ 2:2 9:)"));
    // no exponent in numbers, a run of compare characters is one token
    EXPECT_EQ(Tokens(QStringLiteral("1e5")), QStringLiteral("2:1 1:e5"));
    EXPECT_EQ(Tokens(QStringLiteral("1=<2")), QStringLiteral("2:1 3:=< 2:2"));
    // letters of any script and decimal digits after the first letter; controls are skipped
    EXPECT_EQ(Tokens(QStringLiteral("Ёж\x01\n\tß٣")), QStringLiteral("1:Ёж 1:ß٣"));
    // the text ends at a character of code 0
    QString withNul = QStringLiteral("1+2");
    withNul += QChar(0);
    withNul += QLatin1Char('#');
    EXPECT_EQ(Tokens(withNul), QStringLiteral("2:1 5:+ 2:2"));
    // A text of blanks has no tokens.
    EXPECT_EQ(Tokens(QStringLiteral("   ")), QString());
}

TEST_F(cuFormulaParser, TokenErrors)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* message;
    };
    // A non-breaking space is not a blank. A number cannot start with ".". In "\"abc\"\"" the
    // doubled quote is an escaped quote, so the string never ends. ")(" fails at the first ")",
    // before the "(" is seen.
    const Case cases[] = {
        { u"1 # 2", u"Неожиданный символ: #" },
        { u"1\u00A0+2", u"Неожиданный символ: \u00A0" },
        { u".5", u"Неожиданный символ: ." },
        { u"\"abc", u"Не найден символ окончания строки" },
        { u"\"abc\"\"", u"Не найден символ окончания строки" },
        { u"{abc", u"Не найден символ окончания ссылки: }" },
        { u"1+2)", u"Закрывающих скобок больше, чем открывающих" },
        { u")(", u"Закрывающих скобок больше, чем открывающих" },
        { u"(1+2", u"Открывающих скобок больше, чем закрывающих" },
        // a lexical error wins over a broken structure
        { u"1 2 #", u"Неожиданный символ: #" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TokenError(QString::fromUtf16(c.text)), QString::fromUtf16(c.message))
            << QString::fromUtf16(c.text).toStdString();
}

TEST_F(cuFormulaParser, FindAndGoInsideBrackets)
{
    TFormulaBriks b;
    b.Execute(QStringLiteral("(1+2)*(3+4)"));
    // GoInsideBrackets takes l and r by reference and moves them inward only past brackets that
    // enclose the whole range.
    int l = 0, r = b.Count() - 1;
    b.GoInsideBrackets(l, r);
    EXPECT_EQ(l, 0); // (1+2)*(3+4) is not enclosed as a whole
    // Tokens are 0 "(", 1 "1", 2 "+", 3 "2", 4 ")", 5 "*", 6 "(", 7 "3", 8 "+", 9 "4", 10 ")".
    // Over the whole range neither "+" (at 2 and 8, both inside brackets) is found, but "*" at 5
    // is. Within 1..3 the "+" at 2 is found.
    EXPECT_EQ(b.Find(0, r, fbkPlusMinus, true), -1);
    EXPECT_EQ(b.Find(0, r, fbkMulDiv, false), 5);
    EXPECT_EQ(b.Find(1, 3, fbkPlusMinus, false), 2);

    // Calling Execute again replaces the previous tokens, so Count now describes the new text.
    b.Execute(QStringLiteral("((1+2))"));
    l = 0;
    r = b.Count() - 1;
    b.GoInsideBrackets(l, r);
    // Both enclosing pairs are stripped: tokens 2..4 are "1", "+" and "2".
    EXPECT_EQ(l, 2);
    EXPECT_EQ(r, 4);
}

TEST_F(cuFormulaParser, PrioritiesAndAssociation)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* tree;
    };
    // Minus and comparisons group to the left. A sign binds tighter than "*". A trailing ";" in an
    // argument list is ignored. Lower-case abs resolves to the registry name ABS.
    const Case cases[] = {
        { u"1+2 * 3", u"+(1,*(2,3))" },
        { u"(1+2) * 3", u"*(+(1,2),3)" },
        { u"((1+2))", u"+(1,2)" },
        { u"-2 * 3", u"*(sign-(2),3)" },
        { u"2 * -3", u"*(2,sign-(3))" },
        { u"2--3", u"-(2,sign-(3))" },
        { u"10-3-2", u"-(-(10,3),2)" },
        { u"1<2<3", u"<(<(1,2),3)" },
        { u"1+2&3", u"&(+(1,2),3)" },
        { u"1=1&1", u"=(1,&(1,1))" },
        { u"ИСТИНА", u"ИСТИНА" },
        { u"ПИ()", u"ПИ" },
        { u"ОСТАТ(10;3)", u"ОСТАТ(10,3)" },
        { u"ОСТАТ(10;3;)", u"ОСТАТ(10,3)" },
        { u"ЕСЛИ(1;(2);-(3))", u"ЕСЛИ(1,2,sign-(3))" },
        { u"\"\"\"да\"\"\"", u"\"да\"" },
        { u"{ a b }", u"{ a b }" },
        { u"abs(-2)", u"ABS(sign-(2))" },
        { u"", u"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tree(QString::fromUtf16(c.text)), QString::fromUtf16(c.tree))
            << QString::fromUtf16(c.text).toStdString();
}

// Every message of the parser and the check job, with a formula that shows it.
TEST_F(cuFormulaParser, ElevenParseMessages)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* message;
    };
    // "- - 2" lacks the argument of a sign, and "*2" lacks a left operand. The last message comes
    // from converting the number text, which is why it is in English.
    const Case cases[] = {
        { u"1 @ 2", u"Неожиданный символ: @" },
        { u"\"abc\"\"", u"Не найден символ окончания строки" },
        { u"{abc", u"Не найден символ окончания ссылки: }" },
        { u"1+2)", u"Закрывающих скобок больше, чем открывающих" },
        { u"(1+2", u"Открывающих скобок больше, чем закрывающих" },
        { u"1 2", u"Нарушена структура формулы" },
        { u"если(1;2)", u"Неизвестная функция если" },
        { u"- - 2", u"Отсутствует аргумент" },
        { u"*2", u"Отсутствует левый аргумент для функции *" },
        { u"2&", u"Отсутствует правый аргумент для функции &" },
        { u"1.2.3", u"'1.2.3' is not a valid floating point value" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(QString::fromUtf16(c.text)), QString::fromUtf16(c.message))
            << QString::fromUtf16(c.text).toStdString();
}

TEST_F(cuFormulaParser, StructureErrors)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* message;
    };
    // "=<" and "==" are single compare tokens with no registered function, so they are unknown
    // functions. An empty argument between ";" breaks the structure, while a trailing one does
    // not. The rows with an empty message parse without error.
    const Case cases[] = {
        { u"5 ПИ", u"Нарушена структура формулы" },
        { u"5 НЕТТАКОЙ(1)", u"Неизвестная функция НЕТТАКОЙ" },
        { u"()", u"Нарушена структура формулы" },
        { u";", u"Нарушена структура формулы" },
        { u"ОСТАТ(;10;3)", u"Нарушена структура формулы" },
        { u"ОСТАТ(10;;3)", u"Нарушена структура формулы" },
        { u"ОСТАТ 10", u"Нарушена структура формулы" },
        { u"ОСТАТ(", u"Открывающих скобок больше, чем закрывающих" },
        { u"НЕ(1)(2)", u"Нарушена структура формулы" },
        { u"---2", u"Отсутствует аргумент" },
        { u"2-", u"Отсутствует правый аргумент для функции -" },
        { u"-", u"Отсутствует аргумент" },
        { u"1=<2", u"Неизвестная функция =<" },
        { u"1==2", u"Неизвестная функция ==" },
        { u"\"a\"", u"" },
        { u"(1)+(2)", u"" },
        { u"ИСТИНА(1)", u"Избыток аргументов функции ИСТИНА" },
        { u"ЕСЛИ(1)", u"Недостаточно аргументов функции ЕСЛИ" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(QString::fromUtf16(c.text)), QString::fromUtf16(c.message))
            << QString::fromUtf16(c.text).toStdString();

    // И accepts any number of arguments from 2
    QString and100 = QStringLiteral("И(") + QStringLiteral("1;").repeated(99) + QStringLiteral("1)");
    EXPECT_EQ(ParseError(and100), QString());
}
