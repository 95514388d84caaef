/*
 * Builds, for one field of a table, a column of rows inside a wrapper: the fill-mode combo, an
 * optional source-field combo, a substring edit with a case checkbox, the record card's editor for
 * the field, and two number edits. Each optional row is shown only while the mode combo holds one
 * of the modes that use it. ShowValues must run first: it sets the field and table, picks the
 * source fields and fills FModeIndexes, the map from mode to combo entry that Mode, SetMode and
 * the visibility links all read. CheckValues and GetData then read the rows. ApplyValues reads the
 * parameters once, works out the protected marks and walks the identifiers inside one update
 * bracket. It skips records without write access and leaves the per-record change to ChangeRecord.
 */
#include "card/unFillByValueSubForm.h"

#include "card/unFieldControls.h"
#include "common/cuLocalization.h"
#include "common/cuProgress.h"
#include "common/unApplicationSession.h"
#include "controls/baEdits.h"
#include "controls/baStdControls.h"
#include "controls/unWrapButtonRows.h"
#include "controls/unWrapFieldRows.h"
#include "controls/unWrapper.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelValueFormats.h"
#include "engine/unQelVariants.h"
#include "generated/cuIconNames.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace {

constexpr int SourceFieldImageIndex = Icon16::Field;

constexpr TLocalizedText SFillModeCaption { u"Fill mode", u"Режим заполнения" };
constexpr TLocalizedText SModeReplace { u"Replace", u"Заменить" };
constexpr TLocalizedText SModeCopyFromField { u"Copy from another field", u"Скопировать из другого поля" };
constexpr TLocalizedText SModeReplaceSubStr { u"Replace a substring", u"Заменить подстроку" };
constexpr TLocalizedText SModeAddRefs { u"Add references", u"Добавить ссылки" };
constexpr TLocalizedText SModeDeleteRefs { u"Remove references", u"Убрать ссылки" };
constexpr TLocalizedText SModeNumberAdd { u"Add or subtract", u"Прибавить или отнять" };
constexpr TLocalizedText SModeNumberIncrement { u"Increase step by step (in the order of selection)",
    u"Постепенное увеличение (в порядке выделения)" };
constexpr TLocalizedText SModeNumberSetPercent { u"Set a percentage", u"Установить процент" };
constexpr TLocalizedText SSourceFieldCaption { u"Source field", u"Поле-источник" };
constexpr TLocalizedText SSearchSubStrCaption { u"Substring to find", u"Искомая подстрока" };
constexpr TLocalizedText SCaseSensitiveCaption { u"Match case", u"С учетом регистра" };
constexpr TLocalizedText SNewValueCaption { u"New value", u"Новое значение" };
constexpr TLocalizedText SNumberDeltaCaption { u"Value", u"Значение" };
constexpr TLocalizedText SIncrementStepCaption { u"Step", u"Шаг" };
constexpr TLocalizedText SNeedSourceField { u"Choose the source field", u"Нужно выбрать поле-источник" };
constexpr TLocalizedText SFillProgress { u"Filling with the value", u"Заполнение значением" };

// Text targets are offered substring replacement and accept a source field of any type, copied
// through its display text.
bool IsTextField(const TQelField* AField)
{
    return dynamic_cast<const TQelStringField*>(AField) || dynamic_cast<const TQelMemoField*>(AField);
}

// Integer and percent fields take the integer branch only through their own class ancestry; this
// test only decides which modes are offered.
bool IsIntegerField(const TQelField* AField)
{
    return dynamic_cast<const TQelIntegerField*>(AField) || dynamic_cast<const TQelPercentField*>(AField);
}

// Any field passing this gets the three number modes and the delta and step edits.
bool IsNumberField(const TQelField* AField)
{
    return IsIntegerField(AField) || dynamic_cast<const TQelCustomFloatField*>(AField)
        || dynamic_cast<const TQelCurrencyField*>(AField);
}

