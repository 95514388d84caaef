// What the user can do with the records of a grid: the actions (al1), the
// command bar, the "More" menu and the column header menu, the keys and the
// double click of the tree list, the commands callers add, and the work of
// every action (add, add a copy, edit, edit mode, minor fields, delete,
// unite, archive, load archives, import, the selection and filter actions).
//
// Keys come through the grid's key handling (TreeListKeyDown), never as
// QAction shortcuts: a shortcut text is a literal part of a caption or hint.
// An action runs only while the grid is showing and the action is enabled
// (ActionEnabled: an invisible action keeps the enabled state it was given).
//
// Printing, filling a column by value and importing belong to later units:
// they reach the grid through GridCommandHooks(); while a hook is unset its
// action or menu item stays disabled.
//
// User interface thread only.
#pragma once

#include "common/cuDateUtils.h"
#include "engine/unQelIDs.h"
#include "shell/base/unGridFormOptions.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <vector>

class QAbstractItemView;
class QAction;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class TButtonsControl;
class TCustomAction;
class TDifButton;
class TGridColumn;
class TGridSubForm;
class TQelField;
class TQelTable;

// ---------------------------------------------------------------------------
// Hooks of later units

// Prints the grid's list.
using TGridPrintProc = std::function<void(TGridSubForm* AGrid)>;
// The fill-by-value dialog: True when the field was filled for the records.
using TGridFillByValueProc
    = std::function<bool(const QString& ACaption, TQelField* AField, const TIDs& ARecords)>;
// The import wizard for the table: True when it ran; the records it added.
using TGridImportProc = std::function<bool(TQelTable* ATable, TIDs& AAddedRecords)>;

struct TGridCommandHooks
{
    TGridPrintProc Print;
    TGridFillByValueProc FillByValue;
    TGridImportProc Import;
};
// Installs the hooks (empty members: unset) and returns those before.
TGridCommandHooks SetGridCommandHooks(TGridCommandHooks AHooks);
const TGridCommandHooks& GridCommandHooks();

// ---------------------------------------------------------------------------
// Free functions

// The delete confirmation of records of the table (also the record
// card's): True when the user answered OK.
bool ConfirmDeleteRecords(TQelTable* ATable, const TIDs& AIDs);

// Tells the user which records a command left as they were because the
// user may not change them (each "<name>: <reason>", as
// TQelTable::CurrentWriteRefusal gives it); nothing when ARefused is empty.
void ShowRecordsNotChanged(const QStringList& ARefused);

// The grid a command's sender belongs to: the sender when it is a grid;
// else, for a menu its popup component, for a menu item (an action) the
// menu it is on, for a command-bar button its bar; then the nearest grid
// holding that widget. nullptr when none.
TGridSubForm* FindSenderGridSubForm(QObject* ASender);

// ---------------------------------------------------------------------------
// The commands of one grid (owned by the grid)

class TGridCommands : public QObject
{
public:
    explicit TGridCommands(TGridSubForm* AGrid);
    ~TGridCommands() override;

    TGridSubForm* Grid() const { return FGrid; }

    // -- Actions (children of al1)
    QObject* al1 = nullptr;
    TCustomAction* acAdd = nullptr;
    TCustomAction* acEdit = nullptr;
    TCustomAction* acEditing = nullptr;
    TCustomAction* acShowMinorFields = nullptr;
    TCustomAction* acLoadArchives = nullptr;
    TCustomAction* acAddCopy = nullptr;
    TCustomAction* acImport = nullptr;
    TCustomAction* acUniteSelectedRecords = nullptr;
    TCustomAction* acDelete = nullptr;
    TCustomAction* acInvertSelection = nullptr;
    TCustomAction* acSelectAll = nullptr;
    TCustomAction* acHideSelected = nullptr;
    TCustomAction* acHideUnselected = nullptr;
    TCustomAction* acInvertFilter = nullptr;
    TCustomAction* acSortByDefault = nullptr;
    TCustomAction* acArchive = nullptr;
    TCustomAction* acPrint = nullptr;

    // -- Menus
    QMenu* pmMore = nullptr;
    QAction* miFirst = nullptr;
    QMenu* miAddits = nullptr;
    QAction* miAfterPrint = nullptr;
    QMenu* pmColumnHeader = nullptr;
    QAction* miCopyFieldMacro = nullptr;
    QAction* miFillByValue = nullptr;
    QAction* miShowInTable = nullptr;

    // -- The command bar (inside the grid's top panel)
    TButtonsControl* CommandBar() const { return FCommandBar; }
    TDifButton* MoreButton() const { return FMoreButton; }
    TDifButton* SeparatorButton() const { return FSeparatorButton; }
    TDifButton* LoadArchivesButton() const { return FLoadArchivesButton; }

