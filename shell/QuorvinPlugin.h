/* QuorvinPlugin.h: the binary contract between Quorvin and its plug-ins.
 *
 * A plug-in is a shared library (*.so) placed in the folder "Plugins/" of
 * Quorvin's work folder. It is written in C (C99) or any language that can
 * export C functions; it needs nothing but this header.
 *
 * Exports of the library (C linkage):
 *   int32_t Init(QvUnknown** APlugin);  required: hands the host the plug-in
 *                                       object (one reference, released by
 *                                       the host when it unloads);
 *   int32_t Done(void);                 optional: called after that release,
 *                                       before the library is closed.
 *
 * Conventions of every interface:
 * - An interface is a struct whose first member points to a table of
 *   function pointers: slots 0-2 QueryInterface, AddRef, Release (as COM),
 *   then the methods in the order below ("slot N" after a method is its
 *   index in the table). The object is the first argument.
 * - Every method returns a result code: 0 (QV_S_OK) on success, a negative
 *   code (COM HRESULT) on failure. Results go to the last argument.
 * - Integers are int32_t; Booleans QvBool (QV_TRUE = -1, QV_FALSE = 0; any
 *   non-zero value is read as true).
 * - Texts passed in are UTF-8 with a length in bytes (a negative length:
 *   the text ends at its first zero byte). Texts and variants coming back
 *   are handed to a sink: the callee calls the sink's Set once with a text
 *   or variant that is valid only during that call; Set copies what it
 *   needs. No memory is freed across the boundary.
 * - Methods that return an interface hand over one reference (release it);
 *   a look-up by name that finds nothing returns QV_S_OK and NULL.
 * - No exception may leave a function of either side.
 * - A failing host method keeps its message; QvQelApp's GetLastError gives
 *   the message of the last failure.
 * - Every call is made on the program's user interface thread.
 */
#ifndef QUORVIN_PLUGIN_H
#define QUORVIN_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes (COM HRESULT values). */
#define QV_S_OK ((int32_t)0)
#define QV_S_FALSE ((int32_t)1)
#define QV_E_NOTIMPL ((int32_t)0x80004001)
#define QV_E_NOINTERFACE ((int32_t)0x80004002)
#define QV_E_POINTER ((int32_t)0x80004003)
#define QV_E_FAIL ((int32_t)0x80004005)
#define QV_E_UNEXPECTED ((int32_t)0x8000FFFF)
#define QV_E_OUTOFMEMORY ((int32_t)0x8007000E)
#define QV_E_INVALIDARG ((int32_t)0x80070057)
#define QV_SUCCEEDED(code) ((int32_t)(code) >= 0)
#define QV_FAILED(code) ((int32_t)(code) < 0)

typedef int16_t QvBool;
#define QV_TRUE ((QvBool)-1)
#define QV_FALSE ((QvBool)0)

/* A 16-byte GUID in COM layout. */
typedef struct QvGuid
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} QvGuid;

static inline int QvIsEqualGuid(const QvGuid* a, const QvGuid* b)
{
    int i;
    if (a->Data1 != b->Data1 || a->Data2 != b->Data2 || a->Data3 != b->Data3)
        return 0;
    for (i = 0; i < 8; ++i)
        if (a->Data4[i] != b->Data4[i])
            return 0;
    return 1;
}

/* Interface identifiers, as initialisers: static const QvGuid iid = QV_IID_IQelApp; */
#define QV_IID_IUnknown                                                                                      \
    {                                                                                                        \
        0x00000000, 0x0000, 0x0000,                                                                          \
        {                                                                                                    \
            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46                                                   \
        }                                                                                                    \
    }
#define QV_IID_IPluginAppCommands                                                                            \
    {                                                                                                        \
        0x6CD2397A, 0x10AC, 0x440C,                                                                          \
        {                                                                                                    \
            0xBC, 0x01, 0x2A, 0xCC, 0x69, 0x57, 0x26, 0x33                                                   \
        }                                                                                                    \
    }
