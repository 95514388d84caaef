// The grid's cells, sorting and filters over one field of every class.
#include "lists/unGridSubForm.h"

#include "common/cuDateUtils.h"
#include "common/cuFaultFileSystem.h"
#include "common/cuFormatSettings.h"
#include "controls/baEdits.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "lists/unFastFiltersBar.h"
#include "lists/unGridFilters.h"
#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"
#include "shell/base/unSettings.h"
#include "support/TestUtils.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

using TCellRoomsTable = TNamesTestTable;

// One field of every class.
class TCellTestTable : public TQelTable
{
    // Lets TObjectFactory reach the protected constructor, so instances are made only through the
    // factory and never constructed directly by tests.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCellTestTable"); }
    // Read by CreateFields for the two reference fields, so it must point at the rooms table
    // before this table is created; SetUp assigns it just before CreateTable for this class.
    static inline TQelTable* RoomsTable = nullptr;

    TQelStringField* Text = nullptr;
    TQelMemoField* Memo = nullptr;
    TQelPhoneField* Phone = nullptr;
    // With foPassword the cell shows one asterisk per character: the seven-letter value of record
    // "a" is shown as seven asterisks.
    TQelStringField* Secret = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelEnumField* Kind = nullptr;
    TQelColorField* Colour = nullptr;
    TQelIntegerField* Count = nullptr;
    TQelIntegerField* Seconds = nullptr;
    TQelPercentField* Share = nullptr;
    TQelFloatField* Ratio = nullptr;
    TQelCurrencyField* Price = nullptr;
    TQelDateField* Day = nullptr;
    TQelTimeField* Hour = nullptr;
    TQelRefField* Room = nullptr;
    TQelRefsField* Rooms = nullptr;
    // Filled through the Rooms list of references rather than stored, so it has a value only where
    // Rooms has one.
    TQelStringField* RoomsName = nullptr;
    TQelIntegerField* Custom = nullptr;
    // Static, so it outlives each test; only the drawing test sets it, and it clears it again so
    // later tests get the base footer text.
    static inline bool CustomFooterFails = false;

    // Throws when the flag is set, which makes the Custom column's footer fail; otherwise the base
    // class computes the text.
    void FooterCustomText(TQelField* AField, QString& AText) override
    {
        if (CustomFooterFails)
            throw std::runtime_error("footer failed");
        TQelTable::FooterCustomText(AField, AText);
    }

protected:
    TCellTestTable() = default;
    // Order matters where one field names another: RoomsName is built over Rooms, so Rooms must be
    // added first. Seconds uses foTimeSeconds, so a value of 3725 shows as 1:02:05 (3600 + 2·60 +
    // 5).
    void CreateFields() override
    {
        Text = AddStringField(QStringLiteral("Text"), QStringLiteral("Text"), { foFilter });
        Memo = AddMemoField(QStringLiteral("Memo"), QStringLiteral("Memo"));
        Phone = AddPhoneField(QStringLiteral("Phone"), QStringLiteral("Phone"));
        Secret = AddStringField(QStringLiteral("Secret"), QStringLiteral("Secret"), { foPassword });
        Flag = AddBooleanField(QStringLiteral("Flag"), QStringLiteral("Flag"), { foFooterSummary });
        Kind = AddEnumField(QStringLiteral("Kind"), QStringLiteral("Kind"));
        // Kind stores the number and shows its name; record "a" stores 2 and its cell shows "Two".
        Kind->Enum()->Add(1, -1, QStringLiteral("One"));
        Kind->Enum()->Add(2, -1, QStringLiteral("Two"));
        Colour = AddColorField(QStringLiteral("Colour"), QStringLiteral("Colour"));
        Count = AddIntegerField(
            QStringLiteral("Count"), QStringLiteral("Count"), { foFooterSummary }, -100000000, 100000000);
        Seconds = AddIntegerField(
            QStringLiteral("Seconds"), QStringLiteral("Seconds"), { foTimeSeconds }, 0, 1000000);
        Share = AddPercentField(QStringLiteral("Share"), QStringLiteral("Share"));
        Ratio = AddFloatField(QStringLiteral("Ratio"), QStringLiteral("Ratio"), { foFooterAverage });
        Price = AddCurrencyField(QStringLiteral("Price"), QStringLiteral("Price"), { foFooterSummary });
        Day = AddDateField(QStringLiteral("Day"), QStringLiteral("Day"));
        Hour = AddTimeField(QStringLiteral("Hour"), QStringLiteral("Hour"));
        Room = AddRefField(QStringLiteral("Room"), QStringLiteral("Room"), RoomsTable);
        Rooms = AddRefsField(QStringLiteral("Rooms"), QStringLiteral("Rooms"), RoomsTable);
        Custom
            = AddIntegerField(QStringLiteral("Custom"), QStringLiteral("Custom"), { foFooterCustom }, 0, 100);
        RoomsName = AddStringLookupField(QStringLiteral("RoomsName"), QStringLiteral("Room names"),
            static_cast<TQelTable*>(RoomsTable)->DisplayNameField(), Rooms);
    }
};

