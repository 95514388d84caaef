/*
 * Tests the grid's command set (TGridCommands) inside a TGridSubForm against a model database:
 * which actions show and are enabled, how the command bar and More menu are laid out, and how
 * delete, archive, load archives, unite, copy, in-place edits and the print, import and
 * fill-by-value hooks behave. The fixture opens the database, adds two test tables, seeds rooms
 * and clients, and holds one grid at a time built by MakeGrid. Probe classes replace a global
 * service (progress windows, main window, clock, message box, Qt message handler) from
 * construction to destruction, so a probe's scope is how long it is in force. The last group runs
 * a peer's commit inside each nested event loop a long command opens, and checks that the grid
 * refills only after the command ends.
 */
#include "lists/unGridCommands.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuProgress.h"
#include "common/ui/cuBaseForm.h"
#include "common/unImages.h"
#include "controls/baActions.h"
#include "controls/baButtonsControl.h"
#include "controls/baEdits.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTransactions.h"
#include "lists/unDeleteRecordForm.h"
#include "lists/unFastFiltersBar.h"
#include "lists/unGridFilters.h"
#include "lists/unGridForm.h"
#include "lists/unGridSubForm.h"
#include "lists/unToArchiveForm.h"
#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"
#include "model/unClients.h"
#include "model/unGen.h"
#include "model/unOrders.h"
#include "model/unRooms.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unSettings.h"
#include "shell/base/unUtils.h"
#include "shell_base/ShellTestSupport.h"
#include "support/InterfaceLanguage.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Rights by name, and tables the user may not write.
class TCommandsUserSession : public TTestUserSession
{
public:
    // Tests remove and reinsert these two rights to switch the archive and load-archives actions.
    // Read and write access by name both consult this one set, so a right here grants both.
    QSet<QString> Rights { QStringLiteral("All.ToArchive"), QStringLiteral("All.LoadArchives") };
    // Table names whose records this user may not write; the table overload of HasWriteAccess is
    // false only for names in this set.
    QSet<QString> ReadOnlyTables;
    // The write extras of every table, when set (own records only and the like).
    std::optional<TAccessItemAddits> WriteAddits;
    // The returned pointer points into WriteAddits and stays valid only while that optional keeps
    // its value; null means no write extras for any table.
    const TAccessItemAddits* GetWriteAccessItemAddits(TQelCustomTable*) const override
    {
        return WriteAddits ? &*WriteAddits : nullptr;
    }
    // The second identifier is ignored: a record's user matches only when its employee equals the
    // session's EmployeeID, which the own-records archive test switches between orders.
    bool IsUser(const TID& AUserEmployee, const TID&) const override { return AUserEmployee == EmployeeID; }
    bool HasReadAccess(const QString& AItemName) const override { return Rights.contains(AItemName); }
    bool HasWriteAccess(const QString& AItemName) const override { return Rights.contains(AItemName); }
    // Unlike the name-based overloads, a table is writable unless its name was put into
    // ReadOnlyTables.
    bool HasWriteAccess(TQelCustomTable* ATable) const override
    {
        return !ReadOnlyTables.contains(ATable->TableName());
    }
};

// Notes on rooms: a record named "locked" may not be deleted; a note may
// name another note and two rooms.
class TNotesTestTable : public TQelTable
{
    // The friend declaration gives TObjectFactory access to the protected constructor below.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TNotesTestTable"); }
    // Set by CreateFields; null until the table's fields are created.
    TQelRefField* Other = nullptr;
    TQelLookupField* RoomA = nullptr;
    TQelLookupField* RoomB = nullptr;

    // A record named "locked" may not be deleted, "frozen" not changed,
    // "secret" not read.
    bool CurrentCheckDeleteAccess(bool ARaiseException, bool AForceDisabled) override
    {
        // The own rule comes first and && short-circuits, so for a refused record the base check
        // is never reached, and with ARaiseException the exception comes from Allowed.
        return Allowed(u"locked", "You may not delete this note", ARaiseException)
            && TQelTable::CurrentCheckDeleteAccess(ARaiseException, AForceDisabled);
    }
    // The "frozen" rule makes a record unchangeable; the in-place edit and unite tests expect its
    // text in the message that names the record.
    bool CurrentCheckWriteAccess(bool ARaiseException, bool AForceDisabled) override
    {
        return Allowed(u"frozen", "You may not change this note", ARaiseException)
            && TQelTable::CurrentCheckWriteAccess(ARaiseException, AForceDisabled);
    }
    // The "secret" rule lets the links list test see a referring record the user may not read.
    bool CurrentCheckReadAccess(bool ARaiseException, bool AForceDisabled) override
    {
        return Allowed(u"secret", "You may not read this note", ARaiseException)
            && TQelTable::CurrentCheckReadAccess(ARaiseException, AForceDisabled);
    }

private:
    // False (or the text raised) for the current record named ARefused.
    bool Allowed(QStringView ARefused, const char* AText, bool ARaiseException)
    {
        // Compares the name of whatever record the table is currently on, so each check judges the
        // current record, not a record passed in.
        if (Name()->Value() != ARefused)
            return true;
        if (ARaiseException)
            throw Exception(QString::fromLatin1(AText));
        return false;
    }

protected:
    TNotesTestTable() = default;
    void CreateFields() override
    {
        AddNameField();
        // Other refers to this same table, so one note can point at another; the delete dialog
        // tests use it to make a note referenced from inside its own table.
        Other = AddRefField(QStringLiteral("Other"), QStringLiteral("Other"), this);
        // Reads the static RoomsTable, which must therefore be set before the table is created, as
        // SetUp does just before CreateTable.
        RoomA = AddLookupField(QStringLiteral("RoomA"), QStringLiteral("Room A"), RoomsTable);
        RoomB = AddLookupField(QStringLiteral("RoomB"), QStringLiteral("Room B"), RoomsTable);
    }

public:
    // Static, so every instance shares it; SetUp assigns the fixture's rooms table before each
    // test creates its notes tables.
    static inline TQelTable* RoomsTable = nullptr;
};

// A name, frozen at the grid's left as every name is, and one remark.
class TRemarksTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRemarksTestTable"); }
    TQelStringField* Remark = nullptr;

protected:
    TRemarksTestTable() = default;
    // The remark is the only field besides the name, which the edit-mode test expects to be frozen
    // at the grid's left and hidden in the list.
    void CreateFields() override
    {
        AddNameField();
        Remark = AddStringField(QStringLiteral("Remark"), QStringLiteral("Remark"));
    }
};

// Records what the progress runs showed.
class TProgressProbe : public IProgressWindowFactory
{
public:
    // Registers itself as the global progress window factory. The destructor sets the factory to
    // null rather than restoring an earlier one, so the probe's scope decides when progress
    // windows reach it.
    TProgressProbe() { SetProgressWindowFactory(this); }
    ~TProgressProbe() override { SetProgressWindowFactory(nullptr); }
    // Counts each window and gives it a back pointer, so everything any window shows is collected
    // in this one probe.
    std::unique_ptr<IProgressWindow> CreateProgressWindow(const TProgressData&) override
    {
        ++Windows;
        return std::make_unique<TWindow>(this);
    }
    void ProcessMessages() override { }

    struct TWindow : IProgressWindow
    {
        explicit TWindow(TProgressProbe* AProbe)
            : Probe(AProbe)
        {
        }
        TProgressProbe* Probe;
        void SetCaption(const QString&) override { }
        QString Shown;
        QString Text() const override { return Shown; }
        // Shown holds only the latest text, while Texts keeps every text in order, so tests can
        // check both that a text appeared and which text came last.
        void SetText(const QString& AText) override
        {
            Shown = AText;
            Probe->Texts << AText;
        }
        void SetProgressBarMode(bool) override { }
        // Max and Position read the probe's fields, so all windows of one probe share a single bar
        // state, the one the last SetBarPosition call left.
        int Max() const override { return Probe->BarMax; }
        int Position() const override { return Probe->BarPosition; }
        void SetBarPosition(int APosition, int AMax) override
        {
            Probe->BarPosition = APosition;
            Probe->BarMax = AMax;
        }
    };
    int Windows = 0;
    QStringList Texts;
    int BarPosition = 0;
    // BarMax starts at 1, not 0, so a bar that was never set still reports a nonzero maximum.
    int BarMax = 1;
};

// A main window that records what it was asked to show.
class TServicesProbe : public IMainFormServices
{
public:
    // Keeps the services that were in force and puts them back in the destructor, so probes of
    // this kind may nest.
    TServicesProbe() { FBefore = SetMainFormServices(this); }
    ~TServicesProbe() override { SetMainFormServices(FBefore); }
    // The single-record overload is ignored; only the overload taking identifiers and a kind is
    // recorded.
    QWidget* ShowTable(TQelTable*, const TID&, const QString&, const TGridFieldToShowProc&) override
    {
        return nullptr;
    }
    // Records only the last call's table, identifiers and kind; each later call overwrites them.
    QWidget* ShowTable(
        TQelTable* ATable, const TIDs& AIDs, int AKind, const QString&, const TGridFieldToShowProc&) override
    {
        Shown = ATable;
        ShownIDs = AIDs;
        ShownKind = AKind;
        return nullptr;
    }
    ITabFormMatrix* ShowMatrix(bool, bool) override { return nullptr; }
    bool ShowInMatrix(TQelTable*, const TID&, const TID&, bool, bool, bool) override { return false; }
    void NavigateItem(bool, bool, const TID&, const TID&, TViewItem*) override { }
    TViewItem* FindItem(const TQelTable* ATable) override
    {
        // Returns a non-null pointer only for tables listed in ItemTables and null for every other
        // table.
        return ItemTables.contains(ATable) ? reinterpret_cast<TViewItem*>(this) : nullptr;
    }
    TViewItem* FindItem(const QString&) override { return nullptr; }
    QWidget* ActivePage() override { return nullptr; }

    QSet<const TQelTable*> ItemTables;
    TQelTable* Shown = nullptr;
    TIDs ShownIDs;
    int ShownKind = -1;

private:
    IMainFormServices* FBefore = nullptr;
};

// A progress window that lets events through: each pump runs OnPump.
class TPumpingProgress : public IProgressWindowFactory
{
public:
    TPumpingProgress() { SetProgressWindowFactory(this); }
    ~TPumpingProgress() override { SetProgressWindowFactory(nullptr); }
    std::unique_ptr<IProgressWindow> CreateProgressWindow(const TProgressData&) override
    {
        return std::make_unique<TProgressProbe::TWindow>(&Probe);
    }
    // Pumps is incremented before OnPump runs, so a callback that reads it sees the number of the
    // current pump: on the first pump it reads 1.
    void ProcessMessages() override
    {
        ++Pumps;
        if (OnPump)
            OnPump();
    }
    // Members are built before the constructor body runs, so this probe registers itself first and
    // is then replaced by the outer object; both destructors set the factory to null.
    TProgressProbe Probe;
    std::function<void()> OnPump;
    int Pumps = 0;
};

// Ticks run on, so that a progress window shows at once.
struct TTickingClock : IClockProvider
{
    // Installs itself as the clock and keeps the previous provider, both to forward Now to it and
    // to restore it in the destructor.
    explicit TTickingClock(IClockProvider* ABase)
        : Base(ABase)
    {
        SetClockProvider(this);
    }
    ~TTickingClock() override { SetClockProvider(Base); }
    IClockProvider* Base = nullptr;
    int64_t Ticks = 0;
    TDateTime Now() override { return Base->Now(); }
    // Each call moves the count on by 1000, so successive calls return 1000, 2000, 3000 and so on,
    // and every check of elapsed time finds plenty has passed.
    int64_t TickCount() override { return Ticks += 1000; }
};

// A message box that, as the real one, runs an event loop of its own while
// it is open; WhileOpen runs inside that loop.
class TLoopingMessageBox : public IMessageBoxService
{
public:
    TLoopingMessageBox() { FBefore = SetMessageBoxService(this); }
    ~TLoopingMessageBox() override { SetMessageBoxService(FBefore); }
    // The text is recorded before the loop starts, so a WhileOpen that inspects Texts already sees
    // the question.
    int ShowMessageBox(const QString& AText, const QString&, unsigned) override
    {
        Texts << AText;
        QEventLoop loop;
        // A zero-time timer owned by the loop fires only once exec is running, so WhileOpen runs
        // inside this nested loop; quitting right after it closes the box after one pass.
        // Capturing the loop by reference holds because exec blocks until quit.
        QTimer::singleShot(0, &loop, [this, &loop] {
            if (WhileOpen)
                WhileOpen();
            loop.quit();
        });
        loop.exec();
        // Answer defaults to IDOK, so an unset box accepts the question.
        return Answer;
    }
    int ShowCustomMessageBox(const TCustomMessageBox&) override { return 0; }
    std::function<void()> WhileOpen;
    int Answer = IDOK;
    QStringList Texts;

private:
    IMessageBoxService* FBefore = nullptr;
};

// Qt's warnings about a view's editors, kept while it lives.
class TEditorWarnings
{
public:
    // Kept is static and cleared here, so each use of the guard starts empty; the previous handler
    // is saved so it can be chained and restored.
    TEditorWarnings()
    {
        Kept.clear();
        Before = qInstallMessageHandler(Keep);
    }
    ~TEditorWarnings() { qInstallMessageHandler(Before); }
    static inline QStringList Kept;

private:
    static void Keep(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText)
    {
        // Keeps only messages mentioning commitData or closeEditor, yet every message, kept or
        // not, still goes on to the previous handler.
        if (AText.contains(QStringLiteral("commitData")) || AText.contains(QStringLiteral("closeEditor")))
            Kept << AText;
        if (Before)
            Before(AType, AContext, AText);
    }
    // Static because a Qt message handler is a plain function pointer without an object to hold
    // state.
    static inline QtMessageHandler Before = nullptr;
};

// Lists the bar's buttons as one space-joined string: separators show as "|", hidden ones as
// "(|)", the More button as "More", action buttons by the action's object name and other buttons
// by caption, for example "Before add acAdd | After add".
QString ActionCaptionsOf(TGridCommands* ACommands, const TDifButtons& AButtons)
{
    QStringList parts;
    for (int i = 0; i < AButtons.Count(); ++i) {
        TDifButton* button = AButtons[i];
        // Hidden separators are kept in the string as "(|)" so a test can tell a separator that is
        // present but hidden from one that is absent.
        if (button->Style() == bsSeparator)
            parts << (button->Visible() ? QStringLiteral("|") : QStringLiteral("(|)"));
        else if (button == ACommands->MoreButton())
            parts << QStringLiteral("More");
        else if (button->Action())
            parts << button->Action()->objectName();
        else
            parts << button->Caption();
    }
    return parts.join(u' ');
}

