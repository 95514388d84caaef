/*
 * Tests the date, time and date-time fields of the Orders test table: null handling, the by-rows
 * binary form with its two type codes, knot text, the derived week-day field, GMT cells shown
 * through a UTC offset hook, searches, and loading from lent text. The fixture creates Rooms first
 * and points TOrdersTestTable::RoomsTable at it before creating Orders with two records.
 * RowRoundTrip writes the current record's value and reads it into record 0, so the tests switch
 * records to check what came back. TearDown clears the offset hook and releases the tables in
 * reverse order.
 */
#include "engine/unQelDateFields.h"

#include "common/cuKnot.h"
#include "engine/QelFields2TestTables.h"
#include "engine/QelLoadBothWaysTestSupport.h"

#include <QBuffer>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class QelDateFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RoomsTable is assigned between the two creations, so Rooms must exist before Orders is
        // created.
        Rooms = TQelTable::CreateIndependent<TRoomsTestTable>();
        TOrdersTestTable::RoomsTable = Rooms.get();
        Orders = TQelTable::CreateIndependent<TOrdersTestTable>();
        Orders->AddRecords(2);
    }
    void TearDown() override
    {
        // Resets the UTC offset hook so that an offset installed by one test does not reach the
        // next.
        SetQelUtcOffsetHook(nullptr);
        Orders.reset();
        Rooms.reset();
    }

    // Writes the by-rows value of the current record, reads it into record
    // 0 and gives the type code and the payload.
    int RowRoundTrip(TQelField* AField, QByteArray& APayload)
    {
        QBuffer buffer(&APayload);
        buffer.open(QIODevice::WriteOnly);
        QStringList strings;
        TStringDictionary index;
        // WriteRowValue sets the type code, and ReadRowValue takes it back together with the same
        // string list.
        int code = 0;
        AField->WriteRowValue(buffer, strings, code, index);
        buffer.close();
        const int current = Orders->CurrentRecordIndex();
        Orders->SetCurrentRecordIndex(0);
        // Clearing record 0 first means any value found there afterwards came from the read.
        AField->Clear();
        buffer.open(QIODevice::ReadOnly);
        AField->ReadRowValue(buffer, code, strings);
        // The read must consume exactly the bytes that were written.
        EXPECT_TRUE(buffer.atEnd());
        Orders->SetCurrentRecordIndex(current);
        return code;
    }

    TEnglishTexts English;
    TOwnedPtr<TRoomsTestTable> Rooms;
    TOwnedPtr<TOrdersTestTable> Orders;
};

TEST_F(QelDateFieldsTest, DateZeroClearsTimeZeroIsMidnight)
{
    Orders->Day->SetValue(EncodeDate(2024, 5, 1));
    EXPECT_FALSE(Orders->Day->IsNull());
    Orders->Day->SetValue(0);
    EXPECT_TRUE(Orders->Day->IsNull());
    EXPECT_EQ(Orders->Day->AsDisplayText(), "");
    // A null date still sorts as "1899.12.30", the zero day.
    EXPECT_EQ(Orders->Day->AsSortValue(), "1899.12.30");
    // Zero is midnight for a time field, so the field stays non-null and shows "00:00".
    Orders->Hour->SetValue(0);
    EXPECT_FALSE(Orders->Hour->IsNull());
    EXPECT_EQ(Orders->Hour->AsDisplayText(), "00:00");
    Orders->Hour->Clear();
    EXPECT_TRUE(Orders->Hour->AsVariant().IsNull());
}

TEST_F(QelDateFieldsTest, DatesAroundTheShortFormBoundary)
{
    struct TCase
    {
        TDateTime Date;
        int Code;
        quint64 Payload;
    };
    // Dates from 2015-01-01 onward use code 16 with a payload counting days from that date (0, 1).
    // Earlier dates use code 32 with a day number where 0001-01-01 is 1, so 2014-12-31 gives
    // 735598.
    const TCase cases[] = {
        { EncodeDate(2014, 12, 31), 32, 735598 }, // day number from 0001-01-01 = 1
        { EncodeDate(2015, 1, 1), 16, 0 },
        { EncodeDate(2015, 1, 2), 16, 1 },
        { EncodeDate(1, 1, 1), 32, 1 },
    };
    for (const TCase& c : cases) {
        Orders->Day->SetValue(c.Date);
        QByteArray payload;
        EXPECT_EQ(RowRoundTrip(Orders->Day, payload), c.Code);
        quint64 value = 0;
        // The payload is little-endian, so the bytes are folded in from last to first.
        for (int i = int(payload.size()) - 1; i >= 0; --i)
            value = (value << 8) | quint8(payload[i]);
        EXPECT_EQ(value, c.Payload);
        // The read landed in record 0; the next case is then written from record 1.
        Orders->SetCurrentRecordIndex(0);
        EXPECT_EQ(Orders->Day->Value(), c.Date);
        Orders->SetCurrentRecordIndex(1);
    }
}

