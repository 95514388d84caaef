/*
 * Builds the order tables of the data model. TCustomOrders1Table sets the seller and creation
 * fields and adds orders of found clients to the global search. TCustomOrders2Table adds the key,
 * state and money fields with their calculated values and posting rules, TOrdersTable adds dates,
 * rooms and clients, and TOrderLivingTable holds the priced lines. Fields come from three creation
 * hooks, and each override calls its base first. AfterEdit saves the state and paid amount that
 * BeforePost and AfterPost then compare; the check times, deposit flag and key random source are
 * shared by the whole process.
 */
#include "model/unOrders.h"

#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/unApplicationSession.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "model/unModelTables.h"

#include <QSet>
#include <QUrl>
#include <cmath>
#include <functional>
#include <random>

namespace {

inline constexpr TLocalizedText SOrdersNameCaption { u"Name", u"Наименование" };
inline constexpr TLocalizedText SOrderLineCountCaption { u"Quantity", u"Количество" };
// An order's name: its kind, key, rooms and period.
inline constexpr TLocalizedText SOrderKind { u"Order", u"Заказ" };
inline constexpr TLocalizedText SRepairKind { u"Repair", u"Ремонт" };
inline constexpr TLocalizedText SOrderFullName { u"%1 %2 room %3 from %4 to %5",
    u"%1 %2 номер %3 с %4 по %5" };
inline constexpr TLocalizedText SOrderLineName { u"Order %1", u"Заказ %1" };
inline constexpr TLocalizedText SOrderKeyDescription { u"The order's %1-digit number is made at random.",
    u"%1-значный номер заказа генерируется случайным образом." };

// Zero until SetOrdersCheckTimes runs, so DateTimeFrom and DateTimeTo then return the bare dates.
TDateTime GCheckInTime = 0;
TDateTime GCheckOutTime = 0;
// Shared by every orders table of the process: UpdateByGeneralValues writes it, and the PriceNeed
// calculation reads it each time it runs, so a flip changes the sign of values computed
// afterwards.
bool GDepositMode = false;

class TSystemOrderKeyRandom : public IOrderKeyRandom
{
public:
    void Randomize() override
    {
        std::random_device device;
        // Two draws of std::random_device and the current time are mixed by shift and XOR into one
        // 64-bit seed, so the seed does not rest on the clock alone.
        FGenerator.seed((uint64_t(device()) << 32) ^ uint64_t(Now() * 864000000.0) ^ uint64_t(device()));
    }
    int64_t Random(int64_t ARange) override
    {
        // Bounds are inclusive, so ARange 1 always gives 0. The distribution is built per call,
        // while the generator state carries over between calls.
        return std::uniform_int_distribution<int64_t>(0, ARange - 1)(FGenerator);
    }

private:
    std::mt19937_64 FGenerator;
};

IOrderKeyRandom* GOrderKeyRandom = nullptr;

IOrderKeyRandom& OrderKeyRandom()
{
    // Built on first use and kept until the process ends; it serves whenever no source is
    // installed.
    static TSystemOrderKeyRandom system;
    return GOrderKeyRandom ? *GOrderKeyRandom : system;
}

// A value of the database's general settings ("Gen", one record): Null
// when the database, the table or the field is missing.
Variant GenSetting(TQelDataBase* ADataBase, const QString& AFieldName)
{
    // Each lookup step tolerates a missing predecessor, so a database without "Gen" or without the
    // field yields Null instead of failing.
    TQelTable* gen = ADataBase ? ADataBase->TableByName(QStringLiteral("Gen")) : nullptr;
    TQelField* field = gen ? gen->FieldByName(AFieldName) : nullptr;
    if (!field)
        return Variant::Null();
    TReadBracket bracket(gen);
    Variant value = Variant::Null();
    // An empty table also gives Null. With records but no current one, the first record is made
    // current, so that is the one read.
    if (gen->RecordCount() > 0) {
        if (gen->CurrentRecordIndex() < 0)
            gen->SetCurrentRecordIndex(0);
        value = field->AsVariant();
    }
    bracket.End();
    return value;
}

// The record ID as it travels in a link query.
QString UrlPart(const QString& AText)
{
    // QUrl::toPercentEncoding keeps only unreserved characters, so a ':', '&' or '=' in an
    // account, ID or key cannot split the query; e.g. "a b" becomes "a%20b".
    return QString::fromLatin1(QUrl::toPercentEncoding(AText));
}

} // namespace

TDateTime OrdersCheckInTime()
{
    return GCheckInTime;
}

TDateTime OrdersCheckOutTime()
{
    return GCheckOutTime;
}

void SetOrdersCheckTimes(TDateTime ACheckIn, TDateTime ACheckOut)
{
    // Applies at once to every orders table of the process, including DateTimeFrom and DateTimeTo
    // of records already loaded.
    GCheckInTime = ACheckIn;
    GCheckOutTime = ACheckOut;
}

