#include "card/unLogView.h"

#include "LogTestSupport.h"
#include "card/unLogItemForm.h"
#include "common/cuFaultFileSystem.h"
#include "lists/unGridSubForm.h"
#include "shell/base/unGridFormOptions.h"
#include "shell/base/unViews.h"
#include "support/ActiveLanguage.h"
#include "support/PathRoutedFileSystem.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "model/unModelTables.h"

#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <atomic>

namespace {

// A view that puts the users table into the administration cell.
TQelTable* GUsersTable = nullptr;

class TUsersTestView : public TView
{
    friend struct ::TObjectFactory;

public:
    void CreateNodes() override { AddNode(Container()->AdminCell()->Add(GUsersTable)); }

protected:
    TUsersTestView() = default;
};

} // namespace

TEST_F(LogViewTest, RefusalsChangeNothing)
{
    Session2.EmployeeID = QStringLiteral("E1");
    const TID own = LogRowOf(AddRecord(QStringLiteral("own")));
    Session2.EmployeeID = QStringLiteral("E2");
    const TID other = LogRowOf(AddRecord(QStringLiteral("other")));
    Session2.EmployeeID = TID();
    const TID ownerless = LogRowOf(AddRecord(QStringLiteral("ownerless")));
    Session2.EmployeeID = QStringLiteral("E1");
    const TID gone = LogRowOf(AddRecord(QStringLiteral("gone")));
    ASSERT_TRUE(QFile::remove(DataPath() + TransactionOf(gone)));
    const TID empty = LogRowOf(AddRecord(QStringLiteral("empty")));
    SetLogField(empty, [this] { Log->Transaction->SetValue(QString()); });
    const TID pathLike = LogRowOf(AddRecord(QStringLiteral("path")));
    const QString ownFile = TransactionOf(own);
    SetLogField(pathLike, [this, ownFile] { Log->Transaction->SetValue(QStringLiteral("../") + ownFile); });
    const TID shortName = LogRowOf(AddRecord(QStringLiteral("short")));
    ASSERT_TRUE(WriteWholeFile(DataPath() + QStringLiteral("x.ts"), "junk"));
    SetLogField(shortName, [this] { Log->Transaction->SetValue(QStringLiteral("x.ts")); });
    const TID undoTarget = AddRecord(QStringLiteral("undo"));
    Log->AddRecord(QelUserActionUndo, Table, undoTarget, QString());
    const TID undo = LogRowOf(undoTarget);
    const TID cancelled = LogRowOf(AddRecord(QStringLiteral("cancelled")));

    struct Case
    {
        const char* Name;
        TIDs Rows;
        bool UndoOwn, UndoOther;
        TLocalizedText Message;
        TID MessageRow;
    };
    const TLocalizedText undoOfUndo { u"Cannot undo record of undo action - %1", u"" };
    const TLocalizedText notExists {
        u"Cannot undo %1. The transaction file not exists. The transaction was compound", u""
    };
    const TLocalizedText noAccess { u"Cannot undo %1. You have no access to undo actions", u"" };
    const TLocalizedText noAccessOther { u"Cannot undo %1. You have no access to undo other user actions",
        u"" };
    const Case cases[] = {
        { "action 9", { undo }, true, true, undoOfUndo, undo },
        { "missing file", { gone }, true, true, notExists, gone },
        { "empty transaction", { empty }, true, true, notExists, empty },
        { "path-like name", { pathLike }, true, true, notExists, pathLike },
        { "short name", { shortName }, true, true, notExists, shortName },
        { "own-only on another's row", { other }, true, false, noAccessOther, other },
        { "own-only on an ownerless row", { ownerless }, true, false, noAccessOther, ownerless },
        { "other-only on an own row", { own }, false, true, noAccess, own },
        { "first failing of three stops all", { own, gone, other }, true, true, notExists, gone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Session2.UndoOwn = c.UndoOwn;
        Session2.UndoOther = c.UndoOther;
        ExpectRefused(c.Rows, FormatLocalizedString(c.Message, { TimeOf(c.MessageRow) }));
    }
    QFile::remove(DataPath() + QStringLiteral("x.ts"));

    // A cancelled copy cannot be undone again.
    Session2.UndoOwn = Session2.UndoOther = true;
    MessageBox.Answer = IDYES;
    ASSERT_TRUE(TLogView::UndoActions({ cancelled }));
    TID copy;
    {
        TReadBracket read(Log);
        for (Log->First(); !Log->Eof(); Log->Next())
            if (Log->Cancelled->Value())
                copy = Log->Cur();
        read.End();
    }
    ASSERT_FALSE(copy.isEmpty());
    ExpectRefused({ copy }, FormatLocalizedString(undoOfUndo, { TimeOf(copy) }));
}

// The undo needs the write right on every record the undone transaction
// touches, checked as a card would check it now: a record outside the
// user's creation-date window refuses the whole undo, naming the record,
// before anything is asked or deleted. With the right the undo goes ahead.
TEST_F(LogViewTest, UndoNeedsTheWriteRightOnEveryRecordTouched)
{
    const TID fresh = AddRecord(QStringLiteral("fresh"));
    const TID old = AddRecord(QStringLiteral("old"));
    {
        TUpdateBracket update(Table);
        for (const auto& [id, name] : { std::pair { fresh, "fresh 2" }, std::pair { old, "old 2" } }) {
            Table->Locate(id);
            Table->Edit();
            Table->Name->SetValue(QString::fromUtf8(name));
            if (id == old)
                Table->ActualFrom()->SetValue(EncodeDate(2023, 1, 10));
            Table->Post();
        }
        update.End();
    }
    const TID freshRow = LogRowOf(fresh), oldRow = LogRowOf(old);
    ASSERT_EQ(TransactionOf(freshRow), TransactionOf(oldRow));
    const TID alone = LogRowOf(AddRecord(QStringLiteral("alone")));
    KeepWritesToRecentRecords();
    QString oldName;
    {
        TReadBracket read(Table);
        ASSERT_TRUE(Table->Locate(old));
        oldName = Table->CurrentDisplayName();
        read.End();
    }
    // Selecting the fresh record's row alone still undoes the whole
    // transaction: the old record refuses it.
    for (const TIDs& rows : { TIDs { freshRow }, TIDs { alone, oldRow } })
        ExpectRefused(rows, RefusedAsTooOld(oldRow, oldName));
    EXPECT_EQ(FieldOf(old, Table->Name), QStringLiteral("old 2"));

    // A record within the window is undone.
    MessageBox.Answer = IDYES;
    ASSERT_TRUE(TLogView::UndoActions({ alone }));
    // With the right restored the refused one goes too.
    Session2.WriteAddits.reset();
    Table->RefreshUserAccess();
    const QString file = TransactionOf(oldRow);
    ASSERT_TRUE(TLogView::UndoActions({ oldRow }));
    EXPECT_FALSE(DataFiles().contains(file));
}

// The undo of a deletion brings its record back, and the record is checked
// as it will stand then: its values from the table file, or from the
// transaction files that added and edited it. One outside the user's
// creation-date window refuses the undo, named, before anything changes;
// one within it comes back.
TEST_F(LogViewTest, UndoOfADeletionChecksTheRecordItBringsBack)
{
    struct TCase
    {
        const char* Name;
        bool Old; // its period moved back by an edit, out of the window
        bool Compacted; // held by the table file when it is deleted
        TID Record = {};
        TID Row = {};
        QString DisplayName = {};
    };
    TCase cases[] = {
        { "table file, recent", false, true },
        { "table file, old", true, true },
        { "transaction files, recent", false, false },
        { "transaction files, old", true, false },
    };
    const auto add = [this](TCase& ACase) {
        ACase.Record = AddRecord(QString::fromUtf8(ACase.Name));
        if (!ACase.Old)
            return;
        TUpdateBracket update(Table);
        Table->Locate(ACase.Record);
        Table->Edit();
        Table->ActualFrom()->SetValue(EncodeDate(2023, 1, 10));
        Table->Post();
        update.End();
    };
    for (TCase& c : cases)
        if (c.Compacted)
            add(c);
    ASSERT_TRUE(DataBase->Compound(false, false, 0));
    for (TCase& c : cases)
        if (!c.Compacted)
            add(c);
    for (TCase& c : cases) {
        TUpdateBracket update(Table);
        ASSERT_TRUE(Table->Locate(c.Record));
        c.DisplayName = Table->CurrentDisplayName();
        Table->Delete();
        update.End();
        c.Row = LogRowOf(c.Record);
    }
    KeepWritesToRecentRecords();
    MessageBox.Answer = IDYES;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int records = Table->RecordCount();
        if (c.Old) {
            ExpectRefused({ c.Row }, RefusedAsTooOld(c.Row, c.DisplayName));
            EXPECT_EQ(FieldOf(c.Record, Table->Name), QString());
            EXPECT_EQ(Table->RecordCount(), records);
        } else {
            ASSERT_TRUE(TLogView::UndoActions({ c.Row }));
            EXPECT_EQ(FieldOf(c.Record, Table->Name), QString::fromUtf8(c.Name));
        }
    }
}