class GridCommandsTest : public ModelDataBaseFixture
{
protected:
    // The order matters: the language and settings are set and the hooks and message box installed
    // before the database opens, and RoomsTable is assigned before the notes table is created
    // because its CreateFields reads it.
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        // Saves the active language so TearDown can restore it; every test starts with the English
        // interface.
        FLanguageBefore = Localization().ActiveLanguage();
        Localization().SetActiveLanguage(LangEnglishUS);
        ResetAppSettings();
        InstallModelTestHooks(&UserSession);
        // Messages records each box's text, caption and flags and answers with its Answer field,
        // which tests set before a command asks.
        Messages = std::make_unique<TRecordingMessageBox>();
        Db = OpenDb();
        Rooms = static_cast<TRoomsTable*>(Db->Table(&RoomsTableSlot));
        Orders = static_cast<TOrdersTable*>(Db->Table(&OrdersTableSlot));
        Lines = static_cast<TOrderLivingTable*>(Db->Table(&OrderLivingTableSlot));
        Clients = static_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
        TNotesTestTable::RoomsTable = Rooms;
        Notes = Db->CreateTable<TNotesTestTable>(QStringLiteral("NT"), QStringLiteral("Notes"));
        Notes->SetTableCaption(QStringLiteral("Notes"));
        Remarks = Db->CreateTable<TRemarksTestTable>(QStringLiteral("RT"), QStringLiteral("Remarks"));
        // Called again after the two test tables are created; OpenDb already called it once for
        // the model tables.
        Db->UserDefined();
        // Each table given a reference here is listed in Referenced, so TearDown and the tests
        // that close the database early release exactly the references they took.
        Notes->IncRefCount();
        Referenced.append(Notes);
        Remarks->IncRefCount();
        Referenced.append(Remarks);
        // Seeds three rooms and two clients; tests refer to them only by the identifiers R1 to R3,
        // C1 and C2.
        AddNamed(Rooms, QStringLiteral("R1"), QStringLiteral("101"));
        AddNamed(Rooms, QStringLiteral("R2"), QStringLiteral("102"));
        AddNamed(Rooms, QStringLiteral("R3"), QStringLiteral("103"));
        AddNamed(Clients, QStringLiteral("C1"), QStringLiteral("Иванов Иван"));
        AddNamed(Clients, QStringLiteral("C2"), QStringLiteral("Петров Пётр"));
    }
    void TearDown() override
    {
        // The grid goes first because it uses the tables, then the references, then the database;
        // the command hooks and main window hooks are reset so one test's hooks never reach the
        // next.
        Grid.reset();
        for (TQelTable* table : Referenced)
            table->DecRefCount();
        Referenced.clear();
        Db.reset();
        Messages.reset();
        SetGridCommandHooks({});
        ResetMainFormServiceHooks();
        ResetAppSettings();
        Localization().SetActiveLanguage(FLanguageBefore);
        ModelDataBaseFixture::TearDown();
    }
    // Used by SetUp and again after the archive test compacts and reopens the database; it takes a
    // reference on each model table that exists.
    std::unique_ptr<TQelDataBase> OpenDb()
    {
        std::unique_ptr<TQelDataBase> db = Open();
        db->SetDataBaseID(QStringLiteral("CommandsDataBase00001"));
        db->SetEnabledModules({ ModuleClients });
        db->UserDefined();
        for (const TQelTableSlot* slot :
            { &RoomsTableSlot, &OrdersTableSlot, &OrderLivingTableSlot, &ClientsTableSlot })
            if (TQelTable* table = db->Table(slot)) {
                table->IncRefCount();
                Referenced.append(table);
            }
        return db;
    }
    // The default empty identifiers leave a note's Other, RoomA and RoomB links empty; for any
    // table other than notes those arguments are ignored.
    static void AddNamed(TQelTable* ATable, const TID& AID, const QString& AName, const TID& AOther = TID(),
        const TID& ARoomA = TID(), const TID& ARoomB = TID())
    {
        ATable->BeginUpdate();
        ATable->AppendWithID(AID);
        ATable->Name()->SetValue(AName);
        // The dynamic_cast limits the link fields to notes tables, including the imported notes
        // table created by the import test.
        if (auto* notes = dynamic_cast<TNotesTestTable*>(ATable)) {
            notes->Other->SetValue(AOther);
            notes->RoomA->ID()->SetValue(ARoomA);
            notes->RoomB->ID()->SetValue(ARoomB);
        }
        ATable->Post();
        ATable->EndUpdate();
    }
    // 120 notes "M000".."M119" in one bracket, then "N1".
    void AddManyNotes()
    {
        Notes->BeginUpdate();
        for (int i = 0; i < 120; ++i) {
            // The identifier is padded to three digits, so i = 7 gives "M007" and i = 119 gives
            // "M119", which keeps them in one run when sorted.
            Notes->AppendWithID(QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0')));
            Notes->Name()->SetValue(QStringLiteral("many %1").arg(i));
            Notes->Post();
        }
        Notes->EndUpdate();
        // N1 is added after the bracket closes; tests select every M record and expect N1 to stay.
        AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("stays"));
    }
    // Adds one order with fixed dates, its rooms and clients, and then ALines living lines linked
    // to it by OrderID, each in its own bracket; the delete and copy tests count those lines as
    // the order's sub records.
    void AddOrder(const TID& AID, const TIDs& ARooms, const TIDs& AClients, int ALines)
    {
        Orders->BeginUpdate();
        Orders->AppendWithID(AID);
        Orders->Key->SetValue(AID);
        Orders->DateFrom->SetValue(EncodeDate(2024, 3, 1));
        Orders->DateTo->SetValue(EncodeDate(2024, 3, 4));
        Orders->Locations->SetValue(ARooms);
        Orders->Clients->SetValue(AClients);
        Orders->Post();
        Orders->EndUpdate();
        for (int i = 0; i < ALines; ++i) {
            Lines->BeginUpdate();
            Lines->Append();
            Lines->OrderID->SetValue(AID);
            Lines->CustomName->SetValue(QStringLiteral("Line %1").arg(i));
            Lines->Post();
            Lines->EndUpdate();
        }
    }
    // Builds a fresh grid for ATable and returns it; the fixture keeps it in Grid so Commands and
    // Key always act on the latest one.
    TGridSubForm* MakeGrid(TQelTable* ATable, TGridFormOptions AOptions = {},
        const std::function<void(TGridSubForm*)>& ABeforeShow = nullptr)
    {
        // The old grid is destroyed before the new one exists, so at most one grid uses the tables
        // at a time.
        Grid.reset();
        Grid = std::make_unique<TGridSubForm>();
        Grid->resize(900, 500);
        // Waiting for records to be filled is always added, so node counts and visible identifiers
        // are ready when MakeGrid returns.
        AOptions.Include(gfoWaitForRecordsFilled);
        Grid->Initialize(ATable, AOptions);
        // ABeforeShow runs before the grid is shown, so commands a caller adds there are present
        // when the bar is laid out.
        if (ABeforeShow)
            ABeforeShow(Grid.get());
        Grid->show();
        // Making the grid the active window lets key clicks sent to its tree list reach the
        // command shortcuts.
        QApplication::setActiveWindow(Grid.get());
        Grid->SetFormShowing(true);
        QApplication::processEvents();
        return Grid.get();
    }
    TGridCommands* Commands() const { return Grid->GridCommands(); }
    // removeOne takes away one occurrence per name, so what is left is the files added since
    // ABefore was taken.
    QStringList NewDataFiles(const QStringList& ABefore) const
    {
        QStringList added = DataFiles();
        for (const QString& name : ABefore)
            added.removeOne(name);
        return added;
    }
    // The actions of a transaction file, "Table.Kind" each.
    QStringList FileActions(const QString& AName) const
    {
        // Loads the transaction file from the data folder and lists its top-level knot names, such
        // as "Orders.Delete", so a test can count how many actions of each kind one commit wrote.
        TQelTransaction transaction;
        transaction.LoadFromFile(DataPath() + AName);
        QStringList actions;
        for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
            actions << action->Name();
        return actions;
    }
    // Nothing left open by a command.
    void ExpectBracketsClosed(TQelTable* ATable)
    {
        // Checks that after a command the database's transaction count, the table's update and
        // logging locks and the database's logging lock are back at zero, no edit is kept open and
        // no progress window is left visible.
        EXPECT_EQ(Db->TransactionUpdateCount(), 0);
        EXPECT_EQ(ATable->UpdateLockCount(), 0);
        EXPECT_EQ(ATable->LoggingLockCount(), 0);
        EXPECT_EQ(Db->LoggingLockCount(), 0);
        EXPECT_FALSE(ATable->NoCancelOnEdit());
        EXPECT_FALSE(TProgress::Visible());
    }
    // Modifiers default to Ctrl, since most command keys are Ctrl chords; the key always goes to
    // the grid's tree list.
    void Key(int AKey, Qt::KeyboardModifiers AModifiers = Qt::ControlModifier)
    {
        QTest::keyClick(Grid->TreeList, Qt::Key(AKey), AModifiers);
    }
    // Another computer's commit reaching the table while a command waits in
    // a nested event loop: its own record added and one deleted (the record
    // indexes after it move) when the table is free of brackets, and the
    // table's change notification in any case.
    static void PeerCommit(TQelTable* ATable, const TID& AAdded, const TID& ADeleted = TID())
    {
        // Data changes only when the table holds no update, read or notify lock; inside a
        // command's bracket only the notification below is sent.
        if (ATable->UpdateLockCount() == 0 && ATable->ReadLockCount() == 0
            && ATable->NotifyLockCount() == 0) {
            TUpdateBracket update(ATable);
            // Deleting first means every record after ADeleted moves one index down before the new
            // record is appended, which is what the peer tests rely on.
            if (!ADeleted.isEmpty())
                ATable->DeleteRecords({ ADeleted });
            ATable->AppendWithID(AAdded);
            if (auto* orders = dynamic_cast<TOrdersTable*>(ATable)) {
                orders->Key->SetValue(AAdded);
                orders->DateFrom->SetValue(EncodeDate(2024, 3, 1));
                orders->DateTo->SetValue(EncodeDate(2024, 3, 4));
            } else {
                ATable->Name()->SetValue(QStringLiteral("peer"));
            }
            ATable->Post();
            update.End();
        }
        // Sent in every case, so the grid always hears of the commit even when the data was left
        // alone.
        ATable->Changed({ qtcRecordCount, qtcData });
    }
    // A peer's commit inside a nested event loop of a running command: the
    // grid keeps its rows there, and a refill the notification asks for
    // waits (a notification the table collects in a bracket comes when the
    // bracket ends).
    void PeerCommitInLoop(TQelTable* ATable, const TID& AAdded, const TID& ADeleted = TID())
    {
        // Fill and node counts are taken before the commit so the checks below show the grid did
        // not refill during the nested loop.
        const int fills = Grid->FillCount();
        const int nodes = Grid->NodeCount();
        // Taken before the commit: a refill is expected to be waiting only when the table's
        // notifications were not locked at this moment.
        const bool told = ATable->NotifyLockCount() == 0;
        PeerCommit(ATable, AAdded, ADeleted);
        EXPECT_EQ(Grid->FillCount(), fills) << "no refill inside the loop";
        EXPECT_EQ(Grid->NodeCount(), nodes);
        if (told) {
            EXPECT_TRUE(Grid->RefillWaiting());
        }
    }
    // After the command the grid shows the table as it is.
    void ExpectRefilled(TQelTable* ATable)
    {
        // The grid has no refill pending and shows the table's current version, so any refill
        // postponed during the command has been done.
        EXPECT_FALSE(Grid->RefillWaiting());
        EXPECT_EQ(Grid->FilledVersion(), ATable->TableVersion());
    }
    // Takes its argument by value, so callers' lists are left in their order.
    static TIDs Sorted(TIDs AIDs)
    {
        std::sort(AIDs.begin(), AIDs.end());
        return AIDs;
    }
    bool Visible(QAction* AAction) const { return AAction->isVisible(); }
    // Uses TGridCommands::ActionEnabled rather than QAction::isEnabled, so a test sees the enabled
    // state the command set computes.
    bool Enabled(QAction* AAction) const { return TGridCommands::ActionEnabled(AAction); }
    // A picture for a person to look at: kept in QUORVIN_TEST_ARTIFACTS
    // when that names a folder.
    static bool SavePicture(const QImage& AImage, const QString& AName)
    {
        // Null images and images under 20 by 10 pixels count as failed, so a picture that grabbed
        // nothing fails the test.
        if (AImage.isNull() || AImage.width() < 20 || AImage.height() < 10)
            return false;
        const QString dir = qEnvironmentVariable("QUORVIN_TEST_ARTIFACTS");
        // With no folder named in the environment the picture is not saved and the call still
        // succeeds; otherwise the result is whether saving worked.
        return dir.isEmpty() || AImage.save(QDir(dir).filePath(AName));
    }

    TCommandsUserSession UserSession;
    std::unique_ptr<TRecordingMessageBox> Messages;
    std::unique_ptr<TQelDataBase> Db;
    TRoomsTable* Rooms = nullptr;
    TOrdersTable* Orders = nullptr;
    TOrderLivingTable* Lines = nullptr;
    TClientsTable* Clients = nullptr;
    TNotesTestTable* Notes = nullptr;
    TRemarksTestTable* Remarks = nullptr;
    QList<TQelTable*> Referenced;
    std::unique_ptr<TGridSubForm> Grid;
    uint16_t FLanguageBefore = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Visibility and enabling

TEST_F(GridCommandsTest, ActionsFollowOptionsSelectionAndRights)
{
    // An edit hook that does nothing; installing it is enough to make the edit action show.
    const TEditFormExecute editHook = [](const TEditFormParams&) {};
    struct TCase
    {
        const char* Name;
        TQelTable* Table;
        TGridFormOptions Options;
        bool EditHook;
        bool ReadOnly;
        int Selected;
        // add addCopy edit editing unite delete archive selectAll hideUnselected
        const char* Visible;
        const char* Enabled;
    };
    // Enabled rows: with no rooms selected addCopy, unite and delete are off ("10010001 1"), with
    // one selected only unite stays off, and with two unite turns on as well; a read-only table
    // leaves only selectAll and hideUnselected on.
    const TCase cases[] = {
        { "rooms, nothing selected", Rooms, {}, false, false, 0, "11011101 1", "10010001 1" },
        { "rooms, one selected", Rooms, {}, false, false, 1, "11011101 1", "11010101 1" },
        { "rooms, two selected", Rooms, {}, false, false, 2, "11011101 1", "11011101 1" },
        { "rooms with an edit hook", Rooms, {}, true, false, 1, "11101101 1", "11100101 1" },
        { "rooms read-only", Rooms, {}, false, true, 2, "11011101 1", "00000001 1" },
        { "add and delete hidden", Rooms, { gfoHideAddButton, gfoHideDeleteButton }, false, false, 2,
            "00010001 1", "00010001 1" },
        { "orders, single select", Orders, { gfoNoMultiSelect }, false, false, 1, "11010110 0",
            "11010110 0" },
        { "edit button hidden", Orders, { gfoHideEditButton }, false, false, 1, "11000111 1", "11000111 1" },
    };
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, {}, 0);
    AddOrder(QStringLiteral("O2"), { QStringLiteral("R2") }, {}, 0);
    // Each case sets its own edit hook and read-only set, then builds a new grid, so no state
    // carries from one case to the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Table->SetEditFormExecute(c.EditHook ? editHook : TEditFormExecute());
        UserSession.ReadOnlyTables.clear();
        if (c.ReadOnly)
            UserSession.ReadOnlyTables.insert(c.Table->TableName());
        MakeGrid(c.Table, c.Options);
        TIDs ids = Grid->VisibleIDs();
        // Keeps the first Selected visible identifiers; zero gives an empty selection.
        ids = ids.mid(0, c.Selected);
        Grid->SetSelectedIDs(ids);
        TGridCommands* k = Commands();
        // The nullptr entry lines the strings up with the space in each case's pattern.
        QAction* actions[] = { k->acAdd, k->acAddCopy, k->acEdit, k->acEditing, k->acUniteSelectedRecords,
            k->acDelete, k->acArchive, k->acSelectAll, nullptr, k->acHideUnselected };
        QString visible;
        QString enabled;
        for (QAction* action : actions) {
            visible += action ? QChar(Visible(action) ? u'1' : u'0') : QChar(u' ');
            // An action counts as enabled only when it is also visible, so a hidden action always
            // shows 0 in the enabled string.
            enabled += action ? QChar(Visible(action) && Enabled(action) ? u'1' : u'0') : QChar(u' ');
        }
        EXPECT_EQ(visible, QLatin1String(c.Visible));
        EXPECT_EQ(enabled, QLatin1String(c.Enabled));
    }
    // The rooms' edit hook is cleared because the cases left whichever hook the last rooms case
    // set.
    Rooms->SetEditFormExecute(TEditFormExecute());

    // Archiving needs the right.
    MakeGrid(Orders);
    EXPECT_TRUE(Enabled(Commands()->acArchive));
    UserSession.Rights.remove(QStringLiteral("All.ToArchive"));
    // Removing the right changes nothing shown until UpdateCommands recomputes the actions.
    Grid->UpdateCommands();
    EXPECT_FALSE(Enabled(Commands()->acArchive));
    // Printing, import and fill by value wait for their units.
    EXPECT_FALSE(Enabled(Commands()->acPrint));
    EXPECT_FALSE(Enabled(Commands()->acImport));
}

