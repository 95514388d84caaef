/*
 * Google Test cases that drive the order card (TOrderForm) through the OrderFormFixture, the way a
 * user would. Each case opens a new or stored order and works its period pickers, rooms, state
 * buttons, clients and calculation grid. It then presses OK and checks three things: the data
 * files written, where one more file means one transaction; the tables read back; and the captions
 * and message boxes shown. The OrderFormTest helpers read the calculation as text, add or reprice
 * rows and count transaction actions. Message boxes are caught and answered by a scoped
 * TBookingsBox, and several cases run under both interface languages.
 */
#include "bookings/unOrderForm.h"

#include "OrderFormTestSupport.h"
#include "bookings/unPersonForm.h"
#include "card/unEditFormTabStrip.h"
#include "card/unRefsSubForm.h"
#include "common/cuFormatSettings.h"
#include "common/ui/cuCommonUi.h"
#include "common/ui/cuDialogUtils.h"
#include "controls/baActions.h"
#include "controls/baEdits.h"
#include "engine/unQelTableDescriptors.h"
#include "lists/unGridCommands.h"
#include "lists/unGridForm.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell_base/ShellTestSupport.h"
#include "support/DialogScript.h"
#include "support/InterfaceLanguage.h"

#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Builds a file name in the system temporary folder. Screenshots are written there only when the
// QUORVIN_PICTURES environment variable is set, so ordinary runs leave no files behind.
QString PicturePath(const QString& AName)
{
    return QDir::temp().filePath(AName);
}

// Adds order-specific helpers to the shared fixture. They read and edit the card's calculation
// table and inspect the transaction files the database writes.
class OrderFormTest : public OrderFormFixture
{
protected:
    void SetUp() override
    {
        OrderFormFixture::SetUp();
        // The order tables open only after the base setup has run.
        // AFailedAfterApplyIsMendedByTheNextOk calls OpenOrders again with its own descriptors to
        // swap in a failing lines table.
        OpenOrders();
    }

    // The row of the calculation as "name price x count x days = summ".
    QStringList CalcRows(TOrderForm* AForm)
    {
        // Each row shows its order id and the word "line" in brackets, and only rows loaded from a
        // stored line carry them. For example, a new row with price 2500, count 1 and two nights
        // reads "Проживание 2500x1x2=5000 [|]", while a stored one reads "A 100x1x2=200
        // [O1|line]".
        QStringList rows;
        TOrderCalcFormTable* calc = AForm->OrderCalc();
        // ForEachRead visits the calculation records in table order, so the list follows the
        // grid's row order.
        calc->ForEachRead([&] {
            rows << QStringLiteral("%1 %2x%3x%4=%5 [%6|%7]")
                        .arg(calc->Name->Value(), calc->Price->Value().ToString())
                        .arg(calc->Count->Value())
                        .arg(calc->Times->Value())
                        .arg(calc->Summ->Value().ToString(), calc->OrderID->Value(),
                            calc->ExistingLivingID->Value().isEmpty() ? QString() : QStringLiteral("line"));
        });
        return rows;
    }
    // Shows the calculation tab and adds a row through the grid's add.
    void AddCalcRow(TOrderForm* AForm, int APrice)
    {
        // The grid only shows once its tab is active. The assertion stops the helper there if the
        // grid is still hidden.
        AForm->EditForm()->SetActiveTab(AForm->CalcTab());
        TGridSubForm* grid = AForm->CalcGridSubForm();
        ASSERT_TRUE(grid->FormShowing());
        // The grid's add creates the row with the form's defaults and Post commits it. Only then
        // is the price set through the table, so the row's count and days come from the form. For
        // example, a two-night period gives x1x2.
        grid->GridCommands()->acAdd->trigger();
        grid->Post();
        TOrderCalcFormTable* calc = AForm->OrderCalc();
        calc->Edit();
        calc->Price->SetValue(Currency::FromInt(APrice));
        calc->Post();
    }
    // ARow is the position in the calculation table. After a Delete the later rows move up, so row
    // 0 is then the former row 1.
    void SetCalcPrice(TOrderForm* AForm, int ARow, int APrice)
    {
        TOrderCalcFormTable* calc = AForm->OrderCalc();
        calc->SetCurrentRecordIndex(ARow);
        calc->Edit();
        calc->Price->SetValue(Currency::FromInt(APrice));
        calc->Post();
    }
    // Locating with qtloRaiseException makes a missing order throw instead of reading whatever
    // record is current. The read bracket is ended before the value is returned.
    Currency PriceOf(const TID& AOrder)
    {
        TReadBracket read(Orders);
        Orders->Locate(AOrder, { qtloRaiseException });
        const Currency price = Orders->Price->Value();
        read.End();
        return price;
    }
    // Returns the id of the last record ForEachRead visits, which the tests treat as the order
    // just saved. On an empty table it returns a default TID.
    TID NewestOrder()
    {
        TID id;
        Orders->ForEachRead([&] { id = Orders->Cur(); });
        return id;
    }
    // The transaction files written since ABefore files existed: their
    // action names.
    QStringList ActionsSince(int ABefore) { return AllActions().mid(ActionsCount(ABefore)); }
    // Counts the action knots in the first AFiles data files, in DataFiles() order. ActionsSince
    // uses this count to skip the actions of files that existed before. For example, if three
    // earlier files hold 2, 1 and 4 actions, ActionsCount(3) is 7 and the list starts at action 7.
    // The bound on files.size() caps a larger AFiles at the files present.
    int ActionsCount(int AFiles)
    {
        int count = 0;
        const QStringList files = DataFiles();
        for (int i = 0; i < AFiles && i < files.size(); ++i) {
            TQelTransaction transaction;
            transaction.LoadFromFile(DataPath() + files[i]);
            // Every sibling knot under the transaction's data is one action, whatever its kind.
            for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
                ++count;
        }
        return count;
    }
};

// ---------------------------------------------------------------------------
// Main road

