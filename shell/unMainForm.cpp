#include "shell/unMainForm.h"

#include "common/cuFileSystem.h"
#include "common/cuIniFiles.h"
#include "common/cuKnot.h"
#include "common/cuLocalLocks.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuSysUtils.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCommonUi.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "controls/baAppCmpns.h"
#include "controls/umUniversalImage.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCompound.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDs.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableFiles.h"
#include "model/unGen.h"
#include "model/unModelTables.h"
#include "model/unModules.h"
#include "model/unUserSession.h"
#include "model/unUsers.h"
#include "shell/base/unDateEdits.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unNotifyItems.h"
#include "shell/base/unSessionForms.h"
#include "shell/base/unSettings.h"
#include "shell/base/unTabForms.h"
#include "shell/base/unViews.h"
#include "shell/unStartup.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

// The lock's details go to the log ("Mutex.Locked"), not to the user. The
// lock is the user's own: another user of the computer may open the same
// database.
const TLocalizedText SDataBaseLocked {
    u"This database is already open in another Quorvin window of yours on this computer. Close it "
    u"there.\r\nIf no Quorvin window is open, restart the computer.",
    u"Эта база данных уже открыта в другом окне Quorvin под вашей учётной записью на этом компьютере. "
    u"Закройте её там.\r\nЕсли ни одно окно Quorvin не открыто, перезагрузите компьютер."
};
const TLocalizedText SNoDataBaseInFolder { u"There is no database in this folder: nothing was compacted.",
    u"В этой папке нет базы данных: компоновка не выполнялась." };
const TLocalizedText SDataFolderIsFile { u"\"%1\" is a file, not a folder: nothing was compacted.",
    u"\"%1\" — это файл, а не папка: компоновка не выполнялась." };
const TLocalizedText SDataFolderNotFolder { u"\"%1\" is not a folder: nothing was compacted.",
    u"\"%1\" — не папка: компоновка не выполнялась." };
const TLocalizedText SCompactionLockedElsewhere {
    u"Another computer or program is compacting this database: nothing was done.",
    u"Эту базу данных сейчас компонует другой компьютер или программа: ничего не\u00A0сделано."
};
const TLocalizedText SCompactionRefused { u"The compaction did not start; the log says why.",
    u"Компоновка не\u00A0начата; причина записана в\u00A0журнал." };
const TLocalizedText SInvalidLogin { u"Invalid login",
    u"Неправильный логин. Пользователь с таким логином не существует в базе данных" };
const TLocalizedText SInvalidPassword { u"Invalid password",
    u"Неверный пароль. Пользователь с таким логином существует, но пароль введен неверно" };
const TLocalizedText SExitQuestion { u"Exit?", u"Действительно выйти из программы?" };
const TLocalizedText SConfirmation { u"Confirmation", u"Подтверждение" };

// The fixed name of the database folder inside the databases folder.
const QString DataBaseFolderName = QStringLiteral("DataBase");
const QString StateIniName = QStringLiteral("State.ini");
const QString ProgramVersion = QStringLiteral("8.01");
constexpr int64_t LogMaxSize = 10485760;
constexpr int CompoundTransactionLimit = 2999;
constexpr int FormImageBlurRadius = 4;

TMainForm* GMainForm = nullptr;

// A reference on a table for a scope.
class TTableReference
{
public:
    explicit TTableReference(TQelTable* ATable)
        : FTable(ATable)
    {
        if (FTable)
            FTable->IncRefCount();
    }
    ~TTableReference()
    {
        if (FTable)
            FTable->DecRefCount();
    }
    TTableReference(const TTableReference&) = delete;
    TTableReference& operator=(const TTableReference&) = delete;

private:
    TQelTable* FTable;
};

// A read bracket on a table for a scope.
class TTableRead
{
public:
    explicit TTableRead(TQelTable* ATable)
        : FTable(ATable)
    {
        FTable->BeginRead();
    }
    ~TTableRead() { FTable->EndRead(); }
    TTableRead(const TTableRead&) = delete;
    TTableRead& operator=(const TTableRead&) = delete;

private:
    TQelTable* FTable;
};

// A table file is there by its own name (by its bytes, as the database
// writes it): a file, or a folder or other thing in its place, reached
// through a link too.
bool TableFileThere(const QString& AFileName)
{
    const TFileKind kind = DefaultFileSystem().FileStatus(AFileName).Kind;
    return kind != TFileKind::fkMissing && kind != TFileKind::fkLink;
}

// The program and its arguments as the run took them (each by its bytes:
// a byte that is no UTF-8 stays that byte), each shown as a message names
// a file (ShownPath), one with a space in double quotes.
QString CommandLineText()
{
    QStringList items { QCoreApplication::arguments().value(0) };
    items << (Global() ? Global()->Arguments() : QCoreApplication::arguments().mid(1));
    for (QString& item : items) {
        item = ShownPath(item);
        if (item.contains(u' '))
            item = u'"' + item + u'"';
    }
    return items.join(u' ');
}

bool CommandLineHasKey(const QString& AKey)
{
    QString value;
    return Global() && Global()->CommandLine().FindItem(clkKey, clmFind, value, AKey);
}

QString CommandLineParam(const QString& AName)
{
    QString value;
    if (Global() && Global()->CommandLine().FindItem(clkParam, clmValue, value, AName))
        return value;
    return QString();
}

