/*
 * Exercises the phone-list dialog TFieldAdditsForm. Each form is filled with a main number, its
 * format and a stored knot of further rows, and its results are read back through GetResults. The
 * tests also check row layout, adding and deleting rows, switching formats from the drop-down,
 * read-only mode and the save prompt on close. The fixture swaps the save-on-exit prompt hook for
 * a recorder that answers PromptAnswer, and restores the previous hook in TearDown. The Addits
 * helper builds the stored text the form is expected to write, so results are compared as whole
 * strings.
 */
#include "card/unFieldAdditsForm.h"
#include "card/ImageTestSupport.h"
#include "common/cuKnot.h"
#include "common/ui/cuDialogUtils.h"
#include "controls/baEdits.h"
#include "support/DialogScript.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Title and Label go into every Fill call; FillsAndReturns reads them back from the window title
// and from lb1.
const QString Title = QStringLiteral("Телефоны");
const QString Label = QStringLiteral("Номер телефона");

// Builds an "Addits" knot: Notes only when ANotes is non-empty, then one Item per pair in order.
// Each Item gets both Value and Notes even when the notes are empty. When the knot reports itself
// empty, the result is an empty string instead of the knot's text, which is how the form's results
// show an empty list.
QString Addits(const QString& ANotes, const std::vector<std::pair<QString, QString>>& AItems)
{
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Addits"));
    if (!ANotes.isEmpty())
        knot->WriteStr(QStringLiteral("Notes"), ANotes);
    for (const auto& [value, notes] : AItems) {
        TKnot* item = knot->AddKnot(QStringLiteral("Item"));
        item->WriteStr(QStringLiteral("Value"), value);
        item->WriteStr(QStringLiteral("Notes"), notes);
    }
    return knot->IsEmpty() ? QString() : knot->AsText();
}

class unFieldAdditsForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook captures this, so it must not outlive the fixture. TearDown puts back the hook
        // saved in FBefore. Every prompt message is appended to Prompts, and the answer is
        // whatever PromptAnswer holds at that moment.
        FBefore = SetPromptSaveOnExitHook([this](const QString& AMessage) {
            Prompts.push_back(AMessage);
            return PromptAnswer;
        });
    }
    void TearDown() override { SetPromptSaveOnExitHook(FBefore); }

    // Every form is filled as a phone field with the fixed Title and Label. With the default empty
    // AAddits, only the main row exists.
    std::unique_ptr<TFieldAdditsForm> Make(const QString& AValue, TPhoneFormat AFormat,
        const QString& AAddits = QString(), bool AReadOnly = false)
    {
        auto form = std::make_unique<TFieldAdditsForm>();
        form->Fill(fakPhone, AReadOnly, Title, AAddits, AValue, AFormat, Label);
        return form;
    }

    struct Results
    {
        QString Addits, Value;
        TPhoneFormat Format = pfFree;
    };
    // Reads all three results at once, so a test can compare the value, format and addits of one
    // call.
    static Results ResultsOf(const TFieldAdditsForm& AForm)
    {
        Results r;
        AForm.GetResults(r.Addits, r.Value, r.Format);
        return r;
    }

    std::vector<QString> Prompts;
    // In ClosingAfterAChange, the answer 2 leaves the form visible after reject. A test can change
    // this field between prompts to answer them differently.
    int PromptAnswer = 2;
    TFixedWorkArea WorkArea;
    // The guard is declared after WorkArea, so it is built after the area it points to and
    // destroyed before it. It keeps the form geometry reproducible, which the fixed pixel values
    // below rely on.
    TScreenServiceGuard Guard { &WorkArea };

private:
    TPromptSaveOnExitProc FBefore;
};

