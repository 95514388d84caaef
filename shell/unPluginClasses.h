// The objects the program hands its plug-ins (shell/QuorvinPlugin.h): the
// application, database, table, field, user and module interfaces.
//
// Every call that returns an interface makes a new object holding one
// reference; the object is freed on its last Release. The application
// object is one shared instance for the process. Table and field objects
// keep only the table's slot (or name) and find the table again at every
// call, so a plug-in that keeps one across the end of a user session gets
// "Database is not created" or "Table %s is not created" instead of a
// dangling table.
//
// No exception leaves a host method: a failure returns QV_E_FAIL, writes an
// error line to the log and keeps its message for GetLastError. Table
// methods check the user's rights (the table layer checks none).
//
// The host counts the transactions plug-ins open through BeginTransaction;
// EndTransaction closes only those, and ClosePluginTransactions closes what
// a command left open when it returns, so nothing stays unwritten.
//
// User interface thread only.
#pragma once

#include "shell/QuorvinPlugin.h"

#include <QString>

class TQelDataBase;
class Variant;

// The shared application object (created on first use, logging
// "PluginQelApp"). The caller does not release it.
QvQelApp* PluginQelApp();
// Frees the shared application object (program end).
void FreePluginQelApp();
// The number of host objects alive apart from the shared application.
int PluginObjectCount();

// The database plug-ins work on: the user session's; nullptr without one.
TQelDataBase* PluginDataBase();

// The transactions plug-ins opened and have not closed.
int PluginTransactionCount();
// Closes them, logging "Plugin.EndTransaction.Left" with their number.
// Failures of the outermost close are raised.
void ClosePluginTransactions();

// Conversions at the boundary. A text with a negative length ends at its
// first zero byte; nullptr is the empty text.
QString PluginText(const char* AText, int32_t ALength);
// The variant as ours; raises for an unknown kind or a null pointer.
Variant PluginVariant(const QvVariant* AValue);
// Hands a text or variant to a sink (raising for a null sink).
void PassPluginText(const QString& AText, QvTextSink* ASink);
void PassPluginVariant(const Variant& AValue, QvVariantSink* ASink);

// A readable text of a failure code, such as "Unspecified error ($80004005)".
QString PluginResultText(int32_t ACode);
