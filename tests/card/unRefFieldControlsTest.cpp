// The reference editors over a real database folder: one record on a combo
// edit (shown, typed, chosen, opened, checked), the check-box tree over a
// marks table, the reference list binding and the tariff, which is stored
// beside the record in the same transaction.
#include "card/unRefFieldControls.h"

#include "RefsTestSupport.h"

#include "card/unRefsSubForm.h"
#include "controls/baTreeViewEx.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "model/unPrices.h"
#include "shell/base/unMainFormServices.h"

#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Adds three records in the order Delta, alpha, Charlie, so IDs[0..2] follow that order and not
// name order. Every editor of a test is created under Parent and bound through the one Controls
// set.
class RefFieldControlsTest : public RefsFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because AddRecord, Holder and Table come from it.
        RefsFixture::SetUp();
        for (const char* name : { "Delta", "alpha", "Charlie" })
            IDs.append(AddRecord(QString::fromLatin1(name)));
        Parent = std::make_unique<QWidget>();
        Controls = TCardFieldControls::CreateEx();
    }
    void TearDown() override
    {
        // Controls is reset while the editor widgets it was bound to still live under Parent. The
        // base tear-down runs last.
        Controls.reset();
        Parent.reset();
        RefsFixture::TearDown();
    }

    // Creates a combo edit owned by Parent and binds it to Holder->Ref. The static_cast assumes
    // that Assoc returns a reference editor for that field and that widget.
    TRefFieldControl* RefEditor(TFieldControlOptions AOptions = {})
    {
        auto* edit = new TComEdit(Parent.get());
        return static_cast<TRefFieldControl*>(Controls->Assoc(Holder->Ref, edit, nullptr, AOptions));
    }
    // Shows the holder record.
    void Show(const TID& AID)
    {
        TReadBracket read(Holder);
        Holder->Locate(AID);
        // Passing false gives a plain show. The copy test passes true instead.
        Controls->ShowValues(false);
        read.End();
        // Resetting after the show means a later Changed() reports only what the test did
        // afterwards.
        Controls->ResetChanged();
    }
    QString CheckMessage()
    {
        // Returns the message of the Exception that CheckValues throws, or an empty string when
        // every value passes. Other exception types are not caught.
        try {
            Controls->CheckValues();
        } catch (const Exception& E) {
            return E.Message();
        }
        return QString();
    }
    // Applies the set to the stored holder record in one update bracket.
    void ApplyTo(const TID& AID, bool AAll = false)
    {
        // Locate, Edit, ApplyValues and Post must come in this order inside the update bracket.
        // AAll goes to ApplyValues unchanged.
        TUpdateBracket update(Holder);
        Holder->Locate(AID);
        Holder->Edit();
        Controls->ApplyValues(AAll);
        Holder->Post();
        update.End();
    }
    Variant HolderValue(const TID& AID, TQelField* AField)
    {
        TReadBracket read(Holder);
        Holder->Locate(AID);
        // The value is copied out before the read bracket ends.
        const Variant value = AField->AsVariant();
        read.End();
        return value;
    }

    TIDs IDs; // Delta, alpha, Charlie
    std::unique_ptr<QWidget> Parent;
    TOwnedPtr<TCardFieldControls> Controls;
};

// The editor shows the referenced record's name and the table's image. It follows a rename without
// counting as a change. For an id with no record it shows a placeholder but keeps the id through
// the check and the apply.
TEST_F(RefFieldControlsTest, ShowsTheNameAndKeepsAMissingRecord)
{
    TRefFieldControl* fc = RefEditor();
    TComEdit* edit = fc->Control();
    EXPECT_EQ(edit->EditKind(), ekEllipsis);
    // No AddRecord call produces this id, so no record has it.
    const TID missing = QStringLiteral("NoSuchRecord0000000000");
    const TID shown = AddHolder([&] { Holder->Ref->SetValue(IDs[0]); });
    const TID lost = AddHolder([&] { Holder->Ref->SetValue(missing); });
    Show(shown);
    EXPECT_EQ(edit->Text(), QStringLiteral("Delta"));
    EXPECT_EQ(fc->SelectedRecord(), IDs[0]);
    EXPECT_EQ(edit->ImageIndex(), Table->ImageIndex());
    // A renamed record is shown renamed; that is no change of the editor.
    RenameRecord(IDs[0], QStringLiteral("Delta 2"));
    EXPECT_EQ(edit->Text(), QStringLiteral("Delta 2"));
    EXPECT_FALSE(fc->Changed());
    EXPECT_FALSE(Controls->Changed());
    // A missing record: the text passes the check, apply keeps the id.
    Show(lost);
    EXPECT_EQ(edit->Text(), QStringLiteral("(record not found)"));
    // An image index of -1 means no image is shown.
    EXPECT_EQ(edit->ImageIndex(), -1);
    EXPECT_EQ(CheckMessage(), QString());
    EXPECT_EQ(fc->AsVariant(), Variant(missing));
    // Applying with AAll set writes the editor's value back, and the stored id stays the missing
    // one.
    ApplyTo(lost, true);
    EXPECT_EQ(HolderValue(lost, Holder->Ref), Variant(missing));
}

