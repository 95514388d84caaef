/*
 * One function-local hooks object serves every caller; ResetTableHooks assigns a default-built
 * one, and CurrentUserSession gives a shared empty session when the hook is unset or returns
 * nullptr.
 */
#include "engine/unQelTableHooks.h"

TQelTableHooks& TableHooks()
{
    static TQelTableHooks hooks;
    return hooks;
}

void ResetTableHooks()
{
    TableHooks() = TQelTableHooks();
}

IQelUserSession& CurrentUserSession()
{
    static IQelUserSession emptySession;
    if (TableHooks().UserSession)
        if (IQelUserSession* session = TableHooks().UserSession())
            return *session;
    return emptySession;
}
