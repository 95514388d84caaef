// The table of the engine: TQelCustomTable owns a column store, the fields
// that give the columns names and behaviour, and the change notification;
// TQelTable adds the current record and the reference count. Records,
// editing and brackets build on this core.
//
// Ownership: a table owns its column store and its cells (nodes of its
// owner tree, freed the last created first); the field lists only refer to
// them.
//
// Change notification: changes are collected in a TQelTableChanges set and
// told to the listeners once (notification 1, the set's bits as the first
// parameter) when the outermost notification lock ends.
//
// Not thread-safe: tables are used on the user interface thread only.
#pragma once

#include "common/cuTypes.h"
#include "engine/unQelDataBaseServices.h"
#include "engine/unQelField.h"
#include "engine/unQelTableFiles.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"

#include <QByteArray>
#include <QHash>
#include <exception>
#include <functional>
#include <memory>

class TTable;
class TQelDataBase;
class TQelIDField;
class TQelRefField;
class TQelRefsField;
class TQelIntegerField;
class TQelStringField;
class TQelCustomStringField;
class TQelDateField;
class TQelDateTimeFields;
class TQelLookupField;
class TQelLookupArrField;
class TQelUserDataFields;
class TQelMemoField;
class TAccessItemAddits;
class TGridFilters;
class TPeriodGridFilter;
struct TQelTableSaveFormatClass;
class TKnot;
class TCustomImageList;
class TMarksTable;
class TMacros;
class TOpenFolder;

// Sole ownership of a knot element where the knot's header is not included
// (freed with FreeObject).
struct TKnotFree
{
    void operator()(TKnot* AKnot) const noexcept;
};
using TKnotHolder = std::unique_ptr<TKnot, TKnotFree>;

// The table options; the ordinals are the design's bit positions.
enum TQelTableOption {
    qtoAllowTune,
    qtoUseMarksTable,
    qtoUsePrevMarks,
    qtoArchiving,
    qtoRecordsOwning,
    qtoAllowImport,
    qtoAttachedFiles,
    qtoNoDataBaseDependent,
    qtoNoCancel,
    qtoAutoAppendByEditingTransactions,
    qtoUseInFacadeSearch,
    qtoShowFacadeSearchFilterButton,
    qtoSingleRecordTable,
    qtoSmallDictionary,
    qtoForceTreeDotLines,
    qtoForceAllowUniteSelectedRecords,
    qtoEditByUniForm,
    qtoUniFormHeightSmall,
    qtoDoNotEncrypt,
    qtoLoadFirst,
};
using TQelTableOptions = TSet<TQelTableOption, 20>;

// How a list colours a record.
enum TQelTableColoring { tclNone, tclReadOnly, tclBack, tclImportant, tclDeleted };

// One hit of the global search; the record's ID is the object's ID.
class TFacadeSearchResultItem : public TIDObject
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFacadeSearchResultItem"); }

    int ImageIndex = -1; // CurrentImageIndex of the record
    QString DisplayName; // CurrentDisplayName of the record
    TQelField* Field = nullptr; // the field in which the text was found
    QString Prefix; // text before the match
    QString Found; // the matching text
    QString Suffix; // text after the match
    QString Sort; // sort key

protected:
    explicit TFacadeSearchResultItem(const TID& AID)
        : TIDObject(AID)
    {
    }
};
// Hits, owned by the list.
using TFacadeSearchResultItems = std::vector<TOwnedPtr<TFacadeSearchResultItem>>;

// The options of Locate.
enum TQelTableLocateOption {
    qtloRaiseException, // a miss raises
    qtloNoChangeCurrentRecordIndex, // a hit leaves the cursor where it is
    qtloFromCurrent, // the search starts at the current row (fails at once on Eof)
};
using TQelTableLocateOptions = TSet<TQelTableLocateOption, 8>;

// How a record's text is shown in a cell (font colour and style); the
// colour clNone leaves the cell's colour as it is.
struct TQelTableColoringAttribs
{
    TColor FontColor = clNone;
    bool SetBold = false;
    bool SetItalic = false;
    bool SetUnderline = false;
    bool SetStrikeout = false;
};

// The style the marks of a record give it: each value applies only when its
// Set flag is True.
struct TMarksStyle
{
    bool SetColor = false;
    TColor ColorValue = clNone;
    bool SetBold = false;
    bool BoldValue = false;
    bool SetItalic = false;
    bool ItalicValue = false;

    // Copies each attribute whose Set flag is True (the colour into
    // FontColor, the Booleans into SetBold and SetItalic).
    void ApplyFor(TQelTableColoringAttribs& AAttribs) const;
};

// A value snapshot of one record: (field name, value) per data field.
struct TRowData
{
    struct TItem
    {
        QString FieldName;
        Variant Value;
    };
    std::vector<TItem> Items;

    // One item per data field of the table, its AsVariant of the current record.
    void CopyFrom(TQelCustomTable* ATable);
    // The item of the field's name (case-sensitive), or -1.
    int IndexOfField(const TQelField* AField) const;
    // The item's value; Null when the field has no item.
    void GetValue(const TQelField* AField, Variant& AValue) const;
    // Overwrites the value of the field's item; nothing when it has none.
    void SetValue(const TQelField* AField, const Variant& AValue);
};

// A request to the record card to add a record.
struct TAddFormParams
{
    TQelTable* Table = nullptr;
    std::vector<TQelField*> InitialValuesFields;
    std::vector<Variant> InitialValues; // parallel to InitialValuesFields
    TID CopyBasedOn; // the record to copy; empty for a blank record
    bool ModalMode = false;

    static TAddFormParams Create(TQelTable* ATable)
    {
        TAddFormParams params;
        params.Table = ATable;
        return params;
    }
    // Appends the pair (an earlier value of the field stays).
    void AddInitialValue(TQelField* AField, const Variant& AValue)
    {
        InitialValuesFields.push_back(AField);
        InitialValues.push_back(AValue);
    }
    // Removes the pair at AIndex; nothing out of range.
    void DeleteInitialValue(int AIndex);
};

// A request to the record card to edit a record.
struct TEditFormParams
{
    TQelTable* Table = nullptr;
    TID RecordID;

    static TEditFormParams Create(TQelTable* ATable, const TID& ARecordID) { return { ATable, ARecordID }; }
    // The table's current record.
    static TEditFormParams CreateCur(TQelTable* ATable);
};

// The record-card and selection hooks a table stores.
using TAddFormExecute = std::function<bool(const TAddFormParams& AParams)>;
using TEditFormExecute = std::function<void(const TEditFormParams& AParams)>;
using TSelectRecordFormExecute = std::function<bool(const QString& ACaption, TID& AID)>;
using TSelectRecordsFormExecute = std::function<bool(const QString& ACaption, TIDs& AIDs)>;

// The routines of the uniform record card, installed by the card; the
// tables with qtoEditByUniForm call them through their add and edit hooks.
// Without a card installed, adding answers False and editing does nothing.
extern TAddFormExecute UniFormExecuteAddHook;
extern TEditFormExecute UniFormExecuteEditHook;

// What a selection list is opened with.
struct TQelGridFormData
{
    const void* GridFormClass = nullptr; // the list's form class; nullptr: the default list
    QString Info; // text shown above the list
    // The list's options, bit i = option ordinal i of the lists' option
    // set; 0: the default options of a single-record selection.
    quint64 Options = 0;
    TQelField* FieldToShow = nullptr;
    std::function<void(void* AForm)> InitializingProc;
    std::function<void(void* AForm)> InitializedProc;
    TAddFormExecute AddFormExecute;
    int MinWidth = 0;
    int MaxWidth = 0;

    // For a selection list: no information text, default options, no
    // procedures.
    static TQelGridFormData CreateForSelectForm() { return TQelGridFormData(); }
};

// Shows a modal list of ATable's records under ACaption (the record lists
// install it); answers True with the chosen record's ID in AID. Without
// lists installed it answers False.
using TSelectRecordFormExecuteProc = std::function<bool(
    const QString& ACaption, TQelTable* ATable, TID& AID, const TQelGridFormData& AData)>;
extern TSelectRecordFormExecuteProc SelectRecordFormExecuteHook;

// Where the lists show the first record when opened.
enum TSelectRecordOnFirstShowing { srfsFirst, srfsLast, srfsNone, srfsLastAdded };

