// Archives over a database folder, the marks table, the style marks give a
// record and the automatic marks set at post time.
#include "QelDataBaseTestSupport.h"

#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/unImages.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTransactions.h"
#include "support/TestLog.h"

#include <climits>

namespace {

class TArchOwnersTable : public TQelTable
{
    // Grants TObjectFactory access to the protected constructor, so the factory behind CreateTable
    // can build the table.
    friend struct ::TObjectFactory;

protected:
    TArchOwnersTable() = default;
    // The owners have only a name; the link to them lives in the items tables.
    void CreateFields() override { AddNameField(); }
};

// Records owned by a record of the owners table; AKeep: the owner field
// keeps them out of the owner's archive.
template <bool AKeep> class TArchItemsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    // Each instantiation, true and false, has its own copy, which CreateFields reads when the
    // table is created; the test sets both before creating either items table.
    static inline TQelTable* OwnersTable = nullptr;
    // Set by CreateFields; Add uses it to write each item's owner ID.
    TQelRefField* OwnerRef = nullptr;

protected:
    TArchItemsTable() = default;
    void CreateFields() override
    {
        // Every items table links to its owner table. With AKeep the extra flag keeps its records
        // out of the owner's archive, which the test checks: K1 keeps index 0, and Kept is never
        // marked or loaded.
        TQelFieldOptions options { foLinkToOwnerTable };
        if (AKeep)
            options.Include(foLinkToOwnerTableNoArchiveByOwner);
        OwnerRef = AddRefField(QStringLiteral("Owner"), QStringLiteral("Owner"), OwnersTable, options);
        AddNameField();
    }
};

// A table with marks that counts the automatic-mark checks.
class TMarkedTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    TQelIntegerField* Count = nullptr;
    // Incremented on each automatic-mark check, before the base check runs.
    // AutomaticMarksAtPostTime uses it to see whether a post evaluated marks at all: 0 with only
    // manual marks, 1 after one post with an automatic mark.
    int Checks = 0;
    bool CheckCurrentAutomaticMarkForCurrent(TMarksTable* AMarksTable) override
    {
        ++Checks;
        return TQelTable::CheckCurrentAutomaticMarkForCurrent(AMarksTable);
    }

protected:
    TMarkedTable() = default;
    void CreateFields() override
    {
        AddNameField();
        // Full int range, so negative counts are allowed; the COUNT macro is what the formulas
        // "{COUNT}>5" and "{COUNT}>>" refer to.
        Count = AddIntegerField(QStringLiteral("Count"), QStringLiteral("Count"), {}, INT_MIN, INT_MAX);
        Count->SetMacro(QStringLiteral("COUNT"));
    }
};

// Used both to create the staff table and, in the EmployeesTable hook, to find it again in the
// same database.
const TQelTableSlot StaffSlot { "Staff" };

// The staff: its marks table is "EmployeeGroups".
class TStaffTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    TQelTable* CreateMarksTable() override
    {
        // Replaces the default marks table, which is named after its owner (as "GoodsMarks"), with
        // one named "EmployeeGroups" and char name "P1".
        return CreateMarksTableEx(QStringLiteral("EmployeeGroups"), QStringLiteral("P1"));
    }

protected:
    TStaffTable() = default;
    void CreateFields() override { AddNameField(); }
};

class MarksTableTest : public DataBaseFixture
{
protected:
    void SetUp() override
    {
        DataBaseFixture::SetUp();
        // Switches to US English so captions and descriptions compare against English text;
        // TearDown restores the saved language.
        FSavedLanguage = Localization().ActiveLanguage();
        Localization().SetActiveLanguage(LangEnglishUS);
    }
    void TearDown() override
    {
        Localization().SetActiveLanguage(FSavedLanguage);
        // Frees the layer image lists that MarksTableFieldsAndKinds builds with
        // CreateLayerImagesLists, so later tests start without them.
        FreeLayerImagesLists();
        DataBaseFixture::TearDown();
    }

