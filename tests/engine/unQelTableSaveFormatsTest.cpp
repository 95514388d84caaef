// The binary table formats: round trips of every field kind in the four
// formats, the byte layout of the written v3 format, the record and field
// rules, content identifiers, and malformed files (truncated, foreign,
// crafted) that must raise the readers' errors and never crash.
#include "support/TestUtils.h"

#include "QelFields2TestTables.h"

#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"
#include "engine/cuCryptoUtils.h"
#include "engine/cuSerialize.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTableSaveFormats.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// One field of every stored kind, a creation date (the data-file date) and
// ExtraFields further integer fields.
class TKindsTable : public TQelTable
{
    // The constructor below is protected, so the factory named here is given access to build the
    // table; tests obtain it through CreateTable or CreateIndependent.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TKindsTable"); }
    // Read only by CreateFields, so it must be set before the table is created; TExtraFields sets
    // it and puts it back to zero.
    static inline int ExtraFields = 0;

    // Each pointer stays null until CreateFields runs; the order of the Add calls there fixes the
    // order of the fields in the written header.
    TQelStringField* Text = nullptr;
    TQelMemoField* Memo = nullptr;
    TQelPhoneField* Phone = nullptr;
    TQelFormulaField* Formula = nullptr;
    TQelRefField* Ref = nullptr;
    TQelRefsField* Refs = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelIntegerField* Num = nullptr;
    TQelPercentField* Percent = nullptr;
    TQelColorField* Color = nullptr;
    TQelEnumField* Kind = nullptr;
    TQelFloatField* Ratio = nullptr;
    TQelCurrencyField* Amount = nullptr;
    TQelDateField* Day = nullptr;
    TQelTimeField* Hour = nullptr;
    TQelTimeField* HourSec = nullptr;
    TQelImageField* Photo = nullptr;
    TQelPricesField* Prices = nullptr;
    TQelDateTimeFields* Created = nullptr;
    // Holds the fields X0 to X(n-1), where n is ExtraFields at the moment the table was created.
    std::vector<TQelIntegerField*> Extra;

    // Appends a record; AVariant 0 leaves every field null (empty), others
    // fill them with values derived from it.
    void AddRecord(const QString& AID, int AVariant, TDateTime ACreated)
    {
        // Opens a new record under AID; nothing is committed until Post at the end.
        AppendWithID(AID);
        // Clearing first means a record given ACreated 0 carries no creation date, which the
        // period test relies on for its "none" record.
        Created->Clear();
        if (ACreated != 0)
            Created->Date()->SetValue(ACreated);
        if (AVariant != 0) {
            const QString s = QString::number(AVariant);
            Text->SetValue(QStringLiteral("Text ") + s);
            Memo->SetValue(QStringLiteral("Memo\nline ") + s);
            Phone->SetValue(QStringLiteral("+7 900 000-00-") + s);
            Formula->SetValue(QStringLiteral("=1+") + s);
            Ref->SetValue(QStringLiteral("ref") + s);
            Refs->SetValue(TIDs { QStringLiteral("a") + s, QStringLiteral("b") + s });
            Flag->SetValue(true);
            // Each value follows from AVariant; for 5 this gives Num 4993, Kind 2, Ratio 5.25, Day
            // 2024-01-06 and Hour 05:30, and for 17 it gives Num 16993, Kind 2, Day 2024-01-18 and
            // Hour 17:30.
            Num->SetValue(AVariant * 1000 - 7);
            Percent->SetValue(AVariant);
            Color->SetValue(AVariant * 65793);
            Kind->SetValue(AVariant % 3);
            Ratio->SetValue(AVariant + 0.25);
            // The raw currency value for AVariant 5 is 5 * 12345 - 1 = 61724.
            Amount->SetValue(Currency::FromRaw(AVariant * 12345 - 1));
            // The "% 28 + 1" keeps the day within 1 to 28, so every variant gives a valid January
            // date.
            Day->SetValue(EncodeDate(2024, 1, AVariant % 28 + 1));
            Hour->SetValue(EncodeTime(AVariant % 24, 30, 0, 0));
            // Only HourSec was created with foTimeFieldUseSeconds, so only this field is expected
            // to keep the 15 seconds.
            HourSec->SetValue(EncodeTime(AVariant % 24, 30, 15, 0));
            // The explicit length of 6 is needed because the literal holds a zero byte that would
            // otherwise end it; the variant's digits appended after it make the image bytes differ
            // from one record to the next.
            Photo->SetAsStream(QByteArray("\x89PNG\0\x01", 6) + s.toUtf8());
            Prices->SetValueStr(QStringLiteral("1=100;2=") + s);
            for (size_t i = 0; i < Extra.size(); ++i)
                Extra[i]->SetValue(int(i) * AVariant);
        }
        Post();
    }

