/*
 * Checks the registry of formula functions and the results of evaluating formulas with them. The
 * first tests walk the registry returned by GetFaFunctionList and compare each class's name,
 * argument limits, kind, help and samples against fixed expectations. Most later tests are tables
 * of TGolden rows run through CheckTable. Each row's formula is evaluated by EvalText and its
 * display text is compared, where an error shows as "!" followed by its message. Further tests
 * cover short-circuiting, ЕСЛИОШИБКА, English number settings, the order in which links are read
 * (recorded by TOrderFormula) and results that are not finite.
 */
#include "common/cuFormulaFunctions.h"

#include "FormulaTestSupport.h"

#include <QMap>
#include <climits>

using cuFormulaFunctions = FormulaTest;

namespace {

// One expected evaluation: both members are UTF-16 literals turned into QString with
// QString::fromUtf16 when checked.
struct TGolden
{
    const char16_t* formula;
    const char16_t* result; // the text of the value, or "!" and the error
};

// Every sample formula of the registry with its result (today is
// 5 March 2024, day 45356; Russian format settings).
const TGolden GoldenExamples[] = {
    { u"1+1", u"2" },
    { u"1+10+10.5", u"21.5" },
    { u"10-3", u"7" },
    { u"2*3", u"6" },
    { u"10/2", u"5" },
    { u"10.6/3.5", u"3.02857142857143" },
    { u"ОСТАТ(10;3)", u"1" },
    { u"ОСТАТ(6;2)", u"0" },
    { u"ОСТАТ(-7;5)", u"-2" },
    { u"ОСТАТ(100;-30)", u"10" },
    { u"1>0", u"ИСТИНА" },
    { u"100>200", u"ЛОЖЬ" },
    { u"1>=0", u"ИСТИНА" },
    { u"10>=9+1", u"ИСТИНА" },
    { u"5>=6", u"ЛОЖЬ" },
    { u"10<20", u"ИСТИНА" },
    { u"0<=1", u"ИСТИНА" },
    { u"9+1<=10", u"ИСТИНА" },
    { u"6<=5", u"ЛОЖЬ" },
    { u"1=2", u"ЛОЖЬ" },
    { u"\"Текст\"=\"текст\"", u"ЛОЖЬ" },
    { u"\"Текст\"=\"Текст\"", u"ИСТИНА" },
    { u"1<>2", u"ИСТИНА" },
    { u"\"Текст\"<>\"Текст\"", u"ЛОЖЬ" },
    { u"НЕ(ИСТИНА)", u"ЛОЖЬ" },
    { u"НЕ(ЛОЖЬ)", u"ИСТИНА" },
    { u"И(1>0;2>1;ИСТИНА)", u"ИСТИНА" },
    { u"И(1>0;2>3;5=5)", u"ЛОЖЬ" },
    { u"ИЛИ(1>0;2>1;0=1)", u"ИСТИНА" },
    { u"ИЛИ(1>0;2>3)", u"ИСТИНА" },
    { u"ИЛИ(1=0;ЛОЖЬ)", u"ЛОЖЬ" },
    { u"СУММ(1;2;3;4)", u"10" },
    { u"СУММ(1;-1)", u"0" },
    { u"МИН(1;5;0;3)", u"0" },
    { u"МИН(10;-8)", u"-8" },
    { u"МАКС(1;5;0;3)", u"5" },
    { u"МАКС(8;-10)", u"8" },
    { u"ABS(123)", u"123" },
    { u"ABS(-123)", u"123" },
    { u"ЕЧЁТН(2)", u"ИСТИНА" },
    { u"ЕЧЁТН(3)", u"ЛОЖЬ" },
    { u"ЕЧЁТН(-1000)", u"ИСТИНА" },
    { u"ЕЧЁТН(0)", u"ИСТИНА" },
    { u"СРЗНАЧ(2;3)", u"2.5" },
    { u"СРЗНАЧ(1;1;100)", u"34" },
    { u"ЕСЛИ(35>=18;\"Взрослый\";\"Ребенок\")", u"Взрослый" },
    { u"ЕСЛИ(\"Текст\"=\"текст\";\"Равны\";\"Отличаются\")", u"Отличаются" },
    { u"ЕСЛИ(5>0;\"Положительное\")", u"Положительное" },
    { u"ЕСЛИОШИБКА(10*10;\"Ошибка при расчете\")", u"100" },
    { u"ЕСЛИОШИБКА(5/0;\"Ошибка при расчете\")", u"Ошибка при расчете" },
    { u"ЗНАЧЕН(\"100\")", u"100" },
    { u"ЗНАЧЕН(\"\")", u"!Не удается преобразовать \"\" в число" },
    { u"ЗНАЧЕН(\"ABC\")", u"!Не удается преобразовать \"ABC\" в число" },
    { u"ЗНАЧЕН(\"100m\")", u"!Не удается преобразовать \"100m\" в число" },
    { u"ЗНАЧЕН(\"1000.35\")", u"1000.35" },
    { u"ЗНАЧЕН(\"1 000,35\")", u"1000.35" },
    { u"ЗНАЧЕН(\"2\"&\"0\")", u"20" },
    { u"ЗНАЧЕН(ИСТИНА)", u"1" },
    { u"ЗНАЧЕН(ЛОЖЬ)", u"0" },
    { u"ЗНАК(10.5)", u"1" },
    { u"ЗНАК(-4)", u"-1" },
    { u"ЗНАК(1+2-3)", u"0" },
    { u"ОКРУГЛ(100.12345678;2)", u"100.12" },
    { u"ОКРУГЛ(0.666;1)", u"0.7" },
    { u"ОКРУГЛ(3.02)", u"3" },
    { u"ОКРУГЛ(123456.789;-2)", u"123500" },
    { u"ОКРУГЛВВЕРХ(5.9)", u"6" },
    { u"ОКРУГЛВВЕРХ(2.1)", u"3" },
    { u"ОКРУГЛВВЕРХ(-5.9)", u"-6" },
    { u"ОКРУГЛВВЕРХ(-2.1)", u"-3" },
    { u"ОКРУГЛВНИЗ(5.9)", u"5" },
    { u"ОКРУГЛВНИЗ(2.1)", u"2" },
    { u"ОКРУГЛВНИЗ(-5.9)", u"-5" },
    { u"ОКРУГЛВНИЗ(-2.1)", u"-2" },
    { u"ПИ", u"3.14159265358979" },
    { u"СУММАПРОПИСЬЮ(17)", u"Семнадцать" },
    { u"СУММАПРОПИСЬЮ(123.45;\"рубль\";\"рубля\";\"рублей\";\"копейка\";\"копейки\";\"копеек\")",
        u"Сто двадцать три рубля 45 копеек" },
    { u"СУММАПРОПИСЬЮ(10000;\"руб.\";\"руб.\";\"руб.\";\"коп.\";\"коп.\";\"коп.\";ИСТИНА)",
        u"Десять тысяч руб. 00 коп." },
    { u"\"Ю\"&\"Питер\"", u"ЮПитер" },
    { u"\"10\"&\"5\"&\" км\"", u"105 км" },
    { u"ПСТР(\"Январь\";1;3)", u"Янв" },
    { u"ПСТР(\"Август\";3;4)", u"густ" },
    { u"ПСТР(\"123456789\";7;2)", u"78" },
    { u"НАЙТИ(\"тур\";\"Сатурн\")", u"3" },
    { u"НАЙТИ(\"М\";\"Марс\")", u"1" },
    { u"НАЙТИ(\"м\";\"Марс\")", u"" },
    { u"НАЙТИ(\"Е\";\"Сатурн\")", u"" },
    { u"ПОИСК(\"тур\";\"Сатурн\")", u"3" },
    { u"ПОИСК(\"М\";\"Марс\")", u"1" },
    { u"ПОИСК(\"м\";\"Марс\")", u"1" },
    { u"ПОИСК(\"Е\";\"Сатурн\")", u"" },
    { u"ПОДСТАВИТЬ(\"Брус, доска, вагонка\";\",\";\" и\")", u"Брус и доска и вагонка" },
    { u"ПОДСТАВИТЬ(\"А р х и п е л а г\";\" \";\"\")", u"Архипелаг" },
    { u"ПОДСТАВИТЬ(\"65.00+22.00-7.00\";\".00\";\"\")", u"65+22-7" },
    { u"ПОВТОР(\"Еле\";2)", u"ЕлеЕле" },
    { u"ПОВТОР(\"25\";10)", u"25252525252525252525" },
    { u"ПРОПИСН(\"Земля\")", u"ЗЕМЛЯ" },
    { u"СТРОЧН(\"ПодТекст\")", u"подтекст" },
    { u"ЛЕВСИМВ(\"Велосипед\")", u"В" },
    { u"ЛЕВСИМВ(\"Велосипед\";4)", u"Вело" },
    { u"ПРАВСИМВ(\"Мотоцикл\")", u"л" },
    { u"ПРАВСИМВ(\"Мотоцикл\";4)", u"цикл" },
    { u"ДЛСТР(\"Луна\")", u"4" },
    { u"ДЛСТР(\"\")", u"0" },
    { u"КОЛВХ(\"и\";\"Пираньи\")", u"2" },
    { u"КОЛВХ(\"ку\";\"Кукуруза\")", u"1" },
    { u"ТЕКСТ(СЕГОДНЯ;\"Д-М-ГГ\")", u"5-3-24" },
    { u"ТЕКСТ(СЕГОДНЯ;\"ДД ММММ\")", u"05 марта" },
    { u"ТЕКСТ(ДАТА(2000;12;31);\"ДД.ММ.ГГГГ\")", u"31.12.2000" },
    { u"ДАТА(2000;12;31)", u"36891" },
    { u"ДАТАЗНАЧ(\"2000.12.31\")", u"36891" },
    { u"ДАТАЗНАЧ(\"01.01.2010\")", u"40179" },
    { u"СЕГОДНЯ", u"45356" },
    { u"ТЕКСТ(СЕГОДНЯ;\"ДД.ММ.ГГГГ\")", u"05.03.2024" },
    { u"ДЕНЬ(ДАТА(2000;4;30))", u"30" },
    { u"ДЕНЬ(СЕГОДНЯ)", u"5" },
    { u"МЕСЯЦ(ДАТА(2000;4;30))", u"4" },
    { u"МЕСЯЦ(СЕГОДНЯ)", u"3" },
    { u"ГОД(ДАТА(2000;4;30))", u"2000" },
    { u"ГОД(СЕГОДНЯ)", u"2024" },
    { u"ДНИ(СЕГОДНЯ;ДАТА(2000;4;30))", u"8710" },
    { u"ДНИ(СЕГОДНЯ;СЕГОДНЯ)", u"0" },
    { u"ДЕНЬНЕД(СЕГОДНЯ)", u"2" },
    { u"ДЕНЬНЕД(ДАТА(2000;1;1))", u"6" },
    { u"ДАТАМЕС(СЕГОДНЯ;2)", u"45417" },
    { u"ТЕКСТ(ДАТАМЕС(СЕГОДНЯ;2);\"ДД.ММ.ГГГГ\")", u"05.05.2024" },
    { u"ДАТАМЕС(ДАТА(2000;1;20);-1)", u"36514" },
    { u"КОНМЕСЯЦА(СЕГОДНЯ)", u"45382" },
    { u"ТЕКСТ(КОНМЕСЯЦА(СЕГОДНЯ);\"ДД.ММ.ГГГГ\")", u"31.03.2024" },
    { u"КОНМЕСЯЦА(ДАТА(2000;2;1);-1)", u"36556" },
};

// Evaluates every row in the half-open range [begin, end) and keeps going after a mismatch,
// because EXPECT_EQ does not stop the test; the streamed formula text names the failing row. An
// empty range checks nothing.
void CheckTable(const TGolden* begin, const TGolden* end)
{
    for (const TGolden* c = begin; c != end; ++c)
        EXPECT_EQ(EvalText(QString::fromUtf16(c->formula)), QString::fromUtf16(c->result))
            << QString::fromUtf16(c->formula).toStdString();
}

} // namespace

