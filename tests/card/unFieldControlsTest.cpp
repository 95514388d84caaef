// Field editors and the set's passes over a real database folder: every
// field class on its control as the layout builder makes it, show and
// apply, the check messages, change tracking, the field-wise apply of a
// stored record, additional tables, freeing and the write rights.
#include "card/unFieldControls.h"

#include "card/unCardHooks.h"

#include "support/DataBaseTestClock.h"
#include "support/TestUtils.h"

#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "controls/baEdits.h"
#include "controls/baStdControls.h"
#include "controls/baTreeViewEx.h"
#include "controls/unWrapFieldRows.h"
#include "controls/unWrapper.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactionNames.h"
#include "engine/unQelTransactions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Slots of the two test tables. EditorsDescriptors registers them, and the fixture fetches the
// tables through them.
const TQelTableSlot EditorsSlot { "Editors" };
const TQelTableSlot AdditSlot { "EditorsAddit" };

// Holds one field of each field class, so each class can be matched with the editor the layout
// builder gives it.
class TEditorsTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TEditorsTestTable"); }

    TQelBooleanField* Flag = nullptr;
    TQelColorField* Color = nullptr;
    TQelCurrencyField* Amount = nullptr;
    TQelDateField* Date = nullptr;
    TQelEnumField* Kind = nullptr;
    TQelEnumField* Level = nullptr; // required
    TQelFloatField* Ratio = nullptr;
    TQelIntegerField* Num = nullptr; // 1 .. 1 000 000
    TQelIntegerField* Big = nullptr; // the type's whole range
    TQelPercentField* Percent = nullptr;
    TQelPricesField* Prices = nullptr;
    TQelRefField* Ref = nullptr;
    TQelRefsField* Refs = nullptr;
    TQelRefsField* RefsCheck = nullptr;
    TQelStringField* Title = nullptr; // the display name
    TQelStringField* Note = nullptr; // never copied, default "N"
    TQelPhoneField* Phone = nullptr;
    TQelTimeField* Time = nullptr;
    TQelTableNameField* TableName = nullptr;
    TQelFormulaField* Formula = nullptr;
    TQelMemoField* Memo = nullptr;
    TQelImageField* Image = nullptr;

protected:
    TEditorsTestTable() = default;
    void CreateFields() override
    {
        Flag = AddBooleanField(QStringLiteral("Flag"), QStringLiteral("Flag"));
        Color = AddColorField(QStringLiteral("Color"), QStringLiteral("Color"));
        Amount = AddCurrencyField(QStringLiteral("Amount"), QStringLiteral("Amount"));
        Date = AddDateField(QStringLiteral("Date"), QStringLiteral("Date"));
        Kind = AddEnumField(QStringLiteral("Kind"), QStringLiteral("Kind"));
        Kind->Enum()->Add(1, -1, QStringLiteral("One"));
        Kind->Enum()->Add(2, -1, QStringLiteral("Two"));
        // An inactive item, kept out of the combo box.
        Kind->Enum()->Add(3, -1, QStringLiteral("Old"))->SetActive(false);
        // A union item, also kept out of the combo box (CommonSetUpOfTheControls checks both).
        Kind->Enum()->Add(4, -1, QStringLiteral("One or two"))->SetUnion({ 1, 2 });
        // Required, with items 7 and 8. A new record, or a stored Null, shows 7 first.
        Level = AddEnumField(QStringLiteral("Level"), QStringLiteral("Level"), { foRequired });
        Level->Enum()->Add(7, -1, QStringLiteral("Low"));
        Level->Enum()->Add(8, -1, QStringLiteral("High"));
        Ratio = AddFloatField(QStringLiteral("Ratio"), QStringLiteral("Ratio"));
        // The bounds 1 and 1 000 000 produce the range messages in CheckMessagesAndArguments.
        Num = AddIntegerField(QStringLiteral("Num"), QStringLiteral("Num"), {}, 1, 1000000);
        // The full int range, so both boundary inputs are accepted.
        Big = AddIntegerField(QStringLiteral("Big"), QStringLiteral("Big"), {}, INT_MIN, INT_MAX);
        Percent = AddPercentField(QStringLiteral("Percent"), QStringLiteral("Percent"));
        Prices = AddPricesField(QStringLiteral("Prices"), QStringLiteral("Prices"), pfmDays);
        Ref = AddRefField(QStringLiteral("Ref"), QStringLiteral("Ref"), this);
        Refs = AddRefsField(QStringLiteral("Refs"), QStringLiteral("Refs"), this);
        RefsCheck
            = AddRefsField(QStringLiteral("RefsCheck"), QStringLiteral("RefsCheck"), this, { foRefsCheck });
        Title = AddStringField(QStringLiteral("Title"), QStringLiteral("Title"));
        SetDisplayNameField(Title);
        Note = AddStringField(QStringLiteral("Note"), QStringLiteral("Note"), { foNoDuplicate });
        // The default "N" is what a copied record shows instead of Note's own value.
        Note->SetNewRecordDefaultValue(Variant(QStringLiteral("N")));
        Phone = AddPhoneField(QStringLiteral("Phone"), QStringLiteral("Phone"));
        Time = AddTimeField(QStringLiteral("Time"), QStringLiteral("Time"));
        TableName = AddTableNameField(QStringLiteral("TableName"), QStringLiteral("TableName"), nullptr);
        Formula = AddFormulaField(QStringLiteral("Formula"), QStringLiteral("Formula"), this);
        Memo = AddMemoField(QStringLiteral("Memo"), QStringLiteral("Memo"));
        Image = AddImageField(QStringLiteral("Image"), QStringLiteral("Image"), 100, 100);
    }
};

class TAdditTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TAdditTestTable"); }
    TQelStringField* Text = nullptr;

protected:
    TAdditTestTable() = default;
    void CreateFields() override { Text = AddStringField(QStringLiteral("Text"), QStringLiteral("Text")); }
};

// Built once on first call and shared by every test's database. "E" and "X" are the tables' short
// codes as passed to Add.
const TQelTableDescriptors& EditorsDescriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&EditorsSlot, TQelTableClass::Of<TEditorsTestTable>(), QStringLiteral("E"),
            QStringLiteral("Editors"), {});
        d.Add(&AdditSlot, TQelTableClass::Of<TAdditTestTable>(), QStringLiteral("X"),
            QStringLiteral("EditorsAddit"), {});
        return d;
    }();
    return descriptors;
}

using TFixedClock = TTestFixedClock;
using TUtcClock = TTestUtcClock;

// An editor that writes one record into the additional table when
// applied; it raises instead when told to.
class TAdditFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    TAdditTestTable* Addit = nullptr;
    bool Raise = false;
    int UpdateLockCountSeen = -1;
    int LoggingLockCountSeen = -1;

    void Bind(TQelField* AField, QWidget* AControl, TFieldControlOptions AOptions, TAdditTestTable* AAddit)
    {
        CreateEx(AField, AControl, AOptions);
        Addit = AAddit;
        // Text changes in the edit call ControlChange, so typing marks this editor changed.
        KeepConnection(QObject::connect(static_cast<TComEdit*>(AControl), &QLineEdit::textChanged, AControl,
            [this] { ControlChange(); }));
    }
    // The editor holds no field value of its own; applying writes into Addit instead.
    Variant GetAsVariant() override { return Variant::Null(); }
    void SetAsVariant(const Variant&) override { }
    void GetAdditEditingTables(std::vector<TQelTable*>& ATables) override { ATables.push_back(Addit); }
    void ApplyValue() override
    {
        // Recorded before the optional raise. The −1 start shows that ApplyValue was never called.
        UpdateLockCountSeen = Addit->UpdateLockCount();
        LoggingLockCountSeen = Addit->LoggingLockCount();
        if (Raise)
            throw Exception(QStringLiteral("apply failed"));
        Addit->Append();
        Addit->Text->SetValue(QStringLiteral("written"));
        Addit->Post();
    }

protected:
    TAdditFieldControl() = default;
};

// The image editor as a plain widget.
class TTestImageEditor : public QWidget, public IImageFieldEditor
{
public:
    bool Has = false;
    bool ReadOnlyValue = false;
    int Shown = 0;
    int Applied = 0;
    std::function<void()> Handler;

    QWidget* EditorWidget() override { return this; }
    void ShowValues(TQelImageField*) override { ++Shown; }
    void ApplyValues(TQelImageField*) override { ++Applied; }
    bool HasValue() const override { return Has; }
    void SetReadOnly(bool AValue) override { ReadOnlyValue = AValue; }
    std::function<void()> OnChange() const override { return Handler; }
    void SetOnChange(std::function<void()> AHandler) override { Handler = std::move(AHandler); }
    void Change()
    {
        if (Handler)
            Handler();
    }
};

// One call of the database's user-action hook: the action code, table name and record.
struct TJournalEntry
{
    int Action;
    QString Table;
    TID Record;
};

