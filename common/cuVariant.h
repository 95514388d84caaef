// Variant: the dynamically typed value of the system (cell values, formula
// values, settings). One of Empty (never assigned), Null (no value, distinct
// from 0 and ""), Boolean, Integer (32 bits), Int64, Double, Currency, Date
// (a TDateTime), String or Array (of Variants).
//
// A small immutable value type: copies are cheap (arrays and strings are
// shared), and a Variant is thread-safe to read from any number of threads.
// QVariant appears only at the Qt boundary (ToQVariant/FromQVariant).
#pragma once

#include "common/cuCurrency.h"
#include "common/cuDateUtils.h"
#include "common/cuSysUtils.h"

#include <QString>
#include <iosfwd>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

class QVariant;

// A Variant cannot be read as the asked type.
QUORVIN_DECLARE_EXCEPTION(EVariantError, Exception)
QUORVIN_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)

// The kind of value a Variant holds.
enum TVarKind {
    vkEmpty,
    vkNull,
    vkBoolean,
    vkInteger,
    vkInt64,
    vkDouble,
    vkCurrency,
    vkDate,
    vkString,
    vkArray
};

// Delphi's variant type codes (VarType), kept because code and files name them.
using TVarType = quint16;
constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100;
constexpr TVarType varUString = 0x0102;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;

// The result of VarCompareValue, in Delphi's order.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class Variant
{
public:
    using TArray = std::vector<Variant>;

    // Empty.
    Variant() = default;
    // Only a real bool makes a Boolean (a pointer does not).
    template <typename T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    Variant(T value)
        : FData(value)
    {
    }
    Variant(int value)
        : FData(static_cast<int32_t>(value))
    {
    }
    Variant(long value)
        : FData(static_cast<int64_t>(value))
    {
    }
    Variant(long long value)
        : FData(static_cast<int64_t>(value))
    {
    }
    Variant(double value)
        : FData(value)
    {
    }
    Variant(Currency value)
        : FData(value)
    {
    }
    Variant(const QString& value)
        : FData(value)
    {
    }
    Variant(QString&& value)
        : FData(std::move(value))
    {
    }
    // UTF-8 text.
    Variant(const char* value)
        : FData(QString::fromUtf8(value))
    {
    }
    Variant(TArray items)
        : FData(std::make_shared<const TArray>(std::move(items)))
    {
    }

    static Variant Null();
    static Variant FromDate(TDateTime value);
    static Variant FromArray(TArray items) { return Variant(std::move(items)); }

    TVarKind Kind() const { return static_cast<TVarKind>(FData.index()); }
    // Delphi's type code: varEmpty, varNull, varBoolean, varInteger,
    // varInt64, varDouble, varCurrency, varDate, varUString, and
    // varArray | varVariant for arrays.
    TVarType VarType() const;
    bool IsEmpty() const { return Kind() == vkEmpty; }
    bool IsNull() const { return Kind() == vkNull; }
    // Empty or Null: no value at all.
    bool IsEmptyOrNull() const { return Kind() <= vkNull; }
    bool IsNumeric() const;
    bool IsArray() const { return Kind() == vkArray; }

    // Typed reads. Each accepts its own kind and the kinds that convert
    // without loss as noted; any other kind raises EVariantTypeCastError.
    // Conversions from texts and between other kinds are the business of
    // the value-format functions, not of these.
    bool AsBoolean() const;
    int32_t AsInteger() const;
    // Integer or Int64.
    int64_t AsInt64() const;
    // Integer, Int64, Double, Currency or Date.
    double AsDouble() const;
    // Currency, Integer or Int64 (ERangeError when the amount does not fit).
    Currency AsCurrency() const;
    TDateTime AsDate() const;
    const QString& AsString() const;
    const TArray& AsArray() const;
    // Array only: the number of items and one item (0-based, checked).
    int ArrayLength() const;
    const Variant& ArrayItem(int index) const;

    // The text written into files: "" for Empty and Null, "1"/"0" for
    // Booleans, decimal integers, Doubles as FloatToStr with "." and no
    // grouping, Currency as Currency::ToString ("12.5"), Dates as
    // "yyyy.mm.dd" with " hh:nn:ss" after it when the time is not
    // midnight, texts as they are. Arrays raise EVariantTypeCastError.
    QString ToFileText() const;

    // Same kind and same value (Doubles by value: NaN equals nothing).
    friend bool operator==(const Variant& a, const Variant& b);

    // At the Qt boundary. Empty gives an invalid QVariant, Null a QVariant
    // of std::nullptr_t (isNull() is true), Currency a double, Date a
    // QDateTime, Array a QVariantList.
    QVariant ToQVariant() const;
    // bool, int, uint, long long, unsigned long long (as Int64 when it
    // fits, else Double), double, float, QString, QDate, QDateTime and
    // QTime (as Dates), QVariantList (as an Array), std::nullptr_t (Null),
    // an invalid QVariant (Empty); any other type by its text.
    static Variant FromQVariant(const QVariant& value);

private:
    struct TNullTag
    {
        friend bool operator==(TNullTag, TNullTag) { return true; }
    };
    struct TDateBox
    {
        double Value;
    };
    using TArrayPtr = std::shared_ptr<const TArray>;

    [[noreturn]] void RaiseCast(const char* target) const;

    // The alternatives in the order of TVarKind.
    std::variant<std::monostate, TNullTag, bool, int32_t, int64_t, double, Currency, TDateBox, QString,
        TArrayPtr>
        FData;
};

// Delphi's name of a type code: "Empty", "Null", "Integer", "Double",
// "Currency", "Date", "Boolean", "Int64", "UnicodeString", "Array Variant".
QString VarTypeAsText(TVarType type);

// Delphi's VarCompareValue: vrEqual when both are Empty or both Null;
// vrNotEqual when only one is Empty or Null, when the kinds cannot be
// compared, or when a Double is NaN. Numbers (Integer, Int64, Double,
// Currency, Date) compare by value across kinds, exactly for integers and
// amounts; Booleans compare with Booleans (False < True); Strings compare
// case-sensitively in the user's locale; Arrays are equal when equal item
// by item, else not equal.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);

// Lets GoogleTest print Variants in failure messages.
void PrintTo(const Variant& value, std::ostream* os);
