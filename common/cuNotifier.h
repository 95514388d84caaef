// The notifier: a queue of posted notifications delivered to a list of
// links (bound methods). Painters, stylers and the controls that use them
// learn of each other's changes through it.
//
// A notification is posted to a notifier, which may merge it with the
// notifications already queued; unless an update holds it, the queue is
// flushed at once: every link is called with the first notification of the
// taken chain and walks the chain itself through Next(). The notifier owns
// queued notifications; it does not own its links.
//
// Not thread-safe: user interface thread only. Delivery is re-entrant:
// links may post, register and unregister during delivery.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

class TNotifier;
class TNotify;

// A link: a member function (Sender, AFirstNotify) bound to an object. Two
// links are equal when both the object and the function are the same.
struct TNRNotifyEvent
{
    using TInvoke = void (*)(const TNRNotifyEvent& AEvent, TNotifier* ASender, TNotify* AFirstNotify);

    void* Object = nullptr;
    TInvoke Invoke = nullptr;
    alignas(void*) unsigned char Method[2 * sizeof(void*)] = {};

    bool Assigned() const { return Invoke != nullptr; }
    void operator()(TNotifier* ASender, TNotify* AFirstNotify) const { Invoke(*this, ASender, AFirstNotify); }
    bool operator==(const TNRNotifyEvent& AOther) const
    {
        return Object == AOther.Object && Invoke == AOther.Invoke
            && std::memcmp(Method, AOther.Method, sizeof(Method)) == 0;
    }
};

// A link bound to void C::Method(TNotifier* Sender, TNotify* AFirstNotify).
template <class C, class TObject>
TNRNotifyEvent MakeNRNotifyEvent(TObject* AObject, void (C::*AMethod)(TNotifier*, TNotify*))
{
    using TMethod = void (C::*)(TNotifier*, TNotify*);
    static_assert(sizeof(TMethod) <= sizeof(TNRNotifyEvent::Method), "member pointer does not fit");
    TNRNotifyEvent e;
    e.Object = static_cast<C*>(AObject);
    std::memcpy(e.Method, &AMethod, sizeof(TMethod));
    e.Invoke = [](const TNRNotifyEvent& AEvent, TNotifier* ASender, TNotify* AFirst) {
        TMethod method;
        std::memcpy(&method, AEvent.Method, sizeof(TMethod));
        (static_cast<C*>(AEvent.Object)->*method)(ASender, AFirst);
    };
    return e;
}

// One notification. Created for a notifier (CreateFor), then posted; from
// the post on the notifier owns it.
class TNotify
{
    friend class TNotifier;

public:
    virtual ~TNotify() = default;
    TNotify(const TNotify&) = delete;
    TNotify& operator=(const TNotify&) = delete;

    // Creates a notification of class T bound to the notifier and runs its
    // virtual Create().
    template <class T> static std::unique_ptr<T> CreateFor(TNotifier* ANotifier)
    {
        std::unique_ptr<T> result(new T());
        result->FNotifier = ANotifier;
        static_cast<TNotify*>(result.get())->Create();
        return result;
    }

    TNotifier* Notifier() const { return FNotifier; }
    TNotify* Next() const { return FNext; }
    TNotify* Previous() const { return FPrevious; }

    // How this (new) notification relates to a queued one:
    // 0 go on with the notification queued before AQueued, 1 drop this one,
    // 2 drop AQueued and go on, 3 drop both, 4 stop and queue this one.
    // Any other value counts as 0.
    virtual int Merge(TNotify* AQueued) { return 0; }

    // Hands the notification to its notifier, which owns it from then on
    // (it may be freed at once by a merge or after its delivery).
    static void Post(std::unique_ptr<TNotify> ANotify);

protected:
    TNotify() = default;
    // The virtual constructor; nothing in the base.
    virtual void Create() { }

private:
    TNotifier* FNotifier = nullptr;
    TNotify* FNext = nullptr;
    TNotify* FPrevious = nullptr;
};

// A notification carrying change flags.
class TFlagsNotify : public TNotify
{
    friend class TNotify;

public:
    int Flags() const { return FFlags; }
    // Every bit of AFlag is set.
    bool HasFlag(int AFlag) const { return (FFlags & AFlag) == AFlag; }
    bool HasAllFlags(int AFlags) const { return HasFlag(AFlags); }
    bool HasAnyOfFlags(int AFlags) const { return (FFlags & AFlags) != 0; }
    void IncludeFlags(int AFlags) { FFlags |= AFlags; }
    void ExcludeFlags(int AFlags) { FFlags &= ~AFlags; }

    // A queued notification of the very same class takes this one's flags
    // (1: this one is dropped); any other gives 0.
    int Merge(TNotify* AQueued) override;

protected:
    TFlagsNotify() = default;

private:
    int FFlags = 0;
};

// The class reference of TFlagsNotify and its descendants: a factory that
// creates a notification of the class for a notifier.
using TFlagsNotifyClass = std::unique_ptr<TFlagsNotify> (*)(TNotifier* ANotifier);

template <class T> std::unique_ptr<TFlagsNotify> CreateFlagsNotify(TNotifier* ANotifier)
{
    return TNotify::CreateFor<T>(ANotifier);
}
// The class reference of T (a TFlagsNotify or a descendant).
template <class T> TFlagsNotifyClass FlagsNotifyClass()
{
    return &CreateFlagsNotify<T>;
}

class TNotifier
{
    friend class TNotify;

public:
    TNotifier() = default;
    TNotifier(const TNotifier&) = delete;
    TNotifier& operator=(const TNotifier&) = delete;
    // Delivers nil to every link, last registered first, then frees the
    // notifications still queued.
    ~TNotifier();

    bool HasLinks() const { return !FLinks.empty(); }
    int LinkCount() const { return int(FLinks.size()); }

    // Appends the link; the same link may be registered more than once.
    void RegisterLink(const TNRNotifyEvent& ALink);
    // Removes the equal link registered last; nothing when absent.
    void UnregisterLink(const TNRNotifyEvent& ALink);
    // The index of the last equal link, -1 when absent.
    int IndexOfLink(const TNRNotifyEvent& ALink) const;

    // Creates a notification of the class (TFlagsNotify when nil) with the
    // flags and posts it.
    void Post(int AFlags, TFlagsNotifyClass AFlagsNotifyClass = nullptr);

    // While updates are held, posts only queue and merge; the end of the
    // outermost update flushes the queue.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // The queue (tests and links that look ahead).
    TNotify* FirstNotify() const { return FFirstNotify; }
    TNotify* LastNotify() const { return FLastNotify; }

    // Takes the queued chain, delivers it to the links and frees it, also
    // when a link raises. Nothing when the queue is empty.
    void Flush();

private:
    void PostNotify(std::unique_ptr<TNotify> ANotify);
    void Deliver(TNotify* AFirstNotify);
    void Append(TNotify* ANotify);
    void Unlink(TNotify* ANotify);
    static void FreeChain(TNotify* AFirst);

    std::vector<TNRNotifyEvent> FLinks;
    TNotify* FFirstNotify = nullptr;
    TNotify* FLastNotify = nullptr;
    int FUpdateCount = 0;
};
