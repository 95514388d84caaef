// Input suggestions: up to 16 lines offered while the user types a person's
// name, a company, an e-mail address, a country, a region, a city or a
// street address, each line with an optional item that tells more (gender,
// country and region, a company's details).
//
// Two providers: the program's built-in dictionaries (TInternalSuggestions)
// and the DaData suggestions web service (TDaDataSuggestions), chosen for
// every request from the database's general settings (CreateSuggestionsProvider).
// The web service's address is configuration (SuggestionsServiceURL); while
// it is not an https address the web provider sends nothing and answers empty.
//
// Every answer goes through one process-wide cache: the key is the kind of
// request and its texts; each key is computed once per run, an empty answer
// (a failed web request too) included. Items are shared by the cache entry
// and every list that receives them, and never change once filled.
//
// Background tasks (TSuggestionsFiller): the editors run the requests on
// the global thread pool and take the answer back on the user interface
// thread, never blocking it; a newer keystroke cancels the older task.
//
// Thread-safety: the Suggest... functions, the providers (one per thread)
// and the cache may be used from any thread; the cache and the local name
// suggestions hold the cache's one lock. TSuggestionsFiller is for the user
// interface thread. FinalizeSuggestions waits for the thread pool and frees
// the cache; main calls it once at the end, after the main window is gone.
#pragma once

#include "common/cuDateUtils.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QJsonObject;
class TCustomComEdit;

// ---------------------------------------------------------------------------
// Items

class TSuggestionItem
{
public:
    virtual ~TSuggestionItem() = default;
    virtual QString ClassName() const { return QStringLiteral("TSuggestionItem"); }

    bool Active = true;
    // The second line shown under the suggestion.
    QString SubText;
};

class TNameSuggestionItem : public TSuggestionItem
{
public:
    QString ClassName() const override { return QStringLiteral("TNameSuggestionItem"); }
    // 0 unknown, 1 male, 2 female.
    int Gender = 0;
};

class TRegionSuggestionItem : public TSuggestionItem
{
public:
    QString ClassName() const override { return QStringLiteral("TRegionSuggestionItem"); }
    QString Country;
};

class TCitySuggestionItem : public TSuggestionItem
{
public:
    QString ClassName() const override { return QStringLiteral("TCitySuggestionItem"); }
    QString Country;
    QString Region;
};

class TStreetAddressSuggestionItem : public TSuggestionItem
{
public:
    QString ClassName() const override { return QStringLiteral("TStreetAddressSuggestionItem"); }
    QString Country;
    QString Region;
    QString City;
};

class TCompanySuggestionItem : public TSuggestionItem
{
public:
    QString ClassName() const override { return QStringLiteral("TCompanySuggestionItem"); }
    QString Director;
    QString DirectorPost;
    QString INN;
    QString OGRN;
    QString KPP;
    QString OKPO;
    QString RS;
    QString Bank;
    QString BIK;
    QString KS;
    QString Country;
    QString Region;
    QString City;
    QString StreetAddress;
};

// An item once handed out: shared, never changed again.
using TSuggestionItemPtr = std::shared_ptr<const TSuggestionItem>;

// Lines of an answer, each with its item or none. Copies share the items.
class TSuggestionStrings
{
public:
    int Count() const { return int(FLines.size()); }
    const QString& Strings(int AIndex) const { return FLines.at(AIndex); }
    // The item of a line; nullptr for none or an index out of range.
    const TSuggestionItem* Objects(int AIndex) const;
    TSuggestionItemPtr ObjectPtr(int AIndex) const;
    const QStringList& Lines() const { return FLines; }

    void Add(const QString& ALine, TSuggestionItemPtr AItem = {});
    void Clear();

private:
    QStringList FLines;
    QList<TSuggestionItemPtr> FObjects;
};

// One cache entry: the answer of one key.
struct TSuggestionRequest
{
    TDateTime DateTime = 0; // when it was made
    QString Query; // the cache key
    TSuggestionStrings Items;
};

// ---------------------------------------------------------------------------
// Providers

// The base provider: answers nothing. Each public operation answers through
// the cache into Suggestions().
class TSuggestions
{
public:
    TSuggestions();
    virtual ~TSuggestions();
    virtual QString ClassName() const { return QStringLiteral("TSuggestions"); }

    // The last answer.
    const TSuggestionStrings& Suggestions() const { return FSuggestions; }
    int MaxCount() const { return FMaxCount; }

