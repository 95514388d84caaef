/*
 * Keeps the process's one language settings object and turns a two-column localized text into the
 * string to show: the active language picks the column, and the default language is read only when
 * that column is empty. GetLocalizedString chooses the language from the command line the first
 * time it is needed, while the Pick functions read whatever is set. FormatText then fills numbered
 * placeholders. A separate table, filled by AddRussianTextTranslations, maps Russian-only captions
 * to English for LocalizeRussianText.
 */
#include "cuLocalization.h"

#include "common/cuUtils.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringView>

#include <vector>

QString TLocalizedText::Column(int AColumn) const
{
    // A null pointer gives an empty string, which PickLocalizedString treats as a missing text and
    // answers with the default language's column.
    const char16_t* text = AColumn == 0 ? English : Russian;
    return text ? QStringView(text).toString() : QString();
}

void TLocalization::SetDefaultLanguage(uint16_t AValue)
{
    // An unchanged value returns before Notify, so listeners hear only real changes.
    if (FDefaultLanguage == AValue)
        return;
    FDefaultLanguage = AValue;
    Notify(1, 0, 0);
}

void TLocalization::SetActiveLanguage(uint16_t AValue)
{
    if (FActiveLanguage == AValue)
        return;
    FActiveLanguage = AValue;
    Notify(1, 0, 0);
}

TLocalization& Localization()
{
    // Built on the first call and kept until the process ends.
    static const TOwnedPtr<TLocalization> instance = New<TLocalization>();
    return *instance;
}

namespace {

struct TLanguageAbbreviation
{
    const char* Abbreviation;
    uint16_t Language;
};

// The three-letter abbreviations of the Windows locales.
const TLanguageAbbreviation LanguageAbbreviations[] = {
    { "ARA", 1025 },
    { "BGR", 1026 },
    { "CAT", 1027 },
    { "CHT", 1028 },
    { "CSY", 1029 },
    { "DAN", 1030 },
    { "DEU", 1031 },
    { "ELL", 1032 },
    { "ENU", 1033 },
    { "ESP", 1034 },
    { "FIN", 1035 },
    { "FRA", 1036 },
    { "HEB", 1037 },
    { "HUN", 1038 },
    { "ISL", 1039 },
    { "ITA", 1040 },
    { "JPN", 1041 },
    { "KOR", 1042 },
    { "NLD", 1043 },
    { "NOR", 1044 },
    { "PLK", 1045 },
    { "PTB", 1046 },
    { "ROM", 1048 },
    { "RUS", 1049 },
    { "HRV", 1050 },
    { "SKY", 1051 },
    { "SQI", 1052 },
    { "SVE", 1053 },
    { "THA", 1054 },
    { "TRK", 1055 },
    { "URD", 1056 },
    { "IND", 1057 },
    { "UKR", 1058 },
    { "BEL", 1059 },
    { "SLV", 1060 },
    { "ETI", 1061 },
    { "LVI", 1062 },
    { "LTH", 1063 },
    { "TAJ", 1064 },
    { "FAR", 1065 },
    { "VIT", 1066 },
    { "HYE", 1067 },
    { "AZE", 1068 },
    { "EUQ", 1069 },
    { "MKI", 1071 },
    { "KAT", 1079 },
    { "HIN", 1081 },
    { "MSL", 1086 },
    { "KKZ", 1087 },
    { "KYR", 1088 },
    { "UZB", 1091 },
    { "TTT", 1092 },
    { "MON", 1104 },
    { "CHS", 2052 },
    { "DES", 2055 },
    { "ENG", 2057 },
    { "ESM", 2058 },
    { "FRB", 2060 },
    { "NLB", 2067 },
    { "NON", 2068 },
    { "PTG", 2070 },
    { "SRL", 2074 },
    { "DEA", 3079 },
    { "ENA", 3081 },
    { "ESN", 3082 },
    { "FRC", 3084 },
    { "SRB", 3098 },
    { "DEL", 4103 },
    { "ENC", 4105 },
    { "FRS", 4108 },
    { "ENZ", 5129 },
    { "ENI", 6153 },
};

int ColumnOf(uint16_t ALanguage)
{
    // Every language but Russian reads the English column: German (1031) shows English.
    return ALanguage == LangRussian ? 1 : 0;
}

// Fills the placeholders of AText in one pass over AText alone: an argument's
// text is copied as it is and never looked at again, so a name holding "%2"
// stays that name. A placeholder is "%" and the longest run of digits after
// it that names an argument (so "%10" is the tenth of ten arguments but "%1"
// and "0" of fewer); only its first occurrence is filled, and one with no
// argument, like a "%" followed by no digit, stays as it is.
QString FormatText(const QString& AText, const QStringList& AArgs)
{
    const qsizetype count = AArgs.size();
    const qsizetype length = AText.size();
    // Marks argument numbers already used, so only the first occurrence of each placeholder is
    // filled.
    std::vector<bool> filled(size_t(count), false);
    QString result;
    result.reserve(length);
    qsizetype i = 0;
    while (i < length) {
        const QChar c = AText.at(i);
        // A "%" followed by no digit 1 to 9 is copied as it is: "%0" and a trailing "%" both stay.
        if (c != u'%' || i + 1 >= length || AText.at(i + 1) < u'1' || AText.at(i + 1) > u'9') {
            result += c;
            ++i;
            continue;
        }
        qsizetype number = 0;
        qsizetype index = 0;
        qsizetype end = i + 1;
        // Takes digits while the number still names an argument. With three arguments, "%12" stops
        // at 12 > 3, keeping index 1, so "%1" is filled and "2" is copied. With twelve arguments,
        // it is argument 12.
        for (qsizetype j = i + 1; j < length && AText.at(j) >= u'0' && AText.at(j) <= u'9'; ++j) {
            number = number * 10 + (AText.at(j).unicode() - u'0');
            if (number > count)
                break;
            index = number;
            end = j + 1;
        }
        // With no arguments, "%1" breaks at once and leaves index 0, so the "%" is copied and the
        // digits follow as plain text; a repeated placeholder is copied the same way.
        if (index == 0 || filled[size_t(index - 1)]) {
            result += c;
            ++i;
            continue;
        }
        filled[size_t(index - 1)] = true;
        result += AArgs[index - 1];
        // Skips only the digits that made up the index.
        i = end;
    }
    return result;
}

} // namespace

