// The field editors of references: one record on a combo edit
// (TRefFieldControl: the display name shown, typed or chosen, the record
// opened), a list of records as a check-box tree (TCheckRefsFieldControl)
// or as the reference list editor (TRefSubFormFieldControl), and the
// tariff of a price field (TPriceFieldControl), which is written into the
// "Prices" table beside the record.
//
// The editors are made through the field editors' factory table;
// InstallRefFieldControls fills it (InstallCardHooks calls it).
//
// User interface thread only.
#pragma once

#include "card/unFieldControls.h"
#include "controls/baEdits.h"
#include "engine/unQelCommon.h"
#include "engine/unQelTable.h"
#include "lists/unGridForm.h"
#include "model/unPrices.h"

#include <functional>
#include <memory>
#include <vector>

class QTreeWidgetItem;
class TCardRefsSubForm;
class TQelCustomRefField;
class TRefEditDoubleClickFilter;

// ---------------------------------------------------------------------------
// An editor's actions on a combo edit's button and double click

// Takes the edit's button click over for one action and adds another on a
// double click (the control keeps its own double-click handling);
// Uninstall gives the button click back.
class TComEditActionsHook
{
public:
    TComEditActionsHook();
    ~TComEditActionsHook();
    void Install(
        TComEdit* AEdit, std::function<void()> AButtonAction, std::function<void()> ADoubleClickAction);
    // AEdit nullptr: the control is gone, only the filter is freed.
    void Uninstall(TComEdit* AEdit);

private:
    TComEditNotifyEvent FSavedOnButtonClick;
    std::unique_ptr<TRefEditDoubleClickFilter> FDoubleClickFilter;
};

// ---------------------------------------------------------------------------
// One record on a combo edit

class TCustomRefFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomRefFieldControl"); }
    TComEdit* Control() const;
    TQelCustomRefField* Field() const;
    TQelTable* RefTable() const;

    // The identifiers shown. Setting an equal list does nothing; otherwise
    // the text and image are rebuilt with FValueSetting raised.
    const TIDs& SelectedRecords() const { return FSelectedRecords; }
    void SetSelectedRecords(const TIDs& AIDs);

    // The button: opens the selected record through the table's edit hook,
    // else Choose.
    void OpenOrChoose();
    // Unless read-only: the table's own selection hook, else the record
    // choice dialog; the chosen record becomes the selection.
    void Choose();

    // A typed text selects the record of exactly that display name (or
    // none); then the change is flagged.
    void ControlChange() override;

    // The data of the choice dialog (a one-record selection list).
    TGridFormData SelectFormData;

protected:
    TCustomRefFieldControl();
    ~TCustomRefFieldControl() override;
    void CreateRef(TQelCustomRefField* AField, TComEdit* AControl, TFieldControlOptions AOptions,
        TDateTime AActualOnDate);
    void BeforeDestruction() override;
    // The text and image of the selection (inside a read bracket).
    void RebuildText();

    TDateTime FActualOnDate = 0;
    TIDs FSelectedRecords;
    int FValueSetting = 0;

private:
    void TableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void SelectByText();

    TQelTable* FListenedTable = nullptr;
    // The text is rebuilt for a change of the referenced table.
    int FTextRebuilding = 0;
    TComEditActionsHook FEditActions;
};

class TRefFieldControl : public TCustomRefFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRefFieldControl"); }
    // AActualOnDate: the set's date.
    void CreateEx(
        TQelRefField* AField, TComEdit* AControl, TFieldControlOptions AOptions, TDateTime AActualOnDate = 0);
    TQelRefField* Field() const;
    // The one selected identifier, empty for none.
    TID SelectedRecord() const;
    void SetSelectedRecord(const TID& AID);

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    // No selection: RaiseIfRequired; a text that is neither "(record not
    // found)" nor a display name: "Значение для %s не найдено: %s".
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TRefFieldControl() = default;
};

// ---------------------------------------------------------------------------
// A list of records as a check-box tree

// One node of the tree: the record, its actuality period, its marks style
// and whether the user may give or take it.
class TCheckRefIDObject : public TIDObject
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCheckRefIDObject"); }
    TDatePeriod ActualPeriod;
    TMarksStyle MarksStyle;
    bool UserHasWriteAccess = true;

protected:
    explicit TCheckRefIDObject(const TID& AID)
        : TIDObject(AID)
    {
    }
};

class TCheckRefsFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCheckRefsFieldControl"); }
    void CreateEx(TQelRefsField* AField, TTreeViewEx* AControl, TFieldControlOptions AOptions,
        TDateTime AActualOnDate = 0);
    TQelRefsField* Field() const;
    TTreeViewEx* Control() const;
    // The identifiers of the ticked nodes in tree order.
    const TIDs& ControlValue() const { return FControlValue; }
    // The node's object.
    TCheckRefIDObject* NodeObject(const QTreeWidgetItem* ANode) const;

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;
    // Leaving the tree clears its selection.
    void ControlExit() override;

protected:
    TCheckRefsFieldControl() = default;
    void BeforeDestruction() override;

private:
    void FillNodes();
    void SetControlValue(const TIDs& AIDs);
    void ClickCheck(QTreeWidgetItem* ANode);

    TDateTime FActualOnDate = 0;
    TIDs FControlValue;
    int FValueSetting = 0;
    std::vector<TOwnedPtr<TCheckRefIDObject>> FObjects;
    std::function<void(TTreeViewEx*, QTreeWidgetItem*)> FSavedOnClickCheck;
};

// ---------------------------------------------------------------------------
// A list of records on the reference list editor

class TRefSubFormFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRefSubFormFieldControl"); }
    void CreateEx(TQelRefsField* AField, TCardRefsSubForm* AControl, TFieldControlOptions AOptions);
    TQelRefsField* Field() const;
    TCardRefsSubForm* Control() const;

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TRefSubFormFieldControl() = default;
    void BeforeDestruction() override;

private:
    std::function<void(TCardRefsSubForm*)> FSavedOnChanged;
};

// ---------------------------------------------------------------------------
// A tariff

class TPriceFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPriceFieldControl"); }
    void CreateEx(TQelPricesField* AField, TComEdit* AControl, TFieldControlOptions AOptions,
        const QString& APricesFormCaption);
    TQelPricesField* Field() const;
    TComEdit* Control() const;
    const QString& PricesFormCaption() const { return FPricesFormCaption; }
    const TPricePacket& PricePacket() const { return FPricePacket; }

    // Runs the tariff editor on the packet; True when the user applied it.
    bool EditPrices();
    // What an applied tariff editor hands back: the summary shown, the
    // packet kept, the change flagged.
    void SetPrices(const QString& ASummary, const TPricePacket& APacket);

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void GetAdditEditingTables(std::vector<TQelTable*>& ATables) override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TPriceFieldControl() = default;
    void BeforeDestruction() override;

private:
    TQelTable* PricesTable() const;

    QString FPricesFormCaption;
    TPricePacket FPricePacket;
    TComEditActionsHook FEditActions;
};

// Fills the field editors' factory table with the reference, tariff and
// formula editors.
void InstallRefFieldControls();
