/* The sample plug-in of the tests: three application commands and one
 * database command.
 *   application 0 "Count": counts its calls;
 *   application 1 "Keep the clients table": keeps a table object;
 *   application 2 "Use the kept table": calls it, keeping the code and
 *                 GetLastError's text;
 *   database 0 "Add a guest": in a transaction, appends a client, sets its
 *                 name, reads it back and, when it reads what it set, sets
 *                 the phone too; with LeaveTransactionOpen it does not end
 *                 the transaction.
 * Done releases the kept table. */
#include "shell/QuorvinPlugin.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

/* The test fixture reads these exported variables from the loaded library with dlsym, so they must
   keep external, default-visible names. */
EXPORT int32_t CountCalls = 0;
/* KeptResult starts at 1 and is overwritten with the code returned by command 2. */
EXPORT int32_t KeptResult = 1;
EXPORT char KeptError[512];
EXPORT int32_t LeaveTransactionOpen = 0;
EXPORT int32_t GuestResult = 1;
EXPORT char GuestID[64];

/* Kept is the one table reference held between command 1 and command 2. It is released when
   command 1 runs again or when Done runs. */
static QvQelTable* Kept = NULL;

/* One allocation carries three interfaces, each embedded at its own offset. Refs counts the
   references handed out through any of them. */
typedef struct SamplePlugin
{
    QvUnknown Unknown;
    QvPluginCommands App;
    QvPluginCommands DataBase;
    uint32_t Refs;
} SamplePlugin;

/* ---- Sinks ------------------------------------------------------------- */

typedef struct Text
{
    char Bytes[512];
} Text;

/* SetText copies at most 511 bytes and always ends the text with a zero byte. For example, a
   length of 600 keeps 511 bytes; a negative length gives an empty text. */
static void SetText(void* AContext, const char* AText, int32_t ALength)
{
    Text* text = (Text*)AContext;
    size_t length = ALength < 0 ? 0 : (size_t)ALength;
    if (length >= sizeof(text->Bytes))
        length = sizeof(text->Bytes) - 1;
    memcpy(text->Bytes, AText, length);
    text->Bytes[length] = 0;
}

static void SetVariantText(void* AContext, const QvVariant* AValue)
{
    /* A value that is not text leaves an empty string. In AddGuest the comparison then fails, and
       no phone is set. */
    if (AValue->Kind == QV_VT_TEXT)
        SetText(AContext, AValue->Text, AValue->TextLength);
    else
        ((Text*)AContext)->Bytes[0] = 0;
}

static QvVariant TextVariant(const char* AText)
{
    /* The variant points at AText without copying it, so the text must outlive the call that uses
       the variant. */
    QvVariant value;
    memset(&value, 0, sizeof(value));
    value.Kind = QV_VT_TEXT;
    value.Text = AText;
    value.TextLength = (int32_t)strlen(AText);
    return value;
}

/* ---- IUnknown ------------------------------------------------------------ */

static SamplePlugin* FromApp(QvPluginCommands* This)
{
    /* This recovers the whole plugin from a pointer to its App member by subtracting that member's
       offset; FromDataBase does the same for DataBase. */
    return (SamplePlugin*)((char*)This - offsetof(SamplePlugin, App));
}

static SamplePlugin* FromDataBase(QvPluginCommands* This)
{
    return (SamplePlugin*)((char*)This - offsetof(SamplePlugin, DataBase));
}

static int32_t PluginQueryInterface(SamplePlugin* APlugin, const QvGuid* AIID, void** AObject)
{
    static const QvGuid unknown = QV_IID_IUnknown;
    static const QvGuid app = QV_IID_IPluginAppCommands;
    static const QvGuid db = QV_IID_IPluginDataBaseCommands;
    *AObject = NULL;
    /* Each of the three IDs maps to its embedded member, and any success adds to the one shared
       count. */
    if (QvIsEqualGuid(AIID, &unknown))
        *AObject = &APlugin->Unknown;
    else if (QvIsEqualGuid(AIID, &app))
        *AObject = &APlugin->App;
    else if (QvIsEqualGuid(AIID, &db))
        *AObject = &APlugin->DataBase;
    else
        return QV_E_NOINTERFACE;
    ++APlugin->Refs;
    return QV_S_OK;
}

