// What the widget benchmarks on the model's tables share: a database folder
// of their own with sessions that may do everything, and their main().
#pragma once

#include "bench/BenchMain.h"
#include "common/cuIniFiles.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "model/unModelTables.h"

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

// A user session that may read and write every table.
class TBenchSession : public IQelUserSession
{
public:
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

inline TBenchSession BenchSession;

// A temporary database folder with its state file, the application session
// of the machine AMachineID and BenchSession as the user session, both
// taken back when it ends. A database made in it must be freed first.
class TBenchFolder
{
public:
    explicit TBenchFolder(const QString& AMachineID)
        : FIni(FDir.filePath(QStringLiteral("State.ini")))
    {
        FSession.SetMachineID(AMachineID);
        SetApplicationSession(&FSession);
        TableHooks().UserSession = []() -> IQelUserSession* { return &BenchSession; };
    }
    ~TBenchFolder()
    {
        TableHooks().UserSession = nullptr;
        SetApplicationSession(nullptr);
    }
    TBenchFolder(const TBenchFolder&) = delete;
    TBenchFolder& operator=(const TBenchFolder&) = delete;

    std::unique_ptr<TQelDataBase> CreateDataBase()
    {
        return TQelDataBase::CreateEx(FDir.path(), QStringLiteral("Data"), &FIni);
    }

private:
    QTemporaryDir FDir;
    TIniFile FIni;
    TApplicationSession FSession;
};

// The main() of a widget benchmark, started as the program starts: the
// time zone read once, an offscreen application, the model's tables and
// hooks, then AInstallHooks (the list or the card hooks).
inline int RunModelUiBenchmarks(int& argc, char** argv, void (*AInstallHooks)())
{
    ReadLocalTimeZoneOnce();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterModelTableDescriptors();
    InstallModelTableHooks();
    AInstallHooks();
    return RunBenchmarks(argc, argv);
}
