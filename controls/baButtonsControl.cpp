/*
 * Implements a bar of owner-drawn buttons: TDifButton items live in a TDifButtons collection, each
 * drawn and measured through its own TDifPainterClient, which takes the item's painter or else the
 * bar's painter. TDifButtonActionLink copies a QAction's properties into an item and follows later
 * action changes. Item setters call TDifButtons::Update, which marks an update as pending inside
 * BeginUpdate/EndUpdate and otherwise calls the bar's UpdateButton. UpdateButton re-measures items
 * (GetButtonSize), lays out their rectangles (ArrangeButtons), applies auto size, places the
 * scroll buttons and repaints. The bar also handles hot tracking, clicks, drop-down menus, a size
 * grip, keyboard focus among non-separator items, and hints. The bar holds raw pointers to its
 * hot, focused and last drop-down items, and ButtonRemoved clears them before an item is freed.
 */
#include "controls/baButtonsControl.h"

#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuCommonUi.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baActions.h"
#include "controls/baPopupMenuWaiter.h"
#include "controls/baScreen.h"
#include "controls/baUserButtons.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSizeGrip>
#include <QTimer>
#include <QWindow>
#include <climits>

namespace {

// Styles of the items that can take keyboard focus; separators are left out, so MoveFocus and
// focusInEvent skip them.
const TDifButtonStyles NonSeparators = { bsButton, bsButtonWithDropDown, bsDropDown };

// Copies the family, size, bold and italic of a QFont into the bar's TFont. A QFont set in pixels
// answers -1 for pointSize(), so its size is converted on a 96 dpi basis: 16 px becomes MulDiv(16,
// 72, 96) = 12 points.
void AssignBarFont(TFont& AFont, const QFont& AQFont)
{
    AFont.SetName(AQFont.family());
    int points = AQFont.pointSize();
    if (points <= 0)
        points = MulDiv(AQFont.pixelSize(), 72, 96);
    // A very small pixel size can give 0 points; the floor keeps the font at 1 point or more.
    AFont.SetSize(std::max(1, points));
    TFontStyles style;
    if (AQFont.bold())
        style.Include(fsBold);
    if (AQFont.italic())
        style.Include(fsItalic);
    AFont.SetStyle(style);
}

// The height one menu entry takes.
int MenuItemHeight(QMenu* AMenu)
{
    // Answers the geometry height of the first non-separator action whose height is positive, so a
    // separator's height is never used.
    for (QAction* action : AMenu->actions())
        if (!action->isSeparator()) {
            const int h = AMenu->actionGeometry(action).height();
            if (h > 0)
                return h;
        }
    // Fallback for a menu with no usable entry (empty, only separators, or no geometry yet): the
    // font's line height plus 4 pixels.
    return AMenu->fontMetrics().height() + 4;
}

} // namespace

// ---------------------------------------------------------------------------
// TDifPainterClient

TDifPainterClient::~TDifPainterClient()
{
    // Unlinking here stops the painter's notifier from calling PainterNotify on a destroyed
    // client.
    LinkPainter(nullptr);
}

// Moves the notification link from the old painter to the new one. Passing the current painter
// does nothing, so the same link is never registered twice; null only detaches.
void TDifPainterClient::LinkPainter(TPainter* APainter)
{
    if (APainter == FLinkedPainter)
        return;
    if (FLinkedPainter)
        FLinkedPainter->Notifier()->UnregisterLink(
            MakeNRNotifyEvent(this, &TDifPainterClient::PainterNotify));
    FLinkedPainter = APainter;
    if (FLinkedPainter)
        FLinkedPainter->Notifier()->RegisterLink(MakeNRNotifyEvent(this, &TDifPainterClient::PainterNotify));
}

void TDifPainterClient::PainterNotify(TNotifier*, TNotify* AFirstNotify)
{
    if (!AFirstNotify) {
        // The painter goes: forget it; the bar re-measures once it is gone.
        LinkPainter(nullptr);
        FDifButton->FPainter = nullptr;
        if (TCustomButtonsControl* bar = FDifButton->ButtonsControl())
            QTimer::singleShot(0, bar, [bar] { RunGuarded([bar] { bar->UpdateButton(nullptr); }); });
        return;
    }
    int flags = 0;
    // The flags of every chained TFlagsNotify are ORed together; other notify kinds add nothing.
    for (TNotify* n = AFirstNotify; n; n = n->Next())
        if (auto* f = dynamic_cast<TFlagsNotify*>(n))
            flags |= f->Flags();
    // Only repaint or resize flags mark the item changed; a batch with neither bit leaves the bar
    // untouched.
    if (flags & (pcfRepaint | pcfResize))
        Changed(flags);
}

// Forwards to the bar's OnAfterDraw with this item, only when the item belongs to a bar and the
// handler is set.
void TDifPainterClient::AfterDraw(TCanvas* ACanvas, const TRect&)
{
    TCustomButtonsControl* bar = FDifButton->ButtonsControl();
    if (bar && bar->OnAfterDraw)
        bar->OnAfterDraw(bar, FDifButton, ACanvas);
}

// The rectangle, caption and handled flag are passed by reference, so a handler can move the
// caption, change its text or take over drawing, and the painter client sees the edits.
void TDifPainterClient::CustomDrawCaption(TCanvas* ACanvas, TRect& ARect, bool& AHandled, QString& ACaption)
{
    TCustomButtonsControl* bar = FDifButton->ButtonsControl();
    if (bar && bar->OnCustomDrawCaption)
        bar->OnCustomDrawCaption(bar, FDifButton, ACanvas, ARect, ACaption, AHandled);
}

// Same as CustomDrawCaption but for the image: a handler can change the rectangle or set AHandled
// to draw the image itself.
void TDifPainterClient::CustomDrawImage(TCanvas* ACanvas, TRect& ARect, bool& AHandled, int AImageIndex)
{
    TCustomButtonsControl* bar = FDifButton->ButtonsControl();
    if (bar && bar->OnCustomDrawImage)
        bar->OnCustomDrawImage(bar, FDifButton, ACanvas, ARect, AImageIndex, AHandled);
}

// A disabled bar shows each of its items as disabled, on top of the states the item already has.
TPainterClientStates TDifPainterClient::GetActualState()
{
    TPainterClientStates result = TControlPainterClient::GetActualState();
    TCustomButtonsControl* bar = FDifButton->ButtonsControl();
    if (bar && !bar->isEnabled())
        result.Include(psDisabled);
    return result;
}

// The item's own painter wins; otherwise the bar's painter is used. An item outside a bar with no
// painter of its own answers null.
TPainter* TDifPainterClient::GetPainter()
{
    if (FDifButton->FPainter)
        return FDifButton->FPainter;
    TCustomButtonsControl* bar = FDifButton->ButtonsControl();
    return bar ? bar->Painter() : nullptr;
}

// When focus came by mouse, the focus frame is suppressed, so it shows only after keyboard
// navigation.
TPainterDrawFlags TDifPainterClient::GetDrawFlags()
{
    TCustomButtonsControl* bar = FDifButton->ButtonsControl();
    if (bar && bar->EnteredByMouse())
        return { pdfNoFocusFrame };
    return {};
}

// Answers clNone when the item is not in a bar, or when the bar shows its parent's background
// under an enabled style; otherwise the bar's own color. Paint applies the same rule to the bar
// background.
TColor TDifPainterClient::GetParentColor()
{
    TCustomButtonsControl* bar = FDifButton->ButtonsControl();
    if (!bar)
        return clNone;
    if (bar->ParentBackground() && IsStyleEnabled())
        return clNone;
    return bar->Color();
}

// A down arrow is drawn at the right edge for bsButtonWithDropDown and bsDropDown; every other
// place and style has no sign.
TSignAt TDifPainterClient::GetSignAt(TSignPlace APlace)
{
    const TDifButtonStyle style = FDifButton->Style();
    if (APlace == spRight && (style == bsButtonWithDropDown || style == bsDropDown))
        return saArrowDown;
    return saNone;
}

// The flags are not used: any repaint or resize reaches the bar as a single-item update, which
// re-measures only this item and re-arranges if its size changed.
void TDifPainterClient::Changed(int)
{
    FDifButton->Changed(false);
}

