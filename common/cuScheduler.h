// The one small interface through which the user interface waits: calls
// made a little later (deferred calls, refills, blinking, selection
// timers), and the clock they are measured on. The process-wide instance
// (DefaultScheduler) runs them on Qt timers; tests install a manual one
// (TManualScheduler) whose clock moves only when the test says so, so that
// "a little later" is a step of the test and not a wait on the machine.
//
// Thread-safety: a scheduled call belongs to the thread that made it (the
// user interface thread) and is started, stopped and run there; the Qt one
// needs that thread's event loop. SetDefaultScheduler is meant for start-up
// and test set-up. A call keeps the scheduler that made it: installing
// another one later does not move the calls made before.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// One call of a scheduler: it runs its procedure each time it falls due.
// Destroying it cancels it.
class TScheduledCall
{
public:
    virtual ~TScheduledCall() = default;
    // (Re)arms the call AMSecs milliseconds from now (0 when negative); a
    // pending run is replaced.
    virtual void Start(int AMSecs) = 0;
    // Re-arms the call with its last interval.
    void Start() { Start(Interval()); }
    // Cancels the pending run, if any.
    virtual void Stop() = 0;
    // Whether a run is pending.
    virtual bool Active() const = 0;
    // The interval of the last Start (0 before the first).
    virtual int Interval() const = 0;
    // Whether it runs once per Start (true) or every interval until stopped.
    virtual bool SingleShot() const = 0;
};

class TScheduler
{
public:
    virtual ~TScheduler() = default;
    // A new call of AProc, not armed yet. A single-shot call is no longer
    // active when its procedure runs, so the procedure may start it again.
    virtual std::unique_ptr<TScheduledCall> NewCall(std::function<void()> AProc, bool ASingleShot = true) = 0;
    // Milliseconds on a monotonic clock (its start is arbitrary).
    virtual int64_t Now() const = 0;
};

// Calls on Qt timers (QTimer), the clock of QElapsedTimer.
class TQtScheduler : public TScheduler
{
public:
    std::unique_ptr<TScheduledCall> NewCall(std::function<void()> AProc, bool ASingleShot = true) override;
    int64_t Now() const override;
};

// A scheduler for tests: its clock stands still until Advance moves it, and
// calls run only from Advance and RunDue, in the order they fall due (those
// due at the same moment in the order they were armed). Calls outlive it
// safely: once it is gone they never run.
class TManualScheduler : public TScheduler
{
public:
    TManualScheduler();
    ~TManualScheduler() override;
    TManualScheduler(const TManualScheduler&) = delete;
    TManualScheduler& operator=(const TManualScheduler&) = delete;

    std::unique_ptr<TScheduledCall> NewCall(std::function<void()> AProc, bool ASingleShot = true) override;
    int64_t Now() const override;

    // Moves the clock AMSecs forward, running every call that falls due on
    // the way at its moment (calls armed by those calls included). Returns
    // the number of runs.
    int Advance(int64_t AMSecs);
    // Runs the calls due now (Advance(0)).
    int RunDue() { return Advance(0); }
    // The number of calls pending.
    int PendingCount() const;
    // The milliseconds until the next pending call falls due (-1 when none).
    int64_t NextDueIn() const;

    struct TState;

private:
    std::shared_ptr<TState> FState;
};

// The installed scheduler (the Qt one unless another is installed).
TScheduler& DefaultScheduler();
// Installs a scheduler (not owned; it must outlive its use) and returns the
// one installed before; nullptr installs the Qt one again.
TScheduler* SetDefaultScheduler(TScheduler* AScheduler);

// Installs a scheduler for the lifetime of the object (tests).
class TSchedulerInstaller
{
public:
    explicit TSchedulerInstaller(TScheduler* AScheduler)
        : FPrevious(SetDefaultScheduler(AScheduler))
    {
    }
    ~TSchedulerInstaller() { SetDefaultScheduler(FPrevious); }
    TSchedulerInstaller(const TSchedulerInstaller&) = delete;
    TSchedulerInstaller& operator=(const TSchedulerInstaller&) = delete;

private:
    TScheduler* FPrevious;
};
