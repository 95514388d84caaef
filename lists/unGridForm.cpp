/*
 * Runs a modal dialog that shows a table's records in a grid. It works either as a plain list with
 * a Close button or as a select form with OK, Cancel, a selected-count label and, optionally, a
 * panel for creating a record. TGridFormData carries the options and callbacks. Each entry
 * function builds that data, creates the form through CreateGridForm, calls Initialize and then
 * exec. RunSelectForm turns the modal result into chosen IDs or into a call of
 * AddRecordFormExecute. Selections queued before exec are applied on the first show, and while
 * shown the form filters application-wide events so it sees Esc and Enter before its controls do.
 */
#include "lists/unGridForm.h"

#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/cuUtils.h"
#include "controls/baEdits.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelField.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "generated/cuIconNames.h"
#include "lists/unGridFilters.h"
#include "model/unPersons.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unSettings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const TLocalizedText SMultiSelectInfo { u"You can select several records by pressing Ctrl or Shift.",
    u"Можно выбрать несколько записей, удерживая Ctrl или Shift." };
const TLocalizedText SMultiSelectHint { u"You can select several records by holding Ctrl or Shift",
    u"Можно выбрать несколько записей, удерживая Ctrl или Shift" };
const TLocalizedText SCreateNewRecord { u"Create new record", u"Создать новую запись" };
const TLocalizedText SIndividual { u"Individual", u"Физ. лицо" };
const TLocalizedText SLegal { u"Legal", u"Юр. лицо" };
const TLocalizedText SSelectAllHint { u"Select all records", u"Выделить все записи" };
// The %1 receives the count already formatted by IntToStrGrouped in GetSelectedCountText.
const TLocalizedText SSelectedCount { u"%1 selected", u"Выбрано: %1" };

// The module of organisations among the persons.
constexpr int ModuleCompanyPersons = 8192;
// The modal result that btNew ends the dialog with; RunSelectForm tests for it to open the add
// form instead of returning a selection.
constexpr TModalResult mrCreateNew = 6;

// Fixed geometry that PlaceButtons uses to lay out pn1 by hand, since pn1 has no layout.
constexpr int ButtonWidth = 89;
constexpr int ButtonHeight = 25;
constexpr int ButtonGap = 8;
// The starting width, and the lower bound of CalcShowSize when the data's MinWidth is not
// positive.
constexpr int DefaultMinWidth = 460;

// Whether some record of the table has a value in AField, is readable by
// the user and is actual today (any record counts when deleted records are
// shown). Stops at the first such record.
bool AnyRecordWithValue(TQelTable* ATable, TQelField* AField)
{
    // With deleted records shown, the actuality check below is skipped, so any readable record
    // with a value counts.
    const bool anyActuality = AppSettings().ShowDeletedRecords;
    const TDateTime today = DateOf(Now());
    TReadBracket read(ATable);
    bool found = false;
    const int count = ATable->RecordCount();
    for (int i = 0; i < count && !found; ++i) {
        ATable->SetCurrentRecordIndex(i);
        const Variant value = AField->AsVariant();
        // Null, empty and empty-string values all count as no value, so a notes field holding ""
        // does not keep its column visible.
        if (value.IsEmptyOrNull() || (value.Kind() == vkString && value.AsString().isEmpty()))
            continue;
        // A record the user may not read does not count, even when it holds a value.
        if (!ATable->CurrentCheckReadAccess(false))
            continue;
        if (!anyActuality && !ATable->CurrentIsActualOnDate(today, false))
            continue;
        found = true;
    }
    read.End();
    return found;
}

// A person-or-organisation table with the organisations module on.
bool CompanyChoiceOffered(TQelTable* ATable)
{
    // Both the table's type and the database module must agree; a table without a DataBase gives
    // false.
    return dynamic_cast<TCustomExtPersonsTable*>(ATable) && ATable->DataBase()
        && ATable->DataBase()->ModuleEnabled(ModuleCompanyPersons);
}

// Records may be created from the dialog.
bool CreatingAllowed(const TGridFormData& AData, TQelTable* ATable)
{
    // The option or missing write access rules out creating, even when the data has an
    // AddFormExecute callback.
    if (AData.Options.Contains(gfoSelectFormWithoutCreateRecords) || !ATable->UserHasWriteAccess())
        return false;
    // The data's own callback is enough; otherwise the table's add form counts only when the table
    // is not independent.
    return bool(AData.AddFormExecute) || (!ATable->IsIndependent() && bool(ATable->AddFormExecute()));
}

