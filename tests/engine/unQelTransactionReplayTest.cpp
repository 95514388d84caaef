/*
 * Tests how a database opening the accounts table replays the transaction files in its data
 * folder. A table of cases covers adds, edits, deletes, differences, expiry, choice of files by
 * their character names, and name order, each run twice: once for a table with an identifier index
 * and once for one named "Log" without one. Other tests cover a pending insert posted before a
 * replay that then fails, and the skip count given at open. Each case clears the folder, writes
 * its .ts files as plain knot text, then opens the database and checks the table's dump, the
 * actions it loaded and its load state.
 */
#include "support/TestUtils.h"

#include "QelDataBaseTestSupport.h"

#include "common/cuKnot.h"

namespace {

// The key by which the descriptors register the accounts table and dataBase->Table finds it again.
const TQelTableSlot ReplayAccountsSlot { "ReplayAccounts" };

class TransactionReplayTest : public DataBaseFixture
{
protected:
    // A database of the accounts table alone, with the given options (named
    // "Log", it keeps no identifier index, as the journal).
    std::unique_ptr<TQelDataBase> OpenAccounts(const TQelTableOptions& AOptions, int ASkip = 0,
        const QString& ATableName = QStringLiteral("Accounts"))
    {
        // The descriptors are rebuilt for each open and kept in the member, because the database
        // is given only their raw pointer.
        Descriptors = std::make_unique<TQelTableDescriptors>();
        // The character name "A" is what the braces in the case file names must contain for a file
        // to apply to this table.
        Descriptors->Add(&ReplayAccountsSlot, TQelTableClass::Of<TAccountsTable>(), QStringLiteral("A"),
            ATableName, AOptions);
        return TQelDataBase::CreateEx(
            Dir.path(), QStringLiteral("Data"), Ini.get(), Descriptors.get(), ASkip);
    }
    // A transaction file as plain knot text (the reader takes both forms).
    void WriteTs(const QString& AName, const QString& ABody, const QString& ARootParams = QString())
    {
        // The data folder may be missing, since each case removes it first.
        QDir().mkpath(DataPath());
        // ARootParams goes inside the root's opening tag after AppVersion, for example the LDT
        // attribute of the expiry cases.
        ASSERT_TRUE(WriteWholeFile(DataPath() + AName,
            (QStringLiteral("<Transaction AppVersion=\"8.01\"") + ARootParams + u'>' + ABody
                + QStringLiteral("</Transaction>"))
                .toUtf8()));
    }
    std::unique_ptr<TQelTableDescriptors> Descriptors;
};

struct TReplayFile
{
    const char* Name;
    const char* Body;
    // Most files have no extra root attributes.
    const char* RootParams = "";
};

struct TReplayCase
{
    const char* What;
    std::vector<TReplayFile> Files;
    bool AutoAppend;
    const char* Records; // TAccountsTable::Dump
    bool Nonloaded; // an Edit or Delete named a missing record
    // One "file:letter" entry per action applied (A add, E edit, D delete), separated by spaces,
    // in the order applied.
    const char* Actions; // TransactionActionLoaded calls
};

} // namespace

