/*
 * Exercises the listener mechanism of TItfObject together with the linked-list and freeing helpers
 * from cuListObjects. The ClassesTest fixture owns one sender, a shared text log and the probes.
 * Each probe appends "name:notify:param1:param2" to the log when called and may then run an Action
 * that registers or unregisters listeners while a Notify is still walking the list. Names()
 * reduces the log to the order in which listeners were called. The list tests link three heap
 * items through static accessor functions and check after every change that the forward and
 * backward links agree, and the last test checks the order in which FreeListObjects and
 * FreeStringsObjects delete their objects.
 */
#include "common/cuClasses.h"
#include "common/cuListObjects.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A bare concrete sender; the friend declaration gives TObjectFactory access to its non-public
// members, and the fixture builds it with New<TSender>().
class TSender : public TItfObject
{
    friend struct ::TObjectFactory;
};

// A named listener that writes its name to a shared log and may act when
// called.
struct TProbe
{
    // Identifies the probe in the log; Names() later takes everything before the first ':'.
    QString Name;
    // Not owned: it points at the fixture's Log, which outlives every probe.
    QStringList* Log;
    // Optional; empty by default, so a plain probe only logs.
    std::function<void()> Action;
    void OnNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2)
    {
        // With Notify(7, -1, 42) and name "c" this appends "c:7:-1:42".
        Log->append(QStringLiteral("%1:%2:%3:%4").arg(Name).arg(ANotify).arg(AParam1).arg(AParam2));
        // The Action runs after the log entry, so a listener that unregisters itself during its
        // call still shows up as called once.
        if (Action)
            Action();
    }
    // The event pairs this object with OnNotify; the first test shows that two events compare
    // equal only when both parts match.
    TItfNotifyEvent Event() { return MakeNotifyEvent(this, &TProbe::OnNotify); }
};

// Adds nothing, so binding through it checks that a derived pointer with the base's method gives
// the same event.
struct TDerivedProbe : TProbe
{
};

class ClassesTest : public ::testing::Test
{
protected:
    // A fresh sender per test, owned by TOwnedPtr and destroyed with the fixture.
    TOwnedPtr<TSender> Sender = New<TSender>();
    QStringList Log;
    // Held through unique_ptr so each probe keeps its address when the vector grows; the events
    // registered on the sender point at those addresses.
    std::vector<std::unique_ptr<TProbe>> Probes;

    TProbe* Probe(const QString& AName)
    {
        // Aggregate initialisation: name, the shared log and an empty Action.
        Probes.push_back(std::make_unique<TProbe>(TProbe { AName, &Log, {} }));
        return Probes.back().get();
    }
    void Register(TProbe* AProbe) { Sender->RegisterListener(AProbe->Event()); }
    // Builds a new event for the same object and method; it compares equal to the one registered,
    // which is how the sender finds the entry to remove.
    void Unregister(TProbe* AProbe) { Sender->UnregisterListener(AProbe->Event()); }
    QStringList Names()
    {
        QStringList names;
        for (const QString& line : Log)
            names << line.section(QLatin1Char(':'), 0, 0);
        return names;
    }
};

} // namespace

TEST_F(ClassesTest, ListenerEqualityIsFunctionAndObject)
{
    TProbe a { QStringLiteral("a"), &Log, {} };
    TProbe b { QStringLiteral("b"), &Log, {} };
    TDerivedProbe d;
    EXPECT_EQ(a.Event(), a.Event());
    EXPECT_FALSE(a.Event() == b.Event());
    // Bound through a derived object, the method is still the base's.
    EXPECT_EQ(MakeNotifyEvent(&d, &TProbe::OnNotify), d.Event());

    // Static because the lambda must not capture to convert to the plain function pointer
    // TItfNotifyProc; it reaches its factor only through AContext.
    static int hits = 0;
    TItfNotifyProc proc = [](void* AContext, TItfObject*, intptr_t ANotify, intptr_t, intptr_t) {
        // With AContext pointing at factor 3, Notify(2) adds 2 * 3 = 6.
        hits += int(ANotify) * *static_cast<int*>(AContext);
    };
    int factor = 3;
    EXPECT_EQ(MakeNotifyEvent(&factor, proc), MakeNotifyEvent(&factor, proc));
    // Same procedure but a different context pointer, so the events differ.
    EXPECT_FALSE(MakeNotifyEvent(&factor, proc) == MakeNotifyEvent(&hits, proc));
    Sender->RegisterListener(MakeNotifyEvent(&factor, proc));
    Sender->Notify(2);
    EXPECT_EQ(hits, 6);
}

