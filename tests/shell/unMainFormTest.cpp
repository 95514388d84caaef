#include "shell/unMainForm.h"

#include "common/cuFileSystem.h"
#include "common/cuIniFiles.h"
#include "common/cuKnot.h"
#include "common/cuLocalLocks.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuScheduler.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableFiles.h"
#include "engine/unQelTransactions.h"
#include "model/unClients.h"
#include "model/unGen.h"
#include "model/unLog.h"
#include "model/unModelTables.h"
#include "model/unUserSession.h"
#include "model/unUsers.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unSessionForms.h"
#include "shell/base/unSettings.h"
#include "shell/unStartup.h"
#include "support/FolderExchange.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

// Answers every message box with a fixed code and keeps the texts.
class TScriptedMessageBox : public IMessageBoxService
{
public:
    int ShowMessageBox(const QString& text, const QString& caption, unsigned) override
    {
        Texts << text;
        Captions << caption;
        int shown = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            shown += w->isVisible() ? 1 : 0;
        WindowsShown << shown;
        return Answer;
    }
    QStringList Texts;
    QStringList Captions;
    // The number of visible windows while each message was up.
    QList<int> WindowsShown;
    int Answer = IDYES;
};

// The lines of a log file as "L;text" (time stamp cut off).
QStringList LogTextLines(const QByteArray& AData)
{
    QString text = QString::fromUtf8(AData);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList result;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        result << line.section(u';', 2);
    return result;
}

QStringList LogFileLines(const QString& AFileName)
{
    return LogTextLines(ReadWholeFile(AFileName));
}

// The index of the first line from AFrom on that starts with "L;" + AText; -1 when none.
int FindLine(const QStringList& ALines, const QString& AText, int AFrom = 0)
{
    for (int i = AFrom; i < ALines.size(); ++i)
        if (ALines.at(i).mid(2).startsWith(AText))
            return i;
    return -1;
}

class MainFormTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ProgramStartup(); }

    void SetUp() override
    {
        ASSERT_TRUE(Work.isValid());
        ResetMainFormHooks();
        // no network time query from tests
        MainFormHooks().ActualizeClock = [this] { ++Actualized; };
        ResetAppSettings();
        FPreviousBox = SetMessageBoxService(&Box);
        InitUILanguage(QStringList());
    }
    void TearDown() override
    {
        Stop();
        SetMessageBoxService(FPreviousBox);
        ResetMainFormHooks();
        ResetAppSettings();
        InitUILanguage(QStringList());
    }

    // The global data module on the work folder, with the extra arguments.
    void StartGlobal(const QStringList& AExtra = {})
    {
        TGlobalParams params;
        params.Arguments = QStringList { QStringLiteral("WorkPath=") + Work.path() } + AExtra;
        InitUILanguage(params.Arguments);
        Global = std::make_unique<TGlobal>(std::move(params));
    }
    int StartForm()
    {
        Form = std::make_unique<TMainForm>();
        LogFileName = GlobalLog() ? GlobalLog()->FileName() : QString();
        return Form->Start();
    }
    int Run(const QStringList& AExtra = {})
    {
        Stop();
        StartGlobal(AExtra);
        return StartForm();
    }
    // The end of a run as the program does it: window, data module, log.
    void Stop()
    {
        Form.reset();
        Global.reset();
        FreeGlobalLog();
    }
    QStringList Log() const { return LogFileLines(LogFileName); }
    QString DataBasePath() const { return Work.path() + QStringLiteral("/DataBase/"); }
    QString DataPath() const { return DataBasePath() + QStringLiteral("Data/"); }
    // Journal entries of an action in the open database.
    int JournalCount(int AAction)
    {
        TLogTable* log = LogTable();
        EXPECT_NE(log, nullptr);
        if (!log)
            return -1;
        log->IncRefCount();
        int count = 0;
        log->BeginRead();
        for (int i = 0; i < log->RecordCount(); ++i) {
            log->SetCurrentRecordIndex(i);
            if (log->UserAction->AsVariant().AsInteger() == AAction)
                ++count;
        }
        log->EndRead();
        log->DecRefCount();
        return count;
    }

    QTemporaryDir Work;
    TScriptedMessageBox Box;
    std::unique_ptr<TGlobal> Global;
    std::unique_ptr<TMainForm> Form;
    QString LogFileName;
    int Actualized = 0;

private:
    IMessageBoxService* FPreviousBox = nullptr;
};

TEST_F(MainFormTest, FirstStartMakesTheDatabaseAndLogsIn)
{
    ASSERT_EQ(Run(), -1) << Log().join(u'\n').toStdString();
    EXPECT_EQ(Form->AppMode(), amWorking);
    EXPECT_EQ(MainForm(), Form.get());
    EXPECT_TRUE(Form->isVisible());
    const QStringList lines = Log();
    int at = 0;
    for (const QString& tag : { QStringLiteral("Started Quorvin 8.01 ") + ApplicationSession()->MachineID(),
             QStringLiteral("CommandLine "), QStringLiteral("Login DataBase"), QStringLiteral("Mutex "),
             QStringLiteral("CreateDataBase"), QStringLiteral("CheckDataBaseInited"),
             QStringLiteral("InitLocalDB"), QStringLiteral("InitLocalDBTable GeneralValues"),
             QStringLiteral("InitLocalDBTable Gen"), QStringLiteral("InitLocalDBTable Persons"),
             QStringLiteral("InitLocalDBTable Users"), QStringLiteral("LocateUser 1"),
             QStringLiteral("SetWorkingModeForCurrentUser.Begin"), QStringLiteral("FormImage"),
             QStringLiteral("Initializing"), QStringLiteral("SaveDataBaseSymbolsLocal"),
             QStringLiteral("ViewsContainer"), QStringLiteral("InitActions"),
             QStringLiteral("LogUserAction 1"), QStringLiteral("SetWorkingModeForCurrentUser.End") }) {
        const int found = FindLine(lines, tag, at);
        EXPECT_GE(found, 0) << tag.toStdString() << "\n" << lines.join(u'\n').toStdString();
        if (found >= 0)
            at = found + 1;
    }
    // The mutex line names the folder without its slashes.
    const int mutex = FindLine(lines, QStringLiteral("Mutex "));
    ASSERT_GE(mutex, 0);
    EXPECT_FALSE(lines.at(mutex).mid(8).contains(u'/'));

    TIniFile state(DataBasePath() + QStringLiteral("State.ini"));
    EXPECT_EQ(state.ReadString(QStringLiteral("Login"), QStringLiteral("UserName"), QString()),
        QStringLiteral("1"));
    EXPECT_EQ(state.ReadString(QStringLiteral("Settings"), QStringLiteral("Users"), QString()),
        QStringLiteral("1"));
    EXPECT_FALSE(
        state.ReadString(QStringLiteral("Settings"), QStringLiteral("DisplayName"), QString()).isEmpty());
    for (const QString& table : { QStringLiteral("GeneralValues"), QStringLiteral("Gen"),
             QStringLiteral("Persons"), QStringLiteral("Users") })
        EXPECT_TRUE(QFileInfo::exists(DataPath() + table + QStringLiteral(".dat"))) << table.toStdString();
    EXPECT_TRUE(QFileInfo::exists(DataBasePath() + QStringLiteral("Image")));
    EXPECT_EQ(JournalCount(1), 1);
    ASSERT_NE(UserSession(), nullptr);
    EXPECT_FALSE(UserSession()->User().isEmpty());
    EXPECT_TRUE(UserSession()->IsAdmin());

    // The normal close journals the end of work and keeps a picture.
    const QString picture = Form->FormImageFileName(UserSession()->User());
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Form->AppMode(), amTerminating);
    EXPECT_EQ(Form->DataBase(), nullptr);
    EXPECT_TRUE(UserSession()->User().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(picture));
    EXPECT_GE(FindLine(Log(), QStringLiteral("LogUserAction 10")), 0);

    // A second start adds no first-run records and shows the picture.
    ASSERT_EQ(Run(), -1);
    EXPECT_EQ(FindLine(Log(), QStringLiteral("InitLocalDB")), -1);
    EXPECT_EQ(JournalCount(1), 2);
    EXPECT_EQ(JournalCount(10), 1);
}

