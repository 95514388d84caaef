/*
 * Answers suggestion requests through one process-wide cache and runs an editor's suggestion tasks
 * on the global thread pool. Each public TSuggestions operation builds a tab-joined key, returns
 * the cached answer if there is one, and otherwise calls the provider's virtual Do... method and
 * caches what it fills. The built-in provider fills lists from the country, region, city and name
 * dictionaries. TSuggestionsFiller hands each task to TSuggestionsHandOff, whose two queues carry
 * it to a pool thread and carry its result back to the user interface thread through an event
 * posted to a dispatcher object. A task's atomic flag is checked before the run, during it
 * (through GSuggestionsCancel) and after it.
 */
#include "card/unSuggestions.h"

#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baEdits.h"
#include "engine/unQelStringFields.h"
#include "model/unDict.h"
#include "model/unGen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLocale>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

// The cancellation flag of the task running on this thread (see
// unSuggestionsWeb.cpp); set by the filler's tasks.
extern thread_local const std::atomic<bool>* GSuggestionsCancel;
// Lets the web provider log a missing service address again.
void ResetSuggestionsServiceNotice();

namespace {

// Region and city items always get this country, whatever ACountry the request names.
const QString SRussia = QStringLiteral("Россия");
const QString SMale = QStringLiteral(", муж.");
const QString SFemale = QStringLiteral(", жен.");

// Counts every TSuggestions constructed, since Run makes a new provider for each call.
std::atomic<int> GProvidersCreated { 0 };

// ---------------------------------------------------------------------------
// The cache

std::recursive_mutex& CacheLock()
{
    // Recursive, so a thread that already holds the lock can take it again without deadlocking.
    static std::recursive_mutex lock;
    return lock;
}

struct TSuggestionsCache
{
    std::vector<std::unique_ptr<TSuggestionRequest>> Entries; // oldest first
    QHash<QString, const TSuggestionRequest*> Index; // key -> its entry
};

// Under CacheLock().
std::unique_ptr<TSuggestionsCache>& Cache()
{
    // Made on first use and made again after FinalizeSuggestions has moved the old cache out;
    // callers must hold CacheLock().
    static std::unique_ptr<TSuggestionsCache> cache;
    if (!cache)
        cache = std::make_unique<TSuggestionsCache>();
    return cache;
}

// The kind and the texts separated by tabs, so JoinKey("Region", {"Россия", "мос"}) gives
// "Region\tРоссия\tмос" and each field stays distinct from its neighbours.
QString JoinKey(const QString& AKind, std::initializer_list<QString> ATexts)
{
    QString key = AKind;
    for (const QString& text : ATexts) {
        key += QLatin1Char('\t');
        key += text;
    }
    return key;
}

// ---------------------------------------------------------------------------
// Texts

// Lower case by the user locale's rules. Linguistic casing differs from
// the default Unicode casing only for Turkish, Azerbaijani and Lithuanian,
// so every other locale takes the fast path.
class TLowerCase
{
public:
    // The system locale is read once per instance, so each operation makes one TLowerCase and
    // reuses it for every row.
    TLowerCase()
        : FLocale(QLocale::system())
    {
        const QLocale::Language language = FLocale.language();
        FLinguistic = language == QLocale::Turkish || language == QLocale::Azerbaijani
            || language == QLocale::Lithuanian;
    }
    QString operator()(const QString& AText) const
    {
        return FLinguistic ? FLocale.toLower(AText) : AText.toLower();
    }

private:
    QLocale FLocale;
    bool FLinguistic = false;
};

QString CutAt(const QString& AText, const QString& ADelimiter)
{
    const qsizetype at = AText.indexOf(ADelimiter);
    // With no delimiter the whole text is kept.
    return at < 0 ? AText : AText.left(at);
}

// The first letter upper-cased (by the locale), the rest unchanged.
QString FirstUpper(const QString& AText)
{
    if (AText.isEmpty())
        return AText;
    // A high surrogate with a following unit is a pair, so two code units are upper-cased
    // together; otherwise only the first unit is.
    const qsizetype first = AText.at(0).isHighSurrogate() && AText.size() > 1 ? 2 : 1;
    return QLocale::system().toUpper(AText.left(first)) + AText.mid(first);
}

// The names of a dictionary that start with AQuery, then those that hold it
// at a later position (both on lower-cased texts), in dictionary order,
// until AList holds AMax lines. AAdd adds one line for a record's row.
void TwoPasses(TNameDict* ADict, const QString& AQuery, const TSuggestionStrings& AList, int AMax,
    const std::function<void(int ARow, const QString& AName)>& AAdd)
{
    // A missing dictionary, or a list that is already full, adds nothing.
    if (!ADict || AList.Count() >= AMax)
        return;
    const TLowerCase lower;
    const QString query = lower(AQuery);
    auto guard = ADict->Guard();
    ADict->BeginRead();
    try {
        const int count = ADict->RecordCount();
        TQelStringField* names = ADict->NameField();
        // Rows whose match lies past the start are held back so that prefix matches come first;
        // with query "мос", "Москва" is added at once and "Подмосковье" waits for the second loop.
        std::vector<int> later;
        for (int row = 0; row < count && AList.Count() < AMax; ++row) {
            const QString name = names->StringValueAt(row);
            const qsizetype at = lower(name).indexOf(query);
            if (at == 0)
                AAdd(row, name);
            else if (at > 0 && int(later.size()) < AMax)
                later.push_back(row);
        }
        for (size_t i = 0; i < later.size() && AList.Count() < AMax; ++i)
            AAdd(later[i], names->StringValueAt(later[i]));
    } catch (...) {
        // Closes the read before rethrowing, so every BeginRead is paired with an EndRead even on
        // failure.
        ADict->EndRead();
        throw;
    }
    ADict->EndRead();
}

QString CountryCode(const QString& ACountry)
{
    QString code;
    // Gives an empty code when the name is unknown, because the lookup result is ignored.
    CountryDict()->GetCodeByName(ACountry, code);
    return code;
}

} // namespace

