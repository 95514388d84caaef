/*
 * Builds the start page for orders: a top panel with a title, an add button, a "more" menu and a
 * search box, and below it a read-only orders grid whose command bar carries one counter button
 * per summary counter. FillCounters counts the orders in one pass and builds a matching filter
 * list per counter; ApplyCounter copies the checked counter's list into the grid.
 * SetFormShowing(true) registers table listeners, creates the counters on the first showing and
 * fills them; changes to the tables then trigger a deferred refill. Typing in the search box runs
 * SearchOrders and shows the hits in a popup grid under the box, which focus and key handling
 * close again.
 */
#include "bookings/unSummarySubForm.h"

#include "common/cuCounterLock.h"
#include "common/cuDateUtils.h"
#include "common/cuDeferCall.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuCommonUi.h"
#include "common/ui/cuDrawText.h"
#include "controls/baButtonsControl.h"
#include "controls/baControlUtils.h"
#include "controls/baEdits.h"
#include "controls/baKitGlobals.h"
#include "controls/baStyledPainter.h"
#include "controls/baUserButtons.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"
#include "lists/unGridCommands.h"
#include "lists/unGridFilters.h"
#include "lists/unGridSubForm.h"
#include "lists/unSearchText.h"
#include "model/unModelTables.h"
#include "model/unOrders.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unViews.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSet>

namespace {

// Each text holds an English and a Russian form and is read through GetLocalizedString.
const TLocalizedText SSearchHint { u"Search", u"Поиск" };
// Indexed by counter number, the same index used for FFilters, FValues, FCommandIndexes and the
// counter buttons, so the order of entries must stay in step with them.
const TLocalizedText SCounterCaptions[SummaryCounterCount] = {
    { u"Created", u"Оформлены" },
    { u"Reservations", u"Бронирования" },
    { u"In process", u"Действующие" },
    { u"Finishing", u"Завершаются" },
    { u"Finished", u"Завершились" },
};
const TLocalizedText SCounterHints[SummaryCounterCount] = {
    { u"Orders created today", u"Заказы, оформленные сегодня" },
    { u"Orders due to start today", u"Заказы, которые должны начаться" },
    { u"Orders currently being processed", u"Заказы, выполняемые сейчас" },
    { u"Ongoing orders due to end", u"Выполняемые заказы, которые должны завершиться" },
    { u"Orders finished today", u"Завершенные сегодня заказы" },
};
const TLocalizedText SAddOrderCaption { u"    Order    ", u"    Заказ    " };
const TLocalizedText SAddOrderHint { u"Add an order...", u"Добавить заказ..." };
const TLocalizedText SMoreHint { u"More", u"Дополнительные возможности" };
const TLocalizedText SPrintCaption { u"Print...", u"Печать..." };
const TLocalizedText SSearchToolTip { u"Type an order number or the client's contact details",
    u"Введите номер заказа или контактные данные клиента" };
const TLocalizedText SOpenCaption { u"Open...", u"Открыть..." };
const TLocalizedText SShowInTableCaption { u"Show in Table", u"Показать в таблице" };
const TLocalizedText SShowInSummaryCaption { u"Show on the Start Page", u"Показать в сводке" };

// The fixed height of the top panel, and also the y offset and height reduction of the grid in
// LayoutTopPanel.
constexpr int TopPanelHeight = 169;
constexpr int SearchImage = Icon16::Search;
constexpr int SearchClearImage = Icon16::Clear;
// The delay passed to every DeferCall in this file, for both refilling the counters and hiding the
// logo.
constexpr int RefillInterval = 55;
// Used both for the title label and for the digits DrawCount paints on the counter buttons.
constexpr int TitleFontSize = 32;

// A value of the general settings (one record); Null when missing.
Variant GenSettingValue(TQelTable* AGen, const QString& AFieldName)
{
    // A null table or a missing field gives Null without touching the table.
    TQelField* field = AGen ? AGen->FieldByName(AFieldName) : nullptr;
    if (!field)
        return Variant::Null();
    TReadBracket read(AGen);
    Variant value = Variant::Null();
    // Reading moves the table's current record to index 0, so callers see that as a side effect on
    // the general settings table.
    if (AGen->RecordCount() > 0) {
        AGen->SetCurrentRecordIndex(0);
        value = field->AsVariant();
    }
    // The bracket is ended before returning, so the read is closed both when a value was found and
    // on an empty table.
    read.End();
    return value;
}

TQelDataBase* SessionDataBase()
{
    return CurrentUserSession().DataBase();
}

} // namespace

