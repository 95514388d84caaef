/*
 * Converts between bytes and QString for Ansi (Windows-1251), UTF-8 and both UTF-16 byte orders,
 * and recognises byte-order marks. DecodeTextBuffer and TTextPieces use DetectTextEncoding to
 * choose the encoding or confirm it, then call DecodeText. TTextPieces also holds back in FCarry
 * the bytes that end mid-character, so decoding in pieces yields the same text as decoding the
 * whole.
 */
#include "cuTextEncoding.h"

#include "cuCodePage1251.h"

#include <QtEndian>
#include <algorithm>

QByteArray TextEncodingPreamble(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::teUtf8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case TTextEncoding::teUtf16LE:
        return QByteArray("\xFF\xFE", 2);
    case TTextEncoding::teUtf16BE:
        return QByteArray("\xFE\xFF", 2);
    case TTextEncoding::teNone:
    case TTextEncoding::teAnsi:
        break;
    }
    return QByteArray();
}

TTextEncoding DetectTextEncoding(QByteArrayView bytes, qsizetype& preambleSize)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    // The three marks start with different bytes, so at most one of them can match.
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        preambleSize = 3;
        return TTextEncoding::teUtf8;
    }
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        preambleSize = 2;
        return TTextEncoding::teUtf16LE;
    }
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        preambleSize = 2;
        return TTextEncoding::teUtf16BE;
    }
    preambleSize = 0;
    return TTextEncoding::teNone;
}

QString DecodeText(QByteArrayView bytes, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::teUtf8:
        return QString::fromUtf8(bytes);
    case TTextEncoding::teUtf16LE:
    case TTextEncoding::teUtf16BE: {
        // Integer division drops an odd last byte. Each 16-bit unit is copied as it is, so
        // surrogate pairs pass through unchanged.
        const qsizetype count = bytes.size() / 2;
        QString result(count, Qt::Uninitialized);
        auto* out = reinterpret_cast<char16_t*>(result.data());
        const char* in = bytes.data();
        if (encoding == TTextEncoding::teUtf16LE) {
            for (qsizetype i = 0; i < count; ++i)
                out[i] = qFromLittleEndian<quint16>(in + 2 * i);
        } else {
            for (qsizetype i = 0; i < count; ++i)
                out[i] = qFromBigEndian<quint16>(in + 2 * i);
        }
        return result;
    }
    case TTextEncoding::teNone:
    case TTextEncoding::teAnsi:
        break;
    }
    return DecodeCodePage1251(bytes.data(), bytes.size());
}

QString DecodeTextBuffer(QByteArrayView bytes, TTextEncoding encoding, bool containsPreamble)
{
    if (encoding == TTextEncoding::teNone) {
        qsizetype preamble = 0;
        encoding = DetectTextEncoding(bytes, preamble);
        if (encoding == TTextEncoding::teNone)
            encoding = TTextEncoding::teAnsi;
        return DecodeText(bytes.sliced(preamble), encoding);
    }
    if (containsPreamble) {
        // The skip is capped at the buffer's size, so a buffer shorter than the mark slices to
        // empty. teAnsi's mark is empty, so for it nothing is skipped.
        const qsizetype skip = qMin(TextEncodingPreamble(encoding).size(), bytes.size());
        bytes = bytes.sliced(skip);
    }
    return DecodeText(bytes, encoding);
}

QByteArray EncodeText(QStringView text, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::teNone:
    case TTextEncoding::teUtf8:
        return text.toUtf8();
    case TTextEncoding::teUtf16LE:
    case TTextEncoding::teUtf16BE: {
        QByteArray result(text.size() * 2, Qt::Uninitialized);
        char* out = result.data();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (encoding == TTextEncoding::teUtf16LE)
                qToLittleEndian<quint16>(text[i].unicode(), out + 2 * i);
            else
                qToBigEndian<quint16>(text[i].unicode(), out + 2 * i);
        }
        return result;
    }
    case TTextEncoding::teAnsi:
        break;
    }
    return EncodeCodePage1251(text);
}

namespace {

// The bytes decoded at a time by TTextPieces (their UTF-16 text stays below
// the size the allocator maps afresh).
constexpr qsizetype kDecodeSlice = 32 * 1024;

} // namespace

void TTextPieces::Append(QByteArrayView ABytes, bool ALast, QString& AText)
{
    FCarry.append(ABytes);
    if (!FDecided) {
        // Waits for three bytes (the longest mark) before deciding, unless this is the last piece;
        // a shorter text is then decided on the bytes it has.
        if (FCarry.size() < 3 && !ALast)
            return;
        qsizetype preamble = 0;
        const TTextEncoding detected = DetectTextEncoding(FCarry, preamble);
        if (FEncoding == TTextEncoding::teNone)
            FEncoding = detected == TTextEncoding::teNone ? TTextEncoding::teAnsi : detected;
        else if (detected != FEncoding)
            preamble = 0;
        FCarry.remove(0, preamble);
        FDecided = true;
    }
    // The last piece flushes everything, an incomplete character included; otherwise the tail of a
    // cut character stays in FCarry for the next piece.
    const qsizetype cut = ALast ? FCarry.size() : Whole(FCarry);
    // Decoded a slice at a time, each cut after a whole character: the
    // text is the same, and a slice's decoded copy is small enough to be
    // taken from memory just freed rather than freshly mapped.
    QByteArrayView rest = QByteArrayView(FCarry).first(cut);
    while (!rest.isEmpty()) {
        qsizetype slice = rest.size();
        if (slice > kDecodeSlice)
            slice = Whole(rest.first(kDecodeSlice));
        AText.append(DecodeText(rest.first(slice), FEncoding));
        rest = rest.sliced(slice);
    }
    FCarry.remove(0, cut);
}

qsizetype TTextPieces::Whole(QByteArrayView ABytes) const
{
    const qsizetype n = ABytes.size();
    switch (FEncoding) {
    case TTextEncoding::teUtf16LE:
    case TTextEncoding::teUtf16BE:
        return n & ~qsizetype(1);
    case TTextEncoding::teUtf8:
        // Scans back over at most four bytes for the last lead byte, skipping continuation bytes
        // (10xxxxxx). It cuts before that lead byte when its sequence needs more bytes than
        // remain. For bytes ending E2 82, i reaches 2 at E2, which needs 3, so the cut is n-2. For
        // bytes ending E2 82 AC, E2 needs 3 with i at 3, so all n bytes are whole.
        for (qsizetype i = 1; i <= std::min<qsizetype>(4, n); ++i) {
            const auto b = static_cast<uchar>(ABytes[n - i]);
            if ((b & 0xC0) == 0x80)
                continue;
            const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            return need > i ? n - i : n;
        }
        return n;
    default:
        return n;
    }
}
