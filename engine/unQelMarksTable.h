// The marks table of a table with qtoUseMarksTable ("<name>Marks", char
// name "Y"): each record is a mark (name, colour, bold, italic, priority,
// validity period) that records of the owner table carry in their marks
// field. A mark of Kind 1 is set automatically when its formula over the
// owner table's record holds; a mark may be given to new records; the two
// employee-mark lookups say who may set or clear the mark.
//
// The marks table lives as long as its owner table; the database owns it.
//
// Not thread-safe: tables are used on the user interface thread only.
#pragma once

#include "engine/unQelPeriodTables.h"

class TQelEnumField;
class TQelColorField;
class TQelBooleanField;
class TQelIntegerField;
class TQelFormulaField;
class TQelLookupField;

class TMarksTable : public TQelTableWithNamedPeriodRecords
{
    friend struct TObjectFactory;
    friend class TQelCustomTable;

public:
    QString ClassName() const override { return QStringLiteral("TMarksTable"); }

    TQelCustomTable* OwnerTable() const { return FOwnerTable; }
    // The owner table, also the links table of the formulas.
    void SetOwnerTable(TQelCustomTable* ATable);

    TQelEnumField* Kind() const { return FKind; }
    TQelColorField* Color() const { return FColor; }
    TQelBooleanField* Bold() const { return FBold; }
    TQelBooleanField* Italic() const { return FItalic; }
    TQelIntegerField* Priority() const { return FPriority; }
    TQelBooleanField* EnabledForNewRecords() const { return FEnabledForNewRecords; }
    TQelFormulaField* Formula() const { return FFormula; }
    TQelLookupField* WriteAccessWithMark() const { return FWriteAccessWithMark; }
    TQelLookupField* WriteAccessWithoutMark() const { return FWriteAccessWithoutMark; }

    // Some mark has Kind 1; cached until the data changes.
    bool HasAutomaticMarks();
    // Applies the marks of AMarks (in their order) that are actual today
    // to AStyle: for colour, bold and italic separately, the mark with the
    // greatest priority wins; ties keep the earlier mark.
    void GetMarksStyle(const TIDs& AMarks, TMarksStyle& AStyle);
    // The image of a mark kind: 170, for kind 1 with 172 laid over it.
    int GetImageIndexEx(int AKind);
    int CurrentImageIndex() override;
    // The marks actual on ADate with EnabledForNewRecords, in the table's
    // order.
    TIDs MarksForNewRecords(TDateTime ADate);

    void DataChanged() override;
    // The inherited rights; writing also needs the write right on
    // "GeneralValues".
    void RefreshUserAccess() override;

protected:
    TMarksTable() = default;
    void Create() override;
    void CreatePeriodRecordFields() override;

private:
    TQelCustomTable* FOwnerTable = nullptr;
    bool FHasAutomaticMarks = false;
    bool FHasAutomaticMarksDefined = false;
    TQelEnumField* FKind = nullptr;
    TQelColorField* FColor = nullptr;
    TQelBooleanField* FBold = nullptr;
    TQelBooleanField* FItalic = nullptr;
    TQelIntegerField* FPriority = nullptr;
    TQelBooleanField* FEnabledForNewRecords = nullptr;
    TQelFormulaField* FFormula = nullptr;
    TQelLookupField* FWriteAccessWithMark = nullptr;
    TQelLookupField* FWriteAccessWithoutMark = nullptr;
};
