// The grid: the tree list's handlers, cell styles and drawing, the header
// with its buttons and sorting, the footer and the in-place editors.
#include "lists/unGridSubForm.h"

#include "lists/unGridCommands.h"

#include "common/cuCounterLock.h"
#include "common/cuDateUtils.h"
#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "engine/unQelCalcFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"
#include "lists/unFilterPopupForm.h"
#include "lists/unGridFilters.h"
#include "lists/unGridFormats.h"
#include "lists/unGridWeekDay.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimeEdit>
#include <QTimer>
#include <QToolTip>
#include <QtMath>
#include <cmath>

namespace {

// Message returned by CheckText when text under a number check does not parse as a float. The %1
// slot receives the entered text unchanged.
const TLocalizedText SNotANumber { u"\"%1\" is not a number", u"\"%1\" не является числом" };
const TLocalizedText SNotAnInteger { u"\"%1\" is not an integer", u"\"%1\" не является целым числом" };

// Width in pixels of each header button (filter and reset). HitTest, paintSection and
// ColumnFilterPopup all measure from a section's right edge in these units, so the click areas,
// the drawn buttons and the popup's anchor stay in line.
constexpr int HeaderButtonWidth = 22;
// The slot of a column's sort mark, right of its caption.
constexpr int SortMarkWidth = 14;

// A null style gives the caller's default colour. Without a style no cell colour is chosen here.
QColor StyleColor(const TCellStyle* AStyle, const QColor& ADefault)
{
    return AStyle ? TColorToQColor(AStyle->Color) : ADefault;
}

// Gives a null pixmap for a missing list or an index outside 0..Count()-1. Callers test isNull()
// before drawing, so a bad icon index draws nothing rather than failing.
QPixmap ImageOf(TCustomImageList* AList, int AIndex)
{
    if (!AList || AIndex < 0 || AIndex >= AList->Count())
        return QPixmap();
    return QPixmap::fromImage(AList->Image(AIndex));
}

// The lookup list of popup cells: the item under the mouse is selected; a
// left-button release or Enter applies it, Esc cancels the cell edit.
class TGridLookupList : public QListWidget
{
public:
    // A frameless Qt::Popup window parented to the grid and created hidden.
    // TreeListColumnLookupPopup fills it, and the timer set up in createEditor moves, shows and
    // focuses it. Mouse tracking lets hovering move the current item without a button held.
    explicit TGridLookupList(TGridSubForm* AGrid)
        : QListWidget(AGrid)
        , FGrid(AGrid)
    {
        setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        setFrameShape(QFrame::NoFrame);
        setMouseTracking(true);
        setUniformItemSizes(true);
        resize(257, 233);
        QFont f = font();
        // The list's font is one point larger than the grid's inherited font.
        f.setPointSize(f.pointSize() + 1);
        setFont(f);
        hide();
    }

protected:
    // Hovering over an item makes it current. The release handler and Enter apply the current
    // item, so the item under the pointer is the one chosen.
    void mouseMoveEvent(QMouseEvent* AEvent) override
    {
        if (QListWidgetItem* item = itemAt(AEvent->position().toPoint()))
            setCurrentItem(item);
    }
    // Only a left-button release applies. The list hides first, then LookupListApply writes the
    // current item's ID and closes the cell editor. Other buttons do nothing.
    void mouseReleaseEvent(QMouseEvent* AEvent) override
    {
        if (AEvent->button() == Qt::LeftButton) {
            hide();
            RunGuarded([this] { FGrid->LookupListApply(); });
        }
    }
    // Enter or Return applies the current item, as a left release does. Esc only closes the
    // remembered editor through closeEditorForGrid, which reverts, so the cell keeps its old
    // value. Every other key keeps the list's normal navigation.
    void keyPressEvent(QKeyEvent* AEvent) override
    {
        if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
            hide();
            RunGuarded([this] { FGrid->LookupListApply(); });
            return;
        }
        if (AEvent->key() == Qt::Key_Escape) {
            hide();
            if (QWidget* editor = FGrid->FocusedEditor())
                FGrid->TreeList->closeEditorForGrid(editor);
            return;
        }
        QListWidget::keyPressEvent(AEvent);
    }

private:
    TGridSubForm* FGrid;
};

// The value an in-place editor holds.
QVariant EditorValue(QWidget* AEditor, TGridEditorKind AKind)
{
    if (auto* spin = qobject_cast<QSpinBox*>(AEditor))
        return spin->value();
    if (auto* combo = qobject_cast<QComboBox*>(AEditor))
        return AKind == gekImageCombo ? combo->currentData() : QVariant(combo->currentText());
    if (auto* memo = qobject_cast<QPlainTextEdit*>(AEditor))
        return memo->toPlainText();
    if (auto* date = qobject_cast<QDateEdit*>(AEditor))
        return date->date();
    if (auto* time = qobject_cast<QTimeEdit*>(AEditor))
        return time->time();
    if (auto* line = qobject_cast<QLineEdit*>(AEditor))
        return line->text();
    return QVariant();
}

// Dynamic property name under which setEditorData stores the editor's first value. The value is
// wrapped in a one-element QVariantList, so an invalid value still counts as stored: setModelData
// tests the list for emptiness, not the value.
constexpr const char* GridEditorInitialValue = "gridEditorInitialValue";

} // namespace

// ---------------------------------------------------------------------------
// TGridTreeList

TGridTreeList::TGridTreeList(TGridSubForm* AGrid)
    : QTreeView(AGrid)
    , FGrid(AGrid)
{
    // Mouse tracking makes move events arrive without a pressed button.
    setMouseTracking(true);
}

TGridHeaderView* TGridTreeList::Header() const
{
    // A static_cast, so the view's header must have been set to a TGridHeaderView before this is
    // called.
    return static_cast<TGridHeaderView*>(header());
}

// The index at viewport point (1,1) is the first row shown at the top. An empty or fully
// scrolled-out list gives an invalid index and so nullptr.
TGridNode* TGridTreeList::TopNode() const
{
    const QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? FGrid->FModel->NodeOf(top) : nullptr;
}

