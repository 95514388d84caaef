/*
 * Implements the shared behaviour of every layout row, the row container and the root TWrapper.
 * Each wrap keeps two condition lists (enabled, visible) and listens to their sources: a change
 * notification re-runs Evaluate, and a result that differs calls ApplyEnabled or ApplyVisible, and
 * for visibility also asks the root for a deferred Render. Layout goes top-down. Render picks the
 * area, RenderArea starts a cursor, and PlaceChildren walks the visible children row by row,
 * calling each wrap's Place, which uses the row-measuring helpers here and then AdvanceCursor. The
 * root may own a scroll box whose content widget becomes the parent of every row's controls.
 */
#include "controls/unWrapper.h"

#include "common/cuDeferCall.h"
#include "common/cuLog.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baFieldControls.h"
#include "controls/unWrapFieldRows.h"
#include "controls/unWrapFreeRows.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

TWrapOptions ReadOnlyWrapOptions(bool AReadOnly)
{
    return AReadOnly ? TWrapOptions { woForceReadOnly } : TWrapOptions {};
}

// Empty or null on either side matches only when both sides are empty or null. Otherwise the
// values must compare vrEqual. An array AValue matches when any element does: source 2 against [1,
// 2] is true, against [3] false.
bool WrapValueMatches(const Variant& ASourceValue, const Variant& AValue)
{
    auto same = [](const Variant& a, const Variant& b) {
        if (a.IsEmptyOrNull() || b.IsEmptyOrNull())
            return a.IsEmptyOrNull() && b.IsEmptyOrNull();
        return VarCompareValue(a, b) == vrEqual;
    };
    if (AValue.IsArray()) {
        for (const Variant& v : AValue.AsArray())
            if (same(ASourceValue, v))
                return true;
        return false;
    }
    return same(ASourceValue, AValue);
}

// ---------------------------------------------------------------------------
// TCustomWrap

TCustomWrap::TCustomWrap(QWidget* AParent, TWrapOptions AOptions)
    : FParent(AParent)
    , FOptions(AOptions)
{
}

void TCustomWrap::Create()
{
    TNode::Create();
    FCustomEnabled = true;
    FCustomVisible = true;
    FEnabled = true;
    FVisible = true;
}

// The order matters. Listeners drop this wrap while it still exists, then the wrap leaves its own
// sources, cuts its widget signals and stops listening to its field control before the node itself
// goes.
void TCustomWrap::BeforeDestruction()
{
    // Rows that listen to this one forget it first.
    Notify(FieldControlFreeing, 0, 0);
    RemoveEnabledVisibleDependencies(false);
    UnhookControls();
    SetFieldControlRef(nullptr);
    FOverrider = nullptr;
    TNode::BeforeDestruction();
}

// The early return keeps a repeated assignment from registering the same listener twice. The old
// control is always released before the new one is registered.
void TCustomWrap::SetFieldControlRef(TFieldControl* AValue)
{
    if (FFieldControl == AValue)
        return;
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TCustomWrap::OwnFieldControlNotify);
    if (FFieldControl)
        FFieldControl->UnregisterListener(listener);
    FFieldControl = AValue;
    if (FFieldControl)
        FFieldControl->RegisterListener(listener);
}

// Reacts only to its own field control freeing. Other senders and other notifications are ignored.
void TCustomWrap::OwnFieldControlNotify(TItfObject* ASender, intptr_t ANotify, intptr_t, intptr_t)
{
    if (ANotify == FieldControlFreeing && ASender == FFieldControl)
        SetFieldControlRef(nullptr);
}

void TCustomWrap::SetCustomEnabled(bool AValue)
{
    if (FCustomEnabled == AValue)
        return;
    FCustomEnabled = AValue;
    UpdateEnabled();
}

void TCustomWrap::SetCustomVisible(bool AValue)
{
    if (FCustomVisible == AValue)
        return;
    FCustomVisible = AValue;
    UpdateVisible();
}

TCustomWrap* TCustomWrap::FirstVisibleWrap() const
{
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (auto* w = dynamic_cast<TCustomWrap*>(n); w && w->FVisible)
            return w;
    return nullptr;
}

TCustomWrap* TCustomWrap::NextSiblingVisibleWrap() const
{
    for (TNode* n = NextSibling(); n; n = n->NextSibling())
        if (auto* w = dynamic_cast<TCustomWrap*>(n); w && w->FVisible)
            return w;
    return nullptr;
}

