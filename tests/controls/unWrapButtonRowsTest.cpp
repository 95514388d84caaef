// Button rows: buttons, links through the launcher, copy buttons, the
// expand group and the reference list.
#include "controls/unWrapButtonRows.h"

#include "WrapTestSupport.h"
#include "common/cuLocalization.h"
#include "common/cuStdRES.h"
#include "common/cuUiServices.h"
#include "controls/baKitGlobals.h"
#include "controls/baStyledPainter.h"
#include "controls/unWrapFreeRows.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Launcher stub that records each URL it is asked to open, as text, and reports success, so a test
// can check what a link click sent out without opening anything.
class TRecordingLauncher : public IShellLauncher
{
public:
    bool OpenUrl(const QUrl& AUrl) override
    {
        Urls << AUrl.toString();
        return true;
    }
    QStringList Urls;
};

// A reference-list editor with a value and a count of its calls.
class TTestRefsSubForm : public TRefsSubForm
{
public:
    using TRefsSubForm::TRefsSubForm;
    // Records the field it was initialized for and whether the options were zero and the class and
    // image list were both null; the base Initialize is not called.
    void Initialize(
        TQelRefsField* AField, int AOptions, const void* AClass, TCustomImageList* AImages) override
    {
        InitializedFor = AField;
        InitializeArgs = AOptions == 0 && !AClass && !AImages;
    }
    // Each call logs the replacing flag and appends one id, so after one call Value() holds a
    // single id.
    void AddUI(bool AReplacing) override
    {
        AddCalls << AReplacing;
        Ids << QStringLiteral("A1");
    }
    TIDs Value() const override { return Ids; }

    TQelRefsField* InitializedFor = nullptr;
    bool InitializeArgs = false;
    QList<bool> AddCalls;
    TIDs Ids;
};

// Fixture: SetUp installs the recording launcher for every test and TearDown restores the previous
// one before the base teardown; Events collects click and notification records in the order they
// happen.
class unWrapButtonRows : public TWrapRowsTest
{
protected:
    void SetUp() override
    {
        TWrapRowsTest::SetUp();
        // The previous launcher is kept so that TearDown can put it back for later tests.
        Before = SetShellLauncher(&Launcher);
    }
    void TearDown() override
    {
        // Restored before the base teardown, the reverse of SetUp's order.
        SetShellLauncher(Before);
        TWrapRowsTest::TearDown();
    }

    TRecordingLauncher Launcher;
    IShellLauncher* Before = nullptr;
    QStringList Events;
};

// Notification callback: the context is the fixture's Events list, and each notification appends
// "notify" with its code.
void Listen(void* AContext, TItfObject*, intptr_t ANotify, intptr_t, intptr_t)
{
    *static_cast<QStringList*>(AContext) << QStringLiteral("notify %1").arg(ANotify);
}

} // namespace

TEST_F(unWrapButtonRows, ButtonRow)
{
    // Image index 3, a handler that logs "click" only when a sender is passed, no options, an
    // empty string argument and a tooltip.
    TButtonWrap* row = Wrapper->AddButton(
        QStringLiteral("Save"), 3,
        [this](TCustomWrap* ASender) { Events << (ASender ? QStringLiteral("click") : QString()); }, {},
        QString(), QStringLiteral("Saves it"));
    // The expected order below shows the listener receives notification 1 before the click handler
    // runs.
    row->RegisterListener(MakeNotifyEvent(&Events, &Listen));
    TUserWinButton* b = row->Button();
    EXPECT_EQ(b->Caption(), QStringLiteral("Save"));
    EXPECT_EQ(b->ImageIndex(), 3);
    EXPECT_EQ(b->Painter(), static_cast<TPainter*>(KitGlobals().StdButtonPainter()));
    EXPECT_EQ(b->toolTip(), QStringLiteral("Saves it"));
    EXPECT_TRUE(b->Options().Contains(boTransparent));
    // The render below checks that the laid-out button gets the same 64 pixels that GetWidth
    // reports.
    EXPECT_EQ(row->GetWidth(), 24 + 40);
    EXPECT_EQ(row->MarginRight(), 8);
    EXPECT_EQ(row->MarginBottom(), 16);
    b->Click();
    EXPECT_EQ(Events, QStringList({ "notify 1", "click" }));
    Wrapper->Render();
    EXPECT_EQ(b->geometry(), QRect(0, 0, 64, b->height()));
    // Read-only on the wrapper reaches the button and disables it.
    Wrapper->SetReadOnly(true);
    EXPECT_FALSE(b->isEnabled());
    // woButtonNoTabStop takes the button out of keyboard focus entirely.
    EXPECT_EQ(
        Wrapper->AddButton(QStringLiteral("x"), -1, nullptr, { woButtonNoTabStop })->Button()->focusPolicy(),
        Qt::NoFocus);
    row->RemoveEnabledVisibleDependencies(false);
}

