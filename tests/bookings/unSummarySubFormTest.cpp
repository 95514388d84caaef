/*
 * Tests the summary page. It covers its five order counters and the grid each one filters, the
 * refill timing after midnight and data changes, the search box with its drop-down list, and the
 * layout of the top panel. It also covers the context and "more" menu commands, printing through
 * the grid command hooks, and the drag cursor. The fixture opens the orders table and fills it
 * with a fixed set of orders dated around a fixed clock before each test builds the page. Settings
 * are written to the single general record so that the page's refill picks them up.
 */
#include "bookings/unSummarySubForm.h"

#include "OrderFormTestSupport.h"
#include "common/cuScheduler.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuCommonUi.h"
#include "controls/baButtonsControl.h"
#include "controls/baEdits.h"
#include "controls/baStyledPainter.h"
#include "controls/baUserButtons.h"
#include "engine/unQelStringFields.h"
#include "lists/unGridFilters.h"
#include "lists/unGridFormats.h"
#include "lists/unGridSubForm.h"
#include "lists/unListHooks.h"
#include "shell/base/unMainFormServices.h"
#include "shell_base/ShellTestSupport.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Pictures go to the system temp directory, and only when the QUORVIN_PICTURES environment
// variable is set.
QString PicturePath(const QString& AName)
{
    return QDir::temp().filePath(AName);
}

class SummarySubFormTest : public OrderFormFixture
{
protected:
    void SetUp() override
    {
        OrderFormFixture::SetUp();
        // Owner-only reading means orders owned by another employee are left out of every count
        // and list; FillOrders relies on this for order N.
        UserSession.OrdersReadAddits = std::make_unique<TAccessItemAddits>();
        UserSession.OrdersReadAddits->FOwnerOnly = true;
        OpenOrders();
        FillOrders();
    }
    void TearDown() override
    {
        // Destroys the page before the base fixture tears down the tables it still shows.
        Page.reset();
        OrderFormFixture::TearDown();
    }

