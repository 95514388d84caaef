/*
 * Implements the tariffs table, the packing of one tariff period to and from knot text, the
 * loading and replacing of a record's whole price packet, and the links of the tariff formula. A
 * period's text is a "Prices" knot: either "Week" with the values "W1" .. "W7" or a single
 * "Value", then one child knot per rule carrying the parameters of its kind. SetAsPackedString
 * reads the same names back, with defaults equal to the rule's own field defaults. LoadPricePacket
 * and StorePricePacket find one record's rows by the "<table>.<field>" key and RefID, and both
 * reach the table through NeedPricesTable. The formula links are entries of a static array, and an
 * entry's address serves as its link token.
 */
#include "model/unPrices.h"

#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "generated/cuIconNames.h"
#include "model/unModelTables.h"

#include <cmath>
#include <exception>

namespace {

// The tariffs table of the database ATable belongs to; raises without one.
TPricesTable* NeedPricesTable(TQelCustomTable* ATable)
{
    // A null table and a database without the slot's table both end in the exception below, as
    // does a table of another class, since dynamic_cast then yields null.
    TQelDataBase* dataBase = ATable ? ATable->DataBase() : nullptr;
    TPricesTable* prices
        = dataBase ? dynamic_cast<TPricesTable*>(dataBase->CheckTableCreated(&PricesTableSlot)) : nullptr;
    if (!prices)
        throw Exception(QStringLiteral("No tariffs table"));
    return prices;
}

// A value as a knot float ("." separator).
void WriteValue(TKnot* AKnot, const QString& AName, const TFormulaValue& AValue)
{
    if (AValue.IsEmpty())
        return;
    // An empty value writes nothing, so ReadValue finds no parameter and gives the empty value
    // back. A non-numeric value is stored as its float conversion.
    AKnot->WriteFloat(AName, AValue.IsNumeric() ? AValue.NumericValue() : FormulaValueToFloat(AValue));
}

// An absent parameter is the empty value; a present one a knot float
// (default 0).
TFormulaValue ReadValue(const TKnot* AKnot, const QString& AName)
{
    // The absent case pairs with WriteValue skipping empty values. Only a written parameter
    // becomes a real number.
    if (!AKnot->HasParam(AName))
        return TFormulaValue::Empty();
    return TFormulaValue::FromReal(AKnot->ReadFloat(AName, 0));
}

// Turns a zero-based day into a one-based name: ("W", 0) gives "W1" and ("WI", 6) gives "WI7".
QString WeekName(const char* APrefix, int ADay)
{
    return QLatin1String(APrefix) + QString::number(ADay + 1);
}

// The links of the tariff formula; their addresses are the link tokens.
struct TPricesFormulaLink
{
    const char* Name;
    TLocalizedText Description;
};
// The order is fixed: GetLinkValue switches on the position, from 0 for STARTDATE to 5 for
// DEFVALUE.
const TPricesFormulaLink PricesFormulaLinks[] = {
    { "STARTDATE", { u"The first day of the period.", u"Дата начала периода." } },
    { "FINISHDATE", { u"The last day of the period.", u"Дата окончания периода." } },
    { "COUNT", { u"The number of units.", u"Количество единиц." } },
    { "INDEX",
        { u"The index of the unit being worked out.", u"Индекс текущей единицы, по которой идет расчет." } },
    { "WEEKDAY",
        { u"The number of the day of the week being worked out: 1 Monday, 2 Tuesday and so on.",
            u"Номер дня в неделе, по которому идет расчет. 1 - понедельник, 2 - вторник и т.д." } },
    { "DEFVALUE", { u"The default value.", u"Значение по умолчанию." } },
};

} // namespace

// ---------------------------------------------------------------------------
// TPricesTable

QString TPricesTable::GetTableAndFieldName(TQelCustomTable* ATable, TQelField* AField)
{
    // A table "T" with a field "F" gives the key "T.F", which is stored in TableAndFieldName.
    return ATable->TableName() + u'.' + AField->FieldName();
}

