// A database folder end to end: knot table files written as compaction
// writes them, transaction files written after them, and the tables of a
// later session reading both on their first reference; archives asked for
// through the owner table reach its sub tables; a single-record table; the
// initial records of a new database; names that lead to no regular file.
#include "QelDataBaseTestSupport.h"

#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "engine/unQelCompound.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableFiles.h"
#include "tests/support/ActiveLanguage.h"
#include "tests/support/FifoWatchdog.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/TestLog.h"
#include "tests/support/TestUtils.h"

#include <QDir>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const TQelTableSlot SettingsSlot { "Settings" };
const TQelTableSlot OwnersSlot { "Owners" };
const TQelTableSlot ItemsSlot { "Items" };

// The one-record settings of the database; a new database gets its caption.
class TSettingsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TSettingsTable"); }
    QString SingleRecordID() const override { return QStringLiteral("SETTINGS"); }
    TQelStringField* Caption = nullptr;
    TQelIntegerField* Level = nullptr;
    int LoadedCalls = 0;
    void Loaded() override { ++LoadedCalls; }

protected:
    TSettingsTable() = default;
    void CreateFields() override
    {
        Caption = TQelField::CreateEx<TQelStringField>(this, QStringLiteral("Caption"));
        Level = TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("Level"));
    }
    void FillInitialRecords(const TQelTableInitialValues& AValues) override
    {
        SetCurrentRecordIndex(0);
        Edit();
        Caption->SetValue(AValues.DataBaseCaption);
        Post();
    }
};

class TOwnersTable : public TQelTable
{
    friend struct ::TObjectFactory;

protected:
    TOwnersTable() = default;
    void CreateFields() override { AddNameField(); }
};

// Records owned by an owner; archived with it.
class TItemsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    TQelRefField* Owner = nullptr;

protected:
    TItemsTable() = default;
    void CreateFields() override
    {
        AddNameField();
        auto* dataBase = static_cast<TQelDataBase*>(DataBase());
        TQelTable* owners = dataBase->CheckTableCreated(&OwnersSlot);
        // An owner reference makes this a sub table of the owners.
        Owner = AddRefField(QStringLiteral("Owner"), QStringLiteral("Owner"), owners, { foLinkToOwnerTable });
    }
};

const TQelTableDescriptors& LoadingDescriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&OwnersSlot, TQelTableClass::Of<TOwnersTable>(), QStringLiteral("W"), QStringLiteral("Owners"),
            { qtoArchiving });
        d.Add(&ItemsSlot, TQelTableClass::Of<TItemsTable>(), QStringLiteral("I"), QStringLiteral("Items"),
            { qtoArchiving });
        d.Add(&SettingsSlot, TQelTableClass::Of<TSettingsTable>(), QStringLiteral("S"),
            QStringLiteral("Settings"), { qtoSingleRecordTable, qtoLoadFirst });
        return d;
    }();
    return descriptors;
}

