/*
 * Turns login passwords into stored texts and checks typed passwords against them. HashPassword
 * draws a random salt, runs Pbkdf2 and writes the prefix, the iteration count, the salt and the
 * digest separated by "$". ParseHash reads that text back, and VerifyPassword,
 * PasswordNeedsUpgrade and IsPasswordHash all rely on it. The placeholder form is built by
 * MaskPassword from TextHash and recognised by ParseMaskedPassword. The only shared state is the
 * atomic iteration count, which HashPassword reads when given 0 and PasswordNeedsUpgrade reads
 * when comparing counts.
 */
#include "engine/unQelPasswords.h"

#include "common/cuSysUtils.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <atomic>

const QString EncodedPasswordPrefix = QStringLiteral("[ENCODEDPSW]:");
const QString PasswordHashPrefix = QStringLiteral("pbkdf2-sha256$");
const QString PasswordDisplayMask = QStringLiteral("********");

namespace {

// Salt length for new hashes, and digest length for every hash. ParseHash refuses a stored digest
// of any other length, so VerifyPassword may compare HashBytes bytes from both sides.
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;

// Atomic, so a reader on one thread sees a whole value stored by SetPasswordHashIterations on
// another.
std::atomic<int> GIterations { DefaultPasswordHashIterations };

// Derives HashBytes bytes into a zero-filled buffer. A failed OpenSSL call throws instead of
// returning the zeros, so no caller ever compares against an unset digest.
QByteArray Pbkdf2(const QByteArray& APassword, const QByteArray& ASalt, int AIterations)
{
    QByteArray out(HashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(APassword.constData(), int(APassword.size()),
            reinterpret_cast<const unsigned char*>(ASalt.constData()), int(ASalt.size()), AIterations,
            EVP_sha256(), HashBytes, reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        throw Exception(QStringLiteral("Password hashing failed"));
    return out;
}

struct TParsedHash
{
    int Iterations = 0;
    QByteArray Salt;
    QByteArray Hash;
};

bool ParseHash(const QString& AText, TParsedHash& AResult)
{
    if (!AText.startsWith(PasswordHashPrefix))
        return false;
    // Exactly three "$"-separated parts must follow the prefix. Empty parts are kept by split, so
    // "pbkdf2-sha256$1$a$b$" yields four parts and is refused.
    const QStringList parts = AText.mid(PasswordHashPrefix.size()).split(QLatin1Char('$'));
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int iterations = parts[0].toInt(&ok);
    // The count is bounded before any hashing happens, so a stored text can never ask Pbkdf2 for
    // zero or for excessive rounds.
    if (!ok || iterations < 1 || iterations > MaxPasswordHashIterations)
        return false;
    // Decoding stops at the first invalid character and reports failure instead of returning a
    // partial result. The check below then refuses a failed part, an empty salt, a salt over 64
    // bytes and a digest that is not HashBytes long.
    const auto opts = QByteArray::AbortOnBase64DecodingErrors;
    const auto salt = QByteArray::fromBase64Encoding(parts[1].toLatin1(), opts);
    const auto hash = QByteArray::fromBase64Encoding(parts[2].toLatin1(), opts);
    if (!salt || !hash || (*salt).isEmpty() || (*salt).size() > 64 || (*hash).size() != HashBytes)
        return false;
    AResult.Iterations = iterations;
    AResult.Salt = *salt;
    AResult.Hash = *hash;
    return true;
}

// Constant-time equality of two texts: their SHA-256 digests are compared,
// so neither the content nor the length leaks through timing.
bool SameText(const QString& A, const QString& B)
{
    unsigned char da[SHA256_DIGEST_LENGTH];
    unsigned char db[SHA256_DIGEST_LENGTH];
    const QByteArray ua = A.toUtf8();
    const QByteArray ub = B.toUtf8();
    SHA256(reinterpret_cast<const unsigned char*>(ua.constData()), size_t(ua.size()), da);
    SHA256(reinterpret_cast<const unsigned char*>(ub.constData()), size_t(ub.size()), db);
    return CRYPTO_memcmp(da, db, SHA256_DIGEST_LENGTH) == 0;
}

} // namespace

// For "ab": h becomes 0x61, then 0x62 XOR (0x61 rotated left by 2, which is 0x184), giving 0x1E6,
// that is 486.
uint32_t TextHash(const QString& AText)
{
    uint32_t h = 0;
    for (const QChar c : AText)
        h = uint32_t(c.unicode()) ^ ((h << 2) | (h >> 30));
    return h;
}

bool ParseMaskedPassword(const QString& AText, int& ALength)
{
    // The text's own length stays the result when the prefix is missing or no "#" follows it.
    ALength = int(AText.size());
    if (!AText.startsWith(EncodedPasswordPrefix))
        return false;
    const qsizetype hash = AText.indexOf(QLatin1Char('#'), EncodedPasswordPrefix.size());
    if (hash >= 0) {
        bool ok = false;
        const int length
            = AText.mid(EncodedPasswordPrefix.size(), hash - EncodedPasswordPrefix.size()).toInt(&ok);
        // A length part that is not a number, as in "[ENCODEDPSW]:x#5", gives 0, yet the text
        // still counts as a placeholder.
        ALength = ok ? length : 0;
    }
    return true;
}

QString MaskPassword(const QString& APassword)
{
    int length = 0;
    // A placeholder comes back unchanged, so masking twice gives the same text and SamePassword
    // can match a placeholder with its plain password.
    if (ParseMaskedPassword(APassword, length))
        return APassword;
    // The password "ab" becomes "[ENCODEDPSW]:2#486": its UTF-16 length, then its TextHash in
    // decimal.
    return EncodedPasswordPrefix + QString::number(APassword.size()) + QLatin1Char('#')
        + QString::number(TextHash(APassword));
}

bool SamePassword(const QString& A, const QString& B)
{
    return MaskPassword(A) == MaskPassword(B);
}

int PasswordHashIterations()
{
    return GIterations.load();
}

void SetPasswordHashIterations(int AIterations)
{
    // A count below 1 resets to the default, and one above the maximum is capped, so 5000000
    // stores 2000000.
    GIterations.store(
        AIterations < 1 ? DefaultPasswordHashIterations : std::min(AIterations, MaxPasswordHashIterations));
}

QString HashPassword(const QString& APassword, int AIterations)
{
    // A positive count is capped at the maximum but never raised to the shared count. Zero or less
    // takes the shared count.
    const int iterations
        = AIterations > 0 ? std::min(AIterations, MaxPasswordHashIterations) : PasswordHashIterations();
    QByteArray salt(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), SaltBytes) != 1)
        throw Exception(QStringLiteral("No random source for the password salt"));
    const QByteArray hash = Pbkdf2(APassword.toUtf8(), salt, iterations);
    return PasswordHashPrefix + QString::number(iterations) + QLatin1Char('$')
        + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(hash.toBase64());
}

