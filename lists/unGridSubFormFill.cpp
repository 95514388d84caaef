// The grid: the item model, filling, the tree, sorting, selection, the
// table's notifications, filter changes and the search box.
#include "lists/unGridSubForm.h"

#include "lists/unGridCommands.h"

#include "common/cuCounterLock.h"
#include "common/cuDateUtils.h"
#include "common/cuDeferCall.h"
#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuImageList.h"
#include "common/unApplicationSession.h"
#include "controls/baEdits.h"
#include "engine/unQelCalcFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMoney.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"
#include "lists/unFastFiltersBar.h"
#include "lists/unGridFilters.h"
#include "lists/unGridFormats.h"
#include "model/unDict.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unSettings.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <typeinfo>
#include <unordered_map>

namespace {

// How long the filter waits after the last change while the user types.
constexpr int FilterDelayMSecs = 550;

// Above this many runs of rejected rows a stricter re-test resets the model.
constexpr int MaxStricterRemovalRuns = 8;

// Each text pairs an English and a Russian wording of one message; GetLocalizedString picks the
// wording where a text is shown.
const TLocalizedText SResetFiltersQuestion { u"Reset filters?", u"Сбросить фильтры?" };
const TLocalizedText SConfirmation { u"Confirmation", u"Подтверждение" };
const TLocalizedText SLoadingRecords { u"Loading records...", u"Загрузка записей..." };
const TLocalizedText SOpenListAgain { u"Open the list again", u"Открыть список снова" };

// Cents show when the session shows them for all money, or when the field forces them with its own
// option. Without a session, only the field's option counts.
bool SessionShowCentsFor(TQelField* AField)
{
    return (ApplicationSession() && ApplicationSession()->ShowCurrencyCents())
        || AField->HasOption(foForceShowCurrencyCents);
}

// The value a cell shows and sorts by: the field's display value, a list
// (several references) as its comma text.
Variant CellDisplayVariant(TQelField* AField)
{
    // A non-array value passes through unchanged. An array, for instance two referenced names A
    // and B, becomes the one string "A,B", so a list cell shows and sorts as a single text.
    Variant value = AField->AsDisplayVariant();
    if (value.IsArray()) {
        QStringList parts;
        for (const Variant& item : value.AsArray())
            parts << item.ToFileText();
        value = parts.join(u',');
    }
    return value;
}

} // namespace

// ---------------------------------------------------------------------------
// TGridNode and TGridModel

int TGridNode::Level() const
{
    // Counts ancestors below the invisible root. A top-level node's Parent is the root, and the
    // root has no Parent, so the loop runs once and gives 0. The root itself gives -1.
    int level = -1;
    for (const TGridNode* n = Parent; n; n = n->Parent)
        ++level;
    return level;
}

// The model keeps no cell values. Rows are the TGridNode tree under FRoot, and every column count
// and cell is asked of the grid form it points to.
TGridModel::TGridModel(TGridSubForm* AGrid)
    : FGrid(AGrid)
{
}

TGridModel::~TGridModel() = default;

// An invalid index stands for the invisible root, so top-level rows use the same code as children.
// Every valid index carries its node as the internal pointer that createIndex was given.
TGridNode* TGridModel::NodeOf(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid())
        return const_cast<TGridNode*>(&FRoot);
    return static_cast<TGridNode*>(AIndex.internalPointer());
}

// The reverse of NodeOf uses the node's cached Row. Row must be kept current (RenumberChildren,
// the fills, FillStricter) whenever children move, or the index points at the wrong row.
QModelIndex TGridModel::IndexOf(const TGridNode* ANode, int AColumn) const
{
    // A grid without columns has no cells to point at.
    if (!ANode || ANode == &FRoot || AColumn < 0 || AColumn >= columnCount())
        return QModelIndex();
    return createIndex(ANode->Row, AColumn, const_cast<TGridNode*>(ANode));
}

// Only column 0 has children, as Qt's tree views expect. The child node's own address becomes the
// internal pointer, so NodeOf needs no search.
QModelIndex TGridModel::index(int ARow, int AColumn, const QModelIndex& AParent) const
{
    if (AParent.isValid() && AParent.column() != 0)
        return QModelIndex();
    const TGridNode* parent = NodeOf(AParent);
    if (ARow < 0 || ARow >= int(parent->Children.size()) || AColumn < 0 || AColumn >= columnCount())
        return QModelIndex();
    return createIndex(ARow, AColumn, parent->Children[size_t(ARow)].get());
}

// A parent index always points at column 0 of the parent's row. Top-level nodes, whose parent is
// the root, report an invalid parent.
QModelIndex TGridModel::parent(const QModelIndex& AChild) const
{
    if (!AChild.isValid())
        return QModelIndex();
    const TGridNode* node = NodeOf(AChild);
    if (!node->Parent || node->Parent == &FRoot)
        return QModelIndex();
    return createIndex(node->Parent->Row, 0, node->Parent);
}

// Cells other than column 0 have no children. An invalid parent gives the number of top-level
// rows.
int TGridModel::rowCount(const QModelIndex& AParent) const
{
    if (AParent.isValid() && AParent.column() != 0)
        return 0;
    return int(NodeOf(AParent)->Children.size());
}

// The count follows the form's column list, so it changes only when the form rebuilds its columns.
// index, IndexOf and flags bound their checks by it.
int TGridModel::columnCount(const QModelIndex&) const
{
    return FGrid->ColumnCount();
}

bool TGridModel::hasChildren(const QModelIndex& AParent) const
{
    return rowCount(AParent) > 0;
}

// Every role is read fresh from the table by CellData, each time the view asks.
QVariant TGridModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return QVariant();
    return FGrid->CellData(NodeOf(AIndex), AIndex.column(), ARole);
}

// Only edit and check-state writes are taken.
bool TGridModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole)
{
    if (!AIndex.isValid() || (ARole != Qt::EditRole && ARole != Qt::CheckStateRole))
        return false;
    QVariant value = AValue;
    // A check box sends Qt::Checked (2) or Qt::Unchecked (0) as an int. It becomes the bool true
    // or false before it reaches the field.
    if (ARole == Qt::CheckStateRole)
        value = AValue.toInt() == Qt::Checked;
    // Writing may refill the grid (a tree always), freeing the node: the
    // row is told of the change only while it still stands.
    const QPersistentModelIndex row(index(AIndex.row(), 0, AIndex.parent()));
    bool result = false;
    // result stays false unless SetCellData returned normally inside RunGuarded.
    RunGuarded([&] { result = FGrid->SetCellData(NodeOf(AIndex), AIndex.column(), value); });
    // The whole row is announced, from column 0 to the last. In a grid of five columns that is
    // columns 0 through 4 of the row as it now stands.
    if (result && row.isValid())
        emit dataChanged(
            index(row.row(), 0, row.parent()), index(row.row(), columnCount() - 1, row.parent()));
    return result;
}

// Only horizontal sections in range answer. The icon is drawn from the global 16-pixel image list
// only when the column's image index lies inside that list.
QVariant TGridModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= FGrid->ColumnCount())
        return QVariant();
    TGridColumn* column = FGrid->Columns(ASection);
    switch (ARole) {
    case Qt::DisplayRole:
        return column->Caption;
    case Qt::ToolTipRole:
        return column->StatusHint;
    case Qt::DecorationRole:
        if (column->ImageIndex >= 0 && Global() && column->ImageIndex < Global()->iml16()->Count())
            return QPixmap::fromImage(Global()->iml16()->Image(column->ImageIndex));
        return QVariant();
    default:
        return QVariant();
    }
}

