/*
 * Shared helpers of the engine: localized captions and names, conversion of a period kind into
 * dates around the program clock's today, hours of a time span, module requirements of rules and
 * enumeration items, enumerations owning their items, access conditions read from a knot, a file
 * permission reset, and notices sent over HTTPS to a configured host. Texts come as English and
 * Russian pairs and are picked through GetLocalizedString at each use, so the language in force
 * then decides. The notice host is the one value guarded by a mutex.
 */
#include "engine/unQelCommon.h"

#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuNetworkServices.h"

#include <QDate>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace {

// The UI texts of this unit in the active language.
QString Loc(const char16_t* AEnglish, const char16_t* ARussian)
{
    // Builds a TLocalizedText from the pair and localizes it at each call.
    return GetLocalizedString(TLocalizedText { AEnglish, ARussian });
}

// Today's date of the program clock.
QDate ProgramToday()
{
    return DateTimeToQDate(ProgramClockDate());
}

TDateTime D(const QDate& ADate)
{
    return QDateToDateTime(ADate);
}

QDate FirstOfMonth(const QDate& ADate)
{
    return QDate(ADate.year(), ADate.month(), 1);
}

QDate LastOfMonth(const QDate& ADate)
{
    // daysInMonth gives the last day, e.g. February 2024 ends on the 29th.
    return QDate(ADate.year(), ADate.month(), ADate.daysInMonth());
}

struct TPeriodKindText
{
    int Kind;
    TLocalizedText Text;
};

// The order here is the order PeriodKinds gives; the Kind codes are the cases of
// PeriodKindToPeriod, where a kind without a case gives today to today.
const TPeriodKindText PeriodKindTexts[] = {
    { 0, { u"Select...", u"Выбрать..." } },
    { 1, { u"All", u"Все данные" } },
    { 10, { u"Last year", u"В прошлом году" } },
    { 15, { u"Last month", u"В прошлом месяце" } },
    { 18, { u"Last 30 days", u"Последние 30 дней" } },
    { 20, { u"Last 10 days", u"Последние 10 дней" } },
    { 24, { u"Last week", u"На прошлой неделе" } },
    { 25, { u"Today, yesterday and the day before yesterday", u"Сегодня, вчера и позавчера" } },
    { 26, { u"Today and yesterday", u"Сегодня и вчера" } },
    { 27, { u"Yesterday", u"Вчера" } },
    { 28, { u"The day before yesterday", u"Позавчера" } },
    { 29, { u"All till today", u"Все вплоть до сегодня" } },
    { 30, { u"Today", u"Сегодня" } },
    { 31, { u"All from today", u"Все, начиная с сегодня" } },
    { 40, { u"This week", u"На этой неделе" } },
    { 50, { u"This month", u"В этом месяце" } },
    { 60, { u"This year", u"В этом году" } },
    { 70, { u"Tomorrow", u"Завтра" } },
    { 71, { u"Today and tomorrow", u"Сегодня и завтра" } },
    { 72, { u"Today, tomorrow, and the day after tomorrow", u"Сегодня, завтра и послезавтра" } },
    { 73, { u"The day after tomorrow", u"Послезавтра" } },
    { 74, { u"Next week", u"На следующей неделе" } },
    { 78, { u"Next 10 days", u"Ближайшие 10 дней" } },
    { 80, { u"Next 30 days", u"Ближайшие 30 дней" } },
    { 83, { u"Next month", u"В следующем месяце" } },
    { 88, { u"Next year", u"В следующем году" } },
};

// A list of names in both languages, each split once; a use gets the one
// of the interface's language in force then.
class TNamesOfBothLanguages
{
public:
    // Both lists are split once, on CR LF; the text pointers are kept for the language test at
    // each use.
    TNamesOfBothLanguages(const char16_t* AEnglish, const char16_t* ARussian)
        : FEnglish(AEnglish)
        , FRussian(ARussian)
        , FEnglishNames(QString::fromUtf16(AEnglish).split(QStringLiteral("\r\n")))
        , FRussianNames(QString::fromUtf16(ARussian).split(QStringLiteral("\r\n")))
    {
    }
    const QStringList& InForce() const
    {
        // The language is found by localizing the same pair and comparing with the Russian text:
        // equal means Russian, anything else English.
        return Loc(FEnglish, FRussian) == QStringView(FRussian) ? FRussianNames : FEnglishNames;
    }

private:
    const char16_t* FEnglish;
    const char16_t* FRussian;
    QStringList FEnglishNames;
    QStringList FRussianNames;
};

