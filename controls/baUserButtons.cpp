/*
 * Links button widgets to a shared TPainter and routes input, actions and painting between them.
 * TButtonPainterClient registers with the painter's notifier and turns change flags into resizing,
 * repainting, opacity and cursor updates. It also hands the painter's draw hooks to the owning
 * button's events. TUserButtonBase holds the mouse, click, shortcut, action and grouping logic
 * shared by two widgets: TUserButton, a plain unfocusable QWidget, and TCustomUserWinButton, a
 * focusable bordered control with default and cancel keys and a modal result. Buttons with a
 * nonzero group index coordinate through BroadcastPressed, which calls ButtonPressed on each
 * sibling of the same class.
 */
#include "controls/baUserButtons.h"

#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuCommonUi.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baActions.h"
#include "controls/baModalResult.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

namespace {

// Largest 32-bit signed int, passed to CalcSize as the width limit when the control has no maximum
// width.
constexpr int GMaxWidthUnlimited = 0x7FFFFFFF;

// Decides the hot (hover) state. x must be below the width, but y may equal the height. For a
// 22-pixel-high button, y == 22 is inside and y == 23 is outside.
bool InsideForHot(const QWidget* AControl, const QPoint& APos)
{
    // The row just below the client area counts as inside.
    return APos.x() >= 0 && APos.x() < AControl->width() && APos.y() >= 0 && APos.y() <= AControl->height();
}

// Grouping only works inside one family, so a TUserButton never checks or unchecks a
// TCustomUserWinButton. If A is of neither class, the result is false.
bool SameButtonClass(const QObject* A, const QObject* B)
{
    if (qobject_cast<const TUserButton*>(A))
        return qobject_cast<const TUserButton*>(B) != nullptr;
    if (qobject_cast<const TCustomUserWinButton*>(A))
        return qobject_cast<const TCustomUserWinButton*>(B) != nullptr;
    return false;
}

// Reaches the shared base through the concrete widget classes; any other object gives nullptr.
TUserButtonBase* BaseOf(QObject* AObject)
{
    if (auto* b = qobject_cast<TUserButton*>(AObject))
        return b;
    if (auto* b = qobject_cast<TCustomUserWinButton*>(AObject))
        return b;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// TButtonPainterClient

TButtonPainterClient::TButtonPainterClient(QWidget* AControl)
    : FControl(AControl)
{
}

// Unregisters the same link shape SetPainter registered, so the painter stops calling back into a
// destroyed client.
TButtonPainterClient::~TButtonPainterClient()
{
    if (FPainter)
        FPainter->Notifier()->UnregisterLink(MakeNRNotifyEvent(this, &TButtonPainterClient::PainterNotify));
    FPainter = nullptr;
}

// Moves the notification link from the old painter to the new one. Changed(pcfAll) then runs every
// reaction in Changed: resize, repaint, transparency and cursor.
void TButtonPainterClient::SetPainter(TPainter* AValue)
{
    if (AValue == FPainter)
        return;
    const TNRNotifyEvent link = MakeNRNotifyEvent(this, &TButtonPainterClient::PainterNotify);
    if (FPainter)
        FPainter->Notifier()->UnregisterLink(link);
    FPainter = AValue;
    if (FPainter)
        FPainter->Notifier()->RegisterLink(link);
    Changed(pcfAll);
}

// A null first notify is the painter's farewell, so the client detaches. Otherwise the chained
// notifies are walked, and only flag notifies trigger Changed.
void TButtonPainterClient::PainterNotify(TNotifier*, TNotify* AFirstNotify)
{
    if (!AFirstNotify) {
        // The painter is going away.
        SetPainter(nullptr);
        return;
    }
    for (TNotify* n = AFirstNotify; n; n = n->Next())
        if (auto* flags = dynamic_cast<TFlagsNotify*>(n))
            Changed(flags->Flags());
}

void TButtonPainterClient::SetDefaulted(bool AValue)
{
    if (AValue == FDefaulted)
        return;
    FDefaulted = AValue;
    Changed(pcfRepaint);
}

// Broadcasting after the change lets the buttons of the new group reconcile: a doubly checked
// sibling is unchecked, and the AllowAllUp flag is copied.
void TButtonPainterClient::SetGroupIndex(int AValue)
{
    if (AValue == FGroupIndex)
        return;
    FGroupIndex = AValue;
    BroadcastPressed();
}

// Compares the old and new sets one option at a time, so only the options that changed trigger
// their reaction.
void TButtonPainterClient::SetOptions(TButtonOptions AValue)
{
    if (AValue == FOptions)
        return;
    const TButtonOptions old = FOptions;
    FOptions = AValue;
    // Captures old and AValue by reference; both are alive for the whole function.
    auto changed = [&](TButtonOption AOption) { return old.Contains(AOption) != AValue.Contains(AOption); };
    if (changed(boAutoWidth) || changed(boAutoHeight))
        AdjustControlSize();
    if (changed(boAllowAllUp))
        BroadcastPressed();
    if (changed(boTransparent))
        Changed(pcfTransparency);
}

// Writes the flag directly, bypassing SetOptions. This way ButtonPressed does not start another
// broadcast and the group does not bounce between members.
void TButtonPainterClient::CopyAllowAllUp(bool AValue)
{
    AValue ? FOptions.Include(boAllowAllUp) : FOptions.Exclude(boAllowAllUp);
}

void TButtonPainterClient::SetSignAt(TSignPlace APlace, TSignAt AValue)
{
    if (FSignAt[APlace] == AValue)
        return;
    FSignAt[APlace] = AValue;
    Changed(pcfRepaint | pcfResize);
}

// A button outside any group (index 0) can only be unchecked. A checked button refuses to uncheck
// unless boAllowAllUp is set. Example: in group 1 without AllowAllUp, SetGroupChecked(false) on
// the checked button does nothing. With AllowAllUp it clears the button.
void TButtonPainterClient::SetGroupChecked(bool AValue)
{
    if (FGroupIndex == 0)
        AValue = false;
    if (AValue == Checked() || (Checked() && !FOptions.Contains(boAllowAllUp)))
        return;
    SetChecked(AValue);
    // Only checking broadcasts, because only a newly checked button forces its siblings up.
    if (AValue)
        BroadcastPressed();
}

// Only siblings under the same parent and of the same class take part.
void TButtonPainterClient::BroadcastPressed()
{
    QWidget* parent = FControl->parentWidget();
    TUserButtonBase* self = BaseOf(FControl);
    if (FGroupIndex == 0 || !parent || !self)
        return;
    // The children are snapshot into QPointers because a sibling's reaction may delete widgets.
    // The null test in the loop then skips those that are gone.
    QList<QPointer<QObject>> children;
    for (QObject* child : parent->children())
        children << child;
    for (const QPointer<QObject>& child : children)
        if (child && child != FControl && SameButtonClass(FControl, child))
            if (TUserButtonBase* other = BaseOf(child))
                other->ButtonPressed(FGroupIndex, self);
}

// Lets the painter measure the caption and apply the auto sizes. Without a parent the size is left
// alone.
void TButtonPainterClient::AdjustControlSize()
{
    if (!FControl->parentWidget())
        return;
    int w = FControl->width();
    int h = FControl->height();
    const int minW = FControl->minimumWidth();
    // QWIDGETSIZE_MAX means no limit, and is recorded as 0 here and below.
    const int maxW = FControl->maximumWidth() >= QWIDGETSIZE_MAX ? 0 : FControl->maximumWidth();
    const int minH = FControl->minimumHeight();
    const int maxH = FControl->maximumHeight() >= QWIDGETSIZE_MAX ? 0 : FControl->maximumHeight();
    {
        // A 1x1 image gives a canvas with the control's font for measuring only; nothing drawn
        // there is shown.
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        TCanvas canvas(&image);
        AssignWidgetFont(canvas.Font(), FControl->font());
        CalcSize(&canvas, FOptions.Contains(boAutoWidth), FOptions.Contains(boAutoHeight), minW,
            maxW == 0 ? GMaxWidthUnlimited : maxW, w, h);
    }
    // Clamps the measured size to the widget's limits. Example: CalcSize gives w = 120 and maxW is
    // 100, so w becomes 100. With minW 0 the lower clamp is skipped.
    if (maxW != 0)
        w = std::min(w, maxW);
    if (minW != 0)
        w = std::max(w, minW);
    if (maxH != 0)
        h = std::min(h, maxH);
    if (minH != 0)
        h = std::max(h, minH);
    // Resizing only on a real difference keeps the resizeEvent -> Changed(pcfResize) ->
    // AdjustControlSize cycle from going on.
    if (w != FControl->width() || h != FControl->height())
        FControl->resize(w, h);
}

// This and the next two hooks forward the painter's callbacks to the owner's events, when the
// owner is a known button class and the event is set.
void TButtonPainterClient::AfterDraw(TCanvas* ACanvas, const TRect&)
{
    if (TUserButtonBase* owner = BaseOf(FControl); owner && owner->OnAfterDraw)
        owner->OnAfterDraw(FControl, *ACanvas);
}

void TButtonPainterClient::CustomDrawCaption(
    TCanvas* ACanvas, TRect& ARect, bool& AHandled, QString& ACaption)
{
    if (TUserButtonBase* owner = BaseOf(FControl); owner && owner->OnCustomDrawCaption)
        owner->OnCustomDrawCaption(FControl, *ACanvas, ARect, ACaption, AHandled);
}

void TButtonPainterClient::CustomDrawImage(TCanvas* ACanvas, TRect& ARect, bool& AHandled, int AImageIndex)
{
    if (TUserButtonBase* owner = BaseOf(FControl); owner && owner->OnCustomDrawImage)
        owner->OnCustomDrawImage(FControl, *ACanvas, ARect, AImageIndex, AHandled);
}

// A window button entered by the mouse gets no focus frame, so only keyboard focus draws one.
TPainterDrawFlags TButtonPainterClient::GetDrawFlags()
{
    if (auto* win = qobject_cast<TCustomUserWinButton*>(FControl); win && win->EnteredByMouse())
        return { pdfNoFocusFrame };
    return {};
}

// A window button under an enabled style reports clNone as its parent colour; otherwise its own
// Color is used.
TColor TButtonPainterClient::GetParentColor()
{
    if (auto* win = qobject_cast<TCustomUserWinButton*>(FControl))
        return IsStyleEnabled() ? clNone : win->Color();
    if (auto* button = qobject_cast<TUserButton*>(FControl))
        return button->Color();
    return TControlPainterClient::GetParentColor();
}

// Dispatches each flag separately, so one call can resize, repaint, change opacity and set the
// cursor.
void TButtonPainterClient::Changed(int AFlags)
{
    if (AFlags & pcfResize)
        AdjustControlSize();
    if (AFlags & pcfRepaint)
        FControl->update();
    if (AFlags & pcfTransparency) {
        // A TUserButton paints opaquely unless both boTransparent and a transparent painter are
        // present. A window button decides through UpdateOpaque.
        if (qobject_cast<TUserButton*>(FControl)) {
            const bool transparent = FOptions.Contains(boTransparent) && FPainter && FPainter->Transparent();
            FControl->setAttribute(Qt::WA_OpaquePaintEvent, !transparent);
            FControl->update();
        } else if (auto* win = qobject_cast<TCustomUserWinButton*>(FControl)) {
            win->UpdateOpaque();
        }
    }
    if (AFlags & pcfCursor)
        FControl->setCursor(QCursor(CursorShapeOf(FPainter ? FPainter->Cursor() : crDefault)));
}

// ---------------------------------------------------------------------------
// TUserButtonBase

TUserButtonBase::TUserButtonBase(QWidget* ASelf)
    : FSelf(ASelf)
{
}

TUserButtonBase::~TUserButtonBase()
{
    // Disconnects the action's changed signal, which captures this, so it cannot call into a
    // destroyed base.
    QObject::disconnect(FActionConnection);
}

void TUserButtonBase::SetClient(std::unique_ptr<TButtonPainterClient> AClient)
{
    FClient = std::move(AClient);
}

void TUserButtonBase::SetCaption(const QString& AValue)
{
    // The shortcut follows the caption, because the mnemonic is taken from it.
    FClient->SetCaption(AValue);
    UpdateShortcut();
}

void TUserButtonBase::SetChecked(bool AValue)
{
    FClient->SetGroupChecked(AValue);
}

// Keeps one window-wide QShortcut for the caption's mnemonic. A caption without a mnemonic deletes
// the shortcut, and the QPointer then reads null, so the next mnemonic creates a fresh one.
void TUserButtonBase::UpdateShortcut()
{
    const QKeySequence mnemonic = QKeySequence::mnemonic(FClient->Caption());
    if (mnemonic.isEmpty()) {
        delete FShortcut.data();
        return;
    }
    if (!FShortcut) {
        FShortcut = new QShortcut(FSelf);
        FShortcut->setContext(Qt::WindowShortcut);
        QObject::connect(
            FShortcut.data(), &QShortcut::activated, FSelf, [this] { RunGuarded([this] { DialogChar(); }); });
    }
    FShortcut->setKey(mnemonic);
}

// Stores the action's checked state and group index as the baseline ActionChanged compares
// against. Then ActionChange(true) fills in only the properties still at their defaults.
void TUserButtonBase::SetAction(QAction* AAction)
{
    if (AAction == FAction)
        return;
    QObject::disconnect(FActionConnection);
    FAction = AAction;
    if (!AAction)
        return;
    FActionChecked = AAction->isChecked();
    auto* custom = qobject_cast<TCustomAction*>(AAction);
    FActionGroupIndex = custom ? custom->GroupIndex() : 0;
    FActionConnection = QObject::connect(
        AAction, &QAction::changed, FSelf, [this] { RunGuarded([this] { ActionChanged(); }); });
    ActionChange(true);
}

// Copies checked and group index from the action only while the button still matches the action's
// previous values. Example: the action was unchecked and the grouped AllowAllUp button is
// unchecked too. The action becomes checked, so the button is checked. Had the user already
// checked the button, the link would be off.
void TUserButtonBase::ActionChanged()
{
    if (!FAction)
        return;
    // The links: checked and group index pass only while in step.
    const bool checked = FAction->isChecked();
    if (checked != FActionChecked) {
        const bool linked
            = GroupIndex() != 0 && Options().Contains(boAllowAllUp) && Checked() == FActionChecked;
        FActionChecked = checked;
        if (linked)
            SetChecked(checked);
    }
    if (auto* custom = qobject_cast<TCustomAction*>(FAction.data())) {
        const int group = custom->GroupIndex();
        if (group != FActionGroupIndex) {
            const bool linked = GroupIndex() == FActionGroupIndex;
            FActionGroupIndex = group;
            if (linked)
                SetGroupIndex(group);
        }
    }
    // The other properties are always copied (ACheckDefaults false).
    ActionChange(false);
}

// With ACheckDefaults each property is taken only if the button still has its default: an empty
// caption, enabled, an empty tooltip, not hidden.
void TUserButtonBase::ActionChange(bool ACheckDefaults)
{
    QAction* action = FAction;
    if (!action)
        return;
    const QString text = action->text();
    if (!ACheckDefaults || Caption().isEmpty())
        SetCaption(text);
    if (!ACheckDefaults || FSelf->isEnabled())
        FSelf->setEnabled(action->isEnabled());
    // A tooltip equal to the action text adds nothing, so it is cleared.
    if (!ACheckDefaults || FSelf->toolTip().isEmpty())
        FSelf->setToolTip(action->toolTip() == text ? QString() : action->toolTip());
    // Visibility is applied only to a child widget, so a top-level button is not shown or hidden
    // by its action.
    if (FSelf->parentWidget() && (!ACheckDefaults || !FSelf->isHidden()))
        FSelf->setVisible(action->isVisible());
    if (auto* custom = qobject_cast<TCustomAction*>(action)) {
        if (ImageIndex() != custom->ImageIndex())
            SetImageIndex(custom->ImageIndex());
        // The image index is always synced. The group index is taken on the first link, or later
        // only while the button has no group.
        if (ACheckDefaults || GroupIndex() == 0)
            SetGroupIndex(custom->GroupIndex());
    }
}

// Called on each grouped sibling when a button is checked. Siblings in another group, and the
// sender itself, are ignored.
void TUserButtonBase::ButtonPressed(int AGroupIndex, TUserButtonBase* ASender)
{
    if (AGroupIndex != GroupIndex() || ASender == this)
        return;
    // Clears the check through the client directly, so the AllowAllUp refusal in SetGroupChecked
    // and a further broadcast are both skipped.
    if (ASender->Checked() && Checked()) {
        FClient->SetChecked(false);
        if (auto* custom = qobject_cast<TCustomAction*>(FAction.data())) {
            // FActionChecked is cleared before the action, so the changed signal that follows
            // finds no difference and does not link back.
            FActionChecked = false;
            custom->setChecked(false);
        }
    }
    // Every member of a group ends up with the sender's AllowAllUp flag.
    FClient->CopyAllowAllUp(ASender->Options().Contains(boAllowAllUp));
}

// An arrow pointing right opens the menu at the top-right corner. Otherwise it opens below the
// button, starting at the right edge for a right-to-left menu.
QPoint TUserButtonBase::DropdownMenuPoint() const
{
    const bool right = SignAt(spRight) == saArrowRight || SignAt(spCenter) == saArrowRight;
    if (right)
        return FSelf->mapToGlobal(QPoint(FSelf->width(), 0));
    QPoint p = FSelf->mapToGlobal(QPoint(0, FSelf->height()));
    if (FDropdownMenu && FDropdownMenu->layoutDirection() == Qt::RightToLeft)
        p.rx() += FSelf->width();
    return p;
}

// The QPointer guards against handlers that delete the button during the click.
void TUserButtonBase::Click()
{
    QPointer<QWidget> alive(FSelf);
    try {
        // A grouped button toggles before any handler runs, so the handlers see the new state.
        if (GroupIndex() != 0)
            SetChecked(!Checked());
        // Recorded before the popup; a window button sets its modal result only when there was no
        // menu.
        const bool hadMenu = FDropdownMenu;
        if (FDropdownMenu) {
            FDropdownMenu->setProperty("PopupComponent", QVariant::fromValue<QObject*>(FSelf));
            FDropdownMenu->popup(DropdownMenuPoint());
        }
        ClickStep(hadMenu);
        // OnClick takes precedence: the action is triggered only when no OnClick is set.
        if (OnClick)
            OnClick(FSelf);
        else if (FAction && alive)
            FAction->trigger();
    } catch (const std::exception& e) {
        // After a failure a live button gets its left-button state released, so it is not left
        // drawn as pressed.
        if (alive)
            FClient->LeftButtonUp();
        HandleException(e);
    } catch (...) {
        if (alive)
            FClient->LeftButtonUp();
        HandleException(Exception(QStringLiteral("Unknown exception")));
    }
}

// Hover is mirrored to the partner button, so a pair lights up together.
void TUserButtonBase::HandleHover(bool AEntered)
{
    RunGuarded([&] {
        FClient->MouseMove(AEntered);
        if (TButtonPainterClient* partner = PartnerClient())
            partner->MouseMove(AEntered);
        if (const TButtonNotifyEvent& handler = AEntered ? OnMouseEnter : OnMouseLeave)
            handler(FSelf);
    });
}

// Uses InsideForHot, which counts the row just below the button.
void TUserButtonBase::HandleMouseMove(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        const QPoint pos = AEvent->position().toPoint();
        FClient->MouseMove(InsideForHot(FSelf, pos));
        if (OnMouseMove)
            OnMouseMove(FSelf, AEvent->modifiers(), pos.x(), pos.y());
    });
}

