// The combo edit: a masked one-line edit (a QLineEdit) that can show a
// button at its right end, an image at one end and a drop-down list of its
// items that filters itself while the user types, and that tells its owner
// 550 ms after the user stopped typing (OnDelayedTyping).
//
// The rules that need no widget are in baComEditRules, the edit masks in
// baEditMasks. The drop-down list (TPopupList) is a top-level tool window
// that never activates and never takes the focus; it exists only while
// open. Item indexes handed to the events are always indexes into Items.
//
// No exception leaves an event handler: handlers run guarded (logged and
// shown). User interface thread only.
#pragma once

#include "common/cuScheduler.h"
#include "common/ui/cuCanvas.h"
#include "controls/baComEditRules.h"
#include "controls/baEditMasks.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QTimer;
class TChangeLink;
class TCustomImageList;
class TCustomComEdit;

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };

enum TOwnerDrawStateItem {
    odSelected,
    odGrayed,
    odDisabled,
    odChecked,
    odFocused,
    odDefault,
    odHotLight,
    odInactive,
    odNoAccel,
    odNoFocusRect,
    odReserved1,
    odReserved2,
    odComboBoxEdit
};
using TOwnerDrawState = TSet<TOwnerDrawStateItem, 16>;

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// The process-wide default text margins of combo edits, used on a side that
// shows neither image nor button. 0 until the shell sets them.
int ComEditDefaultLeftMargin();
int ComEditDefaultRightMargin();
void SetComEditDefaultMargins(int ALeft, int ARight);

using TComEditNotifyEvent = std::function<void(TCustomComEdit* ASender)>;
using TComEditDrawItemEvent = std::function<void(
    TCustomComEdit* ASender, int AIndex, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState AState)>;
using TComEditItemSelectedEvent
    = std::function<void(TCustomComEdit* ASender, QString& AItemText, int AIndex)>;
using TComEditMeasureItemEvent = std::function<void(TCustomComEdit* AControl, int AIndex, int& AHeight)>;
using TComEditMeasureListEvent = std::function<void(TCustomComEdit* AControl, int& AWidth, int& AHeight)>;

// The drop-down list of a combo edit: a bordered tool window that stays on
// top and never activates. Moving the mouse over it selects the entry under
// the mouse; releasing the button closes the drop-down, taking the selected
// entry when the release point is inside the list. Every entry carries its
// Items index (Qt::UserRole).
class TPopupList : public QListWidget
{
    Q_OBJECT
public:
    explicit TPopupList(TCustomComEdit* AEdit);

    TCustomComEdit* Edit() const { return FEdit; }
    // The Items index of an entry, -1 out of range.
    int ItemsIndex(int ARow) const;
    // The height of one row.
    int ItemHeight() const;

protected:
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    TCustomComEdit* FEdit;
};

class TCustomComEdit : public QLineEdit
{
    Q_OBJECT
    friend class TPopupList;
    friend class TComEditItemDelegate;

public:
    explicit TCustomComEdit(QWidget* AParent = nullptr);
    ~TCustomComEdit() override;

    // The button's width: the scroll-bar width of the screen service, taken
    // when first needed.
    int ButtonWidth();

    // The items, created on first use (which fires OnInitItems).
    QStringList& Items();
    void SetItems(const QStringList& AValue);

