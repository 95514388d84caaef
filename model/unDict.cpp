/*
 * Loads reference lists (person names, patronymics, countries, regions, cities, document types and
 * official organs) from files in a resource folder into tables. It also turns stored Russian names
 * into English ones for display and back. A cached accessor asks SlotDict or CacheDict for its
 * table. On a miss, that table is built by CreateFromResource*, which reads the file through
 * ReadDictResource and DictResourceLines and adds rows through Append, Fill* and Post. Every
 * cached table lives in one store under one recursive lock. FreeDictionaries empties the store,
 * and SetDictResourceRoot empties it before switching folders.
 */
#include "model/unDict.h"

#include "common/cuCsv.h"
#include "common/cuLocalization.h"
#include "common/cuTextEncoding.h"
#include "common/cuUtils.h"
#include "engine/unQelStringFields.h"
#include "generated/cuIconNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

// Outside any function with a name of its own: the resource of this static
// library has to be registered by hand.
static void InitDictResource()
{
    // Runs once, through std::call_once in ReadDictResource, before the resource folder is first
    // listed.
    Q_INIT_RESOURCE(quorvin_dict);
}

namespace {

inline constexpr TLocalizedText SDictNameCaption { u"Name", u"Наименование" };
inline constexpr TLocalizedText SDictRegionCaption { u"Region", u"Регион" };
inline constexpr TLocalizedText SDictFMSCodeCaption { u"FMS code", u"Код подразделения" };
inline constexpr TLocalizedText SDictKPPCodeCaption { u"KPP code", u"Код подразделения" };
inline constexpr TLocalizedText SDictRussianNameCaption { u"Russian name", u"Наименование" };
// The English column gets the plain caption because it is the column shown when the interface is
// in English.
inline constexpr TLocalizedText SDictEnglishNameCaption { u"Name", u"Наименование на английском" };

// Qt resource path of the built-in lists. It is used while SetDictResourceRoot has set no folder.
const QString SBuiltInRoot = QStringLiteral(":/dict");

// A dictionary created once by its accessor.
struct TDictSlot
{
    // Owned by the store. It is nullptr until its accessor first succeeds, and again after
    // FreeDictionaries.
    TDict* Dict = nullptr;
};

// A cache of dictionaries by a key text (case-sensitive, in creation order).
struct TDictCache
{
    // Searched linearly by exact key. The store owns the entries, and FreeCache frees them
    // together.
    std::vector<std::pair<QString, TDict*>> Items;
};

// Every cached dictionary. Made once and never destroyed by a static
// destructor: FreeDictionaries frees the dictionaries in their order.
//
// One lock guards every slot, both caches and the root, and is held while
// a dictionary is created: creations never run side by side, so what they
// touch outside the dictionary (the first look-up of the UI language, the
// module and access reads of an independent table) is never raced by
// another creation. It is recursive because the all-cities dictionary asks
// for the regions while it is created. A dictionary's own mutex is taken
// only after it, and no dictionary operation asks for it while holding a
// dictionary's mutex (except during a creation, which holds it already).
struct TDictStore
{
    std::recursive_mutex Mutex;
    QString Root;
    TDictSlot MaleNames;
    TDictSlot FemaleNames;
    TDictSlot MalePatronymics;
    TDictSlot FemalePatronymics;
    TDictSlot Country;
    TDictCache Regions;
    TDictCache Cities;
    TDictSlot AllCities;
    TDictSlot DocumentType;
    TDictSlot FMS;
    TDictSlot KPP;
};

TDictStore& Store()
{
    // A function-local static, so its first initialisation is thread-safe. The pointer is never
    // deleted, so the store outlives every static destructor.
    static TDictStore* store = new TDictStore;
    return *store;
}

QString ResourceRoot()
{
    TDictStore& store = Store();
    std::lock_guard<std::recursive_mutex> lock(store.Mutex);
    // An empty root stands for the built-in resource folder.
    return store.Root.isEmpty() ? SBuiltInRoot : store.Root;
}

bool OnUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // False without an application object, so code running before QCoreApplication or on another
    // thread shows no busy cursor.
    return app && QThread::currentThread() == app->thread();
}

