/*
 * The free rows of the layout builder: a plain label, a widget taken over as a row, an empty gap,
 * and a nested panel that lays out rows of its own, plus the container's Add... builders that make
 * them under GetChildParent and adopt them. Each row reports its size through GetHeight and
 * GetWidth, and Place moves its widget and advances the shared TWrapCursor (X, row height,
 * margins). ApplyEnabled and ApplyVisible pass the row's state on to its widget. PlaceAsControlRow
 * holds the placement rule that both control rows and panels use.
 */
#include "controls/unWrapFreeRows.h"

#include "common/ui/cuQtTypes.h"
#include "controls/baControlUtils.h"

#include <QFrame>
#include <QLabel>
#include <algorithm>

namespace {

void SetBounds(QWidget* AWidget, int ALeft, int ATop, int AWidth, int AHeight)
{
    // A null widget is skipped. A negative width or height, as when the following rows leave less
    // than nothing, is set to 0.
    if (AWidget)
        AWidget->setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
}

} // namespace

// ---------------------------------------------------------------------------
// TLabelWrap

TLabelWrap::TLabelWrap(QWidget* AParent, const QString& ACaption, TWrapOptions AOptions)
    : TCustomWrap(AParent, AOptions)
{
    SetMarginRight(12);
    // A full-width label gets word wrap and a bottom margin of 16. Any other label gets 4 and
    // stays one size with its text.
    SetMarginBottom(AOptions.Contains(woWidthFull) ? 16 : 4);
    auto* label = new QLabel(AParent);
    label->setTextFormat(Qt::PlainText);
    label->setText(ACaption);
    label->setWordWrap(AOptions.Contains(woWidthFull));
    label->setVisible(true);
    FLabel = label;
    Resize();
}

void TLabelWrap::Resize()
{
    // A full-width label is sized in Place, against the width left in the row. Measuring it here
    // would be overwritten there.
    if (FLabel && !Options().Contains(woWidthFull))
        AutoSizeLabel(FLabel);
}

QString TLabelWrap::LabelCaption() const
{
    return FLabel ? FLabel->text() : QString();
}

void TLabelWrap::SetLabelCaption(const QString& AValue)
{
    if (!FLabel)
        return;
    FLabel->setText(AValue);
    Resize();
}

TColor TLabelWrap::LabelFontColor() const
{
    return FFontColor;
}

void TLabelWrap::SetLabelFontColor(TColor AValue)
{
    // The colour is kept even without a label, so LabelFontColor answers the last value set.
    FFontColor = AValue;
    if (!FLabel)
        return;
    QPalette p = FLabel->palette();
    p.setColor(QPalette::WindowText, TColorToQColor(AValue));
    FLabel->setPalette(p);
}

int TLabelWrap::GetHeight()
{
    // A full-width label answers a fixed 40, whatever height WrapSizeLabel later gives it.
    if (Options().Contains(woWidthFull))
        return 40;
    return FLabel ? FLabel->height() : 0;
}

int TLabelWrap::GetWidth()
{
    return FLabel ? FLabel->width() : 0;
}

void TLabelWrap::FreeControls()
{
    TCustomWrap::FreeControls();
    // Child rows are freed first, then the hooks are cut, and only then is the widget freed.
    UnhookControls();
    FreeWidget(FLabel);
}

