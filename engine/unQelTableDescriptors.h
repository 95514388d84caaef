// The process-wide registries of the table layer: the table kinds the
// database creates one table object of each (TableDescriptors), the binary
// save formats (TableSaveFormats), the per-database table slots that stand
// in for the table variables, and the small helpers over arrays of fields
// and tables.
//
// Registration is an explicit, ordered call made while the program starts
// (and by the tests that need it); nothing registers itself.
//
// Not thread-safe: registration and look-ups happen on the user interface
// thread.
#pragma once

#include "engine/unQelTable.h"

#include <QHash>
#include <QString>
#include <memory>
#include <typeinfo>
#include <vector>

class QIODevice;
class TQelDataBase;
class TQelCustomRefField;
class TQelCustomStringField;

// ---------------------------------------------------------------------------
// Table classes and slots

// A table class as an object: a constructor that only initialises members
// (the set-up runs in CreateEx) and the "is" test.
struct TQelTableClass
{
    TQelTable* (*Construct)() = nullptr;
    bool (*IsInstance)(const TQelCustomTable* ATable) = nullptr;
    TOwnedPtr<TQelTable> (*ConstructIndependent)(const TQelTableOptions& AOptions, TQelTable* AMarksTable)
        = nullptr;

    // The class object of T; the first call makes it known to OfTable.
    template <class T> static const TQelTableClass* Of()
    {
        static const TQelTableClass cls { []() -> TQelTable* { return TObjectFactory::Construct<T>(); },
            [](const TQelCustomTable* ATable) { return dynamic_cast<const T*>(ATable) != nullptr; },
            [](const TQelTableOptions& AOptions, TQelTable* AMarksTable) {
                return TOwnedPtr<TQelTable>(TQelTable::CreateIndependent<T>(AOptions, AMarksTable).release());
            } };
        static const bool known = (Remember(typeid(T), &cls), true);
        (void)known;
        return &cls;
    }
    // The class object of the table's own class; nullptr when Of was never
    // called for it.
    static const TQelTableClass* OfTable(const TQelCustomTable* ATable);

    // Creates a table of the class for a database (two-phase, then
    // AfterConstruction).
    TOwnedPtr<TQelTable> CreateEx(TQelDataBase* ADataBase, const QString& ACharName, const QString& AName,
        const TQelTableOptions& AOptions) const;
    // An independent table of the class (see TQelTable::CreateIndependent).
    TOwnedPtr<TQelTable> CreateIndependent(const TQelTableOptions& AOptions, TQelTable* AMarksTable) const
    {
        return ConstructIndependent(AOptions, AMarksTable);
    }

private:
    static void Remember(const std::type_info& AType, const TQelTableClass* AClass);
};

// The key of one table kind: where a database keeps that kind's table
// object. Compared by address; the name is for log lines.
struct TQelTableSlot
{
    const char* Name = "";
};

// The table objects of one database, one per slot; the database owns the
// tables and resets the slots when it is freed.
class TQelTableSlots
{
public:
    TQelTable* Table(const TQelTableSlot* ASlot) const { return FTables.value(ASlot); }
    void SetTable(const TQelTableSlot* ASlot, TQelTable* ATable);
    // Forgets every table (the database frees them).
    void Reset() { FTables.clear(); }
    int Count() const { return int(FTables.size()); }

private:
    QHash<const TQelTableSlot*, TQelTable*> FTables;
};

// ---------------------------------------------------------------------------
// Table descriptors

// One registered table kind; read-only.
class TQelTableDescriptor
{
public:
    TQelTableDescriptor(const TQelTableSlot* ATableVar, const TQelTableClass* ATableClass,
        const QString& ACharName, const QString& ATableName, const TQelTableOptions& AOptions)
        : FTableClass(ATableClass)
        , FTableVar(ATableVar)
        , FTableName(ATableName)
        , FCharName(ACharName)
        , FOptions(AOptions)
    {
    }

    const TQelTableClass* TableClass() const { return FTableClass; }
    const TQelTableSlot* TableVar() const { return FTableVar; }
    const QString& TableName() const { return FTableName; }
    const QString& CharName() const { return FCharName; }
    const TQelTableOptions& Options() const { return FOptions; }

private:
    const TQelTableClass* FTableClass;
    const TQelTableSlot* FTableVar;
    QString FTableName;
    QString FCharName;
    TQelTableOptions FOptions;
};

class TQelTableDescriptors
{
public:
    // Appends a descriptor (duplicate slots are not checked) and returns it.
    TQelTableDescriptor* Add(const TQelTableSlot* ATableVar, const TQelTableClass* ATableClass,
        const QString& ACharName, const QString& ATableName, const TQelTableOptions& AOptions);
    // The first descriptor of the slot (by address), or nullptr.
    TQelTableDescriptor* Find(const TQelTableSlot* ATableVar) const;
    int Count() const { return int(FItems.size()); }
    TQelTableDescriptor* Items(int AIndex) const { return FItems.at(size_t(AIndex)).get(); }

private:
    std::vector<std::unique_ptr<TQelTableDescriptor>> FItems;
};