// A tree: every record may name its parent.
class TCellTreeTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCellTreeTable"); }
    TQelStringField* Title = nullptr;
    TQelRefField* Parent = nullptr;

protected:
    TCellTreeTable() = default;
    // Parent refers to this same table, and SetTreeParentField makes the grid nest each record
    // under the record it names.
    void CreateFields() override
    {
        Title = AddStringField(QStringLiteral("Title"), QStringLiteral("Title"));
        Parent = AddRefField(QStringLiteral("Parent"), QStringLiteral("Parent"), this);
        SetTreeParentField(Parent);
    }
};

class GridCellsTest : public ModelDataBaseFixture
{
protected:
    // Rooms must exist, and its pointer must be stored in the static, before the test table's
    // CreateFields runs. UserDefined is called only after all three tables are created. Each
    // IncRefCount here is matched by a DecRefCount in TearDown.
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        ResetAppSettings();
        InstallModelTestHooks(&UserSession);
        Db = Open();
        Rooms = Db->CreateTable<TCellRoomsTable>(QStringLiteral("CR"), QStringLiteral("CellRooms"));
        TCellTestTable::RoomsTable = Rooms;
        Table = Db->CreateTable<TCellTestTable>(QStringLiteral("CT"), QStringLiteral("CellTest"));
        Tree = Db->CreateTable<TCellTreeTable>(QStringLiteral("CTT"), QStringLiteral("CellTree"));
        Db->UserDefined();
        Rooms->IncRefCount();
        Table->IncRefCount();
        Tree->IncRefCount();
        // Adds rooms R1 and R2, named "Room R1" and "Room R2", each in its own update; the
        // reference fields of the test records point at these IDs.
        for (const char* id : { "R1", "R2" }) {
            Rooms->BeginUpdate();
            Rooms->AppendWithID(QLatin1String(id));
            Rooms->Name()->SetValue(QStringLiteral("Room ") + QLatin1String(id));
            Rooms->Post();
            Rooms->EndUpdate();
        }
    }
    // The grid is destroyed first, while the tables and database it was initialised with still
    // exist. Only then are the references released and the database closed.
    void TearDown() override
    {
        Grid.reset();
        Rooms->DecRefCount();
        Table->DecRefCount();
        Tree->DecRefCount();
        Db.reset();
        ResetAppSettings();
        ModelDataBaseFixture::TearDown();
    }
    // Tests read VisibleIDs and cells right after this returns, which relies on
    // gfoWaitForRecordsFilled. Every field is shown, since no field callback is passed.
    TGridSubForm* MakeGrid()
    {
        Grid = std::make_unique<TGridSubForm>();
        Grid->resize(1400, 400);
        Grid->Initialize(Table, { gfoWaitForRecordsFilled });
        Grid->show();
        Grid->SetFormShowing(true);
        return Grid.get();
    }
    // Maps the field to its column, then to the column's logical index, and returns the displayed
    // text. Only top-level rows are reachable, because no parent index is passed.
    QString Cell(int ARow, TQelField* AField)
    {
        return Grid->Model()->index(ARow, Grid->ColumnIndex(Grid->FieldToColumn(AField))).data().toString();
    }

    TTestUserSession UserSession;
    std::unique_ptr<TQelDataBase> Db;
    TCellRoomsTable* Rooms = nullptr;
    TCellTestTable* Table = nullptr;
    TCellTreeTable* Tree = nullptr;
    std::unique_ptr<TGridSubForm> Grid;
};

