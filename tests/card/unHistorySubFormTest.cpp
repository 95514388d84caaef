/*
 * Tests the card's history tab, which lists one record's journal rows and can undo a selected row.
 * The fixture builds a shown TCardHistorySubForm over the test table with counters for its
 * before-undo and undo callbacks. It reads the form's rows back as text and waits for the deferred
 * refill by comparing the form's DataVersion with the journal's TableVersion. Each test changes
 * the table or journal, toggles SetFormShowing to start a refill, waits, then checks rows, log
 * lines, grid commands or message texts.
 */
#include "card/unHistorySubForm.h"

#include "LogTestSupport.h"
#include "card/unLogItemForm.h"
#include "lists/unGridSubForm.h"
#include "support/TestLog.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>

namespace {

class HistorySubFormTest : public LogViewTest
{
protected:
    // OnBeforeUndo is always counted, but OnUndo is set only when AWithUndoHandler is true, so
    // passing false exercises the no-handler path. The form has no parent and is sized and shown
    // so its grid exists; the caller owns it.
    std::unique_ptr<TCardHistorySubForm> MakeHistory(const TIDs& AIDs, bool AWithUndoHandler = true)
    {
        THistorySubFormParams params;
        params.Table = Table;
        params.IDs = AIDs;
        params.OnBeforeUndo = [this] { ++BeforeUndo; };
        if (AWithUndoHandler)
            params.OnUndo = [this] { ++Undone; };
        auto history = std::make_unique<TCardHistorySubForm>(nullptr, params);
        history->resize(600, 300);
        history->show();
        return history;
    }
    // The history's rows: journal row identifier, action, cancelled.
    QStringList Rows(TCardHistorySubForm* AHistory)
    {
        QStringList rows;
        THistoryTable* table = AHistory->History();
        // The bracket is held for the whole walk and ended explicitly before returning; a row
        // reads like "<id> 2 cancelled".
        TReadBracket read(table);
        for (table->First(); !table->Eof(); table->Next())
            rows << QStringLiteral("%1 %2%3")
                        .arg(table->Cur())
                        .arg(table->UserAction->Value())
                        .arg(table->Cancelled->Value() ? QStringLiteral(" cancelled") : QString());
        read.End();
        return rows;
    }
    // Waits for the deferred refill (55 ms).
    static void Wait(int AMSecs = 150)
    {
        QElapsedTimer timer;
        timer.start();
        // Processes events in slices of up to 10 ms so the refill timer can fire; the 150 ms
        // default is well past the delay.
        while (timer.elapsed() < AMSecs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Waits for the deferred refill to have read the journal as it is now.
    void WaitFilled(TCardHistorySubForm* AHistory)
    {
        // Polls for up to 20 seconds; a mismatch fails the expectation but lets the test go on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return AHistory->DataVersion() == Log->TableVersion(); }, 20000));
    }
    // Bumped by the callbacks installed in MakeHistory.
    int BeforeUndo = 0;
    int Undone = 0;
};

} // namespace

TEST_F(HistorySubFormTest, RowsOfTheRecordOnly)
{
    const TID record = AddRecord(QStringLiteral("r"));
    // LogRowOf gives the journal row last written for the record, here the add row.
    const TID added = LogRowOf(record);
    {
        TUpdateBracket update(Table);
        Table->Locate(record);
        Table->Edit();
        Table->Note->SetValue(QStringLiteral("edited"));
        Table->Post();
        update.End();
    }
    const TID edited = LogRowOf(record);
    // The edit must have written a journal row of its own.
    ASSERT_NE(edited, added);
    // Log-in and log-out rows, and another table's record of the same identifier.
    Log->AddRecord(QelUserActionEnter, Table, record, QString());
    Log->AddRecord(QelUserActionExit, Table, record, QString());
    Log->AddRecord(QelUserActionEdit, Log, record, QString());

    auto history = MakeHistory({ record });
    // Until it is shown the form has read nothing, so its version is -1.
    EXPECT_EQ(history->DataVersion(), -1);
    history->SetFormShowing(true);
    WaitFilled(history.get());
    EXPECT_EQ(
        Rows(history.get()), (QStringList { added + QStringLiteral(" 2"), edited + QStringLiteral(" 5") }));
    EXPECT_EQ(history->DataVersion(), Log->TableVersion());
    EXPECT_EQ(history->History()->ImageIndex(), 176);
    // The tester keeps checking the grid's model for the rest of the test and reports problems as
    // warnings.
    QAbstractItemModelTester tester(
        history->GridSubForm()->TreeList->model(), QAbstractItemModelTester::FailureReportingMode::Warning);

    // An identifier with no journal rows still completes a fill, with an empty list.
    auto never = MakeHistory({ QStringLiteral("NeverChanged") });
    never->SetFormShowing(true);
    WaitFilled(never.get());
    EXPECT_TRUE(Rows(never.get()).isEmpty());
}

TEST_F(HistorySubFormTest, RefillOnlyAfterTheJournalChanged)
{
    const TID record = AddRecord(QStringLiteral("r"));
    auto history = MakeHistory({ record });
    // Log capture starts here, so only fills from now on are counted.
    TTestLog log;
    history->SetFormShowing(true);
    WaitFilled(history.get());
    // Hiding and showing with the journal unchanged must not refill; Wait gives any stray fill
    // time to reach the log.
    history->SetFormShowing(false);
    history->SetFormShowing(true);
    Wait();
    EXPECT_EQ(log.Lines().filter(QStringLiteral("HistorySubForm.Fill")).size(), 1);
    // A new journal row raises TableVersion, so the next show refills.
    Log->AddRecord(QelUserActionEdit, Table, record, QString());
    history->SetFormShowing(false);
    history->SetFormShowing(true);
    WaitFilled(history.get());
    EXPECT_EQ(log.Lines().filter(QStringLiteral("HistorySubForm.Fill")).size(), 2);
    // The add row plus the new edit row.
    EXPECT_EQ(Rows(history.get()).size(), 2);
}

TEST_F(HistorySubFormTest, UndoAndOpen)
{
    const TID record = AddRecord(QStringLiteral("r"));
    const TID row = LogRowOf(record);
    // Sets how the journal opens a row's card, which OpenRow relies on.
    Log->SetEditFormExecute(LogItemFormExecuteEdit);
    auto history = MakeHistory({ record });
    history->SetFormShowing(true);
    WaitFilled(history.get());
    ASSERT_NE(history->GridSubForm(), nullptr);
    // The grid is read-only and offers Undo as its single command.
    EXPECT_TRUE(history->GridSubForm()->ReadOnly());
    ASSERT_EQ(history->GridSubForm()->Commands().size(), 1u);
    EXPECT_EQ(history->GridSubForm()->Commands().front().Caption, QStringLiteral("Undo"));

    // Double click: the journal card opens once, then is brought to the front.
    history->OpenRow(row);
    history->OpenRow(row);
    int cards = 0;
    // Counts visible journal cards among the top-level windows.
    for (QWidget* widget : QApplication::topLevelWidgets())
        cards += qobject_cast<TLogItemForm*>(widget) && widget->isVisible();
    EXPECT_EQ(cards, 1);
    // Closes the card and lets deferred deletion run before the undo.
    CloseUserSessionForms(true);
    Settle();

    // Undo: asks the card first, then lets it close; the list shows the undone
    // row beside its cancelled copy, coloured as deleted.
    MessageBox.Answer = IDYES;
    // Answers the undo confirmation with yes.
    history->GridSubForm()->SetSelectedIDs({ row });
    history->Undo();
    EXPECT_EQ(BeforeUndo, 1);
    EXPECT_EQ(Undone, 1);
    // The undo changed the journal; toggling showing lets the form refill.
    history->SetFormShowing(false);
    history->SetFormShowing(true);
    WaitFilled(history.get());
    const QStringList rows = Rows(history.get());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.first(), row + QStringLiteral(" 2"));
    // The cancelled copy carries the same action as the row it undoes.
    EXPECT_TRUE(rows.last().endsWith(QStringLiteral(" 2 cancelled")));
    {
        THistoryTable* table = history->History();
        TReadBracket read(table);
        // The last row is the cancelled copy.
        table->Last();
        EXPECT_EQ(table->CurrentColoring(nullptr), tclDeleted);
        read.End();
    }

