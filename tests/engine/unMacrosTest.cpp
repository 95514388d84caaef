// Macro sets: levels, define mode, bound values, the standard macros, the
// template conditions and the "GLOBAL." links of database formulas.
#include "QelDataBaseTestSupport.h"

#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "engine/unMacros.h"
#include "engine/unQelCustomFormula.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "support/TestLog.h"

#include <climits>

namespace {

// Test table whose name, INN, Sum, At and Secret fields each carry a macro name, so that filling a
// macro set from the current record and binding macros with AddCur can be checked.
class TPeopleTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    TQelStringField* Inn = nullptr;
    TQelCurrencyField* Sum = nullptr;
    TQelTimeField* At = nullptr;
    TQelStringField* Hidden = nullptr;

protected:
    TPeopleTable() = default;
    void CreateFields() override
    {
        AddActualPeriodFields();
        AddNameField();
        Inn = AddStringField(QStringLiteral("INN"), QStringLiteral("ИНН"));
        Inn->SetMacro(QStringLiteral("INN"));
        Sum = AddCurrencyField(QStringLiteral("Sum"), QStringLiteral("Сумма"));
        Sum->SetMacro(QStringLiteral("SUM"));
        At = AddTimeField(QStringLiteral("At"), QStringLiteral("Время"));
        At->SetMacro(QStringLiteral("AT"));
        Hidden = AddStringField(QStringLiteral("Secret"), QStringLiteral("Secret"));
        Hidden->SetMacro(QStringLiteral("SECRET"));
        // Denying read access is what keeps SECRET out of a filled macro set, as
        // BoundValuesAreReadOnceAndLazily expects.
        Hidden->DenyReadAccess();
    }
};

// Session stub that returns whatever employee and own company a test assigns to its fields.
class TTestSession : public IQelUserSession
{
public:
    TID Employee;
    TID OwnCompany;
    TID UserEmployee() const override { return Employee; }
    TID UserOwnCompany() const override { return OwnCompany; }
};

class MacrosTest : public DataBaseFixture
{
protected:
    // Default format settings make the formatted dates and numbers predictable. The hook points
    // tables at this fixture's Session, and the account name set here is what DBACCOUNT returns.
    void SetUp() override
    {
        DataBaseFixture::SetUp();
        TFormatSettings settings;
        SetFormatSettings(settings);
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &Session; };
        DataBase->SetAccount(QStringLiteral("Hotel1"));
    }
    void TearDown() override
    {
        // Removes the global-values hooks, which GlobalLinksOfDatabaseFormulas installs, and
        // destroys the database before the format settings are reset.
        SetQelGlobalValuesHooks({});
        DataBase.reset();
        ResetFormatSettings();
        DataBaseFixture::TearDown();
    }
    // The table code is the first letter of the name; IncRefCount takes one reference for the
    // test.
    TPeopleTable* NewPeople(const QString& AName)
    {
        auto* table = DataBase->CreateTable<TPeopleTable>(AName.left(1), AName);
        table->IncRefCount();
        return table;
    }
    // Appends a record with the given ID, name and INN and posts it, which leaves the cursor on
    // it.
    static void AddPerson(TPeopleTable* ATable, const TID& AID, const QString& AName, const QString& AInn)
    {
        ATable->AppendWithID(AID);
        ATable->Name()->SetValue(AName);
        ATable->Inn->SetValue(AInn);
        ATable->Post();
    }
    static QString Value(TMacros* AMacros, const QString& AName)
    {
        TMacro* macro = AMacros->Find(AName);
        EXPECT_NE(macro, nullptr) << AName.toStdString();
        return macro ? macro->Value() : QStringLiteral("<none>");
    }
    // Resolves the conditions of a document held in a text.
    static QString Process(TMacros* AMacros, QString ADocument)
    {
        // The three callbacks let ProcessConditions work on any document: one finds text from a
        // position, one reads a range and one removes a range. Here they act on the local copy of
        // ADocument, whose final text is returned.
        AMacros->ProcessConditions(
            [&](int AFrom, const QString& AText) { return int(ADocument.indexOf(AText, AFrom)); },
            [&](int AFrom, int ATo) { return ADocument.mid(AFrom, ATo - AFrom); },
            [&](int AFrom, int ATo) { ADocument.remove(AFrom, ATo - AFrom); });
        return ADocument;
    }

    TTestSession Session;
    // Reset in TearDown before the base fixture is torn down.
    std::unique_ptr<TQelDataBase> DataBase = std::make_unique<TQelDataBase>();
};

} // namespace