// ---------------------------------------------------------------------------
// TDifButtonActionLink

TDifButtonActionLink::TDifButtonActionLink(TDifButton* AClient, QAction* AAction)
    : FClient(AClient)
    , FAction(AAction)
    , FLast(ValuesOf(AAction))
{
    // The connection uses the action as context, so it is dropped together with the action.
    FChanged = QObject::connect(AAction, &QAction::changed, AAction, [this] { ActionChanged(); });
    // A freed action is cleared from the item (the link goes last).
    FDestroyed = QObject::connect(AAction, &QObject::destroyed, [this] {
        // FClient is copied into a local before the reset because the reset destroys this link and
        // its FClient member with it; after it the item's Action() answers null.
        TDifButton* client = FClient;
        client->FActionLink.reset();
    });
}

TDifButtonActionLink::~TDifButtonActionLink()
{
    // Disconnecting both here keeps the action from calling a freed link when the link goes first,
    // as when SetAction switches to another action.
    QObject::disconnect(FChanged);
    QObject::disconnect(FDestroyed);
}

// Takes a snapshot of the action's properties. GroupIndex and ImageIndex are read only from a
// TCustomAction; for a plain QAction they keep the TValues defaults.
TDifButtonActionLink::TValues TDifButtonActionLink::ValuesOf(QAction* AAction)
{
    TValues v;
    v.Caption = AAction->text();
    v.Checked = AAction->isChecked();
    v.Enabled = AAction->isEnabled();
    // QAction answers its stripped text as tool tip when none is set.
    QString stripped = AAction->text();
    stripped.remove(QStringLiteral("..."));
    stripped.remove(u'&');
    // Example: text "&Open..." strips to "Open"; a tool tip of "Open" is then treated as unset and
    // the hint stays empty. An explicit tool tip equal to the stripped text is treated the same
    // way.
    v.Hint = AAction->toolTip() == stripped.trimmed() ? QString() : AAction->toolTip();
    v.Visible = AAction->isVisible();
    if (auto* custom = qobject_cast<TCustomAction*>(AAction)) {
        v.GroupIndex = custom->GroupIndex();
        v.ImageIndex = custom->ImageIndex();
    }
    return v;
}

// Each Is*Linked check is true while the item's value still equals the action's last snapshot,
// that is, while it has not been overridden on the item.
bool TDifButtonActionLink::IsCaptionLinked() const
{
    return FClient->Caption() == FLast.Caption;
}
bool TDifButtonActionLink::IsCheckedLinked() const
{
    return FClient->Checked() == FLast.Checked;
}
bool TDifButtonActionLink::IsEnabledLinked() const
{
    return FClient->Enabled() == FLast.Enabled;
}
bool TDifButtonActionLink::IsGroupIndexLinked() const
{
    return FClient->GroupIndex() == FLast.GroupIndex;
}
bool TDifButtonActionLink::IsHintLinked() const
{
    return FClient->Hint() == FLast.Hint;
}
bool TDifButtonActionLink::IsImageIndexLinked() const
{
    return FClient->ImageIndex() == FLast.ImageIndex;
}
bool TDifButtonActionLink::IsVisibleLinked() const
{
    return FClient->Visible() == FLast.Visible;
}

// Copies a fresh snapshot into the item. With ACheckDefaults false, as SetAction passes, every
// property is overwritten; with true, only properties still at their defaults (empty caption,
// unchecked, group 0, enabled, empty hint, image -1, visible) take the action's value.
void TDifButtonActionLink::ActionChange(bool ACheckDefaults)
{
    if (!FAction)
        return;
    const TValues v = ValuesOf(FAction);
    FLast = v;
    TDifButton* b = FClient;
    if (!ACheckDefaults || b->Caption().isEmpty())
        b->SetCaption(v.Caption);
    if (!ACheckDefaults || !b->Checked()) {
        // The group first, so that the item can be checked.
        if (!ACheckDefaults || b->GroupIndex() == 0)
            b->SetGroupIndex(v.GroupIndex);
        b->SetChecked(v.Checked);
    } else if (b->GroupIndex() == 0) {
        b->SetGroupIndex(v.GroupIndex);
    }
    if (!ACheckDefaults || b->Enabled())
        b->SetEnabled(v.Enabled);
    if (!ACheckDefaults || b->Hint().isEmpty())
        b->SetHint(v.Hint);
    if (!ACheckDefaults || b->ImageIndex() == -1)
        b->SetImageIndex(v.ImageIndex);
    if (!ACheckDefaults || b->Visible())
        b->SetVisible(v.Visible);
}

// Reacts to QAction::changed. A property follows the action only when it changed on the action and
// the item still held the old action value. Example: the caption goes from "Open" to "Load"; an
// item showing "Open" becomes "Load", while an item renamed "Read" keeps its name.
void TDifButtonActionLink::ActionChanged()
{
    if (!FAction)
        return;
    const TValues v = ValuesOf(FAction);
    const TValues old = FLast;
    FLast = v;
    TDifButton* b = FClient;
    TDifButtons* collection = b->Collection();
    // Batches the setters so the bar updates once; TEnd calls EndUpdate when the scope exits, even
    // if a setter throws.
    collection->BeginUpdate();
    struct TEnd
    {
        TDifButtons* C;
        ~TEnd() { C->EndUpdate(); }
    } end { collection };
    if (v.Caption != old.Caption && b->Caption() == old.Caption)
        b->SetCaption(v.Caption);
    // The group is applied before the check, because SetChecked forces false while the group index
    // is 0.
    if (v.GroupIndex != old.GroupIndex && b->GroupIndex() == old.GroupIndex)
        b->SetGroupIndex(v.GroupIndex);
    if (v.Checked != old.Checked && b->Checked() == old.Checked)
        b->SetChecked(v.Checked);
    if (v.Enabled != old.Enabled && b->Enabled() == old.Enabled)
        b->SetEnabled(v.Enabled);
    if (v.Hint != old.Hint && b->Hint() == old.Hint)
        b->SetHint(v.Hint);
    if (v.ImageIndex != old.ImageIndex && b->ImageIndex() == old.ImageIndex)
        b->SetImageIndex(v.ImageIndex);
    if (v.Visible != old.Visible && b->Visible() == old.Visible)
        b->SetVisible(v.Visible);
}

// ---------------------------------------------------------------------------
// TDifButton

TDifButton::TDifButton(TDifButtons* ACollection)
    : FCollection(ACollection)
    , FClient(TPainterClient::New<TDifPainterClient>(this))
{
}

TDifButton::~TDifButton()
{
    // The action link goes first; its destructor disconnects from the action, so the action can no
    // longer reach this item while the painter client is released.
    FActionLink.reset();
    FClient.reset();
}

TCustomButtonsControl* TDifButton::ButtonsControl() const
{
    return FCollection ? FCollection->ButtonsControl() : nullptr;
}

int TDifButton::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

// AllItems true sends null to the collection, which the bar turns into a full re-measure and
// re-arrange; false re-measures and repaints only this item.
void TDifButton::Changed(bool AllItems)
{
    if (FCollection)
        FCollection->Update(AllItems ? nullptr : this);
}

QAction* TDifButton::Action() const
{
    return FActionLink ? FActionLink->Action() : nullptr;
}

// Setting the current action does nothing. The old link is dropped before the new one is made, and
// ActionChange(false) copies every action property over the item; null only unlinks and leaves the
// item's values as they are.
void TDifButton::SetAction(QAction* AValue)
{
    if (AValue == Action())
        return;
    FActionLink.reset();
    if (!AValue)
        return;
    FActionLink = std::make_unique<TDifButtonActionLink>(this, AValue);
    FActionLink->ActionChange(false);
}

// UpdateExclusive spreads the new AllowAllUp value to each item of the same group, so a group
// shares one rule.
void TDifButton::SetAllowAllUp(bool AValue)
{
    if (AValue == FAllowAllUp)
        return;
    FAllowAllUp = AValue;
    UpdateExclusive();
}

void TDifButton::SetCaption(const QString& AValue)
{
    FClient->SetCaption(AValue);
}

