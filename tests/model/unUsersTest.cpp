/*
 * Tests the users table through a fixture that opens a database and turns every user-action log
 * callback into one text line in Journal. The cases cover field order and options, and login
 * lookup through FindUser against hashed, placeholder, plain and empty stored passwords. They also
 * cover hashing on post and on import, the login-time upgrade through ApplyPasswordUpgrade,
 * account protection and the person/role ID mappings. Values written between BeginLoading and
 * EndLoading are stored as given, while posts inside a TUpdateBracket hash the password and
 * journal the change. Several cases scan every file under the data folder and the captured log to
 * show that a typed password appears in neither.
 */
#include "model/unUsers.h"

#include "UsersTestSupport.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "common/cuKnot.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTransactions.h"

#include <QDirIterator>
#include <gtest/gtest.h>

namespace {

// Opens the database before each case and hooks the journal; a case that closes and reopens the
// database calls ListenToJournal again after Open, as FirstAccountAndPasswordSecrecy does.
class UsersTest : public UsersFixture
{
protected:
    void SetUp() override
    {
        UsersFixture::SetUp();
        Open();
        ListenToJournal();
    }
    void ListenToJournal()
    {
        // Each action becomes "action table record details"; a null table gives an empty name. An
        // edit of user 7's rights would yield a line such as "5 Users 7 <caption>", which
        // RightsChangesAreJournaledWithoutTexts matches by prefix and suffix.
        Db->OnLogUserAction
            = [this](int AAction, TQelTable* ATable, const TID& ARecord, const QString& ADetails) {
                  Journal << QStringLiteral("%1 %2 %3 %4")
                                 .arg(AAction)
                                 .arg(ATable ? ATable->TableName() : QString(), ARecord, ADetails);
              };
    }
    // Grows for the whole case; tests that count lines clear it first.
    QStringList Journal;
};

// Every text of the folder: knot files inflated, other files as they are.
QString FolderText(const QString& APath)
{
    QString all;
    QDirIterator it(APath, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        // The raw bytes of every file are appended, knot files included, so text stored readable
        // is found without any inflating.
        const QByteArray bytes = ReadWholeFile(name);
        all += QString::fromUtf8(bytes);
        // Only .ts and .dat files are also loaded as knots, and their text form is added after the
        // raw bytes.
        if (name.endsWith(QStringLiteral(".ts")) || name.endsWith(QStringLiteral(".dat"))) {
            TOwnedPtr<TKnot> knot = New<TKnot>();
            // The united flag is filled by the load but not looked at here.
            bool united = false;
            LoadKnotFromFile(*knot, name, united);
            all += knot->AsText();
        }
    }
    return all;
}

TEST_F(UsersTest, FieldsInOrder)
{
    struct TCase
    {
        const char* Name;
        const char* Caption;
        TQelFieldOptions Options;
        const char* Macro;
    };
    // Listed in the table's field order; other fields may sit between them, but two listed fields
    // may not swap.
    const TCase cases[] {
        { "PersonID", "Сотрудник",
            { foHideByDefault, foKey, foLinkToOwnerTable, foLinkToOwnerTableForceFillMacros,
                foLinkToOwnerTableNoArchiveByOwner },
            "EMPLOYEE" },
        { "ClientID", "Клиент",
            { foHideByDefault, foKey, foLinkToOwnerTable, foLinkToOwnerTableForceFillMacros,
                foLinkToOwnerTableNoArchiveByOwner },
            "CLIENT" },
        { "Name", nullptr, { foReadOnly, foFixed, foShowInSelectForm }, "NAME" },
        { "Login", "Логин", { foReadOnly, foRequired }, "LOGIN" },
        { "Password", "Пароль", { foReadOnly, foPassword, foNoColumnHeaderFilter }, "PASSWORD" },
        { "ReadTables", "Права на чтение", { foHidden, foForceLogChanges }, "" },
        { "WriteTables", "Права на запись", { foHidden, foForceLogChanges }, "" },
        { "Addits", "Права", { foHidden, foForceLogChanges }, "" },
        { "SendChangesOnExit", "При выходе дождаться отправки изменений, сделанных пользователем",
            { foReadOnly, foRequired }, "" },
        { "BlockForOtherAdmins", "Защищенная учетная запись", { foHideByDefault, foRequired }, "" },
        { "CashboxExamOnEnter", "При входе проводить сверку кассы", { foReadOnly, foRequired }, "" },
        { "CashboxExamOnExit", "При выходе проводить сверку кассы", { foReadOnly, foRequired }, "" },
        { "SessionLimitMinutes", "Ограничение сессии", { foMinor }, "" },
    };
    // Starts at -1 so a first field at index 0 passes the greater-than check.
    int previous = -1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TQelField* field = Users->FieldByName(QString::fromUtf8(c.Name));
        ASSERT_NE(field, nullptr);
        const int index = Users->FieldIndex(field);
        EXPECT_GT(index, previous);
        previous = index;
        // A null caption skips the caption check, as for Name.
        if (c.Caption) {
            EXPECT_EQ(field->Caption(), QString::fromUtf8(c.Caption));
        }
        // Compared with <= rather than equality, so each case lists the options the field must
        // have and the field may carry more.
        EXPECT_TRUE(c.Options <= field->Options());
        EXPECT_EQ(field->Macro(), QString::fromUtf8(c.Macro));
    }
    EXPECT_EQ(Users->EmployeeID->RefTo(), Employees);
    EXPECT_EQ(Users->DisplayNameField(), Users->Name);
    EXPECT_EQ(Users->SortFieldsByDefault(), std::vector<TQelField*>({ Users->Name }));
    EXPECT_EQ(Users->SessionLimitMinutes->Measure(), QStringLiteral("мин."));
    EXPECT_EQ(Users->TableCaption(), QStringLiteral("Пользователи"));
    EXPECT_EQ(Users->ImageIndex(), 3);
    EXPECT_EQ(Users->CharName(), QStringLiteral("U"));
    EXPECT_TRUE(Users->LogChanges());
    EXPECT_EQ(Users->RoleCaption(), QStringLiteral("Пользователь программы Quorvin"));
    EXPECT_FALSE(Users->IsRoleAccessibleForTable(nullptr));
    // The name comes from the employee.
    const TID emp = AddEmployee(QStringLiteral("Петров"));
    // No name is given; after the post the current record's Name holds the employee's name, and
    // CurrentDisplayName reads the same value through DisplayNameField.
    AddUser(QStringLiteral("p"), QString(), emp, QString(), QString());
    EXPECT_EQ(Users->Name->Value(), QStringLiteral("Петров"));
    EXPECT_EQ(Users->CurrentDisplayName(), QStringLiteral("Петров"));
}