// The busy cursor while a list loads, on the user interface thread only.
class TDictBusyCursor
{
public:
    TDictBusyCursor()
        : FShown(OnUserInterfaceThread())
    {
        if (FShown)
            BeginBusyCursor(crHourGlass);
    }
    ~TDictBusyCursor()
    {
        if (FShown)
            EndBusyCursor();
    }
    TDictBusyCursor(const TDictBusyCursor&) = delete;
    TDictBusyCursor& operator=(const TDictBusyCursor&) = delete;

private:
    bool FShown;
};

// The slot's dictionary, created by AMake under the slot's lock when there
// is none yet. A failing AMake leaves the slot empty.
template <class T, class TMake> T* SlotDict(TDictSlot& ASlot, TMake AMake)
{
    std::lock_guard<std::recursive_mutex> lock(Store().Mutex);
    // release() hands ownership to the slot. If AMake throws, the exception leaves Dict null, and
    // the next call tries again.
    if (!ASlot.Dict)
        ASlot.Dict = AMake().release();
    return static_cast<T*>(ASlot.Dict);
}

template <class T, class TMake> T* CacheDict(TDictCache& ACache, const QString& AKey, TMake AMake)
{
    std::lock_guard<std::recursive_mutex> lock(Store().Mutex);
    // Keys compare exactly: "RUS" and "rus" get separate entries.
    for (const auto& item : ACache.Items)
        if (item.first == AKey)
            return static_cast<T*>(item.second);
    TOwnedPtr<T> dict = AMake();
    // The pointer is stored before release(). If emplace_back throws, the owned pointer still
    // frees the new table and nothing is cached.
    ACache.Items.emplace_back(AKey, dict.get());
    return dict.release();
}

void FreeSlot(TDictSlot& ASlot)
{
    // The slot is cleared before the object is freed, so it never holds a freed pointer.
    FreeObject(std::exchange(ASlot.Dict, nullptr));
}

void FreeCache(TDictCache& ACache)
{
    for (auto& item : ACache.Items)
        FreeObject(item.second);
    ACache.Items.clear();
}

// "Россия" and "" read the region and city lists; other countries have none.
bool HasRussianLists(const QString& ACountry)
{
    // An empty country counts as Russian, so records without a country still get the lists.
    return ACountry.isEmpty() || ACountry == QLatin1String("RUS");
}

} // namespace

// ---------------------------------------------------------------------------
// Resources

QByteArray ReadDictResource(const QString& AResName)
{
    static std::once_flag resourceInit;
    std::call_once(resourceInit, InitDictResource);
    const QString root = ResourceRoot();
    const QDir folder(root);
    QString found;
    // Matches either the full file name or the name without its extension, ignoring case:
    // "dict_city" finds "Dict_City.csv". Entries are sorted by name, so the alphabetically first
    // match wins.
    if (!AResName.isEmpty()) {
        const QStringList entries = folder.entryList(QDir::Files, QDir::Name);
        for (const QString& entry : entries) {
            if (entry.compare(AResName, Qt::CaseInsensitive) == 0
                || QFileInfo(entry).completeBaseName().compare(AResName, Qt::CaseInsensitive) == 0) {
                found = folder.filePath(entry);
                break;
            }
        }
    }
    // An empty name, a missing file and an unopenable file all raise the same EResNotFound.
    if (found.isEmpty())
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(AResName));
    QFile file(found);
    if (!file.open(QIODevice::ReadOnly))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(AResName));
    return file.readAll();
}

QStringList DictResourceLines(const QByteArray& AData)
{
    const QString text = DecodeTextBuffer(AData, TTextEncoding::teNone, false);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype length = text.size();
    // Splits on CR, LF and CRLF. "a\r\nb\nc" gives "a", "b", "c". Empty lines in the middle are
    // kept, but a trailing break adds no empty last line.
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < length && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < length)
        lines.append(text.mid(start));
    return lines;
}

void SetDictResourceRoot(const QString& AFolder)
{
    TDictStore& store = Store();
    std::lock_guard<std::recursive_mutex> lock(store.Mutex);
    // Drops the tables loaded from the old root, so the next accessor call reads the new folder.
    // The recursive lock lets FreeDictionaries take it again.
    FreeDictionaries();
    store.Root = AFolder;
}

// ---------------------------------------------------------------------------
// TDict

void TDict::Create()
{
    TQelTable::Create();
    FImageIndex = Icon16::Dictionary;
}

