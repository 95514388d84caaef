// Small process-wide services of the application shell that lower parts of
// the system use: the help site's addresses, the chosen visual style and a
// text test.
//
// Not thread-safe: set at start-up on the user interface thread, read
// afterwards; except the suggestions service's address, which any thread
// may read.
#pragma once

#include <QString>
#include <cstdint>

// The help site's host, optionally with ":port" (configuration; empty by
// default, and then there is no help address).
void SetHelpHost(const QString& AHost);
QString HelpHost();

// "https://" + host + "/applications/quorvin/help/" followed by "?page=" and
// the page (percent-encoded); the root address alone for an empty page.
// Empty while no host is configured.
QString HelpPageURL(const QString& APage);

// The input suggestions web service: "https://" + host, optionally with
// ":port" (configuration: key "SuggestionsServiceURL" of section "Settings"
// of the work settings file, read at start, never written; empty by default,
// and then nothing is sent). Kept trimmed; any thread.
void SetSuggestionsServiceURL(const QString& AURL);
QString SuggestionsServiceURL();

// The folder whose recorded read the document reader replays
// (configuration: key "DocumentReaderFolder" of section "Settings" of the
// work settings file, read at start, never written; empty by default, and
// then no reader connects). User interface thread.
void SetDocumentReaderFolder(const QString& AFolder);
QString DocumentReaderFolder();

// The chosen visual style: 0 classic, 1 silver, 2 grey-blue, 3 dark. Read
// at start from the work settings file (section "Settings", key "Style",
// default 0) by the shell and kept as read: a value outside 0-3 shows as
// style 0 and is written back unchanged.
int Style();
void SetStyle(int AStyle);

// True when the text holds a decimal digit 0-9.
bool ContainsDigits(const QString& AText);
