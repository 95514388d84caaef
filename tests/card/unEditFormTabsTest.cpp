/*
 * Exercises the card's tabs. It covers switching pages and their handlers, the strip's wheel and
 * Ctrl+Tab keys, sizing on the first show, user-defined tabs, the files tab and drops, strip
 * colours per style, and a sub-table tab. The fixture puts a fixed-size screen in place through a
 * guard, so the first-show sizes do not depend on the machine. TearDown clears the panel factories
 * and restores style 0 so the next test starts from the defaults. Test doubles for the files and
 * user-data panels record what the card passes to them.
 */
#include "CardTestSupport.h"

#include "card/unEditFormLayout.h"
#include "card/unEditFormPanels.h"
#include "card/unEditFormTabStrip.h"
#include "common/cuShellServices.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baBorderedControl.h"
#include "controls/baScreen.h"
#include "engine/unQelIDFields.h"
#include "lists/unGridSubForm.h"
#include "model/unGen.h"
#include "model/unModelTables.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>

namespace {

// A screen of a fixed size.
class TFixedScreen : public TPlatformScreenService
{
public:
    QSize Size { 800, 600 };
    QRect MonitorRect(const QPoint&) override { return QRect(QPoint(0, 0), Size); }
    QRect WorkAreaRect(const QPoint&) override { return QRect(QPoint(0, 0), Size); }
};

class EditFormTabsTest : public CardFixture
{
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        OpenDataBase();
    }
    TFixedScreen Screen;
    // Declared after Screen, so the guard is built after it and destroyed before it, and Screen
    // outlives its use.
    TScreenServiceGuard ScreenGuard { &Screen };
    void TearDown() override
    {
        // Some tests install factories or change the style, so these are reset before the base
        // teardown.
        SetFilesSubFormFactory(nullptr);
        SetUserDataFieldsSubFormFactory(nullptr);
        SetStyle(0);
        SetActiveStyle(0);
        CardFixture::TearDown();
    }
};

// A files panel that records what reaches it.
class TTestFilesSubForm : public TFilesSubForm
{
public:
    using TFilesSubForm::TFilesSubForm;
    void SetFormShowing(bool AValue) override { Showing = AValue; }
    bool DropTargetDragEnter(QDragEnterEvent*) override
    {
        Calls.append(QStringLiteral("enter"));
        return true;
    }
    bool DropTargetDragOver(QDragMoveEvent*) override
    {
        Calls.append(QStringLiteral("over"));
        return true;
    }
    void DropTargetDragLeave(QDragLeaveEvent*) override { Calls.append(QStringLiteral("leave")); }
    bool DropTargetDrop(QDropEvent*) override
    {
        Calls.append(QStringLiteral("drop"));
        return true;
    }
    bool Showing = false;
    QStringList Calls;
};

// A user-defined fields panel that remembers its tab index.
class TTestUserDataSubForm : public TUserDataFieldsSubForm
{
public:
    using TUserDataFieldsSubForm::TUserDataFieldsSubForm;
    void Initialize(
        TFieldControls*, TQelUserDataFields*, int ATabIndex, const TQelUserDataFieldsMeta&) override
    {
        TabIndex = ATabIndex;
    }
    int TabIndex = -1;
};

} // namespace

// One page visible, the rest hidden until activated; switching runs the
// old tab's OnHide, then the new tab's OnShow.
TEST_F(EditFormTabsTest, SwitchingTabsHidesTheOldAndShowsTheNew)
{
    TEditForm* card = MakeCard();
    QStringList events;
    TEditFormTabObject* second = card->AddTab(
        QStringLiteral("Second"), -1, 0,
        [&](TEditFormTabObject*) {
            events.append(QStringLiteral("show second"));
            // The first page is still visible while the new tab's OnShow runs, which shows that
            // the handlers run before the pages are swapped.
            EXPECT_TRUE(card->Tabs(0)->Panel()->isVisibleTo(card)) << "the swap comes after the handlers";
        },
        [&](TEditFormTabObject*) { events.append(QStringLiteral("hide second")); });
    card->Tabs(0)->OnHide = [&](TEditFormTabObject*) { events.append(QStringLiteral("hide first")); };
    EXPECT_FALSE(second->Panel()->isVisibleTo(card));
    EXPECT_EQ(card->ActiveTab(), card->Tabs(0));
    card->ExecuteAdd(TAddFormParams::Create(Table), QStringLiteral("Card"));
    card->SetActiveTab(second);
    EXPECT_EQ(events, QStringList({ "hide first", "show second" }));
    EXPECT_TRUE(second->Panel()->isVisible());
    EXPECT_FALSE(card->Tabs(0)->Panel()->isVisible());
    EXPECT_EQ(card->TabStrip()->currentIndex(), 1);
    // Choosing the tab that is already active runs no handler, so the event list stays at two.
    card->SetActiveTab(second);
    EXPECT_EQ(events.size(), 2);
    card->ForceClose();
}

