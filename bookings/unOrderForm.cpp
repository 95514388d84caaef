/*
 * Builds and runs the order card: a period picker, state buttons, a rooms chooser, a clients list,
 * the notes and a calculation grid of order lines, all placed into a TEditForm whose five handlers
 * drive the card. Showing values loads the pickers and a local calculation table from the order
 * and its stored lines. Checking validates rooms, period, state against dates, overlaps and the
 * paid amount, asking before going on. Applying writes the order's fields, and after-apply writes
 * the calculation rows to the order lines table, deleting lines whose rows were removed.
 * FShowLockCount and FCalcLockCount keep loading from marking the card changed or recomputing.
 */
#include "bookings/unOrderForm.h"

#include "bookings/unClientsView.h"
#include "card/unEditForm.h"
#include "card/unRefsSubForm.h"
#include "common/cuCounterLock.h"
#include "common/cuCurrency.h"
#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "controls/baControlUtils.h"
#include "controls/baKitGlobals.h"
#include "controls/unWrapper.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMoney.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelValueFormats.h"
#include "lists/unGridForm.h"
#include "lists/unGridSubForm.h"
#include "model/unClients.h"
#include "model/unModelTables.h"
#include "model/unOrders.h"
#include "shell/base/unGlobal.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {

// Each text pairs an English and a Russian form; GetLocalizedString picks the one in use.
const TLocalizedText SMainTabCaption { u"Main", u"Основное" };
const TLocalizedText SCalcNameCaption { u"Name", u"Наименование" };
const TLocalizedText SCalcCountCaption { u"Quantity", u"Количество" };

const TLocalizedText SCalcTabCaption { u"Calculation", u"Расчет" };
const TLocalizedText SAddOrderCaption { u"New order", u"Добавление заказа" };
const TLocalizedText SEditOrderCaption { u"Order", u"Заказ" };
const TLocalizedText SLocationsHint { u"Choose rooms...", u"Выбрать позиции..." };
const TLocalizedText SClientsCaption { u"Clients", u"Клиенты" };
const TLocalizedText SAddClientCaption { u"Add", u"Добавить" };
const TLocalizedText SAddClientHint { u"Add a client...", u"Добавить клиента..." };
const TLocalizedText STotalCaption { u"Total", u"Итого" };
const TLocalizedText SPriceReceivedCaption { u"Paid", u"Оплачено" };
const TLocalizedText SAllPaidCaption { u"All paid", u"Все оплачено" };
const TLocalizedText SNoLocations { u"(Choose rooms)", u"(Выберите позиции)" };
const TLocalizedText SSelectLocationsCaption { u"Choose rooms", u"Выберите позиции" };
const TLocalizedText SSelectLocationsInfo {
    u"Rooms taken in the chosen period are coloured. Hold down Ctrl to "
    u"choose several rooms.",
    u"Цветом отмечены занятые на выбранный период позиции. Можно выбрать несколько позиций, удерживая Ctrl."
};
const TLocalizedText SBlackListWarning { u"Warning! The client added is on the blacklist",
    u"Внимание! Добавленный клиент находится в черном списке" };
const TLocalizedText SPeriodInvalid {
    u"The period is wrong: the departure date must be later than the arrival date",
    u"Период задан неверно, дата выезда должна быть позже даты заезда"
};
const TLocalizedText SNeedLocations { u"Choose the rooms to book",
    u"Нужно выбрать позиции для бронирования" };
const TLocalizedText SPastOrderQuestion {
    u"You are creating an order that starts before today.\r\n\r\nContinue?",
    u"Вы создаете заказ, который начинается раньше сегодняшнего дня.\r\n\r\nПродолжить?"
};
const TLocalizedText SOverlapQuestion {
    u"The period of this order overlaps the period of another order.\r\nThis is right only when you are "
    u"going to correct the period of the other order.\r\n\r\nContinue?",
    u"Период у этого заказа пересекается с периодом другого заказа.\r\nЭто допустимо только в том случае, "
    u"если вы собираетесь подкорректировать период другого заказа.\r\n\r\nПродолжить?"
};
// %1 and the same slot below take the state's caption, filled in by StateQuestion.
const TLocalizedText SFutureStateQuestion { u"The status \"%1\" is set for a future date.\r\n\r\nContinue?",
    u"Выставлен статус \"%1\" на будущую дату.\r\n\r\nПродолжить?" };
const TLocalizedText SPastStateQuestion {
    u"The status \"%1\" is set for an order that starts in the past.\r\n\r\nContinue?",
    u"Выставлен статус \"%1\" на заказ, начинающийся в прошедшее время.\r\n\r\nПродолжить?"
};
const TLocalizedText SNewCalcRowName { u"Accommodation", u"Проживание" };
// The caption's prefix by state; a new order being checked in reads "New
// order" in English (the Russian caption names the state as for any order).
const TLocalizedText SRepairPrefix { u"Repair ", u"Ремонт " };
const TLocalizedText SReservedPrefix { u"Booking", u"Бронь" };
const TLocalizedText SCancelledPrefix { u"Cancelled order", u"Аннулированный заказ" };
const TLocalizedText SOccupiedPrefix { u"Current order", u"Выполняемый заказ" };
const TLocalizedText SNewOccupiedPrefix { u"New order", u"Выполняемый заказ" };
const TLocalizedText SLeftPrefix { u"Order", u"Заказ" };
// The caption's length part for a period whose departure is not after its
// arrival.
const TLocalizedText SNightsInvalid { u"    (departure not after arrival)", u"    ???" };

// The orders table the calculation table being created refers to (its
// fields are declared before the card can tell it).
TOrdersTable* GCalcOrders = nullptr;

// The picker's calendar date only; Period adds the check-in and check-out times to it.
TDateTime PickerDate(const QDateEdit* AEdit)
{
    return QDateToDateTime(AEdit->date());
}