// The options that decide whether a field is offered: a reference's shown
// lookup field speaks for it.
TQelFieldOptions OfferOptions(TQelField* AField)
{
    // A reference without a lookup field falls through to its own options, so only a reference
    // that has a lookup field is judged by that field's options.
    if (auto* ref = dynamic_cast<TQelCustomRefField*>(AField))
        if (TQelField* lookup = ref->LookupField())
            return lookup->Options();
    return AField->Options();
}

// The identifiers of the list without those of AOther.
TIDs Without(const TIDs& AIDs, const TIDs& AOther)
{
    // Keeps the order of AIDs and every repeat of an identifier not in AOther, e.g. {A,B,A,C}
    // without {B} gives {A,A,C}.
    TIDs result;
    for (const TID& id : AIDs)
        if (!IDsContains(AOther, id))
            result << id;
    return result;
}

} // namespace

TFillByValueSubForm::TFillByValueSubForm(QWidget* AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("FillByValueSubForm"));
    // -1 means not offered; every entry stays -1 until ShowValues offers the mode, and Mode()
    // falls back to Replace when no entry matches.
    FModeIndexes.fill(-1);
    FFieldControls = TCardFieldControls::CreateEx();
    // The wrapper lays its rows over the field controls, which is why the destructor frees it
    // before them.
    FWrapper = New<TWrapper>(this, FFieldControls.get(), TWrapOptions { woNoScrollBox });
}

TFillByValueSubForm::~TFillByValueSubForm()
{
    // The rows refer to the field controls: free them first.
    FWrapper.reset();
    FFieldControls.reset();
}

void TFillByValueSubForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    // Lays the rows out again for the new size; before ShowValues there are no rows to lay out.
    if (FWrapper)
        FWrapper->Render(true);
}

void TFillByValueSubForm::BuildSourceFields()
{
    FSourceFields.clear();
    // An enumeration target is offered no source fields, so the copy mode never appears for it.
    if (dynamic_cast<TQelEnumField*>(FField))
        return;
    // Without an application session the low-level fields count as hidden.
    const bool lowLevel = ApplicationSession() && ApplicationSession()->LowLevelMode();
    auto* targetRef = dynamic_cast<TQelCustomRefField*>(FField);
    for (int i = 0; i < FTable->FieldCount(); ++i) {
        TQelField* field = FTable->Fields(i);
        if (!field || field == FField || !field->Active() || !field->UserHasReadAccess())
            continue;
        const TQelFieldOptions options = OfferOptions(field);
        if (options.Contains(foHidden) || (options.Contains(foLowLevel) && !lowLevel))
            continue;
        // A non-text target takes only fields of exactly its own class, e.g. an integer target
        // skips a float field and a field of any other class.
        if (!IsTextField(FField) && typeid(*field) != typeid(*FField))
            continue;
        // A reference target additionally needs a source that refers to the same table, so copied
        // identifiers stay valid.
        if (targetRef) {
            auto* sourceRef = dynamic_cast<TQelCustomRefField*>(field);
            if (!sourceRef || sourceRef->RefTo() != targetRef->RefTo())
                continue;
        }
        FSourceFields.push_back(field);
    }
}