bool OrdersDepositMode()
{
    return GDepositMode;
}

void SetOrderKeyRandom(IOrderKeyRandom* ARandom)
{
    // Not owned: the caller keeps the object alive while it is installed, and nullptr makes
    // OrderKeyRandom fall back to the system generator.
    GOrderKeyRandom = ARandom;
}

// ---------------------------------------------------------------------------
// TCustomOrders1Table

void TCustomOrders1Table::Create()
{
    TQelTable::Create();
    // New lists open on the most recently added order.
    FSelectRecordOnFirstShowing = srfsLastAdded;
    FImageIndex40 = Icon40::Orders;
}

void TCustomOrders1Table::CreateFields()
{
    TQelTable::CreateFields();
    FullName = AddStringField(
        QStringLiteral("FullName"), GetLocalizedString(SOrdersNameCaption), { foHideByDefault, foWidthLong });
    FullName->SetMacro(QStringLiteral("NAME"));
    SetDisplayNameField(FullName);
    // The hooks run in this fixed order, and each override calls its base first, so within each
    // group the fields of TCustomOrders2Table precede those of TOrdersTable.
    CreateOrderMainFields();
    CreateOrderPriceFields();
    CreateOrderExtraFields();
    AddNotesField();
    AddCreateDateTimeFields();
    AddOwnerFields();
    // The grouping caption is set only when the owner fields produced a seller field.
    if (OwnerEmployee())
        OwnerEmployee()->ID()->SetGroupingCaption(QStringLiteral("Реализатор"));
    AddEditorsField();
    // The default sort is by creation date, then time, which gives chronological order.
    SetSortFieldsByDefault({ CreateDateTime()->Date(), CreateDateTime()->Time() });
}

void TCustomOrders1Table::InitCreateDateTimeFields(QString& ANamePrefix, QString& ADateCaption,
    QString& ATimeCaption, TQelFieldOptions& /*AOptions*/, TQelFieldOptions& ADateOptions,
    TQelFieldOptions& ATimeOptions)
{
    // Override hook filling out-parameters: the creation fields take the "Sale" prefix, both are
    // required and shown in the select form, and only the date is filterable.
    ANamePrefix = QStringLiteral("Sale");
    ADateCaption = QStringLiteral("Дата оформления");
    ATimeCaption = QStringLiteral("Время оформления");
    ADateOptions = { foMinor, foRequired, foFilter, foShowInSelectForm };
    ATimeOptions = { foMinor, foRequired, foShowInSelectForm };
}

void TCustomOrders1Table::InitOwnerEmployeeField(
    QString& AFieldName, QString& ACaption, TQelFieldOptions& AOptions)
{
    AFieldName = QStringLiteral("SaleEmployee");
    ACaption = QStringLiteral("Реализатор сотрудник");
    // Changes of the seller field are kept out of the change log.
    AOptions.Include(foNoLogChanges);
}

void TCustomOrders1Table::InitOwnerNameField(QString& ACaption, TQelFieldOptions& /*AOptions*/)
{
    ACaption = QStringLiteral("Реализатор");
}

bool TCustomOrders1Table::RulesSuppressed() const
{
    // FImporting and FDuplicating are counters, so nested imports or duplications keep the rules
    // silent until the outermost one ends.
    return IsLoading() || FImporting > 0 || FDuplicating > 0;
}

void TCustomOrders1Table::BeforeDelete()
{
    TQelTable::BeforeDelete();
}

void TCustomOrders1Table::BeforePost(int AInsertingIndex, int AEditingIndex)
{
    // Only edits of an existing record qualify (an editing index with no inserting index), and
    // only when the table has both an editors field and a seller field.
    if (AEditingIndex >= 0 && AInsertingIndex < 0 && Editors() && OwnerEmployee() && !RulesSuppressed()) {
        const TIDs creators
            = VariantToIDs(GenSetting(DataBase(), QStringLiteral("OrdersReplaceFictiveCreatorsIDs")));
        const TID seller = OwnerEmployee()->ID()->Value();
        // Example: if the setting lists employees E1 and E2, an order whose seller is E2 gets the
        // session's employee on save. An empty list or an empty seller changes nothing.
        if (!creators.isEmpty() && !seller.isEmpty() && creators.contains(seller))
            OwnerEmployee()->ID()->SetValue(CurrentUserSession().UserEmployee());
    }
    // The base BeforePost runs after the replacement, so it sees the new seller.
    TQelTable::BeforePost(AInsertingIndex, AEditingIndex);
}

