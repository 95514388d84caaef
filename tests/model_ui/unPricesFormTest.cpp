// The tariff editor, the rule editor and the compaction prompt on screen
// (offscreen): one smoke per mode, OK and closing, the prompt's countdown
// on its timer driven by hand.
#include "model/ui/unPricesForm.h"
#include "model/ui/unCompoundStartForm.h"
#include "model/ui/unPricesValueItemForm.h"

#include "common/cuFormatSettings.h"
#include "common/cuUiServices.h"
#include "common/ui/cuDialogUtils.h"
#include "controls/baEdits.h"
#include "controls/baUserButtons.h"
#include "engine/unQelCompound.h"
#include "support/ActiveLanguage.h"
#include "support/TestLog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Records every message text the forms show, in order, and answers IDOK at once so that no real
// message box blocks a test; the tests read Texts back with takeFirst or compare the whole list.
class TMessageRecorder : public IMessageBoxService
{
public:
    QStringList Texts;
    // The caption and the flags are ignored; only the text is kept.
    int ShowMessageBox(const QString& text, const QString&, unsigned) override
    {
        Texts << text;
        return IDOK;
    }
};

// Runs the steps, one per timer tick, on the modal dialog of the class T
// once it is the active modal widget.
template <class T> void OnModal(std::vector<std::function<void(T*)>> ASteps)
{
    // The timer is parented to qApp so it outlives this call. The modal dialog starts only after
    // OnModal returns and the test calls the form's Execute function, so the timer polls every 10
    // ms until the dialog is up.
    auto* timer = new QTimer(qApp);
    // The steps and the index of the next step live in shared pointers, so every copy of the
    // lambda sees and advances the same state from tick to tick.
    auto steps = std::make_shared<std::vector<std::function<void(T*)>>>(std::move(ASteps));
    auto next = std::make_shared<size_t>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, steps, next]() {
        // A tick with no active modal widget, or with one of another class, does nothing, so the
        // timer keeps polling until the wanted dialog appears.
        auto* form = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!form)
            return;
        // Each tick runs at most one step. A step that closes the dialog therefore ends the run,
        // and a following step would wait for the next dialog of the class T.
        if (*next < steps->size())
            (*steps)[(*next)++](form);
        // After the last step the timer stops and deletes itself through deleteLater, since it is
        // still inside its own timeout signal. With an empty step list, the first tick that finds
        // the dialog only stops the timer.
        if (*next >= steps->size()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// section(';', 1) keeps everything after the first semicolon, so a logged line
// "x;PricesForm.Initialize.End" matches "PricesForm.Initialize.End" even if the text holds more
// semicolons.
bool Logged(const TTestLog& ALog, const QString& AText)
{
    for (const QString& line : ALog.Lines())
        if (line.section(u';', 1) == AText)
            return true;
    return false;
}

class PricesFormsTest : public ::testing::Test
{
protected:
    // Every test sees a comma as the decimal separator, and its message boxes go to Messages. The
    // service that was installed before is kept so TearDown can put it back.
    void SetUp() override
    {
        TFormatSettings settings;
        settings.DecimalSeparator = QLatin1Char(',');
        SetFormatSettings(settings);
        Before = SetMessageBoxService(&Messages);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. ResetCompoundHooks also undoes InstallCompoundStartForm,
        // which one test calls.
        SetMessageBoxService(Before);
        ResetFormatSettings();
        ResetCompoundHooks();
    }

    TMessageRecorder Messages;
    IMessageBoxService* Before = nullptr;
    // The tests check this log with Logged after a form has run.
    TTestLog Log;
};

} // namespace

