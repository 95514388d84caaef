/*
 * Tests the engine's common helpers: date periods and their presets, localized captions and day
 * and month names, module dependency rules, enumerations, access item settings read from a knot,
 * file security resets and the notice sender. Tests whose result depends on today install a fixed
 * clock through TClockGuard, and Preset and PeriodText turn each period check into one comparison
 * of text. Guards that are stacked in one test leave the latest one's clock in force, and the end
 * of any guard leaves no clock provider at all.
 */
#include "engine/unQelCommon.h"

#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuNetworkServices.h"
#include "common/unDateTime.h"

#include "support/ActiveLanguage.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A clock that always reports the time it was built with, so the period presets give the same days
// on every run.
class TFixedClock : public IClockProvider
{
public:
    explicit TFixedClock(TDateTime ANow)
        : FNow(ANow)
    {
    }
    TDateTime Now() override { return FNow; }
    // Always 0: the fixed clock never advances.
    int64_t TickCount() override { return 0; }

private:
    TDateTime FNow;
};

// Installs a fixed clock for its own lifetime. The destructor installs no provider rather than the
// previous one, so when guards are nested, the end of any one of them clears the clock.
class TClockGuard
{
public:
    explicit TClockGuard(TDateTime ANow)
        : FClock(ANow)
    {
        // The provider keeps a pointer to the member clock, so the guard must outlive every call
        // that reads the time.
        SetClockProvider(&FClock);
    }
    ~TClockGuard() { SetClockProvider(nullptr); }

private:
    TFixedClock FClock;
};

// Fills a period for a preset kind through PeriodKindToPeriod and ignores its result. AGiven
// matters for kind 0, which returns the given period, or with AWithFinish false a period that ends
// on its start day.
TDatePeriod Preset(int AKind, const TDatePeriod& AGiven = {}, bool AWithFinish = true)
{
    TDatePeriod p;
    PeriodKindToPeriod(AKind, AWithFinish, AGiven, p);
    return p;
}

QString PeriodText(const TDatePeriod& APeriod)
{
    // A zero date stands for an unbounded side and prints as "open", so a period running up to
    // today reads "open - 17.01.2024".
    auto day = [](TDateTime d) { return d == 0 ? QStringLiteral("open") : DateToText(d); };
    return day(APeriod.Start) + QStringLiteral(" - ") + day(APeriod.Finish);
}

} // namespace

// Contains compares full date-time values, so the finish day's later hours are outside the period,
// and a zero start or finish bounds nothing on that side.
TEST(QelCommonTest, DatePeriods)
{
    const TDateTime jan10 = EncodeDate(2024, 1, 10);
    const TDatePeriod upTo = MakeDatePeriod(0, jan10);
    EXPECT_TRUE(upTo.Contains(EncodeDate(1900, 1, 1)));
    EXPECT_TRUE(upTo.Contains(jan10));
    EXPECT_FALSE(upTo.Contains(jan10 + 0.5)); // full values are compared
    EXPECT_FALSE(upTo.Contains(jan10 + 1));
    EXPECT_TRUE(upTo.IsInifinity());
    EXPECT_FALSE(upTo.IsFullInifinity());
    EXPECT_TRUE(TDatePeriod().IsFullInifinity());
    EXPECT_TRUE(TDatePeriod().Contains(-5));
    const TDatePeriod closed = MakeDatePeriod(jan10, jan10 + 2);
    EXPECT_FALSE(closed.IsInifinity());
    EXPECT_FALSE(closed.Contains(jan10 - 0.25));
    // Equal compares whole days only: 10.01 at 18:00 to 12.01 at about 02:24 equals 10.01 to
    // 12.01.
    EXPECT_TRUE(closed.Equal(MakeDatePeriod(jan10 + 0.75, jan10 + 2.1)));
    EXPECT_FALSE(closed.Equal(MakeDatePeriod(jan10 + 1, jan10 + 2)));

    const TDatePeriod cut = MakeDateTimePeriod(jan10 + 0.75, jan10 + 3.5).ToDatePeriod();
    EXPECT_EQ(cut.Start, jan10);
    EXPECT_EQ(cut.Finish, jan10 + 3);
    // Truncation goes toward zero, not down: -1.5 becomes -1.
    EXPECT_EQ(MakeDateTimePeriod(-1.5, 0).ToDatePeriod().Start, -1); // toward zero
}

