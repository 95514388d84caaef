/*
 * Implements the calculation objects a field can own and the field methods that install them. A
 * field holds one calculation in FCalc; the four accessors tell its kind by casting, and the Init
 * methods build one, hand it to SetCalc and register this field as a dependent of its sources.
 * Each Calculate works on the current record and writes through its owner, by SetAsVariant or by
 * the OnCalc callback. A lookup item resolves its key in a referenced table, taking a reference on
 * that table at first use and listing the owner in the table's FReferencedByLookupFields;
 * ReleaseLookupItem undoes both, and the destructor also removes the owner from its own table's
 * FLookupFields.
 */
#include "engine/unQelCalcFields.h"

#include "common/cuLocalization.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"

#include <algorithm>

inline constexpr TLocalizedText SLookupRecordNotFound { u"(record not found)", u"(запись не найдена)" };

// ---------------------------------------------------------------------------
// TQelField: calculations

TQelFieldCalcByEvent* TQelField::CalcByEvent() const
{
    // Each accessor gives nullptr when the field has no calculation or one of another kind.
    return dynamic_cast<TQelFieldCalcByEvent*>(FCalc.get());
}

TQelFieldCalcByFormula* TQelField::CalcByFormula() const
{
    return dynamic_cast<TQelFieldCalcByFormula*>(FCalc.get());
}

TQelFieldAggregate* TQelField::Aggregate() const
{
    return dynamic_cast<TQelFieldAggregate*>(FCalc.get());
}

TQelFieldLookup* TQelField::Lookup() const
{
    return dynamic_cast<TQelFieldLookup*>(FCalc.get());
}

void TQelField::InitCalcByEvent(const std::vector<TQelField*>& ADependentOnFields,
    std::function<void()> AOnCalc, std::function<void()> AOnCalcWholeColumn)
{
    // SetCalc takes the new object in place of any earlier calculation.
    SetCalc(std::make_unique<TQelFieldCalcByEvent>(this, std::move(AOnCalc), std::move(AOnCalcWholeColumn)));
    for (TQelField* source : ADependentOnFields) {
        // Null entries of the source list are skipped.
        if (!source)
            continue;
        // The source now lists this field, so a change of the source reaches it.
        source->AddDependentField(this);
        // A change of the source's own sources reaches this field directly.
        if (source->CalcByEvent() && FTable)
            for (TQelField* field : FTable->FFields) {
                // Example: C is computed from B, and B is computed by event from A, so A lists B;
                // the scan finds A and adds C to A's dependents as well. Only fields that list the
                // source directly are found, and the scan needs FTable.
                if (field == this || field == source)
                    continue;
                const std::vector<TQelField*>& dependents = field->DependentFields();
                if (std::find(dependents.begin(), dependents.end(), source) != dependents.end())
                    field->AddDependentField(this);
            }
    }
}

void TQelField::InitLookup(
    TQelCustomRefField* AOwnKeyField, TQelField* ARefToValueField, TQelCustomRefField* ARefSearchField)
{
    // The single-path form wraps each argument in a one-element vector.
    InitLookup(std::vector<TQelCustomRefField*> { AOwnKeyField },
        std::vector<TQelField*> { ARefToValueField }, std::vector<TQelCustomRefField*> { ARefSearchField });
}

void TQelField::InitLookup(const std::vector<TQelCustomRefField*>& AOwnKeyFields,
    const std::vector<TQelField*>& ARefToValueFields,
    const std::vector<TQelCustomRefField*>& ARefSearchFields)
{
    auto lookup = std::make_unique<TQelFieldLookup>(this);
    for (size_t i = 0; i < AOwnKeyFields.size(); ++i) {
        // The key list sets the item count; shorter value or search lists leave the missing
        // entries null, and an item without a value field never gives a value in ItemValue.
        TQelField* valueField = i < ARefToValueFields.size() ? ARefToValueFields[i] : nullptr;
        TQelCustomRefField* searchField = i < ARefSearchFields.size() ? ARefSearchFields[i] : nullptr;
        lookup->AddItem(AOwnKeyFields[i], valueField, searchField);
        if (AOwnKeyFields[i])
            AOwnKeyFields[i]->AddDependentField(this);
    }
    SetCalc(std::move(lookup));
    // The field enters its table's FLookupFields once, even when InitLookup runs again.
    if (FTable) {
        auto& list = FTable->FLookupFields;
        if (std::find(list.begin(), list.end(), this) == list.end())
            list.push_back(this);
    }
}

