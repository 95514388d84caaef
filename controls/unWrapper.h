// The layout builder: a form laid out in code. A TWrapper on a parent
// control holds rows (wraps) in an owner tree; Render walks the visible
// rows in order and places their controls in a flowing layout of rows:
// a wrap starts a new row at the left edge of the content area unless it
// continues the row of the previous visible wrap (woContinuesRow).
//
// Each wrap creates and references a few widgets (labels, an editor, a
// button) parented to its container's child parent; the widgets belong to
// that parent widget, so a wrap only ever holds guarded pointers to them.
// The field rows bind their editors through the card's TFieldControls
// (not owned). Rows are created by the Add... builders of
// TCustomWrapContainer (field rows in unWrapFieldRows, free rows in
// unWrapFreeRows) and are freed with their container, the last first.
//
// Dependencies: a wrap can be enabled or visible only while other rows (a
// check box, a fixed combo box) or field controls hold given values; the
// sources notify 1 on a change, and 'FieldControlFreeing' when they go
// away, after which the dependent wrap forgets them.
//
// Nothing here raises; no exception leaves a widget's event handler.
//
// User interface thread only.
#pragma once

#include "common/cuNode.h"
#include "common/cuTypes.h"
#include "common/cuVariant.h"
#include "controls/baFieldControls.h"

#include <QMetaObject>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <concepts>
#include <functional>
#include <memory>
#include <vector>

class TButtonWrap;
class TCheckBoxWrap;
class TCheckListBoxWrap;
class TColorBoxWrap;
class TComboBoxFixedImagedWrap;
class TComboBoxFixedWrap;
class TEditWrap;
class TFieldControl;
class TFieldControls;
class TFormulaWrap;
class THyperlinkWrap;
class TLabelWrap;
class TMemoWrap;
class TPostProcTimer;
class TQelBooleanField;
class TQelColorField;
class TQelCurrencyField;
class TQelCustomStringField;
class TQelDateField;
class TQelEnumField;
class TQelField;
class TQelFloatField;
class TQelFormulaField;
class TQelIntegerField;
class TQelLookupField;
class TQelMemoField;
class TQelPercentField;
class TQelPhoneField;
class TQelPricesField;
class TQelRefField;
class TQelRefsField;
class TQelStringField;
class TQelTableNameField;
class TQelTimeField;

// The field classes whose row is a bound edit (TCustomWrapContainer::AddEdit).
template <class TField>
concept CEditRowField = std::same_as<TField, TQelCurrencyField> || std::same_as<TField,
    TQelDateField> || std::same_as<TField, TQelFloatField> || std::same_as<TField,
    TQelIntegerField> || std::same_as<TField, TQelPercentField> || std::same_as<TField,
    TQelPricesField> || std::same_as<TField, TQelRefField> || std::same_as<TField,
    TQelStringField> || std::same_as<TField, TQelPhoneField> || std::same_as<TField, TQelTimeField>;
class TControlWrap;
class TRefsSubFormWrap;
class TSpaceWrap;
class TStyledPainter;
class TWrapper;

// Option n is bit n of the set.
enum TWrapOption {
    woDescription,
    woPrefixLabel,
    woWidthFull,
    woWidthHalf,
    woWidthThird,
    woHeightFull,
    woHeightFullRow,
    woContinuesRow,
    woAlignRight,
    woNoScrollBox,
    woNoPreLabel,
    woNoMeasureLabel,
    woForceMeasureLabel,
    woChangeParentHeight,
    woCodeFont,
    woButtonNoTabStop,
    woButtonFixedWidth,
    woTopIndentLabelsHeight,
    woHideExpanderOnExpand,
    woForceReadOnly,
    woForceRequired
};
using TWrapOptions = TSet<TWrapOption, 32>;

// [woForceReadOnly] when the flag is set, else the empty set.
TWrapOptions ReadOnlyWrapOptions(bool AReadOnly);

// A row's event (OnChange, OnClick, ...): the row is the sender.
class TCustomWrap;
using TWrapNotifyEvent = std::function<void(TCustomWrap* ASender)>;

