// A user racing the program, put at a fixed point: a folder exchanged for a
// symbolic link to another folder between a check of the folder and its use.
#pragma once

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>

// Puts a link to ATarget in place of the folder APath in one step (renameat2
// RENAME_EXCHANGE): the folder itself goes on under APath + ".real". False
// when it cannot.
inline bool ExchangeFolderForLink(const QString& APath, const QString& ATarget)
{
    const QString real = APath + QStringLiteral(".real");
    return QFile::link(ATarget, real)
        && ::renameat2(AT_FDCWD, QFile::encodeName(APath).constData(), AT_FDCWD,
               QFile::encodeName(real).constData(), RENAME_EXCHANGE)
        == 0;
}

// Undoes ExchangeFolderForLink: the folder goes back under APath, the link
// to APath + ".real". False when it cannot.
inline bool ExchangeFolderBack(const QString& APath)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(APath).constData(), AT_FDCWD,
               QFile::encodeName(APath + QStringLiteral(".real")).constData(), RENAME_EXCHANGE)
        == 0;
}

// Installs a fault-injecting file system (over the POSIX one) for its
// lifetime; the first listing of AFolder through it first exchanges AFolder
// for a link to ATarget (ExchangeFolderForLink).
class TFolderExchangeAtListing
{
public:
    TFolderExchangeAtListing(const QString& AFolder, const QString& ATarget)
        : FFolder(AFolder)
        , FCanonical(QFileInfo(AFolder).canonicalFilePath())
        , FTarget(ATarget)
    {
        FFault.SetStepHook([this](const QString& AOperation, const QString& AFileName) {
            if (!FExchanged && AOperation == u"ListFolder"
                && QFileInfo(AFileName).canonicalFilePath() == FCanonical)
                FExchanged = ExchangeFolderForLink(FFolder, FTarget);
        });
    }
    ~TFolderExchangeAtListing() { FFault.SetStepHook({}); }
    TFolderExchangeAtListing(const TFolderExchangeAtListing&) = delete;
    TFolderExchangeAtListing& operator=(const TFolderExchangeAtListing&) = delete;

    // True once the folder was exchanged.
    bool Exchanged() const { return FExchanged; }
    // Where the folder itself lies after the exchange.
    QString Real() const { return FFolder + QStringLiteral(".real"); }

private:
    QString FFolder, FCanonical, FTarget;
    bool FExchanged = false;
    TPosixFileSystem FPosix;
    TFaultFileSystem FFault { FPosix };
    TFileSystemInstaller FInstaller { &FFault };
};

// Another user racing the program without pause: a thread of its own
// exchanges the folder APath and a link to ATarget (APath + ".swap")
// again and again (renameat2 RENAME_EXCHANGE), until paused or destroyed.
class TFolderSwapper
{
public:
    TFolderSwapper(const QString& APath, const QString& ATarget)
        : FPath(QFile::encodeName(APath))
        , FLink(QFile::encodeName(APath + QStringLiteral(".swap")))
    {
        FLinked = QFile::link(ATarget, APath + QStringLiteral(".swap"));
        FThread = std::thread([this] { Run(); });
    }
    ~TFolderSwapper()
    {
        FStop = true;
        FThread.join();
        QFile::remove(QFile::decodeName(FLink));
    }
    TFolderSwapper(const TFolderSwapper&) = delete;
    TFolderSwapper& operator=(const TFolderSwapper&) = delete;

    // Returns once the folder is back under its path and stays there.
    void Pause()
    {
        FPause = true;
        while (!FPaused)
            std::this_thread::yield();
    }
    void Resume() { FPause = false; }
    // The exchanges made so far; 0 when the link could not be made.
    int Exchanges() const { return FExchanges; }

private:
    bool Exchange() const
    {
        return ::renameat2(AT_FDCWD, FPath.constData(), AT_FDCWD, FLink.constData(), RENAME_EXCHANGE) == 0;
    }
    void Run()
    {
        bool exchanged = false;
        while (FLinked && !FStop) {
            if (FPause) {
                if (exchanged) {
                    exchanged = !Exchange();
                    continue;
                }
                FPaused = true;
                while (FPause && !FStop)
                    std::this_thread::yield();
                FPaused = false;
                continue;
            }
            if (Exchange()) {
                exchanged = !exchanged;
                ++FExchanges;
            }
        }
        if (exchanged)
            Exchange();
        FPaused = true;
    }

    QByteArray FPath, FLink;
    bool FLinked = false;
    std::atomic<bool> FStop { false }, FPause { false }, FPaused { false };
    std::atomic<int> FExchanges { 0 };
    std::thread FThread;
};
