/*
 * Exercises TGridSubForm against a test database: columns and quick filters chosen by field
 * options, header sorting and hit testing, filling under filters and tree rules, the delayed
 * search box, selection, the frozen column's band kept in step with the list, drawing, column
 * widths and print captions. The fixture creates a rooms table, a list table with one field per
 * option, and a self-referencing tree, and holds a reference on each until TearDown. Timers run on
 * a manual scheduler, so delayed refills happen only when a test advances it. MakeGrid builds a
 * fresh, shown grid, and Sight reads back what its views draw.
 */
#include "lists/unGridSubForm.h"

#include "common/cuDateUtils.h"
#include "common/cuScheduler.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuImageList.h"
#include "controls/baEdits.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "lists/unFastFiltersBar.h"
#include "lists/unGridCommands.h"
#include "lists/unGridFilters.h"
#include "lists/unGridPrintCaptions.h"
#include "lists/unGridWeekDay.h"
#include "lists/unListHooks.h"
#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"
#include "model/unModelTables.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unSettings.h"
#include "shell/base/unViews.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDate>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <climits>
#include <gtest/gtest.h>

namespace {

// The rooms the test records refer to.
using TGridRoomsTestTable = TNamesTestTable;

// A list with one field of each visibility and filter rule.
class TGridTestTable : public TQelTable
{
    // Lets the object factory reach the protected constructor, so the table is only made through
    // the database's CreateTable.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGridTestTable"); }

    // Static, because CreateFields reads it for the three reference fields. SetUp must therefore
    // assign it after the rooms table exists and before this table is created.
    static inline TQelTable* RoomsTable = nullptr;
    TQelStringField* Title = nullptr;
    TQelStringField* Hidden = nullptr;
    TQelStringField* Minor = nullptr;
    TQelStringField* Low = nullptr;
    TQelStringField* SelectOnly = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelCurrencyField* Amount = nullptr;
    TQelDateField* Start = nullptr;
    TQelDateField* Finish = nullptr;
    TQelRefField* RoomA = nullptr;
    TQelRefField* RoomB = nullptr;
    TQelRefField* Owner = nullptr;
    TQelStringField* Secret = nullptr;
    TQelIntegerField* Order = nullptr;
    TQelStringField* Code = nullptr;

    // A record whose title is exactly "unreadable" refuses read access, which lets the fill test
    // check that such a record never shows. Kind is tested first so that AsString is only called
    // on a string value. Every other record falls through to the base rule.
    bool CurrentCheckReadAccess(bool ARaiseException, bool AForceDisabled) override
    {
        if (Title->AsVariant().Kind() == vkString && Title->AsVariant().AsString() == u"unreadable")
            return false;
        return TQelTable::CurrentCheckReadAccess(ARaiseException, AForceDisabled);
    }

protected:
    TGridTestTable() = default;
    void CreateFields() override
    {
        // Each field carries the option combination one test looks for: Hidden, Minor, Low and
        // SelectOnly drive column visibility per mode; Flag and Amount drive the footer; Start and
        // Finish become the single period quick filter; Secret is a password field that is never
        // searched or offered as a filter.
        Title = AddStringField(QStringLiteral("Title"), QStringLiteral("Title"), { foFilter });
        Hidden = AddStringField(QStringLiteral("Hidden"), QStringLiteral("Hidden"), { foHidden });
        Minor = AddStringField(QStringLiteral("Minor"), QStringLiteral("Minor"), { foMinor });
        Low = AddStringField(QStringLiteral("Low"), QStringLiteral("Low"), { foLowLevel });
        SelectOnly = AddStringField(
            QStringLiteral("SelectOnly"), QStringLiteral("SelectOnly"), { foMinor, foShowInSelectForm });
        Flag = AddBooleanField(QStringLiteral("Flag"), QStringLiteral("Flag"), { foFooterSummary, foFilter });
        Amount = AddCurrencyField(QStringLiteral("Amount"), QStringLiteral("Amount"), { foFooterSummary });
        Start = AddDateField(
            QStringLiteral("Start"), QStringLiteral("Start"), { foFilter, foDateIsPeriodStart });
        Finish = AddDateField(QStringLiteral("Finish"), QStringLiteral("Finish"),
            { foFilter, foDateIsPeriodFinish, foDateFuture });
        RoomA = AddRefField(QStringLiteral("RoomA"), QStringLiteral("Room A"), RoomsTable, { foFilter });
        RoomB = AddRefField(QStringLiteral("RoomB"), QStringLiteral("Room B"), RoomsTable, { foFilter });
        // The same grouping caption on both room references merges them into one quick filter
        // item, "Rooms", holding both fields.
        RoomA->SetGroupingCaption(QStringLiteral("Rooms"));
        RoomB->SetGroupingCaption(QStringLiteral("Rooms"));
        // The owner link is offered as a quick filter only while it is not among the grid's
        // initial value fields: the bar holds four items with it there and five without.
        Owner = AddRefField(
            QStringLiteral("Owner"), QStringLiteral("Owner"), RoomsTable, { foFilter, foLinkToOwnerTable });
        Secret = AddStringField(QStringLiteral("Secret"), QStringLiteral("Secret"), { foPassword, foFilter });
        // Hidden, but the default sort field, so a new grid lists records by this value, within
        // -1000..1000, until a header click sorts otherwise.
        Order = AddIntegerField(QStringLiteral("Order"), QStringLiteral("Order"), { foHidden }, -1000, 1000);
        // Adds the actual-period fields that Add fills. A record whose period has ended is left
        // out of the fill unless deleted records are shown.
        AddActualPeriodFields();
        // The fixed column, which the grid draws in its frozen band and hides in the main list.
        Code = AddStringField(QStringLiteral("Code"), QStringLiteral("Code"), { foFixed });
        SetSortFieldsByDefault({ Order });
    }
};

// A tree: every record may name its parent.
class TGridTreeTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGridTreeTestTable"); }
    TQelStringField* Title = nullptr;
    TQelRefField* Parent = nullptr;

protected:
    TGridTreeTestTable() = default;
    void CreateFields() override
    {
        Title = AddStringField(QStringLiteral("Title"), QStringLiteral("Title"));
        // The parent references this same table, and SetTreeParentField makes the grid nest each
        // record under the node of its parent.
        Parent = AddRefField(QStringLiteral("Parent"), QStringLiteral("Parent"), this);
        SetTreeParentField(Parent);
    }
};

// Counts the failures the model tester reports.
int GTesterFailures = 0;
QtMessageHandler GPreviousHandler = nullptr;
// Counts a failure, then passes the message on to the handler it replaced, so the output still
// shows it.
void TesterMessages(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText)
{
    if (AText.contains(QStringLiteral("FAIL")))
        ++GTesterFailures;
    if (GPreviousHandler)
        GPreviousHandler(AType, AContext, AText);
}

class GridSubFormTest : public ModelDataBaseFixture
{
protected:
    // The order matters. RoomsTable must be set before the list table is created, because its
    // fields reference it. The references taken here keep the tables alive until TearDown releases
    // them. The message handler is installed last, after the failure count is zeroed.
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        ResetAppSettings();
        InstallModelTestHooks(&UserSession);
        Db = Open();
        Rooms = Db->CreateTable<TGridRoomsTestTable>(QStringLiteral("GR"), QStringLiteral("GridRooms"));
        TGridTestTable::RoomsTable = Rooms;
        Table = Db->CreateTable<TGridTestTable>(QStringLiteral("GT"), QStringLiteral("GridTest"));
        Tree = Db->CreateTable<TGridTreeTestTable>(QStringLiteral("GTT"), QStringLiteral("GridTree"));
        Db->UserDefined();
        Rooms->IncRefCount();
        Table->IncRefCount();
        Tree->IncRefCount();
        AddRoom(QStringLiteral("R1"));
        AddRoom(QStringLiteral("R2"));
        GTesterFailures = 0;
        GPreviousHandler = qInstallMessageHandler(TesterMessages);
    }
    // The previous handler comes back first. The grid is destroyed before the tables lose their
    // references and before the database goes, since it was initialized on one of those tables.
    void TearDown() override
    {
        qInstallMessageHandler(GPreviousHandler);
        Grid.reset();
        Rooms->DecRefCount();
        Table->DecRefCount();
        Tree->DecRefCount();
        Db.reset();
        ResetAppSettings();
        ModelDataBaseFixture::TearDown();
    }
    // Adds a committed room whose name is "Room " followed by its identifier; SetUp adds R1 and
    // R2.
    void AddRoom(const TID& AID)
    {
        Rooms->BeginUpdate();
        Rooms->AppendWithID(AID);
        Rooms->Name()->SetValue(QStringLiteral("Room ") + AID);
        Rooms->Post();
        Rooms->EndUpdate();
    }
    // Appends and posts one record inside an update bracket. An AFrom of 0 is still written, while
    // an ATo of 0 leaves the actual end unset, so the record stays actual from AFrom on.
    void Add(const TID& AID, const QString& ATitle, int AOrder, bool AFlag = false, TDateTime AFrom = 0,
        TDateTime ATo = 0)
    {
        Table->BeginUpdate();
        Table->AppendWithID(AID);
        Table->Title->SetValue(ATitle);
        Table->Order->SetValue(AOrder);
        Table->Flag->SetValue(AFlag);
        Table->ActualFrom()->SetValue(AFrom);
        if (ATo != 0)
            Table->ActualTo()->SetValue(ATo);
        Table->Post();
        Table->EndUpdate();
    }
    // Adds a tree record titled with its own identifier. An empty AParent makes a root; a parent
    // identifier with no record behind it is also accepted and tested.
    void AddTree(const TID& AID, const TID& AParent)
    {
        Tree->BeginUpdate();
        Tree->AppendWithID(AID);
        Tree->Title->SetValue(AID);
        Tree->Parent->SetValue(AParent);
        Tree->Post();
        Tree->EndUpdate();
    }
    // Replaces any previous grid, which destroys it, then always adds gfoWaitForRecordsFilled. The
    // test that omits that option sees its first fill wait for the timer, while callers of this
    // helper read rows straight away.
    TGridSubForm* MakeGrid(TQelTable* ATable, TGridFormOptions AOptions = {})
    {
        Grid = std::make_unique<TGridSubForm>();
        Grid->resize(800, 500);
        AOptions.Include(gfoWaitForRecordsFilled);
        Grid->Initialize(ATable, AOptions);
        Grid->show();
        Grid->SetFormShowing(true);
        return Grid.get();
    }
    // "id" per node in tree order, with the level as leading dots.
    QString Shape()
    {
        QStringList parts;
        const TIDs ids = Grid->VisibleIDs();
        const std::vector<TGridNode*> nodes = Grid->AllNodes();
        for (size_t i = 0; i < nodes.size(); ++i)
            parts << QString(nodes[i]->Level(), u'.') + ids.value(qsizetype(i));
        return parts.join(u' ');
    }
    // The date part of the fixture clock's value, the day the actual-period and date filters are
    // checked against.
    TDateTime Today() const { return DateOf(Clock.Value); }

    // What a list with a frozen column shows the user: the record on its
    // top row, the current record and its row in the view (-1: none in
    // sight), and the record each view draws on each row of the grid's
    // viewport ("-": none).
    struct TSight
    {
        std::string Top;
        std::string Current;
        int CurrentRow = -1;
        std::string Rows;
        std::string BandRows;
    };
    // Processes pending events first, so scrolls and layouts requested by the test are applied.
    // Row height is taken from the row under (1,1), and the current row's number is its top
    // divided by that height: a top of 80 with rows of 20 gives row 4. It stays -1 when there is
    // no current node, no rows, or the row is out of the viewport.
    TSight Sight()
    {
        QApplication::processEvents();
        TSight sight;
        TGridTreeList* list = Grid->TreeList;
        QTreeView* band = Grid->FixedBand();
        sight.Top = Grid->NodeID(list->TopNode()).toStdString();
        TGridNode* current = Grid->FocusedNode();
        sight.Current = Grid->NodeID(current).toStdString();
        const int height = list->visualRect(list->indexAt(QPoint(1, 1))).height();
        if (current && height > 0) {
            // The Title column is used because it is visible in the main list; the fixed Code
            // column is hidden there and has no visible rectangle.
            const QRect row = list->visualRect(
                Grid->Model()->IndexOf(current, Grid->ColumnIndex(Grid->FieldToColumn(Table->Title))));
            if (row.intersects(list->viewport()->rect()))
                sight.CurrentRow = row.top() / height;
        }
        // Samples the middle of each row at the list's heights, mapped through global coordinates
        // into the given view. The band and the list are therefore compared at the same screen
        // heights, with "-" where a view draws no row.
        const auto drawn = [&](QTreeView* AView) {
            QStringList ids;
            for (int y = height / 2; height > 0 && y < list->viewport()->height(); y += height) {
                const QPoint at
                    = AView->viewport()->mapFromGlobal(list->viewport()->mapToGlobal(QPoint(0, y)));
                const QModelIndex index = AView->indexAt(QPoint(2, at.y()));
                ids << (index.isValid() ? Grid->NodeID(Grid->Model()->NodeOf(index)) : QStringLiteral("-"));
            }
            return ids.join(u' ').toStdString();
        };
        sight.Rows = drawn(list);
        sight.BandRows = band ? drawn(band) : std::string();
        return sight;
    }
    // The change file written since the listing ABefore.
    QString NewDataFile(const QStringList& ABefore)
    {
        QStringList files = DataFiles();
        for (const QString& name : ABefore)
            files.removeOne(name);
        return files.size() == 1 ? files.front() : QString();
    }
    // The table read again from its files, as the journal's undo does.
    void ReloadTable()
    {
        Db->ResetLoadedTransactions();
        Table->ReloadFromFiles();
    }
    // Runs the delayed refill (a second one would show too): the test's
    // clock moves on well past the grid's delays.
    void WaitForDelayedFill(int)
    {
        Timers.Advance(1000);
        QCoreApplication::processEvents();
    }

    // Grid timers fire only when a test calls Advance. The installer is declared after the
    // scheduler because it takes the scheduler's address, and members are built in declaration
    // order.
    TManualScheduler Timers;
    TSchedulerInstaller TimersInstalled { &Timers };
    TTestUserSession UserSession;
    std::unique_ptr<TQelDataBase> Db;
    TGridRoomsTestTable* Rooms = nullptr;
    TGridTestTable* Table = nullptr;
    TGridTreeTestTable* Tree = nullptr;
    // Reset explicitly in TearDown, ahead of the tables and the database it refers to.
    std::unique_ptr<TGridSubForm> Grid;
};