// The placing cursor that Place reads and advances.
struct TWrapCursor
{
    int X = 0;
    int RowTop = 0;
    // The tallest pre-label standing above a control in this row, plus 1.
    int LabelsHeight = 0;
    int RowHeight = 0;
    int LastMarginRight = 0;
    int RowMarginBottom = 0;
};

class TCustomWrap : public TNode
{
    friend struct ::TObjectFactory;
    friend class TCustomWrapContainer;

public:
    // One condition of a dependency list.
    struct TPropDependent
    {
        TCustomWrap* Wrap = nullptr;
        TFieldControl* FieldControl = nullptr;
        // One value, or an array of values of which one must match.
        Variant Value;
        bool Inverted = false;
    };

    QString ClassName() const override { return QStringLiteral("TCustomWrap"); }

    QWidget* Parent() const { return FParent; }
    TWrapOptions Options() const { return FOptions; }
    TFieldControl* FieldControl() const { return FFieldControl; }
    TCheckBoxWrap* Overrider() const { return FOverrider; }
    bool CustomEnabled() const { return FCustomEnabled; }
    void SetCustomEnabled(bool AValue);
    bool CustomVisible() const { return FCustomVisible; }
    void SetCustomVisible(bool AValue);
    bool Enabled() const { return FEnabled; }
    bool Visible() const { return FVisible; }
    int MarginRight() const { return FMarginRight; }
    void SetMarginRight(int AValue) { FMarginRight = AValue; }
    int MarginBottom() const { return FMarginBottom; }
    void SetMarginBottom(int AValue) { FMarginBottom = AValue; }
    const std::vector<TPropDependent>& EnabledDependent() const { return FEnabledDependent; }
    const std::vector<TPropDependent>& VisibleDependent() const { return FVisibleDependent; }

    // The first child whose Visible is True; the next such sibling.
    TCustomWrap* FirstVisibleWrap() const;
    TCustomWrap* NextSiblingVisibleWrap() const;
    // The TWrapper at the root of the wrap's tree, or nil.
    TWrapper* Wrapper() const;

    // Height of the wrap's content, used to size its row (0).
    virtual int GetHeight() { return 0; }
    // Natural width, reserved when an earlier wrap of the row widens (0).
    virtual int GetWidth() { return 0; }
    // Frees the controls of the children (last first), then its own.
    virtual void FreeControls();
    // Whether the row holds a value (False).
    virtual bool HasValue() { return false; }
    // Re-evaluates the enabled and then the visible conditions.
    virtual void UpdateEnabledVisible();
    // Places the controls in the content rectangle at the cursor and
    // advances the cursor (nothing).
    virtual void Place(const TRect& ARect, TWrapCursor& ACursor) { (void)ARect, (void)ACursor; }
    virtual void ApplyEnabled() { }
    virtual void ApplyVisible() { }
    virtual void SetReadOnly(bool AValue) { (void)AValue; }

    // Dependencies; each answers the wrap itself.
    TCustomWrap* SetEnabledDependent(TCheckBoxWrap* AWrap, bool AEnabledValue);
    TCustomWrap* SetVisibleDependent(TComboBoxFixedWrap* AWrap, int AVisibleValue, bool AInverted = false);
    TCustomWrap* SetVisibleDependent(
        TComboBoxFixedWrap* AWrap, const std::vector<int>& AVisibleValues, bool AInverted = false);
    // Unregisters from every source and empties both lists (visible first,
    // then enabled, each from its last condition); with ARecursively the
    // same for all descendants. Enabled and Visible keep their values.
    void RemoveEnabledVisibleDependencies(bool ARecursively);
    // Expands every expand group among the wrap's owners.
    void ExpandOwners();

    // The shared layout rules (the wrap is the one they are asked for).
    // The largest GetHeight of the wrap and the visible siblings that
    // continue its row (those with woHeightFullRow skipped).
    int GetRowContentHeight();
    // The room the rest of the row needs when this wrap widens.
    int GetFollowingRowWidth();
    // The room the rows below this wrap's row need.
    int GetFollowingRowsHeight();

protected:
    TCustomWrap(QWidget* AParent, TWrapOptions AOptions);
    // The virtual constructor: both custom switches and both states True.
    void Create() override;
    // Tells listeners it goes away, removes its own dependencies, unhooks
    // its widgets' signals, forgets its field control, then frees the node.
    void BeforeDestruction() override;

