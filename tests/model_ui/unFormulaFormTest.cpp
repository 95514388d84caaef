// The formula editor: validation as the user types (through the deferred
// call's timer, on the test's clock), the close prompt, read-only mode, inserting
// functions and links, the links table, the highlighter's spans and the
// editor's one-line rules.
#include "model/ui/unFormulaForm.h"

#include "common/cuDeferCall.h"
#include "common/cuFormula.h"
#include "common/cuScheduler.h"
#include "common/ui/cuDialogUtils.h"
#include "common/ui/cuInsertFormulaFunctionForm.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "support/TestLog.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A formula offering global values in groups and two plain values.
class TLinkedFormula : public TFormula
{
public:
    void GetAvailableLinks(QStringList& AList) override
    {
        const QChar s(1);
        // Each entry is a name, a caption, then optional group levels, all separated by QChar(1).
        // A and C sit two levels deep, B one level deep and NIGHTS in no group.
        AList << QStringLiteral("GLOBAL.A") + s + QStringLiteral("Value A") + s + QStringLiteral("Общие") + s
                + QStringLiteral("Цены")
              << QStringLiteral("GLOBAL.B") + s + QStringLiteral("Value B") + s + QStringLiteral("Общие")
              << QStringLiteral("GLOBAL.C") + s + QStringLiteral("Value C") + s + QStringLiteral("Общие") + s
                + QStringLiteral("Цены")
              << QStringLiteral("NIGHTS") + s + QStringLiteral("Nights");
    }
};

std::vector<TPostProcTimer*> PendingTimers(QObject* AOwner)
{
    std::vector<TPostProcTimer*> result;
    // Enabled TPostProcTimer children of the form are the deferred validations still waiting.
    for (QObject* t : AOwner->findChildren<QObject*>(Qt::FindDirectChildrenOnly))
        if (auto* p = dynamic_cast<TPostProcTimer*>(t); p && p->Enabled())
            result.push_back(p);
    return result;
}

// Runs AStep on the first modal widget of type T.
template <class T> void OnModal(std::function<void(T*)> AStep)
{
    auto* timer = new QTimer(qApp);
    // Polls every 10 ms; it stops and deletes itself before AStep runs, so a step that opens
    // another modal dialog does not get this timer's ticks.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, AStep] {
        if (auto* form = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            AStep(form);
        }
    });
    timer->start(10);
}

class unFormulaForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Form = std::make_unique<TFormulaForm>();
        Form->SetFormula(&Formula);
        // The hook records each prompt text and answers with Answer; the previous hook is restored
        // in TearDown.
        Before = SetPromptSaveOnExitHook([this](const QString& AMessage) {
            Prompts << AMessage;
            return Answer;
        });
    }
    void TearDown() override
    {
        // The form is destroyed before the hook is restored and before Clock is destroyed, since
        // members go in reverse order.
        Form.reset();
        SetPromptSaveOnExitHook(Before);
    }

    // While installed, deferred timers fire only on Clock.Advance, so validation happens at the
    // times the tests choose.
    TManualScheduler Clock;
    TSchedulerInstaller ClockInstalled { &Clock };
    TLinkedFormula Formula;
    std::unique_ptr<TFormulaForm> Form;
    QStringList Prompts;
    // The tests use 2 to cancel and 6 to save; with 7, the form closes without applying.
    int Answer = 7;
    TPromptSaveOnExitProc Before;
};

} // namespace

TEST_F(unFormulaForm, EmptyFormulaShowsItIsNotSet)
{
    Form->show();
    // An empty text shows the not-set label and does not count as a change.
    EXPECT_EQ(Form->lbCheck->text(), QStringLiteral("Не задана формула"));
    EXPECT_FALSE(Form->Changed());
}