// Moving into a group runs UpdateExclusive, which unchecks other checked items of the new group
// when this one is checked.
void TDifButton::SetGroupIndex(int AValue)
{
    if (AValue == FGroupIndex)
        return;
    FGroupIndex = AValue;
    UpdateExclusive();
}

// Items in group 0 can never be checked. A checked item can be unchecked only with AllowAllUp, so
// without it one item of the group stays down. Example: group 1, A checked, AllowAllUp false:
// B.SetChecked(true) checks B and UpdateExclusive unchecks A, and B.SetChecked(false) is then
// ignored.
void TDifButton::SetChecked(bool AValue)
{
    if (FGroupIndex == 0)
        AValue = false;
    if (AValue == Checked())
        return;
    if (Checked() && !FAllowAllUp)
        return;
    FClient->SetChecked(AValue);
    if (AValue)
        UpdateExclusive();
}

// Walks every other item of the same group. When this item is checked, a checked peer is unchecked
// straight through its painter client, bypassing SetChecked and its AllowAllUp rule, and its
// action is unchecked too; each peer also takes this item's AllowAllUp.
void TDifButton::UpdateExclusive()
{
    if (FGroupIndex == 0 || !FCollection)
        return;
    for (int i = 0; i < FCollection->Count(); ++i) {
        TDifButton* other = FCollection->GetItem(i);
        if (other == this || other->FGroupIndex != FGroupIndex)
            continue;
        if (Checked() && other->Checked()) {
            other->FClient->SetChecked(false);
            if (QAction* action = other->Action())
                action->setChecked(false);
        }
        other->FAllowAllUp = FAllowAllUp;
    }
}

void TDifButton::SetEnabled(bool AValue)
{
    FClient->SetEnabled(AValue);
}

void TDifButton::SetHeight(int AValue)
{
    if (AValue == FHeight)
        return;
    FHeight = AValue;
    Changed(true);
}

void TDifButton::SetImageIndex(int AValue)
{
    FClient->SetImageIndex(AValue);
}

// AIndex selects the limit: 0 max height, 1 max width, 2 min height, 3 min width; other indices
// are ignored. Negative values become 0, and a max of 0 means no limit.
void TDifButton::SetConstraint(int AIndex, int AValue)
{
    AValue = std::max(0, AValue);
    // A new nonzero max below the min pulls the min down; a new min above a nonzero max pushes the
    // max up. Example: min width 50, SetConstraint(1, 30) leaves max 30 and min 30.
    auto setMax = [&](int& AMax, int& AMin) {
        if (AValue == AMax)
            return false;
        AMax = AValue;
        if (AValue > 0 && AValue < AMin)
            AMin = AValue;
        return true;
    };
    auto setMin = [&](int& AMin, int& AMax) {
        if (AValue == AMin)
            return false;
        AMin = AValue;
        if (AMax > 0 && AValue > AMax)
            AMax = AValue;
        return true;
    };
    bool changed = false;
    switch (AIndex) {
    case 0:
        changed = setMax(FMaxHeight, FMinHeight);
        break;
    case 1:
        changed = setMax(FMaxWidth, FMinWidth);
        break;
    case 2:
        changed = setMin(FMinHeight, FMaxHeight);
        break;
    case 3:
        changed = setMin(FMinWidth, FMaxWidth);
        break;
    default:
        return;
    }
    if (changed)
        Changed(true);
}

// Links the client to the item's own painter; null makes GetPainter fall back to the bar's
// painter. Only this item is re-measured.
void TDifButton::SetPainter(TPainter* AValue)
{
    if (AValue == FPainter)
        return;
    FPainter = AValue;
    FClient->LinkPainter(AValue);
    Changed(false);
}

void TDifButton::SetStyle(TDifButtonStyle AValue)
{
    if (AValue == FStyle)
        return;
    // Style, visibility and width change the layout of the whole row, so each of these setters
    // asks for a full update.
    FStyle = AValue;
    Changed(true);
}

void TDifButton::SetVisible(bool AValue)
{
    if (AValue == FVisible)
        return;
    // GetButtonSize measures a hidden item as 0 x 0.
    FVisible = AValue;
    Changed(true);
}

void TDifButton::SetWidth(int AValue)
{
    if (AValue == FWidth)
        return;
    // A width of 0 makes GetButtonSize ask the painter client to measure the width.
    FWidth = AValue;
    Changed(true);
}

void TDifButton::SetForceState(TPainterClientStates AValue)
{
    FClient->SetForceState(AValue);
}

void TDifButton::Assign(const TDifButton& ASource)
{
    if (&ASource == this)
        return;
    // Copies under one collection update, so the bar re-arranges once at the end; TEnd still
    // closes the update if a setter throws.
    TDifButtons* collection = FCollection;
    if (collection)
        collection->BeginUpdate();
    struct TEnd
    {
        TDifButtons* C;
        ~TEnd()
        {
            if (C)
                C->EndUpdate();
        }
    } end { collection };
    // The action goes first, so the explicit values set after it override what the link copied
    // from the action.
    SetAction(ASource.Action());
    SetAllowAllUp(ASource.FAllowAllUp);
    SetCaption(ASource.Caption());
    // The group comes before the check, as SetChecked forces false while the group index is 0.
    SetGroupIndex(ASource.FGroupIndex);
    SetChecked(ASource.Checked());
    SetDropdownMenu(ASource.FDropdownMenu);
    SetEnabled(ASource.Enabled());
    SetHeight(ASource.FHeight);
    SetHint(ASource.FHint);
    SetImageIndex(ASource.ImageIndex());
    SetStyle(ASource.FStyle);
    SetVisible(ASource.FVisible);
    SetWidth(ASource.FWidth);
    OnClick = ASource.OnClick;
}

// Answers "-" for a separator, else the caption, and the class name when the caption is empty.
QString TDifButton::GetDisplayName() const
{
    if (FStyle == bsSeparator)
        return QStringLiteral("-");
    if (!Caption().isEmpty())
        return Caption();
    return QStringLiteral("TDifButton");
}

// Disabled items ignore clicks, and grouped items toggle under SetChecked's rules. OnClick takes
// precedence over the action, so only one of them runs. The QPointer notices a bar destroyed by
// the handler, so DoButtonClick is only called on a live bar.
void TDifButton::Click()
{
    if (!Enabled())
        return;
    if (FGroupIndex != 0)
        SetChecked(!Checked());
    TCustomButtonsControl* bar = ButtonsControl();
    QPointer<TCustomButtonsControl> guard(bar);
    if (OnClick)
        OnClick(this);
    else if (QAction* action = Action())
        action->trigger();
    if (guard)
        guard->DoButtonClick(this);
}

TPoint TDifButton::ClientToScreen(const TPoint& AP) const
{
    TCustomButtonsControl* bar = ButtonsControl();
    // The item-relative point is shifted by the item's top-left in bar client coordinates; without
    // a bar this client point is returned as is.
    const QPoint p(FBoundsRect.Left + AP.X, FBoundsRect.Top + AP.Y);
    return TPoint::FromQPoint(bar ? bar->TBorderedControl::ClientToScreen(p) : p);
}

// ---------------------------------------------------------------------------
// TDifButtons

TDifButtons::~TDifButtons()
{
    // Items go without telling a bar that is being destroyed.
    FButtonsControl = nullptr;
    // Clearing the vector frees every item; with FButtonsControl already null, their updates reach
    // no bar.
    FItems.clear();
}

// Linear search; a null or foreign item gives -1.
int TDifButtons::IndexOf(const TDifButton* AButton) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AButton)
            return int(i);
    return -1;
}

TDifButton* TDifButtons::Add()
{
    // Inside BeginUpdate the Update call only marks an update as pending.
    FItems.push_back(std::unique_ptr<TDifButton>(new TDifButton(this)));
    TDifButton* item = FItems.back().get();
    Update(nullptr);
    return item;
}