// Every valid cell is enabled and selectable. Editability is added only when both the grid as a
// whole and this cell allow it.
Qt::ItemFlags TGridModel::flags(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid() || AIndex.column() >= columnCount())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    TGridColumn* column = FGrid->Columns(AIndex.column());
    bool editable = false;
    // CellsEditable is tested first. CellEditable, which may move the table's current record and
    // call a handler, runs only when the grid allows editing at all.
    try {
        editable = FGrid->CellsEditable() && FGrid->CellEditable(NodeOf(AIndex), column);
    } catch (const std::exception& E) {
        // The view asks while it paints: a failing check leaves the cell read-only.
        WriteLogException(
            QStringLiteral("GridSubForm.") + FGrid->Table()->TableName() + QStringLiteral(".CanEditCell"), E);
    }
    // A check editor makes the cell user-checkable, so toggling arrives through CheckStateRole. A
    // label editor adds nothing. Any other editor kind makes the cell editable.
    if (editable) {
        if (column->EditorKind == gekCheck)
            result |= Qt::ItemIsUserCheckable;
        else if (column->EditorKind != gekLabel)
            result |= Qt::ItemIsEditable;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Cells

TID TGridSubForm::NodeID(const TGridNode* ANode)
{
    // A node can name a record index the table no longer has, until the next fill. Such a node, or
    // none, gives an empty TID.
    if (!ANode || ANode->RecordIndex < 0 || ANode->RecordIndex >= FTable->RecordCount())
        return TID();
    // The node's record becomes the table's current record inside a read bracket, and stays
    // current after the call returns.
    TReadBracket read(FTable);
    FTable->SetCurrentRecordIndex(ANode->RecordIndex);
    const TID id = FTable->Cur();
    read.End();
    return id;
}

Variant TGridSubForm::ReadCellValue(TGridNode* ANode, TGridColumn* AColumn)
{
    // An out-of-range record gives an empty Variant, which DisplayText turns into an empty string.
    if (!ANode || ANode->RecordIndex < 0 || ANode->RecordIndex >= FTable->RecordCount())
        return Variant();
    // The raised FTableChangesLockCount makes TableNotify and TableChanged ignore the
    // notifications caused by moving the current record for this read.
    TCounterLock lock(FTableChangesLockCount);
    TReadBracket read(FTable);
    FTable->SetCurrentRecordIndex(ANode->RecordIndex);
    // The grid's filters are handed to the table only for the time of the read. They are withdrawn
    // on both the normal and the exception path, so the table never keeps them afterwards.
    TellTableFilters(true);
    Variant value;
    try {
        TQelField* field = AColumn->Field();
        value = CellDisplayVariant(field);
        // A plain memo shows one line; a long read-only text is cut.
        if (typeid(*field) == typeid(TQelMemoField) && !field->HasOption(foMemoGridCellMultiline)
            && value.Kind() == vkString) {
            // Windows line ends are replaced first, so "\r\n" becomes one space rather than two.
            QString text = value.AsString();
            text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            text.replace(u'\r', u' ');
            text.replace(u'\n', u' ');
            // A read-only memo of 3000 characters becomes its first 2047 characters plus "...",
            // 2050 in all. An editable memo keeps its full text, so editing does not lose the end.
            if (field->ReadOnly() && text.size() > 2048)
                text = text.left(2047) + QStringLiteral("...");
            value = text;
        }
    } catch (...) {
        TellTableFilters(false);
        throw;
    }
    TellTableFilters(false);
    read.End();
    return value;
}

QString TGridSubForm::DisplayText(TGridColumn* AColumn, const Variant& AValue)
{
    // Empty and null values show as an empty string, whatever the column's display kind.
    if (AValue.IsEmptyOrNull())
        return QString();
    switch (AColumn->DisplayKind) {
    case gdkPassword:
        // A string shows one star per character, with at least one; any other value shows six
        // stars. For example, "abc" gives "***".
        return QString(
            AValue.Kind() == vkString ? std::max<qsizetype>(AValue.AsString().size(), 1) : 6, u'*');
    case gdkPercent:
        return AValue.ToFileText() + u'%';
    case gdkTimeSeconds: {
        // Fractions are truncated, and a non-numeric value counts as 0 seconds. For example, 3725
        // seconds gives h=1, m=2, s=5, shown as "1:02:05"; 125 seconds gives "02:05"; 0 gives
        // "00:00".
        const int64_t seconds = AValue.IsNumeric() ? int64_t(AValue.AsDouble()) : 0;
        const int64_t h = seconds / 3600;
        const int m = int((seconds / 60) % 60);
        const int s = int(seconds % 60);
        if (h > 0)
            return QStringLiteral("%1:%2:%3")
                .arg(h)
                .arg(m, 2, 10, QLatin1Char('0'))
                .arg(s, 2, 10, QLatin1Char('0'));
        return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    }
    case gdkFileSize:
        // Negative and non-numeric sizes show nothing.
        return AValue.IsNumeric() && AValue.AsDouble() >= 0 ? SizeToText(int64_t(AValue.AsDouble()))
                                                            : QString();
    case gdkGroupedInteger:
        // Numbers show with grouped digits after truncation to an integer. Any other value shows
        // its file text.
        return AValue.IsNumeric() ? IntToStrGrouped(int64_t(AValue.AsDouble())) : AValue.ToFileText();
    case gdkDate:
        // A date may come as a number of days.
        if (AValue.Kind() == vkDate || AValue.IsNumeric())
            return DateTimeToQDateTime(AValue.AsDouble()).date().toString(QStringLiteral("dd.MM.yyyy"));
        // A date column whose value is neither a date nor a number falls through to the general
        // conversions below.
        break;
    case gdkTime:
        if (AValue.Kind() == vkDate || AValue.IsNumeric())
            return DateTimeToQDateTime(AValue.AsDouble())
                .time()
                .toString(AColumn->TimeWithSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
        break;
    default:
        break;
    }
    // The general conversions apply when no display kind produced a text: strings as they are,
    // booleans as "1" or "0", doubles with the user's decimal separator, anything else as file
    // text.
    if (AValue.Kind() == vkString)
        return AValue.AsString();
    if (AValue.Kind() == vkBoolean)
        return AValue.AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
    // A fraction with the user's decimal separator, as the field shows it.
    if (AValue.Kind() == vkDouble)
        return FloatToStr(AValue.AsDouble(), FormatSettings().DecimalSeparator);
    return AValue.ToFileText();
}

// Reads the referenced table and identifiers of a link field at the node's record. Unlike the
// other readers here, the node and its record index are taken as given, with no range check.
void TGridSubForm::LinkAt(TGridNode* ANode, TQelField* AField, TQelTable*& ARefTo, TIDs& AIDs)
{
    TQelTable* table = Table();
    TReadBracket read(table);
    table->SetCurrentRecordIndex(ANode->RecordIndex);
    AField->GetLink(ARefTo, AIDs);
    read.End();
}

QString TGridSubForm::CellText(TGridNode* ANode, TGridColumn* AColumn)
{
    // Check and colour columns return no text from here.
    if (AColumn->EditorKind == gekCheck || AColumn->DisplayKind == gdkColor)
        return QString();
    // Phone columns take the field's own display text at the record rather than the variant path
    // below. Their range check and change lock match ReadCellValue.
    if (AColumn->DisplayKind == gdkPhone && AColumn->DisplayKind != gdkPassword) {
        if (!ANode || ANode->RecordIndex < 0 || ANode->RecordIndex >= FTable->RecordCount())
            return QString();
        TCounterLock lock(FTableChangesLockCount);
        TReadBracket read(FTable);
        FTable->SetCurrentRecordIndex(ANode->RecordIndex);
        const QString text = AColumn->Field()->AsDisplayText();
        read.End();
        return text;
    }
    const Variant value = ReadCellValue(ANode, AColumn);
    // With a currency-name field, the amount is shown with that record's currency name and the
    // cents rule of SessionShowCentsFor. Without one, the column's DisplayFormat applies.
    if (AColumn->DisplayKind == gdkCurrency && value.IsNumeric()) {
        if (AColumn->CurrencyNameField) {
            TCounterLock lock(FTableChangesLockCount);
            TReadBracket read(FTable);
            FTable->SetCurrentRecordIndex(ANode->RecordIndex);
            const QString name = AColumn->CurrencyNameField->AsDisplayText();
            read.End();
            return CurrencyToText(
                value.Kind() == vkCurrency ? value.AsCurrency() : Currency::FromDouble(value.AsDouble()),
                true, SessionShowCentsFor(AColumn->Field()), name);
        }
        return FormatFloatEx(AColumn->DisplayFormat, value.AsDouble());
    }
    // An image combo shows the text of the enum item with the same integer value. When no item
    // matches, the number falls through to DisplayText.
    if (AColumn->EditorKind == gekImageCombo && value.IsNumeric()) {
        const int v = int(value.AsDouble());
        for (const TGridEnumItem& item : AColumn->EnumItems)
            if (item.Value == v)
                return item.Text;
    }
    return DisplayText(AColumn, value);
}

QVariant TGridSubForm::CellData(TGridNode* ANode, int AColumn, int ARole)
{
    // A missing table or a column out of range answers every role with an empty QVariant.
    if (AColumn < 0 || AColumn >= int(FColumns.size()) || !FTable)
        return QVariant();
    TGridColumn* column = FColumns[size_t(AColumn)].get();
    // The view calls this while painting, so any std::exception from reading a cell is logged
    // under the table's name and leaves that cell empty rather than escaping into Qt.
    try {
        switch (ARole) {
        case Qt::DisplayRole:
            return CellText(ANode, column);
        case Qt::ToolTipRole: {
            QString text = CellText(ANode, column);
            // Tooltips are cut. For example, a 300-character text becomes its first 255 characters
            // plus "...", 258 in all.
            if (text.size() > 255)
                text = text.left(255) + QStringLiteral("...");
            return text;
        }
        // The editor receives the raw value, not the display text, so an edited date or number
        // starts from its stored form.
        case Qt::EditRole: {
            if (column->DisplayKind == gdkPassword)
                return ReadCellValue(ANode, column).ToQVariant();
            const Variant value = ReadCellValue(ANode, column);
            return value.ToQVariant();
        }
        case Qt::CheckStateRole:
            // Only check columns answer this role. A value counts as checked only when it is a
            // true boolean; null, empty and any other kind show unchecked.
            if (column->EditorKind != gekCheck)
                return QVariant();
            {
                const Variant value = ReadCellValue(ANode, column);
                return (value.Kind() == vkBoolean && value.AsBoolean()) ? Qt::Checked : Qt::Unchecked;
            }
        case Qt::TextAlignmentRole:
            switch (column->Alignment) {
            case taRightJustify:
                return int(Qt::AlignRight | Qt::AlignVCenter);
            case taCenter:
                return int(Qt::AlignHCenter | Qt::AlignVCenter);
            default:
                return int(Qt::AlignLeft | Qt::AlignVCenter);
            }
        // Only the first column that is visible and not fixed carries the image. When the table
        // defines no image index, no column gets one.
        case Qt::DecorationRole: {
            // The record's image in the first visible column.
            if (FTable->ImageIndex() < 0 || !Global())
                return QVariant();
            int first = -1;
            for (size_t i = 0; i < FColumns.size(); ++i)
                if (FColumns[i]->Visible && !FColumns[i]->Fixed) {
                    first = int(i);
                    break;
                }
            if (first != AColumn || !ANode || ANode->RecordIndex < 0
                || ANode->RecordIndex >= FTable->RecordCount())
                return QVariant();
            TCounterLock lock(FTableChangesLockCount);
            TReadBracket read(FTable);
            FTable->SetCurrentRecordIndex(ANode->RecordIndex);
            const int image = FTable->CurrentImageIndex();
            read.End();
            // The table's 24-pixel list is preferred when it has one. An image index outside the
            // chosen list shows nothing.
            TCustomImageList* list = FTable->Images24() ? FTable->Images24() : Global()->iml16();
            if (image < 0 || image >= list->Count())
                return QVariant();
            return QPixmap::fromImage(list->Image(image));
        }
        case Qt::SizeHintRole:
            // The hint asks for the column's width and the table's row height.
            return QSize(column->Width, FTable->GetRowHeight());
        default:
            return QVariant();
        }
    } catch (const std::exception& E) {
        WriteLogException(
            QStringLiteral("GridSubForm.") + FTable->TableName() + QStringLiteral(".CellData"), E);
        return QVariant();
    }
}

// Field-level read-only and write-access checks come first and need no record. The OnCanEditCell
// handler, when set, sees the node's record as current and may clear canEdit.
bool TGridSubForm::CellEditable(TGridNode* ANode, TGridColumn* AColumn)
{
    TQelField* field = AColumn->Field();
    if (field->ReadOnly() || !field->UserHasWriteAccess())
        return false;
    if (!OnCanEditCell)
        return true;
    bool canEdit = true;
    TCounterLock lock(FTableChangesLockCount);
    TReadBracket read(FTable);
    // When the node's record is out of range, the handler sees whatever record was current before.
    if (ANode && ANode->RecordIndex >= 0 && ANode->RecordIndex < FTable->RecordCount())
        FTable->SetCurrentRecordIndex(ANode->RecordIndex);
    OnCanEditCell(this, field, canEdit);
    read.End();
    return canEdit;
}

// A null node or a column out of range writes nothing and returns false. Otherwise the result is
// true once CellValueChanged returns; its exceptions go up to the caller.
bool TGridSubForm::SetCellData(TGridNode* ANode, int AColumn, const QVariant& AValue)
{
    if (!ANode || AColumn < 0 || AColumn >= int(FColumns.size()))
        return false;
    TGridColumn* column = FColumns[size_t(AColumn)].get();
    Variant value = Variant::FromQVariant(AValue);
    // A boolean column given a Qt bool takes it as a plain boolean Variant, whatever FromQVariant
    // would make of it.
    if (column->ValueType == gvtBoolean && AValue.typeId() == QMetaType::Bool)
        value = AValue.toBool();
    CellValueChanged(ANode, column, value);
    return true;
}

void TGridSubForm::CellValueChanged(TGridNode* ANode, TGridColumn* AColumn, const Variant& AValue)
{
    // OnEditValueChange hears the new value before the record enters editing. If EditNodeRecord
    // then refuses, the handler has run but the field is not written.
    TQelField* field = AColumn->Field();
    if (OnEditValueChange)
        OnEditValueChange(this, field, AValue);
    EditNodeRecord(ANode);
    // A country or document type typed in English is stored by its Russian
    // name, as the card stores it.
    TQelField* target = ResolvedField(field);
    // The value goes to the resolved field, not necessarily the column's own. Only string values
    // pass through FieldNameToStore; other kinds are written as given.
    target->SetAsDisplayVariant(
        AValue.Kind() == vkString ? Variant(FieldNameToStore(target, AValue.AsString())) : AValue);
    WriteLog(QStringLiteral("GridSubForm.") + FTable->TableName() + QStringLiteral(".ValueChanged ")
        + field->FieldName());
    // With AutoPost, each cell edit is posted at once, through PostTable's return-on-failure path.
    if (AColumn->AutoPost)
        PostTable();
}

void TGridSubForm::EditNodeRecord(TGridNode* ANode)
{
    // A record already being inserted or edited keeps its state and stays current; the node's
    // record is not moved to.
    if (FTable->IsInserting() || FTable->IsEditing())
        return;
    if (ANode && FTable->CurrentRecordIndex() != ANode->RecordIndex)
        FTable->SetCurrentRecordIndex(ANode->RecordIndex);
    // The cell is writable for the column; the record itself may still be
    // one the user may not change (another's, too old, marked).
    const QString refusal = FTable->CurrentWriteRefusal();
    // A non-empty refusal text is thrown as the exception's message, before Edit runs, so the
    // table never enters editing for a refused record.
    if (!refusal.isEmpty())
        throw Exception(refusal);
    FTable->Edit();
}

void TGridSubForm::RewriteNode(TGridNode* ANode)
{
    if (!ANode)
        return;
    // Cells are read on demand: telling the view is the rewrite; an open
    // editor of the row gets the new value (one cell at a time).
    for (int c = 0; c < int(FColumns.size()); ++c) {
        // Hidden columns are skipped. Each visible cell gets its own dataChanged, so only those
        // cells are read again.
        if (!FColumns[size_t(c)]->Visible)
            continue;
        const QModelIndex index = FModel->IndexOf(ANode, c);
        emit FModel->dataChanged(index, index);
    }
}

// ---------------------------------------------------------------------------
// Nodes

std::vector<TGridNode*> TGridSubForm::AllNodes() const
{
    // Nodes are listed in pre-order, depth first, without recursion. Each stack entry holds a node
    // and the position of its next child. For root children A (with A1, A2) and B, the order is A,
    // A1, A2, B. Children of collapsed parents are listed too.
    std::vector<TGridNode*> result;
    result.reserve(size_t(FModel->NodeCount()));
    std::vector<std::pair<TGridNode*, size_t>> stack;
    stack.push_back({ &FModel->FRoot, 0 });
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next >= node->Children.size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced through the reference before any push_back, because push_back
        // may move the stack's storage.
        TGridNode* child = node->Children[next++].get();
        result.push_back(child);
        if (!child->Children.empty())
            stack.push_back({ child, 0 });
    }
    return result;
}

int TGridSubForm::NodeCount() const
{
    // This is the count cached by RecountNodes, not a fresh walk, so it is right only after
    // RecountNodes has run on the current tree.
    return FModel->NodeCount();
}

void TGridSubForm::RecountNodes()
{
    // Every fill and FillStricter call this after changing the tree.
    FModel->FNodeCount = int(AllNodes().size());
}

void TGridSubForm::RenumberChildren(TGridNode* ANode)
{
    // Called after sorting or moving children. IndexOf and parent() read Row and Parent, so both
    // are restored for each child.
    for (size_t i = 0; i < ANode->Children.size(); ++i) {
        ANode->Children[i]->Row = int(i);
        ANode->Children[i]->Parent = ANode;
    }
}

TGridNode* TGridSubForm::FindNodeByRecordIndex(int AIndex)
{
    if (AIndex < 0)
        return nullptr;
    // The focused node is tried first as the usual case. Any other record costs a walk over all
    // nodes, and an index that no node shows gives null.
    TGridNode* focused = FocusedNode();
    if (focused && focused->RecordIndex == AIndex)
        return focused;
    for (TGridNode* node : AllNodes())
        if (node->RecordIndex == AIndex)
            return node;
    return nullptr;
}

TGridNode* TGridSubForm::FindNodeByID(const TID& AID)
{
    if (AID.isEmpty())
        return nullptr;
    // Locate moves the table's current record to the found one. A TID the table does not have
    // gives -1, and so no node.
    TReadBracket read(FTable);
    const int record = FTable->Locate(AID) ? FTable->CurrentRecordIndex() : -1;
    read.End();
    return FindNodeByRecordIndex(record);
}

TGridSubForm::TViewAnchor TGridSubForm::ViewAnchor(bool AWithOrder) const
{
    TViewAnchor anchor;
    // The current row is recorded, with its top in viewport pixels, only when some part of it is
    // in sight.
    const QModelIndex current = TreeList->currentIndex();
    if (current.isValid()) {
        const QRect row = RowRect(current);
        if (row.isValid() && row.intersects(TreeList->viewport()->rect())) {
            anchor.Current = FModel->NodeOf(current)->ID;
            anchor.CurrentOffset = row.top();
        }
    }
    // With AWithOrder, the TIDs of all nodes in tree order are kept, together with the position of
    // the top visible node. The neighbours of a vanished top row can then be found after the fill.
    const TGridNode* top = AWithOrder ? TreeList->TopNode() : nullptr;
    if (!top)
        return anchor;
    const std::vector<TGridNode*> nodes = AllNodes();
    anchor.Order.reserve(nodes.size());
    for (const TGridNode* node : nodes) {
        if (node == top)
            anchor.Top = anchor.Order.size();
        anchor.Order.push_back(node->ID);
    }
    return anchor;
}

void TGridSubForm::RestoreViewAnchor(const TViewAnchor& AAnchor)
{
    // An anchor holding neither a current row nor an order leaves the scroll position as it is.
    if (AAnchor.Order.empty() && AAnchor.Current.isEmpty())
        return;
    const std::vector<TGridNode*> nodes = AllNodes();
    const auto find = [&nodes](const TID& AID) -> TGridNode* {
        if (AID.isEmpty())
            return nullptr;
        for (TGridNode* node : nodes)
            if (node->ID == AID)
                return node;
        return nullptr;
    };
    // The attempts run in order: the current row back at its old height, then the old top row at
    // the top, then the nearest surviving neighbour of that top row.
    if (TGridNode* node = find(AAnchor.Current); node && PlaceRow(node, AAnchor.CurrentOffset))
        return;
    if (AAnchor.Order.empty())
        return;
    if (TGridNode* node = find(AAnchor.Order[AAnchor.Top]); node && PlaceRow(node, 0))
        return;
    // The top record is gone: the nearest of the rows around it that
    // remained, the one before first.
    QHash<TID, TGridNode*> byID;
    byID.reserve(qsizetype(nodes.size()));
    for (TGridNode* node : nodes)
        byID.insert(node->ID, node);
    const size_t count = AAnchor.Order.size();
    // At each distance, the row before is tried ahead of the row after, and indexes outside the
    // list are skipped. For Order [a,b,c,d,e] with Top=2 and c gone, the tries are b, d, a, e.
    for (size_t distance = 1; distance < count; ++distance)
        for (const bool before : { true, false }) {
            if (before ? distance > AAnchor.Top : AAnchor.Top + distance >= count)
                continue;
            TGridNode* node
                = byID.value(AAnchor.Order[before ? AAnchor.Top - distance : AAnchor.Top + distance]);
            if (node && PlaceRow(node, 0))
                return;
        }
}

bool TGridSubForm::PlaceRow(TGridNode* ANode, int AOffset)
{
    // Asking for the rectangle lays the rows out first, so the scroll bar
    // has the range of the rows as they are now.
    const QRect row = RowRect(FModel->IndexOf(ANode));
    // A row with no visible rectangle, or one of zero height, cannot be placed, and the caller
    // goes on to its next candidate.
    if (!row.isValid() || row.height() <= 0)
        return false;
    QScrollBar* bar = TreeList->verticalScrollBar();
    const int by = row.top() - AOffset;
    // Whole rows, unless the view scrolls by pixels.
    const int step = TreeList->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? row.height() : 1;
    // The division is a floor for both signs. With 20-pixel rows in per-item mode, by=90 scrolls 4
    // rows and by=-50 scrolls -3, so the row ends up at or just below the wanted height.
    bar->setValue(bar->value() + (by >= 0 ? by / step : -((-by + step - 1) / step)));
    return true;
}

QRect TGridSubForm::RowRect(const QModelIndex& AIndex) const
{
    // The first column not hidden gives the row's rectangle. A grid whose columns are all hidden
    // gives an invalid rectangle, which PlaceRow refuses.
    for (int column = 0; column < FModel->columnCount(); ++column)
        if (!TreeList->isColumnHidden(column))
            return TreeList->visualRect(AIndex.siblingAtColumn(column));
    return QRect();
}

void TGridSubForm::RefillAfterChange()
{
    // The focused record is compared by TID, because the fill may free and replace its node.
    const TGridNode* before = FocusedNode();
    const TID current = before ? before->ID : TID();
    Fill(false);
    const TGridNode* after = FocusedNode();
    // The view scrolls only when the fill left a different record focused (or none). A refill that
    // kept the record leaves the scroll to the anchor Fill restores.
    if ((after ? after->ID : TID()) != current)
        MakeCurrentVisible();
}

TGridNode* TGridSubForm::FocusedNode() const
{
    const QModelIndex current = TreeList->currentIndex();
    return current.isValid() ? FModel->NodeOf(current) : nullptr;
}

void TGridSubForm::SetFocusedNode(TGridNode* ANode)
{
    QItemSelectionModel* selection = TreeList->selectionModel();
    // A null node clears the current index with NoUpdate, leaving the selection untouched.
    if (!ANode) {
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    // The current column is kept when it is still in range and visible. Otherwise the first
    // visible column is used, and column 0 when none is visible.
    int column = TreeList->currentIndex().isValid() ? TreeList->currentIndex().column() : 0;
    if (column < 0 || column >= int(FColumns.size()) || !FColumns[size_t(column)]->Visible) {
        column = 0;
        for (size_t i = 0; i < FColumns.size(); ++i)
            if (FColumns[i]->Visible) {
                column = int(i);
                break;
            }
    }
    // The row is selected across its columns, replacing the previous selection.
    selection->setCurrentIndex(
        FModel->IndexOf(ANode, column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TGridSubForm::MakeCurrentVisible()
{
    // Fill raises FLockMakeCurrentVisible while it restores selection, so the restored row does
    // not scroll the view; the anchor places it instead.
    if (FLockMakeCurrentVisible > 0)
        return;
    const QModelIndex current = TreeList->currentIndex();
    if (current.isValid())
        TreeList->scrollTo(current);
}

// ---------------------------------------------------------------------------
// Sorting

int TGridSubForm::CompareNodes(const TGridNode* A, const TGridNode* B) const
{
    // Keys are compared in column order, up to the shortest of the order list and the two key
    // lists. The first key that differs decides.
    const std::vector<TGridSortOrder>& orders = FSortOrders;
    for (size_t i = 0; i < orders.size() && i < A->SortKeys.size() && i < B->SortKeys.size(); ++i) {
        const Variant& a = A->SortKeys[i];
        const Variant& b = B->SortKeys[i];
        int result = 0;
        // An empty or null key sorts before a filled one, and two empty keys tie. For an empty a
        // and a filled b, the result is 0 - 1 = -1.
        if (a.IsEmptyOrNull() || b.IsEmptyOrNull())
            result = int(!a.IsEmptyOrNull()) - int(!b.IsEmptyOrNull());
        else if (a.Kind() == vkString && b.Kind() == vkString)
            result = CompareTextWithNumbers(a.AsString(), b.AsString());
        else if (a.Kind() == vkBoolean && b.Kind() == vkBoolean)
            result = int(a.AsBoolean()) - int(b.AsBoolean());
        else if ((a.IsNumeric() || a.Kind() == vkDate) && (b.IsNumeric() || b.Kind() == vkDate))
            result = a.AsDouble() < b.AsDouble() ? -1 : (a.AsDouble() > b.AsDouble() ? 1 : 0);
        else
            result = CompareTextWithNumbers(a.ToFileText(), b.ToFileText());
        if (result != 0)
            return orders[i] == soDescending ? -result : result;
    }
    return 0;
}

void TGridSubForm::ComputeSortKeys(TGridNode* ANode)
{
    // The caller holds the read bracket, the change lock and the table's filters. This moves the
    // table's current record to the node's record.
    const std::vector<TGridColumn*> sorted = SortedColumns();
    ANode->SortKeys.clear();
    // A node with no sorted columns or an out-of-range record gets no keys, and CompareNodes then
    // ties it with every other node.
    if (sorted.empty() || ANode->RecordIndex < 0 || ANode->RecordIndex >= FTable->RecordCount())
        return;
    FTable->SetCurrentRecordIndex(ANode->RecordIndex);
    for (TGridColumn* column : sorted) {
        Variant value = CellDisplayVariant(column->Field());
        // Image combos sort by the text of their enum item, the same text the cell shows, not by
        // the stored number.
        if (column->EditorKind == gekImageCombo && value.IsNumeric()) {
            const int v = int(value.AsDouble());
            for (const TGridEnumItem& item : column->EnumItems)
                if (item.Value == v)
                    value = item.Text;
        }
        ANode->SortKeys.push_back(value);
    }
}

void TGridSubForm::SortChildren(TGridNode* ANode)
{
    // FSortOrders is rebuilt on each call, so CompareNodes uses the columns' present directions.
    // It must match the key order ComputeSortKeys used.
    FSortOrders.clear();
    for (TGridColumn* column : SortedColumns())
        FSortOrders.push_back(column->SortOrder);
    // A stable sort keeps rows with equal keys in their previous order.
    std::stable_sort(ANode->Children.begin(), ANode->Children.end(),
        [this](const std::unique_ptr<TGridNode>& A, const std::unique_ptr<TGridNode>& B) {
            return CompareNodes(A.get(), B.get()) < 0;
        });
    RenumberChildren(ANode);
}

void TGridSubForm::SortNodes()
{
    if (!FTable)
        return;
    // A current row in sight stays at its height; otherwise the rows take
    // their new order under the view as it stands (the scroll bar keeps its
    // value).
    const TViewAnchor anchor = ViewAnchor(false);
    emit FModel->layoutAboutToBeChanged();
    // The children are unique_ptrs, so sorting moves ownership but not the nodes themselves. Each
    // persistent index is mapped through its node and rebuilt at the node's new Row after the
    // sort.
    const QModelIndexList persistent = FModel->persistentIndexList();
    std::vector<std::pair<TGridNode*, int>> nodes;
    nodes.reserve(size_t(persistent.size()));
    for (const QModelIndex& index : persistent)
        nodes.push_back({ FModel->NodeOf(index), index.column() });
    {
        TCounterLock lock(FTableChangesLockCount);
        TReadBracket read(FTable);
        TellTableFilters(true);
        for (TGridNode* node : AllNodes())
            ComputeSortKeys(node);
        TellTableFilters(false);
        read.End();
    }
    // With no sorted column, children return to table order by RecordIndex. The comma operator
    // makes RenumberChildren run after that sort too.
    const bool any = !SortedColumns().empty();
    std::vector<TGridNode*> parents { &FModel->FRoot };
    for (TGridNode* node : AllNodes())
        if (!node->Children.empty())
            parents.push_back(node);
    for (TGridNode* parent : parents) {
        if (any)
            SortChildren(parent);
        else
            std::stable_sort(parent->Children.begin(), parent->Children.end(),
                [](const std::unique_ptr<TGridNode>& A, const std::unique_ptr<TGridNode>& B) {
                    return A->RecordIndex < B->RecordIndex;
                }),
                RenumberChildren(parent);
    }
    QModelIndexList changed;
    changed.reserve(persistent.size());
    for (const auto& [node, column] : nodes)
        changed.push_back(FModel->IndexOf(node, column));
    // The new indexes are set before layoutChanged, as Qt's layout-change protocol requires.
    FModel->changePersistentIndexList(persistent, changed);
    emit FModel->layoutChanged();
    RestoreViewAnchor(anchor);
    TreeList->viewport()->update();
}

// ---------------------------------------------------------------------------
// Fill

void TGridSubForm::TellTableFilters(bool ATell)
{
    if (!FTable)
        return;
    // With ATell false, both filters are withdrawn by handing the table null.
    FTable->SetGridFilters(ATell ? FGridFilters : nullptr);
    FTable->SetPeriodGridFilter(ATell ? reinterpret_cast<TPeriodGridFilter*>(FPeriodGridFilter) : nullptr);
}

bool TGridSubForm::RecordAcceptable(int ARecordIndex, bool AActuality, TDateTime AToday)
{
    // Moves the table's current record to the tested one. A record fails when read access is
    // refused, or when actuality applies and the record is not actual on AToday.
    FTable->SetCurrentRecordIndex(ARecordIndex);
    if (!FTable->CurrentCheckReadAccess(false))
        return false;
    if (AActuality && !FTable->CurrentIsActualOnDate(AToday, true))
        return false;
    return true;
}

void TGridSubForm::PrepareWholeColumnFields()
{
    // Whole-column calculated fields are prepared once before the per-record reads. This covers
    // visible columns and the hidden ones listed in FFillHiddenFields; other hidden columns are
    // skipped.
    for (const auto& column : FColumns) {
        TQelField* field = column->Field();
        if (!column->Visible
            && std::find(FFillHiddenFields.begin(), FFillHiddenFields.end(), field)
                == FFillHiddenFields.end())
            continue;
        if (field->Calc() && field->Calc()->HasWholeColumn())
            field->BeforeAllValuesAccess();
    }
}

void TGridSubForm::FillFlat(bool AActuality, TDateTime AToday)
{
    // Runs inside the model reset, the read bracket and the table filters that Fill sets up.
    PrepareWholeColumnFields();
    const int count = FTable->RecordCount();
    const int inserting = FTable->InsertingIndex();
    std::vector<int> records;
    records.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // The record being inserted is always listed, whatever its access, actuality or filters,
        // so the new row stays in the grid while it is typed.
        if (i == inserting) {
            records.push_back(i);
            continue;
        }
        if (!RecordAcceptable(i, AActuality, AToday))
            continue;
        if (!FGridFilters->CurrentAccepted())
            continue;
        records.push_back(i);
    }
    // Nodes are reused from the front; surplus ones freed from the end.
    const TQelIDField* ids = FTable->ID();
    TGridNode* root = &FModel->FRoot;
    // A flat list has no grandchildren, so any left from an earlier tree fill are freed first.
    for (auto& child : root->Children)
        child->Children.clear();
    // Nodes are reused from the front. With 10 old nodes and 7 records, the first 7 are rewritten
    // and the last 3 are freed; with more records, the new slots get fresh nodes.
    root->Children.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        if (!root->Children[i])
            root->Children[i] = std::make_unique<TGridNode>();
        TGridNode* node = root->Children[i].get();
        node->RecordIndex = records[i];
        // Each node's ID comes from the ID field's value at that record, without moving the
        // current record.
        node->ID = ids->ValueAt(records[i]);
        node->Parent = root;
        node->Row = int(i);
    }
}

void TGridSubForm::FillTree(bool AActuality, TDateTime AToday)
{
    // Builds a tree from the parent field. Internal filters decide which records may take part at
    // all. User filters are applied only to records left without children, so a record that fails
    // a search still shows when some descendant matches.
    TQelRefField* parentField = FTable->TreeParentField();
    const int count = FTable->RecordCount();
    const int inserting = FTable->InsertingIndex();
    TGridNode* root = &FModel->FRoot;
    root->Children.clear();

    // Identifiers, parents and acceptance of every record.
    QHash<TID, int> indexOfID;
    indexOfID.reserve(count);
    // Parent references are kept as TIDs, and an empty or null parent gives an empty TID, meaning
    // top level.
    std::vector<TID> parentOf(static_cast<size_t>(count));
    std::vector<signed char> acceptable(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        FTable->SetCurrentRecordIndex(i);
        indexOfID.insert(FTable->Cur(), i);
        parentOf[size_t(i)]
            = parentField->AsVariant().IsEmptyOrNull() ? TID() : parentField->AsVariant().AsString();
        // Acceptance here uses only internal filters. The record being inserted is always
        // acceptable.
        acceptable[size_t(i)] = i == inserting
            || (RecordAcceptable(i, AActuality, AToday) && FGridFilters->CurrentAcceptedInternalFilters());
    }
    // The parents that stand: found and acceptable.
    QSet<TID> parents;
    for (const TID& p : parentOf)
        if (!p.isEmpty())
            parents.insert(p);
    QSet<TID> validParents;
    // A parent counts only when its record is in the table and acceptable. Children of a missing
    // or rejected parent become top-level rows.
    for (const TID& p : parents) {
        const auto it = indexOfID.constFind(p);
        if (it != indexOfID.constEnd() && acceptable[size_t(*it)])
            validParents.insert(p);
    }
    QHash<TID, std::vector<int>> childrenOf;
    std::vector<int> roots;
    for (int i = 0; i < count; ++i) {
        const TID& p = parentOf[size_t(i)];
        if (p.isEmpty() || !validParents.contains(p))
            roots.push_back(i);
        else
            childrenOf[p].push_back(i);
    }
    PrepareWholeColumnFields();

    std::vector<char> visited(size_t(count), 0);
    std::vector<TGridNode*> expand;
    // One walk from a record placed under AParent, without recursion.
    auto walk = [&](int ARoot, TGridNode* AParent) {
        struct TFrame
        {
            int Record;
            TGridNode* Node;
            const std::vector<int>* Children;
            size_t Next;
        };
        std::vector<TFrame> stack;
        // A record already placed, or not acceptable, is not opened. The visited flag is what
        // stops a parent cycle from looping forever.
        auto open = [&](int ARecord, TGridNode* AOwner) -> bool {
            if (visited[size_t(ARecord)] || !acceptable[size_t(ARecord)])
                return false;
            visited[size_t(ARecord)] = 1;
            auto node = std::make_unique<TGridNode>();
            node->RecordIndex = ARecord;
            node->Parent = AOwner;
            node->Row = int(AOwner->Children.size());
            FTable->SetCurrentRecordIndex(ARecord);
            node->ID = FTable->Cur();
            TGridNode* raw = node.get();
            AOwner->Children.push_back(std::move(node));
            const auto it = childrenOf.constFind(raw->ID);
            stack.push_back({ ARecord, raw, it == childrenOf.constEnd() ? nullptr : &*it, 0 });
            return true;
        };
        if (!open(ARoot, AParent))
            return;
        while (!stack.empty()) {
            TFrame& frame = stack.back();
            // Children are opened one per pass. A node's own frame is examined only after all of
            // its children's frames have been popped.
            if (frame.Children && frame.Next < frame.Children->size()) {
                const int child = (*frame.Children)[frame.Next++];
                open(child, frame.Node);
                continue;
            }
            // All children done: keep or drop the node.
            TGridNode* node = frame.Node;
            const int record = frame.Record;
            stack.pop_back();
            bool keep;
            // A node that kept any child stays and is listed for expansion. A node whose children
            // were all dropped is tested against the user filters like a leaf.
            if (!node->Children.empty()) {
                keep = true;
                expand.push_back(node);
            } else {
                FTable->SetCurrentRecordIndex(record);
                keep = record == inserting || FGridFilters->CurrentAcceptedUserFilters();
            }
            if (!keep) {
                TGridNode* owner = node->Parent;
                // The node is always its owner's last child: siblings after it are opened only
                // once its frame has been popped. pop_back therefore removes exactly this node.
                owner->Children.pop_back();
            }
        }
    };
    for (int r : roots)
        walk(r, root);
    // Records under a parent cycle (or under themselves) are reached from
    // no root: each is walked as a root, in table order.
    for (int i = 0; i < count; ++i)
        if (!visited[size_t(i)] && acceptable[size_t(i)])
            walk(i, root);
    FTreeExpand = std::move(expand);
}

// Re-tests only the top-level rows already shown against all filters, removing the rows that fail
// and never adding any. It serves a flat grid that still shows the table as it stands.
void TGridSubForm::FillStricter()
{
    TGridNode* root = &FModel->FRoot;
    const int inserting = FTable->InsertingIndex();
    std::vector<char> reject(root->Children.size(), 0);
    for (size_t i = 0; i < root->Children.size(); ++i) {
        const int record = root->Children[i]->RecordIndex;
        // The record being inserted, and any out-of-range record, are never rejected here.
        if (record == inserting || record < 0 || record >= FTable->RecordCount())
            continue;
        FTable->SetCurrentRecordIndex(record);
        reject[i] = !FGridFilters->CurrentAccepted();
    }
    // A few runs of rejected rows go as row removals, from the end so that
    // rows before stay where they are; many runs go in one pass under a
    // model reset (each removal moves and renumbers the rows after it).
    int runs = 0;
    // A run is a rejected row with no rejected row before it. For reject [0,1,1,0,1,0] there are 2
    // runs: rows 1 to 2, and row 4.
    for (size_t i = 0; i < reject.size(); ++i)
        runs += reject[i] && (i == 0 || !reject[i - 1]) ? 1 : 0;
    if (runs == 0)
        return;
    if (runs > MaxStricterRemovalRuns) {
        FModel->beginResetModel();
        size_t kept = 0;
        // The survivors are compacted forward in their order, and the tail is cut. All of it
        // happens under one model reset.
        for (size_t i = 0; i < reject.size(); ++i)
            if (!reject[i]) {
                if (kept != i)
                    root->Children[kept] = std::move(root->Children[i]);
                ++kept;
            }
        root->Children.resize(kept);
        RenumberChildren(root);
        FModel->endResetModel();
        return;
    }
    // Runs are removed from the last one backwards. In the example above, row 4 goes first and
    // then rows 1 to 2, so the indexes of earlier runs stay valid.
    int i = int(reject.size()) - 1;
    while (i >= 0) {
        if (!reject[size_t(i)]) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && reject[size_t(first - 1)])
            --first;
        FModel->beginRemoveRows(QModelIndex(), first, i);
        root->Children.erase(root->Children.begin() + first, root->Children.begin() + i + 1);
        // Only the rows after the removed run shift, so only their Row values are rewritten.
        for (size_t k = size_t(first); k < root->Children.size(); ++k)
            root->Children[k]->Row = int(k);
        FModel->endRemoveRows();
        i = first - 1;
    }
}

void TGridSubForm::Fill(bool AMoreStrictFilterCondition)
{
    // A hidden form or one without a table is not filled: its fill is stale
    // and runs when it shows.
    if (!FFormShowing || !FTable) {
        // FFilledVersion -1 never equals a table version, so the next show refills.
        FFilledVersion = -1;
        return;
    }
    if (RefillMustWait()) {
        // A fill asked for while a nested event loop runs inside a command is recorded. It runs
        // from EndCommand through RunWaitingRefill.
        FRefillWaiting = true;
        return;
    }
    if (FTreeListUpdating > 0) {
        // Inside a column update the fill follows its end.
        FFillPending = true;
        return;
    }
    FRefillWaiting = false;
    // The actuality rule and the day it is judged on.
    WriteLog(FTable->TableName() + QStringLiteral(".Fill"));
    ++FFillCount;
    // Inactual records are hidden only when the setting hides them and the table has a
    // start-of-actuality field.
    const bool actuality = !FShowInactualRecords && FTable->ActualFrom();
    const TDateTime today = DateOf(Now());
    // The reset bar shows while the user has filters set.
    FResetFilterBar->setVisible(FGridFilters->HasUserFilters());
    // What the user sees, to keep through the fill (taken before a column
    // update reset the rows, when one did); selection changes are not
    // reported meanwhile.
    const TViewAnchor anchor = FPendingAnchor ? *std::exchange(FPendingAnchor, std::nullopt) : ViewAnchor();
    TBusyCursor busy;
    // FSelectLockCount makes SelectionChanged and FocusedNodeChanged ignore the selection clearing
    // and restoring below. It is lowered on every exit path.
    ++FSelectLockCount;
    FFilling = true;
    const bool tree = FTable->TreeParentField() && FTable->TreeParentField()->Active();
    TIDs keptSelection;
    try {
        // The selection is kept by record identifier when hidden selected records
        // are kept; otherwise it starts anew.
        if (FOptions.Contains(gfoKeepHiddenSelected))
            keptSelection = SelectedIDs();
        TreeList->selectionModel()->clear();
        FSelectionOrder.clear();
        // Parents the user collapsed stay collapsed after the fill.
        QSet<TID> collapsed;
        // Expansion is recorded by TID before the nodes are freed.
        if (tree && FOptions.Contains(gfoKeepExpandCollapse))
            for (TGridNode* node : AllNodes())
                if (!node->Children.empty() && !TreeList->isExpanded(FModel->IndexOf(node)))
                    collapsed.insert(node->ID);
        // Only rows that show the table as it stands can be re-tested: after
        // a change whose refill waited (records added from a dialog's event
        // loop, as an import does), a stricter filter fills in full too.
        const bool strict = AMoreStrictFilterCondition && !tree && FFilledVersion == FTable->TableVersion();
        {
            TCounterLock lock(FTableChangesLockCount);
            TReadBracket read(FTable);
            TellTableFilters(true);
            try {
                // FillStricter removes rows with their own remove signals, so it needs no model
                // reset.
                if (strict) {
                    FillStricter();
                } else {
                    FModel->beginResetModel();
                    try {
                        if (tree)
                            FillTree(actuality, today);
                        else
                            FillFlat(actuality, today);
                        // The columns' sort order applies to the new rows.
                        if (!SortedColumns().empty()) {
                            for (TGridNode* node : AllNodes())
                                ComputeSortKeys(node);
                            std::vector<TGridNode*> parents { &FModel->FRoot };
                            for (TGridNode* node : AllNodes())
                                if (!node->Children.empty())
                                    parents.push_back(node);
                            for (TGridNode* parent : parents)
                                SortChildren(parent);
                        }
                    } catch (...) {
                        // The model reset is always ended, even when the fill throws, so the view
                        // never stays inside a reset.
                        RecountNodes();
                        FModel->endResetModel();
                        throw;
                    }
                    RecountNodes();
                    FModel->endResetModel();
                    // Runs after the reset, on a tree whose node count is already current.
                    ApplyColumnsToView();
                }
            } catch (...) {
                TellTableFilters(false);
                throw;
            }
            TellTableFilters(false);
            read.End();
        }
        if (strict)
            RecountNodes();
        if (!strict && tree) {
            // Parents that kept children are expanded first. Then any the user had collapsed,
            // matched by TID, are collapsed again.
            for (TGridNode* node : FTreeExpand)
                TreeList->setExpanded(FModel->IndexOf(node), true);
            FTreeExpand.clear();
            if (!collapsed.isEmpty())
                for (TGridNode* node : AllNodes())
                    if (!node->Children.empty() && collapsed.contains(node->ID))
                        TreeList->setExpanded(FModel->IndexOf(node), false);
        }
        // The kept selection comes back, else the row of the table's current
        // record, without scrolling to it.
        ++FLockMakeCurrentVisible;
        try {
            // With kept selection, the kept TIDs are selected again. Otherwise the grid follows
            // the table's current record.
            if (FOptions.Contains(gfoKeepHiddenSelected))
                SetSelectedIDs(keptSelection);
            else
                FollowTableCurrentRecord();
        } catch (...) {
            --FLockMakeCurrentVisible;
            throw;
        }
        --FLockMakeCurrentVisible;
        RestoreViewAnchor(anchor);
    } catch (...) {
        FFilling = false;
        --FSelectLockCount;
        throw;
    }
    FFilling = false;
    --FSelectLockCount;
    // Recording the version lets a later stricter filter, or a later show, know the rows still
    // show this table state.
    FFilledVersion = FTable->TableVersion();
    UpdateFooter();
    UpdateCommands();
    if (OnRecordCountChange)
        OnRecordCountChange(this);
    ReportSelection();
}

// ---------------------------------------------------------------------------
// Commands and nested event loops

namespace {

// The event loops running on the user interface thread inside one another:
// the exec of modal dialogs and menus, and a progress report letting events
// through.
int EventLoopLevel()
{
    // The nesting depth counts Qt loops on this thread plus progress pumps. A modal dialog inside
    // a command raises it by one.
    return QThread::currentThread()->loopLevel() + TProgress::PumpDepth();
}

} // namespace

void TGridSubForm::BeginCommand()
{
    // Each command remembers the depth it began at, and commands may nest.
    FCommandLoopLevels.push_back(EventLoopLevel());
}

void TGridSubForm::EndCommand()
{
    if (FCommandLoopLevels.empty())
        return;
    FCommandLoopLevels.pop_back();
    // Only the outermost command still waiting decides. When its depth is back to normal, a refill
    // or column update held back meanwhile runs now.
    if (!RefillMustWait())
        RunWaitingRefill();
}

bool TGridSubForm::RefillMustWait() const
{
    // For example, a command begun at depth 1 that opens a dialog reaching depth 2 makes refills
    // wait until the dialog closes and the command ends.
    return !FCommandLoopLevels.empty() && EventLoopLevel() > FCommandLoopLevels.back();
}

void TGridSubForm::RunWaitingRefill()
{
    // Both flags are cleared before the showing check. When both waited, only UpdateColumns runs.
    const bool columns = std::exchange(FColumnsUpdateWaiting, false);
    const bool refill = std::exchange(FRefillWaiting, false);
    if (!FTable || !FFormShowing)
        return;
    if (columns) {
        UpdateColumns(true);
    } else if (refill) {
        RefillAfterChange();
    }
}

// ---------------------------------------------------------------------------
// Showing and hiding

void TGridSubForm::SetFormShowing(bool AValue)
{
    // A repeated call with the same state, or a grid without a table, does nothing.
    if (FFormShowing == AValue || !FTable)
        return;
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TGridSubForm::TableNotify);
    if (!AValue) {
        // Hiding stops listening and releases the table's reference, then the marks table's, but
        // leaves the rows as they are.
        FFormShowing = false;
        FTable->UnregisterListener(listener);
        FTable->DecRefCount();
        if (FTable->MarksTable())
            FTable->MarksTable()->DecRefCount();
        return;
    }
    // The first reference reads the table. A refusal leaves no reference
    // held and the grid not showing: the refusal stands in place of the
    // rows until a later show (or its button) reads the table again.
    TQelTable* marks = FTable->MarksTable();
    try {
        if (marks)
            marks->IncRefCount();
        try {
            FTable->IncRefCount();
        } catch (...) {
            if (marks)
                marks->DecRefCount();
            throw;
        }
    } catch (const std::exception& E) {
        ShowNotOpen(ExceptionMessage(E));
        throw;
    }
    HideNotOpen();
    FFormShowing = true;
    FTable->RegisterListener(listener);
    // On a later show, a changed low-level mode rebuilds columns and edit mode, and a changed
    // deleted-records setting refills tables with actuality.
    if (FFormShowed) {
        const bool lowLevel = ApplicationSession() && ApplicationSession()->LowLevelMode();
        if (lowLevel != FLowLevelMode) {
            FLowLevelMode = lowLevel;
            UpdateColumns(false);
            UpdateEditMode();
        }
        if (AppSettings().ShowDeletedRecords != FShowInactualRecords) {
            FShowInactualRecords = AppSettings().ShowDeletedRecords;
            if (FTable->ActualFrom())
                Fill(false);
        }
        // When the rows are still current, the grid only follows the table's record; otherwise it
        // refills.
        if (FFilledVersion == FTable->TableVersion())
            FollowTableCurrentRecord();
        else
            Fill(false);
    } else {
        FFormShowed = true;
        FGridCommands->UpdateControls();
        FLowLevelMode = ApplicationSession() && ApplicationSession()->LowLevelMode();
        FShowInactualRecords = AppSettings().ShowDeletedRecords;
        // On the first show, a grid that must wait for its records, or an independent table, fills
        // at once. Others paint empty and fill about 55 ms later through DeferredFirstFillProc.
        if (FOptions.Contains(gfoWaitForRecordsFilled) || FTable->IsIndependent()) {
            Fill(false);
            FirstShowSelect();
        } else {
            UpdateCommands();
            ReportSelection();
            TreeList->viewport()->repaint();
            DeferCall(this, 55, this, &TGridSubForm::DeferredFirstFillProc);
        }
    }
    FGridCommands->UpdateLoadArchives();
    UpdateCommands();
    TreeList->doItemsLayout();
}

void TGridSubForm::ShowNotOpen(const QString& AText)
{
    // The panel is built once and placed in the form's layout right after FBody. Later calls only
    // change its text.
    if (!FNotOpenPanel) {
        FNotOpenPanel = new QWidget(this);
        FNotOpenPanel->setObjectName(QStringLiteral("pnNotOpen"));
        auto* layout = new QVBoxLayout(FNotOpenPanel);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(12);
        layout->addStretch(1);
        FNotOpenLabel = new QLabel(FNotOpenPanel);
        FNotOpenLabel->setObjectName(QStringLiteral("lbNotOpen"));
        FNotOpenLabel->setWordWrap(true);
        FNotOpenLabel->setAlignment(Qt::AlignCenter);
        FNotOpenLabel->setTextFormat(Qt::PlainText);
        FNotOpenLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Three quarters of the list's width, centred: a label aligned in
        // its layout gets its narrow size hint, and the file's path in the
        // text, which cannot wrap, was cut off.
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(FNotOpenLabel, 6);
        row->addStretch(1);
        layout->addLayout(row);
        auto* again = new QPushButton(GetLocalizedString(SOpenListAgain), FNotOpenPanel);
        again->setObjectName(QStringLiteral("btOpenAgain"));
        connect(again, &QPushButton::clicked, this, [this] { RunGuarded([this] { SetFormShowing(true); }); });
        layout->addWidget(again, 0, Qt::AlignHCenter);
        layout->addStretch(2);
        static_cast<QVBoxLayout*>(this->layout())
            ->insertWidget(this->layout()->indexOf(FBody) + 1, FNotOpenPanel, 1);
    }
    FNotOpenLabel->setText(AText);
    // The parts visible at that moment are recorded and hidden, so HideNotOpen brings back only
    // those.
    if (FNotOpenPanel->isHidden()) {
        FHiddenWhileNotOpen.clear();
        for (QWidget* part : { FPanel, FResetFilterBar, FBody, static_cast<QWidget*>(FFooter) })
            if (!part->isHidden()) {
                FHiddenWhileNotOpen.emplace_back(part);
                part->hide();
            }
        FNotOpenPanel->show();
    }
    if (OnFormStatusChange)
        OnFormStatusChange(this);
}

void TGridSubForm::HideNotOpen()
{
    if (!FNotOpenPanel || FNotOpenPanel->isHidden())
        return;
    FNotOpenPanel->hide();
    // The list is emptied as it is walked. QPointer skips any part destroyed meanwhile.
    for (const QPointer<QWidget>& part : std::exchange(FHiddenWhileNotOpen, {}))
        if (part)
            part->show();
}

void TGridSubForm::DeferredFirstFillProc(TPostProcTimer*)
{
    RunGuarded([this] { DeferredFirstFill(); });
}

void TGridSubForm::DeferredFirstFill()
{
    if (!FFormShowing)
        return;
    // Tables over 500 records get a loading label. repaint draws it at once, because the fill
    // blocks the event loop until it ends.
    if (FTable->RecordCount() > 500) {
        FLoadingLabel = new QLabel(GetLocalizedString(SLoadingRecords), TreeList->viewport());
        FLoadingLabel->setObjectName(QStringLiteral("LoadingLabel"));
        FLoadingLabel->adjustSize();
        FLoadingLabel->move(
            (TreeList->viewport()->width() - FLoadingLabel->width()) / 2, TreeList->viewport()->height() / 3);
        FLoadingLabel->show();
        FLoadingLabel->repaint();
    }
    // The label is deleted on both paths, and FLoadingLabel is reset to null.
    try {
        Fill(false);
    } catch (...) {
        delete FLoadingLabel;
        FLoadingLabel = nullptr;
        throw;
    }
    delete FLoadingLabel;
    FLoadingLabel = nullptr;
    FirstShowSelect();
}

void TGridSubForm::FirstShowSelect()
{
    // srfsFirst and srfsLast focus a top-level row of the grid. srfsLastAdded instead moves the
    // table to its last record.
    if (!FSkipSelectRecordOnFirstShowing) {
        TGridNode* root = &FModel->FRoot;
        switch (FTable->SelectRecordOnFirstShowing()) {
        case srfsFirst:
            if (!root->Children.empty())
                SetFocusedNode(root->Children.front().get());
            break;
        case srfsLast:
            if (!root->Children.empty())
                SetFocusedNode(root->Children.back().get());
            break;
        case srfsLastAdded:
            FTable->Last();
            break;
        case srfsNone:
            break;
        }
    }
    if (FOptions.Contains(gfoInitialCollapsed))
        FullCollapse();
    // Runs after the first fill, with no scroll lock raised, so the chosen row is brought into
    // view.
    MakeCurrentVisible();
}

// ---------------------------------------------------------------------------
// Table notifications

void TGridSubForm::TableNotify(TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t)
{
    // The grid's own reads and moves of the current record raise FTableChangesLockCount, so the
    // notifications they cause are dropped here.
    if (ANotify != QelNotifyTableChanged || FTableChangesLockCount > 0)
        return;
    RunGuarded([&] { TableChanged(TQelTableChanges::FromBits(quint64(AParam1))); });
}

void TGridSubForm::TableChanged(const TQelTableChanges& AChanges)
{
    if (FTableChangesLockCount > 0)
        return;
    const bool treeParent = FTable->TreeParentField() && FTable->TreeParentField()->Active();
    // Layout and attribute changes win over all others, because the column rebuild frees the
    // columns that every later step reads.
    if (AChanges.Contains(qtcLayout) || AChanges.Contains(qtcFieldAttribs)) {
        // The rebuild frees the columns: it waits as a refill does.
        if (RefillMustWait())
            FColumnsUpdateWaiting = true;
        else
            UpdateColumns(true);
        return;
    }
    // Changed data and counts refill the grid. A change to the current record's data also refills
    // when the option asks for it, or when the tree's parent field may have moved the record.
    if (AChanges.Contains(qtcRecordCount) || AChanges.Contains(qtcData)
        || (AChanges.Contains(qtcCurrentRecordData)
            && (FOptions.Contains(gfoRefillByChanges) || treeParent))) {
        RefillAfterChange();
        return;
    }
    if (AChanges.Contains(qtcCurrentRecordData)) {
        // Otherwise only the current record's row is refreshed. Its sort keys are recomputed, but
        // the rows are not re-sorted here.
        if (TGridNode* node = FindNodeByRecordIndex(FTable->CurrentRecordIndex())) {
            if (!SortedColumns().empty()) {
                TCounterLock lock(FTableChangesLockCount);
                TReadBracket read(FTable);
                ComputeSortKeys(node);
                read.End();
            }
            RewriteNode(node);
        }
        // The grid counts as current with the table after this one-row change, so a later stricter
        // filter may re-test rows.
        FFilledVersion = FTable->TableVersion();
        UpdateFooter();
        UpdateCommands();
        ReportSelection();
    }
    if (AChanges.Contains(qtcCurrentIndex) || AChanges.Contains(qtcCurrentRecordData))
        FollowTableCurrentRecord();
}

void TGridSubForm::FollowTableCurrentRecord()
{
    TGridNode* node = FindNodeByRecordIndex(FTable->CurrentRecordIndex());
    {
        // FSelectLockCount keeps the focus change from going back to the table through
        // FocusedNodeChanged.
        TCounterLock lock(FSelectLockCount);
        // Focus is set only when the node differs, or when the right node has lost its selection.
        // A record no node shows clears the current index.
        if (FocusedNode() != node || (node && !TreeList->selectionModel()->isSelected(FModel->IndexOf(node))))
            SetFocusedNode(node);
    }
    MakeCurrentVisible();
    UpdateCommands();
    if (OnSelect)
        OnSelect(this);
    if (OnFormStatusChange)
        OnFormStatusChange(this);
}

// ---------------------------------------------------------------------------
// Selection

void TGridSubForm::UpdateSelectionOrder(const QItemSelection& ASelected, const QItemSelection& ADeselected)
{
    // A row leaves the order when none of its cells is selected any more
    // (cells are selected one by one in edit mode). One change may hold
    // many rows (a selection set at once): the order is walked once for it.
    QItemSelectionModel* selection = TreeList->selectionModel();
    // A row leaves the order only when no cell of it stays selected. The rows are gathered first,
    // so the order list is filtered once per change.
    QSet<int> leaving;
    for (const QItemSelectionRange& range : ADeselected) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (selection->rowIntersectsSelection(row, range.parent()))
                continue;
            leaving.insert(FModel->NodeOf(FModel->index(row, 0, range.parent()))->RecordIndex);
        }
    }
    if (!leaving.isEmpty())
        FSelectionOrder.erase(std::remove_if(FSelectionOrder.begin(), FSelectionOrder.end(),
                                  [&](int ARecord) { return leaving.contains(ARecord); }),
            FSelectionOrder.end());
    if (ASelected.isEmpty())
        return;
    // New rows go to the end, and rows already listed keep their place. Selecting rows 5, then 2,
    // then 9 gives the order 5, 2, 9.
    QSet<int> listed(FSelectionOrder.begin(), FSelectionOrder.end());
    for (const QItemSelectionRange& range : ASelected) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const int record = FModel->NodeOf(FModel->index(row, 0, range.parent()))->RecordIndex;
            if (!listed.contains(record)) {
                listed.insert(record);
                FSelectionOrder.push_back(record);
            }
        }
    }
}

