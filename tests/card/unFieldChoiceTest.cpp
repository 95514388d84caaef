// The editors' choices through the real record selection dialog, answered
// with QTest: a reference, the records added to a reference list, and the
// dictionary picks of the address parts (countries, regions, cities).
#include "card/unRefFieldControls.h"
#include "card/unRefsSubForm.h"
#include "card/unStringFieldControl.h"

#include "RefsTestSupport.h"
#include "SuggestionsTestSupport.h"

#include "lists/unGridForm.h"
#include "lists/unGridSubForm.h"
#include "lists/unListHooks.h"
#include "support/DialogScript.h"
#include "support/InterfaceLanguage.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Chooses the records and presses OK.
void Choose(TGridForm* AForm, const TIDs& AIDs)
{
    // UpdateButtons must run after the selection changes so that OK's enabled state reflects it. A
    // failed ASSERT here returns from Choose only, not from the calling test.
    AForm->GridSubForm()->SetSelectedIDs(AIDs);
    AForm->UpdateButtons();
    ASSERT_TRUE(AForm->btOK->isEnabled());
    QTest::mouseClick(AForm->btOK, Qt::LeftButton);
}

class FieldChoiceTest : public RefsFixture
{
protected:
    // The records are added in mixed case and out of alphabetical order, and IDs keeps that order.
    // Name gets foShowInSelectForm so the selection dialog has a readable column.
    void SetUp() override
    {
        RefsFixture::SetUp();
        InstallListHooks();
        // The dialog shows the readable fields meant for selection lists.
        Table->Name->SetOptions(Table->Name->Options() + TQelFieldOptions { foShowInSelectForm });
        DataBase->UserDefined();
        for (const char* name : { "Delta", "alpha", "Charlie" })
            IDs.append(AddRecord(QString::fromLatin1(name)));
        // The editors are parented to Form, and the layout is owned by Form through its parent.
        Form = std::make_unique<QWidget>();
        Layout = new QVBoxLayout(Form.get());
        Controls = TCardFieldControls::CreateEx();
    }
    // The controls go before the form, because they refer to edits that Form owns. The base
    // fixture comes last.
    void TearDown() override
    {
        Controls.reset();
        Form.reset();
        RefsFixture::TearDown();
    }
    // Each call adds a new edit to Form's layout and associates it with AField. The cast assumes
    // the set made a TEditStringFieldControl for a string field.
    TEditStringFieldControl* Editor(TQelStringField* AField)
    {
        auto* edit = new TComEdit(Form.get());
        Layout->addWidget(edit);
        return static_cast<TEditStringFieldControl*>(Controls->Assoc(AField, edit, nullptr, nullptr, {}));
    }
    // Finds a dictionary record by its name field under the dictionary's guard and a read bracket.
    // Returns an empty TID when no record matches. The bracket is closed before returning.
    static TID DictID(TNameDict* ADict, const QString& AName)
    {
        const auto guard = ADict->Guard();
        TReadBracket read(ADict);
        const TID id = ADict->Locate1(ADict->NameField(), Variant(AName)) ? ADict->Cur() : TID();
        read.End();
        return id;
    }

    TIDs IDs; // Delta, alpha, Charlie
    std::unique_ptr<QWidget> Form;
    QVBoxLayout* Layout = nullptr;
    TOwnedPtr<TCardFieldControls> Controls;
};