QString FieldText(TQelTable* ATable, const QString& AName)
{
    TQelField* field = ATable ? ATable->FieldByName(AName) : nullptr;
    if (!field)
        return QString();
    const Variant value = field->AsVariant();
    return value.IsNull() || value.IsEmpty() ? QString() : value.AsString();
}

bool FieldBool(TQelTable* ATable, const QString& AName)
{
    TQelField* field = ATable ? ATable->FieldByName(AName) : nullptr;
    if (!field)
        return false;
    const Variant value = field->AsVariant();
    return !value.IsNull() && !value.IsEmpty() && value.AsBoolean();
}

// One pass of a box blur of the radius along the rows (AHorizontal) or the
// columns, on 32-bit pixels.
void BoxBlurPass(QImage& AImage, int ARadius, bool AHorizontal)
{
    const int width = AImage.width();
    const int height = AImage.height();
    const int lines = AHorizontal ? height : width;
    const int length = AHorizontal ? width : height;
    std::vector<QRgb> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = AHorizontal ? AImage.pixel(i, l) : AImage.pixel(l, i);
        for (int i = 0; i < length; ++i) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int k = std::max(0, i - ARadius); k <= std::min(length - 1, i + ARadius); ++k) {
                const QRgb p = line[size_t(k)];
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
                ++n;
            }
            const QRgb value = qRgb(r / n, g / n, b / n);
            if (AHorizontal)
                AImage.setPixel(i, l, value);
            else
                AImage.setPixel(l, i, value);
        }
    }
}

// Why the folder APath ("/" at its end) holds no database to compact, for
// the compaction run to say; empty when it holds one: its data folder
// (ADataSub in it, or the folder itself for an empty ADataSub), whatever
// the name leads to, is a folder with a table file ("*.dat") or a
// transaction file ("*.ts") in it. "There is no database" only for a data
// folder that is missing, or that is read and holds neither; a name on its
// path that is no folder is said as it is, and a folder that cannot be
// read with the system's reason in the interface's language (EInOutError
// raised, as a database's opening raises it). Looks only: makes nothing.
QString NoDataBaseReason(const QString& APath, const QString& ADataSub)
{
    const QString data = ADataSub.isEmpty() ? APath.chopped(1) : APath + ADataSub;
    bool isFile = false;
    const QString inTheWay = NameInTheWay(data, &isFile);
    if (!inTheWay.isEmpty())
        return FormatLocalizedString(
            isFile ? SDataFolderIsFile : SDataFolderNotFolder, { ShownPath(inTheWay) });
    // Missing only when the system says so: a folder on the way that cannot
    // be looked through hides nothing.
    const std::unique_ptr<TOpenFolder> folder = DefaultFileSystem().OpenFolder(data + u'/', QString());
    if (!folder)
        return GetLocalizedString(SNoDataBaseInFolder);
    for (const QString& mask : { QStringLiteral("*.dat"), QStringLiteral("*.ts") })
        if (!folder->ListFolder(mask).isEmpty() || !folder->ListNotRegular(mask).isEmpty())
            return QString();
    return GetLocalizedString(SNoDataBaseInFolder);
}

} // namespace

// ---------------------------------------------------------------------------
// Hooks

TMainFormHooks& MainFormHooks()
{
    static TMainFormHooks hooks;
    return hooks;
}

void ResetMainFormHooks()
{
    MainFormHooks() = TMainFormHooks();
}

namespace {

int HookRandom(int AMax)
{
    if (MainFormHooks().Random)
        return MainFormHooks().Random(AMax);
    return std::rand() % AMax;
}

QString ProgramFolder()
{
    if (MainFormHooks().ProgramFolder)
        return MainFormHooks().ProgramFolder();
    return QCoreApplication::applicationDirPath();
}

} // namespace

TMainForm* MainForm()
{
    return GMainForm;
}

// ---------------------------------------------------------------------------
// FormCreate

TMainForm::TMainForm(QWidget* AParent)
    : QMainWindow(AParent)
{
    GMainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    OpenLog();
    HookApplication();
    setFont(QApplication::font());
    LoadBranding();
    FNotifyItems = New<TNotifyItems>();
    CreateWindowParts();
    UpdateTitle();
    UpdateNavigationButtons();
}

void TMainForm::OpenLog()
{
    if (!Global())
        return;
    TLog::CreateMajor(Global()->LogFileName(), LogMaxSize, 0);
    const TApplicationSession* session = ApplicationSession();
    WriteLog(QStringLiteral("Started Quorvin ") + ProgramVersion + u' '
        + (session ? session->MachineID() : QString()));
    WriteLog(QStringLiteral("CommandLine ") + CommandLineText());
}

void TMainForm::HookApplication()
{
    qApp->installEventFilter(this);
    SetExceptionHandler([this](const std::exception& E) { HandleApplicationException(E); });
    // What compaction asks of the application: whether a modal window is
    // open, and the application brought forward before its prompt.
    FModalLevelBefore = CompoundHooks().ModalLevel;
    FBringToFrontBefore = CompoundHooks().BringApplicationToFront;
    CompoundHooks().ModalLevel = [] { return QApplication::activeModalWidget() ? 1 : 0; };
    CompoundHooks().BringApplicationToFront = [this] {
        // Without a display no one sees the window (the offscreen platform
        // would say on standard error that it cannot raise it).
        if (NoDisplay())
            return;
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    };
    FApplicationHooked = true;
}