void TCustomOrders1Table::DeleteCurrentWithSubRecords(const TQelTableForEachOptions& AOptions)
{
    // The counter is lowered on both the normal and the exceptional path, so it returns to its
    // prior value either way; nested calls stack.
    ++FDeletingWithSubRecords;
    try {
        TQelTable::DeleteCurrentWithSubRecords(AOptions);
    } catch (...) {
        --FDeletingWithSubRecords;
        throw;
    }
    --FDeletingWithSubRecords;
}

void TCustomOrders1Table::InitNewRecord()
{
    TQelTable::InitNewRecord();
    // Imported, loaded or duplicated rows keep the seller they bring.
    if (RulesSuppressed() || !OwnerEmployee())
        return;
    // Set after the base initialization, so it overrides any default the base gives.
    OwnerEmployee()->ID()->SetValue(CurrentUserSession().UserEmployee());
}

void TCustomOrders1Table::FacadeSubSearch(TQelTable* ATable,
    const TFacadeSearchResultItems& ATableResultItems, TFacadeSearchResultItems& AResultItems)
{
    TQelTable::FacadeSubSearch(ATable, ATableResultItems, AResultItems);
    TQelTable* clients = DataBase() ? DataBase()->Table(&ClientsTableSlot) : nullptr;
    auto* withClients = dynamic_cast<IOrdersWithClientsTable*>(this);
    // Acts only when the searched table is this database's clients table, that search found
    // something, and this table exposes a clients reference list.
    if (!clients || ATable != clients || ATableResultItems.empty() || !withClients)
        return;
    TQelRefsField* clientsField = withClients->GetClientsField();
    if (!clientsField)
        return;
    // The hit shows under a caption: the reference list has none, the
    // field of the clients' names beside it has.
    TQelField* hitField = clientsField;
    if (clientsField->Caption().isEmpty())
        if (TQelField* names = FieldByName(QStringLiteral("ClientNames")))
            hitField = names;
    // A set of the found client IDs keeps each membership test cheap while every order is scanned.
    QSet<TID> found;
    for (const auto& item : ATableResultItems)
        found.insert(item->ID());
    TReadBracket clientsBracket(clients);
    TReadBracket ordersBracket(this);
    // Walks every loaded order and moves this table's current record. The clients bracket is
    // opened first and ended last.
    for (int row = 0; row < RecordCount(); ++row) {
        SetCurrentRecordIndex(row);
        for (const TID& client : clientsField->Value()) {
            if (!found.contains(client))
                continue;
            const TID order = Cur();
            bool held = false;
            // A linear scan of the results so far, so an order is added once even when several of
            // its clients were found or another search already listed it.
            for (const auto& item : AResultItems)
                held = held || item->ID() == order;
            if (held)
                continue;
            // Falls back to the raw ID when the client cannot be located.
            QString clientName = client;
            if (clients->Locate(client))
                clientName = clients->CurrentDisplayName();
            TOwnedPtr<TFacadeSearchResultItem> item = New<TFacadeSearchResultItem>(order);
            item->ImageIndex = CurrentImageIndex();
            item->DisplayName = CurrentDisplayName();
            item->Field = hitField;
            item->Found = clientName;
            if (CreateDateTime()) {
                const TDateTime created
                    = CreateDateTime()->Date()->Value() + CreateDateTime()->Time()->Value();
                // The format is fixed-width with the most significant part first, so comparing the
                // strings compares the creation times.
                item->Sort = DateTimeToQDateTime(created).toString(QStringLiteral("yyyyMMddHHmmss"));
            } else
                item->Sort = item->DisplayName;
            AResultItems.push_back(std::move(item));
        }
    }
    ordersBracket.End();
    clientsBracket.End();
}

// ---------------------------------------------------------------------------
// TCustomOrders2Table

void TCustomOrders2Table::CreateFields()
{
    TCustomOrders1Table::CreateFields();
    // Runs after every CreateOrderMainFields override, so state items added there are copied as
    // well and both fields show the same names.
    PrevState->Enum()->Assign(*State->Enum());
}

