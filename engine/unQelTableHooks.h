// What the table layer asks of the parts built above it: the employees
// and own companies tables of the owner fields, the user session, the general
// values and the database's folders. Each
// service is a replaceable function with the least default; the parts that
// provide the service (and tests) install their own.
//
// Not thread-safe: installed while the program starts, used on the user
// interface thread.
#pragma once

#include "engine/unQelCommon.h"
#include "engine/unQelIDs.h"
#include "engine/unQelTable.h"

#include <QList>
#include <QString>
#include <functional>

class TQelDataBase;

// The user session as the table layer sees it. The empty session (no user
// logged in) grants nothing.
class IQelUserSession
{
public:
    virtual ~IQelUserSession() = default;
    virtual TQelDataBase* DataBase() const { return nullptr; }
    virtual bool HasReadAccess(TQelCustomTable*) const { return false; }
    virtual bool HasWriteAccess(TQelCustomTable*) const { return false; }
    // The extra conditions of the rights; nullptr when none. Owned by the
    // session.
    virtual const TAccessItemAddits* GetReadAccessItemAddits(TQelCustomTable*) const { return nullptr; }
    virtual const TAccessItemAddits* GetWriteAccessItemAddits(TQelCustomTable*) const { return nullptr; }
    // The employee of the logged-in user; empty when none.
    virtual TID UserEmployee() const { return TID(); }
    // Unrestricted mode.
    virtual bool GodMode() const { return false; }
    // In god mode, the user's rights still apply.
    virtual bool GodModeUseUserRights() const { return false; }
    // The rights of an access item by name ("Root.Admin" grants all).
    virtual bool HasReadAccess(const QString& /*AItemName*/) const { return false; }
    virtual bool HasWriteAccess(const QString& /*AItemName*/) const { return false; }
    // True when both IDs are empty; otherwise the user's employee must carry
    // AAccessWithMark (when given) and must not carry AAccessWithoutMark.
    virtual bool HasAccessByMarks(const TID& AAccessWithMark, const TID& AAccessWithoutMark) const
    {
        return AAccessWithMark.isEmpty() && AAccessWithoutMark.isEmpty();
    }
    // Whether the owner employee (or partner) of a record is the user.
    virtual bool IsUser(const TID& /*AUserEmployee*/, const TID& /*AUserPartner*/) const { return false; }
    // The own company the user works for; empty when none.
    virtual TID UserOwnCompany() const { return TID(); }
};

struct TQelTableHooks
{
    // The employees table of the database (created first when needed), for
    // the owner and editors fields. Default: none.
    std::function<TQelTable*(TQelDataBase* ADataBase)> EmployeesTable;
    // The current user session; nullptr (the default) acts as the empty
    // session.
    std::function<IQelUserSession*()> UserSession;
    // The enabled modules of a database. Default: none.
    std::function<QList<int>(TQelDataBase* ADataBase)> EnabledModules;
    // The data folder of a database. Default: empty.
    std::function<QString(TQelDataBase* ADataBase)> DataFolder;
    // The general value of a key (the configuration text of user-data
    // fields). Default: empty.
    std::function<QString(TQelCustomTable* ATable, const TID& AKey)> GeneralValue;
    // The own companies table of a database (created first when needed);
    // nullptr (the default) when there is none.
    std::function<TQelTable*(TQelDataBase* ADataBase)> OwnCompaniesTable;
    // The general setting "DefaultOwnCompany" of a database. Default: empty.
    std::function<TID(TQelDataBase* ADataBase)> DefaultOwnCompany;
    // The general value of a key of a database (the own organisation's
    // details). Default: empty.
    std::function<QString(TQelDataBase* ADataBase, const TID& AKey)> GeneralValueOf;
};

// The hooks in force.
TQelTableHooks& TableHooks();
// Puts every hook back to its default.
void ResetTableHooks();
// The session in force, never nullptr (the empty session when none).
IQelUserSession& CurrentUserSession();
