/*
 * Keeps the notifier's queue as a doubly linked list of TNotify objects chained through FNext and
 * FPrevious, between FFirstNotify and FLastNotify. A post goes from the tail toward the head and
 * asks the new notification's Merge about each queued one. It then appends the new notification
 * and flushes unless an update is held. Flush detaches the whole chain before delivery, hands it
 * to the links from the last index down, and frees it afterwards.
 */
#include "common/cuNotifier.h"

#include <typeinfo>

void TNotify::Post(std::unique_ptr<TNotify> ANotify)
{
    if (!ANotify)
        return;
    TNotifier* notifier = ANotify->FNotifier;
    if (!notifier)
        return; // not bound: dropped (freed here)
    notifier->PostNotify(std::move(ANotify));
}

int TFlagsNotify::Merge(TNotify* AQueued)
{
    // typeid compares dynamic types, so a descendant never merges with a plain TFlagsNotify.
    // Example: queued flags 1, new flags 4: the queued one ends with 5 and the new one is dropped.
    if (AQueued && typeid(*AQueued) == typeid(*this)) {
        static_cast<TFlagsNotify*>(AQueued)->IncludeFlags(FFlags);
        return 1;
    }
    return TNotify::Merge(AQueued);
}

TNotifier::~TNotifier()
{
    // Links get nullptr while the queue is still in place; only after that is the chain detached
    // and freed.
    Deliver(nullptr);
    TNotify* first = FFirstNotify;
    FFirstNotify = nullptr;
    FLastNotify = nullptr;
    FreeChain(first);
}

void TNotifier::RegisterLink(const TNRNotifyEvent& ALink)
{
    FLinks.push_back(ALink);
}

int TNotifier::IndexOfLink(const TNRNotifyEvent& ALink) const
{
    // The search runs from the end so that the last equal registration is found, which is the one
    // UnregisterLink removes.
    for (int i = int(FLinks.size()) - 1; i >= 0; --i)
        if (FLinks[size_t(i)] == ALink)
            return i;
    return -1;
}

void TNotifier::UnregisterLink(const TNRNotifyEvent& ALink)
{
    const int index = IndexOfLink(ALink);
    if (index >= 0)
        FLinks.erase(FLinks.begin() + index);
}

void TNotifier::Post(int AFlags, TFlagsNotifyClass AFlagsNotifyClass)
{
    std::unique_ptr<TFlagsNotify> notify
        = AFlagsNotifyClass ? AFlagsNotifyClass(this) : TNotify::CreateFor<TFlagsNotify>(this);
    notify->IncludeFlags(AFlags);
    TNotify::Post(std::move(notify));
}

void TNotifier::BeginUpdate()
{
    ++FUpdateCount;
}

void TNotifier::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below zero.
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount == 0)
        Flush();
}

void TNotifier::Append(TNotify* ANotify)
{
    ANotify->FNext = nullptr;
    ANotify->FPrevious = FLastNotify;
    if (FLastNotify)
        FLastNotify->FNext = ANotify;
    else
        FFirstNotify = ANotify;
    FLastNotify = ANotify;
}

void TNotifier::Unlink(TNotify* ANotify)
{
    if (ANotify->FPrevious)
        ANotify->FPrevious->FNext = ANotify->FNext;
    else
        FFirstNotify = ANotify->FNext;
    if (ANotify->FNext)
        ANotify->FNext->FPrevious = ANotify->FPrevious;
    else
        FLastNotify = ANotify->FPrevious;
    ANotify->FNext = nullptr;
    ANotify->FPrevious = nullptr;
}

void TNotifier::FreeChain(TNotify* AFirst)
{
    while (AFirst) {
        TNotify* next = AFirst->FNext;
        delete AFirst;
        AFirst = next;
    }
}

void TNotifier::PostNotify(std::unique_ptr<TNotify> ANotify)
{
    // `before` is read before Merge is asked, because result 2 deletes `queued`.
    TNotify* queued = FLastNotify;
    while (queued) {
        TNotify* before = queued->FPrevious;
        const int result = ANotify->Merge(queued);
        if (result == 1)
            return; // ANotify freed by its unique_ptr
        if (result == 2) {
            Unlink(queued);
            delete queued;
        } else if (result == 3) {
            Unlink(queued);
            delete queued;
            return;
        } else if (result == 4) {
            break;
        }
        queued = before;
    }
    // From here the raw chain owns the notification until Flush frees it.
    Append(ANotify.release());
    // Example: BeginUpdate, Post(1), Post(2) leaves one queued TFlagsNotify with flags 3, and
    // EndUpdate delivers it once.
    if (FUpdateCount == 0)
        Flush();
}

void TNotifier::Flush()
{
    TNotify* first = FFirstNotify;
    if (!first)
        return;
    // The queue is emptied before delivery, so a link that posts starts a new queue, which flushes
    // on its own.
    FFirstNotify = nullptr;
    FLastNotify = nullptr;
    struct TChainGuard
    {
        TNotify* First;
        // The guard frees the taken chain both on a normal return and during unwinding when a link
        // throws.
        ~TChainGuard() { FreeChain(First); }
    } guard { first };
    Deliver(first);
}

void TNotifier::Deliver(TNotify* AFirstNotify)
{
    int i = int(FLinks.size()) - 1;
    while (i >= 0) {
        // copy: the link may unregister itself while it runs
        const TNRNotifyEvent link = FLinks[size_t(i)];
        link(this, AFirstNotify);
        --i;
        // Links unregistered during the call can leave i past the end, so it is clamped. Links
        // registered during delivery sit above i and are not called in this round.
        if (i >= int(FLinks.size()))
            i = int(FLinks.size()) - 1;
    }
}
