// The suggestion functions, the provider choice, the cache and the
// built-in dictionaries' provider.
#include "card/unSuggestions.h"

#include "SuggestionsTestSupport.h"
#include "model/unPersons.h"
#include "support/InterfaceLanguage.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// The built-in dictionaries' provider chosen.
class SuggestionsTest : public ::testing::Test
{
protected:
    // Method 0 selects the built-in dictionaries' provider whatever the key, as
    // ChoiceFollowsTheSettings checks, so each test of this fixture runs without any web service.
    TSuggestionsFixture FFixture { 0 };
};

// Returns the lines even when SuggestNames answers false; the EXPECT only records the failure, and
// the fresh list is then empty.
QStringList NameLines(const QString& AQuery)
{
    TSuggestionStrings list;
    EXPECT_TRUE(SuggestNames(AQuery, list));
    return list.Lines();
}

} // namespace

TEST_F(SuggestionsTest, QueriesThatDoNotQualifyMakeNoProvider)
{
    struct Case
    {
        const char* Name;
        std::function<bool(TSuggestionStrings&)> Call;
    };
    // Each query here sits just below what qualifies, paired with the passing ones below: a name
    // needs two characters ("П" fails, "Ки" passes), a company three ("ОО" fails, "ООО" passes),
    // an e-mail an @ that is not first ("a@" passes), and a place any non-blank character (" р"
    // passes, "  " fails).
    const Case cases[] = {
        { "name of one character",
            [](TSuggestionStrings& L) { return SuggestNames(QStringLiteral("П"), L); } },
        { "empty name", [](TSuggestionStrings& L) { return SuggestNames(QString(), L); } },
        { "company of two characters",
            [](TSuggestionStrings& L) { return SuggestCompanies(QStringLiteral("ОО"), L); } },
        { "e-mail without @",
            [](TSuggestionStrings& L) { return SuggestEmails(QStringLiteral("ivan"), L); } },
        { "e-mail with @ first",
            [](TSuggestionStrings& L) { return SuggestEmails(QStringLiteral("@mail"), L); } },
        { "e-mail of one character",
            [](TSuggestionStrings& L) { return SuggestEmails(QStringLiteral("@"), L); } },
        { "blank country", [](TSuggestionStrings& L) { return SuggestCountries(QStringLiteral("  "), L); } },
        { "blank region",
            [](TSuggestionStrings& L) { return SuggestRegions(QStringLiteral("Россия"), " ", L); } },
        { "blank city", [](TSuggestionStrings& L) { return SuggestCities("Россия", "Москва", "\t", L); } },
        { "blank street",
            [](TSuggestionStrings& L) { return SuggestStreetAddresses("Россия", "", "", "", L); } },
    };
    for (const Case& c : cases) {
        TSuggestionStrings list;
        // The seeded line shows that a rejected query leaves the caller's list as it was instead
        // of clearing it.
        list.Add(QStringLiteral("kept"));
        // The provider counter is read before and after each call, so an unchanged count proves
        // the query was refused before any provider was made.
        const int made = SuggestionsProvidersCreated();
        EXPECT_FALSE(c.Call(list)) << c.Name;
        EXPECT_EQ(SuggestionsProvidersCreated(), made) << c.Name;
        EXPECT_EQ(list.Lines(), QStringList { "kept" }) << c.Name;
    }
    // The shortest queries that qualify make a provider.
    TSuggestionStrings list;
    const int made = SuggestionsProvidersCreated();
    EXPECT_TRUE(SuggestNames(QStringLiteral("Ки"), list));
    EXPECT_TRUE(SuggestCompanies(QStringLiteral("ООО"), list));
    EXPECT_TRUE(SuggestEmails(QStringLiteral("a@"), list));
    EXPECT_TRUE(SuggestCountries(QStringLiteral(" р"), list));
    // Four qualifying calls raise the counter by four: each call makes its own provider.
    EXPECT_EQ(SuggestionsProvidersCreated(), made + 4);
}

