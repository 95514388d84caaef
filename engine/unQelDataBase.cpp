#include "engine/unQelDataBase.h"

#include "common/cuFileSystem.h"
#include "common/cuIniFiles.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"
#include "engine/cuTable.h"
#include "engine/unQelCompound.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactionNames.h"
#include "engine/unQelTransactionReplay.h"
#include "engine/unQelTransactions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// The folder held is kept: once the path leads to it again, the same
// action works (an open card still holds its changes and saves them on OK).
inline constexpr TLocalizedText SDataBaseFolderReplaced {
    u"The database folder %1 is no longer the folder the program opened: it was replaced, moved or mounted "
    u"again since. Put the folder back (or mount the share again) and try again: an open card keeps your "
    u"changes until you press OK in it again.",
    u"Папка базы данных %1 уже не та папка, которую открыла программа: с тех пор её заменили, переместили "
    u"или подключили заново. Верните папку на место (или снова подключите общую папку) и повторите: "
    u"изменения в открытой карточке не пропадут, нажмите в ней OK ещё раз."
};
// A data folder that went away at each of many listings in a row.
inline constexpr TLocalizedText SDataFolderKeepsGoing {
    u"The data folder %1 kept going away while it was read (a share that drops?). Check the connection to "
    u"the share and try again; nothing in the database was changed.",
    u"Папка данных %1 всё время пропадала, пока её читали (отключается общая папка?). Проверьте подключение "
    u"к общей папке и повторите; в базе данных ничего не изменилось."
};
// The same of the data folder ("Data/") of the database folder.
inline constexpr TLocalizedText SDataFolderReplaced {
    u"The data folder %1 is no longer the folder the program opened: it was replaced, moved or mounted "
    u"again since. Put the folder back (or mount the share again) and try again: an open card keeps your "
    u"changes until you press OK in it again.",
    u"Папка данных %1 уже не та папка, которую открыла программа: с тех пор её заменили, переместили "
    u"или подключили заново. Верните папку на место (или снова подключите общую папку) и повторите: "
    u"изменения в открытой карточке не пропадут, нажмите в ней OK ещё раз."
};

QString WithSlash(const QString& APath)
{
    if (APath.isEmpty() || APath.endsWith(u'/'))
        return APath;
    return APath + u'/';
}

// The order every computer replays the files in: the names compared
// ordinally without regard to case (the leading stamp makes it
// chronological), ties broken by the exact text.
bool TransactionNameLess(const QString& A, const QString& B)
{
    const int c = A.compare(B, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : A < B;
}

} // namespace

TDataBaseTransactionSaved& OnDataBaseTransactionSaved()
{
    static TDataBaseTransactionSaved handler;
    return handler;
}

TQelDataBase::TQelDataBase() = default;

std::unique_ptr<TQelDataBase> TQelDataBase::CreateEx(const QString& APath, const QString& ADataSubPath,
    TIniFile* AIniFile, const TQelTableDescriptors* ATableDescriptors, int ASkipLastTransactions)
{
    std::unique_ptr<TQelDataBase> dataBase(new TQelDataBase());
    dataBase->SetOpening(true);
    dataBase->Open(APath, ADataSubPath, AIniFile, ATableDescriptors ? *ATableDescriptors : TableDescriptors(),
        ASkipLastTransactions);
    dataBase->ReadTableVersionsFromIniFile();
    dataBase->SetOpening(false);
    return dataBase;
}

void TQelDataBase::Open(const QString& APath, const QString& ADataSubPath, TIniFile* AIniFile,
    const TQelTableDescriptors& ADescriptors, int ASkipLastTransactions)
{
    WriteLog(QStringLiteral("DataBase.Creating ") + ShownPath(APath + ADataSubPath));
    FPath = WithSlash(APath);
    FDataPath = ADataSubPath.isEmpty() ? FPath : WithSlash(FPath + ADataSubPath);
    FIniFile = AIniFile;
    FSkipLastTransactions = ASkipLastTransactions;
    FDescriptors = &ADescriptors;
    FBackupDataFiles = true;
    FBackupTransactions = true;
    // The database folder and Data are shared by the computers of the folder
    // (0770 whatever the umask); missing folders above it take the umask.
    if (!DefaultFileSystem().MakeFolder(FDataPath, DataFolderMode, FPath)) {
        const int error = errno;
        throw EInOutError(FolderNotMadeMessage(FDataPath, error));
    }
    // What is done later in the folder is done in this very folder, not in
    // another one put in place of its name since: it is held for the
    // session, so that its number stays its own.
    FFolder = DefaultFileSystem().OpenFolder(FPath, QString());
    if (!FFolder)
        throw EInOutError(FolderNotMadeMessage(FPath, ENOENT));
    FDataFolder = DefaultFileSystem().OpenFolder(FDataPath, QString());
    if (!FDataFolder)
        throw EInOutError(FolderNotMadeMessage(FDataPath, ENOENT));
    // The tables of a database find its folder and modules through these.
    TableHooks().DataFolder = [](TQelDataBase* ADataBase) { return ADataBase->DataPath(); };
    TableHooks().EnabledModules = [](TQelDataBase* ADataBase) { return ADataBase->EnabledModules(); };

    WriteLog(QStringLiteral("DataBase.CreateTables ") + QString::number(ADescriptors.Count()));
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < ADescriptors.Count(); ++i) {
            const TQelTableDescriptor* descriptor = ADescriptors.Items(i);
            if (descriptor->Options().Contains(qtoLoadFirst) != (pass == 0))
                continue;
            WriteLog(QStringLiteral("CreateTable ") + descriptor->TableName());
            if (!FSlots.Table(descriptor->TableVar()))
                CreateTable(descriptor);
        }
    }
    FGeneralValues = TableByName(QStringLiteral("GeneralValues"));
    FGen = TableByName(QStringLiteral("Gen"));
    ListenToGeneralValues(true);
    CompleteCompoundJournalOnOpen();
    UpdateByGeneralValues();
    WriteLog(QStringLiteral("DataBase.Created"));
}