TEST_F(MainFormTest, AChangedFirstPasswordEndsTheStartUntilTheSettingsNameIt)
{
    InitUILanguage({ QStringLiteral("Language=ENU") });
    ASSERT_EQ(Run({ QStringLiteral("Language=ENU") }), -1);
    {
        TUsersTable* users = UsersTable(Form->DataBase());
        users->IncRefCount();
        users->BeginUpdate();
        ASSERT_TRUE(users->Locate(UserSession()->User()));
        users->Edit();
        users->Password->SetValue(QStringLiteral("Секрет 2"));
        users->Post();
        users->EndUpdate();
        users->DecRefCount();
    }
    EXPECT_TRUE(Form->close());

    EXPECT_EQ(Run({ QStringLiteral("Language=ENU") }), 1);
    EXPECT_EQ(Form->AppMode(), amTerminating);
    const QStringList lines = Log();
    EXPECT_GE(FindLine(lines, QStringLiteral("SetTerminatingMode")), 0);
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("Invalid password")))
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(FindLine(lines, QStringLiteral("SetWorkingModeForCurrentUser.Begin")), -1);
    EXPECT_EQ(Form->DataBase(), nullptr);
    // The message says why, with no window behind it.
    ASSERT_EQ(Box.Texts.size(), 1);
    EXPECT_TRUE(Box.Texts.at(0).startsWith(
        QApplication::applicationDisplayName() + QStringLiteral(" could not start\n\nInvalid password")))
        << Box.Texts.at(0).toStdString();
    EXPECT_EQ(Box.WindowsShown.at(0), 0);
    EXPECT_FALSE(Form->isVisible());
    {
        auto lock = TryLocalLock(DataBasePath(), QStringLiteral("database"));
        EXPECT_NE(lock, nullptr) << "the lock is released";
    }

    // A wrong login has its own message.
    Stop();
    WriteWholeFile(
        Work.path() + QStringLiteral("/Quorvin.ini"), QByteArray("[Settings]\r\nFirstUserLogin=Nobody\r\n"));
    EXPECT_EQ(Run({ QStringLiteral("Language=ENU") }), 1);
    EXPECT_TRUE(Log().join(u'\n').contains(QStringLiteral("Invalid login")));

    Stop();
    WriteWholeFile(Work.path() + QStringLiteral("/Quorvin.ini"),
        QStringLiteral("[Settings]\r\nFirstUserPassword=Секрет 2\r\n").toUtf8());
    EXPECT_EQ(Run({ QStringLiteral("Language=ENU") }), -1);
    EXPECT_EQ(Form->AppMode(), amWorking);
}

TEST_F(MainFormTest, ASecondStartOnTheSameDatabaseShowsTheMessageAndOpensNothing)
{
    QDir().mkpath(DataBasePath());
    auto lock = TryLocalLock(DataBasePath(), QStringLiteral("database"));
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(Box.Texts.size(), 1);
    // Said to a receptionist before any window shows, as the lock is held:
    // by this user of the computer. No process tools, no program Linux
    // lacks; the details go to the log.
    EXPECT_EQ(Box.Texts.at(0),
        QStringLiteral(
            "Эта база данных уже открыта в другом окне Quorvin под вашей учётной записью на этом компьютере. "
            "Закройте её там.\r\nЕсли ни одно окно Quorvin не открыто, перезагрузите компьютер."));
    for (const char* word : { "Диспетчер задач", "kill", "ps -C" })
        EXPECT_FALSE(Box.Texts.at(0).contains(QString::fromUtf8(word))) << word;
    EXPECT_EQ(Box.WindowsShown.value(0, -1), 0);
    EXPECT_FALSE(Form->isVisible());
    const QStringList lines = Log();
    EXPECT_GE(FindLine(lines, QStringLiteral("Mutex ")), 0);
    const int locked = FindLine(lines, QStringLiteral("Mutex.Locked "));
    ASSERT_GE(locked, 0);
    EXPECT_TRUE(lines.at(locked).contains(DataBasePath())) << lines.at(locked).toStdString();
    EXPECT_EQ(FindLine(lines, QStringLiteral("CreateDataBase")), -1);
    EXPECT_EQ(lines.filter(QStringLiteral("E;")).size(), 0) << "a silent abort";
    EXPECT_FALSE(QFileInfo::exists(DataPath()));
    lock.reset();
    EXPECT_EQ(Run(), -1);
}

// A change file the file system can never read (here a link to
// /proc/self/mem, whose every read gives EIO) of the general settings or of
// the users' table keeps the database from opening: the start ends with 1
// and says so in the interface's language, naming the table, the file and
// the way out. Once the file is moved out of Data/ the program starts.
TEST_F(MainFormTest, AChangeFileThatCannotBeReadKeepsTheDataBaseFromOpeningAndSaysTheWayOut)
{
    ASSERT_EQ(Run(), -1);
    // One change of the general settings, one of the users' table.
    const auto changeOf = [&](const TQelTableSlot* ASlot, const std::function<void(TQelTable*)>& AEdit) {
        const QStringList before = QDir(DataPath()).entryList({ QStringLiteral("*.ts") }, QDir::Files);
        TQelTable* table = Form->DataBase()->Table(ASlot);
        table->IncRefCount();
        table->BeginUpdate();
        AEdit(table);
        table->Post();
        table->EndUpdate();
        table->DecRefCount();
        QStringList made = QDir(DataPath()).entryList({ QStringLiteral("*.ts") }, QDir::Files);
        made.removeIf([&](const QString& AName) { return before.contains(AName); });
        EXPECT_EQ(made.size(), 1);
        return made.value(0);
    };
    const QString gen = changeOf(&GenTableSlot, [](TQelTable* AGen) {
        AGen->First();
        AGen->Edit();
        static_cast<TQelStringField*>(AGen->FieldByName(QStringLiteral("DataBaseCaption")))
            ->SetValue(QStringLiteral("Renamed"));
    });
    const QString users = changeOf(&UsersTableSlot, [](TQelTable* AUsers) {
        auto* table = static_cast<TUsersTable*>(AUsers);
        ASSERT_TRUE(table->Locate(UserSession()->User()));
        table->Edit();
        table->SendChangesOnExit->SetValue(!table->SendChangesOnExit->Value());
    });
    ASSERT_FALSE(gen.isEmpty());
    ASSERT_FALSE(users.isEmpty());
    EXPECT_TRUE(Form->close());
    Stop();

    struct TCase
    {
        QString File;
        bool English;
        const char* Table;
        const char* Said;
    };
    const TCase cases[] = {
        { gen, true, "Administration",
            "The table %1 could not be read: its change file %2 could not be read: %3. The database is not "
            "open; nothing in it was changed. If the file still cannot be read, put it back from a backup "
            "of the database folder or move it out of the folder %4: the table then opens without that "
            "change." },
        { users, false, "Пользователи",
            "Не удалось прочитать таблицу «%1»: не удалось прочитать файл изменений %2: %3. База данных не "
            "открыта; в ней ничего не изменилось. Если файл так и не удаётся прочитать, верните его из "
            "резервной копии папки базы данных или уберите его из папки %4: тогда таблица откроется без "
            "этого изменения." },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        const QStringList language
            = c.English ? QStringList { QStringLiteral("Language=ENU") } : QStringList();
        InitUILanguage(language);
        const QString file = DataPath() + c.File;
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), file));
        Box.Texts.clear();
        EXPECT_EQ(Run(language), 1);
        EXPECT_EQ(Form->DataBase(), nullptr);
        ASSERT_EQ(Box.Texts.size(), 1);
        const QString said = QString::fromUtf8(c.Said).arg(
            QString::fromUtf8(c.Table), ShownDataPath(file), FileErrorReason(EIO), ShownPath(DataPath()));
        EXPECT_TRUE(Box.Texts.at(0).endsWith(said)) << Box.Texts.at(0).toStdString() << "\n"
                                                    << said.toStdString();
        // Moved out of Data/, the database opens without that change.
        Stop();
        ASSERT_TRUE(QFile::rename(file, Work.path() + u'/' + c.File));
        EXPECT_EQ(Run(language), -1);
        EXPECT_EQ(Form->AppMode(), amWorking);
        Stop();
    }
}

TEST(LocalLockNameTest, NamesAreTheFolderAndADigestOfItsPath)
{
    const auto digest = [](const QString& APath) {
        return QString::fromLatin1(
            QCryptographicHash::hash(APath.toUtf8(), QCryptographicHash::Sha256).toHex());
    };
    struct TCase
    {
        QString Path;
        QString Name;
    };
    for (const TCase& c : { TCase { QStringLiteral("C:\\Data\\Base\\"),
                                QStringLiteral("Base-") + digest(QStringLiteral("C:\\Data\\Base")) },
             TCase { QStringLiteral("/home/ann/.local/share/Quorvin/DataBase/"),
                 QStringLiteral("DataBase-")
                     + digest(QStringLiteral("/home/ann/.local/share/Quorvin/DataBase")) },
             TCase { QStringLiteral("/srv/a:b"), QStringLiteral("ab-") + digest(QStringLiteral("/srv/a:b")) },
             TCase { QStringLiteral("/"), digest(QStringLiteral("/")) } })
        EXPECT_EQ(LocalLockName(c.Path), c.Name) << c.Path.toStdString();
    // Paths that differ only by where a separator falls name two locks.
    EXPECT_NE(LocalLockName(QStringLiteral("/srv/x/yzdb")), LocalLockName(QStringLiteral("/srv/xy/zdb")));
    EXPECT_NE(LocalLockName(QStringLiteral("/srv/a:b")), LocalLockName(QStringLiteral("/srv/ab")));
    // A long folder name keeps its first 64 bytes of whole characters.
    const QString longName = LocalLockName(QStringLiteral("/home/") + QString(120, QChar(u'ж')));
    EXPECT_EQ(longName,
        QString(32, QChar(u'ж')) + u'-' + digest(QStringLiteral("/home/") + QString(120, QChar(u'ж'))));
    EXPECT_LE(longName.toUtf8().size() + QByteArrayLiteral("quorvin-.compound.lock").size(), 255);
    // The database's lock and the compaction lock of one folder differ.
    EXPECT_NE(LocalLockFileName(QStringLiteral("/tmp/x"), QStringLiteral("database")),
        LocalLockFileName(QStringLiteral("/tmp/x"), QStringLiteral("compound")));
}

