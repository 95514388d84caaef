/*
 * Tests the tab bar's behaviour: tab widths kept between MinTabWidth and MaxTabWidth, tabs added
 * with or without a close button, signals held back while a TTabChangeLock lives, a right click
 * that both selects a tab and asks for a menu, and the add button placed after the last tab. Each
 * test builds its own bar. The last two give it a shown parent, because they need real mouse
 * positions or geometry.
 */
#include "shell/unFacadeTabBar.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(FacadeTabBarTest, TabWidthsStayWithin25And170)
{
    TFacadeTabBar bar;
    // The empty caption still gets at least the minimum width. The long caption is capped at
    // exactly the maximum, and the 2000-pixel bar leaves room for all three tabs.
    bar.AddTab(QString(), true);
    bar.AddTab(QStringLiteral("A very long caption of a table that would not fit into any tab at all"), true);
    bar.AddTab(QStringLiteral("Rooms"), true);
    bar.resize(2000, bar.sizeHint().height());
    EXPECT_GE(bar.tabRect(0).width(), TFacadeTabBar::MinTabWidth);
    EXPECT_EQ(bar.tabRect(1).width(), TFacadeTabBar::MaxTabWidth);
    EXPECT_GE(bar.tabRect(2).width(), TFacadeTabBar::MinTabWidth);
    EXPECT_LE(bar.tabRect(2).width(), TFacadeTabBar::MaxTabWidth);
}

TEST(FacadeTabBarTest, PinnedTabsHaveNoCloseButton)
{
    TFacadeTabBar bar;
    // AddTab returns the new tab's index. Passing false as the third argument adds the tab with no
    // close button.
    EXPECT_EQ(bar.AddTab(QStringLiteral("Summary"), true, false), 0);
    EXPECT_EQ(bar.AddTab(QStringLiteral("Matrix"), false, false), 1);
    EXPECT_EQ(bar.AddTab(QStringLiteral("Rooms"), false), 2);
    EXPECT_FALSE(bar.TabClosable(0));
    EXPECT_FALSE(bar.TabClosable(1));
    EXPECT_TRUE(bar.TabClosable(2));
    // Index 3 does not exist, and asking about it gives false.
    EXPECT_FALSE(bar.TabClosable(3));
    bar.SetTabClosable(2, false);
    EXPECT_FALSE(bar.TabClosable(2));
    bar.SetTabClosable(2, true);
    ASSERT_TRUE(bar.TabClosable(2));
    // the new close button asks to close its own tab
    QSignalSpy closing(&bar, &TFacadeTabBar::TabCloseRequested);
    // The close button that SetTabClosable creates sits on the tab's right side.
    static_cast<QToolButton*>(bar.tabButton(2, QTabBar::RightSide))->click();
    ASSERT_EQ(closing.count(), 1);
    EXPECT_EQ(closing[0][0].toInt(), 2);
}

TEST(FacadeTabBarTest, EventsAreIgnoredWhileLocked)
{
    TFacadeTabBar bar;
    QSignalSpy activated(&bar, &TFacadeTabBar::TabActivated);
    QSignalSpy added(&bar, &TFacadeTabBar::AddClicked);
    bar.AddTab(QStringLiteral("1"), true);
    bar.AddTab(QStringLiteral("2"), false);
    // Only the first tab, added as activated, emits TabActivated; adding the second does not.
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(bar.currentIndex(), 0);
    {
        TTabChangeLock lock(&bar);
        bar.setCurrentIndex(1);
        bar.SetAddButtonVisible(true);
        bar.AddButton()->click();
        // The lock counts while it lives and gives the count back when it leaves scope.
        EXPECT_EQ(bar.TabChangeLockCount(), 1);
    }
    // Neither the tab change nor the add click made under the lock is signalled later.
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(added.count(), 0);
    bar.setCurrentIndex(0);
    EXPECT_EQ(activated.count(), 2);
    bar.AddButton()->click();
    EXPECT_EQ(added.count(), 1);
    // a new tab that is not activated leaves the current one
    bar.AddTab(QStringLiteral("3"), false);
    EXPECT_EQ(bar.currentIndex(), 0);
    // The fourth tab, added as activated, becomes current and emits one more TabActivated.
    bar.AddTab(QStringLiteral("4"), true);
    EXPECT_EQ(bar.currentIndex(), 3);
    EXPECT_EQ(activated.count(), 3);
}

TEST(FacadeTabBarTest, RightClickSelectsThenAsksForTheMenu)
{
    QWidget parent;
    auto* bar = new TFacadeTabBar(&parent);
    bar->AddTab(QStringLiteral("One"), true);
    bar->AddTab(QStringLiteral("Two"), false);
    bar->resize(600, bar->sizeHint().height());
    parent.resize(700, 60);
    parent.show();
    QSignalSpy popup(bar, &TFacadeTabBar::PopupRequested);
    QSignalSpy activated(bar, &TFacadeTabBar::TabActivated);
    // A right click on the second tab makes it current, emits TabActivated, and then asks for the
    // popup.
    QTest::mouseClick(bar, Qt::RightButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(bar->currentIndex(), 1);
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(popup.count(), 1);
}

TEST(FacadeTabBarTest, AddButtonFloatsAfterTheLastTab)
{
    QWidget parent;
    parent.resize(800, 60);
    auto* bar = new TFacadeTabBar(&parent);
    bar->AddTab(QStringLiteral("One"), true);
    bar->SetAddButtonVisible(true);
    bar->setGeometry(10, 0, bar->sizeHint().width(), bar->sizeHint().height());
    parent.show();
    // The add button belongs to the bar's parent, not to the bar, so it can sit outside the bar's
    // own rectangle.
    EXPECT_EQ(bar->AddButton()->parentWidget(), &parent);
    const int afterFirst = bar->AddButton()->geometry().left();
    // The bar is placed at x = 10, so in the parent's coordinates the button starts to the right
    // of the tab's right edge.
    EXPECT_GT(afterFirst, 10 + bar->tabRect(0).right());
    bar->AddTab(QStringLiteral("Two"), true);
    bar->setGeometry(10, 0, bar->sizeHint().width(), bar->sizeHint().height());
    EXPECT_GT(bar->AddButton()->geometry().left(), 10 + bar->tabRect(1).right());
    // After a second tab is added, the button has moved further right.
    EXPECT_GT(bar->AddButton()->geometry().left(), afterFirst);
}

} // namespace