TQelDataBase::~TQelDataBase()
{
    WriteLog(QStringLiteral("DataBase.Destroy.Begin"));
    FDestroying = true;
    ListenToGeneralValues(false);
    WriteLog(QStringLiteral("DataBase.Destroy.Tables ") + QString::number(FTables.size()));
    // The last created first: later tables may hold on to earlier ones.
    while (!FTables.empty()) {
        TOwnedPtr<TQelTable> table = std::move(FTables.back());
        const TQelTableSlot* slot = FTableVars.back();
        FTables.pop_back();
        FTableVars.pop_back();
        if (FTablesByName.value(table->TableName()) == table.get())
            FTablesByName.remove(table->TableName());
        table.reset();
        if (slot)
            FSlots.SetTable(slot, nullptr);
    }
    WriteLog(QStringLiteral("DataBase.Destroy.TablesDeleted"));
    WriteLog(QStringLiteral("DataBase.Destroy.FreeLoadedTransactions"));
    ResetLoadedTransactions();
    FTransaction.reset();
    WriteLog(QStringLiteral("DataBase.Destroy.End"));
}

QString TQelDataBase::BackupsPath() const
{
    return FPath.isEmpty() ? QString() : FPath + QStringLiteral("Backups/");
}

std::unique_ptr<TOpenFolder> TQelDataBase::OpenBackupsFolder()
{
    if (FPath.isEmpty())
        return nullptr;
    const QString name = QStringLiteral("Backups");
    // The database folder opened (refused where its path leads elsewhere).
    const std::unique_ptr<TOpenFolder> root = OpenDataBaseFolder();
    TFileKind kind = TFileKind::fkLink;
    try {
        std::unique_ptr<TOpenFolder> folder = root->OpenFolder(name);
        // Made in the database folder: mkdirat makes nothing through a link
        // put in the name's place (the name is taken), and it is opened as
        // above.
        if (!folder) {
            try {
                root->MakeFolder(name, DataFolderMode);
            } catch (const EFileError& E) {
                throw EInOutError(FolderNotMadeMessage(BackupsPath(), E.Error()));
            }
            folder = root->OpenFolder(name);
        }
        if (!folder)
            throw EInOutError(FolderNotMadeMessage(BackupsPath(), ENOENT));
        return folder;
    } catch (const EFolderIsLink&) {
        kind = TFileKind::fkLink;
    } catch (const EInOutError&) {
        // What the name is, looked at in the database folder.
        kind = root->FileStatus(name).Kind;
        // A folder that cannot be opened, or no name at all: a failure.
        if (kind == TFileKind::fkFolder || kind == TFileKind::fkMissing)
            throw;
    }
    FBackupsSkipped = true;
    FBackupsSkippedKind = kind;
    if (!FBackupsSkipLogged) {
        FBackupsSkipLogged = true;
        WriteLogWarning(QStringLiteral("DataBase.BackupsNotFolder %1 (%2)")
                            .arg(ShownPath(BackupsPath().chopped(1)), FileKindName(kind, false).Tag));
    }
    return nullptr;
}

void TQelDataBase::SaveBackupFile(const QString& AName, QByteArrayView AData)
{
    if (const std::unique_ptr<TOpenFolder> folder = OpenBackupsFolder())
        folder->WriteFileAtomic(AName, AData);
}

std::unique_ptr<TOpenFolder> TQelDataBase::OpenDataBaseFolder()
{
    if (FPath.isEmpty() || !FFolder)
        return nullptr;
    std::unique_ptr<TOpenFolder> folder = DefaultFileSystem().OpenFolder(FPath, QString());
    // Judged against the folder held, looked at now: a number remembered
    // is no proof (file systems number a folder anew when they read it
    // back, and give a freed number to the next folder made).
    if (!folder || folder->Identity() != FFolder->Identity()) {
        WriteLogWarning(QStringLiteral("DataBase.FolderReplaced ") + ShownPath(FPath));
        throw EDataBaseFolderReplaced(FormatLocalizedString(SDataBaseFolderReplaced, { ShownPath(FPath) }));
    }
    return folder;
}

std::unique_ptr<TOpenFolder> TQelDataBase::OpenDataFolder()
{
    if (!OpenDataBaseFolder() || !FDataFolder)
        return nullptr;
    // By its path, as Open found it (a data folder that was a link then is
    // one now), and judged against the data folder held: a link another
    // member put in its place leads to another folder.
    std::unique_ptr<TOpenFolder> folder = DefaultFileSystem().OpenFolder(FDataPath, QString());
    if (!folder || folder->Identity() != FDataFolder->Identity()) {
        WriteLogWarning(QStringLiteral("DataBase.DataFolderReplaced ") + ShownPath(FDataPath));
        throw EDataBaseFolderReplaced(FormatLocalizedString(SDataFolderReplaced, { ShownPath(FDataPath) }));
    }
    return folder;
}

