// Field rows: binding through the card's field controls, labels and units,
// the field width rule, the overrider, descriptions, values and events.
#include "controls/unWrapFieldRows.h"

#include "WrapTestSupport.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baKitGlobals.h"
#include "controls/unWrapFreeRows.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Fixture for the field-row tests; it passes 600 to TWrapRowsTest, the row width that the layout
// numbers below are worked against.
class unWrapFieldRows : public TWrapRowsTest
{
protected:
    unWrapFieldRows()
        : TWrapRowsTest(600)
    {
    }
};

} // namespace

// Typed Add methods for bound rows translate the row's forced options into the matching
// field-control options. None of the five calls here passes a caption or measure label of its own.
TEST_F(unWrapFieldRows, BoundRowsPassNilLabelsAndTheForcedOptions)
{
    const TWrapOptions forced { woForceReadOnly, woForceRequired };
    TCheckBoxWrap* flag = Wrapper->AddCheckBox(Table->Flag, forced);
    Wrapper->AddComboBox(Table->Kind, forced);
    Wrapper->AddColorBox(Table->Color);
    Wrapper->AddMemo(Table->Memo);
    Wrapper->AddComboBox(Table->TableName);
    // One association call per row, in the order the rows were added.
    ASSERT_EQ(Controls->Calls.size(), 5u);
    const TFieldControlOptions both { fcoForceReadOnly, fcoForceRequired };
    EXPECT_EQ(Controls->Calls[0].Options, both);
    EXPECT_EQ(Controls->Calls[1].Options, both);
    // The color box was added without options, so its call carries none.
    EXPECT_TRUE(Controls->Calls[2].Options.IsEmpty());
    const QStringList pairs { "Boolean/CheckBox", "Enum/ComboBox", "Color/ColorBox", "Memo/Memo",
        "TableName/ComboBoxEx" };
    for (size_t i = 0; i < Controls->Calls.size(); ++i) {
        EXPECT_EQ(Controls->Calls[i].Pair, pairs[int(i)]);
        EXPECT_EQ(Controls->Calls[i].CaptionLabel, nullptr);
        EXPECT_EQ(Controls->Calls[i].MeasureLabel, nullptr);
    }
    // FirstSub is the first field control made, which is the flag's. Its control is the row's
    // check box, and the row's caption reads Flag.
    EXPECT_EQ(flag->FieldControl(), Controls->FirstSub());
    EXPECT_EQ(flag->FieldControl()->Control(), flag->CheckBox());
    EXPECT_EQ(flag->Caption(), QStringLiteral("Flag"));
}

TEST_F(unWrapFieldRows, FieldWidthRule)
{
    // Option is included only when HasOption is set, so the case with HasOption false shows that
    // no option keeps the base 250. Short, small, longer and super long scale by 35, 50, 125 and
    // 500 percent.
    struct TCase
    {
        TQelFieldOption Option;
        bool HasOption;
        TWrapOptions RowOptions;
        int Expected;
    };
    // The enum combo box's base width is 250; 250 x 35 % = 87.5 rounds to 88.
    const TCase cases[] = {
        { foWidthShort, true, {}, 88 }, { foWidthSmall, true, {}, 125 },
        { foWidthLonger, true, {}, 312 }, // 312.5 rounds to even
        { foWidthSuperLong, true, {}, 1250 }, { foWidthShort, false, {}, 250 },
        { foWidthShort, true, { woWidthHalf }, 250 }, // a width option of the row wins: nothing scaled
    };
    for (const TCase& c : cases) {
        TQelFieldOptions options;
        if (c.HasOption)
            options.Include(c.Option);
        // Options are replaced on every pass, so no earlier case carries over into the next.
        Table->Kind->SetOptions(options);
        TComboBoxFixedWrap* row = Wrapper->AddComboBox(Table->Kind, c.RowOptions);
        EXPECT_EQ(row->Width(), c.Expected) << int(c.Option);
    }
    // foWidthSmall halves the width, as 250 becomes 125 above, so the color box's 75 comes from a
    // base of 150.
    Table->Color->SetOptions({ foWidthSmall });
    EXPECT_EQ(Wrapper->AddColorBox(Table->Color)->ColorBox()->width(), 75);
}

