/*
 * Tests the prices model in three parts: a tariff period's packed text, the links a price formula
 * offers, and storing price packets per record. A period holds either a single value or seven
 * weekday values, plus an ordered list of rule items. AsPackedString writes them as a Prices
 * element with tab-indented, CRLF-separated Item children, and SetAsPackedString reads them back.
 * The period tests check the exact text for hand-built cases, and then a random round trip. The
 * store tests open a database through the fixture and hold references on the rooms and prices
 * tables while they store and load. They then check the rows, the data files and the user-action
 * journal.
 */
#include "model/unPrices.h"

#include "ModelDataBaseSupport.h"
#include "support/TestUtils.h"

#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTransactions.h"
#include "model/unRooms.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Each case gets a period with every field at its default, so the expected text shows only what
// the case itself sets.
TOwnedPtr<TPricesTableDateItem> Period()
{
    return New<TPricesTableDateItem>();
}

} // namespace

TEST(PricesPeriodTest, PacksOnlyWhatTheRulesWrite)
{
    // Fill changes a default period, and Expected is the exact text AsPackedString must give back.
    struct Case
    {
        const char* Name;
        std::function<void(TPricesTableDateItem*)> Fill;
        QString Expected;
    };
    // The cases show the packing rules. A single value is written only outside week mode, and an
    // empty period gives a bare element. Kind, ValueIsPercent, ApplyMode and NextItemsMode are
    // written for every rule, while the other attributes depend on the rule's kind.
    const Case cases[] = {
        { "single value", [](TPricesTableDateItem* p) { p->Value = TFormulaValue::FromReal(1500); },
            QStringLiteral("<Prices Value=\"1500\"/>") },
        { "Monday only",
            [](TPricesTableDateItem* p) {
                p->Week = true;
                p->Value = TFormulaValue::FromReal(99); // not written in week mode
                // WeekValues indexes 0 to 6 pack as W1 to W7, so index 0 becomes W1.
                p->WeekValues[0] = TFormulaValue::FromReal(1000.5);
            },
            QStringLiteral("<Prices Week=\"1\" W1=\"1000.5\"/>") },
        { "nothing set", [](TPricesTableDateItem*) {}, QStringLiteral("<Prices/>") },
        { "weekend rule",
            [](TPricesTableDateItem* p) {
                TPricesTableValueItem* r = p->AddValueItem();
                r->Kind = pikAllWeekDaysUsed;
                // WeekDaysUsed indexes 5 and 6 pack as W6 and W7, using the same one-based naming.
                r->WeekDaysUsed[5] = r->WeekDaysUsed[6] = true;
                r->Pieces = 3; // not written for this kind
            },
            QStringLiteral(
                "<Prices>\r\n\t<Item Kind=\"2\" W6=\"1\" W7=\"1\" ValueIsPercent=\"0\" ApplyMode=\"0\" "
                "NextItemsMode=\"0\"/>\r\n</Prices>") },
        { "length of stay rule with bounds",
            [](TPricesTableDateItem* p) {
                // Kind is left at its default, which packs as Kind="0".
                TPricesTableValueItem* r = p->AddValueItem();
                // WeekDaysIgnored packs as WI plus a one-based day, so index 2 becomes WI3.
                r->WeekDaysIgnored[2] = true;
                r->PieceIndexFrom = 2;
                r->ToHour = 24;
                // Pieces is written under the name Days, and NextPiecesOnly as NextDaysOnly.
                r->Pieces = 7;
                r->NextPiecesOnly = true;
                r->Value = TFormulaValue::FromReal(-12.5);
                r->ValueIsPercent = true;
                r->ApplyMode = pamLowOnly;
                r->NextItemsMode = pnimContinue;
            },
            QStringLiteral(
                "<Prices>\r\n\t<Item Kind=\"0\" WI3=\"1\" PieceIndexFrom=\"2\" ToHour=\"24\" Days=\"7\" "
                "NextDaysOnly=\"1\" Value=\"-12.5\" ValueIsPercent=\"1\" ApplyMode=\"1\" "
                "NextItemsMode=\"1\"/>\r\n</Prices>") },
        { "n-th piece and formula rules",
            [](TPricesTableDateItem* p) {
                // A zero value is still written as Value="0": a set value is written whatever its
                // size.
                p->Value = TFormulaValue::FromReal(0);
                TPricesTableValueItem* r = p->AddValueItem();
                // Pieces is never set here, yet Days="10" appears, so 10 is the default piece
                // count and is written for this kind.
                r->Kind = pikThPiece;
                r->NextPiecesOnly = true; // not written for this kind
                r = p->AddValueItem();
                r->Kind = pikCustom;
                r->Formula = QStringLiteral("{COUNT}*2");
                r->ApplyMode = 7; // out of range: kept as it is
            },
            QStringLiteral(
                "<Prices Value=\"0\">\r\n\t<Item Kind=\"1\" Days=\"10\" ValueIsPercent=\"0\" "
                "ApplyMode=\"0\" NextItemsMode=\"0\"/>\r\n\t<Item Kind=\"3\" Formula=\"{COUNT}*2\" "
                "ValueIsPercent=\"0\" ApplyMode=\"7\" NextItemsMode=\"0\"/>\r\n</Prices>") },
    };
    // Packing the text read back must give the same bytes, which shows the reader restores every
    // attribute the writer puts out.
    for (const Case& c : cases) {
        TOwnedPtr<TPricesTableDateItem> period = Period();
        c.Fill(period.get());
        const QString text = period->AsPackedString();
        EXPECT_EQ(text, c.Expected) << c.Name;
        // Read back, the text packs again byte for byte.
        TOwnedPtr<TPricesTableDateItem> back = Period();
        back->SetAsPackedString(text);
        EXPECT_EQ(back->AsPackedString(), text) << c.Name;
    }
}

