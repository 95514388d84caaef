// The new-version check: the maker's web server is asked over HTTPS
// whether a version newer than this one exists, and the user is told at
// most once in seven days per database.
//
// The server is the notices' host (configuration, empty by default: then
// nothing is sent). Only the first two lines of a short text reply are
// read; nothing downloaded is saved or opened. One check runs at a time:
// a timer tick while the request waits starts nothing.
//
// User interface thread only; the request runs under the busy cursor.
#pragma once

#include "common/cuLocalization.h"

#include <QString>

class QAction;

// The largest reply read (a longer one counts as a failure).
constexpr qint64 NewVersionMaxReplySize = 64 * 1024;

inline constexpr TLocalizedText SNewVersionDetected { u"New version of %1 detected \u2013 %2.",
    u"Обнаружена новая версия программы %1 \u2013 %2." };
inline constexpr TLocalizedText SNewVersionVisitPage { u"Do you want to visit program page?",
    u"Открыть страницу программы в интернете?" };

// True when the server reports a version newer than this one with a
// description; both outputs are emptied first. A failure is logged and
// answers false without any message.
bool CheckGeneralNewVersion(QString& ADescription, QString& AVersion);

// The notice: only while the database's general settings ask for the
// check; the request is made every time, the user is told when the last
// notice (LastNewVersionAsked of the database's State.ini) is 7 or more
// days old. With a visible program-page action the user is asked whether
// to open the program page (the action runs on yes).
void NewVersionNotice(QAction* AProgramPage);