TEST_F(FieldChoiceTest, AReferenceIsChosenInTheDialog)
{
    auto* edit = new TComEdit(Form.get());
    auto* fc = static_cast<TRefFieldControl*>(Controls->Assoc(Holder->Ref, edit, nullptr, {}));
    // Selecting alpha first lets the test check that the dialog opens with the current reference
    // preselected.
    fc->SetSelectedRecord(IDs[1]);
    // Resetting here makes Changed below reflect the dialog's choice alone.
    Controls->ResetChanged();
    QString caption;
    TIDs preselected;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        caption = AForm->windowTitle();
        preselected = AForm->GridSubForm()->SelectedIDs();
        Choose(AForm, { IDs[2] });
    });
    fc->Choose();
    // The reference dialog's caption is "Guest", while the list editor below gets "Guests".
    EXPECT_EQ(caption, QStringLiteral("Guest"));
    EXPECT_EQ(preselected, TIDs { IDs[1] });
    EXPECT_EQ(fc->SelectedRecord(), IDs[2]);
    EXPECT_EQ(edit->Text(), QStringLiteral("Charlie"));
    EXPECT_TRUE(fc->Changed());
    // Cancelled: nothing changes.
    OnDialog<TGridForm>([](TGridForm* AForm) { QTest::mouseClick(AForm->btCancel, Qt::LeftButton); });
    fc->Choose();
    EXPECT_EQ(fc->SelectedRecord(), IDs[2]);
}

TEST_F(FieldChoiceTest, RecordsAddedToTheListInTheDialog)
{
    TCardRefsSubForm form;
    // The list starts with Delta.
    form.Initialize(Holder->Refs, TEditRefsFormOptions {});
    form.SetValue({ IDs[0] });
    QString caption;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        caption = AForm->windowTitle();
        Choose(AForm, { IDs[2] });
    });
    // The chosen record is appended after the existing ones and becomes the list's selection.
    form.AddUI(false);
    EXPECT_EQ(caption, QStringLiteral("Guests"));
    EXPECT_EQ(form.Value(), (TIDs { IDs[0], IDs[2] }));
    EXPECT_EQ(form.SelectedIDs(), TIDs { IDs[2] });
    // Unique: a record already listed is not added again, but selected.
    OnDialog<TGridForm>([&](TGridForm* AForm) { Choose(AForm, { IDs[0] }); });
    // Choosing Delta again leaves the list at two records and only moves the selection to Delta.
    form.AddUI(false);
    EXPECT_EQ(form.Value(), (TIDs { IDs[0], IDs[2] }));
    EXPECT_EQ(form.SelectedIDs(), TIDs { IDs[0] });
    // Cancelled: the list stays.
    OnDialog<TGridForm>([](TGridForm* AForm) { QTest::mouseClick(AForm->btCancel, Qt::LeftButton); });
    form.AddUI(false);
    EXPECT_EQ(form.Count(), 2);
}

class DictionaryPickTest : public FieldChoiceTest
{
protected:
    TSuggestionsFixture Dictionaries;
};

TEST_F(DictionaryPickTest, AnUnknownCountryOffersRussiasRegionsAndSetsRussia)
{
    TEditStringFieldControl* country = Editor(Holder->Addr->Country());
    TEditStringFieldControl* region = Editor(Holder->Addr->Region());
    country->Control()->SetText(QStringLiteral("Атлантида"));
    region->Control()->SetText(QStringLiteral("Ростовская обл"));
    // An empty country goes to RegionDict; the test relies on Moscow being found there.
    const TID moscow = DictID(RegionDict(QString()), QStringLiteral("Москва"));
    ASSERT_FALSE(moscow.isEmpty());
    int offered = 0;
    TIDs preselected;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        offered = AForm->GridSubForm()->Table()->RecordCount();
        preselected = AForm->GridSubForm()->SelectedIDs();
        Choose(AForm, { moscow });
    });
    Form->show();
    // The double-click opens the region dialog. Because the typed country is unknown, the dialog
    // offers the five regions, with the typed "Ростовская обл" matched to the full region name.
    QTest::mouseDClick(region->Control(), Qt::LeftButton);
    EXPECT_EQ(offered, 5);
    // The typed region, prepared, is preselected.
    EXPECT_EQ(preselected, TIDs { DictID(RegionDict(QString()), QStringLiteral("Ростовская область")) });
    EXPECT_EQ(region->Control()->Text(), QStringLiteral("Москва"));
    // The card tests run in English: Russia shows by its English name.
    EXPECT_EQ(country->Control()->Text(), QStringLiteral("Russia"));
}