TEST_F(LogViewTest, SummaryNoAndYes)
{
    const TID first = LogRowOf(AddRecord(QStringLiteral("first")));
    // Two records in one transaction.
    Table->BeginUpdate();
    const TID a = AddRecord(QStringLiteral("a"));
    const TID b = AddRecord(QStringLiteral("b"));
    Table->EndUpdate();
    const TID rowA = LogRowOf(a), rowB = LogRowOf(b);
    ASSERT_EQ(TransactionOf(rowA), TransactionOf(rowB));
    const QString firstFile = TransactionOf(first), sharedFile = TransactionOf(rowA);

    auto fileTime = [](const QString& AName) {
        const QDateTime gmt = QDateTime::fromString(AName.left(15), QStringLiteral("yyyyMMdd_HHmmss"));
        return gmt.addSecs(3 * 3600).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    };
    const QString caption = Table->TableCaption();
    const QString expected
        = QStringLiteral("Do you really want to undo the selected actions?\r\n\r\nKeep in mind that this "
                         "will not cancel possible related actions (if any): sent emails, deleted files, "
                         "etc. The final result may be affected by actions performed later than the "
                         "canceled actions.\r\n\r\nWill be canceled:\r\n\r\n")
        + fileTime(firstFile) + QStringLiteral("\r\n") + caption + QStringLiteral(": Add.\r\n")
        + fileTime(sharedFile) + QStringLiteral("\r\n") + caption + QStringLiteral(": Add.\r\n") + caption
        + QStringLiteral(": Add.");

    // No: nothing.
    const QStringList files = DataFiles();
    const int records = LogRecords();
    MessageBox.Answer = IDNO;
    EXPECT_FALSE(TLogView::UndoActions({ first, rowA, rowB }));
    ASSERT_EQ(MessageBox.Texts.size(), 1u);
    EXPECT_EQ(MessageBox.Texts.back().toStdString(), expected.toStdString());
    // In Russian every action reads alike too.
    {
        const TActiveLanguage russian(LangRussian);
        EXPECT_FALSE(TLogView::UndoActions({ first, rowA, rowB }));
        const QString text = MessageBox.Texts.back();
        const QString summary = text.mid(text.lastIndexOf(QStringLiteral("\r\n\r\n")) + 4);
        EXPECT_EQ(summary.toStdString(),
            (fileTime(firstFile) + QStringLiteral("\r\n") + caption + QStringLiteral(": Добавление.\r\n")
                + fileTime(sharedFile) + QStringLiteral("\r\n") + caption
                + QStringLiteral(": Добавление.\r\n") + caption + QStringLiteral(": Добавление."))
                .toStdString());
    }
    EXPECT_EQ(DataFiles(), files);
    EXPECT_EQ(LogRecords(), records);

    // Yes: both files gone (the shared one once), three copies in one new file.
    MessageBox.Answer = IDYES;
    EXPECT_TRUE(TLogView::UndoActions({ first, rowA, rowB }));
    QStringList after = DataFiles();
    EXPECT_FALSE(after.contains(firstFile));
    EXPECT_FALSE(after.contains(sharedFile));
    EXPECT_EQ(after.size(), files.size() - 1);
    EXPECT_EQ(LogRecords(), records + 3);
    // The message service ends a text with a full stop.
    EXPECT_EQ(MessageBox.Texts.back().toStdString(), (UndoDoneMessage() + u'.').toStdString());
    TQelTransaction copies;
    copies.LoadFromFile(DataPath() + after.last());
    int logAdds = 0;
    for (TKnot* action = copies.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
        logAdds += action->Name() == QStringLiteral("Log.Add");
    EXPECT_EQ(logAdds, 3);

    // Reopened: the undone records are gone, the copies are there.
    Log->DecRefCount();
    OpenDataBase();
    Log = LogTableOf(DataBase.get());
    Log->IncRefCount();
    EXPECT_EQ(FieldOf(a, Table->Name), QString());
    EXPECT_EQ(FieldOf(b, Table->Name), QString());
    int cancelled = 0;
    {
        TReadBracket read(Log);
        for (Log->First(); !Log->Eof(); Log->Next())
            cancelled += Log->Cancelled->Value();
        read.End();
    }
    EXPECT_EQ(cancelled, 3);
}

TEST_F(LogViewTest, SummaryKeepsALoneJournalEntryAndIsCut)
{
    TIDs rows;
    for (int i = 0; i < 40; ++i)
        rows << LogRowOf(AddRecord(QStringLiteral("r%1").arg(i)));
    // An entry written alone: its transaction holds only the journal's add.
    Log->AddRecord(QelUserActionEnter, nullptr, TID(), QString());
    TID enter;
    {
        TReadBracket read(Log);
        Log->Last();
        enter = Log->Cur();
        read.End();
    }
    MessageBox.Answer = IDNO;
    EXPECT_FALSE(TLogView::UndoActions({ enter }));
    EXPECT_TRUE(MessageBox.Texts.back().endsWith(Log->TableCaption() + QStringLiteral(": Add.")))
        << MessageBox.Texts.back().toStdString();
    EXPECT_FALSE(TLogView::UndoActions(rows));
    const QString question = MessageBox.Texts.back();
    const QString summary = question.mid(question.indexOf(QStringLiteral("Will be canceled:\r\n\r\n")) + 21);
    EXPECT_EQ(summary.size(), 1003);
    EXPECT_TRUE(summary.endsWith(QStringLiteral("...")));
    EXPECT_FALSE(summary.contains(Log->TableCaption() + QStringLiteral(": Add")));
}

TEST_F(LogViewTest, DeletionFailingPartWayAndCompaction)
{
    TIDs rows, records;
    for (int i = 0; i < 3; ++i) {
        records << AddRecord(QStringLiteral("r%1").arg(i));
        rows << LogRowOf(records.last());
    }
    const QString newest = TransactionOf(rows.last());
    MessageBox.Answer = IDYES;

    // Another computer compacts: refused, nothing deleted, no copies.
    ASSERT_TRUE(WriteWholeFile(DataPath() + QStringLiteral("Locker0B1"), "0B1\n"));
    {
        const QStringList files = DataFiles();
        const int records = LogRecords();
        try {
            TLogView::UndoActions(rows);
            ADD_FAILURE() << "not refused";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), UndoCompactingMessage());
        }
        EXPECT_EQ(DataFiles(), files);
        EXPECT_EQ(LogRecords(), records);
    }
    QFile::remove(DataPath() + QStringLiteral("Locker0B1"));

    // The second of three deletions fails: the newest file went, its copy is
    // written, the error raised; the locker is released.
    TSecondDeleteFails fileSystem;
    const int logRecords = LogRecords();
    const size_t boxes = MessageBox.Texts.size();
    {
        TFileSystemInstaller installer(&fileSystem);
        EXPECT_THROW(TLogView::UndoActions(rows), EInOutError);
    }
    EXPECT_FALSE(DataFiles().contains(newest));
    EXPECT_EQ(LogRecords(), logRecords + 1);
    // The table was read again: the newest addition is gone here too, the
    // others stay; nothing asks for a restart (the question only).
    EXPECT_EQ(FieldOf(records[2], Table->Name), QString());
    EXPECT_EQ(FieldOf(records[0], Table->Name), QStringLiteral("r0"));
    EXPECT_EQ(MessageBox.Texts.size(), boxes + 1);
    EXPECT_TRUE(QDir(DataPath()).entryList({ QStringLiteral("Locker*") }, QDir::Files).isEmpty());
}

