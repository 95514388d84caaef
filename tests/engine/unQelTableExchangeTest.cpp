// XML exchange, the global search, column footers and the name lists.
#include "QelDataBaseTestSupport.h"

#include "common/cuFormatSettings.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelVariants.h"
#include "tests/support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

// Gtest cases that drive a guests table and a single-record setup table through XML export and
// import, the facade search, column footer summaries and the cached name lists. The two table
// classes declare their fields in CreateFields, and the static descriptor list binds them to
// slots, so every database opened by OpenIn exposes both tables by slot. The static switches
// WithPeriod and WithCreation change the fields or options of tables created after they are set,
// and TearDown resets them along with the active language. Tests on a database hold the table with
// IncRefCount and release it with DecRefCount, while independent tables live in a TOwnedPtr.
const TQelTableSlot GuestsSlot { "Guests" };
const TQelTableSlot SetupSlot { "Setup" };

class TGuestsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGuestsTable"); }
    // Read only by the fixture's Independent(), which adds qtoRecordsOwning when it is set; the
    // creation-date search case needs it to get a CreateDateTime cell.
    static inline bool WithCreation = false;
    // Read inside CreateFields, so it must be set before the table is built, whether by OpenIn or
    // by Independent.
    static inline bool WithPeriod = false;
    TQelBooleanField* Vip = nullptr;
    TQelIntegerField* Visits = nullptr;
    TQelIntegerField* Rating = nullptr;
    TQelCurrencyField* Balance = nullptr;
    TQelPercentField* Discount = nullptr;
    TQelStringField* Secret = nullptr;
    TQelPhoneField* Phone = nullptr;
    TQelStringField* Remark = nullptr;
    // Records whose read check fails.
    TIDs Hidden;
    // Records listed in Hidden fail first, either throwing or returning false as ARaiseException
    // asks. All other records fall through to the base check. The search and name-list tests rely
    // on this to drop R2 or R9.
    bool CurrentCheckReadAccess(bool ARaiseException, bool AForceDisabled = false) override
    {
        if (Hidden.contains(Cur())) {
            if (ARaiseException)
                throw Exception(QStringLiteral("hidden"));
            return false;
        }
        return TQelTable::CurrentCheckReadAccess(ARaiseException, AForceDisabled);
    }

protected:
    TGuestsTable() = default;
    // Name and Notes come first, then the optional period fields, then the test fields; the import
    // cases write their attributes under these field names.
    void CreateFields() override
    {
        AddNameField();
        AddNotesField();
        if (WithPeriod)
            AddActualPeriodFields();
        Vip = AddBooleanField(QStringLiteral("Vip"), QStringLiteral("VIP"));
        // Required and limited to 0..1000; the import case gives Visits="lots", and that value is
        // what makes record C fail.
        Visits = AddIntegerField(QStringLiteral("Visits"), QStringLiteral("Visits"), { foRequired }, 0, 1000);
        Rating = AddIntegerField(QStringLiteral("Rating"), QStringLiteral("Rating"), {}, 0, 10);
        Balance = AddCurrencyField(QStringLiteral("Balance"), QStringLiteral("Balance"));
        Discount = AddPercentField(QStringLiteral("Discount"), QStringLiteral("Discount"));
        // Secret is a password field that still opts into facade search; the search case expects
        // it never to be matched, while export and import keep its stored text as is.
        Secret = AddStringField(
            QStringLiteral("Secret"), QStringLiteral("Secret"), { foPassword, foUseInFacadeSearch });
        Phone = AddPhoneField(QStringLiteral("Phone"), QStringLiteral("Phone"), { foUseInFacadeSearch });
        // foNoStore keeps Remark out of the export, which is checked by the missing "Remark"
        // attribute.
        Remark = AddStringField(
            QStringLiteral("Remark"), QStringLiteral("Remark"), { foNoStore, foUseInFacadeSearch });
    }
};

class TSetupTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    // The import case gives the XML record ID "x", but the one record still reads back as "SETUP".
    QString SingleRecordID() const override { return QStringLiteral("SETUP"); }
    TQelStringField* Caption = nullptr;

