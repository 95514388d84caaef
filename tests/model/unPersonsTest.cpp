/*
 * Tests the persons table model without a database: the static text helpers (splitting a full name
 * or a passport number, transliteration, the genitive of a director's post, guessing gender from
 * dictionaries), the order, captions and macros of the fields, field options and module
 * dependencies, the fields calculated on Post, the age taken from the program clock, and turning a
 * person into an organisation. Tables are built with CreateIndependent, optionally given a marks
 * table that adds the Groups field. Tests that depend on today install a fixed clock through
 * TClockGuard, declared before the table so the clock is in place for every read of the table.
 */
#include "model/unPersons.h"

#include "common/cuDateUtils.h"
#include "common/unDateTime.h"
#include "engine/unMacros.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "model/unDict.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

// A persons table of organisations and people, without a database.
class TPersonsTestTable : public TCustomExtPersonsTable
{
    // The friendship lets the object factory call the protected constructor, so instances come
    // only through the factory.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPersonsTestTable"); }

protected:
    TPersonsTestTable() = default;
};

// Stands in for the marks table of a database.
class TMarksStandIn : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TMarksStandIn"); }

protected:
    TMarksStandIn() = default;
    // Its only field is the name field.
    void CreateFields() override { AddNameField(); }
};

// Clock whose moment is set by the test; TickCount always returns zero. It is installed through
// SetClockProvider.
class TFixedClock : public IClockProvider
{
public:
    explicit TFixedClock(TDateTime ANow)
        : FNow(ANow)
    {
    }
    TDateTime Now() override { return FNow; }
    int64_t TickCount() override { return 0; }
    void SetNow(TDateTime ANow) { FNow = ANow; }

private:
    TDateTime FNow;
};

// One expected field: a null Caption or Macro means that value is not checked, while an empty
// Macro requires the field to have an empty macro.
struct TFieldCase
{
    const char* Name;
    const char* Caption;
    const char* Macro;
};

} // namespace

TEST(PersonsTextsTest, ExtractFIO)
{
    struct Case
    {
        QString Name, Last, First, Patro;
    };
    // Words after the third are dropped ("оглы"); a single word fills only the surname; tabs, line
    // breaks and outer blanks are trimmed.
    const Case cases[] = {
        { "Иванов Иван Иванович оглы", "Иванов", "Иван", "Иванович" },
        { "Иванов", "Иванов", "", "" },
        { "  \tИванов  Иван\r\n", "Иванов", "Иван", "" },
        // One pass: four blanks become two, and the empty word between them
        // is the first name.
        { "Иванов    Иван Петрович", "Иванов", "", "Иван" },
        { "", "", "", "" },
    };
    for (const Case& c : cases) {
        // Outputs start as "x" so each case shows they are overwritten, also with empty strings.
        QString last = "x", first = "x", patro = "x";
        TCustomPersonsTable::ExtractFIO(c.Name, last, first, patro);
        EXPECT_EQ(last, c.Last) << c.Name.toStdString();
        EXPECT_EQ(first, c.First) << c.Name.toStdString();
        EXPECT_EQ(patro, c.Patro) << c.Name.toStdString();
    }
}

