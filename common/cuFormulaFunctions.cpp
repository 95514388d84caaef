/*
 * Implements every built-in function and operator of the formula language, together with the
 * registry the parser looks them up in. Each function class gets one static class object, built on
 * its first Class() call, which stores its kind and its data: name, argument bounds, description
 * and examples. GetFaFunctionList registers all classes once, in a fixed order, and Find searches
 * them by name and by whether a unary sign is wanted. After parsing, the check job compares each
 * node's argument count with its bounds. At evaluation each CalcValue pulls its arguments through
 * Calc, which counts nesting, and reads them through the four coercions. Almost every failure is
 * an EFormula; the exceptions are the remainder by a divisor that rounds to 0 and ДАТА's
 * EConvertError.
 */
#include "common/cuFormulaFunctions.h"

#include "common/cuCurrToText.h"
#include "common/cuDateUtils.h"
#include "common/cuFormatSettings.h"

#include <QDate>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// The %1 of both argument-count messages is the function's name, as TFaFunction::Process passes
// it.
const TLocalizedText STooFewArguments { u"Too few arguments of the function %1",
    u"Недостаточно аргументов функции %1" };
const TLocalizedText STooManyArguments { u"Too many arguments of the function %1",
    u"Избыток аргументов функции %1" };
// Raised by ДАТАЗНАЧ before any parsing, so an empty text never reaches the format checks.
const TLocalizedText SEmptyDateText { u"An empty text cannot be converted to a date",
    u"Невозможно преобразовать пустую строку в дату" };
// The %1 is the whole text that matched neither of the two date layouts ДАТАЗНАЧ accepts.
const TLocalizedText SBadDateText { u"The text to convert to a date has a wrong format: %1",
    u"Некорректный формат входящей строки для преобразования в дату: %1" };

} // namespace

// ---------------------------------------------------------------------------
// Class objects and the registry

TFaFunctionClassInfo::TFaFunctionClassInfo(
    const char* className, TGetData getData, TGetKind getKind, TFactory factory)
    : FClassName(className)
    , FKind(getKind())
    , FFactory(factory)
{
    // The data is filled once here and kept in FData, so later reads of a class's name or argument
    // bounds do not call its GetData again.
    getData(FData);
}

// Adds this class object to the shared list; GetFaFunctionList calls it once per class, in the
// order of its table.
void TFaFunctionClassInfo::Register() const
{
    // GetFaFunctionList already has its list pointer set when registration runs, so this nested
    // call returns the list under construction and does not start registration again.
    GetFaFunctionList().Add(this);
}