// When the changed table cannot be read again (the folder cannot be
// listed once a file is deleted), the message says the program must be
// restarted: after an undo carried out, and after one that stopped part way.
TEST_F(LogViewTest, UndoWhoseTableCannotBeReadAgainAsksForARestart)
{
    // Fails every listing once a transaction file is deleted; with
    // FailSecondDelete, the second deletion fails too.
    class TNoListingAfterDelete : public TPathRoutedFileSystem
    {
    public:
        bool FailSecondDelete = false;
        int Deletes = 0;
        bool DeleteFile(const QString& AFileName) override
        {
            if (AFileName.endsWith(QLatin1String(".ts")) && ++Deletes == 2 && FailSecondDelete)
                throw EInOutError(QStringLiteral("Cannot delete file \"%1\": injected").arg(AFileName));
            return TPosixFileSystem::DeleteFile(AFileName);
        }
        QStringList ListFolder(const QString& AFolder, const QString& AMask) override
        {
            if (Deletes > 0)
                throw EInOutError(QStringLiteral("Cannot list \"%1\": injected").arg(AFolder));
            return TPosixFileSystem::ListFolder(AFolder, AMask);
        }
    };
    MessageBox.Answer = IDYES;
    for (const bool partWay : { false, true }) {
        SCOPED_TRACE(partWay);
        // Each case on a database opened again (the table the first left
        // unread stays so).
        Log->DecRefCount();
        OpenDataBase();
        Log = LogTableOf(DataBase.get());
        Log->IncRefCount();
        TIDs rows;
        for (int i = 0; i < 2; ++i)
            rows << LogRowOf(AddRecord(QStringLiteral("r%1").arg(i)));
        TNoListingAfterDelete fileSystem;
        fileSystem.FailSecondDelete = partWay;
        const size_t boxes = MessageBox.Texts.size();
        {
            TFileSystemInstaller installer(&fileSystem);
            if (partWay)
                EXPECT_THROW(TLogView::UndoActions(rows), EInOutError);
            else
                EXPECT_TRUE(TLogView::UndoActions(rows));
        }
        ASSERT_EQ(MessageBox.Texts.size(), boxes + 2);
        EXPECT_TRUE(MessageBox.Texts.back().contains(QStringLiteral("restart the program")))
            << MessageBox.Texts.back().toStdString();
        if (partWay)
            EXPECT_TRUE(MessageBox.Texts.back().startsWith(QStringLiteral("Some of the selected actions")));
        else
            EXPECT_TRUE(MessageBox.Texts.back().startsWith(UndoDoneMessage()));
    }
}

