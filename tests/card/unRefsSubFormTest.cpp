// The reference list editor over a real database folder: the list model
// under QAbstractItemModelTester, the popup menu, the set-up rules, adding
// (unique, sorted, missing records, one change per batch), the user's
// choice, moving (tables of cases), dragging, deleting, read-only and the
// rebuild after the referenced records change.
#include "card/unRefsSubForm.h"

#include "RefsTestSupport.h"

#include "common/cuLocalization.h"
#include "common/ui/cuImageList.h"
#include "controls/baKitGlobals.h"
#include "shell/base/unMainFormServices.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The five names mix upper and lower case, so name order differs from insertion order. OnChanged
// and OnAddedUI are counted, and the model tester checks every model change in every test.
class RefsSubFormTest : public RefsFixture
{
protected:
    void SetUp() override
    {
        RefsFixture::SetUp();
        for (const char* name : { "Delta", "alpha", "Charlie", "bravo", "Echo" })
            IDs.append(AddRecord(QString::fromLatin1(name)));
        Form = std::make_unique<TCardRefsSubForm>();
        Form->OnChanged = [this](TCardRefsSubForm*) { ++ChangedCount; };
        Form->OnAddedUI = [this](TCardRefsSubForm*) { ++AddedCount; };
        // Fatal mode stops the test at the first model rule that is broken.
        Tester = std::make_unique<QAbstractItemModelTester>(
            Form->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester is reset before the form because it watches the form's model.
        Tester.reset();
        Form.reset();
        RefsFixture::TearDown();
    }

    void Init(TEditRefsFormOptions AOptions, TEditFormExecute AEdit = {}, const QString& ACaption = QString())
    {
        Form->InitializeEx(Table, nullptr, AOptions, ACaption, std::move(AEdit));
    }
    // Row texts in model order.
    QStringList Texts() const
    {
        QStringList texts;
        for (int i = 0; i < Form->Count(); ++i)
            texts << Form->Model()->Item(i)->Text;
        return texts;
    }
    // Menu action texts, with each separator written as "-".
    QStringList MenuTexts() const
    {
        QStringList texts;
        for (QAction* action : Form->pm1()->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
    void Rename(const TID& AID, const QString& AName) { RenameRecord(AID, AName); }

    TIDs IDs; // Delta, alpha, Charlie, bravo, Echo
    std::unique_ptr<TCardRefsSubForm> Form;
    std::unique_ptr<QAbstractItemModelTester> Tester;
    int ChangedCount = 0;
    int AddedCount = 0;
};

// After InstallCardHooks, CreateRefsSubForm makes the card's list editor.
TEST_F(RefsSubFormTest, TheCardsHooksMakeThisEditorForLayoutRows)
{
    InstallCardHooks();
    std::unique_ptr<TRefsSubForm> form(CreateRefsSubForm(nullptr));
    auto* editor = dynamic_cast<TCardRefsSubForm*>(form.get());
    ASSERT_NE(editor, nullptr);
    // The rows pass their options as bits.
    editor->Initialize(Holder->Refs, 1 << erfUseDeleteButton, nullptr, nullptr);
    EXPECT_TRUE(editor->Options().Contains(erfUseDeleteButton));
    EXPECT_TRUE(editor->Options().Contains(erfUnique));
    // lbx1 and ListBox are the same widget.
    EXPECT_EQ(editor->lbx1(), editor->ListBox());
}

// Runs each kind of change (add, move, drag, delete, rename, rebuild) while the tester watches the
// model.
TEST_F(RefsSubFormTest, ModelStaysConsistentAcrossEveryChange)
{
    Init({ erfArrangeImportant });
    Form->AddItems(IDs);
    // Without erfUnique, adding IDs[0] again gives a second row.
    Form->AddItem(IDs[0]);
    Form->SelectOnly({ 1, 3 });
    Form->MoveUp();
    Form->MoveDown();
    Form->SelectOnly({ 4 });
    Form->DragDropTo(0);
    Form->Delete({ 0, 2 });
    Rename(IDs[1], QStringLiteral("Zulu"));
    // Sorting: the same rows, now in text order, and a rebuild re-sorts.
    Form->InitializeEx(Table, nullptr, {}, QString(), {});
    Rename(IDs[2], QStringLiteral("aardvark"));
    // The rebuild after the rename moves that row to the top.
    EXPECT_EQ(Texts().first(), QStringLiteral("aardvark"));
    Form->SetValue(IDs);
    Form->Delete({ 0, 1, 2, 3, 4 });
    EXPECT_EQ(Form->Count(), 0);
}

TEST_F(RefsSubFormTest, PopupMenuInOrderWithItsTexts)
{
    // An edit hook is passed, so "Open..." is present.
    Init({ erfArrangeImportant }, [](const TEditFormParams&) {});
    // The two separators after "Open..." frame the place for the caller's commands. "Delete" is
    // compared unlocalized.
    EXPECT_EQ(MenuTexts(),
        (QStringList { GetLocalizedString({ u"Add...", u"Добавить..." }),
            GetLocalizedString({ u"Open...", u"Открыть..." }), "-", "-",
            GetLocalizedString({ u"Move Up", u"Сдвинуть выше" }),
            GetLocalizedString({ u"Move Down", u"Сдвинуть ниже" }), "-", "Delete" }));
    // Open is the menu's default action.
    EXPECT_EQ(Form->pm1()->defaultAction(), Form->miEdit());
    EXPECT_EQ(Form->miCustomFirst()->objectName(), QStringLiteral("miCustomFirst"));
    // Commands of the caller go between the custom separators.
    int clicks = 0;
    QAction* command = Form->AddCommand(QStringLiteral("Mine"), -1, [&] { ++clicks; });
    Form->AddCommandSeparator();
    // The command and its separator go after the first custom separator, in front of the second
    // one.
    EXPECT_EQ(MenuTexts().mid(2, 4), (QStringList { "-", "Mine", "-", "-" }));
    command->trigger();
    EXPECT_EQ(clicks, 1);
}

TEST_F(RefsSubFormTest, SetUpRules)
{
    // Caption: the given one, else the table's; no edit hook hides "Открыть...";
    // no arranging hides the moves and sorts; rows at least 32 high.
    Table->SetTableCaption(QStringLiteral("Test records"));
    // No options and no edit hook.
    Init({});
    EXPECT_EQ(Form->SelectRecordsFormCaption(), QStringLiteral("Test records"));
    EXPECT_FALSE(Form->miEdit()->isVisible());
    EXPECT_FALSE(Form->miMoveUp()->isVisible());
    EXPECT_FALSE(Form->miMoveDown()->isVisible());
    EXPECT_TRUE(Form->Model()->Sorted());
    // With the 16-pixel image list, the rows stay at the 32 minimum.
    EXPECT_EQ(Form->RowHeight(), 32);
    EXPECT_EQ(Form->Images(), KitGlobals().iml16());
    TCustomImageList big(40, 40);
    Form->InitializeEx(
        Table, nullptr, { erfArrangeImportant }, QStringLiteral("Pick"), [](const TEditFormParams&) {},
        nullptr, &big);
    EXPECT_EQ(Form->SelectRecordsFormCaption(), QStringLiteral("Pick"));
    EXPECT_TRUE(Form->miEdit()->isVisible());
    EXPECT_TRUE(Form->miMoveUp()->isVisible());
    EXPECT_FALSE(Form->Model()->Sorted());
    // With 40-pixel images the rows grow to 42, above the minimum.
    EXPECT_EQ(Form->RowHeight(), 42);
    // The field's options add the unique and arrange options.
    Form->Initialize(Holder->Refs, TEditRefsFormOptions {});
    EXPECT_TRUE(Form->Options().Contains(erfUnique));
    EXPECT_TRUE(Form->Options().Contains(erfArrangeImportant));
    EXPECT_EQ(Form->Table(), Table);
    EXPECT_EQ(Form->SelectRecordsFormCaption(), QStringLiteral("Guests"));
}

TEST_F(RefsSubFormTest, UniqueAddsOnlyNewRecordsAndAnswersTheOldRow)
{
    struct TCase
    {
        TEditRefsFormOptions Options;
        int Count;
        int SecondIndex;
    };
    // With erfUnique, re-adding IDs[0] answers its old row 0 and the count stays 2. Without it, a
    // new row 2 is added.
    const TCase cases[] = {
        { { erfUnique, erfArrangeImportant }, 2, 0 },
        { { erfArrangeImportant }, 3, 2 },
    };
    for (const TCase& c : cases) {
        Init(c.Options);
        Form->SetValue({});
        Form->AddItem(IDs[0]);
        Form->AddItem(IDs[1]);
        EXPECT_EQ(Form->AddItem(IDs[0]), c.SecondIndex);
        EXPECT_EQ(Form->Count(), c.Count);
    }
    // The user's choice: the records already there are not added again, the
    // last chosen one is the only selection even when it was there.
    Init({ erfUnique, erfArrangeImportant });
    Form->SetValue({ IDs[0], IDs[1] });
    // When not replacing, the handler gets an empty list to fill.
    Form->OnSelectToAdd = [&](TCardRefsSubForm*, TIDs& AIDs, bool& AHandled) {
        EXPECT_TRUE(AIDs.isEmpty());
        AIDs = { IDs[2], IDs[0] };
        AHandled = true;
    };
    Form->AddUI(false);
    // Of the choice {IDs[2], IDs[0]}, only IDs[2] is new, and it is appended. IDs[0], chosen last,
    // becomes the only selection, at row 0.
    EXPECT_EQ(Form->Value(), (TIDs { IDs[0], IDs[1], IDs[2] }));
    EXPECT_EQ(Form->SelectedIndexes(), std::vector<int> { 0 });
    EXPECT_EQ(Form->SelectedIDObject()->ID(), IDs[0]);
    EXPECT_EQ(AddedCount, 1);
    // Replacing starts from the value and sets it.
    Form->OnSelectToAdd = [&](TCardRefsSubForm*, TIDs& AIDs, bool& AHandled) {
        // When replacing, the handler starts from the current three ids.
        EXPECT_EQ(AIDs.size(), 3);
        AIDs = { IDs[4] };
        AHandled = true;
    };
    Form->AddUI(true);
    EXPECT_EQ(Form->Value(), TIDs { IDs[4] });
    // An empty choice changes nothing.
    Form->OnSelectToAdd = [&](TCardRefsSubForm*, TIDs& AIDs, bool& AHandled) {
        AIDs.clear();
        AHandled = true;
    };
    Form->AddUI(false);
    EXPECT_EQ(Form->Value(), TIDs { IDs[4] });
    // The count rises only for the replace. The empty choice did not fire OnAddedUI.
    EXPECT_EQ(AddedCount, 2);
}

// Without arranging, the rows sort by name regardless of case. Value and IndexByID follow row
// order, so Delta is at row 3.
TEST_F(RefsSubFormTest, SortedRowsGiveValueInNameOrder)
{
    Init({});
    Form->AddItems(IDs);
    EXPECT_EQ(Texts(), (QStringList { "alpha", "bravo", "Charlie", "Delta", "Echo" }));
    EXPECT_EQ(Form->Value(), (TIDs { IDs[1], IDs[3], IDs[2], IDs[0], IDs[4] }));
    EXPECT_EQ(Form->IndexByID(IDs[0]), 3);
}

TEST_F(RefsSubFormTest, MovingSelectedRows)
{
    struct TCase
    {
        bool Up;
        std::vector<int> Selected; // zero-based rows
        std::vector<int> After;
    };
    // Each selected row moves one step unless it is blocked at the edge by other selected rows.
    // For example, {0,1,3} up leaves 0 and 1 where they are and moves 3 to 2. Each move fires
    // OnChanged once.
    const TCase cases[] = {
        { true, { 0, 1, 3 }, { 0, 1, 2 } },
        { true, { 1, 2, 4 }, { 0, 1, 3 } },
        { false, { 1, 3, 4 }, { 2, 3, 4 } },
        { false, { 0, 2, 3 }, { 1, 3, 4 } },
    };
    Init({ erfArrangeImportant });
    for (const TCase& c : cases) {
        // Every case starts from the five ids in insertion order.
        Form->SetValue(IDs);
        Form->SelectOnly(c.Selected);
        TIDs chosen;
        for (int row : c.Selected)
            chosen << IDs[row];
        ChangedCount = 0;
        if (c.Up)
            Form->MoveUp();
        else
            Form->MoveDown();
        EXPECT_EQ(Form->SelectedIndexes(), c.After) << (c.Up ? "up " : "down ") << c.Selected[0];
        // The moved rows keep their ids, in the same relative order.
        EXPECT_EQ(Form->SelectedIDs(), chosen);
        EXPECT_EQ(ChangedCount, 1);
    }
}

TEST_F(RefsSubFormTest, DraggingMovesTheCurrentRowAndSelectsIt)
{
    Init({ erfArrangeImportant });
    Form->SetValue(IDs);
    Form->SelectOnly({ 0, 2 });
    ChangedCount = 0;
    // Of the selection {0,2}, only Delta at row 0 moves. It lands at row 3 and becomes the only
    // selection.
    Form->DragDropTo(3);
    EXPECT_EQ(Form->Value(), (TIDs { IDs[1], IDs[2], IDs[3], IDs[0], IDs[4] }));
    EXPECT_EQ(Form->SelectedIndexes(), std::vector<int> { 3 });
    EXPECT_EQ(ChangedCount, 1);
}

TEST_F(RefsSubFormTest, ReadOnlyOnlyOpens)
{
    std::vector<TID> opened;
    SetEditFormExecuteOrActivateHook(
        [&](const TEditFormExecute&, const TEditFormParams& AParams) { opened.push_back(AParams.RecordID); });
    Init({ erfArrangeImportant }, [](const TEditFormParams&) {});
    Form->SetValue(IDs);
    Form->SetReadOnly(true);
    Form->SelectOnly({ 2 });
    // UpdateCommands refreshes the enabled state after the read-only switch and the selection.
    Form->UpdateCommands();
    EXPECT_FALSE(Form->miAdd()->isEnabled());
    EXPECT_FALSE(Form->miMoveUp()->isEnabled());
    EXPECT_FALSE(Form->miMoveDown()->isEnabled());
    EXPECT_FALSE(Form->miDelete()->isEnabled());
    EXPECT_TRUE(Form->miEdit()->isEnabled());
    // The Delete key does nothing; a double click opens.
    Form->show();
    QTest::keyClick(Form->ListBox(), Qt::Key_Delete);
    EXPECT_EQ(Form->Count(), 5);
    const QRect rect = Form->ListBox()->visualRect(Form->Model()->index(2));
    QTest::mouseDClick(Form->ListBox()->viewport(), Qt::LeftButton, {}, rect.center());
    // The double click opens Charlie through the global hook.
    EXPECT_EQ(opened, std::vector<TID> { IDs[2] });
    // Writable again: the key deletes the selected row.
    Form->SetReadOnly(false);
    Form->SelectOnly({ 2 });
    QTest::keyClick(Form->ListBox(), Qt::Key_Delete);
    EXPECT_EQ(Form->Value(), (TIDs { IDs[0], IDs[1], IDs[3], IDs[4] }));
    // The card's own hook is restored for later tests.
    SetEditFormExecuteOrActivateHook(CardEditFormExecuteOrActivate);
}

TEST_F(RefsSubFormTest, AddItemsChangesOnceAndKeepsMissingRecords)
{
    Init({ erfArrangeImportant });
    const TID missing = QStringLiteral("NoSuchRecord0000000000");
    const std::vector<int> rows = Form->AddItems({ IDs[0], missing, IDs[1] });
    // One row index is returned for each id, in the given order.
    EXPECT_EQ(rows, (std::vector<int> { 0, 1, 2 }));
    // Adding three ids fires OnChanged once.
    EXPECT_EQ(ChangedCount, 1);
    EXPECT_EQ(Texts(), (QStringList { "Delta", "(record not found)", "alpha" }));
    // The missing record keeps its row with no image, and its id stays in the value.
    EXPECT_EQ(Form->Model()->Item(1)->ImageIndex, -1);
    EXPECT_EQ(Form->Value(), (TIDs { IDs[0], missing, IDs[1] }));
    // The caller may fill its objects and change the text.
    Form->OnFillIDObjectByCurrent = [](TCardRefsSubForm*, bool ALocated, QString& ACaption, TIDObject*) {
        ACaption = (ALocated ? QStringLiteral("+") : QStringLiteral("-")) + ACaption;
    };
    ChangedCount = 0;
    Form->SetValue({ IDs[4], missing });
    // SetValue rebuilds all rows with a single change.
    EXPECT_EQ(ChangedCount, 1);
    EXPECT_EQ(Texts(), (QStringList { "+Echo", "-(record not found)" }));
}

TEST_F(RefsSubFormTest, ARenamedOrDeletedRecordRebuildsItsRow)
{
    Init({ erfArrangeImportant });
    Form->SetValue({ IDs[0], IDs[1] });
    int drawn = 0;
    // The draw hook wraps the text and counts its calls.
    Form->OnGetDrawData = [&](TCardRefsSubForm*, TIDObject*, int&, QString& AText) {
        ++drawn;
        AText = QStringLiteral("[") + AText + QStringLiteral("]");
    };
    Rename(IDs[1], QStringLiteral("Alpha renamed"));
    // The rename rebuilds the row's text. Texts reads the stored text, which the draw hook does
    // not alter.
    EXPECT_EQ(Texts(), (QStringList { "Delta", "Alpha renamed" }));
    {
        TUpdateBracket update(Table);
        Table->Locate(IDs[0]);
        Table->Delete();
        update.End();
    }
    // The deleted record shows the placeholder and keeps its id in the value.
    EXPECT_EQ(Texts(), (QStringList { "(record not found)", "Alpha renamed" }));
    EXPECT_EQ(Form->Value(), (TIDs { IDs[0], IDs[1] }));
    int image = 0;
    QString text;
    Form->GetDrawData(1, image, text);
    EXPECT_EQ(text, QStringLiteral("[Alpha renamed]"));
    // A count of 1 means only GetDrawData called the hook. The renames and the rebuild did not.
    EXPECT_EQ(drawn, 1);
}

TEST_F(RefsSubFormTest, MouseRulesAndLeavingTheList)
{
    Init({ erfArrangeImportant }, [](const TEditFormParams&) {});
    Form->SetValue(IDs);
    // A second widget inside the form, to take the focus away from the list.
    QLineEdit other(Form.get());
    Form->resize(312, 400);
    Form->show();
    Form->activateWindow();
    // The window must be active for the focus changes below to take effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QWidget* viewport = Form->ListBox()->viewport();
    const auto center
        = [&](int ARow) { return Form->ListBox()->visualRect(Form->Model()->index(ARow)).center(); };
    Form->SelectOnly({ 0, 1 });
    // A right press on a selected row keeps the selection; on another row
    // selects only that one.
    QTest::mousePress(viewport, Qt::RightButton, {}, center(1));
    EXPECT_EQ(Form->SelectedIndexes(), (std::vector<int> { 0, 1 }));
    QTest::mouseRelease(viewport, Qt::RightButton, {}, center(1));
    QTest::mousePress(viewport, Qt::RightButton, {}, center(3));
    EXPECT_EQ(Form->SelectedIndexes(), std::vector<int> { 3 });
    QTest::mouseRelease(viewport, Qt::RightButton, {}, center(3));
    // A plain left press selects the row under the mouse only.
    Form->SelectOnly({ 0, 1 });
    QTest::mouseClick(viewport, Qt::LeftButton, {}, center(4));
    EXPECT_EQ(Form->SelectedIndexes(), std::vector<int> { 4 });
    EXPECT_TRUE(Form->miDelete()->isEnabled());
    // Leaving the list clears the selection and the commands.
    Form->ListBox()->setFocus();
    ASSERT_TRUE(Form->ListBox()->hasFocus());
    // Moving focus with a tab reason is what counts as leaving the list.
    other.setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(Form->SelectedIndexes().empty());
    EXPECT_FALSE(Form->miDelete()->isEnabled());
}

} // namespace

namespace {

// A picture for a person to look at.
TEST_F(RefsSubFormTest, RowPicture)
{
    Init({ erfArrangeImportant });
    // Three rows, the last of them missing, with row 1 selected.
    Form->SetValue({ IDs[0], IDs[1], QStringLiteral("NoSuchRecord0000000000") });
    Form->SelectOnly({ 1 });
    Form->resize(312, 192);
    Form->show();
    const QImage image = Form->grab().toImage();
    // Only the saving of the grabbed image is checked. The file is written next to the test
    // executable.
    EXPECT_TRUE(
        image.save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("refs-list.png"))));
}

} // namespace