bool IsPasswordHash(const QString& AText)
{
    TParsedHash parsed;
    return ParseHash(AText, parsed);
}

bool IsStoredPasswordForm(const QString& AText)
{
    int length = 0;
    // For the hashed form only the prefix is checked, so a malformed text carrying it still counts
    // as a stored form, unlike with IsPasswordHash.
    return AText.startsWith(PasswordHashPrefix) || ParseMaskedPassword(AText, length);
}

bool PasswordNeedsUpgrade(const QString& AStored)
{
    if (AStored.isEmpty())
        return false;
    TParsedHash parsed;
    // Any text that does not parse as a hash asks for an upgrade: plain text, a placeholder or a
    // damaged hash.
    if (!ParseHash(AStored, parsed))
        return true;
    return parsed.Iterations < PasswordHashIterations();
}

bool VerifyPassword(const QString& AStored, const QString& ATyped)
{
    // Whoever has read the stored form must not be able to log in with it.
    if (IsStoredPasswordForm(ATyped))
        return false;
    // A text with the hash prefix is judged only as a hash. A malformed one fails instead of
    // falling through to the plain-text comparison.
    if (AStored.startsWith(PasswordHashPrefix)) {
        TParsedHash parsed;
        if (!ParseHash(AStored, parsed))
            return false;
        const QByteArray hash = Pbkdf2(ATyped.toUtf8(), parsed.Salt, parsed.Iterations);
        return CRYPTO_memcmp(hash.constData(), parsed.Hash.constData(), HashBytes) == 0;
    }
    int length = 0;
    // ATyped cannot be a placeholder at this point, so MaskPassword always builds a fresh one,
    // which must then equal the stored text.
    if (ParseMaskedPassword(AStored, length))
        return SameText(AStored, MaskPassword(ATyped));
    return SameText(AStored, ATyped);
}

QString PasswordMaskText(const QString& AStored)
{
    return AStored.isEmpty() ? QString() : PasswordDisplayMask;
}
