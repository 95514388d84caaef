/*
 * Builds named text values (macros) that are looked up by name: a TMacros keeps its TMacro
 * children in order, each named by the prefixes of the levels open when it was added, plus its own
 * name. A macro holds a fixed text, a value object, or a link to a field or record, which Value
 * reads once on the first request and then caches. In the define fill mode only names,
 * descriptions, description paths and the custom empty value are filled, so the set can be listed.
 * FillStandard adds the dates, the own company and the user; ProcessConditions resolves
 * conditional blocks of a text through caller callbacks; InstallMacrosGlobalValues exposes the
 * standard set to database formulas.
 */
#include "engine/unMacros.h"

#include "common/cuDateUtils.h"
#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/unDateTime.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelMoney.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"

#include <QTime>

namespace {

// Each caption pairs two language forms, and GetLocalizedString is called wherever one is needed.
inline constexpr TLocalizedText SDataBaseAccountDescription { u"Database identifier",
    u"Идентификатор базы данных" };
inline constexpr TLocalizedText SOwnNameDescription { u"Name", u"Наименование" };
inline constexpr TLocalizedText SUserLevelDescription { u"User", u"Пользователь" };
inline constexpr TLocalizedText SRowNumber { u"Row number", u"Номер строки" };
inline constexpr TLocalizedText SRowNumberPlusOne { u"Row number plus 1", u"Номер строки, увеличенный на 1" };
inline constexpr TLocalizedText SInWords { u" - in words", u" - прописью" };
inline constexpr TLocalizedText SHoursAs00 { u" - hours as 00", u" - часы в формате 00" };
inline constexpr TLocalizedText SMinutesAs00 { u" - minutes as 00", u" - минуты в формате 00" };
inline constexpr TLocalizedText SFullDate { u"Full date as DD.MM.YYYY",
    u"Дата полностью в формате DD.MM.YYYY" };
inline constexpr TLocalizedText SDayD { u"Day as D", u"День в формате D" };
inline constexpr TLocalizedText SDayDD { u"Day as DD", u"День в формате DD" };
inline constexpr TLocalizedText SMonthName { u"Month", u"Месяц" };
inline constexpr TLocalizedText SMonthM { u"Month as M", u"Месяц в формате M" };
inline constexpr TLocalizedText SMonthMM { u"Month as MM", u"Месяц в формате MM" };
inline constexpr TLocalizedText SYearYY { u"Year as YY", u"Год в формате YY" };
inline constexpr TLocalizedText SYearYYYY { u"Year as YYYY", u"Год в формате YYYY" };
inline constexpr TLocalizedText SWeekDay { u"Day of the week", u"День недели" };
inline constexpr TLocalizedText SWeekDayLower { u"Day of the week in lower case",
    u"День недели нижний регистр" };
inline constexpr TLocalizedText SWeekDayShort { u"Day of the week, short", u"День недели кратко" };
inline constexpr TLocalizedText SWeekDayShortLower { u"Day of the week, short, in lower case",
    u"День недели кратко нижний регистр" };
inline constexpr TLocalizedText SGeneralValues { u"General values", u"Общие значения" };
inline constexpr TLocalizedText SToday { u"Today", u"Сегодня" };
inline constexpr TLocalizedText SCurrentTime { u"Current time", u"Текущее время" };
inline constexpr TLocalizedText SYesterday { u"Yesterday", u"Вчера" };
inline constexpr TLocalizedText STomorrow { u"Tomorrow", u"Завтра" };
inline constexpr TLocalizedText SOwnCompany { u"Own company", u"Собственная организация" };
inline constexpr TLocalizedText SOwnPhone { u"Phone", u"Телефон" };
inline constexpr TLocalizedText SOwnFax { u"Fax", u"Факс" };

// Joins the level descriptions of a macro's descriptions path in NewMacro; it is one character and
// never appears between two empty parts.
const QChar PathSeparator(1);

// Pads to width 2 with zeros: 7 gives "07" and 12 gives "12". A value of three or more digits is
// not cut.
QString TwoDigits(int AValue)
{
    return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0'));
}

// The local date and time of the program clock.
TDateTime ProgramClockNow()
{
    // Falls back to the system clock when no program date-time object exists.
    TDateTimeObject* clock = DateTimeObject();
    return clock ? clock->LocalDateTime() : Now();
}

// The own organisation's details in the general values: name, key,
// description (empty: the level texts alone).
struct TOwnValue
{
    // The macro name, added under each own-company level prefix (with "OWN." it gives "OWN.NAME").
    const char16_t* Name;
    // Passed to GeneralValueOf as the lookup key when the companies table is not available.
    const char16_t* Key;
    const TLocalizedText* Description;
};
// An empty description, so the macro's description is the level texts alone.
inline constexpr TLocalizedText SNoDescription { u"", u"" };
inline constexpr TLocalizedText SOwnEMail { u"E-mail", u"E-mail" };
// The fallback list that AddOwnCompany adds in order, once per level, when there is no active
// companies table.
const TOwnValue OwnValues[] = {
    { u"NAME", u"1", &SOwnNameDescription },
    { u"DIRECTOR", u"2", &SNoDescription },
    { u"PHONE", u"3", &SOwnPhone },
    { u"FAX", u"4", &SOwnFax },
    { u"EMAIL", u"17", &SOwnEMail },
    { u"WEBSITE", u"18", &SNoDescription },
    { u"YCOUNTRY", u"5A", &SNoDescription },
    { u"YREGION", u"5B", &SNoDescription },
    { u"YCITY", u"5C", &SNoDescription },
    { u"YADDRESS", u"5", &SNoDescription },
    { u"FADDRESS", u"6", &SNoDescription },
    { u"INN", u"7", &SNoDescription },
    { u"KPP", u"8", &SNoDescription },
    { u"OGRN", u"9", &SNoDescription },
    { u"OKPO", u"10", &SNoDescription },
    { u"BANK", u"12", &SNoDescription },
    { u"BIK", u"13", &SNoDescription },
    { u"KS", u"14", &SNoDescription },
    { u"RS", u"15", &SNoDescription },
};

} // namespace

