// The one small interface through which the engine reaches the disk
// (TFileSystem), its real POSIX implementation and the process-wide
// instance (DefaultFileSystem), which tests replace with a fault-injecting
// one (common/cuFaultFileSystem.h).
//
// Thread-safety: the POSIX file system keeps no state and may be used from
// any number of threads at once. A TWritableFile belongs to one thread.
// SetDefaultFileSystem is meant for start-up and test set-up; reading the
// installed instance is safe from any thread.
//
// Failures raise EInOutError (common/cuUtils.h) with a message in the
// interface's language (the file as ShownPath shows it, and the reason as
// FileErrorReason says it), except where a method says it answers false.
// The language is read, never chosen, by the file system: before it is
// chosen the messages are English.
//
// Writes of data files (WriteFileAtomic, TOpenFolder's WriteFileNoReplace) go to a
// temporary name in the target's own folder ("<name without extension>.new-"
// and six random hexadecimal digits: it matches none of *.ts, *.dat, *.dax,
// Locker*), created with their final mode (0660 for data files, 0600 for a
// private file) and given it exactly whatever the umask, flushed to the disk,
// and then renamed into place, and the folder is flushed. A reader never
// sees a missing or partial target: before the rename it sees the old file,
// after it the new one. On failure the target is unchanged; a temporary
// file may be left behind when even its removal fails (compaction sweeps
// them).
//
// No open of a file waits for a FIFO's or a device's other end: reads and
// writes open without blocking and take only a regular file. A regular file
// under a lease (the kernel NFS server's delegations, Samba's kernel
// oplocks: the computer that shares the folder) refuses such an open at
// once; it is then opened again, that very file, in a way that waits for
// the lease to be broken, as a plain open does.
//
// A name or path that holds a NUL names no file (the system would read it
// only up to the NUL, and act on the file its first part names): it never
// reaches the system. A method that looks a file up answers as for a
// missing one (FileExists, IsSymbolicLink, FileSize, FileModificationTime,
// FileStatus, ListFolder, ListFolderKinds; MakeFolder and
// TOpenFolder::IsReachedBy false; ResolvedPath empty, IsFolderInside,
// OpenFolderInside and MakeFolderInside false); every other raises
// EInOutError (an invalid argument) and acts on nothing.
#pragma once

#include "common/cuSysUtils.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QFile;
struct TLocalizedText;

// A file being written. Closing it (or destroying it) does not flush it to
// the disk; Sync does.
class TWritableFile
{
public:
    virtual ~TWritableFile() = default;
    virtual void Append(QByteArrayView AData) = 0;
    // Flushes the data written so far to the disk (fsync).
    virtual void Sync() = 0;
    // Sets the permission bits (fchmod), whatever the umask.
    virtual void SetMode(uint32_t AMode) = 0;
    virtual void Close() = 0;
};

// A file being read from its start to its end, piece by piece.
class TSequentialFile
{
public:
    virtual ~TSequentialFile() = default;
    // Reads up to AMaxSize bytes into AData; 0 at the end of the file.
    virtual int64_t Read(char* AData, int64_t AMaxSize) = 0;
};

// An advisory lock held on a file (flock) until the object is destroyed or
// the process ends.
class TFileLock
{
public:
    virtual ~TFileLock() = default;
};

class TOpenFolder;

// What tells one file from every other on the system at a time: its
// device and its inode (a folder held open keeps its inode from being
// given to another).
struct TFileIdentity
{
    uint64_t Device = 0;
    uint64_t Inode = 0;

    bool operator==(const TFileIdentity&) const = default;
};

// Raised by TFileSystem::OpenFolder for a folder below the root that is a
// symbolic link (not followed).
QUORVIN_DECLARE_EXCEPTION(EFolderIsLink, EInOutError)

// A failure of the system on a file, as the file systems raise it: an
// EInOutError (logged as one) whose message says what could not be done,
// with the file and the error (an errno value) beside it, so that another
// message can say it in words of its own (DeleteFailureText).
//
// AReason, when given, is what the file system knows better than the error
// tells (a file system that has neither a rename that never replaces nor
// hard links answers EPERM, which alone would send the reader to the
// rights): Reason says it in place of the error's text.
class EFileError : public EInOutError
{
public:
    EFileError(
        const QString& AMessage, QString AFileName, int AError, const TLocalizedText* AReason = nullptr)
        : EInOutError(AMessage)
        , FFileName(std::move(AFileName))
        , FError(AError)
        , FReason(AReason)
    {
    }
    QString ClassName() const override { return QStringLiteral("EInOutError"); }
    // The file, as the method named it (its path: not yet shown).
    const QString& FileName() const { return FFileName; }
    int Error() const { return FError; }
    // Why, for a message in the interface's language (read now): the
    // reason the file system gave, or FileErrorReason of the error.
    QString Reason() const;

private:
    QString FFileName;
    int FError;
    const TLocalizedText* FReason;
};

