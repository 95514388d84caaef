// The own companies table ("OwnCompanies"): the organisations on whose
// behalf documents are printed when the database works for more than one
// (module 40). Without that module the one default own company lives in
// the general values.
//
// Not thread-safe: tables are used on the user interface thread.
#pragma once

#include "model/unPersons.h"

class TQelTableDescriptors;

class TOwnCompaniesTable : public TCustomExtPersonsTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOwnCompaniesTable"); }

    // The organisation fields, then the user-defined fields of general
    // value "95".
    void CreateMainFields() override;

protected:
    // An own company: its organisation fields need no module.
    TOwnCompaniesTable() { FIsOwnCompany = true; }
    // Module 40, caption "Собственные организации", image 83.
    void Create() override;
    // The persons' fields, with the 47 cells only a natural person has
    // switched off (custom inactive).
    void CreateFields() override;
};

// Row 8 of the model's table kinds: "OwnCompanies", char name "C".
void RegisterOwnCompaniesTableDescriptor(TQelTableDescriptors& ADescriptors);