    // Listeners of the dependency sources and of the formula links.
    virtual void SourceNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    // A source is going away: conditions naming it are dropped.
    virtual void ForgetSource(TItfObject* ASource);

    void UpdateEnabled();
    void UpdateVisible();
    bool ParentDestroying() const { return FParent.isNull(); }

    // X := ARight, RowHeight at least AUsedHeight, the wrap's margins.
    void AdvanceCursor(TWrapCursor& ACursor, int ARight, int AUsedHeight) const;
    // The space a widening wrap gets: the first of third, half, full that
    // is set (AAll), or full alone; -1 without a width option.
    int WidthBySpace(const TRect& ARect, const TWrapCursor& ACursor, bool AAll);

    // Keeps a connection to a widget signal, cut when the wrap is freed.
    void Hook(const QMetaObject::Connection& AConnection);
    void UnhookControls();
    // Calls AHandler, catching and logging whatever it raises.
    static void Guarded(const std::function<void()>& AHandler);

    // Binds the wrap to its field control, which it listens to so that it
    // forgets the control when the card frees it first.
    void SetFieldControlRef(TFieldControl* AValue);
    // An expand group opens itself when a wrap it owns asks (nothing).
    virtual void ExpandAsOwner() { }
    void SetOverriderRef(TCheckBoxWrap* AValue) { FOverrider = AValue; }

    // Frees a widget now.
    static void FreeWidget(QWidget* AWidget);

private:
    void AddDependent(std::vector<TPropDependent>& AList, TCustomWrap* AWrap, TFieldControl* AFieldControl,
        const Variant& AValue, bool AInverted, bool AEnabledList);
    void Unregister(const TPropDependent& ADependent);
    bool Evaluate(const std::vector<TPropDependent>& AList, bool AStart) const;
    void OwnFieldControlNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);

    QPointer<QWidget> FParent;
    TWrapOptions FOptions;
    TFieldControl* FFieldControl = nullptr;
    TCheckBoxWrap* FOverrider = nullptr;
    std::vector<TPropDependent> FEnabledDependent;
    std::vector<TPropDependent> FVisibleDependent;
    bool FCustomEnabled = true;
    bool FCustomVisible = true;
    bool FEnabled = true;
    bool FVisible = true;
    int FMarginRight = 0;
    int FMarginBottom = 0;
    std::vector<QMetaObject::Connection> FConnections;
};

// A value matches when AValue is an array holding the same value, or is
// the same value (VarSameValue).
bool WrapValueMatches(const Variant& ASourceValue, const Variant& AValue);

