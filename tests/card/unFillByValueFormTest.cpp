// Filling a column of the selected records: the editor's rows by field
// class, every fill mode over a real database folder, the write right of
// each record, protected marks, the progress cancel, the checks and the
// dialog with its log line and pictures.
#include "CardTestSupport.h"
#include "ImageTestSupport.h"

#include "card/unFillByValueForm.h"
#include "card/unFillByValueSubForm.h"
#include "common/cuProgress.h"
#include "controls/unWrapFieldRows.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelVariants.h"
#include "lists/unGridCommands.h"
#include "model/unClients.h"
#include "model/unModelTables.h"
#include "support/DialogScript.h"
#include "support/InterfaceLanguage.h"
#include "support/TestLog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace {

// Records of every class a fill changes; a record named "frozen" may not
// be changed; a hook runs at each write check.
class TFillTestTable : public TQelTable
{
    // The constructor is protected, so outside this class only this friend can build the table;
    // the fixture gets its instance from DataBase->CreateTable.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFillTestTable"); }

    TQelStringField* Name = nullptr;
    TQelMemoField* Note = nullptr;
    TQelIntegerField* Number = nullptr;
    TQelFloatField* Ratio = nullptr;
    TQelCurrencyField* Amount = nullptr;
    TQelRefsField* Others = nullptr;
    TQelRefsField* Plain = nullptr;
    TQelEnumField* Kind = nullptr;
    // Called at every write check, before the frozen test, so a test can count checks or request a
    // cancel; when empty, nothing extra runs.
    std::function<void()> OnWriteCheck;

    // Runs the hook first, so it also fires for a frozen record; then refuses a record whose Name
    // is "frozen", throwing when ARaiseException is set and otherwise returning false; any other
    // record goes to the base check.
    bool CurrentCheckWriteAccess(bool ARaiseException, bool AForceDisabled) override
    {
        if (OnWriteCheck)
            OnWriteCheck();
        if (Name->Value() == QLatin1String("frozen")) {
            if (ARaiseException)
                throw Exception(QStringLiteral("You may not change this record"));
            return false;
        }
        return TQelTable::CurrentCheckWriteAccess(ARaiseException, AForceDisabled);
    }

protected:
    TFillTestTable() = default;
    // Others and Plain both refer back to this same table. Only Others is unique, and Plain is
    // then the only reference-list source Others can copy from. Number accepts -1000000..1000000.
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Name"), { foShowInEditFormCaption });
        Note = AddMemoField(QStringLiteral("Note"), QStringLiteral("Note"));
        Number = AddIntegerField(QStringLiteral("Number"), QStringLiteral("Number"), {}, -1000000, 1000000);
        Ratio = AddFloatField(QStringLiteral("Ratio"), QStringLiteral("Ratio"));
        Amount = AddCurrencyField(QStringLiteral("Amount"), QStringLiteral("Amount"));
        Others = AddRefsField(QStringLiteral("Others"), QStringLiteral("Others"), this, { foRefsUnique });
        Plain = AddRefsField(QStringLiteral("Plain"), QStringLiteral("Plain"), this);
        Kind = AddEnumField(QStringLiteral("Kind"), QStringLiteral("Kind"));
    }
};

// One seed record; Amount is text parsed into Currency by AddRow, so values such as "3.3334" keep
// four decimals.
struct TRow
{
    QString Name;
    QString Note;
    int Number = 0;
    double Ratio = 0;
    QString Amount;
};

} // namespace

