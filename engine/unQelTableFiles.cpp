#include "engine/unQelTableFiles.h"

#include "common/cuCodeWriters.h"
#include "common/cuFileSystem.h"
#include "common/cuIniFiles.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "common/unDateTime.h"
#include "engine/cuStreams.h"
#include "engine/cuTable.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCompound.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableSaveFormats.h"
#include "engine/unQelTransactions.h"

#include <QBuffer>
#include <QDateTime>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <optional>

namespace {

inline constexpr TLocalizedText SMyDataBase { u"My Data Base", u"Моя база данных" };
inline constexpr TLocalizedText SInitialEmployeeName { u"Smith J.", u"Директоров А.А." };
inline constexpr TLocalizedText SRecordPastKnotBound {
    u"Table %1, record %2 \"%3\": %4 characters of text, more than the %5 characters a file may hold in one "
    u"record. The table file was not written; the changes stay in the transaction files until the record's "
    u"texts are shortened or the record is deleted.",
    u"Таблица %1, запись %2 \"%3\": %4 символов текста, больше предела записи в файле (%5 символов). Файл "
    u"таблицы не записан; изменения остаются в файлах транзакций, пока тексты записи не сокращены или запись "
    u"не удалена."
};

QString GInitialLogin = QString::fromUtf16(DefaultFirstUserLogin);
QString GInitialPassword = QString::fromUtf16(DefaultFirstUserPassword);

QString WithTrailingSlash(const QString& APath)
{
    if (APath.isEmpty() || APath.endsWith(u'/'))
        return APath;
    return APath + u'/';
}

QString DateDigits(TDateTime ADate)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(ADate, year, month, day);
    return QStringLiteral("%1%2%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

// The digits as a number; 0 when they are not one.
int DigitsValue(QStringView AText)
{
    bool ok = false;
    const int value = AText.toInt(&ok);
    return ok ? value : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Knot table files

TQelTableFile::TQelTableFile(TQelTableFiles* AOwner, const QString& ALocalPath, const QString& AName)
    : FOwner(AOwner)
    , FLocalPath(WithTrailingSlash(ALocalPath))
    , FName(AName)
{
}

int TQelTableFile::Index() const
{
    return FOwner ? FOwner->IndexOf(this) : 0;
}

int TQelTableFiles::IndexOf(const TQelTableFile* AFile) const
{
    for (size_t i = 0; i < FFiles.size(); ++i)
        if (FFiles[i].get() == AFile)
            return int(i);
    return -1;
}

TQelTableFile* TQelTableFiles::Add(const QString& ALocalPath, const QString& AName)
{
    FFiles.push_back(std::make_unique<TQelTableFile>(this, ALocalPath, AName));
    return FFiles.back().get();
}

bool TQelTableFiles::IsAllLoaded() const
{
    return std::all_of(FFiles.begin(), FFiles.end(), [](const auto& f) { return f->Loaded(); });
}

bool TQelTableFiles::IsAnyLoaded() const
{
    return std::any_of(FFiles.begin(), FFiles.end(), [](const auto& f) { return f->Loaded(); });
}

bool TQelTableFiles::ArchiveFilesExist() const
{
    for (size_t i = 1; i < FFiles.size(); ++i)
        if (DefaultFileSystem().FileExists(FFiles[i]->LocalFileName()))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Period data files

QString TQelDataFile::LocalFileName() const
{
    return FOwner->GenerateFileName(FFrom);
}

QString TQelDataFile::NameForINI() const
{
    const QString name = LocalFileName();
    return name.mid(name.lastIndexOf(u'/') + 1);
}

TDatePeriod TQelDataFile::Period() const
{
    TDatePeriod result;
    result.Start = FFrom;
    const int index = FOwner->IndexOf(this);
    if (index >= 0 && index + 1 < FOwner->Count()) {
        const TDateTime next = FOwner->Files(index + 1)->From();
        if (next != 0)
            result.Finish = next - 1;
    }
    return result;
}

TQelDataFiles::TQelDataFiles(TQelCustomTable* AOwner, const QString& APath, const QString& AName)
    : FOwner(AOwner)
    , FPath(WithTrailingSlash(APath))
    , FName(AName)
{
}

void TQelDataFiles::EnsureScanned()
{
    if (FScanned)
        return;
    FScanned = true;
    if (FPath.isEmpty())
        return;
    const QStringList names
        = DefaultFileSystem().ListFolder(FPath.chopped(1), FName + QStringLiteral("*.dax"));
    BeginUpdate();
    for (const QString& fileName : names) {
        const QString base = fileName.left(fileName.size() - 4);
        const QStringView rest = QStringView(base).mid(FName.size());
        if (rest.isEmpty()) {
            Add(0);
        } else if (rest.size() == 8) {
            TDateTime date = 0;
            if (TryEncodeDate(DigitsValue(rest.mid(0, 4)), DigitsValue(rest.mid(4, 2)),
                    DigitsValue(rest.mid(6, 2)), date))
                Add(date);
        }
    }
    EndUpdate();
}

int TQelDataFiles::Count()
{
    EnsureScanned();
    return int(FFiles.size());
}

TQelDataFile* TQelDataFiles::Files(int AIndex)
{
    EnsureScanned();
    return FFiles.at(size_t(AIndex)).get();
}

int TQelDataFiles::IndexOf(const TQelDataFile* AFile)
{
    EnsureScanned();
    for (size_t i = 0; i < FFiles.size(); ++i)
        if (FFiles[i].get() == AFile)
            return int(i);
    return -1;
}

bool TQelDataFiles::IsAnyLoaded()
{
    EnsureScanned();
    return std::any_of(FFiles.begin(), FFiles.end(), [](const auto& f) { return f->Loaded(); });
}

QString TQelDataFiles::GenerateFileName(TDateTime AFrom) const
{
    return FPath + FName + (AFrom != 0 ? DateDigits(AFrom) : QString()) + QStringLiteral(".dax");
}

void TQelDataFiles::BeginUpdate()
{
    ++FUpdateCount;
}

void TQelDataFiles::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0 && FListChanged) {
        FListChanged = false;
        Sort();
    }
}

void TQelDataFiles::Changed()
{
    if (FUpdateCount > 0)
        FListChanged = true;
    else
        Sort();
}

void TQelDataFiles::Sort()
{
    std::stable_sort(
        FFiles.begin(), FFiles.end(), [](const auto& a, const auto& b) { return a->From() < b->From(); });
}

TQelDataFile* TQelDataFiles::Add(TDateTime AFrom)
{
    EnsureScanned();
    FFiles.push_back(std::make_unique<TQelDataFile>(this, AFrom));
    TQelDataFile* result = FFiles.back().get();
    Changed();
    return result;
}

TQelDataFile* TQelDataFiles::Insert(int AIndex, TDateTime AFrom)
{
    EnsureScanned();
    const size_t at = size_t(std::clamp(AIndex, 0, int(FFiles.size())));
    auto it = FFiles.insert(FFiles.begin() + qsizetype(at), std::make_unique<TQelDataFile>(this, AFrom));
    TQelDataFile* result = it->get();
    Changed();
    return result;
}

void TQelDataFiles::Clear()
{
    FScanned = true;
    FFiles.clear();
    Changed();
}

// ---------------------------------------------------------------------------
// Load options

void TQelTableLoadOptions::Changed()
{
    if (FUpdateCount > 0)
        FIsChanged = true;
}

void TQelTableLoadOptions::SetArchives(bool AValue)
{
    if (FArchives == AValue)
        return;
    FArchives = AValue;
    Changed();
}

void TQelTableLoadOptions::SetPeriod(const TDatePeriod& AValue)
{
    if (FPeriod.Start == AValue.Start && FPeriod.Finish == AValue.Finish)
        return;
    FPeriod = AValue;
    Changed();
}

void TQelTableLoadOptions::SetSkipLoad(bool AValue)
{
    if (FSkipLoad == AValue)
        return;
    FSkipLoad = AValue;
    Changed();
}

void TQelTableLoadOptions::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        FIsChanged = false;
}

void TQelTableLoadOptions::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
}

