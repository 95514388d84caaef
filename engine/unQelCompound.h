// Compaction of a database folder (TQelDataBase::Compound and CompoundEx,
// defined in engine/unQelCompound.cpp) and its steps: the compaction locker,
// the period data files of a table, and the commit journal.
//
// The commit is crash-safe. The new knot table files are first written
// under temporary names in the data folder and flushed ("staged"); then the
// journal "Compound.journal" is written (temporary name, flush, rename,
// folder flush): that rename is the commit. It names every staged file with
// its target (and the target's size and modification time, or "none") and
// the transaction files folded in, and the session of the hold that wrote
// it. The rename never replaces a journal: a leftover one the holder took
// up (and carries on) is moved aside first (below); any other found in
// place (another holder's, that took ours over) stops the holder, as does
// a leftover that changed meanwhile. Then the staged files
// are renamed over their targets and the folded transaction files deleted,
// oldest first; the journal goes once none of them is left. While the
// journal exists, every listing of transaction files leaves out the files
// it names, and a table load reads a staged file in place of its target; so
// no crash point shows a half-switched folder and a folded file that could
// not be deleted is never replayed over the files that hold it. Only the
// holder of the compaction locker completes a journal (a compaction, and a
// database opening that can take the locker). A journal whose target
// changed since (another program compacted) is stale: it is removed and its
// staged files deleted, nothing renamed.
//
// A holder removes (or replaces) only a journal that is still the one it
// wrote or took up: it first moves the file to a name of its own
// ("Compound.journal-<session>"), so that nothing can put another journal
// there between the look and the removal, then reads it; one that is not
// its own goes back to its name, and the holder stops (ECompoundLockerLost),
// as it does when the journal is gone. A journal moved aside still counts:
// every reader and every holder's completion take the journal and those
// moved aside together, so that a holder dying (or frozen) with a journal
// aside loses nothing. Where two of them name one table file (a leftover
// journal carried on names its staged file of an earlier run, renamed long
// ago), a reader reads the staged file that remains.
//
// Period data files hold nothing of their own (they are rewritten from the
// tables every time) and are written directly, each file atomically.
//
// The locker "Locker<machine identifier>" holds the machine identifier on
// its first line (all an older program writes or reads) and then
// "Key=Value" lines naming the hold: "Session" (random, one per hold),
// "Host", "Boot" (the computer's boot identifier), "PidNamespace",
// "Process" and "Started" (the process's number and start time). A locker's
// name says which computer took it, its session which hold: two programs
// of one machine identifier (a copied work folder, a cloned disk, or one
// computer reaching the folder by two paths) each meet the other's locker
// as another computer's.
//
// The locker is kept alive while its holder works: a thread of the holder
// touches it every CompoundLockerTimes().TouchIntervalMSecs (its time only;
// the text stays). A locker found in the folder, whatever its name, is
// taken over (deleted, unless it changed since it was judged, and our own
// written) at once only when its holder is provably over: a hold of this
// process that ended, or a process of this computer (same boot, same
// process namespace) that is gone or whose number now belongs to a process
// started at another time. Any other locker (another computer's, another
// live program's, an older program's holding the identifier alone, an
// empty or unreadable one) is taken over only once it has been left
// untouched for StaleAfterMSecs: its holder died while it compacted; the
// new holder completes or rolls back the dead holder's journal as it would
// have. A live hold of this process is never taken over. How long a locker
// was left alone is judged against the modification time of a file written
// a moment before in the same folder, never against this computer's clock,
// so computers whose clocks disagree still agree on it. A locker dated
// ahead of that time by more than the touch interval (a holder whose clock
// runs ahead, a file server whose clock stepped back, a forged date) has no
// age: it is watched for AheadWatchTouches touch intervals instead, and
// taken over as a stale one when neither its time nor its text moved
// meanwhile (a live holder touches it within one interval). The holder checks
// before every rename and deletion that its locker is still there and
// still holds its session, and stops (ECompoundLockerLost) otherwise; it
// removes only a locker that holds its session. Every look a holder takes at
// the lockers and the journals, the compaction's listing of the transaction
// files it folds, its stamps and reads of the table files and of the
// transaction files (TQelDataBase::CompoundFolderOf), the period files it
// writes, and each of its renames and deletions, is made in the data folder
// it took its locker in, held open since (TCompoundLock::Folder), never
// through its path again, following no link and reading only regular files:
// a table file, a transaction file or the journal's name there that is a
// link, a FIFO or a device stops the compaction (CompoundNotRegularFile),
// before anything is written when it is found there first; before its
// commit a compaction checks that the data folder's path still leads to
// that folder (TCompoundLock::CheckFolderInPlace), and stops otherwise.
//
// Not thread-safe: runs on the user interface thread (the touching thread
// only touches). Two processes of one computer are also kept apart by a
// per-computer lock of the folder (common/cuLocalLocks.h: by the folder's
// path and by its identity).
#pragma once