uint16_t LanguageByAbbreviation(const QString& AAbbreviation)
{
    // A linear scan with case-sensitive comparison: "rus" is unknown and gives LangNone.
    for (const TLanguageAbbreviation& entry : LanguageAbbreviations)
        if (AAbbreviation == QLatin1String(entry.Abbreviation))
            return entry.Language;
    return LangNone;
}

void InitUILanguage(const QStringList& AArguments)
{
    TLocalization& localization = Localization();
    // The default becomes Russian first, so an empty English text falls back to the Russian one.
    localization.SetDefaultLanguage(LangRussian);
    uint16_t candidate = LangRussian;
    for (const QString& argument : AArguments) {
        QString name, value;
        if (!SplitNameValue(argument, name, value))
            continue;
        if (name.compare(QLatin1String("Language"), Qt::CaseInsensitive) != 0)
            continue;
        // Only the first "Language" argument counts: an unknown abbreviation leaves Russian, and
        // the break ignores later ones.
        if (const uint16_t language = LanguageByAbbreviation(value))
            candidate = language;
        break;
    }
    localization.SetActiveLanguage(candidate);
}

void InitUILanguage()
{
    QStringList arguments;
    // Without an application object the list stays empty, so Russian becomes active; mid(1) drops
    // the program name.
    if (QCoreApplication::instance())
        arguments = QCoreApplication::arguments().mid(1);
    InitUILanguage(arguments);
}

QString PickLocalizedString(const TLocalizedText& AText)
{
    const TLocalization& localization = Localization();
    const uint16_t active = localization.ActiveLanguage();
    const uint16_t fallback = localization.DefaultLanguage();
    QString text = AText.Column(ColumnOf(active));
    // With Russian both active and default, no second lookup happens, and an empty Russian text
    // stays empty.
    if (text.isEmpty() && fallback != LangNone && fallback != active)
        text = AText.Column(ColumnOf(fallback));
    return text;
}

QString FormatPickedString(const TLocalizedText& AText, const QStringList& AArgs)
{
    return FormatText(PickLocalizedString(AText), AArgs);
}

QString GetLocalizedString(const TLocalizedText& AText)
{
    // InitUILanguage always leaves a non-zero active language, so this runs once unless the
    // language is later set back to LangNone.
    if (Localization().ActiveLanguage() == LangNone)
        InitUILanguage();
    return PickLocalizedString(AText);
}

QString FormatLocalizedString(const TLocalizedText& AText, const QStringList& AArgs)
{
    return FormatText(GetLocalizedString(AText), AArgs);
}

namespace {

QHash<QString, const char16_t*>& RussianTextTranslations()
{
    // Values are the callers' English pointers, not copies, which is why the lists must outlive
    // the process.
    static QHash<QString, const char16_t*> translations;
    return translations;
}

} // namespace

void AddRussianTextTranslations(const TLocalizedText* ATexts, qsizetype ACount)
{
    QHash<QString, const char16_t*>& translations = RussianTextTranslations();
    for (qsizetype i = 0; i < ACount; ++i)
        if (ATexts[i].Russian && ATexts[i].English && *ATexts[i].English)
            translations.insert(QStringView(ATexts[i].Russian).toString(), ATexts[i].English);
}

QString LocalizeRussianText(const QString& AText)
{
    const uint16_t active = Localization().ActiveLanguage();
    if (active == LangNone || active == LangRussian || AText.isEmpty())
        return AText;
    const QHash<QString, const char16_t*>& translations = RussianTextTranslations();
    const auto found = translations.constFind(AText);
    return found == translations.constEnd() ? AText : QStringView(found.value()).toString();
}
