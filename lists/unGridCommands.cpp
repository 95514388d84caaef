// The grid's actions, command bar, menus, keys and double click, and the
// work of the add, edit, selection, filter and column header commands.
// Delete, unite, archive and load archives are in unGridCommandsDelete.cpp.
#include "lists/unGridCommands.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/unApplicationSession.h"
#include "common/unImages.h"
#include "controls/baActions.h"
#include "controls/baButtonsControl.h"
#include "controls/baEdits.h"
#include "controls/baKitGlobals.h"
#include "controls/baStyledPainter.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "lists/unFastFiltersBar.h"
#include "lists/unGridFilters.h"
#include "lists/unGridSubForm.h"
#include "model/ui/unPricesForm.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unViews.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <algorithm>

namespace {

// Each caption and hint below holds its English and Russian text; GetLocalizedString picks the one
// of the UI language when the actions and menus are built.
const TLocalizedText SAdd { u"Add", u"Добавить" };
const TLocalizedText SAddHint { u"Add record", u"Добавить запись" };
const TLocalizedText SEdit { u"Edit", u"Изменить" };
const TLocalizedText SEditHint { u"Edit selected record...", u"Изменить выделенную запись..." };
// Caption of the checkable edit-mode toggle acEditing. SEdit is the caption of acEdit, which opens
// an edit form instead.
const TLocalizedText SEditing { u"Edit", u"Редактирование" };
const TLocalizedText SEditingHint { u"Records edit mode", u"Режим редактирования записей" };
const TLocalizedText SShowMinorFields { u"More", u"Больше" };
const TLocalizedText SShowMinorFieldsHint { u"Show minor fields", u"Показать второстепенные поля" };
const TLocalizedText SLoadArchives { u"Load Archive", u"Открыть архив" };
const TLocalizedText SLoadArchivesHint { u"Show records from archive...", u"Показать записи из архива..." };
const TLocalizedText SAddCopy { u"Add Record Copy", u"Добавить копию записи" };
const TLocalizedText SUniteSelectedRecords { u"Merge Selected Records...",
    u"Объединить выделенные записи..." };
const TLocalizedText SImport { u"Import...", u"Импорт..." };
const TLocalizedText SDeleteRecords { u"Delete...", u"Удалить..." };
const TLocalizedText SInvertSelection { u"Invert Selection", u"Обратить выделение" };
// The ampersand in the Russian caption marks the menu's mnemonic letter, as Qt menus read it.
const TLocalizedText SSelectAllRecords { u"Select All", u"Выделить в&се" };
const TLocalizedText SHideSelected { u"Hide Selected", u"Скрыть выделенные записи" };
const TLocalizedText SHideUnselected { u"Hide Unselected", u"Скрыть невыделенные записи" };
const TLocalizedText SInvertFilter { u"Invert Filter", u"Обратить фильтр" };
const TLocalizedText SSortByDefault { u"Sort By Default", u"Сортировка по умолчанию" };
const TLocalizedText SArchive { u"Archive...", u"Архив..." };
const TLocalizedText SPrint { u"Print...", u"Печать..." };
const TLocalizedText SAdditional { u"Additional", u"Дополнительно" };
const TLocalizedText SMoreFeatures { u"More Features", u"Дополнительные возможности" };
const TLocalizedText SCopyFieldMacro { u"Copy Field Macro", u"Копировать макрос" };
const TLocalizedText SFillByValue { u"Fill By Value...", u"Заполнить столбец значением..." };
// FillByValue puts the field's caption in place of %1 through FormatLocalizedString and passes the
// result to the FillByValue hook as its caption.
const TLocalizedText SFillByValueCaption { u"Changing the values of %1", u"Изменение значений в %1" };
const TLocalizedText SShowInTable { u"Show In Table", u"Показать в таблице" };
// The text a reference cell shows when its record is missing. OpenLinkedRecord compares the cell
// text with this and with the English form, and treats either as no link.
const TLocalizedText SRecordNotFound { u"(record not found)", u"(запись не найдена)" };
const TLocalizedText SQuestionTitle { u"Question", u"Вопрос" };
// AddCopy asks this when one record with sub records is copied and both an add form and an edit
// form exist. Yes duplicates the record with its sub records, No opens the add form, Cancel stops.
const TLocalizedText SCopyQuestion {
    u"Current record has data in other tables. To create a full copy of the record it needs to save the "
    u"record and "
    u"open ot to edit.\n\nCreate a full copy of the record?\nYes – save new record and open it to edit.\nNo "
    u"– open "
    u"add window with part copied record.\nCancel – do nothing.",
    u"Текущая запись имеет данные в других таблицах. Чтобы создать полную копию записи, нужно сохранить "
    u"запись и "
    u"открыть ее для изменения.\n\nСоздать полную копию записи?\nДа – сохранить новую запись и открыть ее "
    u"для "
    u"изменения.\nНет – открыть окно добавления с частично скопированной записью.\nОтмена – ничего не делать."
};

// Images of the 40-px list and of the style-dependent lists.
constexpr int MoreImageIndex = Icon40::More;
// Both indices go through StyleImage, and eventFilter goes through it again on every style or
// palette change.
constexpr int MinorFieldsImageIndex = Icon40::MinorFields;
// The link marker of a reference cell: from 2 px up to 15 px (excluded).
constexpr int LinkMarkerFrom = 2;
// OpenLinkedRecord accepts a click whose x offset from the cell's left edge is at least
// LinkMarkerFrom and below LinkMarkerTo, so offsets 2 to 14 count.
constexpr int LinkMarkerTo = 15;
// How long after the grid moved the table's record a link click counts.
constexpr double LinkClickDelayDays = 300.0 / MSecsPerDay;
// The least width of each button made by AddActionButton and AddCommandButton, and of the more
// button.
constexpr int CommandButtonMinWidth = 70;
// The search box's height and its top in the top panel: centred in the
// panel's designed 58 pixels, whatever height the panel takes.
constexpr int SearchBoxHeight = 32;
// (58 - 32) / 2 = 13, so the box spans pixels 13 to 45. A panel with the search box alone is 2 *
// 13 + 32 = 58 high; with the quick filters it is 78.
constexpr int SearchBoxTop = (58 - SearchBoxHeight) / 2;
// The dynamic property in which SetActionEnabled records the enabled state. ActionEnabled reads it
// first and falls back to isEnabled for an action that lacks it.
const char* const EnabledProperty = "qvEnabled";
// The Ctrl letter of caller commands 0 to 4, indexed by command index. TreeListKeyDown maps Ctrl+G
// to command 0, up to Ctrl+L for command 4. Commands from index 5 on get no key and no key suffix.
const char* const CommandKeys = "GHJKL";

// A function-local static, made on first use. SetGridCommandHooks swaps it and GridCommandHooks
// reads it.
TGridCommandHooks& CommandHooks()
{
    static TGridCommandHooks hooks;
    return hooks;
}

// The image index in the style-dependent list that LayerImages40 adds for AIndex. Without layer
// images, AIndex itself is returned.
int StyleImage(int AIndex)
{
    TLayerImages* layers = LayerImages40();
    return layers ? layers->AddStyleDependent(AIndex) : AIndex;
}

// Whether some sub table holds records of the table's current record. Each
// sub table is read in a bracket of its own: nothing else may hold one.
bool HasSubRecords(TQelTable* ATable)
{
    // The current record's id is searched in each sub table's owner reference field without moving
    // that table's cursor. An entry without an owner field, or whose field has no table, is
    // skipped. The result is false with zero sub tables.
    const TID id = ATable->Cur();
    for (int i = 0; i < ATable->SubTableCount(); ++i) {
        TQelRefField* owner = ATable->SubTables(i).SubTableOwnerField;
        TQelTable* sub = owner ? owner->Table() : nullptr;
        if (!sub)
            continue;
        // End is called before the result is tested, so the bracket is closed before the early
        // return as well as before the next sub table.
        TReadBracket read(sub);
        const bool found = sub->Locate1(owner, Variant(id), { qtloNoChangeCurrentRecordIndex });
        read.End();
        if (found)
            return true;
    }
    return false;
}

// For example, a table named Orders and ".StartEditing" give "GridSubForm.Orders.StartEditing". A
// grid without a table gives "GridSubForm." followed by AWhat.
QString Log(TGridSubForm* AGrid, const QString& AWhat)
{
    return QStringLiteral("GridSubForm.") + (AGrid->Table() ? AGrid->Table()->TableName() : QString())
        + AWhat;
}

// A command of the grid runs for the scope: a refill asked for from inside
// the event loops the command waits in runs at its end (the grid's
// BeginCommand). The command may close the page of the grid.
class TGridCommandScope
{
public:
    // BeginCommand here and EndCommand in the destructor pair up for each scope.
    explicit TGridCommandScope(TGridSubForm* AGrid)
        : FGrid(AGrid)
    {
        AGrid->BeginCommand();
    }
    // FGrid is null once the grid is destroyed, for example when the command closed its page, and
    // EndCommand is then skipped.
    ~TGridCommandScope()
    {
        if (FGrid)
            RunGuarded([this] { FGrid->EndCommand(); });
    }
    // A copy would call EndCommand a second time for a single BeginCommand.
    TGridCommandScope(const TGridCommandScope&) = delete;
    TGridCommandScope& operator=(const TGridCommandScope&) = delete;

private:
    // A QPointer reads as null once the grid is destroyed.
    QPointer<TGridSubForm> FGrid;
};

} // namespace

