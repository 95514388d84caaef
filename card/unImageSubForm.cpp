/*
 * Edits an image field held as the bytes of a picture file in FStream. ShowValues and ApplyValues
 * move those bytes between the field and the form. After each change to the bytes, the read-only
 * state or the limits, Refresh re-derives the menu states and FShown, which holds the decoded
 * picture or a placeholder. New pictures come in through SetFromStream, which OpenClick uses and
 * which scales a picture down to the limits and re-encodes it. Only SetFromStream and ClearClick
 * fire OnChange; ShowValues does not.
 */
#include "card/unImageSubForm.h"

#include "card/unImageForm.h"
#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baAppCmpns.h"
#include "controls/baKitGlobals.h"
#include "controls/umUniversalImage.h"
#include "engine/unQelBlobFields.h"
#include "generated/cuIconNames.h"
#include "shell/base/unUtils.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <climits>

namespace {

// This margin separates the dotted frame from the picture box that ShownRect fits into.
constexpr int ImagePadding = 1;
const QColor FrameColor(0xDF, 0xDF, 0xDF);
inline constexpr TLocalizedText SChooseImageHint { u"Click to choose a picture...",
    u"Нажмите, чтобы выбрать изображение..." };
inline constexpr TLocalizedText SImageTooLarge {
    u"The picture is larger than the allowed size of %1x%2. It is scaled down proportionally to fit "
    u"the allowed size",
    u"Размер изображения выходит за допустимый размер %1x%2. Изображение будет пропорционально уменьшено, "
    u"чтобы вписаться в допустимый размер"
};
inline constexpr TLocalizedText SPictures { u"Pictures", u"Картинки" };

} // namespace

// The embedded pictures of a static library are registered by hand, once.
static void InitImagesResource()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(unImageSubForm);
        return true;
    }();
    (void)done;
}

QImage ImagePlaceholder(const QString& AName)
{
    InitImagesResource();
    // The comparison ignores case, but the path uses the listed spelling, so "noimageperson" loads
    // ":/images/NoImagePerson.png".
    for (const char* name : { "NoImagePerson", "NoImageAny" })
        if (AName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QImage(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)));
    return QImage();
}

TImageSubForm::TImageSubForm(QWidget* AParent)
    : QWidget(AParent)
{
    // The pointer cursor and the hint go with the left-click behaviour in mouseReleaseEvent.
    resize(DesignedWidth, DesignedHeight);
    setCursor(Qt::PointingHandCursor);
    setToolTip(GetLocalizedString(SChooseImageHint));

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    miOpen = pm1->addAction(GetLocalizedString({ u"Choose...", u"Выбрать..." }));
    miOpen->setIcon(ImageIcon(KitGlobals().iml40(), Icon40::OpenFolder));
    connect(miOpen, &QAction::triggered, this, [this] { RunGuarded([this] { OpenClick(); }); });
    miView = pm1->addAction(GetLocalizedString({ u"View", u"Просмотр" }));
    connect(miView, &QAction::triggered, this, [this] { RunGuarded([this] { ViewClick(); }); });
    N3 = pm1->addSeparator();
    miClear = pm1->addAction(GetLocalizedString({ u"Clear", u"Очистить" }));
    miClear->setIcon(ImageIcon(KitGlobals().iml40(), Icon40::Delete));
    connect(miClear, &QAction::triggered, this, [this] { RunGuarded([this] { ClearClick(); }); });
    // Refreshing here makes the menu states and the placeholder valid before Initialize runs; with
    // FIsPerson still false, that placeholder is NoImageAny.
    Refresh();
}

TImageSubForm::~TImageSubForm() = default;

void TImageSubForm::Initialize(bool AIsPerson, int AImageMaxWidth, int AImageMaxHeight)
{
    WriteLog(QStringLiteral("ImageSubForm.Initialize"));
    FIsPerson = AIsPerson;
    FImageMaxWidth = AImageMaxWidth;
    FImageMaxHeight = AImageMaxHeight;
    Refresh();
}

