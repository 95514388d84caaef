/*
 * Checks the icon set against its CSV index table, the picture files in the source tree and the
 * embedded resources, and checks the layered variants built from the stored images. AllRows lists
 * every list and index the program uses. ReadTable parses the embedded index.csv into TRow values,
 * and the tests compare the two, then check image size, format and opacity at every stored size,
 * the dark style rows and their light versions, and the logging of unknown indexes. The fixture
 * builds the layer image lists before each test and frees them after, so the variant indexes
 * handed out in one test start again at 217 in the next. One test also writes a sheet of all
 * pictures for viewing.
 */
#include "common/ui/cuIconSet.h"

#include "common/cuLog.h"
#include "common/unImages.h"

#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every list and index the program names, as the table must hold them.
struct TListRows
{
    TIconList List;
    QList<int> Indexes;
};
// Kept in step with the table: a use of a new index needs an entry here and a row in index.csv, or
// TableMatchesTheNamedIndexesAndThePictures fails.
const QList<TListRows> AllRows = {
    { icl16,
        { 0, 1, 2, 3, 4, 16, 19, 22, 24, 28, 35, 42, 47, 49, 52, 53, 57, 62, 63, 64, 67, 68, 79, 81, 83, 84,
            91, 92, 94, 116, 118, 119, 141, 142, 143, 149, 157, 158, 159, 160, 161, 164, 165, 166, 169, 170,
            172, 174, 176, 177, 186, 192, 193, 194, 195, 207 } },
    { icl40,
        { 0, 1, 2, 4, 5, 6, 8, 9, 12, 13, 15, 16, 22, 23, 25, 37, 38, 41, 42, 43, 45, 46, 48, 49, 50, 53, 55,
            58, 68, 75, 87, 88, 89, 90, 97 } },
    { iclFiles, { 0, 1, 2 } },
    { iclTree, { 0, 1 } },
    { iclMime, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 } },
};
// The style rows: one dark grey glyph each.
const QList<TListRows> StyleRows = {
    { icl16, { 142, 159, 160, 169, 174 } },
    { icl40, { 12, 13, 15, 37, 45, 55 } },
};

// One data row of index.csv; the sixth column, parts, is checked for presence but not kept, and
// Style is true only for the text "1".
struct TRow
{
    QString List;
    int Index;
    QString Name;
    bool Style;
    QString Meaning;
};

// Uses EXPECT rather than ASSERT, so a bad header or a line without exactly six fields is reported
// and skipped while the remaining rows are still returned; a file that fails to open gives no
// rows.
QList<TRow> ReadTable()
{
    QFile file(QStringLiteral(":/icons/index.csv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<TRow> rows;
    // Blank lines, including the one after a final newline, are dropped; fields are split on
    // commas, so no field can hold a comma.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("list,index,name,style,meaning,parts"));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList c = lines[i].split(u',');
        EXPECT_EQ(c.size(), 6) << lines[i].toStdString();
        if (c.size() == 6)
            rows.append({ c[0], c[1].toInt(), c[2], c[3] == u'1', c[4] });
    }
    return rows;
}

// resources/icons of the source tree.
QString IconsFolder()
{
#ifdef QT_TESTCASE_SOURCEDIR
    return QDir::cleanPath(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../resources/icons"));
#else
    return QDir::cleanPath(TestDataPath(QStringLiteral("../../resources/icons")));
#endif
}

// Only fully opaque pixels count, so an image made only of half-transparent pixels counts as
// blank.
bool HasOpaquePixel(const QImage& AImage)
{
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            if (qAlpha(AImage.pixel(x, y)) == 255)
                return true;
    return false;
}

QImage Pixel(QRgb AColor)
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, AColor);
    return image;
}

