/*
 * Drives the checkbox tree view through real mouse, key and help events on a shown, active window.
 * The fixture builds three top-level nodes, with A holding two children, turns checkboxes on and
 * records each node reported through OnClickCheck. Each test then clicks, types, sends a tooltip
 * request or grabs the viewport, and compares node states, selection and the recorded reports. Key
 * clicks and tooltips need an active, focused widget, so SetUp waits for activation before any
 * test body runs.
 */
#include "controls/baTreeViewEx.h"

#include "controls/baScreen.h"
#include "support/TestUtils.h"

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

class baTreeViewExTest : public ::testing::Test
{
protected:
    // A fatal ASSERT failure here makes gtest skip the test body, so no test runs against a window
    // that never became active.
    void SetUp() override
    {
        Tree.resize(300, 300);
        A = new QTreeWidgetItem(&Tree, { QStringLiteral("A") });
        A1 = new QTreeWidgetItem(A, { QStringLiteral("A1") });
        A2 = new QTreeWidgetItem(A, { QStringLiteral("A2") });
        B = new QTreeWidgetItem(&Tree, { QStringLiteral("B") });
        C = new QTreeWidgetItem(&Tree, { QStringLiteral("C") });
        Tree.SetCheckboxes(true);
        // Only user-driven check changes are reported; program calls such as SetNodeChecked leave
        // Clicked empty, as ProgramChangesAndKeys shows.
        Tree.OnClickCheck = [this](TTreeViewEx*, QTreeWidgetItem* ANode) { Clicked << ANode; };
        Tree.show();
        Tree.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Tree));
        Tree.setFocus();
    }

    // The box rectangle is in viewport coordinates. It is empty when the node has no box (cbsNone,
    // cbsHidden or checkboxes off). The ASSERT then records a failure and returns from this helper
    // only, skipping the click.
    void ClickBox(QTreeWidgetItem* ANode, Qt::KeyboardModifiers AModifiers = {})
    {
        const QRect box = Tree.CheckBoxRect(ANode);
        ASSERT_FALSE(box.isEmpty());
        QTest::mouseClick(Tree.viewport(), Qt::LeftButton, AModifiers, box.center());
    }

    TTreeViewEx Tree;
    QTreeWidgetItem* A = nullptr;
    QTreeWidgetItem* A1 = nullptr;
    QTreeWidgetItem* A2 = nullptr;
    QTreeWidgetItem* B = nullptr;
    QTreeWidgetItem* C = nullptr;
    // Nodes in the order OnClickCheck reported them.
    QList<QTreeWidgetItem*> Clicked;
};

} // namespace

TEST_F(baTreeViewExTest, ClickingBoxes)
{
    ClickBox(A);
    EXPECT_EQ(Tree.NodeState(A), cbsChecked);
    EXPECT_EQ(Clicked, QList<QTreeWidgetItem*> { A });
    // The press selected the node.
    EXPECT_EQ(Tree.currentItem(), A);
    EXPECT_TRUE(A->isSelected());

    // A disabled node stays as it was, and is still selectable.
    Tree.SetNodeEnabled(B, false);
    ClickBox(B);
    EXPECT_EQ(Tree.NodeState(B), cbsUnchecked);
    EXPECT_EQ(Clicked.size(), 1);
    EXPECT_EQ(Tree.currentItem(), B);
    // The same click now checks the disabled node and reports it, bringing Clicked to 2.
    Tree.SetOptionsEx({ tvoCheckingForDisabled });
    ClickBox(B);
    EXPECT_EQ(Tree.NodeState(B), cbsChecked);
    EXPECT_EQ(Clicked.size(), 2);

    // A click beside the box only selects.
    QTest::mouseClick(Tree.viewport(), Qt::LeftButton, {}, Tree.NodeDisplayRect(C).center());
    EXPECT_EQ(Tree.NodeState(C), cbsUnchecked);
    EXPECT_EQ(Tree.currentItem(), C);
    EXPECT_EQ(Clicked.size(), 2);
}

