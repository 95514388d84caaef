/* A plug-in without commands. Built in variants: PLUGIN_NO_INIT exports no
 * Init, PLUGIN_INIT_FAILS makes Init fail, PLUGIN_DONE_FAILS makes Done fail,
 * PLUGIN_MARKS sets the variable QV_TEST_PLUGIN_MARKED of the process as
 * soon as it is loaded. */
#ifdef PLUGIN_MARKS
#define _POSIX_C_SOURCE 200112L
#endif

#include "shell/QuorvinPlugin.h"

#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

#ifdef PLUGIN_MARKS
/* As a constructor, Mark runs when the library is loaded, before any export is called. The test
   can therefore see that loading happened even when Init never runs. */
__attribute__((constructor)) static void Mark(void)
{
    setenv("QV_TEST_PLUGIN_MARKED", "1", 1);
}
#endif

#ifdef PLUGIN_NO_INIT

/* This variant exports only Start, with no Init or Done; it reports success and returns no object. */
EXPORT int32_t Start(QvUnknown** APlugin)
{
    *APlugin = NULL;
    return QV_S_OK;
}

#else

typedef struct QuietPlugin
{
    QvUnknown Unknown;
    uint32_t Refs;
} QuietPlugin;

/* Only IUnknown is answered; any other ID gets E_NOINTERFACE with the out pointer cleared. A
   successful answer adds a reference that the caller must release. */
static int32_t QueryInterface(QvUnknown* This, const QvGuid* AIID, void** AObject)
{
    static const QvGuid unknown = QV_IID_IUnknown;
    *AObject = NULL;
    if (!QvIsEqualGuid(AIID, &unknown))
        return QV_E_NOINTERFACE;
    ++((QuietPlugin*)This)->Refs;
    *AObject = This;
    return QV_S_OK;
}

static uint32_t AddRef(QvUnknown* This)
{
    return ++((QuietPlugin*)This)->Refs;
}

static uint32_t Release(QvUnknown* This)
{
    QuietPlugin* plugin = (QuietPlugin*)This;
    uint32_t refs = --plugin->Refs;
    /* The object frees itself when its last reference is dropped; Init hands it out with one
       reference. */
    if (refs == 0)
        free(plugin);
    return refs;
}

static const QvUnknownVtbl Vtbl = { QueryInterface, AddRef, Release };

EXPORT int32_t Init(QvUnknown** APlugin)
{
#ifdef PLUGIN_INIT_FAILS
    (void)Vtbl;
    *APlugin = NULL;
    /* Init fails with no object. The (void)Vtbl cast keeps the otherwise unused table from drawing
       a warning. */
    return QV_E_FAIL;
#else
    QuietPlugin* plugin = (QuietPlugin*)malloc(sizeof(QuietPlugin));
    if (!plugin)
        return QV_E_OUTOFMEMORY;
    plugin->Unknown.Vtbl = &Vtbl;
    plugin->Refs = 1;
    *APlugin = &plugin->Unknown;
    return QV_S_OK;
#endif
}

EXPORT int32_t Done(void)
{
#ifdef PLUGIN_DONE_FAILS
    /* Done fails so the test can see how a failing shutdown is handled. */
    return QV_E_UNEXPECTED;
#else
    return QV_S_OK;
#endif
}

#endif
