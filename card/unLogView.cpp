#include "card/unLogView.h"

#include "card/unEditForm.h"
#include "card/unLogItemForm.h"
#include "common/cuDateUtils.h"
#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baKitGlobals.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelCompound.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableFiles.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactionNames.h"
#include "engine/unQelTransactionReplay.h"
#include "engine/unQelTransactions.h"
#include "lists/unGridCommands.h"
#include "lists/unGridSubForm.h"
#include "model/unLog.h"
#include "model/unModelTables.h"
#include "shell/base/unGridFormOptions.h"
#include "shell/base/unSessionForms.h"

#include <QSet>
#include <algorithm>
#include <functional>
#include <map>

namespace {

inline constexpr TLocalizedText SUndoCommand { u"Undo", u"&Отменить" };
inline constexpr TLocalizedText SUndoHint { u"Undo selected actions...", u"Отменить выделенные действия..." };
inline constexpr TLocalizedText SUndoOfUndo { u"Cannot undo record of undo action - %1",
    u"Нельзя отменить запись об отмене действия - %1" };
inline constexpr TLocalizedText SUndoNotExists {
    u"Cannot undo %1. The transaction file not exists. The transaction was compound",
    u"Нельзя отменить действие %1. Файл транзакции не существует. Скорее всего, транзакция уже скомпонована"
};
inline constexpr TLocalizedText SUndoNoAccess { u"Cannot undo %1. You have no access to undo actions",
    u"Нельзя отменить действие %1. У вас нет права отменять действия" };
inline constexpr TLocalizedText SUndoNoAccessOther {
    u"Cannot undo %1. You have no access to undo other user actions",
    u"Нельзя отменить действие %1. У вас нет права отменять действия других пользователей"
};
inline constexpr TLocalizedText SUndoQuestion {
    u"Do you really want to undo the selected actions?\r\n\r\nKeep in mind that this will not cancel "
    u"possible related "
    u"actions (if any): sent emails, deleted files, etc. The final result may be affected by actions "
    u"performed later "
    u"than the canceled actions.\r\n\r\nWill be canceled:",
    u"Действительно отменить выделенные действия?\r\n\r\nУчтите, что связанные с ними действия "
    u"(если они были) не отменяются: отправленные письма, удаленные файлы и т. п. На итог могут повлиять "
    u"действия, выполненные позже отменяемых.\r\n\r\nБудут отменены:"
};
inline constexpr TLocalizedText SUndoDone { u"The selected actions were successfully canceled",
    u"Выделенные действия отменены" };
// The done message when a table the undo changed could not be read again.
inline constexpr TLocalizedText SUndoDoneRestart {
    u"The selected actions were successfully canceled. For the changes to take effect, restart the program",
    u"Выделенные действия отменены. Чтобы изменения вступили в силу, перезапустите программу"
};
// Shown before the failure of an undo that stopped part way, when a table
// it changed could not be read again.
inline constexpr TLocalizedText SUndoPartRestart {
    u"Some of the selected actions were canceled, but the changed tables could not be read again. "
    u"For the changes to take effect, restart the program",
    u"Часть выбранных действий отменена, но измененные таблицы не удалось прочитать заново. "
    u"Чтобы изменения вступили в силу, перезапустите программу"
};
inline constexpr TLocalizedText SUndoRecordRefused { u"Cannot undo %1. Record \"%2\" of \"%3\": %4",
    u"Нельзя отменить действие %1. Запись \"%2\" таблицы \"%3\": %4" };
// The reason given for a record the undo brings back while its table is
// in the middle of a change (the record cannot be made up then).
inline constexpr TLocalizedText SUndoTableBusy { u"the table is being changed. Try again later.",
    u"таблица сейчас изменяется. Повторите попытку позже." };
inline constexpr TLocalizedText SUndoCompacting {
    u"Cannot undo now: the database is being compacted. Try again later.",
    u"Сейчас отменить нельзя: база данных сжимается. Повторите попытку позже."
};
inline constexpr TLocalizedText SConfirmation { u"Confirmation", u"Подтверждение" };
inline constexpr TLocalizedText SInformation { u"Information", u"Информация" };

constexpr int SummaryMaxLength = 1000;

inline constexpr TLocalizedText SElementAdd { u"Add", u"Добавление" };
inline constexpr TLocalizedText SElementEdit { u"Edit", u"Правка" };
inline constexpr TLocalizedText SElementDelete { u"Delete", u"Удаление" };

// The localized action of a transaction element ("Add", "Edit", "Delete").
QString ElementActionText(const QString& AAction)
{
    if (AAction == u"Add")
        return GetLocalizedString(SElementAdd);
    if (AAction == u"Edit")
        return GetLocalizedString(SElementEdit);
    if (AAction == u"Delete")
        return GetLocalizedString(SElementDelete);
    return AAction;
}

// "dd.mm.yyyy hh:nn:ss" of a transaction file name's GMT time, in local
// time; False when the name holds no time.
bool TransactionFileTime(const QString& AName, QString& AText)
{
    if (AName.size() < 15 || AName.at(8) != u'_')
        return false;
    bool ok = true;
    auto number = [&](int AFrom, int ALength) {
        bool digits = false;
        const int value = AName.mid(AFrom, ALength).toInt(&digits);
        ok = ok && digits && !AName.mid(AFrom, ALength).contains(u'-')
            && !AName.mid(AFrom, ALength).contains(u'+');
        return value;
    };
    const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
    const int hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
    TDateTime value = 0;
    if (!ok || !TryEncodeDate(year, month, day, value) || hour > 23 || minute > 59 || second > 59)
        return false;
    value += EncodeTime(hour, minute, second, 0);
    AText = DateTimeToQDateTime(QelGMTToLocal(value)).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return true;
}

// One transaction file to undo, read whole, and the time of its name.
struct TUndoneTransaction
{
    QString File;
    QString Time;
    std::unique_ptr<TQelTransaction> Transaction;
};
using TUndoneTransactions = std::vector<TUndoneTransaction>;

// Reads the transaction files; one that cannot be read whole, or whose name
// holds no time, raises the "not exists" text of its journal row.
TUndoneTransactions ReadUndoneTransactions(
    TQelDataBase* ADataBase, const QStringList& AFiles, const std::map<QString, QString>& ATimeOfFile)
{
    TUndoneTransactions result;
    for (const QString& file : AFiles) {
        TUndoneTransaction undone;
        undone.File = file;
        try {
            if (!TransactionFileTime(file, undone.Time))
                throw Exception(file);
            undone.Transaction = std::make_unique<TQelTransaction>();
            undone.Transaction->LoadFromFile(ADataBase->DataPath() + file, true);
        } catch (const std::exception&) {
            throw Exception(FormatLocalizedString(SUndoNotExists, { ATimeOfFile.at(file) }));
        }
        result.push_back(std::move(undone));
    }
    return result;
}

// The table an element of a transaction names ("<table>.<action>").
TQelTable* ElementTable(TQelDataBase* ADataBase, TKnot* AElement)
{
    const QString name = AElement->Name();
    const qsizetype dot = name.lastIndexOf(u'.');
    return ADataBase->TableByName(dot > 0 ? name.left(dot) : name);
}

// Calls AVisit with the table and the record of every element of the
// transactions, the journal's own entries left out.
void ForEachUndoneRecord(TQelDataBase* ADataBase, TLogTable* ALog, const TUndoneTransactions& ATransactions,
    const std::function<void(const TUndoneTransaction&, TQelTable*, const TID&)>& AVisit)
{
    for (const TUndoneTransaction& undone : ATransactions)
        for (TKnot* element = undone.Transaction->Data()->FirstKnot(); element;
             element = element->NextSiblingKnot()) {
            TQelTable* table = ElementTable(ADataBase, element);
            if (table && table != ALog)
                AVisit(undone, table, element->ReadStr(u"ID"));
        }
}

// A copy of an element's name and attributes (a child handed to a sink is
// gone once the sink returns).
TOwnedPtr<TKnot> CopyOfElement(const TKnot& AElement)
{
    TOwnedPtr<TKnot> copy = TKnot::CreateEx(AElement.Name());
    for (TKnotParam* param = AElement.FirstParam(); param; param = param->Next())
        copy->WriteStr(param->Name(), param->GetStringValue());
    return copy;
}

// Records of one table as they will stand once the undone transaction files
// are gone: what a load would make of them from the table's files and the
// other transaction files that concern the table. For records the undo
// brings back, which the table does not hold now.
class TRecordsAfterUndo
{
public:
    TRecordsAfterUndo(TQelDataBase* ADataBase, TQelTable* ATable, const QSet<TID>& ARecords,
        const QStringList& AUndoneFiles)
        : FTable(ATable)
    {
        ReadTableFiles(ADataBase, ARecords);
        ReadTransactionFiles(ADataBase, ARecords, AUndoneFiles);
    }