TEST_F(QelDateFieldsTest, TimesByRowsInMinutesOrMilliseconds)
{
    const TDateTime time = EncodeTime(10, 15, 30, 0);
    Orders->Hour->SetValue(time);
    QByteArray payload;
    EXPECT_EQ(RowRoundTrip(Orders->Hour, payload), 16);
    // Code 16 stores minutes in two little-endian bytes: 10*60+15 = 615. The 30 seconds are
    // dropped, so the field shows "10:15".
    EXPECT_EQ(quint8(payload[0]) | (quint8(payload[1]) << 8), 615);
    Orders->SetCurrentRecordIndex(0);
    EXPECT_EQ(Orders->Hour->AsDisplayText(), "10:15");

    Orders->SetCurrentRecordIndex(1);
    Orders->HourSec->SetValue(time);
    payload.clear();
    // The seconds field uses code 32 and keeps the seconds.
    EXPECT_EQ(RowRoundTrip(Orders->HourSec, payload), 32);
    Orders->SetCurrentRecordIndex(0);
    EXPECT_EQ(Orders->HourSec->AsDisplayText(), "10:15:30");
    // The sort value is cut to minutes, while the display and the formula value keep the seconds.
    EXPECT_EQ(Orders->HourSec->AsSortValue(), "10:15");
    EXPECT_EQ(Orders->HourSec->GetAsFormulaValue().AsString(), "10:15:30");
}

TEST_F(QelDateFieldsTest, KnotValuesOfDatesAndTimes)
{
    TOwnedPtr<TKnot> knot = TKnot::CreateEx("Record");
    Orders->Day->SetValue(EncodeDate(2024, 3, 1));
    Orders->HourSec->SetValue(EncodeTime(7, 5, 9, 0));
    // Hour was never set, so it is saved as empty text.
    Orders->Day->SaveValue(knot.get());
    Orders->HourSec->SaveValue(knot.get());
    Orders->Hour->SaveValue(knot.get());
    // Knots hold dates as yyyy.MM.dd, while the display form is dd.MM.yyyy.
    EXPECT_EQ(knot->ReadStr(u"Day"), "2024.03.01");
    EXPECT_EQ(knot->ReadStr(u"Hour"), "");
    Orders->SetCurrentRecordIndex(0);
    Orders->Day->LoadValue(knot.get());
    Orders->HourSec->LoadValue(knot.get());
    EXPECT_EQ(Orders->Day->AsDisplayText(), "01.03.2024");
    EXPECT_EQ(Orders->HourSec->AsDisplayText(), "07:05:09");
}

TEST_F(QelDateFieldsTest, WeekdayCompanionFollowsTheDate)
{
    // The companion is named after the date with "WD" appended, is hidden by default and is not a
    // data field.
    TQelEnumField* weekDay = Orders->Day->PairWeekDayField();
    ASSERT_NE(weekDay, nullptr);
    EXPECT_EQ(weekDay->FieldName(), "DayWD");
    EXPECT_EQ(weekDay->Caption(), "Day: week day");
    EXPECT_TRUE(weekDay->HasOption(foHideByDefault));
    EXPECT_FALSE(weekDay->IsDataField());
    Orders->Day->SetValue(EncodeDate(2024, 1, 1));
    // 2024-01-01 is a Monday and gives 1; Sunday 2024-01-07 gives 7.
    EXPECT_EQ(weekDay->Value(), 1);
    EXPECT_EQ(weekDay->AsDisplayText(), "Monday");
    Orders->Day->SetValue(EncodeDate(2024, 1, 7));
    EXPECT_EQ(weekDay->Value(), 7);
    Orders->Day->Clear();
    EXPECT_TRUE(weekDay->IsNull());
    // The GMT option stays with the date.
    EXPECT_FALSE(Orders->Stamp->Date()->PairWeekDayField()->HasOption(foDateTimeIsGMT));
}

