/*
 * Drives TWizard and its TWizardPage pages inside a dialog. The fixture chains three pages, puts
 * an edit box on the second and makes the first the start page. Execute then sizes the dialog,
 * creates the Back, Next, Done and Cancel buttons and shows the start page. The button clicks move
 * along the chain, while History keeps the pages left behind for Back. The tests cover geometry
 * and scaling, button state per page, Escape, skipped pages, exceptions from OnBeforeNext, deleted
 * pages and buttons, and the pixels painted for headed and half pages.
 */
#include "controls/baWizard.h"

#include "common/cuLocalization.h"
#include "common/cuStdRES.h"
#include "common/cuSysUtils.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baPainters.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A dialog with three pages p1 -> p2 -> p3 and a wizard over them.
class baWizard : public ::testing::Test
{
protected:
    // Pages are children of the dialog and must be given the wizard before they are chained, so
    // the wizard can follow SetNextPage. Edit gives the second page a widget to receive focus when
    // that page is shown.
    void SetUp() override
    {
        Form = std::make_unique<QDialog>();
        Wizard = new TWizard(Form.get());
        for (auto*& page : Pages) {
            page = new TWizardPage(Form.get());
            page->SetWizard(Wizard);
        }
        Pages[0]->SetNextPage(Pages[1]);
        Pages[1]->SetNextPage(Pages[2]);
        Pages[0]->SetCaption(QStringLiteral("Import"));
        Edit = new QLineEdit(Pages[1]);
        Edit->setGeometry(60, 80, 120, 22);
        Wizard->SetStartPage(Pages[0]);
    }

    // Both helpers accept a null button and judge visibility and enabling relative to the dialog,
    // so they give meaningful answers before the dialog itself is shown.
    bool Shown(QPushButton* AButton) const { return AButton && AButton->isVisibleTo(Form.get()); }
    bool Enabled(QPushButton* AButton) const { return AButton && AButton->isEnabledTo(Form.get()); }
    void Escape() { QTest::keyClick(Form.get(), Qt::Key_Escape); }

    // The dialog is the only owned object; the raw pointers below refer into it and are deleted
    // with it, unless a test deletes one first and resets its slot.
    std::unique_ptr<QDialog> Form;
    TWizard* Wizard = nullptr;
    TWizardPage* Pages[3] = {};
    QLineEdit* Edit = nullptr;
};