// Record "a" with a value in every field, record "b" with few.
void AddRecords(TCellTestTable* ATable)
{
    ATable->BeginUpdate();
    ATable->AppendWithID(QStringLiteral("a"));
    ATable->Text->SetValue(QStringLiteral("Text 10"));
    // Mixes a CRLF and a bare LF break; the cell test expects both to show as single spaces.
    ATable->Memo->SetValue(QStringLiteral("line1\r\nline2\nline3"));
    ATable->Phone->SetValue(QStringLiteral("+79161234567"));
    ATable->Secret->SetValue(QStringLiteral("hunter2"));
    ATable->Flag->SetValue(true);
    ATable->Kind->SetValue(2);
    ATable->Colour->SetValue(0x00FF00);
    ATable->Count->SetValue(1234567);
    ATable->Seconds->SetValue(3725);
    ATable->Share->SetValue(15);
    ATable->Ratio->SetValue(1234.5);
    ATable->Price->SetValue(Currency::FromDouble(1234.5));
    ATable->Day->SetValue(QDateToDateTime(QDate(2026, 12, 12)));
    ATable->Hour->SetValue(EncodeTime(13, 45, 0, 0));
    ATable->Room->SetValue(QStringLiteral("R1"));
    ATable->Rooms->SetValue(TIDs { "R1", "R2" });
    ATable->Post();
    ATable->AppendWithID(QStringLiteral("b"));
    ATable->Text->SetValue(QStringLiteral("Text 9"));
    ATable->Count->SetValue(-5);
    ATable->Rooms->SetValue(TIDs { "R2" });
    ATable->Post();
    ATable->EndUpdate();
}

// Flag, Colour, Ratio, Price, Custom and RoomsName have no case here. Number text depends on the
// format settings that SetUp resets, giving a space as the thousands separator in "1 234 567".
TEST_F(GridCellsTest, CellsShowTheValueOfEveryFieldClass)
{
    AddRecords(Table);
    MakeGrid();
    struct TCase
    {
        TQelField* Field;
        const char16_t* A;
        const char16_t* B;
    };
    const TCase cases[] = {
        { Table->Text, u"Text 10", u"Text 9" },
        { Table->Memo, u"line1 line2 line3", u"" },
        { Table->Phone, u"+79161234567", u"" },
        { Table->Secret, u"*******", u"" },
        { Table->Kind, u"Two", u"" },
        { Table->Count, u"1 234 567", u"-5" },
        { Table->Seconds, u"1:02:05", u"" },
        { Table->Share, u"15%", u"" },
        { Table->Day, u"12.12.2026", u"" },
        { Table->Hour, u"13:45", u"" },
        { Table->Room, u"R1", u"" },
        // A list of two references shows both, as a list of one does.
        { Table->Rooms, u"R1,R2", u"R2" },
    };
    // Cell reads rows by position, so row 0 must be record "a" and row 1 record "b" before any
    // case is checked.
    ASSERT_EQ(Grid->VisibleIDs(), (TIDs { "a", "b" }));
    for (const TCase& c : cases) {
        EXPECT_EQ(Cell(0, c.Field), QString::fromUtf16(c.A)) << c.Field->FieldName().toStdString();
        EXPECT_EQ(Cell(1, c.Field), QString::fromUtf16(c.B)) << c.Field->FieldName().toStdString();
    }
    // The screenshot is saved to the working directory and is not compared with anything.
    Grid->grab().save(QStringLiteral("grid-cells.png"));
}

