/*
 * Defines the table layer of the data engine: localized captions, the global record-card hooks,
 * `TRowData` snapshots of field values, and the setup and bookkeeping of `TQelCustomTable` and
 * `TQelTable`. `InitEx` stores the database, names and options, then calls `Create`. `Create`
 * builds storage, data files, the marks table and, through `SetupFields`, the standard fields, the
 * subclass fields from `CreateFields`, and fields invited from referenced tables.
 * `AfterConstruction` runs last. At run time, field changes pass through
 * `LockNotifies`/`UnlockNotifies`/`Changed`, which batch them, bump table and database versions,
 * and refresh invited fields in this and other tables. `FieldChangeTexts` turns old and new values
 * into short texts for the change log.
 */
#include "engine/unQelTable.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "engine/cuTable.h"
#include "engine/unQelCalcFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelFieldFactories.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelMoney.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"

#include <QDir>
#include <climits>
#include <typeinfo>

#include <algorithm>
#include <atomic>

// Each constant pairs an English and a Russian text. Where a text holds %1,
// `FormatLocalizedString` fills it with the table caption.
inline constexpr TLocalizedText SIDFieldCaption { u"Identifier", u"Идентификатор записи" };
inline constexpr TLocalizedText SIDFieldDescription { u"Record identifier.", u"Идентификатор записи." };
inline constexpr TLocalizedText SInArchiveCaption { u"In archive", u"В архиве" };
inline constexpr TLocalizedText SInArchiveDescription {
    u"Whether the record is archived. Regular records are loaded into the program immediately upon the first "
    u"access, and archived records are loaded only at the user's command.",
    u"Находится ли запись в архиве. Обычные записи загружаются в программу сразу при первом обращении, а "
    u"архивные - только по команде пользователя."
};
inline constexpr TLocalizedText SMarksCaption { u"Marks", u"Метки" };
inline constexpr TLocalizedText SMarkNamesDescription {
    u"Marks set for the record. You can set multiple marks on a single record at once.",
    u"Метки, установленные для записи. На одну запись можно установить сразу несколько меток."
};
inline constexpr TLocalizedText SPrevMarksCaption { u"Previous marks", u"Предыдущие метки" };
inline constexpr TLocalizedText SPrevMarksDescription {
    u"The previous value of the marks. The value is only relevant for the record change event.",
    u"Предыдущее значение меток. Значение актуально только для события об изменении записи."
};
inline constexpr TLocalizedText SMarksFor { u"Marks for %1", u"Метки для %1" };
inline constexpr TLocalizedText SNameCaption { u"Name", u"Наименование" };
inline constexpr TLocalizedText SNotesCaption { u"Notes", u"Комментарий" };
inline constexpr TLocalizedText SNotesDescription { u"Here you can specify any information.",
    u"В комментарии указывается произвольная информация." };
inline constexpr TLocalizedText SSortWeightCaption { u"Sort/weight", u"Порядок/вес" };
inline constexpr TLocalizedText SSortWeightDescription {
    u"Used for sorting: the higher the value, the lower the record.",
    u"Используется при сортировке: чем больше значение, тем ниже эта запись."
};
inline constexpr TLocalizedText SActualFromCaption { u"Actual from", u"Актуально с" };
inline constexpr TLocalizedText SActualFromDescription {
    u"If the value is specified, the record is considered to be up-to-date only from the specified date.",
    u"Если значение указано, то запись считается актуальной только с указанной даты."
};
inline constexpr TLocalizedText SActualToCaption { u"Actual to", u"Актуально по" };
inline constexpr TLocalizedText SActualToDescription {
    u"If a value is specified, the record is considered up-to-date only until the specified date.",
    u"Если значение указано, то запись считается актуальной только до указанной даты."
};
inline constexpr TLocalizedText SCreateDateCaption { u"Record create date", u"Дата создания записи" };
inline constexpr TLocalizedText SCreateTimeCaption { u"Record create time", u"Время создания записи" };
inline constexpr TLocalizedText SCreateDateDescription {
    u"The date when the record was entered in the database.", u"Дата занесения записи в базу данных."
};
inline constexpr TLocalizedText SCreateTimeDescription {
    u"The time when the record was entered in the database.", u"Время занесения записи в базу данных."
};
inline constexpr TLocalizedText SOwnerEmployeeCaption { u"Owner user", u"Создатель/владелец пользователь" };
inline constexpr TLocalizedText SOwnerNameCaption { u"Owner", u"Создатель/владелец" };
inline constexpr TLocalizedText SNoReadAccess { u"You don't have access to view %1",
    u"У вас нет прав на просмотр таблицы %1" };
inline constexpr TLocalizedText SNoWriteAccess { u"You don't have access to change %1",
    u"У вас нет прав на изменение таблицы %1" };
inline constexpr TLocalizedText SYes { u"Yes", u"Да" };
inline constexpr TLocalizedText SNo { u"No", u"Нет" };

// Global hooks that the record card installs. The lambdas made in `Create` read them when called,
// not when the table is built, so a hook set after tables exist still takes effect. While a hook
// is empty, adding returns false and editing does nothing.
TAddFormExecute UniFormExecuteAddHook;
TEditFormExecute UniFormExecuteEditHook;
TSelectRecordFormExecuteProc SelectRecordFormExecuteHook;

// Removes the field/value pair at one position from the two parallel vectors. An out-of-range
// index is ignored. The bound is checked against `InitialValuesFields` only, so the method relies
// on both vectors having the same length.
void TAddFormParams::DeleteInitialValue(int AIndex)
{
    if (AIndex < 0 || size_t(AIndex) >= InitialValuesFields.size())
        return;
    InitialValuesFields.erase(InitialValuesFields.begin() + AIndex);
    InitialValues.erase(InitialValues.begin() + AIndex);
}

// ---------------------------------------------------------------------------
// TRowData

void TRowData::CopyFrom(TQelCustomTable* ATable)
{
    // Replaces any earlier content with the table's current data-field values as name/value pairs,
    // in `DataFields` order.
    Items.clear();
    Items.reserve(size_t(ATable->DataFieldCount()));
    for (int i = 0; i < ATable->DataFieldCount(); ++i) {
        TQelField* field = ATable->DataFields(i);
        Items.push_back({ field->FieldName(), field->AsVariant() });
    }
}

// Matches by field name, not by pointer, so a snapshot can be read or written through any field
// object with the same name. The first match wins, and -1 means absent.
int TRowData::IndexOfField(const TQelField* AField) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].FieldName == AField->FieldName())
            return int(i);
    return -1;
}

void TRowData::GetValue(const TQelField* AField, Variant& AValue) const
{
    // A field missing from the snapshot reads as Null.
    const int index = IndexOfField(AField);
    AValue = index >= 0 ? Items[size_t(index)].Value : Variant::Null();
}