// Resolves a TColor, system colours such as clWindow included, to RGB through ColorToRGB, so it
// can be compared with pixels grabbed from a page.
QRgb Pixel(TColor AColor)
{
    const TColor c = ColorToRGB(AColor);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

TEST_F(baWizard, DefaultsAndPageGeometry)
{
    TWizard wizard;
    EXPECT_EQ(wizard.HalfWidth(), 160);
    EXPECT_EQ(wizard.HeadHeight(), 56);
    EXPECT_EQ(wizard.PagesWidth(), 545);
    EXPECT_EQ(wizard.PagesHeight(), 347);
    EXPECT_EQ(wizard.HalfBackground().FillKind(), fkSolid);
    EXPECT_EQ(wizard.HalfBackground().FillColor(), 0xFCAD83u);
    EXPECT_EQ(wizard.HeadBackground().FillColor(), clWindow);
    EXPECT_TRUE(wizard.HeadCaptionFont().Style().Contains(fsBold));

    TWizardPage loose;
    EXPECT_EQ(loose.PageKind(), pkHeaded);
    EXPECT_EQ(loose.Color(), clBtnFace);
    // A page with no wizard stays hidden and takes the default pages size of 545 x 347; switching
    // it to pkHalf also changes its colour to white.
    EXPECT_TRUE(loose.isHidden());
    EXPECT_EQ(loose.size(), QSize(545, 347));
    loose.SetPageKind(pkHalf);
    EXPECT_EQ(loose.Color(), clWhite);

    // Content areas: headed from the head down, 48 in at the sides; half
    // from (HalfWidth, 64); a page without wizard the whole page.
    Pages[0]->SetPageKind(pkHeaded);
    // Headed gives (48, 71, 497, 337), the head's 56 plus a margin of 15; half gives (175, 79,
    // 538, 337); custom keeps only the margin of 15 and the same right and bottom.
    EXPECT_EQ(Pages[0]->ContentRect(), Rect(48, 56 + 15, 545 - 48, 347 - 10));
    Pages[1]->SetPageKind(pkHalf);
    EXPECT_EQ(Pages[1]->ContentRect(), Rect(160 + 15, 64 + 15, 545 - 7, 347 - 10));
    Pages[2]->SetPageKind(pkCustom);
    EXPECT_EQ(Pages[2]->ContentRect(), Rect(15, 15, 545 - 7, 347 - 10));
}

TEST_F(baWizard, ScaledAtOneHundredFiftyPercent)
{
    // Scaling one page gives the whole wizard a 3:2 factor: Scale(545) = 545 * 150 / 100 = 817.5,
    // rounded to 818, and 347 becomes 521.
    Pages[0]->ChangeScale(150, 100);
    EXPECT_EQ(Wizard->Scale(545), 818);
    EXPECT_EQ(Pages[0]->size(), QSize(818, 521));
    Wizard->Execute();
    EXPECT_EQ(Wizard->ActivePage()->size(), QSize(818, 521));
    // The dialog height is the pages' 347 plus a 43-pixel button strip, scaled: 390 * 1.5 = 585.
    // The Cancel button moves to (672, 534), and 89 x 25 becomes 134 x 38.
    EXPECT_EQ(Form->size(), QSize(818, MulDiv(347 + 43, 150, 100)));
    EXPECT_EQ(Wizard->CancelButton()->geometry(), QRect(MulDiv(448, 3, 2), MulDiv(356, 3, 2), 134, 38));
    // Changing the pages' size re-sizes the active page.
    Wizard->SetPagesWidth(600);
    // SetPagesWidth takes an unscaled width: 600 * 1.5 = 900 for the active page.
    EXPECT_EQ(Wizard->ActivePage()->width(), 900);
}

TEST_F(baWizard, ExecuteCreatesButtonsAndShowsStartPage)
{
    Wizard->Execute();
    ASSERT_TRUE(
        Wizard->BackButton() && Wizard->NextButton() && Wizard->DoneButton() && Wizard->CancelButton());
    // Back ends where Next begins (262 + 89 = 351), Done sits exactly over Next, and Cancel starts
    // 8 pixels later at 448, so it ends at 537, 8 short of the 545 edge.
    EXPECT_EQ(Wizard->BackButton()->geometry(), QRect(262, 356, 89, 25));
    EXPECT_EQ(Wizard->NextButton()->geometry(), QRect(351, 356, 89, 25));
    EXPECT_EQ(Wizard->DoneButton()->geometry(), QRect(351, 356, 89, 25));
    EXPECT_EQ(Wizard->CancelButton()->geometry(), QRect(448, 356, 89, 25));
    EXPECT_EQ(Wizard->BackButton()->text(), GetLocalizedString(SBack));
    EXPECT_EQ(Wizard->NextButton()->text(), GetLocalizedString(SNext));
    EXPECT_EQ(Wizard->DoneButton()->text(), GetLocalizedString(SDone));
    EXPECT_EQ(Wizard->CancelButton()->text(), GetLocalizedString(SCancel));
    EXPECT_TRUE(Wizard->NextButton()->isDefault());
    // The dialog is the pages' 345 x 347 plus 43 for the buttons; the start page fills the top of
    // it.
    EXPECT_EQ(Form->size(), QSize(545, 390));
    EXPECT_EQ(Wizard->ActivePage(), Pages[0]);
    EXPECT_EQ(Pages[0]->geometry(), QRect(0, 0, 545, 347));
    EXPECT_FALSE(Pages[0]->isHidden());
    Wizard->NextButtonClick();
    // The second click reaches the last page, which has no next page, so Done replaces Next as the
    // default button.
    Wizard->NextButtonClick();
    EXPECT_TRUE(Wizard->DoneButton()->isDefault());
}

TEST_F(baWizard, BackAndEscapeOnlyFromTheStartPage)
{
    int shown = 0;
    Pages[1]->OnShow = [&](TWizardPage*) { ++shown; };
    Wizard->Execute();
    Form->show();
    // On the start page Back is shown but disabled, and only there does Escape cancel.
    EXPECT_FALSE(Enabled(Wizard->BackButton()));
    EXPECT_TRUE(Shown(Wizard->BackButton()));
    EXPECT_TRUE(Wizard->CancelByEscape());

    // A real click through the button's signal moves to the second page, hides the first, fires
    // its OnShow once and gives focus to the edit box on it.
    Wizard->NextButton()->click();
    EXPECT_EQ(Wizard->ActivePage(), Pages[1]);
    EXPECT_TRUE(Pages[0]->isHidden());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(Enabled(Wizard->BackButton()));
    EXPECT_FALSE(Wizard->CancelByEscape());
    EXPECT_EQ(Form->focusWidget(), Edit);
    // Esc on the second page neither cancels nor closes the dialog.
    Escape();
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->result(), 0);

    Wizard->BackButton()->click();
    EXPECT_EQ(Wizard->ActivePage(), Pages[0]);
    EXPECT_FALSE(Enabled(Wizard->BackButton()));
    // Back on the start page, Escape cancels again: the result is mrCancel and the dialog hides.
    Form->setModal(true);
    Escape();
    EXPECT_EQ(Form->result(), int(mrCancel));
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(baWizard, SkippedPageIsNotInHistory)
{
    // Leaving the second page does not push it to History, so after 0 → 1 → 2 History holds only
    // the first page, and Back jumps straight to it and empties History.
    Pages[1]->SetOptions({ wpoSkipHistory });
    Wizard->Execute();
    Wizard->NextButtonClick();
    Wizard->NextButtonClick();
    EXPECT_EQ(Wizard->ActivePage(), Pages[2]);
    EXPECT_EQ(Wizard->History(), std::vector<TWizardPage*> { Pages[0] });
    Wizard->BackButtonClick();
    EXPECT_EQ(Wizard->ActivePage(), Pages[0]);
    EXPECT_TRUE(Wizard->History().empty());
}

TEST_F(baWizard, LastPageShowsDoneInPlaceOfNext)
{
    Wizard->Execute();
    EXPECT_TRUE(Shown(Wizard->NextButton()));
    EXPECT_FALSE(Shown(Wizard->DoneButton()));
    Wizard->NextButtonClick();
    Wizard->NextButtonClick();
    EXPECT_FALSE(Shown(Wizard->NextButton()));
    EXPECT_TRUE(Shown(Wizard->DoneButton()));
    EXPECT_TRUE(Enabled(Wizard->DoneButton()));
    // A next page given to the active page brings Next back.
    auto* extra = new TWizardPage(Form.get());
    // Giving the active last page a next page updates the buttons at once, with no UpdateButtons
    // call.
    Pages[2]->SetNextPage(extra);
    EXPECT_TRUE(Shown(Wizard->NextButton()));
    EXPECT_FALSE(Shown(Wizard->DoneButton()));
}

TEST_F(baWizard, DoneEndsTheModalDialogWithOk)
{
    int before = 0;
    // With no next page, the start page is also the last page, so Done shows; the click is queued
    // with a zero timer so it runs inside exec's event loop. OnBeforeNext still runs once before
    // the dialog closes with mrOk.
    Pages[0]->SetNextPage(nullptr);
    Pages[0]->OnBeforeNext = [&](TWizardPage*) { ++before; };
    Wizard->Execute();
    QTimer::singleShot(0, Form.get(), [&] { Wizard->DoneButton()->click(); });
    EXPECT_EQ(Form->exec(), int(mrOk));
    EXPECT_EQ(before, 1);
}

TEST_F(baWizard, SkipFirstPageOnlyWhenNextIsEnabled)
{
    // woNoAutoExecute keeps Loaded from executing, so no page is active. When Execute runs later,
    // the skip is dropped because the handler disables Next.
    Wizard->SetOptions({ woSkipFirstPage, woNoAutoExecute });
    bool blockNext = true;
    Wizard->OnGetButtonsState = [&](TWizard*, TWizardButtonState&, TWizardButtonState& ANext,
                                    TWizardButtonState&, TWizardButtonState&) {
        if (blockNext)
            ANext.Enabled = false;
    };
    Wizard->Loaded();
    EXPECT_EQ(Wizard->ActivePage(), nullptr);
    Wizard->Execute();
    EXPECT_EQ(Wizard->ActivePage(), Pages[0]);

    QDialog other;
    // Without woNoAutoExecute, Loaded executes the second wizard, and with Next enabled it moves
    // past its start page to b.
    auto* wizard = new TWizard(&other);
    auto* a = new TWizardPage(&other);
    auto* b = new TWizardPage(&other);
    a->SetNextPage(b);
    wizard->SetStartPage(a);
    wizard->SetOptions({ woSkipFirstPage });
    wizard->Loaded();
    EXPECT_EQ(wizard->ActivePage(), b);
}

TEST_F(baWizard, RaisingBeforeNextKeepsThePage)
{
    Pages[0]->OnBeforeNext = [](TWizardPage*) { throw Exception(QStringLiteral("Choose a file first")); };
    Wizard->Execute();
    // The exception leaves NextButtonClick unchanged: the page stays and nothing enters History.
    EXPECT_THROW(Wizard->NextButtonClick(), Exception);
    EXPECT_EQ(Wizard->ActivePage(), Pages[0]);
    EXPECT_TRUE(Wizard->History().empty());
    // From a click the error is shown, not thrown.
    Wizard->NextButton()->click();
    EXPECT_EQ(Wizard->ActivePage(), Pages[0]);
    // Reaching the caller of Execute with woSkipFirstPage.
    QDialog other;
    auto* wizard = new TWizard(&other);
    auto* a = new TWizardPage(&other);
    a->SetNextPage(new TWizardPage(&other));
    a->OnBeforeNext = [](TWizardPage*) { throw Exception(QStringLiteral("no")); };
    wizard->SetStartPage(a);
    wizard->SetOptions({ woSkipFirstPage });
    // The skip done by Loaded lets the same exception reach the caller and leaves a as the active
    // page.
    EXPECT_THROW(wizard->Loaded(), Exception);
    EXPECT_EQ(wizard->ActivePage(), a);
}

TEST_F(baWizard, FreedPagesAndButtonsAreForgotten)
{
    Wizard->Execute();
    Wizard->NextButtonClick();
    Wizard->NextButtonClick();
    // After two Next clicks History holds pages 0 and 1. Deleting page 1 drops it from History,
    // and deleting the Back button makes BackButton() null; UpdateButtons and BackButtonClick
    // still work without it.
    delete Pages[1];
    Pages[1] = nullptr;
    EXPECT_EQ(Wizard->History(), std::vector<TWizardPage*> { Pages[0] });
    delete Wizard->BackButton();
    EXPECT_EQ(Wizard->BackButton(), nullptr);
    Wizard->UpdateButtons();
    Wizard->BackButtonClick();
    EXPECT_EQ(Wizard->ActivePage(), Pages[0]);
    // Deleting the active page, which is also the start page, clears both ActivePage and
    // StartPage; UpdateButtons must then cope with no page.
    delete Pages[0];
    EXPECT_EQ(Wizard->ActivePage(), nullptr);
    EXPECT_EQ(Wizard->StartPage(), nullptr);
    Wizard->UpdateButtons();
}

// An opaque picture gets its corner colour keyed out to alpha 0 while other pixels stay as they
// were; a picture that already has alpha is returned with its pixels unchanged.
TEST_F(baWizard, OpaquePictureBecomesTransparentByItsCorner)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 255));
    image.setPixel(1, 1, qRgb(10, 20, 30));
    const QImage drawn = MakeTransparentPicture(image);
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);
    EXPECT_EQ(drawn.pixel(1, 1), qRgb(10, 20, 30));
    QImage alpha(2, 2, QImage::Format_ARGB32);
    alpha.fill(qRgba(1, 2, 3, 100));
    EXPECT_EQ(MakeTransparentPicture(alpha).pixel(0, 0), alpha.pixel(0, 0));
}

