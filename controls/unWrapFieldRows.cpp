/*
 * Builds and lays out the labelled rows of a wrap-based form: check boxes, line edits, memos,
 * formula edits, check lists, combo boxes and colour boxes. Each row owns its Qt widgets plus
 * optional caption, unit and description labels. Each row's Place reads and advances a shared
 * TWrapCursor, sizes the editor from width and height options, then calls PlaceDescription to wrap
 * the description below. Widget signals go through Guarded into Notify(1, 0, 0) and OnChange or
 * OnClick. TCustomWrapContainer's Add methods build a row for a field, put any overrider check box
 * before it, bind it to a field control and scale its width.
 */
#include "controls/unWrapFieldRows.h"

#include "common/cuLocalization.h"
#include "common/cuShellServices.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"
#include "controls/baControlUtils.h"
#include "controls/baEdits.h"
#include "controls/baKitGlobals.h"
#include "controls/baStdControls.h"
#include "controls/baTreeViewEx.h"
#include "controls/unWrapButtonRows.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelField.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <typeinfo>

// ---------------------------------------------------------------------------
// Labels

QLabel* CreateWrapLabel(QWidget* AParent, const QString& ACaption)
{
    // Creates a visible plain-text label sized to its caption without wrapping; plain text format
    // stops markup in the caption from being rendered.
    auto* label = new QLabel(AParent);
    label->setTextFormat(Qt::PlainText);
    label->setText(ACaption);
    AutoSizeLabel(label);
    label->setVisible(true);
    return label;
}

// Measures the text in a 1 << 20 (1,048,576) pixel square without DT_WORDBREAK, so every line
// keeps its full width. The label takes the widest line's width and a height of at least one line,
// because lines is clamped to 1 even for empty text.
void AutoSizeLabel(QLabel* ALabel)
{
    if (!ALabel)
        return;
    const std::shared_ptr<ITextMeasurer> m = KitTextMeasurer(ALabel->font());
    const TTextLayout layout = LayoutText(*m, ALabel->text(), Rect(0, 0, 1 << 20, 1 << 20), DT_NOPREFIX);
    const int lines = std::max<int>(1, int(layout.Lines.size()));
    ALabel->resize(layout.Extent.Width(), std::max(layout.Height, lines * m->LineHeight()));
}

// Keeps the label's current width and only recomputes the height of the text wrapped to it. A zero
// or negative width is measured as 1 pixel, and the height never drops below one line, so callers
// must set the width first, as PlaceDescription does.
void WrapSizeLabel(QLabel* ALabel)
{
    if (!ALabel)
        return;
    const std::shared_ptr<ITextMeasurer> m = KitTextMeasurer(ALabel->font());
    const int width = ALabel->width();
    const TTextLayout layout
        = LayoutText(*m, ALabel->text(), Rect(0, 0, std::max(1, width), 1 << 20), DT_NOPREFIX | DT_WORDBREAK);
    ALabel->resize(width, std::max(layout.Height, m->LineHeight()));
}

namespace {

// Tooltip text of overrider check boxes, an English and Russian pair resolved by
// GetLocalizedString in AddOverrider.
const TLocalizedText SOverriderHint { u"Use a value of its own (otherwise the default value)",
    u"Использовать особое значение (иначе использовать значение по умолчанию)" };

// The font the rows measure captions with: the parent form's.
QFont FormFont(QWidget* AParent)
{
    // Without a parent a default-constructed QFont is used.
    return AParent ? AParent->window()->font() : QFont();
}

void SetBounds(QWidget* AWidget, int ALeft, int ATop, int AWidth, int AHeight)
{
    // Negative sizes are clamped to zero, so a computed width of -20 gives a zero-width widget.
    if (AWidget)
        AWidget->setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
}

} // namespace

// ---------------------------------------------------------------------------
// TCustomWrapWithDescription

