/*
 * Gtest cases drive the person card (a TPersonForm inside its TEditForm) through the same add and
 * edit entry points the program uses, then read the stored clients record back to check what was
 * kept. The fixture swaps in a session whose write rights can be denied item by item, a
 * keyboard-modifier query the card consults, and a dictionary resource root, and puts each back in
 * TearDown. Each case opens the database, adds or edits a record, finds the visible card by
 * scanning top-level widgets, and drives its editors. It then closes the card either with OK,
 * which must destroy it, or with ForceClose followed by Settle so that deferred deletions finish
 * before the next step. Confirmations land in Box, whose Answer scripts the reply, and modal
 * pickers are answered by WhenModal or OnDialog callbacks installed before the click that opens
 * them.
 */
#include "bookings/unPersonForm.h"

#include "BookingsTestSupport.h"
#include "bookings/unPersonIdentity.h"
#include "card/unEditForm.h"
#include "card/unEditFormTabStrip.h"
#include "card/unFieldAdditsForm.h"
#include "card/unImageSubForm.h"
#include "card/unRefsSubForm.h"
#include "card/unSuggestions.h"
#include "common/cuShellServices.h"
#include "controls/baEdits.h"
#include "controls/baScreen.h"
#include "controls/unWrapFieldRows.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelValueFormats.h"
#include "lists/unGridForm.h"
#include "lists/unGridSubForm.h"
#include "model/unDict.h"
#include "model/unModelTables.h"
#include "model/unPersons.h"
#include "shell_base/ShellTestSupport.h"
#include "support/DialogScript.h"
#include "support/InterfaceLanguage.h"
#include "support/TestUtils.h"
#include <QPlainTextEdit>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Module numbers handed to Db->SetEnabledModules next to ModuleClients. The default set in Open
// leaves out ModuleReader, so the reader button needs both this module and a scanner factory.
constexpr int ModuleForeignGuests = 22;
constexpr int ModuleReader = 29;

// The bookings session with contact rights that can be taken away.
class TPersonSession : public TBookingsSession
{
public:
    // Item names, such as "Clients.Contact", for which HasWriteAccess answers false. Every other
    // item keeps write access, and an empty list means full rights.
    QStringList DeniedWrite;
    using TBookingsSession::HasWriteAccess;
    // Only this one-argument overload is replaced; the using-declaration above keeps the base
    // class's other HasWriteAccess overloads visible instead of hidden.
    bool HasWriteAccess(const QString& AItemName) const override { return !DeniedWrite.contains(AItemName); }
};

// A driver that never reads: only there so that the reader button shows.
class TIdleScanner : public TCustomPassportScanner
{
protected:
    // Returned by the factory lambdas in WhatTheCardShows and Pictures; with an empty DoScan, a
    // card built with it never reads anything.
    void DoScan() override { }
};

// Runs three rounds because a close can post a deletion that posts another. DeferredDelete events
// are sent explicitly since processEvents outside an event loop does not deliver them. OK relies
// on this to see the card's QPointer turn null.
void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class PersonFormTest : public BookingsFixture
{
protected:
    void SetUp() override
    {
        BookingsFixture::SetUp();
        // Routes the table layer's user-session lookup to the fixture's Session, so DeniedWrite
        // and ClientsWriteAddits reach the card.
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &Session; };
        // Keeps the query that was installed before, to be restored in TearDown. The card calls
        // the lambda, so a case sets Modifiers (for example Shift) before calling Add.
        FModifiersBefore = SetPersonFormModifiersQuery([this] { return Modifiers; });
        SetDictResourceRoot(TestDataPath(QStringLiteral("dict")));
    }
    void TearDown() override
    {
        // Restores the fixture's hooks before the base TearDown closes the database.
        SetPersonFormModifiersQuery(FModifiersBefore);
        // A scanner factory set by one case must not reach the next one.
        SetPassportScannerFactory(nullptr);
        // Closes any card left open, for example after a failed ASSERT, before the database goes
        // away; Settle then lets the deletions run.
        CloseUserSessionForms(true);
        Settle();
        SetDictResourceRoot(QString());
        BookingsFixture::TearDown();
    }

    void Open(QList<int> AModules = { ModuleClients, BookingsModuleCompanyPersons, ModuleForeignGuests })
    {
        // Session.Db can only be set after this call, since Db exists only once the database is
        // open.
        OpenDataBase(true);
        Session.Db = Db.get();
        Session.ReadOrders = UserSession.ReadOrders;
        // WhatTheCardShows and TheRequisitesTabFitsTheCard call Open once per case after
        // CloseDataBase, so each case gets its own module set.
        Db->SetEnabledModules(AModules);
    }

    // The person card open now (the last one shown).
    static TPersonForm* OpenPerson()
    {
        // Keeps the last visible match in topLevelWidgets order and returns nullptr if no person
        // card is showing, so callers ASSERT_NE on the result.
        TPersonForm* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* card = qobject_cast<TEditForm*>(widget); card && card->isVisible())
                if (auto* person = qobject_cast<TPersonForm*>(card->SatelliteForm()))
                    found = person;
        return found;
    }

    TPersonForm* Add(TAddFormParams AParams = {})
    {
        // A default-constructed TAddFormParams has no table; the clients table is used then.
        if (!AParams.Table)
            AParams.Table = Clients;
        // The call's result is expected to be false. The card it leaves open is then found through
        // OpenPerson, not taken from the call.
        EXPECT_FALSE(PersonFormExecuteAdd(AParams, QStringLiteral("Добавление клиента")));
        return OpenPerson();
    }
    TPersonForm* Edit(const TID& AID, TQelTable* ATable = nullptr)
    {
        // The call's result is ignored; the card is looked up afterwards, and nullptr means none
        // opened.
        PersonFormExecuteEdit(
            TEditFormParams::Create(ATable ? ATable : Clients, AID), QStringLiteral("Клиент"));
        return OpenPerson();
    }
    void OK(TPersonForm* AForm)
    {
        // The QPointer turns null once the card is deleted, so the check after Settle proves that
        // OK both saved and freed the card. When a refusal or a prompt answered No keeps the card
        // open, the cases click OKButton themselves and check OpenPerson instead.
        QPointer<TEditForm> card = AForm->EditForm();
        card->OKButton()->click();
        Settle();
        EXPECT_TRUE(card.isNull());
    }

    QString Field(const TID& AID, TQelField* AField)
    {
        // Reads through a read bracket. An unknown ID or an empty or null value gives an empty
        // string. Other values come as file text, so booleans compare as "0" or "1".
        TReadBracket read(Clients);
        QString text;
        if (Clients->Locate(AID))
            text = AField->AsVariant().IsEmptyOrNull() ? QString() : AField->AsVariant().ToFileText();
        read.End();
        return text;
    }
    void SetField(const TID& AID, TQelField* AField, const Variant& AValue)
    {
        // Writes one field outside any card with Locate, Edit and Post inside an update bracket.
        // The cases use it to prepare records before the card opens.
        TUpdateBracket update(Clients);
        ASSERT_TRUE(Clients->Locate(AID));
        Clients->Edit();
        AField->SetAsVariant(AValue);
        Clients->Post();
        update.End();
    }

    // As typed (key clicks only carry ASCII text).
    static void Type(QLineEdit* AEdit, const QString& AText)
    {
        // setText alone never emits textEdited, so that signal is sent by hand; handlers of user
        // edits then run as if the text had been typed.
        AEdit->setFocus();
        AEdit->setText(AText);
        emit AEdit->textEdited(AEdit->text());
    }

    // Returned to the table layer by the hook set in SetUp; cases fill DeniedWrite or
    // ClientsWriteAddits on it.
    TPersonSession Session;
    // Read by the card through the modifier query installed in SetUp; Qt::ShiftModifier keeps
    // initial values as given.
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
    // Records the text, caption and flags of each confirmation, and supplies Answer as the reply,
    // as the cases read it.
    TBookingsBox Box;

