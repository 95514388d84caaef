#include "cuTextEncoding.h"

#include "cuCodePage1251.h"

#include <QtEndian>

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
