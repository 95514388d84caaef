/*
 * Implements the booking chart page: rooms are the rows, orders are the bars, and the page is the
 * widget that hosts the matrix. TOrderMatrixEx fills its rows from the rooms table and its bars
 * from the orders table, marks overlapping bars in a row, trims each bar's text at the bar after
 * it, and opens the order card for adding (by selecting a range) or editing. TMatrixSubForm owns
 * the matrix form, the add button and the cell menu. While it is shown it listens to the rooms,
 * orders and clients tables and queues delayed refills on their changes. SetFormShowing(true) must
 * come before any data-driven fill, and the destructor undoes it before the form is freed.
 */
#include "bookings/unMatrixSubForm.h"

#include "bookings/unForms.h"
#include "bookings/unOrderForm.h"
#include "common/cuDateUtils.h"
#include "common/cuDeferCall.h"
#include "common/cuLocalization.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuImageList.h"
#include "common/unDateTime.h"
#include "common/unImages.h"
#include "controls/baKitGlobals.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"
#include "model/unModelTables.h"
#include "model/unOrders.h"
#include "model/unRooms.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unViews.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <unordered_map>

namespace {

// The text right limit given to a row's last bar, so that bar's text is not cut.
constexpr int GNoTextLimit = 0x3FFFFFFF;
// The delay passed to DeferCall before a refill after a table change.
constexpr int GRefillInterval = 55;
// Bounds applied to the row height computed from the screen height.
constexpr int GMinRowHeight = 20;
constexpr int GMaxRowHeight = 60;

inline constexpr TLocalizedText SOrderKey { u"Order %1", u"Заказ %1" };
inline constexpr TLocalizedText SAddOrderHint { u"Add an order...", u"Добавить заказ..." };
inline constexpr TLocalizedText SAddRooms { u"Add rooms", u"Добавить номера" };

// The identifiers of the table's records.
QSet<TID> RecordIDs(TQelTable* ATable)
{
    // Walking the records moves the table's current record, so this runs inside a read bracket.
    QSet<TID> ids;
    TReadBracket bracket(ATable);
    const int count = ATable->RecordCount();
    ids.reserve(count);
    for (int i = 0; i < count; ++i) {
        ATable->SetCurrentRecordIndex(i);
        ids.insert(ATable->Cur());
    }
    bracket.End();
    return ids;
}

// The record a card added: the newest one not among ABefore (the card puts
// the table's position back after saving). Empty when none.
TID AddedRecord(TQelTable* ATable, const QSet<TID>& ABefore)
{
    TID added;
    TReadBracket bracket(ATable);
    // Scans from the last record backwards and stops at the first identifier missing from ABefore;
    // with records A, B, C and ABefore holding A and C, the result is B.
    for (int i = ATable->RecordCount() - 1; i >= 0 && added.isEmpty(); --i) {
        ATable->SetCurrentRecordIndex(i);
        if (!ABefore.contains(ATable->Cur()))
            added = ATable->Cur();
    }
    bracket.End();
    return added;
}

TDateTime ProgramToday()
{
    const TDateTimeObject* clock = DateTimeObject();
    // Uses the program's clock when there is one and the system time otherwise; adding 1e-7 before
    // truncating keeps a time a hair below midnight from dropping to the day before.
    return DateOf((clock ? clock->LocalDateTime() : Now()) + 1e-7);
}

} // namespace

TOrderStateLook OrderStateLook(int AState)
{
    TOrderStateLook look;
    // States not listed fall to the default grey; state 3 is not drawn at all, and only state 2
    // carries an icon.
    switch (AState) {
    case 0:
        look.Brush = 0xC7FFF9;
        break;
    case 1:
        look.Brush = 0xC8FFC1;
        break;
    case 2:
        look.Brush = 0xCFE9F7;
        look.ImageIndex = Icon16::Repair;
        break;
    case 3:
        look.Drawn = false;
        break;
    case 4:
        look.Brush = 0xF0FBFF;
        break;
    default:
        look.Brush = 0xC0C0C0;
        break;
    }
    // The outline is always the brush darkened by 55, including for a state that is not drawn.
    look.Pen = DarkenColor(look.Brush, 55);
    return look;
}