TEST_F(GridCommandsTest, TheBarListsCallerCommandsAroundTheActionsInOrder)
{
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, {}, 0);
    QStringList clicked;
    std::vector<TGridSubForm*> senderGrids;
    // Each handler records its name and the grid found from the sender, so the test checks both
    // which command ran and from which grid.
    auto click = [&](const QString& AName) {
        return [&clicked, &senderGrids, AName](QObject* ASender) {
            clicked << AName;
            senderGrids.push_back(FindSenderGridSubForm(ASender));
        };
    };
    QObject data;
    QObject* sender = nullptr;
    MakeGrid(Orders, {}, [&](TGridSubForm* AGrid) {
        // The left separator option puts a separator between acAdd and this command in the bar.
        AGrid->AddCommand(
            QStringLiteral("After add"), QStringLiteral("a"), 3, click("A"), cpAfterAdd, { coLeftSeparator });
        AGrid->AddCommand(QStringLiteral("Before add"), QStringLiteral("b"), 2, click("B"), cpBeforeAdd);
        AGrid->AddMenuItemCommand(QStringLiteral("Menu"), -1, click("I"));
        AGrid->AddCommand(
            QStringLiteral("After edit"), QStringLiteral("e"), 4, click("E"), cpAfterEdit, { coDisabled });
        // With coSenderAsData the handler receives the data object instead of the button, and
        // coRightSeparator puts a separator after this command.
        AGrid->AddCommand(
            QStringLiteral("After more"), QStringLiteral("m"), -1,
            [&sender](QObject* ASender) { sender = ASender; }, cpAfterMore,
            { coSenderAsData, coRightSeparator }, nullptr, &data);
        AGrid->AddCommand(QStringLiteral("Sixth"), QStringLiteral("s"), -1, click("S"), cpAfterMore);
    });
    TGridCommands* k = Commands();
    // Commands are placed by position: before add, after add, after edit, and after More with the
    // minor fields button; the menu-item command does not appear on the bar.
    EXPECT_EQ(ActionCaptionsOf(k, k->CommandBar()->Buttons()).toStdString(),
        "Before add acAdd | After add acEditing After edit More | acShowMinorFields After more | Sixth");
    // Hints with the keys on the first five commands, the index as the tag.
    EXPECT_EQ(k->CommandButton(0)->Hint(), QStringLiteral("a (Ctrl+G)"));
    EXPECT_EQ(k->CommandButton(1)->Hint(), QStringLiteral("b (Ctrl+H)"));
    EXPECT_EQ(k->CommandButton(3)->Hint(), QStringLiteral("e (Ctrl+K)"));
    EXPECT_EQ(k->CommandButton(5)->Hint(), QStringLiteral("s"));
    // The tag of a command button is its command index, here 4 for "After more".
    EXPECT_EQ(k->CommandButton(4)->Tag(), 4);
    EXPECT_GE(k->CommandButton(1)->BoundsRect().Width(), 70);
    EXPECT_EQ(k->MoreButton()->Caption(), QStringLiteral(" "));
    // Shortcut texts are literal parts of captions and hints.
    EXPECT_EQ(k->acAddCopy->text(), QStringLiteral("Add Record Copy (Ctrl+U)"));
    EXPECT_EQ(k->acDelete->text(), QStringLiteral("Delete... (Ctrl+D)"));
    EXPECT_EQ(k->acPrint->text(), QStringLiteral("Print... (Ctrl+P)"));
    EXPECT_EQ(k->acAdd->toolTip(), QStringLiteral("Add record (Ctrl+N)"));
    EXPECT_EQ(k->acShowMinorFields->toolTip(), QStringLiteral("Show minor fields (Ctrl+M)"));
    // Actions carry no shortcut of their own; the keys are handled by the grid, which is why Key
    // sends them to the tree list.
    EXPECT_TRUE(k->acAdd->shortcut().isEmpty()) << "keys come through the grid";
    EXPECT_EQ(k->MoreButton()->Hint(), QStringLiteral("More Features"));
    // The menu item goes before miFirst.
    QAction* item = k->CommandMenuItem(2);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Menu (Ctrl+J)"));
    const QList<QAction*> items = k->pmMore->actions();
    // The item sits directly before miFirst, and miFirst directly before acAddCopy.
    EXPECT_EQ(items.indexOf(item) + 1, items.indexOf(k->miFirst));
    EXPECT_EQ(items.indexOf(k->miFirst) + 1, items.indexOf(k->acAddCopy));
    // The search box sits 12 px right of the bar.
    EXPECT_EQ(Grid->SearchBox()->x(), k->CommandBar()->x() + k->CommandBar()->width() + 12);
    EXPECT_EQ(Grid->SearchBox()->geometry().right(), Grid->TopPanel()->width() - 1);

    // Ctrl+G, H, J, K, L: a disabled command does not answer.
    Grid->TreeList->setFocus();
    // All five keys are pressed: K belongs to the disabled "After edit" and is ignored, and L runs
    // the sender handler, which records no name.
    for (int key : { Qt::Key_G, Qt::Key_H, Qt::Key_J, Qt::Key_K, Qt::Key_L })
        Key(key);
    EXPECT_EQ(clicked, QStringList({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("I") }));
    EXPECT_EQ(sender, &data) << "coSenderAsData";
    // One entry for each recorded click (two buttons and the menu item), each finding this grid
    // from its sender.
    EXPECT_EQ(senderGrids, std::vector<TGridSubForm*>(3, Grid.get()))
        << "the grid of a button's and an item's sender";

    QImage picture = k->CommandBar()->grab().toImage();
    EXPECT_TRUE(SavePicture(picture, QStringLiteral("grid_command_bar.png")));
}

TEST_F(GridCommandsTest, MoreKeysDoNothingWhileTheMoreButtonIsHidden)
{
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("first"));
    // The same grid is built with the More button hidden and then shown; the More keys must work
    // only in the second case.
    for (bool hidden : { true, false }) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        MakeGrid(Notes, hidden ? TGridFormOptions { gfoHideMoreCommandsButton } : TGridFormOptions {});
        Grid->SetSelectedIDs({ QStringLiteral("N1") });
        // Cancel answers the delete question, so pressing Ctrl+D deletes nothing while the
        // question still gets counted.
        Messages->Answer = IDCANCEL;
        Messages->Texts.clear();
        Grid->TreeList->setFocus();
        Key(Qt::Key_D);
        EXPECT_EQ(Messages->Texts.size(), hidden ? 0u : 1u) << "Ctrl+D asks only with the More button";
        const int rows = Grid->NodeCount();
        Key(Qt::Key_U);
        // Shown, Ctrl+U copies the selected note, adding one row; hidden, the row count stays the
        // same.
        EXPECT_EQ(Grid->NodeCount(), hidden ? rows : rows + 1) << "Ctrl+U copies only with the More button";
    }
    // Ctrl+N adds in the grid without an add hook, Esc cancels the insert.
    const int rows = Grid->NodeCount();
    Key(Qt::Key_N);
    EXPECT_TRUE(Notes->IsInserting());
    // Escape without Ctrl cancels the insert Ctrl+N began, and the row count returns to what it
    // was.
    Key(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(Notes->IsInserting());
    EXPECT_EQ(Grid->NodeCount(), rows);
}

// A switch to a dark style (the program switches by the palette) gives the
// More button and "More" their images that read on the dark background.
TEST_F(GridCommandsTest, TheBarImagesFollowASwitchToTheDarkStyle)
{
    // Remembers whether the image lists already existed, so only lists created here are freed at
    // the end.
    const bool created = LayerImages40() == nullptr;
    CreateLayerImagesLists();
    int style = 0;
    // The getter reads the local style, which is changed before the palette switch so the refresh
    // the switch causes sees the new value.
    SetLayerImagesStyleGetter([&style] { return style; });
    MakeGrid(Orders);
    TDifButton* more = Commands()->MoreButton();
    ASSERT_NE(more, nullptr);
    const int light = more->ImageIndex();
    const int minorLight = Commands()->acShowMinorFields->ImageIndex();
    style = 3;
    const QPalette palette = QApplication::palette();
    QPalette dark = palette;
    // A black window colour gives the dark palette the program switches on.
    dark.setColor(QPalette::Window, Qt::black);
    QApplication::setPalette(dark);
    QApplication::processEvents();
    TLayerImages* layers = LayerImages40();
    // The button's image becomes the style-dependent image added for its light index, and it must
    // differ from the light one.
    EXPECT_EQ(more->ImageIndex(), layers->AddStyleDependent(light));
    EXPECT_NE(more->ImageIndex(), light);
    EXPECT_EQ(Commands()->acShowMinorFields->ImageIndex(), layers->AddStyleDependent(minorLight));
    // The palette is restored and the grid destroyed before the getter is cleared, since the
    // getter captures the local style.
    QApplication::setPalette(palette);
    Grid.reset();
    SetLayerImagesStyleGetter(nullptr);
    if (created)
        FreeLayerImagesLists();
}

// Pictures for a person to look at: the sort marks beside the captions, the
// date and phone columns wide enough for their values, international and
// home phones, amounts in the locale's form.
TEST_F(GridCommandsTest, PicturesOfTheOrdersAndClientsLists)
{
    // The pictures are saved for a person to check; only the phone cell's text is asserted.
    AppSettings().SettingsGridDateWeeks = true;
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, { QStringLiteral("C1") }, 0);
    AddOrder(QStringLiteral("O2"), { QStringLiteral("R2") }, { QStringLiteral("C2") }, 0);
    // Sets an international phone on C1 and a home phone on C2 through locate, edit and post in
    // one bracket each.
    for (const auto& [id, phone] :
        { std::pair { "C1", "+441234567890" }, std::pair { "C2", "9161234567" } }) {
        Clients->BeginUpdate();
        Clients->Locate(QString::fromLatin1(id));
        Clients->Edit();
        Clients->Phone->SetValue(QString::fromLatin1(phone));
        Clients->Post();
        Clients->EndUpdate();
    }
    MakeGrid(Orders);
    Grid->SetSortFields({ Orders->DateFrom });
    QApplication::processEvents();
    Grid->grab().save(QStringLiteral("list-orders.png"));
    MakeGrid(Clients);
    Grid->SetSortFields({ Clients->Phone });
    QApplication::processEvents();
    Grid->grab().save(QStringLiteral("list-clients.png"));
    const int phone = Grid->ColumnIndex(Grid->FieldToColumn(Clients->Phone));
    // The model shows the phone as it was typed, without reformatting.
    EXPECT_EQ(Grid->Model()->index(0, phone).data().toString(), QStringLiteral("+441234567890"));
}

// ---------------------------------------------------------------------------
// Delete

TEST_F(GridCommandsTest, DeleteWithNothingSelectedDeletesTheCurrentOrderInOneTransaction)
{
    // O1 has a client and two living lines, so deleting it must also delete those lines.
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, { QStringLiteral("C1") }, 2);
    AddOrder(QStringLiteral("O2"), { QStringLiteral("R2") }, {}, 0);
    MakeGrid(Orders);
    Grid->SetSelectedIDs({ QStringLiteral("O1") });
    // The selection is cleared while focus stays on O1; Delete then works on the current record
    // although the action shows disabled.
    Grid->TreeList->selectionModel()->clearSelection();
    ASSERT_EQ(Grid->SelectedCount(), 0);
    EXPECT_FALSE(Enabled(Commands()->acDelete));
    const QStringList before = DataFiles();
    Messages->Answer = IDOK;
    Commands()->Delete();
    ASSERT_EQ(Messages->Texts.size(), 1u);
    // The question ends with the record's name cut off by "..." and the plain delete question.
    EXPECT_TRUE(Messages->Texts[0].endsWith(QStringLiteral("...\n\nDelete record?")))
        << Messages->Texts[0].toStdString();
    EXPECT_EQ(Messages->Captions[0], QStringLiteral("Warning"));
    EXPECT_EQ(Messages->Flags[0], unsigned(MB_OKCANCEL | MB_ICONEXCLAMATION));
    EXPECT_FALSE(Orders->Locate(QStringLiteral("O1")));
    const QStringList added = NewDataFiles(before);
    ASSERT_EQ(added.size(), 1);
    const QStringList actions = FileActions(added[0]);
    // The order's delete and its two lines' deletes are in one transaction file.
    EXPECT_EQ(actions.count(QStringLiteral("Orders.Delete")), 1) << actions.join(u' ').toStdString();
    EXPECT_EQ(actions.count(QStringLiteral("OrderLiving.Delete")), 2) << "the order's lines go with it";
    ExpectBracketsClosed(Orders);
}

TEST_F(GridCommandsTest, ConfirmationNamesOneRecordOrCountsSeveral)
{
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("first"));
    // N2 has no name, so its question is left without a name part.
    AddNamed(Notes, QStringLiteral("N2"), QString());
    Messages->Answer = IDCANCEL;
    EXPECT_FALSE(ConfirmDeleteRecords(Notes, { QStringLiteral("N1") }));
    Messages->Answer = IDOK;
    EXPECT_TRUE(ConfirmDeleteRecords(Notes, { QStringLiteral("N2") }));
    TIDs many;
    // These 1200 identifiers name no records; the test expects the question about many records to
    // only count them, whereas a single missing identifier throws below.
    for (int i = 0; i < 1200; ++i)
        many << QStringLiteral("X%1").arg(i);
    EXPECT_TRUE(ConfirmDeleteRecords(Notes, many));
    ASSERT_EQ(Messages->Texts.size(), 3u);
    EXPECT_EQ(Messages->Texts[0], QStringLiteral("first...\n\nDelete record?"));
    EXPECT_EQ(Messages->Texts[1], QStringLiteral("Delete record?")) << "no name part for an unnamed record";
    // The count is shown with digit grouping, so 1200 reads "1 200".
    EXPECT_EQ(Messages->Texts[2], QStringLiteral("Delete selected records (1 200)?"));
    EXPECT_THROW(ConfirmDeleteRecords(Notes, { QStringLiteral("missing") }), std::exception);
}

TEST_F(GridCommandsTest, DeletingTheFocusedBlockFocusesTheNextRowElseThePreviousOne)
{
    for (const char* id : { "a", "b", "c", "d", "e", "f" })
        AddNamed(Notes, QLatin1String(id), QLatin1String(id));
    MakeGrid(Notes, { gfoDeleteWithoutConfirm });
    auto focusedID = [this] { return Grid->NodeID(Grid->FocusedNode()); };
    // Selecting d and c leaves focus on c. Deleting them moves focus to e, the next row after the
    // block; deleting f and e then finds no next row, so focus falls back to b.
    Grid->SetSelectedIDs({ QStringLiteral("d"), QStringLiteral("c") });
    ASSERT_EQ(focusedID(), QStringLiteral("c"));
    Commands()->Delete();
    EXPECT_EQ(focusedID(), QStringLiteral("e"));
    EXPECT_EQ(Grid->NodeCount(), 4);
    Grid->SetSelectedIDs({ QStringLiteral("f"), QStringLiteral("e") });
    Commands()->Delete();
    EXPECT_EQ(focusedID(), QStringLiteral("b"));
    EXPECT_EQ(Grid->VisibleIDs(), TIDs({ QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_TRUE(Messages->Texts.empty()) << "gfoDeleteWithoutConfirm";
}

TEST_F(GridCommandsTest, ARecordTheUserMayNotDeleteStopsTheDeleteWithNothingWritten)
{
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("free"));
    AddNamed(Notes, QStringLiteral("N2"), QStringLiteral("locked"));
    MakeGrid(Notes);
    Grid->SetSelectedIDs({ QStringLiteral("N1"), QStringLiteral("N2") });
    // Data files are listed before the command so that any file the refused delete might write
    // would show up.
    const QStringList before = DataFiles();
    Messages->Answer = IDOK;
    Grid->TreeList->setFocus();
    // The test expects only one message, the refusal, and no delete question before it.
    Key(Qt::Key_D);
    ASSERT_EQ(Messages->Texts.size(), 1u);
    EXPECT_TRUE(Messages->Texts[0].contains(QStringLiteral("You may not delete this note")))
        << "the error, never the question";
    EXPECT_TRUE(NewDataFiles(before).isEmpty());
    EXPECT_EQ(Grid->NodeCount(), 2);
    ExpectBracketsClosed(Notes);
}

// A delete whose commit is not written (the database folder moved away, a
// full disk) is taken back: the list still holds the record, and it stays
// the current row (the dialog named it), not the neighbour the delete moved
// to; the fault gone, the next Delete deletes that very record.
TEST_F(GridCommandsTest, ARefusedDeleteLeavesTheRecordAskedForCurrent)
{
    TIDs guests;
    for (int i = 1; i <= 6; ++i) {
        guests << QStringLiteral("G%1").arg(i);
        // Each guest's name ends in the number padded to six digits, so i = 3 ends in "000003",
        // the number the expected question shows.
        AddNamed(Clients, guests.last(), QStringLiteral("Гость %1").arg(i, 6, 10, QLatin1Char('0')));
    }
    struct TCase
    {
        uint16_t Language;
        bool MoveFolder; // else a full disk
        TID Asked;
        QString Question;
    };
    // The English case moves the database folder away and asks to delete the third guest; the
    // Russian case fills the disk and asks about the fourth, so each case works on a different
    // row.
    const TCase cases[] = {
        { LangEnglishUS, true, guests[2],
            QStringLiteral("Do you really want to delete the record \"Гость 000003\"?") },
        { LangRussian, false, guests[3], QStringLiteral("Действительно удалить запись \"Гость 000004\"?") },
    };
    MakeGrid(Clients);
    const auto current = [this] { return Grid->NodeID(Grid->FocusedNode()); };
    // The database folder's path; renaming it away makes the commit unable to write.
    const QString path = Dir.path();
    const QString away = path + QStringLiteral(".away");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Language);
        const TInterfaceLanguage language(c.Language);
        Grid->SetSelectedIDs({ c.Asked });
        ASSERT_EQ(current(), c.Asked);
        const int rows = Grid->NodeCount();
        const QStringList before = DataFiles();
        // The fault file system wraps the default one, but it is installed only in the full-disk
        // case, through the optional, from inside the dialog callback.
        TFaultFileSystem faults(DefaultFileSystem());
        std::optional<TFileSystemInstaller> installed;
        QString question;
        // Runs when the delete dialog opens: it reads the question, expects deleting to be chosen,
        // sets up the fault and presses OK, so the fault hits the commit and not the checks before
        // it.
        WhenModal([&](QWidget* AModal) {
            auto* form = static_cast<TDeleteRecordForm*>(AModal);
            question = form->lb1->text();
            EXPECT_TRUE(form->rb2->isChecked());
            if (c.MoveFolder) {
                EXPECT_TRUE(QDir().rename(path, away));
            } else {
                installed.emplace(&faults);
                // Fails the next file creation once with a full-disk error.
                faults.SetFaultError(ENOSPC);
                faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
            }
            form->btOK->click();
        });
        Messages->Texts.clear();
        Grid->TreeList->setFocus();
        Key(Qt::Key_D);
        // The folder is moved back as soon as the command returns, so the second delete below can
        // write.
        if (c.MoveFolder) {
            ASSERT_TRUE(QDir().rename(away, path));
        }
        installed.reset();
        EXPECT_EQ(question, c.Question);
        EXPECT_EQ(Messages->Texts.size(), 1u) << "the refusal";
        EXPECT_TRUE(NewDataFiles(before).isEmpty());
        EXPECT_EQ(Grid->NodeCount(), rows);
        EXPECT_EQ(current(), c.Asked);
        EXPECT_EQ(Grid->SelectedIDs(), TIDs { c.Asked });
        // The table's cursor, the focused row and the selection all stay on the record the dialog
        // named, not on the neighbour the delete moved to.
        EXPECT_EQ(Clients->Cur(), c.Asked);
        ExpectBracketsClosed(Clients);

        // With the fault gone, the same Ctrl+D deletes that very record, writing one file and
        // removing one row.
        WhenModal([](QWidget* AModal) { static_cast<TDeleteRecordForm*>(AModal)->btOK->click(); });
        Key(Qt::Key_D);
        EXPECT_EQ(NewDataFiles(before).size(), 1);
        EXPECT_EQ(Grid->NodeCount(), rows - 1);
        EXPECT_FALSE(Grid->VisibleIDs().contains(c.Asked));
    }
}

