#include "shell/unPluginManager.h"

#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUiServices.h"
#include "shell/base/unGlobal.h"
#include "shell/unMainForm.h"
#include "shell/unMainFormParts.h"
#include "shell/unPluginClasses.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const TLocalizedText SNoInitFunction { u"The plug-in has no Init function",
    u"В плагине не обнаружена функция Init" };

const QvGuid IIDAppCommands = QV_IID_IPluginAppCommands;
const QvGuid IIDDataBaseCommands = QV_IID_IPluginDataBaseCommands;

// A call into a plug-in: an escaping C++ exception becomes ours, naming
// the plug-in and the call.
template <class F> auto CallPlugin(const TPlugin* APlugin, const char* ACall, F&& AFunc)
{
    const auto failed = [&](const QString& AText) {
        return Exception(QStringLiteral("%1: %2: %3").arg(APlugin->ShortName(), QLatin1String(ACall), AText));
    };
    try {
        return AFunc();
    } catch (const std::exception& E) {
        throw failed(QString::fromLocal8Bit(E.what()));
    } catch (...) {
        throw failed(QStringLiteral("unknown exception"));
    }
}

// A failure code of a plug-in call raises.
void CheckResult(const TPlugin* APlugin, const char* ACall, int32_t ACode)
{
    if (QV_FAILED(ACode))
        throw Exception(QStringLiteral("%1: %2: %3")
                            .arg(APlugin->ShortName(), QLatin1String(ACall), PluginResultText(ACode)));
}

void ReleasePlugin(const TPlugin* APlugin, QvUnknown* AObject)
{
    if (AObject && AObject->Vtbl && AObject->Vtbl->Release)
        CallPlugin(APlugin, "Release", [&] { return AObject->Vtbl->Release(AObject); });
}

// Logged as the application's handler does, then shown.
void LogAndShow(const std::exception& E)
{
    WriteLogException(E);
    ShowException(E);
}

// The caption sink: copies the text.
void SetText(void* AContext, const char* AText, int32_t ALength)
{
    *static_cast<QString*>(AContext) = PluginText(AText, ALength);
}