// A plain TEST with no fixture, so it sets the method itself for every case and puts back default
// settings at the end.
TEST(SuggestionsProviderTest, ChoiceFollowsTheSettings)
{
    struct Case
    {
        int Method;
        bool UsePlenvoKey;
        const char* Key;
        const char* ClassName; // "" for none
    };
    // Method 0 always gives the built-in provider; method 1 gives the web provider only with
    // UsePlenvoKey off and a non-empty key, and otherwise falls back to the built-in one; any
    // other method, such as 2, 100 or -1, gives none.
    const Case cases[] = {
        { 0, false, "", "TInternalSuggestions" },
        { 0, false, "secret", "TInternalSuggestions" },
        { 0, true, "secret", "TInternalSuggestions" },
        { 1, true, "", "TInternalSuggestions" },
        { 1, true, "secret", "TInternalSuggestions" },
        { 1, false, "", "TInternalSuggestions" },
        { 1, false, "secret", "TDaDataSuggestions" },
        { 100, false, "secret", "" },
        { 100, true, "", "" },
        { 2, false, "secret", "" },
        { -1, false, "", "" },
    };
    for (const Case& c : cases) {
        TSuggestionsFixture::SetMethod(c.Method, c.UsePlenvoKey, QString::fromUtf8(c.Key));
        std::unique_ptr<TSuggestions> provider = CreateSuggestionsProvider();
        // An empty expected class name stands for a null provider, whose name is taken as an empty
        // string.
        EXPECT_EQ(provider ? provider->ClassName() : QString(), QString::fromUtf8(c.ClassName))
            << c.Method << " " << c.UsePlenvoKey << " " << c.Key;
    }
    SetSuggestionsSettings(TSuggestionsSettings());
}

TEST_F(SuggestionsTest, WithoutAProviderTheFunctionsAnswerFalse)
{
    // Method 100 leaves no provider, so even queries that qualify answer false and the list keeps
    // its old line.
    TSuggestionsFixture::SetMethod(100);
    TSuggestionStrings list;
    list.Add(QStringLiteral("kept"));
    EXPECT_FALSE(SuggestNames(QStringLiteral("Петров"), list));
    EXPECT_FALSE(SuggestCountries(QStringLiteral("Рос"), list));
    EXPECT_FALSE(SuggestStreetAddresses("Россия", "Москва", "Москва", "Тверская", list));
    EXPECT_EQ(list.Lines(), QStringList { "kept" });
}

