// The web provider against a loopback HTTPS server with a certificate
// authority made for the run (trusted through TWeb::SetCACertificates,
// verification on).
#include "card/unSuggestions.h"

#include "SuggestionsTestSupport.h"
#include "TestCertificates.h"
#include "TestHttpServer.h"
#include "common/cuShellServices.h"
#include "common/net/cuWeb.h"
#include "support/TestLog.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The key the fixture configures. Every request must carry it as "Token " plus the key in its
// Authorization header, and the failure test checks that no log line holds it.
const QString SKey = QStringLiteral("SeCrEt-Key-4711");

// Each test gets fresh identities, since the fixture that holds them is made per test. Good and
// WrongHost are both signed by the CA that TWeb is told to trust, so WrongHost can be refused only
// by the host-name check, because it names no loopback address.
struct TCertificates
{
    TTestIdentity CA = MakeTestCA(QStringLiteral("Quorvin Test CA"));
    TTestIdentity Good
        = MakeTestServerCertificate(CA, { QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost") });
    TTestIdentity WrongHost = MakeTestServerCertificate(CA, { QStringLiteral("DNS:wrong.example") });
};

// Only the body is set; status and the other reply fields keep their TTestHttpReply defaults, and
// the failure cases change Status where they need another one.
TTestHttpReply Json(const QByteArray& ABody)
{
    TTestHttpReply reply;
    reply.Body = ABody;
    return reply;
}

// SetUp starts a loopback HTTPS server with the Good certificate and points the suggestions
// service at it. TearDown ends the suggestions state, then puts back the global TWeb and service
// settings, so that no later test inherits them.
class SuggestionsWebTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Verification stays on, so the run's CA must be trusted before the first request, or
        // every handshake with the test server would fail.
        TWeb::SetCACertificates({ FCertificates.CA.Certificate });
        // A short read timeout in place of the 25000 restored in TearDown keeps a stalled exchange
        // from holding a test for long.
        TWeb::SetReadTimeout(5000);
        FServer = std::make_unique<TTestHttpServer>(&FCertificates.Good);
        // The default answer is valid JSON with an empty array. EachOperationPostsItsJSON relies
        // on it to expect an empty list and a true result from every call.
        FServer->OnRequest = [](const TTestHttpRequest&) { return Json(R"({"suggestions":[]})"); };
        // BaseUrl carries the port the server took, so the URL can only be set after the server
        // exists.
        SetSuggestionsServiceURL(FServer->BaseUrl());
    }
    void TearDown() override
    {
        // The suggestions module is finalized while the URL and CA it used are still in place. The
        // service settings are cleared only after that.
        FinalizeSuggestions();
        SetSuggestionsServiceURL(QString());
        TWeb::SetCACertificates({});
        TWeb::SetReadTimeout(25000);
    }

    // This member is declared before FServer, so it is destroyed after the server that points at
    // Good.
    TCertificates FCertificates;
    TSuggestionsFixture FFixture { 1, false, SKey };
    std::unique_ptr<TTestHttpServer> FServer;
};

} // namespace