// PeriodToHours counts whole minutes. It gives false, with hours set to 0, for a span under one
// minute and for an empty or reversed span.
TEST(QelCommonTest, PeriodToHours)
{
    const TDateTime t = EncodeDate(2024, 3, 1) + EncodeTime(10, 0, 0, 0);
    double hours = -1;
    EXPECT_TRUE(PeriodToHours(MakeDateTimePeriod(t, t + EncodeTime(1, 0, 0, 0)), hours));
    EXPECT_DOUBLE_EQ(hours, 1.0);
    EXPECT_TRUE(PeriodToHours(MakeDateTimePeriod(t, t + EncodeTime(0, 1, 59, 0)), hours));
    // One minute 59 seconds drops the seconds, which leaves 1/60 of an hour.
    EXPECT_DOUBLE_EQ(hours, 1.0 / 60);
    EXPECT_FALSE(PeriodToHours(MakeDateTimePeriod(t, t + EncodeTime(0, 0, 59, 0)), hours));
    // The false result also overwrites the 1/60 left by the call before.
    EXPECT_EQ(hours, 0);
    EXPECT_FALSE(PeriodToHours(MakeDateTimePeriod(t, t), hours));
    EXPECT_FALSE(PeriodToHours(MakeDateTimePeriod(t + 1, t), hours));
}

TEST(QelCommonTest, PeriodPresets)
{
    // 0.6 of the day is 14:24, so kinds that depend on the time of day see an afternoon.
    TClockGuard clock(EncodeDate(2024, 1, 17) + 0.6); // a Wednesday in January
    const struct
    {
        int Kind;
        const char* Expected;
    } cases[] = {
        { 1, "open - open" },
        { 10, "01.01.2023 - 31.12.2023" },
        { 15, "01.12.2023 - 31.12.2023" },
        { 18, "19.12.2023 - 17.01.2024" },
        { 20, "08.01.2024 - 17.01.2024" },
        { 24, "08.01.2024 - 14.01.2024" },
        { 25, "15.01.2024 - 17.01.2024" },
        { 26, "16.01.2024 - 17.01.2024" },
        { 27, "16.01.2024 - 16.01.2024" },
        { 28, "15.01.2024 - 15.01.2024" },
        { 29, "open - 17.01.2024" },
        { 30, "17.01.2024 - 17.01.2024" },
        { 31, "17.01.2024 - open" },
        { 40, "15.01.2024 - 21.01.2024" },
        { 50, "01.01.2024 - 31.01.2024" },
        { 60, "01.01.2024 - 31.12.2024" },
        { 70, "18.01.2024 - 18.01.2024" },
        { 71, "17.01.2024 - 18.01.2024" },
        { 72, "17.01.2024 - 19.01.2024" },
        { 73, "19.01.2024 - 19.01.2024" },
        { 74, "22.01.2024 - 28.01.2024" },
        { 78, "17.01.2024 - 26.01.2024" },
        { 80, "17.01.2024 - 15.02.2024" },
        { 83, "01.02.2024 - 29.02.2024" },
        { 88, "01.01.2025 - 31.12.2025" },
        { 999, "17.01.2024 - 17.01.2024" },
    };
    // The kind is streamed into the message, so a failure names the preset that differs.
    for (const auto& c : cases)
        EXPECT_EQ(PeriodText(Preset(c.Kind)), QString::fromUtf8(c.Expected)) << c.Kind;

    const TDatePeriod given = MakeDatePeriod(EncodeDate(2020, 5, 1), EncodeDate(2020, 5, 9));
    EXPECT_EQ(PeriodText(Preset(0, given, true)), QStringLiteral("01.05.2020 - 09.05.2020"));
    EXPECT_EQ(PeriodText(Preset(0, given, false)), QStringLiteral("01.05.2020 - 01.05.2020"));

    // Sunday and Monday are the edges of the week arithmetic.
    TClockGuard sunday(EncodeDate(2024, 1, 21));
    // On Sunday 21.01 the current week is still 15.01 to 21.01: a week runs from Monday through
    // the Sunday that ends it.
    EXPECT_EQ(PeriodText(Preset(24)), QStringLiteral("08.01.2024 - 14.01.2024"));
    EXPECT_EQ(PeriodText(Preset(40)), QStringLiteral("15.01.2024 - 21.01.2024"));
    // From 31.03.2023 the previous month is February (28 days) and the next is April (30 days).
    // The month shift keeps whole calendar months and does not overflow the day.
    TClockGuard march(EncodeDate(2023, 3, 31));
    EXPECT_EQ(PeriodText(Preset(15)), QStringLiteral("01.02.2023 - 28.02.2023"));
    EXPECT_EQ(PeriodText(Preset(83)), QStringLiteral("01.04.2023 - 30.04.2023"));
}