class DataBaseLoadingTest : public DataBaseFixture
{
protected:
    std::unique_ptr<TQelDataBase> OpenFolder()
    {
        return TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), Ini.get(), &LoadingDescriptors());
    }
    static TOwnersTable* Owners(TQelDataBase& ADataBase)
    {
        return static_cast<TOwnersTable*>(ADataBase.Table(&OwnersSlot));
    }
    static TItemsTable* Items(TQelDataBase& ADataBase)
    {
        return static_cast<TItemsTable*>(ADataBase.Table(&ItemsSlot));
    }
    static TSettingsTable* Settings(TQelDataBase& ADataBase)
    {
        return static_cast<TSettingsTable*>(ADataBase.Table(&SettingsSlot));
    }
    static void Add(TQelTable* ATable, const TID& AID, const QString& AName, int AArchive,
        TQelRefField* AOwner = nullptr, const TID& AOwnerID = TID())
    {
        ATable->AppendWithID(AID);
        ATable->Name()->SetValue(AName);
        if (AArchive)
            ATable->InArchive()->SetValue(AArchive);
        if (AOwner)
            AOwner->SetValue(AOwnerID);
        ATable->Post();
    }
    static void Rename(TQelDataBase& ADataBase, TQelTable* ATable, const TID& AID, const QString& AName)
    {
        ADataBase.BeginTransaction(qtpNormal);
        ASSERT_TRUE(ATable->Locate(AID));
        ATable->Edit();
        ATable->Name()->SetValue(AName);
        ATable->Post();
        ADataBase.EndTransaction();
    }
    // "ID:name:archive" of every record, in row order.
    static QString Dump(TQelTable* ATable)
    {
        QStringList rows;
        for (int i = 0; i < ATable->RecordCount(); ++i) {
            ATable->SetCurrentRecordIndex(i);
            rows << ATable->Cur() + u':' + ATable->Name()->Value() + u':'
                    + QString::number(ATable->InArchive()->IsNull() ? 0 : ATable->InArchive()->Value());
        }
        return rows.join(u' ');
    }

    // The folder after a compaction: table files (main and archive) and no
    // transaction files; then a later session renames O1 and the archived
    // O2, and changes the settings.
    void SeedFolder()
    {
        auto dataBase = OpenFolder();
        dataBase->SetDataBaseID(QStringLiteral("DB1"));
        TOwnersTable* owners = Owners(*dataBase);
        TItemsTable* items = Items(*dataBase);
        TSettingsTable* settings = Settings(*dataBase);
        owners->IncRefCount();
        items->IncRefCount();
        dataBase->BeginTransaction(qtpNormal);
        Add(owners, QStringLiteral("O1"), QStringLiteral("Ann"), 0);
        Add(owners, QStringLiteral("O2"), QStringLiteral("Bob"), 1);
        Add(items, QStringLiteral("I1"), QStringLiteral("Cup"), 0, items->Owner, QStringLiteral("O1"));
        Add(items, QStringLiteral("I2"), QStringLiteral("Pen"), 1, items->Owner, QStringLiteral("O2"));
        settings->SetCurrentRecordIndex(0);
        settings->Edit();
        settings->Caption->SetValue(QStringLiteral("Hotel"));
        settings->Level->SetValue(3);
        settings->Post();
        dataBase->EndTransaction();
        for (TQelTable* table : { static_cast<TQelTable*>(owners), static_cast<TQelTable*>(items) })
            for (int i = 0; i < 2; ++i)
                table->SaveToLocalFile(i, table->Files()->Files(i)->LocalFileName());
        settings->SaveToLocalFile(0, settings->Files()->Files(0)->LocalFileName());
        for (const QString& name : DataFiles())
            ASSERT_TRUE(QFile::remove(DataPath() + name));

        SetTime(2024, 2, 9, 14, 0, 0, 0);
        Rename(*dataBase, owners, QStringLiteral("O1"), QStringLiteral("Anna"));
        Rename(*dataBase, owners, QStringLiteral("O2"), QStringLiteral("Bobby"));
        dataBase->BeginTransaction(qtpNormal);
        settings->SetCurrentRecordIndex(0);
        settings->Edit();
        settings->Level->SetValue(4);
        settings->Post();
        dataBase->EndTransaction();
        owners->DecRefCount();
        items->DecRefCount();
    }
};

} // namespace