// A table owned by this one: the sub table's reference field to this table.
struct TSubTable
{
    TQelRefField* SubTableOwnerField = nullptr;
};

class TQelCustomTable : public TQelCustomFieldsContainer
{
    friend struct TObjectFactory;
    friend class TQelField;
    friend class TQelCustomDataCell;

public:
    ~TQelCustomTable() override;
    QString ClassName() const override { return QStringLiteral("TQelCustomTable"); }
    TQelTable* ContainerTable() const override;

    const QString& TableName() const { return FTableName; }
    const QString& CharName() const { return FCharName; }
    const TQelTableOptions& Options() const { return FOptions; }
    const QString& TableCaption() const { return FTableCaption; }
    void SetTableCaption(const QString& AValue) { FTableCaption = AValue; }
    // No database: a private table of a form, a filter or a report.
    bool IsIndependent() const { return FDataBase == nullptr; }
    TQelDataBase* DataBase() const { return FDataBase; }

    // The column store.
    TTable* ColumnStore() const { return FTable.get(); }

    // Every field by name in creation order (fields of composite cells
    // included), and the data fields (index 0 is "ID").
    int FieldCount() const { return int(FFields.size()); }
    TQelField* Fields(int AIndex) const { return FFields.at(size_t(AIndex)); }
    int DataFieldCount() const { return int(FDataFields.size()); }
    TQelField* DataFields(int AIndex) const { return FDataFields.at(size_t(AIndex)); }
    // The field with exactly that name, or nullptr.
    TQelField* FieldByName(const QString& AFieldName) const { return FFieldsByName.value(AFieldName); }
    int FieldIndex(const TQelField* AField) const;
    int FieldIndex(const QString& AFieldName) const { return FieldIndex(FieldByName(AFieldName)); }
    TQelIDField* ID() const { return FID; }

    int SubTableCount() const { return int(FSubTables.size()); }
    const TSubTable& SubTables(int AIndex) const { return FSubTables.at(size_t(AIndex)); }
    // Appends a sub table owned by this one through AOwnerField.
    void AddSubTable(TQelRefField* AOwnerField);

    // Some field has its Modified flag set.
    bool HasModifiedFields() const { return FHasModifiedFields; }
    // Clears every field's Modified flag and the table's.
    void ResetModified();

    // Counts data changes, so caches can tell whether they are stale; 1
    // after creation.
    int TableVersion() const { return FTableVersion; }

    void LockNotifies() { ++FNotifyLockCount; }
    // Ends one lock; ANotifyChanges false discards the collected changes;
    // the outermost end tells the collected changes.
    void UnlockNotifies(bool ANotifyChanges);
    int NotifyLockCount() const { return FNotifyLockCount; }
    // Collects the changes and, unless locked, tells the listeners.
    void Changed(const TQelTableChanges& AChanges);
    const TQelTableChanges& CollectedChanges() const { return FChanges; }

    // Nesting counter of loading (files and transaction replay): while above
    // 0 values that cannot be stored are logged and skipped.
    bool IsLoading() const { return FLoading > 0; }
    void BeginLoading() { ++FLoading; }
    void EndLoading();

    // Called after the data of the table changed (the outermost
    // notification holding qtcRecordCount, qtcCurrentRecordData or qtcData).
    virtual void DataChanged() { }

    // Sets the database, names and options, then runs the set-up (Create)
    // and AfterConstruction; used by the table class objects.
    void InitEx(TQelDataBase* ADataBase, const QString& ACharName, const QString& AName,
        const TQelTableOptions& AOptions);

    // Texts and images.
    const QString& TableDescription() const { return FTableDescription; }
    void SetTableDescription(const QString& AValue) { FTableDescription = AValue; }
    int ImageIndex() const { return FImageIndex; }
    int ImageIndex40() const { return FImageIndex40; }
    void SetImageIndex40(int AValue) { FImageIndex40 = AValue; }
    const QString& TableUserAccessItemName() const { return FTableUserAccessItemName; }
    void SetTableUserAccessItemName(const QString& AValue) { FTableUserAccessItemName = AValue; }
    const QString& TableTemplateGroupName() const { return FTableTemplateGroupName; }
    TSelectRecordOnFirstShowing SelectRecordOnFirstShowing() const { return FSelectRecordOnFirstShowing; }
    const QString& ViewNodeCaption() const { return FViewNodeCaption; }
    int ViewNodeImageIndex() const { return FViewNodeImageIndex; }
    int FacadeSearchOrder() const { return FFacadeSearchOrder; }
    void SetFacadeSearchOrder(int AValue) { FFacadeSearchOrder = AValue; }

    // Activity under the enabled modules and the rights of the session user.
    bool Active() const { return FActive; }
    bool UserHasReadAccess() const { return FUserHasReadAccess; }
    bool UserHasWriteAccess() const { return FUserHasWriteAccess; }
    // The extra conditions of the rights; nullptr when none.
    const TAccessItemAddits* UserReadAccessItemAddits() const { return FUserReadAccessItemAddits.get(); }
    const TAccessItemAddits* UserWriteAccessItemAddits() const { return FUserWriteAccessItemAddits.get(); }
    // UserHasReadAccess and not AForceDisabled; when that is False and
    // ARaiseException, raises "You don't have access to view <caption>".
    bool CheckReadAccess(bool ARaiseException, bool AForceDisabled = false) const;
    // The same for writing: "You don't have access to change <caption>".
    bool CheckWriteAccess(bool ARaiseException, bool AForceDisabled = false) const;

    // The first field whose macro is exactly AMacro, or nullptr.
    TQelField* FieldByMacro(const QString& AMacro) const;
    const std::vector<TQelField*>& SortFieldsByDefault() const { return FSortFieldsByDefault; }
    void SetSortFieldsByDefault(const std::vector<TQelField*>& AFields) { FSortFieldsByDefault = AFields; }
    TQelCustomStringField* DisplayNameField() const { return FDisplayNameField; }
    void SetDisplayNameField(TQelCustomStringField* AValue) { FDisplayNameField = AValue; }
    TQelRefField* TreeParentField() const { return FTreeParentField; }
    void SetTreeParentField(TQelRefField* AValue) { FTreeParentField = AValue; }

    // The standard fields; nullptr when the table has none.
    TQelIntegerField* InArchive() const { return FInArchive; }
    TQelDateField* ActualFrom() const { return FActualFrom; }
    TQelDateField* ActualTo() const { return FActualTo; }
    TQelRefsField* Marks() const { return FMarks; }
    TQelRefsField* PrevMarks() const { return FPrevMarks; }
    TQelStringField* MarkNames() const { return FMarkNames; }
    TQelStringField* Name() const { return FName; }
    TQelIntegerField* SortWeight() const { return FSortWeight; }
    TQelStringField* SortWeightActual() const { return FSortWeightActual; }
    TQelDateTimeFields* CreateDateTime() const { return FCreateDateTime; }
    TQelLookupField* OwnerEmployee() const { return FOwnerEmployee; }
    TQelLookupField* OwnerPartner() const { return FOwnerPartner; }
    TQelStringField* OwnerName() const { return FOwnerName; }
    TQelLookupArrField* Editors() const { return FEditors; }
    TQelRefField* LastEditor() const { return FLastEditor; }
    TQelUserDataFields* UserDataFields() const { return FUserDataFields; }
    TQelMemoField* Notes() const { return FNotes; }

    // The knot files of the table (main first; archives with qtoArchiving;
    // none for independent tables) and its period data files.
    TQelTableFiles* Files() const { return FFiles.get(); }
    TQelDataFiles* DataFiles() const { return FDataFiles.get(); }
    TQelTableLoadOptions* LoadOptions() const { return FLoadOptions.get(); }
    TQelTableLoadState& LoadState() { return FLoadState; }
    const QString& DataFilesFolder() const { return FDataFilesFolder; }
    // The marks table; shared, not owned.
    TQelTable* MarksTable() const { return FMarksTable; }
    TQelTransactionPriority TransactionsPriority() const { return FTransactionsPriority; }
    void SetTransactionsPriority(TQelTransactionPriority AValue) { FTransactionsPriority = AValue; }
    bool LogChanges() const { return FLogChanges; }
    void SetLogChanges(bool AValue) { FLogChanges = AValue; }
    TModuleDepending* ModuleDepending() const { return FModuleDepending.get(); }
    // Nothing for independent tables; otherwise adds the module code.
    void NeedModule(int AModule);