// ---------------------------------------------------------------------------
// TMacroRows

void TMacroRows::GetFieldNames(QStringList& AFieldNames, QStringList* ACaptions)
{
    // Names come in the same order as their captions, and captions are only appended when the
    // caller asks for them.
    AFieldNames << QStringLiteral("#") << QStringLiteral("#+1");
    if (ACaptions)
        *ACaptions << GetLocalizedString(SRowNumber) << GetLocalizedString(SRowNumberPlusOne);
}

// Both names are counted from 1, so the row at FIndex 0 gives "1" for "#" and "2" for "#+1". Any
// other name gives an empty text.
QString TMacroRows::GetValue(const QString& AFieldName)
{
    if (AFieldName == QLatin1String("#"))
        return QString::number(FIndex + 1);
    if (AFieldName == QLatin1String("#+1"))
        return QString::number(FIndex + 2);
    return QString();
}

// Counts by walking from First to Eof, which moves the cursor: afterwards the rows stand at Eof,
// and a caller that reads values must call First again.
int TMacroRows::GetRowCount()
{
    int count = 0;
    First();
    while (!Eof()) {
        ++count;
        Next();
    }
    return count;
}

// ---------------------------------------------------------------------------
// TMacro

TMacro::~TMacro() = default;

TMacros* TMacro::Macros() const
{
    // Null when the owner is not a TMacros, and Value then behaves as outside the define mode.
    return dynamic_cast<TMacros*>(Owner());
}

// Swaps ownership. The returned object's back pointer is cleared so that it no longer refers to
// this macro, and the new object's is set to this one.
std::unique_ptr<TMacroValueObject> TMacro::SetValueObject(std::unique_ptr<TMacroValueObject> AValue)
{
    std::unique_ptr<TMacroValueObject> previous = std::move(FValueObject);
    if (previous)
        previous->FOwner = nullptr;
    FValueObject = std::move(AValue);
    if (FValueObject)
        FValueObject->FOwner = this;
    return previous;
}