TEST(PersonsTextsTest, PassportNumberTransliterationAndPost)
{
    struct Case
    {
        QString Number, Series, Rest;
    };
    // The trimmed number is split at its last space: " 45 06  123456 " trims to "45 06  123456",
    // so the series is "45 06 " with one trailing space; with no space the whole text is the
    // number and the series is empty.
    const Case cases[] = { { "45 06 123456", "45 06", "123456" }, { "123456", "", "123456" },
        { " 45 06  123456 ", "45 06 ", "123456" }, { "", "", "" } };
    for (const Case& c : cases) {
        QString series = "x", number = "x";
        TCustomPersonsTable::ExtractPassportNumber(c.Number, series, number);
        EXPECT_EQ(series, c.Series) << c.Number.toStdString();
        EXPECT_EQ(number, c.Rest) << c.Number.toStdString();
    }

    // Uppercase letters with multi-letter forms stay all uppercase (Щ to SHCH, Ю to YU), ё gives
    // yo, й gives j, ъ is dropped, and digits, Latin letters and punctuation pass through.
    EXPECT_EQ(Transliterate(QStringLiteral("Щукин Юрий")), "SHCHukin YUrij");
    EXPECT_EQ(Transliterate(QStringLiteral("Жёлтый подъезд, дом 5b")), "ZHyoltyj podezd, dom 5b");
    EXPECT_EQ(Transliterate(QStringLiteral("ЁЛКА ЭХО")), "YOLKA EHO");

    // The genitive is returned in lower case and is known only for the three predefined posts; any
    // other post, such as "Главный врач", gives an empty string.
    EXPECT_EQ(DirectorPostGenitive(QStringLiteral("Директор")), QStringLiteral("директора"));
    EXPECT_EQ(DirectorPostGenitive(QStringLiteral("Генеральный директор")),
        QStringLiteral("генерального директора"));
    EXPECT_EQ(DirectorPostGenitive(QStringLiteral("Руководитель")), QStringLiteral("руководителя"));
    // Only Latin letters are compared without case.
    EXPECT_EQ(DirectorPostGenitive(QStringLiteral("директор")), "");
    EXPECT_EQ(DirectorPostGenitive(QStringLiteral("Главный врач")), "");
}

TEST(PersonsTextsTest, GuessGenderTakesTheLastWordFirst)
{
    // The dictionaries are read from the test data folder, and the root is cleared at the end so
    // later tests do not see it.
    SetDictResourceRoot(TestDataPath(QStringLiteral("dict")));
    struct Case
    {
        QString Name;
        bool Result, Male, Female;
    };
    // The last word is tried first: in "Мария Иван" it is "Иван", so male wins; a lone surname not
    // in the dictionaries gives false with both flags cleared.
    const Case cases[] = {
        { "Иванова Мария", true, false, true },
        { "Мария Иван", true, true, false },
        { "Пётр", true, true, false },
        { "Иванов", false, false, false },
        { "", false, false, false },
    };
    for (const Case& c : cases) {
        // Flags start true so the false cases show both are reset rather than left as they were.
        bool male = true, female = true;
        EXPECT_EQ(GuessGenderByName(c.Name, male, female), c.Result) << c.Name.toStdString();
        EXPECT_EQ(male, c.Male) << c.Name.toStdString();
        EXPECT_EQ(female, c.Female) << c.Name.toStdString();
    }
    SetDictResourceRoot(QString());
}

