/*
 * Tests an image field and a prices field of an orders table built over a rooms table. Hex text is
 * turned into bytes and back, and values are saved to and loaded from a knot. Malformed hex clears
 * the field and writes a warning to the log. An empty stream on a field with no value tells no
 * listener, while each non-empty stream does. The prices text is kept exactly as set.
 */
#include "engine/unQelBlobFields.h"

#include "common/cuKnot.h"
#include "common/cuLog.h"
#include "engine/QelFieldTestTable.h"
#include "engine/QelFields2TestTables.h"
#include "support/TestUtils.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class QelBlobFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Rooms = TQelTable::CreateIndependent<TRoomsTestTable>();
        // The static rooms pointer is assigned before Orders is created. TearDown frees Orders
        // before Rooms, in the reverse of this order.
        TOrdersTestTable::RoomsTable = Rooms.get();
        Orders = TQelTable::CreateIndependent<TOrdersTestTable>();
        Orders->AddRecords(2);
    }
    void TearDown() override
    {
        Orders.reset();
        Rooms.reset();
    }

    TOwnedPtr<TRoomsTestTable> Rooms;
    TOwnedPtr<TOrdersTestTable> Orders;
};

TEST_F(QelBlobFieldsTest, HexTextRoundTripAndMalformedTextClears)
{
    QTemporaryDir dir;
    const QString logName = dir.filePath("test.log");
    TLog::CreateMajor(logName, 1 << 20, 1);

    TQelImageField* photo = Orders->Photo;
    EXPECT_EQ(photo->ImageMaxWidth(), 100);
    // The lower-case "0a0b" becomes the two bytes 0x0A 0x0B, which read back as the upper-case
    // text "0A0B".
    photo->SetAsVariant(Variant("0a0b"));
    EXPECT_EQ(photo->GetAsStream(), QByteArray("\x0a\x0b", 2));
    EXPECT_EQ(photo->AsVariant().AsString(), "0A0B");
    EXPECT_EQ(photo->StreamSize(), 2);
    TOwnedPtr<TKnot> knot = TKnot::CreateEx("Record");
    photo->SaveValue(knot.get());
    EXPECT_EQ(knot->ReadStr(u"Photo"), "0A0B");
    // The knot saved from the current record is loaded into record 0. Record 0 must then equal
    // record 1, which already holds the value.
    Orders->SetCurrentRecordIndex(0);
    photo->LoadValue(knot.get());
    EXPECT_EQ(photo->AsVariant().AsString(), "0A0B");
    EXPECT_TRUE(photo->SameValueAs(1));

    // An odd digit count ("0a0") and non-hex digits ("zz") both leave the field null instead of
    // keeping the old bytes.
    photo->SetAsVariant(Variant("0a0"));
    EXPECT_TRUE(photo->IsNull());
    photo->SetAsVariant(Variant("zz"));
    EXPECT_TRUE(photo->IsNull());
    // The global log is freed before the file is read, and the expected warning names record 0.
    FreeGlobalLog();
    const QString log = QString::fromUtf8(ReadWholeFile(logName));
    EXPECT_TRUE(log.contains(Orders->TableName() + ".Photo.SetAsText invalid value in record 0"))
        << log.toStdString();
}

TEST_F(QelBlobFieldsTest, EmptyStreamWithoutValueTellsNobody)
{
    TNotifyCounter counter;
    Orders->RegisterListener(counter.Event());
    // Setting empty bytes on a null field notifies nobody and leaves the field unmodified.
    Orders->Photo->SetAsStream(QByteArray());
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_FALSE(Orders->Photo->Modified());
    Orders->Photo->SetAsStream(QByteArray("ab"));
    EXPECT_EQ(counter.Count(), 1);
    // The same bytes again are a change all the same.
    Orders->Photo->SetAsStream(QByteArray("ab"));
    EXPECT_EQ(counter.Count(), 2);
    Orders->UnregisterListener(counter.Event());
}

TEST_F(QelBlobFieldsTest, PricesFieldKeepsTheTariffText)
{
    EXPECT_EQ(Orders->Prices->Mode(), pfmHours);
    EXPECT_EQ(Orders->Prices->Alignment(), taRightJustify);
    // The CRLF line breaks and the leading space come back unchanged.
    Orders->Prices->SetValueStr("Prices\r\n Price=10\r\n");
    EXPECT_EQ(Orders->Prices->ValueStr(), "Prices\r\n Price=10\r\n");
    EXPECT_EQ(Orders->Prices->FieldType(), "Prices");
}

} // namespace