void TDict::LoadFromResourceCSV(const QString& AResName)
{
    auto guard = Guard();
    TDictBusyCursor busy;
    QStringList lines = DictResourceLines(ReadDictResource(AResName));
    // The whole file is parsed first so that OrderCSVRecords can reorder the records before any
    // row is added.
    TOwnedPtr<TCSVTable> csv = New<TCSVTable>();
    csv->LoadFromStrings(lines, QLatin1Char(';'));
    lines.clear();
    std::vector<TCSVRecord*> records;
    for (TCSVRecord* record = csv->FirstRecord(); record; record = record->NextRecord())
        records.push_back(record);
    OrderCSVRecords(records);
    BeginUpdate();
    // EndUpdate(true) runs on the failing path too. A bad record rethrows, and the rows added
    // before it stay in the table.
    try {
        for (TCSVRecord* record : records)
            AddFromCSVRecord(record);
    } catch (...) {
        EndUpdate(true);
        throw;
    }
    EndUpdate(true);
}

void TDict::LoadFromResourceText(const QString& AResName)
{
    auto guard = Guard();
    TDictBusyCursor busy;
    const QStringList lines = DictResourceLines(ReadDictResource(AResName));
    for (const QString& line : lines)
        AddFromText(line);
}

void TDict::AddFromCSVRecord(TCSVRecord* ARecord)
{
    Append();
    FillFromCSVRecord(ARecord);
    Post();
}

void TDict::AddFromText(const QString& ALine)
{
    Append();
    FillFromText(ALine);
    Post();
}

