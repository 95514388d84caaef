// The small types the table engine, the hotel model and the user interface
// share: record identifiers and lists of them, date periods, the value lists
// of enumeration fields, the module rule of an item, the extra conditions of
// an access right and the exception of unreadable data files; and the free
// functions that give identifiers, names and date presets. Passwords are in
// engine/unQelPasswords.h and the value formats (phones, money, parsing,
// sort keys, durations) in engine/unQelValueFormats.h, both included here.
//
// Not thread-safe: used on the user interface thread. The identifier hash is
// pure and may be called from any thread.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuSysUtils.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelIDs.h"
#include "engine/unQelMoney.h"
#include "engine/unQelPasswords.h"
#include "engine/unQelValueFormats.h"
#include "engine/unQelVariants.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TKnot;

// ---------------------------------------------------------------------------
// Periods

// Dates as whole day numbers; 0 in a bound means that side is open.
struct TDatePeriod
{
    TDateTime Start = 0;
    TDateTime Finish = 0;

    // (Start = 0 or Start <= ADate) and (Finish = 0 or ADate <= Finish),
    // comparing the full values.
    bool Contains(TDateTime ADate) const;
    // Both bounds on the same calendar days.
    bool Equal(const TDatePeriod& AOther) const;
    bool IsFullInifinity() const { return Start == 0 && Finish == 0; }
    bool IsInifinity() const { return Start == 0 || Finish == 0; }
};

struct TDateTimePeriod
{
    TDateTime Start = 0;
    TDateTime Finish = 0;

    // Both bounds with the time of day cut off (toward zero).
    TDatePeriod ToDatePeriod() const;
};

TDatePeriod MakeDatePeriod(TDateTime AStart, TDateTime AFinish);
TDateTimePeriod MakeDateTimePeriod(TDateTime AStart, TDateTime AFinish);

// One flag per day of the week, Monday first.
using TWeekDays = std::array<bool, 7>;

// The caption of a date-period preset ("" for an unknown code).
QString PeriodKindCaption(int AKind);
// The period of a preset relative to today's date of the program clock.
// Code 0 takes AGivenPeriod (its start as the finish unless AWithFinish);
// an unknown code gives today to today.
void PeriodKindToPeriod(int AKind, bool AWithFinish, const TDatePeriod& AGivenPeriod, TDatePeriod& APeriod);
// The preset codes, in the order of the table.
const std::vector<int>& PeriodKinds();

// Whole minutes between the bounds divided by 60; false (and 0) when Start
// >= Finish or less than one whole minute lies between them.
bool PeriodToHours(const TDateTimePeriod& APeriod, double& AHours);

// ---------------------------------------------------------------------------
// Enumerations and module rules

// The availability rule of an item: every module of Need and, when NeedAny
// is not empty, at least one of NeedAny must be enabled.
class TModuleDepending
{
public:
    QList<int> FNeed;
    QList<int> FNeedAny;

    const QList<int>& Need() const { return FNeed; }
    const QList<int>& NeedAny() const { return FNeedAny; }

    // Appends the code to Need (also when present).
    void NeedModule(int AModule);
    // Adds the codes of both arrays of ASource not yet in the matching array.
    void Add(const TModuleDepending& ASource);
    void Assign(const TModuleDepending& ASource);
    bool ActiveForEnabledModules(const QList<int>& AEnabledModules) const;
    // The codes of Need followed by all of NeedAny, less every enabled code.
    QList<int> CalcNeededModules(const QList<int>& AEnabledModules) const;
};

enum TEnumItemOption { cioSeparatorBefore, cioDeprecated };
// A set of TEnumItemOption as bits (1 << option).
using TEnumItemOptions = unsigned;
constexpr TEnumItemOptions EnumItemOption(TEnumItemOption AOption)
{
    return 1u << AOption;
}

// One value of an enumeration.
class TEnumItem
{
public:
    TEnumItem() = default;
    TEnumItem(const TEnumItem&) = delete;
    TEnumItem& operator=(const TEnumItem&) = delete;

    int ID() const { return FID; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue) { FImageIndex = AValue; }
    const QString& InitialCaption() const { return FInitialCaption; }
    const QString& CustomCaption() const { return FCustomCaption; }
    void SetCustomCaption(const QString& AValue) { FCustomCaption = AValue; }
    // CustomCaption when not empty, else InitialCaption.
    QString Caption() const { return FCustomCaption.isEmpty() ? FInitialCaption : FCustomCaption; }
    bool Active() const { return FActive; }
    void SetActive(bool AValue) { FActive = AValue; }
    // The module rule, or nullptr when the value needs no module. Owned.
    TModuleDepending* ModuleDepending() const { return FModuleDepending.get(); }
    // The rule, created on first use.
    TModuleDepending& NeedModuleDepending();
    TEnumItemOptions Options() const { return FOptions; }
    void SetOptions(TEnumItemOptions AValue) { FOptions = AValue; }
    bool IsUnion() const { return FIsUnion; }
    const QList<int>& UnionIDs() const { return FUnionIDs; }
    // Makes the item stand for a group of values.
    void SetUnion(const QList<int>& AUnionIDs);

    // Deep copy of every field.
    void Assign(const TEnumItem& ASource);
    // True without a module rule, else the rule's answer.
    bool ActiveForEnabledModules(const QList<int>& AEnabledModules) const;

private:
    friend class TEnum;
    int FID = 0;
    int FImageIndex = -1;
    QString FInitialCaption;
    QString FCustomCaption;
    bool FActive = true;
    std::unique_ptr<TModuleDepending> FModuleDepending;
    TEnumItemOptions FOptions = 0;
    bool FIsUnion = false;
    QList<int> FUnionIDs;
};