// A field with an overrider yields two rows. The first is a check box with no caption, bound to
// the overrider field. Then comes the field's own row, which continues that line and stays
// disabled until the box is checked.
TEST_F(unWrapFieldRows, OverriderAddsItsCheckBoxAndEnablesTheRow)
{
    TCustomWrap* row = Wrapper->Add(Table->Mode);
    ASSERT_EQ(Wrapper->SubCount(), 2);
    auto* box = dynamic_cast<TCheckBoxWrap*>(Wrapper->FirstSub());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Caption(), QString());
    EXPECT_EQ(box->CheckBox()->toolTip(),
        QStringLiteral("Использовать особое значение (иначе использовать значение по умолчанию)"));
    EXPECT_EQ(box->FieldControl()->Field(), Table->Mode->Overrider());
    EXPECT_TRUE(row->Options().Contains(woContinuesRow));
    EXPECT_EQ(row->Overrider(), box);
    // Unchecked, both the row and its combo are disabled; checking enables both, and unchecking
    // disables the combo again.
    EXPECT_FALSE(row->Enabled());
    auto* combo = static_cast<TComboBoxFixedWrap*>(row);
    EXPECT_FALSE(combo->ComboBox()->isEnabled());
    box->SetValue(true);
    EXPECT_TRUE(row->Enabled());
    EXPECT_TRUE(combo->ComboBox()->isEnabled());
    box->SetValue(false);
    EXPECT_FALSE(combo->ComboBox()->isEnabled());
}

TEST_F(unWrapFieldRows, LabelAboveWidensTheControlAndLabelColumns)
{
    // 60 characters: a label of 360 over a combo box of 250.
    TComboBoxFixedWrap* wide = Wrapper->AddComboBoxFixed(QString(60, QLatin1Char('w')));
    // A prefix label of 5 characters (30) with a minimum column of 40, unit "kg" (12).
    TComboBoxFixedWrap* prefixed
        = Wrapper->AddComboBoxFixed(QStringLiteral("Count"), { woPrefixLabel }, QStringLiteral("kg"));
    prefixed->SetPreLabelMinWidth(40);
    Wrapper->Render();
    // At 6 pixels a character the caption is 360 wide. That is more than the combo's 250, so the
    // combo is stretched to 360 and placed at 11, one pixel below the 10-pixel label.
    const int comboHeight = wide->ComboBox()->height();
    EXPECT_EQ(wide->PreLabel()->geometry(), QRect(0, 0, 360, 10));
    EXPECT_EQ(wide->ComboBox()->geometry(), QRect(0, 11, 360, comboHeight));
    EXPECT_EQ(wide->GetHeight(), comboHeight + 11);
    // Second row: label column 40 + 6, control 250, unit 12 + 6.
    EXPECT_EQ(prefixed->GetWidth(), 46 + 250 + 18);
    // The second row starts below the first row's height plus a gap of 16.
    const int top = comboHeight + 11 + 16;
    EXPECT_EQ(prefixed->ComboBox()->geometry().topLeft(), QPoint(46, top));
    // The prefix label and the unit are centred against the combo: (height - 10) / 2 below its
    // top.
    EXPECT_EQ(prefixed->PreLabel()->pos(), QPoint(0, top + (comboHeight - 10) / 2));
    EXPECT_EQ(prefixed->MeasureLabel()->pos(), QPoint(46 + 250 + 6, top + (comboHeight - 10) / 2));
    // Labels that do not exist read empty and ignore writes.
    TComboBoxFixedWrap* bare = Wrapper->AddComboBoxFixed(QString());
    bare->SetPreLabelCaption(QStringLiteral("x"));
    EXPECT_FALSE(bare->HasPreLabel());
    EXPECT_EQ(bare->PreLabelCaption(), QString());
    // woNoPreLabel drops the label even when there is a caption. woForceMeasureLabel adds a unit
    // label without a unit, and woNoMeasureLabel drops it even when a unit is given.
    EXPECT_EQ(Wrapper->AddComboBoxFixed(QStringLiteral("A"), { woNoPreLabel })->PreLabel(), nullptr);
    EXPECT_NE(
        Wrapper->AddComboBoxFixed(QStringLiteral("A"), { woForceMeasureLabel })->MeasureLabel(), nullptr);
    EXPECT_EQ(Wrapper->AddComboBoxFixed(QStringLiteral("A"), { woNoMeasureLabel }, QStringLiteral("m"))
                  ->MeasureLabel(),
        nullptr);
}

