/*
 * Implements the layout rows that carry a kit button: a plain button row, a hyperlink row, an
 * expandable group with its own panel, and a reference sub-form with an add button, plus the
 * container builders that create and set them up. Each row creates its widgets on the parent
 * widget in its constructor and routes the button's OnClick through Guarded into a row method.
 * Place takes the row rectangle and the shared TWrapCursor, positions the widgets, then advances
 * the cursor's X, RowHeight, LastMarginRight and RowMarginBottom for whatever is placed next. The
 * builders create a row on GetChildParent, adopt it into the container, and then set its button's
 * caption, painter, options and hint.
 */
#include "controls/unWrapButtonRows.h"

#include "common/cuLocalization.h"
#include "common/cuStdRES.h"
#include "common/cuUtils.h"
#include "common/ui/cuUiUtils.h"
#include "controls/baControlUtils.h"
#include "controls/baKitGlobals.h"
#include "controls/baStyledPainter.h"
#include "controls/unWrapFreeRows.h"
#include "engine/unQelIDFields.h"
#include "generated/cuIconNames.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

namespace {

// A negative computed width or height is clamped to zero (a width of -5 becomes 0), and a null
// widget, such as a QPointer already cleared, is skipped.
void SetBounds(QWidget* AWidget, int ALeft, int ATop, int AWidth, int AHeight)
{
    if (AWidget)
        AWidget->setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
}

// The button's parent is the given widget, not the row, so the widget tree owns it and it is shown
// at once.
TUserWinButton* NewButton(QWidget* AParent)
{
    auto* button = new TUserWinButton(AParent);
    button->setVisible(true);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------
// TCustomButtonWrap

TCustomButtonWrap::TCustomButtonWrap(QWidget* AParent, TWrapOptions AOptions, const QString& ADescription)
    : TCustomWrapWithDescription(AParent, AOptions, ADescription)
{
    TUserWinButton* button = NewButton(AParent);
    if (AOptions.Contains(woButtonNoTabStop))
        button->setFocusPolicy(Qt::NoFocus);
    // Clicks run inside Guarded, and the virtual Click lets subclasses add their own behaviour on
    // top of the listener notification.
    button->OnClick = [this](QObject*) { Guarded([this] { Click(); }); };
    FButton = button;
}

void TCustomButtonWrap::BeforeDestruction()
{
    if (FButton)
        FButton->OnClick = nullptr;
    TCustomWrapWithDescription::BeforeDestruction();
}

void TCustomButtonWrap::Click()
{
    // Code 1 tells the registered listeners that the button was clicked; subclasses call this
    // first and then run their own handler.
    Notify(1, 0, 0);
}

int TCustomButtonWrap::GetHeight()
{
    return FButton ? FButton->height() : 0;
}

int TCustomButtonWrap::GetWidth()
{
    return FButton ? FButton->width() : 0;
}

void TCustomButtonWrap::ApplyEnabled()
{
    TCustomWrapWithDescription::ApplyEnabled();
    SetWidgetEnabled(FButton, Enabled());
}

void TCustomButtonWrap::ApplyVisible()
{
    TCustomWrapWithDescription::ApplyVisible();
    SetWidgetVisible(FButton, Visible());
}

void TCustomButtonWrap::SetReadOnly(bool AValue)
{
    SetWidgetEnabled(FButton, !AValue);
}

void TCustomButtonWrap::FreeOwnControls()
{
    if (FButton)
        FButton->OnClick = nullptr;
    FreeWidget(FButton);
}

void TCustomButtonWrap::FinishPlace(const TRect& ARect, TWrapCursor& ACursor, int ARight)
{
    // A missing button counts as height 0; RowHeight and RowMarginBottom only ever grow here, e.g.
    // RowHeight 20 and a 24-pixel button give 24.
    const int h = FButton ? FButton->height() : 0;
    ACursor.X = ARight;
    ACursor.RowHeight = std::max(ACursor.RowHeight, h);
    ACursor.LastMarginRight = MarginRight();
    ACursor.RowMarginBottom = std::max(ACursor.RowMarginBottom, MarginBottom());
    PlaceDescription(ARect, ACursor);
}

// ---------------------------------------------------------------------------
// TButtonWrap

TButtonWrap::TButtonWrap(QWidget* AParent, TWrapOptions AOptions, const QString& ADescription)
    : TCustomButtonWrap(AParent, AOptions, ADescription)
{
    // These margins reach the cursor through FinishPlace and space this row from the next one.
    SetMarginRight(8);
    SetMarginBottom(16);
}

void TButtonWrap::BeforeDestruction()
{
    // The target is dropped before the base teardown, so the listener is unregistered while this
    // object still exists.
    SetTarget(nullptr);
    TCustomButtonWrap::BeforeDestruction();
}

void TButtonWrap::SetTarget(TCustomWrap* ATarget)
{
    // The listener is built the same way for both calls, and the old target is unregistered before
    // the new one is stored.
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TButtonWrap::SourceNotify);
    if (FTarget)
        FTarget->UnregisterListener(listener);
    FTarget = ATarget;
    if (FTarget)
        FTarget->RegisterListener(listener);
}

// When the target row goes away it is cleared here, so a later copy click never reaches a freed
// row.
void TButtonWrap::ForgetSource(TItfObject* ASource)
{
    if (ASource == FTarget)
        SetTarget(nullptr);
    TCustomButtonWrap::ForgetSource(ASource);
}

void TButtonWrap::Click()
{
    TCustomButtonWrap::Click();
    if (OnClick)
        OnClick(this);
}

int TButtonWrap::GetWidth()
{
    TUserWinButton* b = Button();
    if (!b)
        return 0;
    // A fixed-width button keeps its current width (18 for a copy button); otherwise the width is
    // the caption's text width in the window's font plus 40, so a 60-pixel caption gives 100.
    if (Options().Contains(woButtonFixedWidth))
        return b->width();
    return KitTextWidth(Parent() ? Parent()->window()->font() : QFont(), b->Caption()) + 40;
}

void TButtonWrap::Place(const TRect& ARect, TWrapCursor& ACursor)
{
    TUserWinButton* b = Button();
    if (!b)
        return;
    // With woHeightFullRow the button takes the whole row height.
    const int h = Options().Contains(woHeightFullRow) ? ACursor.RowHeight : b->height();
    int top;
    // A button taller than the space under the labels is centred in the whole row; otherwise it is
    // centred below them. With RowTop 100, RowHeight 40, LabelsHeight 16 and h 20, top is
    // 100+16+(40-16-20)/2 = 118; with h 30 it is 100+(40-30)/2 = 105.
    if (h > ACursor.RowHeight - ACursor.LabelsHeight)
        top = ACursor.RowTop + (ACursor.RowHeight - h) / 2;
    else
        top = ACursor.RowTop + ACursor.LabelsHeight + (ACursor.RowHeight - ACursor.LabelsHeight - h) / 2;
    const int w = GetWidth();
    const int left = Options().Contains(woAlignRight) ? ARect.Right - w : ACursor.X;
    SetBounds(b, left, top, w, h);
    // The right edge uses the width the button actually has after setGeometry.
    FinishPlace(ARect, ACursor, left + b->width());
}

// ---------------------------------------------------------------------------
// THyperlinkWrap

THyperlinkWrap::THyperlinkWrap(QWidget* AParent, TWrapOptions AOptions, const QString& ADescription)
    : TCustomButtonWrap(AParent, AOptions, ADescription)
{
    // Links get smaller margins than buttons: 12 to the right and 4 below.
    SetMarginRight(12);
    SetMarginBottom(4);
}

void THyperlinkWrap::Click()
{
    TCustomButtonWrap::Click();
    // A caller's OnClick takes the place of opening the link; the link itself is the tooltip that
    // AddHyperlink sets.
    if (OnClick) {
        OnClick(this);
        return;
    }
    const QString link = Button() ? Button()->toolTip() : QString();
    if (IsEMailAddress(link))
        SendMailTo(link);
    else
        ShellOpen(link);
}

void THyperlinkWrap::Place(const TRect& ARect, TWrapCursor& ACursor)
{
    TUserWinButton* b = Button();
    if (!b)
        return;
    // Link buttons size themselves, so they are only moved, always centred in the space below the
    // labels.
    const int h = b->height();
    const int w = b->width();
    const int top
        = ACursor.RowTop + ACursor.LabelsHeight + (ACursor.RowHeight - ACursor.LabelsHeight - h) / 2;
    const int left = Options().Contains(woAlignRight) ? ARect.Right - w : ACursor.X;
    b->move(left, top);
    FinishPlace(ARect, ACursor, left + w);
}

// ---------------------------------------------------------------------------
// TExpandWrap

TExpandWrap::TExpandWrap(QWidget* AParent, const QString& ACaption, TWrapOptions AOptions)
    : TCustomWrapContainer(AParent, AOptions)
{
    // The button and the panel are both created on AParent; the panel stays hidden until the group
    // is expanded, and as GetChildParent it receives the rows added to this group.
    TUserWinButton* button = NewButton(AParent);
    button->SetPainter(KitGlobals().ExpandPainter());
    button->SetOptions({ boAutoWidth, boAutoHeight, boTransparent });
    button->SetCaption(ACaption);
    button->OnClick = [this](QObject*) { Guarded([this] { SetExpanded(!FExpanded); }); };
    FButton = button;
    auto* panel = new QFrame(AParent);
    panel->setVisible(false);
    FPanel = panel;
}

void TExpandWrap::BeforeDestruction()
{
    if (FButton)
        FButton->OnClick = nullptr;
    TCustomWrapContainer::BeforeDestruction();
}

bool TExpandWrap::ButtonShown() const
{
    // The expander is hidden only when the group is expanded and woHideExpanderOnExpand is set.
    return !(FExpanded && Options().Contains(woHideExpanderOnExpand));
}

void TExpandWrap::SetExpanded(bool AValue)
{
    // An unchanged value returns early, so no render is triggered.
    if (FExpanded == AValue)
        return;
    FExpanded = AValue;
    ApplyVisible();
    // The group's height changes, so the whole wrapper is laid out again.
    if (TWrapper* w = Wrapper())
        w->Render(true);
}

int TExpandWrap::GetHeight()
{
    const int bh = FButton ? FButton->height() : 0;
    const int ph = FPanel ? FPanel->height() : 0;
    if (!FExpanded)
        return bh;
    // Collapsed, only the button counts; expanded, the button, the panel and a 12-pixel gap count,
    // e.g. 24+100+12 = 136, or just the panel when the expander is hidden.
    return ButtonShown() ? bh + ph + 12 : ph;
}

int TExpandWrap::GetWidth()
{
    return FButton ? FButton->width() : 0;
}

void TExpandWrap::FreeControls()
{
    // The base frees the child rows first; the handler is cleared before the button and panel are
    // freed.
    TCustomWrapContainer::FreeControls();
    UnhookControls();
    if (FButton)
        FButton->OnClick = nullptr;
    FreeWidget(FButton);
    FreeWidget(FPanel);
}

void TExpandWrap::Place(const TRect& ARect, TWrapCursor& ACursor)
{
    TUserWinButton* b = FButton;
    QFrame* panel = FPanel;
    if (!b || !panel)
        return;
    const bool shown = ButtonShown();
    const int bh = b->height();
    // The button's top is centred below the labels, the same formula the hyperlink row uses.
    const int a = ACursor.RowTop + ACursor.LabelsHeight + (ACursor.RowHeight - ACursor.LabelsHeight - bh) / 2;
    if (shown)
        b->move(ACursor.X, a);
    int right;
    int used;
    if (FExpanded) {
        const int top = shown ? a + bh + 12 : a;
        // The panel runs from the cursor to the rectangle's right edge, minus the width of the
        // rows that follow, and keeps its height until the children have been placed.
        SetBounds(panel, ACursor.X, top, ARect.Right - GetFollowingRowWidth() - ACursor.X, panel->height());
        TWrapCursor inner;
        // Children are placed in the panel's own coordinates with a fresh cursor; the panel height
        // then becomes the bottom of the last inner row, e.g. RowTop 60 and RowHeight 30 give 90.
        PlaceChildren(TRect { 0, 0, panel->width(), panel->height() }, inner);
        panel->resize(panel->width(), std::max(0, inner.RowTop + inner.RowHeight));
        right = panel->x() + panel->width();
        // The height used matches GetHeight's expanded case, so the cursor and the reported height
        // agree.
        used = shown ? bh + panel->height() + 12 : panel->height();
    } else {
        right = b->x() + b->width();
        used = bh;
    }
    AdvanceCursor(ACursor, right, used);
}

void TExpandWrap::ApplyEnabled()
{
    if (FButton)
        FButton->setEnabled(Enabled());
    TCustomWrapContainer::ApplyEnabled();
}

void TExpandWrap::ApplyVisible()
{
    if (FButton)
        FButton->setVisible(Visible() && ButtonShown());
    if (FPanel)
        FPanel->setVisible(FExpanded && Visible());
}

void TExpandWrap::SetReadOnly(bool AValue)
{
    if (FButton)
        FButton->setEnabled(!AValue);
    TCustomWrapContainer::SetReadOnly(AValue);
}

// ---------------------------------------------------------------------------
// TRefsSubFormWrap

TRefsSubFormWrap::TRefsSubFormWrap(
    QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& ADescription)
    : TCustomWrapWithDescription(AParent, AOptions, ADescription)
{
    SetMarginRight(16);
    SetMarginBottom(16);
    if (!APreLabel.isEmpty())
        FPreLabel = CreateWrapLabel(AParent, APreLabel);
    // The sub-form is made without a parent, embedded into AParent and given a starting height of
    // 150.
    TRefsSubForm* form = CreateRefsSubForm(nullptr);
    EmbedWidget(form, AParent, alNone, true);
    form->resize(form->width(), 150);
    FRefsSubForm = form;
    TUserWinButton* add = NewButton(AParent);
    add->SetCaption(GetLocalizedString({ u"Add", u"Добавить" }));
    add->SetImageIndex(Icon40::Add);
    add->SetOptions({ boTransparent });
    add->SetPainter(KitGlobals().LargeStdButtonPainter());
    add->OnClick = [this](QObject*) {
        Guarded([this] {
            if (FRefsSubForm)
                FRefsSubForm->AddUI(false);
        });
    };
    FAddButton = add;
}

void TRefsSubFormWrap::BeforeDestruction()
{
    if (FAddButton)
        FAddButton->OnClick = nullptr;
    TCustomWrapWithDescription::BeforeDestruction();
}

int TRefsSubFormWrap::GetHeight()
{
    // The height is the taller of the add button and the sub-form, plus the pre-label and a
    // 1-pixel gap when there is a pre-label.
    int h = std::max(FAddButton ? FAddButton->height() : 0, FRefsSubForm ? FRefsSubForm->height() : 0);
    if (FPreLabel)
        h += FPreLabel->height() + 1;
    return h;
}

bool TRefsSubFormWrap::HasValue()
{
    return FRefsSubForm && !FRefsSubForm->Value().isEmpty();
}

void TRefsSubFormWrap::Place(const TRect& ARect, TWrapCursor& ACursor)
{
    int t = ACursor.RowTop;
    const int x = ACursor.X;
    if (QLabel* pre = FPreLabel) {
        pre->move(x, t);
        t += pre->height() + 1;
    }
    // The right edge e leaves room for the rows that follow; third and half widths subtract a gap
    // first. With x 0, Right 600 and nothing following, a third gives (600-16)/3 = 194, so the
    // 89-by-73 add button starts at 105 and the form is 194-97 = 97 wide, 8 pixels short of the
    // button.
    const int f = GetFollowingRowWidth();
    int e;
    if (Options().Contains(woWidthThird))
        e = x + (ARect.Right - f - x - 16) / 3;
    else if (Options().Contains(woWidthHalf))
        e = x + (ARect.Right - f - x - 8) / 2;
    else
        e = ARect.Right - f;
    SetBounds(FAddButton, e - 89, t, 89, 73);
    int bottom = t;
    if (TRefsSubForm* form = FRefsSubForm) {
        int h = form->height();
        // woHeightFull stretches the form to the space left above the following rows, never below
        // its MinHeight.
        if (Options().Contains(woHeightFull))
            h = std::max(form->MinHeight(), ARect.Bottom - GetFollowingRowsHeight() - t);
        SetBounds(form, x, t, e - x - 97, h);
        bottom = t + form->height();
    }
    ACursor.X = FAddButton ? FAddButton->x() + FAddButton->width() : e;
    // The height is measured from RowTop, so the pre-label counts toward the row's height.
    ACursor.RowHeight = std::max(ACursor.RowHeight, bottom - ACursor.RowTop);
    ACursor.LastMarginRight = MarginRight();
    ACursor.RowMarginBottom = std::max(ACursor.RowMarginBottom, MarginBottom());
    PlaceDescription(ARect, ACursor);
}

void TRefsSubFormWrap::ApplyEnabled()
{
    TCustomWrapWithDescription::ApplyEnabled();
    SetWidgetEnabled(FPreLabel, Enabled());
    // Of the sub-form, only its list control follows Enabled; read-only state goes through the
    // form's SetReadOnly.
    if (FRefsSubForm)
        SetWidgetEnabled(FRefsSubForm->lbx1(), Enabled());
    SetWidgetEnabled(FAddButton, Enabled());
}

void TRefsSubFormWrap::ApplyVisible()
{
    TCustomWrapWithDescription::ApplyVisible();
    SetWidgetVisible(FPreLabel, Visible());
    SetWidgetVisible(FRefsSubForm, Visible());
    SetWidgetVisible(FAddButton, Visible());
}

void TRefsSubFormWrap::SetReadOnly(bool AValue)
{
    if (FRefsSubForm)
        FRefsSubForm->SetReadOnly(AValue);
    SetWidgetEnabled(FAddButton, !AValue);
}

void TRefsSubFormWrap::FreeOwnControls()
{
    if (FAddButton)
        FAddButton->OnClick = nullptr;
    FreeWidget(FRefsSubForm);
    FreeWidget(FAddButton);
    FreeWidget(FPreLabel);
}

// ---------------------------------------------------------------------------
// Builders

TButtonWrap* TCustomWrapContainer::AddButton(const QString& ACaption, int AImageIndex,
    TWrapNotifyEvent AOnClick, TWrapOptions AOptions, const QString& ADescriptionLabel, const QString& AHint,
    TStyledPainter* APainter)
{
    // The row is created on the container's child parent (the panel, inside an expand group) and
    // adopted by the container.
    TButtonWrap* row = AdoptSub(New<TButtonWrap>(GetChildParent(), AOptions, ADescriptionLabel));
    if (TUserWinButton* b = row->Button()) {
        b->SetCaption(ACaption);
        b->SetImageIndex(AImageIndex);
        b->SetOptions({ boTransparent });
        b->SetPainter(APainter ? APainter : KitGlobals().StdButtonPainter());
        if (!AHint.isEmpty())
            b->setToolTip(AHint);
    }
    row->OnClick = std::move(AOnClick);
    return row;
}

THyperlinkWrap* TCustomWrapContainer::AddHyperlink(const QString& AWebLink, const QString& ACaption,
    TWrapNotifyEvent AOnClick, TWrapOptions AOptions, const QString& ADescriptionLabel)
{
    THyperlinkWrap* row = AdoptSub(New<THyperlinkWrap>(GetChildParent(), AOptions, ADescriptionLabel));
    if (TUserWinButton* b = row->Button()) {
        b->SetPainter(KitGlobals().WebLinkPainter());
        b->SetOptions({ boAutoWidth, boAutoHeight, boTransparent });
        b->SetCaption(ACaption.isEmpty() ? AWebLink : ACaption);
        b->setToolTip(AWebLink);
    }
    row->OnClick = std::move(AOnClick);
    return row;
}

TButtonWrap* TCustomWrapContainer::AddCopyButton(TCustomWrap* ATarget, TWrapOptions AOptions)
{
    // A fixed width makes GetWidth use the 18-by-18 size set below instead of the caption width.
    AOptions.Include(woButtonFixedWidth);
    QString hint = GetLocalizedString(SCopy);
    // Ampersand characters are removed from the localized copy text before it is used as the hint.
    hint.remove(QLatin1Char('&'));
    TButtonWrap* row = AddButton(
        QString(), Icon16::Copy, nullptr, AOptions, QString(), hint, KitGlobals().SmallButtonPainter());
    row->SetMarginBottom(0);
    if (TUserWinButton* b = row->Button())
        b->resize(18, 18);
    row->SetTarget(ATarget);
    // The cast holds because this handler is only installed on a TButtonWrap; targets that are not
    // label rows are ignored.
    row->OnClick = [](TCustomWrap* ASender) {
        auto* self = static_cast<TButtonWrap*>(ASender);
        if (auto* label = dynamic_cast<TLabelWrap*>(self->Target()))
            QGuiApplication::clipboard()->setText(label->LabelCaption());
    };
    return row;
}

TRefsSubFormWrap* TCustomWrapContainer::AddRefsSubForm(
    const QString& APreLabel, TWrapOptions AOptions, const QString& ADescriptionLabel)
{
    return AdoptSub(New<TRefsSubFormWrap>(GetChildParent(), APreLabel, AOptions, ADescriptionLabel));
}
