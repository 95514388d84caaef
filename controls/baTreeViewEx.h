// The check-box tree view: a QTreeWidget whose nodes carry a check state of
// their own (no box, unchecked, checked, hidden box), a bold flag and an
// enabled flag; check changes made by the user are reported (OnClickCheck),
// check changes of disabled nodes are refused, and every node can have a
// hint of its own and be drawn through a per-node hook.
//
// The states live in the nodes as data, so switching Checkboxes off and on
// keeps them; Checkboxes only decides whether boxes are shown. A node's
// Enabled flag is this view's own (drawn greyed), not Qt's ItemIsEnabled, so
// disabled nodes can still be selected and, with tvoCheckingForDisabled,
// checked. Only column 0 carries the states.
//
// Changes made by the program (SetNodeState, SetNodeChecked) never fire
// OnClickCheck. No exception leaves an event handler. User interface thread
// only.
#pragma once

#include "common/cuTypes.h"

#include <QFont>
#include <QTreeWidget>
#include <functional>

class TCanvas;
class TTreeViewEx;

enum TTVCheckBoxState { cbsNone, cbsUnchecked, cbsChecked, cbsHidden };

enum TTreeViewOptionEx { tvoSetCheckedToAllSelected, tvoCheckingForDisabled, tvoExtendedKeyCombinations };
using TTreeViewOptionsEx = TSet<TTreeViewOptionEx, 8>;

enum TCustomDrawStateItem {
    cdsSelected,
    cdsGrayed,
    cdsDisabled,
    cdsChecked,
    cdsFocused,
    cdsDefault,
    cdsHot,
    cdsMarked,
    cdsIndeterminate
};
using TCustomDrawState = TSet<TCustomDrawStateItem, 16>;

// What the per-node paint hook may change before a node is drawn: the
// font, the text and background colours (clDefault keeps the view's), or
// draw the node itself on the canvas and clear DefaultDraw.
struct TTreeNodeCustomDraw
{
    QFont Font;
    TColor FontColor = clDefault;
    TColor BrushColor = clDefault;
    bool DefaultDraw = true;
    // The canvas and the node's rectangle (view coordinates).
    TCanvas* Canvas = nullptr;
    TRect Rect;
};

using TTVChangedEvent = std::function<void(TTreeViewEx* ASender, QTreeWidgetItem* ANode)>;
using TTVInfoTipEvent = std::function<void(TTreeViewEx* ASender, QTreeWidgetItem* ANode, QString& AInfoTip)>;
using TTVAdvancedCustomDrawItemEvent = std::function<void(
    TTreeViewEx* ASender, QTreeWidgetItem* ANode, TCustomDrawState AState, TTreeNodeCustomDraw& ADraw)>;
using TTVNotifyEvent = std::function<void(TTreeViewEx* ASender)>;

class TTreeViewEx : public QTreeWidget
{
    Q_OBJECT
    friend class TTreeViewExDelegate;

public:
    // Hides the header, keeps the selection shown when unfocused and takes
    // no in-place editing (read-only).
    explicit TTreeViewEx(QWidget* AParent = nullptr);

    bool Checkboxes() const { return FCheckboxes; }
    void SetCheckboxes(bool AValue);
    TTreeViewOptionsEx OptionsEx() const { return FOptionsEx; }
    void SetOptionsEx(TTreeViewOptionsEx AValue) { FOptionsEx = AValue; }
    // Several nodes selectable with Ctrl and Shift.
    bool MultiSelect() const;
    void SetMultiSelect(bool AValue);
    // The hint area of a node is its whole row instead of its text.
    bool RowSelect() const { return FRowSelect; }
    void SetRowSelect(bool AValue);

    // A node's check state. A node never given one reads cbsUnchecked while
    // Checkboxes is on and cbsNone while it is off.
    TTVCheckBoxState NodeState(const QTreeWidgetItem* ANode) const;
    void SetNodeState(QTreeWidgetItem* ANode, TTVCheckBoxState AValue);
    bool NodeChecked(const QTreeWidgetItem* ANode) const { return NodeState(ANode) == cbsChecked; }
    void SetNodeChecked(QTreeWidgetItem* ANode, bool AValue);
    bool NodeBold(const QTreeWidgetItem* ANode) const;
    void SetNodeBold(QTreeWidgetItem* ANode, bool AValue);
    // The view's own enabled flag of a node (True unless cleared).
    bool NodeEnabled(const QTreeWidgetItem* ANode) const;
    void SetNodeEnabled(QTreeWidgetItem* ANode, bool AValue);
    // Whether the node may be checked: tvoCheckingForDisabled, or enabled.
    bool MayBeChecked(const QTreeWidgetItem* ANode) const;

    // Nodes checked, over every node (collapsed branches too).
    int CheckedCount() const;
    // Every node in tree order (depth first).
    QList<QTreeWidgetItem*> AllNodes() const;

    // The rectangle of the node's check box (viewport coordinates); empty
    // when it shows none.
    QRect CheckBoxRect(QTreeWidgetItem* ANode) const;
    // The node's display rectangle: its text, or its whole row with
    // RowSelect (viewport coordinates).
    QRect NodeDisplayRect(QTreeWidgetItem* ANode) const;

    TTVChangedEvent OnClickCheck;
    TTVInfoTipEvent OnInfoTip;
    TTVAdvancedCustomDrawItemEvent OnAdvancedCustomDrawItem;
    TTVNotifyEvent OnDblClick;

protected:
    // Fires OnInfoTip.
    virtual void DoInfoTip(QTreeWidgetItem* ANode, QString& AInfoTip);
    // Run after every check change made by the user.
    virtual void ClickCheck(QTreeWidgetItem* ANode);

    void keyPressEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    bool viewportEvent(QEvent* AEvent) override;

private:
    // A toggle by the user: refused unless the node shows a box and may be
    // checked; then click-check.
    void UserToggle(QTreeWidgetItem* ANode);
    void UpdateAllNodes();

    bool FCheckboxes = false;
    TTreeViewOptionsEx FOptionsEx;
    bool FRowSelect = false;
};
