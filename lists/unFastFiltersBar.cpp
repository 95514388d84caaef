/*
 * Implements the quick-filter bar and its items. A click on a button reaches ButtonClick, which
 * reads the item from the button's tag and either resets the item or opens its popup. Each change
 * in the popup flows through SetGridFilter into the bar's OnFiltering, OnFilter and OnFiltered
 * events, then into RefreshButtons. RefreshButtons reuses or creates one button per visible item,
 * plus a reset button for each active one, and then places the bar through RefreshBounds.
 * BeginUpdate/EndUpdate defer rebuilds, and a resize watcher on the bar and its container
 * re-places the bar whenever either changes size.
 */
#include "lists/unFastFiltersBar.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baButtonsControl.h"
#include "controls/baStyledPainter.h"
#include "engine/unQelField.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelTable.h"
#include "generated/cuIconNames.h"
#include "lists/unFilterPopupForm.h"
#include "lists/unGridFilters.h"
#include "shell/base/unGlobal.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

namespace {

// A reset button is recognised by this image together with an empty caption. Main buttons always
// get image -1 in RefreshButtons, so they never match.
constexpr int ResetImageIndex = Icon16::Clear;
constexpr int MainButtonMaxWidth = 140;
constexpr int ResetButtonWidth = 24;

const TLocalizedText SResetFilterHint { u"Reset the filter %1", u"Сбросить фильтр %1" };

// Re-places the bar when the bar or its container changes size.
class TBarResizeWatcher : public QObject
{
public:
    TBarResizeWatcher(TFastFiltersBar* ABar, QObject* AParent)
        : QObject(AParent)
        , FBar(ABar)
    {
    }
    bool eventFilter(QObject* AObject, QEvent* AEvent) override
    {
        // setGeometry in RefreshBounds resizes the button bar, which is itself watched. The flag
        // keeps that Resize from entering RefreshBounds again while it is still running.
        if (AEvent->type() == QEvent::Resize && !FPlacing) {
            FPlacing = true;
            RunGuarded([this] { FBar->RefreshBounds(); });
            FPlacing = false;
        }
        // The event is never consumed; the watcher only observes.
        return QObject::eventFilter(AObject, AEvent);
    }

private:
    TFastFiltersBar* FBar;
    bool FPlacing = false;
};

bool IsResetButton(TDifButton* AButton)
{
    return AButton->ImageIndex() == ResetImageIndex && AButton->Caption().isEmpty();
}

} // namespace

// ---------------------------------------------------------------------------
// Drawing a caption that does not fit

double FadingCaptionOpaqueTo(int AWidth)
{
    // Worked examples: a width of 140 gives 0.85; a width of 40 gives 0.85 - 40/80 = 0.35; a width
    // of 8 gives -0.05, which the clamp raises to 0, so the fade starts at the left edge.
    double result = 0.85;
    if (AWidth <= 80)
        result = 0.85 - double(80 - AWidth) / 80.0;
    return std::clamp(result, 0.0, 1.0);
}

bool DrawFadingCaption(TCanvas* ACanvas, const TRect& ACaptionRect, int AButtonRight, const QString& ACaption)
{
    const QFont font = ACanvas->Font().ToQFont();
    const QFontMetrics metrics(font);
    // One pixel of slack: a caption up to one pixel wider than the rectangle still counts as
    // fitting and is left to the default drawing.
    if (metrics.horizontalAdvance(ACaption) <= ACaptionRect.Width() + 1)
        return false;
    TRect r = ACaptionRect;
    r.Left -= 2;
    // Keeping the rectangle at least one pixel wide gives the gradient a nonzero length.
    r.Right = std::max(AButtonRight, r.Left + 1);
    const QColor color = TColorToQColor(StyleColorToRGB(ACanvas->Font().Color()));
    QColor clear = color;
    clear.setAlpha(0);
    QLinearGradient gradient(r.Left, 0, r.Right, 0);
    gradient.setColorAt(0, color);
    gradient.setColorAt(FadingCaptionOpaqueTo(r.Width()), color);
    gradient.setColorAt(1, clear);
    QPainter& painter = ACanvas->Painter();
    painter.save();
    painter.setFont(font);
    painter.setPen(QPen(QBrush(gradient), 1));
    const QRect rect(r.Left, r.Top, r.Width(), r.Height());
    // IntersectClip keeps any clip already set on the painter, while TextDontClip lets this
    // rectangle alone cut the text at the button's end.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawText(
        rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, ACaption);
    painter.restore();
    return true;
}

