// The fixture of the reference, string and tariff editor tests: the card
// test table as the referenced table and a holder table whose fields
// refer to it (a reference, reference lists, a check-box list, a tariff).
#pragma once

#include "CardTestSupport.h"

#include "engine/unQelBlobFields.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"

// The table the holder's references point at while it is created.
inline TQelTable*& RefsTestTarget()
{
    static TQelTable* target = nullptr;
    return target;
}

class TRefsHolderTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRefsHolderTable"); }

    TQelStringField* Name = nullptr;
    TQelRefField* Ref = nullptr;
    TQelRefsField* Refs = nullptr; // unique, arranged
    TQelRefsField* RefsCheck = nullptr;
    TQelPricesField* Prices = nullptr;
    TQelAddressFields* Addr = nullptr; // country, region, city, address
    TQelFormulaField* Formula = nullptr;
    TQelStringField* Site = nullptr; // a web address
    TQelStringField* Plain = nullptr; // suggestions of no kind
    TQelStringField* Choice = nullptr; // predefined values

protected:
    TRefsHolderTable() = default;
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Name"));
        Ref = AddRefField(QStringLiteral("Ref"), QStringLiteral("Guest"), RefsTestTarget());
        Refs = AddRefsField(QStringLiteral("Refs"), QStringLiteral("Guests"), RefsTestTarget(),
            { foRefsUnique, foRefsArrangeImportant });
        RefsCheck = AddRefsField(
            QStringLiteral("RefsCheck"), QStringLiteral("Rooms"), RefsTestTarget(), { foRefsCheck });
        Prices = AddPricesField(QStringLiteral("Tariff"), QStringLiteral("Tariff"), pfmDays);
        Addr = AddAddressFields(afmFullAddress, QStringLiteral("A"), QStringLiteral("Address: "),
            QStringLiteral("A"), {}, QString());
        Formula = AddFormulaField(QStringLiteral("Formula"), QStringLiteral("Formula"), this);
        Site = AddStringField(QStringLiteral("Site"), QStringLiteral("Site"), { foWebAddress });
        Plain = AddStringField(QStringLiteral("Plain"), QStringLiteral("Plain"), { foUseSuggestions });
        Choice = AddStringField(QStringLiteral("Choice"), QStringLiteral("Choice"));
        Choice->AddPredefinedValue(QStringLiteral("Single"));
        Choice->AddPredefinedValue(QStringLiteral("Double"));
    }
};

class RefsFixture : public CardFixture
{
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        OpenRefs();
    }
    void TearDown() override
    {
        Holder = nullptr;
        CardFixture::TearDown();
    }
    void OpenRefs()
    {
        OpenDataBase();
        RefsTestTarget() = Table;
        Holder = DataBase->CreateTable<TRefsHolderTable>(QStringLiteral("H"), QStringLiteral("RefsHolder"));
        RefsTestTarget() = nullptr;
        Holder->IncRefCount();
    }
    // A record of the holder; its identifier.
    TID AddHolder(const std::function<void()>& AFill = {})
    {
        TUpdateBracket update(Holder);
        Holder->Append();
        if (AFill)
            AFill();
        Holder->Post();
        const TID id = Holder->Cur();
        update.End();
        return id;
    }
    void RenameRecord(const TID& AID, const QString& AName)
    {
        TUpdateBracket update(Table);
        Table->Locate(AID);
        Table->Edit();
        Table->Name->SetAsVariant(AName);
        Table->Post();
        update.End();
    }

    TRefsHolderTable* Holder = nullptr;
};
