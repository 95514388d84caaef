/*
 * Shows a tree of rows in a grid matrix. TMatrixNode rows hang under a hidden root that
 * TTreeMatrix owns. NodesChanged flattens the expanded branches depth first into FVisibleNodes,
 * whose index is the grid row. Expanding, collapsing or changing a node's subs rebuilds the rows
 * at once unless FNodesUpdateLockCount is above zero; BeginNodesUpdate/EndNodesUpdate batch such
 * changes into one rebuild at the end. Painting puts category bands across the page and draws, in
 * the left fixed column, the indented node with its expand image, node image, caption and sub
 * caption. Mouse clicks on the left column or the corner expand and collapse nodes.
 */
#include "bookings/unTreeMatrix.h"

#include "common/ui/cuCommonUi.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuStyleColors.h"
#include "engine/unQelValueFormats.h"

#include <QCursor>
#include <functional>
#include <typeinfo>

namespace {

// Indent per level below the top, in pixels; PaintNode uses (Level() - 1) * 16, so a level 3 node
// is indented 32.
constexpr int GLevelIndent = 16;
// Gap before the expand image, before the node image and after each image.
constexpr int GImageGap = 5;
constexpr int GSubCaptionGap = 15;

} // namespace

// ---------------------------------------------------------------------------
// TMatrixNode

void TMatrixNode::CreateEx(TTreeMatrix* AMatrix)
{
    // Every node, the root included, passes through here before use; an image index of -1 means
    // PaintNode draws no node image.
    FMatrix = AMatrix;
    FImageIndex = -1;
}

void TMatrixNode::ExpandOwners()
{
    // Walks the whole owner chain; each real change may rebuild the rows unless the matrix is
    // locked.
    for (TMatrixNode* owner = OwnerNode(); owner; owner = owner->OwnerNode())
        owner->SetExpanded(true);
}

void TMatrixNode::SetExpanded(bool AValue)
{
    // An unchanged value returns before any rebuild.
    if (AValue == FExpanded)
        return;
    FExpanded = AValue;
    // Without a matrix only the flag changes; while the matrix is locked, EndNodesUpdate does the
    // rebuild.
    if (FMatrix && FMatrix->FNodesUpdateLockCount == 0)
        FMatrix->NodesChanged();
}

bool TMatrixNode::Visible() const
{
    // Only the ancestors count, not the node's own flag; the root is set expanded in Create, so
    // top-level nodes are always visible.
    for (TMatrixNode* owner = OwnerNode(); owner; owner = owner->OwnerNode())
        if (!owner->FExpanded)
            return false;
    return true;
}

TColor TMatrixNode::FontColor() const
{
    // Precedence: custom color, then gray text for categories, then the matrix font color, then
    // window text when no matrix is set.
    if (FCustomFontColor != clDefault)
        return FCustomFontColor;
    if (FIsCategory)
        return StyleColorToRGB(clGrayText);
    return FMatrix ? FMatrix->FontColor() : StyleColorToRGB(clWindowText);
}

TColor TMatrixNode::SubCaptionFontColor() const
{
    // The fallback goes through FontColor, so a category's sub caption is also gray unless given
    // its own color.
    return FCustomSubCaptionFontColor != clDefault ? FCustomSubCaptionFontColor : FontColor();
}

void TMatrixNode::SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub)
{
    TNode::SubLocationChanged(AAddedSub, ARemovedSub);
    // Adding or removing a sub rebuilds the rows, unless the matrix is locked.
    if (FMatrix)
        FMatrix->NodesStructureChanged();
}

// ---------------------------------------------------------------------------
// TTreeMatrix

TTreeMatrix::TTreeMatrix() = default;

TTreeMatrix::~TTreeMatrix()
{
    // Never closed: freeing the rows rebuilds nothing.
    ++FNodesUpdateLockCount;
    // The visible list points into the tree, so it is emptied before the tree is freed.
    FVisibleNodes.clear();
    FNodes.reset();
}

void TTreeMatrix::Create()
{
    TGridMatrix::Create();
    // The root is never a row: NodesChanged starts from its subs.
    FNodes = New<TMatrixNode>();
    FNodes->CreateEx(this);
    FNodes->FExpanded = true;
}