void TMainForm::UnhookApplication()
{
    if (!FApplicationHooked)
        return;
    FApplicationHooked = false;
    qApp->removeEventFilter(this);
    SetExceptionHandler(nullptr);
    CompoundHooks().ModalLevel = FModalLevelBefore;
    CompoundHooks().BringApplicationToFront = FBringToFrontBefore;
}

void TMainForm::HandleApplicationException(const std::exception& E)
{
    if (dynamic_cast<const EAbort*>(&E))
        return;
    WriteLogException(E);
    if (FAppMode != amTerminating)
        ShowException(E);
}

void TMainForm::LoadBranding()
{
    const QString folder = ProgramFolder() + QStringLiteral("/Restyle/");
    if (!QFileInfo(folder).isDir())
        return;
    const QString appIcon = folder + QStringLiteral("ApplicationIcon.ico");
    if (QFileInfo::exists(appIcon)) {
        try {
            TUniversalImage image;
            image.LoadFromFile(appIcon);
            QIcon icon;
            for (int i = 0; i < image.ImageCount(); ++i)
                icon.addPixmap(QPixmap::fromImage(*image.Images(i)));
            QApplication::setWindowIcon(icon);
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("LoadApplicationIcon"), E);
        }
    }
    const QString mainIcon = folder + QStringLiteral("MainIcon.ico");
    if (QFileInfo::exists(mainIcon)) {
        try {
            TUniversalImage image;
            image.LoadFromFile(mainIcon);
            if (image.ImageCount() == 0)
                throw Exception(QStringLiteral("No image"));
            // The frame of the main button's size, else the first scaled.
            QImage chosen = *image.Images(0);
            for (int i = 0; i < image.ImageCount(); ++i)
                if (image.Images(i)->size() == QSize(48, 48))
                    chosen = *image.Images(i);
            FMainIcon = chosen.scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("LoadMainIcon"), E);
        }
    }
    const QString settings = folder + QStringLiteral("Settings.xml");
    if (QFileInfo::exists(settings)) {
        try {
            TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Settings"));
            knot->LoadFromFile(settings);
            const QString title = knot->ReadStr(u"ApplicationTitle");
            if (!title.isEmpty()) {
                QApplication::setApplicationDisplayName(title);
                SetApplicationTitle(title);
            }
            if (TApplicationSession* session = ApplicationSession()) {
                if (!knot->ReadBool(u"ShowLoginWebLinks", true))
                    session->SetShowLoginWebLinks(false);
                if (!knot->ReadBool(u"ShowWebLinks", true))
                    session->SetShowWebLinks(false);
            }
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("LoadSettingsFile"), E);
        }
    }
}

int TMainForm::Start()
{
    TApplicationSession* session = ApplicationSession();
    if (CommandLineHasKey(QStringLiteral("LocalCompound")) && session && session->CloseOnFinish()
        && !CommandLineParam(QStringLiteral("AccountPath")).isEmpty())
        return CompactionRun();

    try {
        TrySetWorkingMode(Global() ? Global()->FirstUserLogin() : InitialLogin(),
            Global() ? Global()->FirstUserPassword() : InitialPassword());
    } catch (const std::exception& E) {
        SetTerminatingMode();
        // The message alone says why the program ends: no empty window
        // stays behind it.
        hide();
        FExitCode = EndFailedStart(E, true);
        return FExitCode;
    }
    UpdateTitleBarColors();
    if (FTerminatePending)
        TerminateRequested();
    return -1;
}

int TMainForm::CompactionRun()
{
    QString path = CommandLineParam(QStringLiteral("AccountPath"));
    if (!path.endsWith(u'/'))
        path += u'/';
    const QString dataSub
        = CommandLineHasKey(QStringLiteral("NoDataSubPath")) ? QString() : QStringLiteral("Data");
    const int skip = CommandLineParam(QStringLiteral("SkipLastTransactions")).toInt();
    const int count = CommandLineParam(QStringLiteral("TransactionCount")).toInt();
    bool result = false;
    // Run from the command line or a schedule: a failure goes to the log
    // and to standard error, never to a message that waits for someone.
    // Without a display the messages the compaction would show go to the
    // log only: standard error holds the run's failure, once.
    TNoDisplayMessageBoxService loggedBoxes(false);
    const bool logBoxes = NoDisplay();
    IMessageBoxService* const boxesBefore = logBoxes ? SetMessageBoxService(&loggedBoxes) : nullptr;
    const auto restoreBoxes = qScopeGuard([logBoxes, boxesBefore] {
        if (logBoxes)
            SetMessageBoxService(boxesBefore);
    });
    QString failure;
    try {
        // A mistyped path makes no new database to compact: nothing is
        // made there.
        const QString noDataBase = NoDataBaseReason(path, dataSub);
        if (!noDataBase.isEmpty()) {
            WriteLogWarning(
                QStringLiteral("Compound.NoDataBase %1: %2").arg(ShownPath(path.chopped(1)), noDataBase));
            failure = noDataBase;
        } else {
            FDataBase = TQelDataBase::CreateEx(path, dataSub, StateIniFile(path), nullptr, skip);
            FDataBase->SetAccount(QDir(path).dirName());
            FDataBase->SetBackupDataFiles(false);
            FDataBase->SetBackupTransactions(false);
            TCompoundOutcome outcome = TCompoundOutcome::coFailed;
            result = FDataBase->Compound(CommandLineHasKey(QStringLiteral("ForceSaveAllDataFiles")),
                CommandLineHasKey(QStringLiteral("AcceptFutureTransactions")), count, &outcome);
            // An error that stopped the work (logged where it was met), or
            // why the work did not start.
            failure = FDataBase->CompoundFailure();
            if (failure.isEmpty() && outcome == TCompoundOutcome::coLockedElsewhere)
                failure = GetLocalizedString(SCompactionLockedElsewhere);
            else if (failure.isEmpty() && outcome != TCompoundOutcome::coDone)
                failure = GetLocalizedString(SCompactionRefused);
        }
    } catch (const EAbort&) {
        // A step that has said why already.
    } catch (const std::exception& E) {
        WriteLogException(E);
        failure = ExceptionMessage(E);
    }
    if (!failure.isEmpty())
        EndFailedCompaction(path.chopped(1), failure);
    FDataBase.reset();
    FreeStateIniFile();
    SetTerminatingMode();
    FExitCode = result ? 0 : 1;
    return FExitCode;
}

