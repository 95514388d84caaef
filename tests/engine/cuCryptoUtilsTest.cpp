/*
 * Checks the stream cipher helpers against fixed NIST vectors and against a reference built here
 * on OpenSSL. In the mode under test, whole 16-byte blocks are AES-256-CBC and a shorter tail is
 * CFB-8 keyed from the last cipher block. Encrypt and Decrypt wrap byte arrays in QBuffers so each
 * case can drive EncryptStream and DecryptStream directly. Reference recomputes expected bytes
 * independently, including lengths no vector covers. Further tests cover long chunked streams,
 * starting from a mid-stream position, how keys of the wrong size and key texts become 32 bytes,
 * where the IV is placed, and the SHA-256 digest helpers.
 */
#include "engine/cuCryptoUtils.h"

#include "common/cuSysUtils.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

// NIST SP 800-38A, F.2.5/F.2.6 (CBC-AES256) and F.3.17/F.3.18 (CFB8-AES256).
const QByteArray kKey
    = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// One IV serves both the CBC and the CFB-8 vectors, which lets a 15-byte input be checked against
// kCfb8 directly.
const QByteArray kIV = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
// Cases take prefixes of these four blocks with left(), so a partial tail is always the start of a
// NIST plaintext block.
const QByteArray kPlain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a"
                                              "ae2d8a571e03ac9c9eb76fac45af8e51"
                                              "30c81c46a35ce411e5fbc1191a0a52ef"
                                              "f69f2445df4f9b17ad2b417be66c3710");
const QByteArray kCbc = QByteArray::fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd6"
                                            "9cfc4e967edb808d679f777bc6702c7d"
                                            "39f23369a9d9bacfa530e26304231461"
                                            "b2eb05e2c39be9fcda6c19078c6a9d1b");
// Only its first 15 bytes are used: the case with no whole block, where CFB-8 runs from the IV
// itself.
const QByteArray kCfb8 = QByteArray::fromHex("dc1f1a8520a64db55fcc8ac554844e889700"); // 18 bytes

// ABytes must hold at least CipherBlockSize bytes; any bytes past that are ignored.
TCipherIV ToIV(const QByteArray& ABytes)
{
    TCipherIV iv {};
    std::copy(ABytes.begin(), ABytes.begin() + CipherBlockSize, iv.begin());
    return iv;
}

// The pointer views the array's own storage and stays valid only while A is unchanged.
const uint8_t* Bytes(const QByteArray& A)
{
    return reinterpret_cast<const uint8_t*>(A.constData());
}

// The input is copied so QBuffer can open it without touching the caller's array; src reads from
// position 0 and dst collects everything written.
QByteArray Encrypt(
    const QByteArray& APlain, const QByteArray& AKey, bool AWriteIV, std::optional<TCipherIV> AIV)
{
    QByteArray in = APlain, out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    // With AWriteIV the IV goes in front of the cipher bytes, so the result is 16 bytes longer;
    // with no AIV the stream draws its own IV, as IvForms shows.
    EncryptStream(src, dst, Bytes(AKey), static_cast<int>(AKey.size()), AWriteIV, AIV);
    return out;
}

QByteArray Decrypt(const QByteArray& ACipher, const QByteArray& AKey, std::optional<TCipherIV> AIV)
{
    QByteArray in = ACipher, out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    // An empty AIV makes DecryptStream take the first 16 input bytes as the IV.
    DecryptStream(src, dst, Bytes(AKey), static_cast<int>(AKey.size()), AIV);
    return out;
}