TCustomWrapWithDescription::TCustomWrapWithDescription(
    QWidget* AParent, TWrapOptions AOptions, const QString& ADescription)
    : TCustomWrap(AParent, AOptions)
{
    // The label exists only for a non-empty description; otherwise FDescriptionLabel stays null
    // and every method that touches it checks for that. It is parented to AParent next to the
    // row's other widgets and sized later by PlaceDescription.
    if (!ADescription.isEmpty()) {
        auto* label = new QLabel(AParent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setText(ADescription);
        label->setVisible(true);
        FDescriptionLabel = label;
    }
}

void TCustomWrapWithDescription::FreeControls()
{
    // Base cleanup runs first, then UnhookControls, before the description label and, through
    // FreeOwnControls, each subclass's own widgets are freed.
    TCustomWrap::FreeControls();
    UnhookControls();
    FreeWidget(FDescriptionLabel);
    FreeOwnControls();
}

void TCustomWrapWithDescription::ApplyEnabled()
{
    // Only the description label here; subclasses call this and then enable their own widgets.
    SetWidgetEnabled(FDescriptionLabel, Enabled());
}

void TCustomWrapWithDescription::ApplyVisible()
{
    SetWidgetVisible(FDescriptionLabel, Visible());
}

// Null-tolerant helper, since caption, unit and description labels are all optional.
void TCustomWrapWithDescription::SetWidgetEnabled(QWidget* AWidget, bool AValue)
{
    if (AWidget)
        AWidget->setEnabled(AValue);
}

void TCustomWrapWithDescription::SetWidgetVisible(QWidget* AWidget, bool AValue)
{
    if (AWidget)
        AWidget->setVisible(AValue);
}

void TCustomWrapWithDescription::PlaceDescription(const TRect& ARect, TWrapCursor& ACursor)
{
    QLabel* label = FDescriptionLabel;
    if (!label)
        return;
    // The description is indented 32 pixels, starts 8 pixels below the current row and stops
    // before the width reserved for following rows. Example: ARect from 0 to 600 with 100 pixels
    // reserved gives left 32 and width 468.
    const int left = ARect.Left + 32;
    const int top = ACursor.RowTop + ACursor.RowHeight + 8;
    const int width = ARect.Right - GetFollowingRowWidth() - left;
    // The height of 10 is provisional; WrapSizeLabel replaces it with the height of the text
    // wrapped to the width just set.
    SetBounds(label, left, top, width, 10);
    WrapSizeLabel(label);
    // The cursor moves past the description: X to its right edge, RowHeight grown so the row
    // reaches the label's bottom, and the row's bottom margin raised to at least 22 pixels.
    ACursor.X = left + label->width();
    ACursor.RowHeight = top + label->height() - ACursor.RowTop;
    ACursor.LastMarginRight = MarginRight();
    ACursor.RowMarginBottom = std::max(ACursor.RowMarginBottom, 22);
}

// ---------------------------------------------------------------------------
// TCheckBoxWrap

TCheckBoxWrap::TCheckBoxWrap(
    QWidget* AParent, const QString& ACaption, TWrapOptions AOptions, const QString& ADescription)
    : TCustomWrapWithDescription(AParent, AOptions, ADescription)
{
    // Check boxes use 16-pixel right and bottom margins; labelled edit rows use 8 and 16.
    SetMarginRight(16);
    SetMarginBottom(16);
    auto* box = new QCheckBox(ACaption, AParent);
    box->resize(box->sizeHint());
    box->setVisible(true);
    FCheckBox = box;
    // Every toggle, whether by the user or by SetValue, sends notify code 1 and then OnClick, both
    // run inside Guarded.
    Hook(QObject::connect(box, &QCheckBox::toggled, [this](bool) {
        Guarded([this] {
            Notify(1, 0, 0);
            if (OnClick)
                OnClick(this);
        });
    }));
}

QString TCheckBoxWrap::Caption() const
{
    return FCheckBox ? FCheckBox->text() : QString();
}

void TCheckBoxWrap::SetCaption(const QString& AValue)
{
    if (FCheckBox)
        FCheckBox->setText(AValue);
}

bool TCheckBoxWrap::Value() const
{
    // A missing check box reads as unchecked.
    return FCheckBox && FCheckBox->isChecked();
}

void TCheckBoxWrap::SetValue(bool AValue)
{
    if (FCheckBox)
        FCheckBox->setChecked(AValue);
}

int TCheckBoxWrap::GetHeight()
{
    return FCheckBox ? FCheckBox->height() : 0;
}

int TCheckBoxWrap::GetWidth()
{
    if (!FCheckBox)
        return 0;
    // Width is the caption's text width in the parent form's font, plus the widget's height, plus
    // 10 pixels; a caption 80 wide on a box 20 high gives 110.
    return KitTextWidth(FormFont(Parent()), FCheckBox->text()) + FCheckBox->height() + 10;
}

bool TCheckBoxWrap::HasValue()
{
    // With a bound field, a value counts only when it differs from the field's new-record default,
    // and an empty or null default counts as false. So a checked box whose default is true reports
    // no value; without a field, checked alone means a value.
    if (FieldControl() && FieldControl()->Field()) {
        const Variant def = FieldControl()->Field()->NewRecordDefaultValue();
        const bool defValue = def.IsEmptyOrNull() ? false : def.AsBoolean();
        return Value() != defValue;
    }
    return Value();
}

void TCheckBoxWrap::Place(const TRect& ARect, TWrapCursor& ACursor)
{
    // The box is centred vertically in the part of the row below the labels: RowTop 100,
    // LabelsHeight 20, RowHeight 60 and height 20 give top 100 + 20 + (60 - 20 - 20) / 2 = 130.
    const int h = GetHeight();
    const int w = GetWidth();
    const int top
        = ACursor.RowTop + ACursor.LabelsHeight + (ACursor.RowHeight - ACursor.LabelsHeight - h) / 2;
    // woAlignRight pins the box to the rect's right edge instead of the cursor's X.
    const int left = Options().Contains(woAlignRight) ? ARect.Right - w : ACursor.X;
    SetBounds(FCheckBox, left, top, w, h);
    // AdvanceCursor gets the right edge and the bottom relative to RowTop; any description then
    // goes below the box.
    AdvanceCursor(ACursor, left + w, top + h - ACursor.RowTop);
    PlaceDescription(ARect, ACursor);
}

void TCheckBoxWrap::ApplyEnabled()
{
    TCustomWrapWithDescription::ApplyEnabled();
    SetWidgetEnabled(FCheckBox, Enabled());
}

void TCheckBoxWrap::ApplyVisible()
{
    TCustomWrapWithDescription::ApplyVisible();
    SetWidgetVisible(FCheckBox, Visible());
}

void TCheckBoxWrap::SetReadOnly(bool AValue)
{
    // Read-only is shown by disabling the check box, which also greys it out.
    SetWidgetEnabled(FCheckBox, !AValue);
}

void TCheckBoxWrap::FreeOwnControls()
{
    FreeWidget(FCheckBox);
}

// ---------------------------------------------------------------------------
// TCustomLabeledEditWrap

TCustomLabeledEditWrap::TCustomLabeledEditWrap(QWidget* AParent, const QString& APreLabel,
    TWrapOptions AOptions, const QString& AMeasureLabel, const QString& ADescription)
    : TCustomWrapWithDescription(AParent, AOptions, ADescription)
{
    SetMarginRight(8);
    SetMarginBottom(16);
    // woNoPreLabel suppresses the caption label even when a caption is given.
    if (!APreLabel.isEmpty() && !AOptions.Contains(woNoPreLabel))
        FPreLabel = CreateWrapLabel(AParent, APreLabel);
    // woForceMeasureLabel creates the unit label even with an empty caption, so
    // SetMeasureLabelCaption can fill it later. Both caption setters do nothing when their label
    // was never created.
    if (AOptions.Contains(woForceMeasureLabel)
        || (!AMeasureLabel.isEmpty() && !AOptions.Contains(woNoMeasureLabel)))
        FMeasureLabel = CreateWrapLabel(AParent, AMeasureLabel);
}

QString TCustomLabeledEditWrap::PreLabelCaption() const
{
    return FPreLabel ? FPreLabel->text() : QString();
}

void TCustomLabeledEditWrap::SetPreLabelCaption(const QString& AValue)
{
    if (!FPreLabel)
        return;
    FPreLabel->setText(AValue);
    // Re-measured on one line after each change, so LabelColumn and GetHeight see the new size at
    // the next layout.
    AutoSizeLabel(FPreLabel);
}

QString TCustomLabeledEditWrap::MeasureLabelCaption() const
{
    return FMeasureLabel ? FMeasureLabel->text() : QString();
}

void TCustomLabeledEditWrap::SetMeasureLabelCaption(const QString& AValue)
{
    if (!FMeasureLabel)
        return;
    FMeasureLabel->setText(AValue);
    AutoSizeLabel(FMeasureLabel);
}

TSize TCustomLabeledEditWrap::GetEditSize()
{
    // EditWidget comes from each subclass; with no editor the size is zero.
    QWidget* e = EditWidget();
    return e ? TSize { e->width(), e->height() } : TSize {};
}

void TCustomLabeledEditWrap::SetEditBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // TFormulaWrap supplies its own version of this, which keeps the edit's height.
    SetBounds(EditWidget(), ALeft, ATop, AWidth, AHeight);
}

int TCustomLabeledEditWrap::LabelColumn() const
{
    // Only a caption to the left of the edit (woPrefixLabel) takes horizontal room: the wider of
    // FPreLabelMinWidth and the label, plus a 6-pixel gap. A minimum of 80 with a label 50 wide
    // gives 86.
    if (!FPreLabel || !Options().Contains(woPrefixLabel))
        return 0;
    return std::max(FPreLabelMinWidth, FPreLabel->width()) + 6;
}

int TCustomLabeledEditWrap::MeasureColumn() const
{
    // The unit label sits right of the edit behind the same 6-pixel gap.
    return FMeasureLabel ? FMeasureLabel->width() + 6 : 0;
}

int TCustomLabeledEditWrap::GetHeight()
{
    // A caption beside the edit only raises the height to the taller of the two, while a caption
    // above adds its height plus 1 pixel. An edit 24 high with a caption 16 high gives 24 beside
    // and 41 above.
    int h = GetEditSize().cy;
    if (FPreLabel) {
        if (Options().Contains(woPrefixLabel))
            h = std::max(h, FPreLabel->height());
        else
            h += FPreLabel->height() + 1;
    }
    if (FMeasureLabel)
        h = std::max(h, FMeasureLabel->height());
    return h;
}

int TCustomLabeledEditWrap::GetWidth()
{
    // A caption above the edit adds no width here; Place widens the row to that caption itself.
    return GetEditSize().cx + LabelColumn() + MeasureColumn();
}

