/*
 * Tests the C-style plug-in interface over the host's tables. Each object is reached through its
 * Vtbl of function pointers, and results come back through sink callbacks. A failing call returns
 * QV_E_FAIL and leaves a message that GetLastError reads. The fixture opens the database object
 * and the Clients table in SetUp and releases both in TearDown, which requires PluginObjectCount
 * to be zero, so every table, field, module or user object a test obtains must be released by that
 * test. Writes go between BeginTransaction and EndTransaction. The last test checks the variant
 * conversion both ways and uses no fixture.
 */
#include "shell/unPluginClasses.h"

#include "PluginsTestSupport.h"
#include "support/TestLog.h"

#include "common/cuVariant.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelPasswords.h"
#include "engine/unQelStringFields.h"
#include "model/unClients.h"
#include "model/unGen.h"
#include "model/unModelTables.h"
#include "model/unOrders.h"
#include "model/unUserSession.h"
#include "model/unUsers.h"

#include <QRegularExpression>
#include <cstring>
#include <functional>

namespace {

// The sinks a plug-in passes.
struct TTextResult
{
    // Overwritten by each call of the sink, so a reused result holds only the latest text. A call
    // that never writes the sink leaves the previous text in place.
    QString Text;
    // The sink's context is this object and its callback is Set. A copy or move of a TTextResult
    // would keep pointing at the original, so each one is used only where it is declared.
    QvTextSink Sink { this, &Set };
    static void Set(void* AContext, const char* AText, int32_t ALength)
    {
        // Decodes exactly ALength bytes as UTF-8, so the plug-in side need not end the text with a
        // zero.
        static_cast<TTextResult*>(AContext)->Text = QString::fromUtf8(AText, ALength);
    }
};
struct TVariantResult
{
    Variant Value;
    // Bound to this object in the same way as the text sink, with the same rule against copying.
    QvVariantSink Sink { this, &Set };
    static void Set(void* AContext, const QvVariant* AValue)
    {
        // PluginVariant throws on a null pointer or an unknown kind (see the last test), and that
        // exception would leave this callback.
        static_cast<TVariantResult*>(AContext)->Value = PluginVariant(AValue);
    }
};

// A text variant (the bytes must outlive it).
QvVariant TextValue(const QByteArray& AText)
{
    // Value-initialised, so every member other than the three set below is zero.
    QvVariant value {};
    value.Kind = QV_VT_TEXT;
    // Only points into AText's buffer; nothing is copied, so the QByteArray must stay alive and
    // unchanged while the variant is used.
    value.Text = AText.constData();
    value.TextLength = int32_t(AText.size());
    return value;
}

// A literal lives as long as the program; a temporary array would not
// outlive the variant.
QvVariant TextValue(const char* AText)
{
    QvVariant value {};
    value.Kind = QV_VT_TEXT;
    value.Text = AText;
    // strlen stops at the first zero byte, so a literal with an embedded zero is cut short there.
    value.TextLength = int32_t(std::strlen(AText));
    return value;
}
// Deleted so that a temporary QByteArray cannot bind to the const-reference overload, whose buffer
// would be freed at the end of the full expression.
QvVariant TextValue(QByteArray&&) = delete;

class PluginClassesTest : public PluginsFixture
{
protected:
    void SetUp() override
    {
        PluginsFixture::SetUp();
        // A failed start stops the test here, before App or Db is used.
        ASSERT_TRUE(Run());
        App = PluginQelApp();
        // Db becomes an object the test owns and releases in TearDown.
        ASSERT_EQ(App->Vtbl->GetDataBase(App, &Db), QV_S_OK);
        Clients = Table("Clients");
        ASSERT_NE(Clients, nullptr);
    }
    void TearDown() override
    {
        // Null checks are needed because a failed ASSERT in SetUp can leave either pointer unset.
        if (Clients)
            Clients->Vtbl->Release(Clients);
        if (Db)
            Db->Vtbl->Release(Db);
        // Checked after both releases; a table, field or user object left unreleased by the test
        // body fails here.
        EXPECT_EQ(PluginObjectCount(), 0);
        PluginsFixture::TearDown();
    }