// ---------------------------------------------------------------------------
// TSuggestionStrings

const TSuggestionItem* TSuggestionStrings::Objects(int AIndex) const
{
    // Bounds-checked, so a bad index yields nullptr instead of failing.
    return AIndex >= 0 && AIndex < FObjects.size() ? FObjects.at(AIndex).get() : nullptr;
}

TSuggestionItemPtr TSuggestionStrings::ObjectPtr(int AIndex) const
{
    return AIndex >= 0 && AIndex < FObjects.size() ? FObjects.at(AIndex) : TSuggestionItemPtr();
}

void TSuggestionStrings::Add(const QString& ALine, TSuggestionItemPtr AItem)
{
    // Lines and objects are appended together, so index i of one always pairs with index i of the
    // other; a line without an item gets an empty pointer.
    FLines.append(ALine);
    FObjects.append(std::move(AItem));
}

void TSuggestionStrings::Clear()
{
    FLines.clear();
    FObjects.clear();
}

// ---------------------------------------------------------------------------
// TSuggestions

TSuggestions::TSuggestions()
{
    GProvidersCreated.fetch_add(1);
}

TSuggestions::~TSuggestions() = default;

void TSuggestions::Request(const QString& AKey, const std::function<void(TSuggestionStrings&)>& AFill)
{
    {
        std::lock_guard<std::recursive_mutex> lock(CacheLock());
        // A hit copies the list, and the copy shares the cached items.
        if (const TSuggestionRequest* hit = Cache()->Index.value(AKey)) {
            WriteLog(QStringLiteral("Suggestions.CachedFound"));
            FSuggestions = hit->Items;
            return;
        }
    }
    // Filled outside the lock, so other keys go on meanwhile; visible to
    // other threads only once complete.
    auto entry = std::make_unique<TSuggestionRequest>();
    entry->DateTime = Now();
    entry->Query = AKey;
    // The provider's work runs without the lock.
    AFill(entry->Items);
    std::lock_guard<std::recursive_mutex> lock(CacheLock());
    TSuggestionsCache& cache = *Cache();
    // Another thread may have answered the same key meanwhile: the first
    // answer stays the one of the run.
    if (const TSuggestionRequest* first = cache.Index.value(AKey)) {
        FSuggestions = first->Items;
        return;
    }
    FSuggestions = entry->Items;
    // The index points into the entry that Entries owns; moving the unique_ptr afterwards leaves
    // that address valid.
    cache.Index.insert(AKey, entry.get());
    cache.Entries.push_back(std::move(entry));
}

