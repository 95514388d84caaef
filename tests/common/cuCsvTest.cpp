/*
 * Tests the CSV record and table classes: reading and writing one record's text, access to record
 * values by index, the linked table of records, joining lines that were split inside quotes,
 * separator detection, loading with a record limit, random round trips, saving files in three
 * encodings, the dictionary files shipped with the program and reading whole texts with
 * LoadFromText. The CsvTest fixture sets the list separator in the global format settings and
 * restores them in TearDown, because AutoDetectSeparator falls back on that separator and the
 * change would otherwise carry over to later tests. ValuesOf and Show turn records into string
 * lists and readable failure messages.
 */
#include "common/cuCsv.h"

#include "common/cuFormatSettings.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QSet>

#include <random>

namespace {

const QChar kSemicolon = QLatin1Char(';');

// Reads values by index up to ValueCount, so trailing empty values are kept.
QStringList ValuesOf(const TCSVRecord* ARecord)
{
    QStringList result;
    for (int i = 0; i < ARecord->ValueCount(); ++i)
        result.append(ARecord->GetValues(i));
    return result;
}

// Brackets make empty and blank values visible, and CR LF is shown escaped so a message stays on
// one line.
QString Show(const QStringList& AList)
{
    QString s;
    for (const QString& v : AList)
        s += QLatin1Char('[') + QString(v).replace(QLatin1String("\r\n"), QLatin1String("\\r\\n"))
            + QLatin1Char(']');
    return s;
}

// Sets the list separator of the format settings for one test.
class CsvTest : public ::testing::Test
{
protected:
    void SetListSeparator(QChar AListSeparator)
    {
        // Copies the current settings, so only the separator changes.
        TFormatSettings settings = FormatSettings();
        settings.ListSeparator = AListSeparator;
        SetFormatSettings(settings);
    }
    void TearDown() override { ResetFormatSettings(); }
};

} // namespace

TEST_F(CsvTest, ReadsRecordText)
{
    struct Case
    {
        // In this table a closing quote ends a value and the text after it starts a new one ("ab",
        // "cd"), a quote that never closes takes the rest with doubled quotes collapsed, and a
        // quote inside unquoted text is plain data.
        const char* Text;
        char Separator;
        QStringList Values;
    } cases[] = {
        { "a;;b", ';', { "a", "", "b" } },
        { "a;", ';', { "a", "" } },
        { ";", ';', { "", "" } },
        { "", ';', {} },
        { "\"\"", ';', { "" } },
        { "\"ab\"cd;e", ';', { "ab", "cd", "e" } },
        { "\"a;b\";c", ';', { "a;b", "c" } },
        { "\"a\";", ';', { "a", "" } },
        { "\"say \"\"hi\"\"\"", ';', { "say \"hi\"" } },
        { "x;\"open;and \"\"on", ';', { "x", "open;and \"on" } },
        { "a\"b;c\"", ';', { "a\"b", "c\"" } },
        { " a ; b ", ';', { " a ", " b " } },
        { "a;b,c", ',', { "a;b", "c" } },
        { "a\tb", '\t', { "a", "b" } },
        { "\"a\r\nb\";c", ';', { "a\r\nb", "c" } },
    };
    for (const Case& c : cases) {
        TOwnedPtr<TCSVRecord> r = New<TCSVRecord>();
        // The separator is passed on every call, so the tab and comma rows need no settings
        // change.
        r->SetAsText(QString::fromUtf8(c.Text), QLatin1Char(c.Separator));
        EXPECT_EQ(ValuesOf(r.get()), c.Values) << c.Text << " -> " << Show(ValuesOf(r.get())).toStdString();
    }
}

TEST_F(CsvTest, WritesRecordText)
{
    struct Case
    {
        // Values are quoted only when they hold the separator, a quote, CR or LF; a single empty
        // value is written as "" so that it reads back as one value rather than none.
        QStringList Values;
        char Separator;
        const char* Text;
    } cases[] = {
        { { "1", "x;y", "say \"hi\"" }, ';', "1;\"x;y\";\"say \"\"hi\"\"\"" },
        { { "" }, ';', "\"\"" },
        { {}, ';', "" },
        { { "", "" }, ';', ";" },
        { { "a", "" }, ';', "a;" },
        { { "a,b", " c " }, ';', "a,b; c " },
        { { "a;b", "c" }, ',', "a;b,c" },
        { { "a\r\nb" }, ';', "\"a\r\nb\"" },
        { { "a\rb", "c\nd" }, ';', "\"a\rb\";\"c\nd\"" },
    };
    for (const Case& c : cases) {
        TOwnedPtr<TCSVRecord> r = New<TCSVRecord>();
        for (const QString& v : c.Values)
            r->AddValue(v);
        const QString text = r->GetAsText(QLatin1Char(c.Separator));
        EXPECT_EQ(text, QString::fromUtf8(c.Text));
        // Read back, the values are the same.
        r->SetAsText(text, QLatin1Char(c.Separator));
        EXPECT_EQ(ValuesOf(r.get()), c.Values) << c.Text;
    }
}

