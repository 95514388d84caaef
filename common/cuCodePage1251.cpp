/*
 * Converts between code page 1251 bytes and UTF-16 code units in both directions, one byte per
 * code unit, so output length always equals input length. Bytes below 0x80 map to the same code
 * unit, bytes 0xC0 to 0xFF to the 64 consecutive code units from U+0410, and bytes 0x80 to 0xBF
 * through the 64-entry table. Encoding tries the two ranges first and only then searches the
 * table.
 */
#include "cuCodePage1251.h"

namespace {

// Bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order.
constexpr char16_t kHighHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // from byte 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // from byte 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // from byte 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // from byte 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // from byte 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // from byte 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // from byte 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // from byte 0xB8
};

} // namespace

QChar CodePage1251ToChar(unsigned char byte)
{
    if (byte < 0x80)
        return QChar(char16_t(byte));
    // A linear run: for example, byte 0xC5 gives 0x0410 + 5 = U+0415.
    if (byte >= 0xC0)
        return QChar(char16_t(0x0410 + (byte - 0xC0)));
    return QChar(kHighHalf[byte - 0x80]);
}

bool CharToCodePage1251(QChar ch, unsigned char& byte)
{
    const char16_t c = ch.unicode();
    if (c < 0x80) {
        byte = static_cast<unsigned char>(c);
        return true;
    }
    if (c >= 0x0410 && c <= 0x044F) {
        byte = static_cast<unsigned char>(0xC0 + (c - 0x0410));
        return true;
    }
    // Searches the 64 entries in order and returns the first match. A code unit found nowhere
    // yields false and leaves byte as it was.
    for (int i = 0; i < 64; ++i) {
        if (kHighHalf[i] == c) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

QString DecodeCodePage1251(const char* data, qsizetype size)
{
    // Sized to size code units, and the loop fills every one; a size of 0 gives an empty string.
    QString result(size, Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = CodePage1251ToChar(static_cast<unsigned char>(data[i]));
    return result;
}

QString DecodeCodePage1251(const QByteArray& data)
{
    return DecodeCodePage1251(data.constData(), data.size());
}

QByteArray EncodeCodePage1251(QStringView text)
{
    QByteArray result(text.size(), Qt::Uninitialized);
    char* out = result.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        unsigned char b;
        // Each UTF-16 code unit is looked up alone, so both halves of a surrogate pair become "?".
        out[i] = CharToCodePage1251(text[i], b) ? static_cast<char>(b) : '?';
    }
    return result;
}
