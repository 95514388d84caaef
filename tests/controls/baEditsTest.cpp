/*
 * Drives a real drop-down edit inside a shown, active form, with simulated keys and mouse, and
 * checks its list, text, events, margins and painting. A fixed screen service stands in for the
 * monitor, so popup placement can be forced by resizing TFixedScreen::Monitor. TKeySink records
 * which keys the edit lets through to its parent form. Each test gets a fresh form and edit from
 * the fixture. Process-wide state such as default margins, style colours and the date-edit hook is
 * restored by the tests that change it.
 */
#include "controls/baEdits.h"

#include "common/ui/cuImageList.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baScreen.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A screen with fixed answers.
class TFixedScreen : public IScreenService
{
public:
    // Serves as both monitor and work area, so changing it moves where the popup has room.
    QRect Monitor { 0, 0, 1920, 1080 };
    QPoint CursorPos() override { return Cursor; }
    void SetCursorPos(const QPoint& APos) override { Cursor = APos; }
    int CursorHeight() override { return 20; }
    QRect MonitorRect(const QPoint&) override { return Monitor; }
    QRect WorkAreaRect(const QPoint&) override { return Monitor; }
    int DragThreshold() override { return 4; }
    int ScrollBarWidth() override { return 17; }

private:
    QPoint Cursor;
};

// The form: records the keys that the edit lets through.
class TKeySink : public QWidget
{
public:
    // Keys the edit did not consume; modifiers alone are skipped, so Alt+F4 shows up as Key_F4.
    QList<int> Keys;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override
    {
        const int key = AEvent->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            Keys << key;
    }
};

// Row texts in the order the popup shows them.
QStringList Entries(TPopupList* AList)
{
    QStringList result;
    for (int i = 0; i < AList->count(); ++i)
        result << AList->item(i)->text();
    return result;
}

class baEditsTest : public ::testing::Test
{
protected:
    // The form must be active before focusing the edit, or the simulated keys would not reach it;
    // the ASSERT stops the test if activation never comes.
    void SetUp() override
    {
        Form.resize(400, 300);
        Form.move(100, 100);
        Edit = new TComEdit(&Form);
        Edit->setGeometry(20, 20, 200, 24);
        Form.show();
        Form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
        Edit->setFocus();
    }

    // Puts back the process-wide default margins that a test may have changed, so later tests
    // start from zero.
    void TearDown() override { SetComEditDefaultMargins(0, 0); }

    // The three items match those of the rule tests, so prefix "ab" shows only "abc".
    void UseAbc(TComEditOptions AOptions = { eoDropDownByTyping })
    {
        Edit->SetEditKind(ekDropDownItems);
        Edit->SetOptions(AOptions);
        Edit->SetItems({ QStringLiteral("abc"), QStringLiteral("Abd"), QStringLiteral("xab") });
    }

    // Members are built in declaration order, so Screen exists before Guard takes its address. On
    // teardown the form, which owns Edit, is destroyed while the guard is still in place.
    TFixedScreen Screen;
    TScreenServiceGuard Guard { &Screen };
    TKeySink Form;
    TComEdit* Edit = nullptr;
};

} // namespace

TEST_F(baEditsTest, TypingFiltersTheList)
{
    UseAbc();
    QTest::keyClicks(Edit, QStringLiteral("ab"));
    ASSERT_TRUE(Edit->DroppedDown());
    EXPECT_EQ(Entries(Edit->PopupList()), QStringList { QStringLiteral("abc") });
    // The list never takes the focus.
    EXPECT_TRUE(Edit->hasFocus());
    // The popup must leave the focus in the edit, or the typing could not go on.
    EXPECT_FALSE(Edit->PopupList()->hasFocus());
    Edit->SetDroppedDown(false);
    EXPECT_FALSE(Edit->DroppedDown());

    Edit->clear();
    Edit->SetOptions({ eoDropDownByTyping, eoFilterSubstring });
    QTest::keyClicks(Edit, QStringLiteral("ab"));
    ASSERT_TRUE(Edit->DroppedDown());
    EXPECT_EQ(Entries(Edit->PopupList()), (QStringList { "abc", "Abd", "xab" }));
    // Entries carry their Items index.
    EXPECT_EQ(Edit->PopupList()->ItemsIndex(2), 2);

    // Typing on down to the only item equal to the text closes the list.
    Edit->clear();
    Edit->SetOptions({ eoDropDownByTyping });
    QTest::keyClicks(Edit, QStringLiteral("ab"));
    EXPECT_TRUE(Edit->DroppedDown());
    // Typing "c" leaves "abc" as the only shown item and it equals the text, so the list closes
    // itself.
    QTest::keyClicks(Edit, QStringLiteral("c"));
    EXPECT_FALSE(Edit->DroppedDown());
    EXPECT_EQ(Edit->Text(), QStringLiteral("abc"));
}