void TCustomLabeledEditWrap::Place(const TRect& ARect, TWrapCursor& ACursor)
{
    const TSize size = GetEditSize();
    int w = size.cx;
    int h = size.cy;
    const int p = LabelColumn();
    const int m = MeasureColumn();
    const TWrapOptions o = Options();
    const bool heightFull = o.Contains(woHeightFull);
    int x = ACursor.X;
    // Right alignment moves the whole group so its right edge meets ARect.Right, but never left of
    // the cursor.
    if (o.Contains(woAlignRight))
        x = std::max(x, ARect.Right - p - w - m);
    // Width reserved for following rows matters only for stretched widths; fixed-width edits
    // ignore it.
    const int f = (o.Contains(woWidthThird) || o.Contains(woWidthHalf) || o.Contains(woWidthFull))
        ? GetFollowingRowWidth()
        : 0;
    // Third and half widths subtract 16 or 8 pixels of gutter before dividing, then the caption
    // and unit columns. With ARect.Right 900, x 0 and nothing reserved, a third is (900 - 16) / 3
    // = 294, a half 446 and full 900, each less p and m.
    if (o.Contains(woWidthThird))
        w = (ARect.Right - f - x - 16) / 3 - p - m;
    else if (o.Contains(woWidthHalf))
        w = (ARect.Right - f - x - 8) / 2 - p - m;
    else if (o.Contains(woWidthFull))
        w = ARect.Right - f - x - p - m;

    QLabel* pre = FPreLabel;
    // above is true for a caption without woPrefixLabel, which goes on top of the edit.
    const bool above = pre && !o.Contains(woPrefixLabel);
    int top;
    if (!pre) {
        // Without a caption the edit is centred in the row below the labels, or starts at RowTop
        // with woHeightFull; both then drop by LabelsHeight.
        top = heightFull ? ACursor.RowTop
                         : ACursor.RowTop + (ACursor.RowHeight - ACursor.LabelsHeight - h) / 2;
        top += ACursor.LabelsHeight;
    } else if (!above) {
        // A prefix caption is centred vertically against the edit, and the edit starts after the
        // caption column.
        top = ACursor.RowTop + ACursor.LabelsHeight + (ACursor.RowHeight - ACursor.LabelsHeight - h) / 2;
        pre->move(x, top + (h - pre->height()) / 2);
        x += p;
    } else {
        // A caption above raises the cursor's shared LabelsHeight, so rows placed after it on the
        // same line push their edits down by the same amount. The caption sits at top, the edit
        // below it, and the edit is at least as wide as the caption.
        ACursor.LabelsHeight = std::max(ACursor.LabelsHeight, pre->height() + 1);
        top = heightFull ? ACursor.RowTop
                         : ACursor.RowTop + (ACursor.RowHeight - ACursor.LabelsHeight - h) / 2;
        pre->move(x, top);
        top += ACursor.LabelsHeight;
        w = std::max(w, pre->width());
    }
    if (heightFull)
        h = std::max(48, ARect.Bottom - GetFollowingRowsHeight() - top);
    SetEditBounds(x, top, w, h);
    // The size is read back because the editor may not take the requested height, as TFormulaWrap
    // keeps its own. Only a full-height row keeps the requested h.
    const TSize placed = GetEditSize();
    h = heightFull ? h : placed.cy;
    int right = x + w;
    if (QLabel* ml = FMeasureLabel) {
        // The unit label goes 6 pixels right of the edit, centred on it, and its right edge
        // becomes the row's.
        ml->move(x + w + 6, top + (h - ml->height()) / 2);
        right = ml->x() + ml->width();
    }
    // A caption above that is wider than the edit and unit label widens the row's right edge too.
    if (above)
        right = std::max(right, pre->x() + pre->width());
    AdvanceCursor(ACursor, right, top + h - ACursor.RowTop);
    PlaceDescription(ARect, ACursor);
}

void TCustomLabeledEditWrap::ApplyEnabled()
{
    TCustomWrapWithDescription::ApplyEnabled();
    SetWidgetEnabled(FPreLabel, Enabled());
    SetWidgetEnabled(FMeasureLabel, Enabled());
    SetWidgetEnabled(EditWidget(), Enabled());
}

void TCustomLabeledEditWrap::ApplyVisible()
{
    TCustomWrapWithDescription::ApplyVisible();
    SetWidgetVisible(FPreLabel, Visible());
    SetWidgetVisible(FMeasureLabel, Visible());
    SetWidgetVisible(EditWidget(), Visible());
}

void TCustomLabeledEditWrap::SetReadOnly(bool AValue)
{
    // Base rows show read-only by disabling the editor; TMemoWrap and TEditWrap replace this with
    // setReadOnly, which leaves their text selectable.
    SetWidgetEnabled(EditWidget(), !AValue);
}

void TCustomLabeledEditWrap::FreeOwnControls()
{
    // Labels first, then the editor that the subclass returns from EditWidget.
    FreeWidget(FMeasureLabel);
    FreeWidget(FPreLabel);
    FreeWidget(EditWidget());
}

void TCustomLabeledEditWrap::ApplyFieldWidth(int ABaseWidth)
{
    const TWrapOptions o = Options();
    // Stretched rows get their width in Place, so a base width is ignored for them.
    if (o.Contains(woWidthFull) || o.Contains(woWidthHalf) || o.Contains(woWidthThird))
        return;
    QWidget* e = EditWidget();
    if (!e)
        return;
    // A base width of 0 scales the editor's current width, and a positive one replaces it.
    int width = ABaseWidth != 0 ? ABaseWidth : e->width();
    // Example: base 250 with foWidthShort gives 250 * 35 / 100 = 87.5, which becomes 88; with
    // foWidthLong it gives 500.
    int percent = 100;
    if (TFieldControl* fc = FieldControl()) {
        // The first option in this order that the field carries sets the percentage; with none of
        // them the width stays at 100 percent.
        static const std::pair<TQelFieldOption, int> Scales[]
            = { { foWidthShort, 35 }, { foWidthSmall, 50 }, { foWidthSmaller, 75 }, { foWidthLonger, 125 },
                  { foWidthLong, 200 }, { foWidthLongest, 300 }, { foWidthSuperLong, 500 } };
        for (const auto& [option, value] : Scales)
            if (fc->FieldOptions().Contains(option)) {
                percent = value;
                break;
            }
    }
    // Rounded to the nearest integer, halves to even.
    width = int(std::nearbyint(double(width) * percent / 100.0));
    e->resize(width, e->height());
}

// ---------------------------------------------------------------------------
// TCustomEditWrap

class TCustomEditWrap::TFocusFilter : public QObject
{
public:
    // Event filter the edit rows put on their editor, turning focus-in and focus-out into the
    // owning row's OnEnter and OnExit.
    explicit TFocusFilter(TCustomEditWrap* AOwner)
        : FOwner(AOwner)
    {
    }
    bool eventFilter(QObject*, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::FocusIn && FOwner->OnEnter)
            Guarded([this] { FOwner->OnEnter(FOwner); });
        else if (AEvent->type() == QEvent::FocusOut && FOwner->OnExit)
            Guarded([this] { FOwner->OnExit(FOwner); });
        // Returning false passes every event on to the editor, so the filter only observes focus
        // changes.
        return false;
    }

private:
    // The row holds this filter in FFocusFilter, so the filter is destroyed with the row.
    TCustomEditWrap* FOwner;
};

TCustomEditWrap::TCustomEditWrap(QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions,
    const QString& AMeasureLabel, const QString& ADescription)
    : TCustomLabeledEditWrap(AParent, APreLabel, AOptions, AMeasureLabel, ADescription)
{
}