TEST_F(GridSubFormTest, VisibleColumnsAndQuickFiltersFollowTheFieldRules)
{
    Add(QStringLiteral("a"), QStringLiteral("A"), 1);
    // A field without a column counts as hidden, just as a column whose Visible flag is off does.
    auto visible = [this](TQelField* AField) {
        TGridColumn* column = Grid->FieldToColumn(AField);
        return column && column->Visible;
    };
    struct TCase
    {
        const char* Name;
        TGridFormOptions Options;
        bool Minor;
        bool LowLevel;
        std::vector<bool> Expected; // Title Hidden Minor Low SelectOnly Secret
    };
    // Visibility per mode: plain shows Title and Secret; showing minor fields adds Minor and
    // SelectOnly; low-level mode adds Low; a select form shows only SelectOnly, and not even
    // Title.
    const TCase cases[] = {
        { "plain", {}, false, false, { true, false, false, false, false, true } },
        { "minor shown", {}, true, false, { true, false, true, false, true, true } },
        { "low level", {}, false, true, { true, false, false, true, false, true } },
        { "select form", { gfoSelectForm }, false, false, { false, false, false, false, true, false } },
    };
    for (const TCase& c : cases) {
        // Low-level mode is set on the session before the grid is built, while minor fields are
        // switched on the built grid.
        Session->SetLowLevelMode(c.LowLevel);
        MakeGrid(Table, c.Options);
        Grid->SetShowMinorFields(c.Minor);
        const std::vector<TQelField*> fields
            = { Table->Title, Table->Hidden, Table->Minor, Table->Low, Table->SelectOnly, Table->Secret };
        for (size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(visible(fields[i]), c.Expected[i])
                << c.Name << " " << fields[i]->FieldName().toStdString();
    }
    // Low-level mode is switched back off, so that it does not leak into the filter bar checks
    // below.
    Session->SetLowLevelMode(false);

    // Quick filters: one period item for the date pair, one item for the two
    // rooms of one grouping caption; never the password or the owner link.
    Grid = std::make_unique<TGridSubForm>();
    Grid->AddingInitialValuesFields = { Table->Owner };
    Grid->Initialize(Table, { gfoWaitForRecordsFilled });
    TFastFiltersBar* bar = Grid->FastFiltersBar();
    QStringList captions;
    for (int i = 0; i < bar->Count(); ++i)
        captions << bar->Items(i)->Caption();
    EXPECT_EQ(captions, (QStringList { "Title", "Flag", "Период", "Rooms" }));
    auto* period = dynamic_cast<TSpecialPopItem*>(bar->Items(2));
    ASSERT_NE(period, nullptr);
    EXPECT_TRUE(period->DatePast());
    EXPECT_TRUE(period->DateFuture());
    EXPECT_TRUE(period->AcceptEmptyValues());
    EXPECT_EQ(Grid->PeriodStartField(), Table->Start);
    EXPECT_EQ(Grid->PeriodFinishField(), Table->Finish);
    auto* rooms = dynamic_cast<TFieldPopItem*>(bar->Items(3));
    ASSERT_NE(rooms, nullptr);
    EXPECT_EQ(rooms->Fields(), (std::vector<TQelField*> { Table->RoomA, Table->RoomB }));
    // Without the owner among the initial values it is offered.
    Grid = std::make_unique<TGridSubForm>();
    Grid->Initialize(Table, { gfoWaitForRecordsFilled });
    // The same four items as above plus the owner link, now that it is not among the initial
    // values.
    EXPECT_EQ(Grid->FastFiltersBar()->Count(), 5);
}

TEST_F(GridSubFormTest, HiddenDefaultSortFieldSortsAndBooleanFooterCountsCheckedRows)
{
    // Orders 3, 1 and 2 give the order b, c, a under the hidden default sort. Flags are set on a
    // and c.
    Add(QStringLiteral("a"), QStringLiteral("A"), 3, true);
    Add(QStringLiteral("b"), QStringLiteral("B"), 1, false);
    Add(QStringLiteral("c"), QStringLiteral("C"), 2, true);
    MakeGrid(Table);
    TGridColumn* order = Grid->FieldToColumn(Table->Order);
    ASSERT_NE(order, nullptr);
    EXPECT_FALSE(order->Visible);
    EXPECT_EQ(order->SortOrder, soAscending);
    EXPECT_EQ(Grid->FillHiddenFields(), (std::vector<TQelField*> { Table->Order }));
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "b", "c", "a" }));
    EXPECT_TRUE(Grid->FooterVisible());
    // Two checked rows sum to -2. The format "!9;0;0" takes its negative section, "0", which has
    // no sign, so the footer shows "2".
    EXPECT_EQ(Grid->FooterText(Grid->FieldToColumn(Table->Flag)), QStringLiteral("2"));
    EXPECT_EQ(Grid->FieldToColumn(Table->Flag)->SummaryItem()->Format, QStringLiteral("!9;0;0"));
    // The status ends with ": 3", the record count, when there is no selection; the selection test
    // sees a different form.
    EXPECT_TRUE(Grid->GetFormStatus().endsWith(QStringLiteral(": 3"))) << Grid->GetFormStatus().toStdString();
    // Header sort cycle: ascending, descending, ascending; Ctrl removes, and
    // the hidden column kept only for sorting goes.
    TGridColumn* title = Grid->FieldToColumn(Table->Title);
    // The first click on Title sorts by it ascending and removes the hidden Order column, which
    // was there only for sorting. The rows then follow the titles A, B, C.
    Grid->HeaderSortClick(title, Qt::NoModifier);
    EXPECT_EQ(title->SortOrder, soAscending);
    EXPECT_EQ(Grid->FieldToColumn(Table->Order), nullptr);
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "a", "b", "c" }));
    Grid->HeaderSortClick(title, Qt::NoModifier);
    EXPECT_EQ(title->SortOrder, soDescending);
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "c", "b", "a" }));
    // Shift adds Flag as a second sort column; Ctrl then removes Title alone and leaves Flag.
    Grid->HeaderSortClick(Grid->FieldToColumn(Table->Flag), Qt::ShiftModifier);
    EXPECT_EQ(Grid->SortedColumns().size(), 2u);
    Grid->HeaderSortClick(title, Qt::ControlModifier);
    EXPECT_EQ(title->SortOrder, soNone);
    EXPECT_EQ(Grid->SortedColumns().size(), 1u);
}

TEST_F(GridSubFormTest, FillAcceptsReadableActualAndInsertingRecords)
{
    const TDateTime today = Today();
    Add(QStringLiteral("a"), QStringLiteral("A"), 1);
    // Cases: "ended" was actual until yesterday, so it shows only with deleted records shown.
    // "future" starts in five days and still shows. "x" is titled "unreadable" and never shows.
    Add(QStringLiteral("ended"), QStringLiteral("E"), 2, false, today - 10, today - 1);
    Add(QStringLiteral("future"), QStringLiteral("F"), 3, false, today + 5);
    Add(QStringLiteral("x"), QStringLiteral("unreadable"), 4);
    struct TCase
    {
        const char* Name;
        bool ShowDeleted;
        TIDs Expected;
    };
    const TCase cases[] = {
        { "actual today, future counted", false, { "a", "future" } },
        { "deleted shown", true, { "a", "ended", "future" } },
    };
    for (const TCase& c : cases) {
        AppSettings().ShowDeletedRecords = c.ShowDeleted;
        MakeGrid(Table);
        EXPECT_EQ(Grid->VisibleIDs(), c.Expected) << c.Name;
    }
    // The record being inserted is shown whatever the filters say.
    AppSettings().ShowDeletedRecords = false;
    MakeGrid(Table);
    Grid->GridFilters()->AddIDs({ QStringLiteral("a") }, gfkInternal, agfmInclude, false);
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "a" }));
    // The record is appended but not posted. Its Order of 0 sorts it before "a", and Fill(false)
    // shows it although the ID filter admits only "a". Cancel discards it afterwards.
    Table->AppendWithID(QStringLiteral("new"));
    Table->Order->SetValue(0);
    Grid->Fill(false);
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "new", "a" }));
    Table->Cancel();
}