TEST_F(unWrapFieldRows, WidthOptionsOfLabelledRows)
{
    // R = 600: third (600 - 16) div 3 = 194, half (600 - 8) div 2 = 296, both less the unit column.
    TComboBoxFixedWrap* third
        = Wrapper->AddComboBoxFixed(QString(), { woWidthThird, woWidthHalf }, QStringLiteral("u"));
    TComboBoxFixedWrap* half = Wrapper->AddComboBoxFixed(QString(), { woWidthHalf });
    TComboBoxFixedWrap* full = Wrapper->AddComboBoxFixed(QString(), { woWidthFull });
    // These widths come out of Render; full then spans all 600.
    Wrapper->Render();
    EXPECT_EQ(third->Width(), 194 - 12);
    EXPECT_EQ(half->Width(), 296);
    EXPECT_EQ(full->Width(), 600);
}

// A description label sits under its check box, indented 32, 8 below its bottom, and as wide as
// the rest of the 600. The next row begins 22 below the label's last pixel.
TEST_F(unWrapFieldRows, DescriptionPushesTheNextRow)
{
    Table->Flag->SetDescription(QStringLiteral("Shown under the box"));
    TCheckBoxWrap* flag = Wrapper->AddCheckBox(Table->Flag, { woDescription });
    TLabelWrap* next = Wrapper->AddLabel(QStringLiteral("Next"));
    Wrapper->Render();
    QLabel* description = flag->DescriptionLabel();
    ASSERT_NE(description, nullptr);
    const int boxHeight = flag->CheckBox()->height();
    EXPECT_EQ(description->geometry(), QRect(32, boxHeight + 8, 600 - 32, 10));
    EXPECT_EQ(next->Label()->y(), description->geometry().bottom() + 1 + 22);
    // Without woDescription no label.
    EXPECT_EQ(Wrapper->AddCheckBox(Table->Flag)->DescriptionLabel(), nullptr);
}

// A check box is 24 + h + 10 wide, where h is its height. Right alignment puts its last pixel on
// the 600 edge. Right and bottom margins are both 16.
TEST_F(unWrapFieldRows, CheckBoxWidthAndPlacement)
{
    TCheckBoxWrap* box = Wrapper->AddCheckBox(QStringLiteral("Paid"));
    TCheckBoxWrap* right = Wrapper->AddCheckBox(QStringLiteral("On"), { woAlignRight });
    Wrapper->Render();
    const int h = box->CheckBox()->height();
    EXPECT_EQ(box->GetWidth(), 24 + h + 10);
    EXPECT_EQ(box->CheckBox()->geometry(), QRect(0, 0, 24 + h + 10, h));
    EXPECT_EQ(right->CheckBox()->geometry().right() + 1, 600);
    EXPECT_EQ(box->MarginRight(), 16);
    EXPECT_EQ(box->MarginBottom(), 16);
}