class TCustomWrapContainer : public TCustomWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomWrapContainer"); }

    int PaddingLeft() const { return FPadding.Left; }
    int PaddingTop() const { return FPadding.Top; }
    int PaddingRight() const { return FPadding.Right; }
    int PaddingBottom() const { return FPadding.Bottom; }
    void SetPaddingLeft(int AValue) { FPadding.Left = AValue; }
    void SetPaddingTop(int AValue) { FPadding.Top = AValue; }
    void SetPaddingRight(int AValue) { FPadding.Right = AValue; }
    void SetPaddingBottom(int AValue) { FPadding.Bottom = AValue; }

    // The widget child wraps create their controls on.
    virtual QWidget* GetChildParent() { return Parent(); }

    void SetReadOnly(bool AValue) override;
    void ApplyEnabled() override;
    void Place(const TRect& ARect, TWrapCursor& ACursor) override { PlaceChildren(ARect, ACursor); }
    // Places the visible children in rows.
    void PlaceChildren(const TRect& ARect, TWrapCursor& ACursor);

    // Appends a wrap made by the caller and answers it.
    template <class T> T* AddWrap(TOwnedPtr<T> AWrap) { return AdoptSub(std::move(AWrap)); }

    // Field rows (unWrapFieldRows).
    TCheckBoxWrap* AddCheckBox(TQelBooleanField* AField, TWrapOptions AOptions = {});
    TColorBoxWrap* AddColorBox(TQelColorField* AField, TWrapOptions AOptions = {});
    // A bound edit row: its unit is the field's measure (for a currency
    // field without one, the session's currency), its base width follows the
    // field's class. A phone field is edited as a string field.
    template <CEditRowField TField> TEditWrap* AddEdit(TField* AField, TWrapOptions AOptions = {});
    TComboBoxFixedWrap* AddComboBox(TQelEnumField* AField, TWrapOptions AOptions = {});
    TComboBoxFixedImagedWrap* AddComboBox(TQelTableNameField* AField, TWrapOptions AOptions = {});
    TMemoWrap* AddMemo(TQelCustomStringField* AField, TWrapOptions AOptions = {});
    TFormulaWrap* AddFormula(TQelFormulaField* AField, TWrapOptions AOptions = {});
    TCheckListBoxWrap* AddCheckListBox(TQelRefsField* AField, TWrapOptions AOptions = {});
    TRefsSubFormWrap* AddRefsSubForm(TQelRefsField* AField, TWrapOptions AOptions = {});

    // The row a field's class is shown in: an edit (AddEdit), a check box,
    // a colour box, a combo box, a memo or a formula row.
    template <CEditRowField TField> TCustomWrap* Add(TField* AField, TWrapOptions AOptions = {})
    {
        return AddEdit(AField, AOptions);
    }
    TCustomWrap* Add(TQelBooleanField* AField, TWrapOptions AOptions = {});
    TCustomWrap* Add(TQelColorField* AField, TWrapOptions AOptions = {});
    TCustomWrap* Add(TQelEnumField* AField, TWrapOptions AOptions = {});
    TCustomWrap* Add(TQelMemoField* AField, TWrapOptions AOptions = {});
    TCustomWrap* Add(TQelTableNameField* AField, TWrapOptions AOptions = {});
    TCustomWrap* Add(TQelFormulaField* AField, TWrapOptions AOptions = {});
    // A check list with foRefsCheck, else a reference list.
    TCustomWrap* Add(TQelRefsField* AField, TWrapOptions AOptions = {});
    // The row of the lookup's ID reference field.
    TCustomWrap* Add(TQelLookupField* AField, TWrapOptions AOptions = {});
    // The row for the field's own class (a descendant does not match), or
    // nil.
    TCustomWrap* AddAutoField(TQelField* AField, TWrapOptions AOptions = {});

    // Free field-like rows (the caller reads and writes their values).
    TEditWrap* AddEdit(const QString& APreLabel, TWrapOptions AOptions = {},
        const QString& AMeasureLabel = {}, const QString& ADescriptionLabel = {});
    TMemoWrap* AddMemo(
        const QString& APreLabel, TWrapOptions AOptions = {}, const QString& ADescriptionLabel = {});
    TCheckBoxWrap* AddCheckBox(
        const QString& ACaption, TWrapOptions AOptions = {}, const QString& ADescriptionLabel = {});
    TCheckListBoxWrap* AddCheckListBox(
        const QString& APreLabel, TWrapOptions AOptions = {}, const QString& ADescriptionLabel = {});
    TColorBoxWrap* AddColorBox(
        const QString& APreLabel, TWrapOptions AOptions = {}, const QString& ADescriptionLabel = {});
    TComboBoxFixedWrap* AddComboBoxFixed(const QString& APreLabel, TWrapOptions AOptions = {},
        const QString& AMeasureLabel = {}, const QString& ADescriptionLabel = {});
    TComboBoxFixedImagedWrap* AddComboBoxFixedImaged(const QString& APreLabel, TWrapOptions AOptions = {},
        const QString& AMeasureLabel = {}, const QString& ADescriptionLabel = {});
    TRefsSubFormWrap* AddRefsSubForm(
        const QString& APreLabel, TWrapOptions AOptions = {}, const QString& ADescriptionLabel = {});

    // Free rows (unWrapFreeRows).
    TLabelWrap* AddLabel(const QString& ACaption, TWrapOptions AOptions = {});
    TLabelWrap* AddHeader(const QString& ACaption, TWrapOptions AOptions = {});
    TLabelWrap* AddTitle(const QString& ACaption, TWrapOptions AOptions = {});
    TSpaceWrap* AddSpace(int AWidth, int AHeight, TWrapOptions AOptions = {});
    TControlWrap* AddControl(QWidget* AControl, TWrapOptions AOptions = {});
    TButtonWrap* AddButton(const QString& ACaption, int AImageIndex, TWrapNotifyEvent AOnClick,
        TWrapOptions AOptions = {}, const QString& ADescriptionLabel = {}, const QString& AHint = {},
        TStyledPainter* APainter = nullptr);
    THyperlinkWrap* AddHyperlink(const QString& AWebLink, const QString& ACaption = {},
        TWrapNotifyEvent AOnClick = {}, TWrapOptions AOptions = {}, const QString& ADescriptionLabel = {});
    TButtonWrap* AddCopyButton(TCustomWrap* ATarget, TWrapOptions AOptions = {});

