/*
 * Drives the edit card (TEditForm) through whole user actions against the database the fixture
 * opens: adding, copying, editing, closing, deleting and applies that fail. Each case checks what
 * is left behind: transaction files, journal entries, recorded actions, table state, prompts and
 * message boxes. Most cases open a card through the support helpers, type into its editors, press
 * OK or Cancel, settle, and then check whether the QPointer to the card has turned null, which
 * shows the widget was destroyed. TPaidCardTestTable is a second table whose currency field is
 * marked as a transaction difference; the commit-failure cases use it under a fault-injecting file
 * system. One case starts this same executable again as a peer process that runs EditFormPeer
 * against the same folder.
 */
#include "CardTestSupport.h"

#include "card/unEditFormPanels.h"
#include "common/cuFaultFileSystem.h"
#include "common/cuSysUtils.h"
#include "controls/baBorderedControl.h"
#include "engine/unQelNumericFields.h"
#include "shell/base/unSessionForms.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>

namespace {

// Fixture for every EditFormTest case, so each case starts with the database already open.
class EditFormTest : public CardFixture
{
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        // Runs after the base setup. AnOpenCardWritesBackOnlyWhatItChanged calls it a second time
        // to reload what the folder holds.
        OpenDataBase();
    }
};

// A table with a payment whose edits travel as differences.
class TPaidCardTestTable : public TQelTable
{
    // The constructor is protected, so the table is only built through TObjectFactory, which this
    // friendship lets call it.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPaidCardTestTable"); }
    // Set by CreateFields and null until then.
    TQelStringField* Name = nullptr;
    TQelCurrencyField* Paid = nullptr;

    // "ID:name/paid" of every record, by ID.
    QString Dump()
    {
        // The read bracket covers the walk over the records, and End closes it before the sort.
        TReadBracket read(this);
        QStringList rows;
        for (int i = 0; i < RecordCount(); ++i) {
            SetCurrentRecordIndex(i);
            // A record with a null Paid still gets the slash. For example, record g1 named Guest
            // with nothing paid gives "g1:Guest/".
            rows.append(Cur() + u':' + Name->Value() + u'/'
                + (Paid->IsNull() ? QString() : Paid->Value().ToString()));
        }
        read.End();
        // Each row begins with its ID, so sorting orders the rows by ID as text. This makes dumps
        // of two databases comparable whatever their record order.
        rows.sort();
        return rows.join(u' ');
    }

protected:
    // Protected so that only the factory creates the table.
    TPaidCardTestTable() = default;
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Name"), { foShowInEditFormCaption });
        // The commit cases give only Paid an editor. Name is set once by their setup and never
        // changes afterwards.
        Paid = AddCurrencyField(QStringLiteral("Paid"), QStringLiteral("Paid"), { foTransactionDifference });
    }
};

// fresh() uses this slot to find the table in a second database built from descriptors.
inline const TQelTableSlot PaidCardSlot { "CardPaid" };

} // namespace

// The main road: one OK writes one transaction file holding the Add with
// the typed values, one journal entry, and the card goes away.
TEST_F(EditFormTest, AddTypeAndOKWritesOneTransactionAndOneJournalEntry)
{
    // The counts are taken first so the checks compare deltas: exactly one new data file and one
    // new journal entry.
    const int files = int(DataFiles().size());
    const int log = LogCount();
    QPointer<TEditForm> card = AddCard();
    ASSERT_TRUE(card->isVisible());
    Type(NameEdit, QStringLiteral("Harbour view"));
    Type(CodeEdit, QStringLiteral("HV"));
    // Read before OK because the card is destroyed afterwards.
    const TID id = card->RecordID();
    QTest::mouseClick(card->OKButton(), Qt::LeftButton);
    Settle();
    // The QPointer turns null only once the card is destroyed, so it is checked after Settle.
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(int(DataFiles().size()), files + 1);
    EXPECT_EQ(Actions().count(QStringLiteral("CardTest.Add")), 1);
    TQelTransaction transaction;
    // Expects the file just written to be the last one listed.
    transaction.LoadFromFile(DataPath() + DataFiles().last());
    // The first knot is the Add action. Its ID must be the one the card showed.
    TKnot* action = transaction.Data()->FirstKnot();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->ReadStr(u"ID"), id);
    EXPECT_EQ(action->ReadStr(u"Name"), QStringLiteral("Harbour view"));
    EXPECT_EQ(LogCount(), log + 1);
    EXPECT_EQ(FieldOf(id, Table->Name), QStringLiteral("Harbour view"));
    EXPECT_EQ(UserSessionFormCount(), 0);
    EXPECT_TRUE(Prompts.empty());
}