// What a rename that never replaces does, step by step, each step as the
// system answers it (an errno value; 0 when done), so that the POSIX file
// system and the fault-injecting one take the same decisions
// (RenameWithoutReplacing) from their own answers.
struct TNoReplaceRenameSteps
{
    // The rename that never replaces (renameat2 with RENAME_NOREPLACE).
    std::function<int()> Rename;
    // Where the file system has no such rename: the source given the
    // target's name as a second name (linkat, no link followed).
    std::function<int()> Link;
    // Whether the source and the target's name are one file (the same
    // device and inode, no link followed); false when either is missing.
    // Raises when one cannot be looked at.
    std::function<bool()> SameFile;
    // Removes the source's name once the target holds the file. A failure
    // is left to compaction (it sweeps a staged name).
    std::function<void()> RemoveSource;
    // Where the file system has no hard link for the name either, and the
    // caller takes a plain rename then (ALookFirst): whether the target's
    // name is there (raises when it cannot be looked at), and the rename.
    std::function<bool()> TargetTaken;
    std::function<int()> PlainRename;
};
// Renames by the steps only when the target's name is free; false, and
// nothing changed, when it is taken. Where the rename flag is missing
// (EINVAL, ENOSYS, ENOTSUP) the hard link takes the name, and the source's
// name is removed after it. A link answered EEXIST is a taken name only
// when the name is another file: a share's server may have made the link
// and lost its answer, and the request sent again finds the name (the
// source's very file: the rename is done). Where the file system refuses
// the link too (EPERM, EOPNOTSUPP, ENOSYS) it raises an EFileError that
// says the file system has neither (AShown: the target, as ShownPath shows
// it), or with ALookFirst looks at the target's name and renames plainly
// when it is free (a name made in between is replaced). Other failures
// raise with the system's reason.
bool RenameWithoutReplacing(const TNoReplaceRenameSteps& ASteps, const QString& AShown, bool ALookFirst);

// What a name of a folder is. A folder held open (TOpenFolder::FileStatus)
// looks at the name itself, following no link; a look by path
// (TFileSystem::FileStatus) at what the path leads to, every link followed.
enum class TFileKind {
    fkMissing, // no such name (a file system that tells only sizes: no regular file)
    fkRegular,
    fkLink, // a symbolic link, whatever it leads to; by path: a link that leads to no file
    fkFifo,
    fkDevice, // a character or block device
    fkOther, // a socket
    fkFolder,
};

// A file name as the system holds it (bytes) made a string: its UTF-8
// decoded as it stands (a leading U+FEFF too), and each byte that is no
// UTF-8 (a stray continuation byte, an overlong form, an encoded surrogate,
// a cut sequence) the lone surrogate U+DC00 + the byte (U+DC80-U+DCFF).
// Two names never give one string, and EncodeFileName gives the very bytes
// back: every name a listing gives opens the file it names.
QString DecodeFileName(QByteArrayView ABytes);
// The bytes of a name or path: UTF-8, each lone surrogate U+DC80-U+DCFF
// the byte it stands for (as DecodeFileName made it). Another lone
// surrogate, which no listing gives, is written as "?" (as Qt writes it).
QByteArray EncodeFileName(QStringView AName);

// A name of a folder's listing that leads to no regular file, with what it
// is, so that nothing need look at it again.
struct TNotRegularEntry
{
    // The name (DecodeFileName): it addresses the file by its own bytes.
    QString Name;
    // The name as a message shows it (ShownDataPath: it lists the data
    // folder).
    QString Shown;
    // What it is: of what it leads to in a listing that follows links
    // (fkLink: a link that leads to no file), of the name itself otherwise.
    TFileKind Kind = TFileKind::fkMissing;

    bool operator==(const TNotRegularEntry&) const = default;
};
using TNotRegularEntries = QList<TNotRegularEntry>;

// The mode of every data file of a database folder.
constexpr uint32_t DataFileMode = 0660;
// Files the program writes for one user (exports, copies, settings).
constexpr uint32_t PrivateFileMode = 0600;
// The mode of every folder the program makes in a database folder (and of
// the database folder itself), whatever the umask; a setgid bit the folder
// inherits from its parent is kept, so its files get the group of the
// shared folder.
constexpr uint32_t DataFolderMode = 0770;

class TFileSystem
{
public:
    virtual ~TFileSystem() = default;

    // --- Primitives (the fault-injecting file system overrides these).