// Clearing FRecordField makes Value take the procedure branch, which requires both the table and
// the procedure.
void TMacro::SetRecordValue(TQelTable* ATable, const TID& ARecord, TMacroRecordValueProc AProc)
{
    FRecordTable = ATable;
    FRecordField = nullptr;
    FRecord = ARecord;
    FRecordValueProc = std::move(AProc);
}

// A linked field or procedure is read only on the first call: both branches then clear
// FRecordTable, and the field branch also clears FRecordField. Later calls return the cached
// FValue. If the record cannot be located, FValue keeps what it held before. If reading throws,
// the links stay set, so the next call reads again.
QString TMacro::Value()
{
    try {
        TMacros* macros = Macros();
        // In the define mode no record is read and the value is the custom empty value.
        const bool define = macros && macros->FillMode() == mfmDefine;
        if (FRecordField) {
            if (define) {
                FValue = macros->CustomEmptyValue();
            } else {
                // An explicit table set by AddCur wins; otherwise the field's own table is used.
                TQelTable* table = FRecordTable ? FRecordTable : FRecordField->Table();
                TReadBracket read(table);
                if (table->Locate(FRecord)) {
                    auto* time = dynamic_cast<TQelTimeField*>(FRecordField);
                    // The time parts are decoded only for a non-null time field. They feed the
                    // hours and minutes options, which leave other fields empty.
                    int hour = 0, minute = 0, second = 0, msec = 0;
                    if (time && !time->IsNull())
                        DecodeTime(time->Value(), hour, minute, second, msec);
                    // The options are checked in order, so currency-in-words wins over hours, and
                    // hours over minutes. A field of the wrong type gives an empty text.
                    if (FOptions.Contains(moCurrToText)) {
                        auto* currency = dynamic_cast<TQelCurrencyField*>(FRecordField);
                        FValue = currency ? CurrencyToWords(currency->Value()) : QString();
                    } else if (FOptions.Contains(moTimeHours)) {
                        FValue = time && !time->IsNull() ? TwoDigits(hour) : QString();
                    } else if (FOptions.Contains(moTimeMinutes)) {
                        FValue = time && !time->IsNull() ? TwoDigits(minute) : QString();
                    } else {
                        FValue = FRecordField->AsDisplayText({ dvoMacroValue });
                    }
                }
                read.End();
            }
            FRecordField = nullptr;
            FRecordTable = nullptr;
        } else if (FRecordTable && FRecordValueProc) {
            if (define) {
                FValue = macros->CustomEmptyValue();
            } else {
                TReadBracket read(FRecordTable);
                if (FRecordTable->Locate(FRecord))
                    FValue = FRecordValueProc(FRecordTable);
                read.End();
            }
            FRecordTable = nullptr;
        }
        return FValue;
    } catch (const std::exception& E) {
        // The macro name is logged with the error, and the exception still reaches the caller.
        WriteLogException(QStringLiteral("MacroItem.GetValue ") + FName, E);
        throw;
    }
}

// ---------------------------------------------------------------------------
// TMacros

TOwnedPtr<TMacros> TMacros::CreateEmpty(
    TMacrosTarget ATarget, TMacrosFillMode AFillMode, bool AFieldNamesForMacroRows)
{
    // Builds a set with no macros. The level lists start empty, so the first names carry no
    // prefix.
    TOwnedPtr<TMacros> result = New<TMacros>();
    result->FTarget = ATarget;
    result->FFillMode = AFillMode;
    result->FFieldNamesForMacroRows = AFieldNamesForMacroRows;
    return result;
}

// Walks the child list on each call, so a loop over Items(0..Count - 1) walks it once per item.
int TMacros::Count() const
{
    int count = 0;
    for (TNode* node = FirstSub(); node; node = node->NextSibling())
        ++count;
    return count;
}

// A negative or too-large index gives nullptr rather than an error.
TMacro* TMacros::Items(int AIndex) const
{
    int index = 0;
    for (TNode* node = FirstSub(); node; node = node->NextSibling(), ++index)
        if (index == AIndex)
            return static_cast<TMacro*>(node);
    return nullptr;
}