TEST_F(UsersTest, FindUserCases)
{
    struct TAccount
    {
        const char* Login;
        QString Stored; // written while loading: kept as it is
    };
    const TAccount accounts[] {
        { "Admin", HashPassword(QStringLiteral("s3cret")) },
        { "twin", QStringLiteral("first") },
        { "twin", QStringLiteral("second") },
        { "old", MaskPassword(QStringLiteral("legacy")) },
        { "plain", QStringLiteral("text") },
        { "empty", QString() },
    };
    TIDs ids;
    // Loading stores each Password as given, so the table ends up holding a hash, two accounts
    // sharing the login "twin", a placeholder, plain text and an empty value.
    Users->BeginLoading();
    for (const TAccount& a : accounts) {
        Users->Append();
        Users->Login->SetValue(QString::fromUtf8(a.Login));
        Users->Password->SetValue(a.Stored);
        Users->Post();
        // ids[i] belongs to accounts[i]; TCase::User indexes into it.
        ids << Users->Cur();
    }
    Users->EndLoading();
    // After EndLoading the cursor is still on the last appended record, the "empty" account, so
    // its empty stored value shows.
    EXPECT_EQ(Users->Password->Value(), QString()); // the loaded texts stay as they are
    Users->First();
    // Admin's hash reads back unchanged, so loading did not hash it again.
    EXPECT_EQ(Users->Password->Value(), accounts[0].Stored);

    struct TCase
    {
        const char* Title;
        QString Login;
        QString Password;
        bool LoginValid;
        bool PasswordValid;
        int User; // index into ids, -1: none
    };
    // Logins match case-sensitively, so "admin" fails. A wrong password still reports the login as
    // valid. For "twin" the account whose password matches is chosen, not just the first one.
    // Typing a stored hash or placeholder itself is refused.
    const TCase cases[] {
        { "hashed", "Admin", "s3cret", true, true, 0 },
        { "another letter case", "admin", "s3cret", false, false, -1 },
        { "wrong password keeps the login valid", "Admin", "S3cret", true, false, -1 },
        { "first of a shared login", "twin", "first", true, true, 1 },
        { "second of a shared login", "twin", "second", true, true, 2 },
        { "placeholder matches its plain password", "old", "legacy", true, true, 3 },
        { "plain matches the same text", "plain", "text", true, true, 4 },
        { "a typed stored form is refused", "Admin", accounts[0].Stored, true, false, -1 },
        { "a typed placeholder is refused", "old", MaskPassword(QStringLiteral("legacy")), true, false, -1 },
        { "empty password", "empty", "", true, true, 5 },
        { "unknown login", "nobody", "", false, false, -1 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        // Outputs start as true and "stale", so each case shows that FindUser overwrites them,
        // clearing the user to an empty TID on failure.
        bool loginValid = true, passwordValid = true;
        TID user = QStringLiteral("stale");
        const bool result = Users->FindUser(c.Login, c.Password, loginValid, passwordValid, user);
        // The result is true only when both flags are.
        EXPECT_EQ(result, c.LoginValid && c.PasswordValid);
        EXPECT_EQ(loginValid, c.LoginValid);
        EXPECT_EQ(passwordValid, c.PasswordValid);
        EXPECT_EQ(user, c.User < 0 ? TID() : ids[c.User]);
        // A successful find also leaves the table positioned on the found record.
        if (c.User >= 0) {
            EXPECT_EQ(Users->Cur(), ids[c.User]);
        }
    }
}

TEST_F(UsersTest, PostHashesAChangedPassword)
{
    // The typed password is stored as a hash that verifies against "typed", while the display text
    // is the fixed mask rather than either value.
    const TID user = AddUser(QStringLiteral("u"), QStringLiteral("typed"), TID(), QString(), QString());
    const QString stored = Users->Password->Value();
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_TRUE(VerifyPassword(stored, QStringLiteral("typed")));
    EXPECT_EQ(Users->Password->AsDisplayText(), PasswordDisplayMask);
    // An edit of another field keeps the stored form.
    {
        TUpdateBracket bracket(Users);
        Users->Locate(user);
        Users->Edit();
        Users->Login->SetValue(QStringLiteral("u2"));
        Users->Post();
        bracket.End();
    }
    // The post touched only Login, so the stored hash is not hashed again.
    EXPECT_EQ(Users->Password->Value(), stored);
    // A legacy stored form survives edits of other fields and still logs in.
    Users->BeginLoading();
    Users->Locate(user);
    Users->Edit();
    Users->Password->SetValue(MaskPassword(QStringLiteral("legacy")));
    Users->Post();
    Users->EndLoading();
    {
        TUpdateBracket bracket(Users);
        // No Locate is needed here: the cursor is still on the record selected inside the loading
        // bracket.
        Users->Edit();
        Users->Login->SetValue(QStringLiteral("u3"));
        Users->Post();
        bracket.End();
    }
    bool loginValid = false, passwordValid = false;
    TID found;
    // After a post that touched only Login, the placeholder still verifies "legacy" under the new
    // login "u3".
    EXPECT_TRUE(
        Users->FindUser(QStringLiteral("u3"), QStringLiteral("legacy"), loginValid, passwordValid, found));
}

// A new database: the first account from the initial values, then a
// password set by a post that reaches no file and no log line.
TEST_F(UsersTest, FirstAccountAndPasswordSecrecy)
{
    Close();
    // The data folder is removed so that Open starts an empty database; the TTestLog is created
    // before Open so its startup lines are captured too.
    QDir(DataPath()).removeRecursively();
    TTestLog log;
    Open();
    ListenToJournal();
    const TQelTableInitialValues values = TQelTableInitialValues::Create();
    EXPECT_EQ(values.Login.size(), 1);
    EXPECT_EQ(values.Password.size(), 1);
    // Stores one account with record ID "1", employee "1", Root.Admin in both rights lists and a
    // hashed password, without writing any transaction file.
    Users->LoadInitialRecords(values);
    ASSERT_EQ(Users->RecordCount(), 1);
    Users->First();
    EXPECT_EQ(Users->Cur(), QStringLiteral("1"));
    EXPECT_EQ(Users->EmployeeID->Value(), QStringLiteral("1"));
    EXPECT_EQ(Users->ReadItems->Value(), QStringLiteral("Root.Admin"));
    EXPECT_EQ(Users->WriteItems->Value(), QStringLiteral("Root.Admin"));
    EXPECT_TRUE(IsPasswordHash(Users->Password->Value()));
    EXPECT_TRUE(DataFiles().isEmpty()); // loading writes no transaction

    bool loginValid = false, passwordValid = false;
    TID user;
    ASSERT_TRUE(Users->FindUser(InitialLogin(), InitialPassword(), loginValid, passwordValid, user));
    EXPECT_EQ(user, QStringLiteral("1"));
    // The session is built from the account just found; Root.Admin makes it an administrator.
    UserSession()->InitByCurrentUser(false, false);
    EXPECT_TRUE(UserSession()->IsAdmin());

    const QString secret = QStringLiteral("Zx9-very-long-secret-Q");
    {
        TUpdateBracket bracket(Users);
        Users->Edit();
        Users->Password->SetValue(secret);
        Users->Post();
        bracket.End();
    }
    // The bracketed post writes a transaction, unlike the loading before it.
    ASSERT_FALSE(DataFiles().isEmpty());
    // The table is also saved to its local file, so the folder scan below covers that file as
    // well.
    Users->SaveToLocalFile(0, Users->Files()->Files(0)->LocalFileName());
    ASSERT_TRUE(Users->FindUser(InitialLogin(), secret, loginValid, passwordValid, user));
    // The initial password no longer verifies once the secret replaced it.
    EXPECT_FALSE(Users->FindUser(InitialLogin(), InitialPassword(), loginValid, passwordValid, user));
    // The journal said that the password changed, without a text.
    ASSERT_FALSE(Journal.isEmpty());
    // The details part of the line is the Password field's caption, not a value.
    EXPECT_TRUE(Journal.last().endsWith(QStringLiteral("Пароль"))) << Journal.last().toStdString();

    const QString folder = FolderText(Dir.path());
    // The folder holds the hash's prefix, showing the stored form is the hash and not the secret.
    EXPECT_TRUE(folder.contains(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_FALSE(folder.contains(secret));
    EXPECT_FALSE(log.Lines().join(u'\n').contains(secret));
    for (const QString& entry : Journal)
        EXPECT_FALSE(entry.contains(secret));

    // A second process reads the hash back and logs in.
    Close();
    // A fresh Open reads the hash from disk; the secret still logs in.
    Open();
    ASSERT_EQ(Users->RecordCount(), 1);
    EXPECT_TRUE(Users->FindUser(InitialLogin(), secret, loginValid, passwordValid, user));
}

TEST_F(UsersTest, ImagesFollowTheWriteList)
{
    struct TCase
    {
        const char* Write;
        int Image;
    };
    // Surrounding whitespace and line breaks are ignored, so only a trimmed write list equal to
    // "Root.Admin" gives 116. A second line, an empty list or another letter case gives 3.
    const TCase cases[] { { "Root.Admin", 116 }, { "Root.Admin\r\n", 116 }, { " \tRoot.Admin\n", 116 },
        { "Root.Admin\nOrders", 3 }, { "", 3 }, { "root.admin", 3 } };
    for (const TCase& c : cases) {
        // Each case adds a new user; CurrentImageIndex reads the record just posted.
        AddUser(QStringLiteral("u"), QString(), TID(), QString(), QString::fromUtf8(c.Write));
        EXPECT_EQ(Users->CurrentImageIndex(), c.Image) << c.Write;
    }
    EXPECT_EQ(TUsersTable::GetImageIndexEx(true), 116);
    EXPECT_EQ(TUsersTable::GetImageIndexEx(false), 3);
}

TEST_F(UsersTest, RightsChangesAreJournaledWithoutTexts)
{
    // The fourth and fifth arguments are the read and write lists, "A" and "B".
    const TID user = AddUser(QStringLiteral("u"), QString(), TID(), QStringLiteral("A"), QStringLiteral("B"));
    // Cleared so that only the rights edit's line is counted.
    Journal.clear();
    {
        TUpdateBracket bracket(Users);
        Users->Locate(user);
        Users->Edit();
        Users->ReadItems->SetValue(QStringLiteral("A\nSecretItem"));
        Users->Post();
        bracket.End();
    }
    ASSERT_EQ(Journal.size(), 1);
    // Action 5 on the Users table for this record, ending with the read-rights caption; the list
    // content, "SecretItem", is left out.
    EXPECT_TRUE(Journal[0].startsWith(QStringLiteral("5 Users ") + user)) << Journal[0].toStdString();
    EXPECT_TRUE(Journal[0].endsWith(QStringLiteral("Права на чтение"))) << Journal[0].toStdString();
    EXPECT_FALSE(Journal[0].contains(QStringLiteral("SecretItem")));
    QString oldText, newText;
    // Returns true yet leaves both texts empty for the write list, so a change record carries no
    // old or new rights value.
    EXPECT_TRUE(Users->FieldChangeTexts(
        Users->WriteItems, Variant(QStringLiteral("a")), Variant(QStringLiteral("b")), oldText, newText));
    EXPECT_TRUE(oldText.isEmpty() && newText.isEmpty());
}

TEST_F(UsersTest, ProtectedAccounts)
{
    const TID owner = AddUser(QStringLiteral("owner"), QString(), TID(), QStringLiteral("Root.Admin"),
        QStringLiteral("Root.Admin"));
    {
        TUpdateBracket bracket(Users);
        Users->Edit();
        // Protection is set on the owner's own account, on which AddUser left the cursor.
        Users->BlockForOtherAdmins->SetValue(true);
        Users->Post();
        bracket.End();
    }
    const TID other = AddUser(QStringLiteral("other"), QString(), TID(), QStringLiteral("Root.Admin"),
        QStringLiteral("Root.Admin"));

    LogIn(owner);
    Users->Locate(owner);
    // The owner passes the check on their own protected account.
    EXPECT_TRUE(Users->CheckAccountProtection(true));

    LogIn(other);
    Users->Locate(owner);
    // Another administrator gets false when no exception is asked for; with true, the call raises
    // the message below.
    EXPECT_FALSE(Users->CheckAccountProtection(false));
    try {
        Users->CheckAccountProtection(true);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Данная учетная запись защищена от изменений и удаления"));
    }
    Users->Locate(other);
    // An unprotected account passes for anyone.
    EXPECT_TRUE(Users->CheckAccountProtection(true));

    // With LogIn's two extra flags set, the same user passes the check on the protected account.
    LogIn(other, true, true);
    Users->Locate(owner);
    EXPECT_TRUE(Users->CheckAccountProtection(true));

    // The record checks answer the same: another administrator may neither
    // change nor delete the protected account, and the refusal raises only
    // when asked to.
    LogIn(other);
    Users->Locate(owner);
    // The write and delete checks follow CheckAccountProtection: false without raising, and
    // raising only when asked.
    EXPECT_FALSE(Users->CurrentCheckWriteAccess(false));
    EXPECT_FALSE(Users->CurrentCheckDeleteAccess(false));
    EXPECT_THROW(Users->CurrentCheckDeleteAccess(true), Exception);
    Users->Locate(other);
    EXPECT_TRUE(Users->CurrentCheckWriteAccess(false));
    EXPECT_TRUE(Users->CurrentCheckDeleteAccess(false));
}

TEST_F(UsersTest, FillNamesAndRoleIDs)
{
    // Employees are added Б before А, so the sorted result shows sorting by name, not by insertion
    // order.
    const TID b = AddEmployee(QStringLiteral("Борисов"));
    const TID a = AddEmployee(QStringLiteral("Андреев"));
    const TID ub = AddUser(QStringLiteral("b"), QString(), b, QString(), QString());
    const TID ua = AddUser(QStringLiteral("a"), QString(), a, QString(), QString());
    TStringListWithNumSort names;
    // The strings are employee names, while the attached objects carry person IDs (a, b), not user
    // IDs.
    Users->FillNames(names, false, 0);
    EXPECT_EQ(names.Strings(), QStringList({ "Андреев", "Борисов" }));
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names.Objects(0)->ID(), a);
    EXPECT_EQ(names.Objects(1)->ID(), b);
    // The table's cached name lists go through the same filling.
    ASSERT_EQ(Users->NamesAll()->Count(), 2);
    EXPECT_EQ(Users->NamesAll()->Objects(0)->ID(), a);

    EXPECT_EQ(RoleIDByPersonID(Users, a), ua);
    // An empty ID and an unknown ID both map to an empty TID.
    EXPECT_EQ(RoleIDByPersonID(Users, TID()), TID());
    EXPECT_EQ(RoleIDByPersonID(Users, QStringLiteral("none")), TID());
    EXPECT_EQ(PersonIDByRoleID(Users, ub), b);
    EXPECT_EQ(PersonIDByRoleID(Users, QStringLiteral("none")), TID());
    // List mapping keeps positions: the unknown "x" becomes an empty TID in its slot.
    EXPECT_EQ(PersonIDsToRoleIDs(Users, { b, QStringLiteral("x"), a }), TIDs({ ub, TID(), ua }));
    EXPECT_EQ(RoleIDsToPersonIDs(Users, { ua, QStringLiteral("x") }), TIDs({ a, TID() }));
}

} // namespace

// An account still holding plain text or the placeholder: a wrong password
// changes nothing; a login verifies it and the login's upgrade stores the
// hash in one journaled transaction that names neither value; the next
// login finds nothing to upgrade.
TEST_F(UsersTest, ALoginReplacesAnOlderStoredFormWithTheHash)
{
    const struct
    {
        const char* Login;
        QString Stored;
        QString Typed;
    } cases[] = {
        { "plain", QStringLiteral("text-9"), QStringLiteral("text-9") },
        { "old", MaskPassword(QStringLiteral("legacy-7")), QStringLiteral("legacy-7") },
    };
    // Loading plants both forms unhashed.
    Users->BeginLoading();
    for (const auto& c : cases) {
        Users->Append();
        Users->Login->SetValue(QString::fromUtf8(c.Login));
        Users->Password->SetValue(c.Stored);
        Users->Post();
    }
    Users->EndLoading();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Login);
        const QString login = QString::fromUtf8(c.Login);
        bool loginValid = false, passwordValid = false;
        TID user;
        // Snapshot of the transaction files, to show which steps write one.
        const QStringList before = DataFiles();
        // The wrong password is the typed text plus "x"; it fails, leaves no upgrade pending and
        // writes no file.
        EXPECT_FALSE(Users->FindUser(login, c.Typed + QStringLiteral("x"), loginValid, passwordValid, user));
        EXPECT_FALSE(Users->ApplyPasswordUpgrade());
        EXPECT_EQ(DataFiles(), before);
        ASSERT_TRUE(Users->FindUser(login, c.Typed, loginValid, passwordValid, user));
        // Finding verifies only; the upgrade is a separate call.
        EXPECT_EQ(Users->Password->Value(), c.Stored) << "finding writes nothing";
        Journal.clear();
        // The upgrade writes exactly one transaction and one journal line, both counted below.
        ASSERT_TRUE(Users->ApplyPasswordUpgrade());
        // Locate before reading, so the value comes from this user's record.
        ASSERT_TRUE(Users->Locate(user));
        const QString stored = Users->Password->Value();
        EXPECT_TRUE(IsPasswordHash(stored));
        EXPECT_TRUE(VerifyPassword(stored, c.Typed));
        EXPECT_EQ(DataFiles().size(), before.size() + 1) << "one transaction";
        ASSERT_EQ(Journal.size(), 1);
        EXPECT_TRUE(Journal[0].endsWith(QStringLiteral("Пароль"))) << Journal[0].toStdString();
        EXPECT_FALSE(Journal[0].contains(c.Typed));
        EXPECT_FALSE(Journal[0].contains(stored));
        // The typed text followed by a quote must not occur anywhere in the folder.
        EXPECT_FALSE(FolderText(Dir.path()).contains(c.Typed + QStringLiteral("\"")));
        ASSERT_TRUE(Users->FindUser(login, c.Typed, loginValid, passwordValid, user));
        // The next login verifies against the new hash, so nothing is pending.
        EXPECT_FALSE(Users->ApplyPasswordUpgrade()) << "already the current form";
    }
}

