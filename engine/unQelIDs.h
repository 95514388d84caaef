// Record identifiers: the identifier type and lists of identifiers with
// their set operations and comma text, the identifier hash, and the making
// of new identifiers. Part of the shared base types (engine/unQelCommon.h).
//
// Not thread-safe where it says so: GenerateUniqueID and SetUniqueIDRandom
// run on the user interface thread; the rest is pure.
#pragma once

#include "common/cuNode.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>

// A record identifier: 22 characters over IDAlphabet for records the system
// makes; the empty text means no record. Compared as whole texts, case-
// sensitively, code unit by code unit.
using TID = QString;
// A list of identifiers; order matters and duplicates are possible.
using TIDs = QList<TID>;

// The 62 characters of identifiers; a digit's value is its position.
extern const QString IDAlphabet;
constexpr int UniqueIDLength = 22;

// 32-bit hash of the first ACount UTF-16 code units (all when ACount <= 0 or
// the text is shorter): h = c XOR (h rotated left by 2) for each unit.
uint32_t IDHash(const QString& AText, int ACount);

TIDs IDsFromID(const TID& AID);
// Appends; returns the new index.
int IDsAdd(TIDs& AIDs, const TID& AID);
void IDsAddRange(TIDs& AIDs, const TIDs& AOther);
// Appends when absent.
void IDsInclude(TIDs& AIDs, const TID& AID);
void IDsIncludeRange(TIDs& AIDs, const TIDs& AOther);
// Removes the item at AIndex, moving the later ones down (nothing when out of range).
void IDsDelete(TIDs& AIDs, int AIndex);
// Removes the first equal item; returns its former index or -1.
int IDsExclude(TIDs& AIDs, const TID& AID);
void IDsExcludeRange(TIDs& AIDs, const TIDs& AOther);
int IDsIndexOf(const TIDs& AIDs, const TID& AID);
bool IDsContains(const TIDs& AIDs, const TID& AID);
// Every item of AOther is in AIDs (true for an empty AOther).
bool IDsContainsAll(const TIDs& AIDs, const TIDs& AOther);
// At least one item is in both.
bool IDsIntersect(const TIDs& AIDs, const TIDs& AOther);
// Same length and equal items at every position.
bool IDsEqual(const TIDs& AIDs, const TIDs& AOther);
// Same length and every item of AIDs occurs in AOther. Not symmetric:
// (a, a) and (a, b) are the same set, (a, b) and (a, a) are not.
bool IDsSameSet(const TIDs& AIDs, const TIDs& AOther);
// The items joined by "," without quoting.
QString IDsToCommaText(const TIDs& AIDs);
// No items for the empty text; otherwise split at every "," with empty
// pieces kept (no quoting, no trimming).
TIDs CommaTextToIDs(const QString& AText);
// The comma text (split at every ",", double-quoted items allowed) holds
// AValue, compared without regard to case.
bool CommaTextContains(const QString& AText, const QString& AValue);

// A tree node or list item that carries a record identifier and its hash
// (IDHash of the first 8 code units); both never change.
class TIDObject : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TIDObject"); }
    const TID& ID() const { return FID; }
    uint32_t IDHash() const { return FIDHash; }

protected:
    explicit TIDObject(const TID& AID)
        : FID(AID)
        , FIDHash(::IDHash(AID, 8))
    {
    }

private:
    TID FID;
    uint32_t FIDHash;
};

// The class reference of TIDObject descendants: makes an object of the class
// for an identifier. IDObjectClassOf<T>() gives the one of class T.
using TIDObjectClass = TOwnedPtr<TIDObject> (*)(const TID& AID);
template <class T> TIDObjectClass IDObjectClassOf()
{
    static_assert(std::is_base_of_v<TIDObject, T>);
    return [](const TID& AID) -> TOwnedPtr<TIDObject> { return New<T>(AID); };
}

// The index of the first object whose hash and ID equal AID's (null entries
// skipped); for the empty AID the index of the first null entry; -1 when
// none. AList is any list of pointers to TIDObject or its descendants.
template <class TList> int IndexOfIDObject(const TList& AList, const TID& AID)
{
    const uint32_t hash = IDHash(AID, 8);
    int index = 0;
    for (const auto& item : AList) {
        const TIDObject* object = item;
        if (AID.isEmpty() ? object == nullptr : (object && object->IDHash() == hash && object->ID() == AID))
            return index;
        ++index;
    }
    return -1;
}

// The same over the objects of a list of (text, object) pairs.
template <class TStrings> int IndexOfIDObjectInStrings(const TStrings& AStrings, const TID& AID)
{
    const uint32_t hash = IDHash(AID, 8);
    int index = 0;
    for (const auto& item : AStrings) {
        const TIDObject* object = item.second;
        if (AID.isEmpty() ? object == nullptr : (object && object->IDHash() == hash && object->ID() == AID))
            return index;
        ++index;
    }
    return -1;
}

// A new record identifier: the four 32-bit words of a new GUID (read in the
// Windows memory layout: Data1, Data2 and Data3 little-endian) written in
// base 62, lowest digit first, then random characters of the alphabet up to
// 22 characters.
TID GenerateUniqueID();

// The random sources of GenerateUniqueID. Tests install their own.
class IUniqueIDRandom
{
public:
    virtual ~IUniqueIDRandom() = default;
    virtual QUuid CreateGuid() = 0;
    // A uniform integer in 0 .. ARange - 1.
    virtual int Random(int ARange) = 0;
};
// Installs a source (not owned); nullptr restores the system's.
void SetUniqueIDRandom(IUniqueIDRandom* ARandom);

// An attached file is stored under "<record identifier>-<name>": the name
// without that prefix (also for the 32-character upper-case hexadecimal
// prefix of older files); any other name unchanged.
QString RemoveIDPrefixFromFileName(const QString& AFileName);
