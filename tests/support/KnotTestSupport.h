// Helpers for tests that read knot text.
#pragma once

#include "common/cuKnot.h"
#include "common/cuUtils.h"

#include <QBuffer>

// A source of AText that gives APiece code units at a time.
inline TKnotTextSource KnotTextInPieces(const QString& AText, qsizetype APiece)
{
    return [AText, APiece, at = qsizetype(0)](QString& AOut, qsizetype) mutable {
        AOut += AText.mid(at, APiece);
        at += APiece;
        return at < AText.size();
    };
}

// The size of a knot file (marker and zlib stream) with its text deflated
// as CompressStream deflates it, as the writers always wrote it.
inline int64_t DefaultCompressedSize(const QByteArray& AFile)
{
    QByteArray stream = AFile.mid(4);
    QBuffer in(&stream);
    in.open(QIODevice::ReadOnly);
    QByteArray text;
    QBuffer inflated(&text);
    inflated.open(QIODevice::WriteOnly);
    DecompressStream(in, inflated, int64_t(1) << 30);
    inflated.close();
    QBuffer source(&text);
    source.open(QIODevice::ReadOnly);
    QByteArray deflated;
    QBuffer out(&deflated);
    out.open(QIODevice::WriteOnly);
    CompressStream(source, out);
    return 4 + deflated.size();
}