// Maps a settings mode to the date period and grid filter preset of a counter. Preset 0 (mode 4)
// means no date restriction in FillCounters. Any mode outside 1 to 5 takes the default, today only
// with preset 30; for example, mode 5 on day D gives D to D+9 with preset 78.
void SummaryModePeriod(int AMode, TDateTime AToday, TDatePeriod& APeriod, int& APreset)
{
    switch (AMode) {
    case 1:
        APeriod = MakeDatePeriod(AToday, AToday + 1);
        APreset = 71;
        break;
    case 2:
        // "Today, tomorrow and the day after tomorrow" (72): the grid lists
        // the three days the counter counts.
        APeriod = MakeDatePeriod(AToday, AToday + 2);
        APreset = 72;
        break;
    case 3:
        APeriod = MakeDatePeriod(AToday, 0);
        APreset = 31;
        break;
    case 4:
        APeriod = MakeDatePeriod(0, 0);
        APreset = 0;
        break;
    case 5:
        APeriod = MakeDatePeriod(AToday, AToday + 9);
        APreset = 78;
        break;
    default:
        APeriod = MakeDatePeriod(AToday, AToday);
        APreset = 30;
        break;
    }
}

// ---------------------------------------------------------------------------
// Creation and destruction

TSummarySubForm::TSummarySubForm(QWidget* AParent)
    : QWidget(AParent)
{
    setFont(QApplication::font());
    setBackgroundRole(QPalette::Window);
    // FOrders stays null without a session database or when the slot's table is not a
    // TOrdersTable; CreateGrid then builds no grid, and most methods return early.
    if (TQelDataBase* dataBase = SessionDataBase())
        FOrders = dynamic_cast<TOrdersTable*>(dataBase->Table(&OrdersTableSlot));
    CreateComponents();
    CreateGrid();
}

TSummarySubForm::~TSummarySubForm()
{
    // Runs first so listeners are unregistered and table references released while the grid still
    // exists.
    SetFormShowing(false);
    delete FSearchForm;
    FSearchForm = nullptr;
    delete FGridSubForm;
    FGridSubForm = nullptr;
    // Each raw pointer created by New<>().release() in CreateGrid is handed back to a TOwnedPtr
    // scoped to the iteration; the slots stay null when no grid was created.
    for (TGridFilters*& filters : FFilters) {
        TOwnedPtr<TGridFilters> owned(filters);
        filters = nullptr;
    }
}

void TSummarySubForm::CreateComponents()
{
    // Children of pnTop are placed by hand in LayoutTopPanel, not by a layout.
    pnTop = new QWidget(this);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    pnTop->setFixedHeight(TopPanelHeight);
    imLogo = new QLabel(pnTop);
    imLogo->hide();
    lbTitle = new QLabel(pnTop);
    lbTitle->setFont(LightFont(TitleFontSize));
    lbTitle->hide();

    TGlobal* global = Global();
    btAddOrder = new TUserButton(pnTop);
    btAddOrder->SetCaption(GetLocalizedString(SAddOrderCaption));
    btAddOrder->setToolTip(GetLocalizedString(SAddOrderHint));
    if (global)
        btAddOrder->SetPainter(global->LargeButtonPainter());
    btAddOrder->OnClick = [this](QObject*) { RunGuarded([this] { AddOrder(); }); };
    // Shown only when the orders table exists and grants write access, which LayoutTopPanel checks
    // before reserving room for it.
    btAddOrder->setVisible(FOrders && FOrders->CheckWriteAccess(false));

    pmMore = new QMenu(this);
    miPrint = pmMore->addAction(GetLocalizedString(SPrintCaption));
    connect(miPrint, &QAction::triggered, this, [this] { RunGuarded([this] { Print(); }); });
    // The print hook is read again each time the menu opens, so a hook set after construction
    // still enables the item.
    connect(
        pmMore, &QMenu::aboutToShow, this, [this] { miPrint->setEnabled(bool(GridCommandHooks().Print)); });
    miPrint->setEnabled(bool(GridCommandHooks().Print));
    btMore = new TUserButton(pnTop);
    btMore->SetPainter(KitGlobals().SmallButtonPainter());
    btMore->SetDropdownMenu(pmMore);
    btMore->setToolTip(GetLocalizedString(SMoreHint));
    btMore->SetCaption(QStringLiteral("..."));

    ceSearch = new TCustomComEdit(pnTop);
    ceSearch->setObjectName(QStringLiteral("ceSearch"));
    ceSearch->SetTextHint(GetLocalizedString(SSearchHint));
    ceSearch->setToolTip(GetLocalizedString(SSearchToolTip));
    QFont font = ceSearch->font();
    font.setPointSize(14);
    ceSearch->setFont(font);
    TComEditOptions options = ceSearch->Options();
    // The image on the right serves as a button: the search icon, or the clear icon while there is
    // text (SearchTextChanged); clicking it clears the box.
    options.Include(eoImageRight);
    ceSearch->SetOptions(options);
    if (global)
        ceSearch->SetImages(global->iml16());
    ceSearch->SetImageIndex(SearchImage);
    ceSearch->OnDelayedTyping = [this](TCustomComEdit*) { RunGuarded([this] { Search(); }); };
    ceSearch->OnImageClick = [this](TCustomComEdit*) { ceSearch->clear(); };
    connect(ceSearch, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { SearchTextChanged(); }); });
    // The filter handles arrow keys, Enter, Escape, double click and focus loss of the box in
    // eventFilter.
    ceSearch->installEventFilter(this);

    pmGrid = new QMenu(this);
    miOpen = pmGrid->addAction(GetLocalizedString(SOpenCaption));
    pmGrid->setDefaultAction(miOpen);
    miShowInTable = pmGrid->addAction(GetLocalizedString(SShowInTableCaption));
    miShowInSummary = pmGrid->addAction(GetLocalizedString(SShowInSummaryCaption));
    // Kept hidden and never connected in this file.
    miShowInSummary->setVisible(false);
    // FPopupGrid is set by GridPopup before the menu shows, so Open acts on whichever grid was
    // right-clicked.
    connect(miOpen, &QAction::triggered, this, [this] { RunGuarded([this] { OpenOrder(FPopupGrid); }); });
    connect(miShowInTable, &QAction::triggered, this, [this] { RunGuarded([this] { ShowInTable(); }); });

    // One painter shared by all counter buttons; SetFormShowing attaches it on the first showing.
    // The 40 px images sit below the caption.
    FCounterPainter = std::make_unique<TStyledPainter>();
    if (global) {
        FCounterPainter->SetStyler(global->ButtonStyler());
        FCounterPainter->SetImages(global->iml40());
    }
    FCounterPainter->SetImagesWidth(40);
    FCounterPainter->SetImagesHeight(40);
    FCounterPainter->SetLayout(ilBottom);
    FCounterPainter->Padding().SetBounds(40, 4, 40, 6);
    FCounterPainter->SetOptions({ poWordWrap });
}