// The mouse wheel over the strip switches no tab behind the card's back:
// the strip's current tab stays the page shown.
TEST_F(EditFormTabsTest, TheWheelOverTheStripLeavesStripAndPageTogether)
{
    TEditForm* card = MakeCard();
    card->AddTab(QStringLiteral("Second"));
    card->ExecuteAdd(TAddFormParams::Create(Table), QStringLiteral("Card"));
    TEditFormTabStrip* strip = card->TabStrip();
    // One wheel notch each way over the first tab. After each one, the strip's current index must
    // still equal the card's active tab.
    for (const int delta : { -120, 120 }) {
        const QPointF at = strip->tabRect(0).center();
        QWheelEvent wheel(at, strip->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(strip, &wheel);
        EXPECT_EQ(strip->currentIndex(), card->ActiveTabIndex()) << delta;
    }
    card->ForceClose();
}

TEST_F(EditFormTabsTest, CtrlTabWrapsOverTheVisibleTabs)
{
    TEditForm* card = MakeCard();
    card->AddTab(QStringLiteral("Second"));
    TEditFormTabObject* hidden = card->AddTab(QStringLiteral("Hidden"));
    card->AddTab(QStringLiteral("Fourth"));
    card->SetTabVisible(hidden, false);
    card->ExecuteAdd(TAddFormParams::Create(Table), QStringLiteral("Card"));
    QApplication::setActiveWindow(card);
    NameEdit->setFocus();
    // There are four tabs and the third is hidden. Ctrl+Tab goes 0, 1, then 3 (skipping 2), then
    // wraps to 0. Ctrl+Shift+Backtab goes from 0 back to 3, then to 1.
    const struct
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Expected;
    } steps[] = {
        { Qt::Key_Tab, Qt::ControlModifier, 1 },
        { Qt::Key_Tab, Qt::ControlModifier, 3 },
        { Qt::Key_Tab, Qt::ControlModifier, 0 },
        { Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 3 },
        { Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1 },
    };
    for (const auto& step : steps) {
        // When nothing has focus, the key goes to the card itself.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : card;
        QTest::keyClick(focus, step.Key, step.Modifiers);
        EXPECT_EQ(card->ActiveTabIndex(), step.Expected);
    }
    card->ForceClose();
}

// On a screen of 800 x 600 pages are 609 x 530 (570 on a taller screen);
// a moved panel wider than 609 widens the card and its height replaces the
// page height.
TEST_F(EditFormTabsTest, TheFirstShowSizesTheCard)
{
    struct TCase
    {
        const char* Name;
        TEditFormOptions Options;
        QSize Panel;
        QSize Screen;
    };
    const TCase cases[] = {
        { "default", {}, {}, { 800, 600 } },
        { "tall screen", {}, {}, { 1280, 1024 } },
        { "small", { efoHeightSmall }, {}, { 800, 600 } },
        { "pre-maximized", { efoPreMaximized, efoMaximized }, {}, { 800, 600 } },
        { "moved panel", {}, { 700, 300 }, { 800, 600 } },
    };
    for (const TCase& c : cases) {
        Screen.Size = c.Screen;
        TEditForm* card = MakeCard(TEditFormViewParams::Create(c.Options, 0));
        // The page is 570 high when the screen is taller than 799 and 530 otherwise. A moved
        // panel's own size then replaces this page size.
        QSize tab(609, c.Screen.height() > 799 ? 570 : 530);
        EXPECT_EQ(card->InitialTabSize(), tab) << c.Name;
        if (c.Panel.isValid()) {
            auto* panel = new QWidget;
            panel->resize(c.Panel);
            card->AddTab(QStringLiteral("Moved"), panel);
            tab = c.Panel;
        }
        card->ExecuteAdd(TAddFormParams::Create(Table), QStringLiteral("Card"));
        const int strip = card->TabStrip()->sizeHint().height();
        // For example, the default 800 x 600 screen gives 609+28 wide and 530+14+25+strip+35 high.
        // Pre-maximized gives the screen less 100 x 120, which is 700 x 480 on that screen, and
        // the card is still not maximized.
        QSize expected(tab.width() + 28,
            (c.Options.Contains(efoHeightSmall) ? 380 : tab.height()) + 14 + 25 + strip + 35);
        if (c.Options.Contains(efoPreMaximized))
            expected = QSize(c.Screen.width() - 100, c.Screen.height() - 120);
        EXPECT_EQ(card->size(), expected) << c.Name;
        EXPECT_FALSE(card->isMaximized()) << c.Name;
        const TEditFormTabObject* page = card->Tabs(0);
        // The page starts just under the strip, 7 pixels below the top, and the OK button ends 7
        // pixels above the card's bottom.
        EXPECT_EQ(page->Panel()->geometry().top(), 7 + strip) << c.Name;
        EXPECT_EQ(card->OKButton()->geometry().bottom() + 1, card->height() - 7) << c.Name;
        card->ForceClose();
        // Settling between cases removes the closed card before the next case builds its own.
        Settle();
    }
}

