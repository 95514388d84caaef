#include "cuClasses.h"

TItfNotifyEvent MakeNotifyEvent(void* AContext, TItfNotifyProc AProc)
{
    static_assert(sizeof(TItfNotifyProc) <= sizeof(TItfNotifyEvent::Method));
    TItfNotifyEvent e;
    e.Object = AContext;
    std::memcpy(e.Method, &AProc, sizeof(AProc));
    e.Invoke = [](const TItfNotifyEvent& AEvent, TItfObject* ASender, intptr_t ANotify, intptr_t AParam1,
                   intptr_t AParam2) {
        TItfNotifyProc proc;
        std::memcpy(&proc, AEvent.Method, sizeof(proc));
        proc(AEvent.Object, ASender, ANotify, AParam1, AParam2);
    };
    return e;
}

void FreeObject(TItfObject* AObject) noexcept
{
    if (!AObject)
        return;
    AObject->BeforeDestruction();
    delete AObject;
}

TItfObject::~TItfObject() = default;

void TItfObject::RegisterListener(const TItfNotifyEvent& AListener)
{
    FListeners.push_back(TListener { AListener, ++FLastSerial });
}

int TItfObject::FindListener(const TItfNotifyEvent& AListener) const
{
    for (int i = int(FListeners.size()) - 1; i >= 0; --i)
        if (FListeners[i].Event == AListener)
            return i;
    return -1;
}

void TItfObject::UnregisterListener(const TItfNotifyEvent& AListener)
{
    const int i = FindListener(AListener);
    if (i >= 0)
        FListeners.erase(FListeners.begin() + i);
}

// The walk re-reads the array after every call, because a listener may
// register or unregister listeners. The array is sorted by registration
// serial (registrations append, removals keep the order), so calling only
// registrations older than the last one called keeps every registration to
// at most one call per walk and leaves out those added during the walk,
// while the positions are found exactly as before.
void TItfObject::Notify(intptr_t ANotify, intptr_t AParam1, intptr_t AParam2)
{
    int i = int(FListeners.size()) - 1;
    uint64_t callBelow = FLastSerial + 1;
    TItfNotifyEvent previous;
    bool hasPrevious = false;
    while (i >= 0) {
        const TListener entry = FListeners[i];
        if (entry.Serial >= callBelow) {
            // Already called in this walk, or registered during it.
            --i;
            continue;
        }
        callBelow = entry.Serial;
        entry.Event(this, ANotify, AParam1, AParam2);
        if (i == 0)
            break;
        if (i < int(FListeners.size()) && FListeners[i].Event == entry.Event) {
            previous = entry.Event;
            hasPrevious = true;
            --i;
            continue;
        }
        const int j = FindListener(entry.Event);
        if (j >= 0) {
            i = j - 1;
            continue;
        }
        if (hasPrevious)
            i = FindListener(previous) - 1;
        else
            i = int(FListeners.size()) - 1;
    }
}