    // Every stored field of every record as text, records in table order.
    QString Dump()
    {
        // Moves the current record through the whole table, so after Dump the current record is
        // the last one.
        QStringList rows;
        for (int r = 0; r < RecordCount(); ++r) {
            SetCurrentRecordIndex(r);
            QStringList values;
            for (int i = 0; i < DataFieldCount(); ++i) {
                TQelField* field = DataFields(i);
                // Fields with foNoStore are not written by the formats, so they are left out here
                // and cannot break the comparison of source and target.
                if (field->HasOption(foNoStore))
                    continue;
                // Null prints as "~" and any array value prints only as "[]", so the contents of
                // array values are not compared by Dump.
                const Variant value = field->AsVariant();
                values.append(field->FieldName() + u'='
                    + (field->IsNull()        ? QStringLiteral("~")
                            : value.IsArray() ? QStringLiteral("[]")
                                              : value.ToFileText()));
            }
            rows.append(values.join(u' '));
        }
        return rows.join(u'\n');
    }

protected:
    TKindsTable() = default;
    // The identifier comes before Text in the written field list; the v3 layout test expects the
    // header to start with "ID,Text,Memo,".
    void CreateFields() override
    {
        Text = AddStringField(QStringLiteral("Text"), QString());
        Memo = AddMemoField(QStringLiteral("Memo"), QString());
        Phone = AddPhoneField(QStringLiteral("Phone"), QString());
        Formula = AddFormulaField(QStringLiteral("Formula"), QString(), this);
        Ref = AddRefField(QStringLiteral("Ref"), QString(), nullptr);
        Refs = AddRefsField(QStringLiteral("Refs"), QString(), nullptr);
        Flag = AddBooleanField(QStringLiteral("Flag"), QString());
        // Num is built with CreateEx instead of an Add helper, as are the Extra fields.
        Num = TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("Num"));
        Percent = AddPercentField(QStringLiteral("Percent"), QString());
        Color = AddColorField(QStringLiteral("Color"), QString());
        Kind = AddEnumField(QStringLiteral("Kind"), QString());
        Ratio = AddFloatField(QStringLiteral("Ratio"), QString());
        Amount = AddCurrencyField(QStringLiteral("Amount"), QString());
        Day = AddDateField(QStringLiteral("Day"), QString());
        Hour = AddTimeField(QStringLiteral("Hour"), QString());
        HourSec = AddTimeField(QStringLiteral("HourSec"), QString(), { foTimeFieldUseSeconds });
        Photo = AddImageField(QStringLiteral("Photo"), QString(), 100, 80);
        Prices = AddPricesField(QStringLiteral("Prices"), QString(), pfmHours);
        // The date of these fields is the creation date that a save period is matched against.
        Created = AddCreateDateTimeFields();
        for (int i = 0; i < ExtraFields; ++i)
            Extra.push_back(TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("X%1").arg(i)));
    }
};

// Scope guard for TKindsTable::ExtraFields. It must be declared before the tables that should get
// the extra fields, and its destructor puts the count back to 0 so that later tables get none.
struct TExtraFields
{
    explicit TExtraFields(int ACount) { TKindsTable::ExtraFields = ACount; }
    ~TExtraFields() { TKindsTable::ExtraFields = 0; }
};

// A table of a database in memory (with a key when the database has an
// identifier).
struct TKindsDataBase
{
    // The identifier is set before CreateTable; an empty AID gives a database without a key, so
    // the files it writes are not enciphered.
    explicit TKindsDataBase(const QString& AID, const TQelTableOptions& AOptions = {})
    {
        DataBase.SetDataBaseID(AID);
        Table = DataBase.CreateTable<TKindsTable>(QStringLiteral("K"), QStringLiteral("Kinds"), AOptions);
        // Holds a reference for the lifetime of this object; the destructor's body runs before
        // DataBase is destroyed, so the reference is released while the database still exists.
        Table->IncRefCount();
    }
    ~TKindsDataBase() { Table->DecRefCount(); }
    TQelDataBase DataBase;
    TKindsTable* Table = nullptr;
};

// AIndex must be 0 to 3, in the order by rows, by columns, v2 and v3; the registry test's table of
// cases uses the same order.
const TQelTableSaveFormatClass* Formats(int AIndex)
{
    const TQelTableSaveFormatClass* classes[]
        = { TQelByRowsTableSaveFormat::FormatClass(), TQelByColumnsTableSaveFormat::FormatClass(),
              TQelByColumnsV2TableSaveFormat::FormatClass(), TQelByColumnsV3TableSaveFormat::FormatClass() };
    return classes[AIndex];
}

// A null AFormat leaves the choice of format to the table; the v3 layout test reads bytes saved
// this way as v3. An empty period writes every record.
QByteArray Save(
    TQelTable& ATable, const TQelTableSaveFormatClass* AFormat = nullptr, const TDatePeriod& APeriod = {})
{
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    ATable.SaveToStream(stream, APeriod, AFormat);
    return bytes;
}