TEST_F(ClassesTest, NotifyCallsFromLastRegisteredToFirstWithParameters)
{
    for (const char* name : { "a", "b", "c" })
        Register(Probe(QString::fromLatin1(name)));
    // Registered a, b, c; the calls run from c back to a, each with all three parameters.
    Sender->Notify(7, -1, 42);
    EXPECT_EQ(Log, QStringList({ "c:7:-1:42", "b:7:-1:42", "a:7:-1:42" }));
}

TEST_F(ClassesTest, DuplicateRegistrationIsCalledTwiceAndUnregisterRemovesTheLaterOne)
{
    TProbe* a = Probe("a");
    TProbe* b = Probe("b");
    Register(a);
    Register(b);
    // a now stands twice in the list (a, b, a), and both entries are called.
    Register(a);
    Sender->Notify(1);
    EXPECT_EQ(Names(), QStringList({ "a", "b", "a" }));
    // Removes the later of the two a entries, leaving a, b, so the next walk calls b then a.
    Unregister(a);
    Log.clear();
    Sender->Notify(1);
    EXPECT_EQ(Names(), QStringList({ "b", "a" }));
    // Not registered: nothing changes.
    Unregister(Probe("x"));
    // The unknown probe leaves both remaining entries in place.
    EXPECT_EQ(Sender->ListenerCount(), 2);
}

TEST_F(ClassesTest, ListenerUnregisteringItselfIsCalledOnceAndOthersOnce)
{
    TProbe* a = Probe("a");
    TProbe* b = Probe("b");
    TProbe* c = Probe("c");
    TProbe* d = Probe("d");
    // b removes itself from inside its own call; the walk still goes on to a.
    b->Action = [&] { Unregister(b); };
    for (TProbe* p : { a, b, c, d })
        Register(p);
    Sender->Notify(1);
    EXPECT_EQ(Names(), QStringList({ "d", "c", "b", "a" }));
    Log.clear();
    Sender->Notify(1);
    // After removing itself, b is absent from the second round while the others stay.
    EXPECT_EQ(Names(), QStringList({ "d", "c", "a" }));
}

TEST_F(ClassesTest, UnregisteringItselfAndThePreviousOneEndsTheNotification)
{
    TProbe* a = Probe("a");
    TProbe* b = Probe("b");
    TProbe* c = Probe("c");
    TProbe* d = Probe("d");
    // c removes itself and d, which has already been called; with both gone the walk calls nothing
    // else in that round, so b and a wait until the next Notify.
    c->Action = [&] {
        Unregister(c);
        Unregister(d);
    };
    for (TProbe* p : { a, b, c, d })
        Register(p);
    Sender->Notify(1);
    EXPECT_EQ(Names(), QStringList({ "d", "c" }));
    Log.clear();
    Sender->Notify(1);
    EXPECT_EQ(Names(), QStringList({ "b", "a" }));
}

TEST_F(ClassesTest, ListenersAddedDuringNotifyAreNotCalledAndRemovedOnesAreSkipped)
{
    TProbe* a = Probe("a");
    TProbe* b = Probe("b");
    TProbe* c = Probe("c");
    TProbe* late = Probe("late");
    // late is added and a removed while c is being called: late is not called in this round and a,
    // whose turn has not come, is skipped.
    c->Action = [&] {
        Register(late);
        Unregister(a);
    };
    for (TProbe* p : { a, b, c })
        Register(p);
    Sender->Notify(1);
    EXPECT_EQ(Names(), QStringList({ "c", "b" }));
    Log.clear();
    // Cleared so the second round does not register late a second time or try to remove a again.
    c->Action = nullptr;
    Sender->Notify(1);
    // late was registered last, so it is now called first.
    EXPECT_EQ(Names(), QStringList({ "late", "c", "b" }));
}

