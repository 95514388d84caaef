// The reference list editor: an ordered list of record identifiers (the
// value of a reference list field) shown as a list of the referenced
// records with their images and display names. The user adds records
// through the record choice dialog, opens, removes and, where the order
// matters, moves them (popup menu, keys, dragging inside the list).
//
// The rows live in a list model (TRefsListModel) of TFormItemObject rows;
// sorting happens in the model itself, so Value always follows the rows as
// shown. A delegate draws each row: the image, the text, the marks style.
//
// The editor listens to the referenced table and rebuilds every row's text
// when the table's records change. It is created by the kit's factory hook
// (InstallRefsSubForm) wherever a layout places a reference list row, or
// directly by a card.
//
// User interface thread only.
#pragma once

#include "common/cuClasses.h"
#include "common/cuTypes.h"
#include "controls/baFieldControls.h"
#include "engine/unQelIDs.h"
#include "engine/unQelTable.h"

#include <QAbstractListModel>
#include <QListView>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class TCardRefsSubForm;

enum TEditRefsFormOption { erfUseDeleteButton, erfUnique, erfArrangeImportant };
using TEditRefsFormOptions = TSet<TEditRefsFormOption, 8>;

// One row: the identifier object (owned, freed with the row), the image,
// the text and the marks style of the record.
class TFormItemObject
{
public:
    TOwnedPtr<TIDObject> IDObject;
    int ImageIndex = -1;
    QString Text;
    bool HasMarksStyle = false;
    TMarksStyle MarksStyle;
};

// The rows of the editor. With Sorted, every insert goes to its place in
// text order (compared without regard to case) and RestoreOrder re-sorts
// after texts changed.
class TRefsListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit TRefsListModel(QObject* AParent = nullptr);
    ~TRefsListModel() override;

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;

    bool Sorted() const { return FSorted; }
    // Switching it on sorts the rows.
    void SetSorted(bool AValue);
    int Count() const { return int(FItems.size()); }
    TFormItemObject* Item(int ARow) const { return FItems.at(size_t(ARow)).get(); }
    // Adds the row (at the end, or in text order when sorted); its index.
    int Add(std::unique_ptr<TFormItemObject> AItem);
    // Adds the rows at the end, or, when sorted, each in its place (many
    // rows: one reset of the model).
    void AddItems(std::vector<std::unique_ptr<TFormItemObject>> AItems);
    // Removes the rows AFirst to ALast.
    void Remove(int AFirst, int ALast);
    void Clear();
    // Moves a row to ATo (the index it has afterwards); nothing for the same
    // place or rows out of range.
    void Move(int AFrom, int ATo);
    // Tells the views that the texts and images of every row changed.
    void RowsChanged();
    // Re-sorts a sorted list after its texts changed (the views keep their
    // selection); nothing when not sorted.
    void RestoreOrder();
    // The first row of the identifier, or -1.
    int IndexByID(const TID& AID) const;

private:
    int SortedPlace(const QString& AText) const;

    std::vector<std::unique_ptr<TFormItemObject>> FItems;
    bool FSorted = false;
};

// The list box of the editor: the mouse rules, the Delete key, dragging
// inside the list and leaving it.
class TRefsListView : public QListView
{
    Q_OBJECT
public:
    explicit TRefsListView(TCardRefsSubForm* AForm);

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void startDrag(Qt::DropActions ASupportedActions) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    bool AcceptsDrag(const QDropEvent* AEvent) const;
    TCardRefsSubForm* FForm;
    // The last press may start a drag (a plain left press on a row).
    bool FDragAllowed = false;
};

// The editor. Property names follow the design: Value, Count, IDObjects,
// SelectedIDs, SelectedIndexes, SelectedIDObject, ReadOnly.
class TCardRefsSubForm : public TRefsSubForm
{
    Q_OBJECT
    friend class TRefsListView;

public:
    using TNotifyEvent = std::function<void(TCardRefsSubForm* ASender)>;
    using TFillIDObjectByCurrentEvent = std::function<void(
        TCardRefsSubForm* ASender, bool ALocated, QString& ACaption, TIDObject* AIDObject)>;
    using TGetDrawDataEvent = std::function<void(
        TCardRefsSubForm* ASender, TIDObject* AIDObject, int& AImageIndex, QString& AText)>;
    using TSelectToAddEvent = std::function<void(TCardRefsSubForm* ASender, TIDs& AIDs, bool& AHandled)>;

    explicit TCardRefsSubForm(QWidget* AParent = nullptr);
    ~TCardRefsSubForm() override;

    // For the field: erfUnique with foRefsUnique, erfArrangeImportant with
    // foRefsArrangeImportant, then InitializeEx with the referenced table,
    // its over table, the field caption and the table's edit hook.
    void Initialize(TQelRefsField* AField, TEditRefsFormOptions AOptions,
        TIDObjectClass AIDObjectClass = nullptr, TCustomImageList* AImages = nullptr);
    // The kit's form: AOptions holds the option bits, AIDObjectClass a
    // TIDObjectClass or nullptr.
    void Initialize(
        TQelRefsField* AField, int AOptions, const void* AIDObjectClass, TCustomImageList* AImages) override;
    void InitializeEx(TQelTable* ATable, TQelTable* AOverTable, TEditRefsFormOptions AOptions,
        const QString& ASelectRecordsFormCaption, TEditFormExecute AEditFormExecute,
        TIDObjectClass AIDObjectClass = nullptr, TCustomImageList* AImages = nullptr);