// Reads a whole file (signature first) into the table; the version read.
QString Load(TQelTable& ATable, QByteArray ABytes)
{
    QBuffer stream(&ABytes);
    stream.open(QIODevice::ReadOnly);
    const TQelTableSaveFormatClass* cls = TableSaveFormats().GetFromStream(stream);
    if (!cls)
        throw Exception(QStringLiteral("no format"));
    // Starting both numbers at -1 makes a reader that reports no version show up as "-1.-1".
    int major = -1, minor = -1;
    cls->Create(&ATable)->LoadFromStream(stream, major, minor);
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

QString ContentID(const TQelTableSaveFormatClass* AFormat, QByteArray ABytes)
{
    QBuffer stream(&ABytes);
    stream.open(QIODevice::ReadOnly);
    // Skips the 8-byte signature, since the content identifier is read from the body that follows
    // it.
    stream.seek(8);
    return AFormat->GetContentIDFromStream(stream);
}

// The text of the error a call raises ("" when none).
template <class F> QString ErrorOf(F ACall)
{
    try {
        ACall();
    } catch (const Exception& E) {
        return E.Message();
    }
    return QString();
}

// Compresses with the engine's own routine, so that crafted files can be built in the form the
// readers expect; Inflated is its inverse and is used to look inside blocks that were written.
QByteArray Deflated(QByteArray AData)
{
    QBuffer in(&AData);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer stream(&out);
    stream.open(QIODevice::WriteOnly);
    CompressStream(in, stream);
    return out;
}

QByteArray Inflated(QByteArray AData)
{
    QBuffer in(&AData);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer stream(&out);
    stream.open(QIODevice::WriteOnly);
    DecompressStream(in, stream);
    return out;
}

// Gives sizeof(T) bytes, least significant first; LE<quint16>(1), for example, is the two bytes 01
// 00.
template <class T> QByteArray LE(T AValue)
{
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    qToLittleEndian<T>(AValue, bytes.data());
    return bytes;
}

// A 32-bit little-endian length followed by the bytes; Str32("DB") is 6 bytes, namely 02 00 00 00
// followed by 'D' and 'B'.
QByteArray Str32(const QByteArray& AUtf8)
{
    return LE<qint32>(qint32(AUtf8.size())) + AUtf8;
}

// A "By rows" file without key from its parts: the header text, the record
// count, the field count, the records' bytes and the string list.
QByteArray ByRowsFile(const QByteArray& AHeader, qint64 ACount, quint16 AFieldCount,
    const QByteArray& ARecords, const QList<QByteArray>& AStrings = {})
{
    // The data block is the header string, an 8-byte record count, a 2-byte field count and then
    // the raw record bytes.
    const QByteArray data = Str32(AHeader) + LE<qint64>(ACount) + LE<quint16>(AFieldCount) + ARecords;
    QByteArray strings = LE<qint32>(qint32(AStrings.size()));
    for (const QByteArray& s : AStrings)
        strings += Str32(s);
    // The data block and the string block are each compressed separately and written as a 32-bit
    // length followed by their bytes.
    const QByteArray d = Deflated(data), s = Deflated(strings);
    // Str32 of an empty array writes the key as four zero bytes, so the file has no key and is not
    // enciphered.
    return LE<quint64>(ByRowsFormatVersion) + Str32(QByteArray()) + LE<qint32>(qint32(d.size())) + d
        + LE<qint32>(qint32(s.size())) + s;
}

class QelTableSaveFormatsTest : public ::testing::Test
{
protected:
    // Each test starts from reset hooks with the formats registered; TearDown resets the hooks
    // again so that no test sees another test's hooks.
    void SetUp() override
    {
        ResetTableHooks();
        RegisterTableSaveFormats();
    }
    void TearDown() override { ResetTableHooks(); }
    // Lives for the whole of each test; the error messages compared in these tests are the English
    // texts.
    TEnglishTexts English;
};

} // namespace

TEST_F(QelTableSaveFormatsTest, RegistryFindsTheFourFormatsBySignature)
{
    // The count below must still come to exactly 4 after this second registration.
    RegisterTableSaveFormats(); // a second call adds nothing
    int found = 0;
    for (int i = 0; i < TableSaveFormats().Count(); ++i)
        for (int f = 0; f < 4; ++f)
            found += TableSaveFormats().Items(i) == Formats(f);
    EXPECT_EQ(found, 4);
    // FirstBytes is the Version written in 8 little-endian bytes; 0x06216586, for example, becomes
    // 86 65 21 06 followed by four zero bytes.
    const struct
    {
        quint64 Version;
        const char* Description;
        const char* FirstBytes;
    } cases[] = {
        { 0x06216586, "By rows", "8665210600000000" },
        { 0x71A43CD1, "By columns", "d13ca47100000000" },
        { 0x32763CD1, "By columns v2", "d13c763200000000" },
        { 0x33765844, "By columns v3", "4458763300000000" },
    };
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(TableSaveFormats().FindByVersion(cases[f].Version), Formats(f));
        EXPECT_EQ(Formats(f)->Description, QString::fromLatin1(cases[f].Description));
        // Even a table with no records starts its file with the format's signature.
        auto table = TQelTable::CreateIndependent<TKindsTable>();
        const QByteArray bytes = Save(*table, Formats(f));
        EXPECT_EQ(bytes.left(8).toHex(), QByteArray(cases[f].FirstBytes));
    }
    // A version that differs from v3 by one is not matched.
    EXPECT_EQ(TableSaveFormats().FindByVersion(0x33765845), nullptr);
    // Three bytes are fewer than an 8-byte signature, and the registry raises EReadError instead
    // of returning null.
    QByteArray shortBytes("\x44\x58\x76", 3);
    QBuffer shortStream(&shortBytes);
    shortStream.open(QIODevice::ReadOnly);
    EXPECT_THROW(TableSaveFormats().GetFromStream(shortStream), EReadError);
}