void TCustomEditWrap::HookFocus(QWidget* AEdit)
{
    if (!AEdit)
        return;
    // A later call replaces the earlier filter, and the unique_ptr deletes it.
    FFocusFilter = std::make_unique<TFocusFilter>(this);
    // Qt drops a filter from the edit when the filter (and the row) goes.
    AEdit->installEventFilter(FFocusFilter.get());
}

void TCustomEditWrap::Changed()
{
    // Shared change path for memo and edit text: notify code 1, then OnChange, both inside
    // Guarded.
    Guarded([this] {
        Notify(1, 0, 0);
        if (OnChange)
            OnChange(this);
    });
}

QString TCustomEditWrap::Hint() const
{
    return FHint;
}

void TCustomEditWrap::SetHint(const QString& AValue)
{
    // The hint is stored even while hidden, so SetShowHint(true) can show it later; while
    // FShowHint is false the tooltip is cleared.
    FHint = AValue;
    if (QWidget* e = GetEditControl())
        e->setToolTip(FShowHint ? FHint : QString());
}

void TCustomEditWrap::SetShowHint(bool AValue)
{
    FShowHint = AValue;
    SetHint(FHint);
}

// ---------------------------------------------------------------------------
// TMemoWrap

TWrapOptions WithFullWidth(TWrapOptions AOptions)
{
    // Stretches a row to full width unless half or third width was asked for; memo, formula and
    // check-list rows all use this.
    if (!AOptions.Contains(woWidthHalf) && !AOptions.Contains(woWidthThird))
        AOptions.Include(woWidthFull);
    return AOptions;
}

TMemoWrap::TMemoWrap(
    QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& ADescription)
    : TCustomEditWrap(AParent, APreLabel, WithFullWidth(AOptions), QString(), ADescription)
{
    auto* memo = new QPlainTextEdit(AParent);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The memo starts 120 pixels tall with a permanent vertical scroll bar; its width comes from
    // Place, since its options always include a stretched width.
    memo->resize(memo->width(), 120);
    // woCodeFont is read from the caller's options; WithFullWidth leaves that option as it is.
    if (AOptions.Contains(woCodeFont))
        SetMonospacedFont(memo);
    else
        IncControlFontSize(memo);
    SetWheelOneLinePerNotch(memo);
    memo->setVisible(true);
    FMemo = memo;
    Hook(QObject::connect(memo, &QPlainTextEdit::textChanged, [this] { Changed(); }));
    HookFocus(memo);
}

QWidget* TMemoWrap::GetEditControl() const
{
    return FMemo;
}

int TMemoWrap::Height() const
{
    return FMemo ? FMemo->height() : 0;
}

void TMemoWrap::SetHeight(int AValue)
{
    if (FMemo)
        FMemo->resize(FMemo->width(), AValue);
}

QStringList TMemoWrap::Lines() const
{
    // Splits only on '\n', so empty text gives a list with one empty string.
    return FMemo ? FMemo->toPlainText().split(QLatin1Char('\n')) : QStringList();
}

QString TMemoWrap::Value() const
{
    return FMemo ? FMemo->toPlainText() : QString();
}

void TMemoWrap::SetValue(const QString& AValue)
{
    // Equal text is skipped, so a no-op assignment fires no textChanged, and with it no Changed,
    // Notify or OnChange.
    if (FMemo && FMemo->toPlainText() != AValue)
        FMemo->setPlainText(AValue);
}

bool TMemoWrap::HasValue()
{
    return !Value().isEmpty();
}

void TMemoWrap::SetReadOnly(bool AValue)
{
    if (FMemo)
        FMemo->setReadOnly(AValue);
}

// ---------------------------------------------------------------------------
// TEditWrap

TEditWrap::TEditWrap(QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions,
    const QString& AMeasureLabel, const QString& ADescription)
    : TCustomEditWrap(AParent, APreLabel, AOptions, AMeasureLabel, ADescription)
{
    auto* edit = new TComEdit(AParent);
    IncControlFontSize(edit);
    // The edit starts 250 pixels wide at its natural height, and ApplyFieldWidth may rescale it
    // later.
    edit->resize(250, edit->sizeHint().height());
    edit->setVisible(true);
    FEdit = edit;
    Hook(QObject::connect(edit, &QLineEdit::textChanged, [this](const QString&) { Changed(); }));
    // The edit's OnInitItems is forwarded to the row's own OnInitItems; the lambda captures this,
    // which is why UnhookEdit clears it.
    edit->OnInitItems = [this](TCustomComEdit*) {
        if (OnInitItems)
            Guarded([this] { OnInitItems(this); });
    };
    HookFocus(edit);
}

void TEditWrap::UnhookEdit()
{
    // Called both before destruction and when freeing controls, whichever comes first, so the edit
    // stops calling into this row.
    if (FEdit)
        FEdit->OnInitItems = nullptr;
}

void TEditWrap::BeforeDestruction()
{
    UnhookEdit();
    TCustomEditWrap::BeforeDestruction();
}

void TEditWrap::FreeOwnControls()
{
    UnhookEdit();
    TCustomEditWrap::FreeOwnControls();
}

QWidget* TEditWrap::GetEditControl() const
{
    return FEdit;
}

QString TEditWrap::EditMask() const
{
    return FEdit ? FEdit->EditMask() : QString();
}

void TEditWrap::SetEditMask(const QString& AValue)
{
    if (FEdit)
        FEdit->SetEditMask(AValue);
}

QStringList TEditWrap::Items() const
{
    return FEdit ? FEdit->Items() : QStringList();
}

void TEditWrap::SetItems(const QStringList& AValue)
{
    if (FEdit)
        FEdit->SetItems(AValue);
}

int TEditWrap::MaxLength() const
{
    return FEdit ? FEdit->maxLength() : 0;
}

void TEditWrap::SetMaxLength(int AValue)
{
    if (FEdit)
        FEdit->setMaxLength(AValue);
}

bool TEditWrap::Password() const
{
    // Only '*' counts as password mode; SetPassword(false) sets a null character.
    return FEdit && FEdit->PasswordChar() == QLatin1Char('*');
}

void TEditWrap::SetPassword(bool AValue)
{
    if (FEdit)
        FEdit->SetPasswordChar(AValue ? QChar(QLatin1Char('*')) : QChar());
}

QString TEditWrap::TextHint() const
{
    return FEdit ? FEdit->TextHint() : QString();
}

void TEditWrap::SetTextHint(const QString& AValue)
{
    if (FEdit)
        FEdit->SetTextHint(AValue);
}

QString TEditWrap::Value() const
{
    return FEdit ? FEdit->Text() : QString();
}

void TEditWrap::SetValue(const QString& AValue)
{
    // As in TMemoWrap, equal text is skipped, so no change notification fires for it.
    if (FEdit && FEdit->Text() != AValue)
        FEdit->SetText(AValue);
}

int TEditWrap::Width() const
{
    return FEdit ? FEdit->width() : 0;
}

void TEditWrap::SetWidth(int AValue)
{
    if (FEdit)
        FEdit->resize(AValue, FEdit->height());
}

bool TEditWrap::HasValue()
{
    // With an edit mask the text counts as filled only if it holds a digit; without one, any
    // non-empty text counts.
    if (!EditMask().isEmpty())
        return ContainsDigits(Value());
    return !Value().isEmpty();
}

void TEditWrap::SetReadOnly(bool AValue)
{
    if (FEdit)
        FEdit->setReadOnly(AValue);
}

// ---------------------------------------------------------------------------
// TFormulaWrap

