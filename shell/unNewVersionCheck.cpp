/*
 * Asks a configured host whether a newer program version exists and tells the user.
 * NewVersionNotice is the entry point: it refuses to run again while a check is in progress and
 * honours the database setting. It then calls CheckGeneralNewVersion and shows a notice at most
 * once in seven days, keeping the date of the last notice in the state ini file.
 */
#include "shell/unNewVersionCheck.h"

#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/cuLog.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/net/cuWeb.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "model/unModelTables.h"
#include "shell/base/unSettings.h"
#include "shell/unMainFormParts.h"

#include <QAction>
#include <QBuffer>
#include <QUrl>

namespace {

// Set while a check runs (the request waits in an event loop of its own,
// where the main window's timers still tick).
bool GChecking = false;

const QString SSettingsSection = QStringLiteral("Settings");
const QString SLastNewVersionAsked = QStringLiteral("LastNewVersionAsked");

// The general settings' AppCheckNewVersion (0 regularly, 1 never); 0
// without a database or a record.
int CheckNewVersionSetting()
{
    // Reads only the first record of the general table; a missing database, table or field gives
    // 0.
    TQelDataBase* dataBase = CurrentUserSession().DataBase();
    TQelTable* gen = dataBase ? dataBase->Table(&GenTableSlot) : nullptr;
    TQelField* field = gen ? gen->FieldByName(QStringLiteral("AppCheckNewVersion")) : nullptr;
    if (!field)
        return 0;
    // The reads are bracketed by a reference count and BeginRead/EndRead, and an empty table also
    // gives 0.
    gen->IncRefCount();
    gen->BeginRead();
    int value = 0;
    if (gen->RecordCount() > 0) {
        gen->SetCurrentRecordIndex(0);
        const Variant v = field->AsVariant();
        value = v.IsNull() || v.IsEmpty() ? 0 : v.AsInteger();
    }
    gen->EndRead();
    gen->DecRefCount();
    return value;
}

TDateTime LocalToday()
{
    // DateOf drops the time of day, so the later comparison counts whole days.
    return DateOf(DateTimeObject() ? DateTimeObject()->LocalDateTime() : Now());
}

} // namespace

bool CheckGeneralNewVersion(QString& ADescription, QString& AVersion)
{
    WriteLog(QStringLiteral("CheckGeneralNewVersion"));
    ADescription.clear();
    AVersion.clear();
    int ownMajor = 0, ownMinor = 0;
    // The result is ignored, so an unparsable own version stays 0.0.
    ParseVersion(ProgramVersionText, ownMajor, ownMinor);

    const QString host = InformNotificationHost().trimmed();
    if (host.isEmpty()) {
        WriteLog(QStringLiteral("CheckGeneralNewVersion: no host is configured, nothing is sent"));
        return false;
    }
    const QString machineID = ApplicationSession() ? ApplicationSession()->MachineID() : QString();
    const QString url = QStringLiteral("https://") + host
        + QStringLiteral("/checknewversion.php?app=Quorvin&ver=") + ProgramVersionText
        + QStringLiteral("&mid=") + QString::fromLatin1(QUrl::toPercentEncoding(machineID));

    QByteArray reply;
    {
        TBusyCursor busy;
        try {
            QBuffer buffer;
            buffer.open(QIODevice::ReadWrite);
            // The reply is limited to NewVersionMaxReplySize; a failure is logged and gives false,
            // and the busy cursor ends when its scope is left.
            TWeb::Get(url, buffer, false, QString(), NewVersionMaxReplySize);
            reply = buffer.data();
        } catch (const std::exception& e) {
            WriteLogError(QStringLiteral("CheckGeneralNewVersion: ") + QString::fromUtf8(e.what()));
            return false;
        }
    }

    QStringList lines = QString::fromUtf8(reply).split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return false;
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    int major = 0, minor = 0;
    if (!ParseVersion(lines[0].trimmed(), major, minor) || lines[1].isEmpty()
        || !IsNewerVersion(major, minor, ownMajor, ownMinor))
        return false;
    AVersion = lines[0].trimmed();
    ADescription = lines[1];
    return true;
}

void NewVersionNotice(QAction* AProgramPage)
{
    // Timers can fire inside the request's nested event loop, so this check stops a second check
    // from starting.
    if (GChecking)
        return;
    if (CheckNewVersionSetting() != 0)
        return;
    GChecking = true;
    struct TDone
    {
        // The destructor clears the flag on every return path.
        ~TDone() { GChecking = false; }
    } done;

    QString description, version;
    if (!CheckGeneralNewVersion(description, version))
        return;
    TIniFile* state = StateIniFile();
    if (!state)
        return;
    const TDateTime today = LocalToday();
    const TDateTime asked = state->ReadDateTime(SSettingsSection, SLastNewVersionAsked, 0);
    // A date of 0 means the user was never asked; a notice given 3 days ago suppresses this one,
    // while 7 or more days allows it.
    if (asked != 0 && int(today - DateOf(asked)) < 7)
        return;
    try {
        // The date is written before the message is shown, and a failed write is only logged, so
        // the notice still appears.
        state->WriteString(SSettingsSection, SLastNewVersionAsked,
            DateTimeToQDate(today).toString(QStringLiteral("dd.MM.yyyy")));
    } catch (const std::exception& e) {
        WriteLogError(QStringLiteral("CheckGeneralNewVersion: ") + QString::fromUtf8(e.what()));
    }
    const QString detected = FormatLocalizedString(SNewVersionDetected, { ApplicationTitle(), version });
    // The user is offered the program page only when that action is visible, and answering Yes
    // triggers it.
    if (AProgramPage && AProgramPage->isVisible()) {
        if (ShowMessageBox(detected + QStringLiteral("\n\n") + GetLocalizedString(SNewVersionVisitPage),
                QString(), MB_YESNO | MB_ICONINFORMATION)
            == IDYES)
            AProgramPage->trigger();
    } else {
        ShowMessageBox(detected, QString(), MB_OK | MB_ICONINFORMATION);
    }
}