void TMacros::BeginLevel(const QString& APrefix, const QString& ADescription, const TMacroOptions& AOptions)
{
    // The three level lists grow and shrink together, so the same index refers to one level in
    // each.
    FLevelPrefixes.append(APrefix);
    FLevelDescriptions.append(ADescription);
    FLevelOptions.push_back(AOptions);
}

void TMacros::EndLevel()
{
    // An EndLevel with no open level is logged and ignored, so the lists never underflow.
    if (FLevelPrefixes.isEmpty()) {
        WriteLogError(QStringLiteral("Macros.EndLevel LevelCount"));
        return;
    }
    FLevelPrefixes.removeLast();
    FLevelDescriptions.removeLast();
    FLevelOptions.pop_back();
}

TMacro* TMacros::NewMacro(const QString& AName, const QString& ADescription, const TMacroOptions& AOptions,
    const QString& ADescriptionsPath, const std::function<void(TMacro*)>& ASetUp)
{
    TOwnedPtr<TMacro> macro = New<TMacro>();
    // The name joins every open prefix outer first: the prefixes "OWN." and "" with "NAME" give
    // "OWN.NAME".
    macro->FName = FLevelPrefixes.join(QString()) + AName;
    if (FFillMode == mfmDefine) {
        QString description;
        QString path;
        // Empty level texts are skipped. Each later non-empty level goes in front of the
        // description but at the end of the path: the levels "General values" and "Today" give the
        // description "Today: General values" and the path "General values", separator, "Today".
        for (const QString& level : FLevelDescriptions) {
            if (!level.isEmpty() && !description.isEmpty()) {
                description = level + QStringLiteral(": ") + description;
                path += PathSeparator + level;
            } else {
                description = level + description;
                path += level;
            }
        }
        // The caller's path goes after the level path, and the caller's description after the
        // level texts.
        if (!ADescriptionsPath.isEmpty())
            path = path.isEmpty() ? ADescriptionsPath : path + PathSeparator + ADescriptionsPath;
        if (!ADescription.isEmpty())
            description
                = description.isEmpty() ? ADescription : description + QStringLiteral(": ") + ADescription;
        macro->FDescription = description;
        macro->FDescriptionsPath = path;
    }
    macro->FOptions = AOptions;
    // The options of every open level are added to the macro's own, so a deprecated level marks
    // all the macros inside it.
    for (const TMacroOptions& options : FLevelOptions)
        macro->FOptions += options;
    // Set-up runs before the macro joins the list, so it is complete when others see it. After
    // SetOwner the set owns it.
    if (ASetUp)
        ASetUp(macro.get());
    TMacro* result = macro.get();
    macro->SetOwner(this);
    macro.release();
    return result;
}

TMacro* TMacros::Add(const QString& AName, const QString& AValue, const QString& ADescription,
    const TMacroOptions& AOptions, const QString& ADescriptionsPath)
{
    // In the define mode the custom empty value replaces the given text.
    const QString value = FFillMode == mfmDefine ? FCustomEmptyValue : AValue;
    return NewMacro(
        AName, ADescription, AOptions, ADescriptionsPath, [&](TMacro* AMacro) { AMacro->FValue = value; });
}

TMacro* TMacros::AddObject(
    const QString& AName, std::unique_ptr<TMacroValueObject> AObject, const QString& ADescription)
{
    // Value-object macros get no options and no extra path, but they still take the level prefixes
    // and descriptions.
    return NewMacro(AName, ADescription, {}, QString(),
        [&](TMacro* AMacro) { AMacro->SetValueObject(std::move(AObject)); });
}

TMacro* TMacros::AddCur(TQelField* AField, const TMacroOptions& AOptions)
{
    return AddCur(AField->Macro(), AField, AOptions);
}

// The description is the field caption plus one suffix for each format option present.
TMacro* TMacros::AddCur(const QString& AName, TQelField* AField, const TMacroOptions& AOptions)
{
    QString description;
    QString path;
    if (FFillMode == mfmDefine) {
        description = AField->Caption();
        if (AOptions.Contains(moCurrToText))
            description += GetLocalizedString(SInWords);
        if (AOptions.Contains(moTimeHours))
            description += GetLocalizedString(SHoursAs00);
        if (AOptions.Contains(moTimeMinutes))
            description += GetLocalizedString(SMinutesAs00);
        path = AField->MacroDescriptionsPath();
    }
    return NewMacro(AName, description, AOptions, path, [&](TMacro* AMacro) {
        AMacro->FRecordField = AField;
        AMacro->FRecordTable = AField->Table();
        // Outside the define mode the table's current record is captured now, so Value later reads
        // that record even if the cursor has moved.
        if (FFillMode != mfmDefine && AMacro->FRecordTable)
            AMacro->FRecord = AMacro->FRecordTable->Cur();
    });
}

