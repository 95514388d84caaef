// Freeing the objects a list holds: the objects of a list of pointers, or
// of a list of (text, object) pairs, last first, then the list is cleared.
//
// Not thread-safe: a list belongs to one thread.
#pragma once

#include "common/cuClasses.h"

#include <type_traits>

// Frees every object a list of pointers holds, last first (TItfObject
// descendants with FreeObject, others deleted), then clears the list.
template <class TList> void FreeListObjects(TList& AList)
{
    for (auto it = AList.rbegin(); it != AList.rend(); ++it) {
        auto* object = *it;
        *it = nullptr;
        using T = std::remove_pointer_t<std::remove_cvref_t<decltype(object)>>;
        if constexpr (std::is_base_of_v<TItfObject, T>)
            FreeObject(object);
        else
            delete object;
    }
    AList.clear();
}

// The same for a list of (text, object) pairs: the objects are freed, last
// first, and the list is cleared.
template <class TStrings> void FreeStringsObjects(TStrings& AStrings)
{
    for (auto it = AStrings.rbegin(); it != AStrings.rend(); ++it) {
        auto* object = it->second;
        it->second = nullptr;
        using T = std::remove_pointer_t<std::remove_cvref_t<decltype(object)>>;
        if constexpr (std::is_base_of_v<TItfObject, T>)
            FreeObject(object);
        else
            delete object;
    }
    AStrings.clear();
}
