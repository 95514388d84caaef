/*
 * Extends a tree widget with check boxes and per-node enabled flags. Both are kept as column-0
 * item data under private roles, not in Qt's own check state. The delegate shows those values,
 * never edits, and runs the optional advanced custom-draw hook. Space, Ctrl+T, Ctrl+U and clicks
 * on a box toggle checks and can copy the result to the whole selection. Tooltips come from the
 * node text through the info-tip hook, and show only while the cursor is over the node's drawn
 * text.
 */
#include "controls/baTreeViewEx.h"

#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baHints.h"
#include "controls/baScreen.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>

namespace {

// The node data this view keeps (column 0).
constexpr int StateRole = Qt::UserRole + 0x3000;
// Holds true only for a disabled node; a node with no value reads as enabled.
constexpr int DisabledRole = Qt::UserRole + 0x3001;

} // namespace

// Shows the view's own check states and enabled flags, runs the per-node
// paint hook, and never edits or toggles anything itself.
class TTreeViewExDelegate : public QStyledItemDelegate
{
public:
    // The view is the delegate's Qt parent, so the view deletes it.
    explicit TTreeViewExDelegate(TTreeViewEx* ATree)
        : QStyledItemDelegate(ATree)
        , FTree(ATree)
    {
    }

    // Opens the protected initStyleOption to the view, so hit testing uses the same option as
    // painting.
    void InitOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const
    {
        initStyleOption(AOption, AIndex);
    }

    // Returns false so that Qt never toggles a check or starts an editor from mouse or key input;
    // the view's own event handlers do all toggling.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override
    {
        return false;
    }

    // Column 0 of a real node goes through the hook when one is set; other cells get the stock
    // painting.
    void paint(
        QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QTreeWidgetItem* node = FTree->itemFromIndex(AIndex);
        if (!FTree->OnAdvancedCustomDrawItem || !node || AIndex.column() != 0) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        RunGuarded([&] {
            QStyleOptionViewItem opt = AOption;
            initStyleOption(&opt, AIndex);
            TCustomDrawState state;
            if (opt.state & QStyle::State_Selected)
                state.Include(cdsSelected);
            if (opt.state & QStyle::State_HasFocus)
                state.Include(cdsFocused);
            if (!FTree->NodeEnabled(node))
                state.Include(cdsDisabled).Include(cdsGrayed);
            if (FTree->NodeChecked(node))
                state.Include(cdsChecked);
            if (opt.state & QStyle::State_MouseOver)
                state.Include(cdsHot);

            TTreeNodeCustomDraw draw;
            draw.Font = opt.font;
            draw.Rect = TRect::FromQRect(opt.rect);
            // The painter state is saved around the hook, and the canvas wrapper is destroyed
            // before the restore, so pens, brushes or clipping that the hook sets never reach the
            // default drawing.
            APainter->save();
            {
                TCanvas canvas(APainter);
                draw.Canvas = &canvas;
                FTree->OnAdvancedCustomDrawItem(FTree, node, state, draw);
            }
            APainter->restore();
            // A hook that clears DefaultDraw has painted the node fully; otherwise its font and
            // colour choices are put into the option, and the style draws the item.
            if (!draw.DefaultDraw)
                return;
            opt.font = draw.Font;
            opt.fontMetrics = QFontMetrics(draw.Font);
            // The font colour is set for both normal and highlighted text, so a selected node
            // keeps it too.
            if (draw.FontColor != clDefault) {
                const QColor c = TColorToQColor(StyleColorToRGB(draw.FontColor));
                opt.palette.setColor(QPalette::Text, c);
                opt.palette.setColor(QPalette::HighlightedText, c);
            }
            if (draw.BrushColor != clDefault)
                opt.backgroundBrush = TColorToQColor(StyleColorToRGB(draw.BrushColor));
            const QWidget* widget = opt.widget;
            QStyle* style = widget ? widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, widget);
        });
    }