    // Runs AVisit with the record as it will stand as the table's current
    // record: a row appended while the table loads (nothing is written or
    // journaled) and taken out again. False, without AVisit, when the record
    // will not be there. Raises SUndoTableBusy's text while the table holds
    // a change of its own.
    bool Visit(const TID& ARecord, const std::function<void()>& AVisit)
    {
        const auto found = FHistories.find(ARecord);
        if (found == FHistories.end())
            return false;
        const THistory& history = found->second;
        const bool autoAppend = FTable->Options().Contains(qtoAutoAppendByEditingTransactions);
        bool present = bool(history.Stored);
        for (const TOwnedPtr<TKnot>& action : history.Actions)
            present = action->Name() == u"Add" || (action->Name() == u"Edit" && (present || autoAppend));
        if (!present)
            return false;
        if (FTable->IsInserting() || FTable->IsEditing())
            throw Exception(GetLocalizedString(SUndoTableBusy));
        FTable->BeginLoading();
        try {
            TUpdateBracket update(FTable);
            FTable->AppendWithID(ARecord);
            try {
                Replay(history, autoAppend);
                AVisit();
            } catch (...) {
                FTable->Cancel();
                throw;
            }
            FTable->Cancel();
            update.End();
        } catch (...) {
            FTable->EndLoading();
            throw;
        }
        FTable->EndLoading();
        return true;
    }

private:
    // A record's values in the table's files (none when they do not hold
    // it) and its actions since ("Add", "Edit", "Delete"), in load order.
    struct THistory
    {
        TOwnedPtr<TKnot> Stored;
        std::vector<TOwnedPtr<TKnot>> Actions;
    };

