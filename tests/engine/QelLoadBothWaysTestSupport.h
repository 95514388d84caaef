// Loads field values from record elements read in the two ways the engine
// reads them, so that a test can check both give the same: an element read
// whole (every value a string of its own) and one handed over by a reader
// with a sink, as while a table file is loaded (number-like values lent from
// the reader's text).
#pragma once

#include "common/cuKnot.h"
#include "common/cuSysUtils.h"
#include "engine/unQelField.h"
#include "support/KnotTestSupport.h"

#include <QStringList>
#include <functional>

// What ALoad leaves in AField (reset to AStart first): the value's file
// text, "null", or "raised: " and the message.
inline QString LoadOutcome(TQelField* AField, const Variant& AStart, const std::function<void()>& ALoad)
{
    AField->SetAsVariant(AStart);
    try {
        ALoad();
    } catch (const std::exception& E) {
        return QStringLiteral("raised: ") + ExceptionMessage(E);
    }
    return AField->IsNull() ? QStringLiteral("null") : AField->AsVariant().ToFileText();
}

struct TBothWaysOutcomes
{
    QStringList Whole; // from elements read whole
    QStringList Lent; // from elements a sink got, the text given 5 code units at a time
    QStringList LentWhole; // the same, the text given at once
};

// The outcomes of ALoad(AField, record) for records <R AName="value"/> of
// each of AValues (written as in a file: entities stay as they are).
inline TBothWaysOutcomes LoadBothWays(TQelField* AField, const QString& AName, const QStringList& AValues,
    const Variant& AStart, const std::function<void(TQelField*, TKnot*)>& ALoad)
{
    TBothWaysOutcomes out;
    QString document = QStringLiteral("<T>");
    for (const QString& value : AValues) {
        const QString record = QStringLiteral("<R %1=\"%2\"/>").arg(AName, value);
        TOwnedPtr<TKnot> knot = New<TKnot>();
        knot->SetAsText(record);
        out.Whole << LoadOutcome(AField, AStart, [&] { ALoad(AField, knot.get()); });
        document += record;
    }
    document += QStringLiteral("</T>");
    for (const qsizetype piece : { qsizetype(5), document.size() }) {
        QStringList& list = piece == 5 ? out.Lent : out.LentWhole;
        TOwnedPtr<TKnot> root = New<TKnot>();
        TKnotChildSink sink;
        sink.Child
            = [&](TKnot& ARecord) { list << LoadOutcome(AField, AStart, [&] { ALoad(AField, &ARecord); }); };
        root->LoadFromSource(KnotTextInPieces(document, piece), sink);
    }
    return out;
}