// Climbs the owner chain to its root. The result is nil when that root is not a TWrapper.
TWrapper* TCustomWrap::Wrapper() const
{
    TNode* n = const_cast<TCustomWrap*>(this);
    while (n->Owner())
        n = n->Owner();
    return dynamic_cast<TWrapper*>(n);
}

// Children are visited from the last to the first, so controls are freed in the reverse order of
// creation.
void TCustomWrap::FreeControls()
{
    for (TNode* n = LastSub(); n; n = n->PreviousSibling())
        if (auto* w = dynamic_cast<TCustomWrap*>(n))
            w->FreeControls();
}

void TCustomWrap::UpdateEnabledVisible()
{
    UpdateEnabled();
    UpdateVisible();
}

// A false AStart returns false without checking any condition. Each condition is tested with the
// one before it true, so a condition whose source is neither a check box, a fixed combo box nor a
// bare field control passes. Example: check box Value true against d.Value true gives true, or
// false when Inverted. The first false result ends the loop.
bool TCustomWrap::Evaluate(const std::vector<TPropDependent>& AList, bool AStart) const
{
    bool result = AStart;
    if (!result)
        return false;
    for (const TPropDependent& d : AList) {
        if (auto* cb = dynamic_cast<TCheckBoxWrap*>(d.Wrap)) {
            result = (cb->Value() == d.Value.AsBoolean()) != d.Inverted;
        } else if (auto* combo = dynamic_cast<TComboBoxFixedWrap*>(d.Wrap)) {
            // A bound combo box is tested by its field's value, an unbound one by its item index.
            const Variant value
                = combo->FieldControl() ? combo->FieldControl()->AsVariant() : Variant(combo->ItemIndex());
            result = WrapValueMatches(value, d.Value) != d.Inverted;
        } else if (!d.Wrap && d.FieldControl) {
            result = WrapValueMatches(d.FieldControl->AsVariant(), d.Value) != d.Inverted;
        }
        if (!result)
            break;
    }
    return result;
}

void TCustomWrap::UpdateEnabled()
{
    // Once the parent widget is gone, no state is changed and nothing is applied to widgets.
    if (ParentDestroying())
        return;
    const bool result = Evaluate(FEnabledDependent, FCustomEnabled);
    if (result != FEnabled) {
        FEnabled = result;
        ApplyEnabled();
    }
}

void TCustomWrap::UpdateVisible()
{
    if (ParentDestroying())
        return;
    const bool result = Evaluate(FVisibleDependent, FCustomVisible);
    if (result != FVisible) {
        FVisible = result;
        ApplyVisible();
        // A visibility change alters the layout, so the root lays out again later.
        if (TWrapper* w = Wrapper())
            w->PostRender();
    }
}

// The condition is evaluated at once, so a new dependency takes effect immediately. The condition
// is also copied to the overrider, unless the overrider is itself the source, which would make it
// depend on its own value.
void TCustomWrap::AddDependent(std::vector<TPropDependent>& AList, TCustomWrap* AWrap,
    TFieldControl* AFieldControl, const Variant& AValue, bool AInverted, bool AEnabledList)
{
    TPropDependent d;
    d.Wrap = AWrap;
    d.FieldControl = AFieldControl;
    d.Value = AValue;
    d.Inverted = AInverted;
    AList.push_back(d);
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TCustomWrap::SourceNotify);
    if (AWrap)
        AWrap->RegisterListener(listener);
    if (AFieldControl)
        AFieldControl->RegisterListener(listener);
    if (AEnabledList)
        UpdateEnabled();
    else
        UpdateVisible();
    if (FOverrider && FOverrider != AWrap) {
        std::vector<TPropDependent>& other
            = AEnabledList ? FOverrider->FEnabledDependent : FOverrider->FVisibleDependent;
        FOverrider->AddDependent(other, AWrap, AFieldControl, AValue, AInverted, AEnabledList);
    }
}

TCustomWrap* TCustomWrap::SetEnabledDependent(TCheckBoxWrap* AWrap, bool AEnabledValue)
{
    AddDependent(FEnabledDependent, AWrap, nullptr, Variant(AEnabledValue), false, true);
    return this;
}

TCustomWrap* TCustomWrap::SetVisibleDependent(TComboBoxFixedWrap* AWrap, int AVisibleValue, bool AInverted)
{
    AddDependent(FVisibleDependent, AWrap, nullptr, Variant(AVisibleValue), AInverted, false);
    return this;
}