    // -- Caller commands
    int AddCommand(const TCommand& ACommand);
    int CommandCount() const { return int(FControls.size()); }
    // The button (bar places) or the menu item (cpMenuItem) of a command;
    // nullptr until the grid was first shown.
    TDifButton* CommandButton(int AIndex) const;
    QAction* CommandMenuItem(int AIndex) const;

    // The enabled state an action was last given (also while invisible).
    static bool ActionEnabled(const QAction* AAction);
    // Runs the action's work when the grid is showing and the action is
    // enabled; True when it ran (errors are shown, not passed on).
    bool Execute(QAction* AAction);

    // -- Layout and state
    // Visibility of the actions and the command bar, once on the first show.
    void UpdateControls();
    void UpdateCommandButtons();
    // The load-archives action, on every show and after loading.
    void UpdateLoadArchives();
    // Enabled states of every action and command, the search box's place.
    void UpdateCommands();
    void CommandClick(int AIndex, QObject* ASender);
    // The search box right of the bar, then the quick-filter bar.
    void LayoutSearchBox();
    // Executes acEditing when it is visible, enabled and not checked.
    void StartEditing();

    // -- Input of the tree list (True when handled and swallowed)
    // Ctrl with a letter, Esc.
    bool TreeListKeyDown(QKeyEvent* AEvent);
    // After the grid's key-press event: Enter.
    bool TreeListKeyPress(QKeyEvent* AEvent);
    bool TreeListDoubleClick(QMouseEvent* AEvent, QAbstractItemView* AView = nullptr);
    // The column header menu for a column (AExec False: only prepared).
    void ColumnHeaderPopup(TGridColumn* AColumn, const QPoint& AGlobalPos, bool AExec = true);
    // The column the header menu was last opened for; nullptr once the
    // grid has freed that column.
    TGridColumn* HeaderMenuColumn() const;

    // -- The work of the actions
    void Add();
    void AddCopy();
    void Edit();
    void Editing();
    void ShowMinorFields();
    void Delete();
    void DeleteRecordsReal(const TIDs& AIDs);
    // After a delete that was refused (a commit not written takes the
    // records back): the records it was asked for that the table holds are
    // selected again when ASelected, the row ACurrent she was on current
    // when among them (else the last of them); without a selection ACurrent
    // is the current row again. Never the neighbour the delete moved to.
    void ReturnToRecordsAsked(const TIDs& AIDs, bool ASelected, const TID& ACurrent);
    void DeleteLinkedRecords(const TIDs& AIDs, TDateTime AActualTo);
    void UniteSelectedRecords();
    void Archive();
    void LoadArchives();
    void Import();
    void Print();
    void HideSelected();
    void HideUnselected();
    void InvertFilter();
    void SortByDefault();
    void SelectAll();
    void CopyFieldMacro();
    void FillByValue();
    void ShowInTable();
    // Opens the record's card through EditFormExecuteOrActivate.
    void OpenRecord(TQelTable* ATable, const TID& AID);

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    // Posts the grid, then lets OnAdding take the add (or the copy); true
    // when it did.
    bool AddingHandled(bool ACopy);
    TCustomAction* NewAction(const char* AName, const QString& ACaption, const QString& AHint,
        int AImageIndex, void (TGridCommands::*AWork)());
    void SetActionEnabled(QAction* AAction, bool AValue);
    TDifButton* AddActionButton(QAction* AAction);
    void AddCommandButton(int AIndex);
    void AddCommandMenuItem(int AIndex);
    bool HasEditHook() const;
    bool HasMinorFields() const;
    bool ClickCommandByKey(int AIndex);
    // The linked record of a double click; True when it opened something.
    bool OpenLinkedRecord(QMouseEvent* AEvent, QAbstractItemView* AView);
    void TariffEditor(TGridColumn* AColumn);
    // Picks one of several linked records of ATable in the selection
    // dialog; False when cancelled.
    bool SelectLinkedRecord(TQelTable* ATable, const TIDs& AIDs, TID& AID);

    TGridSubForm* FGrid;
    TButtonsControl* FCommandBar = nullptr;
    TDifButton* FMoreButton = nullptr;
    TDifButton* FSeparatorButton = nullptr;
    TDifButton* FLoadArchivesButton = nullptr;
    QAction* miAdditsAction = nullptr;
    struct TCommandControls
    {
        TDifButton* Button = nullptr;
        QPointer<QAction> MenuItem;
    };
    std::vector<TCommandControls> FControls;
    bool FControlsUpdated = false;
    std::vector<std::pair<QAction*, void (TGridCommands::*)()>> FWorks;
};
