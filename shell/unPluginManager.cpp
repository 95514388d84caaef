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
#include <fcntl.h>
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

// A descriptor closed with its holder.
struct THeldDescriptor
{
    explicit THeldDescriptor(int AFd)
        : Fd(AFd)
    {
    }
    ~THeldDescriptor()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    THeldDescriptor(const THeldDescriptor&) = delete;
    THeldDescriptor& operator=(const THeldDescriptor&) = delete;
    void Reset(int AFd)
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = AFd;
    }
    int Release()
    {
        const int fd = Fd;
        Fd = -1;
        return fd;
    }
    int Fd;
};

QString CannotBeRead(const QString& APath)
{
    return QStringLiteral("%1 cannot be read").arg(ShownPath(APath));
}

// Why a folder or file, as AStat describes it, may not be trusted; empty
// when it may.
QString UntrustedReason(const QString& APath, const struct stat& AStat, bool AFolder)
{
    if (AFolder ? !S_ISDIR(AStat.st_mode) : !S_ISREG(AStat.st_mode))
        return QStringLiteral("%1 is not a %2")
            .arg(ShownPath(APath), AFolder ? QStringLiteral("folder") : QStringLiteral("file"));
    if (AStat.st_uid != ::geteuid() && AStat.st_uid != 0)
        return QStringLiteral("%1 belongs to another user").arg(ShownPath(APath));
    // Others may not replace what lies in a folder with the sticky bit.
    if ((AStat.st_mode & (S_IWGRP | S_IWOTH)) && !(AFolder && (AStat.st_mode & S_ISVTX)))
        return QStringLiteral("%1 is writable by group or others").arg(ShownPath(APath));
    return QString();
}

// The same for the folder APath, looked at by its bytes.
QString UntrustedFolderReason(const QString& APath)
{
    struct stat st = {};
    if (APath.contains(QChar(u'\0')) || ::stat(EncodeFileName(APath).constData(), &st) != 0)
        return CannotBeRead(APath);
    return UntrustedReason(APath, st, true);
}

// The first untrusted folder from APath's folder up to the root.
QString UntrustedFolders(const QString& APath)
{
    QString folder = QFileInfo(APath).absolutePath();
    while (true) {
        const QString reason = UntrustedFolderReason(folder);
        if (!reason.isEmpty())
            return reason;
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder || folder == QStringLiteral("/"))
            return QString();
        folder = parent;
    }
}