class unFieldControls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetTableHooks();
        // The clock is fixed at 9 Feb 2024 13:45:01.007, so ActualOnDate is that day.
        Clock.Value = EncodeDate(2024, 2, 9) + EncodeTime(13, 45, 1, 7);
        SetClockProvider(&Clock);
        SetDateTimeObject(&ProgramClock);
        Session = std::make_unique<TApplicationSession>();
        Session->SetMachineID(QStringLiteral("1A2"));
        SetApplicationSession(Session.get());
        SetLastTransactionStamp(0);
        Ini = std::make_unique<TIniFile>(Dir.filePath(QStringLiteral("State.ini")));
        // Each test gets a new database in its own temporary folder, with the two test tables.
        Db = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), Ini.get(), &EditorsDescriptors(), 0);
        Db->OnLogUserAction = [this](int AAction, TQelTable* ATable, const TID& ARecord, const QString&) {
            Journal.push_back({ AAction, ATable ? ATable->TableName() : QString(), ARecord });
        };
        Table = static_cast<TEditorsTestTable*>(Db->Table(&EditorsSlot));
        Addit = static_cast<TAdditTestTable*>(Db->Table(&AdditSlot));
        Table->IncRefCount();
        Addit->IncRefCount();
        // Logging changes writes transaction files, which LastActionParams reads.
        Table->SetLogChanges(true);
        Addit->SetLogChanges(true);
        // The captions are what the table-name editor shows for each table, for example "Addit
        // table" for "EditorsAddit".
        Table->SetTableCaption(QStringLiteral("Editors table"));
        Addit->SetTableCaption(QStringLiteral("Addit table"));
        Parent = std::make_unique<QWidget>();
        Parent->resize(700, 500);
        // The card's hooks fill the factory table and make the list editor.
        InstallCardHooks();
        Controls = TCardFieldControls::CreateEx();
        Wrapper = New<TWrapper>(Parent.get(), Controls.get(), TWrapOptions { woNoScrollBox });
    }
    void TearDown() override
    {
        // Two tests replace the formula factory with lambdas that capture their locals, so it is
        // cleared before those locals are gone. Teardown then runs roughly in reverse order of
        // setup.
        SetFieldControlFactory(fckFormula, nullptr);
        Wrapper.reset();
        Controls.reset();
        Parent.reset();
        Addit->DecRefCount();
        Table->DecRefCount();
        Db.reset();
        SetApplicationSession(nullptr);
        SetDateTimeObject(nullptr);
        SetClockProvider(nullptr);
        ResetTableHooks();
    }

    // Builds a row the way the layout builder does. On failure it reports the field name and
    // returns nullptr, so callers ASSERT on the result.
    TFieldControl* Auto(TQelField* AField, TWrapOptions AOptions = {})
    {
        TCustomWrap* row = Wrapper->AddAutoField(AField, AOptions);
        EXPECT_NE(row, nullptr) << AField->FieldName().toStdString();
        return row ? row->FieldControl() : nullptr;
    }
    // A stored record filled by AFill; its identifier.
    TID AddRecord(const std::function<void()>& AFill)
    {
        Table->BeginUpdate();
        Table->Append();
        const TID id = Table->Cur();
        AFill();
        Table->Post();
        Table->EndUpdate(false);
        return id;
    }
    // The set applied to the stored record inside one update bracket.
    void ApplyToStored(const TID& AID)
    {
        Table->BeginUpdate();
        Table->Locate(AID);
        Table->Edit();
        try {
            Controls->ApplyValues(false);
        } catch (...) {
            Table->Cancel();
            Table->EndUpdate();
            throw;
        }
        Table->Post();
        Table->EndUpdate();
    }
    // ApplyValues(true) treats the record as new; AdditionalTableIsBracketedOncePerApply shows
    // this applies the editors even after ResetChanged.
    TID ApplyToNew()
    {
        Table->BeginUpdate();
        Table->Append();
        const TID id = Table->Cur();
        Controls->ApplyValues(true);
        Table->Post();
        Table->EndUpdate(false);
        return id;
    }
    // ResetChanged follows ShowValues, so showing a record never counts as a change.
    void Show(const TID& AID, bool ACopy = false)
    {
        Table->Locate(AID);
        Controls->ShowValues(ACopy);
        Controls->ResetChanged();
    }
    // The parameters of the last action on the table in the newest
    // transaction file.
    QStringList LastActionParams(const QString& AAction)
    {
        // The transaction files are sorted by name, and the last one is read.
        const QString data = Dir.filePath(QStringLiteral("Data")) + u'/';
        QStringList names = QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files, QDir::Name);
        EXPECT_FALSE(names.isEmpty());
        if (names.isEmpty())
            return {};
        TQelTransaction transaction;
        transaction.LoadFromFile(data + names.last());
        QStringList result;
        // The result is cleared at each matching action, so the parameters of the last matching
        // action are returned.
        for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
            if (action->Name() == QStringLiteral("Editors.") + AAction) {
                result.clear();
                for (TKnotParam* p = action->FirstParam(); p; p = p->Next())
                    result << p->Name();
            }
        return result;
    }
    int JournalCount(const QString& ATable, int AAction) const
    {
        int n = 0;
        for (const TJournalEntry& e : Journal)
            if (e.Table == ATable && e.Action == AAction)
                ++n;
        return n;
    }

    QTemporaryDir Dir;
    TFixedClock Clock;
    TUtcClock ProgramClock;
    std::unique_ptr<TApplicationSession> Session;
    std::unique_ptr<TIniFile> Ini;
    std::unique_ptr<TQelDataBase> Db;
    TEditorsTestTable* Table = nullptr;
    TAdditTestTable* Addit = nullptr;
    std::vector<TJournalEntry> Journal;
    std::unique_ptr<QWidget> Parent;
    TOwnedPtr<TCardFieldControls> Controls;
    TOwnedPtr<TWrapper> Wrapper;
};

// The control's value as text: a check box "1"/"0", a colour box its
// colour number, a combo box its line, an edit or memo its text.
QString ControlText(QWidget* AControl)
{
    if (auto* box = qobject_cast<QCheckBox*>(AControl))
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // TColorBox answers itemText and currentIndex like a combo box. It is tested before QComboBox
    // so that its colour number is read, not its line.
    if (auto* colors = dynamic_cast<TColorBox*>(AControl))
        return QString::number(colors->Selected());
    if (auto* combo = qobject_cast<QComboBox*>(AControl))
        return combo->currentText();
    if (auto* edit = dynamic_cast<TComEdit*>(AControl))
        return edit->Text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(AControl))
        return memo->toPlainText();
    // "?" marks a control of none of the handled kinds.
    return QStringLiteral("?");
}

void SetControlText(QWidget* AControl, const QString& AText)
{
    if (auto* box = qobject_cast<QCheckBox*>(AControl))
        box->setChecked(AText == QStringLiteral("1"));
    else if (auto* colors = dynamic_cast<TColorBox*>(AControl))
        colors->SetSelected(TColor(AText.toUInt()));
    else if (auto* combo = qobject_cast<QComboBox*>(AControl))
        combo->setCurrentIndex(combo->findText(AText));
    else if (auto* edit = dynamic_cast<TComEdit*>(AControl))
        edit->SetText(AText);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(AControl))
        memo->setPlainText(AText);
}

} // namespace

