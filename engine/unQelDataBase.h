// The database: one folder of files shared by several computers, no server.
//
// TQelDataBase owns the table objects of every registered table kind (it
// creates them, empty, when it opens; a table reads its files on its first
// reference), and it is the single writer of change sets: every committed
// change of any table goes into the open transaction, and the outermost
// EndTransaction writes it at once as one transaction file in the data
// folder (with a copy in the backups folder, when that is a folder). A
// table loading later replays the transaction files whose names admit it
// (ApplyTransactions).
//
// Folder layout (Path ends with "/"): Path (the caller's "State.ini" lives
// here), DataPath = Path + data sub-folder + "/" (table, period and
// transaction files), Path + "Backups/", Path + table name + "Files/".
//
// A database made by the plain constructor has no folder: it keeps its
// changes in memory (the outermost EndTransaction writes nothing) and lists
// no transaction files. Tables of tests and tools use it.
//
// Transaction file names never go back and never replace a file (see
// engine/unQelTransactionNames.h); the files are listed and replayed in
// ordinal, case-insensitive name order, so every computer replays the same
// files in the same order.
//
// Not thread-safe: used on the user interface thread only; the bracket and
// journal locks are nesting counters.
#pragma once

#include "common/cuFileSystem.h"
#include "engine/unQelDataBaseServices.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTakeBack.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TIniFile;
class TQelTransaction;
class TTransactionReadAhead;
struct TTransactionFileRead;
enum class TCompoundOutcome : int;
enum class TFileKind;
class TCompoundLock;
struct TCompoundJournal;
class TOpenFolder;
class TKnot;

// Called after each transaction file written by this process, with its
// name without folder. The user action log table installs its receiver
// here and clears it when it is freed.
using TDataBaseTransactionSaved = std::function<void(const QString& AFileName)>;
TDataBaseTransactionSaved& OnDataBaseTransactionSaved();

// Raised when the database folder's path no longer leads to the folder the
// database opened (TQelDataBase::OpenDataBaseFolder).
QUORVIN_DECLARE_EXCEPTION(EDataBaseFolderReplaced, EInOutError)

class TQelDataBase : public IQelDataBaseServices
{
public:
    // A database without a folder (in memory).
    TQelDataBase();
    // Opens the folder APath (with or without a trailing "/"): the data
    // folder APath + ADataSubPath (APath itself when ADataSubPath is
    // empty) is created when missing; then one table is created for each
    // descriptor (nullptr: the global registry), those with qtoLoadFirst
    // first; then the versions of the table files are read from AIniFile
    // (not owned; may be nullptr). ASkipLastTransactions newest
    // transaction files are ignored by every replay. ATableDescriptors must
    // outlive the database.
    static std::unique_ptr<TQelDataBase> CreateEx(const QString& APath, const QString& ADataSubPath,
        TIniFile* AIniFile, const TQelTableDescriptors* ATableDescriptors = nullptr,
        int ASkipLastTransactions = 0);
    // Frees the tables, the last created first, and clears their slots.
    // Writes no file.
    ~TQelDataBase() override;
    TQelDataBase(const TQelDataBase&) = delete;
    TQelDataBase& operator=(const TQelDataBase&) = delete;

    // --- Folder