TEST_F(QelDateFieldsTest, GmtCellShowsLocalTimeAndWritesBackWithoutShifting)
{
    // At +3 hours, the stored 21:30 GMT on 1 March shows as 00:30 on 2 March.
    SetQelUtcOffsetHook([] { return 3 * 3600; });
    TQelDateTimeFields* cell = Orders->Stamp;
    EXPECT_TRUE(cell->IsGMT());
    const TDateTime gmt = EncodeDate(2024, 3, 1) + EncodeTime(21, 30, 0, 0);
    cell->SetValue(gmt);
    EXPECT_NEAR(cell->ValueLocal(), EncodeDate(2024, 3, 2) + EncodeTime(0, 30, 0, 0), 1e-9);
    EXPECT_EQ(cell->Date()->AsDisplayText(), "02.03.2024");
    EXPECT_EQ(cell->Time()->AsDisplayText(), "00:30");
    EXPECT_EQ(cell->AsDisplayText(), "02.03.2024 00:30");

    // Reading each local value and writing it back leaves the moment as it was.
    cell->Date()->SetValueLocal(cell->Date()->ValueLocal());
    EXPECT_NEAR(cell->Value(), gmt, 1e-6);
    cell->Time()->SetValueLocal(cell->Time()->ValueLocal());
    EXPECT_NEAR(cell->Value(), gmt, 1e-6);
    cell->SetValueLocal(cell->ValueLocal());
    EXPECT_NEAR(cell->Value(), gmt, 1e-6);

    // A new local time past midnight keeps the shown local date.
    cell->Time()->SetValueLocal(EncodeTime(4, 0, 0, 0));
    EXPECT_EQ(cell->AsDisplayText(), "02.03.2024 04:00");
    EXPECT_NEAR(cell->Value(), EncodeDate(2024, 3, 2) + EncodeTime(1, 0, 0, 0), 1e-6);

    // Copying into a local cell goes through the local values.
    Orders->Arrival->Copy(cell);
    EXPECT_EQ(Orders->Arrival->AsDisplayText(), "02.03.2024 04:00");
    // The target keeps its local setting and the source keeps GMT; only the shown value moves
    // across.
    EXPECT_FALSE(IsDateTimeGMT(Orders->Arrival->Time()));
    EXPECT_TRUE(IsDateTimeGMT(cell->Time()));
}

TEST_F(QelDateFieldsTest, SearchesFindValuesAndEmptyRecords)
{
    Orders->Day->SetValue(EncodeDate(2024, 2, 2));
    // IndexOf returns the record index from the start position: the date is in record 1, and the
    // unset record 0 matches null.
    EXPECT_EQ(Orders->Day->IndexOf(Variant::FromDate(EncodeDate(2024, 2, 2)), 0), 1);
    EXPECT_EQ(Orders->Day->IndexOf(Variant::Null(), 0), 0);
    EXPECT_EQ(Orders->Hour->IndexOf(Variant::Null(), 1), 1);
    // No record holds 0.5 (noon), so the search gives -1.
    EXPECT_EQ(Orders->Hour->IndexOf(Variant(0.5), 0), -1);
}

// A date or time lent by the reader of a table file (a view of its text)
// loads exactly as the same text in a string of its own, at the limits and
// when malformed too.
TEST_F(QelDateFieldsTest, LentDatesAndTimesLoadAsStringsDo)
{
    const QStringList values { "2023.12.29", "2024.02.29", "2023.02.29", "2023.13.01", "0001.01.01",
        "9999.12.31", "1899.12.30", "1899.12.29", "10000.01.01", "-2023.01.01", "2023-12-29", "20231229",
        "2023.1.2", "2023.12", "12:30", "00:00", "23:59:59", "24:00", "12:60", "1234", "7", "", "abc",
        "2023.12.29 12:30", "99999999999999999999", "2023&#46;12&#46;29" };
    // LoadBothWays loads each text both as a lent view and as a whole string through this
    // callback, so the outcomes can be compared entry by entry.
    const auto load = [](TQelField* AField, TKnot* ARecord) { AField->LoadValue(ARecord); };
    for (TQelField* field :
        std::initializer_list<TQelField*> { Orders->Day, Orders->Hour, Orders->HourSec }) {
        const TBothWaysOutcomes out
            = LoadBothWays(field, field->FieldName(), values, Variant::FromDate(45000.25), load);
        EXPECT_EQ(out.Lent, out.Whole) << field->FieldName().toStdString();
        EXPECT_EQ(out.LentWhole, out.Whole) << field->FieldName().toStdString();
    }
    const TBothWaysOutcomes days = LoadBothWays(
        Orders->Day, "Day", { "2024.02.29", "", "2023&#46;12&#46;29" }, Variant::FromDate(45000), load);
    EXPECT_EQ(days.Lent, days.Whole);
    // Empty text loads as null, while a valid leap day does not.
    EXPECT_EQ(days.Whole[1], "null");
    EXPECT_NE(days.Whole[0], "null");
    // The entity-escaped text loads to the same value as plain "2023.12.29".
    EXPECT_EQ(days.Whole[2], LoadBothWays(Orders->Day, "Day", { "2023.12.29" }, Variant(), load).Lent[0]);
}

} // namespace
