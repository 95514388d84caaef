// The clients section of the navigation (order 6000 in the registry of
// views) and the client entry points other parts call.
//
// TClientsView places the clients grid in column 1 of the start page,
// makes the client card the clients table's add and edit hooks, and adds
// the section's commands: add an organisation, recalculate the order
// states, convert selected persons to organisations, reduce the pictures
// of selected clients. Conversion and reduction check the write access of
// every selected record before anything changes; a refusal raises and
// nothing is written.
//
// User interface thread only.
#pragma once

#include "engine/unQelTable.h"
#include "shell/base/unViews.h"

class TClientsView : public TView
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TClientsView"); }
    void CreateNodes() override;

protected:
    TClientsView() = default;
};

// The class object to register (order 6000).
const TViewClass* ClientsViewClass();

// Each logs its name first.
// With ACompany the initial value "IsCompany" = True goes into a copy of
// the parameters; the person card "Добавление клиента".
bool ClientFormExecuteAddEx(const TAddFormParams& AParams, bool ACompany);
// The clients table's add hook: a person.
bool ClientFormExecuteAdd(const TAddFormParams& AParams);
// An organisation.
bool ClientFormExecuteAddCompany(const TAddFormParams& AParams);
// The clients table's edit hook: the person card "Клиент".
void ClientFormExecuteEdit(const TEditFormParams& AParams);
// The selection dialog "Выберите клиента" over the clients table; True
// and the client's identifier when one was chosen (or added there).
bool ClientFormExecuteSelect(TID& AID);
