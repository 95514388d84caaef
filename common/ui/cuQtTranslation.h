// Qt's own texts (the buttons of message boxes, file dialogs, the context
// menus of edits) in the language of the user interface.
//
// Not thread-safe: installed and switched on the user interface thread.
#pragma once

#include <QString>

#include <cstdint>

// Loads Qt's translation for the active language now and again whenever the
// language changes. English needs none. Idempotent; a missing translation
// file leaves Qt's English texts and one log line.
void InstallQtTranslation();
// Removes the translation and stops following the language (tests).
void UninstallQtTranslation();

// The file name of Qt's translation for a language ("qt_ru"), empty for
// English or an unknown language.
QString QtTranslationName(uint16_t ALanguage);