TEST_F(cuFormulaFunctions, RegistryHoldsTheFunctionsInOrder)
{
    // Expected registry data for one class: its ClassName, its symbol or name, its MinArgs and
    // MaxArgs, and its Kind.
    struct Entry
    {
        const char* cls;
        const char16_t* name;
        int min, max;
        TFaMethodKind kind;
    };
    // Expected MaxArgs for functions that take an open-ended number of arguments, such as И, ИЛИ,
    // СУММ, МИН, МАКС and СРЗНАЧ.
    const int any = INT_MAX;
    // Matched to the registry by position, so adding or moving a registered class means adding or
    // moving its row here. "+" and "-" each appear twice, once as a sign of kind fmkSign and once
    // as an infix operator.
    const Entry entries[] = {
        { "TFaSignPlus", u"+", 1, 1, fmkSign },
        { "TFaSignMinus", u"-", 1, 1, fmkSign },
        { "TFaPlus", u"+", 2, 2, fmkPlusMinus },
        { "TFaMinus", u"-", 2, 2, fmkPlusMinus },
        { "TFaMul", u"*", 2, 2, fmkMulDiv },
        { "TFaDiv", u"/", 2, 2, fmkMulDiv },
        { "TFaMod", u"ОСТАТ", 2, 2, fmkFunction },
        { "TFaMore", u">", 2, 2, fmkCompare },
        { "TFaMoreEqual", u">=", 2, 2, fmkCompare },
        { "TFaLess", u"<", 2, 2, fmkCompare },
        { "TFaLessEqual", u"<=", 2, 2, fmkCompare },
        { "TFaEqual", u"=", 2, 2, fmkCompare },
        { "TFaNotEqual", u"<>", 2, 2, fmkCompare },
        { "TFaFalse", u"ЛОЖЬ", 0, 0, fmkFunction },
        { "TFaTrue", u"ИСТИНА", 0, 0, fmkFunction },
        { "TFaNot", u"НЕ", 1, 1, fmkFunction },
        { "TFaAnd", u"И", 2, any, fmkFunction },
        { "TFaOr", u"ИЛИ", 2, any, fmkFunction },
        { "TFaSumm", u"СУММ", 2, any, fmkFunction },
        { "TFaMin", u"МИН", 2, any, fmkFunction },
        { "TFaMax", u"МАКС", 2, any, fmkFunction },
        { "TFaAbs", u"ABS", 1, 1, fmkFunction },
        { "TFaOdd", u"ЕЧЁТН", 1, 1, fmkFunction },
        { "TFaSrZnach", u"СРЗНАЧ", 1, any, fmkFunction },
        { "TFaIf", u"ЕСЛИ", 2, 3, fmkFunction },
        { "TFaIfError", u"ЕСЛИОШИБКА", 2, 2, fmkFunction },
        { "TFaToInt", u"ЗНАЧЕН", 1, 1, fmkFunction },
        { "TFaSignOf", u"ЗНАК", 1, 1, fmkFunction },
        { "TFaRoundTo", u"ОКРУГЛ", 1, 2, fmkFunction },
        { "TFaRoundUp", u"ОКРУГЛВВЕРХ", 1, 1, fmkFunction },
        { "TFaRoundDown", u"ОКРУГЛВНИЗ", 1, 1, fmkFunction },
        { "TFaPi", u"ПИ", 0, 0, fmkFunction },
        { "TFaCurrToText", u"СУММАПРОПИСЬЮ", 1, 8, fmkFunction },
        { "TFaConcat", u"&", 2, 2, fmkConcat },
        { "TFaSubstring", u"ПСТР", 3, 3, fmkFunction },
        { "TFaFind", u"НАЙТИ", 2, 2, fmkFunction },
        { "TFaFindIC", u"ПОИСК", 2, 2, fmkFunction },
        { "TFaReplace", u"ПОДСТАВИТЬ", 3, 3, fmkFunction },
        { "TFaRepeat", u"ПОВТОР", 2, 2, fmkFunction },
        { "TFaUpper", u"ПРОПИСН", 1, 1, fmkFunction },
        { "TFaLower", u"СТРОЧН", 1, 1, fmkFunction },
        { "TFaCopyLeft", u"ЛЕВСИМВ", 1, 2, fmkFunction },
        { "TFaCopyRight", u"ПРАВСИМВ", 1, 2, fmkFunction },
        { "TFaLength", u"ДЛСТР", 1, 1, fmkFunction },
        { "TFaCountIn", u"КОЛВХ", 2, 2, fmkFunction },
        { "TFaText", u"ТЕКСТ", 2, 2, fmkFunction },
        { "TFaDate", u"ДАТА", 3, 3, fmkFunction },
        { "TFaDateFromStr", u"ДАТАЗНАЧ", 1, 1, fmkFunction },
        { "TFaToday", u"СЕГОДНЯ", 0, 0, fmkFunction },
        { "TFaDay", u"ДЕНЬ", 1, 1, fmkFunction },
        { "TFaMonth", u"МЕСЯЦ", 1, 1, fmkFunction },
        { "TFaYear", u"ГОД", 1, 1, fmkFunction },
        { "TFaDaysBetween", u"ДНИ", 2, 2, fmkFunction },
        { "TFaDayOfTheWeek", u"ДЕНЬНЕД", 1, 1, fmkFunction },
        { "TFaIncMonth", u"ДАТАМЕС", 2, 2, fmkFunction },
        { "TFaMonthEnd", u"КОНМЕСЯЦА", 1, 2, fmkFunction },
    };
    const TFaFunctionList& list = GetFaFunctionList();
    // Both counts are asserted so that index i is valid in both arrays; either failure ends the
    // test before the loop.
    ASSERT_EQ(list.Count(), 56);
    ASSERT_EQ(std::size(entries), 56u);
    for (int i = 0; i < list.Count(); ++i) {
        const TFaFunctionClass cls = list.Items(i);
        const Entry& e = entries[i];
        EXPECT_EQ(cls->ClassName(), QString::fromLatin1(e.cls)) << i;
        EXPECT_EQ(cls->Data().Name, QString::fromUtf16(e.name)) << i;
        EXPECT_EQ(cls->Data().MinArgs, e.min) << e.cls;
        EXPECT_EQ(cls->Data().MaxArgs, e.max) << e.cls;
        EXPECT_EQ(cls->Kind(), e.kind) << e.cls;
        // a node of the class reports the class
        TOwnedPtr<TFaFunction> node = cls->Create();
        // The node made by Create must point back to the same class object, which is compared by
        // address.
        EXPECT_EQ(node->FunctionClass(), cls);
        EXPECT_EQ(node->ClassName(), cls->ClassName());
        // every function but the signs has help
        EXPECT_EQ(cls->Data().Description.Column(1).isEmpty(), e.kind == fmkSign) << e.cls;
        EXPECT_EQ(cls->Data().Description.Column(0).isEmpty(), e.kind == fmkSign) << e.cls;
    }
    // the registry is created once
    EXPECT_EQ(&GetFaFunctionList(), &list);
    // The second call must not have registered anything again, so the count is still 56.
    EXPECT_EQ(list.Count(), 56);
}