// A period picker that takes typed digits as the cards' date editors do:
// the first digit typed into a part (day, month, year) replaces the part,
// the next ones complete it, and a complete part hands over to the next
// one. So "19122026" typed anywhere from the day on gives 19.12.2026.
class TPeriodDateEdit : public QDateEdit
{
public:
    using QDateEdit::QDateEdit;

protected:
    // A single digit typed without Ctrl or Alt, with nothing selected, selects the whole current
    // part first unless that part is already being typed into, so the digit replaces it rather
    // than joining old digits. After the base handling, the part the caret ends in is remembered
    // only when a digit left nothing selected; any other key, or a selection, ends the typing.
    void keyPressEvent(QKeyEvent* AEvent) override
    {
        const QString text = AEvent->text();
        const bool digit = text.size() == 1 && text.at(0).isDigit()
            && !(AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (digit && !lineEdit()->hasSelectedText() && currentSection() != FTypingSection)
            setSelectedSection(currentSection());
        QDateEdit::keyPressEvent(AEvent);
        FTypingSection = digit && !lineEdit()->hasSelectedText() ? currentSection() : NoSection;
    }
    // A click places the caret anew, so the next digit replaces the part clicked into.
    void mousePressEvent(QMouseEvent* AEvent) override
    {
        FTypingSection = NoSection;
        QDateEdit::mousePressEvent(AEvent);
    }
    // Entering the editor by focus also starts a fresh part.
    void focusInEvent(QFocusEvent* AEvent) override
    {
        FTypingSection = NoSection;
        QDateEdit::focusInEvent(AEvent);
    }

private:
    // The part being typed into, whose digits so far stand.
    Section FTypingSection = NoSection;
};

} // namespace

// ---------------------------------------------------------------------------
// TOrderCalcFormTable

void TOrderCalcFormTable::CreateFields()
{
    // GCalcOrders is set only while BuildCalc creates this table; without it or its database,
    // OrderID and ExistingLivingID refer to no table.
    TQelTable::CreateFields();
    TQelTable* lines = nullptr;
    if (GCalcOrders && GCalcOrders->DataBase())
        lines = GCalcOrders->DataBase()->Table(&OrderLivingTableSlot);
    // OrderID is empty for rows made as new rows, and after-apply then uses the card's record ID.
    OrderID = AddRefField(QStringLiteral("OrderID"), QString(), GCalcOrders, { foHidden });
    Name = AddStringField(QStringLiteral("Name"), GetLocalizedString(SCalcNameCaption), { foWidthLonger });
    Price = AddCurrencyField(QStringLiteral("Price"), GetLocalizedString({ u"Price", u"Цена" }));
    Count = AddFloatField(QStringLiteral("Count"), GetLocalizedString(SCalcCountCaption));
    Times = AddFloatField(QStringLiteral("Times"), GetLocalizedString({ u"Days", u"Сутки" }));
    Discount = AddPercentField(QStringLiteral("Discount"), GetLocalizedString({ u"Discount", u"Скидка" }));
    Summ = AddCurrencyField(QStringLiteral("Summ"), GetLocalizedString({ u"Amount", u"Стоимость" }));
    // Summ is tied to the four fields before it through InitOrderLineSummCalc.
    InitOrderLineSummCalc(Summ, Price, Count, Times, Discount);
    // ExistingLivingID names the stored order line a row was loaded from or written to; empty
    // means the row has no line yet.
    ExistingLivingID = AddRefField(QStringLiteral("ExistingLivingID"), QString(), lines, { foHidden });
}

// A deleted row that came from a stored line puts that line's ID on the owner's list, which
// EditFormAfterApply deletes from the lines table; rows without a line, or deleted after the owner
// let go, record nothing.
void TOrderCalcFormTable::BeforeDelete()
{
    TQelTable::BeforeDelete();
    if (!FOwner)
        return;
    const TID line = ExistingLivingID->Value();
    if (!line.isEmpty())
        IDsInclude(FOwner->FDeletedExistingLivings, line);
}

// Edits reach the owner only while its calc lock is not held, so the rows FillCalc, Refresh and
// after-apply write do not count as user changes.
void TOrderCalcFormTable::DataChanged()
{
    TQelTable::DataChanged();
    if (FOwner && FOwner->FCalcLockCount <= 0)
        FOwner->CalcDataChanged();
}

// ---------------------------------------------------------------------------
// Creation and destruction

TOrderForm::TOrderForm(QWidget* AOwner)
    : TBaseForm(AOwner)
{
    CreateComponents();
}

// The grid showing the calculation table goes first, and the table is cut from this form before it
// is freed so that deletions or changes during its destruction do not call back into a form being
// destroyed.
TOrderForm::~TOrderForm()
{
    delete FCalcGridSubForm;
    FCalcGridSubForm = nullptr;
    if (FOrderCalc)
        FOrderCalc->FOwner = nullptr;
    FOrderCalc.reset();
    delete FClientsSubForm;
    FClientsSubForm = nullptr;
    delete FEditForm;
    FEditForm = nullptr;
}

