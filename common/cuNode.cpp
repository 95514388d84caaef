/*
 * Keeps the owner tree's links: each node holds first and last child and previous and next sibling
 * pointers, changed through the TBidirectionalList helpers via Links. SetLocation checks the move,
 * lets LocationChanging and the new owner's SubLocationChanging refuse it, and then unlinks
 * through Detach and links in. LocationChanged and SubLocationChanged are called after each step.
 * Freeing goes through BeforeDestruction, or the destructor as a fallback: it detaches the node,
 * then frees its children, the last first. The navigation and ProcessSub helpers walk these same
 * pointers in pre-order.
 */
#include "cuNode.h"

// The accessor table through which the list helpers read and write any node's sibling pointers.
const TBidirectionalList::TAccessors<TNode> TNode::Links = {
    &TNode::GetNext,
    &TNode::GetPrevious,
    &TNode::SetNext,
    &TNode::SetPrevious,
};

TNode::~TNode()
{
    // Normally BeforeDestruction has emptied the node already. A node
    // deleted without FreeObject is still unlinked and its children freed,
    // with this node's own overrides no longer reachable.
    if (FOwner) {
        // A destructor must not raise, so an exception from a handler during the unlink is
        // swallowed.
        try {
            Detach();
        } catch (...) {
        }
    }
    ClearSub();
}

void TNode::BeforeDestruction()
{
    if (FOwner) {
        // Freeing cannot be refused: a handler that raises while the node
        // leaves is not allowed to keep it in the tree.
        try {
            SetLocation(nullptr, nullptr);
        } catch (...) {
        }
        // When a handler refused, FOwner is still set, and Detach unlinks the node without asking.
        if (FOwner)
            Detach();
    }
    ClearSub();
}

// Unlinks the node from its owner with the calls of a removal, without
// asking LocationChanging first.
void TNode::Detach()
{
    TNode* oldOwner = FOwner;
    // Unlinks and clears FOwner first, so the handlers called next already see the node outside
    // its old owner.
    TBidirectionalList::Remove(Links, oldOwner->FFirstSub, oldOwner->FLastSub, this);
    FOwner = nullptr;
    LocationChanged();
    oldOwner->SubLocationChanged(nullptr, this);
}

int TNode::IndexInOwner() const
{
    if (!FOwner)
        return -1;
    return TDirectionalList::IndexOf<TNode>(&TNode::GetNext, FOwner->FFirstSub, this);
}

int TNode::SubCount() const
{
    int count = 0;
    for (TNode* n = FFirstSub; n; n = n->FNextSibling)
        ++count;
    return count;
}

int TNode::Level() const
{
    int level = 0;
    for (TNode* n = FOwner; n; n = n->FOwner)
        ++level;
    return level;
}

TNode* TNode::RootOwner() const
{
    const TNode* n = this;
    while (n->FOwner)
        n = n->FOwner;
    return const_cast<TNode*>(n);
}

TNode* TNode::NextAbsolute() const
{
    // In pre-order a child comes first; otherwise the next sibling of the node, or of its nearest
    // owner that has one.
    if (FFirstSub)
        return FFirstSub;
    for (const TNode* n = this; n; n = n->FOwner)
        if (n->FNextSibling)
            return n->FNextSibling;
    return nullptr;
}

TNode* TNode::PreviousAbsolute() const
{
    // The previous node in pre-order is the deepest last descendant of the previous sibling, or
    // the owner for a first child.
    if (!FPreviousSibling)
        return FOwner;
    TNode* n = FPreviousSibling;
    while (n->FLastSub)
        n = n->FLastSub;
    return n;
}

TNode* TNode::LastAbsoluteSub() const
{
    TNode* n = FLastSub;
    while (n && n->FLastSub)
        n = n->FLastSub;
    return n;
}

int TNode::AbsoluteIndex() const
{
    int index = 0;
    // Counts every node before this one in its root's pre-order, one step each, so the cost grows
    // with the node's position.
    for (TNode* n = PreviousAbsolute(); n; n = n->PreviousAbsolute())
        ++index;
    return index;
}

void TNode::LocationChanging(TNode* ANewOwner, TNode* AInsertBefore)
{
    if (ANewOwner)
        ANewOwner->SubLocationChanging(this, AInsertBefore);
}

