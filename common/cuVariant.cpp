/*
 * Implements the Variant value: FData holds one alternative (empty tag, null tag, bool, 32- or
 * 64-bit integer, double, Currency, boxed date, QString or array pointer) and Kind() names which
 * one. Accessors return the held alternative, widen it where a conversion is lossless or plain,
 * and otherwise raise EVariantTypeCastError through RaiseCast, whose text uses VarTypeAsText.
 * ToFileText, ToQVariant and FromQVariant translate to file text and Qt variants. operator==
 * requires equal kinds, while VarCompareValue also orders values across the numeric kinds.
 */
#include "cuVariant.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>
#include <cmath>
#include <ostream>

// The null tag is a different alternative from the default-constructed empty Variant, so
// VarCompareValue finds Empty and Null not equal.
Variant Variant::Null()
{
    Variant v;
    v.FData = TNullTag {};
    return v;
}

// The box gives dates an alternative type of their own, so std::get_if<TDateBox> tells a date
// apart from every other kind by type alone.
Variant Variant::FromDate(TDateTime value)
{
    Variant v;
    v.FData = TDateBox { value };
    return v;
}

// An array reports varArray | varVariant, which VarTypeAsText renders as "Array Variant". The
// final return covers a Kind value outside the enumeration.
TVarType Variant::VarType() const
{
    switch (Kind()) {
    case vkEmpty:
        return varEmpty;
    case vkNull:
        return varNull;
    case vkBoolean:
        return varBoolean;
    case vkInteger:
        return varInteger;
    case vkInt64:
        return varInt64;
    case vkDouble:
        return varDouble;
    case vkCurrency:
        return varCurrency;
    case vkDate:
        return varDate;
    case vkString:
        return varUString;
    case vkArray:
        return varArray | varVariant;
    }
    return varEmpty;
}

// Dates are not counted here, although AsDouble and VarCompareValue treat them as numbers.
bool Variant::IsNumeric() const
{
    switch (Kind()) {
    case vkInteger:
    case vkInt64:
    case vkDouble:
    case vkCurrency:
        return true;
    default:
        return false;
    }
}

// Always throws. An Integer read as Boolean gives "Could not convert variant of type (Integer)
// into type (Boolean)".
void Variant::RaiseCast(const char* target) const
{
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                    .arg(VarTypeAsText(VarType()), QLatin1String(target)));
}

// Only a stored bool is accepted; numbers and texts raise instead of converting.
bool Variant::AsBoolean() const
{
    if (const bool* b = std::get_if<bool>(&FData))
        return *b;
    RaiseCast("Boolean");
}

// Strict: an Int64 variant raises even when its value would fit in 32 bits.
int32_t Variant::AsInteger() const
{
    if (const int32_t* i = std::get_if<int32_t>(&FData))
        return *i;
    RaiseCast("Integer");
}

// Widens a 32-bit integer; doubles and Currency raise rather than truncate.
int64_t Variant::AsInt64() const
{
    if (const int32_t* i = std::get_if<int32_t>(&FData))
        return *i;
    if (const int64_t* i = std::get_if<int64_t>(&FData))
        return *i;
    RaiseCast("Int64");
}

// Accepts every numeric kind and dates (their stored serial value). An Int64 beyond 2^53 may lose
// its low digits here.
double Variant::AsDouble() const
{
    switch (Kind()) {
    case vkInteger:
        return std::get<int32_t>(FData);
    case vkInt64:
        return static_cast<double>(std::get<int64_t>(FData));
    case vkDouble:
        return std::get<double>(FData);
    case vkCurrency:
        return std::get<Currency>(FData).ToDouble();
    case vkDate:
        return std::get<TDateBox>(FData).Value;
    default:
        RaiseCast("Double");
    }
}

// Integers become whole amounts through Currency::FromInt; doubles and dates raise instead of
// rounding.
Currency Variant::AsCurrency() const
{
    switch (Kind()) {
    case vkCurrency:
        return std::get<Currency>(FData);
    case vkInteger:
        return Currency::FromInt(std::get<int32_t>(FData));
    case vkInt64:
        return Currency::FromInt(std::get<int64_t>(FData));
    default:
        RaiseCast("Currency");
    }
}

TDateTime Variant::AsDate() const
{
    if (const TDateBox* d = std::get_if<TDateBox>(&FData))
        return d->Value;
    RaiseCast("Date");
}

// The reference points into FData, so it stays valid only while this Variant is alive and
// unchanged.
const QString& Variant::AsString() const
{
    if (const QString* s = std::get_if<QString>(&FData))
        return *s;
    RaiseCast("UnicodeString");
}

const Variant::TArray& Variant::AsArray() const
{
    if (const TArrayPtr* a = std::get_if<TArrayPtr>(&FData))
        return **a;
    RaiseCast("Array Variant");
}

int Variant::ArrayLength() const
{
    return static_cast<int>(AsArray().size());
}

// A negative index or one at or past the size raises ERangeError; a non-array raises the cast
// error through AsArray.
const Variant& Variant::ArrayItem(int index) const
{
    const TArray& items = AsArray();
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        throw ERangeError(QStringLiteral("Variant array index out of bounds"));
    return items[static_cast<size_t>(index)];
}

