/*
 * Implements the combo edit, a QLineEdit with an optional button, an image and a drop-down list,
 * as glue over the combo-edit rules and the edit-mask functions. Most state changes end in
 * UpdateMargins and update, so the text margins follow CurrentLayout. Dropping down creates a
 * TPopupList tool-tip window; RefillPopup fills and sizes it, and CloseUp hides it, clears
 * FPopupList and frees it later. keyPressEvent sets FWatchChange so that DoTextChanged counts only
 * changes made during a key press as typing. keyReleaseEvent then reads FTextChanged to open the
 * list and schedule OnDelayedTyping.
 */
#include "controls/baEdits.h"

#include "common/cuFormatSettings.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baScreen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QValidator>
#include <algorithm>

namespace {

// These margins apply on a side with neither button nor image. They are shared by all edits and
// read at each layout, so a change reaches an edit on its next UpdateMargins.
int GDefaultLeftMargin = 0;
int GDefaultRightMargin = 0;

// The first free place of a masked edit's shown text: the input position
// after the last filled one (the first input position when none is filled),
// or the end when every place after the last filled one is a literal.
int FirstFreePlace(const TEditMaskInfo& AInfo, const QString& ADisplay)
{
    // Example with Kinds "00 00": the display "1_.__" gives place 1, and "12.__" gives 2, which is
    // a literal, so the loop below moves it to 3.
    int place = 0;
    for (int i = 0; i < AInfo.Length() && i < ADisplay.size(); ++i)
        if (AInfo.IsInput(i) && ADisplay.at(i) != AInfo.Blank)
            place = i + 1;
    while (place < AInfo.Length() && !AInfo.IsInput(place))
        ++place;
    return place;
}

bool IsOwnerDraw(TListBoxStyle AStyle)
{
    // Only these styles hand row painting to OnDropDownDrawItem.
    return AStyle == lbOwnerDrawFixed || AStyle == lbOwnerDrawVariable || AStyle == lbVirtualOwnerDraw;
}

// Case conversion and digits-only input of an edit without a mask.
class TComEditValidator : public QValidator
{
public:
    TComEditValidator(TEditCharCase ACharCase, bool ANumbersOnly, QObject* AParent)
        : QValidator(AParent)
        , FCharCase(ACharCase)
        , FNumbersOnly(ANumbersOnly)
    {
    }

    State validate(QString& AInput, int&) const override
    {
        // Any non-digit rejects the whole input, so pasting "12a" is refused; an empty input is
        // accepted.
        if (FNumbersOnly)
            for (QChar c : AInput)
                if (!c.isDigit())
                    return Invalid;
        // The input is rewritten in place, so typed letters appear already converted.
        if (FCharCase == ecUpperCase)
            AInput = FormatSettings().Locale.toUpper(AInput);
        else if (FCharCase == ecLowerCase)
            AInput = FormatSettings().Locale.toLower(AInput);
        return Acceptable;
    }

private:
    TEditCharCase FCharCase;
    bool FNumbersOnly;
};

} // namespace

int ComEditDefaultLeftMargin()
{
    return GDefaultLeftMargin;
}

int ComEditDefaultRightMargin()
{
    return GDefaultRightMargin;
}

void SetComEditDefaultMargins(int ALeft, int ARight)
{
    GDefaultLeftMargin = ALeft;
    GDefaultRightMargin = ARight;
}

// ---------------------------------------------------------------------------
// The list's rows: owner-drawn and measured through the edit's events.

class TComEditItemDelegate : public QStyledItemDelegate
{
public:
    // Parented to the list, so Qt frees the delegate with it.
    explicit TComEditItemDelegate(TPopupList* AList)
        : QStyledItemDelegate(AList)
        , FList(AList)
    {
    }

    void paint(
        QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        TCustomComEdit* edit = FList->Edit();
        // Without an owner-draw style or without a handler, rows paint the standard way.
        if (!IsOwnerDraw(edit->DropDownStyle()) || !edit->OnDropDownDrawItem) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        RunGuarded([&] {
            TOwnerDrawState state;
            // A selected row is reported as both selected and focused, matching the list's
            // always-active highlight.
            if (AOption.state & QStyle::State_Selected)
                state.Include(odSelected).Include(odFocused);
            if (!(AOption.state & QStyle::State_Enabled))
                state.Include(odDisabled);
            // save and restore keep the painter's state for the next row, whatever the handler
            // changes.
            APainter->save();
            TCanvas canvas(APainter);
            canvas.Font().SetName(edit->font().family());
            const TColor back = (state.Contains(odSelected)) ? clHighlight : edit->Color();
            canvas.BrushColor = back;
            canvas.Font().SetColor(state.Contains(odSelected) ? clHighlightText : clWindowText);
            const TRect rect = TRect::FromQRect(AOption.rect);
            // The background is filled before the handler runs, so the handler draws only the
            // content.
            canvas.FillRect(rect, back);
            // The handler gets the row's index into Items from its UserRole data, since filtering
            // makes rows differ from item indexes.
            edit->OnDropDownDrawItem(edit, FList->ItemsIndex(AIndex.row()), canvas, rect, state);
            APainter->restore();
        });
    }

    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        TCustomComEdit* edit = FList->Edit();
        int height = FList->ItemHeight();
        // The handler may change height, which starts as ItemHeight.
        if (edit->DropDownStyle() == lbOwnerDrawVariable && edit->OnDropDownMeasureItem)
            RunGuarded([&] { edit->OnDropDownMeasureItem(edit, FList->ItemsIndex(AIndex.row()), height); });
        // At least one pixel, even when a handler sets zero or less.
        return QSize(AOption.rect.width(), std::max(height, 1));
    }