TEST_F(baTreeViewExTest, CheckingAllSelected)
{
    Tree.SetMultiSelect(true);
    Tree.SetOptionsEx({ tvoSetCheckedToAllSelected });
    Tree.SetNodeEnabled(B, false);
    for (QTreeWidgetItem* node : { A, B, C })
        node->setSelected(true);
    // The clicked node's new state goes to every selected node except disabled B, yet only C is
    // reported, so A and C make the count of 2.
    ClickBox(C);
    EXPECT_TRUE(Tree.NodeChecked(A));
    EXPECT_FALSE(Tree.NodeChecked(B));
    EXPECT_TRUE(Tree.NodeChecked(C));
    EXPECT_EQ(Clicked, QList<QTreeWidgetItem*> { C });
    EXPECT_EQ(Tree.CheckedCount(), 2);

    // Without the option only the clicked node changes.
    for (QTreeWidgetItem* node : { A, B, C })
        node->setSelected(true);
    Tree.SetOptionsEx({});
    // Only A flips from checked to unchecked; C keeps the state the first click gave it.
    ClickBox(A, Qt::ControlModifier);
    EXPECT_FALSE(Tree.NodeChecked(A));
    EXPECT_TRUE(Tree.NodeChecked(C));
}

TEST_F(baTreeViewExTest, ProgramChangesAndKeys)
{
    // B was made checked through SetNodeState, and CheckedCount counts it alongside A.
    Tree.SetNodeChecked(A, true);
    Tree.SetNodeState(B, cbsChecked);
    EXPECT_TRUE(Clicked.isEmpty());
    EXPECT_EQ(Tree.CheckedCount(), 2);

    // Space toggles the current node once, with one report, and leaves a
    // multi-selection alone.
    Tree.SetMultiSelect(true);
    Tree.SetOptionsEx({ tvoSetCheckedToAllSelected });
    Tree.setCurrentItem(C);
    B->setSelected(true);
    // B was already checked from the start, so this first press shows no spread to the selection;
    // only C changes.
    QTest::keyClick(&Tree, Qt::Key_Space);
    EXPECT_TRUE(Tree.NodeChecked(C));
    EXPECT_EQ(Clicked, QList<QTreeWidgetItem*> { C });
    EXPECT_TRUE(B->isSelected());
    // On the second press C goes to unchecked and selected B follows it.
    QTest::keyClick(&Tree, Qt::Key_Space);
    EXPECT_FALSE(Tree.NodeChecked(C));
    EXPECT_FALSE(Tree.NodeChecked(B)); // took the clicked node's value
    EXPECT_EQ(Clicked.size(), 2);

    // Ctrl+T and Ctrl+U only with the extended keys.
    Tree.SetMultiSelect(false);
    Tree.setCurrentItem(C);
    // Ctrl+T is ignored here because the options passed at 111 did not include
    // tvoExtendedKeyCombinations.
    QTest::keyClick(&Tree, Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(Tree.NodeChecked(C));
    Tree.SetOptionsEx({ tvoExtendedKeyCombinations });
    QTest::keyClick(&Tree, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(Tree.NodeChecked(C));
    QTest::keyClick(&Tree, Qt::Key_U, Qt::ControlModifier);
    EXPECT_FALSE(Tree.NodeChecked(C));
    // Two Space reports plus one each for Ctrl+T and Ctrl+U give 4.
    EXPECT_EQ(Clicked.size(), 4);
    // Refused for a disabled node.
    Tree.SetNodeEnabled(C, false);
    QTest::keyClick(&Tree, Qt::Key_T, Qt::ControlModifier);
    QTest::keyClick(&Tree, Qt::Key_Space);
    EXPECT_FALSE(Tree.NodeChecked(C));
    EXPECT_EQ(Clicked.size(), 4);
}

TEST_F(baTreeViewExTest, CheckboxesOffAndOnKeepStatesAndBold)
{
    Tree.SetNodeChecked(A2, true);
    Tree.SetNodeState(B, cbsHidden);
    Tree.SetNodeState(C, cbsNone);
    Tree.SetNodeBold(A, true);
    // No box for cbsNone and cbsHidden.
    EXPECT_FALSE(Tree.CheckBoxRect(A).isEmpty());
    EXPECT_TRUE(Tree.CheckBoxRect(B).isEmpty());
    EXPECT_TRUE(Tree.CheckBoxRect(C).isEmpty());

    // States survive the switch. While boxes are off, a node never given a state reads cbsNone.
    Tree.SetCheckboxes(false);
    EXPECT_TRUE(Tree.CheckBoxRect(A).isEmpty());
    EXPECT_EQ(Tree.NodeState(A), cbsNone); // never given a state
    EXPECT_EQ(Tree.NodeState(A2), cbsChecked);
    EXPECT_EQ(Tree.NodeState(B), cbsHidden);
    Tree.SetCheckboxes(true);
    // With boxes back on, that same node reads cbsUnchecked, while the explicit cbsNone on C
    // stays.
    EXPECT_EQ(Tree.NodeState(A), cbsUnchecked);
    EXPECT_EQ(Tree.NodeState(A2), cbsChecked);
    EXPECT_EQ(Tree.NodeState(B), cbsHidden);
    EXPECT_EQ(Tree.NodeState(C), cbsNone);
    EXPECT_TRUE(Tree.NodeBold(A));
    EXPECT_FALSE(Tree.NodeBold(B));
    // Collapsed branches count.
    EXPECT_FALSE(A->isExpanded());
    // The single checked node is A2 inside collapsed A, so the count walks every node, not only
    // visible rows.
    EXPECT_EQ(Tree.CheckedCount(), 1);
    EXPECT_TRUE(Clicked.isEmpty());
}

TEST_F(baTreeViewExTest, PressesAndDoubleClicks)
{
    int doubles = 0;
    Tree.OnDblClick = [&](TTreeViewEx*) { ++doubles; };
    // A right press selects too.
    QTest::mousePress(Tree.viewport(), Qt::RightButton, {}, Tree.NodeDisplayRect(B).center());
    QTest::mouseRelease(Tree.viewport(), Qt::RightButton, {}, Tree.NodeDisplayRect(B).center());
    EXPECT_EQ(Tree.currentItem(), B);
    EXPECT_TRUE(B->isSelected());

    // A double click on C's text fires OnDblClick once.
    QTest::mouseDClick(Tree.viewport(), Qt::LeftButton, {}, Tree.NodeDisplayRect(C).center());
    EXPECT_EQ(doubles, 1);
    // The test expects this point to lie on no node, and a double click there leaves the count at
    // 1.
    QTest::mouseDClick(Tree.viewport(), Qt::LeftButton, {}, QPoint(150, 280));
    EXPECT_EQ(doubles, 1);
}

TEST_F(baTreeViewExTest, NodeHints)
{
    // ATip arrives holding the node's text and may be rewritten in place; for B the result is "tip
    // B".
    Tree.OnInfoTip
        = [](TTreeViewEx*, QTreeWidgetItem* ANode, QString& ATip) { ATip = QStringLiteral("tip ") + ATip; };
    const QRect text = Tree.NodeDisplayRect(B);
    ASSERT_FALSE(text.isEmpty());
    // The tooltip request is sent straight to the viewport, with both local and global positions,
    // rather than waiting for a hover.
    QHelpEvent help(QEvent::ToolTip, text.center(), Tree.viewport()->mapToGlobal(text.center()));
    QApplication::sendEvent(Tree.viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("tip B"));
    // Hidden so that the row-select check below, and any later test, starts without a visible tip.
    QToolTip::hideText();

    // With RowSelect the whole row is the node's area.
    Tree.SetRowSelect(true);
    const QRect row = Tree.NodeDisplayRect(B);
    // QRect::right() is the last pixel column, so a row reaching the viewport edge ends at width()
    // - 1.
    EXPECT_EQ(row.right(), Tree.viewport()->width() - 1);
    EXPECT_GT(row.width(), text.width());
}

TEST_F(baTreeViewExTest, PerNodePaintHook)
{
    // Called for each node while painting: B gets red bold text and C a blue background.
    Tree.OnAdvancedCustomDrawItem
        = [this](TTreeViewEx*, QTreeWidgetItem* ANode, TCustomDrawState, TTreeNodeCustomDraw& ADraw) {
              if (ANode == B) {
                  ADraw.FontColor = clRed;
                  ADraw.Font.setBold(true);
              }
              if (ANode == C)
                  ADraw.BrushColor = clBlue;
          };
    // Without a selection or current item, no highlight paints over the colours counted below.
    Tree.clearSelection();
    Tree.setCurrentItem(nullptr);
    const QImage shot = Tree.viewport()->grab().toImage();
    // Counts matching pixels over the inclusive bounds of the rectangle.
    auto count = [&](const QRect& ARect, auto AMatches) {
        int n = 0;
        for (int y = ARect.top(); y <= ARect.bottom(); ++y)
            for (int x = ARect.left(); x <= ARect.right(); ++x)
                n += AMatches(shot.pixelColor(x, y));
        return n;
    };
    // A tolerance, because antialiased text edges blend red with the background; the filled blue
    // brush has no blending, so it is compared exactly.
    auto reddish = [](const QColor& c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; };
    auto blue = [](const QColor& c) { return c == QColor(Qt::blue); };
    const QRect rowB = Tree.visualItemRect(B);
    const QRect rowC = Tree.visualItemRect(C);
    EXPECT_GT(count(rowB, reddish), 5);
    EXPECT_EQ(count(Tree.visualItemRect(A), reddish), 0);
    // More pure-blue pixels than one row's width shows the background was filled, not just a few
    // text pixels.
    EXPECT_GT(count(rowC, blue), rowC.width());
}