    QvQelTable* Table(const QByteArray& AName)
    {
        QvQelTable* table = nullptr;
        // EXPECT is used because gtest's ASSERT cannot be used in a function that returns a value.
        // On failure the null table is returned for the caller to check.
        EXPECT_EQ(Db->Vtbl->GetTableByName(Db, AName.constData(), int32_t(AName.size()), &table), QV_S_OK);
        return table;
    }
    QString LastError()
    {
        TTextResult error;
        App->Vtbl->GetLastError(App, &error.Sink);
        return error.Text;
    }
    // Appends a client inside a transaction of its own.
    QString AppendClient(const QByteArray& AName)
    {
        // The append and the name are committed in a transaction of their own, so the record
        // exists before the test reads it back.
        EXPECT_EQ(Db->Vtbl->BeginTransaction(Db), QV_S_OK);
        TTextResult id;
        // The new record's identifier arrives through the sink, and it is the key for every later
        // call on this record.
        EXPECT_EQ(Clients->Vtbl->Append(Clients, &id.Sink), QV_S_OK) << LastError().toStdString();
        const QvVariant name = TextValue(AName);
        EXPECT_EQ(
            Clients->Vtbl->SetValue(Clients, id.Text.toUtf8().constData(), -1, "NAME", -1, &name), QV_S_OK)
            << LastError().toStdString();
        EXPECT_EQ(Db->Vtbl->EndTransaction(Db), QV_S_OK);
        return id.Text;
    }
    // On failure the result is the default Variant, because the sink was never called.
    Variant Value(QvQelTable* ATable, const QString& AID, const char* AMacro)
    {
        TVariantResult value;
        EXPECT_EQ(
            ATable->Vtbl->GetValue(ATable, AID.toUtf8().constData(), -1, AMacro, -1, &value.Sink), QV_S_OK)
            << LastError().toStdString();
        return value.Value;
    }
    // The session's user becomes AUser (rights read again).
    void LogInAs(const TID& AUser)
    {
        TUsersTable* users = UsersTable(Form->DataBase());
        // The read bracket keeps the located record current while InitByCurrentUser runs, so the
        // bracket may end only after it.
        users->BeginRead();
        users->Locate(AUser);
        UserSession()->InitByCurrentUser(false, false);
        users->EndRead();
        Form->DataBase()->UserDefined();
    }

