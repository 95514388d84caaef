// Tariffs: the table "Prices" holds the periods of every price field of
// every record, one row per period (the owning field as "<table>.<field>",
// the record, the first day and the period's packed text). A period
// (TPricesTableDateItem) holds one value or seven weekday values and an
// ordered list of special rules (TPricesTableValueItem); AsPackedString
// reads and writes its knot text. A price packet is one record's whole
// tariff, read by LoadPricePacket and replaced by StorePricePacket.
//
// Computing a price from a tariff is not part of this unit.
//
// Not thread-safe: tables are used on the user interface thread only.
#pragma once

#include "common/cuFormula.h"
#include "common/cuNode.h"
#include "engine/unQelCustomFormula.h"
#include "engine/unQelTable.h"

#include <array>
#include <vector>

class TQelDateField;

// The tariff rows.
class TPricesTable : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPricesTable"); }

    TQelStringField* TableAndFieldName = nullptr;
    TQelDateField* ValueActualFrom = nullptr;
    TQelRefField* RefID = nullptr;
    TQelStringField* PeriodValues = nullptr;

    // ATable's table name + "." + AField's field name.
    static QString GetTableAndFieldName(TQelCustomTable* ATable, TQelField* AField);

protected:
    TPricesTable() = default;
    // Caption "Тарифы", images 84 and 4, journal off, sorted by the owning
    // field and the first day.
    void Create() override;
    void CreateFields() override;
};

// The kind of a special rule (what its condition is).
enum TPricesTableValueItemKind { pikMoreThanPieces, pikThPiece, pikAllWeekDaysUsed, pikCustom };
// When the value of a rule is used.
enum TPricesTableValueItemApplyMode { pamAppy, pamLowOnly, pamHighOnly };
// Whether the following rules are checked once a rule's condition holds.
enum TPricesTableValueItemNextItemsMode { pnimBreak, pnimContinue };

// One special rule of a period. The three enumerations are kept as
// integers: a value out of range read from shared data packs back as it
// was read.
class TPricesTableValueItem : public TNode
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPricesTableValueItem"); }

    int Kind = pikMoreThanPieces; // TPricesTableValueItemKind
    std::array<bool, 7> WeekDaysIgnored {}; // Monday first
    int PieceIndexFrom = 0;
    int PieceIndexTo = 0;
    int FromHour = 0;
    int ToHour = 0;
    int Pieces = 10;
    std::array<bool, 7> WeekDaysUsed {}; // Monday first
    bool NextPiecesOnly = false;
    QString Formula;
    TFormulaValue Value;
    bool ValueIsPercent = false;
    int ApplyMode = pamAppy; // TPricesTableValueItemApplyMode
    int NextItemsMode = pnimBreak; // TPricesTableValueItemNextItemsMode

protected:
    TPricesTableValueItem() = default;
};

// One period of a tariff; its children are its rules, in order.
class TPricesTableDateItem : public TNode
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPricesTableDateItem"); }

    bool Week = false;
    TFormulaValue Value; // the single value
    std::array<TFormulaValue, 7> WeekValues; // Monday to Sunday

    // Appends a new rule as the last child.
    TPricesTableValueItem* AddValueItem();
    int ValueItemCount() const { return SubCount(); }
    TPricesTableValueItem* ValueItems(int AIndex) const;

    // The knot text "Prices" of the period, trailing characters below code
    // 33 removed.
    QString AsPackedString() const;
    // Reads a period text: every rule is replaced; a text that is not a
    // valid knot document keeps what was read before the fault and raises
    // nothing.
    void SetAsPackedString(const QString& AValue);

protected:
    TPricesTableDateItem() = default;
};

// One period of a record's tariff.
struct TPricePackItem
{
    TDateTime ActualFrom = 0;
    QString PeriodValues;

    bool operator==(const TPricePackItem& AOther) const = default;
};
// One record's whole tariff.
using TPricePacket = std::vector<TPricePackItem>;

// The tariff rows of the record's price field, in the record order of the
// "Prices" table (read bracket). No "Prices" table: an empty packet.
void LoadPricePacket(TQelCustomTable* ATable, TQelField* AField, const TID& ARecordID, TPricePacket& APacket);
// Replaces the record's tariff by APacket in one transaction, with one
// journal entry (edit, no record) for the "Prices" table. Errors pass on
// after the brackets are closed. Raises when the database has no "Prices"
// table.
void StorePricePacket(
    TQelCustomTable* ATable, TQelField* AField, const TID& ARecordID, const TPricePacket& APacket);

// The formula of a rule of kind pikCustom: the period, the piece count,
// the piece index, the weekday and the default value as links.
class TQelPricesFormula : public TQelCustomFormula
{
public:
    explicit TQelPricesFormula(TQelDataBase* ADataBase)
        : TQelCustomFormula(ADataBase)
    {
    }
    QString ClassName() const override { return QStringLiteral("TQelPricesFormula"); }

    TDateTimePeriod FPeriod;
    double FCount = 0;
    int FIndex = 0;
    int FWeekDay = 0;
    TFormulaValue FDefValue;

    void GetAvailableLinks(QStringList& AList) override;
    void* GetLinkByName(const QString& ALinkName) override;
    TFormulaValue GetLinkValue(void* ALink) override;
};
