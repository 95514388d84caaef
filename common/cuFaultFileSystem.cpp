/*
 * Wraps another TFileSystem for tests: each counted operation first passes Step, which runs an
 * optional hook, numbers the operation and throws an injected error once the configured fault is
 * reached. Alongside, the class records what a power loss could undo. FSyncedSize maps each file
 * that has writes since its last Sync to the size it had at that Sync. FFolderOps lists creates,
 * renames and unlinks not yet followed by a SyncFolder of their folder. DropUnsyncedData uses both
 * records to cut files back and undo the folder operations in reverse order; ForgetUnsyncedData
 * discards them. The file and folder wrappers send their operations through the same owner, and
 * FMutex guards the shared state.
 */
#include "common/cuFaultFileSystem.h"

#include "common/cuSysUtils.h"

#include <QMutexLocker>
#include <cerrno>
#include <cstring>

// Counts the bytes passed to Append and, on each Sync, takes that count as the synced size.
class TFaultWritableFile : public TWritableFile
{
public:
    TFaultWritableFile(TFaultFileSystem& AOwner, std::unique_ptr<TWritableFile> ABase, QString AFileName)
        : FOwner(AOwner)
        , FBase(std::move(ABase))
        , FFileName(std::move(AFileName))
    {
    }

    void Append(QByteArrayView AData) override
    {
        FOwner.Step("Append", FFileName);
        FBase->Append(AData);
        // Counted only after the base append returns, so an injected fault or a failing write
        // leaves the count unchanged.
        FWritten += AData.size();
        // Records the size at the last Sync, not the current size. Append 100, Sync, append 50:
        // the entry holds 100, so a drop cuts the 150 bytes back to 100.
        FOwner.NoteWritten(FFileName, FSynced);
    }

    void Sync() override
    {
        FOwner.Step("Sync", FFileName);
        FBase->Sync();
        FSynced = FWritten;
        // Removes the file's entry: nothing in it is unsynced any more.
        FOwner.NoteSynced(FFileName, FSynced);
    }

    void SetMode(uint32_t AMode) override
    {
        FOwner.Step("SetMode", FFileName);
        FBase->SetMode(AMode);
    }

    // Closing does not sync, so an open file's entry stays after Close.
    void Close() override
    {
        FOwner.Step("Close", FFileName);
        FBase->Close();
    }

private:
    TFaultFileSystem& FOwner;
    std::unique_ptr<TWritableFile> FBase;
    QString FFileName;
    int64_t FWritten = 0;
    int64_t FSynced = 0;
};

class TFaultSequentialFile : public TSequentialFile
{
public:
    TFaultSequentialFile(TFaultFileSystem& AOwner, std::unique_ptr<TSequentialFile> ABase, QString AFileName)
        : FOwner(AOwner)
        , FBase(std::move(ABase))
        , FFileName(std::move(AFileName))
    {
    }

    int64_t Read(char* AData, int64_t AMaxSize) override
    {
        FOwner.Step("Read", FFileName);
        return FBase->Read(AData, AMaxSize);
    }

private:
    TFaultFileSystem& FOwner;
    std::unique_ptr<TSequentialFile> FBase;
    QString FFileName;
};

class TFaultOpenFolder : public TOpenFolder
{
public:
    // The base class is built from ABase's path before ABase is moved into FBase.
    TFaultOpenFolder(TFaultFileSystem& AOwner, std::unique_ptr<TOpenFolder> ABase)
        : TOpenFolder(ABase->Path())
        , FOwner(AOwner)
        , FBase(std::move(ABase))
    {
    }

    QStringList ListFolder(const QString& AMask) override
    {
        FOwner.Step("ListFolder", Path());
        return FBase->ListFolder(AMask);
    }

    TNotRegularEntries ListNotRegular(const QString& AMask) override
    {
        FOwner.Step("ListNotRegular", Path());
        return FBase->ListNotRegular(AMask);
    }

