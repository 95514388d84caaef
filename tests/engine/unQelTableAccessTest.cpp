// The record access checks and the presentation of the current record.
#include "QelDataBaseTestSupport.h"

#include "common/cuLocalization.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelPeriodTables.h"
#include "engine/unQelStringFields.h"

#include <climits>

namespace {

// Session whose answers are public fields, so a test sets rights, god mode, the user's employee
// and per-operation addits directly. The tests call Refresh after changing addits or table rights,
// while God and GodUseRights are toggled without it.
class TTestSession : public IQelUserSession
{
public:
    bool Read = true;
    bool Write = true;
    bool God = false;
    bool GodUseRights = false;
    TID Employee;
    TAccessItemAddits ReadAddits;
    TAccessItemAddits WriteAddits;

    bool HasReadAccess(TQelCustomTable*) const override { return Read; }
    bool HasWriteAccess(TQelCustomTable*) const override { return Write; }
    // Returns pointers into this object, so the addits live as long as the fixture that owns the
    // session.
    const TAccessItemAddits* GetReadAccessItemAddits(TQelCustomTable*) const override { return &ReadAddits; }
    const TAccessItemAddits* GetWriteAccessItemAddits(TQelCustomTable*) const override
    {
        return &WriteAddits;
    }
    TID UserEmployee() const override { return Employee; }
    bool GodMode() const override { return God; }
    bool GodModeUseUserRights() const override { return GodUseRights; }
    QStringList WriteItems;
    // Named write items pass only when listed, e.g. GeneralValues in the marks test.
    bool HasWriteAccess(const QString& AItemName) const override { return WriteItems.contains(AItemName); }
    // An empty Employee never matches, so with no user employee no record counts as the user's
    // own; the second ID is ignored.
    bool IsUser(const TID& AUserEmployee, const TID&) const override
    {
        return !Employee.isEmpty() && AUserEmployee == Employee;
    }
};

// Employees table with only a name field; the fixture hands it out through the EmployeesTable
// hook.
class TStaffTable : public TQelTable
{
    friend struct ::TObjectFactory;

protected:
    TStaffTable() = default;
    void CreateFields() override { AddNameField(); }
};

// Table under test: name, creation time, owner, and four fields with positive/negative colouring.
// FailExecutionPeriod makes both execution-period checks fail, so the message for that condition
// can be reached.
class TRecordsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    bool FailExecutionPeriod = false;
    TQelCurrencyField* Amount = nullptr;
    TQelIntegerField* Number = nullptr;
    TQelFloatField* Ratio = nullptr;
    TQelEnumField* Kind = nullptr;
    bool CurrentCheckReadExecutionPeriod() override { return !FailExecutionPeriod; }
    bool CurrentCheckWriteExecutionPeriod() override { return !FailExecutionPeriod; }

protected:
    TRecordsTable() = default;
    void CreateFields() override
    {
        AddNameField();
        AddCreateDateTimeFields();
        AddOwnerFields();
        // Amount inverts its colouring, so a negative amount expects the colour that a positive
        // Number gets.
        Amount = AddCurrencyField(QStringLiteral("Amount"), QStringLiteral("Amount"),
            { foPositiveNegativeColoring, foColoringValueInverted });
        // The full int range lets the coloring cases store negative values and zero.
        Number = AddIntegerField(QStringLiteral("Number"), QStringLiteral("Number"),
            { foPositiveNegativeColoring }, INT_MIN, INT_MAX);
        Ratio
            = AddFloatField(QStringLiteral("Ratio"), QStringLiteral("Ratio"), { foPositiveNegativeColoring });
        Kind = AddEnumField(QStringLiteral("Kind"), QStringLiteral("Kind"), { foPositiveNegativeColoring });
    }
};

// Reports a fixed single record ID; created with qtoSingleRecordTable in the test that checks it
// can never be deleted.
class TSettingsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString SingleRecordID() const override { return QStringLiteral("S"); }

protected:
    TSettingsTable() = default;
    void CreateFields() override { AddNameField(); }
};

