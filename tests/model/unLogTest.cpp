/*
 * Exercises the log table: its field layout and options, the two ways a journaled user action
 * reaches disk (a standalone transaction file while the log is not loaded, an appended record once
 * it is), how records learn the name of the transaction file that carried them, images and
 * colouring per action, and who may delete. LogTest builds on UsersFixture, adds the log table to
 * the descriptors before SetUp opens the database, and keeps the opened table in Log. Most tests
 * call IncRefCount to load the log before journaling. BothPathsReadBackEqual also starts this
 * executable again to run the disabled LogChild.Run test on the same folder, then compares the
 * records it prints.
 */
#include "model/unLog.h"

#include "UsersTestSupport.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "common/cuKnot.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTransactions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class LogTest : public UsersFixture
{
protected:
    // Called before the database opens, so the database opened in SetUp has a log table for
    // LogTableOf to find.
    void AddMoreDescriptors(TQelTableDescriptors& ADescriptors) override { RegisterLogTable(ADescriptors); }
    void SetUp() override
    {
        UsersFixture::SetUp();
        // Open must come after the base SetUp and before LogTableOf, which looks the table up in
        // Db.
        Open();
        Log = LogTableOf(Db.get());
        ASSERT_NE(Log, nullptr);
    }
    // One journaled edit of an account through the database.
    void Journal(int AAction, TQelTable* ATable, const TID& ARecord, const QString& ADetails)
    {
        // Goes through the database, not the table, so the database decides whether the action
        // becomes a new file or a record of the loaded table.
        Db->LogUserAction(AAction, ATable, ARecord, ADetails);
    }
    // "field=value" of every stored field of the current log record.
    QString Dump()
    {
        QStringList parts;
        for (int i = 0; i < Log->DataFieldCount(); ++i) {
            TQelField* field = Log->DataFields(i);
            // ACH is left out; LogChild.Run skips it the same way, so its printed lines compare
            // with these dumps.
            if (field->FieldName() == u"ACH")
                continue;
            // With the field order checked in FieldsAndSettings, ID is the first part and
            // Transaction the last, which withoutIDAndTransaction relies on.
            parts << field->FieldName() + u'=' + field->AsVariant().ToFileText();
        }
        return parts.join(u';');
    }
    TLogTable* Log = nullptr;
};

