// The parameters of filling a column of the selected records: the mode and
// what each mode needs, with a knot form (an element "Data") to keep them
// as text.
//
// Not thread-safe; a plain value object.
#pragma once

#include "common/cuClasses.h"

#include <QString>

class TKnot;

enum TFillByValueFillMode {
    fbvfmReplace,
    fbvfmCopyFromField,
    fbvfmReplaceSubStr,
    fbvfmAddRefs,
    fbvfmDeleteRefs,
    fbvfmNumberAdd,
    fbvfmNumberIncrement,
    fbvfmNumberSetPercent
};

class TFillByValueData : public TItfObject
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFillByValueData"); }

    TFillByValueFillMode FMode = fbvfmReplace;
    QString FNewValue;
    QString FCopyFromFieldName;
    QString FSearchSubStr;
    bool FSearchSubStrCaseSensitive = true;
    double FNumberDelta = 0;
    double FStep = 0;

    // Mode 0, empty texts, case-sensitive, both numbers 0.
    void Clear();
    // Writes the parameters into AKnot (named "Data"): "Mode" and
    // "CaseSensitive" always, the texts when not empty, the numbers when
    // not 0.
    void SaveToKnot(TKnot* AKnot) const;
    // Clears, then reads every parameter with the cleared value as default.
    void LoadFromKnot(const TKnot* AKnot);
    // The element as knot text without trailing blanks and line ends.
    QString AsString() const;
    // Parses the text and loads it (an empty text only clears).
    void SetAsString(const QString& AValue);

protected:
    TFillByValueData() = default;
    void Create() override { Clear(); }
};