TEST_F(MainFormTest, CloseAsksOnlyWhenItShould)
{
    ASSERT_EQ(Run(), -1);
    AppSettings().ExitConfirm = true;
    Box.Answer = IDNO;
    EXPECT_FALSE(Form->close());
    EXPECT_EQ(Form->AppMode(), amWorking);
    ASSERT_EQ(Box.Texts.size(), 1);
    EXPECT_EQ(Box.Texts.at(0), QStringLiteral("Действительно выйти из программы?"));
    EXPECT_EQ(Box.Captions.at(0), QStringLiteral("Подтверждение"));
    EXPECT_NE(Form->DataBase(), nullptr);
    Box.Answer = IDYES;
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Box.Texts.size(), 2);

    // Silent: no question.
    Box.Texts.clear();
    ASSERT_EQ(Run({ QStringLiteral("Silent") }), -1);
    AppSettings().ExitConfirm = true;
    Box.Answer = IDNO;
    EXPECT_TRUE(Form->close());
    EXPECT_TRUE(Box.Texts.isEmpty());
}

TEST_F(MainFormTest, ClosingCompactsFromThreeThousandTransactionFiles)
{
    for (const int total : { 2999, 3000 }) {
        QDir(DataBasePath()).removeRecursively();
        ASSERT_EQ(Run({ QStringLiteral("Silent") }), -1);
        // The files written so far, and the one the end of work adds.
        const QStringList written
            = QDir(DataPath()).entryList({ QStringLiteral("*.ts") }, QDir::Files, QDir::Name);
        ASSERT_FALSE(written.isEmpty());
        const QByteArray content = ReadWholeFile(DataPath() + written.last());
        const int extra = total - int(written.size()) - 1;
        for (int i = 0; i < extra; ++i)
            ASSERT_TRUE(WriteWholeFile(
                DataPath() + QStringLiteral("20000101000000%1_ZZZ_1A2.ts").arg(i, 4, 10, QChar(u'0')),
                content));
        EXPECT_TRUE(Form->close());
        const bool compacted = FindLine(Log(), QStringLiteral("Compound.Begin")) >= 0;
        EXPECT_EQ(compacted, total == 3000) << total;
    }
}

TEST_F(MainFormTest, NothingIsLostWhenTheWindowClosesOrTheSignalComes)
{
    // closed by the window, by the termination request, and by the request
    // during a modal dialog
    for (int way = 0; way < 3; ++way) {
        ASSERT_EQ(Run(), -1);
        const QString name = QStringLiteral("Гость %1").arg(way);
        auto* clients = static_cast<TClientsTable*>(Form->DataBase()->Table(&ClientsTableSlot));
        clients->IncRefCount();
        clients->BeginUpdate();
        clients->Append();
        clients->Name()->SetValue(name);
        clients->Post();
        clients->EndUpdate();
        clients->DecRefCount();
        AppSettings().ShowDeletedRecords = way % 2 == 0;
        AppSettings().ExitConfirm = true;
        Box.Answer = IDNO;
        if (way == 0) {
            Box.Answer = IDYES;
            EXPECT_TRUE(Form->close());
        } else if (way == 1) {
            Form->TerminateRequested();
            EXPECT_TRUE(QTest::qWaitFor([this] { return Form->AppMode() == amTerminating; }, 10000));
        } else {
            QDialog dialog(Form.get());
            QTimer::singleShot(10, Form.get(), [this] { Form->TerminateRequested(); });
            EXPECT_EQ(dialog.exec(), QDialog::Rejected);
            EXPECT_NE(Form->AppMode(), amTerminating) << "no close inside the dialog's loop";
            EXPECT_TRUE(QTest::qWaitFor([this] { return Form->AppMode() == amTerminating; }, 10000));
        }
        EXPECT_EQ(Form->AppMode(), amTerminating) << way;
        EXPECT_GE(FindLine(Log(), QStringLiteral("LogUserAction 10")), 0) << way;
        Stop();
        TIniFile ini(Work.path() + QStringLiteral("/Quorvin.ini"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("ShowDeletedRecords"), QString()),
            way % 2 == 0 ? QStringLiteral("1") : QStringLiteral("0"));
        ResetAppSettings();
        ASSERT_EQ(Run(), -1);
        clients = static_cast<TClientsTable*>(Form->DataBase()->Table(&ClientsTableSlot));
        clients->IncRefCount();
        clients->BeginRead();
        bool found = false;
        for (int i = 0; i < clients->RecordCount(); ++i) {
            clients->SetCurrentRecordIndex(i);
            found = found || clients->Name()->Value() == name;
        }
        clients->EndRead();
        clients->DecRefCount();
        EXPECT_TRUE(found) << way;
        EXPECT_TRUE(Box.Texts.filter(QStringLiteral("выйти")).size() == (way == 0 ? 1 : 0)) << way;
        Box.Texts.clear();
        Form->SetForceClose(true);
        Form->close();
    }
}

TEST_F(MainFormTest, AChangeOfTheModulesIsNoticedAndAPictureThatCannotBeWrittenIsLogged)
{
    ASSERT_EQ(Run(), -1);
    const QString before = Form->GeneralValueEnabledModules();
    EXPECT_EQ(before, QStringLiteral("Recommended"));
    // "Image" cannot be replaced while a folder has its name.
    QFile::remove(DataBasePath() + QStringLiteral("Image"));
    ASSERT_TRUE(QDir().mkpath(DataBasePath() + QStringLiteral("Image")));
    auto* values = static_cast<TGeneralValuesTable*>(Form->DataBase()->Table(&GeneralValuesTableSlot));
    values->IncRefCount();
    values->SetValues(GeneralValueEnabledModules, QStringLiteral("16777216"));
    values->DecRefCount();
    EXPECT_EQ(Form->GeneralValueEnabledModules(), QStringLiteral("16777216"));
    const QStringList lines = Log();
    EXPECT_GE(FindLine(lines, QStringLiteral("GenTableNotify Recommended")), 0)
        << lines.join(u'\n').toStdString();
    const int failed = FindLine(lines, QStringLiteral("SaveDataBaseSymbolsLocal.Image"));
    ASSERT_GE(failed, 0);
    EXPECT_TRUE(lines.at(failed).startsWith(QStringLiteral("E;")));
    EXPECT_EQ(Form->AppMode(), amWorking);
}

TEST_F(MainFormTest, RestartStartsTheRestarterWithThisRunsFolders)
{
    ASSERT_EQ(Run({ QStringLiteral("Language=ENU") }), -1);
    EXPECT_LE(Actualized, 1) << "the first activation only";
    QString program;
    QStringList arguments;
    MainFormHooks().StartDetached
        = [&](const QString& AProgram, const QStringList& AArguments, QString&, qint64&) {
              program = AProgram;
              arguments = AArguments;
              return true;
          };
    AppSettings().ExitConfirm = true;
    Form->Restart(true, { QStringLiteral("WhatsNew") });
    EXPECT_EQ(program, QCoreApplication::applicationFilePath());
    ASSERT_GE(arguments.size(), 6);
    EXPECT_EQ(arguments.at(0), QStringLiteral("--restart-after"));
    EXPECT_EQ(arguments.at(1), QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(arguments.at(2), program);
    EXPECT_EQ(arguments.at(3), QStringLiteral("WorkPath=") + Work.path() + u'/');
    EXPECT_TRUE(arguments.at(4).startsWith(QStringLiteral("LogsPath=")));
    EXPECT_EQ(arguments.mid(5), QStringList({ QStringLiteral("Language=ENU"), QStringLiteral("WhatsNew") }));
    EXPECT_TRUE(Box.Texts.isEmpty()) << "the exit question is skipped";
    EXPECT_EQ(Form->AppMode(), amTerminating);
    EXPECT_GE(FindLine(Log(), QStringLiteral("Restart 0 1")), 0);
}

TEST_F(MainFormTest, DeleteOldFilesKeepsTheNewestNames)
{
    const QString folder = Work.filePath(QStringLiteral("logs"));
    QDir().mkpath(folder);
    for (int i = 0; i < 1003; ++i)
        WriteWholeFile(folder + QStringLiteral("/2024%1.TXT").arg(i, 4, 10, QChar(u'0')), "x");
    WriteWholeFile(folder + QStringLiteral("/other.dat"), "x");
    TMainForm::DeleteOldFiles(folder, QStringLiteral("*.txt"), 1000);
    const QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left.size(), 1001);
    EXPECT_EQ(left.first(), QStringLiteral("20240003.TXT"));
    EXPECT_TRUE(left.contains(QStringLiteral("other.dat")));

    // the pruning runs once in a hundred
    ASSERT_EQ(Run(), -1);
    MainFormHooks().Random = [](int AMax) { return AMax - 1; };
    Form->DeleteOldFilesRandomly();
    EXPECT_EQ(FindLine(Log(), QStringLiteral("DeleteOldFiles.Begin")), -1);
    MainFormHooks().Random = [](int) { return 0; };
    Form->DeleteOldFilesRandomly();
    const QStringList lines = Log();
    EXPECT_GE(FindLine(lines, QStringLiteral("DeleteOldFiles *.txt")), 0);
    EXPECT_GE(FindLine(lines, QStringLiteral("DeleteOldFiles *.ts")), 0);
    EXPECT_GE(FindLine(lines, QStringLiteral("DeleteOldFiles.End")), 0);
}

