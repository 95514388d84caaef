#include "shell/unStartup.h"

#include "card/unCardHooks.h"
#include "card/unSuggestions.h"
#include "common/cuSysUtils.h"
#include "common/ui/cuCommonUi.h"
#include "common/ui/cuProgressForm.h"
#include "common/unImages.h"
#include "controls/baAppCmpns.h"
#include "engine/unMacros.h"
#include "engine/unQelTableSaveFormats.h"
#include "lists/unListHooks.h"
#include "model/unDict.h"
#include "model/unModelTables.h"
#include "model/unModules.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unUtils.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <memory>

namespace {

bool GStarted = false;

} // namespace

void ProgramStartup()
{
    if (GStarted)
        return;
    GStarted = true;

    // Registrations: formats, tables, modules (their libraries add their
    // calls here, in this order).
    RegisterTableSaveFormats();
    RegisterModelTableDescriptors();
    RegisterModelModules();
    InstallModelTableHooks();
    InstallMacrosGlobalValues();

    // Services of the common library's user interface.
    InstallCommonUiServices();
    InstallProgressWindow();

    // Services of the libraries above the kit, in their order.
    InstallShellServices();
    InstallListHooks();
    InstallCardHooks();

    // The views of the navigation (their libraries add their calls here).
}

void ProgramShutdown()
{
    FinalizeSuggestions();
    FreeDictionaries();
    FreeLayerImagesLists();
}

int RunProgram()
{
    QApplication::setApplicationName(QStringLiteral("Quorvin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvin"));
    QApplication::setApplicationVersion(QStringLiteral("8.01"));
    int result = 0;
    try {
        ProgramStartup();
        TGlobalParams params;
        params.Arguments = QApplication::arguments().mid(1);
        auto global = std::make_unique<TGlobal>(std::move(params));
        std::printf("Quorvin 8.01\nWork folder: %s\nDatabases folder: %s\nLogs folder: %s\n",
            qUtf8Printable(QDir::toNativeSeparators(global->WorkPath())),
            qUtf8Printable(QDir::toNativeSeparators(global->DataBasesPath())),
            qUtf8Printable(QDir::toNativeSeparators(global->LogsPath())));
        global.reset();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "Quorvin: %s\n", qUtf8Printable(ExceptionMessage(E)));
        result = 1;
    }
    ProgramShutdown();
    return result;
}