private:
    TKeyboardModifiersQuery FModifiersBefore;
};

// ---------------------------------------------------------------------------

TEST_F(PersonFormTest, AddingAPersonStoresThePhoneAsDigits)
{
    Open();
    // Each committed record adds one data file, so the count is taken before the add and compared
    // afterwards.
    const int files = int(DataFiles().size());
    TPersonForm* form = Add();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->EditForm()->windowTitle().trimmed(), QStringLiteral("Добавление клиента"));
    // A new person starts in the short Russian phone form with its masked editor.
    EXPECT_EQ(form->PhoneFormat(), pfRussiaShort);
    EXPECT_EQ(form->cePhone->EditMask(), QStringLiteral("!\\(999\\)000-00-00;1;_"));
    Type(form->ceName, QStringLiteral("Иванов Иван"));
    form->cePhone->setFocus();
    // Cursor at place 0, so the ten digits fill the mask from its first place: "9123456789" shows
    // as "(912)345-67-89".
    form->cePhone->setCursorPosition(0);
    QTest::keyClicks(form->cePhone, QStringLiteral("9123456789"));
    EXPECT_EQ(form->cePhone->Text(), QStringLiteral("(912)345-67-89"));
    const TID id = form->EditForm()->RecordID();
    OK(form);
    ASSERT_EQ(int(DataFiles().size()), files + 1);
    EXPECT_TRUE(AllActions().contains(QStringLiteral("Clients.Add")));
    // Only the digits are stored, and FullPhoneSpecified reads "0" for the short form.
    EXPECT_EQ(Field(id, Clients->Phone), QStringLiteral("9123456789"));
    EXPECT_EQ(Field(id, Clients->FullPhoneSpecified), QStringLiteral("0"));

    form = Edit(id);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->EditForm()->windowTitle().startsWith(QStringLiteral("Клиент")));
    EXPECT_EQ(form->cePhone->Text(), QStringLiteral("(912)345-67-89"));
    EXPECT_EQ(form->cePhone->EditMask(), QStringLiteral("!\\(999\\)000-00-00;1;_"));
    // Backspace on a phone without digits clears it and keeps the mask.
    form->cePhone->SetText(QString());
    QTest::keyClick(form->cePhone, Qt::Key_Backspace);
    // After Backspace the text may still hold the mask's literals; only the absence of digits is
    // required.
    EXPECT_FALSE(ContainsDigits(form->cePhone->Text()));
    EXPECT_EQ(form->cePhone->EditMask(), QStringLiteral("!\\(999\\)000-00-00;1;_"));
    OK(form);
    // A phone without digits is stored as empty.
    EXPECT_EQ(Field(id, Clients->Phone), QString());
}

