// Password texts. Login passwords are stored as a salted PBKDF2-SHA256 hash
// in the text form "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
// Older stored forms still verify: plain text and the placeholder
// "[ENCODEDPSW]:<length>#<text hash>", a 32-bit digest that is compared,
// never reversed. A typed text that is itself a stored form never verifies.
// Every password is shown as a fixed-length mask.
//
// Thread-safe: stateless apart from the iteration count, which tests set
// before they start.
#pragma once

#include <QString>

#include <cstdint>

// The prefix of the placeholder form.
extern const QString EncodedPasswordPrefix; // "[ENCODEDPSW]:"
// The prefix of the hashed form.
extern const QString PasswordHashPrefix; // "pbkdf2-sha256$"
// What a password field shows in place of a password (fixed length).
extern const QString PasswordDisplayMask;

constexpr int DefaultPasswordHashIterations = 600000;
// The most iterations a stored hash may ask for: a damaged or planted count
// above it is refused without being run, so it cannot make a login hang.
constexpr int MaxPasswordHashIterations = 2000000;

// Text hash of the whole text: h = c XOR (h rotated left by 2) per UTF-16
// code unit, from h = 0.
uint32_t TextHash(const QString& AText);

// The placeholder of a password: "[ENCODEDPSW]:", its length, "#" and its
// TextHash. A text that already is a placeholder is returned unchanged.
QString MaskPassword(const QString& APassword);
// True when the text begins with "[ENCODEDPSW]:". ALength is then the number
// between the prefix and the first "#" after it (0 when that is no number),
// and otherwise, or when no "#" follows, the length of AText.
bool ParseMaskedPassword(const QString& AText, int& ALength);
// MaskPassword(A) equals MaskPassword(B): a placeholder matches the plain
// password it was made from, two plain passwords match when equal.
bool SamePassword(const QString& A, const QString& B);

// The stored form of a new password: a fresh 16-byte random salt and a
// PBKDF2-HMAC-SHA256 hash of the UTF-8 text with AIterations rounds (the
// current default when 0). Raises Exception when the system has no random
// source.
QString HashPassword(const QString& APassword, int AIterations = 0);
// True when the text is in the hashed form (well formed).
bool IsPasswordHash(const QString& AText);
// True when the text is a stored form of any kind other than plain text.
bool IsStoredPasswordForm(const QString& AText);
// True when a stored password should be replaced by a fresh hash once the
// typed text has verified: an older form (plain text, the placeholder) or a
// hash of fewer iterations than the current count. False for "".
bool PasswordNeedsUpgrade(const QString& AStored);
// Whether the typed password matches the stored one: against a hash by
// recomputing it, against a placeholder by its placeholder, against plain
// text by equality; all in constant time. A typed text that is itself a
// hash or a placeholder is refused. An empty stored password matches only
// the empty typed one.
bool VerifyPassword(const QString& AStored, const QString& ATyped);
// The text a password field shows: "" for no password, else the mask.
QString PasswordMaskText(const QString& AStored);

// The iteration count HashPassword uses by default (tests lower it; at most
// MaxPasswordHashIterations).
int PasswordHashIterations();
void SetPasswordHashIterations(int AIterations);
