/*
 * Tests a tree-shaped matrix: the fixture hosts a TTreeMatrix in a shown 500×400 widget and builds
 * a small tree of floors, wings and rooms. The tests check the row order, finding nodes,
 * collapsing and collapsed paths, mouse toggling in the left pane and the corner, hints, and
 * painted pixels. The fixture must be built in this order: style colours reset, matrix created on
 * the host, host shown, then the table range set; the destructor frees the matrix before hiding
 * tooltips and resetting colours again. The tests read the layout as a 150-pixel left pane,
 * 24-pixel rows and 30-pixel columns.
 */
#include "bookings/unTreeMatrix.h"

#include "ChartTestSupport.h"
#include "common/ui/cuIconSet.h"
#include "common/ui/cuImageList.h"

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// A second node class, so the tests can check ordering and FindNode filtering across classes; its
// name appears in node paths.
class TRoomNode : public TMatrixNode
{
    // The constructor is protected, so only the object factory, as a friend, can build it for
    // TNodeClass::Of<TRoomNode>().
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRoomNode"); }

protected:
    TRoomNode() = default;
};

class TreeMatrixTest : public ::testing::Test
{
protected:
    TreeMatrixTest()
        : Guard(&Screen)
    {
        ResetStyleColors();
        Host.resize(500, 400);
        Matrix = TCustomMatrix::CreateEx<TTreeMatrix>(&Host);
        Host.show();
        // Called after show; HintsOfRows expects a 150-wide left pane and 24-high rows, and
        // CategoryBandsAndRowHeaders expects a vertical line at x 29, the end of a 30-wide column.
        Matrix->SetTableRange(150, 40, 10, 0, 30, 24);
    }
    ~TreeMatrixTest() override
    {
        Matrix.reset();
        QToolTip::hideText();
        ResetStyleColors();
    }

    // The captions of the visible nodes in row order, so a whole layout can be compared at once.
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < Matrix->VisibleNodeCount(); ++i)
            rows << Matrix->VisibleNodes(i)->FCaption;
        return rows;
    }
    TMatrixNode* Add(TMatrixNode* AOwner, const QString& ACaption, bool ACategory = false,
        const QString& ASort = QString(), const TNodeClass* AClass = nullptr)
    {
        // The name is the lowercased caption, which is why the paths read "Floor
        // 1.TMatrixNode.floor 1"; without a class the node is a plain TMatrixNode.
        return Matrix->AddNode(AOwner, AClass, ACategory, ACaption, ACaption.toLower(), ASort);
    }
    // Floor 1 (category) > Wing A > rooms 1, 2, 10; Floor 2 > 20; room 5.
    void BuildTree()
    {
        Matrix->BeginNodesUpdate();
        Floor1 = Add(nullptr, QStringLiteral("Floor 1"), true);
        Floor1->SetExpanded(true);
        WingA = Add(Floor1, QStringLiteral("Wing A"));
        WingA->SetExpanded(true);
        // Rooms are added as 10, 2, 1, so a numeric sort must move them to 1, 2, 10.
        for (const char* name : { "10", "2", "1" })
            Add(WingA, QString::fromLatin1(name), false, QString(), TNodeClass::Of<TRoomNode>())->FSubCaption
                = QStringLiteral("double");
        Floor2 = Add(nullptr, QStringLiteral("Floor 2"), true);
        Floor2->SetExpanded(true);
        Add(Floor2, QStringLiteral("20"));
        // A top-level TRoomNode, which ends up after both categories of the other class.
        Add(nullptr, QStringLiteral("5"), false, QString(), TNodeClass::Of<TRoomNode>());
        Matrix->EndNodesUpdate();
    }

    // Screen is declared before Guard, so it exists when Guard takes its address and is destroyed
    // after it.
    TChartTestScreen Screen;
    TScreenServiceGuard Guard;
    QWidget Host;
    std::unique_ptr<TTreeMatrix> Matrix;
    TMatrixNode* Floor1 = nullptr;
    TMatrixNode* WingA = nullptr;
    TMatrixNode* Floor2 = nullptr;
};

} // namespace