// A typed text selects a record only on an exact, case-sensitive match. Any other text selects
// nothing, still counts as a change, and fails the check with "No value for" and the field
// caption.
TEST_F(RefFieldControlsTest, ATypedNameSelectsOnlyWhenExact)
{
    struct TCase
    {
        QString Typed;
        TID Selected;
        QString Message;
    };
    // "charlie" differs only in case and "Charli" is a prefix, so neither selects. The empty text
    // selects nothing and passes, because this field is not required.
    const TCase cases[] = {
        { "Charlie", IDs[2], "" },
        { "charlie", "", "No value for Guest: charlie" },
        { "Charli", "", "No value for Guest: Charli" },
        { "", "", "" },
    };
    TRefFieldControl* fc = RefEditor();
    for (const TCase& c : cases) {
        Controls->ResetChanged();
        // An empty string cannot be typed, so the empty case types "x" and then clears it. That
        // leaves the editor changed with empty text.
        Type(fc->Control(), c.Typed.isEmpty() ? QStringLiteral("x") : c.Typed);
        if (c.Typed.isEmpty())
            fc->Control()->clear();
        EXPECT_EQ(fc->SelectedRecord(), c.Selected) << c.Typed.toStdString();
        // The image follows the selection: the table's image when a record is selected, -1
        // otherwise.
        EXPECT_EQ(fc->Control()->ImageIndex(), c.Selected.isEmpty() ? -1 : Table->ImageIndex());
        EXPECT_TRUE(fc->Changed());
        EXPECT_EQ(CheckMessage(), c.Message) << c.Typed.toStdString();
    }
    // A required field without a selection asks for a value first.
    TRefFieldControl* required = RefEditor({ fcoForceRequired });
    // "nobody" matches no record. The first editor still holds the empty text of the last case and
    // passes, so the message comes from this editor.
    Type(required->Control(), QStringLiteral("nobody"));
    EXPECT_EQ(CheckMessage(), QStringLiteral("Value is required: Guest"));
}

// OpenOrChoose asks the table's select hook while nothing is selected. Once a record is selected
// it opens that record through the edit hook. A double click always chooses, and a read-only
// editor never asks.
TEST_F(RefFieldControlsTest, ChoosingAndOpening)
{
    TRefFieldControl* fc = RefEditor();
    int asked = 0;
    // The hook counts its calls and checks that it receives the field caption. It answers IDs[1]
    // (alpha) and returns true, meaning the choice was made.
    Table->SetSelectRecordFormExecute([&](const QString& ACaption, TID& AID) {
        ++asked;
        EXPECT_EQ(ACaption, QStringLiteral("Guest"));
        AID = IDs[1];
        return true;
    });
    // The button chooses while nothing is selected.
    fc->OpenOrChoose();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fc->SelectedRecord(), IDs[1]);
    EXPECT_EQ(fc->Control()->Text(), QStringLiteral("alpha"));
    EXPECT_TRUE(fc->Changed());
    // With a selection and an edit hook it opens the record.
    std::vector<TID> opened;
    // The table is given an edit form so that opening is possible. The global hook then records
    // the id instead of showing a form.
    Table->SetEditFormExecute([](const TEditFormParams&) {});
    SetEditFormExecuteOrActivateHook(
        [&](const TEditFormExecute&, const TEditFormParams& AParams) { opened.push_back(AParams.RecordID); });
    fc->OpenOrChoose();
    EXPECT_EQ(opened, std::vector<TID> { IDs[1] });
    // The count stays at 1 because opening did not go through the select hook.
    EXPECT_EQ(asked, 1);
    // A double click chooses; a read-only editor never does.
    QTest::mouseDClick(fc->Control(), Qt::LeftButton);
    // The double click asks again even though a record is selected.
    EXPECT_EQ(asked, 2);
    TRefFieldControl* readOnly = RefEditor({ fcoForceReadOnly });
    readOnly->Choose();
    readOnly->OpenOrChoose();
    EXPECT_EQ(asked, 2);
    // The card's own hook is restored, so later tests see the usual behaviour.
    SetEditFormExecuteOrActivateHook(CardEditFormExecuteOrActivate);
}

