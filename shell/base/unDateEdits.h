// Date, time and web-address editors made of the control kit's combo edit,
// and the key rules of date and time editors.
//
// A date editor ("dd.mm.yyyy") drops down a calendar and steps the part
// under the caret with Up and Down; a time editor ("hh:nn") drops down a
// list of hours and steps its parts the same way. Neither reacts while
// read-only.
//
// User interface thread only.
#pragma once

#include "controls/baEdits.h"

#include <QString>

class QWidget;

// The date part under the caret: positions 0-2 the day (1..31), 3-5 the
// month (1..12), 6-10 the year (1900..2100); for a time 0-2 the hours
// (0..23), 3-5 the minutes (0..59). Up adds 1 and wraps from the maximum to
// the minimum, Down subtracts 1 and wraps the other way; a part that is not
// a number counts as the minimum (the current year for the year). The new
// value is written with leading zeros to the part's width; ASelStart and
// ASelLength select it. False (nothing changed) for a caret outside every
// part or a text too short for the part.
bool StepDateTimePart(
    QString& AText, int ACaret, bool AUp, bool ATime, int ACurrentYear, int& ASelStart, int& ASelLength);
// Before a digit is typed at ACaret: a time with the caret in the hours
// (position 2 or before) and empty minutes gets "00" minutes; a date with
// the caret in the day or month (position 5 or before) and an empty year
// gets the current year. True when the text changed.
bool PrepareDigitInput(QString& AText, int ACaret, bool ATime, int ACurrentYear);

// Makes the combo edit a date editor: mask "!00\.00\.0000;1;_", a calendar
// drop-down at the editor's lower left corner (one pixel left, two above its
// bottom), showing the editor's date or else the clock's local date; a
// click writes the date ("dd.mm.yyyy") unless read-only and closes the
// calendar. With AClearButton image 157 of the 16-pixel list clears the
// text. The keys step the date. The shell's form of the kit's
// SetupDateEdit, installed into its hook by InstallShellServices.
void ShellSetupDateEdit(TComEdit* AEdit, bool AClearButton);
// Makes the combo edit a time editor: mask "!90:00;1;_", a list of the
// hours ("00:00" .. "23:00", with AHalfHours also "hh:30" after each)
// opened by F4 or a double click, with automatic height.
void SetupTimeEdit(TComEdit* AEdit, bool AHalfHours);
// The message of a time editor whose text holds digits but is no time:
// "The time is not valid: "<text>"" ("Некорректный ввод времени: ...").
QString TimeEditErrorText(const QString& AText);
// Text hint "https://", the web-link font.
void SetupWebLinkEdit(TComEdit* AEdit);

// The text holds no digit (an empty masked date or time).
bool EditHasNoDigits(const TComEdit* AEdit);
// A QComboBox or a drop-down combo edit that is not dropped down.
bool IsClosedCombo(const QWidget* AControl);