// A record added through the card is the table's current record afterwards,
// whatever was current before: the selection dialog and the grids take the
// new record from there.
TEST_F(EditFormTest, TheAddedRecordIsTheTablesCurrentRecordAfterwards)
{
    QPointer<TEditForm> card = AddCard();
    Type(NameEdit, QStringLiteral("Harbour view"));
    Type(CodeEdit, QStringLiteral("HV"));
    const TID before = card->RecordID();
    QTest::mouseClick(card->OKButton(), Qt::LeftButton);
    Settle();
    // Moves the current record away to the first added record. The second add can then show that
    // Cur follows the new record instead of keeping the old one.
    ASSERT_TRUE(Table->Locate(before));
    card = AddCard();
    Type(NameEdit, QStringLiteral("Garden view"));
    Type(CodeEdit, QStringLiteral("GV"));
    const TID added = card->RecordID();
    QTest::mouseClick(card->OKButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(Table->Cur(), added);
}

TEST_F(EditFormTest, CancelLeavesNoRecordNoFileNoJournalEntry)
{
    const int files = int(DataFiles().size());
    const int log = LogCount();
    const int records = Table->RecordCount();
    QPointer<TEditForm> card = AddCard();
    Type(NameEdit, QStringLiteral("Draft"));
    // The typed name makes the card ask exactly one question; answering no closes it without
    // writing.
    PromptAnswer = IDNO;
    QTest::mouseClick(card->CancelButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(int(DataFiles().size()), files);
    EXPECT_EQ(LogCount(), log);
    EXPECT_EQ(Table->RecordCount(), records);
}

// An initial value with an editor is shown there and leaves the request
// (the user's change wins); one without an editor is written at apply.
TEST_F(EditFormTest, InitialValuesGoToTheirEditorOrAreWrittenAtApply)
{
    TAddFormParams params = TAddFormParams::Create(Table);
    params.AddInitialValue(Table->Note, QStringLiteral("from the list"));
    params.AddInitialValue(Table->Name, QStringLiteral("Initial"));
    params.AddInitialValue(Table->Code, QStringLiteral("IC"));
    QPointer<TEditForm> card = AddCard(params);
    EXPECT_EQ(NameEdit->text(), QStringLiteral("Initial"));
    EXPECT_EQ(CodeEdit->text(), QStringLiteral("IC"));
    // Name and Code have editors, so they were taken into them and removed from the request. Only
    // Note, which has no editor, is left for the apply.
    ASSERT_EQ(card->AddFormParams().InitialValuesFields.size(), 1u);
    EXPECT_EQ(card->AddFormParams().InitialValuesFields[0], Table->Note);
    // OnNewRecord ran exactly once while preparing the new record.
    EXPECT_EQ(NewRecordCount, 1);
    EXPECT_FALSE(card->FieldControls()->Changed()) << "values put while preparing are no change";
    Type(NameEdit, QStringLiteral("Typed"));
    const TID id = card->RecordID();
    card->OKButton()->click();
    Settle();
    // The typed value replaces the initial one, while Note and Code keep theirs.
    EXPECT_EQ(FieldOf(id, Table->Name), QStringLiteral("Typed"));
    EXPECT_EQ(FieldOf(id, Table->Note), QStringLiteral("from the list"));
    EXPECT_EQ(FieldOf(id, Table->Code), QStringLiteral("IC"));
}

// A copy shows the source, runs no OnNewRecord and appends a new record.
TEST_F(EditFormTest, ACopyShowsTheSourceAndAppendsANewRecord)
{
    const TID source = AddRecord(QStringLiteral("Source"), QStringLiteral("kept"), QStringLiteral("S1"));
    TAddFormParams params = TAddFormParams::Create(Table);
    // Building from an existing record makes this a copy rather than a plain add.
    params.CopyBasedOn = source;
    params.AddInitialValue(Table->Note, QStringLiteral("copied note"));
    QPointer<TEditForm> card = AddCard(params);
    EXPECT_TRUE(card->IsRecordCopy());
    // A copy runs no OnNewRecord, and the card reports one showing with the copy flag set.
    EXPECT_EQ(NewRecordCount, 0);
    EXPECT_EQ(ShownAsCopy, std::vector<bool>({ true }));
    EXPECT_EQ(CodeEdit->text(), QStringLiteral("S1"));
    const TID id = card->RecordID();
    // The copy gets a fresh ID, so the OK appends a record instead of editing the source.
    EXPECT_NE(id, source);
    card->OKButton()->click();
    Settle();
    EXPECT_EQ(Table->RecordCount(), 2);
    EXPECT_EQ(FieldOf(id, Table->Code), QStringLiteral("S1"));
    // The source's note was "kept". The initial value, which has no editor, is written at apply
    // and replaces the copied note.
    EXPECT_EQ(FieldOf(id, Table->Note), QStringLiteral("copied note"));
    EXPECT_EQ(FieldOf(source, Table->Code), QStringLiteral("S1"));
}

TEST_F(EditFormTest, ACopyOfAMissingRecordRaisesAndShowsNothing)
{
    TAddFormParams params = TAddFormParams::Create(Table);
    params.CopyBasedOn = QStringLiteral("missing");
    // MakeCard builds the card without showing it. The card stays owned by the case, which deletes
    // it once ExecuteAdd has raised.
    TEditForm* card = MakeCard();
    EXPECT_THROW(card->ExecuteAdd(params, QStringLiteral("Card")), Exception);
    EXPECT_FALSE(card->isVisible());
    delete card;
}

// A copy shows the source's values: a source the user may not read is
// refused as an edit of it would be.
TEST_F(EditFormTest, ACopyOfAnUnreadableRecordRaisesAndShowsNothing)
{
    const TID source = AddRecord(QStringLiteral("Secret room"));
    // The read right is withdrawn, and RefreshUserAccess makes the table take the new right.
    UserSession.Read = false;
    Table->RefreshUserAccess();
    TAddFormParams params = TAddFormParams::Create(Table);
    params.CopyBasedOn = source;
    TEditForm* card = MakeCard();
    EXPECT_THROW(card->ExecuteAdd(params, QStringLiteral("Card")), Exception);
    EXPECT_FALSE(card->isVisible());
    delete card;
    // The read right is restored so the session is left as it was found.
    UserSession.Read = true;
    Table->RefreshUserAccess();
}

// An apply through NeedChangesApplied, then OK: the second apply edits
// the record the first appended.
TEST_F(EditFormTest, ASecondApplyEditsTheAppendedRecord)
{
    QPointer<TEditForm> card = AddCard();
    Type(NameEdit, QStringLiteral("First"));
    Type(CodeEdit, QStringLiteral("F"));
    // Agrees to save when NeedChangesApplied asks.
    MessageBox.Answer = IDYES;
    card->NeedChangesApplied();
    // After the apply the card no longer appends. The next OK therefore edits the same record and
    // yields one record with Add then Edit.
    EXPECT_FALSE(card->Appending());
    EXPECT_TRUE(card->Applyed());
    Type(NameEdit, QStringLiteral("Second"));
    card->OKButton()->click();
    Settle();
    EXPECT_EQ(Actions(), QStringList({ "CardTest.Add", "CardTest.Edit" }));
    EXPECT_EQ(Table->RecordCount(), 1);
}

TEST_F(EditFormTest, DecliningToSaveFirstAbortsSilently)
{
    QPointer<TEditForm> card = AddCard();
    // Declining raises EAbort, which leaves no error text behind: only the question itself was
    // shown.
    MessageBox.Answer = IDNO;
    EXPECT_THROW(card->NeedRecordExisting(), EAbort);
    ASSERT_EQ(MessageBox.Texts.size(), 1u);
    EXPECT_TRUE(
        MessageBox.Texts[0].startsWith(QStringLiteral("You need to save record before the operation.")));
    // Nothing was appended because the save was declined.
    EXPECT_EQ(Table->RecordCount(), 0);
}

// A failing check writes nothing; with the checks locked, OK writes even
// an empty required value.
TEST_F(EditFormTest, AFailedCheckWritesNothingAndLockedChecksAreSkipped)
{
    QPointer<TEditForm> card = AddCard();
    Type(NameEdit, QStringLiteral("No code"));
    // Code is left empty, so the check refuses the OK. The card stays open with one message and no
    // file is written.
    card->OKButton()->click();
    Settle();
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(MessageBox.Texts.size(), 1u);
    EXPECT_TRUE(DataFiles().isEmpty());
    // This would fail every check that runs.
    CheckError = true;
    // Two locks and one unlock leave the checks locked, which shows the locks nest. The OK then
    // writes despite CheckError and the empty code.
    card->LockCheckValues();
    card->LockCheckValues();
    card->UnlockCheckValues();
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(Actions(), QStringList({ "CardTest.Add" }));
}

TEST_F(EditFormTest, AReadOnlyCardRefusesToApplyAndAsksNothingOnClose)
{
    const TID id = AddRecord(QStringLiteral("Locked"));
    // Write is withdrawn and UserDefined makes the database take the changed rights before the
    // card opens.
    UserSession.Write = false;
    DataBase->UserDefined();
    QPointer<TEditForm> card = EditCard(id);
    EXPECT_FALSE(card->OKButton()->isEnabled());
    EXPECT_TRUE(card->ReadOnly());
    // Caught by hand so the exact message can be compared.
    try {
        card->ApplyValues();
        ADD_FAILURE() << "a read-only card applied";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The changes cannot be applied"));
    }
    // Typing into a read-only card still gives a close with no question.
    Type(NameEdit, QStringLiteral("Changed"));
    card->close();
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_TRUE(Prompts.empty());
}

// The close question: 6 applies and closes (a failing apply keeps the
// card), 7 closes without writing, 2 keeps the card.
TEST_F(EditFormTest, TheCloseQuestionsThreeAnswers)
{
    const TID id = AddRecord(QStringLiteral("Asked"));
    QPointer<TEditForm> card = EditCard(id);
    Type(NameEdit, QStringLiteral("Stay"));
    // Cancel keeps the card open after the one prompt.
    PromptAnswer = IDCANCEL;
    card->close();
    Settle();
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0], QStringLiteral("Save changes?"));

    // With checks failing, answering yes tries the apply. The apply fails, so the card stays and
    // the stored name is unchanged.
    CheckError = true;
    PromptAnswer = IDYES;
    card->close();
    Settle();
    ASSERT_FALSE(card.isNull()) << "a failing apply keeps the card";
    EXPECT_EQ(FieldOf(id, Table->Name), QStringLiteral("Asked"));

    // PromptAnswer is still IDYES, so this close applies and then closes.
    CheckError = false;
    card->close();
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(FieldOf(id, Table->Name), QStringLiteral("Stay"));

    card = EditCard(id);
    Type(NameEdit, QStringLiteral("Dropped"));
    // Answering no closes the card and drops the typed "Dropped".
    PromptAnswer = IDNO;
    card->close();
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(FieldOf(id, Table->Name), QStringLiteral("Stay"));
}

