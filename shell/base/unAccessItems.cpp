/*
 * Creates rights-catalogue items, places them in the tree and finds them by name. Both Add
 * overloads fill in a new item and pass it to Place, which chooses the parent. The read and write
 * feature helpers add a named item and then set its mode.
 */
#include "shell/base/unAccessItems.h"

#include "engine/unQelTable.h"

TAccessItem* TAccessItems::Place(TOwnedPtr<TAccessItem> AItem, TNode* AOwner, TNode* AInsertBefore)
{
    // An insertion point is used only when it already has an owner. The item then goes into that
    // owner just before it, whatever AOwner is.
    if (AInsertBefore && AInsertBefore->Owner())
        return AInsertBefore->Owner()->AdoptSub(std::move(AItem), AInsertBefore);
    return (AOwner ? AOwner : this)->AdoptSub(std::move(AItem));
}

TAccessItem* TAccessItems::Add(
    TQelTable* ATable, TNode* AOwner, TNode* AInsertBefore, TAccessItemOptions AOptions)
{
    if (!ATable || !ATable->Active())
        return nullptr;
    TOwnedPtr<TAccessItem> item = New<TAccessItem>();
    item->FItemName = ATable->TableUserAccessItemName();
    item->FCaption = ATable->ViewNodeCaption().isEmpty() ? ATable->TableCaption() : ATable->ViewNodeCaption();
    item->FImageIndex
        = ATable->ViewNodeImageIndex() >= 0 ? ATable->ViewNodeImageIndex() : ATable->ImageIndex();
    item->FOptions = AOptions;
    return Place(std::move(item), AOwner, AInsertBefore);
}

TAccessItem* TAccessItems::Add(
    const QString& AItemName, const QString& ACaption, int AImageIndex, TAccessItemOptions AOptions)
{
    TOwnedPtr<TAccessItem> item = New<TAccessItem>();
    item->FItemName = AItemName;
    item->FCaption = ACaption;
    item->FImageIndex = AImageIndex;
    item->FOptions = AOptions;
    return Place(std::move(item), nullptr, nullptr);
}

TAccessItem* TAccessItems::AddReadFeature(
    const QString& AItemName, const QString& ACaption, int AImageIndex, TAccessItemOptions AOptions)
{
    TAccessItem* item = Add(AItemName, ACaption, AImageIndex, AOptions);
    item->FMode = amReadAccess;
    return item;
}

TAccessItem* TAccessItems::AddWriteFeature(
    const QString& AItemName, const QString& ACaption, int AImageIndex, TAccessItemOptions AOptions)
{
    TAccessItem* item = Add(AItemName, ACaption, AImageIndex, AOptions);
    item->FMode = amWriteAccess;
    return item;
}

TAccessItem* TAccessItems::Find(const QString& AItemName) const
{
    // Walks the nodes in pre-order from the first child and stops as soon as a node lies outside
    // this tree. Nodes that are not access items are skipped, and names are compared
    // case-sensitively.
    for (TNode* node = FirstSub(); node && IsOwnerOf(node); node = node->NextAbsolute())
        if (auto* item = dynamic_cast<TAccessItem*>(node))
            if (item->FItemName == AItemName)
                return item;
    return nullptr;
}