TFormulaWrap::TFormulaWrap(
    QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& ADescription)
    : TEditWrap(AParent, APreLabel, WithFullWidth(AOptions), QString(), ADescription)
{
}

void TFormulaWrap::BeforeDestruction()
{
    // Source listeners are removed before the base teardown, so no source notification reaches a
    // row being destroyed.
    LeaveLinksSources();
    TEditWrap::BeforeDestruction();
}

void TFormulaWrap::LeaveLinksSources()
{
    // Each non-null source is unregistered with the same event built from this row and
    // LinksSourceNotify, and then the list is emptied.
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TFormulaWrap::LinksSourceNotify);
    for (TFieldControl* fc : FLinksTableDependentOnFields)
        if (fc)
            fc->UnregisterListener(listener);
    FLinksTableDependentOnFields.clear();
}

void TFormulaWrap::SetLinksTableDependent(
    const TFieldControlArray& AFieldControls, const TQelFormulaFieldGetLinksTableProc& AOnGetLinksTable)
{
    // The old sources are released first, so calling this again leaves no stale listeners. The new
    // list keeps its positions, including nulls for fields without a control, and the table is
    // computed once straight away.
    LeaveLinksSources();
    FLinksTableDependentOnFields = AFieldControls;
    FOnGetLinksTable = AOnGetLinksTable;
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TFormulaWrap::LinksSourceNotify);
    for (TFieldControl* fc : FLinksTableDependentOnFields)
        if (fc)
            fc->RegisterListener(listener);
    UpdateLinksTable();
}

void TFormulaWrap::LinksSourceNotify(TItfObject* ASender, intptr_t ANotify, intptr_t, intptr_t)
{
    // Every slot that holds the freed control is cleared, not only the first.
    if (ANotify == FieldControlFreeing) {
        // A freed source leaves the list; its place reads Null from now on.
        for (TFieldControl*& fc : FLinksTableDependentOnFields)
            if (static_cast<TItfObject*>(fc) == ASender) {
                fc->UnregisterListener(MakeNotifyEvent(this, &TFormulaWrap::LinksSourceNotify));
                fc = nullptr;
            }
        return;
    }
    // Code 1, the code the rows send from their change handlers, recomputes the links table.
    if (ANotify == 1)
        UpdateLinksTable();
}

void TFormulaWrap::UpdateLinksTable()
{
    if (!FOnGetLinksTable)
        return;
    // values matches the sources by position: sources [A, null, B] give [A's value, Null, B's
    // value].
    std::vector<Variant> values;
    values.reserve(FLinksTableDependentOnFields.size());
    for (TFieldControl* fc : FLinksTableDependentOnFields)
        values.push_back(fc ? fc->AsVariant() : Variant::Null());
    // The callback's table goes to this row's own field control; a row without a field control
    // drops it.
    TQelCustomTable* table = FOnGetLinksTable(values);
    if (TFieldControl* own = FieldControl())
        own->SetLinksTable(table);
}

void TFormulaWrap::UpdateEnabledVisible()
{
    TEditWrap::UpdateEnabledVisible();
    // The links table is recomputed whenever enabled and visible states are updated, after the
    // base update.
    UpdateLinksTable();
}

void TFormulaWrap::SetEditBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    (void)AHeight;
    // The requested height is replaced by the edit's current height, so woHeightFull or a tall row
    // never stretches the formula edit; Place then reads that height back.
    TEditWrap::SetEditBounds(ALeft, ATop, AWidth, Edit() ? Edit()->height() : 0);
}

// ---------------------------------------------------------------------------
// TCheckListBoxWrap

TCheckListBoxWrap::TCheckListBoxWrap(
    QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& ADescription)
    : TCustomLabeledEditWrap(AParent, APreLabel, WithFullWidth(AOptions), QString(), ADescription)
{
    // A flat tree with check boxes serves as the check list: multi-select, no root decoration,
    // with tvoSetCheckedToAllSelected, 250 by 120 until placed.
    auto* tree = new TTreeViewEx(AParent);
    tree->resize(250, 120);
    tree->SetCheckboxes(true);
    tree->SetMultiSelect(true);
    tree->SetOptionsEx(TTreeViewOptionsEx { tvoSetCheckedToAllSelected });
    tree->setRootIsDecorated(false);
    SetWheelOneLinePerNotch(tree);
    IncControlFontSize(tree);
    tree->setVisible(true);
    FCheckListBox = tree;
    // Clicking a check sends notify code 1 and then OnChange; BeforeDestruction and
    // FreeOwnControls clear this callback.
    tree->OnClickCheck = [this](TTreeViewEx*, QTreeWidgetItem*) {
        Guarded([this] {
            Notify(1, 0, 0);
            if (OnChange)
                OnChange(this);
        });
    };
}

void TCheckListBoxWrap::BeforeDestruction()
{
    if (FCheckListBox)
        FCheckListBox->OnClickCheck = nullptr;
    TCustomLabeledEditWrap::BeforeDestruction();
}

void TCheckListBoxWrap::FreeOwnControls()
{
    if (FCheckListBox)
        FCheckListBox->OnClickCheck = nullptr;
    TCustomLabeledEditWrap::FreeOwnControls();
}

QWidget* TCheckListBoxWrap::EditWidget() const
{
    return FCheckListBox;
}

int TCheckListBoxWrap::Height() const
{
    return FCheckListBox ? FCheckListBox->height() : 0;
}

void TCheckListBoxWrap::SetHeight(int AValue)
{
    if (FCheckListBox)
        FCheckListBox->resize(FCheckListBox->width(), AValue);
}

int TCheckListBoxWrap::ItemCount() const
{
    // Counts every node returned by AllNodes.
    return FCheckListBox ? int(FCheckListBox->AllNodes().size()) : 0;
}

bool TCheckListBoxWrap::HasValue()
{
    // True when at least one item is checked.
    return FCheckListBox && FCheckListBox->CheckedCount() > 0;
}

// ---------------------------------------------------------------------------
// Combo boxes

TCustomComboBoxWrap::TCustomComboBoxWrap(QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions,
    const QString& AMeasureLabel, const QString& ADescription, bool AEditable)
    : TCustomLabeledEditWrap(AParent, APreLabel, AOptions, AMeasureLabel, ADescription)
{
    // Editable only when AEditable is set, with at most 12 items shown in the list, and 250 pixels
    // wide until scaled.
    auto* box = new QComboBox(AParent);
    box->setEditable(AEditable);
    box->setMaxVisibleItems(12);
    IncControlFontSize(box);
    box->resize(250, box->sizeHint().height());
    box->setVisible(true);
    FComboBox = box;
    // Every change of the current index, including those made by SetItems or SetItemIndex, reaches
    // Notify and OnChange.
    Hook(QObject::connect(box, &QComboBox::currentIndexChanged, [this](int) {
        Guarded([this] {
            Notify(1, 0, 0);
            if (OnChange)
                OnChange(this);
        });
    }));
}

QWidget* TCustomComboBoxWrap::EditWidget() const
{
    return FComboBox;
}

QStringList TCustomComboBoxWrap::Items() const
{
    QStringList result;
    if (FComboBox)
        for (int i = 0; i < FComboBox->count(); ++i)
            result << FComboBox->itemText(i);
    return result;
}

void TCustomComboBoxWrap::SetItems(const QStringList& AItems)
{
    if (!FComboBox)
        return;
    // Refills from scratch and leaves no item selected (index -1); the clear and the index changes
    // can emit currentIndexChanged and so reach OnChange.
    FComboBox->clear();
    FComboBox->addItems(AItems);
    FComboBox->setCurrentIndex(-1);
}

