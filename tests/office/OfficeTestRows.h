// Round-trip rows for the property tables of the office tests: each row
// writes one value through a wrapper and reads it back, or expects the
// office to refuse the property on that object.
#pragma once

#include "common/cuVariant.h"

#include <QString>
#include <functional>
#include <type_traits>

template <typename T> Variant ToVariant(const T& AValue)
{
    if constexpr (std::is_same_v<T, bool>)
        return Variant(AValue);
    else if constexpr (std::is_enum_v<T>)
        return Variant(static_cast<int>(AValue));
    else if constexpr (std::is_integral_v<T>)
        return Variant(static_cast<long long>(AValue));
    else
        return Variant(QString(AValue));
}

template <typename W> struct TPropertyRow
{
    const char* Name;
    std::function<void(W*)> Write;
    std::function<Variant(W*)> Read;
    Variant Expected;
    // The office lacks the property on this object: both ways raise.
    bool Refused = false;
};

// A row for the property Name of a wrapper of type W written with Value.
#define OO_ROW(W, Name, Value)                                                                               \
    TPropertyRow<W>                                                                                          \
    {                                                                                                        \
#Name, [](W * w) { w->Set##Name(Value); }, [](W * w) { return ToVariant(w->Name()); },               \
            ToVariant(Value)                                                                                 \
    }
#define OO_REFUSED(W, Name, Value)                                                                           \
    TPropertyRow<W>                                                                                          \
    {                                                                                                        \
#Name, [](W * w) { w->Set##Name(Value); }, [](W * w) { return ToVariant(w->Name()); },               \
            ToVariant(Value), true                                                                           \
    }