TEST_F(TransactionReplayTest, RulesTable)
{
    // A live file applies only the actions inside its Temporary element, and an expired one
    // applies nothing at all; past and future here stand for those two states.
    const char* const past = " LDT=\"2024.02.09 13:45:01\"";
    const char* const future = " LDT=\"2024.02.09 13:46:00\"";
    // Worked numbers from the cases: Balance 10 + 2.5 − 0.7525 = 11.7475, and Count 0 + 3 = 3. In
    // the file-choice case, {R}, {} and {A1} are skipped, because "A1" is a different name from
    // "A". Rooms, AccountsX, lower-case accounts and Merge elements are ignored.
    const std::vector<TReplayCase> cases = {
        { "add",
            { { "20240101_000000001{A}1A2.ts",
                R"(<Accounts.Add ID="a1" AccountName="Ann" Count="1" Balance="10.5"/>)" } },
            false, "a1:Ann/1/10.5", false, "20240101_000000001{A}1A2.ts:A" },
        { "add of an existing ID is skipped, the first values stay",
            { { "20240101_000000001{A}1A2.ts", R"(<Accounts.Add ID="a1" AccountName="Ann" Balance="1"/>)" },
                { "20240101_000000002{A}3F0.ts",
                    R"(<Accounts.Add ID="a1" AccountName="Bob" Balance="2"/>)" } },
            false, "a1:Ann//1", false, "20240101_000000001{A}1A2.ts:A" },
        { "edit loads the named data fields only",
            { { "20240101_000000001{A}1A2.ts",
                  R"(<Accounts.Add ID="a1" AccountName="Ann" Count="1" Balance="10"/>)" },
                { "20240101_000000002{A}1A2.ts",
                    R"(<Accounts.Edit ID="a1" AccountName="Bob" Unknown="x" ID.Difference="1"/>)" } },
            false, "a1:Bob/1/10", false, "20240101_000000001{A}1A2.ts:A 20240101_000000002{A}1A2.ts:E" },
        { "a difference adds the change to the value",
            { { "20240101_000000001{A}1A2.ts", R"(<Accounts.Add ID="a1" Balance="10"/>)" },
                { "20240101_000000002{A}3F0.ts", R"(<Accounts.Edit ID="a1" Balance.Difference="2.5"/>)" },
                { "20240101_000000003{A}1A2.ts",
                    R"(<Accounts.Edit ID="a1" Balance.Difference="-0.7525" Count.Difference="3"/>)" } },
            false, "a1:/3/11.7475", false,
            "20240101_000000001{A}1A2.ts:A 20240101_000000002{A}3F0.ts:E 20240101_000000003{A}1A2.ts:E" },
        { "edit of a missing record marks the table",
            { { "20240101_000000001{A}1A2.ts",
                R"(<Accounts.Edit ID="zz" AccountName="X" Balance.Difference="5"/>)" } },
            false, "", true, "" },
        { "edit of a missing record appends it with qtoAutoAppendByEditingTransactions",
            { { "20240101_000000001{A}1A2.ts",
                R"(<Accounts.Edit ID="zz" AccountName="X" Balance.Difference="5"/>)" } },
            true, "zz:X//5", false, "20240101_000000001{A}1A2.ts:E" },
        { "delete; a delete of a missing record marks the table",
            { { "20240101_000000001{A}1A2.ts", R"(<Accounts.Add ID="a1"/><Accounts.Add ID="a2"/>)" },
                { "20240101_000000002{A}1A2.ts",
                    R"(<Accounts.Delete ID="a1"/><Accounts.Delete ID="zz"/>)" } },
            false, "a2://", true,
            "20240101_000000001{A}1A2.ts:A 20240101_000000001{A}1A2.ts:A 20240101_000000002{A}1A2.ts:D" },
        { "an expired file applies nothing; a live one only its Temporary actions",
            { { "20240101_000000001{A}1A2.ts",
                  R"(<Accounts.Add ID="a1"/><Temporary><Accounts.Add ID="a2"/></Temporary>)", past },
                { "20240101_000000002{A}1A2.ts",
                    R"(<Accounts.Add ID="a3"/><Temporary><Accounts.Add ID="a4"/></Temporary>)", future },
                { "20240101_000000003{A}1A2.ts", R"(<Accounts.Add ID="a5"/>)", future } },
            false, "a4://", false, "20240101_000000002{A}1A2.ts:A" },
        { "the character names in the name choose the files; the element names the table",
            { { "20240101_000000001{R}1A2.ts", R"(<Accounts.Add ID="r"/>)" },
                { "20240101_000000002{}1A2.ts", R"(<Accounts.Add ID="e"/>)" },
                { "20240101_000000003{A1}1A2.ts", R"(<Accounts.Add ID="a1"/>)" },
                { "20240101_000000004{RA}1A2.ts", R"(<Accounts.Add ID="ra"/><Rooms.Add ID="x"/>)" },
                { "no-braces.ts",
                    R"(<Accounts.Add ID="nb"/><AccountsX.Add ID="ax"/><accounts.Add ID="lc"/><Accounts.Merge ID="m"/>)" } },
            false, "nb:// ra://", false, "20240101_000000004{RA}1A2.ts:A no-braces.ts:A" },
        { "files replay in name order, whenever they were written",
            { { "20240101_000000003{A}3F0.ts", R"(<Accounts.Edit ID="a1" AccountName="Late"/>)" },
                { "20240101_000000002{A}1A2.ts", R"(<Accounts.Edit ID="a1" AccountName="Early"/>)" },
                { "20240101_000000001{A}3F0.ts", R"(<Accounts.Add ID="a1" AccountName="First"/>)" } },
            false, "a1:Late//", false,
            "20240101_000000001{A}3F0.ts:A 20240101_000000002{A}1A2.ts:E 20240101_000000003{A}3F0.ts:E" },
    };
    // The same rules for a table that keeps no identifier index (looked up
    // through one while it loads) as for one that does.
    for (const QString& tableName : { QStringLiteral("Accounts"), QStringLiteral("Log") }) {
        for (const TReplayCase& c : cases) {
            SCOPED_TRACE(qPrintable(tableName + u' ' + QString::fromLatin1(c.What)));
            // Each case starts from an empty data folder, so the files of earlier cases do not
            // replay.
            QDir(DataPath()).removeRecursively();
            // Each "<Accounts." in a body is rewritten with the table name under test, so the same
            // files serve the Log table.
            for (const TReplayFile& f : c.Files)
                WriteTs(QString::fromLatin1(f.Name),
                    QString::fromUtf8(f.Body).replace(QStringLiteral("<Accounts."), u'<' + tableName + u'.'),
                    QString::fromLatin1(f.RootParams));
            TQelTableOptions options;
            if (c.AutoAppend)
                options.Include(qtoAutoAppendByEditingTransactions);
            // The skip count of 0 replays every file.
            auto dataBase = OpenAccounts(options, 0, tableName);
            auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&ReplayAccountsSlot));
            // The first reference is what loads the table and replays the files.
            accounts->IncRefCount();
            EXPECT_EQ(accounts->Dump(), QString::fromLatin1(c.Records));
            EXPECT_EQ(accounts->ActionsLoaded.join(u' '), QString::fromLatin1(c.Actions));
            EXPECT_EQ(accounts->LoadState().HasTransactionsOverNonloadedRecords, c.Nonloaded);
            EXPECT_FALSE(accounts->IsLoading());
            // The index used for the load is dropped after it.
            EXPECT_EQ(accounts->ID()->AllowIndexes(), tableName != u"Log");
            if (!accounts->ID()->AllowIndexes()) {
                EXPECT_FALSE(accounts->ID()->UseIndexes());
            }
            // The replay writes no transaction of its own.
            EXPECT_EQ(DataFiles().size(), c.Files.size());
        }
    }
}