// The widgets exist before Build; Build puts pnMain and pn2B into the card's main tab.
void TOrderForm::CreateComponents()
{
    pnMain = new QWidget(this);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    auto* main = new QVBoxLayout(pnMain);
    main->setContentsMargins(0, 0, 0, 0);

    auto* period = new QHBoxLayout;
    dtpDateFrom = new TPeriodDateEdit(pnMain);
    lbDash = new QLabel(QStringLiteral("—"), pnMain);
    dtpDateTo = new TPeriodDateEdit(pnMain);
    // Both editors share the calendar popup, day.month.year format and width.
    for (QDateEdit* edit : { dtpDateFrom, dtpDateTo }) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setMinimumWidth(130);
    }
    btLocations = new QPushButton(pnMain);
    btLocations->setObjectName(QStringLiteral("btLocations"));
    btLocations->setToolTip(GetLocalizedString(SLocationsHint));
    btLocations->setAutoDefault(false);
    period->addWidget(dtpDateFrom);
    period->addWidget(lbDash);
    period->addWidget(dtpDateTo);
    period->addSpacing(12);
    period->addWidget(btLocations, 1);
    main->addLayout(period);

    auto* states = new QHBoxLayout;
    rbReserved = new QRadioButton(pnMain);
    rbOccupied = new QRadioButton(pnMain);
    rbRepair = new QRadioButton(pnMain);
    rbCancelled = new QRadioButton(pnMain);
    rbLeaved = new QRadioButton(pnMain);
    gbState = new QButtonGroup(this);
    // Each button's id in the group is its state, so State() reads the checked state from the
    // group.
    for (int state = osReserved; state <= osLeaved; ++state) {
        gbState->addButton(StateButton(state), state);
        states->addWidget(StateButton(state));
    }
    states->addStretch(1);
    main->addLayout(states);

    lbClients = new QLabel(GetLocalizedString(SClientsCaption), pnMain);
    main->addWidget(lbClients);
    auto* clients = new QHBoxLayout;
    pnClients = new QWidget(pnMain);
    pnClients->setObjectName(QStringLiteral("pnClients"));
    pnClients->setMinimumHeight(110);
    btAddClient = new QPushButton(GetLocalizedString(SAddClientCaption), pnMain);
    btAddClient->setToolTip(GetLocalizedString(SAddClientHint));
    btAddClient->setAutoDefault(false);
    clients->addWidget(pnClients, 1);
    clients->addWidget(btAddClient, 0, Qt::AlignTop);
    main->addLayout(clients);
    pnMain->resize(800, 240);

    pn2B = new QWidget(this);
    pn2B->setObjectName(QStringLiteral("pn2B"));
    auto* bottom = new QHBoxLayout(pn2B);
    bottom->setContentsMargins(0, 0, 0, 0);
    lbTotal = new QLabel(GetLocalizedString(STotalCaption), pn2B);
    lbPrice = new QLabel(pn2B);
    lbPrice->setObjectName(QStringLiteral("lbPrice"));
    lbPriceReceived = new QLabel(GetLocalizedString(SPriceReceivedCaption), pn2B);
    edPriceReceived = new QLineEdit(pn2B);
    edPriceReceived->setObjectName(QStringLiteral("edPriceReceived"));
    edPriceReceived->setMaximumWidth(160);
    btAllPaid = new QPushButton(GetLocalizedString(SAllPaidCaption), pn2B);
    btAllPaid->setAutoDefault(false);
    bottom->addWidget(lbTotal);
    bottom->addWidget(lbPrice);
    bottom->addSpacing(24);
    bottom->addWidget(lbPriceReceived);
    bottom->addWidget(edPriceReceived);
    bottom->addWidget(btAllPaid);
    bottom->addStretch(1);
    pn2B->resize(800, 34);

    connect(
        dtpDateFrom, &QDateEdit::dateChanged, this, [this] { RunGuarded([this] { DateFromChanged(); }); });
    connect(dtpDateTo, &QDateEdit::dateChanged, this, [this] { RunGuarded([this] { DateToChanged(); }); });
    connect(gbState, &QButtonGroup::idClicked, this, [this] { RunGuarded([this] { StateClick(); }); });
    connect(btLocations, &QPushButton::clicked, this, [this] { RunGuarded([this] { SelectLocations(); }); });
    connect(btAddClient, &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            if (FClientsSubForm)
                FClientsSubForm->AddUI(false);
        });
    });
    // Typing the paid amount marks the card changed except while values are being shown.
    connect(edPriceReceived, &QLineEdit::textChanged, this, [this] {
        if (FShowLockCount <= 0)
            SetChanged();
    });
    connect(btAllPaid, &QPushButton::clicked, this, [this] { RunGuarded([this] { AllPaidClick(); }); });
}

// nullptr for any value outside the five states.
QRadioButton* TOrderForm::StateButton(int AState) const
{
    switch (AState) {
    case osReserved:
        return rbReserved;
    case osOccupied:
        return rbOccupied;
    case osRepair:
        return rbRepair;
    case osCancelled:
        return rbCancelled;
    case osLeaved:
        return rbLeaved;
    default:
        return nullptr;
    }
}

// Throws without an orders table. Both locks stay held for the whole build, so setting dates and
// filling the grid neither marks the card changed nor recomputes. The card is made first because
// the clients list, notes, calculation tab and bottom pane are all added to it in turn.
void TOrderForm::Build(TOrdersTable* AOrders)
{
    TBusyCursor busy;
    TCounterLock calcLock(FCalcLockCount);
    TCounterLock showLock(FShowLockCount);
    if (!AOrders)
        throw Exception(QStringLiteral("OrderForm: no orders table"));
    FOrders = AOrders;
    // The card, with this form's handlers.
    FEditForm = new TEditForm(nullptr);
    FEditForm->Initialize(
        this, FOrders, [this](TEditForm* ASender) { EditFormNewRecord(ASender); },
        [this](TEditForm* ASender, bool AIsRecordCopy) { EditFormShowValues(ASender, AIsRecordCopy); },
        [this](TEditForm* ASender) { EditFormCheckValues(ASender); },
        [this](TEditForm* ASender) { EditFormApplyValues(ASender); },
        [this](TEditForm* ASender) { EditFormAfterApply(ASender); }, nullptr);
    // Main tab: rooms and period.
    FEditForm->AddWrapper(GetLocalizedString(SMainTabCaption), -1, 830, true);
    TWrapper* wrapper = FEditForm->Wrapper();
    for (QWidget* control : std::initializer_list<QWidget*> { btLocations, dtpDateFrom, dtpDateTo })
        IncControlFontSize(control);
    // Both pickers start on today; the entry points and the card's handlers set the real period
    // afterwards.
    const QDate today = DateTimeToQDate(ProgramClockDate());
    dtpDateFrom->setDate(today);
    dtpDateTo->setDate(today);
    dtpDateFrom->setToolTip(FOrders->DateFrom->Caption());
    dtpDateTo->setToolTip(FOrders->DateTo->Caption());
    for (int state = osReserved; state <= osLeaved; ++state) {
        TEnumItem* item = FOrders->State->Enum()->ItemByID(state);
        // The state's caption from the State field's enum, or the bare number when the enum lacks
        // it.
        StateButton(state)->setText(item ? item->Caption() : QString::number(state));
    }
    wrapper->AddControl(pnMain, { woWidthFull });
    // Clients list.
    BuildClients();
    // Notes fill the rest of the tab.
    if (FOrders->Notes())
        wrapper->Add(FOrders->Notes(), { woWidthFull, woHeightFull });
    // Calculation tab.
    BuildCalc();
    // Total and paid amount below.
    wrapper->AddControl(pn2B, { woWidthFull });
    IncControlFontSize(lbPrice);
    IncControlFontSize(edPriceReceived);
    busy.End();
}

