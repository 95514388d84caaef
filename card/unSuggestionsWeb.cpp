// The web provider of unSuggestions: requests to the DaData suggestions
// service and the reading of its replies.
#include "card/unSuggestions.h"

#include "common/cuLog.h"
#include "common/cuShellServices.h"
#include "common/cuSysUtils.h"
#include "common/net/cuWeb.h"
#include "engine/unQelCompositeFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <atomic>

// The cancellation flag of the suggestion task running on this thread, or
// nullptr: a request watches it and is aborted when it is set.
thread_local const std::atomic<bool>* GSuggestionsCancel = nullptr;

namespace {

// Paths of the service's suggestion endpoints. ServiceURL puts one of them on the configured host,
// replacing any path given there.
const QString SAddressPath = QStringLiteral("/suggestions/api/4_1/rs/suggest/address");
const QString SPartyPath = QStringLiteral("/suggestions/api/4_1/rs/suggest/party");
const QString SEmailPath = QStringLiteral("/suggestions/api/4_1/rs/suggest/email");
const QString SFioPath = QStringLiteral("/suggestions/api/4_1/rs/suggest/fio");

// Sent as "count" in every request body. PostJSON separately keeps at most FMaxCount of the items
// that come back.
constexpr int SuggestionsCount = 16;
// Far above any real answer of 16 suggestions: a longer reply is refused
// rather than held in memory.
constexpr qint64 MaxReplySize = 2 * 1024 * 1024;

// Set by the first refused service address so the warning is written once. exchange lets only one
// thread see false; ResetSuggestionsServiceNotice clears it.
std::atomic<bool> GNoServiceLogged { false };

// ---------------------------------------------------------------------------
// Writing JSON, members in the order given

// A JSON string (RFC 8259): quotes, backslashes and control characters
// escaped, every other character as UTF-8.
QByteArray JSONString(const QString& AText)
{
    // Built as a QString and converted to UTF-8 once at the end. A surrogate pair passes through
    // as two QChars, and toUtf8 joins them into one four-byte character.
    QString text;
    text.reserve(AText.size() + 2);
    text += QLatin1Char('"');
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case '"':
            text += QStringLiteral("\\\"");
            break;
        case '\\':
            text += QStringLiteral("\\\\");
            break;
        case '\b':
            text += QStringLiteral("\\b");
            break;
        case '\f':
            text += QStringLiteral("\\f");
            break;
        case '\n':
            text += QStringLiteral("\\n");
            break;
        case '\r':
            text += QStringLiteral("\\r");
            break;
        case '\t':
            text += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                text += QStringLiteral("\\u00")
                    + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
            else
                text += c;
        }
    }
    text += QLatin1Char('"');
    return text.toUtf8();
}

// Writes "name":value with the value already in JSON form. AName goes in unescaped, so it must
// need no escaping, as every fixed name here does. Example: Member("count", "16") gives
// "count":16.
QByteArray Member(const char* AName, const QByteArray& AValue)
{
    return '"' + QByteArray(AName) + "\":" + AValue;
}

// This overload quotes and escapes the value first: a query of a"b gives "query":"a\"b".
QByteArray Member(const char* AName, const QString& AValue)
{
    return Member(AName, JSONString(AValue));
}

// Members are joined with commas in the given order; an empty list gives {}.
QByteArray Object(const QList<QByteArray>& AMembers)
{
    return '{' + AMembers.join(',') + '}';
}

// Example: Bound("from_bound", "city") gives "from_bound":{"value":"city"}.
QByteArray Bound(const char* AName, const char* AValue)
{
    return Member(AName, Object({ Member("value", QString::fromLatin1(AValue)) }));
}

// All given members go into one location object wrapped in an array: Locations({Member("region",
// R)}) gives "locations":[{"region":"R"}].
QByteArray Locations(const QList<QByteArray>& AMembers)
{
    return Member("locations", '[' + Object(AMembers) + ']');
}

// Written as a bare JSON true, not as a string.
QByteArray RestrictValue()
{
    return Member("restrict_value", QByteArray("true"));
}

QByteArray Count()
{
    return Member("count", QByteArray::number(SuggestionsCount));
}

// ---------------------------------------------------------------------------
// Reading replies

// The value at a dotted path; empty when missing, null or not a plain value.
QString Read(const QJsonObject& AObject, const char* APath)
{
    // Starts from the whole object, and each dotted name steps one object deeper, so
    // "data.state.status" takes three steps.
    QJsonValue value(AObject);
    for (const QString& name : QString::fromLatin1(APath).split(QLatin1Char('.'))) {
        // A missing member gives an undefined value, which is not an object, so a path through an
        // absent or non-object member ends here as empty.
        if (!value.isObject())
            return QString();
        value = value.toObject().value(name);
    }
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Numbers come back as their QVariant text.
        return value.toVariant().toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, undefined, arrays and objects all read as empty, so callers cannot tell them from an
    // empty string.
    default:
        return QString();
    }
}

