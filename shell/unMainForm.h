// The main window (MainForm): the one window of a normal run, and the life
// of the program around it: the log, branding, the two kinds of run (the
// compaction run without window and the normal run), the database opened
// under a per-computer lock, the first-run records of a new database, the
// login without dialog, the working mode, the close query, the end of the
// user session, the window picture kept for the next start, restart and the
// pruning of old files.
//
// The tabs, the title bar, actions, styles, timers, banners and the status
// bar live in their own files (shell/unMainFormTabs.cpp and the units they
// name); this file declares what both sides call.
//
// Ownership: the window owns the database, its lock, the navigation and
// the status-bar items for the length of a user session. The program frees
// the window, then the global data module, then the log.
//
// User interface thread only.
#pragma once

#include "common/cuClasses.h"
#include "common/cuDateUtils.h"
#include "common/cuScheduler.h"

#include <QImage>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class TFileLock;
class TItfObject;
class TNotifyItems;
class TQelDataBase;
class TViewsContainer;
class TFacadeTabs;
struct TMainFormParts;

enum TAppMode { amLogin = 0, amLoading = 1, amWorking = 2, amTerminating = 3 };
enum TNeedRestartReason { nrrNone, nrrUserPasswordOrRightsChanged };

// What the life cycle asks of the world outside, so tests can fix it. The
// defaults: rand(), the program's restarter (this executable, started
// detached), the first activation's what's-new tab as the tabs part makes
// it.
struct TMainFormHooks
{
    // A random number below AMax (the 1-in-100 pruning).
    std::function<int(int AMax)> Random;
    // Starts the restarter: the program and its arguments; false when it
    // could not be started (AError: the system's reason). APid: the
    // restarter's process ID (0 when unknown), so that a close refused
    // after it was started can end it again.
    std::function<bool(const QString& AProgram, const QStringList& AArguments, QString& AError, qint64& APid)>
        StartDetached;
    // The clock's network time correction of the first activation (the
    // program clock's Actualize by default).
    std::function<void()> ActualizeClock;
    // The program's folder (where "Restyle" is looked for).
    std::function<QString()> ProgramFolder;
    // Unloads the plug-ins when the window is destroyed (the plug-in host
    // comes later).
    std::function<void()> UnloadPlugins;
};
TMainFormHooks& MainFormHooks();
void ResetMainFormHooks();