TEST_F(PricesFormsTest, RuleEditorByMode)
{
    // For each mode, which optional panels of the rule editor should be visible.
    struct Case
    {
        TPriceFieldMode Mode;
        bool WeekDays, PieceIndex, Hours;
    };
    const Case cases[] = { { pfmDays, true, true, false }, { pfmHours, true, false, true },
        { pfmThings, false, false, false }, { pfmMonths, false, false, false } };
    for (const Case& c : cases) {
        TOwnedPtr<TPricesTableValueItem> rule = New<TPricesTableValueItem>();
        // The first OK is clicked with no value. If the form is still visible afterwards, it
        // refused to close.
        bool firstOkRefused = false;
        OnModal<TPricesValueItemForm>({ [&](TPricesValueItemForm* f) {
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Правка значения"));
            EXPECT_EQ(f->pnWeekDays->isVisibleTo(f), c.WeekDays);
            EXPECT_EQ(f->pnPieceIndex->isVisibleTo(f), c.PieceIndex);
            EXPECT_EQ(f->pnHours->isVisibleTo(f), c.Hours);
            EXPECT_TRUE(f->pnMoreThanPieces->isVisibleTo(f));
            EXPECT_TRUE(f->rbAllPieces->isChecked());
            EXPECT_FALSE(f->pnCustom->isVisibleTo(f));
            // The hour combo box is filled with 24 entries only in hours mode and is left empty
            // otherwise.
            EXPECT_EQ(f->cbFromHour->count(), c.Hours ? 24 : 0);
            EXPECT_EQ(f->cbFromHour->maxVisibleItems(), 16);
            EXPECT_EQ(f->edValue->font().pointSize(), f->font().pointSize() + 1);
            EXPECT_EQ(f->cbValueMode->itemText(1), QStringLiteral("% от значения"));
            // No value yet: refused, the value edit focused.
            f->btOK->click();
            firstOkRefused = f->isVisible();
            f->edValue->setText(QStringLiteral("150"));
            f->edMoreThanPieces->SetText(QStringLiteral("3"));
            // Picks "next pieces only". Together with 3 pieces and the value 150, this is what the
            // checks after Execute read back from rule.
            f->rbNextPieces->setChecked(true);
            f->btOK->click();
        } });
        EXPECT_TRUE(PricesValueItemFormExecute(QStringLiteral("Правка значения"), c.Mode, rule.get()));
        EXPECT_TRUE(firstOkRefused);
        // Each pass adds exactly one message, and takeFirst removes it, so every case starts with
        // an empty list.
        EXPECT_EQ(
            Messages.Texts.takeFirst(), QStringLiteral("Значение нужно задать.")); // shown with a full stop
        EXPECT_EQ(rule->Pieces, 3);
        EXPECT_TRUE(rule->NextPiecesOnly);
        EXPECT_DOUBLE_EQ(rule->Value.NumericValue(), 150);
    }
    EXPECT_TRUE(Logged(Log, QStringLiteral("PricesValueItemFormExecute Правка значения")));

    // A formula rule: the formula panel only; Cancel writes nothing.
    TOwnedPtr<TPricesTableValueItem> rule = New<TPricesTableValueItem>();
    // A formula rule shows the formula panel in place of the value panel.
    rule->Kind = pikCustom;
    OnModal<TPricesValueItemForm>({ [](TPricesValueItemForm* f) {
        EXPECT_TRUE(f->pnCustom->isVisibleTo(f));
        EXPECT_FALSE(f->pnValue->isVisibleTo(f));
        EXPECT_EQ(f->ceFormula->font().family(), QStringLiteral("Courier New"));
        f->ceFormula->SetText(QStringLiteral("1"));
        f->btCancel->click();
    } });
    // Cancel makes Execute return false. The formula typed in the editor is not written to rule,
    // so Formula stays empty.
    EXPECT_FALSE(PricesValueItemFormExecute(QStringLiteral("Добавление значения"), pfmDays, rule.get()));
    EXPECT_TRUE(rule->Formula.isEmpty());
}