// Every opaque pixel of AOver appears in AImage at the offset (clipped).
void ExpectOverlayAt(const QImage& AImage, const QImage& AOver, QPoint AAt)
{
    // Counting the compared pixels makes an overlay with no opaque pixel inside the image fail
    // instead of passing with nothing checked.
    int opaque = 0;
    for (int y = 0; y < AOver.height(); ++y)
        for (int x = 0; x < AOver.width(); ++x)
            if (qAlpha(AOver.pixel(x, y)) == 255 && AImage.rect().contains(AAt + QPoint(x, y))) {
                ++opaque;
                // ASSERT returns from this helper at the first mismatch, so a wrong overlay
                // reports one pixel rather than hundreds.
                ASSERT_EQ(AImage.pixel(AAt + QPoint(x, y)), AOver.pixel(x, y)) << x << "," << y;
            }
    EXPECT_GT(opaque, 0);
}

class IconSetTest : public ::testing::Test
{
protected:
    // Each test gets freshly built layer lists, so variants added by one test do not shift the
    // indexes expected in the next.
    void SetUp() override { CreateLayerImagesLists(); }
    void TearDown() override
    {
        // Clears the getter before freeing, so a lambda that captured a finished test's locals is
        // not kept.
        SetLayerImagesStyleGetter(nullptr);
        FreeLayerImagesLists();
    }
};

} // namespace

TEST_F(IconSetTest, EveryNamedIndexResolvesAtEverySize)
{
    for (const TListRows& list : AllRows)
        for (int index : list.Indexes) {
            // Every stored size of each list must give a square ARGB32 image with at least one
            // fully opaque pixel.
            for (int size : IconListSizes(list.List)) {
                const QImage image = IconImage(list.List, index, size);
                ASSERT_FALSE(image.isNull())
                    << IconListName(list.List).toStdString() << " " << index << " @" << size;
                EXPECT_EQ(image.size(), QSize(size, size));
                EXPECT_EQ(image.format(), QImage::Format_ARGB32);
                EXPECT_TRUE(HasOpaquePixel(image)) << IconListName(list.List).toStdString() << " " << index;
            }
            const QIcon icon = IconOf(list.List, index);
            // The QIcon carries one entry for each stored size.
            EXPECT_EQ(icon.availableSizes().size(), IconListSizes(list.List).size());
        }
    // a size between the stored ones is scaled
    EXPECT_EQ(IconImage(icl16, 0, 20).size(), QSize(20, 20));
    EXPECT_EQ(IconImage(icl40, 0, 64).size(), QSize(64, 64));
    EXPECT_EQ(IconImage(iclFiles, 0, 80).size(), QSize(80, 80));
}