void TMacros::AddDate(const QString& APrefix, const QString& ASuffix, TDateTime ADate,
    const QString& ADescription, const TMacroOptions& AOptions, bool AAddDateStr)
{
    int year = 0, month = 0, day = 0;
    int weekDay = 0; // Monday first
    // A zero date means no date: every value added is empty, but every name is still added.
    const bool hasDate = ADate != 0;
    if (hasDate) {
        DecodeDate(ADate, year, month, day);
        // Shifts the day-of-week number so that index 0 is the first name: 2 gives (2 + 5) % 7 =
        // 0, and 1 gives 6.
        weekDay = (DayOfWeek(ADate) + 5) % 7;
    }
    auto value = [hasDate](const QString& AText) { return hasDate ? AText : QString(); };
    auto add = [&](const QString& APart, const QString& AValue, const QString& AText) {
        const QString description
            = ADescription.isEmpty() ? AText : ADescription + QStringLiteral(": ") + AText;
        // Names are prefix, part and suffix: the prefix "NOW" with part "DAY" gives "NOWDAY".
        Add(APrefix + APart + ASuffix, value(AValue), description, AOptions);
    };
    const QString weekDayName = hasDate ? WeekDayNames().value(weekDay) : QString();
    const QString shortWeekDayName = hasDate ? ShortWeekDayNames().value(weekDay) : QString();
    // Without AAddDateStr the full date takes the bare prefix ("YESTERDAY"); with it, the name
    // gets "DATE" ("NOWDATE"). Day 5 and month 3 give "05.03.", followed by the year padded to
    // four digits.
    add(AAddDateStr ? QStringLiteral("DATE") : QString(),
        hasDate ? QStringLiteral("%1.%2.%3")
                      .arg(TwoDigits(day), TwoDigits(month))
                      .arg(year, 4, 10, QLatin1Char('0'))
                : QString(),
        GetLocalizedString(SFullDate));
    add(QStringLiteral("DAYD"), QString::number(day), GetLocalizedString(SDayD));
    add(QStringLiteral("DAY"), TwoDigits(day), GetLocalizedString(SDayDD));
    // value() returns an empty text for an index outside the list, so a bad month gives an empty
    // name, not an error.
    add(QStringLiteral("MONTH"), hasDate ? MonthNamesGenitive().value(month - 1) : QString(),
        GetLocalizedString(SMonthName));
    add(QStringLiteral("MONTHM"), QString::number(month), GetLocalizedString(SMonthM));
    add(QStringLiteral("MONTHMM"), TwoDigits(month), GetLocalizedString(SMonthMM));
    // Drops the first two digits, so a four-digit year keeps its last two.
    add(QStringLiteral("YEARYY"), QString::number(year).mid(2), GetLocalizedString(SYearYY));
    add(QStringLiteral("YEAR"), QString::number(year), GetLocalizedString(SYearYYYY));
    add(QStringLiteral("WD"), weekDayName, GetLocalizedString(SWeekDay));
    add(QStringLiteral("WDL"), weekDayName.toLower(), GetLocalizedString(SWeekDayLower));
    add(QStringLiteral("WD2"), shortWeekDayName, GetLocalizedString(SWeekDayShort));
    add(QStringLiteral("WD2L"), shortWeekDayName.toLower(), GetLocalizedString(SWeekDayShortLower));
}

// Compares names exactly and in case, and returns the first macro that matches.
TMacro* TMacros::Find(const QString& AName) const
{
    for (TNode* node = FirstSub(); node; node = node->NextSibling()) {
        auto* macro = static_cast<TMacro*>(node);
        if (macro->FName == AName)
            return macro;
    }
    return nullptr;
}

