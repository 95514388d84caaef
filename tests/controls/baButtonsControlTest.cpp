/*
 * Drives a real TButtonsControl with Qt test events. The tests cover layout of measured items,
 * groups and checking, hot and focused items, drop-down menus, hints, keyboard focus, scrolling,
 * action links, painter lifetimes, auto-size and the size grip. The fixture builds a fresh bar per
 * test around TFixedPainter, whose predictable sizes let expected rectangles be worked out by
 * hand. TFixedScreen replaces the screen service so the monitor size and scroll-bar width are
 * known. Centre adds the bar's ClientOrigin to an item's client rect to get the widget point that
 * QTest mouse events need.
 */
#include "controls/baButtonsControl.h"

#include "controls/baActions.h"
#include "controls/baHints.h"
#include "controls/baScreen.h"
#include "controls/baUserButtons.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Measures a client as 10 pixels per caption character (20 without a
// caption) by 20; can be told to fail when a state changes.
class TFixedPainter : public TPainter
{
public:
    TPoint CalcSize(TPainterClient* AClient, TCanvas*, int AWidth) override
    {
        const int w = AClient->GetCaption().isEmpty() ? 20 : 10 * int(AClient->GetCaption().size());
        // A nonzero requested width wins. A width of 0 measures the caption, so Open gives 4 x 10
        // = 40.
        return { AWidth ? AWidth : w, 20 };
    }
    void GetNeededChanges(TPainterClient*, bool, int, int, TPainterClientStates AOld,
        TPainterClientStates ANew, bool& ANeedAdjustSize, bool& ANeedInvalidate) override
    {
        // Only a real state change throws, so a test can make the painter fail at a chosen moment.
        if (FailOnStateChange && !(AOld == ANew))
            throw std::runtime_error("painter failed");
        ANeedAdjustSize = false;
        ANeedInvalidate = true;
    }
    void Draw(
        TPainterClient* AClient, TCanvas* ACanvas, const TRect& ARect, TPainterDrawFlags AFlags) override
    {
        Drawn.push_back(AClient);
        // The client is recorded before the normal paint, so tests can see the draw order.
        TPainter::Draw(AClient, ACanvas, ARect, AFlags);
    }
    bool FailOnStateChange = false;
    std::vector<TPainterClient*> Drawn;
};

// A screen whose monitor ends where the test says.
class TFixedScreen : public TPlatformScreenService
{
public:
    QRect MonitorRect(const QPoint&) override { return Monitor; }
    QRect WorkAreaRect(const QPoint&) override { return Monitor; }
    int ScrollBarWidth() override { return 17; }
    // The default monitor is 1920 x 1080; a test can move its bottom up to leave no room below an
    // item.
    QRect Monitor { 0, 0, 1920, 1080 };
};

class baButtonsControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Bar is released in TearDown, before the fixture's Painter is destroyed, so the bar never
        // keeps a dangling painter.
        Bar = std::make_unique<TButtonsControl>();
        Bar->SetPainter(&Painter);
    }
    void TearDown() override { Bar.reset(); }

    TDifButton* AddButton(const QString& ACaption, int AWidth = 0)
    {
        TDifButton* b = Bar->Buttons().Add();
        b->SetCaption(ACaption);
        // A width of 0 means the item is measured from its caption.
        b->SetWidth(AWidth);
        return b;
    }
    QPoint Centre(TDifButton* AButton) const
    {
        const TRect& r = AButton->BoundsRect();
        return Bar->ClientOrigin() + QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    }
    void ClickOn(TDifButton* AButton) { QTest::mouseClick(Bar.get(), Qt::LeftButton, {}, Centre(AButton)); }

    TFixedPainter Painter;
    std::unique_ptr<TButtonsControl> Bar;
};

} // namespace