    const QString& Path() const { return FPath; }
    const QString& DataPath() const { return FDataPath; }
    // Path + "Backups/" (empty without a folder), for messages: backups
    // are written only in the folder OpenBackupsFolder holds open.
    QString BackupsPath() const;
    // The folder "Backups" of the database folder held open, to write
    // backups in (made first when missing): opened by that name from the
    // database folder (OpenDataBaseFolder: refused with
    // EDataBaseFolderReplaced where its path no longer leads there)
    // following no link, so that every backup lands in that very folder
    // whatever is put in place of its name meanwhile. nullptr without a
    // folder, and when the name is no folder (a link, whatever it leads to,
    // a FIFO, a device, a plain file, a socket): no backup is kept then. The first such look of
    // this database object logs the warning
    // "DataBase.BackupsNotFolder <path> (link|fifo|device|file|other)"; a
    // compaction the user runs that skips a copy so says it once, in the
    // interface's language. Raises EInOutError when a folder of that name
    // cannot be made or opened (no right to it).
    std::unique_ptr<TOpenFolder> OpenBackupsFolder();
    // Writes AData as the backup AName (a name, no folder) in
    // OpenBackupsFolder, replacing a file of that name; nothing when no
    // backup is kept. Raises EInOutError when it cannot be written.
    void SaveBackupFile(const QString& AName, QByteArrayView AData);
    // The database folder, the very folder Open opened and holds open for
    // the session: opened by its path (every link in it followed, as at the
    // start) and checked to be the folder held (the same device and inode,
    // of the folder held looked at now: held, its number can be neither
    // reused nor changed), so that what is done through it is done there,
    // whatever is put in place of its name after this look. A path that now
    // leads to another folder (a link another member put in place of the
    // folder's name, a folder renamed to it or made anew, a share mounted
    // again since) or to none raises EDataBaseFolderReplaced, whose text
    // says so: nothing is then done through the folder held either. nullptr
    // without a folder; raises EInOutError when it cannot be opened or
    // examined.
    std::unique_ptr<TOpenFolder> OpenDataBaseFolder();
    // The data folder, the very folder Open opened and holds open for the
    // session, once OpenDataBaseFolder took the database folder (raising as
    // it does): opened by its path (a data folder that was a link at Open,
    // as an administrator may make it, is followed as then) and checked to
    // be the data folder held, so that a link another member put in its
    // place, or another folder, raises EDataBaseFolderReplaced (naming the
    // data folder) and nothing is written through it. nullptr without a
    // folder; raises EInOutError when it cannot be opened or examined.
    // Commits are written in it.
    std::unique_ptr<TOpenFolder> OpenDataFolder();
    // Path + table name + "Files/".
    QString AttachedFilesPath(const TQelCustomTable* ATable) const;
    TIniFile* IniFile() const { return FIniFile; }
    // The name under which the caller knows the database (notices only).
    const QString& Account() const { return FAccount; }
    void SetAccount(const QString& AValue) { FAccount = AValue; }
    bool BackupDataFiles() const { return FBackupDataFiles; }
    void SetBackupDataFiles(bool AValue) { FBackupDataFiles = AValue; }
    bool BackupTransactions() const { return FBackupTransactions; }
    void SetBackupTransactions(bool AValue) { FBackupTransactions = AValue; }
    int SkipLastTransactions() const { return FSkipLastTransactions; }
    bool Destroying() const { return FDestroying; }
    // While the database opens: CreateEx's own reads (the general
    // settings) and the reads of the start that the caller marks so (the
    // users' table at the login). A table that cannot be read then says
    // that the database is not open (TableNotReadOutcome).
    bool Opening() const { return FOpening; }
    void SetOpening(bool AValue) { FOpening = AValue; }

    // --- Tables

    // Creates a table of class T for this database and registers it
    // (tables that are not registered kinds: marks, groups, tests).
    template <class T>
    T* CreateTable(const QString& ACharName, const QString& AName, const TQelTableOptions& AOptions = {})
    {
        TOwnedPtr<T> table = TQelTable::CreateEx<T>(this, ACharName, AName, AOptions);
        T* result = table.get();
        AddTable(TOwnedPtr<TQelTable>(table.release()));
        return result;
    }
    // Registers a table made for this database; the database owns it. A
    // second table of a registered name is owned too, but TableByName keeps
    // answering the first.
    TQelTable* AddTable(TOwnedPtr<TQelTable> ATable, const TQelTableSlot* ASlot = nullptr);
    // Creates the table of a descriptor: the slot holds the table while it
    // is being set up (code running then finds it there); a failure clears
    // the slot and passes on.
    TQelTable* CreateTable(const TQelTableDescriptor* ADescriptor);
    TQelTable* CreateTable(const TQelTableSlot* ASlot, const TQelTableClass* ATableClass,
        const QString& ACharName, const QString& AName, const TQelTableOptions& AOptions);
    // Creates the table of the slot when the slot is still empty (a table
    // that needs another registered table during its own set-up), from the
    // descriptor of the registry the database was opened with, else of the
    // global registry. Nothing when neither has the slot.
    TQelTable* CheckTableCreated(const TQelTableSlot* ASlot);
    // The table of a slot (the table variable); nullptr when none.
    TQelTable* Table(const TQelTableSlot* ASlot) const { return FSlots.Table(ASlot); }
    // The slot of the table at AIndex (nullptr for tables not created from a slot).
    const TQelTableSlot* TableVars(int AIndex) const { return FTableVars.at(size_t(AIndex)); }

