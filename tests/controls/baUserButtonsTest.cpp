/*
 * Tests the two button controls by sending real mouse, key, focus, enter/leave and help events to
 * widgets on a plain form, then reading back checked state, painter-client state flags, sizes and
 * hook calls. TMeasurePainter reports a fixed measure, fills blue and records how often it drew
 * and with which flags, so size and paint checks have known numbers. TButtonFixture gives each
 * test a 400x300 parent form. Tests that need focus, keys or popups call ShowForm first to show
 * and activate it.
 */
#include "controls/baUserButtons.h"

#include "common/cuSysUtils.h"
#include "common/ui/cuCanvas.h"
#include "controls/baActions.h"

#include "PainterTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A painter with a fixed measure that counts its draws.
class TMeasurePainter : public TPainter
{
public:
    // The measure returned by CalcSize; its width is used only when the caller asks with width 0.
    TPoint Size { 60, 30 };
    int Draws = 0;
    bool IsTransparent = false;
    TPoint CalcSize(TPainterClient*, TCanvas*, int AWidth) override
    {
        // A nonzero AWidth comes back unchanged: asking with 50 gives {50, 30}, while 0 gives the
        // natural {60, 30}.
        return { AWidth == 0 ? Size.X : AWidth, Size.Y };
    }
    // Fills the rect blue, then calls AfterDraw so the client's OnAfterDraw hook runs; the paint
    // test counts both. LastFlags lets the focus test see whether pdfNoFocusFrame was passed.
    void Draw(
        TPainterClient* AClient, TCanvas* ACanvas, const TRect& ARect, TPainterDrawFlags AFlags) override
    {
        ++Draws;
        LastFlags = AFlags;
        ACanvas->FillRect(ARect, clBlue);
        AClient->AfterDraw(ACanvas, ARect);
    }
    bool GetTransparent() override { return IsTransparent; }
    TPainterDrawFlags LastFlags;
};

// The point (3, 3) lies inside both default sizes, 23x22 and 73x25.
void Click(QWidget* AButton)
{
    QTest::mouseClick(AButton, Qt::LeftButton, {}, QPoint(3, 3));
}

class TButtonFixture : public ::testing::Test
{
protected:
    TButtonFixture() { Form.resize(400, 300); }

    void ShowForm()
    {
        Form.show();
        Form.activateWindow();
        // A failed ASSERT here returns from ShowForm only; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    }

    QWidget Form;
};

} // namespace

TEST_F(TButtonFixture, ConstructionDefaults)
{
    TUserButton button(&Form);
    EXPECT_EQ(button.size(), QSize(23, 22));
    EXPECT_EQ(button.ImageIndex(), -1);
    EXPECT_EQ(button.GroupIndex(), 0);
    EXPECT_TRUE(button.ParentColor());
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    TUserWinButton win(&Form);
    EXPECT_EQ(win.size(), QSize(73, 25));
    EXPECT_TRUE(win.TabStop());
    EXPECT_TRUE(win.EnteredByMouse());
    EXPECT_EQ(win.ModalResult(), 0);
}

TEST_F(TButtonFixture, GroupCheckingWithAndWithoutAllUp)
{
    // loose keeps GroupIndex 0, and SetChecked is then ignored.
    TUserButton a(&Form), b(&Form), loose(&Form);
    loose.SetChecked(true);
    EXPECT_FALSE(loose.Checked()); // outside a group never checked

    a.SetGroupIndex(1);
    b.SetGroupIndex(1);
    // Within group 1 a click checks the button and unchecks the other. Clicking the checked one
    // again changes nothing without boAllowAllUp.
    Click(&a);
    EXPECT_TRUE(a.Checked());
    Click(&b);
    EXPECT_TRUE(b.Checked());
    EXPECT_FALSE(a.Checked());
    Click(&b); // the checked one stays checked
    EXPECT_TRUE(b.Checked());

    a.SetOptions({ boAllowAllUp }); // broadcast: the group takes the option
    EXPECT_TRUE(b.Options().Contains(boAllowAllUp));
    // With boAllowAllUp a second click unchecks b and leaves no button of the group down.
    Click(&b);
    EXPECT_FALSE(b.Checked());
    EXPECT_FALSE(a.Checked());

    // Window buttons form their own groups.
    TUserWinButton w(&Form);
    // w shares index 1 with a, yet checking a does not uncheck w.
    w.SetGroupIndex(1);
    w.SetChecked(true);
    a.SetChecked(true);
    EXPECT_TRUE(w.Checked());
    EXPECT_TRUE(a.Checked());
}