// Keys go first to the grid commands; a true return consumes the key. Then the page's
// OnTreeListKeyPress may set the character to null to consume it. Then TreeListKeyPress runs,
// unless an open editor sent the key. Plain Up and Down clear the hidden selection. Finally the
// view's own handling runs.
void TGridTreeList::keyPressEvent(QKeyEvent* AEvent)
{
    if (FGrid->FGridCommands->TreeListKeyDown(AEvent))
        return;
    if (FGrid->OnTreeListKeyPress && !AEvent->text().isEmpty()) {
        QChar key = AEvent->text().at(0);
        FGrid->OnTreeListKeyPress(FGrid, key);
        // The handler takes the character by reference; nulling it swallows the key.
        if (key.isNull())
            return;
    }
    // Enter in an open cell editor commits the cell (the delegate does it)
    // and leaves the list where it was; the view swallows the key.
    const bool fromEditor = state() == EditingState && !hasFocus();
    // While editing, the editor holds the focus. A key reaching the view then came from the
    // editor, so the list-level key commands are skipped.
    if (!fromEditor && FGrid->FGridCommands->TreeListKeyPress(AEvent))
        return;
    // Shift or Ctrl extend the selection, so only plain arrow moves clear the hidden selected rows
    // before the view moves the current row.
    if ((AEvent->key() == Qt::Key_Up || AEvent->key() == Qt::Key_Down)
        && !(AEvent->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        FGrid->ClearHiddenSelected();
    QTreeView::keyPressEvent(AEvent);
}

void TGridTreeList::mousePressEvent(QMouseEvent* AEvent)
{
    // A plain left click on a row clears the hidden selection before the view changes the
    // selection. A click on empty space leaves it alone.
    if (AEvent->button() == Qt::LeftButton
        && !(AEvent->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
        && indexAt(AEvent->position().toPoint()).isValid())
        FGrid->ClearHiddenSelected();
    QTreeView::mousePressEvent(AEvent);
    // The page's handler runs after the view has handled the press, so it sees the new current row
    // and selection.
    if (FGrid->OnTreeListMouseDown)
        FGrid->OnTreeListMouseDown(FGrid, AEvent->button(), AEvent->modifiers(), int(AEvent->position().x()),
            int(AEvent->position().y()));
}

void TGridTreeList::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    // The grid commands may take the double click, for example to open a record, and stop the
    // view's default, which could start an edit.
    if (FGrid->FGridCommands->TreeListDoubleClick(AEvent))
        return;
    QTreeView::mouseDoubleClickEvent(AEvent);
}

void TGridTreeList::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // The base handler runs first, so OnCellClick sees the click's effect on the current index.
    // The handler receives the clicked column's field, not the index.
    QTreeView::mouseReleaseEvent(AEvent);
    if (AEvent->button() == Qt::LeftButton && FGrid->OnCellClick) {
        const QModelIndex index = indexAt(AEvent->position().toPoint());
        if (index.isValid())
            FGrid->OnCellClick(FGrid, FGrid->Columns(index.column())->Field());
    }
    if (FGrid->OnTreeListMouseUp)
        FGrid->OnTreeListMouseUp(FGrid, AEvent->button(), AEvent->modifiers(), int(AEvent->position().x()),
            int(AEvent->position().y()));
}

void TGridTreeList::focusInEvent(QFocusEvent* AEvent)
{
    QTreeView::focusInEvent(AEvent);
    // Called after the base handler, so the view already has focus when the page is told.
    if (FGrid->OnTreeListEnter)
        FGrid->OnTreeListEnter(FGrid);
}

// When the view loses focus to its own cell editor, the table must stay in edit, so nothing is
// posted. Any other focus loss posts a pending insert or edit before OnTreeListExit runs.
void TGridTreeList::focusOutEvent(QFocusEvent* AEvent)
{
    QTreeView::focusOutEvent(AEvent);
    if (state() == EditingState)
        return;
    RunGuarded([this] {
        if (FGrid->FTable && (FGrid->FTable->IsInserting() || FGrid->FTable->IsEditing()))
            FGrid->PostTable();
    });
    if (FGrid->OnTreeListExit)
        FGrid->OnTreeListExit(FGrid);
}

// Only vertical scrolling repaints the whole viewport: a change of top row changes which repeated
// dates PaintGroupBoundary blanks. Horizontal scrolling needs only the view's own repaint.
void TGridTreeList::scrollContentsBy(int ADx, int ADy)
{
    QTreeView::scrollContentsBy(ADx, ADy);
    // The grouped-row drawing depends on the top row.
    if (ADy != 0 && !FGrid->FOptions.Contains(gfoNoHorzLinesForGroupedSort))
        viewport()->update();
}

// FSelectLockCount above zero suppresses FocusedNodeChanged. The view's own current-row change
// still happens.
void TGridTreeList::currentChanged(const QModelIndex& ACurrent, const QModelIndex& APrevious)
{
    QTreeView::currentChanged(ACurrent, APrevious);
    if (FGrid->FSelectLockCount == 0)
        RunGuarded([this] { FGrid->FocusedNodeChanged(); });
}

// The selection order is updated even while notifications are locked, so it never misses a change.
// The frozen-column band shows the same rows, so it is repainted to show the new selection.
void TGridTreeList::selectionChanged(const QItemSelection& ASelected, const QItemSelection& ADeselected)
{
    QTreeView::selectionChanged(ASelected, ADeselected);
    FGrid->UpdateSelectionOrder(ASelected, ADeselected);
    if (FGrid->FSelectLockCount == 0)
        RunGuarded([this] { FGrid->SelectionChanged(); });
    if (FGrid->FFixedBand)
        FGrid->FFixedBand->viewport()->update();
}

// Rows are drawn by the base view; each cell's look comes from TGridCellDelegate::paint.
void TGridTreeList::drawRow(
    QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    QTreeView::drawRow(APainter, AOption, AIndex);
}

// The footer positions its cells from the header's section positions, so a size change must
// repaint it.
void TGridTreeList::resizeEvent(QResizeEvent* AEvent)
{
    QTreeView::resizeEvent(AEvent);
    if (FGrid->FFooter)
        FGrid->FFooter->update();
    // The viewport's resizes come here too (a horizontal scroll bar shown
    // or hidden).
    FGrid->FitFixedBand();
}

// When cells are not editable, only AllEditTriggers passes. That is the trigger
// QAbstractItemView::edit(index) uses, so code can still open an editor explicitly while clicks
// and typing cannot.
bool TGridTreeList::edit(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent)
{
    if (!FGrid->CellsEditable() && ATrigger != AllEditTriggers)
        return false;
    return QTreeView::edit(AIndex, ATrigger, AEvent);
}

// ---------------------------------------------------------------------------
// Cell styles

TGridSubFormGetCellOptions TGridSubForm::GetCellOptions(TGridNode* ANode, TGridColumn* AColumn)
{
    // Starts from the global content style. A node without a record in range keeps that style and
    // skips the table read and the page's handler.
    TGridSubFormGetCellOptions options;
    TGlobal* global = Global();
    if (global)
        options.Style = &global->stContent();
    if (!ANode || ANode->RecordIndex < 0 || ANode->RecordIndex >= FTable->RecordCount())
        return options;
    // The lock count stays raised while this method moves the table's current record, and falls
    // when the lock goes out of scope.
    TCounterLock lock(FTableChangesLockCount);
    TReadBracket read(FTable);
    FTable->SetCurrentRecordIndex(ANode->RecordIndex);
    TQelField* field = AColumn ? AColumn->Field() : nullptr;
    // Coloring applies to records actual on today's date and to tables without ActualFrom. Records
    // outside their actual period are drawn in the deleted style whatever their coloring.
    if (FTable->CurrentIsActualOnDate(DateOf(Now()), false) || !FTable->ActualFrom()) {
        switch (FTable->CurrentColoring(field)) {
        case tclReadOnly:
            if (global)
                options.Style = &global->StyleForReadOnly();
            break;
        case tclBack:
            if (global)
                options.Style = &global->StyleForBack();
            break;
        case tclImportant:
            if (global)
                options.Style = &global->StyleForImportant();
            break;
        case tclDeleted:
            if (global)
                options.Style = &global->StyleForDeleted();
            break;
        case tclNone:
            // With no coloring, an editable grid marks a cell read-only when the field is
            // read-only, the user may not write it, or CellEditable refuses it. AColumn is tested
            // here, so field is not null.
            if (FCellsEditable && AColumn && global
                && (field->ReadOnly() || !field->UserHasWriteAccess() || !CellEditable(ANode, AColumn)))
                options.Style = &global->StyleForReadOnly();
            break;
        }
    } else if (global) {
        options.Style = &global->StyleForDeleted();
    }
    if (OnGetCellOptions) {
        // The current record is set again so the page's handler reads this node's record even if
        // the calls above moved it.
        FTable->SetCurrentRecordIndex(ANode->RecordIndex);
        OnGetCellOptions(this, field, options);
    }
    read.End();
    return options;
}

// Decides whether rows sorted by a field are grouped (PaintGroupBoundary). It refuses captions
// with that marker text, names containing Name or Address, Birthday and Email. When the table has
// exactly one key field, it also refuses that key and a field whose name plus "ID" or "IDs" is the
// key's name. For example, with the single key ClientID, a field named Client does not group. With
// zero or several keys, the key rules are skipped.
bool TGridSubForm::FieldGroups(TQelField* AField) const
{
    if (AField->Caption().contains(QStringLiteral("БСО")))
        return false;
    const QString name = AField->FieldName();
    if (name.contains(QStringLiteral("Name")) || name.contains(QStringLiteral("Address"))
        || name == u"Birthday" || name == u"Email")
        return false;
    TQelField* key = nullptr;
    int keys = 0;
    for (int i = 0; i < FTable->FieldCount(); ++i)
        if (FTable->Fields(i)->HasOption(foKey)) {
            key = FTable->Fields(i);
            ++keys;
        }
    if (keys == 1) {
        if (AField == key)
            return false;
        if (name + QStringLiteral("ID") == key->FieldName()
            || name + QStringLiteral("IDs") == key->FieldName())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// TGridCellDelegate

TGridCellDelegate::TGridCellDelegate(TGridSubForm* AGrid, TGridEditorKind AKind)
    : QStyledItemDelegate(nullptr)
    , FGrid(AGrid)
    , FKind(AKind)
{
}

// Empty text always passes. Number checks parse with TryTextToFloat, integer checks with
// TryTextToInt. A failure returns the localized message naming the text, a success returns an
// empty string, and any other check kind passes.
QString TGridCellDelegate::CheckText(TGridValueCheck ACheck, const QString& AText)
{
    if (AText.isEmpty())
        return QString();
    if (ACheck == gvcNumber) {
        double value = 0;
        if (!TryTextToFloat(AText, value))
            return FormatLocalizedString(SNotANumber, { AText });
    } else if (ACheck == gvcInteger) {
        int value = 0;
        if (!TryTextToInt(AText, value))
            return FormatLocalizedString(SNotAnInteger, { AText });
    }
    return QString();
}

// Builds the in-place editor for this delegate's kind from the column's settings. Label, check and
// none kinds get no editor. Popup cells get a read-only line edit whose lookup list opens after
// the editor exists.
QWidget* TGridCellDelegate::createEditor(
    QWidget* AParent, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    TGridColumn* column = FGrid->Columns(AIndex.column());
    QWidget* editor = nullptr;
    switch (FKind) {
    case gekSpin: {
        auto* spin = new QSpinBox(AParent);
        // Without a minimum or maximum, the spin box covers the whole int range. The minimum is
        // written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
        spin->setMinimum(column->HasMinValue ? column->MinValue : -2147483647 - 1);
        spin->setMaximum(column->HasMaxValue ? column->MaxValue : 2147483647);
        editor = spin;
        break;
    }
    case gekImageCombo: {
        auto* combo = new QComboBox(AParent);
        // Each enum item's Value goes into the item's data. setEditorData finds the item by it,
        // and EditorValue returns it for image combos.
        for (const TGridEnumItem& item : column->EnumItems) {
            const QPixmap image = ImageOf(Global() ? Global()->iml16() : nullptr, item.ImageIndex);
            combo->addItem(QIcon(image), item.Text, item.Value);
        }
        editor = combo;
        break;
    }
    case gekCombo: {
        auto* combo = new QComboBox(AParent);
        // An editable combo accepts text that is not among the column's Items.
        combo->setEditable(true);
        combo->addItems(column->Items);
        if (column->PasswordEcho)
            combo->lineEdit()->setEchoMode(QLineEdit::Password);
        editor = combo;
        break;
    }
    case gekMemo:
        editor = new QPlainTextEdit(AParent);
        // No wrapping, so long memo lines scroll sideways instead of breaking.
        static_cast<QPlainTextEdit*>(editor)->setLineWrapMode(QPlainTextEdit::NoWrap);
        break;
    case gekDate: {
        auto* date = new QDateEdit(AParent);
        // The date editor uses a fixed day.month.year format, not the locale's.
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        editor = date;
        break;
    }
    case gekTime: {
        auto* time = new QTimeEdit(AParent);
        time->setDisplayFormat(
            column->TimeWithSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
        editor = time;
        break;
    }
    // A null editor means the view opens nothing for these kinds.
    case gekLabel:
    case gekCheck:
    case gekNone:
        return nullptr;
    // The line edit only shows the text; the value is chosen in the lookup list. The zero-delay
    // timer runs after control returns to the event loop, when the view has placed the editor, so
    // mapToGlobal gives its screen position under the cell.
    case gekPopup: {
        auto* line = new QLineEdit(AParent);
        line->setReadOnly(true);
        editor = line;
        // The row by a persistent index: a refill before the call frees nodes.
        const QPersistentModelIndex row(AIndex);
        // QPointer becomes null when the editor is destroyed before the timer fires, for example
        // when the edit is closed at once; the callback then does nothing.
        QPointer<QWidget> guard(editor);
        QTimer::singleShot(0, FGrid, [grid = FGrid, guard, column, row] {
            if (!guard || !row.isValid())
                return;
            RunGuarded([&] {
                grid->SetLookupEditor(guard);
                grid->TreeListColumnLookupPopup(column, grid->FModel->NodeOf(row));
                QListWidget* list = grid->LookupListBox();
                // Nothing to choose: no empty list over the grid.
                if (list->count() == 0)
                    return;
                // The list opens under the editor's bottom-left corner.
                list->move(guard->mapToGlobal(QPoint(0, guard->height())));
                list->show();
                list->setFocus();
            });
        });
        break;
    }
    // Line edit for the remaining kinds, gekButton included; button cells get a read-only one.
    default: {
        auto* line = new QLineEdit(AParent);
        // A password is masked in the editor too, whatever the session.
        if (column->PasswordEcho || column->DisplayKind == gdkPassword)
            line->setEchoMode(QLineEdit::Password);
        if (FKind == gekButton)
            line->setReadOnly(true);
        editor = line;
        break;
    }
    }
    // EditReadOnly affects only line edits. setModelData writes nothing from a read-only line
    // edit, so such a cell can be opened and copied from but not changed. A combo's inner line
    // edit is not the editor object and stays editable.
    if (editor && column->EditReadOnly) {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setReadOnly(true);
    }
    Q_UNUSED(AOption);
    return editor;
}

void TGridCellDelegate::setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const
{
    // The model's EditRole value is put into the editor in the form each widget class expects.
    const QVariant value = AIndex.data(Qt::EditRole);
    TGridColumn* column = FGrid->Columns(AIndex.column());
    if (auto* spin = qobject_cast<QSpinBox*>(AEditor)) {
        spin->setValue(value.toInt());
    } else if (auto* combo = qobject_cast<QComboBox*>(AEditor)) {
        // findData gives -1 when no item carries the value, which leaves the image combo with no
        // current item.
        if (FKind == gekImageCombo)
            combo->setCurrentIndex(combo->findData(value.toInt()));
        else
            combo->setEditText(value.toString());
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(AEditor)) {
        memo->setPlainText(value.toString());
    } else if (auto* date = qobject_cast<QDateEdit*>(AEditor)) {
        // A date's value is a number of days.
        const Variant moment = Variant::FromQVariant(value);
        // Only date or numeric values are set. Other values leave the editor's own default date,
        // which the stored initial value then covers.
        if (moment.Kind() == vkDate || moment.IsNumeric())
            date->setDate(DateTimeToQDateTime(moment.AsDouble()).date());
    } else if (auto* time = qobject_cast<QTimeEdit*>(AEditor)) {
        const Variant moment = Variant::FromQVariant(value);
        if (moment.Kind() == vkDate || moment.IsNumeric())
            time->setTime(DateTimeToQDateTime(moment.AsDouble()).time());
    } else if (auto* line = qobject_cast<QLineEdit*>(AEditor)) {
        QString text;
        // Numeric columns show doubles and currency with the locale's decimal separator. Other
        // numeric kinds use the file-text form, and a null value gives an empty line.
        if (column->ValueType == gvtFloat || column->ValueType == gvtCurrency
            || column->ValueType == gvtInteger) {
            const Variant number = Variant::FromQVariant(value);
            if (number.Kind() == vkDouble || number.Kind() == vkCurrency)
                text = FloatToStr(number.AsDouble(), FormatSettings().DecimalSeparator);
            else
                text = value.isNull() ? QString() : number.ToFileText();
        } else
            text = value.toString();
        // QLineEdit::setText moves the cursor to the end and clears undo history, so identical
        // text is not set again.
        if (line->text() != text)
            line->setText(text);
    }
    // What the editor shows before the user changes it: leaving it so
    // writes nothing (an empty date or time editor shows some default).
    AEditor->setProperty(GridEditorInitialValue, QVariantList { EditorValue(AEditor, FKind) });
}

// A read-only line edit, or text that fails the column's check, writes nothing. Otherwise the
// editor's value is written only if it differs from both the value the editor started with and the
// model's current EditRole value. For example, a time editor opened on an empty cell shows a
// default time; closing it untouched gives a value equal to the stored initial one, so the cell
// stays empty.
void TGridCellDelegate::setModelData(
    QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const
{
    TGridColumn* column = FGrid->Columns(AIndex.column());
    if (auto* line = qobject_cast<QLineEdit*>(AEditor)) {
        if (line->isReadOnly() || !CheckText(column->ValueCheck, line->text()).isEmpty())
            return;
    }
    const QVariant value = EditorValue(AEditor, FKind);
    // Unchanged values write nothing.
    const QVariantList initial = AEditor->property(GridEditorInitialValue).toList();
    if ((!initial.isEmpty() && initial.front() == value)
        || Variant::FromQVariant(value) == Variant::FromQVariant(AIndex.data(Qt::EditRole)))
        return;
    AModel->setData(AIndex, value, Qt::EditRole);
}

// Commit moments for an editable line edit are focus-out and Return, Enter, Tab or Backtab. A
// failed check shows its message and returns true, which consumes the event, so the editor stays
// open and the delegate does not commit.
bool TGridCellDelegate::eventFilter(QObject* AObject, QEvent* AEvent)
{
    auto* line = qobject_cast<QLineEdit*>(AObject);
    if (line && !line->isReadOnly()) {
        const QModelIndex index = FGrid->TreeList->currentIndex();
        if (index.isValid()) {
            TGridColumn* column = FGrid->Columns(index.column());
            bool commit = AEvent->type() == QEvent::FocusOut;
            if (AEvent->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(AEvent)->key();
                commit = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab
                    || key == Qt::Key_Backtab;
            }
            // The message's own window takes the focus: the editor stays
            // open and says nothing more.
            if (commit && FCheckMessageShown > 0)
                return true;
            if (commit) {
                // A failed check keeps the editor open with its message.
                const QString message = CheckText(column->ValueCheck, line->text());
                if (!message.isEmpty()) {
                    // The count stays raised while the modal box is open. The box taking focus
                    // fires a focus-out, and the test above swallows it instead of showing a
                    // second message.
                    const TCounterLock shown(FCheckMessageShown);
                    ShowMessageBox(message, QString(), MB_OK | MB_ICONERROR);
                    return true;
                }
            }
        }
    }
    return QStyledItemDelegate::eventFilter(AObject, AEvent);
}

// Every row uses the table's row height; only the width comes from the base delegate.
QSize TGridCellDelegate::sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
    if (FGrid->Table())
        size.setHeight(FGrid->Table()->GetRowHeight());
    return size;
}

// save() and restore() bracket PaintCell, so pen, font and brush changes made before an exception
// do not leak into later cells.
void TGridCellDelegate::paint(
    QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    // A failure never leaves the paint event: the cell is logged and left.
    APainter->save();
    try {
        PaintCell(APainter, AOption, AIndex);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("GridSubForm.PaintCell"), E);
    }
    APainter->restore();
}

// The steps are: record colouring, cell style, the page's before-draw handler, darkening and a
// readable text colour, background, group boundary or content, root-node line, notes, link marker,
// the after-draw handler, and the separator line.
void TGridCellDelegate::PaintCell(
    QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    TGridSubForm* grid = FGrid;
    TQelTable* table = grid->Table();
    TGridNode* node = grid->FModel->NodeOf(AIndex);
    TGridColumn* column = grid->Columns(AIndex.column());
    // Cells without a valid record, or a grid without a table, get the default delegate painting.
    if (!table || !node || node->RecordIndex < 0 || node->RecordIndex >= table->RecordCount()) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        return;
    }
    TCounterLock lock(grid->FTableChangesLockCount);
    TQelField* field = column->Field();
    const bool selected = AOption.state & QStyle::State_Selected;
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);

    // The record's font colour is not applied to selected cells, which keep the style's
    // highlighted text colour. Font attributes only add styles: a flag that is off never removes
    // bold or italic that the font already has.
    const TQelTableColoringAttribs attribs = RecordColoring(node, field);
    if (attribs.FontColor != clNone && !selected)
        option.palette.setColor(QPalette::Text, TColorToQColor(attribs.FontColor));
    option.font.setBold(option.font.bold() || attribs.SetBold);
    option.font.setItalic(option.font.italic() || attribs.SetItalic);
    option.font.setUnderline(option.font.underline() || attribs.SetUnderline);
    option.font.setStrikeOut(option.font.strikeOut() || attribs.SetStrikeout);

    // The cell's style gives the background, and the text colour unless the
    // record has a colour of its own; the page's handler may then draw the
    // cell itself.
    TGridSubFormGetCellOptions cellOptions = grid->GetCellOptions(node, column);
    TGridCellViewInfo info;
    info.Node = node;
    info.Column = column;
    info.Bounds = option.rect;
    info.Text = option.text;
    info.Selected = selected;
    info.Focused = AOption.state & QStyle::State_HasFocus;
    info.Background = StyleColor(cellOptions.Style, TColorToQColor(clWindow));
    info.FontColor = option.palette.color(QPalette::Text);
    if (cellOptions.Style && cellOptions.Style->TextColor != clWindowText && !selected
        && attribs.FontColor == clNone)
        info.FontColor = TColorToQColor(cellOptions.Style->TextColor);
    // The before-draw handler sets done to true to skip the darkening and content drawn here. The
    // background, root-node line, notes, link marker and after-draw call are still handled below.
    bool done = false;
    if (grid->OnDrawCell)
        grid->OnDrawCell(grid, dsBeforeDraw, APainter, info, done);

    if (!done && !selected) {
        DarkenSortedColumn(info, column);
        // A record's own colour (green paid amounts, grey archive rows) made
        // for a light window still reads on the dark style's one.
        info.FontColor = TColorToQColor(
            ReadableTextColor(QColorToTColor(info.FontColor), QColorToTColor(info.Background)));
    }
    // Selected cells get no background fill here; the style draws their highlight when the content
    // is painted.
    if (!selected)
        APainter->fillRect(option.rect, info.Background);
    // A true result from PaintGroupBoundary means this cell's text is omitted, as for a repeated
    // date in a group.
    const bool blank = !done && PaintGroupBoundary(APainter, option, AIndex, node, column);
    if (!done && !blank)
        PaintContent(APainter, option, AIndex, node, column, info.FontColor);
    PaintRootNodeLine(APainter, option, AIndex);
    if (!cellOptions.Notes.isEmpty())
        PaintNotes(APainter, option, cellOptions.Notes);
    PaintLinkMarker(APainter, option, AIndex, node, field, info.FontColor);
    // The page's handler draws over the finished cell.
    if (grid->OnDrawCell) {
        bool after = false;
        grid->OnDrawCell(grid, dsAfterDraw, APainter, info, after);
    }
    // Fields with foSeparatorBefore get a vertical line on the cell's left edge, using the
    // unadjusted cell rectangle.
    if (field->HasOption(foSeparatorBefore)) {
        APainter->setPen(TColorToQColor(DarkenColor(clBtnFace, 15)));
        APainter->drawLine(
            AOption.rect.left(), AOption.rect.top(), AOption.rect.left(), AOption.rect.bottom());
    }
}

// Builds the record's colouring in layers, each applied over the one before: the table's
// attributes for the field, grey text for records whose archive flag is a non-zero number, the
// record's marks style, then the marks style of the linked record in another table that has a
// marks table. Only the first linked ID is looked up.
TQelTableColoringAttribs TGridCellDelegate::RecordColoring(TGridNode* ANode, TQelField* AField) const
{
    TQelTable* table = FGrid->Table();
    TQelTableColoringAttribs attribs;
    TReadBracket read(table);
    table->SetCurrentRecordIndex(ANode->RecordIndex);
    table->CurrentColoringAttribs(AField, attribs);
    if (table->InArchive() && table->InArchive()->AsVariant().IsNumeric()
        && table->InArchive()->AsVariant().AsDouble() != 0)
        attribs.FontColor = 0x808080;
    table->CurrentMarksStyle().ApplyFor(attribs);
    TQelTable* refTo = nullptr;
    TIDs ids;
    AField->GetLink(refTo, ids);
    if (refTo && refTo != table && refTo->MarksTable() && !ids.isEmpty()) {
        TReadBracket refRead(refTo);
        if (refTo->Locate(ids.front()))
            refTo->CurrentMarksStyle().ApplyFor(attribs);
        refRead.End();
    }
    read.End();
    return attribs;
}

// Darkening needs the GridDarkSort setting, a sorted column and more than one visible column; with
// one column every cell would darken and mark nothing. Each channel drops by 8, clamped at 0, so a
// white background (255,255,255) becomes (247,247,247).
void TGridCellDelegate::DarkenSortedColumn(TGridCellViewInfo& AInfo, TGridColumn* AColumn) const
{
    TGridSubForm* grid = FGrid;
    if (!AppSettings().GridDarkSort || AColumn->SortOrder == soNone)
        return;
    int visible = 0;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        visible += grid->Columns(i)->Visible ? 1 : 0;
    if (visible <= 1)
        return;
    // Only a background of the window or of one of the common cell styles
    // is darkened; a colour a page chose stays as it is.
    TGlobal* global = Global();
    // The window colour is recognised by comparing colours, so a page colour equal to the window's
    // or a style's is darkened too.
    const TColor window = TColorToQColor(clWindow) == AInfo.Background ? clWindow : clNone;
    bool styleColour = window != clNone;
    if (global && !styleColour)
        for (TCellStyle* s : { &global->StyleForDeleted(), &global->StyleForReadOnly(),
                 &global->StyleForImportant(), &global->StyleForBack(), &global->stContent() })
            styleColour = styleColour || TColorToQColor(s->Color) == AInfo.Background;
    if (styleColour) {
        const QColor c = AInfo.Background;
        AInfo.Background = QColor(qMax(0, c.red() - 8), qMax(0, c.green() - 8), qMax(0, c.blue() - 8));
    }
}

// Only the first sorted column groups rows, and only for string, boolean, date and table-name
// fields that FieldGroups accepts. A line is drawn under the row when the next row's text in that
// column differs. The return value tells PaintCell whether to blank this cell's content.
bool TGridCellDelegate::PaintGroupBoundary(QPainter* APainter, const QStyleOptionViewItem& AOption,
    const QModelIndex& AIndex, TGridNode* ANode, TGridColumn* AColumn) const
{
    TGridSubForm* grid = FGrid;
    const std::vector<TGridColumn*> sorted = grid->SortedColumns();
    if (grid->FOptions.Contains(gfoNoHorzLinesForGroupedSort) || sorted.empty()
        || !AppSettings().GridHorzGroupedLines)
        return false;
    TGridColumn* sortColumn = sorted.front();
    TQelField* sortField = sortColumn->Field();
    const bool kind = dynamic_cast<TQelCustomStringField*>(sortField)
        || dynamic_cast<TQelBooleanField*>(sortField) || dynamic_cast<TQelDateField*>(sortField)
        || dynamic_cast<TQelTableNameField*>(sortField);
    if (!kind || !grid->FieldGroups(sortField))
        return false;
    const QString value = grid->CellText(ANode, sortColumn);
    const QModelIndex below = grid->TreeList->indexBelow(AIndex);
    if (below.isValid()) {
        TGridNode* next = grid->FModel->NodeOf(below);
        if (grid->CellText(next, sortColumn) != value) {
            QColor line = TColorToQColor(DarkenColor(clWindow, 30));
            APainter->setPen(line);
            // The line of the first scrolling column starts at the row's
            // left edge, under the tree's indent.
            int left = AOption.rect.left();
            // First visible column that is not frozen. Fixed columns live in the separate band, so
            // the scrolling view's first column starts at this one.
            int firstVisible = -1;
            for (int i = 0; i < grid->ColumnCount(); ++i)
                if (grid->Columns(i)->Visible && !grid->Columns(i)->Fixed) {
                    firstVisible = i;
                    break;
                }
            if (AIndex.column() == firstVisible)
                left = 0;
            APainter->drawLine(left, AOption.rect.bottom(), AOption.rect.right(), AOption.rect.bottom());
        }
    }
    // A required date that repeats the row above is written once per group,
    // except in the top visible row.
    if (AColumn == sortColumn && dynamic_cast<TQelDateField*>(sortField) && sortField->Required()) {
        const QModelIndex above = grid->TreeList->indexAbove(AIndex);
        // The top row is compared by row and parent, since in a tree the same row number repeats
        // under different parents.
        const bool top = grid->TreeList->indexAt(QPoint(1, 1)).row() == AIndex.row()
            && grid->TreeList->indexAt(QPoint(1, 1)).parent() == AIndex.parent();
        if (above.isValid() && !top && grid->CellText(grid->FModel->NodeOf(above), sortColumn) == value)
            return true;
    }
    return false;
}

void TGridCellDelegate::PaintContent(QPainter* APainter, QStyleOptionViewItem& AOption,
    const QModelIndex& AIndex, TGridNode* ANode, TGridColumn* AColumn, const QColor& AFontColor) const
{
    TGridSubForm* grid = FGrid;
    // A colour column draws a swatch inset 4 pixels with a black frame. A non-numeric value leaves
    // the cell blank, and no text is drawn.
    if (AColumn->DisplayKind == gdkColor) {
        const Variant value = grid->ReadCellValue(ANode, AColumn);
        if (value.IsNumeric()) {
            const QRect swatch = AOption.rect.adjusted(4, 4, -4, -4);
            APainter->fillRect(swatch, TColorToQColor(TColor(value.AsInteger())));
            APainter->setPen(Qt::black);
            APainter->drawRect(swatch.adjusted(0, 0, -1, -1));
        }
        return;
    }
    // The text gets a small margin and the colour chosen for the cell; the
    // later decorations take the same rectangle and palette.
    AOption.rect.adjust(2, 0, -2, 0);
    AOption.palette.setColor(QPalette::Text, AFontColor);
    AOption.backgroundBrush = Qt::NoBrush;
    QStyledItemDelegate::paint(APainter, AOption, AIndex);
    // Week-day names only for date columns with shown text, and only when the setting is on.
    if (AppSettings().SettingsGridDateWeeks && AColumn->DisplayKind == gdkDate && !AOption.text.isEmpty())
        PaintWeekDay(APainter, AOption, ANode, AColumn);
}

void TGridCellDelegate::PaintWeekDay(
    QPainter* APainter, const QStyleOptionViewItem& AOption, TGridNode* ANode, TGridColumn* AColumn) const
{
    const Variant value = FGrid->ReadCellValue(ANode, AColumn);
    if (value.Kind() != vkDate && !value.IsNumeric())
        return;
    const int day = DayOfWeek(value.AsDouble()); // Sunday is 1, Saturday 7
    // Example: Monday gives day 2 and so (2+5)%7 = 0, Saturday gives (7+5)%7 = 5, Sunday gives
    // (1+5)%7 = 6, which matches the index into ShortWeekDayNames.
    const int monday = (day + 5) % 7; // Monday is 0, Sunday 6
    const QString name = ShortWeekDayNames().value(monday);
    // Right after the date's text, and only when the whole name fits in
    // the cell: a name drawn over the date or cut at the edge misleads.
    const QRect place = GridWeekDayRect(AOption, name);
    // A null rectangle from GridWeekDayRect means the name does not fit, and nothing is drawn.
    if (place.isNull())
        return;
    QFont font = AOption.font;
    font.setBold(false);
    font.setUnderline(false);
    APainter->setFont(font);
    // Saturday and Sunday (5 and 6) get one colour, the other days a lighter neutral one.
    APainter->setPen(monday >= 5 ? QColor(219, 89, 137) : QColor(192, 192, 192));
    APainter->drawText(place, Qt::AlignVCenter | Qt::AlignLeft, name);
}

// Needs the option and an active tree parent field. A line goes under a row when the row below is
// at root level (its parent is invalid), so it separates root groups; the last row gets none.
void TGridCellDelegate::PaintRootNodeLine(
    QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    TGridSubForm* grid = FGrid;
    TQelTable* table = grid->Table();
    if (!grid->FOptions.Contains(gfoHorzLinesForRootNodes) || !table->TreeParentField()
        || !table->TreeParentField()->Active())
        return;
    const QModelIndex below = grid->TreeList->indexBelow(AIndex);
    if (below.isValid() && !below.parent().isValid()) {
        APainter->setPen(TColorToQColor(DarkenColor(clWindow, 30)));
        APainter->drawLine(
            AOption.rect.left(), AOption.rect.bottom(), AOption.rect.right(), AOption.rect.bottom());
    }
}

// The notes start 18 pixels after the width of the cell's own text, in the disabled text colour
// without bold or underline. The width is clamped at 0 when the text already fills the cell.
void TGridCellDelegate::PaintNotes(
    QPainter* APainter, const QStyleOptionViewItem& AOption, const QString& ANotes)
{
    QFont font = AOption.font;
    font.setBold(false);
    font.setUnderline(false);
    APainter->setFont(font);
    APainter->setPen(AOption.palette.color(QPalette::Disabled, QPalette::Text));
    const int x = AOption.rect.left() + QFontMetrics(AOption.font).horizontalAdvance(AOption.text) + 18;
    APainter->drawText(QRect(x, AOption.rect.top(), qMax(0, AOption.rect.right() - x), AOption.rect.height()),
        Qt::AlignVCenter | Qt::AlignLeft, ANotes);
}

// Drawn only on the current row, for non-empty text other than "(record not found)". A short line
// under the text's start marks a link when the linked table has an edit form and the user may read
// it.
void TGridCellDelegate::PaintLinkMarker(QPainter* APainter, const QStyleOptionViewItem& AOption,
    const QModelIndex& AIndex, TGridNode* ANode, TQelField* AField, const QColor& AFontColor) const
{
    TGridSubForm* grid = FGrid;
    const QModelIndex current = grid->TreeList->currentIndex();
    if (!current.isValid() || current.row() != AIndex.row() || current.parent() != AIndex.parent()
        || AOption.text.isEmpty() || AOption.text == QStringLiteral("(record not found)"))
        return;
    TQelTable* refTo = nullptr;
    TIDs ids;
    grid->LinkAt(ANode, AField, refTo, ids);
    if (refTo && refTo->EditFormExecute() && refTo->UserHasReadAccess()) {
        APainter->setPen(AFontColor);
        // Half the font height below the centre puts the line near the bottom of the text.
        const int y = AOption.rect.center().y() + QFontMetrics(AOption.font).height() / 2;
        APainter->drawLine(AOption.rect.left() + 3, y, AOption.rect.left() + 14, y);
    }
}

// ---------------------------------------------------------------------------
// Header

TGridHeaderView::TGridHeaderView(TGridSubForm* AGrid, QWidget* AParent)
    : QHeaderView(Qt::Horizontal, AParent)
    , FGrid(AGrid)
{
    setMouseTracking(true);
    setSectionsClickable(true);
    setHighlightSections(false);
}

// The user's filter on the column's resolved field, or nullptr. A non-null result means the header
// shows the reset button.
TGridFilter* TGridSubForm::ColumnUserFilter(TGridColumn* AColumn) const
{
    if (!AColumn)
        return nullptr;
    return FieldsUserFilter({ ResolvedField(AColumn->Field()) });
}

// Filter buttons are withheld grid-wide by gfoHideHeaderFilters, and per field by
// foNoColumnHeaderFilter or foPassword.
bool TGridSubForm::ColumnHeaderFilterAllowed(TGridColumn* AColumn) const
{
    return AColumn && !FOptions.Contains(gfoHideHeaderFilters)
        && !AColumn->Field()->HasOption(foNoColumnHeaderFilter) && !AColumn->Field()->HasOption(foPassword);
}

// Zones are measured from the section's right edge. With a section ending at x 300 and a reset
// button, x from 278 on is reset, 256 to 277 is filter (if allowed), and the rest is sort. Without
// a reset button, x from 278 on is filter. The filter zone exists whether or not the button is
// drawn; during a click the pointer is over the column, which then is hot.
TGridHeaderView::THit TGridHeaderView::HitTest(int ALogicalIndex, int AX) const
{
    if (ALogicalIndex < 0 || ALogicalIndex >= FGrid->ColumnCount())
        return hitNone;
    TGridColumn* column = FGrid->Columns(ALogicalIndex);
    const int right = sectionViewportPosition(ALogicalIndex) + sectionSize(ALogicalIndex);
    const bool hasReset = FGrid->ColumnUserFilter(column) != nullptr;
    if (hasReset && AX >= right - HeaderButtonWidth)
        return hitReset;
    if (FGrid->ColumnHeaderFilterAllowed(column)) {
        const int edge = right - (hasReset ? 2 * HeaderButtonWidth : HeaderButtonWidth);
        if (AX >= edge)
            return hitFilter;
    }
    return hitSort;
}

void TGridHeaderView::paintSection(QPainter* APainter, const QRect& ARect, int ALogicalIndex) const
{
    // Sections outside the grid's columns are drawn by the base header.
    if (ALogicalIndex < 0 || ALogicalIndex >= FGrid->ColumnCount()) {
        APainter->save();
        QHeaderView::paintSection(APainter, ARect, ALogicalIndex);
        APainter->restore();
        return;
    }
    TGridColumn* column = FGrid->Columns(ALogicalIndex);
    const bool hasReset = FGrid->ColumnUserFilter(column) != nullptr;
    // The filter button shows while the pointer is over the column or while the column's filter
    // popup is open.
    const bool hotButton = (column == FGrid->FHotColumn || column == FGrid->FilterPopupColumn())
        && FGrid->ColumnHeaderFilterAllowed(column);
    // From the right: the reset button, the filter button while hot, the
    // sort mark; the caption keeps the rest and is never drawn under them.
    int reserved = (hasReset ? HeaderButtonWidth : 0) + (hotButton ? HeaderButtonWidth : 0);
    // The mark's slot is placed before its own width is added to reserved, so it sits just left of
    // the buttons. Example: with a section ending at 200 and both buttons, reserved is 44, the
    // mark spans 142 to 155, and the caption loses 58 pixels.
    const QRect markRect(
        ARect.right() + 1 - reserved - SortMarkWidth, ARect.top(), SortMarkWidth, ARect.height());
    if (column->SortOrder != soNone)
        reserved += SortMarkWidth;
    APainter->save();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = ARect;
    option.section = ALogicalIndex;
    option.text = column->Caption;
    option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.position = QStyleOptionHeader::Middle;
    // The style's sort arrow is turned off; the grid draws its own mark in its slot.
    option.sortIndicator = QStyleOptionHeader::None;
    const QVariant decoration
        = model() ? model()->headerData(ALogicalIndex, Qt::Horizontal, Qt::DecorationRole) : QVariant();
    if (decoration.canConvert<QPixmap>())
        option.icon = QIcon(decoration.value<QPixmap>());
    // The section background fills the whole width; the label then gets the narrowed rectangle.
    style()->drawControl(QStyle::CE_HeaderSection, &option, APainter, this);
    option.rect = ARect.adjusted(0, 0, -reserved, 0);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
    // The elision width subtracts both margins and, when there is an icon, 16 pixels plus one
    // margin for it.
    option.text = option.fontMetrics.elidedText(column->Caption, Qt::ElideRight,
        option.rect.width() - 2 * margin - (option.icon.isNull() ? 0 : 16 + margin));
    style()->drawControl(QStyle::CE_HeaderLabel, &option, APainter, this);
    APainter->restore();
    const QColor line = TColorToQColor(DarkenColor(clBtnFace, 15));
    int right = ARect.right() + 1;
    // Sort mark, in a slot of its own right of the caption.
    if (column->SortOrder != soNone) {
        APainter->save();
        APainter->setPen(palette().color(QPalette::WindowText));
        QFont font = APainter->font();
        // pointSizeF() is -1 for a font sized in pixels, and such a font keeps its size.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * 0.7);
        APainter->setFont(font);
        const QString mark = column->SortOrder == soAscending ? QStringLiteral("▲") : QStringLiteral("▼");
        APainter->drawText(markRect, Qt::AlignCenter, mark);
        APainter->restore();
    }
    TGlobal* global = Global();
    if (FGrid->ColumnUserFilter(column)) {
        const QRect button(right - HeaderButtonWidth, ARect.top(), HeaderButtonWidth, ARect.height());
        APainter->fillRect(button, QColor(255, 179, 71));
        APainter->setPen(QColor(230, 140, 40));
        APainter->drawRect(button.adjusted(0, 0, -1, -1));
        const QPixmap image = ImageOf(global ? global->iml16() : nullptr, Icon16::Clear);
        if (!image.isNull())
            APainter->drawPixmap(button.center() - QPoint(image.width() / 2, image.height() / 2), image);
        right -= HeaderButtonWidth;
    } else {
        APainter->setPen(line);
        APainter->drawLine(right - 2, ARect.top() + 2, right - 2, ARect.bottom() - 2);
    }
    // The filter button sits left of the reset button, since right was moved by the reset width.
    // Without an image, a text arrow stands in.
    if (hotButton) {
        const QRect button(right - HeaderButtonWidth, ARect.top(), HeaderButtonWidth, ARect.height());
        APainter->setPen(line);
        APainter->drawLine(button.left(), button.top() + 2, button.left(), button.bottom() - 2);
        const QPixmap image = ImageOf(global ? global->iml16() : nullptr, Icon16::ColumnFilter);
        if (!image.isNull())
            APainter->drawPixmap(button.center() - QPoint(image.width() / 2, image.height() / 2), image);
        else
            APainter->drawText(button, Qt::AlignCenter, QStringLiteral("▾"));
    }
}

// A press within 3 pixels of the section's right edge goes to the base header so columns can still
// be resized. Other left presses are recorded through HeaderPressed and accepted, so the base
// header neither sorts nor starts a move.
void TGridHeaderView::mousePressEvent(QMouseEvent* AEvent)
{
    const int x = int(AEvent->position().x());
    const int logical = logicalIndexAt(x);
    // Sizing edges keep their own behaviour.
    const int edge = sectionViewportPosition(logical) + sectionSize(logical);
    if (AEvent->button() == Qt::LeftButton && logical >= 0 && qAbs(x - edge) > 3) {
        const THit hit = HitTest(logical, x);
        FGrid->HeaderPressed(logical, hit);
        AEvent->accept();
        return;
    }
    QHeaderView::mousePressEvent(AEvent);
}

// The release acts only after a recorded press. The hit is taken at the release point, and
// HeaderReleased ignores it unless it is over the pressed column.
void TGridHeaderView::mouseReleaseEvent(QMouseEvent* AEvent)
{
    const int x = int(AEvent->position().x());
    const int logical = logicalIndexAt(x);
    if (AEvent->button() == Qt::LeftButton && FGrid->FPressedColumn) {
        const THit hit = HitTest(logical, x);
        const Qt::KeyboardModifiers modifiers = AEvent->modifiers();
        RunGuarded([&] { FGrid->HeaderReleased(logical, hit, modifiers); });
        // The frozen columns' header is not the one the grid repaints.
        viewport()->update();
        AEvent->accept();
        return;
    }
    // A right release remembers the column for the popup menu's commands, then opens the menu at
    // the pointer's screen position.
    if (AEvent->button() == Qt::RightButton && logical >= 0) {
        FGrid->FHeaderPopupMenuColumn = FGrid->Columns(logical);
        const QPoint global = AEvent->globalPosition().toPoint();
        RunGuarded([&] { FGrid->FGridCommands->ColumnHeaderPopup(FGrid->Columns(logical), global); });
    }
    QHeaderView::mouseReleaseEvent(AEvent);
}

void TGridHeaderView::mouseMoveEvent(QMouseEvent* AEvent)
{
    QHeaderView::mouseMoveEvent(AEvent);
    const int x = int(AEvent->position().x());
    const int logical = logicalIndexAt(x);
    TGridColumn* column = logical >= 0 && logical < FGrid->ColumnCount() ? FGrid->Columns(logical) : nullptr;
    // The hot column decides whether a filter button is drawn, so a change repaints the header.
    if (column != FGrid->FHotColumn) {
        FGrid->FHotColumn = column;
        viewport()->update();
    }
    // The hint over the caption, none over the buttons.
    if (column && HitTest(logical, x) == hitSort) {
        if (FGrid->FLastHintColumn != column) {
            FGrid->FLastHintColumn = column;
            QToolTip::showText(AEvent->globalPosition().toPoint(), column->StatusHint, this);
        }
    } else if (FGrid->FLastHintColumn) {
        FGrid->FLastHintColumn = nullptr;
        QToolTip::hideText();
    }
}

// Leaving clears the hot column and hint state, so no filter button stays drawn.
void TGridHeaderView::leaveEvent(QEvent* AEvent)
{
    QHeaderView::leaveEvent(AEvent);
    FGrid->FHotColumn = nullptr;
    FGrid->FLastHintColumn = nullptr;
    QToolTip::hideText();
    viewport()->update();
}

// An index outside the columns records no press. The popup and reset flags come from where the
// press fell.
void TGridSubForm::HeaderPressed(int ALogicalIndex, TGridHeaderView::THit AHit)
{
    FPressedColumn = ALogicalIndex >= 0 && ALogicalIndex < int(FColumns.size())
        ? FColumns[size_t(ALogicalIndex)].get()
        : nullptr;
    FPressedColumnPopupFilter = AHit == TGridHeaderView::hitFilter;
    FPressedColumnResetFilter = AHit == TGridHeaderView::hitReset;
}

// The press state is cleared before anything else, so an early return or exception leaves no stale
// press. A reset acts only when released over the reset zone, a filter press opens the popup on
// release anywhere on the same column, and any other press sorts.
void TGridSubForm::HeaderReleased(
    int ALogicalIndex, TGridHeaderView::THit AHit, Qt::KeyboardModifiers AModifiers)
{
    TGridColumn* pressed = FPressedColumn;
    const bool popup = FPressedColumnPopupFilter;
    const bool reset = FPressedColumnResetFilter;
    FPressedColumn = nullptr;
    FPressedColumnPopupFilter = false;
    FPressedColumnResetFilter = false;
    // Only a release over the same column acts.
    if (!pressed || ALogicalIndex < 0 || ALogicalIndex >= int(FColumns.size())
        || FColumns[size_t(ALogicalIndex)].get() != pressed)
        return;
    if (reset) {
        if (AHit != TGridHeaderView::hitReset)
            return;
        // Post runs before the column's filter is removed.
        Post();
        if (TGridFilter* filter = ColumnUserFilter(pressed))
            FreeObject(filter);
        FHeader->viewport()->update();
    } else if (popup) {
        Post();
        ColumnFilterPopup(pressed);
    } else {
        HeaderSortClick(pressed, AModifiers);
    }
}

// Only one filter popup is open at a time; an open one is closed first. If initialising the new
// form throws, the grid forgets it, the form is deleted later and the exception goes on to the
// caller.
void TGridSubForm::ColumnFilterPopup(TGridColumn* AColumn)
{
    if (auto* open = static_cast<TFilterPopupForm*>(FFilterPopupForm.data()))
        open->close();
    TQelField* field = ResolvedField(AColumn->Field());
    const int logical = ColumnIndex(AColumn);
    auto* form = new TFilterPopupForm(this);
    FFilterPopupForm = form;
    FFilterPopupColumn = AColumn;
    try {
        form->Initialize({ field });
        if (TGridFilter* filter = FieldsUserFilter({ field }))
            form->ShowFilterValues(filter);
    } catch (...) {
        FFilterPopupForm = nullptr;
        form->deleteLater();
        throw;
    }
    // Each change replaces the field's user filter; the refill follows.
    form->OnFilterChange = [this, field](TFilterPopupForm* AForm) {
        const TCounterLock delayed(FDelayedFilterApplying);
        FGridFilters->BeginUpdate();
        try {
            TOwnedPtr<TGridFilter> filter(AForm->ApplyFilterValues());
            if (TGridFilter* old = FieldsUserFilter({ field }))
                FreeObject(old);
            if (filter) {
                filter->SetField(field);
                FGridFilters->Append(std::move(filter));
            }
        } catch (...) {
            FGridFilters->EndUpdate();
            throw;
        }
        FGridFilters->EndUpdate();
    };
    // When the form hides, the popup state is cleared and the header repainted, so the filter
    // button shown for the open popup goes away.
    form->OnHiding = [this](TFilterPopupForm*) {
        FFilterPopupForm = nullptr;
        FFilterPopupColumn = nullptr;
        FHeader->viewport()->update();
    };
    // Frozen columns are shown in the fixed band when it is visible, so the popup is anchored to
    // that band's header. The anchor is the filter button's left edge, the same edge HitTest uses,
    // at the header's bottom.
    QHeaderView* header
        = FFixedBand && FFixedBand->isVisible() && AColumn->Fixed ? FFixedBand->header() : FHeader;
    const int right = header->sectionViewportPosition(logical) + header->sectionSize(logical);
    const int buttonLeft = right - (ColumnUserFilter(AColumn) ? 2 * HeaderButtonWidth : HeaderButtonWidth);
    const QPoint at = header->viewport()->mapToGlobal(QPoint(buttonLeft, header->height()));
    form->Popup(at.x(), at.y());
    FHeader->viewport()->update();
}

// Unsortable columns ignore clicks. Ctrl removes this column's sort. Otherwise an ascending column
// turns descending and any other turns ascending, with Shift passed on to SetColumnSortOrder as
// its third argument.
void TGridSubForm::HeaderSortClick(TGridColumn* AColumn, Qt::KeyboardModifiers AModifiers)
{
    if (!AColumn->Sortable)
        return;
    if (AModifiers & Qt::ControlModifier) {
        SetColumnSortOrder(AColumn, soNone, true);
        return;
    }
    const TGridSortOrder order = AColumn->SortOrder == soAscending ? soDescending : soAscending;
    SetColumnSortOrder(AColumn, order, AModifiers & Qt::ShiftModifier);
}

// ---------------------------------------------------------------------------
// Footer

TGridFooter::TGridFooter(TGridSubForm* AGrid)
    : QWidget(AGrid)
    , FGrid(AGrid)
{
    setObjectName(QStringLiteral("Footer"));
}

QSize TGridFooter::sizeHint() const
{
    // The footer is one line of text with 10 pixels of padding; the width is nominal.
    return QSize(100, fontMetrics().height() + 10);
}

// Columns without a summary item, or a grid without a table, show nothing. A text computed once is
// cached per column and stays until FFooterTexts is cleared elsewhere; this method never removes
// entries.
QString TGridSubForm::FooterText(TGridColumn* AColumn)
{
    TGridSummaryItem* item = AColumn ? AColumn->SummaryItem() : nullptr;
    if (!item || !FTable)
        return QString();
    // Computed once per fill or change, not on every paint.
    const auto cached = FFooterTexts.constFind(AColumn);
    if (cached != FFooterTexts.constEnd())
        return *cached;
    // A summary that fails is logged and shows nothing (it is drawn in a
    // paint event).
    QString text;
    try {
        text = ComputeFooterText(AColumn);
    } catch (const std::exception& E) {
        WriteLogException(
            QStringLiteral("GridSubForm.") + FTable->TableName() + QStringLiteral(".FooterText"), E);
    }
    // An empty text from a failure is cached too, so a failing summary is not retried on every
    // paint.
    FFooterTexts.insert(AColumn, text);
    return text;
}

// Custom footers take their text from the table. Count footers count all nodes, including those
// without a valid record. Sum and average use only boolean and numeric values. For example, values
// 10, 20 and null give a count of 2, a sum of 30 and an average of 15. An average of no values is
// 0.
QString TGridSubForm::ComputeFooterText(TGridColumn* AColumn)
{
    TGridSummaryItem* item = AColumn->SummaryItem();
    TQelField* field = AColumn->Field();
    if (field->HasOption(foFooterCustom)) {
        QString text;
        FTable->FooterCustomText(field, text);
        return text;
    }
    double sum = 0;
    int count = 0;
    const std::vector<TGridNode*> nodes = AllNodes();
    if (item->Kind == skCount) {
        count = int(nodes.size());
        return FormatFloatEx(item->Format, count);
    }
    TCounterLock lock(FTableChangesLockCount);
    TReadBracket read(FTable);
    const int records = FTable->RecordCount();
    for (TGridNode* node : nodes) {
        if (node->RecordIndex < 0 || node->RecordIndex >= records)
            continue;
        FTable->SetCurrentRecordIndex(node->RecordIndex);
        const Variant value = field->AsVariant();
        if (value.Kind() == vkBoolean) {
            // A checked box counts as -1: the negative section shows the count.
            sum += value.AsBoolean() ? -1 : 0;
            ++count;
        } else if (value.IsNumeric()) {
            sum += value.AsDouble();
            ++count;
        }
    }
    read.End();
    const double result = item->Kind == skAverage ? (count ? sum / count : 0) : sum;
    return FormatFloatEx(item->Format, result);
}

// Columns outside the grid give an empty text.
QString TGridFooter::CellText(int ALogicalIndex) const
{
    if (ALogicalIndex < 0 || ALogicalIndex >= FGrid->ColumnCount())
        return QString();
    return FGrid->FooterText(FGrid->Columns(ALogicalIndex));
}

// offset is the tree viewport's left edge in footer coordinates. Adding the header's viewport
// positions lines each cell up with its column, horizontal scrolling included. Every shown column
// gets a frame; text only appears for columns with a summary item.
void TGridFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    QTreeView* tree = FGrid->TreeList;
    const int offset = mapFrom(FGrid, tree->viewport()->mapTo(FGrid, QPoint(0, 0))).x();
    painter.setFont(tree->font());
    for (int i = 0; i < FGrid->ColumnCount(); ++i) {
        TGridColumn* column = FGrid->Columns(i);
        if (!column->Visible || tree->isColumnHidden(i))
            continue;
        const QRect cell(
            offset + tree->header()->sectionViewportPosition(i), 0, tree->header()->sectionSize(i), height());
        painter.setPen(TColorToQColor(DarkenColor(clBtnFace, 15)));
        painter.drawRect(cell.adjusted(1, 1, -2, -2));
        TGridSummaryItem* item = column->SummaryItem();
        if (!item)
            continue;
        const QString text = CellText(i);
        Qt::Alignment align = Qt::AlignVCenter;
        align |= item->Alignment == taRightJustify ? Qt::AlignRight
            : item->Alignment == taCenter          ? Qt::AlignHCenter
                                                   : Qt::AlignLeft;
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(cell.adjusted(4, 0, -4, 0), align, text);
    }
}