TEST_F(unFormulaForm, ABurstIsValidatedOnceFromItsFirstChange)
{
    Form->show();
    Form->SynEdit->insertPlainText(QStringLiteral("1"));
    // Typing shows "..." and starts one 550 ms deferred validation.
    EXPECT_EQ(Form->lbCheck->text(), QStringLiteral("..."));
    EXPECT_TRUE(Form->Changed());
    std::vector<TPostProcTimer*> timers = PendingTimers(Form.get());
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0]->Interval(), 550);
    // The first change is at 0 and the second at 300. At 300+249=549 nothing is applied yet, and
    // at 550 the timer from the first change fires and validates "1+".
    Clock.Advance(300);
    Form->SynEdit->insertPlainText(QStringLiteral("+"));
    // The second change neither adds a timer nor postpones the pending one.
    ASSERT_EQ(PendingTimers(Form.get()).size(), 1u);
    EXPECT_EQ(PendingTimers(Form.get())[0], timers[0]);
    Clock.Advance(249);
    EXPECT_EQ(Formula.Formula(), QString());
    Clock.Advance(1);
    EXPECT_EQ(Formula.Formula(), QStringLiteral("1+"));
    EXPECT_EQ(Form->lbCheck->text(), Formula.Error());
    EXPECT_FALSE(Formula.Error().isEmpty());
    // A change after the firing starts a new wait; 550 ms later "1+2 " is trimmed to "1+2", and
    // the empty label means no error.
    Form->SynEdit->insertPlainText(QStringLiteral("2 "));
    EXPECT_EQ(Form->lbCheck->text(), QStringLiteral("..."));
    Clock.Advance(550);
    EXPECT_EQ(Formula.Formula(), QStringLiteral("1+2")); // trimmed
    EXPECT_EQ(Form->lbCheck->text(), QString());
}

TEST_F(unFormulaForm, ClosePromptAnswers)
{
    Form->show();
    Form->SynEdit->insertPlainText(QStringLiteral("2*3"));
    Answer = 2; // cancel: stays open
    Form->done(mrCancel);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Prompts, QStringList { QStringLiteral("Сохранить изменения?") });
    Answer = 6; // save: applied
    // Answering save on the same close request applies the text and turns the result into mrOk.
    Form->done(mrCancel);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Form->Applyed());
    EXPECT_EQ(Form->result(), mrOk);
}

TEST_F(unFormulaForm, ReadOnlyNeverPrompts)
{
    // A disabled OK makes the form read-only: closing never prompts and applies nothing.
    Form->btOK->setEnabled(false);
    Form->show();
    Form->SynEdit->insertPlainText(QStringLiteral("1"));
    Form->done(mrCancel);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Prompts.isEmpty());
    EXPECT_FALSE(Form->Applyed());
}

TEST_F(unFormulaForm, CancelKeepsTheLastValidatedText)
{
    TTestLog log;
    Formula.SetFormula(QStringLiteral("1"));
    Answer = 7;
    OnModal<TFormulaForm>([this](TFormulaForm* AForm) {
        EXPECT_EQ(AForm->SynEdit->toPlainText(), QStringLiteral("1"));
        EXPECT_TRUE(AForm->btOK->isEnabled());
        AForm->SynEdit->selectAll();
        AForm->SynEdit->insertPlainText(QStringLiteral("2*3"));
        // "2*3" is validated into Formula; the later "+" never waits out its 550 ms.
        Clock.Advance(550);
        AForm->SynEdit->insertPlainText(QStringLiteral("+"));
        AForm->btCancel->click();
    });
    // Cancel is answered with 7, so the call returns false, yet Formula keeps the validated "2*3".
    EXPECT_FALSE(FormulaFormExecute(QStringLiteral("Formula"), false, &Formula));
    EXPECT_EQ(Formula.Formula(), QStringLiteral("2*3"));
    EXPECT_EQ(Prompts.size(), 1);
    const QStringList lines = log.Lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("FormulaFormExecute.Begin")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("FormulaFormExecute.End 0")));
}

TEST_F(unFormulaForm, OkAppliesTheTrimmedText)
{
    TTestLog log;
    OnModal<TFormulaForm>([](TFormulaForm* AForm) {
        EXPECT_EQ(AForm->windowTitle(), QStringLiteral("Tariff"));
        // Leading space, tab and trailing space are trimmed, leaving "5".
        AForm->SynEdit->insertPlainText(QStringLiteral(" \t5 "));
        AForm->btOK->click();
    });
    EXPECT_TRUE(FormulaFormExecute(QStringLiteral("Tariff"), false, &Formula));
    EXPECT_EQ(Formula.Formula(), QStringLiteral("5"));
    EXPECT_TRUE(log.Lines().last().endsWith(QStringLiteral("FormulaFormExecute.End 1")));
    EXPECT_TRUE(Prompts.isEmpty());
}

TEST_F(unFormulaForm, ReadOnlyExecuteDisablesOk)
{
    bool okEnabled = true;
    OnModal<TFormulaForm>([&okEnabled](TFormulaForm* AForm) {
        okEnabled = AForm->btOK->isEnabled();
        AForm->SynEdit->insertPlainText(QStringLiteral("7"));
        AForm->btCancel->click();
    });
    // The third argument, true, opens read-only, so OK is disabled and typing brings no prompt.
    EXPECT_FALSE(FormulaFormExecute(QStringLiteral("Tariff"), true, &Formula));
    EXPECT_FALSE(okEnabled);
    EXPECT_TRUE(Prompts.isEmpty());
}

