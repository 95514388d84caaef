// Writes the seed corpora of the fuzz targets with the program's own
// writers: FuzzCorpusWriter <folder> fills <folder>/<target>/ (run it with
// fuzz/corpus to make the committed seeds again). Each seed is a few KiB.
#include "common/cuCurrency.h"
#include "common/cuFormatSettings.h"
#include "common/cuFormulaFunctions.h"
#include "common/cuKnot.h"
#include "common/cuUtils.h"
#include "controls/umUniversalImage.h"
#include "engine/cuSerialize.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableSaveFormats.h"
#include "engine/unQelTransactions.h"
#include "fuzz/FuzzTables.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

namespace {

// The root folder, set once in main from its only argument before any writer runs. Put places
// every seed below it.
QString GFolder;
// Counts only the files Put wrote in full. main prints it at the end.
int GCount = 0;

// Writes one seed to <folder>/<target>/<name>. If the file cannot be opened, or fewer bytes than
// given are written, it throws, which ends the remaining writers in main.
void Put(const QString& ATarget, const QString& AName, const QByteArray& ABytes)
{
    // mkpath creates any missing parents, and its result is not checked. A folder that could not
    // be made shows up as the open below failing.
    QDir().mkpath(GFolder + u'/' + ATarget);
    QFile file(GFolder + u'/' + ATarget + u'/' + AName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size())
        throw Exception(QStringLiteral("Cannot write ") + file.fileName());
    // The count rises only after the whole byte array is on disk.
    ++GCount;
}

// The bytes of a literal (it may hold zero bytes).
template <size_t N> QByteArray Bytes(const char (&AText)[N])
{
    // N includes the NUL the literal ends with, so N - 1 drops it. The length constructor also
    // keeps the zero bytes inside the literal: Bytes("a\0b") gives 3 bytes, while a plain char*
    // would stop after "a".
    return QByteArray(AText, qsizetype(N - 1));
}

QByteArray Kind(int AKind, const QByteArray& ABytes)
{
    // The targets read this first byte as a selector. KnotReaderFuzz takes it modulo 3 as the
    // encoding, and 1 + byte / 3 % 7 as the piece size. For Kind(1, ...) that gives UTF-8, pieces
    // of 1 code unit, and MaxBytes 4096 + 1024 * 1 = 5120.
    return QByteArray(1, char(AKind)) + ABytes;
}

// Runs a writer against an in-memory buffer and returns everything it wrote, so every program
// writer that takes a QIODevice can make a seed.
template <class F> QByteArray Written(F&& AWrite)
{
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    AWrite(stream);
    return bytes;
}

// A transaction as the database writes it: adds, an edit with a difference,
// a delete.
TOwnedPtr<TKnot> TransactionKnot()
{
    // The transaction identifier and every value below are fixed, so running the writer again
    // gives the same transaction seeds.
    auto transaction
        = TQelTransaction::CreateNew(QStringLiteral("KQ3pW0x1zYb7cVd2eFg4hJ"), QelAppName(), QelAppVersion());
    // Each pass varies the values with i. For i = 3: price 4501.5, Paid false, date 2024-03-03,
    // time 14:03, three guests.
    for (int i = 1; i <= 6; ++i) {
        TKnot* add = transaction->WriteActionAdd(
            QStringLiteral("Orders"), QStringLiteral("ord%1xxxxxxxxxxxxxxxxx").arg(i));
        // Quotes, an ampersand, angle brackets and Cyrillic text make the writer escape characters
        // and encode text beyond ASCII.
        add->WriteStr(QStringLiteral("Client"), QStringLiteral("Гость \"%1\" & <сын>").arg(i));
        add->WriteDate(QStringLiteral("DateIn"), EncodeDate(2024, 3, i));
        add->WriteTime(QStringLiteral("TimeIn"), EncodeTime(14, i, 0, 0), false);
        add->WriteFloat(QStringLiteral("Price"), 1500.5 * i);
        add->WriteBool(QStringLiteral("Paid"), i % 2 == 0);
        add->WriteInt(QStringLiteral("Guests"), i);
    }
    TKnot* edit
        = transaction->WriteActionEdit(QStringLiteral("Orders"), QStringLiteral("ord1xxxxxxxxxxxxxxxxx"));
    edit->WriteStr(QStringLiteral("PriceReceived.Difference"), QStringLiteral("250.75"));
    // A newline and a tab inside a value.
    edit->WriteStr(QStringLiteral("Comment"), QStringLiteral("line one\nline two\ttab"));
    transaction->WriteActionDelete(QStringLiteral("Clients"), QStringLiteral("cli9xxxxxxxxxxxxxxxxxx"));
    TKnot* log = transaction->WriteActionAdd(QStringLiteral("Log"), QStringLiteral("log1xxxxxxxxxxxxxxxxxx"));
    log->WriteStr(QStringLiteral("Action"), QStringLiteral("12"));
    // The returned knot is read back from the transaction's text. It holds only what that text
    // holds and is its own object, apart from the transaction freed on return.
    TOwnedPtr<TKnot> copy = TKnot::CreateEx(QString());
    copy->SetAsText(transaction->Data()->AsText());
    return copy;
}

// Settings as the program keeps them: nested sections, a binary value, an
// empty element and a text value.
TOwnedPtr<TKnot> SettingsKnot()
{
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("Settings"));
    TKnot* grid = root->AddKnot(QStringLiteral("Grid"));
    grid->WriteInt(QStringLiteral("RowHeight"), 18);
    grid->WriteBool(QStringLiteral("ShowFooter"), true);
    // Four sibling elements with the same name, each with its own parameters.
    for (int i = 0; i < 4; ++i) {
        TKnot* column = grid->AddKnot(QStringLiteral("Column"));
        column->WriteStr(QStringLiteral("Field"), QStringLiteral("Field%1").arg(i));
        column->WriteInt(QStringLiteral("Width"), 60 + 10 * i);
    }
    TKnot* filter = root->AddKnot(QStringLiteral("Filter"));
    filter->WriteDate(QStringLiteral("From"), EncodeDate(2024, 1, 1));
    filter->WriteStr(QStringLiteral("Text"), QStringLiteral("Иванов = 'x' / \"y\""));
    // Bytes keeps the leading zero byte. A char* constructor would give an empty array here.
    QByteArray bytes = Bytes("\x00\x01\x02\xFE\xFF binary");
    QBuffer stream(&bytes);
    // WriteStream reads from this buffer, so it has to be open for reading first.
    stream.open(QIODevice::ReadOnly);
    root->WriteStream(QStringLiteral("Blob"), stream);
    // An element with neither parameters nor a value.
    root->AddKnot(QStringLiteral("Empty"));
    root->AddKnot(QStringLiteral("Note"))->SetKnotValue(QStringLiteral("a text value & more"));
    return root;
}

