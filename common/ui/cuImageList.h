// The image list of the control kit: images of one fixed size kept as
// 32-bit ARGB and drawn by index, with change links and destruction
// notices; and the two pixel effects the painters apply to images.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"

#include <QImage>
#include <functional>
#include <vector>

class TCanvas;
class TCustomImageList;

enum TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };
enum TImageType { itImage, itMask };

// Told of an image list's changes (OnChange) and of its destruction
// (OnDestroy, after which the link is no longer registered). A link
// unregisters itself when destroyed.
class TChangeLink
{
    friend class TCustomImageList;

public:
    TChangeLink() = default;
    ~TChangeLink();
    TChangeLink(const TChangeLink&) = delete;
    TChangeLink& operator=(const TChangeLink&) = delete;

    TCustomImageList* Sender() const { return FSender; }
    std::function<void()> OnChange;
    std::function<void()> OnDestroy;

private:
    TCustomImageList* FSender = nullptr;
};

class TCustomImageList
{
public:
    // A list of AWidth x AHeight images (at least 1 x 1).
    TCustomImageList(int AWidth, int AHeight);
    // Tells every registered link (OnDestroy), last registered first.
    ~TCustomImageList();
    TCustomImageList(const TCustomImageList&) = delete;
    TCustomImageList& operator=(const TCustomImageList&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return int(FImages.size()); }

    // Appends the image (converted to ARGB32; an image of another size is
    // scaled to the list's size, a null one appended transparent) and
    // returns its index. A change.
    int Add(const QImage& AImage);
    // Replaces the image at the index (ignored out of range). A change.
    void Replace(int AIndex, const QImage& AImage);
    void Clear();
    // The image at the index; a null image out of range.
    QImage Image(int AIndex) const;

    // Draws the image at the index with its alpha at (AX, AY): dsFocus
    // blends it a quarter with clHighlight, disabled (AEnabled false) draws
    // it grey and lightened by half. An index out of range draws nothing.
    void Draw(TCanvas& ACanvas, int AX, int AY, int AIndex, TDrawingStyle ADrawingStyle = dsNormal,
        TImageType AImageType = itImage, bool AEnabled = true) const;

    void RegisterChanges(TChangeLink* ALink);
    void UnRegisterChanges(TChangeLink* ALink);

private:
    void Changed();
    QImage Fit(const QImage& AImage) const;

    int FWidth;
    int FHeight;
    std::vector<QImage> FImages;
    std::vector<TChangeLink*> FLinks;
};

// Every pixel becomes grey g = Round(0.3 red + 0.59 green + 0.11 blue)
// (halves to even) in all three channels; alpha is kept.
void GrayscaleBitmap(QImage& AImage);
// Every colour byte c becomes c + (AAmount x (255 - c)) div 255, limited to
// 0..255; alpha is kept.
void LightenBitmap(QImage& AImage, int AAmount);