// ---------------------------------------------------------------------------

TQelTableInitialValues TQelTableInitialValues::Create()
{
    TQelTableInitialValues result;
    result.DataBaseCaption = GetLocalizedString(SMyDataBase);
    result.Modules = QStringLiteral("Recommended");
    result.EmployeeID = QStringLiteral("1");
    result.EmployeeName = GetLocalizedString(SInitialEmployeeName);
    result.UserID = QStringLiteral("1");
    result.Login = GInitialLogin;
    result.Password = GInitialPassword;
    return result;
}

void SetInitialCredentials(const QString& ALogin, const QString& APassword)
{
    GInitialLogin = ALogin;
    GInitialPassword = APassword;
}

void ReadInitialCredentials(const TIniFile& ASettings)
{
    const QString section = QStringLiteral("Settings");
    // A key missing or empty gives the default.
    const auto read = [&](const QString& AKey, const char16_t* ADefault) {
        const QString value = ASettings.ReadString(section, AKey, QString());
        return value.isEmpty() ? QString::fromUtf16(ADefault) : value;
    };
    SetInitialCredentials(read(QStringLiteral("FirstUserLogin"), DefaultFirstUserLogin),
        read(QStringLiteral("FirstUserPassword"), DefaultFirstUserPassword));
}

QString InitialLogin()
{
    return GInitialLogin;
}

QString InitialPassword()
{
    return GInitialPassword;
}

