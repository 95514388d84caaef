// General free functions used by every other unit: texts, numbers, paths,
// colours, arrays, compression, the message box and the busy cursor.
//
// All of it runs on the user interface thread unless said otherwise.
#pragma once

#include <QString>

// Splits "name=value" at the first "=". A value of at least two characters
// enclosed in double quotes loses them. Without "=" the whole text is the
// name, the value is empty and the answer is false.
bool SplitNameValue(const QString& text, QString& name, QString& value);