TNamesOfBothLanguages NamesFromText(const char16_t* AEnglish, const char16_t* ARussian)
{
    return TNamesOfBothLanguages(AEnglish, ARussian);
}

} // namespace

// ---------------------------------------------------------------------------
// Periods

bool TDatePeriod::Contains(TDateTime ADate) const
{
    // 0 marks an open end, so both ends 0 contain every date; both ends are inclusive.
    return (Start == 0 || Start <= ADate) && (Finish == 0 || ADate <= Finish);
}

bool TDatePeriod::Equal(const TDatePeriod& AOther) const
{
    // Only the date parts are compared; times of day are ignored.
    return DateOf(Start) == DateOf(AOther.Start) && DateOf(Finish) == DateOf(AOther.Finish);
}

TDatePeriod TDateTimePeriod::ToDatePeriod() const
{
    // std::trunc drops the time of day, e.g. 45000.75 becomes 45000.
    return MakeDatePeriod(std::trunc(Start), std::trunc(Finish));
}

TDatePeriod MakeDatePeriod(TDateTime AStart, TDateTime AFinish)
{
    TDatePeriod p;
    p.Start = AStart;
    p.Finish = AFinish;
    return p;
}

TDateTimePeriod MakeDateTimePeriod(TDateTime AStart, TDateTime AFinish)
{
    TDateTimePeriod p;
    p.Start = AStart;
    p.Finish = AFinish;
    return p;
}

QString PeriodKindCaption(int AKind)
{
    for (const auto& t : PeriodKindTexts) {
        if (t.Kind == AKind)
            return GetLocalizedString(t.Text);
    }
    // An unknown kind gives an empty caption.
    return QString();
}

const std::vector<int>& PeriodKinds()
{
    // Built once, at the first call.
    static const std::vector<int> kinds = [] {
        std::vector<int> k;
        for (const auto& t : PeriodKindTexts)
            k.push_back(t.Kind);
        return k;
    }();
    return kinds;
}

void PeriodKindToPeriod(int AKind, bool AWithFinish, const TDatePeriod& AGivenPeriod, TDatePeriod& APeriod)
{
    // Kind 0 takes the given period; without a finish, both ends are the given start.
    if (AKind == 0) {
        APeriod.Start = AGivenPeriod.Start;
        APeriod.Finish = AWithFinish ? AGivenPeriod.Finish : AGivenPeriod.Start;
        return;
    }
    const QDate today = ProgramToday();
    const int dow = today.dayOfWeek(); // Monday = 1 .. Sunday = 7
    QDate start = today;
    QDate finish = today;
    bool openStart = false;
    bool openFinish = false;
    switch (AKind) {
    case 1:
        openStart = openFinish = true;
        break;
    case 10:
        start = QDate(today.year() - 1, 1, 1);
        finish = QDate(today.year() - 1, 12, 31);
        break;
    case 15:
        // addMonths comes first, so from 31 March it lands in February and FirstOfMonth gives 1
        // February.
        start = FirstOfMonth(today.addMonths(-1));
        finish = LastOfMonth(start);
        break;
    case 18:
        // Today counts, so 30 days start 29 days back and 10 days start 9 back.
        start = today.addDays(-29);
        break;
    case 20:
        start = today.addDays(-9);
        break;
    case 24:
        // Last week runs Monday to Sunday before this week; on Wednesday (dow 3) it starts 9 days
        // back and ends 3 days back.
        start = today.addDays(-(dow + 6));
        finish = today.addDays(-dow);
        break;
    case 25:
        start = today.addDays(-2);
        break;
    case 26:
        start = today.addDays(-1);
        break;
    case 27:
        start = finish = today.addDays(-1);
        break;
    case 28:
        start = finish = today.addDays(-2);
        break;
    case 29:
        openStart = true;
        break;
    case 30:
        break;
    case 31:
        openFinish = true;
        break;
    case 40:
        // Monday of this week is 1 - dow days away, e.g. Sunday (7) goes back 6.
        start = today.addDays(1 - dow);
        finish = start.addDays(6);
        break;
    case 50:
        start = FirstOfMonth(today);
        finish = LastOfMonth(today);
        break;
    case 60:
        start = QDate(today.year(), 1, 1);
        finish = QDate(today.year(), 12, 31);
        break;
    case 70:
        start = finish = today.addDays(1);
        break;
    case 71:
        finish = today.addDays(1);
        break;
    case 72:
        finish = today.addDays(2);
        break;
    case 73:
        start = finish = today.addDays(2);
        break;
    case 74:
        // Next Monday is 8 - dow days ahead, e.g. from Friday (5) 3 days.
        start = today.addDays(8 - dow);
        finish = start.addDays(6);
        break;
    case 78:
        finish = today.addDays(9);
        break;
    case 80:
        finish = today.addDays(29);
        break;
    case 83:
        start = FirstOfMonth(today.addMonths(1));
        finish = LastOfMonth(start);
        break;
    case 88:
        start = QDate(today.year() + 1, 1, 1);
        finish = QDate(today.year() + 1, 12, 31);
        break;
    // Unknown kinds keep both ends at today.
    default:
        break;
    }
    // Open ends are stored as 0, which Contains treats as unbounded.
    APeriod.Start = openStart ? 0 : D(start);
    APeriod.Finish = openFinish ? 0 : D(finish);
}