TEST_F(LogViewTest, JournalPageAndCard)
{
    const TID record = AddRecord(QStringLiteral("x"));
    const TID row = LogRowOf(record);
    for (bool god : { false, true })
        for (bool undo : { false, true }) {
            SCOPED_TRACE(QStringLiteral("god %1 undo %2").arg(god).arg(undo).toStdString());
            Session2.God = god;
            Session2.UndoOwn = undo;
            Session2.UndoOther = false;
            ViewDescriptors().Clear();
            ViewDescriptors().Add(4200, LogViewClass());
            TViewsContainer container(nullptr, nullptr);
            container.CreateViewsAndForms();
            TViewItem* item = container.AdminCell()->FindItem(Log);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->ForceReadOnly(), !god);
            EXPECT_EQ(item->GridFormOptions(), god ? GridFormOptionsLog : GridFormOptionsLogReadOnly);
            ASSERT_EQ(item->Commands.size(), size_t(undo ? 1 : 0));
            if (undo) {
                EXPECT_EQ(item->Commands.front().Caption, QStringLiteral("Undo"));
                EXPECT_EQ(item->Commands.front().Hint, QStringLiteral("Undo selected actions..."));
                EXPECT_EQ(item->Commands.front().ImageIndex, 19);
                EXPECT_EQ(item->Commands.front().Place, cpAfterEdit);
            }
            // No view adds a users item: the node is at the root.
            TViewNode* node = container.FindNode(item->Caption());
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->Owner(), container.Nodes());
        }
    // With a users node the journal's node goes under it.
    ViewDescriptors().Clear();
    GUsersTable = DataBase->Table(&UsersTableSlot);
    ASSERT_NE(GUsersTable, nullptr);
    ViewDescriptors().Add(4100, ViewClassOf<TUsersTestView>(QStringLiteral("TUsersTestView")));
    ViewDescriptors().Add(4200, LogViewClass());
    {
        TViewsContainer container(nullptr, nullptr);
        container.CreateViewsAndForms();
        TViewNode* users = container.FindNode(GUsersTable->TableCaption());
        ASSERT_NE(users, nullptr);
        TViewItem* item = container.AdminCell()->FindItem(Log);
        ASSERT_NE(item, nullptr);
        TViewNode* node = container.FindNode(item->Caption());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Owner(), users);
    }
    ViewDescriptors().Clear();
    GUsersTable = nullptr;

    // The journal card: read-only, the details, the caption.
    {
        TUpdateBracket update(Log);
        Log->Locate(row);
        Log->Edit();
        Log->Details->SetValue(QStringLiteral("the details"));
        Log->Post();
        update.End();
    }
    Log->EditFormExecute()(TEditFormParams::Create(Log, row));
    TLogItemForm* card = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TLogItemForm*>(widget); form && form->isVisible())
            card = form;
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->ReadOnly());
    EXPECT_FALSE(card->TabsVisible());
    EXPECT_EQ(card->DetailsMemo()->toPlainText(), QStringLiteral("the details"));
    {
        TReadBracket read(Log);
        Log->Locate(row);
        const QString expected = Log->CreateDateTime()->Date()->AsDisplayText() + QStringLiteral(" at ")
            + Log->CreateDateTime()->Time()->AsDisplayText() + QStringLiteral(", ")
            + Log->TableDisplayName->Value() + QStringLiteral(", Add");
        EXPECT_EQ(LogItemCaption(Log).toStdString(), expected.toStdString());
        read.End();
    }
    card->close();
    Settle();
    MessageBox.Answer = IDYES;
    ASSERT_TRUE(TLogView::UndoActions({ row }));
    {
        TReadBracket read(Log);
        Log->Last();
        EXPECT_TRUE(LogItemCaption(Log).endsWith(QStringLiteral(", Add (undone)")));
        read.End();
    }
    EXPECT_THROW(LogItemFormExecuteEdit(TEditFormParams::Create(Log, QStringLiteral("missing"))), Exception);
}

