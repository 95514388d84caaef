// What the control kit and the dialogs read of the application's global
// data module: the shared image lists and the button painters.
//
// The shell's global data module installs its own provider at start-up
// (SetKitGlobals); until then, and in tests, a least default serves: the
// image lists hold the program's icon set (derived images included, added
// as they are registered) and every painter is a styled painter over a
// styler of the kind the data module uses, with that styler's defaults.
//
// Ownership: an installed provider is not owned and must outlive its use;
// the default lives until FreeDefaultKitGlobals or the end of the process.
//
// User interface thread only.
#pragma once

class TCustomImageList;
class TStyledPainter;

class IKitGlobals
{
public:
    virtual ~IKitGlobals() = default;
    // The 16-pixel and 40-pixel image lists.
    virtual TCustomImageList* iml16() = 0;
    virtual TCustomImageList* iml40() = 0;
    // The default painter of button rows.
    virtual TStyledPainter* StdButtonPainter() = 0;
    // Link rows.
    virtual TStyledPainter* WebLinkPainter() = 0;
    // Copy buttons.
    virtual TStyledPainter* SmallButtonPainter() = 0;
    // The add button of the reference-list row.
    virtual TStyledPainter* LargeStdButtonPainter() = 0;
    // Expand and "more" buttons.
    virtual TStyledPainter* ExpandPainter() = 0;
    // The information painter of the tariff editor.
    virtual TStyledPainter* InfoPainter() = 0;
};

// The installed provider, else the default (created on first use).
IKitGlobals& KitGlobals();
// Installs a provider (nullptr goes back to the default) and returns the
// one installed before (nullptr for the default).
IKitGlobals* SetKitGlobals(IKitGlobals* AGlobals);
// Frees the default provider (tests; the next KitGlobals makes a new one).
void FreeDefaultKitGlobals();