void TNode::SetLocation(TNode* ANewOwner, TNode* AInsertBefore)
{
    // Already in place before its own next sibling, or before itself: nothing changes and no
    // handler is called.
    if (ANewOwner == FOwner && (AInsertBefore == FNextSibling || AInsertBefore == this))
        return;
    if (ANewOwner && (ANewOwner == this || IsOwnerOf(ANewOwner)))
        throw ENodeError(QStringLiteral("A node cannot be moved under itself or one of its descendants"));
    if (AInsertBefore && (!ANewOwner || AInsertBefore->FOwner != ANewOwner))
        throw ENodeError(QStringLiteral("A node can be inserted only before a child of its new owner"));

    // A reorder under the same owner moves the links without a removal, and the owner gets
    // SubLocationChanged(this, this).
    if (ANewOwner == FOwner) {
        LocationChanging(FOwner, AInsertBefore);
        TBidirectionalList::Move(Links, FOwner->FFirstSub, FOwner->FLastSub, this, AInsertBefore);
        LocationChanged();
        FOwner->SubLocationChanged(this, this);
        return;
    }

    // Asked before anything changes, so a refusal raised here leaves the node where it was.
    LocationChanging(ANewOwner, AInsertBefore);
    if (FOwner)
        Detach();
    if (ANewOwner) {
        TBidirectionalList::Insert(Links, ANewOwner->FFirstSub, ANewOwner->FLastSub, this, AInsertBefore);
        FOwner = ANewOwner;
        LocationChanged();
        ANewOwner->SubLocationChanged(this, nullptr);
    }
}

void TNode::SetLocationByIndex(TNode* ANewOwner, int AIndex)
{
    if (!ANewOwner)
        return;
    if (ANewOwner == FOwner) {
        const int current = IndexInOwner();
        if (AIndex == current)
            return;
        // Under the same owner, the node's own place still counts among the children, so a forward
        // move inserts before the child one further on: in A B C D E, B to index 3 goes before E
        // and gives A C D B E.
        if (current < AIndex)
            ++AIndex;
    }
    SetLocation(ANewOwner, ANewOwner->GetSub(AIndex));
}

TNode* TNode::GetSub(int AIndex) const
{
    return TDirectionalList::FindByIndex<TNode>(&TNode::GetNext, FFirstSub, AIndex);
}

void TNode::ClearSub()
{
    // Each FreeObject detaches that child from this node, so FLastSub moves to the previous child
    // and the loop ends when none is left.
    while (FLastSub) {
        TNode* sub = FLastSub;
        FreeObject(sub);
    }
}

TNode* TNode::FindOwnerByClassType(const TNodeClass* ANodeClass) const
{
    for (TNode* n = FOwner; n; n = n->FOwner)
        if (ANodeClass->IsInstance(n))
            return n;
    return nullptr;
}

TNode* TNode::FindSelfOrOwnerByClassType(const TNodeClass* ANodeClass) const
{
    if (ANodeClass->IsInstance(this))
        return const_cast<TNode*>(this);
    return FindOwnerByClassType(ANodeClass);
}

bool TNode::IsOwnerOf(const TNode* ANode) const
{
    if (!ANode)
        return false;
    for (TNode* n = ANode->FOwner; n; n = n->FOwner)
        if (n == this)
            return true;
    return false;
}

void TNode::ProcessSub(intptr_t AJob, intptr_t AParam1, intptr_t AParam2, bool AGoForward, bool ARecurse)
{
    TNode* sub = AGoForward ? FFirstSub : FLastSub;
    while (sub) {
        // Forward visits each child before its subtree, backward after it; the next sibling is
        // read only after the child was processed.
        if (AGoForward)
            sub->ProcessSelf(AJob, AParam1, AParam2);
        if (ARecurse)
            sub->ProcessSub(AJob, AParam1, AParam2, AGoForward, true);
        if (!AGoForward)
            sub->ProcessSelf(AJob, AParam1, AParam2);
        sub = AGoForward ? sub->FNextSibling : sub->FPreviousSibling;
    }
}

void TNode::ProcessSelfAndSub(intptr_t AJob, intptr_t AParam1, intptr_t AParam2, bool AGoForward)
{
    if (AGoForward)
        ProcessSelf(AJob, AParam1, AParam2);
    ProcessSub(AJob, AParam1, AParam2, AGoForward, true);
    if (!AGoForward)
        ProcessSelf(AJob, AParam1, AParam2);
}