    // Orders around 10.03.2025, created on 01.03 unless said.
    void FillOrders()
    {
        // In each AddOrder call the two numbers are March days: first the start, then the end.
        // "Today" becomes 10.03, so A starts today, G ends today and E started yesterday.
        SetTime(2025, 3, 1, 9, 0, 0, 0);
        const TID r1 = QStringLiteral("R1");
        AddOrder(QStringLiteral("A"), 10, 12, { r1 }, OrderStateReservation);
        AddOrder(QStringLiteral("B"), 11, 13, { r1 }, OrderStateReservation);
        AddOrder(QStringLiteral("C"), 12, 14, { r1 }, OrderStateReservation);
        AddOrder(QStringLiteral("D"), 20, 22, { r1 }, OrderStateReservation);
        AddOrder(QStringLiteral("E"), 9, 10, { r1 }, OrderStateReservation);
        AddOrder(QStringLiteral("F"), 9, 11, { r1 }, OrderStateLiving);
        AddOrder(QStringLiteral("G"), 8, 10, { r1 }, OrderStateLiving);
        AddOrder(QStringLiteral("H"), 12, 15, { r1 }, OrderStateLiving);
        AddOrder(QStringLiteral("I"), 8, 10, { r1 }, OrderStateCheckedOut);
        AddOrder(QStringLiteral("J"), 7, 9, { r1 }, OrderStateCheckedOut);
        AddOrder(QStringLiteral("K"), 10, 11, { r1 }, OrderStateRepair);
        // L and M are created today. Only M counts as created, because L is cancelled at once and
        // N is hidden.
        SetTime(2025, 3, 10, 9, 30, 0, 0);
        AddOrder(QStringLiteral("L"), 10, 11, { r1 }, OrderStateReservation);
        SetOrderState(QStringLiteral("L"), OrderStateCancelled);
        AddOrder(QStringLiteral("M"), 11, 12, { r1 }, OrderStateReservation);
        AddOrder(QStringLiteral("N"), 9, 11, { r1 }, OrderStateLiving);
        // N is another employee's: owner-only reading hides it
        TUpdateBracket update(Orders);
        Orders->Locate(QStringLiteral("N"));
        Orders->Edit();
        Orders->OwnerEmployee()->ID()->SetAsVariant(QStringLiteral("E2"));
        Orders->Post();
        update.End();
        // The clock moves past every creation time, so the created-today counter sees L, M and N
        // as earlier today.
        SetTime(2025, 3, 10, 10, 0, 0, 0);
    }
    void SetOrderState(const TID& AID, int AState)
    {
        TUpdateBracket update(Orders);
        Orders->Locate(AID);
        Orders->Edit();
        Orders->State->SetValue(AState);
        Orders->Post();
        update.End();
    }
    // Writes both summary modes into the one general-settings record, appending it with the
    // table's single-record ID when the table is empty. The reference count keeps the table held
    // for the duration of the edit.
    void SetModes(int AReserved, int AFinishing)
    {
        TQelTable* gen = Db->Table(&GenTableSlot);
        gen->IncRefCount();
        TUpdateBracket update(gen);
        if (gen->RecordCount() == 0)
            gen->AppendWithID(gen->SingleRecordID());
        else {
            gen->SetCurrentRecordIndex(0);
            gen->Edit();
        }
        gen->FieldByName(QStringLiteral("SummaryReservedMode"))->SetAsVariant(AReserved);
        gen->FieldByName(QStringLiteral("SummaryFinishingMode"))->SetAsVariant(AFinishing);
        gen->Post();
        update.End();
        gen->DecRefCount();
    }
    // The page must be shown and marked as showing, because a hidden page skips refills.
    TSummarySubForm* MakePage()
    {
        Page = std::make_unique<TSummarySubForm>();
        Page->resize(1000, 700);
        Page->show();
        Page->SetFormShowing(true);
        return Page.get();
    }
    // The grid's shown orders, sorted.
    QStringList Rows(TGridSubForm* AGrid)
    {
        QStringList ids = AGrid->VisibleIDs();
        ids.sort();
        return ids;
    }
    bool WaitForFill(int ACount)
    {
        // Polls until the page has filled at least ACount times. It gives up after 2000 ms and
        // then returns false.
        return QTest::qWaitFor([&] { return Page->FillCount() >= ACount; }, 2000);
    }

    std::unique_ptr<TSummarySubForm> Page;
};

// ---------------------------------------------------------------------------
// Counters

TEST_F(SummarySubFormTest, EachCounterCountsAndShowsItsOrdersInEveryMode)
{
    struct TCase
    {
        int Mode;
        QString Reservations;
        QString Finishing;
    };
    // Mode 0 and mode 7 give the same lists. The higher modes reach further: B and M (starting the
    // 11th), then C (12th), D (20th), and finally E, which started yesterday. H, living from the
    // 12th, joins the finishing list from mode 5 on.
    const TCase cases[] = {
        { 0, QStringLiteral("A"), QStringLiteral("G") },
        { 1, QStringLiteral("A B M"), QStringLiteral("F G") },
        { 2, QStringLiteral("A B C M"), QStringLiteral("F G") },
        { 5, QStringLiteral("A B C M"), QStringLiteral("F G H") },
        { 3, QStringLiteral("A B C D M"), QStringLiteral("F G H") },
        { 4, QStringLiteral("A B C D E M"), QStringLiteral("F G H") },
        { 7, QStringLiteral("A"), QStringLiteral("G") },
    };
    TSummarySubForm* page = MakePage();
    // The fatal model tester checks the grid model's consistency through every refill and filter
    // change in the loop.
    QAbstractItemModelTester tester(
        page->GridSubForm()->TreeList->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const TCase& c : cases) {
        SetModes(c.Mode, c.Mode);
        page->FillCounters();
        // The counters are, in order: created today (M); reservations by mode; in process, meaning
        // living orders already started (F and G, not H); finishing by mode; finished, meaning
        // checked out today (I, not J, which ended the 9th).
        const QStringList expected[SummaryCounterCount] = {
            { QStringLiteral("M") },
            c.Reservations.split(u' '),
            { QStringLiteral("F"), QStringLiteral("G") },
            c.Finishing.split(u' '),
            { QStringLiteral("I") },
        };
        for (int i = 0; i < SummaryCounterCount; ++i) {
            // For each counter, the value must match the size of the expected list. Clicking the
            // counter must then check it and leave the grid showing exactly that list.
            EXPECT_EQ(page->Values(i), expected[i].size()) << "mode " << c.Mode << " counter " << i;
            page->ClickCounter(i);
            EXPECT_EQ(page->CheckedCounter(), i);
            EXPECT_EQ(Rows(page->GridSubForm()), expected[i]) << "mode " << c.Mode << " counter " << i;
        }
    }
    // the filters are internal: the next counter's click removes them
    for (int i = 0; i < SummaryCounterCount; ++i)
        for (TNode* filter = page->Filters(i)->FirstSub(); filter; filter = filter->NextSibling())
            EXPECT_EQ(static_cast<TGridFilter*>(filter)->Kind(), gfkInternal);
    // mode 4 has no date condition on the reservations
    SetModes(4, 0);
    page->FillCounters();
    // In mode 4 the reservations filter has no date condition at all, which is why E, started in
    // the past, is counted.
    for (TNode* filter = page->Filters(scReservations)->FirstSub(); filter; filter = filter->NextSibling())
        EXPECT_FALSE(dynamic_cast<TDateGridFilter*>(filter));
}

