/*
 * Tests for the universal card: which fields of a table become rows on its main page and with
 * which layout options, when the card takes its small height, how the add and edit hooks open it
 * modelessly or modally and what OK writes, that a failure while opening reaches the caller with
 * no card left, that cards and the selection dialog give back their table references, and that
 * service key fields are masked. The fixture opens a database with a test table whose fields cover
 * each case, plus a session that can refuse read access on demand. Helpers find open cards among
 * the top-level widgets and walk the main wrapper's children to find rows and line edits. After a
 * card is closed, Settle is called before its QPointer is checked for null.
 */
#include "CardTestSupport.h"

#include "card/unEditFormLayout.h"
#include "card/unEditFormPanels.h"
#include "card/unFieldControls.h"
#include "card/unUniForm.h"
#include "controls/unWrapper.h"
#include "engine/unQelBlobFields.h"
#include "lists/unGridForm.h"
#include "model/unGen.h"
#include "model/unModelTables.h"
#include "shell/base/unSessionForms.h"
#include "support/TestLog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Every kind of data field the universal card leaves out, around the ones
// it shows with each of the four layout options, and a class without an
// editor.
class TUniFormTestTable : public TQelTable
{
    // The constructor is protected, so the table can only be made through TObjectFactory, as
    // CreateTable does.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TUniFormTestTable"); }

    // These pointers stay null until CreateFields runs.
    TQelStringField* Name = nullptr;
    TQelStringField* Inactive = nullptr;
    TQelStringField* Secret = nullptr;
    TQelStringField* Hidden = nullptr;
    TQelStringField* Low = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelStringField* Wide = nullptr;
    TQelStringField* Half = nullptr;
    TQelStringField* Next = nullptr;
    TQelMemoField* Memo = nullptr;
    TQelImageField* Photo = nullptr;

protected:
    TUniFormTestTable() = default;
    // Fields are added in the order the rows must appear. Hidden, Low and Flag get no row because
    // of their options. Wide, Half, Next and Memo each carry one layout option. Photo has no
    // editor, and the user-defined fields under "UniTestUD" get a tab of their own.
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Name"));
        Inactive = AddStringField(QStringLiteral("Inactive"), QStringLiteral("Inactive"));
        Secret = AddStringField(QStringLiteral("Secret"), QStringLiteral("Secret"));
        Hidden = AddStringField(QStringLiteral("Hidden"), QStringLiteral("Hidden"), { foHideByDefault });
        Low = AddStringField(QStringLiteral("Low"), QStringLiteral("Low"), { foLowLevel });
        Flag = AddBooleanField(QStringLiteral("Flag"), QString(), { foHidden });
        Wide = AddStringField(QStringLiteral("Wide"), QStringLiteral("Wide"), { foUniFormWidthFull });
        Half = AddStringField(QStringLiteral("Half"), QStringLiteral("Half"), { foUniFormWidthHalf });
        Next = AddStringField(QStringLiteral("Next"), QStringLiteral("Next"), { foUniFormContinuesRow });
        Memo = AddMemoField(QStringLiteral("Memo"), QStringLiteral("Memo"), { foUniFormHeightFull });
        Photo = AddImageField(QStringLiteral("Photo"), QStringLiteral("Photo"), 100, 100);
        // This name is the general values key under which the first test stores the user-defined
        // field meta.
        AddUserDataFields(QStringLiteral("UniTestUD"));
    }
};

// Two plain text fields only.
class TUniFormPairTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TUniFormPairTable"); }

protected:
    TUniFormPairTable() = default;
    void CreateFields() override
    {
        AddStringField(QStringLiteral("First"), QStringLiteral("First"));
        AddStringField(QStringLiteral("Second"), QStringLiteral("Second"));
    }
};

// The card test session, refusing the universal test table's read right on
// demand.
class TUniFormTestSession : public TCardTestSession
{
public:
    bool DenyRead = false;
    using TCardTestSession::HasReadAccess;
    // Read access is refused only for the table named "UniTest" and only while DenyRead is set.
    // The using declaration keeps the base class's other HasReadAccess overloads visible.
    bool HasReadAccess(TQelCustomTable* ATable) const override
    {
        return !(DenyRead && ATable->TableName() == QLatin1String("UniTest"));
    }
};