// ---------------------------------------------------------------------------
// TPopItem

TFastFiltersBar* TPopItem::Bar() const
{
    return dynamic_cast<TFastFiltersBar*>(Owner());
}

void TPopItem::SetGridFilter(TGridFilter* AFilter)
{
    // With no filter before and none after, nothing happens and no events fire.
    if (!FGridFilter && !AFilter)
        return;
    TFastFiltersBar* bar = Bar();
    if (bar && bar->OnFiltering)
        bar->OnFiltering(bar);
    TGridFilter* old = FGridFilter;
    // The item's pointer is cleared before freeing, so it never points at a freed filter. Passing
    // the current filter again keeps it.
    if (old && old != AFilter) {
        FGridFilter = nullptr;
        FreeObject(old);
    }
    FGridFilter = AFilter;
    // OnFilter fires only with a new filter; passing nullptr yields just OnFiltering and
    // OnFiltered.
    if (AFilter && bar && bar->OnFilter)
        bar->OnFilter(bar, this, AFilter);
    if (bar && bar->OnFiltered)
        bar->OnFiltered(bar);
    if (bar)
        bar->RefreshButtons();
}

void TPopItem::Reset()
{
    TFastFiltersBar* bar = Bar();
    if (bar && bar->OnFiltering)
        bar->OnFiltering(bar);
    TGridFilter* filter = FGridFilter;
    // OnReset still receives the live filter, so the owner can take it out of its list before it
    // is freed.
    if (bar && bar->OnReset)
        bar->OnReset(bar, this, filter);
    FGridFilter = nullptr;
    FreeObject(filter);
    if (bar && bar->OnFiltered)
        bar->OnFiltered(bar);
    if (bar)
        bar->RefreshButtons();
}

TFilterPopupForm* TPopItem::FilterPopupForm() const
{
    // FFilterPopupForm is a QPointer, so this returns nullptr once the popup has freed itself.
    return static_cast<TFilterPopupForm*>(FFilterPopupForm.data());
}

void TPopItem::Popup(TDifButton* AButton, int AX, int AY)
{
    TFastFiltersBar* bar = Bar();
    // Only one popup per item: a click while the popup is open does nothing.
    if (!bar || !bar->ButtonsControl() || FilterPopupForm())
        return;
    AButton->SetForceState({ psPressed });
    auto* form = new TFilterPopupForm(bar->ButtonsControl());
    FFilterPopupForm = form;
    // If initialization throws, the form is discarded, the button is released and the exception
    // passes on.
    try {
        InitializePopupForm(form);
        if (FGridFilter)
            form->ShowFilterValues(FGridFilter);
    } catch (...) {
        FFilterPopupForm = nullptr;
        form->deleteLater();
        if (FButton)
            FButton->SetForceState({});
        throw;
    }
    // The handlers capture this and are attached only after initialization succeeds; PopupHiding
    // and BeforeDestruction clear them again.
    form->OnFilterChange = [this](TFilterPopupForm*) { PopupFilterChange(); };
    form->OnHiding = [this](TFilterPopupForm*) { PopupHiding(); };
    form->Popup(AX, AY);
}

void TPopItem::PopupFilterChange()
{
    if (TFilterPopupForm* form = FilterPopupForm())
        SetGridFilter(form->ApplyFilterValues());
}

void TPopItem::PopupHiding()
{
    if (TFilterPopupForm* form = FilterPopupForm()) {
        // Detaching the handlers stops a closing form from calling back into the item.
        form->OnFilterChange = nullptr;
        form->OnHiding = nullptr;
    }
    FFilterPopupForm = nullptr;
    if (FButton)
        FButton->SetForceState({});
}