void TGridSubForm::SelectionChanged()
{
    if (FSelectLockCount > 0)
        return;
    FocusedNodeChanged();
}

void TGridSubForm::FocusedNodeChanged()
{
    // Ignored while selection is locked, without a table, or while the grid is hidden.
    if (FSelectLockCount > 0 || !FTable || !FFormShowing)
        return;
    TGridNode* node = FocusedNode();
    const int index = node ? node->RecordIndex : -1;
    if (index != FTable->CurrentRecordIndex()) {
        FSelectionChangeDateTime = Now();
        // A pending insert or edit is posted before moving. If posting fails, the grid returns to
        // the table's current record and the error goes up.
        ++FLockExitEditingMode;
        try {
            if (FTable->IsInserting() || FTable->IsEditing())
                PostTable();
        } catch (...) {
            --FLockExitEditingMode;
            FollowTableCurrentRecord();
            throw;
        }
        --FLockExitEditingMode;
        // The table's move is made under the change lock, so its notifications do not make the
        // grid follow itself again.
        ++FTableChangesLockCount;
        try {
            FTable->SetCurrentRecordIndex(index);
        } catch (...) {
            --FTableChangesLockCount;
            throw;
        }
        --FTableChangesLockCount;
    }
    ReportSelection();
}

void TGridSubForm::PostTable()
{
    WriteLog(QStringLiteral("GridSubForm.") + FTable->TableName() + QStringLiteral(".Post"));
    // The record to return to if posting fails is the row focused before adding when inserting,
    // and otherwise the edited record.
    const TID row = FTable->IsInserting() ? FRowBeforeAdding : FTable->Cur();
    try {
        FTable->Post();
    } catch (...) {
        ReturnToRecord(row);
        throw;
    }
}

