// Persons tables with marks ("Groups") and their document macros.
#include "model/unPersons.h"

#include "common/cuDateUtils.h"
#include "engine/unMacros.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"

#include <gtest/gtest.h>

namespace {

// Minimal concrete persons table; the protected constructor and the TObjectFactory friendship mean
// instances come only from the factory, here through DataBase.CreateTable.
class TGuestsTable : public TCustomExtPersonsTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGuestsTable"); }

protected:
    TGuestsTable() = default;
};

class PersonsMarksTest : public ::testing::Test
{
protected:
    // Hooks are reset before and after each test so none registered elsewhere affect these tables.
    void SetUp() override
    {
        ResetTableHooks();
        // qtoUseMarksTable gives the table both a marks field and a separate marks table.
        Guests = DataBase.CreateTable<TGuestsTable>(
            QStringLiteral("G"), QStringLiteral("Guests"), { qtoUseMarksTable });
        // IncRefCount here is paired with DecRefCount in TearDown.
        Guests->IncRefCount();
        // Record "P1" is posted with a name and birthday so each test can Locate it.
        Guests->AppendWithID(QStringLiteral("P1"));
        Guests->Name()->SetValue(QStringLiteral("Иванов Иван Иванович"));
        Guests->Birthday->SetValue(EncodeDate(1980, 3, 7));
        Guests->Post();
    }
    void TearDown() override
    {
        Guests->DecRefCount();
        ResetTableHooks();
    }

    // As a member, the database is built before SetUp and destroyed only after TearDown.
    TQelDataBase DataBase;
    TGuestsTable* Guests = nullptr;
};

} // namespace

TEST_F(PersonsMarksTest, GroupsColourTheRecord)
{
    ASSERT_NE(Guests->Marks(), nullptr);
    EXPECT_EQ(Guests->Marks()->FieldName(), QStringLiteral("Groups"));
    auto* groups = dynamic_cast<TMarksTable*>(Guests->MarksTable());
    ASSERT_NE(groups, nullptr);
    // The marks table is named after the persons table plus "Marks".
    EXPECT_EQ(groups->TableName(), QStringLiteral("GuestsMarks"));
    groups->IncRefCount();
    groups->AppendWithID(QStringLiteral("VIP"));
    groups->Name()->SetValue(QStringLiteral("VIP"));
    groups->ActualFrom()->SetValue(1);
    groups->Color()->SetValueColor(0x0000FF);
    groups->Italic()->SetValue(true);
    groups->Post();

    ASSERT_TRUE(Guests->Locate(QStringLiteral("P1")));
    // Before any mark is assigned the record's style sets no colour.
    EXPECT_FALSE(Guests->CurrentMarksStyle().SetColor);
    Guests->Edit();
    Guests->Marks()->SetValue({ QStringLiteral("VIP") });
    Guests->Post();
    // The style comes from the record's marks: colour and italic from "VIP"; bold was never set on
    // that mark, so SetBold stays false.
    const TMarksStyle style = Guests->CurrentMarksStyle();
    EXPECT_TRUE(style.SetColor);
    EXPECT_EQ(style.ColorValue, TColor(0x0000FF));
    EXPECT_TRUE(style.SetItalic && style.ItalicValue);
    EXPECT_FALSE(style.SetBold);
    groups->DecRefCount();
}

TEST_F(PersonsMarksTest, OldNamesAndBirthDateMacros)
{
    ASSERT_TRUE(Guests->Locate(QStringLiteral("P1")));
    // The Word macro set in full mode receives the deprecated CLIENTNAME aliases and the birth
    // date family.
    TOwnedPtr<TMacros> macros = TMacros::CreateEmpty(mtWord, mfmAll);
    Guests->CurrentFillMacros(macros.get());
    ASSERT_NE(macros->Find(QStringLiteral("CLIENTNAME")), nullptr);
    EXPECT_TRUE(macros->Find(QStringLiteral("CLIENTNAME"))->Options().Contains(moDeprecated));
    EXPECT_EQ(macros->Find(QStringLiteral("CLIENTNAME"))->Value(), QStringLiteral("Иванов Иван Иванович"));
    // CLIENTNAMEF gives the surname and dotted initials of the first name and patronymic.
    EXPECT_EQ(macros->Find(QStringLiteral("CLIENTNAMEF"))->Value(), QStringLiteral("Иванов И.И."));
    EXPECT_EQ(macros->Find(QStringLiteral("NAME1"))->Value(), QStringLiteral("Иванов"));
    // BDATE pads day and month to two digits: 7 March 1980 becomes "07.03.1980".
    EXPECT_EQ(macros->Find(QStringLiteral("BDATE"))->Value(), QStringLiteral("07.03.1980"));
    EXPECT_EQ(macros->Find(QStringLiteral("BYEAR"))->Value(), QStringLiteral("1980"));

    // Declaring adds neither the old names nor the birth date family.
    TOwnedPtr<TMacros> define = TMacros::CreateEmpty(mtDefine, mfmDefine);
    Guests->CurrentFillMacros(define.get());
    EXPECT_NE(define->Find(QStringLiteral("NAME")), nullptr);
    EXPECT_EQ(define->Find(QStringLiteral("CLIENTNAME")), nullptr);
    EXPECT_EQ(define->Find(QStringLiteral("BDATE")), nullptr);
}