void TCustomOrders2Table::CreateOrderMainFields()
{
    TCustomOrders1Table::CreateOrderMainFields();
    Key = AddStringField(QStringLiteral("Key"), QStringLiteral("Номер заказа"),
        { foReadOnly, foRequired, foKey, foFixed, foUseInFacadeSearch, foShowInEditFormCaption, foWidthSmall,
            foShowInSelectForm });
    Key->SetMacro(QStringLiteral("ORDERKEY"));
    // OrderKeyDigits is virtual and is called during creation, so the description shows the
    // subclass's digit count, e.g. 6 for TOrdersTable.
    Key->SetDescription(FormatLocalizedString(SOrderKeyDescription, { QString::number(OrderKeyDigits()) }));
    State = AddEnumField(
        QStringLiteral("State"), QStringLiteral("Статус"), { foHideByDefault, foRequired, foFilter });
    State->SetMacro(QStringLiteral("STATE"));
    State->SetDescription(QStringLiteral("Текущий статус заказа."));
    // Not stored: it lives only through the current edit, filled by AfterEdit and compared in
    // BeforePost and AfterPost.
    PrevState = AddEnumField(QStringLiteral("PrevState"), QStringLiteral("Предыдущий статус"),
        { foHideByDefault, foRequired, foNoLogChanges, foNoStore });
    PrevState->SetMacro(QStringLiteral("STATE.PREV"));
    PrevState->SetDescription(QStringLiteral(
        "Предыдущий статус заказа. Значение актуально только для события об изменении статуса."));
    CancelledOn = AddDateField(
        QStringLiteral("CancelledOn"), QStringLiteral("Дата отмены заказа"), { foHideByDefault }, true);
    CancelledOn->SetMacro(QStringLiteral("CANCELLEDON"));
}

void TCustomOrders2Table::CreateOrderPriceFields()
{
    TCustomOrders1Table::CreateOrderPriceFields();
    Price = AddCurrencyField(
        QStringLiteral("Price"), QStringLiteral("Стоимость"), { foFooterSummary, foShowInSelectForm });
    Price->SetMacro(QStringLiteral("SUMM"));
    Price->SetDescription(QStringLiteral("Полная стоимость заказа."));
    PriceReceived = AddCurrencyField(QStringLiteral("PriceReceived"), QStringLiteral("Оплачено"),
        { foFooterSummary, foTransactionDifference, foNoDuplicate, foPositiveNegativeColoring,
            foShowInSelectForm });
    PriceReceived->SetMacro(QStringLiteral("SUMMRECEIVED"));
    PriceReceived->SetDescription(QStringLiteral("Оплаченная клиентом сумма."));
    PrevPriceReceived = AddCurrencyField(QStringLiteral("PrevPriceReceived"),
        QStringLiteral("Предыдущая оплаченная сумма"), { foHidden, foNoLogChanges, foNoStore });
    PrevPriceReceived->SetMacro(QStringLiteral("SUMMRECEIVED.PREV"));
    PrevPriceReceived->SetDescription(
        QStringLiteral("Значение актуально только для события об изменении оплаченной суммы."));
    PriceNeed = AddCurrencyField(QStringLiteral("PriceNeed"),
        GDepositMode ? QStringLiteral("Баланс") : QStringLiteral("К оплате"), { foFooterSummary });
    PriceNeed->SetMacro(QStringLiteral("SUMMTOPAY"));
    PriceNeed->SetDescription(QStringLiteral("Оставшаяся к оплате сумма."));
    {
        TQelCurrencyField* price = Price;
        TQelCurrencyField* received = PriceReceived;
        TQelCurrencyField* need = PriceNeed;
        need->InitCalcByEvent({ received, price }, [price, received, need]() {
            // When both amounts are empty the value is left as it was; otherwise an empty amount
            // counts as zero.
            if (price->IsNull() && received->IsNull())
                return;
            const Currency p = price->IsNull() ? Currency() : price->Value();
            const Currency r = received->IsNull() ? Currency() : received->Value();
            // Example: a price of 1000 with 400 received gives 600, or -600 in deposit mode, where
            // the field shows a balance.
            need->SetValue(GDepositMode ? r - p : p - r);
        });
    }
    CancelLink = AddStringField(QStringLiteral("CancelLink"), QStringLiteral("Страница отмены заказа"),
        { foHideByDefault, foWebAddress });
    CancelLink->SetMacro(QStringLiteral("WEBCANCEL"));
    CancelLink->NeedModule(1);
    PrePayLink = AddStringField(QStringLiteral("PrePayLink"), QStringLiteral("Страница внесения предоплаты"),
        { foHideByDefault, foWebAddress });
    PrePayLink->SetMacro(QStringLiteral("PREPAYLINK"));
    PrePayLink->NeedModule(6);
    PayLink = AddStringField(QStringLiteral("PayLink"), QStringLiteral("Страница полной оплаты заказа"),
        { foHideByDefault, foWebAddress });
    PayLink->SetMacro(QStringLiteral("PAYLINK"));
    PayLink->NeedModule(6);

    // host + path + "global_order_id=Quorvin:<Account>:<ID>"; empty while
    // web links are off or no host is configured.
    auto link = [this](TQelStringField* AField, const QString& APath) {
        // An inactive field, a missing session or hidden web links leave the field's value
        // untouched; so does an empty host below.
        if (!AField->Active() || !ApplicationSession() || !ApplicationSession()->ShowWebLinks())
            return;
        const QString host = InformNotificationHost();
        if (host.isEmpty())
            return;
        const QString account = DataBase() ? DataBase()->Account() : QString();
        QString text = QStringLiteral("https://") + host + APath + QStringLiteral("global_order_id=Quorvin:")
            + UrlPart(account) + u':' + UrlPart(Cur());
        // Only the cancel link carries the key, which is why its calculation also depends on Key.
        if (AField == CancelLink)
            text += QStringLiteral("&order_key=") + UrlPart(Key->Value());
        AField->SetValue(text);
    };
    // Each link is recomputed when one of its listed fields changes.
    CancelLink->InitCalcByEvent({ ID(), Key },
        [this, link]() { link(CancelLink, QStringLiteral("/qelcommon/cancelorder/cancelorder.php?")); });
    PrePayLink->InitCalcByEvent({ ID() },
        [this, link]() { link(PrePayLink, QStringLiteral("/qelpayment/paylink.php?kind=prepay&")); });
    PayLink->InitCalcByEvent(
        { ID() }, [this, link]() { link(PayLink, QStringLiteral("/qelpayment/paylink.php?")); });
}

