// Edit, formula and check-list rows: the Add overloads and AddAutoField,
// units and widths of bound edits, values and events, the formula's links
// table, and a sample card rendered for a person to look at.
#include "controls/unWrapFieldRows.h"

#include "WrapTestSupport.h"
#include "common/unApplicationSession.h"
#include "controls/baEdits.h"
#include "controls/baTreeViewEx.h"
#include "controls/unWrapButtonRows.h"
#include "controls/unWrapFreeRows.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Fixture for the edit-row tests; its only job is to pass 600 to TWrapRowsTest, and every test
// below builds on the wrapper, table, field controls and event log that it provides.
class unWrapEditRows : public TWrapRowsTest
{
protected:
    unWrapEditRows()
        : TWrapRowsTest(600)
    {
    }
};

} // namespace

// Runs AddAutoField over one field of each kind in the test table. Each case names the wrap class
// the row should have and the "type/control" pair that the field controls record for its one
// association call. Empty strings mean no row is expected; this covers the derived, image and ID
// fields and a null field.
TEST_F(unWrapEditRows, AddAutoFieldGoesByTheFieldsOwnClass)
{
    struct TCase
    {
        TQelField* Field;
        // Row is compared with ClassName(), and Pair with the Pair of the last recorded
        // association call.
        QString Row; // empty: no row
        QString Pair;
    };
    const TCase cases[] = {
        { Table->Refs, "TRefsSubFormWrap", "Refs/SubForm" },
        { Table->RefsCheck, "TCheckListBoxWrap", "Refs/TreeView" },
        { Table->Ref, "TEditWrap", "Ref/Edit" },
        { Table->Flag, "TCheckBoxWrap", "Boolean/CheckBox" },
        { Table->Name, "TEditWrap", "String/Edit" },
        { Table->Phone, "TEditWrap", "Phone/Edit" }, // a sibling of the string field, edited as one
        { Table->Kind, "TComboBoxFixedWrap", "Enum/ComboBox" },
        { Table->Num, "TEditWrap", "Integer/Edit" },
        { Table->Ratio, "TEditWrap", "Float/Edit" },
        { Table->Amount, "TEditWrap", "Currency/Edit" },
        { Table->Percent, "TEditWrap", "Percent/Edit" },
        { Table->Date, "TEditWrap", "Date/Edit" },
        { Table->Time, "TEditWrap", "Time/Edit" },
        { Table->Prices, "TEditWrap", "Prices/Edit" },
        { Table->Color, "TColorBoxWrap", "Color/ColorBox" },
        { Table->Formula, "TFormulaWrap", "Formula/Edit" },
        { Table->Memo, "TMemoWrap", "Memo/Memo" },
        { Table->TableName, "TComboBoxFixedImagedWrap", "TableName/ComboBoxEx" },
        { Table->Nick, "", "" }, // derived from the string field: no row
        { Table->Image, "", "" },
        { Table->ID(), "", "" },
        { nullptr, "", "" },
    };
    for (const TCase& c : cases) {
        // Taken before each call, so the checks below can tell that a row made exactly one
        // association call and that a field without a row left the row count alone.
        const size_t callsBefore = Controls->Calls.size();
        const int rowsBefore = Wrapper->SubCount();
        TCustomWrap* row = Wrapper->AddAutoField(c.Field);
        // Names each failure by field; the null case prints nil instead of calling FieldName() on
        // null.
        const QString name = c.Field ? c.Field->FieldName() : QStringLiteral("nil");
        if (c.Row.isEmpty()) {
            EXPECT_EQ(row, nullptr) << name.toStdString();
            EXPECT_EQ(Wrapper->SubCount(), rowsBefore) << name.toStdString();
            continue;
        }
        // ASSERT rather than EXPECT, because the following lines dereference row.
        ASSERT_NE(row, nullptr) << name.toStdString();
        EXPECT_EQ(row->ClassName(), c.Row) << name.toStdString();
        // With exactly one new call, Calls.back() is this row's call, so its pair and field belong
        // to this field.
        ASSERT_EQ(Controls->Calls.size(), callsBefore + 1) << name.toStdString();
        EXPECT_EQ(Controls->Calls.back().Pair, c.Pair) << name.toStdString();
        EXPECT_EQ(Controls->Calls.back().Field, c.Field);
        // LastSub is the field control made most recently, so the row must keep the control that
        // this very call produced.
        EXPECT_EQ(row->FieldControl(), Controls->LastSub());
    }
}

