// The two small settings tables of every database: the general values
// ("GeneralValues", a key/value store whose keys are record IDs and whose
// values are texts) and the general settings ("Gen", one single record
// whose fields are the database's settings). Both are loaded with the
// database and share the access item "GeneralValues"; neither journals its
// changes. The database watches both and tells every table to re-read what
// it takes from them (UpdateByGeneralValues).
//
// Secrets among the settings (the file servers' passwords and tokens, the
// API keys) are stored as the program and the hotel's site must use them;
// nothing here writes a value to the diagnostic log.
//
// Not thread-safe: tables are used on the user interface thread, except
// SuggestionsSettings, which any thread may read.
#pragma once

#include "engine/unQelTable.h"

class TEnum;
class TQelBooleanField;
class TQelEnumField;
class TQelIntegerField;
class TQelTableDescriptors;

// Keys of the general values in use.
inline const QString GeneralValueEnabledModules = QStringLiteral("1007");
inline const QString GeneralValueEmployeesUserData = QStringLiteral("92");
inline const QString GeneralValueOwnCompaniesUserData = QStringLiteral("95");

class TGeneralValuesTable : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGeneralValuesTable"); }

    // Inside a read bracket: the value of the key; empty when there is
    // none.
    QString GetValues(const TID& AGeneralValue);
    // Inside one update bracket (one transaction): an existing record whose
    // value differs (case-sensitive) is edited; an equal value writes
    // nothing; a missing key gets a record unless AValue is empty (an
    // existing record set to empty keeps its key).
    void SetValues(const TID& AGeneralValue, const QString& AValue);

    // The modules of a new database ("1007" := AValues.Modules). A failure
    // cancels the record and passes on.
    void FillInitialRecords(const TQelTableInitialValues& AValues) override;

    TQelStringField* FValue = nullptr;

protected:
    TGeneralValuesTable() = default;
    // Image 22, caption "Администрирование", access item "GeneralValues",
    // change logging off.
    void Create() override;
    void CreateFields() override;
};

// One group of file-storage settings of the general settings: how attached
// (or template) files are stored and which external server keeps them.
struct TFilesOptions
{
    TQelEnumField* StoreMode = nullptr; // 0 enciphered, 1 plain
    struct TStorage
    {
        TQelBooleanField* ExternalServerActive = nullptr;
        TQelEnumField* Service = nullptr; // 0 FTP, 3 Yandex Disk
        struct TFTP
        {
            TQelStringField* Host = nullptr;
            TQelStringField* UserName = nullptr;
            TQelStringField* Password = nullptr;
            TQelStringField* Dir = nullptr;
            TQelBooleanField* PassiveMode = nullptr;
            TQelEnumField* EncodeMode = nullptr;
            TQelIntegerField* EncodeCodePage = nullptr;
            TQelStringField* EncodeCharset = nullptr;
        } FTP;
        struct TYandexDisk
        {
            TQelStringField* Token = nullptr;
            TQelStringField* Path = nullptr;
        } YandexDisk;
    } Storage;

    // Creates the group's thirteen fields in ATable, each named APrefix
    // followed by its suffix ("StoreMode", "ExternalServerActive", ...).
    static void CreateFields(TFilesOptions& AOptions, TQelCustomTable* ATable, const QString& APrefix);
};

class TGenTable : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGenTable"); }

    // The ID of the one record, the same in every database.
    QString SingleRecordID() const override { return QStringLiteral("KUXWUX47KUXWUX83KUXWUX05KUXWUX69"); }
    // The caption of a new database, the DaData service with the
    // developer's key switched on. A failure cancels the edit and passes on.
    void FillInitialRecords(const TQelTableInitialValues& AValues) override;
    // Also refreshes the copy of the suggestion settings
    // (SetSuggestionsSettings).
    void UpdateByGeneralValues() override;

    TFilesOptions AttachedFiles;
    TFilesOptions TemplateFiles;

protected:
    TGenTable() = default;
    // Image 22, caption "Администрирование", access item "GeneralValues",
    // change logging off.
    void Create() override;
    // The settings; the own companies and employees tables are created
    // first when the database has not created them yet.
    void CreateFields() override;
};

// The three settings that choose the input suggestions' provider, copied
// out of the general settings so that background tasks never read a table.
struct TSuggestionsSettings
{
    int PersonFillMethod = 1; // 100 off, 0 built-in dictionaries, 1 the web service
    bool DaDataUsePlenvoAPIKey = true;
    QString DaDataOwnAPIKey; // a secret: never logged
};
// The last copy (the values of a new database before any was read). Any
// thread; the copy is taken under a mutex.
TSuggestionsSettings SuggestionsSettings();
// Replaces the copy; the general settings table does it on the user
// interface thread when the database opens and whenever they change.
void SetSuggestionsSettings(const TSuggestionsSettings& ASettings);

// Adds the summary periods: 0 "Только на сегодня", 1 "На сегодня и завтра",
// 2 "На сегодня, завтра и послезавтра", 5 "Ближайшие 10 дней",
// 3 "Все предстоящие", 4 "Все".
void FillSummaryPeriodEnum(TEnum& AEnum);

// Rows 10 and 11 of the model's table kinds: "GeneralValues" and "Gen",
// both with char name "G".
void RegisterGeneralValuesTableDescriptors(TQelTableDescriptors& ADescriptors);
// The user-defined fields of every table read their layouts from the
// table's database's general values; money in words reads its two settings
// from the general settings of the session's database.
void InstallGeneralValuesHooks();
