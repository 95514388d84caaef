// The rights catalogue: the items a user's rights can name, as a tree that
// the views fill (TView::AddAccessItems).
//
// User interface thread only.
#pragma once

#include "common/cuNode.h"
#include "common/cuTypes.h"
#include "engine/unQelCommon.h"

#include <QString>
#include <memory>

class TQelTable;

enum TAccessMode { amReadWrite, amReadAccess, amWriteAccess };
enum TAccessItemOption {
    aioNoDependentByOwner,
    aioCanRestrictByRecordOwner,
    aioCanRestrictByRecordDate,
    aioCanRestrictByExecutionPeriod,
    aioCanRestrictByMark,
};
using TAccessItemOptions = TSet<TAccessItemOption, 8>;

class TAccessItem : public TNode
{
    friend struct ::TObjectFactory;
    friend class TAccessItems;

public:
    QString ClassName() const override { return QStringLiteral("TAccessItem"); }

    const QString& ItemName() const { return FItemName; }
    const QString& Caption() const { return FCaption; }
    int ImageIndex() const { return FImageIndex; }
    TAccessMode Mode() const { return FMode; }
    TAccessItemOptions Options() const { return FOptions; }
    bool FRead = false;
    bool FWrite = false;
    TAccessItemAddits& ReadAddits() { return *FReadAddits; }
    TAccessItemAddits& WriteAddits() { return *FWriteAddits; }

protected:
    TAccessItem() = default;

private:
    QString FItemName;
    QString FCaption;
    int FImageIndex = -1;
    TAccessMode FMode = amReadWrite;
    TAccessItemOptions FOptions;
    std::unique_ptr<TAccessItemAddits> FReadAddits = std::make_unique<TAccessItemAddits>();
    std::unique_ptr<TAccessItemAddits> FWriteAddits = std::make_unique<TAccessItemAddits>();
};

class TAccessItems : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TAccessItems"); }

    // The item of a table: nullptr (nothing added) when the table is not
    // active; name = its user-access item name, caption = its view-node
    // caption or else its caption, image = its view-node image or else its
    // image; placed before AInsertBefore, else under AOwner, else at the end.
    TAccessItem* Add(TQelTable* ATable, TNode* AOwner = nullptr, TNode* AInsertBefore = nullptr,
        TAccessItemOptions AOptions = {});
    // A named item at the end.
    TAccessItem* Add(
        const QString& AItemName, const QString& ACaption, int AImageIndex, TAccessItemOptions AOptions = {});
    // The same with mode read or write.
    TAccessItem* AddReadFeature(
        const QString& AItemName, const QString& ACaption, int AImageIndex, TAccessItemOptions AOptions = {});
    TAccessItem* AddWriteFeature(
        const QString& AItemName, const QString& ACaption, int AImageIndex, TAccessItemOptions AOptions = {});
    // The first item in pre-order with exactly that name; nullptr when none.
    TAccessItem* Find(const QString& AItemName) const;

protected:
    TAccessItems() = default;

private:
    TAccessItem* Place(TOwnedPtr<TAccessItem> AItem, TNode* AOwner, TNode* AInsertBefore);
};
