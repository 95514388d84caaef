/*
 * Exercises the TNode tree through TLogNode, which appends every location callback, job and
 * freeing to the fixture's shared Log. Each test compares that log, and the child order read by
 * Subs both forward and backward, after moves, refused moves, frees, navigation and job
 * distribution. Sub adopts a child and then clears the log, so a case sees only its own callbacks.
 * Refusals found by TNode's own checks throw ENodeError before any callback. A refusal thrown from
 * SubLocationChanging comes after the two Changing callbacks and leaves the tree as it was.
 */
#include "common/cuNode.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// A node that writes every location callback, job and its freeing to a
// shared log, and can refuse children.
class TLogNode : public TNode
{
    // Grants TObjectFactory access to the protected constructor, which New<TLogNode> uses.
    friend struct ::TObjectFactory;

public:
    QString Name;
    QStringList* Log = nullptr;
    bool RefuseSubs = false;

    // Gives "nil" for a null node and "?" for a node that is not, or is no longer, a TLogNode. The
    // plain-delete test relies on the second case.
    static QString NameOf(const TNode* ANode)
    {
        if (!ANode)
            return QStringLiteral("nil");
        auto* n = dynamic_cast<const TLogNode*>(ANode);
        return n ? n->Name : QStringLiteral("?");
    }

protected:
    TLogNode(QString AName, QStringList* ALog)
        : Name(std::move(AName))
        , Log(ALog)
    {
    }

    // Logs every job but succeeds only for job 1, so ProcessSelf(1) returns true and
    // ProcessSelf(2) false.
    bool Process(intptr_t AJob, intptr_t, intptr_t) override
    {
        Log->append(QStringLiteral("%1.Process(%2)").arg(Name).arg(AJob));
        return AJob == 1;
    }
    void LocationChanged() override { Log->append(Name + QStringLiteral(".LocationChanged")); }
    void SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub) override
    {
        Log->append(
            QStringLiteral("%1.SubLocationChanged(%2,%3)").arg(Name, NameOf(AAddedSub), NameOf(ARemovedSub)));
    }
    void SubLocationChanging(TNode* ASub, TNode* AInsertBefore) override
    {
        Log->append(
            QStringLiteral("%1.SubLocationChanging(%2,%3)").arg(Name, NameOf(ASub), NameOf(AInsertBefore)));
        // Throws after logging, so a refused move still shows both Changing callbacks in the log.
        if (RefuseSubs)
            throw Exception(QStringLiteral("refused"));
    }
    void LocationChanging(TNode* ANewOwner, TNode* AInsertBefore) override
    {
        Log->append(
            QStringLiteral("%1.LocationChanging(%2,%3)").arg(Name, NameOf(ANewOwner), NameOf(AInsertBefore)));
        TNode::LocationChanging(ANewOwner, AInsertBefore);
    }
    void BeforeDestruction() override
    {
        Log->append(Name + QStringLiteral(".Free"));
        TNode::BeforeDestruction();
    }
};

// A distinct class below TLogNode, used to test lookups by class type.
class TOtherNode : public TLogNode
{
    friend struct ::TObjectFactory;
    using TLogNode::TLogNode;
};

class NodeTest : public ::testing::Test
{
protected:
    QStringList Log;

    TOwnedPtr<TLogNode> Root(const QString& AName) { return New<TLogNode>(AName, &Log); }
    TLogNode* Sub(TNode* AOwner, const QString& AName)
    {
        TLogNode* n = AOwner->AdoptSub(New<TLogNode>(AName, &Log));
        // Drops the adoption callbacks so tests start from an empty log.
        Log.clear();
        return n;
    }
    // The children's names in order, checked against the backward links.
    static QString Subs(const TNode* AOwner)
    {
        QStringList forward, backward;
        // Every child reached forward must name AOwner as its owner, and the backward walk must
        // give the same list. Any mismatch reveals a broken sibling link.
        for (TNode* n = AOwner->FirstSub(); n; n = n->NextSibling()) {
            EXPECT_EQ(n->Owner(), AOwner);
            forward << TLogNode::NameOf(n);
        }
        for (TNode* n = AOwner->LastSub(); n; n = n->PreviousSibling())
            backward.prepend(TLogNode::NameOf(n));
        EXPECT_EQ(forward, backward);
        return forward.join(QLatin1Char(','));
    }
};

} // namespace

