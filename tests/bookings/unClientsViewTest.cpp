/*
 * Tests the clients section of the bookings program: which commands and print option its
 * navigation item gets from the user's rights and the companies module, when those commands are
 * enabled, how adding, editing and selecting clients open their cards and dialogs, and the three
 * bulk commands (conversion to organisations, order-state recalculation and picture reduction).
 * Each test opens the database first, adds records inside update brackets, builds the clients
 * grid, sets its selection, clicks a command by caption and then checks the data files, the logged
 * actions and the stored fields. The fixture reads records under read brackets, and OpenCards and
 * Settle let tests find open cards and wait for closed ones to be destroyed. Answers to modal
 * dialogs and message boxes are set up before the command that opens them.
 */
#include "bookings/unClientsView.h"

#include "BookingsTestSupport.h"
#include "bookings/unPersonForm.h"
#include "card/unFieldControls.h"
#include "common/cuProgress.h"
#include "controls/baActions.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelValueFormats.h"
#include "lists/unGridForm.h"
#include "shell/base/cuStringForm.h"
#include "shell/base/unUtils.h"
#include "shell_base/ShellTestSupport.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// The person cards that are open.
std::vector<TEditForm*> OpenCards()
{
    std::vector<TEditForm*> forms;
    // Counts only visible top-level edit forms whose satellite is a TPersonForm, so a hidden card
    // still waiting for deferred deletion, or an edit form of another kind, is not taken as open.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TEditForm*>(widget);
            form && form->isVisible() && qobject_cast<TPersonForm*>(form->SatelliteForm()))
            forms.push_back(form);
    return forms;
}

QLineEdit* EditOf(TEditForm* ACard, TQelField* AField)
{
    // Null when the field has no control on the card or its control is not a QLineEdit; some
    // callers assert on that, others dereference it directly.
    TFieldControl* control = ACard->FieldControls()->FindByField(AField);
    return control ? qobject_cast<QLineEdit*>(control->Control()) : nullptr;
}