void TCustomOrders2Table::CreateOrderExtraFields()
{
    TCustomOrders1Table::CreateOrderExtraFields();
}

QString TCustomOrders2Table::GenerateNextOrderKey()
{
    const int digits = OrderKeyDigits();
    int64_t range = 1;
    for (int i = 0; i < digits; ++i)
        range *= 10;
    IOrderKeyRandom& random = OrderKeyRandom();
    // The generator is reseeded on every call.
    random.Randomize();
    auto draw = [&]() {
        // Example for 6 digits: range is 1,000,000, Random(999,999) gives 0..999,998, and adding 1
        // gives 1..999,999; a draw of 42 is padded to "000042".
        const int64_t key = 1 + random.Random(range - 1);
        return QString::number(key).rightJustified(digits, u'0');
    };
    QString key = draw();
    TReadBracket bracket(this);
    // Redraws until no loaded order holds the key. The bracket keeps the search in one read, and
    // the current record stays where it was.
    while (Locate1(Key, Variant(key), { qtloNoChangeCurrentRecordIndex }))
        key = draw();
    bracket.End();
    WriteLog(QStringLiteral("Orders.GenerateNextOrderKey ") + key);
    return key;
}

void TCustomOrders2Table::DataChanged()
{
    TCustomOrders1Table::DataChanged();
    TQelTable* clients = DataBase() ? DataBase()->Table(&ClientsTableSlot) : nullptr;
    // Nothing to do without an active clients table, or while loading, importing or duplicating.
    if (!clients || !clients->Active() || RulesSuppressed())
        return;
    // The money columns of the clients compute again at their next read.
    // Only the clients' listeners are told: no stored value of the clients
    // changed, so the lookups into the clients (the orders' own client
    // names among them) keep their values.
    bool forgotten = false;
    // A std::function lets the lambda call itself. The walk stops at fields with nothing
    // calculated, so branches already cleared are not visited again.
    std::function<void(TQelField*)> forget = [&forget, &forgotten](TQelField* AField) {
        if (!AField || !AField->Calc() || !AField->Calc()->AnyCalculated())
            return;
        AField->Calc()->FreeCalculated();
        forgotten = true;
        for (TQelField* dependent : AField->DependentFields())
            forget(dependent);
    };
    // Notifies are locked during the walk, so freed fields do not each announce themselves.
    clients->LockNotifies();
    forget(clients->FieldByName(QStringLiteral("OrdersPrice")));
    forget(clients->FieldByName(QStringLiteral("OrdersPriceReceived")));
    clients->UnlockNotifies(true);
    // A single data-changed notice is sent, and only if something was freed and the clients table
    // has users and records.
    if (forgotten && clients->RefCount() > 0 && clients->RecordCount() > 0) {
        quint64 bits = 0;
        // The change set is packed into bits so it can travel as the notification's integer
        // argument.
        TQelTableChanges({ qtcData }).TryToBits(bits);
        clients->Notify(QelNotifyTableChanged, intptr_t(bits), 0);
    }
}

void TCustomOrders2Table::RefreshUserAccess()
{
    TCustomOrders1Table::RefreshUserAccess();
}

void TCustomOrders2Table::UpdateByGeneralValues()
{
    TCustomOrders1Table::UpdateByGeneralValues();
    const Variant setting = GenSetting(DataBase(), QStringLiteral("OrdersDepositMode"));
    // An empty or Null setting counts as off.
    const bool mode = !setting.IsEmptyOrNull() && VariantToBool(setting);
    bool changed = false;
    if (mode != GDepositMode) {
        GDepositMode = mode;
        changed = true;
    }
    // A second database of the process follows the flag too.
    const QString caption = GDepositMode ? QStringLiteral("Баланс") : QStringLiteral("К оплате");
    if (PriceNeed->Caption() != caption) {
        PriceNeed->SetCaption(caption);
        changed = true;
    }
    // Any change clears every computed PriceNeed value, so each is recomputed with the current
    // sign.
    if (changed)
        PriceNeed->ResetAllValuesCalculated();
}