void TSummarySubForm::CreateGrid()
{
    // Without orders no grid is built and FFilters stays all null; since SetFormShowing then
    // returns early, the page never counts as showing.
    if (!FOrders)
        return;
    FGridSubForm = new TGridSubForm(this);
    FGridSubForm->hide();
    TQelField* marks = FOrders->Marks();
    // The visibility callback answers true only for the orders' marks field.
    FGridSubForm->InitializeEx(QString(), FOrders,
        TGridFormOptions { gfoHideAddButton, gfoHideEditButton, gfoHideDeleteButton,
            gfoHideMoreCommandsButton, gfoHideShowMinorFieldsButton, gfoHideLoadArchivesButton,
            gfoHideSearchBox, gfoRefillByChanges },
        nullptr,
        [marks](TGridSubForm*, TQelField* AField, bool& AShow) { AShow = marks && AField == marks; });
    FGridSubForm->SetReadOnly(true);
    FGridSubForm->OnCellDblClick = [this](TGridSubForm* ASender, TQelField*) { OpenOrder(ASender); };
    FGridSubForm->TreeList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FGridSubForm->TreeList, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& APos) { GridPopup(FGridSubForm, APos); });
    for (int i = 0; i < SummaryCounterCount; ++i) {
        // Raw pointers owned by this form and freed in the destructor.
        FFilters[size_t(i)] = New<TGridFilters>().release();
        FFilters[size_t(i)]->SetTable(FOrders);
    }
}

void TSummarySubForm::CreateCounters()
{
    // Called once, from the first SetFormShowing(true). Each counter becomes a grid command before
    // the add position, carrying its own filter list; the returned index is what CounterButton
    // maps back to a button.
    FCountersCreated = true;
    for (int i = 0; i < SummaryCounterCount; ++i) {
        FCommandIndexes[size_t(i)] = FGridSubForm->AddCommand(
            GetLocalizedString(SCounterCaptions[i]), GetLocalizedString(SCounterHints[i]), 0,
            [this, i](QObject*) { CounterClick(i); }, cpBeforeAdd, {}, nullptr, FFilters[size_t(i)]);
    }
}

TQelTable* TSummarySubForm::GenTable() const
{
    TQelDataBase* dataBase = FOrders ? FOrders->DataBase() : nullptr;
    return dataBase ? dataBase->Table(&GenTableSlot) : nullptr;
}

TQelTable* TSummarySubForm::GeneralValuesTable() const
{
    TQelDataBase* dataBase = FOrders ? FOrders->DataBase() : nullptr;
    return dataBase ? dataBase->Table(&GeneralValuesTableSlot) : nullptr;
}

// ---------------------------------------------------------------------------
// Showing