// The clients list edits the orders' Clients field; erfUnique and erfArrangeImportant are passed
// as its options.
void TOrderForm::BuildClients()
{
    auto* layout = new QVBoxLayout(pnClients);
    layout->setContentsMargins(0, 0, 0, 0);
    FClientsSubForm = new TCardRefsSubForm(pnClients);
    layout->addWidget(FClientsSubForm);
    FClientsSubForm->Initialize(FOrders->Clients, TEditRefsFormOptions { erfUnique, erfArrangeImportant },
        IDObjectClassOf<TClientIDObject>());
    FClientsSubForm->OnAddedUI = [this](TCardRefsSubForm*) { ClientsAddedUI(); };
    FClientsSubForm->OnDeletedUI = [this](TCardRefsSubForm*) { ClientsDeletedUI(); };
    // Copies the client's discount (0 when empty), company flag, blacklist flag and personal data
    // agreement from the located clients row into the list's object; nothing is copied when the
    // row was not located or the types do not match.
    FClientsSubForm->OnFillIDObjectByCurrent
        = [](TCardRefsSubForm* ASender, bool ALocated, QString&, TIDObject* AIDObject) {
              auto* client = dynamic_cast<TClientIDObject*>(AIDObject);
              auto* clients = dynamic_cast<TClientsTable*>(ASender->Table());
              if (!ALocated || !client || !clients)
                  return;
              client->Discount = clients->Discount->IsNull() ? 0 : clients->Discount->Value();
              client->IsCompany = clients->CurrentIsCompany();
              client->BlackList = clients->BlackList->Value();
              client->PersonalDataAgreement = clients->PersonalDataAgreement->Value();
          };
    // The image follows the company and blacklist flags; a non-zero discount is shown before the
    // name, so a discount of 10 turns "Name" into "(10%) Name".
    FClientsSubForm->OnGetDrawData = [](TCardRefsSubForm*, TIDObject* AIDObject, int& AImageIndex,
                                         QString& AText) {
        auto* client = dynamic_cast<TClientIDObject*>(AIDObject);
        if (!client)
            return;
        AImageIndex = TClientsTable::GetImageIndexEx(client->IsCompany, client->BlackList);
        if (client->Discount != 0)
            AText = QStringLiteral("(") + QString::number(client->Discount) + QStringLiteral("%) ") + AText;
    };
    // Adding is handled here: the client selection form gives at most one ID, and a cancelled or
    // empty choice adds nothing.
    FClientsSubForm->OnSelectToAdd = [](TCardRefsSubForm*, TIDs& AIDs, bool& AHandled) {
        AHandled = true;
        AIDs.clear();
        TID id;
        if (ClientFormExecuteSelect(id) && !id.isEmpty())
            AIDs.append(id);
    };
}

void TOrderForm::BuildCalc()
{
    // CreateFields reads GCalcOrders during CreateIndependent only, so it is cleared straight
    // after.
    GCalcOrders = FOrders;
    FOrderCalc = TQelTable::CreateIndependent<TOrderCalcFormTable>();
    GCalcOrders = nullptr;
    // The owner is set after creation, so nothing the table does while being created reaches the
    // form.
    FOrderCalc->FOwner = this;
    FCalcTab = FEditForm->AddTab(
        GetLocalizedString(SCalcTabCaption), -1, 0, [this](TEditFormTabObject*) { CalcTabShow(); },
        [this](TEditFormTabObject*) { CalcTabHide(); });
    // The grid lives in the calculation tab and stays hidden until CalcTabShow runs.
    FCalcGridSubForm = new TGridSubForm(FEditForm->GetTabContainerControl(FCalcTab));
    FEditForm->InitTabFormMargins(FCalcGridSubForm);
    FCalcGridSubForm->Initialize(FOrderCalc.get(),
        TGridFormOptions { gfoHideEditButton, gfoHideSearchBox, gfoForceEditing, gfoColumnAutoWidth,
            gfoNoHorzLinesForGroupedSort });
    // Adding a row in the grid is replaced by CalcAdding.
    FCalcGridSubForm->OnAdding = [this](QWidget*, bool, bool& AHandled) { CalcAdding(AHandled); };
    FCalcGridSubForm->hide();
}

// ---------------------------------------------------------------------------
// Period, state, caption

TDateTimePeriod TOrderForm::Period() const
{
    // Arrival date plus check-in time to departure date plus check-out time.
    return MakeDateTimePeriod(
        PickerDate(dtpDateFrom) + OrdersCheckInTime(), PickerDate(dtpDateTo) + OrdersCheckOutTime());
}

bool TOrderForm::PeriodValid() const
{
    const TDateTimePeriod period = Period();
    return period.Start < period.Finish;
}

// Returns -1 for an invalid period; otherwise the count of started 24-hour spans: 46 hours gives
// ceil(1.92) = 2, and exactly 48 hours gives 2, the small subtraction keeping a value just above 2
// from rounding up to 3.
int TOrderForm::Nights() const
{
    if (!PeriodValid())
        return -1;
    const TDateTimePeriod period = Period();
    const double hours = (period.Finish - period.Start) * 24;
    if (hours <= 0)
        return -1;
    // Days held as fractions of a double: a whole number of hours stays whole.
    return int(std::ceil(hours / 24 - 1e-9));
}

void TOrderForm::CheckPeriod() const
{
    if (!PeriodValid())
        throw Exception(GetLocalizedString(SPeriodInvalid));
}

// -1 when no state button is checked.
int TOrderForm::State() const
{
    return gbState->checkedId();
}

QString TOrderForm::StateCaption(int AState) const
{
    TEnumItem* item = FOrders ? FOrders->State->Enum()->ItemByID(AState) : nullptr;
    return item ? item->Caption() : QString();
}

