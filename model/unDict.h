// The built-in dictionaries: the program's reference lists (countries,
// Russian regions and their cities, identity document types, issuing
// authorities, border checkpoints, Russian first names and patronymics),
// each turned into a small read-only independent table on first use and
// kept until FreeDictionaries.
//
// Resources: each list is a file of the Qt resource "quorvin_dict" of this
// library (":/dict"), found by name without regard to case. Separated lists
// are UTF-8 with a byte-order mark, ";"-separated, CR LF; name lists are one
// name a line; text without a byte-order mark is read as Windows-1251.
// Tests point SetDictResourceRoot at a folder of their own.
//
// Thread-safety: the accessors may be called from any thread. They share
// one lock under which each creates its dictionary once (so creations never
// run side by side; a creation that fails caches nothing and raises again on
// the next call). Every lookup of a dictionary holds the dictionary's own
// mutex; code that reads a dictionary's records itself holds Guard() for as
// long as it reads. Lock order: the accessors' lock, then a dictionary's
// mutex; no dictionary operation calls an accessor while it holds its mutex,
// except the all-cities dictionary asking for the regions of "" while it is
// created (under the accessors' lock already). So a caller must not call an
// accessor while it holds a Guard(): take the dictionaries first, then
// guard one at a time. The busy cursor is shown only
// when a dictionary is created on the user interface thread.
// SetDictResourceRoot and FreeDictionaries must not run while another thread
// still uses a dictionary it got before.
#pragma once

#include "common/cuSysUtils.h"
#include "engine/unQelTable.h"

#include <QStringList>
#include <mutex>
#include <vector>

class TCSVRecord;
class TQelField;

// A resource that does not exist.
QUORVIN_DECLARE_EXCEPTION(EResNotFound, Exception)

// The base of the dictionaries: an independent table filled from a resource.
class TDict : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TDict"); }

    // An independent table of class T filled from a separated list: every
    // record through AddFromCSVRecord, inside one update bracket. Raises
    // EResNotFound when there is no such resource.
    template <class T> static TOwnedPtr<T> CreateFromResourceCSV(const QString& AResName)
    {
        TOwnedPtr<T> dict = TQelTable::CreateIndependent<T>();
        static_cast<TDict*>(dict.get())->LoadFromResourceCSV(AResName);
        return dict;
    }
    // The same from a name list: every line through AddFromText, without an
    // update bracket.
    template <class T> static TOwnedPtr<T> CreateFromResourceText(const QString& AResName)
    {
        TOwnedPtr<T> dict = TQelTable::CreateIndependent<T>();
        static_cast<TDict*>(dict.get())->LoadFromResourceText(AResName);
        return dict;
    }

    // Holds the dictionary's mutex for the scope of the returned lock.
    std::unique_lock<std::recursive_mutex> Guard() const
    {
        return std::unique_lock<std::recursive_mutex>(FMutex);
    }

    // The virtual operations, in the design's slot order.
    // Append; FillFromCSVRecord; Post.
    virtual void AddFromCSVRecord(TCSVRecord* ARecord);
    // Append; FillFromText; Post.
    virtual void AddFromText(const QString& ALine);
    // Sets the current record's values from the columns (column 0 first; a
    // missing column reads as the empty text).
    virtual void FillFromCSVRecord(TCSVRecord* ARecord) { }
    virtual void FillFromText(const QString& ALine) { }
    // The order in which the records of a separated list are added (the
    // list's own order here).
    virtual void OrderCSVRecords(std::vector<TCSVRecord*>& ARecords) { }

protected:
    TDict() = default;
    // The virtual constructor: image 4.
    void Create() override;

    void LoadFromResourceCSV(const QString& AResName);
    void LoadFromResourceText(const QString& AResName);
    // Answers False at once for an empty AKey; otherwise, inside a read
    // bracket, locates the first record whose AKeyField is AKey and gives
    // its AValueField. AValue is cleared first.
    bool LookUp(TQelCustomStringField* AKeyField, const QString& AKey, TQelCustomStringField* AValueField,
        QString& AValue);

    mutable std::recursive_mutex FMutex;
};

// A dictionary of names: field "Name".
class TNameDict : public TDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TNameDict"); }
    TQelStringField* NameField() const { return FNameField; }

    // "Name" := column 0.
    void FillFromCSVRecord(TCSVRecord* ARecord) override;
    // "Name" := the line.
    void FillFromText(const QString& ALine) override;
    // The text an editor shows for a stored name, and the name stored for a
    // text shown or typed: the text itself here (TBilingualNameDict).
    virtual QString NameToShow(const QString& AStored) { return AStored; }
    virtual QString NameToStore(const QString& AText) { return AText; }

protected:
    TNameDict() = default;
    void CreateFields() override;

    TQelStringField* FNameField = nullptr;
};