static uint32_t PluginRelease(SamplePlugin* APlugin)
{
    uint32_t refs = --APlugin->Refs;
    /* Whichever interface the release comes through, the whole object is freed at zero. */
    if (refs == 0)
        free(APlugin);
    return refs;
}

static int32_t UnknownQueryInterface(QvUnknown* This, const QvGuid* AIID, void** AObject)
{
    return PluginQueryInterface((SamplePlugin*)This, AIID, AObject);
}
static uint32_t UnknownAddRef(QvUnknown* This)
{
    return ++((SamplePlugin*)This)->Refs;
}
static uint32_t UnknownRelease(QvUnknown* This)
{
    return PluginRelease((SamplePlugin*)This);
}

/* ---- Application commands ------------------------------------------------ */

static int32_t AppQueryInterface(QvPluginCommands* This, const QvGuid* AIID, void** AObject)
{
    return PluginQueryInterface(FromApp(This), AIID, AObject);
}
static uint32_t AppAddRef(QvPluginCommands* This)
{
    return ++FromApp(This)->Refs;
}
static uint32_t AppRelease(QvPluginCommands* This)
{
    return PluginRelease(FromApp(This));
}
static int32_t AppGetCount(QvPluginCommands* This, int32_t* AResult)
{
    (void)This;
    *AResult = 3;
    return QV_S_OK;
}
static int32_t AppGetCaption(QvPluginCommands* This, int32_t AIndex, QvTextSink* AResult)
{
    static const char* captions[] = { "Count", "Keep the clients table", "Use the kept table" };
    (void)This;
    /* Indexes outside 0 to 2 are rejected before the caption table is read. */
    if (AIndex < 0 || AIndex > 2)
        return QV_E_INVALIDARG;
    AResult->Set(AResult->Context, captions[AIndex], (int32_t)strlen(captions[AIndex]));
    return QV_S_OK;
}
static int32_t AppExecute(QvPluginCommands* This, int32_t AIndex, QvQelApp* AApp)
{
    (void)This;
    if (AIndex == 0) {
        ++CountCalls;
        return QV_S_OK;
    }
    if (AIndex == 1) {
        QvQelDataBase* db = NULL;
        int32_t code = AApp->Vtbl->GetDataBase(AApp, &db);
        if (QV_FAILED(code))
            return code;
        /* The earlier table reference is dropped first, so running command 1 twice still holds
           only one. */
        if (Kept)
            Kept->Vtbl->Release(Kept);
        Kept = NULL;
        code = db->Vtbl->GetTableByName(db, "Clients", -1, &Kept);
        /* The database reference is released at once; Kept keeps its own reference to the table. */
        db->Vtbl->Release(db);
        return code;
    }
    /* Command 2 without a kept table falls through to E_INVALIDARG. */
    if (AIndex == 2 && Kept) {
        Text error;
        int32_t count = 0;
        /* The record count itself is not used; only the returned code and the last error text are
           recorded. */
        KeptResult = Kept->Vtbl->GetRecordCount(Kept, &count);
        error.Bytes[0] = 0;
        {
            QvTextSink sink = { &error, SetText };
            AApp->Vtbl->GetLastError(AApp, &sink);
        }
        /* strcpy cannot overrun KeptError, because SetText caps the text at 511 bytes and
           KeptError holds 512. */
        strcpy(KeptError, error.Bytes);
        return KeptResult;
    }
    return QV_E_INVALIDARG;
}

/* ---- Database commands --------------------------------------------------- */

static int32_t DbQueryInterface(QvPluginCommands* This, const QvGuid* AIID, void** AObject)
{
    return PluginQueryInterface(FromDataBase(This), AIID, AObject);
}
static uint32_t DbAddRef(QvPluginCommands* This)
{
    return ++FromDataBase(This)->Refs;
}
static uint32_t DbRelease(QvPluginCommands* This)
{
    return PluginRelease(FromDataBase(This));
}
static int32_t DbGetCount(QvPluginCommands* This, int32_t* AResult)
{
    (void)This;
    *AResult = 1;
    return QV_S_OK;
}
static int32_t DbGetCaption(QvPluginCommands* This, int32_t AIndex, QvTextSink* AResult)
{
    (void)This;
    if (AIndex != 0)
        return QV_E_INVALIDARG;
    /* 11 is the length of "Add a guest". */
    AResult->Set(AResult->Context, "Add a guest", 11);
    return QV_S_OK;
}

