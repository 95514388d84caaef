// Small independent tables for the tests of the text, date, calculated,
// composite and blob fields: a dictionary of rooms and a table of orders
// that looks up in it.
#pragma once

#include "common/cuLocalization.h"
#include "engine/cuTable.h"
#include "engine/unQelCommon.h"
#include "engine/unQelFieldFactories.h"
#include "engine/unQelTable.h"

// The dictionary side of the lookups: its Name field is what the orders table's Room and Rooms
// fields read.
class TRoomsTestTable : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRoomsTestTable"); }

    TQelStringField* Name = nullptr;
    TQelRefField* Code = nullptr;

    // Appends a record with the ID and the name and makes it current.
    void AddRoom(const QString& AID, const QString& AName)
    {
        // The new record becomes current before the values are set, so ID and Name are written
        // into it and not into the previous record.
        ColumnStore()->AddRecords(1);
        SetCurrentRecordIndex(RecordCount() - 1);
        ID()->SetValue(AID);
        Name->SetValue(AName);
    }

protected:
    TRoomsTestTable() = default;
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QString(), { foWidthLong });
        // A reference field given no target table.
        Code = AddRefField(QStringLiteral("Code"), QString(), nullptr);
    }
};

// Building one calls CreateFields, which reads RoomsTable->Name, so RoomsTable has to be set
// first.
class TOrdersTestTable : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOrdersTestTable"); }

    // Set before creation: the table to look up in.
    static inline TRoomsTestTable* RoomsTable = nullptr;

    TQelLookupField* Room = nullptr;
    TQelLookupArrField* Rooms = nullptr;
    TQelStringField* Comment = nullptr;
    TQelPhoneField* Phone = nullptr;
    // PhoneFull is created directly and then tied to Phone as its full-specified field.
    TQelBooleanField* PhoneFull = nullptr;
    TQelDateTimeFields* Arrival = nullptr;
    TQelDateTimeFields* Stamp = nullptr;
    TQelDateField* Day = nullptr;
    TQelTimeField* Hour = nullptr;
    TQelTimeField* HourSec = nullptr;
    TQelAddressFields* Address = nullptr;
    TQelImageField* Photo = nullptr;
    TQelPricesField* Prices = nullptr;
    TQelFormulaField* Formula = nullptr;
    TQelUserDataFields* UserData = nullptr;

    void AddRecords(int ACount)
    {
        ColumnStore()->AddRecords(ACount);
        SetCurrentRecordIndex(RecordCount() - 1);
    }

protected:
    TOrdersTestTable() = default;
    void CreateFields() override
    {
        Room = AddLookupField(QStringLiteral("Room"), QStringLiteral("Room"), RoomsTable->Name);
        Rooms = AddLookupArrField(QStringLiteral("Rooms"), QStringLiteral("Rooms"), RoomsTable->Name);
        Comment = AddStringField(QStringLiteral("Comment"), QString());
        Phone = AddPhoneField(QStringLiteral("Phone"), QString());
        // PhoneFull has to exist before it can be handed to Phone below.
        PhoneFull = TQelField::CreateEx<TQelBooleanField>(this, QStringLiteral("PhoneFull"));
        Phone->SetFullSpecifiedField(PhoneFull);
        // Arrival and Stamp each make a date and a time field from one call; only Stamp has
        // foDateTimeIsGMT.
        Arrival = AddDateTimeFields(
            QStringLiteral("Arrival"), QStringLiteral("Arrival date"), QStringLiteral("Arrival time"));
        Stamp = AddDateTimeFields(
            QStringLiteral("Stamp"), QStringLiteral("Date"), QStringLiteral("Time"), { foDateTimeIsGMT });
        Day = AddDateField(QStringLiteral("Day"), QString(), {}, true);
        Hour = AddTimeField(QStringLiteral("Hour"), QString());
        // HourSec differs from Hour only by foTimeFieldUseSeconds.
        HourSec = AddTimeField(QStringLiteral("HourSec"), QString(), { foTimeFieldUseSeconds });
        // An address group in afmFullAddress mode, with every name text left empty.
        Address = AddAddressFields(afmFullAddress, QString(), QString(), QString(), {}, QString());
        Photo = AddImageField(QStringLiteral("Photo"), QString(), 100, 80);
        // A prices field in pfmHours mode.
        Prices = AddPricesField(QStringLiteral("Prices"), QString(), pfmHours);
        // The formula field is given this table itself.
        Formula = AddFormulaField(QStringLiteral("Formula"), QString(), this);
        // Created directly, with an empty caption and UDMeta as its name.
        UserData = TQelUserDataFields::CreateEx(this, QString(), QStringLiteral("UDMeta"));
    }
};

// Makes the UI texts English while it lives.
struct TEnglishTexts
{
    // Member initialisers run before the constructor body, so Saved holds the language in force
    // before the switch to English, and the destructor puts it back.
    uint16_t Saved = Localization().ActiveLanguage();
    TEnglishTexts() { Localization().SetActiveLanguage(LangEnglishUS); }
    ~TEnglishTexts() { Localization().SetActiveLanguage(Saved); }
};
