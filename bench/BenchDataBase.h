// A database of the hotel's tables in a temporary folder, with the general
// values loaded, for the benchmarks of the attached files (their store
// folders lie in it). One per process: it installs the application session.
#pragma once

#include "common/unApplicationSession.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "model/unGen.h"
#include "model/unModelTables.h"

#include <QTemporaryDir>
#include <memory>

struct TBenchDataBase
{
    TBenchDataBase()
    {
        Session.SetMachineID(QStringLiteral("1A2"));
        SetApplicationSession(&Session);
        InstallModelTableHooks();
        RegisterModelTableDescriptors(Descriptors);
        Base = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), nullptr, &Descriptors);
        Base->SetDataBaseID(QStringLiteral("BENCHDB"));
        Gen = dynamic_cast<TGenTable*>(Base->Table(&GenTableSlot));
        Gen->IncRefCount();
        Gen->LoadInitialRecords(TQelTableInitialValues::Create());
    }
    ~TBenchDataBase()
    {
        Gen->DecRefCount();
        Base.reset();
        SetApplicationSession(nullptr);
    }
    TBenchDataBase(const TBenchDataBase&) = delete;
    TBenchDataBase& operator=(const TBenchDataBase&) = delete;

    QTemporaryDir Dir;
    TApplicationSession Session;
    TQelTableDescriptors Descriptors;
    std::unique_ptr<TQelDataBase> Base;
    TGenTable* Gen = nullptr;
};