TEST_F(cuFormulaFunctions, FindFoldsLatinLettersOnly)
{
    const TFaFunctionList& list = GetFaFunctionList();
    // With false, Latin names match regardless of case: "abs" and "AbS" both give ABS.
    EXPECT_EQ(list.Find(QStringLiteral("abs"), false), TFaAbs::Class());
    EXPECT_EQ(list.Find(QStringLiteral("AbS"), false), TFaAbs::Class());
    // Cyrillic letters are not folded, so the lower-case "если" finds nothing while "ЕСЛИ" finds
    // TFaIf.
    EXPECT_EQ(list.Find(QStringLiteral("если"), false), nullptr);
    EXPECT_EQ(list.Find(QStringLiteral("ЕСЛИ"), false), TFaIf::Class());
    // With true only sign classes are found: "-" gives TFaSignMinus, and ОСТАТ, which is not a
    // sign, gives nullptr. With false, "-" gives the infix TFaMinus.
    EXPECT_EQ(list.Find(QStringLiteral("-"), true), TFaSignMinus::Class());
    EXPECT_EQ(list.Find(QStringLiteral("-"), false), TFaMinus::Class());
    EXPECT_EQ(list.Find(QStringLiteral("ОСТАТ"), true), nullptr);
    // Names match whole, so a longer name beginning with ABS does not match ABS.
    EXPECT_EQ(list.Find(QStringLiteral("ABSX"), false), nullptr);
}

