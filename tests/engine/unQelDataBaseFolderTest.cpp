#include "QelDataBaseTestSupport.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "engine/cuTable.h"
#include "support/ActiveLanguage.h"
#include "support/FolderExchange.h"
#include "support/TestUtils.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DataBaseFolderTest : public DataBaseFixture
{
};

class TFailingTable : public TQelTable
{
    friend struct ::TObjectFactory;

protected:
    TFailingTable() = default;
    void CreateFields() override { throw Exception(QStringLiteral("no set-up")); }
};
const TQelTableSlot FailingSlot { "Failing" };

// Adds one action for the accounts table to the open transaction.
void AddAction(TQelDataBase& ADataBase, const QString& AID)
{
    ADataBase.Transaction()->WriteActionAdd(QStringLiteral("Accounts"), AID);
    ADataBase.Transaction()->AddTableCharNameUsed(QStringLiteral("A"));
}

} // namespace

TEST_F(DataBaseFolderTest, OpensTheFolderAndCreatesTablesLoadFirstFirst)
{
    {
        auto dataBase = Open();
        EXPECT_TRUE(QDir(DataPath()).exists());
        EXPECT_EQ(dataBase->DataPath(), DataPath());
        EXPECT_EQ(dataBase->Path(), Dir.path() + u'/');
        EXPECT_FALSE(QDir(Dir.filePath(QStringLiteral("Backups"))).exists());
        EXPECT_EQ(dataBase->BackupsPath(), Dir.path() + QStringLiteral("/Backups/"));
        const std::unique_ptr<TOpenFolder> backups = dataBase->OpenBackupsFolder();
        ASSERT_TRUE(backups);
        EXPECT_EQ(backups->Path(), Dir.path() + QStringLiteral("/Backups"));
        EXPECT_TRUE(QDir(Dir.filePath(QStringLiteral("Backups"))).exists());
        EXPECT_EQ(dataBase->AttachedFilesPath(dataBase->Table(&AccountsSlot)),
            Dir.path() + QStringLiteral("/AccountsFiles/"));
        EXPECT_TRUE(dataBase->BackupDataFiles());
        EXPECT_TRUE(dataBase->BackupTransactions());

        // Gen loads first and asked for Persons while it was set up; the
        // second pass found Persons created and skipped it.
        QStringList order;
        for (int i = 0; i < dataBase->TableCount(); ++i)
            order.append(dataBase->Tables(i)->TableName());
        EXPECT_EQ(order, QStringList({ "Persons", "Gen", "Accounts", "Rooms" }));
        auto* gen = static_cast<TGenTestTable*>(dataBase->Table(&GenSlot));
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->PersonsSeen, dataBase->Table(&PersonsSlot));
        EXPECT_EQ(dataBase->TableVars(2), &AccountsSlot);
        EXPECT_EQ(dataBase->TableByName(QStringLiteral("accounts")), nullptr);
        EXPECT_EQ(dataBase->IndexOfTableByName(QStringLiteral("Rooms")), 3);
        EXPECT_EQ(dataBase->IndexOfTableByName(QString()), -1);
        EXPECT_EQ(dataBase->Table(&AccountsSlot)->Files()->Files(0)->LocalFileName(),
            DataPath() + QStringLiteral("Accounts.dat"));

        // A table whose set-up fails leaves its slot empty.
        const int count = dataBase->TableCount();
        EXPECT_THROW(dataBase->CreateTable(&FailingSlot, TQelTableClass::Of<TFailingTable>(),
                         QStringLiteral("F"), QStringLiteral("Failing"), {}),
            Exception);
        EXPECT_EQ(dataBase->Table(&FailingSlot), nullptr);
        EXPECT_EQ(dataBase->TableCount(), count);
    }
    // Freed the last created first; nothing written.
    EXPECT_EQ(FreedTestTables(), QStringList({ "Rooms", "Accounts", "Gen", "Persons" }));
    EXPECT_TRUE(DataFiles(QStringLiteral("*")).isEmpty());
}

// A new database's folders are shared by the computers of its folder
// whatever the umask of the one that made them: 0770, keeping the setgid
// bit they inherit from a setgid shared folder. The missing folders above
// the database folder take the umask.
TEST_F(DataBaseFolderTest, ANewDataBaseMakesItsFoldersGroupWritableWhateverTheUmask)
{
    auto modeOf = [](const QString& AFolder) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(AFolder).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(0);
    };
    for (const mode_t mask : { mode_t(022), mode_t(077), mode_t(000) })
        for (const bool setgid : { false, true }) {
            const QString root = Dir.filePath(
                QStringLiteral("u%1%2").arg(int(mask), 3, 8, QChar(u'0')).arg(setgid ? "s" : ""));
            SCOPED_TRACE(root.toStdString());
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), setgid ? 02770 : 0770), 0);
            const mode_t inherited = setgid ? S_ISGID : 0;
            const QString path = root + QStringLiteral("/above/DataBase/");
            {
                const mode_t oldMask = ::umask(mask);
                const auto restore = qScopeGuard([oldMask] { ::umask(oldMask); });
                auto dataBase = TQelDataBase::CreateEx(
                    path, QStringLiteral("Data"), Ini.get(), &TestTableDescriptors());
                ASSERT_TRUE(dataBase->OpenBackupsFolder());
            }
            EXPECT_EQ(modeOf(root + QStringLiteral("/above")), inherited | (0777 & ~mask));
            for (const char* name : { "", "Data", "Backups" })
                EXPECT_EQ(modeOf(path + QLatin1String(name)), inherited | 0770) << name;
        }
}

