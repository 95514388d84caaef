/*
 * Drives the whole main window through its start, its tabs, its menu actions and its timers, with
 * the message box, the clock, the process start and the version check replaced by counting fakes.
 * SetUp installs the fakes and hooks before any start; each test then calls Run, which builds the
 * global state and the form over a temporary work folder and expects Start to return -1 for a
 * session left running. Stop destroys the form, then the global state, then the log, and TearDown
 * calls it before restoring the real services. Results are read from the form's parts, the
 * counters of the fakes, the ini file written at exit, and the log lines from their fourth field
 * on.
 */
#include "bookings/unForms.h"
#include "bookings/unMatrixSubForm.h"
#include "bookings/unSummarySubForm.h"
#include "bookings/unSummaryView.h"
#include "shell/unMainForm.h"

#include "card/unLogView.h"

#include "engine/unQelDataBase.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "lists/unGridSubForm.h"
#include "model/unClients.h"
#include "model/unLog.h"
#include "model/unModelTables.h"

#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuShellServices.h"
#include "common/cuUiServices.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuStyleColors.h"
#include "common/unApplicationSession.h"
#include "controls/baEdits.h"
#include "controls/baUserButtons.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unNotifyItems.h"
#include "shell/base/unSessionForms.h"
#include "shell/base/unSettings.h"
#include "shell/base/unTabForms.h"
#include "shell/unAboutSheetSubForm.h"
#include "shell/unFacadeTabBar.h"
#include "shell/unFacadeTabs.h"
#include "shell/unMainFormActions.h"
#include "shell/unMainFormParts.h"
#include "shell/unMainFormStyles.h"
#include "shell/unMainStatusBar.h"
#include "shell/unStartup.h"
#include "shell/unTitleBar.h"
#include "shell/unViewsSheetSubForm.h"
#include "shell/unWhatsNewSheetSubForm.h"
#include "support/TestUtils.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Records every text it is shown and answers IDYES to each question, so confirmations go ahead and
// the tests can check what was said.
class TScriptedBox : public IMessageBoxService
{
public:
    int ShowMessageBox(const QString& text, const QString&, unsigned) override
    {
        Texts << text;
        return IDYES;
    }
    QStringList Texts;
};

class TMovingClock : public IClockProvider
{
public:
    TDateTime Now() override { return Time; }
    // Ticks are milliseconds: Time in days times 86,400,000, so adding 30.0 / 86400 to Time moves
    // TickCount by 30,000.
    int64_t TickCount() override { return int64_t(Time * 86400000.0); }
    TDateTime Time = 46000.0 + 10.0 / 24; // a morning, 10:00
};

// A start page that counts the date and minute changes.
class TClockPage : public QWidget, public ITabForm, public ITabFormDateTimeChange
{
public:
    using QWidget::QWidget;
    bool GetFormShowing() override { return Showing; }
    void SetFormShowing(bool AValue) override { Showing = AValue; }
    // Counters raised by the form's timer ticks; the clock test compares them before and after
    // each tick.
    void DateChanged() override { ++Dates; }
    void MinuteChanged() override { ++Minutes; }
    bool Showing = false;
    int Dates = 0, Minutes = 0;
};

// A start page holding an edit that cannot be stored.
struct TPostCounts
{
    int Posts = 0, Cancels = 0;
};
class TUnpostablePage : public QWidget, public ITabForm, public ITabFormEditing
{
public:
    TUnpostablePage(QWidget* AParent, TPostCounts& ACounts)
        : QWidget(AParent)
        , FCounts(ACounts)
    {
    }
    bool GetFormShowing() override { return Showing; }
    void SetFormShowing(bool AValue) override { Showing = AValue; }
    // Counts the attempt and then throws, so every attempt to store the edit fails with this
    // message.
    void Post() override
    {
        ++FCounts.Posts;
        throw Exception(QStringLiteral("The room number is required"));
    }
    void Cancel() override { ++FCounts.Cancels; }
    bool Showing = false;

private:
    TPostCounts& FCounts;
};

// A record card that will not close.
class TRefusingCard : public QWidget
{
protected:
    // Ignoring the event keeps the card open, which is what the style switch meets when it tries
    // to close the session's forms.
    void closeEvent(QCloseEvent* AEvent) override { AEvent->ignore(); }
};

// Splits the file on CRLF, drops empty lines and keeps each line from its fourth ';'-separated
// field on: "a;b;c;MainForm.X 1" becomes "MainForm.X 1".
QStringList LogLines(const QString& AFileName)
{
    QString text = QString::fromUtf8(ReadWholeFile(AFileName));
    QStringList result;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        result << line.section(u';', 3);
    return result;
}

class MainFormTabsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ProgramStartup(); }

    void SetUp() override
    {
        ASSERT_TRUE(Work.isValid());
        // Hooks and settings are reset before the fakes are installed, so nothing from an earlier
        // test reaches this start.
        ResetMainFormHooks();
        ResetMainFormPartsHooks();
        ResetAppSettings();
        // The previous box is kept so TearDown can put it back.
        FPreviousBox = SetMessageBoxService(&Box);
        SetClockProvider(&Clock);
        // A restart only counts and reports success, so no process is started.
        MainFormHooks().StartDetached = [this](const QString&, const QStringList&, QString&, qint64&) {
            ++Restarts;
            return true;
        };
        MainFormPartsHooks().CheckNewVersion = [this] { ++VersionChecks; };
        // another test of this program may have replaced the pages
        RegisterFormClass(SummarySubFormClass());
        RegisterFormClass(MatrixSubFormClass());
    }
    // Stop comes first so the form is destroyed while the fake box and clock are still installed;
    // the form classes are registered again because WithoutSummaryPage may have removed them.
    void TearDown() override
    {
        Stop();
        SetMessageBoxService(FPreviousBox);
        SetClockProvider(nullptr);
        ResetMainFormHooks();
        ResetMainFormPartsHooks();
        ResetAppSettings();
        ResetStyleColors();
        ResetLoadedStyles();
        ApplyVisualStyle(0);
        SetStartPageFactory(nullptr);
        SetHelpHost(QString());
        InitUILanguage(QStringList());
        RegisterFormClass(SummarySubFormClass());
        RegisterFormClass(MatrixSubFormClass());
    }
    // The tests of the start page as the first page: the pinned tabs of the
    // summary page and the booking chart left out.
    static void WithoutSummaryPage()
    {
        // Without these two classes the pinned pages are not added, so the page from the start
        // page factory is the first tab and the active form.
        UnregisterFormClass(SummarySubFormClassName);
        UnregisterFormClass(MatrixSubFormClassName);
    }
    // Any earlier run is stopped first, so a test may start twice; the language is set from the
    // same arguments before the global state is built.
    int Run(const QStringList& AExtra = {})
    {
        Stop();
        TGlobalParams params;
        params.Arguments = QStringList { QStringLiteral("WorkPath=") + Work.path() } + AExtra;
        InitUILanguage(params.Arguments);
        Global = std::make_unique<TGlobal>(std::move(params));
        Form = std::make_unique<TMainForm>();
        // The log's file name is kept because Stop frees the log while tests still read its file.
        LogFileName = GlobalLog() ? GlobalLog()->FileName() : QString();
        return Form->Start();
    }
    void Stop()
    {
        Form.reset();
        Global.reset();
        FreeGlobalLog();
    }
    TMainFormParts& Parts() { return *Form->Parts(); }
    TMainActions& Actions() { return *Form->Parts()->Actions; }
    // Rereads the file on each call, so it holds every line written up to that moment.
    QStringList Log() const { return LogLines(LogFileName); }

    QTemporaryDir Work;
    TScriptedBox Box;
    TMovingClock Clock;
    std::unique_ptr<TGlobal> Global;
    std::unique_ptr<TMainForm> Form;
    QString LogFileName;
    int Restarts = 0;
    int VersionChecks = 0;

private:
    IMessageBoxService* FPreviousBox = nullptr;
};

TEST_F(MainFormTabsTest, WorkingModeShowsTabsStatusBarAndItsActions)
{
    // "Language=ENU" gives the English captions checked below; -1 means Start left the form
    // working.
    ASSERT_EQ(Run({ QStringLiteral("Language=ENU") }), -1);
    EXPECT_EQ(Form->AppMode(), amWorking);
    // The form's tab container is what the main form services return.
    EXPECT_EQ(MainFormServices(), Form->Tabs());
    TFacadeTabBar* tabs = Parts().TitleBar->Tabs();
    EXPECT_FALSE(tabs->isHidden());
    EXPECT_FALSE(tabs->AddButton()->isHidden());
    EXPECT_FALSE(Parts().StatusBar->isHidden());
    // the summary page and the booking chart in their pinned tabs, the
    // summary active
    const QStringList log = Log();
    EXPECT_FALSE(log.contains(QStringLiteral("AddPinnedTab.NotFound Summary")));
    EXPECT_FALSE(log.contains(QStringLiteral("AddPinnedTab.NotFound Matrix")));
    ASSERT_EQ(Form->Tabs()->SheetCount(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Start page"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Booking chart"));
    EXPECT_NE(dynamic_cast<TSummarySubForm*>(Form->ActiveTabForm()), nullptr);
    EXPECT_NE(dynamic_cast<TMatrixSubForm*>(Form->Tabs()->Sheets(1)->Page()), nullptr);

    struct TCase
    {
        QAction* Action;
        bool Visible;
    };
    // The hidden ones are the upgrade and style-file actions, which are reached through key
    // shortcuts, and help and the program page, which need a help host.
    const TCase cases[] = {
        { Actions().acNewTab, true },
        { Actions().acShowInactualRecords, true },
        { Actions().acLowLevel, true },
        { Actions().acDataPath, true },
        { Actions().acPluginsPath, true },
        { Actions().acLog, true },
        { Actions().acUpdgradeDataBase, false },
        { Actions().acLoadStyle, false },
        { Actions().acStyleDark, true },
        { Actions().acHelp, false }, // no web host configured
        { Actions().acProgramPage, false },
        { Actions().acWhatsNew, true },
        { Actions().acAbout, true },
        { Actions().acRestart, true },
        { Actions().acExit, true },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Action->isVisible(), c.Visible) << c.Action->objectName().toStdString();
    EXPECT_TRUE(Actions().acLowLevel->isEnabled());
    // SetForceClose lets close go ahead regardless of what the pages hold.
    Form->SetForceClose(true);
    Form->close();

    // with a help host (Quorvin.ini), help and the program page show
    Stop();
    {
        // The ini file is written inside its own block, so the object is gone before the next
        // start reads the file.
        TIniFile ini(Work.path() + QStringLiteral("/Quorvin.ini"));
        ini.WriteString(
            QStringLiteral("Settings"), QStringLiteral("HelpHost"), QStringLiteral("help.example.org"));
    }
    ASSERT_EQ(Run(), -1);
    EXPECT_TRUE(Actions().acHelp->isVisible());
    EXPECT_TRUE(Actions().acProgramPage->isVisible());
    // With no Language argument, the start tab's caption comes out in Russian.
    EXPECT_EQ(Parts().TitleBar->Tabs()->tabText(0), QStringLiteral("Старт"));
    Form->SetForceClose(true);
    Form->close();
}

