/*
 * Builds the process's single user session from the users table's current record. The user's read
 * and write access items become sorted, duplicate-free lists, the linked employee's marks are
 * read, and the extra conditions for each access item are parsed from knot text. The access checks
 * search those sorted lists. God mode (unless it uses user rights) or the admin item grants
 * everything. CreateUserSession replaces any earlier session and points the table hook at it;
 * FreeUserSession unhooks before destroying. Without a database or a valid current record, only
 * the god mode flags and the login time are set.
 */
#include "model/unUserSession.h"

#include "common/cuKnot.h"
#include "common/cuLog.h"
#include "common/unDateTime.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "model/unUsers.h"

#include <algorithm>

// This item in the read or write list grants that kind of access to every item name.
const QString RootAdminAccessItem = QStringLiteral("Root.Admin");
const QString UsersAccessItem = QStringLiteral("Users");

namespace {

// A function-local static is created on first use, so the holder does not depend on the order in
// which globals are initialized.
std::unique_ptr<TUserSession>& SessionHolder()
{
    static std::unique_ptr<TUserSession> session;
    return session;
}

// AList must be sorted by QString ordering, as SortedItemLines returns it; on an unsorted list the
// binary search can miss names.
bool SortedContains(const QStringList& AList, const QString& AName)
{
    return std::binary_search(AList.cbegin(), AList.cend(), AName);
}

// The employees' marks field as the session reads it.
TQelRefsField* EmployeeMarksField(TQelTable* AEmployees)
{
    if (!AEmployees)
        return nullptr;
    // The table's own marks field comes first; otherwise the field named MR is used, giving null
    // when it is absent or is not a refs field.
    if (AEmployees->Marks())
        return AEmployees->Marks();
    return dynamic_cast<TQelRefsField*>(AEmployees->FieldByName(QStringLiteral("MR")));
}

} // namespace