void TRowData::SetValue(const TQelField* AField, const Variant& AValue)
{
    // Setting a field missing from the snapshot is silently ignored; no new item is added.
    const int index = IndexOfField(AField);
    if (index >= 0)
        Items[size_t(index)].Value = AValue;
}

// ---------------------------------------------------------------------------
// TQelCustomTable

TQelCustomTable::TQelCustomTable() = default;

TQelCustomTable::~TQelCustomTable() = default;

TQelTable* TQelCustomTable::ContainerTable() const
{
    // Gives this object as a `TQelTable` when it is one, and nullptr for any other subclass.
    return dynamic_cast<TQelTable*>(const_cast<TQelCustomTable*>(this));
}

void TQelCustomTable::InitEx(
    TQelDataBase* ADataBase, const QString& ACharName, const QString& AName, const TQelTableOptions& AOptions)
{
    // These members are stored before `Create` because `Create` and `SetupFields` read the
    // database, the options and the table name. The access item name defaults to the table name.
    FDataBase = ADataBase;
    FCharName = ACharName;
    FOptions = AOptions;
    FTableName = AName;
    FTableUserAccessItemName = AName;
    FLogChanges = true;
    // `Create` builds the fields, and only then does `AfterConstruction` configure the marks table
    // from the finished table.
    Create();
    AfterConstruction();
}

void TQelCustomTable::Create()
{
    TQelCustomFieldsContainer::Create();
    FTable = std::make_unique<TTable>();
    FSelectRecordOnFirstShowing = srfsFirst;
    FImageIndex = -1;
    FImageIndex40 = Icon40::AnyTable;
    FViewNodeImageIndex = -1;
    FActive = true;
    FUserHasReadAccess = true;
    FUserHasWriteAccess = true;
    QString dataFolder;
    // Without a database or without the `DataFolder` hook, the data folder stays empty.
    if (FDataBase && TableHooks().DataFolder)
        dataFolder = TableHooks().DataFolder(FDataBase);
    FDataFilesFolder = dataFolder;
    // Only tables with `qtoEditByUniForm` get card-based add and edit routines; others keep
    // whatever `FAddFormExecute`/`FEditFormExecute` already hold.
    if (FOptions.Contains(qtoEditByUniForm)) {
        // Looked up at call time: the record card installs its routines
        // while the program starts.
        FAddFormExecute = [](const TAddFormParams& AParams) {
            return UniFormExecuteAddHook ? UniFormExecuteAddHook(AParams) : false;
        };
        FEditFormExecute = [](const TEditFormParams& AParams) {
            if (UniFormExecuteEditHook)
                UniFormExecuteEditHook(AParams);
        };
    }
    // A database-bound table creates its own marks table here. An independent table receives one
    // through `InitIndependent` instead.
    if (FOptions.Contains(qtoUseMarksTable) && FDataBase) {
        FMarksTable = CreateMarksTable();
        // The owner link is set only when the created marks table really is a `TMarksTable`.
        if (auto* marks = dynamic_cast<TMarksTable*>(FMarksTable))
            marks->SetOwnerTable(this);
    }
    FFiles = std::make_unique<TQelTableFiles>();
    // Without a database the data files get an empty folder.
    FDataFiles = std::make_unique<TQelDataFiles>(this, FDataBase ? dataFolder : QString(), FTableName);
    FLoadOptions = std::make_unique<TQelTableLoadOptions>(this);
    if (FDataBase) {
        // Only the main file is flagged to load. With archiving, two more files named after the
        // table plus "Arch" and "Arch2" are registered without that flag.
        FFiles->Add(dataFolder, FTableName)->SetNeedLoad(true);
        if (FOptions.Contains(qtoArchiving)) {
            FFiles->Add(dataFolder, FTableName + QStringLiteral("Arch"));
            FFiles->Add(dataFolder, FTableName + QStringLiteral("Arch2"));
        }
    }
    // Notifications stay locked while fields are added, and `UnlockNotifies(false)` then drops
    // every change collected, so setup fires no table-changed events.
    LockNotifies();
    SetupFields();
    // When neither `AddNameField` nor a subclass chose a display name field, a string field named
    // "Name" is used if one exists.
    if (!FDisplayNameField)
        FDisplayNameField = dynamic_cast<TQelCustomStringField*>(FieldByName(QStringLiteral("Name")));
    UnlockNotifies(false);
    // The version starts at 1, and `Changed` increments it on each data change.
    FTableVersion = 1;
}

void TQelCustomTable::AfterConstruction()
{
    // An independent table shares the marks table it was given and leaves
    // it as it is.
    if (!FMarksTable || IsIndependent())
        return;
    // A caption set elsewhere is kept. Otherwise a table captioned "Goods" gives its marks table
    // "Marks for Goods".
    if (FMarksTable->TableCaption().isEmpty())
        FMarksTable->SetTableCaption(FormatLocalizedString(SMarksFor, { FTableCaption }));
    // Copies the owner's module requirements so the marks table is active under exactly the same
    // modules.
    if (FModuleDepending) {
        if (!FMarksTable->FModuleDepending)
            FMarksTable->FModuleDepending = std::make_unique<TModuleDepending>();
        FMarksTable->FModuleDepending->Assign(*FModuleDepending);
    }
    // Marks share the owner's access item, so user rights on the table also govern its marks.
    FMarksTable->FTableUserAccessItemName
        = FTableUserAccessItemName.isEmpty() ? FTableName : FTableUserAccessItemName;
}

TQelTable* TQelCustomTable::CreateMarksTable()
{
    // For a table named "Orders" the marks table is named "OrdersMarks". The second argument is
    // passed as is.
    return CreateMarksTableEx(FTableName + QStringLiteral("Marks"), QStringLiteral("Y"));
}