    TQelTable* TableByName(const QString& AName, bool ANeed = false) const override;
    // Position in the registry; -1 when absent or empty.
    int IndexOfTableByName(const QString& ATableName) const;
    // Position of the first table with that caption (case-sensitive); -1
    // when absent or empty.
    int IndexOfTableByCaption(const QString& ATableCaption) const;
    int TableCount() const override { return int(FTables.size()); }
    // Under the busy cursor, asks every table in registry order whether it
    // refers to AToRecords of AToTable (TQelTable::GetLinksTo, the arguments
    // passed on). Without ALinks the first hit answers; with it every table
    // adds its links.
    bool HasLinksTo(TQelTable* AToTable, const TIDs& AToRecords, TQelLinks* ALinks, bool AAddTargetRecords);
    TQelTable* Tables(int AIndex) const override { return FTables.at(size_t(AIndex)).get(); }
    // Tables of the job-table kind: no table class of this system is one.
    int JobTableCount() const { return 0; }

    const TID& DataBaseID() const override { return FDataBaseID; }
    void SetDataBaseID(const TID& AValue) { FDataBaseID = AValue; }
    int DataBaseVersion() const override { return FDataBaseVersion; }
    void IncDataBaseVersion() override { ++FDataBaseVersion; }

    // --- Transactions

    void BeginTransaction(TQelTransactionPriority APriority) override;
    // Closes a bracket; the outermost writes the transaction file in the
    // data folder of the database folder opened (OpenDataFolder). When it
    // is not written, the failure is raised: EDataBaseFolderReplaced (and
    // nothing written anywhere) where the path no longer leads to that
    // folder, else the report of TQelTransaction::SaveToNewFile (the change
    // file and the system's reason). The bracket is closed and every record
    // the transaction changed is put back in memory as it was before
    // (NoteTransactionAdd, -Edit, -Delete), each at its row, nothing read
    // from the folder: memory never holds a change that no file holds, and
    // the tables keep every record they held. A failing backup copy alone
    // is only logged and shown.
    void EndTransaction() override;
    // The tables tell the open transaction what it takes to put a record
    // back should its commit not be written (nothing outside a transaction
    // or without a folder), in the order of the changes:
    // - NoteTransactionAdd: the record AID was added.
    // - NoteTransactionEdit: ABefore holds the fields a posted edit changed,
    //   each with its value before the edit as a table file writes it; a
    //   field this transaction noted for the record keeps its first value.
    // - NoteTransactionDelete: ABefore, the record's stored values as the
    //   delete found them (before the pending edit it dropped), and ARow,
    //   its row among the records left in the table.
    // Edits and deletes of a record the transaction added note nothing: its
    // removal takes them back.
    void NoteTransactionAdd(TQelTable* ATable, const TID& AID);
    void NoteTransactionEdit(TQelTable* ATable, const TID& AID, TKnotHolder ABefore);
    void NoteTransactionDelete(TQelTable* ATable, const TID& AID, int ARow, TKnotHolder ABefore);
    // The changes noted for the open transaction, and the field values they
    // hold.
    int TransactionChangeCount() const { return FTakeBack.ChangeCount(); }
    int TransactionNotedValueCount() const { return FTakeBack.NotedValueCount(); }
    // A step that must follow the open transaction only once it is written
    // (a change of files outside the data folder that its records name,
    // such as attached files renamed for a uniting): run by the outermost
    // EndTransaction after the transaction file is written (or when the
    // bracket wrote nothing), in the order given; dropped unrun when the
    // transaction is not written and its records are taken back, so that
    // the files stay as the records are. A step that fails is logged and
    // shown, never raised as if the commit had failed; the next steps run.
    // Outside a transaction the step runs at once (and may raise).
    void RunAfterCommit(std::function<void()> AStep);
    TQelTransaction* Transaction() const override { return FTransaction.get(); }
    int TransactionUpdateCount() const override { return FTransactionUpdateCount; }
    TQelTransactionPriority TransactionPriority() const { return FTransactionPriority; }
    // A transaction of a priority other than qtpLow was written.
    bool TransactionsToUploadExists() const { return FTransactionsToUploadExists; }