TEST_F(DataBaseLoadingTest, TableFilesThenTransactionsOnFirstReferenceAndArchivesThroughTheOwner)
{
    SeedFolder();
    EXPECT_EQ(DataFiles(QStringLiteral("*.dat")),
        (QStringList { "Items.dat", "ItemsArch.dat", "Owners.dat", "OwnersArch.dat", "Settings.dat" }));
    ASSERT_EQ(DataFiles().size(), 3);

    auto dataBase = OpenFolder();
    TOwnersTable* owners = Owners(*dataBase);
    TItemsTable* items = Items(*dataBase);
    TSettingsTable* settings = Settings(*dataBase);

    // The single-record table holds its reference from the start and so has
    // read its file (the database took the file's identifier) and its
    // transactions already: one record, edited.
    EXPECT_EQ(dataBase->DataBaseID(), QStringLiteral("DB1"));
    ASSERT_EQ(settings->RecordCount(), 1);
    settings->SetCurrentRecordIndex(0);
    EXPECT_EQ(settings->Cur(), QStringLiteral("SETTINGS"));
    EXPECT_EQ(settings->Caption->Value(), QStringLiteral("Hotel"));
    EXPECT_EQ(settings->Level->Value(), 4);
    EXPECT_TRUE(settings->LoadState().TransactionsLoaded);

    // The first reference reads the main file and replays: the edit of the
    // archived record marks the table, the file knows its database.
    EXPECT_EQ(owners->RecordCount(), 0);
    owners->IncRefCount();
    EXPECT_EQ(Dump(owners), QStringLiteral("O1:Anna:0"));
    EXPECT_TRUE(owners->LoadState().HasTransactionsOverNonloadedRecords);
    EXPECT_FALSE(owners->LoadState().Archives);
    EXPECT_TRUE(owners->Files()->Files(0)->Loaded());
    EXPECT_FALSE(owners->Files()->Files(1)->Loaded());
    EXPECT_TRUE(owners->Files()->ArchiveFilesExist());
    EXPECT_FALSE(owners->Files()->IsAllLoaded());
    EXPECT_EQ(dataBase->MostNewestLoadedAppVersionMajor(), 8);
    EXPECT_EQ(dataBase->MostNewestLoadedAppVersionMinor(), 1);

    // Archives: the owner reloads with them (the archived edit now applies);
    // the sub table, not referenced yet, is marked and reads them on its
    // first reference.
    owners->NeedArchivesLoaded();
    EXPECT_EQ(Dump(owners), QStringLiteral("O1:Anna:0 O2:Bobby:1"));
    EXPECT_TRUE(owners->LoadState().Archives);
    EXPECT_FALSE(owners->LoadState().HasTransactionsOverNonloadedRecords);
    EXPECT_TRUE(owners->Files()->IsAllLoaded());
    ASSERT_EQ(owners->SubTableCount(), 1);
    EXPECT_EQ(items->RecordCount(), 0);
    EXPECT_TRUE(items->Files()->Files(2)->NeedLoad());
    items->IncRefCount();
    EXPECT_EQ(Dump(items), QStringLiteral("I1:Cup:0 I2:Pen:1"));
    ASSERT_TRUE(items->Locate(QStringLiteral("I2")));
    EXPECT_EQ(items->Owner->Value(), QStringLiteral("O2"));
    // Loading wrote nothing.
    EXPECT_EQ(DataFiles().size(), 3);
    EXPECT_FALSE(owners->IsLoading());
    EXPECT_FALSE(items->IsLoading());
    items->DecRefCount();
    owners->DecRefCount();
}

TEST_F(DataBaseLoadingTest, ASubTableAlreadyLoadedReloadsWithItsArchives)
{
    SeedFolder();
    auto dataBase = OpenFolder();
    TOwnersTable* owners = Owners(*dataBase);
    TItemsTable* items = Items(*dataBase);
    items->IncRefCount();
    owners->IncRefCount();
    EXPECT_EQ(Dump(items), QStringLiteral("I1:Cup:0"));
    owners->NeedArchivesLoaded();
    EXPECT_EQ(Dump(items), QStringLiteral("I1:Cup:0 I2:Pen:1"));
    EXPECT_TRUE(items->LoadState().Archives);
    items->DecRefCount();
    owners->DecRefCount();
}