// A user-defined fields panel that records the tab it shows.
class TUniFormUserDataSubForm : public TUserDataFieldsSubForm
{
public:
    using TUserDataFieldsSubForm::TUserDataFieldsSubForm;
    // Only the tab index is stored; the base setup is skipped, which is enough for the test to
    // check which index the card passed.
    void Initialize(
        TFieldControls*, TQelUserDataFields*, int ATabIndex, const TQelUserDataFieldsMeta&) override
    {
        TabIndex = ATabIndex;
    }
    // This stays -1 until the card calls Initialize.
    int TabIndex = -1;
};

class UniFormTest : public CardFixture
{
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        // With qtoEditByUniForm set, the table's add and edit hooks open the universal card.
        // Inactive and Secret are set up here, so every test sees one inactive field and one
        // unreadable field.
        InstallModelTestHooks(&Session);
        DataBase = Open();
        Uni = DataBase->CreateTable<TUniFormTestTable>(
            QStringLiteral("U"), QStringLiteral("UniTest"), { qtoEditByUniForm });
        // The fixture holds a reference on Uni. Only the references test gives it back, before it
        // resets the database.
        Uni->IncRefCount();
        Uni->Inactive->SetCustomActive(false);
        Uni->Secret->DenyReadAccess();
    }
    void TearDown() override
    {
        // The panel factory is reset to nullptr so that a later test does not get the recording
        // panel.
        SetUserDataFieldsSubFormFactory(nullptr);
        Uni = nullptr;
        CardFixture::TearDown();
    }

    TID AddUniRecord(const QString& AName, const QString& ASecret)
    {
        // The new record's ID is read with Cur before End closes the bracket.
        TUpdateBracket update(Uni);
        Uni->Append();
        Uni->Name->SetAsVariant(AName);
        Uni->Secret->SetAsVariant(ASecret);
        Uni->Post();
        const TID id = Uni->Cur();
        update.End();
        return id;
    }

    QString UniFieldOf(const TID& AID, TQelField* AField)
    {
        TReadBracket read(Uni);
        QString text;
        // A missing record and an empty or null value both give an empty string.
        if (Uni->Locate(AID))
            text = AField->AsVariant().IsEmptyOrNull() ? QString() : AField->AsVariant().ToFileText();
        read.End();
        return text;
    }

    // The universal cards that are open.
    static std::vector<TUniForm*> OpenUniForms()
    {
        std::vector<TUniForm*> forms;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TUniForm*>(widget))
                forms.push_back(form);
        return forms;
    }

    // The field of every row of the card's main page, in order.
    static std::vector<TQelField*> RowFields(TEditForm* ACard)
    {
        std::vector<TQelField*> fields;
        // Only the direct children of the main wrapper that are TCustomWrap count as rows. A row
        // with no field control is entered as nullptr, so it still shows in the comparison.
        for (TNode* node = ACard->Wrapper()->FirstSub(); node; node = node->NextSibling())
            if (auto* wrap = dynamic_cast<TCustomWrap*>(node))
                fields.push_back(wrap->FieldControl() ? wrap->FieldControl()->Field() : nullptr);
        return fields;
    }

    static TCustomWrap* RowOf(TEditForm* ACard, TQelField* AField)
    {
        for (TNode* node = ACard->Wrapper()->FirstSub(); node; node = node->NextSibling())
            if (auto* wrap = dynamic_cast<TCustomWrap*>(node))
                if (wrap->FieldControl() && wrap->FieldControl()->Field() == AField)
                    return wrap;
        return nullptr;
    }

    static QLineEdit* EditOf(TEditForm* ACard, TQelField* AField)
    {
        // The result is null when the field has no control on the card or its control is not a
        // QLineEdit.
        TFieldControl* control = ACard->FieldControls()->FindByField(AField);
        return control ? qobject_cast<QLineEdit*>(control->Control()) : nullptr;
    }

    TUniFormTestSession Session;
    TUniFormTestTable* Uni = nullptr;
};

} // namespace