    void City(const QString& ACountry, const QString& ARegion, const QString& AQuery);
    void Company(const QString& AQuery);
    void Country(const QString& AQuery);
    void Email(const QString& AQuery);
    void Name(const QString& AQuery);
    void Region(const QString& ACountry, const QString& AQuery);
    void StreetAddress(
        const QString& ACountry, const QString& ARegion, const QString& ACity, const QString& AQuery);

    // A region or city text as this provider's requests want it (unchanged
    // in the base).
    virtual QString PrepareCity(const QString& ACity) const { return ACity; }
    virtual QString PrepareRegion(const QString& ARegion) const { return ARegion; }

protected:
    // The virtual operations, in the design's slot order; each fills AList
    // (empty in the base). ARegion and ACity come prepared.
    virtual void DoCity(
        const QString& ACountry, const QString& ARegion, const QString& AQuery, TSuggestionStrings& AList)
    {
    }
    virtual void DoCompany(const QString& AQuery, TSuggestionStrings& AList) { }
    virtual void DoCountry(const QString& AQuery, TSuggestionStrings& AList) { }
    virtual void DoEmail(const QString& AQuery, TSuggestionStrings& AList) { }
    virtual void DoName(const QString& AQuery, TSuggestionStrings& AList) { }
    virtual void DoRegion(const QString& ACountry, const QString& AQuery, TSuggestionStrings& AList) { }
    virtual void DoStreetAddress(const QString& ACountry, const QString& ARegion, const QString& ACity,
        const QString& AQuery, TSuggestionStrings& AList)
    {
    }

    TSuggestionStrings FSuggestions;
    int FMaxCount = 16;

private:
    // The cached answer of AKey, else AFill's, which is then cached.
    void Request(const QString& AKey, const std::function<void(TSuggestionStrings&)>& AFill);
};

// The built-in dictionaries: countries, regions, cities and names.
class TInternalSuggestions : public TSuggestions
{
public:
    QString ClassName() const override { return QStringLiteral("TInternalSuggestions"); }

    // Cut at the first ","; a trailing " обл" becomes " область"; a leading
    // "респ " becomes "Республика ".
    QString PrepareRegion(const QString& ARegion) const override;
    // Cut at the first "," and at the first " мкр "; a leading "г ", "село ",
    // "хутор " or "поселок " dropped.
    QString PrepareCity(const QString& ACity) const override;

protected:
    void DoCity(const QString& ACountry, const QString& ARegion, const QString& AQuery,
        TSuggestionStrings& AList) override;
    // The countries whose name starts with the query, in the dictionary's
    // order; under an English interface also those whose English name
    // does, each offered by the name it is shown by (TCountryDict).
    void DoCountry(const QString& AQuery, TSuggestionStrings& AList) override;
    // Runs entirely under the cache's lock (the first-name lists are shared).
    void DoName(const QString& AQuery, TSuggestionStrings& AList) override;
    void DoRegion(const QString& ACountry, const QString& AQuery, TSuggestionStrings& AList) override;
};

// The DaData suggestions service. The key is a secret: it goes only into
// the request's "Authorization" header, never into a log line, a message or
// a cache key.
class TDaDataSuggestions : public TSuggestions
{
public:
    explicit TDaDataSuggestions(const QString& AAPIKey);
    QString ClassName() const override { return QStringLiteral("TDaDataSuggestions"); }

    // Cut at the first ","; then the first that applies: a trailing " обл",
    // " область" or " край", or a leading "г ", "Республика " or "респ "
    // removed.
    QString PrepareRegion(const QString& ARegion) const override;
    // Cut at the first ","; a leading "г ", "село ", "хутор " or "поселок "
    // removed.
    QString PrepareCity(const QString& ACity) const override;

protected:
    void DoCity(const QString& ACountry, const QString& ARegion, const QString& AQuery,
        TSuggestionStrings& AList) override;
    void DoCompany(const QString& AQuery, TSuggestionStrings& AList) override;
    void DoCountry(const QString& AQuery, TSuggestionStrings& AList) override;
    void DoEmail(const QString& AQuery, TSuggestionStrings& AList) override;
    void DoName(const QString& AQuery, TSuggestionStrings& AList) override;
    void DoRegion(const QString& ACountry, const QString& AQuery, TSuggestionStrings& AList) override;
    void DoStreetAddress(const QString& ACountry, const QString& ARegion, const QString& ACity,
        const QString& AQuery, TSuggestionStrings& AList) override;