void TQelField::UpdateInvitedField()
{
    TQelField* own = FInvitedByOwnField;
    TQelField* external = FInvitedExternalField;
    // Without both the inviting own field and the external field, nothing changes.
    if (!own || !external)
        return;
    // Active only while both sources are; the caption joins theirs, e.g. "Client" and "Phone" give
    // "Client: Phone".
    SetCustomActive(own->Active() && external->Active());
    SetCaption(own->Caption() + QStringLiteral(": ") + external->Caption());
    TQelFieldOptions options = FOptions;
    options.Exclude(foMinor).Exclude(foLowLevel);
    // The hidden state follows the external field: foHidden when it is hidden, otherwise
    // foHideByDefault.
    if (external->HasOption(foHidden))
        options.Include(foHidden).Exclude(foHideByDefault);
    else
        options.Include(foHideByDefault).Exclude(foHidden);
    SetOptions(options);
    // Read access is only taken away here, when either source lacks it; it is never granted.
    if (!own->UserHasReadAccess() || !external->UserHasReadAccess())
        DenyReadAccess();
}

// ---------------------------------------------------------------------------
// TQelFieldCalcByEvent

TQelFieldCalcByEvent::TQelFieldCalcByEvent(TQelField* AOwner, TQelFieldCalcByEventProc AOnCalc,
    TQelFieldCalcWholeColumnByEventProc AOnCalcWholeColumn)
    : TQelCustomFieldCellCalc(AOwner)
    , FOnCalc(std::move(AOnCalc))
    , FOnCalcWholeColumn(std::move(AOnCalcWholeColumn))
{
}

void TQelFieldCalcByEvent::Calculate()
{
    // Clearing first means a callback that sets nothing leaves the field empty, not holding an
    // older value.
    FOwner->Clear();
    if (FOnCalc)
        FOnCalc();
}

void TQelFieldCalcByEvent::CalculateWholeColumn()
{
    if (FOnCalcWholeColumn)
        FOnCalcWholeColumn();
}

// ---------------------------------------------------------------------------
// TQelFieldLookup

TQelFieldLookup::TQelFieldLookup(TQelField* AOwner)
    : TQelCustomFieldCellCalc(AOwner)
{
}

TQelFieldLookup::~TQelFieldLookup()
{
    // Gives back every reference the items hold on their referenced tables.
    for (int i = 0; i < Count(); ++i)
        ReleaseLookupItem(i);
    if (TQelTable* table = FOwner->Table()) {
        auto& list = table->FLookupFields;
        list.erase(std::remove(list.begin(), list.end(), FOwner), list.end());
    }
}

void TQelFieldLookup::AddItem(
    TQelCustomRefField* AOwnKeyField, TQelField* ARefToValueField, TQelCustomRefField* ARefSearchField)
{
    // RefToIncremented starts false: no reference is taken until ItemValue first uses the item.
    FItems.push_back({ this, AOwnKeyField, ARefToValueField, ARefSearchField, false });
}

TQelCustomRefField* TQelFieldLookup::OwnKeyField() const
{
    return FItems.empty() ? nullptr : FItems.front().OwnKeyField;
}

std::vector<TQelCustomRefField*> TQelFieldLookup::OwnKeyFields() const
{
    std::vector<TQelCustomRefField*> result;
    for (const TQelFieldLookupItem& item : FItems)
        result.push_back(item.OwnKeyField);
    return result;
}