// Only the left button arms a click; every button reaches OnMouseDown.
void TUserButtonBase::HandleMousePress(QMouseEvent* AEvent)
{
    if (AEvent->button() == Qt::LeftButton) {
        FClicked = true;
        FClient->LeftButtonDown();
    }
    NotifyMouseDown(AEvent);
}

void TUserButtonBase::NotifyMouseDown(QMouseEvent* AEvent)
{
    if (OnMouseDown)
        OnMouseDown(FSelf, AEvent->button(), AEvent->modifiers(), int(AEvent->position().x()),
            int(AEvent->position().y()));
}

// A click needs a left press armed by this button and a release inside its rect. Unlike
// InsideForHot, rect() excludes y == height.
void TUserButtonBase::HandleMouseRelease(QMouseEvent* AEvent)
{
    QPointer<QWidget> alive(FSelf);
    const bool left = AEvent->button() == Qt::LeftButton;
    RunGuarded([&] {
        const QPoint pos = AEvent->position().toPoint();
        if (left && FClicked) {
            FClicked = false;
            if (FSelf->rect().contains(pos))
                Click();
        }
        if (alive && OnMouseUp)
            OnMouseUp(FSelf, AEvent->button(), AEvent->modifiers(), pos.x(), pos.y());
    });
    // Runs after the handlers. It is skipped when Click or OnMouseUp deleted the button.
    if (alive && left)
        FClient->LeftButtonUp();
}