void TQelCustomTable::SetupFields()
{
    // For an independent table the ID is hidden. Otherwise it is low-level and not hidden.
    TQelFieldOptions options { foHidden, foReadOnly, foRequired, foNoDuplicate, foFixed };
    if (!IsIndependent()) {
        options.Include(foLowLevel);
        options.Exclude(foHidden);
    }
    FID = TQelField::CreateEx<TQelIDField>(
        this, QStringLiteral("ID"), GetLocalizedString(SIDFieldCaption), options);
    FID->SetDescription(GetLocalizedString(SIDFieldDescription));
    FID->SetMacro(QStringLiteral("ID"));
    // The "Log" table and single-record tables keep no ID index; `EndLoading` frees the index such
    // a table builds while loading.
    FID->SetAllowIndexes(FTableName != QLatin1String("Log") && !FOptions.Contains(qtoSingleRecordTable));

    if (FOptions.Contains(qtoArchiving)) {
        // The archive flag accepts the whole int range and can't be duplicated into a copied
        // record.
        FInArchive = AddIntegerField(QStringLiteral("ACH"), GetLocalizedString(SInArchiveCaption),
            { foLowLevel, foReadOnly, foNoDuplicate }, INT_MIN, INT_MAX);
        FInArchive->SetDescription(GetLocalizedString(SInArchiveDescription));
    }

    if (FMarksTable) {
        QString name = QStringLiteral("MR");
        QString caption = GetLocalizedString(SMarksCaption);
        TQelFieldOptions marksOptions { foHidden, foRefsUnique, foRefsCheck, foFilter };
        // `InitMarksField` receives the name, caption and options before `AddRefsField` creates
        // the marks field from them.
        InitMarksField(name, caption, marksOptions);
        FMarks = AddRefsField(name, caption, FMarksTable, marksOptions);
        FMarks->SetMacro(QStringLiteral("MARKS"));
        // The mark-names lookup exists only if the marks table has a "Name" field; it shares the
        // marks field's caption.
        if (TQelField* markName = FMarksTable->FieldByName(QStringLiteral("Name"))) {
            FMarkNames = AddStringLookupField(
                QStringLiteral("MRN"), FMarks->Caption(), markName, FMarks, { foMinor });
            FMarkNames->SetDescription(GetLocalizedString(SMarkNamesDescription));
        }
        if (FOptions.Contains(qtoUsePrevMarks)) {
            // Previous marks are neither stored nor logged.
            FPrevMarks = AddRefsField(QStringLiteral("PMRN"), GetLocalizedString(SPrevMarksCaption),
                FMarksTable, { foHidden, foNoLogChanges, foNoStore });
            FPrevMarks->SetDescription(GetLocalizedString(SPrevMarksDescription));
            FPrevMarks->SetMacro(QStringLiteral("MARKS.PREV"));
        }
    }

    // Subclass fields come after the ID, archive and marks fields, and before the owner fields.
    CreateFields();

    if (FOptions.Contains(qtoRecordsOwning)) {
        AddCreateDateTimeFields();
        AddOwnerFields();
    }

    // Invited lookup fields: the fields of referenced tables shown through
    // the references. Tables are set up in registry order, so only tables
    // set up earlier have their own invited fields yet.
    const int count = FieldCount();
    for (int i = 0; i < count; ++i) {
        auto* ref = dynamic_cast<TQelCustomRefField*>(Fields(i));
        // Only active reference fields with a macro invite fields; the new field macros are built
        // from that macro.
        if (!ref || ref->Macro().isEmpty() || !ref->CustomActive())
            continue;
        TQelTable* refTo = ref->RefTo();
        if (!refTo)
            continue;
        // A reference to the table itself, or a link to the owner table, invites nothing unless
        // its force-fill option is set.
        if (refTo == this && !ref->HasOption(foLinkToSelfForceFillMacros))
            continue;
        if (ref->HasOption(foLinkToOwnerTable) && !ref->HasOption(foLinkToOwnerTableForceFillMacros))
            continue;
        InviteFields(ref, refTo);
        // The same reference field also invites the fields of its over-employee table, when it has
        // one.
        if (TQelTable* over = ref->OverEmployeeTable())
            InviteFields(ref, over);
    }
}

void TQelCustomTable::InviteFields(TQelCustomRefField* ARefField, TQelCustomTable* ATable)
{
    // Options of the source field that the invited copy must not carry.
    static const TQelFieldOptions removed { foKey, foNoDuplicate, foSeparatorBefore, foFixed, foUseOverrider,
        foUseInFacadeSearch, foPrintTotal, foIsMajorName, foShowInEditFormCaption, foFillNewByNow, foFilter,
        foFilterTrue, foFilterFalse, foShowInSelectForm };
    // Further options removed when the invited field is a plain string listing several referenced
    // records.
    static const TQelFieldOptions removedForRefs { foFooterSummary, foFooterAverage, foFooterCustom,
        foForceShowCurrencyCents, foTimeFieldUseSeconds, foTimeSeconds, foIntegerIsYear, foIncrementalButtons,
        foFileSize, foPositiveNegativeColoring, foColoringValueInverted, foAutoPost };
    const bool several = dynamic_cast<TQelRefsField*>(ARefField) != nullptr;
    // The fields of ATable as they are now (a table inviting its own fields
    // does not invite the new ones).
    const std::vector<TQelField*> external = ATable->FFields;
    // Starts at index 1, skipping the source table's first field.
    for (size_t i = 1; i < external.size(); ++i) {
        TQelField* source = external[i];
        // Only fields with a macro are invited, up to level 2. A level-0 field yields level 1,
        // which yields level 2, which yields level 3; a level-3 field is never invited further.
        if (source->Macro().isEmpty() || source->InviteLevel() > 2)
            continue;
        // A reference "Client" and a source "Phone" give the field "Client_Phone" and, below, the
        // macro "CLIENT.PHONE" when the macros are "CLIENT" and "PHONE".
        const QString name = ARefField->FieldName() + QStringLiteral("_") + source->FieldName();
        TQelFieldOptions options = source->Options() - removed;
        // Invited fields are read-only except the copy of the source table's display name field.
        if (static_cast<TQelField*>(ATable->DisplayNameField()) != source)
            options.Include(foReadOnly);
        // String-based copies allow duplicates, since many records can point at the same
        // referenced record.
        if (dynamic_cast<TQelCustomStringBasedField*>(source))
            options.Include(foDuplicatedValues);
        TQelField* field;
        // Through a multi-reference field the value is a list of several records' values, so a
        // string field holds it. A single reference gets a copy of the source field's type.
        if (several) {
            options -= removedForRefs;
            field = AddStringField(name, source->Caption(), options);
        } else {
            field = AddFieldLike(source, name, false, options, source->Caption());
        }
        if (!field)
            continue;
        field->SetInvitedByOwnField(ARefField);
        field->SetInvitedExternalField(source);
        field->SetInviteLevel(source->InviteLevel() + 1);
        field->UpdateInvitedField();
        field->InitLookup(ARefField, source, nullptr);
        // The description is prefixed with the reference caption, for example "Client: " before
        // the source description.
        if (!source->Description().isEmpty())
            field->SetDescription(ARefField->Caption() + QStringLiteral(": ") + source->Description());
        field->SetMacro(ARefField->Macro() + QStringLiteral(".") + source->Macro());
        // The invited field needs the modules of both the reference field and the source field.
        if (ARefField->ModuleDepending())
            field->NeedModules(*ARefField->ModuleDepending());
        if (source->ModuleDepending())
            field->NeedModules(*source->ModuleDepending());
    }
}