// Runs the table's begin, current and end protocol over every node with a valid record, custom or
// normal by the field's option. The per-run data is owned here, and the busy cursor lasts for the
// whole pass.
QString TGridSubForm::ComputeFooterSummary(TGridColumn* AColumn)
{
    TQelField* field = AColumn->Field();
    const bool custom = field->HasOption(foFooterCustom);
    TBusyCursor busy;
    std::unique_ptr<TQelFooterData> data;
    QString summary;
    TCounterLock lock(FTableChangesLockCount);
    TReadBracket read(FTable);
    if (custom)
        FTable->FooterCustomBegin(field, data);
    else
        FTable->FooterNormalBegin(field, data);
    const int records = FTable->RecordCount();
    for (TGridNode* node : AllNodes()) {
        if (node->RecordIndex < 0 || node->RecordIndex >= records)
            continue;
        FTable->SetCurrentRecordIndex(node->RecordIndex);
        if (custom)
            FTable->FooterCustomCurrent(field, data.get());
        else
            FTable->FooterNormalCurrent(field, data.get());
    }
    if (custom)
        FTable->FooterCustomEnd(field, data.get(), summary);
    else
        FTable->FooterNormalEnd(field, data.get(), summary);
    read.End();
    return summary;
}

// The click's x is moved into viewport coordinates to find the column. Only columns with a summary
// item and a summary, average or custom footer option respond. A non-empty result is shown in a
// message box titled with the field's caption.
void TGridFooter::mousePressEvent(QMouseEvent* AEvent)
{
    QTreeView* tree = FGrid->TreeList;
    const int offset = mapFrom(FGrid, tree->viewport()->mapTo(FGrid, QPoint(0, 0))).x();
    const int logical = tree->header()->logicalIndexAt(int(AEvent->position().x()) - offset);
    if (logical < 0 || logical >= FGrid->ColumnCount())
        return;
    TGridColumn* column = FGrid->Columns(logical);
    TQelField* field = column->Field();
    if (!column->SummaryItem()
        || !(field->HasOption(foFooterSummary) || field->HasOption(foFooterAverage)
            || field->HasOption(foFooterCustom)))
        return;
    RunGuarded([&] {
        const QString summary = FGrid->ComputeFooterSummary(column);
        if (!summary.isEmpty())
            ShowMessageBox(summary, field->Caption(), MB_OK | MB_ICONINFORMATION);
    });
}