TEST_F(TransactionReplayTest, APendingEditIsPostedFirstAndAFailedReplayLeavesLoadingMode)
{
    // The middle action fails (see FailOnID below), so only the action before it is applied.
    WriteTs(QStringLiteral("20240101_000000001{A}3F0.ts"),
        QStringLiteral(
            R"(<Accounts.Add ID="a1" Balance="1"/><Accounts.Add ID="boom"/><Accounts.Add ID="a3"/>)"));
    auto dataBase = OpenAccounts({});
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&ReplayAccountsSlot));

    // A record being added when the replay starts is posted first (and,
    // posted outside loading, written as a transaction of its own). The
    // first reference loads nothing here, so the replay below is the load.
    accounts->LoadOptions()->SetSkipLoad(true);
    // This bracket stays open through the failed replay; the lock count of 1 checked later is this
    // one alone.
    accounts->BeginUpdate();
    accounts->AppendWithID(QStringLiteral("mine"));
    accounts->FailOnID = QStringLiteral("boom");
    // The pending "mine" insert is posted before replaying; being outside loading, it writes its
    // own transaction file.
    EXPECT_THROW(dataBase->ApplyTransactions(accounts), Exception);
    EXPECT_FALSE(accounts->IsInserting());
    EXPECT_TRUE(accounts->Locate(QStringLiteral("mine")));
    // The replay stopped at "boom": what came before stays, the table is out
    // of loading mode and its update bracket closed.
    EXPECT_FALSE(accounts->IsLoading());
    EXPECT_EQ(accounts->UpdateLockCount(), 1);
    accounts->EndUpdate();
    EXPECT_EQ(accounts->UpdateLockCount(), 0);
    EXPECT_TRUE(accounts->Locate(QStringLiteral("a1")));
    EXPECT_FALSE(accounts->Locate(QStringLiteral("a3")));
    // The folder holds two files: the replayed one and the one written for "mine".
    EXPECT_EQ(DataFiles().size(), 2);

    // Later changes write transactions again.
    accounts->BeginUpdate();
    ASSERT_TRUE(accounts->Locate(QStringLiteral("a1")));
    accounts->Edit();
    // Balance goes from 1 to 4, so the edit's transaction records a difference of 3.
    accounts->Balance->SetValue(Currency::FromInt(4));
    accounts->Post();
    accounts->EndUpdate();
    ASSERT_EQ(DataFiles().size(), 3);
    TQelTransaction last;
    // The newest file is last in the list, because file names sort by their time stamp.
    last.LoadFromFile(DataPath() + DataFiles().last());
    ASSERT_NE(last.Data()->FirstKnot(), nullptr);
    EXPECT_EQ(last.Data()->FirstKnot()->Name(), QStringLiteral("Accounts.Edit"));
    EXPECT_EQ(last.Data()->FirstKnot()->ReadStr(u"Balance.Difference"), QStringLiteral("3"));
}

TEST_F(TransactionReplayTest, SkipLastTransactionsReplaysTheOldest)
{
    for (int i = 1; i <= 5; ++i)
        WriteTs(QStringLiteral("20240101_00000000%1{A}1A2.ts").arg(i),
            QStringLiteral(R"(<Accounts.Add ID="a%1"/>)").arg(i));
    struct Case
    {
        int skip;
        const char* records;
    };
    // With five files, a skip of 2 replays the three oldest; a skip of 5 still replays all five.
    for (const Case c : { Case { 2, "a1:// a2:// a3://" }, Case { 5, "a1:// a2:// a3:// a4:// a5://" } }) {
        auto dataBase = OpenAccounts({}, c.skip);
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&ReplayAccountsSlot));
        accounts->IncRefCount();
        EXPECT_EQ(accounts->Dump(), QString::fromLatin1(c.records)) << c.skip;
    }
}
