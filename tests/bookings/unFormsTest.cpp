/*
 * Tests that building the bookings views lays out the table and page items in their columns, nodes
 * and options, and that the orders and rooms tables open the right cards. Two form classes whose
 * factories return plain widgets are registered only by the tests that need them, and TearDown
 * always unregisters both, so every test starts without them. Column contents are compared through
 * CellCaptions, and each test builds the views under a TTestLog to count the tags logged along the
 * way.
 */
#include "bookings/unForms.h"

#include "BookingsTestSupport.h"
#include "bookings/unOrderForm.h"
#include "bookings/unSummaryView.h"
#include "card/unEditForm.h"
#include "card/unUniForm.h"
#include "support/TestLog.h"

#include <QApplication>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The registry looks the class up by this name, and the second test expects the same object back
// from FormClass(), not a copy.
const TFormClass GMatrixClass { QStringLiteral("TMatrixSubForm"),
    [](QWidget* AParent) { return new QWidget(AParent); } };
const TFormClass GSummaryClass { QStringLiteral("TSummarySubForm"),
    [](QWidget* AParent) { return new QWidget(AParent); } };

// Walks the column's cells in sibling order and gives one string per cell, with its item captions
// joined inside brackets; a cell holding items A and B gives "[A, B]", and a column without cells
// gives an empty list. Every sub of a cell is cast to TViewItem.
QStringList CellCaptions(TViewColumn* AColumn)
{
    QStringList result;
    for (TNode* cell = AColumn->FirstSub(); cell; cell = cell->NextSibling()) {
        QStringList items;
        for (TNode* item = cell->FirstSub(); item; item = item->NextSibling())
            items << static_cast<TViewItem*>(item)->Caption();
        result << QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return result;
}

class FormsViewTest : public BookingsFixture
{
protected:
    // Both names are unregistered even in tests that never registered them, and this happens
    // before the base fixture tears down.
    void TearDown() override
    {
        UnregisterFormClass(GMatrixClass.Name);
        UnregisterFormClass(GSummaryClass.Name);
        BookingsFixture::TearDown();
    }
};

TEST_F(FormsViewTest, WithoutThePageClassesOnlyTheTablesAreLaidOutAndEachMissingClassIsLogged)
{
    OpenDataBase();
    TTestLog log;
    TViewsContainer* views = BuildViews();
    EXPECT_EQ(CellCaptions(views->Columns(0)), QStringList { QStringLiteral("[Заказы]") });
    EXPECT_EQ(CellCaptions(views->Columns(1)), QStringList { QStringLiteral("[Клиенты]") });
    EXPECT_EQ(CellCaptions(views->Columns(2)), QStringList { QStringLiteral("[Номера]") });
    // With neither page class registered, column 3 gets no cells at all rather than empty ones.
    EXPECT_EQ(views->Columns(3)->SubCount(), 0);
    // Each missing class is reported exactly once, not once per lookup.
    EXPECT_EQ(LogCount(log, QStringLiteral("FormClass.NotFound TSummarySubForm")), 1);
    EXPECT_EQ(LogCount(log, QStringLiteral("FormClass.NotFound TMatrixSubForm")), 1);
    // only the clients item is a node
    ASSERT_EQ(views->Nodes()->SubCount(), 1);
    EXPECT_EQ(static_cast<TViewNode*>(views->Nodes()->FirstSub())->Item(), ClientsItem());
    // the orders grid hides the add-copy button; rooms take no options
    TViewItem* orders = views->FindItem(Orders);
    TViewItem* rooms = views->FindItem(Rooms);
    EXPECT_EQ(orders->GridFormOptions(), TGridFormOptions { gfoHideAddCopyButton });
    EXPECT_TRUE(orders->Options().IsEmpty());
    EXPECT_TRUE(rooms->GridFormOptions().IsEmpty());
    EXPECT_TRUE(rooms->Options().IsEmpty());
}

TEST_F(FormsViewTest, ThePageItemsComeFirstInColumnZeroAndFollowTheSummaryRight)
{
    RegisterFormClass(&GMatrixClass);
    RegisterFormClass(&GSummaryClass);
    struct TCase
    {
        bool God;
        QStringList ReadItems;
        bool SummaryReadable;
    };
    // A non-god session with no read items cannot read the summary; listing "Summary" or being god
    // makes it readable. The matrix item is expected to be readable in all three cases.
    const TCase cases[] = {
        { false, {}, false },
        { false, { QStringLiteral("Summary") }, true },
        { true, {}, true },
    };
    for (const TCase& c : cases) {
        // The session is set before OpenDataBase and BuildViews run again, so each case builds its
        // own views from that session.
        UserSession.God = c.God;
        UserSession.ReadItems = c.ReadItems;
        OpenDataBase();
        TTestLog log;
        TViewsContainer* views = BuildViews();
        EXPECT_EQ(CellCaptions(views->Columns(0)),
            (QStringList {
                QStringLiteral("[Старт]"), QStringLiteral("[Сводка]"), QStringLiteral("[Заказы]") }));
        // A registered class must produce no not-found entry of either name.
        EXPECT_EQ(LogCount(log, QStringLiteral("FormClass.NotFound"), true), 0);
        TViewItem* summary = views->FindItem(QStringLiteral("Старт"));
        TViewItem* matrix = views->FindItem(QStringLiteral("Сводка"));
        ASSERT_TRUE(summary && matrix);
        // ReadItems is streamed so that a failing case can be told apart.
        EXPECT_EQ(summary->HasReadAccess(), c.SummaryReadable) << c.ReadItems.join(u',').toStdString();
        EXPECT_TRUE(matrix->HasReadAccess());
        EXPECT_EQ(summary->FormClass(), &GSummaryClass);
        EXPECT_EQ(matrix->FormClass(), &GMatrixClass);
        EXPECT_EQ(std::make_pair(summary->ImageIndex16(), summary->ImageIndex40()), std::make_pair(79, -1));
        EXPECT_EQ(std::make_pair(matrix->ImageIndex16(), matrix->ImageIndex40()), std::make_pair(16, 68));
        EXPECT_TRUE(summary->Options().IsEmpty());
        EXPECT_TRUE(matrix->Options().IsEmpty());
        // the summary node, then the clients node
        ASSERT_EQ(views->Nodes()->SubCount(), 2);
        EXPECT_EQ(static_cast<TViewNode*>(views->Nodes()->FirstSub())->Item(), summary);
        EXPECT_EQ(static_cast<TViewNode*>(views->Nodes()->LastSub())->Item(), ClientsItem());
    }
    // the English captions by which the main window finds them
    Localization().SetActiveLanguage(LangEnglishUS);
    TViewsContainer* views = BuildViews();
    EXPECT_NE(views->FindItem(QStringLiteral("Start page")), nullptr);
    EXPECT_NE(views->FindItem(QStringLiteral("Booking chart")), nullptr);
}

TEST_F(FormsViewTest, OrdersAndRoomsAddThroughTheirCards)
{
    OpenDataBase();
    BuildViews();
    {
        // The order with ID "O1" is posted inside an update bracket, which is ended explicitly, so
        // the edit case has a record to open.
        TUpdateBracket update(Orders);
        Orders->AppendWithID(QStringLiteral("O1"));
        Orders->Post();
        update.End();
    }
    TTestLog log;
    struct TCase
    {
        std::function<void()> Open;
        // The order card (its satellite form), else the universal card.
        bool OrderCard;
        QString Caption;
    };
    // In order: the order add path, the order edit path on "O1", and the rooms add path, which
    // falls back to the universal card. Both add calls return false while their card stays open.
    const TCase cases[] = {
        { [this] { EXPECT_FALSE(Orders->AddFormExecute()(TAddFormParams::Create(Orders))); }, true,
            QStringLiteral("Выполняемый заказ") },
        { [this] { Orders->EditFormExecute()(TEditFormParams::Create(Orders, QStringLiteral("O1"))); }, true,
            QStringLiteral("Бронь") },
        { [this] { EXPECT_FALSE(Rooms->AddFormExecute()(TAddFormParams::Create(Rooms))); }, false,
            QStringLiteral("Добавление записи") },
    };
    for (const TCase& c : cases) {
        c.Open();
        std::vector<TEditForm*> cards;
        // Only visible top-level TEditForm widgets are counted, so exactly one means the previous
        // case's card is gone.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* card = qobject_cast<TEditForm*>(widget); card && card->isVisible())
                cards.push_back(card);
        ASSERT_EQ(cards.size(), 1u) << c.Caption.toStdString();
        EXPECT_EQ(qobject_cast<TOrderForm*>(cards[0]->SatelliteForm()) != nullptr, c.OrderCard);
        EXPECT_EQ(qobject_cast<TUniForm*>(cards[0]) != nullptr, !c.OrderCard);
        EXPECT_TRUE(cards[0]->windowTitle().trimmed().startsWith(c.Caption))
            << cards[0]->windowTitle().toStdString();
        // Three rounds of event processing and deferred deletes make sure the force-closed card is
        // destroyed before the next case looks for cards.
        cards[0]->ForceClose();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Across the three cases, each execute path logs its tags exactly once: the order add path
    // logs both AddEx tags, the edit path logs both Edit tags, and the rooms add logs
    // UniFormExecuteAdd.
    for (const char* tag : { "OrderFormExecuteAddEx.Begin", "OrderFormExecuteAddEx.End",
             "OrderFormExecuteEdit.Begin", "OrderFormExecuteEdit.End", "UniFormExecuteAdd" })
        EXPECT_EQ(LogCount(log, QString::fromLatin1(tag)), 1) << tag;
}

} // namespace
