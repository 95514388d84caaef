// The quick-filter bar of a record grid: one item per quick filter, named
// after a field or a caption. An item holds the filter the user stated for
// it; the bar hands every new filter to its owner through events and the
// owner puts it into its filter list (the bar keeps no list of its own).
//
// This unit holds the items and the bar's bookkeeping (items, update
// bracket, events, placement value); the buttons and the drop-down popup
// are drawn by the popup unit on top of it.
//
// Ownership: the bar owns its items (its children); an item owns its filter
// only while the filter belongs to no filter list.
//
// User interface thread only.
#pragma once

#include "common/cuNode.h"

#include <QString>
#include <functional>
#include <vector>

class QWidget;
class TEnum;
class TGridFilter;
class TQelField;
class TQelCustomRefField;
class TFastFiltersBar;
class TPopItem;

// The kinds of a column filter popup (the ordinals are the popup's).
enum TFilterKind { fkString, fkBoolean, fkEnum, fkNumber, fkRef, fkDate, fkTime, fkTableName, fkCustom };

using TFastFiltersBarNotifyEvent = std::function<void(TFastFiltersBar* ASender)>;
using TFastFiltersBarFilterEvent
    = std::function<void(TFastFiltersBar* ASender, TPopItem* APopItem, TGridFilter* AGridFilter)>;

// One quick filter.
class TPopItem : public TNode
{
    friend struct ::TObjectFactory;
    friend class TFastFiltersBar;

public:
    QString ClassName() const override { return QStringLiteral("TPopItem"); }

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& AValue) { FCaption = AValue; }
    // The item's current filter, or nullptr.
    TGridFilter* GridFilter() const { return FGridFilter; }
    virtual bool FilterActive() const { return FGridFilter != nullptr; }
    virtual bool Visible() const { return true; }
    TFastFiltersBar* Bar() const;

    // Takes AFilter (nullptr: none) as the item's filter the way the popup
    // does: OnFiltering, the old filter freed when it is not the new one,
    // OnFilter with the new one, OnFiltered, buttons rebuilt. Nothing when
    // the item had no filter and gets none.
    void SetGridFilter(TGridFilter* AFilter);
    // Points the item at a filter that already lives in the owner's list
    // (or at none) without events and without freeing anything.
    void BindGridFilter(TGridFilter* AFilter) { FGridFilter = AFilter; }
    // OnFiltering, OnReset with the filter, the filter freed and forgotten,
    // OnFiltered, buttons rebuilt.
    virtual void Reset();

protected:
    TPopItem() = default;
    void BeforeDestruction() override;

private:
    QString FCaption;
    TGridFilter* FGridFilter = nullptr;
};

// A quick filter over fields (several only for references that share a
// grouping caption).
class TFieldPopItem : public TPopItem
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFieldPopItem"); }
    const std::vector<TQelField*>& Fields() const { return FFields; }
    void SetFields(const std::vector<TQelField*>& AFields) { FFields = AFields; }
    // Hidden for a single reference field whose referenced table is empty.
    bool Visible() const override;

protected:
    TFieldPopItem() = default;

private:
    std::vector<TQelField*> FFields;
};

// A quick filter of a fixed kind (the period item of a grid is a date item).
class TSpecialPopItem : public TPopItem
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TSpecialPopItem"); }
    TFilterKind Kind() const { return FKind; }
    void SetKind(TFilterKind AValue) { FKind = AValue; }
    TEnum* Enum() const { return FEnum; }
    void SetEnum(TEnum* AValue) { FEnum = AValue; }
    bool DatePast() const { return FDatePast; }
    void SetDatePast(bool AValue) { FDatePast = AValue; }
    bool DateFuture() const { return FDateFuture; }
    void SetDateFuture(bool AValue) { FDateFuture = AValue; }
    TQelCustomRefField* RefField() const { return FRefField; }
    void SetRefField(TQelCustomRefField* AValue) { FRefField = AValue; }
    bool AcceptEmptyValues() const { return FAcceptEmptyValues; }
    void SetAcceptEmptyValues(bool AValue) { FAcceptEmptyValues = AValue; }
    bool AcceptArrayMode() const { return FAcceptArrayMode; }
    void SetAcceptArrayMode(bool AValue) { FAcceptArrayMode = AValue; }

protected:
    TSpecialPopItem() = default;

private:
    TFilterKind FKind = fkCustom;
    TEnum* FEnum = nullptr;
    bool FDatePast = true;
    bool FDateFuture = true;
    TQelCustomRefField* FRefField = nullptr;
    bool FAcceptEmptyValues = false;
    bool FAcceptArrayMode = false;
};

class TFastFiltersBar : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFastFiltersBar"); }

    // A bar on AContainer (the widget its buttons lie on).
    static TOwnedPtr<TFastFiltersBar> CreateEx(QWidget* AContainer);

    QWidget* Container() const { return FContainer; }
    // An item captioned with the first field's caption, appended.
    TFieldPopItem* Add(const std::vector<TQelField*>& AFields);
    // A date item, appended.
    TSpecialPopItem* AddDate(const QString& ACaption, bool APast, bool AFuture, bool AAcceptEmptyValues);
    // Frees every item inside one update.
    void Clear();

    void BeginUpdate() { ++FLockCount; }
    // The outermost end rebuilds the buttons when a rebuild was noted.
    void EndUpdate();
    int LockCount() const { return FLockCount; }
    // Rebuilds the buttons (only noted while locked).
    void RefreshButtons();
    // How many times the buttons were rebuilt (tests, the popup unit).
    int RefreshCount() const { return FRefreshCount; }

    int Count() const { return SubCount(); }
    TPopItem* Items(int AIndex) const { return static_cast<TPopItem*>(GetSub(AIndex)); }
    bool AnyFilterActive() const;
    // Whether the bar would show: some item is visible.
    bool AnyItemVisible() const;

    int Bottom() const { return FBottom; }
    void SetBottom(int AValue);

    TFastFiltersBarNotifyEvent OnFiltering;
    TFastFiltersBarNotifyEvent OnFiltered;
    TFastFiltersBarFilterEvent OnFilter;
    TFastFiltersBarFilterEvent OnReset;
    // Raised after every rebuild of the buttons (the popup unit draws them).
    TFastFiltersBarNotifyEvent OnButtonsRefreshed;

protected:
    TFastFiltersBar() = default;
    void SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub) override;

private:
    QWidget* FContainer = nullptr;
    int FLockCount = 0;
    bool FNeedRefreshButtons = false;
    int FRefreshCount = 0;
    int FBottom = 0;
};