// Returns the hooks in force before the call, so the caller can put them back later.
TGridCommandHooks SetGridCommandHooks(TGridCommandHooks AHooks)
{
    return std::exchange(CommandHooks(), std::move(AHooks));
}

const TGridCommandHooks& GridCommandHooks()
{
    return CommandHooks();
}

// Resolves the sender in this order: a grid itself; a menu's parent; for an action, the first
// object it was added to (else its parent), and that object's parent when it is a menu. The walk
// then goes up the parent chain from there. The result is nullptr when no ancestor is a grid.
TGridSubForm* FindSenderGridSubForm(QObject* ASender)
{
    if (auto* grid = dynamic_cast<TGridSubForm*>(ASender))
        return grid;
    QObject* control = ASender;
    if (auto* menu = qobject_cast<QMenu*>(ASender)) {
        control = menu->parent();
    } else if (auto* action = qobject_cast<QAction*>(ASender)) {
        // associatedObjects lists the widgets and menus the action was added to.
        const QList<QObject*> holders = action->associatedObjects();
        control = holders.isEmpty() ? action->parent() : holders.first();
        if (auto* menu = qobject_cast<QMenu*>(control))
            control = menu->parent();
    }
    // The walk starts at the control itself, so a grid found as the menu's parent is returned at
    // once.
    for (QObject* o = control; o; o = o->parent())
        if (auto* grid = dynamic_cast<TGridSubForm*>(o))
            return grid;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Creation

TGridCommands::TGridCommands(TGridSubForm* AGrid)
    : QObject(AGrid)
    , FGrid(AGrid)
{
    // Every action is made as a child of al1, and the icon loop below goes over its children.
    al1 = new QObject(this);
    al1->setObjectName(QStringLiteral("al1"));
    // For example, ctrl.arg('N') gives " (Ctrl+N)" appended to the hint.
    const QString ctrl = QStringLiteral(" (Ctrl+%1)");
    // The numbers passed here are image indices in the 40-pixel list; -1 means the action gets no
    // image.
    acAdd = NewAction("acAdd", GetLocalizedString(SAdd),
        GetLocalizedString(SAddHint) + ctrl.arg(QLatin1Char('N')), 0, &TGridCommands::Add);
    acEdit = NewAction(
        "acEdit", GetLocalizedString(SEdit), GetLocalizedString(SEditHint), 5, &TGridCommands::Edit);
    acEditing = NewAction("acEditing", GetLocalizedString(SEditing),
        GetLocalizedString(SEditingHint) + ctrl.arg(QLatin1Char('E')), 8, &TGridCommands::Editing);
    // Checkable, so the bar's grouped button and Editing can read isChecked.
    acEditing->setCheckable(true);
    acShowMinorFields = NewAction("acShowMinorFields", GetLocalizedString(SShowMinorFields),
        GetLocalizedString(SShowMinorFieldsHint) + ctrl.arg(QLatin1Char('M')),
        StyleImage(MinorFieldsImageIndex), &TGridCommands::ShowMinorFields);
    acShowMinorFields->setCheckable(true);
    acLoadArchives = NewAction("acLoadArchives", GetLocalizedString(SLoadArchives),
        GetLocalizedString(SLoadArchivesHint), 23, &TGridCommands::LoadArchives);
    // The key suffix goes into the caption for actions shown only in the More menu, where the
    // caption is what is shown.
    acAddCopy = NewAction("acAddCopy", GetLocalizedString(SAddCopy) + ctrl.arg(QLatin1Char('U')), QString(),
        -1, &TGridCommands::AddCopy);
    acImport = NewAction("acImport", GetLocalizedString(SImport), QString(), 75, &TGridCommands::Import);
    acUniteSelectedRecords = NewAction("acUniteSelectedRecords", GetLocalizedString(SUniteSelectedRecords),
        QString(), -1, &TGridCommands::UniteSelectedRecords);
    acDelete = NewAction("acDelete", GetLocalizedString(SDeleteRecords) + ctrl.arg(QLatin1Char('D')),
        QString(), 1, &TGridCommands::Delete);
    // No work method: Execute calls the grid's InvertSelection for this action before it looks in
    // FWorks.
    acInvertSelection
        = NewAction("acInvertSelection", GetLocalizedString(SInvertSelection), QString(), -1, nullptr);
    acSelectAll = NewAction("acSelectAll", GetLocalizedString(SSelectAllRecords) + ctrl.arg(QLatin1Char('A')),
        QString(), -1, &TGridCommands::SelectAll);
    acHideSelected = NewAction(
        "acHideSelected", GetLocalizedString(SHideSelected), QString(), -1, &TGridCommands::HideSelected);
    acHideUnselected = NewAction("acHideUnselected", GetLocalizedString(SHideUnselected), QString(), -1,
        &TGridCommands::HideUnselected);
    acInvertFilter = NewAction(
        "acInvertFilter", GetLocalizedString(SInvertFilter), QString(), -1, &TGridCommands::InvertFilter);
    acSortByDefault = NewAction(
        "acSortByDefault", GetLocalizedString(SSortByDefault), QString(), -1, &TGridCommands::SortByDefault);
    acArchive = NewAction("acArchive", GetLocalizedString(SArchive), QString(), -1, &TGridCommands::Archive);
    acPrint = NewAction("acPrint", GetLocalizedString(SPrint) + ctrl.arg(QLatin1Char('P')), QString(), 6,
        &TGridCommands::Print);
    // Invert selection is the grid's own.
    FWorks.emplace_back(acInvertSelection, nullptr);

    // Without Global() neither image list exists, and the actions and header items stay without
    // icons.
    TCustomImageList* images40 = Global() ? Global()->iml40() : nullptr;
    TCustomImageList* images16 = Global() ? Global()->iml16() : nullptr;
    // An action gets an icon only when the 40-pixel list exists and its index is not negative.
    auto icon = [&](QAction* AAction, int AIndex) {
        if (images40 && AIndex >= 0)
            AAction->setIcon(ImageIcon(images40, AIndex));
    };
    for (QObject* child : al1->children())
        if (auto* action = qobject_cast<TCustomAction*>(child))
            icon(action, action->ImageIndex());

    // The "More" menu.
    pmMore = new QMenu(FGrid);
    pmMore->setObjectName(QStringLiteral("pmMore"));
    // AddCommandMenuItem inserts caller items before this separator, so they head the menu in the
    // order they were added.
    miFirst = pmMore->addSeparator();
    miFirst->setObjectName(QStringLiteral("miFirst"));
    pmMore->addAction(acAddCopy);
    pmMore->addAction(acImport);
    pmMore->addAction(acUniteSelectedRecords);
    pmMore->addSeparator();
    pmMore->addAction(acDelete);
    pmMore->addSeparator();
    miAddits = new QMenu(GetLocalizedString(SAdditional), pmMore);
    miAddits->setObjectName(QStringLiteral("miAddits"));
    miAddits->addAction(acInvertSelection);
    miAddits->addAction(acSelectAll);
    miAddits->addAction(acHideSelected);
    miAddits->addAction(acHideUnselected);
    miAddits->addAction(acInvertFilter);
    miAddits->addSeparator();
    miAddits->addAction(acSortByDefault);
    miAddits->addSeparator();
    miAddits->addAction(acArchive);
    // UpdateControls hides this submenu entry when none of its items is visible.
    miAdditsAction = pmMore->addMenu(miAddits);
    pmMore->addSeparator();
    pmMore->addAction(acPrint);
    // UpdateCommands enables or disables, by the selection, the items appended after this
    // separator. UpdateControls shows the separator only when the table has a template group name.
    miAfterPrint = pmMore->addSeparator();
    miAfterPrint->setObjectName(QStringLiteral("miAfterPrint"));

    // The column header menu.
    pmColumnHeader = new QMenu(FGrid);
    pmColumnHeader->setObjectName(QStringLiteral("pmColumnHeader"));
    miCopyFieldMacro = pmColumnHeader->addAction(GetLocalizedString(SCopyFieldMacro));
    miCopyFieldMacro->setObjectName(QStringLiteral("miCopyFieldMacro"));
    pmColumnHeader->addSeparator();
    miFillByValue = pmColumnHeader->addAction(GetLocalizedString(SFillByValue));
    miFillByValue->setObjectName(QStringLiteral("miFillByValue"));
    miShowInTable = pmColumnHeader->addAction(GetLocalizedString(SShowInTable));
    miShowInTable->setObjectName(QStringLiteral("miShowInTable"));
    if (images16) {
        miCopyFieldMacro->setIcon(ImageIcon(images16, Icon16::CopyMacro));
        miShowInTable->setIcon(ImageIcon(images16, Icon16::ShowInTable));
    }
    // The connections name this as their context, so they end when TGridCommands is destroyed.
    connect(
        miCopyFieldMacro, &QAction::triggered, this, [this] { RunGuarded([this] { CopyFieldMacro(); }); });
    connect(miFillByValue, &QAction::triggered, this, [this] { RunGuarded([this] { FillByValue(); }); });
    connect(miShowInTable, &QAction::triggered, this, [this] { RunGuarded([this] { ShowInTable(); }); });

    // The command bar, left in the top panel.
    FCommandBar = new TButtonsControl(FGrid->TopPanel());
    FCommandBar->setObjectName(QStringLiteral("bc1"));
    FCommandBar->SetOptions({ bcoAutoWidth, bcoAutoHeight });
    FCommandBar->SetPainter(Global() ? static_cast<TPainter*>(Global()->LargeButtonPainter())
                                     : static_cast<TPainter*>(KitGlobals().LargeStdButtonPainter()));
    FCommandBar->move(8, 4);
    FCommandBar->hide();
    // The filter lets eventFilter see the grid's style and palette changes.
    FGrid->installEventFilter(this);
}

TGridCommands::~TGridCommands() = default;

// Only the images are renewed here. The base result is returned, so the event still reaches the
// grid.
bool TGridCommands::eventFilter(QObject* AObject, QEvent* AEvent)
{
    // A new visual style (the program switches its styles by the palette):
    // the style-dependent images again.
    if (AObject == FGrid
        && (AEvent->type() == QEvent::StyleChange || AEvent->type() == QEvent::PaletteChange)) {
        // Both images are asked for again because StyleImage's answer depends on the current
        // style.
        acShowMinorFields->SetImageIndex(StyleImage(MinorFieldsImageIndex));
        if (FMoreButton)
            FMoreButton->SetImageIndex(StyleImage(MoreImageIndex));
    }
    return QObject::eventFilter(AObject, AEvent);
}

// Builds an action under al1 that always runs through Execute. The tooltip falls back to the
// caption when the hint is empty; the status tip is the hint as given.
TCustomAction* TGridCommands::NewAction(const char* AName, const QString& ACaption, const QString& AHint,
    int AImageIndex, void (TGridCommands::*AWork)())
{
    auto* action = new TCustomAction(ACaption, al1);
    action->setObjectName(QLatin1String(AName));
    action->setToolTip(AHint.isEmpty() ? ACaption : AHint);
    action->setStatusTip(AHint);
    action->SetImageIndex(AImageIndex);
    // The property starts true, matching a new QAction, so ActionEnabled reports true until
    // SetActionEnabled is called.
    action->setProperty(EnabledProperty, true);
    // Keys reach the actions through the grid, never as shortcuts.
    action->setShortcutContext(Qt::WidgetShortcut);
    // An action with a null work is not listed in FWorks, and Execute runs nothing for it.
    if (AWork)
        FWorks.emplace_back(action, AWork);
    // Execute checks that the form is showing and that the action is enabled before any work runs.
    connect(action, &QAction::triggered, this, [this, action] { Execute(action); });
    return action;
}

bool TGridCommands::ActionEnabled(const QAction* AAction)
{
    const QVariant value = AAction->property(EnabledProperty);
    return value.isValid() ? value.toBool() : AAction->isEnabled();
}

// The column in which the edit mode opens its editor: ACurrent when it
// suits, else the first that does. The edit mode edits the record's own
// values, so it starts in a visible column that is typed into, never in the
// marks or a lookup (their list pops up at once, an empty window when there
// is nothing to choose). A column the list shows comes first: a column
// frozen at the left is hidden in the list, and an editor the list opened
// there would not be seen. -1 when no column suits.
static int EditStartColumn(TGridSubForm* AGrid, int ACurrent)
{
    TQelField* marks = AGrid->Table() ? AGrid->Table()->Marks() : nullptr;
    // AFrozenToo allows a column that the tree list hides, which is a frozen column shown in the
    // other view.
    const auto suits = [&](int AIndex, bool AFrozenToo) {
        if (AIndex < 0 || AIndex >= AGrid->ColumnCount())
            return false;
        TGridColumn* column = AGrid->Columns(AIndex);
        return column->Visible && !(marks && column->Field() == marks) && column->EditorKind != gekPopup
            && !column->EditReadOnly && (AFrozenToo || !AGrid->TreeList->isColumnHidden(AIndex));
    };
    // ACurrent is tried only as a column the list shows. Passing -1, as AddCopy does, fails the
    // bounds test and goes straight to the search.
    if (suits(ACurrent, false))
        return ACurrent;
    // Two passes. If column 0 is frozen and editable, column 1 is read-only and column 2 is
    // editable, the first pass returns 2. If only column 0 suits, the second pass returns 0.
    for (const bool frozenToo : { false, true })
        for (int i = 0; i < AGrid->ColumnCount(); ++i)
            if (suits(i, frozenToo))
                return i;
    return -1;
}

// Sets both the property that ActionEnabled reads and the QAction's own state, so menus and
// buttons grey out to match.
void TGridCommands::SetActionEnabled(QAction* AAction, bool AValue)
{
    AAction->setProperty(EnabledProperty, AValue);
    AAction->setEnabled(AValue);
}

// Returns false without running anything when the form is not showing or the action is disabled.
// Otherwise the work runs inside a command scope, so a refill asked for meanwhile waits for its
// end.
bool TGridCommands::Execute(QAction* AAction)
{
    if (!FGrid->FormShowing() || !ActionEnabled(AAction))
        return false;
    bool ran = false;
    TGridCommandScope command(FGrid);
    RunGuarded([&] {
        // ran is set as soon as the guarded work starts, so true means the command was tried,
        // including an action that has no work in FWorks.
        ran = true;
        if (AAction == acInvertSelection) {
            FGrid->InvertSelection();
            return;
        }
        // The first entry with this action and a non-null work runs.
        for (const auto& [action, work] : FWorks)
            if (action == AAction && work) {
                (this->*work)();
                return;
            }
    });
    return ran;
}

// Either an edit form or an OnEditing handler counts. It decides whether acEdit or the acEditing
// toggle is shown and placed on the bar.
bool TGridCommands::HasEditHook() const
{
    return bool(FGrid->FEditFormExecute) || bool(FGrid->OnEditing);
}

// False without a table or when the grid has a tuned table. Otherwise true as soon as one field
// has foMinor.
bool TGridCommands::HasMinorFields() const
{
    TQelTable* table = FGrid->Table();
    if (!table || !FGrid->TunedTable().isEmpty())
        return false;
    for (int i = 0; i < table->FieldCount(); ++i)
        if (table->Fields(i)->HasOption(foMinor))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Caller commands

int TGridCommands::AddCommand(const TCommand& ACommand)
{
    // FControls grows with FCommands, so the returned index is valid in both. The index is the
    // button's tag, the menu item's data and the key index; for example, the third command added
    // returns 2 and gets Ctrl+J.
    FGrid->FCommands.push_back(ACommand);
    FControls.emplace_back();
    return int(FGrid->FCommands.size()) - 1;
}

TDifButton* TGridCommands::CommandButton(int AIndex) const
{
    // Null for an index out of range, and for a command that got a menu item instead of a button.
    return AIndex >= 0 && AIndex < int(FControls.size()) ? FControls[size_t(AIndex)].Button : nullptr;
}

QAction* TGridCommands::CommandMenuItem(int AIndex) const
{
    // Null for an index out of range.
    return AIndex >= 0 && AIndex < int(FControls.size()) ? FControls[size_t(AIndex)].MenuItem.data()
                                                         : nullptr;
}

TDifButton* TGridCommands::AddActionButton(QAction* AAction)
{
    TDifButton* button = FCommandBar->Buttons().AddAction(AAction);
    button->SetMinWidth(CommandButtonMinWidth);
    // After Execute, a grouped toggle button takes the action's checked state, so a refused or
    // unchanged toggle does not stay pressed.
    button->OnClick = [this, AAction](TDifButton* AButton) {
        Execute(AAction);
        if (AButton->GroupIndex() != 0)
            AButton->SetChecked(AAction->isChecked());
    };
    return button;
}

void TGridCommands::AddCommandButton(int AIndex)
{
    TCommand& command = FGrid->FCommands[size_t(AIndex)];
    TDifButtons& buttons = FCommandBar->Buttons();
    // Separators are added before and after the button as the command's options ask.
    if (command.Options.Contains(coLeftSeparator))
        buttons.AddSeparator();
    TDifButton* button = buttons.Add();
    button->SetCaption(command.Caption);
    button->SetImageIndex(command.ImageIndex);
    QString hint = command.Hint;
    // Only commands 0 to 4 get the " (Ctrl+letter)" suffix, matching the keys TreeListKeyDown
    // handles.
    if (AIndex < 5)
        hint += QStringLiteral(" (Ctrl+") + QLatin1Char(CommandKeys[AIndex]) + u')';
    button->SetHint(hint);
    button->SetMinWidth(CommandButtonMinWidth);
    // CommandClick later reads the command index back from the tag.
    button->SetTag(AIndex);
    if (command.DropDownMenu) {
        button->SetDropdownMenu(command.DropDownMenu);
        // A command with its own image that is not the More image gets a button with a drop-down
        // part. One without an image, or with the More image, opens its menu on click.
        button->SetStyle(command.ImageIndex >= 0 && command.ImageIndex != MoreImageIndex
                ? bsButtonWithDropDown
                : bsDropDown);
    }
    button->OnClick = [this](TDifButton* AButton) { CommandClick(int(AButton->Tag()), nullptr); };
    FControls[size_t(AIndex)].Button = button;
    if (command.Options.Contains(coRightSeparator))
        buttons.AddSeparator();
}

// The key suffix goes into the caption, since a menu item has no hint. The command index goes into
// the item's data, and the item is inserted above miFirst.
void TGridCommands::AddCommandMenuItem(int AIndex)
{
    TCommand& command = FGrid->FCommands[size_t(AIndex)];
    QString caption = command.Caption;
    if (AIndex < 5)
        caption += QStringLiteral(" (Ctrl+") + QLatin1Char(CommandKeys[AIndex]) + u')';
    auto* item = new QAction(caption, pmMore);
    item->setData(AIndex);
    if (Global() && command.ImageIndex >= 0)
        item->setIcon(ImageIcon(Global()->iml40(), command.ImageIndex));
    pmMore->insertAction(miFirst, item);
    connect(item, &QAction::triggered, this, [this, item] {
        // The index is read from the item's data when the item is triggered.
        const int index = item->data().toInt();
        RunGuarded([&] { CommandClick(index, item); });
    });
    FControls[size_t(AIndex)].MenuItem = item;
}

void TGridCommands::CommandClick(int AIndex, QObject* ASender)
{
    // Pending edits are posted first, even when the index then turns out to be out of range.
    FGrid->Post();
    if (AIndex < 0 || AIndex >= int(FGrid->FCommands.size()))
        return;
    const TCommand& command = FGrid->FCommands[size_t(AIndex)];
    // The handler may close the page the grid lies on.
    QPointer<TGridSubForm> grid(FGrid);
    if (command.OnClick) {
        WriteLog(Log(FGrid, QStringLiteral(".CommandClick ")) + command.Caption);
        // The handler's sender is the menu item when one triggered it, else the command bar.
        // coSenderAsData replaces either with the command's Data.
        QObject* sender = ASender ? ASender : static_cast<QObject*>(FCommandBar);
        if (command.Options.Contains(coSenderAsData))
            sender = static_cast<QObject*>(command.Data);
        // A copy is called, so the handler may add or remove commands without the reference into
        // FCommands going stale through reallocation.
        const TCommandClickEvent onClick = command.OnClick;
        TGridCommandScope scope(FGrid);
        onClick(sender);
    }
    // Focus goes back to the tree list only when the grid still exists, is visible and its window
    // is active.
    if (grid && grid->isVisible() && grid->window()->isActiveWindow())
        grid->TreeList->setFocus();
}

// True means the key is taken, even when the command's button or item is hidden or disabled. False
// when the index is beyond the commands or the command has neither a button nor an item yet.
bool TGridCommands::ClickCommandByKey(int AIndex)
{
    if (AIndex >= int(FGrid->FCommands.size()))
        return false;
    if (TDifButton* button = CommandButton(AIndex)) {
        if (!button->Visible() || !button->Enabled())
            return true;
        RunGuarded([&] { CommandClick(AIndex, FCommandBar); });
        return true;
    }
    if (QAction* item = CommandMenuItem(AIndex)) {
        if (item->isVisible() && item->isEnabled())
            RunGuarded([&] { CommandClick(AIndex, item); });
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Visibility, the bar and enabling

void TGridCommands::UpdateControls()
{
    // Nothing is shown or hidden while the grid has no table.
    TQelTable* table = FGrid->Table();
    if (!table)
        return;
    const TGridFormOptions& options = FGrid->Options();
    const TQelTableOptions tableOptions = table->Options();
    // Adding, and copying and importing where adding shows.
    acAdd->setVisible(!options.Contains(gfoHideAddButton));
    // Copying and importing show only where adding shows.
    acAddCopy->setVisible(acAdd->isVisible() && !options.Contains(gfoHideAddCopyButton));
    // Importing also needs the table's import option and a grid whose top-level window is a
    // QMainWindow.
    acImport->setVisible(acAdd->isVisible() && tableOptions.Contains(qtoAllowImport)
        && !options.Contains(gfoHideImportButton) && qobject_cast<QMainWindow*>(FGrid->window()));
    // A table with an edit form of its own opens it; otherwise editing happens
    // in the cells.
    const bool editHook = HasEditHook();
    acEdit->setVisible(!options.Contains(gfoHideEditButton) && editHook);
    acEditing->setVisible(!options.Contains(gfoHideEditButton) && !editHook);
    // Uniting, deleting and archiving.
    acUniteSelectedRecords->setVisible(!options.Contains(gfoHideDeleteButton)
        && (tableOptions.Contains(qtoSmallDictionary)
            || tableOptions.Contains(qtoForceAllowUniteSelectedRecords)));
    acDelete->setVisible(!options.Contains(gfoHideDeleteButton));
    acArchive->setVisible(tableOptions.Contains(qtoArchiving));
    // The top panel shows unless every part of it is hidden and no command was
    // added; it is as high as its command bar, or as its search box and fast
    // filters.
    QWidget* panel = FGrid->TopPanel();
    // All eight hiding options must be set for the panel to hide, and even then one caller command
    // keeps it shown.
    const bool allHidden = options.Contains(gfoHideAddButton) && options.Contains(gfoHideEditButton)
        && options.Contains(gfoHideDeleteButton) && options.Contains(gfoHideMoreCommandsButton)
        && options.Contains(gfoHideShowMinorFieldsButton) && options.Contains(gfoHideLoadArchivesButton)
        && options.Contains(gfoHideSearchBox) && options.Contains(gfoHideFastFilters);
    panel->setVisible(!FGrid->FCommands.empty() || !allHidden);
    if (!panel->isHidden()) {
        UpdateCommandButtons();
        // The panel grows to the bar's bottom edge here but is never made lower.
        if (FCommandBar->Buttons().Count() > 0) {
            FCommandBar->show();
            FCommandBar->resize(FCommandBar->AutoSizeFor());
            const int bottom = FCommandBar->y() + FCommandBar->height();
            if (panel->height() < bottom)
                panel->setFixedHeight(bottom);
        } else {
            // Without buttons the height follows the search box and the filters: search only gives
            // 58, filters only give 20, both give 78. With both hidden the height is left as it
            // is.
            FCommandBar->hide();
            const bool noFilters = options.Contains(gfoHideFastFilters);
            const bool noSearch = options.Contains(gfoHideSearchBox);
            // The quick filters take the 20 pixels under the search box.
            if (noFilters && !noSearch)
                panel->setFixedHeight(2 * SearchBoxTop + SearchBoxHeight);
            else if (noSearch && !noFilters)
                panel->setFixedHeight(20);
            else if (!noSearch && !noFilters)
                panel->setFixedHeight(2 * SearchBoxTop + SearchBoxHeight + 20);
        }
        // The quick filters bar is aligned to the panel's bottom edge.
        FGrid->FastFiltersBar()->SetBottom(panel->height());
    }
    // Printing, and the printing of templates for a table that has them.
    SetActionEnabled(acPrint, !options.Contains(gfoDisablePrint) && bool(GridCommandHooks().Print));
    miAfterPrint->setVisible(acPrint->isVisible() && !table->TableTemplateGroupName().isEmpty());
    // Selecting and filtering by the selection, and the default sort.
    acInvertSelection->setVisible(!options.Contains(gfoNoMultiSelect));
    acSelectAll->setVisible(!options.Contains(gfoNoMultiSelect));
    // Hiding records and inverting the filter show only when both the quick filters and the header
    // filters are allowed. Hiding unselected records also needs multi-selection.
    const bool filters = !options.Contains(gfoHideFastFilters) && !options.Contains(gfoHideHeaderFilters);
    acHideSelected->setVisible(filters);
    acInvertFilter->setVisible(filters);
    acHideUnselected->setVisible(filters && FGrid->MultiSelect());
    acSortByDefault->setVisible(!options.Contains(gfoHideHeader));
    // The additional menu only with a visible item.
    bool anyAddits = false;
    for (QAction* action : miAddits->actions())
        if (!action->isSeparator() && action->isVisible())
            anyAddits = true;
    miAdditsAction->setVisible(anyAddits);
    FGrid->UpdateEditMode();
    // UpdateLoadArchives adds its button only once this flag is set, that is, after the bar has
    // been built.
    FControlsUpdated = true;
}

void TGridCommands::UpdateCommandButtons()
{
    const TGridFormOptions& options = FGrid->Options();
    TQelTable* table = FGrid->Table();
    TDifButtons& buttons = FCommandBar->Buttons();
    std::vector<TCommand>& commands = FGrid->FCommands;
    // FControls is sized to the commands, so AddCommandButton and AddCommandMenuItem can index it.
    FControls.resize(commands.size());
    buttons.BeginUpdate();
    // EndUpdate is called on both the normal and the throwing path, so BeginUpdate is never left
    // unmatched.
    try {
        // Adds a button for each command of APlace, in the commands' order.
        auto addPlace = [&](TCommandPlace APlace) {
            for (size_t i = 0; i < commands.size(); ++i)
                if (commands[i].Place == APlace)
                    AddCommandButton(int(i));
        };
        // The add button with the commands placed before and after it.
        addPlace(cpBeforeAdd);
        if (!options.Contains(gfoHideAddButton))
            AddActionButton(acAdd);
        addPlace(cpAfterAdd);
        // The edit button, or the editing toggle, with the commands placed after it.
        if (!options.Contains(gfoHideEditButton)) {
            if (HasEditHook()) {
                AddActionButton(acEdit);
            } else {
                TDifButton* button = AddActionButton(acEditing);
                // The editing toggle is in group 1 and may be all up, so it can be released again.
                button->SetGroupIndex(1);
                button->SetAllowAllUp(true);
            }
        }
        addPlace(cpAfterEdit);
        // The more button with its menu.
        if (!options.Contains(gfoHideMoreCommandsButton)) {
            FMoreButton = buttons.Add();
            FMoreButton->SetCaption(QStringLiteral(" "));
            FMoreButton->SetImageIndex(StyleImage(MoreImageIndex));
            FMoreButton->SetHint(GetLocalizedString(SMoreFeatures));
            FMoreButton->SetDropdownMenu(pmMore);
            FMoreButton->SetStyle(bsDropDown);
            FMoreButton->SetMinWidth(CommandButtonMinWidth);
        }
        // A separator, hidden until something follows it.
        const bool afterMore = std::any_of(
            commands.begin(), commands.end(), [](const TCommand& c) { return c.Place == cpAfterMore; });
        const bool minor = HasMinorFields() && !options.Contains(gfoHideShowMinorFieldsButton);
        const bool archives = table && table->Options().Contains(qtoArchiving)
            && !options.Contains(gfoHideLoadArchivesButton);
        // The separator is made only when some button precedes it and something may follow. It
        // stays hidden until the minor toggle, an after-more command or the load archives button
        // shows it.
        if (buttons.Count() > 0 && (afterMore || minor || archives)) {
            FSeparatorButton = buttons.AddSeparator();
            FSeparatorButton->SetVisible(false);
        }
        // The minor fields toggle.
        if (minor) {
            if (FSeparatorButton)
                FSeparatorButton->SetVisible(true);
            TDifButton* button = AddActionButton(acShowMinorFields);
            // Group 2 keeps the minor fields toggle apart from the editing toggle's group 1.
            button->SetGroupIndex(2);
            button->SetAllowAllUp(true);
        }
        // The commands placed after the more button, then the commands of the menu.
        for (size_t i = 0; i < commands.size(); ++i)
            if (commands[i].Place == cpAfterMore) {
                if (FSeparatorButton)
                    FSeparatorButton->SetVisible(true);
                AddCommandButton(int(i));
            }
        for (size_t i = 0; i < commands.size(); ++i)
            if (commands[i].Place == cpMenuItem)
                AddCommandMenuItem(int(i));
    } catch (...) {
        buttons.EndUpdate();
        throw;
    }
    buttons.EndUpdate();
}

// Shows the load archives action only while the form shows, the option allows it, the table has
// files, not all of them are loaded and archive files exist. It is enabled by the
// "All.LoadArchives" read right.
void TGridCommands::UpdateLoadArchives()
{
    TQelTable* table = FGrid->Table();
    if (!table)
        return;
    TQelTableFiles* files = table->Files();
    const bool visible = FGrid->FormShowing() && !FGrid->Options().Contains(gfoHideLoadArchivesButton)
        && files && !files->IsAllLoaded() && files->ArchiveFilesExist();
    acLoadArchives->setVisible(visible);
    SetActionEnabled(acLoadArchives, CurrentUserSession().HasReadAccess(QStringLiteral("All.LoadArchives")));
    // The button is added only once, after UpdateControls has built the bar and while the top
    // panel shows. The bar is then resized and the search box moved beside it.
    if (visible && !FLoadArchivesButton && FControlsUpdated && !FGrid->TopPanel()->isHidden()) {
        FLoadArchivesButton = AddActionButton(acLoadArchives);
        if (FSeparatorButton)
            FSeparatorButton->SetVisible(true);
        FCommandBar->show();
        FCommandBar->resize(FCommandBar->AutoSizeFor());
        LayoutSearchBox();
    }
}

void TGridCommands::UpdateCommands()
{
    TQelTable* table = FGrid->Table();
    if (!table)
        return;
    // s is the selected count and n the node count. For example, Edit needs exactly one selected
    // record, Delete needs at least one, Unite needs at least two, and select-all needs at least
    // one node.
    const bool readOnly = FGrid->ReadOnly();
    const int s = FGrid->SelectedCount();
    const int n = FGrid->NodeCount();
    SetActionEnabled(acAdd, acAdd->isVisible() && !readOnly);
    SetActionEnabled(acAddCopy, ActionEnabled(acAdd) && acAddCopy->isVisible() && s > 0);
    SetActionEnabled(acImport, acImport->isVisible() && !readOnly && bool(GridCommandHooks().Import));
    SetActionEnabled(acEdit, s == 1);
    SetActionEnabled(acEditing, acEditing->isVisible() && !readOnly && n > 0);
    SetActionEnabled(acDelete, acDelete->isVisible() && !readOnly && s > 0);
    SetActionEnabled(acUniteSelectedRecords, acUniteSelectedRecords->isVisible() && !readOnly && s >= 2);
    SetActionEnabled(acInvertSelection, n > 0);
    SetActionEnabled(acSelectAll, n > 0);
    SetActionEnabled(acHideUnselected, n > 0);
    SetActionEnabled(acHideSelected, s > 0);
    // Inverting is enabled only with exactly one user filter.
    SetActionEnabled(acInvertFilter, FGrid->GridFilters() && FGrid->GridFilters()->UserFilterCount() == 1);
    IQelUserSession& session = CurrentUserSession();
    // Archiving needs nodes and the "All.ToArchive" write right, and the grid must not be
    // read-only unless the table is named Log.
    const bool isLogTable = table->TableName() == QLatin1String("Log");
    SetActionEnabled(acArchive,
        n > 0 && session.HasWriteAccess(QStringLiteral("All.ToArchive")) && (!readOnly || isLogTable));

    std::vector<TCommand>& commands = FGrid->FCommands;
    // The loop stops at the shorter of the two lists. Each command starts visible and is enabled
    // unless coDisabled; then its write-access, single-selection and any-selection options apply.
    for (size_t i = 0; i < commands.size() && i < FControls.size(); ++i) {
        const TCommand& command = commands[i];
        bool visible = true;
        bool enabled = !command.Options.Contains(coDisabled);
        if (enabled && command.Options.Contains(coNeedWriteAccess) && !session.HasWriteAccess(table))
            enabled = false;
        if (enabled && command.Options.Contains(coNeedSingleSelected) && s != 1)
            enabled = false;
        if (enabled && command.Options.Contains(coNeedAnySelected) && s <= 0)
            enabled = false;
        // OnUpdateCommand gets both flags by reference and may change them before they reach the
        // button and the menu item.
        if (FGrid->OnUpdateCommand)
            FGrid->OnUpdateCommand(FGrid, int(i), visible, enabled);
        if (TDifButton* button = FControls[i].Button) {
            button->SetVisible(visible);
            button->SetEnabled(enabled);
        }
        if (QAction* item = FControls[i].MenuItem) {
            item->setVisible(visible);
            item->setEnabled(enabled);
        }
    }
    // Items others appended after miAfterPrint.
    const QList<QAction*> items = pmMore->actions();
    // indexOf gives -1 when miAfterPrint is not in the menu; i then starts at 0 and the test i > 0
    // skips the loop. With miAfterPrint at position 9 of 12 items, items 10 and 11 are set.
    for (qsizetype i = items.indexOf(miAfterPrint) + 1; i > 0 && i < items.size(); ++i)
        items[i]->setEnabled(s > 0);
    if (FGrid->OnUpdateCommands)
        FGrid->OnUpdateCommands(FGrid);
    // Enabling may have changed the buttons' sizes, so the search box is laid out last.
    LayoutSearchBox();
}

void TGridCommands::LayoutSearchBox()
{
    QWidget* panel = FGrid->TopPanel();
    TCustomComEdit* search = FGrid->SearchBox();
    if (!panel || !search)
        return;
    // Whatever the grid's owner keeps at the right of the panel stays free.
    const int right = panel->width() - FGrid->TopPanelRightMargin();
    // The box starts 12 pixels after a shown bar, or at 0 when the bar is hidden.
    int left = FCommandBar->isHidden() ? 0 : FCommandBar->x() + FCommandBar->width() + 12;
    // The left edge is kept at least 50 pixels before the right limit and never below 0, and the
    // width is never negative. For example, with a right limit of 400 and the bar ending at 380,
    // left is 392 clamped to 350, giving a width of 50.
    left = std::min(left, right - 50);
    left = std::max(left, 0);
    search->setGeometry(left, SearchBoxTop, std::max(0, right - left), SearchBoxHeight);
    FGrid->FastFiltersBar()->SetBottom(panel->height());
    FGrid->FastFiltersBar()->RefreshBounds();
}

// Turns the edit mode on only when the toggle is visible, enabled and not yet checked, so calling
// it twice never turns the mode off.
void TGridCommands::StartEditing()
{
    WriteLog(Log(FGrid, QStringLiteral(".StartEditing")));
    if (acEditing->isVisible() && ActionEnabled(acEditing) && !acEditing->isChecked())
        Execute(acEditing);
}

// ---------------------------------------------------------------------------
// Keys and the double click

bool TGridCommands::TreeListKeyDown(QKeyEvent* AEvent)
{
    const int key = AEvent->key();
    const Qt::KeyboardModifiers modifiers = AEvent->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier) {
        const bool more = !FGrid->Options().Contains(gfoHideMoreCommandsButton);
        switch (key) {
        // Copies the displayed text of the focused cell. A password column beeps instead. The key
        // is consumed even when no cell is focused.
        case Qt::Key_C: {
            TGridNode* node = FGrid->FocusedNode();
            const QModelIndex current = FGrid->TreeList->currentIndex();
            if (!node || !current.isValid())
                return true;
            TGridColumn* column = FGrid->Columns(current.column());
            if (column->PasswordEcho || column->DisplayKind == gdkPassword) {
                QApplication::beep();
                return true;
            }
            QApplication::clipboard()->setText(FGrid->CellText(node, column));
            return true;
        }
        case Qt::Key_N:
            Execute(acAdd);
            return true;
        case Qt::Key_E:
            Execute(acEditing);
            return true;
        case Qt::Key_M:
            Execute(acShowMinorFields);
            return true;
        case Qt::Key_D:
        case Qt::Key_U:
        case Qt::Key_P:
            // Delete, copy and print by key need the More button, but the key is consumed either
            // way.
            if (more)
                Execute(key == Qt::Key_D ? acDelete : key == Qt::Key_U ? acAddCopy : acPrint);
            return true;
        case Qt::Key_A:
            Execute(acSelectAll);
            return true;
        case Qt::Key_G:
            // Ctrl+G to Ctrl+L click caller commands 0 to 4, and ClickCommandByKey decides whether
            // the key is consumed.
            return ClickCommandByKey(0);
        case Qt::Key_H:
            return ClickCommandByKey(1);
        case Qt::Key_J:
            return ClickCommandByKey(2);
        case Qt::Key_K:
            return ClickCommandByKey(3);
        case Qt::Key_L:
            return ClickCommandByKey(4);
        case Qt::Key_F: {
            // Selects the search text and focuses the box when it is visible. The key is consumed
            // either way.
            TCustomComEdit* search = FGrid->SearchBox();
            if (search && search->isVisible()) {
                search->selectAll();
                search->setFocus();
            }
            return true;
        }
        default:
            break;
        }
        // Any other Ctrl key is left to the tree list.
        return false;
    }
    // Escape cancels a record being inserted or edited. Otherwise it is passed on.
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        TQelTable* table = FGrid->Table();
        if (table && (table->IsInserting() || table->IsEditing())) {
            RunGuarded([this] { FGrid->Cancel(); });
            return true;
        }
        return false;
    }
    return false;
}

bool TGridCommands::TreeListKeyPress(QKeyEvent* AEvent)
{
    // Enter or Return without Ctrl, Alt or Shift opens the edit form under the same option tests
    // as the double click's edit-form branch.
    if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter)
        && !(AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
        const TGridFormOptions& options = FGrid->Options();
        if ((acEdit->isVisible() || options.Contains(gfoForceEditFormByDblClick))
            && !options.Contains(gfoNoEditFormByDblClick) && ActionEnabled(acEdit)) {
            Execute(acEdit);
            return true;
        }
    }
    return false;
}

// Opens the record a reference cell links to. The click must be on a valid cell and come at least
// LinkClickDelayDays after the last selection change, so the click that moved the selection does
// not open a record.
bool TGridCommands::OpenLinkedRecord(QMouseEvent* AEvent, QAbstractItemView* AView)
{
    const QPoint pos = AEvent->position().toPoint();
    const QModelIndex index = AView->indexAt(pos);
    if (!index.isValid())
        return false;
    if (Now() - FGrid->FSelectionChangeDateTime < LinkClickDelayDays)
        return false;
    TGridColumn* column = FGrid->Columns(index.column());
    TGridNode* node = FGrid->Model()->NodeOf(index);
    TQelField* field = column ? column->Field() : nullptr;
    TQelTable* table = FGrid->Table();
    if (!field || !node || !table)
        return false;
    // For example, with the cell's left edge at 120, a click at 130 gives 10, which is in the
    // marker; a click at 136 gives 16, which is not.
    const int x = pos.x() - AView->visualRect(index).left();
    if (x < LinkMarkerFrom || x >= LinkMarkerTo)
        return false;
    const QString text = FGrid->CellText(node, column);
    if (text.isEmpty() || text == GetLocalizedString(SRecordNotFound) || text == u"(record not found)")
        return false;
    TQelTable* refTo = nullptr;
    TIDs ids;
    FGrid->LinkAt(node, field, refTo, ids);
    // The target table must have an edit form and be readable by the user session, and at least
    // one id must be linked.
    if (!refTo || ids.isEmpty() || !refTo->EditFormExecute() || !CurrentUserSession().HasReadAccess(refTo))
        return false;
    TID id = ids.first();
    if (ids.size() > 1) {
        // Several linked records: one is picked in the selection dialog.
        if (!SelectLinkedRecord(refTo, ids, id))
            return true;
    }
    OpenRecord(refTo, id);
    return true;
}

bool TGridCommands::TreeListDoubleClick(QMouseEvent* AEvent, QAbstractItemView* AView)
{
    if (AEvent->button() != Qt::LeftButton)
        return false;
    // The frozen columns are a view of their own beside the tree list.
    if (!AView)
        AView = FGrid->TreeList;
    const QModelIndex index = AView->indexAt(AEvent->position().toPoint());
    if (!index.isValid())
        return false;
    // A double click in the column being edited is left to the editor.
    if (FGrid->TreeList->Editing() && FGrid->TreeList->currentIndex().column() == index.column())
        return false;
    bool handled = false;
    TGridCommandScope command(FGrid);
    // The branches are tried in order: link, edit form, tariff editor, page handler. Only the page
    // handler's branch leaves handled false.
    RunGuarded([&] {
        // A link in the cell opens its record.
        if (OpenLinkedRecord(AEvent, AView)) {
            handled = true;
            return;
        }
        // Else the edit form, unless the options forbid it or in low-level mode.
        const TGridFormOptions& options = FGrid->Options();
        // The edit form also needs acEdit enabled, is blocked by gfoNoEditFormByDblClick and is
        // skipped in the session's low-level mode.
        if ((acEdit->isVisible() || options.Contains(gfoForceEditFormByDblClick))
            && !options.Contains(gfoNoEditFormByDblClick) && ActionEnabled(acEdit)
            && !(ApplicationSession() && ApplicationSession()->LowLevelMode())) {
            // handled takes Execute's result, so a refused acEdit leaves the double click
            // unhandled.
            handled = Execute(acEdit);
            return;
        }
        TGridColumn* column = FGrid->Columns(index.column());
        TQelField* field = column ? column->Field() : nullptr;
        // Else the tariff editor of a tariff cell.
        if (dynamic_cast<TQelPricesField*>(field) && FGrid->CellsEditable()) {
            TariffEditor(column);
            handled = true;
            return;
        }
        // Else the page's own handler.
        if (FGrid->OnCellDblClick) {
            FGrid->OnCellDblClick(FGrid, field);
        }
    });
    return handled;
}

void TGridCommands::TariffEditor(TGridColumn* AColumn)
{
    TQelTable* table = FGrid->Table();
    auto* field = dynamic_cast<TQelPricesField*>(AColumn->Field());
    if (!field)
        return;
    // The grid's FLockExitEditingMode counter is raised for the Post and lowered whether Post
    // returns or throws.
    ++FGrid->FLockExitEditingMode;
    try {
        FGrid->Post();
    } catch (...) {
        --FGrid->FLockExitEditingMode;
        throw;
    }
    --FGrid->FLockExitEditingMode;
    const TID id = table->Cur();
    if (EditFieldPrices(
            field->Caption(), table, field, FGrid->ReadOnly(), field->Options(), field->Mode(), id)) {
        // After a change in the editor, a focused line editor gets the field's new text. The text
        // is read under a read bracket and only if the record is still found.
        if (auto* edit = qobject_cast<QLineEdit*>(FGrid->FocusedEditor())) {
            TReadBracket read(table);
            if (table->Locate(id))
                edit->setText(field->ValueStr());
            read.End();
        }
    }
}

void TGridCommands::OpenRecord(TQelTable* ATable, const TID& AID)
{
    EditFormExecuteOrActivate(ATable->EditFormExecute(), TEditFormParams::Create(ATable, AID));
}

// ---------------------------------------------------------------------------
// Add, copy, edit, edit mode, minor fields

bool TGridCommands::AddingHandled(bool ACopy)
{
    // Pending edits are posted before OnAdding may take over. A handled add puts focus back on the
    // tree list.
    FGrid->Post();
    if (!FGrid->OnAdding)
        return false;
    bool handled = false;
    FGrid->OnAdding(FGrid, ACopy, handled);
    if (handled)
        FGrid->TreeList->setFocus();
    return handled;
}

void TGridCommands::Add()
{
    // Three ways in order: the OnAdding handler, the add form with the caller's initial values, or
    // a new row appended in the grid.
    if (AddingHandled(false))
        return;
    TQelTable* table = FGrid->Table();
    if (FGrid->FAddFormExecute) {
        TAddFormParams params = TAddFormParams::Create(table);
        params.InitialValuesFields = FGrid->AddingInitialValuesFields;
        params.InitialValues = FGrid->AddingInitialValues;
        FGrid->FAddFormExecute(params);
        return;
    }
    FGrid->TreeList->setFocus();
    // A new record the table refuses returns to this row.
    FGrid->FRowBeforeAdding = table->Cur();
    {
        // Appending and filling are done under a notify lock on the table, which is ended before
        // the cursor is moved.
        TNotifyLock lock(table);
        table->Append();
        // Initial values are paired by index up to the shorter of the two lists.
        for (size_t i = 0;
             i < FGrid->AddingInitialValuesFields.size() && i < FGrid->AddingInitialValues.size(); ++i)
            FGrid->AddingInitialValuesFields[i]->SetAsVariant(FGrid->AddingInitialValues[i]);
        if (FGrid->OnInitValue)
            for (int i = 0; i < table->FieldCount(); ++i) {
                TQelField* field = table->Fields(i);
                if (!field->IsDataField())
                    continue;
                Variant value = field->AsVariant();
                FGrid->OnInitValue(FGrid, field, value);
                // A null value from OnInitValue leaves the field as Append made it.
                if (!value.IsNull())
                    field->SetAsVariant(value);
            }
        lock.End();
    }
    // The current index moves to the first visible column in its row. The loop stops at that
    // column even when there is no current index.
    for (int i = 0; i < FGrid->ColumnCount(); ++i)
        if (FGrid->Columns(i)->Visible) {
            const QModelIndex current = FGrid->TreeList->currentIndex();
            if (current.isValid())
                FGrid->TreeList->setCurrentIndex(current.sibling(current.row(), i));
            break;
        }
    StartEditing();
}

void TGridCommands::AddCopy()
{
    if (AddingHandled(true))
        return;
    TQelTable* table = FGrid->Table();
    const TIDs ids = FGrid->SelectedIDs();
    // One record with an add form: the copy is made in the add form; a record
    // with sub-records may instead be duplicated with them and opened.
    if (FGrid->FAddFormExecute && ids.size() == 1) {
        const TID current = table->Cur();
        if (FGrid->FEditFormExecute && HasSubRecords(table)) {
            const int answer = ShowMessageBox(GetLocalizedString(SCopyQuestion),
                GetLocalizedString(SQuestionTitle), MB_YESNOCANCEL | MB_ICONQUESTION);
            // Cancel stops here, and No goes on to the add form below.
            if (answer == IDCANCEL)
                return;
            if (answer == IDYES) {
                // The cursor may have moved while the question was open.
                table->Locate(current, { qtloRaiseException });
                table->DuplicateCurrentAndSubRecords();
                EditFormExecuteOrActivate(FGrid->FEditFormExecute, TEditFormParams::CreateCur(table));
                return;
            }
        }
        TAddFormParams params = TAddFormParams::Create(table);
        params.CopyBasedOn = current;
        params.InitialValuesFields = FGrid->AddingCopyInitialValuesFields;
        params.InitialValues = FGrid->AddingCopyInitialValues;
        FGrid->FAddFormExecute(params);
        return;
    }
    // Otherwise every selected record is duplicated with its sub-records, the
    // copies selected; without an add form the first copy is edited in place.
    TIDs copies;
    {
        TBusyCursor busy;
        TUpdateBracket update(table, false);
        for (const TID& id : ids) {
            // A selected record that can no longer be found raises an exception, ending the
            // copying.
            table->Locate(id, { qtloRaiseException });
            table->DuplicateCurrentAndSubRecords();
            copies << table->Cur();
        }
        // The copies are then selected. Without an add form, the edit mode is turned on and an
        // editor opens on the first suitable column of the current row.
        update.End();
    }
    FGrid->SetSelectedIDs(copies);
    FGrid->TreeList->setFocus();
    if (!FGrid->FAddFormExecute) {
        FGrid->SetEditingChecked(true);
        const QModelIndex current = FGrid->TreeList->currentIndex();
        const int start = current.isValid() ? EditStartColumn(FGrid, -1) : -1;
        if (start >= 0) {
            FGrid->TreeList->setCurrentIndex(current.sibling(current.row(), start));
            FGrid->TreeList->QAbstractItemView::edit(FGrid->TreeList->currentIndex());
        }
    }
}

void TGridCommands::Edit()
{
    FGrid->Post();
    if (FGrid->OnEditing) {
        bool handled = false;
        FGrid->OnEditing(FGrid, handled);
        if (handled) {
            FGrid->TreeList->setFocus();
            return;
        }
    }
    // The form opens on the first selected record, else on the current one. With an empty id
    // nothing opens.
    const TIDs ids = FGrid->SelectedIDs();
    TID id = ids.isEmpty() ? FGrid->Table()->Cur() : ids.first();
    if (id.isEmpty())
        return;
    EditFormExecuteOrActivate(FGrid->FEditFormExecute, TEditFormParams::Create(FGrid->Table(), id));
}

void TGridCommands::Editing()
{
    // While acEditing is checked, pending edits are posted first, with FLockExitEditingMode raised
    // and lowered on both paths.
    if (acEditing->isChecked()) {
        ++FGrid->FLockExitEditingMode;
        try {
            FGrid->Post();
        } catch (...) {
            --FGrid->FLockExitEditingMode;
            throw;
        }
        --FGrid->FLockExitEditingMode;
    }
    // The grid's own edit flag is flipped, and doItemsLayout lays the rows out again for the new
    // mode.
    FGrid->SetEditingChecked(!FGrid->EditingChecked());
    FGrid->TreeList->doItemsLayout();
    if (!FGrid->EditingChecked())
        return;
    FGrid->TreeList->setFocus();
    QModelIndex current = FGrid->TreeList->currentIndex();
    if (!current.isValid())
        return;
    // When the mode has just turned on, the editor opens at EditStartColumn from the current
    // column, moving the current index there if needed.
    const int start = EditStartColumn(FGrid, current.column());
    if (start >= 0 && start != current.column()) {
        current = current.sibling(current.row(), start);
        FGrid->TreeList->setCurrentIndex(current);
    }
    FGrid->TreeList->QAbstractItemView::edit(current);
}

void TGridCommands::ShowMinorFields()
{
    FGrid->Post();
    const TIDs selected = FGrid->SelectedIDs();
    // The new state is the opposite of the action's, so each call flips it. The selection is kept
    // across UpdateColumns.
    const bool checked = !acShowMinorFields->isChecked();
    FGrid->FShowMinorFields = checked;
    acShowMinorFields->setChecked(checked);
    FGrid->UpdateColumns(false);
    FGrid->SetSelectedIDs(selected);
    // Columns stretch only with gfoColumnAutoWidth while minor fields are hidden; otherwise they
    // are resized by the user.
    FGrid->Header()->setSectionResizeMode(FGrid->Options().Contains(gfoColumnAutoWidth) && !checked
            ? QHeaderView::Stretch
            : QHeaderView::Interactive);
}

// ---------------------------------------------------------------------------
// Selection and filter actions

void TGridCommands::SelectAll()
{
    // Selects all only while the tree list or a widget inside it has focus; from the menu with
    // focus elsewhere, nothing happens.
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == FGrid->TreeList || FGrid->TreeList->isAncestorOf(focus)))
        FGrid->SelectAll();
}

