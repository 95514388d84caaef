#include "bookings/unMatrixSubForm.h"

#include "common/cuDateUtils.h"
#include "common/cuUtils.h"
#include "engine/unQelValueFormats.h"

#include <algorithm>
#include <map>

namespace {

constexpr int GNoTextLimit = 0x3FFFFFFF;

} // namespace

TOrderStateLook OrderStateLook(int AState)
{
    TOrderStateLook look;
    switch (AState) {
    case 0:
        look.Brush = 0xC7FFF9;
        break;
    case 1:
        look.Brush = 0xC8FFC1;
        break;
    case 2:
        look.Brush = 0xCFE9F7;
        look.ImageIndex = 52;
        break;
    case 3:
        look.Drawn = false;
        break;
    case 4:
        look.Brush = 0xF0FBFF;
        break;
    default:
        look.Brush = 0xC0C0C0;
        break;
    }
    look.Pen = DarkenColor(look.Brush, 55);
    return look;
}

QString TOrderLayer::GetHint()
{
    QString hint = QStringLiteral("• Заказ ") + FOrderKey + QStringLiteral("       ") + DateToText(FPeriod.Start)
        + QStringLiteral(" - ") + DateToText(FPeriod.Finish);
    if (!FClientNames.isEmpty())
        hint += QStringLiteral("\n• ") + FClientNames;
    if (!FNotes.isEmpty())
        hint += QStringLiteral("\n\n") + FNotes;
    return hint;
}

void TOrderLayer::ApplyState(int AState)
{
    const TOrderStateLook look = OrderStateLook(AState);
    SetBrushColor(look.Brush);
    SetPenColor(look.Pen);
    SetImageIndex(look.ImageIndex);
}

int TOrderMatrixEx::CompareNodes(TMatrixNode* ANode1, TMatrixNode* ANode2)
{
    if (dynamic_cast<TMatrixNodeRoom*>(ANode2))
        return CompareTextWithNumbers(ANode1->FCaption, ANode2->FCaption);
    return 1;
}

TDateTime TOrderMatrixEx::SnapDateTime(int AX)
{
    return DateOf(PosToDateTime(AX, true) + 1e-7) + 0.5;
}

void TOrderMatrixEx::SetOrderTextRightLimits()
{
    // The bars of each row sorted once by their left ends.
    std::map<TMatrixNode*, std::vector<TCustomOrderLayer*>> rows;
    TLayers* layers = Layers();
    for (int i = 0; i < layers->Count(); ++i)
        if (auto* bar = dynamic_cast<TCustomOrderLayer*>(layers->Items(i)))
            rows[bar->Node()].push_back(bar);
    for (auto& [node, bars] : rows) {
        std::sort(bars.begin(), bars.end(), [](const TCustomOrderLayer* A, const TCustomOrderLayer* B) {
            return A->BoundsRect().Left < B->BoundsRect().Left;
        });
        for (TCustomOrderLayer* bar : bars) {
            const int end = bar->BoundsRect().Right;
            const auto next = std::lower_bound(bars.begin(), bars.end(), end,
                [](const TCustomOrderLayer* A, int AValue) { return A->BoundsRect().Left < AValue; });
            bar->SetTextRightLimit(next == bars.end() ? GNoTextLimit : (*next)->BoundsRect().Left - 1);
        }
    }
}