// Every format, with and without a key, a few fields and 300: the records
// read back equal the records written, nulls included.
TEST_F(QelTableSaveFormatsTest, EveryFormatRoundTripsEveryFieldKindWithNulls)
{
    // 300 extra fields take the field count past 255, which a one-byte field index cannot address.
    for (int extra : { 0, 300 })
        for (bool withKey : { false, true })
            for (int f = 0; f < 4; ++f) {
                SCOPED_TRACE(QStringLiteral("%1 key=%2 extra=%3")
                                 .arg(Formats(f)->Description)
                                 .arg(withKey)
                                 .arg(extra)
                                 .toStdString());
                // Declared before source, so the tables of this iteration get the extra fields; it
                // is destroyed after them, at the end of the iteration.
                TExtraFields extraFields(extra);
                const QString id = withKey ? QStringLiteral("DataBase00000000000001") : QString();
                TKindsDataBase source(id);
                // r1 and r3 carry the same values, r2 is all nulls with no creation date, and r4
                // uses other values.
                source.Table->AddRecord(QStringLiteral("r1"), 5, EncodeDate(2024, 3, 1));
                source.Table->AddRecord(QStringLiteral("r2"), 0, 0);
                source.Table->AddRecord(QStringLiteral("r3"), 5, EncodeDate(2024, 3, 1));
                source.Table->AddRecord(QStringLiteral("r4"), 17, EncodeDate(2024, 4, 2));
                const QByteArray bytes = Save(*source.Table, Formats(f));
                // The key (the database identifier) leads the body in plain.
                if (f == 0)
                    EXPECT_EQ(bytes.mid(8, 4 + id.size()), Str32(id.toUtf8()));
                else
                    EXPECT_EQ(bytes.mid(8, 1 + id.size()), char(id.size()) + id.toUtf8());
                if (withKey) {
                    // "Memo" appears in the header's field list, so its absence shows that the
                    // header was enciphered too.
                    EXPECT_FALSE(bytes.contains("Memo")) << "the body is enciphered";
                }

                // The target starts with no identifier, so it adopts the file's key instead of
                // refusing the file as foreign.
                TKindsDataBase target { QString() };
                // Every format reports the same version, "8.1", when read back.
                EXPECT_EQ(Load(*target.Table, bytes), QStringLiteral("8.1"));
                EXPECT_EQ(target.Table->Dump(), source.Table->Dump());
                EXPECT_EQ(target.DataBase.DataBaseID(), id) << "an empty identifier is adopted";
            }
}

TEST_F(QelTableSaveFormatsTest, V3LayoutKeyIVsAndDigest)
{
    // No records: signature, key, digest and the header block only.
    {
        TKindsDataBase db(QStringLiteral("DB1"));
        // Saved without a named format; the layout checked below is that of v3.
        QByteArray bytes = Save(*db.Table);
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        stream.seek(8);
        EXPECT_EQ(ReadUtf8String(stream), QStringLiteral("DB1"));
        const QByteArray digest = stream.read(16);
        // The 16 stored bytes are the first 16 of HashBytes over everything that follows them in
        // the file.
        EXPECT_EQ(HashBytes(bytes.mid(stream.pos())).left(16), digest);
        // A block starts with its length in zigzag form; with no records the header block reaches
        // exactly to the end of the file.
        const int64_t length = ReadZigZag64(stream);
        EXPECT_EQ(stream.pos() + length, bytes.size());
    }
    // qtoDoNotEncrypt: the key is the byte 00 and every block is its IV and
    // its plain content, the IV being the content's digest.
    TKindsDataBase db(QStringLiteral("DB1"), { qtoDoNotEncrypt });
    db.Table->AddRecord(QStringLiteral("r1"), 3, EncodeDate(2024, 1, 5));
    QByteArray bytes = Save(*db.Table);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(8);
    EXPECT_EQ(stream.read(1), QByteArray(1, '\0'));
    // Skips the 16-byte file digest, which the first case already checked.
    stream.read(16);
    int blocks = 0;
    while (!stream.atEnd()) {
        // The length covers the 16-byte IV together with the content, hence length - 16 for the
        // content.
        const int64_t length = ReadZigZag64(stream);
        const QByteArray iv = stream.read(16);
        const QByteArray content = stream.read(length - 16);
        EXPECT_EQ(HashBytes(content).left(16), iv);
        QByteArray copy = content;
        QBuffer parts(&copy);
        parts.open(QIODevice::ReadOnly);
        int count = 0;
        // The content is a sequence of parts, each a zigzag size followed by compressed bytes; the
        // inflated result is discarded, so this only checks that every part decompresses.
        while (!parts.atEnd()) {
            const int64_t size = ReadZigZag64(parts);
            Inflated(parts.read(size));
            ++count;
        }
        // The header block holds one part, and every field block holds two.
        EXPECT_EQ(count, blocks == 0 ? 1 : 2);
        if (blocks == 0) {
            QByteArray part = content;
            QBuffer p(&part);
            p.open(QIODevice::ReadOnly);
            const int64_t size = ReadZigZag64(p);
            // The inflated header holds the database identifier, the table name, two fixed texts,
            // the field list and the record count (1 here).
            QByteArray header = Inflated(p.read(size));
            QBuffer h(&header);
            h.open(QIODevice::ReadOnly);
            EXPECT_EQ(ReadUtf8String(h), QStringLiteral("DB1"));
            EXPECT_EQ(ReadUtf8String(h), QStringLiteral("Kinds"));
            EXPECT_EQ(ReadUtf8String(h), QStringLiteral("Quorvin"));
            EXPECT_EQ(ReadUtf8String(h), QStringLiteral("8.01"));
            EXPECT_TRUE(ReadUtf8String(h).startsWith(QStringLiteral("ID,Text,Memo,")));
            EXPECT_EQ(ReadZigZag64(h), 1);
        }
        ++blocks;
    }
    // The header block and one block per stored field.
    int stored = 0;
    // Counts the stored fields the same way Dump chooses them.
    for (int i = 0; i < db.Table->DataFieldCount(); ++i)
        stored += !db.Table->DataFields(i)->HasOption(foNoStore);
    EXPECT_EQ(blocks, 1 + stored);
}