TEST_F(unFieldControls, EveryFieldClassShowsAndAppliesOnItsControl)
{
    struct TCase
    {
        TQelField* Field;
        const char* Editor;
        Variant Stored;
        QString Shown;
        QString Input;
        Variant Applied;
    };
    // An empty Shown with a stored value means the expected text is the field's own edit-control
    // display text (Amount, Ratio). The memo stores "\r\n" but shows "\n". The table-name editor
    // shows the table caption and writes the table name. For the factory editors, only the class
    // is checked.
    const TCase cases[] = {
        { Table->Flag, "TBooleanFieldControl", Variant(true), "1", "0", Variant(false) },
        { Table->Color, "TColorFieldControl", Variant(int(clRed)), QString::number(clRed),
            QString::number(clNavy), Variant(int(clNavy)) },
        { Table->Amount, "TCurrencyFieldControl", Variant(Currency::FromDouble(12.5)), QString(), "1 234,5",
            Variant(Currency::FromDouble(1234.5)) },
        { Table->Date, "TMaskDateFieldControl", Variant::FromDate(EncodeDate(2024, 2, 9)), "09.02.2024",
            "10.03.2025", Variant::FromDate(EncodeDate(2025, 3, 10)) },
        { Table->Kind, "TEnumFieldControl", Variant(2), "Two", "One", Variant(1) },
        { Table->Ratio, "TFloatFieldControl", Variant(0.25), QString(), "2.5", Variant(2.5) },
        { Table->Num, "TIntegerFieldControl", Variant(42), "42", "1 000", Variant(1000) },
        { Table->Percent, "TPercentFieldControl", Variant(15), "15", "20", Variant(20) },
        { Table->Title, "TEditStringFieldControl", Variant("Alpha"), "Alpha", "Beta", Variant("Beta") },
        { Table->Phone, "TEditStringFieldControl", Variant("123"), "123", "456", Variant("456") },
        { Table->Time, "TTimeFieldControl", Variant::FromDate(EncodeTime(13, 30, 0, 0)), "13:30", "08:00",
            Variant::FromDate(EncodeTime(8, 0, 0, 0)) },
        { Table->TableName, "TTableNameFieldControl", Variant("EditorsAddit"), "Addit table", "Editors table",
            Variant("Editors") },
        { Table->Memo, "TMemoFieldControl", Variant("a\r\nb"), "a\nb", "x\ny", Variant("x\r\ny") },
        // The editors of the factory table (their own tests are elsewhere).
        { Table->Formula, "TFormulaFieldControl", Variant("1+2"), "1+2", "3+4", Variant("3+4") },
        { Table->Ref, "TRefFieldControl", Variant(), QString(), QString(), Variant() },
        { Table->Refs, "TRefSubFormFieldControl", Variant(), QString(), QString(), Variant() },
        { Table->RefsCheck, "TCheckRefsFieldControl", Variant(), QString(), QString(), Variant() },
        { Table->Prices, "TPriceFieldControl", Variant(), QString(), QString(), Variant() },
    };
    std::vector<TFieldControl*> editors;
    for (const TCase& c : cases) {
        TFieldControl* fc = Auto(c.Field);
        ASSERT_NE(fc, nullptr);
        EXPECT_EQ(fc->ClassName(), QString::fromLatin1(c.Editor)) << c.Field->FieldName().toStdString();
        EXPECT_EQ(fc->Field(), c.Field);
        editors.push_back(fc);
    }
    // Only non-empty values are stored, so fields without one stay Null.
    const TID id = AddRecord([&] {
        for (const TCase& c : cases)
            if (!c.Stored.IsEmpty())
                c.Field->SetAsVariant(c.Stored);
    });
    Show(id);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        const QString expected
            = c.Shown.isEmpty() && !c.Stored.IsEmpty() ? c.Field->AsDisplayText({ dvoEditControl }) : c.Shown;
        if (!c.Stored.IsEmpty()) {
            EXPECT_EQ(ControlText(editors[i]->Control()), expected) << c.Field->FieldName().toStdString();
        }
        EXPECT_FALSE(editors[i]->Changed());
    }
    // Only the cases with input are typed, so the factory editors keep what they showed.
    for (size_t i = 0; i < std::size(cases); ++i)
        if (!cases[i].Input.isEmpty())
            SetControlText(editors[i]->Control(), cases[i].Input);
    // Changed on the set is true once any of its editors has changed.
    EXPECT_TRUE(Controls->Changed());
    ApplyToStored(id);
    Table->Locate(id);
    for (const TCase& c : cases) {
        if (!c.Applied.IsEmpty()) {
            EXPECT_EQ(c.Field->AsVariant(), c.Applied) << c.Field->FieldName().toStdString();
        }
    }
    // Without a factory the editor is a read-only placeholder holding no
    // value.
    SetFieldControlFactory(fckPrices, nullptr);
    TFieldControl* placeholder = Auto(Table->Prices);
    EXPECT_EQ(placeholder->ClassName(), QStringLiteral("TPlaceholderFieldControl"));
    EXPECT_TRUE(placeholder->ReadOnly());
    EXPECT_TRUE(placeholder->AsVariant().IsNull());
}

