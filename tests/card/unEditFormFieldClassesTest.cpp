// The record card over a table with one field of every class an editor
// exists for: a stored record opened and applied untouched writes no
// transaction file; each value changed through its editor is stored as
// typed, and the untouched ones stay as they were.
#include "CardTestSupport.h"

#include "controls/baStdControls.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMoney.h"
#include "engine/unQelNumericFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <climits>

namespace {

class TEveryClassTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TEveryClassTable"); }

    // Each pointer stays null until CreateFields runs. The tests then write and read values
    // through these pointers.
    TQelStringField* Title = nullptr;
    TQelStringField* Secret = nullptr; // on a password edit
    TQelPhoneField* Phone = nullptr;
    TQelMemoField* Memo = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelColorField* Color = nullptr;
    TQelCurrencyField* Amount = nullptr;
    TQelDateField* Day = nullptr;
    TQelTimeField* Hour = nullptr;
    TQelEnumField* Kind = nullptr;
    TQelEnumField* Level = nullptr; // required
    TQelFloatField* Ratio = nullptr;
    TQelIntegerField* Num = nullptr;
    TQelPercentField* Percent = nullptr;
    TQelTableNameField* TableName = nullptr;
    TQelRefField* Ref = nullptr;
    TQelRefsField* Refs = nullptr;
    TQelRefsField* RefsCheck = nullptr;

    // The fields the card edits, in order.
    std::vector<TQelField*> Edited() const
    {
        // OpenCard adds one editor row per entry in this order, so the first test's tabbing
        // follows it. InitialValuesOfEveryClassAreStoredAsGiven also takes its initial values from
        // this list.
        return { Title, Secret, Phone, Memo, Flag, Color, Amount, Day, Hour, Kind, Level, Ratio, Num, Percent,
            TableName, Ref, Refs, RefsCheck };
    }

protected:
    TEveryClassTable() = default;
    // Title is the display-name field, which is why the copy tests skip past it. A copy changes
    // its name, so the copied Title differs from the source.
    void CreateFields() override
    {
        Title = AddStringField(QStringLiteral("Title"), QStringLiteral("Title"));
        SetDisplayNameField(Title);
        Secret = AddStringField(QStringLiteral("Secret"), QStringLiteral("Secret"));
        Phone = AddPhoneField(QStringLiteral("Phone"), QStringLiteral("Phone"));
        Memo = AddMemoField(QStringLiteral("Memo"), QStringLiteral("Memo"));
        Flag = AddBooleanField(QStringLiteral("Flag"), QStringLiteral("Flag"));
        Color = AddColorField(QStringLiteral("Color"), QStringLiteral("Color"));
        Amount = AddCurrencyField(QStringLiteral("Amount"), QStringLiteral("Amount"));
        Day = AddDateField(QStringLiteral("Day"), QStringLiteral("Day"));
        Hour = AddTimeField(QStringLiteral("Hour"), QStringLiteral("Hour"));
        Kind = AddEnumField(QStringLiteral("Kind"), QStringLiteral("Kind"));
        // The pick helper looks items up by caption. Choosing "One" therefore stores 1 and "Low"
        // stores 7, as the expected text in EachChangedValueIsStoredAsGiven shows.
        Kind->Enum()->Add(1, -1, QStringLiteral("One"));
        Kind->Enum()->Add(2, -1, QStringLiteral("Two"));
        // Because Level is required, an untouched copy of a record without a Level takes its first
        // item, 7. AnUntouchedCopyOfAnEmptyRecordStaysEmpty allows for this.
        Level = AddEnumField(QStringLiteral("Level"), QStringLiteral("Level"), { foRequired });
        Level->Enum()->Add(7, -1, QStringLiteral("Low"));
        Level->Enum()->Add(8, -1, QStringLiteral("High"));
        Ratio = AddFloatField(QStringLiteral("Ratio"), QStringLiteral("Ratio"));
        // The bounds span the whole int range, so both 1234567 and 42 lie inside it.
        Num = AddIntegerField(QStringLiteral("Num"), QStringLiteral("Num"), {}, INT_MIN, INT_MAX);
        Percent = AddPercentField(QStringLiteral("Percent"), QStringLiteral("Percent"));
        TableName = AddTableNameField(QStringLiteral("TableName"), QStringLiteral("TableName"), nullptr);
        // The reference fields point back into this same table, so AddFull stores a Target record
        // in Every before the full record.
        Ref = AddRefField(QStringLiteral("Ref"), QStringLiteral("Ref"), this);
        Refs = AddRefsField(QStringLiteral("Refs"), QStringLiteral("Refs"), this);
        RefsCheck
            = AddRefsField(QStringLiteral("RefsCheck"), QStringLiteral("RefsCheck"), this, { foRefsCheck });
    }
};

