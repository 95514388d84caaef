/*
 * Checks that a TCustomAction starts with image index -1 and group index 0, and that setting
 * either one to its current value again raises no further changed signal.
 */
#include "controls/baActions.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(baActionsTest, ImageAndGroupIndexesChangeOnceEach)
{
    TCustomAction action(QStringLiteral("Go"));
    EXPECT_EQ(action.ImageIndex(), -1);
    EXPECT_EQ(action.GroupIndex(), 0);
    QSignalSpy spy(&action, &QAction::changed);
    action.SetImageIndex(7);
    action.SetImageIndex(7);
    action.SetGroupIndex(2);
    action.SetGroupIndex(2);
    // Only two of the four setter calls change a value, so exactly two changed signals arrive.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(action.ImageIndex(), 7);
    EXPECT_EQ(action.GroupIndex(), 2);
    EXPECT_EQ(action.text(), QStringLiteral("Go"));
}