std::unique_ptr<TGridForm> CreateGridForm(const TGridFormData& AData)
{
    // The active window may be null, and then the form has no parent; the unique_ptr owns the form
    // either way.
    QWidget* owner = QApplication::activeWindow();
    // GridFormClass lets a caller supply a factory for a subclass; without it a plain TGridForm is
    // built.
    std::unique_ptr<TGridForm> form(AData.GridFormClass ? AData.GridFormClass(owner) : new TGridForm(owner));
    return form;
}

} // namespace

// ---------------------------------------------------------------------------
// TGridFormData

TGridFormData TGridFormData::CreateForGridForm(const TGridFormOptions& AOptions)
{
    // Only the options are set; every other member keeps its default.
    TGridFormData result;
    result.Options = AOptions;
    return result;
}

TGridFormData TGridFormData::CreateForSelectForm(
    bool AMultiSelect, const TGridFormOptions& AIncludeOptions, const TGridFormOptions& AExcludeOptions)
{
    TGridFormData result;
    // The select-form defaults are applied first, then the caller's includes, then its excludes.
    // An option named in both therefore ends excluded, and excluding gfoHideFooter, for instance,
    // brings the footer back.
    result.Options = TGridFormOptions { gfoHideAddButton, gfoHideEditButton, gfoHideDeleteButton,
        gfoHideMoreCommandsButton, gfoHideShowMinorFieldsButton, gfoHideFooter, gfoColumnAutoWidth,
        gfoSelectForm, gfoAutoHideMarksColumn, gfoAutoHideNotesColumn }
        + AIncludeOptions - AExcludeOptions;
    // Multi-select gets the Ctrl/Shift hint as info text; single select adds gfoNoMultiSelect,
    // which also keeps the count label hidden in Initialize.
    if (AMultiSelect)
        result.Info = GetLocalizedString(SMultiSelectInfo);
    else
        result.Options.Include(gfoNoMultiSelect);
    return result;
}

// ---------------------------------------------------------------------------
// TGridForm

TGridForm::TGridForm(QWidget* AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("GridForm"));
    // Two rows: the grid host, stretching with factor 1, and pn1, the 41-pixel button bar below
    // it.
    auto* layout = new QVBoxLayout(this);
    // The dialog's size is its own rule, not the controls' minimum.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* host = new QWidget(this);
    auto* hostLayout = new QVBoxLayout(host);
    // The host has no right margin, while the left, top and bottom margins are 8.
    hostLayout->setContentsMargins(8, 8, 0, 8);
    FGridSubForm = new TGridSubForm(host);
    FGridSubForm->setObjectName(QStringLiteral("GridSubForm"));
    FGridSubForm->setAutoFillBackground(true);
    hostLayout->addWidget(FGridSubForm);
    layout->addWidget(host, 1);

    // pn1's children are placed by PlaceButtons, so the event filter on pn1 below re-places them
    // on every resize.
    pn1 = new QWidget(this);
    pn1->setObjectName(QStringLiteral("pn1"));
    pn1->setFixedHeight(41);
    layout->addWidget(pn1);
    lbSelectedCount = new QLabel(pn1);
    lbSelectedCount->setObjectName(QStringLiteral("lbSelectedCount"));
    lbSelectedCount->setToolTip(GetLocalizedString(SMultiSelectHint));
    lbSelectedCount->hide();
    btOK = new QPushButton(GetLocalizedString(SOK), pn1);
    btOK->setObjectName(QStringLiteral("btOK"));
    // This is only the starting default; UpdateButtons later moves the default between btOK and
    // btNew.
    btOK->setDefault(true);
    btCancel = new QPushButton(GetLocalizedString(SCancel), pn1);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btClose = new QPushButton(GetLocalizedString(SClose), pn1);
    btClose->setObjectName(QStringLiteral("btClose"));
    for (QPushButton* button : { btOK, btCancel, btClose })
        button->resize(ButtonWidth, ButtonHeight);
    // Each button ends exec with its own result, which RunSelectForm reads.
    connect(btOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(btClose, &QPushButton::clicked, this, [this] { done(mrClose); });
    pn1->installEventFilter(this);

    // pnTools holds btNew and the two radio buttons. It stays a hidden child of the dialog until
    // Initialize moves it into the grid's top panel.
    pnTools = new QWidget(this);
    pnTools->setObjectName(QStringLiteral("pnTools"));
    pnTools->resize(241, 57);
    btNew = new QPushButton(GetLocalizedString(SCreateNewRecord), pnTools);
    btNew->setObjectName(QStringLiteral("btNew"));
    btNew->setGeometry(8, 4, 225, ButtonHeight);
    rb1 = new QRadioButton(GetLocalizedString(SIndividual), pnTools);
    rb1->setObjectName(QStringLiteral("rb1"));
    rb1->setGeometry(8, 34, 110, 19);
    rb1->setChecked(true);
    rb2 = new QRadioButton(GetLocalizedString(SLegal), pnTools);
    rb2->setObjectName(QStringLiteral("rb2"));
    rb2->setGeometry(124, 34, 110, 19);
    connect(btNew, &QPushButton::clicked, this, [this] { done(mrCreateNew); });
    for (QRadioButton* radio : { rb1, rb2 }) {
        connect(
            radio, &QRadioButton::clicked, this, [this] { RunGuarded([this] { CompanyFilterClick(); }); });
        // Pressing checks the radio button at once and applies the filter before release. The
        // clicked signal that follows runs CompanyFilterClick again, which finds the filter added
        // on press and sets the same value.
        connect(radio, &QRadioButton::pressed, this, [this, radio] {
            RunGuarded([this, radio] {
                radio->setChecked(true);
                CompanyFilterClick();
            });
        });
    }
    pnTools->hide();

    // The starting size only: the first showEvent replaces it with CalcShowSize.
    resize(DefaultMinWidth, 420);
    PlaceButtons();
}

