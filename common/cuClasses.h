// Base class of the non-visual objects (TItfObject) with its listener list,
// two-phase creation and freeing (New<T>, FreeObject, TOwnedPtr), and the
// intrusive linked-list helpers TDirectionalList and TBidirectionalList.
//
// Not thread-safe: objects, listener lists and lists are used on the user
// interface thread only; nothing here locks.
#pragma once

#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class TItfObject;

// A listener: a bound method (the function plus the object it is bound to)
// called with (ASender, ANotify, AParam1, AParam2). Two listeners are equal
// when both the function and the bound object are the same.
//
// Made by MakeNotifyEvent(object, &Class::Method) or by
// MakeNotifyEvent(context, &FreeFunction). Copying one costs nothing and
// allocates nothing.
struct TItfNotifyEvent
{
    using TInvoke = void (*)(const TItfNotifyEvent& AEvent, TItfObject* ASender, intptr_t ANotify,
        intptr_t AParam1, intptr_t AParam2);

    // The bound object (or the context of a free function).
    void* Object = nullptr;
    // Calls the stored function on Object.
    TInvoke Invoke = nullptr;
    // The bytes of the stored member or free function pointer, zero-padded.
    alignas(void*) unsigned char Method[2 * sizeof(void*)] = {};

    bool Assigned() const { return Invoke != nullptr; }
    void operator()(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2) const
    {
        Invoke(*this, ASender, ANotify, AParam1, AParam2);
    }
    bool operator==(const TItfNotifyEvent& AOther) const
    {
        return Object == AOther.Object && Invoke == AOther.Invoke
            && std::memcmp(Method, AOther.Method, sizeof(Method)) == 0;
    }
};

// Calls a member function of C stored in a listener.
template <class C> struct TNotifyMethodThunk
{
    using TMethod = void (C::*)(TItfObject*, intptr_t, intptr_t, intptr_t);
    static void Invoke(const TItfNotifyEvent& AEvent, TItfObject* ASender, intptr_t ANotify, intptr_t AParam1,
        intptr_t AParam2)
    {
        TMethod method;
        std::memcpy(&method, AEvent.Method, sizeof(TMethod));
        (static_cast<C*>(AEvent.Object)->*method)(ASender, ANotify, AParam1, AParam2);
    }
};

// A listener bound to a member function of C:
// void C::Method(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2).
// The object may be of a class derived from C.
template <class C, class TObject>
TItfNotifyEvent MakeNotifyEvent(
    TObject* AObject, void (C::*AMethod)(TItfObject*, intptr_t, intptr_t, intptr_t))
{
    using TMethod = typename TNotifyMethodThunk<C>::TMethod;
    static_assert(sizeof(TMethod) <= sizeof(TItfNotifyEvent::Method), "member pointer does not fit");
    TItfNotifyEvent e;
    e.Object = static_cast<C*>(AObject);
    std::memcpy(e.Method, &AMethod, sizeof(TMethod));
    e.Invoke = &TNotifyMethodThunk<C>::Invoke;
    return e;
}

// A listener that is a free function with a context pointer:
// void Function(void* AContext, TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2).
using TItfNotifyProc = void (*)(void*, TItfObject*, intptr_t, intptr_t, intptr_t);
TItfNotifyEvent MakeNotifyEvent(void* AContext, TItfNotifyProc AProc);

// Grants New<T> access to protected constructors: a class whose constructor
// is protected declares "friend struct ::TObjectFactory;" (the "::" matters
// inside a namespace, an unnamed one included).
struct TObjectFactory
{
    template <class T, class... TArgs> static T* Construct(TArgs&&... AArgs)
    {
        return new T(std::forward<TArgs>(AArgs)...);
    }
    // Whether T can be constructed without arguments through the factory.
    template <class T> static constexpr bool CanConstruct = requires { new T(); };
};

// Frees an object the system's way: BeforeDestruction while the object is
// whole, then delete. Nil is allowed.
void FreeObject(TItfObject* AObject) noexcept;

struct TObjectDeleter
{
    void operator()(TItfObject* AObject) const noexcept { FreeObject(AObject); }
};

// Sole ownership of an object that is freed with FreeObject.
template <class T> using TOwnedPtr = std::unique_ptr<T, TObjectDeleter>;

// Base of the system's non-visual objects.
//
// Keeps a list of listeners (registration order, duplicates allowed) and
// notifies them of changes. Interface references never keep such an object
// alive: its owner frees it (FreeObject, a TOwnedPtr, or an owning TNode).
//
// Creation is two-phase: the constructor only initialises members, then
// New<T>() calls the virtual set-up step Create() where virtual dispatch
// works. Freeing mirrors it: FreeObject calls BeforeDestruction() while the
// object is whole, then deletes it.
class TItfObject
{
    friend struct TObjectFactory;
    template <class T, class... TArgs> friend TOwnedPtr<T> New(TArgs&&... AArgs);
    friend void FreeObject(TItfObject* AObject) noexcept;

public:
    TItfObject(const TItfObject&) = delete;
    TItfObject& operator=(const TItfObject&) = delete;
    virtual ~TItfObject();

    // The designed class name, as log lines show it.
    virtual QString ClassName() const { return QStringLiteral("TItfObject"); }

    // Appends the listener; a listener already present is appended again.
    void RegisterListener(const TItfNotifyEvent& AListener);
    // Removes the equal listener registered last; nothing when none is equal.
    void UnregisterListener(const TItfNotifyEvent& AListener);
    int ListenerCount() const { return int(FListeners.size()); }