TEST_F(NodeTest, MoveCallbackSequences)
{
    auto p = Root("P");
    auto q = Root("Q");
    TLogNode* a = Sub(p.get(), "A");
    TLogNode* b = Sub(p.get(), "B");
    TLogNode* c = Sub(p.get(), "C");

    struct Case
    {
        TNode* Node;
        TNode* NewOwner;
        TNode* Before;
        QString Subs;
        QStringList Log;
    };
    // Cases run in sequence on one tree, so each starts where the previous one left P and Q. A
    // reorder inside one owner reports SubLocationChanged(C,C) because the same node is both added
    // and removed.
    const Case cases[] = {
        // Reorder within the owner.
        { c, p.get(), a, "C,A,B",
            { "C.LocationChanging(P,A)", "P.SubLocationChanging(C,A)", "C.LocationChanged",
                "P.SubLocationChanged(C,C)" } },
        { c, p.get(), nullptr, "A,B,C",
            { "C.LocationChanging(P,nil)", "P.SubLocationChanging(C,nil)", "C.LocationChanged",
                "P.SubLocationChanged(C,C)" } },
        // Already in place: nothing at all.
        { b, p.get(), c, "A,B,C", {} },
        { c, p.get(), nullptr, "A,B,C", {} },
        // Change of owner: LocationChanged after the removal and after the insertion.
        { b, q.get(), nullptr, "A,C",
            { "B.LocationChanging(Q,nil)", "Q.SubLocationChanging(B,nil)", "B.LocationChanged",
                "P.SubLocationChanged(nil,B)", "B.LocationChanged", "Q.SubLocationChanged(B,nil)" } },
        // Detach.
        { b, nullptr, nullptr, "A,C",
            { "B.LocationChanging(nil,nil)", "B.LocationChanged", "Q.SubLocationChanged(nil,B)" } },
        // A root to nil: nothing.
        { b, nullptr, nullptr, "A,C", {} },
        // A root into an owner before a child.
        { b, p.get(), c, "A,B,C",
            { "B.LocationChanging(P,C)", "P.SubLocationChanging(B,C)", "B.LocationChanged",
                "P.SubLocationChanged(B,nil)" } },
    };
    // Each case checks the exact callback sequence and then P's children in both directions.
    for (const Case& k : cases) {
        Log.clear();
        k.Node->SetLocation(k.NewOwner, k.Before);
        EXPECT_EQ(Log, k.Log) << TLogNode::NameOf(k.Node).toStdString() << " -> " << k.Subs.toStdString();
        EXPECT_EQ(Subs(p.get()), k.Subs);
    }
    EXPECT_EQ(Subs(q.get()), "");
    Log.clear();
    // Q is empty at this point, so SetOwner makes A its only child, at index 0.
    a->SetOwner(q.get());
    EXPECT_EQ(Subs(q.get()), "A");
    EXPECT_EQ(a->IndexInOwner(), 0);
}