void TImageSubForm::ShowValues(TQelImageField* AField)
{
    // Replaces the bytes without firing OnChange, so loading a record does not count as an edit.
    FStream = AField->GetAsStream();
    Refresh();
}

void TImageSubForm::ApplyValues(TQelImageField* AField)
{
    // The bytes are written back as held, empty after a clear.
    AField->SetAsStream(FStream);
}

void TImageSubForm::SetReadOnly(bool AValue)
{
    FReadOnly = AValue;
    Refresh();
}

void TImageSubForm::Refresh()
{
    // Read-only mode blocks Open and Clear; View needs a picture. The default action is View when
    // there is a picture, otherwise Open.
    const bool hasPicture = HasValue();
    miOpen->setEnabled(!FReadOnly);
    miView->setEnabled(hasPicture);
    miClear->setEnabled(!FReadOnly && hasPicture);
    pm1->setDefaultAction(hasPicture ? miView : miOpen);

    // FShown is reset first so that bytes which fail to decode leave the box showing only its
    // frame.
    FShown = QImage();
    if (hasPicture) {
        try {
            // The buffer reads FStream in place, without copying it.
            QBuffer buffer(&FStream);
            buffer.open(QIODevice::ReadOnly);
            TUniversalImage image;
            image.LoadFromStream(buffer);
            if (!image.IsEmpty())
                FShown = *image.Image();
        } catch (const std::exception& e) {
            // The bytes stay; the box shows nothing and keeps working.
            HandleException(e);
        }
    } else {
        FShown = ImagePlaceholder(FIsPerson ? QStringLiteral("NoImagePerson") : QStringLiteral("NoImageAny"));
    }
    update();
}

QRect TImageSubForm::ShownRect() const
{
    if (FShown.isNull())
        return QRect();
    const QRect box = rect().adjusted(ImagePadding, ImagePadding, -ImagePadding, -ImagePadding);
    // Take a 274x248 widget, which gives a 272x246 box at (1, 1). A 544x246 picture shrinks to
    // 272x123 at top 1 + 61 = 62. The placeholder is never scaled.
    QSize size = FShown.size();
    // Only a picture larger than the box shrinks; everything else keeps its
    // own size.
    if (HasValue() && (size.width() > box.width() || size.height() > box.height()))
        size = size.scaled(box.size(), Qt::KeepAspectRatio);
    return QRect(
        QPoint(box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2),
        size);
}

void TImageSubForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPen pen(FrameColor);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    // Shrinking by one pixel keeps the right and bottom lines of the frame inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!FShown.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(ShownRect(), FShown);
    }
}

void TImageSubForm::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // A release outside the widget, or by any other button, goes to the base handler.
    if (AEvent->button() != Qt::LeftButton || !rect().contains(AEvent->position().toPoint())) {
        QWidget::mouseReleaseEvent(AEvent);
        return;
    }
    // The click views an existing picture, otherwise opens the chooser. When read-only with no
    // picture, it does nothing.
    RunGuarded([this] {
        if (miView->isEnabled())
            ViewClick();
        else if (miOpen->isEnabled())
            OpenClick();
    });
}

void TImageSubForm::contextMenuEvent(QContextMenuEvent* AEvent)
{
    // The menu pops up even in read-only mode; Refresh has already disabled the items that do not
    // apply.
    pm1->popup(AEvent->globalPos());
}

void TImageSubForm::FireChange()
{
    if (FOnChange)
        FOnChange();
}

