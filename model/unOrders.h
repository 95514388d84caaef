// The orders and their lines. An order books one or more rooms for a range
// of days (or marks them under repair) for its clients, with its state, its
// random key and its money; its lines are the priced items (nights of
// living and services). The order classes form a chain: TCustomOrders1Table
// (name, seller, creation time, search) -> TCustomOrders2Table (key, state,
// money, web links) -> TOrdersTable (dates, rooms, clients).
//
// The tables enforce no state graph, no date order and no room overlap:
// the order card does.
//
// Not thread-safe: tables are used on the user interface thread only.
#pragma once

#include "common/cuVariant.h"
#include "engine/unQelCommon.h"
#include "engine/unQelTable.h"

class TQelBooleanField;
class TQelCurrencyField;
class TQelEnumField;
class TQelFloatField;
class TQelPercentField;

// The order states.
constexpr int OrderStateReservation = 0;
constexpr int OrderStateLiving = 1;
constexpr int OrderStateRepair = 2;
constexpr int OrderStateCancelled = 3;
constexpr int OrderStateCheckedOut = 4;

// The check-in and check-out time of day of the orders (12:00 once the
// model's tables are registered).
TDateTime OrdersCheckInTime();
TDateTime OrdersCheckOutTime();
void SetOrdersCheckTimes(TDateTime ACheckIn, TDateTime ACheckOut);

// The process-wide mirror of the general setting "OrdersDepositMode"
// (False until a database says otherwise).
bool OrdersDepositMode();

// The random source of the order keys. Tests install their own.
class IOrderKeyRandom
{
public:
    virtual ~IOrderKeyRandom() = default;
    // Re-seeds the generator from the clock.
    virtual void Randomize() = 0;
    // A uniform integer in 0 .. ARange - 1 (ARange > 0).
    virtual int64_t Random(int64_t ARange) = 0;
};
// Installs a source (not owned); nullptr restores the system's.
void SetOrderKeyRandom(IOrderKeyRandom* ARandom);

// A table whose records are told the IDs of orders whose state changed
// (the database's job tables). No table of the system is one; a table that
// implements it joins by being a table of the database.
class IQelJobTable
{
public:
    virtual ~IQelJobTable() = default;
    virtual void JobHook(const TID& AOrderID) = 0;
};

// A table of orders with clients: its reference-list field of clients.
// Interface {9826671C-AD4E-4F8F-BBF4-85B698DE81BB}.
class IOrdersWithClientsTable
{
public:
    virtual ~IOrdersWithClientsTable() = default;
    virtual TQelRefsField* GetClientsField() = 0;
};

// The order base: name, seller, creation time, search.
class TCustomOrders1Table : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomOrders1Table"); }

    // Raised by one while DeleteCurrentWithSubRecords runs.
    int FDeletingWithSubRecords = 0;
    TQelStringField* FullName = nullptr;
    bool SkipDeleteProcessing = false;

    void InitCreateDateTimeFields(QString& ANamePrefix, QString& ADateCaption, QString& ATimeCaption,
        TQelFieldOptions& AOptions, TQelFieldOptions& ADateOptions, TQelFieldOptions& ATimeOptions) override;
    void InitOwnerEmployeeField(QString& AFieldName, QString& ACaption, TQelFieldOptions& AOptions) override;
    void InitOwnerNameField(QString& ACaption, TQelFieldOptions& AOptions) override;
    // Adds the orders of the clients found in ATable (see the clients).
    void FacadeSubSearch(TQelTable* ATable, const TFacadeSearchResultItems& ATableResultItems,
        TFacadeSearchResultItems& AResultItems) override;

    // The new virtual operations, in the design's slot order.
    virtual void CreateOrderMainFields() { }
    virtual void CreateOrderPriceFields() { }
    virtual void CreateOrderExtraFields() { }
    // The period of the current record.
    virtual TDateTimePeriod CurrentPeriod() = 0;

protected:
    TCustomOrders1Table() = default;
    // Lists show the last added record first; large image 42.
    void Create() override;
    void CreateFields() override;
    void BeforeDelete() override;
    // The seller of an edited order made by a fictive employee becomes the
    // session's employee.
    void BeforePost(int AInsertingIndex, int AEditingIndex) override;
    void DeleteCurrentWithSubRecords(const TQelTableForEachOptions& AOptions) override;
    // The seller of a new order is the session's employee.
    void InitNewRecord() override;
    // Loading, importing or duplicating: the posting rules stay silent.
    bool RulesSuppressed() const;
};

