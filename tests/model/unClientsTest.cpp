/*
 * Exercises the clients table's computed order money, order states, field layout, images and
 * identifier objects. The fixture opens a database with ModuleClients and 8192 enabled and holds
 * references on the orders and clients tables. It then adds the clients C1, C2 and C3. AddOrder
 * writes one order per update, and Money reads the three computed currency fields of one client as
 * "price/received/to pay".
 */
#include "model/unClients.h"

#include "ModelDataBaseSupport.h"
#include "ModelTestTables.h"
#include "support/TestUtils.h"

#include "common/unImages.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelNumericFields.h"
#include "model/unOrders.h"

#include <gtest/gtest.h>

namespace {

class ClientsTest : public ModelDataBaseFixture
{
protected:
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        // The hooks go in before Open, so the new database already sees this session and the
        // employees table hook.
        InstallModelTestHooks(&UserSession);
        Db = Open();
        // UserDefined follows SetEnabledModules so that the database applies the module list and
        // the session's rights before the tables are taken.
        Db->SetEnabledModules({ ModuleClients, 8192 });
        Db->UserDefined();
        Orders = static_cast<TOrdersTable*>(Db->Table(&OrdersTableSlot));
        Clients = static_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
        Orders->IncRefCount();
        Clients->IncRefCount();
        // Each client gets its own BeginUpdate/EndUpdate pair, a fixed identifier and the name
        // "Клиент " plus that identifier.
        for (const char* id : { "C1", "C2", "C3" }) {
            Clients->BeginUpdate();
            Clients->AppendWithID(QLatin1String(id));
            Clients->Name()->SetValue(QStringLiteral("Клиент ") + QLatin1String(id));
            Clients->Post();
            Clients->EndUpdate();
        }
    }
    // The references taken in SetUp are given back before the database is destroyed.
    void TearDown() override
    {
        Orders->DecRefCount();
        Clients->DecRefCount();
        Db.reset();
        ModelDataBaseFixture::TearDown();
    }
    // Price and PriceReceived are set only when given, so an order without them keeps null
    // currency values.
    void AddOrder(const TID& AID, int AState, const TIDs& AClients, std::optional<int> APrice,
        std::optional<int> AReceived = std::nullopt)
    {
        Orders->BeginUpdate();
        Orders->AppendWithID(AID);
        Orders->Key->SetValue(AID);
        Orders->State->SetValue(AState);
        Orders->Clients->SetValue(AClients);
        if (APrice)
            Orders->Price->SetValue(Currency::FromInt(*APrice));
        if (AReceived)
            Orders->PriceReceived->SetValue(Currency::FromInt(*AReceived));
        Orders->Post();
        Orders->EndUpdate();
    }
    // "price/received/to pay" of a client; "-" for an empty value.
    QString Money(const TID& AClient)
    {
        EXPECT_TRUE(Clients->Locate(AClient));
        auto text = [](TQelCurrencyField* AField) {
            // The client fields are computed on demand, so BeforeValueAccess must run before
            // IsNull is asked, or the field would still read as empty.
            AField->BeforeValueAccess();
            return AField->IsNull() ? QStringLiteral("-") : AField->Value().ToString();
        };
        return text(Clients->OrdersPrice) + u'/' + text(Clients->OrdersPriceReceived) + u'/'
            + text(Clients->OrdersToPay);
    }

    TTestUserSession UserSession;
    std::unique_ptr<TQelDataBase> Db;
    TOrdersTable* Orders = nullptr;
    TClientsTable* Clients = nullptr;
};

} // namespace

