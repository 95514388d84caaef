/*
 * Tests the search result page against small client, order and room tables and a views container
 * of items. The main fixture builds one page and records each navigation and each return to the
 * caller. Each test types a text through SearchFor and reads the button list back through Entries,
 * where heading lines get a "# " prefix. The tests cover caption-only matches, the nine-hit limit
 * and its expansion, keyboard layout, the not-found label, heading order, sub-search, table
 * buttons, keys, hit captions, the maker function and wheel scrolling. A second fixture routes
 * navigation through real tabs to check the grid filter.
 */
#include "shell/unSearchResultSheetSubForm.h"

#include "PagesTestSupport.h"
#include "support/TestUtils.h"

#include "common/cuScheduler.h"
#include "controls/baButtonsControl.h"
#include "controls/baEdits.h"
#include "controls/baUserButtons.h"
#include "lists/unGridFilters.h"
#include "lists/unGridSubForm.h"
#include "lists/unListHooks.h"
#include "lists/unSearchText.h"
#include "shell/base/unMainFormServices.h"
#include "shell/unFacadeTabBar.h"
#include "shell/unFacadeTabs.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Keeps one OnNavigate call; the second ID the callback receives is dropped.
struct TNavigation
{
    bool NewTab = false;
    bool BkTab = false;
    TID ID;
    TViewItem* Item = nullptr;
};

// A form class whose factory makes a bare QWidget, so the container can hold items that are not
// tables and can match by caption only.
const TFormClass GFormClass { QStringLiteral("TTestForm"),
    [](QWidget* AParent) { return new QWidget(AParent); } };

class SearchPageTest : public PagesFixture
{
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        // Names are zero-padded to two digits, so caption order follows the number: i = 3 gives
        // "Сидоров 03". Sidorovs builds the same strings.
        for (int i = 1; i <= 15; ++i)
            AddClient(QStringLiteral("S%1").arg(i), QStringLiteral("Сидоров %1").arg(i, 2, 10, QChar(u'0')));
        // F1 is the only client with a phone, and O1 is its order; the sub-search and phone tests
        // rely on this pair.
        AddClient(QStringLiteral("F1"), QStringLiteral("Фёдор"), QStringLiteral("+7 912 345-67-89"));
        AddOrder(QStringLiteral("O1"), { QStringLiteral("F1") });
        AddRoom(QStringLiteral("R1"), QStringLiteral("Сидоровская"));
        MakeContainer([this](TViewsContainer* AContainer) {
            RoomsItem = AContainer->Columns(0)->AddCell()->Add(Rooms);
            OrdersItem = AContainer->Columns(1)->AddCell()->Add(Orders);
            TViewCell* cell = AContainer->Columns(2)->AddCell();
            ClientsItem = cell->Add(Clients);
            CurrencyItem = cell->Add(&GFormClass, QStringLiteral("Справочник валют"), 3, -1, true);
            // This second currency item carries vioHideInFacadeSearch. The caption-only test
            // therefore expects one heading, though both captions match "Валют".
            AContainer->Columns(3)->AddCell()->Add(
                &GFormClass, QStringLiteral("Скрытые валюты"), 3, -1, true, { vioHideInFacadeSearch });
        });
        Page = std::make_unique<TSearchResultSheetSubForm>();
        // The page and its scroll box sbx1 are sized together; tests that need an overflowing list
        // shrink both again.
        Page->resize(900, 600);
        Page->sbx1->resize(900, 600);
        Page->Initialize(Container.get());
        // The callback receives two IDs, and only the first is recorded.
        Page->OnNavigate = [this](bool ANewTab, bool ABkTab, const TID& AID, const TID&, TViewItem* AItem) {
            Navigations.push_back({ ANewTab, ABkTab, AID, AItem });
        };
        Page->OnSearch = [this](const QString& AText) { Returns << AText; };
        Page->show();
        Page->SetFormShowing(true);
    }
    void TearDown() override
    {
        // The page is destroyed before the fixture's own teardown runs.
        Page.reset();
        PagesFixture::TearDown();
    }
    void SearchFor(const QString& AText)
    {
        // Search is called directly, so the tests never wait for the pause that typing alone needs
        // (see the Delete key case below).
        Page->ceSearch->setText(AText);
        Page->Search();
    }
    // The list as "caption" lines, headings marked with "# ".
    QStringList Entries() const
    {
        QStringList lines;
        TDifButtons& buttons = Page->bcList->Buttons();
        for (int i = 0; i < buttons.Count(); ++i) {
            const TResultItem* item = Page->EntryItem(i);
            // An item without a record is a heading. EntryItem may give null, for example for the
            // "more" entry, and that line gets no prefix.
            lines << (item && !item->TheRecord ? QStringLiteral("# ") : QString()) + buttons[i]->Caption();
        }
        return lines;
    }
    QStringList Sidorovs(int AFrom, int ATo) const
    {
        QStringList lines;
        for (int i = AFrom; i <= ATo; ++i)
            lines << QStringLiteral("Сидоров %1").arg(i, 2, 10, QChar(u'0'));
        return lines;
    }

    std::unique_ptr<TSearchResultSheetSubForm> Page;
    std::vector<TNavigation> Navigations;
    QStringList Returns;
    TViewItem *RoomsItem = nullptr, *OrdersItem = nullptr, *ClientsItem = nullptr, *CurrencyItem = nullptr;
};