void TGridCommands::HideSelected()
{
    FGrid->Post();
    const TIDs selected = FGrid->SelectedIDs();
    // Every visible record that is not selected is kept by a user include filter. For example,
    // visible 1 to 5 with 2 and 4 selected leaves 1, 3 and 5.
    const QSet<TID> was(selected.begin(), selected.end());
    TIDs rest;
    for (const TID& id : FGrid->VisibleIDs())
        if (!was.contains(id))
            rest << id;
    FGrid->GridFilters()->AddIDs(rest, gfkUser, agfmInclude, false);
}

void TGridCommands::HideUnselected()
{
    FGrid->Post();
    const TIDs selected = FGrid->SelectedIDs();
    // A user include filter of the selected records, which are then selected again.
    FGrid->GridFilters()->AddIDs(selected, gfkUser, agfmInclude, false);
    FGrid->SetSelectedIDs(selected);
}

void TGridCommands::InvertFilter()
{
    FGrid->Post();
    // UpdateCommands enables this only while exactly one user filter exists.
    FGrid->GridFilters()->InvertUserFilters();
}

void TGridCommands::SortByDefault()
{
    FGrid->Post();
    std::vector<TQelField*> fields;
    // Null entries of the table's default sort are dropped.
    for (TQelField* field : FGrid->Table()->SortFieldsByDefault())
        if (field)
            fields.push_back(field);
    FGrid->SetSortFields(fields);
}