// Add picks the row class by field. A reference list gets a sub-form, a checked reference list
// gets a check list box, and the Owner field gets an edit that is bound to Owner's ID() field
// rather than to Owner itself, logged as a Ref/Edit pair.
TEST_F(unWrapEditRows, AddOverloadsForReferencesAndLookups)
{
    EXPECT_EQ(Wrapper->Add(Table->Refs)->ClassName(), QStringLiteral("TRefsSubFormWrap"));
    EXPECT_EQ(Wrapper->Add(Table->RefsCheck)->ClassName(), QStringLiteral("TCheckListBoxWrap"));
    TCustomWrap* lookup = Wrapper->Add(Table->Owner);
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->ClassName(), QStringLiteral("TEditWrap"));
    EXPECT_EQ(lookup->FieldControl()->Field(), Table->Owner->ID());
    EXPECT_EQ(Controls->Calls.back().Pair, QStringLiteral("Ref/Edit"));
    // Prices pass an empty editor caption; every bound row passes nil labels.
    Wrapper->Add(Table->Prices);
    EXPECT_EQ(Controls->Calls.back().Pair, QStringLiteral("Prices/Edit"));
    EXPECT_EQ(Controls->Calls.back().PricesFormCaption, QString());
    // Checks every association call made in this test, not just the Prices one.
    for (const TAssocCall& c : Controls->Calls) {
        EXPECT_EQ(c.CaptionLabel, nullptr);
        EXPECT_EQ(c.MeasureLabel, nullptr);
    }
}

// A bound edit takes its unit from its field's measure. A currency field without a measure falls
// back to the session's currency string, so a session is installed for the two Amount rows and the
// previous one is put back afterwards.
TEST_F(unWrapEditRows, UnitsOfBoundEdits)
{
    TApplicationSession session;
    session.SetCurrencyString(QStringLiteral("руб."));
    // Saved so that later rows, and later tests, see the session that was current before.
    TApplicationSession* before = ApplicationSession();
    SetApplicationSession(&session);
    TEditWrap* amount = Wrapper->AddEdit(Table->Amount);
    EXPECT_EQ(amount->MeasureLabelCaption(), QStringLiteral("руб."));
    // Once the field has its own measure, that measure wins over the session's currency string.
    Table->Amount->SetMeasure(QStringLiteral("EUR"));
    EXPECT_EQ(Wrapper->AddEdit(Table->Amount)->MeasureLabelCaption(), QStringLiteral("EUR"));
    SetApplicationSession(before);
    // A plain integer field shows its measure as the unit and its control caption as the pre
    // label.
    Table->Num->SetMeasure(QStringLiteral("nights"));
    TEditWrap* num = Wrapper->AddEdit(Table->Num);
    EXPECT_EQ(num->MeasureLabelCaption(), QStringLiteral("nights"));
    EXPECT_EQ(num->PreLabelCaption(), Table->Num->ControlCaption());
    // A string field without a measure gets no measure label at all: a null pointer, not an empty
    // label.
    EXPECT_EQ(Wrapper->AddEdit(Table->Name)->MeasureLabel(), nullptr);
    // The formula row has no unit and spans the width.
    Table->Formula->SetMeasure(QStringLiteral("x"));
    TFormulaWrap* formula = Wrapper->AddFormula(Table->Formula);
    EXPECT_EQ(formula->MeasureLabel(), nullptr);
    EXPECT_TRUE(formula->Options().Contains(woWidthFull));
    // Any explicit width option replaces the formula row's default full width.
    EXPECT_FALSE(Wrapper->AddFormula(Table->Formula, { woWidthThird })->Options().Contains(woWidthFull));
}

// A field width option scales the edit's base width, and the base width depends on the field type:
// 150 for dates, 100 for integers, 250 for strings, 90 for times. The scale is 35 % for short, 50
// % for small and 500 % for super long.
TEST_F(unWrapEditRows, FieldWidthsOfBoundEdits)
{
    Table->Date->SetOptions({ foWidthSmall });
    EXPECT_EQ(Wrapper->AddEdit(Table->Date)->Width(), 75); // 150 x 50 %
    Table->Num->SetOptions({ foWidthSuperLong });
    EXPECT_EQ(Wrapper->AddEdit(Table->Num)->Width(), 500); // 100 x 500 %
    Table->Name->SetOptions({ foWidthShort });
    EXPECT_EQ(Wrapper->AddEdit(Table->Name)->Width(), 88); // 250 x 35 % = 87.5
    Table->Time->SetOptions({});
    // Empty options leave the time edit at its base width.
    EXPECT_EQ(Wrapper->AddEdit(Table->Time)->Width(), 90);
    // A row width option overrides the foWidthShort set on Name above, so the width is not scaled.
    // No Render happens here, so even woWidthFull still reads the base 250.
    for (TWrapOption o : { woWidthFull, woWidthHalf, woWidthThird })
        EXPECT_EQ(Wrapper->AddEdit(Table->Name, { o })->Width(), 250) << int(o);
}