protected:
    TSetupTable() = default;
    void CreateFields() override
    {
        Caption = AddStringField(QStringLiteral("Caption"), QStringLiteral("Caption"));
    }
};

// Built once by the lambda on first call; every OpenIn passes the address of this same static
// object to CreateEx, so it outlives every database the tests open.
const TQelTableDescriptors& Descriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&GuestsSlot, TQelTableClass::Of<TGuestsTable>(), "G", "Guests", {});
        d.Add(&SetupSlot, TQelTableClass::Of<TSetupTable>(), "S", "Setup", { qtoSingleRecordTable });
        return d;
    }();
    return descriptors;
}

class ExchangeTest : public DataBaseFixture
{
protected:
    // English US is forced so that the exact message texts compared below (footer labels, refusal
    // and length messages, "(record not found)") match; the previous language is restored in
    // TearDown.
    void SetUp() override
    {
        DataBaseFixture::SetUp();
        SavedLanguage = Localization().ActiveLanguage();
        Localization().SetActiveLanguage(LangEnglishUS);
    }
    void TearDown() override
    {
        Localization().SetActiveLanguage(SavedLanguage);
        TGuestsTable::WithCreation = false;
        TGuestsTable::WithPeriod = false;
        DataBaseFixture::TearDown();
    }
    // The "Data" folder name given here is the same one TsFiles lists, so the .ts count reflects
    // this database's writes.
    std::unique_ptr<TQelDataBase> OpenIn(const QString& APath)
    {
        return TQelDataBase::CreateEx(APath, QStringLiteral("Data"), nullptr, &Descriptors());
    }
    static TGuestsTable* Guests(TQelDataBase& ADataBase)
    {
        return static_cast<TGuestsTable*>(ADataBase.Table(&GuestsSlot));
    }
    // Builds a table outside any database, used by the search, footer and name-list tests.
    static TOwnedPtr<TGuestsTable> Independent()
    {
        return TQelTable::CreateIndependent<TGuestsTable>(
            TGuestsTable::WithCreation ? TQelTableOptions { qtoRecordsOwning } : TQelTableOptions {});
    }
    // Notes is written only when ANotes is non-empty. An empty AName is still set, so G2 ends up
    // with an empty name.
    static void AddGuest(
        TQelTable* ATable, const TID& AID, const QString& AName, const QString& ANotes = QString())
    {
        ATable->AppendWithID(AID);
        ATable->Name()->SetValue(AName);
        if (!ANotes.isEmpty())
            ATable->Notes()->SetValue(ANotes);
        ATable->Post();
    }
    // Every stored value of every record, in row order.
    static QString Dump(TQelTable* ATable)
    {
        TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
        ATable->ExportToXML(knot.get());
        return knot->AsText();
    }
    // Sorted by name; the first test uses the count to show that the first import wrote a file and
    // a repeated import wrote none.
    static QStringList TsFiles(const QString& APath)
    {
        return QDir(APath + QStringLiteral("/Data"))
            .entryList({ QStringLiteral("*.ts") }, QDir::Files, QDir::Name);
    }
    // Holds the language active before SetUp so that TearDown can put it back.
    uint16_t SavedLanguage = 0;
};

} // namespace

