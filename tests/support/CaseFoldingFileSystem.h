// A file system for tests that acts as a folder that does not tell case
// apart and keeps the case a name was made with (a Windows share, FAT): its
// folders held open (OpenFolder) take each name as the name of the folder
// that equals it but for case, when there is one ("A.txt" is "a.txt" when
// that is there), and pass it to the POSIX folder. A name that is free is
// made as written. Paths (the other methods) are the POSIX file system's.
#pragma once

#include "common/cuFileSystem.h"

class TCaseFoldingFileSystem : public TPosixFileSystem
{
public:
    std::unique_ptr<TOpenFolder> OpenFolder(const QString& ARoot, const QString& ARelative) override
    {
        std::unique_ptr<TOpenFolder> folder = TPosixFileSystem::OpenFolder(ARoot, ARelative);
        if (!folder)
            return nullptr;
        return std::make_unique<TFoldingFolder>(std::move(folder));
    }

private:
    class TFoldingFolder : public TOpenFolder
    {
    public:
        explicit TFoldingFolder(std::unique_ptr<TOpenFolder> ABase)
            : TOpenFolder(ABase->Path())
            , FBase(std::move(ABase))
        {
        }
        QStringList ListFolder(const QString& AMask) override { return FBase->ListFolder(AMask); }
        TNotRegularEntries ListNotRegular(const QString& AMask) override
        {
            return FBase->ListNotRegular(AMask);
        }
        bool DeleteFile(const QString& AName) override { return FBase->DeleteFile(Folded(AName)); }
        bool RenameFileNoReplace(const QString& AFrom, const QString& ATo) override
        {
            return FBase->RenameFileNoReplace(Folded(AFrom), Folded(ATo));
        }
        void RenameFile(const QString& AFrom, const QString& ATo) override
        {
            FBase->RenameFile(Folded(AFrom), Folded(ATo));
        }
        QByteArray ReadFile(const QString& AName, int64_t AMaxSize) override
        {
            return FBase->ReadFile(Folded(AName), AMaxSize);
        }
        std::unique_ptr<TSequentialFile> NewSequentialFile(const QString& AName) override
        {
            return FBase->NewSequentialFile(Folded(AName));
        }
        std::unique_ptr<TWritableFile> NewWritableFile(
            const QString& AName, bool AExclusive, uint32_t AMode) override
        {
            return FBase->NewWritableFile(Folded(AName), AExclusive, AMode);
        }
        TFileSystem::TFileStatus FileStatus(const QString& AName) override
        {
            return FBase->FileStatus(Folded(AName));
        }
        bool IsSameFile(const QString& AName, const QString& AOther) override
        {
            return FBase->IsSameFile(Folded(AName), Folded(AOther));
        }
        bool TouchFile(const QString& AName) override { return FBase->TouchFile(Folded(AName)); }
        bool LinkFile(const QString& AExisting, const QString& ANewName) override
        {
            return FBase->LinkFile(AExisting, Folded(ANewName));
        }
        TFileSystem::TFolderListing ListFolderKinds(const QString& AMask) override
        {
            return FBase->ListFolderKinds(AMask);
        }
        std::unique_ptr<TOpenFolder> OpenFolder(const QString& AName) override
        {
            std::unique_ptr<TOpenFolder> folder = FBase->OpenFolder(Folded(AName));
            if (!folder)
                return nullptr;
            return std::make_unique<TFoldingFolder>(std::move(folder));
        }
        bool MakeFolder(const QString& AName, uint32_t AMode) override
        {
            return FBase->MakeFolder(Folded(AName), AMode);
        }
        bool DeleteFolder(const QString& AName) override { return FBase->DeleteFolder(Folded(AName)); }
        bool MoveFileNoReplace(const QString& AFrom, TOpenFolder& ATarget, const QString& ATo) override
        {
            auto& target = dynamic_cast<TFoldingFolder&>(ATarget);
            return FBase->MoveFileNoReplace(Folded(AFrom), *target.FBase, target.Folded(ATo));
        }
        void SyncFolder() override { FBase->SyncFolder(); }
        bool IsReachedBy(const QString& APath) override { return FBase->IsReachedBy(APath); }
        TFileIdentity Identity() override { return FBase->Identity(); }

    private:
        // The name of this folder that equals AName but for case, AName
        // itself when there is none.
        QString Folded(const QString& AName)
        {
            const TFileSystem::TFolderListing listing = FBase->ListFolderKinds(QStringLiteral("*"));
            for (const QString& name : listing.Regular)
                if (name.compare(AName, Qt::CaseInsensitive) == 0)
                    return name;
            for (const TNotRegularEntry& entry : listing.NotRegular)
                if (entry.Name.compare(AName, Qt::CaseInsensitive) == 0)
                    return entry.Name;
            return AName;
        }

        std::unique_ptr<TOpenFolder> FBase;
    };
};
