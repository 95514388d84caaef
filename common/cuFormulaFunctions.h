// The functions and operators of the formula language and their registry.
//
// Every operator and function is a node class derived from TFaFunction. The
// class describes itself (name, help text, sample formulas, argument limits,
// syntactic role) through its class object TFaFunctionClass; the registry
// TFaFunctionList holds the 56 classes in their fixed order. The parser looks
// names up in it, the check job enforces the limits, the function picker
// lists it.
//
// The registry is created on first use and never changes afterwards; use it
// from the user interface thread.
#pragma once

#include "common/cuFormula.h"
#include "common/cuFormulaParser.h"
#include "common/cuLocalization.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <climits>
#include <memory>

// The description of a function.
struct TFaFunctionData
{
    QString Name; // as written in formulas
    // The help text in both languages (empty for the signs), shown with
    // GetLocalizedString: the function classes are made once, before the
    // interface's language may be chosen.
    TLocalizedText Description { nullptr, nullptr };
    int MinArgs = 0;
    int MaxArgs = 0; // INT_MAX: no upper limit
    QStringList Examples;
};

class TFaFunction;

// A class object: what the class methods of a function class answer.
class TFaFunctionClassInfo
{
public:
    using TGetData = void (*)(TFaFunctionData&);
    using TGetKind = TFaMethodKind (*)();
    using TFactory = TOwnedPtr<TFaFunction> (*)();

    TFaFunctionClassInfo(const char* className, TGetData getData, TGetKind getKind, TFactory factory);

    QString ClassName() const { return QString::fromLatin1(FClassName); }
    // The class's GetData (filled once).
    const TFaFunctionData& Data() const { return FData; }
    void GetData(TFaFunctionData& data) const { data = FData; }
    TFaMethodKind Kind() const { return FKind; }
    // A new node of the class (the virtual constructor).
    TOwnedPtr<TFaFunction> Create() const { return FFactory(); }
    // Appends the class to the registry.
    void Register() const;

private:
    const char* FClassName;
    TFaFunctionData FData;
    TFaMethodKind FKind;
    TFactory FFactory;
};
using TFaFunctionClass = const TFaFunctionClassInfo*;

// The base of every operator and function; the children are the arguments.
class TFaFunction : public TFaExpression
{
public:
    // The node's class object.
    virtual TFaFunctionClass FunctionClass() const = 0;
    // Called by the check job for every argument; does nothing here.
    virtual void CheckArgument(int index, TFaExpression* argument);

    // Class methods of the base: an empty description, no arguments.
    static void GetData(TFaFunctionData& data) { data = TFaFunctionData(); }
    static TFaMethodKind GetKind() { return fmkFunction; }

    int ArgCount() const;

    // The value of an argument node (nesting-depth guarded).
    static TFormulaValue Calc(TFaExpression* argument);

protected:
    // The check job: argument counts, then CheckArgument for each.
    bool Process(intptr_t job, intptr_t param1, intptr_t param2) override;

    // The argument at a position (0-based), or nullptr.
    TFaExpression* Arg(int index) const;
    // Raises EFormula unless the real result is finite.
    double Real(double value) const;
    // Raises EFormula when a built text is longer than FormulaMaxTextLength.
    void CheckTextLength(int64_t length) const;
    const QString& Name() const { return FunctionClass()->Data().Name; }
};

// The registry.
class TFaFunctionList
{
public:
    TFaFunctionClass Items(int index) const { return FItems.at(index); }
    int Count() const { return int(FItems.size()); }
    void Add(TFaFunctionClass cls) { FItems.append(cls); }
    // The first class whose kind is fmkSign exactly when isSign, with the
    // name equal under a comparison that folds only Latin a-z; or nullptr.
    TFaFunctionClass Find(const QString& name, bool isSign) const;

private:
    QList<TFaFunctionClass> FItems;
};

// The registry with its 56 classes, created on the first call.
TFaFunctionList& GetFaFunctionList();

