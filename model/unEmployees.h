// The employees table ("Persons"): the staff of the house. Every user
// account points at an employee, orders record their seller as one and the
// journal records the acting user's employee.
//
// Not thread-safe: tables are used on the user interface thread.
#pragma once

#include "model/unPersons.h"

class TQelTableDescriptors;

class TEmployeesTable : public TCustomPersonsTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TEmployeesTable"); }

    // The marks table "EmployeeGroups" (char name "P1").
    TQelTable* CreateMarksTable() override;
    // The first employee of a new database: AValues.EmployeeID, actual
    // from 22 January 2015 with an open end, named AValues.EmployeeName.
    // A failure cancels the record and passes on.
    void FillInitialRecords(const TQelTableInitialValues& AValues) override;
    // The medical certificate, the work-schedule flag and the user-defined
    // fields of general value "92".
    void CreateMainFields() override;

    TQelStringField* MedicineNumber = nullptr;
    TQelDateField* MedicineFrom = nullptr;
    TQelDateField* MedicineTo = nullptr;
    TQelBooleanField* HideInEmployeeWorkSchedule = nullptr;

protected:
    TEmployeesTable() = default;
    // Image 2, large image 58, caption "Персонал", access item "Persons",
    // change logging off.
    void Create() override;
};

// Row 5 of the model's table kinds: "Persons", char name "P".
void RegisterEmployeesTableDescriptor(TQelTableDescriptors& ADescriptors);
// The owner and editors fields of every table look up in the database's
// employees table (created first when needed).
void InstallEmployeesTableHooks();
