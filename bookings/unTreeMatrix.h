// The tree chart: the rows of a grid chart are a tree of TMatrixNode
// objects that can be grouped in categories, sorted, collapsed and
// expanded; the left pane draws each row's header. TCustomRowBindedLayer
// is a layer tied to one row node.
//
// The visible rows are rebuilt (NodesChanged) when a node is added or
// freed, when Expanded changes, and at the end of the outermost nodes
// update bracket; inside a bracket nothing is rebuilt.
//
// User interface thread only.
#pragma once

#include "bookings/unGridMatrix.h"
#include "common/cuNode.h"
#include "common/ui/cuCanvas.h"

#include <QStringList>

class TCustomImageList;
class TTreeMatrix;

class TMatrixNode : public TNode
{
    friend struct TObjectFactory;
    friend class TTreeMatrix;

public:
    QString ClassName() const override { return QStringLiteral("TMatrixNode"); }

    // Ties the node to its chart; the image index becomes -1.
    virtual void CreateEx(TTreeMatrix* AMatrix);
    TTreeMatrix* Matrix() const { return FMatrix; }

    // Frees the children.
    void Clear() { ClearSub(); }
    void ExpandOwners();
    bool Expanded() const { return FExpanded; }
    // A change rebuilds the visible rows unless nodes are being updated.
    void SetExpanded(bool AValue);
    bool HasChildren() const { return FirstSub() != nullptr; }
    // Every owner is expanded.
    bool Visible() const;
    // The index among the visible rows; -1 when hidden.
    int RowIndex() const { return FRowIndex; }
    // The custom colour; else grey text for a category; else the chart's.
    TColor FontColor() const;
    TColor SubCaptionFontColor() const;
    TMatrixNode* OwnerNode() const { return static_cast<TMatrixNode*>(Owner()); }

    bool FIsCategory = false;
    QString FData;
    QString FCaption;
    TColor FCustomFontColor = clDefault;
    TFontStyles FFontStyle;
    bool FNoCheckIntersection = false;
    QString FHint;
    const TCustomImageList* FImages = nullptr;
    int FImageIndex = -1;
    QString FSubCaption;
    TColor FCustomSubCaptionFontColor = clDefault;
    TFontStyles FSubCaptionFontStyle;
    QString FSort;

protected:
    TMatrixNode() = default;
    void SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub) override;

    TTreeMatrix* FMatrix = nullptr;
    bool FExpanded = false;
    int FRowIndex = -1;
};

class TTreeMatrix : public TGridMatrix
{
    friend class TMatrixNode;

public:
    TTreeMatrix();
    ~TTreeMatrix() override;

    // The root: expanded, never shown.
    TMatrixNode* Nodes() const { return FNodes.get(); }
    // Owner nil: the root; class nil: TMatrixNode. The node goes before
    // the first child for which CompareNodes(child, node) is positive.
    TMatrixNode* AddNode(TMatrixNode* AOwner, const TNodeClass* ANodeClass, bool AIsCategory,
        const QString& ACaption, const QString& AData, const QString& ASort = QString());
    TMatrixNode* FindNode(
        const TNodeClass* ANodeClass, const QString& AData, const QString& ACaption = QString());
    // Below AOwner (its children, or its subtree when recursive): the first
    // node of the class (any when nil) whose data equals AData or, with
    // empty AData, whose caption equals ACaption.
    TMatrixNode* FindNodeEx(TMatrixNode* AOwner, bool AReqursively, const TNodeClass* ANodeClass,
        const QString& AData, const QString& ACaption = QString());

    void BeginNodesUpdate() { ++FNodesUpdateLockCount; }
    // The outermost end rebuilds the visible rows.
    void EndNodesUpdate();
    int NodesUpdateLockCount() const { return FNodesUpdateLockCount; }

    TMatrixNode* VisibleNodes(int AIndex) const { return FVisibleNodes[size_t(AIndex)]; }
    int VisibleNodeCount() const { return int(FVisibleNodes.size()); }
    // The node of a row; nil outside the rows.
    TMatrixNode* NodeOfRow(int ARow) const;

    // Two images: 0 collapsed, 1 expanded. A change repaints the left pane.
    const TCustomImageList* ExpandCollapseImages() const { return FExpandCollapseImages; }
    void SetExpandCollapseImages(const TCustomImageList* AValue);

    // "caption.class.data" of every node from the root's child down to the
    // node, joined by ".".
    QString NodePath(const TMatrixNode* ANode) const;
    // The paths of the collapsed nodes that have children.
    QStringList CollapsedPaths() const;

    TColor CategoriesColor() const { return ClientColor(); }

    // Slots 31 .. 34.
    virtual int CompareNodes(TMatrixNode* ANode1, TMatrixNode* ANode2);
    virtual QString GetNodeHint(TMatrixNode* ANode);
    virtual void PaintNode(TCanvasOver32& ACanvas, const TRect& ARect, TMatrixNode* ANode);
    virtual void NodesChanged();

    void PaintClientBeforeLayers(TCanvasOver32& ACanvas, const TRect& APageRect) override;
    void PaintLeftFixedAfter(TCanvasOver32& ACanvas, const TRect& APageRect) override;
    void LeftFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void LeftFixedMouseMove(TShiftState AShift, int AX, int AY) override;
    void LeftFixedShowHint(THintInfo& AHintInfo) override;
    void CornerMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void CornerMouseMove(TShiftState AShift, int AX, int AY) override;

protected:
    void Create() override;
    // A child was added or freed somewhere in the tree.
    void NodesStructureChanged();

    TOwnedPtr<TMatrixNode> FNodes;
    std::vector<TMatrixNode*> FVisibleNodes;
    const TCustomImageList* FExpandCollapseImages = nullptr;
    int FNodesUpdateLockCount = 0;
};

// A layer tied to one row.
class TCustomRowBindedLayer : public TLayer
{
public:
    QString ClassName() const override { return QStringLiteral("TCustomRowBindedLayer"); }
    TMatrixNode* Node() const { return FNode; }
    // Slot 8: the bounds from the row and the layer's own data.
    virtual TRect CalcBoundsRect() = 0;
    void UpdateBoundsRect() { SetBoundsRect(CalcBoundsRect()); }

protected:
    TCustomRowBindedLayer() = default;

    TMatrixNode* FNode = nullptr;
};