// The caption is the state's prefix, the order key and the length; a Repair prefix already ends in
// a space, so it is not given another. For a reserved order of 3 nights the length part is four
// spaces and HoursToText(72). The window icon is the state's enum image, -1 when the enum has no
// item.
void TOrderForm::UpdateCaption()
{
    if (!FEditForm)
        return;
    const int nights = Nights();
    const QString nightsText = nights >= 0 ? QStringLiteral("    ") + HoursToText(double(nights) * 24)
                                           : GetLocalizedString(SNightsInvalid);
    const int state = State();
    QString caption;
    if (state == osRepair)
        caption = GetLocalizedString(SRepairPrefix) + FOrderKey + nightsText;
    else {
        QString prefix;
        switch (state) {
        case osReserved:
            prefix = GetLocalizedString(SReservedPrefix);
            break;
        case osCancelled:
            prefix = GetLocalizedString(SCancelledPrefix);
            break;
        case osOccupied:
            // Only an occupied order picks its prefix by whether the card is adding.
            prefix = GetLocalizedString(FEditForm->Appending() ? SNewOccupiedPrefix : SOccupiedPrefix);
            break;
        default:
            prefix = GetLocalizedString(SLeftPrefix);
            break;
        }
        caption = prefix + QLatin1Char(' ') + FOrderKey + nightsText;
    }
    FEditForm->SetCaption(caption);
    TEnumItem* item = FOrders ? FOrders->State->Enum()->ItemByID(state) : nullptr;
    FIconIndex = item ? item->ImageIndex() : -1;
    FEditForm->setWindowIcon(ImageIcon(KitGlobals().iml16(), FIconIndex));
}

// A repair order has no clients and no calculation, so those parts are hidden for it and shown for
// every other state.
void TOrderForm::StateRule()
{
    const bool repair = State() == osRepair;
    lbClients->setVisible(!repair);
    pnClients->setVisible(!repair);
    btAddClient->setVisible(!repair);
    if (FEditForm && FCalcTab)
        FEditForm->SetTabVisible(FCalcTab, !repair);
    UpdateCaption();
}

void TOrderForm::StateClick()
{
    SetChanged();
    StateRule();
}

void TOrderForm::SetChanged()
{
    if (FShowLockCount > 0 || !FEditForm)
        return;
    FEditForm->SetChanged();
}

// An arrival moved so that the period is no longer valid pushes the departure to the day after the
// new arrival; the lock keeps DateToChanged from also running for that change. Nothing happens
// while values are being shown.
void TOrderForm::DateFromChanged()
{
    if (FShowLockCount > 0)
        return;
    if (!PeriodValid()) {
        TCounterLock lock(FShowLockCount);
        dtpDateTo->setDate(dtpDateFrom->date().addDays(1));
    }
    SetChanged();
    UpdateCaption();
}

// Same as DateFromChanged but with no adjustment of the other date.
void TOrderForm::DateToChanged()
{
    if (FShowLockCount > 0)
        return;
    SetChanged();
    UpdateCaption();
}

// ---------------------------------------------------------------------------
// Rooms

void TOrderForm::SetLocations(const TIDs& AValue)
{
    FLocations = AValue;
    UpdateLocationsButton();
}

// The chosen rooms' names, or the placeholder when none are chosen.
void TOrderForm::UpdateLocationsButton()
{
    btLocations->setText(
        FLocations.isEmpty() ? GetLocalizedString(SNoLocations) : FOrders->CalcLocationNames(FLocations));
}

// Starts from every readable room and drops each room held by another order that is not cancelled
// and overlaps the entered period; the card's own record is skipped. Overlap is strict, so an
// order ending exactly when this period starts does not take its rooms.
TIDs TOrderForm::CalcFreeLocations()
{
    TIDs free;
    TQelTable* rooms = FOrders->Locations->RefTo();
    if (!rooms)
        return free;
    // Every room readable is free to begin with.
    rooms->ForEachRead([&] { free.append(rooms->Cur()); });
    // The period as entered, even when it is not valid.
    const TDateTimePeriod period = Period();
    const TID own = FEditForm ? FEditForm->RecordID() : TID();
    // Drop the rooms of every overlapping order but this one and the cancelled ones.
    bool stop = free.isEmpty();
    if (stop)
        return free;
    // The stop flag ends the scan as soon as no free room is left.
    FOrders->ForEachRead(
        [&] {
            if (FOrders->State->Value() == osCancelled || FOrders->Cur() == own)
                return;
            if (!(FOrders->DateTimeFrom() < period.Finish && FOrders->DateTimeTo() > period.Start))
                return;
            for (const TID& room : FOrders->Locations->Value())
                IDsExclude(free, room);
            stop = free.isEmpty();
        },
        {}, 0, &stop);
    return free;
}

// The free rooms are kept only while the selection form is open; the guard empties them on every
// exit, exceptions included. Busy rooms' cells take the important style. Returns false, leaving
// the choice unchanged, without a rooms table or when the form is cancelled.
bool TOrderForm::SelectLocations()
{
    TQelTable* rooms = FOrders->Locations->RefTo();
    if (!rooms)
        return false;
    FFreeLocations = CalcFreeLocations();
    struct TFreeLocationsReset
    {
        TIDs& List;
        ~TFreeLocationsReset() { List.clear(); }
    } reset { FFreeLocations };
    // Ask for the rooms, busy ones marked.
    TGridFormData data = TGridFormData::CreateForSelectForm(true);
    data.Info = GetLocalizedString(SSelectLocationsInfo);
    data.InitializingProc = [this](TGridSubForm* AGrid) {
        AGrid->OnGetCellOptions
            = [this](TGridSubForm* ASender, TQelField*, TGridSubFormGetCellOptions& AOptions) {
                  if (!IDsContains(FFreeLocations, ASender->Table()->Cur()))
                      if (TGlobal* global = Global())
                          AOptions.Style = &global->StyleForImportant();
              };
    };
    TIDs ids = FLocations;
    if (!SelectRecordsFormExecute(GetLocalizedString(SSelectLocationsCaption), rooms, ids, false, &data))
        return false;
    // Keep the choice.
    FLocations = ids;
    SetChanged();
    UpdateCaption();
    UpdateLocationsButton();
    return true;
}

