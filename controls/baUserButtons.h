// Owner-drawn buttons that draw themselves entirely through a painter:
// - TUserButton: a button without focus for tool bars and links;
// - TCustomUserWinButton / TUserWinButton: a focusable dialog button with
//   default, cancel and modal-result behaviour.
// Both keep their visual state in a TButtonPainterClient and offer group
// checking (like radio tool buttons), a drop-down menu, signs at five
// places, a partner button that lights up with them, an action link and
// sizing to the painter's measure.
//
// Ownership: a button owns its client; painters, menus, partners and
// actions are referenced (a partner, menu or action that is destroyed is
// forgotten). A client leaves its painter's notifier when destroyed.
//
// No exception leaves an event handler: a failing click or event is logged
// and shown (RunGuarded). User interface thread only.
#pragma once

#include "controls/baBorderedControl.h"
#include "controls/baPainters.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QWidget>
#include <functional>
#include <memory>

class TCustomAction;

enum TButtonOption { boAutoWidth, boAutoHeight, boAllowAllUp, boTransparent };
// Bit values 1, 2, 4, 8.
using TButtonOptions = TSet<TButtonOption, 8>;

// The client of a button (TUserButton or TCustomUserWinButton).
class TButtonPainterClient : public TControlPainterClient
{
public:
    explicit TButtonPainterClient(QWidget* AControl);
    // Leaves the painter's notifier, so a later change of the painter never
    // reaches a destroyed client.
    ~TButtonPainterClient() override;

    QWidget* Control() const { return FControl; }
    TPainter* Painter() const { return FPainter; }
    // When different: leaves the old painter's notifier, joins the new
    // one's, then Changed(15).
    void SetPainter(TPainter* AValue);
    bool Defaulted() const { return FDefaulted; }
    // When different: store, Changed(1).
    void SetDefaulted(bool AValue);
    int GroupIndex() const { return FGroupIndex; }
    // When different: store, BroadcastPressed.
    void SetGroupIndex(int AValue);
    TButtonOptions Options() const { return FOptions; }
    void SetOptions(TButtonOptions AValue);
    // When different: store, Changed(3).
    void SetSignAt(TSignPlace APlace, TSignAt AValue);

    // The group rules of the Checked setters.
    void SetGroupChecked(bool AValue);
    // Tells every button of the same class on the parent (group index not
    // 0) that this one is pressed.
    void BroadcastPressed();
    // Re-measures the control with the painter within its constraints.
    void AdjustControlSize();

    void AfterDraw(TCanvas* ACanvas, const TRect& ARect) override;
    void CustomDrawCaption(TCanvas* ACanvas, TRect& ARect, bool& AHandled, QString& ACaption) override;
    void CustomDrawImage(TCanvas* ACanvas, TRect& ARect, bool& AHandled, int AImageIndex) override;
    bool GetDefaulted() override { return FDefaulted; }
    TPainter* GetPainter() override { return FPainter; }
    TPainterDrawFlags GetDrawFlags() override;
    TColor GetParentColor() override;
    TSignAt GetSignAt(TSignPlace APlace) override { return FSignAt[APlace]; }
    void Changed(int AFlags) override;

    void PainterNotify(TNotifier* ASender, TNotify* AFirstNotify);
    // Takes another button's boAllowAllUp without a broadcast.
    void CopyAllowAllUp(bool AValue);

private:
    QWidget* FControl;
    TPainter* FPainter = nullptr;
    bool FDefaulted = false;
    int FGroupIndex = 0;
    TButtonOptions FOptions;
    TSignAt FSignAt[5] = { saNone, saNone, saNone, saNone, saNone };
};

// Events of both buttons.
using TUserButtonAfterDrawEvent = std::function<void(QObject* ASender, TCanvas& ACanvas)>;
using TUserButtonCustomDrawCaptionEvent = std::function<void(
    QObject* ASender, TCanvas& ACanvas, TRect& ACaptionRect, QString& ACaption, bool& AHandled)>;
using TUserButtonCustomDrawImageEvent = std::function<void(
    QObject* ASender, TCanvas& ACanvas, TRect& AImageRect, int AImageIndex, bool& AHandled)>;
using TButtonNotifyEvent = std::function<void(QObject* ASender)>;
using TButtonMouseEvent = std::function<void(
    QObject* ASender, Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, int AX, int AY)>;
using TButtonMouseMoveEvent
    = std::function<void(QObject* ASender, Qt::KeyboardModifiers AShift, int AX, int AY)>;

// What both buttons share: the client's properties, the drop-down menu,
// the action link and the events. Not a widget itself.
class TUserButtonBase
{
public:
    virtual ~TUserButtonBase();