// A new record or an edit typed in the list whose commit is not written is
// taken back: the row she was on stays current (for an edit, its record,
// with its value as before).
TEST_F(GridCommandsTest, ARefusedAddOrEditInTheListKeepsTheRowActedOn)
{
    for (const char* id : { "a", "b", "c", "d" })
        AddNamed(Remarks, QLatin1String(id), QLatin1String(id));
    // Forced editing makes cells editable, so an insert is done in the list itself.
    MakeGrid(Remarks, { gfoForceEditing });
    const auto current = [this] { return Grid->NodeID(Grid->FocusedNode()); };
    // Installed for the whole test; a fault is armed only just before each post, so the earlier
    // steps write normally.
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    faults.SetFaultError(ENOSPC);

    Grid->SetSelectedIDs({ QStringLiteral("b") });
    ASSERT_EQ(current(), QStringLiteral("b"));
    // Add begins an insert while b is the current row; the failing post must take the insert back
    // and leave b current.
    Commands()->Add();
    ASSERT_TRUE(Remarks->IsInserting());
    Remarks->Remark->SetValue(QStringLiteral("new"));
    faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
    EXPECT_THROW(Grid->Post(), EInOutError);
    EXPECT_TRUE(faults.FaultHappened());
    EXPECT_FALSE(Remarks->IsInserting());
    EXPECT_EQ(Grid->NodeCount(), 4);
    EXPECT_EQ(current(), QStringLiteral("b"));
    EXPECT_EQ(Remarks->Cur(), QStringLiteral("b"));

    Grid->SetSelectedIDs({ QStringLiteral("a") });
    const int row = int(Grid->VisibleIDs().indexOf(QStringLiteral("a")));
    // The remark cell of row a; setData begins an edit of that record.
    const QModelIndex remark
        = Grid->Model()->index(row, Grid->ColumnIndex(Grid->FieldToColumn(Remarks->Remark)));
    EXPECT_TRUE(Grid->Model()->setData(remark, QStringLiteral("changed")));
    faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
    EXPECT_THROW(Grid->Post(), EInOutError);
    EXPECT_FALSE(Remarks->IsEditing());
    EXPECT_EQ(current(), QStringLiteral("a"));
    EXPECT_EQ(Remarks->Cur(), QStringLiteral("a"));
    // Remark is read from the current record, a, and is back to its former empty value.
    EXPECT_EQ(Remarks->Remark->Value(), QString());
}

TEST_F(GridCommandsTest, ActualityTablesAskInTheDeleteDialogAndMarkTheRecords)
{
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, {}, 0);
    MakeGrid(Rooms);
    Grid->SetSelectedIDs({ QStringLiteral("R1") });
    // Cancel: nothing.
    bool seen = false;
    // The cast is checked, so an unexpected modal is closed instead of being used as the delete
    // dialog.
    WhenModal([&](QWidget* AModal) {
        auto* form = dynamic_cast<TDeleteRecordForm*>(AModal);
        seen = form != nullptr;
        if (form) {
            // The order that refers to R1 makes deleting unavailable, so marking the end of
            // actuality is chosen.
            EXPECT_FALSE(form->rb2->isEnabled()) << "an order refers to the room";
            EXPECT_TRUE(form->rb1->isChecked());
            EXPECT_EQ(form->ceDate->text(), QStringLiteral("08.02.2024")) << "yesterday";
            form->btCancel->click();
        } else {
            AModal->close();
        }
    });
    const QStringList before = DataFiles();
    Commands()->Delete();
    EXPECT_TRUE(seen);
    // For a table with actuality the dialog replaces the confirmation box.
    EXPECT_TRUE(Messages->Texts.empty()) << "the dialog, not the confirmation";
    EXPECT_TRUE(NewDataFiles(before).isEmpty());
    // OK marks the room: it ends on the date and leaves the grid.
    TTestLog log;
    WhenModal([&](QWidget* AModal) {
        auto* form = static_cast<TDeleteRecordForm*>(AModal);
        // OK with a typed date marks the room: its ActualTo takes that date, written as one
        // Rooms.Edit, and the room leaves the grid.
        form->ceDate->SetText(QStringLiteral("05.02.2024"));
        form->btOK->click();
    });
    Commands()->Delete();
    ASSERT_TRUE(Rooms->Locate(QStringLiteral("R1")));
    EXPECT_EQ(Rooms->ActualTo()->Value(), EncodeDate(2024, 2, 5));
    const QStringList added = NewDataFiles(before);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(FileActions(added[0]).count(QStringLiteral("Rooms.Edit")), 1);
    EXPECT_FALSE(Grid->VisibleIDs().contains(QStringLiteral("R1")));
    ExpectBracketsClosed(Rooms);
    // The log must show the dialog's start and end and the linked-record pass for R1.
    const QString lines = log.Lines().join(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("DeleteRecordFormExecute.Begin R1"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("DeleteRecordFormExecute.End 1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Rooms.DeleteLinkedRecords R1")));

    // Without confirmation the room is deleted at once.
    MakeGrid(Rooms, { gfoDeleteWithoutConfirm });
    Grid->SetSelectedIDs({ QStringLiteral("R3") });
    Commands()->Delete();
    EXPECT_FALSE(Rooms->Locate(QStringLiteral("R3")));
}

// ---------------------------------------------------------------------------
// The delete dialog

TEST_F(GridCommandsTest, DeleteDialogOffersDeletingOnlyWithoutOutsideLinks)
{
    // Note A refers to B through Other; C is referred to by nothing.
    AddNamed(Notes, QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B"));
    AddNamed(Notes, QStringLiteral("B"), QStringLiteral("b"));
    AddNamed(Notes, QStringLiteral("C"), QStringLiteral("c"));
    struct TCase
    {
        const char* Name;
        TIDs Records;
        bool LowLevel;
        bool Allowed;
    };
    // B alone has an outside link and may not be deleted; with A deleted together the only link
    // goes too; low-level mode allows deleting in spite of the link.
    const TCase cases[] = {
        { "referred to by another note", { QStringLiteral("B") }, false, false },
        { "referred to only by a co-deleted note", { QStringLiteral("B"), QStringLiteral("A") }, false,
            true },
        { "nothing refers", { QStringLiteral("C") }, false, true },
        { "low-level mode", { QStringLiteral("B") }, true, true },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Session->SetLowLevelMode(c.LowLevel);
        TDeleteRecordForm form;
        form.Initialize(Notes, c.Records);
        EXPECT_EQ(form.rb2->isEnabled(), c.Allowed);
        // Deleting is chosen exactly when it is offered, and the date editor is enabled exactly
        // when it is not.
        EXPECT_EQ(form.rb2->isChecked(), c.Allowed) << "deleting is chosen when offered";
        EXPECT_EQ(form.ceDate->isEnabled(), !c.Allowed);
    }
    Session->SetLowLevelMode(false);

    // 150 records are checked under the progress window, 99 are not.
    for (int count : { 99, 150 }) {
        TIDs ids;
        for (int i = 0; i < count; ++i)
            ids << QStringLiteral("X%1").arg(i);
        // The probe is made before the form, so the form's Initialize finds it installed.
        TProgressProbe probe;
        TDeleteRecordForm form;
        form.Initialize(Notes, ids);
        EXPECT_EQ(probe.Texts.contains(QStringLiteral("Prepare to delete records...")), count >= 100)
            << count;
    }
}

TEST_F(GridCommandsTest, DeleteDialogListsEveryLinkAndKeepsABadDate)
{
    // N1 refers to R1 through both room fields, so it must give two link rows.
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("both rooms"), TID(), QStringLiteral("R1"),
        QStringLiteral("R1"));
    AddNamed(Notes, QStringLiteral("N2"), QStringLiteral("one room"), TID(), QStringLiteral("R1"));
    TDeleteRecordForm form;
    form.Initialize(Rooms, { QStringLiteral("R1") });
    TOwnedPtr<TDeleteRecordForm::TLinksTable> links = form.CollectLinks();
    ASSERT_TRUE(links);
    QStringList rows;
    for (int i = 0; i < links->RecordCount(); ++i) {
        links->SetCurrentRecordIndex(i);
        // Each row is written as identifier, table name and record name joined by colons.
        rows << links->Cur() + u':' + links->TableDisplayName->Value() + u':' + links->RecName->Value();
    }
    rows.sort();
    EXPECT_EQ(rows.count(QStringLiteral("N1:Notes:both rooms")), 2)
        << "once per field: " << rows.join(u' ').toStdString();
    EXPECT_EQ(rows.count(QStringLiteral("N2:Notes:one room")), 1);

    // A bad date shows the error and keeps the dialog.
    form.show();
    // An impossible date leaves the dialog open with result 0 and one error message; a valid date
    // then accepts, and ActualTo returns it.
    form.ceDate->SetText(QStringLiteral("31.02.2024"));
    form.btOK->click();
    EXPECT_EQ(form.result(), 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Messages->Texts.size(), 1u);
    form.ceDate->SetText(QStringLiteral("01.02.2024"));
    form.btOK->click();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(form.ActualTo(), EncodeDate(2024, 2, 1));

    TDeleteRecordForm shown;
    shown.Initialize(Rooms, { QStringLiteral("R1") });
    shown.show();
    QApplication::processEvents();
    EXPECT_TRUE(SavePicture(shown.grab().toImage(), QStringLiteral("delete_record_form.png")));
}

// ---------------------------------------------------------------------------
// Archive and load archives

TEST_F(GridCommandsTest, ArchiveDialogCancelLeavesTheChoiceUntouched)
{
    // Cancel must leave the choice as it was, even after the dialog's first option was set again.
    bool choice = false;
    WhenModal([](QWidget* AModal) {
        auto* form = static_cast<TToArchiveForm*>(AModal);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Архив"));
        EXPECT_TRUE(form->rb1->isChecked());
        EXPECT_TRUE(SavePicture(form->grab().toImage(), QStringLiteral("to_archive_form.png")));
        form->rb1->setChecked(true);
        form->btCancel->click();
    });
    EXPECT_FALSE(ToArchiveFormExecute(QStringLiteral("Архив"), choice));
    EXPECT_FALSE(choice);
    // Starting from true, choosing the second option and OK sets the choice to false.
    choice = true;
    WhenModal([](QWidget* AModal) {
        auto* form = static_cast<TToArchiveForm*>(AModal);
        form->rb2->setChecked(true);
        form->btOK->click();
    });
    EXPECT_TRUE(ToArchiveFormExecute(QStringLiteral("Архив"), choice));
    EXPECT_FALSE(choice);
}

TEST_F(GridCommandsTest, ArchivedOrdersComeBackWithLoadArchives)
{
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, {}, 1);
    AddOrder(QStringLiteral("O2"), { QStringLiteral("R2") }, {}, 0);
    AddOrder(QStringLiteral("O3"), { QStringLiteral("R3") }, {}, 0);
    MakeGrid(Orders);
    // A user filter leaves O1 and O2 shown; archiving acts only on the rows shown, so O3 stays.
    Grid->GridFilters()->AddIDs({ QStringLiteral("O1"), QStringLiteral("O2") }, gfkUser, agfmInclude, false);
    ASSERT_EQ(Grid->NodeCount(), 2);
    const QStringList before = DataFiles();
    WhenModal([](QWidget* AModal) { static_cast<TToArchiveForm*>(AModal)->btOK->click(); });
    ASSERT_TRUE(Commands()->Execute(Commands()->acArchive));
    const QStringList added = NewDataFiles(before);
    ASSERT_EQ(added.size(), 1);
    const QStringList actions = FileActions(added[0]);
    // One file holds the two order edits and one journal entry.
    EXPECT_EQ(actions.count(QStringLiteral("Orders.Edit")), 2) << actions.join(u' ').toStdString();
    EXPECT_EQ(actions.count(QStringLiteral("Log.Add")), 1) << "one journal entry";
    EXPECT_EQ(MessageBalloonHint()->Text().trimmed(), QStringLiteral("Records marked: 2."));
    ExpectBracketsClosed(Orders);
    // Nothing to mark the second time: no journal entry.
    const QStringList before2 = DataFiles();
    WhenModal([](QWidget* AModal) { static_cast<TToArchiveForm*>(AModal)->btOK->click(); });
    ASSERT_TRUE(Commands()->Execute(Commands()->acArchive));
    EXPECT_TRUE(NewDataFiles(before2).isEmpty());
    EXPECT_EQ(MessageBalloonHint()->Text().trimmed(), QStringLiteral("Records marked: 0."));

    // The compaction moves them into the archive.
    Grid.reset();
    for (TQelTable* table : Referenced)
        table->DecRefCount();
    Referenced.clear();
    ASSERT_TRUE(Db->Compound(false, false, 0));
    Db.reset();
    Db = OpenDb();
    Orders = static_cast<TOrdersTable*>(Db->Table(&OrdersTableSlot));
    EXPECT_FALSE(Orders->Locate(QStringLiteral("O1")));
    MakeGrid(Orders);
    TGridCommands* k = Commands();
    EXPECT_TRUE(Visible(k->acLoadArchives));
    ASSERT_NE(k->LoadArchivesButton(), nullptr);
    // The load-archives button and its separator are on the bar, with exactly one button for the
    // action.
    EXPECT_TRUE(k->SeparatorButton()->Visible());
    int archiveButtons = 0;
    for (int i = 0; i < k->CommandBar()->Buttons().Count(); ++i)
        archiveButtons += k->CommandBar()->Buttons()[i]->Action() == k->acLoadArchives;
    EXPECT_EQ(archiveButtons, 1);
    // Removing the right disables the action once UpdateLoadArchives runs; the right is put back
    // before loading.
    UserSession.Rights.remove(QStringLiteral("All.LoadArchives"));
    k->UpdateLoadArchives();
    EXPECT_FALSE(Enabled(k->acLoadArchives)) << "needs the right";
    UserSession.Rights.insert(QStringLiteral("All.LoadArchives"));
    k->UpdateLoadArchives();
    Messages->Answer = IDOK;
    Messages->Texts.clear();
    // Loading asks an OK/Cancel question, brings O1 back into the table and grid, and then hides
    // the action.
    ASSERT_TRUE(k->Execute(k->acLoadArchives));
    ASSERT_EQ(Messages->Texts.size(), 1u);
    EXPECT_EQ(Messages->Flags[0], unsigned(MB_OKCANCEL | MB_ICONQUESTION));
    EXPECT_TRUE(Orders->Locate(QStringLiteral("O1")));
    EXPECT_TRUE(Grid->VisibleIDs().contains(QStringLiteral("O1")));
    EXPECT_FALSE(Visible(k->acLoadArchives));
    // Hiding and showing the form again must not add a second load-archives button.
    Grid->SetFormShowing(false);
    Grid->SetFormShowing(true);
    archiveButtons = 0;
    for (int i = 0; i < k->CommandBar()->Buttons().Count(); ++i)
        archiveButtons += k->CommandBar()->Buttons()[i]->Action() == k->acLoadArchives;
    EXPECT_EQ(archiveButtons, 1) << "added once";
}

// An own-records-only user archives two orders: the other employee's one
// stays as it was and is named; the own one is archived.
TEST_F(GridCommandsTest, ArchiveSkipsAndNamesTheRecordsTheUserMayNotChange)
{
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, {}, 0);
    // O2 is added while the session's employee is E2, then the user becomes E1, so O2 belongs to
    // another user.
    UserSession.EmployeeID = QStringLiteral("E2");
    AddOrder(QStringLiteral("O2"), { QStringLiteral("R2") }, {}, 0);
    UserSession.EmployeeID = QStringLiteral("E1");
    TAccessItemAddits ownOnly;
    // Owner-only write extras apply to every table once RefreshUserAccess reads them.
    ownOnly.SetOwnerOnly(true);
    UserSession.WriteAddits = ownOnly;
    Orders->RefreshUserAccess();
    ASSERT_TRUE(Orders->Locate(QStringLiteral("O2")));
    // The other order's display name is read before the grid is built, since the refusal message
    // must name it.
    const QString otherName = Orders->CurrentDisplayName();
    MakeGrid(Orders);
    ASSERT_EQ(Grid->NodeCount(), 2);
    const QStringList before = DataFiles();
    Messages->Texts.clear();
    WhenModal([](QWidget* AModal) { static_cast<TToArchiveForm*>(AModal)->btOK->click(); });
    ASSERT_TRUE(Commands()->Execute(Commands()->acArchive));
    const QStringList added = NewDataFiles(before);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(FileActions(added[0]).count(QStringLiteral("Orders.Edit")), 1);
    // An order counts as archived when located, its InArchive not null, and its value 1.
    auto archived = [this](const char* AID) {
        return Orders->Locate(QLatin1String(AID)) && !Orders->InArchive()->IsNull()
            && Orders->InArchive()->Value() == 1;
    };
    EXPECT_TRUE(archived("O1"));
    EXPECT_FALSE(archived("O2"));
    EXPECT_EQ(MessageBalloonHint()->Text().trimmed(), QStringLiteral("Records marked: 1."));
    ASSERT_EQ(Messages->Texts.size(), 1u);
    EXPECT_TRUE(Messages->Texts[0].contains(otherName
        + QStringLiteral(": You do not have access to change records "
                         "related to other users")))
        << Messages->Texts[0].toStdString();
    ExpectBracketsClosed(Orders);
}