// Names with codes: "Name", then "Code".
class TCodeNameDict : public TNameDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCodeNameDict"); }
    TQelStringField* CodeField() const { return FCodeField; }

    // The code of the first record named exactly AName (case-sensitive);
    // False and an empty code when none or AName is empty.
    bool GetCodeByName(const QString& AName, QString& ACode);
    // The name of the first record with the code ACode.
    bool GetNameByCode(const QString& ACode, QString& AName);

    // "Name" := column 1, "Code" := column 0.
    void FillFromCSVRecord(TCSVRecord* ARecord) override;

protected:
    TCodeNameDict() = default;
    void CreateFields() override;

    TQelStringField* FCodeField = nullptr;
};

// Names with codes and English names: "Name" (the Russian name, the value
// records store and every computer reads alike, whatever its interface
// language), "Code", then "EnglishName" (column 2; column 1 for a row
// without one). The interface language is taken when the dictionary is
// made (NamesInEnglish; a language chosen later counts from the next
// FreeDictionaries): under English a name is shown by its row's English
// name, and a text typed in English is stored by its row's Russian name.
class TBilingualNameDict : public TCodeNameDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBilingualNameDict"); }
    TQelStringField* EnglishNameField() const { return FEnglishNameField; }
    // Whether the names are shown in English.
    bool InEnglish() const { return FInEnglish; }
    // The English name of the first row whose Russian name is exactly
    // ARussian; empty when there is none.
    QString EnglishNameOf(const QString& ARussian);
    // The Russian name of the first row whose English name is AEnglish
    // without regard to case or blanks around it; empty when there is none.
    QString RussianNameOf(const QString& AEnglish);
    // Under English the English name of the row whose Russian name is
    // AStored, and the Russian name of the row whose English name is AText;
    // otherwise, and for any other text, the text unchanged.
    QString NameToShow(const QString& AStored) override;
    QString NameToStore(const QString& AText) override;

    // As the code-name dictionary, then "EnglishName" := column 2, else
    // column 1.
    void FillFromCSVRecord(TCSVRecord* ARecord) override;

protected:
    TBilingualNameDict() = default;
    // Takes the language, then the code-name fields and "EnglishName".
    void CreateFields() override;

    TQelStringField* FEnglishNameField = nullptr;
    bool FInEnglish = false;
};

// Identity document types. Under an English interface the list shows
// "EnglishName" in place of "Name".
class TDocumentTypeDict : public TBilingualNameDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TDocumentTypeDict"); }

protected:
    TDocumentTypeDict() = default;
    void CreateFields() override;
};

// Countries. Under English the rows are in the order of their English
// names, and the record choice dialog shows "EnglishName" while its search
// still finds the Russian "Name"; the program's own short name for Russia
// ("Россия") reads "Russia". Under Russian the dictionary is the Russian
// list as it always was.
class TCountryDict : public TBilingualNameDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCountryDict"); }

    // The name a row is shown by: its English name under English,
    // otherwise its Russian name. The caller holds Guard().
    QString ShownNameAt(int ARow) const;
    QString NameToShow(const QString& AStored) override;
    QString NameToStore(const QString& AText) override;

protected:
    TCountryDict() = default;
    void CreateFields() override;
    // Under English: by the shown name, letters compared without case and
    // accents; rows of equal names keep the list's order.
    void OrderCSVRecords(std::vector<TCSVRecord*>& ARecords) override;
};

// Regions of a country.
class TRegionDict : public TCodeNameDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRegionDict"); }

protected:
    TRegionDict() = default;
};

// The cities of one region (or of all regions for an empty region code).
class TCityByRegionDict : public TNameDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCityByRegionDict"); }

    // Filled from the separated list with only the records whose column 0 is
    // exactly ARegionCode; every record when ARegionCode is empty.
    static TOwnedPtr<TCityByRegionDict> CreateFromResourceCSV(
        const QString& AResName, const QString& ARegionCode);
    const QString& RegionCode() const { return FRegionCode; }

    // Skips the records of other regions.
    void AddFromCSVRecord(TCSVRecord* ARecord) override;
    // "Name" := column 1.
    void FillFromCSVRecord(TCSVRecord* ARecord) override;

protected:
    TCityByRegionDict() = default;

    QString FRegionCode;
};

// Every city with the name of its region: "Name", then "Region".
class TAllCitiesDict : public TNameDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TAllCitiesDict"); }
    TQelStringField* RegionField() const { return FRegionField; }

    // "Name" := column 1; "Region" := the name RegionDict("") gives for the
    // code in column 0, empty when it has none.
    void FillFromCSVRecord(TCSVRecord* ARecord) override;

protected:
    TAllCitiesDict() = default;
    void CreateFields() override;

    TQelStringField* FRegionField = nullptr;
};

