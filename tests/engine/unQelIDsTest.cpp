/*
 * Tests the ID helpers: the code-unit hash, comma-text conversion and search, operations on ID
 * lists, removal of ID prefixes from file names, ID objects and their lookups, and unique ID
 * generation. Generation draws on a replaceable random source. TFixedRandom returns a fixed GUID
 * and counting numbers so the output repeats, and TRandomGuard installs a source for one scope and
 * clears it with null at the end. A failing source checks that the error is logged with the GUID
 * before the exception leaves GenerateUniqueID.
 */
#include "engine/unQelIDs.h"

#include "common/cuLog.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

class TFixedRandom : public IUniqueIDRandom
{
public:
    explicit TFixedRandom(QUuid AGuid)
        : FGuid(AGuid)
    {
    }
    QUuid CreateGuid() override { return FGuid; }
    // Returns 0, 1, 2 and so on modulo ARange, one step further on each call.
    int Random(int ARange) override { return (FNext++) % ARange; }

private:
    QUuid FGuid;
    int FNext = 0;
};

class TRandomGuard
{
public:
    explicit TRandomGuard(IUniqueIDRandom* ARandom) { SetUniqueIDRandom(ARandom); }
    ~TRandomGuard() { SetUniqueIDRandom(nullptr); }
};

// Builds a TID list from UTF-8 literals for compact expected values.
TIDs L(std::initializer_list<const char*> AItems)
{
    TIDs r;
    for (const char* s : AItems)
        r.append(QString::fromUtf8(s));
    return r;
}

} // namespace

// For ab: (97 << 2) ^ 98 = 388 ^ 98 = 486.
TEST(QelIDsTest, IDHash)
{
    EXPECT_EQ(IDHash("ab", 8), 486u);
    EXPECT_EQ(IDHash("", 8), 0u);
    EXPECT_EQ(IDHash("a", 0), 97u);
    // Only the first ACount code units count; ACount <= 0 takes them all.
    EXPECT_EQ(IDHash("abcdefghXYZ", 8), IDHash("abcdefgh", 8));
    EXPECT_NE(IDHash("abcdefghXYZ", 0), IDHash("abcdefgh", 0));
    EXPECT_EQ(IDHash("abcdefghXYZ", -1), IDHash("abcdefghXYZ", 100));
    // The rotation keeps the high bits: 20 units of 0xFFFF do not collapse to 0.
    EXPECT_NE(IDHash(QString(20, QChar(0xFFFF)), 0), 0u);
}

// CommaTextToIDs splits at every comma without trimming, so empty items stay, and empty text gives
// no items at all. IDsToCommaText joins the items back the same way.
TEST(QelIDsTest, CommaText)
{
    EXPECT_EQ(CommaTextToIDs("a,,b"), L({ "a", "", "b" }));
    EXPECT_TRUE(CommaTextToIDs("").isEmpty());
    EXPECT_EQ(CommaTextToIDs(","), L({ "", "" }));
    EXPECT_EQ(CommaTextToIDs(" a , b"), L({ " a ", " b" }));
    EXPECT_EQ(IDsToCommaText(L({ "a", "", "b" })), QStringLiteral("a,,b"));
    EXPECT_EQ(IDsToCommaText({}), QString());

    // CommaTextContains ignores case and treats a quoted item, commas or spaces included, as one
    // ID.
    EXPECT_TRUE(CommaTextContains("x,AbC,y", "abc"));
    EXPECT_TRUE(CommaTextContains("x,\"a,b\",y", "A,B"));
    EXPECT_FALSE(CommaTextContains("x,\"a,b\",y", "a"));
    EXPECT_FALSE(CommaTextContains("", "a"));
    EXPECT_TRUE(CommaTextContains("\"a b\"", "A B"));
    // A trailing comma leaves an empty last item, which the empty ID matches.
    EXPECT_TRUE(CommaTextContains("a,", ""));
}