QString DataFileBackupName(const QString& AName, TDateTime AGMTMoment, const QString& AExtension)
{
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(AGMTMoment, hour, minute, second, msec);
    return AName + u'_' + DateDigits(AGMTMoment) + u'_'
        + QStringLiteral("%1%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'))
        + AExtension;
}

TDateTime GMTNow()
{
    if (const TDateTimeObject* clock = DateTimeObject())
        return clock->GMTDateTime();
    QDateTime local = DateTimeToQDateTime(Now());
    local.setTimeSpec(Qt::LocalTime);
    QDateTime utc = local.toUTC();
    utc.setTimeSpec(Qt::LocalTime);
    return QDateTimeToDateTime(utc);
}

// ---------------------------------------------------------------------------
// Loading and saving a table

namespace {

inline constexpr TLocalizedText SFileOfAnotherDataBase { u"File belongs to another database",
    u"Файл принадлежит другой базе данных" };
// A table file that could not be read: the table, the file and the system's
// reason; what holds follows (TableNotReadOutcome).
inline constexpr TLocalizedText STableFileNotRead { u"The table %1 could not be read from the file %2: %3.",
    u"Не удалось прочитать таблицу «%1» из файла %2: %3." };
// The same with a reason that is a sentence of its own.
inline constexpr TLocalizedText STableFileNotReadBecause {
    u"The table %1 could not be read from the file %2.\n\n%3",
    u"Не удалось прочитать таблицу «%1» из файла %2.\n\n%3"
};

// A load that started over many times in a row: the files it reads were
// replaced each time (compactions or undos elsewhere, or a folder that
// keeps going away).
inline constexpr TLocalizedText STableFilesKeepChanging {
    u"The table %1 could not be read: its files kept changing while they were read.",
    u"Не удалось прочитать таблицу «%1»: её файлы всё время менялись, пока их читали."
};

// The bytes of a table file as far as its data goes (ReadKnotFileData: a
// file extended by a hole costs what its data does); a compaction reads it
// in the data folder it holds open.
QByteArray ReadTableFileAside(TQelDataBase* ADataBase, const QString& AFileName)
{
    return ReadKnotFileData(
        AFileName, KnotFileMaxSize, ADataBase ? ADataBase->CompoundFolderOf(AFileName) : nullptr);
}

// Refuses a load whose table file AFileName could not be read (AFailure),
// as a save that fails is refused: logged, and raised (EReadProtectedFile)
// with a text in the interface's language that names the table, the file
// and the system's reason.
[[noreturn]] void RefuseTableFileNotRead(
    TQelTable& ATable, const QString& AFileName, const std::exception& AFailure)
{
    WriteLogException(
        ATable.TableName() + QStringLiteral(".TableFileNotRead ") + ShownDataPath(AFileName), AFailure);
    const QString name = ShownDataPath(AFileName);
    const auto* failure = dynamic_cast<const EFileError*>(&AFailure);
    const QString table = TableShownName(ATable);
    throw EReadProtectedFile(failure && failure->Error() != 0
            ? FormatLocalizedString(STableFileNotRead, { table, name, FileErrorReason(failure->Error()) })
                + u' ' + TableNotReadOutcome(ATable)
            : FormatLocalizedString(STableFileNotReadBecause, { table, name, ExceptionMessage(AFailure) })
                + QStringLiteral("\n\n") + TableNotReadOutcome(ATable));
}

// The loading counter and the notification lock of a table for a scope:
// restored also when the scope is left by an exception. At depth 0 the
// table's Loaded hook runs (given by the table: it is protected).
class TLoadingScope
{
public:
    TLoadingScope(TQelTable& ATable, std::function<void()> ALoaded)
        : FTable(ATable)
        , FLoaded(std::move(ALoaded))
    {
        FTable.LockNotifies();
        FTable.BeginLoading();
    }
    ~TLoadingScope()
    {
        FTable.EndLoading();
        if (!FTable.IsLoading()) {
            try {
                FLoaded();
            } catch (const std::exception& E) {
                WriteLogException(FTable.TableName() + QStringLiteral(".Loaded"), E);
            }
        }
        try {
            FTable.UnlockNotifies(true);
        } catch (const std::exception& E) {
            WriteLogException(FTable.TableName() + QStringLiteral(".UnlockNotifies"), E);
        }
    }
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;

private:
    TQelTable& FTable;
    std::function<void()> FLoaded;
};

// The read bracket of a table for a scope.
class TReadScope
{
public:
    explicit TReadScope(TQelTable& ATable)
        : FTable(ATable)
    {
        FTable.BeginRead();
    }
    ~TReadScope() { FTable.EndRead(); }
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;

private:
    TQelTable& FTable;
};

bool IsNewerVersion2(int AMajor, int AMinor, int ABaseMajor, int ABaseMinor)
{
    return AMajor > ABaseMajor || (AMajor == ABaseMajor && AMinor > ABaseMinor);
}

} // namespace

void TQelTable::NeedLoaded()
{
    if (FLoadOptions->SkipLoad()) {
        FLoadState.TransactionsLoaded = true;
        return;
    }
    for (int i = 0; i < FFiles->Count(); ++i) {
        const TQelTableFile* file = FFiles->Files(i);
        if (file->NeedLoad() && !file->Loaded()) {
            LoadFromLocalFiles();
            return;
        }
    }
}

void TQelTable::LoadFromLocalFiles()
{
    if (FRefCount == 0) {
        for (int i = 0; i < FFiles->Count(); ++i)
            FFiles->Files(i)->SetLoaded(false);
        return;
    }
    // Read only where the path still leads to the database folder opened:
    // another folder in its place, or none, is refused
    // (EDataBaseFolderReplaced), and the table keeps what it holds.
    if (FDataBase && !FLoadOptions->SkipLoad())
        FDataBase->OpenDataFolder();
    WriteLog(FTableName + QStringLiteral(".Loading"));
    // What the load finds no regular file, among the table files and the
    // transaction files listed for it, is said in one message once it ends
    // (and the busy cursor is gone).
    const TNotRegularNotesBatch notes;
    if (IsInserting() || IsEditing())
        Cancel();
    // A load of a loaded table numbers its rows anew, in the files' order:
    // the cursor goes back to the record it stood on.
    const TID current = Cur();
    TBusyCursor busy;
    int newestMajor = 0;
    int newestMinor = 0;
    {
        TLoadingScope loading(*this, [this] { Loaded(); });
        // Reads of transaction files started for this load never outlive it.
        const auto readAheadScope = qScopeGuard([this] {
            if (FDataBase)
                FDataBase->DropTransactionsReadAhead();
        });
        // Whether every file to be read is the one the listing of
        // transaction files was taken against.
        auto listed
            = [this] { return !FDataBase || FLoadOptions->SkipLoad() || FDataBase->TableFilesListed(this); };
        // A compaction elsewhere replaces the files (and deletes those it
        // folded) once per run; compactions run back to back can overtake
        // a slow load a few times in a row, but not twenty: that is a
        // folder out of order.
        constexpr int MaxAttempts = 20;
        // Each start leaves the table as a load starts with it: no records
        // (a single-record table its record as the first load found it).
        auto empty = [this] {
            if (FOptions.Contains(qtoSingleRecordTable))
                ResetSingleRecord();
            else
                Clear();
        };
        // A load that stops (raises, or gives up) once it has started holds
        // none of what it read: the table is emptied and its files count as
        // not loaded, so that the next reference loads it whole. One that
        // stops before its first start leaves the table as it was.
        bool started = false;
        auto stopped = qScopeGuard([this, &empty, &started] {
            if (!started)
                return;
            for (int i = 0; i < FFiles->Count(); ++i)
                FFiles->Files(i)->SetLoaded(false);
            try {
                empty();
            } catch (const std::exception& E) {
                WriteLogException(FTableName + QStringLiteral(".Loading.Stopped"), E);
            } catch (...) {
                WriteLogError(FTableName + QStringLiteral(".Loading.Stopped"));
            }
        });
        for (int attempt = 1;; ++attempt) {
            bool done = false;
            bool stagedGone = false;
            bool changed = false;
            QString why = QStringLiteral(".TableFileChanged");
            if (listed()) {
                // Every file the load reads is read before the table
                // changes: the table files aside, each as far as its data
                // goes (ReadTableFileAside), and the transaction files
                // that admit the table. A file that cannot be read (a
                // share's read error, the folder moved at that moment)
                // stops the load before it started, so that the table
                // keeps the records it holds and its files stay marked as
                // they were (the next load or reload reads them again);
                // what is put in place afterwards is read from memory only.
                const int fileCount = FFiles->Count();
                std::vector<std::optional<QByteArray>> aside(static_cast<size_t>(fileCount));
                std::vector<QString> names(static_cast<size_t>(fileCount));
                if (!FLoadOptions->SkipLoad()) {
                    // The transaction files are read while the table files are.
                    if (FDataBase)
                        FDataBase->ReadTransactionsAhead(this);
                    for (int i = 0; i < fileCount && !stagedGone && !changed; ++i) {
                        TQelTableFile* file = FFiles->Files(i);
                        if (!file->NeedLoad())
                            continue;
                        const QString target = file->LocalFileName();
                        const QString fileName = FDataBase ? FDataBase->TableFileToRead(target) : target;
                        names[size_t(i)] = fileName;
                        // A staged file read in place of its target goes
                        // when its holder renames it over the target, also
                        // between the look and the reading: the load starts
                        // over (and reads the target).
                        const bool staged = fileName != target;
                        // A compaction looks in the data folder it holds
                        // open (TableFileExists), where it reads the file.
                        const auto exists = [this, &fileName] {
                            return FDataBase ? FDataBase->TableFileExists(fileName)
                                             : DefaultFileSystem().FileExists(fileName);
                        };
                        if (!exists()) {
                            // A file the listing found and the look does
                            // not (deleted since, or its folder moved away
                            // for a moment) is no table without records:
                            // the load starts over from a fresh listing,
                            // which refuses a folder that is gone.
                            stagedGone = staged;
                            changed = !staged && FDataBase && FDataBase->TableFileWasListed(target);
                            continue;
                        }
                        try {
                            aside[size_t(i)] = ReadTableFileAside(FDataBase, fileName);
                        } catch (const std::exception& E) {
                            if (staged && !exists()) {
                                stagedGone = true;
                                continue;
                            }
                            RefuseTableFileNotRead(*this, target, E);
                        }
                    }
                }
                // Replaced while being read: what was read may be the new
                // file, which the listing does not go with.
                if (!stagedGone && !changed && listed()) {
                    // A listed transaction file gone before it was read was
                    // folded meanwhile into a table file newer than the one
                    // read (or undone, or its folder went away): the table
                    // is read again, from the files a fresh listing names.
                    if (FDataBase && !FLoadOptions->SkipLoad() && !FDataBase->ReadTransactionsFor(this)) {
                        why = QStringLiteral(".TransactionFileGone");
                    } else {
                        started = true;
                        empty();
                        FLoadState.Archives = false;
                        FLoadState.TransactionsLoaded = false;
                        FLoadState.HasTransactionsOverNonloadedRecords = false;
                        newestMajor = 0;
                        newestMinor = 0;
                        for (int i = 0; i < fileCount && !FLoadOptions->SkipLoad(); ++i) {
                            TQelTableFile* file = FFiles->Files(i);
                            if (!file->NeedLoad())
                                continue;
                            if (const std::optional<QByteArray>& bytes = aside[size_t(i)]) {
                                int major = 0, minor = 0;
                                LoadFromLocalFile(
                                    names[size_t(i)], file->ArchiveIndex(), major, minor, &*bytes);
                                if (IsNewerVersion2(major, minor, newestMajor, newestMinor)) {
                                    newestMajor = major;
                                    newestMinor = minor;
                                }
                                if (file->IsArchive())
                                    FLoadState.Archives = true;
                            }
                            file->SetLoaded(true);
                        }
                        aside.clear();
                        if (FDataBase && !FLoadOptions->SkipLoad())
                            FDataBase->ApplyTransactions(this);
                        done = true;
                    }
                } else if (changed) {
                    why = QStringLiteral(".TableFileGone");
                }
            }
            if (done)
                break;
            if (attempt == MaxAttempts)
                throw EInOutError(FormatLocalizedString(STableFilesKeepChanging, { TableShownName(*this) })
                    + u' ' + TableNotReadOutcome(*this));
            WriteLogWarning(FTableName + why);
            FDataBase->RenewLoadedTransactions();
        }
        stopped.dismiss();
        FLoadState.TransactionsLoaded = true;
        if (!current.isEmpty())
            if (const int row = FID->IndexOfID(current, 0); row >= 0)
                SetCurrentRecordIndex(row);
    }
    if (FDataBase)
        FDataBase->NoteLoadedAppVersion(newestMajor, newestMinor);
}

void TQelTable::ResetSingleRecord()
{
    if (RecordCount() == 0)
        return;
    SetCurrentRecordIndex(0);
    // The first load (made with the table) starts from the record as it
    // was made: it is kept for the loads after it.
    if (FSingleRecordStart.Items.empty()) {
        FSingleRecordStart.CopyFrom(this);
        return;
    }
    Edit();
    try {
        // The fields a table file's record sets (TKnotRecordLoader).
        for (int i = 1; i < DataFieldCount(); ++i) {
            TQelField* field = DataFields(i);
            if (!field->HasOption(foNoStore) && field != FInArchive)
                field->Copy(FSingleRecordStart);
        }
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

void TQelTable::ReloadFromFiles()
{
    if (!FFiles || !FFiles->IsAnyLoaded())
        return;
    WriteLog(FTableName + QStringLiteral(".ReloadFromFiles"));
    if (FLoadOptions->SkipLoad()) {
        // Nothing is read: the files count as not loaded, as a first
        // reference leaves them.
        for (int i = 0; i < FFiles->Count(); ++i)
            FFiles->Files(i)->SetLoaded(false);
        IncRefCount();
        try {
            NeedLoaded();
        } catch (...) {
            DecRefCount();
            throw;
        }
        DecRefCount();
        return;
    }
    bool anyToLoad = false;
    for (int i = 0; i < FFiles->Count(); ++i)
        anyToLoad = anyToLoad || FFiles->Files(i)->NeedLoad();
    if (!anyToLoad)
        return;
    // Refused before anything is read (see LoadFromLocalFiles).
    if (FDataBase)
        FDataBase->OpenDataFolder();
    // Referenced for the load without a load of its own; the files stay
    // marked loaded, so that a load that cannot read them leaves the table
    // as it was and the next reload reads again.
    ++FRefCount;
    const auto release = qScopeGuard([this] { DecRefCount(); });
    LoadFromLocalFiles();
}

TQelTable::TRecordsImage TQelTable::RecordsImage()
{
    TRecordsImage image;
    for (int i = 0; i < FFiles->Count(); ++i) {
        const TQelTableFile* file = FFiles->Files(i);
        if (file->NeedLoad() && file->Loaded())
            image.emplace_back(i, KnotFileBytes(file->ArchiveIndex()));
    }
    return image;
}

void TQelTable::PutBackRecordsImage(const TRecordsImage& AImage)
{
    WriteLog(FTableName + QStringLiteral(".PutBackRecords"));
    if (IsInserting() || IsEditing())
        Cancel();
    const TID current = Cur();
    TBusyCursor busy;
    {
        TLoadingScope loading(*this, [this] { Loaded(); });
        if (FOptions.Contains(qtoSingleRecordTable))
            ResetSingleRecord();
        else
            Clear();
        for (const auto& [index, bytes] : AImage) {
            TQelTableFile* file = FFiles->Files(index);
            int major = 0, minor = 0;
            LoadFromLocalFile(file->LocalFileName(), file->ArchiveIndex(), major, minor, &bytes);
            file->SetLoaded(true);
        }
        FLoadState.TransactionsLoaded = true;
        if (!current.isEmpty())
            if (const int row = FID->IndexOfID(current, 0); row >= 0)
                SetCurrentRecordIndex(row);
    }
}

// Appends the records of a knot table file, one "R" element at a time:
// from a whole document (LoadFromKnot) or while the file is read.
class TKnotRecordLoader
{
public:
    TKnotRecordLoader(TQelTable& ATable, bool AUnitedRecords, int AArchiveIndex)
        : FTable(ATable)
        , FUnitedRecords(AUnitedRecords)
        , FArchiveIndex(AArchiveIndex)
        , FSingleRecord(ATable.FOptions.Contains(qtoSingleRecordTable))
        // Duplicates: the journal skips entries it holds; an archive file
        // skips records the main file (read first) gave already.
        , FSkipKnownIDs(!FSingleRecord && (ATable.FTableName == u"Log" || AArchiveIndex != 0))
    {
        if (ATable.FReadLockCount > 0)
            WriteLogError(ATable.ClassName() + QStringLiteral(".LoadFromKnot ReadLockCount"));
        for (int i = 1; i < ATable.DataFieldCount(); ++i) {
            TQelField* field = ATable.DataFields(i);
            if (!field->HasOption(foNoStore) && field != ATable.FInArchive)
                FFields.push_back(field);
        }
        FPrevious.resize(FFields.size());
    }

    // Appends (or skips) one record; false once nothing more is taken (a
    // single-record table takes its record's values from the first).
    bool Load(TKnot& ARecord)
    {
        if (FDone)
            return false;
        TQelTable& table = FTable;
        const TID id = ARecord.ReadStr(u"ID");
        const bool known = FSkipKnownIDs && !id.isEmpty() && table.FID->IndexOfID(id, 0) >= 0;
        if (known && !FUnitedRecords)
            return true;
        if (FSingleRecord) {
            if (table.RecordCount() == 0) {
                FDone = true;
                return false;
            }
            table.SetCurrentRecordIndex(0);
            table.Edit();
        } else if (id.isEmpty()) {
            table.Append();
        } else {
            table.AppendWithID(id);
        }
        try {
            if (table.FInArchive && FArchiveIndex != 0)
                table.FInArchive->SetValue(FArchiveIndex);
            for (size_t i = 0; i < FFields.size(); ++i) {
                TQelField* field = FFields[i];
                if (FUnitedRecords && !FFirst && !FPrevious[i].IsNull()
                    && !ARecord.HasParam(field->FieldName()))
                    field->SetAsVariant(FPrevious[i]);
                else
                    field->LoadValue(&ARecord);
                if (FUnitedRecords)
                    FPrevious[i] = field->AsVariant();
            }
            // A record already held was read only for the values it
            // carries forward.
            if (known)
                table.Cancel();
            else
                table.Post();
        } catch (...) {
            table.Cancel();
            throw;
        }
        FFirst = false;
        return true;
    }

private:
    TQelTable& FTable;
    const bool FUnitedRecords;
    const int FArchiveIndex;
    const bool FSingleRecord;
    const bool FSkipKnownIDs;
    std::vector<TQelField*> FFields;
    std::vector<Variant> FPrevious;
    bool FFirst = true;
    bool FDone = false;
};

void TQelTable::LoadFromLocalFile(const QString& AFileName, int AArchiveIndex, int& AVersionMajor,
    int& AVersionMinor, const QByteArray* AHeld)
{
    AVersionMajor = 0;
    AVersionMinor = 0;
    TLoadingScope loading(*this, [this] { Loaded(); });
    TOwnedPtr<TKnot> knot = New<TKnot>();
    bool united = false;
    // A compaction reads the file in the data folder it holds open.
    TOpenFolder* folder = FDataBase ? FDataBase->CompoundFolderOf(AFileName) : nullptr;
    // The file's database, checked against this one's: a file of another
    // database gives none of its records.
    const auto checkDataBase = [this, &AFileName](const TKnot& ARoot) {
        if (!FDataBase)
            return;
        const TID fileDataBaseID = ARoot.ReadStr(u"DataBaseID");
        if (fileDataBaseID.isEmpty())
            return;
        if (FDataBase->DataBaseID().isEmpty())
            FDataBase->SetDataBaseID(fileDataBaseID);
        else if (FDataBase->DataBaseID() != fileDataBaseID)
            throw EReadProtectedFile(GetLocalizedString(SFileOfAnotherDataBase) + QStringLiteral(":\r\n")
                + AFileName.mid(AFileName.lastIndexOf(u'/') + 1));
    };
    bool inPieces = false;
    if (!FOptions.Contains(qtoSingleRecordTable)) {
        // The records go into the columns as the file is read. The checks
        // and their order are those of a whole reading: a file that cannot
        // be read gives no records (those taken are taken back) and is
        // reported before a file of another database, which gives none.
        std::optional<TKnotRecordLoader> loader;
        const int firstRow = RecordCount();
        const TID dataBaseID = FDataBase ? FDataBase->DataBaseID() : TID();
        std::exception_ptr otherDataBase;
        TKnotChildSink sink;
        sink.Root = [&](TKnot& ARoot) {
            try {
                checkDataBase(ARoot);
                loader.emplace(*this, false, AArchiveIndex);
            } catch (const EReadProtectedFile&) {
                otherDataBase = std::current_exception();
            }
        };
        sink.Child = [&](TKnot& ARecord) {
            if (loader)
                loader->Load(ARecord);
        };
        const auto takeBack = [&] {
            while (RecordCount() > firstRow) {
                SetCurrentRecordIndex(RecordCount() - 1);
                RemoveCurrentRow();
            }
            if (FDataBase)
                FDataBase->SetDataBaseID(dataBaseID);
        };
        // The columns make room at once for the records the file holds, told
        // from its first piece (records per compressed byte), so that they do
        // not grow step by step; a wrong guess costs only room or one step.
        bool estimated = false;
        const auto onPiece = [&](int64_t ADone, int64_t ASize) {
            const int64_t taken = RecordCount() - firstRow;
            if (estimated || !loader || taken <= 0 || ADone <= 0)
                return;
            estimated = true;
            const int64_t expected = taken * ASize / ADone;
            FTable->ReserveRecords(firstRow + expected + expected / 8 + 64);
        };
        const auto reserved = qScopeGuard([this] { FTable->ReserveRecords(0); });
        inPieces = LoadKnotFromFileInPieces(
            *knot, AFileName, united, sink, takeBack, onPiece, KnotFileMaxSize, folder, AHeld);
        if (inPieces && otherDataBase)
            std::rethrow_exception(otherDataBase);
        // A file whose head could not be read (and whose failure was only
        // logged) still notes a loading inside a read bracket.
        if (inPieces && !loader)
            loader.emplace(*this, false, AArchiveIndex);
    } else {
        LoadTableKnotFromFile(*knot, AFileName, united, folder, AHeld);
    }
    if (!inPieces)
        checkDataBase(*knot);
    if (!ParseVersion(knot->ReadStr(u"AppVersion"), AVersionMajor, AVersionMinor)) {
        AVersionMajor = 0;
        AVersionMinor = 0;
    }
    if (!inPieces)
        LoadFromKnot(knot.get(), united, AArchiveIndex);
}

void TQelTable::LoadFromKnot(TKnot* AKnot, bool AUnitedRecords, int AArchiveIndex)
{
    TKnotRecordLoader loader(*this, AUnitedRecords, AArchiveIndex);
    for (TKnot* child = AKnot->FirstKnot(); child; child = child->NextSiblingKnot())
        if (!loader.Load(*child))
            break;
}

void TQelTable::SaveToLocalFile(int AFileIndex, const QString& AFileName)
{
    WriteLog(FTableName + QStringLiteral(".SaveToLocalFile"));
    TQelTableFile* file = FFiles->Files(AFileIndex);
    const int64_t size = SaveKnotFile(AFileName, file->ArchiveIndex());
    WriteLog(QStringLiteral("FileSize %1").arg(size));
    if (FDataBase && FDataBase->BackupDataFiles())
        FDataBase->SaveBackupFile(DataFileBackupName(file->Name(), GMTNow(), QStringLiteral(".dat")),
            DefaultFileSystem().ReadFile(AFileName, KnotFileMaxSize));
}

int64_t TQelTable::SaveKnotFile(const QString& AFileName, int AArchiveIndex)
{
    const QByteArray data = KnotFileBytes(AArchiveIndex);
    DefaultFileSystem().WriteFileAtomic(AFileName, data);
    return data.size();
}

QByteArray TQelTable::KnotFileBytes(int AArchiveIndex)
{
    TOwnedPtr<TKnot> root = TKnot::CreateEx(FTableName);
    if (FDataBase && !FDataBase->DataBaseID().isEmpty())
        root->WriteStr(QStringLiteral("DataBaseID"), FDataBase->DataBaseID());
    root->WriteStr(QStringLiteral("AppName"), QelAppName());
    root->WriteStr(QStringLiteral("AppVersion"), QelAppVersion());
    SaveToKnot(root.get(), AArchiveIndex);
    root->SetTreeStyle(nsNoIndents);
    try {
        // Its readers read the records one at a time (a single-record
        // table's file whole).
        return KnotFileData(*root, true, 0, !FOptions.Contains(qtoSingleRecordTable));
    } catch (const EInOutError&) {
        // A record too long for one step of the readers (written by a
        // program that measured only what each commit changed) is named.
        RaiseOnRecordPastKnotBound(AArchiveIndex);
        throw;
    }
}

bool IsValueNotWrittenToKnot(TQelField* AField)
{
    if (AField->IsNull())
        return true;
    if (auto* boolean = dynamic_cast<TQelBooleanField*>(AField))
        return !boolean->Value();
    if (auto* integer = dynamic_cast<TQelIntegerField*>(AField))
        return integer->Required() && integer->Value() == 0;
    return false;
}

namespace {

// Marks a table as being saved for a scope: its records are read without
// the table being loaded or referenced meanwhile.
class TSavingScope
{
public:
    explicit TSavingScope(int& ACounter)
        : FCounter(ACounter)
    {
        ++FCounter;
    }
    ~TSavingScope() { --FCounter; }
    TSavingScope(const TSavingScope&) = delete;
    TSavingScope& operator=(const TSavingScope&) = delete;

private:
    int& FCounter;
};

// The fields a table file's record holds.
std::vector<TQelField*> KnotRecordFields(TQelTable& ATable)
{
    std::vector<TQelField*> fields;
    for (int i = 0; i < ATable.DataFieldCount(); ++i) {
        TQelField* field = ATable.DataFields(i);
        if (!field->HasOption(foNoStore) && field != ATable.InArchive())
            fields.push_back(field);
    }
    return fields;
}

// Adds the current record to AKnot as a table file's "R" child.
void SaveRecordToKnot(TKnot* AKnot, const std::vector<TQelField*>& AFields)
{
    TKnot* record = AKnot->AddKnot(QStringLiteral("R"));
    for (TQelField* field : AFields)
        if (!IsValueNotWrittenToKnot(field))
            field->SaveValue(record);
}

// Counts the code units written and keeps none of them.
class TCountingXmlCodeWriter final : public TXmlCodeWriter
{
public:
    void WriteText(QStringView S) override { FCount += S.size(); }
    qsizetype Count() const { return FCount; }

private:
    qsizetype FCount = 0;
};

// The code units of AKnot's element as a knot text holds it.
qsizetype KnotElementLength(const TKnot& AKnot)
{
    TCountingXmlCodeWriter counter;
    AKnot.WriteElement(counter);
    return counter.Count();
}

// At least the code units the current value of AField takes in a record's
// knot text, told without writing it where its class allows: a text takes at
// most 6 for each of its own (a double quote is written "&quot;",
// TXmlCodeWriter::StringToXmlString), bytes 2 hexadecimal digits each, a
// number, a date, a time or a flag fewer than 64. A value of any other
// class is written to be measured.
qsizetype KnotValueLengthBound(TQelField* AField)
{
    if (auto* text = dynamic_cast<TQelCustomStringBasedField*>(AField))
        return 6 * text->GetStringValue().size();
    if (auto* blob = dynamic_cast<TQelCustomBlobField*>(AField))
        return 2 * blob->StreamSize();
    if (auto* id = dynamic_cast<TQelIDField*>(AField))
        return 6 * id->Value().size();
    if (dynamic_cast<TQelCustomDateTimeField*>(AField) || dynamic_cast<TQelCustomIntegerField*>(AField)
        || dynamic_cast<TQelCustomFloatField*>(AField) || dynamic_cast<TQelCurrencyField*>(AField)
        || dynamic_cast<TQelBooleanField*>(AField))
        return 64;
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("R"));
    AField->SaveValue(knot.get());
    return KnotElementLength(*knot);
}

} // namespace

qsizetype TQelTable::CurrentRecordKnotLength()
{
    // The root as a table file's, whose name does not count.
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("Table"));
    root->SetTreeStyle(nsNoIndents);
    SaveRecordToKnot(root.get(), KnotRecordFields(*this));
    return KnotElementLength(*root->FirstKnot());
}

qsizetype TQelTable::CurrentRecordKnotLengthAtBound()
{
    // "<R/>", and for each value a blank, its name, "=" and two quotes.
    qsizetype length = 4;
    for (TQelField* field : KnotRecordFields(*this))
        length += 4 + field->FieldName().size() + KnotValueLengthBound(field);
    return length > KnotStepBound() ? CurrentRecordKnotLength() : length;
}

void TQelTable::ForEachRecordSaved(int AArchiveIndex, const std::function<void()>& AVisit)
{
    TSavingScope saving(FSaving);
    TReadScope read(*this);
    const int count = RecordCount();
    for (int row = 0; row < count; ++row) {
        SetCurrentRecordIndex(row);
        if (!FInArchive || (FInArchive->IsNull() ? 0 : FInArchive->Value()) == AArchiveIndex)
            AVisit();
    }
}

void TQelTable::RaiseOnRecordPastKnotBound(int AArchiveIndex)
{
    const qsizetype bound = KnotStepBound();
    ForEachRecordSaved(AArchiveIndex, [&] {
        const qsizetype length = CurrentRecordKnotLengthAtBound();
        if (length <= bound)
            return;
        QString name = CurrentDisplayName();
        if (name.size() > 40)
            name = name.left(40) + QStringLiteral("...");
        throw EInOutError(FormatLocalizedString(SRecordPastKnotBound,
            { FTableName, Cur(), name, QString::number(length), QString::number(bound) }));
    });
}

void TQelTable::SaveToKnot(TKnot* AKnot, int AArchiveIndex)
{
    WriteLog(QStringLiteral("%1.SaveToKnot %2 %3")
                 .arg(FTableName, QString::number(RecordCount()), QString::number(AArchiveIndex)));
    const std::vector<TQelField*> fields = KnotRecordFields(*this);
    ForEachRecordSaved(AArchiveIndex, [&] { SaveRecordToKnot(AKnot, fields); });
}

void TQelTable::SaveToStream(
    QIODevice& AStream, const TDatePeriod& APeriod, const TQelTableSaveFormatClass* AFormat)
{
    const TQelTableSaveFormatClass* formatClass
        = AFormat ? AFormat : TQelByColumnsV3TableSaveFormat::FormatClass();
    if (!formatClass->Create)
        throw EInOutError(
            QStringLiteral("The binary table format %1 cannot be written").arg(formatClass->ClassName));
    TSavingScope saving(FSaving);
    std::unique_ptr<TQelTableSaveFormat> format = formatClass->Create(this);
    WriteLog(FTableName
        + QStringLiteral(".SavingFormat $%1 %2")
              .arg(format->GetVersion(), 8, 16, QLatin1Char('0'))
              .arg(format->GetDescription()));
    char version[8];
    qToLittleEndian<quint64>(format->GetVersion(), version);
    WriteExact(AStream, version, 8);
    format->SaveToStream(AStream, APeriod);
}

void TQelTable::SaveToFile(const QString& AFileName, const TDatePeriod& APeriod,
    const TQelTableSaveFormatClass* AFormat, TOpenFolder* AFolder)
{
    QByteArray data;
    {
        QBuffer stream(&data);
        stream.open(QIODevice::WriteOnly);
        SaveToStream(stream, APeriod, AFormat);
    }
    // Written in the target's folder, synced and renamed over the target.
    if (AFolder)
        AFolder->WriteFileAtomic(AFileName, data);
    else
        DefaultFileSystem().WriteFileAtomic(AFileName, data);
    if (FDataBase && FDataBase->BackupDataFiles()) {
        const QString name = AFileName.mid(AFileName.lastIndexOf(u'/') + 1);
        const QString base = name.left(name.lastIndexOf(u'.') >= 0 ? name.lastIndexOf(u'.') : name.size());
        FDataBase->SaveBackupFile(DataFileBackupName(base, GMTNow(), QStringLiteral(".dax")), data);
    }
}

void TQelTable::LoadInitialRecords(const TQelTableInitialValues& AValues)
{
    {
        TLoadingScope loading(*this, [this] { Loaded(); });
        FillInitialRecords(AValues);
    }
    if (FDataBase) {
        int major = 0, minor = 0;
        ParseVersion(QelAppVersion(), major, minor);
        FDataBase->NoteLoadedAppVersion(major, minor);
    }
}

void TQelTable::NeedArchivesLoaded()
{
    WriteLog(FTableName + QStringLiteral(".NeedArchivesLoaded"));
    for (int i = 0; i < FFiles->Count(); ++i)
        FFiles->Files(i)->SetNeedLoad(true);
    LoadFromLocalFiles();
    if (FSubTables.empty())
        return;
    WriteLog(QStringLiteral("LoadSubArchives %1").arg(FSubTables.size()));
    for (const TSubTable& sub : FSubTables) {
        TQelRefField* ownerField = sub.SubTableOwnerField;
        TQelTable* subTable = ownerField ? ownerField->Table() : nullptr;
        if (subTable && subTable->Options().Contains(qtoArchiving)
            && !ownerField->HasOption(foLinkToOwnerTableNoArchiveByOwner))
            subTable->NeedArchivesLoaded();
    }
}

TDateTime TQelTable::MinDataFileDate()
{
    TDateTime result = 0;
    TReadScope read(*this);
    const int count = RecordCount();
    for (int row = 0; row < count; ++row) {
        SetCurrentRecordIndex(row);
        const TDateTime date = CurrentDataFileDate();
        if (date != 0 && (result == 0 || date < result))
            result = date;
    }
    return result;
}