// Declares the class methods and the class object of a function class.
#define QUORVIN_FA_FUNCTION(Name)                                                                            \
public:                                                                                                      \
    static TFaFunctionClass Class();                                                                         \
    TFaFunctionClass FunctionClass() const override                                                          \
    {                                                                                                        \
        return Class();                                                                                      \
    }                                                                                                        \
    QString ClassName() const override                                                                       \
    {                                                                                                        \
        return QStringLiteral(#Name);                                                                        \
    }                                                                                                        \
    static void GetData(TFaFunctionData& data);                                                              \
    TFormulaValue CalcValue() override;

#define QUORVIN_FA_DECLARE(Name, Base)                                                                       \
    class Name : public Base                                                                                 \
    {                                                                                                        \
        QUORVIN_FA_FUNCTION(Name)                                                                            \
        static TFaMethodKind GetKind();                                                                      \
    };

// Intermediate classes: signs take one argument, comparisons two.
class TFaSignFunction : public TFaFunction
{
public:
    static void GetData(TFaFunctionData& data);
    static TFaMethodKind GetKind() { return fmkSign; }
};
class TFaCompare : public TFaFunction
{
public:
    static void GetData(TFaFunctionData& data);
    static TFaMethodKind GetKind() { return fmkCompare; }
};

// In registration order.
QUORVIN_FA_DECLARE(TFaSignPlus, TFaSignFunction)
QUORVIN_FA_DECLARE(TFaSignMinus, TFaSignFunction)
QUORVIN_FA_DECLARE(TFaPlus, TFaFunction)
QUORVIN_FA_DECLARE(TFaMinus, TFaFunction)
QUORVIN_FA_DECLARE(TFaMul, TFaFunction)
QUORVIN_FA_DECLARE(TFaDiv, TFaFunction)
QUORVIN_FA_DECLARE(TFaMod, TFaFunction)
QUORVIN_FA_DECLARE(TFaMore, TFaCompare)
QUORVIN_FA_DECLARE(TFaMoreEqual, TFaCompare)
QUORVIN_FA_DECLARE(TFaLess, TFaCompare)
QUORVIN_FA_DECLARE(TFaLessEqual, TFaCompare)
QUORVIN_FA_DECLARE(TFaEqual, TFaCompare)
QUORVIN_FA_DECLARE(TFaNotEqual, TFaCompare)
QUORVIN_FA_DECLARE(TFaFalse, TFaFunction)
QUORVIN_FA_DECLARE(TFaTrue, TFaFunction)
QUORVIN_FA_DECLARE(TFaNot, TFaFunction)
QUORVIN_FA_DECLARE(TFaAnd, TFaFunction)
QUORVIN_FA_DECLARE(TFaOr, TFaFunction)
QUORVIN_FA_DECLARE(TFaSumm, TFaFunction)
QUORVIN_FA_DECLARE(TFaMin, TFaFunction)
QUORVIN_FA_DECLARE(TFaMax, TFaFunction)
QUORVIN_FA_DECLARE(TFaAbs, TFaFunction)
QUORVIN_FA_DECLARE(TFaOdd, TFaFunction)
QUORVIN_FA_DECLARE(TFaSrZnach, TFaFunction)
QUORVIN_FA_DECLARE(TFaIf, TFaFunction)
QUORVIN_FA_DECLARE(TFaIfError, TFaFunction)
QUORVIN_FA_DECLARE(TFaToInt, TFaFunction)
QUORVIN_FA_DECLARE(TFaSignOf, TFaFunction)
QUORVIN_FA_DECLARE(TFaRoundTo, TFaFunction)
QUORVIN_FA_DECLARE(TFaRoundUp, TFaFunction)
QUORVIN_FA_DECLARE(TFaRoundDown, TFaFunction)
QUORVIN_FA_DECLARE(TFaPi, TFaFunction)
QUORVIN_FA_DECLARE(TFaCurrToText, TFaFunction)
QUORVIN_FA_DECLARE(TFaConcat, TFaFunction)
QUORVIN_FA_DECLARE(TFaSubstring, TFaFunction)
QUORVIN_FA_DECLARE(TFaFind, TFaFunction)
QUORVIN_FA_DECLARE(TFaFindIC, TFaFunction)
QUORVIN_FA_DECLARE(TFaReplace, TFaFunction)
QUORVIN_FA_DECLARE(TFaRepeat, TFaFunction)
QUORVIN_FA_DECLARE(TFaUpper, TFaFunction)
QUORVIN_FA_DECLARE(TFaLower, TFaFunction)
QUORVIN_FA_DECLARE(TFaCopyLeft, TFaFunction)
QUORVIN_FA_DECLARE(TFaCopyRight, TFaFunction)
QUORVIN_FA_DECLARE(TFaLength, TFaFunction)
QUORVIN_FA_DECLARE(TFaCountIn, TFaFunction)
QUORVIN_FA_DECLARE(TFaText, TFaFunction)
QUORVIN_FA_DECLARE(TFaDate, TFaFunction)
QUORVIN_FA_DECLARE(TFaDateFromStr, TFaFunction)
QUORVIN_FA_DECLARE(TFaToday, TFaFunction)
QUORVIN_FA_DECLARE(TFaDay, TFaFunction)
QUORVIN_FA_DECLARE(TFaMonth, TFaFunction)
QUORVIN_FA_DECLARE(TFaYear, TFaFunction)
QUORVIN_FA_DECLARE(TFaDaysBetween, TFaFunction)
QUORVIN_FA_DECLARE(TFaDayOfTheWeek, TFaFunction)
QUORVIN_FA_DECLARE(TFaIncMonth, TFaFunction)
QUORVIN_FA_DECLARE(TFaMonthEnd, TFaFunction)