namespace {

// Fills the folder (made when missing) with 501 old table file copies.
void FillOldBackups(const QString& AFolder)
{
    QDir().mkpath(AFolder);
    for (int i = 0; i < 501; ++i)
        WriteWholeFile(AFolder + QStringLiteral("/old%1.dat").arg(i, 3, 10, QChar(u'0')), "x");
}

} // namespace

// The pruning of old backups deletes only in the database's own backups
// folder: a link put in its place, to a folder outside the database folder
// or to one in it, is not followed.
TEST_F(MainFormTest, OldBackupsArePrunedInTheBackupsFolderOnly)
{
    ASSERT_EQ(Run(), -1);
    MainFormHooks().Random = [](int) { return 0; };
    const QString backups = Form->DataBase()->BackupsPath().chopped(1);
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString inside = Form->DataBase()->Path() + QStringLiteral("Kept");
    // Each pass that finds a link logs one warning of its own.
    const auto warnings = [this] {
        const QStringList lines = Log();
        return std::count_if(lines.begin(), lines.end(), [](const QString& ALine) {
            return ALine.mid(2).startsWith(QStringLiteral("DeleteOldFiles.BackupsElsewhere"));
        });
    };
    qsizetype expected = warnings();
    for (const QString& target : { outside.path(), inside }) {
        SCOPED_TRACE(target.toStdString());
        FillOldBackups(target);
        if (QFileInfo(backups).isSymLink())
            ASSERT_TRUE(QFile::remove(backups));
        else
            QDir(backups).removeRecursively();
        ASSERT_TRUE(QFile::link(target, backups));
        Form->DeleteOldFilesRandomly();
        EXPECT_EQ(QDir(target).entryList({ QStringLiteral("*.dat") }, QDir::Files).size(), 501);
        EXPECT_EQ(warnings(), ++expected);
    }
    // The folder itself is pruned, with no warning.
    QFile::remove(backups);
    FillOldBackups(backups);
    Form->DeleteOldFilesRandomly();
    EXPECT_EQ(warnings(), expected);
    const QStringList left = QDir(backups).entryList({ QStringLiteral("*.dat") }, QDir::Files, QDir::Name);
    EXPECT_EQ(left.size(), 500);
    EXPECT_EQ(left.value(0), QStringLiteral("old001.dat"));
}

// The backups folder is pruned through the folder that was opened: one
// exchanged for a link to another folder between its opening and the
// deletions loses nothing of that other folder.
TEST_F(MainFormTest, OldBackupsPruningFollowsNoLinkPutInPlaceLater)
{
    ASSERT_EQ(Run(), -1);
    MainFormHooks().Random = [](int) { return 0; };
    const QString backups = Form->DataBase()->BackupsPath().chopped(1);
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    FillOldBackups(backups);
    FillOldBackups(outside.path());

    TFolderExchangeAtListing exchange(backups, outside.path());
    Form->DeleteOldFilesRandomly();
    ASSERT_TRUE(exchange.Exchanged());
    EXPECT_EQ(QDir(outside.path()).entryList({ QStringLiteral("*.dat") }, QDir::Files).size(), 501);
    const QStringList left
        = QDir(exchange.Real()).entryList({ QStringLiteral("*.dat") }, QDir::Files, QDir::Name);
    EXPECT_EQ(left.size(), 500);
    EXPECT_EQ(left.value(0), QStringLiteral("old001.dat"));
}

TEST_F(MainFormTest, BrandingComesFromTheRestyleFolder)
{
    const QString title = QApplication::applicationDisplayName();
    MainFormHooks().ProgramFolder = [] { return TestDataPath(QString()); };
    StartGlobal();
    Form = std::make_unique<TMainForm>();
    LogFileName = GlobalLog()->FileName();
    EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Гостиница Тест"));
    EXPECT_FALSE(ApplicationSession()->ShowWebLinks());
    EXPECT_TRUE(ApplicationSession()->ShowLoginWebLinks());
    EXPECT_GE(FindLine(Log(), QStringLiteral("LoadApplicationIcon")), 0) << Log().join(u'\n').toStdString();
    QApplication::setApplicationDisplayName(title);
    SetApplicationTitle(title);
}

TEST_F(MainFormTest, WindowPicturesOfAFirstStart)
{
    for (const QString& language : { QStringLiteral("Language=RUS"), QStringLiteral("Language=ENU") }) {
        ASSERT_EQ(Run({ language }), -1);
        Form->resize(1280, 800);
        const QImage image = Form->grab().toImage();
        EXPECT_FALSE(image.isNull());
        image.save(QStringLiteral("mainform-first-start-%1.png").arg(language.mid(9).toLower()));
        Form->close();
    }
}

