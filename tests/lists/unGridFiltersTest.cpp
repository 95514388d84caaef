/*
 * Tests the grid filter list and each filter class against one table that has a field of every
 * kind the filters handle, plus a parent field that makes the table a tree. The fixture builds a
 * fresh table and filter list for each test and binds the list to the table. It records the
 * "stricter" flag of every change event in FEvents, so tests can compare the exact sequence of
 * events. A typical test appends filters, sets their values, and asks CurrentAccepted whether the
 * table's current record passes. TearDown frees the filter list before the table.
 */
#include "lists/unGridFilters.h"

#include "common/cuDateUtils.h"
#include "common/cuKnot.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

// A guest list with every kind of field the filters test, and a tree.
class TGuestsFilterTestTable : public TQelTable
{
    // The constructor is protected, so this friend declaration lets the object factory behind
    // CreateIndependent build the table.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGuestsFilterTestTable"); }

    // These fields stay null until CreateFields runs while the table is being created; tests use
    // them only after SetUp.
    TQelStringField* Text = nullptr;
    TQelPhoneField* Phone = nullptr;
    TQelDateField* Day = nullptr;
    TQelDateField* DayOver = nullptr;
    TQelTimeField* Hour = nullptr;
    TQelIntegerField* Count = nullptr;
    TQelCurrencyField* Amount = nullptr;
    TQelEnumField* Kind = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelRefField* Parent = nullptr;
    TQelRefsField* Groups = nullptr;
    TQelStringField* TopName = nullptr;
    TQelTimeField* HourGMT = nullptr;

    // Appends a record with the ID and makes it current for editing.
    void Add(const QString& AID) { AppendWithID(AID); }

protected:
    TGuestsFilterTestTable() = default;
    void CreateFields() override
    {
        Text = AddStringField(QStringLiteral("Text"), QStringLiteral("Text"));
        Phone = AddPhoneField(QStringLiteral("Phone"), QStringLiteral("Phone"));
        Day = AddDateField(QStringLiteral("Day"), QStringLiteral("Day"));
        // With foDateOverYears, a date filter compares only the day and month, moved into the
        // period's year, as DateOverYearsAcrossTheYearEnd checks.
        DayOver = AddDateField(QStringLiteral("DayOver"), QStringLiteral("Birthday"), { foDateOverYears });
        Hour = AddTimeField(QStringLiteral("Hour"), QStringLiteral("Hour"));
        Count = AddIntegerField(QStringLiteral("Count"), QStringLiteral("Count"), {}, -1000, 1000);
        Amount = AddCurrencyField(QStringLiteral("Amount"), QStringLiteral("Amount"));
        Kind = AddEnumField(QStringLiteral("Kind"), QStringLiteral("Kind"));
        Flag = AddBooleanField(QStringLiteral("Flag"), QStringLiteral("Flag"), {});
        // The parent reference points back at this same table, and SetTreeParentField below makes
        // it the tree link that the TopName rule walks.
        Parent = AddRefField(QStringLiteral("Parent"), QStringLiteral("Parent"), this);
        Groups = AddRefsField(QStringLiteral("Groups"), QStringLiteral("Groups"), nullptr);
        // With foFilterByParentRecord, a record passes only if the top record of its parent chain
        // matches the text, not the record's own value; broken or cyclic chains fail.
        TopName
            = AddStringField(QStringLiteral("TopName"), QStringLiteral("Top"), { foFilterByParentRecord });
        // This time is stored in GMT and read back as local time through the UTC offset hook.
        HourGMT = AddTimeField(QStringLiteral("HourGMT"), QStringLiteral("Hour GMT"), { foDateTimeIsGMT });
        SetTreeParentField(Parent);
    }
};

class GridFiltersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resetting hooks before the table is created keeps a UTC offset or similar hook set by an
        // earlier test from affecting this one.
        ResetTableHooks();
        FTable = TQelTable::CreateIndependent<TGuestsFilterTestTable>();
        FFilters = New<TGridFilters>();
        // The table must be bound before any filter is appended, because filters read their fields
        // through it and react to its notifications.
        FFilters->SetTable(FTable.get());
        // Only the stricter flag is kept; the list pointer passed to the callback is ignored.
        FFilters->SetOnChange([this](TGridFilters*, bool AStricter) { FEvents.push_back(AStricter); });
    }
    void TearDown() override
    {
        // The filter list holds raw pointers to the table and its fields, so it is freed first.
        FFilters.reset();
        FTable.reset();
    }

    // A filter of class T on AField, not yet in the list.
    template <class T> TOwnedPtr<T> Make(TQelField* AField, TGridFilterKind AKind = gfkUser)
    {
        // The filter is created and given its field while still outside the list; only Append
        // takes ownership, and it returns a raw pointer that stays valid while the list owns the
        // filter.
        auto filter = TGridFilter::CreateEx<T>(AKind);
        filter->SetField(AField);
        return filter;
    }

    TOwnedPtr<TGuestsFilterTestTable> FTable;
    TOwnedPtr<TGridFilters> FFilters;
    std::vector<bool> FEvents; // one entry per change event: stricter or not
};

using TEvents = std::vector<bool>;

} // namespace

TEST_F(GridFiltersTest, ChangeReportingMergesStricterOnlyWhenEveryChangeWasStricter)
{
    // Appending a filter that has no value yet must not raise an event, because it does not change
    // which records pass.
    TStringGridFilter* text = FFilters->Append(Make<TStringGridFilter>(FTable->Text));
    EXPECT_EQ(FEvents, TEvents {}) << "a filter without a value is added silently";

    // The first three calls give true for empty to "a", true for "a" to "ab" (a longer substring),
    // and false for "ab" to "a"; the repeated "a" changes nothing and raises no event.
    text->SetText(QStringLiteral("a"));
    text->SetText(QStringLiteral("ab"));
    text->SetText(QStringLiteral("a"));
    text->SetText(QStringLiteral("a"));
    EXPECT_EQ(FEvents, (TEvents { true, true, false }))
        << "typed into empty, letter appended, letter deleted";

    FEvents.clear();
    // An option change raises one event that is not stricter.
    text->SetOptions({ sgfoContainsAnyWords });
    text->SetText(QStringLiteral("a b"));
    EXPECT_EQ(FEvents, (TEvents { false, true })) << "a second word with any-words is stricter by the text";

    FEvents.clear();
    // A BeginUpdate and EndUpdate bracket merges its changes into one event, stricter only if
    // every change inside was stricter: a longer text plus a new flag filter give true, a longer
    // text plus an inversion give false.
    FFilters->BeginUpdate();
    text->SetText(QStringLiteral("a bc"));
    FFilters->Add(FTable->Flag, true, gfkUser);
    FFilters->EndUpdate();
    FFilters->BeginUpdate();
    text->SetText(QStringLiteral("a bcd"));
    text->SetInverted(true);
    FFilters->EndUpdate();
    FFilters->BeginUpdate();
    text->SetText(QStringLiteral("a bcde"));
    FFilters->EndUpdate();
    EXPECT_EQ(FEvents, (TEvents { true, false, true })) << "brackets: all stricter, mixed, one stricter";

    FEvents.clear();
    // Moving the flag filter to the front is reported as stricter, like an insert; freeing the
    // text filter removes it from the list and reports a plain change.
    FFilters->Filter(1)->SetIndexInOwner(0);
    FreeObject(FFilters->Filter(0));
    EXPECT_EQ(FEvents, (TEvents { true, false })) << "a move counts as adding; a removal is plain";

    FEvents.clear();
    // The first Clear empties the list with one event; the second finds nothing to remove and
    // stays silent.
    FFilters->Clear();
    FFilters->Clear();
    EXPECT_EQ(FEvents, (TEvents { false })) << "one event for Clear, none on an empty list";
}