TEST_F(PricesFormsTest, TariffEditorByMode)
{
    struct Case
    {
        TPriceFieldMode Mode;
        const char* FirstItem;
        bool WeekDaysItem;
    };
    // FirstItem is the mode-dependent text of the first entry in the add menu. WeekDaysItem says
    // whether the third entry is visible, which holds for days and months only.
    const Case cases[] = { { pfmDays, "Если в заказе N или более дней...", true },
        { pfmHours, "Если в заказе N или более часов...", false },
        { pfmThings, "Если в заказе N или более единиц...", false },
        { pfmMonths, "Если в заказе N или более месяцев...", true } };
    for (const Case& c : cases) {
        // Two periods: one from 1 January with no conditions, and one from 1 March with a single
        // condition item. Since the last period has no end, its list entry ends with ∞.
        TPricePacket packet { { EncodeDate(2024, 1, 1), QStringLiteral("<Prices Value=\"1000\"/>") },
            { EncodeDate(2024, 3, 1),
                QStringLiteral("<Prices Value=\"1200\"><Item Kind=\"1\" Days=\"2\" Value=\"5\" "
                               "ValueIsPercent=\"1\"/></Prices>") } };
        QString summary = QStringLiteral("old");
        OnModal<TPricesForm>({ [&](TPricesForm* f) {
            EXPECT_EQ(f->lbxPeriods->count(), 2);
            EXPECT_TRUE(f->lbxPeriods->item(1)->text().endsWith(QStringLiteral("∞")));
            EXPECT_EQ(f->pmAddValueItem->actions().at(0)->text(), QString::fromUtf8(c.FirstItem));
            EXPECT_EQ(f->pmAddValueItem->actions().at(2)->isVisible(), c.WeekDaysItem);
            EXPECT_EQ(f->pmAddValueItem->actions().at(3)->text(), QStringLiteral("Другие условия..."));
            EXPECT_TRUE(f->pn1->isVisible());
            // Disabled because foNoWeeksForPrice is passed. The "%" suffix checked below comes
            // from foPriceIsPercent.
            EXPECT_FALSE(f->cbWeek->isEnabled()); // foNoWeeksForPrice
            EXPECT_EQ(f->lbSuffixF->text(), QStringLiteral("%"));
            EXPECT_EQ(f->btMore->toolTip(), QStringLiteral("Дополнительные возможности"));
            // The second period has one condition item, so its item list is shown and btMoreParams
            // is hidden. The first period has none, so btMoreParams shows until it is clicked.
            f->lbxPeriods->setCurrentRow(1);
            EXPECT_TRUE(f->lbxItems->isVisible());
            EXPECT_FALSE(f->btMoreParams->isVisible());
            EXPECT_EQ(f->lbxItems->count(), 1);
            EXPECT_EQ(f->edValueF->text(), QStringLiteral("1200"));
            f->lbxPeriods->setCurrentRow(0);
            // The first period runs up to the day before the next one starts: 1 March 2024 minus
            // one day gives 29 February, as 2024 is a leap year.
            EXPECT_EQ(
                f->lb1->text(), QStringLiteral("Значение на период с 1 января 2024 по 29 февраля 2024"));
            EXPECT_TRUE(f->btMoreParams->isVisible());
            EXPECT_FALSE(f->lbxItems->isVisible());
            f->btMoreParams->Click();
            EXPECT_TRUE(f->lbxItems->isVisible());
            // The click appends "5" to the existing "1000", giving the "10005" that OK writes back
            // into the first period's XML.
            QTest::keyClicks(f->edValueF, QStringLiteral("5"));
            EXPECT_TRUE(f->Model().Changed());
            f->btOK->click();
        } });
        EXPECT_TRUE(PricesFormExecuteEx(QStringLiteral("Тариф"), c.Mode,
            { foPriceIsPercent, foNoWeeksForPrice, foPriceSpecialConditions }, summary, packet, false));
        // OK replaces the incoming "old" summary with the form's own summary text.
        EXPECT_EQ(summary, QStringLiteral("**"));
        ASSERT_EQ(packet.size(), 2u);
        EXPECT_EQ(packet[0].PeriodValues, QStringLiteral("<Prices Value=\"10005\"/>"));
    }
    EXPECT_TRUE(Logged(Log, QStringLiteral("PricesFormExecuteEx.End 1")));
    EXPECT_TRUE(Logged(Log, QStringLiteral("PricesForm.Initialize.End")));
}

TEST_F(PricesFormsTest, ANewTariffNeedsAValueAndClosesUnchanged)
{
    // An empty packet gets one default period from 1 January 2010 with no end, and the value edit
    // gets the focus.
    TPricePacket packet;
    QString summary;
    bool stayed = false;
    OnModal<TPricesForm>({ [&](TPricesForm* f) {
        EXPECT_EQ(f->lbxPeriods->count(), 1);
        EXPECT_EQ(f->lbxPeriods->item(0)->text(), QStringLiteral("1 января 2010  –  ∞"));
        EXPECT_EQ(f->focusWidget(), f->edValueF);
        EXPECT_FALSE(f->btMoreParams->isVisible()); // no special conditions
        f->btOK->click();
        // OK without a value shows the message and leaves the form open.
        stayed = f->isVisible();
        // Nothing was changed: Cancel closes without asking.
        f->btCancel->click();
    } });
    EXPECT_FALSE(PricesFormExecuteEx(QStringLiteral("Тариф"), pfmDays, {}, summary, packet, false));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(Messages.Texts, QStringList({ QStringLiteral("Значение нужно задать.") }));
    EXPECT_TRUE(packet.empty());
    EXPECT_TRUE(Logged(Log, QStringLiteral("PricesFormExecuteEx.End 0")));
}