void TLabelWrap::Place(const TRect& ARect, TWrapCursor& ACursor)
{
    QLabel* label = FLabel;
    if (!label)
        return;
    if (Options().Contains(woWidthFull)) {
        // The width runs from the cursor to the right edge, less the width the rows after it on
        // the line need. WrapSizeLabel then fits the height to the wrapped text.
        SetBounds(label, ACursor.X, ACursor.RowTop, ARect.Right - GetFollowingRowWidth() - ACursor.X, 40);
        WrapSizeLabel(label);
    } else {
        const int w = label->width();
        const int h = label->height();
        const int left = Options().Contains(woAlignRight) ? ARect.Right - w : ACursor.X;
        // Centres the label in the part of the row under the labels band. Example: RowTop 100,
        // LabelsHeight 20, RowHeight 60 and h 16 give top = 100 + 20 + (60 - 20 - 16) / 2 = 132.
        const int top
            = ACursor.RowTop + ACursor.LabelsHeight + (ACursor.RowHeight - ACursor.LabelsHeight - h) / 2;
        label->move(left, top);
    }
    // Advances by the label's right edge, so a right-aligned label moves X to the rect's right
    // edge.
    AdvanceCursor(ACursor, label->x() + label->width(), label->height());
}

void TLabelWrap::ApplyEnabled()
{
    if (FLabel)
        FLabel->setEnabled(Enabled());
}

void TLabelWrap::ApplyVisible()
{
    if (FLabel)
        FLabel->setVisible(Visible());
}

// ---------------------------------------------------------------------------
// TControlWrap

TControlWrap::TControlWrap(QWidget* AParent, QWidget* AControl, TWrapOptions AOptions)
    : TCustomWrap(AParent, AOptions)
{
    SetMarginRight(0);
    SetMarginBottom(16);
    FControl = AControl;
    if (!AControl)
        return;
    if (auto* frame = qobject_cast<QFrame*>(AControl); frame && frame->frameShadow() == QFrame::Raised)
        frame->setFrameShape(QFrame::NoFrame);
    // Reparents only when needed. setParent hides a widget, so its earlier shown or hidden state
    // is put back.
    if (AControl->parentWidget() != AParent) {
        const bool hidden = AControl->isHidden();
        AControl->setParent(AParent);
        AControl->setVisible(!hidden);
    }
}

int TControlWrap::GetHeight()
{
    return FControl ? FControl->height() : 0;
}

int TControlWrap::GetWidth()
{
    return FControl ? FControl->width() : 0;
}

void PlaceAsControlRow(TCustomWrap* AWrap, QWidget* AControl, const TRect& ARect, TWrapCursor& ACursor)
{
    if (!AControl)
        return;
    const TWrapOptions o = AWrap->Options();
    // With woTopIndentLabelsHeight the control starts below the labels band of the row.
    const int indent = o.Contains(woTopIndentLabelsHeight) ? ACursor.LabelsHeight : 0;
    int h = AControl->height();
    int top;
    if (o.Contains(woHeightFull)) {
        // The height fills down to the rect's bottom, less the height of the following rows, and
        // never drops below the widget's minimum. Example: Bottom 500, RowTop 100 and following
        // rows 80 give 320.
        h = std::max(
            AControl->minimumHeight(), ARect.Bottom - ACursor.RowTop - AWrap->GetFollowingRowsHeight());
        top = ACursor.RowTop + indent;
    } else {
        top = ACursor.RowTop + indent + (ACursor.RowHeight - indent - h) / 2;
    }
    int w = AControl->width();
    int left = ACursor.X;
    // woWidthFull wins over woAlignRight; the right alignment counts only with a fixed width.
    if (o.Contains(woWidthFull))
        w = ARect.Right - AWrap->GetFollowingRowWidth() - ACursor.X;
    else if (o.Contains(woAlignRight))
        left = ARect.Right - w;
    SetBounds(AControl, left, top, w, h);
    const int right = left + std::max(0, w);
    ACursor.X = right;
    // Reads the height after SetBounds, so a height the widget limits itself to is what raises the
    // row.
    ACursor.RowHeight = std::max(ACursor.RowHeight, indent + AControl->height());
    ACursor.LastMarginRight = AWrap->MarginRight();
    ACursor.RowMarginBottom = std::max(ACursor.RowMarginBottom, AWrap->MarginBottom());
}

void TControlWrap::Place(const TRect& ARect, TWrapCursor& ACursor)
{
    PlaceAsControlRow(this, FControl, ARect, ACursor);
}