    bool DeleteFile(const QString& AName) override
    {
        // The old content is read before the delete, so a drop can write the file back.
        return FOwner.TrackedDelete(
            FileName(AName), [&] { return FBase->DeleteFile(AName); }, [&] { return Content(AName); });
    }

    bool RenameFileNoReplace(const QString& AFrom, const QString& ATo) override
    {
        // Read once under the owner's lock; the branches below all use this value.
        const TNoRenameFlag mode = FOwner.NoRenameFlag();
        if (mode == TNoRenameFlag::nrfOff)
            return FOwner.TrackedRenameNoReplace(
                FileName(AFrom), FileName(ATo), [&] { return FBase->RenameFileNoReplace(AFrom, ATo); });
        // The POSIX folder's decisions, over the steps as a file system
        // without the flag answers them.
        FOwner.Step("RenameFileNoReplace", FileName(ATo));
        TNoReplaceRenameSteps steps;
        // This step always answers EINVAL; the link and existence answers come from the steps
        // below.
        steps.Rename = [] { return EINVAL; };
        steps.Link = [&] {
            return FOwner.NoFlagLink(
                mode, FileName(ATo), [&] { return FBase->LinkFileFrom(*FBase, AFrom, ATo); },
                [&] { return FBase->FileStatus(ATo).Kind != TFileKind::fkMissing; });
        };
        steps.SameFile = [&] {
            FOwner.Step("IsSameFile", FileName(AFrom));
            return FBase->IsSameFile(AFrom, ATo);
        };
        // Goes through this wrapper's DeleteFile, so removing the source is counted and tracked
        // like any delete.
        steps.RemoveSource = [&] { DeleteFile(AFrom); };
        return RenameWithoutReplacing(steps, FileName(ATo), false);
    }

    void RenameFile(const QString& AFrom, const QString& ATo) override
    {
        FOwner.TrackedRename(
            FileName(AFrom), FileName(ATo), [&] { FBase->RenameFile(AFrom, ATo); },
            [&] { return Content(ATo); });
    }

    QByteArray ReadFile(const QString& AName, int64_t AMaxSize) override
    {
        FOwner.Step("ReadFile", FileName(AName));
        return FBase->ReadFile(AName, AMaxSize);
    }

    std::unique_ptr<TSequentialFile> NewSequentialFile(const QString& AName) override
    {
        FOwner.Step("NewSequentialFile", FileName(AName));
        return std::make_unique<TFaultSequentialFile>(
            FOwner, FBase->NewSequentialFile(AName), FileName(AName));
    }

    std::unique_ptr<TWritableFile> NewWritableFile(
        const QString& AName, bool AExclusive, uint32_t AMode) override
    {
        // The existence check runs on the base and is not counted; it decides whether a create is
        // recorded.
        return FOwner.TrackedNewWritableFile(FileName(AName), FBase->FileExists(AName),
            [&] { return FBase->NewWritableFile(AName, AExclusive, AMode); });
    }

    TFileSystem::TFileStatus FileStatus(const QString& AName) override
    {
        FOwner.Step("FileStatus", FileName(AName));
        return FBase->FileStatus(AName);
    }

    bool IsSameFile(const QString& AName, const QString& AOther) override
    {
        FOwner.Step("IsSameFile", FileName(AName));
        return FBase->IsSameFile(AName, AOther);
    }

    bool TouchFile(const QString& AName) override
    {
        // Not counted: it fails only once a stop fault has been reached.
        FOwner.CheckStopped("TouchFile");
        return FBase->TouchFile(AName);
    }

    bool LinkFile(const QString& AExisting, const QString& ANewName) override
    {
        return FOwner.TrackedLink(FileName(ANewName), [&] { return FBase->LinkFile(AExisting, ANewName); });
    }

    bool LinkFileFrom(TOpenFolder& AFrom, const QString& AName, const QString& ANewName) override
    {
        // The source's own folder of the file system below.
        auto* from = dynamic_cast<TFaultOpenFolder*>(&AFrom);
        // Unwrapped so the base receives a folder of its own kind.
        TOpenFolder& base = from ? *from->FBase : AFrom;
        return FOwner.TrackedLink(
            FileName(ANewName), [&] { return FBase->LinkFileFrom(base, AName, ANewName); });
    }