// SetUp creates the table and TearDown closes every card. AddFull, Stored and OpenCard are the
// three steps each test builds on.
class EditFormFieldClassesTest : public CardFixture
{
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        OpenDataBase();
        Every = DataBase->CreateTable<TEveryClassTable>(QStringLiteral("V"), QStringLiteral("Every"), {});
        Every->IncRefCount();
        // The TableName editor lists this caption, so pick chooses "Every class". The stored value
        // is the table name "Every".
        Every->SetTableCaption(QStringLiteral("Every class"));
    }
    void TearDown() override
    {
        // Closing the session's forms and then running the deferred deletions destroys the cards
        // before the base fixture tears down the database.
        CloseUserSessionForms(true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Every = nullptr;
        CardFixture::TearDown();
    }

    // A record with a value in every field; the other record it refers to.
    TID AddFull()
    {
        // The target and the full record are written in one update bracket, which End closes
        // before the ID is returned. Target comes first so all three reference fields can point to
        // it.
        TUpdateBracket update(Every);
        Every->Append();
        Every->Title->SetAsVariant(QStringLiteral("Target"));
        Every->Post();
        Target = Every->Cur();
        Every->Append();
        Every->Title->SetAsVariant(QStringLiteral("Full"));
        Every->Secret->SetAsVariant(QStringLiteral("s3cret"));
        Every->Phone->SetAsVariant(QStringLiteral("+7 900 123-45-67"));
        // The changed-value test expects "new\r\nmemo", so line breaks in a memo are stored as CR
        // LF.
        Every->Memo->SetAsVariant(QStringLiteral("line 1\r\nline 2"));
        Every->Flag->SetAsVariant(Variant(true));
        Every->Color->SetAsVariant(Variant(0x123456));
        Every->Amount->SetAsVariant(Variant(Currency::FromDouble(1234.56)));
        Every->Day->SetAsVariant(Variant::FromDate(EncodeDate(2024, 2, 29)));
        // A time-only value is stored with a date part. The expected text in
        // EachChangedValueIsStoredAsGiven shows 08:15 as "1899.12.30 08:15:00".
        Every->Hour->SetAsVariant(Variant::FromDate(EncodeTime(13, 30, 0, 0)));
        Every->Kind->SetAsVariant(Variant(2));
        Every->Level->SetAsVariant(Variant(8));
        Every->Ratio->SetAsVariant(Variant(0.123456789));
        Every->Num->SetAsVariant(Variant(1234567));
        Every->Percent->SetAsVariant(Variant(15));
        Every->TableName->SetAsVariant(QStringLiteral("CardTest"));
        Every->Ref->SetAsVariant(Target);
        Every->Refs->SetAsVariant(Target);
        Every->RefsCheck->SetAsVariant(Target);
        Every->Post();
        const TID id = Every->Cur();
        update.End();
        return id;
    }

    // The stored values of every field, as file text, one a line.
    std::string Stored(const TID& AID)
    {
        // Builds "Name=value" for every data field in field order, so the text starts with the ID
        // line and then Title. An empty or null value gives "Name=" with nothing after it, for
        // example "Ratio=".
        QStringList values;
        TReadBracket read(Every);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(Every->Locate(AID));
        for (int i = 0; i < Every->FieldCount(); ++i) {
            TQelField* field = Every->Fields(i);
            if (!field->IsDataField())
                continue;
            const Variant value = field->AsVariant();
            values << field->FieldName() + u'=' + (value.IsEmptyOrNull() ? QString() : value.ToFileText());
        }
        read.End();
        return values.join(u'\n').toStdString();
    }

    // OK applies the card without a message and closes it.
    void ClickOKAndExpectClosed(QPointer<TEditForm>& ACard)
    {
        // Settle lets the card finish closing. The QPointer turns null once the form is deleted.
        // Any text collected by the test message box would mean the card refused or warned on
        // applying.
        ACard->OKButton()->click();
        Settle();
        EXPECT_TRUE(ACard.isNull());
        EXPECT_EQ(MessageBox.Texts, std::vector<QString>());
    }

    // Builds the card with one "Main" wrapper and one row per field of Edited. Memo gets its row
    // from AddMemo, and every other field gets AddAutoField, which picks the editor from the
    // field's class. AAdd opens an add with its initial values, ACopy opens an add based on AID,
    // and otherwise the card edits AID. The raw pointer is returned, and callers keep it in a
    // QPointer so they can see when the card has been deleted.
    TEditForm* OpenCard(const TID& AID, bool ACopy = false, TAddFormParams* AAdd = nullptr)
    {
        auto* card = new TEditForm();
        card->Initialize(nullptr, Every, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        card->AddWrapper(QStringLiteral("Main"));
        TWrapper* wrapper = card->Wrapper();
        for (TQelField* field : Every->Edited()) {
            TCustomWrap* row
                = field == Every->Memo ? wrapper->AddMemo(Every->Memo) : wrapper->AddAutoField(field);
            // A null row means the field's class has no editor. The message names the field.
            EXPECT_NE(row, nullptr) << field->FieldName().toStdString();
            // Secret becomes a password edit only if its row is a TEditWrap.
            if (auto* edit = dynamic_cast<TEditWrap*>(row); edit && field == Every->Secret)
                edit->SetPassword(true);
        }
        if (AAdd)
            card->ExecuteAdd(*AAdd, QStringLiteral("Every"));
        else if (ACopy) {
            TAddFormParams params = TAddFormParams::Create(Every);
            params.CopyBasedOn = AID;
            card->ExecuteAdd(params, QStringLiteral("Every"));
        } else
            card->ExecuteEdit(TEditFormParams::Create(Every, AID), QStringLiteral("Every"));
        return card;
    }

    TEveryClassTable* Every = nullptr;
    TID Target;
};

} // namespace