TEST_F(SummarySubFormTest, TheCountersFollowMidnightAndDataChangesWithOneRefill)
{
    // The manual scheduler fires timers only on Advance, so refill timing can be checked step by
    // step.
    TManualScheduler timers;
    TSchedulerInstaller installed(&timers);
    SetModes(0, 0);
    TSummarySubForm* page = MakePage();
    page->ClickCounter(scInProcess);
    EXPECT_EQ(Rows(page->GridSubForm()), (QStringList { QStringLiteral("F"), QStringLiteral("G") }));
    int fills = page->FillCount();
    // the clock crosses midnight
    SetTime(2025, 3, 11, 0, 1, 0, 0);
    page->DateChanged();
    timers.Advance(1000);
    EXPECT_EQ(page->FillCount(), fills + 1);
    EXPECT_EQ(page->Values(scCreated), 0);
    EXPECT_EQ(page->Values(scReservations), 2); // B and M
    EXPECT_EQ(page->Values(scInProcess), 1); // F
    EXPECT_EQ(page->Values(scFinishing), 1); // F leaves today
    EXPECT_EQ(Rows(page->GridSubForm()), QStringList { QStringLiteral("F") });
    // three changes within 55 ms: one refill
    fills = page->FillCount();
    // B and M become living and A is cancelled. Each change schedules a refill, but they merge
    // into one that has not fired after 54 ms.
    SetOrderState(QStringLiteral("B"), OrderStateLiving);
    SetOrderState(QStringLiteral("M"), OrderStateLiving);
    SetOrderState(QStringLiteral("A"), OrderStateCancelled);
    timers.Advance(54);
    EXPECT_EQ(page->FillCount(), fills);
    timers.Advance(1000);
    EXPECT_EQ(page->FillCount(), fills + 1);
    EXPECT_EQ(page->Values(scReservations), 0);
    // After the merged refill, the in-process grid holds the two newly living orders next to F,
    // and no reservations remain.
    EXPECT_EQ(Rows(page->GridSubForm()),
        (QStringList { QStringLiteral("B"), QStringLiteral("F"), QStringLiteral("M") }));
    // a general setting refills
    fills = page->FillCount();
    // Changing the general modes alone triggers a refill. With mode 4, C, D and E count as
    // reservations, while A is cancelled and B and M are living.
    SetModes(4, 4);
    timers.Advance(1000);
    EXPECT_EQ(page->FillCount(), fills + 1);
    EXPECT_EQ(page->Values(scReservations), 3); // C, D, E
    // hidden: no refill
    page->SetFormShowing(false);
    fills = page->FillCount();
    SetOrderState(QStringLiteral("E"), OrderStateLiving);
    timers.Advance(1000);
    EXPECT_EQ(page->FillCount(), fills);
}

