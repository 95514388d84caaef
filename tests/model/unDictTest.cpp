/*
 * Checks the dictionaries read from resource files: how the lines are decoded and split, the
 * fields of each class, lookups, and how country and document-type names depend on the interface
 * language. It also covers the caches kept per country and region key, the errors raised for a
 * missing folder, sharing between threads, and the lists shipped with the program. DictTest points
 * the resource root at the small lists in tests/data/dict and clears it after each test. Names and
 * FieldNames read a dictionary's name column and its field names.
 */
#include "model/unDict.h"

#include "common/cuCodePage1251.h"
#include "common/cuCsv.h"
#include "common/cuLocalization.h"
#include "engine/unQelStringFields.h"
#include "model/unPersons.h"
#include "support/InterfaceLanguage.h"
#include "support/TestUtils.h"

#include <QSet>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// The dictionaries over the small lists of tests/data/dict.
class DictTest : public ::testing::Test
{
protected:
    void SetUp() override { SetDictResourceRoot(TestDataPath(QStringLiteral("dict"))); }
    void TearDown() override { SetDictResourceRoot(QString()); }
};

QStringList Names(TNameDict* ADict)
{
    // The guard is held across RecordCount and every row read, so the rows come from one
    // consistent list.
    auto guard = ADict->Guard();
    QStringList names;
    for (int row = 0; row < ADict->RecordCount(); ++row)
        names.append(ADict->NameField()->StringValueAt(row));
    return names;
}

QStringList FieldNames(TQelTable* ATable)
{
    QStringList names;
    for (int i = 0; i < ATable->FieldCount(); ++i)
        names.append(ATable->Fields(i)->FieldName());
    return names;
}

} // namespace