TEST_F(cuFormulaFunctions, HelpTextsAndExamples)
{
    EXPECT_EQ(TFaIfError::Class()->Data().Description.Column(1),
        QStringLiteral(
            "Если значение рассчитывается верно, то использовать его, иначе вернуть текст ошибки."));
    const QString text = TFaText::Class()->Data().Description.Column(1);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Преобразует дату из числового вида в строку в заданном формате. "
                                       "Строка формата может содержать: \r\nД – номер")));
    // The help text of ТЕКСТ is broken into lines with "\r\n" exactly seven times.
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 7);
    // The dash between a format letter and its explanation is character 8211 (an en dash), not an
    // ASCII hyphen.
    EXPECT_TRUE(text.contains(QChar(8211)));
    EXPECT_TRUE(text.endsWith(QStringLiteral("ГГГГ – номер года в виде четырех цифр")));
    // The nine samples of ЗНАЧЕН are the nine ЗНАЧЕН rows of GoldenExamples.
    EXPECT_EQ(TFaToInt::Class()->Data().Examples.size(), 9);
    EXPECT_TRUE(TFaTrue::Class()->Data().Examples.isEmpty());
    EXPECT_EQ(TFaPlus::Class()->Data().Examples,
        QStringList({ QStringLiteral("1+1"), QStringLiteral("1+10+10.5") }));
}