// What is typed into the phone editor is what is kept: a click anywhere
// right of the empty mask (clear of its button) still fills the mask from
// its first place, in the person's and in the organisation's card; a
// number typed with a foreign country code keeps its "+" and every digit,
// in the international form that holds it or else in the free form.
TEST_F(PersonFormTest, TypedPhonesKeepEveryDigit)
{
    Open();
    // Typed is sent as key clicks; Shown, Format and the editor's mask are checked after focus
    // leaves; Stored and Full are the Phone and FullPhoneSpecified fields as file text.
    struct TCase
    {
        const char* Name;
        bool Company;
        QString Typed;
        QString Shown;
        TPhoneFormat Format;
        QString Stored;
        QString Full;
    };
    const QString german = QStringLiteral("+49301234567");
    // For example, "+12125551234" picks pfExt and is stored as shown, with Full "1".
    // "+79161234567" drops its country code into the short form "(916)123-45-67" and is stored as
    // "9161234567" with Full "0". The German number fits no mask and falls to pfFree.
    const TCase cases[] = {
        { "person", false, QStringLiteral("9161234567"), QStringLiteral("(916)123-45-67"), pfRussiaShort,
            QStringLiteral("9161234567"), QStringLiteral("0") },
        { "organisation", true, QStringLiteral("4951234567"), QStringLiteral("(495)123-45-67"), pfRussiaShort,
            QStringLiteral("4951234567"), QStringLiteral("0") },
        { "German number: free form", false, german, german, pfFree, german, QStringLiteral("1") },
        { "USA", false, QStringLiteral("+12125551234"), QStringLiteral("+1(212)555-12-34"), pfExt,
            QStringLiteral("+1(212)555-12-34"), QStringLiteral("1") },
        { "Britain", false, QStringLiteral("+442071234567"), QStringLiteral("+44(207)123-45-67"), pf23,
            QStringLiteral("+44(207)123-45-67"), QStringLiteral("1") },
        { "Ukraine", false, QStringLiteral("+380441234567"), QStringLiteral("+380(44)123-45-67"), pf32,
            QStringLiteral("+380(44)123-45-67"), QStringLiteral("1") },
        { "Russia with +7", false, QStringLiteral("+79161234567"), QStringLiteral("(916)123-45-67"),
            pfRussiaShort, QStringLiteral("9161234567"), QStringLiteral("0") },
        { "organisation, German number", true, german, german, pfFree, german, QStringLiteral("1") },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAddFormParams params = TAddFormParams::Create(Clients);
        if (c.Company)
            params.AddInitialValue(Clients->IsCompany, true);
        TPersonForm* form = Add(params);
        ASSERT_NE(form, nullptr);
        TEditForm* card = form->EditForm();
        // The card must be the active window, otherwise the mouse click and key clicks do not
        // reach the focused editor.
        card->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(card));
        Type(form->ceName, c.Company ? QStringLiteral("ООО Ромашка") : QStringLiteral("Müller Hans"));
        TComEdit* phone = form->cePhone;
        phone->setFocus();
        // Right of the mask, left of the button.
        const QPoint click(phone->CurrentLayout().Button.Left - 6, phone->height() / 2);
        QTest::mouseClick(phone, Qt::LeftButton, Qt::NoModifier, click);
        QTest::keyClicks(phone, c.Typed);
        // Leaving the editor settles the form.
        form->ceName->setFocus();
        EXPECT_EQ(phone->Text(), c.Shown);
        EXPECT_EQ(form->PhoneFormat(), c.Format);
        EXPECT_EQ(phone->EditMask(), PhoneFormatMask(c.Format));
        // The picture is taken only for the German person, and only when QUORVIN_PICTURES is set
        // in the environment.
        if (c.Typed == german && !c.Company && !qEnvironmentVariableIsEmpty("QUORVIN_PICTURES")) {
            EXPECT_TRUE(card->grab().save(QDir(QCoreApplication::applicationDirPath())
                                              .filePath(QStringLiteral("person-card-foreign-phone.png"))));
        }
        const TID id = card->RecordID();
        OK(form);
        EXPECT_EQ(Field(id, Clients->Phone), c.Stored);
        EXPECT_EQ(Field(id, Clients->FullPhoneSpecified), c.Full);
    }
    // A "+" typed and taken back brings the short Russian form again.
    TPersonForm* form = Add();
    ASSERT_NE(form, nullptr);
    form->cePhone->setFocus();
    // A lone "+" switches to the free form and shows just "+".
    QTest::keyClick(form->cePhone, Qt::Key_Plus, Qt::NoModifier);
    EXPECT_EQ(form->PhoneFormat(), pfFree);
    EXPECT_EQ(form->cePhone->Text(), QStringLiteral("+"));
    QTest::keyClick(form->cePhone, Qt::Key_Backspace);
    EXPECT_EQ(form->PhoneFormat(), pfRussiaShort);
    EXPECT_EQ(form->cePhone->EditMask(), PhoneFormatMask(pfRussiaShort));
    // ForceClose leaves without saving, so the unsaved card writes nothing.
    form->EditForm()->ForceClose();
    Settle();
}