// A document type or a country typed into a cell in English is stored by
// its Russian name, as the card stores it.
TEST_F(GridCommandsTest, ANameTypedInPlaceInEnglishIsStoredByItsRussianName)
{
    TInterfaceLanguage english(LangEnglishUS);
    MakeGrid(Clients, { gfoForceEditing });
    ASSERT_TRUE(Grid->CellsEditable());
    // The document's and the citizenship's columns are minor ones.
    ASSERT_TRUE(Commands()->Execute(Commands()->acShowMinorFields));
    const int row = int(Grid->VisibleIDs().indexOf(QStringLiteral("C1")));
    ASSERT_GE(row, 0);
    struct TCase
    {
        TQelStringField* Field;
        const char* Typed;
        const char* Stored;
    };
    // Each case types the English text into the cell and expects the field to hold the Russian
    // name after posting.
    for (const TCase& c : { TCase { Clients->PassportKind, "Driving licence", "Водительское удостоверение" },
             TCase { Clients->Nationality, "germany", "Германия" } }) {
        SCOPED_TRACE(c.Typed);
        TGridColumn* column = Grid->FieldToColumn(c.Field);
        ASSERT_NE(column, nullptr);
        EXPECT_TRUE(Grid->Model()->setData(
            Grid->Model()->index(row, Grid->ColumnIndex(column)), QString::fromUtf8(c.Typed)));
        Grid->Post();
        ASSERT_TRUE(Clients->Locate(QStringLiteral("C1")));
        EXPECT_EQ(c.Field->Value(), QString::fromUtf8(c.Stored));
    }
}

// In service mode a guest's notes are typed in place: Enter (or the
// keypad's Enter) in the open editor saves the value and leaves the list
// where it was. No card opens, and Qt hears of no editor that its view does
// not hold.
TEST_F(GridCommandsTest, EnterInACellEditorSavesTheValueAndOpensNoCard)
{
    std::vector<TEditFormParams> cards;
    Clients->SetEditFormExecute([&cards](const TEditFormParams& AParams) { cards.push_back(AParams); });
    // Low-level mode makes the cells editable here, which the assert below checks.
    Session->SetLowLevelMode(true);
    MakeGrid(Clients);
    ASSERT_TRUE(Grid->CellsEditable());
    ASSERT_TRUE(Commands()->acEdit->isVisible()) << "Enter on the list itself opens the card";
    // Held in an optional so the handler can be restored before Kept is read.
    std::optional<TEditorWarnings> warnings(std::in_place);
    const int row = int(Grid->VisibleIDs().indexOf(QStringLiteral("C1")));
    ASSERT_GE(row, 0);
    const QModelIndex cell
        = Grid->Model()->index(row, Grid->ColumnIndex(Grid->FieldToColumn(Clients->Notes())));
    ASSERT_TRUE(cell.isValid());
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter }) {
        SCOPED_TRACE(key);
        const QString typed
            = key == Qt::Key_Return ? QStringLiteral("late arrival") : QStringLiteral("no pets");
        Grid->TreeList->scrollTo(cell);
        const QPoint at = Grid->TreeList->visualRect(cell).center();
        // A click and then a double click on the cell open its line editor.
        QTest::mouseClick(Grid->TreeList->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(Grid->TreeList->viewport(), Qt::LeftButton, {}, at);
        auto* editor = qobject_cast<QLineEdit*>(Grid->TreeList->indexWidget(cell));
        ASSERT_TRUE(editor) << "the double click opens the cell's editor";
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, key);
        QCoreApplication::processEvents();
        // Deleting the closed editor now makes any warning about an editor the view does not hold
        // come out before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Grid->Post();
        EXPECT_TRUE(cards.empty()) << "no card opens";
        EXPECT_FALSE(Grid->TreeList->Editing()) << "the editor is closed";
        EXPECT_EQ(Grid->TreeList->currentIndex().row(), row) << "the list stays where it was";
        ASSERT_TRUE(Clients->Locate(QStringLiteral("C1")));
        EXPECT_EQ(Clients->Notes()->Value(), typed);
    }
    // Restores the previous handler before reading Kept, which must be empty after both keys.
    warnings.reset();
    EXPECT_TRUE(TEditorWarnings::Kept.isEmpty()) << TEditorWarnings::Kept.join(u'\n').toStdString();
    // Enter on the list itself still opens the card.
    Grid->TreeList->setFocus();
    // Enter with no editor open goes to the list and opens the card once.
    Key(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(cards.size(), 1u);
    Session->SetLowLevelMode(false);
    Clients->SetEditFormExecute(TEditFormExecute());
}

// A value typed into a cell of a record the user may not change: nothing is
// begun or written and the message names the record; another record takes
// the same edit.
TEST_F(GridCommandsTest, AnInPlaceEditOfARecordTheUserMayNotChangeWritesNothing)
{
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("free"));
    AddNamed(Notes, QStringLiteral("N2"), QStringLiteral("frozen"));
    MakeGrid(Notes, { gfoForceEditing });
    ASSERT_TRUE(Grid->CellsEditable());
    const int nameColumn = Grid->ColumnIndex(Grid->FieldToColumn(Notes->Name()));
    auto rowOf = [this](const TID& AID) { return int(Grid->VisibleIDs().indexOf(AID)); };
    const QStringList before = DataFiles();
    Messages->Texts.clear();
    const QModelIndex frozen = Grid->Model()->index(rowOf(QStringLiteral("N2")), nameColumn);
    // setData on the frozen record is refused: no edit is begun, the post writes nothing, and one
    // message names the record.
    EXPECT_FALSE(Grid->Model()->setData(frozen, QStringLiteral("thawed")));
    EXPECT_FALSE(Notes->IsEditing());
    Grid->Post();
    EXPECT_TRUE(NewDataFiles(before).isEmpty());
    ASSERT_TRUE(Notes->Locate(QStringLiteral("N2")));
    EXPECT_EQ(Notes->Name()->Value(), QStringLiteral("frozen"));
    ASSERT_EQ(Messages->Texts.size(), 1u);
    EXPECT_TRUE(Messages->Texts[0].contains(QStringLiteral("frozen: You may not change this note")))
        << Messages->Texts[0].toStdString();

    // The free record takes the same kind of edit and writes one file.
    const QModelIndex free = Grid->Model()->index(rowOf(QStringLiteral("N1")), nameColumn);
    EXPECT_TRUE(Grid->Model()->setData(free, QStringLiteral("changed")));
    Grid->Post();
    EXPECT_EQ(NewDataFiles(before).size(), 1);
    ASSERT_TRUE(Notes->Locate(QStringLiteral("N1")));
    EXPECT_EQ(Notes->Name()->Value(), QStringLiteral("changed"));
}

// The service keys of the general settings show as a mask in a grid, and a
// search for a key's text finds nothing.
TEST_F(GridCommandsTest, ServiceKeysAreMaskedAndNeverSearchedInAGrid)
{
    Db->SetEnabledModules({ ModuleClients, 1, 26 });
    TQelTable* gen = Db->CheckTableCreated(&GenTableSlot);
    ASSERT_NE(gen, nullptr);
    gen->IncRefCount();
    Referenced.append(gen);
    // Each key's value carries the same marker text that the search and log checks look for below.
    const char* keys[] = { "DaDataOwnAPIKey", "WebApiKey", "AttachedFilesExternalServerYandexDiskToken" };
    {
        TUpdateBracket update(gen);
        // The table keeps one record: it is appended when empty and edited otherwise.
        if (gen->RecordCount() == 0)
            gen->Append();
        else
            gen->Edit();
        for (const char* key : keys)
            gen->FieldByName(QLatin1String(key))
                ->SetAsVariant(QStringLiteral("key-%1-7f3a").arg(QLatin1String(key)));
        gen->Post();
        update.End();
    }
    MakeGrid(gen);
    ASSERT_EQ(Grid->NodeCount(), 1);
    TGridNode* node = Grid->FindNodeByRecordIndex(0);
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        TQelField* field = gen->FieldByName(QLatin1String(key));
        ASSERT_TRUE(field->HasOption(foPassword));
        TGridColumn* column = Grid->FieldToColumn(field);
        ASSERT_NE(column, nullptr);
        // Made visible so the cell text is that of a column the grid shows.
        column->Visible = true;
        const QString text = Grid->CellText(node, column);
        EXPECT_FALSE(text.contains(QStringLiteral("7f3a"))) << text.toStdString();
        // The cell shows only asterisks, as many as the text's length, and none of the key.
        EXPECT_EQ(text, QString(text.size(), u'*'));
    }
    TTestLog log;
    // Searching for the marker finds no row, and the typed text does not reach the log.
    Grid->SearchBox()->setText(QStringLiteral("7f3a"));
    Grid->Fill(false);
    EXPECT_EQ(Grid->NodeCount(), 0);
    // The typed text never reaches the log.
    EXPECT_FALSE(log.Lines().join(u'\n').contains(QStringLiteral("7f3a")))
        << log.Lines().join(u'\n').toStdString();
    // Clearing the search brings the single record back.
    Grid->SearchBox()->setText(QString());
    Grid->Fill(false);
    EXPECT_EQ(Grid->NodeCount(), 1);
}

// ---------------------------------------------------------------------------
// Add, copy, edit, menus

TEST_F(GridCommandsTest, CopyQuestionOnlyWithBothHooksAndSubRecords)
{
    // O1's two living lines are the sub records that make the copy question possible.
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, {}, 2);
    std::vector<TAddFormParams> adds;
    std::vector<TEditFormParams> edits;
    const TAddFormExecute addHook = [&adds](const TAddFormParams& AParams) {
        adds.push_back(AParams);
        return true;
    };
    const TEditFormExecute editHook = [&edits](const TEditFormParams& AParams) { edits.push_back(AParams); };
    struct TCase
    {
        const char* Name;
        bool EditHook;
        int Answer;
        size_t Questions;
        size_t Adds;
        size_t Edits;
        int Orders;
    };
    // The question comes only with both hooks. Cancel stops everything; No makes a plain copy
    // through the add hook; Yes saves a full copy and opens it through the edit hook, so the order
    // count grows by one.
    const TCase cases[] = {
        { "add hook only", false, IDYES, 0, 1, 0, 1 },
        { "both, cancel", true, IDCANCEL, 1, 0, 0, 1 },
        { "both, no", true, IDNO, 1, 1, 0, 1 },
        { "both, yes", true, IDYES, 1, 0, 1, 2 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        adds.clear();
        edits.clear();
        Messages->Texts.clear();
        Messages->Answer = c.Answer;
        Orders->SetAddFormExecute(addHook);
        Orders->SetEditFormExecute(c.EditHook ? editHook : TEditFormExecute());
        const int ordersBefore = Orders->RecordCount();
        MakeGrid(Orders);
        Grid->SetSelectedIDs({ QStringLiteral("O1") });
        ASSERT_TRUE(Commands()->Execute(Commands()->acAddCopy));
        EXPECT_EQ(Messages->Texts.size(), c.Questions);
        if (c.Questions) {
            EXPECT_TRUE(Messages->Texts[0].startsWith(
                QStringLiteral("Current record has data in other tables. To create a full copy of the record "
                               "it needs to save the "
                               "record and open ot to edit.\n\nCreate a full copy of the record?\n")));
        }
        EXPECT_EQ(adds.size(), c.Adds);
        if (!adds.empty()) {
            EXPECT_EQ(adds[0].CopyBasedOn, QStringLiteral("O1"));
        }
        EXPECT_EQ(edits.size(), c.Edits);
        // Orders counts the orders after the case, the original included, so c.Orders minus one is
        // how many were added.
        EXPECT_EQ(Orders->RecordCount() - ordersBefore, c.Orders - 1);
    }
    Orders->SetAddFormExecute(TAddFormExecute());
    Orders->SetEditFormExecute(TEditFormExecute());
}

TEST_F(GridCommandsTest, ShowInTableOpensTheReferredRecordsThroughTheMainWindow)
{
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("one"), TID(), QStringLiteral("R1"),
        QStringLiteral("R2"));
    AddNamed(Notes, QStringLiteral("N2"), QStringLiteral("two"), TID(), QStringLiteral("R1"));
    MakeGrid(Notes);
    TGridColumn* column = Grid->FieldToColumn(Notes->RoomA->Name());
    ASSERT_NE(column, nullptr);
    Grid->SetSelectedIDs({ QStringLiteral("N1"), QStringLiteral("N2") });
    TGridCommands* k = Commands();
    // Without main window services Show in Table is disabled.
    k->ColumnHeaderPopup(column, QPoint(), false);
    EXPECT_FALSE(k->miShowInTable->isEnabled()) << "no main window";
    TServicesProbe services;
    k->ColumnHeaderPopup(column, QPoint(), false);
    // With the services installed but no view item for rooms it is still disabled; listing Rooms
    // enables it.
    EXPECT_FALSE(k->miShowInTable->isEnabled()) << "no view item for rooms";
    services.ItemTables.insert(Rooms);
    k->ColumnHeaderPopup(column, QPoint(), false);
    EXPECT_TRUE(k->miShowInTable->isEnabled());
    EXPECT_FALSE(k->miFillByValue->isEnabled()) << "fill by value waits for its unit";
    // Both selected notes have R1 in RoomA, so one identifier is shown, with the user filter kind,
    // and the selection stays.
    k->miShowInTable->trigger();
    EXPECT_EQ(services.Shown, Rooms);
    EXPECT_EQ(services.ShownIDs, TIDs({ QStringLiteral("R1") }));
    EXPECT_EQ(services.ShownKind, int(gfkUser));
    EXPECT_EQ(Grid->SelectedCount(), 2) << "the selection stays";
}

TEST_F(GridCommandsTest, DoubleClickOpensTheLinkedRecordOnlyOnTheLinkMarker)
{
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("one"), TID(), QStringLiteral("R2"));
    std::vector<TEditFormParams> opened;
    const TEditFormExecute open = [&opened](const TEditFormParams& AParams) { opened.push_back(AParams); };
    // Both tables get the same hook, so the table in each call shows which record opened.
    Rooms->SetEditFormExecute(open);
    Notes->SetEditFormExecute(open);
    MakeGrid(Notes);
    Grid->SetSelectedIDs({ QStringLiteral("N1") });
    TGridColumn* column = Grid->FieldToColumn(Notes->RoomA->Name());
    ASSERT_NE(column, nullptr);
    const QModelIndex index = Grid->Model()->IndexOf(Grid->FocusedNode(), Grid->ColumnIndex(column));
    const QRect cell = Grid->TreeList->visualRect(index);
    ASSERT_TRUE(cell.isValid());
    // Right after the grid moved the table's record a click on the marker
    // is an ordinary double click.
    opened.clear();
    // Right after the grid moved the record, a double click on the marker opens the note, not the
    // room.
    QTest::mouseDClick(
        Grid->TreeList->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 5, cell.center().y()));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Table, static_cast<TQelTable*>(Notes));
    // Moves the clock well past that moment, so the marker now opens the linked room.
    SetTime(2024, 2, 9, 13, 46, 0, 0); // well after the grid moved the record
    struct TCase
    {
        int X;
        const char* Table;
    };
    // Offsets of 2 and 14 pixels from the cell's left open the room; 1, 15 and 40 open the note.
    const TCase cases[]
        = { { 1, "Notes" }, { 2, "Rooms" }, { 14, "Rooms" }, { 15, "Notes" }, { 40, "Notes" } };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.X);
        opened.clear();
        QTest::mouseDClick(
            Grid->TreeList->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + c.X, cell.center().y()));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].Table->TableName(), QLatin1String(c.Table));
        EXPECT_EQ(opened[0].RecordID,
            QLatin1String(c.Table) == u"Rooms" ? QStringLiteral("R2") : QStringLiteral("N1"));
    }
    // Enter edits the record; not with gfoNoEditFormByDblClick.
    opened.clear();
    // Enter edits the focused note; with gfoNoEditFormByDblClick the same key opens nothing.
    Key(Qt::Key_Return, Qt::NoModifier);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].RecordID, QStringLiteral("N1"));
    MakeGrid(Notes, { gfoNoEditFormByDblClick });
    Grid->SetSelectedIDs({ QStringLiteral("N1") });
    opened.clear();
    Key(Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(opened.empty());
    Rooms->SetEditFormExecute(TEditFormExecute());
    Notes->SetEditFormExecute(TEditFormExecute());
}