TEST_F(OrderFormTest, TheOrdersGridAddsAnOrderInOneTransactionThatASecondProcessReads)
{
    // Adds an order through the orders grid, fills it in, and saves it. It then checks that OK
    // writes exactly one file, and that a second database opened on the same folder reads the
    // order and its line.
    const TID client = AddClient(QStringLiteral("Иванов Иван"));
    BuildViews();
    TGridSubForm* grid = MakeGrid(Container->FindItem(Orders));
    // The grid's add opens the card, and OpenOrderForm finds that open card.
    grid->GridCommands()->acAdd->trigger();
    TOrderForm* form = OpenOrderForm();
    ASSERT_TRUE(form);
    // today to tomorrow, no room, occupied
    EXPECT_EQ(form->dtpDateFrom->date(), QDate(2025, 3, 10));
    EXPECT_EQ(form->dtpDateTo->date(), QDate(2025, 3, 11));
    EXPECT_EQ(form->btLocations->text(), QStringLiteral("(Выберите позиции)"));
    EXPECT_TRUE(form->rbOccupied->isChecked());
    form->dtpDateTo->setDate(QDate(2025, 3, 12));
    form->SetLocations({ QStringLiteral("R1"), QStringLiteral("R2") });
    // The rooms button lists the chosen rooms' names, separated by ", ".
    EXPECT_EQ(form->btLocations->text(), QStringLiteral("Номер R1, Номер R2"));
    form->ClientsSubForm()->AddItem(client);
    // The check-out has moved to the 12th, so the new row's days are 2: 2500 x 1 x 2 = 5000.
    AddCalcRow(form, 2500);
    EXPECT_EQ(CalcRows(form), QStringList { QStringLiteral("Проживание 2500x1x2=5000 [|]") });
    // Amounts are grouped and separated by the locale, as in the lists.
    EXPECT_EQ(form->lbPrice->text().left(8),
        QStringLiteral("5 000.00")
            .replace(u' ', FormatSettings().ThousandSeparator)
            .replace(u'.', FormatSettings().DecimalSeparator)
            .left(8));
    // The all-paid button copies the order's total into the received field, which gives 5000.
    QTest::mouseClick(form->btAllPaid, Qt::LeftButton);
    EXPECT_EQ(TextToFloat(form->edPriceReceived->text()), 5000.0);
    // The key is taken before OK so the record read back by the second database can be matched
    // against it.
    const QString key = form->OrderKey();
    // The file count is taken before OK. Exactly one new file proves that the order and its line
    // went into a single transaction.
    const int files = DataFiles().size();
    ASSERT_TRUE(Ok(form));
    ASSERT_EQ(DataFiles().size(), files + 1);
    const QStringList actions = ActionsSince(files);
    EXPECT_EQ(actions.filter(QStringLiteral("Orders.")), QStringList { QStringLiteral("Orders.Add") });
    EXPECT_EQ(
        actions.filter(QStringLiteral("OrderLiving.")), QStringList { QStringLiteral("OrderLiving.Add") });
    // Three actions in all, so exactly one of them is neither an Orders nor an OrderLiving action.
    EXPECT_EQ(actions.size(), 3) << actions.join(u' ').toStdString();

    // a second process reads the folder
    const TID order = NewestOrder();
    // A second TQelDataBase on the same folder and settings stands in for another process. It can
    // see only what the written files hold.
    std::unique_ptr<TQelDataBase> second
        = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), Ini.get());
    auto* orders = static_cast<TOrdersTable*>(second->Table(&OrdersTableSlot));
    auto* lines = static_cast<TOrderLivingTable*>(second->Table(&OrderLivingTableSlot));
    // The reference counts keep both tables open for the reads below. The matching DecRefCount
    // calls close the test.
    orders->IncRefCount();
    lines->IncRefCount();
    {
        // The bracket is scoped so the read ends before the lines table is walked.
        TReadBracket read(orders);
        ASSERT_TRUE(orders->Locate(order));
        EXPECT_EQ(orders->Key->Value(), key);
        EXPECT_EQ(orders->DateFrom->Value(), Day(10));
        EXPECT_EQ(orders->DateTo->Value(), Day(12));
        EXPECT_EQ(orders->Locations->Value(), (TIDs { QStringLiteral("R1"), QStringLiteral("R2") }));
        EXPECT_EQ(orders->Clients->Value(), TIDs { client });
        EXPECT_EQ(orders->State->Value(), OrderStateLiving);
        EXPECT_EQ(orders->Price->Value(), Currency::FromInt(5000));
        EXPECT_EQ(orders->PriceReceived->Value(), Currency::FromInt(5000));
        read.End();
    }
    int count = 0;
    // Only lines of the new order are counted. A count of 1 shows that one calculation row became
    // one stored line.
    lines->ForEachRead([&] {
        if (lines->OrderID->Value() != order)
            return;
        ++count;
        EXPECT_EQ(lines->CustomName->Value(), QStringLiteral("Проживание"));
        EXPECT_EQ(lines->Price->Value(), Currency::FromInt(2500));
        EXPECT_EQ(lines->Times->Value(), 2.0);
    });
    EXPECT_EQ(count, 1);
    lines->DecRefCount();
    orders->DecRefCount();
}

TEST_F(OrderFormTest, EditingRemovesChangesAndAddsLinesInOneTransaction)
{
    // O1 is stored with two lines, A at 100 and B at 200, each for one unit over two days. That
    // gives 200 + 400 = 600, and both rows load with [O1|line].
    AddOrder(QStringLiteral("O1"), 10, 12, { QStringLiteral("R1") }, OrderStateLiving);
    AddLine(QStringLiteral("O1"), QStringLiteral("A"), 100, 1, 2);
    AddLine(QStringLiteral("O1"), QStringLiteral("B"), 200, 1, 2);
    TOrderForm* form = OpenEdit(QStringLiteral("O1"));
    ASSERT_TRUE(form);
    EXPECT_EQ(CalcRows(form),
        (QStringList {
            QStringLiteral("A 100x1x2=200 [O1|line]"), QStringLiteral("B 200x1x2=400 [O1|line]") }));
    EXPECT_EQ(form->Price(), Currency::FromInt(600).Raw());
    TOrderCalcFormTable* calc = form->OrderCalc();
    // Deleting row 0 removes A, so B becomes row 0 and is repriced to 300. A 50 row is then added.
    // The new total is 300x1x2 + 50x1x2 = 700.
    calc->SetCurrentRecordIndex(0);
    calc->Delete();
    SetCalcPrice(form, 0, 300);
    AddCalcRow(form, 50);
    const int files = DataFiles().size();
    ASSERT_TRUE(Ok(form));
    ASSERT_EQ(DataFiles().size(), files + 1);
    const QStringList actions = ActionsSince(files);
    // The "Order" filter matches both tables' actions. The expected list fixes their order within
    // the one transaction: the order edit first, then the line delete, edit and add.
    EXPECT_EQ(actions.filter(QStringLiteral("Order")),
        (QStringList { QStringLiteral("Orders.Edit"), QStringLiteral("OrderLiving.Delete"),
            QStringLiteral("OrderLiving.Edit"), QStringLiteral("OrderLiving.Add") }));
    // LinesOf lists the stored lines as "name price x count x days". The deleted A is gone, and
    // the new row got the form's default name.
    EXPECT_EQ(LinesOf(QStringLiteral("O1")),
        (QStringList { QStringLiteral("B 300x1x2"), QStringLiteral("Проживание 50x1x2") }));
    EXPECT_EQ(PriceOf(QStringLiteral("O1")), Currency::FromInt(700));
}

// Runs the modal add once confirming and once cancelling. ModalMode makes OrderFormExecuteAddEx
// show the card modally and return whether it ended with OK.
TEST_F(OrderFormTest, AddExTakesTheRoomAndPeriodAndAnswersTheModalResult)
{
    for (const bool ok : { true, false }) {
        TAddFormParams params = TAddFormParams::Create(Orders);
        params.ModalMode = true;
        QString seen;
        // Closes any modal that is not an order card. For the card, it records the dates, rooms,
        // state and caption, then clicks OK or Cancel as the case asks.
        WhenModal([&](QWidget* AModal) {
            auto* card = qobject_cast<TEditForm*>(AModal);
            auto* form = card ? qobject_cast<TOrderForm*>(card->SatelliteForm()) : nullptr;
            if (!form) {
                AModal->close();
                return;
            }
            seen = form->dtpDateFrom->date().toString(QStringLiteral("dd.MM")) + u'-'
                + form->dtpDateTo->date().toString(QStringLiteral("dd.MM")) + u' '
                + IDsToCommaText(form->Locations()) + u' ' + QString::number(form->State()) + u' '
                + card->windowTitle();
            if (ok)
                card->OKButton()->click();
            else
                card->CancelButton()->click();
        });
        const int files = DataFiles().size();
        // Passes room R2 and a period from noon on the 14th to noon on the 16th. The call returns
        // true only when the card was confirmed.
        EXPECT_EQ(OrderFormExecuteAddEx(params, QStringLiteral("R2"), { Day(14) + 0.5, Day(16) + 0.5 }), ok);
        // A stay that starts after today opens as state 0 with the reservation caption. The
        // caption ends with the 48 hours between the two dates.
        EXPECT_TRUE(seen.startsWith(QStringLiteral("14.03-16.03 R2 0 Бронь "))) << seen.toStdString();
        EXPECT_TRUE(seen.endsWith(QStringLiteral("    ") + HoursToText(48))) << seen.toStdString();
        // Cancel writes no file, and OK writes exactly one.
        EXPECT_EQ(DataFiles().size(), files + (ok ? 1 : 0));
        SettleEvents();
        // After events settle, neither outcome leaves a card open.
        EXPECT_TRUE(OpenOrderForms().empty());
    }
}