private:
    TPopupList* FList;
};

// ---------------------------------------------------------------------------
// TPopupList

TPopupList::TPopupList(TCustomComEdit* AEdit)
    : QListWidget(AEdit)
    , FEdit(AEdit)
{
    // A tool-tip window: never managed, activated or focused by the window
    // system; it stays on top of the edit's window.
    setWindowFlags(Qt::ToolTip | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without focus, keyboard input stays in the edit, which forwards navigation keys to the list.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tracking lets hover move the current row with no button pressed.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Uniform sizes are used only when rows cannot differ in height.
    setUniformItemSizes(AEdit->DropDownStyle() != lbOwnerDrawVariable);
    setItemDelegate(new TComEditItemDelegate(this));
    setFont(AEdit->font());
    // The list shows its selection as a focused list does.
    QPalette pal = AEdit->palette();
    // Base follows the edit's colour, so the list's background matches the edit's at creation.
    pal.setColor(QPalette::Base, TColorToQColor(StyleColorToRGB(AEdit->Color())));
    for (QPalette::ColorRole role : { QPalette::Highlight, QPalette::HighlightedText })
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    setPalette(pal);
}

int TPopupList::ItemsIndex(int ARow) const
{
    const QListWidgetItem* entry = item(ARow);
    // -1 for a row out of range.
    return entry ? entry->data(Qt::UserRole).toInt() : -1;
}

int TPopupList::ItemHeight() const
{
    if (FEdit->DropDownItemHeight() > 0)
        return FEdit->DropDownItemHeight();
    // Used when DropDownItemHeight is not positive: the font height plus two.
    return fontMetrics().height() + 2;
}

void TPopupList::mouseMoveEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        const int row = indexAt(AEvent->position().toPoint()).row();
        // Hovering moves the current row, so a release accepts the row under the mouse.
        if (row >= 0 && row != currentRow())
            setCurrentRow(row);
    });
}

void TPopupList::mousePressEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        const int row = indexAt(AEvent->position().toPoint()).row();
        if (row >= 0)
            setCurrentRow(row);
    });
}

void TPopupList::mouseReleaseEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        // A release outside the viewport, for example after dragging off the list, closes it
        // without accepting.
        const bool inside = viewport()->rect().contains(AEvent->position().toPoint());
        FEdit->CloseUp(inside);
    });
}

// ---------------------------------------------------------------------------
// TCustomComEdit

TCustomComEdit::TCustomComEdit(QWidget* AParent)
    : QLineEdit(AParent)
    , FImageChangeLink(new TChangeLink)
{
    setMouseTracking(true);
    // A change in the image list repaints. Its destruction clears FImages, so later layout and
    // painting skip the image.
    FImageChangeLink->OnChange = [this] { update(); };
    FImageChangeLink->OnDestroy = [this] {
        FImages = nullptr;
        UpdateMargins();
        update();
    };
    // textChanged fires for typed and programmatic changes alike; DoTextChanged tells them apart
    // through FWatchChange.
    connect(this, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { DoTextChanged(); }); });
    UpdateMargins();
}

TCustomComEdit::~TCustomComEdit()
{
    // Stops a pending OnDelayedTyping tick.
    if (FDelayedTypingTimer)
        FDelayedTypingTimer->Stop();
    // Unregistered so the image list stops notifying this edit.
    if (FImages)
        FImages->UnRegisterChanges(FImageChangeLink.get());
    // The list is a child: Qt frees it with the edit.
}

int TCustomComEdit::ButtonWidth()
{
    // Zero means not yet asked; the width is then taken once from the scroll bar width.
    if (FButtonWidth == 0)
        FButtonWidth = ScreenService()->ScrollBarWidth();
    return FButtonWidth;
}

QStringList& TCustomComEdit::Items()
{
    // The list is created on first access, and OnInitItems fires once at that point. A handler
    // that calls Items() gets the list already made, not a second fire.
    if (!FItems) {
        FItems = std::make_unique<QStringList>();
        Fire(OnInitItems);
    }
    return *FItems;
}