TEST(PricesPeriodTest, UnpacksWithTheReadDefaults)
{
    // The period starts in week mode with a weekday value and two rules. This shows what
    // SetAsPackedString resets and what it leaves alone.
    TOwnedPtr<TPricesTableDateItem> period = Period();
    period->Week = true;
    period->WeekValues[3] = TFormulaValue::FromReal(7);
    period->AddValueItem();
    period->AddValueItem();

    // Another root name, children of any name, a rule without "Days", a
    // rule of kind 2: the old rules go, the weekday values stay while the
    // single value is read.
    period->SetAsPackedString(QStringLiteral(
        "<Tariff Value=\"2.25\"><Rule Kind=\"0\"/><X Kind=\"2\" W2=\"1\" Days=\"3\"/><Item/></Tariff>"));
    // Week is absent from the text, so it reads as false.
    EXPECT_FALSE(period->Week);
    EXPECT_EQ(period->Value.Kind(), fvkReal);
    EXPECT_DOUBLE_EQ(period->Value.AsReal(), 2.25);
    EXPECT_DOUBLE_EQ(period->WeekValues[3].AsReal(), 7);
    // Every child element becomes a rule, whatever its name, and the two earlier rules are
    // replaced rather than kept.
    ASSERT_EQ(period->ValueItemCount(), 3);
    TPricesTableValueItem* first = period->ValueItems(0);
    // A rule with no Days, NextDaysOnly or Value gets piece count 10, false and an empty value.
    EXPECT_EQ(first->Kind, pikMoreThanPieces);
    EXPECT_EQ(first->Pieces, 10);
    EXPECT_FALSE(first->NextPiecesOnly);
    EXPECT_TRUE(first->Value.IsEmpty());
    TPricesTableValueItem* second = period->ValueItems(1);
    EXPECT_EQ(second->Kind, pikAllWeekDaysUsed);
    // W2 sets WeekDaysUsed[1], matching the one-based naming used when packing.
    EXPECT_TRUE(second->WeekDaysUsed[1]);
    EXPECT_EQ(second->Pieces, 10); // "Days" is not read for kind 2
    // A bare Item with no Kind reads as kind 0.
    EXPECT_EQ(period->ValueItems(2)->Kind, pikMoreThanPieces);

    // Week mode: absent weekday values are empty, the single value stays.
    period->SetAsPackedString(QStringLiteral("<Prices Week=\"1\" W7=\"5\"/>"));
    EXPECT_TRUE(period->Week);
    EXPECT_TRUE(period->WeekValues[3].IsEmpty());
    EXPECT_DOUBLE_EQ(period->WeekValues[6].AsReal(), 5);
    EXPECT_DOUBLE_EQ(period->Value.AsReal(), 2.25);
    EXPECT_EQ(period->ValueItemCount(), 0);

    // A present value that does not parse reads as 0.
    period->SetAsPackedString(QStringLiteral("<Prices Value=\"abc\"/>"));
    EXPECT_EQ(period->Value.Kind(), fvkReal);
    EXPECT_DOUBLE_EQ(period->Value.AsReal(), 0);
}