TDifButton* TDifButtons::AddAction(QAction* AAction)
{
    BeginUpdate();
    TDifButton* item = nullptr;
    // On an exception EndUpdate still runs before rethrowing, so the update count stays balanced;
    // the added item stays in the collection.
    try {
        item = Add();
        item->SetAction(AAction);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    return item;
}

TDifButton* TDifButtons::AddSeparator()
{
    // Batched so the bar lays out once, with the separator style already set.
    BeginUpdate();
    TDifButton* item = Add();
    item->SetStyle(bsSeparator);
    EndUpdate();
    return item;
}

void TDifButtons::Delete(int AIndex)
{
    // Out-of-range indices are ignored.
    if (AIndex < 0 || AIndex >= Count())
        return;
    TDifButton* item = FItems[size_t(AIndex)].get();
    // The bar is told while the item still exists, so it can drop its hot, focused and drop-down
    // pointers before the item is freed.
    if (FButtonsControl)
        FButtonsControl->ButtonRemoved(item);
    // The item is moved out and erased from the vector before it is destroyed, so the vector holds
    // no dangling entry while its destructor runs.
    std::unique_ptr<TDifButton> gone = std::move(FItems[size_t(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
    gone.reset();
    Update(nullptr);
}

void TDifButtons::Clear()
{
    BeginUpdate();
    // Deletes from the end inside one update, so the bar lays out once.
    while (Count() > 0)
        Delete(Count() - 1);
    EndUpdate();
}

void TDifButtons::SetCount(int AValue)
{
    // Negative counts become 0; the collection grows with Add or shrinks from the end inside one
    // update.
    AValue = std::max(0, AValue);
    BeginUpdate();
    while (Count() < AValue)
        Add();
    while (Count() > AValue)
        Delete(Count() - 1);
    EndUpdate();
}

TDifButton* TDifButtons::ButtonAtPos(const TPoint& AP, bool AIgnoreDisabled, bool AIgnoreSeparators) const
{
    // Takes the first visible item whose HitTest accepts the point. If that item is a separator
    // (with AIgnoreSeparators) or disabled (with AIgnoreDisabled), the search stops and answers
    // null instead of looking at later items.
    for (const auto& item : FItems) {
        if (!item->Visible() || !item->HitTest(AP))
            continue;
        if (AIgnoreSeparators && item->Style() == bsSeparator)
            return nullptr;
        if (AIgnoreDisabled && !item->Enabled())
            return nullptr;
        return item.get();
    }
    return nullptr;
}

TDifButton* TDifButtons::GetNext(
    TDifButtonStyles AStyles, bool AVisibleOnly, TDifButton* AButton, bool AGoForward) const
{
    const int n = Count();
    // With a null AButton the walk starts just outside the list: for 3 items going backward i is
    // 3, so index 2 is tested first. An AButton that is not in the collection gives null.
    int i = AButton ? IndexOf(AButton) : (AGoForward ? -1 : n);
    if (AButton && i < 0)
        return nullptr;
    // Steps in the chosen direction and returns the first item whose style is in AStyles and, when
    // asked, is visible; null when the end is reached.
    for (i += AGoForward ? 1 : -1; i >= 0 && i < n; i += AGoForward ? 1 : -1) {
        TDifButton* item = FItems[size_t(i)].get();
        if (AStyles.Contains(item->Style()) && (!AVisibleOnly || item->Visible()))
            return item;
    }
    return nullptr;
}

void TDifButtons::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored.
    if (FUpdateCount <= 0)
        return;
    // The outermost EndUpdate always runs a full update, whether or not one was pending, so
    // single-item requests made during the batch are covered.
    if (--FUpdateCount == 0) {
        FPendingUpdate = false;
        Update(nullptr);
    }
}

void TDifButtons::Update(TDifButton* AItem)
{
    // Without a bar nothing happens; during an update only the pending flag is set.
    if (!FButtonsControl)
        return;
    if (FUpdateCount > 0) {
        FPendingUpdate = true;
        return;
    }
    FButtonsControl->UpdateButton(AItem);
}

// ---------------------------------------------------------------------------
// TCustomButtonsControl

TCustomButtonsControl::TCustomButtonsControl(QWidget* AParent)
    : TBorderedControl(AParent)
    , FBackground(std::make_unique<TBackground>())
    , FButtons(std::make_unique<TDifButtons>(this))
{
    // The bar starts non-opaque; SetParentBackground later makes it opaque when it no longer shows
    // its parent's background.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
    // Any change of the background object repaints the bar.
    FBackground->OnChange = [this](TBackground*) { update(); };
    // Padding shrinks the layout area and changes the auto size, so both are redone.
    FPadding.OnChange = [this] {
        Rearrange();
        ApplyAutoSize();
    };
    resize(185, 41);
}

TCustomButtonsControl::~TCustomButtonsControl()
{
    // Painters are unlinked first so their notifiers stop calling back; the item pointers are
    // cleared before the collection, which detaches itself from the bar, is freed.
    SetPainter(nullptr);
    SetScrollPainter(nullptr);
    FHotButton = FFocusedButton = FLastDropDownMenuButton = nullptr;
    FButtons.reset();
    FBackground.reset();
}

void TCustomButtonsControl::SetDirection(TButtonsDirection AValue)
{
    if (AValue == FDirection)
        return;
    // After re-arranging, the scroll offset is re-clamped for the new axis and the scroll buttons
    // are refreshed.
    FDirection = AValue;
    Rearrange();
    SetScrollOffset(FScrollOffset);
    UpdateScrollButtons();
}

void TCustomButtonsControl::SetOptions(TButtonsControlOptions AValue)
{
    if (AValue == FOptions)
        return;
    const TButtonsControlOptions old = FOptions;
    FOptions = AValue;
    // Only the layout options re-arrange and only the drawing options repaint; FAutoSize is
    // recomputed from bcoAutoWidth or bcoAutoHeight on every change.
    auto changed
        = [&](TButtonsControlOption AOption) { return old.Contains(AOption) != AValue.Contains(AOption); };
    if (changed(bcoButtonsStretched) || changed(bcoEqualWidths))
        Rearrange();
    if (changed(bcoSizeGrip) || changed(bcoEmptySeparators) || changed(bcoPaintSpacingAsSeparator)
        || changed(bcoCheckedEmptySpacing))
        update();
    FAutoSize = AValue.Contains(bcoAutoWidth) || AValue.Contains(bcoAutoHeight);
    ApplyAutoSize();
}

void TCustomButtonsControl::SetPainter(TPainter* AValue)
{
    if (AValue == FPainter)
        return;
    if (FPainter)
        FPainter->Notifier()->UnregisterLink(MakeNRNotifyEvent(this, &TCustomButtonsControl::PainterNotify));
    // Moves the notification link to the new painter; the FButtons check skips re-measuring when
    // no collection exists.
    FPainter = AValue;
    if (FPainter)
        FPainter->Notifier()->RegisterLink(MakeNRNotifyEvent(this, &TCustomButtonsControl::PainterNotify));
    if (FButtons)
        UpdateButton(nullptr);
}

void TCustomButtonsControl::SetScrollPainter(TPainter* AValue)
{
    if (AValue == FScrollPainter)
        return;
    if (FScrollPainter)
        FScrollPainter->Notifier()->UnregisterLink(
            MakeNRNotifyEvent(this, &TCustomButtonsControl::ScrollPainterNotify));
    FScrollPainter = AValue;
    if (FScrollPainter)
        FScrollPainter->Notifier()->RegisterLink(
            MakeNRNotifyEvent(this, &TCustomButtonsControl::ScrollPainterNotify));
    // Existing scroll buttons take the new painter at once; buttons made later take it in
    // UpdateScrollButtons.
    for (TUserWinButton* button : { FButtonPrev, FButtonNext })
        if (button)
            button->SetPainter(FScrollPainter);
}

void TCustomButtonsControl::SetSpacing(int AValue)
{
    if (AValue == FSpacing)
        return;
    FSpacing = AValue;
    Rearrange();
}

void TCustomButtonsControl::SetParentBackground(bool AValue)
{
    if (AValue == FParentBackground)
        return;
    FParentBackground = AValue;
    // A bar that shows its parent's background must not be opaque, so Qt paints what lies beneath
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent, !AValue);
    update();
}

void TCustomButtonsControl::SetAlign(TAlign AValue)
{
    if (AValue == FAlign)
        return;
    // The alignment decides which axes auto size may change (AutoSizeFor) and whether the layout
    // width is bounded (ArrangeButtons).
    FAlign = AValue;
    Rearrange();
    ApplyAutoSize();
}

void TCustomButtonsControl::PainterNotify(TNotifier*, TNotify* AFirstNotify)
{
    // A null notify means the painter is going: the link is removed, the pointer forgotten and a
    // full re-measure queued on this bar.
    if (!AFirstNotify) {
        FPainter->Notifier()->UnregisterLink(MakeNRNotifyEvent(this, &TCustomButtonsControl::PainterNotify));
        FPainter = nullptr;
        QTimer::singleShot(0, this, [this] { RunGuarded([this] { UpdateButton(nullptr); }); });
        return;
    }
    int flags = 0;
    for (TNotify* n = AFirstNotify; n; n = n->Next())
        if (auto* f = dynamic_cast<TFlagsNotify*>(n))
            flags |= f->Flags();
    // A resize re-measures every item and re-arranges only if some size changed.
    if ((flags & pcfResize) && UpdateButtonSizes())
        Rearrange();
    if (flags & pcfRepaint)
        update();
}

void TCustomButtonsControl::ScrollPainterNotify(TNotifier*, TNotify* AFirstNotify)
{
    // Only the destruction notice matters here; other notifications are ignored.
    if (AFirstNotify)
        return;
    FScrollPainter->Notifier()->UnregisterLink(
        MakeNRNotifyEvent(this, &TCustomButtonsControl::ScrollPainterNotify));
    FScrollPainter = nullptr;
}

void TCustomButtonsControl::UpdateButton(TDifButton* AButton)
{
    if (!FButtons)
        return;
    // With an item: re-measure only it, re-arrange if its size changed, and repaint its rectangle.
    // With null: re-measure all, re-arrange and repaint the whole bar.
    if (AButton) {
        if (UpdateButtonSize(AButton))
            Rearrange();
        InvalidateButton(AButton);
        return;
    }
    UpdateButtonSizes();
    Rearrange();
    update();
}

void TCustomButtonsControl::ButtonRemoved(TDifButton* AButton)
{
    // Called from TDifButtons::Delete before the item is freed, so none of these pointers is left
    // dangling.
    if (FHotButton == AButton)
        FHotButton = nullptr;
    if (FFocusedButton == AButton)
        FFocusedButton = nullptr;
    if (FLastDropDownMenuButton == AButton)
        FLastDropDownMenuButton = nullptr;
}

void TCustomButtonsControl::InvalidateButton(TDifButton* AButton)
{
    TRect r = AButton->BoundsRect();
    // With bcoCheckedEmptySpacing the gaps around an item change with its check state, so the
    // rectangle grows by FSpacing on each side.
    if (FOptions.Contains(bcoCheckedEmptySpacing))
        r.Inflate(FSpacing, FSpacing);
    InvalidateRect(r);
}

TPoint TCustomButtonsControl::GetButtonSize(TDifButton* AButton)
{
    // A hidden item measures 0 x 0, so it takes no room in the layout.
    if (!AButton->Visible())
        return { 0, 0 };
    int w = AButton->Width();
    int h = AButton->Height();
    if (AButton->Style() == bsSeparator) {
        // A separator gets 8 pixels for each dimension left at 0.
        if (w == 0)
            w = 8;
        if (h == 0)
            h = 8;
    } else if (w == 0 || h == 0) {
        // A zero dimension is measured by the painter client on a 1 x 1 scratch canvas carrying
        // the bar's font; only the dimensions that are 0 are computed.
        QImage image(1, 1, QImage::Format_ARGB32);
        TCanvas canvas(&image);
        AssignBarFont(canvas.Font(), font());
        AButton->Client()->CalcSize(&canvas, w == 0, h == 0, 0, INT_MAX, w, h);
    }
    // The result is clamped to the min and to a nonzero max. Example: measured width 40, MinWidth
    // 50, MaxWidth 0 gives 50.
    w = std::max(w, AButton->MinWidth());
    if (AButton->MaxWidth() != 0)
        w = std::min(w, AButton->MaxWidth());
    h = std::max(h, AButton->MinHeight());
    if (AButton->MaxHeight() != 0)
        h = std::min(h, AButton->MaxHeight());
    return { w, h };
}

bool TCustomButtonsControl::UpdateButtonSize(TDifButton* AButton)
{
    const TPoint size = GetButtonSize(AButton);
    // FOriginalSize caches the measured size; true means it changed and the caller should
    // re-arrange.
    if (size == AButton->FOriginalSize)
        return false;
    AButton->FOriginalSize = size;
    return true;
}

bool TCustomButtonsControl::UpdateButtonSizes()
{
    bool changed = false;
    for (int i = 0; i < FButtons->Count(); ++i)
        changed = UpdateButtonSize(FButtons->GetItem(i)) || changed;
    return changed;
}

bool TCustomButtonsControl::ArrangeButtons()
{
    const int n = FButtons->Count();
    std::vector<TArrangeItem> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        TDifButton* b = FButtons->GetItem(i);
        TArrangeItem& item = items[size_t(i)];
        item.Visible = b->Visible();
        item.Separator = b->Style() == bsSeparator;
        // Separators and items with an explicit width count as fixed in the layout.
        item.Fixed = item.Separator || b->Width() != 0;
        item.Size = { b->FOriginalSize.X, b->FOriginalSize.Y };
        item.Bounds = b->FBoundsRect;
    }
    TArrangeArea area;
    area.Direction = FDirection;
    area.Options = FOptions;
    // The layout area is the client rectangle minus the padding.
    TRect r = ClientRect();
    r.Left += FPadding.Left();
    r.Top += FPadding.Top();
    r.Right -= FPadding.Right();
    r.Bottom -= FPadding.Bottom();
    area.Area = r;
    // The width is unbounded only when auto sizing with an alignment other than alTop, alBottom or
    // alClient, that is, when the bar may grow sideways.
    area.WidthBounded = !(FAutoSize && FAlign != alTop && FAlign != alBottom && FAlign != alClient);
    area.Spacing = FSpacing;
    area.ScrollOffset = FScrollOffset;
    std::function<void(int, TRect&)> onBounds;
    if (OnButtonBoundsRect)
        onBounds = [this](int AIndex, TRect& ARect) {
            OnButtonBoundsRect(this, FButtons->GetItem(AIndex), ARect);
        };
    const bool changed = ArrangeButtonRects(area, items, onBounds);
    // Bounded by both counts, so a collection that shrank during the bounds callback is not
    // overrun.
    for (int i = 0; i < n && i < FButtons->Count(); ++i)
        FButtons->GetItem(i)->FBoundsRect = items[size_t(i)].Bounds;
    return changed;
}

void TCustomButtonsControl::Rearrange()
{
    // FInArrange blocks re-entry, as ApplyAutoSize can resize the bar and its resizeEvent
    // re-arranges again; TEnd clears the flag even if something throws.
    if (!FButtons || FInArrange)
        return;
    FInArrange = true;
    struct TEnd
    {
        bool& F;
        ~TEnd() { F = false; }
    } end { FInArrange };
    // When no rectangle moved, auto size, scroll buttons, repaint and DoArrangeButtons are
    // skipped.
    if (!ArrangeButtons())
        return;
    if (FAutoSize)
        ApplyAutoSize();
    UpdateScrollButtons();
    update();
    DoArrangeButtons();
}

QSize TCustomButtonsControl::AutoSizeFor() const
{
    std::vector<TArrangeItem> items;
    for (int i = 0; i < FButtons->Count(); ++i) {
        TArrangeItem item;
        item.Visible = FButtons->GetItem(i)->Visible();
        item.Bounds = FButtons->GetItem(i)->BoundsRect();
        items.push_back(item);
    }
    // An empty axis of the visible union becomes 20 pixels.
    TRect u = VisibleUnion(items);
    if (u.Width() <= 0) {
        u.Left = 0;
        u.Right = 20;
    }
    if (u.Height() <= 0) {
        u.Top = 0;
        u.Bottom = 20;
    }
    QSize size = this->size();
    const int border = 2 * BorderSize();
    // Example: union width 100, padding 4 and 4, BorderSize 1 gives a width of 100 + 8 + 2 = 110;
    // the other axis keeps the current size.
    if (FOptions.Contains(bcoAutoWidth) && (FAlign == alNone || FAlign == alLeft || FAlign == alRight))
        size.setWidth(FPadding.Left() + u.Width() + FPadding.Right() + border);
    if (FOptions.Contains(bcoAutoHeight) && (FAlign == alNone || FAlign == alTop || FAlign == alBottom))
        size.setHeight(FPadding.Top() + u.Height() + FPadding.Bottom() + border);
    return size;
}

void TCustomButtonsControl::ApplyAutoSize()
{
    // alClient fixes both axes, so nothing is auto sized.
    if (!FAutoSize || !FButtons || FAlign == alClient)
        return;
    const QSize size = AutoSizeFor();
    if (size != this->size())
        resize(size);
}

void TCustomButtonsControl::resizeEvent(QResizeEvent* AEvent)
{
    TBorderedControl::resizeEvent(AEvent);
    RunGuarded([this] {
        const TButtonsDirection d = FDirection;
        const bool stretched = FOptions.Contains(bcoButtonsStretched);
        // Only layouts that depend on the bar's size re-arrange on resize; the scroll offset is
        // re-clamped and the scroll buttons placed in every case.
        if (OnButtonBoundsRect || FOptions.Contains(bcoButtonsAlignRight) || d == bdHorzWrapable
            || d == bdHorzAutoStretched || d == bdHorzAllStretched || d == bdHorzLastStretched
            || (stretched && IsVertDirection(d) && !FOptions.Contains(bcoAutoWidth))
            || (stretched && !IsVertDirection(d) && d != bdHorzWrapable && !FOptions.Contains(bcoAutoHeight)))
            Rearrange();
        SetScrollOffset(FScrollOffset);
        UpdateScrollButtons();
    });
}

void TCustomButtonsControl::changeEvent(QEvent* AEvent)
{
    TBorderedControl::changeEvent(AEvent);
    if (AEvent->type() == QEvent::EnabledChange)
        update();
    else if (AEvent->type() == QEvent::FontChange)
        RunGuarded([this] { UpdateButton(nullptr); });
}

// ---------------------------------------------------------------------------
// Scrolling

void TCustomButtonsControl::SetScrollOffset(int AValue)
{
    int offset = 0;
    // For a direction that does not scroll, the offset is forced to 0.
    if (IsScrollableDirection(FDirection)) {
        std::vector<TArrangeItem> items;
        for (int i = 0; i < FButtons->Count(); ++i) {
            TArrangeItem item;
            item.Visible = FButtons->GetItem(i)->Visible();
            item.Bounds = FButtons->GetItem(i)->BoundsRect();
            items.push_back(item);
        }
        const TRect u = VisibleUnion(items);
        const TRect client = ClientRect();
        // The requested offset is clamped against the extent of the visible items, the padding and
        // the client size along the scrolling axis.
        if (FDirection == bdHorzScrollable)
            offset = ClampScrollOffset(
                AValue, u.Width(), FPadding.Left(), FPadding.Right(), client.Width(), true);
        else
            offset = ClampScrollOffset(
                AValue, u.Height(), FPadding.Top(), FPadding.Bottom(), client.Height(), true);
    }
    if (offset == FScrollOffset)
        return;
    FScrollOffset = offset;
    Rearrange();
    UpdateScrollButtons();
}

void TCustomButtonsControl::UpdateScrollButtons()
{
    TScrollButtonsState state;
    const TRect client = ClientRect();
    const bool horz = FDirection == bdHorzScrollable;
    if (IsScrollableDirection(FDirection) && FButtons) {
        std::vector<TArrangeItem> items;
        for (int i = 0; i < FButtons->Count(); ++i) {
            TArrangeItem item;
            item.Visible = FButtons->GetItem(i)->Visible();
            item.Bounds = FButtons->GetItem(i)->BoundsRect();
            items.push_back(item);
        }
        const TRect u = VisibleUnion(items);
        // Prev and Next are worked out from the union's edges against the padding and the client
        // extent along the scrolling axis.
        if (horz)
            state = ScrollButtonsState(
                FButtons->Count() > 0, u.Left, u.Right, FPadding.Left(), FPadding.Right(), client.Width());
        else
            state = ScrollButtonsState(
                FButtons->Count() > 0, u.Top, u.Bottom, FPadding.Top(), FPadding.Bottom(), client.Height());
    }
    // Scroll buttons are created on first use and hidden, not deleted, when not needed.
    auto place = [&](TUserWinButton*& AButton, bool AShow, bool ANext) {
        if (!AShow) {
            if (AButton)
                AButton->hide();
            return;
        }
        if (!AButton) {
            AButton = new TUserWinButton(this);
            AButton->SetTabStop(false);
            AButton->SetPainter(FScrollPainter);
            AButton->SetOptions({ boTransparent });
            AButton->OnClick = [this, ANext](QObject*) { ScrollClick(ANext); };
        }
        AButton->SetSignAt(
            spCenter, horz ? (ANext ? saArrowRight : saArrowLeft) : (ANext ? saArrowDown : saArrowUp));
        const QPoint origin = ClientOrigin();
        // Each button is 16 x 16 at the start or end edge, centred across: in a 200 x 30 client,
        // Next sits at x 184, y 7.
        if (horz)
            AButton->setGeometry(origin.x() + (ANext ? client.Width() - 16 : 0),
                origin.y() + (client.Height() - 16) / 2, 16, 16);
        else
            AButton->setGeometry(origin.x() + (client.Width() - 16) / 2,
                origin.y() + (ANext ? client.Height() - 16 : 0), 16, 16);
        AButton->show();
        AButton->raise();
    };
    place(FButtonPrev, state.Prev, false);
    place(FButtonNext, state.Next, true);
}

void TCustomButtonsControl::ScrollClick(bool ANext)
{
    const TRect client = ClientRect();
    // ScrollStep is given the client extent along the scrolling axis; Prev scrolls back by the
    // same step.
    const int step = ScrollStep(FDirection == bdHorzScrollable ? client.Width() : client.Height());
    SetScrollOffset(FScrollOffset + (ANext ? step : -step));
}

// ---------------------------------------------------------------------------
// Painting

void TCustomButtonsControl::DrawSeparator(TCanvas& ACanvas, TRect ARect)
{
    // The rectangle shrinks by 2 pixels on each side, and a vertical bar gets a horizontal line.
    ARect.Inflate(-2, -2);
    const bool vert = IsVertDirection(FDirection);
    if (IsStyleEnabled()) {
        if (vert) {
            const int y = ARect.Top + ARect.Height() / 2 - 1;
            ACanvas.FillRect(Rect(ARect.Left, y, ARect.Right, y + 1), clBtnShadow);
        } else {
            // Example: a separator from x 10 to 18 shrinks to 12..16, so the line is drawn at 12 +
            // 2 - 1 = 13.
            const int x = ARect.Left + ARect.Width() / 2 - 1;
            ACanvas.FillRect(Rect(x, ARect.Top, x + 1, ARect.Bottom), clBtnShadow);
        }
        return;
    }
    // Without an enabled style an etched edge is drawn on the mid line instead.
    constexpr unsigned EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
    if (vert) {
        TRect r = ARect;
        r.Top += ARect.Height() / 2 - 1;
        DrawEdge(ACanvas, r, EDGE_ETCHED, BF_TOP);
    } else {
        TRect r = ARect;
        r.Left += ARect.Width() / 2 - 1;
        DrawEdge(ACanvas, r, EDGE_ETCHED, BF_LEFT);
    }
}

void TCustomButtonsControl::Paint(TCanvas& ACanvas, const TRect& AClipRect)
{
    const TColor parentColor = FParentBackground && IsStyleEnabled() ? clNone : Color();
    // The background is skipped only when the bar shows its parent's background and fills with the
    // parent's color; the grip is painted last, over everything.
    if (!FParentBackground || FBackground->FillKind() != fkParentColor)
        FBackground->DrawBackground(ACanvas, ClientRect(), parentColor, false, nullptr, {});
    PaintButtons(ACanvas, AClipRect);
    PaintSpacing(ACanvas);
    PaintSizeGrip(ACanvas);
}

void TCustomButtonsControl::PaintButtons(TCanvas& ACanvas, const TRect& AClipRect)
{
    auto meets = [&](const TRect& ARect) {
        if (AClipRect.IsEmpty())
            return true;
        // An empty clip rectangle counts as meeting every item; otherwise the rectangles must
        // overlap.
        return std::max(ARect.Left, AClipRect.Left) < std::min(ARect.Right, AClipRect.Right)
            && std::max(ARect.Top, AClipRect.Top) < std::min(ARect.Bottom, AClipRect.Bottom);
    };
    // Unchecked items are painted first and checked ones last, so checked items draw over their
    // neighbours.
    for (bool checkedPass : { false, true })
        for (int i = 0; i < FButtons->Count(); ++i) {
            TDifButton* b = FButtons->GetItem(i);
            if (!b->Visible() || b->Checked() != checkedPass || !meets(b->BoundsRect()))
                continue;
            if (b->Style() != bsSeparator)
                b->Client()->Draw(&ACanvas, b->BoundsRect());
            else if (!FOptions.Contains(bcoEmptySeparators))
                DrawSeparator(ACanvas, b->BoundsRect());
        }
}

void TCustomButtonsControl::PaintSpacing(TCanvas& ACanvas)
{
    // Draws a separator in the gap after each visible item that has a visible item after it, only
    // when bcoPaintSpacingAsSeparator is set, bcoEmptySeparators is not, and the spacing is
    // positive.
    if (FSpacing <= 0 || !FOptions.Contains(bcoPaintSpacingAsSeparator)
        || FOptions.Contains(bcoEmptySeparators))
        return;
    const bool vert = IsVertDirection(FDirection);
    for (int i = 0; i < FButtons->Count(); ++i) {
        TDifButton* b = FButtons->GetItem(i);
        if (!b->Visible())
            continue;
        TDifButton* next
            = FButtons->GetNext({ bsButton, bsButtonWithDropDown, bsDropDown, bsSeparator }, true, b, true);
        if (!next)
            continue;
        // With bcoCheckedEmptySpacing the gap next to a checked item stays empty.
        if (FOptions.Contains(bcoCheckedEmptySpacing) && (b->Checked() || next->Checked()))
            continue;
        const TRect& r = b->BoundsRect();
        DrawSeparator(ACanvas,
            vert ? Rect(r.Left, r.Bottom, r.Right, r.Bottom + FSpacing)
                 : Rect(r.Right, r.Top, r.Right + FSpacing, r.Bottom));
    }
}

TRect TCustomButtonsControl::SizeGripRect() const
{
    if (!FOptions.Contains(bcoSizeGrip))
        return {};
    // A grip needs bcoSizeGrip, a separate window that is not maximized and can be resized, and
    // the bar's client bottom-right lying on the window's bottom-right.
    QWidget* form = window();
    if (!form || form == this || form->isMaximized())
        return {};
    if (form->minimumSize() == form->maximumSize()
        || (form->windowFlags() & Qt::MSWindowsFixedSizeDialogHint))
        return {};
    const TRect client = ClientRect();
    const QPoint corner = mapTo(form, ClientOrigin() + QPoint(client.Width(), client.Height()));
    if (corner != QPoint(form->width(), form->height()))
        return {};
    // The grip is a square one scroll bar width wide in the client's bottom-right corner.
    const int s = ScreenService()->ScrollBarWidth();
    return Rect(client.Right - s, client.Bottom - s, client.Right, client.Bottom);
}

void TCustomButtonsControl::PaintSizeGrip(TCanvas& ACanvas)
{
    const TRect grip = SizeGripRect();
    if (grip.IsEmpty())
        return;
    QStyleOptionSizeGrip option;
    option.initFrom(this);
    option.palette = StylePalette();
    option.rect = grip.ToQRect();
    option.corner = Qt::BottomRightCorner;
    // The grip is drawn by the theme style with the control's style palette.
    ThemeStyle()->drawControl(QStyle::CE_SizeGrip, &option, &ACanvas.Painter(), this);
}

// ---------------------------------------------------------------------------
// Mouse

void TCustomButtonsControl::SetHotButton(TDifButton* AValue)
{
    if (AValue == FHotButton)
        return;
    // The old hot item loses its hover look before the new one gains it.
    if (FHotButton)
        FHotButton->Client()->MouseMove(false);
    FHotButton = AValue;
    if (FHotButton)
        FHotButton->Client()->MouseMove(true);
}

void TCustomButtonsControl::SetFocusedButton(TDifButton* AValue)
{
    if (AValue == FFocusedButton)
        return;
    if (FFocusedButton)
        FFocusedButton->Client()->SetFocused(false);
    FFocusedButton = AValue;
    if (FFocusedButton)
        FFocusedButton->Client()->SetFocused(true);
}

void TCustomButtonsControl::UpdateCursorAt(TDifButton* AButton)
{
    // The cursor comes from the item's painter; crDefault or no item restores the widget's
    // default.
    TPainter* painter = AButton ? AButton->Client()->GetPainter() : nullptr;
    const TCursor cursor = painter ? painter->Cursor() : crDefault;
    if (cursor == crDefault)
        unsetCursor();
    else
        setCursor(CursorShapeOf(cursor));
}

void TCustomButtonsControl::mouseMoveEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        const QPoint p = ClientPos(AEvent->position().toPoint());
        // While a manual grip drag runs, the window is resized by the pointer's travel since the
        // press.
        if (FGripDragging) {
            if (QWidget* form = window()) {
                const QPoint delta = AEvent->globalPosition().toPoint() - FGripStart;
                form->resize(FGripStartSize.width() + delta.x(), FGripStartSize.height() + delta.y());
            }
            return;
        }
        // Without the left button: the grip shows a diagonal cursor, otherwise hot tracking skips
        // disabled items and separators.
        if (!(AEvent->buttons() & Qt::LeftButton)) {
            if (SizeGripRect().Contains(TPoint::FromQPoint(p))) {
                setCursor(Qt::SizeFDiagCursor);
                SetHotButton(nullptr);
                return;
            }
            TDifButton* item = FButtons->ButtonAtPos(TPoint::FromQPoint(p), true, true);
            SetHotButton(item);
            UpdateCursorAt(item);
        } else if (FHotButton) {
            // With the left button held, the hot item keeps the capture and its pressed look
            // follows whether the pointer is over it.
            FHotButton->Client()->MouseMove(FHotButton->HitTest(TPoint::FromQPoint(p)));
        }
    });
}