    // The record-card and selection hooks.
    const TAddFormExecute& AddFormExecute() const { return FAddFormExecute; }
    void SetAddFormExecute(TAddFormExecute AValue) { FAddFormExecute = std::move(AValue); }
    const TEditFormExecute& EditFormExecute() const { return FEditFormExecute; }
    void SetEditFormExecute(TEditFormExecute AValue) { FEditFormExecute = std::move(AValue); }
    const TSelectRecordFormExecute& SelectRecordFormExecute() const { return FSelectRecordFormExecute; }
    void SetSelectRecordFormExecute(TSelectRecordFormExecute AValue)
    {
        FSelectRecordFormExecute = std::move(AValue);
    }
    const TSelectRecordsFormExecute& SelectRecordsFormExecute() const { return FSelectRecordsFormExecute; }
    void SetSelectRecordsFormExecute(TSelectRecordsFormExecute AValue)
    {
        FSelectRecordsFormExecute = std::move(AValue);
    }
    // The filters the record lists attach; stored only, never freed.
    TGridFilters* GridFilters() const { return FGridFilters; }
    void SetGridFilters(TGridFilters* AValue) { FGridFilters = AValue; }
    TPeriodGridFilter* PeriodGridFilter() const { return FPeriodGridFilter; }
    void SetPeriodGridFilter(TPeriodGridFilter* AValue) { FPeriodGridFilter = AValue; }

    // The cached display-name lists.
    void ClearNamesCache();

    // The 24-pixel images of the table's records; nullptr when none. An
    // owned list is freed with the table.
    TCustomImageList* Images24() const { return FImages24; }
    bool OwnImages() const { return FOwnImages; }
    // Sets the list (a list owned before is freed first). AFree, when given,
    // makes the table own the list and is how it is freed (the image list
    // lives in the user interface library, which the engine does not link).
    void SetImages24(TCustomImageList* AImages, void (*AFree)(TCustomImageList*) = nullptr);

    // Set by the transaction replay around an Edit: the edit keeps no values
    // for Cancel (and Cancel keeps the record's values).
    bool NoCancelOnEdit() const { return FNoCancelOnEdit; }
    void SetNoCancelOnEdit(bool AValue) { FNoCancelOnEdit = AValue; }

    // Standard-field helpers (the include and exclude options are added to
    // and removed from the defaults).
    TQelStringField* AddNameField(const QString& ACaption = QString(), const TQelFieldOptions& AInclude = {},
        const TQelFieldOptions& AExclude = {});
    TQelMemoField* AddNotesField(
        const TQelFieldOptions& AInclude = {}, const TQelFieldOptions& AExclude = {});
    TQelIntegerField* AddSortWeightField(
        const TQelFieldOptions& AInclude = {}, const TQelFieldOptions& AExclude = {});
    void AddActualPeriodFields(const QString& AFromCaption = QString(), const QString& AToCaption = QString(),
        const TQelFieldOptions& AInclude = {}, const TQelFieldOptions& AExclude = {});
    TQelDateTimeFields* AddCreateDateTimeFields(const QString& ADateCaption = QString(),
        const QString& ATimeCaption = QString(), const TQelFieldOptions& AInclude = {},
        const TQelFieldOptions& AExclude = {});
    void AddOwnerFields(
        const TQelFieldOptions& AOwnerOptions = {}, const TQelFieldOptions& AOwnerNameOptions = {});
    TQelLookupArrField* AddEditorsField(
        const TQelFieldOptions& AInclude = {}, const TQelFieldOptions& AExclude = {});
    TQelUserDataFields* AddUserDataFields(const TID& AGeneralValuesMeta);

    // The virtual operations, in the design's slot order.
    // Creates through the database the marks table "<name>Marks".
    virtual TQelTable* CreateMarksTable();
    // Creates through the database a marks table (TMarksTable) of this table
    // named AName (options qtoAllowImport, qtoSmallDictionary); nullptr
    // without a database. Defined in engine/unQelMarksTable.cpp.
    TMarksTable* CreateMarksTableEx(const QString& AName, const QString& ACharName);
    // The date of the "CR" cell, else of "ActualFrom", else 0.
    virtual TDateTime CurrentRecordDate();
    virtual TDateTime CurrentDataFileDate() { return CurrentRecordDate(); }
    // The user-log texts of a change; False when the change is not logged.
    virtual bool FieldChangeTexts(TQelField* AField, const Variant& AOldValue, const Variant& ANewValue,
        QString& AOldText, QString& ANewText);
    virtual QString PlaceholderText() { return QStringLiteral("..."); }
    // The value of a data field in a new record.
    virtual void GetNewRecordFieldValue(
        TQelField* AField, Variant& AValue, TDateTime AGMTNow, TDateTime ALocalNow);
    virtual void InitCreateDateTimeFields(QString& /*ANamePrefix*/, QString& /*ADateCaption*/,
        QString& /*ATimeCaption*/, TQelFieldOptions& /*AOptions*/, TQelFieldOptions& /*ADateOptions*/,
        TQelFieldOptions& /*ATimeOptions*/)
    {
    }
    virtual void InitActualFromField(QString& /*ACaption*/, TQelFieldOptions& /*AOptions*/) { }
    virtual void InitActualToField(QString& /*ACaption*/, TQelFieldOptions& /*AOptions*/) { }
    virtual void InitMarksField(
        QString& /*AFieldName*/, QString& /*ACaption*/, TQelFieldOptions& /*AOptions*/)
    {
    }
    virtual void InitNameField(QString& /*ACaption*/, TQelFieldOptions& /*AOptions*/) { }
    virtual void InitOwnerEmployeeField(
        QString& /*AFieldName*/, QString& /*ACaption*/, TQelFieldOptions& /*AOptions*/)
    {
    }
    virtual void InitOwnerNameField(QString& /*ACaption*/, TQelFieldOptions& /*AOptions*/) { }
    // Called when loading or an import ends.
    virtual void Loaded() { }
    // Reads the table's rights from the session (not for independent tables).
    virtual void RefreshUserAccess();
    // Active := the module rule under the enabled modules; then every cell.
    virtual void UpdateActiveByModules();
    // The ID of the one record of a single-record table.
    virtual QString SingleRecordID() const { return QString(); }
    // Reconfigures the user-data fields from their general value.
    virtual void UpdateByGeneralValues();
    virtual int GetRowHeight() { return 32; }
    virtual int MaxRecordsPerFile() { return 10000; }

protected:
    TQelCustomTable();
    // Runs after the set-up: ties the marks table to this one.
    virtual void AfterConstruction();

    // Creates the column store, then the fields (with notifications locked
    // and discarded): "ID" first, then CreateFields.
    void Create() override;
    // Frees the fields and cells with notifications locked, then tells the
    // listeners.
    void BeforeDestruction() override;
    // Declares the table's own fields.
    virtual void CreateFields() { }