// Key, state, money and the web links.
class TCustomOrders2Table : public TCustomOrders1Table
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomOrders2Table"); }

    TQelEnumField* State = nullptr;
    TQelEnumField* PrevState = nullptr;
    TQelDateField* CancelledOn = nullptr;
    TQelStringField* Key = nullptr;
    TQelCurrencyField* Price = nullptr;
    TQelCurrencyField* PriceReceived = nullptr;
    TQelCurrencyField* PrevPriceReceived = nullptr;
    TQelCurrencyField* PriceNeed = nullptr;
    TQelStringField* CancelLink = nullptr;
    TQelStringField* PrePayLink = nullptr;
    TQelStringField* PayLink = nullptr;

    // A random key of OrderKeyDigits digits (never all zeros) that no loaded
    // order holds; logs "Orders.GenerateNextOrderKey <key>".
    QString GenerateNextOrderKey();

    void DataChanged() override;
    void RefreshUserAccess() override;
    // Mirrors "OrdersDepositMode": the caption of "PriceNeed" and its values.
    void UpdateByGeneralValues() override;
    // "Key" of a duplicate: a fresh key.
    void DuplicateFieldValue(TQelField* AField, Variant& AValue) override;

    void CreateOrderMainFields() override;
    void CreateOrderPriceFields() override;
    void CreateOrderExtraFields() override;

    // The new virtual operations, in the design's slot order.
    // Has no behaviour and is never called.
    virtual void ReservedOrderOperation() { }
    // The number of digits of the order key.
    virtual int OrderKeyDigits() = 0;
    // The orders bound to the current order: none.
    virtual void GetBindedOrdersForCurrent(TIDs& AIDs) { AIDs.clear(); }

protected:
    TCustomOrders2Table() = default;
    void CreateFields() override;
    // A changed state hands the order to the job tables.
    void AfterPost(int AInsertingIndex, int AEditingIndex) override;
    // A changed state to cancelled dates the cancellation.
    void BeforePost(int AInsertingIndex, int AEditingIndex) override;
    // Keeps the state and the paid amount before the edit.
    void AfterEdit() override;
    void InitNewRecord() override;
};

// The orders: dates, rooms and clients.
class TOrdersTable : public TCustomOrders2Table, public IOrdersWithClientsTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOrdersTable"); }

    TQelDateField* DateFrom = nullptr;
    TQelDateField* DateTo = nullptr;
    TQelRefsField* Locations = nullptr; // "RoomID"
    TQelStringField* LocationNames = nullptr;
    TQelRefsField* Clients = nullptr;
    TQelStringField* ClientNames = nullptr;
    TQelBooleanField* FullPriceReceived = nullptr;

    // DateFrom and DateTo with the check-in and check-out time of day.
    TDateTime DateTimeFrom();
    TDateTime DateTimeTo();
    // The display names of the rooms, joined by ", ".
    QString CalcLocationNames(const TIDs& ALocations);
    // The image of a state: 0 -> 57, 2 -> 52, 3 -> 63, 4 -> 64, else 42.
    static int GetImageIndexEx(int AState);

    TQelRefsField* GetClientsField() override { return Clients; }
    // tclImportant while the order is not fully paid.
    TQelTableColoring CurrentColoring(TQelField* AField) override;
    int CurrentImageIndex() override;
    void CreateOrderMainFields() override;
    void CreateOrderPriceFields() override;
    TDateTimePeriod CurrentPeriod() override { return { DateTimeFrom(), DateTimeTo() }; }
    int OrderKeyDigits() override { return 6; }

protected:
    TOrdersTable() = default;
    // Image 42, caption "Заказы" and its description, sorted by "DateFrom".
    void Create() override;
    void CreateFields() override;
};

// The order lines.
class TOrderLivingTable : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOrderLivingTable"); }

    TQelRefField* OrderID = nullptr;
    TQelStringField* CustomName = nullptr; // "Name"
    TQelFloatField* Count = nullptr;
    TQelFloatField* Times = nullptr; // "Days"
    TQelCurrencyField* Price = nullptr;
    TQelPercentField* Discount = nullptr;
    TQelCurrencyField* Summ = nullptr;

    // "Order <order ID>" (in Russian "Заказ <order ID>").
    QString CurrentDisplayName() override;

protected:
    TOrderLivingTable() = default;
    // Caption "Данные по проживанию"; lines are not journaled.
    void Create() override;
    void CreateFields() override;
};

// The sum of an order line of the current record of the fields' table:
// price x count x days (days 1 when ADays is nullptr or empty) less the
// discount percent, rounded as the lines round; Null when the price or the
// count is 0, and (with a warning line) when a product leaves the 64-bit
// range.
void CalcOrderLineSumm(TQelCurrencyField* APrice, TQelFloatField* ACount, TQelFloatField* ADays,
    Variant& AResult, TQelPercentField* ADiscount);
// Makes ASumm a field calculated by CalcOrderLineSumm from the other four
// fields of its table (an order line, or a row shaped like one).
void InitOrderLineSummCalc(TQelCurrencyField* ASumm, TQelCurrencyField* APrice, TQelFloatField* ACount,
    TQelFloatField* ADays, TQelPercentField* ADiscount);