// The values become one array condition, matched when the combo box holds any of them.
TCustomWrap* TCustomWrap::SetVisibleDependent(
    TComboBoxFixedWrap* AWrap, const std::vector<int>& AVisibleValues, bool AInverted)
{
    Variant::TArray values;
    for (int v : AVisibleValues)
        values.push_back(Variant(v));
    AddDependent(FVisibleDependent, AWrap, nullptr, Variant::FromArray(std::move(values)), AInverted, false);
    return this;
}

void TCustomWrap::Unregister(const TPropDependent& ADependent)
{
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TCustomWrap::SourceNotify);
    if (ADependent.Wrap)
        ADependent.Wrap->UnregisterListener(listener);
    if (ADependent.FieldControl)
        ADependent.FieldControl->UnregisterListener(listener);
}

// Each condition is popped before it is unregistered.
void TCustomWrap::RemoveEnabledVisibleDependencies(bool ARecursively)
{
    while (!FVisibleDependent.empty()) {
        const TPropDependent d = FVisibleDependent.back();
        FVisibleDependent.pop_back();
        Unregister(d);
    }
    while (!FEnabledDependent.empty()) {
        const TPropDependent d = FEnabledDependent.back();
        FEnabledDependent.pop_back();
        Unregister(d);
    }
    if (ARecursively)
        for (TNode* n = FirstSub(); n; n = n->NextSibling())
            if (auto* w = dynamic_cast<TCustomWrap*>(n))
                w->RemoveEnabledVisibleDependencies(true);
}

// Notification 1 is a value change and re-evaluates both lists. FieldControlFreeing drops the
// conditions that name the sender.
void TCustomWrap::SourceNotify(TItfObject* ASender, intptr_t ANotify, intptr_t, intptr_t)
{
    if (ANotify == FieldControlFreeing) {
        ForgetSource(ASender);
        return;
    }
    if (ANotify == 1)
        UpdateEnabledVisible();
}

void TCustomWrap::ForgetSource(TItfObject* ASource)
{
    for (std::vector<TPropDependent>* list : { &FVisibleDependent, &FEnabledDependent }) {
        // Walks backwards so that erasing does not shift entries still to be visited.
        for (size_t i = list->size(); i-- > 0;) {
            TPropDependent& d = (*list)[i];
            if (static_cast<TItfObject*>(d.Wrap) != ASource
                && static_cast<TItfObject*>(d.FieldControl) != ASource)
                continue;
            // Copied first because erase invalidates the reference d.
            const TPropDependent gone = d;
            list->erase(list->begin() + std::ptrdiff_t(i));
            Unregister(gone);
        }
    }
}

void TCustomWrap::ExpandOwners()
{
    for (TNode* n = Owner(); n; n = n->Owner())
        if (auto* w = dynamic_cast<TCustomWrap*>(n))
            w->ExpandAsOwner();
}

// Example: this wrap 24 high, followers in its row 30 and 40 high, the 40 one with
// woHeightFullRow, gives 30. The walk ends at the first visible wrap that starts a new row.
int TCustomWrap::GetRowContentHeight()
{
    int result = GetHeight();
    for (TCustomWrap* w = NextSiblingVisibleWrap(); w && w->FOptions.Contains(woContinuesRow);
         w = w->NextSiblingVisibleWrap())
        if (!w->FOptions.Contains(woHeightFullRow))
            result = std::max(result, w->GetHeight());
    return result;
}

// Sums the natural widths of the following row members that have no width option, plus this wrap's
// right margin once if any was counted. Example: followers 50 and 30 wide, margin 4, give 84.
int TCustomWrap::GetFollowingRowWidth()
{
    int result = 0;
    bool first = true;
    for (TCustomWrap* w = NextSiblingVisibleWrap(); w && w->FOptions.Contains(woContinuesRow);
         w = w->NextSiblingVisibleWrap()) {
        if (w->FOptions.Contains(woWidthFull) || w->FOptions.Contains(woWidthHalf)
            || w->FOptions.Contains(woWidthThird))
            continue;
        result += w->GetWidth();
        if (first) {
            result += FMarginRight;
            first = false;
        }
    }
    return result;
}

