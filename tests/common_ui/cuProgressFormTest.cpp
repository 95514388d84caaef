// The progress window driven by TProgress, offscreen, with a clock whose
// tick count the test moves.
#include "common/ui/cuProgressForm.h"

#include "common/cuDateUtils.h"
#include "common/cuDeferCall.h"
#include "common/cuLocalization.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Now is fixed. The tick count changes only through Advance, so the 200 ms and 50 ms thresholds
// are reached exactly and never by real time.
class TFakeClock final : public IClockProvider
{
public:
    TDateTime Now() override { return 45000.0; }
    int64_t TickCount() override { return Tick; }
    int64_t Tick = 1000000;
};

struct TShownBox
{
    QString Text;
    QString Caption;
    unsigned Flags = 0;
};

// Records each box's text, caption and flags, and answers IDOK without showing anything.
class TRecordingMessageBox final : public IMessageBoxService
{
public:
    int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) override
    {
        Shown.push_back({ text, caption, flags });
        return IDOK;
    }
    std::vector<TShownBox> Shown;
};

class ProgressFormTest : public ::testing::Test
{
protected:
    // Installs the fake clock and the box recorder before the progress window is installed.
    void SetUp() override
    {
        SetClockProvider(&FClock);
        FSavedBox = SetMessageBoxService(&FBoxes);
        InstallProgressWindow();
    }
    // Hides every nested run left open, for example by a failed assertion, before the window
    // factory and services are removed, so the next test starts with no run.
    void TearDown() override
    {
        while (TProgress::Visible())
            TProgress::Hide();
        SetProgressWindowFactory(nullptr);
        SetMessageBoxService(FSavedBox);
        SetClockProvider(nullptr);
    }

    // Null both when no run is open and when the run has not created its window yet; the tests use
    // this to see whether the window has appeared.
    TProgressForm* Form() const
    {
        const TProgressData* data = TProgress::Data();
        return data ? dynamic_cast<TProgressForm*>(data->Form.get()) : nullptr;
    }
    void Advance(int ms) { FClock.Tick += ms; }

    TFakeClock FClock;
    TRecordingMessageBox FBoxes;
    IMessageBoxService* FSavedBox = nullptr;
};

} // namespace

TEST_F(ProgressFormTest, NoWindowBefore200MsOrAbove30Percent)
{
    TProgress::Show(QStringLiteral("Loading"));
    Advance(199);
    TProgress::SetProgress(0, 100);
    EXPECT_EQ(Form(), nullptr) << "before 200 ms";
    Advance(1);
    TProgress::SetProgress(31, 100); // 32 %
    EXPECT_EQ(Form(), nullptr) << "above 30 %";
    TProgress::SetProgress(9, 100); // 10 %, but not a multiple of 4
    EXPECT_EQ(Form(), nullptr) << "position not a multiple of 4";
    // At 200 ms, position 28 is a multiple of 4 and gives 29 % (at most 30 %), so this report is
    // the first that creates the window.
    TProgress::SetProgress(28, 100); // 29 %
    ASSERT_NE(Form(), nullptr);
    EXPECT_TRUE(Form()->isVisible());
    EXPECT_EQ(Form()->windowTitle(), QStringLiteral("Loading"));
    EXPECT_EQ(Form()->Label()->text(), QStringLiteral("29%"));
    EXPECT_FALSE(Form()->ProgressBar()->isHidden());
    EXPECT_EQ(Form()->ProgressBar()->maximum(), 100);
    EXPECT_EQ(Form()->ProgressBar()->value(), 29);

    TProgress::SetProgress(QStringLiteral("Room 12"), 50, 100);
    EXPECT_EQ(Form()->Label()->text(), QStringLiteral("Room 12"));
    EXPECT_EQ(Form()->ProgressBar()->value(), 51);
    // Nothing for a zero maximum or a position at the maximum.
    TProgress::SetProgress(QStringLiteral("x"), 0, 0);
    TProgress::SetProgress(QStringLiteral("x"), 100, 100);
    EXPECT_EQ(Form()->Label()->text(), QStringLiteral("Room 12"));
    TProgress::Hide();
    EXPECT_FALSE(TProgress::Visible());
    EXPECT_TRUE(FBoxes.Shown.empty());
}

TEST_F(ProgressFormTest, AQuickOperationNeverShowsAWindow)
{
    // The clock never moves, so 200 ms never pass. Every report comes too early, and no window is
    // made for the whole loop.
    TProgress::Show();
    for (int i = 0; i < 100; ++i) {
        TProgress::SetProgress(i, 100);
        EXPECT_TRUE(TProgress::Ping());
    }
    EXPECT_EQ(Form(), nullptr);
    TProgress::Hide();
}

