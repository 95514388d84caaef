// Duplicating a record with its sub records, uniting two records, and the
// records that refer to given records (declared in engine/unQelTable.h).
#include "engine/unQelTable.h"

#include "common/cuCounterLock.h"
#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"

#include <QHash>
#include <algorithm>

namespace {

inline constexpr TLocalizedText SUniteWithItself { u"A record cannot be united with itself",
    u"Запись нельзя объединить саму с собой" };
inline constexpr TLocalizedText SBadFileNameID { u"The record identifier cannot name a file: %1",
    u"Идентификатор записи не может входить в имя файла: %1" };
inline constexpr TLocalizedText SNoFreeFileName { u"No free name for the attached file %1",
    u"Нет свободного имени для прикреплённого файла %1" };
inline constexpr TLocalizedText SFolderOutsideDataBase { u"The folder %1 lies outside the database folder",
    u"Папка %1 находится вне папки базы данных" };

// An identifier that may go into a file name: letters and digits only.
bool IsFileNameID(const TID& AID)
{
    if (AID.isEmpty())
        return false;
    for (QChar c : AID)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            return false;
    return true;
}

// Renames the attached files of ASource in AFolder to names of ATarget; a
// move never replaces a file: a name taken gets a number.
void MoveAttachedFiles(
    TOpenFolder& AFolder, const TID& ASource, const TID& ATarget, const QString& ATableName)
{
    const QString prefix = ASource + u'-';
    for (const QString& name : AFolder.ListFolder(QStringLiteral("*"))) {
        if (!name.startsWith(prefix, Qt::CaseSensitive))
            continue;
        QString rest = RemoveIDPrefixFromFileName(name);
        if (rest == name)
            rest = name.mid(prefix.size());
        const int dot = rest.lastIndexOf(u'.');
        const QString base = dot > 0 ? rest.left(dot) : rest;
        const QString extension = dot > 0 ? rest.mid(dot) : QString();
        bool moved = AFolder.RenameFileNoReplace(name, ATarget + u'-' + rest);
        for (int number = 1; !moved && number <= 10000; ++number)
            moved = AFolder.RenameFileNoReplace(
                name, ATarget + u'-' + base + u' ' + QString::number(number) + extension);
        if (!moved)
            throw Exception(FormatLocalizedString(SNoFreeFileName, { ShownPath(name) }));
        WriteLog(ATableName + QStringLiteral(".UniteRecords.File ") + ShownPath(name));
    }
}

// Posts the pending record; should that fail, the record is cancelled and
// the failure passes on.
void PostOrCancel(TQelTable* ATable)
{
    try {
        ATable->Post();
    } catch (...) {
        ATable->Cancel();
        throw;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Duplicating

void TQelTable::DuplicateCurrentAndSubRecords()
{
    TBusyCursor busy;
    TUpdateBracket update(this, false);
    TRecordsDuplicateInfo info;
    DuplicateCurrentAndSubRecordsBegin(info);
    // The copies refer to each other as their sources did.
    for (TQelTable* table : info.Tables) {
        // This table keeps the last copy located as its current record.
        TUpdateBracket tableUpdate(table, table != this);
        for (int i = 0; i < info.CreatedRecords.size(); ++i) {
            if (!table->Locate(info.CreatedRecords.at(i)))
                continue;
            TCounterLock duplicating(table->FDuplicating);
            table->Edit();
            for (int f = 0; f < table->DataFieldCount(); ++f) {
                auto* ref = dynamic_cast<TQelRefField*>(table->DataFields(f));
                if (!ref || ref->HasOption(foNoDuplicate) || ref->IsNull())
                    continue;
                const int index = IDsIndexOf(info.SourceRecords, ref->Value());
                if (index >= 0)
                    ref->SetValue(info.CreatedRecords.at(index));
            }
            PostOrCancel(table);
        }
        tableUpdate.End();
    }
    update.End();
}

void TQelTable::DuplicateCurrentAndSubRecordsBegin(TRecordsDuplicateInfo& AInfo)
{
    const TID oldID = Cur();
    TRowData row;
    row.CopyFrom(this);
    const std::vector<TQelField*> fields = FDataFields;
    for (TQelField* field : fields) {
        if (field->HasOption(foNoDuplicate))
            continue;
        Variant value;
        row.GetValue(field, value);
        DuplicateFieldValue(field, value);
        row.SetValue(field, value);
    }
    {
        TCounterLock duplicating(FDuplicating);
        Append();
        try {
            for (TQelField* field : fields)
                if (!field->HasOption(foNoDuplicate) && !dynamic_cast<TQelPricesField*>(field))
                    field->Copy(row);
        } catch (...) {
            Cancel();
            throw;
        }
        PostOrCancel(this);
    }
    if (std::find(AInfo.Tables.begin(), AInfo.Tables.end(), this) == AInfo.Tables.end())
        AInfo.Tables.push_back(this);
    AInfo.SourceRecords.append(oldID);
    AInfo.CreatedRecords.append(Cur());

    const std::vector<TSubTable> subTables = FSubTables;
    for (const TSubTable& subTable : subTables) {
        TQelRefField* ownerField = subTable.SubTableOwnerField;
        TQelTable* table = ownerField ? ownerField->Table() : nullptr;
        if (!table || ownerField->HasOption(foLinkToOwnerTableNoCopy))
            continue;
        TUpdateBracket update(table, true);
        TIDs ids;
        for (int i = 0; i < table->RecordCount(); ++i) {
            table->SetCurrentRecordIndex(i);
            if (ownerField->Value() == oldID)
                ids.append(table->Cur());
        }
        for (const TID& id : ids)
            if (table->Locate(id))
                table->DuplicateCurrentAndSubRecordsBegin(AInfo);
        update.End();
    }
}

// ---------------------------------------------------------------------------
// Uniting

void TQelTable::UniteRecords(const TID& ASource, const TID& ATarget, bool AAllowLoadArchives)
{
    WriteLog(FTableName + QStringLiteral(".UniteRecords"));
    // Uniting a record with itself would delete it.
    if (ASource == ATarget)
        throw Exception(GetLocalizedString(SUniteWithItself));
    // The attached files are named after the IDs.
    if (FDataBase)
        for (const TID& id : { ASource, ATarget })
            if (!IsFileNameID(id))
                throw Exception(FormatLocalizedString(SBadFileNameID, { id }));
    // They are renamed in the table's files folder as it lies in the
    // database folder: a link put in its place (or in place of a folder
    // above it) that leads out of the database folder is refused. The folder
    // is held open from here on, opened from the database folder the program
    // opened: a link put in its place, or in place of the database folder,
    // later is not followed.
    // Only a table that keeps attached files has such a folder (as the
    // attached-files panel lists none for another table): a table that
    // keeps none unites without looking at the database folder.
    std::unique_ptr<TOpenFolder> filesFolder;
    if (FDataBase && !FDataBase->Path().isEmpty() && Options().Contains(qtoAttachedFiles)) {
        const QString folder = FDataBase->AttachedFilesPath(this);
        if (!OpenFolderInside(FDataBase->OpenDataBaseFolder(), folder, FDataBase->Path(), false, filesFolder))
            throw Exception(FormatLocalizedString(SFolderOutsideDataBase, { ShownPath(folder) }));
    }

    TUpdateBracket update(this, true);
    Locate(ATarget, { qtloRaiseException });
    Locate(ASource, { qtloRaiseException });
    TRowData source;
    source.CopyFrom(this);
    DeleteWithSubRecords({ feoNoSetWaitCursor });
    Locate(ATarget, { qtloRaiseException });
    Edit();
    try {
        if (FNotes) {
            Variant notes;
            source.GetValue(FNotes, notes);
            const QString text = notes.IsEmptyOrNull() ? QString() : notes.AsString();
            if (!text.isEmpty())
                FNotes->SetValue(FNotes->Value() + QStringLiteral("\r\n") + text);
        }
    } catch (...) {
        Cancel();
        throw;
    }
    PostOrCancel(this);

    // Every reference to the source, in every table, turns to the target.
    std::vector<TQelTable*> tables;
    if (FDataBase)
        for (int i = 0; i < FDataBase->TableCount(); ++i)
            tables.push_back(FDataBase->Tables(i));
    else
        tables.push_back(this);
    for (TQelTable* table : tables) {
        std::vector<TQelCustomRefField*> links;
        for (int i = 0; i < table->DataFieldCount(); ++i)
            if (auto* ref = dynamic_cast<TQelCustomRefField*>(table->DataFields(i)))
                if (ref->RefTo() == this)
                    links.push_back(ref);
        if (links.empty())
            continue;
        if (AAllowLoadArchives && !table->Files()->IsAllLoaded() && table->Files()->ArchiveFilesExist())
            table->NeedArchivesLoaded();
        table->ForEach(
            [&]() {
                std::vector<TQelCustomRefField*> holding;
                for (TQelCustomRefField* link : links)
                    if (link->HasID(ASource))
                        holding.push_back(link);
                if (holding.empty())
                    return;
                table->Edit();
                try {
                    for (TQelCustomRefField* link : holding) {
                        if (auto* single = dynamic_cast<TQelRefField*>(link)) {
                            single->SetValue(ATarget);
                        } else if (auto* list = dynamic_cast<TQelRefsField*>(link)) {
                            TIDs ids = list->Value();
                            ids[IDsIndexOf(ids, ASource)] = ATarget;
                            list->SetValue(ids);
                        }
                    }
                } catch (...) {
                    table->Cancel();
                    throw;
                }
                PostOrCancel(table);
            },
            { feoNoSetWaitCursor });
    }

    // The attached files of the source move to the target, in the folder
    // held from the check above; a move never replaces a file. They move
    // only once the commit that unites the records is written: a commit
    // that fails takes the records back, and each record keeps its own
    // files then (in this session and after a restart).
    if (filesFolder) {
        std::shared_ptr<TOpenFolder> folder = std::move(filesFolder);
        FDataBase->RunAfterCommit([folder, source = ASource, target = ATarget, tableName = FTableName] {
            MoveAttachedFiles(*folder, source, target, tableName);
        });
    }
    update.End();
}

// ---------------------------------------------------------------------------
// Links

bool TQelTable::GetLinksTo(
    TQelTable* AToTable, const TIDs& AToRecords, TQelLinks* ALinks, bool AAddTargetRecords)
{
    std::vector<TQelCustomRefField*> fields;
    for (int i = 0; i < DataFieldCount(); ++i)
        if (auto* ref = dynamic_cast<TQelCustomRefField*>(DataFields(i)))
            if (ref->RefTo() == AToTable && !ref->HasOption(foLinkToOwnerTable))
                fields.push_back(ref);
    if (fields.empty() || AToRecords.isEmpty())
        return false;
    // Each target's first position in AToRecords; a target listed again
    // chains to its next position (every position gives its own links).
    // The empty identifier names no record: it is never a target.
    QHash<TID, int> firstAt;
    firstAt.reserve(AToRecords.size());
    std::vector<int> nextAt(size_t(AToRecords.size()), -1);
    for (int i = int(AToRecords.size()) - 1; i >= 0; --i) {
        const TID& target = AToRecords[i];
        if (target.isEmpty())
            continue;
        const auto it = firstAt.find(target);
        if (it == firstAt.end()) {
            firstAt.insert(target, i);
        } else {
            nextAt[size_t(i)] = *it;
            *it = i;
        }
    }
    bool result = false;
    bool stop = false;
    // A record's links as (position of the target, field), put in order.
    std::vector<std::pair<int, size_t>> hits;
    ForEachRead(
        [&]() {
            const TID id = Cur();
            if (!AAddTargetRecords && firstAt.contains(id))
                return;
            hits.clear();
            for (size_t f = 0; f < fields.size(); ++f) {
                // Each identifier the field holds is looked up once.
                for (const TID& held : fields[f]->GetIDs()) {
                    const auto it = firstAt.constFind(held);
                    if (it == firstAt.constEnd())
                        continue;
                    result = true;
                    if (!ALinks) {
                        stop = true;
                        return;
                    }
                    for (int at = *it; at >= 0; at = nextAt[size_t(at)])
                        hits.emplace_back(at, f);
                }
            }
            // By target in the order of AToRecords, then by field; a field
            // that holds a target twice links to it once.
            std::sort(hits.begin(), hits.end());
            hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
            for (const auto& [at, f] : hits)
                ALinks->push_back({ id, fields[f] });
        },
        {}, 0, &stop);
    return result;
}