TEST_F(QelTableSaveFormatsTest, ContentIdentifiersIgnoreTheHeader)
{
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(Formats(f)->Description.toStdString());
        auto fill = [](TKindsTable& ATable) {
            ATable.AddRecord(QStringLiteral("a"), 2, EncodeDate(2024, 1, 1));
            ATable.AddRecord(QStringLiteral("b"), 0, 0);
        };
        // The same records under two database identifiers, not enciphered:
        // only the header differs.
        TKindsDataBase one(QStringLiteral("One"), { qtoDoNotEncrypt });
        TKindsDataBase two(QStringLiteral("Two"), { qtoDoNotEncrypt });
        fill(*one.Table);
        fill(*two.Table);
        const QByteArray a = Save(*one.Table, Formats(f));
        // Writing the same table twice must give identical bytes, otherwise content identifiers
        // could not be compared.
        EXPECT_EQ(Save(*one.Table, Formats(f)), a) << "writing twice gives the same bytes";
        const QByteArray b = Save(*two.Table, Formats(f));
        // The files differ only because the header holds the database identifier.
        EXPECT_NE(a, b);
        const QString id = ContentID(Formats(f), a);
        // The identifier is 128 characters long for by rows and by columns, and 64 for v2 and v3.
        EXPECT_EQ(id.size(), f < 2 ? 128 : 64);
        EXPECT_EQ(ContentID(Formats(f), b), id);
        // A new record changes the content, so the identifier must change with it.
        two.Table->AddRecord(QStringLiteral("c"), 1, 0);
        EXPECT_NE(ContentID(Formats(f), Save(*two.Table, Formats(f))), id);
    }
    // From files: the file's class must be the one asked.
    QTemporaryDir dir;
    TKindsDataBase db(QStringLiteral("DB"));
    db.Table->AddRecord(QStringLiteral("a"), 2, EncodeDate(2024, 1, 1));
    const QString v2 = dir.filePath(QStringLiteral("v2.dax")), v3 = dir.filePath(QStringLiteral("v3.dax"));
    db.Table->SaveToFile(v2, {}, TQelByColumnsV2TableSaveFormat::FormatClass());
    // Saved without a named format, that is, as v3.
    db.Table->SaveToFile(v3, {});
    EXPECT_EQ(TableSaveFormats().GetFromFile(v2), TQelByColumnsV2TableSaveFormat::FormatClass());
    EXPECT_EQ(TQelByColumnsV3TableSaveFormat::FormatClass()->GetContentIDFromFile(v3),
        ContentID(TQelByColumnsV3TableSaveFormat::FormatClass(), ReadWholeFile(v3)));
    // Asking the v3 class for the identifier of a v2 file raises the reader's format error instead
    // of returning a value.
    EXPECT_EQ(ErrorOf([&] { TQelByColumnsV3TableSaveFormat::FormatClass()->GetContentIDFromFile(v2); }),
        QStringLiteral("Invalid file format"));
}

TEST_F(QelTableSaveFormatsTest, PeriodsChooseTheRecords)
{
    TKindsDataBase db { QString() };
    db.Table->AddRecord(QStringLiteral("jan"), 1, EncodeDate(2024, 1, 10));
    db.Table->AddRecord(QStringLiteral("none"), 2, 0);
    db.Table->AddRecord(QStringLiteral("feb"), 3, EncodeDate(2024, 2, 1));
    db.Table->AddRecord(QStringLiteral("mar"), 4, EncodeDate(2024, 3, 31));
    // Both bounds are inclusive and 0 leaves a bound open: Start Feb 1 keeps "feb" and Finish Feb
    // 1 keeps it too. A record with no creation date is kept only when there is no Finish, as the
    // cases show: "none" appears for {Feb 1, 0} and {Apr 1, 0} but not for {0, Feb 1} or {Jan 11,
    // Mar 30}.
    const struct
    {
        TDateTime Start, Finish;
        const char* IDs;
    } cases[] = {
        { 0, 0, "jan,none,feb,mar" },
        { EncodeDate(2024, 2, 1), 0, "none,feb,mar" },
        { 0, EncodeDate(2024, 2, 1), "jan,feb" },
        { EncodeDate(2024, 1, 11), EncodeDate(2024, 3, 30), "feb" },
        { EncodeDate(2024, 4, 1), 0, "none" },
    };
    for (const auto& c : cases)
        for (int f = 0; f < 4; ++f) {
            TKindsDataBase target { QString() };
            // Each target is new, so it holds only the records the period let through, in the
            // order they were written.
            Load(*target.Table, Save(*db.Table, Formats(f), { c.Start, c.Finish }));
            QStringList ids;
            for (int r = 0; r < target.Table->RecordCount(); ++r) {
                target.Table->SetCurrentRecordIndex(r);
                // Cur gives the identifier of the current record, which is compared with the
                // expected list.
                ids.append(target.Table->Cur());
            }
            EXPECT_EQ(ids.join(u','), QString::fromLatin1(c.IDs)) << f;
        }
}