TEST_F(GridSubFormTest, TreeFillPlacesOrphansCyclesAndParentsOfPassingChildren)
{
    AddTree(QStringLiteral("P1"), QString());
    AddTree(QStringLiteral("C1"), QStringLiteral("P1"));
    AddTree(QStringLiteral("C2"), QStringLiteral("P1"));
    AddTree(QStringLiteral("P2"), QString());
    AddTree(QStringLiteral("C3"), QStringLiteral("P2"));
    // Edge cases for the tree fill: O1 names a parent that does not exist, X and Y name each
    // other, and S names itself. The expected shapes place O1 and S at the root and Y under X.
    AddTree(QStringLiteral("O1"), QStringLiteral("missing"));
    AddTree(QStringLiteral("X"), QStringLiteral("Y"));
    AddTree(QStringLiteral("Y"), QStringLiteral("X"));
    AddTree(QStringLiteral("S"), QStringLiteral("S"));
    MakeGrid(Tree);
    // Attached before any filter changes, so every insertion and removal the refills make is
    // checked. Failures only count through the message handler, and they are checked at the end.
    QAbstractItemModelTester tester(Grid->Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    struct TCase
    {
        const char* Name;
        std::function<void()> Apply;
        const char* Expected;
    };
    TGridFilter* user = nullptr;
    TGridFilter* internal = nullptr;
    // Cases run in order and share state: the second case stores the user filter, the third frees
    // it before adding an internal one, and the fourth frees that. Each shape therefore follows
    // from all the cases before it.
    const TCase cases[] = {
        { "all", [] {}, "P1 .C1 .C2 P2 .C3 O1 X .Y S" },
        { "user filter: a failing parent stays over its passing child",
            [&] {
                user = Grid->GridFilters()->AddIDs(
                    { QStringLiteral("C1"), QStringLiteral("C3"), QStringLiteral("X") }, gfkUser, agfmInclude,
                    false);
            },
            "P1 .C1 P2 .C3 X" },
        { "internal filter drops a parent: its children go to the root",
            [&] {
                FreeObject(user);
                // The internal filter, with its last argument true, admits only P1 and drops it:
                // C1 and C2 move to the root, while the user filter freed just before lets the
                // other records back.
                internal
                    = Grid->GridFilters()->AddIDs({ QStringLiteral("P1") }, gfkInternal, agfmInclude, true);
            },
            "C1 C2 P2 .C3 O1 X .Y S" },
        { "refill after the filter is gone", [&] { FreeObject(internal); }, "P1 .C1 .C2 P2 .C3 O1 X .Y S" },
    };
    for (const TCase& c : cases) {
        c.Apply();
        EXPECT_EQ(Shape(), QString::fromUtf8(c.Expected)) << c.Name;
    }
    EXPECT_EQ(GTesterFailures, 0);
}

TEST_F(GridSubFormTest, ModelStaysConsistentThroughStricterRetestsAndRefills)
{
    // Thirty records r0..r29, each ordered by its own number and checked when even, so rows r0,
    // r2, ... carry the flag.
    for (int i = 0; i < 30; ++i)
        Add(QStringLiteral("r%1").arg(i), QStringLiteral("Name %1").arg(i), i, i % 2 == 0);
    MakeGrid(Table);
    QAbstractItemModelTester tester(Grid->Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(Grid->NodeCount(), 30);
    const int fills = Grid->FillCount();
    // A stricter condition applied at once re-tests the shown nodes only.
    auto* text = Grid->GridFilters()->Append(TGridFilter::CreateEx<TStringGridFilter>(gfkUser));
    text->SetFields({ Table->Title });
    text->SetText(QStringLiteral("Name 1"));
    // "Name 1" matches Name 1 and Name 10..19, eleven rows. "Name 2" matches Name 2 and Name
    // 20..29, eleven again. Each SetText costs one fill, as the count checks.
    EXPECT_EQ(Grid->NodeCount(), 11);
    text->SetText(QStringLiteral("Name 2"));
    EXPECT_EQ(Grid->NodeCount(), 11);
    EXPECT_EQ(Grid->FillCount(), fills + 2);
    // Checked rows among the "Name 2" matches are numbers 2, 20, 22, 24, 26 and 28, six in all.
    Grid->GridFilters()->Add(Table->Flag, true, gfkUser);
    EXPECT_EQ(Grid->NodeCount(), 6);
    Grid->GridFilters()->DeleteUserFilters();
    EXPECT_EQ(Grid->NodeCount(), 30);
    EXPECT_EQ(Grid->TextGridFilter(), nullptr);
    // Every other row rejected: many runs, one pass.
    const int before = Grid->FillCount();
    // The flag filter alone keeps the fifteen even rows in one fill, and the model's row numbers
    // must run 0..14 with no gaps.
    Grid->GridFilters()->Add(Table->Flag, true, gfkUser);
    EXPECT_EQ(Grid->FillCount(), before + 1);
    TIDs even;
    for (int i = 0; i < 30; i += 2)
        even.push_back(QStringLiteral("r%1").arg(i));
    EXPECT_EQ(Grid->VisibleIDs(), even);
    for (int row = 0; row < Grid->Model()->rowCount(); ++row)
        EXPECT_EQ(Grid->Model()->index(row, 0).row(), row);
    Grid->GridFilters()->DeleteUserFilters();
    EXPECT_EQ(Grid->NodeCount(), 30);
    // A sort change and an explicit refill at the end give the model tester one more rebuild to
    // check.
    Grid->SetSortFields({ Table->Title });
    Grid->Fill(false);
    EXPECT_EQ(GTesterFailures, 0);
}

TEST_F(GridSubFormTest, SearchBoxRefillsOnce550MsAfterTheLastKeystroke)
{
    Add(QStringLiteral("a"), QStringLiteral("Alpha"), 1);
    Add(QStringLiteral("b"), QStringLiteral("Beta"), 2);
    Add(QStringLiteral("c"), QStringLiteral("Alps"), 3);
    MakeGrid(Table);
    const int fills = Grid->FillCount();
    // Each key restarts the delay, so 300 ms after each key no refill has happened yet.
    for (const char* key : { "a", "l", "p" }) {
        QTest::keyClicks(Grid->SearchBox(), QString::fromLatin1(key));
        Timers.Advance(300);
    }
    EXPECT_EQ(Grid->FillCount(), fills);
    EXPECT_EQ(Grid->SearchBox()->ImageIndex(), 157);
    EXPECT_TRUE(Grid->FilterTimer()->Active());
    // 300 ms after the last key plus these 249 ms is still short of the 550 ms delay; the delayed
    // fill then shows Alpha and Alps.
    Timers.Advance(249); // 549 ms since the last key
    EXPECT_EQ(Grid->FillCount(), fills);
    WaitForDelayedFill(fills);
    EXPECT_EQ(Grid->FillCount(), fills + 1);
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "a", "c" }));
    EXPECT_TRUE(Grid->ResetFilterBar()->isVisibleTo(Grid.get()));
    // The password field is never searched.
    ASSERT_NE(Grid->TextGridFilter(), nullptr);
    const auto& fields = Grid->TextGridFilter()->Fields();
    EXPECT_EQ(std::find(fields.begin(), fields.end(), Table->Secret), fields.end());
    // Esc clears the box; the refill follows the timer.
    QTest::keyClick(Grid->SearchBox(), Qt::Key_Escape);
    EXPECT_TRUE(Grid->SearchBox()->text().isEmpty());
    EXPECT_EQ(Grid->SearchBox()->ImageIndex(), 49);
    WaitForDelayedFill(Grid->FillCount());
    EXPECT_EQ(Grid->NodeCount(), 3);
    EXPECT_EQ(Grid->TextGridFilter(), nullptr);
}

TEST_F(GridSubFormTest, CtrlAInTheSearchBoxSelectsItsTextSoTheNextSearchReplacesIt)
{
    Add(QStringLiteral("a"), QStringLiteral("Alpha"), 1);
    Add(QStringLiteral("b"), QStringLiteral("Beta"), 2);
    MakeGrid(Table);
    // The window is made active and the box focused so that the key events reach the box as they
    // would from a user.
    QApplication::setActiveWindow(Grid.get());
    Grid->SearchBox()->setFocus();
    int fills = Grid->FillCount();
    QTest::keyClicks(Grid->SearchBox(), QStringLiteral("Alp"));
    WaitForDelayedFill(fills);
    ASSERT_EQ(Grid->VisibleIDs(), (TIDs { "a" }));
    const TIDs selected = Grid->SelectedIDs();
    // Ctrl+A must select the box's text and leave the selection of records alone, so the next keys
    // replace "Alp" with "Be".
    QTest::keyClick(Grid->SearchBox(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Grid->SearchBox()->selectedText(), QStringLiteral("Alp"));
    EXPECT_EQ(Grid->SelectedIDs(), selected) << "the records' selection stays";
    fills = Grid->FillCount();
    QTest::keyClicks(Grid->SearchBox(), QStringLiteral("Be"));
    EXPECT_EQ(Grid->SearchBox()->text(), QStringLiteral("Be"));
    WaitForDelayedFill(fills);
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "b" }));
}

TEST_F(GridSubFormTest, HeaderPressesAreClassifiedFromTheRightEdge)
{
    Add(QStringLiteral("a"), QStringLiteral("A"), 1);
    MakeGrid(Table);
    TGridColumn* title = Grid->FieldToColumn(Table->Title);
    const int index = Grid->ColumnIndex(title);
    TGridHeaderView* header = Grid->Header();
    // Title is widened to 200 pixels. Its right edge in viewport coordinates is computed once here
    // and reused, since each grid below is built with the same layout and width.
    header->resizeSection(index, 200);
    const int right = header->sectionViewportPosition(index) + header->sectionSize(index);
    using H = TGridHeaderView;
    struct TCase
    {
        const char* Name;
        bool UserFilter;
        bool HideHeaderFilters;
        int FromRight;
        H::THit Expected;
    };
    // Distances are counted from the right edge. Without a user filter the rightmost part is the
    // filter button. With one, a reset button takes the rightmost place and pushes the filter
    // button and then the caption leftwards. With header filters hidden, only the reset button
    // keeps its place.
    const TCase cases[] = {
        { "filter button", false, false, 10, H::hitFilter },
        { "caption", false, false, 30, H::hitSort },
        { "reset button", true, false, 10, H::hitReset },
        { "filter left of reset", true, false, 30, H::hitFilter },
        { "caption left of both", true, false, 50, H::hitSort },
        { "no header filters", false, true, 10, H::hitSort },
        { "no header filters, reset", true, true, 10, H::hitReset },
    };
    for (const TCase& c : cases) {
        MakeGrid(
            Table, c.HideHeaderFilters ? TGridFormOptions { gfoHideHeaderFilters } : TGridFormOptions {});
        title = Grid->FieldToColumn(Table->Title);
        Grid->Header()->resizeSection(index, 200);
        if (c.UserFilter) {
            auto* filter = Grid->GridFilters()->Append(TGridFilter::CreateEx<TStringGridFilter>(gfkUser));
            filter->SetField(Table->Title);
        }
        EXPECT_EQ(Grid->Header()->HitTest(index, right - c.FromRight), c.Expected) << c.Name;
    }
    // A press on the reset button acts on release over the same column.
    QWidget* viewport = Grid->Header()->viewport();
    const int y = viewport->height() / 2;
    // The filter survives the press and is removed only by the release over the same column.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(right - 10, y));
    EXPECT_NE(Grid->ColumnUserFilter(title), nullptr);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(right - 10, y));
    EXPECT_EQ(Grid->ColumnUserFilter(title), nullptr);
    // A sort press released over another column does nothing.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(right - 100, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(right + 30, y));
    EXPECT_EQ(title->SortOrder, soNone);
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(right - 100, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(right - 90, y));
    EXPECT_EQ(title->SortOrder, soAscending);
}