// A folder of the database that cannot be made is said in the interface's
// language, its name shown as messages show names (a backslash doubled):
// a file in the way is named, otherwise the reason is given, in that
// language too. A database folder given through a link and ".." is made
// where the system resolves it.
TEST_F(DataBaseFolderTest, AFolderThatCannotBeMadeIsSaidInTheInterfaceLanguage)
{
    const QString path = Dir.filePath(QStringLiteral("back\\slash/DataBase/"));
    const QString shown = Dir.path() + QStringLiteral("/back\\\\slash/DataBase/");
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_TRUE(WriteWholeFile(path + QStringLiteral("Data"), "x"));
    const uint16_t saved = Localization().ActiveLanguage();
    const auto restore = qScopeGuard([saved] { Localization().SetActiveLanguage(saved); });
    TPosixFileSystem posix;
    // Cannot make the Backups folder, as a folder the user may not write in
    // answers (whoever runs the tests).
    TFaultFileSystem noBackups(posix);
    noBackups.SetFaultError(EACCES);
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        const bool english = language == LangEnglishUS;
        SCOPED_TRACE(english ? "English" : "Russian");
        Localization().SetActiveLanguage(language);
        QString message;
        try {
            TQelDataBase::CreateEx(path, QStringLiteral("Data"), Ini.get(), &TestTableDescriptors());
        } catch (const EInOutError& E) {
            message = E.Message();
        }
        EXPECT_EQ(message,
            (english ? QStringLiteral(
                 "Cannot create the folder \"%1Data/\": \"%1Data\" is a file, not a folder.")
                     : QStringLiteral(
                         "Не удалось создать папку \"%1Data/\": \"%1Data\" — это файл, а не папка."))
                .arg(shown));

        auto dataBase = TQelDataBase::CreateEx(path, QString(), Ini.get(), &TestTableDescriptors());
        const TFileSystemInstaller installer(&noBackups);
        noBackups.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("MakeFolder"));
        message.clear();
        try {
            dataBase->OpenBackupsFolder();
        } catch (const EInOutError& E) {
            message = E.Message();
        }
        EXPECT_EQ(message,
            (english ? QStringLiteral("Cannot create the folder \"%1Backups/\": permission denied.")
                     : QStringLiteral("Не удалось создать папку \"%1Backups/\": нет прав доступа."))
                .arg(shown));
    }

    ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("real/inner"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("real/inner"), Dir.filePath(QStringLiteral("link"))));
    auto dataBase = TQelDataBase::CreateEx(Dir.filePath(QStringLiteral("link/../DB/")),
        QStringLiteral("Data"), Ini.get(), &TestTableDescriptors());
    ASSERT_TRUE(dataBase->OpenBackupsFolder());
    for (const char* folder : { "real/DB/Data", "real/DB/Backups" })
        EXPECT_TRUE(QFileInfo(Dir.filePath(QLatin1String(folder))).isDir()) << folder;
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("DB"))));
}

// The database acts in the folder it opened: its folder held open is that
// very folder, whatever path led to it at the start (a link on the way).
// Once the path leads elsewhere (a link to another folder put in place of
// its name, another folder renamed to it, nothing there) the folder is
// refused with a text of its own, in the interface's language; back in
// place, it is taken again.
TEST_F(DataBaseFolderTest, TheFolderHeldIsTheFolderItOpened)
{
    const QString shared = Dir.filePath(QStringLiteral("shared"));
    const QString copy = Dir.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(copy));
    ASSERT_TRUE(QFile::link(shared, Dir.filePath(QStringLiteral("desk"))));
    auto dataBase = TQelDataBase::CreateEx(
        Dir.filePath(QStringLiteral("desk/DB")), QStringLiteral("Data"), Ini.get(), &TestTableDescriptors());
    const QString real = shared + QStringLiteral("/DB");
    const auto heldIsReal = [&] {
        const std::unique_ptr<TOpenFolder> folder = dataBase->OpenDataBaseFolder();
        return folder && folder->IsReachedBy(real);
    };
    EXPECT_TRUE(heldIsReal());
    const auto refusal = [&] {
        try {
            dataBase->OpenDataBaseFolder();
        } catch (const EDataBaseFolderReplaced& E) {
            return E.Message();
        }
        return QStringLiteral("not refused");
    };
    const QString shown = ShownPath(dataBase->Path());
    const QString english = QStringLiteral(
        "The database folder %1 is no longer the folder the program opened: it was replaced, "
        "moved or mounted again since. Put the folder back (or mount the share again) and try again: an "
        "open card keeps your changes until you press OK in it again.")
                                .arg(shown);
    const QString russian
        = QStringLiteral("Папка базы данных %1 уже не та папка, которую открыла программа: с тех пор её "
                         "заменили, переместили или подключили заново. Верните папку на место (или снова "
                         "подключите общую папку) и повторите: изменения в открытой карточке не пропадут, "
                         "нажмите в ней OK ещё раз.")
              .arg(shown);

    ASSERT_TRUE(ExchangeFolderForLink(real, copy));
    {
        const TActiveLanguage active(LangEnglishUS);
        EXPECT_EQ(refusal(), english);
    }
    const TActiveLanguage active(LangRussian);
    EXPECT_EQ(refusal(), russian);
    ASSERT_TRUE(ExchangeFolderBack(real));
    EXPECT_TRUE(heldIsReal());

    const QString aside = real + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(real, aside));
    EXPECT_EQ(refusal(), russian);
    ASSERT_TRUE(QDir().mkdir(real));
    EXPECT_EQ(refusal(), russian);
    ASSERT_TRUE(QDir().rmdir(real) && QDir().rename(aside, real));
    EXPECT_TRUE(heldIsReal());
}