    TFileSystem::TFolderListing ListFolderKinds(const QString& AMask) override
    {
        FOwner.Step("ListFolder", Path());
        return FBase->ListFolderKinds(AMask);
    }

    std::unique_ptr<TOpenFolder> OpenFolder(const QString& AName) override
    {
        FOwner.Step("OpenFolder", FileName(AName));
        std::unique_ptr<TOpenFolder> folder = FBase->OpenFolder(AName);
        if (!folder)
            return nullptr;
        // The child folder is wrapped too, so its operations are counted and tracked.
        return std::make_unique<TFaultOpenFolder>(FOwner, std::move(folder));
    }

    bool MakeFolder(const QString& AName, uint32_t AMode) override
    {
        FOwner.Step("MakeFolder", FileName(AName));
        return FBase->MakeFolder(AName, AMode);
    }

    bool DeleteFolder(const QString& AName) override
    {
        FOwner.Step("DeleteFolder", FileName(AName));
        return FBase->DeleteFolder(AName);
    }

    bool MoveFileNoReplace(const QString& AFrom, TOpenFolder& ATarget, const QString& ATo) override
    {
        // The target's own folder of the file system below.
        auto* target = dynamic_cast<TFaultOpenFolder*>(&ATarget);
        TOpenFolder& base = target ? *target->FBase : ATarget;
        // The target path comes from the target folder, so the recorded rename can cross folders.
        return FOwner.TrackedRenameNoReplace(FileName(AFrom), ATarget.FileName(ATo),
            [&] { return FBase->MoveFileNoReplace(AFrom, base, ATo); });
    }

    void SyncFolder() override
    {
        FOwner.Step("SyncFolder", Path());
        FBase->SyncFolder();
        // Clears the pending folder operations of this folder after the base sync has returned.
        FOwner.NoteFolderSynced(Path());
    }

    bool IsReachedBy(const QString& APath) override
    {
        FOwner.Step("IsReachedBy", Path());
        return FBase->IsReachedBy(APath);
    }

    TFileIdentity Identity() override
    {
        FOwner.Step("Identity", Path());
        return FBase->Identity();
    }

private:
    // Reads through the base without a Step, so capturing content for undo does not move the
    // operation count.
    std::optional<QByteArray> Content(const QString& AName)
    {
        if (!FBase->FileExists(AName))
            return std::nullopt;
        return FBase->ReadFile(AName, INT64_MAX);
    }

    TFaultFileSystem& FOwner;
    std::unique_ptr<TOpenFolder> FBase;
};

TFaultFileSystem::TFaultFileSystem(TFileSystem& ABase)
    : FBase(ABase)
{
}

// The number of Step calls since construction or the last ResetCount.
int TFaultFileSystem::OperationCount() const
{
    QMutexLocker lock(&FMutex);
    return FCount;
}

void TFaultFileSystem::ResetCount()
{
    QMutexLocker lock(&FMutex);
    FCount = 0;
}

void TFaultFileSystem::SetFault(TFaultMode AMode, int AOperation)
{
    QMutexLocker lock(&FMutex);
    FMode = AMode;
    // Relative to the count now: with 5 operations done, AOperation 3 faults at operation 8.
    FFaultAt = FCount + AOperation;
    FFaultOperation.clear();
    FFaultHappened = false;
}

void TFaultFileSystem::SetFaultAt(TFaultMode AMode, const QString& AOperation, int ANth)
{
    QMutexLocker lock(&FMutex);
    FMode = AMode;
    // While a named operation is awaited, the hit test in Step stays false, because it requires
    // FFaultOperation to be empty.
    FFaultAt = 0;
    FFaultOperation = AOperation;
    // The ANth call of that name faults: with 2, the first call brings the counter to 1 and the
    // second to 0, which fires; 0 or 1 fire at the first call.
    FFaultOperationLeft = ANth;
    FFaultHappened = false;
}