    int DropDownItemHeight() const { return FDropDownItemHeight; }
    void SetDropDownItemHeight(int AValue) { FDropDownItemHeight = AValue; }
    TListBoxStyle DropDownStyle() const { return FDropDownStyle; }
    void SetDropDownStyle(TListBoxStyle AValue) { FDropDownStyle = AValue; }
    TComEditKind EditKind() const { return FEditKind; }
    void SetEditKind(TComEditKind AValue);
    TComEditOptions Options() const { return FOptions; }
    void SetOptions(TComEditOptions AValue);
    TComEditItemsFilterMethod ItemsFilterMethod() const { return FItemsFilterMethod; }
    void SetItemsFilterMethod(TComEditItemsFilterMethod AValue) { FItemsFilterMethod = AValue; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue);
    // Not owned; the edit forgets a list when it is destroyed.
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* AValue);

    // The edit mask in the classic syntax (baEditMasks); empty for none.
    QString EditMask() const { return FEditMask; }
    void SetEditMask(const QString& AValue);
    const TEditMaskInfo& EditMaskInfo() const { return FMaskInfo; }
    // Text as the classic masked edit reads and writes it: with a mask,
    // unfilled positions read as spaces (baEditMasks).
    QString Text() const;
    void SetText(const QString& AValue);

    QChar PasswordChar() const { return FPasswordChar; }
    // A character other than #0 shows the text masked.
    void SetPasswordChar(QChar AValue);
    QString TextHint() const { return placeholderText(); }
    void SetTextHint(const QString& AValue) { setPlaceholderText(AValue); }
    TEditCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TEditCharCase AValue);
    bool NumbersOnly() const { return FNumbersOnly; }
    void SetNumbersOnly(bool AValue);
    // The background colour (clWindow by default).
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue);

    // The open list, or nullptr.
    TPopupList* PopupList() const { return FPopupList; }
    bool DroppedDown() const { return FPopupList != nullptr; }
    // True opens the list unfiltered; False closes it without taking.
    void SetDroppedDown(bool AValue);
    // Opens the list filtered with the method (nothing when open).
    void DropDown(TComEditItemsFilterMethod AMethod);
    // Closes the open list, taking the selected entry with AAccept.
    void CloseUp(bool AAccept);
    // Refills the open list with ItemsFilterMethod or the given method.
    void RefillPopup();
    void RefillPopup(TComEditItemsFilterMethod AMethod);
    // Starts or restarts the delayed-typing timer (nothing without
    // OnDelayedTyping).
    void NotifyDelayedTyping();
    // Whether an item matches a filter text under the options.
    bool ItemMatches(const QString& AItem, const QString& AText) const;

    // The button and image rectangles and margins as now laid out (widget
    // coordinates).
    TComEditLayout CurrentLayout();
    bool ButtonVisible() const { return FButtonVisible; }
    // Whether the text has changed by typing since the last key press.
    bool TextChangedByTyping() const { return FTextChanged; }

    TComEditNotifyEvent OnButtonClick;
    TComEditNotifyEvent OnCloseUp;
    TComEditNotifyEvent OnDelayedTyping;
    TComEditNotifyEvent OnDropDown;
    TComEditNotifyEvent OnImageClick;
    TComEditNotifyEvent OnInitItems;
    TComEditDrawItemEvent OnDropDownDrawItem;
    TComEditItemSelectedEvent OnDropDownItemSelected;
    TComEditMeasureItemEvent OnDropDownMeasureItem;
    TComEditMeasureListEvent OnDropDownMeasureList;

protected:
    bool event(QEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void enterEvent(QEnterEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

    // The key rules; sets AConsumed when the key goes no further.
    virtual void HandleKey(QKeyEvent* AEvent, bool& AConsumed);
    virtual void PaintButton(TCanvas& ACanvas, const TRect& AButton);

private:
    TRect ClientRect() const;
    void UpdateButtonVisible();
    void UpdateMargins();
    void DoTextChanged();
    void DelayedTypingTick();
    void ClearTypingState();
    bool PressOnButton(const QPoint& APos);
    void SelectAllUnless(TComEditOption AOption);
    void PutItemText(const QString& AText);
    void ApplyValidator();
    void Fire(const TComEditNotifyEvent& AEvent);

    int FButtonWidth = 0;
    std::unique_ptr<QStringList> FItems;
    QPointer<TPopupList> FPopupList;
    int FDropDownItemHeight = 0;
    TListBoxStyle FDropDownStyle = lbStandard;
    TComEditKind FEditKind = ekSimple;
    TComEditOptions FOptions;
    TComEditItemsFilterMethod FItemsFilterMethod = ifmByText;
    int FImageIndex = -1;
    TCustomImageList* FImages = nullptr;
    std::unique_ptr<TChangeLink> FImageChangeLink;
    bool FButtonVisible = false;
    bool FInButton = false;
    bool FPressed = false;
    bool FMouseOver = false;
    bool FTextChanged = false;
    bool FWatchChange = false;
    bool FWasShowHint = false;
    std::unique_ptr<TScheduledCall> FDelayedTypingTimer;

    QString FEditMask;
    TEditMaskInfo FMaskInfo;
    QChar FPasswordChar;
    TEditCharCase FCharCase = ecNormal;
    bool FNumbersOnly = false;
    TColor FColor = clWindow;
};

// The published form placed on forms.
using TComEdit = TCustomComEdit;

// Makes a combo edit a date editor. The shell installs its full form at
// start-up (calendar drop-down, arrow keys stepping the date part under the
// caret, with AClearButton a clickable image that clears the date).
using TSetupDateEditProc = std::function<void(TComEdit* AEdit, bool AClearButton)>;
// Installs the set-up (empty: the default) and returns the one before.
TSetupDateEditProc SetSetupDateEditHook(TSetupDateEditProc AProc);
// The installed set-up; the default only sets the edit mask
// "!00\.00\.0000;1;_".
void SetupDateEdit(TComEdit* AEdit, bool AClearButton);