#include "common/cuSysUtils.h"
#include "engine/unQelCommon.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TFileLock;
class TFileSystem;
enum class TFileKind;
struct TNotRegularEntry;
class TOpenFolder;
class TQelDataBase;
class TQelDataFile;
class TQelTable;

// How a compaction ended.
enum class TCompoundOutcome : int {
    coDone, // the work ran to its end
    coRefused, // a check said no (a modal window, editing, a newer version, the count, the user)
    coLockedElsewhere, // another computer (or process) holds a live locker: nothing was done
    coFailed, // an error stopped the work (logged and noticed)
};

// What compaction asks of the user interface; the least defaults: the
// prompt confirms (leaving both choices as they are), bringing the
// application forward does nothing, no modal window is open. Step is told
// of the points tests pause or stop at ("Locked": the locker was just taken,
// "CommittingJournal": the locker checked, the journal about to be put in
// place, "JournalWritten", "Renamed <file>", "Deleted <file>",
// "RemovingJournal": the locker checked, the journal about to go); by
// default it does nothing.
struct TCompoundHooks
{
    std::function<bool(bool AKeepLastDisabled, bool& AForceSaveAllDataFiles, bool& AAcceptFutureTransactions)>
        CompoundStartFormExecute;
    std::function<void()> BringApplicationToFront;
    std::function<int()> ModalLevel;
    std::function<void(const QString& AStep)> Step;
};
TCompoundHooks& CompoundHooks();
// Back to the least defaults (tests).
void ResetCompoundHooks();

// --- Locker

// "Locker" + the machine identifier.
QString CompoundLocker();
// The names of the files "Locker*" of the data folder, each as
// ShownDataPath shows it, as comma text: of the folder held open, or of the one at
// ADataPath (opened for the look; empty when it does not exist).
QString CompoundLockerList(TOpenFolder& AFolder);
QString CompoundLockerList(const QString& ADataPath);

// The holder touches its locker every TouchIntervalMSecs; a locker left
// untouched for more than StaleAfterMSecs is taken over. Tests make both
// short; the stale time must stay well above the interval (and above the
// attribute caching of a network folder).
struct TCompoundLockerTimes
{
    int TouchIntervalMSecs = 10 * 1000;
    int StaleAfterMSecs = 5 * 60 * 1000;
};
TCompoundLockerTimes& CompoundLockerTimes();
// How many touch intervals a locker dated ahead of the folder's clock is
// watched before it counts as untouched.
constexpr int AheadWatchTouches = 3;

// Raised by a holder that finds its locker gone (taken over), or its
// journal gone or another's.
class ECompoundLockerLost : public Exception
{
public:
    using Exception::Exception;
};