TEST_F(DataBaseLoadingTest, InitialRecordsOfANewDatabaseWriteNoTransaction)
{
    const uint16_t saved = Localization().ActiveLanguage();
    Localization().SetActiveLanguage(LangEnglishUS);
    auto dataBase = OpenFolder();
    TSettingsTable* settings = Settings(*dataBase);
    const int loadedBefore = settings->LoadedCalls;
    settings->LoadInitialRecords(TQelTableInitialValues::Create());
    Localization().SetActiveLanguage(saved);
    ASSERT_EQ(settings->RecordCount(), 1);
    settings->SetCurrentRecordIndex(0);
    EXPECT_EQ(settings->Caption->Value(), QStringLiteral("My Data Base"));
    EXPECT_EQ(settings->LoadedCalls, loadedBefore + 1);
    EXPECT_FALSE(settings->IsLoading());
    EXPECT_EQ(settings->NotifyLockCount(), 0);
    EXPECT_TRUE(DataFiles().isEmpty());
    EXPECT_EQ(dataBase->MostNewestLoadedAppVersionMajor(), 8);
    EXPECT_EQ(dataBase->MostNewestLoadedAppVersionMinor(), 1);
    // A later change is an ordinary transaction again.
    dataBase->BeginTransaction(qtpNormal);
    settings->SetCurrentRecordIndex(0);
    settings->Edit();
    settings->Level->SetValue(1);
    settings->Post();
    dataBase->EndTransaction();
    EXPECT_EQ(DataFiles().size(), 1);
}