    // The first table file that holds a record gives its values, as a load
    // skips an archive's copy of a record it has read.
    void ReadTableFiles(TQelDataBase* ADataBase, const QSet<TID>& ARecords)
    {
        for (int i = 0; i < FTable->Files()->Count(); ++i) {
            const QString name = ADataBase->TableFileToRead(FTable->Files()->Files(i)->LocalFileName());
            if (!DefaultFileSystem().FileExists(name))
                continue;
            const auto take = [&](const TKnot& ARecord, const TKnot& AValues) {
                const TID id = ARecord.ReadStr(u"ID");
                if (ARecords.contains(id) && !FHistories[id].Stored)
                    FHistories[id].Stored = CopyOfElement(AValues);
            };
            TOwnedPtr<TKnot> root = New<TKnot>();
            bool united = false;
            TKnotChildSink sink;
            sink.Child = [&](TKnot& ARecord) { take(ARecord, ARecord); };
            if (LoadKnotFromFileInPieces(*root, name, united, sink, {}))
                continue;
            // A file read whole (plain text, united records): a united record
            // carries the values it does not name from the records before it.
            TOwnedPtr<TKnot> carried = New<TKnot>();
            carried->SetTreeStyle(nsAllowRewriteParams);
            for (TKnot* record = root->FirstKnot(); record; record = record->NextSiblingKnot()) {
                if (!united) {
                    take(*record, *record);
                    continue;
                }
                for (TKnotParam* param = record->FirstParam(); param; param = param->Next())
                    carried->WriteStr(param->Name(), param->GetStringValue());
                take(*record, *carried);
            }
        }
    }