TOwnedPtr<TMacros> TMacros::CreateEx(
    TQelDataBase* ADataBase, TMacrosTarget ATarget, TMacrosFillMode AFillMode, const TID& AOwnCompany)
{
    return CreateExOf<TMacros>(ADataBase, ATarget, AFillMode, AOwnCompany);
}

void TMacros::FillStandard(
    TQelDataBase* ADataBase, TMacrosTarget ATarget, TMacrosFillMode AFillMode, const TID& AOwnCompany)
{
    // All settings are replaced, so a set filled earlier keeps its macros but takes these modes.
    FTarget = ATarget;
    FFillMode = AFillMode;
    FFieldNamesForMacroRows = false;
    TMacros* macros = this;
    // The clock is read once, so every date and time macro refers to the same instant.
    const TDateTime now = ProgramClockNow();
    const TDateTime today = DateOf(now);

    // The date and time macros sit inside the general level. The own company and the user are
    // added after it closes, at the top level.
    macros->BeginLevel(QString(), GetLocalizedString(SGeneralValues));
    macros->Add(QStringLiteral("DBACCOUNT"), ADataBase ? ADataBase->Account() : QString(),
        GetLocalizedString(SDataBaseAccountDescription));
    macros->BeginLevel(QString(), GetLocalizedString(SToday));
    macros->AddDate(QStringLiteral("NOW"), QString(), today, GetLocalizedString(SToday), {}, true);
    macros->EndLevel();
    macros->Add(QStringLiteral("NOWTIME"), DateTimeToQTime(now).toString(FormatSettings().LongTimeFormat),
        GetLocalizedString(SCurrentTime));
    macros->BeginLevel(QString(), GetLocalizedString(SYesterday));
    macros->AddDate(
        QStringLiteral("YESTERDAY"), QString(), today - 1, GetLocalizedString(SYesterday), {}, false);
    macros->EndLevel();
    macros->BeginLevel(QString(), GetLocalizedString(STomorrow));
    macros->AddDate(
        QStringLiteral("TOMORROW"), QString(), today + 1, GetLocalizedString(STomorrow), {}, false);
    macros->EndLevel();
    // Closes the general level, so the nesting is balanced before the company and user macros.
    macros->EndLevel();

    macros->AddOwnCompany(ADataBase, AOwnCompany);
    macros->AddUser(ADataBase);
}

void TMacros::AddOwnCompany(TQelDataBase* ADataBase, const TID& AOwnCompany)
{
    const QString levelDescription = GetLocalizedString(SOwnCompany);
    struct TLevel
    {
        QString Prefix;
        TMacroOptions Options;
    };
    // Each value is added twice: under "OWN" (marked deprecated) and under "OWN." (current).
    const TLevel levels[] = { { QStringLiteral("OWN"), { moDeprecated } }, { QStringLiteral("OWN."), {} } };

    TQelTable* companies
        = ADataBase && TableHooks().OwnCompaniesTable ? TableHooks().OwnCompaniesTable(ADataBase) : nullptr;
    if (companies && companies->Active()) {
        // The company is chosen in order: the given one, the user's, the hook's default, and then
        // the only company actual today.
        TID company = AOwnCompany;
        if (company.isEmpty())
            company = CurrentUserSession().UserOwnCompany();
        if (company.isEmpty() && TableHooks().DefaultOwnCompany)
            company = TableHooks().DefaultOwnCompany(ADataBase);
        TReadBracket read(companies);
        if (company.isEmpty()) {
            // The single company actual today, when there is just one.
            TIDs actual;
            const TDateTime today = ProgramClockDate();
            const int count = companies->RecordCount();
            // The scan moves the table's current record. A later Locate repositions it before the
            // values are read.
            for (int row = 0; row < count; ++row) {
                companies->SetCurrentRecordIndex(row);
                if (companies->CurrentIsActualOnDate(today, false))
                    actual.append(companies->Cur());
            }
            // Zero or several actual companies leave no company, and then no own-company macros
            // are added.
            if (actual.size() == 1)
                company = actual.first();
        }
        if (!company.isEmpty()) {
            if (companies->Locate(company)) {
                for (const TLevel& level : levels) {
                    BeginLevel(level.Prefix, levelDescription, level.Options);
                    companies->CurrentFillMacros(this);
                    EndLevel();
                }
            } else {
                WriteLogWarning(QStringLiteral("Macros.CreateEx.OwnCompanyNotFound ") + company);
            }
        }
        // An active companies table always returns here, so the fixed general values are used only
        // when there is no such table.
        read.End();
        return;
    }
    for (const TLevel& level : levels) {
        BeginLevel(level.Prefix, levelDescription, level.Options);
        for (const TOwnValue& item : OwnValues) {
            const QString key = QString::fromUtf16(item.Key);
            // Without a database or a hook, every value is empty, but the names are still defined.
            const QString value = ADataBase && TableHooks().GeneralValueOf
                ? TableHooks().GeneralValueOf(ADataBase, key)
                : QString();
            Add(QString::fromUtf16(item.Name), value, GetLocalizedString(*item.Description));
        }
        EndLevel();
    }
}

