/*
 * Starts a read under a busy cursor with the old result cleared; Scanning stays on until Finish,
 * or until a start that throws.
 */
#include "bookings/unPassportScanner.h"

#include "common/cuUtils.h"

void TCustomPassportScanner::Scan()
{
    TBusyCursor busy;
    FScanning = true;
    FScanResult.Clear();
    try {
        DoScan();
    } catch (...) {
        FScanning = false;
        throw;
    }
}

void TCustomPassportScanner::Log(const QString& AText)
{
    if (OnLog)
        OnLog(this, AText);
}

void TCustomPassportScanner::Finish()
{
    FScanning = false;
    if (OnScanFinish)
        OnScanFinish(this);
}