TEST_F(ProgressFormTest, ShowImmediatelyLiftsThe30PercentLimitButStillWaits)
{
    // At 0 ms the window must still wait. After 200 ms, position 49 (50 %) shows it even though
    // that is above 30 %.
    TProgress::Show(QString(), { poShowImmediately });
    TProgress::SetProgress(49, 100);
    EXPECT_EQ(Form(), nullptr);
    Advance(200);
    TProgress::SetProgress(49, 100);
    ASSERT_NE(Form(), nullptr);
    EXPECT_EQ(Form()->Label()->text(), QStringLiteral("50%"));
}

TEST_F(ProgressFormTest, TextOnlyProgressShowsTheWindowAtOnce)
{
    // A report with text and no numbers creates the window at once, with no clock advance.
    TProgress::Show(QStringLiteral("Import"));
    TProgress::SetProgress(QStringLiteral("Reading the file"));
    ASSERT_NE(Form(), nullptr);
    EXPECT_TRUE(Form()->isVisible());
    EXPECT_TRUE(Form()->ProgressBar()->isHidden());
    EXPECT_EQ(Form()->Label()->text(), QStringLiteral("Reading the file"));
    // The label spans 16 to 288 in the 304-wide form and fills the full height while the bar is
    // hidden.
    EXPECT_EQ(Form()->Label()->geometry(), QRect(16, 0, 272, 107));

    TProgress::SetProgress(QStringLiteral("Step"), 0, 10);
    EXPECT_FALSE(Form()->ProgressBar()->isHidden());
    // With numbers the label shrinks to 79 pixels. The bar sits at y 68 with height 19, ending at
    // 87 inside the 107-pixel form.
    EXPECT_EQ(Form()->Label()->geometry(), QRect(16, 0, 272, 79));
    EXPECT_EQ(Form()->ProgressBar()->geometry(), QRect(22, 68, 260, 19));
    EXPECT_EQ(Form()->size(), QSize(304, 107));
}

TEST_F(ProgressFormTest, EscCancelsOnlyWhenAllowed)
{
    struct Case
    {
        const char* name;
        TProgressOptions options;
        bool cancels;
        bool informs;
    };
    // Only poAllowCancel lets Esc cancel. poNoInformCancelled then suppresses the single warning
    // box that Hide would otherwise show.
    const Case cases[] = {
        { "not allowed", {}, false, false },
        { "allowed", { poAllowCancel }, true, true },
        { "allowed, not informed", { poAllowCancel, poNoInformCancelled }, true, false },
    };
    for (const Case& c : cases) {
        FBoxes.Shown.clear();
        TProgress::Show(QStringLiteral("Work"), c.options);
        TProgress::SetProgress(QStringLiteral("Working"));
        ASSERT_NE(Form(), nullptr) << c.name;
        QTest::keyClick(Form(), Qt::Key_Escape);
        EXPECT_EQ(TProgress::Ping(), !c.cancels) << c.name;
        EXPECT_EQ(TProgress::Cancelled(), c.cancels) << c.name;
        TProgress::Hide();
        EXPECT_EQ(TProgress::Cancelled(), c.cancels) << c.name << ": stays set after Hide";
        // The box is shown once, at Hide, not when Esc is pressed.
        ASSERT_EQ(FBoxes.Shown.size(), c.informs ? 1u : 0u) << c.name;
        if (c.informs) {
            // The texts are accepted in either interface language, because this test does not set
            // the active language.
            EXPECT_TRUE(FBoxes.Shown[0].Text == QStringLiteral("Operation cancelled.")
                || FBoxes.Shown[0].Text == QStringLiteral("Выполнение прервано."))
                << FBoxes.Shown[0].Text.toStdString();
            EXPECT_TRUE(FBoxes.Shown[0].Caption == QStringLiteral("Warning")
                || FBoxes.Shown[0].Caption == QStringLiteral("Внимание"));
            EXPECT_EQ(FBoxes.Shown[0].Flags, 0x30u);
        }
    }
    // The cancelled flag outlives Hide and is cleared only by the next Show.
    TProgress::Show();
    EXPECT_FALSE(TProgress::Cancelled()) << "cleared by the next Show";
    TProgress::Hide();
}