void TCustomButtonsControl::LeftDown(const QPoint& AP, bool ADouble)
{
    // Ignored while a drop-down menu is open.
    if (FDropdownMode)
        return;
    TDifButton* item = FButtons->ButtonAtPos(TPoint::FromQPoint(AP), true, true);
    SetHotButton(item);
    if (!item)
        return;
    UpdateCursorAt(item);
    item->Client()->MouseMove(true);
    // A double click does not send a second LeftButtonDown; focus moves to the item only when the
    // bar already has focus, and an item with a menu opens it on press.
    if (!ADouble)
        item->Client()->LeftButtonDown();
    if (hasFocus())
        SetFocusedButton(item);
    if (item->DropdownMenu())
        DropDown(item);
}

void TCustomButtonsControl::mousePressEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton) {
        TBorderedControl::mousePressEvent(AEvent);
        return;
    }
    // Marks the focus as coming from the mouse, so GetDrawFlags hides the focus frame.
    FEnteredByMouse = true;
    RunGuarded([&] {
        const QPoint p = ClientPos(AEvent->position().toPoint());
        if (SizeGripRect().Contains(TPoint::FromQPoint(p))) {
            QWidget* form = window();
            // winId() forces a native window so windowHandle() exists; a manual drag is the
            // fallback when the system resize cannot start.
            form->winId();
            QWindow* handle = form->windowHandle();
            if (!handle || !handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge)) {
                FGripDragging = true;
                FGripStart = AEvent->globalPosition().toPoint();
                FGripStartSize = form->size();
            }
            return;
        }
        LeftDown(p, false);
    });
}