// The first non-cancelled order sharing a chosen room and overlapping the period, or an empty ID
// when there is none or no room is chosen. The card's record is excluded only while editing, since
// a new record has no stored order to match.
TID TOrderForm::FindOverlappingOrder()
{
    const TDateTimePeriod period = Period();
    const TID own = FEditForm && FEditForm->Editing() ? FEditForm->RecordID() : TID();
    TID found;
    bool stop = FLocations.isEmpty();
    if (stop)
        return found;
    FOrders->ForEachRead(
        [&] {
            if (FOrders->State->Value() == osCancelled || (!own.isEmpty() && FOrders->Cur() == own))
                return;
            if (!(FOrders->DateTimeFrom() < period.Finish && FOrders->DateTimeTo() > period.Start))
                return;
            for (const TID& room : FOrders->Locations->Value())
                if (IDsContains(FLocations, room)) {
                    found = FOrders->Cur();
                    stop = true;
                    return;
                }
        },
        {}, 0, &stop);
    return found;
}

// ---------------------------------------------------------------------------
// Clients

void TOrderForm::ClientsAddedUI()
{
    // A blacklisted client raises a warning but is still added. Once a client is added, the repair
    // state can no longer be chosen, since apply clears the clients of a repair order.
    if (auto* client = dynamic_cast<TClientIDObject*>(FClientsSubForm->SelectedIDObject());
        client && client->BlackList)
        ShowMessageBox(
            GetLocalizedString(SBlackListWarning), GetLocalizedString(SWarning), MB_OK | MB_ICONWARNING);
    SetChanged();
    UpdateCaption();
    rbRepair->setEnabled(false);
}

void TOrderForm::ClientsDeletedUI()
{
    SetChanged();
    UpdateCaption();
}

// ---------------------------------------------------------------------------
// Calculation

TOrderLivingTable* TOrderForm::LivingTable() const
{
    TQelDataBase* dataBase = FOrders ? FOrders->DataBase() : nullptr;
    auto* lines
        = dataBase ? dynamic_cast<TOrderLivingTable*>(dataBase->Table(&OrderLivingTableSlot)) : nullptr;
    if (!lines)
        throw Exception(QStringLiteral("OrderForm: no order lines table"));
    return lines;
}

// Sums every non-empty Summ; FPrice keeps the raw currency value that apply and AllPaidClick read.
// Callers here catch the ERangeError an out-of-range sum can raise.
void TOrderForm::UpdatePrice()
{
    Currency total;
    FOrderCalc->ForEachRead([&] {
        if (!FOrderCalc->Summ->IsNull())
            total += FOrderCalc->Summ->Value();
    });
    FPrice = total.Raw();
    lbPrice->setText(CurrencyToText(total, true, true));
}

void TOrderForm::CalcDataChanged()
{
    // Any row change marks the calculation as changed, so after-apply rewrites the lines even when
    // editing.
    FCalcChanged = true;
    SetChanged();
    try {
        UpdatePrice();
    } catch (const ERangeError& e) {
        // The check recomputes the total and refuses the save.
        WriteLogException(e);
        lbPrice->setText(QStringLiteral("???"));
    }
}

// Reloads the calculation rows from the order's stored lines. The deletion list is emptied after
// Clear, because dropping rows for a reload is not a deletion to apply. With AAsNewRows (a copy)
// the rows keep no order or line ID, so after-apply appends them as new lines of the new order;
// otherwise each row points back at its line and is edited in place.
void TOrderForm::FillCalc(const TID& AOrderID, bool AAsNewRows)
{
    TCounterLock lock(FCalcLockCount);
    TOrderLivingTable* lines = LivingTable();
    TUpdateBracket update(FOrderCalc.get());
    FOrderCalc->Clear();
    FDeletedExistingLivings.clear();
    // An empty order ID leaves the calculation empty.
    if (!AOrderID.isEmpty()) {
        lines->ForEachRead([&] {
            if (lines->OrderID->Value() != AOrderID)
                return;
            FOrderCalc->Append();
            if (!AAsNewRows) {
                FOrderCalc->OrderID->SetValue(AOrderID);
                FOrderCalc->ExistingLivingID->SetValue(lines->Cur());
            }
            FOrderCalc->Name->SetAsVariant(lines->CustomName->AsVariant());
            FOrderCalc->Count->SetAsVariant(lines->Count->AsVariant());
            FOrderCalc->Times->SetAsVariant(lines->Times->AsVariant());
            FOrderCalc->Price->SetAsVariant(lines->Price->AsVariant());
            FOrderCalc->Discount->SetAsVariant(lines->Discount->AsVariant());
            FOrderCalc->Post();
        });
    }
    update.End();
}

// A new row gets the default name, price zero, quantity 1 and, for a valid period, the nights as
// days; notifications are held while it is filled. The grid then starts editing the name cell.
void TOrderForm::CalcAdding(bool& AHandled)
{
    AHandled = true;
    {
        TNotifyLock notify(FOrderCalc.get());
        FOrderCalc->Append();
        FOrderCalc->Name->SetValue(GetLocalizedString(SNewCalcRowName));
        FOrderCalc->Price->SetValue(Currency());
        FOrderCalc->Count->SetValue(1);
        const int nights = Nights();
        if (nights >= 0)
            FOrderCalc->Times->SetValue(nights);
        notify.End();
    }
    if (!FCalcGridSubForm)
        return;
    FCalcGridSubForm->SetEditingCell(FOrderCalc->Name);
    const QModelIndex current = FCalcGridSubForm->TreeList->currentIndex();
    if (current.isValid())
        static_cast<QAbstractItemView*>(FCalcGridSubForm->TreeList)->edit(current);
}

// The grid is shown and starts listening only while its tab is open.
void TOrderForm::CalcTabShow()
{
    if (!FCalcGridSubForm)
        return;
    FCalcGridSubForm->show();
    FCalcGridSubForm->SetFormShowing(true);
}

void TOrderForm::CalcTabHide()
{
    if (!FCalcGridSubForm)
        return;
    FCalcGridSubForm->SetFormShowing(false);
    FCalcGridSubForm->hide();
}