class TableAccessTest : public DataBaseFixture
{
protected:
    void SetUp() override
    {
        DataBaseFixture::SetUp();
        // Saved because the message test switches the global active language; TearDown restores
        // it.
        FSavedLanguage = Localization().ActiveLanguage();
        // Both hooks return fixture members, so the tables see the session fields each test sets.
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &Session; };
        Staff = DataBase->CreateTable<TStaffTable>(QStringLiteral("P"), QStringLiteral("Persons"));
        TableHooks().EmployeesTable = [this](TQelDataBase*) -> TQelTable* { return Staff; };
        // qtoUseMarksTable gives Records a marks table, used by the mark conditions and by the
        // marks-table rights test.
        Records = DataBase->CreateTable<TRecordsTable>(
            QStringLiteral("R"), QStringLiteral("Records"), { qtoUseMarksTable });
        // A reference is held for the test and released in TearDown before the database is reset.
        Records->IncRefCount();
    }
    void TearDown() override
    {
        Records->DecRefCount();
        DataBase.reset();
        Localization().SetActiveLanguage(FSavedLanguage);
        DataBaseFixture::TearDown();
    }
    // One record: its creation date, owner and marks.
    void SetRecord(TDateTime ACreated, const TID& AOwner, const TIDs& AMarks)
    {
        // Only one record, R1, ever exists: the first call appends it and later calls edit it, so
        // each case overwrites the previous case's values.
        if (Records->IsEmpty())
            Records->AppendWithID(QStringLiteral("R1"));
        else
            Records->Edit();
        // A zero date means no creation date: the field is cleared, and such a record fails any
        // date limit.
        if (ACreated)
            Records->CreateDateTime()->Date()->SetValue(ACreated);
        else
            Records->CreateDateTime()->Date()->Clear();
        Records->OwnerEmployee()->ID()->SetValue(AOwner);
        Records->Marks()->SetValue(AMarks);
        Records->Post();
    }
    void Refresh() { Records->RefreshUserAccess(); }

    TTestSession Session;
    std::unique_ptr<TQelDataBase> DataBase = std::make_unique<TQelDataBase>();
    TStaffTable* Staff = nullptr;
    TRecordsTable* Records = nullptr;
    uint16_t FSavedLanguage = 0;
};

} // namespace