// The frozen column sorts on a header click and reacts to a double click
// as every other column does.
TEST_F(GridSubFormTest, TheFrozenColumnSortsAndOpensOnADoubleClick)
{
    Add(QStringLiteral("a"), QStringLiteral("A"), 1);
    Add(QStringLiteral("b"), QStringLiteral("B"), 2);
    MakeGrid(Table);
    QTreeView* band = Grid->FixedBand();
    ASSERT_NE(band, nullptr);
    ASSERT_TRUE(band->isVisible());
    QApplication::processEvents();
    TGridColumn* code = Grid->FieldToColumn(Table->Code);
    const int index = Grid->ColumnIndex(code);
    ASSERT_EQ(code->SortOrder, soNone);
    ASSERT_GE(band->header()->sectionViewportPosition(index), 0);
    QHeaderView* header = band->header();
    // The press goes to the band's own header, 10 pixels into the Code section, and must sort the
    // column just as the main header would.
    const int x = header->sectionViewportPosition(index) + 10;
    const int y = header->viewport()->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(x, y));
    EXPECT_EQ(code->SortOrder, soAscending);

    std::vector<TQelField*> clicked;
    // Records each field reported by a double click. The cell is hit in the band, where Code is
    // drawn, so exactly one Code entry is expected.
    Grid->OnCellDblClick = [&](TGridSubForm*, TQelField* AField) { clicked.push_back(AField); };
    QApplication::processEvents();
    const QRect cell = band->visualRect(Grid->Model()->index(0, Grid->ColumnIndex(code)));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseDClick(band->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(clicked, (std::vector<TQelField*> { Table->Code }));
}

// After a click in the frozen column the grid's keys still work: Ctrl+P
// prints, as the menu offers.
TEST_F(GridSubFormTest, CtrlPPrintsAfterAClickInTheFrozenColumn)
{
    Add(QStringLiteral("a"), QStringLiteral("A"), 1);
    Add(QStringLiteral("b"), QStringLiteral("B"), 2);
    int printed = 0;
    TGridCommandHooks hooks;
    // Replaces the print command with a counter, keeping the previous hooks so that they can be
    // put back at the end.
    hooks.Print = [&printed](TGridSubForm*) { ++printed; };
    const TGridCommandHooks before = SetGridCommandHooks(hooks);
    MakeGrid(Table);
    QTreeView* band = Grid->FixedBand();
    ASSERT_NE(band, nullptr);
    QApplication::setActiveWindow(Grid.get());
    QApplication::processEvents();
    const QRect cell
        = band->visualRect(Grid->Model()->index(1, Grid->ColumnIndex(Grid->FieldToColumn(Table->Code))));
    ASSERT_TRUE(cell.isValid());
    // A click on the second row in the band must leave keyboard focus in the main list, on the
    // clicked row, so that the grid's shortcuts such as Ctrl+P reach it.
    QTest::mouseClick(band->viewport(), Qt::LeftButton, {}, cell.center());
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused, Grid->TreeList);
    EXPECT_EQ(Grid->FocusedNode(), Grid->AllNodes()[1]);
    QTest::keyClick(focused, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(printed, 1);
    SetGridCommandHooks(before);
}