TEST_F(SuggestionsTest, NamesByGenderOfTheSurnameAndTheFirstName)
{
    struct Case
    {
        const char* Query;
        QStringList Lines;
    };
    // "петров  ив" shows that case and double blanks are normalised. A surname of unknown gender
    // such as "Ким" with no first name and no trailing blank gives nothing. With a first name, its
    // gender picks the patronymic: Анна takes "-овна", Ян "-ович", and Зоя, undecided, gets both.
    const Case cases[] = {
        { "Петров Ив", { "Петров Иван" } },
        { "петров  ив", { "Петров Иван" } }, // capitals, double blanks
        { "Петрова И", { "Петрова Ивета", "Петрова Ирина" } },
        { "Петрова ",
            { "Петрова Анна", "Петрова Вера", "Петрова Ивета", "Петрова Ирина", "Петрова Ксения",
                "Петрова Мария", "Петрова Нина", "Петрова Ольга", "Петрова Софья", "Петрова Юлия" } },
        { "Соколовский",
            { "Соколовский Иван", "Соколовский Игорь", "Соколовский Илья", "Соколовский Кирилл",
                "Соколовский Олег", "Соколовский Петр", "Соколовский Роман", "Соколовский Сергей",
                "Соколовский Юрий", "Соколовский Ян" } },
        { "Ким", {} }, // gender unknown, no first name, no trailing blank
        { "Ким И", { "Ким Иван", "Ким Игорь", "Ким Илья", "Ким Ивета", "Ким Ирина" } },
        { "Петров Иван П", { "Петров Иван Петрович" } },
        { "Ким Анна И", { "Ким Анна Ивановна", "Ким Анна Игоревна" } }, // the first name tells the gender
        { "Ким Ян И", { "Ким Ян Иванович", "Ким Ян Игоревич" } },
        { "Ким Зоя И", { "Ким Зоя Иванович", "Ким Зоя Игоревич", "Ким Зоя Ивановна", "Ким Зоя Игоревна" } },
        { "Ким Ян Ф", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameLines(QString::fromUtf8(c.Query)), c.Lines) << c.Query;
}

TEST_F(SuggestionsTest, UndecidedNamesGiveMaleFirstAndNeverMoreThanSixteen)
{
    TSuggestionStrings list;
    // The trailing blank asks for first names although the gender of "Ким" is unknown, which
    // produces the capped mixed list.
    ASSERT_TRUE(SuggestNames(QStringLiteral("Ким "), list));
    ASSERT_EQ(list.Count(), 16);
    // 16 lines are checked: indexes 0 to 9 are the ten male names with Gender 1, and 10 to 15 are
    // six female ones with Gender 2.
    for (int i = 0; i < 16; ++i) {
        const auto* item = dynamic_cast<const TNameSuggestionItem*>(list.Objects(i));
        ASSERT_NE(item, nullptr);
        // ten male names, then female ones while fewer than 16 lines
        EXPECT_EQ(item->Gender, i < 10 ? 1 : 2) << i;
        // SubText is the line with the gender mark appended, e.g. "Ким Иван, муж.".
        EXPECT_EQ(
            item->SubText, list.Strings(i) + (i < 10 ? QStringLiteral(", муж.") : QStringLiteral(", жен.")));
    }
    EXPECT_EQ(list.Strings(0), QStringLiteral("Ким Иван"));
    EXPECT_EQ(list.Strings(10), QStringLiteral("Ким Анна"));
    EXPECT_EQ(list.Strings(15), QStringLiteral("Ким Мария"));
}

TEST_F(SuggestionsTest, CountriesByPrefixInDictionaryOrder)
{
    struct Case
    {
        const char* Query;
        QStringList Lines;
    };
    // Matches keep the dictionary's order and are not sorted: "Ро" yields "Россия" before
    // "Российская Федерация", though "й" sorts before "я". "ия" finds nothing because countries
    // match only as a prefix.
    const Case cases[] = {
        { "Ро", { "Россия", "Российская Федерация" } },
        { "р", { "Россия", "Румыния", "Российская Федерация" } }, { "АВСТ", { "Австралия", "Австрия" } },
        { "ия", {} }, // no second pass for countries
    };
    for (const Case& c : cases) {
        TSuggestionStrings list;
        ASSERT_TRUE(SuggestCountries(QString::fromUtf8(c.Query), list));
        EXPECT_EQ(list.Lines(), c.Lines) << c.Query;
        // Country lines carry no item objects, unlike names, regions and cities.
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list.Objects(i), nullptr);
    }
}

// Under English the countries are found by their English or Russian names
// and offered by the English ones, in English order.
TEST_F(SuggestionsTest, CountriesUnderEnglishByEitherNameShownInEnglish)
{
    struct Case
    {
        const char* Query;
        QStringList English;
        QStringList Russian;
    };
    // Under English, "Герм" matches the Russian name and is shown as "Germany". "р" gives Romania,
    // Russia, Russian Federation in English order, but the Russian dictionary order under Russian.
    // "many" finds nothing, since only prefixes match.
    const Case cases[] = {
        { "Germ", { "Germany" }, {} },
        { "Герм", { "Germany" }, { "Германия" } },
        { "ru", { "Russia", "Russian Federation" }, {} },
        { "р", { "Romania", "Russia", "Russian Federation" },
            { "Россия", "Румыния", "Российская Федерация" } },
        { "a", { "Australia", "Austria" }, {} },
        { "many", {}, {} },
    };
    // FinalizeSuggestions runs after each language switch and once more at the end, so neither
    // language's loop can take an answer stored by the other.
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        TInterfaceLanguage interface(language);
        FinalizeSuggestions();
        for (const Case& c : cases) {
            TSuggestionStrings list;
            ASSERT_TRUE(SuggestCountries(QString::fromUtf8(c.Query), list));
            EXPECT_EQ(list.Lines(), language == LangRussian ? c.Russian : c.English)
                << c.Query << " in " << language;
        }
    }
    FinalizeSuggestions();
}