TEST_F(TableAccessTest, ReadConditionsOnAFixedClock)
{
    // The clock is pinned to a leap day, so the day limits and the 29 February rule have exact
    // bounds.
    SetTime(2024, 2, 29, 10, 0, 0, 0);
    const TDateTime today = EncodeDate(2024, 2, 29);
    struct TCase
    {
        const char* Name;
        // Limit code. The rows show its bounds: 0 has no limit; 8 admits 6 days back but not 7; 1
        // admits 29 but not 30; 10 admits 183 but not 184. On 29 February, 11 admits 28 February
        // of the previous year but not the 27th. Other codes, such as 5, admit only today.
        int CreateDateOnly;
        TDateTime Created;
        bool OwnerOnly = false;
        TID Owner = "E1";
        TIDs Marks = {};
        // MarkOnly requires the record to carry the mark and ExceptMark rejects a record carrying
        // it; when both name the same mark the record fails either way.
        TID MarkOnly = {};
        TID ExceptMark = {};
        // A record sharing any OrMarks entry passes even though OwnerOnly would reject someone
        // else's record; with no shared mark it still fails.
        TIDs OrMarks = {};
        bool Expected = true;
    } cases[] = {
        { "no limit", 0, today - 1000 },
        { "code 8, six days ago", 8, today - 6 },
        { "code 8, seven days ago", 8, today - 7, false, "E1", {}, {}, {}, {}, false },
        { "code 1, 29 days", 1, today - 29 },
        { "code 1, 30 days", 1, today - 30, false, "E1", {}, {}, {}, {}, false },
        { "code 10, 183 days", 10, today - 183 },
        { "code 10, 184 days", 10, today - 184, false, "E1", {}, {}, {}, {}, false },
        { "code 11 on 29 February: 28 February", 11, EncodeDate(2023, 2, 28) },
        { "code 11, a day earlier", 11, EncodeDate(2023, 2, 27), false, "E1", {}, {}, {}, {}, false },
        { "another code: today", 5, today },
        { "another code: yesterday", 5, today - 1, false, "E1", {}, {}, {}, {}, false },
        { "no date fails any limit", 8, 0, false, "E1", {}, {}, {}, {}, false },
        { "owner only, own record", 0, today, true, "E1" },
        { "owner only, other's record", 0, today, true, "E2", {}, {}, {}, {}, false },
        { "OrMarks beat owner only", 0, today, true, "E2", { "X" }, {}, {}, { "Y", "X" }, true },
        { "OrMarks without a shared mark", 0, today, true, "E2", { "Z" }, {}, {}, { "Y", "X" }, false },
        { "mark only, carried", 0, today, false, "E1", { "M" }, "M" },
        { "mark only, missing", 0, today, false, "E1", { "N" }, "M", {}, {}, false },
        { "except mark", 0, today, false, "E1", { "N", "M" }, {}, "M", {}, false },
        { "mark only and except the same mark, with it", 0, today, false, "E1", { "M" }, "M", "M", {},
            false },
        { "mark only and except the same mark, without", 0, today, false, "E1", {}, "M", "M", {}, false },
    };
    // The session user is E1, so records owned by E1 count as the user's own.
    Session.Employee = QStringLiteral("E1");
    for (const TCase& c : cases) {
        TAccessItemAddits addits;
        // Read and write get the same addits, so the read, write and delete checks all expect the
        // same outcome.
        addits.SetCreateDateOnly(c.CreateDateOnly);
        addits.SetOwnerOnly(c.OwnerOnly);
        addits.SetMarkOnly(c.MarkOnly);
        addits.SetExceptMark(c.ExceptMark);
        addits.SetOrMarks(c.OrMarks);
        Session.ReadAddits = addits;
        Session.WriteAddits = addits;
        // Called after the addits change so that the table reads the new conditions.
        Refresh();
        SetRecord(c.Created, c.Owner, c.Marks);
        EXPECT_EQ(Records->CurrentCheckReadAccess(false), c.Expected) << c.Name;
        EXPECT_EQ(Records->CurrentCheckWriteAccess(false), c.Expected) << c.Name;
        EXPECT_EQ(Records->CurrentCheckDeleteAccess(false), c.Expected) << c.Name;
        // God mode passes everything, unless it keeps the user's rights.
        Session.God = true;
        EXPECT_TRUE(Records->CurrentCheckReadAccess(false)) << c.Name;
        Session.GodUseRights = true;
        EXPECT_EQ(Records->CurrentCheckReadAccess(false), c.Expected) << c.Name;
        Session.God = Session.GodUseRights = false;
    }
}