// A text that stops part-way keeps the attributes and rules read before the break, and raises
// nothing.
TEST(PricesPeriodTest, InvalidTextKeepsWhatWasReadWithoutRaising)
{
    TOwnedPtr<TPricesTableDateItem> period = Period();
    EXPECT_NO_THROW(period->SetAsPackedString(
        QStringLiteral("<Prices Value=\"10\"><Item Kind=\"1\" Days=\"4\"/><Item Kind=")));
    EXPECT_DOUBLE_EQ(period->Value.AsReal(), 10);
    // The check is at least one rule, because the cut-off second Item may or may not have been
    // added.
    ASSERT_GE(period->ValueItemCount(), 1);
    EXPECT_EQ(period->ValueItems(0)->Kind, pikThPiece);
    EXPECT_EQ(period->ValueItems(0)->Pieces, 4);

    // Neither text that is not XML nor an empty string throws. After the empty string the rule
    // list is empty.
    EXPECT_NO_THROW(period->SetAsPackedString(QStringLiteral("not a knot at all")));
    EXPECT_NO_THROW(period->SetAsPackedString(QString()));
    EXPECT_EQ(period->ValueItemCount(), 0);
}

TEST(PricesPeriodTest, RandomPeriodsRoundTrip)
{
    // A fixed seed makes every run produce the same 300 periods.
    QRandomGenerator random(20240209);
    // About one value in three is empty. The others are reals in [-2000, 2000) with at most four
    // decimals.
    auto value = [&random]() {
        if (random.bounded(3) == 0)
            return TFormulaValue::Empty();
        // At most four decimals.
        return TFormulaValue::FromReal(double(random.bounded(-20000000, 20000000)) / 10000);
    };
    for (int round = 0; round < 300; ++round) {
        TOwnedPtr<TPricesTableDateItem> period = Period();
        period->Week = random.bounded(2) == 1;
        if (period->Week)
            for (TFormulaValue& v : period->WeekValues)
                v = value();
        else
            period->Value = value();
        // Each period gets between 0 and 3 rules.
        const int rules = random.bounded(4);
        for (int i = 0; i < rules; ++i) {
            TPricesTableValueItem* r = period->AddValueItem();
            r->Kind = random.bounded(4);
            for (bool& b : r->WeekDaysIgnored)
                b = random.bounded(2) == 1;
            // PieceIndexFrom also takes negative values, down to -5, so signed numbers must
            // survive the text form.
            r->PieceIndexFrom = random.bounded(-5, 50);
            r->PieceIndexTo = random.bounded(0, 50);
            // Hours range from 0 to 24 inclusive, since bounded excludes its upper limit of 25.
            r->FromHour = random.bounded(0, 25);
            r->ToHour = random.bounded(0, 25);
            // Fields the kind does not use stay at their defaults.
            if (r->Kind == pikMoreThanPieces || r->Kind == pikThPiece)
                r->Pieces = random.bounded(0, 100);
            if (r->Kind == pikMoreThanPieces)
                r->NextPiecesOnly = random.bounded(2) == 1;
            if (r->Kind == pikAllWeekDaysUsed)
                for (bool& b : r->WeekDaysUsed)
                    b = random.bounded(2) == 1;
            if (r->Kind == pikCustom)
                r->Formula = QStringLiteral("ЕСЛИ({INDEX}>%1;\"<&>\";{DEFVALUE})").arg(random.bounded(10));
            r->Value = value();
            r->ValueIsPercent = random.bounded(2) == 1;
            // ApplyMode stays in 0..2 and NextItemsMode in 0..1. Out-of-range values are covered
            // by the fixed cases.
            r->ApplyMode = random.bounded(3);
            r->NextItemsMode = random.bounded(2);
        }
        const QString text = period->AsPackedString();
        TOwnedPtr<TPricesTableDateItem> back = Period();
        back->SetAsPackedString(text);
        // ASSERT stops at the first bad round, so one failure does not flood the output.
        ASSERT_EQ(back->AsPackedString(), text);
        ASSERT_EQ(back->Week, period->Week);
        ASSERT_EQ(back->ValueItemCount(), rules);
        // Weekday values are compared only in week mode, because outside it they are not packed.
        for (int day = 0; day < 7 && period->Week; ++day) {
            ASSERT_EQ(back->WeekValues[size_t(day)].IsEmpty(), period->WeekValues[size_t(day)].IsEmpty());
            // Exact equality is required: a value with at most four decimals must come back
            // unchanged from its text.
            ASSERT_EQ(back->WeekValues[size_t(day)].AsReal(), period->WeekValues[size_t(day)].AsReal());
        }
        for (int i = 0; i < rules; ++i) {
            const TPricesTableValueItem* a = period->ValueItems(i);
            const TPricesTableValueItem* b = back->ValueItems(i);
            ASSERT_EQ(a->Kind, b->Kind);
            ASSERT_EQ(a->WeekDaysIgnored, b->WeekDaysIgnored);
            ASSERT_EQ(a->PieceIndexFrom, b->PieceIndexFrom);
            ASSERT_EQ(a->PieceIndexTo, b->PieceIndexTo);
            ASSERT_EQ(a->FromHour, b->FromHour);
            ASSERT_EQ(a->ToHour, b->ToHour);
            ASSERT_EQ(a->Pieces, b->Pieces);
            ASSERT_EQ(a->WeekDaysUsed, b->WeekDaysUsed);
            ASSERT_EQ(a->NextPiecesOnly, b->NextPiecesOnly);
            ASSERT_EQ(a->Formula, b->Formula);
            ASSERT_EQ(a->Value.IsEmpty(), b->Value.IsEmpty());
            ASSERT_EQ(a->Value.AsReal(), b->Value.AsReal());
            ASSERT_EQ(a->ValueIsPercent, b->ValueIsPercent);
            ASSERT_EQ(a->ApplyMode, b->ApplyMode);
            ASSERT_EQ(a->NextItemsMode, b->NextItemsMode);
        }
    }
}