TEST_F(unWrapEditRows, EditValuesAndEvents)
{
    // A free edit with a caption, no options, a unit and a description. It gets the same 250 base
    // width as a bound string edit, and the description makes a label.
    TEditWrap* edit
        = Wrapper->AddEdit(QStringLiteral("Name"), {}, QStringLiteral("unit"), QStringLiteral("about"));
    EXPECT_EQ(edit->Width(), 250);
    EXPECT_NE(edit->DescriptionLabel(), nullptr);
    // Both a listener and OnChange are hooked so that the log shows their order: the listener's
    // "notify 1" first, then the handler's "change".
    edit->RegisterListener(Log.Listener());
    edit->OnChange = Log.Handler();
    EXPECT_FALSE(edit->HasValue());
    edit->SetValue(QStringLiteral("Ann"));
    edit->SetValue(QStringLiteral("Ann")); // the same text: nothing fires
    EXPECT_EQ(Log.Events, QStringList({ "notify 1", "change" }));
    EXPECT_TRUE(edit->HasValue());
    // Password mode sets '*' as the edit's password character, and Password() reports it.
    edit->SetPassword(true);
    EXPECT_EQ(edit->Edit()->PasswordChar(), QLatin1Char('*'));
    EXPECT_TRUE(edit->Password());
    edit->SetMaxLength(5);
    EXPECT_EQ(edit->MaxLength(), 5);
    edit->SetTextHint(QStringLiteral("type"));
    EXPECT_EQ(edit->Edit()->placeholderText(), QStringLiteral("type"));
    edit->SetItems({ QStringLiteral("a"), QStringLiteral("b") });
    EXPECT_EQ(edit->Items().size(), 2);
    // Read-only set on the wrapper reaches rows that were added before.
    Wrapper->SetReadOnly(true);
    EXPECT_TRUE(edit->Edit()->isReadOnly());

    // A masked edit holding only the mask's literals and blanks has no value.
    TEditWrap* date = Wrapper->AddEdit(QStringLiteral("Date"));
    // With a mask and no text typed, the edit holds only literals and blanks, and HasValue is
    // false. After a full value HasValue is true, and setting an empty string brings back the
    // no-value state.
    date->SetEditMask(QStringLiteral("!00\\.00\\.0000;1;_"));
    EXPECT_FALSE(date->HasValue());
    date->SetValue(QStringLiteral("05.03.2024"));
    EXPECT_TRUE(date->HasValue());
    date->SetValue(QString());
    EXPECT_FALSE(date->HasValue());
}

TEST_F(unWrapEditRows, CheckListRow)
{
    // A check-list row is a tree view with checkboxes, multi-select and checking of all selected
    // nodes, no root decoration, 250 by 120, full width and no measure label.
    TCheckListBoxWrap* row = Wrapper->AddCheckListBox(QStringLiteral("Rooms"));
    TTreeViewEx* tree = row->CheckListBox();
    EXPECT_TRUE(row->Options().Contains(woWidthFull));
    EXPECT_EQ(tree->size(), QSize(250, 120));
    EXPECT_TRUE(tree->Checkboxes());
    EXPECT_TRUE(tree->MultiSelect());
    EXPECT_TRUE(tree->OptionsEx().Contains(tvoSetCheckedToAllSelected));
    EXPECT_FALSE(tree->rootIsDecorated());
    EXPECT_EQ(row->MeasureLabel(), nullptr);
    // Items go straight into the tree; the row counts them through ItemCount.
    auto* a = new QTreeWidgetItem(tree, QStringList { QStringLiteral("101") });
    new QTreeWidgetItem(tree, QStringList { QStringLiteral("102") });
    EXPECT_EQ(row->ItemCount(), 2);
    EXPECT_FALSE(row->HasValue());
    row->RegisterListener(Log.Listener());
    row->OnChange = Log.Handler();
    tree->SetNodeChecked(a, true); // by the program: no event
    // Checking from code gives the row a value but logs nothing; only OnClickCheck, the path a
    // user's click takes, reaches the listener and then the handler.
    EXPECT_TRUE(row->HasValue());
    EXPECT_TRUE(Log.Events.isEmpty());
    tree->OnClickCheck(tree, a); // as the user's click reports it
    EXPECT_EQ(Log.Events, QStringList({ "notify 1", "change" }));
    // Read-only disables the tree, since a tree has no read-only mode to set.
    Wrapper->SetReadOnly(true);
    EXPECT_FALSE(tree->isEnabled());
    // Freed rows leave the tree without a handler.
    QPointer<TTreeViewEx> kept = tree;
    Wrapper->Clear(false);
    ASSERT_FALSE(kept.isNull());
    EXPECT_FALSE(bool(kept->OnClickCheck));
}

