#include "cuTypes.h"

namespace {

// The standard Windows colours (the default scheme of Windows 10), by
// system colour index, as red, green, blue.
constexpr TColor kSystemColors[] = {
    RGB(0xC8, 0xC8, 0xC8), // 0 scroll bar
    RGB(0x00, 0x00, 0x00), // 1 desktop background
    RGB(0x99, 0xB4, 0xD1), // 2 active caption
    RGB(0xBF, 0xCD, 0xDB), // 3 inactive caption
    RGB(0xF0, 0xF0, 0xF0), // 4 menu
    RGB(0xFF, 0xFF, 0xFF), // 5 window
    RGB(0x64, 0x64, 0x64), // 6 window frame
    RGB(0x00, 0x00, 0x00), // 7 menu text
    RGB(0x00, 0x00, 0x00), // 8 window text
    RGB(0x00, 0x00, 0x00), // 9 caption text
    RGB(0xB4, 0xB4, 0xB4), // 10 active border
    RGB(0xF4, 0xF7, 0xFC), // 11 inactive border
    RGB(0xAB, 0xAB, 0xAB), // 12 application work space
    RGB(0x00, 0x78, 0xD7), // 13 highlight
    RGB(0xFF, 0xFF, 0xFF), // 14 highlight text
    RGB(0xF0, 0xF0, 0xF0), // 15 button face
    RGB(0xA0, 0xA0, 0xA0), // 16 button shadow
    RGB(0x6D, 0x6D, 0x6D), // 17 grey text
    RGB(0x00, 0x00, 0x00), // 18 button text
    RGB(0x00, 0x00, 0x00), // 19 inactive caption text
    RGB(0xFF, 0xFF, 0xFF), // 20 button highlight
    RGB(0x69, 0x69, 0x69), // 21 3D dark shadow
    RGB(0xE3, 0xE3, 0xE3), // 22 3D light
    RGB(0x00, 0x00, 0x00), // 23 tool tip text
    RGB(0xFF, 0xFF, 0xE1), // 24 tool tip background
    RGB(0x00, 0x00, 0x00), // 25 unused
    RGB(0x00, 0x66, 0xCC), // 26 hot-tracked item
    RGB(0xB9, 0xD1, 0xEA), // 27 gradient of the active caption
    RGB(0xD7, 0xE4, 0xF2), // 28 gradient of the inactive caption
    RGB(0x33, 0x99, 0xFF), // 29 menu highlight
    RGB(0xF0, 0xF0, 0xF0), // 30 menu bar
};

} // namespace

TColor ColorToRGB(TColor color)
{
    if ((color & clSystemColor) == 0)
        return color;
    const TColor index = color & 0xFF;
    if (index < sizeof kSystemColors / sizeof kSystemColors[0])
        return kSystemColors[index];
    return clBlack;
}