TEST_F(unFieldAdditsForm, FillsAndReturns)
{
    struct Case
    {
        QString Value;
        TPhoneFormat Format;
        QString Shown, Returned;
    };
    // Shown is the edit's text and Returned is the value from GetResults. For example,
    // "+79123456789" under pfRussiaShort shows "(912)345-67-89" and returns the ten digits
    // "9123456789". "none" under pfFree is shown but returns empty. An empty value under the short
    // mask shows only the mask's blanks.
    const Case cases[] = {
        { QStringLiteral("+79123456789"), pfRussiaShort, QStringLiteral("(912)345-67-89"),
            QStringLiteral("9123456789") },
        { QStringLiteral("89123456789"), pfRussiaShort, QStringLiteral("(912)345-67-89"),
            QStringLiteral("9123456789") },
        { QStringLiteral("+7(912)345-67-89"), pfExt, QStringLiteral("+7(912)345-67-89"),
            QStringLiteral("+7(912)345-67-89") },
        { QStringLiteral("+44(123)456-78-90"), pf23, QStringLiteral("+44(123)456-78-90"),
            QStringLiteral("+44(123)456-78-90") },
        { QStringLiteral("+380(44)123-45-67"), pf32, QStringLiteral("+380(44)123-45-67"),
            QStringLiteral("+380(44)123-45-67") },
        { QStringLiteral("ext. 12"), pfFree, QStringLiteral("ext. 12"), QStringLiteral("ext. 12") },
        { QStringLiteral("none"), pfFree, QStringLiteral("none"), QString() },
        { QString(), pfRussiaShort, QStringLiteral("(   )   -  -  "), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        auto form = Make(c.Value, c.Format);
        EXPECT_EQ(form->windowTitle(), Title);
        EXPECT_EQ(form->lb1->text(), Label);
        // The main value takes row 0 even when there are no stored rows.
        ASSERT_EQ(form->ItemCount(), 1);
        EXPECT_EQ(form->Items(0).ValueEdit->Text(), c.Shown);
        EXPECT_EQ(form->Items(0).ValueEdit->EditMask(), PhoneFormatMask(c.Format));
        // Filling the form does not count as a change, so closing it right away would not prompt.
        EXPECT_FALSE(form->Changed());
        const Results r = ResultsOf(*form);
        EXPECT_EQ(r.Value, c.Returned);
        EXPECT_EQ(r.Format, c.Format);
        EXPECT_EQ(r.Addits, QString());
    }
    // These mask and sample strings are also what EditMask and the drop-down samples are compared
    // against in the later tests.
    EXPECT_EQ(PhoneFormatMask(pfRussiaShort), QStringLiteral("!\\(999\\)000-00-00;1;_"));
    EXPECT_EQ(PhoneFormatMask(pf32), QStringLiteral("!\\+999\\(99\\)000-00-00;1;_"));
    EXPECT_EQ(PhoneFormatText(pfFree), QStringLiteral("(свободная форма)"));
    EXPECT_EQ(PhoneFormatText(pf23), QStringLiteral("+00(000)000-00-00"));
}

TEST_F(unFieldAdditsForm, StoredRowsAndTheMainComment)
{
    // Three stored rows. The third has empty notes but is still written as an Item with a Notes
    // entry.
    const QString stored = Addits(QStringLiteral("main note"),
        { { QStringLiteral("9161234567"), QStringLiteral("work") },
            { QStringLiteral("+1(234)567-89-01"), QStringLiteral("abroad") },
            { QStringLiteral("call me maybe"), QStringLiteral("") } });
    auto form = Make(QStringLiteral("9123456789"), pfRussiaShort, stored);
    // One main row plus three stored rows. Row 0's notes edit shows the knot's top-level Notes,
    // not a row's notes.
    ASSERT_EQ(form->ItemCount(), 4);
    EXPECT_EQ(form->Items(0).NotesEdit->text(), QStringLiteral("main note"));
    EXPECT_EQ(form->Items(1).PhoneFormat, pfFree); // ten bare digits fit no layout
    EXPECT_EQ(form->Items(2).PhoneFormat, pfExt);
    EXPECT_EQ(form->Items(2).ValueEdit->Text(), QStringLiteral("+1(234)567-89-01"));
    EXPECT_EQ(form->Items(3).PhoneFormat, pfFree);
    EXPECT_EQ(form->Items(3).ValueEdit->EditMask(), QString());
    const Results r = ResultsOf(*form);
    // Without edits, the form writes back exactly the text it was given, including row order and
    // empty notes.
    EXPECT_EQ(r.Addits, stored);

    // A stored short Russian number is shown in its layout.
    auto shortForm = Make(
        QString(), pfRussiaShort, Addits(QString(), { { QStringLiteral("(916)123-45-67"), QString() } }));
    EXPECT_EQ(shortForm->Items(1).PhoneFormat, pfRussiaShort);
    EXPECT_EQ(shortForm->Items(1).ValueEdit->Text(), QStringLiteral("(916)123-45-67"));

    // Only a main comment; an empty knot comes back empty; no rows at all.
    auto noted = Make(QString(), pfFree, Addits(QStringLiteral("just a note"), {}));
    EXPECT_EQ(ResultsOf(*noted).Addits, Addits(QStringLiteral("just a note"), {}));
    // A bare "<Addits/>" comes back as an empty string, not as the knot text.
    auto empty = Make(QString(), pfFree, QStringLiteral("<Addits/>"));
    EXPECT_EQ(ResultsOf(*empty).Addits, QString());
    // Deleting row 0 removes the main row too. With no rows, the results fall back to pfFree and
    // empty strings.
    empty->DeleteItem(0);
    const Results none = ResultsOf(*empty);
    EXPECT_EQ(none.Format, pfFree);
    EXPECT_EQ(none.Value, QString());
    EXPECT_EQ(none.Addits, QString());
}

TEST_F(unFieldAdditsForm, RowGeometryAndDeletingARow)
{
    auto form = Make(QStringLiteral("9123456789"), pfRussiaShort,
        Addits(QString(),
            { { QStringLiteral("1"), QStringLiteral("one") }, { QStringLiteral("2"), QStringLiteral("two") },
                { QStringLiteral("3"), QStringLiteral("three") } }));
    form->show();
    ASSERT_EQ(form->ItemCount(), 4);
    // 563 is the width the scroll box gets under the fixed work area held by the fixture.
    const int scrollWidth = form->sbx1->width();
    EXPECT_EQ(scrollWidth, 563);
    // The first row starts 3 px under lb1. The loop then puts each next row 8 px below the lower
    // bottom of the previous row's two edits.
    int top = form->lb1->geometry().bottom() + 1 + 3;
    for (int i = 0; i < form->ItemCount(); ++i) {
        SCOPED_TRACE(i);
        const TAdditItem& item = form->Items(i);
        EXPECT_EQ(item.ValueEdit->geometry().left(), form->lb1->x());
        // The value edit starts under lb1 and ends 8 px before the notes column headed by lb2.
        EXPECT_EQ(item.ValueEdit->geometry().right() + 1, form->lb2->x() - 8);
        EXPECT_EQ(item.ValueEdit->y(), top);
        EXPECT_EQ(item.NotesEdit->x(), form->lb2->x());
        // The notes edit stops 64 px short of the scroll box width. The square delete button, as
        // tall as the notes edit, sits 8 px after it.
        EXPECT_EQ(item.NotesEdit->geometry().right() + 1, scrollWidth - 64);
        EXPECT_EQ(item.DeleteButton->x(), item.NotesEdit->geometry().right() + 1 + 8);
        EXPECT_EQ(item.DeleteButton->width(), item.NotesEdit->height());
        EXPECT_EQ(item.DeleteButton->height(), item.NotesEdit->height());
        EXPECT_EQ(item.DeleteButton->toolTip(), QStringLiteral("Удалить"));
        EXPECT_GT(item.ValueEdit->font().pointSizeF(), item.NotesEdit->font().pointSizeF());
        top = std::max(item.ValueEdit->geometry().bottom(), item.NotesEdit->geometry().bottom()) + 1 + 8;
    }
    const TAdditItem& last = form->Items(3);
    // The Add button sits 20 px below the last row, so it moves up when a row is deleted.
    EXPECT_EQ(form->btAdd->y(),
        std::max(last.ValueEdit->geometry().bottom(), last.NotesEdit->geometry().bottom()) + 1 + 20);
    // The designed size, wider when its caption and image need it: the
    // caption is never cut ("Добавит").
    EXPECT_EQ(form->btAdd->height(), 73);
    EXPECT_GE(form->btAdd->width(), 89);
    EXPECT_GE(form->btAdd->width(), form->btAdd->sizeHint().width());
    EXPECT_GT(form->btAdd->width(),
        form->btAdd->iconSize().width() + form->btAdd->fontMetrics().horizontalAdvance(form->btAdd->text()));
    // Tab order runs from the last row's delete button to Add.
    EXPECT_EQ(last.DeleteButton->nextInFocusChain(), form->btAdd);

    // Deleting the second of the three further rows: the third moves up.
    const int secondTop = form->Items(2).ValueEdit->y();
    const int addTop = form->btAdd->y();
    // Clicking the delete button of row 2 removes that row. Row 3 takes its place and y, and the
    // form becomes changed.
    QTest::mouseClick(form->Items(2).DeleteButton, Qt::LeftButton);
    ASSERT_EQ(form->ItemCount(), 3);
    EXPECT_TRUE(form->Changed());
    EXPECT_EQ(form->Items(2).ValueEdit->y(), secondTop);
    EXPECT_LT(form->btAdd->y(), addTop);
    // The remaining stored rows keep their order in the written knot.
    EXPECT_EQ(ResultsOf(*form).Addits,
        Addits(QString(),
            { { QStringLiteral("1"), QStringLiteral("one") },
                { QStringLiteral("3"), QStringLiteral("three") } }));

    // OK and Cancel stay a centred pair.
    EXPECT_EQ(form->btOK->x(), 189);
    EXPECT_EQ(form->btCancel->x(), 285);
    form->resize(800, 379);
    EXPECT_EQ(form->btOK->x(), (800 - 185) / 2);
    EXPECT_EQ(form->btCancel->x(), form->btOK->x() + 89 + 7);
    EXPECT_TRUE(SaveShot(form->grab().toImage(), QStringLiteral("field-addits-dialog.png")));
}

TEST_F(unFieldAdditsForm, AddingChoosingAndEmptying)
{
    auto form = Make(QStringLiteral("9123456789"), pfRussiaShort);
    form->show();
    form->activateWindow();
    // A row added with Add takes the main row's format and mask, gets the focus and marks the form
    // changed.
    QTest::mouseClick(form->btAdd, Qt::LeftButton);
    ASSERT_EQ(form->ItemCount(), 2);
    TComEdit* added = form->Items(1).ValueEdit;
    EXPECT_EQ(form->Items(1).PhoneFormat, pfRussiaShort);
    EXPECT_EQ(added->EditMask(), PhoneFormatMask(pfRussiaShort));
    EXPECT_TRUE(form->Changed());
    EXPECT_EQ(form->focusWidget(), added);

    // Backspace on the mask alone leaves a truly empty value.
    QTest::keyClick(added, Qt::Key_Backspace);
    // Both the text and the mask are cleared, so the stored value is really empty and not the
    // mask's blanks.
    EXPECT_EQ(added->Text(), QString());
    EXPECT_EQ(added->EditMask(), QString());
    // Typing brings the row's mask back.
    QTest::keyClicks(added, QStringLiteral("9161234567"));
    EXPECT_EQ(added->Text(), QStringLiteral("(916)123-45-67"));

    // F4 and the drop-down: the free form clears the number and its mask;
    // another format shows its sample text.
    TComEdit* main = form->Items(0).ValueEdit;
    main->setFocus();
    // F4 drops the five formats. In this list, row 4 gives pfFree and row 1 gives pfExt. Choosing
    // the free form empties both the mask and the text. Choosing pfExt puts in that format's mask
    // and its sample text.
    QTest::keyClick(main, Qt::Key_F4);
    ASSERT_TRUE(main->DroppedDown());
    EXPECT_EQ(main->Items().size(), 5);
    main->PopupList()->setCurrentRow(4);
    main->CloseUp(true);
    EXPECT_EQ(form->Items(0).PhoneFormat, pfFree);
    EXPECT_EQ(main->EditMask(), QString());
    EXPECT_EQ(main->Text(), QString());
    QTest::keyClick(main, Qt::Key_F4);
    ASSERT_TRUE(main->DroppedDown());
    main->PopupList()->setCurrentRow(1);
    main->CloseUp(true);
    EXPECT_EQ(form->Items(0).PhoneFormat, pfExt);
    EXPECT_EQ(main->EditMask(), PhoneFormatMask(pfExt));
    EXPECT_EQ(main->Text(), QStringLiteral("+0(000)000-00-00"));
}

// A number written with its "+" goes into the format that holds all of
// its digits: by its country code's length and its digit count.
TEST(unFieldAdditsFormPhones, TheFormatOfANumberWithItsPlusHoldsEveryDigit)
{
    struct TCase
    {
        QString Number;
        TPhoneFormat Format;
        QString Text;
    };
    // Worked cases: "+79161234567" fills the short Russian layout and drops "+7". "+12125551234"
    // has 11 digits, as pfExt's mask holds. "+442071234567" and "+380441234567" have the 12 digits
    // of pf23 and pf32. "+44 20 7123-4567" loses its spaces and hyphen. Numbers that fit no
    // layout, or that have no "+", stay in the free form as given.
    const TCase cases[] = {
        { QStringLiteral("+79161234567"), pfRussiaShort, QStringLiteral("(916)123-45-67") },
        { QStringLiteral("+12125551234"), pfExt, QStringLiteral("+12125551234") },
        { QStringLiteral("+442071234567"), pf23, QStringLiteral("+442071234567") },
        { QStringLiteral("+44 20 7123-4567"), pf23, QStringLiteral("+442071234567") },
        { QStringLiteral("+380441234567"), pf32, QStringLiteral("+380441234567") },
        { QStringLiteral("+49301234567"), pfFree, QStringLiteral("+49301234567") },
        { QStringLiteral("+4930123456789"), pfFree, QStringLiteral("+4930123456789") },
        { QStringLiteral("+7916123"), pfFree, QStringLiteral("+7916123") },
        { QStringLiteral("+0123456789012"), pfFree, QStringLiteral("+0123456789012") },
        { QStringLiteral("89161234567"), pfFree, QStringLiteral("89161234567") },
        { QStringLiteral("+"), pfFree, QStringLiteral("+") },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Number.toStdString());
        EXPECT_EQ(PhoneFormatOfTyped(c.Number), c.Format);
        // Only the short Russian format is laid out here. The other formats get the plus and the
        // digits alone.
        EXPECT_EQ(PhoneTextForFormat(c.Format, c.Number), c.Text);
    }
}