// The cases cover empty data (no lines), a UTF-8 byte-order mark (decoded as UTF-8 with the mark
// dropped), and unmarked bytes read as Windows-1251. They also show that \n, \r and \r\n each end
// a line: an empty line in the middle is kept, while a final line ending adds no empty line.
TEST(DictResourceLinesTest, DecodesByMarkElseWindows1251AndSplitsLines)
{
    struct Case
    {
        QByteArray Data;
        QStringList Lines;
    };
    const QByteArray cp1251 = EncodeCodePage1251(u"Иван\r\nПётр");
    const Case cases[] = {
        { QByteArray(), {} },
        { QByteArray("\xEF\xBB\xBF") + QStringLiteral("a;Б\r\nc;d\r\n").toUtf8(), { "a;Б", "c;d" } },
        { cp1251, { QStringLiteral("Иван"), QStringLiteral("Пётр") } },
        { "one\ntwo\rthree", { "one", "two", "three" } },
        { "one\r\n\r\ntwo\r\n", { "one", "", "two" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictResourceLines(c.Data), c.Lines) << c.Data.toHex().constData();
}

TEST_F(DictTest, EveryClassHasItsFieldsCaptionsAndImage)
{
    struct Case
    {
        TDict* Dict;
        QStringList Fields; // after "ID"
    };
    const Case cases[] = {
        { MaleNamesDict(), { "Name" } },
        { CountryDict(), { "Name", "Code", "EnglishName" } },
        { static_cast<TDict*>(CityDict("RUS", "22")), { "Name" } },
        { AllCitiesDict(), { "Name", "Region" } },
        { DocumentTypeDict(), { "Name", "Code", "EnglishName" } },
        { OfficialOrganFMSDict(), { "FMSCode", "Name", "Code" } },
        { OfficialOrganKPPDict(), { "KPPCode", "Name", "Code" } },
    };
    // Every dictionary class starts with ID and then its own fields, uses image 4 and is
    // independent.
    for (const Case& c : cases) {
        EXPECT_EQ(FieldNames(c.Dict), QStringList { "ID" } + c.Fields) << c.Dict->ClassName().toStdString();
        EXPECT_EQ(c.Dict->ImageIndex(), 4);
        EXPECT_TRUE(c.Dict->IsIndependent());
    }
    TQelField* name = CountryDict()->FieldByName("Name");
    EXPECT_TRUE(
        name->HasOption(foRequired) && name->HasOption(foWidthLonger) && name->HasOption(foShowInSelectForm));
    EXPECT_FALSE(name->HasOption(foNoCaseSensitive));
    EXPECT_TRUE(CountryDict()->FieldByName("Code")->HasOption(foHideByDefault));
    EXPECT_TRUE(CountryDict()->FieldByName("EnglishName")->HasOption(foHideByDefault));
    EXPECT_TRUE(AllCitiesDict()->FieldByName("Region")->HasOption(foNoSearchInVisibleField));
    EXPECT_TRUE(OfficialOrganFMSDict()->FieldByName("FMSCode")->HasOption(foWidthShort));
}

// A failed lookup sets the output to empty, which the "stale" starting values show. Matching is
// exact and case-sensitive, so "австрия" fails, and an empty key never matches.
TEST_F(DictTest, LookupsAreExactCaseSensitiveAndTakeTheFirstRow)
{
    QString value = "stale";
    EXPECT_TRUE(CountryDict()->GetNameByCode("AUT", value));
    EXPECT_EQ(value, QStringLiteral("Австрийская Республика"));
    EXPECT_TRUE(CountryDict()->GetCodeByName(QStringLiteral("Австрия"), value));
    EXPECT_EQ(value, "AUT");
    EXPECT_FALSE(CountryDict()->GetCodeByName(QStringLiteral("австрия"), value));
    EXPECT_EQ(value, "");
    value = "stale";
    EXPECT_FALSE(CountryDict()->GetCodeByName(QString(), value));
    EXPECT_EQ(value, "");
    value = "stale";
    EXPECT_FALSE(CountryDict()->GetNameByCode(QString(), value));
    EXPECT_EQ(value, "");
    // A record with fewer columns reads the missing ones as empty.
    EXPECT_TRUE(CountryDict()->GetCodeByName(QStringLiteral("Германия"), value));
    EXPECT_EQ(value, "DEU");

    EXPECT_TRUE(DocumentTypeDict()->GetCodeByName(QStringLiteral("Свидетельство о рождении"), value));
    EXPECT_EQ(value, "000002");

    const QString quoted = QStringLiteral("Отделом \"Центральный\" района");
    EXPECT_TRUE(OfficialOrganFMSDict()->GetFMSCodeByName(quoted, value));
    EXPECT_EQ(value, "000-001");
    EXPECT_TRUE(OfficialOrganFMSDict()->GetCodeByName(quoted, value));
    EXPECT_EQ(value, "1");
    // Found, with an empty subdivision code.
    value = "stale";
    EXPECT_TRUE(OfficialOrganFMSDict()->GetFMSCodeByName(QStringLiteral("Отделом без кода"), value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(OfficialOrganKPPDict()->GetKPPCodeByName(QStringLiteral("Пункт второй"), value));
    EXPECT_EQ(value, "0000002");
    EXPECT_FALSE(OfficialOrganKPPDict()->GetKPPCodeByName(QString(), value));
}

// Under English a country is shown by its English name and stored by its
// Russian one; under Russian nothing is translated either way.
TEST_F(DictTest, CountriesShownInTheInterfacesLanguageAndStoredInRussian)
{
    struct Case
    {
        const char* Text;
        const char* Shown; // CountryNameToShow under English
        const char* Stored; // CountryNameToStore under English
    };
    // Under English a Russian name is shown in English, and English text is stored as the Russian
    // name. English matching ignores case and outer spaces, so " republic of AUSTRIA " is stored
    // as the Russian name but shown unchanged. A row without an English name, unmatched text and
    // empty text pass through, and lowercase Russian does not match.
    const Case cases[] = {
        { "Австрия", "Austria", "Австрия" },
        { "Австрийская Республика", "Republic of Austria", "Австрийская Республика" },
        { "Austria", "Austria", "Австрия" },
        { " republic of AUSTRIA ", " republic of AUSTRIA ", "Австрийская Республика" },
        { "Германия", "Германия", "Германия" }, // a row without an English name
        { "австрия", "австрия", "австрия" }, // a stored name matches with case only
        { "Атлантида", "Атлантида", "Атлантида" },
        { "", "", "" },
    };
    {
        // English holds only inside this block. The same CountryDict() later reports InEnglish
        // false, so the dictionary follows the active language.
        TInterfaceLanguage english(LangEnglishUS);
        for (const Case& c : cases) {
            const QString text = QString::fromUtf8(c.Text);
            EXPECT_EQ(CountryNameToShow(text), QString::fromUtf8(c.Shown)) << c.Text;
            EXPECT_EQ(CountryNameToStore(text), QString::fromUtf8(c.Stored)) << c.Text;
        }
        // Rows in the order of the name shown; the dialog shows the English
        // column and still searches the Russian one.
        TCountryDict* countries = CountryDict();
        ASSERT_TRUE(countries->InEnglish());
        QStringList shown;
        {
            auto guard = countries->Guard();
            for (int row = 0; row < countries->RecordCount(); ++row)
                shown.append(countries->ShownNameAt(row));
        }
        // Under English the rows are ordered by the shown name, and the row without an English
        // name, shown in Cyrillic, comes last. The Russian column follows that same row order.
        EXPECT_EQ(shown,
            (QStringList {
                "Aruba", "Austria", "Republic of Austria", "Russia", QStringLiteral("Германия") }));
        EXPECT_EQ(Names(countries),
            (QStringList { "Аруба", "Австрия", "Австрийская Республика", "Россия", "Германия" }));
        const TQelField* name = countries->NameField();
        // The Russian column is hidden but still searched, while the English column is shown under
        // the caption "Name".
        EXPECT_TRUE(name->HasOption(foHideByDefault) && name->HasOption(foForceSearchInHiddenField));
        const TQelField* englishName = countries->EnglishNameField();
        EXPECT_TRUE(englishName->HasOption(foShowInSelectForm) && !englishName->HasOption(foHideByDefault));
        EXPECT_EQ(englishName->Caption(), QStringLiteral("Name"));
        // Codes are still found by the stored name.
        QString code;
        EXPECT_TRUE(countries->GetCodeByName(QStringLiteral("Австрия"), code));
        EXPECT_EQ(code, "AUT");
    }
    TInterfaceLanguage russian(LangRussian);
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(CountryNameToShow(text), text) << c.Text;
        EXPECT_EQ(CountryNameToStore(text), text) << c.Text;
    }
    EXPECT_FALSE(CountryDict()->InEnglish());
    // Under Russian the row order differs: "Австрийская Республика" precedes "Австрия".
    EXPECT_EQ(Names(CountryDict()),
        (QStringList { "Аруба", "Австрийская Республика", "Австрия", "Россия", "Германия" }));
}

// Records store the Russian name of a document type whatever the
// interface's language; the list shows one name column, English under an
// English interface (the Russian name where the list has no English one).
TEST_F(DictTest, DocumentTypesShowOneNameColumnInTheInterfacesLanguage)
{
    const QString passport = QStringLiteral("Паспорт гражданина Российской Федерации");
    const QString birth = QStringLiteral("Свидетельство о рождении");
    // In both languages the stored names and the codes stay the same. Only which column is hidden
    // and which is shown changes.
    for (const uint16_t language : { LangRussian, LangEnglishUS }) {
        SCOPED_TRACE(language);
        TInterfaceLanguage interfaceLanguage(language);
        TDocumentTypeDict* dict = DocumentTypeDict();
        const bool english = language == LangEnglishUS;
        EXPECT_EQ(dict->NameField()->HasOption(foHidden), english);
        EXPECT_EQ(dict->EnglishNameField()->HasOption(foHidden), !english);
        EXPECT_EQ(dict->DisplayNameField() == dict->EnglishNameField(), english);
        EXPECT_EQ(Names(dict), QStringList({ passport, birth }));
        QStringList shown;
        {
            auto guard = dict->Guard();
            for (int row = 0; row < dict->RecordCount(); ++row)
                shown << dict->EnglishNameField()->StringValueAt(row);
        }
        // The English column of the birth certificate row holds the Russian name, since that row
        // has no English one.
        EXPECT_EQ(
            shown, QStringList({ QStringLiteral("Passport of a citizen of the Russian Federation"), birth }));
        QString code;
        EXPECT_TRUE(dict->GetCodeByName(birth, code));
        EXPECT_EQ(code, "000002");
    }
}

// Regions are cached by the exact country text. "RUS" and "" each load the three-row list as
// separate objects. "rus" and "DEU" each get an empty list with ID, Name and Code, which is also
// cached and returned again.
TEST_F(DictTest, RegionCacheKeepsOneCopyPerCountryText)
{
    TCodeNameDict* rus = RegionDict("RUS");
    TCodeNameDict* empty = RegionDict("");
    EXPECT_NE(rus, empty);
    EXPECT_EQ(RegionDict("RUS"), rus);
    EXPECT_EQ(rus->RecordCount(), 3);
    EXPECT_EQ(empty->RecordCount(), 3);
    EXPECT_EQ(dynamic_cast<TRegionDict*>(rus) != nullptr, true);
    for (const char* other : { "rus", "DEU" }) {
        TCodeNameDict* dict = RegionDict(other);
        EXPECT_NE(dict, rus);
        EXPECT_EQ(dict->RecordCount(), 0) << other;
        EXPECT_EQ(FieldNames(dict), (QStringList { "ID", "Name", "Code" }));
        EXPECT_EQ(RegionDict(other), dict);
    }
}

TEST_F(DictTest, CityCacheFiltersByRegionWhileLoading)
{
    // ("RUS", "") keeps all six rows, including the repeated Бийск and the empty name. ("", "22")
    // keeps only the three rows of region 22, filtered while loading.
    TNameDict* all = CityDict("RUS", "");
    EXPECT_EQ(Names(all), (QStringList { "Барнаул", "Бийск", "Москва", "Бийск", "Нигдеград", "" }));
    TNameDict* altai = CityDict("", "22");
    EXPECT_EQ(Names(altai), (QStringList { "Барнаул", "Бийск", "" }));
    // Each (country, region) pair is a separate cache entry, so ("RUS", "22") is a different
    // object from ("", "22").
    EXPECT_EQ(CityDict("", "22"), altai);
    EXPECT_NE(CityDict("RUS", "22"), altai);
    EXPECT_EQ(CityDict("DEU", "22")->RecordCount(), 0);
    EXPECT_EQ(static_cast<TCityByRegionDict*>(altai)->RegionCode(), "22");
}

TEST_F(DictTest, AllCitiesNameTheirRegions)
{
    TAllCitiesDict* cities = AllCitiesDict();
    // Each city row names its region. Row 4, Нигдеград, has an empty region.
    ASSERT_EQ(cities->RecordCount(), 6);
    QStringList regions;
    for (int row = 0; row < cities->RecordCount(); ++row)
        regions.append(cities->RegionField()->StringValueAt(row));
    EXPECT_EQ(regions,
        (QStringList {
            "Алтайский край", "Алтайский край", "Москва", "Новосибирская область", "", "Алтайский край" }));
    EXPECT_EQ(cities->NameField()->StringValueAt(4), "Нигдеград");
}

TEST_F(DictTest, PersonNamesLocaleCasingAndYoRetry)
{
    // HasName ignores case and retries with ё, so "пётр" and "ПЁТР" both match, while an empty
    // name never does.
    TPersonNameDict* male = MaleNamesDict(); // the file is named in capitals
    EXPECT_TRUE(male->HasName(QStringLiteral("иВАН")));
    EXPECT_TRUE(male->HasName(QStringLiteral("пётр")));
    EXPECT_TRUE(male->HasName(QStringLiteral("ПЁТР")));
    EXPECT_FALSE(male->HasName(QString()));
    EXPECT_FALSE(male->HasName(QStringLiteral("Мария")));

    QStringList names { "first" };
    // GetStartedFrom appends to the list it is given, so "first" stays. The prefix ignores case,
    // and the matches keep the spelling they have in the file.
    FemaleNamesDict()->GetStartedFrom(QStringLiteral("ал"), names);
    EXPECT_EQ(names, (QStringList { "first", "Алла", "александра", "АЛЕНА" }));
    names.clear();
    // An empty prefix returns every name, while a prefix longer than any name returns none.
    FemalePatronymicsDict()->GetStartedFrom(QString(), names);
    EXPECT_EQ(names, (QStringList { "Ивановна", "Петровна" }));
    names.clear();
    MalePatronymicsDict()->GetStartedFrom(QStringLiteral("ПЕТРОВИЧИ"), names);
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(DictTest, MissingResourceRaisesOnEveryCallAndCachesNothing)
{
    // With a missing folder each call raises again and nothing is cached. Once the root is
    // restored the same calls load 5 countries and 3 regions.
    SetDictResourceRoot(TestDataPath(QStringLiteral("no-such-folder")));
    EXPECT_THROW(CountryDict(), EResNotFound);
    EXPECT_THROW(CountryDict(), EResNotFound);
    EXPECT_THROW(MaleNamesDict(), EResNotFound);
    EXPECT_THROW(RegionDict("RUS"), EResNotFound);
    EXPECT_THROW(RegionDict("RUS"), EResNotFound);
    // Another country needs no list.
    EXPECT_EQ(RegionDict("DEU")->RecordCount(), 0);
    bool male = true, female = true;
    EXPECT_THROW(GuessGenderByName(QStringLiteral("Иван"), male, female), EResNotFound);

    SetDictResourceRoot(TestDataPath(QStringLiteral("dict")));
    EXPECT_EQ(CountryDict()->RecordCount(), 5);
    EXPECT_EQ(RegionDict("RUS")->RecordCount(), 3);
}

TEST_F(DictTest, PoolThreadsAndMainThreadShareTheDictionaries)
{
    std::atomic<int> failures { 0 };
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    // Eight pool tasks each run 20 rounds while the main thread runs 200 guesses. A failed check
    // or an exception in a task only raises the atomic counter, which is checked after
    // waitForDone.
    for (int t = 0; t < 8; ++t) {
        pool.start([t, &failures]() {
            try {
                for (int i = 0; i < 20; ++i) {
                    QString value;
                    if (!CountryDict()->GetCodeByName(QStringLiteral("Австрия"), value) || value != "AUT")
                        ++failures;
                    // (t + i) % 2 alternates the country between "RUS" and empty, so both region
                    // and city cache entries are shared.
                    const QString country = (t + i) % 2 ? QStringLiteral("RUS") : QString();
                    if (!RegionDict(country)->GetNameByCode("54", value)
                        || value != QStringLiteral("Новосибирская область"))
                        ++failures;
                    TNameDict* cities = CityDict(country, "22");
                    {
                        auto guard = cities->Guard();
                        if (cities->RecordCount() != 3)
                            ++failures;
                    }
                    TAllCitiesDict* all = AllCitiesDict();
                    // This guard lasts to the end of the round, covering the read of row 3.
                    auto guard = all->Guard();
                    if (all->RegionField()->StringValueAt(3) != QStringLiteral("Новосибирская область"))
                        ++failures;
                }
            } catch (...) {
                ++failures;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        bool male = false, female = false;
        // Odd rounds guess "Иванова Мария" as female, and even rounds guess "Петров Иван" as male.
        EXPECT_TRUE(GuessGenderByName(
            i % 2 ? QStringLiteral("Иванова Мария") : QStringLiteral("Петров Иван"), male, female));
        EXPECT_EQ(male, i % 2 == 0);
        EXPECT_EQ(female, i % 2 == 1);
    }
    pool.waitForDone();
    EXPECT_EQ(failures.load(), 0);
}

// The lists shipped with the program.
TEST(ShippedDictTest, CountriesAndFirstNames)
{
    // The root is cleared so that the dictionaries come from the lists shipped with the program.
    SetDictResourceRoot(QString());
    QString value;
    EXPECT_TRUE(CountryDict()->GetNameByCode("AUT", value));
    EXPECT_EQ(value, QStringLiteral("Австрия"));
    EXPECT_TRUE(CountryDict()->GetCodeByName(QStringLiteral("Австрия"), value));
    EXPECT_EQ(value, "AUT");
    // The citizenship list: one row per country (one Germany), in Russian
    // alphabetical order of the name shown, names in Latin letters last.
    {
        TCountryDict* countries = CountryDict();
        auto guard = countries->Guard();
        QSet<QString> codes;
        QStringList germany;
        QString previous;
        // The sort key puts names starting in Cyrillic ("0") before the others ("1"), folds case
        // and reads ё as е. Each row's key must not be below the key of the row before it.
        const auto key = [](const QString& AName) {
            const bool cyrillic = !AName.isEmpty() && AName[0].script() == QChar::Script_Cyrillic;
            return QString(cyrillic ? u'0' : u'1') + AName.toCaseFolded().replace(u'ё', u'е');
        };
        for (int row = 0; row < countries->RecordCount(); ++row) {
            const QString code = countries->CodeField()->StringValueAt(row);
            const QString name = countries->NameField()->StringValueAt(row);
            EXPECT_FALSE(codes.contains(code)) << code.toStdString() << " twice";
            codes.insert(code);
            if (code == "DEU")
                germany.append(name);
            if (row > 0) {
                EXPECT_LE(key(previous), key(name))
                    << name.toStdString() << " after " << previous.toStdString();
            }
            previous = name;
        }
        EXPECT_EQ(germany, QStringList { QStringLiteral("Германия") });
        // The codes must be unique, 249 of them, and DEU must appear once, named Германия.
        EXPECT_EQ(codes.size(), 249);
    }
    EXPECT_TRUE(MaleNamesDict()->HasName(QStringLiteral("иВАН")));
    EXPECT_TRUE(MaleNamesDict()->HasName(QStringLiteral("Пётр")));
    EXPECT_GT(RegionDict("RUS")->RecordCount(), 80);
    EXPECT_TRUE(AllCitiesDict()->RecordCount() > 0);
    EXPECT_FALSE(AllCitiesDict()->RegionField()->StringValueAt(0).isEmpty());
    // The cached dictionaries built from the shipped lists are freed at the end.
    FreeDictionaries();
}

// Under English every shipped country has its English name, the list is in
// English alphabetical order (letters with accents among the plain ones),
// and the names typed in English store the Russian ones.
TEST(ShippedDictTest, CountriesInEnglish)
{
    SetDictResourceRoot(QString());
    TInterfaceLanguage english(LangEnglishUS);
    TCountryDict* countries = CountryDict();
    {
        auto guard = countries->Guard();
        // There are 249 rows under English too, and each must have a non-empty English name.
        ASSERT_EQ(countries->RecordCount(), 249);
        QStringList shown;
        for (int row = 0; row < countries->RecordCount(); ++row) {
            EXPECT_FALSE(countries->EnglishNameField()->StringValueAt(row).isEmpty())
                << countries->NameField()->StringValueAt(row).toStdString();
            shown.append(countries->ShownNameAt(row));
        }
        // Åland Islands must sit between Afghanistan and Albania, so the accented letter sorts
        // with the plain A. Zimbabwe must be last.
        const qsizetype aland = shown.indexOf(QStringLiteral("Åland Islands"));
        ASSERT_GT(aland, 0);
        EXPECT_EQ(shown.at(aland - 1), QStringLiteral("Afghanistan"));
        EXPECT_EQ(shown.at(aland + 1), QStringLiteral("Albania"));
        EXPECT_EQ(shown.last(), QStringLiteral("Zimbabwe"));
    }
    EXPECT_EQ(CountryNameToShow(QStringLiteral("Германия")), QStringLiteral("Germany"));
    // Storing ignores case, so "germany" finds Германия.
    EXPECT_EQ(CountryNameToStore(QStringLiteral("germany")), QStringLiteral("Германия"));
    EXPECT_EQ(
        CountryNameToStore(QStringLiteral("Russian Federation")), QStringLiteral("Российская Федерация"));
    // The short name the program writes itself (citizenship, the country of
    // a Russian region or city) is no row of the list.
    EXPECT_EQ(CountryNameToShow(QStringLiteral("Россия")), QStringLiteral("Russia"));
    // A leading space and lowercase still map to Россия, even though that short name is no row of
    // the list.
    EXPECT_EQ(CountryNameToStore(QStringLiteral(" russia")), QStringLiteral("Россия"));
}