// The formula field picks its links table from the values of the fields it depends on. The row
// wires those fields' controls as sources, asks once when it is created, and asks again whenever a
// source changes.
TEST_F(unWrapEditRows, FormulaLinksTableFollowsItsSources)
{
    // A second, independent table, returned only when Kind reads 1.
    auto other = TQelTable::CreateIndependent<TWrapTestTable>();
    std::vector<std::vector<Variant>> asked;
    Table->Formula->SetLinksTableDependentOnFields({ Table->Kind, Table->Flag });
    // The callback logs every value vector it gets. Values come in the order of the dependent
    // fields, so Kind is first and Flag second. It returns other only when Kind is set and equals
    // 1, and the main table otherwise.
    Table->Formula->SetOnGetLinksTable([&](const std::vector<Variant>& AValues) -> TQelCustomTable* {
        asked.push_back(AValues);
        return !AValues[0].IsEmptyOrNull() && AValues[0].AsInteger() == 1 ? other.get() : Table.get();
    });
    TComboBoxFixedWrap* kind = Wrapper->AddComboBox(Table->Kind);
    kind->SetItems({ QStringLiteral("a"), QStringLiteral("b") });
    TCheckBoxWrap* flag = Wrapper->AddCheckBox(Table->Flag);
    TFormulaWrap* row = Wrapper->AddFormula(Table->Formula);
    // The row's field control keeps the table it was last handed in LinksTable, which lets the
    // test see each answer.
    auto* fc = static_cast<TStandInFieldControl*>(row->FieldControl());
    ASSERT_EQ(row->LinksTableDependentOnFields().size(), 2u);
    EXPECT_EQ(row->LinksTableDependentOnFields()[0], kind->FieldControl());
    // One request at creation: Kind has no item chosen and reads Null, Flag reads false, so the
    // callback returns the main table.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0][0].IsEmptyOrNull());
    EXPECT_EQ(asked[0][1].AsBoolean(), false);
    EXPECT_EQ(fc->LinksTable, Table.get());
    // Choosing item 1 makes Kind read 1, so the next request returns other.
    kind->SetItemIndex(1);
    EXPECT_EQ(fc->LinksTable, other.get());
    // A change in Flag also triggers a request, carrying the new value in second place.
    flag->SetValue(true);
    EXPECT_EQ(asked.back()[1].AsBoolean(), true);
    // The edit keeps its own height when placed.
    const int h = row->Edit()->height();
    Wrapper->Render();
    EXPECT_EQ(row->Edit()->height(), h);
    // The edit's right edge meets the parent's, as the formula row's default full width requires.
    EXPECT_EQ(row->Edit()->x() + row->Edit()->width(), Parent->width());

    // A source freed before the row is dropped and reads Null from then on.
    const size_t calls = asked.size();
    // Freeing Kind's field control first clears its slot in the row's list instead of leaving a
    // dangling pointer. The slot stays, so Flag's value is still second and Kind's place reads
    // Null.
    FreeObject(kind->FieldControl());
    EXPECT_EQ(row->LinksTableDependentOnFields()[0], nullptr);
    flag->SetValue(false);
    ASSERT_EQ(asked.size(), calls + 1);
    EXPECT_TRUE(asked.back()[0].IsEmptyOrNull());
    // The combo still changes, but its field control is gone, so no request follows.
    kind->SetItemIndex(0); // no longer reaches the row
    EXPECT_EQ(asked.size(), calls + 1);
}

