// The files of a table in the database's data folder and what steers its
// loading:
// - knot table files (TQelTableFile, TQelTableFiles): "<Table>.dat", and with
//   archiving "<Table>Arch.dat" and "<Table>Arch2.dat" (archive indexes 1
//   and 2); read when the table is first referenced;
// - period data files (TQelDataFile, TQelDataFiles): "<Table>yyyymmdd.dax"
//   and "<Table>.dax" (the file without a start date), written by
//   compaction and never read when a table loads; the list is scanned from
//   the folder on its first use and kept sorted by start date;
// - the load options and the load state of a table, and the values a new
//   database starts with.
// Also the names of backups of data files.
//
// Not thread-safe: used on the user interface thread with the table.
#pragma once

#include "common/cuDateUtils.h"
#include "engine/unQelCommon.h"

#include <QString>
#include <memory>
#include <vector>

class TQelCustomTable;
class TQelTableFiles;
class TQelDataFiles;
class TIniFile;
class TQelField;

class TQelTableFile
{
public:
    TQelTableFile(TQelTableFiles* AOwner, const QString& ALocalPath, const QString& AName);

    TQelTableFiles* Owner() const { return FOwner; }
    // Position in the owner's list: 0 main file, 1 "Arch", 2 "Arch2".
    int Index() const;
    int ArchiveIndex() const { return Index(); }
    bool IsArchive() const { return Index() > 0; }
    // Folder (with trailing "/") + name + ".dat".
    QString LocalFileName() const { return FLocalPath + FName + QStringLiteral(".dat"); }
    QString ServerFileName() const { return FName + QStringLiteral(".dat"); }
    const QString& LocalPath() const { return FLocalPath; }
    const QString& Name() const { return FName; }
    TDateTime Version() const { return FVersion; }
    void SetVersion(TDateTime AValue) { FVersion = AValue; }
    bool NeedLoad() const { return FNeedLoad; }
    void SetNeedLoad(bool AValue) { FNeedLoad = AValue; }
    bool Loaded() const { return FLoaded; }
    void SetLoaded(bool AValue) { FLoaded = AValue; }

private:
    TQelTableFiles* FOwner;
    QString FLocalPath;
    QString FName;
    TDateTime FVersion = 0;
    bool FNeedLoad = false;
    bool FLoaded = false;
};

class TQelTableFiles
{
public:
    TQelTableFiles() = default;
    TQelTableFiles(const TQelTableFiles&) = delete;
    TQelTableFiles& operator=(const TQelTableFiles&) = delete;

    int Count() const { return int(FFiles.size()); }
    TQelTableFile* Files(int AIndex) const { return FFiles.at(size_t(AIndex)).get(); }
    int IndexOf(const TQelTableFile* AFile) const;
    // Appends a file (ALocalPath gets a trailing "/" when it lacks one).
    TQelTableFile* Add(const QString& ALocalPath, const QString& AName);
    bool IsAllLoaded() const;
    bool IsAnyLoaded() const;
    // Some archive file (index > 0) exists on disk.
    bool ArchiveFilesExist() const;

private:
    std::vector<std::unique_ptr<TQelTableFile>> FFiles;
};

class TQelDataFile
{
public:
    TQelDataFile(TQelDataFiles* AOwner, TDateTime AFrom)
        : FOwner(AOwner)
        , FFrom(AFrom)
    {
    }

    TQelDataFiles* Owner() const { return FOwner; }
    // First day of the period; 0 for the file without a start date.
    TDateTime From() const { return FFrom; }
    QString LocalFileName() const;
    // The file name without folder.
    QString NameForINI() const;
    QString ServerFileName() const { return NameForINI(); }
    // From the file's date to the day before the next file's date; open
    // (Finish 0) for the last file and before a next file without date.
    TDatePeriod Period() const;
    TDateTime Version() const { return FVersion; }
    void SetVersion(TDateTime AValue) { FVersion = AValue; }
    bool Loaded() const { return FLoaded; }
    void SetLoaded(bool AValue) { FLoaded = AValue; }

private:
    TQelDataFiles* FOwner;
    TDateTime FFrom;
    TDateTime FVersion = 0;
    bool FLoaded = false;
};

enum TQelDataFilesChange { qdfcFilesListChanged };

