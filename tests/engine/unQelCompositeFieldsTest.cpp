/*
 * Tests the composite fields: address text split into parts and joined back, the address field
 * group of an orders table, lookup fields into a rooms table, the user data fields with their
 * metadata text, and the file cells metadata. The fixture builds Rooms first and stores it in
 * TOrdersTestTable::RoomsTable before it builds Orders, because the lookup fields of Orders refer
 * to Rooms. Teardown destroys them in the reverse order.
 */
#include "engine/unQelCompositeFields.h"

#include "engine/QelFields2TestTables.h"

#include <gtest/gtest.h>

namespace {

class QelCompositeFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Rooms = TQelTable::CreateIndependent<TRoomsTestTable>();
        // Must be set before Orders is created, since the lookup ID field's RefTo is checked to be
        // this table.
        TOrdersTestTable::RoomsTable = Rooms.get();
        Orders = TQelTable::CreateIndependent<TOrdersTestTable>();
        // One record, so that the field values can be set and read.
        Orders->AddRecords(1);
    }
    void TearDown() override
    {
        // Orders goes first, because its fields point at Rooms.
        Orders.reset();
        Rooms.reset();
    }

    TEnglishTexts English;
    TOwnedPtr<TRoomsTestTable> Rooms;
    TOwnedPtr<TOrdersTestTable> Orders;
};

TEST(QelAddressPartsTest, ParseAndCompose)
{
    struct TCase
    {
        QString Text;
        TAddressParts Parts;
    };
    // Parts are separated by commas. The first part is the street and the second the house; "корп.
    // 2" is joined to the house with a space, an empty part is passed over, and anything after the
    // flat stays in Details whole, commas included ("x, y").
    const TCase cases[] = {
        { "ул. Ленина, 5, корп. 2, кв. 7", { "ул. Ленина", "5 корп. 2", "кв. 7", "" } },
        { "Ленина, 5, , кв. 7, подъезд 2", { "Ленина", "5", "кв. 7", "подъезд 2" } },
        { "Main St", { "Main St", "", "", "" } },
        { "A, 1, 2, x, y", { "A", "1", "2", "x, y" } },
    };
    for (const TCase& c : cases) {
        TAddressParts parts;
        ParseAddressParts(parts, c.Text);
        EXPECT_EQ(parts.Street, c.Parts.Street) << c.Text.toStdString();
        EXPECT_EQ(parts.House, c.Parts.House);
        EXPECT_EQ(parts.Flat, c.Parts.Flat);
        EXPECT_EQ(parts.Details, c.Parts.Details);
    }
    // ComposeAddressParts keeps empty inner parts (", ,") and drops only trailing empty ones.
    // AddressPartsToText drops every empty part.
    EXPECT_EQ(ComposeAddressParts({ "S", "", "5", "" }), "S, , 5");
    EXPECT_EQ(ComposeAddressParts({ "S", "1", "", "" }), "S, 1");
    EXPECT_EQ(ComposeAddressParts({ "", "", "", "" }), "");
    EXPECT_EQ(ComposeAddressParts({ "S", "1", "2", "d" }), "S, 1, 2, d");
    // the text of the parts skips empty ones, inner ones too
    EXPECT_EQ(AddressPartsToText({ "S", "", "5", "" }), "S, 5");
    EXPECT_EQ(AddressPartsToText({ "", "1", "", "d" }), "1, d");
    EXPECT_EQ(AddressPartsToText({ "", "", "", "" }), "");
    EXPECT_EQ(AddressPartsToText({ "S", "1", "2", "d" }), "S, 1, 2, d");
}

TEST_F(QelCompositeFieldsTest, AddressCellPartsAndExtractedFields)
{
    TQelAddressFields* address = Orders->Address;
    ASSERT_NE(address->PostIndex(), nullptr);
    EXPECT_EQ(address->PostIndex()->ControlCaption(), "Index");
    EXPECT_EQ(address->City()->Macro(), "CITY");
    EXPECT_TRUE(address->Country()->HasOption(foUniFormContinuesRow));
    EXPECT_TRUE(address->Street()->HasOption(foHideByDefault));
    EXPECT_FALSE(address->Street()->IsDataField());

    // Setting the whole address splits it into the part fields. The second value replaces the
    // parts of the first, Details included.
    address->Address()->SetValue("ул. Ленина, 5, корп. 2, кв. 7");
    EXPECT_EQ(address->Street()->Value(), "ул. Ленина");
    EXPECT_EQ(address->House()->Value(), "5 корп. 2");
    EXPECT_EQ(address->Flat()->Value(), "кв. 7");
    EXPECT_EQ(address->Details()->Value(), "");
    address->Address()->SetValue("Ленина, 5, , кв. 7, подъезд 2");
    EXPECT_EQ(address->Details()->Value(), "подъезд 2");

    // The region-and-city mode makes no country or address field. Field names take the prefix as
    // it is ("HomeRegion") and captions take the caption prefix with its space ("Home Region").
    TQelAddressFields* small
        = Orders->AddAddressFields(afmRegionCity, "Home", "Home ", "HOME", {}, QString());
    EXPECT_EQ(small->Country(), nullptr);
    EXPECT_EQ(small->Address(), nullptr);
    EXPECT_EQ(small->Region()->FieldName(), "HomeRegion");
    EXPECT_EQ(small->Region()->Caption(), "Home Region");
    EXPECT_FALSE(small->Region()->HasOption(foUniFormContinuesRow));
}

