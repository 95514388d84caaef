/*
 * Builds the person-role table base and the users table on it. A role table gets reference fields
 * to the employees and clients tables and a read-only name looked up through whichever of them
 * exist; free helpers map role IDs to person IDs and back by scanning inside read brackets. The
 * users table adds login, password, rights and session fields, hashes a changed plain password in
 * BeforePost, and verifies a login in FindUser. FindUser may remember a pending password upgrade,
 * which ApplyPasswordUpgrade writes once. Write and delete checks add the account-protection rule,
 * which reads the current user session.
 */
#include "model/unUsers.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelPasswords.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableHooks.h"
#include "model/unModelTables.h"
#include "model/unPersons.h"
#include "model/unUserSession.h"

#include <algorithm>

namespace {

inline constexpr TLocalizedText SRoleName { u"Name", u"Наименование" };
inline constexpr TLocalizedText SMinutesMeasure { u"min.", u"мин." };
inline constexpr TLocalizedText SAccountProtected { u"This account is protected from changes and deletion",
    u"Данная учетная запись защищена от изменений и удаления" };

// The module the client references need, and the cash-box checks.
constexpr int ClientsModule = 16777216;
constexpr int CashboxModule = 18;

TQelTable* EmployeesTableOf(TQelDataBase* ADataBase)
{
    // Gives nullptr when there is no database or when no employees-table hook is registered, since
    // the hook is what supplies the table.
    return ADataBase && TableHooks().EmployeesTable ? TableHooks().EmployeesTable(ADataBase) : nullptr;
}

// The clients table, when the database has one (created first).
TQelTable* ClientsTableOf(TQelDataBase* ADataBase)
{
    return ADataBase ? ADataBase->CheckTableCreated(&ClientsTableSlot) : nullptr;
}

TQelField* NameFieldOf(TQelTable* ATable)
{
    // A null table gives a null field, so callers can pass a RefTo() result unchecked and simply
    // drop the pair when the table is missing.
    return ATable ? ATable->FieldByName(QStringLiteral("Name")) : nullptr;
}

// Delphi's Trim: blanks and control characters off both ends.
QString TrimControls(const QString& AText)
{
    // The comparison with u' ' drops every code unit up to U+0020, which covers the control
    // characters and the blank but not other Unicode spaces such as U+00A0. Example:
    // "\tRoot.Admin\r\n" gives "Root.Admin"; an all-blank text gives "" because start reaches end.
    qsizetype start = 0;
    qsizetype end = AText.size();
    while (start < end && AText[start] <= u' ')
        ++start;
    while (end > start && AText[end - 1] <= u' ')
        --end;
    return AText.mid(start, end - start);
}

} // namespace

QString AccountProtectedText()
{
    return GetLocalizedString(SAccountProtected);
}

// ---------------------------------------------------------------------------
// TCustomPersonRolesTable

void TCustomPersonRolesTable::CreateFields()
{
    // Base fields come first, then the reference fields, because the name lookup built below needs
    // the references to exist.
    TQelTable::CreateFields();
    CreateRoleRefFields();
    std::vector<TQelCustomRefField*> refFields;
    std::vector<TQelField*> nameFields;
    // Collected before Name is added; only pairs whose referenced table exists and has a "Name"
    // field are returned.
    GetRoleNameSources(refFields, nameFields);
    Name = AddStringField(
        QStringLiteral("Name"), GetLocalizedString(SRoleName), { foReadOnly, foFixed, foShowInSelectForm });
    Name->SetMacro(QStringLiteral("NAME"));
    // When neither table exists, Name stays a plain read-only string with no lookup.
    if (!refFields.empty())
        Name->InitLookup(refFields, nameFields);
    SetSortFieldsByDefault({ Name });
}