void TSummarySubForm::SetFormShowing(bool AValue)
{
    // Repeating the current state does nothing, and without a grid the page never shows.
    if (FFormShowing == AValue || !FGridSubForm)
        return;
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TSummarySubForm::TableNotify);
    if (!AValue) {
        CloseSearchForm();
        FGridSubForm->SetFormShowing(false);
        FGridSubForm->hide();
        // Unregistered in reverse order of registration, each table's reference count dropping
        // back by the one taken on showing.
        for (auto it = FListened.rbegin(); it != FListened.rend(); ++it) {
            (*it)->UnregisterListener(listener);
            (*it)->DecRefCount();
        }
        FListened.clear();
        FFormShowing = false;
        return;
    }
    FFormShowing = true;
    // Up to three tables are listened to; missing ones are skipped, and FListened records only
    // those actually registered.
    for (TQelTable* table : { GenTable(), GeneralValuesTable(), static_cast<TQelTable*>(FOrders) }) {
        if (!table)
            continue;
        table->IncRefCount();
        table->RegisterListener(listener);
        FListened.push_back(table);
    }
    imLogo->hide();
    lbTitle->hide();
    // The counters and their button setup are built only on the first showing; later showings just
    // relayout and refill.
    const bool first = !FCountersCreated;
    if (first)
        CreateCounters();
    LayoutTopPanel();
    FillCounters();
    FGridSubForm->show();
    FGridSubForm->SetFormShowing(true);
    if (first) {
        TGridCommands* commands = FGridSubForm->GridCommands();
        // Replaces each counter's image with its count (CustomDrawImage); other buttons are left
        // to the bar.
        commands->CommandBar()->OnCustomDrawImage
            = [this](TCustomButtonsControl* ABar, TDifButton* AButton, TCanvas* ACanvas, TRect& ARect,
                  int AImageIndex,
                  bool& AHandled) { CustomDrawImage(ABar, AButton, ACanvas, ARect, AImageIndex, AHandled); };
        for (int i = 0; i < SummaryCounterCount; ++i)
            if (TDifButton* button = CounterButton(i)) {
                button->SetPainter(FCounterPainter.get());
                // All counter buttons share group index 1, and the first one starts checked.
                button->SetGroupIndex(1);
            }
        if (TDifButton* button = CounterButton(0))
            button->SetChecked(true);
        // The counters are taller than the grid's own buttons: the bar and
        // the grid's top panel grow to them.
        TButtonsControl* bar = commands->CommandBar();
        bar->UpdateButtonSizes();
        bar->Rearrange();
        bar->resize(bar->AutoSizeFor());
        QWidget* panel = FGridSubForm->TopPanel();
        // The top panel only grows to fit the bar; it is never shrunk here.
        if (panel->height() < bar->y() + bar->height())
            panel->setFixedHeight(bar->y() + bar->height());
        if (QLayout* layout = FGridSubForm->layout())
            layout->activate();
        // Puts the first counter's filters on the grid to match the checked button.
        ApplyCounter(0);
    }
}

void TSummarySubForm::TableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t)
{
    // Only table-changed notifications that concern record data go further.
    if (ANotify != QelNotifyTableChanged)
        return;
    const TQelTableChanges changes = TQelTableChanges::FromBits(quint64(AParam1));
    if (!changes.Contains(qtcCurrentRecordData) && !changes.Contains(qtcData))
        return;
    TQelTable* gen = GenTable();
    TQelTable* values = GeneralValuesTable();
    // The general settings table is checked in both tests, so it both hides the logo and refills
    // the counters, while the orders table only refills.
    if (ASender == gen || ASender == values)
        DeferCall(this, RefillInterval, this, &TSummarySubForm::DeferredHideLogo);
    if (ASender == gen || ASender == FOrders)
        DeferCall(this, RefillInterval, this, &TSummarySubForm::DeferredFill);
}

void TSummarySubForm::DeferredFill(TPostProcTimer*)
{
    // Deferred calls can arrive after the page was hidden; they are ignored then.
    if (!FFormShowing)
        return;
    RunGuarded([this] { FillCounters(); });
}

void TSummarySubForm::DeferredHideLogo(TPostProcTimer*)
{
    imLogo->hide();
    lbTitle->hide();
    LayoutTopPanel();
}

void TSummarySubForm::DateChanged()
{
    if (!FFormShowing)
        return;
    // The date-relative filters of every counter and of the grid itself are recomputed before the
    // counts are refilled for the new day.
    for (TGridFilters* filters : FFilters)
        filters->UpdateByDateChange();
    if (FGridSubForm)
        FGridSubForm->GridFilters()->UpdateByDateChange();
    DeferCall(this, RefillInterval, this, &TSummarySubForm::DeferredFill);
}

// ---------------------------------------------------------------------------
// Counters