TEST_F(baButtonsControl, NewBarAndMeasuring)
{
    // The local bar only checks defaults; everything after this uses the fixture's Bar.
    TButtonsControl bar;
    EXPECT_EQ(bar.size(), QSize(185, 41));
    EXPECT_EQ(bar.Buttons().Count(), 0);
    EXPECT_EQ(bar.Direction(), bdHorz);
    EXPECT_TRUE(bar.ParentBackground());
    EXPECT_TRUE(bar.ArrangeButtons());

    TDifButton* a = AddButton(QStringLiteral("Open"));
    TDifButton* sep = Bar->Buttons().AddSeparator();
    TDifButton* fixed = AddButton(QStringLiteral("Go"), 50);
    // Open has 4 characters, so it is 40 wide. The separator keeps its own 8 by 8, and Go keeps
    // the requested 50.
    EXPECT_EQ(a->OriginalSize(), Point(40, 20));
    EXPECT_EQ(sep->OriginalSize(), Point(8, 8));
    EXPECT_EQ(fixed->OriginalSize(), Point(50, 20));
    EXPECT_EQ(sep->GetDisplayName(), QStringLiteral("-"));
    EXPECT_EQ(a->GetDisplayName(), QStringLiteral("Open"));
    // With no spacing the items line up at 0, 40 and 48, and the separator takes the row height of
    // 20.
    EXPECT_EQ(a->BoundsRect(), Bounds(0, 0, 40, 20));
    EXPECT_EQ(sep->BoundsRect(), Bounds(40, 0, 8, 20));
    EXPECT_EQ(fixed->BoundsRect(), Bounds(48, 0, 50, 20));
    // Constraints: a maximum below the minimum lowers it, a minimum above
    // the maximum raises it.
    a->SetConstraint(3, 60);
    EXPECT_EQ(a->OriginalSize().X, 60);
    a->SetConstraint(1, 50);
    EXPECT_EQ(a->MinWidth(), 50);
    EXPECT_EQ(a->OriginalSize().X, 50);
    a->SetConstraint(3, 70);
    EXPECT_EQ(a->MaxWidth(), 70);
    a->SetVisible(false);
    // A hidden item measures 0 by 0, so the separator moves to the start.
    EXPECT_EQ(a->OriginalSize(), Point(0, 0));
    EXPECT_EQ(sep->BoundsRect(), Bounds(0, 0, 8, 20));
    // The item's caption change re-measures and re-arranges.
    a->SetVisible(true);
    a->SetConstraint(1, 0);
    a->SetConstraint(3, 0);
    // Opened has 6 characters, so it is 60 wide once both constraints are cleared, and the
    // separator now starts at 60.
    a->SetCaption(QStringLiteral("Opened"));
    EXPECT_EQ(a->OriginalSize().X, 60);
    EXPECT_EQ(sep->BoundsRect().Left, 60);
}

TEST_F(baButtonsControl, WrapsAndCountsOneArrangementPerUpdate)
{
    int arranged = 0;
    Bar->OnArrangeButtons = [&](TCustomButtonsControl*) { ++arranged; };
    Bar->SetDirection(bdHorzWrapable);
    Bar->SetSpacing(4);
    Bar->resize(250, 60);
    Bar->show();
    // Counting starts after show, so only the update below is measured.
    arranged = 0;
    Bar->Buttons().BeginUpdate();
    for (int i = 0; i < 3; ++i) {
        TDifButton* b = AddButton(QString::number(i), 100);
        b->SetHeight(22);
    }
    // Inside BeginUpdate, adding and sizing items arranges nothing; EndUpdate then arranges
    // exactly once.
    EXPECT_EQ(arranged, 0);
    Bar->Buttons().EndUpdate();
    EXPECT_EQ(arranged, 1);
    // 100 + 4 + 100 = 204 fits in 250, but the third item would end at 308, so it wraps to y = 22
    // + 4 = 26.
    EXPECT_EQ(Bar->Buttons()[2]->BoundsRect(), Bounds(0, 26, 100, 22));
    // Narrowing the bar re-arranges: one item a line.
    Bar->resize(150, 80);
    // At width 150 the second item would end at 204, so it starts the second line.
    EXPECT_EQ(Bar->Buttons()[1]->BoundsRect(), Bounds(0, 26, 100, 22));
}