void TControlWrap::ApplyEnabled()
{
    if (FControl)
        FControl->setEnabled(Enabled());
}

void TControlWrap::ApplyVisible()
{
    if (FControl)
        FControl->setVisible(Visible());
}

// ---------------------------------------------------------------------------
// TSpaceWrap

void TSpaceWrap::Place(const TRect&, TWrapCursor& ACursor)
{
    // A space only moves the cursor; it has no widget and leaves the margins as they are.
    ACursor.X += FWidth;
    ACursor.RowHeight = std::max(ACursor.RowHeight, FHeight);
}

// ---------------------------------------------------------------------------
// TWrapContainer

TWrapContainer::TWrapContainer(QWidget* AParent, int AWidth, TWrapOptions AOptions)
    : TCustomWrapContainer(AParent, AOptions)
{
    SetMarginBottom(16);
    auto* panel = new QFrame(AParent);
    panel->resize(AWidth, 0);
    panel->setVisible(true);
    FPanel = panel;
}

int TWrapContainer::GetHeight()
{
    return FPanel ? FPanel->height() : 0;
}

int TWrapContainer::GetWidth()
{
    return FPanel ? FPanel->width() : 0;
}

void TWrapContainer::FreeControls()
{
    TCustomWrapContainer::FreeControls();
    UnhookControls();
    FreeWidget(FPanel);
}

void TWrapContainer::Place(const TRect& ARect, TWrapCursor& ACursor)
{
    QWidget* panel = FPanel;
    if (!panel)
        return;
    // The panel is placed like a control row first. Its children are then laid out in the panel's
    // own coordinates with a fresh cursor.
    PlaceAsControlRow(this, panel, ARect, ACursor);
    TWrapCursor inner;
    PlaceChildren(TRect { 0, 0, panel->width(), panel->height() }, inner);
    // The panel grows or shrinks to the bottom of its last inner row. The outer row height is
    // raised again, since PlaceAsControlRow measured the panel's old height.
    panel->resize(panel->width(), std::max(0, inner.RowTop + inner.RowHeight));
    ACursor.RowHeight = std::max(ACursor.RowHeight, panel->height());
}

void TWrapContainer::ApplyEnabled()
{
    if (FPanel)
        FPanel->setEnabled(Enabled());
    TCustomWrapContainer::ApplyEnabled();
}

void TWrapContainer::ApplyVisible()
{
    if (FPanel)
        FPanel->setVisible(Visible());
}

// ---------------------------------------------------------------------------
// Builders

TLabelWrap* TCustomWrapContainer::AddLabel(const QString& ACaption, TWrapOptions AOptions)
{
    return AdoptSub(New<TLabelWrap>(GetChildParent(), ACaption, AOptions));
}

TLabelWrap* TCustomWrapContainer::AddHeader(const QString& ACaption, TWrapOptions AOptions)
{
    TLabelWrap* row = AddLabel(ACaption, AOptions);
    // Resize runs after the font change, because the label's size depends on the font.
    SetHeaderLabelFont(row->Label());
    row->FFontColor = clGrayText;
    row->Resize();
    row->SetMarginBottom(12);
    return row;
}

TLabelWrap* TCustomWrapContainer::AddTitle(const QString& ACaption, TWrapOptions AOptions)
{
    TLabelWrap* row = AddLabel(ACaption, AOptions);
    if (QLabel* label = row->Label())
        label->setFont(LightFont(32));
    row->Resize();
    row->SetMarginBottom(12);
    return row;
}

TSpaceWrap* TCustomWrapContainer::AddSpace(int AWidth, int AHeight, TWrapOptions AOptions)
{
    return AdoptSub(New<TSpaceWrap>(GetChildParent(), AWidth, AHeight, AOptions));
}

TControlWrap* TCustomWrapContainer::AddControl(QWidget* AControl, TWrapOptions AOptions)
{
    return AdoptSub(New<TControlWrap>(GetChildParent(), AControl, AOptions));
}
