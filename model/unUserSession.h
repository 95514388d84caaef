// The logged-in user of the running program: who the user is, which
// employee and own company stand behind the user, and which access items
// the user may read and write, with the extra conditions of each right.
//
// One session exists per process (UserSession); the program creates it at
// start-up (CreateUserSession), fills it after each login from the users
// table's current record (InitByCurrentUser) and empties it when the user
// session closes (Clear). Every access check of the tables goes through it:
// CreateUserSession installs it as the table layer's session.
//
// Access items are names; a right is held when the name is in the read or
// write list, and "Root.Admin" in a list grants every item of that kind.
// The lists are sorted and case-sensitive: "users" is not "Users".
//
// Ownership: the session owns the extra-condition objects it hands out,
// shared with whoever keeps them (TAccessItemAdditsPtr), so an object kept
// across Clear or a new login stays valid (it is no longer the session's).
//
// Not thread-safe: used on the user interface thread only.
#pragma once

#include "common/cuDateUtils.h"
#include "engine/unQelCommon.h"
#include "engine/unQelTableHooks.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class TQelDataBase;
class TQelCustomTable;

using TAccessItemAdditsPtr = std::shared_ptr<TAccessItemAddits>;

// The access item that grants every item of its kind.
extern const QString RootAdminAccessItem; // "Root.Admin"
// The write item of administrators.
extern const QString UsersAccessItem; // "Users"

class TUserSession : public IQelUserSession
{
public:
    // Logs "UserSession.Create"; empty user and lists, LogUserActions True.
    TUserSession();
    // Logs "UserSession.Destroy".
    ~TUserSession() override;
    TUserSession(const TUserSession&) = delete;
    TUserSession& operator=(const TUserSession&) = delete;

    // The database whose users table InitByCurrentUser reads (not owned;
    // nullptr: none).
    TQelDataBase* DataBase() const override { return FDataBase; }
    void SetDataBase(TQelDataBase* AValue) { FDataBase = AValue; }

    const TID& User() const { return FUser; }
    TID UserEmployee() const override { return FUserEmployee; }
    TID UserOwnCompany() const override { return FUserOwnCompany; }
    void SetUserOwnCompany(const TID& AValue) { FUserOwnCompany = AValue; }
    const TID& UserFilial() const { return FUserFilial; }
    void SetUserFilial(const TID& AValue) { FUserFilial = AValue; }
    bool GodMode() const override { return FGodMode; }
    bool GodModeUseUserRights() const override { return FGodModeUseUserRights; }
    bool LogUserActions() const { return FLogUserActions; }
    bool SendChangesOnExit() const { return FSendChangesOnExit; }
    // The program clock's local time of the last login; 0 after Clear.
    TDateTime LoginDateTime() const { return FLoginDateTime; }
    // HasWriteAccess("Users").
    bool IsAdmin() const { return HasWriteAccess(UsersAccessItem); }

    // The sorted lists of item names (for display and tests).
    const QStringList& ReadItems() const { return FReadItems; }
    const QStringList& WriteItems() const { return FWriteItems; }
    const TIDs& EmployeeMarks() const { return FEmployeeMarks; }

    // Logs "UserSession.Clear"; empties the user, employee, own company,
    // branch, flags (LogUserActions back to True), lists and extra
    // conditions, LoginDateTime 0. The employee marks stay.
    void Clear();
    // Fills the session from the current record of the database's users
    // table (nobody when there is no current record). Raises nothing.
    void InitByCurrentUser(bool AGodMode, bool AGodModeUseUserRights);

    // God mode without the user's rights, the admin flag of the kind, or the
    // name in the list of the kind.
    bool HasReadAccess(const QString& AItemName) const override;
    bool HasWriteAccess(const QString& AItemName) const override;
    // True for a table without a database; else the check of the table's
    // access item name.
    bool HasReadAccess(TQelCustomTable* ATable) const override;
    bool HasWriteAccess(TQelCustomTable* ATable) const override;

    // The extra conditions of the item's right: an empty object is made and
    // kept for an item that has none, so the result is never nullptr.
    TAccessItemAdditsPtr GetReadAccessItemAddits(const QString& AItemName) const;
    TAccessItemAdditsPtr GetWriteAccessItemAddits(const QString& AItemName) const;
    // The same for the table's access item name.
    const TAccessItemAddits* GetReadAccessItemAddits(TQelCustomTable* ATable) const override;
    const TAccessItemAddits* GetWriteAccessItemAddits(TQelCustomTable* ATable) const override;

    // True when both IDs are empty. Otherwise False without an employee,
    // False when AAccessWithMark is given and the employee's marks lack it,
    // False when AAccessWithoutMark is given and the marks hold it; else True.
    bool HasAccessByMarks(const TID& AAccessWithMark, const TID& AAccessWithoutMark) const override;
    // The user has an employee and it is AUserEmployee (AUserPartner is not
    // consulted).
    bool IsUser(const TID& AUserEmployee, const TID& AUserPartner) const override;

private:
    using TAdditsList = std::map<QString, TAccessItemAdditsPtr>;
    static TAccessItemAdditsPtr NeedAddits(TAdditsList& AList, const QString& AItemName);
    // At login, after the rights: the extra conditions of the access items
    // from their knot text.
    void LoadAddits(const QString& AText);

    TQelDataBase* FDataBase = nullptr;
    TID FUser;
    TID FUserEmployee;
    TID FUserOwnCompany;
    TID FUserFilial;
    bool FGodMode = false;
    bool FGodModeUseUserRights = false;
    bool FLogUserActions = true;
    bool FSendChangesOnExit = false;
    bool FHasAdminReadRights = false;
    bool FHasAdminWriteRights = false;
    QStringList FReadItems;
    QStringList FWriteItems;
    mutable TAdditsList FReadAddits;
    mutable TAdditsList FWriteAddits;
    TIDs FEmployeeMarks;
    TDateTime FLoginDateTime = 0;
};

// The process's session; nullptr before CreateUserSession and after
// FreeUserSession.
TUserSession* UserSession();
// Creates the process's session (freeing an earlier one) and installs it
// as the table layer's session.
TUserSession* CreateUserSession();
// Frees the process's session and uninstalls it; nothing without one.
void FreeUserSession();

// The lines of a text split at CR LF, LF or CR, sorted (ordinal,
// case-sensitive) without repeats; the empty piece after a final line break
// is no line.
QStringList SortedItemLines(const QString& AText);
// The items joined by ","; an item that is empty or holds a blank, a
// control character, a comma or a double quote is double-quoted with inner
// quotes doubled.
QString StringsCommaText(const QStringList& AItems);