TEST_F(unFieldControls, CommonSetUpOfTheControls)
{
    auto* num = static_cast<TComEdit*>(Auto(Table->Num)->Control());
    EXPECT_TRUE(num->alignment() & Qt::AlignRight);
    EXPECT_FALSE(num->isReadOnly());
    // woForceReadOnly disables the combo box instead of making it read-only.
    auto* kind = static_cast<QComboBox*>(Auto(Table->Kind, { woForceReadOnly })->Control());
    EXPECT_FALSE(kind->isEnabled());
    EXPECT_EQ(kind->maxVisibleItems(), 12);
    // The empty line, then the active items that are no unions.
    QStringList lines;
    for (int i = 0; i < kind->count(); ++i)
        lines << kind->itemText(i);
    EXPECT_EQ(lines, (QStringList { "", "One", "Two" }));
    EXPECT_EQ(kind->currentIndex(), 0);
    auto* colors = static_cast<TColorBox*>(Auto(Table->Color)->Control());
    EXPECT_EQ(colors->itemText(0), QStringLiteral("(не выбрано)"));
    EXPECT_EQ(colors->currentIndex(), 0);
    // "(не выбрано)" plus sixteen colours, from clBlack at 1 to clWhite at 16.
    EXPECT_EQ(colors->count(), 17);
    EXPECT_EQ(colors->Colors(1), clBlack);
    EXPECT_EQ(colors->Colors(16), clWhite);
    auto* time = static_cast<TComEdit*>(Auto(Table->Time)->Control());
    EXPECT_EQ(time->Items().size(), 48);
    Table->Phone->SetDescription(QStringLiteral("Phone of the guest"));
    TFieldControl* phone = Auto(Table->Phone);
    EXPECT_EQ(phone->Control()->toolTip(), QStringLiteral("Phone of the guest"));
    // A password is masked; the options follow a new set.
    phone->SetFieldOptions({ foPassword });
    EXPECT_EQ(static_cast<TComEdit*>(phone->Control())->echoMode(), QLineEdit::Password);
    // A new option set replaces the old one, so echo mode returns to Normal.
    phone->SetFieldOptions({ foUpperCase });
    EXPECT_EQ(static_cast<TComEdit*>(phone->Control())->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(static_cast<TComEdit*>(phone->Control())->CharCase(), ecUpperCase);
    // Labels get the control caption and the measure.
    QLabel caption, measure;
    Table->Num->SetMeasure(QStringLiteral("pcs"));
    TComEdit edit;
    // When labels are passed to Assoc, they receive the field's control caption and measure.
    Controls->Assoc(Table->Num, &edit, &caption, &measure, {});
    EXPECT_EQ(caption.text(), Table->Num->ControlCaption());
    EXPECT_EQ(measure.text(), QStringLiteral("pcs"));
}

TEST_F(unFieldControls, CheckMessagesAndArguments)
{
    struct TCase
    {
        TQelField* Field;
        QString Input;
        QString Message; // empty: accepted
    };
    // Num's range errors use the grouped form "1 000 000", and "1 000 000" typed with spaces is
    // still accepted. Percent has no range here, so −5000 passes. Level's case is built by
    // clearing the combo index, not by typing.
    const TCase cases[] = {
        { Table->Num, "0", "Значение \"Num\" должно быть не меньше 1" },
        { Table->Num, "1000001", "Значение \"Num\" должно быть не больше 1 000 000" },
        { Table->Num, "1 000 000", "" },
        { Table->Num, "x1", "Не удается преобразовать текст \"x1\" в целое число" },
        { Table->Big, "-2147483648", "" },
        { Table->Big, "2147483647", "" },
        { Table->Percent, "-5000", "" },
        { Table->Ratio, "abc", "Не удается преобразовать текст \"abc\" в число" },
        { Table->Amount, "abc", "Не удается преобразовать текст \"abc\" в денежное значение" },
        { Table->Date, "31.02.2024", "Не удается преобразовать текст \"31.02.2024\" в дату" },
        { Table->Time, "25:00", "Некорректный ввод времени: \"25:00\"" },
        { Table->Time, "23:59", "" },
        { Table->Level, "", "Значение нужно задать: Level" },
    };
    // Each case starts from an empty set and wrapper, so only one editor is checked.
    for (const TCase& c : cases) {
        Controls->Clear();
        Wrapper->Clear(true);
        TFieldControl* fc = Auto(c.Field);
        if (c.Field == Table->Level)
            static_cast<QComboBox*>(fc->Control())->setCurrentIndex(-1);
        else
            SetControlText(fc->Control(), c.Input);
        QString message;
        try {
            Controls->CheckValues();
        } catch (const Exception& E) {
            message = E.Message();
        }
        EXPECT_EQ(message, c.Message) << c.Field->FieldName().toStdString() << " " << c.Input.toStdString();
    }
    // The range and time errors in English.
    Localization().SetActiveLanguage(LangEnglishUS);
    const TCase english[] = {
        { Table->Num, "0", "The value \"Num\" must be at least 1" },
        { Table->Num, "1000001", "The value \"Num\" must be at most 1 000 000" },
        { Table->Time, "25:00", "The time is not valid: \"25:00\"" },
    };
    for (const TCase& c : english) {
        Controls->Clear();
        Wrapper->Clear(true);
        SetControlText(Auto(c.Field)->Control(), c.Input);
        QString message;
        try {
            Controls->CheckValues();
        } catch (const Exception& E) {
            message = E.Message();
        }
        EXPECT_EQ(message, c.Message) << c.Input.toStdString();
    }
    // The active language is restored at the end because later tests expect Russian messages.
    Localization().SetActiveLanguage(LangRussian);
}

// The typed text goes into the message unchanged, even when it contains "%1".
TEST(unFieldControlsMessages, MessagesOfTheEditorsToCome)
{
    // A "%1" in the typed text stays as typed.
    EXPECT_EQ(RefValueNotFoundText(QStringLiteral("Guest"), QStringLiteral("Ivanov %1")),
        QStringLiteral("Значение для Guest не найдено: Ivanov %1"));
    EXPECT_EQ(FormulaErrorText(QStringLiteral("Unknown name X")),
        QStringLiteral("Ошибка в формуле. Unknown name X"));
}

TEST_F(unFieldControls, EmptyValuesStoreNull)
{
    TFieldControl* num = Auto(Table->Num);
    TFieldControl* color = Auto(Table->Color);
    TFieldControl* date = Auto(Table->Date);
    TFieldControl* time = Auto(Table->Time);
    TFieldControl* level = Auto(Table->Level);
    const TID id = AddRecord([&] {
        Table->Num->SetValue(5);
        Table->Date->SetValue(EncodeDate(2024, 1, 1));
        Table->Time->SetValue(EncodeTime(10, 0, 0, 0));
    });
    Show(id);
    // The masks alone count as empty.
    SetControlText(num->Control(), QString());
    static_cast<TComEdit*>(date->Control())->SetText(QString());
    static_cast<TComEdit*>(time->Control())->SetText(QString());
    // Mask blanks alone read as Null.
    EXPECT_TRUE(date->AsVariant().IsNull());
    EXPECT_TRUE(time->AsVariant().IsNull());
    EXPECT_NO_THROW(Controls->CheckValues());
    ApplyToStored(id);
    Table->Locate(id);
    EXPECT_TRUE(Table->Num->IsNull());
    EXPECT_TRUE(Table->Date->IsNull());
    EXPECT_TRUE(Table->Time->IsNull());
    // A new record: "(не выбрано)" leaves the colour Null, a required
    // enumeration writes the item it shows first.
    Controls->ResetChanged();
    Controls->NewRecord();
    EXPECT_EQ(level->AsVariant(), Variant(7));
    EXPECT_TRUE(color->AsVariant().IsNull());
    const TID added = ApplyToNew();
    Table->Locate(added);
    EXPECT_TRUE(Table->Color->IsNull());
    EXPECT_EQ(Table->Level->AsVariant(), Variant(7));
    // A stored record with a Null required enumeration shows its first item
    // but writes nothing unless changed.
    const TID bare = AddRecord([] {});
    Show(bare);
    EXPECT_EQ(level->AsVariant(), Variant(7));
    ApplyToStored(bare);
    Table->Locate(bare);
    EXPECT_TRUE(Table->Level->IsNull());
}

TEST_F(unFieldControls, StoredRecordGetsOnlyTheChangedEditors)
{
    TFieldControl* a = Auto(Table->Title);
    TFieldControl* b = Auto(Table->Num);
    TFieldControl* c = Auto(Table->Phone);
    (void)b;
    // Typing into A fills C: a side effect through C's control.
    QObject::connect(static_cast<TComEdit*>(a->Control()), &QLineEdit::textChanged, a->Control(),
        [c](const QString& AText) {
            static_cast<TComEdit*>(c->Control())->SetText(AText + QStringLiteral("!"));
        });
    const TID id = AddRecord([&] {
        Table->Title->SetValue(QStringLiteral("Alpha"));
        Table->Num->SetValue(5);
        Table->Phone->SetValue(QStringLiteral("1"));
    });
    Show(id);
    // Another computer changes B behind the card.
    Table->BeginUpdate();
    Table->Locate(id);
    Table->Edit();
    Table->Num->SetValue(99);
    Table->Post();
    Table->EndUpdate();
    static_cast<TComEdit*>(a->Control())->SetText(QStringLiteral("Beta"));
    EXPECT_TRUE(c->Changed());
    EXPECT_FALSE(b->Changed());
    ApplyToStored(id);
    // Only the changed editors' fields, plus ID, appear in the edit action.
    QStringList params = LastActionParams(QStringLiteral("Edit"));
    params.removeAll(QStringLiteral("ID"));
    params.sort();
    EXPECT_EQ(params, (QStringList { "Phone", "Title" }));
    Table->Locate(id);
    EXPECT_EQ(Table->Num->Value(), 99);
    EXPECT_EQ(Table->Title->Value(), QStringLiteral("Beta"));
    EXPECT_EQ(Table->Phone->Value(), QStringLiteral("Beta!"));
}

TEST_F(unFieldControls, ForcedRequiredAndCopies)
{
    // woForceRequired makes the field required even though the field itself is not.
    TFieldControl* phone = Auto(Table->Phone, { woForceRequired });
    TFieldControl* title = Auto(Table->Title);
    TFieldControl* note = Auto(Table->Note);
    EXPECT_TRUE(phone->Required());
    try {
        Controls->CheckValues();
        ADD_FAILURE() << "no check failure";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Значение нужно задать: Phone"));
    }
    Localization().SetActiveLanguage(LangEnglishUS);
    try {
        Controls->CheckValues();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Value is required: Phone"));
    }
    Localization().SetActiveLanguage(LangRussian);
    const TID id = AddRecord([&] {
        Table->Title->SetValue(QStringLiteral("Alpha"));
        Table->Phone->SetValue(QStringLiteral("123"));
        Table->Note->SetValue(QStringLiteral("own"));
    });
    // A copy gets "Копия " before the Title and copies Phone. Note takes its new-record default
    // "N" instead of its own value.
    Show(id, true);
    EXPECT_EQ(ControlText(title->Control()), QStringLiteral("Копия Alpha"));
    EXPECT_EQ(ControlText(phone->Control()), QStringLiteral("123"));
    EXPECT_EQ(ControlText(note->Control()), QStringLiteral("N"));
    Show(id, false);
    EXPECT_EQ(ControlText(title->Control()), QStringLiteral("Alpha"));
    EXPECT_EQ(ControlText(note->Control()), QStringLiteral("own"));
}

TEST_F(unFieldControls, AdditionalTableIsBracketedOncePerApply)
{
    std::vector<TAdditFieldControl*> addits;
    // Each formula field gets a TAdditFieldControl bound to Addit, and the pointers are kept for
    // the checks.
    SetFieldControlFactory(fckFormula, [&](const TFieldControlParams& AParams) -> TOwnedPtr<TFieldControl> {
        TOwnedPtr<TAdditFieldControl> fc = New<TAdditFieldControl>();
        fc->Bind(AParams.Field, AParams.Control, AParams.Options, Addit);
        addits.push_back(fc.get());
        return TOwnedPtr<TFieldControl>(fc.release());
    });
    TFieldControl* first = Auto(Table->Formula);
    TFieldControl* second = Auto(Table->Formula);
    TFieldControl* title = Auto(Table->Title);
    ASSERT_EQ(addits.size(), 2u);
    const TID id = AddRecord([&] { Table->Title->SetValue(QStringLiteral("Alpha")); });
    Show(id);
    Journal.clear();
    // Unchanged: the additional table is neither bracketed nor journaled.
    SetControlText(title->Control(), QStringLiteral("Beta"));
    ApplyToStored(id);
    // Applying only Title brings no action-5 entry for the additional table, and ApplyValue is not
    // called.
    EXPECT_EQ(JournalCount(QStringLiteral("EditorsAddit"), 5), 0);
    EXPECT_EQ(addits[0]->UpdateLockCountSeen, -1);
    // Applied: one bracket and one journal entry for both editors.
    Controls->ResetChanged();
    SetControlText(first->Control(), QStringLiteral("x"));
    SetControlText(second->Control(), QStringLiteral("y"));
    Journal.clear();
    ApplyToStored(id);
    // Both editors see an update lock count of 1: one bracket around the pass, not one per editor.
    EXPECT_EQ(addits[0]->UpdateLockCountSeen, 1);
    EXPECT_EQ(addits[1]->UpdateLockCountSeen, 1);
    EXPECT_EQ(addits[0]->LoggingLockCountSeen, 1);
    EXPECT_EQ(JournalCount(QStringLiteral("EditorsAddit"), 5), 1);
    EXPECT_EQ(JournalCount(QStringLiteral("EditorsAddit"), 2), 0);
    // One appended record per editor.
    EXPECT_EQ(Addit->RecordCount(), 2);
    // Another editor raises: the brackets still close and the entry is
    // written.
    addits[1]->Raise = true;
    Journal.clear();
    // Even when the second editor raises, the update and logging locks return to 0 and the single
    // entry is still written.
    EXPECT_THROW(ApplyToStored(id), Exception);
    EXPECT_EQ(Addit->UpdateLockCount(), 0);
    EXPECT_EQ(Addit->LoggingLockCount(), 0);
    EXPECT_EQ(JournalCount(QStringLiteral("EditorsAddit"), 5), 1);
    // Appending applies them whatever their flags.
    addits[1]->Raise = false;
    Controls->ResetChanged();
    Journal.clear();
    // ResetChanged has cleared the flags, but applying to a new record still runs both editors.
    ApplyToNew();
    EXPECT_EQ(JournalCount(QStringLiteral("EditorsAddit"), 5), 1);
}

TEST_F(unFieldControls, ShowValuesReadsTheAdditionalTablesOnce)
{
    int brackets = -1;
    SetFieldControlFactory(fckFormula, [&](const TFieldControlParams& AParams) -> TOwnedPtr<TFieldControl> {
        TOwnedPtr<TAdditFieldControl> fc = New<TAdditFieldControl>();
        fc->Bind(AParams.Field, AParams.Control, AParams.Options, Addit);
        return TOwnedPtr<TFieldControl>(fc.release());
    });
    Auto(Table->Formula);
    Auto(Table->Formula);
    TFieldControl* num = Auto(Table->Num);
    // Read at the moment Num's text is shown. A count of 1 means one read bracket on Addit around
    // the whole show pass.
    QObject::connect(static_cast<TComEdit*>(num->Control()), &QLineEdit::textChanged, num->Control(),
        [&] { brackets = Addit->ReadLockCount(); });
    const TID id = AddRecord([&] { Table->Num->SetValue(3); });
    Show(id);
    EXPECT_EQ(brackets, 1);
    EXPECT_EQ(Addit->ReadLockCount(), 0);
}

TEST_F(unFieldControls, ClearGivesTheControlsBack)
{
    TFieldControl* title = Auto(Table->Title);
    TFieldControl* kind = Auto(Table->Kind);
    TTestImageEditor image;
    int ownImageChanges = 0;
    image.Handler = [&] { ++ownImageChanges; };
    // The field control keeps the image editor's own handler: Change both marks the editor changed
    // and reaches ownImageChanges.
    TFieldControl* picture = Controls->Assoc(Table->Image, &image, nullptr, {});
    auto* edit = static_cast<TComEdit*>(title->Control());
    auto* box = static_cast<QComboBox*>(kind->Control());
    int ownEditChanges = 0;
    QObject::connect(edit, &QLineEdit::textChanged, edit, [&] { ++ownEditChanges; });
    image.Change();
    EXPECT_TRUE(picture->Changed());
    EXPECT_EQ(ownImageChanges, 1);
    EXPECT_EQ(Controls->Count(), 3);
    // After Clear, the edit keeps its own connection and the image its own handler. The later
    // text, index, focus and Change calls reach only those.
    Controls->Clear();
    EXPECT_EQ(Controls->Count(), 0);
    edit->SetText(QStringLiteral("after"));
    box->setCurrentIndex(2);
    Parent->show();
    edit->setFocus();
    box->setFocus();
    image.Change();
    EXPECT_EQ(ownEditChanges, 1);
    EXPECT_EQ(ownImageChanges, 2);
}

TEST_F(unFieldControls, ImageEditorHoldsNoVariant)
{
    TTestImageEditor image;
    // fcoForceRequired makes CheckValues fail until HasValue reports true.
    TFieldControl* picture = Controls->Assoc(Table->Image, &image, nullptr, { fcoForceRequired });
    EXPECT_FALSE(image.ReadOnlyValue);
    // The image editor ignores variants, so its value stays Null.
    picture->SetAsVariant(Variant("x"));
    EXPECT_TRUE(picture->AsVariant().IsNull());
    EXPECT_THROW(Controls->CheckValues(), Exception);
    image.Has = true;
    EXPECT_NO_THROW(Controls->CheckValues());
    const TID id = AddRecord([] {});
    Show(id);
    EXPECT_EQ(image.Shown, 1);
    image.Change();
    ApplyToStored(id);
    EXPECT_EQ(image.Applied, 1);
}

TEST_F(unFieldControls, NoWriteRightNeverReachesAStoredRecord)
{
    Table->Phone->SetNewRecordDefaultValue(Variant(QStringLiteral("000")));
    TFieldControl* phone = Auto(Table->Phone);
    TFieldControl* title = Auto(Table->Title);
    // DenyReadAccess makes the editor read-only. Its changed control still marks it changed, but
    // applying to the stored record keeps "1".
    Table->Phone->DenyReadAccess();
    EXPECT_TRUE(phone->ReadOnly());
    const TID id = AddRecord([&] { Table->Phone->SetValue(QStringLiteral("1")); });
    Show(id);
    // Another editor's side effect changes the read-only control.
    static_cast<TComEdit*>(phone->Control())->SetText(QStringLiteral("2"));
    SetControlText(title->Control(), QStringLiteral("T"));
    EXPECT_TRUE(phone->Changed());
    ApplyToStored(id);
    Table->Locate(id);
    EXPECT_EQ(Table->Phone->Value(), QStringLiteral("1"));
    EXPECT_EQ(Table->Title->Value(), QStringLiteral("T"));
    // A new record still gets the default.
    Controls->NewRecord();
    const TID added = ApplyToNew();
    Table->Locate(added);
    EXPECT_EQ(Table->Phone->Value(), QStringLiteral("000"));
}

TEST_F(unFieldControls, LeavingAChangedTextTransformsIt)
{
    // Title trims both ends and merges double spaces; Memo upper-cases and trims the right.
    Table->Title->SetOptions({ foTrimLeft, foTrimRight, foRemoveDoubleSpaces });
    Table->Memo->SetOptions({ foUpperCase, foTrimRight });
    TFieldControl* title = Auto(Table->Title);
    TFieldControl* memo = Auto(Table->Memo);
    auto leave = [](QWidget* AControl) {
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(AControl, &out);
    };
    auto* edit = static_cast<TComEdit*>(title->Control());
    edit->SetText(QStringLiteral("  two   words "));
    Controls->ResetChanged();
    leave(edit); // unchanged since the reset: left as it is
    EXPECT_EQ(edit->Text(), QStringLiteral("  two   words "));
    edit->SetText(QStringLiteral(" one  two "));
    leave(edit);
    EXPECT_EQ(edit->Text(), QStringLiteral("one two"));
    // The memo takes the case while typing, the rest on leaving.
    auto* plain = static_cast<QPlainTextEdit*>(memo->Control());
    plain->setPlainText(QStringLiteral("abc\nd  "));
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("ABC\nD  "));
    leave(plain);
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("ABC\nD"));
    // The memo's value turns the shown "\n" back into "\r\n".
    EXPECT_EQ(memo->AsVariant(), Variant(QStringLiteral("ABC\r\nD")));
}

TEST_F(unFieldControls, ChangeFlagsOfTheSet)
{
    TFieldControl* title = Auto(Table->Title);
    TFieldControl* num = Auto(Table->Num);
    EXPECT_FALSE(Controls->Changed());
    SetControlText(title->Control(), QStringLiteral("x"));
    EXPECT_TRUE(title->Changed());
    EXPECT_TRUE(Controls->Changed());
    Controls->ResetChanged();
    EXPECT_FALSE(title->Changed());
    EXPECT_FALSE(Controls->Changed());
    // SetChanged marks the set without marking any editor.
    Controls->SetChanged();
    EXPECT_TRUE(Controls->Changed());
    EXPECT_FALSE(num->Changed());
    EXPECT_EQ(Controls->FindByField(Table->Num), num);
    EXPECT_EQ(Controls->FindByField(Table->Memo), nullptr);
    // FieldControls indexes the editors in the order Auto added them.
    EXPECT_EQ(Controls->FieldControls(1), num);
    // The actual date defaults to the clock's date.
    EXPECT_EQ(Controls->ActualOnDate(), EncodeDate(2024, 2, 9));
}