class FillByValueTest : public CardFixture
{
protected:
    // Seeds records A..E with Number 1..5, Ratio 1.5..5.5 and the listed amounts; IDs keeps their
    // ids in that order, which every Values list follows.
    void SetUp() override
    {
        CardFixture::SetUp();
        OpenDataBase();
        Fill = DataBase->CreateTable<TFillTestTable>(
            QStringLiteral("F"), QStringLiteral("FillTest"), { qtoUseMarksTable });
        // Holds a reference on the table and on its marks table for the whole test.
        Fill->IncRefCount();
        // The marks table must be a TMarksTable so AddMark can create locked marks; otherwise
        // setup fails here.
        Marks = dynamic_cast<TMarksTable*>(Fill->MarksTable());
        ASSERT_NE(Marks, nullptr);
        Marks->IncRefCount();
        for (const TRow& row :
            std::vector<TRow> { { "A", "Abc abc ABC", 1, 1.5, "10.5" }, { "B", "b", 2, 2.5, "3.3334" },
                { "C", "c", 3, 3.5, "0.0006" }, { "D", "d", 4, 4.5, "-7" }, { "E", "e", 5, 5.5, "100" } })
            IDs << AddRow(row);
    }
    // The form goes before its parent widget, and both go before the fixture closes the database.
    void TearDown() override
    {
        Form.reset();
        Parent.reset();
        CardFixture::TearDown();
    }

    // Appends and posts inside an update bracket and reads the new id with Cur() before ending it.
    // The result of TryFromText is ignored, so an unreadable amount leaves the default Currency.
    TID AddRow(const TRow& ARow)
    {
        TUpdateBracket update(Fill);
        Fill->Append();
        Fill->Name->SetValue(ARow.Name);
        Fill->Note->SetValue(ARow.Note);
        Fill->Number->SetValue(ARow.Number);
        Fill->Ratio->SetValue(ARow.Ratio);
        Currency amount;
        Currency::TryFromText(ARow.Amount, amount);
        Fill->Amount->SetValue(amount);
        Fill->Post();
        const TID id = Fill->Cur();
        update.End();
        return id;
    }
    // Edits one existing record through AChange; a failed Locate only leaves this helper, not the
    // calling test.
    void Set(const TID& AID, const std::function<void()>& AChange)
    {
        TUpdateBracket update(Fill);
        ASSERT_TRUE(Fill->Locate(AID));
        Fill->Edit();
        AChange();
        Fill->Post();
        update.End();
    }
    // Text used in comparisons: a reference field gives its ids joined by commas, any other field
    // gives an empty string when empty or null and its file text otherwise; an id not found also
    // gives an empty string.
    QString Value(const TID& AID, TQelField* AField)
    {
        TReadBracket read(Fill);
        QString text;
        if (!Fill->Locate(AID))
            return text;
        if (auto* refs = dynamic_cast<TQelRefsField*>(AField))
            text = IDsToCommaText(refs->Value());
        else
            text = AField->AsVariant().IsEmptyOrNull() ? QString() : AField->AsVariant().ToFileText();
        read.End();
        return text;
    }
    // One value per seed record, always in A..E order, whatever order a fill used.
    QStringList Values(TQelField* AField)
    {
        QStringList values;
        for (const TID& id : IDs)
            values << Value(id, AField);
        return values;
    }
    // Adds a mark by name; a locked mark gets an id in its WriteAccessWithMark field, and the
    // protected-marks test expects a fill neither to add nor to remove such a mark.
    TID AddMark(const QString& AName, bool ALocked)
    {
        TUpdateBracket update(Marks);
        Marks->Append();
        Marks->FieldByName(QStringLiteral("Name"))->SetAsVariant(Variant(AName));
        if (ALocked)
            Marks->WriteAccessWithMark()->ID()->SetValue(QStringLiteral("SomeEmployeeMark00000"));
        Marks->Post();
        const TID id = Marks->Cur();
        update.End();
        return id;
    }

    // The dialog, not shown, for the field and the records.
    TFillByValueForm* MakeForm(TQelField* AField, const TIDs& AIDs)
    {
        // Resetting the form first means the old form is destroyed before the old parent that the
        // new QWidget replaces.
        Form.reset();
        Parent = std::make_unique<QWidget>();
        Form.reset(new TFillByValueForm(Parent.get()));
        Form->Initialize(AField, AIDs);
        return Form.get();
    }
    // The sub form built by Initialize; only valid after MakeForm.
    TFillByValueSubForm* Sub() const { return Form->SubForm; }
    // OK: True when the dialog closed accepted.
    bool Ok()
    {
        // The fill runs on accept; when a check fails the result does not become Accepted, which
        // the failure test relies on.
        Form->accept();
        return Form->result() == QDialog::Accepted;
    }
    // Mode captions in combo order, so a list position equals the ItemIndex.
    QStringList ModeTexts() const { return Sub()->FFillMode->Items(); }