void TPopItem::BeforeDestruction()
{
    // An open popup no longer reports to the item.
    if (TFilterPopupForm* form = FilterPopupForm()) {
        form->OnFilterChange = nullptr;
        form->OnHiding = nullptr;
        form->close();
    }
    FFilterPopupForm = nullptr;
    FButton = nullptr;
    // A filter that no list took is the item's own.
    if (FGridFilter && !FGridFilter->Owner())
        FreeObject(FGridFilter);
    FGridFilter = nullptr;
    TNode::BeforeDestruction();
}

// ---------------------------------------------------------------------------
// TFieldPopItem

bool TFieldPopItem::Visible() const
{
    // Several fields, a field that is not a reference, or a reference without a target all keep
    // the item visible.
    if (FFields.size() != 1)
        return true;
    auto* ref = dynamic_cast<TQelCustomRefField*>(FFields.front());
    if (!ref || !ref->RefTo())
        return true;
    // A reference of our own while the count is read, given back at once:
    // the check leaves no reference behind.
    TQelTable* table = ref->RefTo();
    TReadBracket read(table);
    const bool any = table->RecordCount() > 0;
    read.End();
    return any;
}

void TFieldPopItem::InitializePopupForm(TFilterPopupForm* AForm)
{
    AForm->Initialize(FFields);
}

// ---------------------------------------------------------------------------
// TSpecialPopItem

void TSpecialPopItem::InitializePopupForm(TFilterPopupForm* AForm)
{
    switch (FKind) {
    case fkString:
        AForm->InitializeAsString(FAcceptEmptyValues);
        break;
    case fkBoolean:
        AForm->InitializeAsBoolean();
        break;
    case fkEnum:
        AForm->InitializeAsEnum(FEnum, FAcceptEmptyValues);
        break;
    case fkNumber:
        AForm->InitializeAsNumber(FAcceptEmptyValues);
        break;
    case fkRef:
        // The popup takes the single reference field as a one-element list.
        AForm->InitializeAsRef({ FRefField }, FAcceptEmptyValues, FAcceptArrayMode);
        break;
    case fkDate:
        AForm->InitializeAsDate(FDatePast, FDateFuture, false, FAcceptEmptyValues);
        break;
    case fkTime:
        AForm->InitializeAsTime(FAcceptEmptyValues);
        break;
    case fkTableName:
        AForm->InitializeAsTableName(nullptr, FAcceptEmptyValues);
        break;
    case fkCustom:
        break;
    }
}

// ---------------------------------------------------------------------------
// TFastFiltersBar

TOwnedPtr<TFastFiltersBar> TFastFiltersBar::CreateEx(QWidget* AContainer)
{
    TOwnedPtr<TFastFiltersBar> bar = New<TFastFiltersBar>();
    bar->FContainer = AContainer;
    auto* control = new TButtonsControl(AContainer);
    control->setObjectName(QStringLiteral("FastFiltersBar"));
    // The control starts hidden; RefreshButtons shows it only once it has buttons.
    control->SetDirection(bdHorzAutoStretched);
    if (TGlobal* global = Global())
        control->SetPainter(global->spFastFilter());
    control->SetOptions({ bcoAutoHeight, bcoAllowHintsFromCaptions, bcoButtonsAlignRight });
    control->setAttribute(Qt::WA_AlwaysShowToolTips);
    control->hide();
    TFastFiltersBar* self = bar.get();
    // Captures the bar by raw pointer. The control holding this lambda is deleted in the bar's
    // BeforeDestruction.
    control->OnButtonClick = [self](TCustomButtonsControl* ASender, TDifButton* AButton) {
        self->ButtonClick(ASender, AButton);
    };
    // When the caption does not fit, it is drawn faded and AHandled suppresses the default
    // drawing.
    control->OnCustomDrawCaption = [](TCustomButtonsControl*, TDifButton* AButton, TCanvas* ACanvas,
                                       TRect& ACaptionRect, QString& ACaption, bool& AHandled) {
        if (DrawFadingCaption(ACanvas, ACaptionRect, AButton->BoundsRect().Right, ACaption))
            AHandled = true;
    };
    bar->FButtonsControl = control;
    // The watcher is a child of the control, so it is deleted with the control. It watches both
    // the control and the container.
    bar->FResizeWatcher = new TBarResizeWatcher(self, control);
    control->installEventFilter(bar->FResizeWatcher);
    if (AContainer)
        AContainer->installEventFilter(bar->FResizeWatcher);
    // This first rebuild, with no items yet, leaves the control hidden.
    bar->RefreshButtons();
    return bar;
}

