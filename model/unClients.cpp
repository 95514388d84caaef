/*
 * Sets up the clients table: its caption and access names, the extra client fields and the fields
 * computed from the orders table. Three money columns sum each client's orders, one order at a
 * time for a record and in two passes for a whole column; the amount to pay is the difference of
 * the two sums. The order state is not stored and is filled for all clients by CalcOrderStates,
 * which keeps the state of highest priority per client. CreateFromCurrent takes a snapshot of the
 * current client's discount and flags.
 */
#include "model/unClients.h"

#include "common/cuLocalization.h"
#include "common/unImages.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelVariants.h"
#include "generated/cuIconNames.h"
#include "model/unModelTables.h"

#include <QHash>

namespace {

inline constexpr TLocalizedText SClientsCaption { u"Clients", u"Клиенты" };

// The money of one client while a column is computed.
struct TClientMoney
{
    Currency Sum;
    // HasValue tells a client with no counted orders apart from a sum of zero, so such a client's
    // field is left as it is instead of being set to zero.
    bool HasValue = false;
};

} // namespace

void TClientsTable::Create()
{
    // The base table is created first; the settings below then replace its caption, icon and
    // access name.
    TCustomExtPersonsTable::Create();
    NeedModule(ModuleClients);
    FImageIndex = Icon16::Person;
    FTableCaption = GetLocalizedString(SClientsCaption);
    FTableDescription = QStringLiteral("Таблица содержит данные обо всех клиентах.");
    FTableUserAccessItemName = QStringLiteral("Clients");
    FFacadeSearchOrder = 150;
}

TQelTable* TClientsTable::CreateMarksTable()
{
    return CreateMarksTableEx(QStringLiteral("ClientGroups"), QStringLiteral("C1"));
}

void TClientsTable::InitActualFromField(QString& ACaption, TQelFieldOptions& AOptions)
{
    TCustomExtPersonsTable::InitActualFromField(ACaption, AOptions);
    // On top of the options the base table sets, the field can be used as a filter.
    AOptions.Include(foFilter);
}

void TClientsTable::CurrentMarksChanged()
{
    TCustomExtPersonsTable::CurrentMarksChanged();
}

QString TClientsTable::CurrentFileCellsMeta()
{
    // A missing database, table or field yields an empty string.
    TQelTable* gen = FDataBase ? FDataBase->TableByName(QStringLiteral("Gen")) : nullptr;
    TQelField* cells = gen ? gen->FieldByName(QStringLiteral("ClientFileCells")) : nullptr;
    if (!cells)
        return QString();
    TReadBracket bracket(gen);
    QString text;
    if (gen->RecordCount() > 0) {
        // As a side effect, when no record of that table is current, the first one becomes
        // current.
        if (gen->CurrentRecordIndex() < 0)
            gen->SetCurrentRecordIndex(0);
        text = VariantToText(cells->AsVariant());
    }
    bracket.End();
    return text;
}

int TClientsTable::CurrentImageIndex()
{
    // A missing or inactive IsCompany field counts as not a company, so the person icon is used.
    return GetImageIndexEx(IsCompany && IsCompany->Active() && IsCompany->Value(), BlackList->Value());
}

int TClientsTable::GetImageIndexEx(bool AIsCompany, bool ABlackList)
{
    const int image = AIsCompany ? Icon16::Organisation : Icon16::Person;
    // The badge is added only for a client on the black list; when LayerImages16 returns none, the
    // plain icon is used.
    TLayerImages* images = ABlackList ? LayerImages16() : nullptr;
    if (!images)
        return image;
    // The black list badge is laid over the top left corner of the base icon, and the index of the
    // combined image is returned.
    return images->AddWithOver16(image, Icon16::BadgeBlackList, lopTopLeft, 0, 0)->ResultImageIndex();
}

int TClientsTable::OrderStatePriority(int AState)
{
    // Ranks order states for CalcOrderStates: 1 ranks highest (4), then 0, 4, 3, and 2 lowest (0).
    // Any other state gets -1 and is never taken in place of a listed one; between two unlisted
    // states the one seen first stays.
    switch (AState) {
    case 1:
        return 4;
    case 0:
        return 3;
    case 4:
        return 2;
    case 3:
        return 1;
    case 2:
        return 0;
    default:
        return -1;
    }
}

TQelTable* TClientsTable::OrdersTable() const
{
    // nullptr without a database; every caller then leaves its result untouched.
    return FDataBase ? FDataBase->Table(&OrdersTableSlot) : nullptr;
}

