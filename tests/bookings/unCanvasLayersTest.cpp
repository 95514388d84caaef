/*
 * Tests of the layer list and its layers. A recording list stores each changed rectangle it is
 * told of and counts its selection refreshes in a shared record, and each test layer writes its
 * name there when painted. Each test adds layers to the fixture's list and then changes bounds,
 * visibility, selection or the owning list. It then checks the reported rectangles, the refresh
 * counts, the paint order, the hit tests and what freeing a layer or the list reports.
 */
#include "bookings/unCanvasLayers.h"

#include "ChartTestSupport.h"
#include "bookings/unCanvasOver32.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// What a list reported, shared so that it outlives the list.
struct TReports
{
    // Each rectangle passed to RectChanged, in the order of the calls.
    std::vector<TRect> Rects;
    // How many times SelectionChanged ran.
    int Selections = 0;
    // The names of the painted layers, in the order they were painted.
    std::vector<QString> Painted;
};

class TRecLayers : public TLayers
{
    // The factory is a friend so that New can reach the protected constructor.
    friend struct ::TObjectFactory;

public:
    // The record is shared so that a test can still read it after the list is freed, as
    // ClearAndFreeing does after List.reset().
    std::shared_ptr<TReports> Reports = std::make_shared<TReports>();
    void RectChanged(const TRect& ARect) override { Reports->Rects.push_back(ARect); }
    void SelectionChanged() override
    {
        // The base handling still runs; the override only adds the count.
        TLayers::SelectionChanged();
        ++Reports->Selections;
    }

protected:
    TRecLayers()
        : TLayers(nullptr)
    {
    }
};

class TTestLayer : public TLayer
{
    friend struct ::TObjectFactory;

public:
    QString Name;
    // The list's record; when null, painting logs nothing.
    std::shared_ptr<TReports> Log;
    QString GetHint() override { return Name; }
    void DoPaint(TCanvasOver32&) override
    {
        if (Log)
            Log->Painted.push_back(Name);
    }

protected:
    TTestLayer() = default;
};

class CanvasLayersTest : public ::testing::Test
{
protected:
    TTestLayer* Add(const QString& AName, const TRect& ABounds, TLayers* AList = nullptr)
    {
        // The bounds are set before the layer joins a list, so joining reports the whole bounds
        // once, as the first test expects.
        auto layer = New<TTestLayer>();
        layer->Name = AName;
        layer->Log = List->Reports;
        layer->SetBoundsRect(ABounds);
        // The owning pointer lets go before SetLayers: from here on the list owns the layer and
        // frees it when the list is freed.
        TTestLayer* raw = layer.release();
        raw->SetLayers(AList ? AList : List.get());
        return raw;
    }
    std::vector<TRect>& Rects() { return List->Reports->Rects; }

    // Each test starts with a fresh, empty list.
    TOwnedPtr<TRecLayers> List = New<TRecLayers>();
};

} // namespace

