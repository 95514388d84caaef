/*
 * Tests the functions that store files in the database's folders, read them back, name them and
 * prepare photos. CopyFileEncode writes either an encoded file or a plain copy, depending on the
 * gen table's store mode, and CopyFileDecode turns either kind back into the content. The
 * FilesTest fixture points TMPDIR at a private temporary folder, so TempEntries can show that
 * nothing is left behind; it also creates the ClientsFiles store and a sources folder, and
 * restores TMPDIR and the turn hook on tear-down. Helpers build random content, zlib data, JPEG
 * segments and an independent decipher that checks the encoded layout from outside. The last tests
 * start this same test program as child processes running DISABLED_FilesChild.Run.
 */
#include "card/base/unFiles.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "common/cuUtils.h"
#include "engine/cuCryptoUtils.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelNumericFields.h"
#include "model/GeneralTestSupport.h"
#include "model/unGen.h"
#include "support/ActiveLanguage.h"
#include "support/FolderExchange.h"
#include "support/TestChildProcess.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <functional>

namespace {

// Seeded, so each size and mode pair gets the same bytes on every run. A size of 0 gives an empty
// array.
QByteArray RandomBytes(qsizetype ASize, quint32 ASeed)
{
    QRandomGenerator random(ASeed);
    QByteArray data(ASize, Qt::Uninitialized);
    for (qsizetype i = 0; i < ASize; ++i)
        data[i] = char(random.bounded(256));
    return data;
}

// The eight little-endian bytes of AValue, the form in which a stored file begins with a store
// marker.
QByteArray Marker(uint64_t AValue)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian<quint64>(AValue, bytes.data());
    return bytes;
}

// The buffer is sized by compressBound and then shrunk to the size compress2 reports.
QByteArray Zlib(const QByteArray& AData)
{
    uLongf size = compressBound(uLong(AData.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(AData.constData()),
        uLong(AData.size()), Z_DEFAULT_COMPRESSION);
    out.resize(qsizetype(size));
    return out;
}

// The buffer has 16 bytes to spare, so output up to 16 bytes longer than expected still fits and
// shows as a content mismatch. Any inflate error returns a text that no expected content equals.
QByteArray Unzlib(const QByteArray& AData, qsizetype AExpected)
{
    uLongf size = uLongf(AExpected) + 16;
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(AData.constData()), uLong(AData.size()))
        != Z_OK)
        return QByteArray("<inflate failed>");
    out.resize(qsizetype(size));
    return out;
}

// Independent reading of the encoded format: AES-256 with the SHA-256 of
// the key text, CBC without padding over the whole blocks, the tail in
// CFB-8 from the last cipher block.
QByteArray Decipher(const QByteArray& AKeyText, const QByteArray& AIV, const QByteArray& ACipher)
{
    // The 32-byte key is the SHA-256 of the key text.
    uint8_t key[32];
    unsigned int keyLength = 0;
    EVP_Digest(AKeyText.constData(), size_t(AKeyText.size()), key, &keyLength, EVP_sha256(), nullptr);
    auto bytes = [](const QByteArray& A) { return reinterpret_cast<const uint8_t*>(A.constData()); };
    QByteArray plain(ACipher.size(), Qt::Uninitialized);
    // The length is rounded down to whole 16-byte blocks. For example, 37 cipher bytes give two
    // CBC blocks (32 bytes), and the last 5 bytes go through CFB-8.
    const int whole = int(ACipher.size() / 16 * 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, bytes(AIV));
    // Padding is off because the cipher is exactly as long as the plain bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    if (whole > 0)
        EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(plain.data()), &length, bytes(ACipher), whole);
    // The CFB-8 tail starts from the last whole cipher block. When the cipher is shorter than 16
    // bytes, the whole of it is tail, started from the vector itself.
    const QByteArray last = whole > 0 ? ACipher.mid(whole - 16, 16) : AIV;
    // The same context is reset for the second cipher with the new starting block.
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cfb8(), nullptr, key, bytes(last));
    if (ACipher.size() > whole)
        EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(plain.data()) + whole, &length,
            bytes(ACipher) + whole, int(ACipher.size() - whole));
    EVP_CIPHER_CTX_free(ctx);
    return plain;
}

// Sets only the modification time. A file that cannot be opened for reading and writing is left as
// it is, with no error.
void SetModified(const QString& AFileName, const QDateTime& ATime)
{
    QFile file(AFileName);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(ATime, QFileDevice::FileModificationTime);
}

