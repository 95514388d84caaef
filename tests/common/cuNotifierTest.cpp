/*
 * Exercises TNotifier. Links registered with RegisterLink receive a chain of TNotify objects, or
 * nil when the notifier is destroyed. Post delivers at once unless BeginUpdate holds the queue,
 * and held notifications of the same class merge according to Merge. TRecorder captures each
 * delivery's flags and the order of calls across recorders. It can also unregister links or throw
 * from inside its callback, so the tests check that the link walk and the queue survive that.
 */
#include "common/cuNotifier.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// Records what each delivery brought: the flags of every TFlagsNotify of
// the chain, or -1 for a nil chain.
struct TRecorder
{
    std::vector<std::vector<int>> Deliveries;
    std::vector<int> Order; // ids of the recorders called, shared by a test
    std::vector<int>* SharedOrder = nullptr;
    int Id = 0;
    TNotifier* UnregisterOnCall = nullptr;
    TRecorder* UnregisterOther = nullptr;
    bool Raise = false;

    void Link(TNotifier* ASender, TNotify* AFirst)
    {
        if (SharedOrder)
            SharedOrder->push_back(Id);
        std::vector<int> flags;
        // A nil chain is recorded as a single -1.
        if (!AFirst)
            flags.push_back(-1);
        for (TNotify* n = AFirst; n; n = n->Next())
            if (auto* f = dynamic_cast<TFlagsNotify*>(n))
                flags.push_back(f->Flags());
        Deliveries.push_back(flags);
        // Unregisters itself during its own call, after the delivery is already recorded.
        if (UnregisterOnCall)
            UnregisterOnCall->UnregisterLink(Event());
        if (UnregisterOther)
            ASender->UnregisterLink(UnregisterOther->Event());
        if (Raise)
            throw std::runtime_error("link failed");
    }
    // The tests rely on a fresh Event of the same recorder matching an earlier registration of it.
    TNRNotifyEvent Event() { return MakeNRNotifyEvent(this, &TRecorder::Link); }
};

class TOtherFlagsNotify : public TFlagsNotify
{
    friend class TNotify;
};

// Merges with a queued notification by a fixed answer.
class TAnswerNotify : public TFlagsNotify
{
    friend class TNotify;

public:
    // Read by Merge at the moment a new notification is posted, so each Post can be given its own
    // answer.
    static int Answer;
    int Merge(TNotify*) override { return Answer; }
};
int TAnswerNotify::Answer = 0;

std::vector<int> QueuedFlags(const TNotifier& n)
{
    std::vector<int> result;
    // Every notification the tests queue is a flags notification, which makes the cast hold here.
    for (TNotify* q = n.FirstNotify(); q; q = q->Next())
        result.push_back(static_cast<TFlagsNotify*>(q)->Flags());
    return result;
}

} // namespace

TEST(cuNotifierTest, PostDeliversAtOnceAndHeldUpdatesMergeSameClassOnly)
{
    TRecorder r; // outlives the notifier, which tells it of its end
    TNotifier n;
    n.RegisterLink(r.Event());
    n.Post(5);
    ASSERT_EQ(r.Deliveries.size(), 1u);
    EXPECT_EQ(r.Deliveries[0], std::vector<int> { 5 });
    EXPECT_EQ(n.FirstNotify(), nullptr);

    n.BeginUpdate();
    // Updates nest: only the second EndUpdate below delivers.
    n.BeginUpdate();
    n.Post(1);
    n.Post(2);
    // Flags 1 and 2 of the same class merge into one notification with 3. Flags 8 and 4 of the
    // other class merge into 12 but stay separate from it.
    EXPECT_EQ(QueuedFlags(n), std::vector<int> { 3 });
    n.Post(8, FlagsNotifyClass<TOtherFlagsNotify>());
    n.Post(4, FlagsNotifyClass<TOtherFlagsNotify>());
    EXPECT_EQ(QueuedFlags(n), (std::vector<int> { 3, 12 }));
    n.EndUpdate();
    EXPECT_EQ(r.Deliveries.size(), 1u);
    n.EndUpdate();
    ASSERT_EQ(r.Deliveries.size(), 2u);
    EXPECT_EQ(r.Deliveries[1], (std::vector<int> { 3, 12 }));
    // An EndUpdate past zero leaves the count at 0 and delivers nothing.
    n.EndUpdate(); // unbalanced: nothing
    EXPECT_EQ(n.UpdateCount(), 0);
}

TEST(cuNotifierTest, MergeResultsActOnTheQueue)
{
    struct TCase
    {
        int Answer;
        std::vector<int> Queue; // after posting 4 over queued 1 and 2
    };
    const TCase cases[] = {
        { 0, { 1, 2, 4 } }, // go on: appended
        { 1, { 1, 2 } }, // new one dropped
        { 2, { 4 } }, // every queued one dropped, new appended
        { 3, { 1 } }, // the last queued and the new one dropped
        { 4, { 1, 2, 4 } }, // stop, queue it
        { 7, { 1, 2, 4 } }, // unknown counts as 0
    };
    for (const TCase& c : cases) {
        TNotifier n;
        n.BeginUpdate();
        n.Post(1, FlagsNotifyClass<TOtherFlagsNotify>());
        TAnswerNotify::Answer = 0;
        // With answer 0 this is queued after 1. The other class of 1 keeps it out of the merge, so
        // only 2 is offered to Merge when 4 arrives.
        n.Post(2, FlagsNotifyClass<TAnswerNotify>());
        TAnswerNotify::Answer = c.Answer;
        n.Post(4, FlagsNotifyClass<TAnswerNotify>());
        EXPECT_EQ(QueuedFlags(n), c.Queue) << "answer " << c.Answer;
        // the queue stays consistent backwards
        int count = 0;
        // The backward walk must count as many entries as the forward one after the removals.
        for (TNotify* q = n.LastNotify(); q; q = q->Previous())
            ++count;
        EXPECT_EQ(count, int(c.Queue.size()));
    }
}