// The non-empty parts joined by ASeparator.
QString Join(const QString& ASeparator, const QStringList& AParts)
{
    // Example: Join(" ", {"house", "12"}) gives "house 12", and Join(" ", {"", "12"}) gives "12"
    // with no leading blank. When all parts are empty, the result is an empty string.
    QStringList parts;
    for (const QString& part : AParts)
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(ASeparator);
}

// Reads two paths and joins whichever of them are non-empty, such as the city and settlement of
// one suggestion.
QString JoinPaths(
    const QJsonObject& AObject, const QString& ASeparator, const char* APath1, const char* APath2)
{
    return Join(ASeparator, { Read(AObject, APath1), Read(AObject, APath2) });
}

// Street, house and flat of an address's "data" (APrefix "data." or
// "data.address.data.").
QString AddressText(const QJsonObject& AObject, const QByteArray& APrefix)
{
    // APrefix must end with a dot, because it is glued straight onto each name.
    auto read = [&](const char* AName) { return Read(AObject, (APrefix + AName).constData()); };
    TAddressParts parts;
    parts.Street = read("street_with_type");
    // House type and number form one part and block type and number another, and the two are
    // joined with a blank. When there is no block, only the house part remains.
    parts.House = Join(QStringLiteral(" "),
        { Join(QStringLiteral(" "), { read("house_type"), read("house") }),
            Join(QStringLiteral(" "), { read("block_type"), read("block") }) });
    parts.Flat = Join(QStringLiteral(" "), { read("flat_type"), read("flat") });
    // The final wording of street, house and flat is left to AddressPartsToText.
    return AddressPartsToText(parts);
}

// The service's address for a path; false (logged once per run) while the
// configured address is not a plain https address.
bool ServiceURL(const QString& APath, QUrl& AURL)
{
    // Read on every request, so a changed setting applies from the next call on.
    const QString configured = SuggestionsServiceURL();
    const QUrl url(configured, QUrl::StrictMode);
    const bool usable = !configured.isEmpty() && url.isValid()
        && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty()
        && url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/"))
        && !url.hasQuery() && !url.hasFragment();
    if (!usable) {
        if (!GNoServiceLogged.exchange(true))
            WriteLogWarning(QStringLiteral("DaDataSuggestions: no https address of the service is configured "
                                           "(SuggestionsServiceURL); nothing is sent"));
        return false;
    }
    AURL = url;
    // Rewrites the scheme in lower case, since the check above accepted any case.
    AURL.setScheme(QStringLiteral("https"));
    // The configured path was empty or "/", so replacing it loses nothing.
    AURL.setPath(APath);
    return true;
}

} // namespace

// Lets the next run log the missing service address again.
void ResetSuggestionsServiceNotice()
{
    GNoServiceLogged.store(false);
}

// ---------------------------------------------------------------------------
// TDaDataSuggestions

TDaDataSuggestions::TDaDataSuggestions(const QString& AAPIKey)
    : FAPIKey(AAPIKey)
{
}

// Keeps only the text before the first comma, then removes at most one affix: the first matching
// suffix, or else the first matching prefix. Example: "Краснодарский край" gives "Краснодарский"
// and "Республика Татарстан" gives "Татарстан"; a name with neither affix comes back unchanged.
QString TDaDataSuggestions::PrepareRegion(const QString& ARegion) const
{
    const qsizetype comma = ARegion.indexOf(QLatin1Char(','));
    const QString region = comma < 0 ? ARegion : ARegion.left(comma);
    for (const QString& suffix :
        { QStringLiteral(" обл"), QStringLiteral(" область"), QStringLiteral(" край") })
        if (region.endsWith(suffix))
            return region.chopped(suffix.size());
    for (const QString& prefix :
        { QStringLiteral("г "), QStringLiteral("Республика "), QStringLiteral("респ ") })
        if (region.startsWith(prefix))
            return region.mid(prefix.size());
    return region;
}

// Cuts at the first comma as PrepareRegion does, then removes at most one leading settlement word.
// Text with none of those words is returned as cut.
QString TDaDataSuggestions::PrepareCity(const QString& ACity) const
{
    const qsizetype comma = ACity.indexOf(QLatin1Char(','));
    const QString city = comma < 0 ? ACity : ACity.left(comma);
    for (const QString& prefix : { QStringLiteral("г "), QStringLiteral("село "), QStringLiteral("хутор "),
             QStringLiteral("поселок ") })
        if (city.startsWith(prefix))
            return city.mid(prefix.size());
    return city;
}