TEST_F(TButtonFixture, ClickOrderEventsAndActions)
{
    TUserButton button(&Form);
    std::vector<QString> log;
    button.OnClick = [&](QObject* ASender) {
        EXPECT_EQ(ASender, &button);
        EXPECT_TRUE(button.PainterClient().State().Contains(psPressed));
        log.push_back(QStringLiteral("click"));
    };
    button.OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        log.push_back(QStringLiteral("up"));
    };
    Click(&button);
    EXPECT_EQ(log, (std::vector<QString> { QStringLiteral("click"), QStringLiteral("up") }));
    EXPECT_FALSE(button.PainterClient().State().Contains(psPressed));

    // A release outside does not click.
    log.clear();
    // The release at x = 30 lies past the 23-pixel width, so only OnMouseUp fires.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(30, 3));
    EXPECT_EQ(log, (std::vector<QString> { QStringLiteral("up") }));

    // A raising click resets the pressed state and stays inside.
    button.OnClick = [](QObject*) { throw Exception(QStringLiteral("click failed")); };
    button.OnMouseUp = nullptr;
    // Sets psPressed directly, so the check below shows that Click clears it even when OnClick
    // throws, and that the Exception does not leave Click.
    button.PainterClient().LeftButtonDown();
    EXPECT_NO_THROW(button.Click());
    EXPECT_FALSE(button.PainterClient().State().Contains(psPressed));

    // Without OnClick the action runs; the action feeds the button.
    button.OnClick = nullptr;
    TCustomAction action(QStringLiteral("Go"));
    action.SetImageIndex(5);
    action.SetGroupIndex(3);
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    // The caption, image index and group index are taken from the action, and later action changes
    // (image 6, disabled) reach the button, disabling the widget and adding psDisabled.
    button.SetAction(&action);
    EXPECT_EQ(button.Caption(), QStringLiteral("Go"));
    EXPECT_EQ(button.ImageIndex(), 5);
    EXPECT_EQ(button.GroupIndex(), 3);
    button.Click();
    EXPECT_EQ(triggered, 1);
    action.SetImageIndex(6);
    action.setEnabled(false);
    EXPECT_EQ(button.ImageIndex(), 6);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(button.PainterClient().State().Contains(psDisabled));
}

TEST_F(TButtonFixture, PartnerLightsUpToo)
{
    TUserButton a(&Form), b(&Form);
    // A button cannot be its own partner; the link is two-way, so b sees a after the next call.
    a.SetPartnerButton(&a);
    EXPECT_EQ(a.PartnerButton(), nullptr);
    a.SetPartnerButton(&b);
    EXPECT_EQ(b.PartnerButton(), &a);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&a, &enter);
    EXPECT_TRUE(a.PainterClient().State().Contains(psHot));
    EXPECT_TRUE(b.PainterClient().State().Contains(psHot));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&a, &leave);
    EXPECT_FALSE(b.PainterClient().State().Contains(psHot));

    // The row just below counts as inside.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, a.height()), QPointF(), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&a, &move);
    EXPECT_TRUE(a.PainterClient().State().Contains(psHot));
    QMouseEvent below(
        QEvent::MouseMove, QPointF(5, a.height() + 1), QPointF(), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&a, &below);
    EXPECT_FALSE(a.PainterClient().State().Contains(psHot));

    {
        // c taking a as partner unlinks b. c's destruction at the end of the block leaves a
        // without a partner.
        TUserButton c(&Form);
        c.SetPartnerButton(&a);
        EXPECT_EQ(b.PartnerButton(), nullptr);
    }
    EXPECT_EQ(a.PartnerButton(), nullptr);
}