// Why a folder or file may not be trusted; empty when it may. The path is
// looked at by its bytes, as it is loaded.
QString UntrustedReason(const QString& APath, bool AFolder)
{
    struct stat st = {};
    if (APath.contains(QChar(u'\0')) || ::stat(EncodeFileName(APath).constData(), &st) != 0)
        return QStringLiteral("%1 cannot be read").arg(ShownPath(APath));
    if (AFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a %2")
            .arg(ShownPath(APath), AFolder ? QStringLiteral("folder") : QStringLiteral("file"));
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral("%1 belongs to another user").arg(ShownPath(APath));
    // Others may not replace what lies in a folder with the sticky bit.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(AFolder && (st.st_mode & S_ISVTX)))
        return QStringLiteral("%1 is writable by group or others").arg(ShownPath(APath));
    return QString();
}

// The first untrusted folder from APath's folder up to the root.
QString UntrustedFolders(const QString& APath)
{
    QString folder = QFileInfo(APath).absolutePath();
    while (true) {
        const QString reason = UntrustedReason(folder, true);
        if (!reason.isEmpty())
            return reason;
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder || folder == QStringLiteral("/"))
            return QString();
        folder = parent;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TPluginCommand

TPlugin* TPluginCommand::Plugin() const
{
    return static_cast<TPlugin*>(Owner());
}

QString TPluginCommand::GetCaption()
{
    QString caption;
    TPlugin* plugin = Plugin();
    QvPluginCommands* list = plugin->QueryCommands(ListIID());
    if (!list)
        return caption;
    try {
        QvTextSink sink { &caption, &SetText };
        const int32_t code = CallPlugin(
            plugin, "GetCaption", [&] { return list->Vtbl->GetCaption(list, FCommandIndex, &sink); });
        CheckResult(plugin, "GetCaption", code);
    } catch (const std::exception& E) {
        caption.clear();
        WriteLogException(E);
    }
    ReleasePlugin(plugin, reinterpret_cast<QvUnknown*>(list));
    return caption;
}

void TPluginCommand::Execute()
{
    TPlugin* plugin = Plugin();
    WriteLog(QStringLiteral("Plugin.Execute ") + plugin->ShortName());
    QvPluginCommands* list = plugin->QueryCommands(ListIID());
    if (!list)
        return;
    std::exception_ptr error;
    const auto keep = [&error] {
        if (!error)
            error = std::current_exception();
    };
    try {
        CallPlugin(
            plugin, "Execute", [&] { return list->Vtbl->Execute(list, FCommandIndex, PluginQelApp()); });
    } catch (...) {
        keep();
    }
    try {
        ReleasePlugin(plugin, reinterpret_cast<QvUnknown*>(list));
    } catch (...) {
        keep();
    }
    // What the command changed, also before a failure, reaches a transaction file.
    try {
        ClosePluginTransactions();
    } catch (...) {
        keep();
    }
    if (error)
        std::rethrow_exception(error);
}

const QvGuid& TPluginAppCommand::ListIID() const
{
    return IIDAppCommands;
}

const QvGuid& TPluginDataBaseCommand::ListIID() const
{
    return IIDDataBaseCommands;
}

// ---------------------------------------------------------------------------
// TPlugin

QString TPlugin::ShortName() const
{
    return QFileInfo(FFileName).fileName();
}

QvPluginCommands* TPlugin::QueryCommands(const QvGuid& AIID) const
{
    if (!FPlugin || !FPlugin->Vtbl || !FPlugin->Vtbl->QueryInterface)
        return nullptr;
    void* result = nullptr;
    const int32_t code = CallPlugin(
        this, "QueryInterface", [&] { return FPlugin->Vtbl->QueryInterface(FPlugin, &AIID, &result); });
    if (QV_FAILED(code) || !result)
        return nullptr;
    auto* list = static_cast<QvPluginCommands*>(result);
    return list->Vtbl ? list : nullptr;
}

template <class TCommand> void TPlugin::AddCommands(const QvGuid& AIID)
{
    QvPluginCommands* list = QueryCommands(AIID);
    if (!list)
        return;
    int32_t count = 0;
    try {
        CheckResult(this, "GetCount",
            CallPlugin(this, "GetCount", [&] { return list->Vtbl->GetCount(list, &count); }));
    } catch (...) {
        ReleasePlugin(this, reinterpret_cast<QvUnknown*>(list));
        throw;
    }
    ReleasePlugin(this, reinterpret_cast<QvUnknown*>(list));
    for (int32_t i = 0; i < count; ++i)
        AdoptSub(New<TCommand>(int(i)));
}

void TPlugin::Load()
{
    WriteLog(QStringLiteral("Plugin.Load ") + ShownPath(ShortName()));
    ::dlerror();
    // By its bytes, as it was listed and checked.
    FHandle = FFileName.contains(QChar(u'\0'))
        ? nullptr
        : ::dlopen(EncodeFileName(FFileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
        const char* error = ::dlerror();
        throw Exception(error ? QString::fromLocal8Bit(error)
                              : QStringLiteral("%1 cannot be loaded").arg(ShownPath(FFileName)));
    }
    FInit = reinterpret_cast<QvPluginInitProc>(::dlsym(FHandle, "Init"));
    FDone = reinterpret_cast<QvPluginDoneProc>(::dlsym(FHandle, "Done"));
    try {
        if (!FInit)
            throw Exception(GetLocalizedString(SNoInitFunction));
        QvUnknown* plugin = nullptr;
        const int32_t code = CallPlugin(this, "Init", [&] { return FInit(&plugin); });
        CheckResult(this, "Init", code);
        FPlugin = plugin;
        AddCommands<TPluginAppCommand>(IIDAppCommands);
        AddCommands<TPluginDataBaseCommand>(IIDDataBaseCommands);
    } catch (const std::exception& E) {
        LogAndShow(E);
    }
}

void TPlugin::Unload()
{
    WriteLog(QStringLiteral("Plugin.Unload ") + ShortName());
    if (!FHandle)
        return;
    ClearSub();
    std::exception_ptr error;
    try {
        QvUnknown* plugin = FPlugin;
        FPlugin = nullptr;
        ReleasePlugin(this, plugin);
    } catch (...) {
        error = std::current_exception();
    }
    if (FDone) {
        try {
            CheckResult(this, "Done", CallPlugin(this, "Done", [&] { return FDone(); }));
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (::dlclose(FHandle) != 0) {
        const char* text = ::dlerror();
        WriteLogError(QStringLiteral("Plugin.Unload ") + (text ? QString::fromLocal8Bit(text) : ShortName()));
    }
    FHandle = nullptr;
    FInit = nullptr;
    FDone = nullptr;
    if (error)
        std::rethrow_exception(error);
}

// ---------------------------------------------------------------------------
// TPlugins

void TPlugins::LoadPlugins(const QString& APath)
{
    WriteLog(QStringLiteral("LoadPlugins"));
    FLoaded = true;
    // The folder listed by its bytes, as every file in it is then loaded.
    QString folder = QDir(APath).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QStringList names = DefaultFileSystem().ListFolder(folder, QStringLiteral("*.so"));
    std::sort(names.begin(), names.end(),
        [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    for (const QString& name : names) {
        const QString fileName = folder + name;
        if (::access(EncodeFileName(fileName).constData(), R_OK) != 0)
            continue;
        QString refusal;
        if (!PluginFileIsSafe(fileName, refusal)) {
            WriteLogWarning(QStringLiteral("Plugin.Refused %1 %2").arg(ShownPath(name), refusal));
            continue;
        }
        WriteLog(QStringLiteral("Plugin.Create ") + ShownPath(name));
        TOwnedPtr<TPlugin> plugin = New<TPlugin>(fileName);
        try {
            plugin->Load();
        } catch (const std::exception& E) {
            WriteLogException(E);
            plugin.reset();
            ShowException(E);
            continue;
        }
        AdoptSub(std::move(plugin));
    }
}

void TPlugins::UnloadPlugins()
{
    WriteLog(QStringLiteral("UnloadPlugins"));
    FLoaded = false;
    for (const QPointer<QAction>& item : FMenuItems)
        delete item.data();
    FMenuItems.clear();
    while (auto* plugin = static_cast<TPlugin*>(LastSub())) {
        try {
            plugin->Unload();
        } catch (const std::exception& E) {
            LogAndShow(E);
        }
        FreeObject(plugin);
    }
}

void TPlugins::InsertMenuItems(QMenu* AMenu, QAction* AAnchor)
{
    const bool working = MainForm() && MainForm()->AppMode() == amWorking;
    for (TNode* p = FirstSub(); p; p = p->NextSibling())
        for (TNode* c = p->FirstSub(); c; c = c->NextSibling()) {
            auto* command = static_cast<TPluginCommand*>(c);
            auto* item = new QAction(command->GetCaption(), AMenu);
            if (command->IsDataBaseCommand())
                item->setVisible(working);
            AMenu->insertAction(AAnchor, item);
            FMenuItems << item;
            QObject::connect(item, &QAction::triggered, item, [command] {
                WriteLog(QStringLiteral("MainForm.PluginClick"));
                try {
                    command->Execute();
                } catch (const std::exception& E) {
                    LogAndShow(E);
                }
            });
        }
}

TPlugins* Plugins()
{
    static TOwnedPtr<TPlugins> plugins = New<TPlugins>();
    return plugins.get();
}

QString PluginsPath()
{
    if (!Global())
        return QString();
    return QDir(Global()->WorkPath() + QStringLiteral("Plugins")).absolutePath() + QLatin1Char('/');
}

bool PluginFileIsSafe(const QString& AFileName, QString& ARefusal)
{
    const QString path = QFileInfo(AFileName).absoluteFilePath();
    // The place named, then the real file it leads to.
    ARefusal = UntrustedFolders(path);
    if (!ARefusal.isEmpty())
        return false;
    const QString real = RealPath(path);
    if (real.isEmpty()) {
        ARefusal = QStringLiteral("%1 cannot be resolved").arg(ShownPath(path));
        return false;
    }
    ARefusal = UntrustedReason(real, false);
    if (ARefusal.isEmpty() && real != path)
        ARefusal = UntrustedFolders(real);
    return ARefusal.isEmpty();
}

void InstallPluginHooks()
{
    MainFormPartsHooks().LoadPlugins = [](QMenu* AMenu, QAction* AAnchor) {
        TPlugins* plugins = Plugins();
        if (!plugins->Loaded())
            plugins->LoadPlugins(PluginsPath());
        plugins->InsertMenuItems(AMenu, AAnchor);
    };
    MainFormHooks().UnloadPlugins = [] {
        if (Plugins()->Loaded())
            Plugins()->UnloadPlugins();
    };
}