// A list of many empty elements, each costing more than its few code units
// allow: the target's reading with a small cost bound stops part-way.
TOwnedPtr<TKnot> DenseKnot()
{
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("List"));
    // 200 identical empty children, all of the same name.
    for (int i = 0; i < 200; ++i)
        root->AddKnot(QStringLiteral("R"));
    return root;
}

QByteArray KnotBytes(TKnot& AKnot, TTextEncoding AEncoding, bool APreamble)
{
    // Saves the whole knot as it would be saved to a file, in the given encoding, with or without
    // the preamble.
    return Written([&](QIODevice& AStream) { AKnot.SaveToStream(AStream, AEncoding, APreamble); });
}

void WriteKnotReader()
{
    TOwnedPtr<TKnot> transaction = TransactionKnot();
    TOwnedPtr<TKnot> settings = SettingsKnot();
    // The first byte picks the encoding: 0 none (the mark decides), 1 UTF-8, 2 UTF-16LE.
    Put(QStringLiteral("KnotReaderFuzz"), QStringLiteral("transaction-utf8"),
        Kind(1, KnotBytes(*transaction, TTextEncoding::teUtf8, false)));
    // Written with a preamble under kind 0, so the reader has to settle the encoding from the
    // mark.
    Put(QStringLiteral("KnotReaderFuzz"), QStringLiteral("transaction-marked"),
        Kind(0, KnotBytes(*transaction, TTextEncoding::teUtf8, true)));
    Put(QStringLiteral("KnotReaderFuzz"), QStringLiteral("settings-utf16"),
        Kind(2, KnotBytes(*settings, TTextEncoding::teUtf16LE, false)));
    // teAnsi has no mark, and kind 0 leaves the choice to the reader, so this seed covers reading
    // unmarked text under teNone.
    Put(QStringLiteral("KnotReaderFuzz"), QStringLiteral("settings-ansi"),
        Kind(0, KnotBytes(*settings, TTextEncoding::teAnsi, false)));
    // The temporary from DenseKnot() lives until the end of the full expression, so dereferencing
    // it inside the call is valid.
    Put(QStringLiteral("KnotReaderFuzz"), QStringLiteral("dense-utf8"),
        Kind(1, KnotBytes(*DenseKnot(), TTextEncoding::teUtf8, false)));
}

