/*
 * Exposes the open database, its tables and fields, the registered modules, the signed-in user and
 * the application to plug-ins as C interface structs, each a vtable pointer followed by a pointer
 * back to the C++ object that answers it. Every vtable function is a static method, and most run
 * inside Guard, which turns any exception into QV_E_FAIL and keeps its message for GetLastError.
 * Objects derived from TPluginObject start with one reference and delete themselves on the last
 * Release, while the application object lives until FreePluginQelApp. Tables and fields are found
 * again on each call by slot, name, index or macro rather than held as pointers. Values cross the
 * boundary as UTF-8 texts and QvVariant trees, and transactions begun by plug-ins are counted so
 * that only those are ended.
 */
#include "shell/unPluginClasses.h"

#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuVariant.h"
#include "common/unApplicationSession.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableFiles.h"
#include "model/unModules.h"
#include "model/unUserSession.h"
#include "model/unUsers.h"
#include "shell/unMainForm.h"
#include "shell/unMainFormParts.h"

#include <deque>
#include <memory>
#include <vector>

namespace {

// Live objects derived from TPluginObject, reported by PluginObjectCount; the application object
// is not one of them.
int GObjectCount = 0;
// Message of the last failure caught by Guard; GetLastError reads it and the next failure
// overwrites it.
QString GLastError;
// Transactions plug-ins opened, and the database they were opened on.
int GTransactionCount = 0;
// Compared by address only: when a plug-in begins a transaction on another database, the count
// kept for the old one is dropped.
TQelDataBase* GTransactionDataBase = nullptr;

// Name of the journal table, which plug-ins may read but never write.
const QString LogTableName = QStringLiteral("Log");

// ---------------------------------------------------------------------------
// Calls

// Runs a host method: a failure becomes QV_E_FAIL with its message kept.
template <class F> int32_t Guard(F&& AFunc) noexcept
{
    // The inner try blocks keep a failure while copying or logging the message from leaving a
    // noexcept function, which would terminate the program; the call still answers QV_E_FAIL.
    try {
        AFunc();
        return QV_S_OK;
    } catch (const std::exception& E) {
        try {
            GLastError = ExceptionMessage(E);
            WriteLogException(QStringLiteral("Plugin.Error"), E);
        } catch (...) {
        }
    } catch (...) {
        try {
            GLastError = QStringLiteral("Unknown exception");
            WriteLogError(QStringLiteral("Plugin.Error ") + GLastError);
        } catch (...) {
        }
    }
    return QV_E_FAIL;
}

// Throws on a null output pointer, so the guarded call answers QV_E_FAIL; otherwise returns the
// referent to assign. It is also called on its own to check the pointer before an object is
// created.
template <class T> T& Out(T* AResult)
{
    if (!AResult)
        throw Exception(QStringLiteral("Invalid pointer"));
    return *AResult;
}

QvBool QvBoolean(bool AValue)
{
    return AValue ? QV_TRUE : QV_FALSE;
}

// A null IID never matches.
bool SameGuid(const QvGuid* AIID, const QvGuid& AOther)
{
    return AIID && QvIsEqualGuid(AIID, &AOther);
}

const QvGuid IIDUnknown = QV_IID_IUnknown;

// ---------------------------------------------------------------------------
// The reference-counted base of the host's objects

class TPluginObject
{
public:
    TPluginObject() { ++GObjectCount; }
    virtual ~TPluginObject() { --GObjectCount; }
    TPluginObject(const TPluginObject&) = delete;
    TPluginObject& operator=(const TPluginObject&) = delete;

    uint32_t AddRef() { return ++FRefCount; }
    uint32_t Release()
    {
        // A Release on a count already at zero returns 0 without deleting again.
        if (FRefCount == 0)
            return 0;
        const uint32_t count = --FRefCount;
        if (count == 0)
            delete this;
        return count;
    }

private:
    // Starts at 1 for the reference handed out with the new interface pointer; the Release that
    // matches it deletes the object.
    uint32_t FRefCount = 1;
};

// The interface struct of an object: the C layout, then the way back to it.
template <class TItf, class TObject> struct TItfOf : TItf
{
    // Each constructor sets this to the owning object; the C side sees only the fields of TItf
    // that come before it.
    TObject* Self = nullptr;
};

template <class TObject, class TItf> TObject* Self(TItf* This)
{
    if (!This)
        throw Exception(QStringLiteral("Invalid pointer"));
    // This must be an interface pointer handed out for TObject, since the cast assumes the TItfOf
    // layout that every Itf() returns as &FItf.
    return static_cast<TItfOf<TItf, TObject>*>(This)->Self;
}

// Slots 0 to 2 of an object answering IUnknown and its own GUID.
template <class TObject, class TItf> int32_t QueryInterfaceOf(TItf* This, const QvGuid* AIID, void** AObject)
{
    // The output is cleared before This is checked, so the caller sees null on every failure
    // except a null output pointer.
    if (!AObject)
        return QV_E_POINTER;
    *AObject = nullptr;
    if (!This)
        return QV_E_POINTER;
    // Answers with the same interface pointer; the reference added here is the caller's to
    // release.
    if (SameGuid(AIID, IIDUnknown) || SameGuid(AIID, TObject::IID)) {
        Self<TObject>(This)->AddRef();
        *AObject = This;
        return QV_S_OK;
    }
    return QV_E_NOINTERFACE;
}
template <class TObject, class TItf> uint32_t AddRefOf(TItf* This)
{
    return This ? Self<TObject>(This)->AddRef() : 0;
}
template <class TObject, class TItf> uint32_t ReleaseOf(TItf* This)
{
    return This ? Self<TObject>(This)->Release() : 0;
}
// Fills the first three vtable slots of each object type, in the order QueryInterface, AddRef,
// Release.
#define QV_UNKNOWN_SLOTS(TObject) &QueryInterfaceOf<TObject>, &AddRefOf<TObject>, &ReleaseOf<TObject>

// ---------------------------------------------------------------------------
// Look-ups shared by the objects

TQelDataBase* NeedDataBase()
{
    // Found through the user session on every call, so an object created earlier works on whatever
    // database is open now.
    TQelDataBase* db = PluginDataBase();
    if (!db)
        throw Exception(QStringLiteral("Database is not created"));
    return db;
}

// A table of the open database, by its slot or else its name.
struct TTableRef
{
    const TQelTableSlot* Slot = nullptr;
    QString Name;