// The sample formulas of every registered function, with their results.
TEST_F(cuFormulaFunctions, GoldenTableOfSampleFormulas)
{
    // Any mismatch is reported per row and does not stop the second check below.
    CheckTable(std::begin(GoldenExamples), std::end(GoldenExamples));

    // the table holds exactly the registry's samples, in registry order of functions
    QStringList samples;
    const TFaFunctionList& list = GetFaFunctionList();
    for (int i = 0; i < list.Count(); ++i)
        samples << list.Items(i)->Data().Examples;
    QStringList table;
    for (const TGolden& g : GoldenExamples)
        table << QString::fromUtf16(g.formula);
    // Both lists are sorted before comparing, which keeps duplicates, so every sample needs
    // exactly as many table rows as it has registry entries, and every row needs a sample.
    QStringList sortedSamples = samples, sortedTable = table;
    sortedSamples.sort();
    sortedTable.sort();
    EXPECT_EQ(sortedSamples, sortedTable);
}

TEST_F(cuFormulaFunctions, OperatorsAndLogic)
{
    // & binds more loosely than +, so 1+2&3 joins "3" and "3" into "33". Comparisons bind more
    // loosely than &, so 1=1&1 compares 1 with "11". Ordering comparisons convert text to numbers,
    // so "a"<"b" fails. The condition of ЕСЛИ is converted as well, so "x" fails. Lower-case Latin
    // abs is found, but lower-case Cyrillic если is not.
    const TGolden cases[] = {
        { u"1+2 * 3", u"7" },
        { u"(1+2) * 3", u"9" },
        { u"10-3-2", u"5" },
        { u"1+2&3", u"33" },
        { u"1=1&1", u"ЛОЖЬ" },
        { u"11=1&1", u"ИСТИНА" },
        { u"2--3", u"5" },
        { u"-2 * 3", u"-6" },
        { u"1<2<3", u"ИСТИНА" },
        { u"\"5\"=5", u"ИСТИНА" },
        { u"\"1.50\"=1.5", u"ЛОЖЬ" },
        { u"1=1.0", u"ИСТИНА" },
        { u"\"1\"<\"1.5\"", u"ИСТИНА" },
        { u"\"a\"<\"b\"", u"!Не удается преобразовать \"a\" в число" },
        { u"ИСТИНА&1", u"ИСТИНА1" },
        { u"-\"5\"", u"-5" },
        { u"-\"abc\"", u"!Не удается преобразовать \"abc\" в число" },
        { u"5-\"2\"", u"3" },
        { u"ИСТИНА-1", u"0" },
        { u"abs(-2)", u"2" },
        { u"ЕСЛИ(ЛОЖЬ;1)", u"" },
        { u"ЕСЛИ(1;2)", u"2" },
        { u"ЕСЛИ(\"x\";1;2)", u"!Не удается преобразовать \"x\" в число" },
        { u"ИСТИНА(1)", u"!Избыток аргументов функции ИСТИНА" },
        { u"ЕСЛИ(1)", u"!Недостаточно аргументов функции ЕСЛИ" },
        { u"если(1;2)", u"!Неизвестная функция если" },
        { u"1/0", u"!Деление на ноль" },
        { u"ОСТАТ(10;0)", u"!Деление на ноль" },
    };
    CheckTable(std::begin(cases), std::end(cases));
    // ЕСЛИ returns the chosen value unchanged
    EXPECT_EQ(Eval(QStringLiteral("ЕСЛИ(1;\"007\";0)")).Kind(), fvkText);
    // Without a third argument, a false condition yields an empty value, which is shown as "".
    EXPECT_EQ(Eval(QStringLiteral("ЕСЛИ(ЛОЖЬ;1)")).Kind(), fvkEmpty);
    EXPECT_EQ(Eval(QStringLiteral("1>0")).Kind(), fvkBoolean);
    EXPECT_EQ(Eval(QStringLiteral("ОСТАТ(7;2)")).Kind(), fvkInteger);
    // ДАТА yields a real serial day number, while ОСТАТ yields an integer.
    EXPECT_EQ(Eval(QStringLiteral("ДАТА(2000;1;1)")).Kind(), fvkReal);
}

// Each of these would divide by zero if the skipped branch were evaluated.
TEST_F(cuFormulaFunctions, ShortCircuitSkipsTheOtherBranches)
{
    // ОСТАТ(1;0.4) counts as division by zero because 0.4 becomes the integer 0 (see
    // NumberFunctions), so it also serves as a branch that must be skipped.
    const TGolden cases[] = {
        { u"И(ЛОЖЬ;1/0)", u"ЛОЖЬ" },
        { u"И(1>2;ОСТАТ(1;0);1/0)", u"ЛОЖЬ" },
        { u"ИЛИ(ИСТИНА;1/0)", u"ИСТИНА" },
        { u"ИЛИ(0;1;ОСТАТ(1;0.4))", u"ИСТИНА" },
        { u"ЕСЛИ(1;\"a\";1/0)", u"a" },
        { u"ЕСЛИ(0;1/0;\"b\")", u"b" },
        { u"ЕСЛИОШИБКА(1;1/0)", u"1" },
        // and an evaluated branch does divide
        { u"И(ИСТИНА;1/0)", u"!Деление на ноль" },
        { u"ИЛИ(ЛОЖЬ;1/0)", u"!Деление на ноль" },
        { u"ЕСЛИ(0;\"a\";1/0)", u"!Деление на ноль" },
    };
    CheckTable(std::begin(cases), std::end(cases));
}