void TFaultFileSystem::SetFaultError(int AErrno)
{
    QMutexLocker lock(&FMutex);
    FFaultError = AErrno;
}

void TFaultFileSystem::SetLinksSupported(bool AValue)
{
    QMutexLocker lock(&FMutex);
    FLinksSupported = AValue;
}

void TFaultFileSystem::SetNoRenameFlag(TNoRenameFlag AMode)
{
    QMutexLocker lock(&FMutex);
    FNoRenameFlag = AMode;
}

TNoRenameFlag TFaultFileSystem::NoRenameFlag() const
{
    QMutexLocker lock(&FMutex);
    return FNoRenameFlag;
}

// Returns 0 when the link was made, EPERM when it was refused, and EEXIST when the name was taken
// or when the success answer is lost.
int TFaultFileSystem::NoFlagLink(TNoRenameFlag AMode, const QString& ANewName,
    const std::function<bool()>& ALink, const std::function<bool()>& ATaken)
{
    Step("LinkFile", ANewName);
    if (AMode == TNoRenameFlag::nrfLinkRefused)
        return EPERM;
    if (!ALink())
        return ATaken() ? EEXIST : EPERM;
    QMutexLocker lock(&FMutex);
    // A made link is recorded as a create, so a drop deletes it again.
    FFolderOps.push_back({ TFolderOpKind::fokCreate, ANewName, QString(), std::nullopt });
    if (AMode != TNoRenameFlag::nrfLinkMadeThenExists)
        return 0;
    // The lost answer is one link's: the next ones are answered as made.
    if (FNoRenameFlag == TNoRenameFlag::nrfLinkMadeThenExists)
        FNoRenameFlag = TNoRenameFlag::nrfLinkMade;
    return EEXIST;
}

void TFaultFileSystem::ClearFault()
{
    QMutexLocker lock(&FMutex);
    FMode = TFaultMode::fmNone;
    // Leaves the operation count and FFaultHappened as they are.
    FFaultOperation.clear();
}

bool TFaultFileSystem::FaultHappened() const
{
    QMutexLocker lock(&FMutex);
    return FFaultHappened;
}

void TFaultFileSystem::SetStepHook(std::function<void(const QString&, const QString&)> AHook)
{
    QMutexLocker lock(&FMutex);
    FStepHook = std::move(AHook);
}

void TFaultFileSystem::Step(const char* AOperation, const QString& AFileName)
{
    // The hook is copied under the lock and run after it is released, before this operation is
    // counted.
    std::function<void(const QString&, const QString&)> hook;
    {
        QMutexLocker lock(&FMutex);
        hook = FStepHook;
    }
    if (hook)
        hook(QLatin1String(AOperation), AFileName);
    QMutexLocker lock(&FMutex);
    ++FCount;
    if (FMode != TFaultMode::fmNone && !FFaultOperation.isEmpty()
        && FFaultOperation == QLatin1String(AOperation) && --FFaultOperationLeft <= 0) {
        // The named operation has come: from here the fault counts as
        // set at this operation.
        FFaultOperation.clear();
        FFaultAt = FCount;
    }
    // With the fault at 8, fmStop fails operation 8 and every later one, while fmFailOnce fails
    // only operation 8.
    const bool hit = FFaultOperation.isEmpty()
        && ((FMode == TFaultMode::fmStop && FCount >= FFaultAt)
            || (FMode == TFaultMode::fmFailOnce && FCount == FFaultAt));
    if (!hit)
        return;
    FFaultHappened = true;
    QString text = QStringLiteral("Injected fault at operation %1 (%2) \"%3\"")
                       .arg(FCount)
                       .arg(QLatin1String(AOperation), AFileName);
    // Without an errno set, a plain EInOutError; otherwise an EFileError carrying the errno and
    // its text.
    if (FFaultError == 0)
        throw EInOutError(text);
    text += QStringLiteral(": ") + QString::fromLocal8Bit(strerror(FFaultError));
    throw EFileError(text, AFileName, FFaultError);
}

