// The tables of persons: TCustomPersonsTable declares the fields of a
// person (names and their calculated parts, contacts, addresses, identity
// document, tax numbers, the data of foreign visitors, links) and
// TCustomExtPersonsTable adds those of an organisation (registration
// numbers, director, bank details). The clients, employees and own
// companies tables derive from them.
//
// Also here: splitting a full name (ExtractFIO), a passport's series and
// number (ExtractPassportNumber), Latin transliteration (Transliterate) and
// guessing the gender from a name over the first-name dictionaries
// (GuessGenderByName, safe on any thread).
//
// Not thread-safe otherwise: tables are used on the user interface thread.
#pragma once

#include "engine/unQelTable.h"

class TQelBooleanField;
class TQelEnumField;
class TQelImageField;
class TQelPhoneField;
class TQelAddressFields;

class TCustomPersonsTable : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomPersonsTable"); }

    // Surname, first name and patronymic of a full name: trimmed, every pair
    // of blanks made one (one pass), then the first three words; the rest is
    // ignored, missing words are empty.
    static void ExtractFIO(
        const QString& AName, QString& ALastName, QString& AFirstName, QString& APatroName);
    // Series and number: the trimmed text is cut at its last blank; without
    // a blank the series is empty and the number is the whole text.
    static void ExtractPassportNumber(const QString& APassportNumber, QString& ASeries, QString& ANumber);

    // The virtual operations, in the design's slot order.
    // The subclasses add their main fields (before "Notes").
    virtual void CreateMainFields() { }
    // Whether the current record is an organisation.
    virtual bool CurrentIsCompany() { return false; }
    // The record's macros; when values are filled also the old names
    // "CLIENTNAME", "CLIENTNAME1" .. "CLIENTNAME3", "CLIENTNAMEF" (marked
    // deprecated) and the birth date's family with the prefix "B".
    void CurrentFillMacros(TMacros* AMacros) override;

    TQelImageField* Image = nullptr;
    TQelIntegerField* ImageSize = nullptr;
    TQelStringField* Name1 = nullptr;
    TQelStringField* Name2 = nullptr;
    TQelStringField* Name3 = nullptr;
    TQelStringField* NameF = nullptr;
    TQelStringField* NameTranslit = nullptr;
    TQelStringField* Name1Translit = nullptr;
    TQelStringField* Name2Translit = nullptr;
    TQelStringField* Name3Translit = nullptr;
    TQelPhoneField* Phone = nullptr;
    TQelBooleanField* FullPhoneSpecified = nullptr;
    TQelStringField* AdditPhones = nullptr;
    TQelStringField* Email = nullptr;
    TQelStringField* AdditEmails = nullptr;
    TQelEnumField* Gender = nullptr;
    TQelStringField* Gender1 = nullptr;
    TQelStringField* Gender2 = nullptr;
    TQelStringField* IsMale = nullptr;
    TQelStringField* IsFemale = nullptr;
    TQelDateField* Birthday = nullptr;
    TQelIntegerField* Age = nullptr;
    TQelAddressFields* YAddr = nullptr;
    TQelDateField* YAddrDate = nullptr;
    TQelAddressFields* LAddr = nullptr;
    TQelStringField* Nationality = nullptr;
    TQelStringField* PassportKind = nullptr;
    TQelStringField* PassportKindShort = nullptr;
    TQelStringField* PassportNumber = nullptr;
    TQelStringField* PassportNumberSer = nullptr;
    TQelStringField* PassportNumberNum = nullptr;
    TQelStringField* PassportGivenBy = nullptr;
    TQelStringField* PassportGivenByCode = nullptr;
    TQelDateField* PassportFrom = nullptr;
    TQelDateField* PassportTo = nullptr;
    TQelAddressFields* BirthAddr = nullptr;
    TQelStringField* INN = nullptr;
    TQelStringField* SNILS = nullptr;
    TQelDateField* DocumentLimitsDelay = nullptr;
    TQelStringField* DocumentLimitsDocs = nullptr;
    TQelDateField* DocumentLimitsNearDate = nullptr;
    TQelBooleanField* IsForeign = nullptr;
    TQelStringField* NameEng = nullptr;
    TQelStringField* VisitDocType = nullptr;
    TQelStringField* VisitDocNumber = nullptr;
    TQelDateField* VisitDocFrom = nullptr;
    TQelDateField* VisitDocTo = nullptr;
    TQelStringField* VisitTarget = nullptr;
    TQelStringField* Profession = nullptr;
    TQelDateField* VisitFrom = nullptr;
    TQelDateField* VisitTo = nullptr;
    TQelStringField* MigCard = nullptr;
    TQelStringField* VisitKPPName = nullptr;
    TQelStringField* VisitKPPCode = nullptr;
    TQelStringField* Patent = nullptr;
    TQelStringField* PatentBy = nullptr;
    TQelDateField* PatentFrom = nullptr;
    TQelDateField* PatentTo = nullptr;
    TQelAddressFields* PrevLivingAddr = nullptr;
    TQelRefsField* Relations = nullptr;

    void InitMarksField(QString& AFieldName, QString& ACaption, TQelFieldOptions& AOptions) override;
    void InitNameField(QString& ACaption, TQelFieldOptions& AOptions) override;