void TCustomPersonRolesTable::CreateRoleRefFields()
{
    // Both referenced tables exist before the references are made.
    TQelTable* employees = EmployeesTableOf(FDataBase);
    TQelTable* clients = ClientsTableOf(FDataBase);
    const TQelFieldOptions options { foHideByDefault, foKey, foLinkToOwnerTable,
        foLinkToOwnerTableForceFillMacros, foLinkToOwnerTableNoArchiveByOwner };
    // The comparison is exact and case-sensitive, so only a table named "Users" gets "PersonID".
    const QString personName
        = FTableName == QStringLiteral("Users") ? QStringLiteral("PersonID") : QStringLiteral("EmployeeID");
    EmployeeID = AddRefField(personName, QStringLiteral("Сотрудник"), employees, options);
    EmployeeID->SetMacro(QStringLiteral("EMPLOYEE"));
    ClientID = AddRefField(QStringLiteral("ClientID"), QStringLiteral("Клиент"), clients, options);
    // The client reference depends on ClientsModule, as the cash-box fields depend on
    // CashboxModule.
    ClientID->NeedModule(ClientsModule);
    ClientID->SetMacro(QStringLiteral("CLIENT"));
}

void TCustomPersonRolesTable::GetRoleNameSources(
    std::vector<TQelCustomRefField*>& ARefFields, std::vector<TQelField*>& ANameFields)
{
    ARefFields.clear();
    ANameFields.clear();
    // A pair is added only when the reference exists and its target has a "Name" field. This keeps
    // the two vectors parallel, with the employee pair first when present.
    if (TQelField* name = NameFieldOf(EmployeeID ? EmployeeID->RefTo() : nullptr)) {
        ARefFields.push_back(EmployeeID);
        ANameFields.push_back(name);
    }
    if (TQelField* name = NameFieldOf(ClientID ? ClientID->RefTo() : nullptr)) {
        ARefFields.push_back(ClientID);
        ANameFields.push_back(name);
    }
}

void TCustomPersonRolesTable::AfterPost(int AInsertingIndex, int AEditingIndex)
{
    TQelTable::AfterPost(AInsertingIndex, AEditingIndex);
}

void TCustomPersonRolesTable::BeforeDelete()
{
    TQelTable::BeforeDelete();
}

TID RoleIDByPersonID(TCustomPersonRolesTable* ATable, const TID& APersonID)
{
    if (!ATable || APersonID.isEmpty())
        return TID();
    TID result;
    TReadBracket bracket(ATable);
    // Linear scan in record order, so with duplicate person references the earliest row wins; an
    // empty table gives an empty ID.
    for (int row = 0; row < ATable->RecordCount(); ++row) {
        ATable->SetCurrentRecordIndex(row);
        if (ATable->EmployeeID->Value() == APersonID) {
            result = ATable->Cur();
            break;
        }
    }
    bracket.End();
    return result;
}

TID PersonIDByRoleID(TCustomPersonRolesTable* ATable, const TID& ARoleID)
{
    if (!ATable || ARoleID.isEmpty())
        return TID();
    TID result;
    TReadBracket bracket(ATable);
    // Looks the role up by its own ID; when it is not found, the result stays empty.
    if (ATable->Locate(ARoleID))
        result = ATable->EmployeeID->Value();
    bracket.End();
    return result;
}

// Each element costs its own bracket and scan, so n IDs mean n scans. The result keeps the input's
// length and order, with empty IDs where nothing matched.
TIDs PersonIDsToRoleIDs(TCustomPersonRolesTable* ATable, const TIDs& APersonIDs)
{
    TIDs result;
    result.reserve(APersonIDs.size());
    for (const TID& id : APersonIDs)
        result.append(RoleIDByPersonID(ATable, id));
    return result;
}

TIDs RoleIDsToPersonIDs(TCustomPersonRolesTable* ATable, const TIDs& ARoleIDs)
{
    TIDs result;
    result.reserve(ARoleIDs.size());
    for (const TID& id : ARoleIDs)
        result.append(PersonIDByRoleID(ATable, id));
    return result;
}

// ---------------------------------------------------------------------------
// TUsersTable

