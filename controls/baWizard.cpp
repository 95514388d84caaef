/*
 * Turns a form into a step-by-step dialog. TWizard holds the shared design sizes, scale,
 * backgrounds, fonts and processed images, and each TWizardPage is a child widget of the form that
 * reads them to size and paint itself. Execute finds the form, creates the buttons under the
 * pages, installs an Esc key filter and shows the start page. Next records the current page in a
 * history of QPointers and shows its NextPage, and Back pops that history. Each ShowPage ends in
 * UpdateButtons, which sets default button states, lets OnGetButtonsState override them, and picks
 * the default button.
 */
#include "controls/baWizard.h"

#include "common/cuStdRES.h"
#include "common/cuSysUtils.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baPainters.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>

namespace {

// The widget's font as a TFont (points from the pixel size when the font
// was given in pixels).
void AssignPageFont(TFont& AFont, const QFont& AQFont)
{
    AFont.SetName(AQFont.family());
    int points = AQFont.pointSize();
    // Set in pixels, the font has no point size, so points come from pixels at 96 dpi: 16 px gives
    // 12 points; the max below keeps at least 1 point.
    if (points <= 0)
        points = MulDiv(AQFont.pixelSize(), 72, 96);
    AFont.SetSize(std::max(1, points));
    TFontStyles style;
    if (AQFont.bold())
        style.Include(fsBold);
    if (AQFont.italic())
        style.Include(fsItalic);
    AFont.SetStyle(style);
}

// Text at a point, one line, transparent.
void TextOut(TCanvas& ACanvas, int AX, int AY, const QString& AText)
{
    // A 0x7FFF-square box anchored at the point, so the single line is never wrapped or cut.
    TRect r = Rect(AX, AY, AX + 0x7FFF, AY + 0x7FFF);
    ACanvas.DrawText(AText, r, DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
}

void HorzLine(TCanvas& ACanvas, int AY, int AWidth, TColor AColor)
{
    ACanvas.FillRect(Rect(0, AY, AWidth, AY + 1), AColor);
}

// The first control of the page in focus order that can take the focus.
void FocusFirstControl(QWidget* APage)
{
    // The focus chain spans the whole window, so the walk starts after the page and stops when it
    // wraps back to it, skipping widgets outside the page.
    for (QWidget* w = APage->nextInFocusChain(); w && w != APage; w = w->nextInFocusChain()) {
        if (!APage->isAncestorOf(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(APage)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

QImage MakeTransparentPicture(const QImage& AImage)
{
    if (AImage.isNull())
        return QImage();
    // ARGB32 lets each scanline be read as QRgb values.
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    // Any pixel that is not fully opaque means the picture carries its own alpha and is returned
    // as it is.
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return image;
    }
    // The bottom-left pixel is the key: in a 2x2 picture with a white bottom-left, every white
    // pixel becomes transparent.
    const QRgb key = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == key)
                line[x] = 0;
    }
    return image;
}

// ---------------------------------------------------------------------------
// TWizardPage

TWizardPage::TWizardPage(QWidget* AParent)
    : QWidget(AParent)
{
    // PaintTo fills the page's area itself, so Qt does not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Hidden until the wizard's ShowPage shows it; 545 x 347 while no wizard is set.
    hide();
    ApplyPageSize();
}

TWizardPage::~TWizardPage() = default;

int TWizardPage::Scale(int AValue) const
{
    // Without a wizard, design values are used unscaled.
    return FWizard ? FWizard->Scale(AValue) : AValue;
}

void TWizardPage::SetCaption(const QString& AValue)
{
    // An unchanged value skips the repaint; the other setters do the same.
    if (AValue == FCaption)
        return;
    FCaption = AValue;
    update();
}

void TWizardPage::SetSubCaption(const QString& AValue)
{
    if (AValue == FSubCaption)
        return;
    FSubCaption = AValue;
    update();
}

void TWizardPage::SetNoteText(const QString& AValue)
{
    if (AValue == FNoteText)
        return;
    FNoteText = AValue;
    update();
}

void TWizardPage::SetNextPage(TWizardPage* AValue)
{
    if (AValue == FNextPage)
        return;
    FNextPage = AValue;
    // The button states depend on NextPage, so they are refreshed only when this is the page on
    // show.
    if (FWizard && FWizard->ActivePage() == this)
        FWizard->UpdateButtons();
}

void TWizardPage::SetPageKind(TWizardPageKind AValue)
{
    if (AValue == FPageKind)
        return;
    FPageKind = AValue;
    // The colour follows the kind only on a change; the field defaults match the default pkHeaded.
    FColor = AValue == pkHeaded ? clBtnFace : clWhite;
    update();
}

void TWizardPage::SetWizard(TWizard* AValue)
{
    FWizard = AValue;
    ApplyPageSize();
    update();
}

void TWizardPage::ChangeScale(int AM, int AD)
{
    // The wizard ignores non-positive factors and resizes its active page; this page is resized
    // too, even when inactive.
    if (FWizard)
        FWizard->SetScale(AM, AD);
    ApplyPageSize();
}

void TWizardPage::ApplyPageSize()
{
    if (FWizard)
        resize(FWizard->Scale(FWizard->PagesWidth()), FWizard->Scale(FWizard->PagesHeight()));
    else
        resize(545, 347);
}

// With the defaults at scale 1 on 545 x 347, a headed page gives 48, 71, 497, 337; a half page
// gives 175, 79, 538, 337.
TRect TWizardPage::ContentRect() const
{
    TRect r = Rect(0, 0, width(), height());
    if (FWizard) {
        if (FPageKind == pkHalf) {
            r.Left = Scale(FWizard->HalfWidth());
            r.Top = Scale(64);
        } else if (FPageKind == pkHeaded) {
            r.Top = Scale(FWizard->HeadHeight());
        }
    }
    r.Top += Scale(15);
    r.Bottom -= Scale(8) + 2;
    if (FPageKind == pkHeaded) {
        r.Left += Scale(48);
        r.Right -= Scale(48);
    } else {
        r.Left += Scale(15);
        r.Right -= Scale(8) - 1;
    }
    return r;
}

TRect TWizardPage::HeadImageRect() const
{
    if (!FWizard || FPageKind != pkHeaded || FWizard->HeadImageDrawn().isNull())
        return TRect();
    const QImage& image = FWizard->HeadImageDrawn();
    // Centres the image vertically in the head above its two separator lines, and uses the same
    // margin on the right: head 56, image 32 high gives m = 11.
    const int m = (Scale(FWizard->HeadHeight()) - (image.height() + 2)) / 2;
    const int left = width() - m - image.width();
    return Rect(left, m, left + image.width(), m + image.height());
}

void TWizardPage::paintEvent(QPaintEvent*)
{
    // Painting runs inside RunGuarded, as the button clicks do.
    RunGuarded([this] {
        TCanvas canvas(this);
        PaintTo(canvas);
    });
}

void TWizardPage::PaintTo(TCanvas& ACanvas)
{
    const int w = width();
    const int h = height();
    if (!FWizard) {
        ACanvas.FillRect(Rect(0, 0, w, h), clBtnFace);
        return;
    }
    TWizard& wizard = *FWizard;
    // Background.
    const TRect all = Rect(0, 0, w, h - 2);
    if (FPageKind == pkHalf) {
        const int band = Scale(wizard.HalfWidth());
        // When the band is painted by the handler or its background is transparent, the page
        // colour is filled under it as well.
        const bool under = bool(wizard.OnHalfPaint) || wizard.HalfBackground().Transparent();
        ACanvas.FillRect(Rect(under ? 0 : band, 0, w, h - 2), FColor);
        const TRect bandRect = Rect(0, 0, band, h - 2);
        if (wizard.OnHalfPaint)
            wizard.OnHalfPaint(&wizard, ACanvas, bandRect);
        else
            wizard.HalfBackground().DrawBackground(ACanvas, bandRect, FColor, false, nullptr, {});
    } else if (FPageKind == pkHeaded) {
        const int head = Scale(wizard.HeadHeight());
        ACanvas.FillRect(Rect(0, wizard.HeadBackground().Transparent() ? 0 : head, w, h - 2), FColor);
        // The head background stops two rows short, where the head separator lines go.
        wizard.HeadBackground().DrawBackground(ACanvas, Rect(0, 0, w, head - 2), FColor, false, nullptr, {});
    } else {
        ACanvas.FillRect(all, FColor);
    }
    HorzLine(ACanvas, h - 2, w, clBtnShadow);
    HorzLine(ACanvas, h - 1, w, clBtnHighlight);

    // Image.
    if (FPageKind == pkHalf && !wizard.HalfImageDrawn().isNull()) {
        const QImage& image = wizard.HalfImageDrawn();
        // The half image is right-aligned 20 design units inside the band: a 160 band with a
        // 100-wide image puts it at x 40, y 20.
        ACanvas.Draw(Scale(wizard.HalfWidth() - 20) - image.width(), Scale(20), image);
    } else if (FPageKind == pkHeaded && !wizard.HeadImageDrawn().isNull()) {
        const TRect place = HeadImageRect();
        ACanvas.Draw(place.Left, place.Top, wizard.HeadImageDrawn());
    }

    // Texts.
    if (FPageKind == pkHeaded || FPageKind == pkCustom) {
        const int head = Scale(wizard.HeadHeight());
        HorzLine(ACanvas, head - 2, w, clBtnShadow);
        HorzLine(ACanvas, head - 1, w, clBtnHighlight);
        ACanvas.Font().Assign(wizard.HeadCaptionFont());
        TextOut(ACanvas, Scale(24), Scale(12), FCaption);
        ACanvas.Font().Assign(wizard.HeadSubCaptionFont());
        // The subcaption sits 12 units above the head's bottom: head 56 with text 16 high puts its
        // top at 28.
        TextOut(ACanvas, Scale(48), Scale(wizard.HeadHeight() - 12) - ACanvas.TextHeight(QStringLiteral("A")),
            FSubCaption);
    } else {
        AssignPageFont(ACanvas.Font(), font());
        ACanvas.Font().SetColor(clBtnText);
        const int oldSize = ACanvas.Font().Size();
        // The half caption is drawn at 20 points, centred in the 64-unit strip that ContentRect
        // also skips, then the size is restored.
        ACanvas.Font().SetSize(20);
        TextOut(ACanvas, Scale(wizard.HalfWidth() + 15),
            (Scale(64) - ACanvas.TextHeight(QStringLiteral("A"))) / 2, FCaption);
        ACanvas.Font().SetSize(oldSize);
    }
    // The note is written in the page font at the bottom-left of ContentRect, one pixel in.
    if (!FNoteText.isEmpty()) {
        AssignPageFont(ACanvas.Font(), font());
        ACanvas.Font().SetColor(clBtnText);
        const TRect content = ContentRect();
        TextOut(ACanvas, content.Left + 1, content.Bottom - ACanvas.TextHeight(FNoteText) - 1, FNoteText);
    }
}

// ---------------------------------------------------------------------------
// TWizard

TWizard::TWizard(QObject* AOwner)
    : QObject(AOwner)
    , FHalfBackground(std::make_unique<TBackground>())
    , FHeadBackground(std::make_unique<TBackground>())
{
    FHalfBackground->SetFillKind(fkSolid);
    FHalfBackground->SetFillColor(0xFCAD83);
    FHeadBackground->SetFillKind(fkSolid);
    FHeadBackground->SetFillColor(clWindow);
    FHeadCaptionFont.SetStyle({ fsBold });
    // Background and font changes repaint the pages; image changes first rebuild the drawn copy
    // through MakeTransparentPicture.
    FHalfBackground->OnChange = [this](TBackground*) { RepaintPages(); };
    FHeadBackground->OnChange = [this](TBackground*) { RepaintPages(); };
    FHeadCaptionFont.OnChange = [this] { RepaintPages(); };
    FHeadSubCaptionFont.OnChange = [this] { RepaintPages(); };
    FHalfImage.OnChange = [this] { PictureChanged(FHalfImage, FHalfImageDrawn); };
    FHeadImage.OnChange = [this] { PictureChanged(FHeadImage, FHeadImageDrawn); };
}

TWizard::~TWizard()
{
    // This removes the filter Execute installed; the QPointer is null if the form is already gone.
    if (FForm)
        FForm->removeEventFilter(this);
}

void TWizard::PictureChanged(TBitmap& APicture, QImage& ADrawn)
{
    ADrawn = MakeTransparentPicture(APicture.Image());
    RepaintPages();
}

int TWizard::Scale(int AValue) const
{
    // Example: scale 144/96 makes a head height of 56 into 84.
    return MulDiv(AValue, FScaleM, FScaleD);
}

void TWizard::SetScale(int AM, int AD)
{
    // Non-positive factors are ignored, so the divisor never becomes zero.
    if (AM <= 0 || AD <= 0)
        return;
    FScaleM = AM;
    FScaleD = AD;
    // Only the active page is resized; a page shown later takes the active page's geometry in
    // ShowPage.
    if (FActivePage)
        FActivePage->ApplyPageSize();
}

void TWizard::SetHalfWidth(int AValue)
{
    if (AValue == FHalfWidth)
        return;
    FHalfWidth = AValue;
    RepaintPages();
}

void TWizard::SetHeadHeight(int AValue)
{
    if (AValue == FHeadHeight)
        return;
    FHeadHeight = AValue;
    RepaintPages();
}

void TWizard::SetPagesWidth(int AValue)
{
    if (AValue == FPagesWidth)
        return;
    FPagesWidth = AValue;
    if (FActivePage)
        FActivePage->ApplyPageSize();
}

void TWizard::SetPagesHeight(int AValue)
{
    if (AValue == FPagesHeight)
        return;
    FPagesHeight = AValue;
    if (FActivePage)
        FActivePage->ApplyPageSize();
}

void TWizard::RepaintPages()
{
    // Only the active page is visible, so only it is updated; before any page is active, every
    // page of the form that uses this wizard is updated.
    if (FActivePage) {
        FActivePage->update();
        return;
    }
    if (QWidget* form = FForm ? FForm.data() : FindForm())
        for (TWizardPage* page : form->findChildren<TWizardPage*>())
            if (page->Wizard() == this)
                page->update();
}

QWidget* TWizard::FindForm() const
{
    // The nearest ancestor that is a widget and a window.
    for (QObject* o = parent(); o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
            return w;
    return nullptr;
}

std::vector<TWizardPage*> TWizard::History() const
{
    std::vector<TWizardPage*> result;
    for (const auto& page : FHistory)
        if (page)
            result.push_back(page);
    return result;
}

void TWizard::PurgeHistory()
{
    // This drops freed pages, so Back never returns to a destroyed page.
    std::erase_if(FHistory, [](const QPointer<TWizardPage>& p) { return p.isNull(); });
}

void TWizard::Loaded()
{
    FForm = FindForm();
    if (!FOptions.Contains(woNoAutoExecute) && FStartPage)
        Execute();
}

QPushButton* TWizard::MakeButton(const QString& ACaption, int ALeft, void (TWizard::*AClick)())
{
    auto* button = new QPushButton(ACaption, FForm);
    // Buttons sit 9 units below the pages, 89 x 25; with width 545, Back is at 262, Next and Done
    // both at 351, and Cancel at 448.
    button->setGeometry(Scale(ALeft), Scale(FPagesHeight + 9), Scale(89), Scale(25));
    connect(button, &QPushButton::clicked, this,
        [this, AClick] { RunGuarded([this, AClick] { (this->*AClick)(); }); });
    return button;
}

void TWizard::Execute()
{
    if (!FForm)
        FForm = FindForm();
    // The buttons and the filter are created once, only while no button exists.
    if (FForm && !FBackButton && !FNextButton && !FDoneButton && !FCancelButton) {
        FBackButton = MakeButton(GetLocalizedString(SBack), FPagesWidth - 283, &TWizard::BackButtonClick);
        FNextButton = MakeButton(GetLocalizedString(SNext), FPagesWidth - 194, &TWizard::NextButtonClick);
        FDoneButton = MakeButton(GetLocalizedString(SDone), FPagesWidth - 194, &TWizard::DoneButtonClick);
        FCancelButton
            = MakeButton(GetLocalizedString(SCancel), FPagesWidth - 97, &TWizard::CancelButtonClick);
        FForm->installEventFilter(this);
    }
    if (FForm) {
        // The form is the page height plus 43 for the button row: 347 gives 390.
        FForm->resize(Scale(FPagesWidth), Scale(FPagesHeight + 43));
        QWidget* active = QApplication::activeWindow();
        if (active && active != FForm && FForm->isWindow()) {
            // winId forces a native window, so windowHandle exists; the transient parent keeps the
            // wizard above the window that was active.
            FForm->winId();
            if (QWindow* window = FForm->windowHandle())
                window->setTransientParent(active->window()->windowHandle());
        }
    }
    ShowPage(FStartPage);
    // The skip happens only when the button states leave Next enabled.
    if (FOptions.Contains(woSkipFirstPage) && FNextButton && FNextButton->isEnabledTo(FForm))
        NextButtonClick();
}

void TWizard::ShowPage(TWizardPage* APage)
{
    // Showing the same page again is a no-op and does not rerun OnShow.
    if (APage == FActivePage)
        return;
    TRect bounds = Rect(0, 0, Scale(FPagesWidth), Scale(FPagesHeight));
    if (FActivePage) {
        // The new page takes the old page's place, or the scaled page size for the first page.
        bounds = TRect::FromQRect(FActivePage->geometry());
        FActivePage->hide();
    }
    FActivePage = APage;
    // A null page only hides the old one; the buttons stay as they were.
    if (!APage)
        return;
    APage->setGeometry(bounds.ToQRect());
    APage->show();
    APage->raise();
    if (APage->OnShow)
        APage->OnShow(APage);
    UpdateButtons();
    // OnShow may have shown another page, so focus goes only to a page still active.
    if (FActivePage == APage)
        FocusFirstControl(APage);
}

void TWizard::NextButtonClick()
{
    TWizardPage* page = FActivePage;
    if (!page)
        return;
    // An exception here leaves before the history push and the page change, so the page stays.
    if (page->OnBeforeNext)
        page->OnBeforeNext(page);
    // Pages with wpoSkipHistory are never returned to by Back.
    if (!page->Options().Contains(wpoSkipHistory))
        FHistory.emplace_back(page);
    ShowPage(page->NextPage());
}

void TWizard::BackButtonClick()
{
    PurgeHistory();
    if (FHistory.empty())
        return;
    // Back does not record the page it leaves; Next records it again on the way forward.
    TWizardPage* page = FHistory.back();
    FHistory.pop_back();
    ShowPage(page);
}

void TWizard::DoneButtonClick()
{
    // An exception from OnBeforeNext keeps the modal result from being set.
    if (TWizardPage* page = FActivePage; page && page->OnBeforeNext)
        page->OnBeforeNext(page);
    SetModalResult(mrOk);
}

void TWizard::CancelButtonClick()
{
    SetModalResult(mrCancel);
}

void TWizard::SetModalResult(int AResult)
{
    auto* dialog = qobject_cast<QDialog*>(FForm ? FForm.data() : FindForm());
    // A form that is not a QDialog gets no result.
    if (!dialog)
        return;
    // Only a dialog that runs modally ends; another keeps the result.
    if (dialog->isModal() && dialog->isVisible())
        dialog->done(AResult);
    else
        dialog->setResult(AResult);
}

void TWizard::UpdateButtons()
{
    PurgeHistory();
    const bool hasNext = FActivePage && FActivePage->NextPage();
    // Defaults: Back is enabled with history and always visible; Next shows only with a next page,
    // Done only without; Cancel always shows.
    TWizardButtonState back { !FHistory.empty(), true };
    TWizardButtonState next { hasNext, hasNext };
    TWizardButtonState done { !hasNext, !hasNext };
    TWizardButtonState cancel { true, true };
    if (OnGetButtonsState)
        OnGetButtonsState(this, back, next, done, cancel);
    auto apply = [](QPushButton* AButton, const TWizardButtonState& AState) {
        if (!AButton)
            return;
        AButton->setEnabled(AState.Enabled);
        AButton->setVisible(AState.Visible);
    };
    apply(FBackButton, back);
    apply(FNextButton, next);
    apply(FDoneButton, done);
    apply(FCancelButton, cancel);
    // Next and Done share the place and the default role: a dialog has one
    // default button, the one shown.
    if (FNextButton)
        FNextButton->setDefault(next.Visible);
    if (FDoneButton)
        FDoneButton->setDefault(done.Visible && !next.Visible);
    // Esc cancels only on the start page.
    FCancelByEscape = FActivePage && FActivePage == FStartPage;
}

bool TWizard::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Esc without modifiers is always consumed, so the dialog never rejects on its own; other keys
    // pass on.
    if (AWatched == FForm && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Esc answers Cancel only on the start page; elsewhere the
            // form keeps it (a dialog would otherwise close itself).
            if (FCancelByEscape && FCancelButton && FCancelButton->isVisible() && FCancelButton->isEnabled())
                FCancelButton->click();
            return true;
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}