    // Lists the transaction files of the data folder once (cached until the
    // next written transaction or ResetLoadedTransactions); outside a
    // compaction a name "*.ts" that leads to no regular file is left out
    // and said once a session, all such names of the listing in one
    // message (NoteNotRegularDataFile). The stamps
    // (size, modification time) of the knot table files are taken just
    // before, so that a load can tell whether the listing is still valid for
    // the file it reads (TableFileListed).
    void NeedLoadedTransactions();
    void ResetLoadedTransactions();
    // Whether the file a load reads for the knot table file AFileName
    // (TableFileToRead) is the one the current listing was taken against.
    // False when it was replaced since (another computer compacted): the
    // listing may then hold transactions that file already holds, and must
    // be taken again (RenewLoadedTransactions) before the file is read.
    // False too when a compaction journal was committed since, so that the
    // load reads what every computer reads now.
    bool TableFileListed(const QString& AFileName);
    // TableFileListed for every table file a load of ATable reads (those
    // it needs loaded).
    bool TableFilesListed(TQelTable* ATable);
    // Whether the current listing found the knot table file AFileName (a
    // load that then finds none reads again from a fresh listing).
    bool TableFileWasListed(const QString& AFileName) const { return FListedTableFiles.contains(AFileName); }
    // Takes the listing again. During a compaction its listing is fixed:
    // raises EInOutError instead.
    void RenewLoadedTransactions();
    // The names listed (NeedLoadedTransactions first).
    QStringList LoadedTransactionNames();
    int TransactionCount();
    // Reads the listed transaction files that admit the table and are not
    // read yet (a load calls this before it changes the table, so that a
    // file it cannot read leaves the table as it was). A file that cannot
    // be accepted is logged, shown and left out, as ever. False when a
    // listed file that admits the table is gone before it is read (a
    // compaction elsewhere folded it into a table file newer than the one
    // read, an undo deleted it, or the folder went away for a moment): the
    // caller reads the table again against a fresh listing
    // (RenewLoadedTransactions), which refuses a folder that is gone. A
    // listed name that no file can be opened by (its bytes are no text of
    // the file names' encoding) is skipped and logged. A file the file
    // system cannot read now (a read, or a look at its name in the data
    // folder held, that fails for a reason other than the rights to read it
    // or the name being gone) raises EReadProtectedFile: the table, the
    // file and the reason, what holds (TableNotReadOutcome) and the way out.
    bool ReadTransactionsFor(TQelTable* ATable);
    // Accepts the files ReadTransactionsFor read (checked against the
    // database's identifier as it is now) and replays the listed files that
    // admit the table onto it. Reads no file unless the listing was taken
    // anew since (then as ReadTransactionsFor, raising EInOutError for a
    // file gone).
    void ApplyTransactions(TQelTable* ATable);
    // Starts reading the files ApplyTransactions will replay onto ATable
    // on other threads (TTransactionReadAhead), so that they are read while
    // the table's own files are; ApplyTransactions takes them over. Only
    // the reading runs ahead: every file is still accepted, logged and
    // applied there, in name order. DropTransactionsReadAhead waits for the
    // reads under way and drops them (a load that ends early).
    void ReadTransactionsAhead(TQelTable* ATable);
    void DropTransactionsReadAhead();