TEST_F(TButtonFixture, AutoWidthStaysWithinConstraints)
{
    TMeasurePainter painter;
    TUserButton button(&Form);
    button.SetPainter(&painter);
    // The auto size options take the painter's measure, 60x30. After each pcfResize notification
    // the width is re-measured and clamped: 80 is capped at 50 by the maximum, raised to 90 by the
    // minimum, then kept at 80 once the limits are cleared.
    button.SetOptions({ boAutoWidth, boAutoHeight });
    EXPECT_EQ(button.size(), QSize(60, 30));
    button.setMaximumWidth(50);
    painter.Size = { 80, 30 };
    painter.Changed(pcfResize);
    EXPECT_EQ(button.width(), 50);
    button.setMaximumWidth(QWIDGETSIZE_MAX);
    button.setMinimumWidth(90);
    painter.Changed(pcfResize);
    EXPECT_EQ(button.width(), 90);
    button.setMinimumWidth(0);
    button.SetCaption(QStringLiteral("longer"));
    painter.Changed(pcfResize);
    EXPECT_EQ(button.width(), 80);
}

TEST_F(TButtonFixture, DestroyedButtonLeavesThePainter)
{
    auto painter = std::make_unique<TMeasurePainter>();
    {
        TUserButton button(&Form);
        TUserWinButton win(&Form);
        button.SetPainter(painter.get());
        win.SetPainter(painter.get());
        // Each button links itself to the painter's notifier, one link per button, and removes the
        // link when destroyed.
        EXPECT_EQ(painter->Notifier()->LinkCount(), 2);
    }
    EXPECT_EQ(painter->Notifier()->LinkCount(), 0);
    painter->Changed(pcfAll); // reaches no freed client

    // A painter destroyed first lets go of its buttons.
    TUserButton button(&Form);
    button.SetPainter(painter.get());
    painter.reset();
    // The button sees the painter go and drops its pointer instead of keeping a dangling one.
    EXPECT_EQ(button.Painter(), nullptr);
}

// An opaque painter sets WA_OpaquePaintEvent, so Qt skips erasing the background. A transparent
// painter together with boTransparent clears the attribute.
TEST_F(TButtonFixture, PaintingFillsForTransparentPaintersOnly)
{
    TMeasurePainter painter;
    TUserButton button(&Form);
    button.SetPainter(&painter);
    int afterDraw = 0;
    button.OnAfterDraw = [&](QObject*, TCanvas&) { ++afterDraw; };
    QImage image = button.grab().toImage();
    // Blue comes from TMeasurePainter::Draw, and the single OnAfterDraw call comes from its
    // AfterDraw call.
    EXPECT_EQ(PixelAt(image, 5, 5), clBlue);
    EXPECT_EQ(afterDraw, 1);
    EXPECT_TRUE(button.testAttribute(Qt::WA_OpaquePaintEvent));
    painter.IsTransparent = true;
    button.SetOptions({ boTransparent });
    EXPECT_FALSE(button.testAttribute(Qt::WA_OpaquePaintEvent));

    TUserButton plain(&Form);
    image = plain.grab().toImage();
    EXPECT_EQ(PixelAt(image, 5, 5), clWhite); // the base box without a painter
    // The base box also draws a black edge at the corner.
    EXPECT_EQ(PixelAt(image, 0, 0), clBlack);
}

TEST_F(TButtonFixture, DropDownMenuOpensBelowOrToTheRight)
{
    TUserButton button(&Form);
    button.move(40, 30);
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    button.SetDropdownMenu(&menu);
    // By default the menu opens at the bottom-left corner.
    EXPECT_EQ(button.DropdownMenuPoint(), button.mapToGlobal(QPoint(0, button.height())));
    // A right-arrow sign on the right side moves the point to the top-right corner.
    button.SetSignAt(spRight, saArrowRight);
    EXPECT_EQ(button.DropdownMenuPoint(), button.mapToGlobal(QPoint(button.width(), 0)));
    button.SetSignAt(spRight, saNone);
    // With the arrow at the centre instead, the click still opens the menu to the right, as the
    // check on menu.pos() shows.
    button.SetSignAt(spCenter, saArrowRight);
    ShowForm();
    button.Click();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), button.mapToGlobal(QPoint(button.width(), 0)));
    // The opened menu carries a "PopupComponent" property pointing back to the button that opened
    // it.
    EXPECT_EQ(menu.property("PopupComponent").value<QObject*>(), &button);
    menu.hide();
}