TEST_F(SearchPageTest, ACaptionOnlyMatchListsOneHeadingAndNoHits)
{
    SearchFor(QStringLiteral("Валют"));
    // No record matches, so the list shows a heading with nothing under it. It still counts as a
    // result: the list is visible and the not-found label is hidden.
    EXPECT_EQ(Entries(), QStringList { QStringLiteral("# ") + CurrencyItem->FullCaption() });
    EXPECT_TRUE(Page->bcList->isVisibleTo(Page.get()));
    EXPECT_FALSE(Page->lbNotFound->isVisibleTo(Page.get()));
}

TEST_F(SearchPageTest, FifteenHitsShowNineAndMoreWhichExpandsKeepingTheScroll)
{
    // While installed, the manual scheduler holds deferred calls until Advance is called.
    TManualScheduler timers;
    TSchedulerInstaller installed(&timers);
    // At 300 pixels high the nine hits overflow, so the scroll range exceeds 40.
    Page->resize(900, 300);
    Page->sbx1->resize(900, 300);
    SearchFor(QStringLiteral("сидоров "));
    // Fifteen hits show as 1 heading + 9 hits + 1 "Еще..." entry, 11 lines in all. Index 10 is
    // therefore the "more" entry.
    const QStringList nine = QStringList { QStringLiteral("# ") + ClientsItem->FullCaption() }
        + Sidorovs(1, 9) + QStringList { QStringLiteral("Еще...") };
    ASSERT_EQ(Entries(), nine);
    QCoreApplication::processEvents();
    QScrollBar* bar = Page->sbx1->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 40);
    bar->setValue(40);
    Page->grab().save(ScreenshotPath(QStringLiteral("SearchPage.png")));

    Page->ClickEntry(10);
    EXPECT_EQ(Entries(), nine); // rebuilt by a deferred call
    // Advancing the clock runs the deferred rebuild. processEvents then lets the layout settle
    // before the scroll value is read.
    timers.Advance(1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(Entries(), QStringList { QStringLiteral("# ") + ClientsItem->FullCaption() } + Sidorovs(1, 15));
    // The scroll position set before the expansion survives the rebuild.
    EXPECT_EQ(bar->value(), 40);
}

TEST_F(SearchPageTest, AWrongLayoutTextFindsTheSameHits)
{
    SearchFor(QStringLiteral("Сидоров 1"));
    const QStringList right = Entries();
    ASSERT_GT(right.size(), 2);
    // The same keys in the Latin layout give other characters. The page must still find the same
    // hits in the same order.
    SearchFor(TSearchText::TextToLatinKeyboardLayout(QStringLiteral("Сидоров 1")));
    EXPECT_EQ(Entries(), right);
}