TEST_F(GridFiltersTest, BracketedOperationsAndSetters)
{
    // An internal filter on the ID field is used so that the user-filter operations below must
    // leave it in place.
    FFilters->AddIDs({ QStringLiteral("A") }, gfkInternal, agfmInclude, false);
    FFilters->Add(FTable->Flag, true, gfkUser);
    FFilters->Add(FTable->Kind, std::vector<int> { 1, 2 }, gfkUser);
    FEvents.clear();

    auto* kinds = static_cast<TEnumGridFilter*>(FFilters->Filter(2));
    // Reordering and repeating the same values leaves the set {1, 2} unchanged, so no event is
    // raised.
    kinds->SetValues({ 2, 1, 1 });
    EXPECT_EQ(FEvents, TEvents {}) << "integer lists compare as sets";
    // Inverting and then deleting the two user filters each raise one event; only the internal ID
    // filter remains.
    FFilters->InvertUserFilters();
    FFilters->DeleteUserFilters();
    EXPECT_EQ(FEvents, (TEvents { false, false }));
    EXPECT_EQ(FFilters->FilterCount(), 1);
    EXPECT_FALSE(FFilters->HasUserFilters());

    auto copy = New<TGridFilters>();
    // The copy keeps the class, kind and field of the source filter, as the checks below confirm.
    copy->AddFiltersCopy(FFilters.get());
    ASSERT_EQ(copy->FilterCount(), 1);
    auto* ids = dynamic_cast<TRefGridFilter*>(copy->Filter(0));
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->Kind(), gfkInternal);
    EXPECT_EQ(ids->Field(), FTable->ID());
    // Find matches the field and one of the listed kinds, so the same ID field is not found when
    // only user filters are asked for.
    EXPECT_EQ(FFilters->Find(FTable->ID(), { gfkInternal }), FFilters->Filter(0));
    EXPECT_EQ(FFilters->Find(FTable->ID(), { gfkUser }), nullptr);

    TGridFilter* inserting = nullptr;
    // The inserting callback receives the very filter that Append then returns.
    FFilters->SetOnInserting([&](TGridFilters*, TGridFilter* AFilter) { inserting = AFilter; });
    TNotEmptyGridFilter* added = FFilters->Append(Make<TNotEmptyGridFilter>(FTable->Text));
    EXPECT_EQ(inserting, added);
}

TEST_F(GridFiltersTest, TextRuleVerdicts)
{
    struct Case
    {
        QString Value;
        QString Text;
        TStringGridFilterOptions Options;
        bool Passes;
    };
    // By default the text matches any substring, ignoring case and folding the two e letters
    // together; FullValue needs the whole value, StartOn a prefix, and multi-word text without a
    // word option is one substring, so "ян ли" fails on the shorter "Ян".
    const Case cases[] = {
        { QStringLiteral("Иванов Пётр"), QStringLiteral("петр"), {}, true },
        { QStringLiteral("ИВАНОВ ПЕТР"), QStringLiteral("пётр"), {}, true },
        { QStringLiteral("Иванов Пётр"), QStringLiteral("Петр"), { sgfoNoEE }, false },
        { QStringLiteral("Иванов"), QStringLiteral("иван"), { sgfoCaseSensitive }, false },
        { QStringLiteral("Иванов"), QStringLiteral("Иван"), { sgfoCaseSensitive }, true },
        { QStringLiteral("Иванов"), QStringLiteral("bdfy"), {}, true }, // typed in the wrong layout
        { QStringLiteral("Иванов"), QStringLiteral("bdfy"), { sgfoFullValue }, false },
        { QStringLiteral("Иван"), QStringLiteral("иван"), { sgfoFullValue }, true },
        { QStringLiteral("Сидоров Иван"), QStringLiteral("иван"), { sgfoStartOn }, false },
        { QStringLiteral("Иван Сидоров"), QStringLiteral("иван"), { sgfoStartOn }, true },
        { QStringLiteral("Ян"), QStringLiteral("ян ли"), { sgfoContainsAnyWords }, true },
        { QStringLiteral("Ян"), QStringLiteral("ян ли"), {}, false }, // shorter than the text
        { QStringLiteral("Сидоров Иван"), QStringLiteral("иван петр"), { sgfoContainsAllWords }, false },
        { QStringLiteral("Петр Иванов"), QStringLiteral("иван петр"), { sgfoContainsAllWords }, true },
        { QStringLiteral("Петр Иванов"), QStringLiteral("иван олег"), { sgfoContainsAnyWords }, true },
    };
    for (const Case& c : cases) {
        // Each case uses a single posted record, which CurrentAccepted tests as the current one.
        FTable->Add(QStringLiteral("R"));
        FTable->Text->SetValue(c.Value);
        FTable->Post();
        TStringGridFilter* filter = FFilters->Append(Make<TStringGridFilter>(FTable->Text));
        filter->SetOptions(c.Options);
        filter->SetText(c.Text);
        EXPECT_EQ(FFilters->CurrentAccepted(), c.Passes)
            << c.Text.toStdString() << " in " << c.Value.toStdString();
        // Filters are cleared before the table so the next case starts with an empty list and no
        // records.
        FFilters->Clear();
        FTable->Clear();
    }
}