// ---------------------------------------------------------------------------
// TrySetWorkingMode

void TMainForm::TrySetWorkingMode(const QString& ALogin, const QString& APassword)
{
    // The open and the login say in one message which files of the data
    // folder they found no regular file.
    const TNotRegularNotesBatch notes;
    const QString basesPath = Global() ? Global()->DataBasesPath() : QDir::tempPath() + u'/';
    FDataBasePath = basesPath + DataBaseFolderName + u'/';
    TIniFile* state = StateIniFile(FDataBasePath);
    WriteLog(QStringLiteral("Login ") + DataBaseFolderName);
    state->WriteString(QStringLiteral("Login"), QStringLiteral("UserName"), ALogin);

    // The name the lock is taken under: the folder as the system resolves
    // it, by its bytes.
    const QString lockName = ShownPath(LocalLockName(LocalLockPath(FDataBasePath)));
    WriteLog(QStringLiteral("Mutex ") + lockName);
    FDataBaseMutex = TryLocalLock(FDataBasePath, QStringLiteral("database"));
    if (!FDataBaseMutex) {
        WriteLogWarning(QStringLiteral("Mutex.Locked ") + lockName + QStringLiteral(": the database ")
            + ShownPath(FDataBasePath) + QStringLiteral(" is open in another program of this computer"));
        // Said on standard error too, as every start that ends is; without
        // a display the box only logs (and tells standard error itself).
        const QString text = GetLocalizedString(SDataBaseLocked);
        if (!NoDisplay())
            WriteStandardError(text);
        ShowMessageBox(text, QApplication::applicationDisplayName(), MB_OK | MB_ICONWARNING);
        Abort();
    }
    // The window shows only once this program holds the database: a second
    // program says why it ends before any window of its own appears.
    const QScreen* screen = QApplication::primaryScreen();
    if (screen)
        setGeometry(screen->availableGeometry());
    show();
    try {
        WriteLog(QStringLiteral("CreateDataBase"));
        const QString dataSub
            = CommandLineHasKey(QStringLiteral("NoDataSubPath")) ? QString() : QStringLiteral("Data");
        FDataBase = TQelDataBase::CreateEx(FDataBasePath, dataSub, state, nullptr, 0);
        FDataBase->SetAccount(DataBaseFolderName);
        try {
            // The users' table is read as part of the open: a table that
            // cannot be read says that the database is not open.
            FDataBase->SetOpening(true);
            CheckDataBaseInited();
            LocateUser(ALogin, APassword);
            FDataBase->SetOpening(false);
        } catch (...) {
            FDataBase.reset();
            throw;
        }
    } catch (...) {
        ReleaseDataBaseLock();
        throw;
    }
    SetWorkingModeForCurrentUser();
}

void TMainForm::CheckDataBaseInited()
{
    WriteLog(QStringLiteral("CheckDataBaseInited"));
    // The table files by their own names (by their bytes, as the database
    // writes them): a database that has its users' file (or a folder or
    // other file in its place) is never initialised again.
    TQelTable* users = FDataBase->Table(&UsersTableSlot);
    if (!users || TableFileThere(users->Files()->Files(0)->LocalFileName()))
        return;
    WriteLog(QStringLiteral("InitLocalDB"));
    if (FDataBase->DataBaseID().isEmpty())
        FDataBase->SetDataBaseID(GenerateUniqueID());
    const bool backups = FDataBase->BackupDataFiles();
    FDataBase->SetBackupDataFiles(false);
    try {
        const TQelTableInitialValues values = TQelTableInitialValues::Create();
        for (const TQelTableSlot* slot :
            { &GeneralValuesTableSlot, &GenTableSlot, &EmployeesTableSlot, &UsersTableSlot }) {
            TQelTable* table = FDataBase->Table(slot);
            if (!table)
                continue;
            WriteLog(QStringLiteral("InitLocalDBTable ") + table->TableName());
            const QString fileName = table->Files()->Files(0)->LocalFileName();
            if (TableFileThere(fileName))
                continue;
            // The reference first: a table's first reference loads it, and
            // a table loaded later would drop the records given here.
            TTableReference reference(table);
            table->LoadInitialRecords(values);
            table->SaveToLocalFile(0, fileName);
        }
    } catch (...) {
        FDataBase->SetBackupDataFiles(backups);
        throw;
    }
    FDataBase->SetBackupDataFiles(backups);
}