    std::unique_ptr<TTable> FTable;
    TQelDataBase* FDataBase = nullptr;
    QString FTableName;
    QString FCharName;
    TQelTableOptions FOptions;
    QString FTableCaption;
    std::vector<TSubTable> FSubTables;
    std::vector<TQelField*> FFields;
    QHash<QString, TQelField*> FFieldsByName;
    std::vector<TQelField*> FDataFields;
    bool FHasModifiedFields = false;
    TQelIDField* FID = nullptr;
    int FTableVersion = 0;
    TQelTableChanges FChanges;
    int FNotifyLockCount = 0;
    int FLoading = 0;
    QString FTableDescription;
    int FImageIndex = -1;
    int FImageIndex40 = Icon40::AnyTable;
    QString FTableUserAccessItemName;
    QString FTableTemplateGroupName;
    bool FActive = true;
    bool FUserHasReadAccess = true;
    bool FUserHasWriteAccess = true;
    std::unique_ptr<TAccessItemAddits> FUserReadAccessItemAddits;
    std::unique_ptr<TAccessItemAddits> FUserWriteAccessItemAddits;
    TSelectRecordOnFirstShowing FSelectRecordOnFirstShowing = srfsFirst;
    QString FViewNodeCaption;
    int FViewNodeImageIndex = -1;
    int FFacadeSearchOrder = 0;
    std::vector<TQelField*> FSortFieldsByDefault;
    TQelCustomStringField* FDisplayNameField = nullptr;
    TQelRefField* FTreeParentField = nullptr;
    TQelIntegerField* FInArchive = nullptr;
    TQelDateField* FActualFrom = nullptr;
    TQelDateField* FActualTo = nullptr;
    TQelRefsField* FMarks = nullptr;
    TQelRefsField* FPrevMarks = nullptr;
    TQelStringField* FMarkNames = nullptr;
    TQelStringField* FName = nullptr;
    TQelIntegerField* FSortWeight = nullptr;
    TQelStringField* FSortWeightActual = nullptr;
    TQelDateTimeFields* FCreateDateTime = nullptr;
    TQelLookupField* FOwnerEmployee = nullptr;
    TQelLookupField* FOwnerPartner = nullptr;
    TQelStringField* FOwnerName = nullptr;
    TQelLookupArrField* FEditors = nullptr;
    TQelRefField* FLastEditor = nullptr;
    TQelUserDataFields* FUserDataFields = nullptr;
    TQelMemoField* FNotes = nullptr;
    std::unique_ptr<TQelTableFiles> FFiles;
    std::unique_ptr<TQelDataFiles> FDataFiles;
    std::unique_ptr<TQelTableLoadOptions> FLoadOptions;
    TQelTableLoadState FLoadState;
    QString FDataFilesFolder;
    TQelTable* FMarksTable = nullptr;
    TQelTransactionPriority FTransactionsPriority = qtpNormal;
    TAddFormExecute FAddFormExecute;
    TEditFormExecute FEditFormExecute;
    TSelectRecordFormExecute FSelectRecordFormExecute;
    TSelectRecordsFormExecute FSelectRecordsFormExecute;
    TGridFilters* FGridFilters = nullptr;
    TPeriodGridFilter* FPeriodGridFilter = nullptr;
    TCustomImageList* FImages24 = nullptr;
    bool FOwnImages = false;
    void (*FFreeImages24)(TCustomImageList*) = nullptr;
    std::unique_ptr<TStringListWithNumSort> FNamesAll;
    std::unique_ptr<TStringListWithNumSort> FNamesAccessed;
    bool FLogChanges = false;
    std::unique_ptr<TModuleDepending> FModuleDepending;
    int FDuplicating = 0;
    int FImporting = 0;
    int FSaving = 0;
    int FEditorsLockCount = 0;
    bool FNoCancelOnEdit = false;

private:
    void SetupFields();
    // Creates the invited lookup fields of the fields of ATable over ARefField.
    void InviteFields(TQelCustomRefField* ARefField, TQelCustomTable* ATable);
    // Field list upkeep, for the fields.
    void AddField(TQelField* AField);
    void RemoveField(TQelField* AField);
    void MoveField(TQelField* AField, int ANewIndex);
    void AddDataField(TQelField* AField);
    void RemoveDataField(TQelField* AField);
    // After a field's attributes changed: the invited fields of this table
    // and those of other tables of the database that show this table's
    // fields refresh.
    void RefreshInvitedFields();
};

// The options of ForEach and ForEachRead.
enum TQelTableForEachOption {
    feoNoSetWaitCursor, // no busy cursor
    feoProgressPing, // pings the progress window every 4 records; stops when cancelled
    feoProgressBar, // with feoProgressPing: DeleteRecords also moves the bar, keeping the window's text
};
using TQelTableForEachOptions = TSet<TQelTableForEachOption, 8>;

// Called for the current record, and for an ID that could not be located.
using TTableRecordProcess = std::function<void()>;
using TTableUnlocatedRecordProcess = std::function<void(const TID& AID)>;

// What duplicating a record with its sub records made: every table in
// which records were copied (once each), and the ID of each source record
// with the ID of its copy at the same position, in copy order.
struct TRecordsDuplicateInfo
{
    std::vector<TQelTable*> Tables;
    TIDs SourceRecords;
    TIDs CreatedRecords;
};

// A record that refers to another: the referring record's ID and the
// reference field holding the link.
struct TQelLink
{
    TID RecordID;
    TQelCustomRefField* Field = nullptr;
};
using TQelLinks = std::vector<TQelLink>;

// The block a column footer's summary is collected in; the caller owns it.
// Custom footers may keep a derived block of their own.
struct TQelFooterData
{
    virtual ~TQelFooterData() = default;
};
struct TQelFooterNormalData : TQelFooterData
{
    double Minimum = 0;
    double Maximum = 0;
    double Sum = 0;
    int EmptyCount = 0;
    int FilledCount = 0;
};

// Appends the records of a knot table file one by one (the table files unit).
class TKnotRecordLoader;

// The table of records: a cursor over the rows of the column store,
// appending, editing, posting, cancelling and deleting, the read and update
// brackets and the reference count. Posting and deleting write the change
// into the database's open transaction and the user action journal.
//
// Misuse (editing inside a read bracket, posting without a current record,
// an unbalanced bracket, an unreferenced table) never raises: it writes an
// error line "<class>.<operation> <counter>" and goes on.
class TQelTable : public TQelCustomTable
{
    friend struct TObjectFactory;
    friend class TQelField;

public:
    QString ClassName() const override { return QStringLiteral("TQelTable"); }

    // An independent table (no database, no files) of class T, holding one
    // reference of its own.
    template <class T>
    // Named "IndpTbl<n>"; it keeps the marks table it is given (shared).
    static TOwnedPtr<T> CreateIndependent(
        const TQelTableOptions& AOptions = TQelTableOptions(), TQelTable* AMarksTable = nullptr)
    {
        TOwnedPtr<T> table(TObjectFactory::Construct<T>());
        static_cast<TQelTable*>(table.get())->InitIndependent(AOptions, AMarksTable);
        return table;
    }
    // A table of class T for a database.
    template <class T>
    static TOwnedPtr<T> CreateEx(TQelDataBase* ADataBase, const QString& ACharName, const QString& AName,
        const TQelTableOptions& AOptions = TQelTableOptions())
    {
        TOwnedPtr<T> table(TObjectFactory::Construct<T>());
        static_cast<TQelTable*>(table.get())->InitEx(ADataBase, ACharName, AName, AOptions);
        return table;
    }

    // -- Cursor
    // The current record's row; -1 when none.
    int CurrentRecordIndex() const { return FCurrentRecordIndex; }
    // Makes the row current; Bof and Eof follow a negative row; outside a
    // read bracket tells qtcCurrentIndex (with qtcData when a record change
    // is collected).
    void SetCurrentRecordIndex(int AValue);
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    // Row 0 becomes current and Bof is set; nothing on an empty table.
    void First();
    // The last row becomes current and Eof is set; nothing on an empty table.
    void Last();
    // The next row becomes current; on the last row Eof is set instead.
    void Next();
    // The previous row becomes current; on row 0 (or none) Bof is set instead.
    void Prior();
    // Inside a read bracket: no rows.
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;
    // The current record's ID; empty when none.
    TID Cur();
    int InsertingIndex() const { return FInsertingIndex; }
    int EditingIndex() const { return FEditingIndex; }
    bool IsInserting() const { return FInsertingIndex >= 0; }
    bool IsEditing() const { return FEditingIndex >= 0; }
    int ReadLockCount() const { return FReadLockCount; }
    int UpdateLockCount() const { return FIDStackCount; }

