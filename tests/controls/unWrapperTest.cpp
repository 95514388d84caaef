// The layout model: the row flow, the shared width and height rules, the
// scroll box and its two passes, deferred rendering and the wrapper's end.
#include "controls/unWrapper.h"

#include "WrapTestSupport.h"
#include "common/cuDeferCall.h"
#include "common/cuScheduler.h"
#include "controls/unWrapFreeRows.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A plain control of a given size for control rows.
QWidget* Box(int AWidth, int AHeight)
{
    auto* w = new QWidget;
    w->resize(AWidth, AHeight);
    return w;
}

QRect GeometryOf(TControlWrap* AWrap)
{
    return AWrap->Control()->geometry();
}

// The deferred-call timers waiting on a widget.
std::vector<TPostProcTimer*> PendingTimers(QWidget* AOwner)
{
    std::vector<TPostProcTimer*> result;
    for (QObject* t : AOwner->findChildren<QObject*>(Qt::FindDirectChildrenOnly))
        if (auto* p = dynamic_cast<TPostProcTimer*>(t); p && p->Enabled())
            result.push_back(p);
    return result;
}

class unWrapper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Parent = std::make_unique<QWidget>();
        Parent->resize(400, 300);
        Parent->show();
    }
    TOwnedPtr<TWrapper> MakeWrapper(TWrapOptions AOptions)
    {
        return New<TWrapper>(Parent.get(), nullptr, AOptions);
    }

    TManualScheduler Clock;
    TSchedulerInstaller ClockInstalled { &Clock };
    TFixedMeasurerScope Measurer;
    std::unique_ptr<QWidget> Parent;
};

} // namespace

TEST_F(unWrapper, ReadOnlyWrapOptionsAndOptionBits)
{
    EXPECT_EQ(ReadOnlyWrapOptions(true), TWrapOptions { woForceReadOnly });
    EXPECT_TRUE(ReadOnlyWrapOptions(false).IsEmpty());
    quint64 bits = 0;
    ASSERT_TRUE((TWrapOptions { woDescription, woContinuesRow, woForceRequired }).TryToBits(bits));
    EXPECT_EQ(bits, (1u << 0) | (1u << 7) | (1u << 20));
}

// The row flow as a table: each case adds control rows and checks where
// the last one lands.
TEST_F(unWrapper, RowFlowTable)
{
    struct TRow
    {
        int Width, Height;
        TWrapOptions Options;
        bool Hidden = false;
        int MarginRight = 0;
    };
    struct TCase
    {
        const char* Name;
        std::vector<TRow> Rows;
        int Index; // the row to check
        QRect Expected;
    };
    // Content 400 wide; padding 10 all round: R = 390, X starts at 10.
    const TCase cases[] = {
        // A full width, then B (100) and C (50) continuing: A = R - X - (margin 8 + 100 + 50).
        { "A full, B and C continue",
            { { 10, 20, { woWidthFull }, false, 8 }, { 100, 20, { woContinuesRow } },
                { 50, 20, { woContinuesRow } } },
            0, QRect(10, 10, 390 - 10 - (8 + 100 + 50), 20) },
        { "B after A's margin",
            { { 10, 20, { woWidthFull }, false, 8 }, { 100, 20, { woContinuesRow } },
                { 50, 20, { woContinuesRow } } },
            1, QRect(10 + 222 + 8, 10, 100, 20) },
        // B hidden starts a row; C continues the row of A, the last visible wrap.
        { "hidden row start", { { 30, 20, {} }, { 40, 20, {}, true }, { 50, 20, { woContinuesRow } } }, 2,
            QRect(40, 10, 50, 20) },
        // A row under a row of height 20 with the control row's bottom margin 16.
        { "second row", { { 30, 20, {} }, { 50, 24, {} } }, 1, QRect(10, 10 + 20 + 16, 50, 24) },
        // Centred in a taller row.
        { "centred", { { 30, 40, {} }, { 50, 20, { woContinuesRow } } }, 1, QRect(40, 20, 50, 20) },
        { "align right", { { 30, 20, { woAlignRight } } }, 0, QRect(360, 10, 30, 20) },
        // A first wrap with woContinuesRow still starts the first row.
        { "continuing first", { { 30, 20, { woContinuesRow } } }, 0, QRect(10, 10, 30, 20) },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwnedPtr<TWrapper> w = MakeWrapper({ woNoScrollBox });
        w->SetPaddingLeft(10);
        w->SetPaddingTop(10);
        w->SetPaddingRight(10);
        w->SetPaddingBottom(10);
        std::vector<TControlWrap*> rows;
        for (const TRow& r : c.Rows) {
            TControlWrap* row = w->AddControl(Box(r.Width, r.Height), r.Options);
            row->SetMarginRight(r.MarginRight);
            if (r.Hidden)
                row->SetCustomVisible(false);
            rows.push_back(row);
        }
        w->Render();
        EXPECT_EQ(GeometryOf(rows[size_t(c.Index)]), c.Expected);
    }
}

TEST_F(unWrapper, FollowingRowsHeight)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({ woNoScrollBox });
    TControlWrap* first = w->AddControl(Box(10, 10));
    w->AddControl(Box(10, 20));
    w->AddControl(Box(10, 12), { woContinuesRow }); // lower than its row: counts nothing more
    TControlWrap* last = w->AddControl(Box(10, 30));
    // Own margin 16, then 20 + 16, then the last row's 30.
    EXPECT_EQ(first->GetFollowingRowsHeight(), 16 + 36 + 30);
    EXPECT_EQ(last->GetFollowingRowsHeight(), 0);
}

