#include "shell/unStartup.h"

#include "bookings/unMatrixSubForm.h"
#include "bookings/unSummarySubForm.h"
#include "card/unCardHooks.h"
#include "card/unEditForm.h"
#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/unImages.h"
#include "controls/baActions.h"
#include "controls/baButtonsControl.h"
#include "controls/baUserButtons.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "lists/unGridCommands.h"
#include "lists/unGridSubForm.h"
#include "lists/unListHooks.h"
#include "shell/base/unAccessItems.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unSettings.h"
#include "shell/base/unTabForms.h"
#include "shell/base/unViews.h"
#include "shell/unFacadeTabs.h"
#include "shell/unMainForm.h"
#include "shell/unMainFormParts.h"
#include "shell/unViewsSheetSubForm.h"
#include "support/TestUtils.h"
#include "support/ViewRegistry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(StartupTest, StartupInstallsOnEveryCallAndAGlobalStartsAfterIt)
{
    ProgramStartup();
    // A caller who reset the hooks gets them back from the next call.
    ResetMainFormServiceHooks();
    UniFormExecuteAddHook = nullptr;
    ProgramStartup();
    // The tables marked for the universal card find it before any database
    // opens.
    EXPECT_TRUE(UniFormExecuteAddHook);
    EXPECT_TRUE(UniFormExecuteEditHook);
    // The tabs' start and search pages are the shell's own.
    {
        QWidget parent;
        TViewsContainer container(nullptr, nullptr);
        QWidget* start = CreateStartPage(&parent, &container, {}, {});
        ASSERT_NE(start, nullptr);
        EXPECT_NE(PageInterface<ITabFormSettings>(start), nullptr);
        QWidget* search = CreateSearchPage(&parent, &container, {}, {}, QString());
        ASSERT_NE(search, nullptr);
        EXPECT_NE(PageInterface<ITabForm>(search), nullptr);
    }
    ResetMainFormServiceHooks();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        TGlobalParams params;
        params.Arguments = { QStringLiteral("WorkPath=") + folder.path() };
        TGlobal global(std::move(params));
        EXPECT_EQ(Global(), &global);
    }
    ProgramShutdown();
    EXPECT_EQ(LayerImages16(), nullptr);
    ResetAppSettings();
}