QString TOrderLayer::GetHint()
{
    // The first line holds the order key and the stay's dates, then the client names on a line of
    // their own, then the notes after a blank line; empty names or notes leave out their part.
    QString hint = QStringLiteral("• ") + FormatLocalizedString(SOrderKey, { FOrderKey })
        + QStringLiteral("       ") + DateToText(FPeriod.Start) + QStringLiteral(" - ")
        + DateToText(FPeriod.Finish);
    if (!FClientNames.isEmpty())
        hint += QStringLiteral("\n• ") + FClientNames;
    if (!FNotes.isEmpty())
        hint += QStringLiteral("\n\n") + FNotes;
    return hint;
}

void TOrderLayer::ApplyState(int AState)
{
    const TOrderStateLook look = OrderStateLook(AState);
    SetBrushColor(look.Brush);
    SetPenColor(look.Pen);
    SetImageIndex(look.ImageIndex);
}

int TOrderMatrixEx::CompareNodes(TMatrixNode* ANode1, TMatrixNode* ANode2)
{
    // Only a room as the second node is compared by caption; against anything else the first node
    // counts as greater.
    if (dynamic_cast<TMatrixNodeRoom*>(ANode2))
        return CompareTextWithNumbers(ANode1->FCaption, ANode2->FCaption);
    return 1;
}

TDateTime TOrderMatrixEx::SnapDateTime(int AX)
{
    // Snaps X to noon of the day under it, for example a position falling at 18:00 on some day
    // gives 12:00 of that same day.
    return DateOf(PosToDateTime(AX, true) + 1e-7) + 0.5;
}

void TOrderMatrixEx::SetOrderTextRightLimits()
{
    // The bars of each row, in layer order, sorted once by their left ends
    // (bars with the same left end keep their layer order, the upper one
    // last). A bar's text runs up to the next bar of its row; when that bar
    // starts inside this one, the text stops there, so that the bar above
    // shows its own name unmixed.
    std::map<TMatrixNode*, std::vector<TCustomOrderLayer*>> rows;
    TLayers* layers = Layers();
    // Only order layers are grouped; other layer kinds in the list neither receive a limit nor
    // limit anyone.
    for (int i = 0; i < layers->Count(); ++i)
        if (auto* bar = dynamic_cast<TCustomOrderLayer*>(layers->Items(i)))
            rows[bar->Node()].push_back(bar);
    for (auto& [node, bars] : rows) {
        std::stable_sort(
            bars.begin(), bars.end(), [](const TCustomOrderLayer* A, const TCustomOrderLayer* B) {
                return A->BoundsRect().Left < B->BoundsRect().Left;
            });
        for (size_t i = 0; i < bars.size(); ++i)
            bars[i]->SetTextRightLimit(
                i + 1 < bars.size() ? bars[i + 1]->BoundsRect().Left - 1 : GNoTextLimit);
    }
}

// ---------------------------------------------------------------------------
// TOrderMatrixEx: rows, bars and orders

TRoomsTable* TOrderMatrixEx::Rooms() const
{
    // Without the form, or with a rows table that is not a rooms table, the matrix has no data
    // source and every fill returns early.
    return FForm ? dynamic_cast<TRoomsTable*>(FForm->RowsTable()) : nullptr;
}

TOrdersTable* TOrderMatrixEx::Orders() const
{
    TRoomsTable* rooms = Rooms();
    TQelDataBase* dataBase = rooms ? rooms->DataBase() : nullptr;
    // The orders table is reached through the rooms table's database, so no rooms table also means
    // no orders.
    return dataBase ? dynamic_cast<TOrdersTable*>(dataBase->Table(&OrdersTableSlot)) : nullptr;
}

