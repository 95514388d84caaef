// Deferred calls: run a method once, a little later, on the thread's event
// loop, with duplicate requests folded into the pending one.
//
// DeferCall(owner, interval, proc) finds the timer (TPostProcTimer) of that
// owner and procedure - the procedure's code is compared, not the object it
// is bound to - and:
//   - pending (the timer runs): the request is dropped; the pending call
//     keeps the time, object and data of the earlier request;
//   - idle (it fired before): it is re-armed with the new interval,
//     procedure (code and object) and data;
//   - none yet: a new timer is made, a child of the owner, so freeing the
//     owner frees its timers.
// A timer stops itself before it calls the procedure with itself as sender,
// so the procedure may defer itself again. A call that falls due while a
// long operation pumps events for its progress report (TProgress) waits
// until the pumping ends: no refill runs in the middle of the work.
//
// The timers are calls of the scheduler installed when they are made
// (common/cuScheduler.h): Qt timers in the program, a manual clock in tests.
//
// Not thread-safe: owners, timers and calls live on one thread (the user
// interface thread); the timers need that thread's event loop.
#pragma once

#include <QObject>

#include <cstring>
#include <memory>

class TScheduledCall;

class TPostProcTimer;

// A procedure of a deferred call: a bound method (code plus object) or a
// free function with a context pointer.
struct TDeferredProc
{
    using TInvoke = void (*)(const TDeferredProc& AProc, TPostProcTimer* ASender);

    void* Object = nullptr;
    TInvoke Invoke = nullptr;
    alignas(void*) unsigned char Method[2 * sizeof(void*)] = {};

    bool Assigned() const { return Invoke != nullptr; }
    // The same code (the object is not compared).
    bool SameCode(const TDeferredProc& AOther) const
    {
        return Invoke == AOther.Invoke && std::memcmp(Method, AOther.Method, sizeof(Method)) == 0;
    }
    void operator()(TPostProcTimer* ASender) const { Invoke(*this, ASender); }
};

template <class C> struct TDeferredMethodThunk
{
    using TMethod = void (C::*)(TPostProcTimer*);
    static void Invoke(const TDeferredProc& AProc, TPostProcTimer* ASender)
    {
        TMethod method;
        std::memcpy(&method, AProc.Method, sizeof(TMethod));
        (static_cast<C*>(AProc.Object)->*method)(ASender);
    }
};

// void C::Method(TPostProcTimer* ASender) bound to AObject.
template <class C, class TObject>
TDeferredProc MakeDeferredProc(TObject* AObject, void (C::*AMethod)(TPostProcTimer*))
{
    using TMethod = typename TDeferredMethodThunk<C>::TMethod;
    static_assert(sizeof(TMethod) <= sizeof(TDeferredProc::Method), "member pointer does not fit");
    TDeferredProc p;
    p.Object = static_cast<C*>(AObject);
    std::memcpy(p.Method, &AMethod, sizeof(TMethod));
    p.Invoke = &TDeferredMethodThunk<C>::Invoke;
    return p;
}

// void Function(void* AContext, TPostProcTimer* ASender) with its context.
using TDeferredFunc = void (*)(void* AContext, TPostProcTimer* ASender);
TDeferredProc MakeDeferredProc(void* AContext, TDeferredFunc AFunc);

// The timer of one owner and procedure. Sits in a process-wide list from
// creation to destruction.
class TPostProcTimer : public QObject
{
    Q_OBJECT

public:
    // Made by DeferCall only; a child of AOwner.
    TPostProcTimer(QObject* AOwner, const TDeferredProc& AProc);
    ~TPostProcTimer() override;

    QObject* Owner() const { return parent(); }
    const TDeferredProc& Proc() const { return FProc; }
    // The data of the request being served (nullptr when none was given).
    void* Data() const { return FData; }
    // Whether a call is pending.
    bool Enabled() const;
    // The interval of the last request.
    int Interval() const;

private:
    friend void DeferCall(QObject*, int, const TDeferredProc&, void*);
    void Fire();

    void Start(int AInterval);

    std::unique_ptr<TScheduledCall> FCall;
    TDeferredProc FProc;
    void* FData = nullptr;
};

// Runs AProc once after AInterval milliseconds unless the same request is
// pending (see the top of this file). AOwner must not be nullptr.
void DeferCall(QObject* AOwner, int AInterval, const TDeferredProc& AProc, void* AData = nullptr);

template <class C, class TObject>
void DeferCall(QObject* AOwner, int AInterval, TObject* AObject, void (C::*AMethod)(TPostProcTimer*),
    void* AData = nullptr)
{
    DeferCall(AOwner, AInterval, MakeDeferredProc(AObject, AMethod), AData);
}

// The timers alive now (for diagnostics and tests).
int PostProcTimerCount();
