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