// Skips the rest of this wrap's row, then groups the later visible wraps into rows, each taking
// its largest height and largest height-plus-bottom-margin. The total is this wrap's bottom
// margin, then every row but the last with its margin, then the last row without one. Example: own
// margin 6, rows 20 (margin 4) and 30, give 6 + 24 + 30 = 60.
int TCustomWrap::GetFollowingRowsHeight()
{
    TCustomWrap* w = NextSiblingVisibleWrap();
    while (w && w->FOptions.Contains(woContinuesRow))
        w = w->NextSiblingVisibleWrap();
    struct TRow
    {
        int RowHeight;
        int RowHeightWithLMargin;
    };
    std::vector<TRow> rows;
    for (; w; w = w->NextSiblingVisibleWrap()) {
        const int h = w->GetHeight();
        const int hm = h + w->FMarginBottom;
        if (!w->FOptions.Contains(woContinuesRow) || rows.empty()) {
            rows.push_back({ h, hm });
        } else {
            rows.back().RowHeight = std::max(rows.back().RowHeight, h);
            rows.back().RowHeightWithLMargin = std::max(rows.back().RowHeightWithLMargin, hm);
        }
    }
    if (rows.empty())
        return 0;
    int result = FMarginBottom;
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        result += rows[i].RowHeightWithLMargin;
    return result + rows.back().RowHeight;
}

void TCustomWrap::AdvanceCursor(TWrapCursor& ACursor, int ARight, int AUsedHeight) const
{
    ACursor.X = ARight;
    ACursor.RowHeight = std::max(ACursor.RowHeight, AUsedHeight);
    ACursor.LastMarginRight = FMarginRight;
    ACursor.RowMarginBottom = std::max(ACursor.RowMarginBottom, FMarginBottom);
}

// The space runs from the cursor to the right edge, less what the rest of the row needs. A third
// keeps two 8-pixel gaps and a half keeps one: a space of 316 gives 100 or 154. Half and third
// count only with AAll, so otherwise they yield -1 unless woWidthFull is also set.
int TCustomWrap::WidthBySpace(const TRect& ARect, const TWrapCursor& ACursor, bool AAll)
{
    const int space = ARect.Right - GetFollowingRowWidth() - ACursor.X;
    if (AAll && FOptions.Contains(woWidthThird))
        return (space - 16) / 3;
    if (AAll && FOptions.Contains(woWidthHalf))
        return (space - 8) / 2;
    if (FOptions.Contains(woWidthFull))
        return space;
    return -1;
}

void TCustomWrap::Hook(const QMetaObject::Connection& AConnection)
{
    FConnections.push_back(AConnection);
}

void TCustomWrap::UnhookControls()
{
    for (const QMetaObject::Connection& c : FConnections)
        QObject::disconnect(c);
    FConnections.clear();
}

void TCustomWrap::Guarded(const std::function<void()>& AHandler)
{
    RunGuarded(AHandler);
}

// Deletes at once. The guarded pointers that other wraps hold to the widget become null.
void TCustomWrap::FreeWidget(QWidget* AWidget)
{
    delete AWidget;
}

// ---------------------------------------------------------------------------
// TCustomWrapContainer

void TCustomWrapContainer::SetReadOnly(bool AValue)
{
    // Forwarded to every child wrap, hidden ones too.
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (auto* w = dynamic_cast<TCustomWrap*>(n))
            w->SetReadOnly(AValue);
}

void TCustomWrapContainer::ApplyEnabled()
{
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (auto* w = dynamic_cast<TCustomWrap*>(n))
            w->ApplyEnabled();
}

// The row height is raised to each wrap's row content height before the wrap is placed, so the
// first wrap of a row already knows the height of the whole row. Example: row top 10, row height
// 24, bottom margin 6 put the next row's top at 40.
void TCustomWrapContainer::PlaceChildren(const TRect& ARect, TWrapCursor& ACursor)
{
    TCustomWrap* w = FirstVisibleWrap();
    while (w) {
        ACursor.RowHeight = std::max(ACursor.RowHeight, w->GetRowContentHeight());
        w->Place(ARect, ACursor);
        w = w->NextSiblingVisibleWrap();
        if (!w)
            break;
        if (w->Options().Contains(woContinuesRow)) {
            // A continuing wrap starts after the previous wrap's right margin.
            ACursor.X += ACursor.LastMarginRight;
        } else {
            ACursor.X = ARect.Left;
            ACursor.RowTop += ACursor.RowHeight + ACursor.RowMarginBottom;
            // A new row starts with an empty row state, so nothing carries over from the row
            // above.
            ACursor.LabelsHeight = 0;
            ACursor.RowHeight = 0;
            ACursor.LastMarginRight = 0;
            ACursor.RowMarginBottom = 0;
        }
    }
}

