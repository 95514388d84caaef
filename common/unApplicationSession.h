// Facts of the running program that many parts read: start time, machine
// identifier, currency display, web-link switches.
//
// Not thread-safe: filled at start-up on the user interface thread and read
// afterwards.
#pragma once

#include "common/cuDateUtils.h"

#include <QString>

class TApplicationSession
{
public:
    // StartDateTime is the program clock's LocalDateTime (the computer's
    // local time when no clock is installed); both web-link switches are on.
    TApplicationSession();

    TDateTime StartDateTime() const { return FStartDateTime; }
    const QString& MachineID() const { return FMachineID; }
    void SetMachineID(const QString& value) { FMachineID = value; }
    bool CloseOnFinish() const { return FCloseOnFinish; }
    void SetCloseOnFinish(bool value) { FCloseOnFinish = value; }
    bool Silent() const { return FSilent; }
    void SetSilent(bool value) { FSilent = value; }
    bool LowLevelMode() const { return FLowLevelMode; }
    void SetLowLevelMode(bool value) { FLowLevelMode = value; }
    const QString& NewVersionFound() const { return FNewVersionFound; }
    void SetNewVersionFound(const QString& value) { FNewVersionFound = value; }
    const QString& CurrencyString() const { return FCurrencyString; }
    void SetCurrencyString(const QString& value) { FCurrencyString = value; }
    bool ShowCurrencyCents() const { return FShowCurrencyCents; }
    void SetShowCurrencyCents(bool value) { FShowCurrencyCents = value; }
    bool ShowLoginWebLinks() const { return FShowLoginWebLinks; }
    void SetShowLoginWebLinks(bool value) { FShowLoginWebLinks = value; }
    bool ShowWebLinks() const { return FShowWebLinks; }
    void SetShowWebLinks(bool value) { FShowWebLinks = value; }

private:
    TDateTime FStartDateTime = 0;
    QString FMachineID;
    bool FCloseOnFinish = false;
    bool FSilent = false;
    bool FLowLevelMode = false;
    QString FNewVersionFound;
    QString FCurrencyString;
    bool FShowCurrencyCents = false;
    bool FShowLoginWebLinks = true;
    bool FShowWebLinks = true;
};

// The program's session, created and owned by the global data module after
// the clock. nullptr while none is installed.
TApplicationSession* ApplicationSession();
void SetApplicationSession(TApplicationSession* session);