TEST_F(PersonFormTest, InitialValuesAreNormalisedUnlessShiftIsHeld)
{
    Open();
    // Name is the initial value and Shown is what ceName must show; Male is the expected state of
    // rbMale.
    struct Case
    {
        bool Company;
        Qt::KeyboardModifiers Modifiers;
        QString Name;
        QString Shown;
        bool Male;
    };
    // Without modifiers a person's name is capitalised word by word ("иванов и.и. ООО" becomes
    // "Иванов И.И. ООО"). With Shift held it stays as given, and an organisation's name stays as
    // given as well.
    const Case cases[] = {
        { false, Qt::NoModifier, QStringLiteral("иванов и.и. ООО"), QStringLiteral("Иванов И.И. ООО"),
            false },
        { false, Qt::ShiftModifier, QStringLiteral("иванов и.и. ООО"), QStringLiteral("иванов и.и. ООО"),
            false },
        { true, Qt::NoModifier, QStringLiteral("ооо ромашка"), QStringLiteral("ооо ромашка"), false },
        { false, Qt::NoModifier, QStringLiteral("петров иван"), QStringLiteral("Петров Иван"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        // The card reads this through the fixture's modifier query while it applies the initial
        // values.
        Modifiers = c.Modifiers;
        TAddFormParams params = TAddFormParams::Create(Clients);
        if (c.Company)
            params.AddInitialValue(Clients->IsCompany, true);
        params.AddInitialValue(Clients->Name(), c.Name);
        // Given in a full international form; the card keeps it as pfExt in every case.
        params.AddInitialValue(Clients->Phone, QStringLiteral("+7(916)123-45-67"));
        TPersonForm* form = Add(params);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->IsCompany(), c.Company);
        EXPECT_EQ(form->ceName->Text(), c.Shown);
        EXPECT_EQ(form->rbMale->isChecked(), c.Male);
        // The phone in a full format stays as given.
        EXPECT_EQ(form->PhoneFormat(), pfExt);
        EXPECT_EQ(form->cePhone->Text(), QStringLiteral("+7(916)123-45-67"));
        form->EditForm()->ForceClose();
        Settle();
    }
}

TEST_F(PersonFormTest, WhatTheCardShows)
{
    struct Case
    {
        // Name and the inputs up to ScannerFactory set up a case; the flags after the
        // "expectations" comment are compared with the card's visibility and read-only states.
        const char* Name;
        bool Company;
        QList<int> Modules;
        bool Editing;
        QStringList Denied;
        bool ScannerFactory;
        // expectations
        bool Gender, Birthday, Agreement, Fax, Website, Foreign, Reader, PhoneReadOnly, BirthdayReadOnly,
            NotesReadOnly;
        bool ConvertItem;
    };
    const QList<int> all { ModuleClients, BookingsModuleCompanyPersons, ModuleForeignGuests, ModuleReader };
    const QList<int> bare { ModuleClients };
    // For example, "person adding" denies Clients.Contact, yet phone and e-mail stay editable
    // while adding. "person editing without rights" makes phone, e-mail, birthday and notes
    // read-only. "organisation" hides gender, birthday and the agreement box and shows fax and
    // website.
    const Case cases[] = {
        { "person adding", false, all, false, { QStringLiteral("Clients.Contact") }, true, true, true, true,
            false, false, true, true, false, false, false, true },
        { "person editing without rights", false, all, true,
            { QStringLiteral("Clients.Contact"), QStringLiteral("Clients.Birthday"),
                QStringLiteral("Clients.Notes") },
            true, true, true, true, false, false, true, true, true, true, true, true },
        { "person, bare modules", false, bare, true, {}, true, true, true, true, false, false, false, false,
            false, false, false, false },
        { "person, no driver", false, all, true, {}, false, true, true, true, false, false, true, false,
            false, false, false, true },
        { "organisation", true, all, true, { QStringLiteral("Clients.Contact") }, true, false, false, false,
            true, true, false, false, true, false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case reopens the database with its own modules and closes it at the end of the
        // loop.
        Open(c.Modules);
        Session.DeniedWrite = c.Denied;
        // Without a factory there is no scanner, so the reader button stays hidden even when
        // ModuleReader is enabled.
        SetPassportScannerFactory(c.ScannerFactory
                ? TPassportScannerFactory([] { return std::make_unique<TIdleScanner>(); })
                : nullptr);
        const TID id = AddClient(QStringLiteral("Тестов Тест"), c.Company);
        TPersonForm* form = nullptr;
        if (c.Editing)
            form = Edit(id);
        else {
            TAddFormParams params = TAddFormParams::Create(Clients);
            if (c.Company)
                params.AddInitialValue(Clients->IsCompany, true);
            form = Add(params);
        }
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->lbName->text(),
            c.Company ? QStringLiteral("Наименование организации") : QStringLiteral("ФИО"));
        EXPECT_EQ(!form->rbMale->isHidden(), c.Gender);
        EXPECT_EQ(!form->ceBirthday->isHidden(), c.Birthday);
        EXPECT_EQ(!form->cbPersonalDataAgreement->isHidden(), c.Agreement);
        EXPECT_EQ(!form->ceFax->isHidden(), c.Fax);
        EXPECT_EQ(!form->edWebsite->isHidden(), c.Website);
        EXPECT_EQ(!form->cbForeign->isHidden(), c.Foreign);
        EXPECT_EQ(form->FForeignTab != nullptr, c.Foreign);
        EXPECT_EQ(!form->btPassportScanner->isHidden(), c.Reader);
        EXPECT_EQ(form->PassportScanner() != nullptr, c.Reader);
        // Without the reader button, the name editor stretches to where the button's right edge
        // lies.
        if (!c.Reader) {
            EXPECT_EQ(form->ceName->geometry().right(), form->btPassportScanner->geometry().right());
        }
        // The e-mail editor follows the same Contact right as the phone, hence the same
        // expectation.
        EXPECT_EQ(form->cePhone->isReadOnly(), c.PhoneReadOnly);
        EXPECT_EQ(form->ceEmail->isReadOnly(), c.PhoneReadOnly);
        if (c.Birthday) {
            EXPECT_EQ(form->ceBirthday->isReadOnly(), c.BirthdayReadOnly);
        }
        EXPECT_EQ(static_cast<QPlainTextEdit*>(form->pnNotes)->isReadOnly(), c.NotesReadOnly);
        // The convert menu item exists only with BookingsModuleCompanyPersons. It is disabled for
        // an organisation and comes first in the record's More menu.
        EXPECT_EQ(
            form->FConvertToCompanyMenuItem != nullptr, c.Modules.contains(BookingsModuleCompanyPersons));
        if (form->FConvertToCompanyMenuItem) {
            EXPECT_EQ(form->FConvertToCompanyMenuItem->isEnabled(), !c.Company);
            EXPECT_EQ(form->EditForm()->RecordMoreMenu()->actions().first(), form->FConvertToCompanyMenuItem);
        }
        // The orders tab appears only on editing, since a record being added has no orders.
        EXPECT_EQ(form->FClientOrdersTab != nullptr, c.Editing);
        EXPECT_NE(form->FClientTab, nullptr);
        // The call and e-mail buttons are expected hidden in every case.
        EXPECT_FALSE(form->btPhoneCall->isVisible());
        EXPECT_FALSE(form->btEmail->isVisible());
        form->EditForm()->ForceClose();
        Settle();
        CloseDataBase();
    }
}

TEST_F(PersonFormTest, AnotherPersonsTableGetsNoClientParts)
{
    // The entry points called directly on the own companies table: the card
    // builds without the clients-only parts.
    Open();
    // The own companies table is reached through its slot; the cast fails if that table is not a
    // TCustomExtPersonsTable.
    auto* own = dynamic_cast<TCustomExtPersonsTable*>(Db->Table(&OwnCompaniesTableSlot));
    ASSERT_NE(own, nullptr);
    // Paired with the DecRefCount after the loop, around the cards opened on this table.
    own->IncRefCount();
    // Tried once as a person and once as an organisation.
    for (bool company : { false, true }) {
        SCOPED_TRACE(company);
        TAddFormParams params = TAddFormParams::Create(own);
        if (company)
            params.AddInitialValue(own->IsCompany, true);
        TPersonForm* form = Add(params);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->IsCompany(), company);
        // The agreement box, the orders tab and the blacklist part belong to clients only.
        EXPECT_TRUE(form->cbPersonalDataAgreement->isHidden());
        EXPECT_EQ(form->FClientOrdersTab, nullptr);
        EXPECT_EQ(form->FBlackList, nullptr);
        form->EditForm()->ForceClose();
        Settle();
    }
    own->DecRefCount();
}

TEST_F(PersonFormTest, RelationsAreSharedAndTakenAwayOnBothSides)
{
    // Records marked M1 may not be written.
    Session.ClientsWriteAddits = std::make_unique<TAccessItemAddits>();
    Session.ClientsWriteAddits->SetExceptMark(QStringLiteral("M1"));
    Open();
    const TID anna = AddClient(QStringLiteral("Анна"));
    const TID boris = AddClient(QStringLiteral("Борис"));
    // The relation is written on Anna alone; the card of Boris must still show it.
    SetField(anna, Clients->Relations, IDsToCommaText({ boris }));
    SetField(anna, Clients->Marks(), IDsToCommaText({ QStringLiteral("M1") }));

    // Boris's card shows the relation entered on Anna.
    TPersonForm* form = Edit(boris);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->FRelations, nullptr);
    EXPECT_EQ(form->FRelations->Value(), TIDs({ anna }));
    // Removing row 0 takes the relation off, which also requires writing Anna's record.
    form->FRelations->Delete({ 0 });

    // Without the write right on Anna nothing is written.
    {
        // The first OK is refused: no file is written, Anna keeps the relation and a message is
        // shown.
        const QStringList before = DataFiles();
        form->EditForm()->OKButton()->click();
        Settle();
        EXPECT_EQ(DataFiles(), before);
        EXPECT_EQ(Field(anna, Clients->Relations), boris);
        EXPECT_FALSE(Box.Texts.isEmpty());
    }
    // The refused OK leaves the card open.
    ASSERT_NE(OpenPerson(), nullptr);
    // Clearing the mark restores the write right on Anna, so the next OK removes the relation on
    // both records.
    SetField(anna, Clients->Marks(), Variant::Null());
    OK(form);
    EXPECT_EQ(Field(anna, Clients->Relations), QString());
    EXPECT_EQ(Field(boris, Clients->Relations), QString());
}