TEST_F(MacrosTest, LevelsAndDefineMode)
{
    // CreateEx fills in the standard macros. In define mode their values are empty and their
    // descriptions are built from the level names.
    TOwnedPtr<TMacros> macros = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmDefine);
    TMacro* now = macros->Find(QStringLiteral("NOWDATE"));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->Description(),
        QStringLiteral("Сегодня: Общие значения: Сегодня: Дата полностью в формате DD.MM.YYYY"));
    EXPECT_EQ(
        now->DescriptionsPath(), QStringLiteral("Общие значения") + QChar(1) + QStringLiteral("Сегодня"));
    EXPECT_EQ(now->Value(), QString());
    // MacroName wraps the name in braces, and Find is case-sensitive, so the lowercase name is not
    // found.
    EXPECT_EQ(now->MacroName(), QStringLiteral("{NOWDATE}"));
    EXPECT_EQ(macros->Find(QStringLiteral("nowdate")), nullptr);

    // Names from the prefixes, outermost first; options united.
    TOwnedPtr<TMacros> set = TMacros::CreateEmpty(mtWord, mfmDefine);
    // In define mode the macro reads this custom empty value, <>, in place of its given text
    // value.
    set->SetCustomEmptyValue(QStringLiteral("<>"));
    set->BeginLevel(QStringLiteral("A."), QStringLiteral("Outer"), { moDeprecated });
    set->BeginLevel(QStringLiteral("B."), QString());
    set->BeginLevel(QStringLiteral("C."), QStringLiteral("Inner"));
    TMacro* macro = set->Add(QStringLiteral("X"), QStringLiteral("value"), QStringLiteral("Own"),
        { moCurrToText }, QStringLiteral("Group"));
    set->EndLevel();
    set->EndLevel();
    set->EndLevel();
    EXPECT_EQ(macro->Name(), QStringLiteral("A.B.C.X"));
    EXPECT_EQ(macro->Description(), QStringLiteral("Inner: Outer: Own"));
    EXPECT_EQ(macro->DescriptionsPath(),
        QStringLiteral("Outer") + QChar(1) + QStringLiteral("Inner") + QChar(1) + QStringLiteral("Group"));
    EXPECT_EQ(macro->Options(), (TMacroOptions { moDeprecated, moCurrToText }));
    EXPECT_EQ(macro->Value(), QStringLiteral("<>"));

    // Bound macros in define mode: the field's caption with the option's
    // words, the empty value, no record read.
    TPeopleTable* people = NewPeople(QStringLiteral("People"));
    AddPerson(people, "P1", "Иванов", "7701");
    // AddCur binds a macro to a table field; in define mode its description is the field caption
    // plus the option's words, and no record is read.
    TMacro* text = set->AddCur(QStringLiteral("SUMTEXT"), people->Sum, { moCurrToText });
    TMacro* hours = set->AddCur(QStringLiteral("ATHH"), people->At, { moTimeHours });
    EXPECT_EQ(text->Description(), QStringLiteral("Сумма - прописью"));
    EXPECT_EQ(hours->Description(), QStringLiteral("Время - часы в формате 00"));
    EXPECT_EQ(text->Value(), QStringLiteral("<>"));

    // In the value modes there are no descriptions.
    TOwnedPtr<TMacros> values = TMacros::CreateEmpty(mtGeneral, mfmAll);
    // mfmAll is a value mode, so even a level with a description produces none.
    values->BeginLevel(QString(), QStringLiteral("Level"));
    EXPECT_EQ(values->Add(QStringLiteral("Y"), QStringLiteral("y"), QStringLiteral("Own"))->Description(),
        QString());
    values->EndLevel();
}