QString TQelDataBase::AttachedFilesPath(const TQelCustomTable* ATable) const
{
    return FPath + ATable->TableName() + QStringLiteral("Files/");
}

TQelTable* TQelDataBase::AddTable(TOwnedPtr<TQelTable> ATable, const TQelTableSlot* ASlot)
{
    if (!ATable)
        return nullptr;
    TQelTable* table = ATable.get();
    // the captions of the hotel's tables are given in Russian only
    table->SetTableCaption(LocalizeRussianText(table->TableCaption()));
    table->SetTableDescription(LocalizeRussianText(table->TableDescription()));
    FTables.push_back(std::move(ATable));
    FTableVars.push_back(ASlot);
    if (!table->TableName().isEmpty() && !FTablesByName.contains(table->TableName()))
        FTablesByName.insert(table->TableName(), table);
    return table;
}

TQelTable* TQelDataBase::CreateTable(const TQelTableDescriptor* ADescriptor)
{
    return CreateTable(ADescriptor->TableVar(), ADescriptor->TableClass(), ADescriptor->CharName(),
        ADescriptor->TableName(), ADescriptor->Options());
}

TQelTable* TQelDataBase::CreateTable(const TQelTableSlot* ASlot, const TQelTableClass* ATableClass,
    const QString& ACharName, const QString& AName, const TQelTableOptions& AOptions)
{
    TOwnedPtr<TQelTable> table(ATableClass->Construct());
    // Code running while the table is set up finds it in its slot.
    if (ASlot)
        FSlots.SetTable(ASlot, table.get());
    try {
        table->InitEx(this, ACharName, AName, AOptions);
    } catch (...) {
        if (ASlot)
            FSlots.SetTable(ASlot, nullptr);
        throw;
    }
    return AddTable(std::move(table), ASlot);
}

TQelTable* TQelDataBase::CheckTableCreated(const TQelTableSlot* ASlot)
{
    if (TQelTable* table = FSlots.Table(ASlot))
        return table;
    const TQelTableDescriptor* descriptor = FDescriptors ? FDescriptors->Find(ASlot) : nullptr;
    if (!descriptor)
        descriptor = TableDescriptors().Find(ASlot);
    return descriptor ? CreateTable(descriptor) : nullptr;
}

TQelTable* TQelDataBase::TableByName(const QString& AName, bool /*ANeed*/) const
{
    if (AName.isEmpty())
        return nullptr;
    return FTablesByName.value(AName);
}

int TQelDataBase::IndexOfTableByName(const QString& ATableName) const
{
    if (ATableName.isEmpty())
        return -1;
    for (size_t i = 0; i < FTables.size(); ++i)
        if (FTables[i]->TableName() == ATableName)
            return int(i);
    return -1;
}

int TQelDataBase::IndexOfTableByCaption(const QString& ATableCaption) const
{
    if (ATableCaption.isEmpty())
        return -1;
    for (size_t i = 0; i < FTables.size(); ++i)
        if (FTables[i]->TableCaption() == ATableCaption)
            return int(i);
    return -1;
}

// ---------------------------------------------------------------------------
// Transaction bracket

void TQelDataBase::BeginTransaction(TQelTransactionPriority APriority)
{
    if (FTransactionUpdateCount == 0) {
        WriteLog(QStringLiteral("DataBase.BeginTransaction"));
        FTakeBack.Clear();
        FAfterCommit.clear();
        FTransaction = TQelTransaction::CreateNew(FDataBaseID, QelAppName(), QelAppVersion());
        FTransactionPriority = APriority;
    }
    ++FTransactionUpdateCount;
    if (FTransaction)
        FTransaction->SetBracketDepth(FTransactionUpdateCount);
}

void TQelDataBase::EndTransaction()
{
    if (FTransactionUpdateCount < 1) {
        WriteLogError(QStringLiteral("DataBase.EndTransaction TransactionUpdateCount"));
        return;
    }
    --FTransactionUpdateCount;
    if (FTransactionUpdateCount > 0) {
        if (FTransaction) {
            FTransaction->SetBracketDepth(FTransactionUpdateCount);
            // Back in the outermost bracket: whatever the inner ones wrote
            // is whole (a large transaction writes it ahead).
            if (FTransactionUpdateCount == 1)
                FTransaction->ActionsComplete();
        }
        return;
    }
    WriteLog(QStringLiteral("DataBase.EndTransaction"));
    std::unique_ptr<TQelTransaction> transaction = std::move(FTransaction);
    // The steps that wait for the commit go with it too: run only once it
    // is written, dropped when it is not.
    std::vector<std::function<void()>> afterCommit = std::exchange(FAfterCommit, {});
    {
        // The notes of this transaction go with it, whatever follows.
        const auto changesScope = qScopeGuard([this] { FTakeBack.Clear(); });
        if (transaction && !transaction->IsEmpty()) {
            try {
                SaveTransaction(*transaction, FTransactionPriority);
            } catch (const std::exception& E) {
                WriteLogException(QStringLiteral("DataBase.EndTransaction.NotSaved"), E);
                // No file holds the change: memory must not hold it either. It is
                // taken back in memory, never read again from a folder that may be
                // gone or another one.
                RevertTransactionChanges();
                throw;
            }
        }
    }
    // The commit is written (or there was nothing to write): what fails
    // after it is reported, never raised as if the commit had failed.
    for (const std::function<void()>& step : afterCommit) {
        try {
            step();
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("DataBase.AfterCommit"), E);
            ShowException(E);
        }
    }
}