bool PeriodToHours(const TDateTimePeriod& APeriod, double& AHours)
{
    AHours = 0;
    // A zero or negative span gives false with AHours 0.
    if (!(APeriod.Start < APeriod.Finish))
        return false;
    // Whole minutes, counted on the millisecond-rounded difference so that
    // 10:00 to 11:00 is 60 minutes and not 59.999...
    const double msecs = std::nearbyint((APeriod.Finish - APeriod.Start) * MSecsPerDay);
    if (!std::isfinite(msecs))
        return false;
    // Parts of a minute are dropped, e.g. 90.5 minutes count as 90, giving 1.5 hours; under one
    // minute gives false.
    const double minutes = std::floor(msecs / 60000.0);
    if (minutes < 1)
        return false;
    AHours = minutes / 60.0;
    return true;
}

// ---------------------------------------------------------------------------
// Module rules and enumerations

void TModuleDepending::NeedModule(int AModule)
{
    // Appends without checking for duplicates, unlike Add.
    FNeed.append(AModule);
}

void TModuleDepending::Add(const TModuleDepending& ASource)
{
    // Merges both lists, adding only codes not already present.
    for (int code : ASource.FNeed) {
        if (!FNeed.contains(code))
            FNeed.append(code);
    }
    for (int code : ASource.FNeedAny) {
        if (!FNeedAny.contains(code))
            FNeedAny.append(code);
    }
}

void TModuleDepending::Assign(const TModuleDepending& ASource)
{
    FNeed = ASource.FNeed;
    FNeedAny = ASource.FNeedAny;
}

// Every FNeed module must be enabled and, when FNeedAny has entries, at least one of them; FNeed
// {2}, FNeedAny {5, 7} with {2, 7} enabled is active.
bool TModuleDepending::ActiveForEnabledModules(const QList<int>& AEnabledModules) const
{
    for (int code : FNeed) {
        if (!AEnabledModules.contains(code))
            return false;
    }
    if (FNeedAny.isEmpty())
        return true;
    return std::any_of(
        FNeedAny.begin(), FNeedAny.end(), [&](int code) { return AEnabledModules.contains(code); });
}

QList<int> TModuleDepending::CalcNeededModules(const QList<int>& AEnabledModules) const
{
    QList<int> result;
    // Lists each required or alternative code not enabled; a code found twice in the lists appears
    // twice.
    for (int code : FNeed + FNeedAny) {
        if (!AEnabledModules.contains(code))
            result.append(code);
    }
    return result;
}

TModuleDepending& TEnumItem::NeedModuleDepending()
{
    // The rule is created at the first request and owned by the item.
    if (!FModuleDepending)
        FModuleDepending = std::make_unique<TModuleDepending>();
    return *FModuleDepending;
}

void TEnumItem::SetUnion(const QList<int>& AUnionIDs)
{
    FIsUnion = true;
    FUnionIDs = AUnionIDs;
}

void TEnumItem::Assign(const TEnumItem& ASource)
{
    if (&ASource == this)
        return;
    FID = ASource.FID;
    FImageIndex = ASource.FImageIndex;
    FInitialCaption = ASource.FInitialCaption;
    FCustomCaption = ASource.FCustomCaption;
    FActive = ASource.FActive;
    // The source's module rule is copied into a new object, so the two items never share one.
    if (ASource.FModuleDepending) {
        FModuleDepending = std::make_unique<TModuleDepending>();
        FModuleDepending->Assign(*ASource.FModuleDepending);
    } else {
        FModuleDepending.reset();
    }
    FOptions = ASource.FOptions;
    FIsUnion = ASource.FIsUnion;
    FUnionIDs = ASource.FUnionIDs;
}

