/*
 * Computes the record card's geometry from the gap-derived constants: the page size it starts
 * from, the client size for the first show, and the rectangle of every part on each resize.
 * EditFormInitialTabSize gives the wanted page size and EditFormClientSize grows it by the
 * margins. EditFormLayout then stacks the top band, strip, pages and bottom band inside whatever
 * client size results, and puts the button row below them.
 */
#include "card/unEditFormLayout.h"

QSize EditFormInitialTabSize(int AScreenHeight)
{
    return QSize(EditFormTabWidth,
        AScreenHeight > EditFormLowScreenHeight ? EditFormTabHeight : EditFormTabHeightLowScreen);
}

QSize EditFormClientSize(const TEditFormSizeInput& AInput)
{
    if (AInput.PreMaximized)
        return QSize(AInput.MonitorSize.width() - 100, AInput.MonitorSize.height() - 120);
    const int gap = EditFormGap;
    // Only the height shrinks to 380. Example with a 609 x 570 page, OK 25 and a visible 30-pixel
    // strip: 570 + 14 + 25 = 609, then + 30 + 35 = 674 high, and 609 + 28 = 637 wide.
    const int pageHeight = AInput.HeightSmall ? EditFormTabHeightSmall : AInput.TabSize.height();
    int height = pageHeight + 2 * gap + AInput.OKHeight;
    if (AInput.StripVisible)
        height += AInput.StripHeight + 5 * gap;
    return QSize(AInput.TabSize.width() + 4 * gap, height);
}

TEditFormLayout EditFormLayout(const TEditFormLayoutInput& AInput)
{
    const int gap = EditFormGap;
    const int width = AInput.Client.width();
    const int height = AInput.Client.height();
    TEditFormLayout layout;
    if (AInput.TopBandHeight > 0)
        layout.TopBand = QRect(0, gap, width, AInput.TopBandHeight);
    layout.Strip = QRect(0, gap + AInput.TopBandHeight, width, AInput.StripHeight);
    const int pagesTop = AInput.TopBandHeight + (AInput.StripVisible ? gap + AInput.StripHeight : 0);
    // The pages end above the bottom band, a gap, the OK row and a final gap. For example, a
    // height of 674 with OK 25 and no band gives 674 - 7 - 25 - 7 = 635.
    const int pagesBottom = height - gap - AInput.OK.height() - gap - AInput.BottomBandHeight;
    layout.Pages = QRect(0, pagesTop, width, pagesBottom - pagesTop);
    if (AInput.BottomBandHeight > 0)
        layout.BottomBand = QRect(0, pagesBottom, width, AInput.BottomBandHeight);
    const int buttonsTop = pagesBottom + AInput.BottomBandHeight + gap;
    // OK and Cancel are centred as a pair one gap apart. With width 637 and 89-wide buttons, OK
    // starts at (637 - 7 - 178) / 2 = 226 and ends at 315, and Cancel starts at 644 / 2 = 322.
    layout.OK = QRect((width - gap - AInput.OK.width() - AInput.Cancel.width()) / 2, buttonsTop,
        AInput.OK.width(), AInput.OK.height());
    layout.Cancel = QRect((width + gap) / 2, buttonsTop, AInput.Cancel.width(), AInput.Cancel.height());
    // More is anchored one gap in from the bottom-right corner and does not depend on the OK row.
    layout.More = QRect(width - gap - AInput.More.width(), height - gap - AInput.More.height(),
        AInput.More.width(), AInput.More.height());
    layout.LineY = pagesBottom;
    return layout;
}