void TGridCommands::Print()
{
    FGrid->Post();
    if (GridCommandHooks().Print)
        GridCommandHooks().Print(FGrid);
}

void TGridCommands::Import()
{
    FGrid->Post();
    // OnImporting may take over. Otherwise the Import hook runs, and nothing more happens when it
    // fails or adds no record.
    if (FGrid->OnImporting) {
        bool handled = false;
        FGrid->OnImporting(FGrid, handled);
        if (handled) {
            FGrid->TreeList->setFocus();
            return;
        }
    }
    if (!GridCommandHooks().Import)
        return;
    TIDs added;
    if (!GridCommandHooks().Import(FGrid->Table(), added) || added.isEmpty())
        return;
    // The user filters are replaced by one showing only the added records. All of them are
    // selected, or only the first when multi-selection is off.
    FGrid->ResetUserFilters();
    FGrid->GridFilters()->AddIDs(added, gfkUser, agfmInclude, false);
    FGrid->SetSelectedIDs(FGrid->MultiSelect() ? added : TIDs { added.first() });
}

// ---------------------------------------------------------------------------
// The column header menu

TGridColumn* TGridCommands::HeaderMenuColumn() const
{
    // The grid forgets the column when it frees it.
    return FGrid->FHeaderPopupMenuColumn;
}