void TQelDataBase::RunAfterCommit(std::function<void()> AStep)
{
    if (FTransactionUpdateCount > 0)
        FAfterCommit.push_back(std::move(AStep));
    else
        AStep();
}

void TQelDataBase::NoteTransactionAdd(TQelTable* ATable, const TID& AID)
{
    if (FTransaction && !FDataPath.isEmpty())
        FTakeBack.NoteAdd(ATable, AID);
}

void TQelDataBase::NoteTransactionEdit(TQelTable* ATable, const TID& AID, TKnotHolder ABefore)
{
    if (FTransaction && !FDataPath.isEmpty())
        FTakeBack.NoteEdit(ATable, AID, std::move(ABefore));
}

void TQelDataBase::NoteTransactionDelete(TQelTable* ATable, const TID& AID, int ARow, TKnotHolder ABefore)
{
    if (FTransaction && !FDataPath.isEmpty())
        FTakeBack.NoteDelete(ATable, AID, ARow, std::move(ABefore));
}

void TQelDataBase::RevertTransactionChanges()
{
    ResetLoadedTransactions();
    FTakeBack.Apply(this);
}

void TQelDataBase::SaveTransaction(TQelTransaction& ATransaction, TQelTransactionPriority APriority)
{
    if (FDataPath.isEmpty())
        return; // in memory
    const QString machineID = ApplicationSession() ? ApplicationSession()->MachineID() : QString();
    // Only in the data folder of the database folder opened: where its path
    // leads elsewhere (or nowhere) nothing is written anywhere.
    const std::unique_ptr<TOpenFolder> data = OpenDataFolder();
    // A failure (no file written; an invalid machine identifier, with which
    // nothing can be named) passes on to the caller.
    const QString name
        = WriteNewTransactionFile(ATransaction.CharNames(), machineID, [&](const QString& AName) {
              WriteLog(QStringLiteral("Save ") + AName);
              if (ATransaction.SaveToNewFile(*data, AName) == TTransactionSaveResult::tsrSaved)
                  return true;
              WriteLog(QStringLiteral("DataBase.TransactionNameTaken ") + AName);
              return false;
          });
    if (FBackupTransactions) {
        // The copy is a second name for the written file (or a second
        // complete write); its failure is logged as a warning and changes
        // nothing else: the commit is in the data folder, saved.
        try {
            if (const std::unique_ptr<TOpenFolder> backups = OpenBackupsFolder())
                ATransaction.SaveBackupCopy(*data, name, *backups, name);
        } catch (const std::exception& E) {
            WriteLogWarning(QStringLiteral("DataBase.SaveTransaction.Backup ") + ExceptionMessage(E));
        }
    }
    ResetLoadedTransactions();
    if (APriority != qtpLow)
        FTransactionsToUploadExists = true;
    if (OnDataBaseTransactionSaved()) {
        // The commit is written: what fails after it is reported, never
        // raised as if the commit had failed.
        try {
            OnDataBaseTransactionSaved()(name);
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("DataBase.TransactionSaved"), E);
            ShowException(E);
        }
    }
}

// ---------------------------------------------------------------------------
// Listing and replay