TEST_F(baButtonsControl, GroupsWithAndWithoutAllowAllUp)
{
    Bar->show();
    TDifButton* a = AddButton(QStringLiteral("A"));
    TDifButton* b = AddButton(QStringLiteral("B"));
    TDifButton* lone = AddButton(QStringLiteral("C"));
    lone->SetChecked(true);
    EXPECT_FALSE(lone->Checked()); // outside a group never checked
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    std::vector<TDifButton*> clicked;
    Bar->OnButtonClick = [&](TCustomButtonsControl*, TDifButton* AButton) { clicked.push_back(AButton); };

    // a and b share group 1, so checking one unchecks the other.
    ClickOn(a);
    EXPECT_TRUE(a->Checked());
    ClickOn(b);
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(a->Checked());
    ClickOn(b);
    EXPECT_TRUE(b->Checked()) << "without AllowAllUp a checked item stays checked";
    // Every click is reported, including the one that left b checked.
    EXPECT_EQ(clicked, (std::vector<TDifButton*> { a, b, b }));

    a->SetAllowAllUp(true);
    EXPECT_TRUE(b->AllowAllUp()) << "the group takes the option";
    // With AllowAllUp, a click on the checked b unchecks it and leaves the group with nothing
    // checked.
    ClickOn(b);
    EXPECT_FALSE(b->Checked());
    EXPECT_FALSE(a->Checked());

    // A press that leaves the item before the release is no click.
    QTest::mousePress(Bar.get(), Qt::LeftButton, {}, Centre(a));
    // (180, 35) lies outside every item, so the release there reports no click.
    QTest::mouseMove(Bar.get(), QPoint(180, 35));
    QTest::mouseRelease(Bar.get(), Qt::LeftButton, {}, QPoint(180, 35));
    EXPECT_FALSE(a->Checked());
    EXPECT_EQ(clicked.size(), 4u);

    // A disabled item does nothing.
    a->SetEnabled(false);
    a->Click();
    EXPECT_FALSE(a->Checked());
}

TEST_F(baButtonsControl, HotItemFollowsTheMouse)
{
    Bar->show();
    TDifButton* a = AddButton(QStringLiteral("A"));
    Bar->Buttons().AddSeparator();
    // Hovering an item makes it the hot button and gives it psHot; moving onto the separator
    // clears both.
    QTest::mouseMove(Bar.get(), Centre(a));
    EXPECT_EQ(Bar->HotButton(), a);
    EXPECT_TRUE(a->State().Contains(psHot));
    QTest::mouseMove(Bar.get(), Centre(Bar->Buttons()[1]));
    EXPECT_EQ(Bar->HotButton(), nullptr);
    EXPECT_FALSE(a->State().Contains(psHot));
    Bar->SetHotButton(a);
    // A Leave event clears the hot item, even one set directly.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Bar.get(), &leave);
    EXPECT_EQ(Bar->HotButton(), nullptr);
    EXPECT_FALSE(a->State().Contains(psHot));
}