    TQelTable* Find() const
    {
        TQelDataBase* db = NeedDataBase();
        // The slot is preferred, and the name is used only when there is no slot; a found table is
        // checked with CheckReferenced, and a missing one comes back null for the caller to
        // report.
        TQelTable* table = Slot ? db->Table(Slot) : db->TableByName(Name);
        if (table)
            table->CheckReferenced();
        return table;
    }
    static TTableRef Of(TQelDataBase* ADataBase, int AIndex)
    {
        // AIndex must be below TableCount; each caller checks or derives it.
        return { ADataBase->TableVars(AIndex), ADataBase->Tables(AIndex)->TableName() };
    }
    static TTableRef Of(TQelDataBase* ADataBase, TQelTable* ATable)
    {
        for (int i = 0; i < ADataBase->TableCount(); ++i)
            if (ADataBase->Tables(i) == ATable)
                return Of(ADataBase, i);
        // A table not in the database's list keeps only its name, so Find looks it up by name
        // every time.
        return { nullptr, ATable->TableName() };
    }
};

bool HasMacro(const TQelField* AField)
{
    return !AField->Macro().isEmpty();
}

// Out runs after AValue is evaluated, so on a null AResult a new object would already exist;
// callers that create objects call Out first.
template <class TResult> void Put(TResult** AResult, TResult* AValue)
{
    Out(AResult) = AValue;
}

// ---------------------------------------------------------------------------
// TPluginQelModule

class TPluginQelModule : public TPluginObject
{
public:
    static const QvGuid IID;
    explicit TPluginQelModule(int ACode)
        : FCode(ACode)
    {
        WriteLog(QStringLiteral("PluginQelModule.Create ") + QString::number(ACode));
        FItf.Vtbl = &Vtbl;
        FItf.Self = this;
    }
    QvQelModule* Itf() { return &FItf; }

private:
    // Looked up by code on each call, so a code that is no longer registered fails the call.
    const TModuleDescriptor* Descriptor() const
    {
        const TModuleDescriptor* descriptor = ModuleDescriptors().ItemByCode(FCode);
        if (!descriptor)
            throw Exception(QStringLiteral("Module %1 is not registered").arg(FCode));
        return descriptor;
    }
    static TPluginQelModule* S(QvQelModule* This) { return Self<TPluginQelModule>(This); }
    static int32_t GetCode(QvQelModule* This, int32_t* AResult)
    {
        return Guard([&] { Out(AResult) = S(This)->FCode; });
    }
    static int32_t GetCaption(QvQelModule* This, QvTextSink* AResult)
    {
        return Guard([&] { PassPluginText(S(This)->Descriptor()->Caption(), AResult); });
    }
    static int32_t GetDescription(QvQelModule* This, QvTextSink* AResult)
    {
        return Guard([&] { PassPluginText(S(This)->Descriptor()->Description(), AResult); });
    }
    static int32_t GetEnabled(QvQelModule* This, QvBool* AResult)
    {
        // Enabled means the open database lists the code; with no database open the call fails.
        return Guard(
            [&] { Out(AResult) = QvBoolean(NeedDataBase()->EnabledModules().contains(S(This)->FCode)); });
    }

    static const QvQelModuleVtbl Vtbl;
    TItfOf<QvQelModule, TPluginQelModule> FItf;
    int FCode;
};
const QvGuid TPluginQelModule::IID = QV_IID_IQelModule;
const QvQelModuleVtbl TPluginQelModule::Vtbl
    = { QV_UNKNOWN_SLOTS(TPluginQelModule), &TPluginQelModule::GetCode, &TPluginQelModule::GetCaption,
          &TPluginQelModule::GetDescription, &TPluginQelModule::GetEnabled };

QvQelModule* NewModule(int ACode)
{
    return (new TPluginQelModule(ACode))->Itf();
}

// ---------------------------------------------------------------------------
// TPluginQelUser

class TPluginQelUser : public TPluginObject
{
public:
    static const QvGuid IID;
    TPluginQelUser()
    {
        FItf.Vtbl = &Vtbl;
        FItf.Self = this;
    }
    QvQelUser* Itf() { return &FItf; }

private:
    // An empty ID when there is no user session.
    static TID UserID()
    {
        TUserSession* session = UserSession();
        return session ? session->User() : TID();
    }
    static int32_t GetID(QvQelUser* This, QvTextSink* AResult)
    {
        return Guard([&] {
            // Only validates This; the answer does not depend on the object.
            Self<TPluginQelUser>(This);
            PassPluginText(UserID(), AResult);
        });
    }
    static int32_t GetEmployeeID(QvQelUser* This, QvTextSink* AResult)
    {
        return Guard([&] {
            Self<TPluginQelUser>(This);
            TUserSession* session = UserSession();
            PassPluginText(session ? session->UserEmployee() : TID(), AResult);
        });
    }
    static int32_t GetName(QvQelUser* This, QvTextSink* AResult)
    {
        return Guard([&] {
            Self<TPluginQelUser>(This);
            QString name;
            // With no database, no users table or no user, the name passed is empty.
            TQelDataBase* db = PluginDataBase();
            // DisplayNameByID reads in a bracket of its own.
            if (TUsersTable* users = db ? UsersTable(db) : nullptr; users && !UserID().isEmpty())
                name = users->DisplayNameByID(UserID());
            PassPluginText(name, AResult);
        });
    }

