#include "QelDataBaseTestSupport.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "support/ActiveLanguage.h"
#include "support/FolderExchange.h"
#include "support/TestUtils.h"

#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

namespace {

// Answers that it cannot make the Backups folder, as a folder the user may
// not write in answers (whoever runs the tests).
class TNoBackupsFileSystem : public TFaultFileSystem
{
public:
    using TFaultFileSystem::TFaultFileSystem;
    bool MakeFolder(const QString& AFolder, uint32_t AMode, const QString& AWithin) override
    {
        if (AFolder.endsWith(QStringLiteral("/Backups/"))) {
            errno = EACCES;
            return false;
        }
        return TFaultFileSystem::MakeFolder(AFolder, AMode, AWithin);
    }
};

} // namespace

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
    TNoBackupsFileSystem noBackups(posix);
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
        "moved or mounted again since. Check the folder and open the database again.")
                                .arg(shown);
    const QString russian
        = QStringLiteral("Папка базы данных %1 уже не та папка, которую открыла программа: с тех пор её "
                         "заменили, переместили или подключили заново. Проверьте папку и откройте базу "
                         "данных заново.")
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