TEST_F(RefFieldControlsTest, ValuesInAndOut)
{
    TRefFieldControl* fc = RefEditor();
    // Setting a value shows the name without the user typing it.
    fc->SetAsVariant(Variant(IDs[2]));
    EXPECT_EQ(fc->Control()->Text(), QStringLiteral("Charlie"));
    EXPECT_EQ(fc->AsVariant(), Variant(IDs[2]));
    // A null value clears both the text and the value.
    fc->SetAsVariant(Variant::Null());
    EXPECT_TRUE(fc->AsVariant().IsNull());
    EXPECT_TRUE(fc->Control()->Text().isEmpty());
    // Several identifiers are shown as comma text.
    fc->SetSelectedRecords({ IDs[0], IDs[2] });
    EXPECT_EQ(fc->Control()->Text(), QStringLiteral("Delta,Charlie"));
    RenameRecord(IDs[0], QStringLiteral("Big Delta"));
    // A name with a space is quoted in the comma text. The rename shows up without setting the
    // records again.
    EXPECT_EQ(fc->Control()->Text(), QStringLiteral("\"Big Delta\",Charlie"));
}

// ---------------------------------------------------------------------------
// The check-box tree

class CheckRefsTest : public RefFieldControlsTest
{
protected:
    void SetUp() override
    {
        RefFieldControlsTest::SetUp();
        // Creates a second table whose records use a marks table. The check-box editor of
        // Holder->RefsCheck lists the marks of that table.
        Rooms = DataBase->CreateTable<TCardTestTable>(
            QStringLiteral("M"), QStringLiteral("MarkedRooms"), { qtoUseMarksTable });
        Rooms->IncRefCount();
        Marks = dynamic_cast<TMarksTable*>(Rooms->MarksTable());
        // An ASSERT in SetUp stops the test when the marks table is not a TMarksTable.
        ASSERT_NE(Marks, nullptr);
        Marks->IncRefCount();
        Holder->RefsCheck->SetRefTo(Marks);
    }
    // Appends one mark and returns its id after the post. AKind is written as given. A zero date
    // leaves that end of the actual period empty, and ALocked fills in a write-access mark.
    TID AddMark(
        const QString& AName, int AKind = 0, TDateTime AFrom = 0, TDateTime ATo = 0, bool ALocked = false)
    {
        TUpdateBracket update(Marks);
        Marks->Append();
        Marks->FieldByName(QStringLiteral("Name"))->SetAsVariant(Variant(AName));
        Marks->Kind()->SetValue(AKind);
        // Zero stands for "no date", so the field is not set.
        if (AFrom != 0)
            Marks->ActualFrom()->SetAsVariant(Variant::FromDate(AFrom));
        if (ATo != 0)
            Marks->ActualTo()->SetAsVariant(Variant::FromDate(ATo));
        if (ALocked)
            Marks->WriteAccessWithMark()->ID()->SetValue(QStringLiteral("SomeEmployeeMark00000"));
        Marks->Post();
        const TID id = Marks->Cur();
        update.End();
        return id;
    }
    // Collects the column-0 text of every node, in the order AllNodes returns them.
    QStringList NodeTexts(TTreeViewEx* ATree)
    {
        QStringList texts;
        for (QTreeWidgetItem* node : ATree->AllNodes())
            texts << node->text(0);
        return texts;
    }

    TCardTestTable* Rooms = nullptr;
    TMarksTable* Marks = nullptr;
};

