// The plug-in host: shared libraries ("*.so") in the folder "Plugins/" of
// the work folder, built against shell/QuorvinPlugin.h. Each library
// exports Init (required) and Done (optional); the object Init returns may
// offer a list of application commands and one of database commands, which
// the main window shows in its main menu. A command runs with the shared
// application object (shell/unPluginClasses.h).
//
// Plug-ins are loaded on the first drop-down of the main menu and unloaded
// when the main window is destroyed, the last loaded first.
//
// Loading code runs it as the user, so a library is loaded only when no
// one else can have changed it: the file, and every folder on its path
// and on the real path it leads to, must belong to the user or root and
// must not be writable by group or others (a folder with the sticky bit
// excepted). A refused file is logged ("Plugin.Refused") and skipped.
// The real path is resolved once and the file opened by it from the root
// down, no link followed; the folders and the file judged are those held
// open, and the loader gets that very file through the descriptor
// ("/proc/self/fd/N"), so a name changed meanwhile changes nothing (and
// without /proc nothing is loaded). The loader knows the library by that
// name, so "$ORIGIN" in its run path names no folder of its own.
//
// Every call into a plug-in runs in a guard: a failure code or an escaping
// C++ exception is shown, never passed through.
//
// User interface thread only.
#pragma once

#include "common/cuNode.h"
#include "shell/QuorvinPlugin.h"

#include <QList>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class TPlugin;

// One command of a plug-in (a child of its TPlugin).
class TPluginCommand : public TNode
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPluginCommand"); }
    // The 0-based index within its list.
    int CommandIndex() const { return FCommandIndex; }
    TPlugin* Plugin() const;
    // The caption the plug-in gives; empty when its list is missing or the
    // call fails (logged).
    virtual QString GetCaption();
    // Logs "Plugin.Execute <file>" and runs the command with the shared
    // application object; the result code is not examined. Transactions
    // the command left open are closed afterwards. A C++ exception from the
    // plug-in, or a failing close, is raised.
    virtual void Execute();
    // Shown only in the working mode.
    virtual bool IsDataBaseCommand() const = 0;

protected:
    explicit TPluginCommand(int ACommandIndex)
        : FCommandIndex(ACommandIndex)
    {
    }
    // The GUID of the command's list interface.
    virtual const QvGuid& ListIID() const = 0;

private:
    int FCommandIndex;
};

class TPluginAppCommand : public TPluginCommand
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPluginAppCommand"); }
    bool IsDataBaseCommand() const override { return false; }

protected:
    using TPluginCommand::TPluginCommand;
    const QvGuid& ListIID() const override;
};

class TPluginDataBaseCommand : public TPluginCommand
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPluginDataBaseCommand"); }
    bool IsDataBaseCommand() const override { return true; }

protected:
    using TPluginCommand::TPluginCommand;
    const QvGuid& ListIID() const override;
};

// One plug-in library (a child of TPlugins); its children are its commands.
class TPlugin : public TNode
{
    friend struct TObjectFactory;

public:
    ~TPlugin() override;
    QString ClassName() const override { return QStringLiteral("TPlugin"); }
    // The full path of the library.
    const QString& FileName() const { return FFileName; }
    // The file name without its folder.
    QString ShortName() const;
    bool IsLoaded() const { return FHandle != nullptr; }
    // The interface Init returned; nullptr when none.
    QvUnknown* PluginInterface() const { return FPlugin; }

    // Loads the library through the descriptor it was opened by: a library
    // that cannot be loaded raises (dlerror's text, the library named by its
    // real path). Then, with any failure shown and the library kept without
    // commands: Init (missing: "В плагине не обнаружена функция Init";
    // a failure code or an exception: shown), then the commands of both
    // lists.
    void Load();
    // Frees the commands, releases the plug-in object, calls Done and
    // closes the library. A failure of Done (or of the release) is raised
    // after the library was closed.
    void Unload();
    // The list interface AIID of the plug-in object (one reference, to be
    // released); nullptr when not offered.
    QvPluginCommands* QueryCommands(const QvGuid& AIID) const;

protected:
    // Takes the descriptor AFile of the library (OpenPluginFile) and the
    // real path it was opened by.
    TPlugin(const QString& AFileName, int AFile, const QString& ARealPath)
        : FFileName(AFileName)
        , FRealPath(ARealPath)
        , FFile(AFile)
    {
    }

private:
    template <class TCommand> void AddCommands(const QvGuid& AIID);
    // The loader knows the library by the descriptor's name as long as the
    // library is loaded, and would give it back for a later file opened
    // under that number: the descriptor is closed once the library is gone,
    // and kept for the process's life when it stays (marked never to be
    // unloaded, or loaded too as another plug-in's file).
    void ReleaseFile();

    QString FFileName;
    QString FRealPath;
    int FFile = -1;
    void* FHandle = nullptr;
    QvPluginInitProc FInit = nullptr;
    QvPluginDoneProc FDone = nullptr;
    QvUnknown* FPlugin = nullptr;
};

// The plug-ins of the process; its children are TPlugin objects in loading
// order.
class TPlugins : public TNode
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPlugins"); }
    bool Loaded() const { return FLoaded; }
    int Count() const { return SubCount(); }
    TPlugin* Item(int AIndex) const { return static_cast<TPlugin*>(GetSub(AIndex)); }

    // Loads every "*.so" of the folder (names compared without regard to
    // case), in name order without regard to case. Sets Loaded also when
    // nothing loads.
    void LoadPlugins(const QString& APath);
    // Unloads every plug-in, the last loaded first, showing failures; the
    // menu items made for their commands go too.
    void UnloadPlugins();
    // Inserts one item per command before AAnchor, plug-ins and commands in
    // order; database commands visible only in the working mode.
    void InsertMenuItems(QMenu* AMenu, QAction* AAnchor);

protected:
    TPlugins() = default;

private:
    bool FLoaded = false;
    QList<QPointer<QAction>> FMenuItems;
};

// The process's plug-ins, created on first use.
TPlugins* Plugins();

// The folder of the plug-ins: the work folder + "Plugins/".
QString PluginsPath();

// Opens the library to be loaded when it may be loaded (the rule above):
// returns its descriptor (close-on-exec, a path descriptor, the caller's
// to close) and ARealPath the real path it was opened by; -1 when it may
// not, ARefusal naming the reason.
int OpenPluginFile(const QString& AFileName, QString& ARealPath, QString& ARefusal);

// The main window's plug-in hooks: loading on the first drop-down of the
// main menu, unloading at the window's destruction.
void InstallPluginHooks();