TGridForm::~TGridForm()
{
    // Dropped here as well, for a form destroyed without a hideEvent.
    qApp->removeEventFilter(this);
    // The grid goes first while the dialog is whole: hiding it releases
    // the table.
    if (FGridSubForm) {
        // Both handlers capture this, so they are cleared before the grid is deleted and cannot
        // call back into a form being destroyed.
        FGridSubForm->OnSelect = nullptr;
        FGridSubForm->OnCellDblClick = nullptr;
        delete FGridSubForm;
        FGridSubForm = nullptr;
    }
}

void TGridForm::Initialize(const QString& ACaption, TQelTable* ATable, const TGridFormData& AGridFormData,
    bool AShowSelectAllButton, bool AShowAddNewButton)
{
    // The caption and the form's data.
    setWindowTitle(ACaption);
    FGridSubForm->setWindowTitle(ACaption);
    // The data is copied, so options below refers to the form's own copy and not to the caller's.
    FGridFormData = AGridFormData;
    FMinWidth = AGridFormData.MinWidth;
    FMaxWidth = AGridFormData.MaxWidth;
    const TGridFormOptions& options = FGridFormData.Options;
    // The marks and notes columns show only when some record has a value, if
    // the options ask for that.
    FMarksColumnVisible = true;
    FNotesColumnVisible = true;
    // The visible marks column is MarkNames, but the values scanned for it come from the Marks
    // field.
    TQelField* marksColumn = ATable->MarkNames();
    TQelField* notesColumn = ATable->Notes();
    // Each auto-hide check scans records until the first hit, so a table with no values in the
    // field is read in full.
    if (options.Contains(gfoAutoHideMarksColumn) && marksColumn && ATable->Marks())
        FMarksColumnVisible = AnyRecordWithValue(ATable, ATable->Marks());
    if (options.Contains(gfoAutoHideNotesColumn) && notesColumn)
        FNotesColumnVisible = AnyRecordWithValue(ATable, notesColumn);
    // The grid, with the caller's choice of fields less the hidden marks and
    // notes columns.
    const bool marksVisible = FMarksColumnVisible;
    const bool notesVisible = FNotesColumnVisible;
    TGridSubFormFieldToShowProc fieldToShow = FGridFormData.FieldToShow;
    FGridSubForm->InitializeEx(FGridFormData.Info, ATable,
        TGridFormOptions { gfoWaitForRecordsFilled } + options, [=](TQelField* AField, bool& AShow) {
            if (!marksVisible && marksColumn && AField == marksColumn)
                AShow = false;
            if (!notesVisible && notesColumn && AField == notesColumn)
                AShow = false;
            // The caller's FieldToShow runs last, so it can set AShow back to true for a marks or
            // notes column hidden above.
            if (fieldToShow)
                fieldToShow(AField, AShow);
        });
    // A single column needs no header.
    int visibleColumns = 0;
    for (int i = 0; i < FGridSubForm->ColumnCount(); ++i)
        if (FGridSubForm->Columns(i)->Visible)
            ++visibleColumns;
    // With zero or one visible column the header is hidden.
    if (visibleColumns < 2)
        FGridSubForm->TreeList->setHeaderHidden(true);
    // A select form is read-only unless editing is forced; a grid the user may
    // not write stays read-only.
    const bool readOnly = options.Contains(gfoSelectForm) && !options.Contains(gfoForceEditing);
    // For a select form without gfoForceEditing, the grid is always set read-only. Otherwise it is
    // set writable only for a user with write access, and if not the grid keeps its own setting.
    if (readOnly || ATable->UserHasWriteAccess())
        FGridSubForm->SetReadOnly(readOnly);
    // The caller's set-up of the grid.
    if (FGridFormData.InitializingProc)
        FGridFormData.InitializingProc(FGridSubForm);
    // The select-all command.
    if (AShowSelectAllButton) {
        // A command placed before the add command that selects every row of the grid.
        TCommand command;
        command.Place = cpBeforeAdd;
        command.Caption = GetLocalizedString(SSelectAll);
        command.ImageIndex = Icon40::SelectAll;
        command.Hint = GetLocalizedString(SSelectAllHint);
        TGridSubForm* grid = FGridSubForm;
        command.OnClick = [grid](QObject*) { grid->SelectAll(); };
        FGridSubForm->AddCommand(command);
    }
    // The panel of the add-new button at the grid's top right, or none.
    if (AShowAddNewButton) {
        // The top panel reserves pnTools' width as its right margin, and pnTools is right-aligned
        // in it. eventFilter keeps that place on later resizes of the top panel.
        QWidget* top = FGridSubForm->TopPanel();
        FGridSubForm->SetTopPanelRightMargin(pnTools->width());
        pnTools->setParent(top);
        pnTools->move(top->width() - pnTools->width(), 0);
        pnTools->show();
        pnTools->raise();
        // The button shows, but it is disabled for a user without write access.
        btNew->setEnabled(ATable->UserHasWriteAccess());
    } else {
        pnTools->hide();
        // The search box ends short of the window's right edge, as the
        // dialog's left edge keeps the grid in.
        FGridSubForm->SetTopPanelRightMargin(ButtonGap);
    }
    // The person-or-company choice only for a table that offers it.
    if (!CompanyChoiceOffered(ATable)) {
        rb1->hide();
        rb2->hide();
        // Without the radio buttons the panel ends at btNew's bottom: 4 + 25 - 1 + 1 = 29 pixels
        // high.
        pnTools->resize(pnTools->width(), btNew->geometry().bottom() + 1);
    }
    // A select form has OK, Cancel and the count of selected rows; a plain list
    // only Close.
    const bool selectForm = options.Contains(gfoSelectForm);
    // The count label shows only in a multi-select select form.
    lbSelectedCount->setVisible(selectForm && !options.Contains(gfoNoMultiSelect));
    btClose->setVisible(!selectForm);
    btOK->setVisible(selectForm);
    btCancel->setVisible(selectForm);
    // Handlers the caller's set-up gave the grid still run.
    FGridSubForm->OnSelect = [this, previous = FGridSubForm->OnSelect](TGridSubForm* AGrid) {
        if (previous)
            previous(AGrid);
        UpdateButtons();
    };
    // A double-click handler set by the caller is left in place.
    if (!FGridSubForm->OnCellDblClick)
        FGridSubForm->OnCellDblClick = [this](TGridSubForm*, TQelField*) { GridCellDblClick(); };
    // Resizes of the top panel reach eventFilter, which repositions pnTools and the commands.
    FGridSubForm->TopPanel()->installEventFilter(this);
    // The grid may fill now; then the caller's last set-up and the buttons.
    FGridSubForm->SetFormShowing(true);
    if (FGridFormData.InitializedProc)
        FGridFormData.InitializedProc(FGridSubForm);
    // Run after the grid may have filled, so the OK state matches the first selection.
    UpdateButtons();
}

