// The UNO side of the office bridge: how a bridge object holds an office
// object, how a call is made and counted, how values cross between our
// types and UNO's, and how a UNO exception becomes EOleException.
//
// Thread-safety: the user interface thread only, like the whole bridge.
#pragma once

#include "office/unOOTypes.h"

#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XInterface.hpp>
#include <cppu/unotype.hxx>
#include <rtl/ustring.hxx>

#include <QString>
#include <cstdint>

using ::rtl::OUString;

// A bridge object's hold on an office object ("unassigned" is empty).
using TOOVar = css::uno::Reference<css::uno::XInterface>;

// Calls that crossed the pipe to the office since the process started.
int64_t OOCallCount();
// Counts one call (every helper below counts its own).
void OOCountCall();

// Raises the EOleException of a UNO exception (its message; its type name
// is logged).
[[noreturn]] void OORaise(const css::uno::Exception& AError);
// Raises EOleException for a call on an object that is unassigned or that
// lacks the interface.
[[noreturn]] void OORaiseNoInterface(const char* AInterface);

// Runs one call to the office: counted, a UNO exception turned into
// EOleException.
template <typename F> auto OOCall(F&& ACall) -> decltype(ACall())
{
    OOCountCall();
    try {
        return ACall();
    } catch (const css::uno::Exception& e) {
        OORaise(e);
    }
}

// The interface I of an office object; EOleException when the object is
// unassigned or lacks it. Asking is local once the bridge knows the type.
template <typename I>
css::uno::Reference<I> OOQuery(
    const css::uno::Reference<css::uno::XInterface>& AObj, const char* AName = nullptr)
{
    css::uno::Reference<I> r;
    if (AObj.is()) {
        try {
            r.set(AObj, css::uno::UNO_QUERY);
        } catch (const css::uno::Exception& e) {
            OORaise(e);
        }
    }
    if (!r.is())
        OORaiseNoInterface(AName ? AName : typeid(I).name());
    return r;
}
// The same from an Any holding an interface.
TOOVar OOObject(const css::uno::Any& AValue);

// Strings.
OUString OOStr(const QString& AText);
QString OOQStr(const OUString& AText);

// Colours: TColor $00BBGGRR <-> the office's $00RRGGBB. The top byte is
// dropped on the way out and 0 on the way back.
sal_Int32 OOColorToUno(TColor AColor);
TColor OOColorFromUno(sal_Int32 AValue);

// One property of an office object: one get or one put (XPropertySet).
css::uno::Any OOGetProp(const TOOVar& AObj, const char* AName);
void OOSetProp(const TOOVar& AObj, const char* AName, const css::uno::Any& AValue);

// Values read from an Any: numbers of any width and enumerations as
// integers (a float rounded half to even), Booleans, strings. A value of
// another type raises EOleException.
int64_t OOAnyToInt(const css::uno::Any& AValue);
double OOAnyToDouble(const css::uno::Any& AValue);
bool OOAnyToBool(const css::uno::Any& AValue);
QString OOAnyToString(const css::uno::Any& AValue);

// An Any of the enumeration type T with the given ordinal.
template <typename T> css::uno::Any OOEnum(int AOrdinal)
{
    sal_Int32 v = AOrdinal;
    return css::uno::Any(&v, cppu::UnoType<T>::get());
}

// A "com.sun.star.beans.PropertyValue" with the name and value.
css::uno::Any OOPropertyValue(const QString& AName, const css::uno::Any& AValue);