TEST_F(cuFormulaFunctions, IfErrorCatchesFormulaErrorsOnly)
{
    // Errors raised while evaluating the first argument are caught, including the length cap of
    // ПОВТОР. Division by zero through ОСТАТ(10;0.4) and an invalid ДАТА are not caught, even with
    // two nested ЕСЛИОШИБКА, and they end the whole formula. The ОСТАТ case shows the same text as
    // a caught division by zero.
    const TGolden cases[] = {
        // formula errors below it are caught
        { u"ЕСЛИОШИБКА(5/0;\"Ошибка при расчете\")", u"Ошибка при расчете" },
        { u"ЕСЛИОШИБКА(ОСТАТ(10;0);\"x\")", u"x" },
        { u"ЕСЛИОШИБКА(\"x\"<1;\"coercion\")", u"coercion" },
        { u"ЕСЛИОШИБКА(ДАТАЗНАЧ(\"1.1.2010\");\"date text\")", u"date text" },
        { u"ЕСЛИОШИБКА(ПОВТОР(\"x\";2000000);\"long\")", u"long" },
        // the second argument's own error is not caught
        { u"ЕСЛИОШИБКА(1/0;2/0)", u"!Деление на ноль" },
        // host failures pass through and fail the whole formula
        { u"ЕСЛИОШИБКА(ОСТАТ(10;0.4);\"x\")", u"!Деление на ноль" },
        { u"ЕСЛИОШИБКА(ДАТА(2000;2;30);\"x\")",
            u"!Ошибка преобразования типов: Invalid argument to date encode" },
        { u"ЕСЛИОШИБКА(ЕСЛИОШИБКА(ДАТА(2000;13;1);1);2)",
            u"!Ошибка преобразования типов: Invalid argument to date encode" },
    };
    CheckTable(std::begin(cases), std::end(cases));
}

TEST_F(cuFormulaFunctions, NumberFunctions)
{
    // ОСТАТ turns its operands into integers first, and halves go to the even neighbour: 7.5
    // becomes 8, and 8 mod 2 is 0; 6.5 becomes 6, and 6 mod 4 is 2. ЕЧЁТН follows the same rule,
    // so 2.5 becomes 2 and 3.5 becomes 4, and both are even. ОКРУГЛ instead rounds halves away
    // from zero, so 2.5 gives 3 and -2.5 gives -3. ОСТАТ of the smallest 64-bit integer by -1
    // gives 0. The error for the text "1e300" quotes it in upper case. In the last row, the number
    // in the message is the argument times 10000.
    const TGolden cases[] = {
        { u"ОСТАТ(7.5;2)", u"0" },
        { u"ОСТАТ(6.5;4)", u"2" },
        { u"ОСТАТ(10;0.4)", u"!Деление на ноль" },
        { u"ОСТАТ(10;0.6)", u"0" },
        { u"ОСТАТ(-9223372036854775808;-1)", u"0" },
        { u"ОСТАТ(\"1e300\";7)", u"!Не удается преобразовать \"1E300\" в целое число" },
        { u"ЕЧЁТН(2.5)", u"ИСТИНА" },
        { u"ЕЧЁТН(3.5)", u"ИСТИНА" },
        { u"ЕЧЁТН(-3)", u"ЛОЖЬ" },
        { u"ОКРУГЛ(2.5)", u"3" },
        { u"ОКРУГЛ(-2.5)", u"-3" },
        { u"ОКРУГЛ(1234.5;-5)", u"0" },
        { u"ОКРУГЛ(1;400)", u"!Результат функции ОКРУГЛ не является конечным числом" },
        { u"ОКРУГЛВВЕРХ(3000000000)", u"!Не удается преобразовать \"3000000000\" в целое число" },
        { u"ОКРУГЛВНИЗ(-2147483648.5)", u"-2147483648" },
        { u"ЗНАЧЕН(\"1e3\")", u"1000" },
        { u"ЗНАЧЕН(\" -12,5 \")", u"-12.5" },
        { u"ЗНАЧЕН(\"1,000.5\")", u"!Не удается преобразовать \"1,000,5\" в число" },
        { u"СУММАПРОПИСЬЮ(-5;\"рубль\";\"рубля\";\"рублей\")", u"Минус Пять рублей" },
        { u"СУММАПРОПИСЬЮ(0.5;\"рубль\";\"рубля\";\"рублей\";\"копейка\";\"копейки\";\"копеек\")",
            u"50 копеек" },
        { u"СУММАПРОПИСЬЮ(\"1e300\")", u"!Не удается преобразовать \"1E304\" в целое число" },
    };
    CheckTable(std::begin(cases), std::end(cases));
}