void TGridForm::SetIDsToSelect(const TIDs& AIDs)
{
    // Queued for the first show only, so this must be called before exec. An empty list clears the
    // selection unless SetSelectFirstRecord(true) follows.
    FIDsToSelect = AIDs;
    FNeedSelectOnShow = true;
}

void TGridForm::SetSelectFirstRecord(bool AValue)
{
    // True drops any queued IDs in favour of the first record; false leaves the queue as it is.
    FSelectFirstRecord = AValue;
    if (AValue) {
        FIDsToSelect.clear();
        FNeedSelectOnShow = true;
    }
}

QString TGridForm::GetSelectedCountText(int ACount) const
{
    return GetLocalizedString(SSelectedCount).arg(IntToStrGrouped(ACount));
}

void TGridForm::UpdateButtons()
{
    const int count = FGridSubForm->SelectedCount();
    // isVisibleTo works before the dialog is shown, so the label gets its text from the first call
    // on.
    if (lbSelectedCount->isVisibleTo(this))
        lbSelectedCount->setText(GetSelectedCountText(count));
    // OK needs at least one selected row unless gfoAllowNoselected is set.
    btOK->setEnabled(FGridFormData.Options.Contains(gfoAllowNoselected) || count > 0);
    // With the create panel shown and nothing selected, Enter triggers btNew; otherwise Enter
    // triggers OK.
    const bool newDefault = btNew->isVisibleTo(this) && !btOK->isEnabled();
    btNew->setDefault(newDefault);
    btOK->setDefault(!newDefault);
}

