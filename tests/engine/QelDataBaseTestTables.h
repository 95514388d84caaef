// A small schema for the database tests: an accounts table with a text, a
// counter and a money balance whose edits travel as differences, a rooms
// table, and a general settings table that loads first and needs the
// persons table while it is being set up.
#pragma once

#include "engine/unQelDataBase.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"

#include <QStringList>

inline const TQelTableSlot AccountsSlot { "Accounts" };
inline const TQelTableSlot RoomsSlot { "Rooms" };
inline const TQelTableSlot GenSlot { "Gen" };
inline const TQelTableSlot PersonsSlot { "Persons" };

// Names of the test tables in the order they were freed.
inline QStringList& FreedTestTables()
{
    static QStringList names;
    return names;
}

class TDbTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TDbTestTable"); }
    int UpdateByGeneralValuesCalls = 0;
    int RefreshUserAccessCalls = 0;
    int UpdateActiveCalls = 0;
    void UpdateByGeneralValues() override
    {
        ++UpdateByGeneralValuesCalls;
        TQelTable::UpdateByGeneralValues();
    }
    void RefreshUserAccess() override
    {
        ++RefreshUserAccessCalls;
        TQelTable::RefreshUserAccess();
    }
    void UpdateActiveByModules() override
    {
        ++UpdateActiveCalls;
        TQelTable::UpdateActiveByModules();
    }

protected:
    TDbTestTable() = default;
    void BeforeDestruction() override
    {
        FreedTestTables().append(TableName());
        TQelTable::BeforeDestruction();
    }
};

class TAccountsTable : public TDbTestTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TAccountsTable"); }
    TQelStringField* AccountName = nullptr;
    TQelIntegerField* Count = nullptr;
    TQelCurrencyField* Balance = nullptr;
    // "<file name without folder>:<A|E|D>" per applied action.
    QStringList ActionsLoaded;
    // An applied action on this ID raises (a replay failing part-way).
    QString FailOnID;

    void TransactionActionLoaded(const QString& AFileName, TQelTransaction* ATransaction, bool AAdded,
        bool AEdited, bool ADeleted) override
    {
        ActionsLoaded.append(AFileName.section(u'/', -1) + u':'
            + (AAdded          ? u'A'
                    : AEdited  ? u'E'
                    : ADeleted ? u'D'
                               : u'?'));
        if (!FailOnID.isEmpty() && Cur() == FailOnID)
            throw Exception(QStringLiteral("replay failed"));
        (void)ATransaction;
    }
    // "ID:name/count/balance" of every record, by ID.
    QString Dump()
    {
        QStringList rows;
        for (int i = 0; i < RecordCount(); ++i) {
            SetCurrentRecordIndex(i);
            rows.append(Cur() + u':' + AccountName->Value() + u'/'
                + (Count->IsNull() ? QString() : QString::number(Count->Value())) + u'/'
                + (Balance->IsNull() ? QString() : Balance->Value().ToString()));
        }
        rows.sort();
        return rows.join(QStringLiteral(" "));
    }

protected:
    TAccountsTable() = default;
    void CreateFields() override
    {
        AccountName = TQelField::CreateEx<TQelStringField>(this, QStringLiteral("AccountName"));
        Count = TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("Count"));
        Balance = TQelField::CreateEx<TQelCurrencyField>(
            this, QStringLiteral("Balance"), QString(), { foTransactionDifference });
    }
};

class TPersonsTestTable : public TDbTestTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPersonsTestTable"); }

protected:
    TPersonsTestTable() = default;
};

// Loads first and needs the persons table during its own set-up.
class TGenTestTable : public TDbTestTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGenTestTable"); }
    TQelTable* PersonsSeen = nullptr;

protected:
    TGenTestTable() = default;
    void CreateFields() override
    {
        auto* dataBase = static_cast<TQelDataBase*>(DataBase());
        PersonsSeen = dataBase->CheckTableCreated(&PersonsSlot);
    }
};

// The registry of the test schema, in registration order: Accounts (A),
// Rooms (R), Gen (G, loads first), Persons (P).
inline const TQelTableDescriptors& TestTableDescriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&AccountsSlot, TQelTableClass::Of<TAccountsTable>(), QStringLiteral("A"),
            QStringLiteral("Accounts"), {});
        d.Add(
            &RoomsSlot, TQelTableClass::Of<TDbTestTable>(), QStringLiteral("R"), QStringLiteral("Rooms"), {});
        d.Add(&GenSlot, TQelTableClass::Of<TGenTestTable>(), QStringLiteral("G"), QStringLiteral("Gen"),
            { qtoLoadFirst, qtoSingleRecordTable });
        d.Add(&PersonsSlot, TQelTableClass::Of<TPersonsTestTable>(), QStringLiteral("P"),
            QStringLiteral("Persons"), {});
        return d;
    }();
    return descriptors;
}