void Settle()
{
    // Three rounds, so events and deferred deletions posted while the previous round was handled
    // are also handled; after OK this destroys the card and its QPointer becomes null.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Fixture for the clients grid that adds helpers to read back the newest client and the stored
// text of a field.
class ClientsViewTest : public BookingsFixture
{
protected:
    // The clients grid over a fresh navigation.
    TGridSubForm* ClientsGrid()
    {
        // The views are rebuilt on each call, so the grid reflects the UserSession and database
        // set up just before.
        BuildViews();
        return MakeGrid(ClientsItem());
    }
    // The client added last.
    TID NewestClient()
    {
        TReadBracket read(Clients);
        TID id;
        // On an empty table the TID stays empty; otherwise the record at the highest index is
        // taken as the newest, and it becomes the current record.
        if (Clients->RecordCount() > 0) {
            Clients->SetCurrentRecordIndex(Clients->RecordCount() - 1);
            id = Clients->Cur();
        }
        // The bracket is ended before returning the id.
        read.End();
        return id;
    }
    QString FieldText(const TID& AID, TQelField* AField)
    {
        TReadBracket read(Clients);
        QString text;
        // A failed Locate leaves the text empty, and so do empty or null values, so tests compare
        // cleared fields with QString() and a set IsCompany with "1".
        if (Clients->Locate(AID))
            text = AField->AsVariant().IsEmptyOrNull() ? QString() : AField->AsVariant().ToFileText();
        read.End();
        return text;
    }
};

// ---------------------------------------------------------------------------
// Navigation: the item, its options and its commands

TEST_F(ClientsViewTest, CommandsAndPrintingFollowTheModuleAndTheRights)
{
    // The four command captions; commands are found and compared by caption throughout the test.
    const QString add = QStringLiteral("Организация");
    const QString calc = QStringLiteral("Рассчитать статусы заказов");
    const QString convert = QStringLiteral("Преобразовать в организацию...");
    const QString reduce = QStringLiteral("Уменьшить размер изображений...");
    // One rights setup: God, the print right, whether the database is opened with the companies
    // module, the order-reading right, the expected command captions in order, and whether
    // printing is disabled.
    struct TCase
    {
        bool God;
        bool Print;
        bool Companies;
        bool ReadOrders;
        QStringList Commands;
        bool PrintDisabled;
    };
    // Worked rows: with companies off the add and convert commands vanish (row 4 keeps only calc
    // and reduce); without order reading calc vanishes (row 5), unless God is set (row 3, which
    // also prints without the print right); reduce is listed in every row.
    const TCase cases[] = {
        { false, false, true, true, { add, calc, convert, reduce }, true },
        { false, true, true, true, { add, calc, convert, reduce }, false },
        { true, false, true, false, { add, calc, convert, reduce }, false },
        { false, true, false, true, { calc, reduce }, false },
        { false, false, true, false, { add, convert, reduce }, true },
        { false, false, false, false, { reduce }, true },
    };
    for (const TCase& c : cases) {
        // Describes the case in every failure message.
        const std::string name = QStringLiteral("god %1 print %2 companies %3 orders %4")
                                     .arg(c.God)
                                     .arg(c.Print)
                                     .arg(c.Companies)
                                     .arg(c.ReadOrders)
                                     .toStdString();
        UserSession.God = c.God;
        UserSession.ReadOrders = c.ReadOrders;
        // The print right is granted by listing "Clients.Print" among the readable items.
        UserSession.ReadItems = c.Print ? QStringList { QStringLiteral("Clients.Print") } : QStringList();
        OpenDataBase(c.Companies);
        TViewsContainer* views = BuildViews();
        TViewItem* item = ClientsItem();
        ASSERT_NE(item, nullptr) << name;
        // The item sits in the second column of the views.
        EXPECT_EQ(item->Cell()->Owner(), views->Columns(1)) << name;
        EXPECT_EQ(item->GridFormOptions().Contains(gfoDisablePrint), c.PrintDisabled) << name;
        // gfoDisablePrint is the only option: the count is 1 when printing is disabled and 0
        // otherwise.
        EXPECT_EQ(item->GridFormOptions().Count(), c.PrintDisabled ? 1u : 0u) << name;
        QStringList captions;
        for (const TCommand& command : item->Commands)
            captions << command.Caption;
        EXPECT_EQ(captions, c.Commands) << name;
        // Only the add command is a button, placed after Add, with a hint and write access needed;
        // convert and reduce are menu items needing a selection and write access; calc has no
        // options at all; no command has an image.
        for (const TCommand& command : item->Commands) {
            const bool button = command.Caption == add;
            EXPECT_EQ(command.Place, button ? cpAfterAdd : cpMenuItem) << name;
            EXPECT_EQ(command.ImageIndex, -1) << name;
            TCommandOptions options;
            if (button)
                options = { coNeedWriteAccess };
            else if (command.Caption == convert || command.Caption == reduce)
                options = { coNeedAnySelected, coNeedWriteAccess };
            EXPECT_EQ(command.Options, options) << name << " " << command.Caption.toStdString();
            EXPECT_EQ(
                command.Hint, button ? QStringLiteral("Добавить юридическое лицо или ИП...") : QString())
                << name;
        }
        // the grid of the item carries the option and the commands
        TGridSubForm* grid = MakeGrid(item);
        EXPECT_EQ(grid->Options().Contains(gfoDisablePrint), c.PrintDisabled) << name;
        EXPECT_EQ(int(grid->Commands().size()), c.Commands.size()) << name;
        // the card hooks and the node
        EXPECT_TRUE(Clients->AddFormExecute() && Clients->EditFormExecute()) << name;
        EXPECT_EQ(views->FindNode(item->Caption())->Item(), item) << name;
    }
}

TEST_F(ClientsViewTest, CommandsAreEnabledByTheSelectionAndTheWriteRight)
{
    const QString add = QStringLiteral("Организация");
    const QString calc = QStringLiteral("Рассчитать статусы заказов");
    const QString convert = QStringLiteral("Преобразовать в организацию...");
    const QString reduce = QStringLiteral("Уменьшить размер изображений...");
    struct TCase
    {
        bool Write;
        int Selected;
        bool Add, Calc, Convert, Reduce;
    };
    // With no selection convert and reduce are off; without the write right only calc stays on,
    // since it needs neither.
    const TCase cases[] = {
        { true, 0, true, true, false, false },
        { true, 1, true, true, true, true },
        { true, 2, true, true, true, true },
        { false, 0, false, true, false, false },
        { false, 2, false, true, false, false },
    };
    for (const TCase& c : cases) {
        const std::string name
            = QStringLiteral("write %1 selected %2").arg(c.Write).arg(c.Selected).toStdString();
        UserSession.WriteClients = c.Write;
        OpenDataBase();
        // Two clients, so that up to two can be selected.
        const TIDs ids { AddClient(QStringLiteral("Анна")), AddClient(QStringLiteral("Борис")) };
        TGridSubForm* grid = ClientsGrid();
        // Selects the first c.Selected of the two ids; a count of 0 leaves nothing selected.
        grid->SetSelectedIDs(ids.mid(0, c.Selected));
        // Command states are refreshed after the selection changes, before CommandEnabled reads
        // them.
        grid->UpdateCommands();
        ASSERT_EQ(grid->SelectedCount(), c.Selected) << name;
        EXPECT_EQ(CommandEnabled(add), c.Add) << name;
        EXPECT_EQ(CommandEnabled(calc), c.Calc) << name;
        EXPECT_EQ(CommandEnabled(convert), c.Convert) << name;
        EXPECT_EQ(CommandEnabled(reduce), c.Reduce) << name;
    }
}

// Pictures for a person to look at: the clients grid with its commands and
// its "More" menu, in Russian.
TEST_F(ClientsViewTest, ThePictureOfTheClientsGridAndItsMoreMenu)
{
    OpenDataBase();
    AddClient(QStringLiteral("Иванов Иван Иванович"));
    AddClient(QStringLiteral("Петрова Анна Сергеевна"));
    AddClient(QStringLiteral("ООО «Вектор»"), true);
    TGridSubForm* grid = ClientsGrid();
    grid->resize(1000, 360);
    grid->SelectFirstRecord();
    grid->UpdateCommands();
    QMenu* more = grid->GridCommands()->pmMore;
    ASSERT_NE(more, nullptr);
    QStringList items;
    // Separators and hidden actions are skipped so the list matches what the menu shows.
    for (QAction* action : more->actions())
        if (!action->isSeparator() && action->isVisible())
            items << action->text();
    // the section's menu commands come first, before the grid's own
    // (the first five commands carry their shortcuts: "Организация" is Ctrl+G)
    EXPECT_EQ(items.mid(0, 3),
        (QStringList { QStringLiteral("Рассчитать статусы заказов (Ctrl+H)"),
            QStringLiteral("Преобразовать в организацию... (Ctrl+J)"),
            QStringLiteral("Уменьшить размер изображений... (Ctrl+K)") }));
    QDir().mkpath(QStringLiteral("screenshots"));
    QImage picture = grid->grab().toImage();
    // The menu is shown and events are processed so it is laid out before it is grabbed.
    more->popup(grid->mapToGlobal(QPoint(grid->width() / 2, 40)));
    QCoreApplication::processEvents();
    const QImage menu = more->grab().toImage();
    more->hide();
    // Tall enough for both the grid and the menu drawn 40 pixels down; e.g. a 360-pixel grid and a
    // 300-pixel menu give 360. The menu is drawn from the grid's middle, so its right part may be
    // clipped by the grid's width.
    QImage combined(picture.width(), qMax(picture.height(), 40 + menu.height()), QImage::Format_RGB32);
    combined.fill(Qt::white);
    QPainter painter(&combined);
    painter.drawImage(0, 0, picture);
    painter.drawImage(grid->width() / 2, 40, menu);
    painter.end();
    // Saved under the folder made above, relative to the working directory.
    EXPECT_TRUE(combined.save(QStringLiteral("screenshots/clients-grid-more-menu.png")));
}

// ---------------------------------------------------------------------------
// Entry points

TEST_F(ClientsViewTest, AddingAndEditingClientsOpenTheirCards)
{
    OpenDataBase();
    ClientsGrid();
    TTestLog log;
    // a person: the card "Добавление клиента", a name, OK: one file with the Add
    const int files = DataFiles().size();
    // The hook returns false for the modeless card; the card stays open and is checked below.
    EXPECT_FALSE(Clients->AddFormExecute()(TAddFormParams::Create(Clients))) << "a modeless card";
    ASSERT_EQ(OpenCards().size(), 1u);
    // A QPointer, so its deletion after OK can be seen as null.
    QPointer<TEditForm> card = OpenCards().front();
    EXPECT_EQ(card->windowTitle().trimmed(), QStringLiteral("Добавление клиента"));
    QLineEdit* name = EditOf(card, Clients->Name());
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("Иванов Иван"));
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    // One added client gives exactly one new data file.
    ASSERT_EQ(DataFiles().size(), files + 1);
    {
        TQelTransaction transaction;
        // The newest file's top-level knots are the actions it holds; a Clients.Add must be among
        // them.
        transaction.LoadFromFile(DataPath() + DataFiles().last());
        QStringList actions;
        for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
            actions << action->Name();
        EXPECT_TRUE(actions.contains(QStringLiteral("Clients.Add"))) << actions.join(u',').toStdString();
    }
    const TID person = NewestClient();
    ASSERT_FALSE(person.isEmpty());
    EXPECT_EQ(FieldText(person, Clients->Name()), QStringLiteral("Иванов Иван"));
    // Not "1": a person added by the plain add hook is not a company.
    EXPECT_NE(FieldText(person, Clients->IsCompany), QStringLiteral("1"));

    // "Организация": the card adds with IsCompany set
    Click(QStringLiteral("Организация"));
    ASSERT_EQ(OpenCards().size(), 1u);
    card = OpenCards().front();
    EXPECT_EQ(card->windowTitle().trimmed(), QStringLiteral("Добавление клиента"));
    EditOf(card, Clients->Name())->setText(QStringLiteral("ООО Ромашка"));
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(DataFiles().size(), files + 2);
    const TID company = NewestClient();
    ASSERT_NE(company, person);
    EXPECT_EQ(FieldText(company, Clients->Name()), QStringLiteral("ООО Ромашка"));
    EXPECT_EQ(FieldText(company, Clients->IsCompany), QStringLiteral("1"));

    // the caller's parameters stay as they were
    TAddFormParams params = TAddFormParams::Create(Clients);
    // Called modally with a handler that force-closes the card, so nothing is added and the call
    // returns false; the caller's initial values must still be empty afterwards.
    params.ModalMode = true;
    WhenModal([](QWidget* AModal) { static_cast<TEditForm*>(AModal)->ForceClose(); });
    EXPECT_FALSE(ClientFormExecuteAddCompany(params));
    EXPECT_TRUE(params.InitialValuesFields.empty());
    Settle();

    // editing: the card "Клиент"
    Clients->EditFormExecute()(TEditFormParams::Create(Clients, person));
    ASSERT_EQ(OpenCards().size(), 1u);
    card = OpenCards().front();
    // The edit card's title is the edit caption followed by the client's name.
    EXPECT_EQ(card->windowTitle(), QStringLiteral("Клиент Иванов Иван"));
    card->ForceClose();
    Settle();

    // Each log line's tag is what follows its first semicolon; only the client and person card
    // entry points are kept.
    QStringList tags;
    for (const QString& line : log.Lines())
        tags << line.mid(line.indexOf(u';') + 1);
    tags = tags.filter(QRegularExpression(QStringLiteral("^(ClientForm|PersonFormExecute)")));
    // Three adds (the hook, the company command, the direct company call) each pass through
    // ClientFormExecuteAddEx and then PersonFormExecuteAdd; the edit passes through the client
    // then the person edit.
    const QStringList expected = {
        QStringLiteral("ClientFormExecuteAdd"),
        QStringLiteral("ClientFormExecuteAddEx"),
        QStringLiteral("PersonFormExecuteAdd"),
        QStringLiteral("ClientFormExecuteAddCompany"),
        QStringLiteral("ClientFormExecuteAddEx"),
        QStringLiteral("PersonFormExecuteAdd"),
        QStringLiteral("ClientFormExecuteAddCompany"),
        QStringLiteral("ClientFormExecuteAddEx"),
        QStringLiteral("PersonFormExecuteAdd"),
        QStringLiteral("ClientFormExecuteEdit"),
        QStringLiteral("PersonFormExecuteEdit"),
    };
    EXPECT_EQ(tags, expected);
}

