/*
 * Enciphers and deciphers streams with AES-256 and computes SHA-256 digests. A stream is read in
 * chunks and the complete blocks of each chunk go through CBC, carrying the last cipher block
 * along. Only the tail of fewer than 16 bytes goes through a fresh CFB-8 context started from that
 * block, so the output has the input's length. The public functions derive or hash the key into a
 * guard that wipes it, choose or read the IV, and then call Transform. Every failure of the cipher
 * library is raised as an Exception.
 */
#include "engine/cuCryptoUtils.h"

#include "common/cuSysUtils.h"
#include "engine/cuStreams.h"

#include <QIODevice>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

namespace {

constexpr int kKeySize = 32;
// 65536 bytes are 4096 blocks, so a full read never leaves a partial block pending in Transform.
constexpr int kChunkSize = 64 * 1024; // a multiple of the block size

using TAesKey = std::array<uint8_t, kKeySize>;

// Key bytes that are wiped when they go out of scope.
struct TKeyGuard
{
    TAesKey Key {};
    // The destructor also runs when DeriveKey or Transform throws, so the key is wiped on every
    // exit path.
    ~TKeyGuard() { OPENSSL_cleanse(Key.data(), Key.size()); }
};

struct TCtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCtxFree>;

struct TMdCtxFree
{
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Used for every cipher-library failure, with the failing step named in the message.
[[noreturn]] void RaiseCipherError(const char* AWhat)
{
    throw Exception(QStringLiteral("Cipher library failure: %1").arg(QLatin1String(AWhat)));
}

void Sha256(const void* AData, size_t ASize, uint8_t* AOut)
{
    unsigned int len = 0;
    // AOut must hold at least 32 bytes, and a digest of any other length is treated as a failure.
    if (EVP_Digest(AData, ASize, AOut, &len, EVP_sha256(), nullptr) != 1 || len != kKeySize)
        RaiseCipherError("SHA-256");
}

// 32 key bytes as they are, any other length through SHA-256.
void DeriveKey(const uint8_t* AKey, int AKeySize, TAesKey& AOut)
{
    // A negative size, or a null pointer with a nonzero size, is rejected; a zero-length key is
    // hashed like any other length that is not 32.
    if (AKeySize < 0 || (AKeySize > 0 && !AKey))
        throw ERangeError(QStringLiteral("Invalid key size (%1)").arg(AKeySize));
    if (AKeySize == kKeySize)
        std::copy(AKey, AKey + kKeySize, AOut.begin());
    else
        Sha256(AKey, static_cast<size_t>(AKeySize), AOut.data());
}

// The key bytes of a key text: the SHA-256 of its UTF-8 form.
void KeyTextBytes(const QString& AKeyText, TAesKey& AOut)
{
    QByteArray utf8 = AKeyText.toUtf8();
    Sha256(utf8.constData(), static_cast<size_t>(utf8.size()), AOut.data());
    // The temporary UTF-8 copy of the key text is wiped as well.
    OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
}

TCipherCtx NewCipher(const EVP_CIPHER* ACipher, bool AEncrypt, const TAesKey& AKey, const uint8_t* AIV)
{
    TCipherCtx ctx(EVP_CIPHER_CTX_new());
    // Padding is off because CBC only ever receives whole blocks here, and CFB-8 needs none.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), ACipher, nullptr, AKey.data(), AIV, AEncrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        RaiseCipherError("AES-256 set-up");
    return ctx;
}

void Update(EVP_CIPHER_CTX* ACtx, const uint8_t* AIn, int ASize, uint8_t* AOut)
{
    int outLen = 0;
    // With padding off, each call must emit exactly as many bytes as it took in; anything else
    // counts as a failure.
    if (EVP_CipherUpdate(ACtx, AOut, &outLen, AIn, ASize) != 1 || outLen != ASize)
        RaiseCipherError("AES-256");
}

// Reads up to ASize bytes; fewer only at the end of the device.
int ReadSome(QIODevice& AStream, uint8_t* AData, int ASize)
{
    int total = 0;
    // QIODevice::read may return fewer bytes than asked, so the loop repeats until the buffer is
    // full or a read returns 0 at the end.
    while (total < ASize) {
        const qint64 n = AStream.read(reinterpret_cast<char*>(AData) + total, ASize - total);
        if (n < 0)
            RaiseReadError();
        if (n == 0)
            break;
        total += static_cast<int>(n);
    }
    return total;
}

// CBC over the complete blocks, CFB-8 over the final partial block from the
// last cipher block. The length never changes.
void Transform(QIODevice& ASource, QIODevice& ADest, const TAesKey& AKey, const TCipherIV& AIV, bool AEncrypt)
{
    TCipherCtx cbc = NewCipher(EVP_aes_256_cbc(), AEncrypt, AKey, AIV.data());
    // This starts as the IV, so input shorter than 16 bytes is enciphered in CFB-8 straight from
    // the IV.
    TCipherIV lastCipher = AIV;
    std::vector<uint8_t> in(kChunkSize), out(kChunkSize);
    int pending = 0; // bytes at the start of `in` not yet processed
    for (bool atEnd = false; !atEnd;) {
        const int want = kChunkSize - pending;
        const int n = ReadSome(ASource, in.data() + pending, want);
        // A short read means the source is exhausted, so this is the last pass.
        atEnd = n < want;
        pending += n;
        // For example, a final read of 37 bytes gives 32 bytes to CBC and leaves 5 pending.
        const int whole = pending / CipherBlockSize * CipherBlockSize;
        if (whole > 0) {
            Update(cbc.get(), in.data(), whole, out.data());
            // The chaining block is cipher text: the output when enciphering, the input when
            // deciphering.
            const uint8_t* cipherBlock = (AEncrypt ? out.data() : in.data()) + whole - CipherBlockSize;
            std::copy(cipherBlock, cipherBlock + CipherBlockSize, lastCipher.begin());
            WriteExact(ADest, out.data(), whole);
            // The leftover tail moves to the front of the buffer so that the next read appends to
            // it.
            std::copy(in.begin() + whole, in.begin() + pending, in.begin());
            pending -= whole;
        }
    }
    if (pending > 0) {
        // A separate CFB-8 context chained from the last cipher block handles the 1 to 15 trailing
        // bytes.
        TCipherCtx cfb = NewCipher(EVP_aes_256_cfb8(), AEncrypt, AKey, lastCipher.data());
        Update(cfb.get(), in.data(), pending, out.data());
        WriteExact(ADest, out.data(), pending);
    }
    // Both buffers held plain text at some point and are wiped before they are freed.
    OPENSSL_cleanse(in.data(), in.size());
    OPENSSL_cleanse(out.data(), out.size());
}

} // namespace

TCipherIV RandomIV()
{
    TCipherIV iv {};
    if (RAND_bytes(iv.data(), CipherBlockSize) != 1)
        throw Exception(QStringLiteral("The random generator failed"));
    return iv;
}

TCipherIV DefaultDataFileIV()
{
    TCipherIV iv {};
    // Each byte is the previous one times 5 plus 0x11, modulo 256, from a fixed seed, so every
    // call returns the same 16 bytes.
    uint8_t b = 0x3C;
    for (int i = 0; i < CipherBlockSize; ++i) {
        b = static_cast<uint8_t>(b * 5 + 0x11);
        iv[static_cast<size_t>(i)] = b;
    }
    return iv;
}

void EncryptStream(QIODevice& ASource, QIODevice& ADest, const uint8_t* AKey, int AKeySize, bool AWriteIV,
    const std::optional<TCipherIV>& AIV)
{
    const TCipherIV iv = AIV ? *AIV : RandomIV();
    TKeyGuard key;
    DeriveKey(AKey, AKeySize, key.Key);
    // The IV goes in clear ahead of the cipher text; DecryptStream without AIV reads it back from
    // there.
    if (AWriteIV)
        WriteExact(ADest, iv.data(), CipherBlockSize);
    Transform(ASource, ADest, key.Key, iv, true);
}

void EncryptStream(QIODevice& ASource, QIODevice& ADest, const QString& AKeyText, bool AWriteIV,
    const std::optional<TCipherIV>& AIV)
{
    TKeyGuard bytes;
    KeyTextBytes(AKeyText, bytes.Key);
    // The hashed text is passed as exactly 32 bytes, so DeriveKey copies it as it is instead of
    // hashing it a second time.
    EncryptStream(ASource, ADest, bytes.Key.data(), kKeySize, AWriteIV, AIV);
}

void DecryptStream(QIODevice& ASource, QIODevice& ADest, const uint8_t* AKey, int AKeySize,
    const std::optional<TCipherIV>& AIV)
{
    TKeyGuard key;
    DeriveKey(AKey, AKeySize, key.Key);
    TCipherIV iv {};
    if (AIV)
        iv = *AIV;
    else
        ReadExact(ASource, iv.data(), CipherBlockSize);
    Transform(ASource, ADest, key.Key, iv, false);
}

void DecryptStream(
    QIODevice& ASource, QIODevice& ADest, const QString& AKeyText, const std::optional<TCipherIV>& AIV)
{
    TKeyGuard bytes;
    KeyTextBytes(AKeyText, bytes.Key);
    DecryptStream(ASource, ADest, bytes.Key.data(), kKeySize, AIV);
}

QByteArray HashText(const QString& AText)
{
    return HashBytes(AText.toUtf8());
}

QByteArray HashBytes(const QByteArray& AData)
{
    QByteArray digest(kKeySize, Qt::Uninitialized);
    Sha256(AData.constData(), static_cast<size_t>(AData.size()), reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

QByteArray HashStream(QIODevice& AStream)
{
    std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        RaiseCipherError("SHA-256");
    uint8_t piece[4096];
    for (;;) {
        // A short read ends the loop. For a stream of 8192 bytes the reads give 4096, 4096 and
        // then 0, and the last one adds nothing.
        const int n = ReadSome(AStream, piece, sizeof(piece));
        if (n > 0 && EVP_DigestUpdate(ctx.get(), piece, static_cast<size_t>(n)) != 1)
            RaiseCipherError("SHA-256");
        if (n < static_cast<int>(sizeof(piece)))
            break;
    }
    QByteArray digest(kKeySize, Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &len) != 1
        || len != kKeySize)
        RaiseCipherError("SHA-256");
    return digest;
}

QString HashStreamHex(QIODevice& AStream)
{
    // Two lower-case hex digits per digest byte, 64 in all.
    return QString::fromLatin1(HashStream(AStream).toHex());
}