// A sample person card, rendered offscreen and saved as
// wrap-person-card.png next to the test program for a person to look at.
TEST_F(unWrapEditRows, SamplePersonCardGrab)
{
    // Real text widths here: the picture is for people.
    struct TRealMeasurer
    {
        // An empty factory is installed for this test. The destructor puts the previous one back
        // when real goes out of scope, which also happens when an ASSERT returns early.
        TKitTextMeasurerFactory Before = SetKitTextMeasurerFactory({});
        ~TRealMeasurer() { SetKitTextMeasurerFactory(Before); }
    } real;
    QWidget card;
    card.resize(640, 520);
    card.setWindowTitle(QStringLiteral("Person"));
    // Captions, measures, widths and a description go onto an independent table, so the fixture's
    // Table keeps its own settings.
    auto person = TQelTable::CreateIndependent<TWrapTestTable>();
    person->Name->SetControlCaption(QStringLiteral("Фамилия Имя Отчество"));
    person->Phone->SetControlCaption(QStringLiteral("Телефон"));
    person->Date->SetControlCaption(QStringLiteral("Дата рождения"));
    person->Date->SetOptions({ foWidthSmall });
    person->Kind->SetControlCaption(QStringLiteral("Пол"));
    person->Amount->SetControlCaption(QStringLiteral("Депозит"));
    person->Amount->SetMeasure(QStringLiteral("руб."));
    person->Percent->SetControlCaption(QStringLiteral("Скидка"));
    person->Percent->SetMeasure(QStringLiteral("%"));
    person->Flag->SetControlCaption(QStringLiteral("Постоянный гость"));
    person->Memo->SetControlCaption(QStringLiteral("Примечание"));
    person->Memo->SetDescription(QStringLiteral("Видно только сотрудникам гостиницы."));
    // The card gets its own field controls and wrapper on a 640 by 520 widget instead of the
    // fixture's.
    auto controls = New<TStandInFieldControls>();
    {
        // Made inside the block so that the wrapper is freed before the controls, table and
        // widget, which were all created before it.
        auto wrapper = New<TWrapper>(&card, controls.get(), TWrapOptions {});
        wrapper->SetPaddingLeft(16);
        wrapper->SetPaddingTop(12);
        wrapper->SetPaddingRight(16);
        TLabelWrap* title = wrapper->AddHeader(QStringLiteral("Иванов Иван Иванович"));
        // The copy button continues the header's row, next to the title it is handed.
        wrapper->AddCopyButton(title, { woContinuesRow });
        auto* name = static_cast<TEditWrap*>(wrapper->Add(person->Name, { woWidthFull }));
        // Phone goes through AddAutoField and starts a new row; Date and Kind continue it.
        wrapper->AddAutoField(person->Phone);
        wrapper->Add(person->Date, { woContinuesRow });
        auto* kind = static_cast<TComboBoxFixedWrap*>(wrapper->Add(person->Kind, { woContinuesRow }));
        wrapper->Add(person->Amount);
        wrapper->Add(person->Percent, { woContinuesRow });
        wrapper->Add(person->Flag);
        wrapper->Add(person->Memo, { woDescription });
        wrapper->AddHyperlink(QStringLiteral("guest@example.com"));
        wrapper->AddButton(QStringLiteral("Сохранить"), -1, nullptr, { woAlignRight });
        // Values and items are set before Render so that the picture shows them.
        name->SetValue(QStringLiteral("Иванов Иван Иванович"));
        kind->SetItems({ QStringLiteral("мужской"), QStringLiteral("женский") });
        kind->SetItemIndex(0);
        // The widget is shown before the final Render(true), and grab then paints it into a
        // pixmap.
        card.show();
        wrapper->Render(true);
        const QPixmap shot = card.grab();
        ASSERT_FALSE(shot.isNull());
        const QImage image = shot.toImage();
        // The pixmap is measured in device pixels, hence the widget size times devicePixelRatio.
        EXPECT_EQ(image.size(), card.size() * card.devicePixelRatio());
        // Something was drawn: the picture is not a single colour.
        bool varied = false;
        // Compares every fourth pixel in both directions with the top-left one and stops at the
        // first difference.
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height() && !varied; y += 4)
            for (int x = 0; x < image.width() && !varied; x += 4)
                varied = image.pixel(x, y) != first;
        EXPECT_TRUE(varied);
        // The picture goes into the directory of the test executable, and saving it must succeed.
        const QString path
            = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("wrap-person-card.png"));
        EXPECT_TRUE(shot.save(path));
        // Dependencies are removed while every row still exists, before the wrapper goes at the
        // end of the block.
        wrapper->RemoveEnabledVisibleDependencies(true);
    }
}