// The rows are the shown fields in table order with their layout options;
// inactive, unreadable, hidden, hidden-by-default, low-level and user-defined
// fields and the image field (no editor) get none. The one page is "Main"
// and the user-defined fields get their own tab.
TEST_F(UniFormTest, TheMainPageShowsEveryVisibleDataFieldWithItsLayoutOptions)
{
    SetUserDataFieldsSubFormFactory([](QWidget* AParent) { return new TUniFormUserDataSubForm(AParent); });
    auto* general = static_cast<TGeneralValuesTable*>(DataBase->Table(&GeneralValuesTableSlot));
    ASSERT_NE(general, nullptr);
    // The meta defines one tab, "Extra", and one active user-defined field, so the card gets a
    // second tab for them.
    general->SetValues(QStringLiteral("UniTestUD"),
        QStringLiteral("<UserDataMeta><Tabs><Tab Caption=\"Extra\" SortWeight=\"1\"/></Tabs>"
                       "<Item1 Caption=\"Car\" Active=\"1\"/></UserDataMeta>"));
    // The table reads the meta just stored, so the card built next sees the user-defined tab.
    Uni->UpdateByGeneralValues();

    TUniForm* card = TUniForm::CreateEx();
    BuildUniFormLayout(card, Uni);
    EXPECT_EQ(
        RowFields(card), (std::vector<TQelField*> { Uni->Name, Uni->Wide, Uni->Half, Uni->Next, Uni->Memo }));
    struct Case
    {
        TQelField* Field;
        TWrapOptions Options;
    };
    const Case cases[] = {
        { Uni->Name, {} }, { Uni->Wide, { woWidthFull } }, { Uni->Half, { woWidthHalf } },
        { Uni->Next, { woContinuesRow } },
        { Uni->Memo, { woWidthFull, woHeightFull } }, // a memo row is full width by itself
    };
    for (const Case& c : cases) {
        TCustomWrap* row = RowOf(card, c.Field);
        ASSERT_NE(row, nullptr) << c.Field->FieldName().toStdString();
        EXPECT_EQ(row->Options(), c.Options) << c.Field->FieldName().toStdString();
    }
    for (int i = 0; i < QelUserDataFieldCount; ++i)
        EXPECT_EQ(card->FieldControls()->FindByField(Uni->UserDataFields()->Fields(i)), nullptr) << i;
    EXPECT_EQ(card->FieldControls()->FindByField(Uni->Photo), nullptr);
    EXPECT_EQ(card->FieldControls()->FindByField(Uni->Flag), nullptr);
    EXPECT_FALSE(card->ViewParams().Options.Contains(efoHeightSmall));
    EXPECT_EQ(card->ViewParams().ActualOnDate, Date());
    ASSERT_EQ(card->TabCount(), 2);
    EXPECT_EQ(card->GetTabCaption(card->Tabs(0)), QStringLiteral("Main"));
    EXPECT_EQ(card->GetTabCaption(card->Tabs(1)), QStringLiteral("Extra"));
    ASSERT_EQ(card->UserDataFieldsSubForms().size(), 1u);
    // The panel is given index 0, although its tab is the card's second.
    EXPECT_EQ(static_cast<TUniFormUserDataSubForm*>(card->UserDataFieldsSubForms()[0].data())->TabIndex, 0);
    delete card;

    // Captions are fixed when a card is built, so a new card is needed to see the Russian caption
    // for the main page.
    Localization().SetActiveLanguage(LangRussian);
    card = TUniForm::CreateEx();
    BuildUniFormLayout(card, Uni);
    EXPECT_EQ(card->GetTabCaption(card->Tabs(0)), QStringLiteral("Основное"));
    delete card;
}