TEST_F(SummarySubFormTest, CountsAreDrawnGroupedAndZeroAsALine)
{
    struct TCase
    {
        int Value;
    };
    // Zero is drawn as a horizontal line, not a digit. In a 40 px wide rect starting at x 10, the
    // line is 14 px long, spans x 23–36 around the centre 30, and lies on the middle row 19.
    QImage zero(60, 40, QImage::Format_ARGB32);
    zero.fill(Qt::transparent);
    {
        TCanvas canvas(&zero);
        TSummarySubForm::DrawCount(canvas, TRect(10, 0, 50, 40), 0);
    }
    int drawn = 0, row = -1;
    for (int y = 0; y < zero.height(); ++y)
        for (int x = 0; x < zero.width(); ++x)
            if (qAlpha(zero.pixel(x, y)) != 0) {
                ++drawn;
                row = y;
                EXPECT_GE(x, 23);
                EXPECT_LT(x, 37);
            }
    EXPECT_EQ(drawn, 14);
    EXPECT_EQ(row, 19);
    // Grouping uses a non-breaking space, replaced here so the expected text can use a plain
    // space.
    EXPECT_EQ(IntToStrGrouped(12345).replace(QChar(0xA0), u' '), QStringLiteral("12 345"));
    QImage count(200, 60, QImage::Format_ARGB32);
    count.fill(Qt::transparent);
    {
        TCanvas canvas(&count);
        TSummarySubForm::DrawCount(canvas, TRect(0, 0, 200, 60), 12345);
    }
    int left = 200, right = -1;
    for (int y = 0; y < count.height(); ++y)
        for (int x = 0; x < count.width(); ++x)
            if (qAlpha(count.pixel(x, y)) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0);
    // A grouped number is drawn centred: the midpoint of its inked columns lies within 6 px of the
    // rect's centre 100.
    EXPECT_NEAR((left + right) / 2.0, 100, 6); // centred
}

// ---------------------------------------------------------------------------
// Search