TEST_F(PricesFormsTest, ClosingAfterChangesAsks)
{
    QStringList asked;
    // The hook is called once for each Cancel after a change. The previous hook is kept so it can
    // be restored after the run.
    TPromptSaveOnExitProc before = SetPromptSaveOnExitHook([&asked](const QString& AMessage) {
        asked << AMessage;
        return asked.size() == 1 ? 2 : 7; // stay, then do not save
    });
    TPricePacket packet { { EncodeDate(2024, 1, 1), QStringLiteral("<Prices Value=\"1\"/>") } };
    QString summary;
    bool stayed = false;
    OnModal<TPricesForm>({ [&](TPricesForm* f) {
        // Delete removes the only period. The value panel then hides, and the form counts as
        // changed.
        QTest::keyClick(f->lbxPeriods, Qt::Key_Delete);
        EXPECT_EQ(f->lbxPeriods->count(), 0);
        EXPECT_FALSE(f->pn1->isVisible());
        // The first Cancel asks, and its answer keeps the form open. The second Cancel asks again,
        // and its answer closes the form without saving.
        f->btCancel->click();
        stayed = f->isVisible();
        f->btCancel->click();
    } });
    EXPECT_FALSE(PricesFormExecuteEx(QStringLiteral("Тариф"), pfmDays, {}, summary, packet, false));
    SetPromptSaveOnExitHook(before);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(asked.size(), 2);
    // Closing without saving leaves the caller's packet with its one period, even though the
    // period was deleted in the form.
    EXPECT_EQ(packet.size(), 1u);

    // Read-only: OK disabled, closing never asks.
    OnModal<TPricesForm>({ [&](TPricesForm* f) {
        EXPECT_FALSE(f->btOK->isEnabled());
        QTest::keyClicks(f->edValueF, QStringLiteral("2"));
        f->btCancel->click();
    } });
    // Opened read-only (last argument true): OK is disabled, and Cancel closes without asking even
    // after typing, so asked stays at 2.
    EXPECT_FALSE(PricesFormExecuteEx(QStringLiteral("Тариф"), pfmDays, {}, summary, packet, true));
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(PricesFormsTest, CompoundPromptCountsDownAndConfirms)
{
    bool force = false, accept = true;
    QStringList captions;
    OnModal<TCompoundStartForm>({ [&](TCompoundStartForm* f) {
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Обслуживание базы данных"));
        EXPECT_EQ(f->size(), QSize(473, 265));
        EXPECT_EQ(f->btOK->geometry(), QRect(144, 232, 89, 25));
        EXPECT_EQ(f->btCancel->text(), QStringLiteral("Не сейчас"));
        EXPECT_TRUE(f->tm1->isActive());
        EXPECT_EQ(f->tm1->interval(), 1000);
        EXPECT_FALSE(f->cbForceSaveAllDataFiles->isVisible());
        // The timer is driven by hand from here.
        f->tm1->stop();
        captions << f->btOK->text();
        // The caption starts at "OK (60)" and drops by one per Tick. After 60 ticks it reads "OK
        // (0)", which gives 61 captions with the form still open.
        for (int i = 0; i < 60 && f->isVisible(); ++i) {
            f->Countdown().Tick();
            captions << f->btOK->text();
        }
        EXPECT_TRUE(f->isVisible());
        // The 61st tick takes the count below zero, which accepts the form, so Execute returns
        // true.
        f->Countdown().Tick(); // below 0: OK
    } });
    EXPECT_TRUE(CompoundStartFormExecute(true, force, accept));
    ASSERT_EQ(captions.size(), 61);
    EXPECT_EQ(captions.first(), QStringLiteral("OK (60)"));
    EXPECT_EQ(captions.last(), QStringLiteral("OK (0)"));
    // force stays false and accept keeps the true it was passed, since no check box was touched.
    EXPECT_FALSE(force);
    EXPECT_TRUE(accept);
    EXPECT_TRUE(Logged(Log, QStringLiteral("CompoundStartFormExecute")));
}

// Each option of "More" shows its whole text in either language: a check
// box its box and one line of text, the wrapped one its lines within its
// height.
TEST_F(PricesFormsTest, CompoundPromptOptionsFitInEitherLanguage)
{
    // The whole layout check is repeated with the active language switched to each of the two
    // languages for the scope of one pass.
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        SCOPED_TRACE(language);
        const TActiveLanguage active(language);
        TCompoundStartForm form;
        // The countdown is stopped so it cannot close the form while it is being measured.
        form.StopCountdown();
        form.show();
        form.btMoreClick();
        // Lets the layout settle after the options appear, before any size is read.
        QCoreApplication::processEvents();
        for (QCheckBox* box : { form.cbForceSaveAllDataFiles, form.cbAcceptFutureTransactions }) {
            SCOPED_TRACE(box->text().toStdString());
            ASSERT_TRUE(box->isVisible());
            // The indicator, its gap and the text, as the style lays them out.
            QStyleOptionButton option;
            option.initFrom(box);
            // Indicator width plus label spacing, as the style reports them. Added to the text's
            // advance, this must fit within the box's width.
            const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box)
                + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
            EXPECT_LE(indicator + box->fontMetrics().horizontalAdvance(box->text()), box->width());
            EXPECT_LE(box->sizeHint().width(), box->width());
            EXPECT_LE(box->geometry().right(), form.width());
        }
        // The wrapped option's text is a QLabel child. If its height for the current width fits
        // its actual height, all of its lines are shown.
        auto* wrapped = form.cbKeepLastTransactions->findChild<QLabel*>();
        ASSERT_NE(wrapped, nullptr);
        EXPECT_LE(wrapped->heightForWidth(wrapped->width()), wrapped->height())
            << wrapped->text().toStdString();
        EXPECT_LE(form.cbKeepLastTransactions->geometry().right(), form.width());
        // A picture of each pass is saved next to the executable, named by the language number.
        EXPECT_TRUE(
            form.grab().save(QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral("compaction-prompt-%1.png").arg(language))));
    }
}