TEST_F(LogViewTest, UndoThenCompactionKeepsTheChangeAbsent)
{
    const TID kept = AddRecord(QStringLiteral("kept"));
    const TID undone = AddRecord(QStringLiteral("undone"));
    MessageBox.Answer = IDYES;
    ASSERT_TRUE(TLogView::UndoActions({ LogRowOf(undone) }));
    EXPECT_TRUE(DataBase->Compound(false, false, 0));
    Log->DecRefCount();
    OpenDataBase();
    Log = LogTableOf(DataBase.get());
    Log->IncRefCount();
    EXPECT_EQ(FieldOf(kept, Table->Name), QStringLiteral("kept"));
    EXPECT_EQ(FieldOf(undone, Table->Name), QString());
}

namespace {

// The operations of the fault file system that change what is on the disk
// or make it durable. A crash at any other operation leaves the disk as a
// crash at the next of these does: nothing after it is done either.
bool ChangesTheDisk(const QString& AOperation)
{
    static const QStringList writes { QStringLiteral("NewWritableFile"), QStringLiteral("Append"),
        QStringLiteral("Sync"), QStringLiteral("SetMode"), QStringLiteral("Close"),
        QStringLiteral("RenameFile"), QStringLiteral("RenameFileNoReplace"), QStringLiteral("LinkFile"),
        QStringLiteral("SyncFolder"), QStringLiteral("DeleteFile"), QStringLiteral("MakeFolder"),
        QStringLiteral("DeleteFolder"), QStringLiteral("LockFile") };
    return writes.contains(AOperation);
}

} // namespace