void TSummarySubForm::FillCounters()
{
    if (!FOrders)
        return;
    // Counted here but not read anywhere in this file.
    ++FFillCount;
    // Clear the counters.
    for (int i = 0; i < SummaryCounterCount; ++i) {
        FFilters[size_t(i)]->Clear();
        FValues[size_t(i)] = 0;
    }
    const TDateTime today = ProgramClockDate();
    TQelTable* gen = GenTable();
    TDatePeriod reserved, finishing;
    int reservedPreset = 0, finishingPreset = 0;
    // A missing setting reaches SummaryModePeriod as whatever VariantToInt makes of Null; any mode
    // outside 1 to 5 falls to the default.
    SummaryModePeriod(VariantToInt(GenSettingValue(gen, QStringLiteral("SummaryReservedMode"))), today,
        reserved, reservedPreset);
    SummaryModePeriod(VariantToInt(GenSettingValue(gen, QStringLiteral("SummaryFinishingMode"))), today,
        finishing, finishingPreset);
    // Count in one pass over the orders.
    TOrdersTable* orders = FOrders;
    TQelDateTimeFields* created = orders->CreateDateTime();
    // Records without read access and cancelled orders are skipped. One order may count in several
    // counters, for example both in process and finishing.
    orders->ForEachRead([&] {
        if (!orders->CurrentCheckReadAccess(false))
            return;
        const int state = orders->State->Value();
        if (state == OrderStateCancelled)
            return;
        // A missing date is taken as 0, which every date test below treats as "no date".
        const TDateTime from = orders->DateFrom->IsNull() ? 0 : DateOf(orders->DateFrom->Value());
        const TDateTime to = orders->DateTo->IsNull() ? 0 : DateOf(orders->DateTo->Value());
        if (created && DateOf(created->ValueLocal()) == today)
            ++FValues[scCreated];
        // With preset 0 every reservation counts regardless of its start date.
        if (state == OrderStateReservation && (reservedPreset == 0 || (from != 0 && reserved.Contains(from))))
            ++FValues[scReservations];
        // Both dates must be set and today must lie between them: an order from day 10 to day 12
        // counts on day 11 but not on day 13.
        if (state == OrderStateLiving && from != 0 && to != 0 && from <= today && today <= to)
            ++FValues[scInProcess];
        if (state == OrderStateLiving && (finishingPreset == 0 || (to != 0 && finishing.Contains(to))))
            ++FValues[scFinishing];
        if (state == OrderStateCheckedOut && to == today)
            ++FValues[scFinished];
    });
    // The filter list of each counter.
    auto stateFilter = [orders](TGridFilters* AFilters, int AState, bool AInverted) {
        TGridFilter* filter = AFilters->Add(orders->State, AState, gfkInternal);
        if (AInverted)
            filter->SetInverted(true);
    };
    // Each list mirrors its counting condition above so the grid shows the counted orders; where a
    // preset is 0 no date filter is added, just as the count ignores the date.
    TGridFilters* filters = FFilters[scCreated];
    if (created)
        filters->Add(created->Date(), 30, gfkInternal);
    stateFilter(filters, OrderStateCancelled, true);
    filters = FFilters[scReservations];
    if (reservedPreset != 0)
        filters->Add(orders->DateFrom, reservedPreset, gfkInternal);
    stateFilter(filters, OrderStateReservation, false);
    filters = FFilters[scInProcess];
    // One filter over both DateFrom and DateTo stands for the "today between the dates" test.
    filters->Add(orders->DateFrom, 30, gfkInternal)->SetFields({ orders->DateFrom, orders->DateTo });
    stateFilter(filters, OrderStateLiving, false);
    filters = FFilters[scFinishing];
    if (finishingPreset != 0)
        filters->Add(orders->DateTo, finishingPreset, gfkInternal);
    stateFilter(filters, OrderStateLiving, false);
    filters = FFilters[scFinished];
    filters->Add(orders->DateTo, 30, gfkInternal);
    stateFilter(filters, OrderStateCheckedOut, false);
    // Repaint, then apply the checked counter.
    if (FCountersCreated && FGridSubForm->GridCommands()->CommandBar())
        FGridSubForm->GridCommands()->CommandBar()->update();
    // Reapplies the checked counter so the grid follows its new filters; before the counters exist
    // this is -1 and nothing is applied.
    const int checked = CheckedCounter();
    if (checked >= 0)
        ApplyCounter(checked);
}

TDifButton* TSummarySubForm::CounterButton(int AIndex) const
{
    if (!FCountersCreated || !FGridSubForm)
        return nullptr;
    // AIndex must be within the counter range, since at() throws otherwise.
    return FGridSubForm->GridCommands()->CommandButton(FCommandIndexes.at(size_t(AIndex)));
}

int TSummarySubForm::CheckedCounter() const
{
    for (int i = 0; i < SummaryCounterCount; ++i)
        if (TDifButton* button = CounterButton(i); button && button->Checked())
            return i;
    return -1;
}

void TSummarySubForm::ApplyCounter(int AIndex)
{
    // Between BeginUpdate and EndUpdate the grid's internal filters are replaced by a copy of the
    // counter's list, which was added as internal too.
    TGridFilters* grid = FGridSubForm->GridFilters();
    grid->BeginUpdate();
    grid->DeleteInternalFilters();
    grid->AddFiltersCopy(FFilters.at(size_t(AIndex)));
    grid->EndUpdate();
}

void TSummarySubForm::CounterClick(int AIndex)
{
    // Reached from the command itself, so a click checks the button if needed and applies its
    // filters.
    if (TDifButton* button = CounterButton(AIndex); button && !button->Checked())
        button->SetChecked(true);
    ApplyCounter(AIndex);
}

void TSummarySubForm::ClickCounter(int AIndex)
{
    // Goes through the button so the command and its checking run as for a user click; without
    // counters the filters are applied directly.
    if (TDifButton* button = CounterButton(AIndex))
        button->Click();
    else
        ApplyCounter(AIndex);
}

