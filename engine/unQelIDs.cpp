/*
 * Implements the list, hash and comma-text helpers declared for record identifiers over
 * QList<QString>, the making of new identifiers and the stripping of identifier prefixes from file
 * names. New identifiers take a GUID and random digits from the source UniqueIDRandom picks: the
 * one installed by SetUniqueIDRandom, else a system source built on QUuid and QRandomGenerator.
 * UniqueIDFromGuid turns the GUID's bytes into base-62 text and pads it with random digits.
 */
#include "engine/unQelIDs.h"

#include "common/cuLog.h"
#include "engine/unQelValueFormats.h"

#include <QRandomGenerator>

#include <algorithm>

const QString IDAlphabet = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

// Example for "ab": 'a' (97) gives h = 97; then 'b' (98) XOR 97 rotated left by 2 (388) gives 486.
// A count of 0, a negative count or one at least the text's size hashes the whole text.
uint32_t IDHash(const QString& AText, int ACount)
{
    qsizetype count = AText.size();
    if (ACount > 0 && ACount < count)
        count = ACount;
    uint32_t h = 0;
    const QChar* data = AText.constData();
    for (qsizetype i = 0; i < count; ++i)
        h = uint32_t(data[i].unicode()) ^ ((h << 2) | (h >> 30));
    return h;
}

TIDs IDsFromID(const TID& AID)
{
    if (AID.isEmpty())
        return {};
    return { AID };
}

int IDsAdd(TIDs& AIDs, const TID& AID)
{
    AIDs.append(AID);
    return int(AIDs.size() - 1);
}

void IDsAddRange(TIDs& AIDs, const TIDs& AOther)
{
    AIDs.append(AOther);
}

void IDsInclude(TIDs& AIDs, const TID& AID)
{
    if (!AIDs.contains(AID))
        AIDs.append(AID);
}

void IDsIncludeRange(TIDs& AIDs, const TIDs& AOther)
{
    for (const TID& id : AOther)
        IDsInclude(AIDs, id);
}

void IDsDelete(TIDs& AIDs, int AIndex)
{
    if (AIndex >= 0 && AIndex < AIDs.size())
        AIDs.removeAt(AIndex);
}

// Only the first equal item goes, so IDsExcludeRange removes one occurrence for each item of
// AOther, not all of them.
int IDsExclude(TIDs& AIDs, const TID& AID)
{
    const int index = IDsIndexOf(AIDs, AID);
    if (index >= 0)
        AIDs.removeAt(index);
    return index;
}

void IDsExcludeRange(TIDs& AIDs, const TIDs& AOther)
{
    for (const TID& id : AOther)
        IDsExclude(AIDs, id);
}

int IDsIndexOf(const TIDs& AIDs, const TID& AID)
{
    return int(AIDs.indexOf(AID));
}

bool IDsContains(const TIDs& AIDs, const TID& AID)
{
    return IDsIndexOf(AIDs, AID) >= 0;
}

bool IDsContainsAll(const TIDs& AIDs, const TIDs& AOther)
{
    return std::all_of(AOther.begin(), AOther.end(), [&](const TID& id) { return AIDs.contains(id); });
}

// Scans the shorter list and looks each item up in the longer one; both scans are linear.
bool IDsIntersect(const TIDs& AIDs, const TIDs& AOther)
{
    const TIDs& shorter = AIDs.size() <= AOther.size() ? AIDs : AOther;
    const TIDs& longer = AIDs.size() <= AOther.size() ? AOther : AIDs;
    return std::any_of(shorter.begin(), shorter.end(), [&](const TID& id) { return longer.contains(id); });
}

bool IDsEqual(const TIDs& AIDs, const TIDs& AOther)
{
    return AIDs == AOther;
}

bool IDsSameSet(const TIDs& AIDs, const TIDs& AOther)
{
    return AIDs.size() == AOther.size() && IDsContainsAll(AOther, AIDs);
}

QString IDsToCommaText(const TIDs& AIDs)
{
    return AIDs.join(QLatin1Char(','));
}

