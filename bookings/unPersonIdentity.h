// Identity data of persons that needs no widgets: the normalisation of a
// name received from outside (typed into a new card's parameters or read
// from a document) and the checksum of an insurance number (SNILS).
//
// Pure functions; thread-safe.
#pragma once

#include <QString>

// Trimmed, split at spaces, empty words dropped, joined by single spaces.
// Initials ("и." or "и.и.") are upper-cased; a word of letters only gets a
// capital first letter and small letters after it (Russian casing), except
// "ИП", "ООО", "ОАО" and "ЗАО" written so; any other word stays as it is.
QString NormalizePersonName(const QString& AName);

// The number as the mask writes it, "123-456-789 64": 14 characters, three
// groups of three at positions 1, 5 and 9 and a control number of two at
// position 13. Numbers below 001-001-998 pass unchecked; others need the
// control number: the nine digits from the last, weighted 1 to 9, summed,
// modulo 101, 100 read as 0.
bool CheckSnils(const QString& AText);