// A list whose table is read again from its files (the journal's undo
// takes a change file away) numbers its rows anew: the list keeps the
// record of its top row and its current record by identifier, and its
// frozen column shows on every row the record its other columns show. A
// short list grows long and a long one gets short, the list shown while the
// table is read again or hidden meanwhile (another tab in front).
TEST_F(GridSubFormTest, AReloadKeepsTheTopAndCurrentRecordsAndTheFrozenColumnInStep)
{
    // Guests get their identifier as both title and code, so the band's Code column and the list's
    // Title column show the same text on each row.
    const auto addGuest = [this](const TID& AID, int AOrder) {
        Table->BeginUpdate();
        Table->AppendWithID(AID);
        Table->Title->SetValue(AID);
        Table->Code->SetValue(AID);
        Table->Order->SetValue(AOrder);
        Table->ActualFrom()->SetValue(0);
        Table->Post();
        Table->EndUpdate();
    };
    const auto newFile = [this](const QStringList& ABefore) {
        QStringList files = DataFiles();
        for (const QString& name : ABefore)
            files.removeOne(name);
        return files.size() == 1 ? files.front() : QString();
    };
    // Sixty guests imported in one change file, the first of them listed
    // last; a guest added later, listed among them; the sixty deleted.
    QStringList before = DataFiles();
    TIDs imported;
    {
        // One transaction writes a single change file for all sixty. Orders 2*(59-i) list g59
        // first, with order 0, and g00 last, with order 118.
        TTransactionScope import(Db.get(), qtpNormal);
        for (int i = 0; i < 60; ++i) {
            imported << QStringLiteral("g%1").arg(i, 2, 10, QLatin1Char('0'));
            addGuest(imported.back(), 2 * (59 - i));
        }
        import.End();
    }
    const QString importFile = newFile(before);
    ASSERT_FALSE(importFile.isEmpty());
    const QByteArray importBytes = ReadWholeFile(DataPath() + importFile);
    // Order 61 places keeper between g29 (order 60) and g28 (order 62). Deleting the sixty then
    // writes a second change file, leaving keeper as the only row.
    addGuest(QStringLiteral("keeper"), 61);
    before = DataFiles();
    Table->DeleteRecords(imported);
    const QString deleteFile = newFile(before);
    ASSERT_FALSE(deleteFile.isEmpty());

    MakeGrid(Table);
    QTreeView* band = Grid->FixedBand();
    ASSERT_NE(band, nullptr);
    TGridTreeList* list = Grid->TreeList;
    // The node of a record; none for "".
    const auto nodeOf = [this](const TID& AID) {
        TGridNode* node = Grid->FindNodeByID(AID);
        EXPECT_EQ(node != nullptr, !AID.isEmpty()) << AID.toStdString();
        return node;
    };
    // The records a view draws down its rows, at the heights of the grid.
    const auto drawn = [this, list](QTreeView* AView) {
        QStringList ids;
        for (int y = 1; y < list->viewport()->height(); y += 5) {
            const QPoint at = AView->viewport()->mapFromGlobal(list->viewport()->mapToGlobal(QPoint(0, y)));
            const QModelIndex index = AView->indexAt(QPoint(2, at.y()));
            ids << (index.isValid() ? Grid->NodeID(Grid->Model()->NodeOf(index)) : QStringLiteral("-"));
        }
        return ids.join(u' ').toStdString();
    };
    enum TFiles { DeletionUndone, ImportUndone, ImportBack };
    struct TStep
    {
        const char* What;
        bool Hidden;
        TFiles Files;
        // The current and top records before, the rows and the top and
        // current records after ("": none; a current record gone leaves
        // none).
        const char* CurrentBefore;
        const char* TopBefore;
        int Rows;
        const char* Top;
        const char* Current;
    };
    // Files change per step: removing the delete file brings the sixty back for 61 rows, removing
    // the import file leaves only keeper, and writing the import bytes back restores 61. A current
    // record among the sixty that goes leaves no current record; the top falls back to keeper.
    const TStep steps[] = {
        { "the deletion undone, hidden", true, DeletionUndone, "keeper", "keeper", 61, "keeper", "keeper" },
        { "the import undone, shown", false, ImportUndone, "g45", "g40", 1, "keeper", "" },
        { "the import back, shown", false, ImportBack, "", "keeper", 61, "keeper", "" },
        { "the import undone, hidden", true, ImportUndone, "g10", "g50", 1, "keeper", "" },
        { "the import back, hidden", true, ImportBack, "keeper", "keeper", 61, "keeper", "keeper" },
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        Grid->SetFocusedNode(nodeOf(QLatin1String(step.CurrentBefore)));
        list->scrollTo(
            Grid->Model()->IndexOf(nodeOf(QLatin1String(step.TopBefore))), QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
        ASSERT_EQ(Table->Cur().toStdString(), step.CurrentBefore);
        ASSERT_EQ(Grid->NodeID(list->TopNode()).toStdString(), step.TopBefore);
        ASSERT_EQ(drawn(band), drawn(list));
        // Hidden steps hide the grid before the files change and show it again after the reload,
        // as another tab in front would.
        if (step.Hidden) {
            Grid->SetFormShowing(false);
            Grid->hide();
        }
        if (step.Files == DeletionUndone)
            ASSERT_TRUE(QFile::remove(DataPath() + deleteFile));
        else if (step.Files == ImportUndone)
            ASSERT_TRUE(QFile::remove(DataPath() + importFile));
        else
            ASSERT_TRUE(WriteWholeFile(DataPath() + importFile, importBytes));
        // The loaded transactions are reset before the table rereads its files.
        Db->ResetLoadedTransactions();
        Table->ReloadFromFiles();
        if (step.Hidden) {
            Grid->show();
            Grid->SetFormShowing(true);
        }
        QApplication::processEvents();
        ASSERT_EQ(Grid->NodeCount(), step.Rows);
        EXPECT_EQ(Grid->NodeID(list->TopNode()).toStdString(), step.Top);
        EXPECT_EQ(Grid->NodeID(Grid->FocusedNode()).toStdString(), step.Current);
        EXPECT_EQ(Table->Cur().toStdString(), step.Current);
        const std::string rows = drawn(list);
        // The first drawn row must be the top record, and the band must draw the same records as
        // the list on every row.
        EXPECT_EQ(rows.substr(0, rows.find(' ')), step.Top);
        EXPECT_EQ(drawn(band), rows);
    }
}

// The list keeps what the user sees when its rows are built anew or
// reordered: a current row that was in sight stays at its height, as far as
// the list allows; with none in sight the record on top stays on top. A
// header sort, then changes made by the list, by the table and by a reload.
// The frozen column draws the record its other columns draw on every row.
TEST_F(GridSubFormTest, ASortThenAChangeKeepsTheTopRecordAndTheCurrentRowAtItsHeight)
{
    // Listed by a hidden column the other way round at first.
    for (int i = 0; i < 100; ++i) {
        const QString id = QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0'));
        // Order 99-i lists t099 first and t000 last under the hidden default sort, the reverse of
        // the title order used later.
        Add(id, id, 99 - i);
    }
    MakeGrid(Table);
    TGridTreeList* list = Grid->TreeList;
    TGridColumn* title = Grid->FieldToColumn(Table->Title);
    const auto nodeAt = [this](int ARow) { return Grid->AllNodes().at(size_t(ARow)); };
    const auto scrollTop = [this, list](const QString& AID) {
        list->scrollTo(Grid->Model()->IndexOf(Grid->FindNodeByID(AID)), QAbstractItemView::PositionAtTop);
    };
    Grid->SetFocusedNode(nullptr);
    scrollTop(QStringLiteral("t060"));
    TSight sight = Sight();
    ASSERT_EQ(sight.Top, "t060");
    ASSERT_EQ(sight.Current, "");
    // The number of rows that fit the viewport; the steps below need at least eight rows in sight.
    const int shown = list->viewport()->height() / list->visualRect(list->indexAt(QPoint(1, 1))).height();
    ASSERT_GE(shown, 8);

    // A header click with no current row: the rows take their new order
    // under the view as it stands (the first one also lets the hidden
    // column go, and refills).
    Grid->HeaderSortClick(title, Qt::NoModifier);
    ASSERT_EQ(title->SortOrder, soAscending);
    sight = Sight();
    // t060 stood on row 39, since t099 is row 0. With no current row, the sorted rows take their
    // places under the unchanged view, so row 39 now holds t039.
    EXPECT_EQ(sight.Top, "t039");
    EXPECT_EQ(sight.BandRows, sight.Rows);
    // Sorted down by the title at the list's top.
    scrollTop(QStringLiteral("t000"));
    Grid->HeaderSortClick(title, Qt::NoModifier);
    ASSERT_EQ(title->SortOrder, soDescending);
    sight = Sight();
    EXPECT_EQ(sight.Top, "t099");
    EXPECT_EQ(sight.BandRows, sight.Rows);
    // The guest on the ninth row goes, with no current row (the table's
    // cursor takes the row before it); then, with no current row again,
    // one is added that sorts last.
    Table->DeleteRecords({ QStringLiteral("t090") });
    sight = Sight();
    EXPECT_EQ(sight.Top, "t099") << "deleted on the ninth row";
    EXPECT_EQ(sight.BandRows, sight.Rows);
    Grid->SetFocusedNode(nullptr);
    // s050 with order 500 sorts before every "t" title, so in the descending title order it goes
    // to the end, out of sight.
    Add(QStringLiteral("s050"), QStringLiteral("s050"), 500);
    sight = Sight();
    EXPECT_EQ(sight.Top, "t099") << "added out of sight";
    EXPECT_EQ(sight.Current, "");
    EXPECT_EQ(sight.BandRows, sight.Rows);

    // In the middle of the list with no current row: a header click sorts
    // the rows under the view as it stands.
    scrollTop(QStringLiteral("t060"));
    const int topRow = list->TopNode()->Row;
    Grid->HeaderSortClick(title, Qt::NoModifier);
    ASSERT_EQ(title->SortOrder, soAscending);
    sight = Sight();
    EXPECT_EQ(list->TopNode()->Row, topRow);
    EXPECT_EQ(sight.BandRows, sight.Rows);
    // Five rows selected, the current one the lowest, deleted by the list:
    // the top stays, the next row becomes current in sight.
    const std::string top = sight.Top;
    TIDs five;
    // Five rows from the third visible row selected, the last of them current. After the list
    // deletes them, the next row moves up into the third visible row and becomes current, so its
    // view row is 2.
    for (int row = topRow + 2; row < topRow + 7; ++row)
        five << Grid->NodeID(nodeAt(row));
    Grid->SetSelectedIDs(five);
    ASSERT_EQ(Grid->NodeID(Grid->FocusedNode()), five.back());
    const QString next = Grid->NodeID(nodeAt(topRow + 7));
    Grid->GridCommands()->DeleteRecordsReal(five);
    sight = Sight();
    EXPECT_EQ(sight.Top, top);
    EXPECT_EQ(sight.Current, next.toStdString());
    EXPECT_EQ(sight.CurrentRow, 2);
    EXPECT_EQ(sight.BandRows, sight.Rows);

    // A header click keeps the current row at its height, its current cell
    // in the frozen column or not.
    Grid->SetFocusedNode(Grid->FindNodeByID(QStringLiteral("t070")));
    // The current cell is put in the frozen Code column; the sort must keep the row at height 4
    // there as well as in the list.
    Grid->SetEditingCell(Table->Code);
    scrollTop(QStringLiteral("t066"));
    ASSERT_EQ(Sight().CurrentRow, 4);
    for (const TGridSortOrder order : { soDescending, soAscending }) {
        Grid->HeaderSortClick(title, Qt::NoModifier);
        ASSERT_EQ(title->SortOrder, order);
        sight = Sight();
        EXPECT_EQ(sight.Current, "t070");
        EXPECT_EQ(sight.CurrentRow, 4) << order;
        EXPECT_EQ(sight.BandRows, sight.Rows);
    }
    // Near the top of the list it stands as high as the list allows.
    TGridNode* last = Grid->FindNodeByID(QStringLiteral("t097"));
    Grid->SetFocusedNode(last);
    // t097 is placed on the last visible row. The descending sort puts it third from the top, and
    // the list cannot scroll above its first row, so it ends on row 2 with t099 on top.
    scrollTop(Grid->NodeID(nodeAt(last->Row - shown + 1)));
    ASSERT_EQ(Sight().CurrentRow, shown - 1);
    Grid->HeaderSortClick(title, Qt::NoModifier);
    sight = Sight();
    EXPECT_EQ(sight.Top, "t099");
    EXPECT_EQ(sight.CurrentRow, 2);
    EXPECT_EQ(sight.BandRows, sight.Rows);
}

// The same through a reload of the table (the journal's undo takes a change
// file away or puts it back), with the list shown meanwhile or hidden behind
// another tab: rows coming and going above the top row or above the current
// row leave the view where it was, and a top record that went leaves the
// nearest row that remained before it on top.
TEST_F(GridSubFormTest, AReloadKeepsTheTopRecordOrTheCurrentRowAtItsHeight)
{
    // Sixty guests (even numbers); a hundred imported that sort before them,
    // deleted in a later change; sixty imported that sort each after one of
    // the sixty (odd numbers).
    const auto guest = [](const char* APrefix, int ANumber) {
        // Identifiers are a prefix and a three-digit number: "m" with 12 gives "m012".
        return QLatin1String(APrefix) + QStringLiteral("%1").arg(ANumber, 3, 10, QLatin1Char('0'));
    };
    // Sixty even guests m000..m118. Their orders 0..59 matter only until the header click below
    // sorts by title.
    for (int i = 0; i < 60; ++i)
        Add(guest("m", 2 * i), guest("m", 2 * i), i);
    // Adds the records in one transaction, so they land in a single change file, and returns that
    // file's name with the identifiers. Orders start at 100.
    const auto import = [&](const char* APrefix, int ACount, int AStep, int AFirst) {
        const QStringList before = DataFiles();
        TIDs ids;
        TTransactionScope transaction(Db.get(), qtpNormal);
        for (int i = 0; i < ACount; ++i) {
            ids << guest(APrefix, AFirst + AStep * i);
            Add(ids.back(), ids.back(), 100 + i);
        }
        transaction.End();
        return std::make_pair(NewDataFile(before), ids);
    };
    // A hundred records e000..e099 are imported and then deleted, and sixty odd guests m001..m119
    // are imported. The grid starts with 120 rows; with the "e" records back, which sort before
    // every "m", it has 220.
    const auto [early, earlyIDs] = import("e", 100, 1, 0);
    QStringList before = DataFiles();
    Table->DeleteRecords(earlyIDs);
    const QString earlyDeleted = NewDataFile(before);
    const QString after = import("m", 60, 2, 1).first;
    ASSERT_FALSE(early.isEmpty());
    ASSERT_FALSE(earlyDeleted.isEmpty());
    ASSERT_FALSE(after.isEmpty());
    QHash<QString, QByteArray> files;
    for (const QString& name : { early, earlyDeleted, after })
        files.insert(name, ReadWholeFile(DataPath() + name));

    MakeGrid(Table);
    Grid->HeaderSortClick(Grid->FieldToColumn(Table->Title), Qt::NoModifier);
    TGridTreeList* list = Grid->TreeList;
    const int shown = list->viewport()->height() / list->visualRect(list->indexAt(QPoint(1, 1))).height();
    struct TStep
    {
        const char* What;
        bool Hidden;
        const char* Remove;
        const char* Restore;
        const char* CurrentBefore; // or none
        int CurrentRowBefore; // its row in the view; -1: the last
        const char* TopBefore; // with no current row
        int Rows;
        const char* Top; // with no current row
    };
    // Maps the names used in the steps to the real change files.
    const QHash<QString, QString> named { { "early", early }, { "deleted", earlyDeleted },
        { "after", after } };
    // Row counts: 220 with the deletion removed, 160 once the odd guests are gone, 60 with the "e"
    // records gone as well. A top record that goes leaves the row before it on top, so m081 gives
    // m080; e050 has none left before it, so m000 takes the top.
    const TStep steps[] = {
        { "rows back above the top, shown", false, "deleted", "", "", 0, "m060", 220, "m060" },
        { "the top record gone, shown", false, "after", "", "", 0, "m081", 160, "m080" },
        { "rows gone above the current row, shown", false, "", "deleted", "m040", -1, "", 60, "" },
        { "rows back above the current row, hidden", true, "deleted", "", "m040", -1, "", 160, "" },
        { "rows gone above the top, hidden", true, "", "deleted", "", 0, "m060", 60, "m060" },
        { "rows back above the top, hidden", true, "deleted", "", "", 0, "m070", 160, "m070" },
        { "the top record gone, hidden", true, "early", "", "", 0, "e050", 60, "m000" },
        { "rows back between the top and the current row, shown", false, "", "after", "m090", 5, "", 120,
            "" },
        { "rows gone between the top and the current row, hidden", true, "after", "", "m090", -1, "", 60,
            "" },
        { "rows back between the top and the current row, hidden", true, "", "after", "m090", -1, "", 120,
            "" },
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        const QString current = QLatin1String(step.CurrentBefore);
        if (current.isEmpty()) {
            Grid->SetFocusedNode(nullptr);
            list->scrollTo(Grid->Model()->IndexOf(Grid->FindNodeByID(QLatin1String(step.TopBefore))),
                QAbstractItemView::PositionAtTop);
        } else {
            TGridNode* node = Grid->FindNodeByID(current);
            Grid->SetFocusedNode(node);
            // The current cell in the frozen column, as a click there leaves it.
            Grid->SetEditingCell(Table->Code);
            // The current index lives in the band, and the list's current column is hidden, as a
            // click in the frozen column leaves them.
            ASSERT_TRUE(Grid->FixedBand()->currentIndex().isValid());
            ASSERT_TRUE(list->isColumnHidden(list->currentIndex().column()));
            const std::vector<TGridNode*> nodes = Grid->AllNodes();
            const auto at = std::find(nodes.begin(), nodes.end(), node) - nodes.begin();
            // A row of -1 stands for the last visible row. Scrolling the node that many rows above
            // the current one to the top puts the current row at that height.
            const int row = step.CurrentRowBefore < 0 ? shown - 1 : step.CurrentRowBefore;
            list->scrollTo(
                Grid->Model()->IndexOf(nodes.at(size_t(at - row))), QAbstractItemView::PositionAtTop);
        }
        const TSight was = Sight();
        ASSERT_EQ(was.Current, step.CurrentBefore);
        ASSERT_EQ(was.CurrentRow,
            current.isEmpty() ? -1 : (step.CurrentRowBefore < 0 ? shown - 1 : step.CurrentRowBefore));
        if (current.isEmpty()) {
            ASSERT_EQ(was.Top, step.TopBefore);
        }
        if (step.Hidden) {
            Grid->SetFormShowing(false);
            Grid->hide();
        }
        if (*step.Remove) {
            ASSERT_TRUE(QFile::remove(DataPath() + named.value(QLatin1String(step.Remove))));
        }
        if (*step.Restore) {
            const QString name = named.value(QLatin1String(step.Restore));
            ASSERT_TRUE(WriteWholeFile(DataPath() + name, files.value(name)));
        }
        ReloadTable();
        if (step.Hidden) {
            Grid->show();
            Grid->SetFormShowing(true);
        }
        const TSight now = Sight();
        ASSERT_EQ(Grid->NodeCount(), step.Rows);
        EXPECT_EQ(now.Current, step.CurrentBefore);
        // The current row keeps its height whatever rows came or went above it, and the top row is
        // checked only when there is no current row.
        EXPECT_EQ(now.CurrentRow, was.CurrentRow);
        if (current.isEmpty()) {
            EXPECT_EQ(now.Top, step.Top);
        }
        EXPECT_EQ(now.Rows.substr(0, now.Rows.find(' ')), now.Top);
        EXPECT_EQ(now.BandRows, now.Rows);
    }
}

// With the grid's horizontal scroll bar shown (a narrow list) the frozen
// column, which has none, leaves that room empty: at any height the list
// scrolls to its very end, its last row whole, both views in step, and a
// wheel turned over the frozen column scrolls both.
TEST_F(GridSubFormTest, TheLastRowIsWholeAtTheEndBesideTheFrozenColumn)
{
    for (int i = 0; i < 100; ++i) {
        const QString id = QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0'));
        Add(id, id, i);
    }
    MakeGrid(Table);
    TGridTreeList* list = Grid->TreeList;
    QTreeView* band = Grid->FixedBand();
    ASSERT_NE(band, nullptr);
    // The 300-pixel width forces the list's horizontal scroll bar. The heights vary how a partial
    // last row would fall, and at each of them the fully scrolled list must show its last row
    // whole.
    for (const int height : { 300, 490, 497, 503, 509, 515, 520, 531, 547 }) {
        SCOPED_TRACE(height);
        Grid->resize(300, height);
        QApplication::processEvents();
        ASSERT_TRUE(list->horizontalScrollBar()->isVisible());
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(bar->maximum());
        const TSight sight = Sight();
        EXPECT_EQ(sight.BandRows, sight.Rows);
        const QRect last = list->visualRect(Grid->Model()->IndexOf(Grid->AllNodes().back()));
        EXPECT_TRUE(last.isValid() && last.bottom() < list->viewport()->height())
            << last.bottom() << " of " << list->viewport()->height();
        // The band has no horizontal scroll bar, so it must leave the same room empty: equal
        // viewport heights and equal scroll ranges keep the two views' rows aligned.
        EXPECT_EQ(band->viewport()->height(), list->viewport()->height());
        EXPECT_EQ(band->verticalScrollBar()->maximum(), bar->maximum());
    }
    // A wheel over the frozen column.
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(10);
    // One notch (-120) of a downward wheel over the band must move the list's scroll bar, and the
    // band must follow it.
    QWheelEvent wheel(QPointF(5, 5), band->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(band->viewport(), &wheel);
    EXPECT_GT(bar->value(), 10);
    const TSight sight = Sight();
    EXPECT_EQ(sight.BandRows, sight.Rows);
}

TEST_F(GridSubFormTest, FiltersFreedBehindTheGridAreForgotten)
{
    const TDateTime today = Today();
    Add(QStringLiteral("a"), QStringLiteral("A"), 1);
    // Record a gets a period from today to today+2, while b has no dates, so only a overlaps the
    // filter's period of today-1 to today+1.
    Table->BeginUpdate();
    Table->Locate(QStringLiteral("a"));
    Table->Edit();
    Table->Start->SetValue(today);
    Table->Finish->SetValue(today + 2);
    Table->Post();
    Table->EndUpdate();
    Add(QStringLiteral("b"), QStringLiteral("B"), 2);
    MakeGrid(Table);
    TFastFiltersBar* bar = Grid->FastFiltersBar();
    TPopItem* period = nullptr;
    for (int i = 0; i < bar->Count(); ++i)
        if (dynamic_cast<TSpecialPopItem*>(bar->Items(i)))
            period = bar->Items(i);
    ASSERT_NE(period, nullptr);
    auto filter = TGridFilter::CreateEx<TDateGridFilter>(gfkUser);
    filter->SetCustomPeriod({ today - 1, today + 1 });
    TGridFilter* raw = filter.get();
    int fills = Grid->FillCount();
    // Ownership of the filter passes to the popup item; the raw pointer is kept only to compare
    // against what the grid and the table report.
    period->SetGridFilter(filter.release());
    EXPECT_EQ(Grid->PeriodGridFilter(), raw);
    EXPECT_EQ(raw->Fields(), (std::vector<TQelField*> { Table->Start, Table->Finish }));
    WaitForDelayedFill(fills);
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "a" }));
    // An emptied popup frees the period filter without a reset event.
    fills = Grid->FillCount();
    // The popup frees the filter itself. Both the grid and the table must drop their pointers to
    // it, and the refill brings b back.
    period->SetGridFilter(nullptr);
    EXPECT_EQ(Grid->PeriodGridFilter(), nullptr);
    EXPECT_EQ(Table->PeriodGridFilter(), nullptr);
    WaitForDelayedFill(fills);
    EXPECT_EQ(Grid->NodeCount(), 2);
    // The search filter freed by the list's Clear is forgotten too.
    QTest::keyClicks(Grid->SearchBox(), QStringLiteral("A"));
    ASSERT_NE(Grid->TextGridFilter(), nullptr);
    // Clear frees the search filter the box created. The next keystroke must create a new one
    // rather than reuse the freed pointer, and "Ax" then matches nothing.
    Grid->GridFilters()->Clear();
    EXPECT_EQ(Grid->TextGridFilter(), nullptr);
    fills = Grid->FillCount();
    QTest::keyClicks(Grid->SearchBox(), QStringLiteral("x"));
    WaitForDelayedFill(fills);
    EXPECT_EQ(Grid->NodeCount(), 0);
}

