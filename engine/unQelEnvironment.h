// What the record identifiers and value formats read from the running
// program: the program clock, the application session's
// currency display, the general settings of money in words.
// One place, so the formats stay testable without the whole program.
//
// Not thread-safe: used on the user interface thread.
#pragma once

#include "common/cuDateUtils.h"

#include <QString>

#include <functional>

// Today's date of the program clock (00:00); the computer's date while no
// program clock is installed.
TDateTime ProgramClockDate();

// The currency name shown after amounts: the application session's, or the
// format settings' currency text while no session is installed.
QString SessionCurrencyString();
// Whether amounts show their cents: the application session's setting,
// false while there is no session.
bool SessionShowCurrencyCents();

// The general settings that money in words reads.
struct TCurrTextSettings
{
    // "PrintCurrTextForceEmptyCents": always write the cents.
    bool ForceEmptyCents = false;
    // "PrintCurrTextNoCurrName": write no unit and cents names.
    bool NoCurrName = false;
};
// Installs the source of the settings (the general settings table installs
// it); an empty function restores the defaults (both false).
void SetCurrTextSettingsHook(std::function<TCurrTextSettings()> AHook);
TCurrTextSettings CurrTextSettings();
