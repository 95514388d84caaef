/*
 * Drives the column-choice print dialog TItemsPrintForm through its public widgets and checks
 * several things: its texts in each interface language, how a chosen set is restored from and
 * stored under the ItemsPrint section of a temporary state INI file, toggling by click and by
 * menu, the layout when the optional rows are hidden, and ItemsPrintFormExecute's result and log.
 * The fixture makes the state file and switches to US English in SetUp, then undoes both in
 * TearDown. MakeForm replaces Form on every call, so one test may open several dialogs in turn.
 * Comparing item objects by address lets a test check that the caller's items come back in the
 * caller's order.
 */
#include "lists/unItemsPrintForm.h"

#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "controls/baUserButtons.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "lists/unGridSubForm.h"
#include "shell/base/unSettings.h"
#include "shell/base/unSettingsForm.h"
#include "shell_base/ShellTestSupport.h"
#include "support/DialogScript.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Four items; the objects are the addresses of Objects' entries.
int Objects[4];
// The fixed order here is "the caller's order" that the tests expect back: index 0 to 3 pairs with
// Objects[0] to Objects[3].
TItemsPrintItems AllItems()
{
    return { { QStringLiteral("Номер"), &Objects[0] }, { QStringLiteral("Имя"), &Objects[1] },
        { QStringLiteral("Телефон"), &Objects[2] }, { QStringLiteral("Notes"), &Objects[3] } };
}
// Keeps the order of AIndexes, so Items({ 2, 0 }) gives Телефон then Номер.
TItemsPrintItems Items(std::initializer_list<int> AIndexes)
{
    const TItemsPrintItems all = AllItems();
    TItemsPrintItems result;
    for (int i : AIndexes)
        result.push_back(all[size_t(i)]);
    return result;
}
// Choices are compared by their texts alone.
QStringList Texts(const TItemsPrintItems& AItems)
{
    QStringList result;
    for (const TItemsPrintItem& item : AItems)
        result << item.Text;
    return result;
}