void TGridSubForm::ReturnToRecord(const TID& AID)
{
    if (AID.isEmpty() || !FTable || FTable->IsInserting() || FTable->IsEditing())
        return;
    // Errors are logged, not thrown, because this runs while another error is already on its way
    // up.
    try {
        // A refill that waits follows the table's current record itself.
        if ((FTable->Cur() == AID || FTable->Locate(AID)) && !RefillWaiting())
            FollowTableCurrentRecord();
    } catch (const std::exception& E) {
        WriteLogException(
            QStringLiteral("GridSubForm.") + FTable->TableName() + QStringLiteral(".ReturnToRecord"), E);
    }
}

void TGridSubForm::ReportSelection()
{
    UpdateCommands();
    if (OnSelect)
        OnSelect(this);
    if (OnFormStatusChange)
        OnFormStatusChange(this);
}

void TGridSubForm::ClearHiddenSelected()
{
    if (FHiddenSelected.isEmpty())
        return;
    FHiddenSelected.clear();
    ReportSelection();
}

TIDs TGridSubForm::SelectedIDs()
{
    TIDs result;
    QItemSelectionModel* selection = TreeList->selectionModel();
    if (selection->hasSelection() && FTable) {
        TCounterLock lock(FTableChangesLockCount);
        TReadBracket read(FTable);
        const int count = FTable->RecordCount();
        // IDs come in the order the rows were chosen, and out-of-range records are skipped.
        for (const int record : FSelectionOrder) {
            if (record < 0 || record >= count)
                continue;
            FTable->SetCurrentRecordIndex(record);
            const TID id = FTable->Cur();
            if (!id.isEmpty())
                result << id;
        }
        read.End();
        // One selected row that is not the current row's counts as none. This happens when the
        // focus has moved off the only selected row.
        if (result.size() == 1) {
            const QModelIndex current = TreeList->currentIndex();
            if (current.isValid() && !selection->rowIntersectsSelection(current.row(), current.parent()))
                result.clear();
        }
    }
    // With the option, selected records hidden by filters follow the shown ones.
    if (FOptions.Contains(gfoKeepHiddenSelected))
        result << FHiddenSelected;
    return result;
}