// A close that comes while the apply waits in an event loop (a handler's
// message box) neither applies a second time nor frees the card under the
// apply: it is done once the apply is over.
TEST_F(EditFormTest, ACloseDuringTheApplyWaitsForIt)
{
    // Each round uses its own record and card so the two answers do not affect each other.
    for (const int answer : { IDNO, IDYES }) {
        const TID id = AddRecord(QStringLiteral("Busy"));
        auto* raw = new TEditForm();
        QPointer<TEditForm> card = raw;
        int applies = 0;
        // The handler passed here counts applies and spins a nested event loop for 50 ms. The
        // close posted by Cancel is then delivered while the apply is still running.
        raw->Initialize(
            nullptr, Table, nullptr, nullptr, nullptr,
            [&](TEditForm*) {
                ++applies;
                QEventLoop loop;
                QTimer::singleShot(50, &loop, &QEventLoop::quit);
                loop.exec();
            },
            nullptr, nullptr);
        card->AddWrapper(QStringLiteral("Main"));
        // The wrapper's AddEdit result is cast to TEditWrap to reach its QLineEdit.
        QLineEdit* name = static_cast<TEditWrap*>(card->Wrapper()->AddEdit(Table->Name))->Edit();
        card->ExecuteEdit(TEditFormParams::Create(Table, id), QStringLiteral("Card"));
        Type(name, QStringLiteral("Applied"));
        PromptAnswer = answer;
        Prompts.clear();
        card->CancelButton()->click(); // the close is posted
        card->OKButton()->click(); // the apply's handler lets it through
        Settle();
        // With either answer the card is destroyed only after the apply, it applied once, and
        // nothing was asked.
        EXPECT_TRUE(card.isNull()) << answer;
        EXPECT_EQ(applies, 1) << answer;
        EXPECT_TRUE(Prompts.empty()) << answer;
        EXPECT_EQ(FieldOf(id, Table->Name), QStringLiteral("Applied")) << answer;
        // Actions accumulate across rounds. The second round, run with IDYES, therefore also
        // counts the first round's Edit.
        EXPECT_EQ(Actions().count(QStringLiteral("CardTest.Edit")), answer == IDNO ? 1 : 2);
    }
}