// Defines Name::Class(). A function-local static builds one class object per function class on its
// first call, and every later call returns the same pointer. The factory lambda gives the parser a
// way to create a fresh node of that class.
#define QUORVIN_FA_CLASS(Name)                                                                               \
    TFaFunctionClass Name::Class()                                                                           \
    {                                                                                                        \
        static const TFaFunctionClassInfo info(                                                              \
            #Name, &Name::GetData, &Name::GetKind, []() -> TOwnedPtr<TFaFunction> { return New<Name>(); });  \
        return &info;                                                                                        \
    }

namespace {

// Compares names case-insensitively for the Latin letters a–z only; every other character,
// Cyrillic included, must match exactly. So "abs" finds ABS, but "если" does not find ЕСЛИ.
bool SameFunctionName(const QString& a, const QString& b)
{
    // Texts of different lengths can never match, because the folding maps one character to one
    // character.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= 'a' && x <= 'z')
            x = char16_t(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char16_t(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

// Only classes whose kind matches the request are considered. This separates the unary signs + and
// - from the binary operators that share their names. The first match in registration order wins,
// and nullptr means the name is unknown for that kind.
TFaFunctionClass TFaFunctionList::Find(const QString& name, bool isSign) const
{
    for (TFaFunctionClass cls : FItems)
        if ((cls->Kind() == fmkSign) == isSign && SameFunctionName(cls->Data().Name, name))
            return cls;
    return nullptr;
}

// Builds the registry on its first call. Later calls return the same list without registering
// anything again.
TFaFunctionList& GetFaFunctionList()
{
    // The pointer is set before the classes are registered because each Register call reaches this
    // function again. Setting it first makes that nested call skip this block and return the list
    // being filled.
    static TFaFunctionList* list = nullptr;
    if (!list) {
        static TFaFunctionList instance;
        list = &instance;
        // Calling Class() here constructs each class object, which runs its GetKind and GetData.
        // The order of this table is the order in which Find searches.
        const TFaFunctionClass classes[] = {
            TFaSignPlus::Class(),
            TFaSignMinus::Class(),
            TFaPlus::Class(),
            TFaMinus::Class(),
            TFaMul::Class(),
            TFaDiv::Class(),
            TFaMod::Class(),
            TFaMore::Class(),
            TFaMoreEqual::Class(),
            TFaLess::Class(),
            TFaLessEqual::Class(),
            TFaEqual::Class(),
            TFaNotEqual::Class(),
            TFaFalse::Class(),
            TFaTrue::Class(),
            TFaNot::Class(),
            TFaAnd::Class(),
            TFaOr::Class(),
            TFaSumm::Class(),
            TFaMin::Class(),
            TFaMax::Class(),
            TFaAbs::Class(),
            TFaOdd::Class(),
            TFaSrZnach::Class(),
            TFaIf::Class(),
            TFaIfError::Class(),
            TFaToInt::Class(),
            TFaSignOf::Class(),
            TFaRoundTo::Class(),
            TFaRoundUp::Class(),
            TFaRoundDown::Class(),
            TFaPi::Class(),
            TFaCurrToText::Class(),
            TFaConcat::Class(),
            TFaSubstring::Class(),
            TFaFind::Class(),
            TFaFindIC::Class(),
            TFaReplace::Class(),
            TFaRepeat::Class(),
            TFaUpper::Class(),
            TFaLower::Class(),
            TFaCopyLeft::Class(),
            TFaCopyRight::Class(),
            TFaLength::Class(),
            TFaCountIn::Class(),
            TFaText::Class(),
            TFaDate::Class(),
            TFaDateFromStr::Class(),
            TFaToday::Class(),
            TFaDay::Class(),
            TFaMonth::Class(),
            TFaYear::Class(),
            TFaDaysBetween::Class(),
            TFaDayOfTheWeek::Class(),
            TFaIncMonth::Class(),
            TFaMonthEnd::Class(),
        };
        // Each class is registered once. A class listed twice would be added twice, and Find would
        // always return the first copy.
        for (TFaFunctionClass cls : classes)
            cls->Register();
    }
    return *list;
}

// ---------------------------------------------------------------------------
// TFaFunction

void TFaFunction::CheckArgument(int, TFaExpression*) { }

// Counts the direct children, which are the call's arguments in order.
int TFaFunction::ArgCount() const
{
    int n = 0;
    for (TNode* sub = TNode::FirstSub(); sub; sub = sub->NextSibling())
        ++n;
    return n;
}

// Handles only the check job, which runs after parsing. It raises EFormula when the argument count
// lies outside the function's bounds, then gives each argument to CheckArgument with its
// zero-based index. Other jobs are ignored here.
bool TFaFunction::Process(intptr_t job, intptr_t, intptr_t)
{
    if (job != FormulaJobCheck)
        return false;
    TFaFunctionData data;
    // The bounds and the name are read from the function's class data, the same data the class
    // object holds.
    FunctionClass()->GetData(data);
    const int count = ArgCount();
    if (count < data.MinArgs)
        RaiseFormulaError(STooFewArguments, data.Name);
    if (count > data.MaxArgs)
        RaiseFormulaError(STooManyArguments, data.Name);
    // CheckArgument runs only once the count is known to be within bounds, so an override can rely
    // on every required index being present.
    int index = 0;
    for (TFaExpression* sub = FirstSub(); sub; sub = sub->NextSibling())
        CheckArgument(index++, sub);
    return false;
}

// Every argument is evaluated through here, so each nested call adds one level to the depth guard.
// Evaluating deeper than FormulaMaxDepth raises EFormula before the stack can run out.
TFormulaValue TFaFunction::Calc(TFaExpression* argument)
{
    TFormulaDepthGuard depth;
    return argument->CalcValue();
}

// Returns the argument at a zero-based index, or nullptr past the last one. Optional arguments are
// tested this way, for example Arg(2) of ЕСЛИ.
TFaExpression* TFaFunction::Arg(int index) const
{
    TFaExpression* sub = FirstSub();
    for (; sub && index > 0; --index)
        sub = sub->NextSibling();
    return sub;
}

// Turns an infinite or NaN result into EFormula naming this function. For example,
// СУММ(1E308;1E308) overflows to infinity and fails here instead of returning a non-finite value.
double TFaFunction::Real(double value) const
{
    if (!std::isfinite(value))
        RaiseFormulaError(FormulaMessages::NotFinite, Name());
    return value;
}

// The length is passed as int64_t so that products such as a text's length times a repeat count
// cannot overflow before the comparison. Callers check the expected length before they build the
// text.
void TFaFunction::CheckTextLength(int64_t length) const
{
    if (length > FormulaMaxTextLength)
        throw EFormula(FormatLocalizedString(
            FormulaMessages::TextTooLong, { Name(), QString::number(FormulaMaxTextLength) }));
}

// ---------------------------------------------------------------------------
// Helpers of the functions

namespace {

// The four argument readers. Each evaluates through Calc, so it counts toward the depth limit,
// then applies one of the coercions.
double Num(TFaExpression* e)
{
    return FormulaValueToFloat(TFaFunction::Calc(e));
}

int IntOf(TFaExpression* e)
{
    return FormulaValueToInt(TFaFunction::Calc(e));
}

QString TextOf(TFaExpression* e)
{
    return FormulaValueToText(TFaFunction::Calc(e));
}

bool BoolOf(TFaExpression* e)
{
    return FormulaValueToBool(TFaFunction::Calc(e));
}

// Rounds to the nearest 64-bit integer, halves to even; a number that does
// not fit is an integer coercion error.
int64_t RoundInt64(double value)
{
    // The test is written so that NaN fails it too. The upper bound is exclusive because 2^63
    // itself does not fit an int64_t.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        RaiseFormulaError(
            FormulaMessages::NotAnInteger, FormulaFloatToText(value, FormatSettings().DecimalSeparator));
    return Round(value);
}

// A double that must fit a 32-bit integer.
int ToInt32(double value)
{
    // Both bounds are inclusive, and NaN fails the test. The int cast truncates toward zero, but
    // the callers here pass values already rounded to whole numbers.
    if (!(value >= double(std::numeric_limits<int>::min())
            && value <= double(std::numeric_limits<int>::max())))
        RaiseFormulaError(
            FormulaMessages::NotAnInteger, FormulaFloatToText(value, FormatSettings().DecimalSeparator));
    return int(value);
}

// The calendar date of a day number; EFormula outside the years 1 to 9999.
QDate DateOfNumber(double value)
{
    // A non-finite day number never reaches the conversion; it goes straight to the invalid date
    // and the BadDateNumber error.
    const QDate d = std::isfinite(value) ? DateTimeToQDate(value) : QDate();
    if (!d.isValid())
        RaiseFormulaError(
            FormulaMessages::BadDateNumber, FormulaFloatToText(value, FormatSettings().DecimalSeparator));
    return d;
}

// Delphi ReplaceTime: the whole days of the date with the time of another.
double WithTimeOf(double date, double time)
{
    // Keeps only the fractional part of the time's value, taken as positive. It is added for a
    // non-negative date and subtracted for a negative one, so a negative whole day still carries
    // its time away from zero.
    const double t = std::fabs(time - std::trunc(time));
    return date >= 0 ? date + t : date - t;
}

// The date moved by a number of months, the day clamped to the month's end,
// the time kept.
double IncMonthOf(double value, int months)
{
    // The source date must itself lie within years 1 to 9999 before any months are added.
    const QDate d = DateOfNumber(value);
    // Months are counted in one 64-bit total, so a large month argument cannot overflow. For
    // example, 31 January 2000 plus 1 gives 2000*12+0+1 = 24001, which is year 2000, month 2.
    const int64_t total = int64_t(d.year()) * 12 + (d.month() - 1) + months;
    // Floor division for a negative total. For example, a total of -1 gives year -((1+11)/12) = -1
    // and month -1-(-12)+1 = 12. Such a year is then rejected by the range check below.
    const int64_t year = total >= 0 ? total / 12 : -((-total + 11) / 12);
    const int month = int(total - year * 12) + 1;
    if (year < 1 || year > 9999)
        RaiseFormulaError(
            FormulaMessages::BadDateNumber, FormulaFloatToText(value, FormatSettings().DecimalSeparator));
    // The day is clamped to the target month's length. In the example above, day 31 becomes 29, so
    // the result is 29 February 2000.
    const int day = std::min(d.day(), QDate(int(year), month, 1).daysInMonth());
    // The new calendar date is a whole day number; WithTimeOf puts back the time fraction of the
    // original value.
    return WithTimeOf(QDateToDateTime(QDate(int(year), month, day)), value);
}

// Milliseconds of a date-time as Delphi's time stamps count them.
int64_t DateTimeToMilliseconds(double value)
{
    // The value is rounded to whole milliseconds first. Integer division then truncates the day
    // part toward zero.
    const int64_t ms = Round(value * MSecsPerDay);
    const int64_t day = ms / 86400000;
    // The time part is taken as positive whatever the sign. For example, -1.25 gives ms
    // -108000000, day -1 and time 21600000, so the result is -64800000: the same as -0.75 would
    // give.
    const int64_t time = (ms < 0 ? -ms : ms) % 86400000;
    return day * 86400000 + time;
}

// Non-overlapping occurrences, left to right; 0 for an empty pattern.
int CountOccurrences(const QString& pattern, const QString& text)
{
    // An empty pattern would match at every position, so it counts as zero.
    if (pattern.isEmpty())
        return 0;
    int count = 0;
    // Each search restarts after the end of the last match, so matches never overlap. For example,
    // "аа" in "ааа" counts once. The search is case-sensitive.
    for (qsizetype from = 0; (from = text.indexOf(pattern, from)) >= 0; from += pattern.size())
        ++count;
    return count;
}

TFormulaValue Bool(bool value)
{
    return TFormulaValue::FromBool(value);
}

// Indexed by month minus 1. ТЕКСТ uses these names for the ММММ code.
const QStringList& GenitiveMonthNames()
{
    static const QStringList names = {
        QStringLiteral("января"),
        QStringLiteral("февраля"),
        QStringLiteral("марта"),
        QStringLiteral("апреля"),
        QStringLiteral("мая"),
        QStringLiteral("июня"),
        QStringLiteral("июля"),
        QStringLiteral("августа"),
        QStringLiteral("сентября"),
        QStringLiteral("октября"),
        QStringLiteral("ноября"),
        QStringLiteral("декабря"),
    };
    return names;
}

// Resets the data, then fills it, so nothing from an earlier fill remains. The examples are stored
// in the given order.
void SetData(TFaFunctionData& data, const char16_t* name, int minArgs, int maxArgs,
    const TLocalizedText& description, std::initializer_list<const char16_t*> examples)
{
    data = TFaFunctionData();
    data.Name = QString::fromUtf16(name);
    data.MinArgs = minArgs;
    data.MaxArgs = maxArgs;
    data.Description = description;
    for (const char16_t* e : examples)
        data.Examples.append(QString::fromUtf16(e));
}

// The upper argument bound of functions that take any number of arguments.
constexpr int Any = INT_MAX;

} // namespace

// ---------------------------------------------------------------------------
// Intermediate classes

void TFaSignFunction::GetData(TFaFunctionData& data)
{
    // Unary signs take exactly one operand. Each sign class sets its own name after calling this.
    data = TFaFunctionData();
    data.MinArgs = 1;
    data.MaxArgs = 1;
}

void TFaCompare::GetData(TFaFunctionData& data)
{
    // The argument bounds shared by comparisons: exactly two operands.
    data = TFaFunctionData();
    data.MinArgs = 2;
    data.MaxArgs = 2;
}

// ---------------------------------------------------------------------------
// Operators and logical functions

QUORVIN_FA_CLASS(TFaSignPlus)
TFaMethodKind TFaSignPlus::GetKind()
{
    // The sign kind is what lets Find tell this unary + apart from the binary TFaPlus.
    return fmkSign;
}
void TFaSignPlus::GetData(TFaFunctionData& data)
{
    TFaSignFunction::GetData(data);
    data.Name = QStringLiteral("+");
}
TFormulaValue TFaSignPlus::CalcValue()
{
    // The operand is always coerced to a number and returned as a real, whatever its kind was.
    return TFormulaValue::FromReal(Real(Num(FirstSub())));
}

QUORVIN_FA_CLASS(TFaSignMinus)
TFaMethodKind TFaSignMinus::GetKind()
{
    return fmkSign;
}
void TFaSignMinus::GetData(TFaFunctionData& data)
{
    TFaSignFunction::GetData(data);
    data.Name = QStringLiteral("-");
}
TFormulaValue TFaSignMinus::CalcValue()
{
    // Returns the negated operand as a real; Real rejects a non-finite result.
    return TFormulaValue::FromReal(Real(-Num(FirstSub())));
}

QUORVIN_FA_CLASS(TFaPlus)
TFaMethodKind TFaPlus::GetKind()
{
    // Binary + and - share one kind. The parser is the one that uses it.
    return fmkPlusMinus;
}
void TFaPlus::GetData(TFaFunctionData& data)
{
    SetData(data, u"+", 2, 2, { u"Adds two numbers.", u"Сложение двух чисел." }, { u"1+1", u"1+10+10.5" });
}
TFormulaValue TFaPlus::CalcValue()
{
    // The operands are evaluated left to right. Both are coerced to numbers, so a text operand
    // must convert or EFormula is raised.
    const double a = Num(Arg(0));
    const double b = Num(Arg(1));
    return TFormulaValue::FromReal(Real(a + b));
}

QUORVIN_FA_CLASS(TFaMinus)
TFaMethodKind TFaMinus::GetKind()
{
    return fmkPlusMinus;
}
void TFaMinus::GetData(TFaFunctionData& data)
{
    SetData(data, u"-", 2, 2,
        { u"Subtracts one number from another.", u"Вычитание одного числа из другого." }, { u"10-3" });
}
TFormulaValue TFaMinus::CalcValue()
{
    // Like addition: left operand first, then the right; the result is a real checked by Real.
    const double a = Num(Arg(0));
    const double b = Num(Arg(1));
    return TFormulaValue::FromReal(Real(a - b));
}

QUORVIN_FA_CLASS(TFaMul)
TFaMethodKind TFaMul::GetKind()
{
    // Multiplication and division share one kind, which the parser is the one to use.
    return fmkMulDiv;
}
void TFaMul::GetData(TFaFunctionData& data)
{
    SetData(data, u"*", 2, 2, { u"Multiplies two numbers.", u"Умножение двух чисел." }, { u"2*3" });
}
TFormulaValue TFaMul::CalcValue()
{
    // Both operands are coerced to numbers; Real rejects a product that overflows to infinity.
    const double a = Num(Arg(0));
    const double b = Num(Arg(1));
    return TFormulaValue::FromReal(Real(a * b));
}

QUORVIN_FA_CLASS(TFaDiv)
TFaMethodKind TFaDiv::GetKind()
{
    return fmkMulDiv;
}
void TFaDiv::GetData(TFaFunctionData& data)
{
    SetData(data, u"/", 2, 2, { u"Divides one number by another.", u"Деление одного числа на другое." },
        { u"10/2", u"10.6/3.5" });
}
TFormulaValue TFaDiv::CalcValue()
{
    // The divisor is evaluated first. When it is 0, the dividend is never evaluated, so any error
    // it would raise is not reported.
    const double b = Num(Arg(1));
    if (b == 0)
        RaiseFormulaError(FormulaMessages::DivisionByZero);
    const double a = Num(Arg(0));
    // A nonzero divisor can still overflow the quotient, for example 1E308/1E-308. Real turns that
    // into EFormula.
    return TFormulaValue::FromReal(Real(a / b));
}

QUORVIN_FA_CLASS(TFaMod)
TFaMethodKind TFaMod::GetKind()
{
    return fmkFunction;
}
void TFaMod::GetData(TFaFunctionData& data)
{
    SetData(data, u"ОСТАТ", 2, 2,
        { u"Returns the remainder of dividing one number by another.",
            u"Возвращает остаток от деления одного числа на другое." },
        { u"ОСТАТ(10;3)", u"ОСТАТ(6;2)", u"ОСТАТ(-7;5)", u"ОСТАТ(100;-30)" });
}
// Both operands are rounded to 64-bit integers. The remainder takes the dividend's sign, as C++ %
// does: ОСТАТ(-7;5) gives -2 and ОСТАТ(100;-30) gives 10.
TFormulaValue TFaMod::CalcValue()
{
    // The divisor is evaluated first. An exact 0 is an ordinary EFormula, so ЕСЛИОШИБКА can catch
    // it.
    const double b = Num(Arg(1));
    if (b == 0)
        RaiseFormulaError(FormulaMessages::DivisionByZero);
    const int64_t divisor = RoundInt64(b);
    const int64_t dividend = RoundInt64(Num(Arg(0)));
    // A nonzero divisor that rounds to 0, such as 0.4, gives the host error. ЕСЛИОШИБКА does not
    // catch that one.
    if (divisor == 0)
        throw EFaHostDivByZero(GetLocalizedString(FormulaMessages::DivisionByZero));
    // Any integer divided by -1 leaves no remainder. Returning 0 directly also avoids the most
    // negative int64_t % -1.
    if (divisor == -1)
        return TFormulaValue::FromInt(0); // the most negative number by -1 does not overflow
    return TFormulaValue::FromInt(dividend % divisor);
}

// Generates Class, GetKind and GetData for a comparison operator. Each CalcValue is written out
// separately below.
#define QUORVIN_FA_COMPARE(Name, Symbol, English, Russian, Expr, ...)                                        \
    QUORVIN_FA_CLASS(Name)                                                                                   \
    TFaMethodKind Name::GetKind()                                                                            \
    {                                                                                                        \
        return fmkCompare;                                                                                   \
    }                                                                                                        \
    void Name::GetData(TFaFunctionData& data)                                                                \
    {                                                                                                        \
        SetData(data, Symbol, 2, 2, TLocalizedText { English, Russian }, { __VA_ARGS__ });                   \
    }

QUORVIN_FA_COMPARE(TFaMore, u">", u"Greater than.", u"Больше.", a > b, u"1>0", u"100>200")
QUORVIN_FA_COMPARE(TFaMoreEqual, u">=", u"Greater than or equal to.", u"Больше или равно.", a >= b, u"1>=0",
    u"10>=9+1", u"5>=6")
QUORVIN_FA_COMPARE(TFaLess, u"<", u"Less than.", u"Меньше.", a < b, u"10<20")
QUORVIN_FA_COMPARE(TFaLessEqual, u"<=", u"Less than or equal to.", u"Меньше или равно.", a <= b, u"0<=1",
    u"9+1<=10", u"6<=5")
QUORVIN_FA_COMPARE(TFaEqual, u"=", u"Compares two numbers or texts for equality.",
    u"Сравнение двух чисел или строк на равенство.", a == b, u"1=2", u"\"Текст\"=\"текст\"",
    u"\"Текст\"=\"Текст\"")
QUORVIN_FA_COMPARE(
    TFaNotEqual, u"<>", u"Not equal to.", u"Не равно.", a != b, u"1<>2", u"\"Текст\"<>\"Текст\"")

TFormulaValue TFaMore::CalcValue()
{
    // Ordered comparisons work on numbers. Both sides are coerced to reals, left first, and the
    // result is a Boolean.
    const double a = Num(Arg(0));
    const double b = Num(Arg(1));
    return Bool(a > b);
}
TFormulaValue TFaMoreEqual::CalcValue()
{
    const double a = Num(Arg(0));
    const double b = Num(Arg(1));
    return Bool(a >= b);
}
TFormulaValue TFaLess::CalcValue()
{
    const double a = Num(Arg(0));
    const double b = Num(Arg(1));
    return Bool(a < b);
}
TFormulaValue TFaLessEqual::CalcValue()
{
    const double a = Num(Arg(0));
    const double b = Num(Arg(1));
    return Bool(a <= b);
}
TFormulaValue TFaEqual::CalcValue()
{
    // Equality compares the two sides' texts exactly and case-sensitively, so "Текст"="текст" is
    // false. Numbers are compared through their coerced texts as well.
    const QString a = TextOf(Arg(0));
    const QString b = TextOf(Arg(1));
    return Bool(a == b);
}
TFormulaValue TFaNotEqual::CalcValue()
{
    // Not-equal uses the same text comparison as =.
    const QString a = TextOf(Arg(0));
    const QString b = TextOf(Arg(1));
    return Bool(a != b);
}

QUORVIN_FA_CLASS(TFaFalse)
TFaMethodKind TFaFalse::GetKind()
{
    return fmkFunction;
}
void TFaFalse::GetData(TFaFunctionData& data)
{
    SetData(data, u"ЛОЖЬ", 0, 0,
        { u"Returns the logical value ЛОЖЬ (false).", u"Возвращает логическое значение ЛОЖЬ." }, {});
}
TFormulaValue TFaFalse::CalcValue()
{
    // ЛОЖЬ takes no arguments and always gives the Boolean false.
    return Bool(false);
}

QUORVIN_FA_CLASS(TFaTrue)
TFaMethodKind TFaTrue::GetKind()
{
    return fmkFunction;
}
void TFaTrue::GetData(TFaFunctionData& data)
{
    SetData(data, u"ИСТИНА", 0, 0,
        { u"Returns the logical value ИСТИНА (true).", u"Возвращает логическое значение ИСТИНА." }, {});
}
TFormulaValue TFaTrue::CalcValue()
{
    // ИСТИНА takes no arguments and always gives the Boolean true.
    return Bool(true);
}

QUORVIN_FA_CLASS(TFaNot)
TFaMethodKind TFaNot::GetKind()
{
    return fmkFunction;
}
void TFaNot::GetData(TFaFunctionData& data)
{
    SetData(data, u"НЕ", 1, 1,
        { u"Turns the logical value of the argument into its opposite.",
            u"Меняет логическое значение аргумента на противоположное." },
        { u"НЕ(ИСТИНА)", u"НЕ(ЛОЖЬ)" });
}
TFormulaValue TFaNot::CalcValue()
{
    // The operand goes through the Boolean coercion; the result is its opposite.
    return Bool(!BoolOf(FirstSub()));
}

QUORVIN_FA_CLASS(TFaAnd)
TFaMethodKind TFaAnd::GetKind()
{
    return fmkFunction;
}
void TFaAnd::GetData(TFaFunctionData& data)
{
    SetData(data, u"И", 2, Any,
        { u"Checks that all the conditions are true.", u"Проверка, что все условия верны." },
        { u"И(1>0;2>1;ИСТИНА)", u"И(1>0;2>3;5=5)" });
}
TFormulaValue TFaAnd::CalcValue()
{
    // Stops at the first false argument, so later arguments are not evaluated. For example,
    // И(1>2;5/0) gives false without raising the division error.
    for (TFaExpression* sub = FirstSub(); sub; sub = sub->NextSibling())
        if (!BoolOf(sub))
            return Bool(false);
    return Bool(true);
}

QUORVIN_FA_CLASS(TFaOr)
TFaMethodKind TFaOr::GetKind()
{
    return fmkFunction;
}
void TFaOr::GetData(TFaFunctionData& data)
{
    SetData(data, u"ИЛИ", 2, Any,
        { u"Checks that at least one of the conditions is true.",
            u"Проверка, что хотя бы одно из условий верно." },
        { u"ИЛИ(1>0;2>1;0=1)", u"ИЛИ(1>0;2>3)", u"ИЛИ(1=0;ЛОЖЬ)" });
}
TFormulaValue TFaOr::CalcValue()
{
    // Stops at the first true argument, so the arguments after it are never evaluated and cannot
    // raise errors.
    for (TFaExpression* sub = FirstSub(); sub; sub = sub->NextSibling())
        if (BoolOf(sub))
            return Bool(true);
    return Bool(false);
}

QUORVIN_FA_CLASS(TFaIf)
TFaMethodKind TFaIf::GetKind()
{
    return fmkFunction;
}
void TFaIf::GetData(TFaFunctionData& data)
{
    SetData(data, u"ЕСЛИ", 2, 3,
        { u"When the condition is true, uses one value, otherwise the other.",
            u"Если условие верно, то использовать одно значение, иначе другое." },
        { u"ЕСЛИ(35>=18;\"Взрослый\";\"Ребенок\")", u"ЕСЛИ(\"Текст\"=\"текст\";\"Равны\";\"Отличаются\")",
            u"ЕСЛИ(5>0;\"Положительное\")" });
}
TFormulaValue TFaIf::CalcValue()
{
    // Only the chosen branch is evaluated, so an error in the other branch never surfaces.
    if (BoolOf(Arg(0)))
        return Calc(Arg(1));
    if (TFaExpression* otherwise = Arg(2))
        return Calc(otherwise);
    // With a false condition and no third argument, the result is the empty value.
    return {};
}

QUORVIN_FA_CLASS(TFaIfError)
TFaMethodKind TFaIfError::GetKind()
{
    return fmkFunction;
}
void TFaIfError::GetData(TFaFunctionData& data)
{
    SetData(data, u"ЕСЛИОШИБКА", 2, 2,
        { u"Uses the value when it is worked out without an error, otherwise returns the error text given.",
            u"Если значение рассчитывается верно, то использовать его, иначе вернуть текст ошибки." },
        { u"ЕСЛИОШИБКА(10*10;\"Ошибка при расчете\")", u"ЕСЛИОШИБКА(5/0;\"Ошибка при расчете\")" });
}
TFormulaValue TFaIfError::CalcValue()
{
    // Only EFormula is caught, which includes the depth limit and the function errors.
    // EFaHostDivByZero and EConvertError pass through. The fallback is evaluated only after a
    // failure, and its own errors are not caught.
    try {
        return Calc(Arg(0));
    } catch (const EFormula&) {
        return Calc(Arg(1));
    }
}

QUORVIN_FA_CLASS(TFaConcat)
TFaMethodKind TFaConcat::GetKind()
{
    return fmkConcat;
}
void TFaConcat::GetData(TFaFunctionData& data)
{
    SetData(data, u"&", 2, 2, { u"Joins two texts.", u"Сцепление двух строк." },
        { u"\"Ю\"&\"Питер\"", u"\"10\"&\"5\"&\" км\"" });
}
// Both texts are coerced before the length check, so an error in either argument comes first. The
// joined text is only built when its length fits.
TFormulaValue TFaConcat::CalcValue()
{
    const QString a = TextOf(Arg(0));
    const QString b = TextOf(Arg(1));
    CheckTextLength(int64_t(a.size()) + b.size());
    return TFormulaValue::FromText(a + b);
}

// ---------------------------------------------------------------------------
// Numbers

QUORVIN_FA_CLASS(TFaSumm)
TFaMethodKind TFaSumm::GetKind()
{
    return fmkFunction;
}
void TFaSumm::GetData(TFaFunctionData& data)
{
    SetData(data, u"СУММ", 2, Any, { u"Adds two or more numbers.", u"Сложение двух и более чисел." },
        { u"СУММ(1;2;3;4)", u"СУММ(1;-1)" });
}
TFormulaValue TFaSumm::CalcValue()
{
    // Adds all arguments in order. A sum that overflows stays infinite or becomes NaN, and the
    // single Real check at the end rejects it.
    double sum = 0;
    for (TFaExpression* sub = FirstSub(); sub; sub = sub->NextSibling())
        sum += Num(sub);
    return TFormulaValue::FromReal(Real(sum));
}

QUORVIN_FA_CLASS(TFaMin)
TFaMethodKind TFaMin::GetKind()
{
    return fmkFunction;
}
void TFaMin::GetData(TFaFunctionData& data)
{
    SetData(data, u"МИН", 2, Any,
        { u"Returns the smallest of two or more numbers.",
            u"Возвращает минимальное из двух или более чисел." },
        { u"МИН(1;5;0;3)", u"МИН(10;-8)" });
}
TFormulaValue TFaMin::CalcValue()
{
    // MinArgs is 2, so the first argument always exists and starts the comparison.
    double result = Num(FirstSub());
    for (TFaExpression* sub = FirstSub()->NextSibling(); sub; sub = sub->NextSibling()) {
        const double v = Num(sub);
        if (v < result)
            result = v;
    }
    return TFormulaValue::FromReal(Real(result));
}

QUORVIN_FA_CLASS(TFaMax)
TFaMethodKind TFaMax::GetKind()
{
    return fmkFunction;
}
void TFaMax::GetData(TFaFunctionData& data)
{
    SetData(data, u"МАКС", 2, Any,
        { u"Returns the largest of two or more numbers.",
            u"Возвращает максимальное из двух или более чисел." },
        { u"МАКС(1;5;0;3)", u"МАКС(8;-10)" });
}
TFormulaValue TFaMax::CalcValue()
{
    // Like МИН, starts from the first argument, which always exists, and keeps the larger value.
    double result = Num(FirstSub());
    for (TFaExpression* sub = FirstSub()->NextSibling(); sub; sub = sub->NextSibling()) {
        const double v = Num(sub);
        if (v > result)
            result = v;
    }
    return TFormulaValue::FromReal(Real(result));
}

QUORVIN_FA_CLASS(TFaAbs)
TFaMethodKind TFaAbs::GetKind()
{
    return fmkFunction;
}
void TFaAbs::GetData(TFaFunctionData& data)
{
    SetData(data, u"ABS", 1, 1,
        { u"The absolute value of a number.", u"Модуль (абсолютное значение) числа." },
        { u"ABS(123)", u"ABS(-123)" });
}
TFormulaValue TFaAbs::CalcValue()
{
    // The absolute value of the coerced number, returned as a real.
    return TFormulaValue::FromReal(Real(std::fabs(Num(FirstSub()))));
}

QUORVIN_FA_CLASS(TFaOdd)
TFaMethodKind TFaOdd::GetKind()
{
    return fmkFunction;
}
void TFaOdd::GetData(TFaFunctionData& data)
{
    SetData(data, u"ЕЧЁТН", 1, 1,
        { u"Checks whether a whole number is even.", u"Проверяет, является ли целое число четным." },
        { u"ЕЧЁТН(2)", u"ЕЧЁТН(3)", u"ЕЧЁТН(-1000)", u"ЕЧЁТН(0)" });
}
TFormulaValue TFaOdd::CalcValue()
{
    // The value is rounded to an integer, and the result is true for an even number. ЕЧЁТН(-1000)
    // is true and ЕЧЁТН(3) is false, since -3 % 2 is -1.
    return Bool(RoundInt64(Num(FirstSub())) % 2 == 0);
}

QUORVIN_FA_CLASS(TFaSrZnach)
TFaMethodKind TFaSrZnach::GetKind()
{
    return fmkFunction;
}
void TFaSrZnach::GetData(TFaFunctionData& data)
{
    SetData(data, u"СРЗНАЧ", 1, Any,
        { u"Works out the average of a set of numbers.", u"Расчет среднего значения из набора чисел." },
        { u"СРЗНАЧ(2;3)", u"СРЗНАЧ(1;1;100)" });
}
// MinArgs is 1, so count is at least 1 and the division never has a zero divisor. СРЗНАЧ(1;1;100)
// gives 102/3 = 34.
TFormulaValue TFaSrZnach::CalcValue()
{
    double sum = 0;
    int count = 0;
    for (TFaExpression* sub = FirstSub(); sub; sub = sub->NextSibling()) {
        sum += Num(sub);
        ++count;
    }
    return TFormulaValue::FromReal(Real(sum / count));
}

QUORVIN_FA_CLASS(TFaToInt)
TFaMethodKind TFaToInt::GetKind()
{
    return fmkFunction;
}
void TFaToInt::GetData(TFaFunctionData& data)
{
    SetData(data, u"ЗНАЧЕН", 1, 1,
        { u"Turns a text or a logical value into a number.",
            u"Преобразование строки или логического значения в число." },
        { u"ЗНАЧЕН(\"100\")", u"ЗНАЧЕН(\"\")", u"ЗНАЧЕН(\"ABC\")", u"ЗНАЧЕН(\"100m\")",
            u"ЗНАЧЕН(\"1000.35\")", u"ЗНАЧЕН(\"1 000,35\")", u"ЗНАЧЕН(\"2\"&\"0\")", u"ЗНАЧЕН(ИСТИНА)",
            u"ЗНАЧЕН(ЛОЖЬ)" });
}
TFormulaValue TFaToInt::CalcValue()
{
    // Boolean and numeric values are converted without going through their text. Only other kinds
    // are parsed from their text.
    const TFormulaValue v = Calc(FirstSub());
    if (v.Kind() == fvkBoolean)
        return TFormulaValue::FromReal(v.AsBool() ? 1 : 0);
    if (v.IsNumeric())
        return TFormulaValue::FromReal(Real(v.NumericValue()));
    QString text = FormulaValueToText(v);
    // An empty text is an error, not 0. The message shows the empty text.
    if (text.isEmpty())
        RaiseFormulaError(FormulaMessages::NotANumber, text);
    // The texts ИСТИНА and ЛОЖЬ, written exactly, are accepted as 1 and 0.
    if (text == QStringLiteral("ИСТИНА"))
        return TFormulaValue::FromReal(1);
    if (text == QStringLiteral("ЛОЖЬ"))
        return TFormulaValue::FromReal(0);
    const TFormatSettings& fs = FormatSettings();
    // Spaces, no-break spaces and the thousand separator are removed. Then whichever of '.' or ','
    // is not the decimal separator is replaced by it. With ',' as the decimal separator, "1
    // 000,35" becomes "1000,35", which reads as 1000.35.
    text.remove(QLatin1Char(' '));
    text.remove(QChar(0x00A0));
    if (!fs.ThousandSeparator.isNull())
        text.remove(fs.ThousandSeparator);
    if (fs.DecimalSeparator == QLatin1Char('.'))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    else if (fs.DecimalSeparator == QLatin1Char(','))
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    double result = 0;
    // FormulaTryTextToFloat also rejects non-finite results, so this value needs no Real check.
    // The error shows the cleaned text, not the original one.
    if (!FormulaTryTextToFloat(text, result, fs.DecimalSeparator))
        RaiseFormulaError(FormulaMessages::NotANumber, text);
    return TFormulaValue::FromReal(result);
}

QUORVIN_FA_CLASS(TFaSignOf)
TFaMethodKind TFaSignOf::GetKind()
{
    return fmkFunction;
}
void TFaSignOf::GetData(TFaFunctionData& data)
{
    SetData(data, u"ЗНАК", 1, 1,
        { u"Returns the sign of a number: -1, 0, 1.", u"Возвращает знак числа: -1, 0, 1." },
        { u"ЗНАК(10.5)", u"ЗНАК(-4)", u"ЗНАК(1+2-3)" });
}
TFormulaValue TFaSignOf::CalcValue()
{
    const double v = Num(FirstSub());
    // The sign is returned as an integer -1, 0 or 1.
    return TFormulaValue::FromInt(v > 0 ? 1 : v < 0 ? -1 : 0);
}

QUORVIN_FA_CLASS(TFaRoundTo)
TFaMethodKind TFaRoundTo::GetKind()
{
    return fmkFunction;
}
void TFaRoundTo::GetData(TFaFunctionData& data)
{
    SetData(data, u"ОКРУГЛ", 1, 2,
        { u"Rounds a number to the given number of decimal places. Without the second argument, rounds to a "
          u"whole number.",
            u"Округляет число до указанного количества дробных разрядов. Если второй параметр не указан, то "
            u"округление до целых." },
        { u"ОКРУГЛ(100.12345678;2)", u"ОКРУГЛ(0.666;1)", u"ОКРУГЛ(3.02)", u"ОКРУГЛ(123456.789;-2)" });
}
TFormulaValue TFaRoundTo::CalcValue()
{
    // Rounds halves away from zero at 10^-n. ОКРУГЛ(0.666;1) uses p = 0.1 and trunc(6.66+0.5) = 7,
    // giving 0.7. A negative n rounds to tens or hundreds: ОКРУГЛ(123456.789;-2) uses p = 100 and
    // trunc(1235.06789) = 1235, giving 123500.
    const double x = Num(Arg(0));
    const int n = Arg(1) ? IntOf(Arg(1)) : 0;
    const double p = std::pow(10.0, -n);
    // Negative numbers subtract the half before truncating, which keeps the rounding symmetric:
    // -2.5 with n = 0 gives trunc(-3) = -3.
    const double result = (x < 0 ? std::trunc(x / p - 0.5) : std::trunc(x / p + 0.5)) * p;
    return TFormulaValue::FromReal(Real(result));
}

QUORVIN_FA_CLASS(TFaRoundUp)
TFaMethodKind TFaRoundUp::GetKind()
{
    return fmkFunction;
}
void TFaRoundUp::GetData(TFaFunctionData& data)
{
    SetData(data, u"ОКРУГЛВВЕРХ", 1, 1,
        { u"Rounds a number to a whole number away from zero.",
            u"Округляет число до целого в большую сторону по модулю." },
        { u"ОКРУГЛВВЕРХ(5.9)", u"ОКРУГЛВВЕРХ(2.1)", u"ОКРУГЛВВЕРХ(-5.9)", u"ОКРУГЛВВЕРХ(-2.1)" });
}
TFormulaValue TFaRoundUp::CalcValue()
{
    // Rounds away from zero: 2.1 gives 3 and -2.1 gives -3. The result must fit a 32-bit integer,
    // or EFormula is raised.
    const double x = Num(FirstSub());
    return TFormulaValue::FromInt(ToInt32(x >= 0 ? std::ceil(x) : std::floor(x)));
}

QUORVIN_FA_CLASS(TFaRoundDown)
TFaMethodKind TFaRoundDown::GetKind()
{
    return fmkFunction;
}
void TFaRoundDown::GetData(TFaFunctionData& data)
{
    SetData(data, u"ОКРУГЛВНИЗ", 1, 1,
        { u"Rounds a number to a whole number towards zero.",
            u"Округляет число до целого в меньшую сторону по модулю." },
        { u"ОКРУГЛВНИЗ(5.9)", u"ОКРУГЛВНИЗ(2.1)", u"ОКРУГЛВНИЗ(-5.9)", u"ОКРУГЛВНИЗ(-2.1)" });
}
TFormulaValue TFaRoundDown::CalcValue()
{
    // Rounds toward zero: 5.9 gives 5 and -5.9 gives -5. The same 32-bit range check applies.
    const double x = Num(FirstSub());
    return TFormulaValue::FromInt(ToInt32(x >= 0 ? std::floor(x) : std::ceil(x)));
}

QUORVIN_FA_CLASS(TFaPi)
TFaMethodKind TFaPi::GetKind()
{
    return fmkFunction;
}
void TFaPi::GetData(TFaFunctionData& data)
{
    SetData(
        data, u"ПИ", 0, 0, { u"The mathematical constant pi.", u"Математическая константа Пи." }, { u"ПИ" });
}
TFormulaValue TFaPi::CalcValue()
{
    // ПИ takes no arguments; it returns the double nearest pi as a real.
    return TFormulaValue::FromReal(std::numbers::pi);
}

QUORVIN_FA_CLASS(TFaCurrToText)
TFaMethodKind TFaCurrToText::GetKind()
{
    return fmkFunction;
}
void TFaCurrToText::GetData(TFaFunctionData& data)
{
    SetData(data, u"СУММАПРОПИСЬЮ", 1, 8,
        { u"Writes a number (an amount of money) in words. The last argument writes the fractional part even "
          u"when there is none.",
            u"Запись числового (денежного) значения прописью. Последний параметр означает принудительный "
            u"вывод "
            u"дробной части при ее отсутствии." },
        { u"СУММАПРОПИСЬЮ(17)",
            u"СУММАПРОПИСЬЮ(123.45;\"рубль\";\"рубля\";\"рублей\";\"копейка\";\"копейки\";\"копеек\")",
            u"СУММАПРОПИСЬЮ(10000;\"руб.\";\"руб.\";\"руб.\";\"коп.\";\"коп.\";\"коп.\";ИСТИНА)" });
}
TFormulaValue TFaCurrToText::CalcValue()
{
    // absent arguments are empty; the order of evaluation is A, E, F, G, B, H, D, C, B
    auto text = [this](int i) { return Arg(i) ? TextOf(Arg(i)) : QString(); };
    // The amount is converted to ten-thousandths; 123.45 becomes 1234500. Real rejects an amount
    // that overflows to infinity, and RoundInt64 rejects one beyond 64 bits.
    const int64_t amount = RoundInt64(Real(Num(Arg(0)) * 10000));
    const QString cents1 = text(4);
    const QString cents2 = text(5);
    const QString cents5 = text(6);
    // Whether unit names are written depends only on the second argument, the first unit name, not
    // being empty.
    const bool writeNames = !text(1).isEmpty();
    // Without the eighth argument the fractional part is not forced.
    const bool forceCents = Arg(7) ? BoolOf(Arg(7)) : false;
    const QString unit5 = text(3);
    const QString unit2 = text(2);
    const QString unit1 = text(1);
    const QString result
        = CurrToText(unit1, unit2, unit5, amount, cents1, cents2, cents5, writeNames, forceCents);
    return TFormulaValue::FromText(result);
}

// ---------------------------------------------------------------------------
// Text

QUORVIN_FA_CLASS(TFaSubstring)
TFaMethodKind TFaSubstring::GetKind()
{
    return fmkFunction;
}
void TFaSubstring::GetData(TFaFunctionData& data)
{
    SetData(data, u"ПСТР", 3, 3,
        { u"Returns a part of a text, starting at the given character's index. The last argument is the "
          u"length of the part.",
            u"Вернуть часть строки, начиная с указанного индекса символа. Последним аргументом указывается "
            u"требуемая длина подстроки." },
        { u"ПСТР(\"Январь\";1;3)", u"ПСТР(\"Август\";3;4)", u"ПСТР(\"123456789\";7;2)" });
}
TFormulaValue TFaSubstring::CalcValue()
{
    // ПСТР counts positions from 1. A start below 1 becomes 1, and mid cuts the part off at the
    // text's end. ПСТР("Август";3;4) takes 4 characters from index 2, giving "густ".
    const QString s = TextOf(Arg(0));
    int start = IntOf(Arg(1));
    const int count = IntOf(Arg(2));
    if (start < 1)
        start = 1;
    // A non-positive length, or a start past the end, gives an empty text.
    if (count <= 0 || start > s.size())
        return TFormulaValue::FromText(QString());
    return TFormulaValue::FromText(s.mid(start - 1, count));
}

QUORVIN_FA_CLASS(TFaFind)
TFaMethodKind TFaFind::GetKind()
{
    return fmkFunction;
}
void TFaFind::GetData(TFaFunctionData& data)
{
    SetData(data, u"НАЙТИ", 2, 2,
        { u"Finds one text in another, with regard to case. Returns the position of the part found.",
            u"Поиск одной строки в другой с учетом регистра. Возвращает позицию найденной подстроки." },
        { u"НАЙТИ(\"тур\";\"Сатурн\")", u"НАЙТИ(\"М\";\"Марс\")", u"НАЙТИ(\"м\";\"Марс\")",
            u"НАЙТИ(\"Е\";\"Сатурн\")" });
}
TFormulaValue TFaFind::CalcValue()
{
    // The text searched is evaluated before the text sought. The position is 1-based and
    // case-sensitive. When nothing is found, or the text sought is empty, the result is the empty
    // value, not 0.
    const QString where = TextOf(Arg(1));
    const QString what = TextOf(Arg(0));
    const qsizetype pos = what.isEmpty() ? -1 : where.indexOf(what);
    return pos < 0 ? TFormulaValue() : TFormulaValue::FromInt(pos + 1);
}

QUORVIN_FA_CLASS(TFaFindIC)
TFaMethodKind TFaFindIC::GetKind()
{
    return fmkFunction;
}
void TFaFindIC::GetData(TFaFunctionData& data)
{
    SetData(data, u"ПОИСК", 2, 2,
        { u"Finds one text in another, without regard to case. Returns the position of the part found.",
            u"Поиск одной строки в другой без учета регистра. Возвращает позицию найденной подстроки." },
        { u"ПОИСК(\"тур\";\"Сатурн\")", u"ПОИСК(\"М\";\"Марс\")", u"ПОИСК(\"м\";\"Марс\")",
            u"ПОИСК(\"Е\";\"Сатурн\")" });
}
TFormulaValue TFaFindIC::CalcValue()
{
    // Both texts are lowercased with the format settings' locale before a case-sensitive search.
    // The position therefore refers to the lowercased text.
    const QLocale& locale = FormatSettings().Locale;
    const QString where = locale.toLower(TextOf(Arg(1)));
    const QString what = locale.toLower(TextOf(Arg(0)));
    const qsizetype pos = what.isEmpty() ? -1 : where.indexOf(what);
    return pos < 0 ? TFormulaValue() : TFormulaValue::FromInt(pos + 1);
}

QUORVIN_FA_CLASS(TFaReplace)
TFaMethodKind TFaReplace::GetKind()
{
    return fmkFunction;
}
void TFaReplace::GetData(TFaFunctionData& data)
{
    SetData(data, u"ПОДСТАВИТЬ", 3, 3,
        { u"Replaces every occurrence of one part of a text with another.",
            u"Находит и заменяет в строке все вхождения одной подстроки на другую." },
        { u"ПОДСТАВИТЬ(\"Брус, доска, вагонка\";\",\";\" и\")",
            u"ПОДСТАВИТЬ(\"А р х и п е л а г\";\" \";\"\")",
            u"ПОДСТАВИТЬ(\"65.00+22.00-7.00\";\".00\";\"\")" });
}
TFormulaValue TFaReplace::CalcValue()
{
    // The arguments are evaluated from last to first. The result's length is predicted from the
    // match count before anything is replaced. For "65.00+22.00-7.00" with ".00" replaced by ""
    // that is 16 + 3*(0-3) = 7 characters, giving "65+22-7".
    const QString by = TextOf(Arg(2));
    const QString what = TextOf(Arg(1));
    const QString text = TextOf(Arg(0));
    // An empty pattern leaves the text unchanged, because there is nothing to replace.
    if (what.isEmpty())
        return TFormulaValue::FromText(text);
    const int64_t count = CountOccurrences(what, text);
    CheckTextLength(int64_t(text.size()) + count * (int64_t(by.size()) - what.size()));
    QString result = text;
    result.replace(what, by);
    return TFormulaValue::FromText(result);
}

QUORVIN_FA_CLASS(TFaRepeat)
TFaMethodKind TFaRepeat::GetKind()
{
    return fmkFunction;
}
void TFaRepeat::GetData(TFaFunctionData& data)
{
    SetData(data, u"ПОВТОР", 2, 2,
        { u"Repeats a text the given number of times.", u"Повторение строки заданное количество раз." },
        { u"ПОВТОР(\"Еле\";2)", u"ПОВТОР(\"25\";10)" });
}
TFormulaValue TFaRepeat::CalcValue()
{
    // The count is evaluated before the text. A non-positive count or an empty text gives an empty
    // result before the length check. ПОВТОР("25";10) is 20 characters long.
    const int count = IntOf(Arg(1));
    const QString text = TextOf(Arg(0));
    if (count <= 0 || text.isEmpty())
        return TFormulaValue::FromText(QString());
    CheckTextLength(int64_t(text.size()) * count);
    return TFormulaValue::FromText(text.repeated(count));
}

QUORVIN_FA_CLASS(TFaUpper)
TFaMethodKind TFaUpper::GetKind()
{
    return fmkFunction;
}
void TFaUpper::GetData(TFaFunctionData& data)
{
    SetData(data, u"ПРОПИСН", 1, 1,
        { u"Turns a text into upper case.", u"Перевод строки в верхний регистр." },
        { u"ПРОПИСН(\"Земля\")" });
}
TFormulaValue TFaUpper::CalcValue()
{
    // Upper-casing uses the format settings' locale, so letters are converted by that locale's
    // rules.
    return TFormulaValue::FromText(FormatSettings().Locale.toUpper(TextOf(FirstSub())));
}

QUORVIN_FA_CLASS(TFaLower)
TFaMethodKind TFaLower::GetKind()
{
    return fmkFunction;
}
void TFaLower::GetData(TFaFunctionData& data)
{
    SetData(data, u"СТРОЧН", 1, 1, { u"Turns a text into lower case.", u"Перевод строки в нижний регистр." },
        { u"СТРОЧН(\"ПодТекст\")" });
}
TFormulaValue TFaLower::CalcValue()
{
    // Lower-casing likewise uses the format settings' locale.
    return TFormulaValue::FromText(FormatSettings().Locale.toLower(TextOf(FirstSub())));
}

QUORVIN_FA_CLASS(TFaCopyLeft)
TFaMethodKind TFaCopyLeft::GetKind()
{
    return fmkFunction;
}
void TFaCopyLeft::GetData(TFaFunctionData& data)
{
    SetData(data, u"ЛЕВСИМВ", 1, 2,
        { u"Returns the given number of characters from the start of a text.",
            u"Возвращает начальную подстроку из текста в заданном количестве символов." },
        { u"ЛЕВСИМВ(\"Велосипед\")", u"ЛЕВСИМВ(\"Велосипед\";4)" });
}
TFormulaValue TFaCopyLeft::CalcValue()
{
    const QString s = TextOf(Arg(0));
    // The count defaults to 1 without a second argument. A count of 0 or less gives an empty text,
    // and one longer than the text gives the whole text.
    const int n = Arg(1) ? IntOf(Arg(1)) : 1;
    return TFormulaValue::FromText(n <= 0 ? QString() : s.left(n));
}

QUORVIN_FA_CLASS(TFaCopyRight)
TFaMethodKind TFaCopyRight::GetKind()
{
    return fmkFunction;
}
void TFaCopyRight::GetData(TFaFunctionData& data)
{
    SetData(data, u"ПРАВСИМВ", 1, 2,
        { u"Returns the given number of characters from the end of a text.",
            u"Возвращает конечную подстроку из текста в заданном количестве символов." },
        { u"ПРАВСИМВ(\"Мотоцикл\")", u"ПРАВСИМВ(\"Мотоцикл\";4)" });
}
TFormulaValue TFaCopyRight::CalcValue()
{
    const QString s = TextOf(Arg(0));
    // The count defaults to 1. A count at least the text's length returns the text unchanged.
    const int n = Arg(1) ? IntOf(Arg(1)) : 1;
    if (n < s.size())
        return TFormulaValue::FromText(n <= 0 ? QString() : s.right(n));
    return TFormulaValue::FromText(s);
}

QUORVIN_FA_CLASS(TFaLength)
TFaMethodKind TFaLength::GetKind()
{
    return fmkFunction;
}
void TFaLength::GetData(TFaFunctionData& data)
{
    SetData(data, u"ДЛСТР", 1, 1,
        { u"Returns the length of a text (the number of characters).",
            u"Возвращает длину строки (количество символов)." },
        { u"ДЛСТР(\"Луна\")", u"ДЛСТР(\"\")" });
}
TFormulaValue TFaLength::CalcValue()
{
    // The length is counted in UTF-16 code units.
    return TFormulaValue::FromInt(TextOf(FirstSub()).size());
}

QUORVIN_FA_CLASS(TFaCountIn)
TFaMethodKind TFaCountIn::GetKind()
{
    return fmkFunction;
}
void TFaCountIn::GetData(TFaFunctionData& data)
{
    SetData(data, u"КОЛВХ", 2, 2,
        { u"Returns how many times a part occurs in a text.",
            u"Возвращает количество вхождений подстроки в строке." },
        { u"КОЛВХ(\"и\";\"Пираньи\")", u"КОЛВХ(\"ку\";\"Кукуруза\")" });
}
TFormulaValue TFaCountIn::CalcValue()
{
    // The arguments are (part; text). The count is case-sensitive and without overlaps, so
    // КОЛВХ("ку";"Кукуруза") is 1.
    const QString what = TextOf(Arg(0));
    const QString where = TextOf(Arg(1));
    return TFormulaValue::FromInt(CountOccurrences(what, where));
}

QUORVIN_FA_CLASS(TFaText)
TFaMethodKind TFaText::GetKind()
{
    return fmkFunction;
}
void TFaText::GetData(TFaFunctionData& data)
{
    SetData(data, u"ТЕКСТ", 2, 2,
        { u"Turns a date given as a number into a text of the given format. The format may hold: \r\nД – the "
          u"day without a leading zero\r\nДД – the day with a leading zero\r\nМ – the month without a "
          u"leading zero\r\nММ – the month with a leading zero\r\nММММ – the month's full name\r\nГГ – the "
          u"year in two digits\r\nГГГГ – the year in four digits",
            u"Преобразует дату из числового вида в строку в заданном формате. Строка формата может "
            u"содержать: "
            u"\r\nД – номер дня без начального нуля"
            u"\r\nДД – номер дня с начальным нулем"
            u"\r\nМ – номер месяца без начального нуля"
            u"\r\nММ – номер месяца с начальным нулем"
            u"\r\nММММ – полное название месяца"
            u"\r\nГГ – номер года в виде двух цифр"
            u"\r\nГГГГ – номер года в виде четырех цифр" },
        { u"ТЕКСТ(СЕГОДНЯ;\"Д-М-ГГ\")", u"ТЕКСТ(СЕГОДНЯ;\"ДД ММММ\")",
            u"ТЕКСТ(ДАТА(2000;12;31);\"ДД.ММ.ГГГГ\")" });
}
TFormulaValue TFaText::CalcValue()
{
    // The date argument is read as a whole day number, and the format is scanned afterwards.
    const int number = IntOf(Arg(0));
    QString format = TextOf(Arg(1));
    const QDate d = DateOfNumber(number);
    const QString year = QString::number(d.year());
    const QLatin1Char zero('0');
    // The longer codes are replaced first so that the shorter ones cannot eat into them: ГГГГ
    // before ГГ, ММММ before ММ before М, ДД before Д. ДАТА(2000;12;31) with "ДД.ММ.ГГГГ" gives
    // "31.12.2000".
    format.replace(QStringLiteral("ГГГГ"), year);
    format.replace(QStringLiteral("ГГ"), year.mid(2));
    // The month name is held back as a placeholder and put in last, so the later М and Д
    // replacements never touch the name's letters.
    format.replace(QStringLiteral("ММММ"), QStringLiteral("{-+-}"));
    format.replace(QStringLiteral("ММ"), QStringLiteral("%1").arg(d.month(), 2, 10, zero));
    format.replace(QStringLiteral("М"), QString::number(d.month()));
    format.replace(QStringLiteral("ДД"), QStringLiteral("%1").arg(d.day(), 2, 10, zero));
    format.replace(QStringLiteral("Д"), QString::number(d.day()));
    format.replace(QStringLiteral("{-+-}"), GenitiveMonthNames().at(d.month() - 1));
    // The finished text is checked against the length limit only after it has been built.
    CheckTextLength(format.size());
    return TFormulaValue::FromText(format);
}

// ---------------------------------------------------------------------------
// Dates

QUORVIN_FA_CLASS(TFaDate)
TFaMethodKind TFaDate::GetKind()
{
    return fmkFunction;
}
void TFaDate::GetData(TFaFunctionData& data)
{
    SetData(data, u"ДАТА", 3, 3,
        { u"Turns the given year, month and day into a date, the number of days since 31 December 1899.",
            u"Преобразование указанных года/месяца/дня в дату в виде числа дней от 31 декабря 1899 года." },
        { u"ДАТА(2000;12;31)" });
}
TFormulaValue TFaDate::CalcValue()
{
    // The arguments are evaluated from last to first: day, then month, then year.
    const int day = IntOf(Arg(2));
    const int month = IntOf(Arg(1));
    const int year = IntOf(Arg(0));
    // an impossible date raises EConvertError, which ЕСЛИОШИБКА does not catch
    return TFormulaValue::FromReal(EncodeDate(year, month, day));
}

QUORVIN_FA_CLASS(TFaDateFromStr)
TFaMethodKind TFaDateFromStr::GetKind()
{
    return fmkFunction;
}
void TFaDateFromStr::GetData(TFaFunctionData& data)
{
    SetData(data, u"ДАТАЗНАЧ", 1, 1,
        { u"Turns a date written as a text into a date, the number of days since 31 December 1899. The text "
          u"may have the form ГГГГ.ММ.ДД or ДД.ММ.ГГГГ.",
            u"Преобразование даты, записанной в виде строки, в дату в виде числа дней от 31 декабря 1899 "
            u"года. "
            u"Поддерживаются следующие форматы строки: ГГГГ.ММ.ДД и ДД.ММ.ГГГГ." },
        { u"ДАТАЗНАЧ(\"2000.12.31\")", u"ДАТАЗНАЧ(\"01.01.2010\")" });
}
TFormulaValue TFaDateFromStr::CalcValue()
{
    // Accepts exactly 10 characters, either as ГГГГ.ММ.ДД with dots at 4 and 7, or as ДД.ММ.ГГГГ
    // with dots at 2 and 5. Each part must read as an integer, and TryEncodeDate must accept the
    // date.
    const QString text = TextOf(FirstSub());
    if (text.isEmpty())
        RaiseFormulaError(SEmptyDateText);
    // Turns three number texts into a day number. The result is written only on success, so a
    // failure leaves it unchanged.
    auto tryParts = [](const QString& y, const QString& m, const QString& d, double& result) {
        bool okY = false, okM = false, okD = false;
        const int year = y.toInt(&okY);
        const int month = m.toInt(&okM);
        const int day = d.toInt(&okD);
        TDateTime value = 0;
        if (okY && okM && okD && TryEncodeDate(year, month, day, value)) {
            result = value;
            return true;
        }
        return false;
    };
    double result = 0;
    // The year-first layout is tried before the day-first one. "2000.02.30" fails the first check
    // and has no dot at index 2, so it reaches the error below.
    if (text.size() == 10) {
        const QChar dot('.');
        if (text.at(4) == dot && text.at(7) == dot
            && tryParts(text.mid(0, 4), text.mid(5, 2), text.mid(8, 2), result))
            return TFormulaValue::FromReal(result);
        if (text.at(2) == dot && text.at(5) == dot
            && tryParts(text.mid(6, 4), text.mid(3, 2), text.mid(0, 2), result))
            return TFormulaValue::FromReal(result);
    }
    // RaiseFormulaError never returns, so this function needs no return after it.
    RaiseFormulaError(SBadDateText, text);
}

QUORVIN_FA_CLASS(TFaToday)
TFaMethodKind TFaToday::GetKind()
{
    return fmkFunction;
}
void TFaToday::GetData(TFaFunctionData& data)
{
    SetData(data, u"СЕГОДНЯ", 0, 0,
        { u"Returns today's date, the number of days since 31 December 1899.",
            u"Возвращает текущую дату в виде числа дней от 31 декабря 1899 года." },
        { u"СЕГОДНЯ", u"ТЕКСТ(СЕГОДНЯ;\"ДД.ММ.ГГГГ\")" });
}
TFormulaValue TFaToday::CalcValue()
{
    // Returns Date() as a real day number.
    return TFormulaValue::FromReal(Date());
}

QUORVIN_FA_CLASS(TFaDay)
TFaMethodKind TFaDay::GetKind()
{
    return fmkFunction;
}
void TFaDay::GetData(TFaFunctionData& data)
{
    SetData(data, u"ДЕНЬ", 1, 1,
        { u"Gets the number of the day (1 to 31) from a date.",
            u"Получение номера дня (от 1 до 31) из даты." },
        { u"ДЕНЬ(ДАТА(2000;4;30))", u"ДЕНЬ(СЕГОДНЯ)" });
}
TFormulaValue TFaDay::CalcValue()
{
    // The date's day of the month. A day number outside years 1 to 9999 raises EFormula.
    return TFormulaValue::FromInt(DateOfNumber(Num(FirstSub())).day());
}

QUORVIN_FA_CLASS(TFaMonth)
TFaMethodKind TFaMonth::GetKind()
{
    return fmkFunction;
}
void TFaMonth::GetData(TFaFunctionData& data)
{
    SetData(data, u"МЕСЯЦ", 1, 1,
        { u"Gets the number of the month (1 to 12) from a date.",
            u"Получение номера месяца (от 1 до 12) из даты." },
        { u"МЕСЯЦ(ДАТА(2000;4;30))", u"МЕСЯЦ(СЕГОДНЯ)" });
}
TFormulaValue TFaMonth::CalcValue()
{
    // The date's month, 1 to 12, with the same range check.
    return TFormulaValue::FromInt(DateOfNumber(Num(FirstSub())).month());
}

QUORVIN_FA_CLASS(TFaYear)
TFaMethodKind TFaYear::GetKind()
{
    return fmkFunction;
}
void TFaYear::GetData(TFaFunctionData& data)
{
    SetData(data, u"ГОД", 1, 1, { u"Gets the year from a date.", u"Получение года из даты." },
        { u"ГОД(ДАТА(2000;4;30))", u"ГОД(СЕГОДНЯ)" });
}
TFormulaValue TFaYear::CalcValue()
{
    // The date's year, with the same range check.
    return TFormulaValue::FromInt(DateOfNumber(Num(FirstSub())).year());
}

QUORVIN_FA_CLASS(TFaDaysBetween)
TFaMethodKind TFaDaysBetween::GetKind()
{
    return fmkFunction;
}
void TFaDaysBetween::GetData(TFaFunctionData& data)
{
    SetData(data, u"ДНИ", 2, 2,
        { u"Works out the number of days between two dates.", u"Расчет числа дней между двумя датами." },
        { u"ДНИ(СЕГОДНЯ;ДАТА(2000;4;30))", u"ДНИ(СЕГОДНЯ;СЕГОДНЯ)" });
}
TFormulaValue TFaDaysBetween::CalcValue()
{
    // Both dates are evaluated and range-checked first; the QDates themselves are discarded. The
    // difference is counted in whole milliseconds. Only whole days count, and the sign follows a <
    // b: 10.75 and 8.25 differ by 2.5 days, giving 2.
    const double a = Num(Arg(0));
    const double b = Num(Arg(1));
    DateOfNumber(a);
    DateOfNumber(b);
    const int64_t diff = DateTimeToMilliseconds(a) - DateTimeToMilliseconds(b);
    const int64_t days = (diff < 0 ? -diff : diff) / 86400000;
    return TFormulaValue::FromInt(a < b ? -days : days);
}

QUORVIN_FA_CLASS(TFaDayOfTheWeek)
TFaMethodKind TFaDayOfTheWeek::GetKind()
{
    return fmkFunction;
}
void TFaDayOfTheWeek::GetData(TFaFunctionData& data)
{
    SetData(data, u"ДЕНЬНЕД", 1, 1,
        { u"The number of the day of the week of a date (1 to 7).",
            u"Номер дня недели по дате (число от 1 до 7)." },
        { u"ДЕНЬНЕД(СЕГОДНЯ)", u"ДЕНЬНЕД(ДАТА(2000;1;1))" });
}
TFormulaValue TFaDayOfTheWeek::CalcValue()
{
    // QDate::dayOfWeek counts Monday as 1 and Sunday as 7.
    return TFormulaValue::FromInt(DateOfNumber(Num(FirstSub())).dayOfWeek());
}

QUORVIN_FA_CLASS(TFaIncMonth)
TFaMethodKind TFaIncMonth::GetKind()
{
    return fmkFunction;
}
void TFaIncMonth::GetData(TFaFunctionData& data)
{
    SetData(data, u"ДАТАМЕС", 2, 2,
        { u"Works out the date the given number of months away from a date. Returns the number of days.",
            u"Вычисление даты, отстоящей на указанное число месяцев от исходной даты. Возвращается значение "
            u"в "
            u"виде "
            u"числа дней." },
        { u"ДАТАМЕС(СЕГОДНЯ;2)", u"ТЕКСТ(ДАТАМЕС(СЕГОДНЯ;2);\"ДД.ММ.ГГГГ\")",
            u"ДАТАМЕС(ДАТА(2000;1;20);-1)" });
}
TFormulaValue TFaIncMonth::CalcValue()
{
    // The date is evaluated before the month count. IncMonthOf clamps the day to the month's
    // length and keeps the time.
    const double a = Num(Arg(0));
    const int months = IntOf(Arg(1));
    return TFormulaValue::FromReal(IncMonthOf(a, months));
}

QUORVIN_FA_CLASS(TFaMonthEnd)
TFaMethodKind TFaMonthEnd::GetKind()
{
    return fmkFunction;
}
void TFaMonthEnd::GetData(TFaFunctionData& data)
{
    SetData(data, u"КОНМЕСЯЦА", 1, 2,
        { u"Works out the last day of the month of a date. With a second argument, the date is first moved "
          u"by that number of months. Returns the number of days.",
            u"Вычисление последнего дня месяца от указанной даты. Если задан второй параметр, то дата "
            u"предварительно увеличивается на это указанное число месяцев. Возвращается значение в виде "
            u"числа "
            u"дней." },
        { u"КОНМЕСЯЦА(СЕГОДНЯ)", u"ТЕКСТ(КОНМЕСЯЦА(СЕГОДНЯ);\"ДД.ММ.ГГГГ\")",
            u"КОНМЕСЯЦА(ДАТА(2000;2;1);-1)" });
}
TFormulaValue TFaMonthEnd::CalcValue()
{
    // An optional month shift comes first and keeps the time. The result is the last day of the
    // resulting month as a whole day number, so КОНМЕСЯЦА(ДАТА(2000;2;1);-1) gives 31 January
    // 2000.
    double a = Num(Arg(0));
    if (Arg(1))
        a = IncMonthOf(a, IntOf(Arg(1)));
    const QDate d = DateOfNumber(a);
    return TFormulaValue::FromReal(QDateToDateTime(QDate(d.year(), d.month(), d.daysInMonth())));
}