protected:
    TCustomWrapContainer(QWidget* AParent, TWrapOptions AOptions)
        : TCustomWrap(AParent, AOptions)
    {
    }

    // The card's field controls (of the owning TWrapper); nil without one.
    TFieldControls* FieldControls() const;

private:
    // The overrider check box of a field, added before its row, or nil;
    // adds woContinuesRow to AOptions when added.
    TCheckBoxWrap* AddOverrider(TQelField* AField, TWrapOptions& AOptions);
    // The overrider enables the row.
    static void LinkOverrider(TCustomWrap* ARow, TCheckBoxWrap* AOverrider);
    // The steps every bound builder shares: the overrider first (the row
    // then continues its row), the description, the row (AMake, with the
    // final options and the description), the binding (ABind, with the
    // field control options), the field width rule (ABaseWidth; -1 for
    // none) and the overrider's dependency.
    using TMakeFieldRow = std::function<TCustomWrap*(TWrapOptions AOptions, const QString& ADescription)>;
    using TBindFieldRow
        = std::function<TFieldControl*(TFieldControls* AControls, TFieldControlOptions AOptions)>;
    TCustomWrap* AddFieldRow(TQelField* AField, TWrapOptions AOptions, const TMakeFieldRow& AMake,
        const TBindFieldRow& ABind, int ABaseWidth);
    // A bound edit row with its unit and base width.
    template <class TField>
    TEditWrap* AddFieldEdit(TField* AField, TWrapOptions AOptions, int ABaseWidth, const QString& AUnit);
    // A bound fixed combo box row with the field's measure.
    template <class TWrap, class TField> TWrap* AddFieldComboBox(TField* AField, TWrapOptions AOptions);

    TRect FPadding;
};

// The root of a layout.
class TWrapper : public TCustomWrapContainer
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TWrapper"); }

    QScrollArea* ScrollBox() const { return FScrollBox; }
    TFieldControls* WrapperFieldControls() const { return FFieldControls; }
    bool TrackResize() const { return FTrackResize; }

    // The scroll box's content widget, or the parent without a scroll box.
    QWidget* GetChildParent() override;

    // Lays out all rows.
    void Render(bool AForceRedraw = false);
    // Render(True) 55 ms later; a request while one is pending is dropped.
    void PostRender();
    // Frees the row controls (with AFreeControls; resize tracking off
    // meanwhile), then every child wrap.
    void Clear(bool AFreeControls);
    // Opens every expand group that holds a row with a value.
    void ExpandValuedOwners();

    // The height used by a layout of the given area (exposed for tests).
    int RenderArea(int AWidth, int AHeight, int ATop);

protected:
    // Stores parent, field controls and options; unless woNoScrollBox,
    // creates the scroll box on the parent.
    TWrapper(QWidget* AParent, TFieldControls* AFieldControls, TWrapOptions AOptions);
    ~TWrapper() override;
    // Cancels a pending render, unhooks the scroll box, Clear(False).
    void BeforeDestruction() override;

private:
    class TScrollBoxFilter;
    void DeferredRender(TPostProcTimer* ASender);
    void ScrollBoxResized();
    void CancelPostRender();

    QPointer<QScrollArea> FScrollBox;
    QPointer<QWidget> FContent;
    QPointer<QWidget> FRenderOwner;
    TFieldControls* FFieldControls = nullptr;
    bool FTrackResize = false;
    std::unique_ptr<TScrollBoxFilter> FFilter;
};