void TSuggestions::City(const QString& ACountry, const QString& ARegion, const QString& AQuery)
{
    // The key holds the raw region; PrepareRegion runs only on a cache miss, inside the fill.
    Request(JoinKey(QStringLiteral("City"), { ACountry, ARegion, AQuery }), [&](TSuggestionStrings& AList) {
        const QString region = PrepareRegion(ARegion);
        DoCity(ACountry, region, AQuery, AList);
    });
}

void TSuggestions::Company(const QString& AQuery)
{
    Request(JoinKey(QStringLiteral("Company"), { AQuery }),
        [&](TSuggestionStrings& AList) { DoCompany(AQuery, AList); });
}

void TSuggestions::Country(const QString& AQuery)
{
    Request(JoinKey(QStringLiteral("Country"), { AQuery }),
        [&](TSuggestionStrings& AList) { DoCountry(AQuery, AList); });
}

void TSuggestions::Email(const QString& AQuery)
{
    Request(JoinKey(QStringLiteral("Email"), { AQuery }),
        [&](TSuggestionStrings& AList) { DoEmail(AQuery, AList); });
}

void TSuggestions::Name(const QString& AQuery)
{
    Request(JoinKey(QStringLiteral("Name"), { AQuery }),
        [&](TSuggestionStrings& AList) { DoName(AQuery, AList); });
}

void TSuggestions::Region(const QString& ACountry, const QString& AQuery)
{
    Request(JoinKey(QStringLiteral("Region"), { ACountry, AQuery }),
        [&](TSuggestionStrings& AList) { DoRegion(ACountry, AQuery, AList); });
}

void TSuggestions::StreetAddress(
    const QString& ACountry, const QString& ARegion, const QString& ACity, const QString& AQuery)
{
    // The raw region and city go into the key; both are prepared only when the answer is computed.
    Request(JoinKey(QStringLiteral("StreetAddress"), { ACountry, ARegion, ACity, AQuery }),
        [&](TSuggestionStrings& AList) {
            const QString region = PrepareRegion(ARegion);
            const QString city = PrepareCity(ACity);
            DoStreetAddress(ACountry, region, city, AQuery, AList);
        });
}

// ---------------------------------------------------------------------------
// TInternalSuggestions

QString TInternalSuggestions::PrepareRegion(const QString& ARegion) const
{
    QString region = CutAt(ARegion, QStringLiteral(","));
    // chopped(4) removes exactly " обл". Both rules may apply to one text, so "респ Алтай обл"
    // becomes "Республика Алтай область".
    if (region.endsWith(QStringLiteral(" обл")))
        region = region.chopped(4) + QStringLiteral(" область");
    if (region.startsWith(QStringLiteral("респ ")))
        region = QStringLiteral("Республика ") + region.mid(5);
    return region;
}

QString TInternalSuggestions::PrepareCity(const QString& ACity) const
{
    // Cut at "," first, then at " мкр ", so "г Казань мкр Азино" becomes "г Казань" and then
    // "Казань" below.
    QString city = CutAt(CutAt(ACity, QStringLiteral(",")), QStringLiteral(" мкр "));
    for (const QString& prefix : { QStringLiteral("г "), QStringLiteral("село "), QStringLiteral("хутор "),
             QStringLiteral("поселок ") }) {
        // Only the first prefix that matches is dropped.
        if (city.startsWith(prefix))
            return city.mid(prefix.size());
    }
    return city;
}