    // Appends a record with the given ID and name, writes the owner only when a ref field is
    // passed, then posts.
    static void Add(TQelTable* ATable, const TID& AID, const QString& AName, TQelRefField* AOwner = nullptr,
        const TID& AOwnerID = TID())
    {
        ATable->AppendWithID(AID);
        ATable->Name()->SetValue(AName);
        if (AOwner)
            AOwner->SetValue(AOwnerID);
        ATable->Post();
    }
    // Fails the expectation when the ID is absent; the returned value is the archive index the
    // record was marked with, 0 when unmarked.
    static int Archive(TQelTable* ATable, const TID& AID)
    {
        EXPECT_TRUE(ATable->Locate(AID));
        return ATable->InArchive()->Value();
    }

    // A marks table with its owner in an in-memory database.
    struct TMarked
    {
        // Each TMarked owns a fresh database, so marks and check counters never carry over between
        // tests.
        std::unique_ptr<TQelDataBase> DataBase = std::make_unique<TQelDataBase>();
        TMarkedTable* Table = nullptr;
        TMarksTable* Marks = nullptr;
    };
    static std::unique_ptr<TMarked> NewMarked()
    {
        auto result = std::make_unique<TMarked>();
        // qtoUseMarksTable makes the table build its marks table, which the cast retrieves as a
        // TMarksTable; that table is named after "Goods".
        result->Table = result->DataBase->CreateTable<TMarkedTable>(
            QStringLiteral("M"), QStringLiteral("Goods"), { qtoUseMarksTable });
        result->Marks = dynamic_cast<TMarksTable*>(result->Table->MarksTable());
        result->Table->IncRefCount();
        result->Marks->IncRefCount();
        return result;
    }
    struct TMark
    {
        const char* ID;
        // The defaults give a mark with no colour, priority 0, not bold and no period. A From or
        // To of 0 leaves that side of the period open, because AddMark writes them only when
        // nonzero.
        TColor Color = clNone;
        int Priority = 0;
        bool Bold = false;
        TDateTime From = 0;
        TDateTime To = 0;
    };
    static void AddMark(TMarksTable* AMarks, const TMark& AMark)
    {
        // The ID doubles as the name, and kind 0 makes it a mark that is never evaluated by
        // formula.
        AMarks->AppendWithID(QString::fromLatin1(AMark.ID));
        AMarks->Name()->SetValue(QString::fromLatin1(AMark.ID));
        AMarks->Kind()->SetValue(0);
        AMarks->Color()->SetValueColor(AMark.Color);
        AMarks->Priority()->SetValue(AMark.Priority);
        AMarks->Bold()->SetValue(AMark.Bold);
        if (AMark.From)
            AMarks->ActualFrom()->SetValue(AMark.From);
        if (AMark.To)
            AMarks->ActualTo()->SetValue(AMark.To);
        AMarks->Post();
    }
    // Kind defaults to 1, the automatic kind. The priority comes from RecordCount after the
    // append, so marks added later get larger priorities.
    static void AddAutomatic(TMarksTable* AMarks, const TID& AID, const QString& AFormula, int AKind = 1)
    {
        AMarks->AppendWithID(AID);
        AMarks->Name()->SetValue(AID);
        AMarks->Kind()->SetValue(AKind);
        AMarks->Priority()->SetValue(AMarks->RecordCount());
        AMarks->Formula()->SetValue(AFormula);
        AMarks->Post();
    }
    // Edits the record if it exists; otherwise appends it with its ID as name. Then posts the new
    // count, and each post is where automatic marks are checked against the record.
    static void PostCount(TMarkedTable* ATable, const TID& AID, int ACount)
    {
        if (ATable->Locate(AID))
            ATable->Edit();
        else {
            ATable->AppendWithID(AID);
            ATable->Name()->SetValue(AID);
        }
        ATable->Count->SetValue(ACount);
        ATable->Post();
    }

    uint16_t FSavedLanguage = 0;
};

} // namespace

