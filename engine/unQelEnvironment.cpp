#include "engine/unQelEnvironment.h"

#include "common/cuFormatSettings.h"

// The program clock and the application session come from the common
// library once it has them; until then the computer's clock and the format
// settings stand in.
#if __has_include("common/unDateTime.h")
#include "common/unDateTime.h"
#define QUORVIN_HAS_PROGRAM_CLOCK 1
#endif
#if __has_include("common/unApplicationSession.h")
#include "common/unApplicationSession.h"
#define QUORVIN_HAS_APPLICATION_SESSION 1
#endif

namespace {

std::function<TCurrTextSettings()>& CurrTextSettingsHook()
{
    static std::function<TCurrTextSettings()> hook;
    return hook;
}

} // namespace

TDateTime ProgramClockDate()
{
#ifdef QUORVIN_HAS_PROGRAM_CLOCK
    if (const TDateTimeObject* clock = DateTimeObject())
        return clock->LocalDate();
#endif
    return Date();
}

QString SessionCurrencyString()
{
#ifdef QUORVIN_HAS_APPLICATION_SESSION
    if (const TApplicationSession* session = ApplicationSession())
        return session->CurrencyString();
#endif
    return FormatSettings().CurrencyString;
}

bool SessionShowCurrencyCents()
{
#ifdef QUORVIN_HAS_APPLICATION_SESSION
    if (const TApplicationSession* session = ApplicationSession())
        return session->ShowCurrencyCents();
#endif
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