void TOrderMatrixEx::DoFillNodes(const QStringList&)
{
    TRoomsTable* rooms = Rooms();
    if (!rooms)
        return;
    const TDateTimePeriod period = Period();
    // Both ends are truncated to whole days (with the same 1e-7 nudge), and a room is kept only
    // when it is actual somewhere in that span.
    const TDateTime from = DateOf(period.Start + 1e-7);
    const TDateTime to = DateOf(period.Finish + 1e-7);
    TQelDateField* actualFrom = rooms->ActualFrom();
    TQelDateField* actualTo = rooms->ActualTo();
    rooms->ForEachRead([&] {
        if (!rooms->CurrentIsActualOnPeriod(from, to))
            return;
        auto* node = static_cast<TMatrixNodeRoom*>(AddNode(nullptr, TNodeClass::Of<TMatrixNodeRoom>(), false,
            rooms->Name() ? rooms->Name()->Value() : rooms->Cur(), rooms->Cur()));
        // A null bound is stored as 0.
        node->FActualPeriod = TDateTimePeriod { actualFrom && !actualFrom->IsNull() ? actualFrom->Value() : 0,
            actualTo && !actualTo->IsNull() ? actualTo->Value() : 0 };
    });
}

void TOrderMatrixEx::DoFillLayers()
{
    TOrdersTable* orders = Orders();
    if (!orders)
        return;
    // The rows of the rooms.
    std::unordered_map<QString, TMatrixNode*> rows;
    // Only visible room rows are indexed by room identifier, so orders whose rooms are hidden or
    // filtered out get no bar.
    for (int i = 0; i < VisibleNodeCount(); ++i)
        if (auto* node = dynamic_cast<TMatrixNodeRoom*>(VisibleNodes(i)))
            rows.emplace(node->FData, node);
    if (rows.empty())
        return;
    const TDateTimePeriod period = Period();
    auto* notes = dynamic_cast<TQelCustomStringField*>(orders->FieldByName(QStringLiteral("Notes")));
    const TLayerClass* barClass = TLayerClass::Of<TOrderLayer>();
    std::vector<TOrderLayer*> added;
    TReadBracket bracket(orders);
    const int count = orders->RecordCount();
    // The bars go on in the order of their arrival dates, so that of two
    // overlapping bars the later one lies on top.
    std::vector<std::pair<TDateTime, int>> byArrival;
    byArrival.reserve(size_t(count));
    for (int index = 0; index < count; ++index) {
        orders->SetCurrentRecordIndex(index);
        // A missing arrival sorts as 0 and is skipped in the next loop anyway; the stable sort
        // keeps record order among equal dates.
        byArrival.emplace_back(orders->DateFrom->IsNull() ? 0 : orders->DateFrom->Value(), index);
    }
    std::stable_sort(
        byArrival.begin(), byArrival.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    for (const auto& [arrival, index] : byArrival) {
        orders->SetCurrentRecordIndex(index);
        const int state = orders->State->Value();
        const TOrderStateLook look = OrderStateLook(state);
        // Orders in a state that is not drawn, or with either date missing, produce no bar.
        if (!look.Drawn || orders->DateFrom->IsNull() || orders->DateTo->IsNull())
            continue;
        const TDateTimePeriod orderPeriod = orders->CurrentPeriod();
        // The check is inclusive, so an order ending exactly at the period's start still shows.
        if (orderPeriod.Finish < period.Start || orderPeriod.Start > period.Finish)
            continue;
        const TIDs locations = orders->Locations->Value();
        bool readable = true;
        bool checked = false;
        // An order on several rooms gets one bar per visible room.
        for (const TID& location : locations) {
            const auto row = rows.find(location);
            if (row == rows.end())
                continue;
            // Read access is checked once per order and only when at least one of its rooms is
            // visible.
            if (!checked) {
                readable = orders->CurrentCheckReadAccess(false);
                checked = true;
            }
            auto* bar
                = static_cast<TOrderLayer*>(AddOrderLayer(orders->Cur(), row->second, orderPeriod, barClass));
            bar->ApplyState(state);
            // A bar for an unreadable order keeps its state colours but shows no key, names, notes
            // or text.
            if (readable) {
                bar->FOrderKey = orders->Key->Value();
                bar->FClientNames = orders->ClientNames->Value();
                bar->FNotes = notes ? notes->Value() : QString();
                bar->SetText(bar->FClientNames);
            }
            added.push_back(bar);
        }
    }
    // The bracket ends before colouring, and colouring runs before the text limits, which read the
    // bars' final bounds.
    bracket.End();
    ColorOverlaps(added);
    SetOrderTextRightLimits();
}

void TOrderMatrixEx::ColorOverlaps(const std::vector<TOrderLayer*>& ABars)
{
    // Room rows stand alone (no owners, no rows below them): the bars of
    // each row sorted by their start meet only the bars that start before
    // they end, so every overlap is found once without comparing every
    // pair. Rows of a tree take the general rule.
    std::unordered_map<TMatrixNode*, std::vector<TOrderLayer*>> rows;
    for (TOrderLayer* bar : ABars)
        rows[bar->Node()].push_back(bar);
    // Overlapping bars all get the same brush and an outline darkened by 55.
    const TColor pen = DarkenColor(GOrderOverlapColor, 55);
    auto mark = [&](TOrderLayer* ABar) {
        ABar->SetBrushColor(GOrderOverlapColor);
        ABar->SetPenColor(pen);
    };
    for (auto& [node, bars] : rows) {
        // Rows that opt out of intersection checks keep their state colours.
        if (node->FNoCheckIntersection)
            continue;
        if ((node->OwnerNode() && node->OwnerNode() != Nodes()) || node->FirstSub()) {
            for (TOrderLayer* bar : bars)
                SetRedColorForIntersectedOrderLayers(bar);
            continue;
        }
        // Worked with bars [1,5), [3,7) and [5,8): the first meets the second (3 < 5 and 7 > 1)
        // and both are marked; the inner loop stops at the third because 5 is not below 5, so bars
        // that only touch are not marked.
        std::sort(bars.begin(), bars.end(),
            [](const TOrderLayer* A, const TOrderLayer* B) { return A->Period().Start < B->Period().Start; });
        for (size_t i = 0; i < bars.size(); ++i) {
            const TDateTimePeriod a = bars[i]->Period();
            for (size_t k = i + 1; k < bars.size() && bars[k]->Period().Start < a.Finish; ++k)
                if (bars[k]->Period().Finish > a.Start) {
                    mark(bars[i]);
                    mark(bars[k]);
                }
        }
    }
}

int TOrderMatrixEx::RowOfNode(TMatrixNode* ANode) const
{
    // A linear search over the visible rows; -1 when the node is collapsed or absent.
    for (int i = 0; i < VisibleNodeCount(); ++i)
        if (VisibleNodes(i) == ANode)
            return i;
    return -1;
}

void TOrderMatrixEx::SelectionFinished()
{
    TFormOrderMatrix::SelectionFinished();
    TOrdersTable* orders = Orders();
    // The selection goes whatever the card does.
    struct TClearSelection
    {
        TOrderMatrixEx* M;
        // The destructor runs on every return below, so the range is cleared even when the card is
        // cancelled or fails.
        ~TClearSelection() { M->Unselect(); }
    } clear { this };
    if (!orders || !HasSelection())
        return;
    TMatrixNode* node = NodeOfRow(SelectionRow());
    // A selection on a row that is not a room passes an empty room to the card.
    const TID room = dynamic_cast<TMatrixNodeRoom*>(node) ? node->FData : TID();
    TAddFormParams params = TAddFormParams::Create(orders);
    params.ModalMode = true;
    // The identifiers are taken before the card opens so the new record can be told apart
    // afterwards.
    const QSet<TID> before = RecordIDs(orders);
    if (!OrderFormExecuteAddEx(params, room, Selection()))
        return;
    // Bars are refilled first so that the new order's bar exists to be selected.
    FillLayers();
    SelectOrder(TLayerClass::Of<TOrderLayer>(), AddedRecord(orders, before));
}

void TOrderMatrixEx::EditOrder(TCustomOrderLayer* ALayer)
{
    TOrdersTable* orders = Orders();
    // Only order bars open the card; other order-layer kinds are ignored.
    if (!orders || !dynamic_cast<TOrderLayer*>(ALayer))
        return;
    EditFormExecuteOrActivate(OrderFormExecuteEdit, TEditFormParams::Create(orders, ALayer->Order()));
}

void TOrderMatrixEx::GoToOrder(const TID& AOrder)
{
    TOrdersTable* orders = Orders();
    if (!orders || !FForm)
        return;
    // Refilled before locating so the selected bar reflects the current data.
    FillLayers();
    TReadBracket bracket(orders);
    // Each exit from here on ends the bracket itself before returning.
    if (AOrder.isEmpty() || !orders->Locate(AOrder)) {
        bracket.End();
        return;
    }
    const TID order = AOrder;
    const TDateTime checkIn = orders->DateTimeFrom();
    // Scrolls so the check-in time is in view.
    FForm->ScrollToDateTime(checkIn, checkIn);
    TMatrixNode* first = nullptr;
    for (const TID& location : orders->Locations->Value()) {
        TMatrixNode* node = FindNode(TNodeClass::Of<TMatrixNodeRoom>(), location);
        if (!node)
            continue;
        // Owner nodes are expanded for every room of the order, and the first room found gets the
        // row focus below.
        node->ExpandOwners();
        if (!first)
            first = node;
    }
    bracket.End();
    if (!first)
        return;
    SelectOrder(TLayerClass::Of<TOrderLayer>(), order);
    const int row = RowOfNode(first);
    // Only the row moves; the focused column stays.
    if (row >= 0)
        SetFocusedCell(FocusedCol(), row);
}

// ---------------------------------------------------------------------------
// TMatrixSubForm

TMatrixSubForm::TMatrixSubForm(QWidget* AParent)
    : QWidget(AParent)
{
    setFont(QApplication::font());
    setBackgroundRole(QPalette::Window);
    // The add-order tool bar: the button and a separator.
    tbAddOrder = new QWidget(this);
    // The add button is 44 wide and the separator starts at 48, inside the 54 width.
    tbAddOrder->setFixedSize(54, 44);
    btAddOrder = new QToolButton(tbAddOrder);
    btAddOrder->setToolTip(GetLocalizedString(SAddOrderHint));
    btAddOrder->setAutoRaise(true);
    btAddOrder->setIconSize(QSize(40, 40));
    btAddOrder->setFixedSize(44, 44);
    if (TCustomImageList* images = KitGlobals().iml40())
        btAddOrder->setIcon(QIcon(QPixmap::fromImage(images->Image(Icon40::Add))));
    auto* separator = new QFrame(tbAddOrder);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(48, 4, 4, 36);
    // Every handler here runs through RunGuarded.
    QObject::connect(btAddOrder, &QToolButton::clicked, this, [this] { RunGuarded([this] { AddOrder(); }); });

    pmCell = new QMenu(this);
    miOpen = pmCell->addAction(GetLocalizedString({ u"Open...", u"Открыть..." }));
    pmCell->setDefaultAction(miOpen);
    pmCell->addSeparator();
    miShowInTable = pmCell->addAction(GetLocalizedString({ u"Show in Table", u"Показать в таблице" }));
    QObject::connect(miOpen, &QAction::triggered, this, [this] { RunGuarded([this] { OpenSelected(); }); });
    QObject::connect(
        miShowInTable, &QAction::triggered, this, [this] { RunGuarded([this] { ShowSelectedInTable(); }); });
    // The menu's items are set just before it opens, from the bar selected at that moment.
    QObject::connect(pmCell, &QMenu::aboutToShow, this, [this] { RunGuarded([this] { UpdateCellMenu(); }); });

    FForm = new TOrderMatrixSubForm(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FForm);
    TQelDataBase* dataBase = CurrentUserSession().DataBase();
    TQelTable* rooms = dataBase ? dataBase->Table(&RoomsTableSlot) : nullptr;
    // The factory makes the form create a TOrderMatrixEx, which Matrix() relies on when it casts.
    FForm->Initialize(
        QStringLiteral("Matrix"),
        [](QWidget* AContainer) -> std::unique_ptr<TFormOrderMatrix> {
            return TCustomMatrix::CreateEx<TOrderMatrixEx>(AContainer);
        },
        false, true, dmsWideDayPerCol, tbAddOrder, GetLocalizedString(SAddRooms), rooms);
    FForm->SetCellPopupMenu(pmCell);
    // The status follows the bar selection.
    FForm->Matrix()->OnLayersSelectionChanged = [this](TCustomMatrix*) { StatusChanged(); };
    const TDateTime today = ProgramToday();
    int y, m, d;
    DecodeDate(today, y, m, d);
    // Counts months from year zero so that adding or subtracting 12 crosses year boundaries by
    // plain division; for a March today the filled period runs from the first of March a year
    // before to the first of March a year after.
    const int month = y * 12 + m - 1;
    FForm->FillMonths(TDateTimePeriod { EncodeDate((month - 12) / 12, (month - 12) % 12 + 1, 1),
        EncodeDate((month + 12) / 12, (month + 12) % 12 + 1, 1) });
}

TMatrixSubForm::~TMatrixSubForm()
{
    // Listeners are removed while FForm still exists, since SetFormShowing reaches the tables
    // through Matrix().
    SetFormShowing(false);
    delete FForm;
    FForm = nullptr;
}

TOrderMatrixEx* TMatrixSubForm::Matrix() const
{
    // The cast holds because the form's factory always builds a TOrderMatrixEx.
    return FForm ? static_cast<TOrderMatrixEx*>(FForm->Matrix()) : nullptr;
}

void TMatrixSubForm::SetFormShowing(bool AValue)
{
    // Repeated calls with the same value, or calls with no form, do nothing, so registrations and
    // reference counts stay balanced.
    if (FFormShowing == AValue || !FForm)
        return;
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TMatrixSubForm::TableNotify);
    if (!AValue) {
        FFormShowing = false;
        // Filling from the database is turned off before the listeners go, so no fill runs against
        // tables being released.
        Matrix()->SetFillFromDataBase(false);
        // Tables are released in reverse order of registration, each losing the listener and the
        // reference it gained when the form was shown.
        for (auto it = FListened.rbegin(); it != FListened.rend(); ++it) {
            (*it)->UnregisterListener(listener);
            (*it)->DecRefCount();
        }
        FListened.clear();
        return;
    }
    FFormShowing = true;
    TRoomsTable* rooms = Matrix()->Rooms();
    TQelDataBase* dataBase = rooms ? rooms->DataBase() : nullptr;
    if (dataBase)
        for (TQelTable* table : { dataBase->Table(&RoomsTableSlot), dataBase->Table(&OrdersTableSlot),
                 dataBase->Table(&ClientsTableSlot) }) {
            if (!table)
                continue;
            table->IncRefCount();
            table->RegisterListener(listener);
            FListened.push_back(table);
        }
    Matrix()->SetFillFromDataBase(true);
    if (QPushButton* link = FForm->CreateRowsLink())
        link->setVisible(Matrix()->RowCount() == 0);
    UpdateRowHeight();
}