int TCustomComboBoxWrap::Width() const
{
    return FComboBox ? FComboBox->width() : 0;
}

void TCustomComboBoxWrap::SetWidth(int AValue)
{
    if (FComboBox)
        FComboBox->resize(AValue, FComboBox->height());
}

int TComboBoxFixedWrap::ItemIndex() const
{
    // -1 without a combo box, the same as no selection.
    return ComboBox() ? ComboBox()->currentIndex() : -1;
}

void TComboBoxFixedWrap::SetItemIndex(int AValue)
{
    if (ComboBox())
        ComboBox()->setCurrentIndex(AValue);
}

TComboBoxFixedImagedWrap::TComboBoxFixedImagedWrap(QWidget* AParent, const QString& APreLabel,
    TWrapOptions AOptions, const QString& AMeasureLabel, const QString& ADescription)
    : TCustomLabeledEditWrap(AParent, APreLabel, AOptions, AMeasureLabel, ADescription)
{
    // Same setup as the plain combo box, but not editable, and with images taken from KitGlobals'
    // image list.
    auto* box = new TComboBoxEx(AParent);
    box->setMaxVisibleItems(12);
    box->SetImages(KitGlobals().iml16());
    IncControlFontSize(box);
    box->resize(250, box->sizeHint().height());
    box->setVisible(true);
    FComboBox = box;
    Hook(QObject::connect(box, &QComboBox::currentIndexChanged, [this](int) {
        Guarded([this] {
            Notify(1, 0, 0);
            if (OnChange)
                OnChange(this);
        });
    }));
}

QWidget* TComboBoxFixedImagedWrap::EditWidget() const
{
    return FComboBox;
}

QString TComboBoxFixedImagedWrap::Hint() const
{
    return FHint;
}

void TComboBoxFixedImagedWrap::SetHint(const QString& AValue)
{
    FHint = AValue;
    if (FComboBox)
        FComboBox->setToolTip(FShowHint ? FHint : QString());
}

void TComboBoxFixedImagedWrap::SetShowHint(bool AValue)
{
    FShowHint = AValue;
    SetHint(FHint);
}

int TComboBoxFixedImagedWrap::ItemIndex() const
{
    return FComboBox ? FComboBox->currentIndex() : -1;
}

void TComboBoxFixedImagedWrap::SetItemIndex(int AValue)
{
    if (FComboBox)
        FComboBox->setCurrentIndex(AValue);
}

QStringList TComboBoxFixedImagedWrap::Items() const
{
    QStringList result;
    if (FComboBox)
        for (int i = 0; i < FComboBox->count(); ++i)
            result << FComboBox->itemText(i);
    return result;
}

int TComboBoxFixedImagedWrap::Width() const
{
    return FComboBox ? FComboBox->width() : 0;
}

void TComboBoxFixedImagedWrap::SetWidth(int AValue)
{
    if (FComboBox)
        FComboBox->resize(AValue, FComboBox->height());
}

void TComboBoxFixedImagedWrap::AddItem(int AImageIndex, const QString& ACaption, void* AData)
{
    if (FComboBox)
        FComboBox->AddItem(ACaption, AImageIndex, AImageIndex, AImageIndex, 0, AData);
}

void TComboBoxFixedImagedWrap::FreeOwnControls()
{
    if (FComboBox) {
        // The combo box's signals are disconnected before clear, so emptying it during teardown
        // does not fire OnChange.
        FComboBox->disconnect();
        FComboBox->clear();
    }
    TCustomLabeledEditWrap::FreeOwnControls();
}

// ---------------------------------------------------------------------------
// TColorBoxWrap

TColorBoxWrap::TColorBoxWrap(
    QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& ADescription)
    : TCustomLabeledEditWrap(AParent, APreLabel, AOptions, QString(), ADescription)
{
    auto* box = new TColorBox(AParent);
    box->setMaxVisibleItems(12);
    IncControlFontSize(box);
    // 150 pixels wide, the same base width AddColorBox passes.
    box->resize(150, box->sizeHint().height());
    box->setVisible(true);
    FColorBox = box;
    Hook(QObject::connect(box, &QComboBox::currentIndexChanged, [this](int) {
        Guarded([this] {
            Notify(1, 0, 0);
            if (OnChange)
                OnChange(this);
        });
    }));
}

QWidget* TColorBoxWrap::EditWidget() const
{
    return FColorBox;
}

TColor TColorBoxWrap::Value() const
{
    return FColorBox ? FColorBox->Selected() : clNone;
}

void TColorBoxWrap::SetValue(TColor AValue)
{
    if (FColorBox)
        FColorBox->SetSelected(AValue);
}

bool TColorBoxWrap::HasValue()
{
    // clNone means no colour chosen, and Value also returns it when there is no box.
    return Value() != clNone;
}

// ---------------------------------------------------------------------------
// Builders of the field rows

TCheckBoxWrap* TCustomWrapContainer::AddOverrider(TQelField* AField, TWrapOptions& AOptions)
{
    // Null for a null field or one without an overrider. Otherwise the overrider is built as an
    // ordinary check-box row for the overrider field, with its caption cleared and the hint as its
    // tooltip.
    TQelBooleanField* overrider = AField ? AField->Overrider() : nullptr;
    if (!overrider)
        return nullptr;
    TCheckBoxWrap* box = AddCheckBox(overrider, TWrapOptions {});
    box->SetCaption(QString());
    if (QCheckBox* cb = box->CheckBox())
        cb->setToolTip(GetLocalizedString(SOverriderHint));
    // Sets woContinuesRow in the caller's options, so the field row that follows stays on the
    // overrider's row.
    AOptions.Include(woContinuesRow);
    return box;
}

void TCustomWrapContainer::LinkOverrider(TCustomWrap* ARow, TCheckBoxWrap* AOverrider)
{
    if (!AOverrider)
        return;
    // The row keeps a reference to the overrider, and its enabled state follows the overrider.
    ARow->SetOverriderRef(AOverrider);
    ARow->SetEnabledDependent(AOverrider, true);
}

TCustomWrap* TCustomWrapContainer::AddFieldRow(TQelField* AField, TWrapOptions AOptions,
    const TMakeFieldRow& AMake, const TBindFieldRow& ABind, int ABaseWidth)
{
    // Order matters: the overrider first so it comes before the row, then the row with the final
    // options, binding, width and, last, the overrider link on the bound row.
    TCheckBoxWrap* overrider = AddOverrider(AField, AOptions);
    // The field's description is shown only when woDescription is set.
    const QString description = AOptions.Contains(woDescription) ? AField->Description() : QString();
    TCustomWrap* row = AMake(AOptions, description);
    TFieldControlOptions options;
    if (AOptions.Contains(woForceReadOnly))
        options.Include(fcoForceReadOnly);
    if (AOptions.Contains(woForceRequired))
        options.Include(fcoForceRequired);
    // Without field controls the row is created but left unbound.
    if (TFieldControls* fcs = FieldControls())
        row->SetFieldControlRef(ABind(fcs, options));
    // A base width of -1 skips scaling, and only labelled edit rows are ever scaled. Check boxes,
    // ref sub-forms and formulas pass -1; memos and check lists pass 0, which ApplyFieldWidth
    // ignores because their rows are stretched.
    if (ABaseWidth >= 0)
        if (auto* labelled = dynamic_cast<TCustomLabeledEditWrap*>(row))
            labelled->ApplyFieldWidth(ABaseWidth);
    LinkOverrider(row, overrider);
    return row;
}