TEST(PersonsTableTest, FieldsInOrderWithCaptionsAndMacros)
{
    // Declared before the persons table, the marks table is destroyed after the table that was
    // given it.
    TOwnedPtr<TMarksStandIn> marks = TQelTable::CreateIndependent<TMarksStandIn>();
    // The marks table as second argument is what makes the Groups field exist; the next test,
    // built without one, finds no Groups.
    TOwnedPtr<TPersonsTestTable> table = TQelTable::CreateIndependent<TPersonsTestTable>({}, marks.get());
    const TFieldCase cases[] = {
        { "ActualFrom", "Дата добавления", "ACTUALFROM" },
        { "ActualTo", "Дата удаления", "ACTUALTO" },
        { "Groups", nullptr, "MARKS" },
        { "MRN", nullptr, nullptr },
        { "Name", "Имя", "NAME" },
        { "Image", "Изображение", "" },
        { "ImageSize", "Объем данных изображения", "" },
        { "Name1", "Фамилия", "NAME1" },
        { "Name2", "Имя", "NAME2" },
        { "Name3", "Отчество", "NAME3" },
        { "NameF", "Фамилия и инициалы", "NAMEF" },
        { "NameLatin", "Наименование транслитом", "NAMETRANSLIT" },
        { "Name1Translit", "Фамилия транслитом", "NAME1TRANSLIT" },
        { "Name2Translit", "Имя транслитом", "NAME2TRANSLIT" },
        { "Name3Translit", "Отчество транслитом", "NAME3TRANSLIT" },
        { "Phone", "Телефон", "PHONE" },
        { "FullPhoneSpecified", nullptr, "" },
        { "AdditPhones", "Дополнительные номера телефонов", "" },
        { "Email", "E-mail", "EMAIL" },
        { "AdditEmails", "Дополнительные адреса электронной почты", "" },
        { "Gender", "Пол", "GENDER3" },
        { "Gender1", "Пол", "GENDER1" },
        { "Gender2", "Пол", "GENDER2" },
        { "IsMale", "Мужской", "ISMALE" },
        { "IsFemale", "Женский", "ISFEMALE" },
        { "Birthday", "Дата рождения", "BIRTHDAY" },
        { "Age", "Возраст", "AGE" },
        { "YAddrDate", "Дата регистрации", "YADDRDATE" },
        { "Nationality", "Гражданство", "NATIONALITY" },
        { "PassportKind", "Документ, удостоверяющий личность", "PSPKIND" },
        { "PassportKindShort", "Документ, удостоверяющий личность (кратко)", "PSPKINDSHORT" },
        { "PassportNumber", "Серия и номер", "PSPNUMBER" },
        { "PassportNumberSer", "Серия документа, удостоверяющего личность", "PSPSER" },
        { "PassportNumberNum", "Номер документа, удостоверяющего личность", "PSPNUM" },
        { "PassportGivenBy", "Кем выдан", "PSPBY" },
        { "PassportGivenByCode", "Код подразделения", "PSPBYCODE" },
        { "PassportFrom", "Дата выдачи", "PSPDATEFROM" },
        { "PassportTo", "Срок действия", "PSPDATETO" },
        { "INN", "ИНН", "INN" },
        { "SNILS", "СНИЛС", "SNILS" },
        { "DocumentLimitsDelay", nullptr, "" },
        { "DocumentLimitsDocs", "Завершающиеся документы", "DOCLIMITSDOCS" },
        { "DocumentLimitsNearDate", "Срок документа", "DOCLIMITSNEARDATE" },
        { "IsForeign", "Иностранец", "ISFOREIGN" },
        { "NameEng", "ФИО латиницей", "NAMEEN" },
        { "VisitDocType", "Документ, подтверждающий право пребывания в стране", "VISITDOCTYPE" },
        { "VisitDocNumber", "Серия и номер", "VISITDOCNUMBER" },
        { "VisitDocFrom", "Дата выдачи", "VISITDOCFROM" },
        { "VisitDocTo", "Срок действия", "VISITDOCTO" },
        { "VisitTarget", "Цель въезда", "VISITTARGET" },
        { "Profession", "Профессия", "PROFESSION" },
        { "VisitFrom", "Дата въезда в страну", "VISITFROM" },
        { "VisitTo", "Срок пребывания до", "VISITTO" },
        { "MigCard", "Миграционная карта", "MIGCARD" },
        { "VisitKPPName", "Наименование КПП въезда", "VISITKPPNAME" },
        { "VisitKPPCode", "Код КПП въезда", "" },
        { "Patent", "Патент", "PATENT" },
        { "PatentBy", "Кем выдан", "PATENTBY" },
        { "PatentFrom", "Дата выдачи", "PATENTFROM" },
        { "PatentTo", "Срок действия", "PATENTTO" },
        { "Relations", "Связи", "" },
        { "IsCompany", "Организация", "ISCOMPANY" },
        { "OGRN", "ОГРН или ОГРНИП", "OGRN" },
        { "KPP", "КПП", "KPP" },
        { "OKPO", "ОКПО", "OKPO" },
        { "Fax", "Факс", "FAX" },
        { "FullFaxSpecified", nullptr, "" },
        { "Website", "Сайт", "WEBSITE" },
        { "Director", "Руководитель", "DIRECTOR" },
        { "Director1", "Руководитель: Фамилия", "DIRECTOR1" },
        { "Director2", "Руководитель: Имя", "DIRECTOR2" },
        { "Director3", "Руководитель: Отчество", "DIRECTOR3" },
        { "DirectorF", "Руководитель: Фамилия и инициалы", "DIRECTORF" },
        { "DirectorRP", "Руководитель в родительном падеже", "DIRECTORRP" },
        { "DirectorPost", "Должность руководителя", "DIRECTORPOST" },
        { "DirectorPostRP", "Должность в родительном падеже", "DIRECTORPOSTRP" },
        { "DirectorByDoc", "Действует на основании", "DIRECTORBYDOC" },
        { "RS", "Расчетный счет (р/с)", "RS" },
        { "Bank", "Наименование банка", "BANK" },
        { "BIK", "БИК", "BIK" },
        { "KS", "Корреспондентский счет (к/с)", "KS" },
        { "Notes", nullptr, nullptr },
    };
    // The listed fields stand in this order among all fields (the weekday
    // companions and the address parts between them).
    QStringList expected, actual;
    for (const TFieldCase& c : cases)
        expected.append(QString::fromUtf8(c.Name));
    // Only the relative order of the listed fields is compared, since unlisted fields sit between
    // them.
    for (int i = 0; i < table->FieldCount(); ++i)
        if (expected.contains(table->Fields(i)->FieldName()))
            actual.append(table->Fields(i)->FieldName());
    EXPECT_EQ(actual, expected);
    // "Notes" ends the table's own fields; the fields invited through the
    // marks follow it.
    QString last;
    for (int i = 0; i < table->FieldCount(); ++i)
        if (!table->Fields(i)->InvitedByOwnField())
            last = table->Fields(i)->FieldName();
    EXPECT_EQ(last, "Notes");
    for (const TFieldCase& c : cases) {
        TQelField* field = table->FieldByName(QString::fromUtf8(c.Name));
        ASSERT_NE(field, nullptr) << c.Name;
        if (c.Caption) {
            EXPECT_EQ(field->Caption(), QString::fromUtf8(c.Caption)) << c.Name;
        }
        if (c.Macro) {
            EXPECT_EQ(field->Macro(), QString::fromUtf8(c.Macro)) << c.Name;
        }
    }
    // The NameTranslit member is the field stored under the name "NameLatin".
    EXPECT_EQ(static_cast<TQelField*>(table->NameTranslit), table->FieldByName("NameLatin"));
    EXPECT_EQ(table->ImageIndex40(), 41);
    // Default sorting is by the single Name field.
    ASSERT_EQ(table->SortFieldsByDefault().size(), 1u);
    EXPECT_EQ(table->SortFieldsByDefault()[0]->FieldName(), "Name");
}