void TPricesTable::Create()
{
    TQelTable::Create();
    FTableCaption = QStringLiteral("Тарифы");
    FImageIndex = Icon16::Tariffs;
    FImageIndex40 = Icon40::Tariffs;
    FLogChanges = false;
    SetSortFieldsByDefault({ TableAndFieldName, ValueActualFrom });
}

void TPricesTable::CreateFields()
{
    TQelTable::CreateFields();
    TableAndFieldName = AddStringField(
        QStringLiteral("TableAndFieldName"), QStringLiteral("Таблица и поле"), { foRequired });
    ValueActualFrom = AddDateField(QStringLiteral("ValueActualFrom"), QStringLiteral("Действует с даты"),
        { foRequired, foFilter, foDateFuture }, true);
    RefID = AddRefField(QStringLiteral("RefID"), QStringLiteral("Запись"), nullptr, { foRequired });
    PeriodValues = AddStringField(QStringLiteral("PeriodValues"), QStringLiteral("Значение"), { foRequired });
}

// ---------------------------------------------------------------------------
// Periods

TPricesTableValueItem* TPricesTableDateItem::AddValueItem()
{
    return AdoptSub(New<TPricesTableValueItem>());
}

TPricesTableValueItem* TPricesTableDateItem::ValueItems(int AIndex) const
{
    return static_cast<TPricesTableValueItem*>(GetSub(AIndex));
}

QString TPricesTableDateItem::AsPackedString() const
{
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Prices"));
    knot->SetDynamicChildren();
    // Only the value set chosen by Week is written. The other set is not stored at all.
    if (Week) {
        knot->WriteStr(QStringLiteral("Week"), QStringLiteral("1"));
        for (int day = 0; day < 7; ++day)
            WriteValue(knot.get(), WeekName("W", day), WeekValues[size_t(day)]);
    } else
        WriteValue(knot.get(), QStringLiteral("Value"), Value);
    for (TNode* node = FirstSub(); node; node = node->NextSibling()) {
        const auto* item = static_cast<const TPricesTableValueItem*>(node);
        TKnot* child = knot->AddKnot(QStringLiteral("Item"));
        child->WriteInt(QStringLiteral("Kind"), item->Kind);
        for (int day = 0; day < 7; ++day)
            if (item->WeekDaysIgnored[size_t(day)])
                child->WriteStr(WeekName("WI", day), QStringLiteral("1"));
        // Zero bounds are omitted. The reader defaults each of them to 0, so they round-trip.
        const std::pair<const char*, int> bounds[]
            = { { "PieceIndexFrom", item->PieceIndexFrom }, { "PieceIndexTo", item->PieceIndexTo },
                  { "FromHour", item->FromHour }, { "ToHour", item->ToHour } };
        for (const auto& [name, value] : bounds)
            if (value != 0)
                child->WriteInt(QLatin1String(name), value);
        // Both piece kinds store Pieces under the name "Days". A kind out of range writes none of
        // these parameters and packs back as it was read.
        switch (item->Kind) {
        case pikMoreThanPieces:
            child->WriteInt(QStringLiteral("Days"), item->Pieces);
            child->WriteBool(QStringLiteral("NextDaysOnly"), item->NextPiecesOnly);
            break;
        case pikThPiece:
            child->WriteInt(QStringLiteral("Days"), item->Pieces);
            break;
        case pikAllWeekDaysUsed:
            for (int day = 0; day < 7; ++day)
                if (item->WeekDaysUsed[size_t(day)])
                    child->WriteStr(WeekName("W", day), QStringLiteral("1"));
            break;
        case pikCustom:
            child->WriteStr(QStringLiteral("Formula"), item->Formula);
            break;
        default:
            break;
        }
        WriteValue(child, QStringLiteral("Value"), item->Value);
        child->WriteBool(QStringLiteral("ValueIsPercent"), item->ValueIsPercent);
        child->WriteInt(QStringLiteral("ApplyMode"), item->ApplyMode);
        child->WriteInt(QStringLiteral("NextItemsMode"), item->NextItemsMode);
    }
    // Trailing blanks and control characters are cut; for example, a final line break is removed.
    QString text = knot->AsText();
    qsizetype length = text.size();
    while (length > 0 && text.at(length - 1).unicode() < 33)
        --length;
    text.truncate(length);
    return text;
}