void TImageSubForm::SetFromStream(
    QIODevice& AStream, bool AInformImageCrop, int AImageMaxWidth, int AImageMaxHeight)
{
    // Log the start.
    WriteLog(QStringLiteral("ImageSubForm.SetFromStream.Begin ") + QString::number(AStream.size()));
    // Where no limit is passed the form's limits stand in; a limit still not positive bounds
    // nothing.
    int maxWidth = AImageMaxWidth > 0 ? AImageMaxWidth : FImageMaxWidth;
    int maxHeight = AImageMaxHeight > 0 ? AImageMaxHeight : FImageMaxHeight;
    // With 0, 0 passed and form limits of 640x480, the bounds are 640x480. If the form's limits
    // are also 0, both bounds are INT_MAX.
    const int boundWidth = maxWidth > 0 ? maxWidth : INT_MAX;
    const int boundHeight = maxHeight > 0 ? maxHeight : INT_MAX;

    // Decoded from the stream's position, which is restored after.
    const qint64 start = AStream.pos();
    TUniversalImage image;
    {
        // The busy cursor covers only the decoding. The rewind sits inside the block, so the
        // position is restored whether decoding succeeded or not.
        TBusyCursor busy;
        try {
            image.LoadFromStream(AStream);
        } catch (const std::exception&) {
            // Refused by the readers: nothing decodable.
            image.Clear();
        }
        AStream.seek(start);
    }
    // Decode; nothing decodable changes nothing.
    if (image.IsEmpty())
        return;

    // Reduce to the limits when larger.
    FStream.clear();
    // The decoded size is taken before FStream is reused; FStream was cleared only after decoding
    // proved the stream holds a picture.
    int width = image.Width();
    int height = image.Height();
    if (!FitSizeProportionally(width, height, boundWidth, boundHeight)) {
        // With no reduction, the bytes are kept exactly as given, read from the start position,
        // and the stream is rewound again.
        FStream = AStream.readAll();
        AStream.seek(start);
    } else {
        // Tell of a crop.
        WriteLog(QStringLiteral("ImageSubForm.SetFromStream.CropImageSize"));
        if (AInformImageCrop)
            ShowMessageBox(FormatLocalizedString(
                               SImageTooLarge, { QString::number(maxWidth), QString::number(maxHeight) }),
                QString(), MB_OK | MB_ICONINFORMATION);
        // A very thin picture keeps at least one pixel across.
        width = std::max(width, 1);
        height = std::max(height, 1);
        QImage picture = *image.Image();
        FitBitmapIntoBox(picture, width, height);
        TUniversalImage reduced;
        *reduced.AddImage() = picture;
        // Both encodings are written and the smaller one is kept; on equal sizes PNG wins.
        QBuffer png, jpeg;
        png.open(QIODevice::WriteOnly);
        jpeg.open(QIODevice::WriteOnly);
        reduced.SaveAsPng(png);
        reduced.SaveAsJpeg(jpeg);
        FStream = jpeg.data().size() < png.data().size() ? jpeg.data() : png.data();
        WriteLog(QStringLiteral("ImageSubForm.SetFromStream.NewSize ") + QString::number(FStream.size()));
    }
    // Show and report the change.
    Refresh();
    FireChange();
    WriteLog(QStringLiteral("ImageSubForm.SetFromStream.End"));
}

void TImageSubForm::OpenClick()
{
    TOpenSaveDialog dialog;
    dialog.Options.Include(osoOpenNoAllFiles);
    for (const char* ext : { "bmp", "jpeg", "jpg", "jpe", "jfif", "png" })
        dialog.FileFilters().AddFilter(QLatin1String(ext), GetLocalizedString(SPictures));
    if (!dialog.ExecuteOpen())
        return;
    QFile file(dialog.FileName);
    // A file that cannot be opened raises with its shown path and the system's reason.
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
            FormatLocalizedString(SCannotOpenFile, { ShownPath(dialog.FileName), file.errorString() }));
    // Passing 0, 0 applies the form's own limits, and a scaled-down picture is announced to the
    // user.
    SetFromStream(file, true, 0, 0);
}

void TImageSubForm::ViewClick()
{
    if (!HasValue())
        return;
    QBuffer buffer(&FStream);
    buffer.open(QIODevice::ReadOnly);
    // LoadPicture reads the buffer before this call returns, so the local buffer may end here. The
    // viewer only turns its own copy, so FStream never changes.
    ImageFormExecuteEx(GetLocalizedString({ u"View", u"Просмотр" }), QString(), &buffer, false);
}

void TImageSubForm::ClearClick()
{
    // Emptying the bytes makes Refresh show the placeholder, and the change is reported like a
    // newly chosen picture.
    FStream.clear();
    Refresh();
    FireChange();
}