TEST_F(SuggestionsWebTest, EachOperationPostsItsJSON)
{
    // A quote, a backslash, a tab and Cyrillic in every query.
    const QString q = QStringLiteral("А\"б\\\tЖ");
    const QByteArray Q = R"("А\"б\\\tЖ")";
    // Each row holds the operation, the path it must post to, and the bodies of the requests it
    // must send, in order. Two bodies mean the operation asked a second time.
    struct Case
    {
        const char* Name;
        std::function<bool(TSuggestionStrings&)> Call;
        const char* Path;
        QList<QByteArray> Bodies;
    };
    const Case cases[] = {
        { "name", [&](TSuggestionStrings& L) { return SuggestNames(q, L); },
            "/suggestions/api/4_1/rs/suggest/fio", { R"({"query":)" + Q + R"(,"count":16})" } },
        { "company", [&](TSuggestionStrings& L) { return SuggestCompanies(q, L); },
            "/suggestions/api/4_1/rs/suggest/party", { R"({"query":)" + Q + R"(,"count":16})" } },
        { "e-mail", [&](TSuggestionStrings& L) { return SuggestEmails(QStringLiteral("и\"в@\\\t\x01"), L); },
            "/suggestions/api/4_1/rs/suggest/email", { R"({"query":"и\"в@\\\t\u0001","count":16})" } },
        { "country", [&](TSuggestionStrings& L) { return SuggestCountries(q, L); },
            "/suggestions/api/4_1/rs/suggest/address",
            { R"({"query":)" + Q
                + R"(,"from_bound":{"value":"country"},"to_bound":{"value":"country"},"count":16})" } },
        { "region of a country",
            [&](TSuggestionStrings& L) { return SuggestRegions(QStringLiteral("Россия"), q, L); },
            "/suggestions/api/4_1/rs/suggest/address",
            { R"({"query":)" + Q
                + R"(,"from_bound":{"value":"region"},"to_bound":{"value":"area"},"locations":[{"country":"Россия"}],"restrict_value":true,"count":16})" } },
        { "region", [&](TSuggestionStrings& L) { return SuggestRegions(QString(), q, L); },
            "/suggestions/api/4_1/rs/suggest/address",
            { R"({"query":)" + Q
                + R"(,"from_bound":{"value":"region"},"to_bound":{"value":"area"},"restrict_value":true,"count":16})" } },
        { "city of a region",
            [&](TSuggestionStrings& L) { return SuggestCities("Россия", "Московская обл, Россия", q, L); },
            "/suggestions/api/4_1/rs/suggest/address",
            { R"({"query":)" + Q
                + R"(,"from_bound":{"value":"city"},"to_bound":{"value":"settlement"},"locations":[{"region":"Московская"}],"restrict_value":true,"count":16})" } },
        { "city of a country", [&](TSuggestionStrings& L) { return SuggestCities("Россия", "", q, L); },
            "/suggestions/api/4_1/rs/suggest/address",
            { R"({"query":)" + Q
                + R"(,"from_bound":{"value":"city"},"to_bound":{"value":"settlement"},"locations":[{"country":"Россия"}],"restrict_value":true,"count":16})" } },
        { "city", [&](TSuggestionStrings& L) { return SuggestCities("", "", q, L); },
            "/suggestions/api/4_1/rs/suggest/address",
            { R"({"query":)" + Q
                + R"(,"from_bound":{"value":"city"},"to_bound":{"value":"settlement"},"restrict_value":true,"count":16})" } },
        // Nothing came for region and city: asked again without the region.
        { "street of a city of a region",
            [&](TSuggestionStrings& L) {
                // The empty default answer to the first post, which has the region, makes the
                // provider post again with only the country and the city, so this case expects two
                // requests.
                return SuggestStreetAddresses("Россия", "респ Татарстан", "г Казань", q, L);
            },
            "/suggestions/api/4_1/rs/suggest/address",
            { R"({"query":)" + Q
                    + R"(,"from_bound":{"value":"street"},"locations":[{"country":"Россия","region":"Татарстан","city":"Казань"}],"restrict_value":true,"count":16})",
                R"({"query":)" + Q
                    + R"(,"from_bound":{"value":"street"},"locations":[{"country":"Россия","city":"Казань"}],"restrict_value":true,"count":16})" } },
        { "street of a region",
            [&](TSuggestionStrings& L) { return SuggestStreetAddresses("", "Алтайский край", "", q, L); },
            "/suggestions/api/4_1/rs/suggest/address",
            { R"({"query":)" + Q
                + R"(,"from_bound":{"value":"street"},"locations":[{"region":"Алтайский"}],"restrict_value":true,"count":16})" } },
        { "street", [&](TSuggestionStrings& L) { return SuggestStreetAddresses("", "", "", q, L); },
            "/suggestions/api/4_1/rs/suggest/address",
            { R"({"query":)" + Q
                + R"(,"from_bound":{"value":"street"},"restrict_value":true,"count":16})" } },
    };
    // The server keeps every request of the test, so the count is taken before each call and only
    // the requests that this call made are compared.
    for (const Case& c : cases) {
        const qsizetype before = FServer->HttpRequests().size();
        TSuggestionStrings list;
        // An empty answer is still a successful call: it must return true and leave the list
        // empty, not report a failure.
        ASSERT_TRUE(c.Call(list)) << c.Name;
        EXPECT_EQ(list.Count(), 0) << c.Name;
        const QList<TTestHttpRequest> requests = FServer->HttpRequests().mid(before);
        ASSERT_EQ(requests.size(), c.Bodies.size()) << c.Name;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const TTestHttpRequest& r = requests.at(i);
            EXPECT_EQ(r.Method, QByteArray("POST")) << c.Name;
            EXPECT_EQ(r.Target, QByteArray(c.Path)) << c.Name;
            EXPECT_EQ(r.Header("Accept"), QByteArray("application/json")) << c.Name;
            EXPECT_EQ(r.Header("Content-Type"), QByteArray("application/json; charset=utf-8")) << c.Name;
            EXPECT_EQ(r.Header("Authorization"), "Token " + SKey.toUtf8()) << c.Name;
            // Content-Length must match the body as received in bytes. The Cyrillic text takes
            // more bytes than characters, so a length counted in characters would not match.
            EXPECT_EQ(r.Header("Content-Length"), QByteArray::number(r.Body.size())) << c.Name;
            // The body must match byte for byte, so key order, spacing and escaping must follow
            // the expected text exactly.
            EXPECT_EQ(r.Body, c.Bodies.at(i)) << c.Name << "\n" << r.Body.constData();
        }
    }
}