void TPricesTableDateItem::SetAsPackedString(const QString& AValue)
{
    TOwnedPtr<TKnot> knot = New<TKnot>();
    knot->SetAsText(AValue);
    // The old rules are dropped before reading, so the text replaces them rather than adding to
    // them.
    ClearSub();
    Week = knot->ReadBool(QStringLiteral("Week"), false);
    // Only the value set named by "Week" is read. The other set keeps whatever the item held
    // before.
    if (Week)
        for (int day = 0; day < 7; ++day)
            WeekValues[size_t(day)] = ReadValue(knot.get(), WeekName("W", day));
    else
        Value = ReadValue(knot.get(), QStringLiteral("Value"));
    // Every child knot becomes a rule, whatever its name, in the order of the text.
    for (TKnot* child = knot->FirstKnot(); child; child = child->NextSiblingKnot()) {
        TPricesTableValueItem* item = AddValueItem();
        // The fresh item's own field values serve as defaults, so a missing parameter keeps the
        // rule's default. Kind is read first because the switch below depends on it.
        item->Kind = child->ReadInt(QStringLiteral("Kind"), item->Kind);
        for (int day = 0; day < 7; ++day)
            item->WeekDaysIgnored[size_t(day)] = child->ReadBool(WeekName("WI", day), false);
        item->PieceIndexFrom = child->ReadInt(QStringLiteral("PieceIndexFrom"), 0);
        item->PieceIndexTo = child->ReadInt(QStringLiteral("PieceIndexTo"), 0);
        item->FromHour = child->ReadInt(QStringLiteral("FromHour"), 0);
        item->ToHour = child->ReadInt(QStringLiteral("ToHour"), 0);
        switch (item->Kind) {
        case pikMoreThanPieces:
            // The default of 10 matches the default of Pieces in the rule.
            item->Pieces = child->ReadInt(QStringLiteral("Days"), 10);
            item->NextPiecesOnly = child->ReadBool(QStringLiteral("NextDaysOnly"), false);
            break;
        case pikThPiece:
            item->Pieces = child->ReadInt(QStringLiteral("Days"), 10);
            break;
        case pikAllWeekDaysUsed:
            for (int day = 0; day < 7; ++day)
                item->WeekDaysUsed[size_t(day)] = child->ReadBool(WeekName("W", day), false);
            break;
        case pikCustom:
            item->Formula = child->ReadStr(QStringLiteral("Formula"));
            break;
        default:
            break;
        }
        item->Value = ReadValue(child, QStringLiteral("Value"));
        item->ValueIsPercent = child->ReadBool(QStringLiteral("ValueIsPercent"), false);
        item->ApplyMode = child->ReadInt(QStringLiteral("ApplyMode"), item->ApplyMode);
        item->NextItemsMode = child->ReadInt(QStringLiteral("NextItemsMode"), item->NextItemsMode);
    }
}

// ---------------------------------------------------------------------------
// Packets

void LoadPricePacket(TQelCustomTable* ATable, TQelField* AField, const TID& ARecordID, TPricePacket& APacket)
{
    // The packet is cleared first, so it stays empty when NeedPricesTable raises.
    APacket.clear();
    TPricesTable* prices = NeedPricesTable(ATable);
    const QString name = TPricesTable::GetTableAndFieldName(ATable, AField);
    TReadBracket bracket(prices);
    // The scan is linear over every row, moving the table's current record. Matches are kept in
    // record order.
    for (int row = 0; row < prices->RecordCount(); ++row) {
        prices->SetCurrentRecordIndex(row);
        if (prices->RefID->Value() == ARecordID && prices->TableAndFieldName->Value() == name)
            APacket.push_back({ prices->ValueActualFrom->Value(), prices->PeriodValues->Value() });
    }
    bracket.End();
}

