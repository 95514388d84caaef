// The accounts that may log in to the program. Every account stands for a
// person of the staff: the users table is a person-role table
// (TCustomPersonRolesTable), whose records point at a person and take their
// display name from it. The shell logs a user in with FindUser and then
// fills the user session from the found record (model/unUserSession.h).
//
// Passwords: "Password" holds the salted hash of the password
// (engine/unQelPasswords.h). A post by the user hashes a changed plain
// password, and so does an import (a stored form it brings stays, so a
// round trip loses nothing); loading and replay keep the stored text.
// Older stored forms (plain text, the placeholder, a hash of fewer
// iterations than the current count) still log in, and a login with one of
// them replaces it with a current hash (ApplyPasswordUpgrade).
//
// Not thread-safe: tables are used on the user interface thread only.
#pragma once

#include "engine/unQelTable.h"
#include "generated/cuIconNames.h"

#include <optional>

class TQelBooleanField;
class TQelDataBase;
class TQelIntegerField;
class TQelRefField;
class TQelStringField;
class TCustomPersonsTable;
class TQelTableDescriptors;
struct TQelTableSlot;

// A table whose records are roles of persons: each points at an employee
// (or a client) and is named after it.
class TCustomPersonRolesTable : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomPersonRolesTable"); }

    // "PersonID" in the users table, "EmployeeID" in other role tables.
    TQelRefField* EmployeeID = nullptr;
    // The client of the role (needs module 16777216).
    TQelRefField* ClientID = nullptr;
    // The person's name: the employee's, else the client's.
    TQelStringField* Name = nullptr;

    // The virtual operations, in the design's slot order.
    // Kept for their slots; nothing calls them.
    virtual void RoleReserved1() { }
    virtual void RoleReserved2() { }
    // Creates the person and the client references.
    virtual void CreateRoleRefFields();
    // The reference fields [person, client] and the name fields they look
    // up [the employees' "Name", the clients' "Name"]; a table that does
    // not exist gives no pair.
    virtual void GetRoleNameSources(
        std::vector<TQelCustomRefField*>& ARefFields, std::vector<TQelField*>& ANameFields);
    virtual QString RoleCaption() = 0;
    virtual bool IsRoleAccessibleForTable(TCustomPersonsTable* APersons) = 0;

protected:
    TCustomPersonRolesTable() = default;
    void CreateFields() override;
    void AfterPost(int AInsertingIndex, int AEditingIndex) override;
    void BeforeDelete() override;
};

// The first role record whose person reference is APersonID, inside a read
// bracket; empty when none or for an empty ID.
TID RoleIDByPersonID(TCustomPersonRolesTable* ATable, const TID& APersonID);
// The person reference of the role record ARoleID; empty when not found.
TID PersonIDByRoleID(TCustomPersonRolesTable* ATable, const TID& ARoleID);
// The same element by element (unmatched elements empty).
TIDs PersonIDsToRoleIDs(TCustomPersonRolesTable* ATable, const TIDs& APersonIDs);
TIDs RoleIDsToPersonIDs(TCustomPersonRolesTable* ATable, const TIDs& ARoleIDs);

// The users table "Users".
class TUsersTable : public TCustomPersonRolesTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TUsersTable"); }

    TQelStringField* Login = nullptr;
    TQelStringField* Password = nullptr;
    // "ReadTables" / "WriteTables": access item names, one per line.
    TQelStringField* ReadItems = nullptr;
    TQelStringField* WriteItems = nullptr;
    // The knot text of the extra conditions of the rights.
    TQelStringField* Addits = nullptr;
    TQelBooleanField* SendChangesOnExit = nullptr;
    TQelBooleanField* BlockForOtherAdmins = nullptr;
    TQelBooleanField* CashboxExamOnEnter = nullptr;
    TQelBooleanField* CashboxExamOnExit = nullptr;
    TQelIntegerField* SessionLimitMinutes = nullptr;

    // Walks the accounts in order: a record whose "Login" is ALogin
    // (case-sensitive) makes ALoginValid True; the first of them whose
    // password verifies makes APasswordValid True, its ID AUser, and ends
    // the walk. The result is both flags. Raises nothing.
    // When the found account still holds an older stored form
    // (PasswordNeedsUpgrade), its new hash is made here and kept (never the
    // typed text) for ApplyPasswordUpgrade.
    bool FindUser(
        const QString& ALogin, const QString& APassword, bool& ALoginValid, bool& APasswordValid, TID& AUser);
    // After a login through FindUser (once the session is the found user's):
    // stores the hash made there in place of the older form, in one
    // journaled transaction, unless the stored text changed meanwhile. True
    // when it was written; a failure is logged and raises nothing.
    bool ApplyPasswordUpgrade();
    // 116 for an administrator, 3 otherwise.
    static int GetImageIndexEx(bool AIsAdmin) { return AIsAdmin ? Icon16::Administrator : Icon16::User; }
    // 116 when "WriteTables", trimmed of blanks and control characters, is
    // exactly "Root.Admin"; else 3.
    int CurrentImageIndex() override;
    // The display names of the accounts actual on AActualOnDate (all for
    // 0), readable ones only when ACheckReadAccess, each with its person's
    // (employee's) ID object; then sorted.
    void FillNames(TStringListWithNumSort& ANames, bool ACheckReadAccess, TDateTime AActualOnDate) override;
    // A protected account ("BlockForOtherAdmins") may be changed or deleted
    // only by itself or in god mode; anyone else gets False, or with
    // ARaiseException the message of AccountProtectedText.
    bool CheckAccountProtection(bool ARaiseException);
    // The record checks, then the account's protection.
    bool CurrentCheckWriteAccess(bool ARaiseException, bool AForceDisabled = false) override;
    bool CurrentCheckDeleteAccess(bool ARaiseException, bool AForceDisabled = false) override;

    QString RoleCaption() override { return QStringLiteral("Пользователь программы Quorvin"); }
    bool IsRoleAccessibleForTable(TCustomPersonsTable* APersons) override;
    void DataChanged() override;
    bool FieldChangeTexts(TQelField* AField, const Variant& AOldValue, const Variant& ANewValue,
        QString& AOldText, QString& ANewText) override;
    // The first account: "Root.Admin" in both lists, the password hashed.
    void FillInitialRecords(const TQelTableInitialValues& AValues) override;

protected:
    TUsersTable() = default;
    void Create() override;
    void CreateFields() override;
    // Hashes a changed plain password (not while loading, importing or
    // duplicating).
    void BeforePost(int AInsertingIndex, int AEditingIndex) override;

private:
    // The older stored form FindUser verified, and its replacement.
    struct TPasswordUpgrade
    {
        TID User;
        QString Stored;
        QString Hash;
    };
    std::optional<TPasswordUpgrade> FPasswordUpgrade;
};

// "Данная учетная запись защищена от изменений и удаления".
QString AccountProtectedText();

// The users table of a database (nullptr when none); its slot is
// UsersTableSlot (model/unModelTables.h).
TUsersTable* UsersTable(TQelDataBase* ADataBase);
// Registers "Users" (char name "U", qtoAllowTune, qtoSmallDictionary).
void RegisterUsersTable(TQelTableDescriptors& ADescriptors);
