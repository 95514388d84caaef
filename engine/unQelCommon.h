// Types and functions shared by the table engine, the hotel data model and
// the user interface.
#pragma once

#include <QString>

// ---------------------------------------------------------------------------
// Notices to the maker's server

// The notice server's host, optionally with ":port" (configuration; empty
// by default, and then no notice is sent).
void SetInformNotificationHost(const QString& host);
QString InformNotificationHost();

// The address of a notice: "https://" + host + "/inform.php?source=" +
// the form-URL-encoded source (UTF-8) + "&text=" + the encoded text.
// Empty when no host is configured.
QString InformNotificationURL(const QString& source, const QString& text);

// Sends one notice with a GET on the calling thread, between the warning
// lines "InformNotification.Begin" and "InformNotification.End". Failures
// are logged as an exception line and never passed on. Without a host only
// the line "InformNotification.NotSent: ..." is written and nothing is sent.
void SendInformNotification(const QString& source, const QString& text);