TEST_F(QelTableSaveFormatsTest, ByRowsWritesSameValuesAsCodeTwoAndWideIndexes)
{
    // With more than 255 fields, each field index in a record takes two bytes.
    TExtraFields extraFields(300);
    auto table = TQelTable::CreateIndependent<TKindsTable>();
    // Both records use variant 4, so the second repeats every value except its identifier and the
    // Boolean.
    table->AddRecord(QStringLiteral("a"), 4, 0);
    table->AddRecord(QStringLiteral("b"), 4, 0);
    QByteArray bytes = Save(*table, TQelByRowsTableSaveFormat::FormatClass());
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    // Skips the 8-byte signature and the 4-byte length of the empty key.
    file.seek(8 + 4);
    const qint32 size = qFromLittleEndian<qint32>(file.read(4).constData());
    QByteArray data = Inflated(file.read(size));
    QBuffer stream(&data);
    stream.open(QIODevice::ReadOnly);
    // Skips the header string, which is its 32-bit length plus its text.
    stream.seek(4 + qFromLittleEndian<qint32>(data.constData()));
    EXPECT_EQ(qFromLittleEndian<qint64>(stream.read(8).constData()), 2);
    const int fieldCount = qFromLittleEndian<quint16>(stream.read(2).constData());
    // The field count written is the table's whole FieldCount.
    EXPECT_EQ(fieldCount, table->FieldCount());
    EXPECT_GT(fieldCount, 300);
    auto readRecord = [&] {
        QList<int> codes;
        // Each record is a 2-byte count of values; each value is a 2-byte field index and a
        // one-byte code. Codes 8, 16, 32 and 64 are followed by 1, 2, 4 and 8 bytes respectively,
        // and in this walk any other code has no payload.
        const int values = qFromLittleEndian<quint16>(stream.read(2).constData());
        for (int v = 0; v < values; ++v) {
            const int index = qFromLittleEndian<quint16>(stream.read(2).constData());
            const int code = quint8(stream.read(1).at(0));
            EXPECT_LT(index, fieldCount);
            codes.append(code);
            const int sizes[] = { 8, 1, 16, 2, 32, 4, 64, 8 };
            for (int k = 0; k < 8; k += 2)
                if (code == sizes[k])
                    stream.read(sizes[k + 1]);
        }
        return codes;
    };
    const QList<int> first = readRecord();
    const QList<int> second = readRecord();
    EXPECT_FALSE(first.contains(2));
    // Only the identifier differs in the second record; it and the Boolean
    // (whose values never compare the same) are written again.
    EXPECT_EQ(second.size(), first.size());
    // Every value in the second record is code 2 except two: the identifier and the Boolean.
    EXPECT_EQ(second.count(2), second.size() - 2);
    // Ending exactly at the end of the block shows that the walk consumed every byte of the
    // records.
    EXPECT_TRUE(stream.atEnd());
}

// Cut at every byte, every format raises one of the readers' errors and
// never crashes; the table keeps only whole records.
TEST_F(QelTableSaveFormatsTest, TruncatedFilesRaise)
{
    for (bool withKey : { false, true })
        for (int f = 0; f < 4; ++f) {
            TKindsDataBase db(withKey ? QStringLiteral("DB") : QString());
            db.Table->AddRecord(QStringLiteral("a"), 3, EncodeDate(2024, 1, 1));
            db.Table->AddRecord(QStringLiteral("b"), 0, 0);
            const QByteArray bytes = Save(*db.Table, Formats(f));
            // Tries every prefix from 0 bytes up to one byte short of the whole file.
            for (int cut = 0; cut < bytes.size(); ++cut) {
                // The target has the same key as the source, so keyed files are not refused as
                // foreign and must fail only because they were cut.
                TKindsDataBase target(withKey ? QStringLiteral("DB") : QString());
                const QString error = ErrorOf([&] { Load(*target.Table, bytes.left(cut)); });
                EXPECT_FALSE(error.isEmpty()) << f << " cut at " << cut;
                // A failure must not leave the table in the middle of inserting a record.
                EXPECT_FALSE(target.Table->IsInserting());
                if (f > 0) {
                    EXPECT_EQ(target.Table->RecordCount(), 0) << "column formats decode before appending";
                }
            }
        }
}