    static const QvQelUserVtbl Vtbl;
    TItfOf<QvQelUser, TPluginQelUser> FItf;
};
const QvGuid TPluginQelUser::IID = QV_IID_IQelUser;
const QvQelUserVtbl TPluginQelUser::Vtbl = { QV_UNKNOWN_SLOTS(TPluginQelUser), &TPluginQelUser::GetID,
    &TPluginQelUser::GetEmployeeID, &TPluginQelUser::GetName };

// ---------------------------------------------------------------------------
// TPluginQelField

class TPluginQelField : public TPluginObject
{
public:
    static const QvGuid IID;
    // The field is kept as a table reference, an index and a macro, not as a pointer, and is found
    // again on each call.
    TPluginQelField(TTableRef ATable, int AFieldIndex, const QString& AMacro)
        : FTable(std::move(ATable))
        , FFieldIndex(AFieldIndex)
        , FMacro(AMacro)
    {
        FItf.Vtbl = &Vtbl;
        FItf.Self = this;
    }
    QvQelField* Itf() { return &FItf; }

private:
    // The field through the table of the moment.
    TQelField* Field() const
    {
        TQelTable* table = FTable.Find();
        if (!table)
            throw Exception(QStringLiteral("Table for field %1 is not created").arg(FMacro));
        // The stored index is tried first and kept only while its macro still matches; otherwise
        // the field is searched by macro. For example, if a field is inserted before it, index 3
        // holds another macro and the search by macro finds the field at 4.
        TQelField* field = FFieldIndex < table->FieldCount() ? table->Fields(FFieldIndex) : nullptr;
        if (!field || field->Macro() != FMacro)
            field = table->FieldByMacro(FMacro);
        if (!field)
            throw Exception(QStringLiteral("Field %1 is not found in %2").arg(FMacro, table->TableName()));
        return field;
    }
    TEnum* Enum() const
    {
        auto* field = dynamic_cast<TQelEnumField*>(Field());
        // Fails when the field is not an enum field or has no enum.
        if (!field || !field->Enum())
            throw Exception(QStringLiteral("Field %1 is not enum").arg(FMacro));
        return field->Enum();
    }
    TEnumItem* EnumItem(int32_t AID) const
    {
        TEnumItem* item = Enum()->ItemByID(AID);
        if (!item)
            throw Exception(QStringLiteral("Value \"%1\" not found in enum field %2").arg(AID).arg(FMacro));
        return item;
    }
    static TPluginQelField* S(QvQelField* This) { return Self<TPluginQelField>(This); }
    static int32_t GetActive(QvQelField* This, QvBool* AResult)
    {
        return Guard([&] { Out(AResult) = QvBoolean(S(This)->Field()->Active()); });
    }
    static int32_t GetCaption(QvQelField* This, QvTextSink* AResult)
    {
        return Guard([&] { PassPluginText(S(This)->Field()->Caption(), AResult); });
    }
    static int32_t GetDescription(QvQelField* This, QvTextSink* AResult)
    {
        return Guard([&] { PassPluginText(S(This)->Field()->Description(), AResult); });
    }
    static int32_t GetMacro(QvQelField* This, QvTextSink* AResult)
    {
        return Guard([&] { PassPluginText(S(This)->Field()->Macro(), AResult); });
    }
    static int32_t GetEnumIDs(QvQelField* This, QvVariantSink* AResult)
    {
        return Guard([&] {
            Variant::TArray ids;
            // IDs in the enum's item order, each as a 32-bit integer.
            for (const auto& item : S(This)->Enum()->Items())
                ids.push_back(Variant(int32_t(item->ID())));
            PassPluginVariant(Variant::FromArray(std::move(ids)), AResult);
        });
    }
    static int32_t GetEnumItemActive(QvQelField* This, int32_t AID, QvBool* AResult)
    {
        return Guard([&] { Out(AResult) = QvBoolean(S(This)->EnumItem(AID)->Active()); });
    }
    static int32_t GetEnumItemCaption(QvQelField* This, int32_t AID, QvTextSink* AResult)
    {
        return Guard([&] { PassPluginText(S(This)->EnumItem(AID)->Caption(), AResult); });
    }

    static const QvQelFieldVtbl Vtbl;
    TItfOf<QvQelField, TPluginQelField> FItf;
    TTableRef FTable;
    int FFieldIndex;
    QString FMacro;
};
const QvGuid TPluginQelField::IID = QV_IID_IQelField;
const QvQelFieldVtbl TPluginQelField::Vtbl = { QV_UNKNOWN_SLOTS(TPluginQelField), &TPluginQelField::GetActive,
    &TPluginQelField::GetCaption, &TPluginQelField::GetDescription, &TPluginQelField::GetMacro,
    &TPluginQelField::GetEnumIDs, &TPluginQelField::GetEnumItemActive, &TPluginQelField::GetEnumItemCaption };

// ---------------------------------------------------------------------------
// TPluginQelTable

class TPluginQelTable : public TPluginObject
{
public:
    static const QvGuid IID;
    explicit TPluginQelTable(TTableRef ATable)
        : FTable(std::move(ATable))
    {
        WriteLog(QStringLiteral("PluginQelTable.Create ") + FTable.Name);
        FItf.Vtbl = &Vtbl;
        FItf.Self = this;
    }
    QvQelTable* Itf() { return &FItf; }

private:
    // Found again for every call; throws when the table no longer exists.
    TQelTable* Table() const
    {
        TQelTable* table = FTable.Find();
        if (!table)
            throw Exception(QStringLiteral("Table %1 is not created").arg(FTable.Name));
        return table;
    }
    static bool IsLog(TQelTable* ATable) { return ATable->TableName() == LogTableName; }
    // The raising form, used before reads; CanRead makes the same check with false and returns its
    // answer.
    static void CheckRead(TQelTable* ATable) { ATable->CheckReadAccess(true); }
    static void CheckWrite(TQelTable* ATable)
    {
        TQelDataBase* db = ATable->DataBase();
        // Writes need a transaction open on the table's own database, which a plug-in opens with
        // BeginTransaction.
        if (!db || db->TransactionUpdateCount() <= 0)
            throw Exception(
                QStringLiteral("Database transaction is not started to edit %1").arg(ATable->TableName()));
        // The journal is never written by a plug-in: refused with the
        // table's own access text.
        ATable->CheckWriteAccess(true, IsLog(ATable));
    }
    // Positions on the record (the last located index first); false when missing.
    bool Position(TQelTable* ATable, const TID& AID)
    {
        // When the ID is the one found last and its index is still in range, the table moves there
        // before Locate. The cache changes only on success, so a failed search leaves the previous
        // one.
        if (!AID.isEmpty() && AID == FLastID && FLastIndex >= 0 && FLastIndex < ATable->RecordCount())
            ATable->SetCurrentRecordIndex(FLastIndex);
        if (!ATable->Locate(AID))
            return false;
        FLastID = AID;
        FLastIndex = ATable->CurrentRecordIndex();
        return true;
    }
    void LocateOrRaise(TQelTable* ATable, const TID& AID)
    {
        if (!Position(ATable, AID))
            throw Exception(QStringLiteral("Record %1 not found in %2").arg(AID, ATable->TableName()));
    }
    static TQelField* FieldOf(TQelTable* ATable, const QString& AMacro)
    {
        // An empty macro is never looked up and fails like an unknown one.
        TQelField* field = AMacro.isEmpty() ? nullptr : ATable->FieldByMacro(AMacro);
        if (!field)
            throw Exception(QStringLiteral("Field %1 is not found in %2").arg(AMacro, ATable->TableName()));
        return field;
    }
    // The fields with a macro, in field order.
    static std::vector<TQelField*> MacroFields(TQelTable* ATable)
    {
        // Fields with an empty macro are left out, so these indices differ from the table's own:
        // with fields A, one without a macro, then B, B is index 1 here.
        std::vector<TQelField*> result;
        for (int i = 0; i < ATable->FieldCount(); ++i)
            if (HasMacro(ATable->Fields(i)))
                result.push_back(ATable->Fields(i));
        return result;
    }
    QvQelField* NewField(TQelTable* ATable, TQelField* AField) const
    {
        // The copy keeps the slot and takes the table's current name as its fallback for lookups.
        TTableRef ref = FTable;
        ref.Name = ATable->TableName();
        return (new TPluginQelField(ref, AField->FieldIndex(), AField->Macro()))->Itf();
    }
    // The search of the LocateBy methods: the first record holding the values.
    static QString LocateBy(
        TQelTable* ATable, const std::vector<QString>& AMacros, const std::vector<Variant>& AValues)
    {
        // The read check comes before any field is resolved.
        CheckRead(ATable);
        std::vector<TQelField*> fields;
        for (const QString& macro : AMacros)
            fields.push_back(FieldOf(ATable, macro));
        TReadBracket read(ATable);
        // The ID of the first matching record, or empty when none matches.
        const QString result = ATable->LocateEx(fields, AValues) ? ATable->Cur() : QString();
        read.End();
        return result;
    }