    // The actions on the records in the listed transaction files that
    // concern the table, the undone ones left out, in the listing's (name)
    // order; files a load skips (unreadable, of another database, expired)
    // are skipped.
    void ReadTransactionFiles(
        TQelDataBase* ADataBase, const QSet<TID>& ARecords, const QStringList& AUndoneFiles)
    {
        const QString prefix = FTable->TableName() + u'.';
        for (const QString& file : ADataBase->CurrentTransactionFiles()) {
            QStringView charNames;
            if (AUndoneFiles.contains(file)
                || (TransactionCharNamesOf(file, charNames)
                    && !CharNameInCharNames(charNames, FTable->CharName())))
                continue;
            const std::unique_ptr<TQelTransaction> transaction
                = LoadTransactionFile(ADataBase->DataBaseID(), ADataBase->DataPath() + file);
            if (!transaction)
                continue;
            TKnot* actions = transaction->Data();
            const TDateTime expires = actions->ReadDateTime(u"LDT", 0);
            if (expires != 0)
                actions = expires < TransactionClockGMT() ? nullptr : actions->FindKnot(u"Temporary");
            for (TKnot* action = actions ? actions->FirstKnot() : nullptr; action;
                 action = action->NextSiblingKnot()) {
                const TID id = action->ReadStr(u"ID");
                if (!action->Name().startsWith(prefix) || !ARecords.contains(id))
                    continue;
                TOwnedPtr<TKnot> copy = CopyOfElement(*action);
                copy->SetName(action->Name().mid(prefix.size()));
                FHistories[id].Actions.push_back(std::move(copy));
            }
        }
    }

    // The replay's steps (engine/unQelTransactionReplay.h) on the appended
    // row.
    void Replay(const THistory& AHistory, bool AAutoAppend)
    {
        bool present = false;
        const auto loadAll = [this](TKnot* AValues) {
            for (int i = 1; i < FTable->DataFieldCount(); ++i)
                FTable->DataFields(i)->Clear();
            if (AValues)
                LoadAddedValues(FTable, AValues);
        };
        if (AHistory.Stored) {
            loadAll(AHistory.Stored.get());
            present = true;
        }
        for (const TOwnedPtr<TKnot>& action : AHistory.Actions) {
            if (action->Name() == u"Delete") {
                present = false;
            } else if (action->Name() == u"Add") {
                if (!present)
                    loadAll(action.get());
                present = true;
            } else if (action->Name() == u"Edit") {
                if (!present) {
                    if (!AAutoAppend)
                        continue;
                    loadAll(nullptr);
                    present = true;
                }
                LoadEditedValues(FTable, action.get());
            }
        }
    }