// --- The real program

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Work.isValid());
        // The network time query of the first activation goes to a port of
        // this computer that answers nothing: no name lookup.
        WriteWholeFile(Work.filePath(QStringLiteral("Quorvin.ini")), NoTimeServer);
        LogsFolder = Work.filePath(QStringLiteral("Log"));
    }
    void TearDown() override
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(10000);
        }
        // folders whose names are no UTF-8 too
        RemoveTreeBytes(QFile::encodeName(Work.path()));
    }
    // Starts the program; with ANoDisplay as from a terminal without a
    // display (neither DISPLAY nor WAYLAND_DISPLAY, and no platform asked
    // for: the program picks offscreen itself), otherwise on the platform
    // the test asks for (offscreen), as under a display.
    void Start(const QStringList& AArguments, bool ANoDisplay = false)
    {
        StartProgram(QStringLiteral(QUORVIN_EXECUTABLE), AArguments, ANoDisplay);
    }
    void StartProgram(const QString& AProgram, const QStringList& AArguments, bool ANoDisplay)
    {
        Process.setProcessEnvironment(ProgramEnvironment(ANoDisplay));
        FLinesBefore = int(LogLines().size());
        Process.start(AProgram, AArguments);
        ASSERT_TRUE(Process.waitForStarted(30000));
    }
    QProcessEnvironment ProgramEnvironment(bool ANoDisplay) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!ANoDisplay)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Work.filePath(QStringLiteral("data")));
        for (const QString& name : Unset)
            env.remove(name);
        return env;
    }
    // A database with transaction files in the work folder, made by a
    // normal run; the number of its transaction files.
    int MakeDataBase()
    {
        Start(WorkArgs());
        EXPECT_TRUE(WaitForLog(QStringLiteral("SetWorkingModeForCurrentUser.End")));
        ::kill(pid_t(Process.processId()), SIGTERM);
        EXPECT_EQ(Finish(), 0);
        return int(QDir(Work.path() + QStringLiteral("/DataBase/Data"))
                       .entryList({ QStringLiteral("*.ts") }, QDir::Files)
                       .size());
    }
    QString StandardError() { return QString::fromUtf8(Process.readAllStandardError()); }
    // The log lines this start wrote.
    QStringList StartLogLines() const { return LogLines().mid(FLinesBefore); }
    QStringList WorkArgs() const { return { QStringLiteral("WorkPath=") + Work.path() }; }
    // Every log line of the logs folder (LogsFolder, read by its bytes).
    QStringList LogLines() const
    {
        QStringList lines;
        TFileSystem& fs = DefaultFileSystem();
        for (const QString& name : fs.ListFolder(LogsFolder, QStringLiteral("*.txt")))
            lines << LogTextLines(fs.ReadFile(LogsFolder + u'/' + name, 1 << 26));
        return lines;
    }
    // Waits for a line with the tag that this start wrote (the lines of
    // earlier starts in the folder not counted).
    bool WaitForLog(const QString& ATag, int ATimeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ATimeoutMs) {
            const QStringList lines = LogLines().mid(FLinesBefore);
            if (FindLine(lines, ATag) >= 0)
                return true;
            if (Process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return false;
    }
    int Finish()
    {
        EXPECT_TRUE(Process.waitForFinished(60000));
        EXPECT_EQ(Process.exitStatus(), QProcess::NormalExit);
        return Process.exitCode();
    }

    // The names in a folder, read by its bytes (sorted).
    static QList<QByteArray> FolderBytes(const QString& AFolder)
    {
        QList<QByteArray> names;
        if (DIR* dir = ::opendir(EncodeFileName(AFolder).constData())) {
            while (const dirent* entry = ::readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names << QByteArray(entry->d_name);
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs the program through the shell (which hands a byte that is no
    // UTF-8 over as it is; QProcess would encode it as text): AScript with
    // the program as $0 and AArguments as $1...
    void StartByBytes(QProcess& AProcess, const QString& AScript, const QStringList& AArguments)
    {
        AProcess.setProcessEnvironment(ProgramEnvironment(true));
        AProcess.start(QStringLiteral("/bin/sh"),
            QStringList { QStringLiteral("-c"), AScript, QStringLiteral(QUORVIN_EXECUTABLE) } + AArguments);
        ASSERT_TRUE(AProcess.waitForStarted(30000));
    }

    // A second program on a database open in this one: it ends at once
    // with 1 and says so on standard error.
    static void ExpectRefusedAsOpen(QProcess& ASecond)
    {
        EXPECT_TRUE(ASecond.waitForFinished(60000)) << "nothing waits without a display";
        EXPECT_EQ(ASecond.exitCode(), 1);
        const QString error = QString::fromUtf8(ASecond.readAllStandardError());
        EXPECT_TRUE(
            error.contains(QStringLiteral("This database is already open in another Quorvin window of "
                                          "yours on this computer. Close it there.\nIf no Quorvin "
                                          "window is open, restart the computer.\n")))
            << error.toStdString();
    }

    static constexpr const char* NoTimeServer = "[Settings]\r\nTimeServer=127.0.0.1:9\r\n";
    QTemporaryDir Work;
    QProcess Process;
    // Where LogLines reads (the work folder's Log by default).
    QString LogsFolder;
    // Variables the program is started without.
    QStringList Unset;

private:
    int FLinesBefore = 0;
};

TEST_F(ProgramTest, SigtermClosesTheSessionAndWritesTheSettings)
{
    Start(WorkArgs());
    ASSERT_TRUE(WaitForLog(QStringLiteral("SetWorkingModeForCurrentUser.End")))
        << LogLines().join(u'\n').toStdString();
    // Another program on the same folder shows the message and opens
    // nothing; a termination signal ends it while the message is up.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    const QString secondLogs = Work.filePath(QStringLiteral("Log2"));
    second.start(QStringLiteral(QUORVIN_EXECUTABLE), WorkArgs() << QStringLiteral("LogsPath=") + secondLogs);
    ASSERT_TRUE(second.waitForStarted(30000));
    QElapsedTimer timer;
    timer.start();
    QStringList secondLines;
    // the line written just before the message is shown; a signal that comes
    // before the message's loop runs is handled in it all the same
    while (timer.elapsed() < 60000 && FindLine(secondLines, QStringLiteral("Mutex.Locked ")) < 0) {
        QThread::msleep(50);
        secondLines.clear();
        for (const QString& name : QDir(secondLogs).entryList({ QStringLiteral("*.txt") }, QDir::Files))
            secondLines << LogFileLines(secondLogs + u'/' + name);
    }
    ASSERT_GE(FindLine(secondLines, QStringLiteral("Mutex.Locked ")), 0)
        << secondLines.join(u'\n').toStdString();
    ::kill(pid_t(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 1);
    // the message also on standard error (in Russian, the default)
    const QString secondError = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(secondError.contains(QStringLiteral(
        "Эта база данных уже открыта в другом окне Quorvin под вашей учётной записью на этом компьютере. "
        "Закройте её там.\nЕсли ни одно окно Quorvin не открыто, перезагрузите компьютер.\n")))
        << secondError.toStdString();
    for (const QString& name : QDir(secondLogs).entryList({ QStringLiteral("*.txt") }, QDir::Files))
        secondLines << LogFileLines(secondLogs + u'/' + name);
    EXPECT_EQ(FindLine(secondLines, QStringLiteral("CreateDataBase")), -1)
        << secondLines.join(u'\n').toStdString();

    ::kill(pid_t(Process.processId()), SIGTERM);
    EXPECT_EQ(Finish(), 0);
    const QStringList lines = LogLines();
    EXPECT_GE(FindLine(lines, QStringLiteral("LogUserAction 10")), 0) << lines.join(u'\n').toStdString();
    EXPECT_GE(FindLine(lines, QStringLiteral("MainForm.Destroy")), 0);
    TIniFile ini(Work.path() + QStringLiteral("/Quorvin.ini"));
    const QStringList keys = ini.ReadSection(QStringLiteral("Settings"));
    EXPECT_GE(keys.size(), 27);
    EXPECT_TRUE(keys.contains(QStringLiteral("MachineUniqueID")));
    EXPECT_TRUE(keys.contains(QStringLiteral("ShowDeletedRecords")));
}

TEST_F(ProgramTest, AKilledProgramLeavesNoLockBehind)
{
    Start(WorkArgs());
    ASSERT_TRUE(WaitForLog(QStringLiteral("SetWorkingModeForCurrentUser.End")));
    Process.kill();
    Process.waitForFinished(10000);
    Start(WorkArgs());
    ASSERT_TRUE(WaitForLog(QStringLiteral("SetWorkingModeForCurrentUser.End"), 60000));
    ::kill(pid_t(Process.processId()), SIGINT);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(ProgramTest, CompactionRunFoldsTheFilesWithoutWindow)
{
    // a database with transaction files, made by a normal run
    Start(WorkArgs());
    ASSERT_TRUE(WaitForLog(QStringLiteral("SetWorkingModeForCurrentUser.End")));
    ::kill(pid_t(Process.processId()), SIGTERM);
    ASSERT_EQ(Finish(), 0);
    const QString data = Work.path() + QStringLiteral("/DataBase/Data");
    const int files = int(QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files).size());
    ASSERT_GT(files, 0);

    const QStringList compound = WorkArgs()
        + QStringList { QStringLiteral("LocalCompound"), QStringLiteral("CloseOnFinish"),
              QStringLiteral("Silent"),
              QStringLiteral("AccountPath=") + Work.path() + QStringLiteral("/DataBase") };
    Start(compound + QStringList { QStringLiteral("TransactionCount=%1").arg(files + 1) });
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files).size(), files);

    Start(compound);
    EXPECT_EQ(Finish(), 0);
    EXPECT_TRUE(QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files).isEmpty());
    const QStringList lines = LogLines();
    EXPECT_GE(FindLine(lines, QStringLiteral("Compound.OK")), 0);

    // LocalCompound without CloseOnFinish is a normal run.
    Start(WorkArgs() << QStringLiteral("LocalCompound")
                     << QStringLiteral("AccountPath=") + Work.path() + QStringLiteral("/DataBase"));
    ASSERT_TRUE(WaitForLog(QStringLiteral("SetWorkingModeForCurrentUser.End")));
    ::kill(pid_t(Process.processId()), SIGTERM);
    EXPECT_EQ(Finish(), 0);
}

// Without a display nothing waits: a compaction run that meets a file it
// cannot fold (a FIFO in Data) ends, silently or not, and says on standard
// error why, as the compaction's failure, once: the messages it would have
// shown without Silent go to the log only.
TEST_F(ProgramTest, ACompactionRunWithoutADisplayEndsAndSaysWhyItFailed)
{
    ASSERT_GT(MakeDataBase(), 0);
    const QString data = Work.path() + QStringLiteral("/DataBase/Data");
    // named as a transaction file of this computer, of an earlier day
    const QStringList written = QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files);
    const QString name = QStringLiteral("20200101") + written.first().mid(8);
    ASSERT_FALSE(written.contains(name));
    ASSERT_EQ(::mkfifo(QFile::encodeName(data + u'/' + name).constData(), 0660), 0);
    for (const bool silent : { false, true }) {
        SCOPED_TRACE(silent ? "Silent" : "not silent");
        QStringList arguments = WorkArgs()
            << QStringLiteral("Language=ENU") << QStringLiteral("LocalCompound")
            << QStringLiteral("CloseOnFinish")
            << QStringLiteral("AccountPath=") + Work.path() + QStringLiteral("/DataBase");
        if (silent)
            arguments << QStringLiteral("Silent");
        Start(arguments, true);
        EXPECT_EQ(Finish(), 1);
        EXPECT_EQ(StandardError().toStdString(),
            (QStringLiteral("The compaction of the database \"") + Work.path()
                + QStringLiteral("/DataBase\" failed\n\nThe file ") + data + u'/' + name
                + QStringLiteral(
                    " of the data folder is not a regular file (a FIFO): the compaction reads no "
                    "file through a link, nor a FIFO or a device, and was stopped with no table "
                    "file replaced and no change file deleted. Put the file itself in its place "
                    "(or remove that name) and compact again.\n"))
                .toStdString());
        // the start prompt confirmed at once (no one to ask) unless silent
        EXPECT_EQ(FindLine(StartLogLines(), QStringLiteral("CompoundStartForm.NoDisplay")) >= 0, !silent);
    }
    // nothing was folded
    EXPECT_GT(QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files).size(), 0);
}

