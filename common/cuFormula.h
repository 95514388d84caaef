// The formula language: its values and their four coercions, the exception
// EFormula, the expression nodes and the formula object that owns a tree.
//
// A formula is a one-line text such as ЕСЛИ({Сумма}>100;"много";"мало"). The
// formula object tokenizes and parses it once (cuFormulaParser), checks the
// argument counts and resolves its links; CalcValue then evaluates the tree
// any number of times, asking the owner for every link value it reaches.
//
// Not thread-safe: formulas are built and evaluated on the user interface
// thread only.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuNode.h"
#include "common/cuSysUtils.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Every parse, check, link and evaluation error of the language.
QUORVIN_DECLARE_EXCEPTION(EFormula, Exception)

// A division by a divisor that became 0 only in the host arithmetic (the
// remainder by a divisor rounding to 0). Not an EFormula, so ЕСЛИОШИБКА does
// not catch it; TCustomFormula::CalcValue reports it as "Деление на ноль".
QUORVIN_DECLARE_EXCEPTION(EFaHostDivByZero, Exception)

// Kinds of a formula value.
enum TFormulaValueKind {
    fvkEmpty, // no value
    fvkBoolean,
    fvkInteger, // signed, up to 64 bits
    fvkReal, // double; the language's dates are real day numbers
    fvkCurrency, // fixed point, ten-thousandths (only from links)
    fvkText,
    fvkDate, // a date-time supplied by a link; not numeric
};

// A tagged value computed by a node.
class TFormulaValue
{
public:
    TFormulaValue() = default;

    static TFormulaValue Empty() { return {}; }
    static TFormulaValue FromBool(bool value);
    static TFormulaValue FromInt(int64_t value);
    static TFormulaValue FromReal(double value);
    // A currency amount in ten-thousandths (1.5 is 15000).
    static TFormulaValue FromCurrencyRaw(int64_t raw);
    static TFormulaValue FromText(const QString& value);
    static TFormulaValue FromDate(TDateTime value);

    TFormulaValueKind Kind() const { return FKind; }
    bool IsEmpty() const { return FKind == fvkEmpty; }
    // Integer, real and currency values.
    bool IsNumeric() const { return FKind == fvkInteger || FKind == fvkReal || FKind == fvkCurrency; }

    // The stored parts; each is meaningful for its own kind only.
    bool AsBool() const { return FBool; }
    int64_t AsInt() const { return FInt; } // integer, currency raw
    double AsReal() const { return FReal; } // real, date
    const QString& AsText() const { return FText; }

    // The value of a numeric kind as a double.
    double NumericValue() const;

    // The plain text of the value as the system writes it: empty for an
    // empty value, "True"/"False" for a Boolean, numbers with the decimal
    // separator of the program's format settings (FormatSettings()), a date
    // as their date text (with the time when it is not midnight).
    QString PlainText() const;

private:
    TFormulaValueKind FKind = fvkEmpty;
    bool FBool = false;
    int64_t FInt = 0;
    double FReal = 0;
    QString FText;
};

// The four coercions every function reads its arguments through.
QString FormulaValueToText(const TFormulaValue& value);
double FormulaValueToFloat(const TFormulaValue& value);
int FormulaValueToInt(const TFormulaValue& value);
bool FormulaValueToBool(const TFormulaValue& value);

// The general number text: at most 15 significant digits, the given decimal
// separator, no grouping, no trailing zeros, exponent form (1E20, 9E-5) for
// more than 15 digits before the point or magnitudes below 0.0001.
QString FormulaFloatToText(double value, QChar decimalSeparator = QLatin1Char('.'));
// Reads a decimal number: optional blanks and sign, digits with an optional
// decimal separator, an optional exponent. False for anything else or a
// result that is not finite.
bool FormulaTryTextToFloat(const QString& text, double& value, QChar decimalSeparator = QLatin1Char('.'));

// Message texts of the language.
namespace FormulaMessages {
inline constexpr TLocalizedText NoFormula { u"No formula is given", u"Не задана формула" };
inline constexpr TLocalizedText NoLink { u"No link is given", u"Не задана ссылка" };
inline constexpr TLocalizedText LinkNotFound { u"No value was found for the link {%1}",
    u"Не найдено значение по ссылке {%1}" };
inline constexpr TLocalizedText NotANumber { u"\"%1\" cannot be converted to a number",
    u"Не удается преобразовать \"%1\" в число" };
inline constexpr TLocalizedText NotAnInteger { u"\"%1\" cannot be converted to a whole number",
    u"Не удается преобразовать \"%1\" в целое число" };
inline constexpr TLocalizedText DivisionByZero { u"Division by zero", u"Деление на ноль" };
inline constexpr TLocalizedText ConversionError { u"Type conversion error: ",
    u"Ошибка преобразования типов: " };
inline constexpr TLocalizedText TooDeep { u"The formula is nested too deeply",
    u"Слишком глубокая вложенность формулы" };
inline constexpr TLocalizedText NotFinite { u"The result of the function %1 is not a finite number",
    u"Результат функции %1 не является конечным числом" };
inline constexpr TLocalizedText TextTooLong { u"The result of the function %1 is longer than %2 characters",
    u"Результат функции %1 длиннее %2 символов" };
inline constexpr TLocalizedText BadDateNumber { u"The number %1 is not a valid date",
    u"Число %1 не является допустимой датой" };
} // namespace FormulaMessages

// Raises EFormula with the text in the interface's language (the "%1"
// replaced when an argument is given).
[[noreturn]] void RaiseFormulaError(const TLocalizedText& message);
[[noreturn]] void RaiseFormulaError(const TLocalizedText& message, const QString& arg);

