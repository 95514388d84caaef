// Text encodings of files and streams and their byte-order marks.
//
// Thread-safe: the functions are stateless; a TTextPieces is used by one
// thread at a time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// An encoding of text as bytes. teNone means "none given": a reader then
// chooses by the byte-order mark, and without one uses teAnsi.
enum class TTextEncoding {
    teNone,
    teAnsi, // the single-byte code page of the system: Windows-1251
    teUtf8,
    teUtf16LE,
    teUtf16BE,
};

// The byte-order mark of an encoding (empty for teNone and teAnsi).
QByteArray TextEncodingPreamble(TTextEncoding encoding);

// The encoding whose byte-order mark starts the bytes (UTF-8 EF BB BF,
// UTF-16 little-endian FF FE, UTF-16 big-endian FE FF) with the mark's
// length in APreambleSize; teNone and 0 when there is none.
TTextEncoding DetectTextEncoding(QByteArrayView bytes, qsizetype& preambleSize);

// Decodes bytes that hold no byte-order mark. teNone decodes as teAnsi.
// Malformed UTF-8 becomes U+FFFD; an odd last byte of UTF-16 is dropped.
QString DecodeText(QByteArrayView bytes, TTextEncoding encoding);

// Decodes a buffer as a reader of files does: with AEncoding given, the
// first bytes are skipped as long as its byte-order mark is when
// AContainsPreamble (they are not compared); with teNone a byte-order mark
// chooses the encoding and is skipped, and without one teAnsi is used.
QString DecodeTextBuffer(QByteArrayView bytes, TTextEncoding encoding, bool containsPreamble);

// Encodes text without a byte-order mark. teNone encodes as teUtf8.
// Characters that teAnsi lacks become "?".
QByteArray EncodeText(QStringView text, TTextEncoding encoding);

// Decodes text that comes in pieces: the byte-order mark (or its absence)
// decides the encoding as for a whole text, and a character cut by the end
// of a piece waits for the next one.
class TTextPieces
{
public:
    // AEncoding teNone: told by the byte-order mark; else that encoding,
    // whose byte-order mark (when the text starts with it) is dropped.
    explicit TTextPieces(TTextEncoding AEncoding = TTextEncoding::teNone)
        : FEncoding(AEncoding)
    {
    }
    // Appends to AText the text of ABytes and of the bytes held back
    // before, holding back the bytes of a character cut at the end (all is
    // decoded when ALast).
    void Append(QByteArrayView ABytes, bool ALast, QString& AText);

private:
    // The bytes of ABytes that end with a whole character (at least one
    // when ABytes holds more than four).
    qsizetype Whole(QByteArrayView ABytes) const;

    QByteArray FCarry;
    TTextEncoding FEncoding = TTextEncoding::teNone;
    bool FDecided = false;
};