TEST_F(SearchPageTest, NothingFoundQuotesTheTextAsTypedAsPlainText)
{
    // The text holds markup, which must appear literally and in quotes; the PlainText format keeps
    // the tags from being rendered.
    const QString text = QStringLiteral("Zq<b>Нет</b>");
    SearchFor(text);
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_FALSE(Page->bcList->isVisibleTo(Page.get()));
    EXPECT_TRUE(Page->lbNotFound->isVisibleTo(Page.get()));
    EXPECT_EQ(Page->lbNotFound->text(), QStringLiteral("По запросу \"Zq<b>Нет</b>\" ничего не найдено."));
    EXPECT_EQ(Page->lbNotFound->textFormat(), Qt::PlainText);
}

TEST_F(SearchPageTest, CandidatesOrderedTablesFirstThenByCaption)
{
    // Rooms and orders carry no search order: they follow the clients by caption.
    AddRoom(QStringLiteral("R2"), QStringLiteral("Фёдоровская"));
    // "фёдор" matches client F1 and room R2. The assertion below expects an orders heading as
    // well.
    SearchFor(QStringLiteral("фёдор"));
    QStringList headings;
    for (const auto& item : Page->ResultItems())
        if (!item->TheRecord)
            headings << item->ViewItem->Caption();
    QStringList rest { RoomsItem->Caption(), OrdersItem->Caption() };
    std::sort(rest.begin(), rest.end(),
        [](const QString& A, const QString& B) { return QString::compare(A, B, Qt::CaseInsensitive) < 0; });
    // The search order of Clients is asserted, because the expectation that clients come before
    // the other headings rests on it.
    ASSERT_EQ(Clients->FacadeSearchOrder(), 150);
    EXPECT_EQ(headings, QStringList { ClientsItem->Caption() } + rest);
}

TEST_F(SearchPageTest, ClientHitsBringTheirOrdersThroughSubSearch)
{
    // The number is typed with 8 and spaces, not +7 and dashes, yet it must still match F1's
    // phone. Order O1 then arrives under the orders item through sub-search.
    SearchFor(QStringLiteral("8 912 345 67 89"));
    std::vector<const TResultItem*> orders;
    for (const auto& item : Page->ResultItems())
        if (item->ViewItem == OrdersItem && item->TheRecord)
            orders.push_back(item.get());
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]->TheRecord->ID(), QStringLiteral("O1"));
    // the hit is shown under a caption: the clients' names beside the
    // reference list, which has none of its own
    TQelField* expected = Orders->Clients;
    // If the order's client reference field has no caption, the expected field falls back to
    // ClientNames. Either way the hit's field must have a caption.
    if (expected->Caption().isEmpty())
        expected = Orders->FieldByName(QStringLiteral("ClientNames"));
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(orders[0]->TheRecord->Field, expected);
    EXPECT_FALSE(orders[0]->TheRecord->Field->Caption().isEmpty());
}

TEST_F(SearchPageTest, LargeButtonsRestrictTheListToOneTable)
{
    SearchFor(QStringLiteral("сидоров"));
    // Only clients and orders get large buttons here. The orders button is disabled because this
    // text yields no order hit.
    ASSERT_EQ(Page->LargeButtonCount(), 2);
    EXPECT_EQ(Page->LargeButtonTable(0), static_cast<TQelTable*>(Clients));
    EXPECT_EQ(Page->LargeButtonTable(1), static_cast<TQelTable*>(Orders));
    EXPECT_TRUE(Page->LargeButtons(0)->isEnabled());
    EXPECT_FALSE(Page->LargeButtons(1)->isEnabled());
    EXPECT_EQ(Page->LargeButtons(0)->toolTip(),
        QStringLiteral("Показать результаты только из таблицы ") + Clients->TableCaption());
    // Layout rule: buttons are 73 high and sit 8 apart. If button 0 were 100 wide, button 1 would
    // start at x 108. The panel sits at x 87, 16 below the search box, and the list starts 8 below
    // the buttons.
    EXPECT_EQ(Page->LargeButtons(0)->height(), 73);
    EXPECT_GE(Page->LargeButtons(0)->width(), 73);
    EXPECT_EQ(Page->LargeButtons(1)->x(), Page->LargeButtons(0)->width() + 8);
    EXPECT_EQ(Page->pnLargeButtons->geometry().topLeft(),
        QPoint(87, Page->ceSearch->y() + Page->ceSearch->height() + 16));
    EXPECT_EQ(Page->bcList->pos(), QPoint(87, Page->pnLargeButtons->y() + 73 + 8));

    Page->LargeButtons(0)->Click();
    // Clicking a button sets TableOnly. The list then drops the nine-hit limit and shows all
    // fifteen clients.
    EXPECT_EQ(Page->TableOnly(), static_cast<TQelTable*>(Clients));
    EXPECT_EQ(Entries(), QStringList { QStringLiteral("# ") + ClientsItem->FullCaption() } + Sidorovs(1, 15));
    // The buttons are made once per page.
    SearchFor(QStringLiteral("9123456789"));
    EXPECT_EQ(Page->LargeButtonCount(), 2);
    EXPECT_EQ(Page->TableOnly(), nullptr);
    EXPECT_TRUE(Page->LargeButtons(1)->isEnabled());
}