void TMainForm::LocateUser(const QString& ALogin, const QString& APassword)
{
    WriteLog(QStringLiteral("LocateUser ") + ALogin);
    TUsersTable* users = UsersTable(FDataBase.get());
    if (!users)
        throw Exception(GetLocalizedString(SInvalidLogin));
    TTableReference reference(users);
    QStringList logins;
    {
        TTableRead read(users);
        for (int i = 0; i < users->RecordCount(); ++i) {
            users->SetCurrentRecordIndex(i);
            logins << users->Login->Value();
        }
    }
    std::sort(logins.begin(), logins.end());
    StateIniFile()->WriteString(
        QStringLiteral("Settings"), QStringLiteral("Users"), StringsCommaText(logins));
    bool loginValid = false;
    bool passwordValid = false;
    TID user;
    users->FindUser(ALogin, APassword, loginValid, passwordValid, user);
    if (!loginValid)
        throw Exception(GetLocalizedString(SInvalidLogin));
    if (!passwordValid)
        throw Exception(GetLocalizedString(SInvalidPassword));
    users->Locate(user);
}

void TMainForm::ReleaseDataBaseLock()
{
    FDataBaseMutex.reset();
}

// ---------------------------------------------------------------------------
// SetWorkingModeForCurrentUser

void TMainForm::SetWorkingModeForCurrentUser()
{
    WriteLog(QStringLiteral("SetWorkingModeForCurrentUser.Begin"));
    FAppMode = amLoading;
    TBusyCursor busy;
    TUsersTable* users = UsersTable(FDataBase.get());
    {
        TTableReference reference(users);
        if (TUserSession* session = UserSession()) {
            session->SetDataBase(FDataBase.get());
            session->InitByCurrentUser(false, false);
        }
        FDataBase->UserDefined();
        // A login with an older stored password form leaves the hash in its
        // place, journaled under this user.
        if (users)
            users->ApplyPasswordUpgrade();
    }
    ShowFormImage();
    WriteLog(QStringLiteral("FormImage"));

    WriteLog(QStringLiteral("Initializing"));
    RegisterListeners(true);
    FGeneralValueEnabledModules = ReadEnabledModules();
    SaveDataBaseSymbolsLocal();

    QList<int> modules;
    for (int i = 0; i < ModuleDescriptors().Count(); ++i)
        modules << ModuleDescriptors().GetItems(i)->Code();
    FDataBase->SetEnabledModules(modules);

    if (TApplicationSession* session = ApplicationSession()) {
        TQelTable* gen = FDataBase->Table(&GenTableSlot);
        // The system's currency: the default locale follows the interface's
        // language.
        QString currency = QLocale::system().currencySymbol(QLocale::CurrencySymbol);
        bool cents = true;
        if (gen) {
            TTableReference reference(gen);
            TTableRead read(gen);
            if (gen->RecordCount() > 0) {
                gen->SetCurrentRecordIndex(0);
                if (FieldBool(gen, QStringLiteral("UseCustomCurrencyString")))
                    currency = FieldText(gen, QStringLiteral("CustomCurrencyString"));
                cents = !FieldBool(gen, QStringLiteral("HideCurrencyCents"));
            }
        }
        session->SetCurrencyString(currency);
        session->SetShowCurrencyCents(cents);
    }
    if (users && users->SendChangesOnExit)
        users->SendChangesOnExit->SetCustomActive(false);

    CloseAllTabs(true);
    WriteLog(QStringLiteral("ViewsContainer"));
    FViewsContainer = std::make_unique<TViewsContainer>(this, FNotifyItems.get());
    FViewsContainer->CreateViewsAndForms();
    AddPinnedTabs();

    if (FFormImage)
        FFormImage->raise();
    repaint();
    WriteLog(QStringLiteral("InitActions"));
    InitActions();

    if (UserSession() && !UserSession()->User().isEmpty())
        FDataBase->LogUserAction(1, nullptr, TID(), QString());

    FApplicationStartWorkDateTime = Now();
    StartWorkTimers();

    LayoutWindow();
    FAppMode = amWorking;
    UpdateTitle();
    FreeFormImage();
    repaint();
    WriteLog(QStringLiteral("SetWorkingModeForCurrentUser.End"));
}

QString TMainForm::ReadEnabledModules()
{
    auto* values
        = static_cast<TGeneralValuesTable*>(FDataBase ? FDataBase->Table(&GeneralValuesTableSlot) : nullptr);
    if (!values)
        return QString();
    TTableReference reference(values);
    return values->GetValues(::GeneralValueEnabledModules);
}