void TUserButtonBase::HandleChange(QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::EnabledChange:
        FClient->SetEnabled(FSelf->isEnabled());
        break;
    case QEvent::ParentChange:
        FClient->AdjustControlSize();
        break;
    case QEvent::FontChange:
        FClient->Changed(pcfRepaint | pcfResize);
        break;
    default:
        break;
    }
}

void TUserButtonBase::HandleCancelMode()
{
    FClient->CancelMode();
}

// Fills first only when the painter is transparent but the button is not, so the painter's
// transparent parts show AFill.
void TUserButtonBase::PaintButton(TCanvas& ACanvas, const TRect& AClient, TColor AFill)
{
    TPainter* painter = FClient->Painter();
    if (!Options().Contains(boTransparent) && painter && painter->Transparent())
        ACanvas.FillRect(AClient, AFill);
    FClient->Draw(&ACanvas, AClient);
}

// ---------------------------------------------------------------------------
// TUserButton

TUserButton::TUserButton(QWidget* AParent)
    : QWidget(AParent)
    , TUserButtonBase(this)
{
    // The client must exist before any event reaches this button; handlers dereference FClient.
    SetClient(std::make_unique<TButtonPainterClient>(this));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // Mouse tracking delivers moves without a pressed button, which the hot state needs.
    setMouseTracking(true);
    resize(23, 22);
}