void StorePricePacket(
    TQelCustomTable* ATable, TQelField* AField, const TID& ARecordID, const TPricePacket& APacket)
{
    TPricesTable* prices = NeedPricesTable(ATable);
    TQelDataBase* dataBase = prices->DataBase();
    const QString name = TPricesTable::GetTableAndFieldName(ATable, AField);
    TTransactionScope transaction(dataBase, qtpNormal);
    // Logging is locked for the deletes and appends. The unlock below runs even on failure,
    // because the error is captured and not left to propagate.
    prices->LockLogging();
    std::exception_ptr error;
    try {
        TUpdateBracket bracket(prices);
        {
            TEditGuard edit(prices);
            // Every old row of this field and record is deleted before the new ones are appended,
            // so the packet replaces the tariff completely.
            while (prices->Locate2(prices->TableAndFieldName, name, prices->RefID, ARecordID))
                prices->Delete();
            // Each packet item becomes one posted row. An empty packet therefore just removes the
            // record's tariff.
            for (const TPricePackItem& item : APacket) {
                prices->Append();
                prices->TableAndFieldName->SetValue(name);
                prices->RefID->SetValue(ARecordID);
                prices->ValueActualFrom->SetValue(item.ActualFrom);
                prices->PeriodValues->SetValue(item.PeriodValues);
                prices->Post();
            }
        }
        bracket.End();
    } catch (...) {
        // The error is held until the logging is unlocked, the journal entry is written and the
        // transaction scope is ended, and it is raised again only then.
        error = std::current_exception();
    }
    // One journal entry for the whole packet, written although the table
    // journals nothing of its own.
    prices->UnlockLogging();
    dataBase->LogUserAction(QelUserActionEdit, prices, TID(), QString());
    transaction.End();
    if (error)
        std::rethrow_exception(error);
}

// ---------------------------------------------------------------------------
// TQelPricesFormula

void TQelPricesFormula::GetAvailableLinks(QStringList& AList)
{
    TQelCustomFormula::GetAvailableLinks(AList);
    // Each entry is the link name, the character with code 1, then the description in the current
    // language.
    for (const TPricesFormulaLink& link : PricesFormulaLinks)
        AList.append(QString::fromUtf8(link.Name) + QChar(1) + GetLocalizedString(link.Description));
}

void* TQelPricesFormula::GetLinkByName(const QString& ALinkName)
{
    // Names are compared exactly, case included. An unknown name falls through to the base
    // formula.
    for (const TPricesFormulaLink& link : PricesFormulaLinks)
        if (ALinkName == QLatin1String(link.Name))
            return const_cast<TPricesFormulaLink*>(&link);
    return TQelCustomFormula::GetLinkByName(ALinkName);
}

TFormulaValue TQelPricesFormula::GetLinkValue(void* ALink)
{
    const auto* first = &PricesFormulaLinks[0];
    const auto* link = static_cast<const TPricesFormulaLink*>(ALink);
    // A token outside the array's address range belongs to the base formula and is passed on to
    // it.
    if (link < first || link >= first + std::size(PricesFormulaLinks))
        return TQelCustomFormula::GetLinkValue(ALink);
    switch (link - first) {
    case 0:
        // STARTDATE (index 0) drops the fractional part of the period start, so only the day is
        // returned.
        return TFormulaValue::FromDate(std::trunc(FPeriod.Start));
    case 1:
        return TFormulaValue::FromDate(std::trunc(FPeriod.Finish));
    case 2:
        return TFormulaValue::FromReal(FCount);
    case 3:
        return TFormulaValue::FromInt(FIndex);
    case 4:
        return TFormulaValue::FromInt(FWeekDay);
    default:
        // Index 5, DEFVALUE, returns the default value that the caller set.
        return FDefValue;
    }
}