class FilesTest : public GeneralDataBaseFixture
{
protected:
    void SetUp() override
    {
        GeneralDataBaseFixture::SetUp();
        // Temporary files go to a folder of the test's own.
        SavedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", TmpRoot.path().toUtf8());
        OpenNew();
        // Base->Path() ends with a slash (checked in the first test), so Store is the ClientsFiles
        // folder directly inside the database folder.
        Store = Base->Path() + QStringLiteral("ClientsFiles");
        QDir().mkpath(Store);
        QDir().mkpath(Sources());
    }
    void TearDown() override
    {
        // The JPEG turn hook is cleared so one test's hook does not stay in place for the next.
        SetTurnJpegHook(nullptr);
        if (SavedTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", SavedTmp);
        GeneralDataBaseFixture::TearDown();
    }
    TGenTable* Gen() { return dynamic_cast<TGenTable*>(Base->Table(&GenTableSlot)); }
    // Writes AMode into the first gen record's template or attached files setting. As the tests
    // below show, mode 0 stores encoded files and mode 1 stores plain copies.
    void SetStoreMode(int AMode, bool ATemplate = false)
    {
        TGenTable* gen = Gen();
        gen->BeginUpdate();
        gen->First();
        gen->Edit();
        (ATemplate ? gen->TemplateFiles.StoreMode : gen->AttachedFiles.StoreMode)->SetValue(AMode);
        gen->Post();
        gen->EndUpdate();
    }
    QString Sources() const { return Dir.filePath(QStringLiteral("sources")); }
    // Writes AData under the sources folder and returns the path. A failed write is recorded as a
    // test failure without stopping the test.
    QString Source(const QString& AName, const QByteArray& AData)
    {
        const QString name = Sources() + u'/' + AName;
        EXPECT_TRUE(WriteWholeFile(name, AData));
        return name;
    }
    QString Stored(const QString& AName) const { return Store + u'/' + AName; }
    // Decodes into the same decoded.out file on every call, so each call replaces the previous
    // result.
    QByteArray Decoded(const QString& AStored)
    {
        const QString out = Dir.filePath(QStringLiteral("decoded.out"));
        CopyFileDecode(*Base, AStored, out);
        return ReadWholeFile(out);
    }
    // Every file left in the private temporary folder.
    QStringList TempEntries() const
    {
        QStringList names;
        QDirIterator it(
            TmpRoot.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << it.next();
        return names;
    }
    // Only files directly in the store, hidden ones included, sorted by name. A leftover staged
    // .qvstage- file would therefore show up in this list.
    QStringList StoreEntries() const
    {
        return QDir(Store).entryList(
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir TmpRoot;
    QByteArray SavedTmp;
    QString Store;
};

} // namespace

TEST_F(FilesTest, SplitDataBaseFilePathTakesThePartAfterTheDatabaseFolder)
{
    const QString base = Base->Path();
    ASSERT_TRUE(base.endsWith(QLatin1Char('/')));
    // The folder is the part between the database folder and the name, with its trailing slash,
    // and it is empty for a file right in the database folder. The fourth path shares no prefix
    // with the database folder, only its length, yet still splits into Other/ and x.png: the split
    // cuts at the database path's length.
    const struct
    {
        QString Full;
        const char* Folder;
        const char* Name;
    } cases[] = {
        { base + QStringLiteral("ClientsFiles/photo.jpg"), "ClientsFiles/", "photo.jpg" },
        { base + QStringLiteral("Root.txt"), "", "Root.txt" },
        { base + QStringLiteral("a/b/c.pdf"), "a/b/", "c.pdf" },
        { QString(base.size(), QLatin1Char('x')) + QStringLiteral("Other/x.png"), "Other/", "x.png" },
    };
    for (const auto& c : cases) {
        // The folder starts as "stale" to show that the split overwrites it even when the result
        // is empty.
        QString folder = QStringLiteral("stale"), name;
        SplitDataBaseFilePath(c.Full, folder, name);
        EXPECT_EQ(folder, QLatin1String(c.Folder)) << c.Full.toStdString();
        EXPECT_EQ(name, QLatin1String(c.Name)) << c.Full.toStdString();
    }
    // Both calls are run only to see that they finish without an exception.
    EnsureDataBaseFileByPath(base + QStringLiteral("ClientsFiles/photo.jpg"));
    EnsureDataBaseFile(QStringLiteral("ClientsFiles/"), QStringLiteral("photo.jpg"), false);
}

TEST_F(FilesTest, RoundTripsInBothModes)
{
    for (int mode : { 0, 1 }) {
        SetStoreMode(mode);
        // The sizes sit around the eight-byte marker (7, 8, 9), include empty and one byte, and go
        // up to 1 MiB.
        for (qsizetype size : { 0, 1, 7, 8, 9, 1 << 20 }) {
            SCOPED_TRACE(QStringLiteral("mode %1 size %2").arg(mode).arg(size).toStdString());
            const QByteArray content = RandomBytes(size, quint32(size + mode));
            const QString source = Source(QStringLiteral("doc.bin"), content);
            CopyFileEncode(*Base, false, source, Stored(QStringLiteral("r1-doc.bin")), false);
            const QByteArray stored = ReadWholeFile(Stored(QStringLiteral("r1-doc.bin")));
            if (mode == 1) {
                EXPECT_EQ(stored, content);
            } else {
                EXPECT_TRUE(stored.startsWith(Marker(StoreEncodedMarker)));
                EXPECT_TRUE(IsEncodedFile(Stored(QStringLiteral("r1-doc.bin"))));
            }
            EXPECT_EQ(Decoded(Stored(QStringLiteral("r1-doc.bin"))), content);
            EXPECT_EQ(ReadWholeFile(source), content);
            // After each copy, no temporary file is left and the store holds only the one stored
            // name, with no staged file beside it.
            EXPECT_EQ(TempEntries(), QStringList());
            EXPECT_EQ(StoreEntries(), QStringList { QStringLiteral("r1-doc.bin") });
        }
    }
    // A file stored as a plain copy still reads after the setting changes.
    SetStoreMode(1);
    // The decode reads the file as it finds it, so a plain copy made in mode 1 still decodes as
    // plain text after the mode is back at 0.
    CopyFileEncode(*Base, false, Source(QStringLiteral("a.txt"), "plain text"),
        Stored(QStringLiteral("r1-a.txt")), false);
    SetStoreMode(0);
    EXPECT_EQ(Decoded(Stored(QStringLiteral("r1-a.txt"))), "plain text");
    // Template mode has its own setting.
    SetStoreMode(1, true);
    // Passing true selects the template setting, which is 1 while the attached files setting is
    // still 0, so the stored file is plain text.
    CopyFileEncode(
        *Base, true, Source(QStringLiteral("t.txt"), "template"), Stored(QStringLiteral("t.txt")), false);
    EXPECT_EQ(ReadWholeFile(Stored(QStringLiteral("t.txt"))), "template");
}

// A copy decoded for a user (Download, a scanned passport's copy, a
// viewer's copy) is that user's only, from its first byte and whatever the
// umask; a decoded file in the database folder is shared as its files are.
TEST_F(FilesTest, DecodedCopiesOutsideTheDataBaseArePrivate)
{
    QTemporaryDir chosen;
    const QString stored = Stored(QStringLiteral("r1-passport.jpg"));
    // With umask 022 an ordinary new file would get mode 0644. The decoded copy must get 0600
    // outside the database and 0660 inside the store.
    const mode_t umaskBefore = ::umask(022);
    struct TCase
    {
        int StoreMode;
        QString Dest;
        unsigned Mode;
    };
    // The cases are: a folder the user picked, in both store modes; a viewer's copy in the
    // temporary folder; and a decoded copy written into the store itself.
    const TCase cases[] = {
        { 0, chosen.filePath(QStringLiteral("passport.jpg")), 0600 },
        { 1, chosen.filePath(QStringLiteral("passport.jpg")), 0600 },
        { 0, GetTempFolder() + QStringLiteral("view.jpg"), 0600 },
        { 0, Base->Path() + QStringLiteral("ClientsFiles/r2-passport.jpg"), 0660 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Dest.toStdString());
        SetStoreMode(c.StoreMode);
        CopyFileEncode(*Base, false, Source(QStringLiteral("passport.jpg"), "passport"), stored, false);
        // An older copy others could read is replaced by a private one too.
        ASSERT_TRUE(WriteWholeFile(c.Dest, "old"));
        // The old file is set to 0644 first, so the resulting mode cannot simply be the old file's
        // mode.
        ASSERT_EQ(::chmod(QFile::encodeName(c.Dest).constData(), 0644), 0);
        CopyFileDecode(*Base, stored, c.Dest);
        EXPECT_EQ(ReadWholeFile(c.Dest), "passport");
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(c.Dest).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.Mode);
    }
    ::umask(umaskBefore);
}

TEST_F(FilesTest, EncodedFileDeciphersIndependently)
{
    // 100000 random bytes followed by 5000 'x' bytes, so the zlib stage inside the encoded format
    // has both data it cannot compress and data it can.
    const QByteArray content = RandomBytes(100000, 7) + QByteArray(5000, 'x');
    CopyFileEncode(
        *Base, false, Source(QStringLiteral("p.bin"), content), Stored(QStringLiteral("r-p.bin")), false);
    const QByteArray stored = ReadWholeFile(Stored(QStringLiteral("r-p.bin")));
    // The layout read here is an eight-byte marker, a 16-byte vector at offset 8, and the cipher
    // from offset 24. The key text is the database ID in UTF-8.
    ASSERT_EQ(stored.left(8), QByteArray::fromHex("7E618393E6000000"));
    const QByteArray zlib = Decipher(Base->DataBaseID().toUtf8(), stored.mid(8, 16), stored.mid(24));
    // The deciphered bytes are zlib data that inflate back to the content.
    EXPECT_EQ(Unzlib(zlib, content.size()), content);
    // The vector is random: a second copy differs.
    CopyFileEncode(
        *Base, false, Source(QStringLiteral("p.bin"), content), Stored(QStringLiteral("r-q.bin")), false);
    EXPECT_NE(ReadWholeFile(Stored(QStringLiteral("r-q.bin"))).mid(8, 16), stored.mid(8, 16));
}

TEST_F(FilesTest, StoredFormatsAsFound)
{
    const QByteArray text = "the content of a compressed file";
    struct Case
    {
        const char* Name;
        QByteArray Stored;
        bool Encoded;
        QByteArray Decoded; // empty with Fails
        bool Fails;
    };
    // A compressed marker followed by zlib data decodes to the text. A marker followed by bytes
    // that are not valid data is still taken as encoded but fails to decode. Seven bytes are
    // shorter than a marker, so they are plain and copied as they are. A marker alone, or a marker
    // with one byte, decodes to an empty file without error.
    const Case cases[] = {
        { "compressed format", Marker(StoreCompressedMarker) + Zlib(text), true, text, false },
        { "plain file beginning with a marker", Marker(StoreEncodedMarker) + "plain text here", true, {},
            true },
        { "plain file beginning with the other marker", Marker(StoreCompressedMarker) + "xyz", true, {},
            true },
        { "seven bytes", QByteArray::fromHex("7E618393E60000"), false, QByteArray::fromHex("7E618393E60000"),
            false },
        { "marker alone", Marker(StoreEncodedMarker), true, QByteArray(), false },
        { "marker and one byte", Marker(StoreEncodedMarker) + "z", true, QByteArray(), false },
        { "compressed marker and one byte", Marker(StoreCompressedMarker) + "z", true, QByteArray(), false },
        { "plain", "just text", false, "just text", false },
    };
    const QString out = Dir.filePath(QStringLiteral("out.bin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString stored = Stored(QStringLiteral("r-case.bin"));
        ASSERT_TRUE(WriteWholeFile(stored, c.Stored));
        EXPECT_EQ(IsEncodedFile(stored), c.Encoded);
        // The output is reset to "previous" in every case, so a failed decode can be shown to
        // leave it untouched.
        ASSERT_TRUE(WriteWholeFile(out, "previous"));
        if (c.Fails) {
            EXPECT_THROW(CopyFileDecode(*Base, stored, out), Exception);
            // A failed decode never spoils the file it would replace.
            EXPECT_EQ(ReadWholeFile(out), "previous");
        } else {
            CopyFileDecode(*Base, stored, out);
            EXPECT_EQ(ReadWholeFile(out), c.Decoded);
        }
        // No staged .qvstage- file is left beside the output, and nothing is left in the private
        // temporary folder.
        EXPECT_EQ(QDir(Dir.path()).entryList({ QStringLiteral(".qvstage-*") }, QDir::Files | QDir::Hidden),
            QStringList());
        EXPECT_EQ(TempEntries(), QStringList());
    }
    // A missing file counts as not encoded, with no exception.
    EXPECT_FALSE(IsEncodedFile(Stored(QStringLiteral("missing"))));
}

TEST_F(FilesTest, LogLinesOfACopy)
{
    TTestLog log;
    CopyFileEncode(
        *Base, false, Source(QStringLiteral("a.txt"), "x"), Stored(QStringLiteral("r-a.txt")), false);
    // The log is recorded only while the TTestLog object lives. From each line that names
    // CopyFileEncode, the tag is the word starting there, so the expected list fixes both the
    // steps and their order: compression comes before encryption.
    QStringList tags;
    for (const QString& line : log.Lines())
        if (line.contains(QStringLiteral("CopyFileEncode")))
            tags << line.mid(line.indexOf(QStringLiteral("CopyFileEncode"))).section(u' ', 0, 0);
    EXPECT_EQ(tags,
        (QStringList { "CopyFileEncode.Begin", "CopyFileEncode.Copy", "CopyFileEncode.CreateSource",
            "CopyFileEncode.CreateDest", "CopyFileEncode.CompressStream", "CopyFileEncode.EncryptStream",
            "CopyFileEncode.End" }));
}

// --- JPEG photos

namespace {

// A JPEG segment: 0xFF, the marker, a two-byte big-endian length that counts itself plus the
// payload, then the payload. For example, a 10-byte payload gets a length of 12.
QByteArray Segment(int AMarker, const QByteArray& APayload)
{
    QByteArray segment;
    segment.append(char(0xFF)).append(char(AMarker));
    const int length = int(APayload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    return segment + APayload;
}

// A little-endian TIFF block with the orientation in IFD0.
QByteArray ExifWithOrientation(int AOrientation)
{
    // An eight-byte header whose last four bytes give IFD0's offset, 8.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff.append(char(1)).append(char(0)); // one entry
    // One 12-byte entry whose value field holds AOrientation in its first byte. The whole TIFF
    // block is 8 + 2 + 12 + 4 = 26 bytes, and 32 bytes with the six-byte prefix, which gives the
    // offsets used in PhotosLeftUntouched.
    tiff.append(QByteArray::fromHex("120103000100")).append(char(0)).append(char(0));
    tiff.append(char(AOrientation)).append(char(0)).append(char(0)).append(char(0));
    tiff.append(QByteArray(4, 0)); // no next IFD
    return QByteArray("Exif\0\0", 6) + tiff;
}

// The lengths are given explicitly so the embedded zero bytes stay in the payloads of the APP1
// (0xE1) and APP13 (0xED) segments built from them.
const QByteArray Xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41);
const QByteArray Iptc = QByteArray("Photoshop 3.0\0"
                                   "8BIM\x04\x04\0\0\0\0\0\0",
    26);

// A 40 x 20 white picture with a red 8 x 8 square in its top left corner.
QByteArray PlainJpeg()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// The picture with the segments put right behind its start marker.
QByteArray WithSegments(const QByteArray& AJpeg, const QByteArray& ASegments)
{
    // The first two bytes are the start-of-image marker, so the new segments come right after it.
    return AJpeg.left(2) + ASegments + AJpeg.mid(2);
}

// Starts at byte 2, past the start marker, and reads each marker and its big-endian length. It
// stops at the start of scan (0xDA), since entropy-coded data follows it, or where no 0xFF segment
// begins.
QList<int> SegmentMarkers(const QByteArray& AJpeg)
{
    QList<int> markers;
    qsizetype pos = 2;
    while (pos + 4 <= AJpeg.size() && uchar(AJpeg[pos]) == 0xFF) {
        const int marker = uchar(AJpeg[pos + 1]);
        markers << marker;
        if (marker == 0xDA)
            break;
        pos += 2 + ((uchar(AJpeg[pos + 2]) << 8) | uchar(AJpeg[pos + 3]));
    }
    return markers;
}

// Where the red square is: 0 top left, 1 top right, 2 bottom right, 3 bottom
// left; -1 when no corner is red.
int RedCorner(const QImage& AImage)
{
    const QPoint corners[] = { { 3, 3 }, { AImage.width() - 4, 3 },
        { AImage.width() - 4, AImage.height() - 4 }, { 3, AImage.height() - 4 } };
    for (int i = 0; i < 4; ++i) {
        const QColor c = AImage.pixelColor(corners[i]);
        if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
            return i;
    }
    return -1;
}

// Serves as the turn hook: it decodes the picture, rotates it by ADegrees and encodes it again,
// and throws when the bytes cannot be decoded.
QByteArray TurnWithQImage(const QByteArray& AJpeg, int ADegrees)
{
    QImage image;
    if (!image.loadFromData(AJpeg, "JPEG"))
        throw Exception(QStringLiteral("undecodable"));
    image = image.transformed(QTransform().rotate(ADegrees));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

} // namespace

TEST_F(FilesTest, PhotosAreTurnedAndStripped)
{
    SetTurnJpegHook(TurnWithQImage);
    const QByteArray plain = PlainJpeg();
    struct Case
    {
        int Orientation;
        int Corner;
        QSize Size;
    };
    // Orientation 1 keeps the square at the top left and 3 moves it to the bottom right, both at
    // 40 by 20. Orientation 6 moves it to the top right and 8 to the bottom left, both at 20 by
    // 40.
    for (const Case& c : { Case { 1, 0, { 40, 20 } }, Case { 3, 2, { 40, 20 } }, Case { 6, 1, { 20, 40 } },
             Case { 8, 3, { 20, 40 } } }) {
        SCOPED_TRACE(c.Orientation);
        const QByteArray photo = WithSegments(plain,
            Segment(0xE1, ExifWithOrientation(c.Orientation)) + Segment(0xE1, Xmp) + Segment(0xED, Iptc));
        const QString file = Source(QStringLiteral("photo.JPG"), photo);
        // The file is rewritten in place. Afterwards it has no APP1 or APP13 segment left, only
        // the turned picture.
        ASSERT_TRUE(ResetImageMetadata(file));
        const QByteArray result = ReadWholeFile(file);
        EXPECT_FALSE(SegmentMarkers(result).contains(0xE1));
        EXPECT_FALSE(SegmentMarkers(result).contains(0xED));
        QImage image;
        ASSERT_TRUE(image.loadFromData(result, "JPEG"));
        EXPECT_EQ(image.size(), c.Size);
        EXPECT_EQ(RedCorner(image), c.Corner);
    }

    // Stored through the copy-in: the source untouched, the stored photo upright.
    const QByteArray photo = WithSegments(plain, Segment(0xE1, ExifWithOrientation(6)));
    const QString source = Source(QStringLiteral("upright.jpeg"), photo);
    // The final true lets the copy prepare the photo: the source keeps its bytes, and the stored
    // copy is turned (the square at corner 1 for orientation 6).
    CopyFileEncode(*Base, false, source, Stored(QStringLiteral("r-upright.jpeg")), true);
    EXPECT_EQ(ReadWholeFile(source), photo);
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(Decoded(Stored(QStringLiteral("r-upright.jpeg"))), "JPEG"));
    EXPECT_EQ(RedCorner(stored), 1);
    EXPECT_EQ(TempEntries(), QStringList());
}

TEST_F(FilesTest, PhotosLeftUntouched)
{
    const QByteArray plain = PlainJpeg();
    const QByteArray exif6 = Segment(0xE1, ExifWithOrientation(6));
    // An IFD whose next IFD is itself.
    QByteArray loop = ExifWithOrientation(1);
    // Offset 6 + 8 + 2 + 12 = 28 is the next-IFD field of the 32-byte block. It is set to 8,
    // IFD0's own offset.
    loop.replace(6 + 8 + 2 + 12, 4, QByteArray("\x08\0\0\0", 4));
    // An ASCII entry of 1000 bytes at offset 26 of a 26-byte block.
    QByteArray pastEnd = ExifWithOrientation(1);
    pastEnd.replace(6 + 10, 12, QByteArray::fromHex("0f010200e80300001a000000"));
    // An entry count far past the block.
    QByteArray manyEntries = ExifWithOrientation(1);
    // The count's two little-endian bytes become 0x7FFF, 32767 entries, in a block with room for
    // one.
    manyEntries[6 + 8] = char(0xFF);
    manyEntries[6 + 9] = char(0x7F);
    QByteArray truncated = WithSegments(plain, exif6);
    // Keeps 2 + 4 + 10 bytes: the start marker, the EXIF segment's marker and length, and 10 bytes
    // of its payload, so the file ends inside the segment.
    truncated.truncate(2 + 4 + 10);
    QByteArray badLength = WithSegments(plain, exif6);
    // Byte 4 is the high byte of the first segment's length, which makes the length at least
    // 0x7F00, or 32512 bytes.
    badLength[4] = char(0x7F); // the segment claims more than the file holds
    struct Case
    {
        const char* Name;
        QString File;
        QByteArray Data;
        bool Hook;
    };
    const Case cases[] = {
        { "no EXIF, only XMP and IPTC", "a.jpg",
            WithSegments(plain, Segment(0xE1, Xmp) + Segment(0xED, Iptc)), true },
        { "PNG name", "a.png", WithSegments(plain, exif6), true },
        { "no hook for a turn", "a.jpg", WithSegments(plain, exif6), false },
        { "IFD loop", "a.jpg", WithSegments(plain, Segment(0xE1, loop)), true },
        { "count past the end", "a.jpe", WithSegments(plain, Segment(0xE1, pastEnd)), true },
        { "entry count past the block", "a.jfif", WithSegments(plain, Segment(0xE1, manyEntries)), true },
        { "truncated segment", "a.jpg", truncated, true },
        { "segment longer than the file", "a.jpg", badLength, true },
        { "undecodable picture", "a.jpg",
            QByteArray::fromHex("FFD8") + exif6 + QByteArray::fromHex("FFDA0002FFD9"), true },
        { "not a JPEG", "a.jpg", "GIF89a" + exif6, true },
    };
    // In every case ResetImageMetadata returns false and the file's bytes stay exactly as written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetTurnJpegHook(c.Hook ? TTurnJpegProc(TurnWithQImage) : TTurnJpegProc());
        const QString file = Source(c.File, c.Data);
        EXPECT_FALSE(ResetImageMetadata(file));
        EXPECT_EQ(ReadWholeFile(file), c.Data);
    }
    // Orientation 1 needs no turning procedure.
    SetTurnJpegHook(nullptr);
    const QString file
        = Source(QStringLiteral("b.jpg"), WithSegments(plain, Segment(0xE1, ExifWithOrientation(1))));
    EXPECT_TRUE(ResetImageMetadata(file));
    // The result equals the plain picture byte for byte: only the EXIF segment is cut out, and
    // nothing is encoded again.
    EXPECT_EQ(ReadWholeFile(file), plain);
}

// --- Names

TEST_F(FilesTest, CellsOfNames)
{
    const QString id = QStringLiteral("AbCdEfGhIjKlMnOpQrStUv"); // 22 characters
    struct Case
    {
        QString Name;
        int Cell;
    };
    // A name is accepted only with "-CellFile-", a number from 1 to 16 (leading zeros allowed) and
    // a dash before the rest, and gives the number minus one. The prefix must be nothing, 22
    // characters or 32 characters. Zero, 17, an empty or missing number, a missing rest,
    // lowercase, an overflowing number and a five-character prefix all give -1.
    const Case cases[] = {
        { id + "-CellFile-16-Passport.pdf", 15 },
        { id + "-CellFile-1-a.pdf", 0 },
        { id + "-CellFile-17-x", -1 },
        { id + "-CellFile-0-x", -1 },
        { id + "-CellFile-x", -1 },
        { id + "-CellFile--x", -1 },
        { id + "-CellFile-3", -1 },
        { id + "-cellfile-3-x", -1 },
        { id + "-CellFile-99999999999999999999-x", -1 },
        { id + "-CellFile-0016-x", 15 },
        { "CellFile-2-x", 1 },
        { "0123456789ABCDEF0123456789ABCDEF-CellFile-4-x", 3 },
        { "short-CellFile-4-x", -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileCellIndexOfName(c.Name), c.Cell) << c.Name.toStdString();
}

TEST_F(FilesTest, DisplayNames)
{
    const QString id = QStringLiteral("AbCdEfGhIjKlMnOpQrStUv");
    TQelFileCellsMeta meta;
    // Cell index 15 is the one a "-CellFile-16-" name points to (see CellsOfNames).
    meta.Items[15].Enabled = true;
    meta.Items[15].Caption = QStringLiteral("Паспорт");
    struct Case
    {
        QString Stored;
        bool Meta;
        bool Whole;
        bool Map;
        QString Prefix;
        QString Display;
    };
    // With the meta and mapping, cell 16 shows as its caption, with the stored extension added
    // only when Whole is true. Without the meta it shows as the name after the cell part. Without
    // mapping the stored name is kept and only Prefix is cut from its front. A mapped ordinary
    // name loses its folder and its ID prefix.
    const Case cases[] = {
        { "sub/" + id + "-CellFile-16-scan.pdf", true, false, true, "", "Паспорт" },
        { id + "-CellFile-16-scan.pdf", true, true, true, "", "Паспорт.pdf" },
        { id + "-CellFile-16-scan.pdf", false, true, true, "", "scan.pdf" },
        { id + "-CellFile-16-scan.pdf", true, true, false, "", id + "-CellFile-16-scan.pdf" },
        { "sub/" + id + "-letter.doc", true, false, true, "", "letter.doc" },
        { "sub/" + id + "-letter.doc", false, true, false, "sub/", id + "-letter.doc" },
        { id + "-letter.doc", false, false, false, id + "-", "letter.doc" },
        { "Templates/Act.odt", false, false, true, "", "Act.odt" },
    };
    for (const Case& c : cases) {
        QString display;
        StoredFileDisplayName(c.Stored, c.Meta ? &meta : nullptr, c.Whole, display, c.Map, c.Prefix);
        EXPECT_EQ(display, c.Display) << c.Stored.toStdString();
    }
}

TEST_F(FilesTest, SafeStoredNames)
{
    const QString cyrillic = QString(200, QChar(0x0416)); // 400 UTF-8 bytes
    struct Case
    {
        QString ID;
        QString Name;
        QString Stored; // empty: refused
    };
    const Case cases[] = {
        { "r1", "../../etc/passwd", "r1-passwd" },
        { "r1", "a\\..\\b.txt", "r1-b.txt" },
        { "r1", "  report.pdf. ", "r1-report.pdf" },
        { "r1", "a:b?.txt", "r1-ab.txt" },
        { "", "plain.txt", "plain.txt" },
        { "r1", "..", "" },
        { "r1", "", "" },
        { "r1", " .", "" },
        { "r1", "dir/", "" },
        { "../x", "a.txt", "" },
        { "r-1", "a.txt", "" },
        { "Ж", "a.txt", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.ID + u'|' + c.Name).toStdString());
        if (c.Stored.isEmpty())
            EXPECT_THROW(StoredFileName(c.ID, c.Name), Exception);
        else
            EXPECT_EQ(StoredFileName(c.ID, c.Name), c.Stored);
    }
    const QString id = QStringLiteral("AbCdEfGhIjKlMnOpQrStUv");
    // The 22-character ID, a dash, 400 bytes of the letter and ".pdf" come to 427 bytes. The name
    // is cut to between 253 and 255 UTF-8 bytes, keeping the ID prefix and the extension, and
    // never splits a character (the round-trip check).
    const QString longName = StoredFileName(id, cyrillic + QStringLiteral(".pdf"));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_GE(longName.toUtf8().size(), 253);
    EXPECT_TRUE(longName.startsWith(id + u'-'));
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(QString::fromUtf8(longName.toUtf8()), longName);
    // The name is usable on the disk.
    CopyFileEncode(*Base, false, Source(QStringLiteral("x.pdf"), "pdf"), Stored(longName), false);
    EXPECT_EQ(Decoded(Stored(longName)), "pdf");
    // The shortened name must not be taken for a staged file's name.
    EXPECT_FALSE(IsStoreTemporaryName(longName));
}

TEST_F(FilesTest, FoldersAndLinks)
{
    const QString source = Source(QStringLiteral("a.txt"), "new");
    QTemporaryDir elsewhere;
    // Outside the database folder, also through "..".
    const QString outside = QFileInfo(Base->Path() + QStringLiteral("../outside.txt")).absoluteFilePath();
    // The last destination is the database folder's own name, without its slash, followed by
    // "x/a.txt": a sibling folder whose path merely starts with the database folder's path as
    // text, which must not count as inside.
    for (const QString& dest : { Base->Path() + QStringLiteral("ClientsFiles/../../outside.txt"),
             elsewhere.filePath(QStringLiteral("b.txt")), Base->Path(),
             QDir::cleanPath(Base->Path()) + QStringLiteral("x/a.txt") }) {
        SCOPED_TRACE(dest.toStdString());
        EXPECT_THROW(CopyFileEncode(*Base, false, source, dest, false), Exception);
    }
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("b.txt"))));

    // A link put in place of a store folder, or of a folder in it, leads
    // out of the database: refused, nothing written there.
    ASSERT_TRUE(QFile::link(elsewhere.path(), Base->Path() + QStringLiteral("OrdersFiles")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), Stored(QStringLiteral("Sub"))));
    // Each destination goes through one of the two links, one of them after "..". Each refusal's
    // message must name the destination as the caller gave it.
    for (const QString& dest : { Base->Path() + QStringLiteral("OrdersFiles/r-a.txt"),
             Base->Path() + QStringLiteral("OrdersFiles/New/r-a.txt"), Stored(QStringLiteral("Sub/r-a.txt")),
             Base->Path() + QStringLiteral("OrdersFiles/../ClientsFiles/Sub/r-a.txt") }) {
        SCOPED_TRACE(dest.toStdString());
        try {
            CopyFileEncode(*Base, false, source, dest, false);
            ADD_FAILURE() << "written";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(dest)) << e.Message().toStdString();
        }
    }
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // A ".." after a link is the folder above the one the link leads to,
    // as the system takes it: outside, refused (not taken back by text).
    ASSERT_TRUE(QDir().mkpath(elsewhere.filePath(QStringLiteral("inner"))));
    ASSERT_TRUE(
        QFile::link(elsewhere.filePath(QStringLiteral("inner")), Base->Path() + QStringLiteral("Up")));
    EXPECT_THROW(CopyFileEncode(*Base, false, source, Base->Path() + QStringLiteral("Up/../r-up.txt"), false),
        Exception);
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("r-up.txt"))));
    EXPECT_FALSE(QFile::exists(Base->Path() + QStringLiteral("r-up.txt")));
    ASSERT_TRUE(QDir(elsewhere.filePath(QStringLiteral("inner"))).removeRecursively());
    // A link to a folder of the database itself stays inside: allowed.
    ASSERT_TRUE(QDir().mkpath(Base->Path() + QStringLiteral("Real")));
    ASSERT_TRUE(
        QFile::link(Base->Path() + QStringLiteral("Real"), Base->Path() + QStringLiteral("InnerFiles")));
    // InnerFiles is a link to Real inside the database, so the file lands in Real and decodes from
    // there.
    CopyFileEncode(*Base, false, source, Base->Path() + QStringLiteral("InnerFiles/r-a.txt"), false);
    EXPECT_EQ(Decoded(Base->Path() + QStringLiteral("Real/r-a.txt")), "new");

    // A symbolic link at the destination name: refused, link and target kept.
    const QString target = Dir.filePath(QStringLiteral("target.txt"));
    ASSERT_TRUE(WriteWholeFile(target, "target"));
    ASSERT_TRUE(QFile::link(target, Stored(QStringLiteral("r-link.txt"))));
    EXPECT_THROW(
        CopyFileEncode(*Base, false, source, Stored(QStringLiteral("r-link.txt")), false), Exception);
    // The link still points at its target, the target keeps its text, and the store holds only the
    // link.
    EXPECT_EQ(QFileInfo(Stored(QStringLiteral("r-link.txt"))).symLinkTarget(), target);
    EXPECT_EQ(ReadWholeFile(target), "target");
    EXPECT_EQ(StoreEntries(), QStringList { QStringLiteral("r-link.txt") });
}

