// The record grid: the one page through which every table is listed,
// filtered and edited in place. It shows one TQelTable in a tree view over
// its own item model (one node per shown record, children under their tree
// parent), one column per visible field, footer summaries, a search box, a
// quick-filter bar and column header filters.
//
// Cells are read on demand: the model reads a cell at its node's record
// inside a read bracket of the table; a node keeps only its record index,
// the record's identifier (which still names the record once the table
// numbers its records anew) and the sort keys of the sorted columns. The
// grid filters and sorts the nodes itself (no proxy model).
//
// The commands (actions, command bar, menus, keys, double click) are the
// grid's TGridCommands (lists/unGridCommands.h); the column filter popup is
// lists/unFilterPopupForm.h; printing is lists/unGridSubFormPrint.cpp.
//
// User interface thread only.
#pragma once

#include "common/cuScheduler.h"
#include "common/cuTypes.h"
#include "common/cuVariant.h"
#include "engine/unQelField.h"
#include "engine/unQelIDs.h"
#include "engine/unQelTable.h"
#include "shell/base/unGridFormOptions.h"
#include "shell/base/unTabForms.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPainter;
class QStyleOptionViewItem;
class QTimer;

class TCustomComEdit;
class TFastFiltersBar;
class TGridColumn;
class TGridCommands;
class TGridFilter;
class TGridFilters;
class TGridFooter;
class TGridHeaderView;
class TGridModel;
class TGridSubForm;
class TGridTreeList;
class TPopItem;
class TPostProcTimer;
class TQelTable;
class TStringGridFilter;
class TViewItem;
struct TGridCellViewInfo;
class TExcelWriter;
class TWordWriter;
class TMacros;
struct TCellStyle;

// ---------------------------------------------------------------------------
// Columns

enum TGridSortOrder { soNone, soAscending, soDescending };
enum TGridSummaryKind { skNone, skSum, skCount, skAverage };

// A footer summary of a column.
struct TGridSummaryItem
{
    TGridSummaryKind Kind = skSum;
    QString Format;
    TAlignment Alignment = taLeftJustify;
};

// The data of one column, freed with the column.
struct TColumnData
{
    TQelField* Field = nullptr;
    TID TunedField;
    TGridSummaryItem* SummaryItem = nullptr;
};

// The in-place editor of a column (one delegate per kind).
enum TGridEditorKind {
    gekNone,
    gekPopup, // the lookup list
    gekSpin,
    gekImageCombo,
    gekText,
    gekLabel, // a colour swatch, never edited
    gekButton, // the prices cell
    gekCombo, // predefined values
    gekMemo,
    gekCurrency,
    gekDate,
    gekTime,
    gekCheck,
};
constexpr int GridEditorKindCount = gekCheck + 1;

enum TGridValueType { gvtUnchanged, gvtString, gvtInteger, gvtFloat, gvtCurrency, gvtDateTime, gvtBoolean };
// The check made on a typed value before it is written.
enum TGridValueCheck { gvcNone, gvcNumber, gvcInteger };
// How the display text of a cell is made.
enum TGridDisplayKind {
    gdkValue, // the display value as it is
    gdkPercent, // "%" appended
    gdkTimeSeconds, // "h:mm:ss" / "mm:ss"
    gdkFileSize,
    gdkGroupedInteger,
    gdkPhone, // the field's own display text
    gdkCurrency, // the display format
    gdkDate, // "dd.mm.yyyy"
    gdkTime, // hours and minutes, with seconds when asked
    gdkColor,
    gdkPassword, // masked
};
// When the edit buttons of a column show.
enum TGridEditButtons { gebDefault, gebFocusedCellOnly, gebNever };

struct TGridEnumItem
{
    int Value = 0;
    int ImageIndex = -1;
    QString Text;
};

class TGridColumn
{
public:
    explicit TGridColumn(TQelField* AField);
    ~TGridColumn();
    TGridColumn(const TGridColumn&) = delete;
    TGridColumn& operator=(const TGridColumn&) = delete;

    TColumnData Data;
    QString Caption;
    int ImageIndex = -1;
    // The header hint.
    QString StatusHint;
    bool Visible = false;
    int Width = 100;
    TGridSortOrder SortOrder = soNone;
    // Position among the sorted columns; -1 when not sorted.
    int SortIndex = -1;
    // In the left fixed band.
    bool Fixed = false;
    bool Sizable = true;
    bool Sortable = true;

    TGridEditorKind EditorKind = gekText;
    TGridValueType ValueType = gvtUnchanged;
    TGridValueCheck ValueCheck = gvcNone;
    TGridDisplayKind DisplayKind = gdkValue;
    TGridEditButtons EditButtons = gebDefault;
    bool EditReadOnly = false;
    TAlignment Alignment = taLeftJustify;
    bool PasswordEcho = false;
    // 0 as typed, 1 upper case, 2 lower case.
    int CharCase = 0;
    QStringList Items;
    std::vector<TGridEnumItem> EnumItems;
    bool HasMinValue = false;
    bool HasMaxValue = false;
    int MinValue = 0;
    int MaxValue = 0;
    QString DisplayFormat;
    bool AutoPost = false;
    bool TimeWithSeconds = false;
    // The currency-name field shown as a column, for the amount's text.
    TQelField* CurrencyNameField = nullptr;