// The small height: with the table option, or with fewer than three shown
// fields (the ones left out do not count).
TEST_F(UniFormTest, TheSmallHeightComesFromTheOptionOrFewerThanThreeShownFields)
{
    auto* pair = DataBase->CreateTable<TUniFormPairTable>(
        QStringLiteral("W"), QStringLiteral("UniPair"), { qtoEditByUniForm });
    auto* small = DataBase->CreateTable<TUniFormTestTable>(
        QStringLiteral("S"), QStringLiteral("UniSmall"), { qtoEditByUniForm, qtoUniFormHeightSmall });
    struct Case
    {
        const char* Name;
        TQelTable* Table;
        int Deactivate; // further fields of the test table made inactive
        bool Small;
    };
    // The counts include Photo, which gets no row in the layout test. With nothing deactivated
    // there are six. Deactivating Photo, Memo and Next leaves three, and deactivating Half too
    // leaves two.
    const Case cases[] = {
        { "six shown", Uni, 0, false },
        { "three shown", Uni, 3, false },
        { "two shown", Uni, 4, true },
        { "two plain fields", pair, 0, true },
        { "table option", small, 0, true },
    };
    TQelField* const further[] = { Uni->Photo, Uni->Memo, Uni->Next, Uni->Half };
    int fullHeight = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i)
            further[i]->SetCustomActive(i >= c.Deactivate);
        // A modeless add returns false at once and leaves the card open, so it can be inspected.
        EXPECT_FALSE(UniFormExecuteAdd(TAddFormParams::Create(c.Table))) << c.Name;
        ASSERT_EQ(OpenUniForms().size(), 1u) << c.Name;
        QPointer<TUniForm> card = OpenUniForms().front();
        EXPECT_EQ(card->ViewParams().Options.Contains(efoHeightSmall), c.Small) << c.Name;
        // When the card is small, that height option is the only view option set.
        EXPECT_EQ(card->ViewParams().Options.Count(), c.Small ? 1u : 0u) << c.Name;
        // the page is 380 pixels high in place of the usual height
        if (!c.Small)
            fullHeight = card->height();
        else
            EXPECT_EQ(card->height(), fullHeight - (card->InitialTabSize().height() - EditFormTabHeightSmall))
                << c.Name;
        card->ForceClose();
        Settle();
        EXPECT_TRUE(card.isNull()) << c.Name;
    }
}

// The table's add hook opens a universal card: modeless it answers false
// at once with the card shown; modal it answers true only after OK, and
// the new record holds what was typed. Each call logs its line.
TEST_F(UniFormTest, TheAddHookOpensAUniversalCardAndAModalAddAnswersTrueOnlyAfterOK)
{
    // The hook is set because Uni was created with qtoEditByUniForm.
    ASSERT_TRUE(Uni->AddFormExecute());
    TTestLog log;
    EXPECT_FALSE(Uni->AddFormExecute()(TAddFormParams::Create(Uni)));
    ASSERT_EQ(OpenUniForms().size(), 1u);
    QPointer<TUniForm> modeless = OpenUniForms().front();
    EXPECT_TRUE(modeless->isVisible());
    EXPECT_EQ(modeless->windowTitle(), QStringLiteral("Adding record"));
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;UniFormExecuteAdd")))
        << log.Lines().join(u'\n').toStdString();
    modeless->ForceClose();
    Settle();
    EXPECT_TRUE(modeless.isNull());
    // The title is checked again under Russian. English is restored afterwards, because the later
    // checks expect English text.
    Localization().SetActiveLanguage(LangRussian);
    Uni->AddFormExecute()(TAddFormParams::Create(Uni));
    ASSERT_EQ(OpenUniForms().size(), 1u);
    modeless = OpenUniForms().front();
    EXPECT_EQ(modeless->windowTitle(), QStringLiteral("Добавление записи"));
    modeless->ForceClose();
    Settle();
    EXPECT_TRUE(modeless.isNull());
    Localization().SetActiveLanguage(LangEnglishUS);

    const int records = Uni->RecordCount();
    // First the card is closed without OK, which must give false and add no record. Then OK is
    // clicked, which must give true, so exactly one record is added overall.
    for (bool ok : { false, true }) {
        TAddFormParams params = TAddFormParams::Create(Uni);
        params.ModalMode = true;
        QPointer<TUniForm> seen;
        // The lambda runs once the modal card is shown, while the add call is still waiting inside
        // it.
        WhenModal([&](QWidget* AModal) {
            seen = qobject_cast<TUniForm*>(AModal);
            ASSERT_TRUE(seen);
            EditOf(seen, Uni->Name)->setText(QStringLiteral("Modal"));
            if (ok)
                seen->OKButton()->click();
            else
                seen->ForceClose();
        });
        // The add call returns only after the lambda has closed the card.
        EXPECT_EQ(Uni->AddFormExecute()(params), ok);
        Settle();
        EXPECT_TRUE(seen.isNull());
    }
    EXPECT_EQ(Uni->RecordCount(), records + 1);
    EXPECT_TRUE(OpenUniForms().empty());
}