void TInternalSuggestions::DoCountry(const QString& AQuery, TSuggestionStrings& AList)
{
    TCountryDict* countries = CountryDict();
    const TLowerCase lower;
    const QString query = lower(AQuery);
    auto guard = countries->Guard();
    // Unlike TwoPasses, this read has no exception handler around it before EndRead.
    countries->BeginRead();
    // Under English a row is offered by its English name, found by that
    // name or by its Russian one; the editor stores the Russian name.
    const bool english = countries->InEnglish();
    const int count = countries->RecordCount();
    for (int row = 0; row < count && AList.Count() < FMaxCount; ++row) {
        const QString name = countries->NameField()->StringValueAt(row);
        const QString shown = english ? countries->ShownNameAt(row) : name;
        // Matches are prefix-only. The Russian name is tested under either language, the shown
        // English name only under English.
        if (lower(name).startsWith(query) || (english && lower(shown).startsWith(query)))
            AList.Add(shown);
    }
    countries->EndRead();
}

void TInternalSuggestions::DoRegion(const QString& ACountry, const QString& AQuery, TSuggestionStrings& AList)
{
    // An unknown country gives an empty code; TwoPasses adds nothing when RegionDict returns no
    // dictionary.
    TCodeNameDict* regions = RegionDict(CountryCode(ACountry));
    TwoPasses(regions, AQuery, AList, FMaxCount, [&AList](int, const QString& AName) {
        auto item = std::make_shared<TRegionSuggestionItem>();
        item->Country = SRussia;
        item->SubText = SRussia + QStringLiteral(", ") + AName;
        AList.Add(AName, std::move(item));
    });
}

void TInternalSuggestions::DoCity(
    const QString& ACountry, const QString& ARegion, const QString& AQuery, TSuggestionStrings& AList)
{
    const QString countryCode = CountryCode(ACountry);
    QString regionCode;
    // If the region name resolves to a code, that region's city list is searched; otherwise the
    // list of all cities is searched.
    const bool byRegion = RegionDict(countryCode)->GetCodeByName(ARegion, regionCode);
    TNameDict* cities = byRegion ? CityDict(countryCode, regionCode) : AllCitiesDict();
    // Set only for the all-cities list, which is the one that carries a region column per row.
    TAllCitiesDict* all = byRegion ? nullptr : static_cast<TAllCitiesDict*>(cities);
    TwoPasses(cities, AQuery, AList, FMaxCount, [&](int ARow, const QString& AName) {
        auto item = std::make_shared<TCitySuggestionItem>();
        item->Country = SRussia;
        // From the all-cities list each row reports its own region; from a region's list every row
        // takes the prepared ARegion.
        item->Region = all ? all->RegionField()->StringValueAt(ARow) : ARegion;
        item->SubText = SRussia + QStringLiteral(", ") + item->Region;
        AList.Add(AName, std::move(item));
    });
}

void TInternalSuggestions::DoName(const QString& AQuery, TSuggestionStrings& AList)
{
    // Held for the whole fill, so this thread has sole access to the shared name dictionaries.
    std::lock_guard<std::recursive_mutex> lock(CacheLock());

    // Surname, first name and patronymic, each with a capital letter.
    QString text = AQuery.trimmed();
    // Collapses runs of spaces, so "иванов   пётр" splits into exactly two words.
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    const QStringList words = text.split(QLatin1Char(' '));
    // Missing words come back empty from value(), so a one-word query leaves the first name and
    // patronymic empty.
    const QString surname = FirstUpper(words.value(0));
    const QString firstName = FirstUpper(words.value(1));
    const QString patronymic = FirstUpper(words.value(2));

    // The gender by the surname's ending.
    enum { gUnknown, gMale, gFemale } gender = gUnknown;
    const QString lowerSurname = TLowerCase()(surname);
    // Only surnames ending in these letters get a gender; the two ending sets cannot both match
    // one surname.
    for (const char16_t* ending : { u"ов", u"ин", u"кий" })
        if (lowerSurname.endsWith(QString::fromUtf16(ending)))
            gender = gMale;
    for (const char16_t* ending : { u"ова", u"ина", u"кая" })
        if (lowerSurname.endsWith(QString::fromUtf16(ending)))
            gender = gFemale;

    // Each call adds AHead followed by every name the dictionary returns for APrefix, stopping
    // once FMaxCount lines are in the list. Gender 1 gets the male suffix, and any other value
    // gets the female one.
    auto addNames = [&](TPersonNameDict* ADict, const QString& APrefix, const QString& AHead, int AGender) {
        if (AList.Count() >= FMaxCount)
            return;
        QStringList names;
        ADict->GetStartedFrom(APrefix, names);
        for (const QString& name : names) {
            if (AList.Count() >= FMaxCount)
                break;
            const QString line = AHead + name;
            auto item = std::make_shared<TNameSuggestionItem>();
            item->Gender = AGender;
            item->SubText = line + (AGender == 1 ? SMale : SFemale);
            AList.Add(line, std::move(item));
        }
    };

    if (!patronymic.isEmpty()) {
        // The first name may tell the gender; then the patronymics.
        if (gender == gUnknown) {
            // A first name found in only one of the two lists decides the gender; one found in
            // both or in neither leaves it unknown.
            const bool male = MaleNamesDict()->HasName(firstName);
            const bool female = FemaleNamesDict()->HasName(firstName);
            if (male && !female)
                gender = gMale;
            else if (female && !male)
                gender = gFemale;
        }
        const QString head = surname + QLatin1Char(' ') + firstName + QLatin1Char(' ');
        // An unknown gender offers both sets, male first.
        if (gender != gFemale)
            addNames(MalePatronymicsDict(), patronymic, head, 1);
        if (gender != gMale)
            addNames(FemalePatronymicsDict(), patronymic, head, 2);
    } else if (gender != gUnknown || !firstName.isEmpty() || AQuery.endsWith(QLatin1Char(' '))) {
        // The first names.
        const QString head = surname + QLatin1Char(' ');
        if (gender != gFemale)
            addNames(MaleNamesDict(), firstName, head, 1);
        if (gender != gMale)
            addNames(FemaleNamesDict(), firstName, head, 2);
    }
}