// A client added from the grid through its card is the grid's selected
// record afterwards, ready to be opened again.
TEST_F(ClientsViewTest, AClientAddedFromTheGridIsSelected)
{
    OpenDataBase();
    const TID boris = AddClient(QStringLiteral("Борис"));
    AddClient(QStringLiteral("Анна"));
    TGridSubForm* grid = ClientsGrid();
    // Boris is selected first, so the test shows the selection moving to the new record rather
    // than staying.
    grid->SetSelectedIDs({ boris });
    grid->GridCommands()->acAdd->trigger();
    ASSERT_EQ(OpenCards().size(), 1u);
    QPointer<TEditForm> card = OpenCards().front();
    EditOf(card, Clients->Name())->setText(QStringLiteral("Иванов Иван"));
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    const TID added = NewestClient();
    ASSERT_NE(added, boris);
    // The new client alone is selected, which also enables the edit action.
    EXPECT_EQ(grid->SelectedIDs(), TIDs { added });
    EXPECT_TRUE(grid->GridCommands()->acEdit->isEnabled());
}

TEST_F(ClientsViewTest, SelectingAClientChoosesOrCancels)
{
    OpenDataBase();
    AddClient(QStringLiteral("Борис"));
    const TID anna = AddClient(QStringLiteral("Анна"));
    TTestLog log;
    QStringList captions;
    // First round chooses Anna and OK; second round cancels, leaving the id empty and the call
    // returning false.
    for (bool choose : { true, false }) {
        // A handler is registered for each call's selection dialog; it records the dialog's title.
        WhenModal([&](QWidget* AModal) {
            auto* dialog = qobject_cast<TGridForm*>(AModal);
            ASSERT_NE(dialog, nullptr);
            captions << dialog->windowTitle();
            if (!choose) {
                dialog->btCancel->click();
                return;
            }
            dialog->GridSubForm()->SetSelectedIDs({ anna });
            dialog->btOK->click();
        });
        TID id;
        EXPECT_EQ(ClientFormExecuteSelect(id), choose);
        EXPECT_EQ(id, choose ? anna : TID());
        Settle();
    }
    EXPECT_EQ(
        captions, (QStringList { QStringLiteral("Выберите клиента"), QStringLiteral("Выберите клиента") }));
    // One log entry for each of the two calls.
    EXPECT_EQ(LogCount(log, QStringLiteral("ClientFormExecuteSelect")), 2);
}