// A compaction run that succeeds writes nothing on standard error, as a
// schedule runs it (no display, no runtime folder, not silent) and long
// enough for its progress window to show: Qt's own messages go to the log.
TEST_F(ProgramTest, ACompactionRunThatSucceedsWritesNothingOnStandardError)
{
    ASSERT_GT(MakeDataBase(), 0);
    const QString data = Work.path() + QStringLiteral("/DataBase/Data/");
    // Copies of a change file of this computer, of an earlier day, to fold.
    const QStringList written = QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(QFile::copy(data + written.first(),
            data + QStringLiteral("20200101_000000%1").arg(i, 3, 10, QLatin1Char('0'))
                + written.first().mid(18)));
    Unset << QStringLiteral("XDG_RUNTIME_DIR");
    Start(WorkArgs() << QStringLiteral("Language=ENU") << QStringLiteral("LocalCompound")
                     << QStringLiteral("CloseOnFinish")
                     << QStringLiteral("AccountPath=") + Work.path() + QStringLiteral("/DataBase"),
        true);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(StandardError().toStdString(), "");
    EXPECT_TRUE(QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files).isEmpty());
    const QStringList lines = StartLogLines();
    EXPECT_GE(FindLine(lines, QStringLiteral("Compound.OK")), 0);
    EXPECT_GE(FindLine(lines, QStringLiteral("Qt.Warning QStandardPaths: XDG_RUNTIME_DIR not set")), 0)
        << lines.join(u'\n').toStdString();
}

// A compaction run that does not get to its work says why on standard
// error, whole and in the interface's language (Russian by default), and
// ends with 1: a live locker of another computer in the data folder, a
// count of transaction files that does not match (naming both counts), a
// change file written by a newer version of the program.
TEST_F(ProgramTest, ACompactionRunThatDoesNotRunSaysWhy)
{
    const int files = MakeDataBase();
    ASSERT_GT(files, 0);
    const QString folder = Work.path() + QStringLiteral("/DataBase");
    const QString data = folder + QStringLiteral("/Data");
    // Named as a change file of this computer, of an earlier day.
    const QString newer = QStringLiteral("20200101")
        + QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files).first().mid(8);
    struct TCase
    {
        const char* Name;
        bool English;
        std::function<void()> Arrange;
        QString Argument;
        QString Said;
    };
    const QString count = QString::number(files);
    const TCase cases[] = {
        { "another computer compacts", true,
            [&] { ASSERT_TRUE(WriteWholeFile(data + QStringLiteral("/LockerF0F"), "F0F")); }, QString(),
            QStringLiteral("Another computer or program is compacting this database: nothing was done.") },
        { "a count that does not match", true, [] {}, QStringLiteral("TransactionCount=999"),
            QStringLiteral("Nothing was compacted: TransactionCount=999 was given, but the number of change "
                           "files in the data folder is ")
                + count + u'.' },
        { "a count that does not match, in Russian", false, [] {}, QStringLiteral("TransactionCount=999"),
            QStringLiteral("Компоновка не\u00A0выполнялась: задано TransactionCount=999, а\u00A0файлов "
                           "изменений в\u00A0папке данных\u00A0— ")
                + count + u'.' },
        { "a change file of a newer program, in Russian", false,
            [&] {
                TQelTransaction transaction;
                transaction.Data()->WriteStr(QStringLiteral("AppVersion"), QStringLiteral("8.02"));
                transaction.WriteActionAdd(QStringLiteral("Gen"), QStringLiteral("future"));
                ASSERT_TRUE(transaction.SaveToFile(data + u'/' + newer));
            },
            QString(),
            QStringLiteral("Файл изменений %1 записан более новой версией программы (8.02; эта "
                           "версия\u00A0— 8.01): компоновка не\u00A0выполнялась. Скомпонуйте базу данных "
                           "в\u00A0новой версии или обновите программу на\u00A0этом компьютере.")
                .arg(newer) },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        test.Arrange();
        QStringList arguments = WorkArgs()
            << QStringLiteral("LocalCompound") << QStringLiteral("CloseOnFinish") << QStringLiteral("Silent")
            << QStringLiteral("AccountPath=") + folder;
        if (test.English)
            arguments << QStringLiteral("Language=ENU");
        if (!test.Argument.isEmpty())
            arguments << test.Argument;
        Start(arguments, true);
        EXPECT_EQ(Finish(), 1);
        EXPECT_EQ(StandardError().toStdString(),
            ((test.English ? QStringLiteral("The compaction of the database \"%1\" failed\n\n")
                           : QStringLiteral("Не удалось скомпоновать базу данных \"%1\"\n\n"))
                    .arg(folder)
                + test.Said + u'\n')
                .toStdString());
        QFile::remove(data + QStringLiteral("/LockerF0F"));
        QFile::remove(data + u'/' + newer);
        EXPECT_EQ(QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files).size(), files);
    }
}

// A compaction run that keeps a change file it cannot read ends with 1 and
// names the file on standard error, also one whose name names no table (a
// login's "{}" file, which holds nothing back: the rest is folded).
TEST_F(ProgramTest, ACompactionRunThatKeepsAFileItCannotReadEndsWithOne)
{
    ASSERT_GT(MakeDataBase(), 0);
    const QString folder = Work.path() + QStringLiteral("/DataBase");
    const QString data = folder + QStringLiteral("/Data/");
    const QString first = QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files).first();
    // Named as a login's change file of this computer, of an earlier day.
    const QString login = QStringLiteral("20200101_000000000{}") + first.mid(first.indexOf(u'}') + 1);
    ASSERT_TRUE(WriteWholeFile(data + login, QByteArray("\x00\xCA\x9A\x3B\x78\x9C no change file", 21)));
    Start(WorkArgs() << QStringLiteral("Language=ENU") << QStringLiteral("LocalCompound")
                     << QStringLiteral("CloseOnFinish") << QStringLiteral("Silent")
                     << QStringLiteral("AccountPath=") + folder,
        true);
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(StandardError().toStdString(),
        (QStringLiteral("The compaction of the database \"%1\" failed\n\nSome change files could not be read "
                        "and were kept as they are, not folded (the log says why for each):\n\n%2\n")
                .arg(folder, login))
            .toStdString());
    EXPECT_EQ(QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files), QStringList { login });
}

// A compaction run on a folder that holds no database (a mistyped path, a
// folder without table or transaction files) makes nothing there, says so
// on standard error and ends with 1, silently or not, with a display or
// without.
TEST_F(ProgramTest, ACompactionRunOnAFolderWithoutADataBaseMakesNothing)
{
    const QString missing = Work.filePath(QStringLiteral("Missing"));
    const QString empty = Work.filePath(QStringLiteral("Empty"));
    ASSERT_TRUE(QDir().mkpath(empty + QStringLiteral("/Data")));
    struct TCase
    {
        const char* Name;
        QString Folder;
        bool Silent;
        bool NoDisplay;
        bool NoDataSubPath;
    };
    const TCase cases[] = {
        { "a missing folder", missing, false, false, false },
        { "a missing folder, silently", missing, true, false, false },
        { "a missing folder, silently, no display", missing, true, true, false },
        { "a missing folder without a data folder", missing, false, true, true },
        { "a folder with an empty data folder", empty, true, false, false },
        { "an empty data folder without a data folder", empty + QStringLiteral("/Data"), true, true, true },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        QStringList arguments = WorkArgs()
            << QStringLiteral("Language=ENU") << QStringLiteral("LocalCompound")
            << QStringLiteral("CloseOnFinish") << QStringLiteral("AccountPath=") + test.Folder;
        if (test.Silent)
            arguments << QStringLiteral("Silent");
        if (test.NoDataSubPath)
            arguments << QStringLiteral("NoDataSubPath");
        Start(arguments, test.NoDisplay);
        EXPECT_EQ(Finish(), 1);
        const QString error = StandardError();
        EXPECT_TRUE(error.contains(QStringLiteral("The compaction of the database \"") + test.Folder
            + QStringLiteral("\" failed\n\nThere is no database in this folder")))
            << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(missing));
        EXPECT_EQ(QDir(empty).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { QStringLiteral("Data") });
        EXPECT_TRUE(QDir(empty + QStringLiteral("/Data"))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty());
    }
}