void TQelDataBase::NeedLoadedTransactions()
{
    WriteLog(QStringLiteral("DataBase.NeedLoadedTransactions"));
    if (FLoadedTransactions)
        return;
    if (FDataPath.isEmpty()) {
        FLoadedTransactions = std::make_unique<std::vector<TLoadedTransaction>>();
        return;
    }
    // Built aside: a listing that fails leaves none, so the next call lists
    // again instead of replaying nothing.
    auto list = std::make_unique<std::vector<TLoadedTransaction>>();
    // The table files are stamped first: a file whose stamp is still the
    // same when a table reads it was in place before the transaction files
    // were listed, so the listing holds every file it lacks (and, as a
    // compaction deletes the files it folded only after the new table
    // files are in place, none that it holds).
    // A compaction stamps and lists in the data folder it holds open (the
    // names it folds, and then deletes there).
    TOpenFolder* held = CompoundFolder();
    QHash<QString, TFileStamp> stamps;
    TFileStamp journal;
    TFileSystem::TFolderListing listing;
    // Any other listing is read by path (a table or change file that is a
    // link is followed), but only of the data folder held: one moved away
    // or replaced is refused (EDataBaseFolderReplaced). A folder read by
    // path lists nothing while it is away, so the regular files that the
    // folder opened before holds must all be in the listing, or still be
    // missing from that folder itself (folded or undone meanwhile): a
    // folder away for a moment is listed again, never taken for an empty
    // one.
    constexpr int MaxListings = 20;
    // A name is a table file's or a change file's by the mask it matches
    // ("*.dat", "*.ts", without regard to case, as every listing matches
    // them), and is looked for in the listing of that mask alone.
    std::unique_ptr<TOpenFolder> opened;
    for (int attempt = 1;; ++attempt) {
        opened = held ? nullptr : OpenDataFolder();
        QStringList presentTableFiles, presentChangeFiles;
        if (opened) {
            presentTableFiles = opened->ListFolder(QStringLiteral("*.dat"));
            presentChangeFiles = opened->ListFolder(QStringLiteral("*.ts"));
        }
        stamps.clear();
        for (const QString& name : held
                ? held->ListFolder(QStringLiteral("*.dat"))
                : DefaultFileSystem().ListFolder(FDataPath, QStringLiteral("*.dat"))) {
            const TFileStamp stamp = FileStamp(FDataPath + name);
            if (stamp.Size >= 0)
                stamps.insert(FDataPath + name, stamp);
        }
        journal = FileStamp(FDataPath + CompoundJournalName);
        // Read by path, the listing leaves out a name that leads to no
        // regular file (a compaction stops on such a name:
        // CheckCompoundFilesRegular); it is said below.
        listing = held ? TFileSystem::TFolderListing { held->ListFolder(QStringLiteral("*.ts")), {} }
                       : DefaultFileSystem().ListFolderKinds(FDataPath, QStringLiteral("*.ts"));
        if (!opened)
            break;
        const QSet<QString> listed(listing.Regular.cbegin(), listing.Regular.cend());
        const auto gone = [&](const QString& AName) { return opened->FileStatus(AName).Size < 0; };
        const bool whole
            = std::all_of(presentTableFiles.cbegin(), presentTableFiles.cend(),
                  [&](const QString& AName) { return stamps.contains(FDataPath + AName) || gone(AName); })
            && std::all_of(presentChangeFiles.cbegin(), presentChangeFiles.cend(),
                [&](const QString& AName) { return listed.contains(AName) || gone(AName); });
        if (whole)
            break;
        WriteLogWarning(QStringLiteral("DataBase.DataFolderAwayWhileListed"));
        if (attempt == MaxListings)
            throw EInOutError(FormatLocalizedString(SDataFolderKeepsGoing, { ShownPath(FDataPath) }));
    }
    QStringList names = std::move(listing.Regular);
    WriteLog(QStringLiteral("DataBase.NeedLoadedTransactions.Count ") + QString::number(names.size()));
    // The listing usually comes in this order already (the names are equal
    // in case); the order is total, so a sorted list is the sort's result.
    if (!std::is_sorted(names.cbegin(), names.cend(), TransactionNameLess))
        std::sort(names.begin(), names.end(), TransactionNameLess);
    // The journal is read in the folder listed.
    ApplyCompoundJournal(names, opened.get());
    // While a compaction's journal is in effect a load reads its staged
    // file, which keeps its stamp when it is renamed over the table file.
    for (auto it = FJournalStaged.cbegin(); it != FJournalStaged.cend(); ++it) {
        const TFileStamp stamp = FileStamp(it.value());
        if (stamp.Size >= 0)
            stamps.insert(it.key(), stamp);
    }
    FListedTableFiles = std::move(stamps);
    FListedJournal = journal;
    if (FSkipLastTransactions > 0 && FSkipLastTransactions < names.size()) {
        names.resize(names.size() - FSkipLastTransactions);
        WriteLog(QStringLiteral("DataBase.NeedLoadedTransactions.AfterSkipCount ")
            + QString::number(names.size()));
    }
    list->reserve(size_t(names.size()));
    for (const QString& name : names)
        list->push_back({ name, nullptr, nullptr });
    FLoadedTransactions = std::move(list);
    NoteNotRegularDataFile(FDataPath, listing.NotRegular);
}

void TQelDataBase::ResetLoadedTransactions()
{
    WriteLog(QStringLiteral("DataBase.ResetLoadedTransactions"));
    DropTransactionsReadAhead();
    FLoadedTransactions.reset();
    FListedTableFiles.clear();
}

TQelDataBase::TFileStamp TQelDataBase::FileStamp(const QString& AFileName) const
{
    TOpenFolder* held = CompoundFolderOf(AFileName);
    const TFileSystem::TFileStatus status = held ? held->FileStatus(TFileSystem::FileNameOf(AFileName))
                                                 : DefaultFileSystem().FileStatus(AFileName);
    TFileStamp stamp;
    stamp.Size = status.Size;
    if (stamp.Size >= 0)
        stamp.Time = status.ModifiedMSecs;
    return stamp;
}

bool TQelDataBase::TableFileListed(const QString& AFileName)
{
    if (FDataPath.isEmpty())
        return true;
    const QString fileName = TableFileToRead(AFileName); // lists first
    // A compaction committed since the listing: a fresh listing follows its
    // journal (the staged files are what every computer reads now).
    const TFileStamp journal = FileStamp(FDataPath + CompoundJournalName);
    if (journal.Size >= 0 && journal != FListedJournal)
        return false;
    return FileStamp(fileName) == FListedTableFiles.value(AFileName);
}

bool TQelDataBase::TableFilesListed(TQelTable* ATable)
{
    TQelTableFiles* files = ATable->Files();
    for (int i = 0; files && i < files->Count(); ++i) {
        TQelTableFile* file = files->Files(i);
        if (file->NeedLoad() && !TableFileListed(file->LocalFileName()))
            return false;
    }
    return true;
}

void TQelDataBase::RenewLoadedTransactions()
{
    if (FListingFixed > 0)
        throw EInOutError(QStringLiteral("A table file was replaced during the compaction"));
    WriteLog(QStringLiteral("DataBase.RenewLoadedTransactions"));
    ResetLoadedTransactions();
    NeedLoadedTransactions();
}

QStringList TQelDataBase::LoadedTransactionNames()
{
    NeedLoadedTransactions();
    QStringList names;
    for (const TLoadedTransaction& item : *FLoadedTransactions)
        names.append(item.Name);
    return names;
}

int TQelDataBase::TransactionCount()
{
    NeedLoadedTransactions();
    return int(FLoadedTransactions->size());
}

namespace {

// Whether a transaction file may hold changes of the table: its name names
// the table, or names no table.
bool TransactionConcerns(const QString& AName, TQelTable* ATable)
{
    QStringView charNames;
    return !TransactionCharNamesOf(AName, charNames) || CharNameInCharNames(charNames, ATable->CharName());
}

} // namespace