    // -- Editing
    // AppendWithID with a new unique ID.
    void Append();
    // Appends a row with the ID (not checked for uniqueness), makes it
    // current and fills its defaults; it is pending until Post or Cancel.
    void AppendWithID(const TID& AID);
    // For the take-back of a commit that could not be written, which works
    // out where every row goes first (engine/unQelTakeBack.h), in loading
    // mode. ReshapeRows: the rows ARemoved (ascending, each once) leave,
    // then default rows come in at AInserted (ascending, each once: the
    // rows they have after), each column moving its cells once for either
    // and the identifier index shifted once; the cursor, a pending insert
    // or edit and the rows a removal batch left for its end stay on their
    // records (on none where theirs left). Rows outside the table raise
    // EListError and change nothing. InsertIntoRow: the default row ARow
    // becomes the pending insert of the record AID (as AppendWithID makes
    // an appended one), the current row. RowsLeftForRemoval: the rows a
    // removal batch left for its end (ascending); none outside one.
    void ReshapeRows(const std::vector<int>& ARemoved, const std::vector<int>& AInserted);
    void InsertIntoRow(int ARow, const TID& AID);
    std::vector<int> RowsLeftForRemoval() const;
    // Starts editing the current record (keeping its values for Cancel).
    // A second Edit of the record being edited changes nothing.
    void Edit();
    // Ends the pending insert or edit and writes it into the transaction
    // and the journal.
    void Post();
    // Drops a pending insert (the row goes) or edit (the values kept by
    // Edit come back). A table that keeps no values (qtoNoCancel) ends the
    // edit and keeps the values.
    void Cancel();
    // Called by a data field of the record being edited before it stores a
    // value, while it is not modified yet in this edit: the first time, the
    // field's value is noted for the take-back of a commit that could not
    // be written. Nothing while loading, without a folder, for a field not
    // stored, or for a record being inserted.
    void NoteValueBeforeChange(TQelField* AField);
    // The fields whose values the pending edit noted so.
    int NotedValuesBeforeCount() const;
    // Deletes the current record (a pending insert or edit is dropped) and
    // writes the deletion into the transaction and the journal.
    void Delete();
    // Deletes the current record and the records its sub tables hold for
    // it, in one transaction; the sub records are not journaled.
    void DeleteWithSubRecords(const TQelTableForEachOptions& AOptions = {});
    // DeleteWithSubRecords for each ID that can be located, in one update
    // bracket; nothing for an empty list. The rows of many records go at
    // once at the end (a removal batch), unless the table's sub tables lead
    // back to it; the records of a sub table that go with them leave the
    // same way, that table's rows grouped by owner once.
    void DeleteRecords(const TIDs& AIDs, const TQelTableForEachOptions& AOptions = {});
    // Deletes every record (ordinary deletions, transaction actions unless
    // loading).
    void Clear();
    // While a removal batch is open, Delete writes and journals as ever but
    // leaves the deleted row in place, its identifier blanked so that no
    // search by identifier finds it, and moves the cursor as it does outside
    // a batch over the rows so left (onto the nearest row before that is
    // still there, else the nearest after, else none); the outermost
    // EndRemovalBatch deletes all those rows at once (the rows after them
    // move once, not once per deleted record), the cursor staying on its
    // record. Meanwhile only searches by identifier, Delete and the cursor
    // see the table as it will be. Batches nest.
    void BeginRemovalBatch() { ++FRemovalBatch; }
    void EndRemovalBatch();

    // -- Journal
    void LockLogging() { ++FLoggingLockCount; }
    // Logs "<class>.UnlockLogging LoggingLockCount" when not locked.
    void UnlockLogging();
    // Unlocks, then writes one journal entry.
    void UnlockLogging(int AAction, const TID& AChangedRecord, const QString& ADetails);
    int LoggingLockCount() const { return FLoggingLockCount; }
    // Hands the entry to the database when LogChanges and not locked here.
    void LogUserAction(int AAction, const TID& AChangedRecord, const QString& ADetails);

    // -- Locating (True when found)
    // Makes the record with the ID current; an empty ID is not found. A
    // miss raises with qtloRaiseException.
    bool Locate(const TID& AID, const TQelTableLocateOptions& AOptions = TQelTableLocateOptions());
    bool Locate(
        const TIDObject* AIDObject, const TQelTableLocateOptions& AOptions = TQelTableLocateOptions());
    bool Locate(TQelRefField* ARefField, const TQelTableLocateOptions& AOptions = TQelTableLocateOptions());
    // The same with the first record whose AFindField holds AFindValue.
    bool Locate1(TQelField* AFindField, const Variant& AFindValue,
        const TQelTableLocateOptions& AOptions = TQelTableLocateOptions());
    // The first record holding every value in its field.
    bool Locate2(TQelField* AFindField1, const Variant& AFindValue1, TQelField* AFindField2,
        const Variant& AFindValue2, const TQelTableLocateOptions& AOptions = TQelTableLocateOptions());
    bool Locate3(TQelField* AFindField1, const Variant& AFindValue1, TQelField* AFindField2,
        const Variant& AFindValue2, TQelField* AFindField3, const Variant& AFindValue3,
        const TQelTableLocateOptions& AOptions = TQelTableLocateOptions());
    // Parallel arrays of fields and values (at least one pair).
    bool LocateEx(const std::vector<TQelField*>& AFindFields, const std::vector<Variant>& AFindValues,
        const TQelTableLocateOptions& AOptions = TQelTableLocateOptions());

    // -- References and brackets
    int RefCount() const { return FRefCount; }
    // The first reference of a table of a database loads its files.
    void IncRefCount();
    // Logs "<class>.DecRefCount RefCount" when no reference is held; the
    // last reference given up releases the lookup caches.
    void DecRefCount();
    // Takes a reference (logging "<class>.CheckReferenced RefCount") when
    // the table is not referenced and not loading; it is never given back.
    void CheckReferenced();

    // The read bracket: keeps the table referenced, holds back the
    // notifications and restores the cursor row at its end. 512 brackets
    // may be open; one more raises "Table read cycle error".
    void BeginRead();
    // Logs "<class>.EndRead ReadLockCount" without an open bracket.
    void EndRead();
    // The update bracket: a database transaction, the reference, the
    // notifications held back, the current record's ID kept. 512 brackets
    // may be open; one more raises "Table update cycle error".
    void BeginUpdate();
    // With ARestorePosition, the record current at BeginUpdate becomes
    // current again (when it still exists). Listeners are told before the
    // transaction is committed. Logs "<class>.EndUpdate UpdateLockCount"
    // without an open bracket.
    void EndUpdate(bool ARestorePosition = true);

    // Calls ARecordProcess for each record that existed when it began, at
    // most once each, inside an update bracket (the callback may delete or
    // append records). ABreak, when given, stops the walk when set.
    void ForEach(const TTableRecordProcess& ARecordProcess, const TQelTableForEachOptions& AOptions = {},
        bool* ABreak = nullptr);
    // The records of the IDs in order; ARecordProcessUnlocated (when given)
    // for IDs not found.
    void ForEach(const TIDs& AIDs, const TTableRecordProcess& ARecordProcess,
        const TTableUnlocatedRecordProcess& ARecordProcessUnlocated = nullptr,
        const TQelTableForEachOptions& AOptions = {});
    // The same inside a read bracket; with a date other than 0 only the
    // records actual on that date.
    void ForEachRead(const TTableRecordProcess& ARecordProcess, const TQelTableForEachOptions& AOptions = {},
        TDateTime AActualOnDate = 0, bool* ABreak = nullptr);
    void ForEachRead(const TIDs& AIDs, const TTableRecordProcess& ARecordProcess,
        const TTableUnlocatedRecordProcess& ARecordProcessUnlocated = nullptr,
        const TQelTableForEachOptions& AOptions = {});

    // -- Lookups
    // The lookup fields of this table; the lookup fields of other tables
    // that hold a reference on this one (told to compute again when this
    // table's data changes); lookups of this table taking references.
    const std::vector<TQelField*>& LookupFields() const { return FLookupFields; }
    const std::vector<TQelField*>& ReferencedByLookupFields() const { return FReferencedByLookupFields; }
    int RefToIncrementing() const { return FRefToIncrementing; }
    // Every lookup field of the table gives up the references it holds.
    virtual void ReleaseLookupCaches();
    // Resets the lookups of other tables that look up in this table.
    void DataChanged() override;

    // -- Duplicating and uniting (engine/unQelTableDuplicating.cpp)
    // Copies the current record and the records its sub tables hold for it
    // (recursively) under new IDs, in one update bracket; references among
    // the copies are turned to the copies. The current record is then the
    // last copy located by the re-linking (the copy of the current record
    // unless records of this table were also copied as sub records).
    void DuplicateCurrentAndSubRecords();
    // The copying step on the current record; adds to AInfo.
    void DuplicateCurrentAndSubRecordsBegin(TRecordsDuplicateInfo& AInfo);
    // Unites the record ASource into ATarget: the source and its sub
    // records are deleted, its notes appended to the target's, every
    // reference to it in every table of the database turned to the target
    // (archives of those tables loaded first when AAllowLoadArchives), its
    // attached files renamed to the target once the commit that holds the
    // uniting is written (TQelDataBase::RunAfterCommit: a commit that fails
    // leaves every file where it was). Raises before any change when
    // either record is missing, when they are the same record, when an ID
    // cannot name a file, or when the table's files folder leads out of the
    // database folder (a link).
    void UniteRecords(const TID& ASource, const TID& ATarget, bool AAllowLoadArchives);
    // Whether a record of this table refers to one of AToRecords of AToTable
    // through a reference field (fields to an owner table do not count;
    // records that are themselves among AToRecords count only with
    // AAddTargetRecords). Without ALinks the walk stops at the first link;
    // with it every (record, field) link is added, once per field and target
    // (a record's links by target in the order of AToRecords, then by
    // field). Each identifier a reference holds is looked up among
    // AToRecords by its hash; the empty identifier is never a target.
    bool GetLinksTo(TQelTable* AToTable, const TIDs& AToRecords, TQelLinks* ALinks, bool AAddTargetRecords);