TEST(PersonsTableTest, OptionsModulesGroupsAndOfferedValues)
{
    TOwnedPtr<TPersonsTestTable> table = TQelTable::CreateIndependent<TPersonsTestTable>();
    EXPECT_EQ(table->FieldByName("Groups"), nullptr); // no marks table
    TQelField* name = table->FieldByName("Name");
    EXPECT_TRUE(
        name->HasOption(foWordsFirstCaps) && name->HasOption(foUseSuggestions) && name->HasOption(foKey));
    // Here Age is minor and not a filter; the clients table, at the end, reverses both.
    EXPECT_TRUE(table->Age->HasOption(foMinor));
    EXPECT_FALSE(table->Age->HasOption(foFilter));
    EXPECT_EQ(table->Image->ImageMaxWidth(), 512);
    EXPECT_EQ(table->Image->ImageMaxHeight(), 512);
    EXPECT_TRUE(table->Email->HasOption(foRemoveAllSpaces) && table->Email->HasOption(foIsEmail));
    // The gender enum has exactly two items, with IDs 1 and 2, and 2 is the female one.
    ASSERT_EQ(table->Gender->Enum()->Count(), 2);
    EXPECT_EQ(table->Gender->Enum()->ItemByID(1)->ImageIndex(), 118);
    EXPECT_EQ(table->Gender->Enum()->ItemByID(2)->ImageIndex(), 119);
    EXPECT_EQ(table->Gender->Enum()->ItemByID(2)->Caption(), QStringLiteral("Женский"));
    // Phone and fax each point to their companion flag field, and phone and email each to the
    // field holding additional values.
    EXPECT_EQ(table->Phone->FullSpecifiedField(), table->FullPhoneSpecified);
    EXPECT_EQ(static_cast<TQelField*>(table->Phone->AdditValuesField()),
        static_cast<TQelField*>(table->AdditPhones));
    EXPECT_EQ(static_cast<TQelField*>(table->Email->AdditValuesField()),
        static_cast<TQelField*>(table->AdditEmails));
    EXPECT_EQ(table->Fax->FullSpecifiedField(), table->FullFaxSpecified);
    ASSERT_NE(table->DirectorPost->PredefinedValues(), nullptr);
    EXPECT_EQ(*table->DirectorPost->PredefinedValues(),
        (QStringList { QStringLiteral("Директор"), QStringLiteral("Генеральный директор"),
            QStringLiteral("Руководитель") }));
    EXPECT_EQ(*table->DirectorByDoc->PredefinedValues(),
        (QStringList { QStringLiteral("устава"), QStringLiteral("доверенности") }));

    struct Case
    {
        TQelField* Field;
        int Module; // 0: none
        QString Group;
    };
    const QString foreign = QStringLiteral("Иностранец");
    const Case cases[] = {
        { table->Gender1, 0, QStringLiteral("Пол") },
        { table->YAddrDate, 0, QStringLiteral("Адрес регистрации") },
        { table->PassportTo, 0, QStringLiteral("Документ, удостоверяющий личность") },
        { table->DocumentLimitsDocs, 21, QString() },
        { table->IsForeign, 22, foreign },
        { table->PatentTo, 22, foreign },
        { table->PrevLivingAddr->Region(), 22,
            foreign + QChar(1) + QStringLiteral("Адрес прежнего места пребывания в стране") },
        { table->IsCompany, 8192, QString() },
        { table->KS, 8192, QString() },
        { table->Name1, 0, QString() },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Field->MacroDescriptionsPath(), c.Group) << c.Field->FieldName().toStdString();
        TModuleDepending* modules = c.Field->ModuleDepending();
        if (c.Module == 0) {
            // With no module the field either has no dependency or is active when nothing is
            // enabled.
            EXPECT_TRUE(!modules || modules->ActiveForEnabledModules({}))
                << c.Field->FieldName().toStdString();
        } else {
            // With a module the dependency must exist, be off with no modules enabled and on with
            // just that module.
            ASSERT_NE(modules, nullptr) << c.Field->FieldName().toStdString();
            EXPECT_FALSE(modules->ActiveForEnabledModules({})) << c.Field->FieldName().toStdString();
            EXPECT_TRUE(modules->ActiveForEnabledModules({ c.Module })) << c.Field->FieldName().toStdString();
        }
    }
    // The previous-address composite has a dependency of its own, not only its Region part.
    EXPECT_NE(table->PrevLivingAddr->ModuleDepending(), nullptr);
}