    // The whole file. Raises EInOutError when it cannot be opened or read,
    // when it is not a regular file (a FIFO, a device, a folder: opened
    // without waiting for a writer, and refused) and when it is larger than
    // AMaxSize bytes (nothing is read then).
    virtual QByteArray ReadFile(const QString& AFileName, int64_t AMaxSize) = 0;
    // Opens the file for reading piece by piece (large files that are not
    // read whole). Raises EInOutError when it cannot be opened or is not a
    // regular file (refused without waiting, as ReadFile does).
    virtual std::unique_ptr<TSequentialFile> NewSequentialFile(const QString& AFileName) = 0;
    // Opens a new file for writing, created with AMode before the umask (a
    // private file is private from its first byte). With AExclusive the
    // file must not exist (O_CREAT | O_EXCL): nullptr when it does;
    // otherwise it is created or truncated (an existing file keeps its mode;
    // one that is no regular file raises, a FIFO without waiting for a
    // reader). A link in its place is never followed: it raises, or with
    // AExclusive counts as an existing file.
    virtual std::unique_ptr<TWritableFile> NewWritableFile(
        const QString& AFileName, bool AExclusive, uint32_t AMode = DataFileMode)
        = 0;
    // Renames, replacing a file of the target name atomically.
    virtual void RenameFile(const QString& AFrom, const QString& ATo) = 0;
    // Renames only when the target name is free (renameat2 RENAME_NOREPLACE,
    // or link then unlink where that is not supported: see
    // RenameWithoutReplacing); false, and nothing changed, when the target
    // exists. Raises, saying so, where the file system has neither.
    virtual bool RenameFileNoReplace(const QString& AFrom, const QString& ATo) = 0;
    // Gives the existing file AExisting the second name ANewName (a hard
    // link: both names show the same data). False, and nothing changed,
    // where the file system has no such links or refuses one here (another
    // device, too many links) and when ANewName exists; raises for other
    // failures. The new name is not flushed to the disk (SyncFolder does).
    // This base answers false: a file system without links.
    virtual bool LinkFile(const QString& AExisting, const QString& ANewName);
    // Flushes the folder's entries (creations, renames, removals) to the disk.
    virtual void SyncFolder(const QString& AFolder) = 0;
    // False when the file did not exist; raises for other failures.
    virtual bool DeleteFile(const QString& AFileName) = 0;
    virtual bool FileExists(const QString& AFileName) = 0;
    // True when the name itself is a symbolic link (lstat: the link is not
    // followed), whether its target exists or not.
    virtual bool IsSymbolicLink(const QString& AFileName) = 0;
    // The size in bytes; -1 when the file does not exist or cannot be examined.
    virtual int64_t FileSize(const QString& AFileName) = 0;
    // The last modification; invalid when the file does not exist.
    virtual QDateTime FileModificationTime(const QString& AFileName) = 0;
    // FileSize and, for a file of a size, FileModificationTime in
    // milliseconds since the epoch (0 otherwise), in one look at the file.
    // This base asks the two primitives in turn; the POSIX file system
    // looks once.
    // Kind: what the path leads to, every link followed (fkRegular for a
    // file of a size; fkFifo, fkDevice, fkFolder, fkOther; fkLink for a link that
    // leads to no file or round a loop). This base tells only fkRegular
    // and fkMissing. See TOpenFolder::FileStatus for a folder held open.
    struct TFileStatus
    {
        int64_t Size = -1;
        int64_t ModifiedMSecs = 0;
        TFileKind Kind = TFileKind::fkMissing;
    };
    virtual TFileStatus FileStatus(const QString& AFileName);
    // Sets the file's modification time to the present time of the file
    // system (utimensat with UTIME_NOW: on a network folder the server's
    // clock where it keeps one). Never creates the file: false when it does
    // not exist; raises for other failures.
    virtual bool TouchFile(const QString& AFileName) = 0;
    // Names (without folder) of the regular files of the folder whose name
    // matches the mask without regard to case ("*", "?"), sorted by name;
    // empty when the folder does not exist. A symbolic link to a regular
    // file is listed (the folder's path is followed too).
    virtual QStringList ListFolder(const QString& AFolder, const QString& AMask) = 0;
    // ListFolder's names (Regular), and beside them, from the same reading
    // of the folder, the names that match the mask but lead to no regular
    // file (NotRegular: a FIFO, a device, a folder, a socket, a link to one
    // of those or to nothing), each with what it leads to (as the
    // directory entry tells it, or from a look at the name as the folder
    // holds it: one, two for a link that leads to nothing; a name gone
    // before that look is left out), each sorted by
    // name. This base lists through ListFolder and leaves NotRegular empty.
    struct TFolderListing
    {
        QStringList Regular;
        TNotRegularEntries NotRegular;
    };
    virtual TFolderListing ListFolderKinds(const QString& AFolder, const QString& AMask);
    // Creates the folder and its missing parents; true when it exists after.
    // The path is taken as the system takes it: the folders made are those
    // the path names once every link and ".." in it is resolved, in turn
    // ("link/../x" is x beside the folder the link leads to, never beside
    // the link). Each folder it makes at or below AWithin (every one when
    // AWithin is empty; AWithin resolved in the same way) gets AMode
    // whatever the umask, keeping the setgid bit it inherits from its
    // parent; one it makes above AWithin takes the umask, as mkdir -p makes
    // it. A folder whose mode cannot be set is removed again (false). An
    // existing folder is left as it is. On false the POSIX file system
    // leaves errno telling why (FolderNotMadeMessage says it).
    virtual bool MakeFolder(
        const QString& AFolder, uint32_t AMode = DataFolderMode, const QString& AWithin = QString())
        = 0;
    // An exclusive advisory lock on the file (created when missing, mode
    // 0660, symbolic links not followed). Without AWait, nullptr when
    // another holder has it.
    virtual std::unique_ptr<TFileLock> LockFile(const QString& AFileName, bool AWait) = 0;
    // Opens the folder ARoot + "/" + ARelative and holds it open: ARoot
    // with every link in its path followed, then each folder named in
    // ARelative ("a/b"; empty for ARoot itself) from the one before without
    // following a link. nullptr when one of them does not exist; raises
    // EFolderIsLink when one of ARelative's is a symbolic link, EInOutError
    // when one is not a folder, when ARelative names "." or "..", and when a
    // folder cannot be opened (with the system's error).
    virtual std::unique_ptr<TOpenFolder> OpenFolder(const QString& ARoot, const QString& ARelative) = 0;