QSize TGridForm::CalcShowSize() const
{
    // The width is 30 plus the visible column widths, widened for the info text plus 80 and to
    // three times the tools panel (3 × 241 = 723) when those show. It is then capped and floored:
    // columns of 200 and 150 give 380, a 1920-pixel screen caps at 1600, and the floor of 460
    // wins. The floor is applied last, so it beats a MaxWidth below MinWidth.
    int width = 30;
    for (int i = 0; i < FGridSubForm->ColumnCount(); ++i)
        if (FGridSubForm->Columns(i)->Visible)
            width += FGridSubForm->Columns(i)->Width;
    QWidget* info = FGridSubForm->InfoBar();
    if (info->isVisibleTo(FGridSubForm)) {
        const QString text = static_cast<QPushButton*>(info)->text();
        width = std::max(width, info->fontMetrics().horizontalAdvance(text) + 80);
    }
    if (pnTools->isVisibleTo(this))
        width = std::max(width, 3 * pnTools->width());
    int maxWidth = FMaxWidth;
    if (maxWidth <= 0) {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        // With no screen at all, the width caps itself, which means no cap.
        maxWidth = screen ? screen->geometry().width() * 5 / 6 : width;
    }
    width = std::min(width, maxWidth);
    width = std::max(width, FMinWidth > 0 ? FMinWidth : DefaultMinWidth);
    TQelTable* table = FGridSubForm->Table();
    // The height is 560 for more than 8 records or a visible top panel, else 420.
    const bool tall
        = (table && table->RecordCount() > 8) || FGridSubForm->TopPanel()->isVisibleTo(FGridSubForm);
    return QSize(width, tall ? 560 : 420);
}

bool TGridForm::EscapePressed()
{
    TQelTable* table = FGridSubForm->Table();
    // Esc cancels an edit or insert in progress first, then clears a focused non-empty search box,
    // and only after that closes with mrCancel.
    if (table && (table->IsInserting() || table->IsEditing())) {
        FGridSubForm->Cancel();
        return true;
    }
    TCustomComEdit* search = FGridSubForm->SearchBox();
    // The dialog's focused control, whether or not its window is active.
    if (search && focusWidget() == search && !search->text().isEmpty()) {
        search->SetText(QString());
        return true;
    }
    done(mrCancel);
    return true;
}