TEST(QelIDsTest, ListOperations)
{
    EXPECT_TRUE(IDsSameSet(L({ "a", "a" }), L({ "a", "b" })));
    EXPECT_FALSE(IDsSameSet(L({ "a", "b" }), L({ "a", "a" })));
    EXPECT_FALSE(IDsEqual(L({ "a", "a" }), L({ "a", "b" })));
    EXPECT_TRUE(IDsEqual(L({ "a", "b" }), L({ "a", "b" })));
    EXPECT_FALSE(IDsSameSet(L({ "a" }), L({ "a", "a" })));

    // IDsExclude removes the first match and returns its index, or returns -1 when the ID is
    // absent.
    TIDs ids = L({ "a", "b", "a" });
    EXPECT_EQ(IDsExclude(ids, "a"), 0);
    EXPECT_EQ(ids, L({ "b", "a" }));
    EXPECT_EQ(IDsExclude(ids, "z"), -1);
    IDsExcludeRange(ids, L({ "a", "b" }));
    EXPECT_TRUE(ids.isEmpty());

    // IDsAdd always appends and returns the new index. IDsInclude and IDsIncludeRange add only IDs
    // not yet present, so y is added once and x not again.
    EXPECT_EQ(IDsAdd(ids, "x"), 0);
    EXPECT_EQ(IDsAdd(ids, "x"), 1);
    IDsInclude(ids, "x");
    IDsIncludeRange(ids, L({ "y", "x", "y" }));
    EXPECT_EQ(ids, L({ "x", "x", "y" }));
    // IDsDelete ignores an index out of range.
    IDsDelete(ids, 0);
    IDsDelete(ids, 5);
    EXPECT_EQ(ids, L({ "x", "y" }));
    // IDsAddRange appends even IDs that are already there.
    IDsAddRange(ids, L({ "x" }));
    EXPECT_EQ(ids, L({ "x", "y", "x" }));

    EXPECT_EQ(IDsIndexOf(ids, "y"), 1);
    EXPECT_TRUE(IDsContains(ids, "x"));
    EXPECT_FALSE(IDsContains(ids, "X")); // case-sensitive
    EXPECT_TRUE(IDsContainsAll(ids, {}));
    EXPECT_TRUE(IDsContainsAll(ids, L({ "y", "x" })));
    EXPECT_FALSE(IDsContainsAll(ids, L({ "y", "z" })));
    // IDsIntersect is true when any ID is shared, in either argument order, and false against an
    // empty list.
    EXPECT_TRUE(IDsIntersect(L({ "q", "y" }), ids));
    EXPECT_TRUE(IDsIntersect(ids, L({ "q", "y" })));
    EXPECT_FALSE(IDsIntersect(ids, L({ "q" })));
    EXPECT_FALSE(IDsIntersect(ids, {}));

    EXPECT_TRUE(IDsFromID("").isEmpty());
    EXPECT_EQ(IDsFromID("a"), L({ "a" }));
}

TEST(QelIDsTest, GeneratedIDWithInjectedGuid)
{
    // Windows memory layout: Data1, Data2 and Data3 little-endian, so the
    // words are 0x01020304, 0x07080506, 0x0C0B0A09 and 0x100F0E0D.
    TFixedRandom random(QUuid(QStringLiteral("{01020304-0506-0708-090a-0b0c0d0e0f10}")));
    TRandomGuard guard(&random);
    const TID id = GenerateUniqueID();
    EXPECT_EQ(id, QStringLiteral("MOW81OmYY7TrMFdDZsei01"));

    // Six digits for each of the first three words leave four for the last.
    TFixedRandom full(QUuid(QStringLiteral("{ffffffff-ffff-ffff-ffff-ffffffffffff}")));
    // SetUniqueIDRandom swaps the source directly; the guard still clears it when the test ends.
    SetUniqueIDRandom(&full);
    EXPECT_EQ(GenerateUniqueID(), QStringLiteral("3cfFG43cfFG43cfFG43cfF"));

    // Zero words still give one digit each.
    TFixedRandom zero { QUuid() };
    SetUniqueIDRandom(&zero);
    // Each of the four zero words gives one digit. The remaining 18 characters come from the
    // random source, which here picks alphabet positions 0, 1, 2 and so on in turn.
    EXPECT_EQ(GenerateUniqueID(), QStringLiteral("0000") + IDAlphabet.left(18));
}

// Runs with no injected source. Each of 100000 IDs must have UniqueIDLength characters, all from
// IDAlphabet, and no two may be equal.
TEST(QelIDsTest, GeneratedIDsAreUniqueAndInAlphabet)
{
    QSet<QString> seen;
    seen.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        const TID id = GenerateUniqueID();
        ASSERT_EQ(id.size(), UniqueIDLength);
        for (const QChar c : id)
            ASSERT_TRUE(IDAlphabet.contains(c)) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100000);
}