TEST_F(MainFormTabsTest, StyleAndInactualRecordsReachQuorvinIniAtExit)
{
    ASSERT_EQ(Run(), -1);
    Actions().acStyleDark->trigger();
    // The stored style setting and the active style both become 3, and the style actions' check
    // marks follow.
    EXPECT_EQ(Style(), 3);
    EXPECT_EQ(ActiveStyle(), 3);
    EXPECT_TRUE(Actions().acStyleDark->isChecked());
    EXPECT_FALSE(Actions().acStyleClassic->isChecked());
    // The title bar's fill follows the style's button face.
    EXPECT_EQ(Parts().TitleBar->Colors().Fill, StyleColorToRGB(clBtnFace));
    Actions().acShowInactualRecords->trigger();
    EXPECT_TRUE(AppSettings().ShowDeletedRecords);
    // Exit puts the form in amTerminating; the log holds the inactual-records switch and a
    // user-action entry with code 10.
    Actions().acExit->trigger();
    EXPECT_EQ(Form->AppMode(), amTerminating);
    const QStringList log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("MainForm.ShowInactualRecords 1")));
    EXPECT_FALSE(log.filter(QStringLiteral("LogUserAction 10")).isEmpty());
    // The ini file is read only after Stop, and it holds both the style and the deleted-records
    // flag.
    Stop();
    TIniFile ini(Work.path() + QStringLiteral("/Quorvin.ini"));
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Style"), QString()), QStringLiteral("3"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("ShowDeletedRecords"), QString()),
        QStringLiteral("1"));
    // the next start takes the dark style
    ASSERT_EQ(Run(), -1);
    EXPECT_EQ(ActiveStyle(), 3);
    EXPECT_TRUE(Actions().acShowInactualRecords->isChecked());
    Form->SetForceClose(true);
    Form->close();
}

TEST_F(MainFormTabsTest, AStyleSwitchWhileACardRefusesKeepsTheStyle)
{
    ASSERT_EQ(Run(), -1);
    auto card = std::make_unique<TRefusingCard>();
    card->show();
    // A card that refuses to close, registered as a session form, makes the style switch fail: the
    // stored and active style stay 0 and the check mark stays on classic.
    AddUserSessionForm(card.get());
    Actions().acStyleSilver->trigger();
    EXPECT_EQ(Style(), 0);
    EXPECT_EQ(ActiveStyle(), 0);
    EXPECT_TRUE(Actions().acStyleClassic->isChecked());
    EXPECT_FALSE(Actions().acStyleSilver->isChecked());
    // With the card removed, the same action switches to Silver.
    RemoveUserSessionForm(card.get());
    Actions().acStyleSilver->trigger();
    EXPECT_EQ(ActiveStyle(), 1);
    // the service mode goes off with a style change
    Actions().acLowLevel->trigger();
    EXPECT_TRUE(ApplicationSession()->LowLevelMode());
    Actions().acStyleGray->trigger();
    EXPECT_FALSE(ApplicationSession()->LowLevelMode());
    EXPECT_FALSE(Actions().acLowLevel->isChecked());
    EXPECT_TRUE(Parts().lbResetLowLevelMode->isHidden());
    Form->SetForceClose(true);
    Form->close();
}

TEST_F(MainFormTabsTest, DateAndMinuteChangesOnTheClock)
{
    WithoutSummaryPage();
    QPointer<TClockPage> page;
    SetStartPageFactory([&](QWidget* AParent, TViewsContainer*, TNavigateItemEvent, TSearchTextEvent) {
        page = new TClockPage(AParent);
        return page.data();
    });
    ASSERT_EQ(Run(), -1);
    ASSERT_FALSE(page.isNull());
    ASSERT_EQ(Form->ActiveTabForm(), page.data());
    // The first tick checks the version once and stops its own timer.
    Form->FirstTimerTick();
    EXPECT_EQ(VersionChecks, 1);
    EXPECT_FALSE(Parts().tmFirst->isActive());
    Form->OftenTimerTick(); // the first minute seen
    const int minutes = page->Minutes;
    Form->OftenTimerTick();
    EXPECT_EQ(page->Minutes, minutes) << "same minute";
    // 10:00:00 plus 30 seconds is 10:00:30, still the same minute.
    Clock.Time += 30.0 / 86400;
    Form->OftenTimerTick();
    EXPECT_EQ(page->Minutes, minutes) << "30 seconds later, same minute";
    // Another 40 seconds gives 10:01:10, so exactly one minute change is reported.
    Clock.Time += 40.0 / 86400;
    Form->OftenTimerTick();
    EXPECT_EQ(page->Minutes, minutes + 1);
    EXPECT_EQ(page->Dates, 0);
    // One whole day later the clock reads 10:01:10 again: the date changes and the version is
    // checked again, but the minute does not.
    Clock.Time += 1.0;
    Form->OftenTimerTick();
    EXPECT_EQ(page->Dates, 1);
    EXPECT_EQ(VersionChecks, 2) << "a new date checks the version again";
    EXPECT_EQ(page->Minutes, minutes + 1) << "the same minute a day later";
    Form->SeldomTimerTick();
    Form->SetForceClose(true);
    Form->close();
}