void TMainForm::RegisterListeners(bool ARegister)
{
    if (!FDataBase || FListening == ARegister)
        return;
    FListening = ARegister;
    const TItfNotifyEvent none = MakeNotifyEvent(this, &TMainForm::NoTableNotify);
    const TItfNotifyEvent gen = MakeNotifyEvent(this, &TMainForm::GenTableNotify);
    const std::pair<const TQelTableSlot*, TItfNotifyEvent> listeners[] = {
        { &EmployeesTableSlot, none },
        { &UsersTableSlot, none },
        { &GeneralValuesTableSlot, gen },
        { &GenTableSlot, gen },
    };
    for (const auto& [slot, listener] : listeners) {
        TQelTable* table = FDataBase->Table(slot);
        if (!table)
            continue;
        if (ARegister)
            table->RegisterListener(listener);
        else
            table->UnregisterListener(listener);
    }
}

void TMainForm::NoTableNotify(TItfObject*, intptr_t, intptr_t, intptr_t) { }

void TMainForm::GenTableNotify(TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t)
{
    if (ANotify != QelNotifyTableChanged || !FDataBase || FDataBase->Destroying())
        return;
    const quint64 bits = quint64(AParam1);
    if (!(bits & ((quint64(1) << qtcCurrentRecordData) | (quint64(1) << qtcData))))
        return;
    RunGuarded([this] {
        UpdateTitle();
        SaveDataBaseSymbolsLocal();
        const QString modules = ReadEnabledModules();
        if (modules != FGeneralValueEnabledModules) {
            WriteLog(QStringLiteral("GenTableNotify ") + FGeneralValueEnabledModules + QStringLiteral(" <> ")
                + modules);
            FGeneralValueEnabledModules = modules;
            ShowModulesBanner(true);
        }
    });
}

void TMainForm::SaveDataBaseSymbolsLocal()
{
    WriteLog(QStringLiteral("SaveDataBaseSymbolsLocal"));
    TQelTable* gen = FDataBase ? FDataBase->Table(&GenTableSlot) : nullptr;
    if (!gen)
        return;
    QString caption;
    QByteArray image;
    {
        TTableReference reference(gen);
        TTableRead read(gen);
        if (gen->RecordCount() > 0) {
            gen->SetCurrentRecordIndex(0);
            caption = FieldText(gen, QStringLiteral("DataBaseCaption"));
            if (auto* field
                = dynamic_cast<TQelCustomBlobField*>(gen->FieldByName(QStringLiteral("DataBaseImage"))))
                image = field->GetAsStream();
        }
    }
    if (TIniFile* state = StateIniFile())
        state->WriteString(QStringLiteral("Settings"), QStringLiteral("DisplayName"), caption);
    try {
        DefaultFileSystem().WriteFileAtomic(FDataBasePath + QStringLiteral("Image"), image);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("SaveDataBaseSymbolsLocal.Image"), E);
    }
}

// ---------------------------------------------------------------------------
// The window picture

QString TMainForm::FormImageFileName(const QString& AUserID) const
{
    if (AUserID.isEmpty() || FDataBasePath.isEmpty())
        return QString();
    for (const QChar c : AUserID)
        if (!(c.unicode() < 128 && (c.isDigit() || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))))
            return QString();
    return FDataBasePath + QStringLiteral("FIM") + AUserID.left(8) + QStringLiteral(".uds");
}

void TMainForm::ShowFormImage()
{
    if (!AppSettings().FormImage || !UserSession())
        return;
    const QString fileName = FormImageFileName(UserSession()->User());
    if (fileName.isEmpty() || !DefaultFileSystem().FileExists(fileName))
        return;
    try {
        TUniversalImage image;
        image.LoadFromFile(fileName);
        if (image.ImageCount() == 0)
            return;
        FreeFormImage();
        FFormImage = new QLabel(this);
        FFormImage->setObjectName(QStringLiteral("FormImage"));
        FFormImage->setScaledContents(true);
        FFormImage->setPixmap(QPixmap::fromImage(*image.Images(0)));
        FFormImage->setGeometry(rect());
        FFormImage->show();
        FFormImage->raise();
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("FormImage"), E);
        FreeFormImage();
    }
}

void TMainForm::FreeFormImage()
{
    delete FFormImage;
    FFormImage = nullptr;
}

static QImage BlurImage(const QImage& AImage, int ARadius)
{
    QImage result = AImage.convertToFormat(QImage::Format_RGB32);
    // Two box passes each way come close to a Gaussian of the radius.
    for (int pass = 0; pass < 2; ++pass) {
        BoxBlurPass(result, ARadius / 2 + 1, true);
        BoxBlurPass(result, ARadius / 2 + 1, false);
    }
    return result;
}

void TMainForm::SaveFormImage()
{
    if (!AppSettings().FormImage || !UserSession())
        return;
    const QString fileName = FormImageFileName(UserSession()->User());
    if (fileName.isEmpty())
        return;
    try {
        const QImage image = BlurImage(grab().toImage(), FormImageBlurRadius);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "BMP"))
            throw Exception(QStringLiteral("The window picture cannot be made"));
        DefaultFileSystem().WriteFileAtomic(fileName, bytes);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("SaveFormImage"), E);
    }
}

// ---------------------------------------------------------------------------
// Activation, close

bool TMainForm::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::WindowActivate && !FFormWasActivated) {
        FFormWasActivated = true;
        RunGuarded([this] { FormActivate(); });
    }
    return QMainWindow::event(AEvent);
}

void TMainForm::FormActivate()
{
    if (MainFormHooks().ActualizeClock)
        MainFormHooks().ActualizeClock();
    else if (Global() && Global()->Clock())
        Global()->Clock()->Actualize();
    if (CommandLineHasKey(QStringLiteral("WhatsNew")))
        AddWhatsNewTab();
}