// One shared log for four kinds of row gives the same order each time: the listener's notify, then
// the row's handler. The check box reports through OnClick and the others through OnChange;
// repeating the memo text adds nothing.
TEST_F(unWrapFieldRows, ChangeNotifiesBeforeTheHandler)
{
    TWrapEventLog& log = Log;
    TCheckBoxWrap* box = Wrapper->AddCheckBox(QStringLiteral("A"));
    box->RegisterListener(log.Listener());
    box->OnClick = log.Handler();
    box->SetValue(true);
    TComboBoxFixedWrap* combo = Wrapper->AddComboBoxFixed(QStringLiteral("B"));
    combo->SetItems({ QStringLiteral("x"), QStringLiteral("y") });
    combo->RegisterListener(log.Listener());
    combo->OnChange = log.Handler();
    combo->SetItemIndex(1);
    TMemoWrap* memo = Wrapper->AddMemo(QStringLiteral("C"));
    memo->RegisterListener(log.Listener());
    memo->OnChange = log.Handler();
    memo->SetValue(QStringLiteral("text"));
    memo->SetValue(QStringLiteral("text")); // unchanged: nothing
    TColorBoxWrap* color = Wrapper->AddColorBox(QStringLiteral("D"));
    color->RegisterListener(log.Listener());
    color->OnChange = log.Handler();
    color->SetValue(clRed);
    EXPECT_EQ(log.Events,
        QStringList(
            { "notify 1", "change", "notify 1", "change", "notify 1", "change", "notify 1", "change" }));
}

TEST_F(unWrapFieldRows, HasValuePerRow)
{
    TCheckBoxWrap* bound = Wrapper->AddCheckBox(Table->Flag);
    // A bound check box has a value only when it differs from the field's new-record default.
    EXPECT_FALSE(bound->HasValue()); // no default reads False
    bound->SetValue(true);
    EXPECT_TRUE(bound->HasValue());
    Table->Flag->SetNewRecordDefaultValue(Variant(true));
    // Once the default is true, the true it holds no longer counts as a value.
    EXPECT_FALSE(bound->HasValue());
    TCheckBoxWrap* free = Wrapper->AddCheckBox(QStringLiteral("x"));
    EXPECT_FALSE(free->HasValue());
    free->SetValue(true);
    EXPECT_TRUE(free->HasValue());
    // A color box starts without a value; once a color is set, it has a value and reads back as
    // that color.
    TColorBoxWrap* color = Wrapper->AddColorBox(QString());
    EXPECT_FALSE(color->HasValue());
    color->SetValue(0x123456);
    EXPECT_TRUE(color->HasValue());
    EXPECT_EQ(color->Value(), TColor(0x123456));
    TMemoWrap* memo = Wrapper->AddMemo(QString());
    EXPECT_FALSE(memo->HasValue());
    memo->SetValue(QStringLiteral("a"));
    EXPECT_TRUE(memo->HasValue());
    // A combo with no item chosen has no value.
    EXPECT_FALSE(Wrapper->AddComboBoxFixed(QString())->HasValue());
}

TEST_F(unWrapFieldRows, ReadOnlyAndEnabledDecideTheControls)
{
    TMemoWrap* memo = Wrapper->AddMemo(QStringLiteral("Notes"));
    TComboBoxFixedWrap* combo = Wrapper->AddComboBoxFixed(QStringLiteral("Kind"));
    // Read-only keeps the memo enabled but read-only, while the combo, which has no read-only
    // mode, is disabled.
    Wrapper->SetReadOnly(true);
    EXPECT_TRUE(memo->Memo()->isReadOnly());
    EXPECT_TRUE(memo->Memo()->isEnabled());
    EXPECT_FALSE(combo->ComboBox()->isEnabled());
    combo->SetCustomEnabled(false);
    combo->SetCustomEnabled(true); // the last of the two decides
    EXPECT_TRUE(combo->ComboBox()->isEnabled());
    // Hiding the row also hides its pre label.
    memo->SetCustomVisible(false);
    EXPECT_TRUE(memo->Memo()->isHidden());
    EXPECT_TRUE(memo->PreLabel()->isHidden());
}

TEST_F(unWrapFieldRows, MemoOptions)
{
    // woCodeFont gives the memo a 10 point Courier New font. A memo is 120 high and full width by
    // default, and a width option replaces full width; a memo has no measure label.
    TMemoWrap* memo = Wrapper->AddMemo(QStringLiteral("Code"), { woCodeFont });
    EXPECT_TRUE(memo->Options().Contains(woWidthFull));
    EXPECT_EQ(memo->Height(), 120);
    EXPECT_EQ(memo->Memo()->font().pointSize(), 10);
    EXPECT_TRUE(memo->Memo()->font().families().contains(QStringLiteral("Courier New")));
    TMemoWrap* half = Wrapper->AddMemo(QString(), { woWidthHalf });
    EXPECT_FALSE(half->Options().Contains(woWidthFull));
    EXPECT_EQ(half->MeasureLabel(), nullptr);
}