TEST_F(unFormulaForm, InsertingFunctions)
{
    Form->show();
    const struct
    {
        const char16_t* Name;
        const char16_t* Text;
        int Caret;
    } cases[] = { { u"СУММАПРОПИСЬЮ", u"СУММАПРОПИСЬЮ()", 14 }, { u"СЕГОДНЯ", u"СЕГОДНЯ", 7 },
        { u"ОСТАТ", u"ОСТАТ(;)", 6 } };
    for (const auto& c : cases) {
        Form->SynEdit->setPlainText(QStringLiteral("x"));
        Form->SynEdit->selectAll(); // the selection is replaced
        const QString name = QString::fromUtf16(c.Name);
        OnModal<TInsertFormulaFunctionForm>([name](TInsertFormulaFunctionForm* APicker) {
            EXPECT_EQ(APicker->windowTitle(), QStringLiteral("Вставка функции"));
            ASSERT_TRUE(APicker->SelectByName(name));
            APicker->btOK->click();
        });
        Form->InsertFunction();
        EXPECT_EQ(Form->SynEdit->toPlainText(), QString::fromUtf16(c.Text));
        EXPECT_EQ(Form->SynEdit->textCursor().position(), c.Caret) << name.toStdString();
    }
}

TEST_F(unFormulaForm, InsertingLinks)
{
    struct TPicked
    {
        QString Caption;
        int MinWidth = 0;
        QStringList Rows; // name / parent name / group
    } picked;
    QString pick;
    TSelectRecordFormExecuteProc before = SelectRecordFormExecuteHook;
    SelectRecordFormExecuteHook
        = [&](const QString& ACaption, TQelTable* ATable, TID& AID, const TQelGridFormData& AData) {
              auto* table = dynamic_cast<TLinksTable*>(ATable);
              EXPECT_NE(table, nullptr);
              picked = { ACaption, AData.MinWidth, {} };
              AID.clear();
              for (int i = 0; i < table->RecordCount(); ++i) {
                  QString parent;
                  const TID parentID = table->ParentID->StringValueAt(i);
                  for (int j = 0; j < table->RecordCount(); ++j)
                      if (table->ID()->ValueAt(j) == parentID)
                          parent = table->Name->StringValueAt(j);
                  const QString name = table->Name->StringValueAt(i);
                  picked.Rows << name + QLatin1Char('/') + parent
                          + (table->IsGroup->ValueAt(i) ? QStringLiteral("/g") : "");
                  if (name == pick)
                      AID = table->ID()->ValueAt(i);
              }
              return !AID.isEmpty();
          };
    Form->show();
    // The hook returns the group's ID as chosen, and the form still inserts nothing.
    pick = QStringLiteral("Цены"); // a group inserts nothing
    Form->InsertLink();
    EXPECT_EQ(Form->SynEdit->toPlainText(), QString());
    EXPECT_EQ(picked.Caption, QStringLiteral("Вставка ссылки на значение"));
    EXPECT_EQ(picked.MinWidth, 780);
    // Groups come first and links are wrapped in braces under their deepest group; NIGHTS has no
    // parent.
    EXPECT_EQ(picked.Rows,
        QStringList({ "Общие//g", "Цены/Общие/g", "{GLOBAL.A}/Цены", "{GLOBAL.B}/Общие", "{GLOBAL.C}/Цены",
            "{NIGHTS}/" }));
    pick = QStringLiteral("{NIGHTS}");
    Form->SynEdit->insertPlainText(QStringLiteral("2*"));
    Form->InsertLink();
    EXPECT_EQ(Form->SynEdit->toPlainText(), QStringLiteral("2*{NIGHTS}"));
    // The caret ends after "2*{NIGHTS}", 2+8 = 10 characters.
    EXPECT_EQ(Form->SynEdit->textCursor().position(), 10);
    SelectRecordFormExecuteHook = before;
}