// A hash of fewer rounds than the current count is replaced at login like
// the older forms; a planted count far above any real one is refused
// without being run, and nothing is written.
TEST_F(UsersTest, ALoginReplacesAWeakerHashAndRefusesAPlantedCount)
{
    SetPasswordHashIterations(200000);
    // Hashed with 100000 rounds, half the 200000 that were just set.
    const QString weaker = HashPassword(QStringLiteral("pw-100k"), 100000);
    // Takes a 1-round hash, keeps everything from its third $-separated field on (salt and digest)
    // and puts a 10000000 count in front. The result verifies only at 1 round, but claims ten
    // million.
    const QString planted = QStringLiteral("pbkdf2-sha256$10000000$")
        + HashPassword(QStringLiteral("pw-10m"), 1).section(u'$', 2);
    Users->BeginLoading();
    for (const auto& [login, stored] : { std::pair { "weaker", weaker }, std::pair { "planted", planted } }) {
        Users->Append();
        Users->Login->SetValue(QString::fromUtf8(login));
        Users->Password->SetValue(stored);
        Users->Post();
    }
    Users->EndLoading();
    bool loginValid = false, passwordValid = false;
    TID user;
    ASSERT_TRUE(Users->FindUser(
        QStringLiteral("weaker"), QStringLiteral("pw-100k"), loginValid, passwordValid, user));
    // The weaker hash is replaced by one made with the current count of 200000.
    ASSERT_TRUE(Users->ApplyPasswordUpgrade());
    ASSERT_TRUE(Users->Locate(user));
    const QString stored = Users->Password->Value();
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$200000$"))) << stored.toStdString();
    ASSERT_TRUE(Users->FindUser(
        QStringLiteral("weaker"), QStringLiteral("pw-100k"), loginValid, passwordValid, user));
    EXPECT_FALSE(Users->ApplyPasswordUpgrade()) << "already the current count";

    const QStringList before = DataFiles();
    EXPECT_FALSE(Users->FindUser(
        QStringLiteral("planted"), QStringLiteral("pw-10m"), loginValid, passwordValid, user));
    // The login is valid and the password refused, without running the planted count.
    EXPECT_TRUE(loginValid);
    EXPECT_FALSE(passwordValid);
    EXPECT_FALSE(Users->ApplyPasswordUpgrade());
    // The refusal writes no transaction.
    EXPECT_EQ(DataFiles(), before);
}

