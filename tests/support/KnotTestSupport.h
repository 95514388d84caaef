// Helpers for tests that read knot text.
#pragma once

#include "common/cuKnot.h"

// A source of AText that gives APiece code units at a time.
inline TKnotTextSource KnotTextInPieces(const QString& AText, qsizetype APiece)
{
    return [AText, APiece, at = qsizetype(0)](QString& AOut, qsizetype) mutable {
        AOut += AText.mid(at, APiece);
        at += APiece;
        return at < AText.size();
    };
}