TEST_F(DataBaseFolderTest, OneFilePerOutermostBracketWithItsBackup)
{
    auto dataBase = Open();
    QStringList saved;
    OnDataBaseTransactionSaved() = [&](const QString& AName) { saved.append(AName); };
    EXPECT_EQ(dataBase->TransactionCount(), 0);

    // Nested brackets write one file at the outermost end; the first
    // priority wins (qtpLow: nothing to upload).
    dataBase->BeginTransaction(qtpLow);
    dataBase->BeginTransaction(qtpNormal);
    AddAction(*dataBase, QStringLiteral("a1"));
    dataBase->EndTransaction();
    EXPECT_TRUE(DataFiles().isEmpty());
    dataBase->EndTransaction();
    EXPECT_EQ(DataFiles(), QStringList({ "20240209_134501007{A}1A2.ts" }));
    EXPECT_FALSE(dataBase->TransactionsToUploadExists());
    EXPECT_EQ(dataBase->Transaction(), nullptr);
    EXPECT_EQ(BackupFiles(), DataFiles());
    EXPECT_EQ(ReadWholeFile(DataPath() + DataFiles().at(0)),
        ReadWholeFile(Dir.filePath(QStringLiteral("Backups/")) + DataFiles().at(0)));
    EXPECT_EQ(saved, DataFiles());
    // The cached listing was dropped by the write.
    EXPECT_EQ(dataBase->TransactionCount(), 1);

    // An empty bracket writes nothing and takes no name.
    dataBase->BeginTransaction(qtpNormal);
    dataBase->EndTransaction();
    EXPECT_EQ(DataFiles().size(), 1);

    // Same millisecond: the next name, at once.
    dataBase->BeginTransaction(qtpNormal);
    AddAction(*dataBase, QStringLiteral("a2"));
    dataBase->EndTransaction();
    EXPECT_EQ(DataFiles(), QStringList({ "20240209_134501007{A}1A2.ts", "20240209_134501008{A}1A2.ts" }));
    EXPECT_TRUE(dataBase->TransactionsToUploadExists());
    EXPECT_EQ(dataBase->TransactionCount(), 2);

    // The file holds the transaction document.
    TQelTransaction loaded;
    loaded.LoadFromFile(DataPath() + QStringLiteral("20240209_134501008{A}1A2.ts"));
    ASSERT_NE(loaded.Data()->FirstKnot(), nullptr);
    EXPECT_EQ(loaded.Data()->FirstKnot()->Name(), QStringLiteral("Accounts.Add"));
    EXPECT_EQ(loaded.Data()->FirstKnot()->ReadStr(u"ID"), QStringLiteral("a2"));
    EXPECT_EQ(loaded.Data()->ReadStr(u"AppName"), QStringLiteral("Quorvin"));

    // An unbalanced end only logs.
    dataBase->EndTransaction();
    EXPECT_EQ(dataBase->TransactionUpdateCount(), 0);
}

TEST_F(DataBaseFolderTest, AnInvalidMachineIdentifierNamesNoFile)
{
    auto dataBase = Open();
    for (const char* id : { "", "1A", "../x", "G00" }) {
        Session->SetMachineID(QString::fromLatin1(id));
        dataBase->BeginTransaction(qtpNormal);
        AddAction(*dataBase, QStringLiteral("a"));
        // Nothing can be named: the commit raises, the bracket is closed.
        EXPECT_THROW(dataBase->EndTransaction(), EConvertError) << id;
        EXPECT_EQ(dataBase->TransactionUpdateCount(), 0);
        EXPECT_EQ(dataBase->Transaction(), nullptr);
    }
    EXPECT_TRUE(DataFiles(QStringLiteral("*")).isEmpty());
    EXPECT_TRUE(QDir(Dir.path()).entryList(QDir::Files).filter(QStringLiteral(".ts")).isEmpty());
}

TEST_F(DataBaseFolderTest, ListingIsSortedCachedAndSkipsTheNewest)
{
    const QStringList names = { "20240101_000000003{A}3F0.ts", "20240101_000000001{R}1A2.TS",
        "20240101_000000002{}1A2.ts", "20240101_000000001{A}1A2.ts", "20231231_235959999{A}3F0.ts" };
    ASSERT_TRUE(QDir().mkpath(DataPath()));
    for (const QString& name : names)
        ASSERT_TRUE(WriteWholeFile(DataPath() + name, "x"));
    QDir(DataPath()).mkdir(QStringLiteral("folder.ts"));
    ASSERT_TRUE(WriteWholeFile(DataPath() + QStringLiteral("Accounts.dat"), "x"));
    const QStringList sorted = { "20231231_235959999{A}3F0.ts", "20240101_000000001{A}1A2.ts",
        "20240101_000000001{R}1A2.TS", "20240101_000000002{}1A2.ts", "20240101_000000003{A}3F0.ts" };
    struct Case
    {
        int skip;
        int count;
    };
    for (const Case c : { Case { 0, 5 }, Case { 2, 3 }, Case { 4, 1 }, Case { 5, 5 }, Case { 9, 5 } }) {
        auto dataBase = Open(c.skip);
        EXPECT_EQ(dataBase->LoadedTransactionNames(), sorted.mid(0, c.count)) << c.skip;
        // Cached: a file appearing later is not seen until the cache is reset.
        ASSERT_TRUE(WriteWholeFile(DataPath() + QStringLiteral("20250101_000000000{A}1A2.ts"), "x"));
        EXPECT_EQ(dataBase->TransactionCount(), c.count);
        dataBase->ResetLoadedTransactions();
        EXPECT_EQ(dataBase->TransactionCount(), c.skip < 6 ? 6 - c.skip : 6) << c.skip;
        QFile::remove(DataPath() + QStringLiteral("20250101_000000000{A}1A2.ts"));
    }
}

TEST_F(DataBaseFolderTest, ModulesSessionAndGeneralValuesReachEveryTable)
{
    auto dataBase = Open();
    auto* accounts = static_cast<TDbTestTable*>(dataBase->Table(&AccountsSlot));
    auto* rooms = static_cast<TDbTestTable*>(dataBase->Table(&RoomsSlot));
    const int updates = accounts->UpdateByGeneralValuesCalls;
    EXPECT_GE(updates, 1); // once when the database opened

    dataBase->SetEnabledModules({ 3, 7 });
    EXPECT_TRUE(dataBase->ModuleEnabled(7));
    EXPECT_FALSE(dataBase->ModuleEnabled(4));
    EXPECT_EQ(accounts->UpdateActiveCalls, 1);
    EXPECT_EQ(rooms->UpdateActiveCalls, 1);
    // The tables read the modules from their database.
    ASSERT_TRUE(TableHooks().EnabledModules);
    EXPECT_EQ(TableHooks().EnabledModules(dataBase.get()), QList<int>({ 3, 7 }));

    dataBase->UserDefined();
    EXPECT_EQ(accounts->RefreshUserAccessCalls, 1);

    // The general settings table ("Gen") is watched: a change of its data
    // updates every table; other changes do not.
    TQelTable* gen = dataBase->Table(&GenSlot);
    gen->Changed({ qtcCurrentIndex });
    EXPECT_EQ(accounts->UpdateByGeneralValuesCalls, updates);
    gen->Changed({ qtcCurrentRecordData });
    EXPECT_EQ(accounts->UpdateByGeneralValuesCalls, updates + 1);
    gen->Changed({ qtcData, qtcState });
    EXPECT_EQ(accounts->UpdateByGeneralValuesCalls, updates + 2);
    accounts->Changed({ qtcData });
    EXPECT_EQ(rooms->UpdateByGeneralValuesCalls, updates + 2);
}