void TGridCommands::ColumnHeaderPopup(TGridColumn* AColumn, const QPoint& AGlobalPos, bool AExec)
{
    // The column is stored even when it has no resolved field. In that case the method returns
    // before the items are set up and no menu shows.
    FGrid->FHeaderPopupMenuColumn = AColumn;
    TQelField* field = AColumn ? TGridSubForm::ResolvedField(AColumn->Field()) : nullptr;
    if (!field)
        return;
    WriteLog(QStringLiteral("GridSubForm.ColumnHeaderPopup ") + field->FieldName());
    const int s = FGrid->SelectedCount();
    // The Copy Field Macro item is enabled only for a field with a macro.
    miCopyFieldMacro->setEnabled(!field->Macro().isEmpty());
    // Filling needs the hook, a writable grid, a writable data field the user may write,
    // multi-selection and at least one selected record.
    miFillByValue->setEnabled(bool(GridCommandHooks().FillByValue) && !FGrid->ReadOnly()
        && field->IsDataField() && !field->ReadOnly() && field->UserHasWriteAccess() && FGrid->MultiSelect()
        && s > 0);
    bool showInTable = false;
    // Show In Table needs a reference field, a selection, a target table the main form services
    // know, and read access to that table.
    if (auto* ref = dynamic_cast<TQelCustomRefField*>(field); ref && s > 0) {
        TQelTable* refTo = ref->RefTo();
        IMainFormServices* services = MainFormServices();
        showInTable
            = refTo && services && services->FindItem(refTo) && CurrentUserSession().HasReadAccess(refTo);
    }
    miShowInTable->setEnabled(showInTable);
    // With AExec false the items are set up without the menu being shown.
    if (AExec)
        pmColumnHeader->popup(AGlobalPos);
}