TEST_F(baButtonsControl, DropDownNearTheMonitorBottomOpensFromTheItemTop)
{
    TFixedScreen screen;
    TScreenServiceGuard guard(&screen);
    QWidget form;
    form.setGeometry(100, 100, 400, 200);
    Bar->setParent(&form);
    Bar->move(0, 50);
    form.show();
    QMenu menu;
    for (int i = 0; i < 5; ++i)
        menu.addAction(QStringLiteral("Item %1").arg(i));
    TDifButton* item = AddButton(QStringLiteral("More"));
    item->SetStyle(bsButtonWithDropDown);
    item->SetDropdownMenu(&menu);
    // The drop-down style puts an arrow-down sign on the right of the item's client.
    EXPECT_EQ(item->Client()->GetSignAt(spRight), saArrowDown);
    // The screen points of the item's top and bottom edges are the two places the menu can open.
    const TPoint top = item->ClientToScreen(Point(0, 0));
    const TPoint bottom = item->ClientToScreen(Point(0, item->BoundsRect().Height()));

    QPoint shownAt;
    bool modeWhileOpen = false;
    // The press opens the menu and returns only after the menu closes. A single-shot timer
    // therefore records the menu's position and the bar's drop-down mode while the menu is open,
    // then closes it. AFailOnClose makes the painter throw on the next state change.
    auto closeSoon = [&](bool AFailOnClose = false) {
        QTimer::singleShot(50, &menu, [&, AFailOnClose] {
            shownAt = menu.pos();
            modeWhileOpen = Bar->DropdownMode();
            Painter.FailOnStateChange = AFailOnClose;
            menu.close();
        });
    };
    closeSoon();
    QTest::mousePress(Bar.get(), Qt::LeftButton, {}, Centre(item));
    // With room below, the menu opens at the item's bottom. Afterwards the mode is off, no item is
    // hot or pressed, and the bar remembers this item as the last drop-down item.
    EXPECT_EQ(shownAt, bottom.ToQPoint());
    EXPECT_TRUE(modeWhileOpen);
    EXPECT_FALSE(Bar->DropdownMode());
    EXPECT_EQ(Bar->LastDropDownMenuButton(), item);
    EXPECT_EQ(Bar->HotButton(), nullptr);
    EXPECT_FALSE(item->State().Contains(psPressed));
    QTest::mouseRelease(Bar.get(), Qt::LeftButton, {}, Centre(item));

    // The monitor ends just below the item: the menu opens from its top.
    screen.Monitor = QRect(0, 0, 1920, bottom.Y + 30);
    closeSoon();
    QTest::mousePress(Bar.get(), Qt::LeftButton, {}, Centre(item));
    QTest::mouseRelease(Bar.get(), Qt::LeftButton, {}, Centre(item));
    // Only 30 pixels remain below the item, too few for the menu, so it opens at the item's top.
    EXPECT_EQ(shownAt, top.ToQPoint());

    // Releasing the item fails in the close handler: menu mode still ends.
    modeWhileOpen = false;
    closeSoon(true);
    QTest::mousePress(Bar.get(), Qt::LeftButton, {}, Centre(item));
    // The failure is switched off again before the release below, so only the close path meets it.
    Painter.FailOnStateChange = false;
    EXPECT_TRUE(modeWhileOpen);
    EXPECT_FALSE(Bar->DropdownMode());
    QTest::mouseRelease(Bar.get(), Qt::LeftButton, {}, Centre(item));
    // Bar is detached before form is destroyed, because form would otherwise delete its child
    // while the fixture's unique_ptr still owns it.
    Bar->setParent(nullptr);
}

TEST_F(baButtonsControl, CaptionHintOnlyWithTheOption)
{
    TFixedScreen screen;
    TScreenServiceGuard guard(&screen);
    TDifButton* a = AddButton(QStringLiteral("Save"));
    TDifButton* b = AddButton(QStringLiteral("Print"));
    b->SetHint(QStringLiteral("Print the list"));
    Bar->Buttons().AddSeparator()->SetHint(QStringLiteral("never"));
    // Builds hint info for the item's centre, as the hint system would, then lets the bar fill in
    // the text, cursor rect and maximum width.
    auto hintAt = [&](TDifButton* AButton, QRect* ARect = nullptr, int* AMaxWidth = nullptr) {
        bool canShow = true;
        THintInfo info = DefaultHintInfo(Bar.get(), Centre(AButton));
        const QPoint p = Bar->WidgetToClient(Centre(AButton));
        Bar->ButtonHintAt(p, canShow, info);
        if (ARect)
            *ARect = info.CursorRect;
        if (AMaxWidth)
            *AMaxWidth = info.HintMaxWidth;
        return info.HintStr;
    };
    // Without the option a caption gives no hint. An explicit hint shows, but the separator's hint
    // does not.
    EXPECT_EQ(hintAt(a), QString());
    EXPECT_EQ(hintAt(b), QStringLiteral("Print the list"));
    EXPECT_EQ(hintAt(Bar->Buttons()[2]), QString());
    Bar->SetOptions({ bcoAllowHintsFromCaptions });
    QRect rect;
    int maxWidth = 0;
    EXPECT_EQ(hintAt(a, &rect, &maxWidth), QStringLiteral("Save"));
    EXPECT_EQ(rect, a->BoundsRect().ToQRect());
    // The maximum width is a quarter of the fixed monitor's 1920.
    EXPECT_EQ(maxWidth, 1920 / 4);
    // Disabled items keep their hints; the event may change the text.
    a->SetEnabled(false);
    Bar->OnGetButtonHint
        = [](TCustomButtonsControl*, TDifButton*, QString& AHint) { AHint += QStringLiteral("!"); };
    EXPECT_EQ(hintAt(a), QStringLiteral("Save!"));
}