// Opening a cell's in-place editor and leaving it unchanged writes nothing;
// a date chosen in the editor is written as that date.
TEST_F(GridCellsTest, AnUnchangedEditorWritesNothingAndADateIsEditedAsADate)
{
    AddRecords(Table);
    MakeGrid();
    ASSERT_EQ(Grid->VisibleIDs(), (TIDs { "a", "b" }));
    // createEditor returns null for a cell that has no in-place editor, and such cells are skipped
    // by the caller. setEditorData loads the cell's current value, just as the view does when
    // editing starts.
    auto editorFor = [&](const QModelIndex& AIndex) -> std::unique_ptr<QWidget> {
        QStyleOptionViewItem option;
        QAbstractItemDelegate* delegate = Grid->TreeList->itemDelegateForIndex(AIndex);
        std::unique_ptr<QWidget> editor(delegate->createEditor(Grid->TreeList->viewport(), option, AIndex));
        if (editor)
            delegate->setEditorData(editor.get(), AIndex);
        return editor;
    };
    // Every column of both rows is opened and written back without change. The display text must
    // stay the same, and the table must not be left in edit state.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < Grid->ColumnCount(); ++column) {
            const QModelIndex index = Grid->Model()->index(row, column);
            const QString before = index.data().toString();
            std::unique_ptr<QWidget> editor = editorFor(index);
            if (!editor)
                continue;
            Grid->TreeList->itemDelegateForIndex(index)->setModelData(editor.get(), Grid->Model(), index);
            EXPECT_EQ(index.data().toString(), before)
                << row << " " << Grid->Columns(column)->Caption.toStdString();
            EXPECT_FALSE(Table->IsEditing()) << row << " " << Grid->Columns(column)->Caption.toStdString();
            // Cancelling keeps one failing column from leaving the table editing for the columns
            // after it.
            if (Table->IsEditing())
                Table->Cancel();
        }
    // The date editor shows the cell's date; another date chosen is written.
    const QModelIndex day = Grid->Model()->index(0, Grid->ColumnIndex(Grid->FieldToColumn(Table->Day)));
    // Row 0 is record "a", whose Day has a value, so the editor must be a QDateEdit that shows
    // that value.
    std::unique_ptr<QWidget> editor = editorFor(day);
    auto* dateEdit = qobject_cast<QDateEdit*>(editor.get());
    ASSERT_NE(dateEdit, nullptr);
    EXPECT_EQ(dateEdit->date(), QDate(2026, 12, 12));
    dateEdit->setDate(QDate(2026, 12, 14));
    Grid->TreeList->itemDelegateForIndex(day)->setModelData(editor.get(), Grid->Model(), day);
    EXPECT_EQ(day.data().toString(), QStringLiteral("14.12.2026"));
    // The written date is never posted; Cancel discards it.
    Table->Cancel();
}

// A grid with one searchable column: the search box's text filter is not
// that column's filter (header button, quick filter, column popup).
TEST_F(GridCellsTest, TheSearchBoxFilterIsNoColumnOrQuickFilter)
{
    // The third Initialize argument picks the shown fields, here Text only. The fast filter bar
    // gets one item because Text carries foFilter.
    AddRecords(Table);
    Grid = std::make_unique<TGridSubForm>();
    Grid->resize(800, 400);
    Grid->Initialize(Table, { gfoWaitForRecordsFilled },
        [&](TQelField* AField, bool& AShow) { AShow = AField == Table->Text; });
    Grid->show();
    Grid->SetFormShowing(true);
    TGridColumn* text = Grid->FieldToColumn(Table->Text);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(Grid->FastFiltersBar()->Count(), 1);
    // Typing into the search box builds a text filter over the shown searchable field. It must
    // stay separate from the column's user filter and from the bar item's filter.
    QTest::keyClicks(Grid->SearchBox(), QStringLiteral("10"));
    ASSERT_NE(Grid->TextGridFilter(), nullptr);
    ASSERT_EQ(Grid->TextGridFilter()->Fields(), (std::vector<TQelField*> { Table->Text }));
    EXPECT_EQ(Grid->ColumnUserFilter(text), nullptr);
    EXPECT_EQ(Grid->FastFiltersBar()->Items(0)->GridFilter(), nullptr);
    // The header offers the filter button, not a reset that would drop the
    // search while its text stays in the box.
    const int logical = Grid->ColumnIndex(text);
    TGridHeaderView* header = Grid->Header();
    // The point 5 pixels inside the section's right edge is where the header draws its filter
    // button.
    const int right = header->sectionViewportPosition(logical) + header->sectionSize(logical);
    EXPECT_EQ(header->HitTest(logical, right - 5), TGridHeaderView::hitFilter);
    // Filtering is awaited for up to 10 seconds rather than assumed immediate. Only "Text 10"
    // contains "10", so just record "a" stays visible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Grid->VisibleIDs() == TIDs { "a" }; }, 10000));
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "a" }));
}