void TCustomComEdit::SetItems(const QStringList& AValue)
{
    // Goes through Items(), so OnInitItems still fires first, and its fill is then replaced.
    Items() = AValue;
}

void TCustomComEdit::SetEditKind(TComEditKind AValue)
{
    if (FEditKind == AValue)
        return;
    FEditKind = AValue;
    // Kind and options both affect the button's visibility and the layout. UpdateMargins runs even
    // when visibility is unchanged, because options such as eoImageRight move the image.
    UpdateButtonVisible();
    UpdateMargins();
    update();
}

void TCustomComEdit::SetOptions(TComEditOptions AValue)
{
    if (FOptions == AValue)
        return;
    FOptions = AValue;
    UpdateButtonVisible();
    UpdateMargins();
    update();
}

void TCustomComEdit::SetImageIndex(int AValue)
{
    if (FImageIndex == AValue)
        return;
    // A negative index shows no image.
    FImageIndex = AValue;
    UpdateMargins();
    update();
}

void TCustomComEdit::SetImages(TCustomImageList* AValue)
{
    if (FImages == AValue)
        return;
    // The old list is unregistered before switching, so only the current list notifies.
    if (FImages)
        FImages->UnRegisterChanges(FImageChangeLink.get());
    FImages = AValue;
    if (FImages)
        FImages->RegisterChanges(FImageChangeLink.get());
    UpdateMargins();
    update();
}

void TCustomComEdit::SetEditMask(const QString& AValue)
{
    if (FEditMask == AValue)
        return;
    FEditMask = AValue;
    // Translated once here; Text, SetText and mouse handling all read FMaskInfo.
    FMaskInfo = TranslateEditMask(AValue);
    // An empty InputMask clears Qt's mask.
    setInputMask(FMaskInfo.InputMask);
    // While a mask is set, ApplyValidator removes the validator.
    ApplyValidator();
}

QString TCustomComEdit::Text() const
{
    if (!FMaskInfo.IsMasked())
        return QLineEdit::text();
    // The shown text carries every position; a masked password edit shows
    // only bullets, so its positions come from Qt's text (blanks dropped).
    const QString shown = echoMode() == QLineEdit::Normal ? displayText() : QLineEdit::text();
    return EditMaskTextFromDisplay(FMaskInfo, shown);
}

void TCustomComEdit::SetText(const QString& AValue)
{
    if (!FMaskInfo.IsMasked()) {
        // Without a mask, Text is Qt's text unchanged.
        setText(AValue);
        return;
    }
    const QString display = EditMaskDisplayFromText(FMaskInfo, AValue);
    // Comparing the shown forms skips the rebuild, and its textChanged, when nothing would change.
    if (display == displayText())
        return;
    {
        // Character by character, so that every character lands on its
        // own position whatever the blanks before it.
        const QSignalBlocker blocker(this);
        // Clearing first leaves every input position blank before the filled ones are typed back.
        setText(QString());
        for (int i = 0; i < FMaskInfo.Length() && i < display.size(); ++i)
            if (FMaskInfo.IsInput(i) && display.at(i) != FMaskInfo.Blank) {
                setCursorPosition(i);
                insert(QString(display.at(i)));
            }
        // The caret returns to the start once every place is filled.
        setCursorPosition(0);
    }
    // Signals were blocked during the rebuild, so a single textChanged is sent afterwards.
    emit textChanged(QLineEdit::text());
}