// Deepest nesting of brackets, operators and calls that parsing and
// evaluation accept; deeper formulas fail with EFormula.
constexpr int FormulaMaxDepth = 512;
// Longest text a text-building function may produce (UTF-16 code units).
constexpr int FormulaMaxTextLength = 1 << 20;

// Counts the nesting of one evaluation or parse on this thread; raises
// EFormula "Слишком глубокая вложенность формулы" beyond FormulaMaxDepth.
class TFormulaDepthGuard
{
public:
    TFormulaDepthGuard();
    ~TFormulaDepthGuard();
    TFormulaDepthGuard(const TFormulaDepthGuard&) = delete;
    TFormulaDepthGuard& operator=(const TFormulaDepthGuard&) = delete;
};

class TCustomFormula;

// Jobs sent over the tree with ProcessSelfAndSub.
constexpr intptr_t FormulaJobCheck = 1;
constexpr intptr_t FormulaJobLink = 2;

// The abstract expression node. Children are the operands in order.
class TFaExpression : public TNode
{
public:
    // The node's value. Never changes the tree.
    virtual TFormulaValue CalcValue() = 0;

    TFaExpression* FirstSub() const { return static_cast<TFaExpression*>(TNode::FirstSub()); }
    TFaExpression* LastSub() const { return static_cast<TFaExpression*>(TNode::LastSub()); }
    TFaExpression* PreviousSibling() const { return static_cast<TFaExpression*>(TNode::PreviousSibling()); }
    TFaExpression* NextSibling() const { return static_cast<TFaExpression*>(TNode::NextSibling()); }

    // The nearest TCustomFormula among the node and its owners, or nullptr.
    TCustomFormula* Formula() const;
};

// A literal.
class TFaStatic : public TFaExpression
{
public:
    TFaStatic() = default;
    explicit TFaStatic(TFormulaValue value)
        : FValue(std::move(value))
    {
    }
    QString ClassName() const override { return QStringLiteral("TFaStatic"); }

    const TFormulaValue& Value() const { return FValue; }
    void SetValue(const TFormulaValue& value) { FValue = value; }
    TFormulaValue CalcValue() override { return FValue; }

private:
    TFormulaValue FValue;
};

// A link {Name} to a value the formula's owner supplies.
class TFaLink : public TFaExpression
{
public:
    TFaLink() = default;
    explicit TFaLink(QString linkName)
        : FLinkName(std::move(linkName))
    {
    }
    QString ClassName() const override { return QStringLiteral("TFaLink"); }

    const QString& LinkName() const { return FLinkName; }
    void* Link() const { return FLink; }

    TFormulaValue CalcValue() override;

protected:
    bool Process(intptr_t job, intptr_t param1, intptr_t param2) override;

private:
    QString FLinkName;
    void* FLink = nullptr; // not owned; given by the formula's owner
};

// The formula: its single child, when present, is the expression root.
class TCustomFormula : public TFaExpression
{
public:
    TCustomFormula() = default;
    QString ClassName() const override { return QStringLiteral("TCustomFormula"); }

    const QString& Formula() const { return FFormula; }
    // Does nothing for the same text (case-sensitive); otherwise clears,
    // stores the text, parses and resolves the links. Parse and link errors
    // are stored in ParseError and LinkError, never raised.
    void SetFormula(const QString& value);
    const QString& ParseError() const { return FParseError; }
    const QString& LinkError() const { return FLinkError; }
    // ParseError, else LinkError, else "Не задана формула" without an
    // expression, else empty.
    QString Error() const;

    // Empties the text and the errors and frees the tree.
    void Clear();

    // The expression root, or nullptr.
    TFaExpression* Expression() const { return FirstSub(); }

    // Raises the stored error as EFormula; else evaluates the root. A host
    // division by zero becomes EFormula "Деление на ноль", a conversion error
    // (EConvertError) "Ошибка преобразования типов: " + its message; every
    // other exception passes unchanged.
    TFormulaValue CalcValue() override;

    // Appends one entry per link the formula may use: the name, the
    // character of code 1, a caption and optionally the character of code 1
    // and a group path whose levels are separated by the character of code 1.
    virtual void GetAvailableLinks(QStringList& list);
    // An object standing for the named link, or nullptr when the name is no
    // link of this formula. The object is not owned by the formula.
    virtual void* GetLinkByName(const QString& linkName);
    // The current value of a link object that GetLinkByName gave.
    virtual TFormulaValue GetLinkValue(void* link);

protected:
    // Tokenizes, parses and checks the text; an EFormula becomes ParseError.
    void Parse();
    // Resolves the links; an EFormula becomes LinkError.
    void ResolveLinks();

private:
    QString FFormula;
    QString FParseError;
    QString FLinkError;
};

// A formula whose links come from two events.
class TFormula : public TCustomFormula
{
public:
    using TFormulaGetLinkByNameEvent
        = std::function<void(TFormula* sender, const QString& linkName, void*& link)>;
    using TFormulaGetLinkValueEvent = std::function<void(TFormula* sender, void* link, TFormulaValue& value)>;

    QString ClassName() const override { return QStringLiteral("TFormula"); }

    const TFormulaGetLinkByNameEvent& OnGetLinkByName() const { return FOnGetLinkByName; }
    void SetOnGetLinkByName(TFormulaGetLinkByNameEvent event) { FOnGetLinkByName = std::move(event); }
    const TFormulaGetLinkValueEvent& OnGetLinkValue() const { return FOnGetLinkValue; }
    void SetOnGetLinkValue(TFormulaGetLinkValueEvent event) { FOnGetLinkValue = std::move(event); }

    void* GetLinkByName(const QString& linkName) override;
    TFormulaValue GetLinkValue(void* link) override;

private:
    TFormulaGetLinkByNameEvent FOnGetLinkByName;
    TFormulaGetLinkValueEvent FOnGetLinkValue;
};