int TGridSubForm::SelectedCount()
{
    QItemSelectionModel* selection = TreeList->selectionModel();
    // Counts with the same one-row rule as SelectedIDs, without reading the table.
    int count = int(FSelectionOrder.size());
    if (count == 1) {
        const QModelIndex current = TreeList->currentIndex();
        if (current.isValid() && !selection->rowIntersectsSelection(current.row(), current.parent()))
            count = 0;
    }
    if (FOptions.Contains(gfoKeepHiddenSelected))
        count += int(FHiddenSelected.size());
    return count;
}

void TGridSubForm::SetSelectedIDs(const TIDs& AValue)
{
    const bool keepHidden = FOptions.Contains(gfoKeepHiddenSelected);
    // Every wanted TID starts as hidden. TIDs found among the nodes are removed below, so only
    // those no row shows stay hidden.
    if (keepHidden)
        FHiddenSelected = AValue;
    // The nodes to select in tree order, and in the order they are chosen
    // in: the last identifier's first, then the others in tree order.
    std::vector<TGridNode*> inTreeOrder;
    std::vector<TGridNode*> collected;
    std::vector<TGridNode*> others;
    {
        TCounterLock lock(FSelectLockCount);
        {
            TCounterLock tableLock(FTableChangesLockCount);
            TReadBracket read(FTable);
            const int count = FTable->RecordCount();
            const QSet<TID> wanted(AValue.begin(), AValue.end());
            QSet<TID> found;
            const TID last = AValue.isEmpty() ? TID() : AValue.last();
            for (TGridNode* node : AllNodes()) {
                if (node->RecordIndex < 0 || node->RecordIndex >= count)
                    continue;
                FTable->SetCurrentRecordIndex(node->RecordIndex);
                const TID id = FTable->Cur();
                if (!wanted.contains(id))
                    continue;
                inTreeOrder.push_back(node);
                // The last TID given becomes the current row, and the rest follow in tree order.
                if (id == last)
                    collected.insert(collected.begin(), node);
                else
                    others.push_back(node);
                found.insert(id);
            }
            read.End();
            collected.insert(collected.end(), others.begin(), others.end());
            if (keepHidden && !found.isEmpty())
                FHiddenSelected.removeIf([&](const TID& AID) { return found.contains(AID); });
        }
        QItemSelectionModel* selection = TreeList->selectionModel();
        selection->clear();
        FSelectionOrder.clear();
        const int lastColumn = FModel->columnCount() - 1;
        if (!collected.empty())
            selection->setCurrentIndex(FModel->IndexOf(collected.front()), QItemSelectionModel::NoUpdate);
        if (!collected.empty() && lastColumn >= 0) {
            // One change of the selection: the rows as runs of neighbours
            // under one parent, each run one range over every column.
            QItemSelection ranges;
            std::unordered_map<const TGridNode*, std::pair<const TGridNode*, const TGridNode*>> runs;
            const auto close = [&](const std::pair<const TGridNode*, const TGridNode*>& ARun) {
                ranges.append(QItemSelectionRange(
                    FModel->IndexOf(ARun.first, 0), FModel->IndexOf(ARun.second, lastColumn)));
            };
            // Neighbouring rows under one parent join into a run. Rows 2, 3, 4 and 7 of the root
            // give the ranges 2 to 4 and 7 to 7, each spanning every column.
            for (const TGridNode* node : inTreeOrder) {
                const auto [run, added] = runs.try_emplace(node->Parent, node, node);
                if (added)
                    continue;
                if (node->Row == run->second.second->Row + 1) {
                    run->second.second = node;
                } else {
                    close(run->second);
                    run->second = { node, node };
                }
            }
            for (const auto& [parent, run] : runs)
                close(run);
            // All ranges are selected in one change. UpdateSelectionOrder then lists rows in range
            // order, which is replaced just below.
            selection->select(ranges, QItemSelectionModel::Select);
            // The order the rows were chosen in, as SelectedIDs gives them:
            // the current row first, then in tree order (in place of what
            // the change of the selection just put in).
            FSelectionOrder.clear();
            QSet<int> listed;
            for (const TGridNode* node : collected)
                if (!listed.contains(node->RecordIndex)) {
                    listed.insert(node->RecordIndex);
                    FSelectionOrder.push_back(node->RecordIndex);
                }
        }
    }
    MakeCurrentVisible();
    // FocusedNodeChanged runs after the lock is released, so the table moves to the new current
    // record and the selection is reported.
    FocusedNodeChanged();
}

