// A file system for tests that override the POSIX file system's methods by
// path (to fail, watch or delay a deletion, a rename, a link or a touch):
// its folders held open (OpenFolder) read, delete, rename, move, link and
// touch through those methods, by the path of the file in the folder (the
// folders in them are opened, made and removed as the POSIX ones), so that such
// a test sees what is done in a folder held open too (the compaction's and
// the undo's work in the data folder, the backups' in Backups). Only for tests that put no link in place
// of a folder: a path is looked up anew at each call.
#pragma once

#include "common/cuFileSystem.h"

class TPathRoutedFileSystem : public TPosixFileSystem
{
public:
    std::unique_ptr<TOpenFolder> OpenFolder(const QString& ARoot, const QString& ARelative) override
    {
        std::unique_ptr<TOpenFolder> folder = TPosixFileSystem::OpenFolder(ARoot, ARelative);
        if (!folder)
            return nullptr;
        return std::make_unique<TRoutedFolder>(*this, std::move(folder));
    }

private:
    class TRoutedFolder : public TOpenFolder
    {
    public:
        TRoutedFolder(TFileSystem& AOwner, std::unique_ptr<TOpenFolder> ABase)
            : TOpenFolder(ABase->Path())
            , FOwner(AOwner)
            , FBase(std::move(ABase))
        {
        }
        QStringList ListFolder(const QString& AMask) override { return FBase->ListFolder(AMask); }
        TNotRegularEntries ListNotRegular(const QString& AMask) override
        {
            return FBase->ListNotRegular(AMask);
        }
        bool DeleteFile(const QString& AName) override { return FOwner.DeleteFile(FileName(AName)); }
        bool RenameFileNoReplace(const QString& AFrom, const QString& ATo) override
        {
            return FOwner.RenameFileNoReplace(FileName(AFrom), FileName(ATo));
        }
        void RenameFile(const QString& AFrom, const QString& ATo) override
        {
            FOwner.RenameFile(FileName(AFrom), FileName(ATo));
        }
        QByteArray ReadFile(const QString& AName, int64_t AMaxSize) override
        {
            return FOwner.ReadFile(FileName(AName), AMaxSize);
        }
        std::unique_ptr<TSequentialFile> NewSequentialFile(const QString& AName) override
        {
            return FOwner.NewSequentialFile(FileName(AName));
        }
        std::unique_ptr<TWritableFile> NewWritableFile(
            const QString& AName, bool AExclusive, uint32_t AMode) override
        {
            return FOwner.NewWritableFile(FileName(AName), AExclusive, AMode);
        }
        TFileSystem::TFileStatus FileStatus(const QString& AName) override
        {
            return FBase->FileStatus(AName);
        }
        bool IsSameFile(const QString& AName, const QString& AOther) override
        {
            return FBase->IsSameFile(AName, AOther);
        }
        bool TouchFile(const QString& AName) override { return FOwner.TouchFile(FileName(AName)); }
        bool LinkFile(const QString& AExisting, const QString& ANewName) override
        {
            return FOwner.LinkFile(AExisting, FileName(ANewName));
        }
        bool LinkFileFrom(TOpenFolder& AFrom, const QString& AName, const QString& ANewName) override
        {
            return FOwner.LinkFile(AFrom.FileName(AName), FileName(ANewName));
        }
        TFileSystem::TFolderListing ListFolderKinds(const QString& AMask) override
        {
            return FBase->ListFolderKinds(AMask);
        }
        std::unique_ptr<TOpenFolder> OpenFolder(const QString& AName) override
        {
            std::unique_ptr<TOpenFolder> folder = FBase->OpenFolder(AName);
            if (!folder)
                return nullptr;
            return std::make_unique<TRoutedFolder>(FOwner, std::move(folder));
        }
        bool MakeFolder(const QString& AName, uint32_t AMode) override
        {
            return FBase->MakeFolder(AName, AMode);
        }
        bool DeleteFolder(const QString& AName) override { return FBase->DeleteFolder(AName); }
        bool MoveFileNoReplace(const QString& AFrom, TOpenFolder& ATarget, const QString& ATo) override
        {
            return FOwner.RenameFileNoReplace(FileName(AFrom), ATarget.FileName(ATo));
        }
        void SyncFolder() override { FOwner.SyncFolder(Path()); }
        bool IsReachedBy(const QString& APath) override { return FBase->IsReachedBy(APath); }
        TFileIdentity Identity() override { return FBase->Identity(); }

    private:
        TFileSystem& FOwner;
        std::unique_ptr<TOpenFolder> FBase;
    };
};