TEST_F(SearchPageTest, AHeadingOpensItsItemAndFiltersTheGridToAllItsHits)
{
    std::vector<TIDs> filtered;
    Page->OnFilterActiveGrid = [&](const TIDs& AIDs) { filtered.push_back(AIDs); };

    SearchFor(QStringLiteral("сидоров"));
    // Ctrl-clicking a heading opens its item in a new background tab with an empty ID. It also
    // sends all fifteen client IDs to OnFilterActiveGrid exactly once; both sides are sorted,
    // since ID order is not checked.
    Page->ClickEntry(0, Qt::ControlModifier);
    ASSERT_EQ(Navigations.size(), 1u);
    EXPECT_TRUE(Navigations[0].NewTab && Navigations[0].BkTab);
    EXPECT_EQ(Navigations[0].Item, ClientsItem);
    EXPECT_TRUE(Navigations[0].ID.isEmpty());
    ASSERT_EQ(filtered.size(), 1u);
    TIDs expected;
    for (int i = 1; i <= 15; ++i)
        expected.push_back(QStringLiteral("S%1").arg(i));
    TIDs got = filtered[0];
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);

    // A hit opens its record in the current tab.
    Page->ClickEntry(1);
    ASSERT_EQ(Navigations.size(), 2u);
    EXPECT_FALSE(Navigations[1].NewTab || Navigations[1].BkTab);
    EXPECT_EQ(Navigations[1].ID, QStringLiteral("S1"));
    EXPECT_EQ(filtered.size(), 1u);
}

TEST_F(SearchPageTest, EnterUpDownAndEscapeWorkFromTheSearchBox)
{
    SearchFor(QStringLiteral("сидоров 1"));
    TButtonsControl* list = Page->bcList;
    const int count = list->Buttons().Count();
    ASSERT_GT(count, 3);
    TComEdit* box = Page->ceSearch;
    // With no hot button, Up picks the last entry, and Down on the last entry stays put.
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(list->HotButton(), list->Buttons()[count - 1]);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(list->HotButton(), list->Buttons()[count - 1]);
    // After the hot button is cleared, Down picks the first entry and Up on the first stays put.
    // Moving the selection never changes the box text.
    list->SetHotButton(nullptr);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(list->HotButton(), list->Buttons()[0]);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(list->HotButton(), list->Buttons()[0]);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(list->HotButton(), list->Buttons()[1]);
    EXPECT_EQ(box->text(), QStringLiteral("сидоров 1"));
    // Return opens the hot entry, here entry 1.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(Navigations.size(), 1u);
    EXPECT_EQ(Navigations[0].ID, Page->EntryItem(1)->TheRecord->ID());

    EXPECT_TRUE(Returns.isEmpty());
    // Escape returns to the caller with an empty text.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(Returns, QStringList { QString() });
    // Typing the text away returns too, once typing pauses.
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    // Clearing the box by typing returns only after a pause, so qWaitFor polls for up to 3 seconds
    // for the second return.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Returns.size() == 2; }, 3000));
    EXPECT_EQ(Returns.last(), QString());
}

