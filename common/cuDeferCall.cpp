/*
 * Keeps one deferred-call timer per owner and procedure code, and fires the procedure through the
 * scheduler. Every TPostProcTimer adds itself to a process-wide list when it is made and removes
 * itself when it is destroyed; DeferCall searches that list to fold a repeated request into the
 * existing timer. A timer's scheduler call runs Fire, which stops the call and then either holds
 * the call while a progress report pumps events or invokes the stored procedure.
 */
#include "common/cuDeferCall.h"

#include "common/cuProgress.h"
#include "common/cuScheduler.h"
#include "common/cuSysUtils.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// How soon a call held back during a progress report is tried again.
constexpr int HeldCallRetryMSecs = 10;

// Made on the first timer; the destructor and PostProcTimerCount also accept it still empty.
std::unique_ptr<std::vector<TPostProcTimer*>>& TimerList()
{
    static std::unique_ptr<std::vector<TPostProcTimer*>> list;
    return list;
}

void InvokeFunc(const TDeferredProc& AProc, TPostProcTimer* ASender)
{
    TDeferredFunc func;
    // Copies back the function pointer that MakeDeferredProc stored in the Method bytes.
    std::memcpy(&func, AProc.Method, sizeof(func));
    func(AProc.Object, ASender);
}

} // namespace

TDeferredProc MakeDeferredProc(void* AContext, TDeferredFunc AFunc)
{
    // Method starts zeroed, so the bytes past the pointer stay zero and SameCode's memcmp compares
    // only the pointer. Every free function shares InvokeFunc, so two procs match when the same
    // function is stored, whatever their contexts.
    static_assert(sizeof(TDeferredFunc) <= sizeof(TDeferredProc::Method), "function pointer does not fit");
    TDeferredProc p;
    p.Object = AContext;
    std::memcpy(p.Method, &AFunc, sizeof(AFunc));
    p.Invoke = &InvokeFunc;
    return p;
}

TPostProcTimer::TPostProcTimer(QObject* AOwner, const TDeferredProc& AProc)
    : QObject(AOwner)
    , FCall(DefaultScheduler().NewCall([this] { Fire(); }))
    , FProc(AProc)
{
    auto& list = TimerList();
    if (!list)
        list = std::make_unique<std::vector<TPostProcTimer*>>();
    list->push_back(this);
}

TPostProcTimer::~TPostProcTimer()
{
    auto& list = TimerList();
    if (list)
        list->erase(std::remove(list->begin(), list->end(), this), list->end());
}

bool TPostProcTimer::Enabled() const
{
    return FCall->Active();
}

int TPostProcTimer::Interval() const
{
    return FCall->Interval();
}

void TPostProcTimer::Start(int AInterval)
{
    FCall->Start(std::max(0, AInterval));
}

void TPostProcTimer::Fire()
{
    FCall->Stop();
    // Inside a long operation's pumping of events (a progress report) the
    // call waits, so that no refill runs in the middle of the work.
    if (TProgress::PumpDepth() > 0) {
        // Interval 0 retries after 10 ms; interval 50 keeps 50.
        Start(std::max(FCall->Interval(), HeldCallRetryMSecs));
        return;
    }
    if (FProc.Assigned())
        FProc(this);
}

void DeferCall(QObject* AOwner, int AInterval, const TDeferredProc& AProc, void* AData)
{
    if (!AOwner || !AProc.Assigned())
        throw Exception(QStringLiteral("DeferCall: no owner or procedure"));
    auto& list = TimerList();
    if (list) {
        for (TPostProcTimer* timer : *list) {
            // The first timer whose owner matches and whose code is the same decides; the object
            // bound to the procedure is not compared.
            if (timer->Owner() != AOwner || !timer->FProc.SameCode(AProc))
                continue;
            if (timer->Enabled())
                return;
            timer->FProc = AProc;
            timer->FData = AData;
            timer->Start(AInterval);
            return;
        }
    }
    // Qt parenting to AOwner frees the timer with the owner, and the destructor takes it out of
    // the list.
    auto* timer = new TPostProcTimer(AOwner, AProc);
    timer->FData = AData;
    timer->Start(AInterval);
}

int PostProcTimerCount()
{
    const auto& list = TimerList();
    return list ? int(list->size()) : 0;
}