// ---------------------------------------------------------------------------
// The provider and the functions

int SuggestionsProvidersCreated()
{
    return GProvidersCreated.load();
}

std::unique_ptr<TSuggestions> CreateSuggestionsProvider()
{
    const TSuggestionsSettings settings = SuggestionsSettings();
    switch (settings.PersonFillMethod) {
    case 0:
        return std::make_unique<TInternalSuggestions>();
    case 1:
        // Case 1 falls back to the dictionaries unless an own key is given and the other key
        // setting is off.
        if (settings.DaDataUsePlenvoAPIKey || settings.DaDataOwnAPIKey.isEmpty())
            return std::make_unique<TInternalSuggestions>();
        return std::make_unique<TDaDataSuggestions>(settings.DaDataOwnAPIKey);
    default:
        return nullptr;
    }
}

namespace {

bool Run(TSuggestionStrings& AList, const std::function<void(TSuggestions&)>& ARequest)
{
    // A new provider for every call, so each call re-reads the settings.
    std::unique_ptr<TSuggestions> provider = CreateSuggestionsProvider();
    if (!provider)
        return false;
    ARequest(*provider);
    // Copies the lines; the items stay shared with the cache.
    AList = provider->Suggestions();
    return true;
}

bool NotBlank(const QString& AQuery)
{
    return !AQuery.trimmed().isEmpty();
}

} // namespace

bool SuggestNames(const QString& AQuery, TSuggestionStrings& AList)
{
    if (AQuery.size() < 2)
        return false;
    return Run(AList, [&](TSuggestions& AProvider) { AProvider.Name(AQuery); });
}

bool SuggestCompanies(const QString& AQuery, TSuggestionStrings& AList)
{
    if (AQuery.size() < 3)
        return false;
    return Run(AList, [&](TSuggestions& AProvider) { AProvider.Company(AQuery); });
}

bool SuggestEmails(const QString& AQuery, TSuggestionStrings& AList)
{
    // Rejects a query with no "@" or with "@" first; "a@" passes.
    if (AQuery.size() < 2 || AQuery.indexOf(QLatin1Char('@')) < 1)
        return false;
    return Run(AList, [&](TSuggestions& AProvider) { AProvider.Email(AQuery); });
}

bool SuggestCountries(const QString& AQuery, TSuggestionStrings& AList)
{
    if (!NotBlank(AQuery))
        return false;
    return Run(AList, [&](TSuggestions& AProvider) { AProvider.Country(AQuery); });
}

