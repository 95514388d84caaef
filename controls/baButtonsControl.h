// The button bar: an owner-drawn bar of light-weight buttons. The items
// (TDifButton in TDifButtons) are not widgets but entries the bar measures,
// arranges and draws itself through the painter model: push buttons,
// buttons with a drop-down menu, pure drop-down buttons and separators,
// horizontally or vertically, wrapping, stretching or scrolling; grouped
// so that one of a group stays checked, bound to actions, with hints.
//
// The geometry is in baButtonsArrange (pure functions); this unit is the
// collection, the items' painter clients and the widget.
//
// Ownership: the bar owns its items and background; painters, actions and
// menus are referenced and forgotten when they are destroyed. Each item's
// painter client unregisters from its painter when destroyed. No exception
// leaves an event handler (RunGuarded). User interface thread only.
#pragma once

#include "common/ui/cuUiUtils.h"
#include "controls/baBorderedControl.h"
#include "controls/baButtonsArrange.h"
#include "controls/baPainters.h"

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class TCustomAction;
class TCustomButtonsControl;
class TDifButton;
class TDifButtons;
class TUserWinButton;

enum TDifButtonStyle { bsButton, bsButtonWithDropDown, bsDropDown, bsSeparator };
using TDifButtonStyles = TSet<TDifButtonStyle, 8>;

// The item's state, caption and image for the painter.
class TDifPainterClient : public TControlPainterClient
{
public:
    explicit TDifPainterClient(TDifButton* AButton)
        : FDifButton(AButton)
    {
    }
    // Leaves the painter's notifier.
    ~TDifPainterClient() override;

    TDifButton* DifButton() const { return FDifButton; }

    void AfterDraw(TCanvas* ACanvas, const TRect& ARect) override;
    void CustomDrawCaption(TCanvas* ACanvas, TRect& ARect, bool& AHandled, QString& ACaption) override;
    void CustomDrawImage(TCanvas* ACanvas, TRect& ARect, bool& AHandled, int AImageIndex) override;
    // Adds psDisabled while the bar is disabled.
    TPainterClientStates GetActualState() override;
    // The item's painter, else the bar's.
    TPainter* GetPainter() override;
    // pdfNoFocusFrame once the bar was entered by the mouse.
    TPainterDrawFlags GetDrawFlags() override;
    // clNone on the parent's background, else the bar's colour.
    TColor GetParentColor() override;
    // A down arrow at the right of the drop-down styles.
    TSignAt GetSignAt(TSignPlace APlace) override;
    // Updates the item in its collection.
    void Changed(int AFlags) override;

    // Listens to the item's own painter (nil: none).
    void LinkPainter(TPainter* APainter);

private:
    void PainterNotify(TNotifier* ASender, TNotify* AFirstNotify);

    TDifButton* FDifButton;
    TPainter* FLinkedPainter = nullptr;
};

// Follows an action: caption, checked, enabled, group index, hint, image
// index and visible pass to the item while the item's value equals the
// action's previous one.
class TDifButtonActionLink
{
public:
    TDifButtonActionLink(TDifButton* AClient, QAction* AAction);
    ~TDifButtonActionLink();
    TDifButtonActionLink(const TDifButtonActionLink&) = delete;
    TDifButtonActionLink& operator=(const TDifButtonActionLink&) = delete;

    QAction* Action() const { return FAction; }
    // The values the action had when last seen.
    struct TValues
    {
        QString Caption;
        bool Checked = false;
        bool Enabled = true;
        int GroupIndex = 0;
        QString Hint;
        int ImageIndex = -1;
        bool Visible = true;
    };
    static TValues ValuesOf(QAction* AAction);
    // Takes the action's values: all of them, or with ACheckDefaults only
    // those the item still holds at their defaults.
    void ActionChange(bool ACheckDefaults);
    // Whether an item property follows the action now.
    bool IsCaptionLinked() const;
    bool IsCheckedLinked() const;
    bool IsEnabledLinked() const;
    bool IsGroupIndexLinked() const;
    bool IsHintLinked() const;
    bool IsImageIndexLinked() const;
    bool IsVisibleLinked() const;

private:
    void ActionChanged();

    TDifButton* FClient;
    QPointer<QAction> FAction;
    TValues FLast;
    QMetaObject::Connection FChanged;
    QMetaObject::Connection FDestroyed;
};

class TDifButton
{
    friend class TDifButtons;
    friend class TDifButtonActionLink;
    friend class TDifPainterClient;
    friend class TCustomButtonsControl;

public:
    ~TDifButton();
    TDifButton(const TDifButton&) = delete;
    TDifButton& operator=(const TDifButton&) = delete;

