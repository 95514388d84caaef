/*
 * Holds the process-wide session pointer in an atomic, so reading and swapping the pointer never
 * tear; the session itself is not owned here.
 */
#include "common/unApplicationSession.h"

#include "common/unDateTime.h"

#include <atomic>

namespace {
std::atomic<TApplicationSession*> gSession { nullptr };
} // namespace

TApplicationSession::TApplicationSession()
{
    const TDateTimeObject* clock = DateTimeObject();
    FStartDateTime = clock ? clock->LocalDateTime() : Now();
}

TApplicationSession* ApplicationSession()
{
    return gSession.load();
}

void SetApplicationSession(TApplicationSession* session)
{
    gSession.store(session);
}