TEST_F(LogTest, FieldsAndSettings)
{
    EXPECT_EQ(LogTable(), Log);
    EXPECT_EQ(Log->ImageIndex(), 176);
    EXPECT_EQ(Log->ImageIndex40(), 16);
    EXPECT_EQ(Log->TransactionsPriority(), qtpLow);
    EXPECT_EQ(Log->SelectRecordOnFirstShowing(), srfsLast);
    EXPECT_FALSE(Log->LogChanges());
    EXPECT_EQ(Log->MaxRecordsPerFile(), 12000);
    EXPECT_EQ(Log->CharName(), QStringLiteral("L"));

    QStringList names;
    for (int i = 0; i < Log->DataFieldCount(); ++i)
        names << Log->DataFields(i)->FieldName();
    // The stored fields in order. OwnerName and TableDisplayName are not among them, yet
    // FieldByName finds them below.
    EXPECT_EQ(names,
        QStringList({ "ID", "ACH", "Date", "Time", "UserPersonID", "ActionCode", "Cancelled", "TableName",
            "MachineID", "Target", "DeletedRecordDisplayName", "Transaction" }));
    struct TCase
    {
        const char* Name;
        TQelFieldOptions Options;
        const char* Macro;
    };
    const TCase cases[] {
        { "Date", { foRequired, foFixed, foFillNewByNow, foFilter }, "CREATEDATE" },
        { "Time", { foTimeFieldUseSeconds }, "CREATETIME" },
        { "UserPersonID", {}, "OWNEREMPLOYEE" },
        { "OwnerName", {}, "OWNER" },
        { "ActionCode", { foHideByDefault, foRequired, foFilter }, "ACTION" },
        { "Cancelled", { foHideByDefault }, "" },
        { "TableName", { foHidden, foFilter }, "" },
        { "TableDisplayName", { foDuplicatedValues }, "TABLE" },
        { "MachineID", { foHidden, foDuplicatedValues, foWidthShort }, "MID" },
        { "Target", { foMinor, foWidthLonger }, "TARGETID" },
        { "DeletedRecordDisplayName", { foWidthSuperLong, foFilter }, "DETAILS" },
        { "Transaction", { foHidden, foNoStore }, "" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TQelField* field = Log->FieldByName(QString::fromUtf8(c.Name));
        ASSERT_NE(field, nullptr);
        // The listed options must all be among the field's options; the field may have more.
        EXPECT_TRUE(c.Options <= field->Options());
        EXPECT_EQ(field->Macro(), QString::fromUtf8(c.Macro));
    }
    // Date and Time belong to one GMT composite, and they are also the default sort order, Date
    // before Time.
    EXPECT_TRUE(Log->CreateDateTime()->IsGMT());
    EXPECT_EQ(Log->Details->MaxLength(), LogDetailsMaxLength);
    EXPECT_EQ(Log->SortFieldsByDefault(),
        std::vector<TQelField*>({ Log->CreateDateTime()->Date(), Log->CreateDateTime()->Time() }));

    struct TItem
    {
        int ID;
        int Image;
        bool Deprecated;
    };
    // Expected enum items in order: ID, image, deprecated flag. Only ID 9 is deprecated.
    const TItem items[] { { 1, 67, false }, { 2, 0, false }, { 5, 53, false }, { 8, 1, false },
        { 9, 19, true }, { 10, 68, false } };
    ASSERT_EQ(Log->UserAction->Enum()->Count(), 6);
    for (int i = 0; i < 6; ++i) {
        TEnumItem* item = Log->UserAction->Enum()->Item(i);
        EXPECT_EQ(item->ID(), items[i].ID);
        EXPECT_EQ(item->ImageIndex(), items[i].Image);
        // The static lookup must agree with the image stored on each enum item.
        EXPECT_EQ(TLogTable::GetImageIndexEx(items[i].ID), items[i].Image);
        EXPECT_EQ((item->Options() & EnumItemOption(cioDeprecated)) != 0, items[i].Deprecated);
    }
    // ID 3 is not an enum item; it gets 176, the table's own ImageIndex.
    EXPECT_EQ(TLogTable::GetImageIndexEx(3), 176);
}

// With the log not loaded, one action is one small transaction file that
// names no table, and the log stays unloaded.
TEST_F(LogTest, UnloadedLogWritesOneFilePerAction)
{
    ASSERT_FALSE(Log->Files()->IsAnyLoaded());
    const TID emp = AddEmployee(QStringLiteral("E"));
    LogIn(AddUser(QStringLiteral("u"), QString(), emp, QString(), QString()));
    // Comparing the file lists before and after finds the one new file.
    const QStringList before = DataFiles();
    Journal(QelUserActionEnter, nullptr, TID(), QString());
    const QStringList after = DataFiles();
    ASSERT_EQ(after.size(), before.size() + 1);
    QString name;
    for (const QString& file : after)
        if (!before.contains(file))
            name = file;
    // The new file's name ends with the same machine ID that the record stores in MachineID.
    EXPECT_TRUE(name.endsWith(QStringLiteral("{}1A2.ts"))) << name.toStdString();
    EXPECT_FALSE(Log->Files()->IsAnyLoaded());
    // Journaling while unloaded neither loads the log nor leaves a reference.
    EXPECT_EQ(Log->RefCount(), 0);

    TQelTransaction transaction;
    transaction.LoadFromFile(DataPath() + name);
    // The file holds exactly one Log.Add knot. A missing table, target and details are left out
    // rather than written empty.
    TKnot* add = transaction.Data()->FirstKnot();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->Name(), QStringLiteral("Log.Add"));
    EXPECT_EQ(add->NextSiblingKnot(), nullptr);
    EXPECT_FALSE(add->HasParam(u"TableName"));
    EXPECT_FALSE(add->HasParam(u"Target"));
    EXPECT_FALSE(add->HasParam(u"DeletedRecordDisplayName"));
    // UserPersonID holds the employee linked to the logged-in user, not the user's own ID.
    EXPECT_EQ(add->ReadStr(u"UserPersonID"), emp);
    EXPECT_EQ(add->ReadInt(u"ActionCode", 0), QelUserActionEnter);
    EXPECT_EQ(add->ReadStr(u"MachineID"), QStringLiteral("1A2"));
    EXPECT_EQ(add->ReadStr(u"Date"), QStringLiteral("2024.02.09"));
    EXPECT_EQ(add->ReadStr(u"Time"), QStringLiteral("13:45:01"));
}