TEST_F(GridFiltersTest, PhoneRuleUsesDigitsOfThePhoneFieldItself)
{
    FTable->Add(QStringLiteral("R"));
    // The same number goes into the phone field and the text field, so only the field kind differs
    // between the last case and the rest.
    FTable->Phone->SetValue(QStringLiteral("+7 (912) 345-67-89"));
    FTable->Text->SetValue(QStringLiteral("+7 (912) 345-67-89"));
    FTable->Post();
    struct Case
    {
        TQelField* Field;
        QString Text;
        bool Passes;
    };
    const Case cases[] = {
        { FTable->Phone, QStringLiteral("8 912 345 67 89"), true },
        { FTable->Phone, QStringLiteral("912 34"), true },
        { FTable->Phone, QStringLiteral("8912"), false }, // only eleven digits turn 8 into 7
        { FTable->Phone, QStringLiteral("912-x"), false }, // a letter: plain text comparison
        { FTable->Phone, QStringLiteral("(912)"), true },
        { FTable->Text, QStringLiteral("8 912 345 67 89"), false }, // no phone mode for a text field
    };
    for (const Case& c : cases) {
        // The phone cases compare digits only: the eleven digits of "8 912 345 67 89" turn into
        // 79123456789, "912 34" and "(912)" are digit substrings, and "8912" stays as it is and is
        // not found.
        TStringGridFilter* filter = FFilters->Append(Make<TStringGridFilter>(c.Field));
        filter->SetText(c.Text);
        EXPECT_EQ(FFilters->CurrentAccepted(), c.Passes) << c.Text.toStdString();
        FFilters->Clear();
    }
}

