// The program clock: the computer's local time corrected by an offset
// learned from a network time server, and conversions between local time
// and GMT. The network time comes through the network services
// (common/cuNetworkServices.h); the server is set in common/net/unNetworkTime.h.
//
// Thread-safety: Inaccuracy and the time properties may be read from any
// thread; the offset is replaced as a whole. Actualize and the destructor
// run on the user interface thread. The network time query runs on the
// global thread pool; its result is dropped when the clock was destroyed or
// a newer query replaced it.
#pragma once

#include "common/cuDateUtils.h"

#include <QString>
#include <atomic>
#include <memory>

// Makes the C library read the local time zone once. Without TZ it checks
// /etc/localtime again at every conversion of local time (two file-status
// calls each, a large part of the cost of writing many records); with TZ
// naming that file it reads it once. Sets TZ to ":/etc/localtime" when TZ
// is unset and the file exists, nothing otherwise; a change of the
// computer's time zone is then seen at the next start. Call first in
// main(), before any thread starts.
void ReadLocalTimeZoneOnce();

class TDateTimeObject
{
public:
    TDateTimeObject();
    // Writes "DateTime.Cancel" when a query is still running; its result is
    // then discarded. Does not wait for the query.
    virtual ~TDateTimeObject();
    TDateTimeObject(const TDateTimeObject&) = delete;
    TDateTimeObject& operator=(const TDateTimeObject&) = delete;

    // The offset in days added to the computer's local time.
    double Inaccuracy() const { return FInaccuracy.load(); }
    void SetInaccuracy(double value) { FInaccuracy.store(value); }

    TDateTime LocalDateTime() const;
    TDateTime LocalDate() const;
    TDateTime LocalTime() const;
    TDateTime GMTDateTime() const;
    TDateTime GMTDate() const;
    TDateTime GMTTime() const;

    // The time zone's offset from UTC in force now (daylight saving
    // included) is subtracted or added, whatever the date of the value.
    TDateTime LocalToGMT(TDateTime value) const;
    TDateTime GMTToLocal(TDateTime value) const;

    // Starts a network time query on the thread pool when the network
    // services are installed and the computer is online; nothing otherwise.
    // A query that answers sets Inaccuracy to the server's time minus the
    // computer's local time.
    void Actualize();
    // True while the last query started by Actualize has not finished.
    bool Actualizing() const;

protected:
    // The computer's offset from UTC now, in seconds.
    virtual int UtcOffsetSeconds() const;

private:
    struct TTask;
    std::atomic<double> FInaccuracy { 0.0 };
    std::shared_ptr<TTask> FTask;
};

// The program clock, created and owned by the program's global data module.
// nullptr while none is installed.
TDateTimeObject* DateTimeObject();
void SetDateTimeObject(TDateTimeObject* clock);