TEST_F(unWrapper, RowContentHeightSkipsFullRowFollowers)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({ woNoScrollBox });
    TControlWrap* a = w->AddControl(Box(10, 10), { woHeightFullRow });
    w->AddControl(Box(10, 50), { woContinuesRow, woHeightFullRow });
    w->AddControl(Box(10, 30), { woContinuesRow });
    EXPECT_EQ(a->GetRowContentHeight(), 30);
}

TEST_F(unWrapper, HeightFullFillsTheRestAboveTheFollowingRows)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({ woNoScrollBox });
    TControlWrap* full = w->AddControl(Box(50, 10), { woHeightFull });
    w->AddControl(Box(50, 30));
    w->Render();
    // 300 - (16 + 30) from the top.
    EXPECT_EQ(GeometryOf(full), QRect(0, 0, 50, 254));
}

TEST_F(unWrapper, ChangeParentHeightWithoutScrollBox)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({ woNoScrollBox, woChangeParentHeight });
    w->SetPaddingBottom(7);
    w->AddControl(Box(50, 30));
    w->AddControl(Box(50, 40));
    w->Render();
    EXPECT_EQ(Parent->height(), 30 + 16 + 40 + 7);
    EXPECT_EQ(w->ScrollBox(), nullptr);
    EXPECT_EQ(w->GetChildParent(), Parent.get());
}

TEST_F(unWrapper, EmptyWrapperRendersToItsPadding)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({ woNoScrollBox });
    w->SetPaddingTop(5);
    w->SetPaddingBottom(6);
    EXPECT_EQ(w->RenderArea(100, 100, 3), 3 + 5 + 6);
}

TEST_F(unWrapper, TallContentRunsTwiceAndEndsLeftOfTheBar)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({});
    ASSERT_NE(w->ScrollBox(), nullptr);
    EXPECT_EQ(w->ScrollBox()->geometry(), QRect(0, 0, 400, 300));
    TControlWrap* full = w->AddControl(Box(10, 200), { woWidthFull });
    w->AddControl(Box(10, 200));
    w->Render();
    QScrollArea* box = w->ScrollBox();
    const int client = box->viewport()->width();
    EXPECT_LT(client, box->width());
    EXPECT_EQ(GeometryOf(full).right() + 1, client);
    EXPECT_EQ(w->GetChildParent()->height(), 200 + 16 + 200);
    // Short content: one pass over the whole width.
    FreeObject(w->LastSub());
    w->Render();
    EXPECT_EQ(GeometryOf(full).width(), 400);
}

TEST_F(unWrapper, NoLayoutBeforeTheFirstRender)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({});
    TControlWrap* full = w->AddControl(Box(10, 20), { woWidthFull });
    Parent->resize(300, 300);
    EXPECT_EQ(w->ScrollBox()->width(), 300);
    EXPECT_EQ(GeometryOf(full).width(), 10);
    EXPECT_FALSE(w->TrackResize());
    w->Render();
    EXPECT_EQ(GeometryOf(full).width(), 300);
    Parent->resize(250, 300);
    EXPECT_EQ(GeometryOf(full).width(), 250);
}

TEST_F(unWrapper, WheelScrollsOneLinePerNotch)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({});
    w->AddControl(Box(10, 2000));
    w->Render();
    QScrollBar* bar = w->ScrollBox()->verticalScrollBar();
    const QPointF at(10, 10);
    QWheelEvent down(at, w->ScrollBox()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w->ScrollBox()->viewport(), &down);
    EXPECT_EQ(bar->value(), 2 * bar->singleStep());
}

TEST_F(unWrapper, SeveralVisibilityChangesGiveOneRender)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({});
    TControlWrap* a = w->AddControl(Box(10, 20));
    TControlWrap* b = w->AddControl(Box(10, 20));
    TControlWrap* c = w->AddControl(Box(10, 20));
    w->Render();
    a->SetCustomVisible(false);
    b->SetCustomVisible(false);
    std::vector<TPostProcTimer*> timers = PendingTimers(w->GetChildParent());
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0]->Interval(), 55);
    Clock.Advance(54);
    EXPECT_EQ(GeometryOf(c).top(), 72); // not yet laid out again
    Clock.Advance(1);
    EXPECT_EQ(GeometryOf(c).top(), 0);
    EXPECT_TRUE(PendingTimers(w->GetChildParent()).empty());
    EXPECT_TRUE(a->Control()->isHidden());
}

// Freeing the wrapper while a render is pending: the timer goes with it
// and the scroll box, which outlives the wrapper, no longer calls it.
TEST_F(unWrapper, FreedWrapperCancelsItsRenderAndLeavesTheScrollBox)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({});
    TControlWrap* a = w->AddControl(Box(10, 20));
    w->Render();
    QPointer<QScrollArea> box = w->ScrollBox();
    QWidget* content = w->GetChildParent();
    a->SetCustomVisible(false);
    ASSERT_EQ(PendingTimers(content).size(), 1u);
    w.reset();
    EXPECT_TRUE(PendingTimers(content).empty());
    ASSERT_FALSE(box.isNull());
    Parent->resize(200, 100); // the resize no longer reaches the wrapper
    QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box->viewport(), &wheel);
    QCoreApplication::processEvents();
}

TEST_F(unWrapper, ClearFreesControlsWithoutTracking)
{
    TOwnedPtr<TWrapper> w = MakeWrapper({});
    TLabelWrap* label = w->AddLabel(QStringLiteral("Name"));
    QPointer<QLabel> widget = label->Label();
    w->Render();
    w->Clear(true);
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(w->FirstSub(), nullptr);
    EXPECT_TRUE(w->TrackResize());
    // Clear(False) keeps the controls with their parent.
    TLabelWrap* kept = w->AddLabel(QStringLiteral("Kept"));
    QPointer<QLabel> keptWidget = kept->Label();
    w->Clear(false);
    EXPECT_FALSE(keptWidget.isNull());
}