TEST_F(SearchPageTest, HitCaptionsAndMarkupDrawnAsCharacters)
{
    // The hit's field is Clients->Phone, so the phone field's caption appears in the expected
    // captions.
    TOwnedPtr<TFacadeSearchResultItem> hit = New<TFacadeSearchResultItem>(TID(QStringLiteral("X")));
    hit->Field = Clients->Phone;
    struct TCase
    {
        QString DisplayName, Prefix, Found, Suffix, Caption;
    };
    for (const TCase& c : {
             // The cases below work as follows. When Found alone equals the name, the caption is
             // just the name. Otherwise it is the name, four spaces and the field caption,
             // followed by ": " and Prefix + Found + Suffix when Found is not empty. For example,
             // "+7 " + "912" + " 00" gives "+7 912 00".
             TCase { QStringLiteral("Иванов"), QString(), QStringLiteral("Иванов"), QString(),
                 QStringLiteral("Иванов") },
             TCase { QStringLiteral("Иванов"), QStringLiteral("+7 "), QStringLiteral("912"),
                 QStringLiteral(" 00"),
                 QStringLiteral("Иванов    ") + Clients->Phone->Caption() + QStringLiteral(": +7 912 00") },
             TCase { QStringLiteral("Иванов"), QString(), QString(), QString(),
                 QStringLiteral("Иванов    ") + Clients->Phone->Caption() },
         }) {
        hit->DisplayName = c.DisplayName;
        hit->Prefix = c.Prefix;
        hit->Found = c.Found;
        hit->Suffix = c.Suffix;
        EXPECT_EQ(TSearchResultSheetSubForm::HitCaption(*hit), c.Caption);
    }

    // The name holds tags and an entity, which must stay as characters in the caption. The grab
    // checks that painting still yields an image.
    AddClient(QStringLiteral("M1"), QStringLiteral("<b>Жирный</b> &amp;"));
    SearchFor(QStringLiteral("жирный"));
    const QStringList entries = Entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1], QStringLiteral("<b>Жирный</b> &amp;"));
    const QImage picture = Page->grab().toImage();
    EXPECT_FALSE(picture.isNull());
}

} // namespace

namespace {

TEST_F(SearchPageTest, TheMakerFillsTheBoxAndSearches)
{
    QWidget parent;
    // The maker takes a parent, the container, the navigate and return callbacks and a starting
    // text. It fills the box, puts the cursor after the 5 characters of "фёдор" and searches at
    // once.
    auto* page = dynamic_cast<TSearchResultSheetSubForm*>(CreateSearchResultSheetSubForm(
        &parent, Container.get(),
        [this](bool, bool, const TID& AID, const TID&, TViewItem* AItem) {
            Navigations.push_back({ false, false, AID, AItem });
        },
        [this](const QString& AText) { Returns << AText; }, QStringLiteral("фёдор")));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), &parent);
    EXPECT_EQ(page->ceSearch->text(), QStringLiteral("фёдор"));
    EXPECT_EQ(page->ceSearch->cursorPosition(), 5);
    ASSERT_FALSE(page->ResultItems().empty());
    // The page also answers as an ITabForm.
    EXPECT_NE(PageInterface<ITabForm>(page), nullptr);
    page->ClickEntry(1);
    EXPECT_EQ(Navigations.size(), 1u);
}

} // namespace