TEST_F(baButtonsControl, FocusWalkSkipsSeparatorsAndHiddenItems)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new QLineEdit(&form);
    layout->addWidget(Bar.get());
    layout->addWidget(edit);
    // The tab stop lets the bar take focus, and bcoTabs makes Tab move between items.
    Bar->SetTabStop(true);
    Bar->SetOptions({ bcoTabs });
    TDifButton* a = AddButton(QStringLiteral("A"));
    Bar->Buttons().AddSeparator();
    TDifButton* b = AddButton(QStringLiteral("B"));
    AddButton(QStringLiteral("Hidden"))->SetVisible(false);
    TDifButton* d = AddButton(QStringLiteral("D"));
    form.show();
    form.activateWindow();
    // Key focus needs an active window, so the test stops if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Bar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Bar->hasFocus());
    // Taking focus focuses the first item.
    EXPECT_EQ(Bar->FocusedButton(), a);
    EXPECT_TRUE(a->State().Contains(psFocused));

    QTest::keyClick(Bar.get(), Qt::Key_Tab);
    EXPECT_EQ(Bar->FocusedButton(), b);
    // Tab skipped the separator to reach b, and Right now skips the hidden item to reach d.
    QTest::keyClick(Bar.get(), Qt::Key_Right);
    EXPECT_EQ(Bar->FocusedButton(), d);
    QTest::keyClick(Bar.get(), Qt::Key_Tab);
    EXPECT_EQ(Bar->FocusedButton(), nullptr) << "past the end no item is focused";
    EXPECT_TRUE(Bar->hasFocus()) << "with bcoTabs the bar keeps Tab";
    // End moves to the last focusable item, Shift+Tab and Up move back, and Home returns to the
    // first.
    QTest::keyClick(Bar.get(), Qt::Key_End);
    EXPECT_EQ(Bar->FocusedButton(), d);
    QTest::keyClick(Bar.get(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Bar->FocusedButton(), b);
    QTest::keyClick(Bar.get(), Qt::Key_Up);
    EXPECT_EQ(Bar->FocusedButton(), a);
    QTest::keyClick(Bar.get(), Qt::Key_Home);
    EXPECT_EQ(Bar->FocusedButton(), a);

    int clicks = 0;
    a->OnClick = [&](TDifButton*) { ++clicks; };
    // Space and Return each click the focused item.
    QTest::keyClick(Bar.get(), Qt::Key_Space);
    QTest::keyClick(Bar.get(), Qt::Key_Return);
    EXPECT_EQ(clicks, 2);

    // Without bcoTabs Tab leaves the bar; leaving clears the focused item.
    Bar->SetOptions({});
    QTest::keyClick(Bar.get(), Qt::Key_Tab);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(Bar->FocusedButton(), nullptr);
    EXPECT_FALSE(a->State().Contains(psFocused));
    // Bar is taken out of the layout and the form so that only the fixture deletes it.
    layout->removeWidget(Bar.get());
    Bar->setParent(nullptr);
}