template <class TField>
TEditWrap* TCustomWrapContainer::AddFieldEdit(
    TField* AField, TWrapOptions AOptions, int ABaseWidth, const QString& AUnit)
{
    TEditWrap* row = nullptr;
    AddFieldRow(
        AField, AOptions,
        [&](TWrapOptions AFinal, const QString& ADescription) {
            // row is captured by reference, so the bind callback that runs next sees the row just
            // made.
            return row = AdoptSub(New<TEditWrap>(
                       GetChildParent(), AField->ControlCaption(), AFinal, AUnit, ADescription));
        },
        [&](TFieldControls* AControls, TFieldControlOptions AFco) -> TFieldControl* {
            // The Assoc form is chosen at compile time: prices fields take an extra trailing
            // string, fields that accept two null pointers use that form, and all others use the
            // shorter one.
            if constexpr (std::is_same_v<TField, TQelPricesField>)
                return AControls->Assoc(AField, row->Edit(), nullptr, AFco, QString());
            else if constexpr (requires { AControls->Assoc(AField, row->Edit(), nullptr, nullptr, AFco); })
                return AControls->Assoc(AField, row->Edit(), nullptr, nullptr, AFco);
            else
                return AControls->Assoc(AField, row->Edit(), nullptr, AFco);
        },
        ABaseWidth);
    return row;
}

TCheckBoxWrap* TCustomWrapContainer::AddCheckBox(TQelBooleanField* AField, TWrapOptions AOptions)
{
    TCheckBoxWrap* row = nullptr;
    AddFieldRow(
        AField, AOptions,
        [&](TWrapOptions AFinal, const QString& ADescription) {
            return row = AdoptSub(
                       New<TCheckBoxWrap>(GetChildParent(), AField->ControlCaption(), AFinal, ADescription));
        },
        [&](TFieldControls* AControls, TFieldControlOptions AFco) {
            // Check-box rows bind the QCheckBox itself as the field's editor.
            return AControls->Assoc(AField, row->CheckBox(), AFco);
        },
        -1);
    return row;
}

TColorBoxWrap* TCustomWrapContainer::AddColorBox(TQelColorField* AField, TWrapOptions AOptions)
{
    TColorBoxWrap* row = nullptr;
    AddFieldRow(
        AField, AOptions,
        [&](TWrapOptions AFinal, const QString& ADescription) {
            return row = AdoptSub(
                       New<TColorBoxWrap>(GetChildParent(), AField->ControlCaption(), AFinal, ADescription));
        },
        [&](TFieldControls* AControls, TFieldControlOptions AFco) {
            return AControls->Assoc(AField, row->ColorBox(), nullptr, AFco);
        },
        150);
    return row;
}

template <class TWrap, class TField>
TWrap* TCustomWrapContainer::AddFieldComboBox(TField* AField, TWrapOptions AOptions)
{
    TWrap* row = nullptr;
    AddFieldRow(
        AField, AOptions,
        [&](TWrapOptions AFinal, const QString& ADescription) {
            // The field's Measure becomes the combo box's unit label; the base width is 250.
            return row = AdoptSub(New<TWrap>(
                       GetChildParent(), AField->ControlCaption(), AFinal, AField->Measure(), ADescription));
        },
        [&](TFieldControls* AControls, TFieldControlOptions AFco) {
            return AControls->Assoc(AField, row->ComboBox(), nullptr, AFco);
        },
        250);
    return row;
}

TComboBoxFixedWrap* TCustomWrapContainer::AddComboBox(TQelEnumField* AField, TWrapOptions AOptions)
{
    return AddFieldComboBox<TComboBoxFixedWrap>(AField, AOptions);
}

TComboBoxFixedImagedWrap* TCustomWrapContainer::AddComboBox(TQelTableNameField* AField, TWrapOptions AOptions)
{
    return AddFieldComboBox<TComboBoxFixedImagedWrap>(AField, AOptions);
}

TMemoWrap* TCustomWrapContainer::AddMemo(TQelCustomStringField* AField, TWrapOptions AOptions)
{
    TMemoWrap* row = nullptr;
    AddFieldRow(
        AField, AOptions,
        [&](TWrapOptions AFinal, const QString& ADescription) {
            return row
                = AdoptSub(New<TMemoWrap>(GetChildParent(), AField->ControlCaption(), AFinal, ADescription));
        },
        [&](TFieldControls* AControls, TFieldControlOptions AFco) {
            return AControls->Assoc(AField, row->Memo(), nullptr, AFco);
        },
        0);
    return row;
}

TCheckListBoxWrap* TCustomWrapContainer::AddCheckListBox(TQelRefsField* AField, TWrapOptions AOptions)
{
    TCheckListBoxWrap* row = nullptr;
    AddFieldRow(
        AField, AOptions,
        [&](TWrapOptions AFinal, const QString& ADescription) {
            return row = AdoptSub(New<TCheckListBoxWrap>(
                       GetChildParent(), AField->ControlCaption(), AFinal, ADescription));
        },
        [&](TFieldControls* AControls, TFieldControlOptions AFco) {
            return AControls->Assoc(AField, row->CheckListBox(), nullptr, AFco);
        },
        0);
    return row;
}

TRefsSubFormWrap* TCustomWrapContainer::AddRefsSubForm(TQelRefsField* AField, TWrapOptions AOptions)
{
    TRefsSubFormWrap* row = nullptr;
    AddFieldRow(
        AField, AOptions,
        [&](TWrapOptions AFinal, const QString& ADescription) {
            row = AdoptSub(
                New<TRefsSubFormWrap>(GetChildParent(), AField->ControlCaption(), AFinal, ADescription));
            // The sub-form is initialised with the field before the row is bound to it.
            if (TRefsSubForm* form = row->RefsSubForm())
                form->Initialize(AField, 0, nullptr, nullptr);
            return row;
        },
        [&](TFieldControls* AControls, TFieldControlOptions AFco) {
            return AControls->Assoc(AField, row->RefsSubForm(), nullptr, AFco);
        },
        -1);
    return row;
}

TFormulaWrap* TCustomWrapContainer::AddFormula(TQelFormulaField* AField, TWrapOptions AOptions)
{
    TFormulaWrap* row = nullptr;
    AddFieldRow(
        AField, AOptions,
        [&](TWrapOptions AFinal, const QString& ADescription) {
            return row = AdoptSub(
                       New<TFormulaWrap>(GetChildParent(), AField->ControlCaption(), AFinal, ADescription));
        },
        [&](TFieldControls* AControls, TFieldControlOptions AFco) {
            return AControls->Assoc(AField, row->Edit(), nullptr, AFco);
        },
        -1);
    // Only formulas with a links-table callback get sources and listeners.
    if (AField->OnGetLinksTable()) {
        TFieldControlArray sources;
        TFieldControls* fcs = FieldControls();
        // Each dependency field maps, in order, to its field control; a missing control stays null
        // so positions still match the values UpdateLinksTable builds.
        for (TQelField* f : AField->LinksTableDependentOnFields())
            sources.push_back(fcs ? fcs->FindByField(f) : nullptr);
        row->SetLinksTableDependent(sources, AField->OnGetLinksTable());
    }
    return row;
}