    TQelTable* FTable;
    std::map<TID, THistory> FHistories;
};

// Undoing changes the records the transactions touch: the user must have
// the write right on each of them as a card or a list would check it now,
// and on a record the undo brings back (it is no longer there) as it will
// stand then. A record that is not there before the undo nor after it is
// checked against the table's right. The first refused record raises,
// naming it.
void CheckUndoneRecordRights(TQelDataBase* ADataBase, TLogTable* ALog,
    const TUndoneTransactions& ATransactions, const std::map<QString, QString>& ATimeOfFile)
{
    // The records not there now, by table, made up once for all of them.
    std::map<TQelTable*, QSet<TID>> absent;
    ForEachUndoneRecord(ADataBase, ALog, ATransactions,
        [&](const TUndoneTransaction&, TQelTable* ATable, const TID& ARecord) {
            TReadBracket read(ATable);
            if (!ARecord.isEmpty() && !ATable->Locate(ARecord))
                absent[ATable].insert(ARecord);
            read.End();
        });
    QStringList undoneFiles;
    for (const TUndoneTransaction& undone : ATransactions)
        undoneFiles << undone.File;
    std::map<TQelTable*, std::unique_ptr<TRecordsAfterUndo>> after;
    for (const auto& [table, records] : absent)
        after[table] = std::make_unique<TRecordsAfterUndo>(ADataBase, table, records, undoneFiles);

    ForEachUndoneRecord(ADataBase, ALog, ATransactions,
        [&](const TUndoneTransaction& AUndone, TQelTable* ATable, const TID& ARecord) {
            QString name = ARecord;
            QString reason;
            auto check = [&](const std::function<bool()>& ACheck) {
                try {
                    if (ACheck())
                        return;
                    // Refused without a reason of its own: the table's text.
                    ATable->CheckWriteAccess(true, true);
                } catch (const Exception& E) {
                    reason = E.Message();
                }
            };
            const auto recordCheck = [&] {
                name = ATable->CurrentDisplayName();
                check([ATable] { return ATable->CurrentCheckWriteAccess(true); });
            };
            if (ARecord.isEmpty() || !absent[ATable].contains(ARecord)) {
                TReadBracket read(ATable);
                if (!ARecord.isEmpty() && ATable->Locate(ARecord))
                    recordCheck();
                else
                    check([ATable] { return ATable->CheckWriteAccess(true); });
                read.End();
            } else {
                try {
                    if (!after.at(ATable)->Visit(ARecord, recordCheck))
                        check([ATable] { return ATable->CheckWriteAccess(true); });
                } catch (const Exception& E) {
                    reason = E.Message();
                }
            }
            if (!reason.isEmpty())
                throw Exception(FormatLocalizedString(SUndoRecordRefused,
                    { ATimeOfFile.at(AUndone.File), name.isEmpty() ? ARecord : name, ATable->TableCaption(),
                        reason }));
        });
}

// After the files are gone: every loaded table the transactions touched is
// read again from what the folder holds now, so lists and cards show the
// state without the undone changes at once (the journal keeps its rows:
// the undone ones stay beside their cancelled copies). Then the cards open
// on an undone record are told. Only the transactions of AFiles count.
// False when a table could not be read again (logged): until the program
// starts again it may show what the folder no longer holds.
bool ReloadUndoneTables(TQelDataBase* ADataBase, TLogTable* ALog, const TUndoneTransactions& ATransactions,
    const QStringList& AFiles)
{
    std::vector<TQelTable*> tables;
    QSet<QPair<TQelTable*, TID>> records;
    ForEachUndoneRecord(ADataBase, ALog, ATransactions,
        [&](const TUndoneTransaction& AUndone, TQelTable* ATable, const TID& ARecord) {
            if (!AFiles.contains(AUndone.File))
                return;
            if (std::find(tables.begin(), tables.end(), ATable) == tables.end())
                tables.push_back(ATable);
            records.insert({ ATable, ARecord });
        });
    ADataBase->ResetLoadedTransactions();
    bool reloaded = true;
    {
        // The tables read again say in one message what they found no
        // regular file.
        const TNotRegularNotesBatch notes;
        for (TQelTable* table : tables) {
            try {
                table->ReloadFromFiles();
            } catch (const std::exception& E) {
                WriteLogException(table->TableName() + QStringLiteral(".ReloadFromFiles"), E);
                reloaded = false;
            }
        }
    }
    for (const TUserSessionForm& entry : UserSessionForms()) {
        // A card that added its record is listed without it: the card
        // itself says what it shows.
        auto* card = qobject_cast<TEditForm*>(entry.Form.data());
        if (!card || !records.contains({ card->Table(), card->RecordID() }))
            continue;
        try {
            card->RecordUndone();
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("UndoActions.RecordUndone"), E);
        }
    }
    return reloaded;
}

// The summary of the transaction files for the question.
QString UndoSummary(TQelDataBase* ADataBase, TLogTable* ALog, const TUndoneTransactions& ATransactions)
{
    QStringList lines;
    for (const TUndoneTransaction& undone : ATransactions) {
        const TQelTransaction& transaction = *undone.Transaction;
        lines << undone.Time;
        const QString logAdd = ALog->TableName() + QStringLiteral(".Add");
        QStringList elements;
        int count = 0;
        for (TKnot* action = transaction.Data()->FirstKnot(); action;
             action = action->NextSiblingKnot(), ++count)
            elements << action->Name();
        for (const QString& element : elements) {
            if (element == logAdd && count > 1)
                continue;
            const qsizetype dot = element.lastIndexOf(u'.');
            const QString tableName = dot > 0 ? element.left(dot) : element;
            TQelTable* table = ADataBase->TableByName(tableName);
            // Each line ends with the full stop the message box would give
            // the last one only: every action reads alike.
            lines << (table ? table->TableCaption() : tableName) + QStringLiteral(": ")
                    + ElementActionText(dot > 0 ? element.mid(dot + 1) : QString()) + u'.';
        }
    }
    QString summary = lines.join(QStringLiteral("\r\n"));
    if (summary.size() > SummaryMaxLength)
        summary = summary.left(SummaryMaxLength) + QStringLiteral("...");
    return summary;
}