    static TPluginQelTable* S(QvQelTable* This) { return Self<TPluginQelTable>(This); }

    static int32_t Append(QvQelTable* This, QvTextSink* AResult)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            // After the write check, Append and Post run inside an update bracket, and the new
            // record's ID and index become the cache for later calls on this object.
            CheckWrite(table);
            TUpdateBracket update(table);
            table->Append();
            table->Post();
            self->FLastID = table->Cur();
            self->FLastIndex = table->CurrentRecordIndex();
            update.End();
            PassPluginText(self->FLastID, AResult);
        });
    }
    static int32_t Delete(QvQelTable* This, const char* AID, int32_t AIDLength)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            CheckWrite(table);
            TUpdateBracket update(table);
            self->LocateOrRaise(table, PluginText(AID, AIDLength));
            // A table that refuses deletion without a text of its own
            // (a single-record table) refuses with its access text.
            if (!table->CurrentCheckDeleteAccess(true))
                table->CheckWriteAccess(true, true);
            // The cache is cleared before deletion so that it never refers to the removed record;
            // the next call simply locates again.
            self->FLastID.clear();
            self->FLastIndex = -1;
            table->DeleteWithSubRecords();
            update.End();
        });
    }
    static int32_t Locate(QvQelTable* This, const char* AID, int32_t AIDLength, QvBool* AResult)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            CheckRead(table);
            TReadBracket read(table);
            // A missing record answers false instead of failing.
            const bool found = self->Position(table, PluginText(AID, AIDLength));
            read.End();
            Out(AResult) = QvBoolean(found);
        });
    }
    static int32_t LocateBy1(QvQelTable* This, const char* AMacro, int32_t AMacroLength,
        const QvVariant* AValue, QvTextSink* AResult)
    {
        return Guard([&] {
            TQelTable* table = S(This)->Table();
            PassPluginText(
                LocateBy(table, { PluginText(AMacro, AMacroLength) }, { PluginVariant(AValue) }), AResult);
        });
    }
    static int32_t LocateBy2(QvQelTable* This, const char* AMacro1, int32_t AMacro1Length,
        const char* AMacro2, int32_t AMacro2Length, const QvVariant* AValue1, const QvVariant* AValue2,
        QvTextSink* AResult)
    {
        return Guard([&] {
            TQelTable* table = S(This)->Table();
            PassPluginText(
                LocateBy(table, { PluginText(AMacro1, AMacro1Length), PluginText(AMacro2, AMacro2Length) },
                    { PluginVariant(AValue1), PluginVariant(AValue2) }),
                AResult);
        });
    }
    static int32_t LocateBy3(QvQelTable* This, const char* AMacro1, int32_t AMacro1Length,
        const char* AMacro2, int32_t AMacro2Length, const char* AMacro3, int32_t AMacro3Length,
        const QvVariant* AValue1, const QvVariant* AValue2, const QvVariant* AValue3, QvTextSink* AResult)
    {
        return Guard([&] {
            TQelTable* table = S(This)->Table();
            PassPluginText(LocateBy(table,
                               { PluginText(AMacro1, AMacro1Length), PluginText(AMacro2, AMacro2Length),
                                   PluginText(AMacro3, AMacro3Length) },
                               { PluginVariant(AValue1), PluginVariant(AValue2), PluginVariant(AValue3) }),
                AResult);
        });
    }
    static int32_t LocateEx(
        QvQelTable* This, const QvVariant* AFieldMacros, const QvVariant* AValues, QvTextSink* AResult)
    {
        return Guard([&] {
            TQelTable* table = S(This)->Table();
            const Variant macros = PluginVariant(AFieldMacros);
            const Variant values = PluginVariant(AValues);
            // Both one-dimensional arrays of one length; the search needs a pair.
            if (!macros.IsArray() || !values.IsArray() || macros.ArrayLength() != values.ArrayLength()
                || macros.ArrayLength() == 0)
                throw Exception(QStringLiteral("Invalid params for LocateEx in %1").arg(table->TableName()));
            // Each macro must be a string: ["Name", "City"] with ["A", "B"] searches two fields,
            // while ["Name", 5] fails, as do arrays of different lengths or two empty arrays.
            std::vector<QString> names;
            for (int i = 0; i < macros.ArrayLength(); ++i) {
                if (macros.ArrayItem(i).Kind() != vkString)
                    throw Exception(
                        QStringLiteral("Invalid params for LocateEx in %1").arg(table->TableName()));
                names.push_back(macros.ArrayItem(i).AsString());
            }
            // The values go in whole, in the same order as the macros.
            PassPluginText(LocateBy(table, names, values.AsArray()), AResult);
        });
    }
    static int32_t GetLastID(QvQelTable* This, QvTextSink* AResult)
    {
        return Guard([&] {
            TQelTable* table = S(This)->Table();
            CheckRead(table);
            TReadBracket read(table);
            QString id;
            // An empty table answers with an empty ID.
            if (!table->IsEmpty()) {
                table->Last();
                id = table->Cur();
            }
            read.End();
            PassPluginText(id, AResult);
        });
    }
    static int32_t GetPriorID(QvQelTable* This, const char* AID, int32_t AIDLength, QvTextSink* AResult)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            CheckRead(table);
            TReadBracket read(table);
            self->LocateOrRaise(table, PluginText(AID, AIDLength));
            QString id;
            // The first record has no prior record, so index 0 answers empty.
            if (table->CurrentRecordIndex() > 0) {
                table->Prior();
                id = table->Cur();
            }
            read.End();
            PassPluginText(id, AResult);
        });
    }
    static int32_t GetRecordCount(QvQelTable* This, int32_t* AResult)
    {
        return Guard([&] {
            TQelTable* table = S(This)->Table();
            CheckRead(table);
            Out(AResult) = table->RecordCount();
        });
    }
    static int32_t GetValue(QvQelTable* This, const char* AID, int32_t AIDLength, const char* AMacro,
        int32_t AMacroLength, QvVariantSink* AResult)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            CheckRead(table);
            // The field is resolved before the bracket opens, so an unknown macro fails without
            // reading.
            TQelField* field = FieldOf(table, PluginText(AMacro, AMacroLength));
            TReadBracket read(table);
            self->LocateOrRaise(table, PluginText(AID, AIDLength));
            // Besides the table-level check, the located record itself must be readable.
            table->CurrentCheckReadAccess(true);
            Variant value = field->AsVariant();
            if (field->HasOption(foPassword)) {
                // The value never leaves: as many "*" as it has characters.
                const QString text = value.IsEmptyOrNull() ? QString()
                    : value.Kind() == vkString             ? value.AsString()
                                                           : value.ToFileText();
                // For example, a stored "secret" is returned as "******", and an empty or null
                // value as an empty text.
                value = Variant(QString(text.size(), QLatin1Char('*')));
            }
            read.End();
            PassPluginVariant(value, AResult);
        });
    }
    static int32_t SetValue(QvQelTable* This, const char* AID, int32_t AIDLength, const char* AMacro,
        int32_t AMacroLength, const QvVariant* AValue)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            // The checks run in this order: transaction and write access, the field, the record,
            // the record's write access, then that the field is neither the ID nor calculated.
            // Only after all of them is the record put in edit.
            CheckWrite(table);
            const QString macro = PluginText(AMacro, AMacroLength);
            TQelField* field = FieldOf(table, macro);
            const Variant value = PluginVariant(AValue);
            TUpdateBracket update(table);
            self->LocateOrRaise(table, PluginText(AID, AIDLength));
            table->CurrentCheckWriteAccess(true);
            if (field == table->ID())
                throw Exception(QStringLiteral("Can't change ID in %1").arg(table->TableName()));
            if (field->Calc())
                throw Exception(QStringLiteral("Can't change %1 in %2 - it is calculated or lookup field")
                                    .arg(macro, table->TableName()));
            table->Edit();
            try {
                // Empty or null clears the field instead of assigning it.
                if (value.IsEmptyOrNull())
                    field->Clear();
                else
                    field->SetAsVariant(value);
                // A phone field with a companion flag field sets that flag to true only when the
                // value has non-empty file text.
                if (auto* phone = dynamic_cast<TQelPhoneField*>(field); phone && phone->FullSpecifiedField())
                    phone->FullSpecifiedField()->SetValue(
                        !value.IsEmptyOrNull() && !value.ToFileText().isEmpty());
            } catch (...) {
                // What was assigned before the failure is kept.
                table->Post();
                throw;
            }
            table->Post();
            update.End();
        });
    }
    static int32_t LoadArchive(QvQelTable* This)
    {
        return Guard([&] {
            TQelTable* table = S(This)->Table();
            // Only a table whose files are not all loaded asks for its archives; otherwise the
            // call does nothing and succeeds.
            if (table->Files() && !table->Files()->IsAllLoaded())
                table->NeedArchivesLoaded();
        });
    }
    static int32_t CanRead(QvQelTable* This, QvBool* AResult)
    {
        return Guard([&] { Out(AResult) = QvBoolean(S(This)->Table()->CheckReadAccess(false)); });
    }
    static int32_t CanWrite(QvQelTable* This, QvBool* AResult)
    {
        return Guard([&] {
            TQelTable* table = S(This)->Table();
            // The journal answers false whatever the access rights are.
            Out(AResult) = QvBoolean(!IsLog(table) && table->CheckWriteAccess(false));
        });
    }
    static int32_t CanReadRecord(QvQelTable* This, const char* AID, int32_t AIDLength, QvBool* AResult)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            // These record checks make no table-level read check first; a missing record still
            // fails the call.
            TReadBracket read(table);
            self->LocateOrRaise(table, PluginText(AID, AIDLength));
            const bool result = table->CurrentCheckReadAccess(false);
            read.End();
            Out(AResult) = QvBoolean(result);
        });
    }
    static int32_t CanWriteRecord(QvQelTable* This, const char* AID, int32_t AIDLength, QvBool* AResult)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            TReadBracket read(table);
            self->LocateOrRaise(table, PluginText(AID, AIDLength));
            const bool result = !IsLog(table) && table->CurrentCheckWriteAccess(false);
            read.End();
            Out(AResult) = QvBoolean(result);
        });
    }
    static int32_t GetFieldCount(QvQelTable* This, int32_t* AResult)
    {
        // Counts only the fields with a macro, matching the indices GetFields accepts.
        return Guard([&] { Out(AResult) = int32_t(MacroFields(S(This)->Table()).size()); });
    }
    static int32_t GetFields(QvQelTable* This, int32_t AIndex, QvQelField** AResult)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            const std::vector<TQelField*> fields = MacroFields(table);
            if (AIndex < 0 || size_t(AIndex) >= fields.size())
                throw Exception(QStringLiteral("Invalid field index: %1").arg(AIndex));
            // Checked before the field object is created, so a null output leaves no object that
            // nobody would release.
            Out(AResult);
            Put(AResult, self->NewField(table, fields[size_t(AIndex)]));
        });
    }
    static int32_t GetFieldByCaption(
        QvQelTable* This, const char* ACaption, int32_t ALength, QvQelField** AResult)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            const QString caption = PluginText(ACaption, ALength);
            // Cleared first, so an empty caption or no match answers null with success.
            Out(AResult) = nullptr;
            if (caption.isEmpty())
                return;
            // The first field in field order with that caption wins; fields without a macro are
            // never matched.
            for (TQelField* field : MacroFields(table))
                if (field->Caption() == caption) {
                    Put(AResult, self->NewField(table, field));
                    return;
                }
        });
    }
    static int32_t GetFieldByMacro(
        QvQelTable* This, const char* AMacro, int32_t ALength, QvQelField** AResult)
    {
        return Guard([&] {
            TPluginQelTable* self = S(This);
            TQelTable* table = self->Table();
            const QString macro = PluginText(AMacro, ALength);
            Out(AResult) = nullptr;
            // Looked up by the table itself rather than through MacroFields; an empty macro
            // answers null.
            if (TQelField* field = macro.isEmpty() ? nullptr : table->FieldByMacro(macro))
                Put(AResult, self->NewField(table, field));
        });
    }
    static int32_t GetActive(QvQelTable* This, QvBool* AResult)
    {
        return Guard([&] { Out(AResult) = QvBoolean(S(This)->Table()->Active()); });
    }
    static int32_t GetCaption(QvQelTable* This, QvTextSink* AResult)
    {
        return Guard([&] { PassPluginText(S(This)->Table()->TableCaption(), AResult); });
    }
    static int32_t GetDescription(QvQelTable* This, QvTextSink* AResult)
    {
        return Guard([&] { PassPluginText(S(This)->Table()->TableDescription(), AResult); });
    }
    static int32_t GetName(QvQelTable* This, QvTextSink* AResult)
    {
        return Guard([&] { PassPluginText(S(This)->Table()->TableName(), AResult); });
    }

    static const QvQelTableVtbl Vtbl;
    TItfOf<QvQelTable, TPluginQelTable> FItf;
    TTableRef FTable;
    TID FLastID;
    // -1 means nothing is cached; together with FLastID it serves Position.
    int FLastIndex = -1;
};
const QvGuid TPluginQelTable::IID = QV_IID_IQelTable;
const QvQelTableVtbl TPluginQelTable::Vtbl = { QV_UNKNOWN_SLOTS(TPluginQelTable), &TPluginQelTable::Append,
    &TPluginQelTable::Delete, &TPluginQelTable::Locate, &TPluginQelTable::LocateBy1,
    &TPluginQelTable::LocateBy2, &TPluginQelTable::LocateBy3, &TPluginQelTable::LocateEx,
    &TPluginQelTable::GetLastID, &TPluginQelTable::GetPriorID, &TPluginQelTable::GetRecordCount,
    &TPluginQelTable::GetValue, &TPluginQelTable::SetValue, &TPluginQelTable::LoadArchive,
    &TPluginQelTable::CanRead, &TPluginQelTable::CanWrite, &TPluginQelTable::CanReadRecord,
    &TPluginQelTable::CanWriteRecord, &TPluginQelTable::GetFieldCount, &TPluginQelTable::GetFields,
    &TPluginQelTable::GetFieldByCaption, &TPluginQelTable::GetFieldByMacro, &TPluginQelTable::GetActive,
    &TPluginQelTable::GetCaption, &TPluginQelTable::GetDescription, &TPluginQelTable::GetName };