TEST_F(unWrapFieldRows, ImagedComboBoxItems)
{
    TComboBoxFixedImagedWrap* row = Wrapper->AddComboBoxFixedImaged(QStringLiteral("Table"));
    int data = 0;
    // Each item carries an image index and a data pointer, and the images come from KitGlobals'
    // 16-pixel list.
    row->AddItem(5, QStringLiteral("Rooms"), &data);
    EXPECT_EQ(row->Items(), QStringList { QStringLiteral("Rooms") });
    EXPECT_EQ(row->ComboBox()->ItemImageIndex(0), 5);
    EXPECT_EQ(row->ComboBox()->ItemData(0), &data);
    EXPECT_EQ(row->ComboBox()->Images(), KitGlobals().iml16());
    // Clear(true) frees the rows with their controls while data, whose address the combo holds,
    // still exists.
    Wrapper->Clear(true);
}

// A row freed before its widgets: the widgets no longer reach it.
TEST_F(unWrapFieldRows, FreedRowsLeaveTheirWidgets)
{
    TCheckBoxWrap* box = Wrapper->AddCheckBox(QStringLiteral("A"));
    TMemoWrap* memo = Wrapper->AddMemo(QStringLiteral("B"));
    int clicks = 0;
    box->OnClick = [&clicks](TCustomWrap*) { ++clicks; };
    // QPointers show whether Clear(false) deleted the widgets. It must not, and toggling the box
    // or editing the memo afterwards must not reach the freed rows, so clicks stays 0.
    QPointer<QCheckBox> check = box->CheckBox();
    QPointer<QPlainTextEdit> edit = memo->Memo();
    Wrapper->Clear(false);
    ASSERT_FALSE(check.isNull());
    check->setChecked(true);
    edit->setPlainText(QStringLiteral("still here"));
    EXPECT_EQ(clicks, 0);
}

// The card frees its field controls before the rows: the rows forget them.
TEST_F(unWrapFieldRows, FieldControlFreedFirstIsForgotten)
{
    TCheckBoxWrap* box = Wrapper->AddCheckBox(Table->Flag);
    ASSERT_NE(box->FieldControl(), nullptr);
    // ClearSub frees every field control; the row's pointer then reads null, and the check box
    // keeps working on its own.
    Controls->ClearSub();
    EXPECT_EQ(box->FieldControl(), nullptr);
    box->SetValue(true);
    EXPECT_TRUE(box->HasValue());
}

// IncControlFontSize adds one point only to a widget that uses its parent's font, so 9 becomes 10
// and the label's own 20 stays. SetHeaderLabelFont sets 13 points, which is the 9 plus 4, in Segoe
// UI Light and the gray text colour.
TEST_F(unWrapFieldRows, FontHelpers)
{
    QWidget parent;
    QFont f = parent.font();
    f.setPointSize(9);
    parent.setFont(f);
    auto* inherits = new QLabel(&parent);
    auto* own = new QLabel(&parent);
    QFont ownFont = own->font();
    ownFont.setPointSize(20);
    own->setFont(ownFont);
    IncControlFontSize(inherits);
    IncControlFontSize(own);
    EXPECT_EQ(inherits->font().pointSize(), 10);
    EXPECT_EQ(own->font().pointSize(), 20);
    auto* header = new QLabel(&parent);
    SetHeaderLabelFont(header);
    EXPECT_EQ(header->font().pointSize(), 13);
    EXPECT_EQ(header->font().families().value(0), QStringLiteral("Segoe UI Light"));
    EXPECT_EQ(header->palette().color(QPalette::WindowText), TColorToQColor(StyleColorToRGB(clGrayText)));
}