void TUsersTable::Create()
{
    TCustomPersonRolesTable::Create();
    // The table-level image is the non-administrator one; CurrentImageIndex picks per record.
    FImageIndex = GetImageIndexEx(false);
    FTableCaption = QStringLiteral("Пользователи");
    FTableDescription = QStringLiteral(
        "Таблица содержит учетные записи всех пользователей, имеющих доступ к программе. Перед добавлением "
        "пользователя его следует добавить как сотрудника в разделе Персонал.");
    // Changes of accounts are journaled: the rights fields ask for it.
    FLogChanges = true;
}

void TUsersTable::CreateFields()
{
    TCustomPersonRolesTable::CreateFields();
    // The login is required; FindUser compares it exactly.
    Login = AddStringField(QStringLiteral("Login"), QStringLiteral("Логин"), { foReadOnly, foRequired });
    Login->SetMacro(QStringLiteral("LOGIN"));
    Password = AddStringField(QStringLiteral("Password"), QStringLiteral("Пароль"),
        { foReadOnly, foPassword, foNoColumnHeaderFilter });
    Password->SetMacro(QStringLiteral("PASSWORD"));
    // Together with FLogChanges, foForceLogChanges makes changes of the rights fields journaled,
    // while FieldChangeTexts blanks their texts.
    ReadItems = AddStringField(
        QStringLiteral("ReadTables"), QStringLiteral("Права на чтение"), { foHidden, foForceLogChanges });
    WriteItems = AddStringField(
        QStringLiteral("WriteTables"), QStringLiteral("Права на запись"), { foHidden, foForceLogChanges });
    Addits
        = AddStringField(QStringLiteral("Addits"), QStringLiteral("Права"), { foHidden, foForceLogChanges });
    SendChangesOnExit = AddBooleanField(QStringLiteral("SendChangesOnExit"),
        QStringLiteral("При выходе дождаться отправки изменений, сделанных пользователем"), { foReadOnly });
    SendChangesOnExit->SetDescription(
        QStringLiteral("Программа будет пытаться отправить изменения на сервер. "
                       "Исключением является информация о факте выхода пользователя "
                       "из программы."));
    BlockForOtherAdmins = AddBooleanField(QStringLiteral("BlockForOtherAdmins"),
        QStringLiteral("Защищенная учетная запись"), { foHideByDefault });
    BlockForOtherAdmins->SetDescription(QStringLiteral(
        "Запретить другим пользователям с полными правами изменять или удалять эту учетную запись."));
    CashboxExamOnEnter = AddBooleanField(QStringLiteral("CashboxExamOnEnter"),
        QStringLiteral("При входе проводить сверку кассы"), { foReadOnly });
    CashboxExamOnEnter->NeedModule(CashboxModule);
    CashboxExamOnExit = AddBooleanField(QStringLiteral("CashboxExamOnExit"),
        QStringLiteral("При выходе проводить сверку кассы"), { foReadOnly });
    CashboxExamOnExit->NeedModule(CashboxModule);
    // Bounded from 0 up to the largest 32-bit int.
    SessionLimitMinutes = AddIntegerField(QStringLiteral("SessionLimitMinutes"),
        QStringLiteral("Ограничение сессии"), { foMinor }, 0, 2147483647);
    SessionLimitMinutes->SetMeasure(GetLocalizedString(SMinutesMeasure));
    SessionLimitMinutes->SetDescription(
        QStringLiteral("Если значение указано, пользовательская сессия будет автоматически завершаться через "
                       "указанное время после входа пользователя."));
}

bool TUsersTable::IsRoleAccessibleForTable(TCustomPersonsTable* APersons)
{
    // Compares pointers, so only the exact table the person reference points at qualifies; any
    // other persons table, or a null one, gives false.
    TQelTable* employees = EmployeeID ? EmployeeID->RefTo() : nullptr;
    return APersons && employees && static_cast<TQelTable*>(APersons) == employees;
}

void TUsersTable::DataChanged()
{
    TCustomPersonRolesTable::DataChanged();
}

