/*
 * Provides two TScheduler implementations. One is backed by QTimer and a monotonic Qt clock; the
 * other has a clock that moves only when Advance is called. Manual calls enter the shared TState
 * when constructed and leave it when destroyed. Advance repeatedly runs the active call that falls
 * due earliest, with ties broken by arming order, and moves the clock to its due time.
 * DefaultScheduler reads an atomic pointer and falls back to one process-wide Qt scheduler when
 * nothing is installed.
 */
#include "common/cuScheduler.h"

#include "common/cuSysUtils.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

class TQtCall : public TScheduledCall
{
public:
    TQtCall(std::function<void()> AProc, bool ASingleShot)
        : FProc(std::move(AProc))
    {
        FTimer.setSingleShot(ASingleShot);
        // The connection belongs to FTimer, a member, so it ends with the call. The local copy
        // keeps the function object alive while it runs, even if FProc is destroyed with the call.
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            // The procedure may destroy this call.
            std::function<void()> proc = FProc;
            proc();
        });
    }
    // Negative intervals are clamped to 0.
    void Start(int AMSecs) override { FTimer.start(std::max(0, AMSecs)); }
    void Stop() override { FTimer.stop(); }
    bool Active() const override { return FTimer.isActive(); }
    int Interval() const override { return FTimer.interval(); }
    bool SingleShot() const override { return FTimer.isSingleShot(); }

private:
    QTimer FTimer;
    std::function<void()> FProc;
};

std::atomic<TScheduler*> GInstalledScheduler { nullptr };

TScheduler& QtScheduler()
{
    static TQtScheduler scheduler;
    return scheduler;
}

} // namespace

std::unique_ptr<TScheduledCall> TQtScheduler::NewCall(std::function<void()> AProc, bool ASingleShot)
{
    return std::make_unique<TQtCall>(std::move(AProc), ASingleShot);
}

int64_t TQtScheduler::Now() const
{
    // The clock starts at the first Now call, so values are milliseconds since then.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// ---------------------------------------------------------------------------

namespace {

class TManualCall;

} // namespace

struct TManualScheduler::TState
{
    int64_t Now = 0;
    uint64_t Sequence = 0;
    std::vector<TManualCall*> Calls;
};

namespace {

class TManualCall : public TScheduledCall
{
public:
    TManualCall(
        std::shared_ptr<TManualScheduler::TState> AState, std::function<void()> AProc, bool ASingleShot)
        : FState(std::move(AState))
        , FProc(std::move(AProc))
        , FSingleShot(ASingleShot)
    {
        // TState is shared, so a call that outlives its scheduler can still unregister itself.
        FState->Calls.push_back(this);
    }
    ~TManualCall() override
    {
        auto& calls = FState->Calls;
        calls.erase(std::remove(calls.begin(), calls.end(), this), calls.end());
    }
    void Start(int AMSecs) override
    {
        FInterval = std::max(0, AMSecs);
        // Restarting re-arms with a new sequence number, so the call runs after others armed
        // earlier for the same due time.
        Arm(FState->Now + FInterval);
    }
    // FDue is kept; only FActive decides whether Advance sees the call.
    void Stop() override { FActive = false; }
    bool Active() const override { return FActive; }
    int Interval() const override { return FInterval; }
    bool SingleShot() const override { return FSingleShot; }

    void Arm(int64_t ADue)
    {
        FDue = ADue;
        FSequence = ++FState->Sequence;
        FActive = true;
    }
    // Runs the procedure (the call falls due now).
    void Run()
    {
        if (FSingleShot)
            FActive = false;
        else
            Arm(FState->Now + std::max(1, FInterval));
        std::function<void()> proc = FProc;
        proc();
    }
    bool Before(const TManualCall& AOther) const
    {
        // Earlier due time first; at equal due times, the one armed first.
        return FDue != AOther.FDue ? FDue < AOther.FDue : FSequence < AOther.FSequence;
    }

    std::shared_ptr<TManualScheduler::TState> FState;
    std::function<void()> FProc;
    bool FSingleShot;
    bool FActive = false;
    int FInterval = 0;
    int64_t FDue = 0;
    uint64_t FSequence = 0;
};

// More runs than this in one Advance mean calls that re-arm themselves at
// once for ever.
constexpr int MaxRunsPerAdvance = 1000000;

} // namespace

TManualScheduler::TManualScheduler()
    : FState(std::make_shared<TState>())
{
}

TManualScheduler::~TManualScheduler() = default;

std::unique_ptr<TScheduledCall> TManualScheduler::NewCall(std::function<void()> AProc, bool ASingleShot)
{
    return std::make_unique<TManualCall>(FState, std::move(AProc), ASingleShot);
}

int64_t TManualScheduler::Now() const
{
    return FState->Now;
}

int TManualScheduler::Advance(int64_t AMSecs)
{
    // Negative advances count as 0.
    const int64_t target = FState->Now + std::max<int64_t>(0, AMSecs);
    int runs = 0;
    for (;;) {
        TManualCall* next = nullptr;
        // The calls are rescanned on every pass, so a call created or started by a procedure also
        // runs in this Advance if it falls due by the target.
        for (TManualCall* call : FState->Calls)
            if (call->FActive && call->FDue <= target && (!next || call->Before(*next)))
                next = call;
        if (!next)
            break;
        if (++runs > MaxRunsPerAdvance)
            throw Exception(QStringLiteral("TManualScheduler: calls re-arm themselves without end"));
        // max keeps the clock from going backward.
        FState->Now = std::max(FState->Now, next->FDue);
        next->Run();
    }
    // The clock ends at the target even when nothing ran.
    FState->Now = std::max(FState->Now, target);
    return runs;
}

int TManualScheduler::PendingCount() const
{
    return int(std::count_if(
        FState->Calls.begin(), FState->Calls.end(), [](const TManualCall* ACall) { return ACall->FActive; }));
}

int64_t TManualScheduler::NextDueIn() const
{
    int64_t next = -1;
    for (const TManualCall* call : FState->Calls)
        if (call->FActive && (next < 0 || call->FDue - FState->Now < next))
            next = std::max<int64_t>(0, call->FDue - FState->Now);
    return next;
}

// ---------------------------------------------------------------------------

TScheduler& DefaultScheduler()
{
    TScheduler* installed = GInstalledScheduler.load(std::memory_order_acquire);
    // The acquire load pairs with the exchange in SetDefaultScheduler.
    return installed ? *installed : QtScheduler();
}

TScheduler* SetDefaultScheduler(TScheduler* AScheduler)
{
    TScheduler* previous = GInstalledScheduler.exchange(AScheduler, std::memory_order_acq_rel);
    // With nothing installed the Qt scheduler is returned, so passing the answer back gives the
    // same behaviour as before.
    return previous ? previous : &QtScheduler();
}
