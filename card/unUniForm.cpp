/*
 * Builds and opens the universal record card. UniFormShownFields picks the data fields that get an
 * editor. BuildUniFormLayout initializes the card through TSimpleEditForm::Initialize, adds one
 * main tab and places each picked field on it, with wrap options taken from the field's foUniForm
 * options. The two Execute functions create a card, build its layout and then hand it to the
 * card's own add or edit run, so the layout always exists before ExecuteAdd or ExecuteEdit is
 * called.
 */
#include "card/unUniForm.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "controls/unWrapper.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelField.h"

#include <memory>
#include <vector>

namespace {

const TLocalizedText SUniFormMainTab { u"Main", u"Основное" };
const TLocalizedText SUniFormAddCaption { u"Adding record", u"Добавление записи" };
const TLocalizedText SUniFormEditCaption { u"Editing record", u"Редактирование записи" };

// Fewer shown fields than this make the card small.
constexpr int UniFormSmallFieldCount = 3;

// Walks the owner chain up from the field, so a field nested at any depth under the table's user
// data fields counts as one. With no user data fields, no field counts.
bool IsUserDataField(const TQelField* AField, const TQelUserDataFields* AUserData)
{
    if (!AUserData)
        return false;
    for (const TNode* node = AField->Owner(); node; node = node->Owner())
        if (node == AUserData)
            return true;
    return false;
}

// Keeps the table's data-field order. User-defined fields are left out here because they get tabs
// of their own.
std::vector<TQelField*> UniFormShownFields(TQelTable* ATable)
{
    std::vector<TQelField*> fields;
    TQelUserDataFields* userData = ATable->UserDataFields();
    for (int i = 0; i < ATable->DataFieldCount(); ++i) {
        TQelField* field = ATable->DataFields(i);
        // A hidden field (a flag kept beside another field) gets no editor.
        if (!field->Active() || !field->UserHasReadAccess() || field->HasOption(foHidden)
            || field->HasOption(foHideByDefault) || field->HasOption(foLowLevel)
            || IsUserDataField(field, userData))
            continue;
        fields.push_back(field);
    }
    return fields;
}

// Each foUniForm option maps to one wrap option on its own. A field with none of them gets the
// default placement.
TWrapOptions UniFormWrapOptions(const TQelField* AField)
{
    TWrapOptions options;
    if (AField->HasOption(foUniFormContinuesRow))
        options.Include(woContinuesRow);
    if (AField->HasOption(foUniFormWidthFull))
        options.Include(woWidthFull);
    if (AField->HasOption(foUniFormWidthHalf))
        options.Include(woWidthHalf);
    if (AField->HasOption(foUniFormHeightFull))
        options.Include(woHeightFull);
    return options;
}

} // namespace

// ---------------------------------------------------------------------------

TSimpleEditForm::TSimpleEditForm(QWidget* AOwner)
    : TEditForm(AOwner)
{
}

TSimpleEditForm* TSimpleEditForm::CreateEx()
{
    return new TSimpleEditForm(nullptr);
}

// Every satellite form and event-handler slot is passed as nullptr.
void TSimpleEditForm::Initialize(TQelTable* ATable, const TEditFormViewParams& AViewParams)
{
    TEditForm::Initialize(nullptr, ATable, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, AViewParams);
}

TUniForm::TUniForm(QWidget* AOwner)
    : TSimpleEditForm(AOwner)
{
}

TUniForm* TUniForm::CreateEx()
{
    return new TUniForm(nullptr);
}

// ---------------------------------------------------------------------------

void BuildUniFormLayout(TUniForm* AForm, TQelTable* ATable)
{
    TBusyCursor busy;
    const std::vector<TQelField*> fields = UniFormShownFields(ATable);
    TEditFormOptions options;
    // Only the shown fields are counted, so a table with many hidden fields can still get a small
    // card.
    if (ATable->Options().Contains(qtoUniFormHeightSmall) || int(fields.size()) < UniFormSmallFieldCount)
        options.Include(efoHeightSmall);
    AForm->Initialize(ATable, TEditFormViewParams::Create(options, 0));
    AForm->AddWrapper(GetLocalizedString(SUniFormMainTab), -1, 0, true);
    TWrapper* wrapper = AForm->Wrapper();
    for (TQelField* field : fields)
        wrapper->AddAutoField(field, UniFormWrapOptions(field));
    // Added after the main tab, so the user-defined tabs follow it.
    if (ATable->UserDataFields())
        AForm->AddUserDataFieldsTabs();
    busy.End();
}

bool UniFormExecuteAdd(const TAddFormParams& AParams)
{
    WriteLog(QStringLiteral("UniFormExecuteAdd"));
    // Owned here until the card runs: ExecuteAdd raises only before the
    // card shows; from then on a modal card is freed after its result is
    // read and a modeless one when it closes.
    std::unique_ptr<TUniForm> form(TUniForm::CreateEx());
    // If building raises, unique_ptr still frees the card.
    BuildUniFormLayout(form.get(), AParams.Table);
    const bool result = form->ExecuteAdd(AParams, GetLocalizedString(SUniFormAddCaption));
    // Released whether the result is true or false, because from here on the card's own run frees
    // it.
    form.release();
    return result;
}

void UniFormExecuteEdit(const TEditFormParams& AParams)
{
    WriteLog(QStringLiteral("UniFormExecuteEdit"));
    std::unique_ptr<TUniForm> form(TUniForm::CreateEx());
    BuildUniFormLayout(form.get(), AParams.Table);
    form->ExecuteEdit(AParams, GetLocalizedString(SUniFormEditCaption));
    form.release(); // the card frees itself when it closes
}