// The test's own reference of the mode: CBC blocks through the library's
// CBC, the tail through CFB-8 built here on single AES block operations.
QByteArray Reference(const QByteArray& AKey, const QByteArray& AIV, const QByteArray& APlain)
{
    // Rounds the length down to whole blocks, e.g. 20 gives 16 and 15 gives 0; whatever remains is
    // the CFB-8 tail.
    const int whole = static_cast<int>(APlain.size()) / 16 * 16;
    QByteArray out(APlain.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, Bytes(AKey), Bytes(AIV));
    // Padding is off so the output is exactly as long as the input, as in the mode under test.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    if (whole > 0)
        EVP_EncryptUpdate(ctx, reinterpret_cast<uint8_t*>(out.data()), &len, Bytes(APlain), whole);
    // The CFB-8 shift register starts from the last CBC cipher block, or from the IV when the
    // input is shorter than one block.
    QByteArray reg = whole > 0 ? out.mid(whole - 16, 16) : AIV;
    // ECB without padding on a single 16-byte input is one raw AES block encryption, the step
    // CFB-8 is built from.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, Bytes(AKey), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (int i = whole; i < APlain.size(); ++i) {
        uint8_t block[16];
        // Each tail byte costs one full AES encryption of the register; only the first output byte
        // is used.
        EVP_EncryptUpdate(ctx, block, &len, Bytes(reg), 16);
        const char c = static_cast<char>(APlain[i] ^ block[0]);
        out[i] = c;
        // The cipher byte, not the plain byte, is shifted in on the right; this makes it CFB
        // feedback, so a decryptor can rebuild the same register.
        reg = reg.mid(1) + c;
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

} // namespace

// Whole blocks are CBC, a partial block is CFB-8 from the last cipher block;
// the expected bytes are the NIST vectors, the tails after a CBC block come
// from `openssl enc -aes-256-cfb8` with the last CBC block as the IV.
TEST(cuCryptoUtils, NistVectorsForWholeAndPartialBlocks)
{
    struct Case
    {
        int size;
        QByteArray cipher;
    };
    // Sizes 0, 15, 16, 20, 33 and 64 cover empty input, a tail alone, one whole block, a block
    // plus a tail, two blocks plus one byte, and all four blocks.
    const Case cases[] = {
        { 0, {} },
        { 15, kCfb8.left(15) },
        { 16, kCbc.left(16) },
        { 20, kCbc.left(16) + QByteArray::fromHex("49c01074") },
        { 33, kCbc.left(32) + QByteArray::fromHex("3a") },
        { 64, kCbc },
    };
    const TCipherIV iv = ToIV(kIV);
    for (const Case& c : cases) {
        const QByteArray plain = kPlain.left(c.size);
        // Guards the table itself: each expected cipher must be as long as its plaintext, since
        // the mode adds no padding.
        ASSERT_EQ(c.cipher.size(), c.size);
        // The reference is held to the vectors first, so the long-stream test can compare against
        // it where no vector exists.
        EXPECT_EQ(Reference(kKey, kIV, plain), c.cipher) << c.size;
        EXPECT_EQ(Encrypt(plain, kKey, false, iv), c.cipher) << c.size;
        EXPECT_EQ(Encrypt(plain, kKey, true, iv), kIV + c.cipher) << c.size;
        // F.2.6 / F.3.18: deciphering, with the IV given or read from the front
        EXPECT_EQ(Decrypt(c.cipher, kKey, iv), plain) << c.size;
        EXPECT_EQ(Decrypt(kIV + c.cipher, kKey, std::nullopt), plain) << c.size;
    }
}

TEST(cuCryptoUtils, LongStreamsMatchTheReferenceAcrossChunks)
{
    // 196631 bytes is 12289 whole blocks plus a 7-byte tail, spanning several 65536-byte stretches
    // so that any chunked reading must carry the CBC chain across them.
    QByteArray plain(3 * 65536 + 23, '\0');
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i * 31 + (i >> 8));
    const TCipherIV iv = ToIV(kIV);
    const QByteArray cipher = Encrypt(plain, kKey, false, iv);
    EXPECT_EQ(cipher, Reference(kKey, kIV, plain));
    EXPECT_EQ(Decrypt(cipher, kKey, iv), plain);
    // from the source's position, not its start
    QByteArray in = QByteArray("skip") + plain.left(100), out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    // Encryption starts at the source's current position, so the 4-byte prefix is skipped and only
    // the 100 bytes after it are enciphered.
    src.seek(4);
    EncryptStream(src, dst, Bytes(kKey), 32, false, iv);
    EXPECT_EQ(out, Reference(kKey, kIV, plain.left(100)));
    // The first 96 bytes are six CBC blocks identical to the long run's start; the last 4 differ
    // because here they form a CFB-8 tail.
    EXPECT_EQ(out.left(96), cipher.left(96));
}