TUserButton::~TUserButton()
{
    SetPartnerButton(nullptr);
    // The client is released here, so events still arriving during destruction are skipped where
    // event and changeEvent test FClient.
    FClient.reset();
}

// ParentColor follows the parent widget's colour when there is a parent; otherwise the button's
// own colour is used.
TColor TUserButton::Color() const
{
    if (FParentColor && parentWidget())
        return WidgetColor(parentWidget());
    return FColor;
}

void TUserButton::SetColor(TColor AValue)
{
    // Setting a colour always ends ParentColor, even when the value is unchanged.
    FParentColor = false;
    if (AValue == FColor)
        return;
    FColor = AValue;
    update();
}

void TUserButton::SetParentColor(bool AValue)
{
    if (AValue == FParentColor)
        return;
    FParentColor = AValue;
    update();
}

// Links two buttons both ways. A self-link counts as unlinking. The old partner is cleared only if
// it points back. The reverse call stops because its own reverse call finds the link already set.
// Trace: A.Set(B) sets A to B, B.Set(A) sets B to A, and A.Set(B) returns.
template <class TButton>
void TUserButtonBase::LinkPartner(TButton* ASelf, QPointer<TButton> TButton::*APartner, TButton* AValue)
{
    if (AValue == ASelf)
        AValue = nullptr;
    QPointer<TButton>& partner = ASelf->*APartner;
    if (AValue == partner)
        return;
    if (partner && partner.data()->*APartner == ASelf)
        partner.data()->*APartner = nullptr;
    partner = AValue;
    if (AValue)
        AValue->SetPartnerButton(ASelf);
}