void TFaultFileSystem::NoteWritten(const QString& AFileName, int64_t ASyncedSize)
{
    QMutexLocker lock(&FMutex);
    FSyncedSize.insert(AFileName, ASyncedSize);
}

void TFaultFileSystem::NoteSynced(const QString& AFileName, int64_t)
{
    QMutexLocker lock(&FMutex);
    FSyncedSize.remove(AFileName);
}

std::optional<QByteArray> TFaultFileSystem::CurrentContent(const QString& AFileName)
{
    // Reads through the base directly, so it is neither counted nor faulted.
    if (!FBase.FileExists(AFileName))
        return std::nullopt;
    return FBase.ReadFile(AFileName, INT64_MAX);
}

QByteArray TFaultFileSystem::ReadFile(const QString& AFileName, int64_t AMaxSize)
{
    Step("ReadFile", AFileName);
    return FBase.ReadFile(AFileName, AMaxSize);
}

std::unique_ptr<TSequentialFile> TFaultFileSystem::NewSequentialFile(const QString& AFileName)
{
    Step("NewSequentialFile", AFileName);
    return std::make_unique<TFaultSequentialFile>(*this, FBase.NewSequentialFile(AFileName), AFileName);
}

std::unique_ptr<TWritableFile> TFaultFileSystem::NewWritableFile(
    const QString& AFileName, bool AExclusive, uint32_t AMode)
{
    return TrackedNewWritableFile(AFileName, FBase.FileExists(AFileName),
        [&] { return FBase.NewWritableFile(AFileName, AExclusive, AMode); });
}

std::unique_ptr<TWritableFile> TFaultFileSystem::TrackedNewWritableFile(
    const QString& AFileName, bool AExisted, const std::function<std::unique_ptr<TWritableFile>()>& ACreate)
{
    Step("NewWritableFile", AFileName);
    std::unique_ptr<TWritableFile> file = ACreate();
    if (!file)
        return nullptr;
    QMutexLocker lock(&FMutex);
    // A file that already existed is not recorded as created, so a drop does not delete the file
    // that was there before.
    if (!AExisted)
        FFolderOps.push_back({ TFolderOpKind::fokCreate, AFileName, QString(), std::nullopt });
    // Synced size 0: until the first Sync, a drop cuts the file back to empty.
    FSyncedSize.insert(AFileName, 0);
    lock.unlock();
    return std::make_unique<TFaultWritableFile>(*this, std::move(file), AFileName);
}

void TFaultFileSystem::RenameFile(const QString& AFrom, const QString& ATo)
{
    TrackedRename(
        AFrom, ATo, [&] { FBase.RenameFile(AFrom, ATo); }, [&] { return CurrentContent(ATo); });
}

void TFaultFileSystem::TrackedRename(const QString& AFrom, const QString& ATo,
    const std::function<void()>& ARename, const std::function<std::optional<QByteArray>()>& ATargetContent)
{
    Step("RenameFile", ATo);
    // The target's content is taken before the rename replaces it, so a drop can put it back.
    std::optional<QByteArray> oldContent = ATargetContent();
    ARename();
    QMutexLocker lock(&FMutex);
    FFolderOps.push_back({ TFolderOpKind::fokRename, AFrom, ATo, std::move(oldContent) });
    // The replaced target's entry goes, and the source's entry, if any, moves to the new name.
    FSyncedSize.remove(ATo);
    if (FSyncedSize.contains(AFrom))
        FSyncedSize.insert(ATo, FSyncedSize.take(AFrom));
}

bool TFaultFileSystem::RenameFileNoReplace(const QString& AFrom, const QString& ATo)
{
    return TrackedRenameNoReplace(AFrom, ATo, [&] { return FBase.RenameFileNoReplace(AFrom, ATo); });
}