TEST_F(MarksTableTest, ArchivingFollowsOwnedRecordsInOneTransaction)
{
    // Open gives a database on the fixture's data folder, so DataFiles can list the files that
    // transactions write.
    auto db = Open();
    auto* owners
        = db->CreateTable<TArchOwnersTable>(QStringLiteral("A"), QStringLiteral("Owners"), { qtoArchiving });
    TArchItemsTable<false>::OwnersTable = owners;
    TArchItemsTable<true>::OwnersTable = owners;
    auto* items = db->CreateTable<TArchItemsTable<false>>(
        QStringLiteral("B"), QStringLiteral("Items"), { qtoArchiving });
    auto* kept = db->CreateTable<TArchItemsTable<true>>(
        QStringLiteral("K"), QStringLiteral("Kept"), { qtoArchiving });
    // Both items tables count as sub tables of the owners through their owner link, the kept one
    // included; the keep flag only changes archiving.
    ASSERT_EQ(owners->SubTableCount(), 2);
    // The extra references taken here are released by the DecRefCount loop at the end.
    for (TQelTable* table :
        { static_cast<TQelTable*>(owners), static_cast<TQelTable*>(items), static_cast<TQelTable*>(kept) })
        table->IncRefCount();
    db->BeginTransaction(qtpNormal);
    // O1 owns I1, I2 and K1, and O2 owns I3. All six appends go into one transaction, whose file
    // is already in the list taken as before.
    Add(owners, "O1", "First");
    Add(owners, "O2", "Second");
    Add(items, "I1", "a", items->OwnerRef, "O1");
    Add(items, "I2", "b", items->OwnerRef, "O1");
    Add(items, "I3", "c", items->OwnerRef, "O2");
    Add(kept, "K1", "k", kept->OwnerRef, "O1");
    db->EndTransaction();
    // The file list before marking; exactly one more file is expected after it.
    const QStringList before = DataFiles();

    // As the list command calls it: one transaction bracket around it.
    TTestLog log;
    db->BeginTransaction(qtpNormal);
    owners->BeginUpdate();
    // "Missing" has no record and must not stop the call. Only O1 and the non-kept items it owns
    // (I1, I2) get index 1; I3 under O2 and K1 in the kept table stay 0.
    owners->MarkRecordsToArchive({ "O1", "Missing" }, 1);
    owners->EndUpdate();
    db->EndTransaction();

    EXPECT_EQ(Archive(owners, "O1"), 1);
    EXPECT_EQ(Archive(owners, "O2"), 0);
    EXPECT_EQ(Archive(items, "I1"), 1);
    EXPECT_EQ(Archive(items, "I2"), 1);
    EXPECT_EQ(Archive(items, "I3"), 0);
    EXPECT_EQ(Archive(kept, "K1"), 0); // kept in the main file
    const QStringList lines = log.Lines();
    // On failure the joined log is printed to show what was actually logged.
    EXPECT_TRUE(lines.contains("I;Owners.MarkRecordsToArchive 2")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("I;MarkSubTableRecords 2"));
    EXPECT_TRUE(lines.contains("I;Items.MarkRecordsToArchive 2"));
    EXPECT_FALSE(lines.join('\n').contains("Kept.MarkRecordsToArchive"));

    // One transaction file with one edit each, carrying the new index.
    const QStringList after = DataFiles();
    // One extra file: the marking bracket writes a single transaction, not one per table.
    ASSERT_EQ(after.size(), before.size() + 1);
    TQelTransaction written;
    written.LoadFromFile(DataPath() + after.last());
    QStringList actions;
    // Only Edit actions are collected, each with its record ID and, under ACH, the archive index.
    // The owner comes first and its items after; there is nothing for K1 or "Missing".
    for (TKnot* action = written.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
        if (action->Name().endsWith(QStringLiteral(".Edit")))
            actions << action->Name() + " " + action->ReadStr(u"ID") + " " + action->ReadStr(u"ACH");
    EXPECT_EQ(actions, (QStringList { "Owners.Edit O1 1", "Items.Edit I1 1", "Items.Edit I2 1" }));

    // Index 0 clears it again.
    owners->MarkRecordsToArchive({ "O1" }, 0);
    // Index 0 is not stored as 0: InArchive becomes null for the owner and for the item that
    // followed it.
    EXPECT_TRUE(owners->Locate(QStringLiteral("O1")));
    EXPECT_TRUE(owners->InArchive()->IsNull());
    EXPECT_TRUE(items->Locate(QStringLiteral("I1")));
    EXPECT_TRUE(items->InArchive()->IsNull());

    // Loading the archives descends into the archiving sub tables only.
    log.Clear();
    // Kept was created with qtoArchiving too, yet because of its keep flag it neither gets
    // NeedArchivesLoaded nor has archive file 1 flagged for loading; Items gets both.
    owners->NeedArchivesLoaded();
    const QStringList loadLines = log.Lines();
    EXPECT_TRUE(loadLines.contains("I;Owners.NeedArchivesLoaded")) << loadLines.join('\n').toStdString();
    EXPECT_TRUE(loadLines.contains("I;LoadSubArchives 2"));
    EXPECT_TRUE(loadLines.contains("I;Items.NeedArchivesLoaded"));
    EXPECT_FALSE(loadLines.join('\n').contains("Kept.NeedArchivesLoaded"));
    EXPECT_TRUE(items->Files()->Files(1)->NeedLoad());
    EXPECT_FALSE(kept->Files()->Files(1)->NeedLoad());
    for (TQelTable* table :
        { static_cast<TQelTable*>(owners), static_cast<TQelTable*>(items), static_cast<TQelTable*>(kept) })
        table->DecRefCount();
}

TEST_F(MarksTableTest, MarksTableFieldsAndKinds)
{
    // Needed so LayerImages16 can find the layered image of kind 1; TearDown frees the lists.
    CreateLayerImagesLists();
    auto marked = NewMarked();
    TMarksTable* marks = marked->Marks;
    // Formula is at index 12 and Notes comes last, an order that
    // EmployeeGroupsLookUpIntoThemselves relies on when two lookups are inserted after Formula.
    QStringList names;
    for (int i = 0; i < marks->FieldCount(); ++i)
        names << marks->Fields(i)->FieldName();
    // No employees table here: the two employee-mark lookups are left out.
    EXPECT_EQ(names,
        (QStringList { "ID", "ActualFrom", "ActualFromWD", "ActualTo", "ActualToWD", "Name", "Kind", "Color",
            "Bold", "Italic", "Priority", "EnabledForNewRecords", "Formula", "Notes" }));
    // The marks table is named "Goods" plus "Marks". Its formula field links to the owner table,
    // where the COUNT macro is defined.
    EXPECT_EQ(marks->TableName(), QStringLiteral("GoodsMarks"));
    EXPECT_EQ(marks->OwnerTable(), marked->Table);
    EXPECT_EQ(marks->Formula()->LinksTable(), marked->Table);
    EXPECT_EQ(marks->ImageIndex(), 170);
    EXPECT_EQ(marks->Kind()->Options(), (TQelFieldOptions { foHideByDefault, foRequired }));
    EXPECT_EQ(
        marks->Formula()->Options(), (TQelFieldOptions { foMinor, foWidthLonger, foTrimLeft, foTrimRight }));
    // Priority takes the full int range, and the default sort is by name only.
    EXPECT_EQ(marks->Priority()->MinValue(), INT_MIN);
    EXPECT_EQ(marks->SortFieldsByDefault(), (std::vector<TQelField*> { marks->Name() }));
    // Kind 1 is image 170 with 172 laid over it in the top left corner.
    ASSERT_EQ(marks->Kind()->Enum()->Items().size(), 2u);
    EXPECT_EQ(marks->Kind()->Enum()->Items()[0]->ImageIndex(), 170);
    // The automatic kind's image is the result index of a layered image, found back through
    // FindByResult; GetImageIndexEx maps kinds 0 and 1 to the same two images.
    const int automatic = marks->Kind()->Enum()->Items()[1]->ImageIndex();
    const TLayerImage* layered = LayerImages16()->FindByResult(automatic);
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(layered->BaseImageIndex(), 170);
    EXPECT_EQ(layered->Over16(), 172);
    EXPECT_EQ(layered->ShiftX(), 0);
    EXPECT_EQ(marks->GetImageIndexEx(1), automatic);
    EXPECT_EQ(marks->GetImageIndexEx(0), 170);
}

TEST_F(MarksTableTest, MarksStylePrioritiesTiesAndPeriods)
{
    auto marked = NewMarked();
    TMarksTable* marks = marked->Marks;
    // Periods are set relative to the program clock's date: Old ended yesterday and Future starts
    // tomorrow, so both are inactive despite priority 100.
    const TDateTime today = ProgramClockDate();
    // Colours are in BGR byte order, so red is 0x0000FF and blue is 0xFF0000.
    const TColor red = 0x0000FF, blue = 0xFF0000, green = 0x008000;
    AddMark(marks, { "R5", red, 5 });
    AddMark(marks, { "B5", blue, 5, true });
    AddMark(marks, { "R3", red, 3 });
    AddMark(marks, { "B7", blue, 7 });
    AddMark(marks, { "Old", green, 100, true, 0, today - 1 });
    AddMark(marks, { "Future", green, 100, true, today + 1, 0 });
    AddMark(marks, { "Plain", clNone, 50 });
    struct TCase
    {
        TIDs Marks;
        bool SetColor;
        TColor Color;
        bool Bold;
    } cases[] = {
        { { "R5", "B5" }, true, red, true }, // a tie keeps the first listed
        { { "B5", "R5" }, true, blue, true },
        { { "R3", "B7" }, true, blue, false },
        { { "B7", "R3" }, true, blue, false },
        { { "Old" }, false, clNone, false }, // expired
        { { "Future" }, false, clNone, false }, // not yet
        { { "Plain", "R3" }, true, red, false }, // no colour of its own
        { { "Missing" }, false, clNone, false },
    };
    // Colour and bold are chosen separately. For R5,B5 the tie keeps red from the first listed,
    // yet B5 still makes the style bold. Between R3 and B7 the larger priority 7 wins in either
    // order. Plain, with no colour at priority 50, doesn't hide R3's red, and an unknown ID is
    // ignored.
    for (const TCase& c : cases) {
        TMarksStyle style;
        marks->GetMarksStyle(c.Marks, style);
        EXPECT_EQ(style.SetColor, c.SetColor) << c.Marks.join(',').toStdString();
        EXPECT_EQ(style.ColorValue, c.Color) << c.Marks.join(',').toStdString();
        // Bold counts only when it is both set and true.
        EXPECT_EQ(style.SetBold && style.BoldValue, c.Bold) << c.Marks.join(',').toStdString();
    }

    // The record's style comes from its marks field; ApplyFor copies only
    // what is set.
    PostCount(marked->Table, "G1", 1);
    // A record whose marks field is empty gets no colour.
    EXPECT_FALSE(marked->Table->CurrentMarksStyle().SetColor);
    marked->Table->Edit();
    marked->Table->Marks()->SetValue({ "R3", "B7" });
    marked->Table->Post();
    TQelTableColoringAttribs attribs;
    attribs.SetItalic = true;
    // Only the set parts are copied: the font colour becomes blue, SetBold stays false because
    // neither R3 nor B7 is bold, and the SetItalic already there is kept.
    marked->Table->CurrentMarksStyle().ApplyFor(attribs);
    EXPECT_EQ(attribs.FontColor, blue);
    EXPECT_FALSE(attribs.SetBold);
    EXPECT_TRUE(attribs.SetItalic);
}

TEST_F(MarksTableTest, AutomaticMarksAtPostTime)
{
    auto marked = NewMarked();
    TMarkedTable* goods = marked->Table;
    TMarksTable* marks = marked->Marks;
    // Manual marks only: nothing is evaluated, whatever their formula.
    AddAutomatic(marks, "Manual", "{COUNT}>5", 0);
    // HasAutomaticMarks stays false with only a kind 0 mark, so posting count 10 never reaches the
    // check and Checks stays 0.
    EXPECT_FALSE(marks->HasAutomaticMarks());
    PostCount(goods, "G1", 10);
    EXPECT_EQ(goods->Checks, 0);
    EXPECT_TRUE(goods->Marks()->Value().isEmpty());

    // An automatic mark follows its formula; the cache follows the data.
    AddAutomatic(marks, "Big", "{COUNT}>5");
    EXPECT_TRUE(marks->HasAutomaticMarks());
    goods->Edit();
    goods->Marks()->SetValue({ "Manual" });
    goods->Post();
    // The post keeps the hand-set Manual and appends Big, because 10 > 5, after exactly one check.
    EXPECT_EQ(goods->Marks()->Value(), (TIDs { "Manual", "Big" }));
    EXPECT_EQ(goods->Checks, 1);
    // With count 3 the formula is false, so Big is removed and Manual stays.
    PostCount(goods, "G1", 3);
    EXPECT_EQ(goods->Marks()->Value(), (TIDs { "Manual" }));

    // A formula that cannot be parsed removes its mark at the next post;
    // the post succeeds and the reason is logged.
    PostCount(goods, "G1", 7);
    EXPECT_EQ(goods->Marks()->Value(), (TIDs { "Manual", "Big" }));
    ASSERT_TRUE(marks->Locate(QStringLiteral("Big")));
    marks->Edit();
    // The formula no longer parses; the next post still saves count 8, drops Big and logs a line
    // naming the check method.
    marks->Formula()->SetValue(QStringLiteral("{COUNT}>>"));
    marks->Post();
    TTestLog log;
    PostCount(goods, "G1", 8);
    EXPECT_EQ(goods->Marks()->Value(), (TIDs { "Manual" }));
    EXPECT_EQ(goods->Count->Value(), 8);
    const QString lines = log.Lines().join('\n');
    EXPECT_TRUE(lines.contains("CheckCurrentAutomaticMarkForCurrent")) << lines.toStdString();

    // A failing evaluation (EFormula) counts as not applying, logged.
    marks->Edit();
    // Division by zero fails during evaluation, so Big, though set by hand, is removed at the post
    // and the field ends up empty.
    marks->Formula()->SetValue(QStringLiteral("1/0>0"));
    marks->Post();
    goods->Edit();
    goods->Marks()->SetValue({ "Big" });
    goods->Post();
    EXPECT_TRUE(goods->Marks()->Value().isEmpty());
}

TEST_F(MarksTableTest, EmployeeGroupsLookUpIntoThemselves)
{
    TQelDataBase db;
    // The hook resolves the employees table through StaffSlot in this database; it is installed
    // before any table is created.
    TableHooks().EmployeesTable = [&db](TQelDataBase*) { return db.Table(&StaffSlot); };
    // Creating through the slot registers the staff table under StaffSlot, where the hook looks
    // for it.
    TQelTable* staff = db.CreateTable(&StaffSlot, TQelTableClass::Of<TStaffTable>(), QStringLiteral("P"),
        QStringLiteral("Persons"), { qtoUseMarksTable });
    auto* groups = dynamic_cast<TMarksTable*>(staff->MarksTable());
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->TableName(), QStringLiteral("EmployeeGroups"));
    EXPECT_EQ(groups->CharName(), QStringLiteral("P1"));
    EXPECT_EQ(groups->OwnerTable(), staff);
    // The staff's own marks table gets a lookup whose ID refers back into the same groups table.
    ASSERT_NE(groups->WriteAccessWithMark(), nullptr);
    EXPECT_EQ(groups->WriteAccessWithMark()->ID()->RefTo(), groups);
    EXPECT_EQ(groups->WriteAccessWithMark()->Name()->Caption(),
        QStringLiteral("To change a record, this mark must be enabled"));
    EXPECT_EQ(groups->WriteAccessWithMark()->Name()->Description(),
        QStringLiteral(
            "Enabling or disabling the mark is only available for users who have specified mark."));

    // The marks of other tables look up into the employees' marks.
    auto* goods
        = db.CreateTable<TMarkedTable>(QStringLiteral("M"), QStringLiteral("Goods"), { qtoUseMarksTable });
    auto* marks = dynamic_cast<TMarksTable*>(goods->MarksTable());
    ASSERT_NE(marks, nullptr);
    // For Goods, the lookup reached through WriteAccessWithoutMark points into the employee
    // groups.
    ASSERT_NE(marks->WriteAccessWithoutMark(), nullptr);
    EXPECT_EQ(marks->WriteAccessWithoutMark()->ID()->RefTo(), groups);
    QStringList names;
    for (int i = 0; i < marks->FieldCount(); ++i)
        names << marks->Fields(i)->FieldName();
    // With an employees table present, an ID field and its lookup follow Formula at index 12, and
    // Notes still comes last.
    EXPECT_EQ(names.mid(12, 3), (QStringList { "Formula", "WriteAccessWithMarkID", "WriteAccessWithMark" }))
        << names.join(',').toStdString();
    EXPECT_EQ(names.last(), QStringLiteral("Notes"));
}