TEST_F(unWrapButtonRows, ButtonRowHeightAndAlignment)
{
    // A 10 by 60 widget comes first, so the buttons that continue its row start at x 10 in a row
    // 60 pixels high.
    Wrapper->AddControl([] {
        auto* w = new QWidget;
        w->resize(10, 60);
        return w;
    }());
    TButtonWrap* full
        = Wrapper->AddButton(QStringLiteral("Go"), -1, nullptr, { woContinuesRow, woHeightFullRow });
    TButtonWrap* right
        = Wrapper->AddButton(QStringLiteral("End"), -1, nullptr, { woContinuesRow, woAlignRight });
    Wrapper->Render();
    // woHeightFullRow stretches the button to the full 60-pixel row height, right after the
    // 10-wide widget.
    EXPECT_EQ(full->Button()->geometry(), QRect(10, 0, 12 + 40, 60));
    // woAlignRight puts the button's right edge at the 500-pixel width; right() is inclusive,
    // hence the +1.
    EXPECT_EQ(right->Button()->geometry().right() + 1, 500);
    EXPECT_EQ(right->Button()->width(), 18 + 40);
}

TEST_F(unWrapButtonRows, LinksOpenThroughTheLauncher)
{
    // With no caption given, the address itself becomes the caption.
    THyperlinkWrap* mail = Wrapper->AddHyperlink(QStringLiteral("desk@example.com"));
    THyperlinkWrap* web
        = Wrapper->AddHyperlink(QStringLiteral("https://example.com/help"), QStringLiteral("Help"));
    int own = 0;
    // A link with its own handler runs that handler on click instead of the launcher.
    THyperlinkWrap* handled = Wrapper->AddHyperlink(
        QStringLiteral("https://example.com/x"), QString(), [&own](TCustomWrap*) { ++own; });
    EXPECT_EQ(mail->Button()->Caption(), QStringLiteral("desk@example.com"));
    EXPECT_EQ(web->Button()->Caption(), QStringLiteral("Help"));
    EXPECT_EQ(web->Button()->toolTip(), QStringLiteral("https://example.com/help"));
    EXPECT_EQ(web->Button()->Painter(), static_cast<TPainter*>(KitGlobals().WebLinkPainter()));
    EXPECT_EQ(web->MarginRight(), 12);
    EXPECT_EQ(web->MarginBottom(), 4);
    mail->Button()->Click();
    web->Button()->Click();
    handled->Button()->Click();
    // Only the two links without a handler reach the launcher, and the bare mail address gets the
    // mailto: scheme.
    EXPECT_EQ(Launcher.Urls, QStringList({ "mailto:desk@example.com", "https://example.com/help" }));
    EXPECT_EQ(own, 1);
}

TEST_F(unWrapButtonRows, CopyButtonCopiesALabelOnly)
{
    TLabelWrap* label = Wrapper->AddLabel(QStringLiteral("Room 12"));
    // woContinuesRow places the copy button on the label's row.
    TButtonWrap* copyLabel = Wrapper->AddCopyButton(label, { woContinuesRow });
    TMemoWrap* memo = Wrapper->AddMemo(QStringLiteral("Notes"));
    memo->SetValue(QStringLiteral("memo text"));
    TButtonWrap* copyMemo = Wrapper->AddCopyButton(memo);
    TUserWinButton* b = copyLabel->Button();
    // The tooltip is the localized copy string with its ampersand accelerator marks removed.
    EXPECT_EQ(b->toolTip(), GetLocalizedString(SCopy).remove(QLatin1Char('&')));
    EXPECT_FALSE(b->toolTip().contains(QLatin1Char('&')));
    // A fixed 18 by 18 small button with image 81; GetWidth equals the fixed width and it adds no
    // bottom margin.
    EXPECT_EQ(b->ImageIndex(), 81);
    EXPECT_EQ(b->size(), QSize(18, 18));
    EXPECT_EQ(b->Painter(), static_cast<TPainter*>(KitGlobals().SmallButtonPainter()));
    EXPECT_TRUE(copyLabel->Options().Contains(woButtonFixedWidth));
    EXPECT_EQ(copyLabel->MarginBottom(), 0);
    EXPECT_EQ(copyLabel->GetWidth(), 18);
    // The clipboard is seeded so that an unchanged value proves a click copied nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // A copy button bound to a memo leaves the clipboard as it was.
    copyMemo->Button()->Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    b->Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Room 12"));
    // The target freed first: the copy button forgets it.
    FreeObject(label);
    EXPECT_EQ(copyLabel->Target(), nullptr);
    // This click, with no target left, has nothing to check afterwards.
    b->Click();
}

