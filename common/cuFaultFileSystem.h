// A file system for crash and fault tests: it passes every operation to
// another file system, counts the operations, can fail or stop from a
// chosen operation on, and can drop what was not yet flushed to the disk,
// as a machine that loses power would.
//
// Counting: every primitive call counts as one operation (ReadFile,
// NewSequentialFile and each Read of a file it handed out,
// NewWritableFile, each Append, Sync, SetMode and Close of a file it
// handed out, RenameFile, RenameFileNoReplace, SyncFolder, DeleteFile,
// FileExists, IsSymbolicLink, FileSize, FileModificationTime, ListFolder
// (ListFolderKinds under that name), MakeFolder, LockFile, OpenFolder, and
// the ListFolder (ListFolderKinds under that name), ListNotRegular,
// DeleteFile, RenameFileNoReplace (MoveFileNoReplace under that name, with
// the target folder's path before the new name), RenameFile, ReadFile,
// NewSequentialFile and NewWritableFile (and what is done with the files
// they hand out), FileStatus, IsSameFile (with the first name), LinkFile,
// OpenFolder (the folder it hands out is one of its own), MakeFolder,
// DeleteFolder, SyncFolder, IsReachedBy and Identity of a folder it opened,
// under those names and with the folder's path before the file's name (a
// folder's ListFolder, ListNotRegular, SyncFolder, IsReachedBy and
// Identity: its path), changes of files tracked as those of the file
// system are (folders made or removed are not); TouchFile, the file
// system's or a folder's, is not counted, as a thread of its own calls it at
// times of its own, but it fails once the file system has stopped). With a fault set at operation k:
// - fmFailOnce: operation k raises EInOutError without doing anything; the
//   following ones work again;
// - fmStop: operation k and every later one raise EInOutError without doing
//   anything, as if the process had died at that point.
// The fault can also be set at the next operation of a given name (as
// listed above: "NewWritableFile", "Append", "Sync", "RenameFileNoReplace",
// "SyncFolder", ...). The raised error names the operation and its file;
// with a system error set (SetFaultError: ENOSPC for a full disk, EROFS for
// a read-only folder, EIO or ESTALE for a share) it carries that error's
// text, and is an EFileError of that error, as the real file system reports
// it.
//
// Hard links (LinkFile, the file system's or a folder's, and a folder's LinkFileFrom) are off by
// default: the file system answers false, as one without links does, and
// counts nothing. SetLinksSupported(true) passes them on; each then counts
// as the operation "LinkFile", and the new name is a folder change like a
// creation.
//
// Where the rename flag is missing (SetNoRenameFlag: the NFS client, 9p,
// FUSE without it), a folder it opened renames without replacing
// (RenameFileNoReplace) as the POSIX folder does where renameat2 answers
// EINVAL: by RenameWithoutReplacing, the flag's step answering EINVAL and
// the link's step as the mode says (made; refused with EPERM, a file system
// with neither; made and answered EEXIST, as a share's server whose answer
// was lost answers the request sent again: once, the links after it answered
// as made). The rename counts as the
// operation "RenameFileNoReplace" as before its steps; the link then counts
// as "LinkFile" (the new name a folder change like a creation), the look at
// both names as "IsSameFile" and the removal of the old name as
// "DeleteFile". Links made so are not governed by SetLinksSupported.
//
// DropUnsyncedData simulates the crash itself: the data written to a file
// after its last Sync is cut off (a file never synced becomes empty), and
// the folder changes made through this file system (creations, renames,
// removals) since that folder's last SyncFolder are undone, newest first
// (a file renamed over another gives the old one back). It also clears the
// fault. Only changes made through this object are tracked.
//
// Thread-safety: every method may be called from several threads; a
// TWritableFile it hands out belongs to one thread.
#pragma once

#include "common/cuFileSystem.h"

#include <QHash>
#include <QMutex>
#include <functional>
#include <optional>
#include <vector>

enum class TFaultMode {
    fmNone,
    fmFailOnce,
    fmStop,
};

// How a folder's rename that never replaces meets the file system.
enum class TNoRenameFlag {
    nrfOff, // the file system below renames (with the flag where it has it)
    nrfLinkMade, // no flag (EINVAL): the link is made
    nrfLinkRefused, // no flag, and the link refused (EPERM): neither is there
    nrfLinkMadeThenExists, // no flag: the link is made, then answered EEXIST once
};

class TFaultFileSystem : public TFileSystem
{
public:
    // ABase is not owned and must outlive this object.
    explicit TFaultFileSystem(TFileSystem& ABase);

    // Operations counted so far (from 0 at construction or ResetCount).
    int OperationCount() const;
    void ResetCount();
    // Sets the fault at the AOperation-th operation from now (1 is the very
    // next one).
    void SetFault(TFaultMode AMode, int AOperation);
    // Sets the fault at the ANth next operation named AOperation.
    void SetFaultAt(TFaultMode AMode, const QString& AOperation, int ANth = 1);
    // The system error (errno) the injected faults report; 0: none.
    void SetFaultError(int AErrno);
    void SetLinksSupported(bool AValue);
    // See the top of the file; nrfOff (the default) passes renames on.
    void SetNoRenameFlag(TNoRenameFlag AMode);
    void ClearFault();
    // True once a fault has been injected.
    bool FaultHappened() const;
    // See the top of the file.
    void DropUnsyncedData();
    // Forgets what was not synced without dropping it (as if all were flushed).
    void ForgetUnsyncedData();