TEST_F(MacrosTest, DatesOnAFixedClock)
{
    SetTime(2024, 2, 9, 13, 45, 1, 7); // a Friday
    TOwnedPtr<TMacros> macros = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmPlainValues);
    // Friday at index 4 and February at index 1 mean the lists start at Monday and January. Their
    // language depends on localization, hence the two accepted spellings.
    const QString friday = WeekDayNames().at(4);
    const QString fri = ShortWeekDayNames().at(4);
    const QString february = MonthNamesGenitive().at(1);
    EXPECT_TRUE(february == QStringLiteral("февраля") || february == QStringLiteral("February"));
    const QStringList parts = { "DATE", "DAYD", "DAY", "MONTH", "MONTHM", "MONTHMM", "YEARYY", "YEAR", "WD",
        "WDL", "WD2", "WD2L" };
    const QStringList expected = { "09.02.2024", "9", "09", february, "2", "02", "24", "2024", friday,
        friday.toLower(), fri, fri.toLower() };
    // Each name is NOW plus a part; for example NOWDAY gives 09 and NOWDAYD gives 9, and WDL and
    // WD2L are the lowercase weekday forms.
    for (int i = 0; i < parts.size(); ++i)
        EXPECT_EQ(Value(macros.get(), QStringLiteral("NOW") + parts[i]), expected[i])
            << parts[i].toStdString();
    // Yesterday and tomorrow have no "DATE" part: the name is the full date.
    EXPECT_EQ(Value(macros.get(), QStringLiteral("YESTERDAY")), QStringLiteral("08.02.2024"));
    EXPECT_EQ(Value(macros.get(), QStringLiteral("TOMORROWDAY")), QStringLiteral("10"));
    EXPECT_EQ(Value(macros.get(), QStringLiteral("TOMORROWWD")), WeekDayNames().at(5));
    EXPECT_EQ(macros->Find(QStringLiteral("YESTERDAYDATE")), nullptr);
    // The time shows seconds from the fixed clock but no milliseconds.
    EXPECT_EQ(Value(macros.get(), QStringLiteral("NOWTIME")), QStringLiteral("13:45:01"));
    EXPECT_EQ(Value(macros.get(), QStringLiteral("DBACCOUNT")), QStringLiteral("Hotel1"));

    // A zero date gives twelve empty values.
    TOwnedPtr<TMacros> empty = TMacros::CreateEmpty(mtGeneral, mfmAll);
    // AddDate makes one macro per part, twelve in all, named prefix, then part, then suffix, as in
    // BDATEX; a zero date leaves all of them empty.
    empty->AddDate(QStringLiteral("B"), QStringLiteral("X"), 0, QString());
    ASSERT_EQ(empty->Count(), 12);
    for (int i = 0; i < empty->Count(); ++i)
        EXPECT_EQ(empty->Items(i)->Value(), QString()) << empty->Items(i)->Name().toStdString();
    EXPECT_NE(empty->Find(QStringLiteral("BDATEX")), nullptr);
}

TEST_F(MacrosTest, BoundValuesAreReadOnceAndLazily)
{
    TPeopleTable* people = NewPeople(QStringLiteral("People"));
    AddPerson(people, "P1", "Иванов", "7701");
    ASSERT_TRUE(people->Locate(QStringLiteral("P1")));
    people->Edit();
    // Sum and At are set on P1 before any macro set exists, so the macros below must read them
    // from the record.
    people->Sum->SetValue(Currency::FromInt(12));
    people->At->SetValue(EncodeTime(7, 5, 0, 0));
    people->Post();

    TTestLog log;
    TOwnedPtr<TMacros> macros = TMacros::CreateEmpty(mtGeneral, mfmAll);
    people->CurrentFillMacros(macros.get());
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;People.CurrentFillMacros P1")))
        << log.Lines().join('\n').toStdString();
    // The record changes before the first read: the read sees the change;
    // later changes are not seen.
    people->Edit();
    people->Inn->SetValue(QStringLiteral("7702"));
    people->Post();
    AddPerson(people, "P2", "Петров", "9999"); // moves the cursor
    EXPECT_EQ(Value(macros.get(), QStringLiteral("INN")), QStringLiteral("7702"));
    ASSERT_TRUE(people->Locate(QStringLiteral("P1")));
    // After the first read the value is kept, so changing INN to 7703 still reads 7702.
    people->Edit();
    people->Inn->SetValue(QStringLiteral("7703"));
    people->Post();
    EXPECT_EQ(Value(macros.get(), QStringLiteral("INN")), QStringLiteral("7702"));
    EXPECT_EQ(Value(macros.get(), QStringLiteral("NAME")), QStringLiteral("Иванов"));
    EXPECT_EQ(Value(macros.get(), QStringLiteral("ATHH")), QStringLiteral("07"));
    EXPECT_EQ(Value(macros.get(), QStringLiteral("ATNN")), QStringLiteral("05"));
    EXPECT_FALSE(Value(macros.get(), QStringLiteral("SUMTEXT")).isEmpty());
    // SECRET is missing because of the read denial; SUMHH is missing because the hour parts come
    // only from the time field At.
    EXPECT_EQ(macros->Find(QStringLiteral("SECRET")), nullptr); // not readable
    EXPECT_EQ(macros->Find(QStringLiteral("SUMHH")), nullptr);

    // Declaring only writes another line.
    log.Clear();
    // Filling a define-mode set logs the DefineMacros line instead of the record ID.
    TOwnedPtr<TMacros> define = TMacros::CreateEmpty(mtDefine, mfmDefine);
    people->CurrentFillMacros(define.get());
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;People.DefineMacros")));

    // A value object is owned by its macro; the setter hands back the old one.
    TMacro* rows = macros->Add(QStringLiteral("ROWS"), QString());
    // SetValueObject takes ownership and makes the macro the object's Owner. The first call
    // returns nullptr; the second returns the replaced object with its Owner reset to nullptr.
    auto first = std::make_unique<TMacroRows>();
    TMacroRows* firstRaw = first.get();
    EXPECT_EQ(rows->SetValueObject(std::move(first)), nullptr);
    EXPECT_EQ(firstRaw->Owner(), rows);
    std::unique_ptr<TMacroValueObject> back = rows->SetValueObject(std::make_unique<TMacroRows>());
    EXPECT_EQ(back.get(), firstRaw);
    EXPECT_EQ(back->Owner(), nullptr);
    EXPECT_EQ(rows->ValueObject()->Owner(), rows);
}