TEST_F(GridCommandsTest, TheMoreMenuHasItsOrderAndItemsAfterPrintNeedASelection)
{
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("one"));
    MakeGrid(Notes);
    TGridCommands* k = Commands();
    // An item appended after Print is enabled only with a selection.
    QAction* extra = k->pmMore->addAction(QStringLiteral("Appended"));
    Grid->SetSelectedIDs({});
    Grid->UpdateCommands();
    EXPECT_FALSE(extra->isEnabled());
    Grid->SetSelectedIDs({ QStringLiteral("N1") });
    EXPECT_TRUE(extra->isEnabled());
    QStringList order;
    for (QAction* action : k->pmMore->actions())
        order << (action->isSeparator() ? QStringLiteral("-")
                : action->menu()        ? QStringLiteral("Additional")
                                        : action->objectName());
    EXPECT_EQ(order.join(u' '),
        QStringLiteral("- acAddCopy acImport acUniteSelectedRecords - acDelete - Additional - "
                       "acPrint - "));
    k->pmMore->popup(Grid->mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    EXPECT_TRUE(SavePicture(k->pmMore->grab().toImage(), QStringLiteral("grid_more_menu.png")));
    k->pmMore->hide();

    // Select All through Ctrl+A, in the tree list only.
    AddNamed(Notes, QStringLiteral("N2"), QStringLiteral("two"));
    Grid->TreeList->setFocus();
    Key(Qt::Key_A);
    EXPECT_EQ(Grid->SelectedCount(), 2);
    // Ctrl+C copies the focused cell's text.
    Key(Qt::Key_C);
    EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
}

TEST_F(GridCommandsTest, MinorFieldsKeepTheSelectionAndEditModeOpensTheFirstColumn)
{
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, {}, 0);
    AddOrder(QStringLiteral("O2"), { QStringLiteral("R2") }, {}, 0);
    MakeGrid(Orders, { gfoColumnAutoWidth });
    TGridCommands* k = Commands();
    Grid->SetSelectedIDs({ QStringLiteral("O2") });
    // Counts the visible columns before the minor fields are shown.
    const int columns = [this] {
        int n = 0;
        for (int i = 0; i < Grid->ColumnCount(); ++i)
            n += Grid->Columns(i)->Visible;
        return n;
    }();
    Grid->TreeList->setFocus();
    Key(Qt::Key_M);
    EXPECT_TRUE(k->acShowMinorFields->isChecked());
    int shown = 0;
    for (int i = 0; i < Grid->ColumnCount(); ++i)
        shown += Grid->Columns(i)->Visible;
    EXPECT_GT(shown, columns);
    EXPECT_EQ(Grid->SelectedIDs(), TIDs({ QStringLiteral("O2") }));
    // While minor fields are shown the first column is resized interactively; unchecking brings
    // back stretching.
    EXPECT_EQ(Grid->Header()->sectionResizeMode(0), QHeaderView::Interactive)
        << "no auto width while checked";
    Key(Qt::Key_M);
    EXPECT_FALSE(k->acShowMinorFields->isChecked());
    EXPECT_EQ(Grid->Header()->sectionResizeMode(0), QHeaderView::Stretch);

    // Ctrl+E: the edit mode with the focused cell's editor open.
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("one"));
    MakeGrid(Notes);
    Grid->SetSelectedIDs({ QStringLiteral("N1") });
    Grid->TreeList->setFocus();
    // Ctrl+E turns on edit mode and opens the focused cell's editor; posting leaves the mode.
    Key(Qt::Key_E);
    EXPECT_TRUE(Grid->EditingChecked());
    EXPECT_TRUE(Grid->CellsEditable());
    EXPECT_TRUE(Grid->TreeList->Editing());
    Grid->Post();
    EXPECT_FALSE(Grid->EditingChecked()) << "posting leaves the mode";
}

// The name is frozen at the grid's left, drawn by the band and hidden in the
// list: the edit mode opens its editor in the first column the list shows,
// even from a cell of the name, an editor the user sees, holding the value,
// and what is typed there is stored.
TEST_F(GridCommandsTest, EditModeOpensAnEditorTheUserSeesWhenTheFirstColumnIsFrozen)
{
    Remarks->BeginUpdate();
    Remarks->AppendWithID(QStringLiteral("R1"));
    Remarks->Name()->SetValue(QStringLiteral("first"));
    Remarks->Remark->SetValue(QStringLiteral("old remark"));
    Remarks->Post();
    Remarks->EndUpdate();
    MakeGrid(Remarks);
    ASSERT_NE(Grid->FixedBand(), nullptr);
    ASSERT_TRUE(Grid->FixedBand()->isVisible());
    const int nameColumn = Grid->ColumnIndex(Grid->FieldToColumn(Remarks->Name()));
    const int remarkColumn = Grid->ColumnIndex(Grid->FieldToColumn(Remarks->Remark));
    // The name column is hidden in the list because the fixed band draws it.
    ASSERT_TRUE(Grid->TreeList->isColumnHidden(nameColumn));
    Grid->SetSelectedIDs({ QStringLiteral("R1") });
    // Puts the current cell on the hidden name column, so edit mode must move to the first column
    // the list shows.
    Grid->TreeList->setCurrentIndex(Grid->TreeList->currentIndex().sibling(0, nameColumn));
    Grid->TreeList->setFocus();
    Key(Qt::Key_E);
    ASSERT_TRUE(Grid->EditingChecked());
    ASSERT_TRUE(Grid->TreeList->Editing());
    const QModelIndex current = Grid->TreeList->currentIndex();
    EXPECT_EQ(current.column(), remarkColumn);
    QWidget* widget = Grid->TreeList->indexWidget(current);
    ASSERT_NE(widget, nullptr);
    auto* editor = qobject_cast<QLineEdit*>(widget);
    // The editor may be the index widget itself or a line edit inside it.
    if (!editor)
        editor = widget->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_GT(editor->width(), 0);
    EXPECT_GT(editor->height(), 0);
    // The editor is on screen: it overlaps the visible part of the list.
    EXPECT_TRUE(Grid->TreeList->viewport()->rect().intersects(widget->geometry()));
    EXPECT_EQ(editor->text(), QStringLiteral("old remark"));

    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("new remark"));
    QTest::keyClick(editor, Qt::Key_Return);
    Grid->Post();
    ASSERT_TRUE(Remarks->Locate(QStringLiteral("R1")));
    EXPECT_EQ(Remarks->Remark->Value(), QStringLiteral("new remark"));
    EXPECT_EQ(Remarks->Name()->Value(), QStringLiteral("first"));
}

// ---------------------------------------------------------------------------
// Unite and the links window (the record selection dialog)

TEST_F(GridCommandsTest, UniteTurnsReferencesInEveryTableInOneTransaction)
{
    // Each order names one of the two selected clients; C3 is not selected.
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, { QStringLiteral("C1") }, 0);
    AddOrder(QStringLiteral("O2"), { QStringLiteral("R2") }, { QStringLiteral("C2") }, 0);
    AddNamed(Clients, QStringLiteral("C3"), QStringLiteral("Сидоров Сидор"));
    MakeGrid(Clients);
    Grid->SetSelectedIDs({ QStringLiteral("C2"), QStringLiteral("C1") });
    ASSERT_TRUE(Visible(Commands()->acUniteSelectedRecords));
    const QStringList before = DataFiles();
    int listed = -1;
    // The picker must list exactly the two selected clients; C1 is chosen as the target.
    WhenModal([&listed](QWidget* AModal) {
        auto* form = dynamic_cast<TGridForm*>(AModal);
        if (!form) {
            AModal->close();
            return;
        }
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Choose the record to merge the selected ones into"));
        listed = form->GridSubForm()->NodeCount();
        form->GridSubForm()->SetSelectedIDs({ QStringLiteral("C1") });
        form->btOK->click();
    });
    Messages->Answer = IDOK;
    ASSERT_TRUE(Commands()->Execute(Commands()->acUniteSelectedRecords));
    EXPECT_EQ(listed, 2) << "exactly the selected records";
    ASSERT_EQ(Messages->Texts.size(), 1u);
    EXPECT_EQ(Messages->Texts[0],
        QStringLiteral("Do you really want to merge the selected records (2) into one?\n\nThey are merged "
                       "throughout the database."));
    // C2 is gone and O2 now names C1, all in one file with one journal entry, and the selection is
    // left on C1.
    EXPECT_FALSE(Clients->Locate(QStringLiteral("C2")));
    ASSERT_TRUE(Orders->Locate(QStringLiteral("O2")));
    EXPECT_EQ(Orders->Clients->Value(), TIDs({ QStringLiteral("C1") })) << "the order now names the target";
    const QStringList added = NewDataFiles(before);
    ASSERT_EQ(added.size(), 1);
    const QStringList actions = FileActions(added[0]);
    EXPECT_EQ(actions.count(QStringLiteral("Clients.Delete")), 1) << actions.join(u' ').toStdString();
    EXPECT_GE(actions.count(QStringLiteral("Orders.Edit")), 1);
    EXPECT_EQ(actions.count(QStringLiteral("Log.Add")), 1) << "one journal entry";
    EXPECT_EQ(Grid->SelectedIDs(), TIDs({ QStringLiteral("C1") }));
    EXPECT_EQ(MessageBalloonHint()->Text().trimmed(), QStringLiteral("Done."));
    ExpectBracketsClosed(Clients);
}

// The merge picker's top is laid out as the client picker's, in either
// language: the search box ends short of the window's right edge, the quick
// filters stand under it, and each filter button holds its whole caption.
TEST_F(GridCommandsTest, TheMergePickersFiltersStandUnderTheSearchBoxAndFit)
{
    // The program's painters draw the filter buttons.
    QTemporaryDir work;
    // A global object with a temporary work path lets the program's painters draw the filter
    // buttons; the optional lets it be destroyed before the fixture's own settings are put back.
    TGlobalParams params;
    params.Arguments = { QStringLiteral("WorkPath=") + work.path() };
    std::optional<TGlobal> global(std::in_place, std::move(params));
    // The fixture's clock, sessions and hooks stay in force.
    const auto fixturesOwn = [this] {
        SetDateTimeObject(&ProgramClock);
        SetApplicationSession(Session.get());
        InstallModelTestHooks(&UserSession);
    };
    fixturesOwn();
    // An add hook returning false, so the client picker can offer a new record without one being
    // made.
    Clients->SetAddFormExecute([](const TAddFormParams&) { return false; });
    const auto expectLaidOut = [](TGridForm* AForm, const QString& AName) {
        SCOPED_TRACE(AName.toStdString());
        QCoreApplication::processEvents();
        TGridSubForm* grid = AForm->GridSubForm();
        QWidget* search = grid->SearchBox();
        ASSERT_TRUE(search->isVisible());
        const QRect box(search->mapTo(AForm, QPoint(0, 0)), search->size());
        // The search box must end at least 8 pixels short of the window's right edge.
        EXPECT_LE(box.right(), AForm->width() - 8) << "clear of the window's right edge";
        TButtonsControl* filters = grid->FastFiltersBar()->ButtonsControl();
        ASSERT_TRUE(filters->isVisible());
        const QRect row(filters->mapTo(AForm, QPoint(0, 0)), filters->size());
        int shown = 0;
        for (int i = 0; i < filters->Buttons().Count(); ++i) {
            TDifButton* button = filters->Buttons()[i];
            // Hidden buttons and buttons without a caption are skipped; at least one must be
            // checked.
            if (!button->Visible() || button->Caption().isEmpty())
                continue;
            ++shown;
            const QRect place = button->BoundsRect().ToQRect().translated(row.topLeft());
            SCOPED_TRACE(button->Caption().toStdString());
            EXPECT_GT(place.top(), box.bottom()) << "under the search box";
            EXPECT_LE(place.right(), AForm->width() - 1);
            // Each button is wide enough for its whole caption in the bar's font.
            EXPECT_LE(filters->fontMetrics().horizontalAdvance(button->Caption()), place.width());
        }
        EXPECT_GT(shown, 0);
        EXPECT_TRUE(AForm->grab().save(
            QDir(QCoreApplication::applicationDirPath()).filePath(AName + QStringLiteral(".png"))));
    };
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        SCOPED_TRACE(language);
        TInterfaceLanguage scoped(language);
        // The merge picker.
        MakeGrid(Clients);
        Grid->SetSelectedIDs({ QStringLiteral("C2"), QStringLiteral("C1") });
        bool seen = false;
        WhenModal([&](QWidget* AModal) {
            auto* form = dynamic_cast<TGridForm*>(AModal);
            if (!form) {
                AModal->close();
                return;
            }
            expectLaidOut(form, QStringLiteral("merge-picker-%1").arg(language));
            seen = true;
            form->btCancel->click();
        });
        EXPECT_TRUE(Commands()->Execute(Commands()->acUniteSelectedRecords));
        EXPECT_TRUE(seen);
        // The client picker.
        seen = false;
        WhenModal([&](QWidget* AModal) {
            auto* form = dynamic_cast<TGridForm*>(AModal);
            if (!form) {
                AModal->close();
                return;
            }
            EXPECT_TRUE(form->btNew->isVisible());
            expectLaidOut(form, QStringLiteral("client-picker-%1").arg(language));
            seen = true;
            form->btCancel->click();
        });
        TID client;
        // Cancelling the picker makes the call return false.
        EXPECT_FALSE(SelectRecordFormExecute(QStringLiteral("Client"), Clients, client));
        EXPECT_TRUE(seen);
    }
    Clients->SetAddFormExecute(TAddFormExecute());
    global.reset();
    fixturesOwn();
}

// Uniting deletes the merged record and changes the target: a record the
// user may not delete, or a target the user may not change, stops it with
// nothing written.
TEST_F(GridCommandsTest, AUniteTheUserMayNotDoStopsWithNothingWritten)
{
    struct TCase
    {
        const char* Locked;
        const char* Target;
        const char* Message;
    };
    // In the first case N2 cannot be deleted while N1 is the target; in the second N2 is the
    // target and cannot be changed; either way nothing is written.
    const TCase cases[] = {
        { "locked", "N1", "You may not delete this note" },
        { "frozen", "N2", "You may not change this note" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Locked);
        {
            // Every note from the previous case is deleted, so each case starts with just N1 and
            // N2.
            TUpdateBracket update(Notes);
            Notes->DeleteRecords(Notes->CollectAll());
            update.End();
        }
        AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("free"));
        AddNamed(Notes, QStringLiteral("N2"), QString::fromLatin1(c.Locked));
        MakeGrid(Notes);
        Grid->SetSelectedIDs({ QStringLiteral("N1"), QStringLiteral("N2") });
        const QStringList before = DataFiles();
        const TID target = QString::fromLatin1(c.Target);
        WhenModal([target](QWidget* AModal) {
            auto* form = dynamic_cast<TGridForm*>(AModal);
            if (!form) {
                AModal->close();
                return;
            }
            form->GridSubForm()->SetSelectedIDs({ target });
            form->btOK->click();
        });
        Messages->Texts.clear();
        Messages->Answer = IDOK;
        RunGuarded([this] { Commands()->UniteSelectedRecords(); });
        ASSERT_EQ(Messages->Texts.size(), 1u);
        EXPECT_TRUE(Messages->Texts[0].contains(QString::fromLatin1(c.Message)))
            << Messages->Texts[0].toStdString();
        EXPECT_TRUE(NewDataFiles(before).isEmpty());
        EXPECT_TRUE(Notes->Locate(QStringLiteral("N1")));
        EXPECT_TRUE(Notes->Locate(QStringLiteral("N2")));
        ExpectBracketsClosed(Notes);
    }
}

TEST_F(GridCommandsTest, TheLinksWindowOpensEachRowsOwnRecord)
{
    // N1 refers to R1 through both room fields and N2 through one, giving three rows.
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("both rooms"), TID(), QStringLiteral("R1"),
        QStringLiteral("R1"));
    AddNamed(Notes, QStringLiteral("N2"), QStringLiteral("one room"), TID(), QStringLiteral("R1"));
    std::vector<TEditFormParams> opened;
    Notes->SetEditFormExecute([&opened](const TEditFormParams& AParams) { opened.push_back(AParams); });
    TDeleteRecordForm form;
    form.Initialize(Rooms, { QStringLiteral("R1") });
    EXPECT_FALSE(form.rb2->isEnabled());
    QString caption;
    int rows = -1;
    bool readOnly = false;
    WhenModal([&](QWidget* AModal) {
        auto* window = dynamic_cast<TGridForm*>(AModal);
        if (!window) {
            AModal->close();
            return;
        }
        caption = window->windowTitle();
        TGridSubForm* grid = window->GridSubForm();
        rows = grid->NodeCount();
        readOnly = grid->ReadOnly();
        // Each row double-clicked as the user does.
        for (TGridNode* node : grid->AllNodes()) {
            const QRect cell = grid->TreeList->visualRect(grid->Model()->IndexOf(node, 0));
            QTest::mouseClick(grid->TreeList->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(grid->TreeList->viewport(), Qt::LeftButton, {}, cell.center());
        }
        window->btClose->click();
    });
    form.FindLinks();
    EXPECT_EQ(caption, QStringLiteral("Referring records"));
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(readOnly);
    ASSERT_EQ(opened.size(), 3u);
    QStringList ids;
    for (const TEditFormParams& params : opened) {
        EXPECT_EQ(params.Table, static_cast<TQelTable*>(Notes));
        ids << params.RecordID;
    }
    ids.sort();
    EXPECT_EQ(ids, QStringList({ QStringLiteral("N1"), QStringLiteral("N1"), QStringLiteral("N2") }));
    // After the window closes the dialog checks the links again and still refuses deleting.
    EXPECT_FALSE(form.rb2->isEnabled()) << "evaluated again";
    Notes->SetEditFormExecute(TEditFormExecute());
}