// The destination's folder is held open from the database folder down: a
// link put in its place after the check refuses the copy (before the
// folder is opened) or is never written through (once it is), and a link
// put at the destination's name is replaced itself or refused, never
// written through. A decoded copy into the store is written so too.
TEST_F(FilesTest, AFolderOrNamePutInPlaceWhileAFileIsStoredIsNeverWrittenThrough)
{
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(WriteWholeFile(secret, "secret"));
    const QString source = Source(QStringLiteral("a.txt"), "new");
    // The outside folder must still hold only secret.txt, with its text, after each case.
    const auto outsideUnchanged = [&] {
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList { "secret.txt" });
        EXPECT_EQ(ReadWholeFile(secret), "secret");
    };
    struct TCase
    {
        const char* Name;
        const char* Operation; // the step at which the link is put in place
        bool AtName; // at the destination's name, else in place of the folder
        bool Replace;
        bool Decode;
        const char* Error; // a part of the refusal; none: stored in the folder held
    };
    for (const TCase& c : {
             TCase { "folder, before it is opened", "OpenFolder", false, true, false,
                 "находится вне папки базы данных" },
             TCase { "folder, once it is held", "NewWritableFile", false, true, false, nullptr },
             TCase { "folder, a decoded copy", "NewWritableFile", false, true, true, nullptr },
             TCase { "name, replaced", "NewWritableFile", true, true, false, nullptr },
             TCase { "name, not replaced", "NewWritableFile", true, false, false,
                 "Элемент r-a.txt уже существует" },
         }) {
        SCOPED_TRACE(c.Name);
        const QString dest = Stored(QStringLiteral("r-a.txt"));
        // Removes whatever the previous case left at the destination's name.
        QFile::remove(dest);
        QString error;
        bool acted = false;
        {
            // The lambda runs when the copy reaches the step named by Operation, and Acted reports
            // whether it ran. Either a link to the secret takes the destination's name, or the
            // store is exchanged for a link to the outside folder.
            TActAtStep racer(QLatin1String(c.Operation), [&] {
                if (c.AtName) {
                    EXPECT_TRUE(QFile::link(secret, dest));
                } else {
                    EXPECT_TRUE(ExchangeFolderForLink(Store, elsewhere.path()));
                }
            });
            try {
                if (c.Decode)
                    CopyFileDecode(*Base, source, dest);
                else
                    CopyFileEncode(*Base, false, source, dest, false, c.Replace);
            } catch (const Exception& e) {
                error = e.Message();
            }
            acted = racer.Acted();
        }
        EXPECT_TRUE(acted);
        outsideUnchanged();
        // When the folder was exchanged, its real contents moved to Store + ".real". Because the
        // copy holds that folder open, a successful copy is found there, not in the linked outside
        // folder.
        const QString real = c.AtName ? Store : Store + QStringLiteral(".real");
        if (c.Error) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.Error))) << error.toStdString();
        } else {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(c.Decode ? ReadWholeFile(real + QStringLiteral("/r-a.txt"))
                               : Decoded(real + QStringLiteral("/r-a.txt")),
                "new");
        }
        if (!c.AtName) {
            // The real folder is put back before the next case, so Store is not left as a link.
            ASSERT_TRUE(ExchangeFolderBack(Store));
        }
        EXPECT_FALSE(QFileInfo(Store).isSymLink());
        QFile::remove(Store + QStringLiteral(".real"));
        QFile::remove(dest);
        EXPECT_EQ(StoreEntries(), QStringList());
    }
}