TEST_F(PersonFormTest, OrganisationFaxInTheFreeForm)
{
    Open();
    TAddFormParams params = TAddFormParams::Create(Clients);
    params.AddInitialValue(Clients->IsCompany, true);
    TPersonForm* form = Add(params);
    ASSERT_NE(form, nullptr);
    Type(form->ceName, QStringLiteral("ООО Ромашка"));
    // Four masked forms plus the free form, which sits at index 4.
    EXPECT_EQ(form->ceFax->Items(),
        QStringList({ QStringLiteral("(000)000-00-00"), QStringLiteral("+0(000)000-00-00"),
            QStringLiteral("+00(000)000-00-00"), QStringLiteral("+000(00)000-00-00"),
            QStringLiteral("(свободная форма)") }));
    form->ceFax->setFocus();
    form->ceFax->SetDroppedDown(true);
    ASSERT_TRUE(form->ceFax->DroppedDown());
    // Row 4 is the free form; CloseUp(true) accepts the row as if the user chose it.
    form->ceFax->PopupList()->setCurrentRow(4);
    form->ceFax->CloseUp(true);
    EXPECT_EQ(form->FaxFormat(), pfFree);
    // The free form has no mask and starts empty, so any text, here "доб. 12", is accepted.
    EXPECT_EQ(form->ceFax->EditMask(), QString());
    EXPECT_EQ(form->ceFax->Text(), QString());
    Type(form->ceFax, QStringLiteral("доб. 12"));
    const TID id = form->EditForm()->RecordID();
    OK(form);
    EXPECT_EQ(Field(id, Clients->Fax), QStringLiteral("доб. 12"));
    // The free form stores FullFaxSpecified as "1".
    EXPECT_EQ(Field(id, Clients->FullFaxSpecified), QStringLiteral("1"));
    EXPECT_EQ(Field(id, Clients->IsCompany), QStringLiteral("1"));
}

TEST_F(PersonFormTest, SameAddressFollowsTheRegistration)
{
    Open();
    TPersonForm* form = Add();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->FSameAddr, nullptr);
    Type(form->ceName, QStringLiteral("Адресов Адрес"));
    // Index 3 is the city in both address sets: FYAddrEditors holds the legal address and
    // FLAddrEditors the actual one, as the labels in TheRequisitesTabFitsTheCard show.
    TComEdit* yCity = form->FYAddrEditors.Edits[3];
    TComEdit* lCity = form->FLAddrEditors.Edits[3];
    ASSERT_TRUE(yCity && lCity);
    // Checking the box disables the actual address and copies each legal edit into it.
    form->FSameAddr->CheckBox()->click();
    EXPECT_TRUE(form->FSameAddr->CheckBox()->isChecked());
    EXPECT_FALSE(lCity->isEnabled());
    Type(yCity, QStringLiteral("Казань"));
    EXPECT_EQ(lCity->Text(), QStringLiteral("Казань"));
    // Unchecking stops the copying; the actual city keeps the last copied "Казань" and becomes
    // editable again.
    form->FSameAddr->CheckBox()->click();
    Type(yCity, QStringLiteral("Уфа"));
    EXPECT_EQ(lCity->Text(), QStringLiteral("Казань"));
    EXPECT_TRUE(lCity->isEnabled());
    const TID id = form->EditForm()->RecordID();
    OK(form);
    // Shown again: the addresses differ, so the box stays clear.
    form = Edit(id);
    EXPECT_FALSE(form->FSameAddr->CheckBox()->isChecked());
    form->FLAddrEditors.Edits[3]->SetText(QStringLiteral("Уфа"));
    // Activating compares the two addresses again, and now that they match, the box is checked.
    form->Activating();
    EXPECT_TRUE(form->FSameAddr->CheckBox()->isChecked());
}

TEST_F(PersonFormTest, WithoutTheContactRightExtraPhonesWriteNothing)
{
    Open();
    const TID id = AddClient(QStringLiteral("Петров"));
    SetField(id, Clients->Phone, QStringLiteral("9123456789"));
    // Only Clients.Contact is denied, which covers the phone and the extra phones.
    Session.DeniedWrite = QStringList { QStringLiteral("Clients.Contact") };
    TPersonForm* form = Edit(id);
    ASSERT_NE(form, nullptr);
    bool readOnly = false;
    // Installed before PhoneButtonClick, which opens the extra phones dialog; the callback records
    // whether row 0 is read-only and then accepts.
    OnDialog<TFieldAdditsForm>([&](TFieldAdditsForm* AForm) {
        readOnly = AForm->Items(0).ValueEdit->isReadOnly();
        // The dialog keeps extra rows editable; the card takes nothing.
        AForm->Items(0).NotesEdit->setText(QStringLiteral("note"));
        AForm->done(mrOk);
    });
    // Both checks that follow rely on the callback above having run while this call was open.
    form->PhoneButtonClick();
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(form->AdditPhones().isEmpty());
    const QStringList before = DataFiles();
    OK(form);
    EXPECT_EQ(Field(id, Clients->AdditPhones), QString());
    EXPECT_EQ(Field(id, Clients->Phone), QStringLiteral("9123456789"));

    // With the right the dialog's answer is stored.
    Session.DeniedWrite.clear();
    form = Edit(id);
    OnDialog<TFieldAdditsForm>([&](TFieldAdditsForm* AForm) {
        AForm->AddClick();
        QTest::keyClicks(AForm->Items(1).ValueEdit, QStringLiteral("9161234567"));
        AForm->done(mrOk);
    });
    form->PhoneButtonClick();
    EXPECT_FALSE(form->AdditPhones().isEmpty());
    OK(form);
    // The extra phone is stored in its masked form, "(916)123-45-67".
    EXPECT_TRUE(Field(id, Clients->AdditPhones).contains(QStringLiteral("(916)123-45-67")));
}