TEST_F(TableAccessTest, EightTextsInBothLanguages)
{
    Session.Employee = QStringLiteral("E1");
    struct TCase
    {
        std::function<void(TAccessItemAddits&)> Setup;
        bool FailExecution;
        const char16_t* ReadEn;
        const char16_t* ReadRu;
        const char16_t* WriteEn;
        const char16_t* WriteRu;
    } cases[] = {
        { [](TAccessItemAddits& A) { A.SetOwnerOnly(true); }, false,
            u"You do not have access to view records related to other users",
            u"У вас нет прав на просмотр записей, относящихся к другим пользователям",
            u"You do not have access to change records related to other users",
            u"У вас нет прав на изменение записей, относящихся к другим пользователям" },
        { [](TAccessItemAddits& A) { A.SetCreateDateOnly(8); }, false,
            u"You do not have access to view records created earlier than a certain period of time",
            u"У вас нет прав на просмотр записей, созданных ранее определенного срока",
            u"You do not have access to change records created earlier than a certain period of time",
            u"У вас нет прав на изменение записей, созданных ранее определенного срока" },
        { [](TAccessItemAddits&) {}, true,
            u"You do not have access to view records executed in a certain period of time",
            u"У вас нет прав на просмотр записей, период исполнения которых не соответствует заданным "
            u"параметрам",
            u"You do not have access to change records executed in a certain period of time",
            u"У вас нет прав на изменение записей, период исполнения которых не соответствует заданным "
            u"параметрам" },
        { [](TAccessItemAddits& A) { A.SetMarkOnly(QStringLiteral("M")); }, false,
            u"You don't have access to view records without a specific mark set",
            u"У вас нет прав на просмотр записей без установленной определенной метки",
            u"You don't have access to change records without a specific mark set",
            u"У вас нет прав на изменение записей без установленной определенной метки" },
    };
    // An old record of someone else without marks fails every condition;
    // the first failing one in the order speaks.
    SetRecord(ProgramClockDate() - 100, QStringLiteral("E2"), {});
    for (const TCase& c : cases) {
        Session.ReadAddits = TAccessItemAddits();
        c.Setup(Session.ReadAddits);
        Session.WriteAddits = Session.ReadAddits;
        Refresh();
        // Only the third row fails the execution period; the others keep it passing, so their own
        // condition produces the message.
        Records->FailExecutionPeriod = c.FailExecution;
        // The language is switched globally, and TearDown restores it.
        for (const uint16_t language : { LangEnglishUS, LangRussian }) {
            Localization().SetActiveLanguage(language);
            const bool english = language == LangEnglishUS;
            EXPECT_FALSE(Records->CurrentCheckReadAccess(false));
            // With true, a failed check throws Exception with the localized text instead of
            // returning false.
            try {
                Records->CurrentCheckReadAccess(true);
                ADD_FAILURE() << "no exception";
            } catch (const Exception& E) {
                EXPECT_EQ(E.Message(), QString::fromUtf16(english ? c.ReadEn : c.ReadRu));
            }
            try {
                Records->CurrentCheckWriteAccess(true);
                ADD_FAILURE() << "no exception";
            } catch (const Exception& E) {
                EXPECT_EQ(E.Message(), QString::fromUtf16(english ? c.WriteEn : c.WriteRu));
            }
        }
    }
    // The table's own right comes first, with its own text.
    Localization().SetActiveLanguage(LangEnglishUS);
    // Without the table's read right, the check fails even in god mode, as the last lines show.
    Session.Read = false;
    Refresh();
    EXPECT_FALSE(Records->CurrentCheckReadAccess(false));
    EXPECT_THROW(Records->CurrentCheckReadAccess(true), Exception);
    Session.God = true; // god mode does not lift the table's right
    EXPECT_FALSE(Records->CurrentCheckReadAccess(false));
}

TEST_F(TableAccessTest, SingleRecordTableIsNeverDeleted)
{
    // qtoSingleRecordTable allows writing but blocks delete; even the throwing variant returns
    // false here rather than raising.
    auto* settings = DataBase->CreateTable<TSettingsTable>(
        QStringLiteral("S"), QStringLiteral("Settings"), { qtoSingleRecordTable });
    settings->RefreshUserAccess();
    EXPECT_TRUE(settings->CurrentCheckWriteAccess(false));
    EXPECT_FALSE(settings->CurrentCheckDeleteAccess(false));
    EXPECT_FALSE(settings->CurrentCheckDeleteAccess(true));
    // No record has been added to this table, and its display name comes back empty.
    EXPECT_EQ(settings->CurrentDisplayName(), QString());
}

TEST_F(TableAccessTest, PresentationOfTheCurrentRecord)
{
    // R1 is owned by E1 and has no name, so its display name falls back to its ID.
    SetRecord(ProgramClockDate(), QStringLiteral("E1"), {});
    // Without a name the display name is the ID.
    EXPECT_EQ(Records->CurrentDisplayName(), QStringLiteral("ID R1"));
    // Ownership compares the session's employee with the record's owner, so changing
    // Session.Employee alone flips the result.
    Session.Employee = QStringLiteral("E1");
    EXPECT_TRUE(Records->CurrentIsUserOwned());
    Session.Employee = QStringLiteral("E2");
    EXPECT_FALSE(Records->CurrentIsUserOwned());

    struct TCase
    {
        TQelField* Field;
        std::function<void()> Set;
        // Expected font colour. Amount is inverted, so -5 expects the colour that Number 3 gets
        // and 5 the one Ratio -1.5 gets. Zero, an enum value and a name field holding "-1" all
        // give clNone.
        TColor Expected;
    } cases[] = {
        { Records->Amount, [this] { Records->Amount->SetValue(Currency::FromInt(-5)); },
            0x008000 }, // inverted
        { Records->Amount, [this] { Records->Amount->SetValue(Currency::FromInt(5)); }, 0x0000FF },
        { Records->Number, [this] { Records->Number->SetValue(3); }, 0x008000 },
        { Records->Number, [this] { Records->Number->SetValue(0); }, clNone },
        { Records->Ratio, [this] { Records->Ratio->SetValue(-1.5); }, 0x0000FF },
        { Records->Kind, [this] { Records->Kind->SetValue(4); }, clNone }, // other classes count as 0
        { Records->Name(), [this] { Records->Name()->SetValue(QStringLiteral("-1")); }, clNone },
    };
    // Each value is posted before the colouring of the named field is read.
    for (const TCase& c : cases) {
        Records->Edit();
        c.Set();
        Records->Post();
        TQelTableColoringAttribs attribs;
        Records->CurrentColoringAttribs(c.Field, attribs);
        EXPECT_EQ(attribs.FontColor, c.Expected) << c.Field->FieldName().toStdString();
    }
}