void TCustomOrders2Table::DuplicateFieldValue(TQelField* AField, Variant& AValue)
{
    TCustomOrders1Table::DuplicateFieldValue(AField, AValue);
    // Otherwise the duplicate would copy the key. The replacement happens after the base hook, so
    // it wins.
    if (AField == Key)
        AValue = Variant(GenerateNextOrderKey());
}

void TCustomOrders2Table::AfterPost(int AInsertingIndex, int AEditingIndex)
{
    TCustomOrders1Table::AfterPost(AInsertingIndex, AEditingIndex);
    // Applies only to posts of an edited existing record, and not while loading, importing or
    // duplicating.
    if (AEditingIndex < 0 || AInsertingIndex >= 0 || RulesSuppressed() || !DataBase())
        return;
    // PrevState holds the state from the start of the edit, so equal values mean the state was not
    // changed.
    if (State->AsVariant() == PrevState->AsVariant())
        return;
    const TID order = Cur();
    // Every table of the database that implements IQelJobTable receives the order ID, in table
    // order.
    for (int i = 0; i < DataBase()->TableCount(); ++i)
        if (auto* job = dynamic_cast<IQelJobTable*>(DataBase()->Tables(i)))
            job->JobHook(order);
}

void TCustomOrders2Table::BeforePost(int AInsertingIndex, int AEditingIndex)
{
    TCustomOrders1Table::BeforePost(AInsertingIndex, AEditingIndex);
    if (AEditingIndex < 0 || AInsertingIndex >= 0 || RulesSuppressed())
        return;
    // Only a change into cancelled stamps the date; moving out of cancelled keeps the stored date.
    // This runs after the base rule, so the seller is already replaced.
    if (State->AsVariant() != PrevState->AsVariant() && !State->IsNull()
        && State->Value() == OrderStateCancelled)
        CancelledOn->SetValue(ProgramClockDate());
}

void TCustomOrders2Table::AfterEdit()
{
    TCustomOrders1Table::AfterEdit();
    if (RulesSuppressed())
        return;
    // Skipped while rules are suppressed, in which case both Prev fields keep what they held.
    PrevState->SetAsVariant(State->AsVariant());
    PrevPriceReceived->SetAsVariant(PriceReceived->AsVariant());
}

void TCustomOrders2Table::InitNewRecord()
{
    TCustomOrders1Table::InitNewRecord();
}

// ---------------------------------------------------------------------------
// TOrdersTable

void TOrdersTable::Create()
{
    TCustomOrders2Table::Create();
    FImageIndex = Icon16::OrderLiving;
    FImageIndex40 = Icon40::Orders;
    FTableCaption = QStringLiteral("Заказы");
    FTableDescription = QStringLiteral(
        "Таблица содержит данные об использовании позиций: бронирования, стоимость заказов.");
    SetSortFieldsByDefault({ DateFrom });
}

void TOrdersTable::CreateFields()
{
    TCustomOrders2Table::CreateFields();
    TQelStringField* fullName = FullName;
    // Example: state repair, key "000123" and rooms "101, 102" give "Repair 000123 room 101, 102
    // from <DateFrom> to <DateTo>", plus a space and the client names when there are any.
    fullName->InitCalcByEvent(
        { State, Key, LocationNames, DateFrom, DateTo, ClientNames }, [this, fullName]() {
            const QString kind = GetLocalizedString(
                !State->IsNull() && State->Value() == OrderStateRepair ? SRepairKind : SOrderKind);
            // one pass: a placeholder inside a value stays as it is
            QString text = GetLocalizedString(SOrderFullName)
                               .arg(kind, Key->Value(), LocationNames->Value(), DateFrom->AsDisplayText(),
                                   DateTo->AsDisplayText());
            const QString clients = ClientNames->Value();
            if (!clients.isEmpty())
                text += u' ' + clients;
            fullName->SetValue(text);
        });
}

