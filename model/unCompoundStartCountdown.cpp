/*
 * Drives the prompt's countdown through its three callbacks. Start resets to 60 and ticks once.
 * Each Tick shows the seconds left until the count passes below zero, which closes the prompt with
 * OK. Stop ends it for good.
 */
#include "model/unCompoundStartCountdown.h"

#include "common/cuLocalization.h"
#include "common/cuStdRES.h"

void TCompoundStartCountdown::Start()
{
    FSecond = 60;
    FStopped = false;
    Tick();
    if (SetTimerEnabled && !FStopped)
        SetTimerEnabled(true);
}

void TCompoundStartCountdown::Tick()
{
    if (FStopped)
        return;
    if (FSecond < 0) {
        if (SetTimerEnabled)
            SetTimerEnabled(false);
        if (CloseWithOk)
            CloseWithOk();
        return;
    }
    if (SetOkCaption)
        SetOkCaption(QStringLiteral("%1 (%2)").arg(GetLocalizedString(SOK)).arg(FSecond));
    --FSecond;
}

void TCompoundStartCountdown::Stop()
{
    FStopped = true;
    if (SetTimerEnabled)
        SetTimerEnabled(false);
    if (SetOkCaption)
        SetOkCaption(GetLocalizedString(SOK));
}