void TGridCommands::CopyFieldMacro()
{
    TQelField* field
        = HeaderMenuColumn() ? TGridSubForm::ResolvedField(HeaderMenuColumn()->Field()) : nullptr;
    // For example, a macro of Name puts {Name} on the clipboard.
    if (field && !field->Macro().isEmpty())
        QApplication::clipboard()->setText(u'{' + field->Macro() + u'}');
}

void TGridCommands::FillByValue()
{
    TQelField* field
        = HeaderMenuColumn() ? TGridSubForm::ResolvedField(HeaderMenuColumn()->Field()) : nullptr;
    if (!field || !GridCommandHooks().FillByValue)
        return;
    WriteLog(QStringLiteral("GridSubForm.FillByValue"));
    TIDs ids = FGrid->SelectedIDs();
    const TID current = FGrid->Table()->Cur();
    // The current record, if selected, is moved to the end. For example, selected 3, 7 and 9 with
    // 7 current give 3, 9, 7.
    if (ids.removeAll(current) > 0)
        ids << current;
    // The selection becomes ids only when the hook returns true.
    if (GridCommandHooks().FillByValue(
            FormatLocalizedString(SFillByValueCaption, { field->Caption() }), field, ids))
        FGrid->SetSelectedIDs(ids);
}

void TGridCommands::ShowInTable()
{
    auto* field = dynamic_cast<TQelCustomRefField*>(
        HeaderMenuColumn() ? TGridSubForm::ResolvedField(HeaderMenuColumn()->Field()) : nullptr);
    IMainFormServices* services = MainFormServices();
    if (!field || !services || !field->RefTo())
        return;
    WriteLog(QStringLiteral("GridSubForm.ShowInTable"));
    TQelTable* table = FGrid->Table();
    const TIDs selected = FGrid->SelectedIDs();
    TIDs referred;
    QSet<TID> seen;
    {
        TReadBracket read(table);
        // Ids referenced by the selected records are gathered in first-seen order, skipping empty
        // and repeated ids. The selection is set again after the reading.
        table->ForEachRead(selected, [&] {
            for (const TID& id : field->GetIDs())
                if (!id.isEmpty() && !seen.contains(id)) {
                    seen.insert(id);
                    referred << id;
                }
        });
        read.End();
    }
    FGrid->SetSelectedIDs(selected);
    // The target table is shown with a user filter limited to the gathered ids.
    services->ShowTable(field->RefTo(), referred, gfkUser);
}