class TQelDataFiles
{
public:
    // APath: the data folder (empty for independent tables: no files);
    // AName: the table name.
    TQelDataFiles(TQelCustomTable* AOwner, const QString& APath, const QString& AName);
    TQelDataFiles(const TQelDataFiles&) = delete;
    TQelDataFiles& operator=(const TQelDataFiles&) = delete;

    TQelCustomTable* Owner() const { return FOwner; }
    // The first use scans the folder (see the .cpp).
    int Count();
    TQelDataFile* Files(int AIndex);
    int IndexOf(const TQelDataFile* AFile);
    bool IsAnyLoaded();
    const QString& Path() const { return FPath; }
    const QString& Name() const { return FName; }

    // Path + name + "yyyymmdd" of AFrom (nothing for 0) + ".dax".
    QString GenerateFileName(TDateTime AFrom) const;

    // Changes of the list sort it at once, or once at the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    TQelDataFile* Add(TDateTime AFrom);
    TQelDataFile* Insert(int AIndex, TDateTime AFrom);
    void Clear();

private:
    void EnsureScanned();
    void Changed();
    void Sort();

    TQelCustomTable* FOwner;
    QString FPath;
    QString FName;
    bool FScanned = false;
    std::vector<std::unique_ptr<TQelDataFile>> FFiles;
    int FUpdateCount = 0;
    bool FListChanged = false;
};

class TQelTableLoadOptions
{
public:
    explicit TQelTableLoadOptions(TQelCustomTable* AOwner)
        : FOwner(AOwner)
    {
    }

    TQelCustomTable* Owner() const { return FOwner; }
    bool Archives() const { return FArchives; }
    void SetArchives(bool AValue);
    const TDatePeriod& Period() const { return FPeriod; }
    void SetPeriod(const TDatePeriod& AValue);
    // Loading reads no files and no transactions.
    bool SkipLoad() const { return FSkipLoad; }
    void SetSkipLoad(bool AValue);
    // While updating, a setter that changes its value marks the options
    // changed; BeginUpdate at depth 0 clears the mark.
    void BeginUpdate();
    void EndUpdate();
    bool IsChanged() const { return FIsChanged; }

private:
    void Changed();

    TQelCustomTable* FOwner;
    bool FArchives = false;
    TDatePeriod FPeriod;
    bool FSkipLoad = false;
    int FUpdateCount = 0;
    bool FIsChanged = false;
};

struct TQelTableLoadState
{
    bool Archives = false;
    // A replayed transaction touched a record that is not loaded.
    bool HasTransactionsOverNonloadedRecords = false;
    bool TransactionsLoaded = false;
    bool HasSkippedArchiveRecords = false;
};

// The values a new database starts with.
struct TQelTableInitialValues
{
    QString DataBaseCaption;
    QString Modules;
    QString EmployeeID;
    QString EmployeeName;
    QString UserID;
    QString Login;
    QString Password;

    // The localized caption and employee name, "Recommended" modules,
    // employee and user "1", and the first user's login and password
    // (InitialLogin / InitialPassword).
    static TQelTableInitialValues Create();
};

// The first user's login and password of a new database. They are
// settings, not constants: the program's start-up reads them from its
// settings file (section "Settings", keys "FirstUserLogin" and
// "FirstUserPassword") with ReadInitialCredentials; until then, and for a
// key missing or empty, the single-character defaults hold. Nothing writes
// them back.
inline constexpr char16_t DefaultFirstUserLogin[] = u"1";
inline constexpr char16_t DefaultFirstUserPassword[] = u"1";
void SetInitialCredentials(const QString& ALogin, const QString& APassword);
void ReadInitialCredentials(const TIniFile& ASettings);
QString InitialLogin();
QString InitialPassword();

// Whether the current record's value of a field is left out of a knot
// document (table files, XML exchange): Null, a False Boolean, a required
// integer equal to 0.
bool IsValueNotWrittenToKnot(TQelField* AField);

// The name of a backup of a data file: AName + "_yyyymmdd_hhnn" of the GMT
// moment + AExtension (".dat", ".dax").
QString DataFileBackupName(const QString& AName, TDateTime AGMTMoment, const QString& AExtension);
// The GMT moment of the program clock (of the computer's clock, converted,
// while none is installed).
TDateTime GMTNow();