void TQelCustomTable::BeforeDestruction()
{
    // Fields are released under a notify lock, and every cached field pointer is cleared
    // afterwards so nothing reaches a released field.
    ClearNamesCache();
    LockNotifies();
    ClearSub();
    FID = nullptr;
    FDisplayNameField = nullptr;
    FTreeParentField = nullptr;
    FInArchive = nullptr;
    FActualFrom = nullptr;
    FActualTo = nullptr;
    FMarks = nullptr;
    FPrevMarks = nullptr;
    FMarkNames = nullptr;
    FName = nullptr;
    FSortWeight = nullptr;
    FSortWeightActual = nullptr;
    FCreateDateTime = nullptr;
    FOwnerEmployee = nullptr;
    FOwnerPartner = nullptr;
    FOwnerName = nullptr;
    FEditors = nullptr;
    FLastEditor = nullptr;
    FUserDataFields = nullptr;
    FNotes = nullptr;
    FSortFieldsByDefault.clear();
    // `true` keeps pending changes, so any collected before the lock still fire.
    UnlockNotifies(true);
    // Releases an image list the table owns.
    SetImages24(nullptr);
    TQelCustomFieldsContainer::BeforeDestruction();
}

void TQelCustomTable::SetImages24(TCustomImageList* AImages, void (*AFree)(TCustomImageList*))
{
    // The old list is freed only if the table owns it, a free routine exists, and a different list
    // replaces it. Passing the current list again never frees it.
    if (FOwnImages && FImages24 && FImages24 != AImages && FFreeImages24)
        FFreeImages24(FImages24);
    FImages24 = AImages;
    // The table owns the new list only when both the list and a free routine are given.
    FOwnImages = AImages && AFree;
    FFreeImages24 = FOwnImages ? AFree : nullptr;
}

// ---------------------------------------------------------------------------
// Standard fields

TQelStringField* TQelCustomTable::AddNameField(
    const QString& ACaption, const TQelFieldOptions& AInclude, const TQelFieldOptions& AExclude)
{
    // An empty caption selects the localized "Name".
    QString caption = ACaption.isEmpty() ? GetLocalizedString(SNameCaption) : ACaption;
    TQelFieldOptions options { foRequired, foKey, foFixed, foUseInFacadeSearch, foIsMajorName,
        foShowInEditFormCaption, foWidthLonger, foShowInSelectForm, foTrimLeft, foTrimRight,
        foRemoveDoubleSpaces, foUniFormWidthFull };
    // Caller options are added first and then removed, so `AExclude` wins when both name the same
    // option.
    options += AInclude;
    options -= AExclude;
    // `InitNameField` receives the caption and options before the field is created.
    InitNameField(caption, options);
    FName = AddStringField(QStringLiteral("Name"), caption, options);
    FName->SetMacro(QStringLiteral("NAME"));
    FDisplayNameField = FName;
    // The marks fields end just before the name. For [ID, MR, MRN, Code, Name], moving MR gives
    // [ID, MRN, Code, MR, Name], and moving MRN then gives [ID, Code, MR, MRN, Name].
    if (FMarks) {
        // The marks stand just before the name.
        auto moveBeforeName = [this](TQelField* AField) {
            auto it = std::find(FFields.begin(), FFields.end(), AField);
            if (it == FFields.end())
                return;
            FFields.erase(it);
            FFields.insert(std::find(FFields.begin(), FFields.end(), static_cast<TQelField*>(FName)), AField);
        };
        moveBeforeName(FMarks);
        if (FMarkNames)
            moveBeforeName(FMarkNames);
    }
    return FName;
}

TQelMemoField* TQelCustomTable::AddNotesField(
    const TQelFieldOptions& AInclude, const TQelFieldOptions& AExclude)
{
    TQelFieldOptions options { foUseInFacadeSearch, foShowInSelectForm, foUniFormHeightFull };
    options += AInclude;
    options -= AExclude;
    FNotes = AddMemoField(QStringLiteral("Notes"), GetLocalizedString(SNotesCaption), options);
    FNotes->SetDescription(GetLocalizedString(SNotesDescription));
    FNotes->SetMacro(QStringLiteral("NOTES"));
    return FNotes;
}

TQelIntegerField* TQelCustomTable::AddSortWeightField(
    const TQelFieldOptions& AInclude, const TQelFieldOptions& AExclude)
{
    TQelFieldOptions options { foMinor };
    options += AInclude;
    options -= AExclude;
    FSortWeight = AddIntegerField(
        QStringLiteral("SortWeight"), GetLocalizedString(SSortWeightCaption), options, INT_MIN, INT_MAX);
    FSortWeight->SetDescription(GetLocalizedString(SSortWeightDescription));
    // A hidden, captionless helper field. The lambda recomputes it from
    // `SortWeight->AsSortValue()` each time the sort weight changes.
    FSortWeightActual = AddStringField(QStringLiteral("SortWeightActual"), QString(), { foHidden });
    FSortWeightActual->SetCaption(QString());
    TQelIntegerField* sortWeight = FSortWeight;
    TQelStringField* actual = FSortWeightActual;
    // The lambda captures the two field pointers, not the table.
    actual->InitCalcByEvent(
        { sortWeight }, [sortWeight, actual]() { actual->SetValue(sortWeight->AsSortValue()); });
    return FSortWeight;
}

void TQelCustomTable::AddActualPeriodFields(const QString& AFromCaption, const QString& AToCaption,
    const TQelFieldOptions& AInclude, const TQelFieldOptions& AExclude)
{
    QString fromCaption = AFromCaption.isEmpty() ? GetLocalizedString(SActualFromCaption) : AFromCaption;
    // The "from" date is filled with today's date in new records through `foFillNewByNow` (see
    // `GetNewRecordFieldValue`).
    TQelFieldOptions fromOptions { foHideByDefault, foNoDuplicate, foFillNewByNow };
    fromOptions += AInclude;
    fromOptions -= AExclude;
    InitActualFromField(fromCaption, fromOptions);
    FActualFrom = AddDateField(QStringLiteral("ActualFrom"), fromCaption, fromOptions, true);
    FActualFrom->SetDescription(GetLocalizedString(SActualFromDescription));
    FActualFrom->SetMacro(QStringLiteral("ACTUALFROM"));

    QString toCaption = AToCaption.isEmpty() ? GetLocalizedString(SActualToCaption) : AToCaption;
    // The "to" date continues the row of the "from" date in the record card. `AInclude`/`AExclude`
    // apply to both fields alike.
    TQelFieldOptions toOptions { foHideByDefault, foNoDuplicate, foUniFormContinuesRow };
    toOptions += AInclude;
    toOptions -= AExclude;
    InitActualToField(toCaption, toOptions);
    FActualTo = AddDateField(QStringLiteral("ActualTo"), toCaption, toOptions, true);
    FActualTo->SetDescription(GetLocalizedString(SActualToDescription));
    FActualTo->SetMacro(QStringLiteral("ACTUALTO"));
}

