/*
 * Checks the module descriptor registry. Add keeps items sorted by weight, with equal weights in
 * the order they were added. RegisterModelModules fills six modules whose captions follow the
 * active language and whose links point to help pages. ModuleCodesFromText turns text lists into
 * codes, and the in-use callbacks look at the clients table of the open database. ModulesTest sets
 * a help host before each test and clears it after, so links are built from a known host. Weights
 * reads the sort weights back in list order.
 */
#include "model/unModules.h"

#include "GeneralTestSupport.h"
#include "common/cuShellServices.h"
#include "common/cuSysUtils.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "model/unEmployees.h"
#include "model/unGen.h"
#include "model/unOwnCompanies.h"
#include "model/unPersons.h"

namespace {

class ModulesTest : public GeneralDataBaseFixture
{
protected:
    void SetUp() override
    {
        GeneralDataBaseFixture::SetUp();
        // HelpPageURL builds links from this host; TearDown clears it so other tests see none.
        SetHelpHost(QStringLiteral("help.example"));
    }
    void TearDown() override
    {
        SetHelpHost(QString());
        GeneralDataBaseFixture::TearDown();
    }
};

QList<int> Weights(const TModuleDescriptors& ADescriptors)
{
    QList<int> weights;
    for (int i = 0; i < ADescriptors.Count(); ++i)
        weights << ADescriptors.GetItems(i)->SortWeight();
    return weights;
}

} // namespace

TEST_F(ModulesTest, InsertionKeepsWeightOrderAndRegistrationOrder)
{
    TModuleDescriptors descriptors;
    // The second argument is the code and the third the weight. 470 is added last but lands
    // between 106 and 1040.
    for (int weight : { 100, 104, 106, 1040, 1050, 470 })
        descriptors.Add(0, weight, weight, 0, QString::number(weight), QString(), QString(), {});
    EXPECT_EQ(Weights(descriptors), QList<int>({ 100, 104, 106, 470, 1040, 1050 }));

    // Two more at weight 470 go after the existing 470, in the order added: indexes 4 and 5.
    TModuleDescriptor* first = descriptors.Add(0, 1, 470, 0, QStringLiteral("a"), QString(), QString(), {});
    TModuleDescriptor* second = descriptors.Add(0, 2, 470, 0, QStringLiteral("b"), QString(), QString(), {});
    EXPECT_EQ(descriptors.GetItems(3)->Code(), 470);
    EXPECT_EQ(descriptors.GetItems(4), first);
    EXPECT_EQ(descriptors.GetItems(5), second);
    // A lower weight goes before all of them.
    descriptors.Add(0, 3, 1, 0, QStringLiteral("c"), QString(), QString(), {});
    EXPECT_EQ(descriptors.GetItems(0)->Code(), 3);
    // Indexes outside 0..Count-1 throw rather than return null.
    EXPECT_THROW(descriptors.GetItems(descriptors.Count()), ERangeError);
    EXPECT_THROW(descriptors.GetItems(-1), ERangeError);
}

TEST_F(ModulesTest, RegisteredModules)
{
    // The captions below are the Russian ones.
    Localization().SetActiveLanguage(LangRussian);
    TModuleDescriptors descriptors;
    RegisterModelModules(descriptors);
    struct Case
    {
        int Code;
        const char* Page;
        const char* Caption;
        int Image;
        int Weight;
        bool Recommended;
        const TQelTableSlot* Table;
        bool HasProc;
    };
    const Case cases[] = {
        { 16777216, "clients", "Клиенты", 24, 100, true, &ClientsTableSlot, false },
        { 8192, "companypersons", "Организации", 83, 104, false, nullptr, true },
        { 22, "foreign", "Иностранцы", 24, 106, false, nullptr, true },
        { 40, "owncompanies", "Множество собственных организаций", 83, 470, false, &OwnCompaniesTableSlot,
            false },
        { 29, "passportscanner", "Сканер документов, удостоверяющих личность", 94, 1040, false, nullptr,
            false },
        { 21, "documentlimitswatch", "Контроль сроков действия документов", 143, 1050, false, nullptr,
            false },
    };
    // Six modules, listed in ascending weight.
    ASSERT_EQ(descriptors.Count(), 6);
    for (int i = 0; i < 6; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Page);
        TModuleDescriptor* item = descriptors.GetItems(i);
        EXPECT_EQ(item->Code(), c.Code);
        EXPECT_EQ(item->Caption(), QString::fromUtf8(c.Caption));
        EXPECT_EQ(item->ImageIndex(), c.Image);
        EXPECT_EQ(item->SortWeight(), c.Weight);
        EXPECT_EQ(item->Options().Contains(moRecommended), c.Recommended);
        EXPECT_FALSE(item->Options().Contains(moDeprecatedModule));
        EXPECT_EQ(item->CheckReallyUsedTable(), c.Table);
        EXPECT_EQ(bool(item->CheckReallyUsedProc()), c.HasProc);
        EXPECT_EQ(item->Link(), HelpPageURL(QString::fromUtf8(c.Page)));
        EXPECT_EQ(item->OwnerCode(), 0);
        EXPECT_TRUE(item->NeededModules().isEmpty());
        EXPECT_FALSE(item->Description().isEmpty());
        EXPECT_EQ(descriptors.IndexOfModuleByCode(c.Code), i);
        EXPECT_EQ(descriptors.ItemByCode(c.Code), item);
        EXPECT_EQ(descriptors.IndexOfModuleByCaption(QString::fromUtf8(c.Caption)), i);
    }
    EXPECT_TRUE(descriptors.GetItems(3)->Description().endsWith(QStringLiteral("зажмите Shift.")));
    // Lookup by caption is exact: neither the page word nor a different letter case matches.
    EXPECT_EQ(descriptors.IndexOfModuleByCaption(QStringLiteral("clients")), -1);
    EXPECT_EQ(descriptors.IndexOfModuleByCaption(QStringLiteral("клиенты")), -1);
    EXPECT_EQ(descriptors.ItemByCode(1), nullptr);
    EXPECT_EQ(descriptors.IndexOfModuleByCode(1), -1);

    TModuleDescriptors english;
    Localization().SetActiveLanguage(LangEnglishUS);
    RegisterModelModules(english);
    EXPECT_EQ(english.GetItems(0)->Caption(), QStringLiteral("Clients"));
    EXPECT_EQ(english.GetItems(1)->Caption(), QStringLiteral("Companies"));
    EXPECT_TRUE(english.GetItems(3)->Description().endsWith(QStringLiteral("hold down Shift.")));
    // A plug-in may name a module in either language.
    EXPECT_EQ(english.IndexOfModuleByCaption(QStringLiteral("Организации")), 1);
    EXPECT_EQ(english.IndexOfModuleByCaption(QStringLiteral("Companies")), 1);
    EXPECT_EQ(descriptors.IndexOfModuleByCaption(QStringLiteral("Companies")), 1);
}

