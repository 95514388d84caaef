/*
 * Tests TFacadeTabs against a fixture window that has a page area, a TFacadeTabBar, a navigation
 * bar and prev/next actions, all handed over in a TFacadeTabsContext. The views container offers
 * three items: two TTestPage classes and one plain page. Each TTestPage appends every interface
 * call to GCalls, prefixed with its object name, so a test can compare the exact order in which
 * the facade shows, hides, wires and unwires pages. TTestLog lines, cut down by Tags, check the
 * facade's own log. Every test starts in English with GCalls cleared, and TearDown destroys the
 * tabs before the container they read from.
 */
#include "shell/unFacadeTabs.h"

#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "shell/base/unTabForms.h"
#include "shell/base/unViews.h"
#include "shell/unFacadeTabBar.h"
#include "support/TestLog.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Shared by every TTestPage; entries read "name.call". SetUp clears it, and tests clear it again
// just before the step under check so only that step's calls are compared.
std::vector<QString> GCalls;

// A page offering every page interface; it logs each call with its name.
class TTestPage : public QWidget,
                  public ITabForm,
                  public ITabFormSettings,
                  public ITabFormStatus,
                  public ITabFormEditing,
                  public ITabFormDateTimeChange,
                  public ITabFormMatrix,
                  public ITabFormNavigation
{
public:
    // The object name is the prefix of each log entry ("A", "B", "M", "G"). The line edit gives
    // the page a focus target and a widget to send keys to.
    explicit TTestPage(const QString& AName, QWidget* AParent)
        : QWidget(AParent)
    {
        setObjectName(AName);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(FEdit = new QLineEdit(this));
    }
    // Logging "destroyed" lets a test see the moment a replaced page is really freed, which may
    // come after its sheet has moved on.
    ~TTestPage() override { Log(QStringLiteral("destroyed")); }

    void Log(const QString& AText) { GCalls.push_back(objectName() + QLatin1Char('.') + AText); }

    bool GetFormShowing() override { return FShowing; }
    void SetFormShowing(bool AValue) override
    {
        FShowing = AValue;
        // Logs the new value together with the widget's visibility at the time of the call. "1
        // visible 1" means the page was already shown when told it shows; "0 visible 0" means it
        // was already hidden when told it hides.
        Log(QStringLiteral("SetFormShowing %1 visible %2").arg(int(AValue)).arg(int(!isHidden())));
        if (OnShowing)
            OnShowing(AValue);
    }
    void SettingsChange() override { Log(QStringLiteral("SettingsChange")); }
    QString GetFormStatus() override { return Status; }
    TPageNotifyEvent GetOnFormStatusChange() override { return FOnStatus; }
    void SetOnFormStatusChange(TPageNotifyEvent AEvent) override
    {
        // "nil" marks a cleared handler, so a test can tell that the facade wires the shown page
        // and unwires the hidden one.
        Log(AEvent ? QStringLiteral("SetOnFormStatusChange") : QStringLiteral("SetOnFormStatusChange nil"));
        FOnStatus = std::move(AEvent);
    }
    void Cancel() override { Log(QStringLiteral("Cancel")); }
    void Post() override { Log(QStringLiteral("Post")); }
    void DateChanged() override { Log(QStringLiteral("DateChanged")); }
    void MinuteChanged() override { Log(QStringLiteral("MinuteChanged")); }
    // Answers with SelectAnswer, which is false unless a test sets it.
    bool SelectInMatrix(TQelTable*, const TID& AID) override
    {
        Log(QStringLiteral("SelectInMatrix ") + AID);
        return SelectAnswer;
    }
    bool CanNextForm() override { return CanNext; }
    bool CanPrevForm() override { return CanPrev; }
    void NextForm() override { Log(QStringLiteral("NextForm")); }
    void PrevForm() override { Log(QStringLiteral("PrevForm")); }
    void SetNavigationOffset(int ALeft, int ATop) override
    {
        Log(QStringLiteral("SetNavigationOffset %1 %2").arg(ALeft).arg(ATop));
    }
    void SetOnNavigationChange(TPageNotifyEvent AEvent) override
    {
        Log(AEvent ? QStringLiteral("SetOnNavigationChange") : QStringLiteral("SetOnNavigationChange nil"));
        FOnNavigation = std::move(AEvent);
    }

    // Stores the text first, so the handler can read it back through GetFormStatus. Nothing fires
    // while no handler is installed.
    void StatusChanged(const QString& AText)
    {
        Status = AText;
        if (FOnStatus)
            FOnStatus(this);
    }
    // Fires the handler the facade installed, which makes it reread CanNext and CanPrev and place
    // the navigation bar again, as NavigationButtonsAndOffset checks.
    void NavigationChanged()
    {
        if (FOnNavigation)
            FOnNavigation(this);
    }

    QLineEdit* FEdit;
    QString Status;
    // Read through CanNextForm, CanPrevForm and SelectInMatrix. A test changes them before calling
    // NavigationChanged so the facade sees the new answers.
    bool CanNext = false, CanPrev = false, SelectAnswer = false;
    // Called after SetFormShowing has logged, when set.
    std::function<void(bool)> OnShowing;

private:
    bool FShowing = false;
    TPageNotifyEvent FOnStatus, FOnNavigation;
};