// The presets read today's date from the program clock when one is installed.
TEST(QelCommonTest, PresetsFollowTheProgramClock)
{
    TClockGuard clock(EncodeDate(2024, 1, 17) + 0.6);
    TDateTimeObject programClock;
    programClock.SetInaccuracy(0.5); // the corrected time is already the next day
    SetDateTimeObject(&programClock);
    // The corrected time is 17.01 plus 0.6 plus 0.5 days, which is 18.01 at 02:24, so today is the
    // 18th.
    const TDatePeriod today = Preset(30);
    // Removed before the check, because programClock is a local and its address must not stay
    // installed after the test.
    SetDateTimeObject(nullptr);
    EXPECT_EQ(PeriodText(today), QStringLiteral("18.01.2024 - 18.01.2024"));
}

TEST(QelCommonTest, PresetCaptionsAndNames)
{
    // The saved language is restored once the captions are checked, and EXPECT failures do not
    // return early, so the restore always runs.
    const uint16_t saved = Localization().ActiveLanguage();
    Localization().SetActiveLanguage(LangRussian);
    EXPECT_EQ(PeriodKindCaption(24), QStringLiteral("На прошлой неделе"));
    EXPECT_EQ(PeriodKindCaption(31), QStringLiteral("Все, начиная с сегодня"));
    // Kind 5 has no caption and gives an empty string.
    EXPECT_EQ(PeriodKindCaption(5), QString());
    Localization().SetActiveLanguage(LangEnglishUS);
    EXPECT_EQ(PeriodKindCaption(72), QStringLiteral("Today, tomorrow, and the day after tomorrow"));
    Localization().SetActiveLanguage(saved);
    // There are 26 kinds, starting at 0 and ending at 88.
    EXPECT_EQ(PeriodKinds().size(), 26u);
    EXPECT_EQ(PeriodKinds().front(), 0);
    EXPECT_EQ(PeriodKinds().back(), 88);

    // The arrays follow the language in force at each use, whichever was
    // in force at the first.
    for (const uint16_t language : { LangRussian, LangEnglishUS, LangRussian }) {
        SCOPED_TRACE(language);
        const TActiveLanguage active(language);
        const bool russian = language == LangRussian;
        EXPECT_EQ(WeekDayNames().size(), 7);
        EXPECT_EQ(ShortWeekDayNames().size(), 7);
        EXPECT_EQ(MonthNames().size(), 12);
        EXPECT_EQ(MonthNamesGenitive().size(), 12);
        // The indexes are zero-based and the week starts on Monday: index 2 is Wednesday, index 6
        // is Sunday, month 11 is December and genitive month 2 is March.
        EXPECT_EQ(WeekDayNames().at(2), russian ? QStringLiteral("Среда") : QStringLiteral("Wednesday"));
        EXPECT_EQ(ShortWeekDayNames().at(6), russian ? QStringLiteral("Вс") : QStringLiteral("Sun"));
        EXPECT_EQ(MonthNames().at(11), russian ? QStringLiteral("Декабрь") : QStringLiteral("December"));
        EXPECT_EQ(MonthNamesGenitive().at(2), russian ? QStringLiteral("марта") : QStringLiteral("March"));
    }
}