// ---------------------------------------------------------------------------
// Conversion to organisations

TEST_F(ClientsViewTest, ConvertingAsksWithTheGroupedCountAndNoWritesNothing)
{
    OpenDataBase();
    {
        // 1234 clients in one bracket, enough to show the count with a group separator.
        TUpdateBracket update(Clients);
        for (int i = 0; i < 1234; ++i) {
            Clients->Append();
            Clients->Name()->SetValue(QStringLiteral("Гость %1").arg(i));
            Clients->Post();
        }
        update.End();
    }
    TGridSubForm* grid = ClientsGrid();
    grid->SelectAll();
    ASSERT_EQ(grid->SelectedCount(), 1234);
    const QStringList files = DataFiles();
    TBookingsBox box;
    // Answering No must leave the data files exactly as they were.
    box.Answer = IDNO;
    Click(QStringLiteral("Преобразовать в организацию..."));
    ASSERT_EQ(box.Texts.size(), 1);
    // The count is shown grouped, 1234 as "1 234".
    EXPECT_EQ(box.Texts[0],
        QStringLiteral("Действительно преобразовать выделенные записи (1 234) в организации?"
                       "\r\n\r\nОбратное преобразование сделать нельзя."));
    EXPECT_EQ(box.Captions[0], QStringLiteral("Внимание"));
    EXPECT_EQ(box.Flags[0], unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(DataFiles(), files);
}

TEST_F(ClientsViewTest, ConvertingTurnsOnlyThePersonsInOneFileAndKeepsTheSelection)
{
    OpenDataBase();
    TIDs ids;
    // Each person gets gender, birthday and passport, which conversion must clear.
    for (const QString& name : { QStringLiteral("Иванов Иван"), QStringLiteral("Петрова Анна") }) {
        TUpdateBracket update(Clients);
        Clients->Append();
        Clients->Name()->SetValue(name);
        Clients->Gender->SetValue(1);
        Clients->Birthday->SetValue(EncodeDate(1980, 5, 17));
        Clients->PassportNumber->SetValue(QStringLiteral("4510 123456"));
        Clients->Post();
        // The id is taken after Post, inside the record's own bracket.
        ids << Clients->Cur();
        update.End();
    }
    // The third record is added with the second argument true and then needs no edit; only the two
    // persons get one.
    ids << AddClient(QStringLiteral("ООО Вектор"), true);
    TGridSubForm* grid = ClientsGrid();
    grid->SetSelectedIDs(ids);
    const int filesBefore = DataFiles().size();
    const int actionsBefore = AllActions().size();
    TBookingsBox box;
    // The box's answer is left at its default here, and the conversion goes ahead after one
    // question.
    Click(QStringLiteral("Преобразовать в организацию..."));
    EXPECT_EQ(box.Texts.size(), 1);
    ASSERT_EQ(DataFiles().size(), filesBefore + 1);
    // Only Clients actions logged after the click count: two edits, one per person, all in one
    // file.
    EXPECT_EQ(AllActions().mid(actionsBefore).filter(QRegularExpression(QStringLiteral("^Clients\\."))),
        (QStringList { QStringLiteral("Clients.Edit"), QStringLiteral("Clients.Edit") }));
    // All three end as companies with personal fields empty.
    for (const TID& id : ids) {
        EXPECT_EQ(FieldText(id, Clients->IsCompany), QStringLiteral("1"));
        EXPECT_EQ(FieldText(id, Clients->Gender), QString());
        EXPECT_EQ(FieldText(id, Clients->Birthday), QString());
        EXPECT_EQ(FieldText(id, Clients->PassportNumber), QString());
    }
    TIDs selected = grid->SelectedIDs();
    // Both lists are sorted, since the order of SelectedIDs is not asserted.
    std::sort(selected.begin(), selected.end());
    TIDs expected = ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(selected, expected);
}

TEST_F(ClientsViewTest, AnUnwritableRecordStopsConversionAndReductionBeforeAnythingChanges)
{
    // Write access for clients gets an exception mark, M1; the foreign client is given that mark
    // below, and both commands must then refuse with the message shown.
    UserSession.ClientsWriteAddits = std::make_unique<TAccessItemAddits>();
    UserSession.ClientsWriteAddits->SetExceptMark(QStringLiteral("M1"));
    OpenDataBase();
    // Marks must exist for the test to mean anything.
    ASSERT_NE(Clients->Marks(), nullptr);
    const TID own = AddClient(QStringLiteral("Свой клиент"));
    const TID foreign = AddClient(QStringLiteral("Чужой клиент"));
    {
        TUpdateBracket update(Clients);
        ASSERT_TRUE(Clients->Locate(foreign));
        Clients->Edit();
        Clients->Marks()->SetValue(TIDs { QStringLiteral("M1") });
        Clients->Post();
        update.End();
    }
    TGridSubForm* grid = ClientsGrid();
    grid->SetSelectedIDs({ own, foreign });
    const QStringList files = DataFiles();
    TBookingsBox box;
    for (const QString& command : { QStringLiteral("Преобразовать в организацию..."),
             QStringLiteral("Уменьшить размер изображений...") }) {
        // The click must throw; returning normally is a failure.
        try {
            Click(command);
            ADD_FAILURE() << "no refusal: " << command.toStdString();
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(),
                QStringLiteral("У вас нет прав на изменение записей без установленной определенной метки"));
        }
        // The refusal comes before any question and before any write: no box, no new file and the
        // writable client unchanged.
        EXPECT_TRUE(box.Texts.isEmpty()) << "nothing asked before the rights";
        EXPECT_EQ(DataFiles(), files);
        EXPECT_NE(FieldText(own, Clients->IsCompany), QStringLiteral("1"));
    }
}