TEST_F(PricesFormsTest, CompoundPromptStopsOnAttention)
{
    bool force = false, accept = false;
    OnModal<TCompoundStartForm>({ [&](TCompoundStartForm* f) {
        // Clicking the label stops the countdown for good: the timer is no longer active, the
        // caption loses its count, and a later Tick changes nothing.
        QTest::mouseClick(f->lb3, Qt::LeftButton);
        EXPECT_FALSE(f->tm1->isActive());
        EXPECT_EQ(f->btOK->text(), QStringLiteral("OK"));
        f->Countdown().Tick(); // stopped for good
        EXPECT_EQ(f->btOK->text(), QStringLiteral("OK"));
        // btMore hides itself and reveals the three options. With true as the first argument of
        // Execute, the keep-last option stays disabled.
        f->btMore->Click();
        EXPECT_FALSE(f->btMore->isVisible());
        EXPECT_TRUE(f->cbForceSaveAllDataFiles->isVisible());
        EXPECT_TRUE(f->cbAcceptFutureTransactions->isVisible());
        EXPECT_TRUE(f->cbKeepLastTransactions->isVisible());
        EXPECT_FALSE(f->cbKeepLastTransactions->isEnabled());
        f->cbForceSaveAllDataFiles->setChecked(true);
        f->cbAcceptFutureTransactions->setChecked(true);
        // Cancel returns false and leaves force and accept as passed, even though both boxes were
        // checked.
        f->btCancel->click();
    } });
    EXPECT_FALSE(CompoundStartFormExecute(true, force, accept));
    EXPECT_FALSE(force);
    EXPECT_FALSE(accept);

    OnModal<TCompoundStartForm>({ [&](TCompoundStartForm* f) {
        EXPECT_TRUE(f->cbKeepLastTransactions->isEnabled());
        EXPECT_TRUE(f->cbAcceptFutureTransactions->isChecked());
        f->cbForceSaveAllDataFiles->setChecked(true);
        f->btOK->click();
    } });
    // accept is set to true before the call, and the form starts with that box checked. OK then
    // writes back true for both values. With false as the first argument, the keep-last option is
    // enabled.
    accept = true;
    EXPECT_TRUE(CompoundStartFormExecute(false, force, accept));
    EXPECT_TRUE(force);
    EXPECT_TRUE(accept);

    // Installed into the compaction's hooks.
    InstallCompoundStartForm();
    OnModal<TCompoundStartForm>({ [](TCompoundStartForm* f) { f->btCancel->click(); } });
    bool hookForce = false, hookAccept = false;
    EXPECT_FALSE(CompoundHooks().CompoundStartFormExecute(true, hookForce, hookAccept));
}