    TDifButtons* Collection() const { return FCollection; }
    TCustomButtonsControl* ButtonsControl() const;
    TCustomButtonsControl* GetButtonsControl() const { return ButtonsControl(); }
    TDifPainterClient* Client() const { return FClient.get(); }
    int Index() const;

    QAction* Action() const;
    // Binds the item to the action (nil frees the link).
    void SetAction(QAction* AValue);
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool AValue);
    QString Caption() const { return FClient->Caption(); }
    QString GetCaption() const { return Caption(); }
    void SetCaption(const QString& AValue);
    QMenu* DropdownMenu() const { return FDropdownMenu; }
    void SetDropdownMenu(QMenu* AValue) { FDropdownMenu = AValue; }
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int AValue);
    bool Checked() const { return FClient->Checked(); }
    // The group rule: outside a group never checked; a checked item stays
    // checked unless AllowAllUp; checking one unchecks the rest.
    void SetChecked(bool AValue);
    bool Enabled() const { return FClient->Enabled(); }
    bool GetEnabled() const { return Enabled(); }
    void SetEnabled(bool AValue);
    int Height() const { return FHeight; }
    void SetHeight(int AValue);
    QString Hint() const { return FHint; }
    void SetHint(const QString& AValue) { FHint = AValue; }
    int ImageIndex() const { return FClient->ImageIndex(); }
    int GetImageIndex() const { return ImageIndex(); }
    void SetImageIndex(int AValue);
    int MaxHeight() const { return FMaxHeight; }
    int MaxWidth() const { return FMaxWidth; }
    int MinHeight() const { return FMinHeight; }
    int MinWidth() const { return FMinWidth; }
    void SetMaxHeight(int AValue) { SetConstraint(0, AValue); }
    void SetMaxWidth(int AValue) { SetConstraint(1, AValue); }
    void SetMinHeight(int AValue) { SetConstraint(2, AValue); }
    void SetMinWidth(int AValue) { SetConstraint(3, AValue); }
    // By index: 0 maximal height, 1 maximal width, 2 minimal height,
    // 3 minimal width (0 = no limit). A maximum below the minimum lowers
    // the minimum; a minimum above a non-zero maximum raises the maximum.
    void SetConstraint(int AIndex, int AValue);
    TPainter* Painter() const { return FPainter; }
    void SetPainter(TPainter* AValue);
    TDifButtonStyle Style() const { return FStyle; }
    void SetStyle(TDifButtonStyle AValue);
    qintptr Tag() const { return FTag; }
    void SetTag(qintptr AValue) { FTag = AValue; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool AValue);
    int Width() const { return FWidth; }
    void SetWidth(int AValue);
    TPainterClientStates ForceState() const { return FClient->ForceState(); }
    void SetForceState(TPainterClientStates AValue);
    TPainterClientStates State() const { return FClient->State(); }

    // Where the item is, in bar client coordinates.
    const TRect& BoundsRect() const { return FBoundsRect; }
    // The measured size.
    TPoint OriginalSize() const { return FOriginalSize; }

    // Copies action, AllowAllUp, caption, group index, checked, drop-down
    // menu, enabled, height, hint, image index, style, visible, width and
    // OnClick.
    void Assign(const TDifButton& ASource);
    // "-" for a separator, else the caption, else the collection's default.
    QString GetDisplayName() const;

    // Nothing when disabled; a grouped item toggles Checked; then OnClick,
    // else the action; last the bar's button-click.
    void Click();
    // The point lies in BoundsRect.
    bool HitTest(const TPoint& AP) const { return FBoundsRect.Contains(AP); }
    // AP relative to the item's top-left corner, in screen coordinates.
    TPoint ClientToScreen(const TPoint& AP) const;

    std::function<void(TDifButton*)> OnClick;

private:
    explicit TDifButton(TDifButtons* ACollection);
    void UpdateExclusive();
    void Changed(bool AllItems);

    TDifButtons* FCollection;
    std::unique_ptr<TDifButtonActionLink> FActionLink;
    std::unique_ptr<TDifPainterClient> FClient;
    TRect FBoundsRect;
    TPoint FOriginalSize;
    QPointer<QMenu> FDropdownMenu;
    int FGroupIndex = 0;
    int FHeight = 0;
    QString FHint;
    bool FAllowAllUp = false;
    TPainter* FPainter = nullptr;
    TDifButtonStyle FStyle = bsButton;
    qintptr FTag = 0;
    bool FVisible = true;
    int FMinWidth = 0;
    int FMaxWidth = 0;
    int FMinHeight = 0;
    int FMaxHeight = 0;
    int FWidth = 0;
};