// The formula is created with a null owner, and its fields are set directly to feed each link's
// value.
TEST(PricesFormulaTest, OffersSixCaseSensitiveLinks)
{
    TOwnedPtr<TQelPricesFormula> formula = New<TQelPricesFormula>(nullptr);
    QStringList links;
    formula->GetAvailableLinks(links);
    // At least six links are required, because other links may come first. The price links are the
    // last six entries.
    ASSERT_GE(links.size(), 6);
    // Each entry is the link name, then QChar(1), then its description.
    EXPECT_EQ(links.mid(links.size() - 6, 1).value(0),
        QStringLiteral("STARTDATE") + QChar(1) + QStringLiteral("Дата начала периода."));
    EXPECT_EQ(links.last(), QStringLiteral("DEFVALUE") + QChar(1) + QStringLiteral("Значение по умолчанию."));

    // Both period ends include half a day, which shows how the date links treat time.
    formula->FPeriod = { EncodeDate(2024, 3, 1) + 0.5, EncodeDate(2024, 3, 4) + 0.5 };
    formula->FCount = 3.5;
    formula->FIndex = 2;
    formula->FWeekDay = 5;
    formula->FDefValue = TFormulaValue::FromText(QStringLiteral("d"));
    formula->SetFormula(QStringLiteral("{FINISHDATE}-{STARTDATE}"));
    // An empty Error means the formula with both date links parsed.
    ASSERT_TRUE(formula->Error().isEmpty()) << formula->Error().toStdString();
    formula->SetFormula(QStringLiteral("{COUNT}*{INDEX}+{WEEKDAY}"));
    // 3.5 * 2 + 5 = 12: COUNT, INDEX and WEEKDAY read FCount, FIndex and FWeekDay.
    EXPECT_DOUBLE_EQ(FormulaValueToFloat(formula->CalcValue()), 12);
    formula->SetFormula(QStringLiteral("{DEFVALUE}"));
    EXPECT_EQ(FormulaValueToText(formula->CalcValue()), QStringLiteral("d"));

    // GetLinkByName returns an opaque handle, and GetLinkValue turns it into a value.
    void* start = formula->GetLinkByName(QStringLiteral("STARTDATE"));
    ASSERT_NE(start, nullptr);
    const TFormulaValue date = formula->GetLinkValue(start);
    // The value has kind fvkDate. The half day on the start is dropped, so it equals the bare
    // EncodeDate(2024, 3, 1).
    EXPECT_EQ(date.Kind(), fvkDate);
    EXPECT_DOUBLE_EQ(date.AsReal(), EncodeDate(2024, 3, 1));
    // Link names are case-sensitive: the lowercase name finds nothing, and a formula using it sets
    // LinkError.
    EXPECT_EQ(formula->GetLinkByName(QStringLiteral("count")), nullptr);
    formula->SetFormula(QStringLiteral("{Count}"));
    EXPECT_FALSE(formula->LinkError().isEmpty());
}