// Exports two guests, then imports them into a database in a fresh folder and compares the full
// dumps.
TEST_F(ExchangeTest, ExportedRecordsImportIntoANewFolderOnceAndKeepPasswordsStored)
{
    auto source = OpenIn(Dir.path());
    TGuestsTable* guests = Guests(*source);
    guests->IncRefCount();
    source->BeginTransaction(qtpNormal);
    AddGuest(guests, QStringLiteral("G1"), QStringLiteral("Ann"), QStringLiteral("likes tea"));
    // G1 gets values in Boolean, integer, currency, password and no-store fields, so the export
    // can be checked field by field.
    guests->Edit();
    guests->Vip->SetValue(true);
    guests->Visits->SetValue(3);
    guests->Balance->SetValue(Currency::FromInt(12));
    guests->Secret->SetValue(QStringLiteral("pbkdf2$stored"));
    guests->Remark->SetValue(QStringLiteral("not stored"));
    guests->Post();
    // Only the ID and a False Boolean: the record carries the ID alone.
    AddGuest(guests, QStringLiteral("G2"), QString());
    source->EndTransaction();
    TOwnedPtr<TKnot> exported = TKnot::CreateEx(QStringLiteral("Table"));
    guests->ExportToXML(exported.get());
    // The second child is G2; asserting that it has no next sibling means exactly two records were
    // exported.
    TKnot* second = exported->FirstKnot()->NextSiblingKnot();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->NextSiblingKnot(), nullptr);
    EXPECT_EQ(second->Name(), QStringLiteral("Record"));
    QStringList params;
    for (TKnotParam* param = second->FirstParam(); param; param = param->Next())
        params << param->Name();
    EXPECT_EQ(params, QStringList { QStringLiteral("ID") });
    // Remark is left out because it is foNoStore, and Rating because it was never set.
    EXPECT_FALSE(exported->FirstKnot()->HasParam(u"Remark"));
    EXPECT_FALSE(exported->FirstKnot()->HasParam(u"Rating"));

    QTemporaryDir other;
    auto target = OpenIn(other.path());
    TGuestsTable* imported = Guests(*target);
    imported->IncRefCount();
    // The target database starts empty, so every exported ID is new here.
    imported->ImportFromXML(exported.get());
    EXPECT_EQ(Dump(imported), Dump(guests));
    ASSERT_TRUE(imported->Locate(QStringLiteral("G1")));
    // The password field's text comes back exactly as exported, with no re-encoding.
    EXPECT_EQ(imported->Secret->Value(), QStringLiteral("pbkdf2$stored"));
    EXPECT_EQ(TsFiles(other.path()).size(), 1);

    // The same file again: every ID is held, nothing is added or written.
    imported->ImportFromXML(exported.get());
    // Still two records after the second import of the same knot.
    EXPECT_EQ(imported->RecordCount(), 2);
    EXPECT_EQ(TsFiles(other.path()).size(), 1);
    imported->DecRefCount();
    guests->DecRefCount();
}

// The XML lists A, then a record without an ID, then A again, then B under the element name Row,
// then C with a non-numeric Visits, then D. The import throws at C, and D is never reached.
TEST_F(ExchangeTest, ImportSkipsEmptyAndRepeatedIDsAndStopsAtAFailingChild)
{
    auto dataBase = OpenIn(Dir.path());
    TGuestsTable* guests = Guests(*dataBase);
    guests->IncRefCount();
    // The new-record default is set before importing so that its absence on imported records can
    // be checked.
    guests->Rating->SetNewRecordDefaultValue(Variant(5));
    const QString text
        = QStringLiteral(R"(<Table><Record ID="A" Name="Ann"/><Record Name="No ID"/>)"
                         R"(<Record ID="A" Name="Again"/><Row ID="B" Name="Bob"/>)"
                         R"(<Record ID="C" Name="Cid" Visits="lots"/><Record ID="D" Name="Dan"/></Table>)");
    TOwnedPtr<TKnot> knot = New<TKnot>();
    knot->SetAsText(text);
    EXPECT_ANY_THROW(guests->ImportFromXML(knot.get()));
    // The children before the failing one stay posted, by any name; the
    // first of a repeated ID wins; imported records got no defaults.
    EXPECT_EQ(guests->CollectAll(), (TIDs { QStringLiteral("A"), QStringLiteral("B") }));
    EXPECT_EQ(guests->DisplayNameByID(QStringLiteral("A")), QStringLiteral("Ann"));
    ASSERT_TRUE(guests->Locate(QStringLiteral("B")));
    // B's Rating stays null although the default is 5, because the import does not apply
    // new-record defaults.
    EXPECT_TRUE(guests->Rating->IsNull());
    EXPECT_FALSE(guests->IsInserting());
    // Both lock counters are back at zero after the throw, and no insert is left pending.
    EXPECT_EQ(guests->NotifyLockCount(), 0);
    EXPECT_EQ(guests->UpdateLockCount(), 0);
    // The records posted before the failure were written to a single data file.
    EXPECT_EQ(DataFiles().size(), 1);
    // The counters are back: a new record gets its defaults again.
    guests->Append();
    EXPECT_EQ(guests->Rating->Value(), 5);
    guests->Cancel();

    // A single-record table edits its one record: the last child wins.
    auto* setup = static_cast<TSetupTable*>(dataBase->Table(&SetupSlot));
    TOwnedPtr<TKnot> settings = New<TKnot>();
    settings->SetAsText(
        QStringLiteral(R"(<Table><Record ID="x" Caption="One"/><Record Caption="Two"/></Table>)"));
    setup->ImportFromXML(settings.get());
    ASSERT_EQ(setup->RecordCount(), 1);
    setup->SetCurrentRecordIndex(0);
    EXPECT_EQ(setup->Cur(), QStringLiteral("SETUP"));
    EXPECT_EQ(setup->Caption->Value(), QStringLiteral("Two"));
    guests->DecRefCount();
}

