#include "common/cuDeferCall.h"
#include "common/cuScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct TReceiver
{
    std::vector<std::pair<int, void*>> Calls; // (which method, data)
    std::vector<TPostProcTimer*> Senders;
    TReceiver* Self = this;
    void First(TPostProcTimer* ASender)
    {
        Calls.push_back({ 1, ASender->Data() });
        Senders.push_back(ASender);
        EXPECT_FALSE(ASender->Enabled());
    }
    void Second(TPostProcTimer* ASender) { Calls.push_back({ 2, ASender->Data() }); }
};

} // namespace

TEST(cuDeferCall, SameOwnerAndProcedureWhilePendingRunsOnce)
{
    TManualScheduler clock;
    TSchedulerInstaller installed(&clock);
    auto owner = std::make_unique<QObject>();
    TReceiver r, other;
    int a = 0, b = 0;
    const int timersBefore = PostProcTimerCount();
    DeferCall(owner.get(), 55, &r, &TReceiver::First, &a);
    // Same owner and code, another object and data: dropped.
    DeferCall(owner.get(), 1, &other, &TReceiver::First, &b);
    // Same owner, another procedure: a second timer.
    DeferCall(owner.get(), 5, &r, &TReceiver::Second, &b);
    EXPECT_EQ(PostProcTimerCount(), timersBefore + 2);

    clock.Advance(54);
    ASSERT_EQ(r.Calls.size(), size_t(1)); // the 5 ms one; the 1 ms request was dropped
    clock.Advance(1);
    ASSERT_EQ(r.Calls.size(), size_t(2));
    clock.Advance(1000);
    ASSERT_EQ(r.Calls.size(), size_t(2));
    EXPECT_TRUE(other.Calls.empty());
    EXPECT_EQ(r.Calls[0], std::make_pair(2, static_cast<void*>(&b))); // the 5 ms one first
    EXPECT_EQ(r.Calls[1], std::make_pair(1, static_cast<void*>(&a))); // the first request's object and data

    // A finished timer is re-armed, with the new object and data, and reused.
    DeferCall(owner.get(), 1, &other, &TReceiver::First, &b);
    EXPECT_EQ(PostProcTimerCount(), timersBefore + 2);
    EXPECT_TRUE(other.Calls.empty());
    clock.Advance(1);
    ASSERT_EQ(other.Calls.size(), size_t(1));
    EXPECT_EQ(other.Calls[0], std::make_pair(1, static_cast<void*>(&b)));
    EXPECT_EQ(other.Senders[0], r.Senders[0]);

    // Another owner: its own timer. Freeing an owner frees its timers and
    // their pending calls.
    auto owner2 = std::make_unique<QObject>();
    DeferCall(owner2.get(), 1, &r, &TReceiver::First);
    DeferCall(owner.get(), 1, &r, &TReceiver::First);
    EXPECT_EQ(PostProcTimerCount(), timersBefore + 3);
    owner.reset();
    owner2.reset();
    EXPECT_EQ(PostProcTimerCount(), timersBefore);
    EXPECT_EQ(clock.PendingCount(), 0);
    EXPECT_EQ(clock.Advance(1000), 0);
    EXPECT_EQ(r.Calls.size(), size_t(2));
}

TEST(cuDeferCall, ProcedureMayDeferItselfAgain)
{
    TManualScheduler clock;
    TSchedulerInstaller installed(&clock);
    QObject owner;
    struct TCounter
    {
        QObject* Owner = nullptr;
        int Count = 0;
        void Tick(TPostProcTimer*)
        {
            if (++Count < 3)
                DeferCall(Owner, 1, this, &TCounter::Tick);
        }
    } counter;
    counter.Owner = &owner;
    DeferCall(&owner, 1, &counter, &TCounter::Tick);
    EXPECT_EQ(clock.Advance(10), 3);
    EXPECT_EQ(counter.Count, 3);
}
