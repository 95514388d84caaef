/*
 * Tests the user session: the line and comma-text helpers, the state built when logging in, and
 * the read/write access rules (god mode, Root.Admin, exact case-sensitive names, table access item
 * names). It also covers the extra access conditions read from addits XML, the checks against
 * employee marks, and creating and freeing the process session. The fixture tests add employees
 * and users, log one in, and then query Session. Several tests show that values a table caches at
 * login change only after Db->UserDefined.
 */
#include "model/unUserSession.h"

#include "UsersTestSupport.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

class UserSessionTest : public UsersFixture
{
protected:
    // Open comes first, so that UserSession() returns the session installed for this database.
    void SetUp() override
    {
        UsersFixture::SetUp();
        Open();
        Session = UserSession();
    }
    TUserSession* Session = nullptr;
};

TEST(UserSessionTextTest, LinesAndCommaText)
{
    // Lines split on CRLF, LF or lone CR. The empty piece after the final break is dropped, and
    // the rest is sorted.
    EXPECT_EQ(SortedItemLines(QStringLiteral("b\r\na\nc\rd\r\n")), QStringList({ "a", "b", "c", "d" }));
    // Duplicate lines are merged, and a blank line stays as an empty name that sorts first.
    EXPECT_EQ(SortedItemLines(QStringLiteral("x\n\nx")), QStringList({ "", "x" }));
    EXPECT_TRUE(SortedItemLines(QString()).isEmpty());
    // Ordinal, case-sensitive order: capitals first.
    EXPECT_EQ(SortedItemLines(QStringLiteral("users\nUsers")), QStringList({ "Users", "users" }));
    // An item is quoted when it is empty or holds a space, quote or comma, and inner quotes are
    // doubled. Plain items are written bare.
    EXPECT_EQ(StringsCommaText({ "A", "b c", "", "q\"x", "d,e" }),
        QStringLiteral("A,\"b c\",\"\",\"q\"\"x\",\"d,e\""));
}

TEST_F(UserSessionTest, CreateAndClearState)
{
    // Before any login, actions are logged, there is no user, and every access check fails.
    EXPECT_TRUE(Session->LogUserActions());
    EXPECT_TRUE(Session->User().isEmpty());
    EXPECT_FALSE(Session->HasReadAccess(QStringLiteral("Users")));
    EXPECT_EQ(&CurrentUserSession(), static_cast<IQelUserSession*>(Session));

    const TID emp = AddEmployee(QStringLiteral("Иванов"));
    const TID user = AddUser(QStringLiteral("ivan"), QStringLiteral("pw"), emp, QStringLiteral("Orders"),
        QStringLiteral("Orders\nUsers"));
    TTestLog log;
    // The user logs in with god mode and with the user's own rights. IsAdmin is true here because
    // Users is in the write list.
    LogIn(user, true, true);
    EXPECT_EQ(Session->User(), user);
    EXPECT_EQ(Session->UserEmployee(), emp);
    EXPECT_TRUE(Session->GodMode());
    EXPECT_TRUE(Session->GodModeUseUserRights());
    EXPECT_TRUE(Session->IsAdmin());
    EXPECT_EQ(Session->LoginDateTime(), ProgramClock.LocalDateTime());
    const QStringList lines = log.Lines();
    // The read items appear as given, and the write items are joined with commas after sorting.
    const QStringList expected { "I;UserSession.InitByCurrentUser.Begin "
            + QString::number(Users->CurrentRecordIndex()),
        "I;UserSession.Clear", "I;User " + user, "I;UserEmployee " + emp, "I;EmployeeMarks ",
        "I;ReadItems Orders", "I;WriteItems Orders,Users", "I;UserSession.InitByCurrentUser.End" };
    // The expected lines must appear in order, but other log lines may fall between them.
    int at = 0;
    for (const QString& line : lines)
        if (at < expected.size() && line == expected[at])
            ++at;
    EXPECT_EQ(at, expected.size()) << lines.join(u'\n').toStdString();

    Session->SetUserOwnCompany(QStringLiteral("OC"));
    Session->SetUserFilial(QStringLiteral("F"));
    // Clear resets the user, employee, own company, filial, god mode and admin flag, and sets the
    // login time to 0.
    Session->Clear();
    EXPECT_TRUE(Session->User().isEmpty());
    EXPECT_TRUE(Session->UserEmployee().isEmpty());
    EXPECT_TRUE(Session->UserOwnCompany().isEmpty());
    EXPECT_TRUE(Session->UserFilial().isEmpty());
    EXPECT_FALSE(Session->GodMode());
    EXPECT_FALSE(Session->IsAdmin());
    EXPECT_EQ(Session->LoginDateTime(), 0);
}