TEST_F(SuggestionsTest, RegionsAndCitiesStartFirstThenContain)
{
    struct Case
    {
        const char* Name;
        std::function<bool(TSuggestionStrings&)> Call;
        QStringList Lines;
        QStringList SubTexts;
    };
    // Prefix matches come before the others. For "р" that gives "Республика Башкортостан" and
    // "Ростовская область", then "Свердловская область", which only contains it. An empty country
    // searches Russia's regions, Франция has none, an abbreviated region such as "Московская обл"
    // still finds its cities, and an unknown region falls back to all cities.
    const Case cases[] = {
        { "regions of Russia", [](TSuggestionStrings& L) { return SuggestRegions("Россия", "моск", L); },
            { "Московская область", "Москва" }, { "Россия, Московская область", "Россия, Москва" } },
        { "regions: later matches", [](TSuggestionStrings& L) { return SuggestRegions("", "обл", L); },
            { "Московская область", "Свердловская область", "Ростовская область" },
            { "Россия, Московская область", "Россия, Свердловская область", "Россия, Ростовская область" } },
        { "regions: first match before later",
            [](TSuggestionStrings& L) { return SuggestRegions("", "р", L); },
            { "Республика Башкортостан", "Ростовская область", "Свердловская область" },
            { "Россия, Республика Башкортостан", "Россия, Ростовская область",
                "Россия, Свердловская область" } },
        { "regions of another country",
            [](TSuggestionStrings& L) { return SuggestRegions("Франция", "моск", L); }, {}, {} },
        { "cities of the region",
            [](TSuggestionStrings& L) { return SuggestCities("Россия", "Московская обл", "х", L); },
            { "Химки" }, { "Россия, Московская область" } },
        { "cities of the region, later",
            [](TSuggestionStrings& L) { return SuggestCities("", "Московская область", "и", L); },
            { "Мытищи", "Химки" }, { "Россия, Московская область", "Россия, Московская область" } },
        { "all cities with their regions",
            [](TSuggestionStrings& L) { return SuggestCities("Россия", "", "ф", L); },
            { "Красноуфимск", "Уфа" },
            { "Россия, Свердловская область", "Россия, Республика Башкортостан" } },
        { "unknown region: all cities",
            [](TSuggestionStrings& L) { return SuggestCities("Россия", "Тьмутаракань", "Крас", L); },
            { "Красногорск", "Красноуфимск" },
            { "Россия, Московская область", "Россия, Свердловская область" } },
        { "streets: none from the dictionaries",
            [](TSuggestionStrings& L) {
                // Streets always come back empty from the built-in provider, yet the call answers
                // true.
                return SuggestStreetAddresses("Россия", "Москва", "Москва", "Тверская", L);
            },
            {}, {} },
    };
    for (const Case& c : cases) {
        TSuggestionStrings list;
        ASSERT_TRUE(c.Call(list)) << c.Name;
        EXPECT_EQ(list.Lines(), c.Lines) << c.Name;
        EXPECT_EQ(SubTexts(list), c.SubTexts) << c.Name;
    }
    TSuggestionStrings list;
    // Only one city of that region contains "е", so a single item is checked for the country and
    // region it carries.
    ASSERT_TRUE(SuggestCities("Россия", "Свердловская область", "е", list));
    ASSERT_EQ(list.Count(), 1);
    const auto* city = dynamic_cast<const TCitySuggestionItem*>(list.Objects(0));
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(city->Country, QStringLiteral("Россия"));
    EXPECT_EQ(city->Region, QStringLiteral("Свердловская область"));
}