TEST_F(CsvTest, RecordValues)
{
    TOwnedPtr<TCSVRecord> r = New<TCSVRecord>();
    EXPECT_TRUE(r->IsEmpty());
    EXPECT_EQ(r->GetValues(0), QString());
    // Adding an empty value returns index 0, and a record whose values are all empty still counts
    // as empty.
    EXPECT_EQ(r->AddValue(QString()), 0);
    EXPECT_TRUE(r->IsEmpty());
    // Setting index 3 pads indexes 0 to 2 with empty values.
    r->SetValues(3, QStringLiteral("x"));
    EXPECT_EQ(ValuesOf(r.get()), QStringList({ "", "", "", "x" }));
    EXPECT_FALSE(r->IsEmpty());
    // Past the end reads as an empty string; only negative indexes throw.
    EXPECT_EQ(r->GetValues(7), QString());
    EXPECT_THROW(r->GetValues(-1), ERangeError);
    EXPECT_THROW(r->SetValues(-1, QString()), ERangeError);
    // Replaces all four earlier values.
    r->SetAsText(QStringLiteral("p;q"), kSemicolon);
    EXPECT_EQ(ValuesOf(r.get()), QStringList({ "p", "q" }));
}

TEST_F(CsvTest, TableOfRecords)
{
    TOwnedPtr<TCSVTable> t = New<TCSVTable>();
    EXPECT_EQ(t->RecordCount(), 0);
    EXPECT_EQ(t->FieldCount(), 0);
    EXPECT_TRUE(t->IsEmptyColumn(0));
    EXPECT_EQ(t->FirstRecord(), nullptr);

    TCSVRecord* r1 = t->Add();
    TCSVRecord* r2 = t->Add();
    r1->SetAsText(QStringLiteral("a;;"), kSemicolon);
    r2->SetAsText(QStringLiteral("b"), kSemicolon);
    EXPECT_EQ(t->RecordCount(), 2);
    // FieldCount follows the widest record: "a;;" has three values.
    EXPECT_EQ(t->FieldCount(), 3);
    EXPECT_EQ(t->FirstRecord(), r1);
    EXPECT_EQ(t->LastRecord(), r2);
    EXPECT_EQ(r1->NextRecord(), r2);
    EXPECT_EQ(r2->PreviousRecord(), r1);
    EXPECT_EQ(r2->NextRecord(), nullptr);
    EXPECT_FALSE(t->IsEmptyColumn(0));
    // A column counts as empty when every record's value there is empty or missing, which is why
    // column 5 is empty too.
    EXPECT_TRUE(t->IsEmptyColumn(1));
    EXPECT_TRUE(t->IsEmptyColumn(5));

    // Only records live in a table.
    EXPECT_THROW(t->AdoptSub(New<TCSVTable>()), ENodeError);
    // The failed adoption leaves the existing records in place.
    EXPECT_EQ(t->RecordCount(), 2);

    t->Clear();
    EXPECT_EQ(t->RecordCount(), 0);
}