protected:
    // Qt's own check indicator is always removed first. A box is shown only when boxes are on and
    // the node is unchecked or checked, so any other stored state draws with no box.
    void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        if (AIndex.column() != 0)
            return;
        const QTreeWidgetItem* node = FTree->itemFromIndex(AIndex);
        if (!node)
            return;
        AOption->features &= ~QStyleOptionViewItem::HasCheckIndicator;
        const TTVCheckBoxState state = FTree->NodeState(node);
        if (FTree->Checkboxes() && (state == cbsUnchecked || state == cbsChecked)) {
            AOption->features |= QStyleOptionViewItem::HasCheckIndicator;
            AOption->checkState = state == cbsChecked ? Qt::Checked : Qt::Unchecked;
        }
        if (!FTree->NodeEnabled(node))
            AOption->state &= ~QStyle::State_Enabled;
    }

private:
    TTreeViewEx* FTree;
};

// Editing is turned off because the delegate never provides editors.
TTreeViewEx::TTreeViewEx(QWidget* AParent)
    : QTreeWidget(AParent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TTreeViewExDelegate(this));
    // The selection stays shown when the view has no focus.
    QPalette pal = palette();
    for (QPalette::ColorRole role : { QPalette::Highlight, QPalette::HighlightedText })
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    setPalette(pal);
}

void TTreeViewEx::SetCheckboxes(bool AValue)
{
    if (FCheckboxes == AValue)
        return;
    FCheckboxes = AValue;
    UpdateAllNodes();
}

bool TTreeViewEx::MultiSelect() const
{
    return selectionMode() == QAbstractItemView::ExtendedSelection;
}