void TFillByValueSubForm::ShowValues(TQelField* AField, const TID& ARecord)
{
    // FField and FTable must be set before BuildSourceFields, ModeIndex and ValueControl read
    // them.
    FField = AField;
    FTable = AField->Table();
    BuildSourceFields();
    // The modes
    FFillMode
        = FWrapper->AddComboBoxFixed(GetLocalizedString(SFillModeCaption), TWrapOptions { woWidthFull });
    QStringList modes;
    // Stores the mode's combo entry as the next position in the list; e.g. a text field with no
    // source fields gets Replace at 0 and Replace-substring at 1, and every other mode stays -1.
    auto offer = [&](TFillByValueFillMode AMode, const QString& ACaption) {
        FModeIndexes.at(size_t(AMode)) = int(modes.size());
        modes << ACaption;
    };
    // Replace is always offered and always at entry 0, which SetItemIndex(0) then selects.
    offer(fbvfmReplace, GetLocalizedString(SModeReplace));
    if (!FSourceFields.empty())
        offer(fbvfmCopyFromField, GetLocalizedString(SModeCopyFromField));
    if (IsTextField(AField))
        offer(fbvfmReplaceSubStr, GetLocalizedString(SModeReplaceSubStr));
    if (dynamic_cast<TQelRefsField*>(AField)) {
        offer(fbvfmAddRefs, GetLocalizedString(SModeAddRefs));
        offer(fbvfmDeleteRefs, GetLocalizedString(SModeDeleteRefs));
    }
    if (IsNumberField(AField)) {
        offer(fbvfmNumberAdd, GetLocalizedString(SModeNumberAdd));
        offer(fbvfmNumberIncrement, GetLocalizedString(SModeNumberIncrement));
        offer(fbvfmNumberSetPercent, GetLocalizedString(SModeNumberSetPercent));
    }
    FFillMode->SetItems(modes);
    FFillMode->SetItemIndex(0);
    // Links a row's visibility to the combo entries of those of the listed modes that were
    // offered; with none offered it passes -2, an index no entry has.
    auto shownIn = [this](TCustomWrap* AWrap, std::initializer_list<TFillByValueFillMode> AModes) {
        std::vector<int> indexes;
        for (TFillByValueFillMode mode : AModes)
            if (ModeIndex(mode) >= 0)
                indexes.push_back(ModeIndex(mode));
        if (indexes.empty())
            indexes.push_back(-2);
        AWrap->SetVisibleDependent(FFillMode, indexes);
    };
    // The source field
    if (!FSourceFields.empty()) {
        FCopyFromField = FWrapper->AddComboBoxFixedImaged(
            GetLocalizedString(SSourceFieldCaption), TWrapOptions { woWidthFull });
        for (TQelField* field : FSourceFields)
            FCopyFromField->AddItem(SourceFieldImageIndex, field->Caption(), field);
        // No source is preselected, so CheckValues rejects the copy mode until the user picks one.
        FCopyFromField->SetItemIndex(-1);
        shownIn(FCopyFromField, { fbvfmCopyFromField });
    }
    // The substring
    if (IsTextField(AField)) {
        FSearchSubStr
            = FWrapper->AddEdit(GetLocalizedString(SSearchSubStrCaption), TWrapOptions { woWidthFull });
        FSearchSubStrCaseSensitive = FWrapper->AddCheckBox(GetLocalizedString(SCaseSensitiveCaption));
        FSearchSubStrCaseSensitive->SetValue(true);
        shownIn(FSearchSubStr, { fbvfmReplaceSubStr });
        shownIn(FSearchSubStrCaseSensitive, { fbvfmReplaceSubStr });
    }
    // The value editor
    TWrapOptions valueOptions;
    // A refs field with the check option gets the full height, as a memo does.
    const bool checkRefs = dynamic_cast<TQelRefsField*>(AField) && AField->HasOption(foRefsCheck);
    if (dynamic_cast<TQelCustomStringBasedField*>(AField) || dynamic_cast<TQelEnumField*>(AField))
        valueOptions.Include(woWidthFull);
    if (dynamic_cast<TQelMemoField*>(AField) || checkRefs)
        valueOptions.Include(woHeightFull);
    // AddAutoField may give no row for a field without a card editor; the caption and visibility
    // steps below are then skipped and ValueControl answers nullptr.
    FNewValue = FWrapper->AddAutoField(AField, valueOptions);
    if (FNewValue) {
        if (auto* labeled = dynamic_cast<TCustomLabeledEditWrap*>(FNewValue))
            labeled->SetPreLabelCaption(GetLocalizedString(SNewValueCaption));
        else if (auto* refs = dynamic_cast<TRefsSubFormWrap*>(FNewValue); refs && refs->PreLabel()) {
            refs->PreLabel()->setText(GetLocalizedString(SNewValueCaption));
            refs->PreLabel()->adjustSize();
        }
        // The editor holds the replacement text for the substring mode, the identifiers to add or
        // remove for the refs modes and the starting number for the step-by-step mode; adding and
        // percentages use the delta edit instead.
        shownIn(FNewValue,
            { fbvfmReplace, fbvfmReplaceSubStr, fbvfmAddRefs, fbvfmDeleteRefs, fbvfmNumberIncrement });
    }
    // The numbers
    if (IsNumberField(AField)) {
        FNumberDelta = FWrapper->AddEdit(GetLocalizedString(SNumberDeltaCaption));
        // With the default 100, setting a percentage leaves each value as it was, while adding
        // adds 100.
        FNumberDelta->SetValue(QStringLiteral("100"));
        shownIn(FNumberDelta, { fbvfmNumberAdd, fbvfmNumberSetPercent });
        FIncrementStep = FWrapper->AddEdit(GetLocalizedString(SIncrementStepCaption));
        FIncrementStep->SetValue(QStringLiteral("1"));
        shownIn(FIncrementStep, { fbvfmNumberIncrement });
    }
    // The last selected record's value, written even when not touched.
    if (TFieldControl* control = ValueControl()) {
        if (!AField->HasOption(foPassword)) {
            // Locate moves the table's current record, so the read bracket keeps the record's
            // field values readable while the controls copy them.
            TReadBracket read(FTable);
            if (FTable->Locate(ARecord))
                FFieldControls->ShowValues(false);
            read.End();
        }
        // A password's editor is never loaded but is still marked changed, so Replace writes
        // whatever the user typed there.
        control->SetChanged();
    }
    FWrapper->Render(true);
}