void TMatrixSubForm::TableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t)
{
    // Notifications that arrive while the form is hidden are dropped, along with any change that
    // is not a record count, current record or data change.
    if (ANotify != QelNotifyTableChanged || !FFormShowing)
        return;
    const TQelTableChanges changes = TQelTableChanges::FromBits(quint64(AParam1));
    if (!changes.Contains(qtcRecordCount) && !changes.Contains(qtcCurrentRecordData)
        && !changes.Contains(qtcData))
        return;
    auto* table = dynamic_cast<TQelTable*>(ASender);
    // A rooms change rebuilds the whole matrix; an orders or clients change refills only the bars.
    if (table && table == Matrix()->Rooms())
        DeferCall(this, GRefillInterval, this, &TMatrixSubForm::DeferredFillMatrix);
    else
        DeferCall(this, GRefillInterval, this, &TMatrixSubForm::DeferredFillLayers);
}

void TMatrixSubForm::DeferredFillMatrix(TPostProcTimer*)
{
    // The form may have been hidden during the delay, so the flag is checked again.
    if (!FFormShowing)
        return;
    RunGuarded([this] {
        ++FDeferredMatrixFills;
        Matrix()->FillMatrix();
    });
}

void TMatrixSubForm::DeferredFillLayers(TPostProcTimer*)
{
    if (!FFormShowing)
        return;
    RunGuarded([this] {
        ++FDeferredLayerFills;
        Matrix()->FillLayers();
    });
}

