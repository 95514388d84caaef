// The date dialog: OK with the date unchanged, Cancel, an invalid date kept
// open with its error shown, and the log lines.
#include "model/ui/unDateForm.h"

#include "common/cuFormatSettings.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "controls/baEdits.h"
#include "support/TestLog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

class TMessageRecorder : public IMessageBoxService
{
public:
    QStringList Texts;
    // Records the text instead of showing a box and answers IDOK, so an error message does not
    // block the test.
    int ShowMessageBox(const QString& text, const QString&, unsigned) override
    {
        Texts << text;
        return IDOK;
    }
};

// Runs the steps, one per timer tick, on the date form once it is modal.
void OnModalDateForm(std::vector<std::function<void(TDateForm*)>> ASteps)
{
    // Parented to qApp so it outlives this function; the steps and the step index are held in
    // shared pointers because the connected lambda is copied.
    auto* timer = new QTimer(qApp);
    auto steps = std::make_shared<std::vector<std::function<void(TDateForm*)>>>(std::move(ASteps));
    auto next = std::make_shared<size_t>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, steps, next]() {
        // Ticks before the form is modal do nothing. Each later tick runs one step, so a step that
        // leaves the dialog open lets the next step run on a following tick.
        auto* form = qobject_cast<TDateForm*>(QApplication::activeModalWidget());
        if (!form)
            return;
        if (*next < steps->size())
            (*steps)[(*next)++](form);
        // After the last step the timer stops and deletes itself.
        if (*next >= steps->size()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

class unDateForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TFormatSettings settings;
        // Fixes the short date format, so 5 March 2024 is shown as "05.03.2024".
        settings.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
        SetFormatSettings(settings);
        // The previous service is kept so that TearDown can restore it.
        Before = SetMessageBoxService(&Messages);
    }
    void TearDown() override
    {
        SetMessageBoxService(Before);
        ResetFormatSettings();
    }

    TMessageRecorder Messages;
    IMessageBoxService* Before = nullptr;
    TTestLog Log;
};

const TDateTime March5 = QDateToDateTime(QDate(2024, 3, 5));

} // namespace

TEST_F(unDateForm, OkWithTheDateUnchanged)
{
    TDateTime date = March5;
    QString shown;
    QString label;
    // The step runs inside DateFormExecute's modal loop; what it captures is checked after the
    // call returns.
    OnModalDateForm({ [&](TDateForm* f) {
        shown = f->ceDate->Text();
        label = f->lb1->text();
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Period"));
        EXPECT_EQ(f->ceDate->EditMask(), QStringLiteral("!00\\.00\\.0000;1;_"));
        EXPECT_EQ(f->size(), QSize(361, 298));
        EXPECT_EQ(f->btOK->geometry(), QRect(88, 264, 89, 25));
        EXPECT_TRUE(f->btOK->isDefault());
        f->btOK->click();
    } });
    EXPECT_TRUE(DateFormExecute(QStringLiteral("Period"), QStringLiteral("Pick a day"), date));
    EXPECT_EQ(shown, QStringLiteral("05.03.2024"));
    EXPECT_EQ(label, QStringLiteral("Pick a day"));
    EXPECT_EQ(date, March5);
    const QStringList lines = Log.Lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("DateFormExecute.Begin")));
    // The end line carries the result, 1, and the date as returned.
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("DateFormExecute.End 1 05.03.2024")))
        << lines.last().toStdString();
}

TEST_F(unDateForm, CancelLeavesTheDate)
{
    TDateTime date = March5;
    OnModalDateForm({ [](TDateForm* f) {
        f->ceDate->SetText(QStringLiteral("06.03.2024"));
        f->btCancel->click();
    } });
    // A changed text followed by Cancel returns false, and the date stays 5 March.
    EXPECT_FALSE(DateFormExecute(QStringLiteral("Period"), QString(), date));
    EXPECT_EQ(date, March5);
    EXPECT_TRUE(Log.Lines().last().endsWith(QStringLiteral("DateFormExecute.End 0 05.03.2024")));
}

TEST_F(unDateForm, InvalidDateKeepsTheDialogOpen)
{
    TDateTime date = March5;
    bool stillOpen = false;
    // 31.02.2024 is refused with one message naming the text, and the dialog stays open. The
    // second tick then enters 29.02.2024, a valid leap day.
    OnModalDateForm({ [](TDateForm* f) {
                         f->ceDate->SetText(QStringLiteral("31.02.2024"));
                         f->btOK->click();
                     },
        [&](TDateForm* f) {
            stillOpen = f->isVisible();
            f->ceDate->SetText(QStringLiteral("29.02.2024"));
            f->btOK->click();
        } });
    EXPECT_TRUE(DateFormExecute(QStringLiteral("Period"), QString(), date));
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].contains(QStringLiteral("31.02.2024"))) << Messages.Texts[0].toStdString();
    EXPECT_EQ(date, QDateToDateTime(QDate(2024, 2, 29)));
    EXPECT_TRUE(Log.Lines().last().endsWith(QStringLiteral("DateFormExecute.End 1 29.02.2024")));
}