TEST_F(QelTableSaveFormatsTest, MalformedFilesGiveTheReadersErrors)
{
    // Declares two fields, ID and Text, so field indexes 0 and 1 are valid and each index takes a
    // single byte.
    const QByteArray header = "<T Fields=\"ID,Text\"/>";
    // One value: field index 0, code 16, then the 2-byte value 0.
    const QByteArray recordA = LE<quint16>(1) + QByteArray(1, 0) + QByteArray(1, 16) + LE<quint16>(0);
    const struct
    {
        const char* Name;
        QByteArray File;
        const char* Error;
    } cases[] = {
        { "valid", ByRowsFile(header, 1, 2, recordA, { "a" }), "" },
        { "field index beyond Fields",
            ByRowsFile(header, 1, 2, LE<quint16>(1) + QByteArray(1, 2) + QByteArray(1, 16) + LE<quint16>(0),
                { "a" }),
            "Invalid file structure" },
        { "code 2 in the first record",
            ByRowsFile(header, 1, 2, LE<quint16>(1) + QByteArray(1, 0) + QByteArray(1, 2), { "a" }),
            "Invalid file structure" },
        { "negative record count", ByRowsFile(header, -1, 2, QByteArray()), "Invalid file structure" },
        { "2^31 records", ByRowsFile(header, qint64(1) << 31, 2, QByteArray()), "Too many records" },
        { "more records than bytes", ByRowsFile(header, 1000000, 2, recordA, { "a" }),
            "Invalid file structure" },
        { "key without its bytes", LE<quint64>(ByRowsFormatVersion) + LE<qint32>(50) + "DB",
            "Invalid file structure" },
        { "negative block count", LE<quint64>(ByRowsFormatVersion) + LE<qint32>(0) + LE<qint32>(-5),
            "Invalid file structure" },
        { "block beyond the file", LE<quint64>(ByRowsFormatVersion) + LE<qint32>(0) + LE<qint32>(500) + "xyz",
            "Invalid file structure" },
        { "broken header text", ByRowsFile("<T Fields=", 0, 2, QByteArray()), "Invalid file structure" },
        { "v3 key without its bytes", LE<quint64>(ByColumnsV3FormatVersion) + QByteArray(1, 40) + "DB",
            "Stream read error" },
        { "v3 digest wrong",
            LE<quint64>(ByColumnsV3FormatVersion) + QByteArray(1, 0) + QByteArray(16, 'x') + QByteArray(1, 32)
                + QByteArray(16, 0),
            "Invalid file structure" },
    };
    // Each case gets a new target with no identifier, so no file is refused for belonging to
    // another database.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TKindsDataBase target { QString() };
        EXPECT_EQ(ErrorOf([&] { Load(*target.Table, c.File); }), QString::fromLatin1(c.Error));
    }
    // A foreign identifier in the header refuses the file; the table keeps
    // the identifier it had.
    TKindsDataBase db(QStringLiteral("Mine"));
    // The header names a DataBaseID different from the table's own, and loading must raise an
    // error without changing the database's identifier.
    const QByteArray foreign = ByRowsFile("<T DataBaseID=\"Other\" Fields=\"ID\"/>", 0, 1, QByteArray());
    EXPECT_EQ(ErrorOf([&] { Load(*db.Table, foreign); }), QStringLiteral("File belongs to another database"));
    EXPECT_EQ(db.DataBase.DataBaseID(), QStringLiteral("Mine"));
}

TEST_F(QelTableSaveFormatsTest, ColumnReadersCheckTheIdentifierColumn)
{
    // A file whose first listed field is not the identifier.
    auto table = TQelTable::CreateIndependent<TKindsTable>();
    table->AddRecord(QStringLiteral("a"), 1, 0);
    QByteArray bytes = Save(*table, TQelByColumnsTableSaveFormat::FormatClass());
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    // Skips the 8-byte signature and the single zero length byte of the empty key.
    file.seek(9);
    QByteArray main = Inflated(file.read(ReadZigZag(file)));
    const QByteArray rest = bytes.mid(file.pos());
    // Renames the first listed field; the replacement has the same length, and the block is
    // compressed again and written back with its new zigzag length.
    main.replace("Fields=\"ID,", "Fields=\"Ix,");
    const QByteArray patched = Deflated(main);
    QByteArray changed = bytes.left(9);
    QBuffer out(&changed);
    out.open(QIODevice::Append);
    WriteZigZag(out, int32_t(patched.size()));
    out.write(patched);
    out.write(rest);
    auto target = TQelTable::CreateIndependent<TKindsTable>();
    EXPECT_EQ(ErrorOf([&] { Load(*target, changed); }), QStringLiteral("Invalid file structure"));
    // The reader checks the field list before appending anything, so no record appears.
    EXPECT_EQ(target->RecordCount(), 0);
}

TEST_F(QelTableSaveFormatsTest, SingleRecordTableEditsItsRecord)
{
    auto source = TQelTable::CreateIndependent<TKindsTable>();
    source->AddRecord(QStringLiteral("one"), 6, 0);
    for (int f = 0; f < 4; ++f) {
        auto target = TQelTable::CreateIndependent<TKindsTable>({ qtoSingleRecordTable });
        // A table created with qtoSingleRecordTable already holds its one record before any load.
        ASSERT_EQ(target->RecordCount(), 1);
        Load(*target, Save(*source, Formats(f)));
        // Loading edits that record instead of appending one, in every format.
        ASSERT_EQ(target->RecordCount(), 1) << f;
        target->SetCurrentRecordIndex(0);
        EXPECT_EQ(target->Text->Value(), QStringLiteral("Text 6")) << f;
    }
}

