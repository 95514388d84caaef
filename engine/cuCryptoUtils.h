// Stream encipherment of the data files and of the attached-file store, and
// SHA-256 digests.
//
// Cipher: AES-256. Every complete 16-byte block is enciphered in CBC mode;
// a final partial block of 1 to 15 bytes is enciphered in 8-bit cipher
// feedback (CFB-8) continuing from the last cipher block (or from the IV
// when the data is shorter than a block), so the cipher text has the plain
// text's length and there is no padding.
//
// Keys: 32 key bytes are the AES key as they are; any other number of key
// bytes is hashed with SHA-256 first. A key text is the SHA-256 of its UTF-8
// bytes. Key material is wiped before it is released. The key derives from
// the database identifier stored beside the data: it obscures the files, it
// does not protect them.
//
// Nothing here detects a wrong key: deciphering with one gives garbage that
// the caller's own structure checks reject.
//
// Thread-safe: no shared state.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class QIODevice;

constexpr int CipherBlockSize = 16;
using TCipherIV = std::array<uint8_t, CipherBlockSize>;

// 16 bytes from OpenSSL's random generator (seeded by the operating
// system). Raises Exception when the generator fails.
TCipherIV RandomIV();
// The fixed IV of the two older table formats. Readers take the IV from the
// front of the cipher text, so its value only has to stay fixed.
TCipherIV DefaultDataFileIV();

// Enciphers ASource from its position to its end into ADest. The IV is AIV,
// or a random one; with AWriteIV it is written to ADest first. Raises
// EReadError / EWriteError when a device fails, Exception when the cipher
// library does.
void EncryptStream(QIODevice& ASource, QIODevice& ADest, const uint8_t* AKey, int AKeySize, bool AWriteIV,
    const std::optional<TCipherIV>& AIV = std::nullopt);
void EncryptStream(QIODevice& ASource, QIODevice& ADest, const QString& AKeyText, bool AWriteIV,
    const std::optional<TCipherIV>& AIV = std::nullopt);
// Deciphers ASource from its position to its end into ADest. The IV is AIV,
// or else the first 16 bytes of ASource (EReadError when they are not all
// there).
void DecryptStream(QIODevice& ASource, QIODevice& ADest, const uint8_t* AKey, int AKeySize,
    const std::optional<TCipherIV>& AIV = std::nullopt);
void DecryptStream(QIODevice& ASource, QIODevice& ADest, const QString& AKeyText,
    const std::optional<TCipherIV>& AIV = std::nullopt);

// SHA-256 (32 bytes) of the UTF-8 form of a text, of bytes, of a stream from
// its position to its end (read in 4096-byte pieces); the last also as 64
// lower-case hex digits.
QByteArray HashText(const QString& AText);
QByteArray HashBytes(const QByteArray& AData);
QByteArray HashStream(QIODevice& AStream);
QString HashStreamHex(QIODevice& AStream);