class TDifButtons
{
    friend class TDifButton;

public:
    explicit TDifButtons(TCustomButtonsControl* AButtonsControl)
        : FButtonsControl(AButtonsControl)
    {
    }
    ~TDifButtons();
    TDifButtons(const TDifButtons&) = delete;
    TDifButtons& operator=(const TDifButtons&) = delete;

    TCustomButtonsControl* ButtonsControl() const { return FButtonsControl; }
    int Count() const { return int(FItems.size()); }
    // Adds items at the end or frees the last ones; negative counts as 0.
    void SetCount(int AValue);
    TDifButton* Add();
    // A new item bound to the action.
    TDifButton* AddAction(QAction* AAction);
    // A new separator.
    TDifButton* AddSeparator();
    TDifButton* GetItem(int AIndex) const { return FItems.at(size_t(AIndex)).get(); }
    TDifButton* operator[](int AIndex) const { return GetItem(AIndex); }
    int IndexOf(const TDifButton* AButton) const;
    void Delete(int AIndex);
    void Clear();

    // The first visible item whose bounds hold the point; nil when that is
    // a separator and AIgnoreSeparators, or disabled and AIgnoreDisabled.
    TDifButton* ButtonAtPos(const TPoint& AP, bool AIgnoreDisabled, bool AIgnoreSeparators) const;
    // The next (previous) item after (before) AButton, or from the first
    // (last) for nil, whose style is in AStyles and, with AVisibleOnly,
    // that is visible; nil when none.
    TDifButton* GetNext(
        TDifButtonStyles AStyles, bool AVisibleOnly, TDifButton* AButton, bool AGoForward) const;

    // Changes between the two run one update at the end.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

private:
    // Tells the bar: one item (nil: all) changed.
    void Update(TDifButton* AItem);

    TCustomButtonsControl* FButtonsControl;
    std::vector<std::unique_ptr<TDifButton>> FItems;
    int FUpdateCount = 0;
    bool FPendingUpdate = false;
};

using TBCButtonEvent = std::function<void(TCustomButtonsControl* ASender, TDifButton* AButton)>;
using TBCGetButtonHintEvent
    = std::function<void(TCustomButtonsControl* ASender, TDifButton* AButton, QString& AHintStr)>;

class TCustomButtonsControl : public TBorderedControl
{
    Q_OBJECT
    friend class TDifButton;
    friend class TDifButtons;
    friend class TDifPainterClient;

public:
    // 185 x 41, parent background, no items.
    explicit TCustomButtonsControl(QWidget* AParent = nullptr);
    // Drops the painter links, frees the items and the background.
    ~TCustomButtonsControl() override;

    TBackground& Background() { return *FBackground; }
    TDifButtons& Buttons() { return *FButtons; }
    TButtonsDirection Direction() const { return FDirection; }
    void SetDirection(TButtonsDirection AValue);
    TButtonsControlOptions Options() const { return FOptions; }
    void SetOptions(TButtonsControlOptions AValue);
    TPadding& Padding() { return FPadding; }
    TPainter* Painter() const { return FPainter; }
    void SetPainter(TPainter* AValue);
    TPainter* ScrollPainter() const { return FScrollPainter; }
    void SetScrollPainter(TPainter* AValue);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int AValue);
    bool ParentBackground() const { return FParentBackground; }
    void SetParentBackground(bool AValue);
    // How the bar is docked in its parent; only the automatic size reads
    // it (placing the bar is the parent's layout's work).
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign AValue);
    // On while bcoAutoWidth or bcoAutoHeight is set.
    bool AutoSize() const { return FAutoSize; }

    TDifButton* FocusedButton() const { return FFocusedButton; }
    void SetFocusedButton(TDifButton* AValue);
    TDifButton* HotButton() const { return FHotButton; }
    // The old hot item loses psHot, the new one gains it.
    void SetHotButton(TDifButton* AValue);
    TDifButton* LastDropDownMenuButton() const { return FLastDropDownMenuButton; }
    // A drop-down menu is open.
    bool DropdownMode() const { return FDropdownMode; }
    bool EnteredByMouse() const { return FEnteredByMouse; }

    int ScrollOffset() const { return FScrollOffset; }
    void SetScrollOffset(int AValue);
    TUserWinButton* ButtonPrev() const { return FButtonPrev; }
    TUserWinButton* ButtonNext() const { return FButtonNext; }

    // Measures an item (invisible 0 x 0, separators 8 without a size,
    // others by their painter client), within its constraints.
    virtual TPoint GetButtonSize(TDifButton* AButton);
    // Stores the measured size; whether it changed.
    bool UpdateButtonSize(TDifButton* AButton);
    bool UpdateButtonSizes();
    // Lays the items out; whether any bounds changed (true without items).
    bool ArrangeButtons();
    // After a change: when the arrangement moved anything, the automatic
    // size, the scroll buttons, a repaint and the arrange event.
    void Rearrange();
    // The size the bar takes by itself (bcoAutoWidth / bcoAutoHeight).
    QSize AutoSizeFor() const;
    // Opens the item's drop-down menu; returns when it has closed.
    void DropDown(TDifButton* AButton);
    // The hint of the item under the client point (HintStr empty: none).
    void ButtonHintAt(const QPoint& AClientPoint, bool& ACanShow, THintInfo& AInfo);
    // The size grip square in client coordinates (empty when none shows).
    TRect SizeGripRect() const;

    std::function<void(TCustomButtonsControl*, TDifButton*, TCanvas*)> OnAfterDraw;
    std::function<void(TCustomButtonsControl*, TDifButton*, TRect&)> OnButtonBoundsRect;
    std::function<void(TCustomButtonsControl*, TDifButton*, TCanvas*, TRect& ACaptionRect, QString& ACaption,
        bool& AHandled)>
        OnCustomDrawCaption;
    std::function<void(
        TCustomButtonsControl*, TDifButton*, TCanvas*, TRect& AImageRect, int AImageIndex, bool& AHandled)>
        OnCustomDrawImage;