namespace {

// The clients table filters and selects by the age.
class TClientsTable : public TCustomExtPersonsTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TClientsTable"); }

protected:
    TClientsTable() = default;
};

// Installs its clock on construction and removes it on destruction, so a test that stops early at
// a failed ASSERT still leaves no clock installed.
class TClockGuard
{
public:
    explicit TClockGuard(TDateTime ANow)
        : FClock(ANow)
    {
        SetClockProvider(&FClock);
    }
    ~TClockGuard() { SetClockProvider(nullptr); }
    void SetNow(TDateTime ANow) { FClock.SetNow(ANow); }

private:
    TFixedClock FClock;
};

// A value written to a field through SetAsVariant before Post.
struct TValue
{
    const char* Field;
    Variant Value;
};
// The display text a field must show after Post.
struct TExpected
{
    const char* Field;
    QString Text;
};

} // namespace

TEST(PersonsTableTest, CalculatedFields)
{
    const TDateTime today = EncodeDate(2024, 3, 5);
    // TDateTime counts days, so adding 0.5 puts the clock at noon of 5 March 2024.
    TClockGuard clock(today + 0.5);
    struct Case
    {
        const char* Title;
        std::vector<TValue> Values;
        std::vector<TExpected> Expected;
    };
    const QString pair = QString::fromUcs4(U"\U0001D49C"); // one character of two UTF-16 units
    // Name parts are emptied for organisations while NameLatin is still transliterated; the short
    // passport kind is used only for an exact match including case; director parts are filled only
    // for organisations; a lower-case post gives no genitive.
    const Case cases[] = {
        { "full name", { { "Name", QStringLiteral("Иванов Иван Иванович оглы") } },
            { { "Name1", QStringLiteral("Иванов") }, { "Name2", QStringLiteral("Иван") },
                { "Name3", QStringLiteral("Иванович") }, { "NameF", QStringLiteral("Иванов И.И.") },
                { "NameLatin", "Ivanov Ivan Ivanovich ogly" }, { "Name1Translit", "Ivanov" },
                { "Name3Translit", "Ivanovich" } } },
        { "surname only", { { "Name", QStringLiteral("Иванов") } },
            { { "Name1", QStringLiteral("Иванов") }, { "Name2", "" }, { "Name3", "" },
                { "NameF", QStringLiteral("Иванов") } } },
        { "first initial of two units",
            { { "Name", QStringLiteral("Иванов ") + pair + QStringLiteral("ндрей") } },
            { { "NameF", QStringLiteral("Иванов ") + pair + QStringLiteral(".") } } },
        { "organisation", { { "Name", QStringLiteral("ООО Щит") }, { "IsCompany", Variant(true) } },
            { { "Name1", "" }, { "NameF", "" }, { "Name1Translit", "" }, { "NameLatin", "OOO SHCHit" } } },
        { "female", { { "Gender", Variant(2) } },
            { { "Gender1", QStringLiteral("Ж") }, { "Gender2", QStringLiteral("жен") }, { "IsMale", "" },
                { "IsFemale", "*" } } },
        { "male", { { "Gender", Variant(1) } },
            { { "Gender1", QStringLiteral("М") }, { "Gender2", QStringLiteral("муж") }, { "IsMale", "*" },
                { "IsFemale", "" } } },
        { "no gender", {},
            { { "Gender1", "" }, { "IsMale", "" }, { "Age", "" }, { "PassportNumberSer", "" } } },
        { "russian passport",
            { { "PassportKind", QStringLiteral("Паспорт гражданина Российской Федерации") } },
            { { "PassportKindShort", QStringLiteral("Паспорт РФ") } } },
        { "other document", { { "PassportKind", QStringLiteral("Паспорт гражданина российской федерации") } },
            { { "PassportKindShort", QStringLiteral("Паспорт гражданина российской федерации") } } },
        { "passport number", { { "PassportNumber", "45 06 123456" } },
            { { "PassportNumberSer", "45 06" }, { "PassportNumberNum", "123456" } } },
        { "number only", { { "PassportNumber", "123456" } },
            { { "PassportNumberSer", "" }, { "PassportNumberNum", "123456" } } },
        { "director of an organisation",
            { { "Director", QStringLiteral("Петров Петр Петрович") }, { "IsCompany", Variant(true) } },
            { { "Director1", QStringLiteral("Петров") }, { "Director3", QStringLiteral("Петрович") },
                { "DirectorF", QStringLiteral("Петров П.П.") } } },
        { "director of a person", { { "Director", QStringLiteral("Петров Петр Петрович") } },
            { { "Director1", "" }, { "DirectorF", "" } } },
        { "director post", { { "DirectorPost", QStringLiteral("Генеральный директор") } },
            { { "DirectorPostRP", QStringLiteral("генерального директора") } } },
        { "post in other case", { { "DirectorPost", QStringLiteral("генеральный директор") } },
            { { "DirectorPostRP", "" } } },
        { "unknown post", { { "DirectorPost", QStringLiteral("Главный бухгалтер") } },
            { { "DirectorPostRP", "" } } },
    };
    // One table serves all cases; each case appends its own record, so values set in one case do
    // not appear in the next.
    TOwnedPtr<TPersonsTestTable> table = TQelTable::CreateIndependent<TPersonsTestTable>();
    for (const Case& c : cases) {
        table->Append();
        for (const TValue& v : c.Values)
            table->FieldByName(QString::fromUtf8(v.Field))->SetAsVariant(v.Value);
        table->Post();
        for (const TExpected& e : c.Expected) {
            TQelField* field = table->FieldByName(QString::fromUtf8(e.Field));
            ASSERT_NE(field, nullptr) << e.Field;
            // Calculated fields are compared after Post, by their display text.
            EXPECT_EQ(field->AsDisplayText(), e.Text) << c.Title << ": " << e.Field;
        }
    }
}