void TFastFiltersBar::BeforeDestruction()
{
    // The items (and their open popups) go before the button bar.
    BeginUpdate();
    ClearSub();
    // Only the container needs the filter removed explicitly; FContainer reads as null if the
    // container is already gone.
    if (FContainer && FResizeWatcher)
        FContainer->removeEventFilter(FResizeWatcher);
    FResizeWatcher = nullptr;
    delete FButtonsControl;
    FButtonsControl = nullptr;
    TNode::BeforeDestruction();
}

void TFastFiltersBar::ButtonClick(TCustomButtonsControl*, TDifButton* AButton)
{
    // The tag holds the item pointer that RefreshButtons stored on both the main and the reset
    // button.
    auto* item = reinterpret_cast<TPopItem*>(AButton->Tag());
    if (!item)
        return;
    if (IsResetButton(AButton)) {
        item->Reset();
        return;
    }
    // The popup opens at the button's bottom-left corner, in screen coordinates.
    const TPoint corner = AButton->ClientToScreen(TPoint { 0, AButton->BoundsRect().Height() });
    item->Popup(AButton, corner.X, corner.Y);
}

TFieldPopItem* TFastFiltersBar::Add(const std::vector<TQelField*>& AFields)
{
    TOwnedPtr<TFieldPopItem> item = New<TFieldPopItem>();
    item->SetFields(AFields);
    // The caption is taken only when the first field exists.
    if (!AFields.empty() && AFields.front())
        item->SetCaption(AFields.front()->Caption());
    return AdoptSub(std::move(item));
}

TSpecialPopItem* TFastFiltersBar::AddDate(
    const QString& ACaption, bool APast, bool AFuture, bool AAcceptEmptyValues)
{
    TOwnedPtr<TSpecialPopItem> item = New<TSpecialPopItem>();
    item->SetCaption(ACaption);
    item->SetKind(fkDate);
    item->SetDatePast(APast);
    item->SetDateFuture(AFuture);
    item->SetAcceptEmptyValues(AAcceptEmptyValues);
    return AdoptSub(std::move(item));
}

void TFastFiltersBar::Clear()
{
    // Removing every item inside one lock produces a single rebuild at the end.
    BeginUpdate();
    ClearSub();
    EndUpdate();
}

void TFastFiltersBar::EndUpdate()
{
    // Unmatched calls never push the count below zero.
    if (FLockCount > 0)
        --FLockCount;
    if (FLockCount == 0 && FNeedRefreshButtons)
        RefreshButtons();
}