QvQelTable* NewTable(TQelDataBase* ADataBase, TQelTable* ATable)
{
    return (new TPluginQelTable(TTableRef::Of(ADataBase, ATable)))->Itf();
}

// ---------------------------------------------------------------------------
// TPluginQelDataBase

class TPluginQelDataBase : public TPluginObject
{
public:
    static const QvGuid IID;
    TPluginQelDataBase()
    {
        FItf.Vtbl = &Vtbl;
        FItf.Self = this;
    }
    QvQelDataBase* Itf() { return &FItf; }

private:
    static TQelDataBase* Db(QvQelDataBase* This)
    {
        // Validates This, then needs a database that is open at the moment of the call.
        Self<TPluginQelDataBase>(This);
        return NeedDataBase();
    }
    static int32_t GetTableCount(QvQelDataBase* This, int32_t* AResult)
    {
        return Guard([&] {
            TQelDataBase* db = Db(This);
            WriteLog(QStringLiteral("Plugin.GetTableCount"));
            Out(AResult) = db->TableCount();
        });
    }
    static int32_t GetTables(QvQelDataBase* This, int32_t AIndex, QvQelTable** AResult)
    {
        return Guard([&] {
            TQelDataBase* db = Db(This);
            WriteLog(QStringLiteral("Plugin.GetTables ") + QString::number(AIndex));
            if (AIndex < 0 || AIndex >= db->TableCount())
                throw Exception(QStringLiteral("Invalid table index: %1").arg(AIndex));
            Out(AResult);
            Put(AResult, (new TPluginQelTable(TTableRef::Of(db, AIndex)))->Itf());
        });
    }
    static int32_t GetTableByCaption(
        QvQelDataBase* This, const char* ACaption, int32_t ALength, QvQelTable** AResult)
    {
        return Guard([&] {
            TQelDataBase* db = Db(This);
            Out(AResult) = nullptr;
            const int index = db->IndexOfTableByCaption(PluginText(ACaption, ALength));
            if (index >= 0)
                Put(AResult, (new TPluginQelTable(TTableRef::Of(db, index)))->Itf());
        });
    }
    static int32_t GetTableByName(
        QvQelDataBase* This, const char* AName, int32_t ALength, QvQelTable** AResult)
    {
        return Guard([&] {
            TQelDataBase* db = Db(This);
            Out(AResult) = nullptr;
            if (TQelTable* table = db->TableByName(PluginText(AName, ALength)))
                Put(AResult, NewTable(db, table));
        });
    }
    static int32_t BeginTransaction(QvQelDataBase* This)
    {
        return Guard([&] {
            TQelDataBase* db = Db(This);
            WriteLog(QStringLiteral("Plugin.BeginTransaction"));
            // A plug-in transaction on a different database restarts the count. For example, two
            // begun on A and then one on B leave the count at 1, for B.
            if (GTransactionDataBase != db) {
                GTransactionDataBase = db;
                GTransactionCount = 0;
            }
            // The count rises only after BeginTransaction returns, so a begin that fails is not
            // counted.
            db->BeginTransaction(qtpNormal);
            ++GTransactionCount;
        });
    }
    static int32_t EndTransaction(QvQelDataBase* This)
    {
        return Guard([&] {
            TQelDataBase* db = Db(This);
            WriteLog(QStringLiteral("Plugin.EndTransaction"));
            // Only a bracket a plug-in opened: the program's own stay as they are.
            if (GTransactionDataBase != db || GTransactionCount <= 0)
                throw Exception(QStringLiteral("Database transaction is not started"));
            // The count drops before EndTransaction, so an end that fails is not repeated by
            // ClosePluginTransactions.
            --GTransactionCount;
            db->EndTransaction();
        });
    }
    static int32_t GetModuleCount(QvQelDataBase* This, int32_t* AResult)
    {
        return Guard([&] {
            // Unlike the other module calls, this one needs no open database.
            Self<TPluginQelDataBase>(This);
            Out(AResult) = ModuleDescriptors().Count();
        });
    }
    static int32_t GetModules(QvQelDataBase* This, int32_t AIndex, QvQelModule** AResult)
    {
        return Guard([&] {
            Db(This);
            if (AIndex < 0 || AIndex >= ModuleDescriptors().Count())
                throw Exception(QStringLiteral("Invalid module index: %1").arg(AIndex));
            Out(AResult);
            Put(AResult, NewModule(ModuleDescriptors().GetItems(AIndex)->Code()));
        });
    }
    static int32_t GetModuleByCaption(
        QvQelDataBase* This, const char* ACaption, int32_t ALength, QvQelModule** AResult)
    {
        return Guard([&] {
            Db(This);
            Out(AResult) = nullptr;
            const int index = ModuleDescriptors().IndexOfModuleByCaption(PluginText(ACaption, ALength));
            if (index >= 0)
                Put(AResult, NewModule(ModuleDescriptors().GetItems(index)->Code()));
        });
    }
    static int32_t GetModuleByCode(QvQelDataBase* This, int32_t ACode, QvQelModule** AResult)
    {
        return Guard([&] {
            Db(This);
            Out(AResult) = nullptr;
            // An unregistered code answers null with success.
            if (ModuleDescriptors().ItemByCode(ACode))
                Put(AResult, NewModule(ACode));
        });
    }
    static int32_t GetPath(QvQelDataBase* This, QvTextSink* AResult)
    {
        return Guard([&] { PassPluginText(Db(This)->Path(), AResult); });
    }