void TOrdersTable::CreateOrderMainFields()
{
    TCustomOrders2Table::CreateOrderMainFields();
    // The items come first: the clients table, created below, copies them.
    TEnum* states = State->Enum();
    states->Add(OrderStateReservation, Icon16::Reservation, QStringLiteral("Бронь"));
    states->Add(OrderStateLiving, Icon16::OrderLiving, QStringLiteral("Проживание"));
    states->Add(OrderStateCheckedOut, Icon16::CheckedOut, QStringLiteral("Выезд"));
    states->Add(OrderStateCancelled, Icon16::Cancelled, QStringLiteral("Аннулированный"));
    states->Add(OrderStateRepair, Icon16::Repair, QStringLiteral("Ремонт"));
    const TQelFieldOptions dateOptions { foRequired, foFilter, foDateFuture, foShowInSelectForm };
    DateFrom = AddDateField(QStringLiteral("DateFrom"), QStringLiteral("Дата заезда"), dateOptions, true);
    DateTo = AddDateField(QStringLiteral("DateTo"), QStringLiteral("Дата выезда"), dateOptions, true);
    TQelDataBase* dataBase = DataBase();
    // Without a database, both reference fields below point at no table.
    TQelTable* rooms = dataBase ? dataBase->CheckTableCreated(&RoomsTableSlot) : nullptr;
    TQelTable* clients = dataBase ? dataBase->CheckTableCreated(&ClientsTableSlot) : nullptr;
    Locations = AddRefsField(
        QStringLiteral("RoomID"), QStringLiteral("Позиции"), rooms, { foHidden, foRequired, foFilter });
    // With a rooms table that has a name field, the names follow the references as a lookup;
    // otherwise a plain string field with the same name takes its place.
    if (rooms && rooms->Name())
        LocationNames = AddStringLookupField(QStringLiteral("LocationNames"), QStringLiteral("Позиции"),
            rooms->Name(), Locations, { foShowInSelectForm });
    else
        LocationNames = AddStringField(
            QStringLiteral("LocationNames"), QStringLiteral("Позиции"), { foShowInSelectForm });
    Clients = AddRefsField(QStringLiteral("Clients"), QString(), clients, { foHidden });
    // The clients list keeps an empty caption, which is why FacadeSubSearch shows its hits under
    // ClientNames.
    Clients->SetCaption(QString());
    const TQelFieldOptions clientNamesOptions { foUseInFacadeSearch, foShowInSelectForm };
    // Same choice as for the rooms: a lookup when the clients table has a name field, a plain
    // string otherwise.
    if (clients && clients->Name())
        ClientNames = AddStringLookupField(QStringLiteral("ClientNames"), QStringLiteral("Клиенты"),
            clients->Name(), Clients, clientNamesOptions);
    else
        ClientNames
            = AddStringField(QStringLiteral("ClientNames"), QStringLiteral("Клиенты"), clientNamesOptions);
}

void TOrdersTable::CreateOrderPriceFields()
{
    TCustomOrders2Table::CreateOrderPriceFields();
    FullPriceReceived = AddBooleanField(
        QStringLiteral("FullPriceReceived"), QStringLiteral("Оплачен"), { foHidden, foFilter });
    TQelBooleanField* full = FullPriceReceived;
    // Empty amounts count as zero, so an order with neither price nor payment counts as paid,
    // while a price of 500 with 300 received does not.
    full->InitCalcByEvent({ Price, PriceReceived }, [this, full]() {
        const Currency p = Price->IsNull() ? Currency() : Price->Value();
        const Currency r = PriceReceived->IsNull() ? Currency() : PriceReceived->Value();
        full->SetValue(p == r);
    });
}

TDateTime TOrdersTable::DateTimeFrom()
{
    return DateFrom->Value() + OrdersCheckInTime();
}

TDateTime TOrdersTable::DateTimeTo()
{
    return DateTo->Value() + OrdersCheckOutTime();
}

QString TOrdersTable::CalcLocationNames(const TIDs& ALocations)
{
    TQelTable* rooms = Locations->RefTo();
    QStringList names;
    if (!rooms) {
        // Without a rooms table, the IDs themselves are joined.
        names = ALocations;
        return names.join(QStringLiteral(", "));
    }
    TReadBracket bracket(rooms);
    for (const TID& id : ALocations)
        names << (rooms->Locate(id) ? rooms->CurrentDisplayName() : id);
    bracket.End();
    return names.join(QStringLiteral(", "));
}

int TOrdersTable::GetImageIndexEx(int AState)
{
    switch (AState) {
    case OrderStateReservation:
        return Icon16::Reservation;
    case OrderStateRepair:
        return Icon16::Repair;
    case OrderStateCancelled:
        return Icon16::Cancelled;
    case OrderStateCheckedOut:
        return Icon16::CheckedOut;
    // OrderStateLiving and any unknown value, including -1 for an empty state, share the living
    // image.
    default:
        return Icon16::OrderLiving;
    }
}

TQelTableColoring TOrdersTable::CurrentColoring(TQelField* AField)
{
    // An unpaid order is marked for every field; the base coloring applies only to fully paid
    // orders.
    if (!FullPriceReceived->Value())
        return tclImportant;
    return TCustomOrders2Table::CurrentColoring(AField);
}

int TOrdersTable::CurrentImageIndex()
{
    // An empty state maps to -1, which falls through to the default image.
    return GetImageIndexEx(State->IsNull() ? -1 : State->Value());
}

