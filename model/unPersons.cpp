/*
 * Builds the field sets of the persons tables. TCustomPersonsTable adds a person's fields, and
 * TCustomExtPersonsTable adds the organisation fields through the CreateMainFields hook, which
 * CreateFields calls just before the notes field. Many string fields are calculated: they name
 * their source fields and a lambda that, for the current record, splits or transliterates the
 * name, turns the gender into text or cuts the passport number, using the text helpers at the top
 * of the file. Fields needed only with some modules are marked with NeedModule, and the person
 * name parts are skipped while the record is an organisation.
 */
#include "model/unPersons.h"

#include "common/cuDateUtils.h"
#include "engine/unMacros.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelFieldFactories.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "generated/cuIconNames.h"
#include "model/unDict.h"

#include <climits>

namespace {

// The modules of the persons tables.
constexpr int ModuleDocumentLimitsWatch = 21;
constexpr int ModuleForeign = 22;
constexpr int ModuleCompanyPersons = 8192;

const QString SGroupGender = QStringLiteral("Пол");
const QString SGroupRegAddress = QStringLiteral("Адрес регистрации");
const QString SGroupActualAddress = QStringLiteral("Фактический адрес");
const QString SGroupDocument = QStringLiteral("Документ, удостоверяющий личность");
const QString SGroupBirthPlace = QStringLiteral("Место рождения");
const QString SGroupForeign = QStringLiteral("Иностранец");
const QString SPrevAddressCaption = QStringLiteral("Адрес прежнего места пребывания в стране");

const QString SName1Description
    = QStringLiteral("Фамилия человека. Значение работает корректно, если полное имя "
                     "человека введено в формате \"Фамилия Имя Отчество\".");
const QString SName2Description = QStringLiteral("Имя человека. Значение работает корректно, если полное имя "
                                                 "человека введено в формате \"Фамилия Имя Отчество\".");
const QString SName3Description
    = QStringLiteral("Отчество человека. Значение работает корректно, если полное имя "
                     "человека введено в формате \"Фамилия Имя Отчество\".");
const QString SNameFDescription
    = QStringLiteral("Фамилия и инициалы. Значение работает корректно, если полное "
                     "имя человека введено в формате \"Фамилия Имя Отчество\".");

// Blanks and control characters off both ends.
QString TrimText(const QString& AText)
{
    // Any UTF-16 code unit up to 32 counts as blank, so tabs, line breaks and other control
    // characters are cut as well as spaces. A text made only of such units gives an empty string.
    qsizetype first = 0;
    qsizetype last = AText.size();
    while (first < last && AText.at(first).unicode() <= 32)
        ++first;
    while (last > first && AText.at(last - 1).unicode() <= 32)
        --last;
    return AText.mid(first, last - first);
}

// The first character of a text, a whole surrogate pair when it is one.
QString FirstCharacter(const QString& AText)
{
    // An empty text gives an empty string, and SetNameParts then adds no initial.
    if (AText.isEmpty())
        return QString();
    // A high surrogate followed by its low surrogate is kept as a pair, so an initial outside the
    // basic plane is not cut in half.
    if (AText.size() > 1 && AText.at(0).isHighSurrogate() && AText.at(1).isLowSurrogate())
        return AText.left(2);
    return AText.left(1);
}

TQelStringField* AddString(TCustomPersonsTable* ATable, const QString& AName, const QString& ACaption,
    const TQelFieldOptions& AOptions, const QString& AMacro = QString(),
    const QString& ADescription = QString())
{
    // Macro and description are set even when left at their defaults, which leaves them empty.
    TQelStringField* field = ATable->AddStringField(AName, ACaption, AOptions);
    field->SetMacro(AMacro);
    field->SetDescription(ADescription);
    return field;
}

TQelDateField* AddDate(TCustomPersonsTable* ATable, const QString& AName, const QString& ACaption,
    const TQelFieldOptions& AOptions, const QString& AMacro = QString(),
    const QString& ADescription = QString())
{
    TQelDateField* field = ATable->AddDateField(AName, ACaption, AOptions, true);
    field->SetMacro(AMacro);
    field->SetDescription(ADescription);
    return field;
}

// A string calculated from other fields by ACalc, run for the current record.
TQelStringField* AddCalcString(TCustomPersonsTable* ATable, const QString& AName, const QString& ACaption,
    const TQelFieldOptions& AOptions, const QString& AMacro, const std::vector<TQelField*>& ASources,
    std::function<void()> ACalc, const QString& ADescription = QString())
{
    // The string field is made first and then turned into a calculated one. ACalc runs whenever
    // one of ASources changes, and it must set the value itself.
    TQelStringField* field = AddString(ATable, AName, ACaption, AOptions, AMacro, ADescription);
    field->InitCalcByEvent(ASources, std::move(ACalc));
    return field;
}

// The same texts compared with only the Latin letters A-Z folded.
bool SameTextLatin(const QString& A, const QString& B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A.at(i).unicode();
        char16_t b = B.at(i).unicode();
        // Only a to z are raised by 32, so Cyrillic letters must match case exactly. For example,
        // "директор" does not equal "Директор" here.
        if (a >= u'a' && a <= u'z')
            a = char16_t(a - 32);
        if (b >= u'a' && b <= u'z')
            b = char16_t(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Texts

void TCustomPersonsTable::ExtractFIO(
    const QString& AName, QString& ALastName, QString& AFirstName, QString& APatroName)
{
    // Double spaces are replaced in one pass only. Three spaces in a row still leave two.
    QString rest = TrimText(AName);
    rest.replace(QStringLiteral("  "), QStringLiteral(" "));
    // Each call takes the text up to the first blank and keeps the rest for the next call. When no
    // blank is left, the whole remainder becomes the word and the rest is emptied.
    auto cut = [&rest]() {
        const qsizetype blank = rest.indexOf(QLatin1Char(' '));
        QString word;
        if (blank < 0) {
            word = rest;
            rest.clear();
        } else {
            word = rest.left(blank);
            rest = rest.mid(blank + 1);
        }
        return TrimText(word);
    };
    // Exactly three words are taken, and anything after the third is dropped. "Иванов Иван" gives
    // an empty patronymic, and a single word fills only the last name.
    ALastName = cut();
    AFirstName = cut();
    APatroName = cut();
}

void TCustomPersonsTable::ExtractPassportNumber(
    const QString& APassportNumber, QString& ASeries, QString& ANumber)
{
    const QString text = TrimText(APassportNumber);
    // The cut is at the last blank, so every word before it is the series. "45 06 123456" gives
    // series "45 06" and number "123456". A text with no blank gives an empty series and the whole
    // text as the number.
    const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
    if (blank < 0) {
        ASeries.clear();
        ANumber = text;
    } else {
        ASeries = text.left(blank);
        ANumber = text.mid(blank + 1);
    }
}

QString Transliterate(const QString& AText)
{
    // The table is indexed by the letter's offset from the lowercase Cyrillic "а". Uppercase
    // letters use the same entry with every character raised, so a two-letter entry comes out all
    // in capitals. Empty entries drop their letter. Ё and ё lie outside both ranges and are
    // handled apart; any other character is copied as it is.
    static const char* const latin[] = { "a", "b", "v", "g", "d", "e", "zh", "z", "i", "j", "k", "l", "m",
        "n", "o", "p", "r", "s", "t", "u", "f", "h", "c", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya" };
    QString result;
    result.reserve(AText.size());
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if (u >= 0x0430 && u <= 0x044F) // а .. я
            result += QLatin1String(latin[u - 0x0430]);
        else if (u >= 0x0410 && u <= 0x042F) // А .. Я
            result += QLatin1String(latin[u - 0x0410]).toString().toUpper();
        else if (u == 0x0451) // ё
            result += QLatin1String("yo");
        else if (u == 0x0401) // Ё
            result += QLatin1String("YO");
        else
            result += c;
    }
    return result;
}

QString DirectorPostGenitive(const QString& APost)
{
    // Only these three posts are known. Any other post, or one that differs in Cyrillic case,
    // gives an empty string.
    if (SameTextLatin(APost, QStringLiteral("Директор")))
        return QStringLiteral("директора");
    if (SameTextLatin(APost, QStringLiteral("Генеральный директор")))
        return QStringLiteral("генерального директора");
    if (SameTextLatin(APost, QStringLiteral("Руководитель")))
        return QStringLiteral("руководителя");
    return QString();
}

bool GuessGenderByName(const QString& AName, bool& AIsMale, bool& AIsFemale)
{
    // Both flags are cleared first, so a false result always leaves them false.
    AIsMale = false;
    AIsFemale = false;
    const QStringList words = AName.split(QLatin1Char(' '));
    // Words are tried from the last to the first, and the first one found in either dictionary
    // decides. Within one word the male dictionary is checked before the female one. Splitting on
    // single spaces can produce empty words, which are looked up like the rest.
    for (qsizetype i = words.size() - 1; i >= 0; --i) {
        const QString& word = words.at(i);
        if (MaleNamesDict()->HasName(word)) {
            AIsMale = true;
            return true;
        }
        if (FemaleNamesDict()->HasName(word)) {
            AIsFemale = true;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// TCustomPersonsTable

void TCustomPersonsTable::Create()
{
    // The base Create runs first, and only the 40-pixel icon is changed here.
    TQelTable::Create();
    FImageIndex40 = Icon40::Persons;
}

void TCustomPersonsTable::InitMarksField(QString& AFieldName, QString& ACaption, TQelFieldOptions& AOptions)
{
    TQelTable::InitMarksField(AFieldName, ACaption, AOptions);
    // The base sets the caption and options, and only the field name is replaced with "Groups".
    AFieldName = QStringLiteral("Groups");
}

void TCustomPersonsTable::InitNameField(QString& ACaption, TQelFieldOptions& AOptions)
{
    TQelTable::InitNameField(ACaption, AOptions);
    // The two options are added on top of the base options for the name field.
    AOptions.Include(foWordsFirstCaps);
    AOptions.Include(foUseSuggestions);
}

TQelFieldOptions TCustomPersonsTable::AgeOptions()
{
    // The clients table (derived later) filters and selects by the age.
    if (ClassName() == QLatin1String("TClientsTable"))
        return { foFilter, foShowInSelectForm };
    return { foMinor };
}

void TCustomPersonsTable::SetNameParts(const QString& AName, TQelStringField* ALast, TQelStringField* AFirst,
    TQelStringField* APatro, TQelStringField* AShort)
{
    // The name is split once, and only the parts whose target field is not null are written. This
    // lets each calculated field pass just its own target.
    QString last, first, patro;
    ExtractFIO(AName, last, first, patro);
    if (ALast)
        ALast->SetValue(last);
    if (AFirst)
        AFirst->SetValue(first);
    if (APatro)
        APatro->SetValue(patro);
    if (AShort) {
        QString text = last;
        // The initials are added only when a first name exists, so a patronymic without a first
        // name is left out. "Иванов Иван Петрович" gives "Иванов И.П.", and "Иванов" alone gives
        // "Иванов".
        if (!first.isEmpty()) {
            text += QLatin1Char(' ') + FirstCharacter(first) + QLatin1Char('.');
            if (!patro.isEmpty())
                text += FirstCharacter(patro) + QLatin1Char('.');
        }
        AShort->SetValue(text);
    }
}

void TCustomPersonsTable::CreateFields()
{
    // The order of the steps below matters. The name field must exist before the calculated parts
    // that read it, and FPersonNameParts must be filled before CreateMainFields, which the derived
    // table uses to make the flag depend on them.
    TQelTable::CreateFields();
    AddActualPeriodFields(QStringLiteral("Дата добавления"), QStringLiteral("Дата удаления"));
    AddNameField(QStringLiteral("Имя"));
    // The name field is kept in a local variable, so the lambdas capture it directly rather than
    // reading FName when they run.
    TQelStringField* name = FName;

    Image = AddImageField(QStringLiteral("Image"), QStringLiteral("Изображение"), 512, 512,
        { foHidden, foForceLogChanges, foImageIsPerson });
    ImageSize = AddIntegerField(QStringLiteral("ImageSize"), QStringLiteral("Объем данных изображения"),
        { foHideByDefault, foFooterSummary, foFileSize }, INT_MIN, INT_MAX);
    // The size is set only when the image has a value.
    ImageSize->InitCalcByEvent({ Image }, [this]() {
        if (Image->HasValue())
            ImageSize->SetValue(int(Image->StreamSize()));
    });

    // Each name part is skipped while the current record is an organisation, and is skipped when
    // the name is empty.
    Name1 = AddCalcString(
        this, QStringLiteral("Name1"), QStringLiteral("Фамилия"), { foHideByDefault },
        QStringLiteral("NAME1"), { name },
        [this, name]() {
            if (name->HasValue() && !CurrentIsCompany())
                SetNameParts(name->Value(), Name1, nullptr, nullptr, nullptr);
        },
        SName1Description);
    Name2 = AddCalcString(
        this, QStringLiteral("Name2"), QStringLiteral("Имя"), { foHideByDefault }, QStringLiteral("NAME2"),
        { name },
        [this, name]() {
            if (name->HasValue() && !CurrentIsCompany())
                SetNameParts(name->Value(), nullptr, Name2, nullptr, nullptr);
        },
        SName2Description);
    Name3 = AddCalcString(
        this, QStringLiteral("Name3"), QStringLiteral("Отчество"), { foHideByDefault },
        QStringLiteral("NAME3"), { name },
        [this, name]() {
            if (name->HasValue() && !CurrentIsCompany())
                SetNameParts(name->Value(), nullptr, nullptr, Name3, nullptr);
        },
        SName3Description);
    NameF = AddCalcString(
        this, QStringLiteral("NameF"), QStringLiteral("Фамилия и инициалы"), { foHideByDefault },
        QStringLiteral("NAMEF"), { name },
        [this, name]() {
            if (name->HasValue() && !CurrentIsCompany())
                SetNameParts(name->Value(), nullptr, nullptr, nullptr, NameF);
        },
        SNameFDescription);
    // The transliterated full name is computed for organisations too, unlike the separate parts.
    NameTranslit = AddCalcString(this, QStringLiteral("NameLatin"), QStringLiteral("Наименование транслитом"),
        { foHideByDefault }, QStringLiteral("NAMETRANSLIT"), { name }, [this, name]() {
            if (name->HasValue())
                NameTranslit->SetValue(Transliterate(name->Value()));
        });
    // The lambda captures the address of the member, not its value, because the field pointer is
    // assigned only after AddCalcString returns. It is read through that address when the
    // calculation runs.
    auto translitPart = [this, name](int APart, TQelStringField** AField) {
        return [this, name, APart, AField]() {
            if (!name->HasValue() || CurrentIsCompany())
                return;
            QString parts[3];
            ExtractFIO(name->Value(), parts[0], parts[1], parts[2]);
            (*AField)->SetValue(Transliterate(parts[APart]));
        };
    };
    Name1Translit = AddCalcString(this, QStringLiteral("Name1Translit"), QStringLiteral("Фамилия транслитом"),
        { foHideByDefault }, QStringLiteral("NAME1TRANSLIT"), { name }, translitPart(0, &Name1Translit));
    Name2Translit = AddCalcString(this, QStringLiteral("Name2Translit"), QStringLiteral("Имя транслитом"),
        { foHideByDefault }, QStringLiteral("NAME2TRANSLIT"), { name }, translitPart(1, &Name2Translit));
    Name3Translit
        = AddCalcString(this, QStringLiteral("Name3Translit"), QStringLiteral("Отчество транслитом"),
            { foHideByDefault }, QStringLiteral("NAME3TRANSLIT"), { name }, translitPart(2, &Name3Translit));
    // The derived table makes each of these fields depend on the organisation flag, so they are
    // computed again when the flag changes.
    FPersonNameParts = { Name1, Name2, Name3, NameF, Name1Translit, Name2Translit, Name3Translit };

    Phone = AddPhoneField(
        QStringLiteral("Phone"), QStringLiteral("Телефон"), { foUseInFacadeSearch, foShowInSelectForm });
    Phone->SetMacro(QStringLiteral("PHONE"));
    Phone->SetDescription(QStringLiteral("Номер телефона."));
    FullPhoneSpecified = AddBooleanField(QStringLiteral("FullPhoneSpecified"), QString(), { foHidden });
    AdditPhones = AddString(
        this, QStringLiteral("AdditPhones"), QStringLiteral("Дополнительные номера телефонов"), { foHidden });
    // The hidden flag and the additional numbers are attached to the phone field, which keeps them
    // up to date. Email gets its additional addresses in the same way below.
    Phone->SetFullSpecifiedField(FullPhoneSpecified);
    Phone->SetAdditValuesField(AdditPhones);
    Email = AddString(this, QStringLiteral("Email"), QStringLiteral("E-mail"),
        { foUseInFacadeSearch, foShowInSelectForm, foIsEmail, foLowerCase, foTrimLeft, foTrimRight,
            foRemoveAllSpaces, foUseSuggestions },
        QStringLiteral("EMAIL"), QStringLiteral("Адрес электронной почты."));
    AdditEmails = AddString(this, QStringLiteral("AdditEmails"),
        QStringLiteral("Дополнительные адреса электронной почты"), { foHidden });
    Email->SetAdditValuesField(AdditEmails);

    // Stored values are 1 for male and 2 for female, and the lambdas below test these numbers.
    Gender = AddEnumField(QStringLiteral("Gender"), QStringLiteral("Пол"), { foMinor, foFilter });
    Gender->Enum()->Add(1, Icon16::Male, QStringLiteral("Мужской"));
    Gender->Enum()->Add(2, Icon16::Female, QStringLiteral("Женский"));
    Gender->SetMacro(QStringLiteral("GENDER3"));
    Gender->SetCustomMacroDescriptionsPath(SGroupGender);
    // The field is reached through the address of its member, for the same reason as with
    // translitPart. A null text means the field is not set for that gender, so IsMale gets "*"
    // only for 1 and IsFemale only for 2.
    auto genderText = [this](TQelStringField** AField, const char* AMale, const char* AFemale) {
        return [this, AField, AMale, AFemale]() {
            if (Gender->IsNull())
                return;
            const int value = Gender->Value();
            if (value == 1 && AMale)
                (*AField)->SetValue(QString::fromUtf8(AMale));
            else if (value == 2 && AFemale)
                (*AField)->SetValue(QString::fromUtf8(AFemale));
        };
    };
    Gender1 = AddCalcString(this, QStringLiteral("Gender1"), QStringLiteral("Пол"), { foHideByDefault },
        QStringLiteral("GENDER1"), { Gender }, genderText(&Gender1, "М", "Ж"),
        QStringLiteral("Пол одной буквой: \"М\" или \"Ж\"."));
    Gender2 = AddCalcString(this, QStringLiteral("Gender2"), QStringLiteral("Пол"), { foHideByDefault },
        QStringLiteral("GENDER2"), { Gender }, genderText(&Gender2, "муж", "жен"),
        QStringLiteral("Пол кратко: \"муж\" или \"жен\"."));
    IsMale = AddCalcString(this, QStringLiteral("IsMale"), QStringLiteral("Мужской"), { foHideByDefault },
        QStringLiteral("ISMALE"), { Gender }, genderText(&IsMale, "*", nullptr),
        QStringLiteral("Звездочка, если мужской пол."));
    IsFemale = AddCalcString(this, QStringLiteral("IsFemale"), QStringLiteral("Женский"), { foHideByDefault },
        QStringLiteral("ISFEMALE"), { Gender }, genderText(&IsFemale, nullptr, "*"),
        QStringLiteral("Звездочка, если женский пол."));
    // The four texts derived from the gender share the macro description group of the gender
    // field.
    for (TQelField* field : { static_cast<TQelField*>(Gender1), static_cast<TQelField*>(Gender2),
             static_cast<TQelField*>(IsMale), static_cast<TQelField*>(IsFemale) })
        field->SetCustomMacroDescriptionsPath(SGroupGender);

    Birthday = AddDate(this, QStringLiteral("Birthday"), QStringLiteral("Дата рождения"),
        { foMinor, foFilter, foDateOverYears, foDateFuture }, QStringLiteral("BIRTHDAY"),
        QStringLiteral("При фильтрации по этому полю год не учитывается."));
    // AgeOptions asks for the class name, so the options depend on which table is being built.
    Age = AddIntegerField(QStringLiteral("Age"), QStringLiteral("Возраст"), AgeOptions(), INT_MIN, INT_MAX);
    Age->SetMacro(QStringLiteral("AGE"));
    Age->SetDescription(
        QStringLiteral("Возраст автоматически рассчитывается, если введена дата рождения человека."));
    // A null birthday leaves the age alone.
    Age->InitCalcByEvent({ Birthday }, [this]() {
        if (Birthday->IsNull())
            return;
        // Whole calendar years on the program clock's date (someone born on
        // 29 February comes of age on 1 March in a common year); a birth
        // date still to come leaves the age empty.
        const int years
            = CalendarYearsBetween(DateTimeToQDate(Birthday->Value()), DateTimeToQDate(ProgramClockDate()));
        if (years >= 0)
            Age->SetValue(years);
    });
    // The age changes with the date alone: values kept from an earlier day
    // are computed again.
    Age->Calc()->SetDependsOnToday(true);

    // The prefixes build the composite address fields, and the last argument is the group their
    // macro descriptions go under.
    YAddr = AddAddressFields(afmFullAddress, QStringLiteral("Y"), QStringLiteral("Адрес регистрации: "),
        QStringLiteral("Y"), { foMinor }, SGroupRegAddress);
    YAddrDate = AddDate(this, QStringLiteral("YAddrDate"), QStringLiteral("Дата регистрации"), { foMinor },
        QStringLiteral("YADDRDATE"));
    YAddrDate->SetCustomMacroDescriptionsPath(SGroupRegAddress);
    LAddr = AddAddressFields(afmFullAddress, QString(), QStringLiteral("Фактический адрес: "),
        QStringLiteral("L"), { foMinor }, SGroupActualAddress);

    Nationality = AddString(this, QStringLiteral("Nationality"), QStringLiteral("Гражданство"),
        { foMinor, foDuplicatedValues, foIsCountry }, QStringLiteral("NATIONALITY"));
    PassportKind
        = AddString(this, QStringLiteral("PassportKind"), QStringLiteral("Документ, удостоверяющий личность"),
            { foMinor, foDuplicatedValues }, QStringLiteral("PSPKIND"),
            QStringLiteral(
                "Чаще всего, документом, удостоверяющим личность, является паспорт для взрослого человека "
                "или свидетельство о рождении для ребенка."));
    // An empty kind leaves the short field alone. Only the one full Russian passport name is
    // shortened, and any other kind is copied as it is.
    PassportKindShort = AddCalcString(this, QStringLiteral("PassportKindShort"),
        QStringLiteral("Документ, удостоверяющий личность (кратко)"), { foHideByDefault, foDuplicatedValues },
        QStringLiteral("PSPKINDSHORT"), { PassportKind }, [this]() {
            const QString kind = PassportKind->Value();
            if (kind.isEmpty())
                return;
            PassportKindShort->SetValue(kind == QStringLiteral("Паспорт гражданина Российской Федерации")
                    ? QStringLiteral("Паспорт РФ")
                    : kind);
        });
    PassportNumber = AddString(this, QStringLiteral("PassportNumber"), QStringLiteral("Серия и номер"),
        { foMinor, foTrimLeft, foTrimRight, foRemoveDoubleSpaces }, QStringLiteral("PSPNUMBER"),
        QStringLiteral(
            "Серия и номер документа, удостоверяющего личность. Номер отделяется от серии пробелом."));
    // Both halves come from one split of the number at its last blank. The flag picks the series
    // or the rest, and the field is reached through the address of its member.
    auto passportPart = [this](bool ASeries, TQelStringField** AField) {
        return [this, ASeries, AField]() {
            const QString number = PassportNumber->Value();
            if (number.isEmpty())
                return;
            QString series, rest;
            ExtractPassportNumber(number, series, rest);
            (*AField)->SetValue(ASeries ? series : rest);
        };
    };
    PassportNumberSer = AddCalcString(this, QStringLiteral("PassportNumberSer"),
        QStringLiteral("Серия документа, удостоверяющего личность"), { foHideByDefault },
        QStringLiteral("PSPSER"), { PassportNumber }, passportPart(true, &PassportNumberSer));
    PassportNumberNum = AddCalcString(this, QStringLiteral("PassportNumberNum"),
        QStringLiteral("Номер документа, удостоверяющего личность"), { foHideByDefault },
        QStringLiteral("PSPNUM"), { PassportNumber }, passportPart(false, &PassportNumberNum));
    PassportGivenBy = AddString(this, QStringLiteral("PassportGivenBy"), QStringLiteral("Кем выдан"),
        { foMinor, foDuplicatedValues }, QStringLiteral("PSPBY"));
    PassportGivenByCode = AddString(this, QStringLiteral("PassportGivenByCode"),
        QStringLiteral("Код подразделения"), { foMinor }, QStringLiteral("PSPBYCODE"));
    PassportFrom = AddDate(this, QStringLiteral("PassportFrom"), QStringLiteral("Дата выдачи"), { foMinor },
        QStringLiteral("PSPDATEFROM"), QStringLiteral("Дата выдачи документа."));
    PassportTo = AddDate(this, QStringLiteral("PassportTo"), QStringLiteral("Срок действия"), { foMinor },
        QStringLiteral("PSPDATETO"), QStringLiteral("Срок действия документа, если имеется."));
    // Every field of the identity document is listed under one macro description group.
    for (TQelField* field : std::initializer_list<TQelField*> { PassportKind, PassportKindShort,
             PassportNumber, PassportNumberSer, PassportNumberNum, PassportGivenBy, PassportGivenByCode,
             PassportFrom, PassportTo })
        field->SetCustomMacroDescriptionsPath(SGroupDocument);

    BirthAddr = AddAddressFields(afmCountryRegionCity, QStringLiteral("Birth"),
        QStringLiteral("Место рождения: "), QStringLiteral("B"), { foMinor }, SGroupBirthPlace);
    INN = AddString(this, QStringLiteral("INN"), QStringLiteral("ИНН"), { foMinor, foWidthSmaller },
        QStringLiteral("INN"));
    SNILS = AddString(
        this, QStringLiteral("SNILS"), QStringLiteral("СНИЛС"), { foMinor }, QStringLiteral("SNILS"));

    // The nearest date and the list of documents are read-only and not stored. Together with the
    // hidden delay date they need module 21.
    DocumentLimitsDelay = AddDate(this, QStringLiteral("DocumentLimitsDelay"), QString(), { foHidden });
    DocumentLimitsDocs = AddString(this, QStringLiteral("DocumentLimitsDocs"),
        QStringLiteral("Завершающиеся документы"),
        { foHideByDefault, foReadOnly, foNoLogChanges, foNoDuplicate, foNoStore, foDuplicatedValues },
        QStringLiteral("DOCLIMITSDOCS"),
        QStringLiteral(
            "Обнаруженные при автоматической проверке документы, у которых заканчиваются сроки действия."));
    DocumentLimitsNearDate = AddDate(this, QStringLiteral("DocumentLimitsNearDate"),
        QStringLiteral("Срок документа"),
        { foHideByDefault, foReadOnly, foNoLogChanges, foNoDuplicate, foNoStore },
        QStringLiteral("DOCLIMITSNEARDATE"),
        QStringLiteral("Ближайшая дата завершения срока действия документа, обнаруженного при автоматической "
                       "проверке."));
    for (TQelField* field :
        std::initializer_list<TQelField*> { DocumentLimitsDelay, DocumentLimitsDocs, DocumentLimitsNearDate })
        field->NeedModule(ModuleDocumentLimitsWatch);

    IsForeign = AddBooleanField(QStringLiteral("IsForeign"), QStringLiteral("Иностранец"), { foMinor });
    IsForeign->SetMacro(QStringLiteral("ISFOREIGN"));
    NameEng = AddString(this, QStringLiteral("NameEng"), QStringLiteral("ФИО латиницей"),
        { foMinor, foUseInFacadeSearch, foWordsFirstCaps }, QStringLiteral("NAMEEN"));
    VisitDocType = AddString(this, QStringLiteral("VisitDocType"),
        QStringLiteral("Документ, подтверждающий право пребывания в стране"), { foMinor, foDuplicatedValues },
        QStringLiteral("VISITDOCTYPE"));
    VisitDocNumber = AddString(this, QStringLiteral("VisitDocNumber"), QStringLiteral("Серия и номер"),
        { foMinor }, QStringLiteral("VISITDOCNUMBER"),
        QStringLiteral("Документ, подтверждающий право пребывания в стране: Серия и номер. Номер должен быть "
                       "отделен от серии пробелом."));
    VisitDocFrom = AddDate(this, QStringLiteral("VisitDocFrom"), QStringLiteral("Дата выдачи"), { foMinor },
        QStringLiteral("VISITDOCFROM"),
        QStringLiteral("Документ, подтверждающий право пребывания в стране: Дата выдачи."));
    VisitDocTo = AddDate(this, QStringLiteral("VisitDocTo"), QStringLiteral("Срок действия"), { foMinor },
        QStringLiteral("VISITDOCTO"),
        QStringLiteral("Документ, подтверждающий право пребывания в стране: Срок действия, если имеется."));
    VisitTarget = AddString(this, QStringLiteral("VisitTarget"), QStringLiteral("Цель въезда"),
        { foMinor, foDuplicatedValues }, QStringLiteral("VISITTARGET"));
    Profession = AddString(this, QStringLiteral("Profession"), QStringLiteral("Профессия"),
        { foMinor, foDuplicatedValues }, QStringLiteral("PROFESSION"));
    VisitFrom = AddDate(this, QStringLiteral("VisitFrom"), QStringLiteral("Дата въезда в страну"),
        { foMinor }, QStringLiteral("VISITFROM"));
    VisitTo = AddDate(this, QStringLiteral("VisitTo"), QStringLiteral("Срок пребывания до"), { foMinor },
        QStringLiteral("VISITTO"));
    MigCard = AddString(this, QStringLiteral("MigCard"), QStringLiteral("Миграционная карта"), { foMinor },
        QStringLiteral("MIGCARD"),
        QStringLiteral("Серия и номер миграционной карты. Номер отделяется от серии пробелом."));
    VisitKPPName = AddString(this, QStringLiteral("VisitKPPName"), QStringLiteral("Наименование КПП въезда"),
        { foMinor, foDuplicatedValues }, QStringLiteral("VISITKPPNAME"));
    VisitKPPCode = AddString(this, QStringLiteral("VisitKPPCode"), QStringLiteral("Код КПП въезда"),
        { foMinor, foDuplicatedValues });
    Patent = AddString(this, QStringLiteral("Patent"), QStringLiteral("Патент"), { foMinor },
        QStringLiteral("PATENT"), QStringLiteral("Патент: Серия и номер."));
    PatentBy = AddString(this, QStringLiteral("PatentBy"), QStringLiteral("Кем выдан"),
        { foMinor, foDuplicatedValues }, QStringLiteral("PATENTBY"), QStringLiteral("Патент: Кем выдан."));
    PatentFrom = AddDate(this, QStringLiteral("PatentFrom"), QStringLiteral("Дата выдачи"), { foMinor },
        QStringLiteral("PATENTFROM"), QStringLiteral("Патент: Дата выдачи."));
    PatentTo = AddDate(this, QStringLiteral("PatentTo"), QStringLiteral("Срок действия"), { foMinor },
        QStringLiteral("PATENTTO"), QStringLiteral("Патент: Срок действия."));
    // The description path joins the foreigner group and this caption with QChar(1).
    PrevLivingAddr = AddAddressFields(afmRegionCityStreetAddress, QStringLiteral("PrevLiving"),
        SPrevAddressCaption + QStringLiteral(": "), QStringLiteral("PREV"), { foHideByDefault },
        SGroupForeign + QChar(1) + SPrevAddressCaption);
    // Every foreigner field needs module 22 and is described under one group.
    for (TQelField* field : std::initializer_list<TQelField*> { IsForeign, NameEng, VisitDocType,
             VisitDocNumber, VisitDocFrom, VisitDocTo, VisitTarget, Profession, VisitFrom, VisitTo, MigCard,
             VisitKPPName, VisitKPPCode, Patent, PatentBy, PatentFrom, PatentTo }) {
        field->NeedModule(ModuleForeign);
        field->SetCustomMacroDescriptionsPath(SGroupForeign);
    }
    // The previous address is not in the loop above and gets only the module, because
    // AddAddressFields already gave it its own description path.
    PrevLivingAddr->NeedModule(ModuleForeign);

    // The references point back into this same table, and a reference may appear only once.
    Relations = AddRefsField(
        QStringLiteral("Relations"), QStringLiteral("Связи"), this, { foHidden, foRefsUnique });
    Relations->SetDescription(QStringLiteral("Другие люди или организации, связанные с этой записью."));

    // Derived tables add their own fields here, so those fields come after every person field and
    // before the notes field.
    CreateMainFields();
    AddNotesField();
    // Records sort by the name field unless the user chooses other fields.
    SetSortFieldsByDefault({ name });
}

// ---------------------------------------------------------------------------
// TCustomExtPersonsTable

void TCustomExtPersonsTable::CreateMainFields()
{
    // The base fields come first. Every field made here is then collected by keep, so that one
    // module check can be applied to all of them at the end.
    TCustomPersonsTable::CreateMainFields();
    std::vector<TQelField*> fields;
    // The lambda returns its argument unchanged, so a field can be stored and collected in one
    // expression.
    auto keep = [&fields](auto* AField) {
        fields.push_back(AField);
        return AField;
    };
    IsCompany = keep(AddBooleanField(
        QStringLiteral("IsCompany"), QStringLiteral("Организация"), { foHideByDefault, foFilter }));
    IsCompany->SetMacro(QStringLiteral("ISCOMPANY"));
    // An organisation has no name parts; a change of the flag computes them again.
    for (TQelField* part : FPersonNameParts)
        IsCompany->AddDependentField(part);
    OGRN = keep(AddString(this, QStringLiteral("OGRN"), QStringLiteral("ОГРН или ОГРНИП"),
        { foMinor, foWidthSmaller }, QStringLiteral("OGRN")));
    KPP = keep(AddString(this, QStringLiteral("KPP"), QStringLiteral("КПП"), { foMinor, foWidthSmaller },
        QStringLiteral("KPP")));
    OKPO = keep(AddString(this, QStringLiteral("OKPO"), QStringLiteral("ОКПО"), { foMinor, foWidthSmaller },
        QStringLiteral("OKPO")));
    Fax = keep(AddPhoneField(QStringLiteral("Fax"), QStringLiteral("Факс"), { foMinor }));
    Fax->SetMacro(QStringLiteral("FAX"));
    FullFaxSpecified = keep(AddBooleanField(QStringLiteral("FullFaxSpecified"), QString(), { foHidden }));
    Fax->SetFullSpecifiedField(FullFaxSpecified);
    Website = keep(AddString(this, QStringLiteral("Website"), QStringLiteral("Сайт"),
        { foMinor, foWebAddress }, QStringLiteral("WEBSITE")));
    Director = keep(AddString(this, QStringLiteral("Director"), QStringLiteral("Руководитель"),
        { foMinor, foTrimLeft, foTrimRight, foRemoveDoubleSpaces, foWordsFirstCaps },
        QStringLiteral("DIRECTOR"), QStringLiteral("ФИО руководителя.")));
    // The director's name is split only for organisations with a director. Each part passes just
    // its own target to SetNameParts, and the parts also depend on IsCompany, so they are computed
    // again when the flag changes.
    auto directorPart = [this](int APart) {
        return [this, APart]() {
            if (!Director->HasValue() || !CurrentIsCompany())
                return;
            SetNameParts(Director->Value(), APart == 0 ? Director1 : nullptr,
                APart == 1 ? Director2 : nullptr, APart == 2 ? Director3 : nullptr,
                APart == 3 ? DirectorF : nullptr);
        };
    };
    Director1 = keep(AddCalcString(this, QStringLiteral("Director1"), QStringLiteral("Руководитель: Фамилия"),
        { foHideByDefault }, QStringLiteral("DIRECTOR1"), { Director, IsCompany }, directorPart(0),
        SName1Description));
    Director2 = keep(AddCalcString(this, QStringLiteral("Director2"), QStringLiteral("Руководитель: Имя"),
        { foHideByDefault }, QStringLiteral("DIRECTOR2"), { Director, IsCompany }, directorPart(1),
        SName2Description));
    Director3 = keep(AddCalcString(this, QStringLiteral("Director3"),
        QStringLiteral("Руководитель: Отчество"), { foHideByDefault }, QStringLiteral("DIRECTOR3"),
        { Director, IsCompany }, directorPart(2), SName3Description));
    DirectorF = keep(AddCalcString(this, QStringLiteral("DirectorF"),
        QStringLiteral("Руководитель: Фамилия и инициалы"), { foHideByDefault }, QStringLiteral("DIRECTORF"),
        { Director, IsCompany }, directorPart(3), SNameFDescription));
    DirectorRP = keep(
        AddString(this, QStringLiteral("DirectorRP"), QStringLiteral("Руководитель в родительном падеже"),
            { foHideByDefault, foTrimLeft, foTrimRight, foRemoveDoubleSpaces, foWordsFirstCaps },
            QStringLiteral("DIRECTORRP"), QStringLiteral("ФИО руководителя в родительном падеже.")));
    DirectorPost = keep(AddString(this, QStringLiteral("DirectorPost"),
        QStringLiteral("Должность руководителя"),
        { foHideByDefault, foTrimLeft, foTrimRight, foRemoveDoubleSpaces }, QStringLiteral("DIRECTORPOST")));
    // The three predefined posts are the ones DirectorPostGenitive knows, so picking one from the
    // list always gives a genitive form.
    DirectorPost->AddPredefinedValue(QStringLiteral("Директор"));
    DirectorPost->AddPredefinedValue(QStringLiteral("Генеральный директор"));
    DirectorPost->AddPredefinedValue(QStringLiteral("Руководитель"));
    // The value is set on every run, so an unknown post leaves the genitive form empty.
    DirectorPostRP = keep(AddCalcString(
        this, QStringLiteral("DirectorPostRP"), QStringLiteral("Должность в родительном падеже"),
        { foHideByDefault }, QStringLiteral("DIRECTORPOSTRP"), { DirectorPost },
        [this]() { DirectorPostRP->SetValue(DirectorPostGenitive(DirectorPost->Value())); },
        QStringLiteral("Должность руководителя в родительном падеже.")));
    DirectorByDoc = keep(AddString(this, QStringLiteral("DirectorByDoc"),
        QStringLiteral("Действует на основании"),
        { foHideByDefault, foTrimLeft, foTrimRight, foRemoveDoubleSpaces }, QStringLiteral("DIRECTORBYDOC")));
    DirectorByDoc->AddPredefinedValue(QStringLiteral("устава"));
    DirectorByDoc->AddPredefinedValue(QStringLiteral("доверенности"));
    RS = keep(AddString(this, QStringLiteral("RS"), QStringLiteral("Расчетный счет (р/с)"), { foMinor },
        QStringLiteral("RS")));
    Bank = keep(AddString(this, QStringLiteral("Bank"), QStringLiteral("Наименование банка"), { foMinor },
        QStringLiteral("BANK")));
    BIK = keep(AddString(this, QStringLiteral("BIK"), QStringLiteral("БИК"), { foMinor },
        QStringLiteral("BIK"), QStringLiteral("Банковский идентификационный код")));
    KS = keep(AddString(this, QStringLiteral("KS"), QStringLiteral("Корреспондентский счет (к/с)"),
        { foMinor }, QStringLiteral("KS")));
    // FIsOwnCompany is set by the own companies constructor before the fields are created. That
    // table gets these fields without module 8192, and every other persons table needs the module
    // for all of them.
    if (!FIsOwnCompany)
        for (TQelField* field : fields)
            field->NeedModule(ModuleCompanyPersons);
}

bool TCustomExtPersonsTable::CurrentIsCompany()
{
    // A null flag field counts as not being an organisation. This covers the name parts calculated
    // before CreateMainFields has made the flag.
    return IsCompany && IsCompany->Value();
}

void TCustomExtPersonsTable::ConvertCurrentToCompany()
{
    // The edit covers every change below, so the flag and the cleared person data are posted
    // together as one change of the current record.
    Edit();
    IsCompany->SetValue(true);
    Gender->Clear();
    Nationality->Clear();
    PassportKind->Clear();
    PassportNumber->Clear();
    PassportGivenBy->Clear();
    PassportFrom->Clear();
    PassportTo->Clear();
    Birthday->Clear();
    BirthAddr->Clear();
    Post();
}

void TCustomPersonsTable::CurrentFillMacros(TMacros* AMacros)
{
    TQelTable::CurrentFillMacros(AMacros);
    // In define mode only the base macros are added, without the old names or the birthday date.
    if (AMacros->FillMode() == mfmDefine)
        return;
    // The old client macro names are kept as deprecated aliases of the current name fields, and a
    // null field is skipped.
    const struct
    {
        const char16_t* Macro;
        TQelField* Field;
    } oldNames[] = {
        { u"CLIENTNAME", Name() },
        { u"CLIENTNAME1", Name1 },
        { u"CLIENTNAME2", Name2 },
        { u"CLIENTNAME3", Name3 },
        { u"CLIENTNAMEF", NameF },
    };
    for (const auto& item : oldNames)
        if (item.Field)
            AMacros->AddCur(QString::fromUtf16(item.Macro), item.Field, { moDeprecated });
    // A null birthday is passed as 0, so the "B" date macro is always defined whenever the field
    // exists.
    if (Birthday)
        AMacros->AddDate(
            QStringLiteral("B"), QString(), Birthday->IsNull() ? 0 : Birthday->Value(), Birthday->Caption());
}