// A page offering nothing.
class TPlainPage : public QWidget
{
public:
    using QWidget::QWidget;
};

// Each class pairs a caption with a factory. The matrix class has caption "Matrix", but its page
// logs under the name "M".
const TFormClass GPageA { QStringLiteral("A"),
    [](QWidget* AParent) { return new TTestPage(QStringLiteral("A"), AParent); } };
const TFormClass GPageB { QStringLiteral("B"),
    [](QWidget* AParent) { return new TTestPage(QStringLiteral("B"), AParent); } };
const TFormClass GMatrixPage { QStringLiteral("Matrix"),
    [](QWidget* AParent) { return new TTestPage(QStringLiteral("M"), AParent); } };
// Its page implements none of the page interfaces, which is how tests reach the fallbacks: an
// empty status and a hidden navigation bar.
const TFormClass GPlainPage { QStringLiteral("P"), [](QWidget* AParent) { return new TPlainPage(AParent); } };

class TTabsTestTable : public TQelTable
{
    // Lets TQelTable::CreateIndependent reach the protected default constructor.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TTabsTestTable"); }
    // Exposes the protected caption setter. The caption shows up in the error messages and tab
    // texts the tests compare.
    void Set(const QString& ACaption) { SetTableCaption(ACaption); }
    bool CanSelectCurrentInMatrix() override { return true; }

protected:
    TTabsTestTable() = default;
};

// Grants read access to exactly one table, Readable. While that is null, no table is readable.
// SetUp installs it as the user session.
class TReadingSession : public IQelUserSession
{
public:
    bool HasReadAccess(TQelCustomTable* ATable) const override { return ATable == Readable; }
    TQelCustomTable* Readable = nullptr;
};

// Keeps what follows the first ';' of each log line, so "x;SetActiveSheet" becomes
// "SetActiveSheet" and "a;b;c" becomes "b;c". A line without ';' is kept whole.
QStringList Tags(const QStringList& ALines)
{
    QStringList tags;
    for (const QString& line : ALines)
        tags << (line.contains(QLatin1Char(';')) ? line.section(QLatin1Char(';'), 1) : line);
    return tags;
}

class FacadeTabsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GCalls.clear();
        Localization().SetActiveLanguage(LangEnglishUS);
        // Access checks in ShowTable then consult this fixture's Session, so a test decides
        // readability through Session.Readable.
        TableHooks().UserSession = [this] { return &Session; };
        Window.resize(1000, 700);
        Area = new QWidget(&Window);
        // Pages are laid out inside Area. The navigation bar at (3, 63) overlaps the area's
        // top-left corner.
        Area->setGeometry(0, 60, 1000, 600);
        Bar = new TFacadeTabBar(&Window);
        Bar->setGeometry(50, 0, 800, 30);
        Navigation = new QWidget(&Window);
        Navigation->setGeometry(3, 63, 60, 26);
        Prev = new QAction(&Window);
        Next = new QAction(&Window);
        // The three items added below go into one cell of column 0. Their captions ("Page A",
        // "Page B") become the tab texts.
        Container = std::make_unique<TViewsContainer>(&Window, nullptr);
        TViewCell* cell = Container->Columns(0)->AddCell();
        ItemA = cell->Add(&GPageA, QStringLiteral("Page A"), 5, 5, true);
        ItemB = cell->Add(&GPageB, QStringLiteral("Page B"), 6, 6, true);
        ItemPlain = cell->Add(&GPlainPage, QStringLiteral("Plain"), 7, 7, true);
        TFacadeTabsContext context;
        context.PageArea = Area;
        context.Tabs = Bar;
        context.NavigationBar = Navigation;
        context.PrevAction = Prev;
        context.NextAction = Next;
        // A callback rather than a pointer, which is one reason TearDown must free Tabs before
        // Container.
        context.ViewsContainer = [this] { return Container.get(); };
        context.SetStatusText = [this](const QString& AText) { Status = AText; };
        context.IsLoading = [] { return false; };
        context.ApplicationTitle = [] { return QStringLiteral("Quorvin"); };
        Tabs = std::make_unique<TFacadeTabs>(std::move(context));
        // The active page is given exactly this rectangle, as the switch test checks with
        // geometry().
        Tabs->SetTabFormBounds(QRect(0, 0, 1000, 600));
        Window.show();
    }
    void TearDown() override
    {
        // The tabs go first: they reach the container through the callback above and hold pages of
        // its items.
        Tabs.reset();
        Container.reset();
        ResetTableHooks();
        ResetMainFormServiceHooks();
        Localization().SetActiveLanguage(LangNone);
    }
    // Null for a plain page or any page that is not a TTestPage.
    TTestPage* PageOf(TFacadeSheet* ASheet) { return dynamic_cast<TTestPage*>(ASheet->Page()); }
    TFacadeSheet* Open(TViewItem* AItem, bool AActivate = true)
    {
        TFacadeSheet* sheet = Tabs->AddTabSheet(AActivate, true);
        sheet->Navigate(AItem);
        return sheet;
    }
    // Five tabs: two pinned, three that may close.
    void FiveTabs()
    {
        for (int i = 0; i < 5; ++i) {
            // Only the first sheet is activated. The third argument is true from index 2 on, which
            // makes tabs 3 to 5 closable and leaves tabs 1 and 2 pinned.
            TFacadeSheet* sheet = Tabs->AddTabSheet(i == 0, true, i >= 2);
            // The caption argument overrides the item's own, giving "Tab 1" to "Tab 5".
            sheet->Navigate(ItemPlain, QStringLiteral("Tab %1").arg(i + 1));
        }
    }
    QStringList Captions()
    {
        QStringList list;
        for (int i = 0; i < Bar->count(); ++i)
            list << Bar->tabText(i);
        return list;
    }

    QWidget Window;
    QWidget* Area = nullptr;
    TFacadeTabBar* Bar = nullptr;
    QWidget* Navigation = nullptr;
    QAction* Prev = nullptr;
    QAction* Next = nullptr;
    std::unique_ptr<TViewsContainer> Container;
    TViewItem* ItemA = nullptr;
    TViewItem* ItemB = nullptr;
    TViewItem* ItemPlain = nullptr;
    std::unique_ptr<TFacadeTabs> Tabs;
    QString Status;
    TReadingSession Session;
};

TEST_F(FacadeTabsTest, SwitchShowsTheNewPageBeforeHidingTheOld)
{
    TFacadeSheet* a = Open(ItemA);
    TFacadeSheet* b = Open(ItemB);
    // Set directly without firing anything, because A is in the background. The switch must then
    // read A's status itself for Status to become "status of A".
    PageOf(a)->Status = QStringLiteral("status of A");
    // B is active, so its installed handler pushes the text into the fixture's Status.
    PageOf(b)->StatusChanged(QStringLiteral("status of B"));
    EXPECT_EQ(Status, QStringLiteral("status of B"));
    EXPECT_EQ(Bar->tabText(1), QStringLiteral("Page B"));
    GCalls.clear();
    TTestLog log;
    // Goes through the bar's index signal, the path a user's click takes, rather than through
    // SetActiveSheet.
    Bar->setCurrentIndex(0); // as the user does
    EXPECT_EQ(Tabs->ActiveSheet(), a);
    // The new page is shown and wired before the old one is hidden and unwired, so some page is on
    // screen at every step.
    const std::vector<QString> expected = {
        "A.SetFormShowing 1 visible 1",
        "A.SetOnNavigationChange",
        "A.SetOnFormStatusChange",
        "B.SetFormShowing 0 visible 0",
        "B.SetOnNavigationChange nil",
        "B.SetOnFormStatusChange nil",
    };
    EXPECT_EQ(GCalls, expected);
    EXPECT_EQ(Tags(log.Lines()),
        QStringList({ "SetActiveSheet", "SetActiveTabForm Page A", "ShowTabForm.Begin", "ShowTabForm.End",
            "HideTabForm.Begin", "HideTabForm.End" }));
    EXPECT_EQ(Status, QStringLiteral("status of A"));
    EXPECT_EQ(PageOf(a)->geometry(), QRect(0, 0, 1000, 600));
    EXPECT_TRUE(PageOf(b)->isHidden());
    // Focus is only checked when the window is active, since a headless run may never activate it.
    EXPECT_TRUE(PageOf(a)->FEdit->hasFocus() || QApplication::focusWidget() == PageOf(a)->FEdit
        || !Window.isActiveWindow());
    // the status handler reaches panel 0
    PageOf(a)->StatusChanged(QStringLiteral("changed"));
    EXPECT_EQ(Status, QStringLiteral("changed"));
    // a page without interfaces: empty status
    Open(ItemPlain);
    // A page without ITabFormStatus clears the status text.
    EXPECT_EQ(Status, QString());
}