void TSummarySubForm::DrawCount(TCanvas& ACanvas, const TRect& ARect, int AValue)
{
    // Positive counts are drawn as grouped numbers; zero and negative values get a 14 px line.
    if (AValue > 0) {
        TFont& font = ACanvas.Font();
        font.SetName(QStringLiteral("Segoe UI Light"));
        font.SetSize(TitleFontSize);
        font.SetColor(clGrayText);
        ACanvas.BrushStyle = bsClear;
        TRect r = ARect;
        ACanvas.DrawText(IntToStrGrouped(AValue), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        return;
    }
    // Zero: a short line in the middle.
    const int width = 14;
    // Centres the line: for a rect 100 px wide and 41 px tall, left is Left + 43 and top is Top +
    // 20.
    const int left = ARect.Left + (ARect.Right - ARect.Left - width) / 2;
    const int top = ARect.Top + (ARect.Bottom - ARect.Top - 1) / 2;
    ACanvas.FillRect(TRect(left, top, left + width, top + 1), clGrayText);
}

void TSummarySubForm::CustomDrawImage(
    TCustomButtonsControl*, TDifButton* AButton, TCanvas* ACanvas, TRect& ARect, int, bool& AHandled)
{
    // Only counter buttons are drawn here; for other buttons AHandled is left unchanged.
    for (int i = 0; i < SummaryCounterCount; ++i)
        if (CounterButton(i) == AButton) {
            DrawCount(*ACanvas, ARect, FValues[size_t(i)]);
            AHandled = true;
            return;
        }
}

// ---------------------------------------------------------------------------
// Layout

void TSummarySubForm::LayoutTopPanel()
{
    // The title row: the title right of the logo (or from the left edge),
    // the more button at the right edge and the add button left of it with
    // its height; the search box below, from the title's left to the edge.
    const int width = this->width();
    pnTop->setGeometry(0, 0, width, TopPanelHeight);
    const int margin = 8;
    // With the logo hidden, as every method here leaves it, the title and search box start at x =
    // 0.
    const int titleLeft = imLogo->isVisible() ? imLogo->geometry().right() + 1 + margin : 0;
    const int buttonSize = 48;
    const int top = 16;
    btMore->setGeometry(width - buttonSize, top, buttonSize, buttonSize);
    int right = btMore->x();
    // isVisibleTo is used because the button may be hidden for lack of write access while the page
    // itself is not shown yet.
    if (btAddOrder->isVisibleTo(this)) {
        const int addWidth = std::max(btAddOrder->sizeHint().width(), 140);
        btAddOrder->setGeometry(right - addWidth - margin, top, addWidth, btMore->height());
        right = btAddOrder->x();
    }
    lbTitle->setGeometry(titleLeft, top, std::max(0, right - margin - titleLeft), buttonSize);
    const int searchHeight = ceSearch->sizeHint().height();
    // Centres the box vertically under the title row: with a box 30 px high, its top is 16 + 48 +
    // (169 − 16 − 48 − 30) / 2 = 101.
    const int searchTop = top + buttonSize + (TopPanelHeight - top - buttonSize - searchHeight) / 2;
    ceSearch->setGeometry(titleLeft, searchTop, std::max(0, width - titleLeft), searchHeight);
    if (FGridSubForm)
        FGridSubForm->setGeometry(0, TopPanelHeight, width, std::max(0, height() - TopPanelHeight));
}

void TSummarySubForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutTopPanel();
    // The popup's geometry is set only in Search, so it is closed on resize instead of being left
    // at the old size; this is skipped while a modal widget is active.
    if (!QApplication::activeModalWidget())
        CloseSearchForm();
}

// ---------------------------------------------------------------------------
// Search

TIDs TSummarySubForm::SearchOrders(const QString& AText)
{
    // Blank text gives no IDs. Otherwise the lowered text, its Latin and Cyrillic keyboard-layout
    // forms and the phone digits are matched first against clients (mapped to their orders) and
    // then against the orders themselves.
    TIDs result;
    if (!FOrders || AText.trimmed().isEmpty())
        return result;
    const QString lower = AText.toLower();
    const QString latin = TSearchText::TextToLatinKeyboardLayout(lower).toLower();
    const QString cyr = TSearchText::TextToCyrKeyboardLayout(lower).toLower();
    const QString phone = PhoneToDigits(AText);
    TFacadeSearchResultItems hits;
    if (TQelTable* clients = FOrders->Clients->RefTo()) {
        TFacadeSearchResultItems clientHits;
        clients->FacadeSearch(lower, latin, cyr, phone, clientHits);
        FOrders->FacadeSubSearch(clients, clientHits, hits);
    }
    FOrders->FacadeSearch(lower, latin, cyr, phone, hits);
    // Duplicates are dropped while keeping the first hit's position, so orders found through
    // clients come first.
    QSet<TID> seen;
    for (const TOwnedPtr<TFacadeSearchResultItem>& item : hits)
        if (item && !seen.contains(item->ID())) {
            seen.insert(item->ID());
            result.append(item->ID());
        }
    return result;
}

void TSummarySubForm::SearchTextChanged()
{
    if (ceSearch->text().isEmpty()) {
        ceSearch->SetImageIndex(SearchImage);
        CloseSearchForm();
    } else
        ceSearch->SetImageIndex(SearchClearImage);
}