void TTreeViewEx::SetMultiSelect(bool AValue)
{
    setSelectionMode(AValue ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TTreeViewEx::SetRowSelect(bool AValue)
{
    FRowSelect = AValue;
    setAllColumnsShowFocus(AValue);
}

// Changes to check-box visibility alter the row geometry, so a redraw alone would leave the layout
// stale.
void TTreeViewEx::UpdateAllNodes()
{
    // Boxes appear or go: sizes and painting change.
    doItemsLayout();
    viewport()->update();
}

// Only the low two bits of the stored value count. A node with no stored value reads as unchecked
// while boxes show and as cbsNone otherwise.
TTVCheckBoxState TTreeViewEx::NodeState(const QTreeWidgetItem* ANode) const
{
    if (!ANode)
        return cbsNone;
    const QVariant v = ANode->data(0, StateRole);
    if (!v.isValid())
        return FCheckboxes ? cbsUnchecked : cbsNone;
    return TTVCheckBoxState(v.toInt() & 3);
}

// Writes only when the stored value differs; a node without a stored value is written even if it
// already reads as unchecked.
void TTreeViewEx::SetNodeState(QTreeWidgetItem* ANode, TTVCheckBoxState AValue)
{
    if (!ANode)
        return;
    const QVariant v = ANode->data(0, StateRole);
    if (v.isValid() && v.toInt() == int(AValue))
        return;
    ANode->setData(0, StateRole, int(AValue));
}

void TTreeViewEx::SetNodeChecked(QTreeWidgetItem* ANode, bool AValue)
{
    SetNodeState(ANode, AValue ? cbsChecked : cbsUnchecked);
}

bool TTreeViewEx::NodeBold(const QTreeWidgetItem* ANode) const
{
    return ANode && ANode->font(0).bold();
}

void TTreeViewEx::SetNodeBold(QTreeWidgetItem* ANode, bool AValue)
{
    if (!ANode || NodeBold(ANode) == AValue)
        return;
    QFont f = ANode->font(0);
    f.setBold(AValue);
    ANode->setFont(0, f);
}

bool TTreeViewEx::NodeEnabled(const QTreeWidgetItem* ANode) const
{
    return ANode && !ANode->data(0, DisabledRole).toBool();
}

void TTreeViewEx::SetNodeEnabled(QTreeWidgetItem* ANode, bool AValue)
{
    if (!ANode || NodeEnabled(ANode) == AValue)
        return;
    // Enabling stores an empty variant, which reads back as false and so as enabled.
    ANode->setData(0, DisabledRole, AValue ? QVariant() : QVariant(true));
}

// tvoCheckingForDisabled lets checks change on disabled nodes too.
bool TTreeViewEx::MayBeChecked(const QTreeWidgetItem* ANode) const
{
    return FOptionsEx.Contains(tvoCheckingForDisabled) || NodeEnabled(ANode);
}

QList<QTreeWidgetItem*> TTreeViewEx::AllNodes() const
{
    QList<QTreeWidgetItem*> result;
    // The iterator visits every node in pre-order and needs a non-const tree, hence the cast.
    for (QTreeWidgetItemIterator it(const_cast<TTreeViewEx*>(this)); *it; ++it)
        result << *it;
    return result;
}

// Walks every node on each call, so the cost grows with the tree.
int TTreeViewEx::CheckedCount() const
{
    int count = 0;
    for (QTreeWidgetItem* node : AllNodes())
        if (NodeState(node) == cbsChecked)
            ++count;
    return count;
}

// Builds the option the way the delegate paints it, so the rect is empty exactly when no box is
// drawn for the node.
QRect TTreeViewEx::CheckBoxRect(QTreeWidgetItem* ANode) const
{
    if (!ANode)
        return QRect();
    const QModelIndex index = indexFromItem(ANode, 0);
    QStyleOptionViewItem opt;
    const_cast<TTreeViewEx*>(this)->initViewItemOption(&opt);
    opt.rect = visualRect(index);
    static_cast<TTreeViewExDelegate*>(itemDelegate())->InitOption(&opt, index);
    if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator))
        return QRect();
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

// With row select the rect runs from the node's left to the viewport's right edge. Otherwise it is
// the text width plus the focus margins, capped at the text area. For example, a text 50 wide with
// a margin of 3 gives 56.
QRect TTreeViewEx::NodeDisplayRect(QTreeWidgetItem* ANode) const
{
    if (!ANode)
        return QRect();
    const QModelIndex index = indexFromItem(ANode, 0);
    QStyleOptionViewItem opt;
    const_cast<TTreeViewEx*>(this)->initViewItemOption(&opt);
    opt.rect = visualRect(index);
    if (FRowSelect)
        return QRect(
            opt.rect.left(), opt.rect.top(), viewport()->width() - opt.rect.left(), opt.rect.height());
    static_cast<TTreeViewExDelegate*>(itemDelegate())->InitOption(&opt, index);
    const QRect area = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int width = QFontMetrics(opt.font).horizontalAdvance(opt.text) + 2 * margin;
    return QRect(area.left(), area.top(), std::min(width, area.width()), area.height());
}

void TTreeViewEx::DoInfoTip(QTreeWidgetItem* ANode, QString& AInfoTip)
{
    if (OnInfoTip)
        OnInfoTip(this, ANode, AInfoTip);
}

// ANode must not be null. Its new check value is copied to every other selected node that may be
// checked, but OnClickCheck fires once, for ANode only.
void TTreeViewEx::ClickCheck(QTreeWidgetItem* ANode)
{
    if (MultiSelect() && FOptionsEx.Contains(tvoSetCheckedToAllSelected) && ANode->isSelected()) {
        const bool checked = NodeChecked(ANode);
        for (QTreeWidgetItem* other : selectedItems())
            if (other != ANode && MayBeChecked(other))
                SetNodeChecked(other, checked);
    }
    if (OnClickCheck)
        OnClickCheck(this, ANode);
}

// Nodes in any state other than checked or unchecked, and nodes that may not be checked, are
// ignored, and no hook fires for them.
void TTreeViewEx::UserToggle(QTreeWidgetItem* ANode)
{
    const TTVCheckBoxState state = NodeState(ANode);
    if ((state != cbsUnchecked && state != cbsChecked) || !MayBeChecked(ANode))
        return;
    SetNodeState(ANode, state == cbsChecked ? cbsUnchecked : cbsChecked);
    ClickCheck(ANode);
}

void TTreeViewEx::keyPressEvent(QKeyEvent* AEvent)
{
    RunGuarded([&] {
        // The keypad flag is dropped, so keypad keys count as plain keys in the modifier tests.
        const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
        QTreeWidgetItem* node = currentItem();
        // Space is the check key while boxes show: it toggles the current
        // node once and leaves the selection as it is.
        if (FCheckboxes && node && AEvent->key() == Qt::Key_Space
            && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            UserToggle(node);
            AEvent->accept();
            return;
        }
        QTreeWidget::keyPressEvent(AEvent);
        node = currentItem();
        if (!FCheckboxes || !node || !FOptionsEx.Contains(tvoExtendedKeyCombinations)
            || mods != Qt::ControlModifier)
            return;
        // After normal key handling, exactly Ctrl+T checks and Ctrl+U unchecks the current node;
        // the key is accepted even when the node may not be checked.
        if (AEvent->key() == Qt::Key_T || AEvent->key() == Qt::Key_U) {
            AEvent->accept();
            if (MayBeChecked(node)) {
                SetNodeChecked(node, AEvent->key() == Qt::Key_T);
                ClickCheck(node);
            }
        }
    });
}

void TTreeViewEx::mousePressEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        const QPoint pos = AEvent->position().toPoint();
        QTreeWidgetItem* node = itemAt(pos);
        // The toggle happens before Qt handles the press, so the check changes even if the press
        // also changes the selection.
        if (node && AEvent->button() == Qt::LeftButton && FCheckboxes && CheckBoxRect(node).contains(pos))
            UserToggle(node);
        QTreeWidget::mousePressEvent(AEvent);
        // Any press selects the node under the mouse (a selected node stays
        // in a multi-selection; Ctrl and Shift keep Qt's meaning).
        node = itemAt(pos);
        if (node && !(AEvent->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
            // NoUpdate makes the node current without clearing the rest of a multi-selection.
            if (node->isSelected())
                setCurrentItem(node, 0, QItemSelectionModel::NoUpdate);
            else
                setCurrentItem(node);
        }
    });
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so toggling here
// keeps each click on the box a toggle.
void TTreeViewEx::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        const QPoint pos = AEvent->position().toPoint();
        QTreeWidgetItem* node = itemAt(pos);
        if (node && AEvent->button() == Qt::LeftButton && FCheckboxes && CheckBoxRect(node).contains(pos))
            UserToggle(node);
        QTreeWidget::mouseDoubleClickEvent(AEvent);
        // OnDblClick fires only when the double click was over a node.
        if (node && OnDblClick)
            OnDblClick(this);
    });
}