TEST_F(baEditsTest, RowsCountAllItems)
{
    QStringList items;
    for (int i = 0; i < 27; ++i)
        items << QStringLiteral("b%1").arg(i);
    // Thirty items in all, of which only the three "a" items pass the filter.
    items << QStringLiteral("a1") << QStringLiteral("a2") << QStringLiteral("a3");
    Edit->SetItems(items);
    Edit->SetOptions({ eoDropDownByTyping });
    QTest::keyClicks(Edit, QStringLiteral("a"));
    ASSERT_TRUE(Edit->DroppedDown());
    TPopupList* list = Edit->PopupList();
    EXPECT_EQ(list->count(), 3);
    const int frame = 2 * list->frameWidth();
    // A fixed-height list takes 12 rows out of the 30 items even with 3 shown; the frame adds on
    // both sides.
    EXPECT_EQ(list->height(), 12 * list->ItemHeight() + frame);
    EXPECT_EQ(list->width(), Edit->width() + frame);
    Edit->SetDroppedDown(false);

    Edit->SetOptions({ eoDropDownByTyping, eoDropDownAutoHeight });
    Edit->clear();
    QTest::keyClicks(Edit, QStringLiteral("a"));
    ASSERT_TRUE(Edit->DroppedDown());
    EXPECT_EQ(Edit->PopupList()->height(), 3 * Edit->PopupList()->ItemHeight() + frame);

    // The measure event has the last word on the size.
    Edit->SetDroppedDown(false);
    // The sizes set here are the inner size, and the frame is still added around them.
    Edit->OnDropDownMeasureList = [](TCustomComEdit*, int& AWidth, int& AHeight) {
        AWidth = 300;
        AHeight = 50;
    };
    Edit->SetDroppedDown(true);
    EXPECT_EQ(Edit->PopupList()->size(), QSize(300 + frame, 50 + frame));
}

TEST_F(baEditsTest, ChoosingAnItem)
{
    UseAbc({ eoSelectItemCallDelayedTyping });
    QString selected;
    int selectedIndex = -1;
    int closeUps = 0;
    // The handler's change to AText is what the edit takes, as the trailing "!" shows.
    Edit->OnDropDownItemSelected = [&](TCustomComEdit*, QString& AText, int AIndex) {
        selected = AText;
        selectedIndex = AIndex;
        AText += QStringLiteral("!");
    };
    Edit->OnCloseUp = [&](TCustomComEdit*) { ++closeUps; };
    Edit->SetDroppedDown(true);
    ASSERT_TRUE(Edit->DroppedDown());
    // With an empty text the first row starts current, so Down makes "Abd" (row 1) current.
    QTest::keyClick(Edit, Qt::Key_Down); // to the list
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_FALSE(Edit->DroppedDown());
    EXPECT_EQ(selected, QStringLiteral("Abd"));
    EXPECT_EQ(selectedIndex, 1);
    EXPECT_EQ(Edit->Text(), QStringLiteral("Abd!"));
    // The taken text ends up fully selected.
    EXPECT_EQ(Edit->selectedText(), QStringLiteral("Abd!"));
    EXPECT_EQ(closeUps, 1);
    // Enter was consumed while the list was open.
    EXPECT_TRUE(Form.Keys.isEmpty()); // Enter was the list's

    // Escape closes without taking; Enter then goes on to the form.
    Edit->SetDroppedDown(true);
    // After Escape the list is closed, so the following Enter reaches the form.
    QTest::keyClick(Edit, Qt::Key_Escape);
    EXPECT_FALSE(Edit->DroppedDown());
    EXPECT_EQ(Edit->Text(), QStringLiteral("Abd!"));
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_EQ(Form.Keys, QList<int> { Qt::Key_Return });

    // A release over the list takes the entry under the mouse.
    Edit->OnDropDownItemSelected = nullptr;
    Edit->SetDroppedDown(true);
    TPopupList* list = Edit->PopupList();
    // The press only moves the current row, keeping the list open and the focus in the edit; the
    // release takes the row, and with no handler set the plain "xab" goes in.
    const QPoint third = list->visualItemRect(list->item(2)).center();
    QTest::mouseMove(list->viewport(), third);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, third);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_TRUE(Edit->DroppedDown());
    EXPECT_TRUE(Edit->hasFocus());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, third);
    EXPECT_FALSE(Edit->DroppedDown());
    EXPECT_EQ(Edit->Text(), QStringLiteral("xab"));
}