static int32_t AddGuest(QvQelDataBase* ADb, QvQelTable* ATable)
{
    Text id, name;
    QvTextSink idSink = { &id, SetText };
    QvVariantSink nameSink = { &name, SetVariantText };
    QvVariant value = TextVariant("Plugin guest");
    /* Each step runs only if every step before it succeeded. Append reports the new record's ID
       through the sink, and the later calls use that ID. */
    int32_t code = ADb->Vtbl->BeginTransaction(ADb);
    if (QV_FAILED(code))
        return code;
    code = ATable->Vtbl->Append(ATable, &idSink);
    if (QV_SUCCEEDED(code))
        code = ATable->Vtbl->SetValue(ATable, id.Bytes, -1, "NAME", 4, &value);
    if (QV_SUCCEEDED(code))
        code = ATable->Vtbl->GetValue(ATable, id.Bytes, -1, "NAME", 4, &nameSink);
    /* The phone is set only when the name read back equals the name just written. */
    if (QV_SUCCEEDED(code) && strcmp(name.Bytes, "Plugin guest") == 0) {
        QvVariant phone = TextVariant("+79001234567");
        code = ATable->Vtbl->SetValue(ATable, id.Bytes, -1, "PHONE", 5, &phone);
    }
    /* GuestID is written only when every step succeeded. */
    if (QV_SUCCEEDED(code))
        strcpy(GuestID, id.Bytes);
    /* The transaction is ended after a failure too. A failing end replaces a success code, but it
       never hides an earlier failure. */
    if (!LeaveTransactionOpen) {
        int32_t end = ADb->Vtbl->EndTransaction(ADb);
        if (QV_SUCCEEDED(code))
            code = end;
    }
    return code;
}

static int32_t DbExecute(QvPluginCommands* This, int32_t AIndex, QvQelApp* AApp)
{
    QvQelDataBase* db = NULL;
    QvQelTable* table = NULL;
    int32_t code;
    (void)This;
    if (AIndex != 0)
        return QV_E_INVALIDARG;
    /* Each call runs only if the one before it succeeded, so db or table may still be NULL at the
       end. */
    code = AApp->Vtbl->GetDataBase(AApp, &db);
    if (QV_SUCCEEDED(code))
        code = db->Vtbl->GetTableByName(db, "Clients", 7, &table);
    if (QV_SUCCEEDED(code))
        code = table ? AddGuest(db, table) : QV_E_FAIL;
    /* Both references are released on every path, including after a failure. */
    if (table)
        table->Vtbl->Release(table);
    if (db)
        db->Vtbl->Release(db);
    /* The result is also recorded for the test, which cannot read it any other way. */
    GuestResult = code;
    return code;
}

/* ---- Exports ------------------------------------------------------------- */

static const QvUnknownVtbl UnknownVtbl = { UnknownQueryInterface, UnknownAddRef, UnknownRelease };
static const QvPluginCommandsVtbl AppVtbl
    = { AppQueryInterface, AppAddRef, AppRelease, AppGetCount, AppGetCaption, AppExecute };
static const QvPluginCommandsVtbl DbVtbl
    = { DbQueryInterface, DbAddRef, DbRelease, DbGetCount, DbGetCaption, DbExecute };

EXPORT int32_t Init(QvUnknown** APlugin)
{
    /* calloc zeroes every member. The single reference belongs to the caller, which receives the
       IUnknown member. */
    SamplePlugin* plugin = (SamplePlugin*)calloc(1, sizeof(SamplePlugin));
    if (!plugin)
        return QV_E_OUTOFMEMORY;
    plugin->Unknown.Vtbl = &UnknownVtbl;
    plugin->App.Vtbl = &AppVtbl;
    plugin->DataBase.Vtbl = &DbVtbl;
    plugin->Refs = 1;
    *APlugin = &plugin->Unknown;
    return QV_S_OK;
}

EXPORT int32_t Done(void)
{
    /* Done releases the kept table, so no table reference remains after shutdown. */
    if (Kept)
        Kept->Vtbl->Release(Kept);
    Kept = NULL;
    return QV_S_OK;
}