TEST_F(CanvasLayersTest, ChangesMergeThroughNestedBrackets)
{
    TTestLayer* a = Add(QStringLiteral("a"), Rect(10, 10, 20, 20));
    EXPECT_EQ(Rects(), (std::vector<TRect> { Rect(10, 10, 20, 20) })); // outside a bracket: at once
    EXPECT_EQ(List->Reports->Selections, 0);
    Rects().clear();

    // Two nested brackets: nothing is reported until the count drops back to zero.
    List->BeginUpdate();
    List->BeginUpdate();
    TTestLayer* b = Add(QStringLiteral("b"), Rect(30, 30, 40, 40));
    a->SetBoundsRect(Rect(0, 5, 12, 12)); // old and new: (0, 5)-(20, 20)
    a->SetSelected(true);
    b->SetSelected(true);
    List->EndUpdate();
    EXPECT_TRUE(Rects().empty());
    EXPECT_EQ(List->Reports->Selections, 0);
    EXPECT_FALSE(a->NeedPaintSelected());
    List->EndUpdate();
    // One merged report: b's (30, 30)-(40, 40) joined with a's old and new bounds (0, 5)-(20, 20)
    // gives (0, 5)-(40, 40).
    EXPECT_EQ(Rects(), (std::vector<TRect> { Rect(0, 5, 40, 40) }));
    EXPECT_EQ(List->Reports->Selections, 1); // once for the outermost bracket
    EXPECT_TRUE(a->NeedPaintSelected());
    // Selected gives the first selected layer in list order, a before b; after a is unselected it
    // gives b.
    EXPECT_EQ(List->Selected(), a);
    EXPECT_EQ(List->SelectedList(), (std::vector<TLayer*> { a, b }));

    // Outside a bracket every selection change refreshes.
    a->SetSelected(false);
    EXPECT_EQ(List->Reports->Selections, 2);
    EXPECT_FALSE(a->NeedPaintSelected());
    EXPECT_EQ(List->Selected(), b);
    List->Unselect();
    EXPECT_EQ(List->Selected(), nullptr);
    EXPECT_EQ(List->Reports->Selections, 3);
}

TEST_F(CanvasLayersTest, EmptyRectanglesAndRepeatedBounds)
{
    // A first report is stored as it is, even when empty...
    Add(QStringLiteral("empty"), TRect());
    EXPECT_EQ(Rects(), (std::vector<TRect> { TRect() }));
    Rects().clear();
    // ...but an empty one never widens the union.
    List->BeginUpdate();
    TTestLayer* a = Add(QStringLiteral("a"), Rect(10, 10, 20, 20));
    // Zero width (left 50 = right 50), so the rectangle is empty and adds nothing to the union.
    Add(QStringLiteral("empty2"), Rect(50, 50, 50, 60));
    List->EndUpdate();
    EXPECT_EQ(Rects(), (std::vector<TRect> { Rect(10, 10, 20, 20) }));
    Rects().clear();

    // The same bounds again report nothing.
    a->SetBoundsRect(Rect(10, 10, 20, 20));
    EXPECT_TRUE(Rects().empty());
    // Visibility reports the painting rectangle, also when hiding.
    a->SetVisible(false);
    // The second hide changes nothing and reports nothing, so only the hide and the show report.
    a->SetVisible(false);
    a->SetVisible(true);
    EXPECT_EQ(Rects(), (std::vector<TRect> { Rect(10, 10, 20, 20), Rect(10, 10, 20, 20) }));
}

TEST_F(CanvasLayersTest, PaintOrderSkipsHiddenAndOutsideLayers)
{
    Add(QStringLiteral("first"), Rect(0, 0, 10, 10));
    // Its left edge of 200 lies beyond the 100 x 100 painting rectangle, so it is not painted.
    Add(QStringLiteral("outside"), Rect(200, 0, 210, 10));
    Add(QStringLiteral("hidden"), Rect(0, 0, 10, 10))->SetVisible(false);
    Add(QStringLiteral("top"), Rect(5, 5, 15, 15));
    TCanvasOver32 canvas;
    canvas.BeginPaint(Rect(0, 0, 100, 100), Rect(0, 0, 100, 100));
    List->Paint(canvas);
    // EndPaint needs a target, so a throwaway image takes the buffer.
    QImage sink(100, 100, QImage::Format_RGB32);
    TCanvas dc(&sink);
    canvas.EndPaint(dc);
    EXPECT_EQ(
        List->Reports->Painted, (std::vector<QString> { QStringLiteral("first"), QStringLiteral("top") }));
}

