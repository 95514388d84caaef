/*
 * Keeps a list of ARGB32 images of one size and tells registered change links when the list
 * changes. Each image is fitted to the list's size when it is added or replaced. Draw recolours a
 * copy for mask, disabled or selected drawing before handing it to the canvas. A list and its
 * links point at each other: RegisterChanges and UnRegisterChanges keep FLinks and each link's
 * FSender in step, a link unregisters itself when destroyed, and a list being destroyed clears
 * every link's sender and calls its OnDestroy.
 */
#include "common/ui/cuImageList.h"

#include "common/cuSysUtils.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuStyleColors.h"

#include <QPainter>
#include <algorithm>

TChangeLink::~TChangeLink()
{
    // The link takes itself out of the list, so the list cannot call it after it is gone.
    if (FSender)
        FSender->UnRegisterChanges(this);
}

TCustomImageList::TCustomImageList(int AWidth, int AHeight)
    : FWidth(std::max(1, AWidth))
    , FHeight(std::max(1, AHeight))
{
}

TCustomImageList::~TCustomImageList()
{
    while (!FLinks.empty()) {
        // Each link is removed before OnDestroy runs, so the handler sees a link that is already
        // detached and the loop never visits it twice.
        TChangeLink* link = FLinks.back();
        FLinks.pop_back();
        link->FSender = nullptr;
        if (link->OnDestroy)
            link->OnDestroy();
    }
}

void TCustomImageList::Changed()
{
    // Works on a copy and checks membership again before each call. A handler that unregisters
    // links therefore neither disturbs the loop nor has a removed link called.
    const std::vector<TChangeLink*> links = FLinks;
    for (TChangeLink* link : links)
        if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end() && link->OnChange)
            link->OnChange();
}

QImage TCustomImageList::Fit(const QImage& AImage) const
{
    // A null image becomes a transparent slot of the list's size, so the indices after it stay in
    // place.
    if (AImage.isNull()) {
        QImage empty(FWidth, FHeight, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        return empty;
    }
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    if (image.width() != FWidth || image.height() != FHeight)
        image = image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    return image;
}

int TCustomImageList::Add(const QImage& AImage)
{
    FImages.push_back(Fit(AImage));
    Changed();
    return Count() - 1;
}

void TCustomImageList::Replace(int AIndex, const QImage& AImage)
{
    if (AIndex < 0 || AIndex >= Count())
        return;
    FImages[size_t(AIndex)] = Fit(AImage);
    Changed();
}

void TCustomImageList::Clear()
{
    // Clearing an empty list sends no change.
    if (FImages.empty())
        return;
    FImages.clear();
    Changed();
}

QImage TCustomImageList::Image(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return QImage();
    return FImages[size_t(AIndex)];
}

void TCustomImageList::Draw(TCanvas& ACanvas, int AX, int AY, int AIndex, TDrawingStyle ADrawingStyle,
    TImageType AImageType, bool AEnabled) const
{
    if (AIndex < 0 || AIndex >= Count())
        return;
    // The copy is edited, and the stored image stays unchanged because scanLine detaches the
    // shared data.
    QImage image = FImages[size_t(AIndex)];
    // Mask drawing comes before disabled drawing, which comes before highlight drawing.
    if (AImageType == itMask) {
        // the shape in black
        for (int y = 0; y < image.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgba(0, 0, 0, qAlpha(line[x]));
        }
    } else if (!AEnabled) {
        GrayscaleBitmap(image);
        // A disabled image is made grey, then moved about halfway toward white.
        LightenBitmap(image, 128);
    } else if (ADrawingStyle == dsFocus || ADrawingStyle == dsSelected) {
        const TColor h = StyleColorToRGB(clHighlight);
        for (int y = 0; y < image.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = line[x];
                // Each channel is three quarters image and one quarter highlight: red 200 with
                // highlight red 0 gives 150.
                line[x] = qRgba((qRed(p) * 3 + GetRValue(h)) / 4, (qGreen(p) * 3 + GetGValue(h)) / 4,
                    (qBlue(p) * 3 + GetBValue(h)) / 4, qAlpha(p));
            }
        }
    }
    ACanvas.Draw(AX, AY, image);
}

void TCustomImageList::RegisterChanges(TChangeLink* ALink)
{
    if (!ALink)
        return;
    // A link registered with another list is removed from it first, so a link belongs to one list
    // at a time.
    if (ALink->FSender && ALink->FSender != this)
        ALink->FSender->UnRegisterChanges(ALink);
    // Registering the same link twice adds it once.
    if (std::find(FLinks.begin(), FLinks.end(), ALink) == FLinks.end())
        FLinks.push_back(ALink);
    ALink->FSender = this;
}

void TCustomImageList::UnRegisterChanges(TChangeLink* ALink)
{
    const auto it = std::find(FLinks.begin(), FLinks.end(), ALink);
    if (it == FLinks.end())
        return;
    FLinks.erase(it);
    ALink->FSender = nullptr;
}

void GrayscaleBitmap(QImage& AImage)
{
    if (AImage.isNull())
        return;
    // ARGB32 and RGB32 both store one 32-bit QRgb per pixel, so the cast below holds; other
    // formats are converted first.
    if (AImage.format() != QImage::Format_ARGB32 && AImage.format() != QImage::Format_RGB32)
        AImage = AImage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < AImage.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(AImage.scanLine(y));
        for (int x = 0; x < AImage.width(); ++x) {
            const QRgb p = line[x];
            // Weighted sum of the channels: pure red gives 0.3 × 255 = 76.5 before rounding. The
            // clamp keeps the result within 0 to 255.
            const int g = int(Round(0.3 * qRed(p) + 0.59 * qGreen(p) + 0.11 * qBlue(p)));
            const int c = std::clamp(g, 0, 255);
            line[x] = qRgba(c, c, c, qAlpha(p));
        }
    }
}

void LightenBitmap(QImage& AImage, int AAmount)
{
    if (AImage.isNull())
        return;
    if (AImage.format() != QImage::Format_ARGB32 && AImage.format() != QImage::Format_RGB32)
        AImage = AImage.convertToFormat(QImage::Format_ARGB32);
    // Moves each channel toward 255 by AAmount/255 of its remaining distance: with 128, a channel
    // of 0 gives 128 and 200 gives 227.
    auto lighten = [AAmount](int c) { return std::clamp(c + (AAmount * (255 - c)) / 255, 0, 255); };
    for (int y = 0; y < AImage.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(AImage.scanLine(y));
        for (int x = 0; x < AImage.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(lighten(qRed(p)), lighten(qGreen(p)), lighten(qBlue(p)), qAlpha(p));
        }
    }
}