TEST_F(baEditsTest, WordReplacement)
{
    Edit->SetItems({ QStringLiteral("greenish"), QStringLiteral("green yellow"), QStringLiteral("blue") });
    Edit->SetItemsFilterMethod(ifmByTypingWord);
    Edit->SetText(QStringLiteral("red green"));
    // Caret 6 lies inside "green" (4..9), so only that word filters and is replaced.
    Edit->setCursorPosition(6);
    Edit->DropDown(ifmByTypingWord);
    ASSERT_TRUE(Edit->DroppedDown());
    EXPECT_EQ(Entries(Edit->PopupList()), (QStringList { "greenish", "green yellow" }));
    // "green" equals no item, so the first row starts current and Down picks "green yellow"; the
    // caret ends at 4 + 12 = 16.
    QTest::keyClick(Edit, Qt::Key_Down);
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_EQ(Edit->Text(), QStringLiteral("red green yellow"));
    EXPECT_EQ(Edit->cursorPosition(), 16);
}

TEST_F(baEditsTest, ReadOnlyTakesNothing)
{
    UseAbc();
    Edit->SetText(QStringLiteral("x"));
    Edit->setReadOnly(true);
    Edit->SetDroppedDown(true);
    ASSERT_TRUE(Edit->DroppedDown());
    // On a read-only edit Enter still closes the list but takes nothing.
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_FALSE(Edit->DroppedDown());
    EXPECT_EQ(Edit->Text(), QStringLiteral("x"));
}

TEST_F(baEditsTest, DelayedTypingOncePerBurst)
{
    int fired = 0;
    Edit->OnDelayedTyping = [&](TCustomComEdit*) { ++fired; };
    QTest::keyClicks(Edit, QStringLiteral("abc"));
    EXPECT_EQ(fired, 0);
    // The event fires once after the pause that follows a burst, not per key; the long timeout
    // only bounds the wait.
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 60000);
    QTest::qWait(ComEditDelayedTypingInterval + 150);
    EXPECT_EQ(fired, 1);
    QTest::keyClicks(Edit, QStringLiteral("de"));
    QTRY_COMPARE_WITH_TIMEOUT(fired, 2, 60000);
    // A change by the program is no typing.
    Edit->SetText(QStringLiteral("program"));
    Edit->insert(QStringLiteral("more"));
    QTest::qWait(ComEditDelayedTypingInterval + 150);
    EXPECT_EQ(fired, 2);
}