TEST_F(EditFormTest, AForcedCloseAsksNothingAppliesNothingAndLeavesTheListAtOnce)
{
    const TID id = AddRecord(QStringLiteral("Forced"));
    QPointer<TEditForm> card = EditCard(id);
    Type(NameEdit, QStringLiteral("Unsaved"));
    EXPECT_EQ(UserSessionFormCount(), 1);
    // A forced close of the session forms asks nothing and writes nothing.
    EXPECT_TRUE(CloseUserSessionForms(true));
    // The card leaves the session list before Settle, although the widget itself is destroyed only
    // afterwards.
    EXPECT_EQ(UserSessionFormCount(), 0);
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_TRUE(Prompts.empty());
    EXPECT_EQ(FieldOf(id, Table->Name), QStringLiteral("Forced"));
}

// A raising apply handler: no record, every bracket closed, and the next
// apply writes its file.
TEST_F(EditFormTest, ARaisingApplyHandlerClosesEveryBracket)
{
    QPointer<TEditForm> card = AddCard();
    Type(NameEdit, QStringLiteral("Retry"));
    Type(CodeEdit, QStringLiteral("R"));
    // Makes the apply handler raise.
    ApplyError = true;
    EXPECT_THROW(card->ApplyValues(), Exception);
    // Every bracket is closed: no pending insert, no update lock, no open transaction update and
    // no busy state. Nothing was written either.
    EXPECT_EQ(Table->RecordCount(), 0);
    EXPECT_FALSE(Table->IsInserting());
    EXPECT_EQ(Table->UpdateLockCount(), 0);
    EXPECT_EQ(DataBase->TransactionUpdateCount(), 0);
    EXPECT_EQ(BusyCount(), 0);
    EXPECT_TRUE(DataFiles().isEmpty());
    // Still appending, so the next OK adds the record rather than editing one that does not exist.
    EXPECT_TRUE(card->Appending());
    ApplyError = false;
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(Actions(), QStringList({ "CardTest.Add" }));
}

// A raising after-apply handler: the record is stored with its
// transaction; OK then edits it (one Add in all files).
TEST_F(EditFormTest, ARaisingAfterApplyHandlerLeavesTheRecordStored)
{
    QPointer<TEditForm> card = AddCard();
    Type(NameEdit, QStringLiteral("After"));
    Type(CodeEdit, QStringLiteral("A"));
    // Makes the handler that runs after the apply raise.
    AfterApplyError = true;
    EXPECT_THROW(card->ApplyValues(), Exception);
    EXPECT_EQ(DataBase->TransactionUpdateCount(), 0);
    EXPECT_EQ(BusyCount(), 0);
    // The record was already committed when the handler raised. The card has stopped appending and
    // one Add is recorded, so the next OK is an Edit.
    EXPECT_EQ(AfterTransactionCount, 0);
    EXPECT_FALSE(card->Appending());
    EXPECT_EQ(Actions(), QStringList({ "CardTest.Add" }));
    AfterApplyError = false;
    Type(NameEdit, QStringLiteral("After again"));
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(Actions(), QStringList({ "CardTest.Add", "CardTest.Edit" }));
    EXPECT_EQ(Table->RecordCount(), 1);
}