TFieldControl* TFillByValueSubForm::ValueControl() const
{
    // Before ShowValues there is no field, so the answer is nullptr.
    return FField && FFieldControls ? FFieldControls->FindByField(FField) : nullptr;
}

QWidget* TFillByValueSubForm::ValueEditorWidget() const
{
    TFieldControl* control = ValueControl();
    return control ? control->Control() : nullptr;
}

TFillByValueFillMode TFillByValueSubForm::Mode() const
{
    // Reverse lookup: the mode whose stored entry equals the combo's index. Without a combo the
    // index 0 is searched for, which after ShowValues is Replace.
    const int index = FFillMode ? FFillMode->ItemIndex() : 0;
    for (size_t m = 0; m < FModeIndexes.size(); ++m)
        if (FModeIndexes.at(m) == index)
            return TFillByValueFillMode(m);
    return fbvfmReplace;
}

void TFillByValueSubForm::SetMode(TFillByValueFillMode AMode)
{
    // A mode that was not offered is ignored and the current choice stays.
    if (FFillMode && ModeIndex(AMode) >= 0)
        FFillMode->SetItemIndex(ModeIndex(AMode));
}

TQelField* TFillByValueSubForm::ChosenSourceField() const
{
    if (!FCopyFromField || FCopyFromField->ItemIndex() < 0)
        return nullptr;
    // The item data is the field pointer stored when the source list was filled.
    return static_cast<TQelField*>(FCopyFromField->ComboBox()->ItemData(FCopyFromField->ItemIndex()));
}

void TFillByValueSubForm::GetData(TFillByValueData* AData) const
{
    AData->Clear();
    AData->FMode = Mode();
    if (TFieldControl* control = ValueControl()) {
        const Variant value = control->AsVariant();
        // A refs editor answers an array, which is kept as comma-separated identifiers; any other
        // value becomes its text.
        AData->FNewValue = value.IsArray() ? IDsToCommaText(VariantToIDs(value)) : VariantToText(value);
    }
    if (TQelField* source = ChosenSourceField())
        AData->FCopyFromFieldName = source->FieldName();
    if (FSearchSubStr) {
        AData->FSearchSubStr = FSearchSubStr->Value();
        AData->FSearchSubStrCaseSensitive = FSearchSubStrCaseSensitive->Value();
    }
    double number = 0;
    // An unreadable delta or step leaves the value Clear() gave, while ApplyValues raises on the
    // same text.
    if (FNumberDelta && TryTextToFloat(FNumberDelta->Value(), number))
        AData->FNumberDelta = number;
    if (FIncrementStep && TryTextToFloat(FIncrementStep->Value(), number))
        AData->FStep = number;
}