TEST_F(PersonFormTest, AWrongSnilsAsksAndNoWritesNothing)
{
    Open();
    const TID id = AddClient(QStringLiteral("Сидоров"));
    TPersonForm* form = Edit(id);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->FSNILS, nullptr);
    EXPECT_EQ(form->FSNILS->EditMask(), QStringLiteral("000\\-000\\-000 00;1;_"));
    // The card judges this SNILS wrong, so OK asks before saving.
    form->FSNILS->Edit()->SetText(QStringLiteral("123-456-789 65"));
    emit form->FSNILS->Edit()->textEdited(form->FSNILS->Edit()->text());
    const QStringList before = DataFiles();
    // Answering No cancels the save and leaves the card open.
    Box.Answer = IDNO;
    form->EditForm()->OKButton()->click();
    Settle();
    ASSERT_EQ(Box.Texts.size(), 1);
    EXPECT_EQ(Box.Texts[0], QStringLiteral("Некорректно введено значение СНИЛС.\r\n\r\nПродолжить?"));
    EXPECT_EQ(Box.Captions[0], QStringLiteral("Подтверждение"));
    // A Yes/No question with a warning icon, and the second button, No, as the default.
    EXPECT_EQ(Box.Flags[0], unsigned(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    EXPECT_EQ(DataFiles(), before);
    ASSERT_NE(OpenPerson(), nullptr);
    // With Yes the number is stored exactly as typed.
    Box.Answer = IDYES;
    OK(form);
    EXPECT_EQ(Field(id, Clients->SNILS), QStringLiteral("123-456-789 65"));
    // A right number asks nothing; no digits clear it.
    form = Edit(id);
    // An empty SNILS raises no question and clears the stored value, so the count of questions
    // stays at one from the first save.
    form->FSNILS->Edit()->SetText(QString());
    emit form->FSNILS->Edit()->textEdited(form->FSNILS->Edit()->text());
    OK(form);
    EXPECT_EQ(Box.Texts.size(), 2) << "asked again at the second OK only";
    EXPECT_EQ(Field(id, Clients->SNILS), QString());
}

// Chooses the dictionary record of the name in the selection dialog.
void ChooseInDialog(const QString& AName)
{
    // WhenModal runs on the next modal window, so this is called before the click that opens the
    // picker. It finds the record by its name field in the grid's dictionary and selects it, or
    // fails the case and closes the dialog when the name is absent.
    WhenModal([AName](QWidget* AModal) {
        auto* grid = dynamic_cast<TGridForm*>(AModal);
        auto* dict = grid ? dynamic_cast<TNameDict*>(grid->GridSubForm()->Table()) : nullptr;
        TID id;
        if (dict) {
            TReadBracket read(dict);
            if (dict->Locate1(dict->NameField(), AName))
                id = dict->Cur();
            read.End();
        }
        if (id.isEmpty()) {
            ADD_FAILURE() << "no record " << AName.toStdString();
            AModal->close();
            return;
        }
        grid->GridSubForm()->SetSelectedIDs({ id });
        grid->btOK->click();
    });
}

TEST_F(PersonFormTest, PickersFillNamesAndCodes)
{
    Open();
    TPersonForm* form = Add();
    ASSERT_NE(form, nullptr);
    QString code;
    // Checks the test dictionary first, so a later mismatch points at the card rather than the
    // data.
    ASSERT_TRUE(
        OfficialOrganFMSDict()->GetFMSCodeByName(QStringLiteral("Отделом \"Центральный\" района"), code));
    EXPECT_EQ(code, QStringLiteral("000-001"));
    ChooseInDialog(QStringLiteral("Отделом \"Центральный\" района"));
    // The picker fills the authority's name and its code together.
    form->GivenByButtonClick();
    EXPECT_EQ(form->ceGivenBy->Text(), QStringLiteral("Отделом \"Центральный\" района"));
    EXPECT_EQ(form->edGivenByCode->Text(), QStringLiteral("000-001"));

    ChooseInDialog(QStringLiteral("Пункт второй"));
    form->VisitKPPNameButtonClick();
    // The KPP editors exist as checked here once the picker has been used; the code "0000002"
    // comes from the chosen record.
    ASSERT_NE(form->FVisitKPPName, nullptr);
    EXPECT_EQ(form->FVisitKPPName->Edit()->Text(), QStringLiteral("Пункт второй"));
    EXPECT_EQ(form->FVisitKPPCode->Edit()->Text(), QStringLiteral("0000002"));

    // A listed authority without a code writes its empty code.
    ChooseInDialog(QStringLiteral("Отделом без кода"));
    form->GivenByButtonClick();
    EXPECT_EQ(form->ceGivenBy->Text(), QStringLiteral("Отделом без кода"));
    EXPECT_EQ(form->edGivenByCode->Text(), QString());
}

// The citizenship picker of an English computer shows and searches the
// English names; the card stores the Russian name, which a Russian
// computer reads and picks as before.
TEST_F(PersonFormTest, CitizenshipPickedInEnglishIsStoredByTheRussianName)
{
    SetDictResourceRoot(QString()); // the shipped list
    Open();
    TID id;
    {
        // Held for this block, so the add runs under English and the later edit under the
        // fixture's language.
        TInterfaceLanguage english(LangEnglishUS);
        TPersonForm* form = Add();
        ASSERT_NE(form, nullptr);
        Type(form->ceName, QStringLiteral("Müller Hans"));
        TCountryDict* countries = CountryDict();
        bool englishShown = false;
        bool russianShown = true;
        TIDs found;
        // Checks that the grid shows the English name column and hides the Russian one. It then
        // filters on "Germ", selects every visible match (exactly one is expected) and accepts.
        WhenModal([&](QWidget* AModal) {
            auto* grid = dynamic_cast<TGridForm*>(AModal);
            if (!grid) {
                ADD_FAILURE() << "no selection dialog";
                AModal->close();
                return;
            }
            TGridSubForm* sub = grid->GridSubForm();
            const TGridColumn* shown = sub->FieldToColumn(countries->EnglishNameField());
            const TGridColumn* stored = sub->FieldToColumn(countries->NameField());
            englishShown = shown && shown->Visible;
            russianShown = stored && stored->Visible;
            sub->SearchBox()->setText(QStringLiteral("Germ"));
            sub->ApplyWaitingFilter();
            found = sub->VisibleIDs();
            sub->SetSelectedIDs(found);
            grid->btOK->click();
        });
        form->NationalityButtonClick();
        EXPECT_TRUE(englishShown);
        EXPECT_FALSE(russianShown);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(form->ceNationality->Text(), QStringLiteral("Germany"));
        id = form->EditForm()->RecordID();
        OK(form);
    }
    // Although "Germany" was shown, the stored value is the Russian name.
    EXPECT_EQ(Field(id, Clients->Nationality), QStringLiteral("Германия"));

    TPersonForm* form = Edit(id);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ceNationality->Text(), QStringLiteral("Германия"));
    TIDs preselected;
    // The reopened picker must preselect the stored country; the callback records the selection
    // and closes without choosing.
    WhenModal([&](QWidget* AModal) {
        if (auto* grid = dynamic_cast<TGridForm*>(AModal))
            preselected = grid->GridSubForm()->SelectedIDs();
        AModal->close();
    });
    form->NationalityButtonClick();
    TCountryDict* countries = CountryDict();
    TReadBracket read(countries);
    // The preselection must equal the ID of the record named "Германия".
    ASSERT_TRUE(countries->Locate1(countries->NameField(), QStringLiteral("Германия")));
    EXPECT_EQ(preselected, TIDs { countries->Cur() });
    read.End();
    EXPECT_EQ(form->ceNationality->Text(), QStringLiteral("Германия"));
}