#define QV_IID_IPluginDataBaseCommands                                                                       \
    {                                                                                                        \
        0xAB9E1ACC, 0x8A54, 0x45F2,                                                                          \
        {                                                                                                    \
            0xB1, 0x86, 0x20, 0x34, 0xB3, 0x70, 0x3E, 0x15                                                   \
        }                                                                                                    \
    }
#define QV_IID_IQelApp                                                                                       \
    {                                                                                                        \
        0x3C12AE10, 0x2BE4, 0x4243,                                                                          \
        {                                                                                                    \
            0x8A, 0xC7, 0x93, 0x05, 0xB1, 0x6C, 0xEC, 0x1B                                                   \
        }                                                                                                    \
    }
#define QV_IID_IQelDataBase                                                                                  \
    {                                                                                                        \
        0x6B29912F, 0xBA1B, 0x4B49,                                                                          \
        {                                                                                                    \
            0x97, 0x32, 0x44, 0x4C, 0x9C, 0xE0, 0x3A, 0x8C                                                   \
        }                                                                                                    \
    }
#define QV_IID_IQelTable                                                                                     \
    {                                                                                                        \
        0xD8CEBC13, 0x9F12, 0x41E1,                                                                          \
        {                                                                                                    \
            0xA1, 0xD0, 0xC1, 0x06, 0x47, 0x15, 0x30, 0x3A                                                   \
        }                                                                                                    \
    }
#define QV_IID_IQelField                                                                                     \
    {                                                                                                        \
        0xECA88F17, 0x9100, 0x4786,                                                                          \
        {                                                                                                    \
            0x85, 0x76, 0xB2, 0x59, 0x7E, 0x28, 0xAB, 0x87                                                   \
        }                                                                                                    \
    }
#define QV_IID_IQelUser                                                                                      \
    {                                                                                                        \
        0x99CC9004, 0xA05E, 0x4747,                                                                          \
        {                                                                                                    \
            0xA8, 0xE2, 0xF5, 0x03, 0x0C, 0xC5, 0x33, 0x2E                                                   \
        }                                                                                                    \
    }
#define QV_IID_IQelModule                                                                                    \
    {                                                                                                        \
        0x3152EA96, 0x5343, 0x4E87,                                                                          \
        {                                                                                                    \
            0x85, 0x76, 0x1B, 0x46, 0x60, 0x55, 0xDE, 0x83                                                   \
        }                                                                                                    \
    }

/* Variants. */
enum {
    QV_VT_EMPTY = 0,
    QV_VT_NULL = 1,
    QV_VT_BOOL = 2, /* Value.Bool */
    QV_VT_INT32 = 3, /* Value.Int32 */
    QV_VT_INT64 = 4, /* Value.Int64 */
    QV_VT_DOUBLE = 5, /* Value.Double */
    QV_VT_CURRENCY = 6, /* Value.Currency: ten-thousandths */
    QV_VT_DATE = 7, /* Value.Date: days since 1899-12-30, time of day as the fraction */
    QV_VT_TEXT = 8, /* Text, TextLength (UTF-8 bytes) */
    QV_VT_ARRAY = 9 /* Items, Count: one dimension, lower bound 0 */
};

typedef struct QvVariant
{
    int32_t Kind;
    union {
        QvBool Bool;
        int32_t Int32;
        int64_t Int64;
        double Double;
        int64_t Currency;
        double Date;
    } Value;
    const char* Text;
    int32_t TextLength;
    const struct QvVariant* Items;
    int32_t Count;
} QvVariant;

/* Where a text result goes: Set copies ALength bytes of UTF-8 from AText. */
typedef struct QvTextSink
{
    void* Context;
    void (*Set)(void* AContext, const char* AText, int32_t ALength);
} QvTextSink;

/* Where a variant result goes: Set copies the variant (and its texts and items). */
typedef struct QvVariantSink
{
    void* Context;
    void (*Set)(void* AContext, const QvVariant* AValue);
} QvVariantSink;