TEST_F(GridSubFormTest, SelectionKeepsItsOrderAndHiddenSelectedRecords)
{
    for (const char* id : { "a", "b", "c" })
        Add(QLatin1String(id), QLatin1String(id), 0);
    // gfoKeepHiddenSelected keeps selected records that a filter hides in the selection, as
    // HiddenSelected.
    MakeGrid(Table, { gfoKeepHiddenSelected });
    Grid->SetSelectedIDs({ QStringLiteral("c"), QStringLiteral("a") });
    // Asked for as c, a but reported in list order a, c. The status then shows the selected count
    // and ends with the record count, with no colon.
    EXPECT_EQ(Grid->SelectedIDs(), (TIDs { "a", "c" }));
    EXPECT_EQ(Grid->SelectedCount(), 2);
    const QString status = Grid->GetFormStatus();
    EXPECT_TRUE(status.contains(QStringLiteral("2 ")) && status.endsWith(QStringLiteral(" 3"))
        && !status.contains(u':'))
        << status.toStdString();
    // A filter hides c: it stays selected, hidden.
    TGridFilter* filter = Grid->GridFilters()->AddIDs({ "a", "b" }, gfkInternal, agfmInclude, false);
    EXPECT_EQ(Grid->NodeCount(), 2);
    EXPECT_EQ(Grid->HiddenSelected(), (TIDs { "c" }));
    EXPECT_EQ(Grid->SelectedCount(), 2);
    FreeObject(filter);
    EXPECT_TRUE(Grid->HiddenSelected().isEmpty());
    EXPECT_EQ(Grid->SelectedCount(), 2);

    // A focused row alone is no selection.
    MakeGrid(Table);
    Grid->TreeList->selectionModel()->clearSelection();
    // NoUpdate moves the current index without selecting it, so a current row alone counts as no
    // selection.
    Grid->TreeList->selectionModel()->setCurrentIndex(
        Grid->Model()->index(1, Grid->ColumnIndex(Grid->FieldToColumn(Table->Title))),
        QItemSelectionModel::NoUpdate);
    EXPECT_TRUE(Grid->SelectedIDs().isEmpty());
    EXPECT_EQ(Grid->SelectedCount(), 0);
    // Following the focus moves the table.
    Grid->SelectLastRecord();
    EXPECT_EQ(Table->Cur(), QStringLiteral("c"));
    Grid->SelectPrevRecord();
    EXPECT_EQ(Table->Cur(), QStringLiteral("b"));
    Grid->InvertSelection();
    EXPECT_EQ(Grid->SelectedIDs().size(), 2);
}

TEST_F(GridSubFormTest, SetSelectedIDsSelectsTheRowsInOneChange)
{
    for (int i = 0; i < 20; ++i)
        Add(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("row"), i);
    AddTree(QStringLiteral("P1"), QString());
    AddTree(QStringLiteral("C1"), QStringLiteral("P1"));
    AddTree(QStringLiteral("C2"), QStringLiteral("P1"));
    AddTree(QStringLiteral("P2"), QString());
    AddTree(QStringLiteral("C3"), QStringLiteral("P2"));
    AddTree(QStringLiteral("X"), QString());
    AddTree(QStringLiteral("Y"), QStringLiteral("X"));
    AddTree(QStringLiteral("S"), QString());
    struct TCase
    {
        const char* Name;
        TQelTable* Table;
        TIDs Asked;
        TIDs Selected; // as SelectedIDs gives them: the current row first
        TIDs Hidden;
    };
    // Duplicates count once and an identifier with no row stays selected as hidden. The last shown
    // identifier asked for (t07, or P1) becomes current and is listed first, followed by the
    // others in list order and then the hidden ones.
    const TCase cases[] = {
        { "scattered runs, one asked twice, one not shown", Table,
            { "t02", "t03", "t04", "t10", "gone", "t15", "t16", "t03", "t19", "t07" },
            { "t07", "t02", "t03", "t04", "t10", "t15", "t16", "t19" }, { "gone" } },
        { "rows under parents", Tree, { "C1", "C2", "P2", "Y", "S", "P1" },
            { "P1", "C1", "C2", "P2", "Y", "S" }, {} },
        { "one row", Table, { "t05" }, { "t05" }, {} },
    };
    for (const TCase& c : cases) {
        MakeGrid(c.Table, { gfoKeepHiddenSelected });
        QItemSelectionModel* selection = Grid->TreeList->selectionModel();
        selection->clear();
        // The spy is attached after clear(), so it counts only the change SetSelectedIDs makes,
        // which must be one signal for all rows.
        QSignalSpy changes(selection, &QItemSelectionModel::selectionChanged);
        Grid->SetSelectedIDs(c.Asked);
        EXPECT_EQ(changes.count(), 1) << c.Name;
        // Whole rows, exactly those asked for that the list shows.
        QSet<TID> rows;
        for (const QModelIndex& index : selection->selectedRows())
            rows.insert(Grid->NodeID(Grid->Model()->NodeOf(index)));
        EXPECT_EQ(rows, QSet<TID>(c.Selected.begin(), c.Selected.end())) << c.Name;
        EXPECT_EQ(Grid->NodeID(Grid->FocusedNode()), c.Selected.first()) << c.Name;
        EXPECT_EQ(c.Table->Cur(), c.Selected.first()) << c.Name;
        EXPECT_EQ(Grid->SelectedIDs(), c.Selected + c.Hidden) << c.Name;
        EXPECT_EQ(Grid->HiddenSelected(), c.Hidden) << c.Name;
        EXPECT_EQ(Grid->SelectedCount(), c.Selected.size() + c.Hidden.size()) << c.Name;
    }
}