    // --- Composite operations, made of the primitives above.

    // Replaces (or creates) the file with the data as described at the top.
    // AMode replaces the data files' 0660 for a private file (0600). Without
    // ASyncFolder the folder is not flushed after the rename: the data are
    // on the disk, but after a crash the name may be missing (or show the
    // old file) until the folder is flushed; it never shows a partial file.
    void WriteFileAtomic(const QString& AFileName, QByteArrayView AData, uint32_t AMode = DataFileMode,
        bool ASyncFolder = true);
    // Creates the file under its own name only when it does not exist
    // (O_CREAT | O_EXCL), writes, flushes and gives it mode 0660; false when
    // it exists.
    bool CreateFileExclusive(const QString& AFileName, QByteArrayView AData);
    // Writes the data under a temporary name beside AFileName, flushed and
    // with mode 0660 as WriteFileAtomic does, but does not rename it: the
    // caller renames it over the target (RenameFile, then SyncFolder) or
    // deletes it. Returns the temporary name; nothing is left on failure.
    QString WriteFileStaged(const QString& AFileName, QByteArrayView AData);

    // The temporary name used for a target: in its folder, the name's
    // extension replaced by ".new-" and six upper-case hexadecimal digits.
    static QString TemporaryNameFor(const QString& AFileName);
    // The folder part of a path ("." when it has none).
    static QString FolderOf(const QString& AFileName);
    // The name part of a path (the whole path when it has no folder).
    static QString FileNameOf(const QString& AFileName);

private:
    // Writes the temporary file of a target; returns its name.
    QString WriteTemporary(const QString& AFileName, QByteArrayView AData, uint32_t AMode = DataFileMode);
    void DiscardTemporary(const QString& ATempName) noexcept;
};