// ---------------------------------------------------------------------------
// Order states

TEST_F(ClientsViewTest, RecalculatingShowsTheNewOrderStateAndWritesNothing)
{
    OpenDataBase();
    const TID client = AddClient(QStringLiteral("Сидоров"));
    {
        // One order O1 for the client in the reservation state.
        TUpdateBracket update(Orders);
        Orders->AppendWithID(QStringLiteral("O1"));
        Orders->Key->SetValue(QStringLiteral("100001"));
        Orders->Clients->SetValue(TIDs { client });
        Orders->State->SetValue(OrderStateReservation);
        Orders->Post();
        update.End();
    }
    TGridSubForm* grid = ClientsGrid();
    // The order state column is a minor one and is only present when minor fields are shown.
    grid->SetShowMinorFields(true); // the state is a minor column
    TGridColumn* column = grid->FieldToColumn(Clients->OrderState);
    ASSERT_NE(column, nullptr);
    auto stateText = [&]() {
        // Record index 0 is the only client here; a missing node gives an empty text.
        TGridNode* node = grid->FindNodeByRecordIndex(0);
        return node ? grid->CellText(node, column) : QString();
    };
    Click(QStringLiteral("Рассчитать статусы заказов"));
    const QString reserved = stateText();
    EXPECT_FALSE(reserved.isEmpty());
    {
        TUpdateBracket update(Orders);
        ASSERT_TRUE(Orders->Locate(QStringLiteral("O1")));
        Orders->Edit();
        Orders->State->SetValue(OrderStateLiving);
        Orders->Post();
        update.End();
    }
    // Snapshot taken after the order edit, so only the second recalculation must write nothing.
    const QStringList files = DataFiles();
    Click(QStringLiteral("Рассчитать статусы заказов"));
    const QString living = stateText();
    EXPECT_FALSE(living.isEmpty());
    // The shown state follows the changed order state.
    EXPECT_NE(living, reserved);
    EXPECT_EQ(DataFiles(), files);
}