class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    // FormCreate: the log, the application's handlers, branding, the
    // window's parts; no database yet. Start runs the kind of run.
    explicit TMainForm(QWidget* AParent = nullptr);
    // FormDestroy.
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The last step of FormCreate: the compaction run, or the normal run
    // (the window shown, TrySetWorkingMode with the first account of
    // Quorvin.ini). Returns -1 when the message loop is to run; otherwise
    // the exit code without a loop: 0 after a compaction that answered
    // True, 1 after a False answer or a failed start. A failed start ends
    // through EndFailedStart, the window hidden; a compaction that failed
    // (no database in the folder, an error opening it or stopping the
    // work) through EndFailedCompaction, which says so on standard error
    // only, whether the session runs silently or not (the messages the
    // compaction itself shows when it does not are its own).
    int Start();

    TAppMode AppMode() const { return FAppMode; }
    TQelDataBase* DataBase() const { return FDataBase.get(); }
    TViewsContainer* ViewsContainer() const { return FViewsContainer.get(); }
    TNotifyItems* NotifyItems() const { return FNotifyItems.get(); }
    bool ForceClose() const { return FForceClose; }
    void SetForceClose(bool AValue) { FForceClose = AValue; }
    bool SkipExitConfirm() const { return FSkipExitConfirm; }
    TNeedRestartReason NeedRestartReason() const { return FNeedRestartReason; }
    void SetNeedRestartReason(TNeedRestartReason AValue) { FNeedRestartReason = AValue; }
    TDateTime ApplicationStartWorkDateTime() const { return FApplicationStartWorkDateTime; }
    const QString& GeneralValueEnabledModules() const { return FGeneralValueEnabledModules; }
    // The database folder of the session (ends with "/"); empty without one.
    const QString& DataBasePath() const { return FDataBasePath; }

    // Opens the database of the databases folder and logs in; raises
    // "Invalid login" / "Invalid password", EAbort when another program of
    // this computer has the database open (after its message, which also
    // goes to standard error).
    void TrySetWorkingMode(const QString& ALogin, const QString& APassword);
    void SetWorkingModeForCurrentUser();
    // Ends the user session; false when something refused.
    bool CloseUserSession(bool AExitConfirm);
    void SetTerminatingMode();
    void SaveDataBaseSymbolsLocal();
    void Restart(bool ASkipExitConfirm, const QStringList& AExtraParameters = {});
    // Closes through CloseUserSession with FForceClose, as a termination
    // signal asks: never inside a nested loop (open modal dialogs are
    // rejected first and the close waits for them to return, as it waits
    // for an open progress run); before the working mode or during a close
    // the program ends once that step is over.
    void TerminateRequested();

    // Deletes the names that sort first so that AKeepCount files matching
    // the mask (case-insensitive) remain in the folder; failures ignored.
    static void DeleteOldFiles(const QString& AFolder, const QString& AMask, int AKeepCount);
    // The pruning of the first timer tick: with probability 1 in 100.
    void DeleteOldFilesRandomly();
    // The window picture file of a user: "FIM" + the first eight
    // characters of the ID + ".uds" in the database folder; empty when the
    // ID holds anything but [0-9A-Za-z] or is empty.
    QString FormImageFileName(const QString& AUserID) const;
    // The picture of the main menu button from "Restyle" (null when none).
    const QImage& MainIcon() const { return FMainIcon; }
    // The exit code of the run (0 unless a start failed or a compaction
    // answered False).
    int ExitCode() const { return FExitCode; }

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    bool event(QEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // FormCreate steps.
    void OpenLog();
    void HookApplication();
    void UnhookApplication();
    void LoadBranding();
    int CompactionRun();
    void FormActivate();
    bool FormCloseQuery();
    void HandleApplicationException(const std::exception& E);

    // TrySetWorkingMode steps.
    void CheckDataBaseInited();
    void LocateUser(const QString& ALogin, const QString& APassword);
    void ReleaseDataBaseLock();
    // Session parts.
    void ShowFormImage();
    void FreeFormImage();
    void SaveFormImage();
    void RegisterListeners(bool ARegister);
    void GenTableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void NoTableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    QString ReadEnabledModules();
    void TerminateStep();

    TAppMode FAppMode = amLogin;
    std::unique_ptr<TFileLock> FDataBaseMutex;
    std::unique_ptr<TQelDataBase> FDataBase;
    TOwnedPtr<TNotifyItems> FNotifyItems;
    std::unique_ptr<TViewsContainer> FViewsContainer;
    QString FDataBasePath;
    bool FFormWasActivated = false;
    bool FForceClose = false;
    bool FSkipExitConfirm = false;
    TNeedRestartReason FNeedRestartReason = nrrNone;
    QString FGeneralValueEnabledModules;
    TDateTime FApplicationStartWorkDateTime = 0;
    QLabel* FFormImage = nullptr;
    QImage FMainIcon;
    bool FListening = false;
    bool FApplicationHooked = false;
    bool FClosing = false;
    bool FTerminatePending = false;
    bool FTerminateScheduled = false;
    // The next step of a requested termination.
    std::unique_ptr<TScheduledCall> FTerminateCall;
    int FExitCode = 0;
    std::function<int()> FModalLevelBefore;
    std::function<void()> FBringToFrontBefore;

    // -----------------------------------------------------------------
    // Tabs, title bar, actions, styles, timers, banners and status bar
    // (shell/unMainFormTabs.cpp; the tabs part owns this block and the
    // members it adds below).
public:
    // The window's parts, made once the branding is known: status bar,
    // actions and banners with their captions, the style, the title bar's
    // layout, the date, the notification items' handlers,
    // acShowInactualRecords.
    void CreateWindowParts();
    // The title from the database caption and the application title.
    void UpdateTitle();
    void UpdateTitleBarColors();
    void UpdateNavigationButtons();
    // Every tab closed (a what's-new page kept when asked), the single
    // pages freed: before the working mode makes its pages, and on close.
    void CloseAllTabs(bool AKeepWhatsNew);
    // The two pinned tabs by caption.
    void AddPinnedTabs();
    // Actions shown or hidden, the tab strip and the status bar visible.
    void InitActions();
    // The periodic timers of the working mode: started when it begins,
    // stopped when the program closes.
    void StartWorkTimers();
    void StopWorkTimers();
    // The modules banner (a click restarts the program).
    void ShowModulesBanner(bool AShow);
    // Closing leaves the low-level mode, as its action would.
    void SwitchServiceModeOff();
    // The layout of title bar, banners and navigation buttons.
    void LayoutWindow();
    // The active page (nullptr when none).
    QWidget* ActiveTabForm() const;
    // Application activation and deactivation (the title bar's colours).
    void ApplicationActivate();
    void ApplicationDeactivate();
    // The tabs part's share of FormDestroy: the single pages freed.
    void DestroyWindowParts();
    // The first activation with the key "WhatsNew".
    void AddWhatsNewTab();

    // The window's parts (shell/unMainFormParts.h); nullptr after
    // DestroyWindowParts.
    TMainFormParts* Parts() const { return FParts.get(); }
    // The tabs (also the window's IMainFormServices, installed while the
    // parts live).
    TFacadeTabs* Tabs() const;
    // The local settings changed: the style-dependent colours, then the
    // active page (the settings dialog's hook).
    void SettingsChange();
    // What the style action does after the record cards closed: the style
    // applied and the window's colours renewed.
    void StyleExecute(int AStyle);
    // The window's share of a style change.
    void StyleChanged();
    void LoadStyleExecute();
    void ShowInactualRecordsExecute();
    void LowLevelExecute();
    void UpgradeDataBaseExecute();
    void NewTabExecute();
    // The main button's click: pmMain under it.
    void MainButtonClick();
    // The timers' work (the timers call them; so may tests).
    void FirstTimerTick();
    void OftenTimerTick();
    void SeldomTimerTick();
    void MainTimerTick();

private:
    void WireNotifyItems();
    void ConnectActions();
    struct TMainFormPartsDeleter
    {
        void operator()(TMainFormParts* AParts) const;
    };
    std::unique_ptr<TMainFormParts, TMainFormPartsDeleter> FParts;
};

// The one main window; nullptr while none exists.
TMainForm* MainForm();
