// The standard UI texts: button and message captions, menu items and the
// file-not-found style errors. "&" precedes the accelerator letter.
//
// The texts are constants, readable from any thread; showing one follows the
// language, which is read on the user interface thread (cuLocalization).
#pragma once

#include "common/cuLocalization.h"

extern const TLocalizedText SOK;
extern const TLocalizedText SCancel;
extern const TLocalizedText SClose;
extern const TLocalizedText SApply;
extern const TLocalizedText SSave;
extern const TLocalizedText SDoNotSave;
extern const TLocalizedText SQuestion;
extern const TLocalizedText SConfirmation;
extern const TLocalizedText SWarning;
extern const TLocalizedText SError;
extern const TLocalizedText SExit;
extern const TLocalizedText SUndo;
extern const TLocalizedText SCut;
extern const TLocalizedText SCopy;
extern const TLocalizedText SPaste;
extern const TLocalizedText SDelete;
extern const TLocalizedText SSelectAll;
extern const TLocalizedText SViewMenu;
extern const TLocalizedText SSettingsMenu;
extern const TLocalizedText SSettings;
extern const TLocalizedText SHelpMenu;
extern const TLocalizedText SContents;
extern const TLocalizedText SAbout;
extern const TLocalizedText SAboutApplication; // %1: the application's name
extern const TLocalizedText SBack;
extern const TLocalizedText SNext;
extern const TLocalizedText SDone;
extern const TLocalizedText SFileNotFound; // %1: the file
extern const TLocalizedText SPathNotFound; // %1: the path
extern const TLocalizedText SOperationCancelled;
// A file that could not be opened, read or made: %1 the file, %2 the reason
// (as the file's device says it, in the interface's language).
extern const TLocalizedText SCannotOpenFile;
extern const TLocalizedText SCannotReadFile;
extern const TLocalizedText SCannotCreateFile;
extern const TLocalizedText SCannotWriteFile;