TEST_F(FacadeTabsTest, NavigationButtonsAndOffset)
{
    TFacadeSheet* a = Open(ItemA);
    // Both CanNext and CanPrev start false, so both actions and the whole bar are hidden.
    EXPECT_FALSE(Next->isVisible());
    EXPECT_FALSE(Prev->isVisible());
    EXPECT_TRUE(Navigation->isHidden());
    GCalls.clear();
    PageOf(a)->CanPrev = true;
    PageOf(a)->NavigationChanged();
    EXPECT_TRUE(Prev->isVisible());
    EXPECT_FALSE(Next->isVisible());
    EXPECT_FALSE(Navigation->isHidden());
    ASSERT_FALSE(GCalls.empty());
    // The offset follows the navigation bar's geometry: a 60x26 bar gives 63, 32 here, and a 20x40
    // bar gives 32, 46 below.
    EXPECT_EQ(GCalls.back(), QStringLiteral("A.SetNavigationOffset 63 32"));
    PageOf(a)->CanNext = true;
    PageOf(a)->NavigationChanged();
    EXPECT_TRUE(Next->isVisible() && Next->isEnabled());
    EXPECT_TRUE(Prev->isVisible() && Prev->isEnabled());
    // The sheet forwards NextForm and PrevForm to its page, so GCalls ends with "A.PrevForm".
    a->NextForm();
    a->PrevForm();
    EXPECT_EQ(GCalls.back(), QStringLiteral("A.PrevForm"));
    Navigation->setGeometry(3, 63, 20, 40);
    PageOf(a)->NavigationChanged();
    EXPECT_EQ(GCalls.back(), QStringLiteral("A.SetNavigationOffset 32 46"));
    // a page without navigation hides the bar
    Open(ItemPlain);
    // Switching to a page without ITabFormNavigation hides the bar again.
    EXPECT_TRUE(Navigation->isHidden());
    EXPECT_FALSE(Next->isVisible());
}

TEST_F(FacadeTabsTest, ReplacedPageIsFreedAfterTheNewOneIsShownEvenFromItsOwnHandler)
{
    TFacadeSheet* sheet = Open(ItemA);
    QPointer<QWidget> first = sheet->Page();
    // the page navigates its own tab while it is being hidden... and from
    // a handler of its own (a click)
    auto* page = PageOf(sheet);
    // The sheet navigates from inside its own page's returnPressed handler. Deleting the old page
    // right there would free the line edit while its signal is still running.
    QObject::connect(page->FEdit, &QLineEdit::returnPressed, page, [sheet, this] { sheet->Navigate(ItemB); });
    GCalls.clear();
    QTest::keyClick(page->FEdit, Qt::Key_Return);
    // The old page is hidden but still alive; its deletion is only posted.
    ASSERT_FALSE(first.isNull()) << "freed later, not inside its own handler";
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(PageOf(sheet)->objectName(), QStringLiteral("B"));
    const std::vector<QString> expected = {
        "B.SetFormShowing 1 visible 1",
        "B.SetOnNavigationChange",
        "B.SetOnFormStatusChange",
        "A.SetFormShowing 0 visible 0",
        "A.SetOnNavigationChange nil",
        "A.SetOnFormStatusChange nil",
    };
    EXPECT_EQ(GCalls, expected);
    // Flushing the deferred deletes frees it, and its destructor logs the last entry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(GCalls.back(), QStringLiteral("A.destroyed"));
    // Only B's page remains directly under Area, so replaced pages leave the area.
    EXPECT_EQ(Area->findChildren<TTestPage*>(Qt::FindDirectChildrenOnly).size(), 1u);
    // a background sheet's replaced page goes too
    TFacadeSheet* other = Open(ItemA, false);
    QPointer<QWidget> hidden = other->Page();
    // Replacing the page of a background sheet also frees the old page, and the active sheet stays
    // the same.
    other->Navigate(ItemPlain);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hidden.isNull());
    EXPECT_EQ(Tabs->ActiveSheet(), sheet);
}

