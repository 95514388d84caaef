/*
 * Tests the card's user-data-fields sub-form on a record whose table has six user-data items.
 * Before each test the fixture stores the item meta in the general values table and applies it to
 * the table's user-data fields. OpenCard then builds a card with the user-data tabs and runs it on
 * one record. SubForm, Field, EditOf and BoxOf reach the card's sub-form, the table's fields and
 * the row widgets, all by zero-based item index. The tests cover the row order key and layout,
 * typed check box, date and time values stored as texts and shown again, refusal of impossible
 * dates and times, the list of distinct values, and rows without rights.
 */
#include "card/unUserDataFieldsSubForm.h"

#include "CardTestSupport.h"
#include "controls/baEdits.h"
#include "controls/unWrapFieldRows.h"
#include "engine/unQelValueFormats.h"
#include "model/unGen.h"
#include "model/unModelTables.h"

#include <QCheckBox>
#include <QDir>

namespace {

// Items: 1 check box (weight 10), 2 date (weight 2), 3 time, 4 memo, 5 free
// text with the distinct values, 6 text with predefined values.
const QString Meta
    = QStringLiteral("<UserDataMeta><Tabs><Tab Caption=\"Extra\" SortWeight=\"\"/></Tabs>"
                     "<Item1 Caption=\"Flag\" Kind=\"4\" SortWeight=\"10\"/>"
                     "<Item2 Caption=\"Arrival\" Kind=\"7\" SortWeight=\"2\"/>"
                     "<Item3 Caption=\"At\" Kind=\"8\"/>"
                     "<Item4 Caption=\"Remarks\" Kind=\"5\"/>"
                     "<Item5 Caption=\"Colour\" Kind=\"0\"/>"
                     "<Item6 Caption=\"Choice\" Kind=\"1\" PredefinedValues=\"a,b\"/></UserDataMeta>");

// Each test opens its own cards and must ForceClose each one and call Settle before opening the
// next.
class UserDataFieldsTest : public CardFixture
{
protected:
    // The same meta is saved in the general values under the CardTestUD key and applied to the
    // table's fields, both before any test opens a card.
    void SetUp() override
    {
        CardFixture::SetUp();
        OpenDataBase();
        auto* general = static_cast<TGeneralValuesTable*>(DataBase->Table(&GeneralValuesTableSlot));
        general->SetValues(QStringLiteral("CardTestUD"), Meta);
        Table->UserDataFields()->ApplyUserDataFieldsMeta(Meta);
    }
    // The user-data tabs are added before ExecuteEdit runs the card on record AID, and the card
    // stays open until the caller force-closes it.
    TEditForm* OpenCard(const TID& AID)
    {
        TEditForm* card = MakeCard();
        card->AddUserDataFieldsTabs();
        card->ExecuteEdit(TEditFormParams::Create(Table, AID), QStringLiteral("Card"));
        return card;
    }
    // Returns nullptr when the card has no user-data sub-form, or when its first one is not a
    // TCardUserDataFieldsSubForm, so each test asserts the result before using it.
    TCardUserDataFieldsSubForm* SubForm(TEditForm* ACard)
    {
        return ACard->UserDataFieldsSubForms().empty()
            ? nullptr
            : dynamic_cast<TCardUserDataFieldsSubForm*>(ACard->UserDataFieldsSubForms().front().data());
    }
    // Indexes are zero-based: Field(0) is Item1's field (the check box) and Field(4) is Item5's
    // (the free text with distinct values).
    TQelStringField* Field(int AIndex) { return Table->UserDataFields()->Fields(AIndex); }
    // The wrap is cast without a check, so this is only valid for rows that hold an edit (indexes
    // 1 to 5 here). BoxOf is only valid for index 0, the check box row.
    TComEdit* EditOf(TCardUserDataFieldsSubForm* ASub, int AIndex)
    {
        return static_cast<TEditWrap*>(ASub->Wraps(AIndex))->Edit();
    }
    QCheckBox* BoxOf(TCardUserDataFieldsSubForm* ASub, int AIndex)
    {
        return static_cast<TCheckBoxWrap*>(ASub->Wraps(AIndex))->CheckBox();
    }
};

} // namespace