void TCustomComEdit::SetPasswordChar(QChar AValue)
{
    FPasswordChar = AValue;
    // Any non-null character switches to password echo; the character itself is not passed to
    // QLineEdit.
    setEchoMode(AValue.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}

void TCustomComEdit::SetCharCase(TEditCharCase AValue)
{
    if (FCharCase == AValue)
        return;
    FCharCase = AValue;
    ApplyValidator();
}

void TCustomComEdit::SetNumbersOnly(bool AValue)
{
    if (FNumbersOnly == AValue)
        return;
    FNumbersOnly = AValue;
    ApplyValidator();
}

void TCustomComEdit::ApplyValidator()
{
    // A mask, or plain case without the digits limit, needs no validator.
    if (FMaskInfo.IsMasked() || (FCharCase == ecNormal && !FNumbersOnly)) {
        setValidator(nullptr);
        return;
    }
    // The edit is the new validator's parent.
    setValidator(new TComEditValidator(FCharCase, FNumbersOnly, this));
    if (FCharCase != ecNormal)
        setText(QLineEdit::text()); // converts the present text
}

void TCustomComEdit::SetColor(TColor AValue)
{
    if (FColor == AValue)
        return;
    FColor = AValue;
    QPalette pal = palette();
    // Only Base is set; a popup list copies it when it is created.
    pal.setColor(QPalette::Base, TColorToQColor(StyleColorToRGB(AValue)));
    setPalette(pal);
}

void TCustomComEdit::SetDroppedDown(bool AValue)
{
    // Requests for the current state are ignored, so a toggle never reopens an open list.
    if (AValue == DroppedDown())
        return;
    if (AValue)
        DropDown(ifmNone);
    else
        CloseUp(false);
}

bool TCustomComEdit::ItemMatches(const QString& AItem, const QString& AText) const
{
    return ComEditItemMatches(AItem, AText, FOptions.Contains(eoFilterSubstring), FormatSettings().Locale);
}

void TCustomComEdit::DropDown(TComEditItemsFilterMethod AMethod)
{
    if (DroppedDown())
        return;
    // OnDropDown runs before any list exists and may fill Items. A list opened by the handler, or
    // an ekDropDownCustom kind, stops here.
    Fire(OnDropDown);
    if (FEditKind == ekDropDownCustom || DroppedDown())
        return;
    const QStringList& items = Items();
    // Opening by the whole text shows nothing when no item matches, instead of an empty list.
    if (AMethod == ifmByText) {
        const QString text = Text();
        if (std::none_of(items.begin(), items.end(), [&](const QString& s) { return ItemMatches(s, text); }))
            return;
    }
    FPopupList = new TPopupList(this);
    RefillPopup(AMethod);
    // RefillPopup may close the list at once, for example when it is empty or its only entry
    // equals the text, and that clears FPopupList.
    if (!FPopupList)
        return;

    // Global coordinates, because the list is a top-level window; the screen is the monitor under
    // the edit's top-left corner.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const TRect editRect = Bounds(origin.x(), origin.y(), width(), height());
    const TRect screen = TRect::FromQRect(ScreenService()->MonitorRect(origin));
    const TRect r = ComEditPopupRect(editRect, FPopupList->width(), FPopupList->height(), screen);
    FPopupList->setGeometry(r.ToQRect());
    FPopupList->show();
    // Scrolled after showing, so the selected row is in view.
    FPopupList->scrollToItem(FPopupList->currentItem());
}

void TCustomComEdit::RefillPopup()
{
    // Uses the edit's own filter method, as typing does.
    RefillPopup(FItemsFilterMethod);
}

void TCustomComEdit::RefillPopup(TComEditItemsFilterMethod AMethod)
{
    if (!FPopupList)
        return;
    const QStringList& items = Items();
    // QLineEdit::text() rather than Text(), so the caret indexes the same string the word is cut
    // from.
    const QString filter = ComEditFilterText(QLineEdit::text(), cursorPosition(), AMethod);
    const std::vector<int> shown = ComEditFilterItems(
        items, filter, AMethod, FOptions.Contains(eoFilterSubstring), FormatSettings().Locale);
    FPopupList->clear();
    for (int index : shown) {
        auto* entry = new QListWidgetItem(items.at(index));
        // UserRole keeps each entry's index into Items for ItemsIndex.
        entry->setData(Qt::UserRole, index);
        FPopupList->addItem(entry);
    }
    if (ComEditListClosesItself(items, shown, filter, AMethod)) {
        // Returning at once is needed, because CloseUp has cleared FPopupList.
        CloseUp(false);
        return;
    }
    FPopupList->setCurrentRow(ComEditSelectedEntry(items, shown, filter));

    const int rows
        = ComEditListRows(int(items.size()), int(shown.size()), FOptions.Contains(eoDropDownAutoHeight));
    int height = rows * FPopupList->ItemHeight();
    int width = this->width();
    // The handler may change width and height; negative results are clamped to zero below.
    if (OnDropDownMeasureList)
        OnDropDownMeasureList(this, width, height);
    // The frame on both sides is added, so the content area has exactly the measured size.
    const int frame = 2 * FPopupList->frameWidth();
    FPopupList->resize(std::max(width, 0) + frame, std::max(height, 0) + frame);
}

void TCustomComEdit::CloseUp(bool AAccept)
{
    if (!FPopupList)
        return;
    // The list is kept locally, since FPopupList is cleared before the handlers below run.
    TPopupList* list = FPopupList;
    const int row = list->currentRow();
    // A read-only edit, or a list with no current row, closes without accepting.
    bool accept = AAccept && !isReadOnly() && row >= 0;
    QString text;
    int index = -1;
    if (accept) {
        text = list->item(row)->text();
        index = list->ItemsIndex(row);
    }
    // Cleared before hiding and firing events, so re-entrant calls see the list as gone.
    FPopupList = nullptr;
    if (QWidget::mouseGrabber() == list)
        list->releaseMouse();
    list->hide();
    // The list may be in its own event handler: freed once back in the loop.
    list->deleteLater();

    if (accept) {
        if (OnDropDownItemSelected)
            OnDropDownItemSelected(this, text, index);
        if (FItemsFilterMethod == ifmByTypingWord) {
            const QString current = QLineEdit::text();
            const TComEditWord w = ComEditWordAt(current, cursorPosition());
            // Only the word round the caret is replaced. With "ab cd", caret 5 and item "cde", the
            // text becomes "ab cde" with the caret at 6.
            setText(QString(current).replace(w.Start, w.End - w.Start, text));
            setCursorPosition(w.Start + int(text.size()));
        } else {
            // The whole text is replaced.
            PutItemText(text);
        }
        if (FOptions.Contains(eoSelectItemCallDelayedTyping))
            NotifyDelayedTyping();
    }
    // Reset, so later text changes from code do not count as typing.
    ClearTypingState();
    // OnCloseUp fires on every close, accepted or not.
    Fire(OnCloseUp);
}

void TCustomComEdit::PutItemText(const QString& AText)
{
    // SetText keeps the classic form for masked edits.
    SetText(AText);
    if (FOptions.Contains(eoNoSelectAllByDropDownChoice))
        end(false);
    else
        selectAll();
}

void TCustomComEdit::NotifyDelayedTyping()
{
    // Without a handler no timer is made.
    if (!OnDelayedTyping)
        return;
    if (!FDelayedTypingTimer) {
        // The timer is made once and reused by later calls.
        FDelayedTypingTimer
            = DefaultScheduler().NewCall([this] { RunGuarded([this] { DelayedTypingTick(); }); }, false);
    }
    FDelayedTypingTimer->Start(ComEditDelayedTypingInterval);
}

void TCustomComEdit::DelayedTypingTick()
{
    // A tick after the timer was stopped does nothing.
    if (!FDelayedTypingTimer->Active())
        return;
    // Stopped before firing, so the handler may start it again.
    FDelayedTypingTimer->Stop();
    Fire(OnDelayedTyping);
}

void TCustomComEdit::ClearTypingState()
{
    FTextChanged = false;
    FWatchChange = false;
}

void TCustomComEdit::DoTextChanged()
{
    // Only changes made during a key press count as typing; other changes only repaint.
    if (FWatchChange) {
        FTextChanged = true;
        NotifyDelayedTyping();
        // The open list refilters on each typed change; RefillPopup does nothing while closed.
        if (FItemsFilterMethod != ifmNone)
            RefillPopup();
    }
    update();
}

void TCustomComEdit::Fire(const TComEditNotifyEvent& AEvent)
{
    if (AEvent)
        AEvent(this);
}

TRect TCustomComEdit::ClientRect() const
{
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    // The style's contents rectangle, in widget coordinates, is what the layout divides up.
    return TRect::FromQRect(style()->subElementRect(QStyle::SE_LineEditContents, &opt, this));
}

TComEditLayout TCustomComEdit::CurrentLayout()
{
    // -1 tells ComEditLayout that no image shows: there is no list or the index is negative.
    const int imageWidth = FImages && FImageIndex >= 0 ? FImages->Width() : -1;
    // ButtonWidth is read only when the button is visible.
    return ComEditLayout(ClientRect(), FButtonVisible, FButtonVisible ? ButtonWidth() : 0, imageWidth,
        FOptions.Contains(eoImageRight), GDefaultLeftMargin, GDefaultRightMargin);
}

void TCustomComEdit::UpdateButtonVisible()
{
    const bool visible
        = ComEditButtonVisible(FEditKind, FOptions.Contains(eoHideButton), hasFocus(), FMouseOver);
    // Margins and repaint follow only an actual change of visibility.
    if (visible == FButtonVisible)
        return;
    FButtonVisible = visible;
    UpdateMargins();
    update();
}

void TCustomComEdit::UpdateMargins()
{
    const TComEditLayout layout = CurrentLayout();
    // Only left and right margins are set; the button and image are painted over those margins in
    // paintEvent.
    setTextMargins(layout.LeftMargin, 0, layout.RightMargin, 0);
}

void TCustomComEdit::SelectAllUnless(TComEditOption AOption)
{
    if (!FOptions.Contains(AOption))
        selectAll();
}

// ---------------------------------------------------------------------------
// Painting

void TCustomComEdit::paintEvent(QPaintEvent* AEvent)
{
    // The base paints first, so the image and button draw on top.
    QLineEdit::paintEvent(AEvent);
    RunGuarded([&] {
        const TComEditLayout layout = CurrentLayout();
        if (layout.Image.IsEmpty() && !FButtonVisible)
            return;
        TCanvas canvas(this);
        if (!layout.Image.IsEmpty()) {
            // Centred in the square, then one pixel right and down.
            const int x = layout.Image.Left + (layout.Image.Width() - FImages->Width()) / 2 + 1;
            const int y = layout.Image.Top + (layout.Image.Height() - FImages->Height()) / 2 + 1;
            FImages->Draw(canvas, x, y, FImageIndex, dsNormal, itImage, isEnabled());
        }
        if (FButtonVisible)
            PaintButton(canvas, layout.Button);
    });
}

namespace {

// A small solid triangle pointing down or right, centred in the rectangle.
void DrawArrow(TCanvas& ACanvas, const TRect& ARect, bool ARight, TColor AColor)
{
    // Four rows, each one pixel shorter at both ends: widths 7, 5, 3 and 1 for the down arrow, and
    // the same heights in columns for the right arrow.
    const int size = 4;
    const int cx = ARect.Left + ARect.Width() / 2;
    const int cy = ARect.Top + ARect.Height() / 2;
    for (int i = 0; i < size; ++i) {
        if (ARight)
            ACanvas.FillRect(
                Rect(cx - size / 2 + i, cy - size + 1 + i, cx - size / 2 + i + 1, cy + size - i), AColor);
        else
            ACanvas.FillRect(
                Rect(cx - size + 1 + i, cy - size / 2 + i, cx + size - i, cy - size / 2 + i + 1), AColor);
    }
}

} // namespace

void TCustomComEdit::PaintButton(TCanvas& ACanvas, const TRect& AButton)
{
    // Drawn pressed only while the press is held and the mouse is still over the button.
    const bool pressed = FPressed && FInButton;
    const bool dropDown = FEditKind == ekDropDownItems || FEditKind == ekDropDownCustom;
    TColor glyph = isEnabled() ? clBlack : clGrayText;
    if (IsStyleEnabled()) {
        TRect r = AButton;
        // The themed button grows one pixel up, right and down.
        r.Top -= 1;
        r.Right += 1;
        r.Bottom += 1;
        TThemedElementDetails details;
        details.Element = tePushButton;
        // Precedence runs from disabled to pressed to hot.
        details.State = !isEnabled() ? tsDisabled : pressed ? tsPressed : FMouseOver ? tsHot : tsNormal;
        DrawThemedElement(ACanvas, details, r);
        // The glyph takes the theme's text colour, so arrows and dots match the button.
        glyph = ThemedTextColor(details);
        if (dropDown || FEditKind == ekDropRight) {
            QStyleOption opt;
            opt.initFrom(this);
            opt.rect = r.ToQRect();
            opt.palette = StylePalette();
            opt.palette.setColor(QPalette::ButtonText, TColorToQColor(StyleColorToRGB(glyph)));
            opt.state = isEnabled() ? QStyle::State_Enabled : QStyle::State_None;
            ThemeStyle()->drawPrimitive(
                dropDown ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &opt,
                &ACanvas.Painter(), this);
        }
    } else {
        TRect r = AButton;
        ACanvas.FillRect(r, clBtnFace);
        // A pressed button gets a flat frame; otherwise it gets a raised edge.
        if (pressed)
            ACanvas.FrameRect(r, clBtnShadow);
        else
            DrawEdge(ACanvas, r, BDR_RAISEDOUTER | BDR_RAISEDINNER, BF_RECT);
        if (dropDown || FEditKind == ekDropRight) {
            TRect g = AButton;
            if (pressed)
                g.Offset(1, 1);
            DrawArrow(ACanvas, g, FEditKind == ekDropRight, glyph);
        }
    }
    // Ellipsis dots are drawn on both paths, in the glyph colour.
    if (FEditKind == ekEllipsis)
        for (const TRect& dot : ComEditEllipsisDots(AButton, ButtonWidth(), pressed))
            ACanvas.FillRect(dot, glyph);
}

// ---------------------------------------------------------------------------
// Keys

bool TCustomComEdit::event(QEvent* AEvent)
{
    // No hints while the list is open.
    if (AEvent->type() == QEvent::ToolTip && DroppedDown()) {
        // Accepting the tool-tip event without passing it on keeps a hint from covering the list.
        AEvent->accept();
        return true;
    }
    return QLineEdit::event(AEvent);
}

void TCustomComEdit::HandleKey(QKeyEvent* AEvent, bool& AConsumed)
{
    // The keypad flag is masked out, so Ctrl with keypad Enter counts as Ctrl+Enter.
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
    const bool alt = mods & Qt::AltModifier;
    switch (AEvent->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab closes without accepting and is not consumed, so focus still moves.
        CloseUp(false);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (DroppedDown()) {
            CloseUp(true);
            AConsumed = true;
        } else if (FButtonVisible && mods == Qt::ControlModifier) {
            Fire(OnButtonClick);
            AConsumed = true;
        }
        break;
    case Qt::Key_Escape:
        if (DroppedDown()) {
            CloseUp(false);
            AConsumed = true;
        }
        break;
    case Qt::Key_Space:
        if (FOptions.Contains(eoCloseUpBySpace) && DroppedDown()) {
            CloseUp(true);
            AConsumed = true;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Alt+Up and Alt+Down are always consumed, but toggle the list only with eoDropDownByF4.
        if (alt) {
            if (FOptions.Contains(eoDropDownByF4))
                SetDroppedDown(!DroppedDown());
            AConsumed = true;
        } else if (FOptions.Contains(eoCollapsedSelectByArrows) && !DroppedDown()) {
            const int index = ComEditArrowItem(Items(), Text(), AEvent->key() == Qt::Key_Up);
            // With no items, -1 leaves the text as it is.
            if (index >= 0) {
                PutItemText(Items().at(index));
                if (FOptions.Contains(eoSelectItemCallDelayedTyping))
                    NotifyDelayedTyping();
            }
            AConsumed = true;
        }
        break;
    case Qt::Key_F4:
        // Plain F4 clicks the ellipsis button or toggles the list, and is consumed either way;
        // Alt+F4 passes through.
        if (!alt) {
            if (FEditKind == ekEllipsis)
                Fire(OnButtonClick);
            else if (FOptions.Contains(eoDropDownByF4))
                SetDroppedDown(!DroppedDown());
            AConsumed = true;
        }
        break;
    default:
        break;
    }
}

void TCustomComEdit::keyPressEvent(QKeyEvent* AEvent)
{
    bool consumed = false;
    RunGuarded([&] {
        const int key = AEvent->key();
        // Each key press starts with FTextChanged clear. Enter is excluded from FWatchChange, so
        // text set by accepting an item does not count as typing.
        FTextChanged = false;
        FWatchChange = key != Qt::Key_Return && key != Qt::Key_Enter;
        HandleKey(AEvent, consumed);
        const Qt::KeyboardModifiers shifts = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
        // The list never has focus, so unmodified navigation keys are copied to it with the same
        // key, modifiers and text.
        if (!consumed && DroppedDown() && !(AEvent->modifiers() & shifts)
            && (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up
                || key == Qt::Key_Down)) {
            QKeyEvent copy(AEvent->type(), key, AEvent->modifiers(), AEvent->text());
            QCoreApplication::sendEvent(FPopupList, &copy);
            consumed = true;
        }
        if (consumed)
            AEvent->accept();
        else
            QLineEdit::keyPressEvent(AEvent);
    });
    // Cleared after the guarded block too, so changes outside key handling never count as typing.
    FWatchChange = false;
}

void TCustomComEdit::keyReleaseEvent(QKeyEvent* AEvent)
{
    QLineEdit::keyReleaseEvent(AEvent);
    RunGuarded([&] {
        // Only the release of a key that changed the text acts.
        if (!FTextChanged)
            return;
        const bool spaceCloses = AEvent->key() == Qt::Key_Space && FOptions.Contains(eoCloseUpBySpace);
        // Typing opens the list when the text is not empty, except for a space that closes it.
        if (FOptions.Contains(eoDropDownByTyping) && !QLineEdit::text().isEmpty() && !spaceCloses)
            DropDown(FItemsFilterMethod);
        // Checked again, because DropDown can reach CloseUp, which clears FTextChanged.
        if (FTextChanged)
            NotifyDelayedTyping();
    });
}

// ---------------------------------------------------------------------------
// Mouse and focus

bool TCustomComEdit::PressOnButton(const QPoint& APos)
{
    const TComEditLayout layout = CurrentLayout();
    if (!FButtonVisible || !layout.Button.Contains(TPoint { APos.x(), APos.y() }))
        return false;
    // FPressed and FInButton track the press until the release or while the mouse moves.
    FPressed = true;
    FInButton = true;
    setFocus(Qt::MouseFocusReason);
    // A button press focuses the edit and selects all unless eoNoSelectAllByButton is set.
    SelectAllUnless(eoNoSelectAllByButton);
    update();
    // Drop-down kinds toggle on press; OnButtonClick waits for the release.
    if (FEditKind == ekDropDownItems || FEditKind == ekDropDownCustom)
        SetDroppedDown(!DroppedDown());
    return true;
}

void TCustomComEdit::mousePressEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        const QPoint pos = AEvent->position().toPoint();
        if (AEvent->button() == Qt::LeftButton) {
            const TComEditLayout layout = CurrentLayout();
            // An image click focuses the edit and fires OnImageClick, without passing the press
            // on.
            if (!layout.Image.IsEmpty() && layout.Image.Contains(TPoint { pos.x(), pos.y() })) {
                setFocus(Qt::MouseFocusReason);
                SelectAllUnless(eoNoSelectAllByButton);
                Fire(OnImageClick);
                AEvent->accept();
                return;
            }
            if (PressOnButton(pos)) {
                AEvent->accept();
                return;
            }
        }
        QLineEdit::mousePressEvent(AEvent);
        // A left press in the text closes the list without accepting.
        if (AEvent->button() == Qt::LeftButton)
            CloseUp(false);
    });
}

