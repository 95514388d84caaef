// The wizard: a form turned into a step-by-step dialog.
//
// The pages (TWizardPage) are child widgets of the form, each naming the
// page that follows it. The wizard places the active page, adds Back,
// Next, Done and Cancel buttons under the pages, keeps the history of
// visited pages for Back and lets the form decide per page which buttons
// show and are enabled (OnGetButtonsState).
//
// Every design size (page size, head height, half width, offsets) is
// scaled by MulDiv(value, ScaleM, ScaleD); a page re-scaled by its form
// passes the multiplier and divisor on (ChangeScale).
//
// Ownership: the wizard is a QObject child of the form (or of any object
// below it); the pages and buttons are widgets of the form. Freed pages and
// buttons are forgotten. A button's click runs guarded: an exception is
// logged and shown, never leaves the handler. Called directly (Execute,
// NextButtonClick, ...), the exception reaches the caller.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"
#include "common/ui/cuCanvas.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include <QPushButton>
class TBackground;
class TWizard;

enum TWizardPageKind { pkHalf, pkHeaded, pkCustom };
enum TWizardPageOption { wpoSkipHistory };
using TWizardPageOptions = TSet<TWizardPageOption, 8>;
enum TWizardOption { woNoAutoExecute, woSkipFirstPage };
using TWizardOptions = TSet<TWizardOption, 8>;

struct TWizardButtonState
{
    bool Enabled = true;
    bool Visible = true;
};

class TWizardPage : public QWidget
{
    Q_OBJECT
public:
    // pkHeaded, hidden, colour clBtnFace, 545 x 347.
    explicit TWizardPage(QWidget* AParent = nullptr);
    ~TWizardPage() override;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& AValue);
    QString SubCaption() const { return FSubCaption; }
    void SetSubCaption(const QString& AValue);
    QString NoteText() const { return FNoteText; }
    void SetNoteText(const QString& AValue);
    TWizardPage* NextPage() const { return FNextPage; }
    // The wizard re-evaluates its buttons when this is its active page.
    void SetNextPage(TWizardPage* AValue);
    TWizardPageKind PageKind() const { return FPageKind; }
    // pkHeaded paints in clBtnFace, the others in white.
    void SetPageKind(TWizardPageKind AValue);
    TWizardPageOptions Options() const { return FOptions; }
    void SetOptions(TWizardPageOptions AValue) { FOptions = AValue; }
    TWizard* Wizard() const { return FWizard; }
    // Re-applies the page size of the new wizard.
    void SetWizard(TWizard* AValue);
    // The page colour (clBtnFace or white by the kind).
    TColor Color() const { return FColor; }

    // The form re-scaled the page: the wizard takes the multiplier and
    // divisor.
    void ChangeScale(int AM, int AD);

    // Where the page's controls belong and the note text is written.
    TRect ContentRect() const;
    // Where a headed page draws the wizard's head image at its right; an
    // empty rectangle for another kind or without an image.
    TRect HeadImageRect() const;
    // Paints the page (the paint event calls it).
    void PaintTo(TCanvas& ACanvas);
    // Puts the page at the wizard's scaled page size (545 x 347 without).
    void ApplyPageSize();

    // Run before the wizard leaves the page by Next or Done; an exception
    // keeps the page.
    std::function<void(TWizardPage*)> OnBeforeNext;
    std::function<void(TWizardPage*)> OnShow;

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    int Scale(int AValue) const;

    QPointer<TWizardPage> FNextPage;
    QString FCaption;
    QString FSubCaption;
    TWizardPageKind FPageKind = pkHeaded;
    QString FNoteText;
    QPointer<TWizard> FWizard;
    TWizardPageOptions FOptions;
    TColor FColor = clBtnFace;
};

class TWizard : public QObject
{
    Q_OBJECT
public:
    // The defaults: half band 160 wide in solid $FCAD83, head 56 high in
    // solid clWindow, bold head caption font, pages 545 x 347, scale 1/1.
    explicit TWizard(QObject* AOwner = nullptr);
    ~TWizard() override;

