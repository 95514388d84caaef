/*
 * Provides the kit's shared image lists and styled painters, with an installable replacement. The
 * default set is built lazily on the first KitGlobals call when none is installed. It holds 16-
 * and 40-pixel image lists filled from the icon set, and painters wired to stylers and those
 * lists. Each image-list access first syncs the list, so images registered after creation are
 * appended in index order. FreeDefaultKitGlobals drops the default, and the next call builds it
 * again.
 */
#include "controls/baKitGlobals.h"

#include "common/ui/cuIconSet.h"
#include "common/ui/cuImageList.h"
#include "common/unImages.h"
#include "controls/baStyledPainter.h"

#include <memory>
#include <vector>

namespace {

// An image list that holds the icon set's pictures of one list: the base
// images, then the derived images registered so far (filled up on each
// access, in index order).
class TIconSetImageList : public TCustomImageList
{
public:
    TIconSetImageList(TIconList AList, TImageSize ASize, int APixels)
        : TCustomImageList(APixels, APixels)
        , FList(AList)
        , FSize(ASize)
        , FPixels(APixels)
    {
    }

    void Sync()
    {
        // The total is the base image count plus any derived layer images. Only the missing
        // indices are added, so repeated Sync calls append new images and never duplicate existing
        // ones.
        int total = LayerImagesBaseCount(FSize);
        if (const TLayerImages* layers = LayerImages(FSize))
            total += layers->Count();
        while (Count() < total)
            Add(IconImage(FList, Count(), FPixels));
    }

private:
    TIconList FList;
    TImageSize FSize;
    int FPixels;
};

class TDefaultKitGlobals : public IKitGlobals
{
public:
    TDefaultKitGlobals()
        : F16(icl16, is16, 16)
        , F40(icl40, is40, 40)
    {
        // The lists are filled before the painters are pointed at them.
        F16.Sync();
        F40.Sync();
        // Standard buttons: word wrap, padding 6.
        InitPainter(FStdButton, FStdButtonStyler, nullptr, { poWordWrap }, 6, 6);
        // The large standard button: padding 12 by 6, 40-pixel images above the caption.
        InitPainter(FLargeStdButton, FStdButtonStyler, &F40, { poWordWrap }, 12, 6);
        FLargeStdButton.SetLayout(ilTop);
        FLargeStdButton.SetImagesWidth(40);
        FLargeStdButton.SetImagesHeight(40);
        // Links: 16-pixel images, no accelerator characters, hand cursor.
        FWebLinkStyler.SetCursor(crHandPoint);
        FWebLinkStyler.Styles().Adapt().SetFillKind(fkClear);
        InitPainter(FWebLink, FWebLinkStyler, &F16, { poNoAccelChar }, 0, 0);
        // Small tool buttons: 16-pixel images, padding 4.
        InitPainter(FSmallButton, FButtonStyler, &F16, {}, 4, 4);
        // Information: word wrap, solid fill.
        FInfoStyler.Style().SetFillKind(fkSolid);
        InitPainter(FInfo, FInfoStyler, nullptr, { poWordWrap }, 0, 0);
        // Expanders: 16-pixel images, hand cursor.
        FExpandStyler.SetCursor(crHandPoint);
        InitPainter(FExpand, FExpandStyler, &F16, {}, 0, 0);
    }
    ~TDefaultKitGlobals() override
    {
        // Each painter is detached from its images and styler before the members are destroyed.
        for (TStyledPainter* p :
            { &FStdButton, &FLargeStdButton, &FWebLink, &FSmallButton, &FInfo, &FExpand }) {
            p->SetImages(nullptr);
            p->SetStyler(nullptr);
        }
    }

    TCustomImageList* iml16() override
    {
        F16.Sync();
        return &F16;
    }
    TCustomImageList* iml40() override
    {
        F40.Sync();
        return &F40;
    }
    TStyledPainter* StdButtonPainter() override { return &FStdButton; }
    TStyledPainter* WebLinkPainter() override { return &FWebLink; }
    TStyledPainter* SmallButtonPainter() override { return &FSmallButton; }
    TStyledPainter* LargeStdButtonPainter() override { return &FLargeStdButton; }
    TStyledPainter* ExpandPainter() override { return &FExpand; }
    TStyledPainter* InfoPainter() override { return &FInfo; }

private:
    static void InitPainter(TStyledPainter& APainter, TStyler& AStyler, TCustomImageList* AImages,
        TPainterOptions AOptions, int APadX, int APadY)
    {
        APainter.SetStyler(&AStyler);
        APainter.SetImages(AImages);
        APainter.SetOptions(AOptions);
        APainter.Padding().SetBounds(APadX, APadY, APadX, APadY);
    }

    TIconSetImageList F16;
    TIconSetImageList F40;
    TPushStyler FStdButtonStyler;
    TPushStyler FWebLinkStyler;
    TPushStyler FButtonStyler;
    TStaticStyler FInfoStyler;
    TStaticStyler FExpandStyler;
    TStyledPainter FStdButton;
    TStyledPainter FLargeStdButton;
    TStyledPainter FWebLink;
    TStyledPainter FSmallButton;
    TStyledPainter FInfo;
    TStyledPainter FExpand;
};

IKitGlobals* GInstalled = nullptr;
std::unique_ptr<TDefaultKitGlobals>& Default()
{
    static std::unique_ptr<TDefaultKitGlobals> instance;
    return instance;
}

} // namespace

// An installed object always wins over the default. The default is built only when first needed.
IKitGlobals& KitGlobals()
{
    if (GInstalled)
        return *GInstalled;
    if (!Default())
        Default() = std::make_unique<TDefaultKitGlobals>();
    return *Default();
}

IKitGlobals* SetKitGlobals(IKitGlobals* AGlobals)
{
    // Only the pointer is stored and swapped, and the previous one is returned. Passing null makes
    // KitGlobals use the default again.
    IKitGlobals* before = GInstalled;
    GInstalled = AGlobals;
    return before;
}

void FreeDefaultKitGlobals()
{
    // Any later KitGlobals call without an installed object builds a fresh default.
    Default().reset();
}