void TFillByValueSubForm::CheckValues()
{
    // The field controls' own checks run first, so their message wins over the missing-source
    // message.
    FFieldControls->CheckValues();
    if (Mode() == fbvfmCopyFromField && !ChosenSourceField())
        throw Exception(GetLocalizedString(SNeedSourceField));
}

TIDs TFillByValueSubForm::ProtectedMarks() const
{
    TIDs result;
    // Only a refs field that refers to the marks table can have protected marks; any other field
    // gets an empty list.
    auto* refs = dynamic_cast<TQelRefsField*>(FField);
    auto* marks = refs ? dynamic_cast<TMarksTable*>(refs->RefTo()) : nullptr;
    if (!marks)
        return result;
    const IQelUserSession& session = CurrentUserSession();
    // Each mark is tested with its two write-access identifiers, with and without the mark; a mark
    // that fails the session's check is protected and collected.
    TReadBracket read(marks);
    for (marks->First(); !marks->Eof(); marks->Next())
        if (!session.HasAccessByMarks(
                marks->WriteAccessWithMark()->ID()->Value(), marks->WriteAccessWithoutMark()->ID()->Value()))
            result << marks->Cur();
    read.End();
    return result;
}

TIDs TFillByValueSubForm::ApplyValues(const TIDs& AIDs)
{
    // Everything read once, before any record changes
    const TFillByValueFillMode mode = Mode();
    TQelField* source = mode == fbvfmCopyFromField ? ChosenSourceField() : nullptr;
    double delta = 0;
    double number = 0;
    double step = 0;
    // TextToFloat raises on unreadable text here, before the update bracket opens.
    if (mode == fbvfmNumberAdd || mode == fbvfmNumberSetPercent)
        delta = TextToFloat(FNumberDelta->Value());
    if (mode == fbvfmNumberIncrement) {
        TFieldControl* control = ValueControl();
        // The step-by-step mode starts from the editor's number, 0 without an editor; e.g. start
        // 10 and step 5 give 10, 15 and 20 to three records in the order of AIDs.
        number = control ? VariantToFloat(control->AsVariant()) : 0;
        step = TextToFloat(FIncrementStep->Value());
    }
    // The marks the user may not set or clear
    const TIDs protectedMarks = ProtectedMarks();
    // Each record in one update, with a progress the user may cancel; the
    // records the user may not write are skipped and collected.
    TIDs refused;
    TProgressRun progress(GetLocalizedString(SFillProgress), TProgressOptions { poAllowCancel });
    TUpdateBracket update(FTable);
    try {
        for (qsizetype i = 0; i < AIDs.size(); ++i) {
            // A report pumps the window's events only now and then; a
            // cancel is heard at the next pump.
            TProgress::SetProgress(int(i), int(AIDs.size()));
            // Records already posted keep their new values, and the bracket is still closed below.
            if (!TProgress::Ping())
                break;
            // An identifier no longer found is skipped and is not counted as refused.
            if (!FTable->Locate(AIDs.at(i)))
                continue;
            // Records the user may not write are collected for the caller instead of raising.
            if (!FTable->CurrentCheckWriteAccess(false)) {
                refused << AIDs.at(i);
                continue;
            }
            // Each record is edited, changed and posted on its own, so a failure in one leaves the
            // earlier ones posted.
            FTable->Edit();
            ChangeRecord(mode, source, delta, number, step, protectedMarks);
            FTable->Post();
        }
    } catch (...) {
        // A record left half-edited by the failing change is cancelled before the exception goes
        // on; update.End() is then never reached.
        if (FTable->IsEditing() || FTable->IsInserting())
            FTable->Cancel();
        throw;
    }
    update.End();
    return refused;
}

