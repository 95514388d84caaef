/*
 * The reference list editor of a card: a list view over a model of rows, each holding a record's
 * identifier object, display text, image and marks style, with a popup menu of add, open, move and
 * delete commands. TCardRefsSubForm owns the model and the view, fills rows from the referenced
 * table inside read brackets, and listens to that table so texts are rebuilt when its records
 * change. Rows stay sorted by text unless the arrange option asks for the user's own order, which
 * the move commands and dragging then edit. The view turns mouse, key, focus and drop events into
 * calls on the form, and a delegate draws each row from the form's draw data. The owner learns of
 * changes through OnChanged and can take over choosing, drawing and command state through the
 * other hooks.
 */
#include "card/unRefsSubForm.h"

#include "common/cuCounterLock.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuQtTypes.h"
#include "controls/baKitGlobals.h"
#include "engine/unQelFieldOptions.h"
#include "engine/unQelIDFields.h"
#include "lists/unGridForm.h"
#include "shell/base/unMainFormServices.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Text of a row whose identifier the referenced table cannot locate.
inline constexpr TLocalizedText SRecordNotFound { u"(record not found)", u"(запись не найдена)" };
inline constexpr TLocalizedText SDelete { u"Delete", u"&Удалить" };

// Format of the view's own row drag; the data is the dragged row number as text, and AcceptsDrag
// takes nothing without this format.
const QString RowMimeType = QStringLiteral("application/x-quorvin-refs-row");

// The one ordering used for every sort and sorted insert: case-insensitive, negative when A sorts
// first.
int CompareTexts(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive);
}

// Draws a row as the design lays it out.
class TRefsItemDelegate : public QStyledItemDelegate
{
public:
    // Parented to the form, so it is freed with it.
    explicit TRefsItemDelegate(TCardRefsSubForm* AForm)
        : QStyledItemDelegate(AForm)
        , FForm(AForm)
    {
    }

    // Every row gets the form's RowHeight, whatever its text; the width follows the view.
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex&) const override
    {
        return QSize(AOption.rect.width(), FForm->RowHeight());
    }

    void paint(
        QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        // Rows outside the model's current count are painted as nothing.
        const int row = AIndex.row();
        if (row < 0 || row >= FForm->Count())
            return;
        const bool selected = AOption.state.testFlag(QStyle::State_Selected);
        const QPalette& palette = AOption.palette;
        APainter->save();
        APainter->fillRect(AOption.rect, selected ? palette.highlight() : palette.base());
        // An image index of -1 means no image; images sit 5 px from the left, centred vertically.
        int imageIndex = -1;
        QString text;
        FForm->GetDrawData(row, imageIndex, text);
        TCustomImageList* images = FForm->Images();
        // Text starts at 5 + image width + 10 even on rows without an image, so all texts line up;
        // with 24 px images the text starts 39 px in.
        const int imagesWidth = images ? images->Width() : 0;
        if (images && imageIndex >= 0) {
            TCanvas canvas(APainter);
            images->Draw(canvas, AOption.rect.left() + 5,
                AOption.rect.top() + (AOption.rect.height() - images->Height()) / 2, imageIndex);
        }
        QFont font = AOption.font;
        QColor color = selected ? palette.highlightedText().color() : palette.text().color();
        // The marks style applies only when HasMarksStyle is set; its colour is skipped on
        // selected rows and when it is clNone, so highlighted text keeps the palette colour.
        const TFormItemObject* item = FForm->Model()->Item(row);
        if (item->HasMarksStyle) {
            const TMarksStyle& style = item->MarksStyle;
            if (style.SetColor && !selected && style.ColorValue != clNone)
                color = TColorToQColor(style.ColorValue);
            if (style.SetBold)
                font.setBold(style.BoldValue);
            if (style.SetItalic)
                font.setItalic(style.ItalicValue);
        }
        APainter->setFont(font);
        APainter->setPen(color);
        QRect textRect = AOption.rect;
        textRect.setLeft(AOption.rect.left() + 5 + imagesWidth + 10);
        APainter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        APainter->restore();
    }

private:
    TCardRefsSubForm* FForm;
};

} // namespace

// ---------------------------------------------------------------------------
// TRefsListModel

TRefsListModel::TRefsListModel(QObject* AParent)
    : QAbstractListModel(AParent)
{
}

TRefsListModel::~TRefsListModel() = default;

int TRefsListModel::rowCount(const QModelIndex& AParent) const
{
    // A flat list: only the invisible root has rows.
    return AParent.isValid() ? 0 : Count();
}