protected:
    TCustomPersonsTable() = default;
    // Large image 41.
    void Create() override;
    void CreateFields() override;
    // The options of "Age": the clients table filters and selects by it.
    virtual TQelFieldOptions AgeOptions();
    // Sets the four parts of a full name (the rule of "Name1" .. "NameF").
    static void SetNameParts(const QString& AName, TQelStringField* ALast, TQelStringField* AFirst,
        TQelStringField* APatro, TQelStringField* AShort);
    // The name-part fields, which an organisation flag also recalculates.
    std::vector<TQelField*> FPersonNameParts;
};

class TCustomExtPersonsTable : public TCustomPersonsTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomExtPersonsTable"); }

    // The record becomes an organisation: "IsCompany" set, the gender,
    // nationality, identity document, birthday and place of birth cleared.
    void ConvertCurrentToCompany();

    void CreateMainFields() override;
    // The record's "IsCompany".
    bool CurrentIsCompany() override;

    // Set by the own companies table before construction: the organisation
    // fields then need no module.
    bool FIsOwnCompany = false;

    TQelBooleanField* IsCompany = nullptr;
    TQelStringField* OGRN = nullptr;
    TQelStringField* KPP = nullptr;
    TQelStringField* OKPO = nullptr;
    TQelPhoneField* Fax = nullptr;
    TQelBooleanField* FullFaxSpecified = nullptr;
    TQelStringField* Website = nullptr;
    TQelStringField* Director = nullptr;
    TQelStringField* Director1 = nullptr;
    TQelStringField* Director2 = nullptr;
    TQelStringField* Director3 = nullptr;
    TQelStringField* DirectorF = nullptr;
    TQelStringField* DirectorRP = nullptr;
    TQelStringField* DirectorPost = nullptr;
    TQelStringField* DirectorPostRP = nullptr;
    TQelStringField* DirectorByDoc = nullptr;
    TQelStringField* RS = nullptr;
    TQelStringField* Bank = nullptr;
    TQelStringField* BIK = nullptr;
    TQelStringField* KS = nullptr;

protected:
    TCustomExtPersonsTable() = default;
};

// The director's post in the genitive: "директора", "генерального
// директора", "руководителя"; empty for any other post. Only Latin letters
// are compared without regard to case.
QString DirectorPostGenitive(const QString& APost);

// Latin transliteration: the small Cyrillic letters by the table of the
// persons tables, a capital letter as its small letter's transliteration in
// capitals ("Щ" gives "SHCH"); every other character unchanged.
QString Transliterate(const QString& AText);

// Looks for a first name among the words of the text, the last word first:
// a male first name sets AIsMale, else a female one AIsFemale; the result
// is True when one was found. Raises EResNotFound while a first-name list
// is missing.
bool GuessGenderByName(const QString& AName, bool& AIsMale, bool& AIsFemale);
