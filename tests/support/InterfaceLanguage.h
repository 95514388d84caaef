// The interface language for a scope, with the built-in dictionaries made
// again in it (they take the language when they are made); the language
// before it and fresh dictionaries afterwards.
#pragma once

#include "common/cuLocalization.h"
#include "model/unDict.h"
#include "support/ActiveLanguage.h"

class TInterfaceLanguage
{
public:
    explicit TInterfaceLanguage(uint16_t ALanguage)
        : FLanguage(ALanguage)
    {
        FreeDictionaries();
    }
    ~TInterfaceLanguage() { FreeDictionaries(); }
    TInterfaceLanguage(const TInterfaceLanguage&) = delete;
    TInterfaceLanguage& operator=(const TInterfaceLanguage&) = delete;

private:
    TActiveLanguage FLanguage;
};

// For a test that starts the program in a language of its choice: no
// dictionary made in another language at its start, and at the scope's
// end the active and the default language as they were before, and no
// dictionary made in the test's language.
class TInterfaceLanguageRestorer
{
public:
    TInterfaceLanguageRestorer()
        : FActive(Localization().ActiveLanguage())
        , FDefault(Localization().DefaultLanguage())
    {
        FreeDictionaries();
    }
    ~TInterfaceLanguageRestorer()
    {
        FreeDictionaries();
        Localization().SetDefaultLanguage(FDefault);
        Localization().SetActiveLanguage(FActive);
    }
    TInterfaceLanguageRestorer(const TInterfaceLanguageRestorer&) = delete;
    TInterfaceLanguageRestorer& operator=(const TInterfaceLanguageRestorer&) = delete;

private:
    uint16_t FActive;
    uint16_t FDefault;
};