void TCustomButtonsControl::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton) {
        TBorderedControl::mouseDoubleClickEvent(AEvent);
        return;
    }
    FEnteredByMouse = true;
    RunGuarded([&] { LeftDown(ClientPos(AEvent->position().toPoint()), true); });
}

void TCustomButtonsControl::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton) {
        TBorderedControl::mouseReleaseEvent(AEvent);
        return;
    }
    // A release ends a manual grip drag and does nothing else.
    if (FGripDragging) {
        FGripDragging = false;
        return;
    }
    if (FDropdownMode || !FHotButton)
        return;
    RunGuarded([&] {
        TDifButton* item = FHotButton;
        // The hot item clicks only when LeftButtonUp answers true.
        if (item->Client()->LeftButtonUp())
            item->Click();
    });
}

void TCustomButtonsControl::leaveEvent(QEvent* AEvent)
{
    TBorderedControl::leaveEvent(AEvent);
    // The hot item loses its hover look; the pointer is kept while the left button is down, so a
    // release outside can still finish the press.
    if (FDropdownMode || !FHotButton)
        return;
    RunGuarded([this] {
        FHotButton->Client()->MouseMove(false);
        if (!(QApplication::mouseButtons() & Qt::LeftButton))
            FHotButton = nullptr;
    });
}