    // -- Exchange, search, footers and names (engine/unQelTableExchange.cpp)
    // Adds one child "Record" per record, in row order, with the stored
    // values of every data field without foNoStore ("ID" included).
    void ExportToXML(TKnot* AKnot);
    // Appends one record per child of AKnot (a single-record table edits
    // its one record), in one update bracket. A child whose ID is empty,
    // repeated in the file or already held is skipped with a warning line.
    // A failing child is cancelled, the ones before stay posted, and the
    // exception passes on. AWrittenCount (when given) receives, also on a
    // failure, how many of the file's records were stored: none of a
    // transaction that could not be written.
    // With ARefused the user's rights are checked as a user's import checks
    // them: without the table's write right it raises before anything is
    // read; a record the user may not write with its imported values
    // (CurrentWriteRefusal) is cancelled and named in ARefused ("<ID> -
    // <name>: <reason>"), and the import goes on.
    void ImportFromXML(TKnot* AKnot, int* AWrittenCount = nullptr, QStringList* ARefused = nullptr);
    // The same for records taken one by one, so that a long file is never
    // held whole: ARecords hands each record's element to its argument, in
    // order, and may free it once the call returns. What ARecords raises
    // ends the import as a failing record does.
    using TKnotRecords = std::function<void(const std::function<void(TKnot& ARecord)>& AOnRecord)>;
    void ImportFromXML(
        const TKnotRecords& ARecords, int* AWrittenCount = nullptr, QStringList* ARefused = nullptr);
    // The global search: appends one item per readable record (actual
    // today when the table has "ActualFrom") with a hit. The texts are the
    // query in lower case, its Latin- and Cyrillic-layout forms in lower
    // case and its phone digits (empty when it is no phone number).
    void FacadeSearch(const QString& ATextLower, const QString& ATextLatinLower, const QString& ATextCyrLower,
        const QString& ATextPhone, TFacadeSearchResultItems& AResultItems);
    // The first field of the current record with a hit; nullptr when none.
    virtual TOwnedPtr<TFacadeSearchResultItem> FacadeSearchRecord(const QString& ATextLower,
        const QString& ATextLatinLower, const QString& ATextCyrLower, const QString& ATextPhone);
    virtual TOwnedPtr<TFacadeSearchResultItem> FacadeSearchField(TQelField* AField, const QString& ATextLower,
        const QString& ATextLatinLower, const QString& ATextCyrLower, const QString& ATextPhone);
    // The footer summary of a column: Begin makes the block, Current adds
    // the current record, End appends the summary lines to ASummary.
    void FooterNormalBegin(TQelField* AField, std::unique_ptr<TQelFooterData>& AData);
    void FooterNormalCurrent(TQelField* AField, TQelFooterData* AData);
    void FooterNormalEnd(TQelField* AField, TQelFooterData* AData, QString& ASummary);
    // The same for fields with foFooterCustom. Default: nothing.
    virtual void FooterCustomBegin(TQelField* /*AField*/, std::unique_ptr<TQelFooterData>& /*AData*/) { }
    virtual void FooterCustomCurrent(TQelField* /*AField*/, TQelFooterData* /*AData*/) { }
    virtual void FooterCustomEnd(TQelField* /*AField*/, TQelFooterData* /*AData*/, QString& /*ASummary*/) { }
    // The text drawn in a custom footer cell. Default: "...".
    virtual void FooterCustomText(TQelField* /*AField*/, QString& AText) { AText = QStringLiteral("..."); }
    // Adds the display name of every record actual on AActualOnDate (all
    // for 0; only readable ones with ACheckReadAccess) with its ID as the
    // object, then sorts the list.
    virtual void FillNames(TStringListWithNumSort& ANames, bool ACheckReadAccess, TDateTime AActualOnDate);
    // The cached display names of all records, and of the readable ones
    // (case-sensitive, numbers sorted by value); dropped on every data change.
    TStringListWithNumSort* NamesAll();
    TStringListWithNumSort* NamesAccessed();
    // The record's display name; empty for an empty ID; "(record not
    // found)" for a missing record.
    QString DisplayNameByID(const TID& AID);
    // The display names of the IDs in order, joined by ASeparator.
    QString DisplayNameByIDs(const TIDs& AIDs, const QString& ASeparator);
    // The IDs of all records (actual on the date when it is not 0), in row order.
    TIDs CollectAll(TDateTime AActualOnDate = 0);
    // The sum of a field's values over all records; Null when none is set.
    Variant SummCurrency(TQelField* AField);

    // -- Presentation (refined by the record presentation)
    // Empty for a single-record table; else the display-name field's text,
    // else "ID <id>".
    virtual QString CurrentDisplayName();
    // Whether the current record is actual on ADate by its "ActualFrom" and
    // "ActualTo"; a record starting later counts when AFutureAsActual.
    virtual bool CurrentIsActualOnDate(TDateTime ADate, bool AFutureAsActual);
    // Read by the booking chart.
    virtual bool CanSelectCurrentInMatrix() { return false; }
    // How a list colours the current record in the column of AField
    // (nullptr: the whole row).
    virtual TQelTableColoring CurrentColoring(TQelField* /*AField*/) { return tclNone; }
    // The image of the current record: the table's image.
    virtual int CurrentImageIndex() { return ImageIndex(); }
    // The recommended attached-file cells of the current record: none.
    virtual QString CurrentFileCellsMeta() { return QString(); }
    // Lets a table change a value of the current record before it is copied
    // into a duplicate: nothing here.
    virtual void DuplicateFieldValue(TQelField* /*AField*/, Variant& /*AValue*/) { }
    // After ATable was searched (its hits in ATableResultItems), adds hits
    // found through related tables to AResultItems: nothing here.
    virtual void FacadeSubSearch(TQelTable* /*ATable*/, const TFacadeSearchResultItems& /*ATableResultItems*/,
        TFacadeSearchResultItems& /*AResultItems*/)
    {
    }

    // -- Record access checks (engine/unQelTableAccess.cpp)
    // The table's read right (CheckReadAccess); then, unless the session is
    // in god mode without the user's rights: a record carrying one of the
    // read extras' OrMarks passes; otherwise the owner, creation-date,
    // execution-period and marks conditions in this order. The first that
    // fails gives False or, with ARaiseException, raises its text.
    virtual bool CurrentCheckReadAccess(bool ARaiseException, bool AForceDisabled = false);
    // The same with the write right and the write extras.
    virtual bool CurrentCheckWriteAccess(bool ARaiseException, bool AForceDisabled = false);
    // False for a single-record table; else CurrentCheckWriteAccess.
    virtual bool CurrentCheckDeleteAccess(bool ARaiseException, bool AForceDisabled = false);
    // Empty when the current record may be written; else the record's
    // display name and the reason it may not ("<name>: <reason>"), for
    // commands that skip a refused record and name it.
    QString CurrentWriteRefusal();
    // The single conditions over the read or write extras.
    virtual bool CurrentCheckReadCreateDate();
    virtual bool CurrentCheckReadExecutionPeriod() { return true; }
    virtual bool CurrentCheckReadOwnerOnly();
    virtual bool CurrentCheckWriteCreateDate();
    virtual bool CurrentCheckWriteExecutionPeriod() { return true; }
    virtual bool CurrentCheckWriteOwnerOnly();
    // True without an owner lookup; else the session compares the record's
    // owner employee (and partner) with the user.
    virtual bool CurrentIsUserOwned();
    // For a field with foPositiveNegativeColoring: a value above 0 (after
    // foColoringValueInverted) makes the font green, below 0 red.
    virtual void CurrentColoringAttribs(TQelField* AField, TQelTableColoringAttribs& AColoringAttribs);
    // Adds the macros of the current record's readable fields to AMacros.
    virtual void CurrentFillMacros(TMacros* AMacros);
    // Whether the record's period meets AFrom..ATo (0 bounds are open).
    virtual bool CurrentIsActualOnPeriod(TDateTime AFrom, TDateTime ATo);
    // The same over the period's start and finish.
    bool CurrentIsActualOnPeriod(const TDatePeriod& APeriod)
    {
        return CurrentIsActualOnPeriod(APeriod.Start, APeriod.Finish);
    }