// ---------------------------------------------------------------------------
// Period, states, captions

TEST_F(OrderFormTest, NewOrdersTakeTheirStateFromTheCheckInAndTheCaptionFollows)
{
    struct TCase
    {
        int From, To;
        int State;
        QString Caption;
    };
    const TCase cases[] = {
        { 10, 11, OrderStateLiving, QStringLiteral("Выполняемый заказ %1    ") + HoursToText(24) },
        { 9, 11, OrderStateLiving, QStringLiteral("Выполняемый заказ %1    ") + HoursToText(48) },
        { 11, 14, OrderStateReservation, QStringLiteral("Бронь %1    ") + HoursToText(72) },
        { 10, 10, OrderStateLiving, QStringLiteral("Выполняемый заказ %1    ???") },
    };
    for (const TCase& c : cases) {
        TOrderForm* form = OpenNew(QStringLiteral("R1"), c.From, c.To);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->State(), c.State) << c.From;
        // A new order cannot start cancelled, but it can be set to repair.
        EXPECT_FALSE(form->rbCancelled->isEnabled());
        EXPECT_TRUE(form->rbRepair->isEnabled());
        EXPECT_EQ(form->EditForm()->windowTitle(), c.Caption.arg(form->OrderKey()));
        // Every generated order key here has six characters.
        EXPECT_EQ(form->OrderKey().size(), 6);
        // Closing and settling events before the next case leaves only the next case's card open
        // for OpenNew to find.
        form->EditForm()->ForceClose();
        SettleEvents();
    }
}

// Under English a new order being checked in reads "New order" and a
// stored one "Current order"; a period whose departure is not after its
// arrival says so in words.
TEST_F(OrderFormTest, EnglishCaptionsOfANewAndAStoredOrderAndOfAWrongPeriod)
{
    // Switches the interface language to English for the whole test. The scoped object's
    // destructor switches it back.
    TInterfaceLanguage english(LangEnglishUS);
    const QString day = QStringLiteral("    ") + HoursToText(24);
    TOrderForm* form = OpenNew(QStringLiteral("R1"), 10, 11);
    ASSERT_TRUE(form);
    const QString key = form->OrderKey();
    EXPECT_EQ(form->EditForm()->windowTitle(), QStringLiteral("New order ") + key + day);
    // A check-out on the 9th, before the check-in on the 10th, replaces the hours in the caption
    // with a phrase.
    form->dtpDateTo->setDate(QDate(2025, 3, 9));
    EXPECT_EQ(form->EditForm()->windowTitle(),
        QStringLiteral("New order ") + key + QStringLiteral("    (departure not after arrival)"));
    form->EditForm()->ForceClose();
    SettleEvents();
    // AddOrder returns the stored order's id, which OpenEdit takes directly.
    form = OpenEdit(AddOrder(QStringLiteral("O1"), 10, 11, { QStringLiteral("R1") }, OrderStateLiving));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->EditForm()->windowTitle(), QStringLiteral("Current order ") + form->OrderKey() + day);
    form->EditForm()->ForceClose();
    SettleEvents();
}

TEST_F(OrderFormTest, EveryStateHasItsCaptionAndIcon)
{
    // The 11th to the 13th is two days, so each caption ends with the 48 hours.
    TOrderForm* form = OpenNew(QStringLiteral("R1"), 11, 13);
    ASSERT_TRUE(form);
    struct TCase
    {
        QRadioButton* Button;
        QString Prefix;
        int Icon;
    };
    const QString key = form->OrderKey();
    const QString nights = QStringLiteral("    ") + HoursToText(48);
    // Each state button is paired with the caption prefix and icon index the card must show once
    // it is clicked.
    const TCase cases[] = {
        { form->rbOccupied, QStringLiteral("Выполняемый заказ ") + key, 42 },
        { form->rbCancelled, QStringLiteral("Аннулированный заказ ") + key, 63 },
        { form->rbLeaved, QStringLiteral("Заказ ") + key, 64 },
        { form->rbRepair, QStringLiteral("Ремонт ") + key, 52 },
        { form->rbReserved, QStringLiteral("Бронь ") + key, 57 },
    };
    // the radio buttons take the state items' captions
    EXPECT_EQ(form->rbReserved->text(), QStringLiteral("Бронь"));
    EXPECT_EQ(form->rbOccupied->text(), QStringLiteral("Проживание"));
    EXPECT_EQ(form->rbRepair->text(), QStringLiteral("Ремонт"));
    EXPECT_EQ(form->rbCancelled->text(), QStringLiteral("Аннулированный"));
    EXPECT_EQ(form->rbLeaved->text(), QStringLiteral("Выезд"));
    // New orders have the cancelled button disabled, so the test enables it by hand to reach that
    // caption and icon.
    form->rbCancelled->setEnabled(true); // every caption, even where the rules forbid the state
    for (const TCase& c : cases) {
        // The click lands four pixels from the button's left edge at half its height.
        QTest::mouseClick(c.Button, Qt::LeftButton, {}, QPoint(4, c.Button->height() / 2));
        EXPECT_EQ(form->EditForm()->windowTitle(), c.Prefix + nights);
        EXPECT_EQ(form->IconIndex(), c.Icon) << c.Prefix.toStdString();
        // Only repair hides the client controls and the calculation tab. Every other state shows
        // them.
        const bool repair = c.Button == form->rbRepair;
        EXPECT_EQ(form->pnClients->isVisible(), !repair);
        EXPECT_EQ(form->btAddClient->isVisible(), !repair);
        EXPECT_EQ(form->lbClients->isVisible(), !repair);
        EXPECT_EQ(form->EditForm()->TabStrip()->isTabVisible(form->CalcTab()->Button()), !repair);
    }
    // Changing the state marks the card's fields as changed.
    EXPECT_TRUE(form->EditForm()->FieldControls()->Changed());
    // a check-in moved onto the check-out moves the check-out a day on
    form->dtpDateFrom->setDate(QDate(2025, 3, 13));
    EXPECT_EQ(form->dtpDateTo->date(), QDate(2025, 3, 14));
    EXPECT_EQ(form->Nights(), 1);
    // a check-out before the check-in is an invalid period
    form->dtpDateTo->setDate(QDate(2025, 3, 12));
    EXPECT_EQ(form->EditForm()->windowTitle(), QStringLiteral("Бронь ") + key + QStringLiteral("    ???"));
    EXPECT_EQ(form->Nights(), -1);
}