// Records taken one by one (a file read in pieces) may be freed once
// taken; what their source raises (a file that breaks off while read) ends
// the import as a failing record does: the records before are stored, in
// the one commit, and counted.
TEST_F(ExchangeTest, RecordsTakenOneByOneAreImportedUntilTheirSourceRaises)
{
    auto dataBase = OpenIn(Dir.path());
    TGuestsTable* guests = Guests(*dataBase);
    guests->IncRefCount();
    // Starts at -1 so that the check below proves the import wrote the count even though it ended
    // by throwing.
    int written = -1;
    try {
        guests->ImportFromXML(
            [](const std::function<void(TKnot&)>& AOnRecord) {
                for (const QString& id : { QStringLiteral("A"), QStringLiteral("B") }) {
                    TOwnedPtr<TKnot> record = TKnot::CreateEx(QStringLiteral("Record"));
                    record->WriteStr(QStringLiteral("ID"), id);
                    record->WriteStr(QStringLiteral("Name"), QStringLiteral("Guest ") + id);
                    AOnRecord(*record);
                }
                throw Exception(QStringLiteral("broken off"));
            },
            &written);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("broken off"));
    }
    EXPECT_EQ(written, 2);
    EXPECT_EQ(guests->CollectAll(), (TIDs { QStringLiteral("A"), QStringLiteral("B") }));
    EXPECT_EQ(guests->DisplayNameByID(QStringLiteral("B")), QStringLiteral("Guest B"));
    EXPECT_EQ(guests->UpdateLockCount(), 0);
    EXPECT_EQ(DataFiles().size(), 1);
    guests->DecRefCount();
}

// A text longer than its field holds stops the import with a message naming
// the record and the field; nothing of that record is stored, the records
// before it are.
TEST_F(ExchangeTest, AnImportedTextLongerThanItsFieldIsRefusedNamingTheRecord)
{
    // Runs once with an overlong Name (1048577 characters against a limit of 1048576) and once
    // with an overlong Secret (9 characters against the 8 set below). Each run imports A and then
    // the overlong B.
    auto dataBase = OpenIn(Dir.path());
    TGuestsTable* guests = Guests(*dataBase);
    guests->IncRefCount();
    guests->Secret->SetMaxLength(8);
    struct TCase
    {
        const char* Field;
        int Length;
        const char* Limit;
    };
    const TCase cases[] = { { "Name", 1048577, "1048576" }, { "Secret", 9, "8" } };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Field);
        {
            // Each run starts from an empty table; the bracket groups the deletes and is ended
            // before the import.
            TUpdateBracket update(guests);
            guests->DeleteRecords(guests->CollectAll());
            update.End();
        }
        TOwnedPtr<TKnot> knot = New<TKnot>();
        TKnot* first = knot->AddKnot(QStringLiteral("Record"));
        first->WriteStr(QStringLiteral("ID"), QStringLiteral("A"));
        first->WriteStr(QStringLiteral("Name"), QStringLiteral("Ann"));
        // A's Secret has exactly 8 characters, at the limit, so A is accepted in both runs.
        first->WriteStr(QStringLiteral("Secret"), QString(8, u's'));
        TKnot* second = knot->AddKnot(QStringLiteral("Record"));
        second->WriteStr(QStringLiteral("ID"), QStringLiteral("B"));
        // In the Name run the overlong value replaces Bob, so B carries only one Name attribute.
        if (qstrcmp(c.Field, "Name") != 0)
            second->WriteStr(QStringLiteral("Name"), QStringLiteral("Bob"));
        second->WriteStr(QLatin1String(c.Field), QString(c.Length, u'x'));
        int written = -1;
        try {
            guests->ImportFromXML(knot.get(), &written);
            ADD_FAILURE() << "imported";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(),
                QStringLiteral(
                    "Record \"B\" of table \"Guests\": the value of field \"%1\" is longer than the "
                    "field holds (%2 characters at most).")
                    .arg(QLatin1String(c.Field), QLatin1String(c.Limit)));
        }
        // Only A was counted and stored, and B's insert is cancelled rather than left open.
        EXPECT_EQ(written, 1);
        EXPECT_EQ(guests->CollectAll(), (TIDs { QStringLiteral("A") }));
        EXPECT_FALSE(guests->IsInserting());
    }
    guests->DecRefCount();
}

