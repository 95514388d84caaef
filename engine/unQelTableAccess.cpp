// What a table answers about its current record: may the user read, change
// or delete it; how it is coloured; which macros it fills; whether it is
// valid in a period.
#include "engine/unQelTable.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "engine/unMacros.h"
#include "engine/unQelCommon.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"

#include <QDate>

namespace {

// Messages for the three read conditions and the read mark rule. CheckRecord turns the one for the
// first failing condition into an Exception when asked to raise.
inline constexpr TLocalizedText SReadOwnerOnly {
    u"You do not have access to view records related to other users",
    u"У вас нет прав на просмотр записей, относящихся к другим пользователям"
};
inline constexpr TLocalizedText SReadCreateDate {
    u"You do not have access to view records created earlier than a certain period of time",
    u"У вас нет прав на просмотр записей, созданных ранее определенного срока"
};
inline constexpr TLocalizedText SReadExecutionPeriod {
    u"You do not have access to view records executed in a certain period of time",
    u"У вас нет прав на просмотр записей, период исполнения которых не соответствует заданным параметрам"
};
inline constexpr TLocalizedText SReadMarks {
    u"You don't have access to view records without a specific mark set",
    u"У вас нет прав на просмотр записей без установленной определенной метки"
};
// Messages for the write conditions, used the same way by CurrentCheckWriteAccess and so also by
// CurrentCheckDeleteAccess.
inline constexpr TLocalizedText SWriteOwnerOnly {
    u"You do not have access to change records related to other users",
    u"У вас нет прав на изменение записей, относящихся к другим пользователям"
};
inline constexpr TLocalizedText SWriteCreateDate {
    u"You do not have access to change records created earlier than a certain period of time",
    u"У вас нет прав на изменение записей, созданных ранее определенного срока"
};
inline constexpr TLocalizedText SWriteExecutionPeriod {
    u"You do not have access to change records executed in a certain period of time",
    u"У вас нет прав на изменение записей, период исполнения которых не соответствует заданным параметрам"
};
inline constexpr TLocalizedText SWriteMarks {
    u"You don't have access to change records without a specific mark set",
    u"У вас нет прав на изменение записей без установленной определенной метки"
};

// Font colours that CurrentColoringAttribs sets for values above and below zero. A zero value
// leaves the caller's colour untouched.
constexpr TColor PositiveColor = 0x008000; // green
constexpr TColor NegativeColor = 0x0000FF; // red

// The first date a record may have under a CreateDateOnly code; 0 for no
// limit.
TDateTime CreateDateLimit(int ACode)
{
    // Each limit is counted back from the program clock's date, not the system date.
    const TDateTime today = ProgramClockDate();
    // Codes map to windows that include today. Code 1 gives today − 29, which is 30 days in all: a
    // record dated today − 30 fails. Code 8 gives 7 days, and code 10 gives 184 days. Any unlisted
    // code yields today itself, so only records dated today pass.
    switch (ACode) {
    case 0:
        return 0;
    case 1:
        return today - 29;
    case 8:
        return today - 6;
    case 10:
        return today - 183;
    case 11:
        // Twelve months back: 29 February gives 28 February.
        return QDateToDateTime(DateTimeToQDate(today).addMonths(-12));
    default:
        return today;
    }
}

// Without addits, or with code 0, every record passes. Under any other code, a record whose date
// is 0 (no date) always fails.
bool CreateDatePasses(TQelTable* ATable, const TAccessItemAddits* AAddits)
{
    if (!AAddits || AAddits->CreateDateOnly() == 0)
        return true;
    const TDateTime date = ATable->CurrentRecordDate();
    return date != 0 && date >= CreateDateLimit(AAddits->CreateDateOnly());
}

// Passes when no addits apply or the table has no Marks field. An empty MarkOnly or ExceptMark
// list imposes nothing. Otherwise the record must match MarkOnly and must not match ExceptMark, as
// IDsContains decides.
bool MarksPass(TQelTable* ATable, const TAccessItemAddits* AAddits)
{
    if (!AAddits || !ATable->Marks())
        return true;
    const TIDs marks = ATable->Marks()->Value();
    if (!AAddits->MarkOnly().isEmpty() && !IDsContains(marks, AAddits->MarkOnly()))
        return false;
    if (!AAddits->ExceptMark().isEmpty() && IDsContains(marks, AAddits->ExceptMark()))
        return false;
    return true;
}

// Pairs a per-record member check with the message raised when it fails, so read and write share
// one loop.
struct TRecordCheck
{
    bool (TQelTable::*Check)();
    TLocalizedText Text;
};

// The record conditions after the table-level right: god mode, OrMarks,
// then the conditions in order.
bool CheckRecord(TQelTable* ATable, const TAccessItemAddits* AAddits, const TRecordCheck (&AChecks)[3],
    const TLocalizedText& AMarksText, bool ARaiseException)
{
    // God mode skips every record condition unless the session asks god mode to use user rights.
    IQelUserSession& session = CurrentUserSession();
    if (session.GodMode() && !session.GodModeUseUserRights())
        return true;
    // Sharing any mark with OrMarks grants access outright. This skips the owner, date and period
    // checks and also MarksPass.
    if (AAddits && !AAddits->OrMarks().isEmpty() && ATable->Marks()
        && IDsIntersect(ATable->Marks()->Value(), AAddits->OrMarks()))
        return true;
    // Either throws the localized message or returns false, depending on ARaiseException. Only the
    // first failing condition is reported.
    auto fail = [ARaiseException](const TLocalizedText& AText) {
        if (ARaiseException)
            throw Exception(GetLocalizedString(AText));
        return false;
    };
    // The conditions are tried in array order: owner, create date, execution period. Marks come
    // last, so a record failing several conditions reports the earliest.
    for (const TRecordCheck& check : AChecks)
        if (!(ATable->*check.Check)())
            return fail(check.Text);
    if (!MarksPass(ATable, AAddits))
        return fail(AMarksText);
    return true;
}

} // namespace