// The rules of the access checks, one account per case.
TEST_F(UserSessionTest, AccessRules)
{
    struct TCase
    {
        const char* Title;
        const char* Read;
        const char* Write;
        bool GodMode;
        bool UseRights;
        const char* Item;
        bool CanRead;
        bool CanWrite;
        bool Admin;
    };
    // God mode without the user's rights grants every name. Root.Admin in the write list grants
    // write and admin but no read, and in the read list it grants read only. Any other name must
    // match a list entry exactly, including case and trailing blanks.
    const TCase cases[] {
        { "god mode grants names in no list", "", "", true, false, "Nothing", true, true, true },
        { "god mode with the user's rights", "A", "", true, true, "A", true, false, false },
        { "Root.Admin in the write list only", "A", "Root.Admin", false, false, "B", false, true, true },
        { "Root.Admin in the read list only", "Root.Admin", "", false, false, "B", true, false, false },
        { "lists are case-sensitive", "users", "users", false, false, "Users", false, false, false },
        { "an item in a list", "Clients", "Clients\r\nUsers", false, false, "Clients", true, true, true },
        { "a trailing blank is another name", "Clients ", "", false, false, "Clients", false, false, false },
    };
    const TID emp = AddEmployee(QStringLiteral("E"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        // Each case adds a new user with that case's lists and logs it in, so no case sees rights
        // from an earlier one.
        const TID user = AddUser(QStringLiteral("u"), QString(), emp, c.Read, c.Write);
        LogIn(user, c.GodMode, c.UseRights);
        EXPECT_EQ(Session->HasReadAccess(QString::fromUtf8(c.Item)), c.CanRead);
        EXPECT_EQ(Session->HasWriteAccess(QString::fromUtf8(c.Item)), c.CanWrite);
        EXPECT_EQ(Session->IsAdmin(), c.Admin);
    }
}

// The table checks look up the table's access item name, not its table name. The read right on
// Persons is what opens Employees.
TEST_F(UserSessionTest, TableChecksFollowTheAccessItemName)
{
    const TID user
        = AddUser(QStringLiteral("u"), QString(), TID(), QStringLiteral("Persons"), QStringLiteral("Users"));
    LogIn(user);
    EXPECT_TRUE(Session->HasReadAccess(Employees));
    EXPECT_FALSE(Session->HasWriteAccess(Employees));
    EXPECT_FALSE(Session->HasReadAccess(Users));
    EXPECT_TRUE(Session->HasWriteAccess(Users));
    EXPECT_TRUE(Employees->UserHasReadAccess());
    EXPECT_FALSE(Employees->UserHasWriteAccess());
    // After Users is renamed to Persons, the Persons read right also covers Users.
    Users->SetTableUserAccessItemName(QStringLiteral("Persons"));
    EXPECT_TRUE(Session->HasReadAccess(Users));
    // Independent tables pass every check.
    TOwnedPtr<TUsersEmployeesStandIn> independent = TQelTable::CreateIndependent<TUsersEmployeesStandIn>();
    EXPECT_TRUE(Session->HasReadAccess(independent.get()));
    EXPECT_TRUE(Session->HasWriteAccess(independent.get()));
    EXPECT_TRUE(independent->UserHasReadAccess());
    EXPECT_TRUE(independent->UserHasWriteAccess());
}

TEST_F(UserSessionTest, EmptySessionRefusesEveryTableAfterUserDefined)
{
    const TID user = AddUser(
        QStringLiteral("u"), QString(), TID(), QStringLiteral("Root.Admin"), QStringLiteral("Root.Admin"));
    // Root.Admin in both lists grants write on every table in the database.
    LogIn(user);
    for (int i = 0; i < Db->TableCount(); ++i)
        EXPECT_TRUE(Db->Tables(i)->UserHasWriteAccess());
    Session->Clear();
    // After Clear, UserDefined makes every table read the empty session again, so every table
    // refuses access.
    Db->UserDefined();
    // More than one table must exist, or the loop below would prove little.
    ASSERT_GT(Db->TableCount(), 1);
    for (int i = 0; i < Db->TableCount(); ++i) {
        SCOPED_TRACE(Db->Tables(i)->TableName().toStdString());
        EXPECT_FALSE(Db->Tables(i)->UserHasReadAccess());
        EXPECT_FALSE(Db->Tables(i)->UserHasWriteAccess());
        EXPECT_FALSE(Db->Tables(i)->CheckReadAccess(false));
    }
}

TEST_F(UserSessionTest, AdditsMergeReadIntoWrite)
{
    // Each child named after an access item holds Read and Write elements. UO, LM, EP, EB and EA
    // map to OwnerOnly, CreateDateOnly, ExecutionPeriod, ExecutionDaysBefore and
    // ExecutionDaysAfter.
    const QString addits = QStringLiteral(
        "<Addits>"
        "<Orders><Read UO=\"1\" LM=\"8\" EP=\"1\" EB=\"2\"/><Write LM=\"11\" EA=\"3\"/></Orders>"
        "<Rooms><Write MarkOnly=\"M1\" OrMarks=\"A,B\"/></Rooms>"
        "<Rooms><Write MarkOnly=\"SECOND\"/></Rooms>"
        "<Clients/>"
        "</Addits>");
    const TID user
        = AddUser(QStringLiteral("u"), QString(), TID(), QStringLiteral("Orders"), QString(), addits);
    LogIn(user);
    TAccessItemAdditsPtr readOrders = Session->GetReadAccessItemAddits(QStringLiteral("Orders"));
    TAccessItemAdditsPtr writeOrders = Session->GetWriteAccessItemAddits(QStringLiteral("Orders"));
    EXPECT_TRUE(readOrders->OwnerOnly());
    EXPECT_EQ(readOrders->CreateDateOnly(), 8);
    EXPECT_EQ(readOrders->ExecutionDaysBefore(), 2);
    // The write right takes the read right's owner, period and, when it
    // has none, its create-date limit; the rest stays its own.
    EXPECT_TRUE(writeOrders->OwnerOnly());
    EXPECT_TRUE(writeOrders->ExecutionPeriod());
    // The write LM of 11 stays, and EB is not taken from the read right, so it reads 0.
    EXPECT_EQ(writeOrders->CreateDateOnly(), 11);
    EXPECT_EQ(writeOrders->ExecutionDaysBefore(), 0);
    EXPECT_EQ(writeOrders->ExecutionDaysAfter(), 3);
    // A repeated name keeps the first entry.
    EXPECT_EQ(Session->GetWriteAccessItemAddits(QStringLiteral("Rooms"))->MarkOnly(), QStringLiteral("M1"));
    EXPECT_EQ(Session->GetWriteAccessItemAddits(QStringLiteral("Rooms"))->OrMarks(), TIDs({ "A", "B" }));
    // Missing children give default objects.
    EXPECT_FALSE(Session->GetWriteAccessItemAddits(QStringLiteral("Clients"))->OwnerOnly());
    // A name never seen: an empty object, the same one the next time.
    TAccessItemAdditsPtr fresh = Session->GetWriteAccessItemAddits(QStringLiteral("Never"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->CreateDateOnly(), 0);
    // A name not in the addits gets one object that is cached, so the second call returns the same
    // pointer.
    EXPECT_EQ(Session->GetWriteAccessItemAddits(QStringLiteral("Never")), fresh);
    // Names are case-sensitive.
    EXPECT_NE(Session->GetWriteAccessItemAddits(QStringLiteral("orders")), writeOrders);
    // The table reads its conditions through its access item name.
    EXPECT_EQ(Session->GetWriteAccessItemAddits(Users),
        Session->GetWriteAccessItemAddits(QStringLiteral("Users")).get());
}

TEST_F(UserSessionTest, BrokenAdditsTextGivesEmptyConditions)
{
    // The addits text stops part-way. Login still succeeds, and every item reads default
    // conditions.
    const TID user = AddUser(
        QStringLiteral("u"), QString(), TID(), QString(), QString(), QStringLiteral("<Addits><Orders"));
    LogIn(user);
    EXPECT_FALSE(Session->GetWriteAccessItemAddits(QStringLiteral("Orders"))->OwnerOnly());
}

// Conditions kept by tables and callers outlive Clear and the next login.
TEST_F(UserSessionTest, KeptAdditsSurviveClearAndNewLogin)
{
    const QString owner = QStringLiteral("<A><Users><Read UO=\"1\"/></Users></A>");
    const TID first
        = AddUser(QStringLiteral("a"), QString(), TID(), QStringLiteral("Users"), QString(), owner);
    const TID second = AddUser(QStringLiteral("b"), QString(), TID(), QStringLiteral("Users"), QString());
    LogIn(first);
    // The table caches the read conditions it got at login, and this pointer must stay valid after
    // Clear.
    const TAccessItemAddits* cached = Users->UserReadAccessItemAddits();
    ASSERT_NE(cached, nullptr);
    TAccessItemAdditsPtr kept = Session->GetReadAccessItemAddits(QStringLiteral("Users"));
    Session->Clear();
    Users->Locate(second);
    // The second user logs in directly, without god mode and without the user's rights.
    Session->InitByCurrentUser(false, false);
    // No UserDefined yet: the table's conditions are still the first user's.
    EXPECT_TRUE(cached->OwnerOnly());
    EXPECT_TRUE(Users->UserReadAccessItemAddits()->OwnerOnly());
    EXPECT_TRUE(kept->OwnerOnly());
    EXPECT_FALSE(Session->GetReadAccessItemAddits(QStringLiteral("Users"))->OwnerOnly());
    // UserDefined makes the table fetch the new user's conditions.
    Db->UserDefined();
    EXPECT_FALSE(Users->UserReadAccessItemAddits()->OwnerOnly());
}

TEST_F(UserSessionTest, AccessByMarks)
{
    // With no user, an empty "with" and "without" pass, but any "without" mark is refused.
    EXPECT_TRUE(Session->HasAccessByMarks(TID(), TID()));
    EXPECT_FALSE(Session->HasAccessByMarks(TID(), QStringLiteral("M")));

    const TID marked = AddEmployee(QStringLiteral("Marked"), { "M1", "M2" });
    const TID user = AddUser(QStringLiteral("u"), QString(), marked, QString(), QString());
    TTestLog log;
    LogIn(user);
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;EmployeeMarks M1,M2")));
    EXPECT_EQ(Session->EmployeeMarks(), TIDs({ "M1", "M2" }));
    struct TCase
    {
        const char* With;
        const char* Without;
        bool Result;
    };
    // A non-empty "with" mark must be among the employee's marks, and a non-empty "without" mark
    // must not be. Both must hold, so "M1"/"M2" fails and "M2"/"M3" passes.
    const TCase cases[] { { "", "", true }, { "M1", "", true }, { "M3", "", false }, { "", "M3", true },
        { "", "M2", false }, { "M1", "M2", false }, { "M2", "M3", true } };
    for (const TCase& c : cases)
        EXPECT_EQ(
            Session->HasAccessByMarks(QString::fromUtf8(c.With), QString::fromUtf8(c.Without)), c.Result)
            << c.With << " / " << c.Without;

    // Clear keeps the marks; a user without employee is refused anyway.
    Session->Clear();
    EXPECT_EQ(Session->EmployeeMarks(), TIDs({ "M1", "M2" }));
    // After Clear the marks are still there, but with no employee the "without" check fails even
    // though M3 is not among them.
    EXPECT_FALSE(Session->HasAccessByMarks(TID(), QStringLiteral("M3")));
}

// A user whose employee is missing never keeps the previous user's marks.
TEST_F(UserSessionTest, MissingEmployeeGetsNoMarksOfThePreviousUser)
{
    const TID marked = AddEmployee(QStringLiteral("Marked"), { "M1" });
    const TID first = AddUser(QStringLiteral("a"), QString(), marked, QString(), QString());
    const TID second = AddUser(QStringLiteral("b"), QString(), QStringLiteral("GONE"), QString(), QString());
    LogIn(first);
    EXPECT_TRUE(Session->HasAccessByMarks(QStringLiteral("M1"), TID()));
    TTestLog log;
    // The second user's employee id points at no employee row. A warning is logged, the id is
    // kept, and the marks are emptied.
    LogIn(second);
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("W;UserEmployeeNotFound")));
    EXPECT_EQ(Session->UserEmployee(), QStringLiteral("GONE"));
    EXPECT_TRUE(Session->EmployeeMarks().isEmpty());
    EXPECT_FALSE(Session->HasAccessByMarks(QStringLiteral("M1"), TID()));
    // Unlike the Clear case, an employee id is set here, so a "without" mark passes against the
    // empty marks.
    EXPECT_TRUE(Session->HasAccessByMarks(TID(), QStringLiteral("M1")));
}