// A stored file is read in its folder held open from the database folder
// down, as it is written: a link put in place of its folder before the
// folder is held refuses the read, one put there once it is held is never
// read through, a link at its name is never followed, and a database folder
// exchanged for a link to a copy of it is refused with a text of its own.
// What is read is what is decoded, and what is copied into the store.
TEST_F(FilesTest, AStoredFileIsReadInItsFolderHeldNeverThroughALink)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(WriteWholeFile(elsewhere.filePath(QStringLiteral("r-a.txt")), "outside"));
    // Without the trailing slash, so the database folder itself can be exchanged for a link.
    const QString dataBase = Base->Path().chopped(1);
    QTemporaryDir copyRoot;
    const QString copy = copyRoot.path();
    // A copy of the store's layout, holding "copy" under the same name, is what the link points to
    // when the database folder is exchanged.
    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/ClientsFiles")));
    ASSERT_TRUE(WriteWholeFile(copy + QStringLiteral("/ClientsFiles/r-a.txt"), "copy"));
    struct TCase
    {
        const char* Name;
        const char* Operation; // the step at which the link is put in place
        const char* Exchanged; // the folder exchanged for a link: "store", "database"; none: the name
        bool Encode; // copied to another stored file, else decoded out
        const char* Error; // a part of the refusal; none: the stored file's content read
    };
    for (const TCase& c : {
             TCase { "folder, before it is held", "OpenFolder", "store", false,
                 "находится вне папки базы данных" },
             TCase { "folder, once it is held", "NewSequentialFile", "store", false, nullptr },
             TCase { "folder, once it is held, copied", "NewSequentialFile", "store", true, nullptr },
             TCase { "name", "NewSequentialFile", nullptr, false,
                 "/ClientsFiles/r-a.txt\": это символическая ссылка (по ссылкам программа не переходит)" },
             TCase { "database folder", "OpenFolder", "database", false,
                 "уже не та папка, которую открыла программа" },
             TCase { "database folder, copied", "OpenFolder", "database", true,
                 "уже не та папка, которую открыла программа" },
         }) {
        SCOPED_TRACE(c.Name);
        const QString stored = Stored(QStringLiteral("r-a.txt"));
        ASSERT_TRUE(WriteWholeFile(stored, "stored"));
        // Empty for the name case, where a link replaces the stored file; otherwise the store, or
        // the database folder, that is exchanged.
        const QString folder = !c.Exchanged          ? QString()
            : QLatin1String(c.Exchanged) == u"store" ? Store
                                                     : dataBase;
        const QString out = Dir.filePath(QStringLiteral("decoded.out"));
        QFile::remove(out);
        QString error;
        bool acted = false;
        {
            TActAtStep racer(QLatin1String(c.Operation), [&] {
                if (folder.isEmpty()) {
                    EXPECT_TRUE(QFile::remove(stored));
                    EXPECT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("r-a.txt")), stored));
                } else {
                    EXPECT_TRUE(ExchangeFolderForLink(folder, folder == Store ? elsewhere.path() : copy));
                }
            });
            try {
                if (c.Encode)
                    CopyFileEncode(*Base, false, stored, Stored(QStringLiteral("r-b.txt")), false);
                else
                    CopyFileDecode(*Base, stored, out);
            } catch (const Exception& e) {
                error = e.Message();
            }
            acted = racer.Acted();
        }
        EXPECT_TRUE(acted);
        if (!folder.isEmpty()) {
            ASSERT_TRUE(ExchangeFolderBack(folder));
            QFile::remove(folder + QStringLiteral(".real"));
        }
        // Neither the outside file nor the copy may be changed, and neither folder may gain an
        // entry.
        EXPECT_EQ(ReadWholeFile(elsewhere.filePath(QStringLiteral("r-a.txt"))), "outside");
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "r-a.txt" });
        EXPECT_EQ(ReadWholeFile(copy + QStringLiteral("/ClientsFiles/r-a.txt")), "copy");
        EXPECT_EQ(QDir(copy + QStringLiteral("/ClientsFiles"))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "r-a.txt" });
        if (c.Error) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.Error))) << error.toStdString();
            EXPECT_FALSE(QFile::exists(out));
            EXPECT_FALSE(QFile::exists(Stored(QStringLiteral("r-b.txt"))));
        } else {
            EXPECT_EQ(error, QString());
            // A successful read always gets "stored", the text of the file in the folder held
            // open, never the outside or copied text.
            EXPECT_EQ(c.Encode ? Decoded(Stored(QStringLiteral("r-b.txt"))) : ReadWholeFile(out), "stored");
        }
        QFile::remove(stored);
        QFile::remove(Stored(QStringLiteral("r-b.txt")));
        EXPECT_EQ(StoreEntries(), QStringList());
    }
}

