/*
 * Tests the shell's date, time and web-link editor setup. Two table-driven tests call the text
 * helpers StepDateTimePart and PrepareDigitInput directly with the year 2026. The DateEditTest
 * fixture sends real key clicks and calendar signals to a TComEdit inside a shown window. The
 * fixture installs TFixedClock before each test, so a date taken from the clock is 17.05.2026.
 * After each test it deletes every open popup form and removes the clock, so no calendar carries
 * over into the next test.
 */
#include "shell/base/unDateEdits.h"

#include "common/cuDateUtils.h"
#include "shell/base/unPopupForms.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Clock fixed at half a day past the start of 17 May 2026, with a tick count that stays zero.
class TFixedClock : public IClockProvider
{
public:
    TDateTime Now() override { return EncodeDate(2026, 5, 17) + 0.5; }
    int64_t TickCount() override { return 0; }
};

TEST(DateTimeKeysTest, StepsThePartUnderTheCaret)
{
    // Text and Caret are the input, Up picks the direction and Time picks the "hh:mm" layout over
    // "dd.mm.yyyy". SelStart and SelLength are the part the helper selects after stepping.
    struct TCase
    {
        QString Text;
        int Caret;
        bool Up, Time;
        QString Expected;
        int SelStart, SelLength;
    };
    // Traced from the cases: a caret right after a part (day at 2) still steps that part. Day,
    // month, year, hour and minute each wrap within their own range (31↔01, 12↔01, 2100↔1900,
    // 23↔00, 59↔00) without carrying into the next part. An empty day steps as if it held 01 and
    // empty minutes as if 00. An empty year starts from the passed year, so 2026 steps up to 2027.
    const TCase cases[] = {
        { "31.12.2024", 0, true, false, "01.12.2024", 0, 2 },
        { "01.12.2024", 0, false, false, "31.12.2024", 0, 2 },
        { "01.12.2024", 2, true, false, "02.12.2024", 0, 2 },
        { "01.12.2024", 3, true, false, "01.01.2024", 3, 2 },
        { "01.01.2024", 5, false, false, "01.12.2024", 3, 2 },
        { "01.01.2100", 6, true, false, "01.01.1900", 6, 4 },
        { "01.01.1900", 10, false, false, "01.01.2100", 6, 4 },
        { "  .01.2024", 1, true, false, "02.01.2024", 0, 2 },
        { "01.01.    ", 7, true, false, "01.01.2027", 6, 4 },
        { "23:  ", 0, true, true, "00:  ", 0, 2 },
        { "00:00", 4, false, true, "00:59", 3, 2 },
        { "09:59", 3, true, true, "09:00", 3, 2 },
        { "09:  ", 5, true, true, "09:01", 3, 2 },
    };
    for (const TCase& c : cases) {
        QString text = c.Text;
        int start = -1, length = -1;
        ASSERT_TRUE(StepDateTimePart(text, c.Caret, c.Up, c.Time, 2026, start, length))
            << c.Text.toStdString();
        EXPECT_EQ(text, c.Expected) << c.Text.toStdString() << " at " << c.Caret;
        EXPECT_EQ(start, c.SelStart);
        EXPECT_EQ(length, c.SelLength);
    }
    // A caret at 6 lies past the end of "09:00" (length 5): the helper returns false and leaves
    // the text as it was.
    QString time = QStringLiteral("09:00");
    int start = 0, length = 0;
    EXPECT_FALSE(StepDateTimePart(time, 6, true, true, 2026, start, length));
    EXPECT_EQ(time, QStringLiteral("09:00"));
}

TEST(DateTimeKeysTest, DigitInputFillsTheEmptyPart)
{
    struct TCase
    {
        QString Text;
        int Caret;
        bool Time;
        QString Expected;
    };
    // Typing into an empty editor or part fills the other empty part: "00" minutes, or the passed
    // year 2026. This happens only when the caret is in or right after the first part, and only
    // when the other part is wholly blank. A caret inside that part (3, 6) or a partly typed "5 "
    // or "2  " leaves the text alone.
    const TCase cases[] = {
        { "23:  ", 0, true, "23:00" },
        { "  :  ", 2, true, "  :00" },
        { "23:  ", 3, true, "23:  " },
        { "23:5 ", 0, true, "23:5 " },
        { "  .  .    ", 0, false, "  .  .2026" },
        { "12.05.    ", 5, false, "12.05.2026" },
        { "12.05.    ", 6, false, "12.05.    " },
        { "12.05.2  ", 0, false, "12.05.2  " },
    };
    for (const TCase& c : cases) {
        QString text = c.Text;
        PrepareDigitInput(text, c.Caret, c.Time, 2026);
        EXPECT_EQ(text, c.Expected) << c.Text.toStdString() << " at " << c.Caret;
    }
}