TEST_F(MacrosTest, RowSetBase)
{
    // A base row set with no rows: First and Next still move the index, # gives the index plus
    // one, an unknown name gives an empty value, and # cannot be summed.
    TMacroRows rows;
    EXPECT_EQ(rows.GetRowCount(), 0);
    rows.First();
    EXPECT_EQ(rows.GetValue(QStringLiteral("#")), QStringLiteral("1"));
    rows.Next();
    EXPECT_EQ(rows.Index(), 1);
    EXPECT_EQ(rows.GetValue(QStringLiteral("#")), QStringLiteral("2"));
    EXPECT_EQ(rows.GetValueEx(3, 4, QStringLiteral("#+1")), QStringLiteral("3"));
    EXPECT_EQ(rows.GetValue(QStringLiteral("Other")), QString());
    EXPECT_FALSE(rows.CanSumm(QStringLiteral("#")));
    // GetFieldNames fills in captions only when it is given a list for them.
    QStringList names, captions;
    rows.GetFieldNames(names, nullptr);
    EXPECT_EQ(names, (QStringList { "#", "#+1" }));
    names.clear();
    rows.GetFieldNames(names, &captions);
    EXPECT_EQ(captions, (QStringList { "Номер строки", "Номер строки, увеличенный на 1" }));
}