// ---------------------------------------------------------------------------
// TOrderLivingTable

void TOrderLivingTable::Create()
{
    TQelTable::Create();
    FTableCaption = QStringLiteral("Данные по проживанию");
    // Line changes are not journaled.
    FLogChanges = false;
}

void TOrderLivingTable::CreateFields()
{
    TQelTable::CreateFields();
    TQelTable* orders = DataBase() ? DataBase()->CheckTableCreated(&OrdersTableSlot) : nullptr;
    // Each line must reference its order, and the reference field's caption is cleared.
    OrderID = AddRefField(QStringLiteral("OrderID"), QString(), orders, { foRequired, foLinkToOwnerTable });
    OrderID->SetCaption(QString());
    CustomName
        = AddStringField(QStringLiteral("Name"), GetLocalizedString(SOrdersNameCaption), { foWidthLonger });
    Count = AddFloatField(QStringLiteral("Count"), GetLocalizedString(SOrderLineCountCaption));
    Times = AddFloatField(QStringLiteral("Days"), QStringLiteral("Сутки"));
    Price = AddCurrencyField(QStringLiteral("Price"), QStringLiteral("Цена"));
    Discount = AddPercentField(QStringLiteral("Discount"), QStringLiteral("Скидка"));
    Summ = AddCurrencyField(QStringLiteral("Summ"), QStringLiteral("Стоимость"));
    // Summ is recomputed from price, count, days and discount through CalcOrderLineSumm.
    InitOrderLineSummCalc(Summ, Price, Count, Times, Discount);
}

QString TOrderLivingTable::CurrentDisplayName()
{
    return GetLocalizedString(SOrderLineName).arg(OrderID->Value());
}

// ---------------------------------------------------------------------------

void InitOrderLineSummCalc(TQelCurrencyField* ASumm, TQelCurrencyField* APrice, TQelFloatField* ACount,
    TQelFloatField* ADays, TQelPercentField* ADiscount)
{
    // Captures the five field pointers by value. A Null result, e.g. when the price or count is 0,
    // leaves Summ with its previous value.
    ASumm->InitCalcByEvent({ APrice, ACount, ADays, ADiscount }, [=]() {
        Variant value;
        CalcOrderLineSumm(APrice, ACount, ADays, value, ADiscount);
        if (!value.IsEmptyOrNull())
            ASumm->SetAsVariant(value);
    });
}

void CalcOrderLineSumm(TQelCurrencyField* APrice, TQelFloatField* ACount, TQelFloatField* ADays,
    Variant& AResult, TQelPercentField* ADiscount)
{
    AResult = Variant::Null();
    // The price is read as its raw integer, so the steps below work in raw units, each treated as
    // a hundredth of a cent.
    const int64_t price = APrice->IsNull() ? 0 : APrice->Value().Raw();
    const double count = ACount->IsNull() ? 0 : ACount->Value();
    if (price == 0 || count == 0)
        return;
    // Days default to 1 when the field is absent or empty. Days of 0 give a sum of 0, not Null.
    const double days = ADays && !ADays->IsNull() ? ADays->Value() : 1;
    // 2^63: the first value outside the 64-bit range.
    constexpr double limit = 9223372036854775808.0;
    // std::nearbyint rounds in the current floating-point mode. A non-finite result, or one
    // outside the 64-bit range, logs a warning and leaves AResult Null.
    auto round = [&](double AValue, int64_t& AResult) {
        const double rounded = std::nearbyint(AValue);
        if (!std::isfinite(rounded) || rounded >= limit || rounded < -limit) {
            WriteLogWarning(QStringLiteral("CalcOrderLineSumm Overflow ") + APrice->Table()->TableName());
            return false;
        }
        AResult = int64_t(rounded);
        return true;
    };
    int64_t a = 0;
    int64_t b = 0;
    // Each product is rounded to a whole raw unit before the next multiplication.
    if (!round(double(price) * count, a) || !round(double(a) * days, b))
        return;
    const int discount = ADiscount && !ADiscount->IsNull() ? ADiscount->Value() : 0;
    // Example: a raw price of 12345, count 3 and days 2 give a = 37035 and b = 74070; a 10 percent
    // discount gives 90 × 74070 / 100 = 66663.
    if (discount != 0 && !round(double(100 - int64_t(discount)) * double(b) / 100, b))
        return;
    // To cents, halves away from zero.
    int64_t cents = b / 100;
    const int64_t rest = b % 100;
    // Continuing: 66663 splits into 666 cents with a rest of 63, which rounds up to 667 and yields
    // 6.67. For -66663 the rest is -63 and the result is -6.67.
    if (rest >= 50)
        ++cents;
    else if (rest <= -50)
        --cents;
    AResult = Variant(double(cents) / 100);
}