// Puts the total into the paid amount and focuses it, which also marks the card changed through
// the text handler.
void TOrderForm::AllPaidClick()
{
    edPriceReceived->setText(CurrencyToText(Currency::FromRaw(FPrice), false, true));
    edPriceReceived->setFocus();
}

// ---------------------------------------------------------------------------
// The card's events

void TOrderForm::Refresh()
{
    {
        TCounterLock lock(FCalcLockCount);
        try {
            UpdatePrice();
        } catch (const ERangeError& e) {
            WriteLogException(e);
            lbPrice->setText(QStringLiteral("???"));
        }
        FOrderCalc->First();
    }
    StateRule();
    UpdateLocationsButton();
    FCalcChanged = false;
}

// A new order gets the next key; it starts occupied when the arrival is today or earlier and
// reserved otherwise, and it cannot be created cancelled.
void TOrderForm::EditFormNewRecord(TEditForm*)
{
    TCounterLock showLock(FShowLockCount);
    FOrderKey = FOrders->GenerateNextOrderKey();
    const bool started = PickerDate(dtpDateFrom) <= ProgramClockDate();
    (started ? rbOccupied : rbReserved)->setChecked(true);
    rbCancelled->setEnabled(false);
    Refresh();
}

// A copy gets a fresh key while an edited order keeps its own. A stored repair order keeps its
// rooms and state, so the rooms button and every state button are disabled or hidden. Other orders
// cannot become repairs, a reserved one cannot jump to left, and an occupied or left one cannot be
// cancelled.
void TOrderForm::EditFormShowValues(TEditForm* ASender, bool AIsRecordCopy)
{
    TCounterLock showLock(FShowLockCount);
    {
        TCounterLock calcLock(FCalcLockCount);
        FOrderKey = AIsRecordCopy ? FOrders->GenerateNextOrderKey() : FOrders->Key->Value();
        dtpDateFrom->setDate(DateTimeToQDate(FOrders->DateFrom->Value()));
        dtpDateTo->setDate(DateTimeToQDate(FOrders->DateTo->Value()));
        FLocations = FOrders->Locations->Value();
        const int stored = FOrders->State->Value();
        if (stored == osRepair) {
            btLocations->setEnabled(false);
            for (int state = osReserved; state <= osLeaved; ++state)
                StateButton(state)->setVisible(false);
        } else {
            rbRepair->setEnabled(false);
            if (stored == osReserved)
                rbLeaved->setEnabled(false);
            if (stored == osOccupied || stored == osLeaved)
                rbCancelled->setEnabled(false);
        }
        if (QRadioButton* button = StateButton(stored))
            button->setChecked(true);
        FClientsSubForm->SetValue(FOrders->Clients->Value());
        // A copy brings the source's lines as new rows of the new order.
        if (AIsRecordCopy)
            FillCalc(ASender->AddFormParams().CopyBasedOn, true);
        else
            FillCalc(ASender->RecordID(), false);
        // An empty paid amount leaves the text box as it is.
        if (!FOrders->PriceReceived->IsNull())
            edPriceReceived->setText(CurrencyToText(FOrders->PriceReceived->Value(), false, true));
    }
    Refresh();
}