// The registry, created on first call.
TQelTableDescriptors& TableDescriptors();

// ---------------------------------------------------------------------------
// Save formats

// A binary table format (engine/unQelTableSaveFormats.h has the four
// formats): an object made for one table that writes the table's records
// into a file body or appends the records of a body to the table.
class TQelTableSaveFormat
{
public:
    explicit TQelTableSaveFormat(TQelTable* ATable)
        : FTable(ATable)
    {
    }
    virtual ~TQelTableSaveFormat() = default;
    virtual QString ClassName() const = 0;
    // The format's signature (the file's first 8 bytes, little-endian) and
    // its description for the log.
    virtual quint64 GetVersion() const = 0;
    virtual QString GetDescription() const = 0;
    // Appends the records of a body (read from AStream's position) to the
    // table and gives the program version that wrote it (0.0 when it cannot
    // be read). Raises on malformed data (the records appended before the
    // failure stay).
    virtual void LoadFromStream(
        QIODevice& AStream, int& ACreatedInAppVersionMajor, int& ACreatedInAppVersionMinor)
        = 0;
    // Writes the body for the table's records that fall into APeriod (both
    // bounds 0: every record).
    virtual void SaveToStream(QIODevice& AStream, const TDatePeriod& APeriod) = 0;
    TQelTable* Table() const { return FTable; }

protected:
    TQelTable* FTable;
};

// A format class as an object: its name, factory, signature, description
// and the class operations.
struct TQelTableSaveFormatClass
{
    QString ClassName;
    std::unique_ptr<TQelTableSaveFormat> (*Create)(TQelTable* ATable) = nullptr;
    quint64 Version = 0;
    QString Description;
    // The content identifier of a body whose signature was read already.
    QString (*GetContentIDFromStream)(QIODevice& AStream) = nullptr;

    // Reads the whole file; raises "Invalid file format" when its signature
    // is not this class's, else gives GetContentIDFromStream of the rest.
    QString GetContentIDFromFile(const QString& AFileName) const;
};

class TQelTableSaveFormats
{
public:
    void Add(const TQelTableSaveFormatClass* AFormatClass) { FItems.push_back(AFormatClass); }
    // The registered class of that name, or nullptr.
    const TQelTableSaveFormatClass* FindByName(const QString& AClassName) const
    {
        for (const TQelTableSaveFormatClass* item : FItems)
            if (item->ClassName == AClassName)
                return item;
        return nullptr;
    }
    // The first registered class with that signature, or nullptr.
    const TQelTableSaveFormatClass* FindByVersion(quint64 AVersion) const
    {
        for (const TQelTableSaveFormatClass* item : FItems)
            if (item->Create && item->Version == AVersion)
                return item;
        return nullptr;
    }
    // Reads 8 bytes (EReadError when fewer are there) and finds their class.
    const TQelTableSaveFormatClass* GetFromStream(QIODevice& AStream) const;
    // The same on the file's first 8 bytes; raises EInOutError when the
    // file cannot be read.
    const TQelTableSaveFormatClass* GetFromFile(const QString& AFileName) const;
    int Count() const { return int(FItems.size()); }
    const TQelTableSaveFormatClass* Items(int AIndex) const { return FItems.at(size_t(AIndex)); }

private:
    std::vector<const TQelTableSaveFormatClass*> FItems;
};

// The registry, created on first call.
TQelTableSaveFormats& TableSaveFormats();
// Appends a format class.
void RegisterTableSaveFormat(const TQelTableSaveFormatClass* AFormatClass);

// ---------------------------------------------------------------------------
// Arrays (by object identity, 0-based)

using TQelFieldDynArray = std::vector<TQelField*>;
using TQelCustomRefFieldDynArray = std::vector<TQelCustomRefField*>;
using TQelCustomStringFieldDynArray = std::vector<TQelCustomStringField*>;
using TQelTableArray = std::vector<TQelTable*>;

int IndexOfFieldInArray(const TQelFieldDynArray& AArray, const TQelField* AField);
bool FieldInArray(const TQelFieldDynArray& AArray, const TQelField* AField);
// The index of the field; appended when absent.
int AddFieldToArray(TQelFieldDynArray& AArray, TQelField* AField);
// Removes one element; nothing for an index out of range.
void DeleteFromFieldArray(TQelFieldDynArray& AArray, int AIndex);
// Same length and every field of A occurs in B (order ignored).
bool SameFieldArrays(const TQelFieldDynArray& A, const TQelFieldDynArray& B);
int IndexOfTableInArray(const TQelTableArray& AArray, const TQelCustomTable* ATable);
inline TQelFieldOptions IfThenFieldOptions(
    bool ACondition, const TQelFieldOptions& ATrue, const TQelFieldOptions& AFalse = TQelFieldOptions())
{
    return ACondition ? ATrue : AFalse;
}
inline QString IfThenStr(bool ACondition, const QString& ATrue, const QString& AFalse = QString())
{
    return ACondition ? ATrue : AFalse;
}