    TBackground& HalfBackground() { return *FHalfBackground; }
    TBitmap& HalfImage() { return FHalfImage; }
    int HalfWidth() const { return FHalfWidth; }
    void SetHalfWidth(int AValue);
    TBackground& HeadBackground() { return *FHeadBackground; }
    TBitmap& HeadImage() { return FHeadImage; }
    TFont& HeadCaptionFont() { return FHeadCaptionFont; }
    TFont& HeadSubCaptionFont() { return FHeadSubCaptionFont; }
    int HeadHeight() const { return FHeadHeight; }
    void SetHeadHeight(int AValue);
    TWizardOptions Options() const { return FOptions; }
    void SetOptions(TWizardOptions AValue) { FOptions = AValue; }
    int PagesWidth() const { return FPagesWidth; }
    void SetPagesWidth(int AValue);
    int PagesHeight() const { return FPagesHeight; }
    void SetPagesHeight(int AValue);
    TWizardPage* StartPage() const { return FStartPage; }
    void SetStartPage(TWizardPage* AValue) { FStartPage = AValue; }
    TWizardPage* ActivePage() const { return FActivePage; }

    int ScaleM() const { return FScaleM; }
    int ScaleD() const { return FScaleD; }
    // The form's scaling; re-sizes the active page.
    void SetScale(int AM, int AD);
    // MulDiv(AValue, ScaleM, ScaleD).
    int Scale(int AValue) const;

    // The form: the first owner that is a window; nil before Loaded.
    QWidget* Form() const { return FForm; }
    QPushButton* BackButton() const { return FBackButton; }
    QPushButton* NextButton() const { return FNextButton; }
    QPushButton* DoneButton() const { return FDoneButton; }
    QPushButton* CancelButton() const { return FCancelButton; }
    // Whether Esc clicks Cancel now (only on the start page).
    bool CancelByEscape() const { return FCancelByEscape; }
    // The visited pages Back returns to, oldest first.
    std::vector<TWizardPage*> History() const;

    // Called by the form once its pages exist: finds the form and, unless
    // woNoAutoExecute or no start page, runs Execute.
    void Loaded();
    // Creates the buttons, sizes the form, shows the start page; with
    // woSkipFirstPage clicks Next when it is enabled.
    void Execute();

    void NextButtonClick();
    void BackButtonClick();
    void DoneButtonClick();
    void CancelButtonClick();
    // The default states, OnGetButtonsState, applied to the buttons.
    void UpdateButtons();
    // Shows the page in the pages' place (nil hides the active page).
    void ShowPage(TWizardPage* APage);

    // Repaints the active page (or every page when there is none active).
    void RepaintPages();

    std::function<void(TWizard*, TWizardButtonState& ABack, TWizardButtonState& ANext,
        TWizardButtonState& ADone, TWizardButtonState& ACancel)>
        OnGetButtonsState;
    std::function<void(TWizard*, TCanvas& ACanvas, const TRect& ARect)> OnHalfPaint;

    // Images as drawn: an opaque picture has its bottom-left colour made
    // transparent.
    const QImage& HalfImageDrawn() const { return FHalfImageDrawn; }
    const QImage& HeadImageDrawn() const { return FHeadImageDrawn; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QWidget* FindForm() const;
    QPushButton* MakeButton(const QString& ACaption, int ALeft, void (TWizard::*AClick)());
    void SetModalResult(int AResult);
    void PurgeHistory();
    void PictureChanged(TBitmap& APicture, QImage& ADrawn);

    std::unique_ptr<TBackground> FHalfBackground;
    TBitmap FHalfImage;
    QImage FHalfImageDrawn;
    int FHalfWidth = 160;
    std::unique_ptr<TBackground> FHeadBackground;
    TBitmap FHeadImage;
    QImage FHeadImageDrawn;
    TFont FHeadCaptionFont;
    TFont FHeadSubCaptionFont;
    int FHeadHeight = 56;
    TWizardOptions FOptions;
    int FPagesWidth = 545;
    int FPagesHeight = 347;
    QPointer<TWizardPage> FStartPage;
    QPointer<TWizardPage> FActivePage;
    QPointer<QPushButton> FBackButton;
    QPointer<QPushButton> FNextButton;
    QPointer<QPushButton> FDoneButton;
    QPointer<QPushButton> FCancelButton;
    QPointer<QWidget> FForm;
    std::vector<QPointer<TWizardPage>> FHistory;
    int FScaleM = 1;
    int FScaleD = 1;
    bool FCancelByEscape = false;
};

// A picture as the wizard draws it: one with an alpha channel as it is; an
// opaque one with every pixel of its bottom-left colour transparent.
QImage MakeTransparentPicture(const QImage& AImage);