// True only for Yes; No is the default button.
bool TOrderForm::Ask(const QString& AText)
{
    return ShowMessageBox(AText, GetLocalizedString(SConfirmation), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
        == IDYES;
}

QString TOrderForm::StateQuestion(const QString& ACaption, bool AFuture)
{
    return FormatLocalizedString(AFuture ? SFutureStateQuestion : SPastStateQuestion, { ACaption });
}

// The checks run in this order and any No aborts the save: rooms chosen, period valid, a new order
// in the past, a state that does not fit the dates, an overlap with another order (not checked for
// a cancelled one) and a paid amount that fits a currency value. Dates are compared as calendar
// dates with today.
void TOrderForm::EditFormCheckValues(TEditForm* ASender)
{
    // Rows being typed are posted and the total computed again.
    WriteLog(QStringLiteral("OrderForm.CheckValues"));
    if (FCalcGridSubForm)
        FCalcGridSubForm->Post();
    {
        TCounterLock lock(FCalcLockCount);
        UpdatePrice();
    }
    // At least one room and a valid period.
    if (FLocations.isEmpty())
        throw Exception(GetLocalizedString(SNeedLocations));
    CheckPeriod();
    const TDateTime today = ProgramClockDate();
    const TDateTime dateFrom = PickerDate(dtpDateFrom);
    const TDateTime dateTo = PickerDate(dtpDateTo);
    // A new order that begins in the past.
    if (ASender->Appending() && dateFrom < today && !Ask(GetLocalizedString(SPastOrderQuestion)))
        Abort();
    // A state that does not fit the dates: reserved in the past, occupied or left in the future.
    const int state = State();
    if (state == osReserved && dateFrom < today && !Ask(StateQuestion(StateCaption(state), false)))
        Abort();
    if (state == osOccupied && dateFrom > today && !Ask(StateQuestion(StateCaption(state), true)))
        Abort();
    if (state == osLeaved && dateTo > today && !Ask(StateQuestion(StateCaption(state), true)))
        Abort();
    // Another order shares a room in the period.
    if (state != osCancelled && !FindOverlappingOrder().isEmpty()
        && !Ask(GetLocalizedString(SOverlapQuestion)))
        Abort();
    // The paid amount must fit a currency value.
    const QString paid = edPriceReceived->text().trimmed();
    if (!paid.isEmpty())
        Currency::FromDouble(TextToFloat(paid));
}

// The period is checked again before anything is written. A repair order stores no clients, price
// or paid amount and stops there; otherwise the clients, the computed total and the paid amount
// (empty clears it) are written.
void TOrderForm::EditFormApplyValues(TEditForm*)
{
    WriteLog(QStringLiteral("OrderForm.ApplyValues"));
    CheckPeriod();
    FOrders->Key->SetValue(FOrderKey);
    FOrders->Locations->SetValue(FLocations);
    FOrders->DateFrom->SetValue(PickerDate(dtpDateFrom));
    FOrders->DateTo->SetValue(PickerDate(dtpDateTo));
    FOrders->State->SetValue(State());
    if (State() == osRepair) {
        FOrders->Clients->Clear();
        FOrders->Price->Clear();
        FOrders->PriceReceived->Clear();
        return;
    }
    FOrders->Clients->SetValue(FClientsSubForm->Value());
    FOrders->Price->SetValue(Currency::FromRaw(FPrice));
    const QString paid = edPriceReceived->text().trimmed();
    if (paid.isEmpty())
        FOrders->PriceReceived->Clear();
    else
        FOrders->PriceReceived->SetValue(Currency::FromDouble(TextToFloat(paid)));
}

// Runs only when the calculation changed or the order is new. Logging of the lines table is held
// for the whole write and released by the guard on every exit.
void TOrderForm::EditFormAfterApply(TEditForm* ASender)
{
    if (!FCalcChanged && !ASender->Appending())
        return;
    const bool repair = State() == osRepair;
    if (repair) {
        TCounterLock lock(FCalcLockCount);
        FOrderCalc->Clear(); // a stored line's row lists it for deletion
    }
    TOrderLivingTable* lines = LivingTable();
    lines->LockLogging();
    struct TLoggingUnlock
    {
        TOrderLivingTable* Lines;
        ~TLoggingUnlock() { Lines->UnlockLogging(); }
    } unlock { lines };
    TUpdateBracket update(lines);
    // A failure may leave a line in insert or edit mode; cancelling it, with any cancel error only
    // logged, lets the original exception go on.
    auto cancelPending = [lines] {
        if (lines->IsInserting() || lines->IsEditing()) {
            try {
                lines->Cancel();
            } catch (const std::exception& e) {
                WriteLogException(e);
            }
        }
    };
    // Each line leaves the list once it is deleted: a later apply of the
    // same card never deletes it again; a line already gone is skipped.
    const TIDs deleted = FDeletedExistingLivings;
    for (const TID& id : deleted) {
        if (lines->Locate(id)) {
            try {
                lines->Delete();
            } catch (...) {
                cancelPending();
                throw;
            }
        }
        IDsExclude(FDeletedExistingLivings, id);
    }
    if (!repair) {
        // The calc lock keeps the writes back into the rows from setting FCalcChanged again.
        TCounterLock lock(FCalcLockCount);
        const TID orderID = ASender->RecordID();
        for (int i = 0; i < FOrderCalc->RecordCount(); ++i) {
            FOrderCalc->SetCurrentRecordIndex(i);
            const TID existing = FOrderCalc->ExistingLivingID->Value();
            const bool found = !existing.isEmpty() && lines->Locate(existing);
            try {
                if (found)
                    lines->Edit();
                else
                    lines->Append();
                const TID rowOrder = FOrderCalc->OrderID->Value();
                // Rows loaded from another order keep their order ID; rows without one take the
                // card's record ID, which for a new order exists only after apply.
                lines->OrderID->SetValue(rowOrder.isEmpty() ? orderID : rowOrder);
                lines->CustomName->SetAsVariant(FOrderCalc->Name->AsVariant());
                lines->Price->SetAsVariant(FOrderCalc->Price->AsVariant());
                lines->Count->SetAsVariant(FOrderCalc->Count->AsVariant());
                lines->Times->SetAsVariant(FOrderCalc->Times->AsVariant());
                lines->Discount->SetAsVariant(FOrderCalc->Discount->AsVariant());
                lines->Post();
            } catch (...) {
                cancelPending();
                throw;
            }
            // Once posted, the row edits its line: a later apply of the same
            // card never appends it again.
            if (!found) {
                const TID line = lines->Cur();
                // The row is made current again before it takes the new line's ID.
                FOrderCalc->SetCurrentRecordIndex(i);
                FOrderCalc->Edit();
                FOrderCalc->ExistingLivingID->SetValue(line);
                FOrderCalc->Post();
            }
        }
    }
    update.End();
    FCalcChanged = false;
}

// ---------------------------------------------------------------------------
// Entry points

bool OrderFormExecuteAdd(const TAddFormParams& AParams)
{
    // A new order with no room, from today to tomorrow.
    const TDateTime today = ProgramClockDate();
    return OrderFormExecuteAddEx(AParams, TID(), MakeDateTimePeriod(today, today + 1));
}

// Opens a new order card on the given room (none when empty) and the dates of the given period;
// the times are taken from the check-in and check-out times, not from the period.
bool OrderFormExecuteAddEx(
    const TAddFormParams& AParams, const TID& ALocation, const TDateTimePeriod& APeriod)
{
    WriteLog(QStringLiteral("OrderFormExecuteAddEx.Begin"));
    std::unique_ptr<TOrderForm> form(new TOrderForm());
    form->Build(dynamic_cast<TOrdersTable*>(AParams.Table));
    form->SetLocations(ALocation.isEmpty() ? TIDs() : TIDs { ALocation });
    {
        // Signals are blocked so setting the dates neither moves the departure nor marks the card
        // changed.
        const QSignalBlocker from(form->dtpDateFrom);
        const QSignalBlocker to(form->dtpDateTo);
        form->dtpDateFrom->setDate(DateTimeToQDate(DateOf(APeriod.Start)));
        form->dtpDateTo->setDate(DateTimeToQDate(DateOf(APeriod.Finish)));
    }
    // A failure here leaves the card unshown: the form (and the card) are
    // freed. From then on the card frees the form when it closes (a modal
    // card after its result is read).
    const bool result = form->EditForm()->ExecuteAdd(AParams, GetLocalizedString(SAddOrderCaption));
    form.release();
    WriteLog(QStringLiteral("OrderFormExecuteAddEx.End"));
    return result;
}

// Opens the card of the order given by the parameters' table.
void OrderFormExecuteEdit(const TEditFormParams& AParams)
{
    WriteLog(QStringLiteral("OrderFormExecuteEdit.Begin"));
    std::unique_ptr<TOrderForm> form(new TOrderForm());
    form->Build(dynamic_cast<TOrdersTable*>(AParams.Table));
    form->EditForm()->ExecuteEdit(AParams, GetLocalizedString(SEditOrderCaption));
    form.release(); // the card frees the form when it closes
    WriteLog(QStringLiteral("OrderFormExecuteEdit.End"));
}