void TSummarySubForm::CreateSearchForm()
{
    // Created on the first search and kept until the destructor; later searches only replace its
    // ID filter.
    FSearchForm = new TGridSubForm(this);
    FSearchForm->hide();
    FSearchForm->SetSkipSelectRecordOnFirstShowing(true);
    FSearchForm->InitializeEx(QString(), FOrders,
        TGridFormOptions { gfoHideAddButton, gfoHideEditButton, gfoHideDeleteButton,
            gfoHideMoreCommandsButton, gfoHideShowMinorFieldsButton, gfoHideLoadArchivesButton,
            gfoHideSearchBox, gfoHideFastFilters, gfoHideHeaderFilters, gfoNoHorzLinesForGroupedSort,
            gfoNoMultiSelect, gfoSelectForm });
    FSearchForm->SetReadOnly(true);
    FSearchForm->OnCellDblClick = [this](TGridSubForm* ASender, TQelField*) { OpenOrder(ASender); };
    FSearchForm->TreeList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FSearchForm->TreeList, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& APos) { GridPopup(FSearchForm, APos); });
    FSearchForm->TreeList->installEventFilter(this);
    // A single internal ID filter, initially empty, whose IDs Search replaces on each run.
    FSearchFormFilter = FSearchForm->AddIDs(TIDs(), gfkInternal);
}

void TSummarySubForm::Search()
{
    const QString text = ceSearch->text();
    // Blank text clears the box, which in turn closes the popup through SearchTextChanged.
    if (text.trimmed().isEmpty()) {
        ceSearch->clear();
        return;
    }
    const TIDs ids = SearchOrders(text);
    // Showing the list must not take the focus from the box (nor close the
    // list through the focus rules).
    const bool boxFocused = ceSearch->hasFocus();
    // While the lock holds FSearchShowingCount above zero, focus-loss handling in eventFilter does
    // not close the popup.
    TCounterLock lock(FSearchShowingCount);
    const bool created = FSearchForm != nullptr;
    if (!created)
        CreateSearchForm();
    // 2 px left of the box, to the page's right edge, a third of its height
    const int left = std::max(0, ceSearch->mapTo(this, QPoint(0, 0)).x() - 2);
    const int top = ceSearch->mapTo(this, QPoint(0, ceSearch->height())).y();
    FSearchForm->setGeometry(left, top, width() - left, height() / 3);
    FSearchForm->raise();
    FSearchForm->show();
    FSearchForm->SetFormShowing(true);
    // IDs are applied only when AddIDs returned a TRefGridFilter; otherwise the list keeps its
    // previous content.
    if (auto* filter = dynamic_cast<TRefGridFilter*>(FSearchFormFilter)) {
        TGridFilters* filters = FSearchForm->GridFilters();
        filters->BeginUpdate();
        filter->SetIDs(ids);
        filters->EndUpdate();
    }
    // Without hits there is nothing to list: an empty list would only
    // cover the page.
    if (FSearchForm->NodeCount() == 0)
        CloseSearchForm();
    else if (QLayout* layout = FSearchForm->layout())
        layout->activate();
    if (boxFocused && !ceSearch->hasFocus())
        ceSearch->setFocus();
    // Done only once, on creation: the second visible column is sorted descending and the first
    // widened by 20 px.
    if (!created) {
        std::vector<TGridColumn*> visible;
        for (int i = 0; i < FSearchForm->ColumnCount(); ++i)
            if (FSearchForm->Columns(i)->Visible)
                visible.push_back(FSearchForm->Columns(i));
        if (visible.size() > 1)
            FSearchForm->SetColumnSortOrder(visible[1], soDescending, false);
        if (!visible.empty()) {
            const int column = FSearchForm->ColumnIndex(visible[0]);
            FSearchForm->TreeList->setColumnWidth(column, FSearchForm->TreeList->columnWidth(column) + 20);
        }
    }
}

bool TSummarySubForm::SearchFormVisible() const
{
    return FSearchForm && FSearchForm->isVisible();
}

void TSummarySubForm::CloseSearchForm()
{
    if (!SearchFormVisible())
        return;
    FSearchForm->SetFormShowing(false);
    FSearchForm->hide();
}