    static const QvQelDataBaseVtbl Vtbl;
    TItfOf<QvQelDataBase, TPluginQelDataBase> FItf;
};
const QvGuid TPluginQelDataBase::IID = QV_IID_IQelDataBase;
const QvQelDataBaseVtbl TPluginQelDataBase::Vtbl
    = { QV_UNKNOWN_SLOTS(TPluginQelDataBase), &TPluginQelDataBase::GetTableCount,
          &TPluginQelDataBase::GetTables, &TPluginQelDataBase::GetTableByCaption,
          &TPluginQelDataBase::GetTableByName, &TPluginQelDataBase::BeginTransaction,
          &TPluginQelDataBase::EndTransaction, &TPluginQelDataBase::GetModuleCount,
          &TPluginQelDataBase::GetModules, &TPluginQelDataBase::GetModuleByCaption,
          &TPluginQelDataBase::GetModuleByCode, &TPluginQelDataBase::GetPath };

// ---------------------------------------------------------------------------
// TPluginQelApp: the shared instance; its references never free it.

class TPluginQelApp
{
public:
    static const QvGuid IID;
    TPluginQelApp()
    {
        WriteLog(QStringLiteral("PluginQelApp"));
        FItf.Vtbl = &Vtbl;
        FItf.Self = this;
    }
    QvQelApp* Itf() { return &FItf; }
    // Fixed values: GApp owns the object, so a plug-in's references neither keep it alive nor free
    // it.
    uint32_t AddRef() { return 2; }
    uint32_t Release() { return 1; }

private:
    static int32_t WindowID()
    {
        TMainForm* form = MainForm();
        // 0 when there is no main form; the native window id is cut to 32 bits.
        return form ? int32_t(form->effectiveWinId()) : 0;
    }
    static int32_t GetAppName(QvQelApp* This, QvTextSink* AResult)
    {
        return Guard([&] {
            Self<TPluginQelApp>(This);
            PassPluginText(QStringLiteral("Quorvin"), AResult);
        });
    }
    static int32_t GetVersion(QvQelApp* This, QvTextSink* AResult)
    {
        return Guard([&] {
            Self<TPluginQelApp>(This);
            PassPluginText(ProgramVersionText, AResult);
        });
    }
    static int32_t GetDataBase(QvQelApp* This, QvQelDataBase** AResult)
    {
        return Guard([&] {
            Self<TPluginQelApp>(This);
            Out(AResult);
            Put(AResult, (new TPluginQelDataBase)->Itf());
        });
    }
    static int32_t GetUser(QvQelApp* This, QvQelUser** AResult)
    {
        return Guard([&] {
            Self<TPluginQelApp>(This);
            Out(AResult);
            Put(AResult, (new TPluginQelUser)->Itf());
        });
    }
    static int32_t GetApplicationHandle(QvQelApp* This, int32_t* AResult)
    {
        return Guard([&] {
            Self<TPluginQelApp>(This);
            Out(AResult) = WindowID();
        });
    }
    static int32_t GetMainFormHandle(QvQelApp* This, int32_t* AResult)
    {
        return Guard([&] {
            Self<TPluginQelApp>(This);
            Out(AResult) = WindowID();
        });
    }
    static int32_t GetMachineID(QvQelApp* This, QvTextSink* AResult)
    {
        return Guard([&] {
            Self<TPluginQelApp>(This);
            TApplicationSession* session = ApplicationSession();
            PassPluginText(session ? session->MachineID() : QString(), AResult);
        });
    }
    static int32_t GetLastError(QvQelApp* This, QvTextSink* AResult)
    {
        // Reading the message must not replace it.
        if (!This || !AResult || !AResult->Set)
            return QV_E_POINTER;
        // Outside Guard, so that a bad sink answers QV_E_POINTER and any failure answers QV_E_FAIL
        // without touching the stored message.
        try {
            PassPluginText(GLastError, AResult);
            return QV_S_OK;
        } catch (...) {
            return QV_E_FAIL;
        }
    }