TEST_F(ProgressFormTest, ClosingTheWindowCancelsOnlyWhenAllowed)
{
    // When cancelling is allowed, closing the window cancels the run and the window hides.
    // Otherwise the close is refused and the window stays visible.
    for (bool allowed : { false, true }) {
        TProgress::Show(QString(),
            allowed ? TProgressOptions { poAllowCancel, poNoInformCancelled } : TProgressOptions {});
        TProgress::SetProgress(QStringLiteral("Working"));
        ASSERT_NE(Form(), nullptr);
        Form()->close();
        EXPECT_EQ(TProgress::Ping(), !allowed);
        EXPECT_EQ(Form()->isVisible(), !allowed);
        TProgress::Hide();
    }
}

TEST_F(ProgressFormTest, OtherWindowsAreDisabledWhileShownAndRestoredAfter)
{
    QWidget main;
    main.show();
    QApplication::setActiveWindow(&main);
    // Each Show raises BusyCount by one and each Hide lowers it, so the counts are compared with
    // the value before the run.
    const int busy = BusyCount();
    TProgress::Show(QStringLiteral("Compacting"));
    EXPECT_EQ(BusyCount(), busy + 1);
    TProgress::SetProgress(QStringLiteral("Working"));
    ASSERT_NE(Form(), nullptr);
    EXPECT_FALSE(main.isEnabled());
    ASSERT_NE(Form()->windowHandle(), nullptr);
    // The window is made transient for the active window, the same one that is disabled during the
    // run.
    EXPECT_EQ(Form()->windowHandle()->transientParent(), main.windowHandle());
    TProgress::Hide();
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(BusyCount(), busy);
}

TEST_F(ProgressFormTest, TheOwnerMayCloseBeforeTheRunEnds)
{
    auto main = std::make_unique<QWidget>();
    main->show();
    QApplication::setActiveWindow(main.get());
    TProgress::Show(QStringLiteral("Printing"));
    TProgress::SetProgress(QStringLiteral("Working"));
    ASSERT_NE(Form(), nullptr);
    // The owner is destroyed while the window is still shown; Ping and Hide must still work
    // afterwards.
    main.reset();
    EXPECT_TRUE(TProgress::Ping());
    TProgress::Hide();
    EXPECT_FALSE(TProgress::Visible());
}