// A compaction run whose data folder is no folder, or cannot be read, says
// what is in the way (for a folder it cannot read, the system's reason in
// the interface's language), never that there is no database; it makes
// nothing and ends with 1.
TEST_F(ProgramTest, ACompactionRunSaysWhatStandsInPlaceOfTheDataFolder)
{
    struct TCase
    {
        const char* Name;
        std::function<void(const QString& AData)> Make;
        QString Said; // "@" the data folder
        bool NoDataSubPath;
        bool Russian = false;
    };
    const auto withMode = [](mode_t AMode) {
        return [AMode](const QString& AData) {
            ASSERT_TRUE(QDir().mkpath(AData));
            ASSERT_TRUE(WriteWholeFile(AData + QStringLiteral("/Users.dat"), "x"));
            ASSERT_EQ(::chmod(QFile::encodeName(AData).constData(), AMode), 0);
        };
    };
    const auto unreadable = withMode(0);
    const TCase cases[] = {
        { "a file", [](const QString& AData) { ASSERT_TRUE(WriteWholeFile(AData, "x")); },
            QStringLiteral("\"@\" is a file, not a folder: nothing was compacted."), false },
        { "a FIFO",
            [](const QString& AData) { ASSERT_EQ(::mkfifo(QFile::encodeName(AData).constData(), 0660), 0); },
            QStringLiteral("\"@\" is not a folder: nothing was compacted."), false },
        { "a link that leads to nothing",
            [](const QString& AData) { ASSERT_TRUE(QFile::link(QStringLiteral("nothing"), AData)); },
            QStringLiteral("\"@\" is not a folder: nothing was compacted."), false },
        { "a folder that cannot be read", unreadable,
            QStringLiteral("Cannot open the folder \"@/\": permission denied."), false },
        { "a folder that cannot be read, without a data folder", unreadable,
            QStringLiteral("Cannot open the folder \"@/\": permission denied."), true },
        { "a folder that cannot be read, in Russian", unreadable,
            QStringLiteral("Не удалось открыть папку \"@/\": нет прав доступа."), false, true },
        // Its names can be listed, none of them looked at.
        { "a folder that can be listed, not entered, in Russian", withMode(0600),
            QStringLiteral("Не удалось прочитать список файлов папки \"@/\": нет прав доступа"), false,
            true },
    };
    int i = 0;
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const QString folder = Work.filePath(QStringLiteral("Case%1").arg(++i));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString data = test.NoDataSubPath ? folder : folder + QStringLiteral("/Data");
        test.Make(data);
        const auto readable = qScopeGuard([&] { ::chmod(QFile::encodeName(data).constData(), 0770); });
        const QStringList before
            = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        QStringList arguments = WorkArgs()
            << QStringLiteral("LocalCompound") << QStringLiteral("CloseOnFinish") << QStringLiteral("Silent")
            << QStringLiteral("AccountPath=") + folder;
        if (!test.Russian)
            arguments << QStringLiteral("Language=ENU");
        if (test.NoDataSubPath)
            arguments << QStringLiteral("NoDataSubPath");
        // A folder of no rights keeps out even root once it is started
        // without the capabilities that pass over rights.
        if (::geteuid() == 0)
            Process.setChildProcessModifier([] {
                if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0
                    || ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
                    ::_exit(97);
            });
        Start(arguments, true);
        const int exitCode = Finish();
        Process.setChildProcessModifier({});
        if (exitCode == 97) {
            ADD_FAILURE() << "the program could not be started without the capabilities";
            continue;
        }
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(StandardError().toStdString(),
            ((test.Russian ? QStringLiteral("Не удалось скомпоновать базу данных \"%1\"\n\n")
                           : QStringLiteral("The compaction of the database \"%1\" failed\n\n"))
                    .arg(folder)
                + QString(test.Said).replace(u'@', data) + u'\n')
                .toStdString());
        EXPECT_EQ(
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            before);
    }
}

// A path on the command line is taken by its bytes: a database in a folder
// whose name holds a byte that is no UTF-8 is compacted there, and no
// folder of a look-alike name is made.
TEST_F(ProgramTest, ACompactionRunTakesItsPathByItsBytes)
{
    const int files = MakeDataBase();
    ASSERT_GT(files, 0);
    const QByteArray work = QFile::encodeName(Work.path());
    const QByteArray folder = work
        + QByteArray("/Data\xff"
                     "Base");
    ASSERT_EQ(::rename((work + "/DataBase").constData(), folder.constData()), 0);
    const QStringList before = QDir(Work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // the shell hands the byte over as it is (QProcess would encode the
    // argument as text)
    StartProgram(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"),
            QStringLiteral("exec \"$0\" \"WorkPath=$1\" LocalCompound CloseOnFinish Silent "
                           "\"AccountPath=$(printf '%s/Data\\377Base' \"$1\")\""),
            QStringLiteral(QUORVIN_EXECUTABLE), Work.path() },
        true);
    EXPECT_EQ(Finish(), 0) << StandardError().toStdString();
    int left = 0;
    if (DIR* dir = ::opendir((folder + "/Data").constData())) {
        while (const dirent* entry = ::readdir(dir))
            left += QByteArray(entry->d_name).endsWith(".ts") ? 1 : 0;
        ::closedir(dir);
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(QDir(Work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_GE(FindLine(StartLogLines(), QStringLiteral("Compound.OK")), 0);
}

// A work path (and a logs path) holding a byte that is no UTF-8 names one
// folder at every layer: two starts leave no folder of a look-alike name,
// initialise the database once (its table files are found by their own
// names), write their logs in the folder named, and the log's command line
// shows the byte as it was given.
TEST_F(ProgramTest, AWorkPathWithAByteThatIsNoUtf8NamesOneFolder)
{
    struct TCase
    {
        const char* Name;
        // the LogsPath argument after the case's folder, as printf writes
        // it ("" for none)
        const char* Logs;
    };
    const TCase cases[] = {
        { "the work path alone", "" },
        { "a logs path with such a byte too", "/L\\377" },
        { "a plain logs path", "/Logs" },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const QString folder = Work.filePath(QString::fromLatin1(test.Name).replace(u' ', u'_'));
        const QString work = folder + DecodeFileName("/W\xff");
        ASSERT_TRUE(MakeFolderPath(work));
        DefaultFileSystem().WriteFileAtomic(work + QStringLiteral("/Quorvin.ini"), NoTimeServer);
        const QString logs = QString::fromLatin1(test.Logs);
        LogsFolder = logs.isEmpty()
            ? work + QStringLiteral("/Log")
            : folder + DecodeFileName(logs == QStringLiteral("/Logs") ? "/Logs" : "/L\xff");
        const QString script = QStringLiteral("exec \"$0\" \"WorkPath=$(printf '%s/W\\377' \"$1\")\" ")
            + (logs.isEmpty() ? QString() : QStringLiteral("\"LogsPath=$(printf \"%s$2\" \"$1\")\" "))
            + QStringLiteral("Language=ENU");
        for (int run = 0; run < 2; ++run) {
            StartProgram(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"), script, QStringLiteral(QUORVIN_EXECUTABLE), folder, logs }, true);
            ASSERT_TRUE(WaitForLog(QStringLiteral("SetWorkingModeForCurrentUser.End")))
                << StandardError().toStdString();
            ::kill(pid_t(Process.processId()), SIGTERM);
            EXPECT_EQ(Finish(), 0);
        }
        QList<QByteArray> expected { "W\xff" };
        if (!logs.isEmpty())
            expected << EncodeFileName(TFileSystem::FileNameOf(LogsFolder));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderBytes(folder), expected) << "no folder of a look-alike name";
        EXPECT_EQ(DefaultFileSystem().ListFolder(LogsFolder, QStringLiteral("*.txt")).size(), 2);
        const QStringList lines = LogLines();
        EXPECT_EQ(lines.count(QStringLiteral("I;InitLocalDB")), 1) << lines.join(u'\n').toStdString();
        const int command = FindLine(lines, QStringLiteral("CommandLine "));
        ASSERT_GE(command, 0);
        EXPECT_TRUE(lines.at(command).contains(QStringLiteral("WorkPath=") + ShownPath(work)))
            << lines.at(command).toStdString();
        EXPECT_TRUE(lines.at(command).contains(QStringLiteral("/W\\xFF"))) << lines.at(command).toStdString();
        const TIniFile state(work + QStringLiteral("/DataBase/State.ini"));
        EXPECT_EQ(state.ReadString(QStringLiteral("Settings"), QStringLiteral("Users"), QString()),
            QStringLiteral("1"));
    }
    LogsFolder = Work.filePath(QStringLiteral("Log"));
}

// One database, one lock, however the path of a folder holding a byte that
// is no UTF-8 is spelled: a second program on the same database through a
// link, or with "." in the path, says the database is open and ends.
TEST_F(ProgramTest, AFolderWithAByteThatIsNoUtf8IsOpenedByOneProgram)
{
    const QString parent = Work.path() + DecodeFileName("/x\xffy");
    const QString work = parent + QStringLiteral("/wp");
    ASSERT_TRUE(MakeFolderPath(work));
    DefaultFileSystem().WriteFileAtomic(work + QStringLiteral("/Quorvin.ini"), NoTimeServer);
    ASSERT_EQ(::symlink(EncodeFileName(parent).constData(),
                  EncodeFileName(Work.filePath(QStringLiteral("link"))).constData()),
        0);
    LogsFolder = work + QStringLiteral("/Log");
    StartProgram(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"WorkPath=$(printf '%s/x\\377y/wp' \"$1\")\""),
            QStringLiteral(QUORVIN_EXECUTABLE), Work.path() },
        true);
    ASSERT_TRUE(WaitForLog(QStringLiteral("SetWorkingModeForCurrentUser.End")))
        << StandardError().toStdString();
    for (const char* spelling : { "%s/link/wp", "%s/x\\377y/./wp" }) {
        SCOPED_TRACE(spelling);
        QProcess second;
        StartByBytes(second,
            QStringLiteral(
                "exec \"$0\" \"WorkPath=$(printf \"$2\" \"$1\")\" \"LogsPath=$1/Log2\" Language=ENU"),
            { Work.path(), QString::fromLatin1(spelling) });
        ExpectRefusedAsOpen(second);
    }
    ::kill(pid_t(Process.processId()), SIGTERM);
    EXPECT_EQ(Finish(), 0);
    LogsFolder = Work.filePath(QStringLiteral("Log"));
}

// A second program on a database open in another program of this computer
// says so on standard error too: without a display it ends at once with 1.
TEST_F(ProgramTest, ASecondProgramWithoutADisplayEndsAndSaysTheDataBaseIsOpen)
{
    Start(WorkArgs());
    ASSERT_TRUE(WaitForLog(QStringLiteral("SetWorkingModeForCurrentUser.End")));
    QProcess second;
    second.setProcessEnvironment(ProgramEnvironment(true));
    second.start(QStringLiteral(QUORVIN_EXECUTABLE),
        WorkArgs() << QStringLiteral("Language=ENU")
                   << QStringLiteral("LogsPath=") + Work.filePath(QStringLiteral("Log2")));
    ASSERT_TRUE(second.waitForStarted(30000));
    ExpectRefusedAsOpen(second);
    ::kill(pid_t(Process.processId()), SIGTERM);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(ProgramTest, TheRestarterWaitsThenStartsTheProgram)
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), { QStringLiteral("1") });
    ASSERT_TRUE(sleeper.waitForStarted());
    const QString marker = Work.filePath(QStringLiteral("marker"));
    QElapsedTimer timer;
    timer.start();
    Start({ QStringLiteral("--restart-after"), QString::number(sleeper.processId()),
        QStringLiteral("/usr/bin/touch"), marker });
    // The sleeper is our child: reap it so that it does not stay a zombie.
    sleeper.waitForFinished(10000);
    EXPECT_EQ(Finish(), 0);
    EXPECT_GE(timer.elapsed(), 800);
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(marker) && wait.elapsed() < 60000)
        QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(marker));
    // no global data module: the default work folder was not made
    EXPECT_FALSE(QFileInfo::exists(Work.filePath(QStringLiteral("data/Quorvin"))));

    // a process that does not exist: at once
    Start({ QStringLiteral("--restart-after"), QStringLiteral("999999999"), QStringLiteral("/usr/bin/touch"),
        marker });
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(RunRestarter(
                  { QString::number(QCoreApplication::applicationPid()), QStringLiteral("/bin/true") }, 200),
        1);

    // The program is given its arguments by their bytes: a byte that is no
    // UTF-8 (a work path's) reaches it as that byte.
    const QString bytes = Work.filePath(QStringLiteral("bytes"));
    StartProgram(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"),
            QStringLiteral("exec \"$0\" --restart-after 999999999 /bin/sh -c 'printf %s \"$1\" > \"$2\"' sh "
                           "\"$(printf 'W\\377')\" \"$1\""),
            QStringLiteral(QUORVIN_EXECUTABLE), bytes },
        true);
    EXPECT_EQ(Finish(), 0);
    wait.restart();
    while (ReadWholeFile(bytes).isEmpty() && wait.elapsed() < 60000)
        QThread::msleep(20);
    EXPECT_EQ(ReadWholeFile(bytes), QByteArray("W\xff"));
}

} // namespace