// The program's environment with no display: neither DISPLAY nor
// WAYLAND_DISPLAY, and no platform asked for (the program picks offscreen
// itself).
QProcessEnvironment NoDisplayEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// A start that fails says why before the program ends with 1. With a
// display (here the platform the test asks for) a message box in the
// interface's language names the error (the text the box shows reaches
// standard error while it is up, and the program waits for it until a
// termination signal closes it). Without a display nothing waits: the
// text goes to standard error and the program ends at once. The log keeps
// the error where there is one. The compaction run shows nothing either
// way: it ends at once, a failure said as the compaction's.
TEST(StartupTest, AStartThatFailsSaysWhy)
{
    enum TBroken { bkWorkFolder, bkDataBaseFolder, bkDataFolder, bkCompactedFolder };
    struct TCase
    {
        const char* Name;
        TBroken Broken;
        bool English;
        bool Compaction;
        bool Display;
        // A part of the error's own message ("@" the temporary folder).
        const char* Error;
    };
    // A folder that cannot be made: the reason in the interface's language,
    // naming the file in the way.
    const TCase cases[] = {
        { "the work folder under a plain file, no log", bkWorkFolder, true, false, true,
            "/file/x/\": \"@/file\" is a file, not a folder." },
        { "the work folder under a plain file, in Russian", bkWorkFolder, false, false, true,
            "/file/x/\": \"@/file\" — это файл, а не папка." },
        { "the database folder a plain file", bkDataBaseFolder, true, false, true,
            "/DataBase/\": \"@/DataBase\" is a file, not a folder." },
        { "the database folder a plain file, in Russian", bkDataBaseFolder, false, false, true,
            "/DataBase/\": \"@/DataBase\" — это файл, а не папка." },
        { "the data folder a plain file", bkDataFolder, false, false, true,
            "/DataBase/Data/\": \"@/DataBase/Data\" — это файл, а не папка." },
        { "the data folder a plain file, in English", bkDataFolder, true, false, true,
            "/DataBase/Data/\": \"@/DataBase/Data\" is a file, not a folder." },
        { "no display: the work folder under a plain file", bkWorkFolder, true, false, false,
            "/file/x/\": \"@/file\" is a file, not a folder." },
        { "no display: the work folder under a plain file, in Russian", bkWorkFolder, false, false, false,
            "/file/x/\": \"@/file\" — это файл, а не папка." },
        { "no display: the data folder a plain file", bkDataFolder, true, false, false,
            "/DataBase/Data/\": \"@/DataBase/Data\" is a file, not a folder." },
        { "no display: the database folder a plain file, in Russian", bkDataBaseFolder, false, false, false,
            "/DataBase/\": \"@/DataBase\" — это файл, а не папка." },
        { "a compaction run on a plain file", bkCompactedFolder, true, true, true, "/account" },
        { "a compaction run on a plain file, no display, in Russian", bkCompactedFolder, false, true, false,
            "/account" },
        { "a compaction run under a work folder that cannot be made", bkWorkFolder, true, true, true,
            "/file/x/\": \"@/file\" is a file, not a folder." },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString expected = QString::fromUtf8(test.Error).replace(u'@', folder.path());
        QString work = folder.path();
        QStringList arguments;
        switch (test.Broken) {
        case bkWorkFolder:
            WriteWholeFile(folder.filePath(QStringLiteral("file")), "x");
            work = folder.filePath(QStringLiteral("file/x"));
            break;
        case bkDataBaseFolder:
            WriteWholeFile(folder.filePath(QStringLiteral("DataBase")), "x");
            break;
        case bkDataFolder:
            ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("DataBase"))));
            WriteWholeFile(folder.filePath(QStringLiteral("DataBase/Data")), "x");
            break;
        case bkCompactedFolder:
            WriteWholeFile(folder.filePath(QStringLiteral("account")), "x");
            break;
        }
        arguments << QStringLiteral("WorkPath=") + work;
        if (test.English)
            arguments << QStringLiteral("Language=ENU");
        if (test.Compaction)
            arguments << QStringLiteral("LocalCompound") << QStringLiteral("CloseOnFinish")
                      << QStringLiteral("AccountPath=") + folder.filePath(QStringLiteral("account"));
        QProcess process;
        QProcessEnvironment env = NoDisplayEnvironment();
        if (test.Display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(QUORVIN_EXECUTABLE), arguments);
        ASSERT_TRUE(process.waitForStarted(30000));
        // A compaction that did not get to the database is the compaction's
        // failure; one whose start failed before is the program's.
        const bool compactionFailed = test.Compaction && test.Broken == bkCompactedFolder;
        const QString lead = compactionFailed
            ? (test.English ? QStringLiteral("The compaction of the database \"")
                            : QStringLiteral("Не удалось скомпоновать базу данных \""))
            : (test.English ? QStringLiteral("Quorvin could not start")
                            : QStringLiteral("Не удалось запустить Quorvin"));
        if (test.Compaction || !test.Display) {
            ASSERT_TRUE(process.waitForFinished(60000)) << "nothing waits for an answer";
        } else {
            // the box's text, written from inside its loop
            QByteArray error;
            QElapsedTimer timer;
            timer.start();
            while (!QString::fromUtf8(error).contains(expected) && process.state() == QProcess::Running
                && timer.elapsed() < 60000) {
                process.waitForReadyRead(1000);
                error += process.readAllStandardError();
            }
            ASSERT_EQ(process.state(), QProcess::Running) << "the box waits for the user\n"
                                                          << error.toStdString();
            // the lead, then the error's own message (Qt's own warnings may
            // come before)
            const QString text = QString::fromUtf8(error);
            EXPECT_TRUE(text.contains(lead + QStringLiteral("\n\n"))) << error.toStdString();
            EXPECT_LT(text.indexOf(lead), text.indexOf(expected));
            ::kill(pid_t(process.processId()), SIGTERM);
            ASSERT_TRUE(process.waitForFinished(60000));
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        if (test.Compaction || !test.Display) {
            const QString error = QString::fromUtf8(process.readAllStandardError());
            EXPECT_TRUE(error.contains(lead)) << error.toStdString();
            EXPECT_LT(error.indexOf(lead), error.indexOf(expected)) << error.toStdString();
            if (compactionFailed) {
                // what stands in place of the folder, not that there is no
                // database
                const QString account = QStringLiteral("\"") + folder.filePath(QStringLiteral("account"));
                const QString said = account
                    + (test.English
                            ? QStringLiteral("\" is a file, not a folder: nothing was compacted.")
                            : QStringLiteral("\" — это файл, а не папка: компоновка не выполнялась."));
                EXPECT_TRUE(error.contains(said)) << error.toStdString();
                EXPECT_FALSE(error.contains(QStringLiteral("could not start"))) << error.toStdString();
                EXPECT_FALSE(error.contains(QStringLiteral("Не удалось запустить"))) << error.toStdString();
            } else {
                EXPECT_TRUE(error.contains(lead + QStringLiteral("\n\n"))) << error.toStdString();
            }
        }
        // The log keeps the error where the log could be made.
        const QDir logs(work + QStringLiteral("/Log"));
        const QStringList files = logs.entryList({ QStringLiteral("*.txt") }, QDir::Files);
        if (test.Broken == bkWorkFolder) {
            EXPECT_TRUE(files.isEmpty());
        } else {
            ASSERT_EQ(files.size(), 1);
            const QString log = QString::fromUtf8(ReadWholeFile(logs.filePath(files.at(0))));
            EXPECT_TRUE(log.contains(expected)) << log.toStdString();
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The views of the navigation in a running main window.

namespace {

class TYesBox : public IMessageBoxService
{
public:
    int ShowMessageBox(const QString&, const QString&, unsigned) override { return IDYES; }
};

// A chart or summary page standing in for the pages of their own parts.
class TStandInPage : public QWidget, public ITabForm
{
public:
    using QWidget::QWidget;
    bool GetFormShowing() override { return Showing; }
    void SetFormShowing(bool AValue) override { Showing = AValue; }
    bool Showing = false;
};

const TFormClass GMatrixClass { QStringLiteral("TMatrixSubForm"), [](QWidget* AParent) -> QWidget* {
                                   auto* page = new TStandInPage(AParent);
                                   page->setObjectName(QStringLiteral("matrix"));
                                   return page;
                               } };
const TFormClass GSummaryClass { QStringLiteral("TSummarySubForm"), [](QWidget* AParent) -> QWidget* {
                                    auto* page = new TStandInPage(AParent);
                                    page->setObjectName(QStringLiteral("summary"));
                                    return page;
                                } };

QStringList LogTags(const QString& AFileName)
{
    QStringList result;
    const QString text = QString::fromUtf8(ReadWholeFile(AFileName));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        result << line.section(u';', 3);
    return result;
}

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

class StartupViewsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ProgramStartup(); }
    void SetUp() override
    {
        ASSERT_TRUE(Work.isValid());
        ResetMainFormHooks();
        ResetMainFormPartsHooks();
        ResetAppSettings();
        MainFormPartsHooks().CheckNewVersion = [] {};
        FPreviousBox = SetMessageBoxService(&Box);
        // another test of this program may have emptied the registry or
        // reset the page makers
        ViewDescriptors().Clear();
        RegisterViews();
        RegisterFormClass(MatrixSubFormClass());
        RegisterFormClass(SummarySubFormClass());
        InstallListHooks();
        InstallCardHooks();
        SetStartPageFactory(CreateViewsSheetSubForm);
    }
    void TearDown() override
    {
        Stop();
        // the program's own pages again
        RegisterFormClass(MatrixSubFormClass());
        RegisterFormClass(SummarySubFormClass());
        SetMessageBoxService(FPreviousBox);
        ResetMainFormHooks();
        ResetMainFormPartsHooks();
        ResetAppSettings();
        InitUILanguage(QStringList());
    }
    void Run()
    {
        TGlobalParams params;
        params.Arguments = QStringList { QStringLiteral("WorkPath=") + Work.path() };
        InitUILanguage(params.Arguments);
        Global = std::make_unique<TGlobal>(std::move(params));
        Form = std::make_unique<TMainForm>();
        LogFileName = GlobalLog() ? GlobalLog()->FileName() : QString();
        ASSERT_EQ(Form->Start(), -1);
        ASSERT_EQ(Form->AppMode(), amWorking);
    }
    void Stop()
    {
        if (Form) {
            Form->SetForceClose(true);
            Form->close();
        }
        Form.reset();
        Global.reset();
        FreeGlobalLog();
    }
    static QString ScreenshotPath(const QString& AName)
    {
        QDir().mkpath(QStringLiteral("screenshots"));
        return QDir(QStringLiteral("screenshots")).absoluteFilePath(AName);
    }

    // The views the program had before, again after the test.
    TViewRegistryRestorer ViewsBefore;
    QTemporaryDir Work;
    TYesBox Box;
    std::unique_ptr<TGlobal> Global;
    std::unique_ptr<TMainForm> Form;
    QString LogFileName;

private:
    IMessageBoxService* FPreviousBox = nullptr;
};

TEST_F(StartupViewsTest, AFreshStartShowsOrdersClientsAndRoomsAndOpensTheirGrids)
{
    ASSERT_EQ(ViewDescriptors().GetCount(), 5);
    const std::pair<int, QString> registered[] = { { 0, QStringLiteral("TSummaryView") },
        { 100, QStringLiteral("TForms") }, { 4050, QStringLiteral("TFilesView") },
        { 4200, QStringLiteral("TLogView") }, { 6000, QStringLiteral("TClientsView") } };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ViewDescriptors().Items(i)->FOrder, registered[i].first);
        EXPECT_EQ(ViewDescriptors().Items(i)->FViewClass->Name, registered[i].second);
    }

    // the files view adds the access item of attached files and nothing else
    {
        TOwnedPtr<TView> files = ViewDescriptors().Items(2)->FViewClass->Create();
        TOwnedPtr<TAccessItems> items = New<TAccessItems>();
        files->AddAccessItems(items.get());
        ASSERT_EQ(items->SubCount(), 1);
        TAccessItem* item = items->Find(QStringLiteral("FileServer"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Caption(), GetLocalizedString(TLocalizedText { u"Files", u"Файлы" }));
        EXPECT_EQ(item->ImageIndex(), 164);
        EXPECT_EQ(item->Mode(), amReadWrite);
        EXPECT_TRUE(item->Options().IsEmpty());
    }

    Run();
    TViewsContainer* views = Form->ViewsContainer();
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(CellCaptions(views->Columns(0)),
        (QStringList { QStringLiteral("[Старт]"), QStringLiteral("[Сводка]"), QStringLiteral("[Заказы]") }));
    EXPECT_EQ(CellCaptions(views->Columns(1)), QStringList { QStringLiteral("[Клиенты]") });
    EXPECT_EQ(CellCaptions(views->Columns(2)), QStringList { QStringLiteral("[Номера]") });
    // the administration cell holds the journal
    EXPECT_EQ(CellCaptions(views->Columns(3)), QStringList { QStringLiteral("[Журнал]") });
    TViewItem* orders = views->Columns(0)->FindItem(QStringLiteral("Заказы"));
    TViewItem* clients = views->Columns(1)->FindItem(QStringLiteral("Клиенты"));
    TViewItem* rooms = views->Columns(2)->FindItem(QStringLiteral("Номера"));
    ASSERT_TRUE(orders && clients && rooms);
    EXPECT_EQ(orders->GridFormOptions(), TGridFormOptions { gfoHideAddCopyButton });
    EXPECT_EQ(rooms->GridFormOptions(), TGridFormOptions {});
    // the first user of a new database may print the list
    ASSERT_TRUE(CurrentUserSession().HasReadAccess(QStringLiteral("Clients.Print")));
    EXPECT_EQ(clients->GridFormOptions(), TGridFormOptions {});
    for (TViewItem* item : { orders, clients, rooms })
        EXPECT_TRUE(item->Options().IsEmpty()) << item->Caption().toStdString();
    // three root nodes: the summary, the journal (no users node), then the clients
    ASSERT_EQ(views->Nodes()->SubCount(), 3);
    EXPECT_EQ(static_cast<TViewNode*>(views->Nodes()->LastSub())->Item(), clients);
    // the orders table's card hooks are the order card's
    EXPECT_TRUE(orders->Table()->AddFormExecute() && orders->Table()->EditFormExecute());

    const QStringList log = LogTags(LogFileName);
    EXPECT_TRUE(log.filter(QStringLiteral("FormClass.NotFound")).isEmpty());
    EXPECT_TRUE(log.filter(QStringLiteral("AddPinnedTab.NotFound")).isEmpty());

    // the pinned "Старт" tab shows the summary page with its counters, the
    // pinned "Сводка" tab the booking chart
    TFacadeTabs* tabs = Form->Tabs();
    ASSERT_EQ(tabs->SheetCount(), 2);
    EXPECT_NE(dynamic_cast<TMatrixSubForm*>(tabs->Sheets(1)->Page()), nullptr);
    auto* summary = dynamic_cast<TSummarySubForm*>(Form->ActiveTabForm());
    ASSERT_NE(summary, nullptr);
    Form->resize(1280, 800);
    Form->LayoutWindow();
    EXPECT_TRUE(
        QTest::qWaitFor([summary] { return summary->GetFormShowing() && summary->FillCount() >= 1; }, 10000));
    EXPECT_TRUE(summary->GetFormShowing());
    EXPECT_GE(summary->FillCount(), 1);
    ASSERT_NE(summary->CounterButton(scCreated), nullptr);
    EXPECT_EQ(summary->CounterButton(scCreated)->Caption(), QStringLiteral("Оформлены"));
    EXPECT_EQ(summary->CheckedCounter(), int(scCreated));
    Form->grab().save(ScreenshotPath(QStringLiteral("startup-views-summary-page.png")));
    // a new tab shows the start page with the items
    tabs->AddTabSheet(true, true)->NavigateViews();
    auto* start = dynamic_cast<TViewsSheetSubForm*>(Form->ActiveTabForm());
    ASSERT_NE(start, nullptr);
    Form->LayoutWindow();
    start->Fill();
    EXPECT_TRUE(QTest::qWaitFor([start] { return start->sbx1->size() == start->size(); }, 10000));
    // the page's scroll box fills the page, so the items show
    EXPECT_EQ(start->sbx1->size(), start->size());
    EXPECT_GT(start->sbx1->width(), 0);
    Form->grab().save(ScreenshotPath(QStringLiteral("startup-views-start-page.png")));
    for (TViewItem* item : { orders, clients, rooms }) {
        tabs->ActiveSheet()->NavigateViews();
        start = dynamic_cast<TViewsSheetSubForm*>(Form->ActiveTabForm());
        ASSERT_NE(start, nullptr);
        start->Fill();
        TUserButton* link = start->LinkOf(item);
        ASSERT_NE(link, nullptr) << item->Caption().toStdString();
        link->Click();
        auto* grid = dynamic_cast<TGridSubForm*>(Form->ActiveTabForm());
        ASSERT_NE(grid, nullptr) << item->Caption().toStdString();
        EXPECT_EQ(grid->Table(), item->Table());
        EXPECT_EQ(grid->Options().Contains(gfoHideAddCopyButton), item == orders);
        // the orders grid offers no add-copy action
        EXPECT_EQ(grid->GridCommands()->acAddCopy->isVisible(), item != orders)
            << item->Caption().toStdString();
    }
    // the chart opens in a new tab and offers no selection of records: an
    // order's search hit opens the orders grid, its "show in the chart"
    // falls back to the card
    const int sheets = tabs->SheetCount();
    EXPECT_EQ(tabs->ShowMatrix(true, false), nullptr);
    EXPECT_EQ(tabs->SheetCount(), sheets + 1);
    auto* chart = dynamic_cast<TMatrixSubForm*>(Form->ActiveTabForm());
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([chart] { return chart->GetFormShowing(); }, 10000));
    Form->grab().save(ScreenshotPath(QStringLiteral("startup-views-matrix-page.png")));
    TQelTable* ordersTable = orders->Table();
    {
        TUpdateBracket update(ordersTable);
        ordersTable->AppendWithID(QStringLiteral("O1"));
        ordersTable->Post();
        update.End();
    }
    tabs->ActiveSheet()->NavigateViews();
    tabs->NavigateItem(false, false, QStringLiteral("O1"), TID(), orders);
    auto* grid = dynamic_cast<TGridSubForm*>(Form->ActiveTabForm());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Table(), ordersTable);
    EXPECT_TRUE(QTest::qWaitFor([grid] { return !grid->NodeID(grid->FocusedNode()).isEmpty(); }, 10000));
    EXPECT_EQ(grid->NodeID(grid->FocusedNode()), QStringLiteral("O1"));
    EXPECT_TRUE(tabs->ShowInMatrix(ordersTable, QStringLiteral("O1"), TID(), false, false, true));
    int cards = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* card = qobject_cast<TEditForm*>(widget); card && card->isVisible()) {
            ++cards;
            EXPECT_EQ(card->RecordID(), QStringLiteral("O1"));
        }
    EXPECT_EQ(cards, 1);
}