TIDs CommaTextToIDs(const QString& AText)
{
    // Without this check, splitting the empty text would give one empty item, not none; "a,,b"
    // gives the three items "a", "" and "b".
    if (AText.isEmpty())
        return {};
    return AText.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

bool CommaTextContains(const QString& AText, const QString& AValue)
{
    // Splits with SplitDelimitedText rather than plain splitting, so this accepts quoted items
    // where CommaTextToIDs does not.
    const QStringList items = SplitDelimitedText(AText, QLatin1Char(','));
    return std::any_of(items.begin(), items.end(),
        [&](const QString& item) { return item.compare(AValue, Qt::CaseInsensitive) == 0; });
}

// ---------------------------------------------------------------------------

namespace {

class TSystemUniqueIDRandom : public IUniqueIDRandom
{
public:
    QUuid CreateGuid() override { return QUuid::createUuid(); }
    int Random(int ARange) override { return int(QRandomGenerator::global()->bounded(ARange)); }
};

IUniqueIDRandom* GUniqueIDRandom = nullptr;

IUniqueIDRandom& UniqueIDRandom()
{
    // Built on first use; an installed source takes precedence as long as it stays installed.
    static TSystemUniqueIDRandom system;
    return GUniqueIDRandom ? *GUniqueIDRandom : system;
}

uint32_t LittleEndianWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16)
        | (uint32_t(bytes[3]) << 24);
}

TID UniqueIDFromGuid(const QUuid& AGuid, IUniqueIDRandom& ARandom);

} // namespace

void SetUniqueIDRandom(IUniqueIDRandom* ARandom)
{
    GUniqueIDRandom = ARandom;
}

TID GenerateUniqueID()
{
    QUuid guid;
    try {
        IUniqueIDRandom& random = UniqueIDRandom();
        guid = random.CreateGuid();
        return UniqueIDFromGuid(guid, random);
    } catch (...) {
        // If CreateGuid itself threw, guid is still a default QUuid, so the log then shows the
        // null GUID; the exception is passed on.
        WriteLogError(QStringLiteral("GenerateUniqueID ") + guid.toString(QUuid::WithBraces).toUpper());
        throw;
    }
}

namespace {

TID UniqueIDFromGuid(const QUuid& guid, IUniqueIDRandom& random)
{
    // The GUID's 16 bytes as Windows keeps them in memory: Data1 (4 bytes),
    // Data2 and Data3 (2 bytes each) little-endian, then Data4 as it is.
    uint8_t bytes[16];
    bytes[0] = uint8_t(guid.data1);
    bytes[1] = uint8_t(guid.data1 >> 8);
    bytes[2] = uint8_t(guid.data1 >> 16);
    bytes[3] = uint8_t(guid.data1 >> 24);
    bytes[4] = uint8_t(guid.data2);
    bytes[5] = uint8_t(guid.data2 >> 8);
    bytes[6] = uint8_t(guid.data3);
    bytes[7] = uint8_t(guid.data3 >> 8);
    std::copy(std::begin(guid.data4), std::end(guid.data4), bytes + 8);

    QString result;
    result.reserve(UniqueIDLength);
    // A 32-bit word gives one to six base-62 digits, lowest first (62 gives "01", 0 gives "0"),
    // because 62^5 < 2^32 < 62^6. Four words give at most 24 digits, and the loops stop at 22.
    for (int word = 0; word < 4 && result.size() < UniqueIDLength; ++word) {
        uint32_t w = LittleEndianWord(bytes + word * 4);
        result.append(IDAlphabet.at(w % 62));
        w /= 62;
        while (w != 0 && result.size() < UniqueIDLength) {
            result.append(IDAlphabet.at(w % 62));
            w /= 62;
        }
    }
    while (result.size() < UniqueIDLength) {
        const int digit = random.Random(62);
        // The double modulo maps any integer a source returns, even a negative one, into 0..61.
        result.append(IDAlphabet.at(((digit % 62) + 62) % 62));
    }
    return result;
}

} // namespace

QString RemoveIDPrefixFromFileName(const QString& AFileName)
{
    auto allOf = [&](int count, auto pred) {
        for (int i = 0; i < count; ++i) {
            if (!pred(AFileName.at(i)))
                return false;
        }
        return true;
    };
    // A 22-character base-62 prefix, a '-' at 22 and at least one character after it; the name is
    // what follows the '-'.
    if (AFileName.size() >= 24 && AFileName.at(22) == QLatin1Char('-')
        && allOf(22, [](QChar c) { return IDAlphabet.contains(c); }))
        return AFileName.mid(23);
    // The older prefix is 32 characters of digits and upper-case letters followed by a '-' at 32.
    if (AFileName.size() >= 34 && AFileName.at(32) == QLatin1Char('-') && allOf(32, [](QChar c) {
            return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        }))
        return AFileName.mid(33);
    return AFileName;
}