void TUserButton::SetPartnerButton(TUserButton* AValue)
{
    LinkPartner(this, &TUserButton::FPartnerButton, AValue);
}

TButtonPainterClient* TUserButton::PartnerClient() const
{
    return FPartnerButton ? &FPartnerButton->PainterClient() : nullptr;
}

// A mnemonic clicks only an enabled, visible button whose parent is visible.
void TUserButton::DialogChar()
{
    if (isEnabled() && isVisible() && parentWidget() && parentWidget()->isVisible())
        Click();
}

void TUserButton::DoShowHint(bool& ACanShow, THintInfo& AHintInfo)
{
    if (OnShowHint)
        OnShowHint(this, ACanShow, AHintInfo);
}

bool TUserButton::event(QEvent* AEvent)
{
    // Losing window activation drops an armed click and cancels the client's mouse mode.
    if (AEvent->type() == QEvent::WindowDeactivate && FClient) {
        FClicked = false;
        RunGuarded([this] { HandleCancelMode(); });
    }
    if (AEvent->type() == QEvent::ToolTip) {
        // Tooltip events are always consumed here, so hints come only through DoShowHint and
        // OnShowHint.
        HandleHintEvent(this, static_cast<QHelpEvent*>(AEvent),
            [this](bool& ACanShow, THintInfo& AInfo) { DoShowHint(ACanShow, AInfo); });
        return true;
    }
    return QWidget::event(AEvent);
}

