// The fixture of the model's database tests: the model's tables registered
// once per process, a temporary database folder, a fixed clock at UTC and a
// session with machine identifier 1A2.
#pragma once

#include "support/DataBaseTestClock.h"

#include "common/cuIniFiles.h"
#include "engine/unQelDataBase.h"
#include "model/unModelTables.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

inline void EnsureModelTablesRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterModelTableDescriptors(); });
}

class ModelDataBaseFixture : public DataBaseClockFixture
{
protected:
    void SetUp() override
    {
        EnsureModelTablesRegistered();
        DataBaseClockFixture::SetUp();
    }
    std::unique_ptr<TQelDataBase> Open()
    {
        return TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), Ini.get());
    }
};