TIDs TGridSubForm::VisibleIDs()
{
    TIDs result;
    TCounterLock lock(FTableChangesLockCount);
    TReadBracket read(FTable);
    const int count = FTable->RecordCount();
    // The TIDs of all nodes in tree order, including children of collapsed parents, skipping
    // out-of-range records.
    for (TGridNode* node : AllNodes()) {
        if (node->RecordIndex < 0 || node->RecordIndex >= count)
            continue;
        FTable->SetCurrentRecordIndex(node->RecordIndex);
        result << FTable->Cur();
    }
    read.End();
    return result;
}

void TGridSubForm::SelectAll()
{
    WriteLog(QStringLiteral("GridSubForm.") + FTable->TableName() + QStringLiteral(".SelectAll"));
    Post();
    // Post runs before the view selects every row.
    TreeList->selectAll();
}

void TGridSubForm::SelectFirstRecord()
{
    TGridNode* root = &FModel->FRoot;
    if (!root->Children.empty())
        SetFocusedNode(root->Children.front().get());
    MakeCurrentVisible();
}

void TGridSubForm::SelectLastRecord()
{
    TGridNode* root = &FModel->FRoot;
    if (!root->Children.empty())
        SetFocusedNode(root->Children.back().get());
    MakeCurrentVisible();
}