bool TEnumItem::ActiveForEnabledModules(const QList<int>& AEnabledModules) const
{
    // An item without a module rule is active for any set of modules.
    return !FModuleDepending || FModuleDepending->ActiveForEnabledModules(AEnabledModules);
}

TEnum::~TEnum()
{
    // Clear destroys the owned items.
    Clear();
}

TEnumItem* TEnum::Add(int AID, int AImageIndex, const QString& ACaption, TEnumItemOptions AOptions)
{
    return Insert(-1, AID, AImageIndex, ACaption, AOptions);
}

TEnumItem* TEnum::Insert(
    int AIndex, int AID, int AImageIndex, const QString& ACaption, TEnumItemOptions AOptions)
{
    auto item = std::make_unique<TEnumItem>();
    item->FID = AID;
    item->FImageIndex = AImageIndex;
    // The caption is stored through LocalizeRussianText; the custom caption stays untouched.
    item->FInitialCaption = LocalizeRussianText(ACaption);
    item->FOptions = AOptions;
    TEnumItem* result = item.get();
    // A negative or too large index appends, e.g. index 5 on three items adds a fourth.
    if (AIndex < 0 || AIndex >= Count())
        FItems.push_back(std::move(item));
    else
        FItems.insert(FItems.begin() + AIndex, std::move(item));
    return result;
}

void TEnum::Clear()
{
    while (!FItems.empty())
        FItems.pop_back();
}

void TEnum::Assign(const TEnum& ASource)
{
    if (&ASource == this)
        return;
    // The items are rebuilt as deep copies; none is shared with the source.
    Clear();
    for (const auto& source : ASource.FItems) {
        auto item = std::make_unique<TEnumItem>();
        item->Assign(*source);
        FItems.push_back(std::move(item));
    }
}

TEnumItem* TEnum::ItemByID(int AID) const
{
    for (const auto& item : FItems) {
        // Union items are skipped; the first plain item with the ID wins.
        if (!item->FIsUnion && item->FID == AID)
            return item.get();
    }
    return nullptr;
}

