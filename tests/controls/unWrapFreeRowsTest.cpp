// Free rows and dependencies: labels, headers, spaces, controls, nested
// containers; enabled and visible conditions and their sources.
#include "controls/unWrapFreeRows.h"

#include "WrapTestSupport.h"

#include <QFrame>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Fixture for the free-row tests; it passes 500 to TWrapRowsTest, the width that right alignment
// and full-width labels below are measured against.
class unWrapFreeRows : public TWrapRowsTest
{
protected:
    unWrapFreeRows()
        : TWrapRowsTest(500)
    {
    }
};

// A bare widget of the given size with no parent; AddControl gives it one, as ControlRowOptions
// checks for a frame.
QWidget* Box(int AWidth, int AHeight)
{
    auto* w = new QWidget;
    w->resize(AWidth, AHeight);
    return w;
}

} // namespace

// Each condition names a source check box and the value it must hold. The row is enabled only when
// A is true and B is false, and the combo and pre label follow that state.
TEST_F(unWrapFreeRows, TwoEnabledConditionsMustBothHold)
{
    TCheckBoxWrap* a = Wrapper->AddCheckBox(QStringLiteral("A"));
    TCheckBoxWrap* b = Wrapper->AddCheckBox(QStringLiteral("B"));
    TComboBoxFixedWrap* row = Wrapper->AddComboBoxFixed(QStringLiteral("Row"));
    // SetEnabledDependent returns the row itself, so calls can be chained.
    EXPECT_EQ(row->SetEnabledDependent(a, true), row);
    row->SetEnabledDependent(b, false);
    struct TCase
    {
        bool A, B, Enabled;
    };
    const TCase cases[]
        = { { false, false, false }, { true, false, true }, { true, true, false }, { false, true, false } };
    for (const TCase& c : cases) {
        a->SetValue(c.A);
        b->SetValue(c.B);
        EXPECT_EQ(row->Enabled(), c.Enabled) << c.A << c.B;
        EXPECT_EQ(row->ComboBox()->isEnabled(), c.Enabled);
        EXPECT_EQ(row->PreLabel()->isEnabled(), c.Enabled);
    }
    a->SetValue(true);
    // Custom enabled set to false overrides the conditions: the row stays disabled until custom
    // enabled is set back to true.
    row->SetCustomEnabled(false);
    EXPECT_FALSE(row->Enabled());
    b->SetValue(true);
    b->SetValue(false); // both hold again: still disabled
    EXPECT_FALSE(row->Enabled());
    row->SetCustomEnabled(true);
    EXPECT_TRUE(row->Enabled());
}

TEST_F(unWrapFreeRows, VisibleByComboValues)
{
    TComboBoxFixedWrap* combo = Wrapper->AddComboBoxFixed(QStringLiteral("Kind"));
    combo->SetItems({ "0", "1", "2", "3", "4" });
    TLabelWrap* shown = Wrapper->AddLabel(QStringLiteral("1 or 3"));
    TLabelWrap* inverted = Wrapper->AddLabel(QStringLiteral("not 1 or 3"));
    TLabelWrap* single = Wrapper->AddLabel(QStringLiteral("2"));
    // Visible for indexes 1 or 3. The inverted form is visible for every other index, -1 included,
    // and a single index matches only itself.
    shown->SetVisibleDependent(combo, std::vector<int> { 1, 3 });
    inverted->SetVisibleDependent(combo, std::vector<int> { 1, 3 }, true);
    single->SetVisibleDependent(combo, 2);
    for (int index : { -1, 0, 1, 2, 3, 4 }) {
        combo->SetItemIndex(index);
        const bool oneOrThree = index == 1 || index == 3;
        EXPECT_EQ(shown->Visible(), oneOrThree) << index;
        EXPECT_EQ(inverted->Visible(), !oneOrThree) << index;
        EXPECT_EQ(single->Visible(), index == 2) << index;
        // The row hides the label widget itself, not just its own flag.
        EXPECT_EQ(shown->Label()->isHidden(), !oneOrThree);
    }
}

// For a bound combo, a value set through its field control drives the dependency just as choosing
// an item does.
TEST_F(unWrapFreeRows, VisibleByBoundComboFollowsItsFieldControl)
{
    TComboBoxFixedWrap* combo = Wrapper->AddComboBox(Table->Kind);
    combo->SetItems({ "a", "b", "c" });
    ASSERT_NE(combo->FieldControl(), nullptr);
    TLabelWrap* label = Wrapper->AddLabel(QStringLiteral("b"));
    label->SetVisibleDependent(combo, 1);
    combo->FieldControl()->SetAsVariant(Variant(1));
    EXPECT_TRUE(label->Visible());
    combo->FieldControl()->SetAsVariant(Variant(2));
    EXPECT_FALSE(label->Visible());
}