TEST_F(MacrosTest, OwnOrganisationAndUser)
{
    // The own companies table is not there: the general values by key.
    TableHooks().GeneralValueOf = [](TQelDataBase*, const TID& AKey) { return QStringLiteral("gv") + AKey; };
    {
        TOwnedPtr<TMacros> macros = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmAll);
        // Values come from GeneralValueOf called with each macro's own key, which the hook
        // prefixes with gv. OWNINN is the deprecated alias of OWN.INN and yields the same value.
        EXPECT_EQ(Value(macros.get(), QStringLiteral("OWN.INN")), QStringLiteral("gv7"));
        EXPECT_EQ(Value(macros.get(), QStringLiteral("OWN.YCOUNTRY")), QStringLiteral("gv5A"));
        EXPECT_EQ(Value(macros.get(), QStringLiteral("OWNINN")), QStringLiteral("gv7"));
        EXPECT_TRUE(macros->Find(QStringLiteral("OWNINN"))->Options().Contains(moDeprecated));
        EXPECT_FALSE(macros->Find(QStringLiteral("OWN.INN"))->Options().Contains(moDeprecated));
        // Session.Employee is still empty here.
        EXPECT_EQ(macros->Find(QStringLiteral("USER.NAME")), nullptr); // nobody logged in
    }
    {
        TOwnedPtr<TMacros> macros = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmDefine);
        // In define mode OWN.PHONE's description names its level and its field, while OWN.INN
        // shows only the level.
        EXPECT_EQ(macros->Find(QStringLiteral("OWN.PHONE"))->Description(),
            QStringLiteral("Собственная организация: Телефон"));
        EXPECT_EQ(macros->Find(QStringLiteral("OWN.INN"))->Description(),
            QStringLiteral("Собственная организация"));
    }

    // An active own companies table: the company of the argument, the
    // session's, the default one, or the single actual one.
    TPeopleTable* companies = NewPeople(QStringLiteral("Companies"));
    AddPerson(companies, "C1", "Альфа", "1111");
    // Once the hook returns a table, OWN values come from its records, and with the single company
    // C1 that one is used.
    TableHooks().OwnCompaniesTable = [companies](TQelDataBase*) -> TQelTable* { return companies; };
    {
        TOwnedPtr<TMacros> macros = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmAll);
        EXPECT_EQ(Value(macros.get(), QStringLiteral("OWN.INN")), QStringLiteral("1111")); // the single one
    }
    AddPerson(companies, "C2", "Бета", "2222");
    // With two companies, the session's C2 takes precedence over the default C1, and OWNNAME reads
    // its name.
    TableHooks().DefaultOwnCompany = [](TQelDataBase*) { return TID(QStringLiteral("C1")); };
    Session.OwnCompany = QStringLiteral("C2");
    {
        TOwnedPtr<TMacros> macros = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmAll);
        EXPECT_EQ(Value(macros.get(), QStringLiteral("OWN.INN")), QStringLiteral("2222")); // the session's
        EXPECT_EQ(Value(macros.get(), QStringLiteral("OWNNAME")), QStringLiteral("Бета"));
    }
    Session.OwnCompany.clear();
    {
        // An explicit company argument takes precedence; with no session company and no argument,
        // the default C1 is used.
        TOwnedPtr<TMacros> macros
            = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmAll, QStringLiteral("C2"));
        EXPECT_EQ(Value(macros.get(), QStringLiteral("OWN.INN")), QStringLiteral("2222")); // the argument
        TOwnedPtr<TMacros> byDefault = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmAll);
        EXPECT_EQ(Value(byDefault.get(), QStringLiteral("OWN.INN")), QStringLiteral("1111"));
    }
    {
        TTestLog log;
        // An unknown company logs a warning and leaves the OWN macros out, instead of filling them
        // with empty values.
        TOwnedPtr<TMacros> macros
            = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmAll, QStringLiteral("C9"));
        EXPECT_TRUE(log.Lines().contains(QStringLiteral("W;Macros.CreateEx.OwnCompanyNotFound C9")))
            << log.Lines().join('\n').toStdString();
        EXPECT_EQ(macros->Find(QStringLiteral("OWN.INN")), nullptr);
        EXPECT_EQ(macros->Find(QStringLiteral("OWN.NAME")), nullptr);
    }

    // The user: the session's employee in the staff table.
    TPeopleTable* staff = NewPeople(QStringLiteral("Staff"));
    AddPerson(staff, "E1", "Сидоров", "3333");
    // The staff hook and the session's employee supply the USER values; an unknown employee leaves
    // them out.
    TableHooks().EmployeesTable = [staff](TQelDataBase*) -> TQelTable* { return staff; };
    Session.Employee = QStringLiteral("E1");
    TOwnedPtr<TMacros> macros = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmAll);
    EXPECT_EQ(Value(macros.get(), QStringLiteral("USER.NAME")), QStringLiteral("Сидоров"));
    EXPECT_EQ(Value(macros.get(), QStringLiteral("USERNAME")), QStringLiteral("Сидоров"));
    Session.Employee = QStringLiteral("E404");
    TOwnedPtr<TMacros> nobody = TMacros::CreateEx(DataBase.get(), mtGeneral, mfmAll);
    EXPECT_EQ(nobody->Find(QStringLiteral("USER.NAME")), nullptr);
}