// Passport issuing authorities: "FMSCode", "Name", "Code".
class TOfficialOrganFMSDict : public TCodeNameDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOfficialOrganFMSDict"); }
    TQelStringField* FMSCodeField() const { return FFMSCodeField; }

    // The subdivision code of the first authority named exactly AName.
    bool GetFMSCodeByName(const QString& AName, QString& AFMSCode);
    // As the code-name dictionary, then "FMSCode" := column 2.
    void FillFromCSVRecord(TCSVRecord* ARecord) override;

protected:
    TOfficialOrganFMSDict() = default;
    void CreateFields() override;

    TQelStringField* FFMSCodeField = nullptr;
};

// Border checkpoints: "KPPCode", "Name", "Code".
class TOfficialOrganKPPDict : public TCodeNameDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOfficialOrganKPPDict"); }
    TQelStringField* KPPCodeField() const { return FKPPCodeField; }

    // The checkpoint code of the first checkpoint named exactly AName.
    bool GetKPPCodeByName(const QString& AName, QString& AKPPCode);
    // As the code-name dictionary, then "KPPCode" := column 2.
    void FillFromCSVRecord(TCSVRecord* ARecord) override;

protected:
    TOfficialOrganKPPDict() = default;
    void CreateFields() override;

    TQelStringField* FKPPCodeField = nullptr;
};

// First names or patronymics.
class TPersonNameDict : public TNameDict
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPersonNameDict"); }

    // Appends to ANames (not cleared) every name, in the list's order, whose
    // first S.length() characters equal S ignoring case; every name for an
    // empty S.
    void GetStartedFrom(const QString& S, QStringList& ANames);
    // Whether the list holds the name written with a capital first letter
    // and the rest in small letters (the user's locale); a name with "ё" is
    // looked up again with "е".
    bool HasName(const QString& AName);

protected:
    TPersonNameDict() = default;
};

// The cached dictionaries; the unit owns them, callers never free them.
// Each raises EResNotFound while its resource is missing.
TPersonNameDict* MaleNamesDict();
TPersonNameDict* FemaleNamesDict();
TPersonNameDict* MalePatronymicsDict();
TPersonNameDict* FemalePatronymicsDict();
TCountryDict* CountryDict();
// Whether the bilingual dictionaries show their English names: the
// interface's language (chosen first when it is not yet) is not Russian.
bool NamesInEnglish();
// The country text an editor shows for a stored one, and the text stored
// for one shown or typed (TCountryDict::NameToShow, NameToStore), so that
// every computer of a database stores and reads the same Russian name
// whatever its interface language. Under Russian the dictionary is not
// read.
QString CountryNameToShow(const QString& AStored);
QString CountryNameToStore(const QString& AText);
// A document type shown and stored so (TDocumentTypeDict).
QString DocumentTypeNameToShow(const QString& AStored);
QString DocumentTypeNameToStore(const QString& AText);
// Whether a field keeps identity document types: "PassportKind" of the
// persons' tables and the new clients' default "NewClientsPassportKind".
bool IsDocumentTypeField(const TQelField* AField);
// The text every editor of a field shows for its stored value, and the
// value stored for a text shown, typed or imported: a country field
// (foIsCountry) through CountryNameToShow and CountryNameToStore, a
// document type field through DocumentTypeNameToShow and
// DocumentTypeNameToStore, any other field (and no field) the text
// unchanged. Every path that writes such a field goes through
// FieldNameToStore, so that each computer stores the Russian name.
QString FieldNameToShow(const TQelField* AField, const QString& AStored);
QString FieldNameToStore(const TQelField* AField, const QString& AText);
// The regions of a country: "RUS" and "" each have their own copy of the
// region list; any other text (also "rus") an empty dictionary.
TCodeNameDict* RegionDict(const QString& ACountry);
// The cities of a region of a country, cached per ACountry + "-" +
// ARegionCode: for "RUS" and "" the city list filtered by the region code
// (all cities for an empty code); for other countries an empty dictionary.
TNameDict* CityDict(const QString& ACountry, const QString& ARegionCode);
TAllCitiesDict* AllCitiesDict();
TDocumentTypeDict* DocumentTypeDict();
TOfficialOrganFMSDict* OfficialOrganFMSDict();
TOfficialOrganKPPDict* OfficialOrganKPPDict();

// Frees every cached dictionary: the four name lists and the countries, the
// region cache, the city cache, then the all-cities, document type, issuing
// authority and checkpoint dictionaries. The program calls it once at the
// end; afterwards the accessors build again.
void FreeDictionaries();

// Where the lists are looked up: a folder holding files named as the
// resources (an extension is allowed); the empty text restores the built-in
// resources. Frees the cached dictionaries.
void SetDictResourceRoot(const QString& AFolder);
// The bytes of the named list (name without regard to case, an extension
// of the file ignored); raises EResNotFound when there is none.
QByteArray ReadDictResource(const QString& AResName);
// The lines of a list's bytes: decoded by the byte-order mark, else as
// Windows-1251; split at CR LF, LF or CR; a final line end adds no line.
QStringList DictResourceLines(const QByteArray& AData);