TEST_F(SummarySubFormTest, SearchFindsOrdersByKeyAndClientContacts)
{
    const TID ivanov = AddClient(QStringLiteral("Иванов Пётр"));
    const TID sidorov = AddClient(QStringLiteral("Сидоров Олег"));
    {
        TUpdateBracket update(Clients);
        Clients->Locate(ivanov);
        Clients->Edit();
        Clients->Phone->SetAsVariant(QStringLiteral("+7 (912) 345-67-89"));
        Clients->Post();
        update.End();
    }
    // P1 belongs to Ivanov, P3 to Sidorov, and P2 to both. A client hit therefore finds every
    // order that lists that client.
    AddOrder(QStringLiteral("P1"), 15, 16, { QStringLiteral("R2") }, OrderStateReservation, { ivanov });
    AddOrder(
        QStringLiteral("P2"), 17, 18, { QStringLiteral("R2") }, OrderStateReservation, { ivanov, sidorov });
    AddOrder(QStringLiteral("P3"), 19, 20, { QStringLiteral("R2") }, OrderStateReservation, { sidorov });
    struct TCase
    {
        QString Text;
        QStringList Orders;
    };
    // A phone matches however it is typed — with plus, brackets and dashes, as digits with a
    // leading 8, or as spaced digits without the country code. A text matching nothing gives an
    // empty result.
    const TCase cases[] = {
        { QStringLiteral("1000P3"), { QStringLiteral("P3") } }, // an order key
        { QStringLiteral("+7 (912) 345-67-89"), { QStringLiteral("P1"), QStringLiteral("P2") } },
        { QStringLiteral("89123456789"), { QStringLiteral("P1"), QStringLiteral("P2") } },
        { QStringLiteral("912 345 67 89"), { QStringLiteral("P1"), QStringLiteral("P2") } },
        { QStringLiteral("Cbljhjd"),
            { QStringLiteral("P2"), QStringLiteral("P3") } }, // "Сидоров" in Latin keys
        { QStringLiteral("zzzzqq"), {} },
    };
    TSummarySubForm* page = MakePage();
    for (const TCase& c : cases) {
        QStringList found = page->SearchOrders(c.Text);
        found.sort();
        EXPECT_EQ(found, c.Orders) << c.Text.toStdString();
    }
    // the drop-down shows the hits, each once, and never all orders
    std::unique_ptr<QAbstractItemModelTester> tester;
    // The tester is attached on the first search and keeps watching the same drop-down model
    // through the later searches.
    for (const TCase& c : cases) {
        page->ceSearch->setText(c.Text);
        page->Search();
        ASSERT_TRUE(page->SearchForm());
        if (!tester)
            tester = std::make_unique<QAbstractItemModelTester>(
                page->SearchForm()->TreeList->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // no hits, no empty list over the page
        EXPECT_EQ(page->SearchFormVisible(), !c.Orders.isEmpty()) << c.Text.toStdString();
        EXPECT_EQ(Rows(page->SearchForm()), c.Orders) << c.Text.toStdString();
    }
    // While the box holds text, its image differs from the plain search image it gets back after
    // clearing.
    EXPECT_EQ(page->ceSearch->ImageIndex(), 157);
    // geometry: from 2 px left of the box to the page's right edge, a third high
    page->ceSearch->setText(QStringLiteral("1000P"));
    page->Search();
    // The box's rectangle in page coordinates: the drop-down starts 2 px left of it, clipped at 0.
    const QRect box(page->ceSearch->mapTo(page, QPoint(0, 0)), page->ceSearch->size());
    EXPECT_EQ(page->SearchForm()->x(), std::max(0, box.x() - 2)); // never left of the page
    EXPECT_EQ(page->SearchForm()->geometry().right(), page->width() - 1);
    EXPECT_EQ(page->SearchForm()->height(), page->height() / 3);
    // The picture is saved only on request, so ordinary runs write no files.
    if (!qEnvironmentVariableIsEmpty("QUORVIN_PICTURES"))
        page->grab().save(PicturePath(QStringLiteral("summary-page.png")));
    // an empty text closes it and the image is the search image again
    page->ceSearch->clear();
    EXPECT_FALSE(page->SearchFormVisible());
    EXPECT_EQ(page->ceSearch->ImageIndex(), 49);
}

TEST_F(SummarySubFormTest, TheDropDownFooterSumsTheHitsOnly)
{
    // Only B and C get prices; A keeps none, so its footer must show a formatted zero.
    for (const auto& [id, price] : { std::pair { "B", 3000 }, std::pair { "C", 700 } }) {
        TUpdateBracket update(Orders);
        Orders->Locate(QString::fromLatin1(id));
        Orders->Edit();
        Orders->Price->SetValue(Currency::FromInt(price));
        Orders->Post();
        update.End();
    }
    TSummarySubForm* page = MakePage();
    const auto priceText
        = [this](TGridSubForm* AGrid) { return AGrid->FooterText(AGrid->FieldToColumn(Orders->Price)); };
    struct TCase
    {
        QString Text;
        int Price;
    };
    // Each search text matches exactly one order, so the footer sum must equal that order's price,
    // not the sum of all orders.
    const TCase cases[] = { { QStringLiteral("10000B"), 3000 }, { QStringLiteral("10000C"), 700 },
        { QStringLiteral("10000A"), 0 } };
    for (const TCase& c : cases) {
        page->ceSearch->setText(c.Text);
        page->Search();
        ASSERT_TRUE(page->SearchFormVisible()) << c.Text.toStdString();
        TGridSubForm* list = page->SearchForm();
        ASSERT_EQ(list->NodeCount(), 1);
        EXPECT_TRUE(list->Footer()->isVisible());
        TGridColumn* price = list->FieldToColumn(Orders->Price);
        ASSERT_TRUE(price && price->SummaryItem());
        // The expected text is formatted with the summary item's own format, so the test does not
        // depend on the currency display.
        EXPECT_EQ(priceText(list), FormatFloatEx(price->SummaryItem()->Format, c.Price))
            << c.Text.toStdString();
    }
}

TEST_F(SummarySubFormTest, KeysAndFocusOfTheSearchBox)
{
    TSummarySubForm* page = MakePage();
    page->activateWindow();
    // Key clicks reach the box only once the window is active, so the test waits for activation
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    page->ceSearch->setFocus();
    page->ceSearch->setText(QStringLiteral("1000"));
    page->Search();
    TGridSubForm* list = page->SearchForm();
    ASSERT_TRUE(list && page->SearchFormVisible());
    // A fresh drop-down focuses no row until the arrow keys move into it.
    EXPECT_EQ(list->FocusedNode(), nullptr); // no first selection
    QTest::keyClick(page->ceSearch, Qt::Key_Down);
    QTest::keyClick(page->ceSearch, Qt::Key_Down);
    // Two Down presses then one Up must land on a different, non-empty row. Down and Up in the box
    // therefore move the list's focus.
    const TID second = list->NodeID(list->FocusedNode());
    QTest::keyClick(page->ceSearch, Qt::Key_Up);
    EXPECT_NE(list->NodeID(list->FocusedNode()), second);
    EXPECT_FALSE(list->NodeID(list->FocusedNode()).isEmpty());
    // Enter is swallowed: nothing opens
    QTest::keyClick(page->ceSearch, Qt::Key_Return);
    EXPECT_TRUE(OpenOrderForms().empty());
    EXPECT_EQ(page->ceSearch->text(), QStringLiteral("1000"));
    // Esc clears
    QTest::keyClick(page->ceSearch, Qt::Key_Escape);
    EXPECT_TRUE(page->ceSearch->text().isEmpty());
    EXPECT_FALSE(page->SearchFormVisible());
    // the image click clears
    page->ceSearch->setText(QStringLiteral("1000"));
    page->Search();
    page->ceSearch->OnImageClick(page->ceSearch);
    EXPECT_TRUE(page->ceSearch->text().isEmpty());
    // leaving the box for the list keeps it; leaving both closes it
    page->ceSearch->setText(QStringLiteral("1000"));
    page->Search();
    // Focus moving from the box into the list keeps the drop-down open. Focus then leaving the
    // list for the main grid closes it.
    QFocusEvent toList(QEvent::FocusOut, Qt::TabFocusReason);
    list->TreeList->setFocus();
    QApplication::sendEvent(page->ceSearch, &toList);
    EXPECT_TRUE(page->SearchFormVisible());
    page->GridSubForm()->TreeList->setFocus();
    QFocusEvent away(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(list->TreeList, &away);
    EXPECT_FALSE(page->SearchFormVisible());
    // a resize closes it
    page->Search();
    EXPECT_TRUE(page->SearchFormVisible());
    // Growing the page by one pixel is enough to close the drop-down.
    page->resize(1001, 700);
    EXPECT_FALSE(page->SearchFormVisible());
}

// ---------------------------------------------------------------------------
// Commands and layout

TEST_F(SummarySubFormTest, TheTopPanelAndTheAddButtonFollowTheWriteRight)
{
    // Both write states are checked on a fresh page each time. The right is refreshed on the table
    // before the page is made.
    for (const bool write : { true, false }) {
        UserSession.WriteOrders = write;
        Orders->RefreshUserAccess();
        TSummarySubForm* page = MakePage();
        EXPECT_EQ(page->btAddOrder->isVisible(), write);
        EXPECT_EQ(page->btAddOrder->Caption(), QStringLiteral("    Заказ    "));
        EXPECT_EQ(page->btAddOrder->toolTip(), QStringLiteral("Добавить заказ..."));
        EXPECT_EQ(page->btMore->toolTip(), QStringLiteral("Дополнительные возможности"));
        // The top panel is 169 px high, and the grid begins exactly there. The logo and title stay
        // hidden and empty.
        EXPECT_EQ(page->pnTop->height(), 169);
        EXPECT_FALSE(page->imLogo->isVisible());
        EXPECT_FALSE(page->lbTitle->isVisible());
        EXPECT_TRUE(page->lbTitle->text().isEmpty());
        EXPECT_EQ(page->ceSearch->placeholderText(), QStringLiteral("Поиск"));
        EXPECT_EQ(
            page->ceSearch->toolTip(), QStringLiteral("Введите номер заказа или контактные данные клиента"));
        EXPECT_EQ(page->ceSearch->font().pointSize(), 14);
        // the more button at the right edge, the add button left of it with
        // its height, the search box up to them
        const QRect more = page->btMore->geometry();
        EXPECT_EQ(more.right(), page->width() - 1);
        // Without the write right the add button is hidden, so the title's right limit is taken
        // from the more button instead.
        const QRect right = write ? page->btAddOrder->geometry() : more;
        if (write) {
            EXPECT_LT(right.right(), more.left());
            EXPECT_EQ(right.height(), more.height());
        }
        // the search box below them, from the title's left to the edge
        EXPECT_EQ(page->ceSearch->x(), 0);
        EXPECT_EQ(page->ceSearch->geometry().right(), page->width() - 1);
        EXPECT_GT(page->ceSearch->y(), more.bottom());
        EXPECT_EQ(page->lbTitle->x(), 0);
        EXPECT_LT(page->lbTitle->geometry().right(), right.left());
        EXPECT_EQ(page->GridSubForm()->y(), 169);
        // the counters' texts
        QStringList captions, hints;
        for (int i = 0; i < SummaryCounterCount; ++i) {
            captions << page->CounterButton(i)->Caption();
            // The text from " (Ctrl+" onward is cut off, so only the hint proper is compared.
            hints << page->CounterButton(i)->Hint().section(QStringLiteral(" (Ctrl+"), 0, 0);
        }
        EXPECT_EQ(captions.join(u'|'),
            QStringLiteral("Оформлены|Бронирования|Действующие|Завершаются|Завершились"));
        EXPECT_EQ(hints.join(u'|'),
            QStringLiteral(
                "Заказы, оформленные сегодня|Заказы, которые должны начаться|Заказы, выполняемые "
                "сейчас|Выполняемые заказы, которые должны завершиться|Завершенные сегодня заказы"));
        // The page is destroyed before the next pass changes the write right and builds a new one.
        Page.reset();
    }
}

TEST_F(SummarySubFormTest, CommandsOpenAddAndShowOrders)
{
    TSummarySubForm* page = MakePage();
    page->ClickCounter(scReservations);
    TGridSubForm* grid = page->GridSubForm();
    // without a focused row both items are disabled
    grid->SetFocusedNode(nullptr);
    page->pmGrid->aboutToShow();
    grid->TreeList->customContextMenuRequested(QPoint(5, 5));
    EXPECT_FALSE(page->miOpen->isEnabled());
    EXPECT_FALSE(page->miShowInTable->isEnabled());
    EXPECT_FALSE(page->miShowInSummary->isVisible());
    EXPECT_EQ(page->pmGrid->defaultAction(), page->miOpen);
    page->pmGrid->hide();
    // a focused row: open, show in table
    grid->SelectFirstRecord();
    const TID first = grid->NodeID(grid->FocusedNode());
    grid->TreeList->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(page->miOpen->isEnabled());
    EXPECT_TRUE(page->miShowInTable->isEnabled());
    page->pmGrid->hide();
    // The services stub records each table shown as the table name, a space and the record ID.
    TShownTablesServices services;
    page->miShowInTable->trigger();
    EXPECT_EQ(services.Shown, QStringList { QStringLiteral("Orders ") + first });
    page->miOpen->trigger();
    ASSERT_EQ(OpenOrderForms().size(), 1u);
    EXPECT_EQ(OpenOrderForm()->EditForm()->RecordID(), first);
    // The order form is closed and events are settled, so the next check counts only newly opened
    // forms.
    OpenOrderForm()->EditForm()->ForceClose();
    SettleEvents();
    // a double click opens too
    grid->SelectFirstRecord();
    grid->OnCellDblClick(grid, nullptr);
    ASSERT_EQ(OpenOrderForms().size(), 1u);
    OpenOrderForm()->EditForm()->ForceClose();
    SettleEvents();
    // add: the order card; the new order is counted after the refill
    const int before = page->Values(scCreated);
    const int fills = page->FillCount();
    page->btAddOrder->Click();
    TOrderForm* form = OpenOrderForm();
    ASSERT_TRUE(form);
    form->SetLocations({ QStringLiteral("R3") });
    ASSERT_TRUE(Ok(form));
    ASSERT_TRUE(WaitForFill(fills + 1));
    EXPECT_EQ(page->Values(scCreated), before + 1);
}

TEST_F(SummarySubFormTest, PrintingNeedsTheHookAndTitlesTheListForItsTime)
{
    SetTime(2025, 3, 12, 10, 0, 0, 0);
    TSummarySubForm* page = MakePage();
    // Clearing the hooks returns the previous set, which is restored at the end. Without a print
    // hook, the print item is disabled.
    const TGridCommandHooks before = SetGridCommandHooks({});
    page->pmMore->aboutToShow();
    EXPECT_FALSE(page->miPrint->isEnabled());
    EXPECT_EQ(page->miPrint->text(), QStringLiteral("Печать..."));
    page->ClickCounter(scReservations);
    QString seen;
    bool raise = false;
    TGridCommandHooks hooks;
    // The hook records the grid title it sees and, on the second pass, throws to simulate a
    // failing printer.
    hooks.Print = [&](TGridSubForm* AGrid) {
        seen = AGrid->windowTitle();
        if (raise)
            throw Exception(QStringLiteral("printer gone"));
    };
    SetGridCommandHooks(hooks);
    page->pmMore->aboutToShow();
    EXPECT_TRUE(page->miPrint->isEnabled());
    page->GridSubForm()->setWindowTitle(QStringLiteral("before"));
    TBookingsBox box;
    for (const bool fails : { false, true }) {
        raise = fails;
        page->miPrint->trigger();
        // While printing, the grid is titled with the counter's caption and today's date. Its own
        // title is restored afterwards, even when the hook throws.
        EXPECT_EQ(seen, QStringLiteral("Бронирования 12.03.2025"));
        EXPECT_EQ(page->GridSubForm()->windowTitle(), QStringLiteral("before"));
    }
    // The thrown message is shown to the user once, from the failing pass only.
    EXPECT_EQ(box.Texts.filter(QStringLiteral("printer gone")).size(), 1);
    SetGridCommandHooks(before);
}

// The list hooks the program installs enable "Печать..." (the grid's
// printing).
TEST_F(SummarySubFormTest, TheListHooksEnablePrinting)
{
    TSummarySubForm* page = MakePage();
    const TGridCommandHooks before = SetGridCommandHooks({});
    page->pmMore->aboutToShow();
    EXPECT_FALSE(page->miPrint->isEnabled());
    // Installing the program's list hooks provides a print hook, so the item becomes enabled.
    InstallListHooks();
    page->pmMore->aboutToShow();
    EXPECT_TRUE(page->miPrint->isEnabled());
    SetGridCommandHooks(before);
}

TEST_F(SummarySubFormTest, ThePageInPictureAndItsDragCursor)
{
    TSummarySubForm* page = MakePage();
    page->ClickCounter(scInProcess);
    if (!qEnvironmentVariableIsEmpty("QUORVIN_PICTURES"))
        page->grab().save(PicturePath(QStringLiteral("summary-page-plain.png")));
    page->ceSearch->setText(QStringLiteral("1000"));
    page->Search();
    const QImage picture = page->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    if (!qEnvironmentVariableIsEmpty("QUORVIN_PICTURES"))
        picture.save(PicturePath(QStringLiteral("summary-page-counters.png")));
    // Each counter button uses the page's shared counter painter and sits in group 1.
    EXPECT_EQ(page->CounterButton(scInProcess)->Painter(), static_cast<TPainter*>(page->CounterPainter()));
    EXPECT_EQ(page->CounterButton(scInProcess)->GroupIndex(), 1);
    // the drag cursor
    RegisterSummaryCursors();
    EXPECT_TRUE(CursorRegistered(crSummaryDragCopy));
    EXPECT_FALSE(CursorOf(crSummaryDragCopy).pixmap().isNull());
    FreeSummaryCursors();
    EXPECT_FALSE(CursorRegistered(crSummaryDragCopy));
}

} // namespace