// What a name of a folder of the database is: the word a log line gives
// ("link", "fifo", "device", "file", and "other" for a folder and a socket
// alike, as stored logs have it) and the words a message in the interface's
// language gives ("a FIFO", "a folder", "a socket", ...). AFollowed: the
// kind is that of what a path leads to (TFileSystem::FileStatus), so that
// fkLink is a link that leads to no file; otherwise of the name itself (a
// folder held open), so that fkLink is any link.
struct TFileKindName
{
    QLatin1String Tag;
    QString Text;
};
TFileKindName FileKindName(TFileKind AKind, bool AFollowed);

// Stops a compaction at the file AName of its data folder (the folder it
// holds open), which is no regular file but of the kind AKind (a link, a
// FIFO, a device, ...): a compaction reads, folds and replaces regular
// files only. Logs "Compound.NotRegularFile <path> (link|fifo|device|other)"
// and raises EInOutError with a text in the interface's language that
// names the file (ShownDataPath, in the log line too) and says what it is.
[[noreturn]] void CompoundNotRegularFile(TOpenFolder& AFolder, const QString& AName, TFileKind AKind);
[[noreturn]] void CompoundNotRegularFile(TOpenFolder& AFolder, const TNotRegularEntry& AEntry);
// CompoundNotRegularFile when the name AName of the folder is there and is
// no regular file (looked at without following a link); otherwise its kind
// (fkMissing or fkRegular).
TFileKind CheckCompoundFileKind(TOpenFolder& AFolder, const QString& AName);

// A load outside a compaction reads the data folder by path: when the path
// AFileName is there but leads to no regular file (a FIFO, a device, a
// folder or a socket, also through a link, or a link that leads to no
// file), says so once a session for the file and its kind, as the failure
// to read a file is said: logs "DataBase.NotRegularFile <path>
// (fifo|device|other|link)" and shows a text in the interface's language
// that names the file (ShownDataPath) and says what it is (only logged while
// the session runs silently). A link to a regular file is that file:
// nothing is said. Looks without opening anything (a FIFO would make a
// reader wait); raises nothing (a look that fails is logged).
//
// The second form says so of the entries of the listing by path of the
// folder AFolder ("<folder>/"; TFileSystem::ListFolderKinds), with the
// kinds the listing gave, looking at nothing again. All of them are said
// in one message. A log line names a file as a message does (ShownDataPath).
//
// The messages are said together: while a TNotRegularNotesBatch is open
// on the thread they are held, and the end of the outermost one shows them
// in one message; without one each call shows its own at once. One file
// is named in the text of a single file; several in one text that names
// the first NotRegularNamesShown of them and says how many more there are
// (the log names each).
void NoteNotRegularDataFile(const QString& AFileName);
void NoteNotRegularDataFile(const QString& AFolder, const QList<TNotRegularEntry>& AEntries);

// The most files one message of NoteNotRegularDataFile names.
constexpr int NotRegularNamesShown = 5;

// Holds the messages of NoteNotRegularDataFile said on this thread while it
// is open (see there); batches nest, and the end of the outermost shows
// what they held in one message. Its end raises nothing: a failure to show
// is logged. Opened by a load of a table, by the reloads of several tables
// and by the program's open and login, so that one of them shows at most
// one such message.
class TNotRegularNotesBatch
{
public:
    TNotRegularNotesBatch();
    ~TNotRegularNotesBatch();
    TNotRegularNotesBatch(const TNotRegularNotesBatch&) = delete;
    TNotRegularNotesBatch& operator=(const TNotRegularNotesBatch&) = delete;
};

// The present time of the data folder's file system: the modification time
// of a file written there a moment ago under a temporary name of its own
// ("Clock<machine>.new-XXXXXX"), then deleted; in the folder held open, or
// in the one at ADataPath.
QDateTime CompoundFolderTime(TOpenFolder& AFolder);
QDateTime CompoundFolderTime(const QString& ADataPath);