// The rows show their format choice as a drop-down button; a foreign number
// typed with its "+" into a row of the short Russian form is kept whole.
TEST_F(unFieldAdditsForm, AForeignNumberTypedWithItsPlusIsKeptWhole)
{
    auto form = Make(QString(), pfRussiaShort);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TComEdit* main = form->Items(0).ValueEdit;
    // The main row is a drop-down edit with its button visible.
    EXPECT_EQ(main->EditKind(), ekDropDownItems);
    EXPECT_TRUE(main->ButtonVisible());
    // The button drops the five formats.
    const TComEditLayout layout = main->CurrentLayout();
    // The click goes to the middle of the button rectangle reported by CurrentLayout, not just
    // anywhere in the edit.
    QTest::mouseClick(main, Qt::LeftButton, Qt::NoModifier,
        QPoint(layout.Button.Left + layout.Button.Width() / 2, main->height() / 2));
    ASSERT_TRUE(main->DroppedDown());
    EXPECT_EQ(main->PopupList()->count(), 5);
    // CloseUp(false) closes the list without taking a choice, so the format stays pfRussiaShort.
    main->CloseUp(false);

    main->setFocus();
    // "+49301234567" typed into a short-Russian row is kept whole and switches the row to pfFree.
    // The added row's "+12125551234" becomes pfExt and is shown in that layout.
    QTest::keyClicks(main, QStringLiteral("+49301234567"));
    QTest::mouseClick(form->btAdd, Qt::LeftButton);
    TComEdit* added = form->Items(1).ValueEdit;
    ASSERT_EQ(form->focusWidget(), added);
    QTest::keyClicks(added, QStringLiteral("+12125551234"));
    // The focus leaves the added row before its text and format are checked.
    form->Items(1).NotesEdit->setFocus();
    EXPECT_EQ(main->Text(), QStringLiteral("+49301234567"));
    EXPECT_EQ(form->Items(0).PhoneFormat, pfFree);
    EXPECT_EQ(added->Text(), QStringLiteral("+1(212)555-12-34"));
    EXPECT_EQ(form->Items(1).PhoneFormat, pfExt);
    // The picture is saved only when this environment variable is set, so normal runs write no
    // file.
    if (!qEnvironmentVariableIsEmpty("QUORVIN_PICTURES")) {
        EXPECT_TRUE(form->grab().save(QDir::temp().filePath(QStringLiteral("phones-dialog-foreign.png"))));
    }
    // The main value comes back as typed, with pfFree. The added row is stored with its layout
    // text and empty notes.
    const Results r = ResultsOf(*form);
    EXPECT_EQ(r.Value, QStringLiteral("+49301234567"));
    EXPECT_EQ(r.Format, pfFree);
    EXPECT_EQ(r.Addits, Addits(QString(), { { QStringLiteral("+1(212)555-12-34"), QString() } }));
}