TEST_F(GridFiltersTest, ValueRulesVerdicts)
{
    FTable->Add(QStringLiteral("R"));
    FTable->Day->SetValue(EncodeDate(2026, 5, 10));
    FTable->Hour->SetValue(EncodeTime(14, 30, 0, 0));
    FTable->Count->SetValue(5);
    // The case names below read raw 125000 as 12.5 and raw 130000 as 13.
    FTable->Amount->SetAsVariant(Variant(Currency::FromRaw(125000)));
    FTable->Kind->SetValue(2);
    FTable->Flag->SetValue(true);
    FTable->Parent->SetValue(QStringLiteral("P"));
    FTable->Groups->SetAsVariant(Variant(QStringLiteral("a")));
    FTable->Text->SetValue(QStringLiteral("yes"));
    FTable->Post();

    // Each helper returns the filter upcast to the base owner, so filters of different classes fit
    // in one Case array.
    auto interval = [&](TQelField* AField, const Variant& AFrom, const Variant& ATo) {
        auto filter = Make<TValueIntervalGridFilter>(AField);
        filter->SetValueFrom(AFrom);
        filter->SetValueTo(ATo);
        return TOwnedPtr<TGridFilter>(filter.release());
    };
    auto refs = [&](TQelField* AField, TIDs AIDs, TArrayGridFilterMode AMode) {
        auto filter = Make<TRefGridFilter>(AField);
        filter->SetIDs(AIDs);
        filter->SetMode(AMode);
        return TOwnedPtr<TGridFilter>(filter.release());
    };
    auto enums = [&](std::vector<int> AValues) {
        auto filter = Make<TEnumGridFilter>(FTable->Kind);
        filter->SetValues(AValues);
        return TOwnedPtr<TGridFilter>(filter.release());
    };
    auto boolean = [&](TQelField* AField, bool AValue) {
        auto filter = Make<TBooleanGridFilter>(AField);
        filter->SetValue(AValue);
        return TOwnedPtr<TGridFilter>(filter.release());
    };
    const TIDs ab { QStringLiteral("a"), QStringLiteral("b") };
    struct Case
    {
        const char* Name;
        TOwnedPtr<TGridFilter> Filter;
        bool Passes;
    };
    // Interval bounds are inclusive and a null bound is open; bounds given as an integer, double,
    // currency or date variant are compared with the field's own value, and an empty field fails
    // even under a huge upper bound.
    Case cases[] = {
        { "count in 1..5", interval(FTable->Count, 1, 5), true },
        { "count from 6", interval(FTable->Count, 6, Variant::Null()), false },
        { "amount 12.5 up to 12.5 as double", interval(FTable->Amount, Variant::Null(), 12.5), true },
        { "amount from currency 13",
            interval(FTable->Amount, Variant(Currency::FromRaw(130000)), Variant::Null()), false },
        { "day from a date",
            interval(FTable->Day, Variant::FromDate(EncodeDate(2026, 5, 10)), Variant::Null()), true },
        { "day up to a double", interval(FTable->Day, Variant::Null(), EncodeDate(2026, 5, 9) + 0.0), false },
        { "an empty field fails", interval(FTable->DayOver, Variant::Null(), 1e9), false },
        { "enum 1,2", enums({ 1, 2 }), true },
        { "enum 3", enums({ 3 }), false },
        { "empty enum fails", enums({}), false },
        { "flag true", boolean(FTable->Flag, true), true },
        { "text yes as true", boolean(FTable->Text, true), true },
        { "ref include", refs(FTable->Parent, { QStringLiteral("P") }, agfmInclude), true },
        { "ref exclude", refs(FTable->Parent, { QStringLiteral("P") }, agfmExclude), false },
        { "ID", refs(FTable->ID(), { QStringLiteral("R") }, agfmExcludeAll), true },
        { "refs include", refs(FTable->Groups, ab, agfmInclude), true },
        { "refs equal", refs(FTable->Groups, ab, agfmEqual), false },
        { "refs exclude", refs(FTable->Groups, ab, agfmExclude), false },
        { "refs include all", refs(FTable->Groups, ab, agfmIncludeAll), false },
        { "refs exclude all", refs(FTable->Groups, ab, agfmExcludeAll), true },
        { "empty IDs fail", refs(FTable->Groups, {}, agfmExcludeAll), false },
    };
    for (Case& c : cases) {
        // The moved-from filter is now the only one in the list, so Filter(0) below refers to it;
        // inverting it must flip every verdict, including the failing ones.
        FFilters->Append(std::move(c.Filter));
        EXPECT_EQ(FFilters->CurrentAccepted(), c.Passes) << c.Name;
        FFilters->Filter(0)->SetInverted(true);
        EXPECT_EQ(FFilters->CurrentAccepted(), !c.Passes) << c.Name << " inverted";
        FFilters->Clear();
    }

    auto time = Make<TTimeGridFilter>(FTable->Hour);
    // The bounds 14:00 to 15:00 include the record's 14:30.
    time->SetValueFrom(EncodeTime(14, 0, 0, 0));
    time->SetValueTo(EncodeTime(15, 0, 0, 0));
    FFilters->Append(std::move(time));
    EXPECT_TRUE(FFilters->CurrentAccepted());

    // An inverted empty text has no value and passes.
    FFilters->Clear();
    TStringGridFilter* empty = FFilters->Append(Make<TStringGridFilter>(FTable->Text));
    empty->SetInverted(true);
    EXPECT_TRUE(FFilters->CurrentAccepted());
}