// A listener of the table raising when the apply releases the table's
// notifications: the record was posted and is written with the
// transaction, so OK then edits it and never appends its identifier again.
TEST_F(EditFormTest, ARaisingTableListenerAfterThePostLeavesTheRecordStored)
{
    // Static because the callback is a lambda without captures, so it can only reach this flag as
    // a static.
    static bool raise = false;
    const TItfNotifyEvent listener
        = MakeNotifyEvent(nullptr, [](void*, TItfObject*, intptr_t, intptr_t, intptr_t) {
              if (raise) {
                  // Cleared before the throw so the listener raises just once. Clearing it also
                  // shows the listener was called.
                  raise = false;
                  throw Exception(QStringLiteral("listener failed"));
              }
          });
    Table->RegisterListener(listener);
    QPointer<TEditForm> card = AddCard();
    Type(NameEdit, QStringLiteral("Listened"));
    Type(CodeEdit, QStringLiteral("L"));
    raise = true;
    EXPECT_THROW(card->ApplyValues(), Exception);
    EXPECT_FALSE(raise) << "the listener was not called";
    EXPECT_EQ(DataBase->TransactionUpdateCount(), 0);
    EXPECT_EQ(Table->UpdateLockCount(), 0);
    EXPECT_EQ(BusyCount(), 0);
    EXPECT_EQ(Actions(), QStringList({ "CardTest.Add" }));
    EXPECT_FALSE(card->Appending());
    Type(NameEdit, QStringLiteral("Listened again"));
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    // Removed only after the second OK, so the listener also saw that apply, which it did not
    // raise on.
    Table->UnregisterListener(listener);
    EXPECT_EQ(Actions(), QStringList({ "CardTest.Add", "CardTest.Edit" }));
    EXPECT_EQ(Table->RecordCount(), 1);
    // The second OK completed without any message box.
    EXPECT_TRUE(MessageBox.Texts.empty());
}

// Ending the actuality keeps the record with ActualTo set; the record's
// delete right is checked again when the command runs.
TEST_F(EditFormTest, EndingActualitySetsActualToAndChecksTheDeleteRight)
{
    const TID id = AddRecord(QStringLiteral("Old"));
    // Answers the delete dialog by keeping the record (ADelete false) and giving an end date,
    // returning true as if the dialog was accepted.
    SetDeleteRecordFormExecuteHook([](TQelTable*, const TIDs&, bool& ADelete, TDateTime& AActualTo) {
        ADelete = false;
        AActualTo = EncodeDate(2024, 3, 1);
        return true;
    });
    QPointer<TEditForm> card = EditCard(id);
    // The right is held when the card opens, so the command is enabled. Withdrawing it afterwards
    // shows the right is checked again when the command runs.
    ASSERT_TRUE(card->DeleteAction()->isEnabled());
    UserSession.Write = false;
    DataBase->UserDefined();
    card->DeleteAction()->trigger();
    Settle();
    ASSERT_FALSE(card.isNull()) << "refused without the right";
    EXPECT_EQ(MessageBox.Texts.size(), 1u);
    // The refused command left ActualTo empty.
    EXPECT_TRUE(FieldOf(id, Table->ActualTo()).isEmpty());

    UserSession.Write = true;
    DataBase->UserDefined();
    card->DeleteAction()->trigger();
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(FieldOf(id, Table->ActualTo()), QStringLiteral("2024.03.01"));
    // The record is kept, only closed, so the count stays at one.
    EXPECT_EQ(Table->RecordCount(), 1);
    // The hook is cleared so that later cases get the real dialog.
    SetDeleteRecordFormExecuteHook(nullptr);
}

TEST_F(EditFormTest, OpeningARecordTwiceActivatesTheFirstCard)
{
    const TID id = AddRecord(QStringLiteral("Twice"));
    QPointer<TEditForm> card = EditCard(id);
    int opened = 0;
    const TEditFormExecute hook = [&](const TEditFormParams&) { ++opened; };
    // The record already has a card, so that card is activated: the hook is not called and no
    // second form is listed.
    CardEditFormExecuteOrActivate(hook, TEditFormParams::Create(Table, id));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(UserSessionFormCount(), 1);
    // A different record has no card yet, so the hook is called.
    CardEditFormExecuteOrActivate(hook, TEditFormParams::Create(Table, AddRecord(QStringLiteral("Other"))));
    EXPECT_EQ(opened, 1);
}