// A rule is active when every module of Need is enabled and at least one of NeedAny is.
// CalcNeededModules lists each module of both lists that is not enabled, even when one of NeedAny
// already is: with 8 enabled it still names 7.
TEST(QelCommonTest, ModuleDepending)
{
    TModuleDepending rule;
    rule.NeedModule(3);
    rule.FNeedAny = { 7, 8 };
    EXPECT_TRUE(rule.ActiveForEnabledModules({ 3, 8 }));
    EXPECT_FALSE(rule.ActiveForEnabledModules({ 3 }));
    EXPECT_FALSE(rule.ActiveForEnabledModules({ 7, 8 }));
    EXPECT_EQ(rule.CalcNeededModules({ 8 }), QList<int>({ 3, 7 }));
    EXPECT_EQ(rule.CalcNeededModules({}), QList<int>({ 3, 7, 8 }));
    EXPECT_EQ(rule.CalcNeededModules({ 3, 7 }), QList<int>({ 8 }));

    // NeedModule appends without a check, so 3 appears twice. Add appends only the values that are
    // missing, so it adds 4 and 9 but not 3 or 8.
    rule.NeedModule(3);
    EXPECT_EQ(rule.Need(), QList<int>({ 3, 3 }));
    TModuleDepending other;
    other.FNeed = { 3, 4 };
    other.FNeedAny = { 8, 9 };
    rule.Add(other);
    EXPECT_EQ(rule.Need(), QList<int>({ 3, 3, 4 }));
    EXPECT_EQ(rule.NeedAny(), QList<int>({ 7, 8, 9 }));
    TModuleDepending copy;
    copy.Assign(other);
    EXPECT_EQ(copy.Need(), other.Need());
    EXPECT_EQ(copy.NeedAny(), other.NeedAny());

    TModuleDepending none;
    // A rule with both lists empty is active with no module enabled.
    EXPECT_TRUE(none.ActiveForEnabledModules({}));
}

TEST(QelCommonTest, Enumerations)
{
    TEnum e;
    TEnumItem* suite = e.Add(1, 5, "Suite", EnumItemOption(cioSeparatorBefore));
    EXPECT_EQ(suite->ImageIndex(), 5);
    EXPECT_TRUE(suite->Active());
    suite->SetCustomCaption("Люкс");
    EXPECT_EQ(e.ItemByCaption("Люкс"), suite);
    EXPECT_EQ(e.ItemByCaption("Suite"), nullptr);
    // ItemByCaption is case-sensitive and looks only at the current caption, so neither the
    // initial caption nor a lower-case one matches.
    EXPECT_EQ(e.ItemByCaption("люкс"), nullptr);

    TEnumItem* group = e.Insert(0, 1, -1, "Group");
    group->SetUnion({ 1, 2 });
    EXPECT_EQ(e.Item(0), group);
    // Group and suite share ID 1, but ItemByID passes over union items and returns the suite.
    EXPECT_EQ(e.ItemByID(1), suite); // unions are skipped
    EXPECT_EQ(e.ItemByID(7), nullptr);
    // Both out-of-range indexes append: Double ends up at 2 and Single at 3.
    e.Insert(-1, 2, -1, "Double");
    e.Insert(99, 3, -1, "Single");
    EXPECT_EQ(e.Count(), 4);
    EXPECT_EQ(e.Item(3)->Caption(), QStringLiteral("Single"));

    // NeedModuleDepending creates the rule on first use. An item with no rule, like the group, is
    // active for any set of modules.
    suite->NeedModuleDepending().NeedModule(4);
    EXPECT_FALSE(suite->ActiveForEnabledModules({}));
    EXPECT_TRUE(suite->ActiveForEnabledModules({ 4 }));
    EXPECT_TRUE(group->ActiveForEnabledModules({}));

    TEnum copy;
    // Assign drops what the target held, so "old" is gone and the count is 4.
    copy.Add(9, 9, "old");
    copy.Assign(e);
    ASSERT_EQ(copy.Count(), 4);
    TEnumItem* copied = copy.Item(1);
    EXPECT_NE(copied, suite);
    EXPECT_EQ(copied->Caption(), QStringLiteral("Люкс"));
    EXPECT_EQ(copied->InitialCaption(), QStringLiteral("Suite"));
    EXPECT_EQ(copied->Options(), EnumItemOption(cioSeparatorBefore));
    ASSERT_NE(copied->ModuleDepending(), nullptr);
    EXPECT_NE(copied->ModuleDepending(), suite->ModuleDepending()); // a deep copy
    // A change to the source's rule after the copy must not reach the copied rule.
    suite->ModuleDepending()->NeedModule(5);
    EXPECT_EQ(copied->ModuleDepending()->Need(), QList<int>({ 4 }));
    EXPECT_TRUE(copy.Item(0)->IsUnion());
    EXPECT_EQ(copy.Item(0)->UnionIDs(), QList<int>({ 1, 2 }));
    EXPECT_EQ(copy.Item(2)->ModuleDepending(), nullptr);

    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
}