TMatrixNode* TTreeMatrix::AddNode(TMatrixNode* AOwner, const TNodeClass* ANodeClass, bool AIsCategory,
    const QString& ACaption, const QString& AData, const QString& ASort)
{
    // A null owner means top level (under the root); a null class means a plain TMatrixNode.
    TMatrixNode* owner = AOwner ? AOwner : FNodes.get();
    const TNodeClass* cls = ANodeClass ? ANodeClass : TNodeClass::Of<TMatrixNode>();
    // Both checks throw before anything is inserted, so a failed call leaves the tree unchanged.
    if (!cls->Construct)
        throw Exception(QStringLiteral("The row class cannot be created"));
    TOwnedPtr<TNode> made = cls->Construct();
    auto* node = dynamic_cast<TMatrixNode*>(made.get());
    if (!node)
        throw Exception(QStringLiteral("The row class is not a chart row"));
    TOwnedPtr<TMatrixNode> owned(static_cast<TMatrixNode*>(made.release()));
    node->CreateEx(this);
    node->FIsCategory = AIsCategory;
    node->FCaption = ACaption;
    node->FData = AData;
    node->FSort = ASort;
    // Categories get italic added, and the sub caption starts with the same style as the caption.
    if (AIsCategory)
        node->FFontStyle.Include(fsItalic);
    node->FSubCaptionFontStyle = node->FFontStyle;
    TNode* before = nullptr;
    // The node goes before the first sibling that compares greater, so siblings stay ordered and
    // an equal node lands after the existing equals. Example: siblings "A", "C" and a new "B"
    // gives "A", "B", "C"; a second "B" goes after the first.
    for (TNode* child = owner->FirstSub(); child; child = child->NextSibling())
        if (CompareNodes(static_cast<TMatrixNode*>(child), node) > 0) {
            before = child;
            break;
        }
    return owner->AdoptSub(std::move(owned), before);
}

int TTreeMatrix::CompareNodes(TMatrixNode* ANode1, TMatrixNode* ANode2)
{
    // Same dynamic class: the sort keys are compared case-sensitively and the captions break ties.
    // With different classes the sort keys are ignored: a category ANode1 comes first, and
    // otherwise only the captions decide.
    if (typeid(*ANode1) == typeid(*ANode2)) {
        const int bySort = QString::compare(ANode1->FSort, ANode2->FSort, Qt::CaseSensitive);
        if (bySort != 0)
            return bySort < 0 ? -1 : 1;
        return CompareTextWithNumbers(ANode1->FCaption, ANode2->FCaption);
    }
    if (ANode1->FIsCategory)
        return -1;
    return CompareTextWithNumbers(ANode1->FCaption, ANode2->FCaption);
}

TMatrixNode* TTreeMatrix::FindNode(
    const TNodeClass* ANodeClass, const QString& AData, const QString& ACaption)
{
    // Searches the whole tree below the root.
    return FindNodeEx(FNodes.get(), true, ANodeClass, AData, ACaption);
}

TMatrixNode* TTreeMatrix::FindNodeEx(TMatrixNode* AOwner, bool AReqursively, const TNodeClass* ANodeClass,
    const QString& AData, const QString& ACaption)
{
    TMatrixNode* owner = AOwner ? AOwner : FNodes.get();
    // When a class is given it must accept the node. A non-empty AData matches on data alone; an
    // empty one matches on the caption.
    auto matches = [&](TNode* ANode) {
        auto* node = static_cast<TMatrixNode*>(ANode);
        if (ANodeClass && !ANodeClass->IsInstance(node))
            return false;
        return AData.isEmpty() ? node->FCaption == ACaption : node->FData == AData;
    };
    if (!AReqursively) {
        for (TNode* child = owner->FirstSub(); child; child = child->NextSibling())
            if (matches(child))
                return static_cast<TMatrixNode*>(child);
        return nullptr;
    }
    // Pre-order walk with NextAbsolute, stopped at the owner's last descendant so it never leaves
    // the owner's subtree; an owner without subs finds nothing.
    TNode* end = owner->LastAbsoluteSub();
    for (TNode* node = owner->FirstSub(); node; node = node->NextAbsolute()) {
        if (matches(node))
            return static_cast<TMatrixNode*>(node);
        if (node == end)
            break;
    }
    return nullptr;
}