TEST(SuggestionsPrepareTest, BothProvidersPrepareRegionsAndCities)
{
    struct Case
    {
        const char* Text;
        const char* Local;
        const char* Web;
    };
    // Only the prepare methods are called, so the web provider is built with a key here and never
    // used for a request.
    const TInternalSuggestions local;
    const TDaDataSuggestions web(QStringLiteral("key"));
    // The built-in provider expands abbreviations ("обл" to "область", "респ" to "Республика") and
    // drops a trailing ", Россия". The web provider strips the type word down to the bare name, as
    // "респ Татарстан" becomes "Татарстан"; yet "респ Чувашская обл" keeps "респ".
    const Case regions[] = {
        { "Московская обл", "Московская область", "Московская" },
        { "Московская обл, Россия", "Московская область", "Московская" },
        { "Московская область", "Московская область", "Московская" },
        { "Алтайский край", "Алтайский край", "Алтайский" },
        { "респ Татарстан", "Республика Татарстан", "Татарстан" },
        { "Республика Татарстан", "Республика Татарстан", "Татарстан" },
        { "г Москва", "г Москва", "Москва" },
        { "респ Чувашская обл", "Республика Чувашская область", "респ Чувашская" },
        { "", "", "" },
    };
    for (const Case& c : regions) {
        EXPECT_EQ(local.PrepareRegion(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Local)) << c.Text;
        EXPECT_EQ(web.PrepareRegion(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Web)) << c.Text;
    }
    // Both drop a leading settlement type and anything after a comma. Only the built-in one cuts
    // "Зеленоград мкр 5" at "мкр", and a bare trailing "мкр" is kept by both.
    const Case cities[] = {
        { "г Москва", "Москва", "Москва" },
        { "г Москва, ул Тверская", "Москва", "Москва" },
        { "село Красное", "Красное", "Красное" },
        { "хутор Горный", "Горный", "Горный" },
        { "поселок Лесной", "Лесной", "Лесной" },
        { "Зеленоград мкр 5", "Зеленоград", "Зеленоград мкр 5" },
        { "Зеленоград мкр", "Зеленоград мкр", "Зеленоград мкр" },
        { "Тула", "Тула", "Тула" },
    };
    for (const Case& c : cities) {
        EXPECT_EQ(local.PrepareCity(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Local)) << c.Text;
        EXPECT_EQ(web.PrepareCity(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Web)) << c.Text;
    }
}

TEST_F(SuggestionsTest, TheCacheAnswersEachKeyOnceAndKeepsKindsApart)
{
    TTestLog log;
    TSuggestionStrings first;
    ASSERT_TRUE(SuggestNames(QStringLiteral("Петров Ив"), first));
    EXPECT_FALSE(log.Lines().contains(QStringLiteral("I;Suggestions.CachedFound")));
    TSuggestionStrings second;
    // The second identical query is answered from the cache, which the log line CachedFound shows.
    ASSERT_TRUE(SuggestNames(QStringLiteral("Петров Ив"), second));
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;Suggestions.CachedFound")))
        << log.Lines().join("\n").toStdString();
    // The same item objects: shared, not copied.
    ASSERT_EQ(second.Count(), 1);
    // Equal pointers prove that the cached answer shares its item objects with the first list.
    EXPECT_EQ(first.Objects(0), second.Objects(0));

    // Keys are case-sensitive.
    log.Clear();
    // Only the case of the first letter differs, and the cache misses, so keys are compared
    // case-sensitively.
    ASSERT_TRUE(SuggestNames(QStringLiteral("петров Ив"), second));
    EXPECT_FALSE(log.Lines().contains(QStringLiteral("I;Suggestions.CachedFound")));

    // The same text as a region of two countries, and as a city.
    TSuggestionStrings regions;
    TSuggestionStrings foreign;
    TSuggestionStrings cities;
    // The same text "Моск" is asked as a region of Russia (2 items), a region of France (0) and a
    // city (Москва), so each kind and country is kept apart in the cache.
    ASSERT_TRUE(SuggestRegions(QStringLiteral("Россия"), QStringLiteral("Моск"), regions));
    ASSERT_TRUE(SuggestRegions(QStringLiteral("Франция"), QStringLiteral("Моск"), foreign));
    ASSERT_TRUE(SuggestCities(QString(), QString(), QStringLiteral("Моск"), cities));
    EXPECT_EQ(regions.Count(), 2);
    EXPECT_EQ(foreign.Count(), 0);
    ASSERT_EQ(cities.Lines(), QStringList { "Москва" });
    EXPECT_NE(dynamic_cast<const TCitySuggestionItem*>(cities.Objects(0)), nullptr);
    EXPECT_NE(dynamic_cast<const TRegionSuggestionItem*>(regions.Objects(1)), nullptr);
}

