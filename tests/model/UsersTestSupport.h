// The fixture of the session, users and log tests: a database folder with a
// small employees table ("Persons": "Name" and the marks "MR"), the users
// table and the log table, a fixed clock at UTC, machine identifier 1A2 and
// the process's user session.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelPasswords.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactionNames.h"
#include "model/unUserSession.h"
#include "model/unUsers.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Stands in for the employees table: a name and marks.
class TUsersEmployeesStandIn : public TQelTable
{
    // The constructor is protected, and this friendship lets TObjectFactory call it.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TUsersEmployeesStandIn"); }
    // Both fields are null until CreateFields fills them, and AddEmployee writes through them.
    TQelStringField* EmpName = nullptr;
    TQelRefsField* EmpMarks = nullptr;

protected:
    TUsersEmployeesStandIn() = default;
    void CreateFields() override
    {
        EmpName = AddNameField();
        EmpName->SetMacro(QStringLiteral("NAME"));
        // The marks field MR is hidden and refers to no table.
        EmpMarks = AddRefsField(QStringLiteral("MR"), QStringLiteral("Метки"), nullptr, { foHidden });
    }
};

// SetUp registers the same slot under code "P", and the EmployeesTable hook looks the table up by
// it.
inline const TQelTableSlot UsersEmployeesStandInSlot { "Persons" };

// Now returns the fixed Value that the test sets, and TickCount always returns 0.
class TUsersClock : public IClockProvider
{
public:
    TDateTime Value = 0;
    TDateTime Now() override { return Value; }
    int64_t TickCount() override { return 0; }
};

// A zero offset makes the program's local time equal UTC.
class TUsersUtcClock : public TDateTimeObject
{
protected:
    int UtcOffsetSeconds() const override { return 0; }
};

class UsersFixture : public ::testing::Test
{
protected:
    // The clock, the machine identifier and a zero transaction stamp are set before any database
    // opens. Descriptors are complete before the hooks and the user session are made. Each test
    // calls Open itself.
    void SetUp() override
    {
        ResetTableHooks();
        SetPasswordHashIterations(1000);
        SetClockProvider(&Clock);
        SetDateTimeObject(&ProgramClock);
        AppSession = std::make_unique<TApplicationSession>();
        AppSession->SetMachineID(QStringLiteral("1A2"));
        SetApplicationSession(AppSession.get());
        SetLastTransactionStamp(0);
        Clock.Value = EncodeDate(2024, 2, 9) + EncodeTime(13, 45, 1, 7);
        Ini = std::make_unique<TIniFile>(Dir.filePath(QStringLiteral("State.ini")));
        // The employees table is registered as a small dictionary, before the users table.
        Descriptors.Add(&UsersEmployeesStandInSlot, TQelTableClass::Of<TUsersEmployeesStandIn>(),
            QStringLiteral("P"), QStringLiteral("Persons"), { qtoSmallDictionary });
        RegisterUsersTable(Descriptors);
        // Derived fixtures add their own tables here, before the hooks and the session exist.
        AddMoreDescriptors(Descriptors);
        InstallHooks();
        CreateUserSession();
    }
    void TearDown() override
    {
        // Close runs before FreeUserSession, because Close detaches the database from the session.
        Close();
        FreeUserSession();
        SetApplicationSession(nullptr);
        SetDateTimeObject(nullptr);
        SetClockProvider(nullptr);
        OnDataBaseTransactionSaved() = nullptr;
        ResetTableHooks();
        SetPasswordHashIterations(0);
    }
    virtual void AddMoreDescriptors(TQelTableDescriptors&) { }
    void InstallHooks()
    {
        TableHooks().EmployeesTable = [](TQelDataBase* ADataBase) {
            return ADataBase->CheckTableCreated(&UsersEmployeesStandInSlot);
        };
    }
    void Open()
    {
        // The session is given the new database before the employees and users tables are taken
        // and referenced.
        Db = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), Ini.get(), &Descriptors);
        UserSession()->SetDataBase(Db.get());
        Employees = dynamic_cast<TUsersEmployeesStandIn*>(Db->Table(&UsersEmployeesStandInSlot));
        Users = UsersTable(Db.get());
        Employees->IncRefCount();
        Users->IncRefCount();
    }
    void Close()
    {
        // The session is checked first, since Close can run when no session exists.
        if (UserSession())
            UserSession()->SetDataBase(nullptr);
        Employees = nullptr;
        Users = nullptr;
        Db.reset();
    }
    TID AddEmployee(const QString& AName, const TIDs& AMarks = {})
    {
        // The bracket is ended only after Cur() has read the new record's identifier.
        TUpdateBracket bracket(Employees);
        Employees->Append();
        Employees->EmpName->SetValue(AName);
        Employees->EmpMarks->SetValue(AMarks);
        Employees->Post();
        const TID id = Employees->Cur();
        bracket.End();
        return id;
    }
    TID AddUser(const QString& ALogin, const QString& APassword, const TID& AEmployee, const QString& ARead,
        const QString& AWrite, const QString& AAddits = QString())
    {
        TUpdateBracket bracket(Users, false);
        Users->Append();
        Users->EmployeeID->SetValue(AEmployee);
        Users->Login->SetValue(ALogin);
        Users->Password->SetValue(APassword);
        Users->ReadItems->SetValue(ARead);
        Users->WriteItems->SetValue(AWrite);
        Users->Addits->SetValue(AAddits);
        Users->Post();
        const TID id = Users->Cur();
        bracket.End();
        return id;
    }
    // Makes the account current and logs it in.
    void LogIn(const TID& AUser, bool AGodMode = false, bool AGodModeUseUserRights = false)
    {
        // InitByCurrentUser reads the current record, so Locate must move to the account first.
        // UserDefined then passes the logged-in user to the database.
        Users->Locate(AUser);
        UserSession()->InitByCurrentUser(AGodMode, AGodModeUseUserRights);
        Db->UserDefined();
    }
    // The path ends with a slash so that file names can be appended directly.
    QString DataPath() const { return Dir.filePath(QStringLiteral("Data")) + u'/'; }
    QStringList DataFiles(const QString& AMask = QStringLiteral("*.ts")) const
    {
        // Only files are listed, sorted by name. The default mask selects the transaction files.
        return QDir(DataPath()).entryList({ AMask }, QDir::Files, QDir::Name);
    }

    QTemporaryDir Dir;
    TUsersClock Clock;
    TUsersUtcClock ProgramClock;
    std::unique_ptr<TApplicationSession> AppSession;
    std::unique_ptr<TIniFile> Ini;
    TQelTableDescriptors Descriptors;
    std::unique_ptr<TQelDataBase> Db;
    TUsersEmployeesStandIn* Employees = nullptr;
    TUsersTable* Users = nullptr;
};
