// Layered image lists: for each of the three image sizes (16, 32 and 40
// pixels), the derived images asked for so far (a base image with an
// overlay laid over it, its black-to-white or its grey version). The first
// request for a variant describes it and hands out the next image index;
// the owner of the image list draws the variant into the list when told
// (OnAdded); later requests for the same variant return the same index.
// No pixels here: the icon set (common/ui/cuIconSet) draws the variants.
//
// User interface thread only; nothing is locked.
#pragma once

#include <functional>
#include <memory>
#include <vector>

enum TImageSize { is16, is32, is40 };
enum TLayerImageModification { limOver, limBlackToWhite, limGrayscale };
enum TLayerOverPosition { lopTopLeft, lopCenter, lopBottomRight };

class TLayerImages;

// One derived image. A new entry has every index and shift at -1.
class TLayerImage
{
public:
    TLayerImageModification Modification() const { return FModification; }
    int BaseImageIndex() const { return FBaseImageIndex; }
    // Index of the overlay in the 16-pixel list; -1 none.
    int Over16() const { return FOver16; }
    // Index of the overlay in the 32-pixel list; -1 none.
    int Over32() const { return FOver32; }
    // The overlay's offset inside the base image, in pixels of the list.
    int ShiftX() const { return FShiftX; }
    int ShiftY() const { return FShiftY; }
    // The index the variant has in the image list.
    int ResultImageIndex() const { return FResultImageIndex; }

private:
    friend class TLayerImages;
    TLayerImageModification FModification = limOver;
    int FBaseImageIndex = -1;
    int FOver16 = -1;
    int FOver32 = -1;
    int FShiftX = -1;
    int FShiftY = -1;
    int FResultImageIndex = -1;
};

// (Sender, the new entry): called once for every entry added after the
// handler was set; the entry stays owned by the sender.
using TLayerImagesAddedEvent = std::function<void(TLayerImages* Sender, const TLayerImage* ALayerImage)>;

// The derived images of one image list, in the order they were added.
// Owns its entries; entries are never removed.
class TLayerImages
{
public:
    // ABaseSize: the list's image size in pixels; ABaseImageCount: the
    // images the list holds before any variant; ADynamicallyAddedImages:
    // the counter of variants added so far, shared with the owner of the
    // image list (not owned; must outlive this object).
    TLayerImages(int ABaseSize, int ABaseImageCount, int* ADynamicallyAddedImages);
    ~TLayerImages();
    TLayerImages(const TLayerImages&) = delete;
    TLayerImages& operator=(const TLayerImages&) = delete;

    int BaseSize() const { return FBaseSize; }
    int BaseImageCount() const { return FBaseImageCount; }
    int DynamicallyAddedImages() const { return *FDynamicallyAddedImages; }
    int Count() const { return int(FItems.size()); }
    const TLayerImage* Items(int AIndex) const { return FItems.at(AIndex).get(); }
    // The entry whose ResultImageIndex is AResultImageIndex; nullptr when
    // there is none.
    const TLayerImage* FindByResult(int AResultImageIndex) const;

    TLayerImagesAddedEvent OnAdded;

    // The entry for the variant, added when it is new: for limOver the
    // position adds to the shifts (lopCenter half, lopBottomRight all of
    // the base size less the overlay's size, 16 when AOver16 >= 0, else
    // 32); an equal entry is searched in order and returned; otherwise the
    // shared counter grows, the new entry gets base count + counter - 1 and
    // OnAdded is fired.
    const TLayerImage* FindOrAdd(int ABaseImageIndex, TLayerImageModification AModification, int AOver16,
        int AOver32, TLayerOverPosition APosition, int AShiftX, int AShiftY);

    // The base image with the 16-pixel image AOver16 laid over it at the
    // position plus the shift.
    const TLayerImage* AddWithOver16(
        int ABaseImageIndex, int AOver16, TLayerOverPosition AOverPosition, int AShiftX, int AShiftY);
    // The same with an overlay from the 32-pixel list.
    const TLayerImage* AddWithOver32(
        int ABaseImageIndex, int AOver32, TLayerOverPosition AOverPosition, int AShiftX, int AShiftY);
    // The owner of the image list appended an image of its own (a shell
    // icon) after the variants: the shared counter grows, so later variants
    // keep landing at their ResultImageIndex. Returns the index the image
    // has in the list.
    int CountAppendedImage();
    // With the application's style at 2 or more, the index of the
    // black-to-white variant of AImageIndex; otherwise AImageIndex.
    int AddStyleDependent(int AImageIndex);
    // The index of the grey variant of AImageIndex.
    int AddGrayscale(int AImageIndex);

private:
    int FBaseSize;
    int FBaseImageCount;
    int* FDynamicallyAddedImages;
    std::vector<std::unique_ptr<TLayerImage>> FItems;
};

// The application's visual style (0 classic, 1 silver, 2 grey-blue,
// 3 dark) lives in the shell; it installs a getter here. Without one the
// style is 0.
using TLayerImagesStyleGetter = std::function<int()>;
void SetLayerImagesStyleGetter(TLayerImagesStyleGetter AGetter);
int LayerImagesStyle();

// The three process-wide lists (16: 217 base images, 32: 2, 40: 101), each
// with its own counter starting at 0. Created by CreateLayerImagesLists
// (again: nothing happens) and freed by FreeLayerImagesLists, last created
// first. The accessors return nullptr while the lists do not exist.
void CreateLayerImagesLists();
void FreeLayerImagesLists();
TLayerImages* LayerImages(TImageSize ASize);
TLayerImages* LayerImages16();
TLayerImages* LayerImages32();
TLayerImages* LayerImages40();
// The base image counts of the three lists.
int LayerImagesBaseCount(TImageSize ASize);