TEST_F(CsvTest, NormalizeStrings)
{
    struct Case
    {
        // A line that leaves a quote open is joined with CR LF to the lines after it until the
        // quote closes; blank lines outside quotes are dropped.
        QStringList Lines;
        QStringList Normalized;
    } cases[] = {
        { { "a;\"b", "c\";d" }, { "a;\"b\r\nc\";d" } },
        { { "", "x", "", "y", "" }, { "x", "y" } },
        { { "\"x\"\"y\";z", "w" }, { "\"x\"\"y\";z", "w" } },
        // Even lines join, the next odd one closes, the walk goes on after it.
        { { "1;\"a", "b", "c\"\"d", "e\";2", "3;\"f", "g\"" },
            { "1;\"a\r\nb\r\nc\"\"d\r\ne\";2", "3;\"f\r\ng\"" } },
        // A blank line inside a quoted value is part of the value.
        { { "1;\"a", "", "b\";2", "", "3" }, { "1;\"a\r\n\r\nb\";2", "3" } },
        // A quote that never closes swallows the rest, but not the trailing
        // blank lines.
        { { "x", "1;\"a", "b", "", "c", "", "" }, { "x", "1;\"a\r\nb\r\n\r\nc" } },
    };
    for (Case& c : cases) {
        QStringList lines = c.Lines;
        TCSVTable::NormalizeStrings(lines);
        EXPECT_EQ(lines, c.Normalized) << Show(c.Lines).toStdString() << " -> " << Show(lines).toStdString();
        // Normalized lines stay as they are.
        TCSVTable::NormalizeStrings(lines);
        EXPECT_EQ(lines, c.Normalized);
    }

    // The joined line reads as three values.
    QStringList lines { "a;\"b", "c\";d" };
    TOwnedPtr<TCSVTable> t = New<TCSVTable>();
    // LoadFromStrings normalizes first, so the two lines make one record.
    t->LoadFromStrings(lines, kSemicolon);
    ASSERT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(ValuesOf(t->FirstRecord()), QStringList({ "a", "b\r\nc", "d" }));
}

TEST_F(CsvTest, AutoDetectSeparator)
{
    const QChar bar = QLatin1Char('|');
    struct Case
    {
        const char* Name;
        QStringList Lines;
        // The fourth candidate after ";", "," and tab; the single-column and no-line rows show
        // what detection falls back on.
        QChar ListSeparator;
        char Expected;
    } cases[] = {
        { "five fields with ; one with ,", { "a;b;c;d;e", "1;2;3;4;5" }, QLatin1Char(','), ';' },
        { "regular with ; and , alike: the later", { "a;b,c", "d;e,f" }, QLatin1Char(','), ',' },
        { "more fields win over the later", { "a,b;c;d", "e,f;g;h" }, QLatin1Char(','), ';' },
        { "more fields with the later", { "a;b,c,d", "e;f,g,h" }, QLatin1Char(','), ',' },
        { "tabs", { "a\tb\tc", "d\te\tf" }, QLatin1Char(','), '\t' },
        { "single column: the list separator", { "abc", "def" }, bar, '|' },
        { "single column: the list separator among the three", { "abc", "def" }, QLatin1Char(';'), ',' },
        { "the fourth candidate by fields", { "a|b|c", "1|2|3" }, bar, '|' },
        { "irregular: the last candidate", { "a;b", "a;b;c" }, bar, '|' },
        { "no lines: the last candidate", {}, QLatin1Char(','), ',' },
        { "quote after a candidate decides", { "x,\"y;z;w\"", "1;2;3" }, QLatin1Char(','), ',' },
        { "quote after the fourth candidate", { "a;b", "x|\"y\"" }, bar, '|' },
        { "quote at the start decides nothing", { "\"a\";b", "c;d" }, QLatin1Char(','), ';' },
        { "only the first quote of a line counts", { "a:\"b\";\"c\"", "1,2" }, QLatin1Char(','), ',' },
        { "quote rule looks at ten lines",
            { "a;b", "a;b", "a;b", "a;b", "a;b", "a;b", "a;b", "a;b", "a;b", "a;b", "x,\"y\"" },
            QLatin1Char(','), ';' },
        { "regularity looks at ten records",
            { "a;b", "a;b", "a;b", "a;b", "a;b", "a;b", "a;b", "a;b", "a;b", "a;b", "a;b;c;d" },
            QLatin1Char(','), ';' },
    };
    for (const Case& c : cases) {
        SetListSeparator(c.ListSeparator);
        const QStringList before = c.Lines;
        EXPECT_EQ(TCSVTable::AutoDetectSeparator(c.Lines), QLatin1Char(c.Expected)) << c.Name;
        // Detection must leave the lines it inspects as they were.
        EXPECT_EQ(c.Lines, before) << c.Name;
    }
}