TEST_F(SuggestionsWebTest, RepliesBecomeLinesAndItems)
{
    QByteArray reply;
    // The handler reads reply by reference. Setting it at the top of each case changes the next
    // answer without installing a new handler.
    FServer->OnRequest = [&reply](const TTestHttpRequest&) { return Json(reply); };
    struct Case
    {
        const char* Name;
        QByteArray Reply;
        std::function<bool(TSuggestionStrings&)> Call;
        QStringList Lines;
        QStringList SubTexts;
    };
    const Case cases[] = {
        { "names", R"({"suggestions":[{"value":"Иванов Иван","data":{"gender":"MALE"}},
                {"value":"Иванова Анна","data":{"gender":"FEMALE"}},{"value":"Иванко","data":{"gender":"male"}},
                {"value":"Ив","data":null},{"value":null}]})",
            [](TSuggestionStrings& L) { return SuggestNames(QStringLiteral("Ив"), L); },
            { "Иванов Иван", "Иванова Анна", "Иванко", "Ив", "" },
            { "Иванов Иван", "Иванова Анна", "Иванко", "Ив", "" } },
        { "countries", R"({"suggestions":[{"value":"Россия"},{"value":"Румыния","data":{}}]})",
            [](TSuggestionStrings& L) { return SuggestCountries(QStringLiteral("Р"), L); },
            { "Россия", "Румыния" }, { "<none>", "<none>" } },
        { "e-mails", R"({"suggestions":[{"value":"ivan@mail.ru"}]})",
            [](TSuggestionStrings& L) { return SuggestEmails(QStringLiteral("ivan@"), L); },
            { "ivan@mail.ru" }, { "<none>" } },
        { "regions", R"({"suggestions":[{"value":"Респ Татарстан","data":{"country":"Россия"}}]})",
            [](TSuggestionStrings& L) { return SuggestRegions(QString(), QStringLiteral("Тат"), L); },
            { "Респ Татарстан" }, { "Респ Татарстан" } },
        { "cities", R"({"suggestions":[
                {"value":"г Москва","unrestricted_value":"г Москва, Россия","data":{"country":"Россия",
                 "region_with_type":"г Москва","area_with_type":null,"city_with_type":"г Москва","settlement_with_type":null}},
                {"value":"п Лесной","unrestricted_value":"Московская обл, п Лесной","data":{"country":"Россия",
                 "region_with_type":"Московская обл","area_with_type":"Одинцовский р-н","city_with_type":"",
                 "settlement_with_type":"п Лесной"}}]})",
            [](TSuggestionStrings& L) { return SuggestCities(QString(), QString(), QStringLiteral("М"), L); },
            { "г Москва", "п Лесной" }, { "г Москва, Россия", "Московская обл, п Лесной" } },
        { "streets",
            R"({"suggestions":[{"value":"ул Тверская, д 1","unrestricted_value":"г Москва, ул Тверская, д 1",
                "data":{"country":"Россия","region_with_type":"г Москва","city_with_type":"г Москва",
                "settlement_with_type":"п Внуково","street_with_type":"ул Тверская","house_type":"д","house":"1",
                "block_type":"стр","block":"2","flat_type":"кв","flat":"3"}},
                {"value":"ул Тверская","data":{"street_with_type":"ул Тверская","flat_type":"кв","flat":"5"}}]})",
            [](TSuggestionStrings& L) { return SuggestStreetAddresses("", "", "", QStringLiteral("Тв"), L); },
            { "ул Тверская, д 1 стр 2, кв 3", "ул Тверская, кв 5" }, { "г Москва, ул Тверская, д 1", "" } },
        { "companies",
            R"({"suggestions":[{"value":"ООО \"Ромашка\"","data":{"inn":"7707083893","kpp":"773601001",
                "ogrn":"1027700132195","okpo":"00032537","state":{"status":"active"},
                "management":{"name":"Иванов Иван Иванович","post":"ГЕНЕРАЛЬНЫЙ ДИРЕКТОР"},
                "address":{"value":"г Казань, ул Ленина, д 1","data":{"country":"Россия","region_with_type":"Респ Татарстан",
                "area_with_type":null,"city_with_type":"г Казань","settlement_with_type":"с Высокая Гора",
                "street_with_type":"ул Ленина","house_type":"д","house":"1","block_type":null,"block":null,
                "flat_type":"оф","flat":"7"}}}},
                {"value":"ООО Лютик","data":{"inn":"1655000000","state":{"status":"LIQUIDATED"}}}]})",
            [](TSuggestionStrings& L) { return SuggestCompanies(QStringLiteral("ООО"), L); },
            { "ООО \"Ромашка\"", "ООО Лютик" }, { "7707083893  г Казань, ул Ленина, д 1", "1655000000  " } },
    };
    for (const Case& c : cases) {
        // Each operation's query differs from the others, so every case here goes to the server
        // rather than the cache.
        reply = c.Reply;
        TSuggestionStrings list;
        ASSERT_TRUE(c.Call(list)) << c.Name;
        EXPECT_EQ(list.Lines(), c.Lines) << c.Name;
        EXPECT_EQ(SubTexts(list), c.SubTexts) << c.Name;
    }

    // The items of the last answers, field by field.
    TSuggestionStrings list;
    // Reply still holds the companies answer, so a names list with five name lines can only come
    // from the cache of the first case.
    ASSERT_TRUE(SuggestNames(QStringLiteral("Ив"), list)); // cached
    QList<int> genders;
    for (int i = 0; i < list.Count(); ++i)
        genders.append(dynamic_cast<const TNameSuggestionItem&>(*list.Objects(i)).Gender);
    // "MALE" gives 1 and "FEMALE" gives 2. The lowercase "male", the null data and the item with
    // no data all give 0, so the gender text must match exactly.
    EXPECT_EQ(genders, (QList<int> { 1, 2, 0, 0, 0 }));

    ASSERT_TRUE(SuggestRegions(QString(), QStringLiteral("Тат"), list));
    EXPECT_EQ(dynamic_cast<const TRegionSuggestionItem&>(*list.Objects(0)).Country, QStringLiteral("Россия"));

    ASSERT_TRUE(SuggestCities(QString(), QString(), QStringLiteral("М"), list));
    const auto& lesnoy = dynamic_cast<const TCitySuggestionItem&>(*list.Objects(1));
    EXPECT_EQ(lesnoy.Country, QStringLiteral("Россия"));
    // A city item's region joins region_with_type and area_with_type with ", ". For the Moscow
    // item, the null area is left out, leaving only "г Москва".
    EXPECT_EQ(lesnoy.Region, QStringLiteral("Московская обл, Одинцовский р-н"));
    EXPECT_EQ(dynamic_cast<const TCitySuggestionItem&>(*list.Objects(0)).Region, QStringLiteral("г Москва"));

    ASSERT_TRUE(SuggestStreetAddresses("", "", "", QStringLiteral("Тв"), list));
    const auto& street = dynamic_cast<const TStreetAddressSuggestionItem&>(*list.Objects(0));
    EXPECT_EQ(street.Country, QStringLiteral("Россия"));
    EXPECT_EQ(street.Region, QStringLiteral("г Москва"));
    // A street item's city joins city_with_type and settlement_with_type with ", ", giving "г
    // Москва, п Внуково".
    EXPECT_EQ(street.City, QStringLiteral("г Москва, п Внуково"));

    ASSERT_TRUE(SuggestCompanies(QStringLiteral("ООО"), list));
    const auto& company = dynamic_cast<const TCompanySuggestionItem&>(*list.Objects(0));
    EXPECT_TRUE(company.Active);
    EXPECT_EQ(company.Director, QStringLiteral("Иванов Иван Иванович"));
    EXPECT_EQ(company.DirectorPost, QStringLiteral("ГЕНЕРАЛЬНЫЙ ДИРЕКТОР"));
    EXPECT_EQ(company.INN, QStringLiteral("7707083893"));
    EXPECT_EQ(company.OGRN, QStringLiteral("1027700132195"));
    EXPECT_EQ(company.KPP, QStringLiteral("773601001"));
    EXPECT_EQ(company.OKPO, QStringLiteral("00032537"));
    EXPECT_EQ(company.Country, QStringLiteral("Россия"));
    EXPECT_EQ(company.Region, QStringLiteral("Респ Татарстан"));
    // In a company's address, city and settlement are joined by a space instead. The street adds
    // the house as "д 1" and the flat after ", ", and the null block fields add nothing.
    EXPECT_EQ(company.City, QStringLiteral("г Казань с Высокая Гора"));
    EXPECT_EQ(company.StreetAddress, QStringLiteral("ул Ленина, д 1, оф 7"));
    // The reply has no bank data, so these four fields stay empty.
    EXPECT_TRUE(
        company.RS.isEmpty() && company.Bank.isEmpty() && company.BIK.isEmpty() && company.KS.isEmpty());
    // Active follows state.status: "active" gives true, and "LIQUIDATED" gives false.
    EXPECT_FALSE(dynamic_cast<const TCompanySuggestionItem&>(*list.Objects(1)).Active);
}

