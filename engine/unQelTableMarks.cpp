// Archives and marks of the records of a table: moving records (and the
// records their archiving sub tables hold for them) to an archive index,
// the style the marks give a record, and the automatic marks set before a
// record is posted.
#include "engine/unQelTable.h"

#include "common/cuFormula.h"
#include "common/cuLog.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"

void TQelTable::MarkRecordsToArchive(const TIDs& AIDs, int AArchiveIndex)
{
    WriteLog(FTableName + QStringLiteral(".MarkRecordsToArchive %1").arg(AIDs.size()));
    if (!FInArchive) {
        WriteLogError(FTableName + QStringLiteral(".MarkRecordsToArchive InArchive"));
        return;
    }
    ForEach(AIDs, [this, AArchiveIndex]() {
        Edit();
        if (AArchiveIndex == 0)
            FInArchive->Clear();
        else
            FInArchive->SetValue(AArchiveIndex);
        Post();
    });
    if (FSubTables.empty())
        return;
    WriteLog(QStringLiteral("MarkSubTableRecords %1").arg(FSubTables.size()));
    // The list may change while sub tables are walked: keep a copy.
    const std::vector<TSubTable> subTables = FSubTables;
    for (const TSubTable& sub : subTables) {
        TQelRefField* ownerField = sub.SubTableOwnerField;
        TQelTable* subTable = ownerField ? ownerField->Table() : nullptr;
        if (!subTable || !subTable->Options().Contains(qtoArchiving)
            || ownerField->HasOption(foLinkToOwnerTableNoArchiveByOwner))
            continue;
        TIDs subIDs;
        subTable->ForEachRead(
            [&]() {
                const TID owner = ownerField->Value();
                if (!owner.isEmpty() && IDsContains(AIDs, owner))
                    subIDs.append(subTable->Cur());
            },
            { feoNoSetWaitCursor });
        if (!subIDs.isEmpty())
            subTable->MarkRecordsToArchive(subIDs, AArchiveIndex);
    }
}

TMarksStyle TQelTable::CurrentMarksStyle()
{
    TMarksStyle style;
    auto* marks = dynamic_cast<TMarksTable*>(FMarksTable);
    if (marks && FMarks && !FMarks->IsNull())
        marks->GetMarksStyle(FMarks->Value(), style);
    return style;
}

void TQelTable::UpdateAutomaticMarksForCurrent()
{
    auto* marks = dynamic_cast<TMarksTable*>(FMarksTable);
    if (!marks || !FMarks || !marks->HasAutomaticMarks())
        return;
    TIDs ids = FMarks->Value();
    marks->ForEachRead(
        [&]() {
            if (marks->Kind()->Value() != 1)
                return;
            const TID mark = marks->Cur();
            if (CheckCurrentAutomaticMarkForCurrent(marks))
                IDsInclude(ids, mark);
            else
                IDsExclude(ids, mark);
        },
        { feoNoSetWaitCursor });
    FMarks->SetValue(ids);
}

bool TQelTable::CheckCurrentAutomaticMarkForCurrent(TMarksTable* AMarksTable)
{
    const QString tag = QStringLiteral("CheckCurrentAutomaticMarkForCurrent");
    try {
        TQelTableFormula* formula = AMarksTable->Formula()->GetFormulaObject(this);
        if (!formula)
            return false;
        const QString error = formula->Error();
        if (!error.isEmpty()) {
            // A formula that cannot be used counts as not applying; the
            // reason is kept in the log.
            WriteLogException(tag, EFormula(error));
            return false;
        }
        return FormulaValueToBool(formula->CalcValue());
    } catch (const EFormula& E) {
        WriteLogException(tag, E);
    } catch (const std::exception& E) {
        WriteLogException(E);
    }
    return false;
}