TQelTable* TQelFieldLookup::RefTo() const
{
    // Derived from the value field, so it turns nullptr once ReleaseItemsTo clears the first
    // item's value field.
    TQelField* field = RefToValueField();
    return field ? field->Table() : nullptr;
}

TQelField* TQelFieldLookup::RefToKeyField() const
{
    TQelTable* table = RefTo();
    return table ? table->ID() : nullptr;
}

TQelField* TQelFieldLookup::RefToValueField() const
{
    return FItems.empty() ? nullptr : FItems.front().RefToValueField;
}

void TQelFieldLookup::ReleaseLookupItem(int AIndex)
{
    // at throws for an index out of range.
    TQelFieldLookupItem& item = FItems.at(size_t(AIndex));
    if (!item.RefToIncremented)
        return;
    // The flag is cleared first, so a second call for the same item does nothing.
    item.RefToIncremented = false;
    TQelTable* table = item.RefToValueField ? item.RefToValueField->Table() : nullptr;
    if (!table)
        return;
    auto& list = table->FReferencedByLookupFields;
    // Searching from the end removes one entry only, matching the single push_back in
    // NeedReference; other items of the same owner keep theirs.
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == FOwner) {
            list.erase(list.begin() + std::ptrdiff_t(i));
            break;
        }
    table->DecRefCount();
}

void TQelFieldLookup::ReleaseItems()
{
    for (int i = 0; i < Count(); ++i)
        ReleaseLookupItem(i);
    // Without the reference nothing tells this field of changes of the
    // referenced tables: the values compute again at their next read.
    FreeCalculated();
}

void TQelFieldLookup::ReleaseItemsTo(TQelTable* ATable)
{
    for (int i = 0; i < Count(); ++i) {
        TQelFieldLookupItem& item = FItems[size_t(i)];
        // Only items whose value field lives in ATable are touched; the search field is cleared
        // only when it also belongs to ATable.
        if (!item.RefToValueField || item.RefToValueField->Table() != ATable)
            continue;
        ReleaseLookupItem(i);
        // With no value field, ItemValue gives no value for this item from now on.
        item.RefToValueField = nullptr;
        if (item.RefSearchField && item.RefSearchField->Table() == ATable)
            item.RefSearchField = nullptr;
    }
    FreeCalculated();
}

void TQelFieldLookup::NeedReference(TQelFieldLookupItem& AItem)
{
    if (AItem.RefToIncremented)
        return;
    TQelTable* table = AItem.RefToValueField->Table();
    TQelTable* own = FOwner->Table();
    // The own table's FRefToIncrementing stays raised only while IncRefCount runs, and is lowered
    // again whether it returns or throws.
    if (own)
        ++own->FRefToIncrementing;
    try {
        table->IncRefCount();
    } catch (...) {
        if (own)
            --own->FRefToIncrementing;
        throw;
    }
    if (own)
        --own->FRefToIncrementing;
    // The flag and the list entry are set only after IncRefCount succeeded, so a throw leaves the
    // item without a reference.
    AItem.RefToIncremented = true;
    table->FReferencedByLookupFields.push_back(FOwner);
}