TEST_F(EditFormFieldClassesTest, AnUntouchedCardWritesNothingAndEveryValueStaysAsStored)
{
    const TID id = AddFull();
    const std::string before = Stored(id);
    // The file count is taken after AddFull has stored its records, so any later new file can only
    // come from the card.
    const int files = int(DataFiles().size());

    QPointer<TEditForm> card = OpenCard(id);
    // Making the card the active window gives it a focus widget, so the key clicks reach the
    // editors.
    QApplication::setActiveWindow(card);
    // The user walks through every editor without typing.
    for (int i = 0; i < card->FieldControls()->Count() + 2; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    // The loop over single controls names the field that reports a change, which the summary check
    // alone would not.
    EXPECT_FALSE(card->FieldControls()->Changed());
    for (int i = 0; i < card->FieldControls()->Count(); ++i)
        EXPECT_FALSE(card->FieldControls()->FieldControls(i)->Changed())
            << card->FieldControls()->FieldControls(i)->Field()->FieldName().toStdString();
    ClickOKAndExpectClosed(card);
    EXPECT_EQ(int(DataFiles().size()), files) << "an untouched card wrote a transaction file";
    EXPECT_EQ(Stored(id), before);
}

// A copy applied untouched stores every value of the source as it was
// (the name takes the copy's prefix).
TEST_F(EditFormFieldClassesTest, AnUntouchedCopyStoresTheSourcesValues)
{
    const TID id = AddFull();
    QPointer<TEditForm> card = OpenCard(id, true);
    // The copy's ID is already known while the card is open, before OK stores the record.
    const TID copy = card->RecordID();
    ClickOKAndExpectClosed(card);
    std::string source = Stored(id);
    std::string stored = Stored(copy);
    // Past the identifier and the name.
    source.erase(0, source.find("\nSecret="));
    stored.erase(0, stored.find("\nSecret="));
    EXPECT_EQ(stored, source);
}

// Each value typed or picked in its editor is stored as the user gave it.
TEST_F(EditFormFieldClassesTest, EachChangedValueIsStoredAsGiven)
{
    const TID id = AddFull();
    QPointer<TEditForm> card = OpenCard(id);
    QApplication::setActiveWindow(card);
    TFieldControls* controls = card->FieldControls();
    // The card's control for a field, found through the field controls.
    auto control = [&](TQelField* AField) { return controls->FindByField(AField)->Control(); };
    auto type = [&](TQelField* AField, const QString& AText) {
        auto* edit = qobject_cast<QLineEdit*>(control(AField));
        ASSERT_NE(edit, nullptr) << AField->FieldName().toStdString();
        edit->setFocus();
        // Select-all plus Delete empties the editor, and home puts the cursor at the start. Only
        // the digits are then typed: "01032025" is expected to store as 2025.03.01 and "0815" as
        // 08:15:00.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        edit->home(false);
        QTest::keyClicks(edit, AText);
    };
    auto pick = [&](TQelField* AField, const QString& AText) {
        auto* box = qobject_cast<QComboBox*>(control(AField));
        ASSERT_NE(box, nullptr) << AField->FieldName().toStdString();
        const int index = box->findText(AText);
        ASSERT_GE(index, 0) << AText.toStdString();
        box->setCurrentIndex(index);
    };
    type(Every->Secret, QStringLiteral("n3w"));
    type(Every->Phone, QStringLiteral("+7 111"));
    auto* memo = qobject_cast<QPlainTextEdit*>(control(Every->Memo));
    memo->setFocus();
    memo->selectAll();
    // Select-all makes the typed text replace the stored memo. Return adds the line break that is
    // stored as CR LF.
    QTest::keyClicks(memo, QStringLiteral("new"));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("memo"));
    // One click clears the stored true, so Flag is expected to store 0.
    QTest::mouseClick(qobject_cast<QCheckBox*>(control(Every->Flag)), Qt::LeftButton);
    dynamic_cast<TColorBox*>(control(Every->Color))->SetSelected(clNavy);
    // A comma is typed here and a dot for Ratio. The expected text shows both stored as a point:
    // 99.5 and 2.75.
    type(Every->Amount, QStringLiteral("99,5"));
    type(Every->Day, QStringLiteral("01032025"));
    type(Every->Hour, QStringLiteral("0815"));
    pick(Every->Kind, QStringLiteral("One"));
    pick(Every->Level, QStringLiteral("Low"));
    type(Every->Ratio, QStringLiteral("2.75"));
    type(Every->Num, QStringLiteral("42"));
    type(Every->Percent, QStringLiteral("20"));
    pick(Every->TableName, QStringLiteral("Every class"));
    ClickOKAndExpectClosed(card);
    // Title and the three reference fields were not touched, so they keep the values AddFull gave
    // them: "Full" and Target's ID.
    EXPECT_EQ(Stored(id),
        "ID=" + id.toStdString() + "\nTitle=Full\nSecret=n3w\nPhone=+7 111\nMemo=new\r\nmemo\nFlag=0\nColor="
            + std::to_string(clNavy)
            + "\nAmount=99.5\nDay=2025.03.01\nHour=1899.12.30 08:15:00\nKind=1\nLevel=7"
            + "\nRatio=2.75\nNum=42\nPercent=20\nTableName=Every\nRef=" + Target.toStdString()
            + "\nRefs=" + Target.toStdString() + "\nRefsCheck=" + Target.toStdString());
}