TEST_F(PersonFormTest, ACompanySuggestionFillsTheRequisites)
{
    Open();
    TAddFormParams params = TAddFormParams::Create(Clients);
    params.AddInitialValue(Clients->IsCompany, true);
    TPersonForm* form = Add(params);
    ASSERT_NE(form, nullptr);
    // A suggestion is built by hand, so no lookup service is involved.
    TCompanySuggestionItem item;
    item.Director = QStringLiteral("Иванов Иван Иванович");
    item.DirectorPost = QStringLiteral("Директор");
    item.INN = QStringLiteral("7701234567");
    item.OGRN = QStringLiteral("1027700000000");
    item.KPP = QStringLiteral("770101001");
    item.BIK = QStringLiteral("044525225");
    item.City = QStringLiteral("Москва");
    // The suggestion fills every requisite, and its city goes to the legal address's city editor
    // at index 3.
    form->NameSuggestionChosen(&item);
    EXPECT_EQ(form->FDirector->Value(), item.Director);
    EXPECT_EQ(form->FDirectorPost->Value(), item.DirectorPost);
    EXPECT_EQ(form->FINN->Value(), item.INN);
    EXPECT_EQ(form->FOGRN->Value(), item.OGRN);
    EXPECT_EQ(form->FKPP->Value(), item.KPP);
    EXPECT_EQ(form->FBIK->Value(), item.BIK);
    EXPECT_EQ(form->FYAddrEditors.Edits[3]->Text(), item.City);

    // Freeing the card while a suggestion task runs is clean.
    form->ceName->setFocus();
    Type(form->ceName, QStringLiteral("Ромашка"));
    // Starts the delayed-typing handling at once instead of waiting for its timer, so a lookup is
    // under way when the card is closed.
    form->ceName->OnDelayedTyping(form->ceName);
    form->EditForm()->ForceClose();
    Settle();
    EXPECT_EQ(OpenPerson(), nullptr);
}

TEST_F(PersonFormTest, ConvertingToAnOrganisation)
{
    Open();
    // The card reopened after the conversion is opened through ClientFormExecuteEdit.
    Clients->SetEditFormExecute(ClientFormExecuteEdit);
    const TID id = AddClient(QStringLiteral("Иванов ИП"));
    TPersonForm* form = Edit(id);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->FConvertToCompanyMenuItem, nullptr);
    const QStringList before = DataFiles();
    // With No nothing is written and the record stays a person.
    Box.Answer = IDNO;
    form->FConvertToCompanyMenuItem->trigger();
    EXPECT_EQ(Box.Texts.last(),
        QStringLiteral("Действительно преобразовать эту запись в организацию?\r\n\r\nОбратное преобразование "
                       "сделать нельзя."));
    EXPECT_EQ(Box.Captions.last(), QStringLiteral("Внимание"));
    EXPECT_EQ(DataFiles(), before);

    // With Yes exactly one file is written and the record becomes an organisation.
    Box.Answer = IDYES;
    form->FConvertToCompanyMenuItem->trigger();
    Settle();
    EXPECT_EQ(DataFiles().size(), before.size() + 1);
    EXPECT_EQ(Field(id, Clients->IsCompany), QStringLiteral("1"));
    // The conversion reopens the same record as an organisation card.
    TPersonForm* reopened = OpenPerson();
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->IsCompany());
    EXPECT_EQ(reopened->EditForm()->RecordID(), id);
}

TEST_F(PersonFormTest, TheOrdersTabListsOnlyThisClientsOrders)
{
    Open();
    const TID mine = AddClient(QStringLiteral("Мой"));
    const TID other = AddClient(QStringLiteral("Чужой"));
    {
        TUpdateBracket update(Orders);
        int n = 0;
        // Three orders, O1 to O3, with keys 100001 to 100003; O1 and O3 belong to "Мой" and O2 to
        // the other client.
        for (const TID& client : { mine, other, mine }) {
            Orders->AppendWithID(QStringLiteral("O%1").arg(++n));
            Orders->Key->SetValue(QStringLiteral("10000%1").arg(n));
            Orders->Clients->SetValue(TIDs { client });
            Orders->Post();
        }
        update.End();
    }
    TPersonForm* form = Edit(mine);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->FClientOrdersTab, nullptr);
    EXPECT_EQ(form->EditForm()->GetTabCaption(form->FClientOrdersTab), QStringLiteral("Заказы"));
    form->EditForm()->SetActiveTab(form->FClientOrdersTab);
    // The orders grid is expected as the card's first sub-table once its tab is active.
    TGridSubForm* grid = form->EditForm()->SubTables(0)->GridSubForm;
    ASSERT_NE(grid, nullptr);
    // Sorted, so the comparison does not depend on the grid's row order.
    const auto visible = [grid] {
        TIDs ids = grid->VisibleIDs();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const TIDs expected { QStringLiteral("O1"), QStringLiteral("O3") };
    // Polled for up to 10000 ms in case the grid fills after the tab becomes active.
    EXPECT_TRUE(QTest::qWaitFor([&] { return visible() == expected; }, 10000));
    EXPECT_EQ(visible(), expected);
}