// An import that checks the user's rights (god mode with the user's rights,
// as the administration's XML import runs) refuses what the user may not
// write: without the table's right nothing is read; a record outside the
// creation-date window is left out and named, the others are stored. God
// mode without the user's rights, and an import that checks nothing, take
// every record.
TEST_F(ExchangeTest, AnImportCheckingRightsLeavesOutAndNamesRefusedRecords)
{
    // A session that is always in god mode; Write and UseRights are flipped between runs to cover
    // each path.
    struct TSession : IQelUserSession
    {
        bool Write = true;
        bool UseRights = true;
        TAccessItemAddits WriteAddits;
        bool HasWriteAccess(TQelCustomTable*) const override { return Write; }
        const TAccessItemAddits* GetWriteAccessItemAddits(TQelCustomTable*) const override
        {
            return &WriteAddits;
        }
        bool GodMode() const override { return true; }
        bool GodModeUseUserRights() const override { return UseRights; }
    } session;
    session.WriteAddits.SetCreateDateOnly(1); // the last 29 days
    TableHooks().UserSession = [&session]() -> IQelUserSession* { return &session; };
    TGuestsTable::WithPeriod = true;
    auto dataBase = OpenIn(Dir.path());
    TGuestsTable* guests = Guests(*dataBase);
    guests->IncRefCount();
    // Each run clears the table and calls RefreshUserAccess before importing the same two records.
    // A non-null ARefused turns the rights check on; when ACheck is false, nullptr is passed and
    // nothing is checked. The written count must equal the records left.
    auto import = [&](bool ACheck, QStringList& ARefused) {
        TUpdateBracket update(guests);
        guests->DeleteRecords(guests->CollectAll());
        update.End();
        guests->RefreshUserAccess();
        TOwnedPtr<TKnot> knot = New<TKnot>();
        knot->SetAsText(QStringLiteral(R"(<Table><Record ID="OLD" Name="Old" ActualFrom="2023.01.10"/>)"
                                       R"(<Record ID="NEW" Name="New" ActualFrom="2024.02.01"/></Table>)"));
        int written = -1;
        guests->ImportFromXML(knot.get(), &written, ACheck ? &ARefused : nullptr);
        EXPECT_EQ(written, guests->RecordCount());
        return guests->CollectAll();
    };
    QStringList refused;
    EXPECT_EQ(import(true, refused), TIDs { QStringLiteral("NEW") });
    // A refused record is named as "ID - Name: " followed by the access message.
    EXPECT_EQ(refused,
        QStringList {
            QStringLiteral("OLD - Old: You do not have access to change records created earlier than a "
                           "certain period of time") });
    EXPECT_FALSE(guests->IsInserting());

    refused.clear();
    // Without the refused list, both records are stored despite the date window.
    EXPECT_EQ(import(false, refused), (TIDs { QStringLiteral("OLD"), QStringLiteral("NEW") }));
    session.UseRights = false;
    // UseRights false means god mode ignores the user's rights, so nothing is refused even with
    // the check on.
    EXPECT_EQ(import(true, refused), (TIDs { QStringLiteral("OLD"), QStringLiteral("NEW") }));
    EXPECT_TRUE(refused.isEmpty());

    session.UseRights = true;
    session.Write = false;
    // Without write access to the table the import throws before storing anything, and nothing is
    // listed as refused.
    EXPECT_THROW(import(true, refused), Exception);
    EXPECT_TRUE(guests->CollectAll().isEmpty());
    EXPECT_TRUE(refused.isEmpty());
    guests->DecRefCount();
    // The database is released first, while the session is still hooked, and only then is the hook
    // cleared.
    dataBase.reset();
    TableHooks().UserSession = nullptr;
}