TEST_F(QelCompositeFieldsTest, LookupCellOptions)
{
    TQelLookupField* room = Orders->Room;
    EXPECT_EQ(room->ID()->FieldName(), "RoomID");
    EXPECT_TRUE(room->ID()->HasOption(foHidden));
    EXPECT_EQ(room->ID()->RefTo(), Rooms.get());
    // No width of its own: the result field's.
    EXPECT_TRUE(room->Name()->HasOption(foWidthLong));
    EXPECT_TRUE(Orders->Rooms->Names()->HasOption(foWidthLong));
    EXPECT_EQ(Orders->Rooms->IDs()->FieldName(), "RoomsIDs");
    // foRequired goes to the ID field only. The width given goes on neither the ID nor the name
    // and keeps the result field's long width off the name.
    TQelLookupField* required
        = Orders->AddLookupField("Other", "Other", Rooms->Name, { foRequired, foWidthShort });
    EXPECT_TRUE(required->ID()->HasOption(foRequired));
    EXPECT_FALSE(required->ID()->HasOption(foWidthShort));
    EXPECT_FALSE(required->Name()->HasOption(foRequired));
    EXPECT_FALSE(required->Name()->HasOption(foWidthLong));
}

TEST_F(QelCompositeFieldsTest, UserDataConfiguration)
{
    TQelUserDataFields* data = Orders->UserData;
    EXPECT_EQ(data->Fields(0)->FieldName(), "Info1");
    // Indexes are zero-based while the names and macros are one-based: index 23 is INFO24. A field
    // is inactive until metadata activates it.
    EXPECT_EQ(data->Fields(23)->Macro(), "INFO24");
    EXPECT_FALSE(data->Fields(0)->Active());

    TQelUserDataFieldsMeta meta;
    // An empty text gives empty metadata with no tabs.
    ReadUserDataFieldsMeta(meta, QString());
    EXPECT_TRUE(meta.IsEmpty());
    EXPECT_TRUE(meta.Tabs.empty());

    TQelUserDataFieldMetaItem item;
    item.Caption = "Info 3";
    EXPECT_FALSE(item.Active(2));
    EXPECT_TRUE(item.Active(3));

    const QString text = "<UserDataMeta><Tabs><Tab Caption=\"Main\"/></Tabs>"
                         "<Item2 Caption=\"Car\" PredefinedValues=\"Audi,BMW\"/>"
                         "<Item3 Caption=\"Unused\" Kind=\"100\"/></UserDataMeta>";
    ReadUserDataFieldsMeta(meta, text);
    ASSERT_EQ(meta.Tabs.size(), 1u);
    EXPECT_EQ(meta.Tabs[0].Caption, "Main");
    // Element ItemN fills Items[N-1], so Item2 lands at index 1; the predefined values are split
    // on commas.
    EXPECT_EQ(meta.Items[1].PredefinedValues, (QStringList { "Audi", "BMW" }));

    // Applying the metadata activates field 1, gives it the caption "Car" and the predefined
    // values, and marks it minor and not hidden. Item3's Kind of 100 leaves field 2 inactive.
    data->ApplyUserDataFieldsMeta(text);
    EXPECT_TRUE(data->Fields(1)->Active());
    EXPECT_EQ(data->Fields(1)->Caption(), "Car");
    EXPECT_TRUE(data->Fields(1)->HasOption(foMinor));
    EXPECT_FALSE(data->Fields(1)->HasOption(foHidden));
    ASSERT_NE(data->Fields(1)->PredefinedValues(), nullptr);
    EXPECT_EQ(data->Fields(1)->PredefinedValues()->size(), 2);
    EXPECT_FALSE(data->Fields(2)->Active());

    // An empty text resets every field to inactive, hidden and its default caption.
    data->ApplyUserDataFieldsMeta(QString());
    for (int i = 0; i < QelUserDataFieldCount; ++i) {
        EXPECT_FALSE(data->Fields(i)->Active());
        EXPECT_TRUE(data->Fields(i)->HasOption(foHidden));
        EXPECT_EQ(data->Fields(i)->Caption(), UserDataFieldDefaultCaption(i));
    }
    // An inactive field still takes a value and displays it.
    data->Fields(0)->SetValue("x");
    EXPECT_EQ(data->Fields(0)->AsDisplayVariant().AsString(), "x");
}

TEST(QelFileCellsMetaTest, ReadsSixteenItems)
{
    TQelFileCellsMeta meta;
    // A caption set before the read, which the read must clear.
    meta.Items[5].Caption = "stale";
    ReadFileCellsMeta(meta,
        "<FileCellsMeta><Cell Enabled=\"1\" Caption=\"Passport\" MaxCount=\"2\"/>"
        "<Cell Caption=\"Contract\"/></FileCellsMeta>");
    EXPECT_TRUE(meta.Items[0].Enabled);
    EXPECT_EQ(meta.Items[0].Caption, "Passport");
    EXPECT_EQ(meta.Items[0].MaxCount, 2);
    EXPECT_FALSE(meta.Items[1].Enabled);
    EXPECT_EQ(meta.Items[1].Caption, "Contract");
    // The read resets every item, so the stale caption at index 5 is gone. Cell elements fill the
    // items in order, and a cell without Enabled is disabled.
    EXPECT_EQ(meta.Items[5].Caption, "");
}

} // namespace