void TGridSubForm::SelectNextRecord()
{
    TGridNode* focused = FocusedNode();
    if (focused) {
        const std::vector<TGridNode*> nodes = AllNodes();
        auto it = std::find(nodes.begin(), nodes.end(), focused);
        // The next row is the next in AllNodes' depth-first order, which may step into or out of a
        // child level. The last row stays where it is.
        if (it != nodes.end() && it + 1 != nodes.end())
            SetFocusedNode(*(it + 1));
    } else if (NodeCount() > 0) {
        if (MultiSelect())
            TreeList->selectionModel()->clearSelection();
        SelectFirstRecord();
    }
}

void TGridSubForm::SelectPrevRecord()
{
    TGridNode* focused = FocusedNode();
    if (focused) {
        // Moves only among siblings: a first child stays put.
        if (focused->Row > 0)
            SetFocusedNode(focused->Parent->Children[size_t(focused->Row - 1)].get());
    } else if (NodeCount() > 0) {
        if (MultiSelect())
            TreeList->selectionModel()->clearSelection();
        SelectLastRecord();
    }
}

void TGridSubForm::InvertSelection()
{
    Post();
    const TIDs selected = SelectedIDs();
    const QSet<TID> was(selected.begin(), selected.end());
    TIDs inverted;
    // The new selection is every shown record not selected before. Selected records hidden by
    // filters are not carried into it.
    for (const TID& id : VisibleIDs())
        if (!was.contains(id))
            inverted << id;
    {
        TCounterLock lock(FSelectLockCount);
        SetSelectedIDs(inverted);
    }
    ReportSelection();
}