void TTreeMatrix::EndNodesUpdate()
{
    // A surplus End call is ignored; only releasing the last lock rebuilds.
    if (FNodesUpdateLockCount <= 0)
        return;
    if (--FNodesUpdateLockCount == 0)
        NodesChanged();
}

void TTreeMatrix::NodesStructureChanged()
{
    if (FNodesUpdateLockCount == 0)
        NodesChanged();
}

TMatrixNode* TTreeMatrix::NodeOfRow(int ARow) const
{
    // Any row outside 0..VisibleNodeCount()-1 gives nullptr.
    return ARow >= 0 && ARow < VisibleNodeCount() ? FVisibleNodes[size_t(ARow)] : nullptr;
}

void TTreeMatrix::NodesChanged()
{
    FVisibleNodes.clear();
    TMatrixNode* root = FNodes.get();
    // Every node's row index is reset, so nodes under collapsed owners report -1.
    for (TNode* node = root->FirstSub(); node; node = node->NextAbsolute())
        static_cast<TMatrixNode*>(node)->FRowIndex = -1;
    // Depth first: a child follows its owner when the owner is expanded.
    std::function<void(TMatrixNode*)> add = [&](TMatrixNode* AOwner) {
        for (TNode* child = AOwner->FirstSub(); child; child = child->NextSibling()) {
            auto* node = static_cast<TMatrixNode*>(child);
            node->FRowIndex = int(FVisibleNodes.size());
            FVisibleNodes.push_back(node);
            // Children of a collapsed node stay out. Their own flags are kept, so reopening an
            // owner restores the state below it.
            if (node->HasChildren() && node->FExpanded)
                add(node);
        }
    };
    add(root);
    // The grid's row count follows the visible list, then the grid repaints.
    SetRowCount(int(FVisibleNodes.size()));
    Invalidate(true, false, true);
}

void TTreeMatrix::SetExpandCollapseImages(const TCustomImageList* AValue)
{
    if (AValue == FExpandCollapseImages)
        return;
    FExpandCollapseImages = AValue;
    Invalidate(true, false, false);
}

QString TTreeMatrix::NodePath(const TMatrixNode* ANode) const
{
    QStringList keys;
    // Each level adds caption, class name and data, joined by dots, with the root left out.
    // Example: "B" (data 2) under "A" (data 1), both of class name K, gives "A.K.1.B.K.2".
    for (const TMatrixNode* node = ANode; node && node != FNodes.get(); node = node->OwnerNode())
        keys.prepend(node->FCaption + u'.' + node->ClassName() + u'.' + node->FData);
    return keys.join(u'.');
}

QStringList TTreeMatrix::CollapsedPaths() const
{
    QStringList paths;
    // Lists every collapsed parent, whether or not it is visible itself.
    for (TNode* node = FNodes->FirstSub(); node; node = node->NextAbsolute()) {
        auto* n = static_cast<TMatrixNode*>(node);
        if (n->HasChildren() && !n->FExpanded)
            paths << NodePath(n);
    }
    return paths;
}

QString TTreeMatrix::GetNodeHint(TMatrixNode* ANode)
{
    // An empty hint falls back to the caption.
    return ANode->FHint.isEmpty() ? ANode->FCaption : ANode->FHint;
}

// Painting -------------------------------------------------------------------

void TTreeMatrix::PaintClientBeforeLayers(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    TGridMatrix::PaintClientBeforeLayers(ACanvas, APageRect);
    // A zero cell height would divide by zero below, so nothing is drawn.
    if (FCellHeight <= 0)
        return;
    const TRect clip = ACanvas.ClipRect();
    // Rows come from the clip rectangle. Example: clip top 45, bottom 130, height 20 gives rows 2
    // to 6, capped at the last visible row.
    const int first = std::max(0, clip.Top / FCellHeight);
    const int last = std::min(VisibleNodeCount() - 1, clip.Bottom / FCellHeight);
    // Category rows get a band across the page that ends one pixel above the row's bottom.
    for (int row = first; row <= last; ++row)
        if (FVisibleNodes[size_t(row)]->FIsCategory)
            ACanvas.Rectangle(
                TRect { APageRect.Left, RowTop(row), APageRect.Right, RowTop(row) + FCellHeight - 1 }, clNone,
                CategoriesColor());
}