void TUserButton::paintEvent(QPaintEvent*)
{
    RunGuarded([this] {
        QPainter painter(this);
        TCanvas canvas(&painter);
        AssignWidgetFont(canvas.Font(), font());
        PaintButton(canvas, TRect { 0, 0, width(), height() }, Color());
    });
}

void TUserButton::hideEvent(QHideEvent* AEvent)
{
    FClicked = false;
    RunGuarded([this] { HandleCancelMode(); });
    QWidget::hideEvent(AEvent);
}

void TUserButton::mousePressEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] { HandleMousePress(AEvent); });
}

// A double click redraws the button as pressed but leaves FClicked off. The release that follows
// therefore does not click.
void TUserButton::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        if (AEvent->button() == Qt::LeftButton) {
            FClicked = false;
            FClient->LeftButtonDown();
            if (OnDblClick)
                OnDblClick(this);
            if (Checked() && OnDblClick)
                OnDblClick(this);
        }
        NotifyMouseDown(AEvent);
    });
}

void TUserButton::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    // AdjustControlSize may resize again, but only to a different size, so the loop stops.
    RunGuarded([this] { FClient->Changed(pcfRepaint | pcfResize); });
}

void TUserButton::changeEvent(QEvent* AEvent)
{
    QWidget::changeEvent(AEvent);
    if (FClient)
        RunGuarded([&] { HandleChange(AEvent); });
}

void TUserButton::contextMenuEvent(QContextMenuEvent* AEvent)
{
    // The popup menu, when set, takes the context menu and the event goes no further.
    if (FPopupMenu) {
        FPopupMenu->popup(AEvent->globalPos());
        AEvent->accept();
        return;
    }
    QWidget::contextMenuEvent(AEvent);
}

// ---------------------------------------------------------------------------
// TCustomUserWinButton

TCustomUserWinButton::TCustomUserWinButton(QWidget* AParent)
    : TBorderedControl(AParent)
    , TUserButtonBase(this)
{
    SetClient(CreatePainterClient());
    // A window button inherits its parent's colour, takes tab focus and starts at 73x25.
    SetParentColor(true);
    SetTabStop(true);
    setMouseTracking(true);
    resize(73, 25);
    FClient->SetDefaulted(FDefault);
    UpdateOpaque();
    // Only focus changes inside this button's window are passed on, so each button keeps its
    // Defaulted flag in step with that window.
    FFocusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* ANow) {
        if (ANow && ANow->window() == window())
            RunGuarded([&] { FocusChanged(ANow); });
    });
    WatchWindow();
}

// Removes the filter from the watched window, which may outlive the button.
TCustomUserWinButton::~TCustomUserWinButton()
{
    disconnect(FFocusConnection);
    if (FWatchedWindow)
        FWatchedWindow->removeEventFilter(this);
    SetPartnerButton(nullptr);
    FClient.reset();
}

std::unique_ptr<TButtonPainterClient> TCustomUserWinButton::CreatePainterClient()
{
    return std::make_unique<TButtonPainterClient>(this);
}