TEST_F(DataBaseFolderTest, FileVersionsComeFromStateIniAndGoBackUnchanged)
{
    const QByteArray state
        = QByteArray("[Login]\r\nUserName=admin\r\n[DataSetsVersions]\r\n"
                     "Accounts.dat=2024.01.02 03:04:05.006\r\n; kept\r\n[Other]\r\nX=1\r\n");
    ASSERT_TRUE(WriteWholeFile(Dir.filePath(QStringLiteral("State.ini")), state));
    auto dataBase = Open();
    EXPECT_DOUBLE_EQ(dataBase->Table(&AccountsSlot)->Files()->Files(0)->Version(),
        EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 6));
    EXPECT_EQ(dataBase->Table(&RoomsSlot)->Files()->Files(0)->Version(), 0);
    // Written back: the same keys, only for versions that are not 0.
    dataBase->WriteTableVersionsToIniFile();
    EXPECT_EQ(ReadWholeFile(Dir.filePath(QStringLiteral("State.ini"))), state);
    // Without a settings file nothing is read or written.
    auto noIni = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), nullptr, &TestTableDescriptors());
    noIni->WriteTableVersionsToIniFile();
    EXPECT_EQ(ReadWholeFile(Dir.filePath(QStringLiteral("State.ini"))), state);
}

namespace {

// The text of refusal for the database folder, or with AData its data
// folder, AFolder (English).
QString FolderReplacedText(const QString& AFolder, bool AData = false)
{
    return QStringLiteral(
        "The %1 folder %2 is no longer the folder the program opened: it was replaced, "
        "moved or mounted again since. Put the folder back (or mount the share again) and try again: an "
        "open card keeps your changes until you press OK in it again.")
        .arg(AData ? QStringLiteral("data") : QStringLiteral("database"), ShownPath(AFolder));
}

// Adds or renames the account AID in one commit (at EndUpdate).
void SaveAccount(TAccountsTable& AAccounts, const QString& AID, const QString& AName)
{
    AAccounts.BeginUpdate();
    if (AAccounts.Locate(AID))
        AAccounts.Edit();
    else
        AAccounts.AppendWithID(AID);
    AAccounts.AccountName->SetValue(AName);
    AAccounts.Post();
    AAccounts.EndUpdate();
}

// The transaction files of a data folder (none when it is missing).
QStringList ChangeFiles(const QString& ADataFolder)
{
    return QDir(ADataFolder).entryList({ QStringLiteral("*") }, QDir::Files | QDir::System | QDir::Hidden);
}

} // namespace