TEST_F(FilesTest, NoReplaceKeepsAnotherAttach)
{
    // The final false turns replacing off, so the second copy to the same name is refused with the
    // "already exists" message, and the first content, with no staged file, is all that remains.
    CopyFileEncode(*Base, false, Source(QStringLiteral("a.txt"), "first"), Stored(QStringLiteral("r-a.txt")),
        false, false);
    try {
        CopyFileEncode(*Base, false, Source(QStringLiteral("a.txt"), "second"),
            Stored(QStringLiteral("r-a.txt")), false, false);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Элемент r-a.txt уже существует"));
    }
    EXPECT_EQ(Decoded(Stored(QStringLiteral("r-a.txt"))), "first");
    EXPECT_EQ(StoreEntries(), QStringList { QStringLiteral("r-a.txt") });
    EXPECT_EQ(TempEntries(), QStringList());
}

// --- Atomicity

TEST_F(FilesTest, EveryFailureOrCrashLeavesOldOrNewWhole)
{
    const QByteArray oldContent = RandomBytes(70000, 1);
    const QByteArray newContent = RandomBytes(90000, 2);
    const QString stored = Stored(QStringLiteral("r-doc.bin"));
    const QString source = Source(QStringLiteral("new.bin"), newContent);
    // Set once a failed creation of the staged file is seen, to show that the fault loop actually
    // reached that step.
    bool stagedCreateFailed = false;
    for (TFaultMode mode : { TFaultMode::fmFailOnce, TFaultMode::fmStop }) {
        // The step number rises from 1 until a copy finishes without reaching the fault. Such a
        // copy must hold the new content and have taken more than 10 steps.
        for (int step = 1;; ++step) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(int(mode)).arg(step).toStdString());
            // The old content is written back before each attempt, before the faulty file system
            // is installed.
            CopyFileEncode(*Base, false, Source(QStringLiteral("old.bin"), oldContent), stored, false);
            TFaultFileSystem fault(DefaultFileSystem());
            bool failed = false;
            {
                TFileSystemInstaller installer(&fault);
                // The fault hits the file system's call number step. With fmStop, DropUnsyncedData
                // then discards what was never synced, as a crash would.
                fault.SetFault(mode, step);
                try {
                    CopyFileEncode(*Base, false, source, stored, false);
                } catch (const Exception& e) {
                    // An error raised in SyncFolder comes after the rename, so only errors before
                    // it require the old content, as checked below.
                    failed = !e.Message().contains(QStringLiteral("(SyncFolder)")); // after the rename
                    if (mode == TFaultMode::fmFailOnce
                        && e.Message().contains(QStringLiteral("(NewWritableFile)"))) {
                        // The staged file cannot be created: its error, the old file whole.
                        stagedCreateFailed = true;
                        EXPECT_EQ(Decoded(stored), oldContent);
                    }
                }
                if (mode == TFaultMode::fmStop)
                    fault.DropUnsyncedData();
            }
            const QByteArray decoded = Decoded(stored);
            EXPECT_TRUE(decoded == oldContent || decoded == newContent);
            if (failed && mode == TFaultMode::fmFailOnce) {
                EXPECT_EQ(decoded, oldContent);
            }
            EXPECT_EQ(TempEntries(), QStringList());
            // After a single failure only the stored name remains in the store, with no staged
            // file left beside it.
            if (mode == TFaultMode::fmFailOnce) {
                EXPECT_EQ(StoreEntries(), QStringList { QStringLiteral("r-doc.bin") });
            }
            if (!fault.FaultHappened()) {
                EXPECT_EQ(decoded, newContent);
                EXPECT_GT(step, 10);
                break;
            }
        }
    }
    EXPECT_TRUE(stagedCreateFailed);
}