void WriteColumnCodec()
{
    const QString target = QStringLiteral("ColumnCodecFuzz");
    std::vector<bool> nulls;
    std::vector<bool> bools;
    std::vector<int32_t> ints;
    std::vector<double> floats;
    std::vector<Currency> money;
    std::vector<TDateTime> dates, times;
    std::vector<QString> texts;
    // Forty rows. Nulls fall on rows 3, 10, 17, 24, 31 and 38. The integers mix signs and sizes:
    // row 3 gives 9 * -37 = -333, row 4 gives 16 * 1001 = 16016.
    for (int i = 0; i < 40; ++i) {
        nulls.push_back(i % 7 == 3);
        bools.push_back(i % 3 == 0);
        ints.push_back(i * i * (i % 2 ? -37 : 1001));
        floats.push_back(i / 3.0 - 5);
        money.push_back(Currency::FromRaw(int64_t(i) * 12345 - 700));
        // The month runs 1..12 and the day 1..28, so every date is valid. Row 39 gives 2024-04-12.
        dates.push_back(EncodeDate(2024, 1 + i % 12, 1 + i % 28));
        // Row 39 gives 15:39:30. Even rows have zero seconds.
        times.push_back(EncodeTime(i % 24, i % 60, i % 2 ? 30 : 0, 0));
        // Every fifth text is a null string, and i % 9 repeats names, so the string codecs meet
        // both empty entries and duplicates.
        texts.push_back(i % 5 == 0 ? QString() : QStringLiteral("Гость %1").arg(i % 9));
    }
    // The bool column is written without a null mask, unlike the columns that follow.
    Put(target, QStringLiteral("bool"), Kind(0, Written([&](QIODevice& S) { WriteBoolColumn(S, bools); })));
    Put(target, QStringLiteral("integer"),
        Kind(1, Written([&](QIODevice& S) { WriteIntegerColumn(S, ints, nulls); })));
    Put(target, QStringLiteral("float"),
        Kind(2, Written([&](QIODevice& S) { WriteFloatColumn(S, floats, nulls); })));
    Put(target, QStringLiteral("currency"),
        Kind(3, Written([&](QIODevice& S) { WriteCurrencyColumn(S, money, nulls); })));
    Put(target, QStringLiteral("date"),
        Kind(4, Written([&](QIODevice& S) { WriteDateColumn(S, dates, nulls); })));
    Put(target, QStringLiteral("time"),
        Kind(5, Written([&](QIODevice& S) { WriteTimeColumn(S, times, nulls, true); })));
    Put(target, QStringLiteral("strings"),
        Kind(6, Written([&](QIODevice& S) { WriteStringArray(S, texts); })));
    // The column goes into its own buffer first because WriteIndexedStringColumn fills the table
    // and dictionary as it writes. The table has to come before the column in the seed.
    Put(target, QStringLiteral("indexed-strings"), Kind(7, Written([&](QIODevice& S) {
        QStringList table;
        TStringDictionary dictionary;
        QByteArray column;
        QBuffer columnStream(&column);
        columnStream.open(QIODevice::WriteOnly);
        WriteIndexedStringColumn(columnStream, texts, table, dictionary);
        WriteStringTable(S, table);
        S.write(column);
    })));
    // Two unsigned and two zig-zag values. The 64-bit pair, 2^40 and -(2^35), go beyond 32 bits.
    Put(target, QStringLiteral("numbers"), Kind(8, Written([&](QIODevice& S) {
        WriteVarUInt(S, 300);
        WriteVarUInt64(S, uint64_t(1) << 40);
        WriteZigZag(S, -70000);
        WriteZigZag64(S, -(int64_t(1) << 35));
    })));
    Put(target, QStringLiteral("text-and-mask"), Kind(9, Written([&](QIODevice& S) {
        WriteUtf8String(S, QStringLiteral("ключ"));
        // The same 40 bools as the bool seed, this time through the mask writer with its count.
        WriteBoolMaskWithCount(S, bools);
    })));

    // The four table formats (the body after the 8-byte signature).
    auto table = TQelTable::CreateIndependent<TFuzzTable>();
    for (int i = 0; i < 12; ++i) {
        // Identifiers rec00 to rec11, padded to two digits.
        table->AppendWithID(QStringLiteral("rec%1yyyyyyyyyyyyyyyyy").arg(i, 2, 10, QLatin1Char('0')));
        table->Name->SetValue(QStringLiteral("Name %1").arg(i % 4));
        // Count stays unset on rows 1, 6 and 11, so each saved format carries missing values in
        // that column.
        if (i % 5 != 1)
            table->Count->SetValue(i * 17 - 40);
        table->Amount->SetValue(Currency::FromRaw(int64_t(i) * 25000));
        table->Ratio->SetValue(i * 0.125);
        table->Flag->SetValue(i % 2 == 0);
        table->Day->SetValue(EncodeDate(2024, 2, 1 + i));
        table->Hour->SetValue(EncodeTime(8 + i, 15, 0, 0));
        // Neighbouring rows share one reference, for example ref1 on rows 0 and 1.
        table->Refs->SetValue(TIDs { QStringLiteral("ref%1").arg(i), QStringLiteral("ref%1").arg(i + 1) });
        table->Created->Date()->SetValue(EncodeDate(2024, 1, 1 + i));
        // Each row is posted before the next AppendWithID.
        table->Post();
    }
    // Pairs each table format with the kind byte its seed starts with and the seed's file name.
    const struct
    {
        int Kind;
        const TQelTableSaveFormatClass* Format;
        const char* Name;
    } formats[] = {
        { 12, TQelByRowsTableSaveFormat::FormatClass(), "table-by-rows" },
        { 13, TQelByColumnsTableSaveFormat::FormatClass(), "table-by-columns" },
        { 14, TQelByColumnsV2TableSaveFormat::FormatClass(), "table-by-columns-v2" },
        { 15, TQelByColumnsV3TableSaveFormat::FormatClass(), "table-by-columns-v3" },
    };
    for (const auto& f : formats) {
        const QByteArray file = Written([&](QIODevice& S) { table->SaveToStream(S, {}, f.Format); });
        // The kind byte takes the place of the cut signature, so the target gets the kind and then
        // the body.
        Put(target, QString::fromLatin1(f.Name), Kind(f.Kind, file.mid(8)));
    }
}