QString TMatrixSubForm::GetFormStatus()
{
    TOrderMatrixEx* matrix = Matrix();
    auto* bar = matrix ? dynamic_cast<TOrderLayer*>(matrix->Layers()->Selected()) : nullptr;
    // Empty when nothing or a bar that is not an order bar is selected.
    return bar ? FormatLocalizedString(SOrderKey, { bar->FOrderKey }) : QString();
}

void TMatrixSubForm::StatusChanged()
{
    if (FOnFormStatusChange)
        FOnFormStatusChange(this);
}

void TMatrixSubForm::SettingsChange()
{
    // Bars are refilled and all three panes repainted before the form applies its own settings.
    Matrix()->FillLayers();
    Matrix()->Invalidate(true, true, true);
    FForm->SettingsChange();
}

void TMatrixSubForm::DateChanged()
{
    FForm->TodayChange();
}

void TMatrixSubForm::MinuteChanged()
{
    FForm->MinutesChange();
}

void TMatrixSubForm::AddOrder()
{
    TOrdersTable* orders = Matrix()->Orders();
    if (!orders)
        return;
    TAddFormParams params = TAddFormParams::Create(orders);
    params.ModalMode = true;
    const QSet<TID> before = RecordIDs(orders);
    if (OrderFormExecuteAdd(params))
        Matrix()->GoToOrder(AddedRecord(orders, before));
}