    // -- Archives and marks (engine/unQelTableMarks.cpp)
    // Sets "ACH" of the records of AIDs (missing IDs skipped) and of the
    // records that archiving sub tables hold for them.
    void MarkRecordsToArchive(const TIDs& AIDs, int AArchiveIndex);
    // The style of the current record's marks; all False without marks.
    virtual TMarksStyle CurrentMarksStyle();
    // Adds the automatic marks whose formula holds for the current record
    // to its marks and removes those whose formula does not.
    void UpdateAutomaticMarksForCurrent();
    // The formula of the marks table's current mark over the current
    // record; any error is logged and gives False.
    virtual bool CheckCurrentAutomaticMarkForCurrent(TMarksTable* AMarksTable);
    // Called by the transaction replay after each applied action.
    virtual void TransactionActionLoaded(const QString& /*AFileName*/, TQelTransaction* /*ATransaction*/,
        bool /*AAdded*/, bool /*AEdited*/, bool /*ADeleted*/)
    {
    }
    // Knot table files and period data files (engine/unQelTableFiles.cpp).
    //
    // Loads the knot files marked to be loaded and then replays the
    // transaction files that name the table; with no reference held it only
    // marks the files not loaded. The loading counter and the notification
    // lock are restored also when a step raises (the error passes on).
    // A table file is read only together with a listing of transaction
    // files no older than it (TQelDataBase::TableFileListed): when another
    // computer replaced the file, the listing is taken again first, and
    // when it is replaced while being read, when a compaction's staged
    // file read in place of its target is renamed over the target before
    // it is read, or when a listed transaction file that names the table is
    // gone before it is read (folded meanwhile into a newer table file),
    // the load starts over from a fresh listing. The table files are read
    // aside (each whole) before the table lets go of anything: one that
    // cannot be read raises EReadProtectedFile (logged "<table>.TableFileNotRead
    // <file>"; the text names the table, the file and the system's reason)
    // and leaves the table with its records and its files marked as they
    // were, so that the next load reads again. A load that stops once it
    // has put records in place leaves the table empty and its files not
    // loaded (the next reference loads it whole).
    virtual void LoadFromLocalFiles();
    // Reads the files of a loaded table again, so that it holds exactly
    // what its files and the transaction files hold now (after a commit
    // that could not be written, an undo, a compaction that kept files).
    // Nothing for a table not loaded. A table file that cannot be read
    // leaves the table as it was, still loaded (see LoadFromLocalFiles).
    void ReloadFromFiles();
    // What the table shows, kept aside to be put back: for each table file
    // loaded, its index and the bytes of the knot file its records make now
    // (compressed, as SaveKnotFile writes them). A compaction that reads a
    // table short keeps it, so that a table it cannot read again afterwards
    // shows what it showed before, never the short reading.
    using TRecordsImage = std::vector<std::pair<int, QByteArray>>;
    TRecordsImage RecordsImage();
    // Puts back the records of AImage as a load reads them (no transaction,
    // no journal entry, the files of the image marked loaded, the cursor on
    // the record it stood on).
    void PutBackRecordsImage(const TRecordsImage& AImage);
    // Reads one knot file and appends its records; a file of another
    // database raises EReadProtectedFile, an empty database identifier takes
    // the file's. AVersionMajor/Minor: the file's "AppVersion" (0.0 unread).
    // Each record goes into the columns as soon as it is read (no document
    // of the records is built), except for a single-record table and a file
    // of united records or plain text, which are read whole first. AHeld:
    // the file's bytes, read already (read from them; the file is not
    // opened).
    void LoadFromLocalFile(const QString& AFileName, int AArchiveIndex, int& AVersionMajor,
        int& AVersionMinor, const QByteArray* AHeld = nullptr);
    // Appends the records of a knot document ("R" children).
    void LoadFromKnot(TKnot* AKnot, bool AUnitedRecords, int AArchiveIndex);
    // Writes the knot file of Files()->Files(AFileIndex) under AFileName,
    // with a backup copy when the database keeps them. Raises on failure.
    void SaveToLocalFile(int AFileIndex, const QString& AFileName);
    // Writes the records of the archive index as a knot file; its size.
    int64_t SaveKnotFile(const QString& AFileName, int AArchiveIndex);
    // The bytes of that knot file (what SaveKnotFile writes). A record too
    // long for the readers raises EInOutError naming the table, the record
    // and its length; nothing is written.
    QByteArray KnotFileBytes(int AArchiveIndex);
    // Adds the records of the archive index to AKnot as "R" children.
    void SaveToKnot(TKnot* AKnot, int AArchiveIndex);
    // The code units of the current record in a table file's knot text (its
    // "R" element, as SaveToKnot adds it): one step of the readers, which
    // take none longer than KnotStepBound (common/cuKnot.h).
    qsizetype CurrentRecordKnotLength();
    // CurrentRecordKnotLength where the current record may be longer than
    // KnotStepBound; for a record that cannot be, some length within that
    // bound, told from its values without writing the record.
    qsizetype CurrentRecordKnotLengthAtBound();
    // Writes the records of APeriod in a binary format (nullptr: "By
    // columns v3") under AFileName, with a backup copy when the database
    // keeps them: the file is written in its folder under a temporary name,
    // synced and renamed over the old one. With AFolder, AFileName is the
    // name of a file of that folder held open, written there
    // (TOpenFolder::WriteFileAtomic). Raises on failure (the target is then
    // unchanged).
    void SaveToFile(const QString& AFileName, const TDatePeriod& APeriod,
        const TQelTableSaveFormatClass* AFormat = nullptr, TOpenFolder* AFolder = nullptr);
    // The signature (8 bytes, little-endian) and the body of the format
    // (nullptr: "By columns v3"), logging "<table>.SavingFormat $<version>
    // <description>".
    void SaveToStream(
        QIODevice& AStream, const TDatePeriod& APeriod, const TQelTableSaveFormatClass* AFormat = nullptr);
    // Fills the records of a new database (FillInitialRecords) while loading.
    void LoadInitialRecords(const TQelTableInitialValues& AValues);
    virtual void FillInitialRecords(const TQelTableInitialValues& AValues) { }
    // Marks every knot file to be loaded and reloads; then the same for the
    // archiving sub tables.
    void NeedArchivesLoaded();
    // The smallest non-zero CurrentDataFileDate of the records; 0 when none.
    TDateTime MinDataFileDate();

protected:
    TQelTable() = default;

    void Create() override;
    void BeforeDestruction() override;

    // The first reference of a table of a database (not loading, not
    // saving): reads the table's files when some file marked to be loaded
    // is not loaded yet. The table files unit fills this in.
    virtual void NeedLoaded();

    // The steps of editing, in the design's slot order.
    virtual void AfterDelete();
    virtual void AfterPost(int AInsertingIndex, int AEditingIndex);
    virtual void BeforeDelete();
    virtual void BeforeEdit();
    virtual void BeforeInsert();
    virtual void BeforePost(int AInsertingIndex, int AEditingIndex);
    // The marks of a posted edit changed.
    virtual void CurrentMarksChanged() { }
    virtual void DeleteCurrentWithSubRecords(const TQelTableForEachOptions& AOptions);
    virtual void AfterEdit();
    // The defaults of a new record (not while loading or importing).
    virtual void InitNewRecord();