/* IUnknown. */
typedef struct QvUnknown QvUnknown;
typedef struct QvUnknownVtbl
{
    int32_t (*QueryInterface)(QvUnknown* This, const QvGuid* AIID, void** AObject);
    uint32_t (*AddRef)(QvUnknown* This);
    uint32_t (*Release)(QvUnknown* This);
} QvUnknownVtbl;
struct QvUnknown
{
    const QvUnknownVtbl* Vtbl;
};

#define QV_UNKNOWN_METHODS(T)                                                                                \
    int32_t (*QueryInterface)(T * This, const QvGuid* AIID, void** AObject);                                 \
    uint32_t (*AddRef)(T * This);                                                                            \
    uint32_t (*Release)(T * This);

typedef struct QvQelApp QvQelApp;
typedef struct QvQelDataBase QvQelDataBase;
typedef struct QvQelTable QvQelTable;
typedef struct QvQelField QvQelField;
typedef struct QvQelUser QvQelUser;
typedef struct QvQelModule QvQelModule;

/* ---- Implemented by the plug-in -------------------------------------- */

/* IPluginAppCommands and IPluginDataBaseCommands (one layout, two GUIDs):
 * the application commands appear in the main menu always, the database
 * commands while a database is open and a user works. The result of
 * Execute is not examined. */
typedef struct QvPluginCommands QvPluginCommands;
typedef struct QvPluginCommandsVtbl
{
    QV_UNKNOWN_METHODS(QvPluginCommands)
    int32_t (*GetCount)(QvPluginCommands* This, int32_t* AResult); /* slot 3 */
    int32_t (*GetCaption)(QvPluginCommands* This, int32_t AIndex, QvTextSink* AResult); /* slot 4 */
    int32_t (*Execute)(QvPluginCommands* This, int32_t AIndex, QvQelApp* AApp); /* slot 5 */
} QvPluginCommandsVtbl;
struct QvPluginCommands
{
    const QvPluginCommandsVtbl* Vtbl;
};
typedef QvPluginCommands QvPluginAppCommands;
typedef QvPluginCommands QvPluginDataBaseCommands;

/* ---- Implemented by the host ----------------------------------------- */

/* IQelApp: one shared object for the whole process. */
typedef struct QvQelAppVtbl
{
    QV_UNKNOWN_METHODS(QvQelApp)
    int32_t (*GetAppName)(QvQelApp* This, QvTextSink* AResult); /* 3: "Quorvin" */
    int32_t (*GetVersion)(QvQelApp* This, QvTextSink* AResult); /* 4: "8.01" */
    int32_t (*GetDataBase)(QvQelApp* This, QvQelDataBase** AResult); /* 5: a new object */
    int32_t (*GetUser)(QvQelApp* This, QvQelUser** AResult); /* 6: a new object */
    int32_t (*GetApplicationHandle)(QvQelApp* This, int32_t* AResult); /* 7: window id or 0 */
    int32_t (*GetMainFormHandle)(QvQelApp* This, int32_t* AResult); /* 8: window id or 0 */
    int32_t (*GetMachineID)(QvQelApp* This, QvTextSink* AResult); /* slot 9 */
    int32_t (*GetLastError)(QvQelApp* This, QvTextSink* AResult); /* 10: the last failure's message */
} QvQelAppVtbl;
struct QvQelApp
{
    const QvQelAppVtbl* Vtbl;
};

/* IQelDataBase: every method but GetModuleCount fails with "Database is
 * not created" while no database is open. */
