// What the table layer asks of the parts built above it: the marks tables,
// the employees table of the owner fields, the user session, the general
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
};

struct TQelTableHooks
{
    // Creates through the database the marks table of a table (named ANAme,
    // char name "Y", options qtoAllowImport, qtoSmallDictionary). Default:
    // no marks table.
    std::function<TQelTable*(TQelDataBase* ADataBase, const QString& AName, const QString& ACharName,
        const TQelTableOptions& AOptions)>
        CreateMarksTable;
    // Makes AOwnerTable the owner table of a marks table. Default: nothing.
    std::function<void(TQelTable* AMarksTable, TQelCustomTable* AOwnerTable)> SetMarksOwnerTable;
    // The marks of a marks table that new records get: those actual on
    // ADate and enabled for new records, in the marks table's order.
    // Default: none.
    std::function<TIDs(TQelTable* AMarksTable, TDateTime ADate)> MarksForNewRecords;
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
    // Sets the automatic marks of the current record of a table with a
    // marks table before it is posted. Default: nothing.
    std::function<void(TQelTable* ATable)> UpdateAutomaticMarksForCurrent;
};

// The hooks in force.
TQelTableHooks& TableHooks();
// Puts every hook back to its default.
void ResetTableHooks();
// The session in force, never nullptr (the empty session when none).
IQelUserSession& CurrentUserSession();
