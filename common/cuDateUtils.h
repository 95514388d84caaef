// TDateTime: days since 1899-12-30 as a double, the time of day as the
// fraction (for negative values the fraction still counts forward from
// midnight: -1.25 is 1899-12-29 06:00). Conversions to and from Qt's types,
// encoding and decoding, and the injectable clock.
//
// Thread-safe except SetClockProvider, which tests call before they start.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdint>

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
constexpr double MinsPerDay = 1440.0;
constexpr double HoursPerDay = 24.0;

// 1899-12-30, day 0.
QDate DateTimeBaseDate();

// The calendar date of the value (the time of day rounded to the
// millisecond may carry it to the next day). Invalid for non-finite input
// or years outside 1..9999.
QDate DateTimeToQDate(TDateTime value);
// The time of day of the value, to the millisecond.
QTime DateTimeToQTime(TDateTime value);
// Date and time without a time zone (Qt::LocalTime as a plain wall clock).
QDateTime DateTimeToQDateTime(TDateTime value);

TDateTime QDateToDateTime(const QDate& date);
TDateTime QTimeToDateTime(const QTime& time);
TDateTime QDateTimeToDateTime(const QDateTime& dateTime);

// Delphi EncodeDate/EncodeTime: raise EConvertError on invalid parts.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);

// The date part (whole days toward zero) and the time part.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Day of week as Delphi's DayOfWeek: 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// Whole calendar years from AFrom to ATo: how many anniversaries of AFrom
// have come by ATo (a person's age on ATo when AFrom is the birth date).
// An anniversary of 29 February falls on 1 March in a year that is not a
// leap year, so a person born that day comes of full years the day after
// 28 February. -1 when AFrom is after ATo or either date is invalid.
int CalendarYearsBetween(const QDate& AFrom, const QDate& ATo);

// The clock every part of the system reads. Tests install their own.
class IClockProvider
{
public:
    virtual ~IClockProvider() = default;
    // The computer's local wall-clock time.
    virtual TDateTime Now() = 0;
    // Milliseconds from an arbitrary start, never going back.
    virtual int64_t TickCount() = 0;
};

// Installs a provider (not owned); nullptr restores the system clock.
void SetClockProvider(IClockProvider* provider);
IClockProvider& ClockProvider();

// The computer's local time now (through the provider).
TDateTime Now();
// Today's date at 00:00.
TDateTime Date();
// Milliseconds from an arbitrary start (through the provider).
int64_t GetTickCount64();