void TCustomButtonsControl::DropDown(TDifButton* AButton)
{
    QMenu* menu = AButton->DropdownMenu();
    if (!menu)
        return;
    // FDropdownMode blocks mouse presses, releases and leaves while the menu is open.
    FLastDropDownMenuButton = AButton;
    unsetCursor();
    FDropdownMode = true;
    const TRect& b = AButton->BoundsRect();
    const QPoint topLeft = TBorderedControl::ClientToScreen(QPoint(b.Left, b.Top));
    const TRect onScreen = Bounds(topLeft.x(), topLeft.y(), b.Width(), b.Height());
    const QRect monitor = ScreenService()->MonitorRect(QPoint(onScreen.Left, onScreen.Bottom));
    // DropDownMenuPoint gets the item's screen rectangle, the menu's direction, the monitor's
    // bottom, the entry height and the entry count.
    const TPoint p = DropDownMenuPoint(onScreen, menu->layoutDirection() == Qt::RightToLeft,
        monitor.top() + monitor.height(), MenuItemHeight(menu), int(menu->actions().size()));
    // The bar may be destroyed while Popup runs, so both the close handler and the code after
    // Popup go through the QPointer.
    QPointer<TCustomButtonsControl> self(this);
    TPopupMenuWaiter waiter;
    waiter.SetMenu(menu);
    waiter.OnClose = [self, AButton](TPopupMenuWaiter*) {
        if (self)
            self->DropDownClosed(AButton);
    };
    waiter.Popup(p.X, p.Y);
    if (self)
        self->FDropdownMode = false;
}