TEST_F(SuggestionsTest, ASettingsChangeReachesNewKeysOnly)
{
    TSuggestionStrings list;
    ASSERT_TRUE(SuggestNames(QStringLiteral("Петров Ив"), list));
    ASSERT_EQ(list.Count(), 1);
    // Now the web service with a key, and no service address: new keys
    // come empty, the cached one keeps its answer.
    TSuggestionsFixture::SetMethod(1, false, QStringLiteral("secret"));
    // With the web method but no service address, the old key still returns its cached line, while
    // the new key "Петров Иг" comes back true and empty.
    ASSERT_TRUE(SuggestNames(QStringLiteral("Петров Ив"), list));
    EXPECT_EQ(list.Lines(), QStringList { "Петров Иван" });
    ASSERT_TRUE(SuggestNames(QStringLiteral("Петров Иг"), list));
    EXPECT_EQ(list.Count(), 0);
    TSuggestionsFixture::SetMethod(0);
    // Switched back to the dictionaries, "Петров Иг" stays empty because its empty answer was
    // cached; only the new key "Петров Ил" reaches the built-in provider.
    ASSERT_TRUE(SuggestNames(QStringLiteral("Петров Иг"), list));
    EXPECT_EQ(list.Count(), 0); // cached empty
    ASSERT_TRUE(SuggestNames(QStringLiteral("Петров Ил"), list));
    EXPECT_EQ(list.Lines(), QStringList { "Петров Илья" });
}

TEST_F(SuggestionsTest, ThreadsRequestWhileTheGenderIsGuessed)
{
    // All six queries qualify. Thread t in round r asks queries[(t + r) % 6], so the threads hit
    // the same keys at different moments.
    const QStringList queries { "Петров Ив", "Ким ", "Петрова ", "Ким Анна И", "Соколовский", "Ким И" };
    // Plain threads: their start and join are hand-overs the thread
    // sanitizer sees (a thread pool's queue is not).
    std::vector<std::thread> threads;
    std::atomic<int> answered { 0 };
    // Eight threads of twenty rounds each make 160 SuggestNames calls, while the main thread
    // guesses genders 200 times alongside them.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                TSuggestionStrings list;
                if (SuggestNames(queries.at((t + round) % queries.size()), list))
                    ++answered;
                SuggestCities(QString(), QString(), QStringLiteral("а"), list);
                // The round number as region text gives a new key in every round, so the cache is
                // written while other threads read it.
                SuggestRegions(QStringLiteral("Россия"), QString::number(round), list);
            }
        });
    int guessed = 0;
    for (int i = 0; i < 200; ++i) {
        bool male = false;
        bool female = false;
        if (GuessGenderByName(QStringLiteral("Петров Иван"), male, female) && male)
            ++guessed;
    }
    for (std::thread& thread : threads)
        thread.join();
    // Every one of the 8 × 20 name requests must have answered true.
    EXPECT_EQ(answered.load(), 160);
    EXPECT_EQ(guessed, 200);
    // After the concurrent run, the shared cache still gives the same answer as a single-threaded
    // query.
    EXPECT_EQ(NameLines(QStringLiteral("Петров Ив")), QStringList { "Петров Иван" });
}
