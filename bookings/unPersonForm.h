// The card of a person or an organisation of any persons table (clients,
// staff, own companies): main data and photo, registration and residence
// addresses, identity document, SNILS and INN, the migration data of
// foreign guests, an organisation's requisites and bank details, and a
// client's relations to other clients. It suggests names and companies
// while the user types and can fill itself from a document reader.
//
// TPersonForm is never shown: it owns a record card (TEditForm) whose tabs
// get its panels and which it serves through the card's events. The card
// frees the form when it closes; the form frees the card.
//
// Only the clients table's hooks open this card (bookings/unClientsView);
// the staff and own companies tables keep their universal cards.
//
// User interface thread only.
#pragma once

#include "bookings/unPassportScanner.h"
#include "card/unEditForm.h"
#include "common/ui/cuBaseForm.h"
#include "engine/unQelIDs.h"
#include "engine/unQelTable.h"
#include "engine/unQelValueFormats.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;
class TCardRefsSubForm;
class TCheckBoxWrap;
class TComEditWrapHolder;
class TCustomComEdit;
class TCustomExtPersonsTable;
class TCustomPersonsTable;
class TEditForm;
class TEditFormTabObject;
class TEditWrap;
class TImageSubForm;
class TQelAddressFields;
class TSuggestionsFiller;
class TSuggestionItem;
using TComEdit = TCustomComEdit;

// The five editors of one address, in the order post index, country,
// region, city, address (a missing part: nullptr).
struct TPersonAddressEditors
{
    TComEdit* Edits[5] = {};
    QLabel* Labels[5] = {};
};

class TPersonForm : public TBaseForm
{
    Q_OBJECT
public:
    TPersonForm(TCustomPersonsTable* ATable, bool AIsCompany);
    // Cancels the suggestion task, frees the reader driver, then the card.
    ~TPersonForm() override;

    // Builds the card (editing a stored record or adding one).
    void Initialize(bool AEditing);

    TEditForm* EditForm() const { return FEditForm; }
    TCustomPersonsTable* Table() const { return FTable; }
    bool IsCompany() const { return FIsCompany; }
    TPhoneFormat PhoneFormat() const { return FPhoneFormat; }
    TPhoneFormat FaxFormat() const { return FFaxFormat; }
    const QString& AdditPhones() const { return FAdditPhones; }
    TCustomPassportScanner* PassportScanner() const { return FPassportScanner.get(); }
    TSuggestionsFiller* FillTask() const { return FFillTask.get(); }

    // Puts a phone in with its format (mask set; format 0 in the short form).
    void SetPhone(TComEdit* AEdit, TPhoneFormat AFormat, const QString& AText);
    // The phone dialog of cePhone (its button and double click).
    void PhoneButtonClick();
    // A format chosen for the fax (index of the drop-down).
    void FaxFormatChosen(int AIndex);
    // Choosing a name suggestion.
    void NameSuggestionChosen(const TSuggestionItem* AItem);
    // The dictionary pickers.
    void DocumentButtonClick();
    void NationalityButtonClick();
    void GivenByButtonClick();
    void VisitKPPNameButtonClick();
    // "Преобразовать в организацию...".
    void ConvertToCompanyClick();
    // The reader button.
    void PassportScannerClick();
    // The activation step: warning, foreign tab, same address, card icon.
    void Activating();

    // Main tab.
    QWidget* pnMain = nullptr;
    QWidget* pnImage = nullptr;
    TImageSubForm* FImageSubForm = nullptr;
    QLabel* lbName = nullptr;
    TComEdit* ceName = nullptr;
    QLabel* lbLatinWarning = nullptr;
    QPushButton* btPassportScanner = nullptr;
    QRadioButton* rbMale = nullptr;
    QRadioButton* rbFemale = nullptr;
    QLabel* lbPhone = nullptr;
    TComEdit* cePhone = nullptr;
    QLabel* lbFax = nullptr;
    TComEdit* ceFax = nullptr;
    QLabel* lbEmail = nullptr;
    TComEdit* ceEmail = nullptr;
    QLabel* lbBirthday = nullptr;
    TComEdit* ceBirthday = nullptr;
    QLabel* lbWebsite = nullptr;
    TComEdit* edWebsite = nullptr;
    QCheckBox* cbPersonalDataAgreement = nullptr;
    QCheckBox* cbForeign = nullptr;
    QPushButton* btPhoneCall = nullptr;
    QPushButton* btEmail = nullptr;
    QWidget* pnNotes = nullptr;