typedef struct QvQelDataBaseVtbl
{
    QV_UNKNOWN_METHODS(QvQelDataBase)
    int32_t (*GetTableCount)(QvQelDataBase* This, int32_t* AResult); /* slot 3 */
    int32_t (*GetTables)(QvQelDataBase* This, int32_t AIndex, QvQelTable** AResult); /* slot 4 */
    int32_t (*GetTableByCaption)(
        QvQelDataBase* This, const char* ACaption, int32_t ALength, QvQelTable** AResult);
    int32_t (*GetTableByName)(QvQelDataBase* This, const char* AName, int32_t ALength, QvQelTable** AResult);
    int32_t (*BeginTransaction)(QvQelDataBase* This); /* slot 7 */
    int32_t (*EndTransaction)(QvQelDataBase* This); /* 8: closes one this plug-in opened */
    int32_t (*GetModuleCount)(QvQelDataBase* This, int32_t* AResult); /* slot 9 */
    int32_t (*GetModules)(QvQelDataBase* This, int32_t AIndex, QvQelModule** AResult); /* slot 10 */
    int32_t (*GetModuleByCaption)(
        QvQelDataBase* This, const char* ACaption, int32_t ALength, QvQelModule** AResult);
    int32_t (*GetModuleByCode)(QvQelDataBase* This, int32_t ACode, QvQelModule** AResult); /* slot 12 */
    int32_t (*GetPath)(QvQelDataBase* This, QvTextSink* AResult); /* slot 13 */
} QvQelDataBaseVtbl;
struct QvQelDataBase
{
    const QvQelDataBaseVtbl* Vtbl;
};

/* IQelTable: record IDs and field macros are texts. Changes need an open
 * transaction (BeginTransaction) and the user's write right. */
typedef struct QvQelTableVtbl
{
    QV_UNKNOWN_METHODS(QvQelTable)
    int32_t (*Append)(QvQelTable* This, QvTextSink* AResult); /* 3: the new record's ID */
    int32_t (*Delete)(QvQelTable* This, const char* AID, int32_t AIDLength); /* slot 4 */
    int32_t (*Locate)(QvQelTable* This, const char* AID, int32_t AIDLength, QvBool* AResult); /* slot 5 */
    int32_t (*LocateBy1)(QvQelTable* This, const char* AFieldMacro, int32_t AFieldMacroLength,
        const QvVariant* AValue, QvTextSink* AResult); /* slot 6 */
    int32_t (*LocateBy2)(QvQelTable* This, const char* AFieldMacro1, int32_t AFieldMacro1Length,
        const char* AFieldMacro2, int32_t AFieldMacro2Length, const QvVariant* AValue1,
        const QvVariant* AValue2, QvTextSink* AResult); /* slot 7 */
    int32_t (*LocateBy3)(QvQelTable* This, const char* AFieldMacro1, int32_t AFieldMacro1Length,
        const char* AFieldMacro2, int32_t AFieldMacro2Length, const char* AFieldMacro3,
        int32_t AFieldMacro3Length, const QvVariant* AValue1, const QvVariant* AValue2,
        const QvVariant* AValue3, QvTextSink* AResult); /* slot 8 */
    int32_t (*LocateEx)(QvQelTable* This, const QvVariant* AFieldMacros, const QvVariant* AValues,
        QvTextSink* AResult); /* slot 9 */
    int32_t (*GetLastID)(QvQelTable* This, QvTextSink* AResult); /* slot 10 */
    int32_t (*GetPriorID)(
        QvQelTable* This, const char* AID, int32_t AIDLength, QvTextSink* AResult); /* slot 11 */
    int32_t (*GetRecordCount)(QvQelTable* This, int32_t* AResult); /* slot 12 */
    int32_t (*GetValue)(QvQelTable* This, const char* AID, int32_t AIDLength, const char* AFieldMacro,
        int32_t AFieldMacroLength, QvVariantSink* AResult); /* slot 13 */
    int32_t (*SetValue)(QvQelTable* This, const char* AID, int32_t AIDLength, const char* AFieldMacro,
        int32_t AFieldMacroLength, const QvVariant* AValue); /* slot 14 */
    int32_t (*LoadArchive)(QvQelTable* This); /* slot 15 */
    int32_t (*CanRead)(QvQelTable* This, QvBool* AResult); /* slot 16 */
    int32_t (*CanWrite)(QvQelTable* This, QvBool* AResult); /* slot 17 */
    int32_t (*CanReadRecord)(
        QvQelTable* This, const char* AID, int32_t AIDLength, QvBool* AResult); /* slot 18 */
    int32_t (*CanWriteRecord)(
        QvQelTable* This, const char* AID, int32_t AIDLength, QvBool* AResult); /* slot 19 */
    int32_t (*GetFieldCount)(QvQelTable* This, int32_t* AResult); /* slot 20 */
    int32_t (*GetFields)(QvQelTable* This, int32_t AIndex, QvQelField** AResult); /* slot 21 */
    int32_t (*GetFieldByCaption)(
        QvQelTable* This, const char* ACaption, int32_t ALength, QvQelField** AResult);
    int32_t (*GetFieldByMacro)(QvQelTable* This, const char* AMacro, int32_t ALength, QvQelField** AResult);
    int32_t (*GetActive)(QvQelTable* This, QvBool* AResult); /* slot 24 */
    int32_t (*GetCaption)(QvQelTable* This, QvTextSink* AResult); /* slot 25 */
    int32_t (*GetDescription)(QvQelTable* This, QvTextSink* AResult); /* slot 26 */
    int32_t (*GetName)(QvQelTable* This, QvTextSink* AResult); /* slot 27 */
} QvQelTableVtbl;
struct QvQelTable
{
    const QvQelTableVtbl* Vtbl;
};

