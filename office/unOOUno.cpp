/*
 * Carries every value and call across the UNO bridge. Each office call made through OOCall,
 * OOGetProp or OOSetProp bumps one process-wide counter, and a UNO exception is logged with its
 * type name and then rethrown as EOleException. Strings pass as raw UTF-16, colours swap their red
 * and blue bytes, and Any values are read as integers, doubles, Booleans or strings. A value whose
 * type fits none of these raises a type-mismatch error.
 */
#include "office/unOOUno.h"

#include "common/cuLog.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/uno/TypeClass.hpp>

#include <cmath>

namespace {
// The counter is only ever incremented; it is never reset or decremented.
int64_t GCallCount = 0;
}

int64_t OOCallCount()
{
    return GCallCount;
}

void OOCountCall()
{
    ++GCallCount;
}

void OORaise(const css::uno::Exception& AError)
{
    // The type name is read by wrapping the exception in an Any and taking that Any's value type
    // name.
    const QString type = OOQStr(css::uno::Any(AError).getValueTypeName());
    QString message = OOQStr(AError.Message);
    WriteLog(QStringLiteral("OpenOffice.Error %1: %2").arg(type, message));
    // A UNO exception with an empty message would throw an empty EOleException, so the type name
    // is thrown in its place.
    if (message.isEmpty())
        message = type;
    throw EOleException(message);
}

void OORaiseNoInterface(const char* AInterface)
{
    throw EOleException(QStringLiteral("The office object is unassigned or does not support %1.")
                            .arg(QString::fromLatin1(AInterface)));
}

TOOVar OOObject(const css::uno::Any& AValue)
{
    TOOVar r;
    // Any value that is not an interface (a number or a string) gives an empty reference, never an
    // error.
    if (AValue.getValueTypeClass() == css::uno::TypeClass_INTERFACE)
        AValue >>= r;
    return r;
}

OUString OOStr(const QString& AText)
{
    // QString and OUString both hold UTF-16, so the code units are copied as they are; passing the
    // length explicitly keeps embedded null characters.
    return OUString(reinterpret_cast<const sal_Unicode*>(AText.utf16()), AText.size());
}

QString OOQStr(const OUString& AText)
{
    return QString(reinterpret_cast<const QChar*>(AText.getStr()), AText.getLength());
}

sal_Int32 OOColorToUno(TColor AColor)
{
    // Worked example: TColor 0x00332211 gives r=0x11, g=0x22, b=0x33, which returns 0x112233.
    const quint32 r = AColor & 0xFF, g = (AColor >> 8) & 0xFF, b = (AColor >> 16) & 0xFF;
    return static_cast<sal_Int32>((r << 16) | (g << 8) | b);
}

TColor OOColorFromUno(sal_Int32 AValue)
{
    const quint32 v = static_cast<quint32>(AValue);
    // OOColorToUno in reverse: 0x112233 becomes 0x00332211; masking with 0xFF makes the top byte 0
    // even for a negative value.
    const quint32 r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    return r | (g << 8) | (b << 16);
}

css::uno::Any OOGetProp(const TOOVar& AObj, const char* AName)
{
    const auto set = OOQuery<css::beans::XPropertySet>(AObj, "XPropertySet");
    return OOCall([&] { return set->getPropertyValue(OUString::createFromAscii(AName)); });
}

void OOSetProp(const TOOVar& AObj, const char* AName, const css::uno::Any& AValue)
{
    const auto set = OOQuery<css::beans::XPropertySet>(AObj, "XPropertySet");
    OOCall([&] { set->setPropertyValue(OUString::createFromAscii(AName), AValue); });
}

int64_t OOAnyToInt(const css::uno::Any& AValue)
{
    switch (AValue.getValueTypeClass()) {
    case css::uno::TypeClass_BOOLEAN:
        return *static_cast<const sal_Bool*>(AValue.getValue()) ? 1 : 0;
    case css::uno::TypeClass_BYTE:
        return *static_cast<const sal_Int8*>(AValue.getValue());
    case css::uno::TypeClass_SHORT:
        return *static_cast<const sal_Int16*>(AValue.getValue());
    case css::uno::TypeClass_UNSIGNED_SHORT:
        return *static_cast<const sal_uInt16*>(AValue.getValue());
    case css::uno::TypeClass_LONG:
    case css::uno::TypeClass_ENUM:
        return *static_cast<const sal_Int32*>(AValue.getValue());
    case css::uno::TypeClass_UNSIGNED_LONG:
        return *static_cast<const sal_uInt32*>(AValue.getValue());
    case css::uno::TypeClass_HYPER:
        return *static_cast<const sal_Int64*>(AValue.getValue());
    case css::uno::TypeClass_UNSIGNED_HYPER:
        // An unsigned 64-bit value above INT64_MAX wraps to a negative number in this cast.
        return static_cast<int64_t>(*static_cast<const sal_uInt64*>(AValue.getValue()));
    case css::uno::TypeClass_FLOAT:
    case css::uno::TypeClass_DOUBLE:
        // Floats go through OOAnyToDouble and Round; that does not loop, since OOAnyToDouble
        // handles both float classes without calling back here.
        return Round(OOAnyToDouble(AValue));
    default:
        throw EOleException(
            QStringLiteral("Type mismatch: %1 is not a number.").arg(OOQStr(AValue.getValueTypeName())));
    }
}

double OOAnyToDouble(const css::uno::Any& AValue)
{
    switch (AValue.getValueTypeClass()) {
    case css::uno::TypeClass_FLOAT:
        return *static_cast<const float*>(AValue.getValue());
    case css::uno::TypeClass_DOUBLE:
        return *static_cast<const double*>(AValue.getValue());
    default:
        // Any type that is not float or double goes to OOAnyToInt, which widens it or raises the
        // type mismatch.
        return static_cast<double>(OOAnyToInt(AValue));
    }
}

bool OOAnyToBool(const css::uno::Any& AValue)
{
    if (AValue.getValueTypeClass() == css::uno::TypeClass_BOOLEAN)
        return *static_cast<const sal_Bool*>(AValue.getValue());
    return OOAnyToInt(AValue) != 0;
}

QString OOAnyToString(const css::uno::Any& AValue)
{
    OUString s;
    // An Any that is empty fails this extraction and yields an empty QString below, not an error.
    if (AValue >>= s)
        return OOQStr(s);
    if (!AValue.hasValue())
        return QString();
    throw EOleException(
        QStringLiteral("Type mismatch: %1 is not a string.").arg(OOQStr(AValue.getValueTypeName())));
}

css::uno::Any OOPropertyValue(const QString& AName, const css::uno::Any& AValue)
{
    // Only Name and Value are filled; the other fields of the PropertyValue keep their defaults.
    css::beans::PropertyValue p;
    p.Name = OOStr(AName);
    p.Value = AValue;
    return css::uno::Any(p);
}
