// Small standard controls of the kit built on Qt's: the colour box (a
// combo box of colour swatches valued in TColor) and the extended combo
// box (a combo box whose items carry an image of an image list and a data
// pointer), and a helper that makes a scrolling control move one line per
// wheel notch.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"

#include <QComboBox>

class QAbstractScrollArea;
class TCustomImageList;

class TColorBox : public QComboBox
{
public:
    explicit TColorBox(QWidget* AParent = nullptr);

    // The colour of the selected item; clNone without a selection.
    TColor Selected() const;
    // Selects the item of the colour, adding a custom item for a colour not
    // in the list; clNone selects the no-colour item when there is one and
    // clears the selection otherwise.
    void SetSelected(TColor AColor);
    // Puts an item carrying clNone (no colour) with the caption first.
    void InsertNoneItem(const QString& ACaption);
    // The colour of an item.
    TColor Colors(int AIndex) const;

private:
    int AddColor(TColor AColor);
};

class TComboBoxEx : public QComboBox
{
public:
    explicit TComboBoxEx(QWidget* AParent = nullptr);

    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* AImages) { FImages = AImages; }
    // Appends an item with the caption, the image (also as selected and
    // overlay image), the indent and the data pointer.
    void AddItem(const QString& ACaption, int AImageIndex, int ASelectedImageIndex, int AOverlayImageIndex,
        int AIndent, void* AData);
    int ItemImageIndex(int AIndex) const;
    void* ItemData(int AIndex) const;

private:
    TCustomImageList* FImages = nullptr;
};

// Each wheel notch over the control scrolls its vertical bar one line.
void SetWheelOneLinePerNotch(QAbstractScrollArea* AArea);