TEST_F(NodeTest, RefusedMovesLeaveTheTreeAsItWas)
{
    auto p = Root("P");
    auto q = Root("Q");
    TLogNode* a = Sub(p.get(), "A");
    TLogNode* b = Sub(p.get(), "B");
    TLogNode* aa = Sub(a, "AA");
    TLogNode* qa = Sub(q.get(), "QA");

    // Under itself, under a descendant, before a node of another owner, before
    // a node while detaching: raised before any callback.
    EXPECT_THROW(a->SetLocation(a, nullptr), ENodeError);
    // AA is A's own child, so this would make A its own descendant.
    EXPECT_THROW(a->SetOwner(aa), ENodeError);
    // Puts root P under its descendant AA.
    EXPECT_THROW(p->SetLocationByIndex(aa, 0), ENodeError);
    // AA belongs to A, not Q, so it cannot serve as B's insertion point in Q.
    EXPECT_THROW(b->SetLocation(q.get(), aa), ENodeError);
    EXPECT_THROW(b->SetLocation(p.get(), qa), ENodeError);
    // A node given as insertion point while detaching is refused as well.
    EXPECT_THROW(b->SetLocation(nullptr, qa), ENodeError);
    // The empty log proves every check above ran before the first callback.
    EXPECT_EQ(Log, QStringList());

    // A descendant refusing a child: the node keeps its owner and position.
    q->RefuseSubs = true;
    // Q refuses in SubLocationChanging, so neither LocationChanged nor SubLocationChanged is
    // reached.
    EXPECT_THROW(a->SetLocation(q.get(), qa), Exception);
    EXPECT_EQ(Log, QStringList({ "A.LocationChanging(Q,QA)", "Q.SubLocationChanging(A,QA)" }));
    // Insertion by index into Q is refused the same way.
    EXPECT_THROW(b->SetLocationByIndex(q.get(), 0), Exception);
    EXPECT_EQ(Subs(p.get()), "A,B");
    EXPECT_EQ(Subs(q.get()), "QA");
    EXPECT_EQ(Subs(a), "AA");
}

TEST_F(NodeTest, SetLocationByIndex)
{
    auto p = Root("P");
    auto q = Root("Q");
    TLogNode* a = Sub(p.get(), "A");
    TLogNode* b = Sub(p.get(), "B");
    Sub(p.get(), "C");
    Sub(p.get(), "D");

    // A nil owner given by index does not detach: A stays in P. B already sits at index 1, so
    // neither call logs anything.
    a->SetLocationByIndex(nullptr, 0);
    EXPECT_EQ(a->Owner(), p.get());
    b->SetLocationByIndex(p.get(), 1);
    EXPECT_EQ(Log, QStringList());

    struct Case
    {
        TNode* Node;
        TNode* Owner;
        int Index;
        QString Subs;
    };
    // Cases run in sequence. An index of -1 moves the node to the front, as B,C,D,A becomes
    // A,B,C,D. Index 9 is past the end of four children and moves it to the back.
    const Case cases[] = {
        { a, p.get(), 2, "B,C,A,D" },
        { a, p.get(), 0, "A,B,C,D" },
        { a, p.get(), 3, "B,C,D,A" },
        { a, p.get(), -1, "A,B,C,D" },
        { a, p.get(), 4 + 5, "B,C,D,A" },
        { b, p.get(), 1, "C,B,D,A" },
    };
    for (const Case& k : cases) {
        k.Node->SetLocationByIndex(k.Owner, k.Index);
        EXPECT_EQ(Subs(p.get()), k.Subs) << k.Index;
        // Out-of-range requests do not end at their given index, so only 0 to 3 are checked
        // against IndexInOwner.
        if (k.Index >= 0 && k.Index < 4) {
            EXPECT_EQ(k.Node->IndexInOwner(), k.Index);
        }
    }
    // From C,B,D,A, B moves to the front.
    b->SetIndexInOwner(0);
    EXPECT_EQ(Subs(p.get()), "B,C,D,A");
    // Index 7 into an empty Q gives position 0. Q itself is a root, so its own index is -1.
    a->SetLocationByIndex(q.get(), 7);
    EXPECT_EQ(Subs(q.get()), "A");
    EXPECT_EQ(a->IndexInOwner(), 0);
    EXPECT_EQ(q->IndexInOwner(), -1);
}