void TFastFiltersBar::RefreshButtons()
{
    // While locked, a rebuild is only noted; the outermost EndUpdate performs it.
    if (FLockCount > 0) {
        FNeedRefreshButtons = true;
        return;
    }
    FNeedRefreshButtons = false;
    // The count rises even when there is no control.
    ++FRefreshCount;
    if (!FButtonsControl)
        return;
    TGlobal* global = Global();
    TDifButtons& buttons = FButtonsControl->Buttons();
    int index = 0;
    buttons.BeginUpdate();
    try {
        // Buttons are reused by position, and new ones are appended only when the existing ones
        // run out. Example: three visible items with the second active give main, main, reset,
        // main, which is four buttons.
        auto next = [&]() {
            TDifButton* button = index < buttons.Count() ? buttons[index] : buttons.Add();
            ++index;
            return button;
        };
        for (TNode* n = FirstSub(); n; n = n->NextSibling()) {
            auto* item = static_cast<TPopItem*>(n);
            // Cleared for every item, so a hidden item ends up with no button.
            item->FButton = nullptr;
            if (!item->Visible())
                continue;
            const bool active = item->FilterActive();
            TDifButton* button = next();
            button->SetCaption(item->Caption());
            // Every property is set again because a reused button may previously have served as a
            // reset button.
            button->SetImageIndex(-1);
            button->SetHint(QString());
            button->SetWidth(0);
            button->SetMinWidth(0);
            button->SetMaxWidth(MainButtonMaxWidth);
            button->SetPainter(active && global ? global->spFastFilterActive() : nullptr);
            button->SetTag(reinterpret_cast<qintptr>(item));
            // The main button stays pressed while its popup is open.
            button->SetForceState(
                item->FilterPopupForm() ? TPainterClientStates { psPressed } : TPainterClientStates {});
            item->FButton = button;
            if (active) {
                TDifButton* reset = next();
                reset->SetCaption(QString());
                reset->SetImageIndex(ResetImageIndex);
                reset->SetHint(FormatLocalizedString(SResetFilterHint, { item->Caption() }));
                reset->SetMaxWidth(0);
                reset->SetMinWidth(0);
                reset->SetWidth(ResetButtonWidth);
                reset->SetPainter(global ? global->spFastFilterReset() : nullptr);
                reset->SetTag(reinterpret_cast<qintptr>(item));
                reset->SetForceState({});
            }
        }
        // Trailing buttons left over from a longer earlier layout are deleted.
        while (buttons.Count() > index)
            buttons.Delete(buttons.Count() - 1);
    } catch (...) {
        // The buttons' update is ended on failure as well before the exception passes on.
        buttons.EndUpdate();
        throw;
    }
    buttons.EndUpdate();
    // Hiding the control makes the RefreshBounds call that follows return at once.
    FButtonsControl->setVisible(buttons.Count() > 0);
    RefreshBounds();
}

void TFastFiltersBar::RefreshBounds()
{
    if (!FButtonsControl || FButtonsControl->isHidden())
        return;
    // Without a container, the bar keeps its width and starts at 16 px.
    int left = 16;
    int width = FButtonsControl->width();
    if (FContainer) {
        auto visibleChild = [this](const char* AName) -> QWidget* {
            QWidget* child
                = FContainer->findChild<QWidget*>(QLatin1String(AName), Qt::FindDirectChildrenOnly);
            return child && !child->isHidden() ? child : nullptr;
        };
        QWidget* anchor = visibleChild("bc1");
        if (!anchor)
            anchor = visibleChild("tbr1");
        if (anchor) {
            const QMargins margins = anchor->contentsMargins();
            // Example: an anchor at x 0, width 200, with margins of 4 and 4 gives left = 200 + 8 +
            // 8 = 216; a container 800 wide then leaves a width of 584.
            left = anchor->x() + anchor->width() + margins.left() + margins.right() + 8;
        }
        width = std::max(0, FContainer->width() - left);
    }
    // The automatic height follows the arrangement at the new width.
    for (int pass = 0; pass < 2; ++pass) {
        const int height = FButtonsControl->AutoSizeFor().height();
        // The bar's bottom edge stays at FBottom.
        if (FButtonsControl->geometry() == QRect(left, FBottom - height, width, height))
            break;
        FButtonsControl->setGeometry(left, FBottom - height, width, height);
    }
}

bool TFastFiltersBar::AnyFilterActive() const
{
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (static_cast<TPopItem*>(n)->FilterActive())
            return true;
    return false;
}

bool TFastFiltersBar::AnyItemVisible() const
{
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (static_cast<TPopItem*>(n)->Visible())
            return true;
    return false;
}

void TFastFiltersBar::SetBottom(int AValue)
{
    // An unchanged value causes no re-placement.
    if (FBottom == AValue)
        return;
    FBottom = AValue;
    RefreshBounds();
}

void TFastFiltersBar::SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub)
{
    TNode::SubLocationChanged(AAddedSub, ARemovedSub);
    // Every added or removed item rebuilds the buttons, or only notes the rebuild while the bar is
    // locked.
    RefreshButtons();
}