    // With erfUnique an identifier already listed is not added again (its
    // row is answered); otherwise the row of the new item.
    int AddItem(const TID& AID);
    // The rows of the identifiers, in order; one list update, one read
    // bracket, OnChanged once.
    std::vector<int> AddItems(const TIDs& AIDs);
    // The user's choice: replacing sets Value, adding adds; the last chosen
    // row becomes the only selected row. A cancelled or empty choice
    // changes nothing.
    void AddUI(bool AReplacing) override;
    void Delete(std::vector<int> AIndexes);
    void DeleteUI();
    void MoveUp();
    void MoveDown();
    // The current row moves to ARow (a drop inside the list).
    void DragDropTo(int ARow);
    // Opens the selected record through the edit hook.
    void OpenSelected();
    int IndexByID(const TID& AID) const;

    TIDs Value() const override;
    void SetValue(const TIDs& AIDs);
    int Count() const { return FModel->Count(); }
    TIDObject* IDObjects(int AIndex) const;
    TIDs SelectedIDs() const;
    std::vector<int> SelectedIndexes() const;
    // The object of the current row when that row is selected.
    TIDObject* SelectedIDObject() const;
    // Makes the rows the only selected rows (the first current).
    void SelectOnly(const std::vector<int>& AIndexes);
    void SetReadOnly(bool AValue) override;
    TEditRefsFormOptions Options() const { return FOptions; }
    TQelTable* Table() const { return FTable; }
    TQelTable* OverTable() const { return FOverTable; }
    const QString& SelectRecordsFormCaption() const { return FSelectRecordsFormCaption; }
    TCustomImageList* Images() const { return FImages; }

    // A command between the custom separators of the popup menu (and a
    // separator there).
    QAction* AddCommand(const QString& ACaption, int ALargeImageIndex, std::function<void()> AOnClick);
    QAction* AddCommandSeparator();
    void UpdateCommands();

    QWidget* lbx1() const override;
    TRefsListView* ListBox() const { return FListBox; }
    TRefsListModel* Model() const { return FModel; }
    QMenu* pm1() const { return FMenu; }
    QAction* miAdd() const { return FmiAdd; }
    QAction* miEdit() const { return FmiEdit; }
    QAction* miCustomFirst() const { return FmiCustomFirst; }
    QAction* miCustomLast() const { return FmiCustomLast; }
    QAction* miMoveUp() const { return FmiMoveUp; }
    QAction* miMoveDown() const { return FmiMoveDown; }
    QAction* miDelete() const { return FmiDelete; }
    // The list box's row height.
    int RowHeight() const { return FRowHeight; }

    TNotifyEvent OnAddedUI;
    TNotifyEvent OnChanged;
    TNotifyEvent OnDeletedUI;
    TNotifyEvent OnDeletingUI;
    TNotifyEvent OnUpdateCommands;
    TFillIDObjectByCurrentEvent OnFillIDObjectByCurrent;
    TGetDrawDataEvent OnGetDrawData;
    TSelectToAddEvent OnSelectToAdd;

    // The image and text a row is drawn with (after OnGetDrawData).
    void GetDrawData(int ARow, int& AImageIndex, QString& AText);

private:
    void TableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void RebuildTexts();
    // The item's text, image and marks from the table's current record
    // (ALocated) or for a missing record.
    void FillItem(TFormItemObject* AItem, bool ALocated);
    void Changed();
    void ListExit();
    void ShowMenu(const QPoint& APos);
    void StopListening();

    TQelTable* FTable = nullptr;
    TQelTable* FOverTable = nullptr;
    TEditRefsFormOptions FOptions;
    QString FSelectRecordsFormCaption;
    TEditFormExecute FEditFormExecute;
    TIDObjectClass FIDObjectClass = nullptr;
    TCustomImageList* FImages = nullptr;
    int FUpdateCount = 0;
    int FRowHeight = 26;
    bool FDestroying = false;
    bool FRebuilding = false;

    TRefsListModel* FModel = nullptr;
    TRefsListView* FListBox = nullptr;
    QMenu* FMenu = nullptr;
    QAction* FmiAdd = nullptr;
    QAction* FmiEdit = nullptr;
    QAction* FmiCustomFirst = nullptr;
    QAction* FmiCustomLast = nullptr;
    QAction* FmiMoveUp = nullptr;
    QAction* FmiMoveDown = nullptr;
    QAction* FN2 = nullptr;
    QAction* FmiDelete = nullptr;
};

// Installs the editor in the kit's factory hook (every layout row of a
// reference list gets one). Called by InstallCardHooks.
void InstallRefsSubForm();