TEST_F(OrderFormTest, StoredStatesLimitTheStateChoice)
{
    struct TCase
    {
        int State;
        // reserved, occupied, repair, cancelled, left: "e" enabled, "d"
        // disabled, "h" hidden.
        QString Buttons;
        bool RoomsEnabled;
    };
    // Repair is the only stored state that hides every state button and disables the rooms button.
    // In every other stored state, reserved and occupied stay enabled.
    const TCase cases[] = {
        { OrderStateReservation, QStringLiteral("eeded"), true },
        { OrderStateLiving, QStringLiteral("eedde"), true },
        { OrderStateCheckedOut, QStringLiteral("eedde"), true },
        { OrderStateCancelled, QStringLiteral("eedee"), true },
        { OrderStateRepair, QStringLiteral("hhhhh"), false },
    };
    int n = 0;
    for (const TCase& c : cases) {
        const TID id = AddOrder(QStringLiteral("O%1").arg(++n), 10, 12, { QStringLiteral("R1") }, c.State);
        TOrderForm* form = OpenEdit(id);
        ASSERT_TRUE(form);
        QString buttons;
        // StateButton numbers the buttons 0 to 4 in the order the TCase comment gives. Each button
        // is encoded as one letter.
        for (int state = 0; state <= 4; ++state) {
            QRadioButton* button = form->StateButton(state);
            buttons += !button->isVisible() ? u'h' : button->isEnabled() ? u'e' : u'd';
        }
        EXPECT_EQ(buttons, c.Buttons) << c.State;
        EXPECT_EQ(form->State(), c.State);
        EXPECT_EQ(form->btLocations->isEnabled(), c.RoomsEnabled);
        // Loading a stored order's values into the controls must not count as a change.
        EXPECT_FALSE(form->EditForm()->FieldControls()->Changed());
        form->EditForm()->ForceClose();
        SettleEvents();
    }
}

TEST_F(OrderFormTest, RepairSavesNoClientsPriceOrLines)
{
    // Before the new card opens, a client is put on O1 with one stored line, and O1 is then set to
    // cancelled in its own update bracket.
    const TID client = AddClient(QStringLiteral("Петров"));
    AddOrder(QStringLiteral("O1"), 10, 12, { QStringLiteral("R1") }, OrderStateReservation, { client });
    const TID stored = AddLine(QStringLiteral("O1"), QStringLiteral("A"), 100, 1, 2);
    {
        TUpdateBracket update(Orders);
        Orders->Locate(QStringLiteral("O1"));
        Orders->Edit();
        Orders->State->SetValue(OrderStateCancelled);
        Orders->Post();
        update.End();
    }
    // a new order: rows typed, then repair
    TOrderForm* form = OpenNew(QStringLiteral("R2"), 11, 12);
    ASSERT_TRUE(form);
    // The new order gets a calculation row and a received amount before it is switched to repair.
    // OK must then drop both.
    AddCalcRow(form, 100);
    form->edPriceReceived->setText(QStringLiteral("100"));
    QTest::mouseClick(form->rbRepair, Qt::LeftButton, {}, QPoint(4, form->rbRepair->height() / 2));
    ASSERT_TRUE(Ok(form));
    const TID order = NewestOrder();
    // A repair order is stored with no lines, no clients, and null price and received amounts.
    EXPECT_TRUE(LinesOf(order).isEmpty());
    TReadBracket read(Orders);
    Orders->Locate(order);
    EXPECT_EQ(Orders->State->Value(), OrderStateRepair);
    EXPECT_TRUE(Orders->Clients->Value().isEmpty());
    EXPECT_TRUE(Orders->Price->IsNull());
    EXPECT_TRUE(Orders->PriceReceived->IsNull());
    read.End();
    (void)stored;
}

TEST_F(OrderFormTest, APriceStillBeingTypedAtOkIsSaved)
{
    TOrderForm* form = OpenNew(QStringLiteral("R1"), 10, 11);
    ASSERT_TRUE(form);
    form->EditForm()->SetActiveTab(form->CalcTab());
    TGridSubForm* grid = form->CalcGridSubForm();
    // The grid's add leaves the new row in edit mode. The check below accepts either an open
    // editor or focus outside the tree list.
    grid->GridCommands()->acAdd->trigger();
    // the name cell is being edited
    EXPECT_EQ(grid->FocusedEditor() != nullptr || QApplication::focusWidget() != grid->TreeList, true);
    // Moves editing to the Price cell and opens its editor. The editor is found as the index
    // widget or, failing that, as the grid's focused editor.
    grid->SetEditingCell(form->OrderCalc()->Price);
    static_cast<QAbstractItemView*>(grid->TreeList)->edit(grid->TreeList->currentIndex());
    QWidget* editor = grid->TreeList->indexWidget(grid->TreeList->currentIndex());
    if (!editor)
        editor = grid->FocusedEditor();
    ASSERT_TRUE(editor);
    // The digits are still uncommitted in the editor when OK is pressed. The stored line and price
    // prove that OK commits the pending edit. The period is 10 to 11, so the line reads x1x1.
    QTest::keyClicks(editor, QStringLiteral("1234"));
    ASSERT_TRUE(Ok(form));
    const TID order = NewestOrder();
    EXPECT_EQ(LinesOf(order), QStringList { QStringLiteral("Проживание 1234x1x1") });
    EXPECT_EQ(PriceOf(order), Currency::FromInt(1234));
}

// A text that is no number in a line's Quantity cell is refused with one
// message, in either language, by Enter as by Tab: the program's message
// box, a window that takes the focus from the cell's editor, opens once,
// and the cell keeps its editor with the text typed.
TEST_F(OrderFormTest, ANumberCellRefusesATextWithOneMessage)
{
    // Installs the real Qt message box service so an actual QMessageBox takes the focus. The
    // previous service is restored at the end.
    TQtMessageBoxService boxes;
    IMessageBoxService* before = SetMessageBoxService(&boxes);
    QStringList shown;
    // Closes each box as soon as it is open, noting its text.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box && box->isVisible() && !box->property("closing").toBool()) {
            box->setProperty("closing", true);
            shown << box->text();
            box->buttons().first()->click();
        }
    });
    closer.start();
    struct TCase
    {
        uint16_t Language;
        Qt::Key Key;
        const char16_t* Message;
    };
    const TCase cases[] = {
        { LangEnglishUS, Qt::Key_Return, u"\"abc\" is not a number" },
        { LangEnglishUS, Qt::Key_Tab, u"\"abc\" is not a number" },
        { LangRussian, Qt::Key_Return, u"\"abc\" не является числом" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.Message).toStdString() + " " + std::to_string(c.Key));
        // Each case sets its own language for its lifetime, so the message text follows it.
        const TActiveLanguage language(c.Language);
        TOrderForm* form = OpenNew(QStringLiteral("R1"), 10, 11);
        ASSERT_TRUE(form);
        QWidget* card = form->EditForm();
        // The card must be the active window for the editor to keep the keyboard focus before the
        // key is sent.
        QApplication::setActiveWindow(card);
        form->EditForm()->SetActiveTab(form->CalcTab());
        TGridSubForm* grid = form->CalcGridSubForm();
        grid->GridCommands()->acAdd->trigger();
        // Opens the editor on the Quantity cell of the new row.
        grid->SetEditingCell(form->OrderCalc()->Count);
        const QModelIndex cell = grid->TreeList->currentIndex();
        static_cast<QAbstractItemView*>(grid->TreeList)->edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(grid->TreeList->indexWidget(cell));
        ASSERT_TRUE(editor);
        // Selecting all first makes "abc" replace the default quantity rather than append to it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("abc"));
        ASSERT_TRUE(editor->hasFocus()) << "the message takes the focus from the editor";
        shown.clear();
        QTest::keyClick(editor, c.Key);
        SettleEvents();
        // The box ends the text with a full stop.
        EXPECT_EQ(shown.join(u'|').toStdString(), (QString::fromUtf16(c.Message) + u'.').toStdString());
        EXPECT_EQ(grid->TreeList->indexWidget(cell), editor) << "the editor stays open";
        EXPECT_EQ(editor->text(), QStringLiteral("abc"));
        // The refused text leaves the stored quantity at its default of 1.
        EXPECT_EQ(form->OrderCalc()->Count->Value(), 1) << "the line keeps its quantity";
        // A number typed over it is taken.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("3"));
        QTest::keyClick(editor, Qt::Key_Return);
        SettleEvents();
        EXPECT_EQ(form->OrderCalc()->Count->Value(), 3);
        // The valid number raises no box, so the one message from the refused text is still the
        // only one.
        EXPECT_EQ(shown.size(), 1);
        form->EditForm()->ForceClose();
        SettleEvents();
        ASSERT_TRUE(OpenOrderForms().empty());
    }
    // The timer is stopped before the earlier message box service comes back.
    closer.stop();
    SetMessageBoxService(before);
}