TEST_F(unWrapFreeRows, OverriderHidesWithItsRow)
{
    TComboBoxFixedWrap* combo = Wrapper->AddComboBoxFixed(QStringLiteral("Kind"));
    combo->SetItems({ "0", "1" });
    TCustomWrap* row = Wrapper->Add(Table->Mode);
    TCheckBoxWrap* overrider = row->Overrider();
    ASSERT_NE(overrider, nullptr);
    // The overrider check box is hidden and shown with its row, through a visible dependency of
    // its own.
    row->SetVisibleDependent(combo, 1);
    EXPECT_FALSE(row->Visible());
    EXPECT_FALSE(overrider->Visible());
    EXPECT_TRUE(overrider->CheckBox()->isHidden());
    combo->SetItemIndex(1);
    EXPECT_TRUE(row->Visible());
    EXPECT_TRUE(overrider->Visible());
    // The overrider's own enabling does not spread to itself.
    EXPECT_EQ(overrider->EnabledDependent().size(), 0u);
    EXPECT_EQ(overrider->VisibleDependent().size(), 1u);
}

TEST_F(unWrapFreeRows, RemovingDependenciesKeepsTheState)
{
    // Enabling depends on A being true, so the label starts disabled and A has one listener.
    TCheckBoxWrap* a = Wrapper->AddCheckBox(QStringLiteral("A"));
    TLabelWrap* label = Wrapper->AddLabel(QStringLiteral("L"));
    label->SetEnabledDependent(a, true);
    EXPECT_FALSE(label->Enabled());
    EXPECT_EQ(a->ListenerCount(), 1);
    // Removing the dependencies unhooks the listener but keeps the state last computed, so the
    // label stays disabled after A turns true.
    Wrapper->RemoveEnabledVisibleDependencies(true);
    EXPECT_EQ(a->ListenerCount(), 0);
    EXPECT_TRUE(label->EnabledDependent().empty());
    a->SetValue(true);
    EXPECT_FALSE(label->Enabled());
}

// A source row freed before the row that depends on it is dropped from it.
TEST_F(unWrapFreeRows, SourceFreedFirstIsDropped)
{
    TLabelWrap* label = Wrapper->AddLabel(QStringLiteral("L"));
    TCheckBoxWrap* source = Wrapper->AddCheckBox(QStringLiteral("later row"));
    TComboBoxFixedWrap* combo = Wrapper->AddComboBoxFixed(QStringLiteral("combo"));
    // The label depends on a later row for enabling and on the combo for visibility.
    label->SetEnabledDependent(source, true);
    label->SetVisibleDependent(combo, 0, true);
    // Freeing the source drops only the enabled dependency on it; the visible one on the combo
    // stays.
    FreeObject(source);
    EXPECT_TRUE(label->EnabledDependent().empty());
    EXPECT_EQ(label->VisibleDependent().size(), 1u);
    // Updating with the source gone must not touch it; custom enabled alone then decides.
    label->UpdateEnabledVisible();
    label->SetCustomEnabled(false);
    label->SetCustomEnabled(true);
    EXPECT_TRUE(label->Enabled());
    // The wrapper frees the combo (last first) before the label.
    Wrapper.reset();
}

TEST_F(unWrapFreeRows, LabelHeaderTitle)
{
    // Labels measure 6 pixels a character and 10 high. "&Name" counts all 5 characters, so it is
    // 30 wide, and "Longer" is 36.
    TLabelWrap* label = Wrapper->AddLabel(QStringLiteral("&Name"));
    EXPECT_EQ(label->Label()->text(), QStringLiteral("&Name"));
    EXPECT_EQ(label->Label()->size(), QSize(30, 10));
    EXPECT_EQ(label->MarginRight(), 12);
    EXPECT_EQ(label->MarginBottom(), 4);
    // A header is 4 points larger than the parent font, in gray text, with a bottom margin of 12;
    // a title is 32 points.
    TLabelWrap* header = Wrapper->AddHeader(QStringLiteral("Group"));
    EXPECT_EQ(header->MarginBottom(), 12);
    EXPECT_EQ(header->Label()->font().pointSize(), Parent->font().pointSize() + 4);
    EXPECT_EQ(header->LabelFontColor(), clGrayText);
    TLabelWrap* title = Wrapper->AddTitle(QStringLiteral("Title"));
    EXPECT_EQ(title->Label()->font().pointSize(), 32);
    EXPECT_EQ(title->MarginBottom(), 12);
    label->SetLabelCaption(QStringLiteral("Longer"));
    EXPECT_EQ(label->Label()->width(), 36);
    label->SetLabelFontColor(clRed);
    EXPECT_EQ(label->LabelFontColor(), clRed);
}