TEST_F(MainFormTest, ATerminationRequestWaitsForAProgressRunThatLetsEventsThrough)
{
    // A long operation of a page shows the progress window, which lets
    // events through from inside the page's handler: the close must not
    // free the pages and the database under that handler.
    ASSERT_EQ(Run(), -1);
    TManualScheduler timers;
    TSchedulerInstaller installed(&timers);
    TQelDataBase* db = Form->DataBase();
    TProgress::Show(QStringLiteral("Work"));
    Form->TerminateRequested();
    for (int i = 0; i < 10; ++i) {
        timers.Advance(30);
        QCoreApplication::processEvents();
        ASSERT_EQ(Form->DataBase(), db) << "closed inside the operation";
    }
    EXPECT_EQ(Form->AppMode(), amWorking);
    TProgress::Hide();
    timers.Advance(30);
    EXPECT_TRUE(QTest::qWaitFor([this] { return Form->AppMode() == amTerminating; }, 10000));
    EXPECT_EQ(Form->DataBase(), nullptr);
    EXPECT_GE(FindLine(Log(), QStringLiteral("LogUserAction 10")), 0);
}

namespace {

// True while the process exists and is not a zombie.
bool ProcessRuns(qint64 APid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return !(
        close >= 0 && close + 2 < text.size() && (text.at(close + 2) == 'Z' || text.at(close + 2) == 'X'));
}

} // namespace

TEST_F(MainFormTest, ARestartWhoseCloseIsRefusedEndsItsRestarter)
{
    ASSERT_EQ(Run(), -1);
    qint64 restarter = 0;
    MainFormHooks().StartDetached = [&](const QString&, const QStringList&, QString&, qint64& APid) {
        // a stand-in for the restarter that waits for this process
        const bool started
            = QProcess::startDetached(QStringLiteral("sleep"), { QStringLiteral("60") }, QString(), &APid);
        restarter = APid;
        return started;
    };
    AppSettings().ExitConfirm = true;
    Box.Answer = IDNO;
    Form->Restart(false);
    EXPECT_EQ(Form->AppMode(), amWorking) << "the user answered no";
    ASSERT_GT(restarter, 0);
    QElapsedTimer wait;
    wait.start();
    // Ended, not left for its minute.
    while (ProcessRuns(restarter) && wait.elapsed() < 30000)
        QThread::msleep(20);
    EXPECT_FALSE(ProcessRuns(restarter)) << "the program would start again whenever this one ends";

    // Answered yes, the restarter stays and the session ends.
    Box.Answer = IDYES;
    Form->Restart(false);
    EXPECT_EQ(Form->AppMode(), amTerminating);
    EXPECT_TRUE(ProcessRuns(restarter));
    ::kill(pid_t(restarter), SIGTERM);
}

TEST_F(MainFormTest, ARecordCardOpenAtTheCloseGoesBeforeTheDatabase)
{
    ASSERT_EQ(Run(), -1);
    auto* clients = static_cast<TClientsTable*>(Form->DataBase()->Table(&ClientsTableSlot));
    clients->IncRefCount();
    clients->BeginUpdate();
    clients->Append();
    const TID id = clients->Cur();
    clients->Name()->SetValue(QStringLiteral("Гость"));
    clients->Post();
    clients->EndUpdate();
    ASSERT_TRUE(clients->EditFormExecute());
    EditFormExecuteOrActivate(clients->EditFormExecute(), TEditFormParams::Create(clients, id));
    clients->DecRefCount();
    QPointer<QWidget> card = FindUserSessionForm(TEditFormQuery { clients, id });
    ASSERT_FALSE(card.isNull()) << "the card is open";
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Form->DataBase(), nullptr);
    EXPECT_TRUE(card.isNull()) << "the card outlived the database it refers to";
    // what the message loop does once the close returned
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// A modal window that, like a record card with unsaved changes, refuses
// to be dismissed unless its close is forced.
class TRefusingDialog : public QDialog, public IForcedClose
{
public:
    using QDialog::QDialog;
    void SetForceClose(bool AValue) override { Forced = AValue; }
    void reject() override
    {
        if (!Forced) {
            ++Refusals;
            return;
        }
        QDialog::reject();
    }
    bool Forced = false;
    int Refusals = 0;
};

} // namespace

TEST_F(MainFormTest, ATerminationRequestForcesAModalWindowThatRefusesToClose)
{
    ASSERT_EQ(Run(), -1);
    TRefusingDialog dialog(Form.get());
    QTimer::singleShot(10, Form.get(), [this] { Form->TerminateRequested(); });
    // the way out of a loop that would never end
    QTimer::singleShot(3000, &dialog, [&dialog] { dialog.done(QDialog::Accepted); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected) << "refused " << dialog.Refusals << " times";
    EXPECT_TRUE(QTest::qWaitFor([this] { return Form->AppMode() == amTerminating; }, 2000));
    EXPECT_GE(FindLine(Log(), QStringLiteral("LogUserAction 10")), 0);
}

TEST_F(ProgramTest, AHangupFromTheClosedTerminalClosesTheSessionAsATerminationDoes)
{
    Start(WorkArgs());
    ASSERT_TRUE(WaitForLog(QStringLiteral("SetWorkingModeForCurrentUser.End")))
        << LogLines().join(u'\n').toStdString();
    ::kill(pid_t(Process.processId()), SIGHUP);
    EXPECT_EQ(Finish(), 0);
    const QStringList lines = LogLines();
    EXPECT_GE(FindLine(lines, QStringLiteral("LogUserAction 10")), 0) << lines.join(u'\n').toStdString();
    TIniFile ini(Work.path() + QStringLiteral("/Quorvin.ini"));
    EXPECT_TRUE(ini.ReadSection(QStringLiteral("Settings")).contains(QStringLiteral("ShowDeletedRecords")));
}