TEST_F(unFieldAdditsForm, ReadOnlyLocksOnlyTheMainValueAndAdding)
{
    // Read-only locks only the main value and the Add button. Notes, stored rows and their delete
    // buttons stay editable.
    auto form = Make(QStringLiteral("9123456789"), pfRussiaShort,
        Addits(QString(), { { QStringLiteral("1"), QStringLiteral("one") } }), true);
    EXPECT_TRUE(form->Items(0).ValueEdit->isReadOnly());
    EXPECT_FALSE(form->btAdd->isEnabled());
    EXPECT_FALSE(form->Items(0).NotesEdit->isReadOnly());
    EXPECT_FALSE(form->Items(1).ValueEdit->isReadOnly());
    EXPECT_TRUE(form->Items(1).DeleteButton->isEnabled());
}

TEST_F(unFieldAdditsForm, ClosingAfterAChange)
{
    struct Case
    {
        int Answer;
        bool Returned;
    };
    // For each case, typing into the notes marks a change. The first reject, answered 2, keeps the
    // form visible. The second reject, answered c.Answer, closes it. Answer 6 returns true and
    // writes the notes into addits; answer 7 returns false and leaves addits empty. Both prompts
    // are recorded, and value is unchanged either way.
    for (const Case& c : { Case { 6, true }, Case { 7, false } }) {
        SCOPED_TRACE(c.Answer);
        Prompts.clear();
        bool stayedOpen = false;
        // The script is handed the form that FieldAdditsFormExecute opens, and it drives that form
        // while the execution is running.
        OnDialog<TFieldAdditsForm>([&](TFieldAdditsForm* AForm) {
            QTest::keyClicks(AForm->Items(0).NotesEdit, QStringLiteral("changed"));
            PromptAnswer = 2;
            AForm->reject();
            stayedOpen = AForm->isVisible();
            PromptAnswer = c.Answer;
            AForm->reject();
        });
        QString addits, value = QStringLiteral("9123456789");
        TPhoneFormat format = pfRussiaShort;
        const bool result = FieldAdditsFormExecute(fakPhone, false, Title, addits, value, format, Label);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(Prompts,
            std::vector<QString>(
                { QStringLiteral("Сохранить изменения?"), QStringLiteral("Сохранить изменения?") }));
        EXPECT_EQ(result, c.Returned);
        EXPECT_EQ(addits, c.Returned ? Addits(QStringLiteral("changed"), {}) : QString());
        EXPECT_EQ(value, QStringLiteral("9123456789"));
    }
    // Without a change nothing is asked.
    Prompts.clear();
    // With no change, reject closes at once: nothing is prompted and the result is false.
    OnDialog<TFieldAdditsForm>([](TFieldAdditsForm* AForm) { AForm->reject(); });
    QString addits, value;
    TPhoneFormat format = pfFree;
    EXPECT_FALSE(FieldAdditsFormExecute(fakPhone, false, Title, addits, value, format, Label));
    EXPECT_TRUE(Prompts.empty());
}

} // namespace