    TButtonPainterClient& PainterClient() const { return *FClient; }
    QString Caption() const { return FClient->Caption(); }
    void SetCaption(const QString& AValue);
    int ImageIndex() const { return FClient->ImageIndex(); }
    void SetImageIndex(int AValue) { FClient->SetImageIndex(AValue); }
    bool Checked() const { return FClient->Checked(); }
    // Through the group rules: outside a group never checked; a checked
    // group button is unchecked only by another one unless boAllowAllUp.
    void SetChecked(bool AValue);
    int GroupIndex() const { return FClient->GroupIndex(); }
    void SetGroupIndex(int AValue) { FClient->SetGroupIndex(AValue); }
    TButtonOptions Options() const { return FClient->Options(); }
    void SetOptions(TButtonOptions AValue) { FClient->SetOptions(AValue); }
    TPainter* Painter() const { return FClient->Painter(); }
    void SetPainter(TPainter* AValue) { FClient->SetPainter(AValue); }
    TSignAt SignAt(TSignPlace APlace) const { return FClient->GetSignAt(APlace); }
    void SetSignAt(TSignPlace APlace, TSignAt AValue) { FClient->SetSignAt(APlace, AValue); }
    QMenu* DropdownMenu() const { return FDropdownMenu; }
    void SetDropdownMenu(QMenu* AMenu) { FDropdownMenu = AMenu; }

    // The linked action (not owned): its text, enabled and checked state,
    // and for a TCustomAction its image and group indexes, follow; a click
    // triggers it.
    QAction* Action() const { return FAction; }
    void SetAction(QAction* AAction);

    // Runs the click: group toggle, drop-down menu, the button's own step,
    // then OnClick and the action. An exception resets the pressed state
    // and is shown; it never leaves.
    void Click();

    TUserButtonAfterDrawEvent OnAfterDraw;
    TUserButtonCustomDrawCaptionEvent OnCustomDrawCaption;
    TUserButtonCustomDrawImageEvent OnCustomDrawImage;
    TButtonNotifyEvent OnClick;
    TButtonMouseEvent OnMouseDown;
    TButtonMouseEvent OnMouseUp;
    TButtonMouseMoveEvent OnMouseMove;
    TButtonNotifyEvent OnMouseEnter;
    TButtonNotifyEvent OnMouseLeave;

    // Receives the pressed notice of another button of its group.
    void ButtonPressed(int AGroupIndex, TUserButtonBase* ASender);

    // The point where the drop-down menu opens (screen coordinates).
    QPoint DropdownMenuPoint() const;

protected:
    explicit TUserButtonBase(QWidget* ASelf);
    void SetClient(std::unique_ptr<TButtonPainterClient> AClient);
    // The step after the menu (a window button sets the modal result).
    virtual void ClickStep(bool AHadMenu) { }
    // The partner's client, or nullptr.
    virtual TButtonPainterClient* PartnerClient() const = 0;
    // Sets ASelf's partner (itself means none) and links it back; the old
    // partner's back link is cleared.
    template <class TButton>
    static void LinkPartner(TButton* ASelf, QPointer<TButton> TButton::*APartner, TButton* AValue);
    // The widget's events forwarded to the client and the handlers;
    // nothing leaves.
    void HandleHover(bool AEntered);
    void HandleMouseMove(QMouseEvent* AEvent);
    // A left press arms the click and presses the client; OnMouseDown
    // follows for every button.
    void HandleMousePress(QMouseEvent* AEvent);
    // OnMouseDown at the event's point.
    void NotifyMouseDown(QMouseEvent* AEvent);
    // A left release after an armed press clicks when it is over the widget;
    // OnMouseUp follows, and the client learns of the left release unless a
    // handler freed the button. Nothing leaves.
    void HandleMouseRelease(QMouseEvent* AEvent);
    void HandleChange(QEvent* AEvent);
    // The window lost activation or the button hid: the press ends.
    void HandleCancelMode();
    void PaintButton(TCanvas& ACanvas, const TRect& AClient, TColor AFill);
    void UpdateShortcut();
    // Accelerator of the caption pressed.
    virtual void DialogChar() = 0;

    QWidget* FSelf;
    std::unique_ptr<TButtonPainterClient> FClient;
    // A left press is armed for a click.
    bool FClicked = false;

private:
    void ActionChange(bool ACheckDefaults);
    void ActionChanged();

    QPointer<QMenu> FDropdownMenu;
    QPointer<QAction> FAction;
    QPointer<QShortcut> FShortcut;
    QMetaObject::Connection FActionConnection;
    // The action's checked state and group index as last seen (the link
    // passes a change on only while the button was in step with it).
    bool FActionChecked = false;
    int FActionGroupIndex = 0;
};

class TUserButton : public QWidget, public TUserButtonBase
{
    Q_OBJECT
public:
    // 23 x 22, opaque, no focus.
    explicit TUserButton(QWidget* AParent = nullptr);
    // Clears the partner link, then frees the client.
    ~TUserButton() override;