// A new client starts fresh, so the default flag and opacity are applied to it again.
void TCustomUserWinButton::RecreatePainterClient()
{
    SetClient(CreatePainterClient());
    FClient->SetDefaulted(FDefault);
    UpdateOpaque();
}

void TCustomUserWinButton::SetPartnerButton(TCustomUserWinButton* AValue)
{
    LinkPartner(this, &TCustomUserWinButton::FPartnerButton, AValue);
}

TButtonPainterClient* TCustomUserWinButton::PartnerClient() const
{
    return FPartnerButton ? &FPartnerButton->PainterClient() : nullptr;
}

// Every window button is re-evaluated, because one button's default affects which of them shows as
// defaulted.
void TCustomUserWinButton::SetDefault(bool AValue)
{
    FDefault = AValue;
    ReEvaluateWindow();
}

// findChildren walks all descendants. The window itself is checked separately, since it is not its
// own child.
void TCustomUserWinButton::ReEvaluateWindow()
{
    QWidget* w = window();
    QWidget* focused = w->focusWidget();
    const QList<TCustomUserWinButton*> buttons = w->findChildren<TCustomUserWinButton*>();
    for (TCustomUserWinButton* b : buttons)
        b->FocusChanged(focused);
    if (qobject_cast<TCustomUserWinButton*>(w))
        FocusChanged(focused);
}

// A focused window button becomes the defaulted one and the others drop it. With focus elsewhere,
// each button goes back to its own FDefault. Example: focus in an edit means Enter reaches the
// button set as Default.
void TCustomUserWinButton::FocusChanged(QWidget* ANow)
{
    if (qobject_cast<TCustomUserWinButton*>(ANow))
        FClient->SetDefaulted(ANow == this);
    else
        FClient->SetDefaulted(FDefault);
    // Mouse entry is sampled when this button gains focus, and the focus frame shows only for
    // keyboard focus.
    if (ANow == this)
        FEnteredByMouse = FFocusByMouse;
    FClient->SetFocused(hasFocus() && !FEnteredByMouse);
}

// Erasing is skipped when the painter paints opaquely and the button is not marked transparent.
bool TCustomUserWinButton::EraseSkipped() const
{
    TPainter* painter = FClient ? FClient->Painter() : nullptr;
    return FClient && !Options().Contains(boTransparent) && painter && !painter->Transparent();
}

void TCustomUserWinButton::UpdateOpaque()
{
    setAttribute(Qt::WA_OpaquePaintEvent, EraseSkipped() || !IsStyleEnabled());
    update();
}

bool TCustomUserWinButton::CanFocus() const
{
    return isVisible() && isEnabled();
}

// With a dropdown menu the click only opens the menu and sets no modal result.
void TCustomUserWinButton::ClickStep(bool AHadMenu)
{
    if (!AHadMenu)
        SetParentModalResult(this, FModalResult);
}

void TCustomUserWinButton::DialogChar()
{
    if (CanFocus())
        Click();
}

void TCustomUserWinButton::Paint(TCanvas& ACanvas, const TRect&)
{
    // ColorToRGB resolves the colour before it is used for the erase fill and passed on to
    // PaintButton.
    const TColor color = ColorToRGB(Color());
    // Without an enabled style the button is opaque: the background is
    // erased with its colour unless erasing is skipped.
    if (!IsStyleEnabled() && !EraseSkipped())
        ACanvas.FillRect(ClientRect(), color);
    PaintButton(ACanvas, ClientRect(), color);
}

// The window a button lives in can change with reparenting and showing, so this runs from the
// constructor, ParentChange and showEvent. A top-level button watches no window.
void TCustomUserWinButton::WatchWindow()
{
    QWidget* w = window();
    if (w == this)
        w = nullptr;
    if (w == FWatchedWindow)
        return;
    if (FWatchedWindow)
        FWatchedWindow->removeEventFilter(this);
    FWatchedWindow = w;
    if (w)
        w->installEventFilter(this);
}

bool TCustomUserWinButton::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // A key the focused control left reaches the window: the dialog keys.
    if (AWatched == FWatchedWindow && AEvent->type() == QEvent::KeyPress) {
        // Only the modifiers listed count. Enter with Shift, for example, does not reach the
        // default button.
        auto* key = static_cast<QKeyEvent*>(AEvent);
        const Qt::KeyboardModifiers shift = key->modifiers()
            & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter clicks the defaulted button and Escape the cancel button, only when that button
        // can focus. The key is consumed.
        if (shift == Qt::NoModifier
            && ((enter && FClient->Defaulted()) || (key->key() == Qt::Key_Escape && FCancel)) && CanFocus()) {
            RunGuarded([this] { Click(); });
            return true;
        }
    }
    return TBorderedControl::eventFilter(AWatched, AEvent);
}