void TTreeMatrix::PaintLeftFixedAfter(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    TGridMatrix::PaintLeftFixedAfter(ACanvas, APageRect);
    if (FCellHeight <= 0)
        return;
    const TRect clip = ACanvas.ClipRect();
    const int first = std::max(0, clip.Top / FCellHeight);
    const int last = std::min(VisibleNodeCount() - 1, clip.Bottom / FCellHeight);
    for (int row = first; row <= last; ++row) {
        // Each row's rectangle in the left fixed column; rows outside the clip are skipped.
        const TRect r { APageRect.Left, RowTop(row), APageRect.Right - 1, RowTop(row) + FCellHeight };
        if (ACanvas.RectVisible(r))
            PaintNode(ACanvas, r, FVisibleNodes[size_t(row)]);
    }
}

void TTreeMatrix::PaintNode(TCanvasOver32& ACanvas, const TRect& ARect, TMatrixNode* ANode)
{
    const int indent = (ANode->Level() - 1) * GLevelIndent;
    const int row = ANode->RowIndex();
    const bool horzLines = FGridPaintOptions.Contains(gpoHorzLines);
    int textX = indent;
    if (ANode->FIsCategory || ANode->HasChildren()) {
        // Unfocused categories get lines above and below when horizontal lines are on, except next
        // to the focused row.
        if (ANode->FIsCategory && row != FFocusedRow && horzLines) {
            if (row - 1 != FFocusedRow)
                ACanvas.Line(ARect.Left, ARect.Top - 1, ARect.Right, ARect.Top - 1, HorzLinesColor());
            if (row + 1 != FFocusedRow)
                ACanvas.Line(ARect.Left, ARect.Bottom - 1, ARect.Right, ARect.Bottom - 1, HorzLinesColor());
        }
        // With horizontal lines the band stops one pixel short, so the bottom line stays visible.
        ACanvas.Rectangle(TRect { ARect.Left, ARect.Top, ARect.Right, ARect.Bottom - (horzLines ? 1 : 0) },
            clNone, CategoriesColor());
        // Image 1 for expanded, 0 for collapsed, centred vertically plus one pixel.
        if (FExpandCollapseImages)
            ACanvas.DrawImage(ARect.Left + indent + GImageGap,
                ARect.Top + (ARect.Height() - FExpandCollapseImages->Height()) / 2 + 1, FExpandCollapseImages,
                ANode->FExpanded ? 1 : 0);
    }
    // Every row, leaves included, reserves the expand image's width, so captions line up within a
    // level. Example: indent 16 and image width 9 give textX 30.
    if (FExpandCollapseImages)
        textX += FExpandCollapseImages->Width() + GImageGap;
    // The node image is drawn only when it fits the row height.
    if (ANode->FImages && ANode->FImageIndex >= 0 && ARect.Height() >= ANode->FImages->Height()) {
        ACanvas.DrawImage(ARect.Left + textX + GImageGap,
            ARect.Top + (ARect.Height() - ANode->FImages->Height()) / 2, ANode->FImages, ANode->FImageIndex);
        textX += ANode->FImages->Width() + GImageGap;
    }
    TFont& font = ACanvas.Font();
    const TColor savedColor = font.Color();
    const TFontStyles savedStyle = font.Style();
    // The guard restores the canvas font's color and style on every exit, including the early
    // return without a sub caption.
    struct TRestore
    {
        TFont& F;
        TColor C;
        TFontStyles S;
        ~TRestore()
        {
            F.SetColor(C);
            F.SetStyle(S);
        }
    } restore { font, savedColor, savedStyle };
    const TRect textRect { ARect.Left + textX, ARect.Top, ARect.Right, ARect.Bottom };
    const TCanvasOver32TextOptions options { ctoLeft, ctoVCenter, ctoEndEllipsis };
    font.SetColor(ANode->FontColor());
    // The node's style is added to the canvas's own style, not put in its place.
    font.SetStyle(savedStyle + ANode->FFontStyle);
    ACanvas.TextRect(ANode->FCaption, textRect, options, GImageGap, 0);
    if (ANode->FSubCaption.isEmpty())
        return;
    // The sub caption's offset is the caption's measured width plus GSubCaptionGap, in the same
    // rectangle and with the same options.
    const int captionWidth = ACanvas.TextWidth(ANode->FCaption);
    font.SetColor(ANode->SubCaptionFontColor());
    font.SetStyle(savedStyle + ANode->FSubCaptionFontStyle);
    ACanvas.TextRect(ANode->FSubCaption, textRect, options, captionWidth + GSubCaptionGap, 0);
}