TEST_F(IconSetTest, TableMatchesTheNamedIndexesAndThePictures)
{
    const QList<TRow> rows = ReadTable();
    QSet<QString> keys;
    QSet<QString> named;
    for (const TListRows& list : AllRows)
        for (int index : list.Indexes)
            named.insert(IconListName(list.List) + u'/' + QString::number(index));
    QSet<QString> needed; // "<size>/<name>.png"
    for (const TRow& row : rows) {
        // Keys take the form list name, slash, index, the same form built from IconListName for
        // AllRows, so the table's list column must match IconListName's text.
        const QString key = row.List + u'/' + QString::number(row.Index);
        EXPECT_FALSE(keys.contains(key)) << "duplicate row " << key.toStdString();
        keys.insert(key);
        // Only rows of the files list use that list's sizes; every other row needs its pictures at
        // the sizes of icl16.
        const TIconList list = row.List == u"files" ? iclFiles : icl16;
        for (int size : IconListSizes(list))
            needed.insert(QString::number(size) + u'/' + row.Name + QStringLiteral(".png"));
    }
    // Set equality means every named index has a row and every row is used; duplicates were caught
    // above.
    EXPECT_EQ(keys, named);

    // the committed pictures and the embedded ones are exactly those needed
    const QString folder = IconsFolder();
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/index.csv"))) << folder.toStdString();
    // The same set must appear in the source tree and in the compiled-in resources; the two set
    // differences report each missing and each extra file.
    for (const QString& root : { folder, QStringLiteral(":/icons") }) {
        QSet<QString> present;
        QDirIterator it(root, { QStringLiteral("*.png") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            present.insert(QDir(root).relativeFilePath(it.next()));
        for (const QString& f : needed - present)
            ADD_FAILURE() << "missing " << root.toStdString() << "/" << f.toStdString();
        for (const QString& f : present - needed)
            ADD_FAILURE() << "unused " << root.toStdString() << "/" << f.toStdString();
    }
    // the drawings of our own pictures are committed beside them
    for (const TRow& row : rows) {
        // Rows whose names carry the project's prefix need their SVG drawing under src; other rows
        // need none.
        if (row.Name.startsWith(QStringLiteral("quorvin-"))) {
            EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/src/") + row.Name + QStringLiteral(".svg")))
                << row.Name.toStdString();
        }
    }
    // A licence file must sit beside the pictures.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/LICENSE-Tango")));
}

TEST_F(IconSetTest, StyleRowsAreOneDarkGreyTurnedLight)
{
    QSet<QString> styleKeys;
    for (const TRow& row : ReadTable())
        if (row.Style)
            styleKeys.insert(row.List + u'/' + QString::number(row.Index));
    QSet<QString> expected;
    for (const TListRows& list : StyleRows)
        for (int index : list.Indexes) {
            expected.insert(IconListName(list.List) + u'/' + QString::number(index));
            for (int size : IconListSizes(list.List)) {
                const QImage image = IconImage(list.List, index, size);
                const QImage light = IconBlackToWhite(image);
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x) {
                        const QRgb p = image.pixel(x, y);
                        if (qAlpha(p) == 0)
                            continue;
                        // hi bounds the brightest channel, keeping the pixel dark, and hi - lo
                        // bounds the spread between channels, keeping it grey: for example 0x50,
                        // 0x48, 0x40 passes with hi 0x50 and a spread of 0x10.
                        const int hi = std::max({ qRed(p), qGreen(p), qBlue(p) });
                        const int lo = std::min({ qRed(p), qGreen(p), qBlue(p) });
                        ASSERT_LE(hi, 0x60) << index << " @" << size << " " << x << "," << y;
                        ASSERT_LE(hi - lo, 0x18) << index << " @" << size << " " << x << "," << y;
                        // Black-to-white inverts each channel, as DerivedPixelsAreExact shows, so
                        // a red of at most 0x60 becomes at least 255 - 0x60 = 0x9F.
                        ASSERT_GE(qRed(light.pixel(x, y)), 0x9F);
                    }
            }
        }
    // The style flags in the table must match StyleRows exactly.
    EXPECT_EQ(styleKeys, expected);
}

TEST_F(IconSetTest, UnknownIndexLogsOnceAndNeverThrows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A major log in a temporary folder captures the messages; the global log is freed before the
    // file is read.
    TLog& log = TLog::CreateMajor(dir.filePath(QStringLiteral("icons.log")), 0, 0);
    const QString fileName = log.FileName();
    // Two passes: each unknown image must be logged only on its first request, so the second pass
    // adds no lines.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(IconImage(icl16, 216, 16).isNull());
        EXPECT_TRUE(IconImage(icl16, 5000, 16).isNull());
        EXPECT_TRUE(IconImage(icl32, 0, 32).isNull());
        EXPECT_TRUE(IconImage(iclFiles, 3, 52).isNull());
        // IconOf of an already logged index adds no line, and the negative indexes and size 0
        // below return null without a line, as the expected list shows.
        EXPECT_TRUE(IconOf(icl16, 216).isNull());
        EXPECT_TRUE(IconImage(icl16, -1, 16).isNull());
        EXPECT_TRUE(IconImage(icl40, -1, 40).isNull());
        EXPECT_TRUE(IconImage(icl16, 0, 0).isNull());
    }
    FreeGlobalLog();
    const QStringList lines
        = QString::fromUtf8(ReadWholeFile(fileName)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList unknown;
    for (const QString& line : lines)
        if (line.contains(QStringLiteral("IconSet.")))
            unknown.append(line.section(u';', 3));
    EXPECT_EQ(unknown,
        QStringList({ QStringLiteral("IconSet.UnknownImage list 16 index 216"),
            QStringLiteral("IconSet.UnknownImage list 16 index 5000"),
            QStringLiteral("IconSet.UnknownImage list 32 index 0"),
            QStringLiteral("IconSet.UnknownImage list files index 3") }));
}

TEST_F(IconSetTest, DerivedPixelsAreExact)
{
    // Black-to-white inverts each channel and keeps alpha: 255 - 10 = 245, 255 - 20 = 235, 255 -
    // 30 = 225. Grey sets all three channels equal and keeps alpha 77.
    EXPECT_EQ(IconBlackToWhite(Pixel(qRgba(10, 20, 30, 128))).pixel(0, 0), qRgba(245, 235, 225, 128));
    EXPECT_EQ(IconGrayscale(Pixel(qRgba(10, 20, 31, 77))).pixel(0, 0), qRgba(20, 20, 20, 77));
    EXPECT_EQ(IconBlackToWhite(Pixel(qRgba(10, 20, 30, 128))).format(), QImage::Format_ARGB32);

    TLayerImages& l16 = *LayerImages16();
    // 24 with 177 is the first variant: 217
    ASSERT_EQ(l16.AddWithOver16(24, 177, lopTopLeft, 0, 0)->ResultImageIndex(), 217);
    const QImage badge = IconImage(icl16, 177, 16);
    const QImage person = IconImage(icl16, 24, 16);
    const QImage personBadge = IconImage(icl16, 217, 16);
    ExpectOverlayAt(personBadge, badge, { 0, 0 });
    EXPECT_EQ(personBadge.pixel(12, 12), person.pixel(12, 12)); // outside the badge's 8 x 8

    // 170 with 172 at the top left
    const int marks = l16.AddWithOver16(170, 172, lopTopLeft, 0, 0)->ResultImageIndex();
    // The second variant takes the next index, 218.
    EXPECT_EQ(marks, 218);
    ExpectOverlayAt(IconImage(icl16, marks, 16), IconImage(icl16, 172, 16), { 0, 0 });

    // a 16-pixel variant drawn at 32 doubles its shift and its overlay
    const int shifted = l16.AddWithOver16(3, 0, lopTopLeft, 4, 3)->ResultImageIndex();
    ExpectOverlayAt(IconImage(icl16, shifted, 32), IconImage(icl16, 0, 32), { 8, 6 });

    // a 16-pixel overlay at the bottom right of the 40-pixel list
    const TLayerImage* br = LayerImages40()->AddWithOver16(42, 0, lopBottomRight, 0, 0);
    // The 40-pixel list keeps its own variant count, starting at 101.
    EXPECT_EQ(br->ResultImageIndex(), 101);
    // A 16-pixel overlay at the bottom right of 40 pixels sits at 40 - 16 = 24 on each axis.
    EXPECT_EQ(QPoint(br->ShiftX(), br->ShiftY()), QPoint(24, 24));
    const QImage orders = IconImage(icl40, 101, 40);
    ExpectOverlayAt(orders, IconImage(icl16, 0, 16), { 24, 24 });
    // A pixel outside the overlay keeps the base picture.
    EXPECT_EQ(orders.pixel(10, 10), IconImage(icl40, 42, 40).pixel(10, 10));

    // black-to-white and grey variants through the registry
    int style = 3;
    // The lambda reads style by reference, so it is valid only while this test runs; TearDown
    // clears it.
    SetLayerImagesStyleGetter([&] { return style; });
    const int more = l16.AddStyleDependent(142);
    // Style variants share the counter with the overlay variants, so this one follows the shifted
    // variant.
    EXPECT_EQ(more, shifted + 1);
    // At style 3 the variant of 142 is its black-to-white image, here checked at 24 pixels.
    EXPECT_EQ(IconImage(icl16, more, 24), IconBlackToWhite(IconImage(icl16, 142, 24)));
    const int grey = l16.AddGrayscale(0);
    EXPECT_EQ(IconImage(icl16, grey, 32), IconGrayscale(IconImage(icl16, 0, 32)));
    // a variant of a variant
    const int greyBadge = l16.AddGrayscale(217);
    // Greying variant 217 greys the composed picture, badge included, not just the base.
    EXPECT_EQ(IconImage(icl16, greyBadge, 16), IconGrayscale(personBadge));
}

// An overlay variant naming neither overlay still takes its index (the base
// image unchanged), so the variants after it keep their places.
TEST_F(IconSetTest, OverlayWithoutOverlayIsTheBaseImage)
{
    TLayerImages& l16 = *LayerImages16();
    const int plain = l16.FindOrAdd(24, limOver, -1, -1, lopTopLeft, 0, 0)->ResultImageIndex();
    const int next = l16.AddWithOver16(24, 177, lopTopLeft, 0, 0)->ResultImageIndex();
    EXPECT_EQ(plain, 217);
    EXPECT_EQ(next, 218);
    // At 32 pixels too, the variant without an overlay equals the base picture pixel for pixel.
    EXPECT_EQ(IconImage(icl16, plain, 32), IconImage(icl16, 24, 32));
    ExpectOverlayAt(IconImage(icl16, next, 16), IconImage(icl16, 177, 16), { 0, 0 });
    // an overlay from the 32-pixel list, which has no named pictures, leaves the base
    const int over32 = l16.AddWithOver32(24, 0, lopTopLeft, 0, 0)->ResultImageIndex();
    EXPECT_EQ(IconImage(icl16, over32, 16), IconImage(icl16, 24, 16));
    // an index the registry never handed out is unknown
    EXPECT_TRUE(IconImage(icl16, over32 + 1, 16).isNull());
}

TEST_F(IconSetTest, EmbeddedPicturesStayUnderOneMebibyte)
{
    // Sizes of all embedded files under icons are summed, whatever their type; requiring more than
    // zero makes an empty folder fail too.
    qint64 total = 0;
    QDirIterator it(QStringLiteral(":/icons"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    EXPECT_GT(total, 0);
    EXPECT_LT(total, 1024 * 1024);
}

// Writes icon-sheet.png beside the test program for a person to look at:
// every row at its sizes on light and dark, the style rows' black-to-white
// versions and three overlays.
TEST_F(IconSetTest, WritesIconSheet)
{
    const QList<TRow> rows = ReadTable();
    // group has room for four pictures of 16, 24, 32 and 40 pixels with 6 after each, 136 in all;
    // columnWidth holds the label and three groups with 8 between them.
    const int rowHeight = 44, labelWidth = 190, group = 16 + 24 + 32 + 40 + 4 * 6,
              columnWidth = labelWidth + 3 * (group + 8);
    const int perColumn = 34;
    // Table rows plus 4 places, rounded up to whole columns of 34: 100 table rows give (100 + 4 +
    // 33) / 34 = 4 columns.
    const int columns = (int(rows.size()) + 4 + perColumn - 1) / perColumn;
    QImage sheet(columns * columnWidth, perColumn * rowHeight + 24, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xff, 0xff, 0xff));
    QPainter p(&sheet);
    p.setPen(Qt::black);
    p.drawText(4, 16, QStringLiteral("row | light | dark | black-to-white of style rows (on dark)"));

    auto place
        = [&](int n) { return QPoint((n / perColumn) * columnWidth, 24 + (n % perColumn) * rowHeight); };
    auto drawGroup = [&](QPoint at, const QColor& back, TIconList list, int index, bool blackToWhite) {
        p.fillRect(QRect(at, QSize(group, rowHeight - 2)), back);
        int x = at.x() + 3;
        for (int size : IconListSizes(list)) {
            QImage image = IconImage(list, index, size);
            if (blackToWhite)
                image = IconBlackToWhite(image);
            // the files panel's large pictures are shown at 40
            p.drawImage(QRect(x, at.y() + 1, std::min(size, 40), std::min(size, 40)), image);
            // x advances by the drawn width, so pictures above 40 take only 40 pixels of the
            // group.
            x += std::min(size, 40) + 6;
        }
    };
    int n = 0;
    for (const TRow& row : rows) {
        // Any list name other than 16, 40, files or tree is drawn from the mime list.
        const TIconList list = row.List == u"16" ? icl16
            : row.List == u"40"                  ? icl40
            : row.List == u"files"               ? iclFiles
            : row.List == u"tree"                ? iclTree
                                                 : iclMime;
        const QPoint at = place(n++);
        p.setPen(Qt::black);
        p.drawText(QRect(at.x() + 2, at.y(), labelWidth - 4, rowHeight), Qt::AlignVCenter | Qt::TextWordWrap,
            row.List + u' ' + QString::number(row.Index) + u' ' + row.Meaning);
        drawGroup(at + QPoint(labelWidth, 0), QColor(0xee, 0xee, 0xec), list, row.Index, false);
        drawGroup(at + QPoint(labelWidth + group + 8, 0), QColor(0x2e, 0x34, 0x36), list, row.Index, false);
        // Only style rows get the third group, black-to-white on dark.
        if (row.Style)
            drawGroup(at + QPoint(labelWidth + 2 * (group + 8), 0), QColor(0x2e, 0x34, 0x36), list, row.Index,
                true);
    }
    TLayerImages& l16 = *LayerImages16();
    const struct
    {
        int Base, Over;
        const char* Text;
    } overlays[] = { { 170, 172, "marks + automatic" }, { 24, 177, "person + black list" },
        { 83, 177, "organisation + black list" } };
    for (const auto& o : overlays) {
        // Each overlay is added to the freshly built list and drawn like a table row, on light and
        // on dark.
        const int index = l16.AddWithOver16(o.Base, o.Over, lopTopLeft, 0, 0)->ResultImageIndex();
        const QPoint at = place(n++);
        p.setPen(Qt::black);
        p.drawText(QRect(at.x() + 2, at.y(), labelWidth - 4, rowHeight), Qt::AlignVCenter,
            QString::fromLatin1(o.Text));
        drawGroup(at + QPoint(labelWidth, 0), QColor(0xee, 0xee, 0xec), icl16, index, false);
        drawGroup(at + QPoint(labelWidth + group + 8, 0), QColor(0x2e, 0x34, 0x36), icl16, index, false);
    }
    p.end();
    // QImage::save overwrites, so each run replaces the previous sheet.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/icon-sheet.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

TEST(IconSetNamesTest, IndexByName)
{
    // Names map to indexes within one list only: list-add is 0 in icl16 but -1 in the mime list,
    // and an unknown name also gives -1.
    EXPECT_EQ(IconIndexByName(iclMime, QStringLiteral("folder")), 0);
    EXPECT_EQ(IconIndexByName(iclMime, QStringLiteral("x-office-spreadsheet")), 16);
    EXPECT_EQ(IconIndexByName(icl16, QStringLiteral("list-add")), 0);
    EXPECT_EQ(IconIndexByName(iclMime, QStringLiteral("list-add")), -1);
    EXPECT_EQ(IconIndexByName(iclMime, QStringLiteral("no-such-picture")), -1);
    EXPECT_EQ(IconImage(iclMime, 6, 24).size(), QSize(24, 24));
}