namespace {

TEST_F(SearchPageTest, TheWheelScrollsOneLinePerNotch)
{
    // At 250 pixels high the fifteen hits give a scroll range above 64, leaving room for three
    // notches.
    Page->resize(900, 250);
    Page->sbx1->resize(900, 250);
    SearchFor(QStringLiteral("сидоров"));
    QCoreApplication::processEvents();
    QScrollBar* bar = Page->sbx1->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 64);
    QWidget* viewport = Page->sbx1->viewport();
    auto wheel = [viewport](int ADelta) {
        QWheelEvent event(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
            QPoint(0, ADelta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    };
    // Each 120-unit notch moves 16 pixels: -120 goes to 16, -240 adds 32 to reach 48, and +120
    // goes back to 32.
    wheel(-120);
    EXPECT_EQ(bar->value(), 16);
    wheel(-240);
    EXPECT_EQ(bar->value(), 48);
    wheel(120);
    EXPECT_EQ(bar->value(), 32);
}

// Through the real tabs and grid pages: a heading opened in the current tab
// leaves the grid of its item showing only the group's hits.
class SearchPageGridTest : public PagesFixture
{
protected:
    void SetUp() override
    {
        // List hooks are installed before the base setup. TearDown undoes them, along with the
        // grid filter factory.
        InstallListHooks();
        PagesFixture::SetUp();
        for (int i = 1; i <= 3; ++i)
            AddClient(QStringLiteral("S%1").arg(i), QStringLiteral("Сидоров %1").arg(i));
        AddClient(QStringLiteral("P1"), QStringLiteral("Петров"));
        MakeContainer([this](TViewsContainer* AContainer) {
            ClientsItem = AContainer->Columns(0)->AddCell()->Add(Clients);
        });
        Window->resize(1000, 700);
        Area = new QWidget(Window.get());
        // Pages open in Area, below a 60-pixel strip. The context callbacks are stubs that report
        // no loading and drop status text.
        Area->setGeometry(0, 60, 1000, 600);
        TFacadeTabsContext context;
        context.PageArea = Area;
        context.Tabs = new TFacadeTabBar(Window.get());
        context.NavigationBar = new QWidget(Window.get());
        context.PrevAction = new QAction(Window.get());
        context.NextAction = new QAction(Window.get());
        context.ViewsContainer = [this] { return Container.get(); };
        context.SetStatusText = [](const QString&) {};
        context.IsLoading = [] { return false; };
        context.ApplicationTitle = [] { return QStringLiteral("Quorvin"); };
        Tabs = std::make_unique<TFacadeTabs>(std::move(context));
        Tabs->SetTabFormBounds(QRect(0, 0, 1000, 600));
        // The tabs serve as the main form services; TearDown clears this before the tabs are
        // destroyed.
        SetMainFormServices(Tabs.get());
        Window->show();
    }
    void TearDown() override
    {
        SetMainFormServices(nullptr);
        Tabs.reset();
        // pages waiting for deletion go with the window, before the tables
        Window.reset();
        ResetMainFormServiceHooks();
        SetGridFiltersFactory(nullptr);
        PagesFixture::TearDown();
    }

    std::unique_ptr<QWidget> Window = std::make_unique<QWidget>();
    QWidget* Area = nullptr;
    std::unique_ptr<TFacadeTabs> Tabs;
    TViewItem* ClientsItem = nullptr;
};

TEST_F(SearchPageGridTest, AHeadingFiltersTheGridOfTheActiveTabToItsHits)
{
    // The clients item is opened first, so a grid page is the active tab when the heading is
    // clicked.
    Tabs->NavigateItem(true, false, TID(), TID(), ClientsItem);
    std::unique_ptr<QWidget> widget(CreateSearchResultSheetSubForm(
        nullptr, Container.get(),
        [this](bool ANewTab, bool ABkTab, const TID& AID, const TID& AID2, TViewItem* AItem) {
            Tabs->NavigateItem(ANewTab, ABkTab, AID, AID2, AItem);
        },
        {}, QStringLiteral("сидоров")));
    auto* page = static_cast<TSearchResultSheetSubForm*>(widget.get());
    // A plain click on heading 0 opens the clients item in the current tab. Its grid must then
    // show only S1 to S3, leaving out P1, and hold a filter.
    page->ClickEntry(0);
    auto* grid = dynamic_cast<TGridSubForm*>(Tabs->ActivePage());
    ASSERT_NE(grid, nullptr);
    // the first fill of a grid page runs just after it shows
    EXPECT_TRUE(QTest::qWaitFor([grid] { return !grid->VisibleIDs().empty(); }, 5000));
    TIDs shown = grid->VisibleIDs();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (TIDs { QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3") }));
    EXPECT_TRUE(grid->GridFilters()->HasFilters());
}

} // namespace