// Lines end at CR, LF or CRLF; a final break adds no empty line, but an empty line between breaks
// stays. Example: "b\r\na\n\na" splits into b, a, "", a, then sorts and dedups to "", a, b.
QStringList SortedItemLines(const QString& AText)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype length = AText.size();
    while (start < length) {
        qsizetype end = start;
        while (end < length && AText[end] != u'\r' && AText[end] != u'\n')
            ++end;
        lines.append(AText.mid(start, end - start));
        // CRLF counts as one break, so the LF does not start an extra empty line.
        if (end < length && AText[end] == u'\r' && end + 1 < length && AText[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

// Joins with commas and quotes any item that is empty or holds a character up to space, a comma or
// a quote, doubling inner quotes: ["a b", "c"] gives "a b" in quotes, then ",c".
QString StringsCommaText(const QStringList& AItems)
{
    QStringList parts;
    for (const QString& item : AItems) {
        bool quote = item.isEmpty();
        for (const QChar c : item)
            if (c <= u' ' || c == u',' || c == u'"') {
                quote = true;
                break;
            }
        if (quote) {
            QString text = item;
            text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            parts.append(u'"' + text + u'"');
        } else
            parts.append(item);
    }
    return parts.join(u',');
}

// ---------------------------------------------------------------------------
// TUserSession

TUserSession::TUserSession()
{
    WriteLog(QStringLiteral("UserSession.Create"));
}

TUserSession::~TUserSession()
{
    WriteLog(QStringLiteral("UserSession.Destroy"));
}

// FLogUserActions returns to true, not false. FEmployeeMarks is not reset here; InitByCurrentUser
// clears it itself.
void TUserSession::Clear()
{
    WriteLog(QStringLiteral("UserSession.Clear"));
    FUser.clear();
    FUserEmployee.clear();
    FUserOwnCompany.clear();
    FUserFilial.clear();
    FGodMode = false;
    FGodModeUseUserRights = false;
    FSendChangesOnExit = false;
    FHasAdminReadRights = false;
    FHasAdminWriteRights = false;
    FLogUserActions = true;
    FReadItems.clear();
    FWriteItems.clear();
    // Objects still kept by others stay valid: they share them.
    FReadAddits.clear();
    FWriteAddits.clear();
    FLoginDateTime = 0;
}

void TUserSession::InitByCurrentUser(bool AGodMode, bool AGodModeUseUserRights)
{
    TUsersTable* users = FDataBase ? UsersTable(FDataBase) : nullptr;
    const int recordIndex = users ? users->CurrentRecordIndex() : -1;
    WriteLog(QStringLiteral("UserSession.InitByCurrentUser.Begin ") + QString::number(recordIndex));
    // The record index is taken before Clear, and the god mode flags are set after it, because
    // Clear resets them.
    Clear();
    FGodMode = AGodMode;
    FGodModeUseUserRights = AGodModeUseUserRights;
    // The marks of an earlier user never pass to this one.
    FEmployeeMarks.clear();

    QString additsText;
    // This rejects both "no current record" (-1) and an index past the end.
    if (users && recordIndex >= 0 && recordIndex < users->RecordCount()) {
        FUser = users->Cur();
        WriteLog(QStringLiteral("User ") + FUser);
        FUserEmployee = users->EmployeeID->Value();
        if (!FUserEmployee.isEmpty())
            WriteLog(QStringLiteral("UserEmployee ") + FUserEmployee);
        FSendChangesOnExit = users->SendChangesOnExit->Value();
        // The lists are sorted here so that SortedContains can search them.
        FReadItems = SortedItemLines(users->ReadItems->Value());
        FWriteItems = SortedItemLines(users->WriteItems->Value());
        additsText = users->Addits->Value();

        if (!FUserEmployee.isEmpty()) {
            TQelTable* employees = users->EmployeeID->RefTo();
            bool found = false;
            if (employees) {
                TReadBracket bracket(employees);
                if (employees->Locate(FUserEmployee)) {
                    found = true;
                    if (TQelRefsField* marks = EmployeeMarksField(employees))
                        FEmployeeMarks = marks->Value();
                    WriteLog(QStringLiteral("EmployeeMarks ") + IDsToCommaText(FEmployeeMarks));
                }
                bracket.End();
            }
            // A missing employees table or employee record only logs a warning. The marks stay
            // empty, so HasAccessByMarks then refuses any required mark.
            if (!found)
                WriteLogWarning(QStringLiteral("UserEmployeeNotFound"));
        }
    }

    // With no user read, both lists are empty and both admin flags are false.
    FHasAdminReadRights = SortedContains(FReadItems, RootAdminAccessItem);
    FHasAdminWriteRights = SortedContains(FWriteItems, RootAdminAccessItem);
    WriteLog(QStringLiteral("ReadItems ") + StringsCommaText(FReadItems));
    WriteLog(QStringLiteral("WriteItems ") + StringsCommaText(FWriteItems));

    // additsText stays empty when no user was read, so nothing is loaded.
    LoadAddits(additsText);

    const TDateTimeObject* clock = DateTimeObject();
    // Now() is used when the program clock object is absent.
    FLoginDateTime = clock ? clock->LocalDateTime() : Now();
    WriteLog(QStringLiteral("UserSession.InitByCurrentUser.End"));
}

// Each child knot names an access item. Its Read and Write sub-knots load into new objects, and a
// missing sub-knot leaves a default object.
void TUserSession::LoadAddits(const QString& AText)
{
    if (AText.isEmpty())
        return;
    TOwnedPtr<TKnot> knot = New<TKnot>();
    try {
        knot->SetAsText(AText);
    } catch (const std::exception& E) {
        // What was read before the fault is used.
        WriteLogException(QStringLiteral("UserSession.Addits"), E);
    }
    for (TKnot* item = knot->FirstKnot(); item; item = item->NextSiblingKnot()) {
        auto read = std::make_shared<TAccessItemAddits>();
        auto write = std::make_shared<TAccessItemAddits>();
        if (TKnot* readKnot = item->FindKnot(u"Read"))
            read->LoadFromKnot(*readKnot);
        if (TKnot* writeKnot = item->FindKnot(u"Write"))
            write->LoadFromKnot(*writeKnot);
        // A write right is never looser than the read right in these.
        write->SetOwnerOnly(write->OwnerOnly() || read->OwnerOnly());
        // A zero create date on the write side takes the read side's value; a non-zero one is
        // kept.
        if (write->CreateDateOnly() == 0)
            write->SetCreateDateOnly(read->CreateDateOnly());
        write->SetExecutionPeriod(write->ExecutionPeriod() || read->ExecutionPeriod());
        // A repeated name keeps the first objects.
        FReadAddits.emplace(item->Name(), std::move(read));
        FWriteAddits.emplace(item->Name(), std::move(write));
    }
}

// Access is granted by god mode without user rights, by the admin read item, or by an exact match
// of the name in the sorted list.
bool TUserSession::HasReadAccess(const QString& AItemName) const
{
    return (FGodMode && !FGodModeUseUserRights) || FHasAdminReadRights
        || SortedContains(FReadItems, AItemName);
}

bool TUserSession::HasWriteAccess(const QString& AItemName) const
{
    return (FGodMode && !FGodModeUseUserRights) || FHasAdminWriteRights
        || SortedContains(FWriteItems, AItemName);
}

// A null table or an independent table is always readable; otherwise the table's access item name
// decides.
bool TUserSession::HasReadAccess(TQelCustomTable* ATable) const
{
    return !ATable || ATable->IsIndependent() || HasReadAccess(ATable->TableUserAccessItemName());
}

bool TUserSession::HasWriteAccess(TQelCustomTable* ATable) const
{
    return !ATable || ATable->IsIndependent() || HasWriteAccess(ATable->TableUserAccessItemName());
}

// An unknown name gets a default entry on first request, so the result is never null and later
// calls share that same object.
TAccessItemAdditsPtr TUserSession::NeedAddits(TAdditsList& AList, const QString& AItemName)
{
    auto it = AList.find(AItemName);
    if (it == AList.end())
        it = AList.emplace(AItemName, std::make_shared<TAccessItemAddits>()).first;
    return it->second;
}

TAccessItemAdditsPtr TUserSession::GetReadAccessItemAddits(const QString& AItemName) const
{
    return NeedAddits(FReadAddits, AItemName);
}

TAccessItemAdditsPtr TUserSession::GetWriteAccessItemAddits(const QString& AItemName) const
{
    return NeedAddits(FWriteAddits, AItemName);
}

// The raw pointer lives only as long as the session's list or another holder keeps the shared
// object; Clear releases the list's share.
const TAccessItemAddits* TUserSession::GetReadAccessItemAddits(TQelCustomTable* ATable) const
{
    return ATable ? GetReadAccessItemAddits(ATable->TableUserAccessItemName()).get() : nullptr;
}

const TAccessItemAddits* TUserSession::GetWriteAccessItemAddits(TQelCustomTable* ATable) const
{
    return ATable ? GetWriteAccessItemAddits(ATable->TableUserAccessItemName()).get() : nullptr;
}

// With no conditions, access is granted. Otherwise the user needs an employee, must carry the
// with-mark and must lack the without-mark. Example: with A, without B; marks {A} pass, marks {A,
// B} fail, and no employee fails.
bool TUserSession::HasAccessByMarks(const TID& AAccessWithMark, const TID& AAccessWithoutMark) const
{
    if (AAccessWithMark.isEmpty() && AAccessWithoutMark.isEmpty())
        return true;
    if (FUserEmployee.isEmpty())
        return false;
    if (!AAccessWithMark.isEmpty() && !IDsContains(FEmployeeMarks, AAccessWithMark))
        return false;
    if (!AAccessWithoutMark.isEmpty() && IDsContains(FEmployeeMarks, AAccessWithoutMark))
        return false;
    return true;
}

bool TUserSession::IsUser(const TID& AUserEmployee, const TID& /*AUserPartner*/) const
{
    // The partner argument is ignored. An empty session employee never matches, even an empty
    // argument.
    return !FUserEmployee.isEmpty() && FUserEmployee == AUserEmployee;
}

// ---------------------------------------------------------------------------
// The process's session

TUserSession* UserSession()
{
    return SessionHolder().get();
}

TUserSession* CreateUserSession()
{
    // The earlier session is freed first, which clears the hook before that session is destroyed.
    FreeUserSession();
    SessionHolder() = std::make_unique<TUserSession>();
    // The hook reads the holder on each call, so it always returns the current session.
    TableHooks().UserSession = []() -> IQelUserSession* { return SessionHolder().get(); };
    return SessionHolder().get();
}

void FreeUserSession()
{
    if (!SessionHolder())
        return;
    // The hook is cleared before the reset so it no longer leads to the session while it is being
    // destroyed.
    TableHooks().UserSession = nullptr;
    SessionHolder().reset();
}