bool TMainForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::Wheel: {
        if (IsClosedCombo(QApplication::focusWidget()))
            return true;
        for (auto* widget = qobject_cast<QWidget*>(AWatched); widget; widget = widget->parentWidget()) {
            if (IsClosedCombo(widget))
                return true;
            if (widget->isWindow())
                break;
        }
        break;
    }
    case QEvent::ApplicationActivate:
        if (AWatched == qApp)
            ApplicationActivate();
        break;
    case QEvent::ApplicationDeactivate:
        if (AWatched == qApp)
            ApplicationDeactivate();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

void TMainForm::closeEvent(QCloseEvent* AEvent)
{
    bool canClose = true;
    RunGuarded([&] { canClose = FormCloseQuery(); });
    if (canClose) {
        AEvent->accept();
        if (FAppMode == amTerminating)
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    } else {
        AEvent->ignore();
    }
}

bool TMainForm::FormCloseQuery()
{
    WriteLog(QStringLiteral("MainForm.CloseQuery"));
    if (FAppMode != amWorking)
        return true;
    if (!CloseUserSession(AppSettings().ExitConfirm))
        return false;
    FAppMode = amTerminating;
    return true;
}

bool TMainForm::CloseUserSession(bool AExitConfirm)
{
    if (FClosing)
        return false;
    FClosing = true;
    struct TClosingScope
    {
        bool& Flag;
        ~TClosingScope() { Flag = false; }
    } closing { FClosing };

    WriteLog(QStringLiteral("CloseUserSession"));
    if (auto* editing = PageInterface<ITabFormEditing>(ActiveTabForm())) {
        try {
            editing->Post();
        } catch (const std::exception& E) {
            if (!FForceClose) {
                HandleApplicationException(E);
                return false;
            }
            editing->Cancel();
            HandleApplicationException(E);
        }
    }
    if (FViewsContainer && !FViewsContainer->CanClose(FForceClose))
        return false;
    const TApplicationSession* session = ApplicationSession();
    if (AExitConfirm && !FForceClose && !FSkipExitConfirm && !(session && session->Silent())) {
        if (ShowMessageBox(GetLocalizedString(SExitQuestion), GetLocalizedString(SConfirmation),
                MB_YESNO | MB_ICONQUESTION)
            != IDYES)
            return false;
    }
    const bool loggedIn = UserSession() && !UserSession()->User().isEmpty();
    if (loggedIn && FDataBase)
        FDataBase->LogUserAction(10, nullptr, TID(), QString());
    SwitchServiceModeOff();
    if (!FForceClose && FDataBase && FDataBase->TransactionCount() > CompoundTransactionLimit)
        FDataBase->Compound(false, false, 0);

    TBusyCursor busy;
    FNeedRestartReason = nrrNone;
    StopWorkTimers();
    if (loggedIn)
        SaveFormImage();

    if (FViewsContainer)
        FViewsContainer->Terminate();
    CloseAllTabs(false);
    // The record cards closed above are freed by their deferred deletion:
    // it runs now, while the tables they refer to still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FViewsContainer.reset();
    RegisterListeners(false);
    FDataBase.reset();
    if (TUserSession* userSession = UserSession()) {
        userSession->Clear();
        userSession->SetDataBase(nullptr);
    }
    ShowModulesBanner(false);
    FGeneralValueEnabledModules.clear();
    ReleaseDataBaseLock();
    FreeStateIniFile();
    LayoutWindow();
    return true;
}

void TMainForm::SetTerminatingMode()
{
    WriteLog(QStringLiteral("SetTerminatingMode"));
    FAppMode = amTerminating;
    QCoreApplication::quit();
}

// ---------------------------------------------------------------------------
// Termination signals

void TMainForm::TerminateRequested()
{
    FTerminatePending = true;
    if (FTerminateScheduled)
        return;
    FTerminateScheduled = true;
    if (!FTerminateCall)
        FTerminateCall = DefaultScheduler().NewCall([this] { TerminateStep(); });
    FTerminateCall->Start(0);
}

void TMainForm::TerminateStep()
{
    FTerminateScheduled = false;
    if (!FTerminatePending)
        return;
    const auto later = [this] {
        FTerminateScheduled = true;
        FTerminateCall->Start(20);
    };
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        later();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // forced, as the session's close is: a record card with unsaved
        // changes would otherwise ask, be refused, and be asked again
        if (auto* forced = dynamic_cast<IForcedClose*>(modal))
            forced->SetForceClose(true);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        later();
        return;
    }
    // Inside a nested loop, a progress run (its window lets events through
    // from inside the handler that runs it), a close or the loading: wait
    // until it is over.
    if (QThread::currentThread()->loopLevel() > 1 || TProgress::Visible() || FClosing
        || FAppMode == amLoading) {
        later();
        return;
    }
    FTerminatePending = false;
    WriteLog(QStringLiteral("MainForm.TerminateSignal"));
    if (FAppMode == amWorking) {
        FForceClose = true;
        close();
        if (FAppMode != amTerminating) {
            // Refused all the same (a page raised while forced): end anyway.
            SetTerminatingMode();
        }
    } else {
        SetTerminatingMode();
    }
}