// Listeners that move themselves to the end of the list used to be called
// again and again: the walk found each one above the other's place.
TEST_F(ClassesTest, ReRegisteringListenersCannotLoop)
{
    TProbe* a = Probe("a");
    TProbe* b = Probe("b");
    TProbe* c = Probe("c");
    for (TProbe* p : { a, b, c }) {
        // p is captured by value because the loop variable changes on each pass; each probe moves
        // itself to the end of the list when called.
        p->Action = [this, p] {
            Unregister(p);
            Register(p);
        };
        Register(p);
    }
    Sender->Notify(1);
    EXPECT_EQ(Names(), QStringList({ "c", "b", "a" }));
    // Each unregister-and-register pair leaves the count unchanged.
    EXPECT_EQ(Sender->ListenerCount(), 3);
}

// Two listeners, one of them registered twice, that move themselves to the
// end: the walk kept finding one above the other.
TEST_F(ClassesTest, TwoReRegisteringListenersCannotLoop)
{
    TProbe* a = Probe("a");
    TProbe* b = Probe("b");
    for (TProbe* p : { a, b })
        p->Action = [this, p] {
            Unregister(p);
            Register(p);
        };
    Register(a);
    Register(b);
    // a is registered twice, so the list holds three entries for two probes.
    Register(a);
    Sender->Notify(1);
    // Each of the three entries is called exactly once, although every call moves its probe to the
    // end.
    EXPECT_EQ(Names(), QStringList({ "a", "b", "a" }));
    EXPECT_EQ(Sender->ListenerCount(), 3);
}

TEST_F(ClassesTest, ListenerUnregisteringAnotherBeforeItsTurn)
{
    TProbe* a = Probe("a");
    TProbe* b = Probe("b");
    TProbe* c = Probe("c");
    // c runs first and removes b before b's turn, so only c and a are called.
    c->Action = [&] { Unregister(b); };
    for (TProbe* p : { a, b, c })
        Register(p);
    Sender->Notify(1);
    EXPECT_EQ(Names(), QStringList({ "c", "a" }));
}

namespace {

// Heap items of a doubly linked list; the list code reaches the links only through the four static
// accessors.
struct TItem
{
    int Value;
    TItem* Next = nullptr;
    TItem* Prev = nullptr;
    static TItem* GetNext(TItem* AItem) { return AItem->Next; }
    static TItem* GetPrev(TItem* AItem) { return AItem->Prev; }
    static void SetNext(TItem* AItem, TItem* AValue) { AItem->Next = AValue; }
    static void SetPrev(TItem* AItem, TItem* AValue) { AItem->Prev = AValue; }
};

// The accessors are passed in the order next, previous, set next, set previous.
const TBidirectionalList::TAccessors<TItem> ItemLinks { &TItem::GetNext, &TItem::GetPrev, &TItem::SetNext,
    &TItem::SetPrev };

// The values forward, checked against the backward links.
std::vector<int> Values(TItem* AFirst, TItem* ALast)
{
    std::vector<int> forward, backward;
    for (TItem* i = AFirst; i; i = i->Next)
        forward.push_back(i->Value);
    // Walking backward from the last item and inserting at the front rebuilds the forward order
    // only when every Prev link mirrors a Next link.
    for (TItem* i = ALast; i; i = i->Prev)
        backward.insert(backward.begin(), i->Value);
    EXPECT_EQ(forward, backward);
    return forward;
}

} // namespace