// The edit hook opens the record under "Editing record"; OK writes the
// changed field and never the one the user may not read, which keeps its
// stored value.
TEST_F(UniFormTest, ApplyingLeavesAnUnreadableFieldUntouched)
{
    // The record is written straight into the table, so Secret gets a stored value even though the
    // card cannot read that field.
    const TID id = AddUniRecord(QStringLiteral("Before"), QStringLiteral("kept"));
    TTestLog log;
    Uni->EditFormExecute()(TEditFormParams::Create(Uni, id));
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;UniFormExecuteEdit")));
    ASSERT_EQ(OpenUniForms().size(), 1u);
    QPointer<TUniForm> card = OpenUniForms().front();
    EXPECT_TRUE(card->windowTitle().startsWith(QStringLiteral("Editing record")));
    EXPECT_EQ(card->FieldControls()->FindByField(Uni->Secret), nullptr);
    QLineEdit* name = EditOf(card, Uni->Name);
    ASSERT_NE(name, nullptr);
    // The data files are counted first so that OK can be shown to write exactly one transaction
    // file.
    const int files = int(DataFiles().size());
    Type(name, QStringLiteral("After"));
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    ASSERT_EQ(int(DataFiles().size()), files + 1);
    TQelTransaction transaction;
    transaction.LoadFromFile(DataPath() + DataFiles().last());
    TKnot* action = transaction.Data()->FirstKnot();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->Name(), QStringLiteral("UniTest.Edit"));
    EXPECT_EQ(action->ReadStr(u"Name"), QStringLiteral("After"));
    // Secret must be missing from the action entirely, not present with an empty value.
    EXPECT_FALSE(action->HasParam(u"Secret"));
    EXPECT_EQ(UniFieldOf(id, Uni->Secret), QStringLiteral("kept"));
    EXPECT_EQ(UniFieldOf(id, Uni->Name), QStringLiteral("After"));
}

// A missing record, a refused read right and a copy of a missing record:
// the exception reaches the caller and no card remains.
TEST_F(UniFormTest, AFailureWhileOpeningReachesTheCallerAndLeavesNoCard)
{
    const TID id = AddUniRecord(QStringLiteral("Guarded"), QString());
    struct Case
    {
        const char* Name;
        std::function<void()> Call;
        const char* Message; // a part of the exception's text
    };
    const Case cases[] = {
        { "missing record",
            [&] { Uni->EditFormExecute()(TEditFormParams::Create(Uni, QStringLiteral("missing"))); },
            "Record not found" },
        { "refused read right",
            [&] {
                // Access is read again only when RefreshUserAccess is called, so both steps are
                // needed. They are undone after every case.
                Session.DenyRead = true;
                Uni->RefreshUserAccess();
                Uni->EditFormExecute()(TEditFormParams::Create(Uni, id));
            },
            "access to view" },
        { "copy of a missing record",
            [&] {
                TAddFormParams params = TAddFormParams::Create(Uni);
                params.CopyBasedOn = QStringLiteral("missing");
                params.ModalMode = true;
                Uni->AddFormExecute()(params);
            },
            "Record not found" },
    };
    for (const Case& c : cases) {
        try {
            c.Call();
            // This is reached only when the call did not throw.
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.Message)))
                << c.Name << ": " << e.Message().toStdString();
        }
        Settle();
        EXPECT_TRUE(OpenUniForms().empty()) << c.Name;
        // No form may remain registered with the session after the failure.
        EXPECT_EQ(UserSessionFormCount(), 0) << c.Name;
        Session.DenyRead = false;
        Uni->RefreshUserAccess();
    }
}