// The value list of an enumeration field, in display order; owns its items.
class TEnum
{
public:
    TEnum() = default;
    TEnum(const TEnum&) = delete;
    TEnum& operator=(const TEnum&) = delete;
    ~TEnum();

    int Count() const { return int(FItems.size()); }
    TEnumItem* Item(int AIndex) const { return FItems.at(size_t(AIndex)).get(); }
    const std::vector<std::unique_ptr<TEnumItem>>& Items() const { return FItems; }

    TEnumItem* Add(int AID, int AImageIndex, const QString& ACaption, TEnumItemOptions AOptions = 0);
    // A negative (or too large) AIndex appends.
    TEnumItem* Insert(
        int AIndex, int AID, int AImageIndex, const QString& ACaption, TEnumItemOptions AOptions = 0);
    // Frees all items, the last first.
    void Clear();
    // Clears, then appends a copy of each source item.
    void Assign(const TEnum& ASource);
    // The first item that is not a union and has that ID, else nullptr.
    TEnumItem* ItemByID(int AID) const;
    // The first item whose Caption equals ACaption (case-sensitive).
    TEnumItem* ItemByCaption(const QString& ACaption) const;

private:
    std::vector<std::unique_ptr<TEnumItem>> FItems;
};

// ---------------------------------------------------------------------------
// Access right conditions

// The extra conditions of one access right, with the knot attribute that
// stores each field.
class TAccessItemAddits
{
public:
    bool FOwnerOnly = false; // "UO"
    int FCreateDateOnly = 0; // "LM"
    bool FExecutionPeriod = false; // "EP"
    int FExecutionDaysBefore = 0; // "EB"
    int FExecutionDaysAfter = 0; // "EA"
    TID FMarkOnly; // "MarkOnly"
    TID FExceptMark; // "ExceptMark"
    TIDs FOrMarks; // "OrMarks", as comma text

    bool OwnerOnly() const { return FOwnerOnly; }
    void SetOwnerOnly(bool AValue) { FOwnerOnly = AValue; }
    int CreateDateOnly() const { return FCreateDateOnly; }
    void SetCreateDateOnly(int AValue) { FCreateDateOnly = AValue; }
    bool ExecutionPeriod() const { return FExecutionPeriod; }
    void SetExecutionPeriod(bool AValue) { FExecutionPeriod = AValue; }
    int ExecutionDaysBefore() const { return FExecutionDaysBefore; }
    void SetExecutionDaysBefore(int AValue) { FExecutionDaysBefore = AValue; }
    int ExecutionDaysAfter() const { return FExecutionDaysAfter; }
    void SetExecutionDaysAfter(int AValue) { FExecutionDaysAfter = AValue; }
    const TID& MarkOnly() const { return FMarkOnly; }
    void SetMarkOnly(const TID& AValue) { FMarkOnly = AValue; }
    const TID& ExceptMark() const { return FExceptMark; }
    void SetExceptMark(const TID& AValue) { FExceptMark = AValue; }
    const TIDs& OrMarks() const { return FOrMarks; }
    void SetOrMarks(const TIDs& AValue) { FOrMarks = AValue; }

    // Reads the eight attributes of the element ("UO" and "EP" as Booleans,
    // "LM", "EB" and "EA" as integers, "MarkOnly" and "ExceptMark" as texts,
    // "OrMarks" as comma text); an absent or unreadable attribute gives the
    // default. Every field is overwritten.
    void LoadFromKnot(const TKnot& AKnot);
};

// ---------------------------------------------------------------------------
// Errors

// A data file cannot be read as a valid document.
QUORVIN_DECLARE_EXCEPTION(EReadProtectedFile, Exception)

// ---------------------------------------------------------------------------
// Names

// Weekday names, Monday first (7), short weekday names (7), month names in
// the nominative (12) and in the genitive (12: Russian in lower case, as
// the day's date reads, "15 декабря"; English with its capital, "15
// December"), in the UI language in force at each use.
const QStringList& WeekDayNames();
const QStringList& ShortWeekDayNames();
const QStringList& MonthNames();
const QStringList& MonthNamesGenitive();

// ---------------------------------------------------------------------------
// Files

// Makes a file of a database folder readable and writable by its owner and
// group and by nobody else (mode 0660), so every user of a shared folder can
// replace it. On failure waits 550 ms and tries once more; a second failure
// writes an error line and raises nothing. Symbolic links are not followed.
void ResetFileSecurity(const QString& AFileName);

// ---------------------------------------------------------------------------
// Notices to the maker's server

// The notice server's host, optionally with ":port" (configuration; empty
// by default, and then no notice is sent).
void SetInformNotificationHost(const QString& host);
QString InformNotificationHost();

// The address of a notice: "https://" + host + "/inform.php?source=" +
// the form-URL-encoded source (UTF-8) + "&text=" + the encoded text.
// Empty when no host is configured.
QString InformNotificationURL(const QString& source, const QString& text);

// Sends one notice with a GET on the calling thread, between the warning
// lines "InformNotification.Begin" and "InformNotification.End". Failures
// are logged as an exception line and never passed on. Without a host, or
// without the network services (common/cuNetworkServices.h), only the line
// "InformNotification.NotSent: ..." is written and nothing is sent.
void SendInformNotification(const QString& source, const QString& text);