bool SuggestRegions(const QString& ACountry, const QString& AQuery, TSuggestionStrings& AList)
{
    if (!NotBlank(AQuery))
        return false;
    return Run(AList, [&](TSuggestions& AProvider) { AProvider.Region(ACountry, AQuery); });
}

bool SuggestCities(
    const QString& ACountry, const QString& ARegion, const QString& AQuery, TSuggestionStrings& AList)
{
    if (!NotBlank(AQuery))
        return false;
    return Run(AList, [&](TSuggestions& AProvider) { AProvider.City(ACountry, ARegion, AQuery); });
}

bool SuggestStreetAddresses(const QString& ACountry, const QString& ARegion, const QString& ACity,
    const QString& AQuery, TSuggestionStrings& AList)
{
    if (!NotBlank(AQuery))
        return false;
    return Run(AList, [&](TSuggestions& AProvider) {
        AProvider.StreetAddress(ACountry, ARegion, ACity, AQuery);
        // The retry without the region has its own cache key, so both answers are cached
        // separately.
        if (AProvider.Suggestions().Count() == 0 && !ACity.isEmpty() && !ARegion.isEmpty())
            AProvider.StreetAddress(ACountry, QString(), ACity, AQuery);
    });
}

void FinalizeSuggestions()
{
    // Waits first, so no pool task is still inside the cache or a dictionary when the cache is
    // freed.
    QThreadPool::globalInstance()->waitForDone();
    std::unique_ptr<TSuggestionsCache> cache;
    {
        std::lock_guard<std::recursive_mutex> lock(CacheLock());
        // Moved out under the lock and destroyed outside it; the next Cache() call starts an empty
        // cache.
        cache = std::move(Cache());
    }
    cache.reset();
    // Lets the web provider log a missing service address again after a restart.
    ResetSuggestionsServiceNotice();
}

// ---------------------------------------------------------------------------
// TSuggestionsFiller

// One task. Everything but the flag is handed between the threads under
// the hand-over lock: the user interface thread fills the request before it
// queues the task, the pool thread fills the result before it queues the
// answer. The flag is set on the user interface thread and read anywhere.
struct TSuggestionsFiller::TTask
{
    std::atomic<bool> Cancelled { false };
    // Cleared by Cancel, so DeliverAnswers skips a task whose filler is gone.
    TSuggestionsFiller* Owner = nullptr; // read on the user interface thread only
    TSuggestionRequestProc Request;
    TSuggestionContext Context;
    TSuggestionStrings Result;
};

// The two queues between the user interface thread and the pool, and the
// object on the user interface thread that takes the answers.
struct TSuggestionsHandOff
{
    using TTaskPtr = std::shared_ptr<TSuggestionsFiller::TTask>;

    class TDispatcher : public QObject
    {
    public:
        // Clears the shared pointer under the hand-over lock, so a pool thread never posts to a
        // destroyed dispatcher.
        ~TDispatcher() override
        {
            std::lock_guard<std::mutex> lock(Lock);
            if (Dispatcher == this)
                Dispatcher = nullptr;
        }

    protected:
        void customEvent(QEvent*) override { DeliverAnswers(); }
    };

    static inline std::mutex Lock;
    static inline std::deque<TTaskPtr> ToRun;
    static inline std::deque<TTaskPtr> ToDeliver;
    // Made lazily by the first Start that finds an application object; while it is null, finished
    // answers are dropped.
    static inline QObject* Dispatcher = nullptr; // a child of the application object

    // User interface thread.
    static void Start(const TTaskPtr& ATask)
    {
        {
            std::lock_guard<std::mutex> lock(Lock);
            if (!Dispatcher && QCoreApplication::instance()) {
                Dispatcher = new TDispatcher;
                Dispatcher->setParent(QCoreApplication::instance());
            }
            ToRun.push_back(ATask);
        }
        // One pool job per queued task. A job takes whatever task is oldest, not necessarily the
        // one it was started for, but the counts match.
        QThreadPool::globalInstance()->start(&RunTask);
    }