// Mouse ----------------------------------------------------------------------

void TTreeMatrix::LeftFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    TGridMatrix::LeftFixedMouseDown(AButton, AShift, AX, AY);
    // Only the left button toggles, and only for a node with children.
    if (AButton != Qt::LeftButton)
        return;
    TMatrixNode* node = NodeOfRow(PosToRow(AY, true));
    if (node && node->HasChildren())
        node->SetExpanded(!node->Expanded());
}

void TTreeMatrix::LeftFixedMouseMove(TShiftState AShift, int AX, int AY)
{
    TGridMatrix::LeftFixedMouseMove(AShift, AX, AY);
    TMatrixNode* node = NodeOfRow(PosToRow(AY, true));
    // Hand cursor over categories and parents, otherwise the default cursor.
    if (node && (node->FIsCategory || node->HasChildren()))
        LeftFixed()->setCursor(QCursor(CursorShapeOf(crHandPoint)));
    else
        LeftFixed()->unsetCursor();
}

void TTreeMatrix::LeftFixedShowHint(THintInfo& AHintInfo)
{
    TGridMatrix::LeftFixedShowHint(AHintInfo);
    const int row = PosToRow(AHintInfo.CursorPos.y(), true);
    TMatrixNode* node = NodeOfRow(row);
    if (!node)
        return;
    AHintInfo.HintStr = GetNodeHint(node);
    // The hint area is the whole row of the left column, so the hint is renewed on moving to
    // another row.
    AHintInfo.CursorRect = TRect { 0, RowTop(row), LeftFixedWidth(), RowTop(row) + FCellHeight }.ToQRect();
}

void TTreeMatrix::CornerMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    TGridMatrix::CornerMouseDown(AButton, AShift, AX, AY);
    if (AButton != Qt::LeftButton)
        return;
    // Only top-level parents are checked. If any is expanded, every parent at every level is
    // collapsed; otherwise all are expanded.
    bool anyExpanded = false;
    for (TNode* child = FNodes->FirstSub(); child; child = child->NextSibling()) {
        auto* node = static_cast<TMatrixNode*>(child);
        if (node->HasChildren() && node->FExpanded) {
            anyExpanded = true;
            break;
        }
    }
    // The lock turns the many toggles into one rebuild, and the guard releases it even if
    // SetExpanded throws.
    BeginNodesUpdate();
    struct TEnd
    {
        TTreeMatrix* M;
        ~TEnd() { M->EndNodesUpdate(); }
    } end { this };
    for (TNode* node = FNodes->FirstSub(); node; node = node->NextAbsolute()) {
        auto* n = static_cast<TMatrixNode*>(node);
        if (n->HasChildren())
            n->SetExpanded(!anyExpanded);
    }
}

void TTreeMatrix::CornerMouseMove(TShiftState AShift, int AX, int AY)
{
    TGridMatrix::CornerMouseMove(AShift, AX, AY);
    // Hand cursor only inside the corner, the left width by the top height.
    if (AX < LeftFixedWidth() && AY < TopFixedHeight())
        PanelControl()->setCursor(QCursor(CursorShapeOf(crHandPoint)));
    else
        PanelControl()->unsetCursor();
}
