/*
 * Hands out transaction file names whose millisecond stamps keep rising. One atomic last stamp is
 * shared by TakeStamp, which every new name goes through, and by the two accessors at the end.
 * WriteNewTransactionFile checks the name parts, takes a stamp from the GMT clock and builds the
 * name with FormatTransactionTimeStamp and TransactionFileName. It then offers the name to the
 * caller's writer, moving on a millisecond while the writer reports the name taken.
 */
#include "engine/unQelTransactionNames.h"

#include "common/cuSysUtils.h"
#include "common/unDateTime.h"

#include <QDateTime>
#include <atomic>
#include <cmath>

namespace {

std::atomic<int64_t> LastStamp { 0 };

constexpr int64_t MSecsPerDayInt = 86400000;

// Takes a stamp not before AWanted and after every stamp given out before.
int64_t TakeStamp(int64_t AWanted)
{
    int64_t last = LastStamp.load();
    for (;;) {
        // The later of the wanted moment and one past the last: with last 1000, a clock reading
        // 995 gives 1001, and one reading 1500 gives 1500.
        const int64_t next = std::max(AWanted, last + 1);
        // On failure compare_exchange_weak reloads last with what another thread stored (or fails
        // spuriously), and the loop works out next again from it.
        if (LastStamp.compare_exchange_weak(last, next))
            return next;
    }
}

} // namespace

bool IsValidMachineID(const QString& AMachineID)
{
    if (AMachineID.size() != 3)
        return false;
    for (const QChar c : AMachineID)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

int64_t DateTimeToMSecs(TDateTime AValue)
{
    // A TDateTime counts days, so 0.5 becomes 43,200,000 ms; rounding keeps floating-point error
    // just under a millisecond from dropping it.
    return int64_t(std::llround(AValue * double(MSecsPerDayInt)));
}

QString FormatTransactionTimeStamp(int64_t AMSecs)
{
    int64_t days = AMSecs / MSecsPerDayInt;
    int64_t ms = AMSecs % MSecsPerDayInt;
    // C++ division truncates toward zero; this turns it into floor division so a negative stamp
    // lands on the earlier day: -1 gives days -1 and ms 86,399,999, that is 23:59:59.999.
    if (ms < 0) {
        ms += MSecsPerDayInt;
        --days;
    }
    const QDate date = DateTimeBaseDate().addDays(days);
    // For 90,061,001 ms, days is 1 and ms is 3,661,001, giving h 1, n 1, s 1, z 1, written
    // "010101001" after the underscore.
    const int h = int(ms / 3600000), n = int(ms / 60000 % 60), s = int(ms / 1000 % 60), z = int(ms % 1000);
    return QStringLiteral("%1%2%3_%4%5%6%7")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(n, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(z, 3, 10, QLatin1Char('0'));
}

QString TransactionFileName(int64_t AMSecs, const QString& ACharNames, const QString& AMachineID)
{
    if (!IsValidMachineID(AMachineID))
        throw EConvertError(
            QStringLiteral("Invalid machine identifier \"%1\": three hexadecimal digits expected")
                .arg(AMachineID));
    for (const QChar c : ACharNames)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            throw EConvertError(QStringLiteral("Invalid table character names \"%1\"").arg(ACharNames));
    return FormatTransactionTimeStamp(AMSecs) + u'{' + ACharNames + u'}' + AMachineID + QStringLiteral(".ts");
}

TDateTime TransactionClockGMT()
{
    if (TDateTimeObject* clock = DateTimeObject())
        return clock->GMTDateTime();
    const TDateTime local = Now();
    return local - QDateTime::currentDateTime().offsetFromUtc() / SecsPerDay;
}

QString WriteNewTransactionFile(
    const QString& ACharNames, const QString& AMachineID, const TTryWriteTransactionFile& ATryWrite)
{
    // Checked before any stamp is taken.
    TransactionFileName(0, ACharNames, AMachineID);
    int64_t stamp = TakeStamp(DateTimeToMSecs(TransactionClockGMT()));
    // A bound far beyond any real run of existing names: a folder holding a
    // file for each of 100,000 consecutive milliseconds is not a database.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const QString name = TransactionFileName(stamp, ACharNames, AMachineID);
        if (ATryWrite(name))
            return name;
        // Taken again rather than counted up here: another thread may have been given stamp + 1
        // meanwhile. The stamp that failed stays stored as used.
        stamp = TakeStamp(stamp + 1);
    }
    throw EInOutError(QStringLiteral("No free transaction file name"));
}

int64_t LastTransactionStamp()
{
    return LastStamp.load();
}

void SetLastTransactionStamp(int64_t AMSecs)
{
    LastStamp.store(AMSecs);
}