TEST_F(cuFormulaFunctions, NumberFunctionsUnderEnglishSettings)
{
    // Only this test switches to English number settings; the other tests expect the Russian ones.
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
    // "1000,35" gives 100035 because the "," is dropped as a thousands separator. "1.000.35" fails
    // because it has two decimal points. A blank is accepted as a thousands separator here too.
    const TGolden cases[] = {
        // the thousands separator goes first, so "," is never a decimal separator here
        { u"ЗНАЧЕН(\"1,000.35\")", u"1000.35" },
        { u"ЗНАЧЕН(\"1000,35\")", u"100035" },
        { u"ЗНАЧЕН(\"1.000.35\")", u"!Не удается преобразовать \"1.000.35\" в число" },
        { u"ЗНАЧЕН(\"1 000.35\")", u"1000.35" },
        // the integer coercion's message writes the number with ".": 7.5
        { u"ПОВТОР(\"x\";7.5)", u"!Не удается преобразовать \"7.5\" в целое число" },
    };
    CheckTable(std::begin(cases), std::end(cases));
}

TEST_F(cuFormulaFunctions, TextFunctions)
{
    // ПСТР treats a start of 0 like 1, returns "" when the start is past the end or the length is
    // negative, and clips a length that is too long. КОЛВХ and ПОДСТАВИТЬ scan left to right
    // without overlaps: "аа" occurs twice in "аааа", and "aaa" becomes "ba". An empty pattern
    // counts 0, finds nothing and replaces nothing. In ТЕКСТ, format letters are replaced even
    // inside literal words, so the "Д" of "Дата" becomes the day 5. A fractional serial is
    // refused, and the message writes it with the Russian ",". The cap is 1048576 characters:
    // ПОВТОР would build 10^10, ПОДСТАВИТЬ 2000000 and & 1100000.
    const TGolden cases[] = {
        { u"ПСТР(\"abc\";0;2)", u"ab" },
        { u"ПСТР(\"abc\";5;1)", u"" },
        { u"ПСТР(\"abc\";2;-1)", u"" },
        { u"ПСТР(\"abc\";2;100)", u"bc" },
        { u"ПРАВСИМВ(\"abc\";10)", u"abc" },
        { u"ПРАВСИМВ(\"abc\";0)", u"" },
        { u"ЛЕВСИМВ(\"abc\";-1)", u"" },
        { u"ЛЕВСИМВ(\"abc\";10)", u"abc" },
        { u"КОЛВХ(\"аа\";\"аааа\")", u"2" },
        { u"КОЛВХ(\"\";\"аааа\")", u"0" },
        { u"НАЙТИ(\"\";\"abc\")", u"" },
        { u"ПОИСК(\"SAT\";\"Saturn\")", u"1" },
        { u"ПРОПИСН(\"mixed Ёлка\")", u"MIXED ЁЛКА" },
        { u"ПОДСТАВИТЬ(\"abc\";\"\";\"x\")", u"abc" },
        { u"ПОДСТАВИТЬ(\"aaa\";\"aa\";\"b\")", u"ba" },
        { u"ПОВТОР(\"ab\";0)", u"" },
        { u"ПОВТОР(\"ab\";-3)", u"" },
        { u"ТЕКСТ(ДАТА(2024;3;5);\"Д-М-ГГ\")", u"5-3-24" },
        { u"ТЕКСТ(ДАТА(2024;3;5);\"Дата: ДД\")", u"5ата: 05" },
        { u"ТЕКСТ(ДАТА(2024;12;5);\"ММММ ГГГГ\")", u"декабря 2024" },
        { u"ТЕКСТ(ДАТА(2000;1;1)+0.5;\"ДД\")", u"!Не удается преобразовать \"36526,5\" в целое число" },
        // text builders refuse results above the cap
        { u"ПОВТОР(ПОВТОР(\"x\";100000);100000)", u"!Результат функции ПОВТОР длиннее 1048576 символов" },
        { u"ПОДСТАВИТЬ(ПОВТОР(\"x\";1000000);\"x\";\"yy\")",
            u"!Результат функции ПОДСТАВИТЬ длиннее 1048576 символов" },
        { u"ПОВТОР(\"x\";1000000)&ПОВТОР(\"x\";100000)", u"!Результат функции & длиннее 1048576 символов" },
    };
    CheckTable(std::begin(cases), std::end(cases));
}

TEST_F(cuFormulaFunctions, DateFunctionsAndSerialDates)
{
    // Serial day 0 is 30 December 1899. ДАТАЗНАЧ accepts year.month.day and day.month.year with
    // two-digit day and month, and it rejects one-digit parts and days that do not exist. ДНИ
    // drops the fraction: 36527 - 36526.5 = 0.5, which gives 0. ДАТАМЕС keeps the time of day and
    // clamps to the month's end: 31 January 2000 (36556, per the КОНМЕСЯЦА row) plus one month is
    // 29 February 2000, which is 36585. The last error quotes the serial of the starting date, 1
    // December 9999.
    const TGolden cases[] = {
        { u"ДАТА(1899;12;30)", u"0" },
        { u"ДАТА(1899;12;31)", u"1" },
        { u"ДАТА(1900;1;1)", u"2" },
        { u"ДАТА(2000;12;31)", u"36891" },
        { u"ДАТАЗНАЧ(\"2000.12.31\")", u"36891" },
        { u"ДАТАЗНАЧ(\"01.01.2010\")", u"40179" },
        { u"ДАТАЗНАЧ(\"1.1.2010\")",
            u"!Некорректный формат входящей строки для преобразования в дату: 1.1.2010" },
        { u"ДАТАЗНАЧ(\"2000.02.30\")",
            u"!Некорректный формат входящей строки для преобразования в дату: 2000.02.30" },
        { u"ДАТАЗНАЧ(\"\")", u"!Невозможно преобразовать пустую строку в дату" },
        { u"ДАТА(2000;2;30)", u"!Ошибка преобразования типов: Invalid argument to date encode" },
        { u"ДЕНЬНЕД(ДАТА(2000;1;1))", u"6" },
        { u"ДНИ(ДАТА(2000;1;2);ДАТА(2000;1;1))", u"1" },
        { u"ДНИ(ДАТА(2000;1;1);ДАТА(2000;1;2))", u"-1" },
        { u"ДНИ(ДАТА(2000;1;2);ДАТА(2000;1;1)+0.5)", u"0" },
        { u"ДАТАМЕС(ДАТА(2000;1;20);-1)", u"36514" },
        { u"ДАТАМЕС(ДАТА(2000;1;31);1)", u"36585" },
        { u"ДАТАМЕС(ДАТА(2000;1;31)+0.25;1)", u"36585.25" },
        { u"КОНМЕСЯЦА(ДАТА(2000;2;1);-1)", u"36556" },
        { u"КОНМЕСЯЦА(ДАТА(2000;2;10))", u"36585" },
        { u"ДЕНЬ(\"1e10\")", u"!Число 10000000000 не является допустимой датой" },
        { u"ДАТАМЕС(ДАТА(9999;12;1);1)", u"!Число 2958435 не является допустимой датой" },
    };
    CheckTable(std::begin(cases), std::end(cases));
    EXPECT_EQ(EvalText(QStringLiteral("СЕГОДНЯ")), QStringLiteral("45356")); // no time of day
}