TEST_F(baWizard, GrabOfHeadedAndHalfPages)
{
    Pages[0]->SetPageKind(pkHeaded);
    Pages[0]->SetSubCaption(QStringLiteral("Choose the file to import"));
    Pages[0]->SetNoteText(QStringLiteral("Step 1 of 3"));
    QImage head(24, 24, QImage::Format_ARGB32);
    head.fill(qRgb(0, 128, 0));
    head.setPixel(0, 23, qRgb(255, 0, 255)); // the transparent colour
    Wizard->HeadImage().SetImage(head);
    Pages[1]->SetPageKind(pkHalf);
    Pages[1]->SetCaption(QStringLiteral("Welcome"));
    QImage half(32, 32, QImage::Format_ARGB32);
    half.fill(qRgb(200, 0, 0));
    half.setPixel(0, 31, qRgb(255, 0, 255));
    Wizard->HalfImage().SetImage(half);
    Wizard->Execute();
    Form->show();

    const QImage headed = Pages[0]->grab().toImage();
    ASSERT_EQ(headed.size(), QSize(545, 347));
    EXPECT_EQ(headed.pixel(5, 5), Pixel(clWindow));
    // The head's lower edge is a shadow line at 54 over a highlight at 55. The same pair, at 345
    // and 346, closes the bottom of the page.
    EXPECT_EQ(headed.pixel(5, 54), Pixel(clBtnShadow));
    EXPECT_EQ(headed.pixel(5, 55), Pixel(clBtnHighlight));
    EXPECT_EQ(headed.pixel(5, 200), Pixel(clBtnFace));
    EXPECT_EQ(headed.pixel(5, 345), Pixel(clBtnShadow));
    EXPECT_EQ(headed.pixel(5, 346), Pixel(clBtnHighlight));
    // The head image at M = (56 - 26) div 2 = 15 from the top right.
    EXPECT_EQ(headed.pixel(545 - 15 - 24, 15), qRgb(0, 128, 0));
    // The image's left edge is at 545 - 15 - 24 = 506, so column 505 is still head background. Its
    // bottom-left pixel (506, 38) carried the key colour and now shows the background.
    EXPECT_EQ(headed.pixel(545 - 15 - 25, 15), Pixel(clWindow));
    EXPECT_EQ(headed.pixel(545 - 15 - 24, 15 + 23), Pixel(clWindow)) << "keyed out";
    // Some caption and note text was drawn.
    int dark = 0;
    // Counts pixels with grey below 100 in the head's text area, showing that the caption or note
    // was drawn without fixing its exact placement.
    for (int y = 8; y < 40; ++y)
        for (int x = 20; x < 200; ++x)
            dark += qGray(headed.pixel(x, y)) < 100;
    EXPECT_GT(dark, 10);

    Wizard->NextButtonClick();
    const QImage halfPage = Pages[1]->grab().toImage();
    // The band covers columns 0..159 in the half background colour, and the page's white starts at
    // column 160.
    EXPECT_EQ(halfPage.pixel(5, 200), qRgb(0x83, 0xAD, 0xFC));
    EXPECT_EQ(halfPage.pixel(159, 200), qRgb(0x83, 0xAD, 0xFC));
    EXPECT_EQ(halfPage.pixel(160, 200), qRgb(255, 255, 255));
    // The half image's top-left at (160 - 20 - 32, 20).
    EXPECT_EQ(halfPage.pixel(108, 20), qRgb(200, 0, 0));
    EXPECT_EQ(halfPage.pixel(107, 20), qRgb(0x83, 0xAD, 0xFC));

    // The grabbed pages are saved beside the test program so they can be viewed.
    const QString dir = QCoreApplication::applicationDirPath();
    EXPECT_TRUE(headed.save(dir + QStringLiteral("/wizard_headed_page.png")));
    EXPECT_TRUE(halfPage.save(dir + QStringLiteral("/wizard_half_page.png")));
}

TEST_F(baWizard, HalfPaintEventPaintsTheBand)
{
    Pages[0]->SetPageKind(pkHalf);
    TRect band;
    Wizard->OnHalfPaint = [&](TWizard*, TCanvas& ACanvas, const TRect& ARect) {
        band = ARect;
        ACanvas.FillRect(ARect, clNavy);
    };
    Wizard->Execute();
    const QImage image = Pages[0]->grab().toImage();
    // The handler gets the band as (0, 0, 160, 345), which stops above the page's two bottom
    // lines; what it paints replaces the band's fill.
    EXPECT_EQ(band, Rect(0, 0, 160, 345));
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 0x80));
}
