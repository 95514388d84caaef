// The countdown of the compaction prompt: the prompt confirms itself about
// 61 seconds after it opened, its OK button reading "OK (60)" down to
// "OK (0)"; any sign of the user's attention stops it for good.
//
// The timer is the caller's: it calls Tick every second while the
// countdown asks for the timer (SetTimerEnabled), so tests drive it by hand.
//
// Not thread-safe: used on the user interface thread.
#pragma once

#include <QString>
#include <functional>

class TCompoundStartCountdown
{
public:
    // Turns the caller's timer on or off.
    std::function<void(bool AEnabled)> SetTimerEnabled;
    // The new caption of the OK button.
    std::function<void(const QString& ACaption)> SetOkCaption;
    // Closes the prompt with OK.
    std::function<void()> CloseWithOk;

    int Second() const { return FSecond; }
    bool Stopped() const { return FStopped; }

    // FSecond := 60 and one step at once, then the timer runs.
    void Start();
    // One second: below 0 the prompt closes with OK; otherwise the caption
    // becomes "OK (n)" and one second less is left.
    void Tick();
    // The timer goes off and OK reads the localized "OK" alone.
    void Stop();

private:
    int FSecond = 60;
    bool FStopped = false;
};
