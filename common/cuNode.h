// The owner tree: every TNode has at most one owner and an ordered list of
// children, and an owner frees its children.
//
// Not thread-safe: trees are used on the user interface thread only.
//
// Ownership: a root is held by a TOwnedPtr (New<T>() makes one); a node in
// a tree is owned by its owner. AdoptSub moves a TOwnedPtr into a tree.
// Detaching a node (SetLocation(nullptr, ...)) hands its ownership back to
// the caller, who must free it (FreeObject) or place it again.
//
// Freeing a node (FreeObject, TOwnedPtr, or its owner): BeforeDestruction
// detaches it from its owner with the same calls as setting Owner to nil,
// then frees its children, the last child first, each detached (the owner
// gets SubLocationChanged(nullptr, child)) before it is freed; listeners are
// not told. A descendant that overrides BeforeDestruction calls
// TNode::BeforeDestruction at its end.
#pragma once

#include "common/cuClasses.h"
#include "common/cuSysUtils.h"

class TNode;

// A move the tree cannot take: under the node itself or one of its
// descendants, or before a node that is not a child of the new owner.
QUORVIN_DECLARE_EXCEPTION(ENodeError, Exception)

// The class reference of TNode descendants: TNodeClass::Of<T>() gives the
// one object per class. Compare references by address.
struct TNodeClass
{
    // Whether the node is an instance of the class or of a descendant.
    bool (*IsInstance)(const TNode* ANode);
    // Two-phase creation of an instance; nil for a class that cannot be
    // created without arguments.
    TOwnedPtr<TNode> (*Construct)();
    // The class, as a reference object.
    template <class T> static const TNodeClass* Of();
};

class TNode : public TItfObject
{
    friend struct TObjectFactory;

public:
    ~TNode() override;
    QString ClassName() const override { return QStringLiteral("TNode"); }

    TNode* FirstSub() const { return FFirstSub; }
    TNode* LastSub() const { return FLastSub; }
    TNode* PreviousSibling() const { return FPreviousSibling; }
    TNode* NextSibling() const { return FNextSibling; }
    TNode* Owner() const { return FOwner; }
    // SetLocation(AOwner, nullptr): the node becomes the last child.
    void SetOwner(TNode* AOwner) { SetLocation(AOwner, nullptr); }

    // Position among the owner's children from 0; -1 without owner.
    int IndexInOwner() const;
    // SetLocationByIndex(Owner(), AIndex).
    void SetIndexInOwner(int AIndex) { SetLocationByIndex(FOwner, AIndex); }
    // Number of children, counted by walking.
    int SubCount() const;
    // Number of owners above the node; 0 for a root.
    int Level() const;
    // The topmost owner, or the node itself when it has none.
    TNode* RootOwner() const;

    // Pre-order navigation over the tree.
    TNode* NextAbsolute() const;
    TNode* PreviousAbsolute() const;
    // The deepest last descendant; nil without children.
    TNode* LastAbsoluteSub() const;
    // Steps back through PreviousAbsolute until nil (a root has 0).
    int AbsoluteIndex() const;

    // Moves the node to ANewOwner before its child AInsertBefore (nil = as
    // last child); a nil ANewOwner detaches it. Raises ENodeError, before
    // anything changes, when ANewOwner is the node or one of its
    // descendants, or AInsertBefore is not a child of ANewOwner. An
    // exception from LocationChanging or SubLocationChanging also leaves the
    // tree as it was.
    void SetLocation(TNode* ANewOwner, TNode* AInsertBefore);
    // Moves the node to ANewOwner so that it ends at position AIndex (past
    // the end appends; below 0 makes it the first). Nothing when ANewOwner
    // is nil.
    void SetLocationByIndex(TNode* ANewOwner, int AIndex);

    // Moves a separately owned node in as a child before AInsertBefore (nil =
    // as last) and returns it. When the move is refused the node is freed
    // and the exception passes on.
    template <class T> T* AdoptSub(TOwnedPtr<T> ASub, TNode* AInsertBefore = nullptr)
    {
        ASub->SetLocation(this, AInsertBefore);
        return ASub.release();
    }