// LoadFromKnot sets every field from the knot. Values set before the load, such as the mark and
// the execution days, come back as defaults when the knot has no attribute for them.
TEST(QelCommonTest, AccessItemAdditsFromKnot)
{
    TAccessItemAddits addits;
    addits.SetMarkOnly("old");
    addits.SetExecutionDaysAfter(9);
    auto knot = TKnot::CreateEx(QStringLiteral("Item"));
    knot->WriteStr("UO", "1");
    knot->WriteStr("EB", "x");
    knot->WriteStr("OrMarks", "A,B");
    knot->WriteStr("LM", "-3");
    knot->WriteStr("ExceptMark", "m1");
    addits.LoadFromKnot(*knot);
    EXPECT_TRUE(addits.OwnerOnly());
    EXPECT_EQ(addits.ExecutionDaysBefore(), 0);
    // The comma-separated text becomes two IDs.
    EXPECT_EQ(addits.OrMarks(), TIDs({ "A", "B" }));
    EXPECT_EQ(addits.CreateDateOnly(), -3);
    EXPECT_EQ(addits.ExceptMark(), QStringLiteral("m1"));
    // Absent attributes give the defaults: every field is overwritten.
    EXPECT_EQ(addits.MarkOnly(), QString());
    EXPECT_EQ(addits.ExecutionDaysAfter(), 0);
    EXPECT_FALSE(addits.ExecutionPeriod());

    // A second load from an empty knot clears OwnerOnly and OrMarks, which the first load set.
    auto empty = TKnot::CreateEx(QStringLiteral("Item"));
    addits.LoadFromKnot(*empty);
    EXPECT_FALSE(addits.OwnerOnly());
    EXPECT_TRUE(addits.OrMarks().isEmpty());
}

TEST(QelCommonTest, ReadProtectedFile)
{
    try {
        throw EReadProtectedFile(QStringLiteral("Invalid file structure"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.ClassName(), QStringLiteral("EReadProtectedFile"));
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid file structure"));
    }
}

TEST(QelCommonTest, ResetFileSecurityMakesGroupShared)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("Table.dat");
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    // The file starts at 0606, so the check sees both the group bits added and the others' bits
    // removed: the result is 0660.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0606), 0);
    ResetFileSecurity(file);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    // A link is not followed: its target keeps its mode.
    const QString target = dir.filePath("target");
    ASSERT_TRUE(WriteWholeFile(target, "y"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    const QString link = dir.filePath("link");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // The log starts only after the first reset, so it holds just the lines of the link and of the
    // missing file.
    TLog& log = TLog::CreateMajor(dir.filePath(QStringLiteral("log.txt")), 0, 0);
    const QString logFile = log.FileName();
    ResetFileSecurity(link);
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The link's target keeps 0600, which shows that the reset did not follow the link.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A missing file: two tries, then one error line and no exception.
    ResetFileSecurity(dir.filePath("missing"));
    // FreeGlobalLog ends the log before its file is read back.
    FreeGlobalLog();
    const QString text = QString::fromUtf8(ReadWholeFile(logFile));
    // The link and the missing file each leave an error line that ends with the system's error
    // number.
    EXPECT_TRUE(
        text.contains(QStringLiteral(";E;SetNamedSecurityInfo ") + link + QStringLiteral(": error 40")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral(";E;SetNamedSecurityInfo ") + dir.filePath("missing") + QStringLiteral(": error 2")));
}

// The engine reaches the web only through the network services; without
// them a notice with a host configured is not sent, and the log says so.
TEST(QelCommonTest, WithoutNetworkServicesNoNoticeGoesOut)
{
    // Precondition: this test binary installs no network services.
    ASSERT_EQ(NetworkServices(), nullptr);
    TTestLog log;
    SetInformNotificationHost(QStringLiteral("notices.example"));
    SendInformNotification(QStringLiteral("S"), QStringLiteral("T"));
    // The host is cleared so that later tests see none configured.
    SetInformNotificationHost(QString());
    EXPECT_EQ(
        log.Lines(), QStringList({ "I;InformNotification.NotSent: the program has no network services" }));
}