class PricesStoreTest : public ModelDataBaseFixture
{
};

// Each StorePricePacket call replaces one record's rows for one field. The test counts data files
// and journal lines to show that each call is one transaction with one log entry.
TEST_F(PricesStoreTest, StoreReplacesOneRecordsTariffInOneTransaction)
{
    std::unique_ptr<TQelDataBase> db = Open();
    // The database hands out base tables, so they are cast to reach the model-specific calls.
    auto* prices = dynamic_cast<TPricesTable*>(db->Table(&PricesTableSlot));
    auto* rooms = dynamic_cast<TRoomsTable*>(db->Table(&RoomsTableSlot));
    ASSERT_NE(prices, nullptr);
    ASSERT_NE(rooms, nullptr);
    EXPECT_EQ(prices->TableCaption(), QStringLiteral("Тарифы"));
    EXPECT_FALSE(prices->LogChanges());
    // The references taken here keep both tables open through the loads and stores. They are
    // released at the end of the test.
    rooms->IncRefCount();
    prices->IncRefCount();
    TQelField* price = rooms->Name(); // any field stands for the price field
    QStringList journal;
    // The journal turns each logged action into "action table [record] [details]", so the whole
    // sequence can be compared as text.
    db->OnLogUserAction = [&journal](
                              int AAction, TQelTable* ATable, const TID& ARecord, const QString& ADetails) {
        journal << QStringLiteral("%1 %2 [%3] [%4]").arg(AAction).arg(ATable->TableName(), ARecord, ADetails);
    };

    TPricePacket packet;
    LoadPricePacket(rooms, price, QStringLiteral("R1"), packet);
    EXPECT_TRUE(packet.empty());

    // A packet is a list of rows, each a date from which it is in force plus the packed period
    // text.
    const TPricePacket first { { EncodeDate(2024, 1, 1), QStringLiteral("<Prices Value=\"1500\"/>") },
        { EncodeDate(2024, 6, 1), QStringLiteral("<Prices Value=\"2000\"/>") } };
    StorePricePacket(rooms, price, QStringLiteral("R1"), first);
    StorePricePacket(
        rooms, price, QStringLiteral("R2"), { { EncodeDate(2024, 2, 1), QStringLiteral("<Prices/>") } });
    // Two stores made two data files, one per transaction.
    EXPECT_EQ(DataFiles().size(), 2);
    // Each store logs action 5 once, with an empty record and empty details.
    EXPECT_EQ(journal, QStringList({ QStringLiteral("5 Prices [] []"), QStringLiteral("5 Prices [] []") }));
    LoadPricePacket(rooms, price, QStringLiteral("R1"), packet);
    EXPECT_EQ(packet, first);

    const TPricePacket second { { EncodeDate(2025, 1, 1), QStringLiteral("<Prices Value=\"1\"/>") } };
    StorePricePacket(rooms, price, QStringLiteral("R1"), second);
    LoadPricePacket(rooms, price, QStringLiteral("R1"), packet);
    EXPECT_EQ(packet, second);
    // Storing again for R1 dropped its two rows and added one, and R2 kept its row, which gives 2.
    EXPECT_EQ(prices->RecordCount(), 2);

    // An empty packet deletes every row of the record's field.
    StorePricePacket(rooms, price, QStringLiteral("R1"), {});
    LoadPricePacket(rooms, price, QStringLiteral("R1"), packet);
    EXPECT_TRUE(packet.empty());
    LoadPricePacket(rooms, price, QStringLiteral("R2"), packet);
    EXPECT_EQ(packet.size(), 1u);
    // Four stores give four data files and four journal entries, including the store that only
    // deleted rows.
    EXPECT_EQ(DataFiles().size(), 4);
    EXPECT_EQ(journal.size(), 4);

    // A second process reads the stored rows through the transaction files.
    std::unique_ptr<TQelDataBase> other = Open();
    auto* otherRooms = other->Table(&RoomsTableSlot);
    other->Table(&PricesTableSlot)->IncRefCount();
    // The same field is used on the other database, so the load looks up the same field key.
    LoadPricePacket(otherRooms, otherRooms->Name(), QStringLiteral("R2"), packet);
    ASSERT_EQ(packet.size(), 1u);
    EXPECT_EQ(packet[0].ActualFrom, EncodeDate(2024, 2, 1));
    EXPECT_EQ(packet[0].PeriodValues, QStringLiteral("<Prices/>"));
    other->Table(&PricesTableSlot)->DecRefCount();
    prices->DecRefCount();
    rooms->DecRefCount();
}

