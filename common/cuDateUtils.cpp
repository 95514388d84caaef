/*
 * Converts between TDateTime doubles and Qt's date and time types, and routes clock reads through
 * a provider that can be swapped. SplitDateTime is the shared first step: it turns a value into a
 * day number and a rounded millisecond of that day, and the QDate and QTime conversions, and so
 * the decoders, build on it. Now, Date and GetTickCount64 all go through ClockProvider, which
 * reads the installed provider atomically and falls back to a system clock that is never
 * destroyed.
 */
#include "cuDateUtils.h"

#include "cuSysUtils.h"

#include <QElapsedTimer>
#include <atomic>
#include <cmath>

namespace {

// Splits a value into the day number and the milliseconds of that day,
// rounding to the millisecond. False for values no calendar can hold.
bool SplitDateTime(TDateTime value, int64_t& day, int64_t& msOfDay)
{
    // 1..9999 A.D. spans about -693594 .. 2958466 days.
    if (!std::isfinite(value) || value < -700000.0 || value > 3000000.0)
        return false;
    // trunc goes toward zero, so for -1.25 the whole part is -1 (1899-12-29) and the fraction is
    // what is left.
    const double whole = std::trunc(value);
    day = static_cast<int64_t>(whole);
    // fabs makes the fraction count forward from midnight for either sign: -1.25 gives |−0.25| x
    // 86400000 = 21600000 ms, that is 06:00.
    msOfDay = static_cast<int64_t>(std::nearbyint(std::fabs(value - whole) * MSecsPerDay));
    // Rounding can reach a full day: 2.99999999999 gives day 2 and 86399999.9991 ms, which rounds
    // to 86400000, so the value becomes day 3 at 00:00.
    if (msOfDay >= static_cast<int64_t>(MSecsPerDay)) {
        msOfDay = 0;
        day += 1; // a whole day forward on the calendar, for either sign
    }
    return true;
}

// The provider used when none is installed: wall-clock time from Qt, and ticks from a monotonic
// timer started when the clock is made.
class TSystemClock final : public IClockProvider
{
public:
    TSystemClock() { FTimer.start(); }
    TDateTime Now() override { return QDateTimeToDateTime(QDateTime::currentDateTime()); }
    int64_t TickCount() override { return FTimer.elapsed(); }

private:
    QElapsedTimer FTimer;
};

// Atomic so that a provider stored on one thread is seen by clock reads on other threads.
std::atomic<IClockProvider*> gProvider { nullptr };

} // namespace

QDate DateTimeBaseDate()
{
    return QDate(1899, 12, 30);
}

QDate DateTimeToQDate(TDateTime value)
{
    int64_t day = 0, ms = 0;
    if (!SplitDateTime(value, day, ms))
        return {};
    // SplitDateTime's range check keeps the day count small; the year check then trims the ends to
    // 1..9999.
    const QDate d = DateTimeBaseDate().addDays(day);
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return {};
    return d;
}

QTime DateTimeToQTime(TDateTime value)
{
    int64_t day = 0, ms = 0;
    if (!SplitDateTime(value, day, ms))
        return {};
    // ms is below 86400000 here, so it fits in an int.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    const QDate d = DateTimeToQDate(value);
    if (!d.isValid())
        return {};
    return QDateTime(d, DateTimeToQTime(value));
}

TDateTime QDateToDateTime(const QDate& date)
{
    return static_cast<double>(DateTimeBaseDate().daysTo(date));
}

TDateTime QTimeToDateTime(const QTime& time)
{
    return time.msecsSinceStartOfDay() / MSecsPerDay;
}

TDateTime QDateTimeToDateTime(const QDateTime& dateTime)
{
    const double day = QDateToDateTime(dateTime.date());
    const double frac = QTimeToDateTime(dateTime.time());
    // A negative day subtracts the fraction, mirroring SplitDateTime: 1899-12-29 06:00 gives -1 -
    // 0.25 = -1.25. Day 0 counts as non-negative and adds.
    return day >= 0 ? day + frac : day - frac;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    // QDate accepts years outside 1..9999, so the range is checked first.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    result = QDateToDateTime(QDate(year, month, day));
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result)
{
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    // The 1000.0 makes the sum a double: 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    result = (((hour * 60 + min) * 60 + sec) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r = 0;
    if (!TryEncodeDate(year, month, day, r))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime r = 0;
    if (!TryEncodeTime(hour, min, sec, msec, r))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return r;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    const QDate d = DateTimeToQDate(value);
    if (!d.isValid()) {
        // An unrepresentable value decodes to all zeros, not to an exception.
        year = month = day = 0;
        return;
    }
    year = d.year();
    month = d.month();
    day = d.day();
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec)
{
    const QTime t = DateTimeToQTime(value);
    if (!t.isValid()) {
        hour = min = sec = msec = 0;
        return;
    }
    hour = t.hour();
    min = t.minute();
    sec = t.second();
    msec = t.msec();
}

TDateTime DateOf(TDateTime value)
{
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value)
{
    return std::fabs(value - std::trunc(value));
}

int DayOfWeek(TDateTime value)
{
    const QDate d = DateTimeToQDate(value);
    // Qt counts Monday as 1 and Sunday as 7; % 7 + 1 maps Sunday 7 to 1, Monday 1 to 2 and
    // Saturday 6 to 7.
    return d.isValid() ? d.dayOfWeek() % 7 + 1 : 0;
}

int CalendarYearsBetween(const QDate& AFrom, const QDate& ATo)
{
    if (!AFrom.isValid() || !ATo.isValid() || AFrom > ATo)
        return -1;
    int month = AFrom.month();
    int day = AFrom.day();
    // From 2000-02-29: on 2001-02-28 the anniversary is taken as 1 March, so years = 1 - 1 = 0; on
    // 2001-03-01 it is 1.
    if (month == 2 && day == 29 && !QDate::isLeapYear(ATo.year())) {
        month = 3;
        day = 1;
    }
    int years = ATo.year() - AFrom.year();
    // One year less while ATo has not yet reached the anniversary month and day in its own year.
    if (ATo.month() < month || (ATo.month() == month && ATo.day() < day))
        --years;
    return years;
}

void SetClockProvider(IClockProvider* provider)
{
    gProvider.store(provider);
}

IClockProvider& ClockProvider()
{
    // Never destroyed: a task of the thread pool may still read the clock
    // while the process ends and its statics are torn down.
    static TSystemClock* const systemClock = new TSystemClock;
    // Loaded on every call, so a provider installed or removed takes effect at the next read.
    IClockProvider* p = gProvider.load();
    return p ? *p : *systemClock;
}

TDateTime Now()
{
    return ClockProvider().Now();
}

TDateTime Date()
{
    return std::trunc(Now());
}

int64_t GetTickCount64()
{
    return ClockProvider().TickCount();
}
