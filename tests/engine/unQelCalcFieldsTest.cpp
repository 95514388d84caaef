/*
 * Tests calculated fields of an orders table over a rooms table that holds R1 "Blue room" and R2
 * "Green room". Single and list lookups show referenced names and recompute on the next read after
 * the rooms change. Each lookup holds one reference on the rooms table while its own table is
 * referenced. Event-driven calculated fields follow their sources through chains and may fill a
 * whole column at once. Invited fields take their caption, options and read access from an
 * external field, and a read bracket restores the rooms cursor around Locate.
 */
#include "engine/unQelCalcFields.h"

#include "engine/QelFieldTestTable.h"
#include "engine/QelFields2TestTables.h"

#include <gtest/gtest.h>

namespace {

class QelCalcFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Rooms = TQelTable::CreateIndependent<TRoomsTestTable>();
        Rooms->AddRoom("R1", "Blue room");
        Rooms->AddRoom("R2", "Green room");
        TOrdersTestTable::RoomsTable = Rooms.get();
        Orders = TQelTable::CreateIndependent<TOrdersTestTable>();
        Orders->AddRecords(2);
    }
    void TearDown() override
    {
        Orders.reset();
        Rooms.reset();
    }

    TEnglishTexts English;
    TOwnedPtr<TRoomsTestTable> Rooms;
    TOwnedPtr<TOrdersTestTable> Orders;
};

TEST_F(QelCalcFieldsTest, LookupShowsTheReferencedValueOrRecordNotFound)
{
    TQelStringField* name = Orders->Room->Name();
    Orders->Room->ID()->SetValue("R2");
    EXPECT_EQ(name->Value(), "Green room");
    // An ID that is absent from Rooms shows the text "(record not found)", while a cleared ID
    // leaves the lookup null.
    Orders->Room->ID()->SetValue("R9");
    EXPECT_EQ(name->Value(), "(record not found)");
    Orders->Room->ID()->Clear();
    EXPECT_TRUE(name->IsNull());
    // The referenced table's cursor is where it was.
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 1);
    EXPECT_TRUE(name->ReadOnly() == false);
    EXPECT_FALSE(name->IsDataField());
}

TEST_F(QelCalcFieldsTest, ListLookupJoinsTheNames)
{
    // The names are joined with ", " in ID order, and an unknown ID gives "(record not found)" at
    // its place.
    Orders->Rooms->IDs()->SetValue({ "R1", "R2" });
    EXPECT_EQ(Orders->Rooms->Names()->Value(), "Blue room, Green room");
    Orders->Rooms->IDs()->SetValue({ "R2", "RX" });
    EXPECT_EQ(Orders->Rooms->Names()->Value(), "Green room, (record not found)");

    TQelTable* refTo = nullptr;
    TIDs ids;
    // GetLink hands back the referenced table and the raw IDs, including the unknown "RX".
    Orders->Rooms->Names()->GetLink(refTo, ids);
    EXPECT_EQ(refTo, Rooms.get());
    EXPECT_EQ(ids, (TIDs { "R2", "RX" }));
}

TEST_F(QelCalcFieldsTest, ReferencedTableChangeRecomputesOnNextRead)
{
    TQelStringField* name = Orders->Room->Name();
    Orders->Room->ID()->SetValue("R1");
    EXPECT_EQ(name->Value(), "Blue room");
    Orders->SetCurrentRecordIndex(0);
    Orders->Room->ID()->SetValue("R1");
    EXPECT_EQ(name->Value(), "Blue room");

    // Renaming room record 0 (R1) shows in both order records on their next read, with no explicit
    // recompute.
    Rooms->SetCurrentRecordIndex(0);
    Rooms->Name->SetValue("Navy room");
    EXPECT_EQ(name->Value(), "Navy room");
    Orders->SetCurrentRecordIndex(1);
    EXPECT_EQ(name->Value(), "Navy room");
    // A search over the whole column computes every record.
    EXPECT_EQ(name->IndexOf(Variant("Navy room"), 0), 0);
}

TEST_F(QelCalcFieldsTest, LookupHoldsAndReleasesItsReferenceOnTheReferencedTable)
{
    // The one reference is the fixture's own. Each lookup field adds one on its first read, so the
    // count reaches 3 and two lookups are registered.
    EXPECT_EQ(Rooms->RefCount(), 1);
    Orders->Room->ID()->SetValue("R1");
    Orders->Room->Name()->Value();
    Orders->Rooms->IDs()->SetValue({ "R1" });
    Orders->Rooms->Names()->Value();
    EXPECT_EQ(Rooms->RefCount(), 3);
    EXPECT_EQ(Rooms->ReferencedByLookupFields().size(), 2u);
    // A second read takes no further reference.
    Orders->Room->Name()->Value();
    EXPECT_EQ(Rooms->RefCount(), 3);

    // The own table giving up its last reference releases the lookups.
    Orders->DecRefCount();
    EXPECT_EQ(Rooms->RefCount(), 1);
    EXPECT_TRUE(Rooms->ReferencedByLookupFields().empty());
    Orders->IncRefCount();
    EXPECT_EQ(Orders->Room->Name()->Value(), "Blue room");
    EXPECT_EQ(Rooms->RefCount(), 2);

    // Freeing the own table gives the reference back.
    Orders.reset();
    EXPECT_EQ(Rooms->RefCount(), 1);
}

TEST_F(QelCalcFieldsTest, FreeingTheReferencedTableReleasesTheLookups)
{
    Orders->Room->ID()->SetValue("R1");
    EXPECT_EQ(Orders->Room->Name()->Value(), "Blue room");
    Rooms.reset();
    // The item is gone: the lookup shows nothing, and freeing the own table
    // touches no freed table.
    EXPECT_TRUE(Orders->Room->Name()->IsNull());
    Orders.reset();
}