// Returns an empty list on every failure except cancellation: no usable address, a key with
// control characters, a transport error, or a reply that is not a JSON object or has no
// "suggestions".
QList<QJsonObject> TDaDataSuggestions::PostJSON(const QString& APath, const QByteArray& AJSON)
{
    WriteLog(QStringLiteral("DaDataSuggestions.PostJSON"));
    QUrl url;
    if (!ServiceURL(APath, url))
        return {};
    // A key with a line break or another control character would change
    // the request's headers.
    for (const QChar c : FAPIKey)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            WriteLogError(QStringLiteral("DaDataSuggestions.PostJSON: the API key holds control characters; "
                                         "nothing is sent"));
            return {};
        }
    QByteArray reply;
    try {
        const TWeb::THeaders headers { { "Accept", "application/json" },
            { "Content-Type", "application/json; charset=utf-8" },
            { "Authorization", "Token " + FAPIKey.toUtf8() } };
        // GSuggestionsCancel lets the transfer stop when the running task is cancelled, and
        // MaxReplySize bounds how much of the reply is held in memory.
        TWeb::Post(url.toString(), headers, AJSON, reply, GSuggestionsCancel, MaxReplySize);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("DaDataSuggestions.PostJSON"), E);
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (!document.isObject()) {
        // A parse that succeeded but produced an array is reported as "not an object" rather than
        // with the empty parse message.
        WriteLogError(QStringLiteral("DaDataSuggestions.PostJSON: the reply is not a JSON object (%1)")
                          .arg(error.error == QJsonParseError::NoError ? QStringLiteral("not an object")
                                                                       : error.errorString()));
        return {};
    }
    const QJsonObject root = document.object();
    if (!root.contains(QStringLiteral("suggestions"))) {
        WriteLogError(QStringLiteral("DaDataSuggestions.PostJSON: the reply has no \"suggestions\""));
        return {};
    }
    // A "suggestions" value that is not an array reads as an empty one and yields an empty list.
    const QJsonArray suggestions = root.value(QStringLiteral("suggestions")).toArray();
    QList<QJsonObject> result;
    // Items beyond FMaxCount are dropped. An item that is not an object is kept as an empty
    // object, and every read from it gives empty text.
    for (qsizetype i = 0; i < suggestions.size() && result.size() < FMaxCount; ++i)
        result.append(suggestions.at(i).toObject());
    return result;
}

// A region bound takes precedence over a country bound; with neither, the search is unbounded. The
// from and to bounds keep hits between the city and settlement levels.
void TDaDataSuggestions::DoCity(
    const QString& ACountry, const QString& ARegion, const QString& AQuery, TSuggestionStrings& AList)
{
    QList<QByteArray> members { Member("query", AQuery), Bound("from_bound", "city"),
        Bound("to_bound", "settlement") };
    if (!ARegion.isEmpty())
        members.append(Locations({ Member("region", ARegion) }));
    else if (!ACountry.isEmpty())
        members.append(Locations({ Member("country", ACountry) }));
    members.append(RestrictValue());
    members.append(Count());
    for (const QJsonObject& s : PostJSON(SAddressPath, Object(members))) {
        auto item = std::make_shared<TCitySuggestionItem>();
        item->Country = Read(s, "data.country");
        item->Region = JoinPaths(s, QStringLiteral(", "), "data.region_with_type", "data.area_with_type");
        item->SubText = Read(s, "unrestricted_value");
        // The shown text is city and settlement joined with a blank.
        AList.Add(JoinPaths(s, QStringLiteral(" "), "data.city_with_type", "data.settlement_with_type"),
            std::move(item));
    }
}

// No bounds and no restriction: the query is sent with only the count.
void TDaDataSuggestions::DoCompany(const QString& AQuery, TSuggestionStrings& AList)
{
    for (const QJsonObject& s : PostJSON(SPartyPath, Object({ Member("query", AQuery), Count() }))) {
        auto item = std::make_shared<TCompanySuggestionItem>();
        // True only when the status is ACTIVE in any letter case; a missing status gives false.
        item->Active
            = Read(s, "data.state.status").compare(QLatin1String("ACTIVE"), Qt::CaseInsensitive) == 0;
        item->Director = Read(s, "data.management.name");
        item->DirectorPost = Read(s, "data.management.post");
        item->INN = Read(s, "data.inn");
        item->OGRN = Read(s, "data.ogrn");
        item->KPP = Read(s, "data.kpp");
        item->OKPO = Read(s, "data.okpo");
        item->Country = Read(s, "data.address.data.country");
        item->Region = JoinPaths(s, QStringLiteral(", "), "data.address.data.region_with_type",
            "data.address.data.area_with_type");
        item->City = JoinPaths(s, QStringLiteral(" "), "data.address.data.city_with_type",
            "data.address.data.settlement_with_type");
        item->StreetAddress = AddressText(s, "data.address.data.");
        // The INN and the full address are separated by two blanks. With no INN, the text starts
        // with those blanks.
        item->SubText = item->INN + QStringLiteral("  ") + Read(s, "data.address.value");
        AList.Add(Read(s, "value"), std::move(item));
    }
}