TEST(cuNotifierTest, LinksAreCalledLastFirstAndMayUnregister)
{
    std::vector<int> order;
    TRecorder a, b, c, d;
    TNotifier n;
    a.Id = 1, b.Id = 2, c.Id = 3;
    a.SharedOrder = b.SharedOrder = c.SharedOrder = &order;
    n.RegisterLink(a.Event());
    n.RegisterLink(b.Event());
    // The same link registered twice is called twice, so LinkCount is 4.
    n.RegisterLink(b.Event()); // twice: called twice
    n.RegisterLink(c.Event());
    n.UnregisterLink(TRecorder().Event()); // never registered: nothing
    EXPECT_EQ(n.LinkCount(), 4);
    n.Post(1);
    // Links are called from the last registered to the first.
    EXPECT_EQ(order, (std::vector<int> { 3, 2, 2, 1 }));

    // c unregisters itself: b (twice) and a still run
    order.clear();
    c.UnregisterOnCall = &n;
    n.Post(1);
    // C removing itself during the walk does not make the walk skip B or A.
    EXPECT_EQ(order, (std::vector<int> { 3, 2, 2, 1 }));
    EXPECT_EQ(n.LinkCount(), 3);

    // a link that unregisters the links below it: the walk goes on with
    // what is left
    order.clear();
    c.UnregisterOnCall = nullptr;
    d.Id = 4;
    d.SharedOrder = &order;
    n.RegisterLink(d.Event());
    struct TClearer
    {
        TRecorder *A, *B;
        void Link(TNotifier* ASender, TNotify*)
        {
            ASender->UnregisterLink(A->Event());
            ASender->UnregisterLink(B->Event());
            ASender->UnregisterLink(B->Event());
            ASender->UnregisterLink(MakeNRNotifyEvent(this, &TClearer::Link));
        }
    } clearer { &a, &b };
    // The clearer is registered last, so it runs first. It removes A, both B registrations and
    // itself, leaving only D, which then runs.
    n.RegisterLink(MakeNRNotifyEvent(&clearer, &TClearer::Link));
    n.Post(1);
    EXPECT_EQ(order, std::vector<int> { 4 });
    EXPECT_EQ(n.LinkCount(), 1);
}

TEST(cuNotifierTest, RaisingLinkFreesTheChainAndLaterPostsWork)
{
    TRecorder r;
    TNotifier n;
    r.Raise = true;
    n.RegisterLink(r.Event());
    n.BeginUpdate();
    n.Post(1);
    n.Post(2, FlagsNotifyClass<TOtherFlagsNotify>());
    // The exception from the link reaches the caller of EndUpdate, and the queued chain is freed
    // rather than kept.
    EXPECT_THROW(n.EndUpdate(), std::runtime_error);
    EXPECT_EQ(n.FirstNotify(), nullptr);
    r.Raise = false;
    n.Post(4);
    EXPECT_EQ(r.Deliveries.back(), std::vector<int> { 4 });
}

TEST(cuNotifierTest, DestroyedNotifierDeliversNilLastFirstAndFreesItsQueue)
{
    std::vector<int> order;
    TRecorder a, b;
    a.Id = 1, b.Id = 2;
    a.SharedOrder = b.SharedOrder = &order;
    {
        TNotifier n;
        n.RegisterLink(a.Event());
        n.RegisterLink(b.Event());
        // On destruction B is called first, with nil, and unregisters itself. A is still called
        // afterward.
        b.UnregisterOnCall = &n;
        n.BeginUpdate();
        n.Post(3); // left queued: freed with the notifier (ASan watches)
    }
    EXPECT_EQ(order, (std::vector<int> { 2, 1 }));
    EXPECT_EQ(a.Deliveries.back(), std::vector<int> { -1 });
    EXPECT_EQ(b.Deliveries.back(), std::vector<int> { -1 });
}

TEST(cuNotifierTest, PostDuringDeliveryIsDeliveredByItsOwnPost)
{
    struct TReposter
    {
        TNotifier* N;
        std::vector<int> Seen;
        void Link(TNotifier*, TNotify* AFirst)
        {
            if (!AFirst)
                return;
            const int flags = static_cast<TFlagsNotify*>(AFirst)->Flags();
            Seen.push_back(flags);
            // Posting from inside a delivery is delivered by that inner Post at once, so the link
            // sees 1 and then 2.
            if (flags == 1)
                N->Post(2);
        }
    } r { nullptr, {} };
    TNotifier n;
    r.N = &n;
    n.RegisterLink(MakeNRNotifyEvent(&r, &TReposter::Link));
    n.Post(1);
    EXPECT_EQ(r.Seen, (std::vector<int> { 1, 2 }));
}