TEST_F(SuggestionsWebTest, AtMostSixteenSuggestionsAreTaken)
{
    QByteArray reply = R"({"suggestions":[)";
    // This builds twenty items, {"value":"v0"} to {"value":"v19"}, joined by commas. The comma is
    // left out for i = 0, so the array stays valid JSON.
    for (int i = 0; i < 20; ++i)
        reply += (i ? "," : "") + QByteArray(R"({"value":"v)") + QByteArray::number(i) + "\"}";
    reply += "]}";
    FServer->OnRequest = [&reply](const TTestHttpRequest&) { return Json(reply); };
    TSuggestionStrings list;
    ASSERT_TRUE(SuggestEmails(QStringLiteral("a@b"), list));
    // Only the first sixteen items are kept, in the order received, so the last one kept is v15
    // and v16 to v19 are dropped.
    ASSERT_EQ(list.Count(), 16);
    EXPECT_EQ(list.Strings(15), QStringLiteral("v15"));
}

TEST_F(SuggestionsWebTest, FailuresGiveAnEmptyAnswerOnceAndALogLineWithoutTheKey)
{
    TTestHttpServer wrongHost(&FCertificates.WrongHost);
    wrongHost.OnRequest = FServer->OnRequest;
    struct Case
    {
        const char* Name;
        TTestHttpReply Reply;
        bool WrongHost;
    };
    TTestHttpReply status500 = Json(R"({"suggestions":[{"value":"x"}]})");
    // The body is valid, so only the status can make this case fail.
    status500.Status = "500 Internal Server Error";
    TTestHttpReply redirect = Json(R"({"suggestions":[{"value":"x"}]})");
    // The redirect is refused as a failure, not followed, even with a valid body.
    redirect.Status = "302 Found";
    // A well-formed answer, but longer than any real one.
    const TTestHttpReply tooLong
        = Json(R"({"suggestions":[{"value":"x"}],"pad":")" + QByteArray(3 * 1024 * 1024, 'a') + "\"}");
    // The cases cover a non-JSON body, a top-level array, a misspelled suggestions key, a bad
    // status, a redirect, an oversized body and a wrong host. Each one must give an empty list.
    const Case cases[] = {
        { "not JSON", Json("<html>suggestions</html>"), false },
        { "an array", Json(R"([{"suggestions":[]}])"), false },
        { "no suggestions", Json(R"({"sugestions":[{"value":"x"}]})"), false },
        { "status 500", status500, false },
        { "a redirect", redirect, false },
        { "too long", tooLong, false },
        { "wrong host", Json(R"({"suggestions":[{"value":"x"}]})"), true },
    };
    TTestLog log;
    int n = 0;
    for (const Case& c : cases) {
        TTestHttpServer& server = c.WrongHost ? wrongHost : *FServer;
        SetSuggestionsServiceURL(
            c.WrongHost ? QStringLiteral("https://127.0.0.1:%1").arg(server.Port()) : server.BaseUrl());
        // The handler captures c by reference; it is used only during the SuggestNames calls
        // below, while c is still alive.
        server.OnRequest = [&c](const TTestHttpRequest&) { return c.Reply; };
        // A rise in connections proves the client really connected, even where no HTTP request is
        // parsed, as in the wrong-host case.
        const int connections = server.Connections();
        // The number makes each query new, so no case is answered from the cache of the one
        // before.
        const QString query = QStringLiteral("Иванов %1").arg(++n);
        log.Clear();
        TSuggestionStrings list;
        // "old" is added first to show that a failure empties the list instead of leaving it as it
        // was.
        list.Add(QStringLiteral("old"));
        ASSERT_TRUE(SuggestNames(query, list)) << c.Name;
        EXPECT_EQ(list.Count(), 0) << c.Name;
        EXPECT_GT(server.Connections(), connections) << c.Name;
        const QStringList lines = log.Lines();
        // Exactly one error line from PostJSON must appear for each failure, matched by its
        // prefix.
        EXPECT_TRUE(
            lines.filter(QRegularExpression(QStringLiteral("^E;DaDataSuggestions.PostJSON"))).size() == 1)
            << c.Name << "\n"
            << lines.join(u'\n').toStdString();
        // Asked once per key: the failure is cached.
        const qsizetype requests = server.HttpRequests().size();
        // The same query is asked again. The request count must not grow, and the cache hit must
        // be logged.
        ASSERT_TRUE(SuggestNames(query, list)) << c.Name;
        EXPECT_EQ(server.HttpRequests().size(), requests) << c.Name;
        EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;Suggestions.CachedFound"))) << c.Name;
    }
    // The key is in no line of the log file.
    EXPECT_TRUE(log.Lines().filter(SKey).isEmpty());
    // The Authorization value starts with "Token", so that word is checked in the log as well as
    // the key itself.
    EXPECT_TRUE(log.Lines().filter(QStringLiteral("Token")).isEmpty());
}