// Each case fills one record and checks the one hit, or no hit. Prefix and Suffix hold up to 20
// characters of context, with "..." marking a cut. For example, "9012345678901234567 " is 20
// characters and " here and a long tai" is 20. The matching is case-insensitive, but Found keeps
// the stored case: "ivan" gives "Ivan" at position 0, with an empty Prefix and the Suffix "ov
// Ivan".
TEST_F(ExchangeTest, FacadeSearchFindsTextsAndPhonesWithTheirContext)
{
    struct TCase
    {
        const char16_t* Name;
        const char16_t* Notes;
        const char16_t* Query;
        const char16_t* Phone;
        const char16_t* Prefix;
        const char16_t* Found;
        const char16_t* Suffix;
    };
    const TCase cases[] = {
        { u"Ivanov Ivan", u"", u"ivan", u"", u"", u"Ivan", u"ov Ivan" },
        { u"Guest", u"0123456789012345678901234567 Match here and a long tail after it", u"match", u"",
            u"...9012345678901234567 ", u"Match", u" here and a long tai..." },
        { u"Guest", u"line one\r\nfind\r\nme", u"find", u"", u"line one  ", u"find", u"  me" },
        // Lower-casing "İ" gives two code units: positions map back.
        { u"İİİ İstanbul", u"", u"stanbul", u"", u"İİİ İ", u"stanbul", u"" },
        { u"Guest", u"", u"nothing", u"9161234567", u"+7", u"9161234567", u"" },
        { u"Guest", u"", u"secret", u"", nullptr, nullptr, nullptr },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(
            (QString::fromUtf16(c.Name) + QStringLiteral(" / ") + QString::fromUtf16(c.Query)).toStdString());
        TOwnedPtr<TGuestsTable> table = Independent();
        table->AppendWithID(QStringLiteral("R1"));
        table->Name()->SetValue(QString::fromUtf16(c.Name));
        table->Notes()->SetValue(QString::fromUtf16(c.Notes));
        table->Phone->SetValue(QStringLiteral("8 (916) 123-45-67"));
        table->Secret->SetValue(QStringLiteral("secret"));
        table->Post();
        TFacadeSearchResultItems items;
        table->FacadeSearch(
            QString::fromUtf16(c.Query), QString(), QString(), QString::fromUtf16(c.Phone), items);
        if (!c.Found) {
            EXPECT_TRUE(items.empty());
            continue;
        }
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]->ID(), QStringLiteral("R1"));
        EXPECT_EQ(items[0]->Prefix, QString::fromUtf16(c.Prefix));
        EXPECT_EQ(items[0]->Found, QString::fromUtf16(c.Found));
        EXPECT_EQ(items[0]->Suffix, QString::fromUtf16(c.Suffix));
        EXPECT_EQ(items[0]->DisplayName, QString::fromUtf16(c.Name));
        // Without a creation cell, the sort key is the display name.
        EXPECT_EQ(items[0]->Sort, QString::fromUtf16(c.Name));
    }
}