// The tree leaves out marks of kind 1 and marks that ended before today. It sorts the rest by
// name, disables the locked mark and strikes out the mark whose period starts later.
TEST_F(CheckRefsTest, TreeOfRecordsSortedWithoutAutomaticAndEndedOnes)
{
    // A fixed day is passed to CreateEx, so the actual periods are judged against it and not
    // against the clock.
    const TDateTime today = EncodeDate(2024, 2, 9);
    const TID room10 = AddMark(QStringLiteral("Room 10"));
    AddMark(QStringLiteral("Automatic"), 1);
    AddMark(QStringLiteral("Ended"), 0, 0, today - 5);
    const TID future = AddMark(QStringLiteral("Future"), 0, today + 5);
    const TID room2 = AddMark(QStringLiteral("Room 2"));
    const TID locked = AddMark(QStringLiteral("Locked"), 0, 0, 0, true);
    // A new control set built for that day replaces the fixture's one before the tree is bound.
    Controls = TCardFieldControls::CreateEx(today);
    auto* tree = new TTreeViewEx(Parent.get());
    auto* fc = static_cast<TCheckRefsFieldControl*>(Controls->Assoc(Holder->RefsCheck, tree, nullptr, {}));
    EXPECT_EQ(fc->ClassName(), QStringLiteral("TCheckRefsFieldControl"));
    // "Room 2" comes before "Room 10", so the name order compares the numbers by value.
    // "Automatic" and "Ended" are not listed.
    EXPECT_EQ(NodeTexts(tree), (QStringList { "Future", "Locked", "Room 2", "Room 10" }));
    EXPECT_TRUE(tree->Checkboxes());
    QTreeWidgetItem* futureNode = tree->topLevelItem(0);
    QTreeWidgetItem* lockedNode = tree->topLevelItem(1);
    EXPECT_FALSE(tree->NodeEnabled(lockedNode));
    EXPECT_TRUE(tree->NodeEnabled(futureNode));
    // The future mark is listed, yet its period does not contain today.
    EXPECT_FALSE(fc->NodeObject(futureNode)->ActualPeriod.Contains(today));
    // The future record is struck out in the deleted colour.
    TTreeNodeCustomDraw draw;
    tree->OnAdvancedCustomDrawItem(tree, futureNode, {}, draw);
    EXPECT_TRUE(draw.Font.strikeOut());
    TTreeNodeCustomDraw plain;
    tree->OnAdvancedCustomDrawItem(tree, tree->topLevelItem(2), {}, plain);
    EXPECT_FALSE(plain.Font.strikeOut());

    // Shown values tick their nodes; a click sets the value in tree order.
    const TID holder = AddHolder([&] { Holder->RefsCheck->SetValue({ room10, locked }); });
    TReadBracket read(Holder);
    Holder->Locate(holder);
    Controls->ShowValues(false);
    read.End();
    Controls->ResetChanged();
    EXPECT_TRUE(tree->NodeChecked(lockedNode));
    // Row 3 is Room 10. Row 1 (Locked) is ticked although that node is disabled.
    EXPECT_TRUE(tree->NodeChecked(tree->topLevelItem(3)));
    // The tree must be shown so that CheckBoxRect gives a real rectangle and the clicks reach the
    // viewport.
    tree->show();
    const QRect box = tree->CheckBoxRect(tree->topLevelItem(2));
    ASSERT_FALSE(box.isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    // Ticking Room 2 rebuilds the value in tree order (Locked, Room 2, Room 10), not in stored
    // order.
    EXPECT_EQ(fc->ControlValue(), (TIDs { locked, room2, room10 }));
    EXPECT_TRUE(fc->Changed());
    // The disabled node stays as it was.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->CheckBoxRect(lockedNode).center());
    EXPECT_TRUE(tree->NodeChecked(lockedNode));
    EXPECT_EQ(fc->ControlValue(), (TIDs { locked, room2, room10 }));
    ApplyTo(holder);
    // The apply stores all three ids.
    EXPECT_EQ(HolderValue(holder, Holder->RefsCheck).ArrayLength(), 3);
    (void)future;
}

// Stored ids without a node (a kind-1 mark, an ended mark, an id with no record) stay in the value
// when a click rebuilds it. They are placed after the ticked nodes.
TEST_F(CheckRefsTest, AClickKeepsTheStoredRecordsTheTreeLeavesOut)
{
    const TDateTime today = EncodeDate(2024, 2, 9);
    const TID room10 = AddMark(QStringLiteral("Room 10"));
    const TID automatic = AddMark(QStringLiteral("Automatic"), 1);
    const TID ended = AddMark(QStringLiteral("Ended"), 0, 0, today - 5);
    const TID room2 = AddMark(QStringLiteral("Room 2"));
    const TID missing = QStringLiteral("NoSuchMark000000000000");
    Controls = TCardFieldControls::CreateEx(today);
    auto* tree = new TTreeViewEx(Parent.get());
    auto* fc = static_cast<TCheckRefsFieldControl*>(Controls->Assoc(Holder->RefsCheck, tree, nullptr, {}));
    // The clicks below rely on row 0 being Room 2 and row 1 being Room 10.
    ASSERT_EQ(NodeTexts(tree), (QStringList { "Room 2", "Room 10" }));
    const TID holder = AddHolder([&] { Holder->RefsCheck->SetValue({ automatic, room10, ended, missing }); });
    Show(holder);
    tree->show();
    // Ticking a node adds it; the records without a node stay in the value.
    QTest::mouseClick(
        tree->viewport(), Qt::LeftButton, {}, tree->CheckBoxRect(tree->topLevelItem(0)).center());
    // The ticked nodes come first in tree order, followed by the ids without a node in their
    // stored order.
    EXPECT_EQ(fc->ControlValue(), (TIDs { room2, room10, automatic, ended, missing }));
    // Unticking removes only that node's record.
    QTest::mouseClick(
        tree->viewport(), Qt::LeftButton, {}, tree->CheckBoxRect(tree->topLevelItem(1)).center());
    // Unticking Room 10 removes it. The ids without a node stay.
    EXPECT_EQ(fc->ControlValue(), (TIDs { room2, automatic, ended, missing }));
    ApplyTo(holder);
    TReadBracket read(Holder);
    Holder->Locate(holder);
    // The value read back after the apply has the same order as the editor's value.
    EXPECT_EQ(Holder->RefsCheck->Value(), (TIDs { room2, automatic, ended, missing }));
    read.End();
}

// A room that carries a bold red mark gets that style on its list row. IDs[0] belongs to the other
// table and is listed next to it.
TEST_F(CheckRefsTest, ListRowsCarryTheMarksStyle)
{
    TID mark;
    {
        TUpdateBracket update(Marks);
        Marks->Append();
        Marks->FieldByName(QStringLiteral("Name"))->SetAsVariant(Variant(QStringLiteral("VIP")));
        Marks->Bold()->SetValue(true);
        Marks->Color()->SetValueColor(clRed);
        Marks->Post();
        mark = Marks->Cur();
        update.End();
    }
    TID room;
    {
        TUpdateBracket update(Rooms);
        Rooms->Append();
        Rooms->Name->SetAsVariant(Variant(QStringLiteral("Suite")));
        // The room's marks field refers to the VIP mark.
        Rooms->Marks()->SetValue({ mark });
        Rooms->Post();
        room = Rooms->Cur();
        update.End();
    }
    TCardRefsSubForm form;
    // The list editor runs over Rooms here and has no parent widget.
    form.InitializeEx(Rooms, nullptr, {}, QString(), {});
    form.SetValue({ room, IDs[0] });
    const TFormItemObject* item = form.Model()->Item(form.IndexByID(room));
    EXPECT_TRUE(item->HasMarksStyle);
    // SetBold says whether a bold value applies, and BoldValue gives that value.
    EXPECT_TRUE(item->MarksStyle.SetBold && item->MarksStyle.BoldValue);
    EXPECT_TRUE(item->MarksStyle.SetColor);
    EXPECT_EQ(item->MarksStyle.ColorValue, clRed);
}

// ---------------------------------------------------------------------------
// The reference list binding

TEST_F(RefFieldControlsTest, RefsSubFormBinding)
{
    auto* form = new TCardRefsSubForm(Parent.get());
    form->Initialize(Holder->Refs, TEditRefsFormOptions {});
    // For a list editor widget, Assoc returns the list binding.
    auto* fc = static_cast<TRefSubFormFieldControl*>(Controls->Assoc(Holder->Refs, form, nullptr, {}));
    EXPECT_EQ(fc->ClassName(), QStringLiteral("TRefSubFormFieldControl"));
    const TID holder = AddHolder([&] { Holder->Refs->SetValue({ IDs[2], IDs[0] }); });
    Show(holder);
    // Showing loads the list in stored order.
    EXPECT_EQ(form->Value(), (TIDs { IDs[2], IDs[0] }));
    EXPECT_FALSE(fc->Changed());
    form->AddItem(IDs[1]);
    // Adding a row marks the binding as changed.
    EXPECT_TRUE(fc->Changed());
    ApplyTo(holder);
    // The apply stores three ids.
    EXPECT_EQ(HolderValue(holder, Holder->Refs).ArrayLength(), 3);
    // All three rows are deleted. An empty list passes while the field is not required.
    form->Delete({ 0, 1, 2 });
    EXPECT_EQ(CheckMessage(), QString());
    TCardRefsSubForm* required = new TCardRefsSubForm(Parent.get());
    required->Initialize(Holder->Refs, TEditRefsFormOptions {});
    // The second list on the same field is forced required. It was never shown and is empty, so
    // the check fails with the field caption "Guests".
    Controls->Assoc(Holder->Refs, required, nullptr, { fcoForceRequired });
    EXPECT_EQ(CheckMessage(), QStringLiteral("Value is required: Guests"));
    // A read-only editor makes the list read-only.
    auto* readOnly = new TCardRefsSubForm(Parent.get());
    readOnly->Initialize(Holder->Refs, TEditRefsFormOptions {});
    Controls->Assoc(Holder->Refs, readOnly, nullptr, { fcoForceReadOnly });
    // Binding with fcoForceReadOnly sets the list widget itself to read-only.
    EXPECT_TRUE(readOnly->ReadOnly());
}

// ---------------------------------------------------------------------------
// The tariff

class PriceFieldControlTest : public RefFieldControlsTest
{
protected:
    TPriceFieldControl* PriceEditor(const QString& ACaption = QString())
    {
        auto* edit = new TComEdit(Parent.get());
        // The caption argument goes to Assoc after the options.
        return static_cast<TPriceFieldControl*>(Controls->Assoc(Holder->Prices, edit, nullptr, {}, ACaption));
    }
    TPricePacket Stored(const TID& AID)
    {
        TPricePacket packet;
        // Reads the tariff stored for AID in the Prices table through the holder's field.
        LoadPricePacket(Holder, Holder->Prices, AID, packet);
        return packet;
    }
    // The table names of the actions of the transaction files written
    // since ASince (file names in order).
    QStringList ActionsSince(int ASince)
    {
        // The names have the form "Table.Action", which the tests filter by prefix.
        QStringList names;
        const QStringList files = DataFiles();
        for (int i = ASince; i < files.size(); ++i) {
            TQelTransaction transaction;
            transaction.LoadFromFile(DataPath() + files[i]);
            for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
                names.append(action->Name());
        }
        return names;
    }
};

// Applying a changed tariff writes the holder and the Prices table in one transaction file. A
// later apply that changes only the name writes nothing to Prices.
TEST_F(PriceFieldControlTest, AChangedTariffIsOneTransactionWithOneJournalEntry)
{
    TPriceFieldControl* fc = PriceEditor();
    // The text cannot be typed, so the tariff is set through the ellipsis button and SetPrices.
    EXPECT_TRUE(fc->Control()->isReadOnly());
    EXPECT_EQ(fc->Control()->EditKind(), ekEllipsis);
    EXPECT_TRUE(fc->AsVariant().IsNull());
    std::vector<TQelTable*> tables;
    // The editor reports exactly one extra table it writes: Prices.
    fc->GetAdditEditingTables(tables);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->TableName(), QStringLiteral("Prices"));

    // Logging is turned on so the Log.Add actions can be counted.
    Holder->SetLogChanges(true);
    const TID holder = AddHolder();
    Show(holder);
    const TPricePacket packet { { EncodeDate(2024, 1, 1), QStringLiteral("V=100") },
        { EncodeDate(2024, 6, 1), QStringLiteral("V=120") } };
    // The text is stored in Holder->Prices. The packet goes to the Prices table under the holder's
    // id.
    fc->SetPrices(QStringLiteral("100 / 120"), packet);
    EXPECT_TRUE(fc->Changed());
    // Counts the transaction files before the apply. Every new file afterwards comes from this
    // apply.
    const int before = int(DataFiles().size());
    ApplyTo(holder);
    // Exactly one new file, so the holder and its tariff share one transaction.
    ASSERT_EQ(int(DataFiles().size()), before + 1);
    const QStringList actions = ActionsSince(before);
    // The expected counts are one holder action, two Prices actions and two Log.Add actions. The
    // action list is printed on failure.
    EXPECT_EQ(actions.filter(QStringLiteral("RefsHolder.")).size(), 1) << actions.join(u' ').toStdString();
    EXPECT_EQ(actions.filter(QStringLiteral("Prices.")).size(), 2) << actions.join(u' ').toStdString();
    EXPECT_EQ(actions.count(QStringLiteral("Log.Add")), 2) << actions.join(u' ').toStdString();
    EXPECT_EQ(Stored(holder), packet);
    EXPECT_EQ(HolderValue(holder, Holder->Prices), Variant(QStringLiteral("100 / 120")));

    // Unchanged: nothing is written to "Prices".
    Show(holder);
    // After another show, the editor holds the stored packet.
    EXPECT_EQ(fc->PricePacket(), packet);
    auto* name = new TComEdit(Parent.get());
    // A name editor is added so that this apply has a change to write.
    TFieldControl* nameEditor = Controls->Assoc(Holder->Name, name, nullptr, nullptr, {});
    Show(holder);
    static_cast<TComEdit*>(nameEditor->Control())->SetText(QStringLiteral("Renamed"));
    const int before2 = int(DataFiles().size());
    ApplyTo(holder);
    // Only the name changed, so the new file has no Prices action.
    EXPECT_TRUE(ActionsSince(before2).filter(QStringLiteral("Prices.")).isEmpty());
}