TEST_F(ProgressFormTest, RunsNestAndOnlyTheOutermostHideInforms)
{
    QWidget main;
    main.show();
    const int busy = BusyCount();
    TProgress::Show(QStringLiteral("Outer"), { poAllowCancel });
    TProgress::SetProgress(QStringLiteral("Outer step"));
    TProgressForm* form = Form();
    ASSERT_NE(form, nullptr);

    // A nested Show reuses the window, takes the new title and clears the label. The two open runs
    // raise BusyCount by 2.
    TProgress::Show(QStringLiteral("Inner"), { poNoInformCancelled });
    EXPECT_EQ(Form(), form) << "the inner run reuses the window";
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Inner"));
    EXPECT_EQ(form->Label()->text(), QString());
    EXPECT_EQ(BusyCount(), busy + 2);
    QTest::keyClick(form, Qt::Key_Escape); // the outer run allows cancelling
    // Cancelling is allowed because the outer run allows it, even though the inner run did not ask
    // for it.
    EXPECT_FALSE(TProgress::Ping());
    // The inner Hide brings back the outer title and keeps the other windows disabled. No box
    // appears until the outermost Hide.
    TProgress::Hide();
    EXPECT_TRUE(TProgress::Visible());
    EXPECT_EQ(Form(), form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Outer"));
    EXPECT_TRUE(FBoxes.Shown.empty());
    EXPECT_FALSE(main.isEnabled());

    TProgress::Hide();
    EXPECT_FALSE(TProgress::Visible());
    EXPECT_EQ(FBoxes.Shown.size(), 1u);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(BusyCount(), busy);

    // A Hide without a run changes nothing.
    TProgress::Hide();
    EXPECT_EQ(BusyCount(), busy);
    EXPECT_EQ(FBoxes.Shown.size(), 1u);
}

// Work may report every step: a report that comes less than 50 ms after the
// last pump sets the numbers without pumping, and the cancel waiting in the
// queue is heard at the next report that pumps.
TEST_F(ProgressFormTest, ReportsSoonerThanThePumpIntervalSetTheNumbersOnly)
{
    // The window appears after 200 ms at position 0, a multiple of 4, which poShowImmediately
    // permits.
    TProgress::Show(QStringLiteral("Importing"), { poAllowCancel, poNoInformCancelled, poShowImmediately });
    Advance(200);
    TProgress::SetProgress(0, 1000);
    ASSERT_NE(Form(), nullptr);
    QCoreApplication::postEvent(Form(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // 49 ms after the last pump, every report in the loop is still under 50 ms, so the posted Esc
    // stays in the queue and Ping keeps answering true.
    Advance(49);
    for (int i = 1; i < 500; ++i) {
        TProgress::SetProgress(i, 1000);
        ASSERT_TRUE(TProgress::Ping()) << i;
    }
    // The last report was 499, shown as 500 (50 %). The numbers were set even though nothing was
    // pumped.
    EXPECT_EQ(Form()->ProgressBar()->value(), 500);
    EXPECT_EQ(Form()->Label()->text(), QStringLiteral("50%"));
    EXPECT_EQ(TProgress::PumpDepth(), 0);
    // The one added millisecond reaches 50 ms, so this Ping pumps, delivers the Esc and reports
    // the cancel.
    Advance(1);
    EXPECT_FALSE(TProgress::Ping()) << "the Esc was pumped";
    // An explicit pump is never held back.
    bool pumped = false;
    // The zero-delay timer fires only if ProcessMessages pumps, right after a pump at the same
    // clock tick.
    QTimer::singleShot(0, [&pumped] { pumped = true; });
    TProgress::ProcessMessages();
    EXPECT_TRUE(pumped);
    TProgress::Hide();
}

TEST_F(ProgressFormTest, PingOffTheUserInterfaceThreadAnswersTrue)
{
    TProgress::Show(QString(), { poAllowCancel, poNoInformCancelled });
    TProgress::SetProgress(QStringLiteral("Working"));
    // The cancel is requested directly, with no key or window involved.
    ASSERT_TRUE(TProgress::RequestCancel());
    EXPECT_FALSE(TProgress::Ping());
    std::atomic<bool> answer { false };
    // The thread is joined before the answer is read. Off the interface thread, Ping answers true
    // even though the run is cancelled.
    std::thread([&answer] { answer = TProgress::Ping(); }).join();
    EXPECT_TRUE(answer.load());
    TProgress::Hide();
}

// While a run pumps events, the user's clicks and keys reach the progress
// window only (its Cancel stays live), and deferred calls such as a list's
// refill wait until the run ends: nothing of the user's or a peer's runs in
// the middle of the work.
TEST_F(ProgressFormTest, PumpingHoldsBackOtherInputAndDeferredCallsUntilTheRunEnds)
{
    TProgress::Show(QStringLiteral("Importing"), { poAllowCancel, poNoInformCancelled });
    TProgress::SetProgress(QStringLiteral("Working"));
    ASSERT_NE(Form(), nullptr);
    // A window the run did not disable (made after it began).
    QPushButton button(QStringLiteral("Delete"));
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
    int refills = 0;
    // A zero-delay deferred call that counts into refills. It must not run until the run ends.
    DeferCall(&button, 0,
        MakeDeferredProc(&refills, [](void* ACount, TPostProcTimer*) { ++*static_cast<int*>(ACount); }));

    // A full click and a space press are posted to the button, and an Esc to the progress window.
    // Only the Esc may take effect during the run.
    const QPoint centre = button.rect().center();
    for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease })
        QCoreApplication::postEvent(&button,
            new QMouseEvent(type, centre, button.mapToGlobal(centre), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    QCoreApplication::postEvent(&button, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
    QCoreApplication::postEvent(&button, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier));
    QCoreApplication::postEvent(Form(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // The work goes on until a later timer of its own has fired: the
    // deferred call fell due meanwhile.
    bool later = false;
    QTimer::singleShot(30, [&later] { later = true; });
    // A window that code closes meanwhile (a tooltip's timer) does close:
    // closing is no input held back (a window closes through the window
    // system either way, whoever asks).
    QWidget tip;
    tip.show();
    QTimer::singleShot(0, &tip, [&tip] { tip.close(); });
    // The fake clock moves 50 ms before each Ping so every report pumps. The loop ends on the real
    // 30 ms timer, by which time the deferred call is due.
    while (!later) {
        Advance(50); // each report pumps
        TProgress::Ping();
    }
    EXPECT_TRUE(TProgress::Cancelled()) << "the progress window's own Esc is live";
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(refills, 0) << "the refill waits for the end of the work";
    EXPECT_FALSE(tip.isVisible());

    TProgress::Hide();
    // After Hide the deferred refill runs once; the test waits up to 10 s for it.
    EXPECT_TRUE(QTest::qWaitFor([&refills] { return refills == 1; }, 10000));
    QCoreApplication::processEvents();
    // The click and key held back during the run are discarded, not replayed, yet a new click
    // after the run counts.
    EXPECT_EQ(clicks, 0) << "input held back during the work is dropped, not replayed";
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "after the run input works as before";
}