TEST_F(QelTableSaveFormatsTest, SaveToFileReplacesAndKeepsABackup)
{
    QTemporaryDir dir;
    // The record's commit names its file after the machine.
    TApplicationSession session;
    session.SetMachineID(QStringLiteral("1A2"));
    SetApplicationSession(&session);
    // Clears the global session on every exit from the test, so no later test sees it.
    struct TSessionReset
    {
        ~TSessionReset() { SetApplicationSession(nullptr); }
    } sessionReset;
    static const TQelTableDescriptors none;
    auto dataBase = TQelDataBase::CreateEx(dir.path(), QStringLiteral("Data"), nullptr, &none);
    dataBase->SetDataBaseID(QStringLiteral("DB"));
    auto* table = dataBase->CreateTable<TKindsTable>(QStringLiteral("K"), QStringLiteral("Kinds"));
    table->IncRefCount();
    // Logging is locked for this table before the record is added.
    table->LockLogging();
    table->AddRecord(QStringLiteral("a"), 1, EncodeDate(2024, 1, 1));
    const QString target = dataBase->DataPath() + QStringLiteral("Kinds20240101.dax");
    // An existing file at the target path must be replaced, and its old content kept as a backup.
    WriteWholeFile(target, "old");
    table->SaveToFile(target, {});
    // The file holds exactly what Save writes in the default format.
    EXPECT_EQ(ReadWholeFile(target), Save(*table));
    // No temporary "*.new-*" file may remain in the data folder after the save.
    EXPECT_EQ(DefaultFileSystem().ListFolder(dataBase->DataPath(), QStringLiteral("*.new-*")), QStringList());
    const QStringList backups
        = DefaultFileSystem().ListFolder(dataBase->BackupsPath(), QStringLiteral("*.dax"));
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups[0].startsWith(QStringLiteral("Kinds20240101_")));
    table->DecRefCount();
}

// Another process reads what this one wrote: the same content identifier,
// the same records, and a refusal under another database identifier.
TEST(DISABLED_SaveFormatsChild, Run)
{
    const QString file = qEnvironmentVariable("QUORVIN_FORMATS_FILE");
    // Without the variable the test was not started by the parent, so it skips.
    if (file.isEmpty())
        GTEST_SKIP();
    // This test has no fixture, so it registers the formats itself.
    RegisterTableSaveFormats();
    std::printf("ID %s\n",
        TQelByColumnsV3TableSaveFormat::FormatClass()->GetContentIDFromFile(file).toUtf8().constData());
    TKindsDataBase same(qEnvironmentVariable("QUORVIN_FORMATS_DB"));
    Load(*same.Table, ReadWholeFile(file));
    // The dump is Base64-encoded because it spans several lines, and the parent reads one line per
    // prefix.
    std::printf("DUMP %s\n", same.Table->Dump().toUtf8().toBase64().constData());
    TKindsDataBase other(QStringLiteral("Another"));
    std::printf(
        "FOREIGN %s\n", ErrorOf([&] { Load(*other.Table, ReadWholeFile(file)); }).toUtf8().constData());
    // Flushed so the parent reads every line after the child finishes.
    std::fflush(stdout);
}

TEST_F(QelTableSaveFormatsTest, AnotherProcessReadsTheFile)
{
    QTemporaryDir dir;
    TKindsDataBase db(QStringLiteral("SharedDB"));
    db.Table->AddRecord(QStringLiteral("a"), 9, EncodeDate(2024, 5, 5));
    db.Table->AddRecord(QStringLiteral("b"), 0, 0);
    const QString file = dir.filePath(QStringLiteral("Kinds.dax"));
    db.Table->SaveToFile(file, {});
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVIN_FORMATS_FILE"), file);
    env.insert(QStringLiteral("QUORVIN_FORMATS_DB"), QStringLiteral("SharedDB"));
    // Sets the child's locale to C.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    child.setProcessEnvironment(env);
    // Runs this same test executable, filtered to the child test alone.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=DISABLED_SaveFormatsChild.Run") });
    // Waits up to 120 seconds for the child to finish.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
    // Returns the text after a line's prefix and its space, or an empty string when no line starts
    // with that prefix.
    auto line = [&](const QString& APrefix) {
        for (const QString& l : lines)
            if (l.startsWith(APrefix + u' '))
                return l.mid(APrefix.size() + 1);
        return QString();
    };
    EXPECT_EQ(line(QStringLiteral("ID")),
        TQelByColumnsV3TableSaveFormat::FormatClass()->GetContentIDFromFile(file));
    EXPECT_EQ(
        QString::fromUtf8(QByteArray::fromBase64(line(QStringLiteral("DUMP")).toLatin1())), db.Table->Dump());
    // Either text is accepted because the child test has no fixture, so it does not set up the
    // English texts.
    EXPECT_TRUE(line(QStringLiteral("FOREIGN")) == QStringLiteral("File belongs to another database")
        || line(QStringLiteral("FOREIGN")) == QStringLiteral("Файл принадлежит другой базе данных"));
}