    QByteArray ReadFile(const QString& AFileName, int64_t AMaxSize) override;
    std::unique_ptr<TSequentialFile> NewSequentialFile(const QString& AFileName) override;
    std::unique_ptr<TWritableFile> NewWritableFile(
        const QString& AFileName, bool AExclusive, uint32_t AMode = DataFileMode) override;
    // Called before each counted operation (before any fault it meets), with
    // the operation's name and file: a test looks at the disk from inside a
    // composite operation.
    void SetStepHook(std::function<void(const QString& AOperation, const QString& AFileName)> AHook);
    void RenameFile(const QString& AFrom, const QString& ATo) override;
    bool RenameFileNoReplace(const QString& AFrom, const QString& ATo) override;
    bool LinkFile(const QString& AExisting, const QString& ANewName) override;
    void SyncFolder(const QString& AFolder) override;
    bool DeleteFile(const QString& AFileName) override;
    bool FileExists(const QString& AFileName) override;
    bool IsSymbolicLink(const QString& AFileName) override;
    int64_t FileSize(const QString& AFileName) override;
    QDateTime FileModificationTime(const QString& AFileName) override;
    bool TouchFile(const QString& AFileName) override;
    QStringList ListFolder(const QString& AFolder, const QString& AMask) override;
    TFolderListing ListFolderKinds(const QString& AFolder, const QString& AMask) override;
    bool MakeFolder(
        const QString& AFolder, uint32_t AMode = DataFolderMode, const QString& AWithin = QString()) override;
    std::unique_ptr<TFileLock> LockFile(const QString& AFileName, bool AWait) override;
    std::unique_ptr<TOpenFolder> OpenFolder(const QString& ARoot, const QString& ARelative) override;

private:
    friend class TFaultWritableFile;
    friend class TFaultSequentialFile;
    friend class TFaultOpenFolder;

    enum class TFolderOpKind { fokCreate, fokRename, fokUnlink };
    struct TFolderOp
    {
        TFolderOpKind Kind;
        QString Path; // created, removed, or the rename's source
        QString Target; // the rename's target
        std::optional<QByteArray> OldContent; // the replaced or removed file
    };

    // Counts one operation on AFileName; raises when the fault hits it.
    void Step(const char* AOperation, const QString& AFileName);
    // Raises when the file system has stopped (operations not counted).
    void CheckStopped(const char* AOperation);
    void NoteWritten(const QString& AFileName, int64_t ASize);
    void NoteSynced(const QString& AFileName, int64_t ASize);
    std::optional<QByteArray> CurrentContent(const QString& AFileName);
    // A deletion of AFileName (ADelete does it; AContent reads what it
    // removes), counted and tracked.
    bool TrackedDelete(const QString& AFileName, const std::function<bool()>& ADelete,
        const std::function<std::optional<QByteArray>()>& AContent);
    // A rename that replaces nothing (ARename does it), counted and tracked.
    bool TrackedRenameNoReplace(
        const QString& AFrom, const QString& ATo, const std::function<bool()>& ARename);
    // A rename over ATo (ARename does it; ATargetContent reads what it
    // replaces), counted and tracked.
    void TrackedRename(const QString& AFrom, const QString& ATo, const std::function<void()>& ARename,
        const std::function<std::optional<QByteArray>()>& ATargetContent);
    // A hard link of the new name ANewName (ALink makes it), counted and
    // tracked; false, and nothing counted, while links are off.
    bool TrackedLink(const QString& ANewName, const std::function<bool()>& ALink);
    // The link step of a rename without the flag (see SetNoRenameFlag), of
    // the new name ANewName: ALink makes it (false: not made), ATaken tells
    // whether the name is there. Counted and tracked; the errno it answers.
    int NoFlagLink(TNoRenameFlag AMode, const QString& ANewName, const std::function<bool()>& ALink,
        const std::function<bool()>& ATaken);
    TNoRenameFlag NoRenameFlag() const;
    // A file opened for writing (ACreate opens it; AExisted: the name was
    // taken before), counted and tracked.
    std::unique_ptr<TWritableFile> TrackedNewWritableFile(const QString& AFileName, bool AExisted,
        const std::function<std::unique_ptr<TWritableFile>()>& ACreate);
    // Forgets the folder changes made in AFolder: they are on the disk.
    void NoteFolderSynced(const QString& AFolder);

    TFileSystem& FBase;
    mutable QMutex FMutex;
    int FCount = 0;
    TFaultMode FMode = TFaultMode::fmNone;
    int FFaultAt = 0;
    QString FFaultOperation; // the fault waits for an operation of this name
    int FFaultOperationLeft = 0; // how many of them, the one it hits included
    int FFaultError = 0;
    bool FLinksSupported = false;
    TNoRenameFlag FNoRenameFlag = TNoRenameFlag::nrfOff;
    bool FFaultHappened = false;
    // Size flushed of each file written through this object and not yet
    // wholly synced.
    QHash<QString, int64_t> FSyncedSize;
    std::function<void(const QString&, const QString&)> FStepHook;
    // Unsynced folder changes, oldest first.
    std::vector<TFolderOp> FFolderOps;
};