protected:
    virtual void DoArrangeButtons() { }
    virtual void DoButtonClick(TDifButton*) { }
    virtual void DoGetButtonHint(TDifButton*, QString&) { }

    void DoShowHint(bool& ACanShow, THintInfo& AHintInfo) override;
    void Paint(TCanvas& ACanvas, const TRect& AClipRect) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    bool focusNextPrevChild(bool ANext) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

private:
    // One item (nil: all) changed.
    void UpdateButton(TDifButton* AButton);
    void ButtonRemoved(TDifButton* AButton);
    void PainterNotify(TNotifier* ASender, TNotify* AFirstNotify);
    void ScrollPainterNotify(TNotifier* ASender, TNotify* AFirstNotify);
    void InvalidateButton(TDifButton* AButton);
    void UpdateScrollButtons();
    void ScrollClick(bool ANext);
    void ApplyAutoSize();
    void DrawSeparator(TCanvas& ACanvas, TRect ARect);
    void PaintButtons(TCanvas& ACanvas, const TRect& AClipRect);
    void PaintSpacing(TCanvas& ACanvas);
    void PaintSizeGrip(TCanvas& ACanvas);
    void MoveFocus(TDifButton* AFrom, bool AForward);
    void LeftDown(const QPoint& AP, bool ADouble);
    void DropDownClosed(TDifButton* AButton);
    void UpdateCursorAt(TDifButton* AButton);
    QPoint ClientPos(const QPoint& AWidgetPos) const { return WidgetToClient(AWidgetPos); }

    std::unique_ptr<TBackground> FBackground;
    std::unique_ptr<TDifButtons> FButtons;
    TButtonsDirection FDirection = bdHorz;
    TPainter* FPainter = nullptr;
    TButtonsControlOptions FOptions;
    TPadding FPadding;
    int FSpacing = 0;
    TDifButton* FHotButton = nullptr;
    TDifButton* FLastDropDownMenuButton = nullptr;
    TDifButton* FFocusedButton = nullptr;
    TPainter* FScrollPainter = nullptr;
    TUserWinButton* FButtonPrev = nullptr;
    TUserWinButton* FButtonNext = nullptr;
    int FScrollOffset = 0;
    bool FDropdownMode = false;
    bool FParentBackground = true;
    bool FEnteredByMouse = true;
    bool FAutoSize = false;
    TAlign FAlign = alNone;
    bool FInArrange = false;
    // The size grip drag without the window system's help.
    bool FGripDragging = false;
    QPoint FGripStart;
    QSize FGripStartSize;
};

class TButtonsControl : public TCustomButtonsControl
{
    Q_OBJECT
public:
    explicit TButtonsControl(QWidget* AParent = nullptr)
        : TCustomButtonsControl(AParent)
    {
    }

    std::function<void(TCustomButtonsControl*)> OnArrangeButtons;
    TBCButtonEvent OnButtonClick;
    TBCGetButtonHintEvent OnGetButtonHint;

protected:
    void DoArrangeButtons() override;
    void DoButtonClick(TDifButton* AButton) override;
    void DoGetButtonHint(TDifButton* AButton, QString& AHintStr) override;
};