// ---------------------------------------------------------------------------
// Picture reduction

// A picture with detail everywhere (noise over a gradient), so that its
// JPEG size grows with its area.
QImage NoisyPicture(int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    // A fixed seed makes every call with the same size give the same picture and the same JPEG
    // bytes.
    QRandomGenerator random(7);
    for (int y = 0; y < AHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < AWidth; ++x) {
            // Noise from 0 to 63 over a gradient; e.g. at x = AWidth/2 the red value is near 127
            // plus the noise, and & 255 wraps sums past 255.
            const int noise = int(random.bounded(64));
            line[x] = qRgb(
                (x * 255 / AWidth + noise) & 255, (y * 255 / AHeight + noise) & 255, (noise * 3) & 255);
        }
    }
    return image;
}

QByteArray Jpeg(const QImage& AImage, int AQuality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes into memory at the given quality, from 0 to 100.
    AImage.save(&buffer, "JPEG", AQuality);
    return bytes;
}

QSize PictureSize(const QByteArray& ABytes)
{
    // Decodes only to read the picture's size.
    return QImage::fromData(ABytes).size();
}

// Answers the size questions in order (an empty answer, only last,
// cancels) and keeps what each showed: "title|prompt|text".
void AnswerSizes(const QStringList& AAnswers, QStringList* AShown, QWidget* APrevious = nullptr)
{
    // No answers: no handler is registered and the question is not answered here.
    if (AAnswers.isEmpty())
        return;
    WhenModal(
        [AAnswers, AShown](QWidget* AModal) {
            auto* form = static_cast<TStringForm*>(AModal);
            *AShown << form->windowTitle() + u'|' + form->lb1->text() + u'|' + form->ed1->text();
            const QString answer = AAnswers.first();
            // An empty answer cancels; answers after it are unused.
            if (answer.isEmpty()) {
                form->btCancel->click();
                return;
            }
            // The handler for the next question is registered before OK, so it is waiting when the
            // next question opens.
            AnswerSizes(AAnswers.mid(1), AShown, AModal);
            form->ed1->setText(answer);
            form->btOK->click();
        },
        APrevious);
}

// Fixture that stores pictures in clients and runs the picture reduction with given answers.
class ClientsImagesTest : public ClientsViewTest
{
protected:
    TID AddPicture(const QString& AName, const QByteArray& ABytes)
    {
        TUpdateBracket update(Clients);
        Clients->Append();
        Clients->Name()->SetValue(AName);
        // An empty array gives the client no picture.
        Clients->Image->SetAsStream(ABytes);
        Clients->Post();
        const TID id = Clients->Cur();
        update.End();
        return id;
    }
    QByteArray Picture(const TID& AID)
    {
        TReadBracket read(Clients);
        QByteArray bytes;
        if (Clients->Locate(AID))
            bytes = Clients->Image->GetAsStream();
        read.End();
        return bytes;
    }
    // Runs the command with the answers; the shown questions.
    QStringList Reduce(const QStringList& AAnswers)
    {
        QStringList shown;
        AnswerSizes(AAnswers, &shown);
        Click(QStringLiteral("Уменьшить размер изображений..."));
        return shown;
    }
};