// A file that cannot be written (made, written, renamed into place) is
// said by the name the caller gave, with the system's reason: never by the
// staged file it is written under. A copy for the user the same; a store
// folder no file can be made in is said as the folder. Nothing is left.
TEST_F(FilesTest, AFileNotWrittenIsNamedNotItsStagedCopy)
{
    const TActiveLanguage english(LangEnglishUS);
    const QString source = Source(QStringLiteral("a.txt"), "new");
    const QString stored = Stored(QStringLiteral("r-a.txt"));
    CopyFileEncode(*Base, false, Source(QStringLiteral("old.txt"), "old"), stored, false);
    const QString out = Dir.filePath(QStringLiteral("out.txt"));
    // Opens the store folder and checks that a file can be written in it. An ASSERT failure inside
    // the lambda leaves only the lambda.
    const auto probe = [&] {
        std::unique_ptr<TOpenFolder> folder;
        ASSERT_TRUE(OpenStoreFolder(*Base, Store, false, folder));
        CheckStoreFolderWritable(*folder);
    };
    const struct
    {
        const char* Operation;
        int Error;
        std::function<void()> Act;
        QString Text;
    } cases[] = {
        { "NewWritableFile", EACCES, [&] { CopyFileEncode(*Base, false, source, stored, false); },
            QStringLiteral("Cannot write the file \"%1\": permission denied").arg(stored) },
        { "Append", ENOSPC, [&] { CopyFileEncode(*Base, false, source, stored, false); },
            QStringLiteral("Cannot write the file \"%1\": no space left on the disk").arg(stored) },
        { "RenameFile", EIO, [&] { CopyFileEncode(*Base, false, source, stored, false); },
            QStringLiteral("Cannot write the file \"%1\": input/output error").arg(stored) },
        { "Append", ENOSPC, [&] { CopyFileDecode(*Base, stored, out); },
            QStringLiteral("Cannot write the file \"%1\": no space left on the disk").arg(out) },
        { "NewWritableFile", EROFS, probe,
            QStringLiteral("Cannot write into the folder \"%1\": the file system is read-only").arg(Store) },
        // A full disk still makes an empty file: the probe's block is
        // refused, when written or (a share) when flushed.
        { "Append", ENOSPC, probe,
            QStringLiteral("Cannot write into the folder \"%1\": no space left on the disk").arg(Store) },
        { "Sync", ENOSPC, probe,
            QStringLiteral("Cannot write into the folder \"%1\": no space left on the disk").arg(Store) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Operation) + ' ' + c.Text.toStdString());
        TFaultFileSystem fault(DefaultFileSystem());
        TFileSystemInstaller installer(&fault);
        // The error code is chosen first. The fault then fails the first call of the named
        // operation, once.
        fault.SetFaultError(c.Error);
        fault.SetFaultAt(TFaultMode::fmFailOnce, QString::fromLatin1(c.Operation));
        try {
            c.Act();
            ADD_FAILURE() << "written";
        } catch (const EStoreFileNotWritten& e) {
            EXPECT_EQ(e.Message(), c.Text);
            EXPECT_EQ(e.Error(), c.Error);
        }
        EXPECT_TRUE(fault.FaultHappened());
        // Each failure leaves the store with only the old file, and no staged file beside the
        // output.
        EXPECT_EQ(StoreEntries(), QStringList { QStringLiteral("r-a.txt") });
        EXPECT_EQ(QDir(Dir.path()).entryList({ QStringLiteral(".qvstage-*") }, QDir::Files | QDir::Hidden),
            QStringList());
    }
    EXPECT_EQ(Decoded(stored), "old");
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(FilesTest, LeftoversOfAnHourAreSwept)
{
    const QString folder = Base->Path() + QStringLiteral("RoomsFiles");
    QDir().mkpath(folder);
    const QString old = folder + QStringLiteral("/.qvstage-0B1-42-0000ABCD");
    const QString fresh = folder + QStringLiteral("/.qvstage-0B1-42-0000ABCE");
    ASSERT_TRUE(WriteWholeFile(old, "old"));
    ASSERT_TRUE(WriteWholeFile(fresh, "fresh"));
    // Only the first leftover is dated two hours back. The next copy into the same folder removes
    // it and keeps the one with the current time.
    SetModified(old, QDateTime::currentDateTime().addSecs(-2 * 3600));
    EXPECT_TRUE(IsStoreTemporaryName(old));
    CopyFileEncode(
        *Base, false, Source(QStringLiteral("a.txt"), "a"), folder + QStringLiteral("/r-a.txt"), false);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
}