    static const QvQelAppVtbl Vtbl;
    TItfOf<QvQelApp, TPluginQelApp> FItf;
};
const QvGuid TPluginQelApp::IID = QV_IID_IQelApp;
const QvQelAppVtbl TPluginQelApp::Vtbl
    = { QV_UNKNOWN_SLOTS(TPluginQelApp), &TPluginQelApp::GetAppName, &TPluginQelApp::GetVersion,
          &TPluginQelApp::GetDataBase, &TPluginQelApp::GetUser, &TPluginQelApp::GetApplicationHandle,
          &TPluginQelApp::GetMainFormHandle, &TPluginQelApp::GetMachineID, &TPluginQelApp::GetLastError };

// Created by the first PluginQelApp and freed only by FreePluginQelApp; interface pointers held by
// plug-ins must not outlive it.
std::unique_ptr<TPluginQelApp> GApp;

// ---------------------------------------------------------------------------
// Variants handed out: the texts and items live until the sink returns.

class TQvVariantBuilder
{
public:
    // Converts a Variant into the C layout and keeps every UTF-8 text and item array that the
    // result points into, so the builder must outlive the sink call.
    QvVariant Make(const Variant& AValue)
    {
        QvVariant result {};
        result.Kind = int32_t(AValue.Kind());
        switch (AValue.Kind()) {
        case vkEmpty:
        case vkNull:
            break;
        case vkBoolean:
            result.Value.Bool = QvBoolean(AValue.AsBoolean());
            break;
        case vkInteger:
            result.Value.Int32 = AValue.AsInteger();
            break;
        case vkInt64:
            result.Value.Int64 = AValue.AsInt64();
            break;
        case vkDouble:
            result.Value.Double = AValue.AsDouble();
            break;
        case vkCurrency:
            result.Value.Currency = AValue.AsCurrency().Raw();
            break;
        case vkDate:
            result.Value.Date = AValue.AsDate();
            break;
        case vkString: {
            // A deque keeps earlier texts in place as more are added, so pointers taken for
            // earlier strings stay valid.
            FTexts.push_back(AValue.AsString().toUtf8());
            result.Text = FTexts.back().constData();
            result.TextLength = int32_t(FTexts.back().size());
            break;
        }
        case vkArray: {
            // Each array's items are owned through their own pointer, so growing FArrays never
            // moves them; nested arrays are fully built by recursion before data() is taken.
            auto items = std::make_unique<std::vector<QvVariant>>();
            for (int i = 0; i < AValue.ArrayLength(); ++i)
                items->push_back(Make(AValue.ArrayItem(i)));
            result.Items = items->data();
            result.Count = int32_t(items->size());
            FArrays.push_back(std::move(items));
            break;
        }
        }
        return result;
    }

private:
    std::deque<QByteArray> FTexts;
    std::vector<std::unique_ptr<std::vector<QvVariant>>> FArrays;
};