void TGridForm::showEvent(QShowEvent* AEvent)
{
    // Only the first show sets the icon, size and centring and applies the queued selection; later
    // shows keep the size the user left.
    if (!FShowed) {
        FShowed = true;
        if (TQelTable* table = FGridSubForm->Table(); table && table->ImageIndex() >= 0 && Global())
            setWindowIcon(ImageIcon(Global()->iml16(), table->ImageIndex()));
        resize(CalcShowSize());
        CenterOnOwner(this, parentWidget());
        ApplyPendingSelection();
    }
    TBaseForm::showEvent(AEvent);
    // Every key and resize in the application now passes eventFilter, which checks that the widget
    // belongs to this window; hideEvent and the destructor remove the filter.
    qApp->installEventFilter(this);
}

void TGridForm::hideEvent(QHideEvent* AEvent)
{
    qApp->removeEventFilter(this);
    TBaseForm::hideEvent(AEvent);
}

void TGridForm::ApplyPendingSelection()
{
    if (FNeedSelectOnShow) {
        FNeedSelectOnShow = false;
        if (FIDsToSelect.isEmpty()) {
            if (FSelectFirstRecord)
                FGridSubForm->SelectFirstRecord();
            else
                FGridSubForm->SetSelectedIDs(TIDs());
        } else if (FIDsToSelect.size() == 1) {
            FGridSubForm->Table()->Locate(FIDsToSelect.first());
        } else {
            FGridSubForm->SetSelectedIDs(FIDsToSelect);
        }
    }
    FGridSubForm->MakeCurrentVisible();
    UpdateButtons();
}

void TGridForm::resizeEvent(QResizeEvent* AEvent)
{
    TBaseForm::resizeEvent(AEvent);
    PlaceButtons();
}

void TGridForm::keyPressEvent(QKeyEvent* AEvent)
{
    // Esc without modifiers goes through EscapePressed, so an edit in progress or the search text
    // is cleared before the dialog closes.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        RunGuarded([this] { EscapePressed(); });
        return;
    }
    TBaseForm::keyPressEvent(AEvent);
}

bool TGridForm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::Resize) {
        // pn1 has no layout, so its buttons are re-placed by hand.
        if (AObject == pn1)
            PlaceButtons();
        else if (AObject == FGridSubForm->TopPanel()) {
            if (pnTools->parentWidget() == AObject)
                pnTools->move(FGridSubForm->TopPanel()->width() - pnTools->width(), 0);
            // The search box keeps its place at the right end (left of the
            // tools).
            FGridSubForm->UpdateCommands();
        }
    } else if (AEvent->type() == QEvent::KeyPress) {
        // The dialog sees its keys before its controls.
        auto* key = static_cast<QKeyEvent*>(AEvent);
        auto* widget = qobject_cast<QWidget*>(AObject);
        // An open cell editor of the grid takes its Esc itself.
        QWidget* cells = FGridSubForm->TreeList->viewport();
        // Esc counts when it is unmodified and aimed at a widget in this dialog, except a child of
        // the cell viewport other than the viewport itself. Esc in the search box closes or
        // clears, while Esc in an open cell editor goes on to the editor.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && widget
            && widget->window() == this && !(widget != cells && cells->isAncestorOf(widget))) {
            RunGuarded([this] { EscapePressed(); });
            return true;
        }
        // Enter in the search box chooses what the search leaves selected.
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Return or keypad Enter with no modifier besides the keypad flag, only in the search box
        // and only when OK is shown, that is in a select form.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && AObject == FGridSubForm->SearchBox() && btOK->isVisibleTo(this)) {
            RunGuarded([this] { SearchBoxEnter(); });
            return true;
        }
    }
    return TBaseForm::eventFilter(AObject, AEvent);
}

void TGridForm::SearchBoxEnter()
{
    // A search still waiting for its timer is applied first.
    FGridSubForm->ApplyWaitingFilter();
    if (btOK->isEnabled())
        btOK->click();
}

void TGridForm::reject()
{
    // QDialog calls reject for Esc and the window's close button, so they end with the same
    // mrCancel as btCancel.
    done(mrCancel);
}