void TCustomButtonsControl::DropDownClosed(TDifButton* AButton)
{
    // Menu mode ends even when releasing the item fails.
    struct TEnd
    {
        TCustomButtonsControl* C;
        ~TEnd()
        {
            C->FDropdownMode = false;
            C->FHotButton = nullptr;
        }
    } end { this };
    // The item is released only while it is still the last drop-down item and still in the
    // collection, as it may have been deleted while the menu was open.
    if (FLastDropDownMenuButton != AButton || FButtons->IndexOf(AButton) < 0)
        return;
    AButton->Client()->LeftButtonUp();
    AButton->Client()->MouseMove(false);
}

// ---------------------------------------------------------------------------
// Keyboard and focus

void TCustomButtonsControl::MoveFocus(TDifButton* AFrom, bool AForward)
{
    // At either end GetNext answers null, so moving past the last item leaves no item focused.
    SetFocusedButton(FButtons->GetNext(NonSeparators, true, AFrom, AForward));
}

void TCustomButtonsControl::keyPressEvent(QKeyEvent* AEvent)
{
    const int key = AEvent->key();
    // Enter, Return and Space click the focused item; other keys with Ctrl, or any key on an empty
    // bar, go to the base control.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        if (FFocusedButton)
            RunGuarded([this] { FFocusedButton->Click(); });
        return;
    }
    if ((AEvent->modifiers() & Qt::ControlModifier) || FButtons->Count() == 0) {
        TBorderedControl::keyPressEvent(AEvent);
        return;
    }
    RunGuarded([&] {
        switch (key) {
        case Qt::Key_Tab:
            // Alt+Tab is left alone; Shift+Tab moves backward like Backtab.
            if (!(AEvent->modifiers() & Qt::AltModifier))
                MoveFocus(FFocusedButton, !(AEvent->modifiers() & Qt::ShiftModifier));
            break;
        case Qt::Key_Backtab:
            if (!(AEvent->modifiers() & Qt::AltModifier))
                MoveFocus(FFocusedButton, false);
            break;
        case Qt::Key_Home:
            MoveFocus(nullptr, true);
            break;
        case Qt::Key_End:
            MoveFocus(nullptr, false);
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            MoveFocus(FFocusedButton, false);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            MoveFocus(FFocusedButton, true);
            break;
        default:
            // Unhandled keys are ignored so the parent can take them.
            AEvent->ignore();
            break;
        }
    });
}

bool TCustomButtonsControl::focusNextPrevChild(bool ANext)
{
    // With bcoTabs the bar keeps Tab for its items.
    if (FOptions.Contains(bcoTabs) && hasFocus())
        return false;
    return TBorderedControl::focusNextPrevChild(ANext);
}

void TCustomButtonsControl::focusInEvent(QFocusEvent* AEvent)
{
    TBorderedControl::focusInEvent(AEvent);
    // Focus entering the bar goes to the first visible item that is not a separator.
    RunGuarded([this] { SetFocusedButton(FButtons->GetNext(NonSeparators, true, nullptr, true)); });
}

void TCustomButtonsControl::focusOutEvent(QFocusEvent* AEvent)
{
    TBorderedControl::focusOutEvent(AEvent);
    RunGuarded([this] { SetFocusedButton(nullptr); });
}

// ---------------------------------------------------------------------------
// Hints

void TCustomButtonsControl::ButtonHintAt(const QPoint& AClientPoint, bool& ACanShow, THintInfo& AInfo)
{
    // Disabled items still give hints; a separator under the pointer gives none.
    TDifButton* item = FButtons->ButtonAtPos(TPoint::FromQPoint(AClientPoint), false, true);
    QString hint;
    if (item) {
        hint = ButtonHintText(FOptions, item->Hint(), item->Caption());
        DoGetButtonHint(item, hint);
        AInfo.CursorRect = item->BoundsRect().ToQRect();
    }
    AInfo.HintStr = hint;
    TBorderedControl::DoShowHint(ACanShow, AInfo);
    if (!AInfo.HintStr.isEmpty()) {
        const QRect monitor = ScreenService()->MonitorRect(TBorderedControl::ClientToScreen(AClientPoint));
        // The hint is at most a quarter of the monitor's width: 480 pixels on a 1920-pixel
        // monitor.
        AInfo.HintMaxWidth = monitor.width() / 4;
    }
}

void TCustomButtonsControl::DoShowHint(bool& ACanShow, THintInfo& AHintInfo)
{
    // With bcoNoButtonHints the bar shows only its own hint.
    if (FOptions.Contains(bcoNoButtonHints)) {
        TBorderedControl::DoShowHint(ACanShow, AHintInfo);
        return;
    }
    ButtonHintAt(AHintInfo.CursorPos, ACanShow, AHintInfo);
}

// ---------------------------------------------------------------------------
// TButtonsControl

void TButtonsControl::DoArrangeButtons()
{
    // TButtonsControl's hooks each forward to their handler only when it is set.
    if (OnArrangeButtons)
        OnArrangeButtons(this);
}

void TButtonsControl::DoButtonClick(TDifButton* AButton)
{
    if (OnButtonClick)
        OnButtonClick(this, AButton);
}

void TButtonsControl::DoGetButtonHint(TDifButton* AButton, QString& AHintStr)
{
    if (OnGetButtonHint)
        OnGetButtonHint(this, AButton, AHintStr);
}