TEST_F(NodeTest, FreeingOrder)
{
    auto top = Root("Top");
    TLogNode* p = Sub(top.get(), "P");
    Sub(top.get(), "Other");
    Sub(p, "A");
    TLogNode* b = Sub(p, "B");
    Sub(p, "C");
    Sub(b, "BA");

    // P logs its Free first and detaches from Top. Its children are then freed from last to first:
    // C, then B. B's child BA is freed before A, and each child detaches from its owner with the
    // same three callbacks.
    FreeObject(p);
    EXPECT_EQ(Log,
        QStringList({
            "P.Free",
            "P.LocationChanging(nil,nil)",
            "P.LocationChanged",
            "Top.SubLocationChanged(nil,P)",
            "C.Free",
            "C.LocationChanging(nil,nil)",
            "C.LocationChanged",
            "P.SubLocationChanged(nil,C)",
            "B.Free",
            "B.LocationChanging(nil,nil)",
            "B.LocationChanged",
            "P.SubLocationChanged(nil,B)",
            "BA.Free",
            "BA.LocationChanging(nil,nil)",
            "BA.LocationChanged",
            "B.SubLocationChanged(nil,BA)",
            "A.Free",
            "A.LocationChanging(nil,nil)",
            "A.LocationChanged",
            "P.SubLocationChanged(nil,A)",
        }));
    EXPECT_EQ(Subs(top.get()), "Other");

    Log.clear();
    // ClearSub frees each remaining child with the same Free, detach and owner-notice sequence.
    top->ClearSub();
    EXPECT_EQ(Log,
        QStringList({ "Other.Free", "Other.LocationChanging(nil,nil)", "Other.LocationChanged",
            "Top.SubLocationChanged(nil,Other)" }));
    EXPECT_EQ(top->SubCount(), 0);
}

TEST_F(NodeTest, PlainDeleteStillUnlinksAndFreesChildren)
{
    auto p = Root("P");
    TLogNode* a = Sub(p.get(), "A");
    Sub(a, "AA");
    Sub(p.get(), "B");
    // Deleting through a TNode pointer still unlinks A from P and frees A's child AA.
    delete static_cast<TNode*>(a);
    EXPECT_EQ(Subs(p.get()), "B");
    // The owner is told; the freed node is no longer a TLogNode by then.
    EXPECT_TRUE(Log.contains("P.SubLocationChanged(nil,?)"));
    // By the time P hears of the removal, the deleted node no longer casts to TLogNode, so NameOf
    // gives "?".
    EXPECT_TRUE(Log.contains("AA.Free"));
}

TEST_F(NodeTest, AdoptSubFreesARefusedNode)
{
    auto p = Root("P");
    p->RefuseSubs = true;
    // When the owner refuses, AdoptSub frees the node it was given instead of leaving it unowned.
    EXPECT_THROW(p->AdoptSub(New<TLogNode>("X", &Log)), Exception);
    EXPECT_TRUE(Log.contains("X.Free"));
    EXPECT_EQ(p->SubCount(), 0);
}