// A crash at any point of an undo of two transactions: after the restart
// each change is there or gone whole, a cancelled copy exists only for a
// change that is gone, and the next undo takes over a locker left behind.
// The crash falls at each operation of the undo that changes the disk in
// turn (one at a read leaves what one at the next write leaves).
TEST_F(LogViewTest, CrashDuringUndo)
{
    MessageBox.Answer = IDYES;
    bool lockerLeft = false;
    for (int step = 1;; ++step) {
        SCOPED_TRACE(step);
        const TID first = AddRecord(QStringLiteral("first %1").arg(step));
        const TID second = AddRecord(QStringLiteral("second %1").arg(step));
        const TIDs rows { LogRowOf(first), LogRowOf(second) };
        TFaultFileSystem fault(DefaultFileSystem());
        {
            TFileSystemInstaller installer(&fault);
            // The process stops at the step-th write of the undo.
            std::atomic<int> writes = 0;
            fault.SetStepHook([&](const QString& AOperation, const QString&) {
                if (ChangesTheDisk(AOperation) && ++writes == step)
                    fault.SetFault(TFaultMode::fmStop, 1);
            });
            try {
                TLogView::UndoActions(rows);
            } catch (const std::exception&) {
            }
            fault.SetStepHook({});
            fault.DropUnsyncedData();
        }
        lockerLeft = lockerLeft || !DataFiles(QStringLiteral("Locker*")).isEmpty();
        Log->DecRefCount();
        OpenDataBase();
        Log = LogTableOf(DataBase.get());
        Log->IncRefCount();
        for (const auto& [record, name] : { std::pair { first, QStringLiteral("first %1").arg(step) },
                 std::pair { second, QStringLiteral("second %1").arg(step) } }) {
            const QString value = FieldOf(record, Table->Name);
            EXPECT_TRUE(value == name || value.isEmpty()) << value.toStdString();
            int copies = 0;
            TReadBracket read(Log);
            for (Log->First(); !Log->Eof(); Log->Next())
                copies += Log->ChangedRecord->Value() == record && Log->Cancelled->Value();
            read.End();
            EXPECT_LE(copies, 1);
            if (copies == 1) {
                EXPECT_TRUE(value.isEmpty());
            }
        }
        if (!fault.FaultHappened())
            break;
    }
    EXPECT_TRUE(lockerLeft);
    // Another computer reads the same.
    auto reader = StartLogChild(QStringLiteral("reader"), Dir.path(), QStringLiteral("0B1"));
    EXPECT_EQ(ChildResult(*reader), ReadBack());
    // This computer's next undo takes over its locker and leaves none.
    const TID last = AddRecord(QStringLiteral("last"));
    ASSERT_TRUE(TLogView::UndoActions({ LogRowOf(last) }));
    EXPECT_TRUE(DataFiles(QStringLiteral("Locker*")).isEmpty());
}