QStringList TQelDataBase::TransactionFilesToRead(TQelTable* ATable)
{
    QStringList toRead;
    for (const TLoadedTransaction& item : *FLoadedTransactions)
        if (!item.Transaction && !item.Pending && TransactionConcerns(item.Name, ATable))
            toRead.append(item.Name);
    return toRead;
}

void TQelDataBase::ReadTransactionsAhead(TQelTable* ATable)
{
    DropTransactionsReadAhead();
    // Only a listing taken already (the load looked at it): taking one here
    // would add to the log.
    if (!FLoadedTransactions)
        return;
    QStringList toRead = TransactionFilesToRead(ATable);
    if (toRead.isEmpty() || TransactionReadThreads() < 2)
        return;
    FReadAhead = std::make_unique<TTransactionReadAhead>(FDataBaseID, FDataPath, toRead);
    FReadAheadTable = ATable;
    FReadAheadFiles = std::move(toRead);
}

void TQelDataBase::DropTransactionsReadAhead()
{
    FReadAhead.reset();
    FReadAheadTable = nullptr;
    FReadAheadFiles.clear();
}

namespace {

// Whether a read failed because the file, or the folder on its path, was
// not there at that moment (moved away, a share that dropped): the file
// may well be there again at the next look.
bool IsFileGoneErrno(int AError)
{
    return AError == ENOENT || AError == ENOTDIR || AError == ESTALE;
}
bool IsFileGoneError(const std::exception_ptr& AError)
{
    try {
        std::rethrow_exception(AError);
    } catch (const EFileError& E) {
        return IsFileGoneErrno(E.Error());
    } catch (...) {
        return false;
    }
}

} // namespace

namespace {

// A change file a load could not read for a failure of the file system
// (a share's read error, not a lack of rights to read it): the load stops
// before the table changes; what holds then (TableNotReadOutcome) and the
// way out follow.
inline constexpr TLocalizedText SChangeFileNotRead {
    u"The table %1 could not be read: its change file %2 could not be read: %3.",
    u"Не удалось прочитать таблицу «%1»: не удалось прочитать файл изменений %2: %3."
};
// A change file that stays unreadable (a bad sector, a damaged share) stops
// its table on every computer, and no compaction can fold it.
inline constexpr TLocalizedText SChangeFileNotReadWayOut {
    u"If the file still cannot be read, put it back from a backup of the database folder or move it out "
    u"of the folder %1: the table then opens without that change.",
    u"Если файл так и не удаётся прочитать, верните его из резервной копии папки базы данных или уберите "
    u"его из папки %1: тогда таблица откроется без этого изменения."
};

// What holds after a load that stopped before it changed the table.
inline constexpr TLocalizedText SNotReadShowsWhatItShowed {
    u"It shows what it showed before; nothing in the database was changed.",
    u"В ней показано то же, что и раньше; в базе данных ничего не изменилось."
};
inline constexpr TLocalizedText SNotReadTableNotOpen {
    u"It is not open; nothing in the database was changed.",
    u"Она не открыта; в базе данных ничего не изменилось."
};
inline constexpr TLocalizedText SNotReadDataBaseNotOpen {
    u"The database is not open; nothing in it was changed.",
    u"База данных не открыта; в ней ничего не изменилось."
};

// The errno of a read that the file system failed now for a reason other
// than the rights to read the file (a file the user may not read is left
// out, as every open of the folder by that user leaves it out); 0 otherwise.
int FileSystemReadFailure(const TTransactionFileRead& ARead)
{
    if (!ARead.Error || !ARead.NotReadNow)
        return 0;
    try {
        std::rethrow_exception(ARead.Error);
    } catch (const EFileError& E) {
        return E.Error() == EACCES || E.Error() == EPERM ? 0 : E.Error();
    } catch (...) {
        return 0;
    }
}

} // namespace

QString TableShownName(const TQelTable& ATable)
{
    // Localized here too: a table read while it is made has the caption
    // it gave itself (the database localizes it once the table is made).
    return ATable.TableCaption().isEmpty() ? ATable.TableName() : LocalizeRussianText(ATable.TableCaption());
}

QString TableNotReadOutcome(TQelTable& ATable)
{
    if (ATable.DataBase() && ATable.DataBase()->Opening())
        return GetLocalizedString(SNotReadDataBaseNotOpen);
    // A load that stopped once it started left the table empty and its
    // files not loaded (as before its first load).
    const bool shown
        = ATable.Files() && ATable.Files()->IsAnyLoaded() && ATable.LoadState().TransactionsLoaded;
    return GetLocalizedString(shown ? SNotReadShowsWhatItShowed : SNotReadTableNotOpen);
}