// ---------------------------------------------------------------------------
// Lookup list

void TGridSubForm::SetLookupEditor(QWidget* AEditor)
{
    // FLookupEditor is read through data(), so it becomes null once the editor is destroyed, and
    // FocusedEditor then gives nullptr.
    FLookupEditor = AEditor;
}

QWidget* TGridSubForm::FocusedEditor() const
{
    return FLookupEditor.data();
}

void TGridTreeList::closeEditorForGrid(QWidget* AEditor)
{
    // RevertModelCache closes the editor without committing it through setModelData.
    closeEditor(AEditor, QAbstractItemDelegate::RevertModelCache);
}

// The list is created on first use, and repainting is held off while it is cleared and refilled.
// Names come from the key's employee table, or from the referenced table's name list when the
// lookup shows its display name. Otherwise every referenced record's value text is collected and
// sorted with number-aware comparison. Each item keeps its record ID under Qt::UserRole.
void TGridSubForm::TreeListColumnLookupPopup(TGridColumn* AColumn, TGridNode* ANode)
{
    if (!FLookupListBox)
        FLookupListBox = new TGridLookupList(this);
    FLookupListBox->setUpdatesEnabled(false);
    FLookupListBox->clear();
    TQelFieldLookup* lookup = AColumn->Field()->Lookup();
    TQelCustomRefField* key = lookup ? lookup->OwnKeyField() : nullptr;
    TQelTable* refTo = lookup ? lookup->RefTo() : nullptr;
    if (key && refTo) {
        TStringListWithNumSort* names = nullptr;
        if (key->OverEmployeeTable())
            names = key->OverEmployeeTable()->NamesAll();
        else if (lookup->RefToValueField() == static_cast<TQelField*>(refTo->DisplayNameField()))
            names = refTo->NamesAll();
        if (names) {
            for (int i = 0; i < names->Count(); ++i) {
                auto* item = new QListWidgetItem((*names)[i], FLookupListBox);
                // An entry without an object gets an empty ID.
                item->setData(Qt::UserRole, names->Objects(i) ? names->Objects(i)->ID() : TID());
                item->setSizeHint(QSize(0, 22));
            }
        } else {
            TQelField* valueField = lookup->RefToValueField();
            std::vector<std::pair<QString, TID>> items;
            refTo->ForEachRead([&] { items.push_back({ valueField->AsDisplayText(), refTo->Cur() }); });
            std::sort(items.begin(), items.end(),
                [](const auto& A, const auto& B) { return CompareTextWithNumbers(A.first, B.first) < 0; });
            for (const auto& [text, id] : items) {
                auto* item = new QListWidgetItem(text, FLookupListBox);
                item->setData(Qt::UserRole, id);
                item->setSizeHint(QSize(0, 22));
            }
        }
        // The item of the key's value; item 0 when none matches, none for
        // an empty value.
        TID value;
        // A node outside the table's records leaves the value empty, and no item is selected.
        if (ANode && ANode->RecordIndex >= 0 && ANode->RecordIndex < FTable->RecordCount()) {
            TReadBracket read(FTable);
            FTable->SetCurrentRecordIndex(ANode->RecordIndex);
            // The stored text: a list of references is its comma text.
            value = key->GetStringValue();
            read.End();
        }
        // A list of references selects by its first ID only: "12, 15" gives "12".
        if (dynamic_cast<TQelRefsField*>(key))
            value = value.section(u',', 0, 0).trimmed();
        if (value.isEmpty()) {
            FLookupListBox->setCurrentRow(-1);
        } else {
            // IDs are compared as strings. No match falls back to row 0, and an empty list gets no
            // current row.
            int row = 0;
            for (int i = 0; i < FLookupListBox->count(); ++i)
                if (FLookupListBox->item(i)->data(Qt::UserRole).toString() == value) {
                    row = i;
                    break;
                }
            FLookupListBox->setCurrentRow(FLookupListBox->count() > 0 ? row : -1);
        }
    }
    FLookupListBox->setUpdatesEnabled(true);
}

// Without a current item, column, lookup or key field, the editor is only closed. Otherwise the
// node's record is put into edit and the item's ID is written straight to the key field; a
// references field gets a list of just this one ID. The editor is then closed without a commit, so
// the delegate writes nothing over it.
void TGridSubForm::LookupListApply()
{
    QWidget* editor = FLookupEditor.data();
    const QModelIndex index = TreeList->currentIndex();
    QListWidgetItem* item = FLookupListBox ? FLookupListBox->currentItem() : nullptr;
    TGridColumn* column = index.isValid() ? Columns(index.column()) : nullptr;
    TQelFieldLookup* lookup = column ? column->Field()->Lookup() : nullptr;
    if (!item || !column || !lookup || !lookup->OwnKeyField()) {
        if (editor)
            TreeList->closeEditorForGrid(editor);
        return;
    }
    EditNodeRecord(FModel->NodeOf(index));
    const TID id = item->data(Qt::UserRole).toString();
    TQelCustomRefField* key = lookup->OwnKeyField();
    if (auto* refs = dynamic_cast<TQelRefsField*>(key))
        refs->SetValue(TIDs { id });
    else
        key->SetAsVariant(id);
    if (editor)
        TreeList->closeEditorForGrid(editor);
}