// ---------------------------------------------------------------------------
// Checks

TEST_F(OrderFormTest, ChecksRefuseOrAskAndNoWritesNothing)
{
    // O1 is a reservation in R1 from the 8th to the 11th, and O2 is living in R2 from the 8th to
    // the 12th. Both start before today, the 10th.
    AddOrder(QStringLiteral("O1"), 8, 11, { QStringLiteral("R1") }, OrderStateReservation);
    AddOrder(QStringLiteral("O2"), 8, 12, { QStringLiteral("R2") }, OrderStateLiving);
    const QString overlap
        = QStringLiteral("Период у этого заказа пересекается с периодом другого заказа.\r\nЭто допустимо "
                         "только в том случае, если "
                         "вы собираетесь подкорректировать период другого заказа.\r\n\r\nПродолжить?");
    struct TCase
    {
        std::function<TOrderForm*()> Open;
        QString Text;
        bool Question;
    };
    // Each case opens a card that fails one check. The cases are: no rooms; equal dates; a start
    // before today; O1 kept as a reservation with its past start; occupied in the future; checked
    // out while O2 still ends in the future; R2 shared with O2 from the 11th to the 13th; and
    // "12a" typed as the received amount. Question marks which checks ask rather than refuse.
    const TCase cases[] = {
        { [this] { return OpenNew(TID(), 11, 12); }, QStringLiteral("Нужно выбрать позиции для бронирования"),
            false },
        { [this] { return OpenNew(QStringLiteral("R3"), 12, 12); },
            QStringLiteral("Период задан неверно, дата выезда должна быть позже даты заезда"), false },
        { [this] { return OpenNew(QStringLiteral("R3"), 9, 10); },
            QStringLiteral(
                "Вы создаете заказ, который начинается раньше сегодняшнего дня.\r\n\r\nПродолжить?"),
            true },
        { [this] {
             TOrderForm* form = OpenEdit(QStringLiteral("O1"));
             form->SetLocations({ QStringLiteral("R3") });
             return form;
         },
            QStringLiteral(
                "Выставлен статус \"Бронь\" на заказ, начинающийся в прошедшее время.\r\n\r\nПродолжить?"),
            true },
        { [this] {
             TOrderForm* form = OpenNew(QStringLiteral("R3"), 12, 13);
             form->rbOccupied->click();
             return form;
         },
            QStringLiteral("Выставлен статус \"Проживание\" на будущую дату.\r\n\r\nПродолжить?"), true },
        { [this] {
             TOrderForm* form = OpenEdit(QStringLiteral("O2"));
             form->SetLocations({ QStringLiteral("R3") });
             form->rbLeaved->click();
             return form;
         },
            QStringLiteral("Выставлен статус \"Выезд\" на будущую дату.\r\n\r\nПродолжить?"), true },
        { [this] { return OpenNew(QStringLiteral("R2"), 11, 13); }, overlap, true },
        { [this] {
             TOrderForm* form = OpenNew(QStringLiteral("R3"), 11, 13);
             form->edPriceReceived->setText(QStringLiteral("12a"));
             return form;
         },
            QStringLiteral("\"12a\""), false },
    };
    // Under English the same checks speak English: no Cyrillic letter but
    // in the values they quote (a typed text; a status's caption, which the
    // tables took in the language they were opened in).
    const auto cyrillic = [](QString AText) {
        AText.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"")));
        return std::any_of(
            AText.begin(), AText.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
    };
    for (const uint16_t language : { LangRussian, LangEnglishUS }) {
        TInterfaceLanguage scoped(language);
        const bool russian = language == LangRussian;
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Text.toStdString() + (russian ? "" : " (English)"));
            TBookingsBox box;
            // Answering No to every question makes each check end in a refusal. Ok therefore
            // returns false and no file may be written.
            box.Answer = IDNO;
            TOrderForm* form = c.Open();
            ASSERT_TRUE(form);
            // A guarded pointer shows whether the card survived the refused OK before it is
            // force-closed.
            QPointer<TEditForm> card = form->EditForm();
            const int files = DataFiles().size();
            EXPECT_FALSE(Ok(form));
            ASSERT_FALSE(box.Texts.isEmpty());
            const QString text = box.Texts.last();
            if (russian) {
                EXPECT_TRUE(text.contains(c.Text)) << text.toStdString();
            } else {
                EXPECT_FALSE(cyrillic(text)) << text.toStdString();
            }
            if (c.Question) {
                if (russian) {
                    EXPECT_EQ(text, c.Text);
                }
                EXPECT_EQ(box.Captions.last(),
                    russian ? QStringLiteral("Подтверждение") : QStringLiteral("Confirmation"));
                // Every question uses a Yes/No warning box with No as the default button.
                EXPECT_EQ(box.Flags.back(), unsigned(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
            }
            EXPECT_EQ(DataFiles().size(), files);
            ASSERT_TRUE(card);
            card->ForceClose();
            SettleEvents();
        }
    }
}