// Formula seeds have no kind byte. The whole file is the formula's UTF-8 text.
void WriteFormulas()
{
    // The examples of the function registry, and formulas over fields.
    QStringList formulas = { QStringLiteral("{Цена за сутки}*2"), QStringLiteral("{Дата заезда}+1"),
        QStringLiteral("({a}+1,5)*{b}/(2-{c})") };
    // Registry examples are added in registry order after the three formulas above, and empty ones
    // are skipped. Once 24 formulas are held, later examples are passed over, though the loops run
    // to the end.
    TFaFunctionList& functions = GetFaFunctionList();
    for (int i = 0; i < functions.Count(); ++i)
        for (const QString& example : functions.Items(i)->Data().Examples)
            if (!example.isEmpty() && formulas.size() < 24)
                formulas.append(example);
    // Files formula00 to formula23, padded so that they sort in order.
    for (int i = 0; i < formulas.size(); ++i)
        Put(QStringLiteral("FormulaFuzz"), QStringLiteral("formula%1").arg(i, 2, 10, QLatin1Char('0')),
            formulas[i].toUtf8());
}

// These seeds have no kind byte either.
void WriteCompareTexts()
{
    // Texts separated by 0xFF bytes (Latin-1 characters one byte each).
    const QList<QByteArray> sets = {
        Bytes("Room 10\xFFRoom 9\xFFroom 010\xFFRoom 9a\xFF"
              "10"),
        Bytes("2024-01-05\xFF"
              "2024-1-5\xFF"
              "a1b2\xFF"
              "a01b02\xFF"),
        Bytes("007\xFF"
              "7\xFF"
              "0\xFF\xFF"
              "x 12.5\xFFx 12,50"),
    };
    // Each literal is cut wherever a hex digit would follow \xFF. Without the cut, "\xFF10" would
    // read as a single escape, not a separator and "10". Two separators in a row put an empty text
    // between them.
    for (int i = 0; i < sets.size(); ++i)
        Put(QStringLiteral("CompareTextWithNumbersFuzz"), QStringLiteral("texts%1").arg(i), sets[i]);
}