TEST_F(FacadeTabsTest, CloseRightTabsWithTheThirdActive)
{
    FiveTabs();
    // With Tab 3 active, closing to the right removes Tab 4 and Tab 5, and Tab 3 stays active.
    Tabs->SetActiveSheet(Tabs->Sheets(2));
    Tabs->CloseTabsExecute(true);
    EXPECT_EQ(Captions(), QStringList({ "Tab 1", "Tab 2", "Tab 3" }));
    EXPECT_EQ(Tabs->ActiveSheet(), Tabs->Sheets(2));
}

TEST_F(FacadeTabsTest, PinnedTabsSurviveCloseOtherTabs)
{
    FiveTabs();
    // With Tab 4 active, closing the others removes Tab 3 and Tab 5 only; the two pinned tabs
    // remain.
    Tabs->SetActiveSheet(Tabs->Sheets(3));
    QAction closeTab, closeRight, closeOthers;
    Tabs->UpdateCloseActions(&closeTab, &closeRight, &closeOthers);
    EXPECT_TRUE(closeTab.isEnabled());
    EXPECT_TRUE(closeRight.isEnabled());
    EXPECT_TRUE(closeOthers.isEnabled());
    Tabs->CloseTabsExecute(false);
    EXPECT_EQ(Captions(), QStringList({ "Tab 1", "Tab 2", "Tab 4" }));
    EXPECT_FALSE(Bar->TabClosable(0));
    EXPECT_FALSE(Bar->TabClosable(1));
    Tabs->UpdateCloseActions(&closeTab, &closeRight, &closeOthers);
    // Tab 4 is now the last tab, so there is nothing to its right.
    EXPECT_FALSE(closeRight.isEnabled()) << "the last tab";
    EXPECT_TRUE(closeOthers.isEnabled());
    // a pinned tab does not close with acCloseTab
    Tabs->SetActiveSheet(Tabs->Sheets(0));
    Tabs->UpdateCloseActions(&closeTab, &closeRight, &closeOthers);
    // The active sheet is pinned, so closing a single tab is disabled and CloseTabExecute leaves
    // the count at 3.
    EXPECT_FALSE(closeTab.isEnabled());
    Tabs->CloseTabExecute();
    EXPECT_EQ(Tabs->SheetCount(), 3);
    Tabs->SetActiveSheet(Tabs->Sheets(2));
    // Closing Tab 4 at index 2 leaves two tabs and activates one of them.
    Tabs->CloseTabExecute();
    EXPECT_EQ(Captions(), QStringList({ "Tab 1", "Tab 2" }));
    EXPECT_NE(Tabs->ActiveSheet(), nullptr) << "a neighbour becomes active";
}