// A folder held open (TFileSystem::OpenFolder): its files are listed, read,
// written, deleted and renamed in that very folder, whatever is put in place
// of its name, or of a folder above it, after it was opened; a link put in
// place of one of its files is not followed either. A name is that of a file
// in the folder itself: one with a "/" in it, ".", "..", an empty one or
// one that holds a NUL raises EInOutError. Failures raise as the file system's methods of the
// same names do. Its methods may be called from several threads at once.
class TOpenFolder
{
public:
    virtual ~TOpenFolder() = default;
    // The path it was opened by (for messages).
    const QString& Path() const { return FPath; }
    // The path of one of its files (for messages): Path(), "/" and the name.
    QString FileName(const QString& AName) const;
    // As TFileSystem::ListFolder, but a link is no regular file whatever
    // it leads to: it is not listed, and what it leads to is never looked
    // at. Raises when the folder cannot be read.
    virtual QStringList ListFolder(const QString& AMask) = 0;
    // As TFileSystem::DeleteFile.
    virtual bool DeleteFile(const QString& AName) = 0;
    // As TFileSystem::RenameFileNoReplace, both names in this folder.
    virtual bool RenameFileNoReplace(const QString& AFrom, const QString& ATo) = 0;
    // As TFileSystem::RenameFile, both names in this folder.
    virtual void RenameFile(const QString& AFrom, const QString& ATo) = 0;
    // As TFileSystem::ReadFile; a link in the file's place raises.
    virtual QByteArray ReadFile(const QString& AName, int64_t AMaxSize) = 0;
    // As TFileSystem::NewWritableFile; a link in the file's place raises.
    virtual std::unique_ptr<TWritableFile> NewWritableFile(
        const QString& AName, bool AExclusive, uint32_t AMode = DataFileMode)
        = 0;
    // As TFileSystem::NewSequentialFile; a link in the file's place raises.
    virtual std::unique_ptr<TSequentialFile> NewSequentialFile(const QString& AName) = 0;
    // As TFileSystem::FileStatus, for a regular file only: a link (whatever
    // it leads to) or anything else that is not a regular file counts as
    // missing (Size -1), and Kind says what it is (fkLink, fkFifo, ...).
    // fkMissing only when there is no such name; a name that cannot be
    // looked at (no right to look into this folder, a share's EIO or
    // ESTALE) raises EInOutError with the system's reason.
    virtual TFileSystem::TFileStatus FileStatus(const QString& AName) = 0;
    // True when the names AName and AOther of this folder are one file (the
    // same device and inode, a link not followed: a link is itself), as two
    // names that differ in case alone are on a folder that does not tell
    // case apart (a Windows share), or two hard links of one file; false
    // when they are two, or when either is missing. Raises as FileStatus.
    virtual bool IsSameFile(const QString& AName, const QString& AOther) = 0;
    // The entries that match the mask (as ListFolder) and that ListFolder
    // leaves out: those that are no regular file (a link, not followed, a
    // FIFO, a device, a socket, a folder), each with what the name itself
    // is (as TFileSystem::TFolderListing tells it, links not followed),
    // sorted by name. Raises when the folder cannot be read.
    virtual TNotRegularEntries ListNotRegular(const QString& AMask) = 0;
    // As TFileSystem::TouchFile; a link in the file's place is touched
    // itself, never what it leads to.
    virtual bool TouchFile(const QString& AName) = 0;
    // As TFileSystem::LinkFile, the new name ANewName in this folder: the
    // existing file AExisting is a path (a link there is not followed, it
    // gets the second name itself). This base answers false: a folder
    // without links.
    virtual bool LinkFile(const QString& AExisting, const QString& ANewName);
    // As LinkFile, the existing file the name AName of the folder held open
    // AFrom (a link there is not followed: it gets the second name itself),
    // so that neither name is looked up by path. This base, and a folder of
    // another file system, answer false.
    virtual bool LinkFileFrom(TOpenFolder& AFrom, const QString& AName, const QString& ANewName);
    // Every name of the folder that matches the mask, from one reading of
    // it: the regular files (Regular, as ListFolder gives them) and the rest
    // (NotRegular, as ListNotRegular gives them: each with what the name
    // itself is, a link not followed). Raises when the folder cannot be read.
    virtual TFileSystem::TFolderListing ListFolderKinds(const QString& AMask) = 0;
    // The folder AName of this folder held open, no link followed: nullptr
    // when there is no such name; raises EFolderIsLink when the name is a
    // symbolic link (whatever it leads to), EInOutError when it is no
    // folder or cannot be opened. Its Path() is FileName(AName).
    virtual std::unique_ptr<TOpenFolder> OpenFolder(const QString& AName) = 0;
    // Makes the folder AName in this folder (mkdirat) with AMode whatever
    // the umask, keeping the setgid bit it inherits from this folder, as
    // TFileSystem::MakeFolder gives its folders the mode: made with AMode's
    // bits (the umask may take some), opened again without following a
    // link and given the mode through that descriptor (a descriptor is
    // kept aside before the folder is made, so that even a process that has
    // used up its descriptors opens it again). A folder whose mode cannot
    // be set is removed again, only while its name still leads to it (the
    // same device and inode: never a folder another member put there).
    // False, and nothing made, when the name is taken (by a folder, a file,
    // a link: nothing is looked up through it); raises EInOutError for any
    // other failure (one that comes before the folder is made makes none;
    // when what its name leads to after the making is no longer the folder
    // made, another member moved it: it is neither changed nor removed).
    virtual bool MakeFolder(const QString& AName, uint32_t AMode = DataFolderMode) = 0;
    // Removes the empty folder AName of this folder (unlinkat with
    // AT_REMOVEDIR). False when there is no such name; raises EInOutError
    // for any other failure (a folder that is not empty, a name that is no
    // folder: a link is none).
    virtual bool DeleteFolder(const QString& AName) = 0;
    // Renames AFrom of this folder (a file or a folder) to ATo of ATarget, a
    // folder held open by the same file system (this one too), only when
    // that name is free, as RenameFileNoReplace: false, and nothing changed,
    // when it is taken. Where the file system has neither a rename that
    // never replaces nor a hard link for the name (a folder, a share without
    // links), the name ATo is looked at first and the name renamed when it
    // is free, as a plain rename (a name made in between is replaced). A
    // link at AFrom is moved itself.
    virtual bool MoveFileNoReplace(const QString& AFrom, TOpenFolder& ATarget, const QString& ATo) = 0;
    // As TFileSystem::SyncFolder, for this folder.
    virtual void SyncFolder() = 0;
    // True when APath, every link in it followed, leads to this very folder
    // (the same device and inode); false when it leads to another one or
    // to none. Raises when this folder cannot be examined.
    virtual bool IsReachedBy(const QString& APath) = 0;
    // This very folder's identity (fstat of the folder held). Raises when
    // it cannot be examined.
    virtual TFileIdentity Identity() = 0;