TEST(cuClassesLists, InsertRemoveMoveFindAndFree)
{
    TItem* first = nullptr;
    TItem* last = nullptr;
    TItem* i1 = new TItem { 1 };
    TItem* i2 = new TItem { 2 };
    TItem* i3 = new TItem { 3 };
    // The last argument is the item to insert before, and nullptr appends: i2, then i3, then i1
    // before i2 gives 1, 2, 3.
    TBidirectionalList::Insert(ItemLinks, first, last, i2, nullptr);
    TBidirectionalList::Insert(ItemLinks, first, last, i3, nullptr);
    TBidirectionalList::Insert(ItemLinks, first, last, i1, i2);
    EXPECT_EQ(Values(first, last), (std::vector<int> { 1, 2, 3 }));
    // Indexes count from zero, so index 2 is the third item.
    EXPECT_EQ(TDirectionalList::FindByIndex(&TItem::GetNext, first, 2), i3);
    // One past the end gives nullptr.
    EXPECT_EQ(TDirectionalList::FindByIndex(&TItem::GetNext, first, 3), nullptr);
    // A negative index, here -4, yields the first item.
    EXPECT_EQ(TDirectionalList::FindByIndex(&TItem::GetNext, first, -4), i1);
    // The last argument is added to the position: i3 sits at 2, so with 10 the result is 12.
    EXPECT_EQ(TDirectionalList::IndexOf(&TItem::GetNext, first, i3, 10), 12);
    TItem outside { 9 };
    // An item not in the list gives -1, whatever the offset.
    EXPECT_EQ(TDirectionalList::IndexOf(&TItem::GetNext, first, &outside, 0), -1);

    // Moving before nullptr puts i1 at the end: 2, 3, 1.
    TBidirectionalList::Move(ItemLinks, first, last, i1, nullptr);
    EXPECT_EQ(Values(first, last), (std::vector<int> { 2, 3, 1 }));
    // Moving before i2 puts i1 back at the front: 1, 2, 3.
    TBidirectionalList::Move(ItemLinks, first, last, i1, i2);
    EXPECT_EQ(Values(first, last), (std::vector<int> { 1, 2, 3 }));
    TBidirectionalList::Remove(ItemLinks, first, last, i2);
    EXPECT_EQ(Values(first, last), (std::vector<int> { 1, 3 }));
    // Remove clears the removed item's own links as well as unlinking it.
    EXPECT_EQ(i2->Next, nullptr);
    EXPECT_EQ(i2->Prev, nullptr);
    // A removed item is no longer reached by the list, so the test deletes it itself.
    delete i2;
    TBidirectionalList::Remove(ItemLinks, first, last, i3);
    TBidirectionalList::Remove(ItemLinks, first, last, i1);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);

    TBidirectionalList::Insert(ItemLinks, first, last, i1, nullptr);
    TBidirectionalList::Insert(ItemLinks, first, last, i3, nullptr);
    // Deletes i1 and i3 and resets both ends of the list.
    TBidirectionalList::FreeItems(ItemLinks, first, last); // the sanitizer checks nothing leaks
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
}

namespace {

// Logs its id from the destructor, so the order of deletion can be checked.
struct TCounted
{
    explicit TCounted(std::vector<int>& ALog, int AId)
        : FLog(ALog)
        , FId(AId)
    {
    }
    ~TCounted() { FLog.push_back(FId); }
    std::vector<int>& FLog;
    int FId;
};

} // namespace

TEST(FreeObjectsTest, ListsAreFreedLastFirstAndCleared)
{
    std::vector<int> log;
    // The nullptr in the middle is skipped; only 3 and then 1 are deleted, last first.
    std::vector<TCounted*> list { new TCounted(log, 1), nullptr, new TCounted(log, 3) };
    FreeListObjects(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log, (std::vector<int> { 3, 1 }));

    log.clear();
    std::vector<std::pair<QString, TCounted*>> strings { { "a", new TCounted(log, 1) },
        { "b", new TCounted(log, 2) } };
    // The pairs are freed from the end, 2 before 1, and the vector is emptied.
    FreeStringsObjects(strings);
    EXPECT_TRUE(strings.empty());
    EXPECT_EQ(log, (std::vector<int> { 2, 1 }));
}