void TMacros::AddUser(TQelDataBase* ADataBase)
{
    const TID employee = CurrentUserSession().UserEmployee();
    // No employee, no hook or no table adds no user macros at all.
    if (employee.isEmpty() || !TableHooks().EmployeesTable)
        return;
    TQelTable* employees = TableHooks().EmployeesTable(ADataBase);
    if (!employees)
        return;
    TReadBracket read(employees);
    if (employees->Locate(employee)) {
        const QString levelDescription = GetLocalizedString(SUserLevelDescription);
        // As for the own company, the values appear under a deprecated "USER" prefix and under
        // "USER.".
        BeginLevel(QStringLiteral("USER"), levelDescription, { moDeprecated });
        employees->CurrentFillMacros(this);
        EndLevel();
        BeginLevel(QStringLiteral("USER."), levelDescription);
        employees->CurrentFillMacros(this);
        EndLevel();
    }
    read.End();
}

bool TMacros::IsTrueCondition(const QString& AFormula)
{
    TOwnedPtr<TQelMacrosFormula> formula = New<TQelMacrosFormula>(this);
    formula->SetFormula(AFormula);
    const QString error = formula->Error();
    // A formula that fails to parse counts as false after the error is logged.
    if (!error.isEmpty()) {
        WriteLogError(QStringLiteral("Macros.IsTrueCondition ") + error);
        return false;
    }
    try {
        // A formula error while calculating counts as false. Any other exception is logged and
        // passed on.
        return FormulaValueToBool(formula->CalcValue());
    } catch (const EFormula& E) {
        WriteLogException(QStringLiteral("Macros.IsTrueCondition"), E);
        return false;
    } catch (const std::exception& E) {
        WriteLogException(E);
        throw;
    }
}

void TMacros::ProcessConditions(const TMacrosConditionsFindTextProc& AFindTextProc,
    const TMacrosConditionsGetTextProc& AGetTextProc, const TMacrosConditionsDeleteTextProc& ADeleteTextProc)
{
    const QString openTag = QStringLiteral("{ЕСЛИ(");
    const QString closeTag = QStringLiteral(")}");
    const QString endTag = QStringLiteral("{КОНЕЦЕСЛИ}");
    const QString elseTag = QStringLiteral("{ИНАЧЕ}");
    // Handles at most 16 blocks per call. Each pass looks from the text start, so it takes the
    // first block still present.
    for (int block = 0; block < 16; ++block) {
        const int open = AFindTextProc(0, openTag);
        if (open < 0)
            return;
        const int conditionStart = open + int(openTag.size());
        // The search starts at the opening tag, and a result before the condition start (including
        // not found) ends processing.
        const int close = AFindTextProc(open, closeTag);
        // A ")}" inside the opening tag leaves no condition: no block.
        if (close < conditionStart)
            return;
        QString condition = AGetTextProc(conditionStart, close);
        if (condition.isEmpty())
            return;
        const int closeEnd = close + int(closeTag.size());
        const int end = AFindTextProc(closeEnd, endTag);
        if (end < 0)
            return;
        const int endEnd = end + int(endTag.size());
        const int elsePos = AFindTextProc(closeEnd, elseTag);
        // An else tag counts only between the closing bracket and the end tag.
        const bool hasElse = elsePos >= 0 && elsePos < end;

        // Turns the markup escapes back into comparison signs before the condition is parsed.
        condition.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        condition.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        bool value = false;
        try {
            value = IsTrueCondition(condition);
        } catch (const std::exception&) {
            // Any failure counts as false, so the block takes its else branch or is removed.
            value = false; // logged by IsTrueCondition
        }
        // Later text is deleted first, so the earlier positions (open, closeEnd) stay valid for
        // the second deletion.
        if (value && hasElse) {
            ADeleteTextProc(elsePos, endEnd);
            ADeleteTextProc(open, closeEnd);
        } else if (value) {
            ADeleteTextProc(end, endEnd);
            ADeleteTextProc(open, closeEnd);
        } else if (hasElse) {
            ADeleteTextProc(end, endEnd);
            ADeleteTextProc(open, elsePos + int(elseTag.size()));
        } else {
            // False with no else removes the whole block with its content.
            ADeleteTextProc(open, endEnd);
        }
    }
}