TEST_F(QelCalcFieldsTest, CallbackReadsItsOwnFieldWithoutRecursion)
{
    TQelStringField* calc = Orders->AddStringField("Calc", QString());
    int calls = 0;
    // Inside the callback calc's own value reads empty, so "a" gives "a!". After "b" the result is
    // "b!", not "a!b!", because the old value is not carried into the new computation.
    calc->InitCalcByEvent({ Orders->Comment }, [&] {
        ++calls;
        calc->SetValue(calc->Value() + Orders->Comment->Value() + "!");
    });
    EXPECT_TRUE(calc->ReadOnly());
    EXPECT_FALSE(calc->IsDataField());
    Orders->Comment->SetValue("a");
    EXPECT_EQ(calc->Value(), "a!");
    EXPECT_EQ(calc->Value(), "a!");
    EXPECT_EQ(calls, 1);
    Orders->Comment->SetValue("b");
    EXPECT_EQ(calc->Value(), "b!");
    EXPECT_EQ(calls, 2);
}

TEST_F(QelCalcFieldsTest, DependenciesReachThroughCalculatedSources)
{
    TQelStringField* first = Orders->AddStringField("First", QString());
    TQelStringField* second = Orders->AddStringField("Second", QString());
    // Comment feeds first and first feeds second, so second is listed among Comment's dependents.
    // "x" becomes "x1" and then "x12".
    first->InitCalcByEvent({ Orders->Comment }, [&] { first->SetValue(Orders->Comment->Value() + "1"); });
    second->InitCalcByEvent({ first }, [&] { second->SetValue(first->Value() + "2"); });
    const auto& dependents = Orders->Comment->DependentFields();
    EXPECT_NE(std::find(dependents.begin(), dependents.end(), second), dependents.end());
    Orders->Comment->SetValue("x");
    EXPECT_EQ(second->Value(), "x12");
    Orders->Comment->SetValue("y");
    EXPECT_EQ(second->Value(), "y12");

    // Reset of everything reaches the dependents.
    first->ResetAllValuesCalculated();
    EXPECT_FALSE(second->Calc()->AnyCalculated());
}

TEST_F(QelCalcFieldsTest, WholeColumnCallbackComputesEveryRecordOnce)
{
    TQelStringField* calc = Orders->AddStringField("Whole", QString());
    int wholeCalls = 0;
    // The first lambda computes one record and the second fills the whole column. IndexOf finding
    // "row1" at index 1 shows the whole-column callback ran. It runs once and marks every record
    // calculated, so the second search reuses the values.
    calc->InitCalcByEvent(
        { Orders->Comment }, [&] { calc->SetValue("one"); },
        [&] {
            ++wholeCalls;
            for (int i = 0; i < Orders->RecordCount(); ++i) {
                Orders->SetCurrentRecordIndex(i);
                calc->SetValue("row" + QString::number(i));
            }
        });
    Orders->SetCurrentRecordIndex(1);
    EXPECT_EQ(calc->IndexOf(Variant("row1"), 0), 1);
    EXPECT_EQ(wholeCalls, 1);
    EXPECT_TRUE(calc->Calc()->AllCalculated());
    EXPECT_EQ(calc->IndexOf(Variant("row0"), 0), 0);
    EXPECT_EQ(wholeCalls, 1);
}

TEST_F(QelCalcFieldsTest, InvitedFieldFollowsItsExternalField)
{
    // The field is created with foMinor and foLowLevel. After the update, foMinor is gone and
    // foHideByDefault is set. Hiding the external field swaps foHideByDefault for foHidden, and
    // denying read access on it carries over.
    TQelStringField* invited = Orders->AddStringField("RoomName", QString(), { foMinor, foLowLevel });
    invited->SetInvitedByOwnField(Orders->Room->ID());
    invited->SetInvitedExternalField(Rooms->Name);
    invited->UpdateInvitedField();
    EXPECT_EQ(invited->Caption(), "Room: Name");
    EXPECT_TRUE(invited->HasOption(foHideByDefault));
    EXPECT_FALSE(invited->HasOption(foHidden));
    EXPECT_FALSE(invited->HasOption(foMinor));
    Rooms->Name->SetOptions({ foHidden });
    invited->UpdateInvitedField();
    EXPECT_TRUE(invited->HasOption(foHidden));
    EXPECT_FALSE(invited->HasOption(foHideByDefault));
    Rooms->Name->DenyReadAccess();
    invited->UpdateInvitedField();
    EXPECT_FALSE(invited->UserHasReadAccess());
}

TEST_F(QelCalcFieldsTest, ReadBracketRestoresTheCursorAndLocateFindsByID)
{
    // Locate moves the cursor to 0 for R1. With qtloNoChangeCurrentRecordIndex it leaves the
    // cursor at 0, and with qtloRaiseException a miss throws. EndRead restores index 1 and leaves
    // no read lock and no extra reference.
    Rooms->SetCurrentRecordIndex(1);
    Rooms->BeginRead();
    EXPECT_TRUE(Rooms->Locate("R1"));
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 0);
    EXPECT_FALSE(Rooms->Locate(""));
    EXPECT_FALSE(Rooms->Locate("R7"));
    EXPECT_TRUE(Rooms->Locate("R2", { qtloNoChangeCurrentRecordIndex }));
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 0);
    EXPECT_THROW(Rooms->Locate("R7", { qtloRaiseException }), Exception);
    Rooms->EndRead();
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 1);
    EXPECT_EQ(Rooms->ReadLockCount(), 0);
    EXPECT_EQ(Rooms->RefCount(), 1);
}

} // namespace