bool TQelDataBase::ReadTransactionsFor(TQelTable* ATable)
{
    NeedLoadedTransactions();
    // Which files concern the table and are still to be read, and whether
    // those are the files read ahead (compared in place).
    QStringList toRead;
    bool sameFiles = FReadAhead && FReadAheadTable == ATable && FReadAhead->Folder() == FDataPath;
    for (const TLoadedTransaction& item : *FLoadedTransactions) {
        if (item.Transaction || item.Pending || !TransactionConcerns(item.Name, ATable))
            continue;
        sameFiles = sameFiles && toRead.size() < FReadAheadFiles.size()
            && FReadAheadFiles.at(toRead.size()) == item.Name;
        toRead.append(item.Name);
    }
    // The files not loaded yet are read ahead on other threads (from
    // before the table's own files were read, when the load started them
    // for these very files); they are taken here, in name order, and
    // accepted when they are applied.
    std::unique_ptr<TTransactionReadAhead> started;
    if (sameFiles && toRead.size() == FReadAheadFiles.size())
        started = std::move(FReadAhead);
    DropTransactionsReadAhead();
    if (toRead.isEmpty())
        return true;
    if (!started)
        started = std::make_unique<TTransactionReadAhead>(FDataBaseID, FDataPath, toRead);
    TTransactionReadAhead& readAhead = *started;
    int loadedCount = 0;
    qint64 loadMSecs = 0;
    int taken = 0;
    for (TLoadedTransaction& item : *FLoadedTransactions) {
        if (item.Transaction || item.Pending || taken >= toRead.size() || item.Name != toRead.at(taken))
            continue;
        const QString fileName = FDataPath + item.Name;
        QElapsedTimer timer;
        timer.start();
        TTransactionFileRead read = readAhead.Take(taken++);
        // A file the file system could not read now: a load without it
        // would show less than the folder holds.
        const auto refuse = [&](int AFailure) {
            WriteLogWarning(
                ATable->TableName() + QStringLiteral(".TransactionFileNotRead ") + ShownDataPath(item.Name));
            throw EReadProtectedFile(
                FormatLocalizedString(SChangeFileNotRead,
                    { TableShownName(*ATable), ShownDataPath(fileName), FileErrorReason(AFailure) })
                + u' ' + TableNotReadOutcome(*ATable) + u' '
                + FormatLocalizedString(SChangeFileNotReadWayOut, { ShownPath(FDataPath) }));
        };
        // Listed and not found (also between the look and the reading, or
        // its folder gone meanwhile): a compaction elsewhere folded it into
        // a table file newer than the one read, an undo deleted it, or the
        // folder went away. What a replay gives would lack it; the caller
        // reads the table again against a fresh listing, which tells a
        // folder that is gone. (A listed name is the file's own:
        // DecodeFileName.)
        if (!read.Exists
            || (read.Error && (IsFileGoneError(read.Error) || !DefaultFileSystem().FileExists(fileName)))) {
            // A look by path tells no failure from a name gone: the name
            // looked at in the data folder (where the path still leads to
            // the one held) tells them apart.
            try {
                if (const std::unique_ptr<TOpenFolder> folder = OpenDataFolder())
                    folder->FileStatus(item.Name);
            } catch (const EFileError& E) {
                if (!IsFileGoneErrno(E.Error()))
                    refuse(E.Error());
            } catch (const EInOutError&) {
                // the folder replaced or moved away: the fresh listing says so
            }
            WriteLogWarning(QStringLiteral("DataBase.TransactionFileGone ") + ShownDataPath(item.Name));
            return false;
        }
        if (const int failure = FileSystemReadFailure(read))
            refuse(failure);
        // Its document is kept with the listing, as an accepted one is: the
        // reading's share of the budget goes back now.
        read.Share = TKnotReadShare();
        item.Pending = std::make_unique<TTransactionFileRead>(std::move(read));
        ++loadedCount;
        loadMSecs += timer.elapsed();
    }
    if (loadedCount != 0)
        WriteLog(QStringLiteral("LoadedFilesCount ") + QString::number(loadedCount));
    if (loadMSecs != 0)
        WriteLog(QStringLiteral("LoadDuration ") + QString::number(loadMSecs) + QStringLiteral(" ms"));
    return true;
}

void TQelDataBase::ApplyTransactions(TQelTable* ATable)
{
    if (!ReadTransactionsFor(ATable))
        throw EInOutError(
            ATable->TableName() + QStringLiteral(": a transaction file went while it was read"));
    int toApply = 0;
    for (TLoadedTransaction& item : *FLoadedTransactions) {
        if (!TransactionConcerns(item.Name, ATable))
            continue;
        if (item.Pending) {
            item.Transaction = AcceptTransactionFile(FDataBaseID, FDataPath + item.Name, *item.Pending);
            item.Pending.reset();
        }
        toApply += item.Transaction ? 1 : 0;
    }
    TQelTableReplay replay(this, ATable);
    // The columns make room at once for a record per file to apply (most
    // files hold one change); only a hint, ended with the replay.
    if (!ATable->Options().Contains(qtoSingleRecordTable))
        ATable->ColumnStore()->ReserveRecords(int64_t(ATable->RecordCount()) + toApply);
    const auto reserved = qScopeGuard([ATable] { ATable->ColumnStore()->ReserveRecords(0); });
    int appliedCount = 0;
    qint64 applyMSecs = 0;
    for (TLoadedTransaction& item : *FLoadedTransactions) {
        if (!item.Transaction || !TransactionConcerns(item.Name, ATable))
            continue;
        QElapsedTimer timer;
        timer.start();
        replay.Apply(FDataPath + item.Name, *item.Transaction);
        ++appliedCount;
        applyMSecs += timer.elapsed();
    }
    replay.Finish();
    if (appliedCount != 0)
        WriteLog(QStringLiteral("ApplyCount ") + QString::number(appliedCount));
    if (applyMSecs != 0)
        WriteLog(QStringLiteral("ApplyDuration ") + QString::number(applyMSecs) + QStringLiteral(" ms"));
}