TEST_F(TableAccessTest, ActualOnDateAndPeriod)
{
    // A table with ActualFrom and ActualTo bounds. A zero bound is open, and touching bounds
    // overlap, e.g. a record ending today-1 is actual on the period starting today-1.
    TOwnedPtr<TQelTableWithNamedPeriodRecords> table
        = TQelTable::CreateIndependent<TQelTableWithNamedPeriodRecords>();
    const TDateTime today = ProgramClockDate();
    struct TCase
    {
        TDateTime From, To;
        bool OnToday, OnTodayFuture;
        TDatePeriod Period;
        bool InPeriod;
    } cases[] = {
        { 0, 0, true, true, { today, today }, true },
        { 0, today - 1, false, false, { today, 0 }, false },
        { today + 1, 0, false, true, { 0, today }, false },
        { today + 1, 0, false, true, { today, today + 1 }, true },
        { today - 5, today - 1, false, false, { 0, 0 }, true }, // open bounds
        { today - 5, today - 1, false, false, { today - 1, today + 3 }, true },
    };
    for (const TCase& c : cases) {
        table->Append();
        // Zero leaves the bound unset, which counts as open; a record starting tomorrow is actual
        // today only when future records are included.
        if (c.From)
            table->ActualFrom()->SetValue(c.From);
        if (c.To)
            table->ActualTo()->SetValue(c.To);
        table->Post();
        EXPECT_EQ(table->CurrentIsActualOnDate(today, false), c.OnToday) << c.From << " " << c.To;
        EXPECT_EQ(table->CurrentIsActualOnDate(today, true), c.OnTodayFuture) << c.From << " " << c.To;
        EXPECT_EQ(table->CurrentIsActualOnPeriod(c.Period), c.InPeriod) << c.From << " " << c.To;
        // The two-date overload must agree with the period overload for every row.
        EXPECT_EQ(table->CurrentIsActualOnPeriod(c.Period.Start, c.Period.Finish), c.InPeriod);
    }
    // A table without a period is always actual.
    EXPECT_TRUE(Records->CurrentIsActualOnPeriod(today, today));
}

TEST_F(TableAccessTest, MarksTableWritingNeedsTheGeneralValuesRight)
{
    // Records was created with qtoUseMarksTable, so a TMarksTable is expected.
    auto* marks = dynamic_cast<TMarksTable*>(Records->MarksTable());
    ASSERT_NE(marks, nullptr);
    // The marks table asks for rights under the Records access item name.
    EXPECT_EQ(marks->TableUserAccessItemName(), QStringLiteral("Records"));
    marks->RefreshUserAccess();
    // Read follows the table right, but writing also needs the GeneralValues write item, which
    // WriteItems lacks at first.
    EXPECT_TRUE(marks->UserHasReadAccess());
    EXPECT_FALSE(marks->UserHasWriteAccess());
    Session.WriteItems = QStringList { QStringLiteral("GeneralValues") };
    marks->RefreshUserAccess();
    EXPECT_TRUE(marks->UserHasWriteAccess());
    // With GeneralValues granted, removing the table write right still denies writing, so both
    // rights are needed.
    Session.Write = false;
    marks->RefreshUserAccess();
    EXPECT_FALSE(marks->UserHasWriteAccess());
}