// Box 512 x 512: large 1600 x 1200 scales by 512/1600 to 512 x 384; small already fits; coarse at
// quality 5 would grow when re-encoded and is kept; broken bytes and an empty picture are left
// alone.
TEST_F(ClientsImagesTest, OnlyPicturesLargerThanTheBoxThatShrinkAreRewritten)
{
    OpenDataBase();
    const QByteArray large = Jpeg(NoisyPicture(1600, 1200), 90);
    const QByteArray small = Jpeg(NoisyPicture(300, 200), 90);
    const QByteArray coarse = Jpeg(NoisyPicture(600, 600), 5);
    const QByteArray broken("not a picture at all");
    struct TCase
    {
        QString Name;
        QByteArray Bytes;
        QSize After; // an empty size: untouched
        TID ID;
    };
    std::vector<TCase> cases = {
        { QStringLiteral("large"), large, QSize(512, 384), {} },
        { QStringLiteral("small"), small, QSize(), {} },
        { QStringLiteral("re-encoding larger"), coarse, QSize(), {} },
        { QStringLiteral("broken"), broken, QSize(), {} },
        { QStringLiteral("no picture"), QByteArray(), QSize(), {} },
    };
    TIDs ids;
    for (TCase& c : cases)
        ids << (c.ID = AddPicture(c.Name, c.Bytes));
    TGridSubForm* grid = ClientsGrid();
    grid->SetSelectedIDs(ids);
    const int filesBefore = DataFiles().size();
    const int actionsBefore = AllActions().size();
    TTestLog log;
    // Width then height, 512 each; both prompts start with 512.
    const QStringList shown = Reduce({ QStringLiteral("512"), QStringLiteral("512") });
    EXPECT_EQ(shown,
        (QStringList { QStringLiteral("Уменьшение размера изображений|Максимальная ширина|512"),
            QStringLiteral("Уменьшение размера изображений|Максимальная высота|512") }));
    int64_t saved = 0;
    for (const TCase& c : cases) {
        const QByteArray after = Picture(c.ID);
        if (c.After.isEmpty()) {
            EXPECT_EQ(after, c.Bytes) << c.Name.toStdString();
            continue;
        }
        EXPECT_EQ(PictureSize(after), c.After) << c.Name.toStdString();
        EXPECT_LT(after.size(), c.Bytes.size()) << c.Name.toStdString();
        // FF D8 is the start marker every JPEG begins with.
        EXPECT_TRUE(after.startsWith("\xFF\xD8")) << "a JPEG";
        saved += c.Bytes.size() - after.size();
    }
    // The one rewritten picture gives one file and one Clients.Edit.
    ASSERT_EQ(DataFiles().size(), filesBefore + 1);
    EXPECT_EQ(AllActions().mid(actionsBefore).filter(QRegularExpression(QStringLiteral("^Clients\\."))),
        QStringList { QStringLiteral("Clients.Edit") });
    EXPECT_EQ(LogCount(log, QStringLiteral("ClientsImageReduceSize 512 512")), 1);
    EXPECT_EQ(LogCount(log, QStringLiteral("ClientsImageReduceSize.Load"), true), 1)
        << log.Lines().join(u'\n').toStdString();
    // Counts five records, one reduced, and the bytes freed as the sum of the size drops,
    // formatted by SizeToText.
    EXPECT_EQ(MessageBalloonHint()->Text(),
        QStringLiteral("Обработано записей: 5, уменьшено изображений: 1, освобождено: %1.\n")
            .arg(SizeToText(saved)));
    // The selection survives the command.
    EXPECT_EQ(grid->SelectedCount(), 5);
}

TEST_F(ClientsImagesTest, ASmallerBoxAndCancelledQuestions)
{
    OpenDataBase();
    const QByteArray large = Jpeg(NoisyPicture(1600, 1200), 90);
    const QByteArray small = Jpeg(NoisyPicture(300, 200), 90);
    const TID a = AddPicture(QStringLiteral("large"), large);
    const TID b = AddPicture(QStringLiteral("small"), small);
    TGridSubForm* grid = ClientsGrid();
    grid->SetSelectedIDs({ a, b });
    const QStringList files = DataFiles();
    TTestLog log;
    // either question cancelled: nothing
    EXPECT_EQ(Reduce({ QString() }).size(), 1);
    EXPECT_EQ(Reduce({ QStringLiteral("100"), QString() }).size(), 2);
    EXPECT_EQ(DataFiles(), files);
    EXPECT_EQ(LogCount(log, QStringLiteral("ClientsImageReduceSize"), true), 0);
    // a box of 100 x 100 shrinks both
    Reduce({ QStringLiteral("100"), QStringLiteral("100") });
    // 1600 x 1200 by 100/1600 gives 100 x 75; 300 x 200 by 100/300 gives 100 x 66.67, kept as 66.
    EXPECT_EQ(PictureSize(Picture(a)), QSize(100, 75));
    EXPECT_EQ(PictureSize(Picture(b)), QSize(100, 66));
    EXPECT_EQ(DataFiles().size(), files.size() + 1);
    EXPECT_EQ(LogCount(log, QStringLiteral("ClientsImageReduceSize 100 100")), 1);
}