// After an undo the process shows the state without the undone change at
// once: the table is read again, an open list follows it, an open card
// without changes of its own shows the record again, and one with unsaved
// changes refuses to write them back. The journal is referenced only while
// it is used: no "RefCount" error line on the edits or at the end.
TEST_F(LogViewTest, UndoneChangesShowAtOnceInListsAndCards)
{
    const TID record = AddRecord(QStringLiteral("before"));
    // The journal page was open and is closed: the journal stays loaded
    // without a reference.
    Log->DecRefCount();
    TLogTable* log = std::exchange(Log, nullptr);
    TTestLog testLog;
    auto grid = std::make_unique<TGridSubForm>();
    grid->resize(600, 300);
    grid->Initialize(Table, { gfoWaitForRecordsFilled });
    grid->show();
    grid->SetFormShowing(true);
    auto gridName = [&] {
        for (TGridNode* node : grid->AllNodes())
            if (grid->NodeID(node) == record)
                return grid->CellText(node, grid->FieldToColumn(Table->Name));
        return QStringLiteral("<none>");
    };
    auto waitForGrid = [&](const QString& AText) {
        QDeadlineTimer deadline(10000);
        while (gridName() != AText && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return gridName();
    };
    auto rowOf = [&] {
        TID row;
        TReadBracket read(log);
        for (log->First(); !log->Eof(); log->Next())
            if (log->ChangedRecord->Value() == record && !log->Cancelled->Value())
                row = log->Cur();
        read.End();
        return row;
    };
    ASSERT_EQ(waitForGrid(QStringLiteral("before")), QStringLiteral("before"));

    // An edit through a card, which stays open.
    QPointer<TEditForm> card = EditCard(record);
    Type(NameEdit, QStringLiteral("after"));
    card->ApplyValues();
    EXPECT_EQ(waitForGrid(QStringLiteral("after")), QStringLiteral("after"));
    MessageBox.Answer = IDYES;
    ASSERT_TRUE(TLogView::UndoActions({ rowOf() }));
    EXPECT_EQ(MessageBox.Texts.back().toStdString(), (UndoDoneMessage() + u'.').toStdString());
    EXPECT_FALSE(UndoDoneMessage().contains(QStringLiteral("restart")));
    EXPECT_EQ(FieldOf(record, Table->Name), QStringLiteral("before"));
    EXPECT_EQ(waitForGrid(QStringLiteral("before")), QStringLiteral("before"));
    ASSERT_TRUE(card);
    EXPECT_EQ(NameEdit->text(), QStringLiteral("before"));
    EXPECT_FALSE(card->RecordUndoneStale());

    // Changed again; the card then holds unsaved values when the change is
    // undone: they may not be written back.
    Type(NameEdit, QStringLiteral("again"));
    card->ApplyValues();
    Type(NameEdit, QStringLiteral("typed"));
    ASSERT_TRUE(TLogView::UndoActions({ rowOf() }));
    EXPECT_EQ(FieldOf(record, Table->Name), QStringLiteral("before"));
    EXPECT_EQ(waitForGrid(QStringLiteral("before")), QStringLiteral("before"));
    EXPECT_EQ(NameEdit->text(), QStringLiteral("typed"));
    EXPECT_TRUE(card->RecordUndoneStale());
    const QStringList files = DataFiles();
    EXPECT_THROW(card->ApplyValues(), Exception);
    EXPECT_EQ(DataFiles(), files);
    EXPECT_EQ(FieldOf(record, Table->Name), QStringLiteral("before"));
    card->ForceClose();
    Settle();
    grid.reset();
    CloseUserSessionForms(true);
    Settle();
    Table->DecRefCount();
    Table = nullptr;
    DataBase.reset();
    QStringList refCounts;
    for (const QString& line : testLog.Lines().filter(QStringLiteral("RefCount")))
        if (line.contains(QStringLiteral("TLogTable")) || line.contains(QStringLiteral("CheckReferenced")))
            refCounts << line;
    EXPECT_TRUE(refCounts.isEmpty()) << refCounts.join(u'\n').toStdString();
}