// A fractional number is shown with the user's decimal separator, as the
// field itself and the footer show it.
TEST_F(GridCellsTest, FractionsShowTheUsersDecimalSeparator)
{
    // Set before the records and the grid exist, so every text shown afterwards uses a comma as
    // the decimal separator.
    TFormatSettings settings;
    settings.DecimalSeparator = u',';
    settings.ThousandSeparator = u' ';
    SetFormatSettings(settings);
    AddRecords(Table);
    Table->BeginUpdate();
    // Gives record "b" a negative fraction, so both a sign and a leading zero are checked.
    Table->Locate(QStringLiteral("b"));
    Table->Edit();
    Table->Ratio->SetValue(-0.25);
    Table->Post();
    Table->EndUpdate();
    MakeGrid();
    // Unlike Count, the fraction is shown without a thousands separator: 1234.5 becomes "1234,5",
    // not "1 234,5".
    EXPECT_EQ(Cell(0, Table->Ratio), QStringLiteral("1234,5"));
    EXPECT_EQ(Cell(1, Table->Ratio), QStringLiteral("-0,25"));
    // Locating "a" makes the field's AsDisplayText refer to the record shown in row 0.
    ASSERT_TRUE(Table->Locate(QStringLiteral("a")));
    EXPECT_EQ(Cell(0, Table->Ratio), Table->Ratio->AsDisplayText());
    // The editor shows the same text; left so, it writes nothing.
    const QModelIndex ratio = Grid->Model()->index(0, Grid->ColumnIndex(Grid->FieldToColumn(Table->Ratio)));
    QStyleOptionViewItem option;
    QAbstractItemDelegate* delegate = Grid->TreeList->itemDelegateForIndex(ratio);
    std::unique_ptr<QWidget> editor(delegate->createEditor(Grid->TreeList->viewport(), option, ratio));
    delegate->setEditorData(editor.get(), ratio);
    // The editor must start from the displayed text; writing it back unchanged must not start an
    // edit.
    EXPECT_EQ(static_cast<QLineEdit*>(editor.get())->text(), QStringLiteral("1234,5"));
    delegate->setModelData(editor.get(), Grid->Model(), ratio);
    EXPECT_FALSE(Table->IsEditing());
    // The currency editor must show the same comma form for the same amount.
    const QModelIndex price = Grid->Model()->index(0, Grid->ColumnIndex(Grid->FieldToColumn(Table->Price)));
    editor.reset(
        Grid->TreeList->itemDelegateForIndex(price)->createEditor(Grid->TreeList->viewport(), option, price));
    Grid->TreeList->itemDelegateForIndex(price)->setEditorData(editor.get(), price);
    EXPECT_EQ(static_cast<QLineEdit*>(editor.get())->text(), QStringLiteral("1234,5"));
    ResetFormatSettings();
}