// The text form is independent of the locale: booleans become "1"/"0", and doubles always use "."
// as the decimal separator.
QString Variant::ToFileText() const
{
    switch (Kind()) {
    case vkEmpty:
    case vkNull:
        return QString();
    case vkBoolean:
        return std::get<bool>(FData) ? QStringLiteral("1") : QStringLiteral("0");
    case vkInteger:
        return QString::number(std::get<int32_t>(FData));
    case vkInt64:
        return QString::number(std::get<int64_t>(FData));
    case vkDouble:
        return FloatToStr(std::get<double>(FData), QLatin1Char('.'));
    case vkCurrency:
        return std::get<Currency>(FData).ToString();
    // A date at exactly midnight is written as "yyyy.MM.dd" only. A value that DateTimeToQDateTime
    // cannot represent falls back to its serial number as text.
    case vkDate: {
        const TDateTime value = std::get<TDateBox>(FData).Value;
        const QDateTime dt = DateTimeToQDateTime(value);
        if (!dt.isValid())
            return FloatToStr(value, QLatin1Char('.'));
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("yyyy.MM.dd"));
        return dt.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
    }
    case vkString:
        return std::get<QString>(FData);
    case vkArray:
        RaiseCast("UnicodeString");
    }
    return QString();
}

// Kinds must match, so Integer 1 and Int64 1 are unequal. Doubles use ==, so NaN differs from
// itself. Two arrays are equal when they share a pointer or their items are equal one by one.
bool operator==(const Variant& a, const Variant& b)
{
    if (a.Kind() != b.Kind())
        return false;
    switch (a.Kind()) {
    case vkEmpty:
    case vkNull:
        return true;
    case vkBoolean:
        return std::get<bool>(a.FData) == std::get<bool>(b.FData);
    case vkInteger:
        return std::get<int32_t>(a.FData) == std::get<int32_t>(b.FData);
    case vkInt64:
        return std::get<int64_t>(a.FData) == std::get<int64_t>(b.FData);
    case vkDouble:
        return std::get<double>(a.FData) == std::get<double>(b.FData);
    case vkCurrency:
        return std::get<Currency>(a.FData) == std::get<Currency>(b.FData);
    case vkDate:
        return std::get<Variant::TDateBox>(a.FData).Value == std::get<Variant::TDateBox>(b.FData).Value;
    case vkString:
        return std::get<QString>(a.FData) == std::get<QString>(b.FData);
    case vkArray: {
        const auto& pa = std::get<Variant::TArrayPtr>(a.FData);
        const auto& pb = std::get<Variant::TArrayPtr>(b.FData);
        return pa == pb || *pa == *pb;
    }
    }
    return false;
}

// Currency leaves as a double and loses its exact scale. Null becomes a QVariant holding nullptr,
// which FromQVariant maps back to Null.
QVariant Variant::ToQVariant() const
{
    switch (Kind()) {
    case vkEmpty:
        return QVariant();
    case vkNull:
        return QVariant::fromValue(nullptr);
    case vkBoolean:
        return QVariant(std::get<bool>(FData));
    case vkInteger:
        return QVariant(static_cast<int>(std::get<int32_t>(FData)));
    case vkInt64:
        return QVariant(static_cast<qlonglong>(std::get<int64_t>(FData)));
    case vkDouble:
        return QVariant(std::get<double>(FData));
    case vkCurrency:
        return QVariant(std::get<Currency>(FData).ToDouble());
    case vkDate:
        return QVariant(DateTimeToQDateTime(std::get<TDateBox>(FData).Value));
    case vkString:
        return QVariant(std::get<QString>(FData));
    case vkArray: {
        QVariantList list;
        for (const Variant& item : AsArray())
            list.append(item.ToQVariant());
        return list;
    }
    }
    return QVariant();
}