// A save goes only into the data folder of the database folder opened, held
// for the session. Where the path leads elsewhere (another folder in its
// place, a link pointed elsewhere, nothing there, a folder removed and made
// anew, the data folder replaced by a member's link) the save is refused
// with the text the attached files give, nothing is written anywhere, the
// tables keep every record as it was (a reload too), and once the folder
// is back the same edit saves, once.
TEST_F(DataBaseFolderTest, ASaveGoesOnlyIntoTheFolderOpenedAndARefusedOneChangesNothing)
{
    const TActiveLanguage english(LangEnglishUS);
    struct TCase
    {
        const char* What;
        // Puts something else where the path led; gives the data folder
        // that must stay empty, and the folder the refusal names.
        std::function<void(const QString& ADataBase, QString& AOther, QString& ANamed)> Away;
        // Puts the folder back (nullptr: it is gone for good).
        std::function<void(const QString& ADataBase)> Back;
    };
    const QString aside = QStringLiteral(".aside");
    const auto moveBack = [&](const QString& APath) {
        QDir(APath).removeRecursively();
        ASSERT_TRUE(QDir().rename(APath + aside, APath));
    };
    const std::vector<TCase> cases = {
        { "another folder put in its place",
            [&](const QString& APath, QString& AOther, QString& ANamed) {
                ASSERT_TRUE(QDir().rename(APath, APath + aside));
                AOther = APath + QStringLiteral("/Data");
                ASSERT_TRUE(QDir().mkpath(AOther));
                ANamed = APath + u'/';
            },
            moveBack },
        { "moved away",
            [&](const QString& APath, QString&, QString& ANamed) {
                ASSERT_TRUE(QDir().rename(APath, APath + aside));
                ANamed = APath + u'/';
            },
            moveBack },
        { "a link pointed elsewhere",
            [&](const QString& APath, QString& AOther, QString& ANamed) {
                const QString copy = Dir.filePath(QStringLiteral("copy"));
                AOther = copy + QStringLiteral("/Data");
                ASSERT_TRUE(QDir().mkpath(AOther));
                ASSERT_TRUE(QFile::link(copy, APath + QStringLiteral(".new")));
                ASSERT_TRUE(::rename(QFile::encodeName(APath + QStringLiteral(".new")).constData(),
                                QFile::encodeName(APath).constData())
                    == 0);
                ANamed = APath + u'/';
            },
            [&](const QString& APath) {
                ASSERT_TRUE(QFile::remove(APath));
                ASSERT_TRUE(QFile::link(Dir.filePath(QStringLiteral("real")), APath));
            } },
        { "the data folder replaced by a link",
            [&](const QString& APath, QString& AOther, QString& ANamed) {
                const QString data = APath + QStringLiteral("/Data");
                AOther = Dir.filePath(QStringLiteral("private"));
                ASSERT_TRUE(QDir().mkpath(AOther));
                ASSERT_TRUE(QDir().rename(data, data + aside));
                ASSERT_TRUE(QFile::link(AOther, data));
                ANamed = data + u'/';
            },
            [&](const QString& APath) {
                const QString data = APath + QStringLiteral("/Data");
                ASSERT_TRUE(QFile::remove(data));
                ASSERT_TRUE(QDir().rename(data + aside, data));
            } },
        // The freed number is handed to the next folder made (ext4 does
        // so at once) unless the folder is held.
        { "removed and made anew",
            [&](const QString& APath, QString& AOther, QString& ANamed) {
                ASSERT_TRUE(QDir(APath).removeRecursively());
                AOther = APath + QStringLiteral("/Data");
                ASSERT_TRUE(QDir().mkpath(AOther));
                ANamed = APath + u'/';
            },
            nullptr },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QDir(Dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("real"))));
        // Opened through a link, as a link in a path to it is legitimate.
        const QString path = Dir.filePath(QStringLiteral("desk"));
        ASSERT_TRUE(QFile::link(Dir.filePath(QStringLiteral("real")), path));
        const QString real = Dir.filePath(QStringLiteral("real"));
        const bool throughLink = QString::fromLatin1(c.What).contains(QStringLiteral("link pointed"));
        const QString opened = throughLink ? path : real;
        auto dataBase
            = TQelDataBase::CreateEx(opened, QStringLiteral("Data"), Ini.get(), &TestTableDescriptors());
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
        accounts->IncRefCount();
        const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
        SaveAccount(*accounts, QStringLiteral("a1"), QStringLiteral("one"));
        SaveAccount(*accounts, QStringLiteral("a2"), QStringLiteral("two"));
        const QString held = accounts->Dump();
        const QStringList acknowledged = ChangeFiles(real + QStringLiteral("/Data"));
        ASSERT_EQ(acknowledged.size(), 2);
        ASSERT_EQ(ChangeFiles(real + QStringLiteral("/Backups")), acknowledged);

        QString other, named;
        c.Away(opened, other, named);
        for (const char* id : { "a1", "a3" }) {
            SCOPED_TRACE(id);
            QString message;
            try {
                SaveAccount(*accounts, QString::fromLatin1(id), QStringLiteral("new"));
                ADD_FAILURE() << "saved";
            } catch (const EDataBaseFolderReplaced& E) {
                message = E.Message();
            }
            EXPECT_EQ(message, FolderReplacedText(named, named.endsWith(QStringLiteral("/Data/"))));
            // The tables as they were, also after a reload.
            EXPECT_EQ(accounts->Dump(), held);
            EXPECT_THROW(accounts->ReloadFromFiles(), EDataBaseFolderReplaced);
            EXPECT_EQ(accounts->Dump(), held);
            EXPECT_EQ(dataBase->TransactionUpdateCount(), 0);
        }
        // The data folder is called so in Russian too.
        if (named.endsWith(QStringLiteral("/Data/"))) {
            const TActiveLanguage russian(LangRussian);
            QString message;
            try {
                dataBase->OpenDataFolder();
            } catch (const EDataBaseFolderReplaced& E) {
                message = E.Message();
            }
            EXPECT_EQ(message,
                QStringLiteral("Папка данных %1 уже не та папка, которую открыла программа: с тех пор её "
                               "заменили, переместили или подключили заново. Верните папку на место (или "
                               "снова подключите общую папку) и повторите: изменения в открытой карточке не "
                               "пропадут, нажмите в ней OK ещё раз.")
                    .arg(ShownPath(named)));
        }
        // Nothing written anywhere: neither in the other folder nor in the
        // folder opened, wherever it is now.
        if (!other.isEmpty()) {
            EXPECT_EQ(ChangeFiles(other), QStringList());
        }
        if (!c.Back)
            continue;
        c.Back(opened);
        for (const char* folder : { "/Data", "/Backups" })
            EXPECT_EQ(ChangeFiles(real + QLatin1String(folder)), acknowledged) << folder;
        SaveAccount(*accounts, QStringLiteral("a1"), QStringLiteral("new"));
        const QStringList saved = ChangeFiles(real + QStringLiteral("/Data"));
        EXPECT_EQ(saved.size(), 3);
        EXPECT_EQ(ChangeFiles(real + QStringLiteral("/Backups")), saved);
        // The folder opened holds every acknowledged edit, and the one saved.
        auto fresh = TQelDataBase::CreateEx(real, QStringLiteral("Data"), nullptr, &TestTableDescriptors());
        auto* read = static_cast<TAccountsTable*>(fresh->Table(&AccountsSlot));
        read->IncRefCount();
        EXPECT_EQ(read->Dump(), QStringLiteral("a1:new// a2:two//"));
        read->DecRefCount();
        EXPECT_EQ(accounts->Dump(), read->Dump());
    }
}

// A file system that numbers a folder anew when it reads it back into its
// cache (an overlay whose layers lie on two file systems, xino=off): once
// the kernel dropped its cached folders, the database folder held is still
// the folder opened, and every save and reload works.
TEST_F(DataBaseFolderTest, AFolderRenumberedByItsFileSystemIsStillTheFolderOpened)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting an overlay needs root";
    const QString lower = Dir.filePath(QStringLiteral("lower"));
    const QString merged = Dir.filePath(QStringLiteral("merged"));
    for (const char* folder : { "lower", "upper", "work", "merged" })
        ASSERT_TRUE(QDir().mkpath(Dir.filePath(QLatin1String(folder))));
    if (::mount("tmpfs", QFile::encodeName(lower).constData(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
    const auto unmountLower
        = qScopeGuard([&] { ::umount2(QFile::encodeName(lower).constData(), MNT_DETACH); });
    const QByteArray options = QFile::encodeName(
        QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3,xino=off")
            .arg(lower, Dir.filePath(QStringLiteral("upper")), Dir.filePath(QStringLiteral("work"))));
    if (::mount("overlay", QFile::encodeName(merged).constData(), "overlay", 0, options.constData()) != 0)
        GTEST_SKIP() << "cannot mount an overlay: " << strerror(errno);
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(merged).constData(), MNT_DETACH); });
    const auto dropCaches = [] {
        ::sync();
        QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
        return drop.open(QIODevice::WriteOnly) && drop.write("2\n") == 2;
    };
    const auto number = [](const QString& APath) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(APath).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    // A folder nobody holds is numbered anew here.
    const QString probe = merged + QStringLiteral("/probe");
    ASSERT_TRUE(QDir().mkpath(probe));
    const ino_t first = number(probe);
    if (!dropCaches())
        GTEST_SKIP() << "cannot drop the kernel's caches";
    if (number(probe) == first)
        GTEST_SKIP() << "this overlay keeps its folders' numbers";

    {
        const QString path = merged + QStringLiteral("/DB");
        auto dataBase
            = TQelDataBase::CreateEx(path, QStringLiteral("Data"), nullptr, &TestTableDescriptors());
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
        accounts->IncRefCount();
        const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
        SaveAccount(*accounts, QStringLiteral("a1"), QStringLiteral("one"));
        ASSERT_TRUE(dropCaches());
        EXPECT_NO_THROW(dataBase->OpenDataBaseFolder());
        EXPECT_NO_THROW(SaveAccount(*accounts, QStringLiteral("a1"), QStringLiteral("two")));
        EXPECT_NO_THROW(accounts->ReloadFromFiles());
        EXPECT_EQ(accounts->Dump(), QStringLiteral("a1:two//"));
        EXPECT_EQ(ChangeFiles(path + QStringLiteral("/Data")).size(), 2);
    }
}