    // A pool thread: runs the oldest queued task.
    static void RunTask()
    {
        TTaskPtr task;
        {
            std::lock_guard<std::mutex> lock(Lock);
            if (ToRun.empty())
                return;
            task = std::move(ToRun.front());
            ToRun.pop_front();
        }
        // A task cancelled while still queued never runs.
        if (task->Cancelled.load())
            return;
        const std::atomic<bool>* saved = GSuggestionsCancel;
        // The previous value is saved and restored on every exit path, because pool threads are
        // reused.
        GSuggestionsCancel = &task->Cancelled;
        try {
            task->Request(task->Context, task->Result);
        } catch (const EAbort&) {
            // An aborted request ends silently; other std::exception failures are logged and give
            // no answer.
            GSuggestionsCancel = saved;
            return;
        } catch (const std::exception& E) {
            GSuggestionsCancel = saved;
            WriteLogException(QStringLiteral("Suggestions.Task"), E);
            return;
        }
        GSuggestionsCancel = saved;
        // Cancelled during the run: the result is discarded instead of queued.
        if (task->Cancelled.load())
            return;
        QObject* dispatcher = nullptr;
        {
            std::lock_guard<std::mutex> lock(Lock);
            dispatcher = Dispatcher;
            if (dispatcher)
                ToDeliver.push_back(std::move(task));
        }
        // Queued, never waited for.
        if (dispatcher)
            QCoreApplication::postEvent(dispatcher, new QEvent(QEvent::User));
    }

    // User interface thread.
    static void DeliverAnswers()
    {
        std::deque<TTaskPtr> ready;
        {
            std::lock_guard<std::mutex> lock(Lock);
            // Swapped out so Deliver runs without the non-recursive lock, since Fill and OnFilled
            // may start a new task, which takes that lock.
            ready.swap(ToDeliver);
        }
        for (const TTaskPtr& task : ready)
            if (!task->Cancelled.load() && task->Owner)
                RunGuarded([&task] { task->Owner->Deliver(task); });
    }
};

TSuggestionsFiller::TSuggestionsFiller(
    TCustomComEdit* AEdit, TSuggestionRequestProc ARequest, TSuggestionContextProc AContext, QObject* AParent)
    : QObject(AParent)
    , FEdit(AEdit)
    , FRequest(std::move(ARequest))
    , FContext(std::move(AContext))
{
}

TSuggestionsFiller::~TSuggestionsFiller()
{
    // Only cancels; the pool's reference keeps the task alive until its run ends.
    Cancel();
}

void TSuggestionsFiller::Cancel()
{
    if (FFillTask) {
        // The flag is set before the filler drops its reference, so a running request can see it
        // and abort.
        FFillTask->Cancelled.store(true);
        FFillTask->Owner = nullptr;
        FFillTask.reset();
    }
}

void TSuggestionsFiller::DelayedTyping()
{
    // Any older task is cancelled first, even when no new one starts because the edit lost focus.
    Cancel();
    if (!FEdit || !FEdit->hasFocus() || !FRequest)
        return;
    auto task = std::make_shared<TTask>();
    task->Owner = this;
    task->Request = FRequest;
    task->Context.Text = FEdit->Text();
    // The address parts are read here on the user interface thread; the pool thread reads only the
    // copied context.
    if (FContext)
        FContext(task->Context);
    FFillTask = task;
    TSuggestionsHandOff::Start(task);
}

void TSuggestionsFiller::Deliver(const std::shared_ptr<TTask>& ATask)
{
    // An answer from a task that is no longer registered is ignored.
    if (FFillTask != ATask)
        return;
    FFillTask.reset();
    Fill(ATask->Result);
}

void TSuggestionsFiller::Fill(const TSuggestionStrings& AList)
{
    if (!FEdit || !FEdit->hasFocus())
        return;
    FItems = AList;
    FEdit->SetItems(FItems.Lines());
    // The drop-down opens only for a non-empty text with at least one line; otherwise an open
    // drop-down is closed.
    if (!FEdit->Text().isEmpty() && FItems.Count() > 0) {
        if (FEdit->DroppedDown())
            FEdit->RefillPopup();
        else
            FEdit->SetDroppedDown(true);
    } else if (FEdit->DroppedDown()) {
        FEdit->CloseUp(false);
    }
    if (OnFilled)
        OnFilled();
}