void TCustomComEdit::mouseReleaseEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        // FPressed is set only by PressOnButton, so this release ends a button press. Releasing
        // off the button fires no click.
        if (FPressed && AEvent->button() == Qt::LeftButton) {
            FPressed = false;
            const QPoint pos = AEvent->position().toPoint();
            const bool onButton
                = FButtonVisible && CurrentLayout().Button.Contains(TPoint { pos.x(), pos.y() });
            update();
            if (onButton)
                Fire(OnButtonClick);
            AEvent->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(AEvent);
        // A click past what was typed into a masked edit puts the caret on
        // the first free place, so that typing fills the mask from there.
        if (AEvent->button() == Qt::LeftButton && FMaskInfo.IsMasked() && echoMode() == QLineEdit::Normal
            && !hasSelectedText()) {
            const int place = FirstFreePlace(FMaskInfo, displayText());
            // The caret only moves back, never forward.
            if (cursorPosition() > place)
                setCursorPosition(place);
        }
        if (!CurrentLayout().Image.IsEmpty())
            update();
    });
}

void TCustomComEdit::mouseMoveEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        const QPoint pos = AEvent->position().toPoint();
        const TComEditLayout layout = CurrentLayout();
        const bool inButton = FButtonVisible && layout.Button.Contains(TPoint { pos.x(), pos.y() });
        // During a press only entering and leaving the button matter, to redraw its pressed look.
        if (FPressed) {
            if (inButton != FInButton) {
                FInButton = inButton;
                update();
            }
            AEvent->accept();
            return;
        }
        FInButton = inButton;
        // The arrow cursor shows over the button's columns; the I-beam shows elsewhere.
        if (FButtonVisible && pos.x() >= layout.Button.Left)
            setCursor(Qt::ArrowCursor);
        else
            setCursor(Qt::IBeamCursor);
        QLineEdit::mouseMoveEvent(AEvent);
    });
}