// Holds the right to compact a data folder: the per-computer lock and this
// computer's locker file, holding this hold's session. Taking fails when
// another process of this computer compacts, or when the folder holds
// another live locker, also one of our name holding another session (when
// that shows only after writing our own, ours is removed again, so a race
// leaves no locker behind); lockers provably left over, untouched for the
// stale time, or dated ahead and standing still while watched (taking then
// lasts AheadWatchTouches touch intervals), are taken over
// ("Compound.TakeOverLocker <name> (<why>; <host>)"). While held, a thread
// touches the locker. Released
// (touching stopped, locker removed when it still holds our session, lock
// freed) by Release or the destructor.
//
// Taking opens the data folder once and holds it open (Folder): the
// lockers are looked at, ours written, touched and removed, and the holder
// reads the journals and renames and deletes in that folder, whatever is
// put in place of the data folder's name later. Given the database folder
// (ADataBasePath, in which ADataPath lies), the links of the database
// folder's path are followed and none below it: a data folder that is a
// link (or lies below one) is not opened, and taking raises EInOutError
// with a text in the interface's language that says so (any other failure
// to open it raises with the system's error). Without it the data folder's
// whole path is followed once.
class TCompoundLock
{
public:
    explicit TCompoundLock(const QString& ADataPath, const QString& ADataBasePath = QString());
    ~TCompoundLock();
    TCompoundLock(const TCompoundLock&) = delete;
    TCompoundLock& operator=(const TCompoundLock&) = delete;

    // True when held (then nothing changes on a second call).
    bool Take();
    bool Held() const { return FHeld; }
    // This hold's session (written into the locker and the journal).
    const QString& Session() const { return FSession; }
    // Raises ECompoundLockerLost (logged "Compound.LockerLost") when the
    // locker is no longer there or holds another session; called before
    // every rename and deletion. It reads the locker again only when its
    // modification time changed since it last held our session.
    void CheckHeld();
    // Removes the locker when it still holds our session ("CannotDeleteLocker
    // <path>" on failure; another's locker of our name stays,
    // "Compound.LockerNotOurs <path>"), closes the folder and frees the
    // per-computer lock.
    void Release();
    // The data folder as it was opened when the locker was taken; raises
    // ECompoundLockerLost when not held.
    TOpenFolder& Folder() const;
    // Raises EInOutError (in the interface's language; logged
    // "Compound.DataFolderReplaced <path>") when the data folder's path no
    // longer leads to the folder held open (Folder): a link or another
    // folder was put in its place since the locker was taken. A compaction
    // checks it before its commit.
    void CheckFolderInPlace();
    const QString& DataPath() const { return FDataPath; }

private:
    struct TToucher;

    // Opens the data folder (see the class).
    void OpenFolder();

    QString FDataPath;
    // The data folder is opened as FRelative in FRoot.
    QString FRoot, FRelative;
    std::unique_ptr<TFileLock> FLocalLock;
    std::unique_ptr<TOpenFolder> FFolder; // outlives the toucher
    std::unique_ptr<TToucher> FToucher;
    bool FHeld = false;
    // This hold's session, written into the locker.
    QString FSession;
    // The locker's modification time (ms) when it was last seen holding
    // our session.
    qint64 FCheckedTime = 0;
};

// The per-computer lock file of a data folder's path (in the user's
// runtime folder; distinct from the lock a database holds while open).
// Taking the lock also takes the lock of the folder's identity
// (LocalLockIdentityFileName).
QString CompoundLocalLockFileName(const QString& ADataPath);

// --- Journal

inline const QString CompoundJournalName = QStringLiteral("Compound.journal");

struct TCompoundJournalFile
{
    QString Staged; // file name without folder
    QString Target; // file name without folder
    qint64 TargetSize = -1; // -1: the target did not exist
    qint64 TargetTime = 0; // modification time, ms since the epoch
};

// The name a holder moves a journal to before it removes or replaces it:
// "Compound.journal-<session>".
QString CompoundJournalAsideName(const QString& ASession);

