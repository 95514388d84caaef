/*
 * Tests SetParentModalResult. A non-zero result ends the parent dialog's exec with that code.
 * Zero, a hidden dialog, a dialog that is only shown, a widget with no dialog parent, and null all
 * return false.
 */
#include "controls/baModalResult.h"

#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(baModalResultTest, NonZeroResultEndsAModalDialog)
{
    QDialog dialog;
    auto* button = new QPushButton(&dialog);
    bool zeroEnded = true, ended = false;
    // The timer fires inside exec, so both results are set while the dialog runs modally.
    QTimer::singleShot(0, &dialog, [&] {
        zeroEnded = SetParentModalResult(button, 0);
        ended = SetParentModalResult(button, 2);
    });
    EXPECT_EQ(dialog.exec(), 2);
    EXPECT_FALSE(zeroEnded);
    EXPECT_TRUE(ended);
}

TEST(baModalResultTest, NothingOutsideAModalRun)
{
    QDialog dialog;
    auto* button = new QPushButton(&dialog);
    EXPECT_EQ(ParentDialog(button), &dialog);
    EXPECT_FALSE(SetParentModalResult(button, 1)); // hidden
    dialog.show();
    EXPECT_FALSE(IsRunningModally(&dialog));
    EXPECT_FALSE(SetParentModalResult(button, 1));
    EXPECT_TRUE(dialog.isVisible());

    QWidget window;
    auto* other = new QPushButton(&window);
    EXPECT_EQ(ParentDialog(other), nullptr);
    EXPECT_FALSE(SetParentModalResult(other, 1));
    EXPECT_FALSE(SetParentModalResult(nullptr, 1));
}