// --- Processes

namespace {

const QByteArray KillOld = "the old version";

QByteArray BigContent()
{
    // 4099-byte blocks repeated 25581 times, the whole number of blocks that fit in 100 MiB, about
    // 104.9 million bytes.
    QByteArray block(4099, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 31) >> 3);
    return block.repeated((100 << 20) / block.size());
}

// Temporary files of each child stay inside the test's folder.
std::unique_ptr<QProcess> StartFilesChild(
    const QString& ARole, const QString& AFolder, const QString& AMachineID)
{
    // Runs this test program filtered to DISABLED_FilesChild.Run, passing the role, folder and
    // machine ID through environment variables with the given prefix, which Run reads back.
    return StartTestChild({ .TestName = QStringLiteral("DISABLED_FilesChild.Run"),
        .VariablePrefix = QStringLiteral("QUORVIN_FILES_"),
        .Role = ARole,
        .Folder = AFolder,
        .MachineID = AMachineID,
        .OwnFolderVariable = QStringLiteral("TMPDIR"),
        .OwnFolderPrefix = QStringLiteral("/tmp-"),
        .Channels = QProcess::ForwardedErrorChannel });
}

QString ChildResult(QProcess& AProcess)
{
    return TestChildResult(AProcess);
}

// A fixture driven by hand in the child process: TestBody is empty, and Run calls SetUp and
// TearDown itself.
class TFilesChild : public GeneralDataBaseFixture
{
public:
    void TestBody() override { }
    void Run()
    {
        SetUp();
        const QString role = qEnvironmentVariable("QUORVIN_FILES_CHILD");
        const QString folder = qEnvironmentVariable("QUORVIN_FILES_FOLDER");
        Session->SetMachineID(qEnvironmentVariable("QUORVIN_FILES_MACHINE"));
        // Opens the parent's folder as the database "Data" and gives it the ID TESTDB.
        Base = TQelDataBase::CreateEx(folder, QStringLiteral("Data"), nullptr, &Descriptors);
        Base->SetDataBaseID(QStringLiteral("TESTDB"));
        UserSession.Base = Base.get();
        Reference(Base->Table(&GenTableSlot));
        const QString store = folder + QStringLiteral("/ClientsFiles/");
        const QString source = folder + QStringLiteral("/source-") + role + QStringLiteral(".bin");
        // The writer prints READY and then copies the big file to the same stored name forever,
        // until the parent kills it.
        if (role == u"writer") {
            WriteWholeFile(source, BigContent());
            std::printf("READY\n");
            std::fflush(stdout);
            for (;;)
                CopyFileEncode(*Base, false, source, store + QStringLiteral("r-big.bin"), false);
        }
        // Attaching: distinct names and shared ones, without replacing.
        QStringList refused;
        // Writes 200 names of its own. On every tenth pass it also tries a shared name (s0 to s19)
        // without replacing, and records a shared name only when it is refused with the "already
        // exists" message. The RESULT line lists those names joined by commas.
        for (int i = 0; i < 200; ++i) {
            WriteWholeFile(source, (role + QStringLiteral(" distinct %1").arg(i)).toUtf8());
            CopyFileEncode(
                *Base, false, source, store + role + QStringLiteral("-d%1.txt").arg(i), false, false);
            if (i % 10 == 0) {
                const QString shared = QStringLiteral("s%1.txt").arg(i / 10);
                WriteWholeFile(source, (role + QStringLiteral(" shared %1").arg(i / 10)).toUtf8());
                try {
                    CopyFileEncode(*Base, false, source, store + shared, false, false);
                } catch (const Exception& e) {
                    if (e.Message() == QStringLiteral("Элемент %1 уже существует").arg(shared))
                        refused << shared;
                }
            }
        }
        std::printf("RESULT %s\n", refused.join(u',').toUtf8().constData());
        std::fflush(stdout);
        Close();
        TearDown();
    }
};

} // namespace