    // Without an undo handler the tab tells the user to close the card.
    const TID second = AddRecord(QStringLiteral("s"));
    auto bare = MakeHistory({ second }, false);
    bare->SetFormShowing(true);
    WaitFilled(bare.get());
    bare->GridSubForm()->SetSelectedIDs({ LogRowOf(second) });
    bare->Undo();
    // The message box records the text with a trailing period.
    EXPECT_EQ(MessageBox.Texts.back(), HistoryUndoNoHandlerMessage() + u'.');
}

// Undo from the history tab of a card with unsaved changes: the card asks
// to save them first. No leaves everything as it was; Yes saves, undoes and
// closes the card.
TEST_F(HistorySubFormTest, UndoFromAChangedCardAsksToSaveThenClosesIt)
{
    const TID record = AddRecord(QStringLiteral("first"));
    const TID added = LogRowOf(record);
    // QPointer lets the test see whether the card was deleted.
    QPointer<TEditForm> card = EditCard(record);
    // Selects the last tab, where the history is expected; the cast fails the test otherwise.
    card->SetActiveTabIndex(card->TabCount() - 1);
    auto* history = dynamic_cast<TCardHistorySubForm*>(card->HistorySubForm());
    ASSERT_NE(history, nullptr);
    // SetFormShowing is not called here; activating the tab is what lets the fill run.
    WaitFilled(history);
    ASSERT_NE(history->GridSubForm(), nullptr);
    // Typing leaves the card with unsaved changes.
    Type(NameEdit, QStringLiteral("changed"));
    history->GridSubForm()->SetSelectedIDs({ added });
    // A picture of the tab is saved only when the environment variable is set.
    if (!qEnvironmentVariableIsEmpty("QUORVIN_PICTURES"))
        card->grab().save(QDir::temp().filePath(QStringLiteral("history-tab.png")));
    const QString question = QStringLiteral("You need to save changes before the operation.");

    MessageBox.Answer = IDNO;
    const size_t asked = MessageBox.Texts.size();
    // With No the undo aborts after the single save question.
    EXPECT_THROW(history->Undo(), EAbort);
    ASSERT_EQ(MessageBox.Texts.size(), asked + 1);
    EXPECT_TRUE(MessageBox.Texts.back().startsWith(question)) << MessageBox.Texts.back().toStdString();
    // The card stays open, the name is unchanged and no journal row was added.
    Settle();
    ASSERT_FALSE(card.isNull());
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(FieldOf(record, Table->Name), QStringLiteral("first"));
    EXPECT_EQ(LogRowOf(record), added);

    MessageBox.Answer = IDYES;
    // Yes answers the save question and the undo confirmation; a done message follows.
    history->Undo();
    Settle();
    EXPECT_TRUE(card.isNull() || !card->isVisible());
    // Three more texts after the No case's one: save, confirm, done.
    ASSERT_GE(MessageBox.Texts.size(), asked + 4);
    EXPECT_TRUE(MessageBox.Texts[asked + 1].startsWith(question));
    EXPECT_TRUE(MessageBox.Texts[asked + 2].startsWith(QStringLiteral("Do you really want to undo")));
    EXPECT_EQ(MessageBox.Texts[asked + 3], UndoDoneMessage() + u'.');
    // The change was saved (its journal row), the add undone (its copy).
    int edits = 0, cancelled = 0;
    {
        TReadBracket read(Log);
        // Walks the whole journal counting this record's edit rows and cancelled rows.
        for (Log->First(); !Log->Eof(); Log->Next()) {
            edits += Log->ChangedRecord->Value() == record
                && int(Log->UserAction->Value()) == QelUserActionEdit;
            cancelled += Log->ChangedRecord->Value() == record && Log->Cancelled->Value();
        }
        read.End();
    }
    // One edit row from the save, one cancelled copy of the add.
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(cancelled, 1);
}