// Appends the snapshots as cancelled copies, in one update bracket.
void AppendCancelledCopies(TLogTable* ALog, const std::vector<TRowData>& ARows)
{
    if (ARows.empty())
        return;
    TUpdateBracket update(ALog);
    for (const TRowData& row : ARows) {
        ALog->Append();
        for (int i = 0; i < ALog->DataFieldCount(); ++i) {
            TQelField* field = ALog->DataFields(i);
            // The copy is a row of its own: a new identifier.
            if (static_cast<TQelField*>(ALog->ID()) != field && row.IndexOfField(field) >= 0)
                field->Copy(row);
        }
        ALog->Cancelled->SetValue(true);
        ALog->Post();
    }
    update.End();
}

void ShowPartRestart()
{
    ShowMessageBox(
        GetLocalizedString(SUndoPartRestart), GetLocalizedString(SInformation), MB_OK | MB_ICONWARNING);
}

// Once the files of AFiles are gone: writes the cancelled copies of their
// rows and reads the changed tables again, also when the copies cannot be
// written. Whether every table was read again; the copies' failure is
// raised after that (with the restart message first when a table was not).
bool FinishUndo(TQelDataBase* ADataBase, TLogTable* ALog, const TUndoneTransactions& ATransactions,
    const QStringList& AFiles, const std::vector<TRowData>& ACopies)
{
    std::exception_ptr copiesError;
    try {
        AppendCancelledCopies(ALog, ACopies);
    } catch (...) {
        copiesError = std::current_exception();
    }
    const bool reloaded = AFiles.isEmpty() || ReloadUndoneTables(ADataBase, ALog, ATransactions, AFiles);
    if (copiesError) {
        if (!reloaded)
            ShowPartRestart();
        std::rethrow_exception(copiesError);
    }
    return reloaded;
}

void UndoClick(QObject* ASender)
{
    TGridSubForm* grid = FindSenderGridSubForm(ASender);
    if (!grid)
        return;
    const TIDs ids = grid->SelectedIDs();
    if (!ids.isEmpty())
        TLogView::UndoActions(ids);
}

} // namespace

QString UndoNotExistsMessage(const QString& ATime)
{
    return FormatLocalizedString(SUndoNotExists, { ATime });
}

QString UndoCompactingMessage()
{
    return GetLocalizedString(SUndoCompacting);
}

QString UndoDoneMessage()
{
    return GetLocalizedString(SUndoDone);
}

const TViewClass* LogViewClass()
{
    return ViewClassOf<TLogView>(QStringLiteral("TLogView"));
}

void TLogView::CreateNodes()
{
    TView::CreateNodes();
    TLogTable* log = LogTable();
    TQelDataBase* dataBase = log ? log->DataBase() : nullptr;
    if (!log)
        return;
    log->SetEditFormExecute(LogItemFormExecuteEdit);
    IQelUserSession& session = CurrentUserSession();
    const bool god = session.GodMode();
    TViewItem* item
        = Container()->AdminCell()->Add(log, god ? GridFormOptionsLog : GridFormOptionsLogReadOnly);
    if (!god)
        item->SetReadOnly();
    if (session.HasWriteAccess(QStringLiteral("All.UndoOwn"))
        || session.HasWriteAccess(QStringLiteral("All.UndoOther")))
        item->AddCommand(GetLocalizedString(SUndoCommand), GetLocalizedString(SUndoHint),
            TLogTable::GetImageIndexEx(QelUserActionUndo), UndoClick, cpAfterEdit, { coNeedAnySelected });
    TQelTable* users = dataBase ? dataBase->Table(&UsersTableSlot) : nullptr;
    TViewNode* owner = users ? Container()->FindNode(users->TableCaption()) : nullptr;
    AddNode(item, owner);
}

