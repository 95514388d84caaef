// A guard that raises a lock counter (FLockCount, FTableChangesLockCount
// and the like) for its own lifetime, also when the scope ends by an
// exception.
//
// Not thread-safe: the counter belongs to the thread that uses it.
#pragma once

class TCounterLock
{
public:
    explicit TCounterLock(int& ACounter)
        : FCounter(ACounter)
    {
        ++FCounter;
    }
    ~TCounterLock() { --FCounter; }
    TCounterLock(const TCounterLock&) = delete;
    TCounterLock& operator=(const TCounterLock&) = delete;

private:
    int& FCounter;
};