// A time kept in GMT reads back as the local time it shows (to the
// millisecond); a bound of that very minute takes it in, whatever the last
// bits of the conversion.
TEST_F(GridFiltersTest, TimeBoundsTakeInTheTimeOfTheirOwnMinute)
{
    // The offset hook returns three hours, which SetValueLocal uses to convert local time to GMT;
    // the hook is cleared at the end of the test.
    SetQelUtcOffsetHook([] { return 3 * 3600; });
    // The record is only edited, never posted, so each new value is written into the same current
    // record and Cancel discards it at the end.
    FTable->Add(QStringLiteral("R"));
    auto time = Make<TTimeGridFilter>(FTable->HourGMT);
    TTimeGridFilter* filter = FFilters->Append(std::move(time));
    int missed = 0;
    // The loop samples every seventh minute of the day; for example, minute 210 gives the local
    // time 210 / 1440 = 0.145833 of a day, and both bounds are set to that same value.
    for (int minute = 0; minute < 24 * 60; minute += 7) {
        const TDateTime local = minute / 1440.0;
        FTable->HourGMT->SetValueLocal(local);
        filter->SetValueFrom(Variant::FromDate(local));
        filter->SetValueTo(Variant::FromDate(local));
        if (!FFilters->CurrentAccepted())
            ++missed;
    }
    EXPECT_EQ(missed, 0);
    FTable->Cancel();
    // Clearing the hook here, as well as in SetUp, keeps the three-hour offset from reaching tests
    // that do not reset hooks.
    SetQelUtcOffsetHook({});
}

TEST_F(GridFiltersTest, DateOverYearsAcrossTheYearEnd)
{
    struct Case
    {
        TDateTime Birthday;
        bool Passes;
    };
    // The period runs from 20 December 2026 to 10 January 2027: 5 January falls in 2027 and 25
    // December in 2026, so both pass, while 1 February and 29 February lie outside.
    const Case cases[] = {
        { EncodeDate(1990, 1, 5), true }, // moved into the finish's year
        { EncodeDate(1985, 12, 25), true },
        { EncodeDate(1990, 2, 1), false },
        { EncodeDate(1988, 2, 29), false },
    };
    for (const Case& c : cases) {
        FTable->Add(QStringLiteral("R"));
        FTable->DayOver->SetValue(c.Birthday);
        FTable->Post();
        auto filter = Make<TDateGridFilter>(FTable->DayOver);
        filter->SetCustomPeriod(MakeDatePeriod(EncodeDate(2026, 12, 20), EncodeDate(2027, 1, 10)));
        FFilters->Append(std::move(filter));
        EXPECT_EQ(FFilters->CurrentAccepted(), c.Passes) << c.Birthday;
        FFilters->Clear();
        FTable->Clear();
    }
    // 29 February is 1 March in a common year.
    FTable->Add(QStringLiteral("R"));
    FTable->DayOver->SetValue(EncodeDate(1988, 2, 29));
    FTable->Post();
    auto leap = Make<TDateGridFilter>(FTable->DayOver);
    // In the common year 2027, 29 February counts as 1 March, so the period from 1 to 2 March
    // takes it in.
    leap->SetCustomPeriod(MakeDatePeriod(EncodeDate(2027, 3, 1), EncodeDate(2027, 3, 2)));
    FFilters->Append(std::move(leap));
    EXPECT_TRUE(FFilters->CurrentAccepted());
}