// Four records named Anna with notes "anna again". R2 fails the read check and R3 is made actual
// only from ten days ahead, so R1 and R4 remain. Each appears once although both Name and Notes
// match.
TEST_F(ExchangeTest, FacadeSearchTakesReadableActualRecordsOnceEachAndSortsByCreation)
{
    TGuestsTable::WithPeriod = true;
    TOwnedPtr<TGuestsTable> table = Independent();
    for (const char* id : { "R1", "R2", "R3", "R4" })
        AddGuest(table.get(), QString::fromLatin1(id), QStringLiteral("Anna"), QStringLiteral("anna again"));
    table->Hidden = { QStringLiteral("R2") };
    ASSERT_TRUE(table->Locate(QStringLiteral("R3")));
    table->Edit();
    table->ActualFrom()->SetValue(ProgramClockDate() + 10);
    table->Post();
    // The Latin and Cyrillic forms are tried after the text itself.
    TFacadeSearchResultItems items;
    table->FacadeSearch(QStringLiteral("zzz"), QStringLiteral("ann"), QString(), QString(), items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->ID(), QStringLiteral("R1"));
    EXPECT_EQ(items[1]->ID(), QStringLiteral("R4"));
    // The reported field is Name, the field matched ahead of Notes.
    EXPECT_EQ(items[0]->Field, table->Name());
    EXPECT_EQ(items[0]->Found, QStringLiteral("Ann"));

    // With the creation cell the sort key is its date and time.
    TGuestsTable::WithCreation = true;
    TOwnedPtr<TGuestsTable> owned = Independent();
    ASSERT_NE(owned->CreateDateTime(), nullptr);
    AddGuest(owned.get(), QStringLiteral("R1"), QStringLiteral("Anna"));
    owned->Edit();
    owned->CreateDateTime()->Date()->SetValue(EncodeDate(2024, 1, 2));
    owned->CreateDateTime()->Time()->SetValue(EncodeTime(12, 30, 15, 0));
    owned->Post();
    items.clear();
    owned->FacadeSearch(QStringLiteral("anna"), QString(), QString(), QString(), items);
    ASSERT_EQ(items.size(), 1u);
    // The key is the creation date and time as yyyyMMddhhmmss: 2024-01-02 12:30:15 gives
    // "20240102123015".
    EXPECT_EQ(items[0]->Sort, QStringLiteral("20240102123015"));
}