TEST_F(TreeMatrixTest, NodeOrder)
{
    // Equal keys keep the order of addition; numbers compare by value.
    TMatrixNode* a = Add(nullptr, QStringLiteral("Same"), false, QStringLiteral("k"));
    TMatrixNode* b = Add(nullptr, QStringLiteral("Same"), false, QStringLiteral("k"));
    Add(nullptr, QStringLiteral("10"), false, QStringLiteral("k"));
    Add(nullptr, QStringLiteral("9"), false, QStringLiteral("k"));
    Add(nullptr, QStringLiteral("Zed"), false, QStringLiteral("a")); // sort key first
    Add(nullptr, QStringLiteral("lower"), false, QStringLiteral("K")); // case-sensitive: "K" < "a"
    // The sort key is compared first: "K" before "a" before "k"; within "k", 9 precedes 10 by
    // value, and the two "Same" nodes come last in the order they were added.
    EXPECT_EQ(Rows(), (QStringList { "lower", "Zed", "9", "10", "Same", "Same" }));
    EXPECT_EQ(a->RowIndex(), 4);
    EXPECT_EQ(b->RowIndex(), 5);
    EXPECT_EQ(Matrix->RowCount(), 6);

    // Another class: a category goes before what it is compared with; a
    // plain node against a category yields to the captions.
    Matrix->Nodes()->Clear();
    EXPECT_EQ(Matrix->RowCount(), 0);
    Add(nullptr, QStringLiteral("101"), false, QString(), TNodeClass::Of<TRoomNode>());
    Add(nullptr, QStringLiteral("102"), false, QString(), TNodeClass::Of<TRoomNode>());
    Add(nullptr, QStringLiteral("Suites"), true);
    EXPECT_EQ(Rows(), (QStringList { "101", "102", "Suites" }));
    // An existing category always stays first against another class.
    TMatrixNode* annex = Add(nullptr, QStringLiteral("Annex"), true, QString(), TNodeClass::Of<TRoomNode>());
    // "Annex" would come before "Suites" by caption, yet it lands after the existing category of
    // the other class.
    EXPECT_EQ(Rows(), (QStringList { "101", "102", "Suites", "Annex" }));
    Add(nullptr, QStringLiteral("100"), false, QString(), TNodeClass::Of<TRoomNode>());
    // "100" goes ahead of its own class by value and stays before both categories.
    EXPECT_EQ(Rows(), (QStringList { "100", "101", "102", "Suites", "Annex" }));
    // Category nodes get italic caption and sub-caption styles and no image.
    EXPECT_TRUE(annex->FFontStyle.Contains(fsItalic));
    EXPECT_TRUE(annex->FSubCaptionFontStyle.Contains(fsItalic));
    EXPECT_EQ(annex->FImageIndex, -1);
    EXPECT_EQ(annex->Matrix(), Matrix.get());
    EXPECT_EQ(annex->ClassName(), QStringLiteral("TRoomNode"));
}

