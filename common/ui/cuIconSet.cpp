/*
 * Looks up icon pictures by list and index, using a CSV table and PNG resources built into the
 * program, and scales and caches them. Table() builds one heap object on its first call, holding
 * the name map, the image cache and the set of misses already logged; every lookup goes through
 * it. IconImage sends indices below a list's base count to the name table and Picture. Indices at
 * or above it go to Variant, which fetches the base image through IconImage and then recolours it
 * or lays an overlay over it. IconOf collects a picture at every stored size.
 */
#include "common/ui/cuIconSet.h"

#include "common/cuLog.h"
#include "common/unImages.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSet>

static void InitIconResources()
{
    // the resource lives in a static library: register it explicitly
    Q_INIT_RESOURCE(cuIconSet);
}

namespace {

struct TIconTable
{
    QHash<QString, QString> Names; // "list/index" -> picture name
    QHash<QString, QImage> Pictures; // "size/name" -> image (null: missing)
    QSet<QString> Logged; // "list/index" already reported
};

QString Key(TIconList AList, int AIndex)
{
    return IconListName(AList) + u'/' + QString::number(AIndex);
}

TIconTable& Table()
{
    // Created once and never freed. When the table cannot be opened the pointer is still set, so
    // reading is not retried and lookups find no names.
    static TIconTable* table = nullptr;
    if (table)
        return *table;
    table = new TIconTable; // lives for the whole run
    InitIconResources();
    QFile file(QStringLiteral(":/icons/index.csv"));
    if (!file.open(QIODevice::ReadOnly)) {
        WriteLogError(QStringLiteral("IconSet.NoTable"));
        return *table;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Row 0 is skipped as a header. Each later row needs a list name, a non-negative index and a
    // non-empty picture name in its first three cells; further cells are ignored. For example,
    // "16,5,open" maps "16/5" to "open".
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const QStringList cells = line.split(u',');
        bool ok = false;
        const int index = cells.size() >= 3 ? cells[1].toInt(&ok) : -1;
        if (!ok || index < 0 || cells[2].isEmpty()) {
            WriteLogWarning(QStringLiteral("IconSet.BadRow ") + line);
            continue;
        }
        // A later row with the same list and index replaces the earlier one.
        table->Names.insert(cells[0] + u'/' + QString::number(index), cells[2]);
    }
    return *table;
}

void LogUnknown(TIconList AList, int AIndex)
{
    TIconTable& table = Table();
    const QString key = Key(AList, AIndex);
    // One warning per list and index, however often the miss repeats.
    if (table.Logged.contains(key))
        return;
    table.Logged.insert(key);
    WriteLogWarning(
        QStringLiteral("IconSet.UnknownImage list %1 index %2").arg(IconListName(AList)).arg(AIndex));
}

// The stored picture of the name at the stored size; null when missing.
QImage Stored(const QString& AName, int AStoredSize)
{
    TIconTable& table = Table();
    const QString key = QString::number(AStoredSize) + u'/' + AName;
    auto it = table.Pictures.constFind(key);
    if (it != table.Pictures.constEnd())
        return *it;
    QImage image(QStringLiteral(":/icons/%1/%2.png").arg(AStoredSize).arg(AName));
    if (!image.isNull())
        image = image.convertToFormat(QImage::Format_ARGB32);
    table.Pictures.insert(key, image);
    return image;
}

// The picture scaled to ASize: stored sizes as they are, others from the
// nearest larger stored size (else the largest).
QImage Picture(TIconList AList, const QString& AName, int ASize)
{
    const QList<int> sizes = IconListSizes(AList);
    // With sizes 16, 24, 32, 40: ASize 20 is scaled down from 24, and ASize 48 is scaled up from
    // 40, the largest.
    int from = sizes.last();
    for (int s : sizes)
        if (s >= ASize) {
            from = s;
            break;
        }
    QImage image = Stored(AName, from);
    if (image.isNull())
        return image;
    // A request at a stored size is returned unscaled.
    if (image.width() != ASize || image.height() != ASize)
        image = image.scaled(ASize, ASize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    return image;
}

TLayerImages* LayerList(TIconList AList)
{
    switch (AList) {
    case icl16:
        return LayerImages16();
    case icl32:
        return LayerImages32();
    case icl40:
        return LayerImages40();
    default:
        return nullptr;
    }
}

int BaseCount(TIconList AList)
{
    switch (AList) {
    case icl16:
        return LayerImagesBaseCount(is16);
    case icl32:
        return LayerImagesBaseCount(is32);
    case icl40:
        return LayerImagesBaseCount(is40);
    default:
        return -1;
    }
}

// Scales a length in pixels of the list's base size to ASize.
int ScaleLength(int ALength, int ABaseSize, int ASize)
{
    return qRound(double(ALength) * ASize / ABaseSize);
}

QImage Variant(TIconList AList, int AIndex, int ASize)
{
    const TLayerImages* list = LayerList(AList);
    // An entry is accepted only when its base index lies below AIndex. Since each step then goes
    // to a lower index, the recursion through IconImage ends.
    const TLayerImage* entry = list ? list->FindByResult(AIndex) : nullptr;
    // a variant is always registered after its base image
    if (!entry || entry->BaseImageIndex() < 0 || entry->BaseImageIndex() >= AIndex) {
        LogUnknown(AList, AIndex);
        return QImage();
    }
    // Fetched at the requested size through IconImage, so the base may itself be a variant.
    QImage base = IconImage(AList, entry->BaseImageIndex(), ASize);
    if (base.isNull())
        return base;
    switch (entry->Modification()) {
    case limBlackToWhite:
        return IconBlackToWhite(base);
    case limGrayscale:
        return IconGrayscale(base);
    case limOver:
        break;
    }
    // With neither overlay the variant is the base image unchanged: it still
    // takes its index, so the variants after it keep theirs.
    QImage over;
    const int baseSize = list->BaseSize();
    // Over16 is used before Over32. The overlay's size and shift are scaled from the list's base
    // size: with base 32 and ASize 16, a 16-pixel overlay is drawn at 8 pixels and a shift of 10
    // becomes 5.
    if (entry->Over16() >= 0)
        over = IconImage(icl16, entry->Over16(), ScaleLength(16, baseSize, ASize));
    else if (entry->Over32() >= 0)
        over = IconImage(icl32, entry->Over32(), ScaleLength(32, baseSize, ASize));
    if (over.isNull())
        return base;
    // QPainter draws into a premultiplied copy; the inner scope ends the painter before the copy
    // is converted back.
    QImage canvas = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&canvas);
        painter.drawImage(QPoint(ScaleLength(entry->ShiftX(), baseSize, ASize),
                              ScaleLength(entry->ShiftY(), baseSize, ASize)),
            over);
    }
    return canvas.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QString IconListName(TIconList AList)
{
    switch (AList) {
    case icl16:
        return QStringLiteral("16");
    case icl32:
        return QStringLiteral("32");
    case icl40:
        return QStringLiteral("40");
    case iclFiles:
        return QStringLiteral("files");
    case iclTree:
        return QStringLiteral("tree");
    case iclMime:
        return QStringLiteral("mime");
    }
    return QString::number(int(AList));
}

QList<int> IconListSizes(TIconList AList)
{
    if (AList == iclFiles)
        return { 52, 104 };
    return { 16, 24, 32, 40 };
}

QImage IconImage(TIconList AList, int AIndex, int ASize)
{
    if (AIndex < 0 || ASize < 1)
        return QImage();
    // Values outside the enumeration are logged like unknown indices.
    if (AList < icl16 || AList > iclMime) {
        LogUnknown(AList, AIndex);
        return QImage();
    }
    const int baseCount = BaseCount(AList);
    // BaseCount is -1 for lists without layered images, so every index of those lists goes to the
    // name table.
    if (baseCount >= 0 && AIndex >= baseCount)
        return Variant(AList, AIndex, ASize);
    const QString name = Table().Names.value(Key(AList, AIndex));
    QImage image = name.isEmpty() ? QImage() : Picture(AList, name, ASize);
    if (image.isNull())
        LogUnknown(AList, AIndex);
    return image;
}

int IconIndexByName(TIconList AList, const QString& AName)
{
    const QString prefix = IconListName(AList) + u'/';
    int result = -1;
    const TIconTable& table = Table();
    // The whole table is scanned. Hash order is arbitrary, so the smallest matching index is kept.
    for (auto it = table.Names.constBegin(); it != table.Names.constEnd(); ++it) {
        if (it.value() != AName || !it.key().startsWith(prefix))
            continue;
        bool ok = false;
        const int index = it.key().mid(prefix.size()).toInt(&ok);
        if (ok && (result < 0 || index < result))
            result = index;
    }
    return result;
}

QIcon IconOf(TIconList AList, int AIndex)
{
    QIcon icon;
    for (int size : IconListSizes(AList)) {
        const QImage image = IconImage(AList, AIndex, size);
        // A single missing size makes the whole icon null rather than partial.
        if (image.isNull())
            return QIcon();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QImage IconBlackToWhite(const QImage& AImage)
{
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] ^= 0x00FFFFFFu;
    }
    return image;
}

QImage IconGrayscale(const QImage& AImage)
{
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            // The integer mean truncates: 10, 20 and 31 give 20.
            const int mean = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
            line[x] = qRgba(mean, mean, mean, qAlpha(p));
        }
    }
    return image;
}