TEST_F(CanvasLayersTest, HitTestsWalkDownFromAnIndex)
{
    TTestLayer* bottom = Add(QStringLiteral("0"), Rect(0, 0, 10, 10));
    TTestLayer* transparent = Add(QStringLiteral("1"), Rect(0, 0, 10, 10));
    transparent->SetMouseTransparent(true);
    Add(QStringLiteral("2"), Rect(0, 0, 10, 10))->SetVisible(false);
    TTestLayer* top = Add(QStringLiteral("3"), Rect(0, 0, 10, 10));
    Add(QStringLiteral("4"), Rect(20, 0, 30, 10));
    // From is the index the walk starts at and goes down from; -1 and the out-of-range 99 both
    // start at the top.
    struct TCase
    {
        int X, Y;
        bool Mouse;
        int From;
        TLayer* Expected;
    };
    const TCase cases[] = {
        { 5, 5, true, -1, top },
        { 5, 5, true, 3, top },
        { 5, 5, true, 2, bottom }, // hidden and transparent skipped
        { 5, 5, false, 2, transparent }, // not a mouse test: transparent counts
        { 5, 5, true, 0, bottom },
        { 10, 5, true, -1, nullptr }, // right edge excluded
        { 9, 9, true, 99, top },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(List->HitTest(c.X, c.Y, c.Mouse, c.From), c.Expected) << c.X << " " << c.From;
    EXPECT_EQ(top->LayerIndex(), 3);
}

TEST_F(CanvasLayersTest, ALayerMovesBetweenLists)
{
    TTestLayer* a = Add(QStringLiteral("a"), Rect(1, 1, 5, 5));
    Add(QStringLiteral("b"), Rect(0, 0, 1, 1));
    a->SetSelected(true);
    TOwnedPtr<TRecLayers> other = New<TRecLayers>();
    TTestLayer* c = Add(QStringLiteral("c"), Rect(0, 0, 2, 2), other.get());
    Rects().clear();
    const int selections = List->Reports->Selections;

    // Moving a layer reports its rectangle to both lists and drops it from the old list's
    // selection, which counts one refresh. It lands on top of the new list and stays selected
    // there.
    a->SetLayers(other.get());
    EXPECT_EQ(List->Count(), 1);
    EXPECT_EQ(List->Selected(), nullptr);
    EXPECT_EQ(Rects(), (std::vector<TRect> { Rect(1, 1, 5, 5) }));
    EXPECT_EQ(List->Reports->Selections, selections + 1);
    EXPECT_EQ(other->Count(), 2);
    EXPECT_EQ(a->LayerIndex(), 1); // at the top
    EXPECT_EQ(c->LayerIndex(), 0);
    EXPECT_TRUE(a->Selected());
    EXPECT_EQ(other->Selected(), a);
    EXPECT_EQ(other->Reports->Rects.back(), Rect(1, 1, 5, 5));

    // Freeing a layer takes it out of its list.
    FreeObject(a);
    EXPECT_EQ(other->Count(), 1);
    EXPECT_EQ(other->Selected(), nullptr);
}

TEST_F(CanvasLayersTest, ClearAndFreeing)
{
    Add(QStringLiteral("a"), Rect(0, 0, 10, 10))->SetSelected(true);
    Add(QStringLiteral("b"), Rect(20, 20, 30, 30));
    Rects().clear();
    const int selections = List->Reports->Selections;
    // Clear reports the union of all layers, (0, 0)-(30, 30), and refreshes the selection once.
    List->Clear();
    EXPECT_EQ(List->Count(), 0);
    EXPECT_EQ(List->Selected(), nullptr);
    EXPECT_EQ(Rects(), (std::vector<TRect> { Rect(0, 0, 30, 30) }));
    EXPECT_EQ(List->Reports->Selections, selections + 1);

    // Freeing the list frees its layers and reports nothing.
    Add(QStringLiteral("c"), Rect(0, 0, 10, 10));
    Add(QStringLiteral("d"), Rect(0, 0, 10, 10))->SetSelected(true);
    std::shared_ptr<TReports> reports = List->Reports;
    Rects().clear();
    const int before = reports->Selections;
    List.reset();
    EXPECT_TRUE(reports->Rects.empty());
    EXPECT_EQ(reports->Selections, before);
}