TEST_F(CsvTest, AddFromStringsDetectsAndLimits)
{
    SetListSeparator(QLatin1Char(','));
    QStringList lines;
    for (int i = 0; i < 100; ++i) {
        lines.append(QStringLiteral("%1;\"v%1").arg(i));
        lines.append(QString());
        lines.append(QStringLiteral("more\";%1").arg(i));
    }
    TOwnedPtr<TCSVTable> t = New<TCSVTable>();
    // QChar(0) asks for detection and 10 limits the records added.
    t->AddFromStrings(lines, QChar(0), 10);
    // Each group of three lines (open quote, blank, closing line) becomes one line, so 300 lines
    // become 100.
    EXPECT_EQ(lines.size(), 100); // normalized in place
    ASSERT_EQ(t->RecordCount(), 10);
    // The tenth record comes from i = 9, and the blank line inside the quote stays in the value as
    // an empty line.
    EXPECT_EQ(ValuesOf(t->LastRecord()), QStringList({ "9", "v9\r\n\r\nmore", "9" }));

    // Adding appends; loading replaces.
    QStringList more { "x;y" };
    t->AddFromStrings(more, kSemicolon);
    EXPECT_EQ(t->RecordCount(), 11);
    // A limit of 0 loads all 100 records.
    t->LoadFromStrings(lines, kSemicolon, 0);
    EXPECT_EQ(t->RecordCount(), 100);
}

TEST_F(CsvTest, RandomRoundTrip)
{
    const QString alphabet = QStringLiteral("ab ;,\t\"\r\nЖё|");
    // A fixed seed keeps the random values the same on every run.
    std::mt19937 rng(20261212);
    for (QChar separator : { QLatin1Char(';'), QLatin1Char(','), QLatin1Char('\t') }) {
        TOwnedPtr<TCSVTable> t = New<TCSVTable>();
        for (int i = 0; i < 500; ++i) {
            TCSVRecord* r = t->Add();
            const int valueCount = 1 + int(rng() % 5);
            for (int v = 0; v < valueCount; ++v) {
                QString value;
                const int length = int(rng() % 7);
                for (int k = 0; k < length; ++k)
                    value += alphabet[rng() % alphabet.size()];
                r->AddValue(value);
            }
        }
        QStringList lines;
        t->SaveToStrings(lines, separator);
        // One string per record, even when values hold CR or LF inside quotes.
        ASSERT_EQ(lines.size(), 500);
        TOwnedPtr<TCSVTable> back = New<TCSVTable>();
        back->LoadFromStrings(lines, separator);
        ASSERT_EQ(back->RecordCount(), 500);
        for (TCSVRecord *a = t->FirstRecord(), *b = back->FirstRecord(); a;
             a = a->NextRecord(), b = b->NextRecord())
            ASSERT_EQ(ValuesOf(b), ValuesOf(a)) << Show(ValuesOf(a)).toStdString();
    }
}