bool TFaultFileSystem::TrackedRenameNoReplace(
    const QString& AFrom, const QString& ATo, const std::function<bool()>& ARename)
{
    Step("RenameFileNoReplace", ATo);
    if (!ARename())
        return false;
    QMutexLocker lock(&FMutex);
    // No old content is kept: the rename succeeds only where the target did not exist.
    FFolderOps.push_back({ TFolderOpKind::fokRename, AFrom, ATo, std::nullopt });
    if (FSyncedSize.contains(AFrom))
        FSyncedSize.insert(ATo, FSyncedSize.take(AFrom));
    return true;
}

bool TFaultFileSystem::LinkFile(const QString& AExisting, const QString& ANewName)
{
    return TrackedLink(ANewName, [&] { return FBase.LinkFile(AExisting, ANewName); });
}

bool TFaultFileSystem::TrackedLink(const QString& ANewName, const std::function<bool()>& ALink)
{
    {
        QMutexLocker lock(&FMutex);
        // With links off the answer is false, with no Step counted.
        if (!FLinksSupported)
            return false;
    }
    Step("LinkFile", ANewName);
    if (!ALink())
        return false;
    QMutexLocker lock(&FMutex);
    FFolderOps.push_back({ TFolderOpKind::fokCreate, ANewName, QString(), std::nullopt });
    return true;
}

void TFaultFileSystem::SyncFolder(const QString& AFolder)
{
    Step("SyncFolder", AFolder);
    FBase.SyncFolder(AFolder);
    NoteFolderSynced(AFolder);
}

void TFaultFileSystem::NoteFolderSynced(const QString& AFolder)
{
    // A folder named with its final "/" is the same folder.
    const QString folder = AFolder.size() > 1 && AFolder.endsWith(u'/') ? AFolder.chopped(1) : AFolder;
    QMutexLocker lock(&FMutex);
    std::erase_if(FFolderOps, [&](const TFolderOp& op) {
        // An operation goes only when its path and its target, if any, both lie in this folder; a
        // rename between two folders stays after the sync of just one of them.
        return FolderOf(op.Path) == folder && (op.Target.isEmpty() || FolderOf(op.Target) == folder);
    });
}

bool TFaultFileSystem::DeleteFile(const QString& AFileName)
{
    return TrackedDelete(
        AFileName, [&] { return FBase.DeleteFile(AFileName); }, [&] { return CurrentContent(AFileName); });
}

bool TFaultFileSystem::TrackedDelete(const QString& AFileName, const std::function<bool()>& ADelete,
    const std::function<std::optional<QByteArray>()>& AContent)
{
    Step("DeleteFile", AFileName);
    // Captured before the delete, since afterwards it cannot be read.
    std::optional<QByteArray> oldContent = AContent();
    if (!ADelete())
        return false;
    QMutexLocker lock(&FMutex);
    FFolderOps.push_back({ TFolderOpKind::fokUnlink, AFileName, QString(), std::move(oldContent) });
    FSyncedSize.remove(AFileName);
    return true;
}

bool TFaultFileSystem::FileExists(const QString& AFileName)
{
    Step("FileExists", AFileName);
    return FBase.FileExists(AFileName);
}

bool TFaultFileSystem::IsSymbolicLink(const QString& AFileName)
{
    Step("IsSymbolicLink", AFileName);
    return FBase.IsSymbolicLink(AFileName);
}

int64_t TFaultFileSystem::FileSize(const QString& AFileName)
{
    Step("FileSize", AFileName);
    return FBase.FileSize(AFileName);
}

QDateTime TFaultFileSystem::FileModificationTime(const QString& AFileName)
{
    Step("FileModificationTime", AFileName);
    return FBase.FileModificationTime(AFileName);
}

bool TFaultFileSystem::TouchFile(const QString& AFileName)
{
    CheckStopped("TouchFile");
    return FBase.TouchFile(AFileName);
}