TEST_F(EditFormTabsTest, UserDefinedTabsAreOrderedBySortWeight)
{
    SetUserDataFieldsSubFormFactory([](QWidget* AParent) { return new TTestUserDataSubForm(AParent); });
    auto* general = static_cast<TGeneralValuesTable*>(DataBase->Table(&GeneralValuesTableSlot));
    ASSERT_NE(general, nullptr);
    // Three tabs in the meta: "Ten" with weight 10, "Two" with weight 2, and one with an empty
    // caption and an empty weight.
    general->SetValues(QStringLiteral("CardTestUD"),
        QStringLiteral("<UserDataMeta><Tabs><Tab Caption=\"Ten\" SortWeight=\"10\"/>"
                       "<Tab Caption=\"Two\" SortWeight=\"2\"/><Tab Caption=\"\" SortWeight=\"\"/></Tabs>"
                       "<Item1 Caption=\"Car\"/></UserDataMeta>"));
    TEditForm* card = MakeCard();
    card->AddUserDataFieldsTabs();
    ASSERT_EQ(card->TabCount(), 4);
    // Tab 0 is the card's own page. The user tabs follow in ascending weight with the empty weight
    // first, and the empty caption is shown as a single space.
    EXPECT_EQ(card->GetTabCaption(card->Tabs(1)), QStringLiteral(" "));
    EXPECT_EQ(card->GetTabCaption(card->Tabs(2)), QStringLiteral("Two"));
    EXPECT_EQ(card->GetTabCaption(card->Tabs(3)), QStringLiteral("Ten"));
    ASSERT_EQ(card->UserDataFieldsSubForms().size(), 3u);
    std::vector<int> indexes;
    for (const auto& form : card->UserDataFieldsSubForms())
        indexes.push_back(static_cast<TTestUserDataSubForm*>(form.data())->TabIndex);
    // Each panel receives its tab's position in the meta, while the card orders the tabs by
    // weight. The empty tab is meta item 2, "Two" is 1 and "Ten" is 0.
    EXPECT_EQ(indexes, std::vector<int>({ 2, 1, 0 }));
    delete card;
}