TQelDateTimeFields* TQelCustomTable::AddCreateDateTimeFields(const QString& ADateCaption,
    const QString& ATimeCaption, const TQelFieldOptions& AInclude, const TQelFieldOptions& AExclude)
{
    // The prefix, the captions and the option sets go through `InitCreateDateTimeFields` before
    // `AddDateTimeFields` creates the date and time pair.
    QString prefix = QStringLiteral("CR");
    QString dateCaption = ADateCaption.isEmpty() ? GetLocalizedString(SCreateDateCaption) : ADateCaption;
    QString timeCaption = ATimeCaption.isEmpty() ? GetLocalizedString(SCreateTimeCaption) : ATimeCaption;
    // `foFillNewByNow` makes new records get the current date and time (see
    // `GetNewRecordFieldValue`).
    TQelFieldOptions options { foNoDuplicate, foFillNewByNow };
    options += AInclude;
    options -= AExclude;
    // The date-only and time-only option sets start empty; `InitCreateDateTimeFields` receives
    // them before the fields are made.
    TQelFieldOptions dateOptions;
    TQelFieldOptions timeOptions;
    InitCreateDateTimeFields(prefix, dateCaption, timeCaption, options, dateOptions, timeOptions);
    FCreateDateTime = AddDateTimeFields(prefix, dateCaption, timeCaption, options, dateOptions, timeOptions);
    FCreateDateTime->Date()->SetDescription(GetLocalizedString(SCreateDateDescription));
    FCreateDateTime->Date()->SetMacro(QStringLiteral("CREATEDATE"));
    FCreateDateTime->Time()->SetDescription(GetLocalizedString(SCreateTimeDescription));
    FCreateDateTime->Time()->SetMacro(QStringLiteral("CREATETIME"));
    return FCreateDateTime;
}

namespace {

// The employees table of a database and its name field; nullptr when the
// database gives none.
TQelTable* EmployeesTableOf(TQelDataBase* ADataBase)
{
    return TableHooks().EmployeesTable ? TableHooks().EmployeesTable(ADataBase) : nullptr;
}

} // namespace

void TQelCustomTable::AddOwnerFields(
    const TQelFieldOptions& AOwnerOptions, const TQelFieldOptions& AOwnerNameOptions)
{
    // Owner fields need an employees table with a string "Name" field. Without one the error is
    // logged and no field is added.
    TQelTable* employees = EmployeesTableOf(FDataBase);
    auto* employeeName = employees
        ? dynamic_cast<TQelCustomStringField*>(employees->FieldByName(QStringLiteral("Name")))
        : nullptr;
    if (!employeeName) {
        WriteLogError(FTableName + QStringLiteral(".AddOwnerFields EmployeesTable"));
        return;
    }
    // The cell "OW" holds the reference "OWID".
    QString name = QStringLiteral("OW");
    QString caption = GetLocalizedString(SOwnerEmployeeCaption);
    // Filtering is removed even when the caller asks for it.
    TQelFieldOptions options
        = (TQelFieldOptions { foHideByDefault, foReadOnly, foForceLogChanges, foNoDuplicate } + AOwnerOptions)
        - TQelFieldOptions { foFilter };
    InitOwnerEmployeeField(name, caption, options);
    // "OW" is a lookup showing the employee name. Its ID part carries the "OWNEREMPLOYEE" macro.
    FOwnerEmployee = AddLookupField(name, caption, employeeName, options);
    FOwnerEmployee->ID()->SetMacro(QStringLiteral("OWNEREMPLOYEE"));

    QString nameCaption = GetLocalizedString(SOwnerNameCaption);
    // Whatever `AOwnerNameOptions` holds, the result is always read-only and hidden by default,
    // and never minor or shown in the select form.
    TQelFieldOptions nameOptions = (TQelFieldOptions { foReadOnly, foShowInSelectForm } + AOwnerNameOptions
                                       + TQelFieldOptions { foHideByDefault })
        - TQelFieldOptions { foMinor, foShowInSelectForm };
    InitOwnerNameField(nameCaption, nameOptions);
    // The owner's name is looked up through the owner's ID field.
    FOwnerName = AddStringLookupField(
        QStringLiteral("OwnerName"), nameCaption, employeeName, FOwnerEmployee->ID(), nameOptions);
    FOwnerName->SetMacro(QStringLiteral("OWNER"));
}

TQelLookupArrField* TQelCustomTable::AddEditorsField(
    const TQelFieldOptions& AInclude, const TQelFieldOptions& AExclude)
{
    // The same employees-table requirement as `AddOwnerFields`, but failure returns nullptr.
    TQelTable* employees = EmployeesTableOf(FDataBase);
    auto* employeeName = employees
        ? dynamic_cast<TQelCustomStringField*>(employees->FieldByName(QStringLiteral("Name")))
        : nullptr;
    if (!employeeName) {
        WriteLogError(FTableName + QStringLiteral(".AddEditorsField EmployeesTable"));
        return nullptr;
    }
    TQelFieldOptions options { foHideByDefault, foReadOnly, foNoLogChanges, foNoDuplicate,
        foRefsArrangeImportant };
    options += AInclude;
    options -= AExclude;
    FEditors
        = AddLookupArrField(QStringLiteral("Editors"), QStringLiteral("Редакторы"), employeeName, options);
    FEditors->IDs()->SetMacro(QStringLiteral("EDITORS"));
    // The last editor is recalculated whenever the editors list changes. For IDs "5,9,12" it
    // becomes 12, and an empty list leaves the earlier value.
    FLastEditor = AddRefField(
        QStringLiteral("LastEditor"), QStringLiteral("Последний редактор"), employees, { foHideByDefault });
    FLastEditor->SetMacro(QStringLiteral("LASTEDITOR"));
    TQelRefsField* ids = FEditors->IDs();
    TQelRefField* last = FLastEditor;
    last->InitCalcByEvent({ ids }, [ids, last]() {
        const TIDs list = ids->Value();
        if (!list.isEmpty())
            last->SetValue(list.last());
    });
    return FEditors;
}

TQelUserDataFields* TQelCustomTable::AddUserDataFields(const TID& AGeneralValuesMeta)
{
    // The user data fields get an empty name and the meta identifier that `UpdateByGeneralValues`
    // later passes to the `GeneralValue` hook.
    FUserDataFields = TQelUserDataFields::CreateEx(this, QString(), AGeneralValuesMeta);
    return FUserDataFields;
}

void TQelCustomTable::NeedModule(int AModule)
{
    // Independent tables record no module requirements, so `UpdateActiveByModules` keeps them
    // active.
    if (IsIndependent())
        return;
    if (!FModuleDepending)
        FModuleDepending = std::make_unique<TModuleDepending>();
    FModuleDepending->NeedModule(AModule);
}

TQelField* TQelCustomTable::FieldByMacro(const QString& AMacro) const
{
    // Linear search; the first field with that macro wins, and nullptr means none.
    for (TQelField* field : FFields)
        if (field->Macro() == AMacro)
            return field;
    return nullptr;
}