// A formula whose links record the order in which they are read.
class TOrderFormula : public TCustomFormula
{
public:
    // Each call of GetLinkValue appends the name of the link it reads, in call order, so a link
    // read twice appears twice.
    QStringList Reads;
    // The address of each stored value is the link handle that GetLinkByName hands out and that
    // GetLinkValue receives back.
    QMap<QString, TFormulaValue> Values;
    void* GetLinkByName(const QString& name) override
    {
        // An unknown name gives nullptr.
        auto it = Values.find(name);
        return it == Values.end() ? nullptr : &it.value();
    }
    TFormulaValue GetLinkValue(void* link) override
    {
        // Finds the name of the handle by comparing addresses with every stored value, then
        // returns a copy of the value.
        for (auto it = Values.begin(); it != Values.end(); ++it)
            if (&it.value() == link)
                Reads << it.key();
        return *static_cast<TFormulaValue*>(link);
    }
};

TEST_F(cuFormulaFunctions, EvaluationOrders)
{
    struct Case
    {
        const char16_t* formula;
        const char* order;
    };
    // A is 2000 and every other link is 1, so every call is valid, for example ДАТА(2000;1;1).
    // Division, ОСТАТ, НАЙТИ, ПОДСТАВИТЬ, ПОВТОР and ДАТА read their arguments last to first.
    // Minus, the comparisons and ПСТР read them first to last. СУММАПРОПИСЬЮ has its own order, in
    // which B is read twice.
    const Case cases[] = {
        { u"{A}/{B}", "B A" },
        { u"ОСТАТ({A};{B})", "B A" },
        { u"НАЙТИ({A};{B})", "B A" },
        { u"ПОДСТАВИТЬ({A};{B};{C})", "C B A" },
        { u"ПОВТОР({A};{B})", "B A" },
        { u"ДАТА({A};{B};{C})", "C B A" },
        { u"{A}-{B}", "A B" },
        { u"{A}<{B}", "A B" },
        { u"{A}={B}", "A B" },
        { u"ПСТР({A};{B};{C})", "A B C" },
        { u"СУММАПРОПИСЬЮ({A};{B};{C};{D};{E};{F};{G};{H})", "A E F G B H D C B" },
    };
    for (const Case& c : cases) {
        // Each case gets a new formula, so Reads starts empty.
        TOwnedPtr<TOrderFormula> f = New<TOrderFormula>();
        for (const char* n : { "A", "B", "C", "D", "E", "F", "G", "H" })
            f->Values[QString::fromLatin1(n)]
                = TFormulaValue::FromInt(QString::fromLatin1(n) == "A" ? 2000 : 1);
        f->SetFormula(QString::fromUtf16(c.formula));
        // A formula that fails to parse ends the whole test, not just its case.
        ASSERT_TRUE(f->Error().isEmpty()) << f->Error().toStdString();
        // The value itself is not checked, only the order of reads recorded during the
        // calculation.
        f->CalcValue();
        EXPECT_EQ(f->Reads.join(QLatin1Char(' ')), QString::fromLatin1(c.order))
            << QString::fromUtf16(c.formula).toStdString();
    }
}

TEST_F(cuFormulaFunctions, NonFiniteResultsAreFormulaErrors)
{
    // 1e300 squared, the sum of two 1e308 values, -1e308 minus 1e308 and 1e308 divided by 1e-308
    // all exceed the largest double. Each of these is reported as an error of the operator or
    // function that produced it, and ЕСЛИОШИБКА catches such an error.
    const TGolden cases[] = {
        { u"\"1e300\"*\"1e300\"", u"!Результат функции * не является конечным числом" },
        { u"СУММ(\"1e308\";\"1e308\")", u"!Результат функции СУММ не является конечным числом" },
        { u"-\"1e308\"-\"1e308\"", u"!Результат функции - не является конечным числом" },
        { u"\"1e308\"/\"1e-308\"", u"!Результат функции / не является конечным числом" },
        { u"ЕСЛИОШИБКА(\"1e300\"*\"1e300\";\"inf\")", u"inf" },
    };
    CheckTable(std::begin(cases), std::end(cases));
}