void TCustomComEdit::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        if (AEvent->button() == Qt::LeftButton) {
            // A double click on the button is handled as another button press.
            if (PressOnButton(AEvent->position().toPoint())) {
                AEvent->accept();
                return;
            }
            if (FOptions.Contains(eoDropDownByDoubleClick))
                SetDroppedDown(true);
        }
        QLineEdit::mouseDoubleClickEvent(AEvent);
    });
}

void TCustomComEdit::focusInEvent(QFocusEvent* AEvent)
{
    QLineEdit::focusInEvent(AEvent);
    // With eoHideButton, focus decides whether the button shows.
    RunGuarded([&] { UpdateButtonVisible(); });
}

void TCustomComEdit::focusOutEvent(QFocusEvent* AEvent)
{
    RunGuarded([&] {
        // The list closes and typing state clears before the base handler runs.
        CloseUp(false);
        ClearTypingState();
    });
    QLineEdit::focusOutEvent(AEvent);
    RunGuarded([&] { UpdateButtonVisible(); });
}

void TCustomComEdit::enterEvent(QEnterEvent* AEvent)
{
    QLineEdit::enterEvent(AEvent);
    RunGuarded([&] {
        FMouseOver = true;
        UpdateButtonVisible();
        update();
    });
}

void TCustomComEdit::leaveEvent(QEvent* AEvent)
{
    QLineEdit::leaveEvent(AEvent);
    RunGuarded([&] {
        FMouseOver = false;
        // Leaving the widget also ends hover over the button.
        FInButton = false;
        UpdateButtonVisible();
        update();
    });
}