void TClientsTable::CreateMainFields()
{
    TCustomExtPersonsTable::CreateMainFields();
    PersonalDataAgreement = AddBooleanField(QStringLiteral("PersonalDataAgreement"),
        QStringLiteral("Согласие на обработку персональных данных"), { foMinor });
    PersonalDataAgreement->SetMacro(QStringLiteral("PDAGREEMENT"));
    PersonalDataAgreement->SetDescription(
        QStringLiteral("Клиент предоставил согласие на обработку своих персональных данных."));
    Discount = AddPercentField(QStringLiteral("Discount"), QStringLiteral("Скидка на заказы"), { foMinor });
    Discount->SetMacro(QStringLiteral("DISCOUNT"));
    Discount->SetDescription(
        QStringLiteral("Здесь указывается значение, если клиент должен получать особую скидку на заказы."));
    BlackList = AddBooleanField(QStringLiteral("BlackList"), QStringLiteral("В черном списке"),
        { foHideByDefault, foFooterSummary, foFilter, foHideFilterInSelectForm });
    BlackList->SetMacro(QStringLiteral("BLACKLIST"));
    BlackList->SetDescription(
        QStringLiteral("Клиенты, находящиеся в черном списке, отмечаются особым значком. При "
                       "добавлении таких клиентов в заказ выдается предупреждение."));
    Guardian = AddLookupField(QStringLiteral("Guardian"), QStringLiteral("Законный представитель"), this,
        { foMinor, foLinkToSelfForceFillMacros });
    Guardian->ID()->SetMacro(QStringLiteral("GUARDIAN"));
    Guardian->ID()->SetDescription(
        QStringLiteral("Родитель или другой законный представитель. Указывается для ребенка."));

    OrdersPrice = AddCurrencyField(QStringLiteral("OrdersPrice"), QStringLiteral("Стоимость заказов"),
        { foHideByDefault, foFooterSummary });
    OrdersPrice->SetMacro(QStringLiteral("ORDERSSUMM"));
    OrdersPrice->SetDescription(QStringLiteral("Суммарная стоимость заказов этого клиента."));
    OrdersPriceReceived
        = AddCurrencyField(QStringLiteral("OrdersPriceReceived"), QStringLiteral("Оплачено по заказам"),
            { foHideByDefault, foFooterSummary, foPositiveNegativeColoring });
    OrdersPriceReceived->SetMacro(QStringLiteral("ORDERSSUMMRECEIVED"));
    OrdersToPay = AddCurrencyField(QStringLiteral("OrdersToPay"), QStringLiteral("К оплате по заказам"),
        { foHideByDefault, foFooterSummary });
    OrdersToPay->SetMacro(QStringLiteral("ORDERSSUMMTOPAY"));
    // Each money field gets a calculation for the current record and one for a whole column; both
    // add up the named money field of the orders.
    OrdersPrice->InitCalcByEvent(
        {}, [this]() { CalcOrdersMoney(OrdersPrice, QStringLiteral("Price")); },
        [this]() { CalcOrdersMoneyColumn(OrdersPrice, QStringLiteral("Price")); });
    OrdersPriceReceived->InitCalcByEvent(
        {}, [this]() { CalcOrdersMoney(OrdersPriceReceived, QStringLiteral("PriceReceived")); },
        [this]() { CalcOrdersMoneyColumn(OrdersPriceReceived, QStringLiteral("PriceReceived")); });
    // The amount to pay depends on the two money fields and is their difference; when that
    // difference is empty or null the field is not set. It passes through a double on its way to
    // Currency.
    OrdersToPay->InitCalcByEvent({ OrdersPrice, OrdersPriceReceived }, [this]() {
        const Variant value = VariantDifference(OrdersPrice->AsVariant(), OrdersPriceReceived->AsVariant());
        if (!value.IsEmptyOrNull())
            OrdersToPay->SetValue(Currency::FromDouble(VariantToFloat(value)));
    });

    // The state items come from the orders (created first when needed,
    // when their state items already exist).
    TQelTable* orders = FDataBase ? FDataBase->CheckTableCreated(&OrdersTableSlot) : nullptr;
    // foNoStore: the value is only kept in memory and is computed by CalcOrderStates.
    OrderState
        = AddEnumField(QStringLiteral("OrderState"), QStringLiteral("Статус заказа"), { foMinor, foNoStore });
    // The items are copied only when the orders table exists and its State field is an enum field;
    // otherwise OrderState gets no items here.
    if (auto* states
        = orders ? dynamic_cast<TQelEnumField*>(orders->FieldByName(QStringLiteral("State"))) : nullptr)
        OrderState->Enum()->Assign(*states->Enum());
    OrderState->SetMacro(QStringLiteral("ORDERSTATE"));
    OrderState->SetDescription(QStringLiteral(
        "Значение рассчитывается по команде через меню дополнительных возможностей. Если у клиента несколько "
        "заказов, то отображается наиболее приоритетный статус заказа."));
}