TEST_F(OrderFormTest, OnlyAnOrderSharingARoomOverlaps)
{
    // O1 holds R1 from the 12th to the 14th, O2 holds R2 from the 11th to the 13th, and O3 holds
    // R3 but is cancelled.
    AddOrder(QStringLiteral("O1"), 12, 14, { QStringLiteral("R1") }, OrderStateReservation);
    AddOrder(QStringLiteral("O2"), 11, 13, { QStringLiteral("R2") }, OrderStateReservation);
    AddOrder(QStringLiteral("O3"), 11, 13, { QStringLiteral("R3") }, OrderStateCancelled);
    struct TCase
    {
        TID Room;
        int From, To;
        bool Asks;
    };
    // A stay ending on the day another begins, or beginning on the day it ends, does not overlap.
    // A cancelled order does not count. R1 from the 13th to the 15th overlaps O1, and R2 from the
    // 12th to the 13th overlaps O2.
    const TCase cases[] = {
        { QStringLiteral("R1"), 10, 12, false }, // check-out 12:00 = check-in 12:00
        { QStringLiteral("R1"), 14, 15, false },
        { QStringLiteral("R3"), 11, 13, false }, // a cancelled order
        { QStringLiteral("R1"), 13, 15, true },
        { QStringLiteral("R2"), 12, 13, true },
    };
    TID sharing;
    for (const TCase& c : cases) {
        TBookingsBox box;
        // Answering Yes saves every case, so each later case is also checked against the orders
        // saved before it.
        box.Answer = IDYES;
        TOrderForm* form = OpenNew(c.Room, c.From, c.To);
        ASSERT_TRUE(form);
        // Keeps the id of the R1 order from the 13th to the 15th, the only saved order whose stay
        // overlaps O1.
        const TID id = form->EditForm()->RecordID();
        if (c.Room == QLatin1String("R1") && c.From == 13)
            sharing = id;
        EXPECT_TRUE(Ok(form));
        EXPECT_EQ(box.Texts.size(), c.Asks ? 1 : 0) << c.Room.toStdString() << c.From;
        if (!box.Texts.isEmpty()) {
            EXPECT_TRUE(box.Texts.first().startsWith(QStringLiteral("Период у этого заказа")));
        }
    }
    // the order's own record never overlaps itself
    TBookingsBox box;
    // O1's R1 neighbours from the 10th to the 12th and from the 14th to the 15th only touch its
    // ends. So the overlapping order found is the 13th to 15th one, never O1 itself.
    TOrderForm* form = OpenEdit(QStringLiteral("O1"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FindOverlappingOrder(), sharing); // R1 on 13..15
}

// ---------------------------------------------------------------------------
// Clients

TEST_F(OrderFormTest, ABlackListedClientWarnsAndADiscountIsDrawn)
{
    // One client is put on the black list and another gets a 10 discount, both in a single update
    // bracket.
    const TID black = AddClient(QStringLiteral("Сидоров"));
    const TID discount = AddClient(QStringLiteral("Кузнецов"));
    {
        TUpdateBracket update(Clients);
        Clients->Locate(black);
        Clients->Edit();
        Clients->BlackList->SetValue(true);
        Clients->Post();
        Clients->Locate(discount);
        Clients->Edit();
        Clients->Discount->SetValue(10);
        Clients->Post();
        update.End();
    }
    TOrderForm* form = OpenNew(QStringLiteral("R1"), 11, 12);
    ASSERT_TRUE(form);
    TCardRefsSubForm* clients = form->ClientsSubForm();
    struct TCase
    {
        TID Client;
        bool Warns;
    };
    // Adds the discount client first and the blacklisted one second, each picked in the selection
    // dialog that the add button opens.
    for (const TCase& c : { TCase { discount, false }, TCase { black, true } }) {
        TBookingsBox box;
        // the client selection dialog picks the client
        WhenModal([&](QWidget* AModal) {
            auto* dialog = qobject_cast<TGridForm*>(AModal);
            if (!dialog) {
                AModal->close();
                return;
            }
            dialog->GridSubForm()->SetSelectedIDs({ c.Client });
            dialog->done(mrOk);
        });
        QTest::mouseClick(form->btAddClient, Qt::LeftButton);
        EXPECT_EQ(clients->Value().contains(c.Client), true);
        // Only the blacklisted client raises a box, and it is an OK-only warning.
        EXPECT_EQ(box.Texts.size(), c.Warns ? 1 : 0);
        if (c.Warns) {
            EXPECT_EQ(
                box.Texts.first(), QStringLiteral("Внимание! Добавленный клиент находится в черном списке."));
            EXPECT_EQ(box.Captions.first(), QStringLiteral("Внимание"));
            EXPECT_EQ(box.Flags.front(), unsigned(MB_OK | MB_ICONWARNING));
        }
        // Once the order has a client, the repair state is disabled.
        EXPECT_FALSE(form->rbRepair->isEnabled());
    }
    int image = 0;
    QString text;
    // The discount is drawn before the name as "(10%) ". The two clients get image indexes from
    // GetImageIndexEx that differ only in its second flag.
    clients->GetDrawData(clients->IndexByID(discount), image, text);
    EXPECT_EQ(text, QStringLiteral("(10%) Кузнецов"));
    EXPECT_EQ(image, TClientsTable::GetImageIndexEx(false, false));
    clients->GetDrawData(clients->IndexByID(black), image, text);
    EXPECT_EQ(text, QStringLiteral("Сидоров"));
    EXPECT_EQ(image, TClientsTable::GetImageIndexEx(false, true));
}

// "Create new record" in the client picker puts the new guest on the order,
// not the guest selected in the picker before.
TEST_F(OrderFormTest, AClientCreatedFromThePickerIsTheOnePutOnTheOrder)
{
    // Gives the clients table an add form, so the picker's New button opens a person card.
    Clients->SetAddFormExecute(ClientFormExecuteAdd);
    const TID before = AddClient(QStringLiteral("Сидоров Сидор"));
    TOrderForm* form = OpenNew(QStringLiteral("R1"), 11, 12);
    ASSERT_TRUE(form);
    bool picked = false;
    bool added = false;
    // The picker first selects an existing client, then presses New. The nested handler names the
    // new guest and confirms the person card.
    OnDialog<TGridForm>([&](TGridForm* APicker) {
        picked = true;
        APicker->GridSubForm()->SetSelectedIDs({ before });
        OnDialog<TEditForm>([&](TEditForm* ACard) {
            auto* person = qobject_cast<TPersonForm*>(ACard->SatelliteForm());
            ASSERT_TRUE(person);
            added = true;
            person->ceName->setText(QStringLiteral("Петров Пётр"));
            // setText alone does not emit textEdited, which Qt sends only for user edits. The
            // signal is emitted by hand so the card reacts as if the name were typed.
            emit person->ceName->textEdited(person->ceName->text());
            ACard->OKButton()->click();
        });
        QTest::mouseClick(APicker->btNew, Qt::LeftButton);
    });
    QTest::mouseClick(form->btAddClient, Qt::LeftButton);
    EXPECT_TRUE(picked);
    EXPECT_TRUE(added);
    TID created;
    // Finds the created client by its name.
    Clients->ForEachRead([&] {
        if (Clients->Name()->AsVariant().AsString() == QStringLiteral("Петров Пётр"))
            created = Clients->Cur();
    });
    ASSERT_FALSE(created.isEmpty());
    // Only the created client is put on the order, not the one preselected in the picker.
    EXPECT_EQ(form->ClientsSubForm()->Value(), TIDs { created });
    if (!qEnvironmentVariableIsEmpty("QUORVIN_PICTURES"))
        form->EditForm()->grab().save(PicturePath(QStringLiteral("order-card-new-client.png")));
    ASSERT_TRUE(Ok(form));
    TReadBracket read(Orders);
    ASSERT_TRUE(Orders->Locate(NewestOrder()));
    EXPECT_EQ(Orders->Clients->Value(), TIDs { created });
    read.End();
}

// Digits typed into the period pickers are kept as a card's date editor
// keeps them: each digit goes into the part under the caret, a complete
// part hands over to the next one.
TEST_F(OrderFormTest, TypedPeriodDatesAreKept)
{
    TOrderForm* form = OpenNew(QStringLiteral("R1"), 11, 12);
    ASSERT_TRUE(form);
    // The check-out is set before the check-in, so the check-in never lands on the check-out. That
    // would push the check-out a day on.
    form->dtpDateTo->setDate(QDate(2026, 12, 25));
    form->dtpDateFrom->setDate(QDate(2026, 12, 18));
    struct TCase
    {
        const char* Name;
        QDateEdit* Picker;
        Qt::Key Start;
        QString Typed;
        QDate Expected;
    };
    // Home places the caret in the day part and End in the year part. "19122026" fills day, month
    // and year, and "5" changes only the day. The check-out thus ends at December 5, 2027 after
    // the last case.
    const TCase cases[] = {
        { "check-in from Home", form->dtpDateFrom, Qt::Key_Home, QStringLiteral("19122026"),
            QDate(2026, 12, 19) },
        { "check-out from Home", form->dtpDateTo, Qt::Key_Home, QStringLiteral("31122026"),
            QDate(2026, 12, 31) },
        { "a single-digit day", form->dtpDateTo, Qt::Key_Home, QStringLiteral("5"), QDate(2026, 12, 5) },
        { "check-out year from End", form->dtpDateTo, Qt::Key_End, QStringLiteral("2027"),
            QDate(2027, 12, 5) },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Picker->setFocus();
        QTest::keyClick(c.Picker, c.Start);
        QTest::keyClicks(c.Picker, c.Typed);
        EXPECT_EQ(c.Picker->date(), c.Expected);
    }
    // Edits to the check-out leave the check-in where the first case put it.
    EXPECT_EQ(form->dtpDateFrom->date(), QDate(2026, 12, 19));
    // A card's date editor takes the same keys alike.
    TComEdit edit;
    SetupDateEdit(&edit, false);
    edit.SetText(QStringLiteral("18.12.2026"));
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClicks(&edit, QStringLiteral("19122026"));
    EXPECT_EQ(edit.Text(), QStringLiteral("19.12.2026"));
    // What was typed is stored.
    ASSERT_TRUE(Ok(form));
    TReadBracket read(Orders);
    ASSERT_TRUE(Orders->Locate(NewestOrder()));
    // Both typed dates are stored as given: December 19, 2026 to December 5, 2027.
    EXPECT_EQ(Orders->DateFrom->Value(), EncodeDate(2026, 12, 19));
    EXPECT_EQ(Orders->DateTo->Value(), EncodeDate(2027, 12, 5));
    read.End();
}

// ---------------------------------------------------------------------------
// Rooms dialog

TEST_F(OrderFormTest, TheRoomsDialogMarksBusyRoomsAndCancelKeepsTheRooms)
{
    // O1 is living in R1 from the 9th to the 12th, O2 is cancelled in R2, and O3, the order being
    // edited, holds R3 from the 11th to the 13th.
    AddOrder(QStringLiteral("O1"), 9, 12, { QStringLiteral("R1") }, OrderStateLiving);
    AddOrder(QStringLiteral("O2"), 11, 12, { QStringLiteral("R2") }, OrderStateCancelled);
    AddOrder(QStringLiteral("O3"), 11, 13, { QStringLiteral("R3") }, OrderStateReservation);
    TOrderForm* form = OpenEdit(QStringLiteral("O3"));
    ASSERT_TRUE(form);
    // own and cancelled orders' rooms are free; a period ending at another
    // order's check-in leaves its room free
    EXPECT_EQ(form->CalcFreeLocations(), (TIDs { QStringLiteral("R2"), QStringLiteral("R3") }));
    form->dtpDateFrom->setDate(QDate(2025, 3, 12));
    EXPECT_EQ(form->CalcFreeLocations(),
        (TIDs { QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R3") }));
    form->dtpDateFrom->setDate(QDate(2025, 3, 11));

    // Holds what the dialog handler sees, so it can be checked after the modal closes.
    struct TSeen
    {
        QString Title, Info;
        QStringList Styled;
        TIDs Selected;
    } seen;
    for (const bool confirm : { false, true }) {
        WhenModal([&](QWidget* AModal) {
            auto* dialog = qobject_cast<TGridForm*>(AModal);
            if (!dialog) {
                AModal->close();
                return;
            }
            TGridSubForm* grid = dialog->GridSubForm();
            seen.Title = dialog->windowTitle();
            seen.Info = dialog->GridFormData().Info;
            seen.Selected = grid->SelectedIDs();
            seen.Styled.clear();
            // A room drawn with the important style in its first column is one the dialog marks as
            // busy.
            for (TGridNode* node : grid->AllNodes())
                if (grid->GetCellOptions(node, grid->Columns(0)).Style == &Global()->StyleForImportant())
                    seen.Styled << grid->NodeID(node);
            if (confirm && !qEnvironmentVariableIsEmpty("QUORVIN_PICTURES"))
                dialog->grab().save(PicturePath(QStringLiteral("order-rooms-dialog.png")));
            if (confirm) {
                grid->SetSelectedIDs({ QStringLiteral("R2"), QStringLiteral("R3") });
                dialog->done(mrOk);
            } else
                dialog->done(mrCancel);
        });
        // SelectLocations returns true only when the dialog ends with OK. Cancel leaves the rooms
        // at R3.
        EXPECT_EQ(form->SelectLocations(), confirm);
        EXPECT_EQ(seen.Title, QStringLiteral("Выберите позиции"));
        EXPECT_EQ(seen.Info,
            QStringLiteral(
                "Цветом отмечены занятые на выбранный период позиции. Можно выбрать несколько позиций, "
                "удерживая Ctrl."));
        EXPECT_EQ(seen.Styled, QStringList { QStringLiteral("R1") });
        // The dialog opens with the order's current rooms already selected.
        EXPECT_EQ(seen.Selected, TIDs { QStringLiteral("R3") });
        EXPECT_TRUE(IDsSameSet(form->Locations(),
            confirm ? (TIDs { QStringLiteral("R2"), QStringLiteral("R3") }) : TIDs { QStringLiteral("R3") }));
    }
    // The rooms button shows the names that CalcLocationNames gives for the chosen rooms.
    EXPECT_EQ(form->btLocations->text(), form->Orders()->CalcLocationNames(form->Locations()));
    EXPECT_TRUE(form->EditForm()->FieldControls()->Changed());
}

// ---------------------------------------------------------------------------
// Copy and the repeated after-apply

TEST_F(OrderFormTest, ACopyBringsTheSourcesLinesAsNewRows)
{
    AddOrder(QStringLiteral("O1"), 11, 13, { QStringLiteral("R1") }, OrderStateReservation);
    AddLine(QStringLiteral("O1"), QStringLiteral("A"), 100, 1, 2);
    AddLine(QStringLiteral("O1"), QStringLiteral("B"), 50, 2, 1);
    // Opens an add card based on O1. The call returns false here while the card stays open, and
    // the test goes on with that card.
    TAddFormParams params = TAddFormParams::Create(Orders);
    params.CopyBasedOn = QStringLiteral("O1");
    EXPECT_FALSE(OrderFormExecuteAdd(params));
    TOrderForm* form = OpenOrderForm();
    ASSERT_TRUE(form);
    EXPECT_NE(form->OrderKey(), QStringLiteral("100001"));
    // The copied rows carry no order id or line marker, so they are new rows. The total is 100x1x2
    // + 50x2x1 = 300.
    EXPECT_EQ(CalcRows(form),
        (QStringList { QStringLiteral("A 100x1x2=200 [|]"), QStringLiteral("B 50x2x1=100 [|]") }));
    EXPECT_EQ(form->Price(), Currency::FromInt(300).Raw());
    // The copy is moved to R2 so it does not share R1 with O1.
    form->SetLocations({ QStringLiteral("R2") });
    ASSERT_TRUE(Ok(form));
    const TID copy = NewestOrder();
    ASSERT_NE(copy, QStringLiteral("O1"));
    EXPECT_EQ(LinesOf(copy), (QStringList { QStringLiteral("A 100x1x2"), QStringLiteral("B 50x2x1") }));
    // Saving the copy leaves the source order's lines as they were.
    EXPECT_EQ(LinesOf(QStringLiteral("O1")),
        (QStringList { QStringLiteral("A 100x1x2"), QStringLiteral("B 50x2x1") }));
    EXPECT_EQ(PriceOf(copy), Currency::FromInt(300));
}

TEST_F(OrderFormTest, ASecondApplyOfOneCardWritesEachLineOnce)
{
    AddOrder(QStringLiteral("O1"), 10, 12, { QStringLiteral("R1") }, OrderStateLiving);
    AddLine(QStringLiteral("O1"), QStringLiteral("A"), 100, 1, 2);
    AddLine(QStringLiteral("O1"), QStringLiteral("B"), 200, 1, 2);
    TOrderForm* form = OpenEdit(QStringLiteral("O1"));
    ASSERT_TRUE(form);
    TOrderCalcFormTable* calc = form->OrderCalc();
    calc->SetCurrentRecordIndex(0);
    calc->Delete();
    AddCalcRow(form, 30);
    // Answering Yes lets any question raised during the applies go through.
    TBookingsBox box;
    box.Answer = IDYES;
    // Applies the changes without closing the card. B and the new row are stored, and the list of
    // deleted stored lines is emptied, so the next OK does not delete A a second time.
    form->EditForm()->NeedChangesApplied();
    EXPECT_EQ(LinesOf(QStringLiteral("O1")),
        (QStringList { QStringLiteral("B 200x1x2"), QStringLiteral("Проживание 30x1x2") }));
    EXPECT_TRUE(form->DeletedExistingLivings().isEmpty());
    // Row 0 is now B, a stored line. The second OK edits it to 250 and writes each line once, with
    // no error text shown.
    SetCalcPrice(form, 0, 250);
    ASSERT_TRUE(Ok(form));
    EXPECT_EQ(LinesOf(QStringLiteral("O1")),
        (QStringList { QStringLiteral("B 250x1x2"), QStringLiteral("Проживание 30x1x2") }));
    EXPECT_EQ(box.Texts.filter(QStringLiteral("rror")).size(), 0);
}

// Lines whose second post of a run fails once.
class TFailingLivingTable : public TOrderLivingTable
{
    // The factory is a friend so it can build the table through the protected constructor.
    friend struct ::TObjectFactory;

public:
    // Posts counts BeforePost calls across all instances. The call whose count equals FailAt
    // throws, so exactly one post fails until Posts is reset.
    static int FailAt;
    static int Posts;

protected:
    TFailingLivingTable() = default;
    void BeforePost(int AInsertingIndex, int AEditingIndex) override
    {
        // The base checks run before the failure is raised.
        TOrderLivingTable::BeforePost(AInsertingIndex, AEditingIndex);
        if (++Posts == FailAt)
            throw Exception(QStringLiteral("line post failed"));
    }
};
int TFailingLivingTable::FailAt = 0;
int TFailingLivingTable::Posts = 0;

TEST_F(OrderFormTest, AFailedAfterApplyIsMendedByTheNextOk)
{
    // Copies every table descriptor but swaps the lines table's class for the failing one.
    TQelTableDescriptors descriptors;
    for (int i = 0; i < TableDescriptors().Count(); ++i) {
        const TQelTableDescriptor* d = TableDescriptors().Items(i);
        descriptors.Add(d->TableVar(),
            d->TableVar() == &OrderLivingTableSlot ? TQelTableClass::Of<TFailingLivingTable>()
                                                   : d->TableClass(),
            d->CharName(), d->TableName(), d->Options());
    }
    // Reopens the order tables with the altered descriptors. The check below confirms that Lines
    // is the failing table.
    OpenOrders(&descriptors);
    ASSERT_TRUE(dynamic_cast<TFailingLivingTable*>(Lines));
    TFailingLivingTable::Posts = 0;
    // The second line post throws. The first OK fails with exactly one message. The second OK's
    // posts counted past 2, so it stores one order with both lines and nothing twice.
    TFailingLivingTable::FailAt = 2;
    TOrderForm* form = OpenNew(QStringLiteral("R1"), 10, 12);
    ASSERT_TRUE(form);
    AddCalcRow(form, 100);
    AddCalcRow(form, 200);
    TBookingsBox box;
    EXPECT_FALSE(Ok(form));
    EXPECT_EQ(box.Texts.filter(QStringLiteral("line post failed")).size(), 1)
        << box.Texts.join(u'|').toStdString();
    ASSERT_TRUE(Ok(form));
    int orders = 0;
    Orders->ForEachRead([&] { ++orders; });
    EXPECT_EQ(orders, 1);
    EXPECT_EQ(LinesOf(NewestOrder()),
        (QStringList { QStringLiteral("Проживание 100x1x2"), QStringLiteral("Проживание 200x1x2") }));
}

// ---------------------------------------------------------------------------
// Model, lifecycle, pictures

TEST_F(OrderFormTest, TheCalculationModelStaysConsistent)
{
    AddOrder(QStringLiteral("O1"), 10, 12, { QStringLiteral("R1") }, OrderStateLiving);
    AddLine(QStringLiteral("O1"), QStringLiteral("A"), 100, 1, 2);
    TOrderForm* form = OpenEdit(QStringLiteral("O1"));
    ASSERT_TRUE(form);
    form->EditForm()->SetActiveTab(form->CalcTab());
    // The model tester fails the test at once if the grid's model reports inconsistent rows during
    // the add, edit and delete below.
    QAbstractItemModelTester tester(
        form->CalcGridSubForm()->TreeList->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A at 100 becomes 20, and the added 10 row is deleted again. One row is left at 20x1x2 = 40.
    AddCalcRow(form, 10);
    SetCalcPrice(form, 0, 20);
    form->OrderCalc()->SetCurrentRecordIndex(1);
    form->OrderCalc()->Delete();
    SettleEvents();
    EXPECT_EQ(form->CalcGridSubForm()->NodeCount(), 1);
    EXPECT_EQ(form->Price(), Currency::FromInt(40).Raw());
    // an apply writes the rows' line identifiers into the rows
    TBookingsBox box;
    // Applying writes the stored line's ids back into the rows, so the remaining row shows
    // [O1|line].
    form->EditForm()->NeedChangesApplied();
    SettleEvents();
    EXPECT_EQ(CalcRows(form), QStringList { QStringLiteral("A 20x1x2=40 [O1|line]") });
    EXPECT_EQ(LinesOf(QStringLiteral("O1")), QStringList { QStringLiteral("A 20x1x2") });
}

TEST_F(OrderFormTest, TheSameOrderOpenedTwiceActivatesTheFirstCardAndClosingFreesBoth)
{
    AddOrder(QStringLiteral("O1"), 10, 12, { QStringLiteral("R1") }, OrderStateLiving);
    // The second call for the same order activates the open card instead of opening another one.
    // Cancel then frees the form, the card and its grid.
    EditFormExecuteOrActivate(
        Orders->EditFormExecute(), TEditFormParams::Create(Orders, QStringLiteral("O1")));
    ASSERT_EQ(OpenOrderForms().size(), 1u);
    QPointer<TOrderForm> form = OpenOrderForm();
    QPointer<TEditForm> card = form->EditForm();
    QPointer<TGridSubForm> grid = form->CalcGridSubForm();
    EditFormExecuteOrActivate(
        Orders->EditFormExecute(), TEditFormParams::Create(Orders, QStringLiteral("O1")));
    EXPECT_EQ(OpenOrderForms().size(), 1u);
    card->CancelButton()->click();
    SettleEvents();
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(card.isNull());
    EXPECT_TRUE(grid.isNull());
}

TEST_F(OrderFormTest, PicturesOfBothTabs)
{
    const TID client = AddClient(QStringLiteral("Иванов Иван"));
    AddOrder(QStringLiteral("O1"), 10, 12, { QStringLiteral("R1"), QStringLiteral("R2") }, OrderStateLiving,
        { client });
    AddLine(QStringLiteral("O1"), QStringLiteral("Проживание"), 2500, 1, 2);
    TOrderForm* form = OpenEdit(QStringLiteral("O1"));
    ASSERT_TRUE(form);
    TEditForm* card = form->EditForm();
    // Grabs the card on both tabs. The images must differ, which shows the tab switch redrew the
    // card.
    const QImage main = card->grab().toImage();
    EXPECT_FALSE(main.isNull());
    card->SetActiveTab(form->CalcTab());
    const QImage calc = card->grab().toImage();
    EXPECT_NE(main, calc);
    if (!qEnvironmentVariableIsEmpty("QUORVIN_PICTURES")) {
        main.save(PicturePath(QStringLiteral("order-card-main.png")));
        calc.save(PicturePath(QStringLiteral("order-card-calc.png")));
    }
}

} // namespace