    // Logs "DaDataSuggestions.PostJSON" and posts the JSON text to the path
    // of the service; the reply's "suggestions" (at most 16). Any failure
    // (no https address configured, network, TLS, HTTP status, not a JSON
    // object, no "suggestions") is logged and gives an empty list; a
    // cancelled task's request raises EAbort.
    QList<QJsonObject> PostJSON(const QString& APath, const QByteArray& AJSON);

private:
    QString FAPIKey;
};

// The provider the general settings choose (SuggestionsSettings, model/unGen):
// PersonFillMethod 0 the dictionaries; 1 the dictionaries while
// DaDataUsePlenvoAPIKey is set or DaDataOwnAPIKey is empty, else the web
// service with that key; any other value (100 "Отключено") none.
std::unique_ptr<TSuggestions> CreateSuggestionsProvider();
// How many providers were made in this run (diagnostics, tests).
int SuggestionsProvidersCreated();

// Each checks its query, then makes a provider, runs one request and puts
// the answer (lines and items) into AList. False, with AList untouched, when
// the query does not qualify or there is no provider.
// At least 2 characters.
bool SuggestNames(const QString& AQuery, TSuggestionStrings& AList);
// At least 3 characters.
bool SuggestCompanies(const QString& AQuery, TSuggestionStrings& AList);
// At least 2 characters with an "@" after the first.
bool SuggestEmails(const QString& AQuery, TSuggestionStrings& AList);
// The rest: not empty after trimming.
bool SuggestCountries(const QString& AQuery, TSuggestionStrings& AList);
bool SuggestRegions(const QString& ACountry, const QString& AQuery, TSuggestionStrings& AList);
bool SuggestCities(
    const QString& ACountry, const QString& ARegion, const QString& AQuery, TSuggestionStrings& AList);
// When nothing comes and both the region and the city are given, asks once
// more without the region.
bool SuggestStreetAddresses(const QString& ACountry, const QString& ARegion, const QString& ACity,
    const QString& AQuery, TSuggestionStrings& AList);

// Waits until the global thread pool has no task left, then frees the cache
// with its entries (items still held by a list stay alive). The next request
// starts a new cache.
void FinalizeSuggestions();

// ---------------------------------------------------------------------------
// Background tasks of an editor

// What a task asks with: the editor's text and, for address parts, the
// texts of the country, region and city editors of the same address.
struct TSuggestionContext
{
    QString Text;
    QString Country;
    QString Region;
    QString City;
};

// Fills the context's address parts on the user interface thread.
using TSuggestionContextProc = std::function<void(TSuggestionContext& AContext)>;
// Runs on a pool thread: one Suggest... function for the context.
using TSuggestionRequestProc
    = std::function<bool(const TSuggestionContext& AContext, TSuggestionStrings& AList)>;

// The suggestion tasks of one combo edit. The editor calls DelayedTyping
// from the edit's OnDelayedTyping: the running task is cancelled (its web
// request aborted); while the edit has the focus a new task runs ARequest
// on the global thread pool, and its answer comes back through a queued
// call, taken only while that task is still the registered one and the edit
// has the focus: the lines replace the edit's items (Items() keeps their
// objects) and the drop-down is refilled, opened or closed. Freeing the
// filler cancels its task and never waits for it.
class TSuggestionsFiller : public QObject
{
    Q_OBJECT

public:
    TSuggestionsFiller(TCustomComEdit* AEdit, TSuggestionRequestProc ARequest,
        TSuggestionContextProc AContext = {}, QObject* AParent = nullptr);
    ~TSuggestionsFiller() override;

    void DelayedTyping();
    // Takes an answer as a finished task hands it over: while the edit has
    // the focus the lines replace its items and the drop-down is refilled,
    // opened or closed; then OnFilled.
    void Fill(const TSuggestionStrings& AList);
    // Cancels the running task and drops it.
    void Cancel();
    // Whether a task is registered (started and not yet handed over).
    bool Running() const { return bool(FFillTask); }

    // The lines now in the edit's items, with their objects.
    const TSuggestionStrings& Items() const { return FItems; }

    // After an answer was taken into the edit.
    std::function<void()> OnFilled;

    // One task, shared with the pool thread that runs it.
    struct TTask;

private:
    friend struct TSuggestionsHandOff;
    void Deliver(const std::shared_ptr<TTask>& ATask);

    QPointer<TCustomComEdit> FEdit;
    TSuggestionRequestProc FRequest;
    TSuggestionContextProc FContext;
    std::shared_ptr<TTask> FFillTask;
    TSuggestionStrings FItems;
};