TEST_F(UserDataFieldsTest, OrderRowsAndPicture)
{
    struct Case
    {
        QString Weight;
        int Index;
        QString Key;
    };
    // A key is the weight's sort text, a hyphen, then the index's sort text. An empty weight gives
    // ten zeros instead, and a weight that is not a number ("x") counts as weight 0. For example,
    // weight "2" with index 1 gives IntToSortText(2) + "-" + IntToSortText(1).
    const Case cases[] = {
        { "", 3, "0000000000-" + IntToSortText(3) },
        { "2", 1, IntToSortText(2) + "-" + IntToSortText(1) },
        { "10", 0, IntToSortText(10) + "-" + IntToSortText(0) },
        { "x", 7, IntToSortText(0) + "-" + IntToSortText(7) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TCardUserDataFieldsSubForm::OrderKey(c.Weight, c.Index), c.Key) << c.Weight.toStdString();
    // Numeric order, and the unweighted first.
    EXPECT_LT(TCardUserDataFieldsSubForm::OrderKey("", 5), TCardUserDataFieldsSubForm::OrderKey("2", 1));
    EXPECT_LT(TCardUserDataFieldsSubForm::OrderKey("2", 1), TCardUserDataFieldsSubForm::OrderKey("10", 0));

    const TID id = AddRecord(QStringLiteral("r"));
    TEditForm* card = OpenCard(id);
    TCardUserDataFieldsSubForm* sub = SubForm(card);
    ASSERT_NE(sub, nullptr);
    // Positions are only read after the user-data tab at index 1 is made current, the card is
    // sized to 640 by 480, and pending events have settled.
    card->SetActiveTabIndex(1);
    card->resize(640, 480);
    Settle();
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(sub->Wraps(i), nullptr) << i;
    // Rows run top to bottom in key order: At (no weight) above Arrival (weight 2) above Flag
    // (weight 10), even though Flag is item 1.
    const int time = EditOf(sub, 2)->mapTo(sub, QPoint()).y();
    const int date = EditOf(sub, 1)->mapTo(sub, QPoint()).y();
    const int flag = BoxOf(sub, 0)->mapTo(sub, QPoint()).y();
    EXPECT_LT(time, date);
    EXPECT_LT(date, flag);
    // The date row's label starts at least 16 pixels in from the sub-form's left edge, and its
    // edit starts at least 130 pixels right of the label.
    EXPECT_GE(static_cast<TEditWrap*>(sub->Wraps(1))->PreLabel()->mapTo(sub, QPoint()).x(), 16);
    EXPECT_GE(EditOf(sub, 1)->mapTo(sub, QPoint()).x()
            - static_cast<TEditWrap*>(sub->Wraps(1))->PreLabel()->mapTo(sub, QPoint()).x(),
        130);
    // The free-text row at index 4 takes its item caption as its label.
    EXPECT_EQ(static_cast<TEditWrap*>(sub->Wraps(4))->PreLabelCaption(), QStringLiteral("Colour"));
    // For a person to look at (the test's working folder).
    QDir().mkpath(QStringLiteral("screenshots"));
    const QString picture
        = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("user-data-tab.png"));
    EXPECT_TRUE(sub->grab().save(picture));
    card->ForceClose();
    Settle();
}