Variant FromQv(const QvVariant& AValue, int ADepth)
{
    // The top value is depth 0, so a value nested 33 arrays deep throws.
    if (ADepth > 32)
        throw Exception(QStringLiteral("Invalid variant"));
    switch (AValue.Kind) {
    case QV_VT_EMPTY:
        return Variant();
    case QV_VT_NULL:
        return Variant::Null();
    case QV_VT_BOOL:
        return Variant(AValue.Value.Bool != 0);
    case QV_VT_INT32:
        return Variant(AValue.Value.Int32);
    case QV_VT_INT64:
        return Variant(static_cast<long long>(AValue.Value.Int64));
    case QV_VT_DOUBLE:
        return Variant(AValue.Value.Double);
    case QV_VT_CURRENCY:
        return Variant(Currency::FromRaw(AValue.Value.Currency));
    case QV_VT_DATE:
        return Variant::FromDate(AValue.Value.Date);
    case QV_VT_TEXT:
        return Variant(PluginText(AValue.Text, AValue.TextLength));
    case QV_VT_ARRAY: {
        // A negative count is refused, as are missing items with a count above zero; a zero count
        // with null items gives an empty array.
        if (AValue.Count < 0 || (AValue.Count > 0 && !AValue.Items))
            throw Exception(QStringLiteral("Invalid variant"));
        Variant::TArray items;
        items.reserve(size_t(AValue.Count));
        for (int32_t i = 0; i < AValue.Count; ++i)
            items.push_back(FromQv(AValue.Items[i], ADepth + 1));
        return Variant::FromArray(std::move(items));
    }
    default:
        // Any kind not listed fails the call.
        throw Exception(QStringLiteral("Invalid variant"));
    }
}

} // namespace

// ---------------------------------------------------------------------------

QvQelApp* PluginQelApp()
{
    // Created lazily; every later call returns the same interface pointer.
    if (!GApp)
        GApp = std::make_unique<TPluginQelApp>();
    return GApp->Itf();
}

void FreePluginQelApp()
{
    GApp.reset();
}

int PluginObjectCount()
{
    return GObjectCount;
}

TQelDataBase* PluginDataBase()
{
    // Null when there is no user session.
    TUserSession* session = UserSession();
    return session ? session->DataBase() : nullptr;
}

int PluginTransactionCount()
{
    // Zero when the plug-in transactions were begun on a database other than the current one.
    return PluginDataBase() == GTransactionDataBase ? GTransactionCount : 0;
}

void ClosePluginTransactions()
{
    // The globals are reset before anything is ended, so they are cleared even when nothing is
    // closed: no count, no database, or a database that is no longer current.
    const int count = GTransactionCount;
    TQelDataBase* db = GTransactionDataBase;
    GTransactionCount = 0;
    GTransactionDataBase = nullptr;
    if (count <= 0 || !db || db != PluginDataBase())
        return;
    WriteLog(QStringLiteral("Plugin.EndTransaction.Left ") + QString::number(count));
    // Ends exactly the number still counted; for example, 2 left open give two EndTransaction
    // calls.
    for (int i = 0; i < count; ++i)
        db->EndTransaction();
}

QString PluginText(const char* AText, int32_t ALength)
{
    if (!AText)
        return QString();
    // A null text gives an empty string, a negative length reads up to the terminating zero, and
    // any other length reads exactly that many bytes.
    return ALength < 0 ? QString::fromUtf8(AText) : QString::fromUtf8(AText, ALength);
}

Variant PluginVariant(const QvVariant* AValue)
{
    if (!AValue)
        throw Exception(QStringLiteral("Invalid pointer"));
    return FromQv(*AValue, 0);
}

void PassPluginText(const QString& AText, QvTextSink* ASink)
{
    if (!ASink || !ASink->Set)
        throw Exception(QStringLiteral("Invalid pointer"));
    const QByteArray text = AText.toUtf8();
    // The UTF-8 buffer is freed when this function returns, so the sink must copy the bytes during
    // the call.
    ASink->Set(ASink->Context, text.constData(), int32_t(text.size()));
}

void PassPluginVariant(const Variant& AValue, QvVariantSink* ASink)
{
    if (!ASink || !ASink->Set)
        throw Exception(QStringLiteral("Invalid pointer"));
    TQvVariantBuilder builder;
    // The builder keeps the texts and arrays that value points into until this function returns.
    const QvVariant value = builder.Make(AValue);
    ASink->Set(ASink->Context, &value);
}

QString PluginResultText(int32_t ACode)
{
    QString text;
    switch (ACode) {
    case QV_E_NOTIMPL:
        text = QStringLiteral("Not implemented");
        break;
    case QV_E_NOINTERFACE:
        text = QStringLiteral("No such interface supported");
        break;
    case QV_E_POINTER:
        text = QStringLiteral("Invalid pointer");
        break;
    case QV_E_FAIL:
        text = QStringLiteral("Unspecified error");
        break;
    case QV_E_UNEXPECTED:
        text = QStringLiteral("Catastrophic failure");
        break;
    case QV_E_OUTOFMEMORY:
        text = QStringLiteral("Not enough memory resources are available to complete this operation");
        break;
    case QV_E_INVALIDARG:
        text = QStringLiteral("The parameter is incorrect");
        break;
    default:
        text = QStringLiteral("Error");
        break;
    }
    // Written as unsigned 32-bit hexadecimal, upper case and padded to 8 digits, so a negative
    // code shows its two's-complement pattern; a code of 31 that matches no case gives "Error
    // ($0000001F)".
    return QStringLiteral("%1 ($%2)")
        .arg(text, QString::number(quint32(ACode), 16).rightJustified(8, u'0').toUpper());
}