    TQelField* Field() const { return Data.Field; }
    TGridSummaryItem* SummaryItem() const { return Data.SummaryItem; }
    void SetSummaryItem(std::unique_ptr<TGridSummaryItem> AItem);

private:
    std::unique_ptr<TGridSummaryItem> FSummaryItem;
};

// ---------------------------------------------------------------------------
// Nodes and the item model

struct TGridNode
{
    int RecordIndex = -1;
    TGridNode* Parent = nullptr;
    // Position among the parent's children.
    int Row = 0;
    std::vector<std::unique_ptr<TGridNode>> Children;
    // The values of the sorted columns, in sort order.
    std::vector<Variant> SortKeys;
    // The record's identifier when the row was filled. The record index
    // names another record once the table numbers its records anew (a
    // delete, a reload) until the next fill; the identifier still names
    // the row's own.
    TID ID;

    int Level() const;
};

// The item model of the grid: rows are nodes, columns the grid's columns
// (hidden ones included). Cells come from the grid.
class TGridModel : public QAbstractItemModel
{
    friend class TGridSubForm;

public:
    explicit TGridModel(TGridSubForm* AGrid);
    ~TGridModel() override;

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& AChild) const override;
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole = Qt::EditRole) override;
    QVariant headerData(
        int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

    TGridNode* Root() { return &FRoot; }
    // The node of an index; the root for an invalid one.
    TGridNode* NodeOf(const QModelIndex& AIndex) const;
    QModelIndex IndexOf(const TGridNode* ANode, int AColumn = 0) const;
    // Every node below the root.
    int NodeCount() const { return FNodeCount; }

private:
    TGridSubForm* FGrid;
    TGridNode FRoot;
    int FNodeCount = 0;
};

// The tree list of the grid.
class TGridTreeList : public QTreeView
{
    friend class TGridSubForm;

public:
    explicit TGridTreeList(TGridSubForm* AGrid);
    TGridSubForm* Grid() const { return FGrid; }
    TGridHeaderView* Header() const;
    // The first node on screen, or nullptr.
    TGridNode* TopNode() const;
    // Closes an open editor without writing it.
    void closeEditorForGrid(QWidget* AEditor);
    // An in-place editor is open.
    bool Editing() const { return state() == EditingState; }

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;
    void currentChanged(const QModelIndex& ACurrent, const QModelIndex& APrevious) override;
    void selectionChanged(const QItemSelection& ASelected, const QItemSelection& ADeselected) override;
    void drawRow(
        QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    void resizeEvent(QResizeEvent* AEvent) override;
    bool edit(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent) override;

private:
    TGridSubForm* FGrid;
};

// The column header: draws the filter and reset buttons, classifies
// presses and acts on release over the same column.
class TGridHeaderView : public QHeaderView
{
public:
    explicit TGridHeaderView(TGridSubForm* AGrid, QWidget* AParent);

    // What a press at x (viewport coordinates) on the column hits.
    enum THit { hitNone, hitSort, hitFilter, hitReset };
    THit HitTest(int ALogicalIndex, int AX) const;

protected:
    void paintSection(QPainter* APainter, const QRect& ARect, int ALogicalIndex) const override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;

private:
    TGridSubForm* FGrid;
};

// The footer: one cell per visible column, aligned to the header sections.
class TGridFooter : public QWidget
{
public:
    explicit TGridFooter(TGridSubForm* AGrid);
    QSize sizeHint() const override;
    // The text of a column's footer cell.
    QString CellText(int ALogicalIndex) const;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;

private:
    TGridSubForm* FGrid;
};

// The in-place editor and painter of the cells of one editor kind.
class TGridCellDelegate : public QStyledItemDelegate
{
public:
    TGridCellDelegate(TGridSubForm* AGrid, TGridEditorKind AKind);