TEST_F(MacrosTest, TemplateConditions)
{
    TOwnedPtr<TMacros> macros = TMacros::CreateEmpty(mtWord, mfmAll);
    macros->Add(QStringLiteral("X"), QStringLiteral("3"));
    macros->Add(QStringLiteral("D"), QStringLiteral("1,5"));
    // Seventeen copies of a true condition; the expected text shows that only the first sixteen
    // are resolved and the seventeenth is left as written.
    QString seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen += QStringLiteral("{ЕСЛИ(1>0)}k{КОНЕЦЕСЛИ}");
    // Each case pairs a document with its text after processing. True branches keep their text,
    // and false ones take the ELSE part or vanish. HTML-escaped &lt; and &gt; work as operators.
    // An empty condition, a malformed opening or a missing end leaves the whole document as it is,
    // even a valid condition after it. A non-numeric 1,5, a parse error or an unknown macro makes
    // the condition false.
    struct TCase
    {
        QString Document;
        QString Expected;
    } cases[] = {
        { "a{ЕСЛИ({X}>1)}yes{КОНЕЦЕСЛИ}b{ЕСЛИ({X}>5)}big{ИНАЧЕ}small{КОНЕЦЕСЛИ}c", "ayesbsmallc" },
        { "{ЕСЛИ({X}>1)}big{ИНАЧЕ}small{КОНЕЦЕСЛИ}", "big" },
        { "<{ЕСЛИ({X}>5)}gone{КОНЕЦЕСЛИ}>", "<>" },
        { "{ЕСЛИ({X}&lt;5)}lt{КОНЕЦЕСЛИ}{ЕСЛИ({X}&gt;5)}gt{КОНЕЦЕСЛИ}", "lt" },
        { "{ЕСЛИ()}x{КОНЕЦЕСЛИ}{ЕСЛИ(1>0)}y{КОНЕЦЕСЛИ}", "{ЕСЛИ()}x{КОНЕЦЕСЛИ}{ЕСЛИ(1>0)}y{КОНЕЦЕСЛИ}" },
        { "{ЕСЛИ)}x{КОНЕЦЕСЛИ}", "{ЕСЛИ)}x{КОНЕЦЕСЛИ}" },
        { "{ЕСЛИ(1>0)}no end", "{ЕСЛИ(1>0)}no end" },
        { "{ЕСЛИ({D}>1)}a{ИНАЧЕ}b{КОНЕЦЕСЛИ}", "b" }, // a decimal comma does not coerce
        { "{ЕСЛИ(1>)}a{ИНАЧЕ}b{КОНЕЦЕСЛИ}", "b" }, // a parse error
        { "{ЕСЛИ({Nothing}>1)}a{КОНЕЦЕСЛИ}", "" }, // an unknown macro
        { seventeen, QString(16, QLatin1Char('k')) + QStringLiteral("{ЕСЛИ(1>0)}k{КОНЕЦЕСЛИ}") },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Process(macros.get(), c.Document), c.Expected) << c.Document.toStdString();

    TTestLog log;
    // Evaluating {D}>1 directly is false and logs a line naming IsTrueCondition; comparing with
    // the quoted text 3 is true.
    EXPECT_FALSE(macros->IsTrueCondition(QStringLiteral("{D}>1")));
    EXPECT_TRUE(log.Lines().join('\n').contains(QStringLiteral("Macros.IsTrueCondition")))
        << log.Lines().join('\n').toStdString();
    EXPECT_TRUE(macros->IsTrueCondition(QStringLiteral("{X}=\"3\"")));
}

TEST_F(MacrosTest, GlobalLinksOfDatabaseFormulas)
{
    TableHooks().GeneralValueOf = [](TQelDataBase*, const TID& AKey) { return QStringLiteral("gv") + AKey; };
    // Lets formulas reach the standard macros through the GLOBAL. prefix. The prefix is
    // case-sensitive, so global. becomes a link error below.
    InstallMacrosGlobalValues();
    TOwnedPtr<TQelCustomFormula> formula = New<TQelCustomFormula>(DataBase.get());
    formula->SetFormula(QStringLiteral("{GLOBAL.OWN.PHONE}"));
    ASSERT_EQ(formula->Error(), QString());
    // The value is GeneralValueOf's result for the phone's key, with the hook's gv prefix.
    EXPECT_EQ(formula->CalcValue().AsText(), QStringLiteral("gv3"));
    formula->SetFormula(QStringLiteral("{global.OWN.PHONE}"));
    EXPECT_FALSE(formula->LinkError().isEmpty());
    // Deprecated names are not offered.
    QStringList links;
    // Each link is listed as a name followed by QChar(1); only the current name is offered, not
    // the deprecated OWNPHONE form.
    formula->GetAvailableLinks(links);
    EXPECT_TRUE(links.filter(QStringLiteral("GLOBAL.OWN.PHONE") + QChar(1)).size() == 1);
    EXPECT_TRUE(links.filter(QStringLiteral("GLOBAL.OWNPHONE") + QChar(1)).isEmpty());
}