TEST_F(EditFormTest, TheCaptionFollowsTheCaptionEditors)
{
    const TID id = AddRecord(QStringLiteral("Lake"));
    QPointer<TEditForm> card = EditCard(id);
    // The caption is "Card" followed by the caption field's value.
    EXPECT_EQ(card->windowTitle(), QStringLiteral("Card Lake"));
    // The handler can change the caption after it is built. Typing into the name rebuilds it.
    card->OnUpdateCaption = [](TEditForm*, QString& ACaption) { ACaption += QStringLiteral("!"); };
    Type(NameEdit, QStringLiteral("Sea"));
    EXPECT_EQ(card->windowTitle(), QStringLiteral("Card Sea!"));
    // An empty name leaves no blank behind the caption.
    card->OnUpdateCaption = nullptr;
    // Clearing the name must leave "Card" with no trailing blank.
    NameEdit->selectAll();
    QTest::keyClick(NameEdit, Qt::Key_Delete);
    EXPECT_EQ(card->windowTitle(), QStringLiteral("Card"));
}

TEST_F(EditFormTest, EscInAMemoClosesAndEscElsewherePressesCancel)
{
    QPointer<TEditForm> card = AddCard();
    // A memo placed on the first tab's panel stands in for a multi-line editor.
    auto* memo = new QPlainTextEdit(card->Tabs(0)->Panel());
    memo->show();
    // The card must be the active window for focus and key clicks to reach the memo.
    QApplication::setActiveWindow(card);
    memo->setFocus();
    memo->setPlainText(QStringLiteral("abc"));
    // Ctrl+A selects the memo's text, which shows the memo handles its own keys.
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(memo->textCursor().selectedText(), QStringLiteral("abc"));
    // Clearing the changed state keeps a save question from holding the close.
    card->FieldControls()->ResetChanged();
    QTest::keyClick(memo, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(card.isNull());

    card = AddCard();
    QApplication::setActiveWindow(card);
    NameEdit->setFocus();
    // Escape in a line edit presses Cancel. Nothing was typed, so the card closes without asking.
    QTest::keyClick(NameEdit, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(card.isNull());
}

// A card opens with its first editable field focused, for adding and for
// editing: typing at once goes into it.
TEST_F(EditFormTest, TheFirstFieldHasTheFocusWhenACardOpens)
{
    const TID id = AddRecord(QStringLiteral("Old"));
    for (bool adding : { true, false }) {
        QPointer<TEditForm> card = adding ? AddCard() : EditCard(id);
        QApplication::setActiveWindow(card);
        Settle();
        // On failure this prints the class and object name of whatever widget has the focus.
        EXPECT_EQ(card->focusWidget(), NameEdit)
            << (adding ? "adding" : "editing") << " "
            << (card->focusWidget() ? card->focusWidget()->metaObject()->className() : "none") << " "
            << (card->focusWidget() ? card->focusWidget()->objectName().toStdString() : std::string());
        // The X is typed into whichever widget the application gives the focus.
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClicks(focus, QStringLiteral("X"));
        EXPECT_TRUE(NameEdit->text().endsWith(u'X')) << NameEdit->text().toStdString();
        // A forced close avoids the save question that the typed X would raise.
        card->ForceClose();
        Settle();
    }
}

// Two computers on one folder: A shows record R, B changes X and exits,
// A changes Y and applies: a fresh load shows B's X and A's Y.
TEST_F(EditFormTest, AnOpenCardWritesBackOnlyWhatItChanged)
{
    // Skipped in the peer process, where the variable is set.
    if (!qEnvironmentVariableIsEmpty("QUORVIN_CARD_PEER"))
        GTEST_SKIP();
    const TID id = AddRecord(QStringLiteral("Shared"), QStringLiteral("note"));
    QPointer<TEditForm> card = MakeCard();
    // The Note editor is added before the card executes, so it shows the value as it was loaded.
    QLineEdit* noteEdit = card->Wrapper()->AddEdit(Table->Note)->Edit();
    card->ExecuteEdit(TEditFormParams::Create(Table, id), QStringLiteral("Card"));

    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Passes the folder and record ID to the peer as "folder|id".
    env.insert(QStringLiteral("QUORVIN_CARD_PEER"), Dir.path() + u'|' + id);
    peer.setProcessEnvironment(env);
    // Runs this same executable with only the peer case selected.
    peer.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=EditFormPeer.ChangesTheNote") });
    // Waits up to 60000 ms. On a non-zero exit the peer's output is shown.
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardOutput().toStdString();

    // The open card does not reload the peer's change.
    EXPECT_EQ(noteEdit->text(), QStringLiteral("note")) << "the open card is not re-shown";
    Type(NameEdit, QStringLiteral("Renamed here"));
    card->OKButton()->click();
    Settle();
    ASSERT_TRUE(card.isNull());

    // A different machine ID is set and the database is reopened, so the values are read again
    // from the folder.
    Session->SetMachineID(QStringLiteral("1A2"));
    OpenDataBase();
    EXPECT_EQ(FieldOf(id, Table->Name), QStringLiteral("Renamed here"));
    // Both changes survive because the card wrote back only Name, leaving the peer's Note alone.
    EXPECT_EQ(FieldOf(id, Table->Note), QStringLiteral("changed there"));
}

// The other computer of the test above (runs only as its peer).
class EditFormPeer : public CardFixture
{
};

// Only runs when started by AnOpenCardWritesBackOnlyWhatItChanged, which sets the variable.
TEST_F(EditFormPeer, ChangesTheNote)
{
    const QString peer = qEnvironmentVariable("QUORVIN_CARD_PEER");
    if (peer.isEmpty())
        GTEST_SKIP();
    const QString path = peer.section(u'|', 0, 0);
    const TID id = peer.section(u'|', 1);
    // The peer takes its own machine ID and a fixed clock before opening the shared folder.
    Session->SetMachineID(QStringLiteral("B07"));
    SetTime(2024, 2, 9, 13, 46, 0, 0);
    // Opens the same folder as the parent process and creates the same table on it.
    DataBase = TQelDataBase::CreateEx(path, QStringLiteral("Data"), nullptr);
    Table = DataBase->CreateTable<TCardTestTable>(
        QStringLiteral("K"), QStringLiteral("CardTest"), { qtoAttachedFiles });
    Table->IncRefCount();
    // The edit is made inside an update bracket, and End commits it to the folder.
    TUpdateBracket update(Table);
    ASSERT_TRUE(Table->Locate(id));
    Table->Edit();
    Table->Note->SetAsVariant(QStringLiteral("changed there"));
    Table->Post();
    update.End();
}

// A modal add answers whether the record was stored, read before the card
// is freed.
TEST_F(EditFormTest, AModalAddAnswersWhetherTheRecordWasStored)
{
    for (bool ok : { true, false }) {
        TAddFormParams params = TAddFormParams::Create(Table);
        params.ModalMode = true;
        QPointer<TEditForm> card = MakeCard();
        // The editors are copied first so the modal callback uses this round's widgets.
        QLineEdit* name = NameEdit;
        QLineEdit* code = CodeEdit;
        // Runs when the card's modal loop starts and ends it with OK or Cancel.
        WhenModal([&](QWidget*) {
            name->setText(QStringLiteral("Modal"));
            code->setText(QStringLiteral("M"));
            if (ok)
                card->OKButton()->click();
            else {
                // Clearing the changed state lets Cancel close without a question.
                card->FieldControls()->ResetChanged();
                card->CancelButton()->click();
            }
        });
        // The answer is read from ExecuteAdd before Settle destroys the card.
        EXPECT_EQ(card->ExecuteAdd(params, QStringLiteral("Card")), ok);
        Settle();
        EXPECT_TRUE(card.isNull());
    }
    // Only the OK round stored a record.
    EXPECT_EQ(Table->RecordCount(), 1);
}

// The disk full or the folder read-only at each step of the commit's
// write: OK raises and says why, the card stays open with its values, and
// this process holds what the folder holds (as another one reads it); once
// the fault is gone the same OK applies, once.
TEST_F(EditFormTest, ACommitThatCannotBeWrittenKeepsTheCardOpenAndAppliesOnceLater)
{
    auto* paid = DataBase->CreateTable<TPaidCardTestTable>(QStringLiteral("K2"), QStringLiteral("CardPaid"));
    paid->IncRefCount();
    // One committed record g1, named Guest with 100 paid, is the starting state.
    TUpdateBracket update(paid);
    paid->AppendWithID(QStringLiteral("g1"));
    paid->Name->SetValue(QStringLiteral("Guest"));
    paid->Paid->SetValue(Currency::FromInt(100));
    paid->Post();
    update.End();
    // What another computer opening the folder now reads.
    auto fresh = [this] {
        TQelTableDescriptors descriptors;
        descriptors.Add(&PaidCardSlot, TQelTableClass::Of<TPaidCardTestTable>(), QStringLiteral("K2"),
            QStringLiteral("CardPaid"), {});
        auto other = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), nullptr, &descriptors);
        auto* table = static_cast<TPaidCardTestTable*>(other->Table(&PaidCardSlot));
        return table->Dump();
    };
    // The fault file system wraps the default one. The installer puts it in place for the rest of
    // this scope.
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    // Every handler passed here does nothing, so only the card's own apply runs.
    auto makeCard = [paid](QLineEdit*& APaidEdit) {
        QPointer<TEditForm> card = new TEditForm();
        card->Initialize(
            nullptr, paid, [](TEditForm*) {}, [](TEditForm*, bool) {}, [](TEditForm*) {}, [](TEditForm*) {},
            [](TEditForm*) {}, [](TEditForm*) {});
        card->AddWrapper(QStringLiteral("Main"));
        APaidEdit = static_cast<TEditWrap*>(card->Wrapper()->AddEdit(paid->Paid))->Edit();
        return card;
    };
    int applied = 0;
    // Two errors times five write steps gives ten rounds, each failing once at one step.
    for (const int error : { ENOSPC, EROFS }) {
        for (const char* step :
            { "NewWritableFile", "Append", "Sync", "RenameFileNoReplace", "SyncFolder" }) {
            SCOPED_TRACE(std::string(step) + " " + strerror(error));
            QLineEdit* paidEdit = nullptr;
            QPointer<TEditForm> card = makeCard(paidEdit);
            card->ExecuteEdit(TEditFormParams::Create(paid, QStringLiteral("g1")), QStringLiteral("Card"));
            // Every round types a new amount, so each OK is a real change: 107 in the first round
            // (applied 0), 114 in the second, and 170 in the tenth.
            const QString typed = QString::number(100 + 7 * (applied + 1));
            Type(paidEdit, typed);
            const QString before = paid->Dump();
            MessageBox.Texts.clear();
            faults.SetFaultError(error);
            // Fails only the next use of this step, so the second OK goes through.
            faults.SetFaultAt(TFaultMode::fmFailOnce, QString::fromLatin1(step));
            card->OKButton()->click();
            Settle();
            EXPECT_TRUE(faults.FaultHappened());
            ASSERT_FALSE(card.isNull());
            EXPECT_EQ(paidEdit->text(), typed);
            ASSERT_EQ(MessageBox.Texts.size(), 1u);
            // The change file and the reason, never a temporary name.
            EXPECT_TRUE(
                MessageBox.Texts[0].startsWith(QStringLiteral("The change was not saved in the file ")))
                << MessageBox.Texts[0].toStdString();
            // The message names the change file ending in ".ts" and the reason, for example the
            // reason text for ENOSPC.
            EXPECT_TRUE(MessageBox.Texts[0].endsWith(QStringLiteral(".ts: ") + FileErrorReason(error) + u'.'))
                << MessageBox.Texts[0].toStdString();
            // Both this process and a fresh reader still see the state from before the OK.
            EXPECT_EQ(paid->Dump(), before);
            EXPECT_EQ(fresh(), before);

            // The fault was used up, so this OK applies and closes the card.
            card->OKButton()->click();
            Settle();
            EXPECT_TRUE(card.isNull());
            ++applied;
            EXPECT_EQ(paid->Dump(), QStringLiteral("g1:Guest/") + typed);
        }
    }
    EXPECT_EQ(fresh(), paid->Dump());
    // Exactly one Edit per round: the failed OKs added none.
    EXPECT_EQ(AllActions().count(QStringLiteral("CardPaid.Edit")), applied);

    // A new record: the failed OK stores nothing, the next one appends it once.
    QLineEdit* paidEdit = nullptr;
    QPointer<TEditForm> card = makeCard(paidEdit);
    card->ExecuteAdd(TAddFormParams::Create(paid), QStringLiteral("Card"));
    Type(paidEdit, QStringLiteral("5"));
    faults.SetFaultError(ENOSPC);
    // The new record's first OK fails while writing.
    faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("Append"));
    card->OKButton()->click();
    Settle();
    ASSERT_FALSE(card.isNull());
    // The card is still appending and the table still holds only g1.
    EXPECT_TRUE(card->Appending());
    EXPECT_EQ(paid->RecordCount(), 1);
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(paid->RecordCount(), 2);
    // Two Adds in all: g1 from the setup and this record, added once.
    EXPECT_EQ(AllActions().count(QStringLiteral("CardPaid.Add")), 2);
    EXPECT_EQ(fresh(), paid->Dump());
    // Balances the IncRefCount taken when the table was created.
    paid->DecRefCount();
}