TEST_F(LogTest, GodModeJournalsNothing)
{
    // The last two LogIn arguments are the god-mode and use-rights flags, as in
    // OnlyGodModeWithoutUserRightsDeletes.
    LogIn(AddUser(QStringLiteral("u"), QString(), TID(), QString(), QString()), true, true);
    const QStringList before = DataFiles();
    Journal(QelUserActionEnter, nullptr, TID(), QString());
    EXPECT_EQ(DataFiles(), before);
    // With the log loaded as well, nothing is journaled: no record and no file.
    Log->IncRefCount();
    const int count = Log->RecordCount();
    Journal(QelUserActionEnter, nullptr, TID(), QString());
    EXPECT_EQ(Log->RecordCount(), count);
    EXPECT_EQ(DataFiles(), before);
}

// Entries written while the log is not loaded and entries appended to the
// loaded log read back equal, each knowing its transaction file.
TEST_F(LogTest, BothPathsReadBackEqual)
{
    const TID emp = AddEmployee(QStringLiteral("E"));
    LogIn(AddUser(QStringLiteral("u"), QString(), emp, QString(), QString()));
    // Longer than the details field holds, so both paths must cut it to the same
    // LogDetailsMaxLength.
    const QString longDetails = QString(1500, u'д');
    Journal(QelUserActionDelete, Users, QStringLiteral("REC1"), longDetails);
    // The last listed data file is taken as the one just written.
    const QString unloadedFile = DataFiles().last();

    Log->IncRefCount(); // loads the log and replays the entries
    const int count = Log->RecordCount();
    ASSERT_GE(count, 1);
    Log->Last();
    const QString replayed = Dump();
    // The replayed record's Transaction names the file it was read from.
    EXPECT_EQ(Log->Transaction->Value(), unloadedFile);
    EXPECT_EQ(Log->Details->Value().size(), LogDetailsMaxLength);
    // TableDisplayName is filled from the Users table's display name, although only TableName is
    // written.
    EXPECT_EQ(Log->TableDisplayName->Value(), QStringLiteral("Пользователи"));

    Journal(QelUserActionDelete, Users, QStringLiteral("REC1"), longDetails);
    ASSERT_EQ(Log->RecordCount(), count + 1);
    Log->Last();
    const QString loadedFile = DataFiles().last();
    EXPECT_NE(loadedFile, unloadedFile);
    EXPECT_EQ(Log->Transaction->Value(), loadedFile);
    // Outside a transaction bracket, LogRecords is already empty again once the file is written.
    EXPECT_TRUE(Log->LogRecords().isEmpty());
    const QString appended = Dump();
    // Drops ID and Transaction, the only parts that differ between the two records.
    auto withoutIDAndTransaction = [](QString AText) {
        QStringList parts = AText.split(u';');
        parts.removeFirst();
        parts.removeLast();
        return parts.join(u';');
    };
    EXPECT_EQ(withoutIDAndTransaction(appended), withoutIDAndTransaction(replayed));

    // A second process reads both back, each with its file.
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child finds the folder through this variable; without it the child test skips.
    env.insert(QStringLiteral("QUORVIN_LOG_CHILD_FOLDER"), Dir.path());
    child->setProcessEnvironment(env);
    // Runs this same test binary with only the disabled child test selected.
    child->start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=DISABLED_LogChild.Run") });
    // Waits up to 120 seconds.
    ASSERT_TRUE(child->waitForFinished(120000));
    const QString output = QString::fromUtf8(child->readAllStandardOutput());
    EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
    QStringList results;
    for (const QString& line : output.split(u'\n'))
        if (line.startsWith(QStringLiteral("RESULT ")))
            results << line.mid(7);
    // The child prints one RESULT line per record: the count replayed records plus the appended
    // one.
    ASSERT_EQ(results.size(), count + 1) << output.toStdString();
    // Keeps the last two lines. With count 3, results has 4 lines and mid(2) leaves the replayed
    // entry (the last at replay time) and the appended one.
    results = results.mid(count - 1);
    EXPECT_TRUE(results[0].endsWith(QStringLiteral("Transaction=") + unloadedFile))
        << results[0].toStdString();
    EXPECT_TRUE(results[1].endsWith(QStringLiteral("Transaction=") + loadedFile)) << results[1].toStdString();
    EXPECT_EQ(withoutIDAndTransaction(results[0]), withoutIDAndTransaction(replayed));
    EXPECT_EQ(withoutIDAndTransaction(results[1]), withoutIDAndTransaction(replayed));
}

