// Windows code page 1251 (Cyrillic), with a table of our own so that the
// result never depends on the locales or converters installed on a machine.
//
// Thread-safe: the table is constant.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The UTF-16 code unit of one byte of code page 1251. Every byte has one;
// the single byte the code page leaves undefined (0x98) maps to U+0098, so
// that decoding and encoding again gives back the same bytes.
QChar CodePage1251ToChar(unsigned char byte);

// The byte of a character in code page 1251; false when the code page has
// no such character.
bool CharToCodePage1251(QChar ch, unsigned char& byte);

// Decodes bytes of code page 1251.
QString DecodeCodePage1251(const char* data, qsizetype size);
QString DecodeCodePage1251(const QByteArray& data);

// Encodes text in code page 1251; a character the code page lacks becomes "?".
QByteArray EncodeCodePage1251(QStringView text);