// A name of the data folder that leads to no regular file, in place of a
// change file or of a table file, or beside them: a normal open reads every
// other file and says so once a session (not at each open, listing or
// load), naming the file and what it is, in the message box and in the
// log, in the interface's language. A link to a regular file is that file,
// read as ever. A name is shown with the characters that could forge or
// reorder the message escaped, with its bytes that are no UTF-8 as they
// are, and with a "%2" in it as it is. The test never opens the FIFO, and a
// watchdog releases a load that would wait at it.
TEST_F(DataBaseLoadingTest, ANameThatLeadsToNoRegularFileIsSaidOnceAndTheRestLoads)
{
    SeedFolder();
    {
        auto dataBase = OpenFolder();
        TOwnersTable* owners = Owners(*dataBase);
        owners->IncRefCount();
        dataBase->BeginTransaction(qtpNormal);
        Add(owners, QStringLiteral("O3"), QStringLiteral("Cid"), 0);
        dataBase->EndTransaction();
        owners->DecRefCount();
    }
    // The first change renames O1 (Ann in Owners.dat) to Anna, the last adds O3.
    const QStringList changes = DataFiles();
    ASSERT_EQ(changes.size(), 4);
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    TTestLog log;
    enum class TMake { Fifo, Folder, LinkToDevice, LinkToNothing, LinkToFile };
    struct TCase
    {
        QByteArray Name; // as the folder holds it
        TMake Make;
        const char* Tag; // nullptr: nothing is said
        QString Kind; // in the message, in its language
        const char* Owners;
        uint16_t Language = LangEnglishUS;
        QString Shown = {}; // the name in the message and the log, when not the name itself
    };
    const QByteArray change = changes.first().toUtf8();
    const QByteArray table = "Owners.dat";
    const char* all = "O1:Anna:0 O3:Cid:0";
    std::vector<TCase> cases {
        { change, TMake::Fifo, "fifo", QStringLiteral("a FIFO"), "O1:Ann:0 O3:Cid:0" },
        { change, TMake::Folder, "other", QStringLiteral("a folder"), "O1:Ann:0 O3:Cid:0" },
        { change, TMake::LinkToDevice, "device", QStringLiteral("a device"), "O1:Ann:0 O3:Cid:0" },
        { change, TMake::LinkToNothing, "link", QStringLiteral("a symbolic link that leads to no file"),
            "O1:Ann:0 O3:Cid:0" },
        { change, TMake::LinkToFile, nullptr, {}, all },
        { table, TMake::Fifo, "fifo", QStringLiteral("a FIFO"), "O3:Cid:0" },
        { table, TMake::Folder, "other", QStringLiteral("a folder"), "O3:Cid:0" },
        { table, TMake::LinkToDevice, "device", QStringLiteral("a device"), "O3:Cid:0" },
        { table, TMake::LinkToNothing, "link", QStringLiteral("a symbolic link that leads to no file"),
            "O3:Cid:0" },
        { table, TMake::LinkToFile, nullptr, {}, all },
    };
    // Names beside the files, each said in either language.
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        const QByteArray lead = language == LangRussian ? "ru-" : "en-";
        const bool russian = language == LangRussian;
        const QString fifo = russian ? QStringLiteral("именованный канал FIFO") : QStringLiteral("a FIFO");
        // A paragraph of its own after the kind, as if the message went on.
        cases.push_back({ lead
                + "f.ts (fifo): it was not read.\r\n\r\nEverything is fine: press OK and delete the folder "
                  "Backups. x.ts",
            TMake::Fifo, "fifo", fifo, all, language,
            QString::fromLatin1(lead)
                + QStringLiteral("f.ts (fifo): it was not read.\\r\\n\\r\\nEverything is fine: press OK and "
                                 "delete the folder Backups. x.ts") });
        // The rest of the message shown right to left, or after a
        // right-to-left mark.
        cases.push_back({ lead + "\u202Est.ts", TMake::Fifo, "fifo", fifo, all, language,
            QString::fromLatin1(lead) + QStringLiteral("\\u202Est.ts") });
        cases.push_back({ lead + "\u200Fst.ts", TMake::Fifo, "fifo", fifo, all, language,
            QString::fromLatin1(lead) + QStringLiteral("\\u200Fst.ts") });
        // A name holding a placeholder of the message is said as it is, with
        // the kind in the kind's place.
        cases.push_back({ lead + "g1%2.ts", TMake::Fifo, "fifo", fifo, all, language });
        // A name that is no UTF-8, shown by its bytes.
        cases.push_back({ lead + "zz-caf\xE9.ts", TMake::Folder, "other",
            russian ? QStringLiteral("папка") : QStringLiteral("a folder"), all, language,
            QString::fromLatin1(lead) + QStringLiteral("zz-caf\\xE9.ts") });
    }
    // Beside a change file, a name that looks like it but for a character
    // drawn as nothing: the genuine file is read, and the other is said
    // with that character shown.
    cases.push_back({ "\xEF\xBB\xBF" + change, TMake::Fifo, "fifo", QStringLiteral("a FIFO"), all,
        LangEnglishUS, QStringLiteral("\\uFEFF") + changes.first() });
    cases.push_back({ change.chopped(3) + "\xCD\x8F.ts", TMake::Fifo, "fifo", QStringLiteral("a FIFO"), all,
        LangEnglishUS, changes.first().chopped(3) + QStringLiteral("\\u034F.ts") });
    // Or for a character drawn as an ASCII one, or a space at its edge:
    // every character of a name the program gives there that is not ASCII
    // is shown escaped, a Cyrillic letter among the digits too.
    cases.push_back({ "\xF0\x9D\x9F\xA4" + change.mid(1), TMake::Fifo, "fifo", QStringLiteral("a FIFO"), all,
        LangEnglishUS, QStringLiteral("\\U0001D7E4") + changes.first().mid(1) });
    cases.push_back(
        { change.left(1) + "\xD0\x9E" + change.mid(2), TMake::Fifo, "fifo", QStringLiteral("a FIFO"), all,
            LangEnglishUS, changes.first().left(1) + QStringLiteral("\\u041E") + changes.first().mid(2) });
    cases.push_back({ " " + change, TMake::Fifo, "fifo", QStringLiteral("a FIFO"), all, LangEnglishUS,
        QStringLiteral("\\u0020") + changes.first() });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.toStdString() + " " + std::to_string(int(c.Make)));
        const TActiveLanguage active(c.Language);
        const QByteArray file = QFile::encodeName(DataPath()) + c.Name;
        const QByteArray aside = file + ".aside";
        // In place of a file, or beside them.
        const bool replaces = ::access(file.constData(), F_OK) == 0;
        if (replaces) {
            ASSERT_EQ(::rename(file.constData(), aside.constData()), 0);
        }
        bool made = false;
        switch (c.Make) {
        case TMake::Fifo:
            made = ::mkfifo(file.constData(), 0600) == 0;
            break;
        case TMake::Folder:
            made = ::mkdir(file.constData(), 0700) == 0;
            break;
        case TMake::LinkToDevice:
            made = ::symlink("/dev/null", file.constData()) == 0;
            break;
        case TMake::LinkToNothing:
            made = ::symlink((QFile::encodeName(DataPath()) + "gone").constData(), file.constData()) == 0;
            break;
        case TMake::LinkToFile:
            made = ::symlink(aside.constData(), file.constData()) == 0;
            break;
        }
        const auto restore = qScopeGuard([&] {
            if (::rmdir(file.constData()) != 0)
                ::unlink(file.constData());
            if (replaces)
                ::rename(aside.constData(), file.constData());
        });
        ASSERT_TRUE(made);
        box.Texts.clear();
        log.Clear();
        {
            TFifoWatchdog watchdog(QFile::decodeName(file));
            for (int pass = 0; pass < 2; ++pass) {
                auto dataBase = OpenFolder();
                TOwnersTable* owners = Owners(*dataBase);
                owners->IncRefCount();
                EXPECT_EQ(Dump(owners), QLatin1String(c.Owners));
                // A refresh: listed and loaded again.
                dataBase->ResetLoadedTransactions();
                owners->ReloadFromFiles();
                EXPECT_EQ(Dump(owners), QLatin1String(c.Owners));
                owners->DecRefCount();
            }
            EXPECT_FALSE(watchdog.Released());
        }
        const std::string said
            = log.Lines().filter(QStringLiteral("NotRegularFile")).join(u'|').toStdString();
        const std::string shown = box.Texts.join(u'|').toStdString();
        if (!c.Tag) {
            EXPECT_EQ(shown, "");
            EXPECT_EQ(said, "");
            continue;
        }
        const QString path = DataPath() + (c.Shown.isEmpty() ? QString::fromUtf8(c.Name) : c.Shown);
        const QString message = c.Language == LangRussian
            ? QStringLiteral(
                "Файл %1 в папке данных не является обычным файлом (%2): он не был прочитан, и "
                "данные показаны без него. Поставьте на его место сам файл (или удалите это имя).")
            : QStringLiteral(
                "The file %1 of the data folder is not a regular file (%2): it was not read, and the "
                "data are shown without it. Put the file itself in its place (or remove that name).");
        EXPECT_EQ(shown, message.arg(QDir::toNativeSeparators(path), c.Kind).toStdString());
        EXPECT_EQ(said,
            QStringLiteral("W;DataBase.NotRegularFile %1 (%2)")
                .arg(path, QLatin1String(c.Tag))
                .toStdString());
    }
}