    // A regular file of that name is there (FileStatus).
    bool FileExists(const QString& AName) { return FileStatus(AName).Size >= 0; }
    // As TFileSystem::WriteFileStaged, in this folder: the data written
    // under a temporary name for the name AName, flushed, with mode 0660;
    // returns the temporary name (without folder). Nothing is left on failure.
    QString WriteFileStaged(const QString& AName, QByteArrayView AData);
    // As TFileSystem::WriteFileAtomic (mode 0660), in this folder: staged
    // (WriteFileStaged), renamed over AName and the folder flushed (not
    // without ASyncFolder). On failure AName is unchanged and the staged
    // file deleted.
    void WriteFileAtomic(const QString& AName, QByteArrayView AData, bool ASyncFolder = true);
    // As WriteFileAtomic, but the final name is taken only when it is free
    // (RenameFileNoReplace): false, and nothing left behind, when a file of
    // that name exists. The folder is flushed after the rename; a flush that
    // fails takes the name back before the failure passes on (the new file
    // stays, whole, only when even that removal fails).
    bool WriteFileNoReplace(const QString& AName, QByteArrayView AData);

protected:
    explicit TOpenFolder(QString APath)
        : FPath(std::move(APath))
    {
    }

private:
    QString FPath;
};

// The POSIX file system.
class TPosixFileSystem : public TFileSystem
{
public:
    QByteArray ReadFile(const QString& AFileName, int64_t AMaxSize) override;
    std::unique_ptr<TSequentialFile> NewSequentialFile(const QString& AFileName) override;
    std::unique_ptr<TWritableFile> NewWritableFile(
        const QString& AFileName, bool AExclusive, uint32_t AMode = DataFileMode) override;
    void RenameFile(const QString& AFrom, const QString& ATo) override;
    bool RenameFileNoReplace(const QString& AFrom, const QString& ATo) override;
    bool LinkFile(const QString& AExisting, const QString& ANewName) override;
    void SyncFolder(const QString& AFolder) override;
    bool DeleteFile(const QString& AFileName) override;
    bool FileExists(const QString& AFileName) override;
    bool IsSymbolicLink(const QString& AFileName) override;
    int64_t FileSize(const QString& AFileName) override;
    QDateTime FileModificationTime(const QString& AFileName) override;
    TFileStatus FileStatus(const QString& AFileName) override;
    bool TouchFile(const QString& AFileName) override;
    QStringList ListFolder(const QString& AFolder, const QString& AMask) override;
    TFolderListing ListFolderKinds(const QString& AFolder, const QString& AMask) override;
    bool MakeFolder(
        const QString& AFolder, uint32_t AMode = DataFolderMode, const QString& AWithin = QString()) override;
    std::unique_ptr<TFileLock> LockFile(const QString& AFileName, bool AWait) override;
    std::unique_ptr<TOpenFolder> OpenFolder(const QString& ARoot, const QString& ARelative) override;
};