bool TUsersTable::FieldChangeTexts(TQelField* AField, const Variant& AOldValue, const Variant& ANewValue,
    QString& AOldText, QString& ANewText)
{
    // The base builds the texts first and its result is kept; only the two rights lists get their
    // texts blanked afterwards.
    const bool result
        = TCustomPersonRolesTable::FieldChangeTexts(AField, AOldValue, ANewValue, AOldText, ANewText);
    // The journal records that the rights changed, not the lists.
    if (AField == ReadItems || AField == WriteItems) {
        AOldText.clear();
        ANewText.clear();
    }
    return result;
}

void TUsersTable::BeforePost(int AInsertingIndex, int AEditingIndex)
{
    TCustomPersonRolesTable::BeforePost(AInsertingIndex, AEditingIndex);
    // Loading and duplicating keep the text as it stands. A post that did not touch the password
    // field never rehashes it, so editing other fields leaves the stored hash alone.
    if (IsLoading() || FDuplicating > 0 || !Password->Modified())
        return;
    const QString value = Password->Value();
    // An empty password stays empty and is never hashed.
    if (value.isEmpty())
        return;
    // An import brings a stored form (kept: a round trip loses nothing) or
    // a password in the clear, hashed as a post hashes it.
    if (FImporting > 0 ? !IsStoredPasswordForm(value) : !IsPasswordHash(value))
        Password->SetValue(HashPassword(value));
}