TEST_F(ClientsTest, MoneyOfTheOrdersWhoseFirstClientTheClientIs)
{
    // C1 is first client of O1 (100, received 30) and of O2 (50, nothing received), giving 150/30
    // and 150-30=120 to pay. C2 is first only of O3, which has no price, and being second client
    // of O1 adds nothing.
    AddOrder(QStringLiteral("O1"), 0, { QStringLiteral("C1"), QStringLiteral("C2") }, 100, 30);
    AddOrder(QStringLiteral("O2"), 1, { QStringLiteral("C1") }, 50);
    AddOrder(QStringLiteral("O3"), 1, { QStringLiteral("C2") }, std::nullopt);
    EXPECT_EQ(Money(QStringLiteral("C1")), QStringLiteral("150/30/120"));
    EXPECT_EQ(Money(QStringLiteral("C2")), QStringLiteral("-/-/-")); // second client; an order without price
    EXPECT_EQ(Money(QStringLiteral("C3")), QStringLiteral("-/-/-"));

    // The whole column gives what the record rule gives.
    Clients->OrdersPrice->ResetAllValuesCalculated();
    // The column is reset and then filled for all records at once, and it must match the
    // per-record results above.
    Clients->OrdersPrice->BeforeAllValuesAccess();
    EXPECT_EQ(Money(QStringLiteral("C1")), QStringLiteral("150/30/120"));
    EXPECT_EQ(Money(QStringLiteral("C2")), QStringLiteral("-/-/-"));

    // A changed order is counted at the next read.
    Orders->BeginUpdate();
    ASSERT_TRUE(Orders->Locate(QStringLiteral("O2")));
    Orders->Edit();
    Orders->Clients->SetValue({ QStringLiteral("C3") });
    Orders->PriceReceived->SetValue(Currency::FromInt(70));
    Orders->Post();
    Orders->EndUpdate();
    // O2 moves to C3 with 70 received, so C1 keeps only O1 (100/30/70) and C3 gets 50/70 and
    // 50-70=-20 to pay.
    EXPECT_EQ(Money(QStringLiteral("C1")), QStringLiteral("100/30/70"));
    EXPECT_EQ(Money(QStringLiteral("C3")), QStringLiteral("50/70/-20"));

    // Without the right to read the orders the three fields stay empty.
    UserSession.ReadOrders = false;
    // UserDefined reapplies the session's rights after ReadOrders changes, and both fields are
    // reset so that the next read computes them again without access to the orders.
    Db->UserDefined();
    Clients->OrdersPrice->ResetAllValuesCalculated();
    Clients->OrdersPriceReceived->ResetAllValuesCalculated();
    EXPECT_EQ(Money(QStringLiteral("C1")), QStringLiteral("-/-/-"));
}

TEST_F(ClientsTest, OrderStatesByPriorityWithoutWritingAFile)
{
    // Each client gets the state of its order with the highest OrderStatePriority. State 7 has
    // priority -1, so O6 ranks below every known state.
    AddOrder(QStringLiteral("O1"), OrderStateLiving, { QStringLiteral("C1") }, 1);
    AddOrder(QStringLiteral("O2"), OrderStateCancelled, { QStringLiteral("C2"), QStringLiteral("C1") }, 1);
    AddOrder(QStringLiteral("O3"), OrderStateReservation, { QStringLiteral("C2"), QStringLiteral("C9") }, 1);
    AddOrder(QStringLiteral("O4"), OrderStateCheckedOut, { QStringLiteral("C2") }, 1);
    AddOrder(QStringLiteral("O5"), OrderStateRepair, { QStringLiteral("C3") }, 1);
    AddOrder(QStringLiteral("O6"), 7, { QStringLiteral("C3") }, 1); // unknown: below every state
    // The file list is taken before CalcOrderStates so that the check after it shows the
    // computation wrote no data file.
    const QStringList files = DataFiles();
    const QStringList backups = BackupFiles();
    Clients->CalcOrderStates();
    EXPECT_EQ(DataFiles(), files);
    const std::pair<const char*, int> expected[] = { { "C1", 1 }, { "C2", 0 }, { "C3", 2 } };
    for (const auto& [client, state] : expected) {
        ASSERT_TRUE(Clients->Locate(QLatin1String(client)));
        EXPECT_EQ(Clients->OrderState->Value(), state) << client;
    }
    EXPECT_EQ(TClientsTable::OrderStatePriority(7), -1);
    // Recomputing starts from empty states.
    Orders->BeginUpdate();
    ASSERT_TRUE(Orders->Locate(QStringLiteral("O5")));
    // With O5 deleted only O6 is left for C3, and since recomputing starts from empty states, C3
    // takes 7 even at priority -1.
    Orders->Delete();
    Orders->EndUpdate();
    Clients->CalcOrderStates();
    ASSERT_TRUE(Clients->Locate(QStringLiteral("C3")));
    EXPECT_EQ(Clients->OrderState->Value(), 7);
}