    // Calls every listener with (this, ANotify, AParam1, AParam2), from the
    // last registered to the first. A listener may register and unregister
    // listeners (itself included) during its call: listeners added during a
    // notification are not called by it, a listener removed before its turn
    // is not called, and each registration is called at most once.
    virtual void Notify(intptr_t ANotify, intptr_t AParam1 = 0, intptr_t AParam2 = 0);

protected:
    TItfObject() = default;

    // The virtual constructor: runs after the C++ constructor, when virtual
    // dispatch works. Sets nothing here.
    virtual void Create() { }
    // Runs before the object is deleted by FreeObject, while it is whole.
    // Nothing here.
    virtual void BeforeDestruction() { }

private:
    struct TListener
    {
        TItfNotifyEvent Event;
        // Grows with every registration, so the array is sorted by it.
        uint64_t Serial;
    };
    int FindListener(const TItfNotifyEvent& AListener) const;

    std::vector<TListener> FListeners;
    uint64_t FLastSerial = 0;
};

// Creates an object in two phases: construct, then the virtual Create().
template <class T, class... TArgs> TOwnedPtr<T> New(TArgs&&... AArgs)
{
    TOwnedPtr<T> result(TObjectFactory::Construct<T>(std::forward<TArgs>(AArgs)...));
    static_cast<TItfObject*>(result.get())->Create();
    return result;
}

// Reads or writes a link of a list item (its next or previous item).
template <class T> using TDirectionalGetItem = T* (*)(T* AItem);
template <class T> using TDirectionalSetItem = void (*)(T* AItem, T* AValue);

// A singly walked intrusive list: items are reached through a getter.
struct TDirectionalList
{
    // The item reached from AFirst after AIndex steps; nil when the list ends
    // first. An AIndex of 0 or less yields AFirst.
    template <class T>
    static T* FindByIndex(std::type_identity_t<TDirectionalGetItem<T>> AGetItemNext, T* AFirst, int AIndex)
    {
        T* item = AFirst;
        for (int i = 0; i < AIndex && item; ++i)
            item = AGetItemNext(item);
        return item;
    }

    // AFirstIndex plus the number of steps from AFirst to AItem; -1 when the
    // list ends before AItem.
    template <class T>
    static int IndexOf(std::type_identity_t<TDirectionalGetItem<T>> AGetItemNext, T* AFirst, const T* AItem,
        int AFirstIndex = 0)
    {
        int index = AFirstIndex;
        for (T* item = AFirst; item; item = AGetItemNext(item), ++index)
            if (item == AItem)
                return index;
        return -1;
    }
};

// A doubly linked intrusive list whose ends live in two variables of the
// caller (AFirst, ALast) and whose links are reached through accessors.
struct TBidirectionalList
{
    template <class T> struct TAccessors
    {
        TDirectionalGetItem<T> GetNext;
        TDirectionalGetItem<T> GetPrevious;
        TDirectionalSetItem<T> SetNext;
        TDirectionalSetItem<T> SetPrevious;
    };

    // Links AItem (not in the list) before AInsertBefore; nil appends.
    template <class T>
    static void Insert(const TAccessors<std::type_identity_t<T>>& A, T*& AFirst, T*& ALast, T* AItem,
        std::type_identity_t<T>* AInsertBefore)
    {
        if (AInsertBefore) {
            T* previous = A.GetPrevious(AInsertBefore);
            A.SetNext(AItem, AInsertBefore);
            A.SetPrevious(AItem, previous);
            if (previous)
                A.SetNext(previous, AItem);
            else
                AFirst = AItem;
            A.SetPrevious(AInsertBefore, AItem);
        } else {
            if (ALast) {
                A.SetNext(ALast, AItem);
                A.SetPrevious(AItem, ALast);
            } else {
                AFirst = AItem;
            }
            ALast = AItem;
        }
    }

    // Unlinks AItem, which is in the list, and clears its two links.
    template <class T>
    static void Remove(const TAccessors<std::type_identity_t<T>>& A, T*& AFirst, T*& ALast, T* AItem)
    {
        if (AFirst == ALast) {
            AFirst = nullptr;
            ALast = nullptr;
            return;
        }
        T* previous = A.GetPrevious(AItem);
        T* next = A.GetNext(AItem);
        if (AFirst == AItem)
            AFirst = next;
        if (ALast == AItem)
            ALast = previous;
        if (previous)
            A.SetNext(previous, next);
        if (next)
            A.SetPrevious(next, previous);
        A.SetNext(AItem, nullptr);
        A.SetPrevious(AItem, nullptr);
    }

    // Remove, then Insert before AInsertBefore (nil = at the end).
    template <class T>
    static void Move(const TAccessors<std::type_identity_t<T>>& A, T*& AFirst, T*& ALast, T* AItem,
        std::type_identity_t<T>* AInsertBefore)
    {
        Remove(A, AFirst, ALast, AItem);
        Insert(A, AFirst, ALast, AItem, AInsertBefore);
    }

    // Removes and frees the first item until the list is empty. Items that
    // are TItfObject descendants are freed with FreeObject, others deleted.
    template <class T>
    static void FreeItems(const TAccessors<std::type_identity_t<T>>& A, T*& AFirst, T*& ALast)
    {
        while (AFirst) {
            T* item = AFirst;
            Remove(A, AFirst, ALast, item);
            if constexpr (std::is_base_of_v<TItfObject, T>)
                FreeObject(item);
            else
                delete item;
        }
    }
};
