// The order card: the record card of the orders table made for bookings.
// A satellite form (TOrderForm, never shown itself) builds its panels into
// a standard record card (TEditForm) and answers the card's five events:
// the period, the rooms, the state, the clients, the notes, a calculation
// whose rows become the order's lines, the total and the amount paid.
// Everything the card writes (the order, its lines, one journal entry)
// goes into the card's one transaction.
//
// Life: the satellite form lives from the execute call until the card
// closes; the card then frees the form, which frees the calculation grid,
// its private table, the clients list and the card.
//
// User interface thread only.
#pragma once

#include "common/ui/cuBaseForm.h"
#include "engine/unQelCommon.h"
#include "engine/unQelTable.h"

#include <cstdint>

class QButtonGroup;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TCardRefsSubForm;
class TEditForm;
class TEditFormTabObject;
class TGridSubForm;
class TOrderForm;
class TOrderLivingTable;
class TOrdersTable;
class TQelCurrencyField;
class TQelFloatField;
class TQelPercentField;
class TQelRefField;
class TQelStringField;

// The card's private calculation: one row per order line, never stored.
class TOrderCalcFormTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOrderCalcFormTable"); }

    TOrderForm* FOwner = nullptr;
    TQelRefField* OrderID = nullptr;
    TQelStringField* Name = nullptr;
    TQelCurrencyField* Price = nullptr;
    TQelFloatField* Count = nullptr;
    TQelFloatField* Times = nullptr;
    TQelPercentField* Discount = nullptr;
    TQelCurrencyField* Summ = nullptr;
    TQelRefField* ExistingLivingID = nullptr;

    // Unless the card's calculation lock is held: the calculation changed,
    // the card is marked changed and the total recomputed.
    void DataChanged() override;

protected:
    TOrderCalcFormTable() = default;
    void CreateFields() override;
    // A stored line's row: the line is deleted on save.
    void BeforeDelete() override;
};

class TOrderForm : public TBaseForm
{
    Q_OBJECT
public:
    // The order states (values of the orders' "State").
    enum TState { osReserved = 0, osOccupied = 1, osRepair = 2, osCancelled = 3, osLeaved = 4 };

    explicit TOrderForm(QWidget* AOwner = nullptr);
    // Frees the calculation grid, the private table, the clients list and
    // the card.
    ~TOrderForm() override;

    // Makes the card and its contents for the orders table (busy cursor,
    // calculation lock held).
    void Build(TOrdersTable* AOrders);

    // -- What the card holds
    TEditForm* EditForm() const { return FEditForm; }
    const QString& OrderKey() const { return FOrderKey; }
    const TIDs& Locations() const { return FLocations; }
    void SetLocations(const TIDs& AValue);
    // The period as entered: each picker's date at the orders' check-in
    // and check-out time of day.
    TDateTimePeriod Period() const;
    // Check-in before check-out.
    bool PeriodValid() const;
    // Ceil(hours / 24) of a valid period of positive length, else -1.
    int Nights() const;
    // Raises the period failure unless the period is valid.
    void CheckPeriod() const;
    // The checked state (-1: none).
    int State() const;
    int64_t Price() const { return FPrice; }
    bool CalcChanged() const { return FCalcChanged; }
    const TIDs& DeletedExistingLivings() const { return FDeletedExistingLivings; }
    // The image of the card's icon (the checked state's item).
    int IconIndex() const { return FIconIndex; }

    // -- Actions the user's controls run
    // The rooms dialog (a select form, rooms busy over the card's period
    // marked); true when the rooms were replaced.
    bool SelectLocations();
    // The rooms free over the card's period: every room, less those of
    // every other order that is not cancelled and overlaps it; stops once
    // none is free.
    TIDs CalcFreeLocations();
    // The first order (not this card's record, not cancelled) overlapping
    // the period that shares one of the rooms; empty when none.
    TID FindOverlappingOrder();
    // The total from the calculation rows; raises ERangeError when it
    // leaves the currency range.
    void UpdatePrice();
    // The caption and the icon by the state, the key and the nights.
    void UpdateCaption();