void TFaultFileSystem::CheckStopped(const char* AOperation)
{
    QMutexLocker lock(&FMutex);
    // Only a stop fault applies here, and it is checked without counting an operation.
    if (FMode == TFaultMode::fmStop && FCount >= FFaultAt) {
        FFaultHappened = true;
        throw EInOutError(QStringLiteral("Injected fault: stopped (%1)").arg(QLatin1String(AOperation)));
    }
}

QStringList TFaultFileSystem::ListFolder(const QString& AFolder, const QString& AMask)
{
    Step("ListFolder", AFolder);
    return FBase.ListFolder(AFolder, AMask);
}

TFileSystem::TFolderListing TFaultFileSystem::ListFolderKinds(const QString& AFolder, const QString& AMask)
{
    Step("ListFolder", AFolder);
    return FBase.ListFolderKinds(AFolder, AMask);
}

bool TFaultFileSystem::MakeFolder(const QString& AFolder, uint32_t AMode, const QString& AWithin)
{
    Step("MakeFolder", AFolder);
    return FBase.MakeFolder(AFolder, AMode, AWithin);
}

std::unique_ptr<TFileLock> TFaultFileSystem::LockFile(const QString& AFileName, bool AWait)
{
    Step("LockFile", AFileName);
    return FBase.LockFile(AFileName, AWait);
}

std::unique_ptr<TOpenFolder> TFaultFileSystem::OpenFolder(const QString& ARoot, const QString& ARelative)
{
    Step("OpenFolder", ARelative.isEmpty() ? ARoot : ARoot + u'/' + ARelative);
    std::unique_ptr<TOpenFolder> folder = FBase.OpenFolder(ARoot, ARelative);
    if (!folder)
        return nullptr;
    return std::make_unique<TFaultOpenFolder>(*this, std::move(folder));
}

namespace {

// Replaces the whole file through the given file system; DropUnsyncedData passes the base, so
// nothing is counted or faulted.
void Rewrite(TFileSystem& AFileSystem, const QString& AFileName, QByteArrayView AData)
{
    std::unique_ptr<TWritableFile> file = AFileSystem.NewWritableFile(AFileName, false);
    file->Append(AData);
    file->Close();
}

} // namespace

void TFaultFileSystem::DropUnsyncedData()
{
    QMutexLocker lock(&FMutex);
    // The records are taken and faults turned off under the lock; the repair below then works on
    // the base alone.
    const QHash<QString, int64_t> syncedSize = std::exchange(FSyncedSize, {});
    std::vector<TFolderOp> ops = std::exchange(FFolderOps, {});
    FMode = TFaultMode::fmNone;
    lock.unlock();

    for (auto it = syncedSize.cbegin(); it != syncedSize.cend(); ++it) {
        if (!FBase.FileExists(it.key()))
            continue;
        const QByteArray content = FBase.ReadFile(it.key(), INT64_MAX);
        // Only files longer than their synced size are cut; a shorter one is left as it is.
        if (content.size() > it.value())
            Rewrite(FBase, it.key(), content.left(qsizetype(it.value())));
    }
    // Newest first, so each undo finds the state its operation left. Create tmp, then rename tmp
    // to a: the rename is undone first (a back to tmp), then the create (tmp deleted).
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) {
        switch (op->Kind) {
        case TFolderOpKind::fokCreate:
            FBase.DeleteFile(op->Path);
            break;
        case TFolderOpKind::fokRename:
            if (FBase.FileExists(op->Target))
                FBase.RenameFile(op->Target, op->Path);
            // A rename that replaced a file writes that file's old content back under the target
            // name.
            if (op->OldContent)
                Rewrite(FBase, op->Target, *op->OldContent);
            break;
        case TFolderOpKind::fokUnlink:
            if (op->OldContent)
                Rewrite(FBase, op->Path, *op->OldContent);
            break;
        }
    }
}

// Accepts every write and folder operation so far as durable; the fault settings stay as they are.
void TFaultFileSystem::ForgetUnsyncedData()
{
    QMutexLocker lock(&FMutex);
    FSyncedSize.clear();
    FFolderOps.clear();
}