// Opens the file of the path AReal, which holds no link (a real path), from
// the root down: each folder opened within the one above without following
// a link and judged by what is held open, then the file itself, a path
// descriptor (opening it runs nothing and waits for nothing), judged the
// same way. So the folders judged are those the file was reached through,
// whatever is put in place of a name meanwhile. Returns the file's
// descriptor; -1 with ARefusal when it cannot be opened or may not be
// trusted: the file's reason first, then that of the deepest folder that
// may not be trusted.
int OpenTrustedFile(const QString& AReal, QString& ARefusal)
{
    const QStringList names = AReal.split(u'/', Qt::SkipEmptyParts);
    if (!AReal.startsWith(u'/') || names.isEmpty() || AReal.contains(QChar(u'\0'))) {
        ARefusal = CannotBeRead(AReal);
        return -1;
    }
    THeldDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QString path = QStringLiteral("/");
    QString folderRefusal;
    for (qsizetype i = 0;; ++i) {
        struct stat st = {};
        if (folder.Fd < 0 || ::fstat(folder.Fd, &st) != 0) {
            ARefusal = CannotBeRead(path);
            return -1;
        }
        const QString reason = UntrustedReason(path, st, true);
        if (!reason.isEmpty())
            folderRefusal = reason;
        const QByteArray name = EncodeFileName(names.at(i));
        path = (path.endsWith(u'/') ? path : path + u'/') + names.at(i);
        if (i + 1 < names.size()) {
            folder.Reset(
                ::openat(folder.Fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            continue;
        }
        // A link in the file's place is opened itself, and is no file.
        THeldDescriptor file(::openat(folder.Fd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (file.Fd < 0 || ::fstat(file.Fd, &st) != 0) {
            ARefusal = CannotBeRead(path);
            return -1;
        }
        ARefusal = UntrustedReason(path, st, false);
        if (ARefusal.isEmpty())
            ARefusal = folderRefusal;
        return ARefusal.isEmpty() ? file.Release() : -1;
    }
}

// The name by which the loader opens the file of the descriptor AFd.
QByteArray DescriptorName(int AFd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(AFd);
}

// The loader's text AText with the descriptor's name AHeld (not a longer
// number) replaced by the library's path, as ShownPath shows it.
QString LoaderText(const char* AText, const QByteArray& AHeld, const QString& APath)
{
    QString text = QString::fromLocal8Bit(AText);
    const QString held = QString::fromLatin1(AHeld);
    const QString shown = ShownPath(APath);
    for (qsizetype at = text.indexOf(held); at >= 0; at = text.indexOf(held, at)) {
        const qsizetype end = at + held.size();
        if (end < text.size() && text.at(end).isDigit()) {
            at = end;
            continue;
        }
        text.replace(at, held.size(), shown);
        at += shown.size();
    }
    return text;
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
    // The very file that was checked, through the descriptor held open: its
    // path is not looked up again.
    const QByteArray held = DescriptorName(FFile);
    FHandle = FFile < 0 ? nullptr : ::dlopen(held.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
        const char* error = ::dlerror();
        const Exception failure(error ? LoaderText(error, held, FRealPath)
                                      : QStringLiteral("%1 cannot be loaded").arg(ShownPath(FRealPath)));
        ReleaseFile();
        throw failure;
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
    ReleaseFile();
    if (error)
        std::rethrow_exception(error);
}

TPlugin::~TPlugin()
{
    ReleaseFile();
}

void TPlugin::ReleaseFile()
{
    if (FFile < 0)
        return;
    // Still loaded under the descriptor's name (or as the same file under
    // another): the number stays taken.
    if (void* loaded = ::dlopen(DescriptorName(FFile).constData(), RTLD_LAZY | RTLD_NOLOAD))
        ::dlclose(loaded);
    else
        ::close(FFile);
    FFile = -1;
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
        QString realPath, refusal;
        const int file = OpenPluginFile(fileName, realPath, refusal);
        if (file < 0) {
            WriteLogWarning(QStringLiteral("Plugin.Refused %1 %2").arg(ShownPath(name), refusal));
            continue;
        }
        WriteLog(QStringLiteral("Plugin.Create ") + ShownPath(name));
        TOwnedPtr<TPlugin> plugin = New<TPlugin>(fileName, file, realPath);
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

int OpenPluginFile(const QString& AFileName, QString& ARealPath, QString& ARefusal)
{
    const QString path = QFileInfo(AFileName).absoluteFilePath();
    // The place named, then the real file it leads to, resolved once and
    // opened by that path alone.
    ARefusal = UntrustedFolders(path);
    if (!ARefusal.isEmpty())
        return -1;
    ARealPath = RealPath(path);
    if (ARealPath.isEmpty()) {
        ARefusal = QStringLiteral("%1 cannot be resolved").arg(ShownPath(path));
        return -1;
    }
    THeldDescriptor file(OpenTrustedFile(ARealPath, ARefusal));
    if (file.Fd < 0)
        return -1;
    // The loader takes the file by the descriptor's name in /proc: without
    // /proc the library is not loaded (never by its path instead).
    struct stat held = {}, named = {};
    if (::fstat(file.Fd, &held) != 0 || ::stat(DescriptorName(file.Fd).constData(), &named) != 0
        || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        ARefusal = QStringLiteral("%1 cannot be loaded through /proc/self/fd (is /proc mounted?)")
                       .arg(ShownPath(ARealPath));
        return -1;
    }
    return file.Release();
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
