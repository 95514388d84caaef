// The POSIX file system counting the bytes it reads of the files whose
// names end in Counted (every file while it is empty), whole or a piece at
// a time, on any thread.
#pragma once

#include "common/cuFileSystem.h"

#include <atomic>
#include <memory>

class TReadCountingFileSystem : public TPosixFileSystem
{
public:
    QString Counted;
    std::atomic<int64_t> BytesRead { 0 };

    QByteArray ReadFile(const QString& AFileName, int64_t AMaxSize) override
    {
        QByteArray bytes = TPosixFileSystem::ReadFile(AFileName, AMaxSize);
        if (AFileName.endsWith(Counted))
            BytesRead += bytes.size();
        return bytes;
    }
    std::unique_ptr<TSequentialFile> NewSequentialFile(const QString& AFileName) override
    {
        class TCounted : public TSequentialFile
        {
        public:
            TCounted(std::unique_ptr<TSequentialFile> ABase, std::atomic<int64_t>& ACount)
                : FBase(std::move(ABase))
                , FCount(ACount)
            {
            }
            int64_t Read(char* AData, int64_t AMaxSize) override
            {
                const int64_t got = FBase->Read(AData, AMaxSize);
                FCount += got;
                return got;
            }

        private:
            std::unique_ptr<TSequentialFile> FBase;
            std::atomic<int64_t>& FCount;
        };
        std::unique_ptr<TSequentialFile> file = TPosixFileSystem::NewSequentialFile(AFileName);
        if (!AFileName.endsWith(Counted))
            return file;
        return std::make_unique<TCounted>(std::move(file), BytesRead);
    }
};