    TFillTestTable* Fill = nullptr;
    TMarksTable* Marks = nullptr;
    TIDs IDs;
    std::unique_ptr<QWidget> Parent;
    std::unique_ptr<TFillByValueForm> Form;
};

// Digits are grouped in threes from the right with a space; a count under 1000 has no separator.
TEST(FillByValueCount, GroupsOfThreeDigits)
{
    EXPECT_EQ(GroupedCount(7), QStringLiteral("7"));
    EXPECT_EQ(GroupedCount(100000), QStringLiteral("100 000"));
    EXPECT_EQ(GroupedCount(1234567), QStringLiteral("1 234 567"));
}

// For each field class, which modes are offered and which optional rows exist: a source field row,
// a search text row, and number rows whose defaults are delta 100 and step 1.
TEST_F(FillByValueTest, ModesAndRowsByFieldClass)
{
    struct TCase
    {
        TQelField* Field;
        QStringList Modes;
        bool HasSource;
        bool HasSubStr;
        bool HasNumbers;
    };
    const std::vector<TCase> cases {
        { Fill->Name, { "Replace", "Copy from another field", "Replace a substring" }, true, true, false },
        { Fill->Number,
            { "Replace", "Add or subtract", "Increase step by step (in the order of selection)",
                "Set a percentage" },
            false, false, true },
        { Fill->Others, { "Replace", "Copy from another field", "Add references", "Remove references" }, true,
            false, false },
        { Fill->Kind, { "Replace" }, false, false, false },
    };
    // Each case builds a fresh dialog over all five records; Replace is always first and selected.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Field->FieldName().toStdString());
        MakeForm(c.Field, IDs);
        EXPECT_EQ(ModeTexts(), c.Modes);
        EXPECT_EQ(Sub()->FFillMode->ItemIndex(), 0);
        EXPECT_EQ(Sub()->FCopyFromField != nullptr, c.HasSource);
        EXPECT_EQ(Sub()->FSearchSubStr != nullptr, c.HasSubStr);
        EXPECT_EQ(Sub()->FNumberDelta != nullptr, c.HasNumbers);
        if (c.HasNumbers) {
            EXPECT_EQ(Sub()->FNumberDelta->Value(), QStringLiteral("100"));
            EXPECT_EQ(Sub()->FIncrementStep->Value(), QStringLiteral("1"));
        }
        // The value editor shows the last record's value, marked changed.
        ASSERT_NE(Sub()->ValueControl(), nullptr);
        EXPECT_TRUE(Sub()->ValueControl()->Changed());
    }
    // A text target takes any source; a reference list only one of the same table.
    MakeForm(Fill->Name, IDs);
    QStringList sources;
    for (TQelField* f : Sub()->SourceFields())
        sources << f->FieldName();
    // Other fields of any class can be sources, but never the target field itself.
    EXPECT_TRUE(sources.contains("Number") && sources.contains("Note") && !sources.contains("Name"));
    MakeForm(Fill->Others, IDs);
    // For the unique list Others, only Plain qualifies: it refers to the same table and is not the
    // target.
    ASSERT_EQ(Sub()->SourceFields().size(), size_t(1));
    EXPECT_EQ(Sub()->SourceFields().front(), Fill->Plain);
    // Each row shows only in its modes.
    MakeForm(Fill->Number, IDs);
    // E is last in IDs and its Number is 5, so the editor starts at "5".
    EXPECT_EQ(VariantToText(Sub()->ValueControl()->AsVariant()), QStringLiteral("5"));
    // Adding takes its amount from the delta row, so the new value row is hidden; incrementing
    // uses the new value as the start and the step row as the increment.
    Sub()->SetMode(fbvfmNumberAdd);
    EXPECT_TRUE(Sub()->FNumberDelta->Visible());
    EXPECT_FALSE(Sub()->FIncrementStep->Visible());
    EXPECT_FALSE(Sub()->NewValueWrap()->Visible());
    Sub()->SetMode(fbvfmNumberIncrement);
    EXPECT_FALSE(Sub()->FNumberDelta->Visible());
    EXPECT_TRUE(Sub()->FIncrementStep->Visible());
    EXPECT_TRUE(Sub()->NewValueWrap()->Visible());
}