void TFillByValueSubForm::ChangeRecord(TFillByValueFillMode AMode, TQelField* ASource, double ADelta,
    double& ANumber, double AStep, const TIDs& AProtected)
{
    auto* refs = dynamic_cast<TQelRefsField*>(FField);
    // The refs value before any change, kept for the mark protection at the end.
    const TIDs before = refs ? refs->Value() : TIDs();
    switch (AMode) {
    case fbvfmAddRefs:
    case fbvfmDeleteRefs: {
        const TIDs chosen = VariantToIDs(ValueControl()->AsVariant());
        TIDs ids = before;
        if (AMode == fbvfmAddRefs) {
            // With the unique option only identifiers not yet present are added; e.g. {A,B} plus
            // {B,C} gives {A,B,C}, and without the option {A,B,B,C}.
            const bool unique = FField->HasOption(foRefsUnique);
            for (const TID& id : chosen)
                if (!unique || !IDsContains(ids, id))
                    ids << id;
        } else {
            // Removes every occurrence of each chosen identifier.
            ids = Without(ids, chosen);
        }
        refs->SetValue(ids);
        break;
    }
    case fbvfmReplaceSubStr: {
        const QString search = FSearchSubStr->Value();
        // An empty search text changes nothing.
        if (search.isEmpty())
            break;
        auto* text = static_cast<TQelCustomStringField*>(FField);
        const Variant replacement = ValueControl() ? ValueControl()->AsVariant() : Variant();
        QString value = text->Value();
        // Every occurrence is replaced, and an empty or null replacement deletes them; e.g.
        // "abcabc" with search "b" and no replacement becomes "acac".
        value.replace(search, replacement.IsEmptyOrNull() ? QString() : VariantToText(replacement),
            FSearchSubStrCaseSensitive->Value() ? Qt::CaseSensitive : Qt::CaseInsensitive);
        text->SetValue(value);
        break;
    }
    case fbvfmNumberAdd:
    case fbvfmNumberIncrement:
    case fbvfmNumberSetPercent: {
        const double current = VariantToFloat(FField->AsVariant());
        double result = 0;
        // E.g. adding -2 to 7 gives 5; a 50 percentage of 80 gives 40.
        if (AMode == fbvfmNumberAdd)
            result = current + ADelta;
        else if (AMode == fbvfmNumberSetPercent)
            result = ADelta * current / 100;
        else {
            result = ANumber;
            // The counter is passed by reference, so it advances once per changed record across
            // the whole run.
            ANumber += AStep;
        }
        if (auto* currency = dynamic_cast<TQelCurrencyField*>(FField))
            currency->SetValue(Currency::FromDouble(result));
        else if (auto* integer = dynamic_cast<TQelCustomIntegerField*>(FField)) {
            // Rounded in the current rounding mode, by default to the nearest even value on a tie
            // (2.5 becomes 2).
            const double rounded = std::nearbyint(result);
            // Written as a negation so that NaN, which fails both comparisons, also raises; the
            // error leaves ApplyValues and cancels the current record.
            if (!(rounded >= double(std::numeric_limits<int>::min())
                    && rounded <= double(std::numeric_limits<int>::max())))
                throw ERangeError(QStringLiteral("Value out of range: ") + QString::number(result));
            integer->SetValue(int(rounded));
        } else
            static_cast<TQelCustomFloatField*>(FField)->SetValue(result);
        break;
    }
    case fbvfmCopyFromField:
        // Same class: the value is copied as it is; otherwise the target is a text field and takes
        // the source's display text.
        if (typeid(*ASource) == typeid(*FField))
            FField->SetAsVariant(ASource->AsVariant());
        else
            FField->SetAsVariant(TextToVariant(ASource->AsDisplayText()));
        break;
    case fbvfmReplace:
        // Writes the editors' values to the current record; the value editor was marked changed in
        // ShowValues.
        FFieldControls->ApplyValues(false);
        break;
    }
    // Marks the user may not set or clear stay as they were.
    if (refs && !AProtected.isEmpty()) {
        // Protected marks are first taken out of the new value, then those the record had before
        // are put back at the end; e.g. before {P,A}, protected {P,Q}, new {A,Q} gives {A,P}.
        TIDs ids = Without(refs->Value(), AProtected);
        for (const TID& id : before)
            if (IDsContains(AProtected, id) && !IDsContains(ids, id))
                ids << id;
        // Written only when the result differs, so an untouched record gets no extra write.
        if (ids != refs->Value())
            refs->SetValue(ids);
    }
}