bool TSummarySubForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == ceSearch) {
        if (AEvent->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(AEvent);
            switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
                // Up and Down move the popup's selection while it is visible, and otherwise reach
                // the box as usual.
                if (SearchFormVisible()) {
                    RunGuarded([&] {
                        if (key->key() == Qt::Key_Up)
                            FSearchForm->SelectPrevRecord();
                        else
                            FSearchForm->SelectNextRecord();
                    });
                    return true;
                }
                return false;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Enter is swallowed so the box does nothing with it.
                return true;
            case Qt::Key_Escape:
                // Clearing triggers SearchTextChanged, which closes the popup.
                ceSearch->clear();
                return true;
            default:
                return false;
            }
        }
        if (AEvent->type() == QEvent::MouseButtonDblClick) {
            // A double click reruns the search, for example to reopen a closed popup, and still
            // passes the event on.
            RunGuarded([this] { Search(); });
            return false;
        }
        if (AEvent->type() == QEvent::FocusOut) {
            // Losing focus closes the popup unless the focus moved into the popup list or Search
            // is showing it.
            if (FSearchShowingCount == 0 && !(FSearchForm && FSearchForm->TreeList->hasFocus()))
                CloseSearchForm();
            return false;
        }
    } else if (FSearchForm && AWatched == FSearchForm->TreeList && AEvent->type() == QEvent::FocusOut) {
        // Losing focus from the list closes the popup unless the focus returned to the box or the
        // list's context menu is open.
        if (FSearchShowingCount == 0 && !ceSearch->hasFocus() && !pmGrid->isVisible())
            CloseSearchForm();
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------
// Commands

void TSummarySubForm::AddOrder()
{
    // Does nothing when the orders table has no add-card handler.
    if (!FOrders || !FOrders->AddFormExecute())
        return;
    FOrders->AddFormExecute()(TAddFormParams::Create(FOrders));
}

void TSummarySubForm::OpenOrder(TGridSubForm* AGrid)
{
    if (!AGrid || !FOrders || !AGrid->FocusedNode())
        return;
    const TID id = AGrid->NodeID(AGrid->FocusedNode());
    if (id.isEmpty())
        return;
    // Opens the card of the focused order, or activates it if it is already open, as decided by
    // EditFormExecuteOrActivate.
    EditFormExecuteOrActivate(FOrders->EditFormExecute(), TEditFormParams::Create(FOrders, id));
}

void TSummarySubForm::ShowInTable()
{
    // Uses the last grid that showed the context menu, falling back to the main grid before any
    // menu was shown.
    TGridSubForm* grid = FPopupGrid ? FPopupGrid : FGridSubForm;
    if (!grid || !grid->FocusedNode() || !MainFormServices())
        return;
    const TID id = grid->NodeID(grid->FocusedNode());
    if (!id.isEmpty())
        MainFormServices()->ShowTable(FOrders, id);
}

void TSummarySubForm::UpdatePopupItems(TGridSubForm* AGrid)
{
    const bool focused = AGrid && AGrid->FocusedNode();
    miOpen->setEnabled(focused);
    miShowInTable->setEnabled(focused);
}

void TSummarySubForm::GridPopup(TGridSubForm* AGrid, const QPoint& APos)
{
    // Remembered for the menu's Open and Show in Table commands.
    FPopupGrid = AGrid;
    UpdatePopupItems(AGrid);
    pmGrid->popup(AGrid->TreeList->viewport()->mapToGlobal(APos));
}

void TSummarySubForm::Print()
{
    const TGridPrintProc print = GridCommandHooks().Print;
    if (!print || !FGridSubForm)
        return;
    // The list's title for the time of printing: the checked counter and
    // today's date.
    struct TCaptionGuard
    {
        QWidget* Grid;
        QString Before;
        // The destructor restores the previous title even when printing throws.
        ~TCaptionGuard() { Grid->setWindowTitle(Before); }
    } guard { FGridSubForm, FGridSubForm->windowTitle() };
    const int checked = CheckedCounter();
    const QString caption = checked >= 0 ? GetLocalizedString(SCounterCaptions[checked]) : QString();
    // The title is the checked counter's caption (empty when none is checked) followed by today's
    // date as dd.MM.yyyy.
    FGridSubForm->setWindowTitle(caption + QLatin1Char(' ')
        + DateTimeToQDate(ProgramClockDate()).toString(QStringLiteral("dd.MM.yyyy")));
    print(FGridSubForm);
}

// ---------------------------------------------------------------------------

const TFormClass* SummarySubFormClass()
{
    // A static class record whose factory builds a new page for the given parent.
    static const TFormClass formClass { QStringLiteral("TSummarySubForm"),
        [](QWidget* AParent) -> QWidget* { return new TSummarySubForm(AParent); } };
    return &formClass;
}

void RegisterSummaryCursors()
{
    // A 32 x 32 arrow (hot spot at its tip) with a small plus sign below
    // right of it.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The arrow's outline, starting at its tip (0, 0), which is also the cursor's hot spot.
    const QPoint arrow[] = { { 0, 0 }, { 0, 16 }, { 4, 12 }, { 7, 19 }, { 9, 18 }, { 6, 11 }, { 11, 11 } };
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawPolygon(arrow, int(std::size(arrow)));
    painter.setBrush(Qt::white);
    // A 10 × 10 box whose two lines form the plus sign.
    painter.drawRect(13, 17, 10, 10);
    painter.drawLine(15, 22, 21, 22);
    painter.drawLine(18, 19, 18, 25);
    painter.end();
    RegisterCursor(crSummaryDragCopy, QCursor(pixmap, 0, 0));
}

void FreeSummaryCursors()
{
    // Undoes RegisterSummaryCursors for the same cursor id.
    UnregisterCursor(crSummaryDragCopy);
}