    QvQelApp* App = nullptr;
    QvQelDataBase* Db = nullptr;
    QvQelTable* Clients = nullptr;
};

// Every case must return QV_E_FAIL and leave exactly its own message as the last error.
TEST_F(PluginClassesTest, FailuresGiveTheirCodeAndMessage)
{
    const QString id = AppendClient("Anna");
    const QByteArray id8 = id.toUtf8();
    TGenTable* gen = static_cast<TGenTable*>(Form->DataBase()->Table(&GenTableSlot));
    ASSERT_NE(gen, nullptr);
    QvQelTable* genTable = Table("Gen");
    TTextResult genID;
    // Gen is expected to hold one record; its identifier is the target of the failed deletion
    // further down.
    ASSERT_EQ(genTable->Vtbl->GetLastID(genTable, &genID.Sink), QV_S_OK);
    ASSERT_FALSE(genID.Text.isEmpty());
    int32_t fieldCount = 0;
    // The count itself is the first invalid field index.
    ASSERT_EQ(Clients->Vtbl->GetFieldCount(Clients, &fieldCount), QV_S_OK);

    const QvVariant anna = TextValue("Anna");
    // One macro against two values: the mismatched lengths are what the "LocateEx lengths" case
    // depends on.
    const QvVariant one[] = { TextValue("NAME") };
    const QvVariant two[] = { anna, anna };
    QvVariant macros {};
    macros.Kind = QV_VT_ARRAY;
    macros.Items = one;
    macros.Count = 1;
    QvVariant values {};
    values.Kind = QV_VT_ARRAY;
    values.Items = two;
    values.Count = 2;

    struct TCase
    {
        const char* Name;
        std::function<int32_t()> Call;
        QString Message;
    };
    // The lambdas capture these outputs by reference, so they must outlive the loop that runs the
    // cases.
    QvQelTable* table = nullptr;
    QvQelField* field = nullptr;
    TTextResult text;
    TVariantResult variant;
    const QvVariant x = TextValue("x");
    const std::vector<TCase> cases = {
        { "table index -1", [&] { return Db->Vtbl->GetTables(Db, -1, &table); },
            QStringLiteral("Invalid table index: -1") },
        { "field index = count", [&] { return Clients->Vtbl->GetFields(Clients, fieldCount, &field); },
            QStringLiteral("Invalid field index: %1").arg(fieldCount) },
        { "the identifier",
            [&] {
                // The case opens its own transaction so that the failure comes from the identifier
                // field and not from a missing transaction.
                Db->Vtbl->BeginTransaction(Db);
                const int32_t code = Clients->Vtbl->SetValue(Clients, id8.constData(), -1, "ID", -1, &x);
                Db->Vtbl->EndTransaction(Db);
                return code;
            },
            QStringLiteral("Can't change ID in Clients") },
        { "no transaction",
            [&] { return Clients->Vtbl->SetValue(Clients, id8.constData(), -1, "NAME", -1, &x); },
            QStringLiteral("Database transaction is not started to edit Clients") },
        { "append without transaction", [&] { return Clients->Vtbl->Append(Clients, &text.Sink); },
            QStringLiteral("Database transaction is not started to edit Clients") },
        { "end without begin", [&] { return Db->Vtbl->EndTransaction(Db); },
            QStringLiteral("Database transaction is not started") },
        { "missing record",
            [&] { return Clients->Vtbl->GetValue(Clients, "nope", -1, "NAME", -1, &variant.Sink); },
            QStringLiteral("Record nope not found in Clients") },
        { "missing field",
            [&] { return Clients->Vtbl->GetValue(Clients, id8.constData(), -1, "NOPE", -1, &variant.Sink); },
            QStringLiteral("Field NOPE is not found in Clients") },
        { "LocateEx lengths", [&] { return Clients->Vtbl->LocateEx(Clients, &macros, &values, &text.Sink); },
            QStringLiteral("Invalid params for LocateEx in Clients") },
        { "LocateEx not arrays", [&] { return Clients->Vtbl->LocateEx(Clients, &anna, &anna, &text.Sink); },
            QStringLiteral("Invalid params for LocateEx in Clients") },
        { "delete right of a single-record table",
            [&] {
                // Run inside a transaction so that only the missing right can cause the failure.
                Db->Vtbl->BeginTransaction(Db);
                const int32_t code = genTable->Vtbl->Delete(genTable, genID.Text.toUtf8().constData(), -1);
                Db->Vtbl->EndTransaction(Db);
                return code;
            },
            QStringLiteral("У вас нет прав на изменение таблицы %1").arg(gen->TableCaption()) },
        { "not an enumeration",
            [&] {
                // The field is fetched and released inside the lambda, which keeps the object
                // count at zero for TearDown.
                EXPECT_EQ(Clients->Vtbl->GetFieldByMacro(Clients, "NAME", -1, &field), QV_S_OK);
                const int32_t code = field->Vtbl->GetEnumIDs(field, &variant.Sink);
                field->Vtbl->Release(field);
                return code;
            },
            QStringLiteral("Field NAME is not enum") },
    };
    // The cases run in vector order on shared state; "end without begin" depends on every earlier
    // case having closed the transaction it opened.
    for (const TCase& c : cases) {
        EXPECT_EQ(c.Call(), QV_E_FAIL) << c.Name;
        EXPECT_EQ(LastError(), c.Message) << c.Name;
    }
    // None of the failing calls left a transaction open.
    EXPECT_EQ(Form->DataBase()->TransactionUpdateCount(), 0);
    // Nothing of the failed deletion happened.
    EXPECT_EQ(gen->RecordCount(), 1);
    genTable->Vtbl->Release(genTable);
}

TEST_F(PluginClassesTest, EdgeCasesOfValuesRightsAndRecords)
{
    const QString first = AppendClient("Anna");
    const QString second = AppendClient("Boris");
    const QByteArray second8 = second.toUtf8();
    EXPECT_EQ(Value(Clients, second, "NAME").AsString(), QStringLiteral("Boris"));

    // The record before the first one is none.
    TTextResult prior;
    TTextResult firstOfTable;
    TClientsTable* clients = static_cast<TClientsTable*>(Form->DataBase()->Table(&ClientsTableSlot));
    clients->BeginRead();
    clients->First();
    // The first record is taken from the engine's own cursor rather than assumed to be Anna's.
    const QString firstID = clients->Cur();
    clients->EndRead();
    ASSERT_EQ(Clients->Vtbl->GetPriorID(Clients, firstID.toUtf8().constData(), -1, &prior.Sink), QV_S_OK);
    // Asking for the record before the first one succeeds and writes an empty text; it does not
    // fail.
    EXPECT_EQ(prior.Text, QString());
    ASSERT_EQ(Clients->Vtbl->GetPriorID(Clients, second8.constData(), -1, &prior.Sink), QV_S_OK);
    EXPECT_EQ(prior.Text, first);

    // An empty value clears; a phone sets its companion flag.
    const QvVariant phone = TextValue("+79001112233");
    // Value-initialised, with every member zero. The test passes this as the value that clears a
    // field.
    const QvVariant empty {};
    ASSERT_EQ(Db->Vtbl->BeginTransaction(Db), QV_S_OK);
    EXPECT_EQ(Clients->Vtbl->SetValue(Clients, second8.constData(), -1, "PHONE", -1, &phone), QV_S_OK);
    // Read straight from the engine while the transaction is still open, to see the companion flag
    // that the phone assignment set.
    clients->Locate(second);
    EXPECT_TRUE(clients->FullPhoneSpecified->Value());
    EXPECT_EQ(Clients->Vtbl->SetValue(Clients, second8.constData(), -1, "NAME", -1, &empty), QV_S_OK);
    EXPECT_EQ(Clients->Vtbl->SetValue(Clients, second8.constData(), -1, "PHONE", -1, &empty), QV_S_OK);
    ASSERT_EQ(Db->Vtbl->EndTransaction(Db), QV_S_OK);
    EXPECT_TRUE(Value(Clients, second, "NAME").IsEmptyOrNull());
    clients->Locate(second);
    EXPECT_FALSE(clients->FullPhoneSpecified->Value());

    // Searches by field values.
    TTextResult found;
    const QvVariant anna = TextValue("Anna");
    ASSERT_EQ(Clients->Vtbl->LocateBy1(Clients, "NAME", -1, &anna, &found.Sink), QV_S_OK);
    EXPECT_EQ(found.Text, first);
    const QvVariant macros1[] = { TextValue("NAME") };
    QvVariant macros {};
    macros.Kind = QV_VT_ARRAY;
    macros.Items = macros1;
    macros.Count = 1;
    // Copies the array kind and the count of one, then points at the single value, so both arrays
    // have the same length.
    QvVariant values = macros;
    values.Items = &anna;
    ASSERT_EQ(Clients->Vtbl->LocateEx(Clients, &macros, &values, &found.Sink), QV_S_OK);
    EXPECT_EQ(found.Text, first);

    // "Log" is never writable, even for an administrator.
    QvQelTable* log = Table("Log");
    QvBool canWrite = QV_FALSE;
    // Checked while the session's user is the administrator from Run.
    ASSERT_EQ(log->Vtbl->CanWrite(log, &canWrite), QV_S_OK);
    EXPECT_EQ(canWrite, QV_FALSE);
    ASSERT_EQ(Clients->Vtbl->CanWrite(Clients, &canWrite), QV_S_OK);
    EXPECT_EQ(canWrite, QV_TRUE);
    log->Vtbl->Release(log);

    // Only fields with a macro count, in field order.
    int32_t count = 0;
    ASSERT_EQ(Clients->Vtbl->GetFieldCount(Clients, &count), QV_S_OK);
    int expected = 0;
    // Counts the engine's fields whose macro is not empty; the interface count must equal this.
    for (int i = 0; i < clients->FieldCount(); ++i)
        expected += clients->Fields(i)->Macro().isEmpty() ? 0 : 1;
    EXPECT_EQ(count, expected);
    QvQelField* field = nullptr;
    ASSERT_EQ(Clients->Vtbl->GetFields(Clients, 0, &field), QV_S_OK);
    TTextResult macro;
    field->Vtbl->GetMacro(field, &macro.Sink);
    EXPECT_EQ(macro.Text, QStringLiteral("ID"));
    field->Vtbl->Release(field);
    // An empty caption succeeds with a null field rather than failing, so callers must test the
    // pointer.
    ASSERT_EQ(Clients->Vtbl->GetFieldByCaption(Clients, "", 0, &field), QV_S_OK);
    EXPECT_EQ(field, nullptr);

    // Deleting: the record goes.
    ASSERT_EQ(Db->Vtbl->BeginTransaction(Db), QV_S_OK);
    EXPECT_EQ(Clients->Vtbl->Delete(Clients, second8.constData(), -1), QV_S_OK);
    ASSERT_EQ(Db->Vtbl->EndTransaction(Db), QV_S_OK);
    QvBool located = QV_TRUE;
    // A deleted record is reported through the flag; Locate itself still succeeds.
    ASSERT_EQ(Clients->Vtbl->Locate(Clients, second8.constData(), -1, &located), QV_S_OK);
    EXPECT_EQ(located, QV_FALSE);
}

TEST_F(PluginClassesTest, PasswordsAreMaskedAndStoredHashed)
{
    TUsersTable* users = UsersTable(Form->DataBase());
    const TID admin = UserSession()->User();
    // An older plain form of seven characters, as a file may hold it.
    users->BeginUpdate();
    users->Locate(admin);
    users->Edit();
    users->Password->SetValue(QStringLiteral("abcdefg"));
    // The modified flag is cleared before Post, so the stored value stays the seven plain
    // characters that the next check expects.
    users->Password->SetModified(false);
    users->Post();
    users->EndUpdate();
    QvQelTable* table = Table("Users");
    // The mask has one star per stored character: seven here, and the length of the hash after the
    // plug-in sets a new password.
    EXPECT_EQ(Value(table, admin, "PASSWORD").AsString(), QStringLiteral("*******"));

    const QvVariant password = TextValue("secret");
    const QByteArray admin8 = admin.toUtf8();
    ASSERT_EQ(Db->Vtbl->BeginTransaction(Db), QV_S_OK);
    EXPECT_EQ(table->Vtbl->SetValue(table, admin8.constData(), -1, "PASSWORD", -1, &password), QV_S_OK)
        << LastError().toStdString();
    ASSERT_EQ(Db->Vtbl->EndTransaction(Db), QV_S_OK);
    users->BeginRead();
    users->Locate(admin);
    const QString stored = users->Password->Value();
    users->EndRead();
    // The text set through the interface is stored as a hash and never as the plain "secret".
    EXPECT_TRUE(IsPasswordHash(stored)) << stored.toStdString();
    EXPECT_EQ(Value(table, admin, "PASSWORD").AsString(), QString(stored.size(), u'*'));
    table->Vtbl->Release(table);
}

TEST_F(PluginClassesTest, AUserWithoutTheWriteRightChangesNothing)
{
    const QString id = AppendClient("Anna");
    TClientsTable* clients = static_cast<TClientsTable*>(Form->DataBase()->Table(&ClientsTableSlot));
    TUsersTable* users = UsersTable(Form->DataBase());
    const TID admin = UserSession()->User();
    users->BeginUpdate();
    users->Append();
    const TID clerk = users->Cur();
    users->Login->SetValue(QStringLiteral("clerk"));
    // The clerk gets only the read item of Clients and no write item.
    users->ReadItems->SetValue(clients->TableUserAccessItemName());
    users->Post();
    users->EndUpdate();
    LogInAs(clerk);

    QvBool can = QV_TRUE;
    ASSERT_EQ(Clients->Vtbl->CanWrite(Clients, &can), QV_S_OK);
    EXPECT_EQ(can, QV_FALSE);
    ASSERT_EQ(Clients->Vtbl->CanRead(Clients, &can), QV_S_OK);
    EXPECT_EQ(can, QV_TRUE);
    const QvVariant name = TextValue("Changed");
    const QByteArray id8 = id.toUtf8();
    ASSERT_EQ(Db->Vtbl->BeginTransaction(Db), QV_S_OK);
    // Inside an open transaction, so the failure comes only from the missing write right.
    EXPECT_EQ(Clients->Vtbl->SetValue(Clients, id8.constData(), -1, "NAME", -1, &name), QV_E_FAIL);
    EXPECT_EQ(
        LastError(), QStringLiteral("У вас нет прав на изменение таблицы %1").arg(clients->TableCaption()));
    EXPECT_EQ(Clients->Vtbl->Delete(Clients, id8.constData(), -1), QV_E_FAIL);
    // The rejected calls leave the transaction open, and it ends normally.
    ASSERT_EQ(Db->Vtbl->EndTransaction(Db), QV_S_OK);
    EXPECT_EQ(Value(Clients, id, "NAME").AsString(), QStringLiteral("Anna"));

    // The user object names the session's user.
    QvQelUser* user = nullptr;
    ASSERT_EQ(App->Vtbl->GetUser(App, &user), QV_S_OK);
    TTextResult userID;
    user->Vtbl->GetID(user, &userID.Sink);
    EXPECT_EQ(userID.Text, clerk);
    user->Vtbl->Release(user);
    // Restores the administrator as the session's user before TearDown.
    LogInAs(admin);
}

// The user object's name is read in a bracket of its own: asked while
// nothing else holds the users table, it logs no engine error.
TEST_F(PluginClassesTest, TheUsersNameLogsNoEngineError)
{
    // Collects the log lines written from here on; lines that start with "E;" are the ones counted
    // as engine errors below.
    TTestLog log;
    QvQelUser* user = nullptr;
    ASSERT_EQ(App->Vtbl->GetUser(App, &user), QV_S_OK);
    TTextResult name;
    EXPECT_EQ(user->Vtbl->GetName(user, &name.Sink), QV_S_OK);
    user->Vtbl->Release(user);
    EXPECT_FALSE(name.Text.isEmpty());
    EXPECT_EQ(name.Text, UsersTable(Form->DataBase())->DisplayNameByID(UserSession()->User()));
    const QStringList errors = log.Lines().filter(QRegularExpression(QStringLiteral("^E;")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(PluginClassesTest, TheApplicationAndModules)
{
    TTextResult text;
    App->Vtbl->GetAppName(App, &text.Sink);
    EXPECT_EQ(text.Text, QStringLiteral("Quorvin"));
    App->Vtbl->GetVersion(App, &text.Sink);
    EXPECT_EQ(text.Text, QStringLiteral("8.01"));
    App->Vtbl->GetMachineID(App, &text.Sink);
    EXPECT_EQ(text.Text.size(), 3);
    Db->Vtbl->GetPath(Db, &text.Sink);
    EXPECT_EQ(text.Text, Form->DataBase()->Path());

    int32_t modules = 0;
    ASSERT_EQ(Db->Vtbl->GetModuleCount(Db, &modules), QV_S_OK);
    EXPECT_GT(modules, 0);
    QvQelModule* module = nullptr;
    // Looked up by module code; GetModuleByCode is expected to find this module.
    ASSERT_EQ(Db->Vtbl->GetModuleByCode(Db, 22, &module), QV_S_OK);
    ASSERT_NE(module, nullptr);
    module->Vtbl->GetCaption(module, &text.Sink);
    EXPECT_EQ(text.Text, QStringLiteral("Иностранцы"));
    QvBool enabled = QV_FALSE;
    ASSERT_EQ(module->Vtbl->GetEnabled(module, &enabled), QV_S_OK);
    EXPECT_EQ(enabled, QV_TRUE);
    QvQelModule* none = nullptr;
    // An index equal to the count is the first one out of range.
    ASSERT_EQ(Db->Vtbl->GetModules(Db, modules, &none), QV_E_FAIL);
    EXPECT_EQ(LastError(), QStringLiteral("Invalid module index: %1").arg(modules));
    module->Vtbl->Release(module);
    // An unknown code succeeds with a null module rather than failing.
    ASSERT_EQ(Db->Vtbl->GetModuleByCode(Db, 12345, &module), QV_S_OK);
    EXPECT_EQ(module, nullptr);

    // A table object sees the end of the session.
    ASSERT_TRUE(Form->CloseUserSession(false));
    int32_t count = 0;
    // The Clients table object outlives the session but fails every call once the session is
    // closed.
    EXPECT_EQ(Clients->Vtbl->GetRecordCount(Clients, &count), QV_E_FAIL);
    EXPECT_EQ(LastError(), QStringLiteral("Database is not created"));
    // The database object still answers the module count after the session has ended.
    EXPECT_EQ(Db->Vtbl->GetModuleCount(Db, &count), QV_S_OK);
}

} // namespace

namespace {

TEST_F(PluginClassesTest, FieldsEnumerationsAndSearches)
{
    const QString anna = AppendClient("Anna");
    TClientsTable* clients = static_cast<TClientsTable*>(Form->DataBase()->Table(&ClientsTableSlot));
    const QByteArray anna8 = anna.toUtf8();

    // An enumeration gives its identifiers and captions.
    QvQelTable* orders = Table("Orders");
    QvQelField* state = nullptr;
    ASSERT_EQ(orders->Vtbl->GetFieldByMacro(orders, "STATE", -1, &state), QV_S_OK);
    ASSERT_NE(state, nullptr);
    TVariantResult ids;
    ASSERT_EQ(state->Vtbl->GetEnumIDs(state, &ids.Sink), QV_S_OK);
    ASSERT_TRUE(ids.Value.IsArray());
    // In the enumeration's own order.
    TEnum* items = static_cast<TOrdersTable*>(Form->DataBase()->Table(&OrdersTableSlot))->State->Enum();
    // The identifiers come back as an array in the engine enumeration's order, each one as an
    // int32 variant.
    ASSERT_EQ(ids.Value.ArrayLength(), items->Count());
    for (int i = 0; i < items->Count(); ++i)
        EXPECT_EQ(ids.Value.ArrayItem(i), Variant(int32_t(items->Item(i)->ID())));
    QvBool active = QV_FALSE;
    EXPECT_EQ(state->Vtbl->GetEnumItemActive(state, 1, &active), QV_S_OK);
    EXPECT_EQ(active, QV_TRUE);
    TTextResult caption;
    // An identifier that is not in the enumeration fails, and the message quotes it.
    EXPECT_EQ(state->Vtbl->GetEnumItemCaption(state, 99, &caption.Sink), QV_E_FAIL);
    EXPECT_EQ(LastError(), QStringLiteral("Value \"99\" not found in enum field STATE"));
    state->Vtbl->Release(state);
    orders->Vtbl->Release(orders);

    // A calculated field is not written; a failing assignment still posts.
    ASSERT_NE(clients->OrdersPrice->Calc(), nullptr);
    const QvVariant text = TextValue("many");
    ASSERT_EQ(Db->Vtbl->BeginTransaction(Db), QV_S_OK);
    EXPECT_EQ(Clients->Vtbl->SetValue(Clients, anna8.constData(), -1, "ORDERSSUMM", -1, &text), QV_E_FAIL);
    EXPECT_EQ(
        LastError(), QStringLiteral("Can't change ORDERSSUMM in Clients - it is calculated or lookup field"));
    // The text cannot be converted for DISCOUNT, so the call fails.
    EXPECT_EQ(Clients->Vtbl->SetValue(Clients, anna8.constData(), -1, "DISCOUNT", -1, &text), QV_E_FAIL);
    // After the failed conversion the table is no longer in edit mode, so the next SetValue on the
    // record starts cleanly.
    EXPECT_FALSE(clients->IsEditing());
    QvVariant ten {};
    ten.Kind = QV_VT_INT32;
    ten.Value.Int32 = 10;
    EXPECT_EQ(Clients->Vtbl->SetValue(Clients, anna8.constData(), -1, "DISCOUNT", -1, &ten), QV_S_OK);
    ASSERT_EQ(Db->Vtbl->EndTransaction(Db), QV_S_OK);

    // Searches by two fields, the last record, record rights.
    TTextResult found;
    const QvVariant name = TextValue("Anna");
    ASSERT_EQ(
        Clients->Vtbl->LocateBy2(Clients, "NAME", -1, "DISCOUNT", -1, &name, &ten, &found.Sink), QV_S_OK);
    EXPECT_EQ(found.Text, anna);
    // Copies the int32 kind and changes only the number, so the search differs from the previous
    // one in DISCOUNT alone.
    QvVariant nine = ten;
    nine.Value.Int32 = 9;
    ASSERT_EQ(
        Clients->Vtbl->LocateBy2(Clients, "NAME", -1, "DISCOUNT", -1, &name, &nine, &found.Sink), QV_S_OK);
    // No match still succeeds, but the sink gets an empty text that replaces the earlier
    // identifier.
    EXPECT_EQ(found.Text, QString());
    ASSERT_EQ(Clients->Vtbl->GetLastID(Clients, &found.Sink), QV_S_OK);
    EXPECT_EQ(found.Text, anna);
    QvBool can = QV_FALSE;
    ASSERT_EQ(Clients->Vtbl->CanWriteRecord(Clients, anna8.constData(), -1, &can), QV_S_OK);
    EXPECT_EQ(can, QV_TRUE);
    QvQelTable* log = Table("Log");
    // The last record of Log, which must exist; reading it is allowed, writing it is not.
    ASSERT_EQ(log->Vtbl->GetLastID(log, &found.Sink), QV_S_OK);
    ASSERT_FALSE(found.Text.isEmpty());
    ASSERT_EQ(log->Vtbl->CanWriteRecord(log, found.Text.toUtf8().constData(), -1, &can), QV_S_OK);
    EXPECT_EQ(can, QV_FALSE);
    ASSERT_EQ(log->Vtbl->CanReadRecord(log, found.Text.toUtf8().constData(), -1, &can), QV_S_OK);
    EXPECT_EQ(can, QV_TRUE);
    log->Vtbl->Release(log);

    // Tables by caption.
    QvQelTable* byCaption = nullptr;
    const QByteArray clientsCaption = clients->TableCaption().toUtf8();
    ASSERT_EQ(Db->Vtbl->GetTableByCaption(Db, clientsCaption.constData(), -1, &byCaption), QV_S_OK);
    ASSERT_NE(byCaption, nullptr);
    byCaption->Vtbl->GetName(byCaption, &found.Sink);
    EXPECT_EQ(found.Text, QStringLiteral("Clients"));
    byCaption->Vtbl->Release(byCaption);
    // An unknown caption succeeds with a null table, in the same way as an unknown module code.
    ASSERT_EQ(Db->Vtbl->GetTableByCaption(Db, "No such table", -1, &byCaption), QV_S_OK);
    EXPECT_EQ(byCaption, nullptr);
}

TEST(PluginVariantTest, EveryKindCrossesAndComesBack)
{
    // Covers every kind the conversion handles, including non-ASCII text with quotes and a nested
    // array that holds an empty array.
    const std::vector<Variant> values = { Variant(), Variant::Null(), Variant(true), Variant(int32_t(-7)),
        Variant(static_cast<long long>(1) << 40), Variant(2.5), Variant(Currency::FromRaw(123456)),
        Variant::FromDate(45000.25), Variant(QStringLiteral("Гость \"1\"")),
        Variant::FromArray({ Variant(int32_t(1)), Variant(QStringLiteral("two")), Variant::FromArray({}) }) };
    for (const Variant& value : values) {
        TVariantResult back;
        PassPluginVariant(value, &back.Sink);
        EXPECT_EQ(back.Value.Kind(), value.Kind());
        // The value must come back equal as well as of the same kind, so the value's contents
        // survive the conversion both ways.
        EXPECT_TRUE(back.Value == value) << int(value.Kind());
    }
    // Any non-zero Boolean is true; an unknown kind raises.
    QvVariant odd {};
    odd.Kind = QV_VT_BOOL;
    odd.Value.Bool = 1;
    EXPECT_TRUE(PluginVariant(&odd).AsBoolean());
    odd.Kind = 42;
    // A kind the conversion does not know raises an exception; it is not mapped to some default
    // value.
    EXPECT_THROW(PluginVariant(&odd), std::exception);
    EXPECT_THROW(PluginVariant(nullptr), std::exception);
    EXPECT_EQ(PluginText("abc", -1), QStringLiteral("abc"));
    // A non-negative length takes only that many bytes, even when the text runs on further.
    EXPECT_EQ(PluginText("abc", 2), QStringLiteral("ab"));
    // Null text gives an empty string whatever length is passed.
    EXPECT_EQ(PluginText(nullptr, 5), QString());
}

} // namespace