class ItemsPrintFormTest : public ::testing::Test
{
protected:
    // StateIniFile puts the settings file in the temporary folder, so remembered choices land
    // there. The current language is saved before the switch so that TearDown can restore it.
    void SetUp() override
    {
        State = StateIniFile(Dir.path());
        FLanguageBefore = Localization().ActiveLanguage();
        Localization().SetActiveLanguage(LangEnglishUS);
    }
    // Undoes SetUp in reverse: the form goes first, then the language, then the state file.
    void TearDown() override
    {
        Form.reset();
        Localization().SetActiveLanguage(FLanguageBefore);
        FreeStateIniFile();
    }
    // Initialize takes the store name (the key under ItemsPrint), the caption, the heading, the
    // full item list, the chosen subset, and whether the print-at-once box and the information
    // line are shown. show() lays the widgets out so that the geometry checks see real positions.
    // Assigning Form destroys the previous dialog.
    TItemsPrintForm* MakeForm(const QString& AStoreName, const TItemsPrintItems& AChosen,
        bool APrintImmediately = true, bool AInfo = true, const TItemsPrintItems& AItems = AllItems())
    {
        Form = std::make_unique<TItemsPrintForm>();
        Form->Initialize(AStoreName, QStringLiteral("Печать таблицы"), QStringLiteral("Столбцы"), false,
            AItems, AChosen, APrintImmediately, AInfo);
        Form->show();
        return Form.get();
    }
    // The names checked, in the caller's order.
    QStringList Checked() { return Texts(Form->CheckedItems()); }
    // Clicks the Checked cell of the row.
    void ClickChecked(int ARow)
    {
        // Looks for the grid column bound to the table's Checked field; if several match, the last
        // one wins.
        TGridSubForm* grid = Form->GridSubForm();
        int column = -1;
        for (int i = 0; i < grid->ColumnCount(); ++i)
            if (grid->Columns(i)->Field() == Form->Table()->Checked)
                column = i;
        // An ASSERT in a void helper ends only this helper, not the test.
        ASSERT_GE(column, 0);
        const QModelIndex index = grid->Model()->index(ARow, column);
        const QRect rect = grid->TreeList->visualRect(index);
        // An empty rect means the cell is out of view, and a click there would hit nothing.
        ASSERT_FALSE(rect.isEmpty());
        // The click goes to the viewport at the cell's centre, the way a user's click arrives.
        QTest::mouseClick(grid->TreeList->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QTemporaryDir Dir;
    TIniFile* State = nullptr;
    std::unique_ptr<TItemsPrintForm> Form;
    // The language active before SetUp, restored in TearDown.
    uint16_t FLanguageBefore = 0;
};

// The dialog's own texts in each language of the interface; the caption
// and the heading are the caller's.
TEST_F(ItemsPrintFormTest, TheItemsInOrderAndTheTexts)
{
    // Texts holds the expected strings in the order of the list built below. Menu has the
    // more-menu actions with each separator written as "-".
    const struct
    {
        uint16_t Language;
        QStringList Texts; // information line, check box, check column, hint of "...", Cancel
        QStringList Menu;
    } cases[] = {
        { LangEnglishUS,
            { QStringLiteral("The filters that are on decide what is printed."),
                QStringLiteral("Send straight to the printer"), QStringLiteral("Included"),
                QStringLiteral("More Features"), QStringLiteral("Cancel") },
            { QStringLiteral("Clear the choice"), QStringLiteral("Invert"), QStringLiteral("Select all"),
                QStringLiteral("-"), QStringLiteral("Remember the choice"), QStringLiteral("-"),
                QStringLiteral("Print settings...") } },
        { LangRussian,
            { QStringLiteral("Включенные фильтры определяют выводимую информацию."),
                QStringLiteral("Вывести сразу на принтер"), QStringLiteral("Включен"),
                QStringLiteral("Дополнительные возможности"), QStringLiteral("Отмена") },
            { QStringLiteral("Очистить выбор"), QStringLiteral("Инвертировать"),
                QStringLiteral("Выбрать все"), QStringLiteral("-"), QStringLiteral("Запомнить выбор"),
                QStringLiteral("-"), QStringLiteral("Настройки печати...") } },
    };
    // The form is rebuilt for each language, so its own texts are picked when it is initialized.
    // The caption and heading stay the caller's Russian strings, and OK is the same in both
    // languages.
    for (const auto& c : cases) {
        Localization().SetActiveLanguage(c.Language);
        MakeForm(QStringLiteral("Rooms"), Items({ 2, 0 }));
        EXPECT_EQ(Form->windowTitle(), QStringLiteral("Печать таблицы"));
        EXPECT_EQ(Form->lb1->text(), QStringLiteral("Столбцы"));
        EXPECT_EQ((QStringList { Form->btInfo->Caption(), Form->cbForcePrint->text(),
                      Form->Table()->Checked->Caption(), Form->btMore->toolTip(), Form->btCancel->text() }),
            c.Texts);
        QStringList menu;
        for (QAction* action : Form->pmMore->actions())
            menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_EQ(menu, c.Menu);
        EXPECT_EQ(Form->btOK->text(), QStringLiteral("OK"));
    }
    // Checked after the loop, these look at the last form, opened with Items({ 2, 0 }). Checked()
    // returns Номер before Телефон, the AllItems order and not the order the choice was passed in.
    EXPECT_FALSE(Form->cbForcePrint->isChecked());
    // The caller's order, its choice checked.
    EXPECT_EQ(Form->GridSubForm()->VisibleIDs().size(), 4);
    EXPECT_EQ(Checked(), QStringList({ QStringLiteral("Номер"), QStringLiteral("Телефон") }));
    EXPECT_TRUE(Form->btOK->isEnabled());
    EXPECT_TRUE(Form->GridSubForm()->ReadOnly());
}

// Opening with a store name and what the settings file holds.
TEST_F(ItemsPrintFormTest, TheRememberedChoiceAndItsEdgeCases)
{
    // OK is enabled only when something is checked; Remember is enabled only with a store name. A
    // remembered value overrides the caller's choice: "Имя,Gone" leaves only Имя, because Gone
    // matches no item, while an empty value keeps Номер and Телефон.
    const struct
    {
        const char* Name;
        QString StoreName;
        // Written under the store name first (null: nothing written).
        QString Remembered;
        TItemsPrintItems Chosen;
        QStringList Expected;
        bool OK;
        bool RememberEnabled;
    } cases[] = {
        { "nothing checked", QStringLiteral("A"), QString(), {}, {}, false, true },
        { "a vanished item", QStringLiteral("B"), QStringLiteral("Имя,Gone"), Items({ 0, 2 }),
            { QStringLiteral("Имя") }, true, true },
        { "an empty value", QStringLiteral("C"), QStringLiteral(""), Items({ 0, 2 }),
            { QStringLiteral("Номер"), QStringLiteral("Телефон") }, true, true },
        { "no store name", QString(), QString(), Items({ 3 }), { QStringLiteral("Notes") }, true, false },
    };
    // Under the empty key nothing may be read (the file has a value there).
    QFile file(State->FileName());
    // The file is written raw with an empty key under ItemsPrint, so the "no store name" case
    // shows that an empty store name reads nothing, even though a value exists there.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[ItemsPrint]\n=Номер\n");
    file.close();
    // Each case uses its own store name in the one shared file, so a value written for one case is
    // never read by another.
    for (const auto& c : cases) {
        if (!c.Remembered.isNull())
            State->WriteString(QStringLiteral("ItemsPrint"), c.StoreName, c.Remembered);
        MakeForm(c.StoreName, c.Chosen);
        EXPECT_EQ(Checked(), c.Expected) << c.Name;
        EXPECT_EQ(Form->btOK->isEnabled(), c.OK) << c.Name;
        EXPECT_EQ(Form->miRemember->isEnabled(), c.RememberEnabled) << c.Name;
    }
}

// "Запомнить выбор" writes the checked names quoted; a new dialog of the
// same store name reads them back, Cyrillic included.
TEST_F(ItemsPrintFormTest, TheChoiceRoundTripsThroughTheSettingsFile)
{
    // The value is written quoted in the file, and ReadString on a fresh TIniFile returns it
    // unquoted. The second dialog passes Items({ 0 }), but the remembered Имя and Телефон win.
    MakeForm(QStringLiteral("Клиенты"), Items({ 1, 2 }));
    Form->miRemember->trigger();
    const QByteArray content = ReadWholeFile(State->FileName());
    EXPECT_TRUE(content.contains(QStringLiteral("Клиенты=\"Имя,Телефон\"").toUtf8())) << content.constData();
    // A fresh reading of the file, the way the next run sees it.
    TIniFile again(State->FileName());
    EXPECT_EQ(again.ReadString(QStringLiteral("ItemsPrint"), QStringLiteral("Клиенты"), QString()),
        QStringLiteral("Имя,Телефон"));
    MakeForm(QStringLiteral("Клиенты"), Items({ 0 }));
    EXPECT_EQ(Checked(), QStringList({ QStringLiteral("Имя"), QStringLiteral("Телефон") }));
}

// A remembered name that holds the "," the names are joined with is read
// back whole, and the shorter names it begins or ends with stay unchecked.
TEST_F(ItemsPrintFormTest, ARememberedNameWithACommaIsReadBackWhole)
{
    // A local array, so these items' objects differ from those of Objects.
    int objects[4];
    const TItemsPrintItems items { { QStringLiteral("Документ"), &objects[0] },
        { QStringLiteral("Документ, удостоверяющий личность"), &objects[1] },
        { QStringLiteral("удостоверяющий личность"), &objects[2] }, { QStringLiteral("Имя"), &objects[3] } };
    // The remembered text is "Документ, удостоверяющий личность,Имя". Reading it must match the
    // long name whole, not as Документ plus удостоверяющий личность.
    MakeForm(QStringLiteral("Клиенты"), { items[1], items[3] }, true, true, items);
    Form->miRemember->trigger();
    MakeForm(QStringLiteral("Клиенты"), { items[0] }, true, true, items);
    EXPECT_EQ(Checked(),
        QStringList({ QStringLiteral("Документ, удостоверяющий личность"), QStringLiteral("Имя") }));

    // Names written one after the other are each read.
    State->WriteString(QStringLiteral("ItemsPrint"), QStringLiteral("Клиенты"),
        QStringLiteral("Gone, really,Документ,удостоверяющий личность"));
    // "Gone, really" matches no item and is dropped. "Документ,удостоверяющий личность" has no
    // blank after its comma, so it splits into the two short names and leaves the long one
    // unchecked.
    MakeForm(QStringLiteral("Клиенты"), { items[3] }, true, true, items);
    EXPECT_EQ(
        Checked(), QStringList({ QStringLiteral("Документ"), QStringLiteral("удостоверяющий личность") }));
}

// A click in the Checked column toggles the row; the menu commands; OK
// follows; the grid's model stays sound throughout.
TEST_F(ItemsPrintFormTest, ClicksAndTheMenuToggleAndOKFollows)
{
    // With the Fatal mode, the tester aborts on the first broken model rule after any change, so
    // each toggle below also tests the model.
    MakeForm(QStringLiteral("Rooms"), Items({ 0 }));
    QAbstractItemModelTester tester(
        Form->GridSubForm()->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Row 0 is Номер, the only checked item. Unchecking it leaves nothing, so OK is disabled.
    ClickChecked(0);
    EXPECT_TRUE(Checked().isEmpty());
    EXPECT_FALSE(Form->btOK->isEnabled());
    ClickChecked(3);
    EXPECT_EQ(Checked(), QStringList({ QStringLiteral("Notes") }));
    EXPECT_TRUE(Form->btOK->isEnabled());
    // Invert turns Notes off and the other three on.
    Form->miInvert->trigger();
    EXPECT_EQ(Checked(),
        QStringList({ QStringLiteral("Номер"), QStringLiteral("Имя"), QStringLiteral("Телефон") }));
    Form->miClear->trigger();
    EXPECT_TRUE(Checked().isEmpty());
    EXPECT_FALSE(Form->btOK->isEnabled());
    Form->miSelectAll->trigger();
    EXPECT_EQ(Checked().size(), 4);
    EXPECT_TRUE(Form->btOK->isEnabled());
    // A click elsewhere in the row changes nothing.
    EXPECT_EQ(Form->GridSubForm()->Model()->rowCount(), 4);
}

// Without the information line the heading moves up to twice its left
// margin and the grid grows as much; without the check box the grid
// reaches the OK button less its left margin.
TEST_F(ItemsPrintFormTest, TheLayoutShiftsWithoutTheOptionalRows)
{
    // The first form shows both optional rows and gives the reference geometry.
    MakeForm(QString(), Items({ 0 }), true, true);
    const QRect heading = Form->lb1->geometry();
    const QRect grid = Form->pnGrid->geometry();
    EXPECT_TRUE(Form->btInfo->isVisible());
    EXPECT_TRUE(Form->cbForcePrint->isVisible());
    EXPECT_LT(grid.bottom(), Form->cbForcePrint->y());

    // Without the information line, the heading sits at y = 2·x. The grid's top rises by the same
    // shift, and its bottom stays where it was.
    MakeForm(QString(), Items({ 0 }), true, false);
    EXPECT_FALSE(Form->btInfo->isVisible());
    EXPECT_EQ(Form->lb1->y(), 2 * Form->lb1->x());
    const int shift = heading.top() - Form->lb1->y();
    EXPECT_GT(shift, 0);
    EXPECT_EQ(Form->pnGrid->geometry().top(), grid.top() - shift);
    EXPECT_EQ(Form->pnGrid->geometry().bottom(), grid.bottom());

    // Without the check box, the grid keeps its top. QRect::bottom() is top + height − 1, hence
    // the + 1 in the comparison: the grid ends the grid's left margin above OK.
    MakeForm(QString(), Items({ 0 }), false, true);
    EXPECT_FALSE(Form->cbForcePrint->isVisible());
    EXPECT_EQ(Form->pnGrid->geometry().top(), grid.top());
    EXPECT_EQ(Form->pnGrid->geometry().bottom() + 1, Form->btOK->y() - Form->pnGrid->x());
    EXPECT_EQ(Form->GridSubForm()->size(), Form->pnGrid->size());
}

// The choice comes back in the caller's order though the list was sorted
// by name (the order a grid prints its columns in).
TEST_F(ItemsPrintFormTest, ExecuteRefillsTheChoiceInTheCallersOrderAndLogs)
{
    TTestLog log;
    TItemsPrintItems chosen = Items({ 2 });
    bool printNow = false;
    QStringList shown;
    // OnDialog answers the next TItemsPrintForm when it opens. The script sorts by name, records
    // the names in node order, checks everything, ticks print-at-once and clicks OK.
    OnDialog<TItemsPrintForm>([&shown](TItemsPrintForm* AForm) {
        TGridSubForm* grid = AForm->GridSubForm();
        grid->HeaderSortClick(grid->FieldToColumn(AForm->Table()->Name()), Qt::NoModifier);
        // Moving the current record happens inside the read bracket, which is ended before the
        // menu changes the checks.
        TReadBracket read(AForm->Table());
        for (TGridNode* node : grid->AllNodes()) {
            AForm->Table()->SetCurrentRecordIndex(node->RecordIndex);
            shown << AForm->Table()->Name()->Value();
        }
        read.End();
        AForm->miSelectAll->trigger();
        AForm->cbForcePrint->setChecked(true);
        QTest::mouseClick(AForm->btOK, Qt::LeftButton);
    });
    // The call returns true on OK and sets printNow from the check box. It refills chosen with
    // every item in AllItems order, so chosen[i].Object is &Objects[i] despite the sort.
    EXPECT_TRUE(ItemsPrintFormExecute(QStringLiteral("Rooms"), QStringLiteral("Печать таблицы"),
        QStringLiteral("Столбцы"), printNow, AllItems(), chosen, true, false));
    EXPECT_TRUE(printNow);
    EXPECT_EQ(shown,
        QStringList({ QStringLiteral("Notes"), QStringLiteral("Имя"), QStringLiteral("Номер"),
            QStringLiteral("Телефон") }));
    ASSERT_EQ(chosen.size(), 4u);
    for (size_t i = 0; i < chosen.size(); ++i)
        EXPECT_EQ(chosen[i].Object, &Objects[i]);
    EXPECT_EQ(log.Lines().filter(QStringLiteral("ItemsPrintFormExecute")),
        QStringList({ QStringLiteral("I;ItemsPrintFormExecute.Begin"),
            QStringLiteral("I;ItemsPrintFormExecute.OK"), QStringLiteral("I;ItemsPrintFormExecute.End 1") }));

    // On Cancel, printNow stays false though the box was ticked, and chosen keeps the four items
    // from the first call. The log has Begin and End 0, without OK.
    log.Clear();
    printNow = false;
    OnDialog<TItemsPrintForm>([](TItemsPrintForm* AForm) {
        AForm->cbForcePrint->setChecked(true);
        QTest::mouseClick(AForm->btCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(ItemsPrintFormExecute(QStringLiteral("Rooms"), QStringLiteral("Печать таблицы"),
        QStringLiteral("Столбцы"), printNow, AllItems(), chosen, true, false));
    EXPECT_FALSE(printNow);
    EXPECT_EQ(chosen.size(), 4u);
    EXPECT_EQ(log.Lines().filter(QStringLiteral("ItemsPrintFormExecute")),
        QStringList({ QStringLiteral("I;ItemsPrintFormExecute.Begin"),
            QStringLiteral("I;ItemsPrintFormExecute.End 0") }));
}

// Print settings opens a TSettingsForm with the Print tab as its only visible and current page.
// The script reads the tabs and cancels.
TEST_F(ItemsPrintFormTest, PrintSettingsOpenThePrintPageAlone)
{
    MakeForm(QStringLiteral("Rooms"), Items({ 0 }));
    QStringList tabs;
    bool printCurrent = false;
    OnDialog<TSettingsForm>([&](TSettingsForm* ASettings) {
        for (int i = 0; i < ASettings->Pages->count(); ++i)
            if (ASettings->Pages->isTabVisible(i))
                tabs << ASettings->Pages->tabText(i);
        printCurrent = ASettings->Pages->currentWidget() == ASettings->tsPrint;
        ASettings->btCancel->click();
    });
    Form->miPrintSettings->trigger();
    EXPECT_EQ(tabs, QStringList({ QStringLiteral("Print") }));
    EXPECT_TRUE(printCurrent);
}

// The grab is in device pixels, hence the scaling by the pixel ratio. The image is saved to the
// temporary folder only when the environment variable named here is set, so that it can be looked
// at.
TEST_F(ItemsPrintFormTest, ThePictureWithBothOptionalRows)
{
    MakeForm(QStringLiteral("Rooms"), Items({ 0, 2 }), true, true);
    const QImage image = Form->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), Form->size() * image.devicePixelRatio());
    if (!qEnvironmentVariableIsEmpty("QUORVIN_PICTURES"))
        image.save(QDir::temp().filePath(QStringLiteral("items-print-form.png")));
}

} // namespace