void TQelCustomTable::ClearNamesCache()
{
    // Both name caches are rebuilt lazily after a reset; `Changed` resets them on every data
    // change.
    FNamesAll.reset();
    FNamesAccessed.reset();
}

// ---------------------------------------------------------------------------
// Access

bool TQelCustomTable::CheckReadAccess(bool ARaiseException, bool AForceDisabled) const
{
    // `AForceDisabled` denies access whatever the user's rights. On denial, the call throws only
    // when asked to, and otherwise just returns false.
    const bool result = FUserHasReadAccess && !AForceDisabled;
    if (!result && ARaiseException)
        throw Exception(FormatLocalizedString(SNoReadAccess, { FTableCaption }));
    return result;
}

bool TQelCustomTable::CheckWriteAccess(bool ARaiseException, bool AForceDisabled) const
{
    const bool result = FUserHasWriteAccess && !AForceDisabled;
    if (!result && ARaiseException)
        throw Exception(FormatLocalizedString(SNoWriteAccess, { FTableCaption }));
    return result;
}

void TQelCustomTable::RefreshUserAccess()
{
    // Independent tables keep the full read and write access set in `Create`.
    if (IsIndependent())
        return;
    IQelUserSession& session = CurrentUserSession();
    // Stores the table's own copy of the session's extra access data; null gives an empty pointer.
    auto copy = [](const TAccessItemAddits* AAddits) {
        return AAddits ? std::make_unique<TAccessItemAddits>(*AAddits) : std::unique_ptr<TAccessItemAddits>();
    };
    FUserHasReadAccess = session.HasReadAccess(this);
    FUserReadAccessItemAddits = copy(session.GetReadAccessItemAddits(this));
    FUserHasWriteAccess = session.HasWriteAccess(this);
    FUserWriteAccessItemAddits = copy(session.GetWriteAccessItemAddits(this));
}

void TQelCustomTable::UpdateActiveByModules()
{
    // A table without its own database uses the current session's database. Without a database or
    // an `EnabledModules` hook, the module list is empty.
    TQelDataBase* dataBase = FDataBase ? FDataBase : CurrentUserSession().DataBase();
    const QList<int> modules
        = dataBase && TableHooks().EnabledModules ? TableHooks().EnabledModules(dataBase) : QList<int>();
    // A table with no module requirements is always active.
    FActive = !FModuleDepending || FModuleDepending->ActiveForEnabledModules(modules);
    // Each data cell among the sub-nodes gets the table's flag and the module list.
    for (TNode* node = FirstSub(); node; node = node->NextSibling())
        if (auto* cell = dynamic_cast<TQelCustomDataCell*>(node))
            cell->UpdateActiveByModules(FActive, modules);
}

void TQelCustomTable::UpdateByGeneralValues()
{
    if (!FUserDataFields)
        return;
    // Without the `GeneralValue` hook an empty text is applied.
    const QString text = TableHooks().GeneralValue
        ? TableHooks().GeneralValue(this, FUserDataFields->GeneralValuesMeta())
        : QString();
    FUserDataFields->ApplyUserDataFieldsMeta(text);
}

// ---------------------------------------------------------------------------
// Records

TDateTime TQelCustomTable::CurrentRecordDate()
{
    // The record's creation date is preferred, then its "actual from" date, then 0.
    if (FCreateDateTime)
        return FCreateDateTime->Date()->Value();
    if (FActualFrom)
        return FActualFrom->Value();
    return 0;
}