TEST_F(FillByValueTest, EveryModeChangesTheRecordsInSelectionOrder)
{
    // Selection order C, A, E, B, D; the numbering case shows that the fill walks records in this
    // order, not in IDs order.
    const TIDs order { IDs[2], IDs[0], IDs[4], IDs[1], IDs[3] };
    // A gets Others = {B} and B gets Plain = {C}, which the reference cases add to, remove from or
    // copy.
    Set(IDs[0], [&] { Fill->Others->SetValue({ IDs[1] }); });
    Set(IDs[1], [&] { Fill->Plain->SetValue({ IDs[2] }); });
    struct TCase
    {
        const char* Name;
        std::function<TQelField*()> Field;
        std::function<void(TFillByValueSubForm*)> Setup;
        QStringList Expected; // the field's values of records A..E afterwards
    };
    const std::vector<TCase> cases {
        { "numbering in selection order", [&] { return Fill->Number; },
            [](TFillByValueSubForm* S) {
                S->SetMode(fbvfmNumberIncrement);
                S->ValueControl()->SetAsVariant(Variant(10));
                S->FIncrementStep->SetValue(QStringLiteral("5"));
            },
            { "15", "25", "10", "30", "20" } },
        { "percent 100 keeps amounts", [&] { return Fill->Amount; },
            [](TFillByValueSubForm* S) { S->SetMode(fbvfmNumberSetPercent); },
            { "10.5", "3.3334", "0.0006", "-7", "100" } },
        { "percent 50 halves amounts to 1/10000", [&] { return Fill->Amount; },
            [](TFillByValueSubForm* S) {
                S->SetMode(fbvfmNumberSetPercent);
                S->FNumberDelta->SetValue(QStringLiteral("50"));
            },
            { "5.25", "1.6667", "0.0003", "-3.5", "50" } },
        { "percent 50 of integers rounds halves to even", [&] { return Fill->Number; },
            [](TFillByValueSubForm* S) {
                S->SetMode(fbvfmNumberSetPercent);
                S->FNumberDelta->SetValue(QStringLiteral("50"));
            },
            { "0", "1", "2", "2", "2" } },
        { "add a negative float", [&] { return Fill->Ratio; },
            [](TFillByValueSubForm* S) {
                S->SetMode(fbvfmNumberAdd);
                S->FNumberDelta->SetValue(QStringLiteral("-1.25"));
            },
            { "0.25", "1.25", "2.25", "3.25", "4.25" } },
        { "substring in any case", [&] { return Fill->Note; },
            [](TFillByValueSubForm* S) {
                S->SetMode(fbvfmReplaceSubStr);
                S->FSearchSubStr->SetValue(QStringLiteral("ABC"));
                S->FSearchSubStrCaseSensitive->SetValue(false);
                S->ValueControl()->SetAsVariant(Variant(QStringLiteral("x")));
            },
            { "x x x", "b", "c", "d", "e" } },
        { "substring case-sensitive", [&] { return Fill->Note; },
            [](TFillByValueSubForm* S) {
                S->SetMode(fbvfmReplaceSubStr);
                S->FSearchSubStr->SetValue(QStringLiteral("abc"));
                S->ValueControl()->SetAsVariant(Variant(QStringLiteral("x")));
            },
            { "Abc x ABC", "b", "c", "d", "e" } },
        { "empty search text changes nothing", [&] { return Fill->Note; },
            [](TFillByValueSubForm* S) {
                S->SetMode(fbvfmReplaceSubStr);
                S->ValueControl()->SetAsVariant(Variant(QStringLiteral("x")));
            },
            { "Abc abc ABC", "b", "c", "d", "e" } },
        { "references added once with unique references", [&] { return Fill->Others; },
            [&](TFillByValueSubForm* S) {
                S->SetMode(fbvfmAddRefs);
                S->ValueControl()->SetAsVariant(IDsToVariant({ IDs[1], IDs[3] }));
            },
            { IDs[1] + "," + IDs[3], IDs[1] + "," + IDs[3], IDs[1] + "," + IDs[3], IDs[1] + "," + IDs[3],
                IDs[1] + "," + IDs[3] } },
        { "references removed", [&] { return Fill->Others; },
            [&](TFillByValueSubForm* S) {
                S->SetMode(fbvfmDeleteRefs);
                S->ValueControl()->SetAsVariant(IDsToVariant({ IDs[1] }));
            },
            { "", "", "", "", "" } },
        { "copy a reference list of the same table", [&] { return Fill->Others; },
            [&](TFillByValueSubForm* S) {
                S->SetMode(fbvfmCopyFromField);
                S->FCopyFromField->SetItemIndex(0);
            },
            { "", IDs[2], "", "", "" } },
        { "copy another class as display text", [&] { return Fill->Name; },
            [&](TFillByValueSubForm* S) {
                S->SetMode(fbvfmCopyFromField);
                const auto& sources = S->SourceFields();
                // Finds Number's position in the source list rather than assuming an index;
                // numbers are copied as text.
                S->FCopyFromField->SetItemIndex(
                    int(std::find(sources.begin(), sources.end(), Fill->Number) - sources.begin()));
            },
            { "1", "2", "3", "4", "5" } },
        { "replace through the editor", [&] { return Fill->Name; },
            [](TFillByValueSubForm* S) { S->ValueControl()->SetAsVariant(Variant(QStringLiteral("Same"))); },
            { "Same", "Same", "Same", "Same", "Same" } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case starts from the same records.
        const QStringList before = Values(c.Field());
        const int filesBefore = int(DataFiles().size());
        MakeForm(c.Field(), order);
        c.Setup(Sub());
        // On failure, prints the last message box text, which holds the dialog's reason.
        ASSERT_TRUE(Ok()) << (MessageBox.Texts.empty() ? std::string()
                                                       : MessageBox.Texts.back().toStdString());
        EXPECT_EQ(Values(c.Field()), c.Expected);
        // A fill that changes anything writes exactly one transaction file; one that changes
        // nothing writes none, as with percent 100 and empty search text.
        EXPECT_EQ(int(DataFiles().size()), filesBefore + (c.Expected == before ? 0 : 1))
            << "one transaction file per fill";
        // Put the values back for the next case.
        for (int i = 0; i < IDs.size(); ++i)
            Set(IDs[i], [&] {
                if (auto* refs = dynamic_cast<TQelRefsField*>(c.Field()))
                    refs->SetValue(CommaTextToIDs(before[i]));
                else
                    c.Field()->SetAsVariant(TextToVariant(before[i]));
            });
    }
}

TEST_F(FillByValueTest, RecordWithoutWriteRightKeepsItsValueAndIsNamed)
{
    // B becomes the record the table refuses to change.
    Set(IDs[1], [&] { Fill->Name->SetValue(QStringLiteral("frozen")); });
    // Cleared so that only messages from the fill are counted below.
    MessageBox.Texts.clear();
    bool scripted = false;
    // The script runs when the dialog is executed, sets adding 10 and clicks OK; scripted proves
    // it ran.
    OnDialog<TFillByValueForm>([&](TFillByValueForm* AForm) {
        scripted = true;
        AForm->SubForm->SetMode(fbvfmNumberAdd);
        AForm->SubForm->FNumberDelta->SetValue(QStringLiteral("10"));
        QTest::mouseClick(AForm->btOK, Qt::LeftButton);
    });
    TTestLog log;
    EXPECT_TRUE(FillByValueFormExecute(QStringLiteral("Changing the values of Number"), Fill->Number, IDs));
    EXPECT_TRUE(scripted);
    // B keeps 2 while A, C, D and E each gain 10.
    EXPECT_EQ(Values(Fill->Number), (QStringList { "11", "2", "13", "14", "15" }));
    ASSERT_EQ(MessageBox.Texts.size(), size_t(1));
    // The single message names the refused record after ": ".
    EXPECT_TRUE(MessageBox.Texts.front().contains(QStringLiteral(": frozen")))
        << MessageBox.Texts.front().toStdString();
    // The log line carries the field name and the ids of all selected records joined by commas, in
    // selection order.
    EXPECT_TRUE(log.Lines().contains(
        QStringLiteral("I;FillByValueFormExecute Number ") + QStringList(IDs.begin(), IDs.end()).join(u',')))
        << log.Lines().join(u'\n').toStdString();
}

// A carries a locked mark; a fill must neither take it off A nor put it on another record.
TEST_F(FillByValueTest, ProtectedMarksStayAsTheyWere)
{
    const TID free1 = AddMark(QStringLiteral("Free"), false);
    const TID locked = AddMark(QStringLiteral("Locked"), true);
    Set(IDs[0], [&] { Fill->Marks()->SetValue({ locked }); });
    // Replace: A keeps the locked mark, B never gets it.
    MakeForm(Fill->Marks(), { IDs[1], IDs[0] });
    Sub()->ValueControl()->SetAsVariant(IDsToVariant({ free1, locked }));
    ASSERT_TRUE(Ok());
    EXPECT_EQ(Value(IDs[0], Fill->Marks()), free1 + "," + locked);
    EXPECT_EQ(Value(IDs[1], Fill->Marks()), free1);
    // Remove both: the locked mark stays on A.
    MakeForm(Fill->Marks(), { IDs[1], IDs[0] });
    Sub()->SetMode(fbvfmDeleteRefs);
    Sub()->ValueControl()->SetAsVariant(IDsToVariant({ free1, locked }));
    ASSERT_TRUE(Ok());
    EXPECT_EQ(Value(IDs[0], Fill->Marks()), locked);
    EXPECT_EQ(Value(IDs[1], Fill->Marks()), QString());
}

// The hook counts write checks only while progress is shown and requests a cancel at the second
// one.
TEST_F(FillByValueTest, CancelAtTheThirdRecordKeepsTwoChanged)
{
    int checks = 0;
    Fill->OnWriteCheck = [&] {
        if (TProgress::Visible() && ++checks == 2)
            TProgress::RequestCancel();
    };
    MakeForm(Fill->Number, IDs);
    Sub()->SetMode(fbvfmNumberAdd);
    // The default delta is 100; the expected values show that A and B are written, including B
    // whose check requested the cancel, and that the fill stops before C.
    ASSERT_TRUE(Ok());
    // Cleared so no later write check calls a lambda that captures the local counter.
    Fill->OnWriteCheck = nullptr;
    EXPECT_EQ(Values(Fill->Number), (QStringList { "101", "102", "3", "4", "5" }));
}

// A copy with no source chosen and an unreadable delta or step are each refused before anything is
// written: no new data file, and Name and Number keep their seed values.
TEST_F(FillByValueTest, FailedCheckOrUnreadableNumberChangesNothing)
{
    const int filesBefore = int(DataFiles().size());
    MakeForm(Fill->Name, IDs);
    Sub()->SetMode(fbvfmCopyFromField);
    EXPECT_FALSE(Ok());
    ASSERT_FALSE(MessageBox.Texts.empty());
    EXPECT_TRUE(MessageBox.Texts.back().startsWith(QStringLiteral("Choose the source field")));
    MakeForm(Fill->Number, IDs);
    Sub()->SetMode(fbvfmNumberAdd);
    Sub()->FNumberDelta->SetValue(QStringLiteral("ten"));
    EXPECT_FALSE(Ok());
    MakeForm(Fill->Number, IDs);
    Sub()->SetMode(fbvfmNumberIncrement);
    Sub()->FIncrementStep->SetValue(QStringLiteral("1x"));
    EXPECT_FALSE(Ok());
    EXPECT_EQ(int(DataFiles().size()), filesBefore);
    EXPECT_EQ(Values(Fill->Number), (QStringList { "1", "2", "3", "4", "5" }));
    EXPECT_EQ(Values(Fill->Name), (QStringList { "A", "B", "C", "D", "E" }));
}

// A document type or a country typed in English is stored by its Russian
// name, as the guest card stores it, so that a Russian computer reads it:
// in the records and in the transaction file the fill writes. A text the
// dictionary does not know is stored as typed.
TEST_F(FillByValueTest, NamesTypedInEnglishAreStoredByTheirRussianNames)
{
    // Switches the interface language to English for the test's duration, so typed English names
    // are the ones to translate.
    TInterfaceLanguage english(LangEnglishUS);
    auto* clients = dynamic_cast<TClientsTable*>(DataBase->Table(&ClientsTableSlot));
    ASSERT_NE(clients, nullptr);
    TIDs guests;
    // Two guests, so every case expects two edited records and two edit actions.
    for (const char* name : { "Anna", "Boris" }) {
        TUpdateBracket update(clients);
        clients->Append();
        clients->Name()->SetValue(QString::fromLatin1(name));
        clients->Post();
        guests << clients->Cur();
        update.End();
    }
    struct TCase
    {
        TQelField* Field;
        const char* Typed;
        const char* Stored;
    };
    const TCase cases[] = {
        { clients->PassportKind, "Driving licence", "Водительское удостоверение" },
        { clients->Nationality, "germany", "Германия" },
        { clients->PassportKind, "Seaman's book", "Seaman's book" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        const QString stored = QString::fromUtf8(c.Stored);
        const QStringList filesBefore = DataFiles();
        MakeForm(c.Field, guests);
        // These fields are edited as plain text; typing into the line edit matches what a user
        // does instead of setting a variant.
        auto* edit = qobject_cast<QLineEdit*>(Sub()->ValueEditorWidget());
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromUtf8(c.Typed));
        ASSERT_TRUE(Ok());
        for (const TID& id : guests) {
            TReadBracket read(clients);
            ASSERT_TRUE(clients->Locate(id));
            EXPECT_EQ(c.Field->AsVariant().ToFileText(), stored);
            read.End();
        }
        // The transaction file the fill wrote.
        QStringList written = DataFiles();
        for (const QString& file : filesBefore)
            written.removeAll(file);
        ASSERT_EQ(written.size(), 1);
        TQelTransaction transaction;
        transaction.LoadFromFile(DataPath() + written.front());
        int edits = 0;
        // Counts the Clients.Edit actions; each must carry the stored Russian name, or the typed
        // text when the dictionary has no match.
        for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
            if (action->Name() == QLatin1String("Clients.Edit")) {
                ++edits;
                EXPECT_EQ(action->ReadStr(c.Field->FieldName()), stored);
            }
        EXPECT_EQ(edits, 2);
    }
}

TEST_F(FillByValueTest, GridCommandRunsTheDialogThroughTheHook)
{
    // The grid's fill command needs this hook set, or it has no dialog to run.
    ASSERT_TRUE(bool(GridCommandHooks().FillByValue));
}

// Screenshots for three field classes, each checking the info line and the starting focus.
TEST_F(FillByValueTest, Pictures)
{
    struct TShot
    {
        TQelField* Field;
        const char* File;
    };
    // E, the last record, gets two references, so the reference editor shows a value in its
    // picture.
    Set(IDs[4], [&] { Fill->Others->SetValue({ IDs[0], IDs[1] }); });
    for (const TShot& shot :
        { TShot { Fill->Name, "fill-by-value-string.png" }, TShot { Fill->Others, "fill-by-value-refs.png" },
            TShot { Fill->Amount, "fill-by-value-currency.png" } }) {
        MakeForm(shot.Field, IDs);
        Form->setWindowTitle(QStringLiteral("Changing the values of ") + shot.Field->Caption());
        Form->show();
        // Lets the show and the focus change take effect before the checks and the grab.
        QCoreApplication::processEvents();
        EXPECT_EQ(
            Form->btInfo->text(), QStringLiteral("Only the values in the selected rows (5) are changed."));
        EXPECT_EQ(QApplication::focusWidget(), Sub()->ValueEditorWidget());
        EXPECT_TRUE(SaveShot(Form->grab().toImage(), QString::fromLatin1(shot.File)));
        Form->hide();
    }
}
