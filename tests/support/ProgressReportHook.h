// The program's own progress window (common/ui/cuProgressForm) for a test
// that acts while long work reports progress: a clock whose ticks run on,
// so that every report pumps events, and a hook run from inside each
// report's pumping. The hook is a zero timer that acts only while a report
// pumps (TProgress::PumpDepth() above 0): the work runs on this thread
// without an event loop of its own, so the hook sees the state between two
// of its steps, as any event handled there would.
#pragma once

#include "common/cuProgress.h"
#include "common/cuUtils.h"
#include "common/ui/cuProgressForm.h"

#include <QTimer>
#include <functional>

class TProgressReportHook : public IClockProvider
{
public:
    explicit TProgressReportHook(IClockProvider* ABase)
        : FBase(ABase)
    {
        SetClockProvider(this);
        InstallProgressWindow();
        FTimer.setInterval(0);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (TProgress::PumpDepth() == 0 || FInside)
                return;
            FInside = true;
            ++Reports;
            if (OnReport)
                OnReport(Reports);
            FInside = false;
        });
        FTimer.start();
    }
    ~TProgressReportHook() override
    {
        FTimer.stop();
        SetProgressWindowFactory(nullptr);
        SetClockProvider(FBase);
    }
    TProgressReportHook(const TProgressReportHook&) = delete;
    TProgressReportHook& operator=(const TProgressReportHook&) = delete;

    TDateTime Now() override { return FBase->Now(); }
    int64_t TickCount() override { return FTicks += 1000; }

    // Called with the number of the pumping report, from 1.
    std::function<void(int AReport)> OnReport;
    int Reports = 0;

private:
    IClockProvider* FBase;
    int64_t FTicks = 0;
    bool FInside = false;
    QTimer FTimer;
};
