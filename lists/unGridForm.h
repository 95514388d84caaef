// The record selection dialog: a modal window over one record grid in
// which the user picks one or several records of a table, creates a new
// one instead, or just looks at a list of records. The four entry
// functions create the dialog, run it modally and free it (with its grid)
// before they return.
//
// User interface thread only.
#pragma once

#include "common/ui/cuBaseForm.h"
#include "engine/unQelIDs.h"
#include "engine/unQelTable.h"
#include "lists/unGridSubForm.h"
#include "shell/base/unGridFormOptions.h"

#include <functional>

class QEvent;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;
class TGridForm;
class TQelTable;

// The class of the dialog an entry function creates: a factory of the
// dialog with the owner window. Empty: TGridForm itself.
using TGridFormClass = std::function<TGridForm*(QWidget* AOwner)>;
using TGridSubFormProc = std::function<void(TGridSubForm* AGrid)>;

// What a selection dialog is opened with; an empty record is all zeros.
struct TGridFormData
{
    TGridFormClass GridFormClass;
    // The text of the grid's info line.
    QString Info;
    TGridFormOptions Options;
    // An extra filter of the columns, applied after the dialog's own.
    TGridSubFormFieldToShowProc FieldToShow;
    // Called after the grid is initialised, before the dialog sets up its
    // buttons.
    TGridSubFormProc InitializingProc;
    // Called last, after the grid shows inside the dialog.
    TGridSubFormProc InitializedProc;
    // Replaces the table's add hook when a record is created from the
    // dialog.
    TAddFormExecute AddFormExecute;
    // Width limits of the dialog; 0: the default (460 and five sixths of
    // the screen).
    int MinWidth = 0;
    int MaxWidth = 0;

    // A dialog that shows records: the options as given.
    static TGridFormData CreateForGridForm(const TGridFormOptions& AOptions = {});
    // A selection dialog: the select-form options + AIncludeOptions -
    // AExcludeOptions; with AMultiSelect the info line tells how to pick
    // several records, otherwise gfoNoMultiSelect is added.
    static TGridFormData CreateForSelectForm(bool AMultiSelect = false,
        const TGridFormOptions& AIncludeOptions = {}, const TGridFormOptions& AExcludeOptions = {});
};

// The dialog. Modal results: 1 OK, 2 Cancel (also Esc and closing the
// window), 6 "Create new record", 8 Close.
class TGridForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TGridForm(QWidget* AOwner = nullptr);
    ~TGridForm() override;

    // Sets up the dialog and shows the grid inside it (the grid fills at
    // once when the options wait for the records).
    void Initialize(const QString& ACaption, TQelTable* ATable, const TGridFormData& AGridFormData,
        bool AShowSelectAllButton, bool AShowAddNewButton);

    TGridSubForm* GridSubForm() const { return FGridSubForm; }
    const TGridFormData& GridFormData() const { return FGridFormData; }

    // Asks for a preselection when the dialog shows: none, one (the table
    // moves to it; no error when missing) or several identifiers.
    void SetIDsToSelect(const TIDs& AIDs);
    // Asks for the first record to be selected when the dialog shows.
    void SetSelectFirstRecord(bool AValue);
    bool NeedSelectOnShow() const { return FNeedSelectOnShow; }

    // The text of the selected-count label for a count.
    virtual QString GetSelectedCountText(int ACount) const;
    // Enables and defaults the buttons after a selection change.
    void UpdateButtons();
    // The width and height the dialog takes when it shows.
    QSize CalcShowSize() const;
    int MinWidth() const { return FMinWidth; }
    bool MarksColumnVisible() const { return FMarksColumnVisible; }
    bool NotesColumnVisible() const { return FNotesColumnVisible; }
    int MaxWidth() const { return FMaxWidth; }

    // The Esc rule: cancels the grid's insert or edit, else clears a
    // focused non-empty search box (both swallow the key), else closes
    // with 2. Answers whether the key was handled.
    bool EscapePressed();

    // Parts of the layout (created in the constructor).
    QWidget* pn1 = nullptr;
    QLabel* lbSelectedCount = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btClose = nullptr;
    QWidget* pnTools = nullptr;
    QPushButton* btNew = nullptr;
    QRadioButton* rb1 = nullptr;
    QRadioButton* rb2 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;
    void reject() override;

private:
    // Sets the grid's user Boolean filter on IsCompany to rb2's state.
    void CompanyFilterClick();
    void PlaceButtons();
    void ApplyPendingSelection();
    void GridCellDblClick();
    // Enter in the search box of a selection dialog: OK when a record is
    // selected.
    void SearchBoxEnter();

    TGridSubForm* FGridSubForm = nullptr;
    TGridFormData FGridFormData;
    bool FNeedSelectOnShow = false;
    bool FSelectFirstRecord = false;
    TIDs FIDsToSelect;
    int FMinWidth = 0;
    int FMaxWidth = 0;
    bool FShowed = false;
    // Whether the marks and notes columns may show (a record needs them).
    bool FMarksColumnVisible = true;
    bool FNotesColumnVisible = true;
};

// Lets the user pick one record of ATable. True when a record was chosen
// (or created from the dialog); AID is then its identifier (empty when
// gfoAllowNoselected let OK through with nothing selected). False leaves
// AID as it was. Without data the single-record select options apply.
bool SelectRecordFormExecute(
    const QString& ACaption, TQelTable* ATable, TID& AID, const TGridFormData* AGridFormData = nullptr);
// The same for several records; AShowSelectAll adds the "Select All"
// command. After "Create new record" AIDs holds the one new identifier.
bool SelectRecordsFormExecute(const QString& ACaption, TQelTable* ATable, TIDs& AIDs,
    bool AShowSelectAll = false, const TGridFormData* AGridFormData = nullptr);
// Opens the add card of ATable modally with initial values: IsCompany true
// for a legal person of a person-or-organisation table, AText in every
// major-name field. True when a record was added; it is then the table's
// current record.
bool AddRecordFormExecute(
    const TGridFormData& AGridFormData, TQelTable* ATable, const QString& AText, bool AIsCompany);
// Shows the records of ATable with a Close button.
void GridFormExecute(
    const QString& ACaption, TQelTable* ATable, const TGridFormData* AGridFormData = nullptr);

// The engine's selection hook form: the engine's data turned into the
// dialog's (options 0: the single-record select options).
bool SelectRecordFormExecuteFromHook(
    const QString& ACaption, TQelTable* ATable, TID& AID, const TQelGridFormData& AData);