bool TQelFieldLookup::ItemValue(TQelFieldLookupItem& AItem, Variant& AValue)
{
    // No value and no reference when a field or the referenced table is missing.
    if (!AItem.OwnKeyField || !AItem.RefToValueField || !AItem.RefToValueField->Table())
        return false;
    TIDs ids;
    // A TQelRefsField key gives a list of IDs; any other key field gives its first ID only.
    const bool isList = dynamic_cast<TQelRefsField*>(AItem.OwnKeyField) != nullptr;
    if (isList) {
        ids = AItem.OwnKeyField->GetIDs();
        if (ids.isEmpty())
            return false;
    } else {
        const TID id = AItem.OwnKeyField->GetFirstID();
        if (id.isEmpty())
            return false;
        ids = IDsFromID(id);
    }
    NeedReference(AItem);
    TQelTable* table = AItem.RefToValueField->Table();
    // With a search field, the record is the first whose search field holds the ID; otherwise the
    // one whose ID it is. The value field is read right after a successful locate.
    auto locate = [&](const TID& AID) {
        const TQelTableLocateOptions options;
        if (AItem.RefSearchField)
            return table->Locate1(AItem.RefSearchField, Variant(AID), options);
        return table->Locate(AID, options);
    };
    // BeginRead is matched by EndRead on the normal and the exception path.
    table->BeginRead();
    try {
        if (isList) {
            QStringList texts;
            // Example: IDs 5 and 9 where only 5 is found give "Ann, (record not found)".
            for (const TID& id : ids)
                texts << (locate(id) ? AItem.RefToValueField->AsDisplayText()
                                     : GetLocalizedString(SLookupRecordNotFound));
            AValue = Variant(texts.join(QStringLiteral(", ")));
        } else if (locate(ids.front())) {
            AValue = AItem.RefToValueField->AsVariant();
        } else if (dynamic_cast<TQelCustomStringField*>(FOwner)) {
            AValue = Variant(GetLocalizedString(SLookupRecordNotFound));
        } else {
            AValue = Variant::Null();
        }
    } catch (...) {
        table->EndRead();
        throw;
    }
    table->EndRead();
    return true;
}

void TQelFieldLookup::Calculate()
{
    // Items without a key are skipped. The first value is taken as it is; from the second on, all
    // are joined as file text with ", ", e.g. 12 and "B" give "12, B". No value at all gives null.
    Variant result = Variant::Null();
    bool joined = false;
    for (TQelFieldLookupItem& item : FItems) {
        Variant value;
        if (!ItemValue(item, value))
            continue;
        if (joined)
            result = Variant(result.ToFileText() + QStringLiteral(", ") + value.ToFileText());
        else
            result = value;
        joined = true;
    }
    FOwner->SetAsVariant(result);
}

bool TQelFieldLookup::GetLink(TQelTable*& ARefTo, TIDs& AIDs)
{
    // The first item with a value field and a non-null key wins; its table may be nullptr.
    for (const TQelFieldLookupItem& item : FItems) {
        if (!item.OwnKeyField || !item.RefToValueField || item.OwnKeyField->IsNull())
            continue;
        ARefTo = item.RefToValueField->Table();
        AIDs = item.OwnKeyField->GetIDs();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// TQelFieldCalcByFormula

void TQelFieldCalcByFormula::SetFormula(const QString& AValue)
{
    // Setting the same formula keeps the computed values.
    if (FFormula == AValue)
        return;
    FFormula = AValue;
    FOwner->ResetAllValuesCalculated();
}

// ---------------------------------------------------------------------------
// TQelFieldAggregate

TQelFieldAggregate::TQelFieldAggregate(
    TQelField* AOwner, std::vector<TQelField*> AFields, TQelField* ASetValueField)
    : TQelCustomFieldCellCalc(AOwner)
    , FFields(std::move(AFields))
    , FSetValueField(ASetValueField)
{
}

void TQelFieldAggregate::Calculate()
{
    // Null fields are skipped; the first value neither empty nor null wins, e.g. null, "" and 7
    // give 7; none gives null.
    Variant result = Variant::Null();
    for (TQelField* field : FFields) {
        if (!field)
            continue;
        const Variant value = field->AsVariant();
        if (!value.IsEmptyOrNull()) {
            result = value;
            break;
        }
    }
    FOwner->SetAsVariant(result);
}

bool TQelFieldAggregate::GetLink(TQelTable*& ARefTo, TIDs& AIDs)
{
    for (TQelField* field : FFields) {
        if (!field)
            continue;
        // The search stops at the first field after whose GetLink ARefTo is non-null.
        field->GetLink(ARefTo, AIDs);
        if (ARefTo)
            return true;
    }
    return false;
}