// An invalid QVariant gives Empty. UInt goes to Int64 because it may exceed int32. Types not
// listed fall back to their toString() text.
Variant Variant::FromQVariant(const QVariant& value)
{
    if (!value.isValid())
        return Variant();
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return Null();
    case QMetaType::Bool:
        return Variant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Variant(value.toInt());
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
        return Variant(static_cast<long long>(value.toLongLong()));
    case QMetaType::ULong:
    // A value above INT64_MAX cannot be held as Int64 and becomes a double, which is approximate.
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        if (u <= static_cast<qulonglong>(INT64_MAX))
            return Variant(static_cast<long long>(u));
        return Variant(static_cast<double>(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return Variant(value.toDouble());
    case QMetaType::QString:
        return Variant(value.toString());
    case QMetaType::QDate:
        return FromDate(QDateToDateTime(value.toDate()));
    case QMetaType::QDateTime:
        return FromDate(QDateTimeToDateTime(value.toDateTime()));
    case QMetaType::QTime:
        return FromDate(QTimeToDateTime(value.toTime()));
    case QMetaType::QVariantList: {
        TArray items;
        for (const QVariant& item : value.toList())
            items.push_back(FromQVariant(item));
        return FromArray(std::move(items));
    }
    default:
        return Variant(value.toString());
    }
}

// Only the bits under varTypeMask choose the name; the varArray bit adds "Array " in front. An
// unknown code 0x11 gives "$0011".
QString VarTypeAsText(TVarType type)
{
    QString name;
    switch (type & varTypeMask) {
    case varEmpty:
        name = QStringLiteral("Empty");
        break;
    case varNull:
        name = QStringLiteral("Null");
        break;
    case varSmallint:
        name = QStringLiteral("Smallint");
        break;
    case varInteger:
        name = QStringLiteral("Integer");
        break;
    case varSingle:
        name = QStringLiteral("Single");
        break;
    case varDouble:
        name = QStringLiteral("Double");
        break;
    case varCurrency:
        name = QStringLiteral("Currency");
        break;
    case varDate:
        name = QStringLiteral("Date");
        break;
    case varOleStr:
        name = QStringLiteral("OleStr");
        break;
    case varBoolean:
        name = QStringLiteral("Boolean");
        break;
    case varVariant:
        name = QStringLiteral("Variant");
        break;
    case varInt64:
        name = QStringLiteral("Int64");
        break;
    case varString:
        name = QStringLiteral("String");
        break;
    case varUString:
        name = QStringLiteral("UnicodeString");
        break;
    default:
        name = QStringLiteral("$%1").arg(type & varTypeMask, 4, 16, QLatin1Char('0')).toUpper();
        break;
    }
    if (type & varArray)
        name.prepend(QStringLiteral("Array "));
    return name;
}

namespace {

// Testing < in both directions before == means an unordered pair, such as one containing NaN,
// yields vrNotEqual rather than vrEqual.
template <typename T> TVariantRelationship Relate(const T& a, const T& b)
{
    if (a < b)
        return vrLessThan;
    if (b < a)
        return vrGreaterThan;
    if (a == b)
        return vrEqual;
    return vrNotEqual; // NaN
}

bool IsIntegral(TVarKind k)
{
    return k == vkInteger || k == vkInt64;
}

// Unlike Variant::IsNumeric, this includes dates, so a date can be ordered against numbers.
bool IsNumberKind(TVarKind k)
{
    return k == vkInteger || k == vkInt64 || k == vkDouble || k == vkCurrency || k == vkDate;
}

} // namespace

// The cases are tried from the most exact to the least exact: integers, then Currency mixed with
// integers, then any numbers as long double, then booleans, strings and arrays.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b)
{
    const TVarKind ka = a.Kind();
    const TVarKind kb = b.Kind();
    // Relies on vkEmpty and vkNull being the lowest kinds. Null with Null is equal, but Empty with
    // Null, or either with a value, is only not equal.
    if (ka <= vkNull || kb <= vkNull)
        return ka == kb ? vrEqual : vrNotEqual;
    if (IsIntegral(ka) && IsIntegral(kb))
        return Relate(a.AsInt64(), b.AsInt64());
    // Example: Currency 1.5 has raw 15000, and Integer 2 scales to 20000, so the result is
    // vrLessThan. __int128 keeps an Int64 times 10000 from overflowing.
    if ((ka == vkCurrency || IsIntegral(ka)) && (kb == vkCurrency || IsIntegral(kb))) {
        // Exact: amounts as ten-thousandths, integers scaled to them.
        const auto raw = [](const Variant& v) -> __int128 {
            return v.Kind() == vkCurrency ? v.AsCurrency().Raw() : static_cast<__int128>(v.AsInt64()) * 10000;
        };
        return Relate(raw(a), raw(b));
    }
    if (IsNumberKind(ka) && IsNumberKind(kb)) {
        const auto value = [](const Variant& v) -> long double {
            switch (v.Kind()) {
            case vkCurrency:
                return static_cast<long double>(v.AsCurrency().Raw()) / 10000.0L;
            case vkInteger:
            case vkInt64:
                return static_cast<long double>(v.AsInt64());
            default:
                return v.AsDouble();
            }
        };
        return Relate(value(a), value(b));
    }
    if (ka == vkBoolean && kb == vkBoolean)
        return Relate(a.AsBoolean(), b.AsBoolean());
    // The order follows the current locale, so the same pair may sort differently under another
    // locale.
    if (ka == vkString && kb == vkString) {
        const int c = QString::localeAwareCompare(a.AsString(), b.AsString());
        return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual);
    }
    // Arrays are never ordered, only found equal or not equal.
    if (ka == vkArray && kb == vkArray)
        return a == b ? vrEqual : vrNotEqual;
    // Mixed kinds such as a string against a number are never equal or ordered.
    return vrNotEqual;
}

// Writes the type name with the value in brackets, e.g. "Integer(5)", or "Array Variant(3 items)"
// for an array, whose ToFileText would raise.
void PrintTo(const Variant& value, std::ostream* os)
{
    *os << VarTypeAsText(value.VarType()).toStdString() << '(';
    if (value.IsArray())
        *os << value.ArrayLength() << " items";
    else
        *os << value.ToFileText().toStdString();
    *os << ')';
}