TFieldControls* TCustomWrapContainer::FieldControls() const
{
    TWrapper* w = Wrapper();
    return w ? w->WrapperFieldControls() : nullptr;
}

// ---------------------------------------------------------------------------
// TWrapper

// Wheel and resize of the scroll box.
class TWrapper::TScrollBoxFilter : public QObject
{
public:
    explicit TScrollBoxFilter(TWrapper* AOwner)
        : FOwner(AOwner)
    {
    }

    // No exception leaves this handler; any exception is logged and the event is passed on.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        try {
            QScrollArea* box = FOwner->FScrollBox;
            if (!box)
                return false;
            if (AEvent->type() == QEvent::Wheel && AWatched == box->viewport()) {
                auto* e = static_cast<QWheelEvent*>(AEvent);
                // One notch is 120 units of wheel angle, and each notch scrolls one single step,
                // downward for a negative delta. A delta under 120, such as 60, gives no notch,
                // yet the event is still accepted and consumed.
                const int notches = e->angleDelta().y() / 120;
                for (int i = 0; i < std::abs(notches); ++i)
                    box->verticalScrollBar()->triggerAction(notches < 0
                            ? QAbstractSlider::SliderSingleStepAdd
                            : QAbstractSlider::SliderSingleStepSub);
                e->accept();
                return true;
            }
            if (AEvent->type() == QEvent::Resize && AWatched == box)
                FOwner->ScrollBoxResized();
        } catch (...) {
            WriteLog(QStringLiteral("TWrapper.ScrollBox.Error"));
        }
        // Events other than the viewport's wheel go on to their target.
        return false;
    }

private:
    TWrapper* FOwner;
};

namespace {

// True for the page of a QTabWidget, which sits in the tab widget's QStackedWidget.
bool IsTabSheet(QWidget* AWidget)
{
    QWidget* stack = AWidget ? AWidget->parentWidget() : nullptr;
    return stack && qobject_cast<QStackedWidget*>(stack) && qobject_cast<QTabWidget*>(stack->parentWidget());
}

} // namespace

