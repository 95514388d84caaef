/*
 * Reads the program clock, the application session and an installable settings hook. Each falls
 * back to a default when nothing is installed: the computer's date, the format settings' currency
 * text, no cents, and default money-in-words settings.
 */
#include "engine/unQelEnvironment.h"

#include "common/cuFormatSettings.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"

namespace {

std::function<TCurrTextSettings()>& CurrTextSettingsHook()
{
    // A function-local static, so the hook exists on first use and every setter and reader shares
    // the same instance.
    static std::function<TCurrTextSettings()> hook;
    return hook;
}

} // namespace

TDateTime ProgramClockDate()
{
    const TDateTimeObject* clock = DateTimeObject();
    return clock ? clock->LocalDate() : Date();
}

QString SessionCurrencyString()
{
    const TApplicationSession* session = ApplicationSession();
    return session ? session->CurrencyString() : FormatSettings().CurrencyString;
}

bool SessionShowCurrencyCents()
{
    const TApplicationSession* session = ApplicationSession();
    return session && session->ShowCurrencyCents();
}

void SetCurrTextSettingsHook(std::function<TCurrTextSettings()> AHook)
{
    CurrTextSettingsHook() = std::move(AHook);
}

TCurrTextSettings CurrTextSettings()
{
    const auto& hook = CurrTextSettingsHook();
    return hook ? hook() : TCurrTextSettings();
}