TEST_F(TreeMatrixTest, RowsFindingAndCollapsedPaths)
{
    BuildTree();
    EXPECT_EQ(Rows(), (QStringList { "Floor 1", "Wing A", "1", "2", "10", "Floor 2", "20", "5" }));
    EXPECT_EQ(Matrix->FindNode(nullptr, QStringLiteral("20"))->FCaption, QStringLiteral("20"));
    // Filtering by TRoomNode excludes "20", which was added as a plain TMatrixNode.
    EXPECT_EQ(Matrix->FindNode(TNodeClass::Of<TRoomNode>(), QStringLiteral("20")), nullptr);
    EXPECT_EQ(Matrix->FindNode(nullptr, QString(), QStringLiteral("Wing A")), WingA);
    // Without the deep flag only direct children of Floor 1 are searched; room 1 sits under Wing
    // A, so only the deep search finds it.
    EXPECT_EQ(Matrix->FindNodeEx(Floor1, false, nullptr, QStringLiteral("1")), nullptr);
    EXPECT_NE(Matrix->FindNodeEx(Floor1, true, nullptr, QStringLiteral("1")), nullptr);

    TMatrixNode* room1 = Matrix->FindNode(nullptr, QStringLiteral("1"));
    WingA->SetExpanded(false);
    Floor1->SetExpanded(false);
    EXPECT_EQ(Rows(), (QStringList { "Floor 1", "Floor 2", "20", "5" }));
    EXPECT_FALSE(room1->Visible());
    // A hidden node has no row.
    EXPECT_EQ(room1->RowIndex(), -1);
    // Wing A is listed even though it is hidden inside collapsed Floor 1; each path joins caption,
    // class and name per level, owner first.
    EXPECT_EQ(Matrix->CollapsedPaths(),
        (QStringList { QStringLiteral("Floor 1.TMatrixNode.floor 1"),
            QStringLiteral("Floor 1.TMatrixNode.floor 1.Wing A.TMatrixNode.wing a") }));
    EXPECT_EQ(Matrix->NodePath(room1),
        QStringLiteral("Floor 1.TMatrixNode.floor 1.Wing A.TMatrixNode.wing a.1.TRoomNode.1"));
    // Expands every owner, so room 1 returns to row 2 and no collapsed paths remain.
    room1->ExpandOwners();
    EXPECT_TRUE(room1->Visible());
    EXPECT_EQ(room1->RowIndex(), 2);
    EXPECT_TRUE(Matrix->CollapsedPaths().isEmpty());

    // Inside a bracket nothing is rebuilt until its end.
    Matrix->BeginNodesUpdate();
    Floor2->SetExpanded(false);
    // Still 8 rows from before the collapse; only the end of the bracket drops "20" and leaves 7.
    EXPECT_EQ(Matrix->VisibleNodeCount(), 8);
    Matrix->EndNodesUpdate();
    EXPECT_EQ(Matrix->VisibleNodeCount(), 7);

    // Colours.
    EXPECT_EQ(Floor1->FontColor(), StyleColorToRGB(clGrayText));
    EXPECT_EQ(room1->FontColor(), Matrix->FontColor());
    room1->FCustomFontColor = clRed;
    EXPECT_EQ(room1->FontColor(), clRed);
    // Without its own colour the sub-caption follows the custom caption colour.
    EXPECT_EQ(room1->SubCaptionFontColor(), clRed);
    room1->FCustomSubCaptionFontColor = clBlue;
    EXPECT_EQ(room1->SubCaptionFontColor(), clBlue);
}

TEST_F(TreeMatrixTest, ClicksAndTheCornerCollapseAndExpand)
{
    BuildTree();
    QWidget* left = Matrix->LeftFixed();
    // Row 1 (Wing A) has children: a click toggles it and focuses the row.
    SendMouse(left, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(40, 30));
    SendMouse(left, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(40, 30));
    EXPECT_FALSE(WingA->Expanded());
    EXPECT_EQ(Matrix->FocusedRow(), 1);
    // Wing A's three rooms are gone, leaving rows 0 to 4.
    EXPECT_EQ(Rows(), (QStringList { "Floor 1", "Wing A", "Floor 2", "20", "5" }));
    // A right click does not toggle; a leaf is not toggled.
    SendMouse(left, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(40, 30));
    EXPECT_FALSE(WingA->Expanded());
    SendMouse(left, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(40, 30));
    EXPECT_EQ(left->cursor().shape(), Qt::PointingHandCursor);
    // y 101 is row 4, the leaf "5", so no hand cursor.
    SendMouse(left, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(40, 24 * 4 + 5)); // "5"
    EXPECT_EQ(left->cursor().shape(), Qt::ArrowCursor);
    // y 53 is row 2, Floor 2, which has a child.
    SendMouse(left, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(40, 24 * 2 + 5)); // "Floor 2"
    EXPECT_EQ(left->cursor().shape(), Qt::PointingHandCursor);

    // The corner: any top node with children expanded -> all collapse.
    QWidget* panel = Matrix->PanelControl();
    SendMouse(panel, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(20, 20));
    EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);
    // Collapses both floors; Wing A was already collapsed and stays so.
    SendMouse(panel, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(20, 20));
    EXPECT_EQ(Rows(), (QStringList { "Floor 1", "Floor 2", "5" }));
    EXPECT_FALSE(WingA->Expanded());
    // The second press expands every node, nested Wing A included.
    SendMouse(panel, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(20, 20));
    EXPECT_EQ(Rows(), (QStringList { "Floor 1", "Wing A", "1", "2", "10", "Floor 2", "20", "5" }));
    // x 300 is outside the corner, so the cursor is an arrow again.
    SendMouse(panel, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(300, 20));
    EXPECT_EQ(panel->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TreeMatrixTest, HintsOfRows)
{
    BuildTree();
    WingA->FHint = QStringLiteral("East wing");
    QWidget* left = Matrix->LeftFixed();
    // (30, 30) lies in row 1, Wing A.
    QHelpEvent event(QEvent::ToolTip, QPoint(30, 30), left->mapToGlobal(QPoint(30, 30)));
    QApplication::sendEvent(left, &event);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("East wing"));
    // The hint rectangle is the whole row in the left pane: y 24, 150 wide, 24 high.
    EXPECT_EQ(LastShownHintInfo().CursorRect, QRect(0, 24, 150, 24));
    QHelpEvent event2(QEvent::ToolTip, QPoint(30, 5), left->mapToGlobal(QPoint(30, 5)));
    QApplication::sendEvent(left, &event2);
    // Row 0 has no hint, so its caption is shown instead.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Floor 1"));
}