TEST(PersonsTableTest, AgeCountsCalendarYears)
{
    // The clock starts at 0; each case then sets its own today.
    TClockGuard clock(0);
    const struct
    {
        const char* Title;
        TDateTime Today;
        TDateTime Birthday;
        QString Age;
    } cases[] = {
        { "the day before the 69th birthday", EncodeDate(2026, 12, 15), EncodeDate(1957, 12, 16), "68" },
        { "the 69th birthday", EncodeDate(2026, 12, 16), EncodeDate(1957, 12, 16), "69" },
        { "a child's first birthday", EncodeDate(2026, 6, 10), EncodeDate(2025, 6, 10), "1" },
        { "born today", EncodeDate(2026, 6, 10), EncodeDate(2026, 6, 10), "0" },
        { "29 February, on 28 February of a common year", EncodeDate(2027, 2, 28), EncodeDate(2000, 2, 29),
            "26" },
        { "29 February, on 1 March of a common year", EncodeDate(2027, 3, 1), EncodeDate(2000, 2, 29), "27" },
        { "29 February, on 29 February of a leap year", EncodeDate(2028, 2, 29), EncodeDate(2000, 2, 29),
            "28" },
        { "a birth date still to come", EncodeDate(2026, 12, 16), EncodeDate(2026, 12, 16) + 800, "" },
    };
    TOwnedPtr<TPersonsTestTable> table = TQelTable::CreateIndependent<TPersonsTestTable>();
    for (const auto& c : cases) {
        // Adding 0.75 puts the clock at 18:00, showing the time of day does not move the age.
        clock.SetNow(c.Today + 0.75);
        table->Append();
        table->Birthday->SetValue(c.Birthday);
        table->Post();
        EXPECT_EQ(table->Age->AsDisplayText(), c.Age) << c.Title;
        // An empty age means the field is null; "born today" shows "0" and is not null.
        EXPECT_EQ(table->Age->IsNull(), c.Age.isEmpty()) << c.Title;
    }
}