// Footers run as Begin, which creates the data, then Current once per record read, then End, which
// writes the text. Nulls are counted as empty, and an average "with empty values" divides by every
// row. For currency, 10 + 20 = 30 gives 30 / 3 = 10.00 with empties and 30 / 2 = 15.00 without.
// Integer values 1, 1 and 0 give 2 / 3 = 0.67, and a zero counts as filled.
TEST_F(ExchangeTest, FootersSummariseNumbersAndCountOtherValues)
{
    TOwnedPtr<TGuestsTable> table = Independent();
    const QChar dot = FormatSettings().DecimalSeparator;
    // Swaps the dot for the active decimal separator so that the expected texts follow the format
    // settings.
    auto money = [dot](const char* AText) { return QString::fromLatin1(AText).replace(u'.', dot); };
    struct TCase
    {
        const char* What;
        TQelField* Field;
        std::vector<Variant> Values;
        QString Expected;
    };
    const std::vector<TCase> cases = {
        { "currency", table->Balance,
            { Variant(Currency::FromInt(10)), Variant::Null(), Variant(Currency::FromInt(20)) },
            "Not empty values: 2\r\nEmpty values: 1\r\n\r\nSumm: " + money("30.00") + "\r\nMinimum: "
                + money("10.00") + "\r\nMaximum: " + money("20.00") + "\r\nAverage with empty values: "
                + money("10.00") + "\r\nAverage with not empty values: " + money("15.00") },
        { "percent", table->Discount, { Variant(1), Variant(2) },
            "Not empty values: 2\r\nEmpty values: 0\r\n\r\nSumm: 3%\r\nMinimum: 1%\r\nMaximum: 2%\r\n"
            "Average with empty values: "
                + money("1.5") + "%\r\nAverage with not empty values: " + money("1.5") + "%" },
        { "integer thirds", table->Rating, { Variant(1), Variant(1), Variant(0) },
            "Not empty values: 3\r\nEmpty values: 0\r\n\r\nSumm: 2\r\nMinimum: 0\r\nMaximum: 1\r\n"
            "Average with empty values: "
                + money("0.67") + "\r\nAverage with not empty values: " + money("0.67") },
        { "nothing filled", table->Rating, { Variant::Null() },
            "Not empty values: 0\r\nEmpty values: 1\r\n\r\n" },
        { "text only counted", table->Remark, { Variant(QStringLiteral("x")), Variant::Null() },
            "Not empty values: 1\r\nEmpty values: 1\r\n\r\nSumm: 0\r\nMinimum: 0\r\nMaximum: 0\r\n"
            "Average with empty values: 0\r\nAverage with not empty values: 0" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Clear empties the table between cases, so each footer sees only its own values.
        table->Clear();
        for (const Variant& value : c.Values) {
            table->Append();
            c.Field->SetAsVariant(value);
            table->Post();
        }
        std::unique_ptr<TQelFooterData> data;
        table->FooterNormalBegin(c.Field, data);
        table->ForEachRead([&]() { table->FooterNormalCurrent(c.Field, data.get()); });
        QString summary;
        table->FooterNormalEnd(c.Field, data.get(), summary);
        EXPECT_EQ(summary, c.Expected);
    }
    QString custom;
    // The custom footer text for the currency field is "...".
    table->FooterCustomText(table->Balance, custom);
    EXPECT_EQ(custom, QStringLiteral("..."));
}

// Three rooms are added in the order R10, R9, R1, and R9 is then hidden from read access.
TEST_F(ExchangeTest, NamesListsDisplayNamesAndSums)
{
    TOwnedPtr<TGuestsTable> table = Independent();
    // On an empty table the currency sum is null, not zero.
    EXPECT_TRUE(table->SummCurrency(table->Balance).IsNull());
    AddGuest(table.get(), QStringLiteral("R10"), QStringLiteral("Room 10"));
    AddGuest(table.get(), QStringLiteral("R9"), QStringLiteral("Room 9"));
    AddGuest(table.get(), QStringLiteral("R1"), QStringLiteral("room 1"));
    table->Hidden = { QStringLiteral("R9") };

    TStringListWithNumSort* all = table->NamesAll();
    // The names are sorted by their numbers, 1 < 9 < 10, regardless of letter case, and not in
    // insertion order.
    EXPECT_EQ(all->Strings(), (QStringList { "room 1", "Room 9", "Room 10" }));
    EXPECT_EQ(all->Objects(1)->ID(), QStringLiteral("R9"));
    // Case-sensitive: only the exact text is found.
    EXPECT_EQ(all->IndexOf(QStringLiteral("Room 10")), 2);
    EXPECT_EQ(all->IndexOf(QStringLiteral("room 10")), -1);
    // The second call returns the same list object, so the list is cached until the data changes.
    EXPECT_EQ(table->NamesAll(), all);
    // NamesAccessed leaves out R9, which fails the read check.
    EXPECT_EQ(table->NamesAccessed()->Strings(), (QStringList { "room 1", "Room 10" }));
    // A data change drops the lists.
    ASSERT_TRUE(table->Locate(QStringLiteral("R1")));
    table->Edit();
    table->Name()->SetValue(QStringLiteral("Room 2"));
    table->Balance->SetValue(Currency::FromInt(7));
    table->Post();
    EXPECT_EQ(table->NamesAll()->Strings(), (QStringList { "Room 2", "Room 9", "Room 10" }));

    // An empty ID gives an empty name, while an unknown ID gives "(record not found)", both alone
    // and inside the joined list.
    EXPECT_EQ(table->DisplayNameByID(TID()), QString());
    EXPECT_EQ(table->DisplayNameByID(QStringLiteral("R9")), QStringLiteral("Room 9"));
    EXPECT_EQ(table->DisplayNameByID(QStringLiteral("X")), QStringLiteral("(record not found)"));
    EXPECT_EQ(table->DisplayNameByIDs({}, QStringLiteral(", ")), QString());
    EXPECT_EQ(table->DisplayNameByIDs(
                  { QStringLiteral("R9"), QStringLiteral("X"), QStringLiteral("R1") }, QStringLiteral(", ")),
        QStringLiteral("Room 9, (record not found), Room 2"));
    // CollectAll keeps insertion order, unlike the sorted name list.
    EXPECT_EQ(
        table->CollectAll(), (TIDs { QStringLiteral("R10"), QStringLiteral("R9"), QStringLiteral("R1") }));
    // Only R1 has a balance; the other two are null and the sum is 7.
    EXPECT_DOUBLE_EQ(VariantToFloat(table->SummCurrency(table->Balance)), 7.0);
}
