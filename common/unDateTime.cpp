/*
 * Implements the program clock: local time is the computer's time plus an atomic offset, GMT comes
 * from the UTC offset in force now, and Actualize runs a network time query on the thread pool.
 * The clock and the pool job share a TTask; the job writes the offset only through Owner and only
 * under the task's lock, and the destructor or a newer Actualize clears Owner first, so a late
 * answer is dropped.
 */
#include "common/unDateTime.h"

#include "common/cuLog.h"
#include "common/cuNetworkServices.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <cmath>

namespace {

std::atomic<TDateTimeObject*> gClock { nullptr };

QString DateTimeText(TDateTime value)
{
    // Short system date plus a 24-hour time, used here for the log lines only.
    const QDateTime dt = DateTimeToQDateTime(value);
    return QLocale::system().toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + dt.time().toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

// Shared by the clock and its running query. The query writes its result
// only while Owner is set; the clock clears Owner under the lock when it is
// destroyed or starts a newer query, so a late result never touches it.
struct TDateTimeObject::TTask
{
    QMutex Lock;
    TDateTimeObject* Owner = nullptr;
    std::atomic<bool> Finished { false };
};

TDateTimeObject::TDateTimeObject() = default;

TDateTimeObject::~TDateTimeObject()
{
    // The clock unregisters itself only when it is still the installed one, so destroying a
    // replaced clock leaves the newer one in place.
    if (gClock.load() == this)
        gClock.store(nullptr);
    if (FTask) {
        if (!FTask->Finished.load())
            WriteLog(QStringLiteral("DateTime.Cancel"));
        // Clearing Owner under the lock waits for a job that is writing the offset at that moment;
        // after this the job can't reach the object, and the shared TTask stays alive through the
        // job's copy.
        QMutexLocker lock(&FTask->Lock);
        FTask->Owner = nullptr;
    }
}

TDateTime TDateTimeObject::LocalDateTime() const
{
    return Now() + Inaccuracy();
}

TDateTime TDateTimeObject::LocalDate() const
{
    return std::trunc(LocalDateTime());
}

TDateTime TDateTimeObject::LocalTime() const
{
    return TimeOf(LocalDateTime());
}

TDateTime TDateTimeObject::GMTDateTime() const
{
    return LocalToGMT(LocalDateTime());
}

TDateTime TDateTimeObject::GMTDate() const
{
    return std::trunc(GMTDateTime());
}

TDateTime TDateTimeObject::GMTTime() const
{
    return TimeOf(GMTDateTime());
}

TDateTime TDateTimeObject::LocalToGMT(TDateTime value) const
{
    return value - UtcOffsetSeconds() / SecsPerDay;
}

TDateTime TDateTimeObject::GMTToLocal(TDateTime value) const
{
    return value + UtcOffsetSeconds() / SecsPerDay;
}

int TDateTimeObject::UtcOffsetSeconds() const
{
    return QDateTime::currentDateTime().offsetFromUtc();
}

bool TDateTimeObject::Actualizing() const
{
    return FTask && !FTask->Finished.load();
}

void TDateTimeObject::Actualize()
{
    INetworkServices* network = NetworkServices();
    if (!network || !network->IsOnline())
        return;
    std::function<TDateTime()> query = network->NetworkTimeQuery();
    if (!query) {
        WriteLog(QStringLiteral("DateTime.Actualize no time server"));
        return;
    }
    // The offset is logged in hours; for example, 10800 seconds gives UTC+3.
    WriteLog(QStringLiteral("DateTime.Actualize UTC+") + QString::number(UtcOffsetSeconds() / 3600.0));
    if (FTask) {
        // A query still running from before gives way to this one.
        QMutexLocker lock(&FTask->Lock);
        FTask->Owner = nullptr;
    }
    auto task = std::make_shared<TTask>();
    task->Owner = this;
    FTask = task;
    QThreadPool::globalInstance()->start([task, query = std::move(query)] {
        const TDateTime global = query();
        // A result of 0 counts as no answer: the offset stays as it was, and Finished is still set
        // below.
        if (global != 0) {
            QMutexLocker lock(&task->Lock);
            if (task->Owner) {
                // Now() is read after the answer arrives, so the time the query took goes into the
                // offset.
                const TDateTime local = Now();
                task->Owner->SetInaccuracy(global - local);
                WriteLog(QStringLiteral("DateTime.Actualize ") + DateTimeText(global) + QLatin1Char(' ')
                    + DateTimeText(local));
            }
        }
        task->Finished.store(true);
    });
}

TDateTimeObject* DateTimeObject()
{
    return gClock.load();
}

void SetDateTimeObject(TDateTimeObject* clock)
{
    gClock.store(clock);
}

void ReadLocalTimeZoneOnce()
{
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    // The leading colon makes the C library read the named file as the zone.
    qputenv("TZ", ":/etc/localtime");
}