TEST_F(baButtonsControl, GetNextAndButtonAtPos)
{
    TDifButton* a = AddButton(QStringLiteral("A"));
    TDifButton* sep = Bar->Buttons().AddSeparator();
    TDifButton* b = AddButton(QStringLiteral("B"));
    TDifButtons& items = Bar->Buttons();
    const TDifButtonStyles all = { bsButton, bsButtonWithDropDown, bsDropDown, bsSeparator };
    // From no start item, forward gives the first item and backward the last. From a, any style
    // gives the separator next, while bsButton alone skips to b and finds nothing after b.
    EXPECT_EQ(items.GetNext(all, true, nullptr, true), a);
    EXPECT_EQ(items.GetNext(all, true, nullptr, false), b);
    EXPECT_EQ(items.GetNext(all, true, a, true), sep);
    EXPECT_EQ(items.GetNext({ bsButton }, true, a, true), b);
    EXPECT_EQ(items.GetNext({ bsButton }, true, b, true), nullptr);
    b->SetVisible(false);
    // With the second argument true, the hidden b is skipped; with it false, b is found.
    EXPECT_EQ(items.GetNext({ bsButton }, true, a, true), nullptr);
    EXPECT_EQ(items.GetNext({ bsButton }, false, a, true), b);
    b->SetVisible(true);

    const TPoint inSep { sep->BoundsRect().Left + 1, 1 };
    // The third argument true excludes the separator at that point. Once a is disabled, the second
    // argument true excludes it too.
    EXPECT_EQ(items.ButtonAtPos(inSep, false, false), sep);
    EXPECT_EQ(items.ButtonAtPos(inSep, false, true), nullptr);
    a->SetEnabled(false);
    EXPECT_EQ(items.ButtonAtPos(Point(1, 1), false, true), a);
    EXPECT_EQ(items.ButtonAtPos(Point(1, 1), true, true), nullptr);
    // x = 300 is past every item, so nothing is hit.
    EXPECT_EQ(items.ButtonAtPos(Point(300, 1), false, false), nullptr);
    EXPECT_TRUE(a->HitTest(Point(0, 0)));
    // HitTest includes the left and top edges and excludes the right edge.
    EXPECT_FALSE(a->HitTest(Point(a->BoundsRect().Right, 0)));
    // ClientToScreen adds the bar's client origin before mapping to global coordinates.
    EXPECT_EQ(a->ClientToScreen(Point(2, 3)),
        TPoint::FromQPoint(Bar->mapToGlobal(Bar->ClientOrigin() + QPoint(2, 3))));

    // Removing items forgets them as hot, focused and drop-down item.
    Bar->SetHotButton(b);
    items.Delete(2);
    EXPECT_EQ(Bar->HotButton(), nullptr);
    // SetCount grows the list with new items, and a negative count empties it.
    items.SetCount(5);
    EXPECT_EQ(items.Count(), 5);
    items.SetCount(-1);
    EXPECT_EQ(items.Count(), 0);
}

