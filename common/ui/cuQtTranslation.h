// Qt's own texts (the buttons of message boxes, file dialogs, the context
// menus of edits) and its locale's formats (QLocale(): the names of months,
// the units of sizes, the types of files) in the language of the user
// interface.
//
// Not thread-safe: installed and switched on the user interface thread.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

class QFileDialog;

// Loads Qt's translation for the active language now and again whenever the
// language changes, and makes the locale of that language Qt's default
// (LocaleForLanguage). English needs no translation. Idempotent; a missing
// translation file leaves Qt's English texts and one log line.
void InstallQtTranslation();
// Removes the translation, gives the default back to the system's locale
// and stops following the language (tests).
void UninstallQtTranslation();

// The file name of Qt's translation for a language ("qt_ru"), empty for
// English or an unknown language.
QString QtTranslationName(uint16_t ALanguage);

// The locale whose formats go with a language of the user interface: the
// system's own when it speaks that language (the C locale counts as
// English), else the language's with the system's country when the two go
// together, else the language's main one (Russian of Russia). The system's
// locale for a language not chosen or unknown.
QLocale LocaleForLanguage(uint16_t ALanguage, const QLocale& ASystem);

// Makes the list of a widget file dialog (QFileDialog::DontUseNativeDialog)
// speak the interface's language: its model writes sizes and dates with the
// system's locale, which a program cannot change, and names a folder's type
// with a text Qt's translations lack; a proxy model writes them with the
// default locale and the program's text. Call before the dialog is shown.
void LocalizeFileDialog(QFileDialog* ADialog);