TEST_F(TButtonFixture, FocusFrameOnlyByKeyboard)
{
    auto* edit = new QLineEdit(&Form);
    TMeasurePainter painter;
    auto* a = new TUserWinButton(&Form);
    a->move(0, 50);
    a->SetPainter(&painter);
    ShowForm();
    // Reaching the button by Tab marks it as not entered by mouse and focused, so the painter is
    // asked to draw the focus frame.
    edit->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(a->hasFocus());
    EXPECT_FALSE(a->EnteredByMouse());
    EXPECT_TRUE(a->PainterClient().Focused());
    // grab() forces a paint, which refreshes LastFlags.
    a->grab();
    EXPECT_FALSE(painter.LastFlags.Contains(pdfNoFocusFrame));

    edit->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(a->PainterClient().Focused());
    // Focus gained by a mouse click sets EnteredByMouse, keeps Focused false and makes the painter
    // draw without the frame.
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(a->hasFocus());
    EXPECT_TRUE(a->EnteredByMouse());
    EXPECT_FALSE(a->PainterClient().Focused());
    a->grab();
    EXPECT_TRUE(painter.LastFlags.Contains(pdfNoFocusFrame));
}

TEST_F(TButtonFixture, EnterClicksTheDefaultedButtonAndFocusMovesIt)
{
    auto* edit = new QLineEdit(&Form);
    auto* ok = new TUserWinButton(&Form);
    auto* other = new TUserWinButton(&Form);
    auto* cancel = new TUserWinButton(&Form);
    // While focus is on a non-button, the default button carries the Defaulted mark. Return clicks
    // it, Shift+Return does not, and Escape clicks the cancel button.
    ok->SetDefault(true);
    cancel->SetCancel(true);
    int okClicks = 0, otherClicks = 0, cancelClicks = 0;
    ok->OnClick = [&](QObject*) { ++okClicks; };
    other->OnClick = [&](QObject*) { ++otherClicks; };
    cancel->OnClick = [&](QObject*) { ++cancelClicks; };
    ShowForm();
    edit->setFocus();
    EXPECT_TRUE(ok->PainterClient().Defaulted());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(okClicks, 1);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(okClicks, 1);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(cancelClicks, 1);

    // Focusing another window button moves the mark to it, and both Return and Space then click
    // that button rather than ok.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(other->PainterClient().Defaulted());
    EXPECT_FALSE(ok->PainterClient().Defaulted());
    QTest::keyClick(other, Qt::Key_Return);
    QTest::keyClick(other, Qt::Key_Space);
    EXPECT_EQ(otherClicks, 2);
    EXPECT_EQ(okClicks, 1);

    // Focus back on the edit returns the mark to ok. Clearing SetDefault removes it, and Return
    // then clicks nothing.
    edit->setFocus();
    EXPECT_TRUE(ok->PainterClient().Defaulted());
    EXPECT_FALSE(other->PainterClient().Defaulted());
    ok->SetDefault(false);
    EXPECT_FALSE(ok->PainterClient().Defaulted());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(okClicks, 1);
}

// A plain test, since it needs its own QDialog rather than the fixture form.
TEST(baUserButtonsTest, ModalResultEndsAModalDialog)
{
    QDialog dialog;
    dialog.resize(200, 100);
    auto* button = new TUserWinButton(&dialog);
    button->SetModalResult(2);
    int clicks = 0;
    button->OnClick = [&](QObject*) { ++clicks; };
    // The timer fires once exec has started its event loop. If the dialog never activates,
    // done(-1) ends exec so the test fails instead of hanging.
    QTimer::singleShot(0, &dialog, [&] {
        if (QTest::qWaitForWindowActive(&dialog))
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(3, 3));
        else
            dialog.done(-1);
    });
    // ModalResult 2 on the clicked button becomes the return value of exec.
    EXPECT_EQ(dialog.exec(), 2);
    EXPECT_EQ(clicks, 1);

    // A button with a drop-down menu does not end the dialog.
    QMenu menu;
    button->SetDropdownMenu(&menu);
    // The click opens the menu, which is then hidden; a second timer ends the dialog with 7. exec
    // returning 7 rather than 2 shows the click set no result.
    QTimer::singleShot(0, &dialog, [&] {
        button->Click();
        menu.hide();
        QTimer::singleShot(0, &dialog, [&] { dialog.done(7); });
    });
    EXPECT_EQ(dialog.exec(), 7);
}