QVariant TRefsListModel::data(const QModelIndex& AIndex, int ARole) const
{
    // Invalid indexes and indexes with a parent give an empty value.
    if (!checkIndex(AIndex, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const TFormItemObject* item = Item(AIndex.row());
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->Text;
    case Qt::UserRole:
        // The user role gives the row's identifier, an empty string for a row without an object.
        return item->IDObject ? item->IDObject->ID() : QString();
    default:
        return QVariant();
    }
}

Qt::ItemFlags TRefsListModel::flags(const QModelIndex& AIndex) const
{
    // The root accepts drops too; rows are selectable, draggable and drop targets.
    if (!AIndex.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList TRefsListModel::mimeTypes() const
{
    return { RowMimeType };
}

QMimeData* TRefsListModel::mimeData(const QModelIndexList& AIndexes) const
{
    // Only the first index's row number is written; an empty list gives empty data.
    auto* data = new QMimeData();
    data->setData(
        RowMimeType, AIndexes.isEmpty() ? QByteArray() : QByteArray::number(AIndexes.first().row()));
    return data;
}

// Turning sorting on re-sorts the existing rows at once; turning it off keeps their current order.
void TRefsListModel::SetSorted(bool AValue)
{
    if (FSorted == AValue)
        return;
    FSorted = AValue;
    RestoreOrder();
}

// Assumes the rows are already in CompareTexts order. Example: texts "a", "b", "b", "c" and a new
// "B" give place 3, after both equal rows.
int TRefsListModel::SortedPlace(const QString& AText) const
{
    // After the rows of equal text, as a sorted list box inserts.
    const auto place = std::upper_bound(FItems.begin(), FItems.end(), AText,
        [](const QString& AValue, const std::unique_ptr<TFormItemObject>& AItem) {
            return CompareTexts(AValue, AItem->Text) < 0;
        });
    return int(place - FItems.begin());
}

int TRefsListModel::Add(std::unique_ptr<TFormItemObject> AItem)
{
    // Unsorted lists append at the end; the returned row is where the item landed.
    const int row = FSorted ? SortedPlace(AItem->Text) : Count();
    beginInsertRows(QModelIndex(), row, row);
    FItems.insert(FItems.begin() + row, std::move(AItem));
    endInsertRows();
    return row;
}

void TRefsListModel::AddItems(std::vector<std::unique_ptr<TFormItemObject>> AItems)
{
    if (AItems.empty())
        return;
    // A single item goes through Add, which inserts it in place with one row signal.
    if (AItems.size() == 1) {
        Add(std::move(AItems.front()));
        return;
    }
    // Unsorted: one insertion signal for the whole block at the end.
    if (!FSorted) {
        const int start = Count();
        beginInsertRows(QModelIndex(), start, start + int(AItems.size()) - 1);
        for (auto& item : AItems)
            FItems.push_back(std::move(item));
        endInsertRows();
        return;
    }
    // Many rows into a sorted list: one reset, the new rows after the equal
    // ones already there.
    beginResetModel();
    // The existing rows must be sorted; the new block is sorted stably, then merged stably, so
    // equal texts keep existing rows first and new rows in their given order.
    const auto middle = FItems.size();
    for (auto& item : AItems)
        FItems.push_back(std::move(item));
    std::stable_sort(FItems.begin() + qsizetype(middle), FItems.end(),
        [](const auto& A, const auto& B) { return CompareTexts(A->Text, B->Text) < 0; });
    std::inplace_merge(FItems.begin(), FItems.begin() + qsizetype(middle), FItems.end(),
        [](const auto& A, const auto& B) { return CompareTexts(A->Text, B->Text) < 0; });
    endResetModel();
}

void TRefsListModel::Remove(int AFirst, int ALast)
{
    // Inclusive range; reversed or out-of-range ranges are ignored.
    if (AFirst < 0 || ALast >= Count() || AFirst > ALast)
        return;
    beginRemoveRows(QModelIndex(), AFirst, ALast);
    FItems.erase(FItems.begin() + AFirst, FItems.begin() + ALast + 1);
    endRemoveRows();
}

void TRefsListModel::Clear()
{
    if (FItems.empty())
        return;
    beginResetModel();
    FItems.clear();
    endResetModel();
}

void TRefsListModel::Move(int AFrom, int ATo)
{
    // Same row or any row out of range: nothing moves.
    if (AFrom == ATo || AFrom < 0 || ATo < 0 || AFrom >= Count() || ATo >= Count())
        return;
    // Qt names the destination as the row before which the row lands.
    const int destination = ATo > AFrom ? ATo + 1 : ATo;
    // Example: row 2 to 4 gives destination 5, row 4 to 2 gives 2; the erase and insert below
    // leave the item at index ATo either way.
    beginMoveRows(QModelIndex(), AFrom, AFrom, QModelIndex(), destination);
    std::unique_ptr<TFormItemObject> item = std::move(FItems[size_t(AFrom)]);
    FItems.erase(FItems.begin() + AFrom);
    FItems.insert(FItems.begin() + ATo, std::move(item));
    endMoveRows();
}

void TRefsListModel::RowsChanged()
{
    // Every row is reported changed so the view repaints texts rebuilt in place.
    if (!FItems.empty())
        emit dataChanged(index(0), index(Count() - 1));
}

void TRefsListModel::RestoreOrder()
{
    // Nothing to do for an unsorted list or fewer than two rows, and no layout signals when the
    // order already holds.
    if (!FSorted || FItems.size() < 2)
        return;
    const bool sorted = std::is_sorted(FItems.begin(), FItems.end(),
        [](const auto& A, const auto& B) { return CompareTexts(A->Text, B->Text) < 0; });
    if (sorted)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (selection, current row) are mapped through the row objects' old order to
    // their new rows, so they follow their rows through the sort.
    const QModelIndexList before = persistentIndexList();
    std::vector<TFormItemObject*> oldOrder;
    for (const auto& item : FItems)
        oldOrder.push_back(item.get());
    std::stable_sort(FItems.begin(), FItems.end(),
        [](const auto& A, const auto& B) { return CompareTexts(A->Text, B->Text) < 0; });
    QModelIndexList after;
    for (const QModelIndex& index : before) {
        TFormItemObject* item = oldOrder.at(size_t(index.row()));
        int row = 0;
        // A linear search per persistent index; the row is always found, since sorting only
        // reorders the same objects.
        while (FItems[size_t(row)].get() != item)
            ++row;
        after.append(this->index(row));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TRefsListModel::IndexByID(const TID& AID) const
{
    // The cheap hash is compared before the full identifier; the first matching row wins, -1 for
    // none.
    const uint32_t hash = IDHash(AID, 8);
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TIDObject* object = FItems[i]->IDObject.get();
        if (object && object->IDHash() == hash && object->ID() == AID)
            return int(i);
    }
    return -1;
}

// ---------------------------------------------------------------------------
// TRefsListView

TRefsListView::TRefsListView(TCardRefsSubForm* AForm)
    : QListView(AForm)
    , FForm(AForm)
{
    // The same view lbx1() hands out.
    setObjectName(QStringLiteral("lbx1"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Drag and drop is on, but dropEvent reports a copy and the form moves the row itself.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(true);
}

void TRefsListView::mousePressEvent(QMouseEvent* AEvent)
{
    const Qt::KeyboardModifiers modifiers = AEvent->modifiers();
    // A plain click has neither Shift nor Control.
    const bool plain = !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier));
    const QModelIndex index = indexAt(AEvent->position().toPoint());
    // Right click focuses the list and selects only the clicked row unless it is already selected,
    // so a menu over a multi-selection keeps it; the base never sees the press. The menu comes
    // through customContextMenuRequested.
    if (AEvent->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
        if (plain && index.isValid() && !selectionModel()->isSelected(index)) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
        AEvent->accept();
        return;
    }
    if (AEvent->button() == Qt::LeftButton && plain) {
        // Only the row under the mouse (or none) stays selected; the base
        // records the press for a drag.
        if (index.isValid())
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        else
            selectionModel()->clearSelection();
        // A drag may start only from a plain left press on a row; startDrag checks this flag.
        FDragAllowed = index.isValid();
        QListView::mousePressEvent(AEvent);
        return;
    }
    // Shift or Control clicks go to the base for extended selection and never start a drag.
    FDragAllowed = false;
    QListView::mousePressEvent(AEvent);
}

void TRefsListView::mouseReleaseEvent(QMouseEvent* AEvent)
{
    QListView::mouseReleaseEvent(AEvent);
    // The selection may have changed, so the commands are re-evaluated after every release.
    RunGuarded([this] { FForm->UpdateCommands(); });
}

void TRefsListView::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    // Only left double clicks open a record; others get the base handling.
    if (AEvent->button() != Qt::LeftButton) {
        QListView::mouseDoubleClickEvent(AEvent);
        return;
    }
    AEvent->accept();
    RunGuarded([this] {
        FForm->UpdateCommands();
        // Opens only when miEdit is visible and enabled after the update, that is, an edit form is
        // set and a row is selected.
        if (FForm->miEdit()->isVisible() && FForm->miEdit()->isEnabled())
            FForm->OpenSelected();
    });
}

void TRefsListView::keyPressEvent(QKeyEvent* AEvent)
{
    // A plain Delete removes the selected rows when miDelete is enabled; any other key goes to the
    // base, then commands are refreshed.
    if (AEvent->key() == Qt::Key_Delete && AEvent->modifiers() == Qt::NoModifier) {
        AEvent->accept();
        RunGuarded([this] {
            FForm->UpdateCommands();
            if (FForm->miDelete()->isEnabled())
                FForm->DeleteUI();
        });
        return;
    }
    QListView::keyPressEvent(AEvent);
    RunGuarded([this] { FForm->UpdateCommands(); });
}

void TRefsListView::focusOutEvent(QFocusEvent* AEvent)
{
    QListView::focusOutEvent(AEvent);
    // A popup menu or another window taking the focus is no leaving.
    if (AEvent->reason() == Qt::PopupFocusReason || AEvent->reason() == Qt::ActiveWindowFocusReason)
        return;
    // Any other focus loss goes to ListExit, which clears the selection unless erfUseDeleteButton
    // is set.
    RunGuarded([this] { FForm->ListExit(); });
}

void TRefsListView::startDrag(Qt::DropActions)
{
    // No drag unless it began on a plain left press over a row, the form is writable and the
    // user's order matters; only the current row is dragged.
    if (!FDragAllowed || !currentIndex().isValid() || FForm->ReadOnly()
        || !FForm->Options().Contains(erfArrangeImportant))
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData({ currentIndex() }));
    drag->exec(Qt::MoveAction);
}

bool TRefsListView::AcceptsDrag(const QDropEvent* AEvent) const
{
    // Drags from other widgets or without the row format are refused, as are all drags while
    // read-only or sorted.
    return AEvent->source() == this && AEvent->mimeData()->hasFormat(RowMimeType)
        && FForm->Options().Contains(erfArrangeImportant) && !FForm->ReadOnly();
}

void TRefsListView::dragEnterEvent(QDragEnterEvent* AEvent)
{
    if (AcceptsDrag(AEvent))
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TRefsListView::dragMoveEvent(QDragMoveEvent* AEvent)
{
    // Hovering over empty space is refused, so a drop always has a target row.
    if (AcceptsDrag(AEvent) && indexAt(AEvent->position().toPoint()).isValid())
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TRefsListView::dropEvent(QDropEvent* AEvent)
{
    const QModelIndex target = indexAt(AEvent->position().toPoint());
    if (!AcceptsDrag(AEvent) || !target.isValid()) {
        AEvent->ignore();
        return;
    }
    // The form moves the row itself; the drag source deletes nothing.
    AEvent->setDropAction(Qt::CopyAction);
    AEvent->accept();
    // The form moves the current row, the one the drag began on, to the target row.
    RunGuarded([this, target] { FForm->DragDropTo(target.row()); });
}

// ---------------------------------------------------------------------------
// TCardRefsSubForm

TCardRefsSubForm::TCardRefsSubForm(QWidget* AParent)
    : TRefsSubForm(AParent)
{
    // Initial size before any layout sets it.
    resize(312, 192);
    FModel = new TRefsListModel(this);
    FListBox = new TRefsListView(this);
    FListBox->setModel(FModel);
    // The delegate draws every row from the form's draw data and row height.
    FListBox->setItemDelegate(new TRefsItemDelegate(this));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FListBox);

    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("pm1"));
    // Menu icons come from the large image list; -1 gives no icon.
    TCustomImageList* images = KitGlobals().iml40();
    const auto add = [&](const QString& AName, const QString& ACaption, int AImageIndex) {
        QAction* action = FMenu->addAction(ACaption);
        action->setObjectName(AName);
        if (AImageIndex >= 0)
            action->setIcon(ImageIcon(images, AImageIndex));
        return action;
    };
    const auto separator = [&](const QString& AName) {
        QAction* action = FMenu->addSeparator();
        action->setObjectName(AName);
        return action;
    };
    FmiAdd = add(QStringLiteral("miAdd"), GetLocalizedString({ u"Add...", u"Добавить..." }), 0);
    FmiEdit = add(QStringLiteral("miEdit"), GetLocalizedString({ u"Open...", u"Открыть..." }), 5);
    FMenu->setDefaultAction(FmiEdit);
    // Custom commands go between these two separators; AddCommand inserts before miCustomLast, so
    // they appear in the order added.
    FmiCustomFirst = separator(QStringLiteral("miCustomFirst"));
    FmiCustomLast = separator(QStringLiteral("miCustomLast"));
    FmiMoveUp = add(QStringLiteral("miMoveUp"), GetLocalizedString({ u"Move Up", u"Сдвинуть выше" }), -1);
    FmiMoveDown
        = add(QStringLiteral("miMoveDown"), GetLocalizedString({ u"Move Down", u"Сдвинуть ниже" }), -1);
    FN2 = separator(QStringLiteral("N2"));
    FmiDelete = add(QStringLiteral("miDelete"), GetLocalizedString(SDelete), 1);

    connect(FmiAdd, &QAction::triggered, this, [this] { RunGuarded([this] { AddUI(false); }); });
    connect(FmiEdit, &QAction::triggered, this, [this] { RunGuarded([this] { OpenSelected(); }); });
    connect(FmiMoveUp, &QAction::triggered, this, [this] { RunGuarded([this] { MoveUp(); }); });
    connect(FmiMoveDown, &QAction::triggered, this, [this] { RunGuarded([this] { MoveDown(); }); });
    connect(FmiDelete, &QAction::triggered, this, [this] { RunGuarded([this] { DeleteUI(); }); });
    connect(
        FListBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) { ShowMenu(APos); });
    connect(FListBox->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { RunGuarded([this] { UpdateCommands(); }); });
    // Dragging stays off until InitializeEx turns it on for the arrange option.
    FListBox->setDragEnabled(false);
    // First command state, with an empty list.
    UpdateCommands();
}

TCardRefsSubForm::~TCardRefsSubForm()
{
    // Raised first so table notifications and focus loss during teardown change nothing; the table
    // listener is dropped before the members go.
    FDestroying = true;
    StopListening();
    // The view goes before the rows it shows.
    delete FListBox;
    // A null view makes UpdateCommands return early from here on.
    FListBox = nullptr;
}

void TCardRefsSubForm::StopListening()
{
    // Unregisters the same notify event that InitializeEx registered.
    if (FTable) {
        FTable->UnregisterListener(MakeNotifyEvent(this, &TCardRefsSubForm::TableNotify));
        FTable = nullptr;
    }
}

void TCardRefsSubForm::Initialize(TQelRefsField* AField, TEditRefsFormOptions AOptions,
    TIDObjectClass AIDObjectClass, TCustomImageList* AImages)
{
    // The field's own unique and arrange options are added to the given ones.
    if (AField->Options().Contains(foRefsUnique))
        AOptions.Include(erfUnique);
    if (AField->Options().Contains(foRefsArrangeImportant))
        AOptions.Include(erfArrangeImportant);
    TQelTable* table = AField->RefTo();
    // Without a referenced table the edit form is default-constructed, which hides miEdit in
    // InitializeEx.
    InitializeEx(table, AField->OverEmployeeTable(), AOptions, AField->Caption(),
        table ? table->EditFormExecute() : TEditFormExecute(), AIDObjectClass, AImages);
}

void TCardRefsSubForm::Initialize(
    TQelRefsField* AField, int AOptions, const void* AIDObjectClass, TCustomImageList* AImages)
{
    // Bit n of AOptions stands for the option of ordinal n; only delete button, unique and arrange
    // are read, other bits are ignored. Example: AOptions = 1 << int(erfUnique) gives just
    // erfUnique.
    TEditRefsFormOptions options;
    for (TEditRefsFormOption option : { erfUseDeleteButton, erfUnique, erfArrangeImportant })
        if (AOptions & (1 << int(option)))
            options.Include(option);
    Initialize(AField, options, reinterpret_cast<TIDObjectClass>(const_cast<void*>(AIDObjectClass)), AImages);
}

void TCardRefsSubForm::InitializeEx(TQelTable* ATable, TQelTable* AOverTable, TEditRefsFormOptions AOptions,
    const QString& ASelectRecordsFormCaption, TEditFormExecute AEditFormExecute,
    TIDObjectClass AIDObjectClass, TCustomImageList* AImages)
{
    // Re-initializing drops the listener on the previous table first.
    StopListening();
    FTable = ATable;
    if (FTable)
        FTable->RegisterListener(MakeNotifyEvent(this, &TCardRefsSubForm::TableNotify));
    FOverTable = AOverTable;
    FOptions = AOptions;
    FSelectRecordsFormCaption = ASelectRecordsFormCaption;
    // An empty caption falls back to the over table's caption, then the table's, then stays empty.
    if (FSelectRecordsFormCaption.isEmpty())
        FSelectRecordsFormCaption = FOverTable ? FOverTable->TableCaption()
            : FTable                           ? FTable->TableCaption()
                                               : QString();
    FEditFormExecute = std::move(AEditFormExecute);
    // No class given: rows hold plain TIDObject objects.
    FIDObjectClass = AIDObjectClass ? AIDObjectClass : IDObjectClassOf<TIDObject>();
    FImages = AImages;
    // Images: the given list, else the table's 24 px list, else the kit's 16 px list.
    if (!FImages)
        FImages = FTable && FTable->Images24() ? FTable->Images24() : KitGlobals().iml16();
    FmiEdit->setVisible(bool(FEditFormExecute));
    const bool arrange = FOptions.Contains(erfArrangeImportant);
    FmiMoveUp->setVisible(arrange);
    FmiMoveDown->setVisible(arrange);
    // With the arrange option the list keeps user order, and move commands and dragging are
    // offered; otherwise rows are sorted by text.
    FModel->SetSorted(!arrange);
    FListBox->setDragEnabled(arrange);
    // At least 32 px; 40 px images give 42 px rows.
    FRowHeight = std::max(32, (FImages ? FImages->Height() : 0) + 2);
    // Relayout so the new row height applies to existing rows.
    FListBox->doItemsLayout();
    UpdateCommands();
}

void TCardRefsSubForm::FillItem(TFormItemObject* AItem, bool ALocated)
{
    // ALocated means the table's current record is this row's, so the caller must hold a read
    // bracket and have located the record first.
    if (ALocated) {
        AItem->Text = FTable->CurrentDisplayName();
        AItem->ImageIndex = FTable->CurrentImageIndex();
        // The marks style is taken only when the table has a marks table and a non-null marks
        // field.
        AItem->HasMarksStyle = FTable->MarksTable() && FTable->Marks() && !FTable->Marks()->IsNull();
        AItem->MarksStyle = AItem->HasMarksStyle ? FTable->CurrentMarksStyle() : TMarksStyle();
    } else {
        AItem->Text = GetLocalizedString(SRecordNotFound);
        AItem->ImageIndex = -1;
        AItem->HasMarksStyle = false;
        AItem->MarksStyle = TMarksStyle();
    }
    // The over table's image replaces the row image on every row, found or not.
    if (FOverTable)
        AItem->ImageIndex = FOverTable->ImageIndex();
    // The hook may rewrite the text and fill the identifier object.
    if (OnFillIDObjectByCurrent)
        OnFillIDObjectByCurrent(this, ALocated, AItem->Text, AItem->IDObject.get());
}

int TCardRefsSubForm::AddItem(const TID& AID)
{
    // In unique mode an identifier already listed returns its row; nothing is added and no change
    // is reported.
    if (FOptions.Contains(erfUnique)) {
        const int index = IndexByID(AID);
        if (index >= 0)
            return index;
    }
    auto item = std::make_unique<TFormItemObject>();
    item->IDObject = FIDObjectClass(AID);
    if (FTable) {
        // The locate and fill happen inside the table's read bracket, ended explicitly afterwards.
        TReadBracket read(FTable);
        FillItem(item.get(), FTable->Locate(AID));
        read.End();
    } else {
        FillItem(item.get(), false);
    }
    // In a sorted list the returned row is the sorted place, not the end.
    const int index = FModel->Add(std::move(item));
    // Change and command updates are left to an outer caller while FUpdateCount is raised.
    if (FUpdateCount == 0) {
        Changed();
        UpdateCommands();
    }
    return index;
}

// Returns one row per entry of AIDs, in AIDs order; rows and repeats are resolved within this
// call.
std::vector<int> TCardRefsSubForm::AddItems(const TIDs& AIDs)
{
    std::vector<int> indexes;
    indexes.reserve(size_t(AIDs.size()));
    {
        TBusyCursor busy;
        TCounterLock update(FUpdateCount);
        const bool unique = FOptions.Contains(erfUnique);
        // The first row of each identifier listed before, and of the new.
        QHash<TID, int> rows;
        // Walking from the last row to the first lets each insert overwrite later rows, so the map
        // keeps the first row of each identifier.
        if (unique)
            for (int i = Count() - 1; i >= 0; --i)
                rows.insert(IDObjects(i)->ID(), i);
        // New rows are numbered as if appended; sorting below renumbers them.
        const int start = Count();
        std::vector<std::unique_ptr<TFormItemObject>> items;
        std::unique_ptr<TReadBracket> read;
        // One read bracket covers all the locates of the batch.
        if (FTable)
            read = std::make_unique<TReadBracket>(FTable);
        for (const TID& id : AIDs) {
            if (unique) {
                const auto row = rows.constFind(id);
                if (row != rows.constEnd()) {
                    indexes.push_back(row.value());
                    continue;
                }
            }
            auto item = std::make_unique<TFormItemObject>();
            item->IDObject = FIDObjectClass(id);
            // Without a table every new row shows "(record not found)".
            FillItem(item.get(), FTable && FTable->Locate(id));
            const int row = start + int(items.size());
            // In unique mode a repeat inside AIDs maps to its first new row and adds nothing.
            if (unique)
                rows.insert(id, row);
            indexes.push_back(row);
            items.push_back(std::move(item));
        }
        if (read)
            read->End();
        FModel->AddItems(std::move(items));
        // Sorting moved the rows: the first row of each identifier.
        if (FModel->Sorted()) {
            QHash<TID, int> sortedRows;
            for (int i = Count() - 1; i >= 0; --i)
                sortedRows.insert(IDObjects(i)->ID(), i);
            for (int i = 0; i < AIDs.size(); ++i)
                indexes[size_t(i)] = sortedRows.value(AIDs[i], -1);
        }
    }
    // Reported once the lock has ended, unless an outer caller still holds the counter.
    if (FUpdateCount == 0) {
        Changed();
        UpdateCommands();
    }
    return indexes;
}

// Replacing starts the choice from the current list and replaces it; adding starts empty and
// appends.
void TCardRefsSubForm::AddUI(bool AReplacing)
{
    TIDs ids = AReplacing ? Value() : TIDs();
    bool handled = false;
    // The hook may fill ids itself and set handled to skip the choice dialog.
    if (OnSelectToAdd)
        OnSelectToAdd(this, ids, handled);
    if (!handled) {
        TQelTable* table = FOverTable ? FOverTable : FTable;
        // No table or a cancelled dialog changes nothing.
        if (!table || !SelectRecordsFormExecute(FSelectRecordsFormCaption, table, ids))
            return;
    }
    // An empty choice changes nothing, even when replacing.
    if (ids.isEmpty())
        return;
    if (AReplacing)
        SetValue(ids);
    else
        AddItems(ids);
    // Afterwards only the row of the last chosen identifier is selected.
    const int index = IndexByID(ids.last());
    SelectOnly(index >= 0 ? std::vector<int> { index } : std::vector<int>());
    UpdateCommands();
    if (OnAddedUI)
        OnAddedUI(this);
}

void TCardRefsSubForm::Delete(std::vector<int> AIndexes)
{
    {
        TBusyCursor busy;
        TCounterLock update(FUpdateCount);
        // Indexes are sorted, repeats dropped and out-of-range ones removed before any row goes.
        std::sort(AIndexes.begin(), AIndexes.end());
        AIndexes.erase(std::unique(AIndexes.begin(), AIndexes.end()), AIndexes.end());
        AIndexes.erase(std::remove_if(AIndexes.begin(), AIndexes.end(),
                           [this](int AIndex) { return AIndex < 0 || AIndex >= Count(); }),
            AIndexes.end());
        // From the last row to the first, a run of adjacent rows at once.
        for (auto last = AIndexes.rbegin(); last != AIndexes.rend();) {
            // Example: indexes 2, 3, 4, 7 give Remove(7, 7) then Remove(2, 4); working from the
            // end keeps the lower indexes valid.
            auto first = last;
            while (std::next(first) != AIndexes.rend() && *std::next(first) == *first - 1)
                ++first;
            FModel->Remove(*first, *last);
            last = std::next(first);
        }
    }
    // Reported even when no row was removed.
    Changed();
    UpdateCommands();
}

void TCardRefsSubForm::DeleteUI()
{
    // The hooks run before and after the selected rows are deleted.
    if (OnDeletingUI)
        OnDeletingUI(this);
    Delete(SelectedIndexes());
    if (OnDeletedUI)
        OnDeletedUI(this);
}

void TCardRefsSubForm::MoveUp()
{
    // Selected rows come in ascending order and move top first.
    const std::vector<int> selected = SelectedIndexes();
    if (selected.empty())
        return;
    // Rows that cannot move are marked stuck; a selected row right below a stuck one stays too,
    // keeping a selected block intact. Example: selected 0, 1, 3 leaves 0 and 1 and moves 3 to 2.
    std::vector<bool> stuck(size_t(Count()), false);
    bool moved = false;
    for (int index : selected) {
        // At the top, or below a selected row that stayed where it was.
        if (index == 0 || stuck[size_t(index - 1)]) {
            stuck[size_t(index)] = true;
            continue;
        }
        FModel->Move(index, index - 1);
        moved = true;
    }
    if (moved)
        Changed();
    UpdateCommands();
}

void TCardRefsSubForm::MoveDown()
{
    std::vector<int> selected = SelectedIndexes();
    if (selected.empty())
        return;
    std::vector<bool> stuck(size_t(Count()), false);
    bool moved = false;
    const int last = Count() - 1;
    // The mirror of MoveUp: bottom first, with the last row and rows above a stuck one staying.
    for (auto index = selected.rbegin(); index != selected.rend(); ++index) {
        if (*index == last || stuck[size_t(*index + 1)]) {
            stuck[size_t(*index)] = true;
            continue;
        }
        FModel->Move(*index, *index + 1);
        moved = true;
    }
    if (moved)
        Changed();
    UpdateCommands();
}

void TCardRefsSubForm::DragDropTo(int ARow)
{
    // The source is the view's current row, set by the plain press that started the drag.
    const int from = FListBox->currentIndex().row();
    if (from < 0 || ARow < 0 || ARow >= Count() || from == ARow)
        return;
    FModel->Move(from, ARow);
    // The dropped row becomes the only selection.
    SelectOnly({ ARow });
    Changed();
    UpdateCommands();
}

void TCardRefsSubForm::OpenSelected()
{
    // Needs both an edit form and a referenced table.
    if (!FEditFormExecute || !FTable)
        return;
    // The current row if it is selected and has an identifier, else the first selected row.
    TIDObject* object = SelectedIDObject();
    TID id = object ? object->ID() : TID();
    if (id.isEmpty()) {
        const TIDs ids = SelectedIDs();
        if (ids.isEmpty())
            return;
        id = ids.first();
    }
    EditFormExecuteOrActivate(FEditFormExecute, TEditFormParams::Create(FTable, id));
}

int TCardRefsSubForm::IndexByID(const TID& AID) const
{
    return FModel->IndexByID(AID);
}

TIDs TCardRefsSubForm::Value() const
{
    // Row order; without the unique option repeated identifiers appear as often as listed.
    TIDs ids;
    ids.reserve(Count());
    for (int i = 0; i < Count(); ++i)
        ids.append(IDObjects(i)->ID());
    return ids;
}

void TCardRefsSubForm::SetValue(const TIDs& AIDs)
{
    {
        // Clear and refill under one counter lock, so the whole replacement is reported by a
        // single Changed.
        TCounterLock update(FUpdateCount);
        FModel->Clear();
        AddItems(AIDs);
    }
    Changed();
    UpdateCommands();
}

TIDObject* TCardRefsSubForm::IDObjects(int AIndex) const
{
    // The index must be a valid row.
    return FModel->Item(AIndex)->IDObject.get();
}

std::vector<int> TCardRefsSubForm::SelectedIndexes() const
{
    std::vector<int> indexes;
    // Rows of all selected ranges, returned ascending.
    for (const QModelIndex& index : FListBox->selectionModel()->selectedRows())
        indexes.push_back(index.row());
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

TIDs TCardRefsSubForm::SelectedIDs() const
{
    TIDs ids;
    for (int index : SelectedIndexes())
        ids.append(IDObjects(index)->ID());
    return ids;
}

TIDObject* TCardRefsSubForm::SelectedIDObject() const
{
    const QModelIndex current = FListBox->currentIndex();
    // The current row counts only while it is selected.
    if (!current.isValid() || !FListBox->selectionModel()->isSelected(current))
        return nullptr;
    return IDObjects(current.row());
}

void TCardRefsSubForm::SelectOnly(const std::vector<int>& AIndexes)
{
    QItemSelectionModel* selection = FListBox->selectionModel();
    QItemSelection items;
    // Out-of-range indexes are dropped; when none remain the selection is cleared.
    for (int index : AIndexes)
        if (index >= 0 && index < Count())
            items.select(FModel->index(index), FModel->index(index));
    if (items.isEmpty()) {
        selection->clearSelection();
        return;
    }
    // The current row moves without touching the selection, then the selection is replaced in one
    // step.
    selection->setCurrentIndex(items.first().topLeft(), QItemSelectionModel::NoUpdate);
    selection->select(items, QItemSelectionModel::ClearAndSelect);
}

void TCardRefsSubForm::SetReadOnly(bool AValue)
{
    // Setting the same value neither calls the base nor refreshes commands.
    if (AValue == ReadOnly())
        return;
    TRefsSubForm::SetReadOnly(AValue);
    UpdateCommands();
}

QAction* TCardRefsSubForm::AddCommand(
    const QString& ACaption, int ALargeImageIndex, std::function<void()> AOnClick)
{
    // The menu owns the action; a click runs AOnClick only when one was given.
    auto* action = new QAction(ACaption, FMenu);
    if (ALargeImageIndex >= 0)
        action->setIcon(ImageIcon(KitGlobals().iml40(), ALargeImageIndex));
    connect(action, &QAction::triggered, this, [AOnClick = std::move(AOnClick)] {
        if (AOnClick)
            RunGuarded(AOnClick);
    });
    // Inserted before miCustomLast, after any custom commands added earlier.
    FMenu->insertAction(FmiCustomLast, action);
    return action;
}

QAction* TCardRefsSubForm::AddCommandSeparator()
{
    auto* action = new QAction(FMenu);
    action->setSeparator(true);
    FMenu->insertAction(FmiCustomLast, action);
    return action;
}

void TCardRefsSubForm::UpdateCommands()
{
    if (!FListBox)
        return;
    // Open needs a selection and an edit form; move and delete need a selection and a writable
    // form.
    const bool selected = !FListBox->selectionModel()->selectedRows().isEmpty();
    FmiAdd->setEnabled(!ReadOnly());
    FmiEdit->setEnabled(selected && bool(FEditFormExecute));
    FmiMoveUp->setEnabled(selected && !ReadOnly());
    FmiMoveDown->setEnabled(selected && !ReadOnly());
    // Delete follows Add's state, so read-only also disables it.
    FmiDelete->setEnabled(FmiAdd->isEnabled() && selected);
    // The hook runs last and may override any of these states.
    if (OnUpdateCommands)
        OnUpdateCommands(this);
}

QWidget* TCardRefsSubForm::lbx1() const
{
    return FListBox;
}

// The hook may change the image and text drawn without touching the row itself.
void TCardRefsSubForm::GetDrawData(int ARow, int& AImageIndex, QString& AText)
{
    const TFormItemObject* item = FModel->Item(ARow);
    AImageIndex = item->ImageIndex;
    AText = item->Text;
    if (OnGetDrawData)
        OnGetDrawData(this, item->IDObject.get(), AImageIndex, AText);
}

void TCardRefsSubForm::TableNotify(TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t)
{
    // Only table-changed notifications act, and never during this form's own rebuild or teardown.
    if (ANotify != QelNotifyTableChanged || FRebuilding || FDestroying)
        return;
    // AParam1 carries the change set as bits.
    const TQelTableChanges changes = TQelTableChanges::FromBits(quint64(AParam1));
    // Changes other than record count, current record data or data leave the texts alone.
    if (!changes.Contains(qtcRecordCount) && !changes.Contains(qtcCurrentRecordData)
        && !changes.Contains(qtcData))
        return;
    RunGuarded([this] {
        RebuildTexts();
        UpdateCommands();
    });
}

void TCardRefsSubForm::RebuildTexts()
{
    // No table or no rows: nothing to rebuild.
    if (!FTable || Count() == 0)
        return;
    FRebuilding = true;
    // The guard clears FRebuilding on every exit, including an exception thrown by the fill.
    struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset { FRebuilding };
    TReadBracket read(FTable);
    for (int i = 0; i < Count(); ++i) {
        TFormItemObject* item = FModel->Item(i);
        // Each row is relocated by its identifier object and refilled inside one read bracket.
        FillItem(item, FTable->Locate(item->IDObject.get()));
    }
    read.End();
    FModel->RowsChanged();
    // New texts may break the sorted order, so the order is restored after repainting.
    FModel->RestoreOrder();
}

void TCardRefsSubForm::Changed()
{
    if (OnChanged)
        OnChanged(this);
}

void TCardRefsSubForm::ListExit()
{
    // With erfUseDeleteButton the selection survives leaving the list.
    if (FDestroying || FOptions.Contains(erfUseDeleteButton))
        return;
    FListBox->selectionModel()->clearSelection();
    UpdateCommands();
}

void TCardRefsSubForm::ShowMenu(const QPoint& APos)
{
    // Commands are refreshed before the menu opens at the click point mapped from the list's
    // viewport.
    RunGuarded([this] { UpdateCommands(); });
    FMenu->popup(FListBox->viewport()->mapToGlobal(APos));
}

void InstallRefsSubForm()
{
    // Each form the factory makes is parented to the given widget.
    SetRefsSubFormFactory([](QWidget* AParent) -> TRefsSubForm* { return new TCardRefsSubForm(AParent); });
}
