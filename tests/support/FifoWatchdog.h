// A watchdog for the tests that put a FIFO in a folder.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

// Releases whatever waits at a FIFO: a reader (or writer) the program
// should never have made wait. After a long while it opens the FIFO named
// by AFifo at both ends, again and again until it is stopped; Released says
// whether it had to.
class TFifoWatchdog
{
public:
    explicit TFifoWatchdog(const QString& AFifo)
        : FFifo(QFile::encodeName(AFifo))
        , FThread([this] { Run(); })
    {
    }
    ~TFifoWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    bool Released() const { return FReleased; }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(FMutex);
        auto wait = std::chrono::seconds(30);
        while (!FWake.wait_for(lock, wait, [this] { return FStop; })) {
            const int fd = ::open(FFifo.constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            FReleased = true;
            wait = std::chrono::seconds(1);
        }
    }

    const QByteArray FFifo;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::atomic<bool> FReleased { false };
    std::thread FThread;
};