// Without a files factory there is no files tab; with one, a drag entering
// the card switches to the files tab before the panel takes the files.
TEST_F(EditFormTabsTest, ADropSwitchesToTheFilesTab)
{
    // the card hooks install the real panel: none here
    SetFilesSubFormFactory(nullptr);
    // The file server is on, yet without a factory the card has neither a files tab nor drop
    // acceptance.
    UserSession.FileServer = true;
    TEditForm* plain = AddCard();
    EXPECT_EQ(plain->FilesTab(), nullptr);
    EXPECT_FALSE(plain->acceptDrops());
    plain->ForceClose();
    Settle();

    TTestFilesSubForm* panel = nullptr;
    TFilesSubFormParams made;
    SetFilesSubFormFactory([&](QWidget* AParent, const TFilesSubFormParams& AParams) {
        made = AParams;
        panel = new TTestFilesSubForm(AParent);
        return panel;
    });
    const TID id = AddRecord(QStringLiteral("Files"));
    TEditForm* card = EditCard(id);
    ASSERT_NE(card->FilesTab(), nullptr);
    // The factory is called only when the files tab is first needed, not when the card opens.
    EXPECT_EQ(panel, nullptr) << "made on first use";
    EXPECT_TRUE(card->acceptDrops());
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt")) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drag entering the card makes the panel, switches to the files tab and shows the panel,
    // all before the drop is sent.
    QApplication::sendEvent(card, &enter);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(card->ActiveTab(), card->FilesTab());
    EXPECT_TRUE(panel->Showing);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(card, &drop);
    // Only an enter and a drop were sent, so no "over" call is expected.
    EXPECT_EQ(panel->Calls, QStringList({ "enter", "drop" }));
    // The panel's parameters carry a name prefix made of the record's ID and a hyphen, along with
    // the folder and the info text.
    EXPECT_EQ(made.NamePrefix, id + u'-');
    EXPECT_EQ(made.Path, QStringLiteral("CardTestFiles/"));
    EXPECT_EQ(made.InfoText, QStringLiteral("Files attached to this record."));
    // Leaving the files tab hides its panel again.
    card->SetActiveTab(card->Tabs(0));
    EXPECT_FALSE(panel->Showing);
    card->ForceClose();
}

TEST_F(EditFormTabsTest, StripColoursFollowTheStyleSetting)
{
    // Style 0 gives fixed colours. The page fill is the shared page colour.
    const TEditFormTabColors classic = EditFormTabColors(0);
    EXPECT_EQ(classic.BaseLine, TColor(0xA9886D));
    EXPECT_EQ(classic.ActiveOutline, TColor(0x9B7C5E));
    EXPECT_EQ(classic.InactiveOutline, TColor(0xBDA995));
    EXPECT_EQ(classic.HotOutline, TColor(0xBD9277));
    EXPECT_EQ(classic.GlowCentreAlpha, 120);
    EXPECT_EQ(classic.ActiveFill, EditFormPageColor());
    const TEditFormTabColors grey = EditFormTabColors(2);
    // Style 2 derives its base line from the button face darkened by 50, uses the same colour for
    // the hot outline, and has no glow.
    EXPECT_EQ(grey.BaseLine, DarkenColor(StyleColorToRGB(clBtnFace), 50));
    EXPECT_EQ(grey.HotOutline, grey.BaseLine);
    EXPECT_EQ(grey.GlowCentreAlpha, 0);
    EXPECT_EQ(grey.AddButtonHotAlpha, 128);

    TEditForm* card = AddCard();
    // A new card starts with style 0's colours, the style TearDown restores.
    EXPECT_EQ(card->TabStrip()->Colors(), classic);
    SetStyle(3);
    SetActiveStyle(3);
    QEvent changed(StyleChangedEvent);
    // After the style changes, the card takes style 3's colours only when it receives the
    // style-changed event. The page colour stays the same.
    QApplication::sendEvent(card, &changed);
    EXPECT_EQ(card->TabStrip()->Colors(), EditFormTabColors(3));
    EXPECT_EQ(card->Tabs(0)->Panel()->Color(), EditFormPageColor());
    card->ForceClose();
}

// Pictures of a two-tab card in styles 0 and 3 for a person to look at
// (written beside the test binary's working folder).
TEST_F(EditFormTabsTest, GrabTwoTabCardInStyles0And3)
{
    for (int style : { 0, 3 }) {
        SetStyle(uint8_t(style));
        SetActiveStyle(style);
        TEditForm* card = MakeCard();
        card->AddWrapper(QStringLiteral("Details"));
        card->ExecuteAdd(TAddFormParams::Create(Table), QStringLiteral("Room"));
        Type(NameEdit, QStringLiteral("Harbour view"));
        // The grabbed image must match the card's size. It is saved as card_style0.png and
        // card_style3.png in the current folder.
        const QImage image = card->grab().toImage();
        EXPECT_EQ(image.size(), card->size());
        image.save(QDir::current().filePath(QStringLiteral("card_style%1.png").arg(style)));
        card->ForceClose();
        Settle();
    }
}