// A value written in place whose commit cannot be written (the disk full)
// raises, and the cell shows the old value again; once the disk has room
// the same edit is written once.
TEST_F(GridCellsTest, AValueWrittenInPlaceThatCannotBeCommittedShowsTheOldValue)
{
    // The tester checks every model signal during the failed and the successful commit. The count
    // of data files taken before the edit shows whether a commit wrote anything.
    AddRecords(Table);
    MakeGrid();
    QAbstractItemModelTester tester(Grid->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int before = int(DataFiles().size());
    // The fault file system wraps the default one and is installed only for the lifetime of the
    // installer, which ends with the test.
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    faults.SetFaultError(ENOSPC);
    const QModelIndex text = Grid->Model()->index(0, Grid->ColumnIndex(Grid->FieldToColumn(Table->Text)));
    EXPECT_TRUE(Grid->Model()->setData(text, QStringLiteral("Changed")));
    // Armed only after setData, so the edit itself succeeds and only the commit's next
    // NewWritableFile call fails, once, with ENOSPC.
    faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
    EXPECT_THROW(Grid->Post(), EInOutError);
    // After the failed post the table is out of edit state, the cell shows the old text, and no
    // data file was added.
    EXPECT_FALSE(Table->IsEditing());
    EXPECT_EQ(Cell(0, Table->Text), QStringLiteral("Text 10"));
    EXPECT_EQ(int(DataFiles().size()), before);

    // The one-shot fault is used up, so the same edit now commits and exactly one data file is
    // added.
    EXPECT_TRUE(Grid->Model()->setData(text, QStringLiteral("Changed")));
    Grid->Post();
    EXPECT_EQ(Cell(0, Table->Text), QStringLiteral("Changed"));
    EXPECT_EQ(int(DataFiles().size()), before + 1);
}

// A value written in place in a tree refills the tree (a parent may have
// changed); the model's own report of the change must not reach the nodes
// the refill freed.
TEST_F(GridCellsTest, AValueWrittenInPlaceInATreeRefillsSafely)
{
    // P is a root with children C1 and C2. An empty parent string skips SetValue, so P keeps no
    // parent.
    for (const auto& [id, parent] : { std::pair { "P", "" }, { "C1", "P" }, { "C2", "P" } }) {
        Tree->BeginUpdate();
        Tree->AppendWithID(QLatin1String(id));
        Tree->Title->SetValue(QLatin1String(id));
        if (*parent)
            Tree->Parent->SetValue(QLatin1String(parent));
        Tree->Post();
        Tree->EndUpdate();
    }
    Grid = std::make_unique<TGridSubForm>();
    Grid->resize(800, 400);
    // gfoForceEditing makes the cells editable in place, so setData below can write through the
    // model.
    Grid->Initialize(Tree, { gfoWaitForRecordsFilled, gfoForceEditing });
    Grid->show();
    Grid->SetFormShowing(true);
    QAbstractItemModelTester tester(Grid->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TGridModel* model = Grid->Model();
    // Row 0 at the root is P, and under it row 1 is C2, which is renamed. The tree shape and order
    // must be unchanged after the refill.
    const QModelIndex parent = model->index(0, 0);
    ASSERT_EQ(model->rowCount(parent), 2);
    const QModelIndex child = model->index(1, Grid->ColumnIndex(Grid->FieldToColumn(Tree->Title)), parent);
    EXPECT_TRUE(model->setData(child, QStringLiteral("Renamed")));
    Grid->Post();
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "P", "C1", "C2" }));
    ASSERT_TRUE(Tree->Locate(QStringLiteral("C2")));
    EXPECT_EQ(Tree->Title->AsDisplayText(), QStringLiteral("Renamed"));
    // A child moved to the root by its parent cell, then its old parent
    // deleted: the model stays consistent throughout.
    const QModelIndex c1Parent
        = model->index(0, Grid->ColumnIndex(Grid->FieldToColumn(Tree->Parent)), model->index(0, 0));
    EXPECT_TRUE(model->setData(c1Parent, QString()));
    Grid->Post();
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "P", "C2", "C1" }));
    EXPECT_EQ(model->rowCount(), 2);
    // Deleting P while C2 still names it as parent must keep the model consistent; C1 and C2 stay
    // visible afterwards.
    Tree->BeginUpdate();
    ASSERT_TRUE(Tree->Locate(QStringLiteral("P")));
    Tree->Delete();
    Tree->EndUpdate();
    EXPECT_EQ(Grid->VisibleIDs(), (TIDs { "C1", "C2" }));
}

// The lookup list of a cell over a list of references selects the list's
// first reference.
TEST_F(GridCellsTest, TheLookupListSelectsTheFirstOfSeveralReferences)
{
    // gfoForceEditing is needed for the lookup column to get a popup editor. RoomsName is filled
    // from Rooms, which holds R1 and R2 for "a" and only R2 for "b".
    AddRecords(Table);
    Grid = std::make_unique<TGridSubForm>();
    Grid->resize(800, 400);
    Grid->Initialize(Table, { gfoWaitForRecordsFilled, gfoForceEditing });
    Grid->show();
    Grid->SetFormShowing(true);
    TGridColumn* names = Grid->FieldToColumn(Table->RoomsName);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->EditorKind, gekPopup);
    ASSERT_EQ(Grid->VisibleIDs(), (TIDs { "a", "b" }));
    // Opens the lookup popup for the row's node and returns the ID stored in the current item's
    // UserRole, or empty text when nothing is selected.
    auto selected = [&](int ARow) {
        Grid->TreeListColumnLookupPopup(names, Grid->AllNodes()[size_t(ARow)]);
        QListWidgetItem* item = Grid->LookupListBox()->currentItem();
        return item ? item->data(Qt::UserRole).toString() : QString();
    };
    EXPECT_EQ(selected(0).toStdString(), "R1");
    EXPECT_EQ(selected(1).toStdString(), "R2");
}