class DateEditTest : public ::testing::Test
{
protected:
    // The clock goes in first so that any date the editor takes from it is fixed. The window is
    // shown, made active and the editor focused before QTest sends its key clicks.
    void SetUp() override
    {
        SetClockProvider(&FClock);
        FWindow.setGeometry(50, 50, 400, 300);
        FEdit = new TComEdit(&FWindow);
        FEdit->setGeometry(10, 10, 150, 24);
        FWindow.show();
        QApplication::setActiveWindow(&FWindow);
        FEdit->setFocus();
    }
    void TearDown() override
    {
        // Deleting every popup here lets the next test expect exactly one open popup after its
        // first drop-down.
        for (TCustomPopupForm* popup : OpenPopupForms())
            delete popup;
        SetClockProvider(nullptr);
    }
    // A negative ACaret leaves the cursor where the previous key put it.
    void Type(int AKey, int ACaret = -1)
    {
        if (ACaret >= 0)
            FEdit->setCursorPosition(ACaret);
        QTest::keyClick(FEdit, Qt::Key(AKey));
    }

    TFixedClock FClock;
    QWidget FWindow;
    TComEdit* FEdit = nullptr;
};

// Real key events on a real combo edit.
TEST_F(DateEditTest, KeysOfADateEditor)
{
    // With true the editor gets an image and an OnImageClick handler, which
    // ClearImageEmptiesTheDate clicks. With false the image index is -1, as checked below.
    ShellSetupDateEdit(FEdit, true);
    EXPECT_EQ(FEdit->EditMask(), QStringLiteral("!00\\.00\\.0000;1;_"));
    EXPECT_EQ(FEdit->EditKind(), ekDropDownCustom);
    EXPECT_EQ(FEdit->ImageIndex(), 157);
    FEdit->SetText(QStringLiteral("31.12.2024"));
    // Up with the caret on the day wraps 31 to 01 and selects the two day digits, as in the first
    // table case.
    Type(Qt::Key_Up, 0);
    EXPECT_EQ(FEdit->Text(), QStringLiteral("01.12.2024"));
    EXPECT_EQ(FEdit->selectedText(), QStringLiteral("01"));
    Type(Qt::Key_Down, 0);
    EXPECT_EQ(FEdit->Text(), QStringLiteral("31.12.2024"));
    FEdit->SetText(QStringLiteral("01.01.2100"));
    // Caret 8 lies inside the year, so 2100 wraps to 1900.
    Type(Qt::Key_Up, 8);
    EXPECT_EQ(FEdit->Text(), QStringLiteral("01.01.1900"));

    // an empty year is filled when a digit is typed into the day
    FEdit->SetText(QString());
    FEdit->setCursorPosition(0);
    // PrepareDigitInput runs before the digit lands: the empty year takes the clock's 2026 and the
    // "1" goes into the first day position.
    QTest::keyClicks(FEdit, QStringLiteral("1"));
    EXPECT_EQ(FEdit->Text().mid(6), QStringLiteral("2026"));
    EXPECT_EQ(FEdit->Text().left(1), QStringLiteral("1"));

    // deleting every digit clears the editor
    FEdit->SetText(QStringLiteral("1 .  .    "));
    FEdit->setCursorPosition(1);
    // Removing the only digit leaves just separators and blanks, which EditHasNoDigits counts as a
    // cleared editor.
    Type(Qt::Key_Backspace);
    EXPECT_TRUE(EditHasNoDigits(FEdit));

    // read-only: no key does anything
    FEdit->SetText(QStringLiteral("31.12.2024"));
    FEdit->setReadOnly(true);
    Type(Qt::Key_Up, 0);
    EXPECT_EQ(FEdit->Text(), QStringLiteral("31.12.2024"));
}

TEST_F(DateEditTest, KeysOfATimeEditor)
{
    // With true the items run in half-hour steps, 48 of them from 00:00 to 23:30; with false only
    // 24 items are made.
    SetupTimeEdit(FEdit, true);
    EXPECT_EQ(FEdit->EditMask(), QStringLiteral("!90:00;1;_"));
    ASSERT_EQ(FEdit->Items().size(), 48);
    EXPECT_EQ(FEdit->Items()[0], QStringLiteral("00:00"));
    EXPECT_EQ(FEdit->Items()[1], QStringLiteral("00:30"));
    EXPECT_EQ(FEdit->Items()[47], QStringLiteral("23:30"));
    EXPECT_TRUE(FEdit->Options().Contains(eoDropDownByF4));
    EXPECT_TRUE(FEdit->Options().Contains(eoDropDownByDoubleClick));
    EXPECT_TRUE(FEdit->Options().Contains(eoDropDownAutoHeight));
    FEdit->SetText(QStringLiteral("23:00"));
    // Caret 4 is in the minutes: 00 wraps down to 59 and the hours stay 23. Up at caret 0 then
    // wraps the hours to 00 and keeps 59.
    Type(Qt::Key_Down, 4);
    EXPECT_EQ(FEdit->Text(), QStringLiteral("23:59"));
    Type(Qt::Key_Up, 0);
    EXPECT_EQ(FEdit->Text(), QStringLiteral("00:59"));
    // hours typed with empty minutes give "00" minutes
    FEdit->SetText(QStringLiteral("2"));
    FEdit->setCursorPosition(1);
    // Text "2" with the caret after it: typing "3" completes the hours and the empty minutes
    // become "00".
    QTest::keyClicks(FEdit, QStringLiteral("3"));
    EXPECT_EQ(FEdit->Text(), QStringLiteral("23:00"));

    TComEdit hours;
    SetupTimeEdit(&hours, false);
    EXPECT_EQ(hours.Items().size(), 24);
}