    int FRefCount = 0;
    int FCurrentRecordIndex = -1;
    bool FBof = true;
    bool FEof = true;
    TIDs FIDStack;
    int FIDStackCount = 0;
    int FInsertingIndex = -1;
    int FEditingIndex = -1;
    int FBinaryLoadingIndex = -1;
    int FReadLockCount = 0;
    std::vector<int> FPositionStack;
    int FPositionStackCount = 0;
    int FLoggingLockCount = 0;
    QString FSavedDeletingDisplayName;
    TID FSavedDeletingID;
    // For the take-back of a commit that could not be written: the fields
    // the pending edit changed, each with its value before the edit as a
    // table file writes it (NoteValueBeforeChange), handed to the
    // database's transaction when the edit is posted, dropped when it is
    // cancelled; and the record as Delete found it with its row among the
    // records left.
    TKnotHolder FEditBefore;
    bool FNotingValuesBefore = false;
    TKnotHolder FDeletedBefore;
    int FDeletedRow = -1;
    // Whether changes are noted for a take-back: a folder, not loading.
    bool NotesForRevert() const;
    // The current record's stored values as a table file writes them, the
    // fields the pending edit changed with their values before it.
    TKnotHolder RecordImageForRevert();
    int FClearing = 0;
    // Open removal batches, and the rows Delete left for their end, in the
    // order of deletion.
    int FRemovalBatch = 0;
    std::vector<int> FForgottenRows;
    // Per row of the table while a batch deletes: the row itself for a row
    // left in place; for a row Delete left, a row below it and a row above
    // it to look at for one left in place (KeptRowBeside).
    std::vector<int> FKeptBelow;
    std::vector<int> FKeptAbove;
    // The rows Delete left, counted in a Fenwick tree over the rows (made at
    // the batch's first Delete): how many of them lie below a row.
    std::vector<int> FForgottenBelow;
    // The sub tables a removal batch's deletions reached: each held in a
    // removal batch of its own, its listeners held, until this batch ends,
    // with the rows of its records by owner, gathered at the first need.
    struct TCascadeRows
    {
        TQelTable* Table;
        TQelRefField* OwnerField;
        // As the owner field's searches compare.
        Qt::CaseSensitivity Sensitivity;
        QHash<TID, std::vector<int>> RowsByOwner;
        TID Key(const TID& AOwner) const
        {
            return Sensitivity == Qt::CaseSensitive ? AOwner : AOwner.toCaseFolded();
        }
    };
    std::vector<TCascadeRows> FCascades;
    // Whether the pending edit kept the values Cancel puts back.
    bool FEditKeepsValues = true;
    // Per open update bracket: whether it opened a database transaction.
    std::vector<bool> FUpdateTransactions;
    std::vector<TQelField*> FLookupFields;
    std::vector<TQelField*> FReferencedByLookupFields;
    bool FReferencedByLookupFieldsRefreshing = false;
    int FRefToIncrementing = 0;

private:
    friend class TQelFieldLookup;
    friend class TKnotRecordLoader;
    bool LocateFailed(const TID& AID, const TQelTableLocateOptions& AOptions);
    // The first row of a search: 0, or the current row with qtloFromCurrent;
    // -1 when the search fails at once (qtloFromCurrent on Eof).
    int LocateStartRow(const TQelTableLocateOptions& AOptions) const;
    bool LocateFound(int ARow, const TQelTableLocateOptions& AOptions);
    void InitIndependent(const TQelTableOptions& AOptions, TQelTable* AMarksTable);
    // Removes the current row (Cancel of an insert, Delete): the cursor
    // moves to the previous row, or stays on the row when it is row 0 of
    // several.
    void RemoveCurrentRow();
    // Delete's removal inside a removal batch: the current row is left for
    // EndRemovalBatch and the cursor moves as RemoveCurrentRow moves it,
    // over the rows left so.
    void ForgetCurrentRow();
    // Inside a removal batch, the row a Delete of row ARow leaves the
    // cursor on: the nearest row before it left in place, else the nearest
    // after it, else -1.
    int KeptRowBeside(int ARow);
    // Whether a search of a sub table's cascade could reach this table
    // (rows left by a removal batch would be found there).
    bool IsOwnSubTable() const;
    // Inside a removal batch: the sub table's rows by owner, the sub table
    // put in a removal batch of its own; nullptr where the cascade searches
    // (a table leading back here).
    TCascadeRows* CascadeRows(TQelTable* ATable, TQelRefField* AOwnerField);
    // Ends the sub tables' batches CascadeRows opened and lets their
    // listeners hear.
    void EndCascades();
    // The outermost EndRemovalBatch's removal of the rows Delete left.
    void RemoveForgottenRows();
    // Makes the links and counts over the rows Delete left (FKeptBelow,
    // FKeptAbove, FForgottenBelow) anew from FForgottenRows, after rows
    // moved under them.
    void RelinkForgottenRows();
    // Row ARow's place among the rows left in the table: ARow less the rows
    // a removal batch's Deletes left below it.
    int RowAmongKept(int ARow) const;
    // Raises EInOutError naming the first record of the archive index
    // longer than KnotStepBound (CurrentRecordKnotLength); nothing when
    // none is.
    void RaiseOnRecordPastKnotBound(int AArchiveIndex);
    // Calls AVisit on each record of the archive index in turn as the
    // current record, the table marked as being saved meanwhile.
    void ForEachRecordSaved(int AArchiveIndex, const std::function<void()>& AVisit);
    // A single-record table's record takes back the values it had when
    // its first load started (FSingleRecordStart) in every field a table
    // file's record sets: each load (and each start of one) starts from
    // what the first one did, with nothing of an earlier one.
    void ResetSingleRecord();

    // A single-record table's record as its first load found it (the
    // record as it was made), kept by ResetSingleRecord.
    TRowData FSingleRecordStart;
};

// Holds the notifications of a table back for a scope; the closing unlock
// tells the collected changes (never raising while unwinding).
class TNotifyLock
{
public:
    explicit TNotifyLock(TQelCustomTable* ATable)
        : FTable(ATable)
    {
        FTable->LockNotifies();
    }
    ~TNotifyLock();
    TNotifyLock(const TNotifyLock&) = delete;
    TNotifyLock& operator=(const TNotifyLock&) = delete;
    // The normal end: unlocks with notification; a listener's failure passes on.
    void End();

private:
    TQelCustomTable* FTable;
};

// A read bracket for a scope: BeginRead now, EndRead at End() or, should
// the scope fail, while unwinding (never raising then).
class TReadBracket
{
public:
    explicit TReadBracket(TQelTable* ATable)
        : FTable(ATable)
    {
        FTable->BeginRead();
    }
    ~TReadBracket();
    TReadBracket(const TReadBracket&) = delete;
    TReadBracket& operator=(const TReadBracket&) = delete;
    void End();

private:
    TQelTable* FTable;
};

// An update bracket for a scope: BeginUpdate now, EndUpdate at End() or,
// should the scope fail, while unwinding (never raising then).
class TUpdateBracket
{
public:
    explicit TUpdateBracket(TQelTable* ATable, bool ARestorePosition = true)
        : FTable(ATable)
        , FRestorePosition(ARestorePosition)
    {
        FTable->BeginUpdate();
    }
    ~TUpdateBracket();
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;
    void End();

private:
    TQelTable* FTable;
    bool FRestorePosition;
};

// A transaction bracket of a database for a scope: BeginTransaction now
// (nothing for a null database, as for an independent table), EndTransaction
// at End() or, should the scope fail, while unwinding (never raising then:
// a failure of the closing is logged).
class TTransactionScope
{
public:
    TTransactionScope(IQelDataBaseServices* ADataBase, TQelTransactionPriority APriority);
    ~TTransactionScope() { EndQuietly(); }
    TTransactionScope(const TTransactionScope&) = delete;
    TTransactionScope& operator=(const TTransactionScope&) = delete;
    // The normal end: a failure to commit passes on.
    void End();
    // The end on a failure path: a failure to commit is logged; false then.
    bool EndQuietly();

private:
    IQelDataBaseServices* FDataBase;
};

// Cancels the table's edit or append when the scope is left by an
// exception, so that the table browses again; a failure of the cancelling
// is logged and the first exception passes on. A normal end of the scope
// leaves the table as it is.
class TEditGuard
{
public:
    explicit TEditGuard(TQelTable* ATable)
        : FTable(ATable)
        , FUncaughtExceptions(std::uncaught_exceptions())
    {
    }
    ~TEditGuard();
    TEditGuard(const TEditGuard&) = delete;
    TEditGuard& operator=(const TEditGuard&) = delete;

private:
    TQelTable* FTable;
    int FUncaughtExceptions;
};