struct TCompoundJournal
{
    QString Session; // the hold that wrote it; empty in an older program's
    std::vector<TCompoundJournalFile> Files;
    QStringList Folded; // transaction files, oldest first
    // Where it was read from (a file name of the data folder) and its bytes
    // there, or the bytes written: a holder removes only a file holding
    // exactly these.
    QString Name;
    QByteArray Bytes;

    QByteArray Text() const;
    // Reads the journal file AName: false when there is none (also when it
    // goes while being read, and when no regular file has the name: a link
    // is not followed, a FIFO not waited on); raises when it cannot be read
    // or understood. In the folder held open, or in the one at ADataPath
    // (opened for the look).
    static bool Read(
        TOpenFolder& AFolder, TCompoundJournal& AJournal, const QString& AName = CompoundJournalName);
    static bool Read(
        const QString& ADataPath, TCompoundJournal& AJournal, const QString& AName = CompoundJournalName);
    // A target whose staged file remains has lost its recorded size or time.
    bool IsStale(TOpenFolder& AFolder) const;
    bool IsStale(const QString& ADataPath) const;
};

// Every journal of the data folder: "Compound.journal" and those moved
// aside, each once, the journal first. A file that cannot be understood
// raises, or with ASkipUnreadable is left out ("Compound.Journal.Unreadable
// <name>"); one that cannot be read raises EInOutError. In the folder held
// open, or in the one at ADataPath, opened once for the look (none when it
// does not exist; raises EInOutError when it cannot be opened).
std::vector<TCompoundJournal> ReadCompoundJournals(TOpenFolder& AFolder, bool ASkipUnreadable = false);
std::vector<TCompoundJournal> ReadCompoundJournals(const QString& ADataPath, bool ASkipUnreadable = false);
// True when the data folder holds a journal, one moved aside included.
bool HasCompoundJournal(const QString& ADataPath);

// Completes the leftover journals of the data folder the locker was taken
// in (the caller holds it; it is checked before every rename and
// deletion): a stale one is
// removed and its staged files deleted; otherwise the staged files left
// are renamed over their targets and the folded transaction files deleted,
// and the journal removed. True when no journal is left; false when one
// stays for folded files that could not be deleted (ALeft gets those).
// Raises when a rename fails (the journal stays), and ECompoundLockerLost
// when a journal changed or went meanwhile.
bool CompleteCompoundJournal(TCompoundLock& ALock, std::vector<TCompoundJournal>* ALeft = nullptr);
// Deletes the temporary files of the data folder ("*.new-*", "*.replacex")
// last changed more than an hour ago.
void SweepCompoundTemporaryFiles(TOpenFolder& AFolder);

// --- Period data files

// The records whose data-file date lies in APeriod (inclusive, 0 bounds
// open); records without a date count only with AEmpty.
int RecordCountByPeriod(TQelTable& ATable, bool AEmpty, const TDatePeriod& APeriod);
// The next period of at most MaxRecordsPerFile dated records from
// APeriod.Start on (called with Finish 0); false when nothing is left.
bool NextDataFilePeriod(TQelTable& ATable, TDatePeriod& APeriod);
// Rewrites every period data file of the table. With AHolder its locker is
// checked before every rename and deletion, and those of the data folder
// are done in the folder it holds open.
void SplitDataFilesByPeriod(TQelTable& ATable, TCompoundLock* AHolder = nullptr);
// Writes the period's records through "<file>.replacex" and moves it over
// the period file unless both hold the same content. With AHolder (and a
// period file of its data folder) the file is written, compared, renamed
// and deleted in the folder the holder holds open, by name only.
void SaveTableToFile(
    TQelTable& ATable, TQelDataFile* AFile, const TDatePeriod& APeriod, TCompoundLock* AHolder = nullptr);
// Same format and same content identifier: two files by path, or two files
// of a folder held open by name. False when one cannot be read.
bool DataFilesIdentical(const QString& AFileName1, const QString& AFileName2);
bool DataFilesIdentical(TOpenFolder& AFolder, const QString& AName1, const QString& AName2);