TEST_F(UserSessionTest, IsUserComparesTheEmployee)
{
    EXPECT_FALSE(Session->IsUser(TID(), TID()));
    const TID emp = AddEmployee(QStringLiteral("E"));
    LogIn(AddUser(QStringLiteral("u"), QString(), emp, QString(), QString()));
    // IsUser matches on the first argument against the user's employee. The second argument does
    // not decide it.
    EXPECT_TRUE(Session->IsUser(emp, QStringLiteral("other")));
    // Changing the case of the employee id makes the match fail, so the comparison is
    // case-sensitive.
    EXPECT_FALSE(Session->IsUser(emp.toLower() == emp ? emp.toUpper() : emp.toLower(), TID()));
    LogIn(AddUser(QStringLiteral("v"), QString(), TID(), QString(), QString()));
    // A user with no employee never matches, not even an empty id.
    EXPECT_FALSE(Session->IsUser(TID(), TID()));
}

TEST_F(UserSessionTest, NoCurrentRecordLogsInNobody)
{
    AddUser(QStringLiteral("u"), QString(), TID(), QStringLiteral("Root.Admin"), QString());
    // With no current Users record, InitByCurrentUser logs in nobody, yet it still records a login
    // time.
    Users->SetCurrentRecordIndex(-1);
    Session->InitByCurrentUser(false, false);
    EXPECT_TRUE(Session->User().isEmpty());
    EXPECT_FALSE(Session->HasReadAccess(QStringLiteral("X")));
    EXPECT_NE(Session->LoginDateTime(), 0);
}

TEST(UserSessionProcessTest, CreateAndFreeInstallTheTableSession)
{
    // The table hooks are reset at the start and at the end, so no session leaks into other tests.
    ResetTableHooks();
    EXPECT_EQ(UserSession(), nullptr);
    TUserSession* session = CreateUserSession();
    EXPECT_EQ(UserSession(), session);
    EXPECT_EQ(&CurrentUserSession(), static_cast<IQelUserSession*>(session));
    FreeUserSession();
    EXPECT_EQ(UserSession(), nullptr);
    // After freeing, the current session is some other object, not the freed one.
    EXPECT_NE(&CurrentUserSession(), static_cast<IQelUserSession*>(session));
    // A second FreeUserSession with no session installed is called here without failing.
    FreeUserSession();
    ResetTableHooks();
}

} // namespace