TEST_F(CsvTest, SaveToFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TOwnedPtr<TCSVTable> t = New<TCSVTable>();
    t->Add()->SetAsText(QStringLiteral("a;\"x;y\""), kSemicolon);
    t->Add()->AddValue(QString());
    t->Add()->SetAsText(QStringLiteral("Ж;\"b\r\nc\""), kSemicolon);

    static const char kUtf16[]
        = "\xFF\xFE"
          "a\0;\0\"\0x\0;\0y\0\"\0\r\0\n\0\"\0\"\0\r\0\n\0\x16\x04;\0\"\0b\0\r\0\n\0c\0\"\0\r\0\n\0";
    struct Case
    {
        TTextEncoding Encoding;
        QByteArray Bytes;
    } cases[] = {
        { TTextEncoding::teUtf8,
            QByteArray("\xEF\xBB\xBF"
                       "a;\"x;y\"\r\n\"\"\r\n\xD0\x96;\"b\r\nc\"\r\n") },
        { TTextEncoding::teAnsi, QByteArray("a;\"x;y\"\r\n\"\"\r\n\xC6;\"b\r\nc\"\r\n") },
        { TTextEncoding::teUtf16LE, QByteArray(kUtf16, sizeof(kUtf16) - 1) },
    };
    const QString name = dir.filePath(QStringLiteral("out.csv"));
    // With umask 022 a file created with the usual 0666 would end up 0644, so reading 0600 shows
    // that SaveToFile itself restricts the mode; the old mask is restored afterwards.
    const mode_t umaskBefore = ::umask(022);
    for (const Case& c : cases) {
        t->SaveToFile(name, kSemicolon, c.Encoding);
        EXPECT_EQ(ReadWholeFile(name).toHex(' '), c.Bytes.toHex(' ')) << int(c.Encoding);
        // A saved list is its user's only.
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ::umask(umaskBefore);

    // An empty table writes only the mark.
    New<TCSVTable>()->SaveToFile(name, kSemicolon, TTextEncoding::teUtf8);
    // With no records only the UTF-8 byte-order mark is written.
    EXPECT_EQ(ReadWholeFile(name), QByteArray("\xEF\xBB\xBF"));

    // A folder that does not exist makes SaveToFile throw EFCreateError.
    EXPECT_THROW(
        t->SaveToFile(dir.filePath(QStringLiteral("no/such/folder/x.csv")), kSemicolon), EFCreateError);
}

// The dictionary files shipped in resources/dict read as the program reads
// them: separated lists with a UTF-8 byte-order mark, CR LF and ";", name
// lists in Windows-1251 without a final line end.
namespace {

QString DictPath(const QString& AName)
{
    // tests/data may not exist, so the path is cleaned as text.
    return QDir::cleanPath(TestDataPath(QStringLiteral("../../resources/dict/") + AName));
}

// The records of a separated list; checks its bytes on the way.
TOwnedPtr<TCSVTable> ReadSeparatedList(const QString& AName, int AColumnCount)
{
    const QByteArray bytes = ReadWholeFile(DictPath(AName));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << AName.toStdString();
    // The three byte-order-mark bytes are skipped; a replacement character afterwards would mean
    // the bytes were not valid UTF-8.
    const QString text = QString::fromUtf8(bytes.mid(3));
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << AName.toStdString();
    EXPECT_TRUE(text.isEmpty() || text.endsWith(QLatin1String("\r\n"))) << AName.toStdString();
    QStringList lines = text.split(QLatin1String("\r\n"));
    // The final CR LF leaves an empty last piece after the split, which is dropped.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    int lineNumber = 0;
    for (const QString& line : lines) {
        ++lineNumber;
        // No CR or LF inside a line, so every record takes exactly one physical line.
        EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            << AName.toStdString() << ":" << lineNumber;
    }
    TOwnedPtr<TCSVTable> table = New<TCSVTable>();
    table->LoadFromStrings(lines, QLatin1Char(';'));
    // Equal counts mean no lines were joined and no blank lines dropped during loading.
    EXPECT_EQ(table->RecordCount(), lines.size()) << AName.toStdString();
    lineNumber = 0;
    for (TCSVRecord* r = table->FirstRecord(); r; r = r->NextRecord())
        EXPECT_EQ(r->ValueCount(), AColumnCount) << AName.toStdString() << ":" << ++lineNumber;
    return table;
}

QStringList ReadNameList(const QString& AName)
{
    const QByteArray bytes = ReadWholeFile(DictPath(AName));
    EXPECT_FALSE(bytes.isEmpty()) << AName.toStdString();
    // Name lists end without a line break and carry no byte-order mark.
    EXPECT_FALSE(bytes.endsWith("\r\n")) << AName.toStdString();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << AName.toStdString();
    // Decoded as ANSI and split on CR LF; an empty name, space or stray CR or LF fails the check
    // below.
    const QStringList names = DecodeText(bytes, TTextEncoding::teAnsi).split(QLatin1String("\r\n"));
    QSet<QString> seen;
    for (const QString& name : names) {
        EXPECT_FALSE(name.isEmpty() || name.contains(QLatin1Char(' ')) || name.contains(QLatin1Char('\n'))
            || name.contains(QLatin1Char('\r')))
            << AName.toStdString() << ": " << name.toStdString();
        EXPECT_FALSE(name.contains(QChar(0x0451)) || name.contains(QChar(0x0401))) << name.toStdString();
        EXPECT_FALSE(seen.contains(name)) << AName.toStdString() << ": repeated " << name.toStdString();
        seen.insert(name);
    }
    return names;
}

QString FirstValueOf(const TCSVTable* ATable, int AKeyColumn, const QString& AKey, int AColumn)
{
    for (TCSVRecord* r = ATable->FirstRecord(); r; r = r->NextRecord())
        if (r->GetValues(AKeyColumn) == AKey)
            return r->GetValues(AColumn);
    return QStringLiteral("<none>");
}

} // namespace

TEST_F(CsvTest, ShippedDictionaryFiles)
{
    TOwnedPtr<TCSVTable> countries = ReadSeparatedList(QStringLiteral("dict_country.csv"), 3);
    // At least 249 countries, so more entries may be added.
    EXPECT_GE(countries->RecordCount(), 249);
    EXPECT_EQ(FirstValueOf(countries.get(), 0, QStringLiteral("AUT"), 1), QStringLiteral("Австрия"));
    EXPECT_EQ(FirstValueOf(countries.get(), 1, QStringLiteral("Австрия"), 0), QStringLiteral("AUT"));
    EXPECT_EQ(
        FirstValueOf(countries.get(), 0, QStringLiteral("RUS"), 1), QStringLiteral("Российская Федерация"));
    EXPECT_EQ(FirstValueOf(countries.get(), 0, QStringLiteral("ABH"), 1), QStringLiteral("<none>"));
    for (TCSVRecord* r = countries->FirstRecord(); r; r = r->NextRecord()) {
        const QString code = r->GetValues(0);
        EXPECT_TRUE(code.size() == 3 && code.toUpper() == code) << code.toStdString();
    }

    TOwnedPtr<TCSVTable> regions = ReadSeparatedList(QStringLiteral("dict_region.csv"), 2);
    EXPECT_EQ(regions->RecordCount(), 83);
    QSet<QString> regionCodes;
    QString previous;
    for (TCSVRecord* r = regions->FirstRecord(); r; r = r->NextRecord()) {
        regionCodes.insert(r->GetValues(0));
        // Region names are in locale order; previous starts empty, which sorts before any name.
        EXPECT_LE(previous.localeAwareCompare(r->GetValues(1)), 0) << r->GetValues(1).toStdString();
        previous = r->GetValues(1);
    }
    // 83 distinct codes in 83 records, so no region code repeats.
    EXPECT_EQ(regionCodes.size(), 83);
    EXPECT_EQ(FirstValueOf(regions.get(), 0, QStringLiteral("ALT"), 1), QStringLiteral("Алтайский край"));

    // Every city stands under a shipped region.
    TOwnedPtr<TCSVTable> cities = ReadSeparatedList(QStringLiteral("dict_city.csv"), 2);
    for (TCSVRecord* r = cities->FirstRecord(); r; r = r->NextRecord())
        EXPECT_TRUE(regionCodes.contains(r->GetValues(0))) << r->GetValues(1).toStdString();

    // Document types are known by name only, no code is made up; each has
    // its English name.
    TOwnedPtr<TCSVTable> documents = ReadSeparatedList(QStringLiteral("dict_documenttype.csv"), 3);
    // Column 0, the code, is empty in every record.
    EXPECT_TRUE(documents->IsEmptyColumn(0));
    EXPECT_EQ(FirstValueOf(documents.get(), 1, QStringLiteral("Паспорт гражданина Российской Федерации"), 0),
        QString());
    EXPECT_EQ(FirstValueOf(documents.get(), 1, QStringLiteral("Свидетельство о рождении"), 2),
        QStringLiteral("Birth certificate"));
    for (TCSVRecord* r = documents->FirstRecord(); r; r = r->NextRecord())
        EXPECT_FALSE(r->GetValues(2).isEmpty()) << r->GetValues(1).toStdString();
    // These lists hold no records, yet they still pass the byte-order-mark and line-end checks.
    EXPECT_EQ(ReadSeparatedList(QStringLiteral("dict_officialorgan_fms.csv"), 3)->RecordCount(), 0);
    EXPECT_EQ(ReadSeparatedList(QStringLiteral("dict_officialorgan_kpp.csv"), 3)->RecordCount(), 0);

    const QStringList male = ReadNameList(QStringLiteral("RusMaleNames.txt"));
    const QStringList female = ReadNameList(QStringLiteral("RusFemaleNames.txt"));
    EXPECT_TRUE(male.contains(QStringLiteral("Иван")));
    EXPECT_TRUE(male.contains(QStringLiteral("Петр")));
    EXPECT_TRUE(female.contains(QStringLiteral("Мария")));
    EXPECT_FALSE(male.contains(QStringLiteral("Мария")));
    EXPECT_FALSE(female.contains(QStringLiteral("Иванова")));
    EXPECT_TRUE(ReadNameList(QStringLiteral("RusMalePatroNames.txt")).contains(QStringLiteral("Иванович")));
    EXPECT_TRUE(ReadNameList(QStringLiteral("RusFemalePatroNames.txt")).contains(QStringLiteral("Ивановна")));
}

// ---------------------------------------------------------------------------
// Whole texts as spreadsheets write them

namespace {

// A value as a spreadsheet writes it: quoted when it holds the separator,
// a quote, CR or LF, with every quote doubled.
QString SpreadsheetValue(const QString& AValue, QChar ASeparator)
{
    if (!AValue.contains(ASeparator) && !AValue.contains(u'"') && !AValue.contains(u'\r')
        && !AValue.contains(u'\n'))
        return AValue;
    return u'"' + QString(AValue).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

QList<QStringList> RecordsOf(const TCSVTable& ATable)
{
    QList<QStringList> records;
    for (TCSVRecord* r = ATable.FirstRecord(); r; r = r->NextRecord())
        records.append(ValuesOf(r));
    return records;
}

} // namespace

// LoadFromText reads a whole text at once: line breaks inside quotes stay as written (LF, CR LF or
// a lone CR), an empty line gives an empty record, a quote inside unquoted text is data and text
// after a closing quote is appended to the value.
TEST_F(CsvTest, LoadFromTextReadsWhatSpreadsheetsWrite)
{
    struct Case
    {
        const char* Name;
        const char* Text;
        QList<QStringList> Records;
        QList<int> Lines;
    } cases[] = {
        { "quoted separators", "a;\"b;c\";d\r\n", { { "a", "b;c", "d" } }, { 1 } },
        { "doubled quotes", "\"say \"\"hi\"\"\";x\n", { { "say \"hi\"", "x" } }, { 1 } },
        { "LF inside quotes stays LF", "\"one\ntwo\";3\nnext;4\n", { { "one\ntwo", "3" }, { "next", "4" } },
            { 1, 3 } },
        { "CRLF inside quotes stays CRLF", "\"one\r\ntwo\";3\r\n", { { "one\r\ntwo", "3" } }, { 1 } },
        { "CR inside quotes stays CR", "\"one\rtwo\";3\r", { { "one\rtwo", "3" } }, { 1 } },
        { "empty fields", ";;\r\n;x;\r\n", { { "", "", "" }, { "", "x", "" } }, { 1, 2 } },
        { "empty line gives an empty record", "a;b\r\n\r\nc;d\r\n", { { "a", "b" }, {}, { "c", "d" } },
            { 1, 2, 3 } },
        { "a stray quote is data", "5\" disk;x\nnext;y\n", { { "5\" disk", "x" }, { "next", "y" } },
            { 1, 2 } },
        { "missing final line break", "a;b\nc;d", { { "a", "b" }, { "c", "d" } }, { 1, 2 } },
        { "text after a closing quote", "\"a\"b;c\n", { { "ab", "c" } }, { 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwnedPtr<TCSVTable> t = New<TCSVTable>();
        t->LoadFromText(QString::fromUtf8(c.Text), kSemicolon);
        EXPECT_EQ(RecordsOf(*t), c.Records);
        QList<int> lines;
        for (TCSVRecord* r = t->FirstRecord(); r; r = r->NextRecord())
            lines.append(r->SourceLine());
        EXPECT_EQ(lines, c.Lines);
    }
}

TEST_F(CsvTest, LoadFromTextReadsTenThousandRowsBackFieldByField)
{
    std::mt19937 random(42);
    const QStringList pieces { "plain", "with;separator", "with \"quote\"", "line\nfeed", "crlf\r\nbreak",
        "cr\ronly", "", " blanks ", "Юникод", "5\" stray" };
    const QChar separator = QLatin1Char(',');
    QList<QStringList> written;
    QString text;
    for (int row = 0; row < 10000; ++row) {
        QStringList values;
        for (int column = 0; column < 4; ++column)
            values << pieces[random() % pieces.size()] + (column == 0 ? QString::number(row) : QString());
        written << values;
        QStringList encoded;
        for (const QString& v : values)
            encoded << SpreadsheetValue(v, separator);
        text += encoded.join(separator) + QStringLiteral("\r\n");
    }
    TOwnedPtr<TCSVTable> t = New<TCSVTable>();
    // QChar(0) asks for detection, which must pick "," although several pieces hold ";".
    t->LoadFromText(text, QChar(0));
    ASSERT_EQ(t->RecordCount(), 10000);
    EXPECT_EQ(RecordsOf(*t), written);
}