namespace {

// The base width of a field's edit row.
template <class TField> constexpr int EditBaseWidth()
{
    // Base widths before percentage scaling: date 150, time 90, ref, string and phone 250, all
    // others 100. A string field with foWidthSmall ends at 125.
    if constexpr (std::is_same_v<TField, TQelDateField>)
        return 150;
    else if constexpr (std::is_same_v<TField, TQelTimeField>)
        return 90;
    else if constexpr (
        std::is_same_v<TField,
            TQelRefField> || std::is_same_v<TField, TQelStringField> || std::is_same_v<TField, TQelPhoneField>)
        return 250;
    else
        return 100;
}

} // namespace

template <CEditRowField TField>
TEditWrap* TCustomWrapContainer::AddEdit(TField* AField, TWrapOptions AOptions)
{
    QString unit = AField->Measure();
    // A currency field without its own unit shows the session's currency string, if there is a
    // session.
    if constexpr (std::is_same_v<TField, TQelCurrencyField>)
        if (unit.isEmpty())
            if (TApplicationSession* session = ApplicationSession())
                unit = session->CurrencyString();
    return AddFieldEdit(AField, AOptions, EditBaseWidth<TField>(), unit);
}

// AddEdit is compiled for exactly these ten field classes.
template TEditWrap* TCustomWrapContainer::AddEdit(TQelCurrencyField*, TWrapOptions);
template TEditWrap* TCustomWrapContainer::AddEdit(TQelDateField*, TWrapOptions);
template TEditWrap* TCustomWrapContainer::AddEdit(TQelFloatField*, TWrapOptions);
template TEditWrap* TCustomWrapContainer::AddEdit(TQelIntegerField*, TWrapOptions);
template TEditWrap* TCustomWrapContainer::AddEdit(TQelPercentField*, TWrapOptions);
template TEditWrap* TCustomWrapContainer::AddEdit(TQelPricesField*, TWrapOptions);
template TEditWrap* TCustomWrapContainer::AddEdit(TQelRefField*, TWrapOptions);
template TEditWrap* TCustomWrapContainer::AddEdit(TQelStringField*, TWrapOptions);
template TEditWrap* TCustomWrapContainer::AddEdit(TQelPhoneField*, TWrapOptions);
template TEditWrap* TCustomWrapContainer::AddEdit(TQelTimeField*, TWrapOptions);

TCustomWrap* TCustomWrapContainer::Add(TQelBooleanField* AField, TWrapOptions AOptions)
{
    return AddCheckBox(AField, AOptions);
}

TCustomWrap* TCustomWrapContainer::Add(TQelColorField* AField, TWrapOptions AOptions)
{
    return AddColorBox(AField, AOptions);
}

TCustomWrap* TCustomWrapContainer::Add(TQelEnumField* AField, TWrapOptions AOptions)
{
    return AddComboBox(AField, AOptions);
}

TCustomWrap* TCustomWrapContainer::Add(TQelMemoField* AField, TWrapOptions AOptions)
{
    return AddMemo(AField, AOptions);
}

TCustomWrap* TCustomWrapContainer::Add(TQelTableNameField* AField, TWrapOptions AOptions)
{
    return AddComboBox(AField, AOptions);
}

TCustomWrap* TCustomWrapContainer::Add(TQelFormulaField* AField, TWrapOptions AOptions)
{
    return AddFormula(AField, AOptions);
}

TCustomWrap* TCustomWrapContainer::Add(TQelRefsField* AField, TWrapOptions AOptions)
{
    // foRefsCheck gives a check list; otherwise the field gets a ref sub-form.
    if (AField->Options().Contains(foRefsCheck))
        return AddCheckListBox(AField, AOptions);
    return AddRefsSubForm(AField, AOptions);
}

TCustomWrap* TCustomWrapContainer::Add(TQelLookupField* AField, TWrapOptions AOptions)
{
    // A lookup field is shown through the row built for its ID field.
    return Add(AField->ID(), AOptions);
}

namespace {

// The row of Add for the field's own class among TFields (a descendant does
// not match), else nil.
template <class... TFields>
TCustomWrap* AddForOwnClass(TCustomWrapContainer& AContainer, TQelField* AField, TWrapOptions AOptions)
{
    // The fold stops at the first class whose typeid equals the field's dynamic type exactly, and
    // calls the Add overload for that class. With no match the result stays null.
    TCustomWrap* row = nullptr;
    (void)((typeid(*AField) == typeid(TFields)
               && (row = AContainer.Add(static_cast<TFields*>(AField), AOptions), true))
        || ...);
    return row;
}

} // namespace

TCustomWrap* TCustomWrapContainer::AddAutoField(TQelField* AField, TWrapOptions AOptions)
{
    if (!AField)
        return nullptr;
    // Only fields whose dynamic class is in this list get a row; subclasses of these classes, and
    // TQelLookupField, give null.
    return AddForOwnClass<TQelRefsField, TQelRefField, TQelBooleanField, TQelStringField, TQelPhoneField,
        TQelEnumField, TQelIntegerField, TQelFloatField, TQelCurrencyField, TQelPercentField, TQelDateField,
        TQelTimeField, TQelPricesField, TQelColorField, TQelFormulaField, TQelMemoField, TQelTableNameField>(
        *this, AField, AOptions);
}

// Free rows.

TEditWrap* TCustomWrapContainer::AddEdit(const QString& APreLabel, TWrapOptions AOptions,
    const QString& AMeasureLabel, const QString& ADescriptionLabel)
{
    // Free rows have no field, overrider, binding or width scaling; the caller fills and reads
    // them directly.
    return AdoptSub(New<TEditWrap>(GetChildParent(), APreLabel, AOptions, AMeasureLabel, ADescriptionLabel));
}

TCheckListBoxWrap* TCustomWrapContainer::AddCheckListBox(
    const QString& APreLabel, TWrapOptions AOptions, const QString& ADescriptionLabel)
{
    return AdoptSub(New<TCheckListBoxWrap>(GetChildParent(), APreLabel, AOptions, ADescriptionLabel));
}

TMemoWrap* TCustomWrapContainer::AddMemo(
    const QString& APreLabel, TWrapOptions AOptions, const QString& ADescriptionLabel)
{
    return AdoptSub(New<TMemoWrap>(GetChildParent(), APreLabel, AOptions, ADescriptionLabel));
}

TCheckBoxWrap* TCustomWrapContainer::AddCheckBox(
    const QString& ACaption, TWrapOptions AOptions, const QString& ADescriptionLabel)
{
    return AdoptSub(New<TCheckBoxWrap>(GetChildParent(), ACaption, AOptions, ADescriptionLabel));
}

TColorBoxWrap* TCustomWrapContainer::AddColorBox(
    const QString& APreLabel, TWrapOptions AOptions, const QString& ADescriptionLabel)
{
    return AdoptSub(New<TColorBoxWrap>(GetChildParent(), APreLabel, AOptions, ADescriptionLabel));
}

TComboBoxFixedWrap* TCustomWrapContainer::AddComboBoxFixed(const QString& APreLabel, TWrapOptions AOptions,
    const QString& AMeasureLabel, const QString& ADescriptionLabel)
{
    return AdoptSub(
        New<TComboBoxFixedWrap>(GetChildParent(), APreLabel, AOptions, AMeasureLabel, ADescriptionLabel));
}

TComboBoxFixedImagedWrap* TCustomWrapContainer::AddComboBoxFixedImaged(const QString& APreLabel,
    TWrapOptions AOptions, const QString& AMeasureLabel, const QString& ADescriptionLabel)
{
    return AdoptSub(New<TComboBoxFixedImagedWrap>(
        GetChildParent(), APreLabel, AOptions, AMeasureLabel, ADescriptionLabel));
}