void TMatrixSubForm::OpenSelected()
{
    if (auto* bar = dynamic_cast<TOrderLayer*>(Matrix()->Layers()->Selected()))
        Matrix()->EditOrder(bar);
}

void TMatrixSubForm::ShowSelectedInTable()
{
    auto* bar = dynamic_cast<TOrderLayer*>(Matrix()->Layers()->Selected());
    TOrdersTable* orders = Matrix()->Orders();
    // Needs a selected order bar, an orders table and the main form services; otherwise nothing
    // happens.
    if (bar && orders && MainFormServices())
        MainFormServices()->ShowTable(orders, bar->Order());
}

void TMatrixSubForm::UpdateCellMenu()
{
    const bool selected = dynamic_cast<TOrderLayer*>(Matrix()->Layers()->Selected()) != nullptr;
    // Both items are hidden unless an order bar is selected.
    miOpen->setVisible(selected);
    miShowInTable->setVisible(selected);
}

void TMatrixSubForm::UpdateRowHeight()
{
    TOrderMatrixEx* matrix = Matrix();
    if (!matrix)
        return;
    const int height
        = std::clamp(matrix->ScreenHeight() / std::max(1, matrix->RowCount()), GMinRowHeight, GMaxRowHeight);
    // An unchanged height skips the refill, which keeps resize and show events from rebuilding the
    // matrix over and over.
    if (height == matrix->CellHeight())
        return;
    FForm->SetRowHeight(height);
    // The matrix is rebuilt only while it fills from the database, that is while the form is
    // shown.
    if (matrix->FillFromDataBase())
        matrix->FillMatrix();
}

void TMatrixSubForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    RunGuarded([this] { UpdateRowHeight(); });
}

void TMatrixSubForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    RunGuarded([this] { UpdateRowHeight(); });
}

const TFormClass* MatrixSubFormClass()
{
    // A single static class object is built on the first call; its factory makes a new page each
    // time.
    static const TFormClass formClass { MatrixSubFormClassName,
        [](QWidget* AParent) -> QWidget* { return new TMatrixSubForm(AParent); } };
    return &formClass;
}