// A list or a document shown on the birthday shows the new age, though the
// old one was computed the evening before and the birthday never changed.
TEST(PersonsTableTest, AgeMovesOnWithTheProgramClocksDate)
{
    // 23:00 on 15 December, the evening before the 69th birthday.
    TClockGuard clock(EncodeDate(2026, 12, 15) + 23.0 / 24);
    TOwnedPtr<TPersonsTestTable> table = TQelTable::CreateIndependent<TPersonsTestTable>();
    table->Append();
    table->Birthday->SetValue(EncodeDate(1957, 12, 16));
    table->Post();
    // Builds a fresh macro set on each call, so AGE reflects the clock at that moment; "(none)"
    // marks a missing AGE macro.
    const auto macroAge = [&table]() {
        TOwnedPtr<TMacros> macros = TMacros::CreateEmpty(mtWord, mfmAll);
        table->CurrentFillMacros(macros.get());
        TMacro* age = macros->Find(QStringLiteral("AGE"));
        return age ? age->Value() : QStringLiteral("(none)");
    };
    EXPECT_EQ(table->Age->AsDisplayText(), "68");
    EXPECT_EQ(macroAge(), "68");

    // One minute past midnight on the birthday: the age turns 69 with no edit or Post.
    clock.SetNow(EncodeDate(2026, 12, 16) + 1.0 / 1440);
    EXPECT_EQ(macroAge(), "69");
    EXPECT_EQ(table->Age->AsDisplayText(), "69");

    // The whole column (filters, searches) moves on too.
    clock.SetNow(EncodeDate(2026, 12, 15) + 23.0 / 24);
    // IndexOf searches from record 0 and finds the only record, whose age matches the clock at the
    // time of the search.
    EXPECT_EQ(table->Age->IndexOf(Variant(68), 0), 0);
    clock.SetNow(EncodeDate(2026, 12, 16) + 1.0 / 1440);
    EXPECT_EQ(table->Age->IndexOf(Variant(69), 0), 0);

    // Today is the program clock's date: the computer's clock corrected by
    // the network time.
    clock.SetNow(EncodeDate(2026, 12, 15) + 23.0 / 24);
    TDateTimeObject programClock;
    // 2/24 is two hours: 23:00 on 15 December plus two hours is 01:00 on the 16th, so this
    // record's age is already 69 while the fixed clock still reads the 15th.
    programClock.SetInaccuracy(2.0 / 24);
    SetDateTimeObject(&programClock);
    table->Append();
    table->Birthday->SetValue(EncodeDate(1957, 12, 16));
    table->Post();
    EXPECT_EQ(table->Age->AsDisplayText(), "69");
    // The program clock object is uninstalled before it leaves scope.
    SetDateTimeObject(nullptr);
}