// The initial values of an add request, each put into its editor and
// stored from there, arrive as given; every one of them had an editor.
TEST_F(EditFormFieldClassesTest, InitialValuesOfEveryClassAreStoredAsGiven)
{
    const TID full = AddFull();
    TAddFormParams params = TAddFormParams::Create(Every);
    // The full record is located under a read bracket. Every field's current value is then added
    // to the add request as an initial value.
    TReadBracket read(Every);
    ASSERT_TRUE(Every->Locate(full));
    for (TQelField* field : Every->Edited())
        params.AddInitialValue(field, field->AsVariant());
    read.End();
    QPointer<TEditForm> card = OpenCard(TID(), false, &params);
    // An empty list after opening is what the test takes as every initial value having gone into
    // an editor.
    EXPECT_TRUE(card->AddFormParams().InitialValuesFields.empty());
    const TID id = card->RecordID();
    ClickOKAndExpectClosed(card);
    std::string source = Stored(full);
    std::string stored = Stored(id);
    // Only the ID line is cut off here, because Title is also an initial value and must arrive as
    // "Full".
    source.erase(0, source.find('\n'));
    stored.erase(0, stored.find('\n'));
    EXPECT_EQ(stored, source);
}

// A record without values, copied untouched, gives a copy without values
// (the required enumeration takes its first item).
TEST_F(EditFormFieldClassesTest, AnUntouchedCopyOfAnEmptyRecordStaysEmpty)
{
    TUpdateBracket update(Every);
    Every->Append();
    Every->Title->SetAsVariant(QStringLiteral("Empty"));
    Every->Post();
    const TID id = Every->Cur();
    update.End();
    QPointer<TEditForm> card = OpenCard(id, true);
    const TID copy = card->RecordID();
    ClickOKAndExpectClosed(card);
    std::string source = Stored(id);
    std::string stored = Stored(copy);
    source.erase(0, source.find("\nSecret="));
    stored.erase(0, stored.find("\nSecret="));
    // The source has an empty Level, which the copy fills with 7. Inserting "7" after "\nLevel="
    // turns "Level=\nRatio=" into "Level=7\nRatio=" so the two texts can be compared whole.
    const std::string level = "\nLevel=";
    source.insert(source.find(level) + level.size(), "7");
    EXPECT_EQ(stored, source);
}