TEST_F(unWrapButtonRows, ExpandValuedOwnersOpensAGroup)
{
    // woHideExpanderOnExpand hides the expand button once the group opens.
    TExpandWrap* group = Wrapper->AddWrap(New<TExpandWrap>(
        Wrapper->GetChildParent(), QStringLiteral("More"), TWrapOptions { woHideExpanderOnExpand }));
    TCheckBoxWrap* inner = group->AddCheckBox(QStringLiteral("Inner"));
    TExpandWrap* empty = Wrapper->AddWrap(
        New<TExpandWrap>(Wrapper->GetChildParent(), QStringLiteral("Other"), TWrapOptions {}));
    // This group's checkbox stays unset, so ExpandValuedOwners leaves the group closed.
    empty->AddCheckBox(QStringLiteral("Unset"));
    // Rows added to the group are parented to its panel.
    EXPECT_EQ(inner->CheckBox()->parentWidget(), group->Panel());
    EXPECT_EQ(group->Button()->Painter(), static_cast<TPainter*>(KitGlobals().ExpandPainter()));
    Wrapper->Render();
    // Groups start collapsed, so the panel is hidden after the first render.
    EXPECT_TRUE(group->Panel()->isHidden());
    inner->SetValue(true);
    // Opens each group that holds a row with a value; here only the first group has one.
    Wrapper->ExpandValuedOwners();
    EXPECT_TRUE(group->Expanded());
    EXPECT_FALSE(empty->Expanded());
    EXPECT_FALSE(group->Panel()->isHidden());
    EXPECT_TRUE(group->Button()->isHidden()); // woHideExpanderOnExpand
    const int panelHeight = inner->CheckBox()->height();
    // With the expander hidden the panel takes the button's centred top.
    const int top = (panelHeight - group->Button()->height()) / 2;
    EXPECT_EQ(group->Panel()->geometry(), QRect(0, top, 500, panelHeight));
    // The button toggles.
    empty->Button()->Click();
    EXPECT_TRUE(empty->Expanded());
    // When the expander stays visible, the panel starts 12 pixels below the button's bottom.
    EXPECT_EQ(empty->Panel()->y(), empty->Button()->y() + empty->Button()->height() + 12);
}

TEST_F(unWrapButtonRows, ReferenceListRow)
{
    TTestRefsSubForm* made = nullptr;
    // The factory is swapped only around AddRefsSubForm and restored right after, so this row gets
    // the stub and later rows get the earlier factory.
    TRefsSubFormFactory before = SetRefsSubFormFactory([&made](QWidget* AParent) {
        made = new TTestRefsSubForm(AParent);
        return made;
    });
    // Building the row creates the editor through the factory, initializes it for the field and
    // registers a control call with the pair "Refs/SubForm".
    TRefsSubFormWrap* row = Wrapper->AddRefsSubForm(Table->Refs, {});
    SetRefsSubFormFactory(before);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(row->RefsSubForm(), made);
    EXPECT_EQ(made->parentWidget(), Parent.get());
    EXPECT_EQ(made->InitializedFor, Table->Refs);
    // True only if the row passed zero options and a null class and image list.
    EXPECT_TRUE(made->InitializeArgs);
    ASSERT_NE(Controls->CallFor(Table->Refs), nullptr);
    EXPECT_EQ(Controls->CallFor(Table->Refs)->Pair, QStringLiteral("Refs/SubForm"));
    EXPECT_EQ(row->AddButton()->Caption(), GetLocalizedString({ u"Add", u"Добавить" }));
    EXPECT_EQ(row->AddButton()->ImageIndex(), 0);
    EXPECT_EQ(row->AddButton()->Painter(), static_cast<TPainter*>(KitGlobals().LargeStdButtonPainter()));
    // The row has no value until the add button runs the editor's AddUI.
    EXPECT_FALSE(row->HasValue());
    row->AddButton()->Click();
    // One click calls AddUI once, with replacing false.
    EXPECT_EQ(made->AddCalls, QList<bool> { false });
    EXPECT_TRUE(row->HasValue());
    Wrapper->Render();
    // The list extends to the right edge: the button 89 x 73 at the end,
    // the sub-form up to 97 before it, both below the caption (10 + 1).
    ASSERT_NE(row->PreLabel(), nullptr);
    EXPECT_EQ(row->PreLabel()->pos(), QPoint(0, 0));
    EXPECT_EQ(row->AddButton()->geometry(), QRect(500 - 89, 11, 89, 73));
    // The sub-form is 150 high at y 11, and it stops 97 pixels before the right edge, leaving room
    // for the button.
    EXPECT_EQ(made->geometry(), QRect(0, 11, 500 - 97, 150));
    // Read-only reaches the editor and disables the add button.
    Wrapper->SetReadOnly(true);
    EXPECT_TRUE(made->ReadOnly());
    EXPECT_FALSE(row->AddButton()->isEnabled());
    // The default editor: empty.
    TRefsSubFormWrap* plain = Wrapper->AddRefsSubForm(QStringLiteral("Rooms"));
    EXPECT_FALSE(plain->HasValue());
    EXPECT_EQ(plain->GetHeight(), 150 + 10 + 1);
}

// A button outlives its row: clicking it reaches nothing.
TEST_F(unWrapButtonRows, FreedRowLeavesItsButton)
{
    int clicks = 0;
    TButtonWrap* row = Wrapper->AddButton(QStringLiteral("A"), -1, [&clicks](TCustomWrap*) { ++clicks; });
    // The QPointer shows whether the button widget outlives the row.
    QPointer<TUserWinButton> button = row->Button();
    // Clear(false) frees the rows; the check below shows this button is not freed with them.
    Wrapper->Clear(false);
    ASSERT_FALSE(button.isNull());
    button->Click();
    // With the row gone, the click reaches no handler.
    EXPECT_EQ(clicks, 0);
}