// A share unmounted while the program runs (lazily: the folder held stays
// alive where no other computer reads it) and a share mounted again in its
// place: every save is refused with the text and writes nothing, and the
// tables keep every record.
TEST_F(DataBaseFolderTest, AShareUnmountedAndMountedAgainRefusesEverySave)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    const TActiveLanguage english(LangEnglishUS);
    const QString share = Dir.filePath(QStringLiteral("share"));
    const QByteArray mountPoint = QFile::encodeName(share);
    ASSERT_TRUE(QDir().mkpath(share));
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
    auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    const QString path = share + QStringLiteral("/DataBase");
    auto dataBase = TQelDataBase::CreateEx(path, QStringLiteral("Data"), nullptr, &TestTableDescriptors());
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
    accounts->IncRefCount();
    const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
    SaveAccount(*accounts, QStringLiteral("a1"), QStringLiteral("one"));
    const QString held = accounts->Dump();
    const auto refused = [&](const char* AWhen) {
        SCOPED_TRACE(AWhen);
        QString message;
        try {
            SaveAccount(*accounts, QStringLiteral("a2"), QStringLiteral("two"));
            ADD_FAILURE() << "saved";
        } catch (const EDataBaseFolderReplaced& E) {
            message = E.Message();
        }
        EXPECT_EQ(message, FolderReplacedText(path + u'/'));
        EXPECT_EQ(accounts->Dump(), held);
        EXPECT_THROW(accounts->ReloadFromFiles(), EDataBaseFolderReplaced);
        EXPECT_EQ(accounts->Dump(), held);
    };

    ASSERT_EQ(::umount2(mountPoint.constData(), MNT_DETACH), 0);
    refused("unmounted");
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing made below the mount point";
    // Mounted again, with a database folder of the same name in it.
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16m"), 0);
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/Data")));
    refused("mounted again");
    EXPECT_EQ(ChangeFiles(path + QStringLiteral("/Data")), QStringList());
}

namespace {

// "ID:name/count/balance" of every record, in the order of the rows.
std::string RowsInOrder(TAccountsTable& AAccounts)
{
    QStringList rows;
    for (int i = 0; i < AAccounts.RecordCount(); ++i) {
        AAccounts.SetCurrentRecordIndex(i);
        rows.append(AAccounts.Cur() + u':' + AAccounts.AccountName->Value() + u'/'
            + (AAccounts.Count->IsNull() ? QString() : QString::number(AAccounts.Count->Value())) + u'/'
            + (AAccounts.Balance->IsNull() ? QString() : AAccounts.Balance->Value().ToString()));
    }
    return rows.join(u' ').toStdString();
}

// Edits the account AID: its name, its count when ACount is given, and 5
// more on its balance.
void EditAccount(TAccountsTable& AAccounts, const QString& AID, const QString& AName, int ACount = -1)
{
    ASSERT_TRUE(AAccounts.Locate(AID)) << AID.toStdString();
    AAccounts.Edit();
    AAccounts.AccountName->SetValue(AName);
    if (ACount >= 0)
        AAccounts.Count->SetValue(ACount);
    AAccounts.Balance->SetValue(AAccounts.Balance->Value() + Currency::FromInt(5));
    AAccounts.Post();
}

// A column a test attaches to a table's column store beside the fields':
// it counts the passes that move its cells (every insertion and removal
// of cells; appending moves none).
class TCellMovesColumn : public TColumn
{
public:
    int Moves = 0;
    void ClearItems() override
    {
        TColumn::ClearItems();
        ++Moves;
    }
    void DeleteItems(int AIndex, int ACount) override
    {
        TColumn::DeleteItems(AIndex, ACount);
        ++Moves;
    }
    void DeleteItemSet(const std::vector<int>& ARows) override
    {
        TColumn::DeleteItemSet(ARows);
        ++Moves;
    }
    void InsertItems(int AIndex, int ACount) override
    {
        TColumn::InsertItems(AIndex, ACount);
        ++Moves;
    }
    void InsertItemSet(const std::vector<int>& ARows) override
    {
        TColumn::InsertItemSet(ARows);
        ++Moves;
    }
};

// The accounts a0..a<ACount - 1> ("name <i>", i * 10, 100 + i), in that
// order, committed.
void SaveAccounts(TQelDataBase& ADataBase, TAccountsTable& AAccounts, int ACount)
{
    ADataBase.BeginTransaction(qtpNormal);
    for (int i = 0; i < ACount; ++i) {
        AAccounts.AppendWithID(QStringLiteral("a%1").arg(i));
        AAccounts.AccountName->SetValue(QStringLiteral("name %1").arg(i));
        AAccounts.Count->SetValue(i * 10);
        AAccounts.Balance->SetValue(Currency::FromInt(100 + i));
        AAccounts.Post();
    }
    ADataBase.EndTransaction();
}

// The commit of the open bracket is refused (a full disk); the bracket
// ends.
void EndRefused(TQelDataBase& ADataBase, TFaultFileSystem& AFaults)
{
    AFaults.SetFaultError(ENOSPC);
    AFaults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
    EXPECT_THROW(ADataBase.EndTransaction(), EInOutError);
    EXPECT_TRUE(AFaults.FaultHappened());
    AFaults.ClearFault();
    EXPECT_EQ(ADataBase.TransactionUpdateCount(), 0);
}

// Each account a<i> is found by its identifier at row i, of ACount rows.
void ExpectFoundAtTheirRows(TAccountsTable& AAccounts, int ACount)
{
    EXPECT_EQ(AAccounts.RecordCount(), ACount);
    for (int i = 0; i < ACount; ++i) {
        ASSERT_TRUE(AAccounts.Locate(QStringLiteral("a%1").arg(i))) << i;
        EXPECT_EQ(AAccounts.CurrentRecordIndex(), i);
    }
}

} // namespace