TEST_F(ModulesTest, AnEmptyPageWordLinksTheHelpRoot)
{
    TModuleDescriptors descriptors;
    EXPECT_EQ(descriptors.Add(0, 5, 1, 0, QStringLiteral("x"), QString(), QString(), {})->Link(),
        HelpPageURL(QString()));
    // An empty page word gives the help root, without a page query.
    EXPECT_FALSE(HelpPageURL(QString()).contains(QStringLiteral("?page=")));
}

TEST_F(ModulesTest, ModuleListTexts)
{
    TModuleDescriptors descriptors;
    RegisterModelModules(descriptors);
    struct Case
    {
        QString Text;
        QList<int> Codes;
    };
    // Recommended expands to the recommended modules, here only clients. Commas or spaces separate
    // entries, and quoted numbers are read. An unknown word, the lowercase keyword and an empty
    // entry after a trailing comma each give 0.
    const Case cases[] = {
        { "Recommended", { 16777216 } },
        { "22, 40", { 22, 40 } },
        { "22 40", { 22, 40 } },
        { "x,22", { 0, 22 } },
        { "", {} },
        { "recommended", { 0 } },
        { "\"22\",\"8192\"", { 22, 8192 } },
        { "22,", { 22, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(ModuleCodesFromText(c.Text, descriptors), c.Codes);
    }
}

TEST_F(ModulesTest, InUseCallbacksNeedTheClientsTable)
{
    // No open database.
    EXPECT_FALSE(CompanyPersonsReallyUsed());
    EXPECT_FALSE(ForeignPersonsReallyUsed());
    // An open database without a clients table.
    TQelTableDescriptors withoutClients;
    RegisterEmployeesTableDescriptor(withoutClients);
    RegisterOwnCompaniesTableDescriptor(withoutClients);
    RegisterGeneralValuesTableDescriptors(withoutClients);
    Open(&withoutClients);
    // This database has no clients table at all.
    ASSERT_EQ(Base->Table(&ClientsTableSlot), nullptr);
    EXPECT_FALSE(CompanyPersonsReallyUsed());
    EXPECT_FALSE(ForeignPersonsReallyUsed());

    // With clients: a foreign person, then also an organisation.
    Open();
    auto* clients = dynamic_cast<TCustomExtPersonsTable*>(Base->Table(&ClientsTableSlot));
    ASSERT_NE(clients, nullptr);
    EXPECT_FALSE(CompanyPersonsReallyUsed());
    EXPECT_FALSE(ForeignPersonsReallyUsed());
    Reference(clients);
    clients->BeginUpdate();
    clients->Append();
    clients->Name()->SetValue(QStringLiteral("Smith John"));
    clients->IsForeign->SetValue(true);
    clients->Post();
    clients->EndUpdate();
    EXPECT_FALSE(CompanyPersonsReallyUsed());
    // The foreign flag counts only for foreign persons; company persons stay unused until a
    // company is added.
    EXPECT_TRUE(ForeignPersonsReallyUsed());
    clients->BeginUpdate();
    clients->Append();
    clients->Name()->SetValue(QStringLiteral("ООО Ромашка"));
    clients->IsCompany->SetValue(true);
    clients->Post();
    clients->EndUpdate();
    EXPECT_TRUE(CompanyPersonsReallyUsed());
    // The callbacks give back any read locks they take.
    EXPECT_EQ(clients->ReadLockCount(), 0);
}

TEST_F(ModulesTest, TheProcessRegistryIsOne)
{
    // Every call returns the same registry object.
    EXPECT_EQ(&ModuleDescriptors(), &ModuleDescriptors());
}