TEST_F(DictionaryPickTest, ACityFromAllCitiesFillsRegionAndCountry)
{
    TEditStringFieldControl* country = Editor(Holder->Addr->Country());
    TEditStringFieldControl* region = Editor(Holder->Addr->Region());
    TEditStringFieldControl* city = Editor(Holder->Addr->City());
    // No region: all cities; the choice fills region and country.
    const TID ekaterinburg = DictID(AllCitiesDict(), QStringLiteral("Екатеринбург"));
    OnDialog<TGridForm>([&](TGridForm* AForm) { Choose(AForm, { ekaterinburg }); });
    EXPECT_TRUE(city->PickFromDictionary());
    EXPECT_EQ(city->Control()->Text(), QStringLiteral("Екатеринбург"));
    EXPECT_EQ(region->Control()->Text(), QStringLiteral("Свердловская область"));
    EXPECT_EQ(country->Control()->Text(), QStringLiteral("Russia"));
    // A known region: its cities only; region and country stay as typed.
    country->Control()->SetText(QStringLiteral("Российская Федерация"));
    region->Control()->SetText(QStringLiteral("Московская обл"));
    TNameDict* cities = CityDict(QStringLiteral("RUS"), QStringLiteral("50"));
    const TID khimki = DictID(cities, QStringLiteral("Химки"));
    int offered = 0;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        offered = AForm->GridSubForm()->Table()->RecordCount();
        Choose(AForm, { khimki });
    });
    EXPECT_TRUE(city->PickFromDictionary());
    EXPECT_EQ(offered, 3);
    EXPECT_EQ(city->Control()->Text(), QStringLiteral("Химки"));
    EXPECT_EQ(region->Control()->Text(), QStringLiteral("Московская обл"));
    EXPECT_EQ(country->Control()->Text(), QStringLiteral("Российская Федерация"));
}

// Under English the country dialog shows the English names and searches
// both; the edit shows the chosen name in English, and the country given
// in English still selects that country's regions.
TEST_F(DictionaryPickTest, UnderEnglishCountriesArePickedByTheirEnglishNames)
{
    // English stays the interface language for the rest of this test.
    TInterfaceLanguage english(LangEnglishUS);
    TEditStringFieldControl* country = Editor(Holder->Addr->Country());
    TEditStringFieldControl* region = Editor(Holder->Addr->Region());
    country->Control()->SetText(QStringLiteral("Austria"));
    TCountryDict* countries = CountryDict();
    bool englishShown = false;
    // These start opposite to the expected values, so a dialog that never opens fails both checks.
    bool russianShown = true;
    TIDs preselected;
    TIDs found;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        TGridSubForm* grid = AForm->GridSubForm();
        const TGridColumn* shown = grid->FieldToColumn(countries->EnglishNameField());
        const TGridColumn* stored = grid->FieldToColumn(countries->NameField());
        englishShown = shown && shown->Visible;
        russianShown = stored && stored->Visible;
        preselected = grid->SelectedIDs();
        // Searching with Russian text while the English names are shown finds Germany, so the
        // search covers both name fields.
        grid->SearchBox()->setText(QStringLiteral("Герм"));
        grid->ApplyWaitingFilter();
        found = grid->VisibleIDs();
        Choose(AForm, found);
    });
    Form->show();
    QTest::mouseDClick(country->Control(), Qt::LeftButton);
    EXPECT_TRUE(englishShown);
    EXPECT_FALSE(russianShown);
    EXPECT_EQ(preselected, TIDs { DictID(countries, QStringLiteral("Австрия")) });
    EXPECT_EQ(found, TIDs { DictID(countries, QStringLiteral("Германия")) });
    EXPECT_EQ(country->Control()->Text(), QStringLiteral("Germany"));
    // Germany has no regions of its own: the dialog offers none.
    int offered = -1;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        offered = AForm->GridSubForm()->Table()->RecordCount();
        QTest::mouseClick(AForm->btCancel, Qt::LeftButton);
    });
    // Cancelling the dialog makes PickFromDictionary return false.
    EXPECT_FALSE(region->PickFromDictionary());
    EXPECT_EQ(offered, 0);
}

} // namespace