TEST_F(MainFormTabsTest, MainButtonFramesStepUpWhileHotAndBack)
{
    ASSERT_EQ(Run(), -1);
    // Eight frames, numbered 0 to 7.
    ASSERT_EQ(Parts().MainFrames.size(), 8u);
    Parts().MainButtonHot = true;
    Parts().tmMain->start();
    std::vector<int> frames;
    for (int i = 0; i < 9; ++i) {
        Form->MainTimerTick();
        frames.push_back(Parts().MainImageIndex);
    }
    // While hot, each tick moves one frame up; at frame 7, the last, the index stays put and the
    // timer stops.
    EXPECT_EQ(frames, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 7, 7 }));
    EXPECT_FALSE(Parts().tmMain->isActive());
    Parts().MainButtonHot = false;
    Parts().tmMain->start();
    // While not hot, eight ticks are enough to step back from frame 7 to frame 0, and the timer
    // stops there.
    for (int i = 0; i < 8; ++i)
        Form->MainTimerTick();
    EXPECT_EQ(Parts().MainImageIndex, 0);
    EXPECT_FALSE(Parts().tmMain->isActive());
    // the menu keeps it lit while dropped down
    int loads = 0;
    MainFormPartsHooks().LoadPlugins = [&](QMenu*, QAction*) { ++loads; };
    // The click drops down the main menu and marks it; hiding the menu clears the mark.
    Form->MainButtonClick();
    EXPECT_TRUE(Parts().MainMenuDroppedDown);
    Parts().Actions->pmMain()->hide();
    EXPECT_FALSE(Parts().MainMenuDroppedDown);
    Form->MainButtonClick();
    Parts().Actions->pmMain()->hide();
    EXPECT_EQ(loads, 1) << "plug-ins load on the first drop-down only";
    Form->SetForceClose(true);
    Form->close();
}

TEST_F(MainFormTabsTest, BannersStackAndAct)
{
    ASSERT_EQ(Run({ QStringLiteral("Language=ENU") }), -1);
    // A fixed size keeps the banner geometry predictable.
    Form->resize(1200, 800);
    const int pageTop = Parts().PageArea->geometry().top();
    Form->ShowModulesBanner(true);
    EXPECT_FALSE(Parts().lbModulesChanged->isHidden());
    EXPECT_EQ(Parts().lbModulesChanged->height(), 56);
    EXPECT_EQ(Parts().lbModulesChanged->Caption(),
        QStringLiteral("Modules changes or module options was detected. To continue restart the program."));
    // The 56-pixel banner pushes the page area down by its height.
    EXPECT_EQ(Parts().PageArea->geometry().top(), pageTop + 56);
    Actions().acLowLevel->trigger();
    EXPECT_TRUE(ApplicationSession()->LowLevelMode());
    EXPECT_EQ(Parts().lbResetLowLevelMode->Caption(),
        QStringLiteral("Service mode is enabled. Click here to exit service mode."));
    // The service-mode banner stacks directly under the first: QRect::bottom is top plus height
    // minus 1, so the next top is bottom plus 1.
    EXPECT_EQ(
        Parts().lbResetLowLevelMode->geometry().top(), Parts().lbModulesChanged->geometry().bottom() + 1);
    EXPECT_EQ(Parts().PageArea->geometry().top(), Parts().lbResetLowLevelMode->geometry().bottom() + 1);
    // Clicking the service banner leaves service mode and hides it; clicking the modules banner
    // restarts through the StartDetached hook.
    Parts().lbResetLowLevelMode->Click();
    EXPECT_FALSE(ApplicationSession()->LowLevelMode());
    EXPECT_TRUE(Parts().lbResetLowLevelMode->isHidden());
    Parts().lbModulesChanged->Click();
    EXPECT_EQ(Restarts, 1);
}

TEST_F(MainFormTabsTest, NotificationsReachTheStatusBar)
{
    ASSERT_EQ(Run(), -1);
    TNotifyItems* items = Form->NotifyItems();
    TNotifyItem* item = items->Add();
    item->SetImageIndex(2);
    item->SetCount(12);
    // Grabbing paints the bar once, so the next change of the count repaints panel 1 only.
    Parts().StatusBar->grab();
    item->SetCount(13);
    EXPECT_EQ(Parts().StatusBar->LastUpdateRect(), Parts().StatusBar->PanelRect(1));
    // The notify text reaches panel 4 once OnNotify is called with the items.
    items->NotifyText = QStringLiteral("Новое сообщение");
    items->OnNotify(items);
    EXPECT_EQ(Parts().StatusBar->PanelText(4), QStringLiteral("Новое сообщение"));
    Form->SetForceClose(true);
    Form->close();
}