TEST_F(FacadeTabsTest, CtrlTabWrapsBothWays)
{
    FiveTabs();
    QWidget* focus = Tabs->Sheets(0)->Page();
    Tabs->SetActiveSheet(Tabs->Sheets(0));
    // Ctrl+Shift+Backtab from the first of five tabs wraps to index 4. The two Ctrl+Tab presses
    // then wrap to 0 and step to 1.
    QTest::keyClick(focus, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Tabs->ActiveSheet(), Tabs->Sheets(4));
    QTest::keyClick(Tabs->ActivePage(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Tabs->ActiveSheet(), Tabs->Sheets(0));
    QTest::keyClick(Tabs->ActivePage(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Tabs->ActiveSheet(), Tabs->Sheets(1));
    // a line edit does not eat it
    TFacadeSheet* a = Open(ItemA);
    PageOf(a)->FEdit->setFocus();
    // A's sheet is the sixth and last tab. Ctrl+Tab typed into its line edit still switches,
    // wrapping to index 0.
    QTest::keyClick(PageOf(a)->FEdit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Tabs->ActiveSheet(), Tabs->Sheets(0));
    // with the strip hidden nothing happens
    Bar->hide();
    // With the strip hidden, SelectNextTab reports false and leaves the active sheet unchanged.
    EXPECT_FALSE(Tabs->SelectNextTab(false));
    EXPECT_EQ(Tabs->ActiveSheet(), Tabs->Sheets(0));
}

TEST_F(FacadeTabsTest, ShowTableErrorsAndSuccess)
{
    auto missing = TQelTable::CreateIndependent<TTabsTestTable>();
    missing->Set(QStringLiteral("Missing"));
    auto hidden = TQelTable::CreateIndependent<TTabsTestTable>();
    hidden->Set(QStringLiteral("Secret"));
    auto rooms = TQelTable::CreateIndependent<TTabsTestTable>();
    rooms->Set(QStringLiteral("Rooms"));
    // The tabs and the navigation's items of these tables go before the
    // tables do (an item may hold its table, as its filters do where the
    // lists' hooks are installed).
    const auto dropViews = qScopeGuard([this] {
        Tabs.reset();
        Container.reset();
    });
    // "Missing" is never added to the container, which gives the not-found error. "Secret" is
    // added but unreadable, which gives the access error. "Rooms" is added and readable.
    TViewCell* cell = Container->Columns(1)->AddCell();
    cell->Add(hidden.get());
    Session.Readable = rooms.get();
    cell->Add(rooms.get());
    struct TCase
    {
        uint16_t Language;
        TQelTable* Table;
        const char16_t* Message;
    };
    // Each case expects an exception whose message is localized in the active language and ends
    // with the table's caption.
    const TCase cases[] = {
        { LangEnglishUS, missing.get(), u"Table not found: Missing" },
        { LangRussian, missing.get(), u"Таблица не найдена для просмотра: Missing" },
        { LangEnglishUS, hidden.get(), u"You have no access to view Secret" },
        { LangRussian, hidden.get(), u"У вас нет прав на просмотр таблицы Secret" },
    };
    for (const TCase& c : cases) {
        Localization().SetActiveLanguage(c.Language);
        try {
            Tabs->ShowTable(c.Table, TID(), QString(), {});
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), QString::fromUtf16(c.Message));
        }
    }
    // A failed ShowTable leaves no sheet behind.
    EXPECT_EQ(Tabs->SheetCount(), 0);
    Localization().SetActiveLanguage(LangEnglishUS);

    bool skipped = false;
    std::vector<std::pair<TIDs, int>> added;
    // The three hooks are the page factory, the skip setter and the add-IDs callback. The factory
    // tags its page with the item's table caption so the test can tell which table it was built
    // for.
    SetGridPageHooks({ [](QWidget* AParent, TViewItem* AItem, const TGridFieldToShowProc&) {
                          auto* page = new TTestPage(QStringLiteral("G"), AParent);
                          page->setProperty("table", AItem->Table()->TableCaption());
                          return page;
                      },
        [&](QWidget*, bool AValue) { skipped = AValue; },
        [&](QWidget*, const TIDs& AIDs, int AKind) {
            added.emplace_back(AIDs, AKind);
            return true;
        } });
    // Passing IDs with kind 1 sets skip to true and hands both IDs and the kind to the add
    // callback once. The caption becomes the page's window title.
    QWidget* page = Tabs->ShowTable(rooms.get(), TIDs { QStringLiteral("a1"), QStringLiteral("a2") }, 1,
        QStringLiteral("Busy rooms"), {});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->property("table").toString(), QStringLiteral("Rooms"));
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Busy rooms"));
    EXPECT_EQ(Tabs->ActivePage(), page);
    EXPECT_TRUE(skipped);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].first, (TIDs { QStringLiteral("a1"), QStringLiteral("a2") }));
    EXPECT_EQ(added[0].second, 1);
    // Showing the table with an empty single ID sets skip to false and gives a second tab
    // captioned with the table's caption.
    Tabs->ShowTable(rooms.get(), TID(), QString(), {});
    EXPECT_FALSE(skipped);
    EXPECT_EQ(Bar->tabText(1), QStringLiteral("Rooms"));
}

