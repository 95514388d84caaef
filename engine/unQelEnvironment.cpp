#include "engine/unQelEnvironment.h"

#include "common/cuFormatSettings.h"

namespace {

std::function<TCurrTextSettings()>& CurrTextSettingsHook()
{
    static std::function<TCurrTextSettings()> hook;
    return hook;
}

} // namespace

TDateTime ProgramClockDate()
{
    return Date();
}

QString SessionCurrencyString()
{
    return FormatSettings().CurrencyString;
}

bool SessionShowCurrencyCents()
{
    return false;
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
