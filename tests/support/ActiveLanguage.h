// The active language for a scope, and the one before it afterwards.
#pragma once

#include "common/cuLocalization.h"

class TActiveLanguage
{
public:
    explicit TActiveLanguage(uint16_t ALanguage)
        : FSaved(Localization().ActiveLanguage())
    {
        Localization().SetActiveLanguage(ALanguage);
    }
    ~TActiveLanguage() { Localization().SetActiveLanguage(FSaved); }
    TActiveLanguage(const TActiveLanguage&) = delete;
    TActiveLanguage& operator=(const TActiveLanguage&) = delete;

private:
    uint16_t FSaved;
};