TEST_F(FacadeTabsTest, ShowInMatrixFallsBackToTheCardOnlyWithAHook)
{
    auto orders = TQelTable::CreateIndependent<TTabsTestTable>();
    orders->Set(QStringLiteral("Orders"));
    // no record to show: the chart cannot show it
    EXPECT_FALSE(Tabs->ShowInMatrix(orders.get(), QStringLiteral("o1"), TID(), false, false, true));
    std::vector<TID> opened;
    orders->SetEditFormExecute([&](const TEditFormParams& AParams) { opened.push_back(AParams.RecordID); });
    // With the last argument false, the card is not opened either.
    EXPECT_FALSE(Tabs->ShowInMatrix(orders.get(), QStringLiteral("o1"), TID(), false, false, false));
    EXPECT_TRUE(opened.empty());
    // With it true and no chart item in the container, the record "o1" opens in its card.
    EXPECT_TRUE(Tabs->ShowInMatrix(orders.get(), QStringLiteral("o1"), TID(), false, false, true));
    EXPECT_EQ(opened, std::vector<TID> { QStringLiteral("o1") });
    // through the card's hook when installed
    int activated = 0;
    // Once the open-or-activate hook is installed, the fallback goes through it: the count of
    // direct opens stays at 1 and no sheet is added.
    SetEditFormExecuteOrActivateHook([&](const TEditFormExecute&, const TEditFormParams&) { ++activated; });
    EXPECT_TRUE(Tabs->ShowInMatrix(orders.get(), QStringLiteral("o1"), TID(), false, false, true));
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(Tabs->SheetCount(), 0);
}

TEST_F(FacadeTabsTest, ShowMatrixOpensTheChartItem)
{
    // The chart item is only added on the next line, so the first call finds nothing.
    EXPECT_EQ(Tabs->ShowMatrix(false, false), nullptr) << "no chart item yet";
    Container->Columns(2)->AddCell()->Add(&GMatrixPage, QStringLiteral("Booking chart"), 1, 1, true);
    ITabFormMatrix* matrix = Tabs->ShowMatrix(false, false);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(Tabs->SheetCount(), 1);
    EXPECT_EQ(Bar->tabText(0), QStringLiteral("Booking chart"));
    // in the current tab again, then in a background tab
    Tabs->ShowMatrix(false, false);
    EXPECT_EQ(Tabs->SheetCount(), 1);
    TFacadeSheet* active = Tabs->ActiveSheet();
    Tabs->ShowMatrix(true, true);
    EXPECT_EQ(Tabs->SheetCount(), 2);
    EXPECT_EQ(Tabs->ActiveSheet(), active);
}

TEST_F(FacadeTabsTest, StartAndSearchPagesNavigateTheirOwnTab)
{
    std::vector<TSearchTextEvent> searches;
    std::vector<TNavigateItemEvent> opens;
    // The factories hand the start page's navigate and search callbacks to the test, which then
    // calls them the way the page itself would.
    SetStartPageFactory([&](QWidget* AParent, TViewsContainer* AContainer, TNavigateItemEvent AOnNavigate,
                            TSearchTextEvent AOnSearch) {
        EXPECT_EQ(AContainer, Container.get());
        searches.push_back(AOnSearch);
        opens.push_back(AOnNavigate);
        return new TPlainPage(AParent);
    });
    QString searched;
    SetSearchPageFactory([&](QWidget* AParent, TViewsContainer*, TNavigateItemEvent,
                             TSearchTextEvent AOnSearch, const QString& AText) {
        searched = AText;
        searches.push_back(AOnSearch);
        return new TPlainPage(AParent);
    });
    TFacadeSheet* sheet = Tabs->AddTabSheet(true, true);
    sheet->NavigateViews();
    EXPECT_EQ(Bar->tabText(0), QStringLiteral("New Tab"));
    // Searching from the start page replaces it in the same tab. Searching with an empty text
    // brings the start page back.
    searches.back()(QStringLiteral("abc"));
    EXPECT_EQ(searched, QStringLiteral("abc"));
    EXPECT_EQ(Bar->tabText(0), QStringLiteral("Search result"));
    EXPECT_EQ(Tabs->SheetCount(), 1);
    searches.back()(QString());
    EXPECT_EQ(Bar->tabText(0), QStringLiteral("New Tab"));
    // opening an item: in the tab, or in a new background tab
    opens.back()(false, false, TID(), TID(), ItemA);
    EXPECT_EQ(Bar->tabText(0), QStringLiteral("Page A"));
    Tabs->NavigateItem(true, true, TID(), TID(), ItemB);
    EXPECT_EQ(Captions(), QStringList({ "Page A", "Page B" }));
    EXPECT_EQ(Tabs->ActiveSheet(), sheet);
    // a procedure item runs
    Localization().SetActiveLanguage(LangRussian);
    // Captions are taken from the language active when the page is shown.
    sheet->NavigateViews();
    EXPECT_EQ(Bar->tabText(0), QStringLiteral("Новая вкладка"));
    sheet->NavigateSearchResult(QStringLiteral("x"));
    EXPECT_EQ(Bar->tabText(0), QStringLiteral("Результат поиска"));
    // a closed tab's callback does nothing
    TSearchTextEvent stale = searches.back();
    Tabs->CloseAllTabs(false);
    // The callback outlives its sheet, but calling it adds no tab.
    stale(QStringLiteral("again"));
    EXPECT_EQ(Tabs->SheetCount(), 0);
}