bool TLogView::UndoActions(const TIDs& AIDs)
{
    WriteLog(QStringLiteral("UndoActions ") + QString::number(AIDs.size()));
    TLogTable* log = LogTable();
    TQelDataBase* dataBase = log ? log->DataBase() : nullptr;
    if (!dataBase || AIDs.isEmpty())
        return false;
    IQelUserSession& session = CurrentUserSession();
    const TID employee = session.UserEmployee();
    QStringList files;
    std::map<QString, QString> timeOfFile;
    std::vector<std::pair<QString, TRowData>> rows; // file, snapshot
    {
        const QStringList current = dataBase->CurrentTransactionFiles();
        TReadBracket read(log);
        for (const TID& id : AIDs) {
            if (!log->Locate(id))
                continue;
            const QString time = log->CreateDateTime()->AsDisplayText();
            if (int(log->UserAction->Value()) == QelUserActionUndo || log->Cancelled->Value())
                throw Exception(FormatLocalizedString(SUndoOfUndo, { time }));
            const QString file = log->Transaction->Value();
            if (file.isEmpty() || file.contains(u'/') || file.contains(u'\\')
                || !file.endsWith(QLatin1String(".ts")) || !current.contains(file))
                throw Exception(FormatLocalizedString(SUndoNotExists, { time }));
            const TID owner = log->OwnerEmployee() ? log->OwnerEmployee()->ID()->Value() : TID();
            if (!owner.isEmpty() && owner == employee) {
                if (!session.HasWriteAccess(QStringLiteral("All.UndoOwn")))
                    throw Exception(FormatLocalizedString(SUndoNoAccess, { time }));
            } else if (!session.HasWriteAccess(QStringLiteral("All.UndoOther"))) {
                throw Exception(FormatLocalizedString(SUndoNoAccessOther, { time }));
            }
            if (!files.contains(file)) {
                files << file;
                timeOfFile[file] = time;
            }
            TRowData row;
            row.CopyFrom(log);
            rows.emplace_back(file, std::move(row));
        }
        read.End();
    }
    if (files.isEmpty())
        return false;

    const TUndoneTransactions transactions = ReadUndoneTransactions(dataBase, files, timeOfFile);
    CheckUndoneRecordRights(dataBase, log, transactions, timeOfFile);
    const QString summary = UndoSummary(dataBase, log, transactions);
    if (ShowMessageBox(GetLocalizedString(SUndoQuestion) + QStringLiteral("\r\n\r\n") + summary,
            GetLocalizedString(SConfirmation), MB_YESNO | MB_ICONWARNING)
        != IDYES)
        return false;

    QString missing;
    QStringList deleted;
    TQelDataBase::TUndoFilesResult result;
    try {
        result = dataBase->DeleteUndoneTransactionFiles(files, missing, deleted);
    } catch (...) {
        // The rows whose files are gone are undone: their copies are written.
        std::vector<TRowData> gone;
        for (auto& [file, row] : rows)
            if (deleted.contains(file))
                gone.push_back(row);
        if (!FinishUndo(dataBase, log, transactions, deleted, gone))
            ShowPartRestart();
        throw;
    }
    if (result == TQelDataBase::TUndoFilesResult::ufrLocked)
        throw Exception(GetLocalizedString(SUndoCompacting));
    if (result == TQelDataBase::TUndoFilesResult::ufrMissing)
        throw Exception(FormatLocalizedString(
            SUndoNotExists, { timeOfFile.count(missing) ? timeOfFile.at(missing) : missing }));
    std::vector<TRowData> copies;
    for (auto& [file, row] : rows)
        copies.push_back(std::move(row));
    const bool reloaded = FinishUndo(dataBase, log, transactions, files, copies);
    ShowMessageBox(GetLocalizedString(reloaded ? SUndoDone : SUndoDoneRestart),
        GetLocalizedString(SInformation), MB_OK | MB_ICONINFORMATION);
    return true;
}

void LogItemFormExecuteEdit(const TEditFormParams& AParams)
{
    WriteLog(QStringLiteral("LogItemFormExecuteEdit"));
    auto* log = dynamic_cast<TLogTable*>(AParams.Table);
    if (!log)
        return;
    int action = 0;
    QString caption;
    {
        TReadBracket read(log);
        if (!log->Locate(AParams.RecordID))
            throw Exception(QStringLiteral("Record %1 not found").arg(AParams.RecordID));
        action = int(log->UserAction->Value());
        caption = LogItemCaption(log);
        read.End();
    }
    std::unique_ptr<TLogItemForm> form(TLogItemForm::CreateEx(log));
    form->setWindowIcon(ImageIcon(KitGlobals().iml16(), TLogTable::GetImageIndexEx(action)));
    form->ExecuteEdit(AParams, caption);
    form.release(); // the card frees itself when it closes
}