TEST_F(ClientsImagesTest, AThinPictureShrinksToOnePixelAndStopsNothing)
{
    OpenDataBase();
    // 3000 x 4 into 512 x 512 would be 512 x 0.
    const QByteArray thin = Jpeg(NoisyPicture(3000, 4), 90);
    const QByteArray large = Jpeg(NoisyPicture(1600, 1200), 90);
    const TID a = AddPicture(QStringLiteral("thin"), thin);
    const TID b = AddPicture(QStringLiteral("large"), large);
    TGridSubForm* grid = ClientsGrid();
    grid->SetSelectedIDs({ a, b });
    const int filesBefore = DataFiles().size();
    TBookingsBox box;
    Reduce({ QStringLiteral("512"), QStringLiteral("512") });
    // No message box: the thin picture breaks nothing and the large one is reduced as well.
    EXPECT_TRUE(box.Texts.isEmpty()) << box.Texts.join(u'\n').toStdString();
    EXPECT_EQ(PictureSize(Picture(a)), QSize(512, 1));
    EXPECT_EQ(PictureSize(Picture(b)), QSize(512, 384));
    EXPECT_EQ(DataFiles().size(), filesBefore + 1);
    EXPECT_TRUE(MessageBalloonHint()->Text().startsWith(
        QStringLiteral("Обработано записей: 2, уменьшено изображений: 2,")));
    EXPECT_EQ(grid->SelectedCount(), 2);
}

// A clock whose ticks run fast, so the progress window shows at once.
class TFastTicks : public IClockProvider
{
public:
    explicit TFastTicks(TDateTime ANow)
        : FNow(ANow)
    {
    }
    TDateTime Now() override { return FNow; }
    // Each call advances by 1000 before returning.
    int64_t TickCount() override { return FTicks += 1000; }

private:
    TDateTime FNow;
    int64_t FTicks = 0;
};

// A progress window whose user cancels once the first record is done
// (the second pumping of messages).
class TCancellingProgress : public IProgressWindowFactory
{
    // Keeps the text and bar position it is given and shows nothing.
    class TWindow : public IProgressWindow
    {
    public:
        void SetCaption(const QString&) override { }
        QString Text() const override { return FText; }
        void SetText(const QString& AText) override { FText = AText; }
        void SetProgressBarMode(bool) override { }
        int Max() const override { return FMax; }
        int Position() const override { return FPosition; }
        void SetBarPosition(int APosition, int AMax) override
        {
            FPosition = APosition;
            FMax = AMax;
        }

    private:
        QString FText;
        int FMax = 1;
        int FPosition = 0;
    };

public:
    // Records each progress window's caption.
    std::unique_ptr<IProgressWindow> CreateProgressWindow(const TProgressData& AData) override
    {
        Captions << AData.Caption;
        return std::make_unique<TWindow>();
    }
    void ProcessMessages() override
    {
        // The second call requests the cancel.
        if (++FCalls == 2)
            TProgress::RequestCancel();
    }
    QStringList Captions;

private:
    int FCalls = 0;
};

TEST_F(ClientsImagesTest, CancellingTheProgressAfterTheFirstRecordKeepsWhatWasDone)
{
    OpenDataBase();
    const QByteArray large = Jpeg(NoisyPicture(1600, 1200), 90);
    TIDs ids;
    for (int i = 0; i < 4; ++i)
        ids << AddPicture(QStringLiteral("guest %1").arg(i), large);
    TGridSubForm* grid = ClientsGrid();
    grid->SetSelectedIDs(ids);
    const int filesBefore = DataFiles().size();
    // The test clock's time with fast ticks, and the cancelling factory, are installed for this
    // one command and restored right after it.
    TFastTicks ticks(Clock.Value);
    SetClockProvider(&ticks);
    TCancellingProgress progress;
    SetProgressWindowFactory(&progress);
    TBookingsBox box;
    Reduce({ QStringLiteral("512"), QStringLiteral("512") });
    SetProgressWindowFactory(nullptr);
    SetClockProvider(&Clock);
    // Exactly one progress window, titled like the size questions.
    EXPECT_EQ(progress.Captions, QStringList { QStringLiteral("Уменьшение размера изображений") });
    int reduced = 0;
    for (const TID& id : ids)
        reduced += Picture(id) != large;
    EXPECT_EQ(reduced, 1);
    EXPECT_EQ(DataFiles().size(), filesBefore + 1);
    // The balloon still counts all four records as processed and one picture reduced, all in one
    // file.
    EXPECT_TRUE(MessageBalloonHint()->Text().startsWith(
        QStringLiteral("Обработано записей: 4, уменьшено изображений: 1,")));
    EXPECT_EQ(grid->SelectedCount(), 4);
}

} // namespace
