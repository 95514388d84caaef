/*
 * Keeps, for each image list, the derived images asked for so far and gives each new one the next
 * free index after the base images. The number of added images is an int shared with the list's
 * owner, so variants and images the owner appends itself draw from one sequence. Three
 * process-wide lists are created together and freed in reverse order; the visual style comes from
 * a getter the shell installs.
 */
#include "common/unImages.h"

TLayerImages::TLayerImages(int ABaseSize, int ABaseImageCount, int* ADynamicallyAddedImages)
    : FBaseSize(ABaseSize)
    , FBaseImageCount(ABaseImageCount)
    , FDynamicallyAddedImages(ADynamicallyAddedImages)
{
}

TLayerImages::~TLayerImages() = default;

const TLayerImage* TLayerImages::FindByResult(int AResultImageIndex) const
{
    for (const auto& item : FItems)
        if (item->FResultImageIndex == AResultImageIndex)
            return item.get();
    return nullptr;
}

const TLayerImage* TLayerImages::FindOrAdd(int ABaseImageIndex, TLayerImageModification AModification,
    int AOver16, int AOver32, TLayerOverPosition APosition, int AShiftX, int AShiftY)
{
    if (AModification == limOver) {
        // An overlay is 16 pixels when AOver16 is set, else 32; for example, a 16-pixel overlay
        // centred on a 40-pixel base shifts by (40 - 16) / 2 = 12 each way, and at the bottom
        // right by 24.
        const int overSize = AOver16 >= 0 ? 16 : 32;
        if (APosition == lopCenter) {
            AShiftX += (FBaseSize - overSize) / 2;
            AShiftY += (FBaseSize - overSize) / 2;
        } else if (APosition == lopBottomRight) {
            AShiftX += FBaseSize - overSize;
            AShiftY += FBaseSize - overSize;
        }
    }
    // The search compares the adjusted shifts, so the same overlay asked for by position or by the
    // equal explicit shift gives one entry; the position itself is not stored.
    for (const auto& item : FItems)
        if (item->FBaseImageIndex == ABaseImageIndex && item->FModification == AModification
            && item->FOver16 == AOver16 && item->FOver32 == AOver32 && item->FShiftX == AShiftX
            && item->FShiftY == AShiftY)
            return item.get();

    // The counter grows before the index is taken: with 217 base images and nothing added yet, the
    // first variant gets 217 + 1 - 1 = 217.
    ++*FDynamicallyAddedImages;
    auto item = std::make_unique<TLayerImage>();
    item->FModification = AModification;
    item->FBaseImageIndex = ABaseImageIndex;
    item->FOver16 = AOver16;
    item->FOver32 = AOver32;
    item->FShiftX = AShiftX;
    item->FShiftY = AShiftY;
    item->FResultImageIndex = FBaseImageCount + *FDynamicallyAddedImages - 1;
    const TLayerImage* added = item.get();
    FItems.push_back(std::move(item));
    // OnAdded runs after the entry is stored, so a handler calling FindByResult finds it.
    if (OnAdded)
        OnAdded(this, added);
    return added;
}

const TLayerImage* TLayerImages::AddWithOver16(
    int ABaseImageIndex, int AOver16, TLayerOverPosition AOverPosition, int AShiftX, int AShiftY)
{
    return FindOrAdd(ABaseImageIndex, limOver, AOver16, -1, AOverPosition, AShiftX, AShiftY);
}

const TLayerImage* TLayerImages::AddWithOver32(
    int ABaseImageIndex, int AOver32, TLayerOverPosition AOverPosition, int AShiftX, int AShiftY)
{
    return FindOrAdd(ABaseImageIndex, limOver, -1, AOver32, AOverPosition, AShiftX, AShiftY);
}

int TLayerImages::CountAppendedImage()
{
    ++*FDynamicallyAddedImages;
    return FBaseImageCount + *FDynamicallyAddedImages - 1;
}

int TLayerImages::AddStyleDependent(int AImageIndex)
{
    // Below style 2 no variant is made and no index is used up.
    if (LayerImagesStyle() < 2)
        return AImageIndex;
    return FindOrAdd(AImageIndex, limBlackToWhite, -1, -1, lopTopLeft, 0, 0)->ResultImageIndex();
}

int TLayerImages::AddGrayscale(int AImageIndex)
{
    return FindOrAdd(AImageIndex, limGrayscale, -1, -1, lopTopLeft, 0, 0)->ResultImageIndex();
}

namespace {

TLayerImagesStyleGetter StyleGetter;

struct TGlobalLists
{
    int Counters[3] = { 0, 0, 0 };
    std::unique_ptr<TLayerImages> Lists[3];
};
std::unique_ptr<TGlobalLists> GlobalLists;

constexpr int BaseSizes[3] = { 16, 32, 40 };
constexpr int BaseCounts[3] = { 217, 2, 101 };

} // namespace

void SetLayerImagesStyleGetter(TLayerImagesStyleGetter AGetter)
{
    StyleGetter = std::move(AGetter);
}

int LayerImagesStyle()
{
    return StyleGetter ? StyleGetter() : 0;
}

void CreateLayerImagesLists()
{
    if (GlobalLists)
        return;
    GlobalLists = std::make_unique<TGlobalLists>();
    for (int i = 0; i < 3; ++i)
        GlobalLists->Lists[i]
            = std::make_unique<TLayerImages>(BaseSizes[i], BaseCounts[i], &GlobalLists->Counters[i]);
}

void FreeLayerImagesLists()
{
    if (!GlobalLists)
        return;
    // The lists go before the struct holding their counters, which they point into.
    for (int i = 2; i >= 0; --i)
        GlobalLists->Lists[i].reset();
    GlobalLists.reset();
}

TLayerImages* LayerImages(TImageSize ASize)
{
    return GlobalLists ? GlobalLists->Lists[ASize].get() : nullptr;
}

TLayerImages* LayerImages16()
{
    return LayerImages(is16);
}
TLayerImages* LayerImages32()
{
    return LayerImages(is32);
}
TLayerImages* LayerImages40()
{
    return LayerImages(is40);
}

int LayerImagesBaseCount(TImageSize ASize)
{
    // Readable even while the lists don't exist.
    return BaseCounts[ASize];
}