TEST_F(ClientsTest, FieldsImagesAndIdentifierObjects)
{
    QStringList names;
    for (const char* name : { "PersonalDataAgreement", "Discount", "BlackList", "Guardian", "OrdersPrice",
             "OrdersPriceReceived", "OrdersToPay", "OrderState" })
        names << QLatin1String(name);
    // Each of the eight fields must come after KS and after the one before it, and the last of
    // them must come before Notes.
    int at = Clients->FieldIndex(QStringLiteral("KS"));
    ASSERT_GE(at, 0);
    for (const QString& name : names) {
        const int index = Clients->FieldIndex(name);
        EXPECT_GT(index, at) << name.toStdString();
        at = index;
    }
    EXPECT_LT(at, Clients->FieldIndex(QStringLiteral("Notes")));
    EXPECT_EQ(Clients->BlackList->Caption(), QStringLiteral("В черном списке"));
    EXPECT_TRUE(Clients->BlackList->HasOption(foHideFilterInSelectForm));
    EXPECT_EQ(Clients->Guardian->ID()->Macro(), QStringLiteral("GUARDIAN"));
    EXPECT_EQ(Clients->Guardian->ID()->RefTo(), Clients);
    EXPECT_TRUE(Clients->Guardian->ID()->HasOption(foLinkToSelfForceFillMacros));
    EXPECT_EQ(Clients->OrdersPriceReceived->Macro(), QStringLiteral("ORDERSSUMMRECEIVED"));
    EXPECT_TRUE(Clients->OrderState->HasOption(foNoStore));
    EXPECT_EQ(Clients->OrderState->Enum()->Count(), 5);
    EXPECT_EQ(Clients->OrderState->Enum()->Item(2)->Caption(), QStringLiteral("Выезд"));
    EXPECT_TRUE(Clients->ActualFrom()->HasOption(foFilter));
    EXPECT_EQ(Clients->TableUserAccessItemName(), QStringLiteral("Clients"));
    EXPECT_EQ(Clients->FacadeSearchOrder(), 150);
    EXPECT_EQ(Clients->ImageIndex(), 24);
    EXPECT_TRUE(Clients->ModuleDepending() != nullptr);
    EXPECT_TRUE(Clients->Options().Contains(qtoUseMarksTable));

    CreateLayerImagesLists();
    // GetImageIndexEx takes (company, black-listed). The plain person and company images are fixed
    // indexes, and the black-listed company image is a layered image built in the lists made by
    // CreateLayerImagesLists.
    const int person = TClientsTable::GetImageIndexEx(false, false);
    const int company = TClientsTable::GetImageIndexEx(true, false);
    const int listed = TClientsTable::GetImageIndexEx(true, true);
    EXPECT_EQ(person, 24);
    EXPECT_EQ(company, 83);
    const TLayerImage* layered = LayerImages16()->FindByResult(listed);
    ASSERT_NE(layered, nullptr);
    // A second request for the same layered image returns the same index, because the existing
    // entry is found rather than a new one added.
    EXPECT_EQ(TClientsTable::GetImageIndexEx(true, true), listed); // found again, not added
    FreeLayerImagesLists();

    Clients->BeginUpdate();
    ASSERT_TRUE(Clients->Locate(QStringLiteral("C2")));
    Clients->Edit();
    Clients->Discount->SetValue(15);
    Clients->BlackList->SetValue(true);
    Clients->PersonalDataAgreement->SetValue(true);
    Clients->Post();
    Clients->EndUpdate(false);
    // CreateFromCurrent reads the current record, which the Locate above left at C2, together with
    // the values just posted.
    TOwnedPtr<TClientIDObject> object = TClientIDObject::CreateFromCurrent(Clients);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ID(), QStringLiteral("C2"));
    EXPECT_EQ(object->Discount, 15);
    EXPECT_TRUE(object->BlackList);
    EXPECT_TRUE(object->PersonalDataAgreement);
    EXPECT_FALSE(object->IsCompany);

    NeedGenTable(*Db);
    // SetGenSetting edits the single general record and then calls UpdateByGeneralValues, which is
    // what lets CurrentFileCellsMeta see the new cells.
    SetGenSetting(*Db, QStringLiteral("ClientFileCells"), Variant(QStringLiteral("Паспорт;Договор")));
    EXPECT_EQ(Clients->CurrentFileCellsMeta(), QStringLiteral("Паспорт;Договор"));
}