// An OK whose commit is not written leaves the table on the record it was
// on before the apply (the list's row she was on): for a new record as for
// an edited one, never on the neighbour the taking back left it on.
TEST_F(EditFormTest, ARefusedApplyLeavesTheTableOnTheRecordItWasOn)
{
    auto* paid = DataBase->CreateTable<TPaidCardTestTable>(QStringLiteral("K2"), QStringLiteral("CardPaid"));
    paid->IncRefCount();
    TUpdateBracket update(paid);
    // Three records give the table neighbours to land on, so a wrong record would show in Cur.
    for (const char* id : { "g1", "g2", "g3" }) {
        paid->AppendWithID(QLatin1String(id));
        paid->Name->SetValue(QLatin1String(id));
        paid->Post();
    }
    update.End();
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    // The error is set once. Each round arms its own failing step.
    faults.SetFaultError(ENOSPC);
    for (const bool adding : { true, false }) {
        SCOPED_TRACE(adding ? "add" : "edit");
        QPointer<TEditForm> card = new TEditForm();
        card->Initialize(
            nullptr, paid, [](TEditForm*) {}, [](TEditForm*, bool) {}, [](TEditForm*) {}, [](TEditForm*) {},
            [](TEditForm*) {}, [](TEditForm*) {});
        card->AddWrapper(QStringLiteral("Main"));
        QLineEdit* paidEdit = static_cast<TEditWrap*>(card->Wrapper()->AddEdit(paid->Paid))->Edit();
        if (adding)
            card->ExecuteAdd(TAddFormParams::Create(paid), QStringLiteral("Card"));
        else
            card->ExecuteEdit(TEditFormParams::Create(paid, QStringLiteral("g3")), QStringLiteral("Card"));
        Type(paidEdit, QStringLiteral("5"));
        // The list stands on g2.
        ASSERT_TRUE(paid->Locate(QStringLiteral("g2")));
        const QString before = paid->Dump();
        faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
        card->OKButton()->click();
        Settle();
        EXPECT_TRUE(faults.FaultHappened());
        ASSERT_FALSE(card.isNull());
        EXPECT_EQ(paid->Dump(), before);
        // The refused apply leaves Cur back on g2.
        EXPECT_EQ(paid->Cur(), QStringLiteral("g2"));
        // Clearing the changed state lets Cancel close the card without a question.
        card->FieldControls()->ResetChanged();
        card->CancelButton()->click();
        Settle();
        EXPECT_TRUE(card.isNull());
    }
    paid->DecRefCount();
}