TEST_F(GridFiltersTest, ParentRecordRuleFollowsTheTreeAndStopsOnACycle)
{
    // Each record is posted before the next one is added, so every parent link refers to a stored
    // record or to nothing.
    auto add = [&](const QString& AID, const QString& AParent, const QString& ATop) {
        FTable->Add(AID);
        FTable->Parent->SetValue(AParent);
        FTable->TopName->SetValue(ATop);
        FTable->Post();
    };
    add(QStringLiteral("ROOT"), QString(), QStringLiteral("Hotel"));
    add(QStringLiteral("MID"), QStringLiteral("ROOT"), QStringLiteral("Floor"));
    add(QStringLiteral("LEAF"), QStringLiteral("MID"), QStringLiteral("Room"));
    add(QStringLiteral("ORPHAN"), QStringLiteral("GONE"), QStringLiteral("Hotel"));
    add(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Hotel"));
    add(QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("Hotel"));
    add(QStringLiteral("SELF"), QStringLiteral("SELF"), QStringLiteral("Hotel"));

    // LEAF reaches ROOT through MID and takes the root's "Hotel"; ORPHAN's parent is missing, and
    // A, B and SELF loop back on themselves, so they fail even though their own TopName is
    // "Hotel".
    TStringGridFilter* filter = FFilters->Append(Make<TStringGridFilter>(FTable->TopName));
    filter->SetText(QStringLiteral("hotel"));
    const std::pair<QString, bool> cases[] = {
        { QStringLiteral("LEAF"), true },
        { QStringLiteral("ROOT"), true },
        { QStringLiteral("ORPHAN"), false },
        { QStringLiteral("A"), false },
        { QStringLiteral("SELF"), false },
    };
    for (const auto& [id, passes] : cases) {
        // Locate sets the record under test, and the filter must leave the cursor on it after
        // walking the parent chain.
        ASSERT_TRUE(FTable->Locate(id));
        EXPECT_EQ(FFilters->CurrentAccepted(), passes) << id.toStdString();
        EXPECT_EQ(FTable->Cur(), id) << "the read bracket restores the cursor";
    }
}

TEST_F(GridFiltersTest, ADestroyedFieldLeavesEveryFilterAndFreesEmptiedOnes)
{
    FFilters->Add(FTable->Flag, true, gfkUser);
    TStringGridFilter* text = FFilters->Append(Make<TStringGridFilter>(FTable->Text));
    // The text filter now searches two fields, one of which it shares with the flag filter.
    text->SetFields({ FTable->Text, FTable->Flag });
    text->SetText(QStringLiteral("x"));
    FEvents.clear();

    // The destroying notice carries the field pointer cast to an integer; the flag filter loses
    // its only field and is freed, the text filter keeps Text, and one plain event results.
    FTable->Notify(QelNotifyFieldDestroying, reinterpret_cast<intptr_t>(FTable->Flag));
    ASSERT_EQ(FFilters->FilterCount(), 1);
    EXPECT_EQ(FFilters->Filter(0), text);
    EXPECT_EQ(text->Fields(), std::vector<TQelField*> { FTable->Text });
    EXPECT_EQ(FEvents, (TEvents { false }));
}

TEST_F(GridFiltersTest, SaveAndLoadEveryClassThroughKnotText)
{
    // One filter of each class is saved, reloaded and saved again, and the second save must give
    // exactly the same text.
    std::vector<TOwnedPtr<TGridFilter>> filters;
    auto text = Make<TStringGridFilter>(FTable->Text);
    text->SetText(QStringLiteral("Пётр"));
    text->SetOptions({ sgfoStartOn, sgfoNoEE });
    text->SetInverted(true);
    filters.push_back(std::move(text));
    auto date = Make<TDateGridFilter>(FTable->Day);
    // The finish is zero, so only CustomFrom is written and CustomTo is left out.
    date->SetCustomPeriod(MakeDatePeriod(EncodeDate(2026, 1, 2), 0));
    filters.push_back(std::move(date));
    auto interval = Make<TValueIntervalGridFilter>(FTable->Count);
    // Only the upper bound is set, so ValueFrom stays null and is not written.
    interval->SetValueTo(2.5);
    filters.push_back(std::move(interval));
    auto boolean = Make<TBooleanGridFilter>(FTable->Flag);
    filters.push_back(std::move(boolean));
    auto enums = Make<TEnumGridFilter>(FTable->Kind);
    enums->SetValues({ 3, 1 });
    filters.push_back(std::move(enums));
    auto refs = Make<TRefGridFilter>(FTable->Groups);
    refs->SetIDs({ QStringLiteral("a"), QStringLiteral("b") });
    refs->SetMode(agfmIncludeAll);
    filters.push_back(std::move(refs));
    filters.push_back(Make<TEmptyGridFilter>(FTable->Text));

    // Every key must appear somewhere in the combined text of all saves.
    const QStringList expected = {
        QStringLiteral("Inverted"),
        QStringLiteral("Text"),
        QStringLiteral("StartOn"),
        QStringLiteral("NoEE"),
        QStringLiteral("DateFastFilter"),
        QStringLiteral("CustomFrom"),
        QStringLiteral("ValueTo"),
        QStringLiteral("Value"),
        QStringLiteral("Values"),
        QStringLiteral("IDs"),
        QStringLiteral("Mode"),
    };
    QString allText;
    for (const auto& source : filters) {
        auto knot = TKnot::CreateEx(QStringLiteral("Filter"));
        source->Save(knot.get());
        const QString saved = knot->AsText();
        allText += saved;

        auto loadedKnot = TKnot::CreateEx(QStringLiteral("Filter"));
        // Going through text and a new knot makes sure the round trip depends only on the saved
        // text, not on the first knot object.
        loadedKnot->SetAsText(saved);
        // CreateSame builds a filter of the source's class with the given kind; Load must then
        // restore its field, value and inversion.
        TOwnedPtr<TGridFilter> loaded = source->CreateSame(gfkUser);
        loaded->Load(loadedKnot.get());
        auto again = TKnot::CreateEx(QStringLiteral("Filter"));
        loaded->Save(again.get());
        EXPECT_EQ(again->AsText(), saved) << source->ClassName().toStdString();
        EXPECT_EQ(loaded->Inverted(), source->Inverted());
    }
    for (const QString& name : expected)
        EXPECT_TRUE(allText.contains(name)) << name.toStdString();
    EXPECT_FALSE(allText.contains(QStringLiteral("CustomTo"))) << "a zero bound is not written";
    EXPECT_FALSE(allText.contains(QStringLiteral("ValueFrom"))) << "a null bound is not written";

    // Loaded inside a list, the setters report.
    auto knot = TKnot::CreateEx(QStringLiteral("Filter"));
    // A knot written by hand with only the Text key is enough to set the text.
    knot->WriteStr(QStringLiteral("Text"), QStringLiteral("abc"));
    TStringGridFilter* inList = FFilters->Append(Make<TStringGridFilter>(FTable->Text));
    FEvents.clear();
    // Loading into a filter that is already in the list goes through its setters, so changing the
    // text from empty to "abc" raises one stricter event.
    inList->Load(knot.get());
    EXPECT_EQ(FEvents, (TEvents { true }));
}

namespace {

// A clock that always returns the time the test sets, so that date filters see a chosen "now".
class TFixedClock : public IClockProvider
{
public:
    TDateTime Time = 0;
    TDateTime Now() override { return Time; }
    // Tick counts are not needed here and always read zero.
    int64_t TickCount() override { return 0; }
};

} // namespace

TEST_F(GridFiltersTest, UpdateByDateChangeFollowsTheNewDate)
{
    TFixedClock clock;
    clock.Time = EncodeDate(2026, 12, 12) + EncodeTime(23, 59, 0, 0);
    // The clock is a local object, so it is unset at the end of the test, before it goes out of
    // scope.
    SetClockProvider(&clock);
    // The test log captures the lines written while it exists, so the log line checked below can
    // be found.
    TTestLog log;

    // The filter named yesterday starts at 11 December, one day before the clock's 12 December;
    // the second filter gets a custom period that does not move with the clock.
    TDateGridFilter* yesterday = FFilters->Add(FTable->Day, 27, gfkUser);
    TDateGridFilter* custom = FFilters->Add(FTable->Day, 1, gfkUser);
    custom->SetCustomPeriod(MakeDatePeriod(EncodeDate(2026, 1, 1), EncodeDate(2026, 1, 2)));
    EXPECT_EQ(yesterday->Period().Start, EncodeDate(2026, 12, 11));

    // Moving the clock two minutes, past midnight, is enough to change the date.
    clock.Time = EncodeDate(2026, 12, 13) + EncodeTime(0, 1, 0, 0);
    FEvents.clear();
    // UpdateByDateChange recomputes only the periods that depend on today, shifting yesterday to
    // 12 December, leaving the custom period as it was, and raising one event that is not
    // stricter.
    FFilters->UpdateByDateChange();
    EXPECT_EQ(yesterday->Period().Start, EncodeDate(2026, 12, 12));
    EXPECT_EQ(yesterday->Period().Finish, EncodeDate(2026, 12, 12));
    EXPECT_EQ(custom->Period().Start, EncodeDate(2026, 1, 1));
    EXPECT_EQ(FEvents, (TEvents { false }));
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;GridFilters.UpdateByDateChange")));
    SetClockProvider(nullptr);
}