namespace {

QString TimeText(TDateTime ATime)
{
    // Gives "HH:MM" with leading zeros; seconds and milliseconds are dropped, so 9:05:30 gives
    // "09:05".
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(ATime, hour, minute, second, msec);
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

// A text of the user action log: at most 256 characters, a longer one cut
// to 255 (never inside a surrogate pair) and "...".
QString CutLogText(const QString& AText)
{
    // Exactly 256 characters are kept. 300 characters become the first 255 plus "...", or the
    // first 254 when character 255 is a high surrogate.
    if (AText.size() <= 256)
        return AText;
    qsizetype length = 255;
    if (AText.at(length - 1).isHighSurrogate())
        --length;
    return AText.left(length) + QStringLiteral("...");
}

bool IsLoggedField(TQelField* AField)
{
    // A field is logged unless `foNoLogChanges` is set. A hidden field is logged only with
    // `foForceLogChanges`.
    return !AField->HasOption(foNoLogChanges)
        && !(AField->HasOption(foHidden) && !AField->HasOption(foForceLogChanges));
}

QString VariantText(const Variant& AValue)
{
    // Arrays are flattened recursively, so [1, [2, 3]] gives "1, 2, 3". Empty or null gives empty
    // text.
    if (AValue.IsEmptyOrNull())
        return QString();
    if (AValue.IsArray()) {
        QStringList parts;
        for (int i = 0; i < AValue.ArrayLength(); ++i)
            parts << VariantText(AValue.ArrayItem(i));
        return parts.join(QStringLiteral(", "));
    }
    return AValue.ToFileText();
}

TIDs VariantIDs(const Variant& AValue)
{
    // Array items become IDs one by one, and a scalar is parsed as a comma-separated list.
    TIDs ids;
    if (AValue.IsEmptyOrNull())
        return ids;
    if (AValue.IsArray()) {
        for (int i = 0; i < AValue.ArrayLength(); ++i)
            ids << AValue.ArrayItem(i).ToFileText();
        return ids;
    }
    return CommaTextToIDs(AValue.ToFileText());
}

} // namespace

bool TQelCustomTable::FieldChangeTexts(TQelField* AField, const Variant& AOldValue, const Variant& ANewValue,
    QString& AOldText, QString& ANewText)
{
    // Returns whether the change goes to the log, with the two texts already cut to log length.
    // Both texts start empty.
    AOldText.clear();
    ANewText.clear();
    bool logged = IsLoggedField(AField);
    // A reference field excluded by its own options is still logged when its lookup field is
    // loggable.
    if (!logged)
        if (auto* ref = dynamic_cast<TQelCustomRefField*>(AField))
            if (TQelField* lookup = ref->LookupField())
                logged = IsLoggedField(lookup);
    if (!logged)
        return false;
    // Password changes are logged without texts.
    if (AField->HasOption(foPassword))
        return true;
    if (auto* enumField = dynamic_cast<TQelEnumField*>(AField)) {
        // A non-numeric value or an unknown enum ID gives empty text.
        auto caption = [enumField](const Variant& AValue) {
            if (!AValue.IsNumeric())
                return QString();
            TEnumItem* item = enumField->Enum()->ItemByID(int(AValue.AsInt64()));
            return item ? item->Caption() : QString();
        };
        AOldText = caption(AOldValue);
        ANewText = caption(ANewValue);
    } else if (dynamic_cast<TQelCurrencyField*>(AField)) {
        auto text = [](const Variant& AValue) {
            return AValue.IsEmptyOrNull() ? QString() : CurrencyToText(AValue.AsCurrency(), true, true);
        };
        AOldText = text(AOldValue);
        ANewText = text(ANewValue);
    } else if (dynamic_cast<TQelDateField*>(AField)) {
        auto text = [](const Variant& AValue) {
            return AValue.IsEmptyOrNull() ? QString() : DateToText(AValue.AsDate());
        };
        AOldText = text(AOldValue);
        ANewText = text(ANewValue);
    } else if (dynamic_cast<TQelTimeField*>(AField)) {
        auto text = [](const Variant& AValue) {
            return AValue.IsEmptyOrNull() ? QString() : TimeText(AValue.AsDate());
        };
        AOldText = text(AOldValue);
        ANewText = text(ANewValue);
        // Time is shown to the minute, so a change only in seconds is not logged.
        if (AOldText == ANewText)
            return false;
    } else if (auto* ref = dynamic_cast<TQelCustomRefField*>(AField)) {
        auto text = [ref](const Variant& AValue) {
            QStringList names;
            for (const TID& id : VariantIDs(AValue))
                names << (ref->RefTo() ? ref->RefTo()->DisplayNameByID(id) : id);
            return names.join(QStringLiteral(", "));
        };
        AOldText = text(AOldValue);
        ANewText = text(ANewValue);
    } else if (dynamic_cast<TQelBooleanField*>(AField)) {
        // Only the new value is given. Empty counts as "No", and the old text stays empty.
        const bool value = !ANewValue.IsEmptyOrNull() && ANewValue.AsBoolean();
        ANewText = GetLocalizedString(value ? SYes : SNo);
    } else if (dynamic_cast<TQelImageField*>(AField)) {
        // Images are shown by the byte size decoded from the stored hex text.
        auto text = [](const Variant& AValue) {
            QByteArray bytes;
            if (!AValue.IsEmptyOrNull())
                TQelCustomBlobField::TryHexToBytes(AValue.AsString(), bytes);
            return SizeToText(bytes.size());
        };
        AOldText = text(AOldValue);
        ANewText = text(ANewValue);
    } else {
        AOldText = VariantText(AOldValue);
        ANewText = VariantText(ANewValue);
    }
    AOldText = CutLogText(AOldText);
    ANewText = CutLogText(ANewText);
    return true;
}

void TQelCustomTable::GetNewRecordFieldValue(
    TQelField* AField, Variant& AValue, TDateTime AGMTNow, TDateTime ALocalNow)
{
    // The field's own default comes first. The current moment and the marks are used only when
    // that default is empty.
    AValue = AField->NewRecordDefaultValue();
    if (AValue.IsEmptyOrNull() && AField->HasOption(foFillNewByNow)) {
        // `foDateTimeIsGMT` chooses GMT over local time. A date field gets the day part (`Trunc`)
        // and a time field the time-of-day part (`Frac`); other field types stay empty.
        const TDateTime now = AField->HasOption(foDateTimeIsGMT) ? AGMTNow : ALocalNow;
        if (dynamic_cast<TQelDateField*>(AField))
            AValue = Variant::FromDate(Trunc(now));
        else if (dynamic_cast<TQelTimeField*>(AField))
            AValue = Variant::FromDate(Frac(now));
    }
    // The marks field of a new record gets the marks that the marks table gives for today's local
    // date: Null when there are none, otherwise an array of their IDs.
    if (AValue.IsEmptyOrNull() && FMarks && AField == FMarks) {
        auto* marks = dynamic_cast<TMarksTable*>(FMarksTable);
        const TIDs ids = marks ? marks->MarksForNewRecords(Trunc(ALocalNow)) : TIDs();
        if (ids.isEmpty()) {
            AValue = Variant::Null();
        } else {
            Variant::TArray items;
            for (const TID& id : ids)
                items.push_back(Variant(id));
            AValue = Variant::FromArray(std::move(items));
        }
    }
}
int TQelCustomTable::FieldIndex(const TQelField* AField) const
{
    // Null or a field not in the table gives -1.
    if (!AField)
        return -1;
    auto it = std::find(FFields.begin(), FFields.end(), AField);
    return it == FFields.end() ? -1 : int(it - FFields.begin());
}

void TQelCustomTable::AddField(TQelField* AField)
{
    FFields.push_back(AField);
    // The name map keeps the first field of each name, so a later duplicate is listed but can't be
    // found by name.
    if (!FFieldsByName.contains(AField->FieldName()))
        FFieldsByName.insert(AField->FieldName(), AField);
}

void TQelCustomTable::RemoveField(TQelField* AField)
{
    // Removing the last field, the usual case, needs no search. A field not in the table is
    // ignored.
    if (!FFields.empty() && FFields.back() == AField) {
        FFields.pop_back();
    } else {
        auto it = std::find(FFields.begin(), FFields.end(), AField);
        if (it == FFields.end())
            return;
        FFields.erase(it);
    }
    // Only when the map pointed at the removed field is the entry dropped and handed to the first
    // remaining field of that name.
    if (FFieldsByName.value(AField->FieldName()) == AField) {
        FFieldsByName.remove(AField->FieldName());
        // Another field of the same name (a programming error) takes its place.
        for (TQelField* field : FFields)
            if (field->FieldName() == AField->FieldName()) {
                FFieldsByName.insert(field->FieldName(), field);
                break;
            }
    }
}

void TQelCustomTable::MoveField(TQelField* AField, int ANewIndex)
{
    auto it = std::find(FFields.begin(), FFields.end(), AField);
    if (it == FFields.end())
        return;
    FFields.erase(it);
    // The index is clamped after removal. With three fields, moving one to index 10 puts it last,
    // at index 2.
    const int index = std::clamp(ANewIndex, 0, int(FFields.size()));
    FFields.insert(FFields.begin() + index, AField);
}

void TQelCustomTable::AddDataField(TQelField* AField)
{
    // A field is listed at most once among the data fields.
    if (std::find(FDataFields.begin(), FDataFields.end(), AField) == FDataFields.end())
        FDataFields.push_back(AField);
}

void TQelCustomTable::RemoveDataField(TQelField* AField)
{
    // Removes every occurrence of the field; a field not listed changes nothing.
    FDataFields.erase(std::remove(FDataFields.begin(), FDataFields.end(), AField), FDataFields.end());
}

void TQelCustomTable::AddSubTable(TQelRefField* AOwnerField)
{
    FSubTables.push_back({ AOwnerField });
}

void TQelCustomTable::ResetModified()
{
    // The flag lets tables with no modified fields skip the loop.
    if (!FHasModifiedFields)
        return;
    for (TQelField* field : FFields)
        field->SetModified(false);
    FHasModifiedFields = false;
}

void TQelCustomTable::UnlockNotifies(bool ANotifyChanges)
{
    // The counter never goes below zero, so an extra unlock is harmless.
    if (FNotifyLockCount > 0)
        --FNotifyLockCount;
    // `false` drops the changes collected during the lock.
    if (!ANotifyChanges)
        FChanges.Clear();
    // At zero with changes pending, `Changed` with an empty set fires the collected changes.
    if (FNotifyLockCount == 0 && !FChanges.IsEmpty())
        Changed(TQelTableChanges());
}

void TQelCustomTable::Changed(const TQelTableChanges& AChanges)
{
    // Changes accumulate while notifications are locked and fire together when the last lock ends.
    FChanges += AChanges;
    if (FNotifyLockCount > 0 || FChanges.IsEmpty())
        return;
    const TQelTableChanges changes = FChanges;
    // Record count, current record data or data changes bump the table and database versions and
    // invalidate the name caches.
    const bool dataChanged = changes.Contains(qtcRecordCount) || changes.Contains(qtcCurrentRecordData)
        || changes.Contains(qtcData);
    if (dataChanged) {
        ++FTableVersion;
        if (FDataBase)
            FDataBase->IncDataBaseVersion();
        ClearNamesCache();
    }
    // Cleared before notifying, so a handler that calls `Changed` starts a fresh set.
    FChanges.Clear();
    quint64 bits = 0;
    changes.TryToBits(bits);
    // The change set goes to listeners as a bit mask in the first parameter.
    Notify(QelNotifyTableChanged, intptr_t(bits), 0);
    if (dataChanged)
        DataChanged();
    // Attribute changes propagate to invited fields only for database-bound tables, since
    // `RefreshInvitedFields` walks the database's tables.
    if (changes.Contains(qtcFieldAttribs) && FDataBase)
        RefreshInvitedFields();
}

void TQelCustomTable::RefreshInvitedFields()
{
    // This table's own invited fields follow their sources quietly...
    LockNotifies();
    // On an exception the lock is released (dropping changes) before rethrowing, so the lock count
    // stays balanced.
    try {
        // A copy, so updates that change the field list can't break the loop.
        const std::vector<TQelField*> fields = FFields;
        for (TQelField* field : fields)
            if (field->InvitedByOwnField() && field->InvitedExternalField())
                field->UpdateInvitedField();
    } catch (...) {
        UnlockNotifies(false);
        throw;
    }
    UnlockNotifies(false);
    // ...and the fields other tables invite from this one tell their tables.
    for (int i = 0; i < FDataBase->TableCount(); ++i) {
        TQelTable* table = FDataBase->Tables(i);
        if (table == this)
            continue;
        // Each other table is locked while its invited fields are updated; `End` then closes the
        // lock.
        TNotifyLock lock(table);
        const std::vector<TQelField*> fields = table->FFields;
        for (TQelField* field : fields) {
            TQelField* external = field->InvitedExternalField();
            if (field->InvitedByOwnField() && external && external->Table() == this)
                field->UpdateInvitedField();
        }
        lock.End();
    }
}

void TQelCustomTable::EndLoading()
{
    // Loading nests; an unmatched call is ignored.
    if (FLoading == 0)
        return;
    --FLoading;
    // A table that keeps no identifier index (the journal) has one only
    // while it loads.
    if (FLoading == 0 && FID && !FID->AllowIndexes())
        FID->FreeIndexes();
}

// ---------------------------------------------------------------------------
// TQelTable

void TQelTable::Create()
{
    // The cursor starts with no current record, at both start and end, with nothing being
    // inserted, edited or binary-loaded.
    FCurrentRecordIndex = -1;
    FBof = true;
    FEof = true;
    FInsertingIndex = -1;
    FEditingIndex = -1;
    FBinaryLoadingIndex = -1;
    TQelCustomTable::Create();
    if (!FOptions.Contains(qtoSingleRecordTable))
        return;
    // The one record exists from the start, with its defaults and its fixed
    // ID; then the table holds a reference of its own (and so loads).
    LockNotifies();
    // The record is created with its defaults and the fixed ID. The changes are then dropped, so
    // creation fires no notifications.
    const int row = FTable->AddRecord();
    FInsertingIndex = row;
    SetCurrentRecordIndex(row);
    InitNewRecord();
    FID->SetValue(SingleRecordID());
    FInsertingIndex = -1;
    FChanges.Clear();
    UnlockNotifies(false);
    // This reference is dropped again in `BeforeDestruction`.
    IncRefCount();
}

void TQelTable::InitIndependent(const TQelTableOptions& AOptions, TQelTable* AMarksTable)
{
    // The atomic counter gives each independent table a unique name, "IndpTbl1", "IndpTbl2" and so
    // on, even when created from several threads.
    static std::atomic<int> lastNumber { 0 };
    FTableName = QStringLiteral("IndpTbl") + QString::number(++lastNumber);
    FOptions = AOptions;
    // The marks table is shared, not created; `AfterConstruction` leaves it unchanged for
    // independent tables.
    FMarksTable = AMarksTable;
    Create();
    // `qtoNoDataBaseDependent` skips module and access checks.
    if (!FOptions.Contains(qtoNoDataBaseDependent)) {
        UpdateActiveByModules();
        RefreshUserAccess();
    }
    AfterConstruction();
    // A single-record table took its reference when it was set up.
    if (!FOptions.Contains(qtoSingleRecordTable))
        IncRefCount();
}

void TQelTable::BeforeDestruction()
{
    // The lookups of other tables that hold references on this table let
    // them go while it is whole.
    while (!FReferencedByLookupFields.empty()) {
        // Each release should remove the field from the list. When it does not, the field is
        // popped here so the loop always ends.
        TQelField* field = FReferencedByLookupFields.back();
        auto* lookup = dynamic_cast<TQelFieldLookup*>(field->Calc());
        const size_t before = FReferencedByLookupFields.size();
        if (lookup)
            lookup->ReleaseItemsTo(this);
        if (FReferencedByLookupFields.size() == before)
            FReferencedByLookupFields.pop_back();
    }
    // Only database-bound tables log their destruction.
    if (!IsIndependent())
        WriteLog(FTableName + QStringLiteral(".Destroy"));
    // Drops the reference taken in `InitIndependent` or, for single-record tables, in `Create`.
    if (IsIndependent() || FOptions.Contains(qtoSingleRecordTable))
        DecRefCount();
    TQelCustomTable::BeforeDestruction();
    // Any references still held after cleanup are written to the error log with their count.
    if (FRefCount != 0)
        WriteLogError(ClassName() + QStringLiteral(".Destroy RefCount ") + QString::number(FRefCount));
}

TEditFormParams TEditFormParams::CreateCur(TQelTable* ATable)
{
    // Edits the current record. With no table or no ID field, an empty ID is passed.
    return Create(ATable, ATable && ATable->ID() ? ATable->ID()->Value() : TID());
}