bool TCustomUserWinButton::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::WindowDeactivate && FClient) {
        FClicked = false;
        RunGuarded([this] { HandleCancelMode(); });
    }
    return TBorderedControl::event(AEvent);
}

void TCustomUserWinButton::hideEvent(QHideEvent* AEvent)
{
    FClicked = false;
    RunGuarded([this] { HandleCancelMode(); });
    TBorderedControl::hideEvent(AEvent);
}

void TCustomUserWinButton::keyPressEvent(QKeyEvent* AEvent)
{
    // The key and text are copied before the handlers run and checked after them. A zeroed key, or
    // a text emptied while the event had one, counts as swallowed: the event is accepted and goes
    // no further.
    int key = AEvent->key();
    QString text = AEvent->text();
    RunGuarded([&] {
        if (OnKeyDown)
            OnKeyDown(this, key, AEvent->modifiers());
        if (key != 0 && !text.isEmpty() && OnKeyPress)
            OnKeyPress(this, text);
    });
    if (key == 0 || (!AEvent->text().isEmpty() && text.isEmpty())) {
        AEvent->accept();
        return;
    }
    // Enter, Return and Space click a focused button.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        AEvent->accept();
        RunGuarded([this] { Click(); });
        return;
    }
    TBorderedControl::keyPressEvent(AEvent);
}

// As in keyPressEvent, a key zeroed by OnKeyUp stops the release here.
void TCustomUserWinButton::keyReleaseEvent(QKeyEvent* AEvent)
{
    int key = AEvent->key();
    RunGuarded([&] {
        if (OnKeyUp)
            OnKeyUp(this, key, AEvent->modifiers());
    });
    if (key == 0) {
        AEvent->accept();
        return;
    }
    TBorderedControl::keyReleaseEvent(AEvent);
}

void TCustomUserWinButton::mousePressEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        // A left press takes the focus first. The flags let focusInEvent record a mouse focus even
        // if the reason is reported differently.
        if (AEvent->button() == Qt::LeftButton && TabStop() && !hasFocus()) {
            FEnteringByMouse = true;
            FFocusingByPress = true;
            setFocus(Qt::MouseFocusReason);
            FFocusingByPress = false;
            FEnteringByMouse = false;
            // If the focus was refused, the press never reaches HandleMousePress, though the event
            // is still accepted.
            if (!hasFocus())
                return; // the focus did not arrive: the press is dropped
        }
        HandleMousePress(AEvent);
    });
    AEvent->accept();
}

// Each double click starts a fresh press, so a quick second click also focuses, arms and clicks.
void TCustomUserWinButton::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    // Double clicks arrive as plain presses.
    mousePressEvent(AEvent);
}

void TCustomUserWinButton::focusInEvent(QFocusEvent* AEvent)
{
    // Recorded before the base handler, so FocusChanged can copy it into FEnteredByMouse when the
    // application reports the focus change.
    FFocusByMouse = FFocusingByPress || AEvent->reason() == Qt::MouseFocusReason;
    TBorderedControl::focusInEvent(AEvent);
    RunGuarded([this] {
        if (OnEnter)
            OnEnter(this);
    });
}

void TCustomUserWinButton::focusOutEvent(QFocusEvent* AEvent)
{
    TBorderedControl::focusOutEvent(AEvent);
    RunGuarded([this] {
        if (OnExit)
            OnExit(this);
    });
}

void TCustomUserWinButton::resizeEvent(QResizeEvent* AEvent)
{
    TBorderedControl::resizeEvent(AEvent);
    RunGuarded([this] { FClient->Changed(pcfRepaint | pcfResize); });
}

void TCustomUserWinButton::changeEvent(QEvent* AEvent)
{
    TBorderedControl::changeEvent(AEvent);
    if (!FClient)
        return;
    RunGuarded([&] {
        HandleChange(AEvent);
        // A new parent may mean a new window, so the key filter moves with it.
        if (AEvent->type() == QEvent::ParentChange)
            WatchWindow();
    });
}

void TCustomUserWinButton::showEvent(QShowEvent* AEvent)
{
    TBorderedControl::showEvent(AEvent);
    WatchWindow();
}

void TCustomUserWinButton::contextMenuEvent(QContextMenuEvent* AEvent)
{
    bool handled = false;
    // OnContextPopup can claim the event by setting handled; otherwise the base class shows its
    // menu.
    RunGuarded([&] {
        if (OnContextPopup)
            OnContextPopup(this, AEvent->pos(), handled);
    });
    if (handled) {
        AEvent->accept();
        return;
    }
    TBorderedControl::contextMenuEvent(AEvent);
}

// ---------------------------------------------------------------------------
// TUserWinButton

TUserWinButton::TUserWinButton(QWidget* AParent)
    : TCustomUserWinButton(AParent)
{
}