TEST_F(GridSubFormTest, ShowingDefersTheFirstFillAndRefillsOnlyAfterChanges)
{
    for (int i = 0; i < 3; ++i)
        Add(QStringLiteral("r%1").arg(i), QStringLiteral("R"), i);
    // Built without gfoWaitForRecordsFilled, unlike MakeGrid: showing the grid only schedules the
    // first fill, and the timer runs it.
    Grid = std::make_unique<TGridSubForm>();
    Grid->Initialize(Table, {});
    Grid->show();
    Grid->SetFormShowing(true);
    EXPECT_EQ(Grid->FillCount(), 0);
    WaitForDelayedFill(0);
    EXPECT_EQ(Grid->FillCount(), 1);
    EXPECT_EQ(Grid->NodeCount(), 3);
    // Hiding and showing with no change in between does not refill. A record added while the grid
    // is hidden is picked up by one refill when it is shown again.
    Grid->SetFormShowing(false);
    Grid->SetFormShowing(true);
    EXPECT_EQ(Grid->FillCount(), 1);
    Grid->SetFormShowing(false);
    Add(QStringLiteral("r9"), QStringLiteral("R"), 9);
    Grid->SetFormShowing(true);
    EXPECT_EQ(Grid->FillCount(), 2);
    EXPECT_EQ(Grid->NodeCount(), 4);
    // A value change of the current record rewrites its row only.
    Table->BeginUpdate();
    Table->Locate(QStringLiteral("r1"));
    Table->Edit();
    Table->Title->SetValue(QStringLiteral("Changed"));
    Table->Post();
    Table->EndUpdate();
    ASSERT_TRUE(Table->Locate(QStringLiteral("r1")));
    EXPECT_EQ(Grid->CellText(Grid->FindNodeByRecordIndex(Table->CurrentRecordIndex()),
                  Grid->FieldToColumn(Table->Title)),
        QStringLiteral("Changed"));
    EXPECT_EQ(Grid->FocusedNode(), Grid->FindNodeByRecordIndex(Table->CurrentRecordIndex()));
}

TEST_F(GridSubFormTest, PasswordsAreMaskedAndDrawingShowsTheParts)
{
    AppSettings().GridHorzGroupedLines = true;
    const TDateTime today = Today();
    Add(QStringLiteral("a"), QStringLiteral("Same"), 1, true);
    Add(QStringLiteral("b"), QStringLiteral("Same"), 2, false);
    Add(QStringLiteral("c"), QStringLiteral("Other"), 3, true);
    Table->BeginUpdate();
    Table->Locate(QStringLiteral("a"));
    Table->Edit();
    // The seven characters written to the password field come back as seven asterisks, both in the
    // cell and in its tooltip.
    Table->Secret->SetValue(QStringLiteral("hunter2"));
    Table->Start->SetValue(today);
    Table->Post();
    Table->EndUpdate();
    MakeGrid(Table);
    TGridNode* node = Grid->FindNodeByRecordIndex(0);
    TGridColumn* secret = Grid->FieldToColumn(Table->Secret);
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(Grid->CellText(node, secret), QStringLiteral("*******"));
    EXPECT_EQ(Grid->Model()
                  ->data(Grid->Model()->IndexOf(node, Grid->ColumnIndex(secret)), Qt::ToolTipRole)
                  .toString(),
        QStringLiteral("*******"));
    // No header filter is offered on the password column.
    EXPECT_FALSE(Grid->ColumnHeaderFilterAllowed(secret));
    Grid->SetSortFields({ Table->Title });
    // A full grab paints every part of the grid. The footer shows 2, for the two checked records a
    // and c.
    const QImage image = Grid->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(Grid->Footer()->isVisible());
    EXPECT_EQ(
        Grid->Footer()->CellText(Grid->ColumnIndex(Grid->FieldToColumn(Table->Flag))), QStringLiteral("2"));
}

TEST_F(GridSubFormTest, DrawingDarkensSortedCellsSeparatesGroupsAndShowsTheBands)
{
    AppSettings().GridDarkSort = true;
    AppSettings().GridHorzGroupedLines = true;
    Add(QStringLiteral("a"), QStringLiteral("Same"), 1);
    Add(QStringLiteral("b"), QStringLiteral("Same"), 2);
    Add(QStringLiteral("c"), QStringLiteral("Other"), 3);
    MakeGrid(Table);
    Grid->SetSortFields({ Table->Title });
    // The selection and the current index are cleared so that highlight colours do not change the
    // sampled pixels.
    Grid->TreeList->selectionModel()->clear();
    Grid->TreeList->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QApplication::processEvents();
    // Sorted by title: Other (c) comes before Same (a, b).
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "c", "a", "b" }));
    const QImage image = Grid->TreeList->viewport()->grab().toImage();
    auto cell = [&](TQelField* AField, int ARow) {
        return Grid->TreeList->visualRect(
            Grid->Model()->index(ARow, Grid->ColumnIndex(Grid->FieldToColumn(AField))));
    };
    const QRect title0 = cell(Table->Title, 0);
    const QRect amount0 = cell(Table->Amount, 0);
    const QRect title1 = cell(Table->Title, 1);
    const QColor plain = image.pixelColor(amount0.left() + 3, amount0.top() + 2);
    const QColor sorted = image.pixelColor(title0.left() + 3, title0.top() + 2);
    // The sorted column is darker by 8 per channel.
    EXPECT_EQ(
        sorted, QColor(qMax(0, plain.red() - 8), qMax(0, plain.green() - 8), qMax(0, plain.blue() - 8)));
    // A line under the last row of a group, none inside a group.
    EXPECT_NE(image.pixelColor(title0.center().x(), title0.bottom()), sorted);
    EXPECT_EQ(image.pixelColor(title1.center().x(), title1.bottom()), sorted);
    // The fixed band holds the fixed column, the footer its sums.
    ASSERT_NE(Grid->FixedBand(), nullptr);
    EXPECT_TRUE(Grid->FixedBand()->isVisible());
    const int code = Grid->ColumnIndex(Grid->FieldToColumn(Table->Code));
    EXPECT_FALSE(Grid->FixedBand()->isColumnHidden(code));
    // The fixed Code column is shown in the band and hidden in the main list.
    EXPECT_TRUE(Grid->TreeList->isColumnHidden(code));
    EXPECT_TRUE(Grid->Footer()->isVisible());
    EXPECT_FALSE(Grid->grab().toImage().isNull());
}

// A date column is wide enough for its longest usual value at the grid's
// font, with the week day when the settings show it.
TEST_F(GridSubFormTest, DateColumnsFitTheirValueAndWeekDay)
{
    for (bool weeks : { false, true }) {
        AppSettings().SettingsGridDateWeeks = weeks;
        MakeGrid(Table);
        const QFontMetrics metrics(Grid->TreeList->font());
        int day = 0;
        for (const QString& name : ShortWeekDayNames())
            day = std::max(day, metrics.horizontalAdvance(name));
        // The required width is the date's text plus 4, and, with week days shown, 8 more plus the
        // widest short day name at the grid's font.
        const int needed
            = metrics.horizontalAdvance(QStringLiteral("30.10.2000")) + 4 + (weeks ? 8 + day : 0);
        EXPECT_GE(Grid->FieldToColumn(Table->Start)->Width, needed) << weeks;
    }
}

// The journal's time of day (with seconds) is never cut to "02:…": its
// column holds the widest time at the grid's font and, where it is the
// first scrolling column (the date stands fixed in the band; the service
// mode shows the archive flag before it), the action's image beside it.
TEST_F(GridSubFormTest, TimeColumnsFitTheirValue)
{
    TQelTable* log = Db->Table(&LogTableSlot);
    ASSERT_TRUE(log);
    log->IncRefCount();
    // The images come from the program's lists.
    QTemporaryDir work;
    TGlobalParams params;
    params.Arguments = { QStringLiteral("WorkPath=") + work.path() };
    auto global = std::make_unique<TGlobal>(std::move(params));
    SetDateTimeObject(&ProgramClock);
    SetApplicationSession(Session.get());
    const int image = global->iml16()->Width();
    for (const bool lowLevel : { false, true }) {
        SCOPED_TRACE(lowLevel);
        Session->SetLowLevelMode(lowLevel);
        MakeGrid(log);
        const QFontMetrics metrics(Grid->TreeList->font());
        // The widest digit at this font makes the widest time: the column must hold three pairs of
        // it with two colons, plus 10, plus the image when time is the first scrolling column.
        QChar widest = u'0';
        for (char16_t digit = u'1'; digit <= u'9'; ++digit)
            if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest))
                widest = QChar(digit);
        const QString pair(2, widest);
        TGridColumn* date = Grid->FieldToColumn(log->CreateDateTime()->Date());
        TGridColumn* time = Grid->FieldToColumn(log->CreateDateTime()->Time());
        ASSERT_TRUE(date && time);
        EXPECT_TRUE(date->Fixed);
        EXPECT_FALSE(time->Fixed);
        // The service mode shows the archive flag first.
        TGridColumn* first = nullptr;
        for (int i = 0; i < Grid->ColumnCount() && !first; ++i)
            if (Grid->Columns(i)->Visible && !Grid->Columns(i)->Fixed)
                first = Grid->Columns(i);
        EXPECT_EQ(first == time, !lowLevel);
        EXPECT_GE(time->Width,
            metrics.horizontalAdvance(pair + u':' + pair + u':' + pair) + (first == time ? image : 0) + 10);
    }
    // Low-level mode, the grid and the global object are dropped before the clock and the session
    // are set back, and the log table's reference is released last.
    Session->SetLowLevelMode(false);
    Grid.reset();
    global.reset();
    SetDateTimeObject(&ProgramClock);
    SetApplicationSession(Session.get());
    log->DecRefCount();
}