TEST_F(FacadeTabsTest, SinglePagesAreKeptAndCaptionedInBothLanguages)
{
    int made = 0;
    SetAboutPageFactory([&](QWidget* AParent) {
        ++made;
        return new TPlainPage(AParent);
    });
    TFacadeSheet* one = Tabs->AddTabSheet(true, true);
    // The tab caption joins "About" and the application title with a non-breaking space.
    one->NavigateAbout();
    EXPECT_EQ(Bar->tabText(0), QStringLiteral("About\u00A0Quorvin"));
    QWidget* about = one->Page();
    one->NavigateWhatsNew();
    EXPECT_EQ(Bar->tabText(0), QStringLiteral("What's New"));
    Localization().SetActiveLanguage(LangRussian);
    one->NavigateAbout();
    EXPECT_EQ(Bar->tabText(0), QStringLiteral("О\u00A0программе Quorvin"));
    // Going back to About in the same sheet reuses the page the factory made, so the factory runs
    // once.
    EXPECT_EQ(one->Page(), about);
    EXPECT_EQ(made, 1);
    TFacadeSheet* two = Tabs->AddTabSheet(true, true);
    two->NavigateWhatsNew();
    EXPECT_EQ(Bar->tabText(1), QStringLiteral("Что нового"));
    QPointer<QWidget> whatsNew = two->Page();
    // closing every tab but the what's-new one; the about page goes
    Tabs->CloseAllTabs(true);
    EXPECT_EQ(Tabs->SheetCount(), 1);
    EXPECT_EQ(Tabs->Sheets(0)->Page(), whatsNew.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Tabs->AboutPage(), nullptr);
    EXPECT_FALSE(whatsNew.isNull());
    Tabs->CloseAllTabs(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(whatsNew.isNull());
}

TEST_F(FacadeTabsTest, PinnedTabsByLocalizedCaption)
{
    TTestLog log;
    // Nothing carries the localized summary caption yet, so no tab is added and the log names the
    // caption that was not found.
    EXPECT_EQ(Tabs->AddPinnedTab(GetLocalizedString(SSummaryItemCaption)), nullptr);
    EXPECT_EQ(Tabs->SheetCount(), 0);
    EXPECT_TRUE(Tags(log.Lines()).contains(QStringLiteral("AddPinnedTab.NotFound Start page")));
    Container->Columns(0)->AddCell()->Add(&GPageA, QStringLiteral("Start page"), 1, 1, true);
    Container->Columns(0)->AddCell()->Add(&GMatrixPage, QStringLiteral("Booking chart"), 1, 1, true);
    TFacadeSheet* summary = Tabs->AddPinnedTab(QStringLiteral("Start page"));
    TFacadeSheet* matrix = Tabs->AddPinnedTab(QStringLiteral("Booking chart"));
    ASSERT_TRUE(summary && matrix);
    // The first pinned tab added becomes active, and neither pinned tab can be closed.
    EXPECT_EQ(Tabs->ActiveSheet(), summary);
    EXPECT_FALSE(Bar->TabClosable(0));
    EXPECT_FALSE(Bar->TabClosable(1));
}

TEST_F(FacadeTabsTest, SettingsChangeReachesTheActivePage)
{
    Open(ItemA);
    Open(ItemB);
    GCalls.clear();
    Tabs->SettingsChange();
    // Only the active page, B, is told about the settings change.
    EXPECT_EQ(GCalls, std::vector<QString> { QStringLiteral("B.SettingsChange") });
}

} // namespace