TEST_F(SuggestionsWebTest, WithoutAnHttpsAddressNothingIsSent)
{
    // A plain HTTP server with no certificate gets the same handler, so any request that reached
    // it would be answered.
    TTestHttpServer plain;
    plain.OnRequest = FServer->OnRequest;
    // Every address below is refused: an empty one, plain http, another scheme, an extra path,
    // user info before the host, and no scheme at all.
    const QString addresses[] = {
        QString(),
        plain.BaseUrl(), // http
        QStringLiteral("ftp://127.0.0.1:%1").arg(FServer->Port()),
        FServer->BaseUrl() + QStringLiteral("/other/path"),
        QStringLiteral("https://user@127.0.0.1:%1").arg(FServer->Port()),
        QStringLiteral("127.0.0.1:%1").arg(FServer->Port()),
    };
    TTestLog log;
    int n = 0;
    for (const QString& address : addresses) {
        SetSuggestionsServiceURL(address);
        TSuggestionStrings list;
        // Each query is new, so the result cannot come from the cache. The call still returns true
        // with an empty list.
        ASSERT_TRUE(SuggestNames(QStringLiteral("Петров %1").arg(++n), list)) << address.toStdString();
        EXPECT_EQ(list.Count(), 0) << address.toStdString();
    }
    // Both servers stay at zero connections, so each address is refused before any connection is
    // made.
    EXPECT_EQ(FServer->Connections(), 0);
    EXPECT_EQ(plain.Connections(), 0);
    // One line for the run.
    EXPECT_EQ(log.Lines().filter(QStringLiteral("SuggestionsServiceURL")).size(), 1);
}
