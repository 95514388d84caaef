// Conversions between Variants and texts, numbers, Booleans and identifier
// lists, as the cells, formulas and settings use them. Texts written for the
// user follow the program's format settings.
//
// Not thread-safe: used on the user interface thread.
#pragma once

#include "common/cuVariant.h"
#include "engine/unQelIDs.h"

// Null for the empty text, else the text.
Variant TextToVariant(const QString& AText);
// "" for Null and Empty, else the value's text: "True"/"False", numbers with
// the user's decimal separator, dates in the short date format (with the
// time when it is not midnight), texts as they are. Raises
// EVariantTypeCastError for arrays.
QString VariantToText(const Variant& AValue);
// 0 for Null and Empty; True is -1; Doubles, Dates and amounts rounded half
// to even; texts read as integers or numbers. Raises EVariantTypeCastError
// for what cannot be read and ERangeError for what does not fit.
int VariantToInt(const Variant& AValue);
// 0 for Null and Empty; True is -1; texts read as numbers. Raises
// EVariantTypeCastError for what cannot be read.
double VariantToFloat(const Variant& AValue);
// False for Null and Empty; numbers are true when not 0; texts "True" and
// "False" in any case, or numbers. Raises EVariantTypeCastError otherwise.
bool VariantToBool(const Variant& AValue);
// Null when both are Null (or Empty), else VariantToFloat(A) + VariantToFloat(B).
Variant VariantSum(const Variant& A, const Variant& B);
// Null when both are Null (or Empty), else VariantToFloat(A) - VariantToFloat(B).
Variant VariantDifference(const Variant& A, const Variant& B);

// Null for an empty list, else an array of the identifiers as texts.
Variant IDsToVariant(const TIDs& AIDs);
// No identifiers for Null and Empty; the text of each item of an array; a
// one-item list of the text of any other value.
TIDs VariantToIDs(const Variant& AValue);
