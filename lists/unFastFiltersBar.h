// The quick-filter bar of a record grid: one item per quick filter, named
// after a field or a caption. An item holds the filter the user stated for
// it; the bar hands every new filter to its owner through events and the
// owner puts it into its filter list (the bar keeps no list of its own).
//
// The bar is a button bar of the control kit laid over its container, right
// of the container's command bar: one main button per visible item and,
// after an item with a filter, a small reset button. Clicking a main button
// drops the column filter popup for the item.
//
// Ownership: the bar owns its items (its children) and its button bar; an
// item owns its filter only while the filter belongs to no filter list. An
// open popup belongs to the button bar and frees itself when it closes.
//
// User interface thread only.
#pragma once

#include "common/cuNode.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QObject;
class QWidget;
class TButtonsControl;
class TCanvas;
class TCustomButtonsControl;
class TDifButton;
class TFilterPopupForm;
struct TRect;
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
    // Drops the popup for the item with its top left corner at the screen
    // point (AX, AY); the button stays pressed while the popup is open.
    virtual void Popup(TDifButton* AButton, int AX, int AY);
    // Builds the popup for the item's kind.
    virtual void InitializePopupForm(TFilterPopupForm* AForm) { (void)AForm; }

    // The item's main button, nullptr while it has none.
    TDifButton* Button() const { return FButton; }
    // The open popup, nullptr when none is open.
    TFilterPopupForm* FilterPopupForm() const;

protected:
    TPopItem() = default;
    void BeforeDestruction() override;

private:
    void PopupFilterChange();
    void PopupHiding();

    QString FCaption;
    TGridFilter* FGridFilter = nullptr;
    QPointer<QObject> FFilterPopupForm;
    TDifButton* FButton = nullptr;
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
    // Initialize(Fields).
    void InitializePopupForm(TFilterPopupForm* AForm) override;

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
    // By the kind; fkCustom leaves the popup empty.
    void InitializePopupForm(TFilterPopupForm* AForm) override;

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

// Draws a caption that does not fit the caption rectangle (wider than it
// plus one pixel) from 2 px further left to the button's right end AButtonRight,
// untrimmed, in the canvas font, fading out to the right: opaque up to 85 %
// of the width (earlier, at 0.85 - (80 - width) / 80, for 80 px or less),
// transparent at the end. False (nothing drawn) when the caption fits.
bool DrawFadingCaption(
    TCanvas* ACanvas, const TRect& ACaptionRect, int AButtonRight, const QString& ACaption);
// Where the fade begins, as a fraction of the width.
double FadingCaptionOpaqueTo(int AWidth);

class TFastFiltersBar : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFastFiltersBar"); }

    // A bar on AContainer (the widget its buttons lie on; may be nullptr).
    static TOwnedPtr<TFastFiltersBar> CreateEx(QWidget* AContainer);

    QWidget* Container() const { return FContainer; }
    // The button bar (hidden while it has no buttons).
    TButtonsControl* ButtonsControl() const { return FButtonsControl; }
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
    // Places the button bar (while visible): from 16 px, or 8 px right of
    // the container's visible "bc1" (else "tbr1") and its margins, to the
    // container's right edge, its bottom at Bottom.
    void RefreshBounds();
    // How many times the buttons were rebuilt.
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

protected:
    TFastFiltersBar() = default;
    void BeforeDestruction() override;
    void SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub) override;

private:
    void ButtonClick(TCustomButtonsControl* ASender, TDifButton* AButton);
    QObject* FResizeWatcher = nullptr;
    QPointer<QWidget> FContainer;
    TButtonsControl* FButtonsControl = nullptr;
    int FLockCount = 0;
    bool FNeedRefreshButtons = false;
    int FRefreshCount = 0;
    int FBottom = 0;
};