// ---------------------------------------------------------------------------
// Filters

TGridFilter* TGridSubForm::AddIDs(const TIDs& AIDs, int AKind)
{
    // The identifiers are added as an including filter of the given kind.
    return FGridFilters->AddIDs(AIDs, TGridFilterKind(AKind), agfmInclude, false);
}

void TGridSubForm::SetPeriodGridFilter(TGridFilter* AFilter)
{
    FPeriodGridFilter = AFilter;
}

void TGridSubForm::FilterRemoved(TGridFilter* AFilter)
{
    // A filter the list frees behind the grid is forgotten before anyone
    // uses it again.
    if (AFilter == FTextGridFilter)
        FTextGridFilter = nullptr;
    if (AFilter == FPeriodGridFilter) {
        FPeriodGridFilter = nullptr;
        if (FTable && FTable->PeriodGridFilter() == reinterpret_cast<TPeriodGridFilter*>(AFilter))
            FTable->SetPeriodGridFilter(nullptr);
    }
    if (FFastFiltersBar)
        for (int i = 0; i < FFastFiltersBar->Count(); ++i)
            if (FFastFiltersBar->Items(i)->GridFilter() == AFilter)
                FFastFiltersBar->Items(i)->BindGridFilter(nullptr);
}

TGridFilter* TGridSubForm::FieldsUserFilter(const std::vector<TQelField*>& AFields) const
{
    for (int i = 0; i < FGridFilters->FilterCount(); ++i) {
        TGridFilter* filter = FGridFilters->Filter(i);
        // Only a user filter over exactly the same field list, in the same order, matches. The
        // search box's text filter is never returned.
        if (filter != FTextGridFilter && filter->Kind() == gfkUser && filter->Fields() == AFields)
            return filter;
    }
    return nullptr;
}

void TGridSubForm::BindFastFilterItems()
{
    for (int i = 0; i < FFastFiltersBar->Count(); ++i) {
        TPopItem* item = FFastFiltersBar->Items(i);
        if (auto* fieldItem = dynamic_cast<TFieldPopItem*>(item)) {
            std::vector<TQelField*> fields;
            // Fields are resolved as CellValueChanged resolves them, so the lists compare equal to
            // the fields the user filters were built on.
            for (TQelField* f : fieldItem->Fields())
                fields.push_back(ResolvedField(f));
            item->BindGridFilter(FieldsUserFilter(fields));
        } else {
            item->BindGridFilter(FPeriodGridFilter);
        }
    }
    FFastFiltersBar->RefreshButtons();
}

void TGridSubForm::FiltersChanged(bool AMoreStrictFilterCondition)
{
    // No refill while the table's tuned fields are being updated.
    if (FTableTunedFieldsUpdating > 0)
        return;
    // The fast-filter buttons follow the new filters.
    BindFastFilterItems();
    // Calculated values that depend on the filter are computed again.
    if (FTable) {
        // Filter-dependent calculated fields are reset between LockNotifies and UnlockNotifies, so
        // each reset does not reach the grid as a separate change.
        FTable->LockNotifies();
        for (int i = 0; i < FTable->FieldCount(); ++i)
            if (FTable->Fields(i)->HasOption(foDependentOnFilter))
                FTable->Fields(i)->ResetAllValuesCalculated();
        FTable->UnlockNotifies(false);
    }
    // A stricter filter cannot add rows to an empty grid that is up to date.
    if (AMoreStrictFilterCondition && NodeCount() == 0 && FTable && FFilledVersion == FTable->TableVersion())
        return;
    // While the user types, the filter waits for the timer; otherwise the grid
    // fills at once.
    if (FDelayedFilterApplying > 0) {
        // Each change while typing restarts the timer, so the fill runs 550 ms after the last
        // keystroke.
        FFilterTimer->Start(FilterDelayMSecs);
    } else {
        Fill(AMoreStrictFilterCondition);
    }
}

void TGridSubForm::FilterTimerFired()
{
    FFilterTimer->Stop();
    // FFillCount shows whether the fill actually ran. A fill that was put off because the form is
    // hidden or a command is running selects nothing.
    const int fills = FFillCount;
    Fill(false);
    // After a search whose matches leave out the record that was selected,
    // the first match is selected.
    if (FFillCount != fills && !FSearchBox->text().isEmpty() && SelectedCount() == 0)
        SelectFirstRecord();
}

void TGridSubForm::ApplyWaitingFilter()
{
    if (FFilterTimer->Active())
        FilterTimerFired();
}

void TGridSubForm::UpdateTextFilter()
{
    WriteLog(FTable->TableName() + QStringLiteral(".UpdateTextFilter"));
    const QString text = FSearchBox->text();
    if (text.isEmpty()) {
        // An empty search frees the text filter. The pointer is cleared before the free, so
        // nothing sees a freed filter through it.
        if (FTextGridFilter) {
            TGridFilter* filter = FTextGridFilter;
            FTextGridFilter = nullptr;
            FreeObject(filter);
        }
        return;
    }
    if (!FTextGridFilter || FTextFilterNeedsFields) {
        std::vector<TQelField*> fields;
        // Searched fields are the visible columns not excluded from search, plus hidden fields
        // that force search and are readable, without duplicates. Password fields are never
        // searched.
        for (const auto& column : FColumns) {
            TQelField* field = column->Field();
            if (!column->Visible || field->HasOption(foNoSearchInVisibleField)
                || field->HasOption(foPassword))
                continue;
            fields.push_back(field);
        }
        for (int i = 0; i < FTable->FieldCount(); ++i) {
            TQelField* field = FTable->Fields(i);
            if (field->Active() && field->UserHasReadAccess() && field->HasOption(foForceSearchInHiddenField)
                && !field->HasOption(foPassword)
                && std::find(fields.begin(), fields.end(), field) == fields.end())
                fields.push_back(field);
        }
        FTextFilterNeedsFields = false;
        if (!FTextGridFilter) {
            // A new filter gets its fields and text before it is appended, then the method
            // returns.
            TOwnedPtr<TStringGridFilter> filter = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
            filter->SetFields(fields);
            filter->SetText(text);
            FTextGridFilter = FGridFilters->Append(std::move(filter));
            return;
        }
        FTextGridFilter->SetFields(fields);
    }
    FTextGridFilter->SetText(text);
}

void TGridSubForm::SearchTextChanged()
{
    FSearchBox->SetImageIndex(FSearchBox->text().isEmpty() ? Icon16::Search : Icon16::Clear);
    if (!FTable)
        return;
    // FiltersChanged, when reached while the text filter updates, sees the counter raised and
    // starts the timer instead of filling at once.
    const TCounterLock delayed(FDelayedFilterApplying);
    UpdateTextFilter();
}

bool TGridSubForm::SearchBoxKey(QKeyEvent* AEvent)
{
    switch (AEvent->key()) {
    // Enter is swallowed, Escape clears the search, and the arrows move the grid's focused row
    // while the box keeps the keyboard.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    case Qt::Key_Escape:
        FSearchBox->SetText(QString());
        return true;
    case Qt::Key_Up:
        SelectPrevRecord();
        return true;
    case Qt::Key_Down:
        SelectNextRecord();
        return true;
    default:
        break;
    }
    // Ctrl+A selects the box's own text, so that the next search replaces it.
    if (AEvent->matches(QKeySequence::SelectAll)) {
        FSearchBox->selectAll();
        return true;
    }
    // Other Ctrl shortcuts of the grid work in the box too.
    if (AEvent->modifiers() & Qt::ControlModifier) {
        // A copy of the event is sent to the grid, and its acceptance decides whether the box
        // treats the key as handled.
        QKeyEvent copy(AEvent->type(), AEvent->key(), AEvent->modifiers(), AEvent->text());
        QApplication::sendEvent(TreeList, &copy);
        return copy.isAccepted();
    }
    return false;
}

void TGridSubForm::ResetUserFilters()
{
    if (!FResetFilterBar->isVisible() && !FResetFilterBar->isVisibleTo(this))
        return;
    WriteLog(QStringLiteral("GridSubForm.") + FTable->TableName() + QStringLiteral(".ResetUserFilters"));
    // All filter changes fall between BeginUpdate and EndUpdate, and EndUpdate also runs when one
    // throws.
    FGridFilters->BeginUpdate();
    try {
        // The blocker keeps the cleared text from reaching SearchTextChanged, which would update
        // the text filter while the user filters are being deleted.
        const QSignalBlocker block(FSearchBox);
        FSearchBox->SetText(QString());
        FSearchBox->SetImageIndex(Icon16::Search);
        SetPeriodGridFilter(nullptr);
        FGridFilters->DeleteUserFilters();
        // The text filter is of the user kind, so DeleteUserFilters covers it, and only the
        // pointer is cleared here.
        FTextGridFilter = nullptr;
    } catch (...) {
        FGridFilters->EndUpdate();
        throw;
    }
    FGridFilters->EndUpdate();
}

void TGridSubForm::ResetFilterBarClicked()
{
    // When the setting asks for confirmation, any answer other than Yes keeps the filters.
    if (AppSettings().GridFiltersResetConfirm
        && ShowMessageBox(GetLocalizedString(SResetFiltersQuestion), GetLocalizedString(SConfirmation),
               MB_YESNO | MB_ICONQUESTION)
            != IDYES)
        return;
    ResetUserFilters();
}

bool TGridSubForm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    // Key presses in the search box pass through SearchBoxKey inside RunGuarded. A key that is not
    // handled goes on to the box.
    if (AObject == FSearchBox && AEvent->type() == QEvent::KeyPress) {
        bool handled = false;
        RunGuarded([&] { handled = SearchBoxKey(static_cast<QKeyEvent*>(AEvent)); });
        return handled;
    }
    // The event type first: the band's viewport also reports while the band is destroyed.
    if (AEvent->type() == QEvent::MouseButtonDblClick && FFixedBand && AObject == FFixedBand->viewport())
        return FGridCommands->TreeListDoubleClick(static_cast<QMouseEvent*>(AEvent), FFixedBand);
    // The band follows the grid: a wheel turned over it scrolls the grid.
    if (AEvent->type() == QEvent::Wheel && FFixedBand && AObject == FFixedBand->viewport()) {
        // The wheel event is handed to the grid's viewport and consumed, so the band itself never
        // scrolls on its own.
        QCoreApplication::sendEvent(TreeList->viewport(), AEvent);
        return true;
    }
    if (AEvent->type() == QEvent::Resize && FFixedBand && AObject == FFixedBand->viewport())
        FitFixedBand();
    // A resized panel lays out the search box again once a table is set.
    if (AObject == FPanel && AEvent->type() == QEvent::Resize && FTable)
        FGridCommands->LayoutSearchBox();
    return QWidget::eventFilter(AObject, AEvent);
}
