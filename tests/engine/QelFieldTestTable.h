// A small independent table with one field of every class of the field
// tests, and helpers to add records and count notifications.
#pragma once

#include "engine/cuTable.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTable.h"

#include <vector>

// The field pointers stay null until CreateFields runs; after that each one points at the field
// created under the matching name.
class TFieldTestTable : public TQelTable
{
    // Lets the object factory reach the protected constructor, so instances are built through it
    // rather than directly.
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFieldTestTable"); }

    TQelRefField* Ref = nullptr;
    TQelRefsField* Refs = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelIntegerField* Num = nullptr;
    TQelIntegerField* Year = nullptr;
    TQelPercentField* Percent = nullptr;
    TQelColorField* Color = nullptr;
    TQelEnumField* Kind = nullptr;
    TQelFloatField* Ratio = nullptr;
    TQelCurrencyField* Amount = nullptr;
    TQelIntegerField* RequiredNum = nullptr;

    // Appends ACount records and makes the last one current.
    void AddRecords(int ACount)
    {
        ColumnStore()->AddRecords(ACount);
        // On a table still empty after the call (ACount 0), the current index becomes -1.
        SetCurrentRecordIndex(RecordCount() - 1);
    }
    // Deletes a row the way the table's Delete does.
    void DeleteRow(int ARow)
    {
        // The ID index entry is dropped first, while ARow still names the record that is about to
        // leave the column store.
        ID()->DeleteFromIndex(ARow);
        ColumnStore()->DeleteRecord(ARow);
        // Keeps the current index in range: with 3 rows, current 2 and row 2 deleted, it moves to
        // 1; deleting the only row leaves -1.
        if (FCurrentRecordIndex >= RecordCount())
            FCurrentRecordIndex = RecordCount() - 1;
    }
    // Writes the inserting index straight into the protected member, without going through an
    // insert.
    void SetInsertingIndex(int AIndex) { FInsertingIndex = AIndex; }

protected:
    TFieldTestTable() = default;
    void CreateFields() override
    {
        Ref = TQelField::CreateEx<TQelRefField>(this, QStringLiteral("Ref"));
        Refs = TQelField::CreateEx<TQelRefsField>(this, QStringLiteral("Refs"));
        // Only Flag and RequiredNum carry foRequired, and only Year carries foIntegerIsYear; every
        // other field is created with no options.
        Flag = TQelField::CreateEx<TQelBooleanField>(this, QStringLiteral("Flag"), QString(), { foRequired });
        Num = TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("Num"));
        Year = TQelField::CreateEx<TQelIntegerField>(
            this, QStringLiteral("Year"), QString(), { foIntegerIsYear });
        Percent = TQelField::CreateEx<TQelPercentField>(this, QStringLiteral("Percent"));
        Color = TQelField::CreateEx<TQelColorField>(this, QStringLiteral("Color"));
        Kind = TQelField::CreateEx<TQelEnumField>(this, QStringLiteral("Kind"));
        Ratio = TQelField::CreateEx<TQelFloatField>(this, QStringLiteral("Ratio"));
        Amount = TQelField::CreateEx<TQelCurrencyField>(this, QStringLiteral("Amount"));
        RequiredNum = TQelField::CreateEx<TQelIntegerField>(
            this, QStringLiteral("RequiredNum"), QString(), { foRequired });
    }
};

// Counts the notifications of a table and keeps their codes and sets.
struct TNotifyCounter
{
    std::vector<intptr_t> Codes;
    std::vector<intptr_t> Params;

    // Matches the notify-event signature: AContext is the counter bound by Event, and the sender
    // and the second parameter are dropped.
    static void Listen(void* AContext, TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t)
    {
        auto* self = static_cast<TNotifyCounter*>(AContext);
        self->Codes.push_back(ANotify);
        self->Params.push_back(AParam1);
    }
    // The event carries this counter's address, so the counter has to stay alive as long as the
    // event can fire.
    TItfNotifyEvent Event() { return MakeNotifyEvent(this, &TNotifyCounter::Listen); }
    int Count() const { return int(Codes.size()); }
    // The changes of the last table notification.
    TQelTableChanges LastChanges() const
    {
        // Walks from the newest entry back, so the latest QelNotifyTableChanged wins; its first
        // parameter holds the change bits. With none recorded, the changes come back empty.
        for (size_t i = Codes.size(); i-- > 0;)
            if (Codes[i] == QelNotifyTableChanged)
                return TQelTableChanges::FromBits(quint64(Params[i]));
        return TQelTableChanges();
    }
};
