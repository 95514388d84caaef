/*
 * Defines the standard captions, each as a TLocalizedText holding an English form followed by a
 * Russian one. The header declares them extern, so every user shares these single definitions.
 */
#include "cuStdRES.h"

const TLocalizedText SOK { u"OK", u"OK" };
const TLocalizedText SCancel { u"Cancel", u"Отмена" };
const TLocalizedText SClose { u"Close", u"Закрыть" };
const TLocalizedText SApply { u"Apply", u"Применить" };
const TLocalizedText SSave { u"Save", u"Сохранить" };
const TLocalizedText SDoNotSave { u"Do\u00A0not save", u"Не\u00A0сохранять" };
const TLocalizedText SQuestion { u"Question", u"Вопрос" };
const TLocalizedText SConfirmation { u"Confirmation", u"Подтверждение" };
const TLocalizedText SWarning { u"Warning", u"Внимание" };
const TLocalizedText SError { u"Error", u"Ошибка" };
// An "&" marks the accelerator in each form separately, so the Russian form may carry one where
// the English form does not, as here.
const TLocalizedText SExit { u"Exit", u"В&ыход" };
const TLocalizedText SUndo { u"Undo", u"&Отменить" };
const TLocalizedText SCut { u"Cut", u"&Вырезать" };
const TLocalizedText SCopy { u"Copy", u"&Копировать" };
const TLocalizedText SPaste { u"Paste", u"Вст&авить" };
const TLocalizedText SDelete { u"Delete", u"&Удалить" };
const TLocalizedText SSelectAll { u"Select All", u"Выделить в&се" };
const TLocalizedText SViewMenu { u"&View", u"&Вид" };
const TLocalizedText SSettingsMenu { u"Se&ttings...", u"&Настройки..." };
const TLocalizedText SSettings { u"Settings", u"Настройки" };
const TLocalizedText SHelpMenu { u"&Help", u"&Справка" };
const TLocalizedText SContents { u"Contents", u"Справка" };
const TLocalizedText SAbout { u"About", u"&О\u00A0программе" };
const TLocalizedText SAboutApplication { u"About\u00A0%1", u"О\u00A0программе %1" };
const TLocalizedText SBack { u"< &Back", u"< На&зад" };
const TLocalizedText SNext { u"&Next >", u"Да&лее >" };
const TLocalizedText SDone { u"Done", u"Готово" };
// The placeholders keep the same numbers in both forms, so one set of arguments fills whichever
// text is shown.
const TLocalizedText SFileNotFound { u"File not found: %1", u"Файл не\u00A0найден: %1" };
const TLocalizedText SPathNotFound { u"Path not found: %1", u"Путь не\u00A0найден: %1" };
const TLocalizedText SOperationCancelled { u"Operation cancelled", u"Выполнение прервано" };
// These four texts take two arguments in the same order in both languages: the quoted file name
// first, then the reason.
const TLocalizedText SCannotOpenFile { u"Cannot open file \"%1\". %2",
    u"Не удалось открыть файл \"%1\". %2" };
const TLocalizedText SCannotReadFile { u"Cannot read file \"%1\". %2",
    u"Не удалось прочитать файл \"%1\". %2" };
const TLocalizedText SCannotCreateFile { u"Cannot create file \"%1\". %2",
    u"Не удалось создать файл \"%1\". %2" };
const TLocalizedText SCannotWriteFile { u"Cannot write file \"%1\". %2",
    u"Не удалось записать файл \"%1\". %2" };