// The take-back of a refused delete of many records puts them back at their
// rows with every value in one pass: each column moves its cells once,
// however many records come back and wherever they were (scattered, first
// and last, every record, one), deleted one by one or in one removal batch
// (the list's delete of a selection), and each is found by its identifier
// again at its row.
TEST_F(DataBaseFolderTest, ARefusedDeleteOfManyRecordsComesBackAtItsRowsInOnePass)
{
    auto dataBase = Open();
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
    accounts->IncRefCount();
    const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
    constexpr int count = 12;
    SaveAccounts(*dataBase, *accounts, count);
    const std::string held = RowsInOrder(*accounts);
    auto* moves = accounts->ColumnStore()->Attach(std::make_unique<TCellMovesColumn>());
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    struct TCase
    {
        const char* Name;
        std::vector<int> Deleted; // in the order deleted
        bool Batch;
    };
    const std::vector<int> every { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    const std::vector<int> everyFromLast { 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 };
    const TCase cases[] = {
        { "scattered, one batch", { 9, 1, 5, 4, 10 }, true },
        { "scattered, one by one", { 9, 1, 5, 4, 10 }, false },
        { "first and last, one batch", { 11, 0 }, true },
        { "every record, one batch", every, true },
        { "every record, one by one", every, false },
        { "every record from the last, one by one", everyFromLast, false },
        { "one record", { 6 }, false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TIDs ids;
        for (const int i : c.Deleted)
            ids << QStringLiteral("a%1").arg(i);
        dataBase->BeginTransaction(qtpNormal);
        if (c.Batch) {
            accounts->DeleteRecords(ids);
        } else {
            for (const TID& id : ids) {
                ASSERT_TRUE(accounts->Locate(id));
                accounts->Delete();
            }
        }
        ASSERT_EQ(accounts->RecordCount(), count - int(ids.size()));
        moves->Moves = 0;
        EndRefused(*dataBase, faults);
        EXPECT_EQ(RowsInOrder(*accounts), held);
        EXPECT_EQ(moves->Moves, 1);
        ExpectFoundAtTheirRows(*accounts, count);
    }
}

// Brackets of edits, adds and deletes interleaved (deletes one by one and
// in removal batches, edits and deletes of records the bracket added, edits
// cancelled) are taken back to every row in place with every value: the
// rows added leave in one pass and the rows deleted come back in one.
TEST_F(DataBaseFolderTest, ARefusedBracketOfMixedChangesLeavesEveryRowInPlace)
{
    auto dataBase = Open();
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
    accounts->IncRefCount();
    const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
    constexpr int count = 15;
    SaveAccounts(*dataBase, *accounts, count);
    const std::string held = RowsInOrder(*accounts);
    auto* moves = accounts->ColumnStore()->Attach(std::make_unique<TCellMovesColumn>());
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        QRandomGenerator random(seed);
        const auto anyRecord = [&] {
            accounts->SetCurrentRecordIndex(int(random.bounded(accounts->RecordCount())));
            return accounts->Cur();
        };
        int added = 0;
        dataBase->BeginTransaction(qtpNormal);
        for (int step = 0; step < 30; ++step) {
            const uint32_t what = random.bounded(10);
            if (what < 3 || accounts->RecordCount() < 4) {
                accounts->AppendWithID(QStringLiteral("n%1").arg(added++));
                accounts->AccountName->SetValue(QStringLiteral("new"));
                accounts->Count->SetValue(int(random.bounded(100)));
                accounts->Post();
            } else if (what < 6) {
                ASSERT_TRUE(accounts->Locate(anyRecord()));
                accounts->Edit();
                if (random.bounded(2))
                    accounts->AccountName->SetValue(QStringLiteral("edited %1").arg(step));
                if (random.bounded(2))
                    accounts->Count->SetValue(int(random.bounded(100)));
                accounts->Balance->SetValue(Currency::FromInt(int(random.bounded(1000))));
                if (random.bounded(5) == 0)
                    accounts->Cancel();
                else
                    accounts->Post();
            } else if (what < 8) {
                ASSERT_TRUE(accounts->Locate(anyRecord()));
                accounts->Delete();
            } else {
                TIDs ids;
                for (uint32_t k = 1 + random.bounded(4); k > 0; --k)
                    ids << anyRecord();
                accounts->DeleteRecords(ids);
            }
        }
        moves->Moves = 0;
        EndRefused(*dataBase, faults);
        EXPECT_EQ(RowsInOrder(*accounts), held);
        EXPECT_LE(moves->Moves, 2);
        ExpectFoundAtTheirRows(*accounts, count);
        for (int k = 0; k < added; ++k)
            EXPECT_FALSE(accounts->Locate(QStringLiteral("n%1").arg(k)));
    }
}

// A commit refused while a removal batch is still open (its rows wait for
// its end) puts its deleted records back at their rows among the records
// left, not at the end, and the batch goes on: a later delete in it notes
// its row right, and its end removes only the rows its committed deletes
// left.
TEST_F(DataBaseFolderTest, ATakeBackInsideARemovalBatchPutsTheRecordsAtTheirRows)
{
    auto dataBase = Open();
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
    accounts->IncRefCount();
    const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
    SaveAccounts(*dataBase, *accounts, 6);
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    const auto deleteIn = [&](std::initializer_list<const char*> AIDs) {
        dataBase->BeginTransaction(qtpNormal);
        for (const char* id : AIDs) {
            ASSERT_TRUE(accounts->Locate(QString::fromLatin1(id)));
            accounts->Delete();
        }
    };
    accounts->BeginRemovalBatch();
    deleteIn({ "a5" });
    dataBase->EndTransaction();
    deleteIn({ "a3", "a0" });
    EndRefused(*dataBase, faults);
    deleteIn({ "a2" });
    EndRefused(*dataBase, faults);
    deleteIn({ "a1" });
    dataBase->EndTransaction();
    accounts->EndRemovalBatch();
    EXPECT_EQ(RowsInOrder(*accounts), "a0:name 0/0/100 a2:name 2/20/102 a3:name 3/30/103 a4:name 4/40/104");
}

// A commit that cannot be written takes back every change of its bracket:
// a record edited twice gets its first values back, a deleted one (alone or
// edited before) comes back at its row with every value, an added one goes,
// one added and deleted leaves nothing. Deletions one by one and in one
// removal batch (the list's delete of a selection) alike.
TEST_F(DataBaseFolderTest, AFailedCommitPutsEveryRecordBackAtItsRowWithEveryValue)
{
    for (const bool batch : { false, true }) {
        SCOPED_TRACE(batch ? "deleted in one batch" : "deleted one by one");
        QDir(Dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Dir.path()));
        auto dataBase = Open();
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
        accounts->IncRefCount();
        const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
        dataBase->BeginTransaction(qtpNormal);
        for (int i = 0; i < 6; ++i) {
            accounts->AppendWithID(QStringLiteral("a%1").arg(i));
            accounts->AccountName->SetValue(QStringLiteral("name %1").arg(i));
            accounts->Count->SetValue(i * 10);
            accounts->Balance->SetValue(Currency::FromInt(100 + i));
            accounts->Post();
        }
        dataBase->EndTransaction();
        const std::string held = RowsInOrder(*accounts);
        ASSERT_EQ(held,
            "a0:name 0/0/100 a1:name 1/10/101 a2:name 2/20/102 a3:name 3/30/103 a4:name 4/40/104 "
            "a5:name 5/50/105");

        TFaultFileSystem faults(DefaultFileSystem());
        TFileSystemInstaller installed(&faults);
        faults.SetFaultError(ENOSPC);
        faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
        dataBase->BeginTransaction(qtpNormal);
        EditAccount(*accounts, QStringLiteral("a0"), QStringLiteral("first"));
        EditAccount(*accounts, QStringLiteral("a0"), QStringLiteral("second"), 7);
        EditAccount(*accounts, QStringLiteral("a3"), QStringLiteral("edited"), 8);
        accounts->AppendWithID(QStringLiteral("added"));
        accounts->AccountName->SetValue(QStringLiteral("added"));
        accounts->Post();
        accounts->AppendWithID(QStringLiteral("gone"));
        accounts->Post();
        EditAccount(*accounts, QStringLiteral("gone"), QStringLiteral("gone"));
        if (batch) {
            accounts->DeleteRecords({ QStringLiteral("a3"), QStringLiteral("gone"), QStringLiteral("a1") });
        } else {
            for (const char* id : { "a1", "gone", "a3" }) {
                ASSERT_TRUE(accounts->Locate(QString::fromLatin1(id)));
                accounts->Delete();
            }
        }
        EXPECT_EQ(RowsInOrder(*accounts),
            "a0:second/7/110 a2:name 2/20/102 a4:name 4/40/104 a5:name 5/50/105 added:added//");
        EXPECT_THROW(dataBase->EndTransaction(), EInOutError);
        EXPECT_TRUE(faults.FaultHappened());
        EXPECT_EQ(dataBase->TransactionUpdateCount(), 0);
        EXPECT_EQ(RowsInOrder(*accounts), held);
        // Found by identifier as before, and a later commit writes again.
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(accounts->Locate(QStringLiteral("a%1").arg(i)));
            EXPECT_EQ(accounts->CurrentRecordIndex(), i);
        }
        EXPECT_FALSE(accounts->Locate(QStringLiteral("added")));
        SaveAccount(*accounts, QStringLiteral("a1"), QStringLiteral("saved"));
        auto fresh = Open();
        auto* read = static_cast<TAccountsTable*>(fresh->Table(&AccountsSlot));
        read->IncRefCount();
        EXPECT_EQ(read->Dump(), accounts->Dump());
        read->DecRefCount();
    }
}