TEST(PersonsTableTest, ConvertCurrentToCompanyKeepsContactsAndAddresses)
{
    TOwnedPtr<TPersonsTestTable> table = TQelTable::CreateIndependent<TPersonsTestTable>();
    table->Append();
    table->Name()->SetValue(QStringLiteral("Сидоров Илья"));
    table->Phone->SetValue("+7 900 000-00-00");
    table->Email->SetValue("a@example.com");
    table->INN->SetValue("7700000000");
    table->YAddr->City()->SetValue(QStringLiteral("Москва"));
    table->BirthAddr->City()->SetValue(QStringLiteral("Тула"));
    table->Gender->SetValue(1);
    table->Nationality->SetValue(QStringLiteral("Россия"));
    table->PassportKind->SetValue(QStringLiteral("Паспорт"));
    table->PassportNumber->SetValue("45 06 123456");
    table->PassportGivenBy->SetValue(QStringLiteral("ОВД"));
    table->PassportFrom->SetValue(EncodeDate(2010, 1, 1));
    table->PassportTo->SetValue(EncodeDate(2030, 1, 1));
    table->Birthday->SetValue(EncodeDate(1980, 1, 1));
    table->Post();
    EXPECT_EQ(table->Name1->Value(), QStringLiteral("Сидоров"));

    // Sets IsCompany and clears the person-only data (gender, nationality, passport, birthday,
    // birth address), keeping contacts, INN and registration address.
    table->ConvertCurrentToCompany();
    EXPECT_TRUE(table->IsCompany->Value());
    EXPECT_TRUE(table->CurrentIsCompany());
    for (TQelCustomDataCell* cleared : std::initializer_list<TQelCustomDataCell*> { table->Gender,
             table->Nationality, table->PassportKind, table->PassportNumber, table->PassportGivenBy,
             table->PassportFrom, table->PassportTo, table->Birthday, table->BirthAddr->City() })
        EXPECT_TRUE(cleared->IsNull());
    EXPECT_EQ(table->Phone->Value(), "+7 900 000-00-00");
    EXPECT_EQ(table->Email->Value(), "a@example.com");
    EXPECT_EQ(table->INN->Value(), "7700000000");
    EXPECT_EQ(table->YAddr->City()->Value(), QStringLiteral("Москва"));
    // Name1 is empty for an organisation, while NameTranslit keeps the whole name: "Сидоров Илья"
    // gives "Sidorov Ilya".
    EXPECT_EQ(table->Name1->Value(), "");
    EXPECT_EQ(table->NameTranslit->Value(), "Sidorov Ilya");
}

TEST(PersonsTableTest, AgeIsAFilterOnlyInTheClientsTable)
{
    TOwnedPtr<TClientsTable> clients = TQelTable::CreateIndependent<TClientsTable>();
    // Age is a filter shown in the select form and not minor here, the reverse of the plain test
    // table.
    EXPECT_TRUE(clients->Age->HasOption(foFilter));
    EXPECT_TRUE(clients->Age->HasOption(foShowInSelectForm));
    EXPECT_FALSE(clients->Age->HasOption(foMinor));
}