// The table-level right is checked first; if it fails, its result or exception stands and no
// record condition runs.
bool TQelTable::CurrentCheckReadAccess(bool ARaiseException, bool AForceDisabled)
{
    if (!CheckReadAccess(ARaiseException, AForceDisabled))
        return false;
    // Built once on first call; the member pointers bind to the table at call time.
    static const TRecordCheck checks[3] = {
        { &TQelTable::CurrentCheckReadOwnerOnly, SReadOwnerOnly },
        { &TQelTable::CurrentCheckReadCreateDate, SReadCreateDate },
        { &TQelTable::CurrentCheckReadExecutionPeriod, SReadExecutionPeriod },
    };
    return CheckRecord(this, UserReadAccessItemAddits(), checks, SReadMarks, ARaiseException);
}

bool TQelTable::CurrentCheckWriteAccess(bool ARaiseException, bool AForceDisabled)
{
    if (!CheckWriteAccess(ARaiseException, AForceDisabled))
        return false;
    static const TRecordCheck checks[3] = {
        { &TQelTable::CurrentCheckWriteOwnerOnly, SWriteOwnerOnly },
        { &TQelTable::CurrentCheckWriteCreateDate, SWriteCreateDate },
        { &TQelTable::CurrentCheckWriteExecutionPeriod, SWriteExecutionPeriod },
    };
    return CheckRecord(this, UserWriteAccessItemAddits(), checks, SWriteMarks, ARaiseException);
}

// Returns an empty string when writing is allowed. Otherwise it returns the record's display name,
// followed by ": reason" when an Exception carried one. A plain false result yields just the name.
// Exceptions of other types propagate.
QString TQelTable::CurrentWriteRefusal()
{
    QString reason;
    try {
        if (CurrentCheckWriteAccess(true))
            return QString();
    } catch (const Exception& E) {
        reason = E.Message();
    }
    const QString name = CurrentDisplayName();
    return reason.isEmpty() ? name : name + QStringLiteral(": ") + reason;
}

bool TQelTable::CurrentCheckDeleteAccess(bool ARaiseException, bool AForceDisabled)
{
    // Records of a single-record table can never be deleted. This returns false without raising,
    // even when ARaiseException is set.
    if (FOptions.Contains(qtoSingleRecordTable))
        return false;
    return CurrentCheckWriteAccess(ARaiseException, AForceDisabled);
}

bool TQelTable::CurrentCheckReadCreateDate()
{
    return CreateDatePasses(this, UserReadAccessItemAddits());
}

bool TQelTable::CurrentCheckWriteCreateDate()
{
    return CreateDatePasses(this, UserWriteAccessItemAddits());
}

bool TQelTable::CurrentCheckReadOwnerOnly()
{
    const TAccessItemAddits* addits = UserReadAccessItemAddits();
    // Fails only when write or read addits exist, OwnerOnly is set, and the record is not the
    // user's.
    return !(addits && addits->OwnerOnly() && !CurrentIsUserOwned());
}