// Every record appended since the previous transaction file carries the
// name of the next one.
TEST_F(LogTest, WrittenTransactionNamesItsRecords)
{
    Log->IncRefCount();
    TID first, second;
    // Inside the bracket, records pile up in LogRecords and Transaction stays empty until
    // EndTransaction writes the file.
    Db->BeginTransaction(qtpNormal);
    Journal(QelUserActionAdd, Users, QStringLiteral("A"), QString());
    first = Log->LogRecords().value(0);
    Journal(QelUserActionEdit, Users, QStringLiteral("A"), QString());
    second = Log->LogRecords().value(1);
    EXPECT_EQ(Log->LogRecords(), TIDs({ first, second }));
    EXPECT_TRUE(Log->Transaction->Value().isEmpty());
    Db->EndTransaction();
    const QString file = DataFiles().last();
    EXPECT_TRUE(Log->LogRecords().isEmpty());
    // After EndTransaction, each record of the bracket carries the file's name.
    for (const TID& id : { first, second }) {
        ASSERT_TRUE(Log->Locate(id));
        EXPECT_EQ(Log->Transaction->Value(), file);
    }
    // The name is not stored.
    TQelTransaction transaction;
    transaction.LoadFromFile(DataPath() + file);
    EXPECT_FALSE(transaction.Data()->FirstKnot()->HasParam(u"Transaction"));

    // Records that left their rows (an entry before them deleted in the
    // same bracket) are found by their identifiers.
    Db->BeginTransaction(qtpNormal);
    Journal(QelUserActionAdd, Users, QStringLiteral("B"), QString());
    const TID third = Log->LogRecords().value(0);
    Journal(QelUserActionEdit, Users, QStringLiteral("B"), QString());
    const TID fourth = Log->LogRecords().value(1);
    // Deleting first shifts the rows of the later records; third and fourth must still be found by
    // ID.
    ASSERT_TRUE(Log->Locate(first));
    Log->Delete();
    Db->EndTransaction();
    const QString next = DataFiles().last();
    EXPECT_NE(next, file);
    // first is gone; second keeps the name of the earlier file.
    EXPECT_FALSE(Log->Locate(first));
    ASSERT_TRUE(Log->Locate(second));
    EXPECT_EQ(Log->Transaction->Value(), file);
    for (const TID& id : { third, fourth }) {
        ASSERT_TRUE(Log->Locate(id));
        EXPECT_EQ(Log->Transaction->Value(), next);
    }
}

// A change journaled into the loaded log while nothing references it (the
// journal page closed) names its transaction without taking a reference
// that is never given back: no "CheckReferenced" line on the change and no
// "Destroy RefCount" line when the database closes.
TEST_F(LogTest, NamingTheTransactionLeavesNoReference)
{
    LogIn(AddUser(QStringLiteral("u"), QString(), AddEmployee(QStringLiteral("E")), QString(), QString()));
    // Loading and releasing leaves the log loaded but unreferenced.
    Log->IncRefCount();
    Log->DecRefCount();
    ASSERT_TRUE(Log->Files()->IsAnyLoaded());
    // Captures log lines from here on.
    TTestLog log;
    Journal(QelUserActionEdit, Users, QStringLiteral("A"), QString());
    // Naming the transaction left no reference behind.
    EXPECT_EQ(Log->RefCount(), 0);
    {
        // The current record is read inside a read bracket, because nothing holds a reference.
        TReadBracket read(Log);
        Log->Last();
        EXPECT_EQ(Log->Transaction->Value(), DataFiles().last());
        read.End();
    }
    Close();
    // No line naming TLogTable may appear, from the change through Close.
    const QStringList refCounts = log.Lines().filter(QStringLiteral("TLogTable."));
    EXPECT_TRUE(refCounts.isEmpty()) << refCounts.join(u'\n').toStdString();
}