TEST_F(DateEditTest, CalendarDropsDownUnderTheEditorAndWritesTheDate)
{
    ShellSetupDateEdit(FEdit, false);
    EXPECT_EQ(FEdit->ImageIndex(), -1);
    FEdit->SetText(QStringLiteral("15.03.2025"));
    FEdit->SetDroppedDown(true);
    // Dropping down opens exactly one calendar popup, preselected with the editor's date.
    ASSERT_EQ(OpenPopupForms().size(), 1);
    auto* calendar = dynamic_cast<TCalendarPopupForm*>(OpenPopupForms().first());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->Calendar()->selectedDate(), QDate(2025, 3, 15));
    // The popup's top-left corner sits one pixel left of the editor and two pixels above its
    // bottom edge, in global coordinates.
    const QPoint corner = FEdit->mapToGlobal(QPoint(-1, FEdit->height() - 2));
    EXPECT_EQ(calendar->pos(), corner);
    // Pictures of the popup and the window go to the temporary folder; no check reads them.
    calendar->grab().save(QDir::temp().filePath(QStringLiteral("quorvin-date-calendar.png")));
    FWindow.grab().save(QDir::temp().filePath(QStringLiteral("quorvin-date-editor.png")));
    calendar->Calendar()->setSelectedDate(QDate(2025, 4, 2));
    // The clicked signal writes the date in the editor's "dd.mm.yyyy" form. After the pending
    // events run, the popup is gone or hidden.
    emit calendar->Calendar()->clicked(QDate(2025, 4, 2));
    EXPECT_EQ(FEdit->Text(), QStringLiteral("02.04.2025"));
    QApplication::processEvents();
    EXPECT_TRUE(OpenPopupForms().isEmpty() || !OpenPopupForms().first()->isVisible());

    // no valid date: the clock's date; read-only: nothing written
    FEdit->SetText(QString());
    FEdit->setReadOnly(true);
    FEdit->SetDroppedDown(true);
    ASSERT_FALSE(OpenPopupForms().isEmpty());
    // last() is taken because the earlier popup may still be listed, only hidden.
    calendar = dynamic_cast<TCalendarPopupForm*>(OpenPopupForms().last());
    EXPECT_EQ(calendar->Calendar()->selectedDate(), QDate(2026, 5, 17));
    emit calendar->Calendar()->clicked(QDate(2026, 5, 20));
    EXPECT_TRUE(EditHasNoDigits(FEdit));
}

TEST_F(DateEditTest, CalendarNearTheScreenEdgeMovesInside)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto* calendar = new TCalendarPopupForm(FEdit, QDate(2025, 1, 1));
    // The popup is asked to open 5 pixels from the bottom-right corner and is moved so its right
    // and bottom edges meet the screen's. The +1 is there because right() and bottom() name the
    // last pixel.
    calendar->Popup(screen.right() - 5, screen.bottom() - 5);
    EXPECT_EQ(calendar->x() + calendar->width(), screen.right() + 1);
    EXPECT_EQ(calendar->y() + calendar->height(), screen.bottom() + 1);
    calendar->close();
}

TEST_F(DateEditTest, ClearImageEmptiesTheDate)
{
    ShellSetupDateEdit(FEdit, true);
    FEdit->SetText(QStringLiteral("15.03.2025"));
    ASSERT_TRUE(FEdit->OnImageClick);
    // The handler clears the digits but keeps the date mask in place.
    FEdit->OnImageClick(FEdit);
    EXPECT_TRUE(EditHasNoDigits(FEdit));
    EXPECT_EQ(FEdit->EditMask(), QStringLiteral("!00\\.00\\.0000;1;_"));
}

TEST_F(DateEditTest, WebLinkAndClosedCombos)
{
    SetupWebLinkEdit(FEdit);
    EXPECT_EQ(FEdit->TextHint(), QStringLiteral("https://"));

    QComboBox combo;
    // A QComboBox and a TComEdit in ekDropDownItems mode count as closed combos. A plain TComEdit
    // and any other widget do not.
    EXPECT_TRUE(IsClosedCombo(&combo));
    TComEdit list;
    list.SetEditKind(ekDropDownItems);
    EXPECT_TRUE(IsClosedCombo(&list));
    TComEdit plain;
    EXPECT_FALSE(IsClosedCombo(&plain));
    QWidget other;
    EXPECT_FALSE(IsClosedCombo(&other));
}

} // namespace