TEST_F(GridSubFormTest, DatesShowTheirWeekDayWithWeekendsInColour)
{
    AppSettings().SettingsGridDateWeeks = true;
    struct TCase
    {
        const char* ID;
        QDate Date;
        bool Weekend;
    };
    // A Monday, a Saturday and a Sunday. The Start column is widened to 180 so that every day name
    // fits beside its date.
    const TCase cases[] = {
        { "mon", QDate(2026, 12, 7), false },
        { "sat", QDate(2026, 12, 12), true },
        { "sun", QDate(2026, 12, 13), true },
    };
    for (int i = 0; i < 3; ++i) {
        Table->BeginUpdate();
        Table->AppendWithID(QString::fromLatin1(cases[i].ID));
        Table->Title->SetValue(QString::fromLatin1(cases[i].ID));
        Table->Order->SetValue(i);
        Table->Start->SetValue(QDateToDateTime(cases[i].Date));
        Table->Post();
        Table->EndUpdate();
    }
    MakeGrid(Table);
    const int startColumn = Grid->ColumnIndex(Grid->FieldToColumn(Table->Start));
    Grid->TreeList->setColumnWidth(startColumn, 180);
    Grid->TreeList->scrollTo(Grid->Model()->index(0, startColumn));
    Grid->TreeList->selectionModel()->clear();
    Grid->TreeList->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QApplication::processEvents();
    ASSERT_EQ(Grid->VisibleIDs(), (TIDs { "mon", "sat", "sun" }));
    EXPECT_EQ(Grid->Model()->index(1, startColumn).data().toString(), QStringLiteral("12.12.2026"));
    const QImage image = Grid->TreeList->viewport()->grab().toImage();
    image.save(QStringLiteral("grid-weekdays.png"));
    const int dateWidth
        = QFontMetrics(Grid->TreeList->font()).horizontalAdvance(QStringLiteral("30.10.2000"));
    for (int row = 0; row < 3; ++row) {
        const QRect cell = Grid->TreeList->visualRect(
            Grid->Model()->index(row, Grid->ColumnIndex(Grid->FieldToColumn(Table->Start))));
        // The day's name stands right of the date: pink on weekends, grey otherwise.
        int pink = 0, grey = 0;
        // Scans only to the right of the date: the cell's left edge, plus a 2-pixel margin, the
        // date's width and an 8-pixel gap. Pixels that are strongly red count as pink, and nearly
        // equal channels below 235 count as grey.
        for (int x = cell.left() + 2 + dateWidth + 8; x < cell.right(); ++x)
            for (int y = cell.top(); y < cell.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > c.green() + 40 && c.red() > 150)
                    ++pink;
                else if (c.red() < 235 && qAbs(c.red() - c.green()) < 8 && qAbs(c.green() - c.blue()) < 8)
                    ++grey;
            }
        EXPECT_EQ(pink > 0, cases[row].Weekend) << cases[row].ID;
        EXPECT_EQ(grey > 0, !cases[row].Weekend) << cases[row].ID;
    }
    // Switched off: nothing is drawn after the date.
    AppSettings().SettingsGridDateWeeks = false;
    Grid->TreeList->viewport()->update();
    QApplication::processEvents();
    const QImage plain = Grid->TreeList->viewport()->grab().toImage();
    const QRect cell = Grid->TreeList->visualRect(
        Grid->Model()->index(1, Grid->ColumnIndex(Grid->FieldToColumn(Table->Start))));
    const QColor background = plain.pixelColor(cell.right() - 2, cell.top() + 2);
    for (int x = cell.left() + 2 + dateWidth + 8; x < cell.right(); ++x)
        for (int y = cell.top() + 1; y < cell.bottom() - 1; ++y)
            ASSERT_EQ(plain.pixelColor(x, y), background) << x << "," << y;
}

// The week day starts after the text really drawn (a date with a time is
// longer than a bare date) and is left out when it does not fit whole.
TEST_F(GridSubFormTest, TheWeekDayFollowsTheDateTextAndOnlyWhereItFits)
{
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QFontMetrics metrics(option.font);
    const QString day = QStringLiteral("Сб");
    struct TCase
    {
        QString Text;
        bool Bold;
        int Room; // pixels left in the cell after the text
        bool Shown;
    };
    // Sixty pixels leave room for the day name after either text, bold or not; 4 or 12 pixels do
    // not, and then GridWeekDayRect returns a null rectangle.
    const TCase cases[] = {
        { QStringLiteral("11.12.2026"), false, 60, true },
        { QStringLiteral("11.12.2026 14:30"), false, 60, true },
        { QStringLiteral("11.12.2026 14:30"), true, 60, true },
        { QStringLiteral("11.12.2026"), false, 4, false },
        { QStringLiteral("11.12.2026 14:30"), false, 12, false },
    };
    for (const TCase& c : cases) {
        option.font.setBold(c.Bold);
        option.text = c.Text;
        // The text's advance plus 8 for the cell's margins; Room is the space left beyond that.
        const int textEnd = QFontMetrics(option.font).horizontalAdvance(c.Text) + 8; // with the margins
        option.rect = QRect(100, 10, textEnd + c.Room, 20);
        const QRect place = GridWeekDayRect(option, day);
        EXPECT_EQ(!place.isNull(), c.Shown) << c.Text.toStdString() << c.Room;
        if (place.isNull())
            continue;
        // A shown name starts no earlier than the drawn text ends, stays inside the cell, and is
        // exactly as wide as the name at the regular font.
        EXPECT_GE(place.left(), option.rect.left() + QFontMetrics(option.font).horizontalAdvance(c.Text));
        EXPECT_LE(place.right(), option.rect.right());
        EXPECT_EQ(place.width(), metrics.horizontalAdvance(day));
    }

    // Drawn: in a column too narrow for the name no weekend colour shows;
    // in a wide one it starts right of the date's ink.
    AppSettings().SettingsGridDateWeeks = true;
    Table->BeginUpdate();
    Table->AppendWithID(QStringLiteral("sat"));
    Table->Start->SetValue(QDateToDateTime(QDate(2026, 12, 12)));
    Table->Post();
    Table->EndUpdate();
    MakeGrid(Table);
    const int startColumn = Grid->ColumnIndex(Grid->FieldToColumn(Table->Start));
    const int dateWidth
        = QFontMetrics(Grid->TreeList->font()).horizontalAdvance(QStringLiteral("12.12.2026"));
    Grid->TreeList->selectionModel()->clear();
    Grid->TreeList->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    // At 16 pixels past the date the name cannot fit, so no pink may appear. At 80 pixels it must
    // appear, entirely to the right of the rightmost dark text pixel, one with every channel below
    // 110.
    for (int width : { dateWidth + 16, dateWidth + 80 }) {
        Grid->TreeList->setColumnWidth(startColumn, width);
        Grid->TreeList->scrollTo(Grid->Model()->index(0, startColumn));
        QApplication::processEvents();
        const QImage image = Grid->TreeList->viewport()->grab().toImage();
        const QRect cell = Grid->TreeList->visualRect(Grid->Model()->index(0, startColumn));
        int inkRight = -1, pinkLeft = INT_MAX;
        for (int x = std::max(0, cell.left()); x <= cell.right() && x < image.width(); ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > c.green() + 40 && c.red() > 150)
                    pinkLeft = std::min(pinkLeft, x);
                else if (c.red() < 110 && c.green() < 110 && c.blue() < 110)
                    inkRight = std::max(inkRight, x);
            }
        ASSERT_GE(inkRight, 0) << width;
        if (width < dateWidth + 40) {
            EXPECT_EQ(pinkLeft, INT_MAX) << width;
        } else {
            ASSERT_NE(pinkLeft, INT_MAX) << width;
            EXPECT_GT(pinkLeft, inkRight) << width;
        }
    }
    AppSettings().SettingsGridDateWeeks = false;
}

// The column choice of printing names every field differently: the
// genders of the employees shown in the orders through references were all
// "Пол", and a remembered choice (kept by name) checked all of them.
TEST_F(GridSubFormTest, PrintColumnNamesAreUniqueAndNameTheReference)
{
    TQelTable* orders = Db->Table(&OrdersTableSlot);
    ASSERT_TRUE(orders);
    std::vector<TQelField*> fields;
    for (int i = 0; i < orders->FieldCount(); ++i)
        if (orders->Fields(i)->Active() && !orders->Fields(i)->HasOption(foHidden))
            fields.push_back(orders->Fields(i));
    // One caption per field, each different. A field reached through a reference starts with its
    // own caption, which begins with the reference's caption and ": ".
    const QStringList captions = GridPrintFieldCaptions(fields);
    ASSERT_EQ(captions.size(), qsizetype(fields.size()));
    const QSet<QString> unique(captions.begin(), captions.end());
    EXPECT_EQ(unique.size(), captions.size()) << captions.join(u'|').toStdString();
    int invitedGenders = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        TQelField* field = fields[i];
        const QString& text = captions[qsizetype(i)];
        if (TQelField* ref = field->InvitedByOwnField()) {
            // The field's caption ("<reference>: <field>") leads the name:
            // a qualifier follows it, or stands for the field's part when
            // it starts with it, in whatever letter case ("Пол одной
            // буквой").
            EXPECT_TRUE(field->Caption().startsWith(ref->Caption() + QStringLiteral(": ")));
            EXPECT_TRUE(text.startsWith(field->Caption(), Qt::CaseInsensitive)) << text.toStdString();
            if (field->InvitedExternalField()->FieldName().startsWith(QStringLiteral("Gender")))
                ++invitedGenders;
        }
    }
    // At least two gender fields reached through references must be present, otherwise the
    // uniqueness check above proves little.
    EXPECT_GE(invitedGenders, 2);

    // A caption of its own stays as it is; what nothing tells apart gets a
    // number from the second on.
    std::vector<TQelField*> own { Table->Title, Table->Start, Table->RoomA, Table->RoomB };
    // Distinct captions are kept unchanged; a repeated one gets " 2" from its second occurrence
    // on.
    EXPECT_EQ(GridPrintFieldCaptions(own),
        (QStringList { QStringLiteral("Title"), QStringLiteral("Start"), QStringLiteral("Room A"),
            QStringLiteral("Room B") }));
    const std::vector<TQelField*> twice { Table->Title, Table->Title };
    EXPECT_EQ(
        GridPrintFieldCaptions(twice), (QStringList { QStringLiteral("Title"), QStringLiteral("Title 2") }));
}

TEST_F(GridSubFormTest, ATableItemOpenedThroughTheMainWindowHookListsItsRowsUnderTheItemFilters)
{
    for (const char* id : { "a", "b", "c" })
        Add(QLatin1String(id), QLatin1String(id), 0);
    // Installs the hooks that CreateGridPage and the page filter functions go through. The grid
    // page hooks and the filter factory are reset after the block.
    InstallListHooks();
    {
        TViewsContainer container(nullptr, nullptr);
        TViewItem* item = container.Columns(0)->AddCell()->Add(Table, { gfoWaitForRecordsFilled });
        auto* filters = dynamic_cast<TGridFilters*>(item->GridFilters());
        ASSERT_NE(filters, nullptr);
        // The item's internal filter admits a and c, and the page created from the item must apply
        // it on its first fill.
        filters->AddIDs({ "a", "c" }, gfkInternal, agfmInclude, false);
        QWidget parent;
        QWidget* page = CreateGridPage(&parent, item, {});
        auto* grid = dynamic_cast<TGridSubForm*>(page);
        ASSERT_NE(grid, nullptr);
        SetGridPageSkipSelectRecordOnFirstShowing(page, true);
        EXPECT_TRUE(grid->SkipSelectRecordOnFirstShowing());
        grid->SetFormShowing(true);
        EXPECT_EQ(grid->VisibleIDs(), (TIDs { "a", "c" }));
        // Adding IDs to the page's filters narrows the rows to a. The same call on a widget that
        // is not a grid page returns false.
        EXPECT_TRUE(AddIDsToGridPageFilters(page, { "a" }, gfkUser));
        EXPECT_EQ(grid->VisibleIDs(), (TIDs { "a" }));
        EXPECT_FALSE(AddIDsToGridPageFilters(&parent, { "a" }, gfkInternal));
        grid->SetFormShowing(false);
    }
    SetGridPageHooks({});
    SetGridFiltersFactory(nullptr);
}

} // namespace