TEST_F(TreeMatrixTest, CategoryBandsAndRowHeaders)
{
    BuildTree();
    // The second argument is the row: row 3 is room "2".
    Matrix->SetFocusedCell(1, 3); // room "2"
    const QRgb window = Rgb(Matrix->ClientColor());
    // Client: category rows are bands without grid lines.
    const QImage client = Matrix->Client()->grab().toImage();
    // Row 0 is a category band, so x 29, where the column line would be, shows the window colour.
    EXPECT_EQ(Hex(client.pixel(29, 5)), Hex(window)); // Floor 1: no vertical line
    EXPECT_EQ(Hex(client.pixel(29, 30)), Hex(Rgb(Matrix->VertLinesColor())));
    // y 23 is the last pixel of row 0; the horizontal line shows there because the band ends one
    // pixel short of the row.
    EXPECT_EQ(Hex(client.pixel(5, 23)), Hex(Rgb(Matrix->HorzLinesColor()))); // the band stops one short

    // Left pane: the band of a category in the categories colour, captions
    // indented by level, sub-captions after the caption.
    const QImage left = Matrix->LeftFixed()->grab().toImage();
    EXPECT_EQ(Hex(left.pixel(140, 5)), Hex(window));
    EXPECT_EQ(Hex(left.pixel(140, 24 * 6 + 5)), Hex(Rgb(Matrix->FixedColor()))); // "20": a leaf
    // Starts one pixel into row 2 and takes 22 rows of pixels, so the grid lines are left out.
    const QImage row1 = left.copy(0, 24 * 2 + 1, 150, 22); // room "1", level 3
    const QRect ink = InkBox(row1, Rgb(Matrix->FixedColor()));
    // Level 3: 16 pixels for each level past the first, plus 5, gives 2·16 + 5 = 37.
    EXPECT_NEAR(ink.left(), 2 * 16 + 5, 2);
    const QImage row20 = left.copy(0, 24 * 6 + 1, 150, 22); // room "20", level 2
    // Level 2: 16 + 5 = 21.
    EXPECT_NEAR(InkBox(row20, Rgb(Matrix->FixedColor())).left(), 16 + 5, 2);
    EXPECT_GT(ink.width(), 40); // "1" and "double"
}

TEST_F(TreeMatrixTest, PictureOfATreeChart)
{
    // Two 16×16 expand/collapse icons.
    TCustomImageList images(16, 16);
    images.Add(IconImage(iclTree, 0, 16));
    images.Add(IconImage(iclTree, 1, 16));
    Matrix->SetExpandCollapseImages(&images);
    BuildTree();
    Matrix->SetFocusedCell(3, 4);
    // Paints and saves the chart once with styling on and once with it off; the last pass leaves
    // styling off.
    for (bool themed : { true, false }) {
        SetStyleEnabled(themed);
        Matrix->Invalidate(true, true, true);
        const QImage picture = Matrix->PanelControl()->grab().toImage();
        EXPECT_FALSE(picture.isNull());
        picture.save(ChartPicturePath(
            themed ? QStringLiteral("tree-chart-themed.png") : QStringLiteral("tree-chart-classic.png")));
    }
    // The expand/collapse images move every caption right.
    const QImage left = Matrix->LeftFixed()->grab().toImage();
    const QImage row20 = left.copy(0, 24 * 6 + 1, 150, 22);
    // With the images, level 2 starts at 42 instead of 21; the 21-pixel shift is the 16-pixel
    // image plus a 5-pixel gap.
    EXPECT_NEAR(InkBox(row20, Rgb(Matrix->FixedColor())).left(), 16 + 16 + 5 + 5, 2);
}