TEST_F(UserDataFieldsTest, ValuesAsTexts)
{
    struct Case
    {
        const char* Name;
        bool Checked;
        QString Date, Time;
        QString StoredFlag, StoredDate, StoredTime;
        int NewFiles; // one apply, one transaction (none when nothing changed)
    };
    // A checked box is stored as "1", and "1.2.2024" and "9:5" are stored zero-padded as
    // "01.02.2024" and "09:05". Blank or letters-only date and time texts clear the stored values.
    const Case cases[] = {
        { "typed", true, "1.2.2024", "9:5", "1", "01.02.2024", "09:05", 1 },
        { "letters only clear", false, "  ", "abc", "", "", "", 1 },
        { "already clear", false, "", "", "", "", "", 0 },
    };
    const TID id = AddRecord(QStringLiteral("r"));
    // All cases run on the same record in order. The third case therefore starts from the texts
    // the second one cleared: nothing changes and no data file is written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TEditForm* card = OpenCard(id);
        TCardUserDataFieldsSubForm* sub = SubForm(card);
        ASSERT_NE(sub, nullptr);
        BoxOf(sub, 0)->setChecked(c.Checked);
        EditOf(sub, 1)->SetText(c.Date);
        EditOf(sub, 2)->SetText(c.Time);
        card->SetChanged();
        // The number of data files after ApplyValues, minus the count before it, is the number of
        // transactions the apply wrote.
        const int files = int(DataFiles().size());
        card->ApplyValues();
        EXPECT_EQ(int(DataFiles().size()), files + c.NewFiles);
        EXPECT_EQ(FieldOf(id, Field(0)), c.StoredFlag);
        EXPECT_EQ(FieldOf(id, Field(1)), c.StoredDate);
        EXPECT_EQ(FieldOf(id, Field(2)), c.StoredTime);
        card->ForceClose();
        Settle();
    }
    // Shown again from the stored texts.
    {
        // The texts are written straight into the table, not through a card, and the bracket is
        // ended before the card is opened to show them.
        TUpdateBracket update(Table);
        Table->Locate(id);
        Table->Edit();
        Field(0)->SetValue(QStringLiteral("1"));
        Field(1)->SetValue(QStringLiteral("03.04.2025"));
        Table->Post();
        update.End();
    }
    TEditForm* card = OpenCard(id);
    TCardUserDataFieldsSubForm* sub = SubForm(card);
    EXPECT_TRUE(BoxOf(sub, 0)->isChecked());
    EXPECT_EQ(EditOf(sub, 1)->Text(), QStringLiteral("03.04.2025"));
    // A bad date or time stops the apply; nothing is written.
    for (const auto& [date, time] : { std::pair { QStringLiteral("31.02.2024"), QString() },
             std::pair { QString(), QStringLiteral("25:99") } }) {
        // Each pair sets one impossible value and leaves the other empty: 31.02.2024 is no day of
        // February, and 25:99 is past every hour and minute. The card stays open between the two,
        // so both applies start from the stored date 03.04.2025.
        EditOf(sub, 1)->SetText(date);
        EditOf(sub, 2)->SetText(time);
        card->SetChanged();
        const QStringList files = DataFiles();
        EXPECT_THROW(card->ApplyValues(), Exception);
        EXPECT_EQ(DataFiles(), files);
        EXPECT_EQ(FieldOf(id, Field(1)), QStringLiteral("03.04.2025"));
    }
    card->ForceClose();
    Settle();
}

TEST_F(UserDataFieldsTest, DistinctValuesAndRights)
{
    const TID id = AddRecord(QStringLiteral("r"));
    // Four other records get the colours red, Blue, red and an empty text. The free-text row's
    // list then holds ["Blue", "red"]: the repeated value once and the empty text left out.
    for (const char* colour : { "red", "Blue", "red", "" }) {
        const TID other = AddRecord(QStringLiteral("o"));
        TUpdateBracket update(Table);
        Table->Locate(other);
        Table->Edit();
        Field(4)->SetValue(QString::fromLatin1(colour));
        Table->Post();
        update.End();
    }
    TEditForm* card = OpenCard(id);
    TCardUserDataFieldsSubForm* sub = SubForm(card);
    EXPECT_EQ(EditOf(sub, 4)->Items(), (QStringList { "Blue", "red" }));
    card->ForceClose();
    Settle();

    // Without the write right on their fields the check box, date and time
    // rows are read-only and never applied.
    {
        TUpdateBracket update(Table);
        Table->Locate(id);
        Table->Edit();
        Field(1)->SetValue(QStringLiteral("05.06.2024"));
        Table->Post();
        update.End();
    }
    // The date 05.06.2024 is stored first. DenyReadAccess is then called on fields 0 and 1, after
    // which the box is disabled and the date edit is read-only.
    Field(0)->DenyReadAccess();
    Field(1)->DenyReadAccess();
    card = OpenCard(id);
    sub = SubForm(card);
    EXPECT_FALSE(BoxOf(sub, 0)->isEnabled());
    EXPECT_TRUE(EditOf(sub, 1)->isReadOnly());
    // The widgets are changed anyway, so the check below can show these changes never reach the
    // fields.
    EditOf(sub, 1)->SetText(QString());
    BoxOf(sub, 0)->setChecked(true);
    {
        TUpdateBracket update(Table);
        Table->Locate(id);
        Table->Edit();
        // The sub-form's own ApplyValues is called with false, between Edit and Post of the
        // located record, instead of going through the card's apply.
        sub->ApplyValues(false);
        Table->Post();
        update.End();
    }
    EXPECT_EQ(FieldOf(id, Field(1)), QStringLiteral("05.06.2024"));
    // The flag stays an empty text even though the box was checked.
    EXPECT_EQ(FieldOf(id, Field(0)), QString());
    card->ForceClose();
    Settle();
}