// ---------------------------------------------------------------------------
// Layout, caller command rules and the hooks of later units

TEST_F(GridCommandsTest, ThePanelTakesTheHeightOfWhatItShows)
{
    // Every button is hidden, so the bar must be hidden and empty in each case.
    const TGridFormOptions noButtons { gfoHideAddButton, gfoHideEditButton, gfoHideDeleteButton,
        gfoHideMoreCommandsButton, gfoHideShowMinorFieldsButton, gfoHideLoadArchivesButton };
    struct TCase
    {
        const char* Name;
        TGridFormOptions Options;
        // Height -1 means the search box's height, -2 that plus 20, 0 a hidden panel, and any
        // other value is the height itself.
        int Height; // -1: the search box's; 0: hidden
    };
    const TCase cases[] = {
        { "no quick filters", noButtons + TGridFormOptions { gfoHideFastFilters }, -1 },
        { "no search box", noButtons + TGridFormOptions { gfoHideSearchBox }, 20 },
        { "both", noButtons, -2 },
        { "nothing", noButtons + TGridFormOptions { gfoHideFastFilters, gfoHideSearchBox }, 0 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeGrid(Notes, c.Options);
        QWidget* panel = Grid->TopPanel();
        EXPECT_TRUE(Commands()->CommandBar()->isHidden());
        EXPECT_EQ(Commands()->CommandBar()->Buttons().Count(), 0);
        const QWidget* search = Grid->SearchBox();
        if (c.Height == 0) {
            EXPECT_TRUE(panel->isHidden());
            continue;
        }
        // The search box's height with equal margins above and below it: a box at y = 4 that is 22
        // high gives 30.
        const int boxHeight = 2 * search->y() + search->height();
        EXPECT_EQ(panel->height(), c.Height == -1 ? boxHeight : c.Height == -2 ? boxHeight + 20 : c.Height);
        // The quick filters bar ends at the panel's bottom edge.
        EXPECT_EQ(Grid->FastFiltersBar()->Bottom(), panel->height());
    }
    // With buttons the panel is at least as high as the bar.
    MakeGrid(Notes);
    // With buttons the panel is at least as high as the bar reaches.
    EXPECT_GE(Grid->TopPanel()->height(), Commands()->CommandBar()->geometry().bottom() + 1);
}

TEST_F(GridCommandsTest, CallerCommandsFollowTheirOptionsAndTheUpdateEvent)
{
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("one"));
    AddNamed(Notes, QStringLiteral("N2"), QStringLiteral("two"));
    int updates = 0;
    MakeGrid(Notes, {}, [&](TGridSubForm* AGrid) {
        // The three buttons are commands 0 to 2 and the menu item is command 3.
        AGrid->AddCommand(
            QStringLiteral("Single"), QString(), -1, nullptr, cpAfterMore, { coNeedSingleSelected });
        AGrid->AddCommand(QStringLiteral("Any"), QString(), -1, nullptr, cpAfterMore, { coNeedAnySelected });
        AGrid->AddCommand(
            QStringLiteral("Write"), QString(), -1, nullptr, cpAfterMore, { coNeedWriteAccess });
        AGrid->AddMenuItemCommand(QStringLiteral("Hidden by the event"), -1, nullptr);
        // Hides command 3, the menu item, whenever the commands are updated.
        AGrid->OnUpdateCommand = [](QWidget*, int AIndex, bool& AVisible, bool&) {
            if (AIndex == 3)
                AVisible = false;
        };
        AGrid->OnUpdateCommands = [&updates](QWidget*) { ++updates; };
    });
    TGridCommands* k = Commands();
    // One character per button: 1 for enabled, 0 for disabled.
    auto states = [&] {
        QString result;
        for (int i = 0; i < 3; ++i)
            result += k->CommandButton(i)->Enabled() ? u'1' : u'0';
        return result;
    };
    Grid->SetSelectedIDs({});
    // With no selection only the write command is on; one record turns all three on; two turn off
    // the single-record command; a read-only table also turns off the write command.
    EXPECT_EQ(states(), QStringLiteral("001"));
    Grid->SetSelectedIDs({ QStringLiteral("N1") });
    EXPECT_EQ(states(), QStringLiteral("111"));
    Grid->SetSelectedIDs({ QStringLiteral("N1"), QStringLiteral("N2") });
    EXPECT_EQ(states(), QStringLiteral("011"));
    UserSession.ReadOnlyTables.insert(QStringLiteral("Notes"));
    Grid->UpdateCommands();
    EXPECT_EQ(states(), QStringLiteral("010"));
    EXPECT_FALSE(k->CommandMenuItem(3)->isVisible());
    EXPECT_GT(updates, 0);
}

TEST_F(GridCommandsTest, PrintImportAndFillByValueRunThroughTheirHooks)
{
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("one"));
    AddNamed(Notes, QStringLiteral("N2"), QStringLiteral("two"));
    AddNamed(Notes, QStringLiteral("N3"), QStringLiteral("three"));
    int printed = 0;
    TIDs filled;
    QString fillCaption;
    TGridCommandHooks hooks;
    hooks.Print = [&printed](TGridSubForm*) { ++printed; };
    hooks.Import = [](TQelTable*, TIDs& AAdded) {
        AAdded = { QStringLiteral("N2"), QStringLiteral("N3") };
        return true;
    };
    hooks.FillByValue = [&](const QString& ACaption, TQelField*, const TIDs& ARecords) {
        fillCaption = ACaption;
        filled = ARecords;
        return true;
    };
    SetGridCommandHooks(hooks);
    MakeGrid(Notes);
    TGridCommands* k = Commands();
    EXPECT_TRUE(Enabled(k->acPrint));
    Grid->TreeList->setFocus();
    Key(Qt::Key_P);
    EXPECT_EQ(printed, 1);

    // Fill by value: the current record goes last.
    Grid->SetSelectedIDs({ QStringLiteral("N3"), QStringLiteral("N1") });
    ASSERT_EQ(Notes->Cur(), QStringLiteral("N1"));
    k->ColumnHeaderPopup(Grid->FieldToColumn(Notes->Name()), QPoint(), false);
    ASSERT_TRUE(k->miFillByValue->isEnabled());
    k->miFillByValue->trigger();
    EXPECT_EQ(fillCaption, QStringLiteral("Changing the values of ") + Notes->Name()->Caption());
    EXPECT_EQ(filled, TIDs({ QStringLiteral("N3"), QStringLiteral("N1") }));

    // Import: the added records alone, selected.
    k->Import();
    EXPECT_EQ(Grid->VisibleIDs(), TIDs({ QStringLiteral("N2"), QStringLiteral("N3") }));
    EXPECT_EQ(Grid->SelectedCount(), 2);
}

// The import wizard adds its records inside its own modal event loop; when
// it closes, the list shows the imported records (not an empty filter until
// the reset bar is clicked).
TEST_F(GridCommandsTest, AfterAnImportTheListShowsTheImportedRecords)
{
    // A second notes table with import allowed, so the import action shows for it.
    auto* guests = Db->CreateTable<TNotesTestTable>(
        QStringLiteral("NI"), QStringLiteral("ImportedNotes"), { qtoAllowImport });
    guests->IncRefCount();
    Referenced.append(guests);
    AddNamed(guests, QStringLiteral("E1"), QStringLiteral("Earlier one"));
    AddNamed(guests, QStringLiteral("E2"), QStringLiteral("Earlier two"));
    TIDs imported;
    TGridCommandHooks hooks;
    // The hook runs its own nested loop, as the wizard does, and adds three records in one bracket
    // inside that loop.
    hooks.Import = [&imported](TQelTable* ATable, TIDs& AAdded) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            TUpdateBracket update(ATable);
            for (const char* name : { "Anna", "Boris", "Clara" }) {
                ATable->Append();
                ATable->Name()->SetValue(QString::fromLatin1(name));
                ATable->Post();
                AAdded.append(ATable->Cur());
            }
            update.End();
            loop.quit();
        });
        loop.exec();
        imported = AAdded;
        return true;
    };
    SetGridCommandHooks(hooks);
    // The import command is offered on a page of the main window.
    QMainWindow window;
    Grid = std::make_unique<TGridSubForm>();
    Grid->Initialize(guests, TGridFormOptions { gfoWaitForRecordsFilled });
    window.setCentralWidget(Grid.get());
    window.resize(900, 360);
    window.show();
    QApplication::setActiveWindow(&window);
    Grid->SetFormShowing(true);
    TGridCommands* k = Commands();
    ASSERT_EQ(Grid->NodeCount(), 2);
    ASSERT_TRUE(Visible(k->acImport) && Enabled(k->acImport));

    ASSERT_TRUE(k->Execute(k->acImport));
    ASSERT_EQ(imported.size(), 3);
    // The list shows and selects exactly the imported records, and the reset bar shows that a
    // filter is on.
    EXPECT_EQ(Sorted(Grid->VisibleIDs()), Sorted(imported));
    EXPECT_EQ(Sorted(Grid->SelectedIDs()), Sorted(imported));
    EXPECT_TRUE(Grid->ResetFilterBar()->isVisibleTo(Grid.get()));
    ExpectRefilled(guests);
    QApplication::processEvents();
    EXPECT_TRUE(SavePicture(window.grab().toImage(), QStringLiteral("list-after-import.png")));
    // The reset bar brings back every record.
    Grid->ResetUserFilters();
    EXPECT_EQ(Grid->NodeCount(), 5);
    Grid.reset();
}

TEST_F(GridCommandsTest, HideAndInvertActionsWorkThroughUserFilters)
{
    for (const char* id : { "a", "b", "c", "d" })
        AddNamed(Notes, QLatin1String(id), QLatin1String(id));
    MakeGrid(Notes);
    TGridCommands* k = Commands();
    Grid->SetSelectedIDs({ QStringLiteral("a"), QStringLiteral("b") });
    // Hiding a and b leaves c and d, with one user filter, and inverting it shows a and b.
    ASSERT_TRUE(k->Execute(k->acHideSelected));
    EXPECT_EQ(Grid->VisibleIDs(), TIDs({ QStringLiteral("c"), QStringLiteral("d") }));
    EXPECT_TRUE(Enabled(k->acInvertFilter)) << "one user filter";
    ASSERT_TRUE(k->Execute(k->acInvertFilter));
    EXPECT_EQ(Grid->VisibleIDs(), TIDs({ QStringLiteral("a"), QStringLiteral("b") }));
    Grid->ResetUserFilters();
    Grid->SetSelectedIDs({ QStringLiteral("d"), QStringLiteral("b") });
    // Hiding the unselected rows keeps b and d and selects them again; inverting the selection
    // clears it.
    ASSERT_TRUE(k->Execute(k->acHideUnselected));
    EXPECT_EQ(Grid->VisibleIDs(), TIDs({ QStringLiteral("b"), QStringLiteral("d") }));
    EXPECT_EQ(Grid->SelectedCount(), 2) << "selected again";
    ASSERT_TRUE(k->Execute(k->acInvertSelection));
    EXPECT_EQ(Grid->SelectedCount(), 0);
}

TEST_F(GridCommandsTest, ManyRecordsAreCheckedAndDeletedUnderTheProgressWindow)
{
    AddManyNotes();
    MakeGrid(Notes, { gfoDeleteWithoutConfirm });
    // Every M note is selected and N1 is not.
    TIDs ids = Grid->VisibleIDs();
    ids.removeAll(QStringLiteral("N1"));
    Grid->SetSelectedIDs(ids);
    TProgressProbe probe;
    const QStringList before = DataFiles();
    Commands()->Delete();
    EXPECT_TRUE(probe.Texts.contains(QStringLiteral("Prepare to delete records...")));
    EXPECT_TRUE(probe.Texts.contains(QStringLiteral("Deleting records...")));
    // the bar went along the records, the text staying
    EXPECT_EQ(probe.BarMax, ids.size());
    EXPECT_GE(probe.BarPosition, ids.size() - 4);
    EXPECT_EQ(probe.Texts.last(), QStringLiteral("Deleting records..."));
    EXPECT_EQ(Grid->VisibleIDs(), TIDs({ QStringLiteral("N1") }));
    EXPECT_EQ(NewDataFiles(before).size(), 1);
    ExpectBracketsClosed(Notes);
}

TEST_F(GridCommandsTest, CancellingTheUniteStopsAfterTheRecordBeingMerged)
{
    // Ticks run on so that the progress window shows; it asks to cancel.
    struct TTickingClock : IClockProvider
    {
        IClockProvider* Base = nullptr;
        int64_t Ticks = 0;
        TDateTime Now() override { return Base->Now(); }
        int64_t TickCount() override { return Ticks += 1000; }
    } clock;
    struct TCancellingProgress : IProgressWindowFactory
    {
        TCancellingProgress() { SetProgressWindowFactory(this); }
        ~TCancellingProgress() override { SetProgressWindowFactory(nullptr); }
        std::unique_ptr<IProgressWindow> CreateProgressWindow(const TProgressData&) override
        {
            return std::make_unique<TProgressProbe::TWindow>(&Probe);
        }
        // Every pump asks to cancel, so the unite stops at its first chance.
        void ProcessMessages() override { TProgress::RequestCancel(); }
        TProgressProbe Probe;
    };
    // Six clients, all selected; C1 is chosen as the target.
    TIDs all { QStringLiteral("C1"), QStringLiteral("C2") };
    for (int i = 3; i <= 6; ++i) {
        AddNamed(Clients, QStringLiteral("C%1").arg(i), QStringLiteral("Client %1").arg(i));
        all << QStringLiteral("C%1").arg(i);
    }
    MakeGrid(Clients);
    Grid->SetSelectedIDs(all);
    WhenModal([](QWidget* AModal) {
        auto* form = dynamic_cast<TGridForm*>(AModal);
        if (!form) {
            AModal->close();
            return;
        }
        form->GridSubForm()->SetSelectedIDs({ QStringLiteral("C1") });
        form->btOK->click();
    });
    Messages->Answer = IDOK;
    // A balloon shown before the command, so the test can see that a cancelled unite shows none of
    // its own.
    ShowBalloonMessage(QStringLiteral("before"));
    const QStringList before = DataFiles();
    clock.Base = &Clock;
    SetClockProvider(&clock);
    {
        TCancellingProgress progress;
        ASSERT_TRUE(Commands()->Execute(Commands()->acUniteSelectedRecords));
    }
    SetClockProvider(&Clock);
    EXPECT_EQ(Grid->SelectedIDs(), TIDs({ QStringLiteral("C1") }));
    int left = 0;
    for (const TID& id : all)
        left += Clients->Locate(id) ? 1 : 0;
    // Five remain: one record was merged into C1, and then the unite stopped in one transaction.
    EXPECT_EQ(left, 5) << "one record merged, then the unite stopped";
    EXPECT_EQ(NewDataFiles(before).size(), 1);
    EXPECT_EQ(MessageBalloonHint()->Text().trimmed(), QStringLiteral("before."))
        << "no balloon when cancelled";
    ExpectBracketsClosed(Clients);
}

// The header menu's column goes when the columns are rebuilt while the menu
// is open; an item chosen afterwards must not reach the freed column.
TEST_F(GridCommandsTest, HeaderMenuItemsOutliveARebuiltColumn)
{
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, {}, 0);
    MakeGrid(Orders);
    TGridCommands* k = Commands();
    Grid->SetSelectedIDs({ QStringLiteral("O1") });
    Grid->TreeList->setFocus();
    Key(Qt::Key_M);
    ASSERT_TRUE(k->acShowMinorFields->isChecked());
    // Finds the first visible column whose field is minor.
    TGridColumn* minor = nullptr;
    for (int i = 0; i < Grid->ColumnCount() && !minor; ++i)
        if (Grid->Columns(i)->Visible && Grid->Columns(i)->Field()
            && Grid->Columns(i)->Field()->HasOption(foMinor))
            minor = Grid->Columns(i);
    ASSERT_NE(minor, nullptr);
    k->ColumnHeaderPopup(minor, QPoint(), false);
    // Ctrl+M again rebuilds the columns while the header menu still refers to the minor one; both
    // items must then leave the clipboard as it was.
    Key(Qt::Key_M);
    ASSERT_FALSE(k->acShowMinorFields->isChecked());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    k->miCopyFieldMacro->trigger();
    k->miShowInTable->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