// Returns true for every tooltip event, so Qt shows no tooltip of its own. The hint falls back to
// the view's tooltip, and takes the node's text only while the cursor is inside the node's drawn
// rect.
bool TTreeViewEx::viewportEvent(QEvent* AEvent)
{
    if (AEvent->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(AEvent);
    RunGuarded([&] {
        auto* help = static_cast<QHelpEvent*>(AEvent);
        QTreeWidgetItem* node = itemAt(help->pos());
        HandleHintEvent(viewport(), help, [&](bool& ACanShow, THintInfo& AInfo) {
            AInfo.HintStr = toolTip();
            if (!node)
                return;
            QString text = node->text(0);
            DoInfoTip(node, text);
            const QRect r = NodeDisplayRect(node);
            if (!r.contains(AInfo.CursorPos))
                return;
            AInfo.CursorRect = r;
            AInfo.HintStr = text;
            IScreenService* screen = ScreenService();
            // The hint is placed 12 pixels right of the node rect's top-left and one cursor height
            // below it, at most half the monitor's width wide. It shows only when the text is not
            // empty.
            AInfo.HintPos = viewport()->mapToGlobal(r.topLeft()) + QPoint(12, screen->CursorHeight());
            AInfo.HintMaxWidth = screen->MonitorRect(AInfo.HintPos).width() / 2;
            ACanShow = !text.isEmpty();
        });
    });
    return true;
}