namespace {

// Records that belong to a card test record.
class TCardSubTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCardSubTestTable"); }
    // Owner is the field the sub-table tab filters on and fills in when a record is added.
    TQelRefField* Owner = nullptr;
    TQelStringField* Title = nullptr;
    TQelTable* OwnerTable = nullptr;

protected:
    TCardSubTestTable() = default;
    void CreateFields() override
    {
        Title = AddStringField(QStringLiteral("Title"), QStringLiteral("Title"));
        Owner = AddRefField(QStringLiteral("OwnerID"), QStringLiteral("Owner"), OwnerTable);
    }
};

} // namespace

// A sub-table grid lists only the records that refer to the card's record;
// its first adding value is that record; adding asks to save a new record
// first; Esc in the grid cancels its table's insert and the card stays.
TEST_F(EditFormTabsTest, ASubTableTabListsTheReferringRecords)
{
    auto* sub = DataBase->CreateTable<TCardSubTestTable>(QStringLiteral("K1"), QStringLiteral("CardSub"));
    sub->IncRefCount();
    const TID owner = AddRecord(QStringLiteral("Owner"));
    const TID other = AddRecord(QStringLiteral("Other"));
    TIDs mine;
    {
        TUpdateBracket update(sub);
        // Three sub records, two of which refer to owner. mine keeps only those two, which are the
        // ones the grid may show.
        for (const TID& ref : { owner, other, owner }) {
            sub->Append();
            sub->Owner->SetAsVariant(ref);
            sub->Post();
            if (ref == owner)
                mine.append(sub->Cur());
        }
        update.End();
    }
    // The card calls this when it makes the grid, binding the grid to the sub table.
    const auto init = [sub](TGridSubForm* AGrid) { AGrid->Initialize(sub, TGridFormOptions()); };

    QPointer<TEditForm> card = MakeCard();
    TEditFormSubTable* subTable = card->AddSubTableTab(QStringLiteral("Subs"), -1, sub->Owner, init);
    card->ExecuteEdit(TEditFormParams::Create(Table, owner), QStringLiteral("Card"));
    // The grid is made the first time its tab is shown, not when the card opens.
    EXPECT_EQ(subTable->GridSubForm, nullptr) << "made on the tab's first show";
    card->SetActiveTab(subTable->Tab);
    TGridSubForm* grid = subTable->GridSubForm;
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->FormShowing());
    std::sort(mine.begin(), mine.end());
    const auto visible = [grid] {
        TIDs ids = grid->VisibleIDs();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // Waits up to 10 seconds for the grid's sorted IDs to equal mine, then checks again so a
    // failure prints what the grid showed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return visible() == mine; }, 10000));
    EXPECT_EQ(visible(), mine) << visible().join(u',').toStdString();
    // The grid's only initial adding value is Owner set to the card's record, so new sub records
    // belong to it.
    ASSERT_EQ(grid->AddingInitialValuesFields.size(), 1u);
    EXPECT_EQ(grid->AddingInitialValuesFields[0], sub->Owner);
    EXPECT_EQ(grid->AddingInitialValues[0].AsString(), owner);
    bool handled = false;
    EXPECT_NO_THROW(grid->OnAdding(grid, false, handled)) << "a stored record asks nothing";
    EXPECT_TRUE(MessageBox.Texts.empty());

    // Putting the sub table into insert mode lets Esc in the grid show that it cancels the insert
    // without closing the card.
    sub->Append();
    ASSERT_TRUE(sub->IsInserting());
    QApplication::setActiveWindow(card);
    QWidget* focus = grid->focusWidget() ? grid->focusWidget() : grid;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(sub->IsInserting());
    ASSERT_FALSE(card.isNull());
    card->SetActiveTab(card->Tabs(0));
    // Leaving the tab stops the grid's showing.
    EXPECT_FALSE(grid->FormShowing());
    card->ForceClose();
    Settle();

    card = MakeCard();
    subTable = card->AddSubTableTab(QStringLiteral("Subs"), -1, sub->Owner, init);
    // In add mode the card's record is not stored yet. Answering No to the one question makes
    // OnAdding throw EAbort, and the new record has no sub records to list.
    card->ExecuteAdd(TAddFormParams::Create(Table), QStringLiteral("Card"));
    card->SetActiveTab(subTable->Tab);
    MessageBox.Answer = IDNO;
    EXPECT_THROW(subTable->GridSubForm->OnAdding(subTable->GridSubForm, false, handled), EAbort);
    ASSERT_EQ(MessageBox.Texts.size(), 1u);
    EXPECT_TRUE(subTable->GridSubForm->VisibleIDs().isEmpty());
    card->ForceClose();
}