void TGridForm::CompanyFilterClick()
{
    auto* persons = dynamic_cast<TCustomExtPersonsTable*>(FGridSubForm->Table());
    // This does nothing for a table that is not a person table or has no IsCompany field.
    if (!persons || !persons->IsCompany)
        return;
    const bool isCompany = rb2->isChecked();
    TGridFilters* filters = FGridSubForm->GridFilters();
    // The user-kind filter on IsCompany is reused if it exists, else added. rb2 checked gives true
    // and rb1 gives false.
    if (auto* filter = dynamic_cast<TBooleanGridFilter*>(filters->Find(persons->IsCompany, { gfkUser })))
        filter->SetValue(isCompany);
    else
        filters->Add(persons->IsCompany, isCompany, gfkUser);
}

void TGridForm::PlaceButtons()
{
    // For a pn1 460 wide and 41 high: y = 8, and OK sits at 137 with Cancel at 234. Close is at
    // 363, and the count label spans from 8 with width 121.
    const int y = (pn1->height() - ButtonHeight) / 2;
    const int left = (pn1->width() - 2 * ButtonWidth - ButtonGap) / 2;
    btOK->move(left, y);
    btCancel->move(left + ButtonWidth + ButtonGap, y);
    btClose->move(pn1->width() - ButtonWidth - ButtonGap, y);
    lbSelectedCount->setGeometry(ButtonGap, y, std::max(0, left - 2 * ButtonGap), ButtonHeight);
}

void TGridForm::GridCellDblClick()
{
    // A double-click acts as OK only in a select form with OK enabled.
    if (btOK->isVisibleTo(this) && btOK->isEnabled())
        btOK->click();
}

// ---------------------------------------------------------------------------
// Entry functions

namespace {

// Runs the selection dialog with AIDs selected first (empty: none when
// gfoNoInitialSelected says so, else the dialog's own choice). True when
// the user chose (AIDs: the selection, its first only with AOneRecord) or
// added a record from the typed text (AIDs: the new record); AIDs stays as
// it was otherwise. ALogName heads the log lines.
bool RunSelectForm(const QString& ALogName, const QString& ACaption, TQelTable* ATable,
    const TGridFormData& AData, bool AShowSelectAll, bool AOneRecord, TIDs& AIDs)
{
    // Computed before the form so the same answer decides whether the create panel shows.
    const bool allowNew = CreatingAllowed(AData, ATable);
    QString text;
    bool isCompany = false;
    {
        std::unique_ptr<TGridForm> form = CreateGridForm(AData);
        form->Initialize(ACaption, ATable, AData, AShowSelectAll, allowNew);
        // Given IDs are preselected. Empty IDs with gfoNoInitialSelected clear the selection, and
        // otherwise nothing is queued and the grid's current record stays.
        if (!AIDs.isEmpty())
            form->SetIDsToSelect(AIDs);
        else if (AData.Options.Contains(gfoNoInitialSelected))
            form->SetIDsToSelect(TIDs());
        const int modalResult = form->exec();
        if (modalResult == mrCreateNew) {
            WriteLog(ALogName + QStringLiteral(".AddNew"));
            // The trimmed search text becomes the initial value of the major-name fields in
            // AddRecordFormExecute.
            text = form->GridSubForm()->SearchBox()->text().trimmed();
            isCompany = form->rb2->isChecked();
        } else if (modalResult == mrOk) {
            AIDs = form->GridSubForm()->SelectedIDs();
            // In one-record mode, a selection of several keeps only its first ID.
            if (AOneRecord && AIDs.size() > 1)
                AIDs = TIDs { AIDs.first() };
            WriteLog(ALogName + QStringLiteral(".Result ") + IDsToCommaText(AIDs));
            return true;
        } else {
            // Any other result, such as mrCancel or mrClose, returns false with AIDs unchanged.
            WriteLog(ALogName + QStringLiteral(".None"));
            return false;
        }
    }
    if (!AddRecordFormExecute(AData, ATable, text, isCompany))
        return false;
    TReadBracket read(ATable);
    // The table's current record after the add form is taken as the new record.
    AIDs = TIDs { ATable->Cur() };
    read.End();
    return true;
}

} // namespace