void TCustomComEdit::resizeEvent(QResizeEvent* AEvent)
{
    QLineEdit::resizeEvent(AEvent);
    // The button and image follow the client rectangle, so the margins are recomputed.
    RunGuarded([&] { UpdateMargins(); });
}

void TCustomComEdit::changeEvent(QEvent* AEvent)
{
    QLineEdit::changeEvent(AEvent);
    if (AEvent->type() == QEvent::EnabledChange || AEvent->type() == QEvent::FontChange
        || AEvent->type() == QEvent::StyleChange)
        RunGuarded([&] {
            // Font and style changes alter the contents rectangle, and enabling changes how the
            // button paints.
            UpdateMargins();
            update();
        });
}

// ---------------------------------------------------------------------------
// Date editor set-up

namespace {
TSetupDateEditProc& SetupDateEditHook()
{
    // A function-local static, replaced as a whole by SetSetupDateEditHook.
    static TSetupDateEditProc hook;
    return hook;
}
} // namespace

TSetupDateEditProc SetSetupDateEditHook(TSetupDateEditProc AProc)
{
    // Returns the previous hook, so passing it back restores it.
    TSetupDateEditProc before = std::move(SetupDateEditHook());
    SetupDateEditHook() = std::move(AProc);
    return before;
}

void SetupDateEdit(TComEdit* AEdit, bool AClearButton)
{
    if (!AEdit)
        return;
    // An installed hook replaces the default set-up entirely; AClearButton reaches only the hook.
    if (SetupDateEditHook()) {
        SetupDateEditHook()(AEdit, AClearButton);
        return;
    }
    // Two digits, a literal dot, two digits, a literal dot, four digits; literals are kept and '_'
    // is the blank.
    AEdit->SetEditMask(QStringLiteral("!00\\.00\\.0000;1;_"));
}