TEST(DISABLED_FilesChild, Run)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs, and without the role variable it
    // is skipped even when run.
    if (qEnvironmentVariable("QUORVIN_FILES_CHILD").isEmpty())
        GTEST_SKIP();
    TFilesChild child;
    child.Run();
}

TEST_F(FilesTest, KilledWriterLeavesTheOldFile)
{
    CopyFileEncode(
        *Base, false, Source(QStringLiteral("old.bin"), KillOld), Stored(QStringLiteral("r-big.bin")), false);
    // The parent's database is closed while the child runs and opened again after the kill.
    Close();
    auto writer = StartFilesChild(QStringLiteral("writer"), Dir.path(), QStringLiteral("0B1"));
    // Killed once the staged file exists: the copy is under way.
    QElapsedTimer timer;
    timer.start();
    bool staged = false;
    // Polls every 2 milliseconds, for up to 60 seconds and while the child runs, for a staged
    // .qvstage- file in the store.
    while (!staged && timer.elapsed() < 60000 && writer->state() != QProcess::NotRunning) {
        staged
            = !QDir(Store).entryList({ QStringLiteral(".qvstage-*") }, QDir::Files | QDir::Hidden).isEmpty();
        if (!staged)
            QThread::msleep(2);
    }
    writer->kill();
    writer->waitForFinished();
    EXPECT_TRUE(staged);
    Open();
    const QByteArray decoded = Decoded(Stored(QStringLiteral("r-big.bin")));
    // Since the child was killed while the staged file existed, the stored name still holds the
    // whole old version.
    EXPECT_EQ(decoded, KillOld) << decoded.size(); // killed before the rename
}

TEST_F(FilesTest, TwoProcessesAttachAtOnce)
{
    Close();
    auto first = StartFilesChild(QStringLiteral("A"), Dir.path(), QStringLiteral("0A1"));
    auto second = StartFilesChild(QStringLiteral("B"), Dir.path(), QStringLiteral("0B2"));
    const QStringList refusedA = ChildResult(*first).split(u',', Qt::SkipEmptyParts);
    const QStringList refusedB = ChildResult(*second).split(u',', Qt::SkipEmptyParts);
    Open();
    for (const char* role : { "A", "B" })
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(Decoded(Stored(QStringLiteral("%1-d%2.txt").arg(QLatin1String(role)).arg(i))),
                QStringLiteral("%1 distinct %2").arg(QLatin1String(role)).arg(i).toUtf8());
    // Each shared name holds exactly one child's text, and only the other child saw it refused.
    for (int s = 0; s < 20; ++s) {
        const QString name = QStringLiteral("s%1.txt").arg(s);
        SCOPED_TRACE(name.toStdString());
        const QByteArray content = Decoded(Stored(name));
        if (content == QStringLiteral("A shared %1").arg(s).toUtf8()) {
            EXPECT_FALSE(refusedA.contains(name));
            EXPECT_TRUE(refusedB.contains(name));
        } else {
            EXPECT_EQ(content, QStringLiteral("B shared %1").arg(s).toUtf8());
            EXPECT_TRUE(refusedA.contains(name));
            EXPECT_FALSE(refusedB.contains(name));
        }
    }
    // 20 refusals in all, and 2 × 200 own names + 20 shared = 420 entries, so no staged file is
    // left in the store.
    EXPECT_EQ(refusedA.size() + refusedB.size(), 20);
    EXPECT_EQ(StoreEntries().size(), 420);
}