TEST(cuCryptoUtils, KeyRules)
{
    const TCipherIV iv = ToIV(kIV);
    const QByteArray plain = kPlain.left(33);
    // 31 and 33 key bytes are hashed first; 32 are used as they are
    for (const int size : { 31, 33, 0 }) {
        // kKey + kKey gives 64 bytes, so left(size) yields keys one byte short of 32, one byte
        // over 32, and empty.
        const QByteArray key = QByteArray(kKey + kKey).left(size);
        const QByteArray hashed = HashBytes(key);
        EXPECT_EQ(Encrypt(plain, key, false, iv), Encrypt(plain, hashed, false, iv)) << size;
        // Padding or cutting the key to 32 bytes must give a different cipher, which shows that
        // wrong-size keys are hashed rather than resized.
        EXPECT_NE(
            Encrypt(plain, key, false, iv), Encrypt(plain, key.leftJustified(32, '\0', true), false, iv))
            << size;
    }
    // a key text is the SHA-256 of its UTF-8 bytes (an empty text included)
    for (const QString& text : { QStringLiteral("{8C1F-Гостиница}"), QString() }) {
        QByteArray in = plain, out;
        QBuffer src(&in), dst(&out);
        src.open(QIODevice::ReadOnly);
        dst.open(QIODevice::WriteOnly);
        // The text overload hashes the text with HashText and, when asked, writes the IV in front,
        // so its output equals kIV plus a byte-key encryption under that digest.
        EncryptStream(src, dst, text, true, iv);
        EXPECT_EQ(out, kIV + Encrypt(plain, HashText(text), false, iv));
        QByteArray back;
        QBuffer cipher(&out), plainOut(&back);
        cipher.open(QIODevice::ReadOnly);
        plainOut.open(QIODevice::WriteOnly);
        // Decrypting with the same text reads the IV back from the first 16 bytes.
        DecryptStream(cipher, plainOut, text);
        EXPECT_EQ(back, plain);
    }
    EXPECT_EQ(
        HashText(QString()).toHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(cuCryptoUtils, IvForms)
{
    // a random IV is written in front and read back
    const QByteArray a = Encrypt(kPlain.left(20), kKey, true, std::nullopt);
    const QByteArray b = Encrypt(kPlain.left(20), kKey, true, std::nullopt);
    EXPECT_EQ(a.size(), 36);
    // Two runs on the same input must draw different IVs.
    EXPECT_NE(a.left(16), b.left(16));
    EXPECT_EQ(Decrypt(a, kKey, std::nullopt), kPlain.left(20));
    EXPECT_NE(RandomIV(), RandomIV());
    // DefaultDataFileIV returns the same value on every call, unlike RandomIV.
    EXPECT_EQ(DefaultDataFileIV(), DefaultDataFileIV());
    // Empty input still writes the IV, so the output is the IV alone.
    EXPECT_EQ(Encrypt({}, kKey, true, DefaultDataFileIV()).size(), 16);
    // fewer than 16 bytes where the IV is to be read
    EXPECT_THROW(Decrypt(QByteArray(15, 'x'), kKey, std::nullopt), EReadError);
    // An input that cannot hold a whole IV raises EReadError; exactly 16 bytes is an IV with no
    // cipher and decrypts to nothing.
    EXPECT_EQ(Decrypt(QByteArray(16, 'x'), kKey, std::nullopt), QByteArray());
}

TEST(cuCryptoUtils, Digests)
{
    EXPECT_EQ(HashBytes("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // HashText hashes the text's UTF-8 bytes, so each non-ASCII letter contributes its two-byte
    // form.
    EXPECT_EQ(HashText(QStringLiteral("Ёж")), HashBytes(QStringLiteral("Ёж").toUtf8()));
    QByteArray data(10000, '\0');
    // Byte i holds i mod 256.
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i);
    QBuffer stream(&data);
    stream.open(QIODevice::ReadOnly);
    stream.seek(7);
    // HashStream digests from the current position to the end, not from the start.
    EXPECT_EQ(HashStream(stream), HashBytes(data.mid(7)));
    // Rewinds so the hex digest covers all 10000 bytes.
    stream.seek(0);
    const QString hex = HashStreamHex(stream);
    EXPECT_EQ(hex, QString::fromLatin1(HashBytes(data).toHex()));
    // 64 lower-case hex digits, two per byte of the 32-byte digest.
    EXPECT_EQ(hex.size(), 64);
    EXPECT_EQ(hex, hex.toLower());
}