TEST_F(LogTest, ImagesAndColouring)
{
    Log->IncRefCount();
    // Action 3 is not an enum item, yet its image still matches GetImageIndexEx. The last action,
    // 10, leaves image 68 current.
    for (int action : { 1, 2, 3, 5, 8, 9, 10 }) {
        Journal(action, nullptr, TID(), QString());
        Log->Last();
        EXPECT_EQ(Log->CurrentImageIndex(), TLogTable::GetImageIndexEx(action));
    }
    EXPECT_EQ(Log->CurrentImageIndex(), 68);
    EXPECT_EQ(Log->CurrentColoring(nullptr), tclNone);
    // Setting Cancelled inside an update bracket switches the colouring to deleted.
    TUpdateBracket bracket(Log);
    Log->Edit();
    Log->Cancelled->SetValue(true);
    Log->Post();
    bracket.End();
    EXPECT_EQ(Log->CurrentColoring(nullptr), tclDeleted);
}

TEST_F(LogTest, OnlyGodModeWithoutUserRightsDeletes)
{
    Log->IncRefCount();
    Journal(QelUserActionEnter, nullptr, TID(), QString());
    const TID writer
        = AddUser(QStringLiteral("w"), QString(), TID(), QStringLiteral("Log"), QStringLiteral("Log"));
    struct TCase
    {
        bool GodMode;
        bool UseRights;
        bool CanDelete;
    };
    // Write access holds in all three cases; only god mode without user rights may delete.
    for (const TCase& c :
        { TCase { false, false, false }, TCase { true, true, false }, TCase { true, false, true } }) {
        LogIn(writer, c.GodMode, c.UseRights);
        Log->First();
        EXPECT_TRUE(Log->CheckWriteAccess(false));
        EXPECT_EQ(Log->CurrentCheckDeleteAccess(false), c.CanDelete) << c.GodMode << c.UseRights;
    }
}

} // namespace

// The second process of BothPathsReadBackEqual: loads the log of the folder
// and prints its records.
TEST(DISABLED_LogChild, Run)
{
    // The DISABLED_ prefix keeps this out of normal runs; when started without the folder
    // variable, it skips.
    const QString folder = qEnvironmentVariable("QUORVIN_LOG_CHILD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP();
    // The fresh process sets up hooks, session and descriptors itself, with its own machine ID.
    ResetTableHooks();
    TApplicationSession session;
    session.SetMachineID(QStringLiteral("3F0"));
    SetApplicationSession(&session);
    TQelTableDescriptors descriptors;
    descriptors.Add(&UsersEmployeesStandInSlot, TQelTableClass::Of<TUsersEmployeesStandIn>(),
        QStringLiteral("P"), QStringLiteral("Persons"), { qtoSmallDictionary });
    RegisterUsersTable(descriptors);
    RegisterLogTable(descriptors);
    // The EmployeesTable hook returns the table registered under UsersEmployeesStandInSlot.
    TableHooks().EmployeesTable
        = [](TQelDataBase* ADataBase) { return ADataBase->CheckTableCreated(&UsersEmployeesStandInSlot); };
    TIniFile ini(folder + QStringLiteral("/State.ini"));
    {
        // The inner scope destroys the database before the session is cleared.
        auto dataBase = TQelDataBase::CreateEx(folder, QStringLiteral("Data"), &ini, &descriptors);
        TLogTable* log = LogTableOf(dataBase.get());
        log->IncRefCount();
        for (int row = 0; row < log->RecordCount(); ++row) {
            log->SetCurrentRecordIndex(row);
            QStringList parts;
            for (int i = 0; i < log->DataFieldCount(); ++i) {
                TQelField* field = log->DataFields(i);
                if (field->FieldName() != u"ACH")
                    parts << field->FieldName() + u'=' + field->AsVariant().ToFileText();
            }
            // Same format as Dump, prefixed with RESULT so the parent can pick these lines out of
            // the gtest output.
            std::printf("RESULT %s\n", parts.join(u';').toUtf8().constData());
        }
        // Flushes so the parent reads every line before the process exits.
        std::fflush(stdout);
    }
    SetApplicationSession(nullptr);
    ResetTableHooks();
}