// A shape that exercises both colour and transparency: a translucent red ellipse inset by 2 px,
// with a blue diagonal from bottom-left to top-right. The background is transparent when alpha is
// on and white otherwise. At 16 x 16 the ellipse is 12 x 12 at (2, 2).
QImage Picture(int AWidth, int AHeight, bool AAlpha)
{
    QImage image(AWidth, AHeight, AAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(AAlpha ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.setBrush(QColor(200, 40, 40, 180));
    painter.drawEllipse(2, 2, AWidth - 4, AHeight - 4);
    painter.setPen(Qt::blue);
    painter.drawLine(0, AHeight - 1, AWidth - 1, 0);
    return image;
}

// PNG and JPEG come from the program's own savers, and the other formats from Qt's writers.
void WriteImages()
{
    const QString target = QStringLiteral("UniversalImageFuzz");
    TUniversalImage universal;
    *universal.AddImage() = Picture(24, 16, true);
    Put(target, QStringLiteral("picture.png"), Written([&](QIODevice& S) { universal.SaveAsPng(S); }));
    Put(target, QStringLiteral("picture.jpg"), Written([&](QIODevice& S) { universal.SaveAsJpeg(S); }));
    for (const char* format : { "bmp", "ico", "cur", "tga" }) {
        // A format without a Qt writer is skipped, so the set of seeds depends on the image
        // plugins installed.
        if (!QImageWriter::supportedImageFormats().contains(format))
            continue;
        Put(target, QStringLiteral("picture.") + QLatin1String(format), Written([&](QIODevice& S) {
            QImageWriter writer(&S, format);
            // Only bmp is drawn without alpha. The other formats get the transparent background.
            writer.write(Picture(16, 16, QByteArray(format) != "bmp"));
        }));
    }
}

// Seeds for JpegMetadataFuzz, all made from the same 20 x 12 opaque picture.
void WriteJpegs()
{
    // Pictures as the store receives them: plain, with a comment, and with
    // an orientation in EXIF where the writer supports it.
    const QString target = QStringLiteral("JpegMetadataFuzz");
    TUniversalImage universal;
    *universal.AddImage() = Picture(20, 12, false);
    Put(target, QStringLiteral("plain.jpg"), Written([&](QIODevice& S) { universal.SaveAsJpeg(S); }));
    Put(target, QStringLiteral("comment.jpg"), Written([&](QIODevice& S) {
        QImageWriter writer(&S, "jpeg");
        writer.setText(QStringLiteral("Description"), QStringLiteral("Паспорт гостя, страница 2"));
        writer.write(Picture(20, 12, false));
    }));
    // A camera's photo: an EXIF block (little-endian TIFF, orientation 6 in
    // IFD0) right after the start of image.
    QByteArray tiff = Bytes("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0");
    const QByteArray exif = Bytes("Exif\0\0") + tiff;
    // The segment length counts its own two length bytes as well as the payload, hence the + 2. It
    // is stored high byte first.
    const int length = int(exif.size()) + 2;
    const QByteArray segment = Bytes("\xFF\xE1") + char(length >> 8) + char(length & 0xFF) + exif;
    const QByteArray plain = Written([&](QIODevice& S) { universal.SaveAsJpeg(S); });
    // The rest of the file stays as written, so apart from the inserted block it is the plain
    // picture.
    Put(target, QStringLiteral("turned.jpg"), plain.left(2) + segment + plain.mid(2));
}

// Kinds 0, 1 and 2 match the target's data[0] % 3 branches: inflating, Format, and the link and
// colour search.
void WriteUtils()
{
    const QString target = QStringLiteral("UtilsFuzz");
    TOwnedPtr<TKnot> transaction = TransactionKnot();
    // The compressed seed inflates back to the transaction text with its preamble.
    QByteArray text = KnotBytes(*transaction, TTextEncoding::teUtf8, true);
    QBuffer source(&text);
    source.open(QIODevice::ReadOnly);
    Put(target, QStringLiteral("compressed"),
        Kind(0, Written([&](QIODevice& S) { CompressStream(source, S); })));
    // The pattern has six conversions plus %%, and the target passes five arguments: 42, -1.5,
    // "text", a currency and -7.
    Put(target, QStringLiteral("format"), Kind(1, QByteArray("%d guests, %s: %.2f (%-8s|%5d) %x %%")));
    // Mixes a web address with a query, a mail address, a hash colour for TextToColor, and a bare
    // www address followed by a period.
    Put(target, QStringLiteral("links"),
        Kind(2,
            QStringLiteral(
                "Бронь: https://hotel.example/orders?id=12&x=1 или mail@hotel.example, цвет #FF8000, "
                "www.example.org/path.")
                .toUtf8()));
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets QGuiApplication start without a display. It is set only when
    // unset, so a platform the caller chose still applies.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The application is created before the arguments are checked, so a usage error still starts
    // Qt.
    if (argc != 2) {
        std::fprintf(stderr, "usage: FuzzCorpusWriter <folder>\n");
        return 2;
    }
    GFolder = QString::fromLocal8Bit(argv[1]);
    // The format settings are fixed to Russian ones before any writer runs, whatever the machine's
    // locale.
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia)));
    // The writers run in this order. The first exception stops the rest, and main returns 1 with
    // seeds already written left on disk.
    try {
        WriteKnotReader();
        WriteColumnCodec();
        WriteFormulas();
        WriteCompareTexts();
        WriteImages();
        WriteJpegs();
        WriteUtils();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
    // Reports how many files Put wrote in full.
    std::printf("%d files written\n", GCount);
    return 0;
}