// A cell linking several records: the user picks one of exactly those.
TEST_F(GridCommandsTest, DoubleClickOnSeveralLinkedRecordsPicksOneOfThem)
{
    // O1's location cell links two rooms.
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1"), QStringLiteral("R3") }, {}, 0);
    std::vector<TEditFormParams> opened;
    Rooms->SetEditFormExecute([&opened](const TEditFormParams& AParams) { opened.push_back(AParams); });
    MakeGrid(Orders);
    Grid->SetSelectedIDs({ QStringLiteral("O1") });
    TGridColumn* column = Grid->FieldToColumn(Orders->LocationNames);
    ASSERT_NE(column, nullptr);
    const QModelIndex index = Grid->Model()->IndexOf(Grid->FocusedNode(), Grid->ColumnIndex(column));
    const QRect cell = Grid->TreeList->visualRect(index);
    ASSERT_TRUE(cell.isValid());
    // Moves the clock past the moment the grid moved the record, so the marker opens the linked
    // record.
    SetTime(2024, 2, 9, 13, 46, 0, 0);
    QStringList listed;
    QString caption;
    WhenModal([&](QWidget* AModal) {
        auto* form = dynamic_cast<TGridForm*>(AModal);
        if (!form) {
            AModal->close();
            return;
        }
        caption = form->windowTitle();
        for (const TID& id : form->GridSubForm()->VisibleIDs())
            listed << id;
        form->GridSubForm()->SetSelectedIDs({ QStringLiteral("R3") });
        form->btOK->click();
    });
    QTest::mouseDClick(
        Grid->TreeList->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 5, cell.center().y()));
    listed.sort();
    // The picker lists exactly the order's two rooms under the rooms' caption, and choosing R3
    // opens R3.
    EXPECT_EQ(listed, QStringList({ QStringLiteral("R1"), QStringLiteral("R3") }));
    EXPECT_EQ(caption, Rooms->TableCaption());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Table, static_cast<TQelTable*>(Rooms));
    EXPECT_EQ(opened[0].RecordID, QStringLiteral("R3"));
    Rooms->SetEditFormExecute(TEditFormExecute());
}

// The links list names only what the user may read: a referring record he
// may not read is listed by its identifier alone.
TEST_F(GridCommandsTest, TheLinksListHidesTheNameOfAnUnreadableRecord)
{
    AddNamed(Notes, QStringLiteral("N1"), QStringLiteral("open"), TID(), QStringLiteral("R1"));
    // N2's name makes it unreadable, so its row must show the identifier alone.
    AddNamed(Notes, QStringLiteral("N2"), QStringLiteral("secret"), TID(), QStringLiteral("R1"));
    TDeleteRecordForm form;
    form.Initialize(Rooms, { QStringLiteral("R1") });
    TOwnedPtr<TDeleteRecordForm::TLinksTable> links = form.CollectLinks();
    ASSERT_TRUE(links);
    QStringList rows;
    for (int i = 0; i < links->RecordCount(); ++i) {
        links->SetCurrentRecordIndex(i);
        rows << links->Cur() + u':' + links->RecName->Value();
    }
    rows.sort();
    EXPECT_EQ(rows, QStringList({ QStringLiteral("N1:open"), QStringLiteral("N2:ID N2") }));
}

// The archive walks the grid's rows while its progress window lets events
// through; a refill of the grid meanwhile (a filter's timer) must not pull
// the rows from under it.
TEST_F(GridCommandsTest, ArchiveSurvivesARefillWhileItsProgressShows)
{
    Orders->BeginUpdate();
    for (int i = 0; i < 250; ++i) {
        // Identifiers are padded to three digits, A000 to A249, and keys are left unpadded.
        Orders->AppendWithID(QStringLiteral("A%1").arg(i, 3, 10, QLatin1Char('0')));
        Orders->Key->SetValue(QStringLiteral("A%1").arg(i));
        Orders->DateFrom->SetValue(EncodeDate(2024, 3, 1));
        Orders->DateTo->SetValue(EncodeDate(2024, 3, 4));
        Orders->Post();
    }
    Orders->EndUpdate();
    MakeGrid(Orders);
    ASSERT_EQ(Grid->NodeCount(), 250);
    struct TTickingClock : IClockProvider
    {
        IClockProvider* Base = nullptr;
        int64_t Ticks = 0;
        TDateTime Now() override { return Base->Now(); }
        int64_t TickCount() override { return Ticks += 1000; }
    } clock;
    struct TRefillingProgress : IProgressWindowFactory
    {
        TRefillingProgress() { SetProgressWindowFactory(this); }
        ~TRefillingProgress() override { SetProgressWindowFactory(nullptr); }
        std::unique_ptr<IProgressWindow> CreateProgressWindow(const TProgressData&) override
        {
            return std::make_unique<TProgressProbe::TWindow>(&Probe);
        }
        void ProcessMessages() override
        {
            // The search box's filter timer fires: fewer rows.
            if (Refills++ == 0) {
                Grid->GridFilters()->AddIDs({ QStringLiteral("A000") }, gfkUser, agfmInclude, false);
                Grid->Fill(false);
            }
        }
        TProgressProbe Probe;
        TGridSubForm* Grid = nullptr;
        int Refills = 0;
    };
    WhenModal([](QWidget* AModal) { static_cast<TToArchiveForm*>(AModal)->btOK->click(); });
    clock.Base = &Clock;
    SetClockProvider(&clock);
    {
        TRefillingProgress progress;
        progress.Grid = Grid.get();
        ASSERT_TRUE(Commands()->Execute(Commands()->acArchive));
        EXPECT_GT(progress.Refills, 0) << "the window showed";
    }
    SetClockProvider(&Clock);
    int archived = 0;
    for (int i = 0; i < Orders->RecordCount(); ++i)
        archived += Orders->InArchive()->HasValueAt(i) && Orders->InArchive()->ValueAt(i) == 1;
    // All 250 orders are archived though the grid shrank meanwhile.
    EXPECT_EQ(archived, 250);
    EXPECT_EQ(MessageBalloonHint()->Text().trimmed(), QStringLiteral("Records marked: 250."));
    ExpectBracketsClosed(Orders);
}

// "Yes" to the copy question copies the record asked about, even when the
// table's cursor moved while the question was open.
TEST_F(GridCommandsTest, FullCopyCopiesTheRecordAskedAbout)
{
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, {}, 2);
    AddOrder(QStringLiteral("O2"), { QStringLiteral("R2") }, {}, 0);
    struct TMovingBox : IMessageBoxService
    {
        TMovingBox() { Before = SetMessageBoxService(this); }
        ~TMovingBox() override { SetMessageBoxService(Before); }
        int ShowMessageBox(const QString&, const QString&, unsigned) override
        {
            // While the question is open the table's cursor moves to O2; Yes must still copy O1.
            Table->Locate(QStringLiteral("O2"));
            return IDYES;
        }
        int ShowCustomMessageBox(const TCustomMessageBox&) override { return 0; }
        IMessageBoxService* Before = nullptr;
        TQelTable* Table = nullptr;
    } box;
    box.Table = Orders;
    std::vector<TEditFormParams> edits;
    Orders->SetAddFormExecute([](const TAddFormParams&) { return true; });
    Orders->SetEditFormExecute([&edits](const TEditFormParams& AParams) { edits.push_back(AParams); });
    MakeGrid(Orders);
    Grid->SetSelectedIDs({ QStringLiteral("O1") });
    const TIDs before = Orders->CollectAll();
    ASSERT_TRUE(Commands()->Execute(Commands()->acAddCopy));
    TIDs added = Orders->CollectAll();
    for (const TID& id : before)
        added.removeAll(id);
    ASSERT_EQ(added.size(), 1);
    ASSERT_TRUE(Orders->Locate(added.first()));
    // The copy has O1's room, so it was made from the record asked about.
    EXPECT_EQ(Orders->Locations->Value(), TIDs({ QStringLiteral("R1") })) << "a copy of O1";
    ASSERT_EQ(edits.size(), 1u);
    Orders->SetAddFormExecute(TAddFormExecute());
    Orders->SetEditFormExecute(TEditFormExecute());
}

// A copy of a client with a card asks first whether the client has sub
// records, the users table among its sub tables, which nothing else holds:
// that look and the database's end log no error.
TEST_F(GridCommandsTest, ACopyOfAClientLogsNoErrorUpToTheDatabasesEnd)
{
    // The log is captured from before the grid is made until the database is destroyed.
    TTestLog log;
    std::vector<TAddFormParams> adds;
    Clients->SetAddFormExecute([&adds](const TAddFormParams& AParams) {
        adds.push_back(AParams);
        return true;
    });
    Clients->SetEditFormExecute([](const TEditFormParams&) {});
    MakeGrid(Clients);
    Grid->SetSelectedIDs({ QStringLiteral("C1") });
    ASSERT_TRUE(Commands()->Execute(Commands()->acAddCopy));
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].CopyBasedOn, QStringLiteral("C1"));
    // C1 has no sub records, so the copy is made without a question.
    EXPECT_TRUE(Messages->Texts.empty()) << "no sub records, no question";
    Clients->SetAddFormExecute(TAddFormExecute());
    Clients->SetEditFormExecute(TEditFormExecute());
    // The grid, the references and the database are released here so the database's end falls
    // inside the captured log.
    Grid.reset();
    for (TQelTable* table : Referenced)
        table->DecRefCount();
    Referenced.clear();
    Db.reset();
    // Error lines start with "E;"; there must be none.
    const QStringList errors = log.Lines().filter(QRegularExpression(QStringLiteral("^E;")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// ---------------------------------------------------------------------------
// A peer's commit while a long command waits in a nested event loop: the
// grid keeps its rows until the command ends, and the command acts on the
// records it started with.

TEST_F(GridCommandsTest, APeersCommitDuringTheArchiveWaitsAndTheShownRowsAreArchived)
{
    // H0 first, so that deleting it moves every record index after it;
    // enough records for the progress window to show.
    TIDs all { QStringLiteral("H0"), QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3") };
    // H0, A1 to A3, then H4 to H249: 250 orders, enough for the progress window.
    for (int i = 4; i < 250; ++i)
        all << QStringLiteral("H%1").arg(i);
    Orders->BeginUpdate();
    for (const TID& id : all) {
        Orders->AppendWithID(id);
        Orders->Key->SetValue(id);
        Orders->DateFrom->SetValue(EncodeDate(2024, 3, 1));
        Orders->DateTo->SetValue(EncodeDate(2024, 3, 4));
        Orders->Post();
    }
    Orders->EndUpdate();
    MakeGrid(Orders);
    // A user filter shows only A1 to A3, the rows to be archived.
    Grid->GridFilters()->AddIDs(
        { QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3") }, gfkUser, agfmInclude, false);
    ASSERT_EQ(Grid->NodeCount(), 3);
    WhenModal([this](QWidget* AModal) {
        // While the dialog is open the peer deletes H0 and adds P1.
        PeerCommitInLoop(Orders, QStringLiteral("P1"), QStringLiteral("H0"));
        static_cast<TToArchiveForm*>(AModal)->btOK->click();
    });
    TTickingClock clock(&Clock);
    TPumpingProgress progress;
    // Each pump of the progress window runs another peer commit adding P2.
    progress.OnPump = [this] { PeerCommitInLoop(Orders, QStringLiteral("P2")); };
    ASSERT_TRUE(Commands()->Execute(Commands()->acArchive));
    EXPECT_GT(progress.Pumps, 0) << "the window showed";
    TIDs archived;
    for (int i = 0; i < Orders->RecordCount(); ++i)
        if (Orders->InArchive()->HasValueAt(i) && Orders->InArchive()->ValueAt(i) == 1)
            archived << Orders->ID()->ValueAt(i);
    // Exactly the three shown rows are archived, and the peer's P1 is left as it came.
    EXPECT_EQ(Sorted(archived), TIDs({ QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3") }));
    EXPECT_TRUE(Orders->Locate(QStringLiteral("P1"))) << "the peer's record stays as it came";
    ExpectRefilled(Orders);
    ExpectBracketsClosed(Orders);
}

TEST_F(GridCommandsTest, APeersCommitDuringADeleteOfManyWaitsAndTheSelectedRecordsGo)
{
    AddManyNotes();
    MakeGrid(Notes);
    TIDs selected = Grid->VisibleIDs();
    selected.removeAll(QStringLiteral("N1"));
    // The peer deletes a selected record before the delete reaches it.
    selected.removeAll(QStringLiteral("M000"));
    // M000 is put first so the peer deletes it before the delete reaches it.
    selected.prepend(QStringLiteral("M000"));
    Grid->SetSelectedIDs(selected);
    ASSERT_EQ(Grid->SelectedCount(), 120);
    TLoopingMessageBox box;
    box.WhileOpen = [this] { PeerCommitInLoop(Notes, QStringLiteral("P1"), QStringLiteral("M000")); };
    TPumpingProgress progress;
    // Reads Pumps after it was incremented, so the first pump adds P2, the next P3, and so on.
    progress.OnPump
        = [this, &progress] { PeerCommitInLoop(Notes, QStringLiteral("P%1").arg(progress.Pumps + 1)); };
    ASSERT_TRUE(Commands()->Execute(Commands()->acDelete));
    ASSERT_EQ(box.Texts.size(), 1);
    // The question counts 120 records, the peer's delete not yet counted.
    EXPECT_EQ(box.Texts[0], QStringLiteral("Delete selected records (120)?"));
    EXPECT_GT(progress.Pumps, 0) << "the window showed";
    TIDs left = Notes->CollectAll();
    for (const TID& id : selected)
        EXPECT_FALSE(left.contains(id)) << id.toStdString();
    EXPECT_TRUE(left.contains(QStringLiteral("N1")));
    EXPECT_TRUE(left.contains(QStringLiteral("P1")));
    EXPECT_EQ(Sorted(Grid->VisibleIDs()), Sorted(left));
    ExpectRefilled(Notes);
    ExpectBracketsClosed(Notes);
}

TEST_F(GridCommandsTest, APeersCommitDuringAUniteWaitsAndTheChosenRecordsAreUnited)
{
    AddNamed(Clients, QStringLiteral("C3"), QStringLiteral("Client 3"));
    AddNamed(Clients, QStringLiteral("C4"), QStringLiteral("Client 4"));
    // O1 names C4, one of the records to be merged.
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, { QStringLiteral("C4") }, 0);
    MakeGrid(Clients);
    Grid->SetSelectedIDs({ QStringLiteral("C2"), QStringLiteral("C3"), QStringLiteral("C4") });
    WhenModal([this](QWidget* AModal) {
        auto* form = dynamic_cast<TGridForm*>(AModal);
        if (!form) {
            AModal->close();
            return;
        }
        // C1 leaves: the records after it change their indexes.
        PeerCommitInLoop(Clients, QStringLiteral("P1"), QStringLiteral("C1"));
        form->GridSubForm()->SetSelectedIDs({ QStringLiteral("C3") });
        form->btOK->click();
    });
    TLoopingMessageBox box;
    box.WhileOpen = [this] { PeerCommitInLoop(Clients, QStringLiteral("P2")); };
    TTickingClock clock(&Clock);
    TPumpingProgress progress;
    progress.OnPump = [this] { PeerCommitInLoop(Clients, QStringLiteral("P3")); };
    ASSERT_TRUE(Commands()->Execute(Commands()->acUniteSelectedRecords));
    ASSERT_EQ(box.Texts.size(), 1);
    EXPECT_TRUE(
        box.Texts[0].startsWith(QStringLiteral("Do you really want to merge the selected records (3)")));
    // C2 and C4 were merged into C3, the peer's P1 and P2 remain, and O1 now names C3.
    EXPECT_EQ(Sorted(Clients->CollectAll()),
        TIDs({ QStringLiteral("C3"), QStringLiteral("P1"), QStringLiteral("P2") }));
    ASSERT_TRUE(Orders->Locate(QStringLiteral("O1")));
    EXPECT_EQ(Orders->Clients->Value(), TIDs({ QStringLiteral("C3") }));
    EXPECT_EQ(Grid->SelectedIDs(), TIDs({ QStringLiteral("C3") }));
    EXPECT_EQ(Sorted(Grid->VisibleIDs()), Sorted(Clients->CollectAll()));
    ExpectRefilled(Clients);
    ExpectBracketsClosed(Clients);
}

TEST_F(GridCommandsTest, APeersCommitDuringTheCopyQuestionWaitsAndTheAskedRecordIsCopied)
{
    // H0 comes first, so the peer deleting it shifts the other orders' indexes.
    AddOrder(QStringLiteral("H0"), { QStringLiteral("R3") }, {}, 0);
    AddOrder(QStringLiteral("O1"), { QStringLiteral("R1") }, {}, 2);
    AddOrder(QStringLiteral("O2"), { QStringLiteral("R2") }, {}, 0);
    std::vector<TEditFormParams> edits;
    Orders->SetAddFormExecute([](const TAddFormParams&) { return true; });
    Orders->SetEditFormExecute([&edits](const TEditFormParams& AParams) { edits.push_back(AParams); });
    MakeGrid(Orders);
    Grid->SetSelectedIDs({ QStringLiteral("O1") });
    TLoopingMessageBox box;
    box.Answer = IDYES;
    // While the copy question is open the peer deletes H0 and adds P1.
    box.WhileOpen = [this] { PeerCommitInLoop(Orders, QStringLiteral("P1"), QStringLiteral("H0")); };
    const TIDs before = Orders->CollectAll();
    ASSERT_TRUE(Commands()->Execute(Commands()->acAddCopy));
    ASSERT_EQ(box.Texts.size(), 1);
    TIDs added = Orders->CollectAll();
    for (const TID& id : before)
        added.removeAll(id);
    // P1 is the peer's record, so after removing it the only record left in the list is the copy.
    added.removeAll(QStringLiteral("P1"));
    ASSERT_EQ(added.size(), 1);
    ASSERT_TRUE(Orders->Locate(added.first()));
    EXPECT_EQ(Orders->Locations->Value(), TIDs({ QStringLiteral("R1") })) << "a copy of O1";
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(Sorted(Grid->VisibleIDs()), Sorted(Orders->CollectAll()));
    ExpectRefilled(Orders);
    Orders->SetAddFormExecute(TAddFormExecute());
    Orders->SetEditFormExecute(TEditFormExecute());
}