void TClientsTable::CalcOrdersMoney(TQelCurrencyField* AResult, const QString& AOrderFieldName)
{
    TQelTable* orders = OrdersTable();
    auto* money = orders ? dynamic_cast<TQelCurrencyField*>(orders->FieldByName(AOrderFieldName)) : nullptr;
    auto* clients
        = orders ? dynamic_cast<TQelRefsField*>(orders->FieldByName(QStringLiteral("Clients"))) : nullptr;
    // Nothing is set when a field is missing or of another type, or when the user may not read the
    // orders or their money field.
    if (!money || !clients || !orders->UserHasReadAccess() || !money->UserHasReadAccess())
        return;
    // Read once before the scan, which moves only the current record of the orders table.
    const TID client = Cur();
    TClientMoney sum;
    TReadBracket bracket(orders);
    for (int row = 0; row < orders->RecordCount(); ++row) {
        orders->SetCurrentRecordIndex(row);
        const TIDs ids = clients->Value();
        // Only the first client of an order counts: an order with clients A and B is added to A's
        // sum and not to B's. Orders without clients or without money are skipped.
        if (ids.isEmpty() || ids.first() != client || money->IsNull())
            continue;
        sum.Sum += money->Value();
        sum.HasValue = true;
    }
    bracket.End();
    // A client without any counted order keeps the value the field had.
    if (sum.HasValue)
        AResult->SetValue(sum.Sum);
}

void TClientsTable::CalcOrdersMoneyColumn(TQelCurrencyField* AResult, const QString& AOrderFieldName)
{
    TQelTable* orders = OrdersTable();
    auto* money = orders ? dynamic_cast<TQelCurrencyField*>(orders->FieldByName(AOrderFieldName)) : nullptr;
    auto* clients
        = orders ? dynamic_cast<TQelRefsField*>(orders->FieldByName(QStringLiteral("Clients"))) : nullptr;
    if (!money || !clients || !orders->UserHasReadAccess() || !money->UserHasReadAccess())
        return;
    // One pass over the orders, then one over the clients: the same sums
    // as the record rule.
    QHash<TID, TClientMoney> sums;
    TReadBracket ordersBracket(orders);
    for (int row = 0; row < orders->RecordCount(); ++row) {
        orders->SetCurrentRecordIndex(row);
        if (money->IsNull())
            continue;
        const TID first = clients->GetFirstID();
        if (first.isEmpty())
            continue;
        TClientMoney& sum = sums[first];
        sum.Sum += money->Value();
        sum.HasValue = true;
    }
    ordersBracket.End();
    // The second pass visits each client and writes only those that have a sum; it moves this
    // table's current record.
    TReadBracket clientsBracket(this);
    for (int row = 0; row < RecordCount(); ++row) {
        SetCurrentRecordIndex(row);
        const auto found = sums.constFind(Cur());
        if (found != sums.constEnd())
            AResult->SetValue(found->Sum);
    }
    clientsBracket.End();
}

void TClientsTable::CalcOrderStates()
{
    TQelTable* orders = OrdersTable();
    auto* states
        = orders ? dynamic_cast<TQelEnumField*>(orders->FieldByName(QStringLiteral("State"))) : nullptr;
    auto* clients
        = orders ? dynamic_cast<TQelRefsField*>(orders->FieldByName(QStringLiteral("Clients"))) : nullptr;
    // The values are not stored: the posts below write nothing, and the
    // editors list of a record is left as it is.
    ++FEditorsLockCount;
    LockLogging();
    try {
        // The update bracket covers both the clearing and the filling.
        TUpdateBracket bracket(this);
        // Every client's state is cleared first, so a client whose orders all lost their state
        // ends up empty.
        for (int row = 0; row < RecordCount(); ++row) {
            SetCurrentRecordIndex(row);
            Edit();
            OrderState->Clear();
            Post();
        }
        if (states && clients) {
            TReadBracket ordersBracket(orders);
            for (int row = 0; row < orders->RecordCount(); ++row) {
                orders->SetCurrentRecordIndex(row);
                if (states->IsNull())
                    continue;
                const int state = states->Value();
                // Unlike the money sums, every client listed in an order takes that order's state,
                // not only the first one.
                for (const TID& client : clients->Value()) {
                    if (!Locate(client))
                        continue;
                    // A state is written only when it outranks the current one. For a client with
                    // orders in states 2 and 0: state 2 is written (rank 0), then state 0 ranks 3,
                    // which is higher, and replaces it.
                    if (!OrderState->IsNull()
                        && OrderStatePriority(state) <= OrderStatePriority(OrderState->Value()))
                        continue;
                    Edit();
                    OrderState->SetValue(state);
                    Post();
                }
            }
            ordersBracket.End();
        }
        bracket.End();
    } catch (...) {
        // The catch undoes the lock count and the logging lock before rethrowing, so both exits
        // leave them as they were.
        UnlockLogging();
        --FEditorsLockCount;
        throw;
    }
    UnlockLogging();
    --FEditorsLockCount;
}

// ---------------------------------------------------------------------------
// TClientIDObject

TOwnedPtr<TClientIDObject> TClientIDObject::CreateFromCurrent(TClientsTable* AClients)
{
    // nullptr when there is no table or no current client.
    const TID id = AClients ? AClients->Cur() : TID();
    if (id.isEmpty())
        return nullptr;
    TOwnedPtr<TClientIDObject> object = New<TClientIDObject>(id);
    // A null discount becomes 0.
    object->Discount = AClients->Discount->IsNull() ? 0 : AClients->Discount->Value();
    object->IsCompany = AClients->CurrentIsCompany();
    object->BlackList = AClients->BlackList->Value();
    object->PersonalDataAgreement = AClients->PersonalDataAgreement->Value();
    return object;
}