/* IQelField. */
typedef struct QvQelFieldVtbl
{
    QV_UNKNOWN_METHODS(QvQelField)
    int32_t (*GetActive)(QvQelField* This, QvBool* AResult); /* slot 3 */
    int32_t (*GetCaption)(QvQelField* This, QvTextSink* AResult); /* slot 4 */
    int32_t (*GetDescription)(QvQelField* This, QvTextSink* AResult); /* slot 5 */
    int32_t (*GetMacro)(QvQelField* This, QvTextSink* AResult); /* slot 6 */
    int32_t (*GetEnumIDs)(QvQelField* This, QvVariantSink* AResult); /* 7: array of QV_VT_INT32 */
    int32_t (*GetEnumItemActive)(QvQelField* This, int32_t AID, QvBool* AResult); /* slot 8 */
    int32_t (*GetEnumItemCaption)(QvQelField* This, int32_t AID, QvTextSink* AResult); /* slot 9 */
} QvQelFieldVtbl;
struct QvQelField
{
    const QvQelFieldVtbl* Vtbl;
};

/* IQelUser: the logged-in user. */
typedef struct QvQelUserVtbl
{
    QV_UNKNOWN_METHODS(QvQelUser)
    int32_t (*GetID)(QvQelUser* This, QvTextSink* AResult); /* slot 3 */
    int32_t (*GetEmployeeID)(QvQelUser* This, QvTextSink* AResult); /* slot 4 */
    int32_t (*GetName)(QvQelUser* This, QvTextSink* AResult); /* slot 5 */
} QvQelUserVtbl;
struct QvQelUser
{
    const QvQelUserVtbl* Vtbl;
};

/* IQelModule: a program module. */
typedef struct QvQelModuleVtbl
{
    QV_UNKNOWN_METHODS(QvQelModule)
    int32_t (*GetCode)(QvQelModule* This, int32_t* AResult); /* slot 3 */
    int32_t (*GetCaption)(QvQelModule* This, QvTextSink* AResult); /* slot 4 */
    int32_t (*GetDescription)(QvQelModule* This, QvTextSink* AResult); /* slot 5 */
    int32_t (*GetEnabled)(QvQelModule* This, QvBool* AResult); /* 6: in the open database */
} QvQelModuleVtbl;
struct QvQelModule
{
    const QvQelModuleVtbl* Vtbl;
};

/* The exports of a plug-in library. */
typedef int32_t (*QvPluginInitProc)(QvUnknown** APlugin);
typedef int32_t (*QvPluginDoneProc)(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIN_PLUGIN_H */
