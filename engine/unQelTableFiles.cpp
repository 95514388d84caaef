#include "engine/unQelTableFiles.h"

#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTransactions.h"

#include <QBuffer>
#include <QDateTime>
#include <QtEndian>
#include <algorithm>

namespace {

inline constexpr TLocalizedText SMyDataBase { u"My Data Base", u"Моя база данных" };
inline constexpr TLocalizedText SInitialEmployeeName { u"Smith J.", u"Директоров А.А." };

QString GInitialLogin = QStringLiteral("1");
QString GInitialPassword = QStringLiteral("1");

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
    : FOwner(AOwner), FLocalPath(WithTrailingSlash(ALocalPath)), FName(AName)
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
    : FOwner(AOwner), FPath(WithTrailingSlash(APath)), FName(AName)
{
}

void TQelDataFiles::EnsureScanned()
{
    if (FScanned)
        return;
    FScanned = true;
    if (FPath.isEmpty())
        return;
    const QStringList names = DefaultFileSystem().ListFolder(FPath.chopped(1), FName + QStringLiteral("*.dax"));
    BeginUpdate();
    for (const QString& fileName : names) {
        const QString base = fileName.left(fileName.size() - 4);
        const QStringView rest = QStringView(base).mid(FName.size());
        if (rest.isEmpty()) {
            Add(0);
        } else if (rest.size() == 8) {
            TDateTime date = 0;
            if (TryEncodeDate(DigitsValue(rest.mid(0, 4)), DigitsValue(rest.mid(4, 2)), DigitsValue(rest.mid(6, 2)), date))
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
    std::stable_sort(FFiles.begin(), FFiles.end(), [](const auto& a, const auto& b) { return a->From() < b->From(); });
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
    QDateTime local = DateTimeToQDateTime(Now());
    local.setTimeSpec(Qt::LocalTime);
    QDateTime utc = local.toUTC();
    utc.setTimeSpec(Qt::LocalTime);
    return QDateTimeToDateTime(utc);
}

