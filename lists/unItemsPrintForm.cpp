/*
 * Shows the items a caller offers for printing as rows of an in-memory table in a read-only grid,
 * lets the user check and uncheck them, and hands the checked ones back in the caller's order.
 * Each row keeps the item's position in the caller's list in Data, and CheckedItems maps rows back
 * to items through it. The caller must run Initialize before the dialog is shown: the first
 * showEvent then applies the remembered choice from State.ini and enables OK.
 * ItemsPrintFormExecute ties the steps together, and RememberChoice writes the names that
 * LoadChoice reads back through RememberedNames.
 */
#include "lists/unItemsPrintForm.h"

#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/unImages.h"
#include "controls/baKitGlobals.h"
#include "controls/baStyledPainter.h"
#include "controls/baUserButtons.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "generated/cuIconNames.h"
#include "lists/unGridSubForm.h"
#include "shell/base/unSettings.h"
#include "shell/base/unSettingsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>

#include <algorithm>

namespace {

const TLocalizedText SMoreFeatures { u"More Features", u"Дополнительные возможности" };
const TLocalizedText SChecked { u"Included", u"Включен" };
const TLocalizedText SFiltersDecide { u"The filters that are on decide what is printed.",
    u"Включенные фильтры определяют выводимую информацию." };
const TLocalizedText SForcePrint { u"Send straight to the printer", u"Вывести сразу на принтер" };
const TLocalizedText SClearChoice { u"Clear the choice", u"Очистить выбор" };
const TLocalizedText SInvert { u"Invert", u"Инвертировать" };
const TLocalizedText SSelectAllItems { u"Select all", u"Выбрать все" };
const TLocalizedText SRememberChoice { u"Remember the choice", u"Запомнить выбор" };
const TLocalizedText SPrintSettings { u"Print settings...", u"Настройки печати..." };
// The State.ini section that holds every remembered choice; each list's choice is stored under its
// store name.
const QString SItemsPrintSection = QStringLiteral("ItemsPrint");

// The window icon (16-px list) and the "More" image (style-dependent).
constexpr int PrintImageIndex = Icon16::Print;
constexpr int MoreImageIndex = Icon16::More;

// The layout, in pixels: the dialog's client size (wide enough for the
// longest column names on two lines), the margin left of the heading and of
// the grid panel, and the rows from the top.
constexpr int FormWidth = 560;
constexpr int FormHeight = 480;
constexpr int Margin = 8;
constexpr int InfoTop = 8;
constexpr int InfoHeight = 34;
// Worked through: the heading starts at 8 + 34 + 8 = 50 and the grid at 50 + 17 + 4 = 71. Counting
// up from the bottom, the buttons start at 480 - 25 - 8 = 447, the check box at 447 - 19 - 8 =
// 420, and the grid ends at 414.
constexpr int HeadingTop = InfoTop + InfoHeight + 8;
constexpr int HeadingHeight = 17;
constexpr int GridTop = HeadingTop + HeadingHeight + 4;
constexpr int ButtonWidth = 87;
constexpr int ButtonHeight = 25;
constexpr int ButtonsTop = FormHeight - ButtonHeight - Margin;
constexpr int CheckBoxHeight = 19;
constexpr int CheckBoxTop = ButtonsTop - CheckBoxHeight - 8;
constexpr int GridBottom = CheckBoxTop - 6;

// The names of AItems a remembered choice holds. The names are joined with
// ","; as a name may hold one itself ("Документ, удостоверяющий личность"),
// the value is read from the left taking the longest name that ends at a
// "," or at the end; a part no item has (a vanished one) is passed over.
QSet<QString> RememberedNames(const QString& AValue, const TItemsPrintItems& AItems)
{
    // Items with an empty text are left out, so they can never match and are never restored as
    // checked.
    QStringList known;
    for (const TItemsPrintItem& item : AItems)
        if (!item.Text.isEmpty())
            known << item.Text;
    // The longest names are tried first, so that "A, B" wins over "A" when both match at the same
    // position; two names of equal length that both match there are the same text, so their order
    // does not matter.
    std::sort(
        known.begin(), known.end(), [](const QString& A, const QString& B) { return A.size() > B.size(); });
    QSet<QString> result;
    qsizetype pos = 0;
    // Example: with the items "A, B", "A" and "B", the value "A, B,C" gives "A, B" (it ends at the
    // comma at 4, so reading goes on at 5); then "C" matches no name and has no further comma, so
    // reading stops. The value "X,B" skips "X" up to its comma and then finds "B" at the end.
    while (pos < AValue.size()) {
        qsizetype next = -1;
        for (const QString& name : known) {
            const qsizetype end = pos + name.size();
            // A name counts only when it ends exactly at a comma or at the end of the value;
            // otherwise "A" would match at the start of "AB".
            if (QStringView(AValue).mid(pos).startsWith(name)
                && (end == AValue.size() || AValue.at(end) == u',')) {
                result.insert(name);
                next = end + 1;
                break;
            }
        }
        // No known name starts here: the unknown part is skipped up to and past its comma, and the
        // loop ends when there is no further comma.
        if (next < 0) {
            next = AValue.indexOf(u',', pos);
            if (next < 0)
                break;
            ++next;
        }
        pos = next;
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// TModulesFormTable

TOwnedPtr<TModulesFormTable> TModulesFormTable::CreateForItems()
{
    return TQelTable::CreateIndependent<TModulesFormTable>({ qtoNoDataBaseDependent, qtoSmallDictionary });
}

void TModulesFormTable::CreateFields()
{
    AddNameField();
    // The hidden Data field takes the full int range, and it holds the item's index in the
    // caller's list.
    Data = AddIntegerField(QStringLiteral("Data"), QString(), { foHidden }, INT_MIN, INT_MAX);
    Checked = AddBooleanField(QStringLiteral("Checked"), GetLocalizedString(SChecked));
    // The sort weight is set to the same index in Initialize, so by default the rows appear in the
    // caller's order.
    TQelIntegerField* weight = AddSortWeightField();
    SetSortFieldsByDefault({ weight });
}

// ---------------------------------------------------------------------------
// TItemsPrintForm

TItemsPrintForm::TItemsPrintForm(QWidget* AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("ItemsPrintForm"));
    setFont(QApplication::font());
    // A single border: the size is fixed.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The fixed size matches the layout constants above, and every child widget is placed
    // absolutely.
    setFixedSize(FormWidth, FormHeight);
    setWindowIcon(ImageIcon(KitGlobals().iml16(), PrintImageIndex));

    btInfo = new TUserWinButton(this);
    btInfo->setObjectName(QStringLiteral("btInfo"));
    btInfo->SetPainter(KitGlobals().InfoPainter());
    btInfo->SetCaption(GetLocalizedString(SFiltersDecide));
    btInfo->setFocusPolicy(Qt::NoFocus);
    btInfo->setGeometry(Margin, InfoTop, FormWidth - 2 * Margin, InfoHeight);

    lb1 = new QLabel(this);
    lb1->setObjectName(QStringLiteral("lb1"));
    lb1->setGeometry(Margin, HeadingTop, FormWidth - 2 * Margin, HeadingHeight);

    pnGrid = new QWidget(this);
    pnGrid->setObjectName(QStringLiteral("pnGrid"));
    pnGrid->setGeometry(Margin, GridTop, FormWidth - 2 * Margin, GridBottom - GridTop);

    cbForcePrint = new QCheckBox(GetLocalizedString(SForcePrint), this);
    cbForcePrint->setObjectName(QStringLiteral("cbForcePrint"));
    cbForcePrint->setGeometry(Margin, CheckBoxTop, FormWidth - 2 * Margin, CheckBoxHeight);

    btMore = new TUserWinButton(this);
    btMore->setObjectName(QStringLiteral("btMore"));
    btMore->SetPainter(KitGlobals().SmallButtonPainter());
    TLayerImages* images16 = LayerImages16();
    // Without the 16-pixel layer images, the plain list index is used.
    btMore->SetImageIndex(images16 ? images16->AddStyleDependent(MoreImageIndex) : MoreImageIndex);
    btMore->setToolTip(GetLocalizedString(SMoreFeatures));
    btMore->setGeometry(Margin, ButtonsTop, ButtonHeight, ButtonHeight);

    pmMore = new QMenu(this);
    pmMore->setObjectName(QStringLiteral("pmMore"));
    miClear = pmMore->addAction(GetLocalizedString(SClearChoice));
    miInvert = pmMore->addAction(GetLocalizedString(SInvert));
    miSelectAll = pmMore->addAction(GetLocalizedString(SSelectAllItems));
    pmMore->addSeparator();
    miRemember = pmMore->addAction(GetLocalizedString(SRememberChoice));
    pmMore->addSeparator();
    miPrintSettings = pmMore->addAction(GetLocalizedString(SPrintSettings));
    btMore->SetDropdownMenu(pmMore);
    // The menu's commands all go through RunGuarded. Print settings does not use the dialog's
    // state.
    connect(miClear, &QAction::triggered, this, [this] { RunGuarded([this] { SetAllChecked(false); }); });
    connect(miInvert, &QAction::triggered, this, [this] { RunGuarded([this] { InvertChecked(); }); });
    connect(miSelectAll, &QAction::triggered, this, [this] { RunGuarded([this] { SetAllChecked(true); }); });
    connect(miRemember, &QAction::triggered, this, [this] { RunGuarded([this] { RememberChoice(); }); });
    connect(
        miPrintSettings, &QAction::triggered, this, [] { RunGuarded([] { PrintSettingsFormExecute(); }); });

    btOK = new QPushButton(GetLocalizedString(SOK), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btOK->setGeometry(FormWidth - Margin - 2 * ButtonWidth - 6, ButtonsTop, ButtonWidth, ButtonHeight);
    btCancel = new QPushButton(GetLocalizedString(SCancel), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setGeometry(FormWidth - Margin - ButtonWidth, ButtonsTop, ButtonWidth, ButtonHeight);
    // Only OK writes a log line before closing; Cancel just closes with mrCancel.
    connect(btOK, &QPushButton::clicked, this, [this] {
        WriteLog(QStringLiteral("ItemsPrintFormExecute.OK"));
        done(mrOk);
    });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    // The table must exist before the grid is initialized on it. It is owned by FTable and
    // outlives the grid, as the destructor ensures.
    FTable = TModulesFormTable::CreateForItems();
    FGridSubForm = new TGridSubForm(pnGrid);
    FGridSubForm->setObjectName(QStringLiteral("GridSubForm"));
    const TGridFormOptions options { gfoHideAddButton, gfoHideEditButton, gfoHideDeleteButton,
        gfoHideMoreCommandsButton, gfoHideShowMinorFieldsButton, gfoHideLoadArchivesButton,
        gfoHideAddCopyButton, gfoHideImportButton, gfoHideSearchBox, gfoHideFastFilters, gfoHideHeaderFilters,
        gfoHideFooter, gfoWaitForRecordsFilled, gfoNoMultiSelect, gfoDisablePrint, gfoColumnAutoWidth };
    // The grid is read-only, so the check boxes change only through OnCellClick and the menu
    // commands, which all call UpdateOK afterwards.
    FGridSubForm->Initialize(FTable.get(), options);
    FGridSubForm->SetReadOnly(true);
    // The names take the width left by the check boxes and wrap at words on
    // the row's two lines, so that none is cut.
    FGridSubForm->TreeList->setWordWrap(true);
    // Only the Checked column is sized to its contents, so the name column gets the remaining
    // width.
    for (int i = 0; i < FGridSubForm->ColumnCount(); ++i)
        if (FGridSubForm->Columns(i)->Field() == FTable->Checked)
            FGridSubForm->Header()->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    if (QWidget* panel = FGridSubForm->TopPanel())
        panel->hide();
    // Clicks on cells of other columns only move the focus; only a click in the Checked column
    // toggles the focused row.
    FGridSubForm->OnCellClick = [this](TGridSubForm*, TQelField* AField) {
        if (AField == FTable->Checked)
            RunGuarded([this] { ToggleFocused(); });
    };
}

TItemsPrintForm::~TItemsPrintForm()
{
    // The grid goes before its table.
    if (FGridSubForm) {
        // FTable is a member and is destroyed right after this body, while the grid, a child
        // widget, would otherwise be deleted later by the base class; so the grid is deleted here
        // first.
        FGridSubForm->SetFormShowing(false);
        delete FGridSubForm;
        FGridSubForm = nullptr;
    }
}

void TItemsPrintForm::Initialize(const QString& AStoreName, const QString& ACaption,
    const QString& AListCaption, bool APrintImmediately, const TItemsPrintItems& AItems,
    const TItemsPrintItems& AChosenItems, bool AShowPrintImmediately, bool AShowInfo)
{
    FStoreName = AStoreName;
    FItems = AItems;
    setWindowTitle(ACaption);
    lb1->setText(AListCaption);
    QRect grid = pnGrid->geometry();
    btInfo->setVisible(AShowInfo);
    // Example: the heading at y 50 with x 8 moves to 16, so shift is 34 and the grid's top goes
    // from 71 to 37.
    if (!AShowInfo) {
        // The heading moves up to twice its left margin; the grid follows.
        const int shift = lb1->y() - 2 * lb1->x();
        lb1->move(lb1->x(), 2 * lb1->x());
        grid.setTop(grid.top() - shift);
    }
    cbForcePrint->setVisible(AShowPrintImmediately);
    // A QRect's bottom is top + height - 1, so the grid ends one margin (8 px) above the OK
    // button, at 447 - 8 - 1 = 438.
    if (!AShowPrintImmediately)
        grid.setBottom(btOK->y() - grid.left() - 1);
    pnGrid->setGeometry(grid);
    FGridSubForm->setGeometry(0, 0, grid.width(), grid.height());
    cbForcePrint->setChecked(APrintImmediately);
    // Remembering needs a store name to write under; LoadChoice and RememberChoice also do nothing
    // without one.
    miRemember->setEnabled(!FStoreName.isEmpty());

    // Items are matched by object pointer, not by text; chosen items whose object is not among
    // AItems are ignored.
    QSet<void*> chosen;
    for (const TItemsPrintItem& item : AChosenItems)
        chosen.insert(item.Object);
    // Each item becomes one record whose Data and sort weight are both its index i; an empty
    // AItems gives an empty table, and OK then stays disabled.
    TUpdateBracket update(FTable.get());
    for (size_t i = 0; i < AItems.size(); ++i) {
        FTable->Append();
        FTable->Name()->SetValue(AItems[i].Text);
        FTable->Data->SetValue(int(i));
        FTable->Checked->SetValue(chosen.contains(AItems[i].Object));
        FTable->SortWeight()->SetValue(int(i));
        FTable->Post();
    }
    update.End();
}

void TItemsPrintForm::showEvent(QShowEvent* AEvent)
{
    // The choice is loaded only on the first show, after Initialize has filled the table, and it
    // overrides the caller's checks; later shows skip all of this.
    if (!FChoiceLoaded) {
        FChoiceLoaded = true;
        LoadChoice();
        FGridSubForm->show();
        FGridSubForm->SetFormShowing(true);
        UpdateOK();
    }
    TBaseForm::showEvent(AEvent);
}

void TItemsPrintForm::LoadChoice()
{
    // An empty or missing value leaves the caller's checks as they are. A value that names no
    // known item unchecks every row.
    if (FStoreName.isEmpty())
        return;
    TIniFile* state = StateIniFile();
    if (!state)
        return;
    const QString value = state->ReadString(SItemsPrintSection, FStoreName, QString());
    if (value.isEmpty())
        return;
    // Names are compared with each row's current text, so two items with the same text are checked
    // or unchecked together.
    const QSet<QString> names = RememberedNames(value, FItems);
    SetEachChecked([&names](const QString& AName, bool) { return names.contains(AName); });
}

template <class F> void TItemsPrintForm::SetEachChecked(F APredicate)
{
    TUpdateBracket update(FTable.get());
    // Moving the current record one row at a time is done inside a single update bracket, so the
    // grid is refreshed once.
    for (int i = 0; i < FTable->RecordCount(); ++i) {
        FTable->SetCurrentRecordIndex(i);
        const bool checked = FTable->Checked->Value();
        const bool value = APredicate(FTable->Name()->Value(), checked);
        // Only rows whose value actually changes are edited and posted.
        if (value == checked)
            continue;
        FTable->Edit();
        FTable->Checked->SetValue(value);
        FTable->Post();
    }
    update.End();
}

void TItemsPrintForm::SetAllChecked(bool AValue)
{
    SetEachChecked([AValue](const QString&, bool) { return AValue; });
    UpdateOK();
}

void TItemsPrintForm::InvertChecked()
{
    SetEachChecked([](const QString&, bool AChecked) { return !AChecked; });
    UpdateOK();
}

void TItemsPrintForm::ToggleFocused()
{
    // Without a focused row nothing is toggled; the row's RecordIndex selects the table record,
    // whatever the grid's sort.
    TGridNode* node = FGridSubForm->FocusedNode();
    if (!node)
        return;
    TUpdateBracket update(FTable.get());
    FTable->SetCurrentRecordIndex(node->RecordIndex);
    FTable->Edit();
    FTable->Checked->SetValue(!FTable->Checked->Value());
    FTable->Post();
    update.End();
    UpdateOK();
}

void TItemsPrintForm::UpdateOK()
{
    // The loop stops at the first checked row, so OK is enabled exactly when at least one row is
    // checked.
    bool any = false;
    TReadBracket read(FTable.get());
    for (int i = 0; i < FTable->RecordCount() && !any; ++i) {
        FTable->SetCurrentRecordIndex(i);
        any = FTable->Checked->Value();
    }
    read.End();
    btOK->setEnabled(any);
}

TItemsPrintItems TItemsPrintForm::CheckedItems() const
{
    // The caller's order, however the user sorted the list: a grid prints
    // its columns in its own order.
    std::vector<bool> checked(FItems.size(), false);
    // Marks each caller index whose row is checked; a Data value outside the list is ignored.
    TReadBracket read(FTable.get());
    for (int i = 0; i < FTable->RecordCount(); ++i) {
        FTable->SetCurrentRecordIndex(i);
        const int index = FTable->Data->Value();
        if (FTable->Checked->Value() && index >= 0 && size_t(index) < FItems.size())
            checked[size_t(index)] = true;
    }
    read.End();
    // Walking the caller's indices restores the caller's order however the rows were sorted; an
    // empty choice gives an empty result.
    TItemsPrintItems result;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (checked[i])
            result.push_back(FItems[i]);
    return result;
}

void TItemsPrintForm::RememberChoice()
{
    if (FStoreName.isEmpty())
        return;
    TIniFile* state = StateIniFile();
    if (!state)
        return;
    QStringList names;
    for (const TItemsPrintItem& item : CheckedItems())
        names << item.Text;
    // The checked names are joined with "," in the caller's order. A name that itself holds a
    // comma is separated again by RememberedNames through the longest-name match.
    state->WriteString(SItemsPrintSection, FStoreName, u'"' + names.join(u',') + u'"');
}

// ---------------------------------------------------------------------------

bool ItemsPrintFormExecute(const QString& AStoreName, const QString& ACaption, const QString& AListCaption,
    bool& APrintImmediately, const TItemsPrintItems& AItems, TItemsPrintItems& AChosenItems,
    bool AShowPrintImmediately, bool AShowInfo)
{
    WriteLog(QStringLiteral("ItemsPrintFormExecute.Begin"));
    // The inner block destroys the dialog before the end is logged.
    bool result = false;
    {
        TItemsPrintForm form(QApplication::activeWindow());
        form.Initialize(AStoreName, ACaption, AListCaption, APrintImmediately, AItems, AChosenItems,
            AShowPrintImmediately, AShowInfo);
        CenterOnOwner(&form, form.parentWidget());
        // Only OK changes the caller's outputs; on Cancel AChosenItems and APrintImmediately keep
        // their values.
        result = form.exec() == mrOk;
        if (result) {
            AChosenItems = form.CheckedItems();
            APrintImmediately = form.cbForcePrint->isChecked();
        }
    }
    WriteLog(QStringLiteral("ItemsPrintFormExecute.End ") + (result ? u'1' : u'0'));
    return result;
}
