// A user racing the program, put at a fixed point: a folder exchanged for a
// symbolic link to another folder between a check of the folder and its use.
#pragma once

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// A user racing the program, put at one step of it: a fault-injecting file
// system over the installed one, installed for the object's lifetime, runs
// AAct at the first operation named AOperation, before that operation.
class TActAtStep
{
public:
    TActAtStep(const QString& AOperation, std::function<void()> AAct)
        : FAct(std::move(AAct))
    {
        FFault.SetStepHook([this, AOperation](const QString& AStep, const QString&) {
            if (FActed || AStep != AOperation)
                return;
            FActed = true;
            FAct();
        });
    }
    ~TActAtStep() { FFault.SetStepHook({}); }
    TActAtStep(const TActAtStep&) = delete;
    TActAtStep& operator=(const TActAtStep&) = delete;

    // True once AAct ran.
    bool Acted() const { return FActed; }

private:
    std::function<void()> FAct;
    bool FActed = false;
    TFaultFileSystem FFault { DefaultFileSystem() };
    TFileSystemInstaller FInstaller { &FFault };
};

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

// TFolderSwapper's other member in a process of its own, as that member (a
// user of the group: AUid, AGid; the test's own user when they are its
// own, as a test that is not root runs it): the child makes the link APath + ".swap"
// to ATarget and, told so, exchanges the folder APath and that link once
// (Exchange, ExchangeBack) or again and again (Resume) until paused. The
// commands and their answers go over a pair of sockets; the child calls
// nothing that may not be called after a fork.
class TMemberFolderSwapper
{
public:
    TMemberFolderSwapper(const QString& APath, const QString& ATarget, uid_t AUid, gid_t AGid)
    {
        const QByteArray path = QFile::encodeName(APath);
        const QByteArray link = QFile::encodeName(APath + QStringLiteral(".swap"));
        const QByteArray target = QFile::encodeName(ATarget);
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        FChild = ::fork();
        if (FChild == 0) {
            ::close(fds[0]);
            Child(fds[1], path.constData(), link.constData(), target.constData(), AUid, AGid);
        }
        ::close(fds[1]);
        FSocket = fds[0];
        FStarted = FChild > 0 && Answer() == 0;
    }
    ~TMemberFolderSwapper()
    {
        if (FChild <= 0)
            return;
        Command('q');
        Answer();
        ::close(FSocket);
        int status = 0;
        ::waitpid(FChild, &status, 0);
    }
    TMemberFolderSwapper(const TMemberFolderSwapper&) = delete;
    TMemberFolderSwapper& operator=(const TMemberFolderSwapper&) = delete;

    // The child runs as the member and made its link.
    bool Started() const { return FStarted; }
    // Puts the link in place of the folder and leaves it there; true once done.
    bool Exchange() { return Command('x') && Answer() == 1; }
    // Puts the folder back; true once done.
    bool ExchangeBack() { return Command('b') && Answer() == 1; }
    // Exchanges again and again until paused.
    void Resume() { Command('r'); }
    // Returns once the folder is back under its path and stays there.
    void Pause()
    {
        if (Command('p'))
            FExchanges = Answer();
    }
    // The exchanges made so far (as of the last pause).
    int Exchanges() const { return FExchanges; }

private:
    bool Command(char ACommand) { return FSocket >= 0 && ::send(FSocket, &ACommand, 1, MSG_NOSIGNAL) == 1; }
    int Answer()
    {
        int value = -1;
        return ::recv(FSocket, &value, sizeof value, MSG_WAITALL) == ssize_t(sizeof value) ? value : -1;
    }
    [[noreturn]] static void Child(
        int ASocket, const char* APath, const char* ALink, const char* ATarget, uid_t AUid, gid_t AGid)
    {
        const auto answer = [ASocket](int AValue) { ::send(ASocket, &AValue, sizeof AValue, MSG_NOSIGNAL); };
        const bool other = ::getuid() != AUid || ::getgid() != AGid;
        if ((other && (::setgroups(1, &AGid) != 0 || ::setgid(AGid) != 0 || ::setuid(AUid) != 0))
            || ::symlink(ATarget, ALink) != 0) {
            answer(-1);
            ::_exit(1);
        }
        answer(0);
        bool exchanged = false;
        bool racing = false;
        int exchanges = 0;
        const auto exchange = [&] {
            if (::renameat2(AT_FDCWD, APath, AT_FDCWD, ALink, RENAME_EXCHANGE) != 0)
                return false;
            exchanged = !exchanged;
            return true;
        };
        const auto putBack = [&] {
            for (int i = 0; exchanged && i < 1000; ++i)
                exchange();
        };
        for (;;) {
            char command = 'q';
            const ssize_t n = ::recv(ASocket, &command, 1, racing ? MSG_DONTWAIT : 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && racing && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (exchange())
                    ++exchanges;
                continue;
            }
            if (n <= 0)
                command = 'q';
            racing = false;
            switch (command) {
            case 'x':
                if (!exchanged)
                    exchange();
                answer(exchanged ? 1 : 0);
                break;
            case 'b':
                putBack();
                answer(exchanged ? 0 : 1);
                break;
            case 'r':
                racing = true;
                break;
            case 'p':
                putBack();
                answer(exchanges);
                break;
            default:
                putBack();
                ::unlink(ALink);
                answer(exchanges);
                ::_exit(0);
            }
        }
    }

    pid_t FChild = -1;
    int FSocket = -1;
    bool FStarted = false;
    int FExchanges = 0;
};