// Applying a new record with no tariff set writes one file. That file has no Prices action and one
// Log.Add, and no packet is stored for the new id.
TEST_F(PriceFieldControlTest, ANewRecordWithoutATariffWritesNothingToPrices)
{
    PriceEditor();
    Holder->SetLogChanges(true);
    const int before = int(DataFiles().size());
    TUpdateBracket update(Holder);
    Holder->Append();
    const TID added = Holder->Cur();
    // NewRecord prepares the controls for the record just appended, before the apply.
    Controls->NewRecord();
    Controls->ApplyValues(true);
    Holder->Post();
    update.End();
    ASSERT_EQ(int(DataFiles().size()), before + 1);
    const QStringList actions = ActionsSince(before);
    // Nothing was set on the price editor, so no Prices action is expected.
    EXPECT_TRUE(actions.filter(QStringLiteral("Prices.")).isEmpty()) << actions.join(u' ').toStdString();
    EXPECT_EQ(actions.count(QStringLiteral("Log.Add")), 1) << actions.join(u' ').toStdString();
    EXPECT_TRUE(Stored(added).empty());
}

// A copy shown from the source and applied to a new record stores the same packet under the new
// id. The source keeps its own packet.
TEST_F(PriceFieldControlTest, ACopyStoresTheTariffUnderTheNewRecord)
{
    PriceEditor();
    const TID source = AddHolder();
    const TPricePacket packet { { EncodeDate(2024, 1, 1), QStringLiteral("V=7") } };
    {
        // The source's packet is stored directly in the Prices table, in its own bracket, without
        // the editor.
        TUpdateBracket update(Table->DataBase()->TableByName(QStringLiteral("Prices")));
        StorePricePacket(Holder, Holder->Prices, source, packet);
        update.End();
    }
    // The copy shows the source's tariff and writes it for the new record.
    TReadBracket read(Holder);
    Holder->Locate(source);
    // Passing true shows the source as the base of a copy.
    Controls->ShowValues(true);
    read.End();
    TUpdateBracket update(Holder);
    Holder->Append();
    const TID copy = Holder->Cur();
    // ApplyValues runs after Append and before Post, so the packet is written for the new id.
    Controls->ApplyValues(true);
    Holder->Post();
    update.End();
    EXPECT_EQ(Stored(copy), packet);
    EXPECT_EQ(Stored(source), packet);
}

} // namespace