// Setting both bounds to country keeps hits at country level. Only the text is added, with no
// item.
void TDaDataSuggestions::DoCountry(const QString& AQuery, TSuggestionStrings& AList)
{
    const QByteArray json = Object(
        { Member("query", AQuery), Bound("from_bound", "country"), Bound("to_bound", "country"), Count() });
    for (const QJsonObject& s : PostJSON(SAddressPath, json))
        AList.Add(Read(s, "value"));
}

// Only texts are added; email suggestions carry no item.
void TDaDataSuggestions::DoEmail(const QString& AQuery, TSuggestionStrings& AList)
{
    for (const QJsonObject& s : PostJSON(SEmailPath, Object({ Member("query", AQuery), Count() })))
        AList.Add(Read(s, "value"));
}

void TDaDataSuggestions::DoName(const QString& AQuery, TSuggestionStrings& AList)
{
    for (const QJsonObject& s : PostJSON(SFioPath, Object({ Member("query", AQuery), Count() }))) {
        auto item = std::make_shared<TNameSuggestionItem>();
        const QString gender = Read(s, "data.gender");
        // MALE maps to 1, FEMALE to 2, and anything else, including a missing gender, to 0.
        item->Gender = gender == QLatin1String("MALE") ? 1 : gender == QLatin1String("FEMALE") ? 2 : 0;
        item->SubText = Read(s, "value");
        // The text is copied before the call because item is moved in the same call, and reading
        // item->SubText as an argument there could come after the move.
        const QString line = item->SubText;
        AList.Add(line, std::move(item));
    }
}

// Searches from region to area level, bounded by the country when one is given.
void TDaDataSuggestions::DoRegion(const QString& ACountry, const QString& AQuery, TSuggestionStrings& AList)
{
    QList<QByteArray> members { Member("query", AQuery), Bound("from_bound", "region"),
        Bound("to_bound", "area") };
    if (!ACountry.isEmpty())
        members.append(Locations({ Member("country", ACountry) }));
    members.append(RestrictValue());
    members.append(Count());
    for (const QJsonObject& s : PostJSON(SAddressPath, Object(members))) {
        auto item = std::make_shared<TRegionSuggestionItem>();
        item->Country = Read(s, "data.country");
        item->SubText = Read(s, "value");
        // Copied before the move for the same reason as in DoName.
        const QString line = item->SubText;
        AList.Add(line, std::move(item));
    }
}

// Every given part of country, region and city goes into one location object; with none given, no
// locations member is sent. Only a lower bound, at street level, is set.
void TDaDataSuggestions::DoStreetAddress(const QString& ACountry, const QString& ARegion,
    const QString& ACity, const QString& AQuery, TSuggestionStrings& AList)
{
    QList<QByteArray> members { Member("query", AQuery), Bound("from_bound", "street") };
    QList<QByteArray> location;
    if (!ACountry.isEmpty())
        location.append(Member("country", ACountry));
    if (!ARegion.isEmpty())
        location.append(Member("region", ARegion));
    if (!ACity.isEmpty())
        location.append(Member("city", ACity));
    if (!location.isEmpty())
        members.append(Locations(location));
    members.append(RestrictValue());
    members.append(Count());
    for (const QJsonObject& s : PostJSON(SAddressPath, Object(members))) {
        auto item = std::make_shared<TStreetAddressSuggestionItem>();
        item->Country = Read(s, "data.country");
        item->Region = JoinPaths(s, QStringLiteral(", "), "data.region_with_type", "data.area_with_type");
        // City and settlement are joined here with ", ", unlike the blank DoCity uses for its
        // shown text.
        item->City = JoinPaths(s, QStringLiteral(", "), "data.city_with_type", "data.settlement_with_type");
        item->SubText = Read(s, "unrestricted_value");
        // The shown text is street, house and flat, read straight from "data.".
        AList.Add(AddressText(s, "data."), std::move(item));
    }
}
