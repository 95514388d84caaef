// The clients: the guests and the organisations that order. Everything of
// the persons tables with the organisation fields, plus the consent to the
// processing of personal data, a personal discount, the black list, a legal
// guardian, the money of the client's orders (the orders whose first client
// the client is) and the most important state among the client's orders.
//
// Not thread-safe: tables are used on the user interface thread only.
#pragma once

#include "engine/unQelIDs.h"
#include "model/unPersons.h"

class TQelCurrencyField;
class TQelLookupField;
class TQelPercentField;

class TClientsTable : public TCustomExtPersonsTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TClientsTable"); }

    TQelBooleanField* PersonalDataAgreement = nullptr;
    TQelPercentField* Discount = nullptr;
    TQelBooleanField* BlackList = nullptr;
    TQelLookupField* Guardian = nullptr;
    TQelCurrencyField* OrdersPrice = nullptr;
    TQelCurrencyField* OrdersPriceReceived = nullptr;
    TQelCurrencyField* OrdersToPay = nullptr;
    TQelEnumField* OrderState = nullptr;

    // "OrderState" of every client from the states of its orders (living >
    // reservation > check-out > cancelled > repair > any other value); the
    // values are not stored.
    void CalcOrderStates();
    // 83 for an organisation, 24 for a person; black-listed: that image
    // with the overlay 177 in the top left corner.
    static int GetImageIndexEx(bool AIsCompany, bool ABlackList);
    // The rank of an order state: higher is more important; -1 for a value
    // outside the list.
    static int OrderStatePriority(int AState);

    TQelTable* CreateMarksTable() override;
    void InitActualFromField(QString& ACaption, TQelFieldOptions& AOptions) override;
    QString CurrentFileCellsMeta() override;
    int CurrentImageIndex() override;
    void CreateMainFields() override;

protected:
    TClientsTable() = default;
    // Needs the clients module; image 24; caption, description, access
    // item "Clients", facade search order 150; a marks table.
    void Create() override;
    void CurrentMarksChanged() override;

private:
    // Sums a money field of the orders whose first client is the current
    // client (Null without such orders or without the read rights).
    void CalcOrdersMoney(TQelCurrencyField* AResult, const QString& AOrderFieldName);
    void CalcOrdersMoneyColumn(TQelCurrencyField* AResult, const QString& AOrderFieldName);
    TQelTable* OrdersTable() const;
};

// A client as an identifier object: its ID and the client's discount,
// organisation flag, black-list flag and personal-data agreement, read from
// the current record of the clients table.
class TClientIDObject : public TIDObject
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TClientIDObject"); }

    // An object for the current record of the table (nullptr without one).
    static TOwnedPtr<TClientIDObject> CreateFromCurrent(TClientsTable* AClients);

    int Discount = 0;
    bool IsCompany = false;
    bool BlackList = false;
    bool PersonalDataAgreement = false;

protected:
    explicit TClientIDObject(const TID& AID)
        : TIDObject(AID)
    {
    }
};

// The clients module.
constexpr int ModuleClients = 16777216;