    // Setting itself means none; otherwise both ways (the old partner's
    // back link is cleared).
    TUserButton* PartnerButton() const { return FPartnerButton; }
    void SetPartnerButton(TUserButton* AValue);
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* AMenu) { FPopupMenu = AMenu; }
    // clBtnFace, taken from the parent while ParentColor (True after
    // construction).
    TColor Color() const;
    void SetColor(TColor AValue);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool AValue);

    TButtonNotifyEvent OnDblClick;
    TBCHintEvent OnShowHint;

protected:
    virtual void DoShowHint(bool& ACanShow, THintInfo& AHintInfo);
    TButtonPainterClient* PartnerClient() const override;
    void DialogChar() override;

    bool event(QEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override { HandleMouseRelease(AEvent); }
    void mouseMoveEvent(QMouseEvent* AEvent) override { HandleMouseMove(AEvent); }
    void enterEvent(QEnterEvent*) override { HandleHover(true); }
    void leaveEvent(QEvent*) override { HandleHover(false); }
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;

private:
    QPointer<TUserButton> FPartnerButton;
    QPointer<QMenu> FPopupMenu;
    TColor FColor = clBtnFace;
    bool FParentColor = true;
};

class TCustomUserWinButton : public TBorderedControl, public TUserButtonBase
{
    Q_OBJECT
public:
    // 73 x 25, tab stop, entered-by-mouse flags set.
    explicit TCustomUserWinButton(QWidget* AParent = nullptr);
    ~TCustomUserWinButton() override;

    bool Cancel() const { return FCancel; }
    void SetCancel(bool AValue) { FCancel = AValue; }
    bool Default() const { return FDefault; }
    // Stores; every button of the window re-evaluates Defaulted.
    void SetDefault(bool AValue);
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int AValue) { FModalResult = AValue; }
    TCustomUserWinButton* PartnerButton() const { return FPartnerButton; }
    void SetPartnerButton(TCustomUserWinButton* AValue);
    // Whether the last focus came by the mouse.
    bool EnteredByMouse() const { return FEnteredByMouse; }

    TButtonNotifyEvent OnEnter;
    TButtonNotifyEvent OnExit;
    // AKey is the Qt key; a handler that sets it to 0 takes the key.
    std::function<void(QObject* ASender, int& AKey, Qt::KeyboardModifiers AShift)> OnKeyDown;
    std::function<void(QObject* ASender, int& AKey, Qt::KeyboardModifiers AShift)> OnKeyUp;
    // The typed text of a key; a handler that empties it takes the key.
    std::function<void(QObject* ASender, QString& AText)> OnKeyPress;
    // (Sender, client point, var Handled): a handled request shows no menu.
    std::function<void(QObject* ASender, QPoint APoint, bool& AHandled)> OnContextPopup;

    // Re-evaluates Defaulted, the entered-by-mouse flag and the client's
    // focus for the widget now focused in the window (nullptr: none).
    void FocusChanged(QWidget* ANow);
    // Opaque while erasing is skipped, or while no enabled style makes the
    // button take its parent's background.
    void UpdateOpaque();

protected:
    // The client; this class creates a TButtonPainterClient. The
    // constructor calls it before a subclass exists: a subclass that needs
    // another client calls RecreatePainterClient in its own constructor.
    virtual std::unique_ptr<TButtonPainterClient> CreatePainterClient();
    void RecreatePainterClient();
    TButtonPainterClient* PartnerClient() const override;
    void ClickStep(bool AHadMenu) override;
    void DialogChar() override;
    // Fill with Color (the classic value) when the painter is not
    // transparent and boTransparent is off, then the client draws.
    void Paint(TCanvas& ACanvas, const TRect& AClipRect) override;

    bool event(QEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override { HandleMouseRelease(AEvent); }
    void mouseMoveEvent(QMouseEvent* AEvent) override { HandleMouseMove(AEvent); }
    void enterEvent(QEnterEvent*) override { HandleHover(true); }
    void leaveEvent(QEvent*) override { HandleHover(false); }
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;

private:
    // Erasing is skipped: boTransparent off and a painter that is not
    // transparent.
    bool EraseSkipped() const;
    void WatchWindow();
    bool CanFocus() const;
    void ReEvaluateWindow();

    bool FCancel = false;
    bool FDefault = false;
    bool FEnteringByMouse = true;
    bool FEnteredByMouse = true;
    bool FFocusingByPress = false;
    bool FFocusByMouse = false;
    int FModalResult = 0;
    QPointer<TCustomUserWinButton> FPartnerButton;
    QPointer<QWidget> FWatchedWindow;
    QMetaObject::Connection FFocusConnection;
};

class TUserWinButton : public TCustomUserWinButton
{
    Q_OBJECT
public:
    explicit TUserWinButton(QWidget* AParent = nullptr);
};