// With cells selected one by one (edit mode), a row whose cell is no
// longer selected leaves the selected records.
TEST_F(GridCellsTest, CellSelectionReportsOnlyTheRowsStillSelected)
{
    AddRecords(Table);
    Grid = std::make_unique<TGridSubForm>();
    Grid->resize(1400, 400);
    // gfoCellSelect selects cells one by one, so a record stays selected only while one of its
    // cells is.
    Grid->Initialize(Table, { gfoWaitForRecordsFilled, gfoCellSelect });
    Grid->show();
    Grid->SetFormShowing(true);
    ASSERT_EQ(Grid->VisibleIDs(), (TIDs { "a", "b" }));
    TGridTreeList* tree = Grid->TreeList;
    const int count = Grid->ColumnIndex(Grid->FieldToColumn(Table->Count));
    // Clicks the centre of the row's Count cell; a failing ASSERT inside the lambda ends only the
    // lambda.
    auto click = [&](int ARow, Qt::KeyboardModifiers AModifiers = {}) {
        const QRect r = tree->visualRect(Grid->Model()->index(ARow, count));
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, AModifiers, r.center());
    };
    click(0);
    click(1, Qt::ControlModifier);
    EXPECT_EQ(Grid->SelectedIDs(), (TIDs { "a", "b" }));
    EXPECT_EQ(Grid->SelectedCount(), 2);
    // A plain click replaces the cell selection, so record "a" leaves the selected records and
    // only "b" remains.
    click(1);
    EXPECT_EQ(Grid->SelectedIDs(), (TIDs { "b" }));
    EXPECT_EQ(Grid->SelectedCount(), 1);
    click(0, Qt::ControlModifier);
    // Selected IDs are listed in the order the cells were selected, not the row order.
    EXPECT_EQ(Grid->SelectedIDs(), (TIDs { "b", "a" }));
}

// A cell whose drawing fails (here the host's style handler) is logged and
// left as it is; the grid goes on drawing the other cells.
TEST_F(GridCellsTest, ACellThatFailsToDrawLeavesTheOthersDrawn)
{
    AddRecords(Table);
    MakeGrid();
    // Throwing for Count only tests that one cell's failure does not stop the cells drawn after
    // it.
    Grid->OnGetCellOptions = [&](TGridSubForm*, TQelField* AField, TGridSubFormGetCellOptions&) {
        if (AField == Table->Count)
            throw std::runtime_error("style failed");
    };
    Grid->TreeList->viewport()->update();
    const QImage image = Grid->TreeList->viewport()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The text cell of the first row is drawn with its text (dark pixels).
    const QRect text = Grid->TreeList->visualRect(
        Grid->Model()->index(1, Grid->ColumnIndex(Grid->FieldToColumn(Table->Text))));
    int dark = 0;
    for (int x = text.left(); x < text.right(); ++x)
        for (int y = text.top(); y < text.bottom(); ++y)
            dark += image.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    EXPECT_GT(dark, 0);
    // The same for a footer summary that fails.
    TCellTestTable::CustomFooterFails = true;
    Grid->Fill(false);
    EXPECT_EQ(Grid->Footer()->CellText(Grid->ColumnIndex(Grid->FieldToColumn(Table->Custom))), QString());
    EXPECT_FALSE(Grid->Footer()->grab().toImage().isNull());
    TCellTestTable::CustomFooterFails = false;
    // And for a host's edit check that fails: the cell is read-only.
    Grid->OnGetCellOptions = nullptr;
    // The throwing edit check is treated as a refusal. The grid as a whole stays editable, but the
    // Count cell loses Qt::ItemIsEditable.
    Grid->OnCanEditCell = [](TGridSubForm*, TQelField*, bool&) { throw std::runtime_error("check failed"); };
    Grid->SetEditingChecked(true);
    ASSERT_TRUE(Grid->CellsEditable());
    const QModelIndex count = Grid->Model()->index(0, Grid->ColumnIndex(Grid->FieldToColumn(Table->Count)));
    EXPECT_FALSE(Grid->Model()->flags(count) & Qt::ItemIsEditable);
    EXPECT_FALSE(Grid->TreeList->viewport()->grab().toImage().isNull());
}

} // namespace
