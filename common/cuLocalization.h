// UI texts in English and Russian and the choice of the UI language.
//
// A localized text is a constant with one text per language column (0
// English, 1 Russian). Each unit declares the texts it shows next to its
// code, one line per text:
//
//     inline constexpr TLocalizedText SRoomIsBusy{u"The room is busy", u"Номер занят"};
//
// and shows them with GetLocalizedString / FormatLocalizedString. A no-break
// space is written as \u00A0. An empty English text shows the Russian one.
//
// Not thread-safe: the language is chosen and read on the user interface
// thread; the texts themselves are constants.
#pragma once

#include "common/cuClasses.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// A text per language column: 0 English, 1 Russian.
struct TLocalizedText
{
    const char16_t* English;
    const char16_t* Russian;

    // The text of a column (0 English, anything else Russian).
    QString Column(int AColumn) const;
};

// Windows language identifiers; 0 is "not chosen".
constexpr uint16_t LangNone = 0;
constexpr uint16_t LangEnglishUS = 1033;
constexpr uint16_t LangRussian = 1049;

// The language settings of the user interface. Writing either language
// property to a different value notifies the listeners with ANotify = 1
// (parameters 0).
class TLocalization : public TItfObject
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TLocalization"); }

    // The language whose text is taken when the active language's text is
    // empty; 0 until the language is chosen.
    uint16_t DefaultLanguage() const { return FDefaultLanguage; }
    void SetDefaultLanguage(uint16_t AValue);
    // The language of the user interface; 0 until chosen.
    uint16_t ActiveLanguage() const { return FActiveLanguage; }
    void SetActiveLanguage(uint16_t AValue);
    // A caption that message boxes prefer to the application title when it
    // is not empty.
    const QString& ApplicationOriginalTitle() const { return FApplicationOriginalTitle; }
    void SetApplicationOriginalTitle(const QString& AValue) { FApplicationOriginalTitle = AValue; }

protected:
    TLocalization() = default;

private:
    uint16_t FDefaultLanguage = LangNone;
    uint16_t FActiveLanguage = LangNone;
    QString FApplicationOriginalTitle;
};

// The one language settings object of the process.
TLocalization& Localization();

// The language identifier of a three-letter Windows language abbreviation
// ("RUS" 1049, "ENU" 1033, "DEU" 1031, ...), compared with case; 0 when
// unknown.
uint16_t LanguageByAbbreviation(const QString& AAbbreviation);

// Chooses the language from the program's command line: the default
// language becomes Russian; the first argument "Language=<abbreviation>"
// (name without regard to case) picks the active language when its
// abbreviation is known, otherwise (and without one) Russian is active.
void InitUILanguage();
// The same from the given arguments (without the program name).
void InitUILanguage(const QStringList& AArguments);

// The text for the active language; chooses the language first when none is
// chosen yet.
QString GetLocalizedString(const TLocalizedText& AText);
// The same, then the first "%1" of the text is replaced by AArgs[0], the
// first "%2" by AArgs[1], and so on, all in one pass over the text itself:
// an argument's text is never looked at for placeholders. A placeholder
// without argument stays.
QString FormatLocalizedString(const TLocalizedText& AText, const QStringList& AArgs);

// Texts the system keeps in Russian only (the captions of the hotel's
// tables, fields and lists, set where the tables are made) and our own
// English for them, looked up by the Russian text. The list must outlive
// the process (constants); adding a Russian text again replaces its English.
void AddRussianTextTranslations(const TLocalizedText* ATexts, qsizetype ACount);
// The English of a Russian-only text when a language other than Russian is
// active and the text has a translation; otherwise the text unchanged (so
// before the language is chosen, and under Russian, nothing changes).
QString LocalizeRussianText(const QString& AText);

// The two lookups without choosing a language: before the choice they give
// the English text.
QString PickLocalizedString(const TLocalizedText& AText);
QString FormatPickedString(const TLocalizedText& AText, const QStringList& AArgs);