bool SelectRecordFormExecute(
    const QString& ACaption, TQelTable* ATable, TID& AID, const TGridFormData* AGridFormData)
{
    WriteLog(QStringLiteral("SelectRecordFormExecute.Begin ") + ATable->TableName());
    const TGridFormData data
        = AGridFormData ? *AGridFormData : TGridFormData::CreateForSelectForm(false, {}, {});
    TIDs ids;
    // An empty AID queues no selection, so gfoNoInitialSelected decides instead.
    if (!AID.isEmpty())
        ids = TIDs { AID };
    const bool result
        = RunSelectForm(QStringLiteral("SelectRecordFormExecute"), ACaption, ATable, data, false, true, ids);
    if (result)
        AID = ids.isEmpty() ? TID() : ids.first();
    WriteLog(QStringLiteral("SelectRecordFormExecute.End"));
    return result;
}

bool SelectRecordsFormExecute(const QString& ACaption, TQelTable* ATable, TIDs& AIDs, bool AShowSelectAll,
    const TGridFormData* AGridFormData)
{
    WriteLog(QStringLiteral("SelectRecordFormExecutes.Begin ") + ATable->TableName());
    const TGridFormData data
        = AGridFormData ? *AGridFormData : TGridFormData::CreateForSelectForm(true, {}, {});
    const bool result = RunSelectForm(
        QStringLiteral("SelectRecordsFormExecute"), ACaption, ATable, data, AShowSelectAll, false, AIDs);
    WriteLog(QStringLiteral("SelectRecordsFormExecute.End"));
    return result;
}

bool AddRecordFormExecute(
    const TGridFormData& AGridFormData, TQelTable* ATable, const QString& AText, bool AIsCompany)
{
    WriteLog(QStringLiteral("AddRecordFormExecute.Begin"));
    TAddFormParams params = TAddFormParams::Create(ATable);
    // IsCompany starts true only when the company choice was made and the table has that field.
    if (AIsCompany)
        if (auto* persons = dynamic_cast<TCustomExtPersonsTable*>(ATable); persons && persons->IsCompany)
            params.AddInitialValue(persons->IsCompany, Variant(true));
    // The text goes into every data field marked foIsMajorName, and an empty text sets none.
    if (!AText.isEmpty())
        for (int i = 0; i < ATable->DataFieldCount(); ++i)
            if (TQelField* field = ATable->DataFields(i); field->HasOption(foIsMajorName))
                params.AddInitialValue(field, Variant(AText));
    params.ModalMode = true;
    bool result = false;
    // The data's callback wins over the table's; with neither, the result is false.
    if (AGridFormData.AddFormExecute)
        result = AGridFormData.AddFormExecute(params);
    else if (ATable->AddFormExecute())
        result = ATable->AddFormExecute()(params);
    WriteLog(QStringLiteral("AddRecordFormExecute.End ") + (result ? u'1' : u'0'));
    return result;
}

void GridFormExecute(const QString& ACaption, TQelTable* ATable, const TGridFormData* AGridFormData)
{
    // The default data sets no options. The form gets no select-all or create panel, and its
    // result is ignored.
    const TGridFormData data = AGridFormData ? *AGridFormData : TGridFormData::CreateForGridForm({});
    std::unique_ptr<TGridForm> form = CreateGridForm(data);
    form->Initialize(ACaption, ATable, data, false, false);
    form->exec();
}

bool SelectRecordFormExecuteFromHook(
    const QString& ACaption, TQelTable* ATable, TID& AID, const TQelGridFormData& AData)
{
    TGridFormData data = TGridFormData::CreateForSelectForm();
    // A non-zero mask replaces the select-form defaults entirely, with bit i standing for option i
    // below GridFormOptionCount, so a mask of 5 gives options 0 and 2. A zero mask keeps the
    // defaults.
    if (AData.Options != 0) {
        data.Options.Clear();
        for (int i = 0; i < GridFormOptionCount; ++i)
            if (AData.Options & (quint64(1) << i))
                data.Options.Include(TGridFormOption(i));
    }
    // Empty info keeps the default; the add callback and width limits are always copied, even when
    // empty or zero.
    if (!AData.Info.isEmpty())
        data.Info = AData.Info;
    data.AddFormExecute = AData.AddFormExecute;
    data.MinWidth = AData.MinWidth;
    data.MaxWidth = AData.MaxWidth;
    return SelectRecordFormExecute(ACaption, ATable, AID, &data);
}