TEnumItem* TEnum::ItemByCaption(const QString& ACaption) const
{
    for (const auto& item : FItems) {
        // The first item whose shown caption matches exactly wins, union items included.
        if (item->Caption() == ACaption)
            return item.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Access right conditions

void TAccessItemAddits::LoadFromKnot(const TKnot& AKnot)
{
    // An absent key gives the default: false, 0 or an empty text.
    FOwnerOnly = AKnot.ReadBool(u"UO", false);
    FCreateDateOnly = AKnot.ReadInt(u"LM", 0);
    FExecutionPeriod = AKnot.ReadBool(u"EP", false);
    FExecutionDaysBefore = AKnot.ReadInt(u"EB", 0);
    FExecutionDaysAfter = AKnot.ReadInt(u"EA", 0);
    FMarkOnly = AKnot.ReadStr(u"MarkOnly");
    FExceptMark = AKnot.ReadStr(u"ExceptMark");
    FOrMarks = CommaTextToIDs(AKnot.ReadStr(u"OrMarks"));
}

// ---------------------------------------------------------------------------
// Names

const QStringList& WeekDayNames()
{
    // The lists are built once; the language is chosen at each call.
    static const TNamesOfBothLanguages names
        = NamesFromText(u"Monday\r\nTuesday\r\nWednesday\r\nThursday\r\nFriday\r\nSaturday\r\nSunday",
            u"Понедельник\r\nВторник\r\nСреда\r\nЧетверг\r\nПятница\r\nСуббота\r\nВоскресенье");
    return names.InForce();
}

const QStringList& ShortWeekDayNames()
{
    static const TNamesOfBothLanguages names = NamesFromText(
        u"Mon\r\nTue\r\nWed\r\nThu\r\nFri\r\nSat\r\nSun", u"Пн\r\nВт\r\nСр\r\nЧт\r\nПт\r\nСб\r\nВс");
    return names.InForce();
}

const QStringList& MonthNames()
{
    static const TNamesOfBothLanguages names = NamesFromText(
        u"January\r\nFebruary\r\nMarch\r\nApril\r\nMay\r\nJune\r\nJuly\r\nAugust\r\nSeptember\r\nOctober\r\n"
        u"November\r\nDecember",
        u"Январь\r\nФевраль\r\nМарт\r\nАпрель\r\nМай\r\nИюнь\r\nИюль\r\nАвгуст\r\nСентябрь\r\nОктябрь\r\n"
        u"Ноябрь\r\nДекабрь");
    return names.InForce();
}

const QStringList& MonthNamesGenitive()
{
    // English has no genitive form, so its list equals the nominative one.
    static const TNamesOfBothLanguages names = NamesFromText(
        u"January\r\nFebruary\r\nMarch\r\nApril\r\nMay\r\nJune\r\nJuly\r\nAugust\r\nSeptember\r\nOctober\r\n"
        u"November\r\nDecember",
        u"января\r\nфевраля\r\nмарта\r\nапреля\r\nмая\r\nиюня\r\nиюля\r\nавгуста\r\nсентября\r\nоктября\r\n"
        u"ноября\r\nдекабря");
    return names.InForce();
}

// ---------------------------------------------------------------------------
// Files

namespace {

// 0 on success, else the error code.
int MakeGroupShared(const QByteArray& APath)
{
    struct stat st;
    // lstat does not follow a symbolic link, so the link itself is examined.
    if (::lstat(APath.constData(), &st) != 0)
        return errno;
    // A link planted in a shared folder must not redirect the change.
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    // Sets the mode to read and write for owner and group only, 0660, replacing every other
    // permission bit.
    if (::chmod(APath.constData(), S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) != 0)
        return errno;
    return 0;
}

} // namespace

void ResetFileSecurity(const QString& AFileName)
{
    const QByteArray path = EncodeFileName(AFileName);
    if (MakeGroupShared(path) == 0)
        return;
    // One retry after 550 ms; only a failing retry is logged, with its errno value.
    QThread::msleep(550);
    const int error = MakeGroupShared(path);
    if (error != 0)
        WriteLogError(QStringLiteral("SetNamedSecurityInfo ") + ShownPath(AFileName)
            + QStringLiteral(": error ") + QString::number(error));
}

// ---------------------------------------------------------------------------
// Notices to the maker's server

namespace {

// Guards gInformHost, which is written and read from any thread.
QMutex gInformLock;
QString gInformHost;

// application/x-www-form-urlencoded: unreserved characters stay, a space
// becomes "+", everything else is %XX of its UTF-8 bytes.
QString FormUrlEncode(const QString& text)
{
    // Unreserved characters and the space stay as they are, then spaces become "+", e.g. "a b&c"
    // becomes "a+b%26c".
    QString result = QString::fromLatin1(QUrl::toPercentEncoding(text, " "));
    result.replace(QLatin1Char(' '), QLatin1Char('+'));
    return result;
}

} // namespace

void SetInformNotificationHost(const QString& host)
{
    QMutexLocker lock(&gInformLock);
    // Trimmed, so a host of blanks counts as none.
    gInformHost = host.trimmed();
}

QString InformNotificationHost()
{
    QMutexLocker lock(&gInformLock);
    return gInformHost;
}

QString InformNotificationURL(const QString& source, const QString& text)
{
    const QString host = InformNotificationHost();
    // Without a host there is no URL.
    if (host.isEmpty())
        return {};
    return QStringLiteral("https://") + host + QStringLiteral("/inform.php?source=") + FormUrlEncode(source)
        + QStringLiteral("&text=") + FormUrlEncode(text);
}

void SendInformNotification(const QString& source, const QString& text)
{
    // A missing host or missing network services is logged, and nothing is sent.
    if (InformNotificationHost().isEmpty()) {
        WriteLog(QStringLiteral("InformNotification.NotSent: no notice host is configured"));
        return;
    }
    INetworkServices* network = NetworkServices();
    if (!network) {
        WriteLog(QStringLiteral("InformNotification.NotSent: the program has no network services"));
        return;
    }
    WriteLogWarning(QStringLiteral("InformNotification.Begin"));
    // Exception and std::exception failures are logged and not passed on; the End line is written
    // after either.
    try {
        network->Get(InformNotificationURL(source, text));
    } catch (const Exception& e) {
        WriteLogException(QStringLiteral("InformNotification"), e);
    } catch (const std::exception& e) {
        WriteLogError(QStringLiteral("InformNotification, Exception: ") + QString::fromUtf8(e.what()));
    }
    WriteLogWarning(QStringLiteral("InformNotification.End"));
}
