/*
 * Converts Variants to texts, integers, floats, Booleans and identifier lists by switching on the
 * value's kind. Each conversion either returns a result or ends in RaiseCast, which raises
 * EVariantTypeCastError. Texts are read back through TryTextToInt and TryTextToFloat, so they
 * follow the same format settings as the user's input. Rounding to an integer goes through
 * RoundToInt, which raises ERangeError outside the 32-bit range. Sum and difference rest on
 * VariantToFloat and raise whatever it raises.
 */
#include "engine/unQelVariants.h"

#include "common/cuFormatSettings.h"
#include "common/cuSysUtils.h"
#include "engine/unQelValueFormats.h"

#include <cmath>
#include <limits>

namespace {

// Never returns, so each conversion can end with this call after its switch.
[[noreturn]] void RaiseCast(const Variant& AValue, const char* ATarget)
{
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                    .arg(VarTypeAsText(AValue.VarType()), QLatin1String(ATarget)));
}

QString NumberText(double AValue)
{
    // Fifteen significant digits in the shortest form, so 0.1 gives "0.1"; with a comma separator
    // in the settings, 2.5 becomes "2,5".
    QString text = QString::number(AValue, 'g', 15);
    text.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
    return text;
}

// A text read as a number with the user's settings (grouping allowed).
bool TextNumber(const QString& AText, double& AValue)
{
    return TryTextToFloat(AText.trimmed(), AValue, false);
}

int RoundToInt(double AValue)
{
    // Rounded to 64 bits first so that out-of-range values are caught rather than cut; 3e9 gives
    // 3000000000, which is above 2147483647 and raises.
    const int64_t rounded = Round(AValue);
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max())
        throw ERangeError(QStringLiteral("Integer overflow"));
    return int(rounded);
}

} // namespace

Variant TextToVariant(const QString& AText)
{
    return AText.isEmpty() ? Variant::Null() : Variant(AText);
}

QString VariantToText(const Variant& AValue)
{
    switch (AValue.Kind()) {
    case vkEmpty:
    case vkNull:
        return QString();
    case vkBoolean:
        // Written in English whatever the language of the user interface.
        return AValue.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case vkInteger:
    case vkInt64:
        return QString::number(AValue.AsInt64());
    case vkDouble:
        return NumberText(AValue.AsDouble());
    case vkCurrency:
        return AValue.AsCurrency().ToString(FormatSettings().DecimalSeparator);
    case vkDate: {
        const TDateTime d = AValue.AsDate();
        const TFormatSettings& fs = FormatSettings();
        QString text = fs.Locale.toString(DateTimeToQDate(d), fs.ShortDateFormat);
        const QTime t = DateTimeToQTime(d);
        // A date without a time of day gets no time part.
        if (t != QTime(0, 0))
            text += QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm:ss"));
        return text;
    }
    case vkString:
        return AValue.AsString();
    case vkArray:
        break;
    }
    // Reached only for arrays, the one kind that breaks out of the switch.
    RaiseCast(AValue, "UnicodeString");
}

int VariantToInt(const Variant& AValue)
{
    switch (AValue.Kind()) {
    case vkEmpty:
    case vkNull:
        return 0;
    case vkBoolean:
        // True is -1, the same as in VariantToFloat.
        return AValue.AsBoolean() ? -1 : 0;
    case vkInteger:
        return AValue.AsInteger();
    case vkInt64: {
        const int64_t v = AValue.AsInt64();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            throw ERangeError(QStringLiteral("Integer overflow"));
        return int(v);
    }
    case vkCurrency:
        // The amount is rounded by its own Round first, then range-checked.
        return RoundToInt(double(AValue.AsCurrency().Round()));
    case vkDouble:
    case vkDate:
        return RoundToInt(AValue.AsDouble());
    case vkString: {
        int i = 0;
        // A plain integer text is tried first so that it is read exactly; otherwise the text is
        // read as a number and rounded, so "2,6" and "2.6" both give 3.
        if (TryTextToInt(AValue.AsString().trimmed(), i, false))
            return i;
        double d = 0;
        if (TextNumber(AValue.AsString(), d))
            return RoundToInt(d);
        break;
    }
    case vkArray:
        break;
    }
    RaiseCast(AValue, "Integer");
}

double VariantToFloat(const Variant& AValue)
{
    switch (AValue.Kind()) {
    case vkEmpty:
    case vkNull:
        return 0;
    case vkBoolean:
        return AValue.AsBoolean() ? -1 : 0;
    case vkInteger:
    case vkInt64:
    case vkDouble:
    case vkCurrency:
    case vkDate:
        return AValue.AsDouble();
    case vkString: {
        double d = 0;
        if (TextNumber(AValue.AsString(), d))
            return d;
        break;
    }
    case vkArray:
        break;
    }
    RaiseCast(AValue, "Double");
}

bool VariantToBool(const Variant& AValue)
{
    switch (AValue.Kind()) {
    case vkEmpty:
    case vkNull:
        return false;
    case vkBoolean:
        return AValue.AsBoolean();
    case vkInteger:
    case vkInt64:
        return AValue.AsInt64() != 0;
    case vkCurrency:
        return AValue.AsCurrency().Raw() != 0;
    case vkDouble:
    case vkDate:
        return AValue.AsDouble() != 0;
    case vkString: {
        // "true" and "false" in any case are tested before numbers: "0" is false, "2" is true, and
        // any other text raises.
        const QString text = AValue.AsString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        if (TextNumber(text, d))
            return d != 0;
        break;
    }
    case vkArray:
        break;
    }
    RaiseCast(AValue, "Boolean");
}

Variant VariantSum(const Variant& A, const Variant& B)
{
    // A single Null side counts as 0, so Null + 5 gives the Double 5.
    if (A.IsEmptyOrNull() && B.IsEmptyOrNull())
        return Variant::Null();
    return Variant(VariantToFloat(A) + VariantToFloat(B));
}

Variant VariantDifference(const Variant& A, const Variant& B)
{
    if (A.IsEmptyOrNull() && B.IsEmptyOrNull())
        return Variant::Null();
    return Variant(VariantToFloat(A) - VariantToFloat(B));
}

Variant IDsToVariant(const TIDs& AIDs)
{
    if (AIDs.isEmpty())
        return Variant::Null();
    Variant::TArray items;
    items.reserve(size_t(AIDs.size()));
    for (const TID& id : AIDs)
        items.emplace_back(id);
    return Variant::FromArray(std::move(items));
}

TIDs VariantToIDs(const Variant& AValue)
{
    if (AValue.IsEmptyOrNull())
        return {};
    if (AValue.IsArray()) {
        TIDs result;
        // Each item goes through VariantToText, so an item that is itself an array raises.
        for (const Variant& item : AValue.AsArray())
            result.append(VariantToText(item));
        return result;
    }
    // A single value becomes a one-item list, for example 42 gives {"42"}.
    return { VariantToText(AValue) };
}