bool TDict::LookUp(TQelCustomStringField* AKeyField, const QString& AKey, TQelCustomStringField* AValueField,
    QString& AValue)
{
    // AValue is cleared first, so a miss returns an empty value. An empty key is never searched.
    AValue.clear();
    if (AKey.isEmpty())
        return false;
    auto guard = Guard();
    BeginRead();
    bool found = false;
    // EndRead also runs when Locate1 or the value read throws, keeping BeginRead and EndRead
    // paired.
    try {
        found = Locate1(AKeyField, Variant(AKey));
        if (found)
            AValue = AValueField->Value();
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
    return found;
}

// ---------------------------------------------------------------------------
// The dictionary classes

void TNameDict::CreateFields()
{
    TDict::CreateFields();
    FNameField = AddStringField(QStringLiteral("Name"), GetLocalizedString(SDictNameCaption),
        { foRequired, foWidthLonger, foShowInSelectForm });
}

void TNameDict::FillFromCSVRecord(TCSVRecord* ARecord)
{
    // A name list keeps only column 0 of a CSV row.
    FNameField->SetValue(ARecord->GetValues(0));
}

void TNameDict::FillFromText(const QString& ALine)
{
    FNameField->SetValue(ALine);
}

void TCodeNameDict::CreateFields()
{
    TNameDict::CreateFields();
    FCodeField = AddStringField(QStringLiteral("Code"), QString(), { foHideByDefault });
}

void TCodeNameDict::FillFromCSVRecord(TCSVRecord* ARecord)
{
    // Code-and-name files hold the code in column 0 and the name in column 1.
    FNameField->SetValue(ARecord->GetValues(1));
    FCodeField->SetValue(ARecord->GetValues(0));
}

bool TCodeNameDict::GetCodeByName(const QString& AName, QString& ACode)
{
    return LookUp(FNameField, AName, FCodeField, ACode);
}

bool TCodeNameDict::GetNameByCode(const QString& ACode, QString& AName)
{
    return LookUp(FCodeField, ACode, FNameField, AName);
}

namespace {

// The short name the program itself writes for Russia (a citizenship, the
// country of a region or city chosen from the Russian lists); the list's
// own name is "Российская Федерация".
inline constexpr TLocalizedText SRussiaShortName { u"Russia", u"Россия" };

// The value in AToField of the first row whose AFromField is AText (exactly,
// or without regard to case and blanks around it); empty when none is.
QString NameInOtherColumn(TCodeNameDict* ADict, TQelStringField* AFromField, TQelStringField* AToField,
    const QString& AText, bool AExactly)
{
    // Only the inexact search trims. An exact search for " X" does not find "X".
    const QString text = AExactly ? AText : AText.trimmed();
    if (text.isEmpty())
        return QString();
    auto guard = ADict->Guard();
    TReadBracket read(ADict);
    QString result;
    if (AExactly) {
        // Searches from row 0, so the first exact match wins.
        const int row = AFromField->IndexOfString(text, 0);
        if (row >= 0)
            result = AToField->StringValueAt(row);
    } else {
        const int count = ADict->RecordCount();
        // The loop stops at the first case-insensitive match whose other column is non-empty. A
        // match with an empty value lets the scan go on.
        for (int row = 0; row < count && result.isEmpty(); ++row)
            if (AFromField->StringValueAt(row).compare(text, Qt::CaseInsensitive) == 0)
                result = AToField->StringValueAt(row);
    }
    read.End();
    return result;
}

} // namespace

void TBilingualNameDict::CreateFields()
{
    // Taken once, under the accessors' lock that every creation holds.
    FInEnglish = NamesInEnglish();
    TCodeNameDict::CreateFields();
    FEnglishNameField
        = AddStringField(QStringLiteral("EnglishName"), GetLocalizedString(SDictEnglishNameCaption));
}

void TBilingualNameDict::FillFromCSVRecord(TCSVRecord* ARecord)
{
    TCodeNameDict::FillFromCSVRecord(ARecord);
    const QString english = ARecord->GetValues(2);
    // A row without an English name copies the Russian one, so the English column is never empty.
    // RussianNameOf on such a name finds the same row and returns that Russian name.
    FEnglishNameField->SetValue(english.isEmpty() ? ARecord->GetValues(1) : english);
}

QString TBilingualNameDict::EnglishNameOf(const QString& ARussian)
{
    // Stored values are matched exactly. RussianNameOf trims and ignores case for displayed or
    // typed text.
    return NameInOtherColumn(this, FNameField, FEnglishNameField, ARussian, true);
}

QString TBilingualNameDict::RussianNameOf(const QString& AEnglish)
{
    return NameInOtherColumn(this, FEnglishNameField, FNameField, AEnglish, false);
}

QString TBilingualNameDict::NameToShow(const QString& AStored)
{
    // In Russian mode the stored text passes through unchanged. In English mode a name not in the
    // list also passes through unchanged.
    if (!FInEnglish)
        return AStored;
    const QString english = EnglishNameOf(AStored);
    return english.isEmpty() ? AStored : english;
}

QString TBilingualNameDict::NameToStore(const QString& AText)
{
    if (!FInEnglish)
        return AText;
    const QString russian = RussianNameOf(AText);
    return russian.isEmpty() ? AText : russian;
}

void TDocumentTypeDict::CreateFields()
{
    TBilingualNameDict::CreateFields();
    // One name column, in the interface's language.
    FEnglishNameField->SetCaption(GetLocalizedString(SDictNameCaption));
    FEnglishNameField->SetOptions({ foRequired, foWidthLonger, foShowInSelectForm });
    // In English, the Russian column is hidden and the English one becomes the display name. In
    // Russian, the English column is hidden.
    TQelStringField* hidden = FInEnglish ? FNameField : FEnglishNameField;
    hidden->SetOptions(hidden->Options() + TQelFieldOptions { foHidden });
    if (FInEnglish)
        SetDisplayNameField(FEnglishNameField);
}

void TCountryDict::CreateFields()
{
    TBilingualNameDict::CreateFields();
    if (!FInEnglish) {
        // In Russian the English column stays in the table but is hidden by default.
        FEnglishNameField->SetOptions({ foHideByDefault });
        return;
    }
    FEnglishNameField->SetOptions({ foWidthLonger, foShowInSelectForm });
    // The stored name stays searchable in the choice dialog.
    FNameField->SetCaption(GetLocalizedString(SDictRussianNameCaption));
    FNameField->SetOptions(
        FNameField->Options() + TQelFieldOptions { foHideByDefault, foForceSearchInHiddenField });
}

void TCountryDict::OrderCSVRecords(std::vector<TCSVRecord*>& ARecords)
{
    // In Russian the file order is kept.
    if (!FInEnglish)
        return;
    // Letters without case and accents: "Åland Islands" among the "A"s.
    const auto key = [](TCSVRecord* ARecord) {
        QString name = ARecord->GetValues(2);
        if (name.isEmpty())
            name = ARecord->GetValues(1);
        // NFD splits an accented letter into its base letter and a combining mark, and the marks
        // are dropped. "Åland" becomes "aland" after case folding, so it sorts among the "a"s.
        const QString decomposed = name.normalized(QString::NormalizationForm_D);
        QString plain;
        plain.reserve(decomposed.size());
        for (const QChar c : decomposed)
            if (!c.isMark())
                plain.append(c);
        return plain.toCaseFolded();
    };
    std::vector<std::pair<QString, TCSVRecord*>> keyed;
    keyed.reserve(ARecords.size());
    for (TCSVRecord* record : ARecords)
        keyed.emplace_back(key(record), record);
    // QString's operator< compares UTF-16 code units, not locale order. stable_sort keeps file
    // order for equal keys.
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        ARecords[i] = keyed[i].second;
}

QString TCountryDict::ShownNameAt(int ARow) const
{
    return (FInEnglish ? FEnglishNameField : FNameField)->StringValueAt(ARow);
}

QString TCountryDict::NameToShow(const QString& AStored)
{
    // Column(1) is the Russian short name and Column(0) the English one, so the stored "Россия"
    // shows as "Russia".
    if (FInEnglish && AStored == SRussiaShortName.Column(1))
        return SRussiaShortName.Column(0);
    return TBilingualNameDict::NameToShow(AStored);
}

QString TCountryDict::NameToStore(const QString& AText)
{
    // Typed " russia " is stored as "Россия" before the list lookup is tried.
    if (FInEnglish && AText.trimmed().compare(SRussiaShortName.Column(0), Qt::CaseInsensitive) == 0)
        return SRussiaShortName.Column(1);
    return TBilingualNameDict::NameToStore(AText);
}

TOwnedPtr<TCityByRegionDict> TCityByRegionDict::CreateFromResourceCSV(
    const QString& AResName, const QString& ARegionCode)
{
    TOwnedPtr<TCityByRegionDict> dict = TQelTable::CreateIndependent<TCityByRegionDict>();
    // Set before loading because AddFromCSVRecord filters the rows by it.
    dict->FRegionCode = ARegionCode;
    dict->LoadFromResourceCSV(AResName);
    return dict;
}

void TCityByRegionDict::AddFromCSVRecord(TCSVRecord* ARecord)
{
    // An empty region code keeps every city. Otherwise only rows whose column 0 exactly equals the
    // code are added.
    if (FRegionCode.isEmpty() || ARecord->GetValues(0) == FRegionCode)
        TNameDict::AddFromCSVRecord(ARecord);
}

void TCityByRegionDict::FillFromCSVRecord(TCSVRecord* ARecord)
{
    FNameField->SetValue(ARecord->GetValues(1));
}

void TAllCitiesDict::CreateFields()
{
    TNameDict::CreateFields();
    FRegionField = AddStringField(QStringLiteral("Region"), GetLocalizedString(SDictRegionCaption),
        { foNoSearchInVisibleField, foShowInSelectForm });
}

void TAllCitiesDict::FillFromCSVRecord(TCSVRecord* ARecord)
{
    FNameField->SetValue(ARecord->GetValues(1));
    QString region;
    // Uses the Russian region list (empty country key). It runs while AllCitiesDict holds the
    // store lock, hence the recursive mutex. A city with an unknown region code keeps an empty
    // region.
    if (RegionDict(QString())->GetNameByCode(ARecord->GetValues(0), region))
        FRegionField->SetValue(region);
}

void TOfficialOrganFMSDict::CreateFields()
{
    // Added before the inherited Name and Code fields, so this field comes first in the table.
    FFMSCodeField = AddStringField(QStringLiteral("FMSCode"), GetLocalizedString(SDictFMSCodeCaption),
        { foWidthShort, foShowInSelectForm });
    TCodeNameDict::CreateFields();
}

void TOfficialOrganFMSDict::FillFromCSVRecord(TCSVRecord* ARecord)
{
    TCodeNameDict::FillFromCSVRecord(ARecord);
    // Name and code come from columns 1 and 0. The FMS code comes from column 2.
    FFMSCodeField->SetValue(ARecord->GetValues(2));
}

bool TOfficialOrganFMSDict::GetFMSCodeByName(const QString& AName, QString& AFMSCode)
{
    return LookUp(FNameField, AName, FFMSCodeField, AFMSCode);
}

void TOfficialOrganKPPDict::CreateFields()
{
    FKPPCodeField = AddStringField(QStringLiteral("KPPCode"), GetLocalizedString(SDictKPPCodeCaption),
        { foWidthShort, foShowInSelectForm });
    TCodeNameDict::CreateFields();
}

void TOfficialOrganKPPDict::FillFromCSVRecord(TCSVRecord* ARecord)
{
    TCodeNameDict::FillFromCSVRecord(ARecord);
    // Same layout as the FMS list: the KPP code is in column 2.
    FKPPCodeField->SetValue(ARecord->GetValues(2));
}

bool TOfficialOrganKPPDict::GetKPPCodeByName(const QString& AName, QString& AKPPCode)
{
    return LookUp(FNameField, AName, FKPPCodeField, AKPPCode);
}

void TPersonNameDict::GetStartedFrom(const QString& S, QStringList& ANames)
{
    auto guard = Guard();
    const qsizetype length = S.size();
    BeginRead();
    // The rows are read in table order without moving the cursor, so no
    // busy cursor is needed on any thread.
    const int count = RecordCount();
    for (int row = 0; row < count; ++row) {
        const QString name = FNameField->StringValueAt(row);
        // An empty prefix matches every row. ANames is not cleared first, so earlier entries stay.
        if (length == 0
            || (name.size() >= length && QStringView(name).left(length).compare(S, Qt::CaseInsensitive) == 0))
            ANames.append(name);
    }
    EndRead();
}

bool TPersonNameDict::HasName(const QString& AName)
{
    if (AName.isEmpty())
        return false;
    // The casing follows the system locale's rules.
    const QLocale locale = QLocale::system();
    // The first character (a whole surrogate pair when it is one) in capitals.
    const qsizetype first = AName.at(0).isHighSurrogate() && AName.size() > 1 ? 2 : 1;
    // "ivAN" becomes "Ivan", matching the capitalised form the list is searched in.
    const QString key = locale.toUpper(AName.left(first)) + locale.toLower(AName.mid(first));
    auto guard = Guard();
    BeginRead();
    bool found = false;
    try {
        found = Locate1(FNameField, Variant(key));
        // When the exact form is missing and the key contains either of these two code points,
        // both are replaced by their counterparts and the search runs once more.
        if (!found && (key.contains(QChar(0x0451)) || key.contains(QChar(0x0401)))) {
            QString plain = key;
            plain.replace(QChar(0x0451), QChar(0x0435));
            plain.replace(QChar(0x0401), QChar(0x0415));
            found = Locate1(FNameField, Variant(plain));
        }
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
    return found;
}

// ---------------------------------------------------------------------------
// The cached accessors

TPersonNameDict* MaleNamesDict()
{
    return SlotDict<TPersonNameDict>(Store().MaleNames,
        [] { return TDict::CreateFromResourceText<TPersonNameDict>(QStringLiteral("RusMaleNames")); });
}

TPersonNameDict* FemaleNamesDict()
{
    return SlotDict<TPersonNameDict>(Store().FemaleNames,
        [] { return TDict::CreateFromResourceText<TPersonNameDict>(QStringLiteral("RusFemaleNames")); });
}

TPersonNameDict* MalePatronymicsDict()
{
    return SlotDict<TPersonNameDict>(Store().MalePatronymics,
        [] { return TDict::CreateFromResourceText<TPersonNameDict>(QStringLiteral("RusMalePatroNames")); });
}

TPersonNameDict* FemalePatronymicsDict()
{
    return SlotDict<TPersonNameDict>(Store().FemalePatronymics,
        [] { return TDict::CreateFromResourceText<TPersonNameDict>(QStringLiteral("RusFemalePatroNames")); });
}

TCountryDict* CountryDict()
{
    return SlotDict<TCountryDict>(Store().Country,
        [] { return TDict::CreateFromResourceCSV<TCountryDict>(QStringLiteral("dict_country")); });
}

bool NamesInEnglish()
{
    // The UI language is initialised on first use. Any language other than Russian counts as
    // English.
    if (Localization().ActiveLanguage() == LangNone)
        InitUILanguage();
    return Localization().ActiveLanguage() != LangRussian;
}

QString CountryNameToShow(const QString& AStored)
{
    // Empty values and Russian mode return early, so the country table is not created for them.
    return AStored.isEmpty() || !NamesInEnglish() ? AStored : CountryDict()->NameToShow(AStored);
}

QString CountryNameToStore(const QString& AText)
{
    // Blank text is checked after trimming but returned untrimmed.
    return AText.trimmed().isEmpty() || !NamesInEnglish() ? AText : CountryDict()->NameToStore(AText);
}

QString DocumentTypeNameToShow(const QString& AStored)
{
    return AStored.isEmpty() || !NamesInEnglish() ? AStored : DocumentTypeDict()->NameToShow(AStored);
}

QString DocumentTypeNameToStore(const QString& AText)
{
    return AText.trimmed().isEmpty() || !NamesInEnglish() ? AText : DocumentTypeDict()->NameToStore(AText);
}

bool IsDocumentTypeField(const TQelField* AField)
{
    // Only string fields named PassportKind or NewClientsPassportKind qualify.
    if (!dynamic_cast<const TQelCustomStringField*>(AField))
        return false;
    const QString name = AField->FieldName();
    return name == QLatin1String("PassportKind") || name == QLatin1String("NewClientsPassportKind");
}

QString FieldNameToShow(const TQelField* AField, const QString& AStored)
{
    // The country option is checked before the document-type names.
    if (AField && AField->HasOption(foIsCountry))
        return CountryNameToShow(AStored);
    return IsDocumentTypeField(AField) ? DocumentTypeNameToShow(AStored) : AStored;
}

QString FieldNameToStore(const TQelField* AField, const QString& AText)
{
    if (AField && AField->HasOption(foIsCountry))
        return CountryNameToStore(AText);
    return IsDocumentTypeField(AField) ? DocumentTypeNameToStore(AText) : AText;
}

TCodeNameDict* RegionDict(const QString& ACountry)
{
    return CacheDict<TRegionDict>(Store().Regions, ACountry, [&ACountry] {
        // Other countries get an empty, unloaded table. It is cached like the rest, so later calls
        // return the same table.
        return HasRussianLists(ACountry)
            ? TDict::CreateFromResourceCSV<TRegionDict>(QStringLiteral("dict_region"))
            : TQelTable::CreateIndependent<TRegionDict>();
    });
}

TNameDict* CityDict(const QString& ACountry, const QString& ARegionCode)
{
    return CacheDict<TCityByRegionDict>(
        Store().Cities, ACountry + QLatin1Char('-') + ARegionCode, [&ACountry, &ARegionCode] {
            return HasRussianLists(ACountry)
                ? TCityByRegionDict::CreateFromResourceCSV(QStringLiteral("dict_city"), ARegionCode)
                : TQelTable::CreateIndependent<TCityByRegionDict>();
        });
}

TAllCitiesDict* AllCitiesDict()
{
    return SlotDict<TAllCitiesDict>(Store().AllCities,
        [] { return TDict::CreateFromResourceCSV<TAllCitiesDict>(QStringLiteral("dict_city")); });
}

TDocumentTypeDict* DocumentTypeDict()
{
    return SlotDict<TDocumentTypeDict>(Store().DocumentType,
        [] { return TDict::CreateFromResourceCSV<TDocumentTypeDict>(QStringLiteral("dict_documenttype")); });
}

TOfficialOrganFMSDict* OfficialOrganFMSDict()
{
    return SlotDict<TOfficialOrganFMSDict>(Store().FMS, [] {
        return TDict::CreateFromResourceCSV<TOfficialOrganFMSDict>(QStringLiteral("dict_officialorgan_fms"));
    });
}

TOfficialOrganKPPDict* OfficialOrganKPPDict()
{
    return SlotDict<TOfficialOrganKPPDict>(Store().KPP, [] {
        return TDict::CreateFromResourceCSV<TOfficialOrganKPPDict>(QStringLiteral("dict_officialorgan_kpp"));
    });
}

void FreeDictionaries()
{
    TDictStore& store = Store();
    // Frees the tables in the store's order. The root folder is left unchanged.
    std::lock_guard<std::recursive_mutex> lock(store.Mutex);
    FreeSlot(store.MaleNames);
    FreeSlot(store.FemaleNames);
    FreeSlot(store.MalePatronymics);
    FreeSlot(store.FemalePatronymics);
    FreeSlot(store.Country);
    FreeCache(store.Regions);
    FreeCache(store.Cities);
    FreeSlot(store.AllCities);
    FreeSlot(store.DocumentType);
    FreeSlot(store.FMS);
    FreeSlot(store.KPP);
}