TEST_F(baButtonsControl, ScrollingClampsAndShowsTheButtons)
{
    TFixedPainter scrollPainter;
    Bar->SetScrollPainter(&scrollPainter);
    Bar->SetDirection(bdHorzScrollable);
    for (int i = 0; i < 10; ++i)
        AddButton(QString::number(i), 60);
    Bar->show();
    // Ten 60-wide items make 600 pixels in a 185-wide bar, so Next exists at offset 0.
    ASSERT_TRUE(Bar->ButtonNext());
    EXPECT_TRUE(Bar->ButtonNext()->isVisible());
    EXPECT_TRUE(!Bar->ButtonPrev() || !Bar->ButtonPrev()->isVisible()) << "the previous button hides at 0";
    // The next button is 16 by 16 at the right edge and centred vertically: y = (41 - 16) / 2 =
    // 12.
    EXPECT_EQ(Bar->ButtonNext()->geometry(), QRect(185 - 16, (41 - 16) / 2, 16, 16));

    Bar->SetScrollOffset(1000);
    // The largest offset is 600 - 185 = 415, and item 0 moves left by that amount.
    EXPECT_EQ(Bar->ScrollOffset(), 600 - 185);
    EXPECT_EQ(Bar->Buttons()[0]->BoundsRect().Left, -415);
    ASSERT_TRUE(Bar->ButtonPrev());
    EXPECT_TRUE(Bar->ButtonPrev()->isVisible());
    EXPECT_FALSE(Bar->ButtonNext()->isVisible());
    Bar->SetScrollOffset(-3);
    EXPECT_EQ(Bar->ScrollOffset(), 0);
    // A click moves by two thirds of the client width.
    QTest::mouseClick(Bar->ButtonNext(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(Bar->ScrollOffset(), 123); // two thirds of 185
    QTest::mouseClick(Bar->ButtonNext(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(Bar->ScrollOffset(), 246);
    QTest::mouseClick(Bar->ButtonPrev(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(Bar->ScrollOffset(), 123);
    Bar->SetScrollOffset(400);
    // 400 + 123 = 523 exceeds 415, so the step stops at the end.
    QTest::mouseClick(Bar->ButtonNext(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(Bar->ScrollOffset(), 415) << "clamped at the end";
}

TEST_F(baButtonsControl, ActionsLinkAndAreForgotten)
{
    auto* action = new TCustomAction(QStringLiteral("Refresh"));
    action->SetImageIndex(7);
    action->setToolTip(QStringLiteral("Refresh the list"));
    int triggered = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    // AddAction copies the action's text, image index and tooltip into the new item, which then
    // follows later changes such as text and enabled state.
    TDifButton* item = Bar->Buttons().AddAction(action);
    EXPECT_EQ(item->Action(), action);
    EXPECT_EQ(item->Caption(), QStringLiteral("Refresh"));
    EXPECT_EQ(item->ImageIndex(), 7);
    EXPECT_EQ(item->Hint(), QStringLiteral("Refresh the list"));
    action->setText(QStringLiteral("Reload"));
    EXPECT_EQ(item->Caption(), QStringLiteral("Reload"));
    action->setEnabled(false);
    EXPECT_FALSE(item->Enabled());
    action->setEnabled(true);
    // An item value set by hand no longer follows the action.
    item->SetCaption(QStringLiteral("Mine"));
    action->setText(QStringLiteral("Again"));
    EXPECT_EQ(item->Caption(), QStringLiteral("Mine"));
    // Without OnClick, a click triggers the action. Once OnClick is set, only the item's handler
    // runs.
    item->Click();
    EXPECT_EQ(triggered, 1);
    int own = 0;
    item->OnClick = [&](TDifButton*) { ++own; };
    item->Click();
    EXPECT_EQ(own, 1);
    EXPECT_EQ(triggered, 1);
    // Deleting the action clears the item's link, and clicks still reach OnClick.
    delete action;
    EXPECT_EQ(item->Action(), nullptr);
    item->Click();
    EXPECT_EQ(own, 2);
}

TEST_F(baButtonsControl, DestroyedItemLeavesItsPainter)
{
    auto own = std::make_unique<TFixedPainter>();
    TDifButton* a = AddButton(QStringLiteral("A"));
    // An item's own painter takes the place of the bar's for that item.
    a->SetPainter(own.get());
    EXPECT_EQ(a->Client()->GetPainter(), own.get());
    Bar->Buttons().Delete(0);
    own->Changed(3); // reaches no freed client (ASan)
    TDifButton* b = AddButton(QStringLiteral("B"));
    b->SetPainter(own.get());
    // Destroying b's painter clears it, and b's client falls back to the bar's painter.
    own.reset();
    EXPECT_EQ(b->Painter(), nullptr);
    EXPECT_EQ(b->Client()->GetPainter(), &Painter);
    QCoreApplication::processEvents(); // the queued button update
    // The bar's own painter going away is forgotten too.
    auto barPainter = std::make_unique<TFixedPainter>();
    Bar->SetPainter(barPainter.get());
    barPainter.reset();
    EXPECT_EQ(Bar->Painter(), nullptr);
    QCoreApplication::processEvents();
    Bar->SetPainter(&Painter);
}

TEST_F(baButtonsControl, AutoSizeWithPaddingAndBorder)
{
    AddButton(QStringLiteral("Open"));
    AddButton(QStringLiteral("Save"));
    Bar->Padding().SetBounds(3, 2, 5, 4);
    Bar->SetOptions({ bcoAutoWidth, bcoAutoHeight });
    EXPECT_TRUE(Bar->AutoSize());
    // Two 40-wide items plus padding of 3 left and 5 right; 20 high plus 2 top and 4 bottom.
    EXPECT_EQ(Bar->size(), QSize(3 + 80 + 5, 2 + 20 + 4));
    Bar->SetBorderStyle(bsSingle);
    Bar->SetOptions({ bcoAutoWidth, bcoAutoHeight, bcoAllowHintsFromCaptions });
    // bsSingle adds 2 on each side, so 4 to each dimension.
    EXPECT_EQ(Bar->size(), QSize(3 + 80 + 5 + 4, 2 + 20 + 4 + 4));
    Bar->SetAlign(alTop);
    Bar->Buttons().Add()->SetCaption(QStringLiteral("Wide button"));
    EXPECT_EQ(Bar->width(), 3 + 80 + 5 + 4) << "a bar docked at the top keeps its width";
}

TEST_F(baButtonsControl, SizeGripResizesTheWindow)
{
    TFixedScreen screen;
    TScreenServiceGuard guard(&screen);
    QWidget form;
    form.resize(300, 200);
    Bar->setParent(&form);
    // The bar sits in the form's bottom-right corner, where the grip applies.
    Bar->setGeometry(300 - 185, 200 - 41, 185, 41);
    Bar->SetOptions({ bcoSizeGrip });
    form.show();
    // The grip covers the last 17 pixels in each direction, matching the fixed screen's scroll-bar
    // width.
    EXPECT_EQ(Bar->SizeGripRect(), Rect(185 - 17, 41 - 17, 185, 41));
    QTest::mousePress(Bar.get(), Qt::LeftButton, {}, QPoint(180, 36));
    QTest::mouseMove(Bar.get(), QPoint(210, 56));
    // Dragging by (30, 20) grows the form from 300 x 200 to 330 x 220.
    QTest::mouseRelease(Bar.get(), Qt::LeftButton, {}, QPoint(210, 56));
    EXPECT_EQ(form.size(), QSize(330, 220));
    Bar->move(0, 0);
    EXPECT_TRUE(Bar->SizeGripRect().IsEmpty()) << "only in the form's corner";
    Bar->setParent(nullptr);
}

TEST_F(baButtonsControl, PaintsCheckedItemsOverTheOthers)
{
    QImage image(185, 41, QImage::Format_ARGB32);
    TDifButton* a = AddButton(QStringLiteral("A"), 40);
    TDifButton* b = AddButton(QStringLiteral("B"), 40);
    // Both items claim the same place; the checked one is drawn last.
    Bar->OnButtonBoundsRect
        = [](TCustomButtonsControl*, TDifButton*, TRect& ARect) { ARect = Bounds(10, 5, 40, 20); };
    Bar->ArrangeButtons();
    b->SetGroupIndex(1);
    a->SetGroupIndex(1);
    a->SetChecked(true);
    Painter.Drawn.clear();
    Bar->render(&image);
    // Both items are in group 1 and a is checked, so b is drawn first and a over it, even though a
    // comes first in the list.
    EXPECT_EQ(Painter.Drawn, (std::vector<TPainterClient*> { b->Client(), a->Client() }));
}