TEST_F(unFormulaForm, LinksTableShape)
{
    auto table = TQelTable::CreateIndependent<TLinksTable>();
    EXPECT_EQ(table->FieldByName(QStringLiteral("ParentID")), table->ParentID);
    EXPECT_TRUE(table->ParentID->Options().Contains(foHidden));
    EXPECT_TRUE(table->IsGroup->Options().Contains(foHidden));
    EXPECT_EQ(table->Description->Caption(), QStringLiteral("Описание"));
    EXPECT_TRUE(table->Description->Options().Contains(foWidthLongest));
    EXPECT_TRUE(table->Description->Options().Contains(foShowInSelectForm));
    // One link in group G gives two records: the group first (bold, image 186), then the link
    // (image 4) with its caption as description.
    FillLinksTable(table.get(),
        { QStringLiteral("X") + QChar(1) + QStringLiteral("x") + QChar(1) + QStringLiteral("G") });
    ASSERT_EQ(table->RecordCount(), 2);
    table->First();
    EXPECT_TRUE(table->CurrentRecordBold());
    EXPECT_EQ(table->CurrentRecordImageIndex(), 186);
    table->Next();
    EXPECT_FALSE(table->CurrentRecordBold());
    EXPECT_EQ(table->CurrentRecordImageIndex(), 4);
    EXPECT_EQ(table->Description->Value(), QStringLiteral("x"));
}

TEST_F(unFormulaForm, ContextMenuEnabling)
{
    Form->show();
    Form->SynEdit->setPlainText(QStringLiteral("1+2"));
    // Enabling is refreshed only by UpdateMenu; without a selection, cut, copy and delete are off.
    Form->UpdateMenu();
    EXPECT_FALSE(Form->miCut->isEnabled());
    EXPECT_FALSE(Form->miCopy->isEnabled());
    EXPECT_FALSE(Form->miDelete->isEnabled());
    EXPECT_TRUE(Form->miPaste->isEnabled());
    EXPECT_TRUE(Form->miSelectAll->isEnabled());
    Form->miSelectAll->trigger();
    Form->UpdateMenu();
    EXPECT_TRUE(Form->miCut->isEnabled());
    // Delete removes the whole selection, and one undo brings "1+2" back.
    Form->miDelete->trigger();
    EXPECT_EQ(Form->SynEdit->toPlainText(), QString());
    Form->miUndo->trigger();
    EXPECT_EQ(Form->SynEdit->toPlainText(), QStringLiteral("1+2"));
}

TEST_F(unFormulaForm, OneLogicalLine)
{
    Form->show();
    Form->SynEdit->setFocus();
    Form->SynEdit->insertPlainText(QStringLiteral("1"));
    // Neither Return nor Enter adds a line or closes the dialog.
    for (int key : { Qt::Key_Return, Qt::Key_Enter }) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(Form->SynEdit, &press);
    }
    EXPECT_EQ(Form->SynEdit->toPlainText(), QStringLiteral("1"));
    EXPECT_TRUE(Form->isVisible());
    QMimeData data;
    // Each pasted line break becomes one space, CRLF included: "+2\r\n+3\n" appended to "1" gives
    // "1+2 +3 " in a single block.
    data.setText(QStringLiteral("+2\r\n+3\n"));
    Form->SynEdit->insertFromMimeData(&data);
    EXPECT_EQ(Form->SynEdit->toPlainText(), QStringLiteral("1+2 +3 "));
    EXPECT_EQ(Form->SynEdit->document()->blockCount(), 1);
    EXPECT_GT(Form->SynEdit->RightEdgeX(), 0);
    EXPECT_EQ(Form->SynEdit->font().pixelSize(), 13);
    EXPECT_TRUE(Form->SynEdit->font().families().contains(QStringLiteral("Courier New")));
}

TEST(unFormulaFormSpans, Table)
{
    using S = TFormulaSpan;
    const struct
    {
        const char16_t* Text;
        std::vector<TFormulaSpan> Spans;
    } cases[] = {
        { u"ЕСЛИ(1;\"a\")",
            { S { 0, 4, fskIdentifier }, S { 4, 1, fskSymbol }, S { 5, 1, fskNumber }, S { 6, 1, fskSymbol },
                S { 7, 3, fskString }, S { 10, 1, fskSymbol } } },
        { u"{GLOBAL.X}*2.5", { S { 0, 10, fskComment }, S { 10, 1, fskSymbol }, S { 11, 3, fskNumber } } },
        { u"(* note *) x", { S { 0, 10, fskComment }, S { 11, 1, fskIdentifier } } },
        { u"\"open", { S { 0, 5, fskString } } },
        { u"{open", { S { 0, 5, fskComment } } },
        { u"a <> b_1", { S { 0, 1, fskIdentifier }, S { 2, 2, fskSymbol }, S { 5, 3, fskIdentifier } } },
        { u"(1)", { S { 0, 1, fskSymbol }, S { 1, 1, fskNumber }, S { 2, 1, fskSymbol } } },
        { u"", {} },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        EXPECT_EQ(FormulaHighlightSpans(text), c.Spans) << text.toStdString();
    }
}