// The organisation's requisites tab at the card's own size: every field of
// it, the addresses too, lies within the page, in either language.
TEST_F(PersonFormTest, TheRequisitesTabFitsTheCard)
{
    // Each language gets its own database, opened and closed inside the loop.
    for (const uint16_t language : { LangRussian, LangEnglishUS }) {
        SCOPED_TRACE(language);
        Localization().SetActiveLanguage(language);
        Open();
        const TID company = AddClient(QStringLiteral("ООО Ромашка"), true);
        TPersonForm* form = Edit(company);
        ASSERT_NE(form, nullptr);
        TEditForm* card = form->EditForm();
        // The card must fit the width of the monitor it stands on.
        const QRect screen = ScreenService()->MonitorRect(card->geometry().center());
        EXPECT_LE(card->width(), screen.width());
        // The requisites tab: the one holding the organisation's panel.
        TEditFormTabObject* tab = nullptr;
        // Keeps the last tab whose panel contains the organisation's panel.
        for (int i = 0; i < card->TabCount(); ++i)
            if (card->Tabs(i)->Panel()->isAncestorOf(form->pnCompany))
                tab = card->Tabs(i);
        ASSERT_NE(tab, nullptr);
        card->SetActiveTab(tab);
        // Settle lets the tab's layout run before the geometry is read.
        Settle();
        QWidget* page = tab->Panel();
        const QRect visible = page->rect();
        struct TChecked
        {
            const char* Name;
            QWidget* Widget;
        };
        const TChecked checked[] = {
            { "ИНН", form->FINN->Edit() },
            { "ОГРН", form->FOGRN->Edit() },
            { "КПП", form->FKPP->Edit() },
            { "ОКПО", form->FOKPO->Edit() },
            { "legal post index", form->FYAddrEditors.Edits[0] },
            { "legal address", form->FYAddrEditors.Edits[4] },
            { "actual city", form->FLAddrEditors.Edits[3] },
            { "actual address", form->FLAddrEditors.Edits[4] },
            { "bank", form->FBank->Edit() },
            { "correspondent account", form->FKS->Edit() },
        };
        for (const TChecked& c : checked) {
            ASSERT_NE(c.Widget, nullptr) << c.Name;
            EXPECT_TRUE(c.Widget->isVisibleTo(page)) << c.Name;
        }
        int seen = 0;
        // Skips hidden and empty widgets, scroll bars and their children, which lie outside the
        // page by design.
        for (QWidget* child : page->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(page) || child->size().isEmpty() || qobject_cast<QScrollBar*>(child)
                || (child->parentWidget() && qobject_cast<QScrollBar*>(child->parentWidget())))
                continue;
            // Each child's rectangle is taken in page coordinates, so it can be compared with the
            // page's own rectangle.
            const QRect rect(child->mapTo(page, QPoint(0, 0)), child->size());
            // Below the page's bottom is the vertical scrolling's business.
            const std::string name = std::string(child->metaObject()->className()) + ' '
                + child->objectName().toStdString() + ' ' + child->property("text").toString().toStdString();
            // Only the right and left edges are checked; the name, built from class, object name
            // and text, tells which widget failed.
            EXPECT_LE(rect.right(), visible.right()) << name << " is cut at the right";
            EXPECT_GE(rect.left(), visible.left()) << name;
            ++seen;
        }
        // More than 20 widgets must be seen, so an empty or unbuilt page cannot pass.
        EXPECT_GT(seen, 20);
        card->ForceClose();
        Settle();
        CloseDataBase();
    }
}

TEST_F(PersonFormTest, Pictures)
{
    // All modules, including ModuleReader, plus the factory below, so the reader button appears in
    // the pictures.
    Open({ ModuleClients, BookingsModuleCompanyPersons, ModuleForeignGuests, ModuleReader });
    SetPassportScannerFactory([] { return std::make_unique<TIdleScanner>(); });
    const TID person = AddClient(QStringLiteral("Иванов Иван Иванович"));
    // The person is marked foreign before the pictures are taken.
    SetField(person, Clients->IsForeign, true);
    const TID company = AddClient(QStringLiteral("ООО Ромашка"), true);
    for (const TID& id : { person, company }) {
        TPersonForm* form = Edit(id);
        ASSERT_NE(form, nullptr);
        TEditForm* card = form->EditForm();
        // One fixed size for every picture; files are named like "person-card-person-tab0.png" in
        // the application's directory.
        card->resize(900, 640);
        for (int i = 0; i < card->TabCount(); ++i) {
            card->SetActiveTab(card->Tabs(i));
            Settle();
            const QString name = QStringLiteral("person-card-%1-tab%2.png")
                                     .arg(id == person ? QStringLiteral("person") : QStringLiteral("company"))
                                     .arg(i);
            EXPECT_TRUE(card->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(name)));
        }
        card->ForceClose();
        Settle();
    }
}

} // namespace

// Under English the document types of the card's list and its picker are
// the English names, and the card stores the Russian name every computer
// of the database reads; a card opened under Russian shows it as stored.
TEST_F(PersonFormTest, ADocumentTypeChosenInEnglishIsStoredByTheRussianName)
{
    // The shipped document types are used, not the test dictionary.
    SetDictResourceRoot(QString()); // the shipped list
    Open();
    TID id;
    {
        TInterfaceLanguage english(LangEnglishUS);
        TPersonForm* form = Add();
        ASSERT_NE(form, nullptr);
        Type(form->ceName, QStringLiteral("Müller Hans"));
        // Under English the list shows the four English document types.
        EXPECT_EQ(form->ceDocument->Items(),
            (QStringList { QStringLiteral("Passport of a citizen of the Russian Federation"),
                QStringLiteral("Birth certificate"), QStringLiteral("Driving licence"),
                QStringLiteral("Foreign passport") }));
        // Typed in lower case, "foreign passport" is stored as the Russian "Иностранный паспорт".
        Type(form->ceDocument, QStringLiteral("foreign passport"));
        id = form->EditForm()->RecordID();
        OK(form);
    }
    EXPECT_EQ(Field(id, Clients->PassportKind), QStringLiteral("Иностранный паспорт"));
    {
        TInterfaceLanguage english(LangEnglishUS);
        TPersonForm* form = Edit(id);
        ASSERT_NE(form, nullptr);
        // Under English the stored Russian value is shown by its English name.
        EXPECT_EQ(form->ceDocument->Text(), QStringLiteral("Foreign passport"));
        OK(form);
    }
    TPersonForm* form = Edit(id);
    ASSERT_NE(form, nullptr);
    // Under the default language the value and the list show the Russian names.
    EXPECT_EQ(form->ceDocument->Text(), QStringLiteral("Иностранный паспорт"));
    EXPECT_EQ(form->ceDocument->Items().value(1), QStringLiteral("Свидетельство о рождении"));
}