    // The child at a position; nil past the end; the first child below 0.
    TNode* GetSub(int AIndex) const;
    // Frees all children, the last first.
    void ClearSub();

    // The nearest owner (not the node itself) of the class or a descendant.
    TNode* FindOwnerByClassType(const TNodeClass* ANodeClass) const;
    // The same, starting with the node itself.
    TNode* FindSelfOrOwnerByClassType(const TNodeClass* ANodeClass) const;
    template <class T> T* FindOwnerByClassType() const
    {
        for (TNode* n = FOwner; n; n = n->FOwner)
            if (T* t = dynamic_cast<T*>(n))
                return t;
        return nullptr;
    }
    template <class T> T* FindSelfOrOwnerByClassType()
    {
        if (T* t = dynamic_cast<T*>(this))
            return t;
        return FindOwnerByClassType<T>();
    }
    // Whether the node is an owner of ANode at any depth (false for itself).
    bool IsOwnerOf(const TNode* ANode) const;

    // Sends a numbered job to the node and returns its answer.
    bool ProcessSelf(intptr_t AJob, intptr_t AParam1 = 0, intptr_t AParam2 = 0)
    {
        return Process(AJob, AParam1, AParam2);
    }
    // Sends the job to the children (first to last when AGoForward, each
    // before its own subtree; last to first otherwise, each after its
    // subtree); to their subtrees too when ARecurse. Answers are ignored.
    void ProcessSub(intptr_t AJob, intptr_t AParam1, intptr_t AParam2, bool AGoForward, bool ARecurse);
    // The node itself (first when AGoForward, last otherwise) and its whole
    // subtree.
    void ProcessSelfAndSub(intptr_t AJob, intptr_t AParam1, intptr_t AParam2, bool AGoForward);

protected:
    TNode() = default;

    // A numbered job; TNode answers false.
    virtual bool Process(intptr_t AJob, intptr_t AParam1, intptr_t AParam2) { return false; }
    // Called on the node after its owner or its position changed.
    virtual void LocationChanged() { }
    // Called on an owner after a child moved: (child, nil) added, (nil,
    // child) removed, (child, child) moved among the children.
    virtual void SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub) { }
    // Called on the new owner before a child is inserted or reordered; a
    // descendant refuses the move by raising.
    virtual void SubLocationChanging(TNode* ASub, TNode* AInsertBefore) { }
    // Called on the node before it moves; calls SubLocationChanging(this,
    // AInsertBefore) on ANewOwner when it is not nil.
    virtual void LocationChanging(TNode* ANewOwner, TNode* AInsertBefore);

    void BeforeDestruction() override;

private:
    static TNode* GetNext(TNode* ANode) { return ANode->FNextSibling; }
    static TNode* GetPrevious(TNode* ANode) { return ANode->FPreviousSibling; }
    static void SetNext(TNode* ANode, TNode* AValue) { ANode->FNextSibling = AValue; }
    static void SetPrevious(TNode* ANode, TNode* AValue) { ANode->FPreviousSibling = AValue; }
    static const TBidirectionalList::TAccessors<TNode> Links;

    void Detach();

    TNode* FFirstSub = nullptr;
    TNode* FLastSub = nullptr;
    TNode* FPreviousSibling = nullptr;
    TNode* FNextSibling = nullptr;
    TNode* FOwner = nullptr;
};

template <class T> const TNodeClass* TNodeClass::Of()
{
    static_assert(std::is_base_of_v<TNode, T>);
    static const TNodeClass cls {
        [](const TNode* ANode) { return dynamic_cast<const T*>(ANode) != nullptr; },
        []() -> TOwnedPtr<TNode> (*)() {
            if constexpr (!std::is_abstract_v<T> && TObjectFactory::CanConstruct<T>)
                return []() -> TOwnedPtr<TNode> { return New<T>(); };
            else
                return nullptr;
        }(),
    };
    return &cls;
}
