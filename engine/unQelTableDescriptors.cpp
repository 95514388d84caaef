/*
 * Keeps the process-wide lookup tables of the table layer: a map from a C++ table type to its
 * class object, the ordered table descriptors and save formats, and per-database slots holding one
 * table each. Each registry is a function-local static built on its first call. The field and
 * table array helpers compare by pointer identity.
 */
#include "engine/unQelTableDescriptors.h"

#include <algorithm>
#include <typeindex>
#include <unordered_map>

namespace {

std::unordered_map<std::type_index, const TQelTableClass*>& KnownClasses()
{
    // Built on first use, so a Remember made from any Of call finds the map already constructed.
    static std::unordered_map<std::type_index, const TQelTableClass*> classes;
    return classes;
}

} // namespace

void TQelTableClass::Remember(const std::type_info& AType, const TQelTableClass* AClass)
{
    // emplace keeps the first class object stored for a type; a later one for the same type is
    // dropped.
    KnownClasses().emplace(std::type_index(AType), AClass);
}

const TQelTableClass* TQelTableClass::OfTable(const TQelCustomTable* ATable)
{
    if (!ATable)
        return nullptr;
    // typeid of the dereferenced table gives its most-derived type, so a subclass whose Of was
    // never called yields nullptr even when its base class is known.
    const auto found = KnownClasses().find(std::type_index(typeid(*ATable)));
    return found == KnownClasses().end() ? nullptr : found->second;
}

TOwnedPtr<TQelTable> TQelTableClass::CreateEx(TQelDataBase* ADataBase, const QString& ACharName,
    const QString& AName, const TQelTableOptions& AOptions) const
{
    TOwnedPtr<TQelTable> table(Construct());
    table->InitEx(ADataBase, ACharName, AName, AOptions);
    return table;
}

void TQelTableSlots::SetTable(const TQelTableSlot* ASlot, TQelTable* ATable)
{
    // Passing nullptr clears the slot, so Table then returns nullptr and Count does not include
    // it.
    if (ATable)
        FTables.insert(ASlot, ATable);
    else
        FTables.remove(ASlot);
}

TQelTableDescriptor* TQelTableDescriptors::Add(const TQelTableSlot* ATableVar,
    const TQelTableClass* ATableClass, const QString& ACharName, const QString& ATableName,
    const TQelTableOptions& AOptions)
{
    FItems.push_back(
        std::make_unique<TQelTableDescriptor>(ATableVar, ATableClass, ACharName, ATableName, AOptions));
    // Each descriptor sits behind a unique_ptr, so the returned pointer stays valid when the
    // vector grows.
    return FItems.back().get();
}

TQelTableDescriptor* TQelTableDescriptors::Find(const TQelTableSlot* ATableVar) const
{
    for (const auto& item : FItems)
        if (item->TableVar() == ATableVar)
            return item.get();
    return nullptr;
}

TQelTableDescriptors& TableDescriptors()
{
    static TQelTableDescriptors descriptors;
    return descriptors;
}

TQelTableSaveFormats& TableSaveFormats()
{
    static TQelTableSaveFormats formats;
    return formats;
}

void RegisterTableSaveFormat(const TQelTableSaveFormatClass* AFormatClass)
{
    TableSaveFormats().Add(AFormatClass);
}

int IndexOfFieldInArray(const TQelFieldDynArray& AArray, const TQelField* AField)
{
    auto it = std::find(AArray.begin(), AArray.end(), AField);
    // For example, a field at position 2 gives 2; an absent one gives -1.
    return it == AArray.end() ? -1 : int(it - AArray.begin());
}

bool FieldInArray(const TQelFieldDynArray& AArray, const TQelField* AField)
{
    return IndexOfFieldInArray(AArray, AField) >= 0;
}

int AddFieldToArray(TQelFieldDynArray& AArray, TQelField* AField)
{
    const int index = IndexOfFieldInArray(AArray, AField);
    if (index >= 0)
        return index;
    AArray.push_back(AField);
    // After the append the new field is last: a size of 3 gives index 2.
    return int(AArray.size()) - 1;
}

void DeleteFromFieldArray(TQelFieldDynArray& AArray, int AIndex)
{
    if (AIndex >= 0 && size_t(AIndex) < AArray.size())
        AArray.erase(AArray.begin() + AIndex);
}

bool SameFieldArrays(const TQelFieldDynArray& A, const TQelFieldDynArray& B)
{
    if (A.size() != B.size())
        return false;
    // Only membership is checked, so A = {x, x} and B = {x, y} compare equal.
    for (TQelField* field : A)
        if (!FieldInArray(B, field))
            return false;
    return true;
}

int IndexOfTableInArray(const TQelTableArray& AArray, const TQelCustomTable* ATable)
{
    for (size_t i = 0; i < AArray.size(); ++i)
        if (AArray[i] == ATable)
            return int(i);
    return -1;
}