// ---------------------------------------------------------------------------
// Restart

void TMainForm::Restart(bool ASkipExitConfirm, const QStringList& AExtraParameters)
{
    const QString program = QCoreApplication::applicationFilePath();
    WriteLogFmt(QStringLiteral("Restart %d %d"), { int(FForceClose), int(QFileInfo::exists(program)) });
    FSkipExitConfirm = ASkipExitConfirm;
    QStringList arguments { QStringLiteral("--restart-after"), QString::number(::getpid()), program };
    if (Global()) {
        arguments << QStringLiteral("WorkPath=") + Global()->WorkPath()
                  << QStringLiteral("LogsPath=") + Global()->LogsPath();
    }
    const QString language = CommandLineParam(QStringLiteral("Language"));
    if (!language.isEmpty())
        arguments << QStringLiteral("Language=") + language;
    arguments << AExtraParameters;
    QString error;
    bool started = false;
    qint64 pid = 0;
    if (MainFormHooks().StartDetached) {
        started = MainFormHooks().StartDetached(program, arguments, error, pid);
    } else {
        // The folders by their bytes: the program started again opens the
        // very folders of this run.
        started = StartDetachedProcess(program, arguments, error, pid);
    }
    if (!started) {
        WriteLog(QStringLiteral("Restart.Error ") + error);
        ShowMessageBox(error, QString(), MB_OK | MB_ICONERROR);
        return;
    }
    if (!close()) {
        // The close was refused (the exit question, a record card): the
        // restarter waiting for this process must not start the program
        // again whenever it ends later.
        WriteLog(QStringLiteral("Restart.Refused"));
        FSkipExitConfirm = false;
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    }
}

// ---------------------------------------------------------------------------
// Old files

namespace {

// TMainForm::DeleteOldFiles in a folder held open (nothing when it is
// null: the folder does not exist).
void DeleteOldFilesIn(TOpenFolder* AFolder, const QString& AMask, int AKeepCount)
{
    WriteLog(QStringLiteral("DeleteOldFiles ") + AMask);
    if (!AFolder)
        return;
    QStringList names;
    try {
        names = AFolder->ListFolder(AMask);
    } catch (const std::exception&) {
        return;
    }
    if (names.size() <= AKeepCount)
        return;
    names.sort();
    for (int i = 0; i < names.size() - AKeepCount; ++i) {
        try {
            AFolder->DeleteFile(names.at(i));
        } catch (const std::exception&) {
        }
    }
}

} // namespace

void TMainForm::DeleteOldFiles(const QString& AFolder, const QString& AMask, int AKeepCount)
{
    std::unique_ptr<TOpenFolder> folder;
    try {
        folder = DefaultFileSystem().OpenFolder(AFolder, QString());
    } catch (const std::exception&) {
    }
    DeleteOldFilesIn(folder.get(), AMask, AKeepCount);
}

void TMainForm::DeleteOldFilesRandomly()
{
    if (HookRandom(100) != 0)
        return;
    WriteLog(QStringLiteral("DeleteOldFiles.Begin"));
    TBusyCursor busy;
    if (Global()) {
        DeleteOldFiles(Global()->WorkPath(), QStringLiteral("QuorvinSetup*.exe"), 1);
        DeleteOldFiles(Global()->LogsPath(), QStringLiteral("*.txt"), 1000);
    }
    if (FDataBase && !FDataBase->Path().isEmpty()) {
        // Only the database's own backups folder is pruned: it is opened in
        // the database folder without following a link put in its place (to
        // a folder outside the database folder, or to its data), and listed
        // and pruned through that opening, so that a link put there later is
        // not followed either.
        std::unique_ptr<TOpenFolder> backups;
        bool own = true;
        try {
            backups = DefaultFileSystem().OpenFolder(FDataBase->Path(), QStringLiteral("Backups"));
        } catch (const std::exception&) {
            own = false;
        }
        if (own) {
            DeleteOldFilesIn(backups.get(), QStringLiteral("*.dat"), 500);
            DeleteOldFilesIn(backups.get(), QStringLiteral("*.dax"), 500);
            DeleteOldFilesIn(backups.get(), QStringLiteral("*.ts"), 2000);
        } else {
            WriteLogWarning(
                QStringLiteral("DeleteOldFiles.BackupsElsewhere ") + ShownPath(FDataBase->BackupsPath()));
        }
    }
    WriteLog(QStringLiteral("DeleteOldFiles.End"));
}

// ---------------------------------------------------------------------------
// FormDestroy

TMainForm::~TMainForm()
{
    WriteLog(QStringLiteral("MainForm.Destroy"));
    if (FAppMode == amWorking || FDataBase) {
        // A window freed without a close (a test, a failed start): end the
        // session without questions.
        FForceClose = true;
        FAppMode = amTerminating;
        try {
            FClosing = false;
            CloseUserSession(false);
        } catch (const std::exception& E) {
            WriteLogException(E);
        }
    }
    CloseAllTabs(false);
    DestroyWindowParts();
    FViewsContainer.reset();
    FNotifyItems.reset();
    if (MainFormHooks().UnloadPlugins)
        MainFormHooks().UnloadPlugins();
    UnhookApplication();
    ReleaseDataBaseLock();
    FreeStateIniFile();
    if (GMainForm == this)
        GMainForm = nullptr;
}
