#include "common/cuScheduler.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(cuScheduler, ManualCallsRunInDueOrderAtTheirMoment)
{
    TManualScheduler clock;
    std::vector<std::pair<char, int64_t>> runs; // (which, when)
    auto record = [&](char AWhich) {
        return [&runs, &clock, AWhich] { runs.push_back({ AWhich, clock.Now() }); };
    };
    auto a = clock.NewCall(record('a'));
    auto b = clock.NewCall(record('b'));
    auto c = clock.NewCall(record('c'));
    auto tick = clock.NewCall(record('t'), false);
    a->Start(30);
    b->Start(10);
    c->Start(30); // the same moment as a, armed later: after it
    tick->Start(12);
    EXPECT_EQ(clock.PendingCount(), 4);
    EXPECT_EQ(clock.NextDueIn(), 10);

    EXPECT_EQ(clock.RunDue(), 0);
    EXPECT_EQ(clock.Advance(9), 0);
    EXPECT_EQ(clock.Advance(31), 6);
    EXPECT_EQ(clock.Now(), 40);
    const std::vector<std::pair<char, int64_t>> expected { { 'b', 10 }, { 't', 12 }, { 't', 24 }, { 'a', 30 },
        { 'c', 30 }, { 't', 36 } };
    EXPECT_EQ(runs, expected);
    // Single-shot calls are done; the repeating one goes on until stopped.
    EXPECT_FALSE(a->Active());
    EXPECT_TRUE(tick->Active());
    EXPECT_EQ(tick->Interval(), 12);
    tick->Stop();
    EXPECT_EQ(clock.PendingCount(), 0);
    EXPECT_EQ(clock.NextDueIn(), -1);
    EXPECT_EQ(clock.Advance(1000), 0);
}

TEST(cuScheduler, ManualCallsMayRestartStopAndFreeCallsWhileRunning)
{
    TManualScheduler clock;
    int retries = 0;
    std::unique_ptr<TScheduledCall> victim;
    int victimRuns = 0;
    std::unique_ptr<TScheduledCall> retry;
    retry = clock.NewCall([&] {
        // Re-arms itself at once twice (a zero interval runs within the same
        // Advance), then frees the other call.
        if (++retries < 3)
            retry->Start(0);
        else
            victim.reset();
    });
    victim = clock.NewCall([&] { ++victimRuns; });
    victim->Start(5);
    retry->Start(5);
    // Restarting a pending call moves it.
    victim->Start(7);
    EXPECT_EQ(clock.Advance(5), 3);
    EXPECT_EQ(retries, 3);
    EXPECT_EQ(clock.Advance(100), 0);
    EXPECT_EQ(victimRuns, 0);
    // A call may outlive its scheduler (a form freed after the test's clock).
    auto scheduler = std::make_unique<TManualScheduler>();
    auto orphan = scheduler->NewCall([&] { ++victimRuns; });
    orphan->Start(1);
    scheduler.reset();
    orphan->Stop();
    orphan.reset();
    EXPECT_EQ(victimRuns, 0);
}

TEST(cuScheduler, TheInstalledSchedulerIsTheQtOneUnlessReplaced)
{
    TScheduler* qt = &DefaultScheduler();
    EXPECT_NE(dynamic_cast<TQtScheduler*>(qt), nullptr);
    {
        TManualScheduler clock;
        TSchedulerInstaller installed(&clock);
        EXPECT_EQ(&DefaultScheduler(), &clock);
    }
    EXPECT_EQ(&DefaultScheduler(), qt);

    // The Qt one runs its calls on the event loop.
    int runs = 0;
    auto call = qt->NewCall([&runs] { ++runs; });
    const int64_t start = qt->Now();
    call->Start(5);
    EXPECT_TRUE(call->Active());
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);
    EXPECT_FALSE(call->Active());
    EXPECT_GE(qt->Now() - start, 4); // coarse timers may fire a little early
}