TEST_F(StartupViewsTest, WithTheChartAndSummaryPagesBothPinnedTabsOpen)
{
    RegisterFormClass(&GMatrixClass);
    RegisterFormClass(&GSummaryClass);
    Run();
    TViewsContainer* views = Form->ViewsContainer();
    EXPECT_EQ(CellCaptions(views->Columns(0)),
        (QStringList { QStringLiteral("[Старт]"), QStringLiteral("[Сводка]"), QStringLiteral("[Заказы]") }));
    TViewItem* summary = views->FindItem(QStringLiteral("Старт"));
    TViewItem* matrix = views->FindItem(QStringLiteral("Сводка"));
    ASSERT_TRUE(summary && matrix);
    EXPECT_EQ(summary->FormClass(), &GSummaryClass);
    EXPECT_EQ(summary->ImageIndex16(), 79);
    EXPECT_EQ(summary->ImageIndex40(), -1);
    EXPECT_EQ(matrix->FormClass(), &GMatrixClass);
    EXPECT_EQ(matrix->ImageIndex16(), 16);
    EXPECT_EQ(matrix->ImageIndex40(), 68);
    EXPECT_TRUE(matrix->HasReadAccess());
    // the summary node comes before the journal and the clients nodes
    ASSERT_EQ(views->Nodes()->SubCount(), 3);
    EXPECT_EQ(static_cast<TViewNode*>(views->Nodes()->FirstSub())->Item(), summary);
    EXPECT_EQ(views->FindNode(QStringLiteral("Клиенты")), views->Nodes()->LastSub());

    TFacadeTabs* tabs = Form->Tabs();
    ASSERT_EQ(tabs->SheetCount(), 2);
    EXPECT_EQ(tabs->Sheets(0)->Page()->objectName(), QStringLiteral("summary"));
    EXPECT_EQ(tabs->Sheets(1)->Page()->objectName(), QStringLiteral("matrix"));
    EXPECT_EQ(tabs->ActiveSheet(), tabs->Sheets(0));
    const QStringList log = LogTags(LogFileName);
    EXPECT_TRUE(log.filter(QStringLiteral("FormClass.NotFound")).isEmpty());
}

} // namespace
