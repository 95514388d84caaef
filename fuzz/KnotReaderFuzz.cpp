// fuzz-library: quorvin_common
// Feeds arbitrary bytes to the knot reader. Reading must never crash or
// raise, and a document it accepts must be written back into text that reads
// as the same document.
#include "common/cuKnot.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    if (ASize > (1u << 20))
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    // the first byte picks how the bytes are taken, the rest is the text
    const TTextEncoding encodings[]
        = { TTextEncoding::teNone, TTextEncoding::teUtf8, TTextEncoding::teUtf16LE };
    const TTextEncoding encoding = ASize ? encodings[AData[0] % 3] : TTextEncoding::teNone;
    TOwnedPtr<TKnot> knot = New<TKnot>();
    knot->LoadFromBuffer(ASize ? bytes.sliced(1) : bytes, encoding, false);
    // The same text read a few code units at a time gives the same document.
    const QString decoded = DecodeTextBuffer(ASize ? bytes.sliced(1) : bytes, encoding, false);
    const qsizetype piece = ASize ? 1 + AData[0] / 3 % 7 : 1;
    qsizetype at = 0;
    TOwnedPtr<TKnot> pieces = New<TKnot>();
    pieces->LoadFromSource([&](QString& AText, qsizetype) {
        AText += decoded.mid(at, piece);
        at += piece;
        return at < decoded.size();
    });
    if ((pieces->State() & ksInvalidStructure) != (knot->State() & ksInvalidStructure)
        || pieces->AsText() != knot->AsText()) {
        std::fprintf(stderr, "read in pieces of %lld differs:\n%s\n", static_cast<long long>(piece),
            decoded.toUtf8().constData());
        std::abort();
    }
    // With a small cost bound the same reading gives the same document, or
    // stops part-way and says so, and only once what it would hold has truly
    // passed the bound for the code units read so far, or the bound of the
    // whole. What it holds is reserved ahead, always more than the answer
    // before, and the document at its end holds no more than reserved.
    at = 0;
    TKnotCostBound bound;
    bound.BytesPerCodeUnit = 8;
    bound.Allowance = 2048;
    bound.MaxBytes = 4096 + 1024 * (ASize ? AData[0] % 16 : 0);
    int64_t reserved = 0;
    bound.Reserve = [&](int64_t ABytes) {
        if (ABytes <= reserved) {
            std::fprintf(stderr, "reserved %lld after %lld\n", static_cast<long long>(ABytes),
                static_cast<long long>(reserved));
            std::abort();
        }
        reserved = ABytes + 100;
        return reserved;
    };
    TOwnedPtr<TKnot> bounded = New<TKnot>();
    bounded->LoadFromSource(
        [&](QString& AText, qsizetype) {
            AText += decoded.mid(at, piece);
            at += piece;
            return at < decoded.size();
        },
        &bound);
    const bool stopped = bounded->State() & ksTooCostly;
    if (stopped ? !(bounded->State() & ksInvalidStructure)
                || (bound.HeldBytes <= bound.Allowance + bound.BytesPerCodeUnit * bound.ReadCodeUnits
                    && bound.HeldBytes <= bound.MaxBytes)
                || bound.ReadCodeUnits < 0 || bound.ReadCodeUnits > decoded.size()
                : (bounded->State() & ksInvalidStructure) != (knot->State() & ksInvalidStructure)
                || bounded->AsText() != knot->AsText() || bound.HeldBytes > reserved) {
        std::fprintf(stderr, "read with a cost bound in pieces of %lld differs:\n%s\n",
            static_cast<long long>(piece), decoded.toUtf8().constData());
        std::abort();
    }
    // What a well-formed text counts is that of the text, wherever its
    // pieces break: read whole in one piece, and counted without the
    // document (TKnot::CountReading), the count and where a reading stops
    // are the same.
    if (!(knot->State() & ksInvalidStructure)) {
        const auto sameBound = [&bound] {
            TKnotCostBound same;
            same.BytesPerCodeUnit = bound.BytesPerCodeUnit;
            same.Allowance = bound.Allowance;
            same.MaxBytes = bound.MaxBytes;
            return same;
        };
        TKnotCostBound whole = sameBound();
        TOwnedPtr<TKnot> wholeKnot = New<TKnot>();
        wholeKnot->LoadFromSource(
            [&](QString& AText, qsizetype) {
                AText += decoded;
                return false;
            },
            &whole);
        at = 0;
        TKnotCostBound counted = sameBound();
        const TKnotStates countedState = TKnot::CountReading(
            [&](QString& AText, qsizetype) {
                AText += decoded.mid(at, piece);
                at += piece;
                return at < decoded.size();
            },
            counted);
        const bool wholeStopped = wholeKnot->State() & ksTooCostly;
        if (wholeStopped != stopped || bool(countedState & ksTooCostly) != stopped
            || whole.HeldBytes != bound.HeldBytes || whole.ReadCodeUnits != bound.ReadCodeUnits
            || counted.HeldBytes != bound.HeldBytes || counted.ReadCodeUnits != bound.ReadCodeUnits) {
            std::fprintf(stderr, "the count in pieces of %lld differs:\n%s\n", static_cast<long long>(piece),
                decoded.toUtf8().constData());
            std::abort();
        }
    }
    // Read with a sink in the same pieces, the root's children come one by
    // one (their values lent from the reader's text) and read and write as
    // the children of the whole reading, also as far as a malformed text went.
    const auto described = [](TKnot& AChild) {
        QString out = AChild.AsText();
        for (TKnotParam* p = AChild.FirstParam(); p; p = p->Next())
            out += QLatin1Char('|') + p->GetStringValue();
        return out;
    };
    QStringList handed;
    TKnotChildSink sink;
    sink.Child = [&](TKnot& AChild) { handed << described(AChild); };
    at = 0;
    TOwnedPtr<TKnot> sunk = New<TKnot>();
    sunk->LoadFromSource(
        [&](QString& AText, qsizetype) {
            AText += decoded.mid(at, piece);
            at += piece;
            return at < decoded.size();
        },
        sink);
    QStringList kept;
    for (TKnot* child = knot->FirstKnot(); child; child = child->NextSiblingKnot())
        kept << described(*child);
    if ((sunk->State() & ksInvalidStructure) != (knot->State() & ksInvalidStructure) || handed != kept) {
        std::fprintf(stderr, "read with a sink in pieces of %lld differs:\n%s\n",
            static_cast<long long>(piece), decoded.toUtf8().constData());
        std::abort();
    }
    if (knot->State() & ksInvalidStructure)
        return 0;
    const QString text = knot->AsText();
    TOwnedPtr<TKnot> again = New<TKnot>();
    again->SetAsText(text);
    if ((again->State() & ksInvalidStructure) || again->AsText() != text) {
        std::fprintf(stderr, "round trip differs:\n%s\n", text.toUtf8().constData());
        std::abort();
    }
    return 0;
}