    // Passport tab (persons) or requisites (organisations).
    QWidget* pnPassport1 = nullptr;
    QWidget* pnPassport2 = nullptr;
    QWidget* pnPassport3 = nullptr;
    QWidget* pnPassport4 = nullptr;
    QWidget* pnCompany = nullptr;
    TPersonAddressEditors FYAddrEditors;
    TPersonAddressEditors FLAddrEditors;
    TPersonAddressEditors FBirthAddrEditors;
    TComEdit* ceDocument = nullptr;
    TComEdit* edPassportNumber = nullptr;
    TComEdit* ceGivenBy = nullptr;
    TComEdit* edGivenByCode = nullptr;
    TComEdit* ceNationality = nullptr;
    TComEdit* cePassportFrom = nullptr;
    TComEdit* cePassportTo = nullptr;
    TComEdit* ceBirthCity = nullptr;
    TCheckBoxWrap* FSameAddr = nullptr;
    TEditWrap* FSNILS = nullptr;
    TEditWrap* FINN = nullptr;
    TEditWrap* FDirector = nullptr;
    TEditWrap* FDirectorRP = nullptr;
    TEditWrap* FDirectorPost = nullptr;
    TEditWrap* FDirectorByDoc = nullptr;
    TEditWrap* FOGRN = nullptr;
    TEditWrap* FKPP = nullptr;
    TEditWrap* FOKPO = nullptr;
    TEditWrap* FRS = nullptr;
    TEditWrap* FBank = nullptr;
    TEditWrap* FBIK = nullptr;
    TEditWrap* FKS = nullptr;

    // Foreign guest tab.
    TEditFormTabObject* FForeignTab = nullptr;
    TEditWrap* FVisitDocType = nullptr;
    TEditWrap* FVisitTarget = nullptr;
    TEditWrap* FVisitKPPName = nullptr;
    TEditWrap* FVisitKPPCode = nullptr;
    QLabel* lbPrevLivingAddr = nullptr;

    // The icon-only tab.
    TEditFormTabObject* FClientTab = nullptr;
    TCheckBoxWrap* FBlackList = nullptr;
    TCardRefsSubForm* FRelations = nullptr;
    TIDs FRelationsInitial;
    TIDs FRelationsUnited;

    TEditFormTabObject* FClientOrdersTab = nullptr;
    QAction* FConvertToCompanyMenuItem = nullptr;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildMainPanel(bool AEditing);
    void BuildPassportTab();
    void BuildCompanyTab();
    void BuildForeignTab();
    void BuildClientTab();
    QWidget* BuildAddressPanel(TQelAddressFields* AFields, TPersonAddressEditors& AEditors, int AParts);
    void BindAddressEditors(TQelAddressFields* AFields, TPersonAddressEditors& AEditors);
    void SetupMaskReset(TComEdit* AEdit, std::function<QString()> AMask);

    // The card's events.
    void NewRecord();
    void ShowValues(bool AIsRecordCopy);
    void CheckValues();
    void ApplyValues();
    void AfterApply();

    void NameChange();
    void NameDelayedTyping();
    void SameAddrClick();
    void RegistrationChanged(int APart);
    void UpdateCardIcon();
    void ScanFinish();
    // The reader button's image (also kept as its property "ImageIndex").
    void SetReaderImage(int AImageIndex);
    // Records whose relation lists would lose this record.
    TIDs RelationsTakenAway() const;
    void SetChanged();

    TCustomPersonsTable* FTable = nullptr;
    TCustomExtPersonsTable* FExtTable = nullptr;
    bool FIsCompany = false;
    bool FEditing = false;
    bool FContactReadOnly = false;
    QPointer<TEditForm> FEditForm;
    QString FAdditPhones;
    TPhoneFormat FPhoneFormat = pfRussiaShort;
    TPhoneFormat FFaxFormat = pfRussiaShort;
    bool FPhoneChanged = false;
    bool FFaxChanged = false;
    bool FGenderChanged = false;
    bool FAdditPhonesChanged = false;
    bool FShowing = false;
    std::unique_ptr<TSuggestionsFiller> FFillTask;
    std::unique_ptr<TCustomPassportScanner> FPassportScanner;
};

// The phone format's edit mask and drop-down caption (index 0..4).
QString PersonPhoneMask(TPhoneFormat AFormat);

// Where the card asks whether Shift is held (tests script it). Returns the
// query installed before; nullptr restores the keyboard's state.
using TKeyboardModifiersQuery = std::function<Qt::KeyboardModifiers()>;
TKeyboardModifiersQuery SetPersonFormModifiersQuery(TKeyboardModifiersQuery AQuery);

// The document reader driver a card creates; none by default, and none
// when the factory makes none (no reader is set up): the reader button is
// then hidden. Returns the factory installed before.
using TPassportScannerFactory = std::function<std::unique_ptr<TCustomPassportScanner>()>;
TPassportScannerFactory SetPassportScannerFactory(TPassportScannerFactory AFactory);

// Logs "PersonFormExecuteAdd"; an initial "IsCompany" chooses the kind of
// card, an initial name and phone go into their editors (a person's name
// normalised unless Shift is held, the gender guessed). True when a modal
// card added the record. A failure before the card runs frees the form
// and passes on.
bool PersonFormExecuteAdd(const TAddFormParams& AParams, const QString& ACaption);
// Logs "PersonFormExecuteEdit"; the record's "IsCompany" chooses the kind.
void PersonFormExecuteEdit(const TEditFormParams& AParams, const QString& ACaption);