bool TQelTable::CurrentCheckWriteOwnerOnly()
{
    const TAccessItemAddits* addits = UserWriteAccessItemAddits();
    return !(addits && addits->OwnerOnly() && !CurrentIsUserOwned());
}

bool TQelTable::CurrentIsUserOwned()
{
    // A table without an owner employee field treats every record as the user's.
    if (!FOwnerEmployee)
        return true;
    // With no partner field, an empty partner ID is passed to IsUser.
    const TID partner = FOwnerPartner ? FOwnerPartner->ID()->Value() : TID();
    return CurrentUserSession().IsUser(FOwnerEmployee->ID()->Value(), partner);
}

void TQelTable::CurrentColoringAttribs(TQelField* AField, TQelTableColoringAttribs& AColoringAttribs)
{
    // Only fields marked for positive/negative colouring are touched.
    if (!AField || !AField->HasOption(foPositiveNegativeColoring))
        return;
    double value = 0;
    // Currency, float, integer and percent fields supply a value. Any other type keeps 0, so no
    // colour is set.
    if (auto* currency = dynamic_cast<TQelCurrencyField*>(AField))
        value = currency->Value().ToDouble();
    else if (auto* number = dynamic_cast<TQelFloatField*>(AField))
        value = number->Value();
    else if (dynamic_cast<TQelIntegerField*>(AField) || dynamic_cast<TQelPercentField*>(AField))
        value = static_cast<TQelCustomIntegerField*>(AField)->Value();
    // Inversion flips the sign before comparing: −5 with the option set becomes 5 and gets
    // PositiveColor.
    if (AField->HasOption(foColoringValueInverted))
        value = -value;
    if (value > 0)
        AColoringAttribs.FontColor = PositiveColor;
    else if (value < 0)
        AColoringAttribs.FontColor = NegativeColor;
}

void TQelTable::CurrentFillMacros(TMacros* AMacros)
{
    // Only dependent tables log each fill, with the current record's ID when not defining.
    if (!IsIndependent()) {
        if (AMacros->FillMode() == mfmDefine)
            WriteLog(FTableName + QStringLiteral(".DefineMacros"));
        else
            WriteLog(FTableName + QStringLiteral(".CurrentFillMacros ") + Cur());
    }
    // A copy: reading values may add fields (invitations) to the table.
    const std::vector<TQelField*> fields = FFields;
    for (TQelField* field : fields) {
        // Inactive fields, fields the user may not read, fields without a macro name and reference
        // fields produce no macro.
        if (!field->Active() || !field->UserHasReadAccess() || field->Macro().isEmpty()
            || dynamic_cast<TQelRefField*>(field))
            continue;
        // Hidden fields of the user-data group are kept out of macros.
        if (FUserDataFields && field->Owner() == FUserDataFields && field->HasOption(foHidden))
            continue;
        // Every field gets its own macro. Currency adds name+"TEXT" and time adds name+"HH" and
        // name+"NN". A currency field with macro SUM yields SUM and SUMTEXT.
        AMacros->AddCur(field);
        if (dynamic_cast<TQelCurrencyField*>(field))
            AMacros->AddCur(field->Macro() + QStringLiteral("TEXT"), field, { moCurrToText });
        else if (dynamic_cast<TQelTimeField*>(field)) {
            AMacros->AddCur(field->Macro() + QStringLiteral("HH"), field, { moTimeHours });
            AMacros->AddCur(field->Macro() + QStringLiteral("NN"), field, { moTimeMinutes });
        }
    }
}

bool TQelTable::CurrentIsActualOnPeriod(TDateTime AFrom, TDateTime ATo)
{
    // Without an ActualFrom field every record is actual.
    if (!FActualFrom)
        return true;
    const TDateTime from = FActualFrom->Value();
    // Zero on either side means an open bound. The record fails only when it starts after the
    // period ends; equal dates pass. For example, from = 10 with ATo = 9 fails, while ATo = 10
    // passes.
    if (from != 0 && ATo != 0 && from > ATo)
        return false;
    // Without an ActualTo field the record has no end.
    const TDateTime to = FActualTo ? FActualTo->Value() : 0;
    // Mirror test: the record fails only when it ended before the period began.
    if (to != 0 && AFrom != 0 && to < AFrom)
        return false;
    return true;
}