    // The newest program version seen in a loaded file.
    void NoteLoadedAppVersion(int AMajor, int AMinor);
    int MostNewestLoadedAppVersionMajor() const { return FMostNewestLoadedAppVersionMajor; }
    int MostNewestLoadedAppVersionMinor() const { return FMostNewestLoadedAppVersionMinor; }
    bool LoadedFormatIsDeprecated() const { return FLoadedFormatIsDeprecated; }

    // --- Journal

    // Writes the information line "LogUserAction <action> <record>" and
    // hands the entry to OnLogUserAction, unless the journal is locked.
    void LogUserAction(
        int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails) override;
    int LoggingLockCount() const override { return FLoggingLockCount; }
    void LockLogging() { ++FLoggingLockCount; }
    // An unbalanced call logs "DataBase.UnlockLogging LoggingLockCount".
    void UnlockLogging();
    // Unlocks, then logs the action with ACustomText as details.
    void UnlockLogging(int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ACustomText);

    // Where journal entries go: the user action log table installs itself
    // here. Empty: entries are dropped.
    std::function<void(int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails)>
        OnLogUserAction;

    // --- Modules, session, general values

    const QList<int>& EnabledModules() const { return FEnabledModules; }
    // Logs "DataBase.SetEnabledModules", then every table updates its
    // activity.
    void SetEnabledModules(const QList<int>& AValue);
    bool ModuleEnabled(int AModule) const { return FEnabledModules.contains(AModule); }
    // After login: every table reads its rights again.
    void UserDefined();
    // Every table updates what depends on the general values.
    void UpdateByGeneralValues();

    // Writes the versions of the table files that are not 0 into the ini
    // file (sections "DataSetsVersions" and "DataSetsVersionsEx").
    void WriteTableVersionsToIniFile();

    // --- Compaction (engine/unQelCompound.cpp, engine/unQelCompound.h)

    // Folds the transaction files into the table files; true when the work
    // ran to its end. Refusals, another computer's live locker and errors
    // are logged (errors also sent as a notice) and give false, told apart
    // in AOutcome; nothing is raised.
    bool Compound(bool AForceSaveAllDataFiles, bool AAcceptFutureTransactions, int ANeedTransactionCount,
        TCompoundOutcome* AOutcome = nullptr);
    // Why the last compaction did not do its work, in the interface's
    // language: the error's message when an error stopped it (coFailed), or
    // why it refused (coRefused) when the change files were written by a
    // newer version of the program or their count is not the one asked for;
    // empty after any other end (another refusal, a live locker, the work
    // done). A refusal of a newer version's file met once the compaction
    // was agreed to is shown too, as an error is, unless it runs silently.
    const QString& CompoundFailure() const { return FCompoundFailure; }
    // The compaction work; failures propagate (the folder keeps a consistent
    // state: see engine/unQelCompound.h). coRefused when a listed
    // transaction file was written by a newer program version (a warning
    // line names it, CompoundFailure says it); coLockedElsewhere, without
    // work, logged and noticed, when another computer holds a live locker. A listed transaction file
    // that cannot be read is left in the folder unfolded: the others are
    // folded, then EInOutError names it (never coDone). The tables it read
    // without the files it kept (or left unread) are read again once it is
    // over, also when it stops, from a fresh listing: this program then
    // shows what a fresh open of the folder shows (one that cannot be read
    // again is named in the error too).
    TCompoundOutcome CompoundEx(bool AForceSaveAllDataFiles);
    // The file a table load reads for a knot table file: while a committed
    // compaction journal names it, its staged file (as long as that
    // remains; when several journals in effect name it, a staged file that
    // remains wins over one that is gone, renamed long ago by a journal
    // carried on); else the file itself. Lists the transaction files first
    // (NeedLoadedTransactions), so that both come from one look at the folder.
    QString TableFileToRead(const QString& AFileName);
    // The data folder a running compaction holds open when the file
    // AFileName lies in it: the compaction reads it there, by its name
    // (TOpenFolder: no link followed, a regular file only), never by its
    // path. nullptr otherwise (no compaction runs, or another folder's
    // file): the file is read by its path.
    TOpenFolder* CompoundFolderOf(const QString& AFileName) const;
    // Whether the table file AFileName is there to read (a regular file).
    // In the folder a compaction holds open (CompoundFolderOf) a name that
    // is there but is no regular file (a link, a FIFO, a device) stops the
    // compaction: EInOutError names it in the interface's language
    // (CompoundNotRegularFile, engine/unQelCompound.h). By path, a link to
    // a regular file counts as that file, and a name that leads to no
    // regular file counts as missing and is said once a session
    // (NoteNotRegularDataFile).
    bool TableFileExists(const QString& AFileName);