    QWidget* createEditor(
        QWidget* AParent, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override;
    void setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const override;
    void paint(
        QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

    // The check of the typed text; the message when it fails, else empty.
    static QString CheckText(TGridValueCheck ACheck, const QString& AText);

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void PaintCell(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const;
    // The font colour and style of the record: its own colouring, grey for
    // an archived record, the marks of the record and of the record its
    // field links to.
    TQelTableColoringAttribs RecordColoring(TGridNode* ANode, TQelField* AField) const;
    // A sorted column is drawn a shade darker when the settings ask for it
    // and more than one column shows.
    void DarkenSortedColumn(TGridCellViewInfo& AInfo, TGridColumn* AColumn) const;
    // A line under the last row of each group of equal values of the first
    // sort column, when sorting by it groups rows. True when the cell is
    // left blank: a required date that repeats the row above.
    bool PaintGroupBoundary(QPainter* APainter, const QStyleOptionViewItem& AOption,
        const QModelIndex& AIndex, TGridNode* ANode, TGridColumn* AColumn) const;
    // The value: a colour swatch, else the text (with the week day after a
    // date when the settings show it). The text's margin and colour stay in
    // AOption for the decorations painted after it.
    void PaintContent(QPainter* APainter, QStyleOptionViewItem& AOption, const QModelIndex& AIndex,
        TGridNode* ANode, TGridColumn* AColumn, const QColor& AFontColor) const;
    void PaintWeekDay(QPainter* APainter, const QStyleOptionViewItem& AOption, TGridNode* ANode,
        TGridColumn* AColumn) const;
    // A line under the last row of each root node's subtree.
    void PaintRootNodeLine(
        QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const;
    // The cell's notes in grey after its text.
    static void PaintNotes(QPainter* APainter, const QStyleOptionViewItem& AOption, const QString& ANotes);
    // In the focused row, a stroke under a value that links to a record the
    // user may open.
    void PaintLinkMarker(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex,
        TGridNode* ANode, TQelField* AField, const QColor& AFontColor) const;

    TGridSubForm* FGrid;
    TGridEditorKind FKind;
    // While the failed check's message is open: the editor losing its
    // focus to the message is no second attempt to leave it.
    int FCheckMessageShown = 0;
};

// ---------------------------------------------------------------------------
// The grid

struct TGridSubFormGetCellOptions
{
    // Drawn after the cell text.
    QString Notes;
    // The cell's style (the shared content style by default).
    const TCellStyle* Style = nullptr;
};

enum TDrawStage { dsBeforeDraw, dsAfterDraw };

// What a data cell is drawn with (OnDrawCell).
struct TGridCellViewInfo
{
    TGridNode* Node = nullptr;
    TGridColumn* Column = nullptr;
    QRect Bounds;
    QString Text;
    bool Selected = false;
    bool Focused = false;
    QColor Background;
    QColor FontColor;
};

using TGridSubFormFieldToShowProc = std::function<void(TQelField* AField, bool& AShow)>;
using TGridSubFormFilterFieldToShowEvent
    = std::function<void(TGridSubForm* ASender, TQelField* AField, bool& AShow)>;
using TGridSubFormNotifyEvent = std::function<void(TGridSubForm* ASender)>;
using TGridSubFormFieldEvent = std::function<void(TGridSubForm* ASender, TQelField* AField)>;
using TGridSubFormCanEditCellEvent
    = std::function<void(TGridSubForm* ASender, TQelField* AField, bool& ACanEdit)>;
using TGridSubFormDeletedEvent = std::function<void(TGridSubForm* ASender, const TIDs& ARecords)>;
using TGridSubFormDragDropEvent
    = std::function<void(TGridSubForm* ASender, QObject* ASource, int AX, int AY)>;
using TGridSubFormDragOverEvent
    = std::function<void(TGridSubForm* ASender, QObject* ASource, int AX, int AY, int AState, bool& AAccept)>;
using TGridSubFormDrawCellEvent = std::function<void(TGridSubForm* ASender, TDrawStage ADrawStage,
    QPainter* ACanvas, TGridCellViewInfo& AViewInfo, bool& ADone)>;
using TGridSubFormEditValueChangeEvent
    = std::function<void(TGridSubForm* ASender, TQelField* AField, const Variant& ANewValue)>;
using TGridSubFormFillMacrosEvent = std::function<void(TGridSubForm* ASender, TMacros* AMacros)>;
using TGridSubFormGetCellOptionsEvent
    = std::function<void(TGridSubForm* ASender, TQelField* AField, TGridSubFormGetCellOptions& ACellOptions)>;
using TGridSubFormInitValueEvent
    = std::function<void(TGridSubForm* ASender, TQelField* AField, Variant& AValue)>;
using TGridSubFormKeyPressEvent = std::function<void(TGridSubForm* ASender, QChar& AKey)>;
using TGridSubFormMouseEvent = std::function<void(
    TGridSubForm* ASender, Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, int AX, int AY)>;

class TGridSubForm : public QWidget,
                     public ITabForm,
                     public ITabFormEditing,
                     public ITabFormStatus,
                     public ITabFormSettings
{
    friend class TGridModel;
    friend class TGridTreeList;
    friend class TGridHeaderView;
    friend class TGridFooter;
    friend class TGridCellDelegate;
    friend class TGridCommands;

public:
    explicit TGridSubForm(QWidget* AParent = nullptr);
    ~TGridSubForm() override;

    // -- Set-up
    // The grid of a view item: options = AIncludeOptions + the item's -
    // AExcludeOptions; the item's commands, filters and events.
    void Initialize(TViewItem* AItem, TGridSubFormFieldToShowProc AFieldToShow = nullptr,
        const TID& ATunedTable = TID(), const TGridFormOptions& AIncludeOptions = {},
        const TGridFormOptions& AExcludeOptions = {});
    // The grid of a table with its description as the info text.
    void Initialize(TQelTable* ATable, const TGridFormOptions& AOptions,
        TGridSubFormFieldToShowProc AFieldToShow = nullptr, const TID& ATunedTable = TID());
    void InitializeEx(const QString& AInfo, TQelTable* ATable, const TGridFormOptions& AOptions,
        TGridSubFormFieldToShowProc AFieldToShow = nullptr,
        TGridSubFormFilterFieldToShowEvent AOnFilterFieldToShow = nullptr, const TID& ATunedTable = TID());

    // -- Properties
    TQelTable* Table() const { return FTable; }
    TQelTable* TriggersBaseTable() const { return FTriggersBaseTable; }
    void SetTriggersBaseTable(TQelTable* AValue) { FTriggersBaseTable = AValue; }
    const TID& TunedTable() const { return FTunedTable; }
    const TGridFormOptions& Options() const { return FOptions; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue);
    bool MultiSelect() const;
    bool FormShowing() const { return FFormShowing; }
    QString FormStatus() { return GetFormStatus(); }
    TGridFilters* GridFilters() const { return FGridFilters; }
    TGridFilter* PeriodGridFilter() const { return FPeriodGridFilter; }
    const QString& PrintStoreName() const { return FPrintStoreName; }
    void SetPrintStoreName(const QString& AValue) { FPrintStoreName = AValue; }
    // The selected records in selection order (a focused row alone is no
    // selection); with gfoKeepHiddenSelected the hidden selected ones after.
    TIDs SelectedIDs();
    // Selects exactly the nodes of the identifiers; the last one's node is
    // focused first.
    void SetSelectedIDs(const TIDs& AValue);
    int SelectedCount();
    // Every node's record identifier in tree order.
    TIDs VisibleIDs();
    bool SkipSelectRecordOnFirstShowing() const { return FSkipSelectRecordOnFirstShowing; }
    void SetSkipSelectRecordOnFirstShowing(bool AValue) { FSkipSelectRecordOnFirstShowing = AValue; }
    // Adds a reference filter on "ID" with the identifiers (include mode)
    // of the kind (a TGridFilterKind): the way the search page and the
    // main window's identifier form list given records.
    TGridFilter* AddIDs(const TIDs& AIDs, int AKind = 0);

    // -- Columns
    TGridColumn* FieldToColumn(TQelField* AField) const;
    TColumnData* GetColumnData(TGridColumn* AColumn) const { return AColumn ? &AColumn->Data : nullptr; }
    int ColumnCount() const { return int(FColumns.size()); }
    TGridColumn* Columns(int AIndex) const { return FColumns.at(size_t(AIndex)).get(); }
    int ColumnIndex(const TGridColumn* AColumn) const;
    void SetEditingCell(TQelField* AField);
    void SetSortFields(const std::vector<TQelField*>& AFields);
    // The sort of a column (the header's cycle ends here).
    void SetColumnSortOrder(TGridColumn* AColumn, TGridSortOrder AOrder, bool AAddToSort);
    // The sorted columns in sort order.
    std::vector<TGridColumn*> SortedColumns() const;
    void FullCollapse();
    // The field the grid works with for a column's field.
    static TQelField* ResolvedField(TQelField* AField);
    bool FooterVisible() const;
    // The footer text of a column ("" without a summary item).
    QString FooterText(TGridColumn* AColumn);

    // -- Filling and selection
    // Refills the rows from the table. Asked for from inside a nested event
    // loop of a running command (see BeginCommand), it waits until the
    // command ends.
    void Fill(bool AMoreStrictFilterCondition);
    // A command of the grid runs from Begin to End (the commands unit brackets
    // every action, caller command and double click). A command may wait in
    // a nested event loop (a progress window letting events through, a modal
    // dialog or message box, a handler's own loop); a refill or a column
    // rebuild asked for from inside such a loop (a table change notification,
    // a filter's timer) would free the rows and columns the command still
    // works on: it waits, and runs when the command ends. A command run
    // from inside another's loop (an item of a menu the first one opened)
    // counts its own loops only; a refill it left waiting runs when the
    // outer command ends.
    void BeginCommand();
    void EndCommand();
    // A refill is waiting for the running command to end.
    bool RefillWaiting() const { return FRefillWaiting || FColumnsUpdateWaiting; }
    TGridNode* FindNodeByRecordIndex(int AIndex);
    // The node of the record with the identifier, or nullptr.
    TGridNode* FindNodeByID(const TID& AID);
    TGridNode* FocusedNode() const;
    void SetFocusedNode(TGridNode* ANode);
    void MakeCurrentVisible();
    void SelectAll();
    void SelectFirstRecord();
    void SelectLastRecord();
    void SelectNextRecord();
    void SelectPrevRecord();
    void InvertSelection();
    void ResetUserFilters();
    // The nodes in tree order.
    std::vector<TGridNode*> AllNodes() const;
    int NodeCount() const;
    // The record identifier of a node ("" when out of range).
    TID NodeID(const TGridNode* ANode);
    // The display text of a cell as the grid shows it.
    QString CellText(TGridNode* ANode, TGridColumn* AColumn);
    // The table and records a reference field links to at a node's record.
    void LinkAt(TGridNode* ANode, TQelField* AField, TQelTable*& ARefTo, TIDs& AIDs);
    // Whether the cells are editable in place, and this cell.
    bool CellsEditable() const { return FCellsEditable; }
    bool CellEditable(TGridNode* ANode, TGridColumn* AColumn);
    // After a change that was refused and taken back: the table's current
    // record is AID again when the table holds it, and the grid's row with
    // it. Nothing while a record is being edited or added, nor for an
    // empty AID; never raises (a failure is logged).
    void ReturnToRecord(const TID& AID);
    // Re-applies the edit mode (the commands unit calls it when the
    // editing action toggles).
    void UpdateEditMode();
    // The records edit mode (the checked state of the editing action).
    bool EditingChecked() const { return FEditingChecked; }
    void SetEditingChecked(bool AValue);
    bool ShowMinorFields() const { return FShowMinorFields; }
    void SetShowMinorFields(bool AValue);
    // The columns again: visibility, set-up, quick filters, refill.
    void UpdateColumns(bool AWithFastFilters);

    // -- Page interfaces
    bool GetFormShowing() override { return FFormShowing; }
    void SetFormShowing(bool AValue) override;
    void Cancel() override;
    void Post() override;
    QString GetFormStatus() override;
    TPageNotifyEvent GetOnFormStatusChange() override { return OnFormStatusChange; }
    void SetOnFormStatusChange(TPageNotifyEvent AEvent) override { OnFormStatusChange = std::move(AEvent); }
    void SettingsChange() override;

    // -- Printing (lists/unGridSubFormPrint.cpp)
    // Prints the records shown, in grid order, after the user chose the
    // columns: a text document or a spreadsheet by the setting PrintView.
    void PrintRecords();
    // The text document's table of the fields with ARowCount rows below
    // its head of (cut) bold captions.
    static void PrintRecordsAddTable(TWordWriter* AWord, const std::vector<TQelField*>& AFields,
        int ARowCount, bool AWidthToPage, bool ABorders);
    // The spreadsheet's head: the captions in bold from the active cell on.
    static void PrintRecordsBeginTable(TExcelWriter* AExcel, const std::vector<TQelField*>& AFields);
    // The current record's cells (exactly one writer is given).
    static void PrintRecordsPrintCurrent(
        TWordWriter* AWord, TExcelWriter* AExcel, const std::vector<TQelField*>& AFields);

    // -- Commands (the actions, the bar and the menus: TGridCommands)
    // Appends a command; its control is made when the grid is first shown.
    // Answers the command's index.
    int AddCommand(const TCommand& ACommand);
    int AddCommand(const QString& ACaption, const QString& AHint, int AImageIndex,
        TCommandClickEvent AOnClick, TCommandPlace APlace, TCommandOptions AOptions = {},
        QMenu* ADropDownMenu = nullptr, void* AData = nullptr);
    // The same with the place cpMenuItem.
    int AddMenuItemCommand(const TCommand& ACommand);
    int AddMenuItemCommand(const QString& ACaption, int AImageIndex, TCommandClickEvent AOnClick,
        TCommandOptions AOptions = {}, void* AData = nullptr);
    const std::vector<TCommand>& Commands() const { return FCommands; }
    TGridCommands* GridCommands() const { return FGridCommands; }
    void UpdateCommands();
    // Executes the edit mode action when it is visible, enabled and off.
    void StartEditing();

    // -- Parts
    TGridTreeList* TreeList = nullptr;
    TGridModel* Model() const { return FModel; }
    TGridHeaderView* Header() const { return FHeader; }
    TGridFooter* Footer() const { return FFooter; }
    // The left fixed band: a second view on the same model and selection,
    // nullptr until a fixed column exists.
    QTreeView* FixedBand() const { return FFixedBand; }
    TCustomComEdit* SearchBox() const;
    QWidget* ResetFilterBar() const;
    QWidget* InfoBar() const;
    QWidget* TopPanel() const { return FPanel; }
    // Room kept free at the right end of the top panel for a host's tools.
    int TopPanelRightMargin() const { return FTopPanelRightMargin; }
    void SetTopPanelRightMargin(int AValue);
    TFastFiltersBar* FastFiltersBar() const { return FFastFiltersBar; }
    TScheduledCall* FilterTimer() const { return FFilterTimer.get(); }
    // Refills at once when a filter change waits for the filter timer (the
    // user typing in the search box), as the timer would.
    void ApplyWaitingFilter();
    QWidget* LoadingLabel() const;
    // What shows in place of the rows while the table could not be read
    // when the grid was to show (the refusal and a button that tries
    // again); nullptr until a refusal first came.
    QWidget* NotOpenPanel() const { return FNotOpenPanel; }
    // The table could not be read when the grid was last to show: the grid
    // holds no reference on it and shows the refusal instead of its rows.
    bool NotOpen() const { return FNotOpenPanel && !FNotOpenPanel->isHidden(); }
    TStringGridFilter* TextGridFilter() const { return FTextGridFilter; }
    TQelField* PeriodStartField() const { return FPeriodStartField; }
    TQelField* PeriodFinishField() const { return FPeriodFinishField; }
    int FilledVersion() const { return FFilledVersion; }
    const TIDs& HiddenSelected() const { return FHiddenSelected; }
    // Fields whose hidden column still gets values (sorted by it).
    const std::vector<TQelField*>& FillHiddenFields() const { return FFillHiddenFields; }
    // How many fills ran (tests and benchmarks).
    int FillCount() const { return FFillCount; }
    // The lookup list of the popup cells, nullptr until first needed.
    QListWidget* LookupListBox() const { return FLookupListBox; }
    // Refills the lookup list for the focused cell and selects its value
    // (the popup's init handler).
    void TreeListColumnLookupPopup(TGridColumn* AColumn, TGridNode* ANode);
    // Applies the selected item of the lookup list to the focused cell.
    void LookupListApply();
    void SetLookupEditor(QWidget* AEditor);
    // The open popup-cell editor, or nullptr.
    QWidget* FocusedEditor() const;
    // The action list (its actions run only while the grid is shown) and
    // its two checkable actions that drive the edit mode and the minor
    // fields.
    QObject* ActionList() const { return FActionList; }
    QAction* acEditing() const { return FacEditing; }
    QAction* acShowMinorFields() const { return FacShowMinorFields; }

    std::vector<TQelField*> AddingInitialValuesFields;
    std::vector<Variant> AddingInitialValues;
    std::vector<TQelField*> AddingCopyInitialValuesFields;
    std::vector<Variant> AddingCopyInitialValues;

    // -- Events
    TGridAddingEvent OnAdding;
    TGridBeforeDeletingEvent OnBeforeDeleting;
    TGridSubFormCanEditCellEvent OnCanEditCell;
    TGridSubFormFieldEvent OnCellClick;
    TGridSubFormFieldEvent OnCellDblClick;
    TGridSubFormDeletedEvent OnDeleted;
    TGridDeletingEvent OnDeleting;
    TGridSubFormDragDropEvent OnDragDrop;
    TGridSubFormDragOverEvent OnDragOver;
    TGridSubFormDrawCellEvent OnDrawCell;
    TGridHandledEvent OnEditing;
    TGridSubFormEditValueChangeEvent OnEditValueChange;
    TGridSubFormFillMacrosEvent OnFillMacros;
    TPageNotifyEvent OnFormStatusChange;
    TGridSubFormGetCellOptionsEvent OnGetCellOptions;
    TGridHandledEvent OnImporting;
    TGridSubFormInitValueEvent OnInitValue;
    TGridPrintEvent OnPrint;
    TGridSubFormNotifyEvent OnRecordCountChange;
    TGridSubFormNotifyEvent OnSelect;
    TGridSubFormNotifyEvent OnTreeListEnter;
    TGridSubFormNotifyEvent OnTreeListExit;
    TGridSubFormKeyPressEvent OnTreeListKeyPress;
    TGridSubFormMouseEvent OnTreeListMouseDown;
    TGridSubFormMouseEvent OnTreeListMouseUp;
    TGridUpdateCommandEvent OnUpdateCommand;
    TGridNotifyEvent OnUpdateCommands;

    // The style of a cell (before OnGetCellOptions changes it, after).
    TGridSubFormGetCellOptions GetCellOptions(TGridNode* ANode, TGridColumn* AColumn);
    // The column a mouse press on the header marked, cleared on release.
    TGridColumn* PressedColumn() const { return FPressedColumn; }
    TGridColumn* HotColumn() const { return FHotColumn; }
    // The user filter of a column's resolved field, or nullptr.
    TGridFilter* ColumnUserFilter(TGridColumn* AColumn) const;
    // Whether header filters are offered for the column.
    bool ColumnHeaderFilterAllowed(TGridColumn* AColumn) const;
    // The open column filter popup and its column, nullptr when none.
    QWidget* FilterPopupForm() const { return FFilterPopupForm; }
    TGridColumn* FilterPopupColumn() const { return FFilterPopupForm ? FFilterPopupColumn : nullptr; }
    // The footer click: the summary over every node ("" when none).
    QString ComputeFooterSummary(TGridColumn* AColumn);

    // A left click on a header caption: the sort cycle (none, ascending,
    // descending, ascending); Ctrl removes the column's sort, Shift adds it
    // to the sort columns.
    void HeaderSortClick(TGridColumn* AColumn, Qt::KeyboardModifiers AModifiers);

    // Grouping rule: whether sorting by the field groups rows.
    bool FieldGroups(TQelField* AField) const;

protected:
    void showEvent(QShowEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    // Creation.
    void CreateTreeList();
    // Visibility rule.
    void GetStdFields(
        std::vector<TQelField*>& AVisible, std::vector<TQelField*>& AFastFilters, bool AWithFastFilters);
    bool DefaultFieldVisible(TQelField* AField) const;
    TGridColumn* CreateColumn(TQelField* AField, bool AVisible);
    void FreeColumn(TGridColumn* AColumn);
    void SetupColumn(TGridColumn* AColumn, bool ADefaultWidth);
    // The value type, editor and display of a column by its field's class
    // and options; a lookup field the user may write gets the popup list.
    void SetupColumnEditor(TGridColumn* AColumn, bool AWritable);
    void UpdateFastFilters(const std::vector<TQelField*>& AFields);
    void ApplyColumnsToView();
    // The width that shows a date's, a time's or a phone's longest usual
    // value (with the week day when the settings show it) at the grid's font.
    int UsualValueWidth(TQelField* AField) const;
    // The width the view's style lays a cell of the text out in at the
    // grid's font, with an image of AImage's size before it when that is
    // not empty: the style's margins and the cell's own (2 + 2, see the
    // painting of the content) included.
    int CellWidth(const QString& AText, const QSize& AImage = QSize()) const;
    // The room the record's image takes in the first scrolling column.
    int RecordImageWidth() const;
    void UpdateFooter();
    QString ComputeFooterText(TGridColumn* AColumn);
    void BeginTreeListUpdate();
    void EndTreeListUpdate();

    // Fill.
    bool RecordAcceptable(int ARecordIndex, bool AActuality, TDateTime AToday);
    void FillTree(bool AActuality, TDateTime AToday);
    void FillFlat(bool AActuality, TDateTime AToday);
    void FillStricter();
    void PrepareWholeColumnFields();
    void ComputeSortKeys(TGridNode* ANode);
    void SortNodes();
    void SortChildren(TGridNode* ANode);
    int CompareNodes(const TGridNode* A, const TGridNode* B) const;
    void RenumberChildren(TGridNode* ANode);
    void DeferredFirstFill();
    void DeferredFirstFillProc(TPostProcTimer* ASender);
    void TreeListRelayout(TPostProcTimer* ASender);
    void FirstShowSelect();
    void RecountNodes();
    // What the rows show the user, to keep while they are built anew or
    // reordered: the current row when it is in sight, and its height in the
    // view; the records of the rows in their order and which of them is on
    // top.
    struct TViewAnchor
    {
        TID Current;
        int CurrentOffset = 0;
        std::vector<TID> Order;
        size_t Top = 0;
    };
    // Read from the rows as the view lays them out now (without the rows'
    // order when AWithOrder is false). The node identifiers make it right
    // also while the rows are stale (their record indexes name other
    // records).
    TViewAnchor ViewAnchor(bool AWithOrder = true) const;
    // After the rows were built anew: the current row that was in sight at
    // its height again, as far as the list allows; else the record that
    // was on top on top again, or, when it is gone, the nearest one of the
    // rows around it that remained (the one before first).
    void RestoreViewAnchor(const TViewAnchor& AAnchor);
    // Scrolls the rows so that the row of ANode stands AOffset pixels below
    // the top of the view, as far as the list allows; false (nothing done)
    // when the row is not laid out (under a collapsed parent).
    bool PlaceRow(TGridNode* ANode, int AOffset);
    // The rectangle of the row of the index in the grid's viewport, also
    // when its column stands in the frozen band (hidden in the grid);
    // empty for a row that is not laid out (under a collapsed parent).
    QRect RowRect(const QModelIndex& AIndex) const;
    // The refill after a change of the table: the view stays as the user
    // saw it (RestoreViewAnchor); only a record that became current there
    // is scrolled into sight.
    void RefillAfterChange();
    // The frozen band's rows take the grid's height: the band has no
    // horizontal scroll bar, so under the grid's bar it leaves that much
    // room empty, and both scroll over one range.
    void FitFixedBand();
    // A refill asked for now must wait for the running command to end.
    bool RefillMustWait() const;
    void RunWaitingRefill();

    // Cells.
    QVariant CellData(TGridNode* ANode, int AColumn, int ARole);
    bool SetCellData(TGridNode* ANode, int AColumn, const QVariant& AValue);
    QString DisplayText(TGridColumn* AColumn, const Variant& AValue);
    Variant ReadCellValue(TGridNode* ANode, TGridColumn* AColumn);
    void RewriteNode(TGridNode* ANode);

    // Table and filters.
    void TableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void TableChanged(const TQelTableChanges& AChanges);
    void FollowTableCurrentRecord();
    // Posts the table's pending record (the log line names the post). A
    // post the table refuses (a commit that is not written takes the
    // record back) leaves the row acted on current: the record edited, or
    // for a new record the row current before it (FRowBeforeAdding), never
    // the neighbour the taking back left the table on; the failure passes
    // on.
    void PostTable();
    void FiltersChanged(bool AMoreStrictFilterCondition);
    void FilterRemoved(TGridFilter* AFilter);
    // The user filter on exactly these fields, the search box's own filter
    // excepted (it may have a single field too).
    TGridFilter* FieldsUserFilter(const std::vector<TQelField*>& AFields) const;
    void BindFastFilterItems();
    void FilterTimerFired();
    void UpdateTextFilter();
    void SearchTextChanged();
    bool SearchBoxKey(QKeyEvent* AEvent);
    void SetPeriodGridFilter(TGridFilter* AFilter);
    void TellTableFilters(bool ATell);

    // Selection.
    void SelectionChanged();
    void FocusedNodeChanged();
    void ReportSelection();
    // The table refused to load (AText says why): the search box, the rows
    // and the footer give way to the refusal and a button that tries
    // again; HideNotOpen puts them back.
    void ShowNotOpen(const QString& AText);
    void HideNotOpen();
    void ClearHiddenSelected();
    void UpdateSelectionOrder(const QItemSelection& ASelected, const QItemSelection& ADeselected);

    // Header.
    void HeaderPressed(int ALogicalIndex, TGridHeaderView::THit AHit);
    void HeaderReleased(int ALogicalIndex, TGridHeaderView::THit AHit, Qt::KeyboardModifiers AModifiers);
    void ResetFilterBarClicked();
    // Drops the filter popup of the column below the header.
    void ColumnFilterPopup(TGridColumn* AColumn);
    void CellValueChanged(TGridNode* ANode, TGridColumn* AColumn, const Variant& AValue);
    // Unless the table is already editing or inserting: makes the record of
    // ANode current and begins its edit; a record the user may not change
    // raises its name and the reason, nothing begun.
    void EditNodeRecord(TGridNode* ANode);

    TQelTable* FTable = nullptr;
    TQelTable* FTriggersBaseTable = nullptr;
    TID FTunedTable;
    TGridFormOptions FOptions;
    bool FSkipSelectRecordOnFirstShowing = false;
    std::vector<TQelField*> FForceShowFields;
    std::vector<TQelField*> FForceHideFields;
    std::vector<TQelField*> FFillHiddenFields;
    bool FFormShowing = false;
    bool FFormShowed = false;
    TStringGridFilter* FTextGridFilter = nullptr;
    TGridFilter* FPeriodGridFilter = nullptr;
    TQelField* FPeriodStartField = nullptr;
    TQelField* FPeriodFinishField = nullptr;
    QLabel* FLoadingLabel = nullptr;
    QWidget* FBody = nullptr;
    QWidget* FNotOpenPanel = nullptr;
    QLabel* FNotOpenLabel = nullptr;
    // The parts the refusal hid, shown again when the table opens.
    std::vector<QPointer<QWidget>> FHiddenWhileNotOpen;
    TAddFormExecute FAddFormExecute;
    TEditFormExecute FEditFormExecute;
    TGridFilters* FGridFilters = nullptr;
    int FDelayedFilterApplying = 0;
    TFastFiltersBar* FFastFiltersBar = nullptr;
    std::vector<TCommand> FCommands;
    bool FReadOnly = false;
    QString FPrintStoreName;
    bool FLowLevelMode = false;
    bool FShowInactualRecords = false;
    TIDs FHiddenSelected;
    // The table's current record when an add in the grid began (the row a
    // refused new record returns to).
    TID FRowBeforeAdding;
    bool FFirstColumnWidthInited = false;
    int FSelectLockCount = 0;
    int FTableChangesLockCount = 0;
    int FTableTunedFieldsUpdating = 0;
    int FLockMakeCurrentVisible = 0;
    int FLockExitEditingMode = 0;
    int FFilledVersion = -1;
    // Taken when a column update resets the rows, put back by the fill that
    // follows it (or by the update's end when none does).
    std::optional<TViewAnchor> FPendingAnchor;
    QListWidget* FLookupListBox = nullptr;
    TDateTime FSelectionChangeDateTime = 0;
    TGridColumn* FLastHintColumn = nullptr;
    TGridColumn* FPressedColumn = nullptr;
    bool FPressedColumnPopupFilter = false;
    bool FPressedColumnResetFilter = false;
    TGridColumn* FHotColumn = nullptr;
    TGridColumn* FHeaderPopupMenuColumn = nullptr;

    TGridSubFormFilterFieldToShowEvent FOnFilterFieldToShow;
    std::vector<std::unique_ptr<TGridColumn>> FColumns;
    TGridModel* FModel = nullptr;
    TGridHeaderView* FHeader = nullptr;
    TGridFooter* FFooter = nullptr;
    QTreeView* FFixedBand = nullptr;
    QWidget* FPanel = nullptr;
    int FTopPanelRightMargin = 0;
    TCustomComEdit* FSearchBox = nullptr;
    QWidget* FInfoBar = nullptr;
    QWidget* FResetFilterBar = nullptr;
    std::unique_ptr<TScheduledCall> FFilterTimer;
    std::unique_ptr<TGridCellDelegate> FDelegates[GridEditorKindCount];
    // The frozen band's own painters: a delegate tells every view it serves
    // of its editors, and the band holds none.
    std::unique_ptr<TGridCellDelegate> FBandDelegates[GridEditorKindCount];
    // Record indexes of the selected nodes in selection order (indexes, not
    // nodes: a refill frees the nodes).
    std::vector<int> FSelectionOrder;
    bool FCellsEditable = false;
    bool FEditingChecked = false;
    bool FShowMinorFields = false;
    int FTreeListUpdating = 0;
    bool FReadingCells = false;
    int FFillCount = 0;
    bool FTextFilterNeedsFields = false;
    bool FFilling = false;
    // Parents of the last tree walk, expanded after the model reset.
    std::vector<TGridNode*> FTreeExpand;
    // The orders of the sorted columns while nodes are sorted.
    std::vector<TGridSortOrder> FSortOrders;
    bool FFillPending = false;
    // The event loop nesting at the start of each running command, the
    // innermost last.
    std::vector<int> FCommandLoopLevels;
    // A refill (a column rebuild) asked for inside a command's nested loop.
    bool FRefillWaiting = false;
    bool FColumnsUpdateWaiting = false;
    QHash<TGridColumn*, QString> FFooterTexts;
    bool FApplyingColumns = false;
    TGridCommands* FGridCommands = nullptr;
    QObject* FActionList = nullptr;
    QAction* FacEditing = nullptr;
    QAction* FacShowMinorFields = nullptr;
    // The editor the lookup list applies to.
    QPointer<QWidget> FLookupEditor;
    QPointer<QWidget> FFilterPopupForm;
    TGridColumn* FFilterPopupColumn = nullptr;
};