TEST_F(MainFormTabsTest, HiddenShortcutsWorkInTheWindow)
{
    ASSERT_EQ(Run(), -1);
    // The window is activated so its shortcuts get the key clicks; the result of the wait is
    // ignored.
    Form->activateWindow();
    (void)QTest::qWaitForWindowActive(Form.get());
    // Ctrl+Shift+Q runs the database upgrade action, which the log shows afterwards.
    QTest::keyClick(Form.get(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    int chosen = 0;
    // F12 asks for a style file through this hook; the empty name it returns applies nothing.
    MainFormPartsHooks().ChooseStyleFile = [&] {
        ++chosen;
        return QString();
    };
    QTest::keyClick(Form.get(), Qt::Key_F12);
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(Log().contains(QStringLiteral("MainForm.UpdgradeDataBase")));
    Form->SetForceClose(true);
    Form->close();
}

TEST_F(MainFormTabsTest, WindowPictures)
{
    WithoutSummaryPage();
    struct TCase
    {
        const char* Name;
        QString Language;
        int Style;
        bool Banners;
    };
    // Classic is pictured in both languages; each other style is pictured with banners, a
    // notification and a what's-new tab.
    const TCase cases[] = {
        { "style0-rus", QStringLiteral("Language=RUS"), 0, false },
        { "style0-enu", QStringLiteral("Language=ENU"), 0, false },
        { "style1", QStringLiteral("Language=RUS"), 1, true },
        { "style2", QStringLiteral("Language=RUS"), 2, true },
        { "style3", QStringLiteral("Language=ENU"), 3, true },
    };
    SetStartPageFactory(CreateViewsSheetSubForm);
    for (const TCase& c : cases) {
        // The style is stored before the start and the settings are cleared, so nothing from the
        // previous case carries over.
        SetStyle(uint8_t(c.Style));
        AppSettings() = TAppSettings();
        ASSERT_EQ(Run({ c.Language }), -1);
        // After the start the style is set and applied again, and StyleChanged is called, so the
        // picture shows the form under that style.
        SetStyle(uint8_t(c.Style));
        ApplyVisualStyle(c.Style);
        Form->StyleChanged();
        Form->resize(1280, 800);
        if (c.Banners) {
            Form->ShowModulesBanner(true);
            Actions().acLowLevel->trigger();
            TNotifyItem* item = Form->NotifyItems()->Add();
            item->SetImageIndex(2);
            item->SetCount(3);
            Form->Tabs()->AddTabSheet(false, true)->NavigateWhatsNew();
        }
        QApplication::processEvents();
        // the start page's scroll box fills the page it sits on
        QWidget* page = Form->ActiveTabForm();
        ASSERT_NE(page, nullptr);
        auto* box = page->findChild<QScrollArea*>(QStringLiteral("sbx1"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->size(), page->size()) << c.Name;
        const QImage image = Form->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // Pictures are saved to the current folder under the case's name.
        image.save(QStringLiteral("mainform-%1.png").arg(QString::fromLatin1(c.Name)));
        // A list page: its bar's buttons and the window buttons on the style.
        if (TQelTable* clients = Form->DataBase()->Table(&ClientsTableSlot)) {
            Form->Tabs()->ShowTable(clients, TID());
            QApplication::processEvents();
            Form->grab().save(QStringLiteral("mainform-%1-list.png").arg(QString::fromLatin1(c.Name)));
            // The same page after a switch to the dark style.
            if (c.Style == 0 && c.Language == QStringLiteral("Language=RUS")) {
                Actions().acStyleDark->trigger();
                QApplication::processEvents();
                Form->grab().save(
                    QStringLiteral("mainform-%1-list-to-dark.png").arg(QString::fromLatin1(c.Name)));
            }
        }
        Form->SetForceClose(true);
        Form->close();
    }
}

TEST_F(MainFormTabsTest, ARaisingPostKeepsTheSessionUnlessForced)
{
    WithoutSummaryPage();
    TPostCounts counts;
    QPointer<QWidget> page;
    SetStartPageFactory([&](QWidget* AParent, TViewsContainer*, TNavigateItemEvent, TSearchTextEvent) {
        page = new TUnpostablePage(AParent, counts);
        return page.data();
    });
    // Close asks the page to store its edit; Post throws, so the close is refused, the session
    // keeps working with its database, and the exception text is shown once.
    ASSERT_EQ(Run({ QStringLiteral("Silent") }), -1);
    ASSERT_EQ(Form->ActiveTabForm(), page.data());
    EXPECT_FALSE(Form->close());
    EXPECT_EQ(Form->AppMode(), amWorking);
    EXPECT_NE(Form->DataBase(), nullptr);
    EXPECT_EQ(counts.Posts, 1);
    EXPECT_EQ(counts.Cancels, 0);
    ASSERT_EQ(Box.Texts.size(), 1);
    EXPECT_TRUE(Box.Texts.at(0).startsWith(QStringLiteral("The room number is required")));

    // Forced: the edit is dropped and the session closes.
    Form->SetForceClose(true);
    // When forced, Post is tried again, its failure leads to Cancel, and the database is released.
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(counts.Posts, 2);
    EXPECT_EQ(counts.Cancels, 1);
    EXPECT_EQ(Form->DataBase(), nullptr);
}

} // namespace

namespace {

TEST_F(MainFormTabsTest, WhatsNewKeyAddsAnInactiveTabAndTheActionsReuseTheKeptPages)
{
    // The "WhatsNew" argument opens the what's-new page in a tab that is not the active one.
    ASSERT_EQ(Run({ QStringLiteral("WhatsNew") }), -1);
    QApplication::processEvents();
    TFacadeTabs* tabs = Form->Tabs();
    auto* whatsNew = dynamic_cast<TWhatsNewSheetSubForm*>(tabs->WhatsNewPage());
    ASSERT_NE(whatsNew, nullptr);
    EXPECT_NE(tabs->ActiveSheet()->Page(), whatsNew);

    // The action brings the same what's-new page to front rather than making a second one.
    Actions().acWhatsNew->trigger();
    EXPECT_EQ(tabs->WhatsNewPage(), whatsNew);
    EXPECT_EQ(tabs->ActiveSheet()->Page(), whatsNew);
    Actions().acAbout->trigger();
    auto* about = dynamic_cast<TAboutSheetSubForm*>(tabs->AboutPage());
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->GetFormShowing());
    // A second About reuses the page made by the first and makes it active.
    Actions().acAbout->trigger();
    EXPECT_EQ(tabs->AboutPage(), about);
    EXPECT_EQ(tabs->ActiveSheet()->Page(), about);
    Form->SetForceClose(true);
    Form->close();
}

// The client list as the receptionist meets it after the journal's undo:
// guests imported in one change, a guest added after them, the imported ones
// deleted from the list; the deletion undone from the journal while another
// tab is in front, then the import undone too. Back on the list, every row
// shows one guest: the frozen name and the scrolling phone agree, and the
// guest who was current stays current and in sight.
TEST_F(MainFormTabsTest, AfterTheJournalsUndoEachRowOfTheClientListShowsOneGuest)
{
    ASSERT_EQ(Run({ QStringLiteral("Language=ENU") }), -1);
    Form->resize(1280, 800);
    Form->show();
    TQelDataBase* dataBase = Form->DataBase();
    auto* clients = static_cast<TClientsTable*>(dataBase->Table(&ClientsTableSlot));
    auto* log = dynamic_cast<TLogTable*>(dataBase->Table(&LogTableSlot));
    ASSERT_TRUE(clients && log);
    TQelField* phone = clients->FieldByName(QStringLiteral("Phone"));
    ASSERT_NE(phone, nullptr);
    // Each guest is appended and posted inside an update bracket; its ID is taken right after
    // Append, while it is current.
    const auto addGuest = [&](const QString& AName, const QString& APhone) {
        TUpdateBracket update(clients);
        clients->Append();
        const TID id = clients->Cur();
        clients->Name()->SetValue(AName);
        phone->SetAsVariant(Variant(APhone));
        clients->Post();
        update.End();
        return id;
    };
    TIDs imported;
    {
        // One transaction holds all hundred adds, so they form a single change that the journal
        // undoes as a whole.
        TTransactionScope import(dataBase, qtpNormal);
        // Names run "Imported 000" to "Imported 099"; the phone pads the number to seven digits,
        // so guest 5 gets "+74950000005".
        for (int i = 0; i < 100; ++i)
            imported << addGuest(QStringLiteral("Imported %1").arg(i, 3, 10, QLatin1Char('0')),
                QStringLiteral("+7495%1").arg(i, 7, 10, QLatin1Char('0')));
        import.End();
    }
    // The keeper is added after the import and outside its transaction, so undoing the import
    // leaves him.
    const TID keeper = addGuest(QStringLiteral("Keeper Tom"), QStringLiteral("+74951110100"));
    TFacadeTabs* tabs = Form->Tabs();
    ASSERT_NE(tabs->ShowTable(clients, keeper), nullptr);
    QApplication::processEvents();
    TFacadeSheet* clientsSheet = tabs->ActiveSheet();
    TGridSubForm* grid = nullptr;
    // The grid showing the clients table is found among all of the form's children.
    for (QWidget* widget : Form->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<TGridSubForm*>(widget); found && found->Table() == clients)
            grid = found;
    ASSERT_NE(grid, nullptr);
    // Deleting the imported guests leaves only the keeper in the list.
    clients->DeleteRecords(imported);
    QApplication::processEvents();
    ASSERT_EQ(grid->NodeCount(), 1);

    // The journal's entry of an action on a record, undone from another tab
    // (with the rest of its change).
    const auto undoEntry = [&](int AAction, const TID& ARecord) {
        // The first tab goes to front, so the undo happens while the list is hidden.
        tabs->SetActiveSheet(tabs->Sheets(0));
        QApplication::processEvents();
        TID entry;
        // Every journal entry is read; the last one matching both the action and the record is
        // undone.
        log->ForEachRead([&] {
            if (log->UserAction->AsVariant().AsInteger() == AAction && log->ChangedRecord->Value() == ARecord)
                entry = log->Cur();
        });
        ASSERT_FALSE(entry.isEmpty());
        ASSERT_TRUE(TLogView::UndoActions({ entry }));
        tabs->SetActiveSheet(clientsSheet);
        QApplication::processEvents();
    };
    // "name | phone" of each row as the two views draw them, top down.
    const auto rows = [&] {
        QTreeView* band = grid->FixedBand();
        QTreeView* list = grid->TreeList;
        const int nameColumn = grid->ColumnIndex(grid->FieldToColumn(clients->Name()));
        const int phoneColumn = grid->ColumnIndex(grid->FieldToColumn(phone));
        QStringList result;
        // Rows are sampled every 6 pixels down the scrolling view's viewport, and the same height
        // is mapped into the frozen band's viewport, so each sample pairs the name and phone drawn
        // side by side.
        for (int y = 1; y < list->viewport()->height(); y += 6) {
            const QPoint at = band->viewport()->mapFromGlobal(list->viewport()->mapToGlobal(QPoint(0, y)));
            const QModelIndex name = band->indexAt(QPoint(2, at.y()));
            const QModelIndex number = list->indexAt(QPoint(2, y));
            // Sampling stops at the first height where neither view has a row.
            if (!name.isValid() && !number.isValid())
                break;
            result << name.siblingAtColumn(nameColumn).data().toString() + QStringLiteral(" | ")
                    + number.siblingAtColumn(phoneColumn).data().toString();
        }
        // Several samples hit the same row, so duplicates are dropped.
        result.removeDuplicates();
        return result;
    };
    // The phone's digits (the list shows it formatted) of each guest.
    const auto ownPhones = [&](const QStringList& ARows) {
        for (const QString& row : ARows) {
            const QString name = row.section(QStringLiteral(" | "), 0, 0);
            QString digits = row.section(QStringLiteral(" | "), 1);
            digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
            // "Imported " is nine characters, so name.mid(9) of "Imported 042" is 42, giving
            // "74950000042".
            const QString own = name == u"Keeper Tom"
                ? QStringLiteral("74951110100")
                : QStringLiteral("7495%1").arg(name.mid(9).toInt(), 7, 10, QLatin1Char('0'));
            EXPECT_EQ(digits, own) << row.toStdString();
        }
    };

    // Undoing the delete brings back all hundred guests (101 rows); the keeper stays focused,
    // appears once among more than ten visible rows, and every row pairs each name with its own
    // phone.
    undoEntry(QelUserActionDelete, imported.front());
    EXPECT_EQ(grid->NodeCount(), 101);
    EXPECT_EQ(grid->NodeID(grid->FocusedNode()), keeper);
    QStringList shown = rows();
    EXPECT_GT(shown.size(), 10);
    EXPECT_EQ(shown.filter(QStringLiteral("Keeper Tom")).size(), 1) << shown.join(u'\n').toStdString();
    ownPhones(shown);

    // Undoing the import's add removes the whole import, leaving the keeper as the single row.
    undoEntry(QelUserActionAdd, imported.front());
    EXPECT_EQ(grid->NodeCount(), 1);
    EXPECT_EQ(grid->NodeID(grid->FocusedNode()), keeper);
    shown = rows();
    ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.front().startsWith(QStringLiteral("Keeper Tom | "))) << shown.front().toStdString();
    ownPhones(shown);
    Form->SetForceClose(true);
    Form->close();
}

// A change file of the guests that the file system cannot read (a link to
// /proc/self/mem gives EIO at every read) keeps the guests' list from
// opening. The list says so where its rows would be (no search box, no
// count of an empty list), holds no reference on the table (closing it
// neither complains nor reads the table), and opens once the file reads
// again: from its button, or when its tab is shown again; no restart.
TEST_F(MainFormTabsTest, AGuestsListRefusedAtItsFirstOpenSaysSoAndOpensOnceTheFileReads)
{
    WithoutSummaryPage();
    ASSERT_EQ(Run({ QStringLiteral("Language=ENU") }), -1);
    const QString data = Work.path() + QStringLiteral("/DataBase/Data/");
    // The change file is found as the one .ts file in the data folder that the guest's post added.
    const QStringList before = QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files);
    TID guest;
    {
        auto* clients = static_cast<TClientsTable*>(Form->DataBase()->Table(&ClientsTableSlot));
        TUpdateBracket update(clients);
        clients->Append();
        guest = clients->Cur();
        clients->Name()->SetValue(QStringLiteral("Unread Ann"));
        clients->Post();
        update.End();
    }
    QStringList written = QDir(data).entryList({ QStringLiteral("*.ts") }, QDir::Files);
    for (const QString& name : before)
        written.removeOne(name);
    ASSERT_EQ(written.size(), 1);
    const QString changeFile = data + written.front();
    const QString kept = Work.path() + QStringLiteral("/kept.ts");
    // The session is closed and stopped before the file is touched.
    Form->SetForceClose(true);
    Form->close();
    Stop();
    // The real file is moved aside and a link takes its name; mendFile removes the link and moves
    // the real file back.
    const auto breakFile = [&] {
        ASSERT_TRUE(QFile::rename(changeFile, kept));
        ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), changeFile));
    };
    const auto mendFile = [&] {
        ASSERT_TRUE(QFile::remove(changeFile));
        ASSERT_TRUE(QFile::rename(kept, changeFile));
    };
    breakFile();

    ASSERT_EQ(Run({ QStringLiteral("Language=ENU") }), -1);
    Form->resize(1280, 800);
    Form->show();
    auto* clients = static_cast<TClientsTable*>(Form->DataBase()->Table(&ClientsTableSlot));
    // After a start with the unreadable file, nothing holds a reference on the clients table.
    ASSERT_EQ(clients->RefCount(), 0);
    TFacadeTabs* tabs = Form->Tabs();
    TViewItem* item = tabs->FindItem(clients);
    ASSERT_NE(item, nullptr);
    // Counts the clients table's loading lines in the log, so a close can be shown not to read the
    // table.
    const auto loads = [&] { return Log().filter(QStringLiteral("Clients.Loading")).size(); };
    // The refusal is the label's text only while the label is visible; otherwise empty.
    const auto refusalOf = [](TGridSubForm* AGrid) {
        auto* label = AGrid->findChild<QLabel*>(QStringLiteral("lbNotOpen"));
        return label && label->isVisible() ? label->text() : QString();
    };
    // The list opened from the start page (the click's guard shows the
    // refusal), in a tab of its own.
    const auto openList = [&] {
        RunGuarded([&] { tabs->NavigateItem(true, false, TID(), TID(), item); });
        QApplication::processEvents();
        return dynamic_cast<TGridSubForm*>(Form->ActiveTabForm());
    };
    // A refusal names the change file in the message, repeats that message on the list's label,
    // keeps the list's tab in front, hides the rows, the search box and the record count, and
    // holds no reference on the table.
    const auto expectRefused = [&](TGridSubForm* AGrid) {
        ASSERT_NE(AGrid, nullptr);
        ASSERT_FALSE(Box.Texts.isEmpty());
        EXPECT_TRUE(Box.Texts.back().contains(written.front())) << Box.Texts.back().toStdString();
        EXPECT_EQ(refusalOf(AGrid), Box.Texts.back());
        // shown whole: the longest word (the file's path) fits its width,
        // the wrapped lines its height
        if (auto* label = AGrid->findChild<QLabel*>(QStringLiteral("lbNotOpen"))) {
            // The widest single word, the file's path, must fit the label's content width, and the
            // label must be tall enough for its wrapped lines.
            int widest = 0;
            for (const QString& word : label->text().split(u' '))
                widest = std::max(widest, label->fontMetrics().horizontalAdvance(word));
            EXPECT_GE(label->contentsRect().width(), widest);
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
        // the list's tab in front, the start page's hidden
        EXPECT_EQ(Form->ActiveTabForm(), AGrid);
        EXPECT_TRUE(AGrid->isVisible());
        EXPECT_FALSE(tabs->Sheets(0)->Page()->isVisible());
        EXPECT_FALSE(AGrid->TreeList->isVisible());
        EXPECT_FALSE(AGrid->SearchBox()->isVisible());
        EXPECT_EQ(Parts().StatusBar->PanelText(0), QString());
        EXPECT_EQ(clients->RefCount(), 0);
    };

    // Refused, and refused again from its button while the file stays
    // unreadable.
    TGridSubForm* grid = openList();
    expectRefused(grid);
    Form->grab().save(QStringLiteral("mainform-list-not-open.png"));
    auto* again = grid->findChild<QPushButton*>(QStringLiteral("btOpenAgain"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), QStringLiteral("Open the list again"));
    // Each press of the button while the file stays unreadable shows exactly one more message.
    const qsizetype said = Box.Texts.size();
    again->click();
    EXPECT_EQ(Box.Texts.size(), said + 1);
    expectRefused(grid);

    // Closed once the file reads: nothing said, the table not read.
    mendFile();
    const qsizetype loaded = loads();
    tabs->CloseTabExecute();
    QApplication::processEvents();
    EXPECT_EQ(loads(), loaded);
    EXPECT_EQ(clients->RefCount(), 0);
    EXPECT_TRUE(Log().filter(QStringLiteral("DecRefCount")).isEmpty());

    // Refused again, and again when its tab is clicked again while the
    // file stays unreadable (said from the tab strip's guard); once the
    // file reads, the tab clicked again lists the guest.
    breakFile();
    grid = openList();
    expectRefused(grid);
    TFacadeTabBar* strip = Parts().TitleBar->Tabs();
    const int listTab = strip->currentIndex();
    // Switching to tab 0 and back counts as clicking the list's tab again.
    const auto clickTabAgain = [&] {
        strip->setCurrentIndex(0);
        strip->setCurrentIndex(listTab);
        QApplication::processEvents();
    };
    const qsizetype saidBefore = Box.Texts.size();
    clickTabAgain();
    EXPECT_EQ(Box.Texts.size(), saidBefore + 1);
    expectRefused(grid);
    mendFile();
    // With the file readable again, switching back shows no message, clears the refusal and lists
    // the guest.
    clickTabAgain();
    EXPECT_EQ(Box.Texts.size(), saidBefore + 1);
    EXPECT_EQ(Form->ActiveTabForm(), grid);
    EXPECT_EQ(refusalOf(grid), QString());
    // The rows are waited for, up to five seconds, until they hold exactly the one guest.
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->VisibleIDs() == TIDs { guest }; }, 5000));
    EXPECT_TRUE(grid->SearchBox()->isVisible());
    EXPECT_TRUE(grid->TreeList->isVisible());
    EXPECT_EQ(Parts().StatusBar->PanelText(0), QStringLiteral("Records: 1"));
    EXPECT_EQ(clients->RefCount(), 1);
    // Closing the list's tab drops the table's single reference, with no DecRefCount line in the
    // log.
    tabs->CloseTabExecute();
    EXPECT_EQ(clients->RefCount(), 0);
    EXPECT_TRUE(Log().filter(QStringLiteral("DecRefCount")).isEmpty());
    Form->SetForceClose(true);
    Form->close();
}

} // namespace