TEST_F(PricesStoreTest, FieldsAndRoomsAgainstTheirDescription)
{
    std::unique_ptr<TQelDataBase> db = Open();
    TQelTable* prices = db->Table(&PricesTableSlot);
    TQelTable* rooms = db->Table(&RoomsTableSlot);
    struct Case
    {
        TQelTable* Table;
        QStringList Fields;
    };
    // The field names must match exactly and in this order.
    const Case cases[] = {
        { prices,
            { "ID", "TableAndFieldName", "ValueActualFrom", "ValueActualFromWD", "RefID", "PeriodValues" } },
        { rooms, { "ID", "ActualFrom", "ActualFromWD", "ActualTo", "ActualToWD", "Name", "Notes" } },
    };
    for (const Case& c : cases) {
        QStringList names;
        for (int i = 0; i < c.Table->FieldCount(); ++i)
            names << c.Table->Fields(i)->FieldName();
        EXPECT_EQ(names, c.Fields) << c.Table->TableName().toStdString();
    }
    EXPECT_EQ(prices->CharName(), QStringLiteral("T"));
    EXPECT_EQ(prices->ImageIndex(), 84);
    EXPECT_EQ(prices->ImageIndex40(), 4);
    // By default the prices table sorts by field key, then by the date the row is in force from.
    EXPECT_EQ(prices->SortFieldsByDefault(),
        std::vector<TQelField*>(
            { prices->FieldByName("TableAndFieldName"), prices->FieldByName("ValueActualFrom") }));
    const TQelFieldOptions date = prices->FieldByName("ValueActualFrom")->Options();
    // ValueActualFrom is required, can be filtered, and accepts future dates.
    EXPECT_TRUE(date.Contains(foRequired) && date.Contains(foFilter) && date.Contains(foDateFuture));
    EXPECT_EQ(prices->FieldByName("RefID")->Caption(), QStringLiteral("Запись"));
    EXPECT_EQ(rooms->CharName(), QStringLiteral("R"));
    EXPECT_EQ(rooms->TableCaption(), QStringLiteral("Номера"));
    EXPECT_EQ(rooms->ImageIndex(), 47);
    EXPECT_EQ(rooms->ImageIndex40(), 48);
    // Rooms sort by Name, and Name is also the field used to display a room.
    EXPECT_EQ(rooms->SortFieldsByDefault(), std::vector<TQelField*>({ rooms->Name() }));
    EXPECT_TRUE(rooms->Options().Contains(qtoEditByUniForm));
    EXPECT_EQ(rooms->DisplayNameField(), rooms->Name());
}