// A password imported in the clear is stored hashed; a stored form an
// export carried comes back as it was.
TEST_F(UsersTest, AnImportedPasswordIsStoredHashed)
{
    const QString hashed = HashPassword(QStringLiteral("kept"));
    const QString placeholder = MaskPassword(QStringLiteral("older"));
    TOwnedPtr<TKnot> knot = New<TKnot>();
    const struct
    {
        const char* ID;
        QString Password;
    } records[] = { { "I1", QStringLiteral("clear-text") }, { "I2", hashed }, { "I3", placeholder } };
    for (const auto& r : records) {
        TKnot* record = knot->AddKnot(QStringLiteral("Record"));
        record->WriteStr(QStringLiteral("ID"), QString::fromLatin1(r.ID));
        record->WriteStr(QStringLiteral("Login"), QString::fromLatin1(r.ID));
        record->WriteStr(QStringLiteral("Password"), r.Password);
    }
    int written = 0;
    // All three records are written; only I1's password is hashed on the way in.
    Users->ImportFromXML(knot.get(), &written);
    ASSERT_EQ(written, 3);
    ASSERT_TRUE(Users->Locate(QStringLiteral("I1")));
    EXPECT_TRUE(IsPasswordHash(Users->Password->Value()));
    EXPECT_TRUE(VerifyPassword(Users->Password->Value(), QStringLiteral("clear-text")));
    ASSERT_TRUE(Users->Locate(QStringLiteral("I2")));
    EXPECT_EQ(Users->Password->Value(), hashed);
    ASSERT_TRUE(Users->Locate(QStringLiteral("I3")));
    EXPECT_EQ(Users->Password->Value(), placeholder);
    // The clear text reaches no file in the data folder.
    EXPECT_FALSE(FolderText(Dir.path()).contains(QStringLiteral("clear-text")));
}