TEST_F(TButtonFixture, AcceleratorHintAndKeyEvents)
{
    auto* edit = new QLineEdit(&Form);
    auto* save = new TUserWinButton(&Form);
    save->move(0, 40);
    save->SetCaption(QStringLiteral("&Save"));
    auto* tool = new TUserButton(&Form);
    tool->move(0, 80);
    tool->SetCaption(QStringLiteral("&Tool"));
    int saves = 0, tools = 0;
    save->OnClick = [&](QObject*) { ++saves; };
    tool->OnClick = [&](QObject*) { ++tools; };
    ShowForm();
    edit->setFocus();
    // Alt plus the letter after & clicks that button, even while the edit has focus.
    QTest::keyClick(edit, Qt::Key_S, Qt::AltModifier);
    QTest::keyClick(edit, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(tools, 1);

    // A key handler that takes the key keeps the click away.
    int entered = 0;
    // OnEnter fires once when the button gains focus.
    save->OnEnter = [&](QObject*) { ++entered; };
    // The key arrives by reference; setting it to 0 swallows Space, so no click follows, while
    // Return still clicks.
    save->OnKeyDown = [](QObject*, int& AKey, Qt::KeyboardModifiers) {
        if (AKey == Qt::Key_Space)
            AKey = 0;
    };
    save->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(entered, 1);
    QTest::keyClick(save, Qt::Key_Space);
    EXPECT_EQ(saves, 1);
    QTest::keyClick(save, Qt::Key_Return);
    EXPECT_EQ(saves, 2);

    // The hint hook of the tool button.
    tool->setToolTip(QStringLiteral("tip"));
    QPoint asked;
    // The hook receives the cursor position in button coordinates, (4, 5), and can veto the hint;
    // sendEvent returning true shows the event was handled.
    tool->OnShowHint = [&](QObject*, bool& ACanShow, THintInfo& AInfo) {
        asked = AInfo.CursorPos;
        ACanShow = false;
    };
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 5), tool->mapToGlobal(QPoint(4, 5)));
    EXPECT_TRUE(QApplication::sendEvent(tool, &help));
    EXPECT_EQ(asked, QPoint(4, 5));
}

TEST_F(TButtonFixture, ActionCheckedFollowsOnlyWhileInStep)
{
    TUserButton a(&Form), b(&Form);
    TCustomAction action(QStringLiteral("Bold"));
    action.setCheckable(true);
    action.SetGroupIndex(4);
    // The action gives a group 4, the same as b, so b receives the broadcast boAllowAllUp.
    a.SetAction(&action);
    b.SetGroupIndex(4);
    EXPECT_EQ(a.GroupIndex(), 4);
    a.SetOptions({ boAllowAllUp });
    EXPECT_TRUE(b.Options().Contains(boAllowAllUp));
    // The action's checked state drives a in both directions.
    action.setChecked(true);
    EXPECT_TRUE(a.Checked());
    action.setChecked(false);
    EXPECT_FALSE(a.Checked());

    // Another button of the group checks: the action is unchecked too.
    action.setChecked(true);
    // b checking in the shared group unchecks a, and the action follows a to unchecked.
    b.SetChecked(true);
    EXPECT_FALSE(a.Checked());
    EXPECT_FALSE(action.isChecked());

    // A window deactivation ends a press.
    a.PainterClient().LeftButtonDown();
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&a, &deactivate);
    EXPECT_FALSE(a.PainterClient().State().Contains(psPressed));
}