// A card (with its reference editors) and a selection dialog give back every
// table reference they take: once they are closed and the database is
// freed, no table complains of an unbalanced reference count.
TEST_F(UniFormTest, CardsAndTheSelectionDialogGiveBackTheirReferences)
{
    auto* clients = DataBase->Table(&ClientsTableSlot);
    auto* orders = DataBase->Table(&OrdersTableSlot);
    ASSERT_NE(clients, nullptr);
    ASSERT_NE(orders, nullptr);
    TID client;
    {
        TUpdateBracket update(clients);
        clients->Append();
        clients->DisplayNameField()->SetAsVariant(QStringLiteral("Иванов Иван"));
        clients->Post();
        client = clients->Cur();
        update.End();
    }
    TID order;
    {
        TUpdateBracket update(orders);
        orders->Append();
        orders->FieldByName(QStringLiteral("DateFrom"))
            ->SetAsVariant(Variant::FromDate(EncodeDate(2024, 2, 9)));
        orders->FieldByName(QStringLiteral("DateTo"))
            ->SetAsVariant(Variant::FromDate(EncodeDate(2024, 2, 10)));
        orders->Post();
        order = orders->Cur();
        update.End();
    }
    TTestLog log;
    for (const auto& [table, id] : { std::pair { clients, client }, std::pair { orders, order } }) {
        UniFormExecuteEdit(TEditFormParams::Create(table, id));
        Settle();
        for (TUniForm* form : OpenUniForms()) {
            // A picture of the real card for a person to look at.
            form->grab().save(QStringLiteral("uniform-%1.png").arg(table->TableName()));
            form->ForceClose();
        }
        Settle();
        TID chosen;
        // The selection dialog is closed as soon as it shows, so chosen stays empty.
        WhenModal([](QWidget* AModal) { AModal->close(); });
        ::SelectRecordFormExecute(QStringLiteral("Pick"), table, chosen);
        Settle();
    }
    EXPECT_TRUE(OpenUniForms().empty());
    // The fixture's own reference on Uni is given back and every pointer is cleared before the
    // reset. The reference checks then run here, while the log is still recording.
    Uni->DecRefCount();
    Uni = nullptr;
    Table = nullptr;
    DataBase.reset();
    // Any log line that mentions RefCount counts as an unbalanced reference.
    EXPECT_TRUE(log.Lines().filter(QStringLiteral("RefCount")).isEmpty())
        << log.Lines().join(u'\n').toStdString();
}

// The service keys of the general settings are typed and shown as passwords
// in a card of the settings.
TEST_F(UniFormTest, ACardOfTheGeneralSettingsMasksTheServiceKeys)
{
    DataBase->SetEnabledModules({ 1, 26 });
    TQelTable* gen = DataBase->CheckTableCreated(&GenTableSlot);
    ASSERT_NE(gen, nullptr);
    TUniForm* card = TUniForm::CreateEx();
    BuildUniFormLayout(card, gen);
    // Each of these settings fields must have a line edit in Password echo mode.
    for (const char* key : { "DaDataOwnAPIKey", "WebApiKey", "AttachedFilesExternalServerYandexDiskToken" }) {
        SCOPED_TRACE(key);
        TQelField* field = gen->FieldByName(QLatin1String(key));
        ASSERT_NE(field, nullptr);
        QLineEdit* edit = EditOf(card, field);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    }
    delete card;
}
