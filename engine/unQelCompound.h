// Compaction of a database folder (TQelDataBase::Compound and CompoundEx,
// defined in engine/unQelCompound.cpp) and its steps: the compaction locker,
// the period data files of a table, and the commit journal.
//
// The commit is crash-safe. The new knot table files are first written
// under temporary names in the data folder and flushed ("staged"); then the
// journal "Compound.journal" is written (temporary name, flush, rename,
// folder flush): that rename is the commit. It names every staged file with
// its target (and the target's size and modification time, or "none") and
// the transaction files folded in. Then the staged files are renamed over
// their targets and the folded transaction files deleted, oldest first; the
// journal goes once none of them is left. While the journal exists, every
// listing of transaction files leaves out the files it names, and a table
// load reads a staged file in place of its target; so no crash point shows
// a half-switched folder and a folded file that could not be deleted is
// never replayed over the files that hold it. Only the holder of the
// compaction locker completes a journal (a compaction, and a database
// opening that can take the locker). A journal whose target changed since
// (another program compacted) is stale: it is removed and its staged files
// deleted, nothing renamed.
//
// Period data files hold nothing of their own (they are rewritten from the
// tables every time) and are written directly, each file atomically.
//
// Not thread-safe: runs on the user interface thread. Two processes of one
// computer are kept apart by a per-computer lock beside the locker.
#pragma once

#include "engine/unQelCommon.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TFileLock;
class TQelDataBase;
class TQelDataFile;
class TQelTable;

// What compaction asks of the user interface; the least defaults: the
// prompt confirms (leaving both choices as they are), bringing the
// application forward does nothing, no modal window is open.
struct TCompoundHooks
{
    std::function<bool(bool AKeepLastDisabled, bool& AForceSaveAllDataFiles, bool& AAcceptFutureTransactions)>
        CompoundStartFormExecute;
    std::function<void()> BringApplicationToFront;
    std::function<int()> ModalLevel;
    // Called by a compaction at its steps ("Locked": the locker was just
    // taken); tests pause there.
    std::function<void(const QString& AStep)> Step;
};
TCompoundHooks& CompoundHooks();
// Back to the least defaults (tests).
void ResetCompoundHooks();

// --- Locker

// "Locker" + the machine identifier.
QString CompoundLocker();
// The names of the files "Locker*" of the data folder as comma text.
QString CompoundLockerList(const QString& ADataPath);

// Holds the right to compact a data folder: the per-computer lock and this
// computer's locker file. Taking fails when another process of this
// computer compacts, or when the folder holds another locker (when that
// shows only after writing our own, ours is removed again, so a race leaves
// no locker behind). Released (locker removed, lock freed) by Release or
// the destructor.
class TCompoundLock
{
public:
    explicit TCompoundLock(const QString& ADataPath);
    ~TCompoundLock();
    TCompoundLock(const TCompoundLock&) = delete;
    TCompoundLock& operator=(const TCompoundLock&) = delete;

    // True when held (then nothing changes on a second call).
    bool Take();
    bool Held() const { return FHeld; }
    // Removes the locker ("CannotDeleteLocker <path>" on failure) and frees
    // the per-computer lock.
    void Release();

private:
    QString FDataPath;
    std::unique_ptr<TFileLock> FLocalLock;
    bool FHeld = false;
};

// The per-computer lock file of a data folder (in the user's runtime
// folder; distinct from the lock a database holds while open).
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

struct TCompoundJournal
{
    std::vector<TCompoundJournalFile> Files;
    QStringList Folded; // transaction files, oldest first

    QByteArray Text() const;
    // False when the folder holds no journal; raises when it cannot be read.
    static bool Read(const QString& ADataPath, TCompoundJournal& AJournal);
    // A target whose staged file remains has lost its recorded size or time.
    bool IsStale(const QString& ADataPath) const;
};

// Completes a leftover journal of the data folder (the caller holds the
// locker): a stale one is removed and its staged files deleted; otherwise
// the staged files left are renamed over their targets and the folded
// transaction files deleted. True when no journal is left; false when it
// stays for folded files that could not be deleted. Raises when a rename
// fails (the journal stays).
bool CompleteCompoundJournal(const QString& ADataPath);
// Deletes the temporary files of the data folder ("*.new-*", "*.replacex")
// last changed more than an hour ago.
void SweepCompoundTemporaryFiles(const QString& ADataPath);

// --- Period data files

// The records whose data-file date lies in APeriod (inclusive, 0 bounds
// open); records without a date count only with AEmpty.
int RecordCountByPeriod(TQelTable& ATable, bool AEmpty, const TDatePeriod& APeriod);
// The next period of at most MaxRecordsPerFile dated records from
// APeriod.Start on (called with Finish 0); false when nothing is left.
bool NextDataFilePeriod(TQelTable& ATable, TDatePeriod& APeriod);
// Rewrites every period data file of the table.
void SplitDataFilesByPeriod(TQelTable& ATable);
// Writes the period's records through "<file>.replacex" and moves it over
// the period file unless both hold the same content.
void SaveTableToFile(TQelTable& ATable, TQelDataFile* AFile, const TDatePeriod& APeriod);
// Same format and same content identifier.
bool DataFilesIdentical(const QString& AFileName1, const QString& AFileName2);