void TUsersTable::FillInitialRecords(const TQelTableInitialValues& AValues)
{
    // The try makes any failure while setting fields or posting cancel the appended record before
    // rethrowing, so no half-filled account stays in the table.
    AppendWithID(AValues.UserID);
    try {
        EmployeeID->SetValue(AValues.EmployeeID);
        Login->SetValue(AValues.Login);
        // Loading keeps stored texts as they are: the hash is made here.
        Password->SetValue(AValues.Password.isEmpty() ? QString() : HashPassword(AValues.Password));
        // Both lists hold only "Root.Admin", so the first account has every read and write item
        // and shows the administrator image.
        ReadItems->SetValue(RootAdminAccessItem);
        WriteItems->SetValue(RootAdminAccessItem);
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

bool TUsersTable::FindUser(
    const QString& ALogin, const QString& APassword, bool& ALoginValid, bool& APasswordValid, TID& AUser)
{
    // Outputs and any pending upgrade from an earlier call are reset first, so a failed or
    // unmatched login leaves no stale user or upgrade.
    AUser.clear();
    ALoginValid = false;
    APasswordValid = false;
    FPasswordUpgrade.reset();
    try {
        TReadBracket bracket(this);
        for (int row = 0; row < RecordCount(); ++row) {
            SetCurrentRecordIndex(row);
            // Exact QString comparison: case-sensitive and untrimmed.
            if (Login->Value() != ALogin)
                continue;
            ALoginValid = true;
            const QString stored = Password->Value();
            // A matching login with a wrong password keeps the walk going, so a later account with
            // the same login can still succeed. ALoginValid stays true even when no password
            // verifies, which lets the caller tell a wrong password from an unknown login.
            if (VerifyPassword(stored, APassword)) {
                APasswordValid = true;
                AUser = Cur();
                // Only the hash of the typed password is kept, together with the stored text that
                // ApplyPasswordUpgrade compares before writing.
                if (PasswordNeedsUpgrade(stored))
                    FPasswordUpgrade = TPasswordUpgrade { AUser, stored, HashPassword(APassword) };
                break;
            }
        }
        // The read bracket is closed before Locate moves to the found account.
        bracket.End();
        // The found account becomes current: the session reads it.
        if (!AUser.isEmpty())
            Locate(AUser);
    } catch (const std::exception& E) {
        // ALoginValid keeps what the walk found, but the user and password flag are cleared, so
        // the result is false.
        WriteLogException(QStringLiteral("Users.FindUser"), E);
        AUser.clear();
        APasswordValid = false;
    }
    return ALoginValid && APasswordValid;
}

bool TUsersTable::ApplyPasswordUpgrade()
{
    // The exchange takes the pending upgrade and empties the member in one step, so an upgrade is
    // tried at most once, whatever happens next.
    std::optional<TPasswordUpgrade> upgrade = std::exchange(FPasswordUpgrade, std::nullopt);
    if (!upgrade)
        return false;
    try {
        TUpdateBracket bracket(this);
        // Nothing is written when the account is gone or its stored text no longer equals what
        // FindUser verified, such as after a password change in between.
        if (!Locate(upgrade->User) || Password->Value() != upgrade->Stored)
            return false;
        // The inner try cancels the edit when setting or posting fails; the outer handler then
        // logs the error and returns false.
        Edit();
        try {
            Password->SetValue(upgrade->Hash);
            Post();
        } catch (...) {
            Cancel();
            throw;
        }
        bracket.End();
        WriteLog(QStringLiteral("Users.PasswordUpgraded ") + upgrade->User);
        return true;
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("Users.PasswordUpgrade"), E);
        return false;
    }
}

int TUsersTable::CurrentImageIndex()
{
    // Example: "Root.Admin\r\n" gives the administrator image, but "Root.Admin\nUsers" does not,
    // because the whole trimmed text must equal the item.
    return GetImageIndexEx(TrimControls(WriteItems->Value()) == RootAdminAccessItem);
}

void TUsersTable::FillNames(TStringListWithNumSort& ANames, bool ACheckReadAccess, TDateTime AActualOnDate)
{
    ForEachRead(
        [&] {
            if (ACheckReadAccess) {
                bool readable = false;
                try {
                    // A check that raises counts as unreadable, so one failing record is skipped
                    // instead of aborting the list.
                    readable = CurrentCheckReadAccess(false);
                } catch (const std::exception&) {
                    readable = false;
                }
                if (!readable)
                    return;
            }
            // The object carries the person's ID from the reference field, not the account's own
            // ID.
            ANames.AddObject(CurrentDisplayName(), New<TIDObject>(EmployeeID->Value()));
        },
        { feoNoSetWaitCursor }, AActualOnDate);
    ANames.Sort();
}

bool TUsersTable::CurrentCheckWriteAccess(bool ARaiseException, bool AForceDisabled)
{
    // Short-circuit: protection is checked only when the base check passes, and with
    // ARaiseException the base's exception comes first.
    return TCustomPersonRolesTable::CurrentCheckWriteAccess(ARaiseException, AForceDisabled)
        && CheckAccountProtection(ARaiseException);
}

bool TUsersTable::CurrentCheckDeleteAccess(bool ARaiseException, bool AForceDisabled)
{
    return TCustomPersonRolesTable::CurrentCheckDeleteAccess(ARaiseException, AForceDisabled)
        && CheckAccountProtection(ARaiseException);
}

bool TUsersTable::CheckAccountProtection(bool ARaiseException)
{
    // An unprotected account passes without consulting the session.
    if (!BlockForOtherAdmins->Value())
        return true;
    IQelUserSession& session = CurrentUserSession();
    // A session of another class cannot match by user here, so only its god mode lets it change a
    // protected account.
    const TUserSession* userSession = dynamic_cast<const TUserSession*>(&session);
    // An empty user ID never counts as the account itself.
    if (session.GodMode() || (userSession && !userSession->User().isEmpty() && userSession->User() == Cur()))
        return true;
    if (ARaiseException)
        throw Exception(AccountProtectedText());
    return false;
}

// ---------------------------------------------------------------------------
// Registration

TUsersTable* UsersTable(TQelDataBase* ADataBase)
{
    // The dynamic_cast gives nullptr when the slot holds a table of another class.
    return ADataBase ? dynamic_cast<TUsersTable*>(ADataBase->Table(&UsersTableSlot)) : nullptr;
}

void RegisterUsersTable(TQelTableDescriptors& ADescriptors)
{
    ADescriptors.Add(&UsersTableSlot, TQelTableClass::Of<TUsersTable>(), QStringLiteral("U"),
        QStringLiteral("Users"), { qtoAllowTune, qtoSmallDictionary });
}