    // -- Parts (tests and the card's layout)
    QWidget* pnMain = nullptr;
    QWidget* pn2B = nullptr;
    QDateEdit* dtpDateFrom = nullptr;
    QLabel* lbDash = nullptr;
    QDateEdit* dtpDateTo = nullptr;
    QRadioButton* rbReserved = nullptr;
    QRadioButton* rbOccupied = nullptr;
    QRadioButton* rbRepair = nullptr;
    QRadioButton* rbCancelled = nullptr;
    QRadioButton* rbLeaved = nullptr;
    QButtonGroup* gbState = nullptr;
    QPushButton* btLocations = nullptr;
    QLabel* lbClients = nullptr;
    QWidget* pnClients = nullptr;
    QPushButton* btAddClient = nullptr;
    QLabel* lbTotal = nullptr;
    QLabel* lbPrice = nullptr;
    QLabel* lbPriceReceived = nullptr;
    QLineEdit* edPriceReceived = nullptr;
    QPushButton* btAllPaid = nullptr;

    QRadioButton* StateButton(int AState) const;
    TCardRefsSubForm* ClientsSubForm() const { return FClientsSubForm; }
    TOrderCalcFormTable* OrderCalc() const { return FOrderCalc.get(); }
    TGridSubForm* CalcGridSubForm() const { return FCalcGridSubForm; }
    TEditFormTabObject* CalcTab() const { return FCalcTab; }
    TOrdersTable* Orders() const { return FOrders; }

private:
    friend class TOrderCalcFormTable;

    void CreateComponents();
    void BuildClients();
    void BuildCalc();
    // The card's events.
    void EditFormNewRecord(TEditForm* ASender);
    void EditFormShowValues(TEditForm* ASender, bool AIsRecordCopy);
    void EditFormCheckValues(TEditForm* ASender);
    void EditFormApplyValues(TEditForm* ASender);
    void EditFormAfterApply(TEditForm* ASender);
    // After new record and show.
    void Refresh();
    void FillCalc(const TID& AOrderID, bool AAsNewRows);
    void StateRule();
    void StateClick();
    void DateFromChanged();
    void DateToChanged();
    void UpdateLocationsButton();
    void SetChanged();
    void CalcAdding(bool& AHandled);
    void CalcTabShow();
    void CalcTabHide();
    void AllPaidClick();
    void ClientsAddedUI();
    void ClientsDeletedUI();
    // A Yes/No question with the warning icon and No as default; false
    // when not answered Yes.
    static bool Ask(const QString& AText);
    static QString StateQuestion(const QString& ACaption, bool AFuture);
    QString StateCaption(int AState) const;
    void CalcDataChanged();
    TOrderLivingTable* LivingTable() const;

    // The card and the parts inside it, owned here (freed in this order:
    // grid, table, clients list, card).
    TEditForm* FEditForm = nullptr;
    TOrdersTable* FOrders = nullptr;
    QString FOrderKey;
    TIDs FLocations;
    TIDs FFreeLocations;
    TCardRefsSubForm* FClientsSubForm = nullptr;
    TEditFormTabObject* FCalcTab = nullptr;
    TOwnedPtr<TOrderCalcFormTable> FOrderCalc;
    TGridSubForm* FCalcGridSubForm = nullptr;
    int FCalcLockCount = 0;
    bool FCalcChanged = false;
    int64_t FPrice = 0;
    TIDs FDeletedExistingLivings;
    int FIconIndex = -1;
    // While the card's values are put in, no control reports a change.
    int FShowLockCount = 0;
};

// The orders table's add hook: a new order from today to tomorrow without
// a room.
bool OrderFormExecuteAdd(const TAddFormParams& AParams);
// A new order for the room (none when empty) and the period (its dates):
// logs "OrderFormExecuteAddEx.Begin" and ".End"; the card "Добавление
// заказа", modal or not as AParams.ModalMode says; true when a modal card
// added the record. A failure while building frees the card and passes
// on.
bool OrderFormExecuteAddEx(
    const TAddFormParams& AParams, const TID& ALocation, const TDateTimePeriod& APeriod);
// The orders table's edit hook: logs "OrderFormExecuteEdit.Begin" and
// ".End"; the card "Заказ".
void OrderFormExecuteEdit(const TEditFormParams& AParams);