// An ID prefix and its hyphen are removed only when a name follows. The prefix must be 22 alphabet
// characters or 32 upper-case hex digits. A lower-case hex prefix, a character outside the
// alphabet, or nothing after the hyphen leaves the name unchanged.
TEST(QelIDsTest, RemoveIDPrefixFromFileName)
{
    const struct
    {
        const char* Name;
        const char* Expected;
    } cases[] = {
        { "0123456789abcdefghijkl-photo.jpg", "photo.jpg" },
        { "0123456789abcdefghijkl-", "0123456789abcdefghijkl-" }, // fewer than 24 characters
        { "0123456789abcdefghij_l-photo.jpg", "0123456789abcdefghij_l-photo.jpg" },
        { "0123456789ABCDEF0123456789ABCDEF-scan.pdf", "scan.pdf" },
        { "0123456789abcdef0123456789ABCDEF-scan.pdf", "0123456789abcdef0123456789ABCDEF-scan.pdf" },
        { "photo.jpg", "photo.jpg" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoveIDPrefixFromFileName(c.Name), QString::fromUtf8(c.Expected)) << c.Name;
}

// The hash covers only the first eight code units, so abcdefghXYZ and abcdefghQ collide, and the
// lookups must compare the full ID after the hash. A null entry matches the empty ID, which a list
// without nulls does not contain.
TEST(QelIDsTest, IDObjects)
{
    auto a = New<TIDObject>(QStringLiteral("abc"));
    auto b = New<TIDObject>(QStringLiteral("abcdefghXYZ"));
    auto c = New<TIDObject>(QStringLiteral("abcdefghQ")); // same hash as b, other ID
    EXPECT_EQ(a->ID(), QStringLiteral("abc"));
    EXPECT_EQ(a->IDHash(), IDHash("abc", 8));
    EXPECT_EQ(b->IDHash(), c->IDHash());

    const QList<TIDObject*> list = { a.get(), nullptr, c.get(), b.get(), nullptr };
    EXPECT_EQ(IndexOfIDObject(list, "abcdefghXYZ"), 3);
    EXPECT_EQ(IndexOfIDObject(list, "abcdefghQ"), 2);
    EXPECT_EQ(IndexOfIDObject(list, ""), 1);
    EXPECT_EQ(IndexOfIDObject(list, "zzz"), -1);
    EXPECT_EQ(IndexOfIDObject(QList<TIDObject*> { a.get() }, ""), -1);

    const QList<std::pair<QString, TIDObject*>> strings
        = { { "x", a.get() }, { "y", nullptr }, { "z", b.get() } };
    EXPECT_EQ(IndexOfIDObjectInStrings(strings, "abcdefghXYZ"), 2);
    EXPECT_EQ(IndexOfIDObjectInStrings(strings, ""), 1);
    EXPECT_EQ(IndexOfIDObjectInStrings(strings, "abd"), -1);

    // IDObjectClassOf returns a factory that builds a TIDObject with the given ID.
    const TIDObjectClass cls = IDObjectClassOf<TIDObject>();
    EXPECT_EQ(cls("q")->ID(), QStringLiteral("q"));

    // As a node of an owner tree.
    a->AdoptSub(std::move(b));
    // After b is moved into a by AdoptSub, a's first sub-object is the former b.
    EXPECT_EQ(static_cast<TIDObject*>(a->FirstSub())->ID(), QStringLiteral("abcdefghXYZ"));
}

namespace {

// Keeps the fixed GUID but throws from every Random call.
class TFailingRandom : public TFixedRandom
{
public:
    using TFixedRandom::TFixedRandom;
    int Random(int) override { throw Exception(QStringLiteral("no random")); }
};

} // namespace

// GenerateUniqueID must rethrow the random source's failure after logging an error line that
// carries the GUID in upper case within braces.
TEST(QelIDsTest, GenerateUniqueIDLogsFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TLog& log = TLog::CreateMajor(dir.filePath(QStringLiteral("log.txt")), 0, 0);
    const QString file = log.FileName();
    TFailingRandom random(QUuid(QStringLiteral("{01020304-0506-0708-090a-0b0c0d0e0f10}")));
    TRandomGuard guard(&random);
    EXPECT_THROW(GenerateUniqueID(), Exception);
    // The log is released before its file is read back.
    FreeGlobalLog();
    const QString text = QString::fromUtf8(ReadWholeFile(file));
    EXPECT_TRUE(text.contains(QStringLiteral(";E;GenerateUniqueID {01020304-0506-0708-090A-0B0C0D0E0F10}")))
        << text.toStdString();
}