// What a transaction notes for its take-back: the fields an edit changed,
// each with its first value of the transaction, never the whole record;
// nothing for an edit cancelled, a change that stores the same value, or an
// edit of a record the transaction added.
TEST_F(DataBaseFolderTest, AnEditNotesOnlyTheFieldsItChangesAndACancelledOneNothing)
{
    auto dataBase = Open();
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
    accounts->IncRefCount();
    const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
    SaveAccount(*accounts, QStringLiteral("a1"), QStringLiteral("one"));

    dataBase->BeginTransaction(qtpNormal);
    ASSERT_TRUE(accounts->Locate(QStringLiteral("a1")));
    accounts->Edit();
    EXPECT_EQ(accounts->NotedValuesBeforeCount(), 0);
    accounts->AccountName->SetValue(QStringLiteral("changed"));
    accounts->Count->SetValue(3);
    EXPECT_EQ(accounts->NotedValuesBeforeCount(), 2);
    accounts->Cancel();
    EXPECT_EQ(accounts->NotedValuesBeforeCount(), 0);
    EXPECT_EQ(accounts->AccountName->Value(), QStringLiteral("one"));
    EXPECT_EQ(dataBase->TransactionChangeCount(), 0);

    accounts->Edit();
    accounts->AccountName->SetValue(QStringLiteral("one")); // the same value
    accounts->AccountName->SetValue(QStringLiteral("two"));
    accounts->AccountName->SetValue(QStringLiteral("three"));
    EXPECT_EQ(accounts->NotedValuesBeforeCount(), 1);
    accounts->Post();
    EXPECT_EQ(accounts->NotedValuesBeforeCount(), 0);
    EXPECT_EQ(dataBase->TransactionChangeCount(), 1);
    EXPECT_EQ(dataBase->TransactionNotedValueCount(), 1);
    // A second edit adds the field it changes first, not the name again.
    accounts->Edit();
    accounts->AccountName->SetValue(QStringLiteral("four"));
    accounts->Count->SetValue(4);
    accounts->Post();
    EXPECT_EQ(dataBase->TransactionChangeCount(), 1);
    EXPECT_EQ(dataBase->TransactionNotedValueCount(), 2);
    // An added record notes its identifier alone, its edits nothing.
    accounts->AppendWithID(QStringLiteral("a2"));
    accounts->AccountName->SetValue(QStringLiteral("new"));
    accounts->Post();
    accounts->Edit();
    accounts->AccountName->SetValue(QStringLiteral("newer"));
    accounts->Post();
    EXPECT_EQ(dataBase->TransactionChangeCount(), 2);
    EXPECT_EQ(dataBase->TransactionNotedValueCount(), 2);
    dataBase->EndTransaction();
    EXPECT_EQ(dataBase->TransactionChangeCount(), 0);
    EXPECT_EQ(accounts->Dump(), QStringLiteral("a1:four/4/ a2:newer//"));
}