TEST_F(NodeTest, NavigationAndQueries)
{
    // R ( A ( A1 A2 ( A21 ) ) B C ( C1 ) )
    auto r = Root("R");
    TLogNode* a = Sub(r.get(), "A");
    TLogNode* a1 = Sub(a, "A1");
    TLogNode* a2 = Sub(a, "A2");
    TLogNode* a21 = Sub(a2, "A21");
    TLogNode* b = Sub(r.get(), "B");
    TLogNode* c = Sub(r.get(), "C");
    // GetSub(2) is C. AdoptSub returns the node with its own type, TOtherNode here.
    TOtherNode* c1 = r->GetSub(2)->AdoptSub(New<TOtherNode>("C1", &Log));

    QStringList forward;
    // NextAbsolute walks in preorder: a node, then its whole subtree, then its next sibling.
    // PreviousAbsolute from the last node walks the same path backward.
    for (TNode* n = r.get(); n; n = n->NextAbsolute())
        forward << TLogNode::NameOf(n);
    EXPECT_EQ(forward.join(' '), "R A A1 A2 A21 B C C1");
    QStringList backward;
    for (TNode* n = c1; n; n = n->PreviousAbsolute())
        backward.prepend(TLogNode::NameOf(n));
    EXPECT_EQ(backward, forward);
    // AbsoluteIndex is the node's position in that preorder, counted from the root. C1 is eighth,
    // so its index is 7.
    EXPECT_EQ(r->AbsoluteIndex(), 0);
    EXPECT_EQ(a->AbsoluteIndex(), 1);
    EXPECT_EQ(c1->AbsoluteIndex(), 7);
    // LastAbsoluteSub is the last node of the subtree in preorder, and nil for a node without
    // children.
    EXPECT_EQ(r->LastAbsoluteSub(), c1);
    EXPECT_EQ(a->LastAbsoluteSub(), a21);
    EXPECT_EQ(b->LastAbsoluteSub(), nullptr);
    EXPECT_EQ(a21->NextAbsolute(), b);

    EXPECT_EQ(r->SubCount(), 3);
    EXPECT_EQ(a21->Level(), 3);
    EXPECT_EQ(r->Level(), 0);
    EXPECT_EQ(a21->RootOwner(), r.get());
    EXPECT_EQ(r->RootOwner(), r.get());
    EXPECT_EQ(r->GetSub(1), b);
    EXPECT_EQ(r->GetSub(3), nullptr);
    // Index 3 is past the last of three children and gives nil, while -2 gives the first child.
    EXPECT_EQ(r->GetSub(-2), a);
    EXPECT_TRUE(r->IsOwnerOf(a21));
    EXPECT_TRUE(a->IsOwnerOf(a21));
    // IsOwnerOf holds for any ancestor but not for the node itself.
    EXPECT_FALSE(a->IsOwnerOf(a));
    EXPECT_FALSE(b->IsOwnerOf(a21));
    EXPECT_FALSE(a21->IsOwnerOf(a));

    // FindOwnerByClassType starts at the owner, so C1 does not match itself. TLogNode matches C,
    // because a TOtherNode is also a TLogNode.
    EXPECT_EQ(c1->FindOwnerByClassType<TOtherNode>(), nullptr);
    EXPECT_EQ(c1->FindSelfOrOwnerByClassType<TOtherNode>(), c1);
    EXPECT_EQ(c1->FindOwnerByClassType<TLogNode>(), c);
    EXPECT_EQ(c1->FindOwnerByClassType(TNodeClass::Of<TLogNode>()), c);
    EXPECT_EQ(c1->FindSelfOrOwnerByClassType(TNodeClass::Of<TOtherNode>()), c1);
    EXPECT_EQ(a1->FindOwnerByClassType(TNodeClass::Of<TOtherNode>()), nullptr);
    // Of returns the same class object on each call for a given type.
    EXPECT_EQ(TNodeClass::Of<TLogNode>(), TNodeClass::Of<TLogNode>());
    EXPECT_EQ(TNodeClass::Of<TLogNode>()->Construct, nullptr); // needs arguments
    // Plain TNode has a no-argument Construct, and it returns an owned node.
    TOwnedPtr<TNode> plain = TNodeClass::Of<TNode>()->Construct();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->ClassName(), "TNode");
}

TEST_F(NodeTest, JobDistributionOrder)
{
    // R ( A ( A1 A2 ) B )
    auto r = Root("R");
    TLogNode* a = Sub(r.get(), "A");
    Sub(a, "A1");
    Sub(a, "A2");
    Sub(r.get(), "B");
    // Keeps only the text before the first dot of each line, the node name, and clears the log for
    // the next call.
    auto jobs = [&] {
        QStringList names;
        for (const QString& line : Log)
            names << line.section('.', 0, 0);
        Log.clear();
        return names.join(' ');
    };

    EXPECT_TRUE(r->ProcessSelf(1));
    EXPECT_FALSE(r->ProcessSelf(2));
    EXPECT_EQ(Log, QStringList({ "R.Process(1)", "R.Process(2)" }));
    Log.clear();
    // Judging by these results, the fourth argument picks forward or backward order and the fifth
    // includes deeper levels. Backward with depth visits children before their owner, as in B A2
    // A1 A.
    r->ProcessSub(5, 0, 0, true, false);
    EXPECT_EQ(jobs(), "A B");
    r->ProcessSub(5, 0, 0, false, false);
    EXPECT_EQ(jobs(), "B A");
    r->ProcessSub(5, 0, 0, true, true);
    EXPECT_EQ(jobs(), "A A1 A2 B");
    r->ProcessSub(5, 0, 0, false, true);
    EXPECT_EQ(jobs(), "B A2 A1 A");
    // ProcessSelfAndSub puts the node itself first when forward and last when backward.
    r->ProcessSelfAndSub(5, 0, 0, true);
    EXPECT_EQ(jobs(), "R A A1 A2 B");
    r->ProcessSelfAndSub(5, 0, 0, false);
    EXPECT_EQ(jobs(), "B A2 A1 A R");
}