// ---------------------------------------------------------------------------
// TQelMacrosFormula

void* TQelMacrosFormula::GetLinkByName(const QString& ALinkName)
{
    // Formula links are macro pointers, resolved by exact name.
    return FMacros ? FMacros->Find(ALinkName) : nullptr;
}

TFormulaValue TQelMacrosFormula::GetLinkValue(void* ALink)
{
    auto* macro = static_cast<TMacro*>(ALink);
    // Value-object macros and missing links give an empty value, and so does an empty text.
    if (!macro || macro->ValueObject())
        return TFormulaValue::Empty();
    const QString text = macro->Value();
    return text.isEmpty() ? TFormulaValue::Empty() : TFormulaValue::FromText(text);
}

// ---------------------------------------------------------------------------
// Global values of the database formulas

namespace {

// Owns its macro set and answers database formula lookups from it.
class TMacrosGlobalValues : public IQelGlobalValues
{
public:
    explicit TMacrosGlobalValues(TOwnedPtr<TMacros> AMacros)
        : FMacros(std::move(AMacros))
    {
    }
    void* Find(const QString& AName) override { return FMacros->Find(AName); }
    bool MacroValueText(void* ALink, QString& AText) override
    {
        // The link is accepted only if it is one of this set's own macros, so a pointer from any
        // other list gives false.
        for (TNode* node = FMacros->FirstSub(); node; node = node->NextSibling())
            if (node == ALink) {
                AText = static_cast<TMacro*>(node)->Value();
                return true;
            }
        return false;
    }

private:
    TOwnedPtr<TMacros> FMacros;
};

} // namespace

void InstallMacrosGlobalValues()
{
    TQelGlobalValuesHooks hooks;
    // Builds a define-mode set each time, only to list names, descriptions, paths and flags. No
    // record is read.
    hooks.ListGlobalValues = [](TQelDataBase* ADataBase) {
        QList<TQelGlobalValueInfo> result;
        TOwnedPtr<TMacros> macros = TMacros::CreateEx(ADataBase, mtGeneral, mfmDefine);
        for (TNode* node = macros->FirstSub(); node; node = node->NextSibling()) {
            auto* macro = static_cast<TMacro*>(node);
            TQelGlobalValueInfo info;
            info.Name = macro->Name();
            info.Description = macro->Description();
            info.DescriptionsPath = macro->DescriptionsPath();
            info.Deprecated = macro->Options().Contains(moDeprecated);
            info.HasValueObject = macro->ValueObject() != nullptr;
            result.append(info);
        }
        return result;
    };
    // Each call builds a new plain-values set. Linked values are read on the first request,
    // through Value.
    hooks.CreateGlobalValues = [](TQelDataBase* ADataBase) -> std::unique_ptr<IQelGlobalValues> {
        return std::make_unique<TMacrosGlobalValues>(TMacros::CreateEx(ADataBase, mtGeneral, mfmPlainValues));
    };
    SetQelGlobalValuesHooks(std::move(hooks));
}