TEST_F(unWrapFreeRows, FullWidthLabelWraps)
{
    // 120 characters over 500 pixels of 6: two lines of 10.
    TLabelWrap* label = Wrapper->AddLabel(
        QString(59, QLatin1Char('a')) + QLatin1Char(' ') + QString(60, QLatin1Char('b')), { woWidthFull });
    // GetHeight reads 40 before Render. The placed label is 500 by 20, which is two lines of 10.
    EXPECT_EQ(label->GetHeight(), 40);
    EXPECT_EQ(label->MarginBottom(), 16);
    Wrapper->Render();
    EXPECT_EQ(label->Label()->geometry(), QRect(0, 0, 500, 20));
}

TEST_F(unWrapFreeRows, RowAfterASpace)
{
    TControlWrap* first = Wrapper->AddControl(Box(40, 20));
    first->SetMarginRight(8);
    // The space is 20 wide and 30 high. The control that continues the row is centred against it:
    // (30 - 20) / 2 = 5.
    Wrapper->AddSpace(20, 30, { woContinuesRow });
    TControlWrap* after = Wrapper->AddControl(Box(40, 20), { woContinuesRow });
    TControlWrap* below = Wrapper->AddControl(Box(40, 20));
    Wrapper->Render();
    // The first wrap's margin comes before the space, and again after it:
    // the space keeps the last margin.
    EXPECT_EQ(after->Control()->geometry(), QRect(40 + 8 + 20 + 8, 5, 40, 20));
    // The next row starts below the tallest item, the 30-high space, plus 16.
    EXPECT_EQ(below->Control()->y(), 30 + 16);
}

TEST_F(unWrapFreeRows, ControlRowOptions)
{
    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->resize(50, 20);
    // Adding the control reparents it to the wrapper's parent and removes its frame. Right
    // alignment puts the 50-wide panel at 500 - 50 = 450.
    TControlWrap* row = Wrapper->AddControl(panel, { woAlignRight });
    EXPECT_EQ(panel->parentWidget(), Parent.get());
    EXPECT_EQ(panel->frameShape(), QFrame::NoFrame);
    Wrapper->AddLabel(QStringLiteral("tall"), { woContinuesRow });
    Wrapper->Render();
    EXPECT_EQ(row->Control()->geometry(), QRect(450, 0, 50, 20));
    // A control row keeps its control when its controls are freed.
    Wrapper->Clear(true);
    EXPECT_EQ(panel->parentWidget(), Parent.get());
}

TEST_F(unWrapFreeRows, TopIndentBelowTheLabelsBand)
{
    // A labelled row puts its label band into the cursor; the control row
    // that continues the row starts below it.
    TComboBoxFixedWrap* combo = Wrapper->AddComboBoxFixed(QStringLiteral("Caption"));
    TControlWrap* row = Wrapper->AddControl(Box(30, 10), { woContinuesRow, woTopIndentLabelsHeight });
    Wrapper->Render();
    // The control starts below the 11 of the label band, which is the 10-high label plus 1. It is
    // then centred in the rest of the combo row's height.
    EXPECT_EQ(row->Control()->y(), 11 + (combo->GetHeight() - 11 - 10) / 2);
}

TEST_F(unWrapFreeRows, NestedContainer)
{
    // A container 200 wide is made on the wrapper's child parent and added as a row, and its
    // labels are placed on its panel.
    auto container = New<TWrapContainer>(Wrapper->GetChildParent(), 200, TWrapOptions {});
    TWrapContainer* c = Wrapper->AddWrap(std::move(container));
    TLabelWrap* inner = c->AddLabel(QStringLiteral("Inner"));
    c->AddLabel(QStringLiteral("Second"));
    Wrapper->AddLabel(QStringLiteral("After"));
    EXPECT_EQ(inner->Label()->parentWidget(), c->Panel());
    Wrapper->Render();
    // Two labels of 10 with the first label's bottom margin of 4 between them make the panel 24
    // high.
    EXPECT_EQ(c->Panel()->geometry(), QRect(0, 0, 200, 10 + 4 + 10));
    // The panel starts empty: its row is as tall as the panel turns out.
    Wrapper->Render();
    EXPECT_EQ(c->Panel()->height(), 24);
}