// Opens AFile (not open) on the file AFileName for reading as ReadFile
// opens it: without waiting (a FIFO with no writer, a device), and only
// when it is a regular file; raises EInOutError otherwise. For a reader
// that wants a QIODevice (pictures). Looks at the real file system.
void OpenRegularFileForReading(QFile& AFile, const QString& AFileName);
// The path of an existing file or folder as the system resolves it, by its
// bytes (realpath: every link, "." and ".." taken as the system takes
// them); empty when it cannot be resolved (nothing there, a loop, no
// right to look, a NUL in it). Looks at the real file system.
QString RealPath(const QString& APath);
// The absolute path with its deepest existing part resolved as the system
// resolves it (every link in it followed, a ".." after a link the folder
// above the one the link leads to) and the rest, which does not exist yet,
// as written, a ".." in it the folder above (as it is above a folder made
// there); empty for an empty path. Looks at the real file system.
QString ResolvedPath(const QString& APath);
// Makes the folder and its missing parents where the system resolves the
// path (as TPosixFileSystem::MakeFolder does), as mkdir -p makes them:
// the folder itself with AMode, the parents with 0777, each less what the
// umask takes. An existing folder is left as it is. False, with errno
// telling why, when it cannot. Looks at the real file system.
bool MakeFolderPath(const QString& AFolder, uint32_t AMode = 0777);
// The first name on the path of the folder AFolder (the path taken as the
// system takes it, relative to the working folder when it is not
// absolute) that is there but leads to no folder: a file, a FIFO, a
// device, a link that leads to nothing or round a loop of links; empty
// when there is none. AIsFile (when given) tells whether it is a regular
// file. Looks at the real file system.
QString NameInTheWay(const QString& AFolder, bool* AIsFile = nullptr);
// Why the folder AFolder could not be made, for a message, in the
// interface's language: the folder (ShownPath) and the name on its path
// that is in the way when one is there and is no folder (a file, a link
// that leads to nothing, ...: the path taken as the system takes it),
// otherwise the reason AError (an errno value, FileErrorReason; none when
// 0). A link that leads round a loop of links is said as one that leads to
// no folder. Looks at the real file system.
QString FolderNotMadeMessage(const QString& AFolder, int AError);
// Why the folder AFolder could not be opened, for a message, in the
// interface's language: the folder (ShownPath) and the reason AError (an
// errno value, FileErrorReason). The file system raises it so.
QString FolderNotOpenedMessage(const QString& AFolder, int AError);
// That the file AShown (a name as a message shows it: ShownPath,
// ShownDataPath) of ASize bytes is larger than a read takes, in the
// interface's language.
QString FileTooLargeMessage(const QString& AShown, int64_t ASize);
// The reason AError (an errno value) for a message, in the interface's
// language: a text of its own for every reason a file system, a share or a
// device gives (no rights, no such name, a name on the path that is no
// folder, a read-only file system, no space, a quota used up, a name too
// long, a loop of links, an input/output error, a stale handle of a share,
// no locks, a lost connection, a server down, ...), any other number
// under English as the system says it, under another language by its
// number (the system's own text is English whatever the language). Starts
// in lower case, with no full stop.
// Reads the language, never chooses it (English before the choice).
QString FileErrorReason(int AError);
// The same reason starting with a capital letter, for a text that puts it
// after a full stop ("Cannot create file "...". Permission denied").
QString FileErrorSentence(int AError);
// True when the folder, every link in it followed, is ARoot or lies in it
// (ARoot resolved too; a folder that does not exist yet counts by its
// deepest existing folder, resolved). False when ARoot does not exist. What
// a database writes in its folder is checked so: a link put in place of
// one of its folders cannot lead out of it.
bool IsFolderInside(const QString& AFolder, const QString& ARoot);
// AFolder held open as it lies in ARoot: resolved once as IsFolderInside
// resolves it, then opened from ARoot's resolved path one folder at a time
// without following a link (TFileSystem::OpenFolder), so that a link put in
// place of one of them after the check is refused, not followed. False,
// and nothing opened, when the folder does not lie in ARoot; true
// otherwise, with AOpened nullptr when the folder does not exist. Raises
// EInOutError as OpenFolder does.
bool OpenFolderInside(TFileSystem& AFileSystem, const QString& AFolder, const QString& ARoot,
    std::unique_ptr<TOpenFolder>& AOpened);

// As OpenFolderInside, but each folder of AFolder that is missing below
// ARoot is made on the way down in the folder above it, held open
// (TOpenFolder::MakeFolder: AMode whatever the umask, the setgid bit it
// inherits kept), and opened from it without following a link; one made
// meanwhile by another is taken as it is. True, with AOpened the folder,
// when it lies in ARoot; false, and nothing opened or made, when it does
// not. Raises EFolderIsLink when a link is met on the way down,
// EInOutError when a folder cannot be made or opened.
bool MakeFolderInside(TFileSystem& AFileSystem, const QString& AFolder, const QString& ARoot,
    std::unique_ptr<TOpenFolder>& AOpened, uint32_t AMode = DataFolderMode);