void TQelDataBase::NoteLoadedAppVersion(int AMajor, int AMinor)
{
    if (AMajor > FMostNewestLoadedAppVersionMajor
        || (AMajor == FMostNewestLoadedAppVersionMajor && AMinor > FMostNewestLoadedAppVersionMinor)) {
        FMostNewestLoadedAppVersionMajor = AMajor;
        FMostNewestLoadedAppVersionMinor = AMinor;
    }
}

// ---------------------------------------------------------------------------
// Journal

void TQelDataBase::LogUserAction(
    int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails)
{
    if (FLoggingLockCount > 0)
        return;
    WriteLog(QStringLiteral("LogUserAction ") + QString::number(AAction) + QLatin1Char(' ') + AChangedRecord);
    if (OnLogUserAction)
        OnLogUserAction(AAction, ATable, AChangedRecord, ADetails);
}

void TQelDataBase::UnlockLogging()
{
    if (FLoggingLockCount < 1) {
        WriteLogError(QStringLiteral("DataBase.UnlockLogging LoggingLockCount"));
        return;
    }
    --FLoggingLockCount;
}

void TQelDataBase::UnlockLogging(
    int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ACustomText)
{
    UnlockLogging();
    LogUserAction(AAction, ATable, AChangedRecord, ACustomText);
}

// ---------------------------------------------------------------------------
// Modules, session, general values

void TQelDataBase::SetEnabledModules(const QList<int>& AValue)
{
    WriteLog(QStringLiteral("DataBase.SetEnabledModules"));
    FEnabledModules = AValue;
    for (const auto& table : FTables)
        table->UpdateActiveByModules();
}

void TQelDataBase::UserDefined()
{
    WriteLog(QStringLiteral("DataBase.UserDefined.Begin"));
    for (const auto& table : FTables)
        table->RefreshUserAccess();
    WriteLog(QStringLiteral("DataBase.UserDefined.End"));
}

void TQelDataBase::UpdateByGeneralValues()
{
    WriteLog(QStringLiteral("UpdateByGeneralValues.Begin"));
    if (FGeneralValues)
        FGeneralValues->BeginRead();
    if (FGen)
        FGen->BeginRead();
    try {
        for (const auto& table : FTables)
            table->UpdateByGeneralValues();
    } catch (...) {
        if (FGen)
            FGen->EndRead();
        if (FGeneralValues)
            FGeneralValues->EndRead();
        throw;
    }
    if (FGen)
        FGen->EndRead();
    if (FGeneralValues)
        FGeneralValues->EndRead();
    WriteLog(QStringLiteral("UpdateByGeneralValues.End"));
}

bool TQelDataBase::HasLinksTo(
    TQelTable* AToTable, const TIDs& AToRecords, TQelLinks* ALinks, bool AAddTargetRecords)
{
    TBusyCursor busy;
    bool result = false;
    for (size_t i = 0; i < FTables.size(); ++i) {
        if (FTables[i]->GetLinksTo(AToTable, AToRecords, ALinks, AAddTargetRecords)) {
            result = true;
            if (!ALinks)
                break;
        }
    }
    return result;
}

void TQelDataBase::ListenToGeneralValues(bool AListen)
{
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TQelDataBase::GeneralValuesChanged);
    for (TQelTable* table : { FGeneralValues, FGen }) {
        if (!table)
            continue;
        if (AListen)
            table->RegisterListener(listener);
        else
            table->UnregisterListener(listener);
    }
}

void TQelDataBase::GeneralValuesChanged(TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t)
{
    if (ANotify != QelNotifyTableChanged || FDestroying)
        return;
    const quint64 bits = quint64(AParam1);
    if (bits & ((quint64(1) << qtcCurrentRecordData) | (quint64(1) << qtcData)))
        UpdateByGeneralValues();
}

// ---------------------------------------------------------------------------
// Versions of the table files

namespace {

const QString VersionsSection = QStringLiteral("DataSetsVersions");
const QString VersionsExSection = QStringLiteral("DataSetsVersionsEx");

// The version of every table file (key: its name) and period file (key:
// its name without folder) of a table, read (AWrite false) or written
// (those not 0).
void TableFileVersions(TQelTable* ATable, TIniFile& AIniFile, bool AWrite)
{
    if (TQelTableFiles* files = ATable->Files()) {
        for (int i = 0; i < files->Count(); ++i) {
            TQelTableFile* file = files->Files(i);
            if (!AWrite)
                file->SetVersion(AIniFile.ReadDateTime(VersionsSection, file->ServerFileName(), 0));
            else if (file->Version() != 0)
                AIniFile.WriteDateTime(VersionsSection, file->ServerFileName(), file->Version());
        }
    }
    if (TQelDataFiles* files = ATable->DataFiles()) {
        for (int i = 0; i < files->Count(); ++i) {
            TQelDataFile* file = files->Files(i);
            if (!AWrite)
                file->SetVersion(AIniFile.ReadDateTime(VersionsExSection, file->NameForINI(), 0));
            else if (file->Version() != 0)
                AIniFile.WriteDateTime(VersionsExSection, file->NameForINI(), file->Version());
        }
    }
}

} // namespace

void TQelDataBase::ReadTableVersionsFromIniFile()
{
    if (!FIniFile)
        return;
    for (const auto& table : FTables)
        TableFileVersions(table.get(), *FIniFile, false);
}

void TQelDataBase::WriteTableVersionsToIniFile()
{
    if (!FIniFile)
        return;
    for (const auto& table : FTables)
        TableFileVersions(table.get(), *FIniFile, true);
}
