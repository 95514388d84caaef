/*
 * Carries the fill parameters through a knot element named "Data" and through that element's text
 * form. SaveToKnot writes the parameters and LoadFromKnot reads them back. AsString and
 * SetAsString wrap those two in knot text. Both loading paths start from Clear, so a key missing
 * from the input keeps its cleared value.
 */
#include "lists/unFillByValue.h"

#include "common/cuKnot.h"

void TFillByValueData::Clear()
{
    FMode = fbvfmReplace;
    FNewValue.clear();
    FCopyFromFieldName.clear();
    FSearchSubStr.clear();
    FSearchSubStrCaseSensitive = true;
    FNumberDelta = 0;
    FStep = 0;
}

void TFillByValueData::SaveToKnot(TKnot* AKnot) const
{
    AKnot->SetName(QStringLiteral("Data"));
    AKnot->WriteInt(QStringLiteral("Mode"), int(FMode));
    if (!FNewValue.isEmpty())
        AKnot->WriteStr(QStringLiteral("NewValue"), FNewValue);
    if (!FCopyFromFieldName.isEmpty())
        AKnot->WriteStr(QStringLiteral("CopyFromFieldName"), FCopyFromFieldName);
    if (!FSearchSubStr.isEmpty())
        AKnot->WriteStr(QStringLiteral("SearchSubStr"), FSearchSubStr);
    // Loading defaults to True, so False is written too: it would be lost
    // otherwise.
    AKnot->WriteBool(QStringLiteral("CaseSensitive"), FSearchSubStrCaseSensitive);
    // A zero delta or step is left out; loading reads a missing key as 0, so the value still
    // survives the round trip.
    if (FNumberDelta != 0)
        AKnot->WriteFloat(QStringLiteral("NumberDelta"), FNumberDelta);
    if (FStep != 0)
        AKnot->WriteFloat(QStringLiteral("IncrementStep"), FStep);
}

void TFillByValueData::LoadFromKnot(const TKnot* AKnot)
{
    Clear();
    if (!AKnot)
        return;
    // The mode is read with the first and last enumeration items as bounds and the cleared mode as
    // default.
    FMode = TFillByValueFillMode(
        AKnot->ReadInt(u"Mode", int(FMode), int(fbvfmReplace), int(fbvfmNumberSetPercent)));
    FNewValue = AKnot->ReadStr(u"NewValue", FNewValue);
    FCopyFromFieldName = AKnot->ReadStr(u"CopyFromFieldName", FCopyFromFieldName);
    FSearchSubStr = AKnot->ReadStr(u"SearchSubStr", FSearchSubStr);
    FSearchSubStrCaseSensitive = AKnot->ReadBool(u"CaseSensitive", FSearchSubStrCaseSensitive);
    FNumberDelta = AKnot->ReadFloat(u"NumberDelta", FNumberDelta);
    FStep = AKnot->ReadFloat(u"IncrementStep", FStep);
}

QString TFillByValueData::AsString() const
{
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Data"));
    SaveToKnot(knot.get());
    QString text = knot->AsText();
    // Only the end is trimmed, so a text ending in line breaks loses them while its leading layout
    // stays as the knot wrote it.
    qsizetype end = text.size();
    while (end > 0 && (text.at(end - 1).isSpace()))
        --end;
    text.truncate(end);
    return text;
}

void TFillByValueData::SetAsString(const QString& AValue)
{
    Clear();
    // A blank text skips parsing and leaves the cleared defaults.
    if (AValue.trimmed().isEmpty())
        return;
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QString());
    knot->SetAsText(AValue);
    // A root named "Data" is read as is; otherwise its child "Data" is looked for, and failing
    // that the root itself is read.
    TKnot* data = knot->Name() == QLatin1String("Data") ? knot.get() : knot->FindKnot(u"Data");
    LoadFromKnot(data ? data : knot.get());
}