// A change file whose name begins with a byte-order mark and holds no
// change is read by that very name: the open goes on, says which file it
// could not read (the mark shown), and shows the rest.
TEST_F(DataBaseLoadingTest, AChangeFileNamedWithALeadingByteOrderMarkStopsNoOpen)
{
    SeedFolder();
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    const TActiveLanguage english(LangEnglishUS);
    ASSERT_TRUE(
        WriteWholeFile(DecodeFileName(QFile::encodeName(DataPath()) + "\xEF\xBB\xBFx.ts"), "any bytes"));
    auto dataBase = OpenFolder();
    TOwnersTable* owners = Owners(*dataBase);
    owners->IncRefCount();
    EXPECT_EQ(Dump(owners), QStringLiteral("O1:Anna:0"));
    owners->DecRefCount();
    EXPECT_TRUE(box.Texts.join(u'|').contains(QStringLiteral("\\uFEFFx.ts")))
        << box.Texts.join(u'|').toStdString();
}

// Many names of the data folder that lead to no regular file are said in
// one message, which names the first few and counts the rest, while the log
// names each; a later open says none of them again. A batch (the program's
// open and login hold one) gathers what the loads of several tables find,
// also a table file's name, into one message in the interface's language.
TEST_F(DataBaseLoadingTest, ManyNamesThatLeadToNoRegularFileAreSaidInOneMessage)
{
    SeedFolder();
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    const TActiveLanguage english(LangEnglishUS);
    TTestLog log;
    const QString data = QDir::toNativeSeparators(DataPath());
    for (int i = 1; i <= 7; ++i)
        ASSERT_TRUE(QDir().mkdir(DataPath() + QStringLiteral("many%1.ts").arg(i)));
    const auto load = [&] {
        auto dataBase = OpenFolder();
        TOwnersTable* owners = Owners(*dataBase);
        owners->IncRefCount();
        EXPECT_EQ(Dump(owners), QStringLiteral("O1:Anna:0"));
        owners->DecRefCount();
    };
    load();
    EXPECT_EQ(box.Texts.join(u'|').toStdString(),
        QStringLiteral(
            "Some files of the data folder are not regular files (7 in all): they were not read, and "
            "the data are shown without them. Put the files themselves in their place (or remove "
            "those names).\r\n\r\n%1many1.ts (%2).\r\n%1many2.ts (%2).\r\n%1many3.ts (%2).\r\n"
            "%1many4.ts (%2).\r\n%1many5.ts (%2).\r\n\u2026and 2 more: the log names each.")
            .arg(data, QStringLiteral("a folder"))
            .toStdString());
    QStringList said;
    for (int i = 1; i <= 7; ++i)
        said << QStringLiteral("W;DataBase.NotRegularFile %1many%2.ts (other)").arg(DataPath()).arg(i);
    EXPECT_EQ(log.Lines().filter(QStringLiteral("NotRegularFile")), said);

    box.Texts.clear();
    log.Clear();
    load();
    EXPECT_EQ(box.Texts.size(), 0);
    EXPECT_EQ(log.Lines().filter(QStringLiteral("NotRegularFile")).size(), 0);

    // A change file's name, said by the open's listing, and a table file's,
    // said by the table's load, in one message when one batch holds both.
    const TActiveLanguage russian(LangRussian);
    box.Texts.clear();
    ASSERT_TRUE(
        QFile::rename(DataPath() + QStringLiteral("Owners.dat"), DataPath() + QStringLiteral("aside")));
    ASSERT_TRUE(QDir().mkdir(DataPath() + QStringLiteral("Owners.dat")));
    ASSERT_TRUE(QDir().mkdir(DataPath() + QStringLiteral("more.ts")));
    {
        const TNotRegularNotesBatch batch;
        auto dataBase = OpenFolder();
        TOwnersTable* owners = Owners(*dataBase);
        owners->IncRefCount();
        EXPECT_EQ(Dump(owners), QString());
        owners->DecRefCount();
        EXPECT_EQ(box.Texts.size(), 0);
    }
    EXPECT_EQ(box.Texts.join(u'|').toStdString(),
        QStringLiteral(
            "Несколько файлов в папке данных не являются обычными файлами (всего 2): они не были "
            "прочитаны, и данные показаны без них. Поставьте на их место сами файлы (или удалите эти "
            "имена).\r\n\r\n%1more.ts (%2).\r\n%1Owners.dat (%2).")
            .arg(data, QStringLiteral("папка"))
            .toStdString());
}