    // --- Undo of journaled actions (engine/unQelCompound.cpp)

    // The transaction files of the data folder now: a fresh listing without
    // the files a committed compaction journal has folded (the list of
    // loaded transaction files is not touched).
    QStringList CurrentTransactionFiles();
    enum class TUndoFilesResult { ufrDone, ufrLocked, ufrMissing };
    // Deletes the transaction files of undone actions, holding the
    // compaction locker (taken without waiting) so that no compaction folds
    // them meanwhile: ufrLocked (nothing deleted) when another holds it;
    // ufrMissing (nothing deleted, AMissing names the file) when a name is
    // not a plain transaction file name or is not in CurrentTransactionFiles;
    // else the files are deleted newest first and the folder flushed. A
    // failing deletion raises; ADeleted names the files deleted before it.
    // The locker is released on every path.
    TUndoFilesResult DeleteUndoneTransactionFiles(
        const QStringList& AFileNames, QString& AMissing, QStringList& ADeleted);

protected:
    // The commit of the outermost bracket: ATransaction holds at least one
    // action. Writes the transaction file and its backup copy (nothing
    // without a folder). Raises only when the transaction file was not
    // written; what fails after (the backup copy, the journal's receiver)
    // is logged and shown.
    virtual void SaveTransaction(TQelTransaction& ATransaction, TQelTransactionPriority APriority);

private:
    // One listed transaction file and, once loaded, its transaction.
    struct TLoadedTransaction
    {
        QString Name;
        std::unique_ptr<TQelTransaction> Transaction;
        // Read for a load and not yet accepted (ReadTransactionsFor): the
        // load accepts it once the database's identifier is known.
        std::unique_ptr<TTransactionFileRead> Pending;
    };
    // The listed files not loaded yet that admit ATable (names in the data
    // folder).
    QStringList TransactionFilesToRead(TQelTable* ATable);
    void Open(const QString& APath, const QString& ADataSubPath, TIniFile* AIniFile,
        const TQelTableDescriptors& ADescriptors, int ASkipLastTransactions);
    void ReadTableVersionsFromIniFile();
    void GeneralValuesChanged(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void ListenToGeneralValues(bool AListen);
    // Compaction journal (engine/unQelCompound.cpp): while one is in effect
    // the listing leaves out its folded files and loads read its staged
    // files; a database that opens a folder with one completes it when it
    // can take the locker. AFolder: the data folder the listing is taken
    // in (null: the data folder is opened by its path for the look).
    void ApplyCompoundJournal(QStringList& ANames, TOpenFolder* AFolder = nullptr);
    TCompoundOutcome CompoundOutcome(
        bool AForceSaveAllDataFiles, bool AAcceptFutureTransactions, int ANeedTransactionCount);
    // The parts of CompoundEx, in the order it runs them.
    // A database that has read no table file yet takes its identifier from
    // the first table file that names one.
    void TakeDataBaseIDFromTableFiles();
    // The transaction files a compaction leaves in the folder unfolded
    // that it says it could not fold.
    struct TCompoundLeftOut
    {
        // Could not be read (every one, whatever its name names); the
        // table names of the names of those that name a table (what they
        // change cannot be known).
        QStringList NotRead;
        QStringList NotReadCharNames;
        // Read, but after such a file: change a table it names, or, after
        // such a file, a record it changes; and the records they change.
        QStringList HeldBehindNotRead;
        QSet<QString> RecordsBehindNotRead;
        // Change a table this program does not have, or, after such a
        // file, a record it changes.
        QStringList HeldBack;
        // The tables of the held-back files this program does not have,
        // and the records of those it has ("<table>\n<ID>").
        QStringList UnknownTables;
        QSet<QString> HeldRecords;
    };
    // Reads every listed transaction file; one that cannot be read whole, or
    // belongs to another database, stays in the folder and leaves the
    // listing, so it is neither replayed into the saved tables nor deleted.
    // After one that cannot be read, so does every later one that changes a
    // table its name names, or a record such a later file changes
    // ("Compound.KeptAfterNotRead"): the file is replayed over the new table
    // files once it can be read, and a change folded before it would lose
    // to its older one.
    // So does, whole, one that changes a table this program does not have
    // (a newer program's or another program's), and every later one that
    // changes a record such a file changes ("Compound.UnknownTable",
    // "Compound.KeptAfterUnknownTable"): a file left in the folder is
    // replayed whole over the new table files, so none of it may be folded,
    // nor any change it must be replayed before. ATouched gets the tables the
    // files left in the listing name, ALeftOut the files left out that
    // CompoundEx says it could not fold (it fails once the others are
    // folded). False (a warning names the file) when a file was written by
    // a newer program version.
    bool ReadListedTransactions(std::vector<TQelTable*>& ATouched, TCompoundLeftOut& ALeftOut);
    // Every table of AWork holds its table files and exactly the listed
    // transaction files; the tables of ALoadedBefore are read again.
    void LoadCompoundTables(
        const std::vector<TQelTable*>& AWork, const std::vector<TQelTable*>& ALoadedBefore);
    // The new table files of the touched tables are staged (written and
    // flushed under temporary names, AStaged gets each path as it is
    // written) and entered in AJournal; only once every one of them is
    // staged are their backup copies written and the period files
    // rewritten, so a table that cannot be written leaves neither.
    void StageCompoundTables(const std::vector<TQelTable*>& AWork, const std::vector<TQelTable*>& ATouched,
        TCompoundLock& ALock, TCompoundJournal& AJournal, QStringList& AStaged);
    // The commit: the journal (given this hold's session, and its bytes)
    // written under a temporary name and renamed to its name, which must be
    // free, while the locker is still ours; a leftover journal of ALeft that
    // holds the name is first moved aside (see engine/unQelCompound.h).
    // Nothing after that rename raises.
    void CommitCompoundJournal(
        TCompoundJournal& AJournal, TCompoundLock& ALock, const std::vector<TCompoundJournal>& ALeft);
    void CompleteCompoundJournalOnOpen();
    // Before a compaction reads anything: stops it (CompoundNotRegularFile)
    // when a transaction file ("*.ts"), a table file or the journal of the
    // data folder it holds open is no regular file (a link, a FIFO, a
    // device, a folder, a socket), and when a period file ("*.dax") leads to
    // none (a link to a regular file is replaced as the file is).
    void CheckCompoundFilesRegular(TOpenFolder& AFolder);
    // The data folder a running compaction holds open (while its locker is
    // held); nullptr otherwise.
    TOpenFolder* CompoundFolder() const;
    // After a transaction that could not be written: the listing is
    // dropped and every record the transaction changed is put back as it
    // was before it (FTakeBack, engine/unQelTakeBack.h): an added one
    // removed, an edited one given its noted values back, a deleted one put
    // back at its row, table by table at once.
    void RevertTransactionChanges();

    // The stamp of a file: -1 and 0 when it does not exist (in the folder a
    // compaction holds open, CompoundFolderOf, also when it is no regular
    // file).
    struct TFileStamp
    {
        qint64 Size = -1;
        qint64 Time = 0;
        bool operator==(const TFileStamp&) const = default;
    };
    TFileStamp FileStamp(const QString& AFileName) const;

    std::vector<TOwnedPtr<TQelTable>> FTables;
    std::vector<const TQelTableSlot*> FTableVars;
    QHash<QString, TQelTable*> FTablesByName;
    TQelTableSlots FSlots;
    const TQelTableDescriptors* FDescriptors = nullptr;
    TID FDataBaseID;
    QString FAccount;
    QString FPath;
    QString FDataPath;
    // The database folder Open opened, held for the session
    // (OpenDataBaseFolder compares its path with it).
    std::unique_ptr<TOpenFolder> FFolder;
    // Its data folder as Open found it, held too (OpenDataFolder).
    std::unique_ptr<TOpenFolder> FDataFolder;
    // What the open transaction changed (NoteTransactionAdd, -Edit,
    // -Delete), for its take-back.
    TQelTakeBack FTakeBack;
    // The steps to run once the open transaction is written (RunAfterCommit).
    std::vector<std::function<void()>> FAfterCommit;
    TIniFile* FIniFile = nullptr;
    int FSkipLastTransactions = 0;
    int FMostNewestLoadedAppVersionMajor = 0;
    int FMostNewestLoadedAppVersionMinor = 0;
    bool FLoadedFormatIsDeprecated = false;
    std::unique_ptr<TQelTransaction> FTransaction;
    TQelTransactionPriority FTransactionPriority = qtpNormal;
    bool FTransactionsToUploadExists = false;
    bool FBackupDataFiles = false;
    bool FBackupTransactions = false;
    // A backup skipped since the compaction began (Backups is no folder,
    // but of the kind FBackupsSkippedKind); the skip logged, and shown by a
    // compaction, once per database object.
    bool FBackupsSkipped = false;
    TFileKind FBackupsSkippedKind {};
    bool FBackupsSkipLogged = false;
    bool FBackupsSkipShown = false;
    QString FCompoundFailure;
    int FTransactionUpdateCount = 0;
    std::unique_ptr<std::vector<TLoadedTransaction>> FLoadedTransactions;
    // Reads started by ReadTransactionsAhead: the table and the files.
    std::unique_ptr<TTransactionReadAhead> FReadAhead;
    TQelTable* FReadAheadTable = nullptr;
    QStringList FReadAheadFiles;
    bool FDestroying = false;
    bool FOpening = false;
    int FLoggingLockCount = 0;
    QList<int> FEnabledModules;
    TQelTable* FGeneralValues = nullptr;
    TQelTable* FGen = nullptr;
    int FDataBaseVersion = 1;
    QHash<QString, QString> FJournalStaged; // target path -> staged path
    // Knot table file path -> the stamp of the file a load read for it when
    // the listing was taken (absent files are left out).
    QHash<QString, TFileStamp> FListedTableFiles;
    TFileStamp FListedJournal; // of the compaction journal
    // Raised while a compaction works with its fixed listing.
    int FListingFixed = 0;
    // The compaction's lock while CompoundEx runs: its listing and the
    // journals it honours are read in the data folder the locker was taken
    // in (CompoundFolder).
    TCompoundLock* FCompoundLock = nullptr;
};

// A table as a message names it: its caption, or its name where it has none.
QString TableShownName(const TQelTable& ATable);
// What holds once a load of ATable stopped before it changed the table (a
// file that could not be read), said after why: at the open of its database
// that the database is not open, at the table's first load (nothing shown
// from an earlier load) that the table is not open, otherwise that it shows
// what it showed before; and that nothing in the database was changed. In
// the interface's language.
QString TableNotReadOutcome(TQelTable& ATable);
