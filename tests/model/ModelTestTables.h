// Small helpers of the model's tests: a session that grants everything to
// one employee, and the stand-ins the tests add to a database for the
// tables other parts of the model provide (the employees and the general
// settings), used only while the database has no such table.
#pragma once

#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "model/unModelTables.h"

// Every right, the employee EmployeeID.
class TTestUserSession : public IQelUserSession
{
public:
    TID EmployeeID = QStringLiteral("E1");
    bool ReadOrders = true;
    bool HasReadAccess(TQelCustomTable* ATable) const override
    {
        return ReadOrders || ATable->TableName() != QLatin1String("Orders");
    }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
    TID UserEmployee() const override { return EmployeeID; }
};

class TEmployeesStandIn : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TEmployeesStandIn"); }

protected:
    TEmployeesStandIn() = default;
    void CreateFields() override { AddNameField(); }
};

// A list of names only (rooms and the like that test records refer to).
class TNamesTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TNamesTestTable"); }

protected:
    TNamesTestTable() = default;
    void CreateFields() override { AddNameField(); }
};

// The general settings the orders and clients read.
class TGenStandIn : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGenStandIn"); }

protected:
    TGenStandIn() = default;
    void CreateFields() override
    {
        AddBooleanField(QStringLiteral("OrdersDepositMode"), QString());
        AddRefsField(QStringLiteral("OrdersReplaceFictiveCreatorsIDs"), QString(), nullptr);
        AddStringField(QStringLiteral("ClientFileCells"), QString());
    }
};

// The hooks of a test database: the session, and the employees table (the
// registered one, else a stand-in made on first use).
inline void InstallModelTestHooks(TTestUserSession* ASession)
{
    TableHooks().UserSession = [ASession]() -> IQelUserSession* { return ASession; };
    TableHooks().EmployeesTable = [](TQelDataBase* ADataBase) -> TQelTable* {
        if (TQelTable* table = ADataBase->CheckTableCreated(&EmployeesTableSlot))
            return table;
        if (TQelTable* table = ADataBase->TableByName(QStringLiteral("Persons")))
            return table;
        return ADataBase->CreateTable<TEmployeesStandIn>(QStringLiteral("P"), QStringLiteral("Persons"));
    };
}

// The general settings table of the database, a stand-in when it has none.
inline TQelTable* NeedGenTable(TQelDataBase& ADataBase)
{
    if (TQelTable* gen = ADataBase.TableByName(QStringLiteral("Gen")))
        return gen;
    TQelTable* gen = ADataBase.CreateTable<TGenStandIn>(
        QStringLiteral("G"), QStringLiteral("Gen"), { qtoSingleRecordTable });
    return gen;
}

// Sets one general setting (one edit of the single record).
inline void SetGenSetting(TQelDataBase& ADataBase, const QString& AFieldName, const Variant& AValue)
{
    TQelTable* gen = NeedGenTable(ADataBase);
    gen->BeginUpdate();
    gen->SetCurrentRecordIndex(0);
    gen->Edit();
    gen->FieldByName(AFieldName)->SetAsVariant(AValue);
    gen->Post();
    gen->EndUpdate();
    ADataBase.UpdateByGeneralValues();
}