// As OpenFolderInside and MakeFolderInside (AMake), but AFolder's folders
// below ARoot are opened (made) from ARootFolder, the folder ARoot held open
// (taken: it is AOpened itself when AFolder is ARoot), one at a time without
// following a link: ARoot's path is resolved only to find AFolder's names
// below it, so that whatever its name leads to by then, nothing is opened
// or made elsewhere than in ARootFolder. False, and nothing opened or made,
// when AFolder does not lie in ARoot.
bool OpenFolderInside(std::unique_ptr<TOpenFolder> ARootFolder, const QString& AFolder, const QString& ARoot,
    bool AMake, std::unique_ptr<TOpenFolder>& AOpened, uint32_t AMode = DataFolderMode);
// Deletes the name AName of the folder held open and, when it is a folder,
// all that is in it: each folder opened from the one above it without
// following a link (TOpenFolder::OpenFolder), its names listed and deleted
// there (a folder in it emptied first in the same way), the folder itself
// removed last. Nothing is reached by path: a symbolic link, wherever it
// is and whenever it was put there, is deleted itself and what it leads to
// is never looked at; a name that changes its kind meanwhile (a link or a
// file put in place of a folder, a folder in place of a file) is deleted as
// what it is then, and a folder that is not empty when it is to be removed
// (a name put in it meanwhile) is emptied again (a few times at most). It goes on past what
// cannot be deleted: what was deleted stays deleted. Folders more than 256
// levels below AName are not entered (that part cannot be deleted). A
// name that cannot be looked at (FileStatus raises) is one that could not
// be deleted, never one that is gone. The names are counted first (each
// folder listed once) and the delete handles at most that many and 100
// more (names put in meanwhile): past that it stops, so that another
// member who keeps adding names cannot keep it going, and says that the
// folder keeps changing and is left with what is in it. True when AName was
// there and is gone with all that was in it; false when there was no such
// name, or when something could not be deleted: AFailed, when given, then
// gets a text for each such name that says why, in the interface's
// language (DeleteFailureText: its path shown as ShownPath shows it).
bool DeleteFolderTree(TOpenFolder& AFolder, const QString& AName, QStringList* AFailed = nullptr);
// Why a name could not be deleted, for a message in the interface's
// language, with no full stop: the file a failure of the system names
// (EFileError: ShownPath) and its reason (FileErrorReason); the message of
// any other failure as it stands.
QString DeleteFailureText(const std::exception& AFailure);

// A path or a file name as a message or the log shows it: with the
// system's separators, and escaped so that no name reads as another and none
// can forge a line or reorder the text around it. docs/storage.md ("Names in
// messages") holds the rules; in short, every escape ("\\", "\n", "\r",
// "\t", "\xNN" for a byte that is no UTF-8, "\uXXXX", "\UXXXXXXXX") reads
// back as one character, so two names are never shown as the same text, and
// escaped are: invisible characters; a space that follows a space or begins
// or ends a name; a character that NFC turns into another, whose NFKC holds
// ASCII or whose confusable skeleton (ICU) is ASCII, except the typography
// drawn as itself ("№", dashes, quotes, "…", "™", "°", "×", superscript
// digits, a dotless i: a short named table, since Unicode's data has no mark
// for "drawn as the same glyph"), which is shown as written; a combining
// mark drawn on an ASCII character or putting a dot on a dotless letter, and
// every mark of a name not in NFC. A letter of another alphabet drawn as a
// Latin one (by its skeleton, or U+051A, which the confusable data misses)
// is escaped only in a word (a run of letters, marks and digits) that holds
// a Latin letter, so that Russian names read as written: a word wholly of
// such letters may look like a Latin one and is not told apart from it.
QString ShownPath(const QString& APath);
// A path whose last name is one the program itself gives to an entry of
// the data folder or of Backups (only ASCII names): the folders above it
// as ShownPath shows them, and every character of that name that is not
// printable ASCII escaped as ShownPath escapes one.
QString ShownDataPath(const QString& APath);

// The installed file system (the POSIX one unless another is installed).
TFileSystem& DefaultFileSystem();
// Installs a file system (not owned; it must outlive its use) and returns
// the one installed before; nullptr installs the POSIX one again.
TFileSystem* SetDefaultFileSystem(TFileSystem* AFileSystem);

// Installs a file system for the lifetime of the object (tests).
class TFileSystemInstaller
{
public:
    explicit TFileSystemInstaller(TFileSystem* AFileSystem)
        : FPrevious(SetDefaultFileSystem(AFileSystem))
    {
    }
    ~TFileSystemInstaller() { SetDefaultFileSystem(FPrevious); }
    TFileSystemInstaller(const TFileSystemInstaller&) = delete;
    TFileSystemInstaller& operator=(const TFileSystemInstaller&) = delete;

private:
    TFileSystem* FPrevious;
};