TWrapper::TWrapper(QWidget* AParent, TFieldControls* AFieldControls, TWrapOptions AOptions)
    : TCustomWrapContainer(AParent, AOptions)
    , FFieldControls(AFieldControls)
{
    // Without a scroll box, rows place their controls directly on the parent (see GetChildParent).
    if (AOptions.Contains(woNoScrollBox) || !AParent)
        return;
    auto* box = new QScrollArea(AParent);
    // A container, never a stop of its own: the first field gets the focus
    // and Tab goes from field to field.
    box->setFocusPolicy(Qt::NoFocus);
    box->setFrameShape(QFrame::NoFrame);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content widget is not resized by the box; Render sets its size.
    box->setWidgetResizable(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    box->setWidget(content);
    // Outside a tab page, the box takes the parent's palette and leaves its viewport unpainted.
    if (!IsTabSheet(AParent)) {
        box->setPalette(AParent->palette());
        box->viewport()->setAutoFillBackground(false);
    }
    box->setGeometry(AParent->rect());
    box->setVisible(true);
    FScrollBox = box;
    FContent = content;
    FFilter = std::make_unique<TScrollBoxFilter>(this);
    box->installEventFilter(FFilter.get());
    box->viewport()->installEventFilter(FFilter.get());
    // The box fills its parent's client area.
    class TFill : public QObject
    {
    public:
        explicit TFill(QScrollArea* ABox)
            : QObject(ABox)
            , FBox(ABox)
        {
        }
        bool eventFilter(QObject* AWatched, QEvent* AEvent) override
        {
            if (AEvent->type() == QEvent::Resize && FBox && AWatched == FBox->parentWidget())
                FBox->setGeometry(FBox->parentWidget()->rect());
            return false;
        }
        QScrollArea* FBox;
    };
    // The filter is a child of the box, so it is deleted with the box.
    AParent->installEventFilter(new TFill(box));
}

TWrapper::~TWrapper() = default;

// The pending render is cancelled first so no timer calls into a wrap being freed. The filters are
// removed from the widgets before they are freed, because the widgets belong to the parent and can
// outlive the wrapper. Clear(False) frees the child wraps but leaves their controls.
void TWrapper::BeforeDestruction()
{
    CancelPostRender();
    if (FScrollBox && FFilter) {
        FScrollBox->removeEventFilter(FFilter.get());
        if (QWidget* vp = FScrollBox->viewport())
            vp->removeEventFilter(FFilter.get());
    }
    FFilter.reset();
    Clear(false);
    TCustomWrapContainer::BeforeDestruction();
}

QWidget* TWrapper::GetChildParent()
{
    if (FScrollBox)
        return FContent;
    return Parent();
}

int TWrapper::RenderArea(int AWidth, int AHeight, int ATop)
{
    // AHeight gives the bottom edge of the content rectangle, and ATop shifts the whole area down.
    const TRect r { PaddingLeft(), ATop + PaddingTop(), AWidth - PaddingRight(), AHeight - PaddingBottom() };
    TWrapCursor c;
    c.X = r.Left;
    c.RowTop = r.Top;
    Place(r, c);
    // The returned value is the bottom of the last row plus the bottom padding. Example: last row
    // top 100, height 20, padding 8 give 128.
    return c.RowTop + c.RowHeight + PaddingBottom();
}

void TWrapper::Render(bool AForceRedraw)
{
    if (FScrollBox) {
        QScrollArea* box = FScrollBox;
        const int w = box->width();
        const int h = box->height();
        // The first pass uses the full width of the box.
        int used = RenderArea(w, h, 0);
        int width = w;
        if (used > h) {
            // The vertical bar comes up: lay out again in the narrower
            // client area (the area less the bar, as the box lays it out).
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // Example: a box 400 wide and 300 high with 350 used shows the bar and lays out again
            // at 400 less the bar's hinted width. A zero hint keeps the first layout.
            width = w - box->verticalScrollBar()->sizeHint().width();
            if (width < w)
                used = RenderArea(width, h, 0);
        } else {
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        if (FContent)
            FContent->resize(std::max(0, width), std::max(0, used));
    } else if (QWidget* p = Parent()) {
        const bool change = Options().Contains(woChangeParentHeight);
        // With woChangeParentHeight the layout is unbounded in height, and the parent then takes
        // the height used.
        const int h = change ? INT_MAX : p->height();
        const int used = RenderArea(p->width(), h, 0);
        if (change)
            p->resize(p->width(), std::max(0, used));
    }
    // Resizes trigger a layout only once a first Render has run.
    FTrackResize = true;
    if (AForceRedraw)
        if (QWidget* cp = GetChildParent())
            cp->update();
}

void TWrapper::ScrollBoxResized()
{
    if (FTrackResize)
        Render(false);
}

void TWrapper::PostRender()
{
    QWidget* owner = GetChildParent();
    if (!owner)
        return;
    FRenderOwner = owner;
    // The owner is kept so that CancelPostRender can find the deferred call's timer.
    DeferCall(owner, 55, this, &TWrapper::DeferredRender);
}

void TWrapper::DeferredRender(TPostProcTimer*)
{
    // Guarded so that an exception from the layout never leaves the timer callback.
    Guarded([this] { Render(true); });
}

void TWrapper::CancelPostRender()
{
    if (!FRenderOwner)
        return;
    // Deletes only the render owner's direct-child timers whose callback object is this wrapper.
    for (QObject* child : FRenderOwner->findChildren<QObject*>(Qt::FindDirectChildrenOnly))
        if (auto* t = dynamic_cast<TPostProcTimer*>(child); t && t->Proc().Object == static_cast<void*>(this))
            delete t;
}

void TWrapper::Clear(bool AFreeControls)
{
    if (AFreeControls) {
        // Tracking is off while controls are freed, so resizes caused by freeing do not lay out
        // again. The earlier setting is restored afterwards.
        const bool track = FTrackResize;
        FTrackResize = false;
        FreeControls();
        FTrackResize = track;
    }
    ClearSub();
}

void TWrapper::ExpandValuedOwners()
{
    // Walks the descendants in tree order and stops at the first node outside this wrapper's
    // subtree.
    for (TNode* n = FirstSub(); n && IsOwnerOf(n); n = n->NextAbsolute())
        if (auto* w = dynamic_cast<TCustomWrap*>(n); w && w->HasValue())
            w->ExpandOwners();
}