TEST_F(baEditsTest, KeysThatPassAndKeysThatDoNot)
{
    // Alt+F4 belongs to the window.
    Edit->SetEditKind(ekEllipsis);
    int clicks = 0;
    Edit->OnButtonClick = [&](TCustomComEdit*) { ++clicks; };
    // Only F4 reaches the form, because TKeySink drops the Alt key itself.
    QTest::keyClick(Edit, Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(Form.Keys, QList<int> { Qt::Key_F4 });
    // F4 alone clicks the ellipsis; Ctrl+Enter clicks a shown button.
    QTest::keyClick(Edit, Qt::Key_F4);
    QTest::keyClick(Edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 2);
    // F4 and Ctrl+Enter each clicked the ellipsis and neither reached the form.
    EXPECT_EQ(Form.Keys.size(), 1);

    // Alt+Down opens and closes with eoDropDownByF4, consumed either way.
    UseAbc({ eoDropDownByF4 });
    QTest::keyClick(Edit, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(Edit->DroppedDown());
    QTest::keyClick(Edit, Qt::Key_Down, Qt::AltModifier);
    EXPECT_FALSE(Edit->DroppedDown());
    // The two Alt+Down presses opened and then closed the list without adding to the form's keys.
    EXPECT_EQ(Form.Keys.size(), 1);
}

TEST_F(baEditsTest, ArrowsWhileClosed)
{
    Edit->SetOptions({ eoCollapsedSelectByArrows });
    // No items: nothing changes, the key is still consumed.
    Edit->SetText(QStringLiteral("free"));
    // With no items, Down leaves the text alone but is still consumed.
    QTest::keyClick(Edit, Qt::Key_Down);
    EXPECT_EQ(Edit->Text(), QStringLiteral("free"));
    EXPECT_TRUE(Form.Keys.isEmpty());

    Edit->SetItems({ QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    QTest::keyClick(Edit, Qt::Key_Down);
    // "free" matches no item, so the first Down takes index 0; later Downs stop at the last item.
    EXPECT_EQ(Edit->Text(), QStringLiteral("one"));
    QTest::keyClick(Edit, Qt::Key_Down);
    QTest::keyClick(Edit, Qt::Key_Down);
    QTest::keyClick(Edit, Qt::Key_Down);
    EXPECT_EQ(Edit->Text(), QStringLiteral("three"));
    EXPECT_EQ(Edit->selectedText(), QStringLiteral("three"));
    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Edit->Text(), QStringLiteral("two"));

    // Without the option the key goes on.
    Edit->SetOptions({});
    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Form.Keys, QList<int> { Qt::Key_Up });
}

// QRect::bottom is inclusive, so bottom()+1 equal to the edit's top means the popup sits right
// above the edit.
TEST_F(baEditsTest, OpensAboveNearTheScreenBottom)
{
    UseAbc({});
    const QPoint origin = Edit->mapToGlobal(QPoint(0, 0));
    // 30 pixels below the edit: too little.
    Screen.Monitor = QRect(0, 0, 1000, origin.y() + Edit->height() + 30);
    Edit->SetDroppedDown(true);
    ASSERT_TRUE(Edit->DroppedDown());
    QRect r = Edit->PopupList()->geometry();
    EXPECT_EQ(r.left(), origin.x());
    EXPECT_EQ(r.bottom() + 1, origin.y());
    EXPECT_GT(r.height(), 30);
    Edit->SetDroppedDown(false);

    // Room neither below nor above: cut at the screen's top.
    Screen.Monitor = QRect(0, origin.y() - 20, 1000, Edit->height() + 40);
    Edit->SetDroppedDown(true);
    r = Edit->PopupList()->geometry();
    EXPECT_EQ(r.top(), origin.y() - 20);
    EXPECT_EQ(r.height(), 20);

    // Below when it fits: from the edit's last pixel row.
    Edit->SetDroppedDown(false);
    Screen.Monitor = QRect(0, 0, 3000, 3000);
    Edit->SetDroppedDown(true);
    // The popup overlaps the edit's last pixel row.
    EXPECT_EQ(Edit->PopupList()->geometry().top(), origin.y() + Edit->height() - 1);
}

TEST_F(baEditsTest, ButtonPressesAndCustomDropDown)
{
    Edit->SetEditKind(ekDropDownCustom);
    int dropDowns = 0;
    int clicks = 0;
    Edit->OnDropDown = [&](TCustomComEdit*) { ++dropDowns; };
    Edit->OnButtonClick = [&](TCustomComEdit*) { ++clicks; };
    Edit->SetItems({ QStringLiteral("never shown") });
    // The button's centre is taken once and reused for both kinds.
    const QPoint button = Edit->CurrentLayout().Button.ToQRect().center();
    QTest::mouseClick(Edit, Qt::LeftButton, {}, button);
    QTest::mouseClick(Edit, Qt::LeftButton, {}, button);
    // The custom kind raises OnDropDown and OnButtonClick on every click and never opens the list,
    // even with items set.
    EXPECT_EQ(dropDowns, 2);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(Edit->DroppedDown());

    // The items kind toggles its list with the button.
    Edit->SetEditKind(ekDropDownItems);
    QTest::mouseClick(Edit, Qt::LeftButton, {}, button);
    EXPECT_TRUE(Edit->DroppedDown());
    QTest::mouseClick(Edit, Qt::LeftButton, {}, button);
    EXPECT_FALSE(Edit->DroppedDown());

    // A press in the text closes the list; so does losing the focus.
    Edit->SetDroppedDown(true);
    QTest::mouseClick(Edit, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(Edit->DroppedDown());
    Edit->SetDroppedDown(true);
    // Moving the focus to another widget closes the list.
    auto* other = new QLineEdit(&Form);
    other->show();
    other->setFocus();
    EXPECT_FALSE(Edit->DroppedDown());

    // A hidden button shows only with the focus or the mouse.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Edit, &leave);
    Edit->SetOptions({ eoHideButton });
    EXPECT_FALSE(Edit->ButtonVisible());
    Edit->setFocus();
    EXPECT_TRUE(Edit->ButtonVisible());
}

TEST_F(baEditsTest, MarginsAndGrabOfEllipsisWithImage)
{
    SetStyleEnabled(false);
    TCustomImageList images(16, 16);
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    images.Add(red);

    // Nothing shown: the process-wide defaults.
    SetComEditDefaultMargins(3, 4);
    Edit->SetEditKind(ekSimple);
    Edit->SetImageIndex(-1);
    // The margins are recomputed on resize, so the one-pixel resize applies the new defaults.
    Edit->resize(Edit->width() + 1, Edit->height()); // margins follow a resize
    EXPECT_EQ(Edit->textMargins(), QMargins(3, 0, 4, 0));

    Edit->SetEditKind(ekEllipsis);
    Edit->SetImages(&images);
    Edit->SetImageIndex(0);
    const TComEditLayout layout = Edit->CurrentLayout();
    EXPECT_EQ(Edit->ButtonWidth(), 17);
    EXPECT_EQ(layout.Button.Width(), 17);
    // The image square is as high as the button, but never under 18.
    const int side = std::max(layout.Button.Height(), 18);
    EXPECT_EQ(layout.Image.Width(), side);
    EXPECT_EQ(Edit->textMargins(), QMargins(side, 0, 17, 0));

    // The image, centred plus one pixel right and down.
    QImage shot = Edit->grab().toImage();
    // The 16-pixel image is centred in its square and moved one pixel right and down; its first
    // and last pixels are red and the next one is not.
    const int ix = layout.Image.Left + (side - 16) / 2 + 1;
    const int iy = layout.Image.Top + (layout.Image.Height() - 16) / 2 + 1;
    EXPECT_EQ(shot.pixelColor(ix, iy), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(ix + 15, iy + 15), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(ix + 16, iy + 16), QColor(Qt::red));

    // Raised dots, then pressed dots one pixel right and down.
    const std::vector<TRect> up = ComEditEllipsisDots(layout.Button, 17, false);
    const std::vector<TRect> down = ComEditEllipsisDots(layout.Button, 17, true);
    for (const TRect& d : up) {
        EXPECT_EQ(shot.pixelColor(d.Left, d.Top), QColor(Qt::black));
        EXPECT_EQ(shot.pixelColor(d.Right - 1, d.Bottom - 1), QColor(Qt::black));
        EXPECT_NE(shot.pixelColor(d.Right, d.Bottom), QColor(Qt::black));
    }
    const QPoint button = layout.Button.ToQRect().center();
    QTest::mousePress(Edit, Qt::LeftButton, {}, button);
    shot = Edit->grab().toImage();
    for (const TRect& d : down) {
        EXPECT_EQ(shot.pixelColor(d.Right - 1, d.Bottom - 1), QColor(Qt::black));
        // The pixel up-left of each pressed dot is where the raised dot began, so it must not stay
        // black.
        EXPECT_NE(shot.pixelColor(d.Left - 1, d.Top - 1), QColor(Qt::black));
    }
    int clicks = 0;
    Edit->OnButtonClick = [&](TCustomComEdit*) { ++clicks; };
    // The click comes on release over the button.
    QTest::mouseRelease(Edit, Qt::LeftButton, {}, button);
    EXPECT_EQ(clicks, 1);

    // A press on the image clicks it and nothing else.
    int imageClicks = 0;
    Edit->OnImageClick = [&](TCustomComEdit*) { ++imageClicks; };
    QTest::mouseClick(Edit, Qt::LeftButton, {}, layout.Image.ToQRect().center());
    EXPECT_EQ(imageClicks, 1);
    EXPECT_EQ(clicks, 1);

    // A destroyed image list is forgotten.
    Edit->SetImages(nullptr);
    // With no images the left margin returns to the default 3, while the button keeps the right
    // margin at 17.
    EXPECT_EQ(Edit->textMargins(), QMargins(3, 0, 17, 0));
    ResetStyleColors();
}

TEST_F(baEditsTest, MaskedText)
{
    Edit->SetEditMask(QStringLiteral("!\\(999\\)000-00-00;1;_"));
    // An empty masked text reads as the literals with spaces where the blanks are.
    EXPECT_EQ(Edit->Text(), QStringLiteral("(   )   -  -  "));
    Edit->SetText(QStringLiteral("(495)123-45-67"));
    EXPECT_EQ(Edit->Text(), QStringLiteral("(495)123-45-67"));
    Edit->SetText(QStringLiteral("( 95)123-  -67"));
    // Spaces inside a saved text round-trip unchanged.
    EXPECT_EQ(Edit->Text(), QStringLiteral("( 95)123-  -67"));
    Edit->SetText(QString());
    EXPECT_EQ(Edit->Text(), QStringLiteral("(   )   -  -  "));
    // Typed digits.
    Edit->setCursorPosition(0);
    QTest::keyClicks(Edit, QStringLiteral("81234"));
    // Typing from the start fills the positions in order and skips the literals.
    EXPECT_EQ(Edit->Text(), QStringLiteral("(812)34 -  -  "));

    // Literals left out; the unfilled end cut off.
    Edit->SetEditMask(QStringLiteral("00\\.00;0;_"));
    Edit->SetText(QStringLiteral("12"));
    // With literals left out, the text holds only the typed digits.
    EXPECT_EQ(Edit->Text(), QStringLiteral("12"));
    Edit->SetEditMask(QString());
    Edit->SetText(QStringLiteral(" plain "));
    EXPECT_EQ(Edit->Text(), QStringLiteral(" plain "));
}

// A click to the right of what was typed puts the caret on the first free
// place: clicking into an empty phone mask and typing keeps every digit; a
// click inside the typed digits stays where it fell.
TEST_F(baEditsTest, ClickThenTypeIntoAMaskStartsAtTheFirstFreePlace)
{
    // The phone mask holds ten digit positions between its literals.
    Edit->SetEditMask(QStringLiteral("!\\(999\\)000-00-00;1;_"));
    const int right = Edit->width() - 4;
    const int middle = Edit->width() / 2;
    struct TCase
    {
        const char* Name;
        QString Before;
        int X;
        QString Typed;
        QString After;
    };
    const TCase cases[] = {
        { "empty, right end", QString(), right, QStringLiteral("9161234567"),
            QStringLiteral("(916)123-45-67") },
        { "empty, middle", QString(), middle, QStringLiteral("9161234567"),
            QStringLiteral("(916)123-45-67") },
        { "partly typed, right end", QStringLiteral("(916)12"), right, QStringLiteral("34567"),
            QStringLiteral("(916)123-45-67") },
        { "inside the digits", QStringLiteral("(916)123-45-67"), 1, QStringLiteral("8"),
            QStringLiteral("(816)123-45-67") },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from its own text, so the cases do not depend on each other.
        Edit->SetText(c.Before);
        // The clicks land mid-height at the given x; x=1 falls before the first digit.
        QTest::mouseClick(Edit, Qt::LeftButton, Qt::NoModifier, QPoint(c.X, Edit->height() / 2));
        QTest::keyClicks(Edit, c.Typed);
        // In the last case the typed "8" replaces the "9" instead of shifting the digits.
        EXPECT_EQ(Edit->Text(), c.After);
    }
}

TEST_F(baEditsTest, StandardProperties)
{
    Edit->SetPasswordChar(QLatin1Char('*'));
    EXPECT_EQ(Edit->echoMode(), QLineEdit::Password);
    // A null QChar switches the password echo off again.
    Edit->SetPasswordChar(QChar());
    EXPECT_EQ(Edit->echoMode(), QLineEdit::Normal);
    Edit->SetTextHint(QStringLiteral("Search"));
    EXPECT_EQ(Edit->placeholderText(), QStringLiteral("Search"));

    Edit->SetCharCase(ecUpperCase);
    QTest::keyClicks(Edit, QStringLiteral("abc"));
    EXPECT_EQ(Edit->Text(), QStringLiteral("ABC"));
    Edit->SetCharCase(ecNormal);
    Edit->SetNumbersOnly(true);
    Edit->clear();
    QTest::keyClicks(Edit, QStringLiteral("1a2"));
    // Numbers-only drops the "a" as it is typed.
    EXPECT_EQ(Edit->Text(), QStringLiteral("12"));

    // Items are made on first use, telling OnInitItems once.
    TComEdit fresh;
    int inits = 0;
    fresh.OnInitItems = [&](TCustomComEdit* AEdit) {
        ++inits;
        // Calling SetItems inside the handler must not start another OnInitItems.
        AEdit->SetItems({ QStringLiteral("made") }); // re-entering creates nothing more
    };
    EXPECT_EQ(fresh.Items(), QStringList { QStringLiteral("made") });
    fresh.Items();
    EXPECT_EQ(inits, 1);
}

TEST_F(baEditsTest, OwnerDrawnRows)
{
    UseAbc({});
    Edit->SetDropDownStyle(lbOwnerDrawVariable);
    Edit->SetDropDownItemHeight(20);
    QList<int> drawn;
    // Heights come by Items index: the only shown row is "xab", item 2, so it is 22 high, and the
    // draw handler is told 2, not its row 0.
    Edit->OnDropDownMeasureItem = [](TCustomComEdit*, int AIndex, int& AHeight) { AHeight = 20 + AIndex; };
    Edit->OnDropDownDrawItem
        = [&](TCustomComEdit*, int AIndex, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState) {
              drawn << AIndex;
              ACanvas.FillRect(ARect, clRed);
          };
    Edit->SetText(QStringLiteral("x"));
    Edit->DropDown(ifmByText);
    ASSERT_TRUE(Edit->DroppedDown());
    TPopupList* list = Edit->PopupList();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 22);
    // Grabbing forces a paint, which runs the draw handler.
    list->grab();
    EXPECT_TRUE(drawn.contains(2)); // the Items index of "xab"
}

TEST_F(baEditsTest, SetupDateEditDefaultAndHook)
{
    SetupDateEdit(Edit, false);
    EXPECT_EQ(Edit->EditMask(), QStringLiteral("!00\\.00\\.0000;1;_"));
    // Without a hook the default setup sets the date mask, and an empty date reads as spaces
    // between the dots.
    EXPECT_EQ(Edit->Text(), QStringLiteral("  .  .    "));
    Edit->SetText(QStringLiteral("05.03.2024"));
    EXPECT_EQ(Edit->Text(), QStringLiteral("05.03.2024"));
    std::vector<std::pair<TComEdit*, bool>> calls;
    TSetupDateEditProc before
        = SetSetupDateEditHook([&calls](TComEdit* AEdit, bool AClear) { calls.emplace_back(AEdit, AClear); });
    EXPECT_FALSE(bool(before));
    TComEdit other(&Form);
    SetupDateEdit(&other, true);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, &other);
    EXPECT_TRUE(calls[0].second);
    // Once a hook is installed it replaces the default setup, so no mask is set.
    EXPECT_EQ(other.EditMask(), QString()); // the installed form decides
    // Clearing the hook brings back the default setup for later tests.
    SetSetupDateEditHook({});
}
